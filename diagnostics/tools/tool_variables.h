#pragma once
// The tool module's configuration variables (declared as globals, so they
// exist before the program entry runs) and the three-way choice variable.
#include <cstdint>
#include <string_view>

#include "core/globals/config_variable.h"

namespace engine {

// A choice of 0, 1 or 2, kept in the settings document as one of three
// texts; any other text reads as 0.
class ChoiceConfigVariable : public ConfigVariable {
 public:
  static constexpr std::string_view ChoiceTexts[3] = {"first", "second", "third"};
  // The class's type name, the other name it answers to, and the prefix of
  // the qualified names it also takes ("choice:dialog").
  static constexpr std::string_view TypeNameText = "choice";
  static constexpr std::string_view OtherTypeName = "threeway";
  static constexpr std::string_view TypeNamePrefix = "choice:";

  explicit ChoiceConfigVariable(TextRef name, bool flag = false, TextRef description = {});

  int32_t Value() const { return __atomic_load_n(&choice_, __ATOMIC_RELAXED); }
  void SetValue(int32_t choice) { __atomic_store_n(&choice_, choice, __ATOMIC_RELAXED); }
  // The choice a text stands for: 0 for anything but the three texts.
  static int32_t ChoiceOf(std::string_view text);
  std::string_view TypeName() const { return TypeNameText; }
  // True for the type name, the other name, or a text that begins with the
  // prefix.
  static bool AcceptsTypeName(std::string_view text);

  MemberType TypeCode() const override { return MemberType::String; }
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  // Writes the choice's text (the empty text for a choice outside 0..2).
  void Write() override;
  MemberDocument ToValue() const override;
  // The text as it stands, or a quoted member-document string.
  bool ParseText(std::string_view text, MemberDocument& out) const override;

 private:
  int32_t choice_ = 0;
};

extern StringVariable MachineSignatureText0;
extern StringVariable MachineSignatureText1;
extern BoolVariable RestartFlagA;
extern BoolVariable PerformanceRecorderEnabled;
extern BoolVariable PerformanceStartupJobMode;
extern BoolVariable RestartFlagB;
extern BoolVariable DialogPageFlags[5];
extern StringVariable MachineSignatureText2;
extern ChoiceConfigVariable DialogChoice;

// The path pages' settings: the selected preset (0..14), the fifteen
// presets' text lists in preset order, and the text of the location in use.
inline constexpr int32_t PathPresetCount = 15;
extern IntVariable PathPresetIndex;
extern StringListVariable PathPresetTexts[PathPresetCount];
extern StringVariable PathInUseText;
// The settings the path preset page binds to its three check boxes and its
// file edit.
extern BoolVariable PathOptions[3];
extern StringVariable PathFileText;
// The presets' variables by preset index; null outside 0..14.
ConfigVariable* PathPresetTable(int32_t preset);
// The stored preset index, 0 when it lies outside 0..14.
int32_t SelectedPathPreset();

// From `start`, skips to the first decimal digit and converts the run of
// digits there (saturating at INT32_MAX); `fallback` when there is none.
int32_t ParseFirstInteger(std::string_view text, size_t start, int32_t fallback);

}  // namespace engine
