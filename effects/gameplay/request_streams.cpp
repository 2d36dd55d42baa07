/*
 * Turns effect requests and their events into a fixed sequence of bit fields and back. The
 * functions nest: an event writes its request, a request writes its target, and each reader takes
 * the fields in exactly the writer's order. Objects and nodes travel as indexes, so they resolve
 * to the same things only where both ends list them in the same order. Script values enter through
 * two wrapper functions registered under the event class's hash. A reader that returns false may
 * already have changed part of its output.
 */
#include "effects/gameplay/request_streams.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/objects/models/object_creation.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "effects/gameplay/payload_stream.h"
#include "engine/math.h"
#include "engine/script/values/script_value.h"
#include "script/bitstream/value_serializers.h"

namespace engine::gameplay {

namespace {

// Serves both as the code for none and as the mask that cuts an index to 16 bits.
constexpr uint32_t None16 = 0xffffu;
constexpr uint32_t None8 = 0xffu;

// Searches the live objects from the start, so each reference written costs time in proportion to
// their number. The search stops before index 65535, because that index would read back as none.
uint32_t ObjectIndexOf(const CompositeObject* object) {
  if (object == nullptr) return None16;
  const int32_t count = LiveObjectCount();
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(None16); ++i) {
    if (LiveObjectAt(i) == object) return static_cast<uint32_t>(i);
  }
  return None16;
}

bool WriteObject(PayloadStream& stream, const WeakRef& ref) {
  const CompositeObject* object = ref.IsAlive() ? ref.GetAs<CompositeObject>() : nullptr;
  return stream.WriteUInt16(static_cast<uint16_t>(ObjectIndexOf(object)));
}

// An index past the reader's live objects gives a null object but still returns true; only a
// failed read returns false.
bool ReadObject(PayloadStream& stream, CompositeObject** out) {
  uint16_t index = 0;
  if (!stream.ReadUInt16(&index)) return false;
  *out = index != None16 && index < LiveObjectCount() ? LiveObjectAt(index) : nullptr;
  return true;
}

bool ReadObjectInto(PayloadStream& stream, WeakRef* ref) {
  CompositeObject* object = nullptr;
  if (!ReadObject(stream, &object)) return false;
  if (object != nullptr) {
    ref->Assign(object);
  } else {
    // Clears what the reference held before, so a request that is read into again does not keep an
    // old owner or link.
    ref->Release();
  }
  return true;
}

}  // namespace

bool WriteEffectTargetRef(PayloadStream& stream, const EffectTargetRef& target) {
  const float* box = WorldBoundsDefault;
  // A negative index becomes the code for none, and others keep their low 16 bits, so 0 to 65534
  // are the indexes that survive the trip. The tag works the same way with 8 bits and 0 to 254.
  const uint32_t index = target.index < 0 ? None16 : static_cast<uint32_t>(target.index) & None16;
  const uint32_t tag = target.tag < 0 ? None8 : static_cast<uint32_t>(target.tag) & None8;
  const uint32_t node = target.node != nullptr && target.node->index >= 0 ? static_cast<uint32_t>(target.node->index) & None16 : None16;
  // The order of this chain is the order in the stream, and the first failure ends it. Coordinates
  // have a step of 16384 / 65536 = 0.25 and w one of 256 / 65536 = 1/256; a point outside the box
  // is moved to its edge.
  return stream.WriteQuantizedFloat(target.x, box[0], box[3]) && stream.WriteQuantizedFloat(target.y, box[1], box[4]) &&
         stream.WriteQuantizedFloat(target.z, box[2], box[5]) && stream.WriteQuantizedFloat(target.w, 0.0f, TargetWMax) &&
         stream.WriteUnsigned(target.flags & 63u, BitCountFor(63)) && stream.WriteUInt16(static_cast<uint16_t>(index)) &&
         WriteObject(stream, target.object) && stream.WriteUnsigned(tag, 8) &&
         stream.WriteUInt16(static_cast<uint16_t>(node));
}

