#pragma once
// What the widgets share on the runtime side beside the member helpers of
// ui_widget_support.h: the item index of an event (−1 for no item), the
// event method, member paths, parent and ancestor elements of an element,
// and the runtime-side names of the widget classes.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class ScriptObject;
class UiElement;
struct WeakRefBlock;

// The UI module's counted holder of one weak-reference block; the module
// keeps its instance in a global. The last release clears that global when
// it names this holder, drops the block's count (the block goes back to
// the shared small-block pool at zero) and forgets the block.
struct UiWeakHolder {
  std::atomic<int32_t> count{1};
  WeakRefBlock* block = nullptr;

  explicit UiWeakHolder(WeakRefBlock* held) : block(held) {}
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // Null is ignored.
  static void Release(UiWeakHolder* holder);
};
// The module's holder (null when none).
UiWeakHolder*& CurrentUiWeakHolder();

struct UiPlumbingNames {
  // Invoked on event objects with no arguments and no result.
  static constexpr const char* EventMethod = "stopPropagation";
  // Invoked on a component after its inner text field was refreshed.
  static constexpr const char* UpdateMethod = "validateNow";
  // Set for a moment so the movie lays the text out anew.
  static constexpr const char* InterimText = " ";
};

// The int payload of the first argument's index member; −1 when the event
// has no arguments or argument 0 has no int index member, which every caller
// treats as no item.
int32_t GetEventIndex(const UiValue* args, uint32_t count);
// Invokes the event method on the value; the runtime's success.
bool CallEventMethod(const UiValue& value);
// Reads the path's members one after the other from `start` (parts split at
// the element path separator). A read from a value that is no object gives
// an undefined value and the walk goes on with it, so the result equals the
// chain of reads. `out`'s old content is released.
void ResolveMemberPath(const UiValue& start, std::string_view path, UiValue* out);
// The script object of the element whose display object holds the
// element's own one (its parent member), or null; and the first element
// found along the ancestor links, null when the chain ends. Null, destroyed
// or foreign arguments give null. Not counted.
ScriptObject* FindParentElement(ScriptObject* element);
ScriptObject* FindAncestorElement(ScriptObject* element);

// Lays a display object's text out anew: sets the interim text, then its
// own text again in the same form. The value's type code either way.
uint32_t RefreshDisplayText(const UiValue& value);
// The element bound to an event's first argument (a display object); null
// without arguments or when no element is bound to it.
UiElement* GetEventElement(const UiValue* args, uint32_t count);
// Sets the three vector members of the target to the numbers.
void SetXyzMembers(const float (&values)[3], const UiValue& target);
// The inner text field of a live component refreshed, then the component's
// update method invoked; false when the display value is not live. What
// the stepper's and slider's text refresh does.
bool RefreshComponentText(const UiValue& display);

// Runtime-side names of the widget classes; each widget is one class.
class UiInputElement;
class UiAnchoredWidget;
class UiMenuItem;
class UiTextMethodElement;
class UiTextElement;
class UiButton;
class UiTextArea;
class UiLabel;
class UiList;
class UiComboBox;
class UiOptionStepper;
class UiMenu;
class UiSlider;
struct UiElementTools;
using UiToggleButton = UiMenuItem;
using UiListRow = UiTextMethodElement;
using UiTextListView = UiTextElement;
using UiTextInput = UiButton;
using UiTextLabel = UiTextArea;
using UiTextBlock = UiLabel;
using UiListView = UiList;
using UiDropdown = UiComboBox;
using UiSelector = UiOptionStepper;
using UiItemContainer = UiMenu;
using UiNumericControl = UiSlider;
using UiElementUtility = UiElementTools;

}  // namespace engine
