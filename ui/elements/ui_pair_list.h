#pragma once
// UiPairList: rows of two elements (a left and a right one, either may be
// missing) shown by the display object. The widget holds each row's
// elements weakly and hangs them under its content element, the element
// held by its script object's content field.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/weak_ref.h"
#include "ui/elements/ui_misc_widgets.h"

namespace engine {

struct UiPairListNames {
  static constexpr const char* Clear = "clearRows";
  static constexpr const char* AddRow = "addRow";
  static constexpr const char* Select = "selectRow";
  static constexpr const char* Plain[2] = {"expandRows", "collapseRows"};
  static constexpr const char* Detach = "detachRows";
  static constexpr const char* SettingA = "rowHeight";
  static constexpr const char* SettingB = "columns";
  static constexpr const char* DisplayFlag = "showDividers";
  static constexpr const char* Scroll = "scrollPosition";
  static constexpr const char* ScrollLimit = "maxScroll";
  static constexpr const char* Caption = "caption";
  // The member of a described object that holds its caption.
  static constexpr const char* CaptionKey = "caption";
  static constexpr const char* TripleMembers[3] = {"padding", "spacing", "margin"};
  // The script field that holds the content element.
  static constexpr const char* ContentField = "content";
};

class UiPairList : public UiAnchoredWidget {
 public:
  static constexpr uint32_t ClassHash = 0xee42d867u;

  ~UiPairList() override;
  void OnAttached() override;

  void Clear();
  // Empties the movie's rows and disposes of the content element (from the
  // destructor).
  void Detach();
  void AddRow(ScriptObject* left, ScriptObject* right);
  void AddRows(const ScriptRef& a, const ScriptRef& b);
  void SelectRowOf(ScriptObject* element);
  void SelectIndex(int32_t index);
  void InvokePlain(int32_t which);
  void SetSettingA(int32_t value);
  void SetSettingB(int32_t value);
  void SetDisplayFlag(bool value);
  void SetScroll(float value);
  float GetScroll() const;
  float GetScrollLimit() const;
  void SetTriple(ScriptObject* record);
  // The content element, set at attach from the content field (or by the
  // widget's maker).
  void SetContent(ScriptObject* element) { content = WeakRef::FromObject(element); }

  // The descriptor the widget was made from (a UI object descriptor whose
  // object may carry a caption), and the caption shown.
  const CountedRef& GetDescriptor() const { return descriptor; }
  CountedRef descriptor;
  EngineString caption;
  WeakRef content;
  int32_t settingB = 1;
  int32_t settingA = 125;
  std::vector<std::pair<WeakRef, WeakRef>> pairRows;
  ScriptRef triple;
  bool displayFlag = false;

 private:
  void AppendRow(UiElement* left, UiElement* right);
  void ApplyTriple();
};

ScriptBindingTable* GetUiPairListTable();
void RegisterUiPairListClass();
void LoadUiPairListClass(ScriptClass* scriptClass);
void UnregisterUiPairListClass();
UiPairList* UiPairListOf(ScriptObject* object);

}  // namespace engine
