/*
 * Encrypts and authenticates datagram bodies in place, and finds the key that opens a body whose
 * sender has none yet. A CipherKeyBlock becomes a PacketCipher: Seal tags the packet, then
 * encrypts tag and packet together, while Open decrypts into a scratch buffer and checks the tag
 * before it changes the body. Both go through ApplyKeystream, so each end derives the same stream
 * from the shared key, the salt and the counter in the body. CipherKeyPool depends on a failed
 * Open leaving the body as it was, because it tries one cipher after another on the same bytes.
 */
#include "net/transport/packet_security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "engine/hash.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"
#include "platform/os/random.h"

namespace engine {

namespace {

constexpr const char* kSecurityCategory = "net.security";
const NetLogSite kTagMismatch{2, kSecurityCategory, "tag mismatch: found {} expected {}"};
const NetLogSite kPendingKeys{5, kSecurityCategory, "no pending key opens the datagram; pending key ids: {}"};
const NetLogSite kPoolFull{5, kSecurityCategory, "pending key {} refused: {} keys are pending"};

EngineString Hex(const uint8_t* bytes, int32_t n) {
  EngineString s;
  for (int32_t i = 0; i < n; ++i) s = EngineString::Format("%s%02x", s.CStr(), bytes[i]);
  return s;
}

// Adds one to a big-endian number: the carry moves left only while a byte wraps to zero. 00 .. 00
// FF becomes 00 .. 01 00, and eight FF bytes wrap to all zeros.
void Increment(uint8_t counter[8]) {
  for (int i = 7; i >= 0; --i)
    if (++counter[i] != 0) break;
}

// Datagrams are at most 2,048 bytes (the datagram limit's bound): their
// keystream fits a buffer on the stack; a longer body (only a caller outside
// the link hands one in) takes one from the heap.
constexpr int32_t kStackStreamBytes = 2048 + 16;

class StreamBuffer {
 public:
  explicit StreamBuffer(int32_t bytes) {
    // Callers pass a padded size. A 2,048-byte body pads to (128 + 1) * 16 = 2,064, exactly the
    // stack size, so it still stays off the heap.
    if (bytes > kStackStreamBytes) {
      heap_.resize(static_cast<size_t>(bytes));
      data_ = heap_.data();
    }
  }
  uint8_t* data() { return data_; }

