#include "net/session/peer_ref.h"

#include <cstdio>

#include "engine/log.h"

namespace engine {

namespace {

BitStreamMessage kWriteFailed{"peer reference: a field of the record could not be written", -1};
BitStreamMessage kReadFailed{"peer reference: a field of the record could not be read", -1};
constexpr LogSite kTooLarge(6, "net", "peer reference value does not fit its field: {}");

FieldKey Key(uint32_t hash) { return FieldKey::Make(hash); }

}  // namespace

EngineString PeerRefText(const PeerRef& ref) {
  char text[48];
  if (ref.value == 0xffffffffu) return EngineString("no peer");
  if (!ref.isHandle) {
    std::snprintf(text, sizeof(text), "peer %u", ref.value);
  } else {
    std::snprintf(text, sizeof(text), "connection %u:%u", ref.value & 31u, ref.value >> 5);
  }
  return EngineString(text);
}

bool WritePeerRef(BitWriter* writer, FieldKey key, const PeerRef& ref) {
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
      if (generation > 127) {
        kTooLarge.LogInt(generation);
        ok = false;
      } else if (!writer->WriteInt32B(Key(PeerRefGenerationKey), 7, generation)) {
        writer->Fail(&kWriteFailed);
        return false;
      }
    } else if (ref.value > 127) {
      kTooLarge.LogInt(ref.value);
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
