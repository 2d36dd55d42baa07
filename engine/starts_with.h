#pragma once
// A prefix test of zero-terminated texts at a byte position, as the name
// matchers of several modules use it.
#include <cstdint>

namespace engine {

// Whether `prefix` matches `text` from byte `position` on (each text given by
// the address of its zero-terminated character pointer; null reads as
// empty). The text may go on after the prefix; a position past the text's
// end stops at the end, where only an empty prefix matches. With
// `ignoreCase`, ASCII letters compare case-folded; bytes of 0x80 and above
// compare as they are.
bool StartsWithAt(const char* const* text, const char* const* prefix, int32_t position, bool ignoreCase);

}  // namespace engine
