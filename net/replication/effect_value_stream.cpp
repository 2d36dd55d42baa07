/*
 * Writes an effect value to a bit stream and reads it back in three nested layers: the anchor is
 * part of the placement, which is part of the value. The fields have a fixed order, and each
 * reader takes them exactly as its writer puts them, so the two must change together. The first
 * field that fails stops the rest and marks the stream. Object references travel as list indexes
 * and the effect type as a name, because a pointer means nothing to another process.
 */
#include "net/replication/effect_value_stream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/objects/models/object_creation.h"
#include "core/reflection/effect_type_registry.h"
#include "engine/script/values/script_object.h"
#include "net/session/text_field.h"

namespace engine {

namespace {

// Each key is handed to both the write and the read of its field, so one constant serves both
// directions.
constexpr FieldKey kOffset = FieldKey::Make(0x55fbb507u);
constexpr FieldKey kScalar = FieldKey::Make(0xb7dd4178u);
constexpr FieldKey kFlags = FieldKey::Make(0x28427661u);
constexpr FieldKey kIndex16 = FieldKey::Make(0x0ebaa13cu);
constexpr FieldKey kIndex8 = FieldKey::Make(0xfda2f3a8u);
constexpr FieldKey kAnchorIndex = FieldKey::Make(0x5d6cd0a1u);
constexpr FieldKey kFirst = FieldKey::Make(0x03f3a82bu);
constexpr FieldKey kSecond = FieldKey::Make(0x312ec895u);
constexpr FieldKey kSwitch = FieldKey::Make(0xf6d43e62u);
constexpr FieldKey kHasOptional = FieldKey::Make(0x6c2be272u);
constexpr FieldKey kOptional = FieldKey::Make(0x5a0c58fdu);
constexpr FieldKey kName = FieldKey::Make(0x88c9e796u);
constexpr FieldKey kValueA = FieldKey::Make(0xb90fa336u);
constexpr FieldKey kValueB = FieldKey::Make(0x8b536ff0u);

// Entries stand in stream order, as in kReadField, because Wrote and Read pick them by field
// number: number 6 takes entry 5, the anchor index. A field inserted in the middle shifts the
// later entries of both tables and the numbers passed for them.
BitStreamMessage kWriteField[] = {
    {"effect value: the offset could not be written", -1},
    {"effect value: the scalar could not be written", -1},
    {"effect value: the flags could not be written", -1},
    {"effect value: the 16-bit index could not be written", -1},
    {"effect value: the 8-bit index could not be written", -1},
    {"effect value: the anchor index could not be written", -1},
    {"effect value: the first vector could not be written", -1},
    {"effect value: the second vector could not be written", -1},
    {"effect value: the switch could not be written", -1},
    {"effect value: the optional float's presence could not be written", -1},
    {"effect value: the optional float could not be written", -1},
    {"effect value: the effect name could not be written", -1},
    {"effect value: value A could not be written", -1},
    {"effect value: value B could not be written", -1}};
BitStreamMessage kReadField[] = {
    {"effect value: the offset could not be read", -1},
    {"effect value: the scalar could not be read", -1},
    {"effect value: the flags could not be read", -1},
    {"effect value: the 16-bit index could not be read", -1},
    {"effect value: the 8-bit index could not be read", -1},
    {"effect value: the anchor index could not be read", -1},
    {"effect value: the first vector could not be read", -1},
    {"effect value: the second vector could not be read", -1},
    {"effect value: the switch could not be read", -1},
    {"effect value: the optional float's presence could not be read", -1},
    {"effect value: the optional float could not be read", -1},
    {"effect value: the effect name could not be read", -1},
    {"effect value: value A could not be read", -1},
    {"effect value: value B could not be read", -1}};
BitStreamMessage kNegativeAnchor{"effect value: a negative anchor index", -1};
BitStreamMessage kNotFinite{"effect value: a received number is not finite", -1};
BitStreamMessage kWriteAnchor{"effect value: the anchor could not be written", -1};
BitStreamMessage kReadAnchor{"effect value: the anchor could not be read", -1};
BitStreamMessage kWritePlacement{"effect value: the placement could not be written", -1};
BitStreamMessage kReadPlacement{"effect value: the placement could not be read", -1};

// Field n of the table (1-based, as the stream orders them).
bool Wrote(BitWriter* writer, bool ok, int32_t n) {
  // Passing ok through lets the writers chain fields with &&, so the first failure names its own
  // field and nothing after it is written.
  if (!ok) writer->Fail(&kWriteField[n - 1]);
  return ok;
}
bool Read(BitReader* reader, bool ok, int32_t n) {
  if (!ok) reader->Fail(&kReadField[n - 1]);
  return ok;
}

// Field n as `bits` raw bits of floats into `out`, only when every float
// read is a finite number: a peer's NaN or infinity would place the
// effect nowhere and spread into what follows it.
template <typename T>
bool ReadFinite(BitReader* reader, FieldKey key, T* out, int32_t n) {
  static_assert(sizeof(T) % sizeof(float) == 0, "floats only");
  // The bits go into a copy, so a short read or a number that is not finite leaves *out as it was.
  T read = *out;
  if (!Read(reader, reader->ReadBits(key, &read, static_cast<int32_t>(sizeof(T) * 8)), n)) return false;
  float floats[sizeof(T) / sizeof(float)];
  // Copied into an array of floats so each component can be tested: a 96-bit vector gives three.
  std::memcpy(floats, &read, sizeof(T));
  for (const float f : floats) {
    if (!std::isfinite(f)) {
      reader->Fail(&kNotFinite);
      return false;
    }
  }
  *out = read;
  return true;
}

uint32_t IndexOf(const CompositeObject* object, const EffectObjectList* container) {
  if (object == nullptr) return 0xffffu;
  // With a container only its list is searched: an object missing from it gives 0xffff, even if it
  // is among the live objects. Both loops stop before index 0xffff, which is kept for "no object".
  if (container != nullptr) {
    for (int32_t i = 0; i < container->count && i < 0xffff; ++i) {
      if (container->objects[i] == object) return static_cast<uint32_t>(i);
    }
    return 0xffffu;
  }
  const int32_t count = LiveObjectCount();
  for (int32_t i = 0; i < count && i < 0xffff; ++i) {
    if (LiveObjectAt(i) == object) return static_cast<uint32_t>(i);
  }
  return 0xffffu;
}

}  // namespace

bool WriteEffectAnchor(BitWriter* writer, const EffectAnchor& anchor) {
  // A negative index becomes the all-ones value of its width, 0xffff or 0xff. Other values keep
  // only their low bits, so 258 as the 8-bit index goes out as 2.
  const uint32_t index16 = anchor.index16 < 0 ? 0xffffu : static_cast<uint32_t>(anchor.index16) & 0xffffu;
  const uint32_t index8 = anchor.index8 < 0 ? 0xffu : static_cast<uint32_t>(anchor.index8) & 0xffu;
  const bool ok = Wrote(writer, writer->WriteBits(kOffset, &anchor.offset, 96), 1) &&
                  Wrote(writer, writer->WriteBits(kScalar, &anchor.scalar, 32), 2) &&
                  Wrote(writer, writer->WriteInt32B(kFlags, 32, anchor.flags), 3) &&
                  Wrote(writer, writer->WriteInt32B(kIndex16, 16, index16), 4) &&
                  Wrote(writer, writer->WriteInt32B(kIndex8, 8, index8), 5) &&
                  Wrote(writer, writer->WriteInt32B(kAnchorIndex, 16, IndexOf(anchor.anchorObject, anchor.container)), 6);
  if (!ok) writer->Fail(&kWriteAnchor);
  return ok;
}

// The container is not in the stream. The caller sets it beforehand to a list in the same order as
// the writer's, or the index picks a different object. When this returns false, the fields read
// before the failure already hold new values.
bool ReadEffectAnchor(BitReader* reader, EffectAnchor* anchor) {
  uint32_t flags = 0;
  uint32_t index16 = 0;
  uint32_t index8 = 0;
  uint32_t index = 0;
  bool ok = ReadFinite(reader, kOffset, &anchor->offset, 1) &&
            ReadFinite(reader, kScalar, &anchor->scalar, 2) &&
            Read(reader, reader->ReadInt32B(kFlags, 32, &flags), 3);
  // ReceivedFlag is added whatever the peer sent, so an anchor that came through here can be told
  // from a local one.
  if (ok) anchor->flags = flags | EffectAnchor::ReceivedFlag;
  ok = ok && Read(reader, reader->ReadInt32B(kIndex16, 16, &index16), 4);
  if (ok) {
    if (index16 != 0xffffu) anchor->index16 = static_cast<int32_t>(index16);
    // Released even when the index is unchanged or was not taken over, so no cached reference
    // survives a read.
    anchor->cachedIndexTarget.Release();
  }
  ok = ok && Read(reader, reader->ReadInt32B(kIndex8, 8, &index8), 5);
  // Undoes the writer's folding: 0xff comes back as -1, while 0xfe stays 254.
  if (ok) anchor->index8 = index8 == 0xffu ? -1 : static_cast<int32_t>(index8);
  ok = ok && Read(reader, reader->ReadInt32B(kAnchorIndex, 16, &index), 6);
  if (!ok) {
    reader->Fail(&kReadAnchor);
    return false;
  }
  // 0xffff is what the writer sends for no anchor object: taken as the
  // signed index it would be refused, and no value without an anchor could
  // be read back. It resolves to no object like any index past the count.
  const int32_t at = index == 0xffffu ? INT16_MAX : static_cast<int16_t>(index);
  // The cast to a signed 16-bit number makes 0x8000 to 0xfffe negative, for example 0xfffe becomes
  // -2, so those indexes are refused, while 0x7fff and below go on to the lookup.
  if (at < 0) {
    // Leaving the stream unmarked would let the caller read on out of step.
    reader->Fail(&kNegativeAnchor);
    return false;
  }
  // A container takes precedence, and KeepAnchorFlag has no effect with one. Without a container,
  // the flag, which was just read from the stream, leaves the anchor object as it was. An index at
  // or past the count gives null in either list.
  if (anchor->container != nullptr) {
    anchor->anchorObject = at < anchor->container->count ? anchor->container->objects[at] : nullptr;
  } else if ((anchor->flags & EffectAnchor::KeepAnchorFlag) == 0) {
    anchor->anchorObject = at < LiveObjectCount() ? LiveObjectAt(at) : nullptr;
  }
  return true;
}

bool WriteEffectPlacement(BitWriter* writer, const EffectPlacement& placement) {
  // NaN and exactly -1 both mean "no value" and are not sent; -0.5 or 0 would be. Sending NaN
  // would make the reader fail, as it accepts only finite numbers.
  const bool hasOptional = !(std::isnan(placement.optional) || placement.optional == -1.0f);
  // The presence bit, field 10, goes out in any case, and field 11 follows only when it is set.
  // The reader makes the same choice from the bit it received, which keeps both sides in step.
  const bool ok = WriteEffectAnchor(writer, placement.anchor) &&
                  Wrote(writer, writer->WriteBits(kFirst, &placement.first, 96), 7) &&
                  Wrote(writer, writer->WriteBits(kSecond, &placement.second, 96), 8) &&
                  Wrote(writer, writer->WriteBool(kSwitch, placement.enabled), 9) &&
                  Wrote(writer, writer->WriteBool(kHasOptional, hasOptional), 10) &&
                  (!hasOptional || Wrote(writer, writer->WriteBits(kOptional, &placement.optional, 32), 11));
  if (!ok) writer->Fail(&kWritePlacement);
  return ok;
}

bool ReadEffectPlacement(BitReader* reader, EffectPlacement* placement) {
  if (!ReadEffectAnchor(reader, &placement->anchor)) {
    reader->Fail(&kReadPlacement);
    return false;
  }
  // The cached targets are dropped once the new anchor has been read, before the remaining fields,
  // so they are gone even if one of those fails.
  placement->cachedTargetA.Release();
  placement->cachedTargetB.Release();
  bool hasOptional = false;
  const bool ok = ReadFinite(reader, kFirst, &placement->first, 7) &&
                  ReadFinite(reader, kSecond, &placement->second, 8) &&
                  Read(reader, reader->ReadBool(kSwitch, &placement->enabled), 9) &&
                  Read(reader, reader->ReadBool(kHasOptional, &hasOptional), 10) &&
                  (!hasOptional || ReadFinite(reader, kOptional, &placement->optional, 11));
  if (!ok) reader->Fail(&kReadPlacement);
  return ok;
}

bool WriteEffectValue(BitWriter* writer, const EffectValue& value) {
  // A null descriptor sends an empty name instead of skipping the field, so the reader finds value
  // A and value B in the same place.
  const std::string_view name =
      value.descriptor != nullptr ? EffectTypeRegistry::Get().NameOf(value.descriptor) : std::string_view();
  // A failure inside the placement has already marked the writer, so this layer adds messages only
  // for its own three fields.
  return WriteEffectPlacement(writer, value.placement) && Wrote(writer, WriteTextField(writer, kName, name), 12) &&
         Wrote(writer, writer->WriteBits(kValueA, &value.valueA, 32), 13) &&
         Wrote(writer, writer->WriteBits(kValueB, &value.valueB, 32), 14);
}

bool ReadEffectValue(BitReader* reader, EffectValue* value) {
  if (!ReadEffectPlacement(reader, &value->placement)) return false;
  EngineString name;
  if (!Read(reader, ReadTextField(reader, kName, &name), 12)) return false;
  // The peer's name is resolved in this process's own registry. Values A and B are read whatever
  // the lookup gives, so the stream position does not depend on which effect types are registered
  // here.
  value->descriptor = FindEffectDescriptorByName(EffectTypeRegistry::Get(), name);
  return ReadFinite(reader, kValueA, &value->valueA, 13) &&
         ReadFinite(reader, kValueB, &value->valueB, 14);
}

}  // namespace engine
