#pragma once
// The script functions that fetch over HTTP: each takes a URL and the
// request header lines, submits a GET through the request manager and
// returns at once an async-request object that resolves with the body as a
// byte buffer, a string or a converted JSON document, or fails with the
// request's error code and message. The object's cancel ends only the
// submission it stands for.
#include <cstdint>

#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine::platform {
class ScriptCheckContext;
}

namespace engine {

using platform::ScriptCheckContext;

inline constexpr uint32_t HttpFetchBytesHash = 0xd17c703d;
inline constexpr uint32_t HttpFetchTextHash = 0xa766b6ba;
inline constexpr uint32_t HttpFetchJsonHash = 0x2c57f3d3;

// Registers the three binders with the global script environment (nothing
// without one).
void RegisterScriptFetchFunctions();
void UnregisterScriptFetchFunctions();

// Native operations; *out is the async-request object (null when the class
// is not declared).
void HttpFetchBytes(ScriptRef* out, TextRef url, TextRef headers);
void HttpFetchText(ScriptRef* out, TextRef url, TextRef headers);
void HttpFetchJson(ScriptRef* out, TextRef url, TextRef headers);

// The shared signature checker: (string, string) -> async request.
bool CheckFetchSignature(ScriptCheckContext* context);

}  // namespace engine
