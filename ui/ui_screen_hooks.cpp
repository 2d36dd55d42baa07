#include "ui/ui_screen_hooks.h"

#include "ui/ui_script_registration.h"

namespace engine {

// The module's script classes, functions and descriptor types, then the
// world-space UI's classes.
void RegisterUiScreenFunctions() {
  RegisterUiScriptHandlers();
  RegisterWorldUiClasses();
}
bool InitUiScreens() { return true; }
void ShutdownUiScreens() {}
void UnregisterUiScreenFunctions() {
  UnregisterUiScriptHandlers();
  UnregisterWorldUiClasses();
  UnregisterPairListClass();
}
void SetUpUiScreensOnce() {}

}  // namespace engine
