#include "ui/ui_screen_hooks.h"

#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"

namespace engine {

// The classes of the UI screens, in their registration order.
void RegisterUiScreenFunctions() {
  RegisterUiElementClass();
  RegisterUiMovieViewClass();
}
bool InitUiScreens() { return true; }
void ShutdownUiScreens() {}
void UnregisterUiScreenFunctions() {
  UnregisterUiElementClass();
  UnregisterUiMovieViewClass();
}
void SetUpUiScreensOnce() {}

}  // namespace engine
