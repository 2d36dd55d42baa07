/*
 * Turns a peer reference into bits and back, and into text for people. WritePeerRef makes one
 * record field by field, but on a stream without tags a handle that fits goes out as a single
 * 14-bit number, and WritePeerRefs joins several of those into wider writes. ReadPeerRef needs one
 * path only, since both ways lay down the same bits. A stream failure is marked with one of the
 * two messages below, while a value too large for its field is logged and answered with false.
 */
#include "net/session/peer_ref.h"

#include <cstdio>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {

BitStreamMessage kWriteFailed{"peer reference: a field of the record could not be written", -1};
BitStreamMessage kReadFailed{"peer reference: a field of the record could not be read", -1};
constexpr LogSite kTooLarge(6, "net", "peer reference value {} does not fit its field (at most {})");
// The generation and the plain number each have a 7-bit field, so 127 is the most either can
// carry. PackableHandle tests the same limit.
constexpr uint32_t kMaxFieldValue = 127;

FieldKey Key(uint32_t hash) { return FieldKey::Make(hash); }

}  // namespace

EngineString PeerRefText(const PeerRef& ref) {
  char text[48];
  // Tested before isHandle, so the empty value reads as no peer whichever kind is set.
  if (ref.value == 0xffffffffu) return EngineString("no peer");
  if (!ref.isHandle) {
    std::snprintf(text, sizeof(text), "peer %u", ref.value);
  } else {
    std::snprintf(text, sizeof(text), "connection %u:%u", ref.value & 31u, ref.value >> 5);
  }
  return EngineString(text);
}

namespace {

// Untagged streams carry the record's fields back to back with nothing
// between them: a handle is 14 bits (present, is-handle, slot, generation
// from the low bit up), the same bits the fields make one by one.
constexpr int32_t kPackedHandleBits = 14;

// A generation above 127 would spill past the 14 bits into the next packed handle. Such a handle,
// like a plain or empty reference, takes the field-by-field path, which also does the logging.
bool PackableHandle(const PeerRef& ref) {
  return ref.isHandle != 0 && ref.value != 0xffffffffu && (ref.value >> 5) <= 127;
}

// Slot 3 of generation 2 is value 67 and packs to 1 + 2 + (3 << 2) + (2 << 7) = 271.
uint64_t PackHandle(const PeerRef& ref) {
  return 1u | (1u << 1) | ((ref.value & 31u) << 2) | ((ref.value >> 5) << 7);
}

}  // namespace

bool WritePeerRefs(BitWriter* writer, FieldKey key, const PeerRef* refs, int32_t count) {
  if (writer->Mode() != TagMode::None) {
    for (int32_t i = 0; i < count; ++i) {
      if (!WritePeerRef(writer, key, refs[i])) return false;
    }
    return true;
  }
  // Relays write one record per forwarded packet: four handles go in one
  // 56-bit write.
  uint64_t pending = 0;
  int32_t pendingBits = 0;
  // Nothing pending counts as success, so it can be called before any other write and at the end
  // without a check.
  auto flush = [&] {
    if (pendingBits == 0) return true;
    const bool ok = writer->WriteU64(Key(PeerRefSlotKey), pendingBits, pending);
    pending = 0;
    pendingBits = 0;
    if (!ok) writer->Fail(&kWriteFailed);
    return ok;
  };
  for (int32_t i = 0; i < count; ++i) {
    if (!PackableHandle(refs[i])) {
      // The pending handles must go out first, or this record would overtake them in the stream.
      if (!flush() || !WritePeerRef(writer, key, refs[i])) return false;
      continue;
    }
    pending |= PackHandle(refs[i]) << pendingBits;
    pendingBits += kPackedHandleBits;
    // With four handles 56 bits are pending and a fifth would need 70, more than the accumulator
    // holds.
    if (pendingBits + kPackedHandleBits > 64 && !flush()) return false;
  }
  return flush() && writer->errorFlag == 0;
}

bool WritePeerRef(BitWriter* writer, FieldKey key, const PeerRef& ref) {
  // A tagged stream needs each field under its own key, so only an untagged one takes the
  // shortcut. A writer already in error skips it too and gets its false further down.
  if (writer->Mode() == TagMode::None && writer->errorFlag == 0 && PackableHandle(ref)) {
    if (writer->WriteInt32B(Key(PeerRefSlotKey), kPackedHandleBits, static_cast<uint32_t>(PackHandle(ref)))) {
      return true;
    }
    writer->Fail(&kWriteFailed);
    return false;
  }
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kWriteFailed);
  if (writer->errorFlag) return false;
  bool ok = true;
  const bool present = ref.value != 0xffffffffu;
  if (!writer->WriteBool(Key(PeerRefPresentKey), present)) {
    writer->Fail(&kWriteFailed);
    return false;
  }
  if (present) {
    if (!writer->WriteBool(Key(PeerRefIsHandleKey), ref.isHandle != 0)) {
      writer->Fail(&kWriteFailed);
      return false;
    }
    if (ref.isHandle != 0) {
      const uint32_t generation = ref.value >> 5;
      if (!writer->WriteInt32B(Key(PeerRefSlotKey), 5, ref.value & 31u)) {
        writer->Fail(&kWriteFailed);
        return false;
      }
      if (generation > kMaxFieldValue) {
        kTooLarge.Log({std::to_string(generation), std::to_string(kMaxFieldValue)});
        ok = false;
      } else if (!writer->WriteInt32B(Key(PeerRefGenerationKey), 7, generation)) {
        writer->Fail(&kWriteFailed);
        return false;
      }
    } else if (ref.value > kMaxFieldValue) {
      kTooLarge.Log({std::to_string(ref.value), std::to_string(kMaxFieldValue)});
      ok = false;
    } else if (!writer->WriteInt32B(Key(PeerRefPlainKey), 7, ref.value)) {
      writer->Fail(&kWriteFailed);
      return false;
    }
  }
  if (!writer->errorFlag) writer->WriteOptionalTag(key, false);
  return ok && writer->errorFlag == 0;
}

bool ReadPeerRef(BitReader* reader, FieldKey key, PeerRef* out) {
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kReadFailed);
  if (reader->errorFlag) return false;
  bool present = false;
  if (!reader->ReadBool(Key(PeerRefPresentKey), &present)) {
    reader->Fail(&kReadFailed);
    return false;
  }
  if (!present) {
    *out = PeerRef{};
    return true;
  }
  bool handle = false;
  if (!reader->ReadBool(Key(PeerRefIsHandleKey), &handle)) {
    reader->Fail(&kReadFailed);
    return false;
  }
  uint32_t first = 0;
  uint32_t second = 0;
  // The slot lands in first and the generation in second. They are joined below as second * 32 +
  // first, the inverse of the split made when writing: 3 and 2 give 67 again.
  const bool read = handle ? reader->ReadInt32B(Key(PeerRefSlotKey), 5, &first) &&
                                 reader->ReadInt32B(Key(PeerRefGenerationKey), 7, &second)
                           : reader->ReadInt32B(Key(PeerRefPlainKey), 7, &first);
  if (!read) {
    reader->Fail(&kReadFailed);
    return false;
  }
  *out = handle ? PeerRef{1, second * 32 + first} : PeerRef{0, first};
  return true;
}

}  // namespace engine
