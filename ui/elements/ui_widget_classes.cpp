// The widget classes of the module: how each one's script object is
// resolved to its element.
#include "ui/elements/ui_button_widgets.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_pair_list.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

// Asks one resolver per widget class in turn and returns the first element found. UiAnyElementOf
// falls back on this after its own checks, so a widget class left out of the table is not found by
// either function.
UiElement* UiWidgetElementOf(ScriptObject* object) {
  using Resolver = UiElement* (*)(ScriptObject*);
  // The resolvers return pointers to different classes, so their addresses could not share one
  // array. Each captureless lambda converts its result to UiElement*, which also applies a
  // base-class pointer adjustment where one is needed, and itself converts to the plain function
  // pointer type.
  static constexpr Resolver Resolvers[] = {
      [](ScriptObject* o) -> UiElement* { return UiTextFieldOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiTextAreaOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiOptionStepperOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiButtonOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiListOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiAnchoredWidgetOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiPairListOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiNamedElementOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiTextElementOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiTextMethodElementOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiBareElementOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiContentLoaderOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiComboBoxOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiLabelOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiMenuOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiMenuItemOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiSliderOf(o); },
      [](ScriptObject* o) -> UiElement* { return UiDrawingSurfaceOf(o); },
  };
  for (Resolver resolve : Resolvers) {
    // The first match ends the search, so the table's order matters only if two resolvers accept
    // the same object.
    if (UiElement* element = resolve(object)) return element;
  }
  return nullptr;
}

}  // namespace engine
