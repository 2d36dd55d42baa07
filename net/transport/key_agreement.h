#pragma once
// Keys agreed per connection between processes that share a session
// secret. Each side of a connection draws an ephemeral X25519 key pair and
// sends its public key in the handshake (the connect request, the accept);
// both datagrams are sealed with the join key, which only holders of the
// secret have, so nobody without it can put in a key of their own. From the
// agreed value each side derives two key blocks by HKDF-SHA256, salted with
// a key of the secret and bound to both public keys: one per direction, so
// the two directions never share a keystream, and a capture of every
// datagram opens nothing once the connection's private keys are gone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/transport/packet_security.h"

namespace engine {

inline constexpr int32_t kAgreementKeyBytes = 32;

// The secret's keys: the join key block (seals what travels before a
// connection has keys of its own) and the salt of every derivation. The
// secret itself is not kept.
struct SessionSecretKeys {
  CipherKeyBlock join;
  uint8_t salt[32] = {};
  bool ok = false;
};
SessionSecretKeys DeriveSessionSecretKeys(std::string_view secret);

// One side's ephemeral key pair.
class KeyAgreement {
 public:
  KeyAgreement() = default;
  ~KeyAgreement();
  KeyAgreement(const KeyAgreement&) = delete;
  KeyAgreement& operator=(const KeyAgreement&) = delete;

  // A fresh pair (the previous one is dropped); false when the library
  // could not make one.
  bool Generate();
  bool Ready() const { return key_ != nullptr; }
  const uint8_t* PublicKey() const { return public_; }
  // The two directions' blocks from the other side's public key. `client`
  // tells which side this is: the client sends with `send` what the host
  // opens with its `receive`. False for a public key that gives no agreed
  // value (all zero, a low-order point) or a library failure.
  bool Derive(const uint8_t peerPublic[kAgreementKeyBytes], bool client, const uint8_t salt[32],
              CipherKeyBlock* send, CipherKeyBlock* receive) const;
  void Clear();

 private:
  void* key_ = nullptr;  // EVP_PKEY
  uint8_t public_[kAgreementKeyBytes] = {};
};

// A join code: 20 random letters and digits in groups of five, drawn from
// the system's random source (about 100 bits); empty on failure.
std::string JoinCode();

}  // namespace engine