bool ReadEffectTargetRef(PayloadStream& stream, EffectTargetRef* target) {
  const float* box = WorldBoundsDefault;
  uint32_t flags = 0;
  uint16_t index = 0;
  uint8_t tag = 0;
  uint16_t node = 0;
  CompositeObject* object = nullptr;
  // The coordinates go straight into the target, so a stream that ends early can leave some of
  // them replaced.
  if (!(stream.ReadQuantizedFloat(&target->x, box[0], box[3]) && stream.ReadQuantizedFloat(&target->y, box[1], box[4]) &&
        stream.ReadQuantizedFloat(&target->z, box[2], box[5]) && stream.ReadQuantizedFloat(&target->w, 0.0f, TargetWMax) &&
        stream.ReadUnsigned(&flags, BitCountFor(63)) && stream.ReadUInt16(&index) && ReadObject(stream, &object) &&
        stream.ReadUnsigned(&tag, 8) && stream.ReadUInt16(&node))) {
    return false;
  }
  // A read reference is always set. One that named an object the reader
  // does not have stays invalid (bit 1 without a live object).
  target->flags = flags | EffectTargetRef::SetFlag;
  if (index != None16) target->index = index;
  target->tag = tag == None8 ? -1 : tag;
  // The old links are cleared before new ones are resolved, so that an object or node that cannot
  // be found leaves null and not the previous one.
  target->object.Release();
  target->contextSlot = nullptr;
  target->node = nullptr;
  // The node index is looked up in the object's model or, without an object, in the scene. If the
  // flags claim an object that was not found, the index belongs to that object's model, so the
  // scene is not asked and the node stays null.
  if (object != nullptr) {
    target->object.Assign(object);
    target->contextSlot = object;
    target->flags |= EffectTargetRef::ObjectFlag;
    ModelInstance* model = object->GetModelInstance();
    if (node != None16 && model != nullptr) target->node = model->Nodes().At(node);
  } else if (node != None16 && (flags & EffectTargetRef::ObjectFlag) == 0) {
    // A target without an object is a node of the world: the scene's node
    // at that index, none past the scene's count.
    Scene* scene = GetGlobalScene();
    if (scene != nullptr && node < scene->GetObjectCount()) target->node = scene->GetObjectAt(node);
  }
  return true;
}

bool WriteEffectRequest(PayloadStream& stream, const EffectRequest& request) {
  // WriteFloat3 swaps its argument in place when the stream swaps bytes, so it gets copies and the
  // caller's request stays as it was. Passing the address of x relies on x, y and z lying next to
  // each other.
  Float3 position = request.position;
  Float3 vector = request.vector;
  // A request without a weight spends one bit on it instead of 33. Its fields then add up to 126
  // bits for the target, 32 for owner and link, 192 for the two vectors and 2 single bits, 352 in
  // all.
  const bool hasWeight = request.weight != NoWeight;
  return WriteEffectTargetRef(stream, request.target) && WriteObject(stream, request.ownerRef) &&
         WriteObject(stream, request.linkRef) && stream.WriteFloat3(&position.x) && stream.WriteFloat3(&vector.x) &&
         stream.WriteUnsigned(request.isPrimary != 0 ? 1u : 0u, 1) && stream.WriteUnsigned(hasWeight ? 1u : 0u, 1) &&
         (!hasWeight || stream.WriteFloat(request.weight));
}

bool ReadEffectRequest(PayloadStream& stream, EffectRequest* request) {
  uint8_t primary = 0;
  uint8_t hasWeight = 0;
  // Read into locals so that the request takes these values only after the finite check. The
  // target, owner and link have been replaced by then.
  Float3 position;
  Float3 vector;
  if (!(ReadEffectTargetRef(stream, &request->target) && ReadObjectInto(stream, &request->ownerRef) &&
        ReadObjectInto(stream, &request->linkRef) && stream.ReadFloat3(&position.x) && stream.ReadFloat3(&vector.x) &&
        stream.ReadUnsigned(&primary, 1) && stream.ReadUnsigned(&hasWeight, 1))) {
    return false;
  }
  // The raw floats are a peer's: one that is no finite number would reach
  // the script's event position, direction and impulse, and every reach
  // test of the request.
  float weight = NoWeight;
  if (hasWeight != 0 && !stream.ReadFloat(&weight)) return false;
  if (!IsFinite(position) || !IsFinite(vector) || !std::isfinite(weight)) return false;
  request->position = position;
  request->vector = vector;
  request->isPrimary = primary;
  request->weight = weight;
  return true;
}

