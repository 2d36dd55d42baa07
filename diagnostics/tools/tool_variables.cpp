#include "diagnostics/tools/tool_variables.h"

#include <cstdint>

#include "core/objects/script/console_service.h"

namespace engine {

// In declaration order: the settings dialog and the performance recorder
// read them.
StringVariable MachineSignatureText0(TextRef("tools.machineSignature0"));
StringVariable MachineSignatureText1(TextRef("tools.machineSignature1"));
BoolVariable RestartFlagA(TextRef("tools.restartA"));
BoolVariable PerformanceRecorderEnabled(TextRef("perf.recorderEnabled"));
BoolVariable PerformanceStartupJobMode(TextRef("perf.startupJobMode"));
BoolVariable RestartFlagB(TextRef("tools.restartB"));
BoolVariable DialogPageFlags[5] = {BoolVariable(TextRef("tools.dialogPage0")), BoolVariable(TextRef("tools.dialogPage1")),
                                   BoolVariable(TextRef("tools.dialogPage2")), BoolVariable(TextRef("tools.dialogPage3")),
                                   BoolVariable(TextRef("tools.dialogPage4"))};
StringVariable MachineSignatureText2(TextRef("tools.machineSignature2"));
ChoiceConfigVariable DialogChoice(TextRef("tools.dialogChoice"));

IntVariable PathPresetIndex(TextRef("tools.pathPreset"));
StringListVariable PathPresetTexts[PathPresetCount] = {
    StringListVariable(TextRef("tools.pathPreset0")),  StringListVariable(TextRef("tools.pathPreset1")),
    StringListVariable(TextRef("tools.pathPreset2")),  StringListVariable(TextRef("tools.pathPreset3")),
    StringListVariable(TextRef("tools.pathPreset4")),  StringListVariable(TextRef("tools.pathPreset5")),
    StringListVariable(TextRef("tools.pathPreset6")),  StringListVariable(TextRef("tools.pathPreset7")),
    StringListVariable(TextRef("tools.pathPreset8")),  StringListVariable(TextRef("tools.pathPreset9")),
    StringListVariable(TextRef("tools.pathPreset10")), StringListVariable(TextRef("tools.pathPreset11")),
    StringListVariable(TextRef("tools.pathPreset12")), StringListVariable(TextRef("tools.pathPreset13")),
    StringListVariable(TextRef("tools.pathPreset14"))};
StringVariable PathInUseText(TextRef("tools.pathInUse"));
BoolVariable PathOptions[3] = {BoolVariable(TextRef("tools.pathOption0")), BoolVariable(TextRef("tools.pathOption1")),
                               BoolVariable(TextRef("tools.pathOption2"))};
StringVariable PathFileText(TextRef("tools.pathFile"));

// The presets fill the first slots of the tool windows' variable table, by
// preset index, for the whole program (the variables live as long); the
// path page stores its edits through that table.
static_assert(PathPresetCount <= ToolWindowVariableSlots);
const bool g_presetSlotsFilled = [] {
  for (int32_t i = 0; i < PathPresetCount; ++i) SetToolWindowVariable(i, &PathPresetTexts[i]);
  return true;
}();

ConfigVariable* PathPresetTable(int32_t preset) {
  return preset >= 0 && preset < PathPresetCount ? &PathPresetTexts[preset] : nullptr;
}

int32_t SelectedPathPreset() {
  const int32_t stored = PathPresetIndex.Value();
  return stored >= 0 && stored < PathPresetCount ? stored : 0;
}

ChoiceConfigVariable::ChoiceConfigVariable(TextRef name, bool flag, TextRef description)
    : ConfigVariable(&name, flag, &description) {}

int32_t ChoiceConfigVariable::ChoiceOf(std::string_view text) {
  for (int32_t i = 0; i < 3; ++i) {
    if (text == ChoiceTexts[i]) return i;
  }
  return 0;
}

bool ChoiceConfigVariable::AcceptsTypeName(std::string_view text) {
  static_assert(TypeNamePrefix.size() == 7);
  return text == TypeNameText || text == OtherTypeName || text.substr(0, TypeNamePrefix.size()) == TypeNamePrefix;
}

bool ChoiceConfigVariable::Accepts(const MemberDocument* value) const {
  return MemberDocument::GetType(value) == MemberType::String;
}

void ChoiceConfigVariable::Read(const MemberDocument* value) {
  SetValue(ChoiceOf(MemberDocument::GetStringView(value)));
}

MemberDocument ChoiceConfigVariable::ToValue() const {
  const int32_t choice = Value();
  return MemberDocument::FromString(choice >= 0 && choice < 3 ? ChoiceTexts[choice] : std::string_view());
}

void ChoiceConfigVariable::Write() { StoreInDocument(ToValue()); }

bool ChoiceConfigVariable::ParseText(std::string_view text, MemberDocument& out) const {
  if (!text.empty() && text.front() == '"') {
    MemberDocument parsed;
    if (!MemberDocument::ParseView(text, parsed) || MemberDocument::GetType(&parsed) != MemberType::String) return false;
    out = std::move(parsed);
    return true;
  }
  out = MemberDocument::FromString(text);
  return true;
}

int32_t ParseFirstInteger(std::string_view text, size_t start, int32_t fallback) {
  size_t at = start;
  while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
  if (at >= text.size()) return fallback;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return int32_t(value);
}

}  // namespace engine
