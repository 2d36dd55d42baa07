#pragma once
// List widgets: UiList (row elements made from the item reference of the
// list's descriptor for the movie's row display objects, fed from a script
// array with a promise, reporting presses, selection and scrolling) and
// UiComboBox (a drop-down selection that makes a UiList from its item
// reference each time it opens and forwards its items to it).
#include <cstdint>

#include "ui/elements/ui_element.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

struct UiListNames {
  static constexpr const char* FlagA = "wrapping";
  static constexpr const char* IntA = "rowCount";
  static constexpr const char* IntB = "columnCount";
  static constexpr const char* FlagB = "scrollBarVisible";
  static constexpr const char* FlagC = "autoSize";
  static constexpr const char* ScrollSet = "scrollTo";
  static constexpr const char* ScrollGet = "scrollPosition";
  static constexpr const char* ScrollLimit = "maxScroll";
  static constexpr const char* ScalarMembers[3] = {"padding", "spacing", "margin"};
  static constexpr const char* ItemCount = "setItemCount";
  static constexpr const char* ScrollValue = "scroll";
  // Event names.
  static constexpr const char* RowCreated = "rowCreated";
  static constexpr const char* RowRemoved = "rowRemoved";
  static constexpr const char* RowPress = "rowPress";
  static constexpr const char* RowEvents[3] = {"rowRollOver", "rowRollOut", "rowDoubleClick"};
  static constexpr const char* SelectionChange = "selectionChange";
  static constexpr const char* Scrolled = "scrolled";
  static constexpr const char* ItemsReady = "itemsReady";
  // Messages of rejected item promises.
  static constexpr const char* SupersededText = "the items were replaced by newer ones";
  static constexpr const char* NotReadyText = "%s has no row symbol yet";
  static constexpr const char* ItemCountFailedText = "%s could not take its item count";
  static constexpr const char* DestroyedText = "the list was destroyed";
  // Called on a live display object when its list goes.
  static constexpr const char* DisposeMethod = "dispose";
  // Combo boxes.
  static constexpr const char* TextA = "prompt";
  static constexpr const char* DefaultComboText = "select";
  static constexpr const char* VisibleRows = "rowCount";
  static constexpr const char* TextB = "label";
  static constexpr const char* ComboFlags[2] = {"autoClose", "editable"};
  static constexpr const char* ComboPlain[4] = {"open", "close", "change", "rollOut"};
  static constexpr const char* ComboRows[3] = {"itemPress", "itemRollOver", "itemRollOut"};
  static constexpr const char* ComboSelect = "select";
  static constexpr const char* ComboOpen = "openList";
  static constexpr const char* ComboClose = "closeList";
  // The member of the open event where the answer (the list's display
  // object) is put.
  static constexpr const char* ComboAnswer = "list";
  // Symbols from the descriptor: the second symbol (both widgets), the open
  // list's and its rows' (the combo's rows use the list's renderer member),
  // and the combo's member reset at attach.
  static constexpr const char* SecondSymbol = "scrollBar";
  static constexpr const char* ListSymbol = "dropdown";
  static constexpr const char* ResetMember = "inspectableDefaults";
};

// The script function a removed row element or a closed drop-down list is
// told with.
inline constexpr uint32_t UiDiscardFunction = 0x1f0b6a4cu;

