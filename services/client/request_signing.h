#pragma once
// Signatures of texts under a caller's key: the lowercase hexadecimal
// HMAC-SHA256, under the key, of the concatenated lowercase hexadecimal
// HMAC-SHA256s of each text. The key is only ever used, never logged or
// kept. Any thread: nothing is shared between calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The hexadecimal HMAC-SHA256 of each text in order, joined; empty for no
// texts or when any digest fails (no partial result).
std::string ConcatTextSignatures(std::string_view key, const std::string_view* texts, size_t count);
// The signature of the texts; empty when the list is empty or a step failed.
std::string ComputeRequestSignature(std::string_view key, const std::string_view* texts, size_t count);

}  // namespace engine
