#pragma once
// Buttons, labels and menus: UiButton (a caption in an inner text object,
// colours and one event), UiLabel (a text handed to a display method and
// measured), UiMenu (entries from a string array; it reports each item the
// movie creates) and UiMenuItem (the items UiMenu creates).
#include <cstdint>

#include "ui/elements/ui_element.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

struct UiButtonNames {
  static constexpr const char* FlagB = "toggle";
  static constexpr const char* Count = "autoRepeatDelay";
  static constexpr const char* InnerIndexMethod = "setSelection";
  static constexpr const char* InnerIndex = "caretIndex";
  static constexpr const char* FlagC = "focusable";
  static constexpr const char* ExtraText = "data";
  static constexpr const char* ColourAFunction = "setTextColor";
  static constexpr const char* ColourBFunction = "setBackgroundColor";
  static constexpr const char* Click = "click";
  // Labels.
  static constexpr const char* LabelTextMethod = "setLabelText";
  static constexpr const char* LabelRegister = "registerTextField";
  static constexpr const char* LabelFormat = "<p>%s</p>";
  // Menus.
  static constexpr const char* MenuNumber = "rowHeight";
  static constexpr const char* MenuText = "title";
  static constexpr const char* DefaultMenuText = "menu";
  static constexpr float MenuNumberThreshold = 1e-4f;
  static constexpr const char* ItemCreated = "itemCreated";
  static constexpr const char* MenuSecondEvent = "itemRemoved";
  static constexpr const char* ItemLabel = "label";
  // The first is not the element's own second member ("selected"), which
  // an attach pushes after them.
  static constexpr const char* ItemFlags[3] = {"highlighted", "checked", "separator"};
  static constexpr const char* ItemPress = "itemPress";
  static constexpr const char* ItemRelease = "itemRelease";
  static constexpr const char* ItemRefresh = "invalidate";
  static constexpr const char* ItemLocked = "locked";
};

class UiButton : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x1c6dc4f5u;
  static constexpr uint32_t PressedMember = 0x8b48ee8eu;

  void OnAttached() override;
  void SetText(const EngineString& value);
  const EngineString& GetText();
  void SetStateFlag(bool value);
  void SetFlagB(bool value);
  void SetCount(int32_t value);
  void SetInnerIndex(int32_t value);
  int32_t GetInnerIndex();
  void SetFlagC(bool value);
  void SetExtraText(const EngineString& value);
  void SetFormatString(const EngineString& value);
  void SetColourA(ScriptObject* colour);
  void SetColourB(ScriptObject* colour);

  bool markup = false;
  bool stateFlag = true;
  bool flagB = false;
  int32_t countValue = 30;
  int32_t innerIndex = 0;
  EngineString text;
  EngineString formatString;
  UiValue innerText;
  ScriptRef colourA, colourB;
  bool flagC = false;
  void ReleaseMovieValues() override { innerText.Release(); }
  EngineString extraText;
};

class UiLabel : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x63ec56bau;

  void OnAttached() override;
  bool RefreshText(int32_t argument) override;
  void SetText(const EngineString& value);
  float TextWidth(int32_t line) const;
  float TextHeight(int32_t line) const;
  // The argument in the label's format text.
  static EngineString FormatText(const EngineString& argument);

  bool markup = false;
  EngineString text;
  UiValue innerText;
  void ReleaseMovieValues() override { innerText.Release(); }
};

class UiMenu : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0xd97ad40fu;
  static constexpr uint32_t ItemMember = 0x6fd181f1u;

  UiMenu() : menuText(UiButtonNames::DefaultMenuText) {}
  void OnAttached() override;
  void SetItems(const ScriptRef& strings);
  void SetNumber(float value);
  void SetMenuText(const EngineString& value);
  void OnItemCreated(const UiValue* args, uint32_t count);

  // Its item reference names the items' symbol; without one no item
  // elements are made.
  UiDescriptorRef descriptor;
  float numberValue = 0;
  EngineString menuText;
};

class UiMenuItem : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x6cffc8cau;
  static constexpr uint32_t PressMember = 0x8b860d76u;
  static constexpr uint32_t ReleaseMember = 0x02013cd0u;

  void OnAttached() override;
  // Shows the interim label and the label again (an empty label is left
  // alone), invokes the display object's refresh method and tells the
  // script at once; always false.
  bool RefreshText(int32_t argument) override;
  void SetText(const EngineString& value);
  void SetFlag(int32_t which, bool value);
  bool GetFlagB() const;

  EngineString text;
  bool flags[3] = {false, false, false};
};

ScriptBindingTable* GetUiButtonTable();
ScriptBindingTable* GetUiLabelTable();
ScriptBindingTable* GetUiMenuTable();
ScriptBindingTable* GetUiMenuItemTable();
void RegisterUiButtonClass();
void LoadUiButtonClass(ScriptClass* scriptClass);
void UnregisterUiButtonClass();
UiButton* UiButtonOf(ScriptObject* object);
void RegisterUiLabelClass();
void LoadUiLabelClass(ScriptClass* scriptClass);
void UnregisterUiLabelClass();
UiLabel* UiLabelOf(ScriptObject* object);
void RegisterUiMenuClass();
void LoadUiMenuClass(ScriptClass* scriptClass);
void UnregisterUiMenuClass();
UiMenu* UiMenuOf(ScriptObject* object);
void RegisterUiMenuItemClass();
void LoadUiMenuItemClass(ScriptClass* scriptClass);
void UnregisterUiMenuItemClass();
UiMenuItem* UiMenuItemOf(ScriptObject* object);
ClassRef UiMenuItemClass();

// The current script classes (null before the environment made them).
ClassRef UiButtonClass();
ClassRef UiLabelClass();
ClassRef UiMenuClass();

}  // namespace engine
