#pragma once
// The keyed bit-stream form of link graphs: the node count, the graph's
// box, each node's segment points quantized to 16 bits per coordinate in
// that box with its next and previous index lists, then the seeds. Counts
// and indices are 8-bit fields, so a graph of more than 255 nodes (or a
// list longer than 255) is refused by the writer; the reader refuses an
// index past the node count and a box that is not finite. The pair is also
// the script-value serializer of the link-graph class.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"
#include "world/navigation/nav_constants.h"
#include "world/navigation/nav_outlines.h"

namespace engine {

class ScriptValue;

inline constexpr int32_t NavLinkStreamMaxCount = 255;
inline constexpr uint32_t NavLinkPointBits = 16;
// The copy's stream: room for a full graph, written without tags.
inline constexpr int32_t NavLinkCopyBytes = 10600;

// A float of [min(lo, hi), max(lo, hi)] as the truncated step index of
// 2^bits - 1 steps (bits 1 to 31): never read back above the written value.
// lo == hi writes 0; a value whose index is not a finite number writes 0.
bool WriteQuantizedFloat(FieldKey key, BitWriter* writer, float lo, float hi, uint32_t bits, float value);
bool ReadQuantizedFloat(FieldKey key, BitReader* reader, float lo, float hi, uint32_t bits, float* out);

struct NavBox {
  Float3 min, max;
};
// The point's key as a tag alone, then x, y and z quantized in the box.
bool WriteQuantizedPoint(FieldKey key, BitWriter* writer, const NavBox& box, uint32_t bits, const Float3& point);
bool ReadQuantizedPoint(FieldKey key, BitReader* reader, const NavBox& box, uint32_t bits, Float3* out);

// A link graph as plain data: per node its segment and its next and
// previous index lists (i32), and the seed indices.
struct NavLinkGraphNodeData {
  Segment3 segment{NavUnsetPoint, NavUnsetPoint};
  EngineArray next;  // i32
  EngineArray prev;  // i32
};
struct NavLinkGraphData {
  EngineArray nodes;  // NavLinkGraphNodeData
  EngineArray seeds;  // i32
  NavLinkGraphData() = default;
  NavLinkGraphData(const NavLinkGraphData&) = delete;
  NavLinkGraphData& operator=(const NavLinkGraphData&) = delete;
  ~NavLinkGraphData() { Clear(); }
  void Clear();
  // A node with empty lists at the end; null when memory runs out.
  NavLinkGraphNodeData* AddNode(const Segment3& segment);
};
// The stream form of the data. The reader appends each node as it starts
// reading it, so a failed read keeps every node begun; the seeds come last.
bool WriteNavLinkGraphData(BitWriter* writer, const NavLinkGraphData& graph);
bool ReadNavLinkGraphData(BitReader* reader, NavLinkGraphData* graph);

// The graph object's nodes and seeds to the stream, and back into the given
// graph object (its arrays replaced; a failed read keeps the nodes already
// appended). False at the first field that fails, with the stream failed
// and the field's message appended.
bool WriteNavLinkGraph(BitWriter* writer, const ScriptRef& graph);
bool ReadNavLinkGraph(BitReader* reader, const ScriptRef& graph);
bool WriteNavLinkGraphValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadNavLinkGraphValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
// Registers the pair for the link-graph class (module start-up), and
// removes it (shutdown).
void RegisterNavLinkGraphSerializer();
void UnregisterNavLinkGraphSerializer();

// A new graph object read back from the graph written to a stream without
// tags (every point quantized); null when either side fails.
void CopyNavLinkGraph(const ScriptRef& graph, ScriptRef* out);

}  // namespace engine
