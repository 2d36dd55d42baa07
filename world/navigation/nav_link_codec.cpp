// The stream form of link graphs over plain data, and the quantized fields
// it is made of. Kept apart from the graph objects so that the readers can
// be fed any bytes on their own.
#include <algorithm>
#include <cmath>
#include <new>

#include "world/navigation/nav_link_stream.h"

namespace engine {

namespace {

// Gives the stream fields of this codec the same second and third arguments, so the keys differ
// only in their hash. Writer and reader share these constants; changing one changes the tag both
// sides expect.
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

constexpr uint32_t kI32Word = ElementWordOf<int32_t>();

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
BitStreamMessage kNoMemory{"navigation: a link graph ran out of memory", -1};

// Highest step index that fits a field of `bits` bits: 8 bits give 255. The shift is done in 64
// bits so that a 32-bit field gives 4294967295 instead of an undefined shift.
double StepsOf(uint32_t bits) { return static_cast<double>((uint64_t{1} << bits) - 1); }


// Also used for list counts, since both are 8-bit fields. The range test comes before the cast
// because a negative value would turn into a huge unsigned one. It does not know the node count:
// callers must pass indices below it, or ReadIndices refuses the stream.
bool WriteIndex(BitWriter* w, FieldKey key, int32_t value) {
  if (value < 0 || value > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  if (!w->WriteInt32C(key, 8, static_cast<uint32_t>(value))) {
    w->Fail(&kListWriteFailed);
    return false;
  }
  return true;
}

// An empty list costs one presence bit and nothing else; otherwise the bit is followed by the
// count and the indices. For example {4, 7} is written as true, 2, 4, 7. ReadList takes the fields
// in the same order.
bool WriteList(BitWriter* w, const EngineArray& list, FieldKey has, FieldKey count) {
  if (list.count > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  if (!w->WriteBool(has, list.count > 0)) {
    w->Fail(&kListWriteFailed);
    return false;
  }
  if (list.count == 0) return true;
  if (!WriteIndex(w, count, list.count)) return false;
  for (int32_t i = 0; i < list.count; ++i)
    if (!WriteIndex(w, kIndex, ArrayAt<int32_t>(list, i))) return false;
  return true;
}

// Reads `n` indices, each below `limit`, into the list.
bool ReadIndices(BitReader* r, int32_t n, uint32_t limit, EngineArray* into) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    if (!r->ReadInt32C(kIndex, 8, &v)) {
      r->Fail(&kListReadFailed);
      return false;
    }
    // Callers pass the node count as the limit, so a graph of 3 nodes accepts 0, 1 and 2, and a
    // graph without nodes accepts no index at all. Code that follows these lists can then index
    // the node array directly.
    if (v >= limit) {
      r->Fail(&kIndexOutside);
      return false;
    }
    const auto value = static_cast<int32_t>(v);
    // Entries appended before a failure stay in the list, so the graph's owner has to clear it.
    if (into->Grow(kI32Word, &value) == nullptr) {
      r->Fail(&kNoMemory);
      return false;
    }
  }
  return true;
}

// An absent list leaves `into` as it was and succeeds. A list marked present with a count of 0 is
// accepted too and adds nothing.
bool ReadList(BitReader* r, FieldKey has, FieldKey count, uint32_t limit, EngineArray* into) {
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
  return ReadIndices(r, static_cast<int32_t>(n), limit, into);
}

}  // namespace

// Stores the value as a step index between lo and hi, rounded down. With lo 0, hi 10 and 8 bits, 5
// scales to 127.5 and is written as 127, which reads back as about 4.98: the error is below one
// step and leans towards lo.
bool WriteQuantizedFloat(FieldKey key, BitWriter* writer, float lo, float hi, uint32_t bits, float value) {
  const double steps = StepsOf(bits);
  uint32_t q = 0;
  // A range of no width would divide by zero below, so it keeps index 0, which the reader turns
  // back into lo.
  if (hi != lo) {
    const float c = std::clamp(value, std::min(lo, hi), std::max(lo, hi));
    // Works for a reversed range as well: with lo 10, hi 0 and value 5 both differences are
    // negative and the result is again a positive 127.5. Doubles keep the precision that wide
    // fields need.
    const double scaled = (static_cast<double>(c) - lo) * (steps / (static_cast<double>(hi) - lo));
    // A NaN value or an unbounded range has no step index: 0 is written.
    if (std::isfinite(scaled) && scaled > 0.0) q = static_cast<uint32_t>(std::min(std::trunc(scaled), steps));
  }
  return writer->WriteInt32C(key, static_cast<int32_t>(bits), q);
}

// Inverse of WriteQuantizedFloat; lo, hi and bits must equal those used for writing, as none of
// them is in the field. `out` is not touched when the read fails.
bool ReadQuantizedFloat(FieldKey key, BitReader* reader, float lo, float hi, uint32_t bits, float* out) {
  uint32_t raw = 0;
  if (!reader->ReadInt32C(key, static_cast<int32_t>(bits), &raw)) {
    reader->Fail(&kQuantizedReadFailed);
    return false;
  }
  // When lo equals hi the divisor becomes infinite, the quotient 0 and the result lo, so flat
  // ranges need no case of their own. The clamp below stops rounding from pushing a value outside
  // the range.
  const double v = static_cast<double>(raw) / (StepsOf(bits) / (static_cast<double>(hi) - lo)) + lo;
  const auto f = static_cast<float>(v);
  *out = std::isnan(f) ? std::min(lo, hi) : std::clamp(f, std::min(lo, hi), std::max(lo, hi));
  return true;
}

// Each axis is quantized over its own side of the box, so the step size differs by axis: a long
// side is coarser than a short one. A flat axis still writes its field, which keeps the layout
// fixed.
bool WriteQuantizedPoint(FieldKey key, BitWriter* writer, const NavBox& box, uint32_t bits, const Float3& point) {
  return writer->WriteTag(key, kFieldTagBits) && WriteQuantizedFloat(kX, writer, box.min.x, box.max.x, bits, point.x) &&
         WriteQuantizedFloat(kY, writer, box.min.y, box.max.y, bits, point.y) &&
         WriteQuantizedFloat(kZ, writer, box.min.z, box.max.z, bits, point.z);
}

// Stops at the first field that fails, so `out` may then hold a new x beside an old y and z. Use
// it only when the result is true.
bool ReadQuantizedPoint(FieldKey key, BitReader* reader, const NavBox& box, uint32_t bits, Float3* out) {
  return reader->CheckTag(key, kFieldTagBits) && ReadQuantizedFloat(kX, reader, box.min.x, box.max.x, bits, &out->x) &&
         ReadQuantizedFloat(kY, reader, box.min.y, box.max.y, bits, &out->y) &&
         ReadQuantizedFloat(kZ, reader, box.min.z, box.max.z, bits, &out->z);
}

// The lists hang off the nodes, so they are freed while the node array still exists; after
// nodes.Free() there would be no way to reach them.
void NavLinkGraphData::Clear() {
  for (int32_t i = 0; i < nodes.count; ++i) {
    NavLinkGraphNodeData& node = ArrayAt<NavLinkGraphNodeData>(nodes, i);
    node.next.Free();
    node.prev.Free();
  }
  nodes.Free();
  seeds.Free();
}

// Null when the array cannot grow. The node is constructed in place with two empty lists, which
// must be valid before ReadIndices grows them. The reader uses the pointer only until its next
// AddNode call.
NavLinkGraphNodeData* NavLinkGraphData::AddNode(const Segment3& segment) {
  auto* node = static_cast<NavLinkGraphNodeData*>(nodes.Grow(ElementWordOf<NavLinkGraphNodeData>()));
  if (node != nullptr) ::new (node) NavLinkGraphNodeData{segment, {}, {}};
  return node;
}

// Stream order: node count, raw box, then for each node point a, point b, the next list and the
// prev list, and last the seed count and seeds. ReadNavLinkGraphData depends on exactly this
// order.
bool WriteNavLinkGraphData(BitWriter* w, const NavLinkGraphData& graph) {
  // 1. Counts and indices are 8-bit fields.
  const int32_t n = graph.nodes.count;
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
  for (int32_t i = 0; i < n; ++i) {
    const Segment3& s = ArrayAt<NavLinkGraphNodeData>(graph.nodes, i).segment;
    for (const Float3& p : {s.a, s.b}) {
      // The box value comes first in each min and max, so a NaN coordinate fails the comparison
      // and never enters the box. Points (4, 0, 2) and (9, 0, 6) give the box (1, 0, 1) to (9, 1,
      // 6).
      box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
      box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
  }
  const float raw[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  // Six full 32-bit floats, minimum before maximum. The box goes ahead of the points because the
  // reader needs it to turn their step indices back into coordinates.
  if (!w->WriteBits(kBox, raw, 192)) {
    w->Fail(&kBoxWriteFailed);
    return false;
  }
  // 3.
  for (int32_t i = 0; i < n; ++i) {
    const NavLinkGraphNodeData& node = ArrayAt<NavLinkGraphNodeData>(graph.nodes, i);
    if (!WriteQuantizedPoint(kPointA, w, box, NavLinkPointBits, node.segment.a) ||
        !WriteQuantizedPoint(kPointB, w, box, NavLinkPointBits, node.segment.b)) {
      w->Fail(&kPointWriteFailed);
      return false;
    }
    if (!WriteList(w, node.next, kHasNext, kNextCount) || !WriteList(w, node.prev, kHasPrev, kPrevCount)) return false;
  }
  // 4.
  if (graph.seeds.count > NavLinkStreamMaxCount) {
    w->Fail(&kTooMany);
    return false;
  }
  // Unlike the node lists, the seeds have no presence bit: an empty set writes a count of 0.
  if (!w->WriteInt32C(kSeedCount, 8, static_cast<uint32_t>(graph.seeds.count))) {
    w->Fail(&kCountWriteFailed);
    return false;
  }
  for (int32_t i = 0; i < graph.seeds.count; ++i)
    if (!WriteIndex(w, kIndex, ArrayAt<int32_t>(graph.seeds, i))) return false;
  return true;
}

// Clears the graph first, so one object can be read into repeatedly. A false result leaves the
// nodes read so far in it, so it must not be used as a complete graph.
bool ReadNavLinkGraphData(BitReader* r, NavLinkGraphData* graph) {
  graph->Clear();
  // 2.
  uint32_t n = 0;
  if (!r->ReadInt32C(kNodeCount, 8, &n)) {
    r->Fail(&kCountReadFailed);
    return false;
  }
  float raw[6] = {};
  // One infinite or NaN bound would spoil that axis of every point. The order of minimum and
  // maximum is not checked, as ReadQuantizedFloat copes with a reversed range.
  if (!r->ReadBits(kBox, raw, 192) || !IsFinite({raw[0], raw[1], raw[2]}) || !IsFinite({raw[3], raw[4], raw[5]})) {
    r->Fail(&kBoxReadFailed);
    return false;
  }
  const NavBox box{{raw[0], raw[1], raw[2]}, {raw[3], raw[4], raw[5]}};
  // 3.
  for (uint32_t i = 0; i < n; ++i) {
    NavLinkGraphNodeData* node = graph->AddNode(Segment3{NavUnsetPoint, NavUnsetPoint});
    if (node == nullptr) {
      r->Fail(&kNoMemory);
      return false;
    }
    if (!ReadQuantizedPoint(kPointA, r, box, NavLinkPointBits, &node->segment.a) ||
        !ReadQuantizedPoint(kPointB, r, box, NavLinkPointBits, &node->segment.b)) {
      r->Fail(&kPointReadFailed);
      return false;
    }
    // The limit is the announced node count, not the number read so far: node 0 may name node 5,
    // which comes later in the stream.
    if (!ReadList(r, kHasNext, kNextCount, n, &node->next) || !ReadList(r, kHasPrev, kPrevCount, n, &node->prev))
      return false;
  }
  // 4.
  uint32_t s = 0;
  if (!r->ReadInt32C(kSeedCount, 8, &s)) {
    r->Fail(&kCountReadFailed);
    return false;
  }
  return ReadIndices(r, static_cast<int32_t>(s), n, &graph->seeds);
}

}  // namespace engine
