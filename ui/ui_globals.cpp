/*
 * Keeps the UI module's shared constants: interned names, literal strings, named flags and
 * configuration settings. The source texts sit in constant arrays, and BuildUiModuleGlobals fills
 * the start-up globals from them, so it has to run before the getters that read those globals.
 * Afterwards the getters only look things up, turning an enum value or index into an array
 * position and bringing one out of range back to a defined result. UiNameText reads its constant
 * array directly and does not depend on that run.
 */
#include "ui/ui_globals.h"

#include <algorithm>

namespace engine {

namespace {

// Entry i is the text of the UiName enumerator with value i, so a name added to one list must go
// at the same place in the other. One entry too many fails to compile, but one too few compiles
// and leaves a null pointer at the end.
constexpr const char* NameTexts[UiNameCount] = {
    "visible", "enabled", "data", "label",
    "alpha",
    "focused", "highlighted",
    "text", "htmlText", "textColor", "autoSize", "maxChars", "textChange",
    "selected", "toggle", "group", "press", "release", "rollOver", "rollOut", "click", "doubleClick",
    "width", "height", "anchor", "index", "owner", "checked", "rowData",
    "depth",
    "dataProvider", "selectedIndex", "rowCount", "rowHeight", "scrollPosition", "itemRenderer", "labelField",
    "itemClick", "itemRollOver", "itemRollOut",
    "menuRowCount", "open", "close", "change", "prompt", "listItemRenderer", "menuOffset", "menuWidth",
    "direction", "inspectable", "dropdown",
    "value", "itemCount", "caret",
    "invoke",
};

// Matched to UiText by position, like the names above. Entry 0 doubles as the fallback of
// GetUiText, so moving it changes that result too.
constexpr const char* LiteralTexts[UiTextCount] = {
    "uimovie", "uimovb", "uiloose", ".", "_hd",
    ".uimovie",
    "stage", "root", "scale", "marginX", "marginY", "focus",
    "caretIndex",
    "layer",
};

// The records in their order of definition.
constexpr struct {
  const char* name;
  // Each flag is a different single bit from 0x01 to 0x80, so sorting by flag has no ties and 0
  // stays free to mean no flag.
  int32_t flag;
} FlagSources[UiFlagCount] = {
    {"modal", 0x80}, {"keys", 4}, {"mouse", 8}, {"gamepad", 0x20},
    {"overlay", 0x40}, {"visible", 1}, {"active", 2}, {"cursor", 0x10},
};

struct UiNameTable {
  InternedString names[UiNameCount];
  UiNameTable() {
    for (int32_t i = 0; i < UiNameCount; ++i) names[i] = InternedString::FromCString(NameTexts[i]);
  }
};
struct UiTextTable {
  EngineString texts[UiTextCount];
  UiTextTable() {
    for (int32_t i = 0; i < UiTextCount; ++i) texts[i] = EngineString(LiteralTexts[i]);
  }
};
struct UiFlagTables {
  UiFlagName records[UiFlagCount];
  UiFlagName table[UiFlagCount];
  UiFlagTables() {
    for (int32_t i = 0; i < UiFlagCount; ++i) {
      records[i].name = EngineString(FlagSources[i].name);
      records[i].flag = FlagSources[i].flag;
    }
    // The table is copied from the records last, in the order of the flags.
    int32_t order[UiFlagCount];
    for (int32_t i = 0; i < UiFlagCount; ++i) order[i] = i;
    // Sorts indices, not records, so the records keep their order of definition. The indices end
    // as 5, 6, 1, 2, 7, 3, 4, 0: visible (1) comes first and modal (0x80) last.
    std::sort(order, order + UiFlagCount, [this](int32_t a, int32_t b) { return records[a].flag < records[b].flag; });
    for (int32_t i = 0; i < UiFlagCount; ++i) table[i] = records[order[i]];
  }
};

constinit StartupGlobal<UiNameTable> g_names;
constinit StartupGlobal<UiTextTable> g_texts;
constinit StartupGlobal<UiFlagTables> g_flags;

}  // namespace

constinit StartupVariable<IntVariable> uiHostWidthSetting;
constinit StartupVariable<IntVariable> uiHostHeightSetting;
constinit StartupVariable<IntVariable> uiVideoPlaneWidthSetting;
constinit StartupVariable<IntVariable> uiVideoPlaneHeightSetting;
constinit StartupVariable<IntVariable> uiLooseMinSizeSetting;
constinit StartupVariable<StringVariable> uiPackageRootBSetting;
constinit StartupVariable<StringVariable> uiPackageRootASetting;
constinit StartupVariable<StringVariable> uiLooseRootSetting;
constinit StartupVariable<StringVariable> uiMovieDependencySetting;
constinit StartupVariable<StringVariable> uiScreensDocumentSetting;

InternedString GetUiName(UiName name) {
  const int32_t i = static_cast<int32_t>(name);
  // Count itself is out of range and, like a negative value, gives a default-constructed name.
  return i >= 0 && i < UiNameCount ? g_names->names[i] : InternedString();
}

const char* UiNameText(UiName name) {
  const int32_t i = static_cast<int32_t>(name);
  return i >= 0 && i < UiNameCount ? NameTexts[i] : "";
}

const EngineString& GetUiText(UiText text) {
  const int32_t i = static_cast<int32_t>(text);
  // The result is a reference and needs a real element, so an out-of-range value reads entry 0
  // instead of giving an empty text.
  return g_texts->texts[i >= 0 && i < UiTextCount ? i : 0];
}

// The mask relies on there being exactly eight records: index 8 wraps to 0 and -1 to 7, so no
// index leaves the array. Another count would need another bound.
const UiFlagName& UiFlagRecord(int32_t index) { return g_flags->records[index & 7]; }
const UiFlagName& UiFlagTableAt(int32_t index) { return g_flags->table[index & 7]; }

int32_t FindUiFlag(std::string_view name) {
  // Compares whole names with case: "keys" gives 4, "Keys" gives 0.
  for (const UiFlagName& record : g_flags->table) {
    if (record.name.View() == name) return record.flag;
  }
  return 0;
}

void BuildUiModuleGlobals(GlobalsRun& run) {
  // Settings, strings, names, then the flag records with their table last;
  // each with flag 0 and an empty description.
  const TextRef none("", 0);
  run.Build(uiHostWidthSetting, TextRef("uiHostWidth"), 0, false, none);
  run.Build(uiHostHeightSetting, TextRef("uiHostHeight"), 0, false, none);
  run.Build(uiVideoPlaneWidthSetting, TextRef("uiVideoPlaneWidth"), 0, false, none);
  run.Build(uiVideoPlaneHeightSetting, TextRef("uiVideoPlaneHeight"), 0, false, none);
  // The registered name carries the unit, Kb, which the variable's name leaves out.
  run.Build(uiLooseMinSizeSetting, TextRef("uiLooseMinSizeKb"), 0, false, none);
  run.Build(uiPackageRootBSetting, TextRef("uiPackageRootB"), TextRef(), false, none);
  run.Build(uiPackageRootASetting, TextRef("uiPackageRootA"), TextRef(), false, none);
  run.Build(uiLooseRootSetting, TextRef("uiLooseRoot"), TextRef(), false, none);
  run.Build(uiMovieDependencySetting, TextRef("UiMovieDependencies"), TextRef(), false, none);
  run.Build(uiScreensDocumentSetting, TextRef("uiScreensDocument"), TextRef(), false, none);
  run.Build(g_texts);
  run.Build(g_names);
  run.Build(g_flags);
}

}  // namespace engine
