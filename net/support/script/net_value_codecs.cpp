/*
 * Carries script-held flags, floats and time points over bit streams, through callbacks that share
 * one signature. A value callback finds the native behind the script value, then writes or reads
 * it under a fixed key. Where the stream has a SnapshotContext, writes of the sent classes record
 * the target and message, and a read flag is captured at the snapshot's time. Floats take their
 * range from a settings object held by the value, and time points are sent relative to the
 * context's time base, so both ends must agree on these for the bits to mean the same.
 */
#include "net/support/script/net_value_codecs.h"

#include "net/replication/quantized_float.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/snapshot_context.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"

#include <bit>

namespace engine::net_script {

namespace {

// The flag's writer and reader share this key, as the float codecs share the next one; a change
// has to reach both ends of the stream.
constexpr FieldKey kFlagKey = FieldKey::Make(kReplicatedFlagFieldHash);
constexpr FieldKey kFloatKey = FieldKey::Make(kReplicatedFloatFieldHash);

// Only an object whose part holds this class's native answers: a value
// of another class never has its part read as this one's.
template <class Script>
typename Script::Native* NativeOfValue(const ScriptValue& value) {
  // The tag is tested before AsObject, so a value that holds no object goes on as null.
  ScriptObject* object = value.Is(ScriptValueTag::Object) ? value.AsObject() : nullptr;
  return CountedNativeOf<typename Script::Native>(object);
}

// The bounds and precision a float travels with: the first three floats of
// its settings record; null for an empty or destroyed settings reference.
const FloatRecord3* RangeOf(const ScriptRef& settings) {
  ScriptObject* object = settings.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  return FloatRecord3Script::NativeOf(object);
}

// The peer a write goes to, as its send record names it.
PeerRef TargetOf(const SnapshotContext& context) {
  PeerRef peer;
  // The target is named as a handle, the kind that reads as a positive number in scripts, not as a
  // local id.
  peer.isHandle = 1;
  peer.value = context.TargetPeerId();
  return peer;
}

template <class T>
void RecordSend(SentValue<T>* sent, BitWriter* writer) {
  if (const SnapshotContext* context = ContextOf(*writer)) {
    sent->Capture(TargetOf(*context), context->CurrentMessageValue());
  }
}

}  // namespace

bool CodecNoOpWrite(BitWriter*, const ScriptValue&, const ValueSerializer&) { return false; }
bool CodecNoOpRead(BitReader*, ScriptValue*, const ValueSerializer&) { return false; }

bool WriteNotifyingBoolValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptSentFlag* sent = NativeOfValue<SentFlagScript>(value);
  if (sent == nullptr) return false;
  if (!writer->WriteBool(kFlagKey, sent->value != 0)) return false;
  // Recorded only after the write succeeded, so the record never names a message that the flag
  // failed to enter.
  RecordSend(sent, writer);
  return true;
}

bool WriteNotifyingFloatValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptSentFloat* sent = NativeOfValue<SentFloatScript>(value);
  const FloatRecord3* range = sent != nullptr ? RangeOf(sent->settings) : nullptr;
  // One test covers both a missing native and missing settings: without a range there is no way to
  // encode the float, and nothing is written.
  if (range == nullptr) return false;
  if (!WriteQuantizedFloat(writer, kFloatKey, range->first, range->second, range->third, sent->value)) return false;
  RecordSend(sent, writer);
  return true;
}

bool ReadNotifyingFloatValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  ScriptSentFloat* sent = NativeOfValue<SentFloatScript>(*value);
  const FloatRecord3* range = sent != nullptr ? RangeOf(sent->settings) : nullptr;
  // The range must hold the same three floats, in the same order, as on the writing side, or the
  // quantized bits decode to another number.
  return range != nullptr &&
         ReadQuantizedFloat(reader, kFloatKey, range->first, range->second, range->third, &sent->value);
}

// The read flag becomes the timeline's newest sample at the snapshot's
// time; the current value stays until the timeline is advanced to it.
bool ReadReceivedBoolValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  ScriptReceivedFlag* received = NativeOfValue<ReceivedFlagScript>(*value);
  if (received == nullptr) return false;
  // Capture is given only a time and takes the sample from the object itself, so the flag sits in
  // value just for that call. With value 0 and a flag of true, value is 1 during Capture and 0
  // again afterwards, while the sample holds 1.
  const uint8_t kept = received->value;
  bool flag = false;
  const bool ok = reader->ReadBool(kFlagKey, &flag);
  if (ok) {
    received->value = flag ? 1 : 0;
    // Without a context there is no time to stamp: the bit is consumed, but neither the timeline
    // nor the value changes.
    if (const SnapshotContext* context = ContextOf(*reader)) received->Capture(context->ReadSnapshotTime());
  }
  received->value = kept;
  return ok;
}

