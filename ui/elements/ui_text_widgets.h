#pragma once
// Editable text widgets: UiTextField (a text with markup, a format name,
// vertical alignment and fit-to-box inside the box it had at attach) and
// UiTextArea (a scrolling text with colours and an inner text object).
// Both tell scripts of edits, commits and presses through the same four
// script members, and the movie view of their context of edits and commits.
#include <cstdint>

#include "ui/elements/ui_element.h"

namespace engine {

struct UiTextWidgetNames {
  static constexpr const char* FormatMode = "autoSize";
  static constexpr const char* ScrollMember = "scrollV";
  static constexpr const char* ScrollLimit = "maxScrollV";
  static constexpr const char* SecondFlag = "multiline";
  static constexpr const char* StateRefresh = "invalidate";
  static constexpr const char* Refresh = "validateNow";
  static constexpr const char* AlignFunction = "setVerticalAlign";
  static constexpr const char* AlignConstants[4] = {"ALIGN_TOP", "ALIGN_CENTER", "ALIGN_BOTTOM", "ALIGN_MIDDLE"};
  static constexpr const char* FormatNames[4] = {"left", "center", "right", "none"};
  static constexpr const char* FormatConstants[4] = {"SIZE_LEFT", "SIZE_CENTER", "SIZE_RIGHT", "SIZE_NONE"};
  static constexpr const char* ColourAFunction = "setTextColor";
  static constexpr const char* ColourBFunction = "setBackgroundColor";
  static constexpr const char* TextQuery = "commitText";
  static constexpr const char* FormatQuery = "getTextFormat";
  static constexpr const char* AlignName = "align";
  static constexpr const char* AlignNames[3] = {"center", "justify", "right"};
  static constexpr const char* Selectable = "selectable";
  // Event names.
  static constexpr const char* Edit = "textInput";
  static constexpr const char* Commit = "textCommit";
  static constexpr const char* Press = "textPress";
  static constexpr const char* Fourth = "scrolled";
};

// Members both classes post.
struct UiTextMembers {
  static constexpr uint32_t PressA = 0xec512964u;
  static constexpr uint32_t PressB = 0x6cde1dfcu;
  static constexpr uint32_t Edited = 0xc2542ea8u;
  static constexpr uint32_t Committed = 0x28811ce0u;
  static constexpr uint32_t Fourth = 0x8b48ee8eu;
};

// What the fit of a text field uses: a box below the threshold is not
// fitted, a text that fits keeps the neutral scale, the scale unit turns a
// ratio into element scale values, the centring factor halves the slack.
struct UiFitConstants {
  static constexpr float Threshold = 1e-3f;
  static constexpr float NeutralScale = 1.0f;
  static constexpr float ScaleUnit = 100.0f;
  static constexpr float Centre = 0.5f;
};

class UiTextField : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0xe78760c6u;

  UiTextField();
  void OnAttached() override;
  // Shows the interim text and the text again, then tells the script at
  // once; always true.
  bool RefreshText(int32_t argument) override;

  void SetText(const EngineString& value);
  void SetMarkup(bool value);
  void SetFormatString(const EngineString& value);
  void SetVerticalAlign(int32_t value);
  void SetFormatName(const EngineString& name);
  void SetFitToBox(bool on);
  void FitToBox();
  bool PullText();
  void ApplyStyles(const ScriptRef& rules);
  float TextWidth(int32_t line) const;
  float TextHeight(int32_t line) const;

  // The event operations.
  void OnEdit(const UiValue* args, uint32_t count);
  void OnCommit(const UiValue* args, uint32_t count);
  void OnPress(const UiValue* args, uint32_t count);

  EngineString text;
  EngineString formatString;
  EngineString formatName;
  bool markup = false;
  int32_t verticalAlign = 0;
  EngineString editText;
  bool fitToBox = false;
  float box[6] = {0, 0, 0, 0, 100, 100};  // x, y, width, height, x scale, y scale

 private:
  void ApplyVerticalAlign();
  void ShowText(const EngineString& shown, bool asMarkup);
};

class UiTextArea : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0xdc1a886fu;

  void OnAttached() override;

  void SetText(const EngineString& value);
  void PushText();
  const EngineString& GetText();
  void SetMarkup(bool value);
  void SetStateFlag(bool value);
  void SetSecondFlag(bool value);
  void SetScrollPosition(int32_t value);
  int32_t GetScrollPosition();
  int32_t GetScrollLimit() const;
  void SetColourA(ScriptObject* colour);
  void SetColourB(ScriptObject* colour);
  void ApplyStyles(const ScriptRef& rules);
  float TextWidth(int32_t line) const;
  float TextHeight(int32_t line) const;

  bool stateFlag = true;
  bool markup = false;
  bool secondFlag = false;
  int32_t scrollPosition = 0;
  EngineString text;
  UiValue innerText;
  void ReleaseMovieValues() override { innerText.Release(); }
  EngineString editText;
  ScriptRef colourA, colourB;
};

ScriptBindingTable* GetUiTextFieldTable();
ScriptBindingTable* GetUiTextAreaTable();
void RegisterUiTextFieldClass();
void LoadUiTextFieldClass(ScriptClass* scriptClass);
void UnregisterUiTextFieldClass();
UiTextField* UiTextFieldOf(ScriptObject* object);
void RegisterUiTextAreaClass();
void LoadUiTextAreaClass(ScriptClass* scriptClass);
void UnregisterUiTextAreaClass();
UiTextArea* UiTextAreaOf(ScriptObject* object);

// The current script classes (null before the environment made them).
ClassRef UiTextFieldClass();
ClassRef UiTextAreaClass();

}  // namespace engine
