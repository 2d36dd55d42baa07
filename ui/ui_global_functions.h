#pragma once
// The global script functions of the UI module: their binders (run by the
// script environment with the global pseudo-class) and the key-input switch
// one of them sets.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ScriptClass;

// The binders under the functions' name hashes.
void BindSetFontSourceMovieFunction(ScriptClass* globalClass);  // 0xcfd72107: string -> void
void BindIsMovieLoadableFunction(ScriptClass* globalClass);     // 0xb8ba2162: string -> bool
void BindMapFontFunction(ScriptClass* globalClass);             // 0xbb3d7c10: string, string, int -> void
void BindKeyInputFunction(ScriptClass* globalClass);            // 0x7d6d59d8: bool -> void
void BindPrimaryCursorFunction(ScriptClass* globalClass);       // 0x58686298: none -> UiCursor

void BindUiSwitchFunction(ScriptClass* globalClass);           // 0xdcda85d2: bool -> void
void BindElementFromSymbolFunction(ScriptClass* globalClass);  // 0x30a4b6a2: string -> UiElement
void BindElementFromSymbolAndTagFunction(ScriptClass* globalClass);  // 0x88cc1eb0: (string, string) -> UiElement
void BindConvertTextFunction(ScriptClass* globalClass);        // 0xa297aa71: string -> string
void BindListMoviesFunction(ScriptClass* globalClass);         // 0x9e1f942b: none -> string array
void BindActivateMovieFunction(ScriptClass* globalClass);      // 0x1be004c8: string -> Promise
void BindReleaseMarkedMoviesFunction(ScriptClass* globalClass);  // 0x45cf6777: none -> void
void BindLoadMovieBytesFunction(ScriptClass* globalClass);     // 0x65b6e6f3: string, byte array -> Promise
void BindMemoryFileFunction(ScriptClass* globalClass);         // 0xecc979e0: string, byte buffer -> void
// The five screen placeholders older scripts still call.
void BindScreenPlaceholder(uint32_t hash, ScriptClass* globalClass);
// The binder of one placeholder, as a handler takes it.
template <uint32_t Hash>
void BindScreenPlaceholderOf(ScriptClass* globalClass) {
  BindScreenPlaceholder(Hash, globalClass);
}

// Rejection codes of the movie requests.
inline constexpr int32_t UiMovieNoData = 1;       // no bytes, or the movie did not load
inline constexpr int32_t UiMovieOtherState = 3;   // not in the state the request needs
inline constexpr int32_t UiMovieStarted = 2;      // already known and started
inline constexpr int32_t UiMovieActivated = 4;    // already known and activated
inline constexpr int32_t UiMovieUnknown = 5;      // no such movie
// The extension a memory file without one gets, and the text the movie
// list cuts names at.
inline constexpr const char* UiMemoryFileDefaultExtension = ".uimovie";
inline constexpr const char* UiMovieListSeparator = ".";

// Loads a movie from bytes held in memory: a new promise into *promise,
// rejected with a code above or resolved with null once the movie record
// is started. The bytes are a memory file only while the loader reads them.
void LoadUiMovieFromBytes(std::string_view name, const uint8_t* data, size_t size, ScriptRef* promise);
// The record's pending promise when the movie is started, else a new
// rejected one.
void ActivateUiMovie(std::string_view name, ScriptRef* promise);
// Scans the movie catalogue once, then the known movies' names, each cut
// before the separator.
void ListUiMovieNames(std::vector<EngineString>* out);
// Registers the bytes under the name (the default extension added when it
// has none), or removes the name when data is null.
void SetUiMemoryFile(std::string_view name, const uint8_t* data, size_t size);
// A new UI element script object bound to a display object made from the
// symbol in the current movie context; null without a context, class or
// display object.
void NewUiElementFromSymbol(const EngineString& symbol, ScriptRef* out);
// A new element of the module's second element class (its bare element
// class, so scripts may derive from it) with the tag, loaded from the
// symbol through its own load; null without the class.
void NewUiElementFromSymbolAndTag(const EngineString& symbol, const EngineString& tag, ScriptRef* out);
// Registers an RGBA image as a PNG memory file; an image whose rows and
// pitch reach past its bytes is refused and logged (false).
bool SetUiMemoryImage(std::string_view name, const uint8_t* pixels, size_t size, int32_t width, int32_t height,
                      int32_t rowPitch);
// The in-memory file function's native side: a live byte buffer with bytes
// registers them under the name (an image, format 1 with width, height and
// four bytes per pixel, as a PNG; other pixel sizes are refused and
// logged); null, destroyed or empty removes the name.
inline constexpr uint32_t UiByteBufferImageFormat = 1;
void SetUiMemoryFileFromBuffer(std::string_view name, const ScriptRef& buffer);

// Line ends as the movies' text fields take them.
EngineString ConvertUiText(std::string_view text);
// True clears bit 0 of the manager's flags word, false sets it.
void SetUiSwitch(bool on);

// Keys reach the UI only while this is on (on by default).
bool UiKeyInputEnabled();
void SetUiKeyInputEnabled(bool enabled);
// Whether a character goes to the UI: not while key input is off, and
// never character 127.
bool UiAcceptsCharacter(uint32_t character);

}  // namespace engine
