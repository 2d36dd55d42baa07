#pragma once
// The bodies of one-shot queries and their replies, sent outside any
// connection after the 2-bit message kind: the network-member hash of the
// body's class, then the body object as a value of that class. A receiver
// takes a body only when the hash equals its own class's.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "net/transport/net_endpoint.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr std::string_view kQueryClassName = "NetQuery";
inline constexpr std::string_view kQueryReplyClassName = "NetQueryReply";
// The member of a received body that gets the sender's address text.
inline constexpr std::string_view kQuerySenderMember = "sender";
inline constexpr FieldKey kQueryClassHashKey = FieldKey::Make(0xfebf18d4u);
inline constexpr FieldKey kQueryValueKey = FieldKey::Make(0x046a2c99u);
inline constexpr FieldKey kQueryReplyValueKey = FieldKey::Make(0xb5866da6u);

// The network-member hash of the class of that name in the script
// environment (0 when there is none).
uint32_t QueryBodyHash(std::string_view className);

// `owner` is the value codecs' owner: the replica's entity serializer
// (a ScriptObjectSerializer, or null), through which members that name
// replicated objects are written and read as its entity handles; the
// reference codecs take it for one, so nothing else may be passed.
//
// Writes the hash and the object; false with the writer in error when a
// field could not be written.
bool WriteQueryBody(BitWriter* writer, std::string_view className, FieldKey valueKey, ScriptObject* body, void* owner);
// Reads a body of the class: false for another hash (nothing else read) or
// an unreadable value (the reader in error). The body's sender member gets
// the sender's address.
bool ReadQueryBody(BitReader* reader, std::string_view className, FieldKey valueKey, const NetEndpoint& from,
                   void* owner, ScriptValue* body);

}  // namespace engine
