#pragma once
// NameHash fields and field scopes, built on the keyed fields.
//
// A NameHash field is a text-present bit (under its own key), the field's own
// tag, the 32-bit hash, and, when the writer's process-wide switch is on, the
// hash text as a count and its characters. Readers accept both forms
// whatever their own switch says and drop the text.
//
// A field scope brackets the value that a registered serializer writes or
// reads for one field: opening it writes or checks the field's tag; closing
// it repeats the tag as a closing mark when the scope's owner set closeTag.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

// The keys of a NameHash field's parts.
inline constexpr FieldKey kNameHashTextPresentKey = FieldKey::Make(0x874f43c3u, -1, 3);
inline constexpr FieldKey kNameHashValueKey = FieldKey::Make(0x064d2a2cu, -1, 3);
inline constexpr FieldKey kNameHashTextCountKey = FieldKey::Make(0x5329f456u, -1, 1);
inline constexpr FieldKey kNameHashTextKey = FieldKey::Make(0x2642b39du, -1, 1);

// Whether writers put the hash text into NameHash fields (off by default).
void SetNameHashTextEnabled(bool enabled);
bool IsNameHashTextEnabled();

struct FieldScope {
  union {
    BitReader* reader = nullptr;
    BitWriter* writer;
  };
  FieldKey key;
  bool closeTag = false;

  // Fill the scope {stream, key, closeTag false} and check or write the key's
  // 8-bit tag; a failure fails the stream. Return `out`.
  static FieldScope* OpenRead(BitReader* reader, FieldScope* out, FieldKey key);
  static FieldScope* OpenWrite(BitWriter* writer, FieldScope* out, FieldKey key);
  // On a healthy stream with closeTag set, check or write the tag again.
  void CloseRead();
  void CloseWrite();
};

}  // namespace engine
