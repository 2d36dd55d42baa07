#include "services/client/request_signing.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "engine/hex_text.h"
#include "engine/log.h"

namespace engine {

namespace {

// The signing code's own category; the one argument is the library's error
// code.
const LogSite kDigestFailed(3, "requestsigning", "request signing: the keyed digest failed (error {})");

// One HMAC-SHA256 of `text` under `key` into `digest` (32 bytes).
bool HmacSha256(std::string_view key, std::string_view text, unsigned char digest[EVP_MAX_MD_SIZE],
                unsigned int* length) {
  // A zero-length key is a valid HMAC key; the library wants a non-null
  // pointer for it all the same.
  static const unsigned char kNoKey = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  static const unsigned char kNoText = 0;
  const auto* textBytes = text.empty() ? &kNoText : reinterpret_cast<const unsigned char*>(text.data());
  if (HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), textBytes, text.size(), digest, length) == nullptr) {
    kDigestFailed.LogInt(static_cast<int64_t>(static_cast<uint32_t>(ERR_get_error())));
    return false;
  }
  return true;
}

bool AppendSignature(std::string_view key, std::string_view text, std::string* out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (key.size() > static_cast<size_t>(INT32_MAX) || !HmacSha256(key, text, digest, &length)) return false;
  out->append(BytesToLowerHex(digest, length));
  return true;
}

}  // namespace

std::string ConcatTextSignatures(std::string_view key, const std::string_view* texts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) {
    if (!AppendSignature(key, texts[i], &joined)) return std::string();
  }
  return joined;
}

std::string ComputeRequestSignature(std::string_view key, const std::string_view* texts, size_t count) {
  const std::string inner = ConcatTextSignatures(key, texts, count);
  if (inner.empty()) return std::string();
  std::string signature;
  if (!AppendSignature(key, inner, &signature)) return std::string();
  return signature;
}

}  // namespace engine
