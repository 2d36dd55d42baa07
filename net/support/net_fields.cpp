/*
 * Writes and reads the short tagged fields and works out how many bits an object id takes. A name
 * goes out as tag, count and text, and the reader takes them in that same order. A failed step
 * puts one of the messages below on the stream and returns false.
 */
#include "net/support/net_fields.h"

#include <cstring>

#include "net/session/session_settings.h"

namespace engine {

namespace {

BitStreamMessage kNameTooLong{"short string: longer than 254 characters", -1};
BitStreamMessage kNameWriteFailed{"short string: did not fit", -1};
BitStreamMessage kNameReadFailed{"short string: did not read", -1};
BitStreamMessage kNameEmpty{"short string: a length of 0 has no terminating zero", -1};

// One template serves writer and reader, so both sizes agree. The session's switch can only add
// the generation: with it on, withGeneration false still counts 13 + 19 = 32 bits besides the
// tags.
template <class S>
int32_t ObjectIdBits(const S* s, bool withGeneration) {
  int32_t bits = GetTagBitCount(s->modeByte, kObjectIdIndexHash) + 13;
  if (withGeneration || ObjectIdGenerationsEnabled().Value()) bits += GetTagBitCount(s->modeByte, kObjectIdGenerationHash) + 19;
  return bits;
}

}  // namespace

BoolVariable& ObjectIdGenerationsEnabled() { return session_settings::ReplicationSendGenerations; }

bool WriteIdValue(FieldKey, BitWriter* w, uint32_t value) { return w->WriteInt32B(kNameHashValueKey, 32, value); }
bool ReadIdValue(FieldKey, BitReader* r, uint32_t* out) { return r->ReadInt32B(kNameHashValueKey, 32, out); }

int32_t ObjectIdFieldBitCount(const BitWriter* s, bool withGeneration) { return ObjectIdBits(s, withGeneration); }
int32_t ObjectIdFieldBitCount(const BitReader* s, bool withGeneration) { return ObjectIdBits(s, withGeneration); }

bool WriteShortString(FieldKey key, BitWriter* w, std::string_view text) {
  if (text.size() > static_cast<size_t>(kShortStringBufferSize - 2)) {
    w->Fail(&kNameTooLong);
    return false;
  }
  char buffer[kShortStringBufferSize] = {};
  std::memcpy(buffer, text.data(), text.size());
  // The count includes the terminating zero: "door" gives 5 and sends 40 bits. The longest name,
  // 254 characters, gives 255, the most that 8 bits hold.
  const int32_t n = static_cast<int32_t>(text.size()) + 1;
  if (!w->WriteTag(key, kFieldTagBits) || !w->WriteInt32B(kNameHashTextCountKey, 8, static_cast<uint32_t>(n)) ||
      !w->WriteBits(kNameHashTextKey, buffer, n * 8)) {
    w->Fail(&kNameWriteFailed);
    return false;
  }
  return true;
}

bool ReadShortStringText(FieldKey key, BitReader* r, char (&buffer)[kShortStringBufferSize], int32_t* length) {
  std::memset(buffer, 0, sizeof buffer);
  uint32_t n = 0;
  if (!r->CheckTag(key, kFieldTagBits) || !r->ReadInt32B(kNameHashTextCountKey, 8, &n)) {
    r->Fail(&kNameReadFailed);
    return false;
  }
  if (n == 0) {
    r->Fail(&kNameEmpty);
    return false;
  }
  // A count of 255 fills at most 255 of the 256 bytes, so no length from a peer runs past the
  // buffer.
  if (!r->ReadBits(kNameHashTextKey, buffer, static_cast<int32_t>(n) * 8)) {
    r->Fail(&kNameReadFailed);
    return false;
  }
  // The length is measured up to the first zero, so a zero inside the received text shortens the
  // name whatever count was sent.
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