bool WriteEffectRequestEvent(PayloadStream& stream, const EffectRequestEvent& event) {
  const std::string_view name = GetDefinitionName(event);
  // Checked before anything is written, with the same limit the reader applies, so a name that is
  // too long leaves the stream untouched.
  if (name.size() > MaxDefinitionNameLength) return false;
  if (!WriteEffectRequest(stream, event.request) || !stream.WriteUInt16(static_cast<uint16_t>(name.size()))) return false;
  for (const char c : name) {
    if (!stream.WriteUnsigned(static_cast<uint8_t>(c), 8)) return false;
  }
  // The range gives a top of 100000, so a score inside it takes 1 + 17 = 18 bits and one outside,
  // such as 1500, takes 1 + 32 = 33.
  return stream.WriteRangedFloat(event.score, 0.0f, ScoreRange, ScoreStep) &&
         stream.WriteRangedFloat(event.threshold, 0.0f, ScoreRange, ScoreStep);
}

bool ReadEffectRequestEvent(PayloadStream& stream, EffectRequestEvent* event) {
  uint16_t length = 0;
  if (!ReadEffectRequest(stream, &event->request) || !stream.ReadUInt16(&length)) return false;
  // A length the stream cannot hold is refused before anything is taken.
  if (length > MaxDefinitionNameLength || static_cast<int64_t>(length) * 8 > stream.BitsLeft()) return false;
  // Holds the longest accepted name exactly, with no room for a terminator; the length therefore
  // goes along in the string view.
  char name[MaxDefinitionNameLength];
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t c = 0;
    if (!stream.ReadUnsigned(&c, 8)) return false;
    name[i] = static_cast<char>(c);
  }
  event->definition = FindDefinition(std::string_view(name, length), true);
  // Out of range, score and threshold travel as raw floats.
  float score = 0.0f;
  float threshold = 0.0f;
  // The raw form can carry an infinity or a value that is not a number, hence the finite checks.
  // On failure the event keeps its old score and threshold, though its request and definition are
  // already replaced.
  if (!stream.ReadRangedFloat(&score, 0.0f, ScoreRange, ScoreStep) ||
      !stream.ReadRangedFloat(&threshold, 0.0f, ScoreRange, ScoreStep) || !std::isfinite(score) ||
      !std::isfinite(threshold)) {
    return false;
  }
  event->score = score;
  event->threshold = threshold;
  return true;
}

bool WriteRequestEventValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const EffectRequestEvent* event = RequestEventOf(ScriptRef(value.AsObject()));
  if (event == nullptr || writer == nullptr) return false;
  // The stream is built without the swap flag, here and in the read function, so both directions
  // agree on the byte order.
  PayloadStream stream(writer);
  return WriteEffectRequestEvent(stream, *event);
}

bool ReadRequestEventValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  // The value must already hold an event object, which is filled in place; none is created here.
  EffectRequestEvent* event = value != nullptr ? RequestEventOf(ScriptRef(value->AsObject())) : nullptr;
  if (event == nullptr || reader == nullptr) return false;
  PayloadStream stream(reader);
  return ReadEffectRequestEvent(stream, event);
}

void RegisterRequestEventStreamFunctions() {
  static const uint32_t hash = RequestEventClassHash;
  RegisterValueSerializer(hash, &WriteRequestEventValue, &ReadRequestEventValue, 0xffffffffu);
}

void UnregisterRequestEventStreamFunctions() { UnregisterValueSerializer(RequestEventClassHash); }

}  // namespace engine::gameplay