class UiList : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x9b888d47u;
  static constexpr uint32_t RowCreatedMember = 0x5af597aau;
  static constexpr uint32_t PressAMember = 0xd8a18df6u;
  static constexpr uint32_t PressBMember = 0x303403a8u;
  static constexpr uint32_t RowEventMembers[3] = {0x661caba7u, 0xb9cef757u, 0x38d6e7a1u};
  static constexpr uint32_t SelectionNowMember = 0x83f44fd4u;
  static constexpr uint32_t SelectionMember = 0xad3b0a73u;
  static constexpr uint32_t ScrollMember = 0x14bd286bu;

  // Rejects a pending item promise and disposes of a live display object.
  ~UiList() override;
  void OnAttached() override;
  // The promise of the items (rejected at once without a row symbol).
  ScriptRef SetItems(const ScriptRef& array);
  // A count of the item at the index; null without items or outside them.
  ScriptRef GetItem(int32_t index) const;
  // The item reference's symbol (empty without descriptor or symbol).
  EngineString GetRendererSymbol() const;
  void SetSelectedIndex(int32_t value);
  void SetFlag(int32_t which, bool value);
  void SetInt(int32_t which, int32_t value);
  int32_t GetInt(int32_t which) const;
  void SetScroll(float value);
  float GetScroll() const;
  float GetScrollLimit() const;
  void SetScalars(ScriptObject* triple);
  int32_t RowCount() const;
  // A row element made from the item reference and attached to the row
  // display object, the list as its owner; null without an item reference.
  // The object is returned even when it is no element (nothing attached).
  ScriptRef CreateRenderer(const UiValue& display);

  // Event operations.
  void OnRowCreated(const UiValue* args, uint32_t count);
  void OnRowRemoved(const UiValue* args, uint32_t count);
  void OnRowPress(const UiValue* args, uint32_t count);
  void OnRowEvent(int32_t which, const UiValue* args, uint32_t count);
  void OnSelectionChanged(const UiValue* args, uint32_t count);
  void OnScroll(const UiValue* args, uint32_t count);
  void OnItemsReady();

  UiDescriptorRef descriptor;
  ScriptRef rows;
  EngineString settingsText;  // the item reference's symbol, read at attach
  bool flags[3] = {false, true, false};  // flagA, flagB, flagC
  int32_t ints[2] = {0, 0};
  int32_t selectedIndex = -1;
  ScriptRef scalars;
  ScriptRef pendingItems;
  ScriptRef items;

 private:
  bool IndexInItems(int32_t index) const;
  int32_t FindRow(const UiValue& display) const;
  bool rowClassReported_ = false;
};

class UiComboBox : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x254271f9u;
  static constexpr uint32_t SelectMember = 0x83f44fd4u;
  static constexpr uint32_t PlainMembers[3] = {0xbbe19115u, 0xe9ddcf77u, 0x38c1041eu};
  static constexpr uint32_t RowMembers[3] = {0xd8a18df6u, 0xb9cef757u, 0x38d6e7a1u};
  static constexpr uint32_t OpenedMember = 0x30055804u;
  static constexpr uint32_t ClosingMember = 0x05af3c9au;

  UiComboBox() : textA(UiListNames::DefaultComboText) {}
  void OnAttached() override;
  void SetItemStrings(const ScriptRef& strings);
  void SetItemObjects(const ScriptRef& array);
  ScriptRef GetRows() const;
  void SetSelectedIndex(int32_t value);
  void SetTextA(const EngineString& value);
  void SetVisibleRows(int32_t value);
  void SetTextB(const EngineString& value);
  void SetFlag(int32_t which, bool value);
  // The drop-down list's display object, made anew from the item reference
  // after the open one is closed (undefined when none is made).
  UiValue OpenList();
  void CloseList();
  void OnSelect(const UiValue* args, uint32_t count);
  UiList* DropList() const;

  UiDescriptorRef descriptor;
  EngineString listSymbol, itemSymbol, secondSymbol;  // read at attach
  ScriptRef dropList;
  ScriptRef items;
  int32_t selectedIndex = 0;
  EngineString textA;
  int32_t visibleRows = 5;
  EngineString textB;
  bool flags[2] = {false, false};
};

ScriptBindingTable* GetUiListTable();
ScriptBindingTable* GetUiComboBoxTable();
void RegisterUiListClass();
void LoadUiListClass(ScriptClass* scriptClass);
void UnregisterUiListClass();
UiList* UiListOf(ScriptObject* object);
void RegisterUiComboBoxClass();
void LoadUiComboBoxClass(ScriptClass* scriptClass);
void UnregisterUiComboBoxClass();
UiComboBox* UiComboBoxOf(ScriptObject* object);

// The current script classes (null before the environment made them).
ClassRef UiListClass();
ClassRef UiComboBoxClass();

}  // namespace engine
