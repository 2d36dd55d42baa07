#pragma once
// Keyed fields gathered in a 64-bit word and stored a word at a time: the
// same bits, tags and failures as the BitWriter calls they stand for, for
// writers that put many small fields in a row (the replication's entity
// records, the boxed vector codec). Each BitWriter call loads and stores
// the buffer's words around its field; here a run of fields costs one
// store per 64 bits.
//
// The writer's cursor moves with every field, so BitsLeft, BitsWritten and
// the room checks of its owner stay true while the packer holds bits; the
// buffer receives them at Flush (and at destruction). Flush before the
// writer is handed to any other code, saved or restored. Text tags, a
// writer in error and a field that does not fit go through the BitWriter
// call itself (after a flush), so they fail as it does.
//
// BitFieldReader is the reading side for such runs of fields (the reliable
// channel's fragment codes): the same values, cursor and failures as the
// BitReader calls, without a call into the library for each field.
//
// A run of untagged fields whose total the caller knows goes as one word
// either way: the packer, asked once whether the run Holds, stores the
// word the caller laid them out in (PutWord); the reader, told to Load the
// run's length, takes it in one load and cuts the fields from it.
#include <climits>
#include <cstdint>

#include "script/bitstream/bit_access.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

// The 8-bit Hashed-mode tag of a key (the check value BitWriter writes).
inline uint32_t HashedTagValue(FieldKey key) {
  const uint32_t x = key.Hash() ^ static_cast<uint32_t>(static_cast<int32_t>(key.Index()));
  const uint32_t folded = x ^ (x >> 16);
  return (folded ^ (folded >> 8)) & 0xffu;
}

// The reading side: keyed fields read inline when their tag is the one
// expected and they lie within the region, and through the BitReader call
// they stand for otherwise (a Text tag, a reader in error, a wrong tag, a
// shortage), which then reads or fails exactly as it would have. Nothing is
// held: the reader is whole after every call.
class BitFieldReader {
 public:
  explicit BitFieldReader(BitReader* reader)
      : r_(reader),
        tagBits_(reader->Mode() == TagMode::Hashed ? kFieldTagBits : 0),
        fast_(reader->Mode() != TagMode::Text && reader->buffer != nullptr && reader->cursorBit >= 0),
        wordable_(fast_ && tagBits_ == 0) {}

  // In an untagged mode, the next n (0 to 57) bits as one word when the
  // region holds them all: the Bool and Int calls that follow cut their
  // fields from it; a field it does not hold drops it and is read as
  // before. Until then the run is read through this reader's Bool and Int
  // only, nothing else failing the reader (a Bits call drops what is left
  // of it).
  [[gnu::always_inline]] void Load(int32_t n) {
    held_ = 0;
    if (!wordable_ || r_->errorFlag != 0 || static_cast<uint32_t>(n - 1) >= 57u || BitsLeftOf(*r_) < n) return;
    word_ = bitstream_detail::GetBits(r_->buffer, r_->byteCapacity, r_->cursorBit, n);
    held_ = n;
  }
  // BitReader::ReadBool.
  [[gnu::always_inline]] bool Bool(FieldKey key, bool* out) {
    if (Held(1)) {
      *out = (word_ & 1) != 0;
      Cut(1);
      return true;
    }
    held_ = 0;
    if (!Fits(key, 1)) return r_->ReadBool(key, out);
    *out = Take(1) != 0;
    return true;
  }
  // BitReader::ReadInt32 (n of 0 to 32).
  [[gnu::always_inline]] bool Int(FieldKey key, int32_t n, int32_t* out) {
    if (static_cast<uint32_t>(n) <= 32u && Held(n)) {
      *out = static_cast<int32_t>(static_cast<uint32_t>(word_ & bitstream_detail::LowMask(n)));
      Cut(n);
      return true;
    }
    held_ = 0;
    if (n < 0 || n > 32 || !Fits(key, n)) return r_->ReadInt32(key, n, out);
    *out = static_cast<int32_t>(static_cast<uint32_t>(Take(n)));
    return true;
  }
  // BitReader::ReadBits: n bits into dest from its bit 0, the destination's
  // other bits kept. The copy is not inlined: one call per block costs
  // little, and the compiler, seeing a block behind a record, would take
  // its word stores for overruns. It is given the reader's parts, not the
  // field reader, so that the field reader stays in registers around it.
  [[gnu::always_inline]] bool Bits(FieldKey key, void* dest, int32_t n) {
    held_ = 0;
    // Untagged and within the region (a fragment's payload nearly always):
    // straight to the copy, without the call that asks it all again.
    if (wordable_ && n > 0 && dest && r_->errorFlag == 0 && BitsLeftOf(*r_) >= n) {
      bitstream_detail::CopyBits(static_cast<uint8_t*>(dest), (static_cast<int64_t>(n) + 7) / 8, 0, r_->buffer,
                                 r_->byteCapacity, r_->cursorBit, n);
      r_->cursorBit += n;
      return true;
    }
    return BitsOf(r_, tagBits_, fast_, key, dest, n);
  }

