#include "world/navigation/nav_link_stream.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/script/values/script_value.h"
#include "script/values/script_containers.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

constexpr FieldKey Key(uint32_t hash) { return FieldKey::Make(hash, -1, 3); }
constexpr FieldKey kNodeCount = Key(0x33a512eeu);
constexpr FieldKey kBox = Key(0x67698564u);
constexpr FieldKey kPointA = Key(0x5a212728u);
constexpr FieldKey kPointB = Key(0x659ec25fu);
constexpr FieldKey kHasNext = Key(0x692ae1cdu);
constexpr FieldKey kNextCount = Key(0x8c591a5bu);
constexpr FieldKey kHasPrev = Key(0x891784d1u);
constexpr FieldKey kPrevCount = Key(0x73e47dc8u);
constexpr FieldKey kIndex = Key(0x52773dd5u);
constexpr FieldKey kSeedCount = Key(0xabeecd9eu);
constexpr FieldKey kX = Key(0xc80904b0u);
constexpr FieldKey kY = Key(0xfe55f4a1u);
constexpr FieldKey kZ = Key(0x0e188e7eu);

BitStreamMessage kQuantizedReadFailed{
    "navigation: a quantized float field could not be read: its tag did not match or the stream held too few bits",
    -1};
BitStreamMessage kCountWriteFailed{"navigation: a link-graph count could not be written", -1};
BitStreamMessage kTooMany{"navigation: a link graph of more than 255 nodes, list entries or index values", -1};
BitStreamMessage kBoxWriteFailed{"navigation: the link-graph box could not be written", -1};
BitStreamMessage kPointWriteFailed{"navigation: a link-graph point could not be written", -1};
BitStreamMessage kListWriteFailed{"navigation: a link-graph index list could not be written", -1};
BitStreamMessage kCountReadFailed{"navigation: a link-graph count could not be read", -1};
BitStreamMessage kBoxReadFailed{"navigation: the link-graph box could not be read or is not finite", -1};
BitStreamMessage kPointReadFailed{"navigation: a link-graph point could not be read", -1};
BitStreamMessage kListReadFailed{"navigation: a link-graph index list could not be read", -1};
BitStreamMessage kIndexOutside{"navigation: a link-graph index lies past the node count", -1};
BitStreamMessage kObjectFailed{"navigation: a link-graph object could not be made", -1};

double StepsOf(uint32_t bits) { return static_cast<double>((uint64_t{1} << bits) - 1); }

const ScriptArrayPayload* ArrayOf(const ScriptRef& ref) { return GetScriptArray(ref); }

bool WriteList(BitWriter* w, const ScriptRef& list, FieldKey has, FieldKey count) {
  const ScriptArrayPayload* a = ArrayOf(list);
  const int32_t n = a != nullptr ? a->Count() : 0;
  if (n > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  if (!w->WriteBool(has, n > 0)) return false;
  if (n == 0) return true;
  if (!w->WriteInt32C(count, 8, static_cast<uint32_t>(n))) return false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = a->At(i).AsInt();
    if (v < 0 || v > NavLinkStreamMaxCount) {
      w->Fail(&kTooMany);
      return false;
    }
    if (!w->WriteInt32C(kIndex, 8, static_cast<uint32_t>(v))) return false;
  }
  return true;
}

// Reads `n` indices (each below `limit`) into the int array.
bool ReadIndices(BitReader* r, int32_t n, uint32_t limit, const ScriptRef& into, BitStreamMessage* failed) {
  ScriptArrayPayload* a = GetScriptArray(into);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    if (!r->ReadInt32C(kIndex, 8, &v)) {
      r->Fail(failed);
      return false;
    }
    if (v >= limit) {
      r->Fail(&kIndexOutside);
      return false;
    }
    if (a != nullptr) a->PushBack(ScriptValue::FromInt(static_cast<int32_t>(v)));
  }
  return true;
}

bool ReadList(BitReader* r, FieldKey has, FieldKey count, uint32_t limit, const ScriptRef& into) {
  bool present = false;
  if (!r->ReadBool(has, &present)) {
    r->Fail(&kListReadFailed);
    return false;
  }
  if (!present) return true;
  uint32_t n = 0;
  if (!r->ReadInt32C(count, 8, &n)) {
    r->Fail(&kListReadFailed);
    return false;
  }
  return ReadIndices(r, static_cast<int32_t>(n), limit, into, &kListReadFailed);
}

