#pragma once
// The UI module's global constants, built by its start-up run before the
// program entry: the interned member names through which the UI code reads
// and writes values of movies, literal strings, the module's ten settings
// and the table of named flags (in ascending order of the flags).
#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "engine/string.h"

namespace engine {

// Member names, by use.
enum class UiName : int32_t {
  // elements
  Visible, Enabled, Data, Label,
  // display properties
  Alpha,
  // highlight and focus
  Focused, Highlighted,
  // text fields
  Text, HtmlText, TextColor, AutoSize, MaxChars, TextChange,
  // buttons
  Selected, Toggle, Group, Press, Release, RollOver, RollOut, Click, DoubleClick,
  // widgets, toggle buttons and list rows
  Width, Height, Anchor, Index, Owner, Checked, RowData,
  // screen element services
  Depth,
  // list views
  DataProvider, SelectedIndex, RowCount, RowHeight, ScrollPosition, ItemRenderer, LabelField, ItemClick,
  ItemRollOver, ItemRollOut,
  // dropdowns
  MenuRowCount, Open, Close, Change, Prompt, ListItemRenderer, MenuOffset, MenuWidth, Direction, Inspectable,
  Dropdown,
  // selectors, item containers, numeric controls, text inputs, labels
  Value, ItemCount, Caret,
  // screens
  Invoke,
  Count
};
inline constexpr int32_t UiNameCount = static_cast<int32_t>(UiName::Count);
static_assert(UiNameCount == 55, "the module's member names");
InternedString GetUiName(UiName name);
const char* UiNameText(UiName name);

// Literal strings, by use.
enum class UiText : int32_t {
  MovieExtensionA, MovieExtensionB, LooseExtension, ExtensionSeparator, NameSuffix,  // the file opener
  MovieSuffix,                                                                      // the movie cache
  ViewStage, ViewRoot, ViewScale, ViewMarginX, ViewMarginY, ViewFocus,             // bound movie variables
  TextInputCaret,                                                                   // text inputs and screens
  ScreenLayer,                                                                      // screens
  Count
};
inline constexpr int32_t UiTextCount = static_cast<int32_t>(UiText::Count);
static_assert(UiTextCount == 14, "the module's literal strings");
const EngineString& GetUiText(UiText text);

// Settings (default 0 or empty).
extern StartupVariable<IntVariable> uiHostWidthSetting;
extern StartupVariable<IntVariable> uiHostHeightSetting;
extern StartupVariable<IntVariable> uiVideoPlaneWidthSetting;
extern StartupVariable<IntVariable> uiVideoPlaneHeightSetting;
extern StartupVariable<IntVariable> uiLooseMinSizeSetting;  // KiB
extern StartupVariable<StringVariable> uiPackageRootBSetting;
extern StartupVariable<StringVariable> uiPackageRootASetting;
extern StartupVariable<StringVariable> uiLooseRootSetting;
extern StartupVariable<StringVariable> uiMovieDependencySetting;
extern StartupVariable<StringVariable> uiScreensDocumentSetting;

// Named flags: eight records in their order of definition, and the table
// of the same records by ascending flag.
struct UiFlagName {
  EngineString name;
  int32_t flag = 0;
};
inline constexpr int32_t UiFlagCount = 8;
const UiFlagName& UiFlagRecord(int32_t index);
const UiFlagName& UiFlagTableAt(int32_t index);
// The flag of a name, 0 when none has it.
int32_t FindUiFlag(std::string_view name);

void BuildUiModuleGlobals(GlobalsRun& run);

}  // namespace engine