bool WriteRangedFloatValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptReceivedFloat* ranged = NativeOfValue<ReceivedFloatScript>(value);
  const FloatRecord3* range = ranged != nullptr ? RangeOf(ranged->settings) : nullptr;
  // Unlike WriteNotifyingFloatValue, this keeps no record of the send.
  return range != nullptr &&
         WriteQuantizedFloat(writer, kFloatKey, range->first, range->second, range->third, ranged->value);
}

bool ReadRangedFloatValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  ScriptReceivedFloat* ranged = NativeOfValue<ReceivedFloatScript>(*value);
  const FloatRecord3* range = ranged != nullptr ? RangeOf(ranged->settings) : nullptr;
  return range != nullptr &&
         ReadQuantizedFloat(reader, kFloatKey, range->first, range->second, range->third, &ranged->value);
}

namespace {

constexpr FieldKey kTimeWholeKey = FieldKey::Make(script::kTimePointClassHash);
constexpr FieldKey kTimeCountKey = FieldKey::Make(0x995090f3u);
constexpr FieldKey kTimeDistanceKey = FieldKey::Make(0xcf83c08au);
// Fail is given the address of these messages, so they live at namespace scope, where the address
// stays valid.
BitStreamMessage kTimeCountWrite{"the byte count of a time value could not be written", -1};
BitStreamMessage kTimeDistanceWrite{"the distance of a time value from its base could not be written", -1};
BitStreamMessage kTimeCountRead{"the byte count of a time value could not be read", -1};
BitStreamMessage kTimeCountRefused{"the byte count of a time value is above 4", -1};
BitStreamMessage kTimeDistanceRead{"the distance of a time value from its base could not be read", -1};

}  // namespace

bool WriteTimeValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptObject* object = value.Is(ScriptValueTag::Object) ? value.AsObject() : nullptr;
  uint64_t time = 0;
  if (object == nullptr || object->IsDestroyed() || !script::ReadScriptTimePoint(object, &time)) return false;
  const SnapshotContext* context = ContextOf(*writer);
  if (context == nullptr) return writer->WriteU64(kTimeWholeKey, 64, time);
  // Only the low halves are subtracted, and a carry between them works out: base 0xfffffff0 and
  // time 0x100000010 give 0x20. The reader gets the exact time back only if it lies at or after
  // the base by less than 2^32.
  const uint32_t distance = static_cast<uint32_t>(time) - static_cast<uint32_t>(context->TimeBase());
  // Zero counts as one bit so that at least one byte is sent. A distance of 300 needs 9 bits, and
  // (9 + 7) / 8 gives 2 bytes; 0xffffffff needs 32 bits and 4 bytes.
  const int32_t bits = distance == 0 ? 1 : 32 - std::countl_zero(distance);
  const uint32_t bytes = static_cast<uint32_t>(bits + 7) / 8;
  if (!writer->WriteInt32B(kTimeCountKey, 3, bytes)) {
    writer->Fail(&kTimeCountWrite);
    return false;
  }
  if (!writer->WriteInt32B(kTimeDistanceKey, static_cast<int32_t>(bytes * 8), distance)) {
    writer->Fail(&kTimeDistanceWrite);
    return false;
  }
  return true;
}

bool ReadTimeValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  uint64_t time = 0;
  if (const SnapshotContext* context = ContextOf(*reader)) {
    uint32_t bytes = 0;
    if (!reader->ReadInt32B(kTimeCountKey, 3, &bytes)) {
      reader->Fail(&kTimeCountRead);
      return false;
    }
    // The count comes from the peer: a distance has at most 4 bytes.
    if (bytes > 4) {
      // Three bits can say up to 7, which would ask for 56 bits in a 32-bit variable, so the count
      // is tested before it serves as a width.
      reader->Fail(&kTimeCountRefused);
      return false;
    }
    uint32_t distance = 0;
    // A count of 0 is accepted as distance 0, although WriteTimeValue sends at least one byte.
    if (bytes > 0 && !reader->ReadInt32B(kTimeDistanceKey, static_cast<int32_t>(bytes * 8), &distance)) {
      reader->Fail(&kTimeDistanceRead);
      return false;
    }
    // The sum is made in 64 bits, so a carry out of the low half reaches the upper one.
    time = context->TimeBase() + distance;
  } else if (!reader->ReadU64(kTimeWholeKey, 64, &time)) {
    return false;
  }
  ScriptRef made;
  script::NewScriptTimePoint(&made, &time);
  // The value is given a new time object instead of having its old one overwritten. If none could
  // be made it stays as it was, though the bits are already consumed.
  if (made.Get() == nullptr) return false;
  value->SetObject(made.Get());
  return true;
}

}  // namespace engine::net_script
