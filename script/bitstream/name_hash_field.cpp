/*
 * Writes and reads NameHash fields and brackets groups of fields with a key's tag. A NameHash
 * field is a flag bit, the caller's tag, the 32-bit hash and, when the flag is set, a count and
 * the hash text. The process-wide switch affects writers alone; readers follow the flag in the
 * stream, so the two sides need not agree on it. A FieldScope puts the tag in front and, if
 * closeTag is set before closing, once more at the end.
 */
#include "script/bitstream/name_hash_field.h"

#include <atomic>
#include <cstring>

#include "script/bitstream/stream_internal.h"

namespace engine {

using namespace bitstream_detail;

namespace {

// Relaxed ordering is enough because the flag guards no other data.
std::atomic<bool> g_nameHashText{false};

// Fixed records of the NameHash field's inner failures.
BitStreamMessage g_writeHashWithText = {
    "BitWriter: the hash of a NameHash field (with its text) could not be written.\n", -1};
BitStreamMessage g_writeTextCount = {
    "BitWriter: the text count of a NameHash field could not be written.\n", -1};
BitStreamMessage g_writeText = {"BitWriter: the text of a NameHash field could not be written.\n", -1};
BitStreamMessage g_writeHash = {"BitWriter: the hash of a NameHash field could not be written.\n", -1};

BitStreamMessage g_readHashWithText = {
    "BitReader: the hash of a NameHash field (with its text) could not be read.\n", -1};
BitStreamMessage g_readTextCount = {"BitReader: the text count of a NameHash field could not be read.\n", -1};
BitStreamMessage g_readText = {"BitReader: the text of a NameHash field could not be read.\n", -1};
BitStreamMessage g_readHash = {"BitReader: the hash of a NameHash field could not be read.\n", -1};

}  // namespace

void SetNameHashTextEnabled(bool enabled) { g_nameHashText.store(enabled, std::memory_order_relaxed); }
bool IsNameHashTextEnabled() { return g_nameHashText.load(std::memory_order_relaxed); }

bool BitWriter::WriteNameHash(FieldKey key, uint32_t hash) {
  // Sampled once, so a switch changed by another thread midway cannot make the flag bit disagree
  // with what follows it.
  const bool hasText = IsNameHashTextEnabled();
  if (!WriteBool(kNameHashTextPresentKey, hasText)) {
    FailWriter(this, hasText ? kNameHashPresentOn : kNameHashPresentOff);
    return false;
  }
  // WriteTag fails without a message, so the failure is recorded here and the errorFlag test below
  // ends the write.
  if (!WriteTag(key, kFieldTagBits)) FailWriter(this, kWriteTagFailed);
  if (errorFlag) return false;
  if (!WriteInt32C(kNameHashValueKey, 32, hash)) {
    Fail(hasText ? &g_writeHashWithText : &g_writeHash);
    return false;
  }
  if (hasText) {
    char text[16];
    // Eight digits plus the zero make 9, sent as 72 bits. In None mode the whole field takes 1 +
    // 32 + 8 + 72 = 113 bits, against 33 without text.
    const int32_t count = FormatFieldHashText(text, hash) + 1;  // with the terminating zero
    if (!WriteU8(kNameHashTextCountKey, 8, static_cast<uint8_t>(count))) {
      Fail(&g_writeTextCount);
      return false;
    }
    // A field whose text did not fit is incomplete: report it like the
    // other parts instead of claiming success.
    if (!WriteBits(kNameHashTextKey, text, 8 * count)) {
      Fail(&g_writeText);
      return false;
    }
  }
  return true;
}

bool BitReader::ReadNameHash(FieldKey key, uint32_t* out) {
  bool hasText = false;
  if (!ReadBool(kNameHashTextPresentKey, &hasText)) {
    FailReader(this, kReadNameHashPresent);
    return false;
  }
  if (!CheckTag(key, kFieldTagBits)) FailReader(this, kReadTagFailed);
  if (errorFlag) return false;
  if (hasText) {
    // Held locally so that *out stays unchanged if the count or text fails. The path without text
    // reads straight into *out, which becomes 0 on failure.
    uint32_t hash = 0;
    if (!ReadInt32C(kNameHashValueKey, 32, &hash)) {
      Fail(&g_readHashWithText);
      return false;
    }
    uint8_t count = 0;
    if (!ReadU8(kNameHashTextCountKey, 8, &count)) {
      Fail(&g_readTextCount);
      return false;
    }
    // Room for the largest 8-bit count, 255 bytes or 2,040 bits, so the count needs no range
    // check.
    char text[260];
    std::memset(text, 0, sizeof(text));
    // The text is dropped but must still be read, since the next field starts right after it.
    if (!ReadBits(kNameHashTextKey, text, 8 * static_cast<int32_t>(count))) {
      Fail(&g_readText);
      return false;
    }
    *out = hash;
    return true;
  }
  if (!ReadInt32C(kNameHashValueKey, 32, out)) {
    Fail(&g_readHash);
    return false;
  }
  return true;
}

// Returns the caller's own scope even when the tag does not match; reader->errorFlag tells whether
// it opened.
FieldScope* FieldScope::OpenRead(BitReader* reader, FieldScope* out, FieldKey key) {
  out->reader = reader;
  out->key = key;
  out->closeTag = false;
  if (!reader->CheckTag(key, kFieldTagBits)) FailReader(reader, kReadTagFailed);
  return out;
}

FieldScope* FieldScope::OpenWrite(BitWriter* writer, FieldScope* out, FieldKey key) {
  out->writer = writer;
  out->key = key;
  out->closeTag = false;
  if (!writer->WriteTag(key, kFieldTagBits)) FailWriter(writer, kWriteTagFailed);
  return out;
}

void FieldScope::CloseRead() {
  // After an earlier failure the cursor may not be at the closing tag, so checking it would only
  // add a misleading message.
  if (!reader || reader->errorFlag || !closeTag) return;
  if (!reader->CheckTag(key, kFieldTagBits)) FailReader(reader, kScopeCloseRead);
}

void FieldScope::CloseWrite() {
  if (!writer || writer->errorFlag || !closeTag) return;
  writer->WriteOptionalTag(key, closeTag);
}

// Does not test errorFlag itself; CloseWrite does that before calling. Reader and writer must
// agree on closeTag, because an extra tag shifts the fields after it, by 8 bits in Hashed mode.
bool BitWriter::WriteOptionalTag(FieldKey key, bool closeTag) {
  if (!closeTag) return true;
  if (!WriteTag(key, kFieldTagBits)) {
    FailWriter(this, kScopeCloseWrite);
    return false;
  }
  return true;
}

}  // namespace engine
