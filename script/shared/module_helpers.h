#pragma once
// Small helpers that the timeline module keeps for the whole program: the
// storage of a string setting into the settings document and a text writer
// to the console of the parent process.
#include "engine/string.h"

namespace engine {

class MemberDocument;

// Sets the member that the dotted `name` addresses in the settings
// document to a string made from `value`; the objects on the way are made
// when missing. A name that does not resolve stores nothing and reports
// nothing. The first argument is not used (the document is the process's
// settings document). Callers mark their setting as written themselves.
void StoreStringSetting(void* settings, const TextRef* name, const EngineString* value);
// The same with the document root given.
void StoreStringSettingAt(MemberDocument* root, const TextRef* name, const EngineString* value);

// Writes the text to the parent process's console when one can be attached
// (attached for the write and detached again), else to the standard output.
// A length of -1 is measured once and stored back into `text`.
void WriteTextToConsole(TextRef* text);

}  // namespace engine