 private:
  [[gnu::noinline]] static bool BitsOf(BitReader* r, int32_t tagBits, bool fast, FieldKey key, void* dest,
                                       int32_t n) {
    if (n < 0 || (n > 0 && !dest) || !Fits(r, tagBits, fast, key, n)) return r->ReadBits(key, dest, n);
    bitstream_detail::CopyBits(static_cast<uint8_t*>(dest), (static_cast<int64_t>(n) + 7) / 8, 0, r->buffer,
                               r->byteCapacity, r->cursorBit, n);
    r->cursorBit += n;
    return true;
  }
  // The key's tag comes next (read past it) and n bits follow it within
  // the region; false with nothing read otherwise.
  [[gnu::always_inline]] bool Fits(FieldKey key, int32_t n) { return Fits(r_, tagBits_, fast_, key, n); }
  [[gnu::always_inline]] static bool Fits(BitReader* r, int32_t tagBits, bool fast, FieldKey key, int32_t n) {
    if (!fast || r->errorFlag != 0 || BitsLeftOf(*r) < tagBits + n) return false;
    if (tagBits != 0) {
      if (bitstream_detail::GetBits(r->buffer, r->byteCapacity, r->cursorBit, tagBits) != HashedTagValue(key))
        return false;
      r->cursorBit += tagBits;
    }
    return true;
  }
  // n (0 to 32) bits known to lie within the region.
  [[gnu::always_inline]] uint64_t Take(int32_t n) {
    const uint64_t v = bitstream_detail::GetBits(r_->buffer, r_->byteCapacity, r_->cursorBit, n);
    r_->cursorBit += n;
    return v;
  }
  // The loaded word holds the next n bits. (Every failure of this reader
  // comes from a field it did not hold, which dropped the word.)
  [[gnu::always_inline]] bool Held(int32_t n) const { return held_ > 0 && held_ >= n; }
  [[gnu::always_inline]] void Cut(int32_t n) {
    word_ >>= n;
    held_ -= n;
    r_->cursorBit += n;
  }

  BitReader* r_;
  uint64_t word_ = 0;
  int32_t held_ = 0;  // bits of word_ still to be cut, from the cursor on
  int32_t tagBits_;
  bool fast_;
  bool wordable_;  // fast and untagged: a run may be loaded as one word
};

class BitPacker {
 public:
  explicit BitPacker(BitWriter* writer)
      : w_(writer),
        base_(writer->cursorBit),
        tagBits_(writer->Mode() == TagMode::Hashed ? kFieldTagBits : 0),
        fast_(writer->Mode() != TagMode::Text && writer->buffer != nullptr && writer->cursorBit >= 0) {}
  ~BitPacker() { Flush(); }
  BitPacker(const BitPacker&) = delete;
  BitPacker& operator=(const BitPacker&) = delete;