bool Finite(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

bool WriteQuantizedFloat(FieldKey key, BitWriter* writer, float lo, float hi, uint32_t bits, float value) {
  const double steps = StepsOf(bits);
  uint32_t q = 0;
  if (hi != lo) {
    const float c = std::clamp(value, std::min(lo, hi), std::max(lo, hi));
    const double scaled = (static_cast<double>(c) - lo) * (steps / (static_cast<double>(hi) - lo));
    // A NaN value or unbounded range has no step index: write 0.
    if (std::isfinite(scaled) && scaled > 0.0) q = static_cast<uint32_t>(std::min(std::trunc(scaled), steps));
  }
  return writer->WriteInt32C(key, static_cast<int32_t>(bits), q);
}

bool ReadQuantizedFloat(FieldKey key, BitReader* reader, float lo, float hi, uint32_t bits, float* out) {
  uint32_t raw = 0;
  if (!reader->ReadInt32C(key, static_cast<int32_t>(bits), &raw)) {
    reader->Fail(&kQuantizedReadFailed);
    return false;
  }
  const double v = static_cast<double>(raw) / (StepsOf(bits) / (static_cast<double>(hi) - lo)) + lo;
  const float f = static_cast<float>(v);
  *out = std::isnan(f) ? std::min(lo, hi) : std::clamp(f, std::min(lo, hi), std::max(lo, hi));
  return true;
}

bool WriteQuantizedPoint(FieldKey key, BitWriter* writer, const NavBox& box, uint32_t bits, const Float3& point) {
  return writer->WriteTag(key, kFieldTagBits) && WriteQuantizedFloat(kX, writer, box.min.x, box.max.x, bits, point.x) &&
         WriteQuantizedFloat(kY, writer, box.min.y, box.max.y, bits, point.y) &&
         WriteQuantizedFloat(kZ, writer, box.min.z, box.max.z, bits, point.z);
}

bool ReadQuantizedPoint(FieldKey key, BitReader* reader, const NavBox& box, uint32_t bits, Float3* out) {
  return reader->CheckTag(key, kFieldTagBits) && ReadQuantizedFloat(kX, reader, box.min.x, box.max.x, bits, &out->x) &&
         ReadQuantizedFloat(kY, reader, box.min.y, box.max.y, bits, &out->y) &&
         ReadQuantizedFloat(kZ, reader, box.min.z, box.max.z, bits, &out->z);
}

bool WriteNavLinkGraph(BitWriter* w, const ScriptRef& graph) {
  const NavRefPair* g = GetNavLinkGraph(graph);
  const ScriptArrayPayload* nodes = g != nullptr ? ArrayOf(g->first) : nullptr;
  const int32_t n = nodes != nullptr ? nodes->Count() : 0;
  // 1. Counts and indices are 8-bit fields.
  if (n > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  if (!w->WriteInt32C(kNodeCount, 8, static_cast<uint32_t>(n))) {
    w->Fail(&kCountWriteFailed);
    return false;
  }
  // 2. The box holds the initial point (1, 1, 1) and every segment point.
  NavBox box{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
  std::vector<Segment3> segments(static_cast<size_t>(n), Segment3{NavUnsetPoint, NavUnsetPoint});
  std::vector<const NavPathNode*> records(static_cast<size_t>(n), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    records[i] = GetNavLinkNode(ScriptRef(nodes->At(i).AsObject()));
    if (const Segment3* s = records[i] != nullptr ? GetNavSegment(records[i]->segment) : nullptr) segments[i] = *s;
    for (const Float3& p : {segments[i].a, segments[i].b}) {
      box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
      box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
  }
  const float raw[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  if (!w->WriteBits(kBox, raw, 192)) {
    w->Fail(&kBoxWriteFailed);
    return false;
  }
  // 3.
  static const ScriptRef kNone;
  for (int32_t i = 0; i < n; ++i) {
    if (!WriteQuantizedPoint(kPointA, w, box, NavLinkPointBits, segments[i].a) ||
        !WriteQuantizedPoint(kPointB, w, box, NavLinkPointBits, segments[i].b)) {
      w->Fail(&kPointWriteFailed);
      return false;
    }
    if (!WriteList(w, records[i] != nullptr ? records[i]->next : kNone, kHasNext, kNextCount) ||
        !WriteList(w, records[i] != nullptr ? records[i]->prev : kNone, kHasPrev, kPrevCount)) {
      w->Fail(&kListWriteFailed);
      return false;
    }
  }
  // 4.
  const ScriptArrayPayload* seeds = g != nullptr ? ArrayOf(g->second) : nullptr;
  const int32_t s = seeds != nullptr ? seeds->Count() : 0;
  if (s > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  if (!w->WriteInt32C(kSeedCount, 8, static_cast<uint32_t>(s))) {
    w->Fail(&kCountWriteFailed);
    return false;
  }
  for (int32_t i = 0; i < s; ++i) {
    const int32_t v = seeds->At(i).AsInt();
    if (v < 0 || v > NavLinkStreamMaxCount) {
      w->Fail(&kTooMany);
      return false;
    }
    if (!w->WriteInt32C(kIndex, 8, static_cast<uint32_t>(v))) {
      w->Fail(&kListWriteFailed);
      return false;
    }
  }
  return true;
}

bool ReadNavLinkGraph(BitReader* r, const ScriptRef& graph) {
  NavRefPair* g = GetNavLinkGraph(graph);
  if (g == nullptr) {
    r->Fail(&kObjectFailed);
    return false;
  }
  // 1.
  if (!NewNavNodeArray(NavLinkNodeClass, &g->first)) {
    r->Fail(&kObjectFailed);
    return false;
  }
  // 2.
  uint32_t n = 0;
  if (!r->ReadInt32C(kNodeCount, 8, &n)) {
    r->Fail(&kCountReadFailed);
    return false;
  }
  float raw[6] = {};
  if (!r->ReadBits(kBox, raw, 192) || !Finite({raw[0], raw[1], raw[2]}) || !Finite({raw[3], raw[4], raw[5]})) {
    r->Fail(&kBoxReadFailed);
    return false;
  }
  const NavBox box{{raw[0], raw[1], raw[2]}, {raw[3], raw[4], raw[5]}};
  // 3.
  for (uint32_t i = 0; i < n; ++i) {
    ScriptRef node, segment;
    NewNavScriptObject(NavLinkNodeClass, &node);
    NavPathNode* record = GetNavLinkNode(node);
    if (record == nullptr || !NewNavSegment(Segment3{NavUnsetPoint, NavUnsetPoint}, &segment)) {
      r->Fail(&kObjectFailed);
      return false;
    }
    record->outline = -1;
    GetScriptArray(g->first)->PushBack(ScriptValue::FromObject(node.Get()));
    record->segment = segment;
    Segment3* s = GetNavSegment(segment);
    if (!ReadQuantizedPoint(kPointA, r, box, NavLinkPointBits, &s->a) ||
        !ReadQuantizedPoint(kPointB, r, box, NavLinkPointBits, &s->b)) {
      r->Fail(&kPointReadFailed);
      return false;
    }
    if (!NewScriptIntArray(&record->next) || !NewScriptIntArray(&record->prev)) {
      r->Fail(&kObjectFailed);
      return false;
    }
    if (!ReadList(r, kHasNext, kNextCount, n, record->next) || !ReadList(r, kHasPrev, kPrevCount, n, record->prev))
      return false;
  }
  // 4.
  if (!NewScriptIntArray(&g->second)) {
    r->Fail(&kObjectFailed);
    return false;
  }
  uint32_t s = 0;
  if (!r->ReadInt32C(kSeedCount, 8, &s)) {
    r->Fail(&kCountReadFailed);
    return false;
  }
  return ReadIndices(r, static_cast<int32_t>(s), n, g->second, &kListReadFailed);
}

bool WriteNavLinkGraphValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const ScriptRef graph(value.AsObject());
  if (GetNavLinkGraph(graph) == nullptr) return false;
  return WriteNavLinkGraph(writer, graph);
}

bool ReadNavLinkGraphValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  const ScriptRef graph(value != nullptr ? value->AsObject() : nullptr);
  if (GetNavLinkGraph(graph) == nullptr) return false;
  return ReadNavLinkGraph(reader, graph);
}

void RegisterNavLinkGraphSerializer() {
  RegisterScriptValueSerializer(NavLinkGraphClass, &WriteNavLinkGraphValue, &ReadNavLinkGraphValue, 0xffffffffu);
}

void UnregisterNavLinkGraphSerializer() { UnregisterValueSerializer(NavLinkGraphClass); }

void CopyNavLinkGraph(const ScriptRef& graph, ScriptRef* out) {
  out->Reset();
  std::vector<uint8_t> bytes(NavLinkCopyBytes);
  BitWriter writer;
  writer.Init(static_cast<uint8_t>(TagMode::None));
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  if (!WriteNavLinkGraph(&writer, graph)) return;
  ScriptRef copy;
  NewNavScriptObject(NavLinkGraphClass, &copy);
  BitReader reader;
  reader.Init(static_cast<uint8_t>(TagMode::None));
  ConstBitBufferView in{bytes.data(), writer.BytesWritten()};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  if (ReadNavLinkGraph(&reader, copy)) *out = copy;
}

}  // namespace engine