 private:
  uint8_t local_[kStackStreamBytes];
  std::vector<uint8_t> heap_;
  // Points into the object itself unless the heap is used, so a buffer must not be copied or
  // moved.
  uint8_t* data_ = local_;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The name and the initial counter stay out of the hash: two blocks with the same keys and salt
// get the same id whatever their counters.
uint32_t ComputeKeyId(const CipherKeyBlock& b) {
  uint8_t bytes[68];
  std::memcpy(bytes, b.encryptionKey, 32);
  std::memcpy(bytes + 32, b.authenticationKey, 32);
  std::memcpy(bytes + 64, b.salt, 4);
  return HashData(0, bytes, sizeof bytes);
}

// When OpenSSL cannot set up the context, ctx_ stays null and the object still exists; Seal and
// Open then return false, and Ready tells the caller.
PacketCipher::PacketCipher(const CipherKeyBlock& block) : name_(block.name) {
  std::memcpy(encryptionKey_, block.encryptionKey, 32);
  std::memcpy(authenticationKey_, block.authenticationKey, 32);
  std::memcpy(salt_, block.salt, 4);
  if (!platform::GetRandomBytes(sendCounter_, sizeof sendCounter_))
    std::memcpy(sendCounter_, block.initialCounter, 8);
  keyId_ = block.keyId ? block.keyId : ComputeKeyId(block);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // ECB without padding serves only as the bare block cipher; MakeKeystream builds counter mode on
  // top of it.
  if (ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, encryptionKey_, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) {
    ctx_ = ctx;
  } else if (ctx) {
    EVP_CIPHER_CTX_free(ctx);
  }
}

// The caller owns the copy. Passing the key id along spares hashing the keys again.
PacketCipher* PacketCipher::Clone() const {
  CipherKeyBlock block;
  std::memcpy(block.encryptionKey, encryptionKey_, 32);
  std::memcpy(block.authenticationKey, authenticationKey_, 32);
  std::memcpy(block.salt, salt_, 4);
  block.name = name_;
  block.keyId = keyId_;
  PacketCipher* copy = new PacketCipher(block);
  OPENSSL_cleanse(block.encryptionKey, sizeof block.encryptionKey);
  OPENSSL_cleanse(block.authenticationKey, sizeof block.authenticationKey);
  return copy;
}

PacketCipher::~PacketCipher() {
  if (ctx_) EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
  // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(encryptionKey_, sizeof encryptionKey_);
  OPENSSL_cleanse(authenticationKey_, sizeof authenticationKey_);
}

void PacketCipher::SetSendCounter(const uint8_t counter[8]) { std::memcpy(sendCounter_, counter, 8); }

bool PacketCipher::ComputeTag(const uint8_t* data, int32_t length, uint8_t tag[32]) const {
  unsigned int n = 0;
  return HMAC(EVP_sha256(), authenticationKey_, 32, data, static_cast<size_t>(length), tag, &n) != nullptr && n == 32;
}

// Lays the counter blocks out in `out`, then encrypts them there in place. Although const, it runs
// the shared OpenSSL context, so calls on one cipher must not overlap between threads.
bool PacketCipher::MakeKeystream(uint8_t* out, int32_t blocks, const uint8_t counter[8]) const {
  if (!ctx_ || blocks < 0) return false;
  for (int32_t j = 0; j < blocks; ++j) {
    uint8_t* b = out + 16 * j;
    std::memcpy(b, salt_, 4);
    std::memcpy(b + 4, counter, 8);
    // Block 0 ends in 00 00 00 02, block 1 in 00 00 00 03.
    const uint32_t n = static_cast<uint32_t>(j) + 2;
    b[12] = static_cast<uint8_t>(n >> 24);
    b[13] = static_cast<uint8_t>(n >> 16);
    b[14] = static_cast<uint8_t>(n >> 8);
    b[15] = static_cast<uint8_t>(n);
  }
  int written = 0;
  return EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(ctx_), out, &written, out, blocks * 16) == 1 &&
         written == blocks * 16;
}

// `in` and `out` must not overlap, since the keystream overwrites `out` before `in` is read; Seal
// and Open therefore work through a StreamBuffer. `out` needs room beyond n: 100 bytes take 7
// blocks (112 bytes), and so do 96.
bool PacketCipher::ApplyKeystream(const uint8_t* in, int32_t n, uint8_t* out, const uint8_t counter[8]) const {
  if (!MakeKeystream(out, PaddedSize(n) / 16, counter)) return false;
  for (int32_t i = 0; i < n; ++i) out[i] ^= in[i];
  return true;
}

// On failure both the body and the send counter are left as they were. For a 140-byte body the tag
// covers the 100 bytes from offset 40, and the stream covers 132 bytes from offset 8.
bool PacketCipher::Seal(uint8_t* body, int32_t length) {
  if (length < kSecurityHeaderBytes || !ctx_) return false;
  uint8_t tag[32];
  if (!ComputeTag(body + kSecurityHeaderBytes, length - kSecurityHeaderBytes, tag)) return false;
  uint8_t counter[8];
  std::memcpy(counter, sendCounter_, 8);
  Increment(counter);
  uint8_t kept[32];
  // The tag has to sit in the body before encryption, so the bytes it replaces are kept for the
  // failure path.
  std::memcpy(kept, body + 8, 32);
  std::memcpy(body + 8, tag, 32);
  StreamBuffer stream(PaddedSize(length - 8));
  if (!ApplyKeystream(body + 8, length - 8, stream.data(), counter)) {
    std::memcpy(body + 8, kept, 32);
    return false;
  }
  // Only now is the counter used up. The body carries the incremented value, the one this
  // keystream was made from, which Open reads back from the first 8 bytes.
  std::memcpy(sendCounter_, counter, 8);
  std::memcpy(body, counter, 8);
  std::memcpy(body + 8, stream.data(), static_cast<size_t>(length - 8));
  return true;
}

bool PacketCipher::Open(uint8_t* body, int32_t length) {
  if (length < kSecurityHeaderBytes || !ctx_) return false;
  StreamBuffer plain(PaddedSize(length - 8));
  if (!ApplyKeystream(body + 8, length - 8, plain.data(), body)) return false;
  uint8_t tag[32];
  if (!ComputeTag(plain.data() + 32, length - kSecurityHeaderBytes, tag)) return false;
  // Compared in constant time: the comparison must not tell how much matched.
  if (CRYPTO_memcmp(tag, plain.data(), 32) != 0) {
    if (kTagMismatch.Level() >= NetLogThreshold()) kTagMismatch(Hex(plain.data(), 32), Hex(tag, 32));
    return false;
  }
  // The packet now starts at body + 40, behind the decrypted tag; the counter in front is
  // untouched.
  std::memcpy(body + 8, plain.data(), static_cast<size_t>(length - 8));
  return true;
}

// The pool owns the pending ciphers and the standing one; a cipher handed out by TakeMatching has
// left the pool and belongs to the caller.
CipherKeyPool::~CipherKeyPool() {
  for (int32_t i = 0; i < count_; ++i) delete pending_[i];
  delete standing_;
}

// Duplicates are not looked for: the same key added twice takes two slots.
bool CipherKeyPool::AddKey(const CipherKeyBlock& block) {
  if (count_ >= kMaxPendingKeys) {
    kPoolFull(block.keyId ? block.keyId : ComputeKeyId(block), count_);
    return false;
  }
  pending_[count_++] = new PacketCipher(block);
  return true;
}

void CipherKeyPool::LogKeyIds() const {
  EngineString ids;
  for (int32_t i = 0; i < count_; ++i) ids = EngineString::Format("%s%s%u", ids.CStr(), i ? " " : "", pending_[i]->KeyId());
  kPendingKeys(ids);
}

PacketCipher* CipherKeyPool::TakeMatching(uint8_t* body, int32_t length, bool logMiss) {
  for (int32_t i = 0; i < count_; ++i) {
    if (!pending_[i]->Open(body, length)) continue;
    PacketCipher* found = pending_[i];
    // The last cipher fills the gap, so the pending order changes: taking the first of A, B, C
    // leaves C, B.
    pending_[i] = pending_[--count_];
    pending_[count_] = nullptr;
    return found;
  }
  // Logged before the default key is tried, so the line can appear for a datagram that the default
  // key then opens.
  if (logMiss) LogKeyIds();
  if (!net_settings::AllowDefaultKey.Value()) return nullptr;
  CipherKeyBlock block;
  if (!DefaultKeyBlock(&block)) return nullptr;
  PacketCipher* fallback = new PacketCipher(block);
  if (fallback->Open(body, length)) return fallback;
  delete fallback;
  return nullptr;
}

// Pointers obtained earlier from Standing() dangle after this call.
void CipherKeyPool::SetStandingKey(const CipherKeyBlock& block) {
  delete standing_;
  standing_ = new PacketCipher(block);
}

const CipherKeyBlock* ProcessKeyBlock() {
  struct Drawn {
    CipherKeyBlock block;
    bool ok = false;
  };
  // Drawn once, on the first call, and thread-safe as a function-local static. A failed draw is
  // kept too: later calls go on returning null.
  static const Drawn drawn = [] {
    Drawn d;
    d.ok = platform::GetRandomBytes(d.block.encryptionKey, sizeof d.block.encryptionKey) &&
           platform::GetRandomBytes(d.block.authenticationKey, sizeof d.block.authenticationKey) &&
           platform::GetRandomBytes(d.block.salt, sizeof d.block.salt);
    d.block.name = "process key";
    d.block.keyId = ComputeKeyId(d.block);
    return d;
  }();
  return drawn.ok ? &drawn.block : nullptr;
}

bool DefaultKeyBlock(CipherKeyBlock* out) {
  const std::string_view text = net_settings::DefaultPacketKey.Value().View();
  uint8_t bytes[76];
  if (text.size() != 2 * sizeof bytes) return false;
  // Two digits make one byte, so the text must have 152 characters; "a7" gives 10 << 4 | 7 = 167.
  // `out` is not written until the whole text has parsed.
  for (size_t i = 0; i < sizeof bytes; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  std::memcpy(out->encryptionKey, bytes, 32);
  std::memcpy(out->authenticationKey, bytes + 32, 32);
  std::memcpy(out->salt, bytes + 64, 4);
  std::memcpy(out->initialCounter, bytes + 68, 8);
  out->name = "";
  // Zero makes the PacketCipher constructor compute the id.
  out->keyId = 0;
  return true;
}

}  // namespace engine