  // BitWriter::WriteTag with the field tag's width.
  [[gnu::always_inline]] bool Tag(FieldKey key) {
    if (Room(0)) {
      if (tagBits_ != 0) {
        if (count_ == 0) base_ = w_->cursorBit;
        Append(HashedTagValue(key), tagBits_);
        w_->cursorBit += tagBits_;
      }
      return true;
    }
    Flush();
    return w_->WriteTag(key, kFieldTagBits);
  }
  // BitWriter::WriteBool.
  [[gnu::always_inline]] bool Bool(FieldKey key, bool value) {
    if (Room(1)) {
      Put(key, value ? 1u : 0u, 1);
      return true;
    }
    Flush();
    return w_->WriteBool(key, value);
  }
  // BitWriter::WriteInt32B (n of 0 to 32).
  [[gnu::always_inline]] bool Int(FieldKey key, int32_t n, uint32_t value) {
    if (n >= 0 && n <= 32 && Room(n)) {
      Put(key, n == 32 ? value : value & ((1u << n) - 1u), n);
      return true;
    }
    Flush();
    return w_->WriteInt32B(key, n, value);
  }
  // BitWriter::WriteRangedInt.
  [[gnu::always_inline]] bool Ranged(FieldKey key, int32_t lo, int32_t hi, int32_t value) {
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
    const int32_t bits = span == 0 ? 1 : 32 - __builtin_clz(span);
    const int32_t low = lo < hi ? lo : hi;
    const int32_t high = lo < hi ? hi : lo;
    const int32_t clamped = value < low ? low : (value > high ? high : value);
    return Int(key, bits, static_cast<uint32_t>(clamped) - static_cast<uint32_t>(lo));
  }

  // True while fields may be packed without asking the room of each: the
  // mode has fixed tags and the writer is not in error. A caller that made
  // sure of the room of several fields (one BitsLeft for all of them) then
  // writes them with PutFitting.
  bool Ready() const { return fast_ && w_->errorFlag == 0; }
  // Ready, and n more bits (their tags counted) fit the region.
  [[gnu::always_inline]] bool Holds(int32_t n) const { return Ready() && BitsLeftOf(*w_) >= n; }
  // In an untagged mode, a run of fields the caller laid side by side in
  // one word (the first lowest), n (0 to 57) bits known to fit: stored at
  // once, one store away from the buffer's end.
  [[gnu::always_inline]] void PutWord(uint64_t bits, int32_t n) {
    if (count_ != 0) Flush();
    bitstream_detail::PutBitsShort(w_->buffer, w_->byteCapacity, w_->cursorBit, bits, n);
    w_->cursorBit += n;
  }
  // A keyed field of n (0 to 32) bits known to fit, with its tag.
  [[gnu::always_inline]] void PutFitting(FieldKey key, uint32_t value, int32_t n) {
    Put(key, n == 32 ? value : value & ((1u << n) - 1u), n);
  }

  // Stores the bits held; the writer's buffer is then whole up to its cursor.
  void Flush() {
    if (count_ > 57) {
      bitstream_detail::PutBits(w_->buffer, w_->byteCapacity, base_, acc_, count_);
    } else if (count_ > 0) {
      bitstream_detail::PutBitsShort(w_->buffer, w_->byteCapacity, base_, acc_, count_);
    }
    acc_ = 0;
    count_ = 0;
    base_ = w_->cursorBit;
  }

 private:
  // The field and its tag fit, and the fast path may write them.
  [[gnu::always_inline]] bool Room(int32_t n) const {
    if (!fast_ || w_->errorFlag != 0) return false;
    return RegionEndOf(*w_) - w_->cursorBit >= static_cast<int64_t>(tagBits_) + n;
  }
  [[gnu::always_inline]] void Put(FieldKey key, uint32_t value, int32_t n) {
    // Empty, the packer starts where the writer stands: its owner may have
    // written straight to the writer since the last flush.
    if (count_ == 0) base_ = w_->cursorBit;
    if (tagBits_ != 0) Append(HashedTagValue(key), tagBits_);
    Append(value, n);
    w_->cursorBit += tagBits_ + n;
  }
  // n (0 to 32) bits, the value holding no others.
  [[gnu::always_inline]] void Append(uint64_t value, int32_t n) {
    acc_ |= value << count_;
    count_ += n;
    if (count_ >= 64) {
      bitstream_detail::PutBits(w_->buffer, w_->byteCapacity, base_, acc_, 64);
      base_ += 64;
      count_ -= 64;
      acc_ = count_ == 0 ? 0 : value >> (n - count_);
    }
  }

  BitWriter* w_;
  uint64_t acc_ = 0;
  int32_t count_ = 0;  // bits held in acc_, from stream bit base_
  int32_t base_;
  int32_t tagBits_;
  bool fast_;
};

}  // namespace engine
