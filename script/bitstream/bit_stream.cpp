/*
 * Reads and writes keyed bit fields in a bounded region of a byte buffer, and collects the texts
 * of their failures. AttachBuffer sets the region and puts the cursor at its start; a keyed call
 * then handles the key's tag, stops if the error flag is set, checks the bit count and the room,
 * moves the bits and advances the cursor. The flag is sticky: later keyed calls return false until
 * Init or RestorePosition clears it. Messages go to two accumulators, one shared by all readers
 * and one by all writers, so the text is not kept per stream. Reader and writer must make the same
 * calls in the same order, with the same keys, counts and ranges.
 */
#include "script/bitstream/bit_stream.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "engine/string.h"
#include "script/bitstream/bit_access.h"
#include "script/bitstream/stream_internal.h"

namespace engine {

using namespace bitstream_detail;

// ---------------------------------------------------------------------------
// Error texts

namespace {

// Bounded message store, guarded by its own mutex because streams on different threads append to
// the same one. The text is zero-terminated after each change, and length never exceeds the
// capacity.
struct ErrorText {
  std::mutex mutex;
  int32_t length = 0;
  char text[kBitStreamErrorTextCapacity + 1] = {};

  void Append(const char* characters, int64_t count) {
    if (!characters || count <= 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    // A message that does not fit whole is cut to the room left, and once the store is full
    // further messages are dropped until Clear. The array has one byte more than the capacity, so
    // the terminator has a place even then.
    int64_t room = kBitStreamErrorTextCapacity - length;
    if (room <= 0) return;
    int64_t n = count < room ? count : room;
    std::memcpy(text + length, characters, static_cast<size_t>(n));
    length += static_cast<int32_t>(n);
    text[length] = '\0';
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    length = 0;
    text[0] = '\0';
  }
  int32_t Length() {
    std::lock_guard<std::mutex> lock(mutex);
    return length;
  }
};

ErrorText g_readerErrors;
ErrorText g_writerErrors;

// The formats of the hash text and of the key text with an index.
constexpr const char* kHashFormat = "%08x";
constexpr const char* kIndexFormat = "%s[%d]";

// Formatted reader messages (at most 127 characters once filled in).
// Their arguments, in order: key bits (hash XOR index) and hash text;
// expected value, value read and hash text; hash text; hash text and text
// read; expected text and text read.
constexpr const char* kHashedShortageFormat =
    "BitReader: no room for a hashed tag (key bits 0x%08x) of field %s.\n";
constexpr const char* kHashedMismatchFormat =
    "BitReader: expected hashed tag 0x%02x but read 0x%02x for field %s.\n";
constexpr const char* kTextShortageFormat = "BitReader: no room for the text tag of field %s.\n";
constexpr const char* kTextCountFormat =
    "BitReader: text tag of field %s has the wrong length: \"%.48s\".\n";
constexpr const char* kTextMismatchFormat =
    "BitReader: text tag \"%.36s\" was expected, \"%.36s\" was read.\n";

int FormatFixed(char* buffer, size_t size, const char* format, va_list args) {
  std::memset(buffer, 0, size);
  return FormatStringV(buffer, size, format, args);
}

// One failure message of at most 127 characters, added to a stream side's
// error text.
void AppendFormatted(ErrorText* errors, const char* format, va_list args) {
  char text[128];
  const int length = FormatFixed(text, sizeof(text), format, args);
  if (length > 0) errors->Append(text, length);
}

}  // namespace

// Points at the live store, not at a copy: later failures extend the text seen through it and a
// clear empties it.
const char* GetReaderErrorText() { return g_readerErrors.text; }
const char* GetWriterErrorText() { return g_writerErrors.text; }
int32_t GetReaderErrorTextLength() { return g_readerErrors.Length(); }
int32_t GetWriterErrorTextLength() { return g_writerErrors.Length(); }
void ClearReaderErrorText() { g_readerErrors.Clear(); }
void ClearWriterErrorText() { g_writerErrors.Clear(); }

namespace bitstream_detail {

// Sets the flag and appends one text. It may be called several times for a single failure, and the
// texts then follow one another from the general to the specific.
void FailReader(BitReader* reader, std::string_view text) {
  reader->errorFlag = 1;
  g_readerErrors.Append(text.data(), static_cast<int64_t>(text.size()));
}

void FailWriter(BitWriter* writer, std::string_view text) {
  writer->errorFlag = 1;
  g_writerErrors.Append(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace bitstream_detail

namespace {

// A negative length means not measured yet; the first failure measures the text and caches the
// result in the message. Relaxed atomics are enough, since threads that race here compute the same
// number from the same text. A message without text counts as 0 and appends nothing.
int32_t MeasureMessage(BitStreamMessage* message) {
  int32_t length = __atomic_load_n(&message->length, __ATOMIC_RELAXED);
  if (length < 0) {
    length = message->text ? static_cast<int32_t>(std::strlen(message->text)) : 0;
    __atomic_store_n(&message->length, length, __ATOMIC_RELAXED);
  }
  return length;
}

}  // namespace

// A null message still puts the reader in error; only the text is missing.
void BitReader::Fail(BitStreamMessage* message) {
  errorFlag = 1;
  if (!message) return;
  int32_t length = MeasureMessage(message);
  g_readerErrors.Append(message->text, length);
}

void BitWriter::Fail(BitStreamMessage* message) {
  errorFlag = 1;
  if (!message) return;
  int32_t length = MeasureMessage(message);
  g_writerErrors.Append(message->text, length);
}

void BitReader::FailFormatted(const char* format, ...) {
  errorFlag = 1;
  va_list args;
  va_start(args, format);
  AppendFormatted(&g_readerErrors, format, args);
  va_end(args);
}

void BitWriter::FailFormatted(const char* format, ...) {
  errorFlag = 1;
  va_list args;
  va_start(args, format);
  AppendFormatted(&g_writerErrors, format, args);
  va_end(args);
}

// Empties the text shared by all readers, messages of other readers included, but only if this
// reader has failed. The error flag itself stays set.
void BitReader::ReleaseErrorText() {
  if (errorFlag) g_readerErrors.Clear();
}

void BitWriter::ReleaseErrorText() {
  if (errorFlag) g_writerErrors.Clear();
}

// ---------------------------------------------------------------------------
// Formatting

int FormatString16(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatStringV(buffer, 16, format, args);
  va_end(args);
  return length;
}

int FormatString64(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatStringV(buffer, 64, format, args);
  va_end(args);
  return length;
}

// The buffer is zeroed first, so the bytes after the text are zero too. Returning the buffer lets
// the call stand inside an expression.
char* FormatString128(char (&buffer)[128], const char* format, ...) {
  std::memset(buffer, 0, sizeof(buffer));
  va_list args;
  va_start(args, format);
  FormatStringV(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

int FormatFieldHashText(char (&buffer)[16], uint32_t hash) {
  return FormatString16(buffer, kHashFormat, hash);
}

// Text form of a key: eight hex digits, then the index in brackets when it is not negative. Hash
// 0xabcd gives "0000abcd", and with index 3 "0000abcd[3]". Text tags carry exactly these
// characters, so a change here changes the stream format.
int FormatFieldKeyText(char (&buffer)[64], FieldKey key) {
  char hashText[16];
  FormatFieldHashText(hashText, key.Hash());
  if (key.Index() >= 0) return FormatString64(buffer, kIndexFormat, hashText, static_cast<int>(key.Index()));
  return FormatString64(buffer, "%s", hashText);
}

// XORs the whole n-bit groups of the value together, lowest first. With n = 8, 0x12345678 gives
// 0x78 ^ 0x56 ^ 0x34 ^ 0x12 = 0x08. When n does not divide 32 the topmost bits take no part: n =
// 12 folds two groups and ignores the upper 8 bits.
uint32_t FoldTagValue(uint32_t value, int32_t n) {
  if (n < 1 || n > 32) return 0;
  // Taken apart from the mask below because shifting a 32-bit value by 32 is undefined.
  if (n == 32) return value;
  const uint32_t mask = (1u << n) - 1u;
  uint32_t folded = 0;
  for (int32_t i = 0; i < 32 / n; ++i) folded ^= (value >> (i * n)) & mask;
  return folded;
}

// ---------------------------------------------------------------------------
// Construction

namespace {

// Both members are in bits; the capacity is counted from start, not from the beginning of the
// buffer.
struct Region {
  int32_t start;
  int32_t capacity;
};

// Fits a requested region into the buffer. A bitCount of 0 or less means everything after start,
// and a start past the end gives an empty region. For 10 bytes, start 20 and bitCount 100: total
// is 80, rest is 60, so the capacity becomes 60.
Region ClampRegion(int32_t byteSize, int32_t start, int32_t bitCount) {
  int64_t total = static_cast<int64_t>(byteSize) * 8;
  // Bit positions are kept in int32_t, so of a larger buffer only the first INT32_MAX bits can be
  // addressed.
  if (total > INT32_MAX) total = INT32_MAX;
  int64_t first = start < 0 ? 0 : (start > total ? total : start);
  int64_t rest = total - first;
  int64_t capacity = bitCount > 0 ? (bitCount < rest ? bitCount : rest) : rest;
  return Region{static_cast<int32_t>(first), static_cast<int32_t>(capacity)};
}


}  // namespace

// Resets the mode, context and error state but leaves the region and cursor alone. AttachBuffer
// does the reverse and does not clear an error, so a reader being reused needs both calls.
void BitReader::Init(uint8_t mode) {
  context = nullptr;
  errorFlag = 0;
  modeByte = mode;
}

// Takes the writer back to a saved position and out of error, even when there is no buffer to
// clean up. Messages already added to the shared error text remain there.
void BitWriter::RestorePosition(const BitWriterPosition& position) {
  buffer = position.buffer;
  byteCapacity = position.byteCapacity;
  startBit = position.startBit;
  cursorBit = position.cursorBit;
  bitCapacity = position.bitCapacity;
  errorFlag = 0;
  if (buffer == nullptr || cursorBit < 0 || byteCapacity <= 0) return;
  int32_t i = cursorBit / 8;
  if (i >= byteCapacity) return;
  // Bits fill a byte from its lowest, so the bits before the cursor are the low ones and must
  // survive. With cursorBit 13, i is 1 and kept is 5: the mask 0x1f keeps bits 0 to 4 of byte 1,
  // and zeroing whole bytes goes on from byte 2.
  const int32_t kept = cursorBit % 8;
  if (kept != 0) {
    buffer[i] = static_cast<uint8_t>(buffer[i] & ((1u << kept) - 1u));
    ++i;
  }
  int64_t end = (static_cast<int64_t>(bitCapacity) + 7) / 8;
  if (end > byteCapacity) end = byteCapacity;
  for (; i < end; ++i) buffer[i] = 0;
}

void BitWriter::Init(uint8_t mode) {
  context = nullptr;
  errorFlag = 0;
  modeByte = mode;
}

// Takes the buffer over from the view and leaves the caller's view empty, so its fields must be
// read before the reset. A null view, null data or a size of 0 or less gives a capacity of 0 and
// thus an empty region, in which any read of one bit or more falls short.
void BitReader::AttachBuffer(ConstBitBufferView* view, int32_t start, int32_t bitCount) {
  buffer = view ? static_cast<const uint8_t*>(view->data) : nullptr;
  byteCapacity = (view && view->data && view->size > 0) ? view->size : 0;
  if (view) *view = ConstBitBufferView{};
  Region region = ClampRegion(byteCapacity, start, bitCount);
  startBit = region.start;
  cursorBit = region.start;
  bitCapacity = region.capacity;
}

// Same steps as for the reader. The buffer's contents are not touched here.
void BitWriter::AttachBuffer(BitBufferView* view, int32_t start, int32_t bitCount) {
  buffer = view ? static_cast<uint8_t*>(view->data) : nullptr;
  byteCapacity = (view && view->data && view->size > 0) ? view->size : 0;
  if (view) *view = BitBufferView{};
  Region region = ClampRegion(byteCapacity, start, bitCount);
  startBit = region.start;
  cursorBit = region.start;
  bitCapacity = region.capacity;
}

int32_t BitReader::BitsLeft() const { return BitsLeftOf(*this); }
// Bits a tag takes in the given mode, of which only the low two bits count. A Text tag is an 8-bit
// count, the hash digits and a terminating zero: 8 * 8 + 16 = 80 bits. Only the hash is passed in,
// so the characters of an index are not part of the result.
int32_t GetTagBitCount(uint8_t modeByte, uint32_t hash) {
  switch (static_cast<TagMode>(modeByte & 3)) {
    case TagMode::Hashed:
      return kFieldTagBits;
    case TagMode::Text: {
      char text[16];
      return 8 * FormatFieldHashText(text, hash) + 16;
    }
    default:
      return 0;
  }
}

int32_t BitWriter::BitsLeft() const { return BitsLeftOf(*this); }

// The members below are exported from a shared library, so calls between
// them would go through the symbol table; the hot paths use these
// internal-linkage forms instead.
namespace {

// The check value is the hash XOR the index, folded to the tag's width. The 8-bit case is
// FoldTagValue unrolled: 0x12345678 folds to 0x444c in its low half, then 0x4c ^ 0x44 = 0x08. It
// must agree with HashedTagValue in bit_packer.h, since fields written through the one are checked
// by the other.
uint32_t TagCheckValue(FieldKey key, int32_t tagBits) {
  // The index is sign-extended before the XOR, so an index of -1 inverts every bit of the hash.
  const uint32_t x = key.Hash() ^ static_cast<uint32_t>(static_cast<int32_t>(key.Index()));
  if (tagBits == 8) {
    uint32_t folded = x ^ (x >> 16);
    return (folded ^ (folded >> 8)) & 0xffu;
  }
  return FoldTagValue(x, tagBits);
}

bool WriteSmallBits(BitWriter* writer, uint8_t value, int32_t n);
uint8_t ReadSmallBits(BitReader* reader, int32_t n);
bool WriteTextTag(BitWriter* writer, FieldKey key);
bool CheckTextTag(BitReader* reader, FieldKey key);
bool FailHashedTag(BitReader* reader, FieldKey key, int32_t tagBits, bool shortage, uint32_t found);

// None and Hashed tags inline; Text tags and failures out of line.
inline bool WriteTagBits(BitWriter* w, FieldKey key, int32_t tagBits) {
  // A tag that does not fit returns false without setting the error flag or writing anything. The
  // keyed writers turn that into kWriteTagFailed, while WriteTag just hands the result on.
  switch (w->Mode()) {
    case TagMode::Hashed:
      if (tagBits < 1 || tagBits > 32 || BitsLeftOf(*w) < tagBits) return false;
      PutBits(w->buffer, w->byteCapacity, w->cursorBit, TagCheckValue(key, tagBits), tagBits);
      w->cursorBit += tagBits;
      return true;
    case TagMode::Text:
      return WriteTextTag(w, key);
    default:
      return true;
  }
}

// Unlike WriteTagBits, a failed check sets the error flag and adds its message here; the keyed
// readers then add kReadTagFailed after it.
inline bool CheckTagBits(BitReader* r, FieldKey key, int32_t tagBits) {
  switch (r->Mode()) {
    case TagMode::Hashed: {
      if (tagBits < 1 || tagBits > 32 || BitsLeftOf(*r) < tagBits) return FailHashedTag(r, key, tagBits, true, 0);
      const uint32_t found = static_cast<uint32_t>(GetBits(r->buffer, r->byteCapacity, r->cursorBit, tagBits));
      r->cursorBit += tagBits;
      if (found == TagCheckValue(key, tagBits)) return true;
      return FailHashedTag(r, key, tagBits, false, found);
    }
    case TagMode::Text:
      return CheckTextTag(r, key);
    default:
      return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tags and raw bits

bool BitWriter::WriteTag(FieldKey key, int32_t tagBits) { return WriteTagBits(this, key, tagBits); }
bool BitReader::CheckTag(FieldKey key, int32_t tagBits) { return CheckTagBits(this, key, tagBits); }
uint8_t BitReader::ReadSmall(int32_t n) { return ReadSmallBits(this, n); }
bool BitWriter::WriteSmall(uint8_t value, int32_t n) { return WriteSmallBits(this, value, n); }

namespace {

// Writes the character count in 8 bits, then the characters with their zero. "0000abcd[3]" has 11
// characters, so the count is 12 and the tag takes 8 + 96 = 104 bits. Room is checked for the
// whole tag first, so a refusal leaves no half-written tag behind.
bool WriteTextTag(BitWriter* w, FieldKey key) {
  char text[64];
  const int32_t count = FormatFieldKeyText(text, key) + 1;  // with the terminating zero
  if (count >= 255 || BitsLeftOf(*w) < 8 + 8 * count) return false;
  WriteSmallBits(w, static_cast<uint8_t>(count), 8);
  CopyBits(w->buffer, w->byteCapacity, w->cursorBit, reinterpret_cast<const uint8_t*>(text), count, 0, 8 * count);
  w->cursorBit += 8 * count;
  return true;
}

// A Hashed tag that did not fit (the cursor has not moved) or did not match
// (its bits stay consumed).
bool FailHashedTag(BitReader* r, FieldKey key, int32_t tagBits, bool shortage, uint32_t found) {
  char hashText[16];
  FormatFieldHashText(hashText, key.Hash());
  if (shortage) {
    const uint32_t x = key.Hash() ^ static_cast<uint32_t>(static_cast<int32_t>(key.Index()));
    r->FailFormatted(kHashedShortageFormat, x, hashText);
  } else {
    r->FailFormatted(kHashedMismatchFormat, TagCheckValue(key, tagBits), found, hashText);
  }
  return false;
}

// Reads the count, then as many characters as it announces even if that is not the expected
// number, so that the message can show what was found. After a failure the cursor stays past
// whatever was read.
bool CheckTextTag(BitReader* r, FieldKey key) {
  char hashText[16];
  if (BitsLeftOf(*r) < 8) {
    FormatFieldHashText(hashText, key.Hash());
    r->FailFormatted(kTextShortageFormat, hashText);
    return false;
  }
  char expected[64];
  const int32_t count = FormatFieldKeyText(expected, key) + 1;
  const int32_t found = ReadSmallBits(r, 8);
  // Room for 255 characters and a terminator, whatever count arrives.
  char text[256] = {};
  const bool charactersFit = BitsLeftOf(*r) >= 8 * found;
  if (charactersFit) {
    CopyBits(reinterpret_cast<uint8_t*>(text), found, 0, r->buffer, r->byteCapacity, r->cursorBit, 8 * found);
    r->cursorBit += 8 * found;
  }
  // The texts are compared only when the count matches and the characters were there to read; the
  // other cases are reported as a wrong length below.
  if (found == count && charactersFit) {
    if (std::strcmp(text, expected) == 0) return true;
    r->FailFormatted(kTextMismatchFormat, expected, text);
    return false;
  }
  // If the region ended too early, text is still empty and the count may even be the expected one.
  // The shortage is therefore reported first, ahead of the length message.
  if (!charactersFit) FailReader(r, kReadShortage);
  FormatFieldHashText(hashText, key.Hash());
  r->FailFormatted(kTextCountFormat, hashText, text);
  return false;
}

// Reads 0 to 8 bits without a tag. A failure returns 0, which is also a valid value, so a caller
// has to look at errorFlag to tell them apart.
uint8_t ReadSmallBits(BitReader* r, int32_t n) {
  if (n < 0 || n > 8) {
    FailReader(r, kReadBadCount);
    return 0;
  }
  if (BitsLeftOf(*r) < n) {
    FailReader(r, kReadSmallShortage);
    return 0;
  }
  const uint8_t value = static_cast<uint8_t>(GetBits(r->buffer, r->byteCapacity, r->cursorBit, n));
  r->cursorBit += n;
  return value;
}

// Here a refusal does set the error flag, unlike in WriteTagBits. Nothing is written and the
// cursor stays.
bool WriteSmallBits(BitWriter* w, uint8_t value, int32_t n) {
  if (n < 0 || n > 16 || BitsLeftOf(*w) < n) {
    FailWriter(w, kWriteSmallRefused);
    return false;
  }
  PutBits(w->buffer, w->byteCapacity, w->cursorBit, value, n);
  w->cursorBit += n;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Raw bits

bool BitReader::Skip(int32_t n) {
  // A skip takes no key and checks no tag. A skip that does not fit fails as a whole and leaves
  // the cursor where it was.
  if (n < 0) {
    FailReader(this, kReadBadCount);
    return false;
  }
  if (BitsLeftOf(*this) < n) {
    FailReader(this, kSkipShortage);
    return false;
  }
  cursorBit += n;
  return true;
}

// Tells whether the key's tag comes next, without moving the cursor or raising an error, so a
// caller can probe for an optional field. Untagged modes have nothing to compare and answer true
// whatever the key.
bool BitReader::TagAhead(FieldKey key, int32_t tagBits) const {
  switch (Mode()) {
    case TagMode::Hashed:
      if (tagBits < 1 || tagBits > 32 || BitsLeftOf(*this) < tagBits) return false;
      return static_cast<uint32_t>(GetBits(buffer, byteCapacity, cursorBit, tagBits)) == TagCheckValue(key, tagBits);
    case TagMode::Text: {
      char expected[64];
      const int32_t count = FormatFieldKeyText(expected, key) + 1;
      if (BitsLeftOf(*this) < 8 + 8 * count) return false;
      if (static_cast<int32_t>(GetBits(buffer, byteCapacity, cursorBit, 8)) != count) return false;
      for (int32_t i = 0; i < count; ++i) {
        // Character i lies behind the 8-bit count, at cursor + 8 + 8 * i: with the cursor at 100,
        // character 2 starts at bit 124. The sum is done in 64 bits so that it cannot overflow
        // near the end of a large buffer.
        const auto c = static_cast<uint8_t>(GetBits(buffer, byteCapacity, cursorBit + 8 + 8 * static_cast<int64_t>(i), 8));
        if (c != static_cast<uint8_t>(expected[i])) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// Looks at the next bits without consuming them. Neither the error flag nor the region's end is
// consulted, only the buffer's capacity is passed on, so a caller that depends on the region has
// to ask BitsLeft itself. Counts above 8 are cut to 8.
uint8_t BitReader::PeekSmall(int32_t n) const {
  if (n <= 0 || cursorBit < 0) return 0;
  if (n > 8) n = 8;
  return static_cast<uint8_t>(GetBits(buffer, byteCapacity, cursorBit, n));
}

uint32_t BitReader::PeekBits(int32_t n) const {
  if (n <= 0 || cursorBit < 0) return 0;
  if (n > 32) n = 32;
  return static_cast<uint32_t>(GetBits(buffer, byteCapacity, cursorBit, n));
}

// Puts bits at the cursor without advancing it, so the next write lands on the same position. A
// count of 0 or less does nothing and raises no error.
void BitWriter::PokeSmall(uint8_t value, int32_t n) {
  if (n <= 0 || cursorBit < 0) return;
  if (n > 8) n = 8;
  PutBits(buffer, byteCapacity, cursorBit, value, n);
}

// ---------------------------------------------------------------------------
// Keyed values

namespace {

// Steps shared by the keyed value reads: tag, sticky failure, bit count,
// room, then the bits. `value` is 0 unless the read succeeds.
bool ReadKeyedBits(BitReader* reader, FieldKey key, int32_t n, int32_t width, uint64_t* value) {
  *value = 0;
  // The tag is checked before the sticky flag is tested, so a reader already in error still goes
  // through the tag check, which may move the cursor or add messages, but it never reaches the
  // value.
  if (!CheckTagBits(reader, key, kFieldTagBits)) FailReader(reader, kReadTagFailed);
  if (reader->errorFlag) return false;
  // The count is judged after the tag, so a bad count or a shortage leaves the tag consumed.
  if (n < 0 || n > width) {
    FailReader(reader, kReadBadCount);
    return false;
  }
  if (BitsLeftOf(*reader) < n) {
    FailReader(reader, kReadShortage);
    FailReader(reader, kReadValueShort);
    return false;
  }
  *value = width > 32 ? GetBits64(reader->buffer, reader->byteCapacity, reader->cursorBit, n)
                      : GetBits(reader->buffer, reader->byteCapacity, reader->cursorBit, n);
  reader->cursorBit += n;
  return true;
}

// For widths up to 32: n cannot exceed the width, so narrowing the result loses nothing. On
// failure the value is 0, which the typed reads pass on to their callers.
bool ReadKeyedValue(BitReader* reader, FieldKey key, int32_t n, int32_t width, uint32_t* value) {
  uint64_t bits;
  const bool ok = ReadKeyedBits(reader, key, n, width, &bits);
  *value = static_cast<uint32_t>(bits);
  return ok;
}

// The writing mirror of ReadKeyedBits, with the same order of checks. If the value does not fit
// after its tag, the tag stays written and the cursor stays behind it; a caller that wants to undo
// this goes back with RestorePosition.
bool WriteKeyedValue(BitWriter* writer, FieldKey key, int32_t n, int32_t width, uint64_t value) {
  if (!WriteTagBits(writer, key, kFieldTagBits)) FailWriter(writer, kWriteTagFailed);
  if (writer->errorFlag) return false;
  if (n < 0 || n > width) {
    FailWriter(writer, kWriteBadCount);
    return false;
  }
  if (BitsLeftOf(*writer) < n) {
    FailWriter(writer, kWriteShortage);
    FailWriter(writer, kWriteValueShort);
    return false;
  }
  PutBits(writer->buffer, writer->byteCapacity, writer->cursorBit, value, n);
  writer->cursorBit += n;
  return true;
}

bool ReadKeyedInt(BitReader* reader, FieldKey key, int32_t n, int32_t* out) {
  uint32_t value;
  const bool ok = ReadKeyedValue(reader, key, n, 32, &value);
  *out = static_cast<int32_t>(value);
  return ok;
}

// Bits needed for offsets 0 to span: a span of 10 has 28 leading zeros and takes 4 bits, 255 takes
// 8, 256 takes 9. A span of 0 still takes one bit, and is kept from __builtin_clz, whose result is
// undefined for 0.
int32_t RangedBitCount(uint32_t span) { return span == 0 ? 1 : 32 - __builtin_clz(span); }

}  // namespace

bool BitReader::ReadU8(FieldKey key, int32_t n, uint8_t* out) {
  *out = 0;
  uint32_t value;
  bool ok = ReadKeyedValue(this, key, n, 8, &value);
  *out = static_cast<uint8_t>(value);
  return ok;
}

bool BitReader::ReadU16(FieldKey key, int32_t n, uint16_t* out) {
  *out = 0;
  uint32_t value;
  bool ok = ReadKeyedValue(this, key, n, 16, &value);
  *out = static_cast<uint16_t>(value);
  return ok;
}

// The bits are not sign-extended: four set bits read as 15, not -1. Negative values therefore
// survive a round trip only with n = 32.
bool BitReader::ReadInt32(FieldKey key, int32_t n, int32_t* out) {
  *out = 0;
  uint32_t value;
  bool ok = ReadKeyedValue(this, key, n, 32, &value);
  *out = static_cast<int32_t>(value);
  return ok;
}

bool BitReader::ReadInt32B(FieldKey key, int32_t n, uint32_t* out) {
  *out = 0;
  return ReadKeyedValue(this, key, n, 32, out);
}

bool BitReader::ReadInt32C(FieldKey key, int32_t n, uint32_t* out) {
  *out = 0;
  return ReadKeyedValue(this, key, n, 32, out);
}

bool BitReader::ReadU64(FieldKey key, int32_t n, uint64_t* out) { return ReadKeyedBits(this, key, n, 64, out); }

// The bits are taken as the float's own representation, with no scaling. With n below 32 the upper
// bits, sign and exponent first, come back as zero.
bool BitReader::ReadFloat(FieldKey key, int32_t n, float* out) {
  *out = 0.0f;
  uint32_t bits;
  bool ok = ReadKeyedValue(this, key, n, 32, &bits);
  std::memcpy(out, &bits, sizeof(bits));
  return ok;
}

bool BitWriter::WriteU8(FieldKey key, int32_t n, uint8_t value) { return WriteKeyedValue(this, key, n, 8, value); }
bool BitWriter::WriteU16(FieldKey key, int32_t n, uint16_t value) { return WriteKeyedValue(this, key, n, 16, value); }
bool BitWriter::WriteInt32(FieldKey key, int32_t n, int32_t value) {
  // The cast to uint32_t comes before the widening to 64 bits, so -1 is passed on as 0xffffffff
  // and not with its upper 32 bits set as well.
  return WriteKeyedValue(this, key, n, 32, static_cast<uint32_t>(value));
}
bool BitWriter::WriteInt32B(FieldKey key, int32_t n, uint32_t value) { return WriteKeyedValue(this, key, n, 32, value); }
bool BitWriter::WriteInt32C(FieldKey key, int32_t n, uint32_t value) { return WriteKeyedValue(this, key, n, 32, value); }
bool BitWriter::WriteU64(FieldKey key, int32_t n, uint64_t value) { return WriteKeyedValue(this, key, n, 64, value); }
bool BitWriter::WriteFloat(FieldKey key, int32_t n, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return WriteKeyedValue(this, key, n, 32, bits);
}

// On failure *out is left as it was, unlike in the numeric reads, which set it to 0.
bool BitReader::ReadBool(FieldKey key, bool* out) {
  if (!CheckTagBits(this, key, kFieldTagBits)) FailReader(this, kReadTagFailed);
  if (errorFlag) return false;
  uint8_t bit = ReadSmallBits(this, 1);
  // The flag was clear before the bit was read, so if it is set now the returned 0 is a failure
  // and not a false.
  if (errorFlag) return false;
  *out = bit != 0;
  return true;
}

bool BitWriter::WriteBool(FieldKey key, bool value) {
  if (!WriteTagBits(this, key, kFieldTagBits)) FailWriter(this, kWriteTagFailed);
  if (errorFlag) return false;
  WriteSmallBits(this, value ? 1 : 0, 1);
  return errorFlag == 0;
}

// ---------------------------------------------------------------------------
// Bit blocks

bool BitReader::ReadBits(FieldKey key, void* dest, int32_t n) {
  if (!CheckTagBits(this, key, kFieldTagBits)) FailReader(this, kReadTagFailed);
  if (errorFlag) return false;
  // A null destination is allowed only for an empty block, which then consumes its tag and nothing
  // else.
  if (n < 0 || (n > 0 && !dest)) {
    FailReader(this, kReadBadCount);
    return false;
  }
  if (BitsLeftOf(*this) < n) {
    FailReader(this, kReadShortage);
    FailReader(this, kReadBitsShort);
    return false;
  }
  // Bytes the block touches, rounded up: 13 bits need 2. The sum is done in 64 bits because n + 7
  // could overflow for counts near INT32_MAX.
  int64_t destBytes = (static_cast<int64_t>(n) + 7) / 8;
  CopyBits(static_cast<uint8_t*>(dest), destBytes, 0, buffer, byteCapacity, cursorBit, n);
  cursorBit += n;
  return true;
}

// Like ReadBits, but the block lands destBit bits into the destination.
bool BitReader::ReadBitsAt(FieldKey key, void* dest, int32_t destBit, int32_t n) {
  if (!CheckTagBits(this, key, kFieldTagBits)) FailReader(this, kReadTagFailed);
  if (errorFlag) return false;
  if (n < 0 || destBit < 0 || (n > 0 && !dest)) {
    FailReader(this, kReadBadCount);
    return false;
  }
  if (BitsLeftOf(*this) < n) {
    FailReader(this, kReadBitsAtShortage);
    FailReader(this, kReadBitsAtShort);
    return false;
  }
  // The size is counted from the start of dest, offset included: destBit 5 and n 12 give (5 + 12 +
  // 7) / 8 = 3 bytes.
  int64_t destBytes = (static_cast<int64_t>(destBit) + n + 7) / 8;
  CopyBits(static_cast<uint8_t*>(dest), destBytes, destBit, buffer, byteCapacity, cursorBit, n);
  cursorBit += n;
  return true;
}

// The source is read from its bit 0, lowest bit of each byte first. As with single values, a block
// that does not fit fails after its tag has been written.
bool BitWriter::WriteBits(FieldKey key, const void* src, int32_t n) {
  if (!WriteTagBits(this, key, kFieldTagBits)) FailWriter(this, kWriteTagFailed);
  if (errorFlag) return false;
  if (n < 0 || (n > 0 && !src)) {
    FailWriter(this, kWriteBadCount);
    return false;
  }
  if (BitsLeftOf(*this) < n) {
    FailWriter(this, kWriteShortage);
    FailWriter(this, kWriteBitsShort);
    return false;
  }
  int64_t srcBytes = (static_cast<int64_t>(n) + 7) / 8;
  CopyBits(buffer, byteCapacity, cursorBit, static_cast<const uint8_t*>(src), srcBytes, 0, n);
  cursorBit += n;
  return true;
}

bool BitWriter::WriteBitsAt(FieldKey key, const void* src, int32_t srcBit, int32_t n) {
  if (!WriteTagBits(this, key, kFieldTagBits)) FailWriter(this, kWriteTagFailed);
  if (errorFlag) return false;
  if (n < 0 || srcBit < 0 || (n > 0 && !src)) {
    FailWriter(this, kWriteBadCount);
    return false;
  }
  if (BitsLeftOf(*this) < n) {
    FailWriter(this, kWriteBitsAtShortage);
    FailWriter(this, kWriteBitsAtShort);
    return false;
  }
  // As in ReadBitsAt, the skipped srcBit bits count towards the size, because CopyBits is given
  // src itself and the offset separately.
  int64_t srcBytes = (static_cast<int64_t>(srcBit) + n + 7) / 8;
  CopyBits(buffer, byteCapacity, cursorBit, static_cast<const uint8_t*>(src), srcBytes, srcBit, n);
  cursorBit += n;
  return true;
}

// ---------------------------------------------------------------------------
// Ranged integers

bool BitReader::ReadRangedInt(FieldKey key, int32_t lo, int32_t hi, int32_t* out) {
  // The subtraction is unsigned because hi - lo can exceed int32_t: from INT32_MIN to INT32_MAX
  // the span is 0xffffffff, which takes 32 bits.
  int32_t bits = RangedBitCount(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo));
  int32_t offset;
  if (!ReadKeyedInt(this, key, bits, &offset)) {
    FailReader(this, kReadRangedFailed);
    return false;
  }
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(offset));
  // The bit count can hold offsets beyond the range, so the result is clamped. For -5 to 5 the
  // field has 4 bits; an offset of 15 gives 10, which becomes 5. The bounds are sorted for this
  // since lo may be the larger one.
  int32_t low = lo < hi ? lo : hi;
  int32_t high = lo < hi ? hi : lo;
  *out = value < low ? low : (value > high ? high : value);
  return true;
}

// The same scheme on unsigned bounds. On failure *out is not written.
bool BitReader::ReadRangedUInt(FieldKey key, uint32_t lo, uint32_t hi, uint32_t* out) {
  int32_t bits = RangedBitCount(hi - lo);
  uint32_t offset;
  if (!ReadKeyedValue(this, key, bits, 32, &offset)) {
    FailReader(this, kReadRangedFailed);
    return false;
  }
  uint32_t value = lo + offset;
  uint32_t low = lo < hi ? lo : hi;
  uint32_t high = lo < hi ? hi : lo;
  *out = value < low ? low : (value > high ? high : value);
  return true;
}

// Clamps the value into the range and writes its distance from lo. For -5 to 5, a value of 3 is
// written as 8 in 4 bits, and 9 is first cut to 5 and written as 10. BitPacker::Ranged repeats
// this calculation, so the two must change together.
bool BitWriter::WriteRangedInt(FieldKey key, int32_t lo, int32_t hi, int32_t value) {
  int32_t bits = RangedBitCount(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo));
  int32_t low = lo < hi ? lo : hi;
  int32_t high = lo < hi ? hi : lo;
  int32_t clamped = value < low ? low : (value > high ? high : value);
  // The distance wraps when lo is the larger bound, and the read side wraps back: for 5 to -5 the
  // field has 32 bits, 3 is written as 0xfffffffe, and adding 5 gives 3 again.
  uint32_t offset = static_cast<uint32_t>(clamped) - static_cast<uint32_t>(lo);
  return WriteKeyedValue(this, key, bits, 32, offset);
}

// For 100 to 103 the span is 3 and the field has 2 bits; a value of 250 is clamped to 103 and
// written as 3.
bool BitWriter::WriteRangedUInt(FieldKey key, uint32_t lo, uint32_t hi, uint32_t value) {
  int32_t bits = RangedBitCount(hi - lo);
  uint32_t low = lo < hi ? lo : hi;
  uint32_t high = lo < hi ? hi : lo;
  uint32_t clamped = value < low ? low : (value > high ? high : value);
  return WriteKeyedValue(this, key, bits, 32, clamped - lo);
}

}  // namespace engine
