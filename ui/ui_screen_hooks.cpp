#include "ui/ui_screen_hooks.h"

namespace engine {

void RegisterUiScreenFunctions() {}
bool InitUiScreens() { return true; }
void ShutdownUiScreens() {}
void UnregisterUiScreenFunctions() {}
void SetUpUiScreensOnce() {}

}  // namespace engine
