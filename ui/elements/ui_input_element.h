#pragma once
// UiInputElement: the element through which scripts hear the pointer,
// click, text and key input the movie reports for one display object, and
// through which a display object takes part in key navigation (arrow keys
// and Tab, handed to the context root's navigation method).
//
// Its handlers are made at attach (each once). Two more are switched by
// properties: the primary one (kept with the others once made) and the
// secondary one (kept apart, made and dropped as the property changes).
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/elements/ui_element.h"

namespace engine {

struct UiInputElementNames {
  // The six event names of the attach, in creation order.
  static constexpr const char* RollOver = "rollOver";
  static constexpr const char* RollOut = "rollOut";
  static constexpr const char* TextChange = "textChange";
  static constexpr const char* PressA = "press";
  static constexpr const char* PressB = "release";
  static constexpr const char* Input = "input";
  // The property-switched handlers.
  static constexpr const char* Primary = "click";
  static constexpr const char* Secondary = "pointer";
  // Members of the event object.
  static constexpr const char* Button = "button";
  static constexpr const char* Target = "target";
  static constexpr const char* Data = "data";
  static constexpr const char* Handled = "handled";
  static constexpr const char* Acknowledge = "acknowledge";
  // Members of the input event's data object.
  static constexpr const char* DataText = "text";
  static constexpr const char* DataNumber = "value";
  static constexpr const char* DataDetail = "detail";
  static constexpr const char* DataName = "input";
  static constexpr const char* DataFlags[3] = {"shift", "control", "alt"};
  // Navigation.
  static constexpr const char* Navigate = "navigate";
  static constexpr const char* NavModes[3] = {"wrap", "clamp", "free"};
};

class UiInputElement;

// A native listener of an element's clicks: the HUD and the screens append
// these to an element's click-handler list.
class UiClickHandler {
 public:
  virtual ~UiClickHandler() = default;
  virtual void OnClicked(UiInputElement* element) = 0;
};
using UiClickHandlerList = std::vector<std::shared_ptr<UiClickHandler>>;

class UiInputElement : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x7863ef3du;
  // Script members, in table order.
  static constexpr uint32_t InputMember = 0xdd9a2ccdu;
  static constexpr uint32_t ClickMember = 0xbbe19115u;
  static constexpr uint32_t SecondClickMember = 0xe923d005u;
  static constexpr uint32_t PressAMember = 0x65db3726u;
  static constexpr uint32_t PressBMember = 0x801a9cbcu;
  static constexpr uint32_t PressA0Member = 0x0329fca1u;
  static constexpr uint32_t PressB0Member = 0xe99305e1u;
  static constexpr uint32_t PressA1Member = 0x9bb6d847u;
  static constexpr uint32_t PressB1Member = 0x59a1ce9bu;
  static constexpr uint32_t RollOutMember = 0xe9ddcf77u;
  static constexpr uint32_t RollOverMember = 0x38c1041eu;
  static constexpr uint32_t TextMember = 0x2631ce69u;

  ~UiInputElement() override;

  virtual void ApplyTextA(const EngineString& text);
  virtual void ApplyTextB(const EngineString& text);
  virtual void ApplyNumberA(int32_t number);
  virtual void ApplyNumberB(int32_t number);
  bool OfferKeyEvent(const UiKeyEvent& event, const UiValue& eventValue) override;
  void OnAttached() override;

  void SetPrimaryHandler(bool value);
  // The element's native click handlers, made empty on first use; null
  // unless the primary handler is wanted. The same list until the element
  // is destroyed, which drops it.
  UiClickHandlerList* GetClickHandlers();
  bool HasSecondaryHandler() const { return secondaryHandler != nullptr; }
  void SetSecondaryHandler(bool value);
  virtual void ReleaseSecondaryHandler();
  void SetNavMode(int32_t value) { navMode = value; }
  void SetNavAxis(int32_t value) { navAxis = value; }

  // The event operations the handlers' calls reach.
  void OnClickEvent(const UiValue* args, uint32_t count);
  void OnKindEventA(const UiValue* args, uint32_t count);
  void OnKindEventB(const UiValue* args, uint32_t count);
  // The click with the element's text: posts the text member, then calls
  // the native click handlers in list order.
  void OnTextEvent();
  void OnPointerEvent(const UiValue* args, uint32_t count);
  void OnInputEvent(const UiValue* args, uint32_t count);

  // The elements the script object's marked fields hold, in layout order
  // (a null element for an object without a native part); nothing for a
  // root element.
  template <class Visit>
  void ForEachMarkedElement(Visit&& visit) {
    ForEachMarked(&CallVisit<Visit>, &visit);
  }
  // A new array of the script objects of the marked fields' elements (null
  // for a root element).
  ScriptRef CollectMarkedElements();
  // Highlight on (A) and off (B) for every marked element.
  void ApplyMarkedA();
  void ApplyMarkedB();

  uint8_t navEnabled = 0;
  int32_t navMode = 0;
  int32_t navAxis = 0;
  UiElementEventHandler* secondaryHandler = nullptr;  // one count
  uint8_t primaryHandlerWanted = 0;
  uint8_t secondaryWanted = 0;

 private:
  using MarkedVisit = void (*)(void* context, ScriptObject* object, UiElement* element);
  template <class Visit>
  static void CallVisit(void* context, ScriptObject* object, UiElement* element) {
    (*static_cast<Visit*>(context))(object, element);
  }
  void ForEachMarked(MarkedVisit visit, void* context);
  void PostMember(uint32_t member);
  void ApplyText(const EngineString& text, bool asMarkup);
  void ApplyNumber(int32_t number, bool play);
};

ScriptBindingTable* GetUiInputElementTable();
void RegisterUiInputElementClass();
void LoadUiInputElementClass(ScriptClass* scriptClass);
void UnregisterUiInputElementClass();
UiInputElement* UiInputElementOf(ScriptObject* object);
// The class's current ScriptClass (null before the environment made it).
ClassRef UiInputElementClass();

}  // namespace engine
