/*
 * Moves link graphs between script objects and the bit stream, passing through the plain
 * NavLinkGraphData in both directions. The writer gathers nodes and seeds into that data before it
 * encodes them; the reader decodes the whole data first and then builds the script objects. The
 * same two functions serve the value serializer and CopyNavLinkGraph, which writes to memory and
 * reads the result back.
 */
#include "world/navigation/nav_link_stream.h"

#include <vector>

#include "engine/script/values/script_value.h"
#include "script/values/script_containers.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

BitStreamMessage kObjectFailed{"navigation: a link-graph object could not be made", -1};

// Appends to the list; a reference that is no script array adds nothing.
void CopyInts(const ScriptRef& from, EngineArray* to) {
  if (const ScriptArrayPayload* a = GetScriptArray(from)) {
    for (int32_t i = 0; i < a->Count(); ++i) {
      const int32_t v = a->At(i).AsInt();
      to->Grow(ElementWordOf<int32_t>(), &v);
    }
  }
}

// An empty list still becomes an empty script array, not a null reference.
bool FillInts(const EngineArray& from, ScriptRef* to) {
  if (!NewScriptIntArray(to)) return false;
  ScriptArrayPayload* a = GetScriptArray(*to);
  for (int32_t i = 0; i < from.count; ++i) a->PushBack(ScriptValue::FromInt(ArrayAt<int32_t>(from, i)));
  return true;
}

}  // namespace

bool WriteNavLinkGraph(BitWriter* w, const ScriptRef& graph) {
  NavLinkGraphData data;
  const NavRefPair* g = GetNavLinkGraph(graph);
  if (const ScriptArrayPayload* nodes = g != nullptr ? GetScriptArray(g->first) : nullptr) {
    for (int32_t i = 0; i < nodes->Count(); ++i) {
      const NavPathNode* record = GetNavLinkNode(ScriptRef(nodes->At(i).AsObject()));
      const Segment3* segment = record != nullptr ? GetNavSegment(record->segment) : nullptr;
      // A missing node or segment still takes a place with unset points, because next, prev and
      // the seeds name nodes by position. If node 1 of three were dropped, index 2 would lie past
      // the end.
      NavLinkGraphNodeData* node = data.AddNode(segment != nullptr ? *segment : Segment3{NavUnsetPoint, NavUnsetPoint});
      if (node == nullptr || record == nullptr) continue;
      CopyInts(record->next, &node->next);
      CopyInts(record->prev, &node->prev);
    }
  }
  if (g != nullptr) CopyInts(g->second, &data.seeds);
  return WriteNavLinkGraphData(w, data);
}

bool ReadNavLinkGraph(BitReader* r, const ScriptRef& graph) {
  NavRefPair* g = GetNavLinkGraph(graph);
  // Both arrays are replaced before anything is read, so the graph's former content is gone even
  // if the read then fails.
  if (g == nullptr || !NewNavNodeArray(NavLinkNodeClass, &g->first) || !NewScriptIntArray(&g->second)) {
    r->Fail(&kObjectFailed);
    return false;
  }
  NavLinkGraphData data;
  const bool read = ReadNavLinkGraphData(r, &data);
  // Every node read, or begun, becomes a node object, and every seed read
  // before a failure stays: a failed read keeps what it had built.
  ScriptArrayPayload* nodes = GetScriptArray(g->first);
  for (int32_t i = 0; i < data.nodes.count; ++i) {
    const NavLinkGraphNodeData& from = ArrayAt<NavLinkGraphNodeData>(data.nodes, i);
    ScriptRef node;
    NewNavScriptObject(NavLinkNodeClass, &node);
    // A node object that could not be made shows up here as a null record, which the condition
    // tests before it uses the record's fields.
    NavPathNode* record = GetNavLinkNode(node);
    if (record == nullptr || !NewNavSegment(from.segment, &record->segment) || !FillInts(from.next, &record->next) ||
        !FillInts(from.prev, &record->prev)) {
      r->Fail(&kObjectFailed);
      return false;
    }
    // The stream data has no outline, so a node read back gets -1 whatever the written one held.
    record->outline = -1;
    nodes->PushBack(ScriptValue::FromObject(node.Get()));
  }
  ScriptArrayPayload* seeds = GetScriptArray(g->second);
  for (int32_t i = 0; i < data.seeds.count; ++i) seeds->PushBack(ScriptValue::FromInt(ArrayAt<int32_t>(data.seeds, i)));
  return read;
}

bool WriteNavLinkGraphValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const ScriptRef graph(value.AsObject());
  // WriteNavLinkGraph would write an empty graph for a foreign object; refusing here prevents
  // that.
  if (GetNavLinkGraph(graph) == nullptr) return false;
  return WriteNavLinkGraph(writer, graph);
}

bool ReadNavLinkGraphValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  const ScriptRef graph(value != nullptr ? value->AsObject() : nullptr);
  // The value must already hold a graph object, which is filled in place.
  if (GetNavLinkGraph(graph) == nullptr) return false;
  return ReadNavLinkGraph(reader, graph);
}

void RegisterNavLinkGraphSerializer() {
  RegisterScriptValueSerializer(NavLinkGraphClass, &WriteNavLinkGraphValue, &ReadNavLinkGraphValue, 0xffffffffu);
}

void UnregisterNavLinkGraphSerializer() { UnregisterValueSerializer(NavLinkGraphClass); }

void CopyNavLinkGraph(const ScriptRef& graph, ScriptRef* out) {
  // Emptied before graph is read, so out must not be the same reference as graph.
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
  // The reader sees just the bytes and bits written, not the whole buffer, and uses the writer's
  // tag mode, since the two must agree on the layout.
  ConstBitBufferView in{bytes.data(), writer.BytesWritten()};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  // A copy that was only partly read is dropped and out stays null.
  if (ReadNavLinkGraph(&reader, copy)) *out = copy;
}

}  // namespace engine
