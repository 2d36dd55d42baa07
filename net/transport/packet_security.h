#pragma once
// Packet security: on a secured socket every datagram body starts with a
// 40-byte security header: the 8-byte counter in the clear, then the
// HMAC-SHA256 tag of the link packet and the link packet itself, both
// encrypted as one stream with AES-256 in counter mode. Keystream block j is
// the AES encryption of salt (4 bytes) || counter (8 bytes, as on the wire)
// || j + 2 (32 bits, big-endian).
//
// Keys are not negotiated here: the session hands in pending key blocks for
// the peers it expects and one block for this process's own sending key. A
// datagram from an endpoint without a key is tried against the pending keys;
// the first that opens it is bound to that endpoint.
#include <cstdint>

#include "engine/string.h"

namespace engine {

inline constexpr int32_t kSecurityHeaderBytes = 40;
inline constexpr int32_t kMaxPendingKeys = 32;

struct CipherKeyBlock {
  uint8_t encryptionKey[32] = {};
  uint8_t authenticationKey[32] = {};
  uint8_t salt[4] = {};
  uint8_t initialCounter[8] = {};
  EngineString name;
  uint32_t keyId = 0;  // 0: not computed yet
};

// HashData over both keys and the salt.
uint32_t ComputeKeyId(const CipherKeyBlock& block);

class PacketCipher {
 public:
  // The send counter starts at a fresh random value: a cipher made again from
  // the same block, or the two directions of one binding, would otherwise
  // reuse keystream. The wire form is unchanged.
  explicit PacketCipher(const CipherKeyBlock& block);
  ~PacketCipher();
  PacketCipher(const PacketCipher&) = delete;
  PacketCipher& operator=(const PacketCipher&) = delete;

  // `body` holds the security header's room (40 bytes) and the link packet.
  bool Seal(uint8_t* body, int32_t length);
  // In place; a body that does not authenticate is left unchanged.
  bool Open(uint8_t* body, int32_t length);
  // A cipher of the same key with a send counter of its own (a second
  // endpoint of one participant).
  PacketCipher* Clone() const;
  uint32_t KeyId() const { return keyId_; }
  const EngineString& Name() const { return name_; }
  bool Ready() const { return ctx_ != nullptr; }

  bool ComputeTag(const uint8_t* data, int32_t length, uint8_t tag[32]) const;
  // Fills `blocks` 16-byte blocks of keystream for the counter.
  bool MakeKeystream(uint8_t* out, int32_t blocks, const uint8_t counter[8]) const;
  // out = in XOR keystream (out holds PaddedSize(n) bytes).
  bool ApplyKeystream(const uint8_t* in, int32_t n, uint8_t* out, const uint8_t counter[8]) const;
  static int32_t PaddedSize(int32_t n) { return (n / 16 + 1) * 16; }
  // Tests: the counter the next sealed datagram follows.
  void SetSendCounter(const uint8_t counter[8]);

 private:
  uint8_t encryptionKey_[32];
  uint8_t authenticationKey_[32];
  uint8_t salt_[4];
  uint8_t sendCounter_[8];
  EngineString name_;
  uint32_t keyId_;
  void* ctx_ = nullptr;  // the AES-256-ECB context
};

// Pending keys: at most 32 (a further one is refused with a log line).
class CipherKeyPool {
 public:
  ~CipherKeyPool();
  bool AddKey(const CipherKeyBlock& block);
  // The first pending cipher that opens the body (in place), removed from
  // the pool; then the default key when `AllowDefaultKey` is on; else null.
  // `logMiss` false: a miss is not logged (a standing key is tried next).
  PacketCipher* TakeMatching(uint8_t* body, int32_t length, bool logMiss = true);
  // A key that opens (and, for endpoints without a binding, seals) for
  // every endpoint, never used up and never bound: the process's key. It
  // keeps no state per endpoint, so datagrams from any number of sources
  // cost nothing to keep.
  void SetStandingKey(const CipherKeyBlock& block);
  PacketCipher* Standing() const { return standing_; }
  int32_t Count() const { return count_; }
  void LogKeyIds() const;

 private:
  PacketCipher* pending_[kMaxPendingKeys] = {};
  int32_t count_ = 0;
  PacketCipher* standing_ = nullptr;
};

// This process's own key, drawn from the system's random source the first
// time it is asked for: while packet security is on, a transport that was
// given no key of its own seals with it and opens with it, so the
// transports of one process (the run's host and clients) authenticate each
// other and nothing from outside the process is taken. Peers in other
// processes need keys handed in by the session (SetLocalKey, pending keys).
// Null when the random source failed (then there is no such key).
const CipherKeyBlock* ProcessKeyBlock();

// The default key block from the `DefaultPacketKey` setting: 76 bytes as
// hexadecimal text (both keys, the salt, the initial counter). False when
// the setting holds no such text.
bool DefaultKeyBlock(CipherKeyBlock* out);

}  // namespace engine
