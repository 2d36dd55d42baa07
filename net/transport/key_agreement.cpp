/*
 * Turns a shared secret, and then a per-connection X25519 exchange, into cipher key blocks, and
 * makes readable random codes. Every derived key comes out of one HKDF helper, and a second helper
 * cuts its 76-byte output into the fields of a block. On a KeyAgreement, Generate has to succeed
 * before Derive, which reads the stored pair without changing it; Clear or another Generate drops
 * that pair. Temporary key material on the stack is wiped with OPENSSL_cleanse before the
 * functions return.
 */
#include "net/transport/key_agreement.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>
#include <string>

#include "platform/os/random.h"

namespace engine {

namespace {

constexpr char kSecretSalt[] = "engine session secret 1";
// Must equal the sum of the pieces ToBlock copies: 32 + 32 + 4 + 8 = 76.
constexpr int32_t kBlockBytes = 76;

// HKDF-SHA256 (extract and expand) into `out`.
bool Hkdf(const uint8_t* key, size_t keyLength, const uint8_t* salt, size_t saltLength, const uint8_t* info,
          size_t infoLength, uint8_t* out, size_t outLength) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  if (ctx == nullptr) return false;
  size_t length = outLength;
  // The chain stops at the first failing call, and a result of any other length counts as failure,
  // so callers may use `out` only on true.
  const bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, static_cast<int>(saltLength)) > 0 &&
                  EVP_PKEY_CTX_set1_hkdf_key(ctx, key, static_cast<int>(keyLength)) > 0 &&
                  EVP_PKEY_CTX_add1_hkdf_info(ctx, info, static_cast<int>(infoLength)) > 0 &&
                  EVP_PKEY_derive(ctx, out, &length) > 0 && length == outLength;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

void ToBlock(const uint8_t bytes[kBlockBytes], const char* name, CipherKeyBlock* out) {
  std::memcpy(out->encryptionKey, bytes, 32);
  std::memcpy(out->authenticationKey, bytes + 32, 32);
  std::memcpy(out->salt, bytes + 64, 4);
  std::memcpy(out->initialCounter, bytes + 68, 8);
  out->name = name;
  // Comes last because ComputeKeyId is handed the block itself, which must be filled by then.
  out->keyId = ComputeKeyId(*out);
}

}  // namespace

SessionSecretKeys DeriveSessionSecretKeys(std::string_view secret) {
  SessionSecretKeys keys;
  // An empty secret yields ok == false and no derived keys.
  if (secret.empty()) return keys;
  const auto* ikm = reinterpret_cast<const uint8_t*>(secret.data());
  const auto* salt = reinterpret_cast<const uint8_t*>(kSecretSalt);
  uint8_t block[kBlockBytes];
  static constexpr char kJoinInfo[] = "join key";
  static constexpr char kSaltInfo[] = "connection salt";
  // The two derivations differ only in their info label, which is what makes the outputs
  // independent. Changing a label or the salt text changes the keys, so peers would no longer
  // match.
  keys.ok = Hkdf(ikm, secret.size(), salt, sizeof kSecretSalt - 1, reinterpret_cast<const uint8_t*>(kJoinInfo),
                 sizeof kJoinInfo - 1, block, sizeof block) &&
            Hkdf(ikm, secret.size(), salt, sizeof kSecretSalt - 1, reinterpret_cast<const uint8_t*>(kSaltInfo),
                 sizeof kSaltInfo - 1, keys.salt, sizeof keys.salt);
  if (keys.ok) ToBlock(block, "join key", &keys.join);
  OPENSSL_cleanse(block, sizeof block);
  return keys;
}

KeyAgreement::~KeyAgreement() { Clear(); }

void KeyAgreement::Clear() {
  // EVP_PKEY_free accepts null, so clearing an empty or already cleared object is harmless.
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
  key_ = nullptr;
  std::memset(public_, 0, sizeof public_);
}

bool KeyAgreement::Generate() {
  Clear();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
  if (ctx == nullptr) return false;
  EVP_PKEY* key = nullptr;
  const bool made = EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &key) > 0;
  EVP_PKEY_CTX_free(ctx);
  size_t length = sizeof public_;
  // When key generation failed, the short circuit keeps the null key from being read. Zeroing
  // public_ leaves the object as Clear does.
  if (!made || EVP_PKEY_get_raw_public_key(key, public_, &length) <= 0 || length != sizeof public_) {
    EVP_PKEY_free(key);
    std::memset(public_, 0, sizeof public_);
    return false;
  }
  key_ = key;
  return true;
}

bool KeyAgreement::Derive(const uint8_t peerPublic[kAgreementKeyBytes], bool client, const uint8_t salt[32],
                          CipherKeyBlock* send, CipherKeyBlock* receive) const {
  if (key_ == nullptr) return false;
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic, kAgreementKeyBytes);
  if (peer == nullptr) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_), nullptr);
  uint8_t shared[32];
  size_t length = sizeof shared;
  // The library refuses a peer key whose agreed value is all zero.
  const bool agreed = ctx != nullptr && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
                      EVP_PKEY_derive(ctx, shared, &length) > 0 && length == sizeof shared;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  if (!agreed) {
    OPENSSL_cleanse(shared, sizeof shared);
    return false;
  }
  // info: direction, then the client's and the host's public keys.
  uint8_t info[1 + 2 * kAgreementKeyBytes];
  // Ordering by role, not by own and peer, gives both sides the same 65 info bytes.
  const uint8_t* clientKey = client ? public_ : peerPublic;
  const uint8_t* hostKey = client ? peerPublic : public_;
  std::memcpy(info + 1, clientKey, kAgreementKeyBytes);
  std::memcpy(info + 1 + kAgreementKeyBytes, hostKey, kAgreementKeyBytes);
  uint8_t toHost[kBlockBytes], toClient[kBlockBytes];
  // 'c' labels client to host, 'h' host to client. The client's send block and the host's receive
  // block are therefore both cut from toHost.
  info[0] = 'c';
  bool ok = Hkdf(shared, sizeof shared, salt, 32, info, sizeof info, toHost, sizeof toHost);
  info[0] = 'h';
  ok = ok && Hkdf(shared, sizeof shared, salt, 32, info, sizeof info, toClient, sizeof toClient);
  if (ok) {
    ToBlock(client ? toHost : toClient, "agreed send key", send);
    ToBlock(client ? toClient : toHost, "agreed receive key", receive);
  }
  OPENSSL_cleanse(shared, sizeof shared);
  OPENSSL_cleanse(toHost, sizeof toHost);
  OPENSSL_cleanse(toClient, sizeof toClient);
  return ok;
}

std::string JoinCode() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";  // 31 letters and digits, none alike
  std::string code;
  uint8_t random[40];
  if (!platform::GetRandomBytes(random, sizeof random)) return code;
  int32_t used = 0;
  for (uint8_t r : random) {
    // Rejection keeps every character equally likely.
    if (r >= 31 * 8) continue;
    // Dashes go in before characters 6, 11 and 16, so a full code is 23 characters long.
    if (used > 0 && used % 5 == 0) code += '-';
    code += kAlphabet[r % 31];
    if (++used == 20) break;
  }
  OPENSSL_cleanse(random, sizeof random);
  // If rejection leaves fewer than 20 of the 40 bytes usable, the result is empty, not a shorter
  // code.
  if (used < 20) code.clear();
  return code;
}

}  // namespace engine
