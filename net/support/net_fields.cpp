#include "net/support/net_fields.h"

#include <cstring>

#include "net/session/session_settings.h"

namespace engine {

namespace {

uint8_t g_idTextEnabled = 0;

BitStreamMessage kIdFlagTextFailed{"id field: the text flag (text on) did not fit", -1};
BitStreamMessage kIdFlagFailed{"id field: the text flag (text off) did not fit", -1};
BitStreamMessage kIdTagFailed{"id field: the tag did not fit", -1};
BitStreamMessage kIdValueFailed{"id field: the value did not fit", -1};
BitStreamMessage kIdLengthFailed{"id field: the text length did not fit", -1};
BitStreamMessage kIdTextFailed{"id field: the text did not fit", -1};
BitStreamMessage kIdFlagReadFailed{"id field: the text flag did not read", -1};
BitStreamMessage kIdTagReadFailed{"id field: the tag did not match", -1};
BitStreamMessage kIdValueReadFailed{"id field: the value did not read", -1};
BitStreamMessage kIdLengthReadFailed{"id field: the text length did not read", -1};
BitStreamMessage kIdTextReadFailed{"id field: the text did not read", -1};
BitStreamMessage kCountWriteFailed{"counted array: the count did not fit", -1};
BitStreamMessage kTooManyElements{"counted array: 65,536 elements or more cannot be counted", -1};
BitStreamMessage kElementWriteFailed{"counted array: an element did not fit", -1};
BitStreamMessage kCountReadFailed{"counted array: the count did not read", -1};
BitStreamMessage kCountTooLarge{"counted array: the count is larger than the bits left could hold", -1};
BitStreamMessage kElementReadFailed{"counted array: an element did not read", -1};
BitStreamMessage kNameTooLong{"short string: longer than 254 characters", -1};
BitStreamMessage kNameWriteFailed{"short string: did not fit", -1};
BitStreamMessage kNameReadFailed{"short string: did not read", -1};
BitStreamMessage kNameEmpty{"short string: a length of 0 has no terminating zero", -1};

template <class S>
int32_t Tag(const S* s, FieldKey key) {
  return GetTagBitCount(s->modeByte, key.Hash());
}

// The fewest bits one element can take, so that a count read from a peer
// can be checked before anything grows.
int32_t MinBits(const BitReader* r, FieldKey key, const NetPair*) {
  return Tag(r, key) + Tag(r, kPairFirstWordKey) + Tag(r, kPairSecondWordKey) + 64;
}
int32_t MinBits(const BitReader* r, FieldKey key, const NetIdRecord*) {
  return Tag(r, key) + Tag(r, kIdTextPresentKey) + 1 + Tag(r, kIdRecordIdKey) + Tag(r, kIdValueKey) + 32 +
         Tag(r, kIdValueKey) + 32;
}
int32_t MinBits(const BitReader* r, FieldKey key, const NetGroup*) {
  int32_t bits = Tag(r, key) + Tag(r, kCountedArrayCountKey) + 16;
  for (FieldKey valueKey : kGroupValueKeys) {
    bits += Tag(r, kIdTextPresentKey) + 1 + Tag(r, valueKey) + Tag(r, kIdValueKey) + 32;
  }
  return bits;
}

bool WriteElement(FieldKey key, BitWriter* w, const NetPair& e) { return WritePair(key, w, e); }
bool WriteElement(FieldKey key, BitWriter* w, const NetIdRecord& e) { return WriteIdRecord(key, w, e); }
bool WriteElement(FieldKey key, BitWriter* w, const NetGroup& e) { return WriteGroup(key, w, e); }
bool ReadElement(FieldKey key, BitReader* r, NetPair* e) { return ReadPair(key, r, e); }
bool ReadElement(FieldKey key, BitReader* r, NetIdRecord* e) { return ReadIdRecord(key, r, e); }
bool ReadElement(FieldKey key, BitReader* r, NetGroup* e) { return ReadGroup(key, r, e); }

template <class T>
bool WriteArray(FieldKey key, BitWriter* w, std::vector<T>* array) {
  bool ok = true;
  if (array->size() > static_cast<size_t>(kMaxCountedArrayElements)) {
    w->Fail(&kTooManyElements);
    ok = false;
  } else if (!w->WriteInt32B(kCountedArrayCountKey, 16, static_cast<uint32_t>(array->size()))) {
    w->Fail(&kCountWriteFailed);
    ok = false;
  } else {
    for (const T& element : *array) {
      if (!WriteElement(key, w, element)) {
        w->Fail(&kElementWriteFailed);
        ok = false;
        break;
      }
    }
  }
  // Consumed either way (groups' inner arrays go with their elements).
  std::vector<T>().swap(*array);
  return ok;
}

template <class T>
bool ReadArray(FieldKey key, BitReader* r, std::vector<T>* array) {
  uint32_t count = 0;
  if (!r->ReadInt32B(kCountedArrayCountKey, 16, &count)) {
    r->Fail(&kCountReadFailed);
    return false;
  }
  const int64_t need = static_cast<int64_t>(count) * MinBits(r, key, static_cast<const T*>(nullptr));
  if (need > r->BitsLeft()) {
    r->Fail(&kCountTooLarge);
    return false;
  }
  array->resize(count);
  for (T& element : *array) {
    if (!ReadElement(key, r, &element)) {
      r->Fail(&kElementReadFailed);
      return false;
    }
  }
  return true;
}

template <class S>
int32_t ObjectIdBits(const S* s, bool withGeneration) {
  int32_t bits = GetTagBitCount(s->modeByte, kObjectIdIndexHash) + 13;
  if (withGeneration || ObjectIdGenerationsEnabled().Value()) bits += GetTagBitCount(s->modeByte, kObjectIdGenerationHash) + 19;
  return bits;
}

}  // namespace

uint8_t IdTextEnabled() { return g_idTextEnabled; }
void SetIdTextEnabled(bool enabled) { g_idTextEnabled = enabled ? 1 : 0; }

BoolVariable& ObjectIdGenerationsEnabled() { return session_settings::ReplicationSendGenerations; }

bool WriteIdField(FieldKey key, BitWriter* w, uint32_t id) {
  const bool text = IdTextEnabled() != 0;
  if (!w->WriteBool(kIdTextPresentKey, text)) {
    w->Fail(text ? &kIdFlagTextFailed : &kIdFlagFailed);
    return false;
  }
  if (!w->WriteTag(key, kFieldTagBits)) w->Fail(&kIdTagFailed);
  if (w->errorFlag) return false;
  if (!w->WriteInt32B(kIdValueKey, 32, id)) {
    w->Fail(&kIdValueFailed);
    return false;
  }
  if (!text) return true;
  char buffer[16];
  const int32_t length = FormatFieldHashText(buffer, id);
  if (!w->WriteInt32B(kIdTextLengthKey, 8, static_cast<uint32_t>(length + 1))) {
    w->Fail(&kIdLengthFailed);
    return false;
  }
  if (!w->WriteBits(kIdTextKey, buffer, (length + 1) * 8)) {
    w->Fail(&kIdTextFailed);
    return false;
  }
  return true;
}

bool ReadIdField(FieldKey key, BitReader* r, uint32_t* out) {
  bool text = false;
  if (!r->ReadBool(kIdTextPresentKey, &text)) {
    r->Fail(&kIdFlagReadFailed);
    return false;
  }
  if (!r->CheckTag(key, kFieldTagBits)) r->Fail(&kIdTagReadFailed);
  if (r->errorFlag) return false;
  uint32_t id = 0;
  if (!r->ReadInt32B(kIdValueKey, 32, &id)) {
    r->Fail(&kIdValueReadFailed);
    return false;
  }
  if (text) {
    uint32_t length = 0;
    if (!r->ReadInt32B(kIdTextLengthKey, 8, &length)) {
      r->Fail(&kIdLengthReadFailed);
      return false;
    }
    char discarded[260] = {};
    if (!r->ReadBits(kIdTextKey, discarded, static_cast<int32_t>(length) * 8)) {
      r->Fail(&kIdTextReadFailed);
      return false;
    }
  }
  *out = id;
  return true;
}

bool WriteRaw32(FieldKey key, BitWriter* w, uint32_t value) { return w->WriteBits(key, &value, 32); }
bool WriteRaw8(FieldKey key, BitWriter* w, uint32_t value) {
  const uint8_t low = static_cast<uint8_t>(value);
  return w->WriteBits(key, &low, 8);
}
bool ReadRaw32(FieldKey key, BitReader* r, uint32_t* out) { return r->ReadBits(key, out, 32); }
bool ReadRaw8(FieldKey key, BitReader* r, uint8_t* out) { return r->ReadBits(key, out, 8); }

bool WritePair(FieldKey key, BitWriter* w, const NetPair& pair) {
  return w->WriteTag(key, kFieldTagBits) && WriteRaw32(kPairFirstWordKey, w, pair.first) &&
         WriteRaw32(kPairSecondWordKey, w, pair.second);
}
bool ReadPair(FieldKey key, BitReader* r, NetPair* out) {
  return r->CheckTag(key, kFieldTagBits) && ReadRaw32(kPairFirstWordKey, r, &out->first) &&
         ReadRaw32(kPairSecondWordKey, r, &out->second);
}

bool WriteIdValue(FieldKey, BitWriter* w, uint32_t value) { return w->WriteInt32B(kIdValueKey, 32, value); }
bool ReadIdValue(FieldKey, BitReader* r, uint32_t* out) { return r->ReadInt32B(kIdValueKey, 32, out); }

bool WriteIdRecord(FieldKey key, BitWriter* w, const NetIdRecord& record) {
  return w->WriteTag(key, kFieldTagBits) && WriteIdField(kIdRecordIdKey, w, record.id) &&
         WriteRaw32(kIdValueKey, w, record.value);
}
bool ReadIdRecord(FieldKey key, BitReader* r, NetIdRecord* out) {
  return r->CheckTag(key, kFieldTagBits) && ReadIdField(kIdRecordIdKey, r, &out->id) &&
         ReadRaw32(kIdValueKey, r, &out->value);
}

bool WriteGroup(FieldKey key, BitWriter* w, const NetGroup& group) {
  if (!w->WriteTag(key, kFieldTagBits)) return false;
  for (int32_t i = 0; i < 3; ++i) {
    if (!WriteIdField(kGroupValueKeys[i], w, group.values[i])) return false;
  }
  std::vector<NetPair> pairs = group.pairs;
  return WriteCountedArray(kGroupPairsKey, w, &pairs);
}
bool ReadGroup(FieldKey key, BitReader* r, NetGroup* out) {
  if (!r->CheckTag(key, kFieldTagBits)) return false;
  for (int32_t i = 0; i < 3; ++i) {
    if (!ReadIdField(kGroupValueKeys[i], r, &out->values[i])) return false;
  }
  return ReadCountedArray(kGroupPairsKey, r, &out->pairs);
}

bool WriteCountedArray(FieldKey key, BitWriter* w, std::vector<NetPair>* a) { return WriteArray(key, w, a); }
bool WriteCountedArray(FieldKey key, BitWriter* w, std::vector<NetIdRecord>* a) { return WriteArray(key, w, a); }
bool WriteCountedArray(FieldKey key, BitWriter* w, std::vector<NetGroup>* a) { return WriteArray(key, w, a); }
bool ReadCountedArray(FieldKey key, BitReader* r, std::vector<NetPair>* a) { return ReadArray(key, r, a); }
bool ReadCountedArray(FieldKey key, BitReader* r, std::vector<NetIdRecord>* a) { return ReadArray(key, r, a); }
bool ReadCountedArray(FieldKey key, BitReader* r, std::vector<NetGroup>* a) { return ReadArray(key, r, a); }

int32_t ObjectIdFieldBitCount(const BitWriter* s, bool withGeneration) { return ObjectIdBits(s, withGeneration); }
int32_t ObjectIdFieldBitCount(const BitReader* s, bool withGeneration) { return ObjectIdBits(s, withGeneration); }

bool WriteShortString(FieldKey key, BitWriter* w, std::string_view text) {
  if (text.size() > static_cast<size_t>(kShortStringBufferSize - 2)) {
    w->Fail(&kNameTooLong);
    return false;
  }
  char buffer[kShortStringBufferSize] = {};
  std::memcpy(buffer, text.data(), text.size());
  const int32_t n = static_cast<int32_t>(text.size()) + 1;
  if (!w->WriteTag(key, kFieldTagBits) || !w->WriteInt32B(kIdTextLengthKey, 8, static_cast<uint32_t>(n)) ||
      !w->WriteBits(kIdTextKey, buffer, n * 8)) {
    w->Fail(&kNameWriteFailed);
    return false;
  }
  return true;
}

bool ReadShortStringText(FieldKey key, BitReader* r, char (&buffer)[kShortStringBufferSize], int32_t* length) {
  std::memset(buffer, 0, sizeof buffer);
  uint32_t n = 0;
  if (!r->CheckTag(key, kFieldTagBits) || !r->ReadInt32B(kIdTextLengthKey, 8, &n)) {
    r->Fail(&kNameReadFailed);
    return false;
  }
  if (n == 0) {
    r->Fail(&kNameEmpty);
    return false;
  }
  if (!r->ReadBits(kIdTextKey, buffer, static_cast<int32_t>(n) * 8)) {
    r->Fail(&kNameReadFailed);
    return false;
  }
  buffer[kShortStringBufferSize - 1] = '\0';
  *length = static_cast<int32_t>(std::strlen(buffer));
  return true;
}

bool ReadShortString(FieldKey key, BitReader* r, InternedString* out) {
  char buffer[kShortStringBufferSize];
  int32_t length = 0;
  if (!ReadShortStringText(key, r, buffer, &length)) return false;
  *out = InternedString::FromText(TextRef(std::string_view(buffer, static_cast<size_t>(length))));
  return true;
}

}  // namespace engine
