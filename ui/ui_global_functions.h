#pragma once
// The global script functions of the UI module: their binders (run by the
// script environment with the global pseudo-class) and the key-input switch
// one of them sets.
#include <cstdint>

namespace engine {

class ScriptClass;

// The binders under the functions' name hashes.
void BindSetFontSourceMovieFunction(ScriptClass* globalClass);  // 0xcfd72107: string -> void
void BindIsMovieLoadableFunction(ScriptClass* globalClass);     // 0xb8ba2162: string -> bool
void BindMapFontFunction(ScriptClass* globalClass);             // 0xbb3d7c10: string, string, int -> void
void BindKeyInputFunction(ScriptClass* globalClass);            // 0x7d6d59d8: bool -> void
void BindPrimaryCursorFunction(ScriptClass* globalClass);       // 0x58686298: none -> UiCursor

// Keys reach the UI only while this is on (on by default).
bool UiKeyInputEnabled();
void SetUiKeyInputEnabled(bool enabled);

}  // namespace engine
