#pragma once
// The UI screens' steps inside the UI module's start and shutdown, and their
// one-time set-up before the first movie instance. They do nothing until the
// screens' script classes are registered here.

namespace engine {

// Start: the UI functions' registration, then (after the module's handlers)
// the screens' init; a false init stops the start-up.
void RegisterUiScreenFunctions();
bool InitUiScreens();
// Shutdown: the screens' shutdown first, the functions' unregistration later.
void ShutdownUiScreens();
void UnregisterUiScreenFunctions();
// Runs once, before the first movie instance is made.
void SetUpUiScreensOnce();

}  // namespace engine
