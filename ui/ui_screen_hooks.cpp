#include "ui/ui_screen_hooks.h"

#include "ui/elements/ui_element.h"

namespace engine {

// The classes of the UI screens, in their registration order; the element
// class is the first of them so far.
void RegisterUiScreenFunctions() { RegisterUiElementClass(); }
bool InitUiScreens() { return true; }
void ShutdownUiScreens() {}
void UnregisterUiScreenFunctions() { UnregisterUiElementClass(); }
void SetUpUiScreensOnce() {}

}  // namespace engine
