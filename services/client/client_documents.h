#pragma once
// The client's composite operations: a member document posted through the
// request manager, a list document asked for under the client's one held
// promise, and an object described in the log; and the checks of the text
// bodies that come back.
#include <string_view>

#include "engine/string.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

class ServiceClient;

struct FutureError;

// Posts the document of the six texts (the first makes the address); the
// answer arrives as the accepted or rejected event.
void PostEventDocument(ServiceClient& client, std::string_view a, std::string_view b, std::string_view c,
                       std::string_view d, std::string_view e, std::string_view f);
// Asks for the list document; *out is the held promise's script object, or
// an already rejected one (156 without a service text, 155 while one is
// held).
void RequestListDocument(ServiceClient& client, std::string_view a, std::string_view b, std::string_view c,
                         std::string_view d, ScriptRef* out);
// Describes the first argument in the log and answers its first text;
// true when the call failed.
bool DescribeObject(ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* result);

// The answers' checks.
void OnEventDocument(ServiceClient& client, std::string_view body);
void OnEventDocumentError(ServiceClient& client, const FutureError& error);
void OnListDocument(ServiceClient& client, std::string_view body);

inline constexpr int32_t DocumentRejectedCode = 404;
inline constexpr int32_t ListDocumentHeldCode = 155;
inline constexpr int32_t NoServiceTextCode = 156;

}  // namespace engine
