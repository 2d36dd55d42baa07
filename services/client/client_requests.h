#pragma once
// The client's request methods: each starts one operation of the online
// service and answers the script at once with a pending-request object that
// settles with the converted answer or the service's error. A call the
// operation refuses (a bad argument, or a method the service no longer
// offers) gets an already rejected promise and sends nothing.
// Script thread, inside a method call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

class ServiceClient;
class ScriptArguments;

// Codes of refused calls.
inline constexpr int32_t RequestRefusedCode = 2;
inline constexpr int32_t BadRequestArgumentCode = 160;
inline constexpr int32_t RequestWithdrawnCode = 161;

// Whether `method` is one of the request methods.
bool IsClientRequestMethod(uint32_t method);
// Runs the request method `method` with the call's arguments (their types
// already checked by the call site's validator); *out gets the pending or
// rejected request object, null when none could be made.
void RunClientRequest(uint32_t method, ServiceClient& client, ScriptArguments& args, ScriptRef* out);

// The sequence-numbered message the two message methods send: the channel's
// counter advanced under the client lock, the object serialized.
struct ClientMessage {
  std::string channel;
  uint64_t sequence = 0;
  int64_t value = 0;
  std::string payload;
};
ClientMessage BuildClientMessage(ServiceClient& client, std::string_view channel, int32_t value,
                                 ScriptObject* object);

// The member document that describes an object: its class name and its
// value (a record's fields in order, an array's elements) where it has a
// plain one.
class MemberDocument;
MemberDocument ObjectDocument(ScriptObject* object);

// The texts of a script array of strings in order; false when it is not an
// array or an element is not a string (the call then sends nothing).
bool TextsOf(ScriptObject* arrayObject, std::vector<std::string>* out);

// A strict decimal unsigned 64-bit number: digits only, at least one, no
// overflow. False otherwise.
bool ParseUnsigned64(std::string_view text, uint64_t* out);
// 16 random bytes as lowercase hexadecimal.
std::string RandomIdentifierText();

}  // namespace engine
