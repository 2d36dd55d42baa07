#pragma once
// Link identities as scripts make them: the default one from a named
// setting (an 8-byte pattern and a 4-byte value), or one from the leading
// bytes of four file objects and a text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/script/values/script_object.h"
#include "net/session/link_identity.h"

namespace engine {

class Int64Variable;
class IntVariable;

namespace net_script {

// "net.session.defaultLinkIdentity.pattern" and ".value"; both peers of a
// link must use the same.
Int64Variable& DefaultLinkPatternSetting();
IntVariable& DefaultLinkValueSetting();

// Both 32-byte blocks and the 8-byte block repeat the pattern's 8 bytes
// (least significant first); the 4-byte block holds the value.
SecureLinkRecord DefaultLinkIdentity();
// The first 32, 32, 4 and 8 bytes of the four file objects' bytes, and the
// text. None (with a level-6 record) when an object is no file object or
// holds fewer bytes than its block takes.
std::optional<SecureLinkRecord> LinkIdentityFrom(ScriptObject* a, ScriptObject* b, ScriptObject* c, ScriptObject* d,
                                                 std::string_view text);

}  // namespace net_script

}  // namespace engine
