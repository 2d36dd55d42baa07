/*
 * Walks chains of outlines across their shared edges and stores the result as script objects,
 * either a link graph or a region tree. Graph nodes name each other by index into one node array,
 * so new nodes go at its end and insertion rewires indices instead of moving nodes.
 * BuildNavLinkGraph marks all seeds, then runs a recursive walk from each seed in turn, with one
 * visit table shared between the walks. SplitNavLinksAt works on a finished graph: it finds a link
 * that crosses two outlines, traces the pairs between them and splices those in as nodes.
 */
#include "world/navigation/nav_link_graph.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry.h"
#include "script/values/script_containers.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

constexpr uint32_t kByteWord = 0x8000001u;

const EngineArray& OutlineAt(const EngineArray& outlines, int32_t i) { return ArrayAt<EngineArray>(outlines, i); }
// Neither index is checked here, so callers test them first, mostly through ValidEntry.
const Segment3& EdgeOf(const EngineArray& outlines, int32_t outline, int32_t edge) {
  return ArrayAt<Segment3>(OutlineAt(outlines, outline), edge);
}
// Whether an adjacency entry names an outline and an edge of `outline`.
bool ValidEntry(const EngineArray& outlines, int32_t outline, int32_t neighbour, int32_t edge) {
  return neighbour >= 0 && neighbour < outlines.count && edge >= 0 && edge < OutlineAt(outlines, outline).count;
}
// Null for an outline beyond the adjacency list. The walk and the tree builder read that as an
// outline without neighbours, so the outline list may be the longer of the two.
const OutlineAdjacency* AdjacencyOf(const EngineArray& adjacency, int32_t outline) {
  return outline >= 0 && outline < adjacency.count ? &ArrayAt<OutlineAdjacency>(adjacency, outline) : nullptr;
}

// Compares without tolerance, so two edges count as touching just when their common corner is
// stored with the same values in both.
bool Exact(const Float3& p, const Float3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

Float3 NormalizedOrUp(const Float3& v) {
  const float l2 = LengthSquared(v);
  return l2 < NavLengthSqEpsilon ? Float3{0.0f, 1.0f, 0.0f} : v * (1.0f / std::sqrt(l2));
}

bool AppendInt(const ScriptRef& array, int32_t value) {
  ScriptArrayPayload* payload = GetScriptArray(array);
  return payload != nullptr && payload->PushBack(ScriptValue::FromInt(value));
}

bool AppendObject(const ScriptRef& array, ScriptObject* object) {
  ScriptArrayPayload* payload = GetScriptArray(array);
  return payload != nullptr && payload->PushBack(ScriptValue::FromObject(object));
}

// The value is destroyed by hand before its slot is taken out. Later elements move down by one,
// which would falsify links stored as indices, so the walk relies on the removed node being the
// last one.
void RemoveValueAt(const ScriptRef& array, int32_t index) {
  ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr || index < 0 || index >= payload->values.count) return;
  ArrayAt<ScriptValue>(payload->values, index).~ScriptValue();
  payload->values.RemoveAt(index, 1, ScriptArrayPayload::ValueWord);
}

void SetFirstIndex(const ScriptRef& intArray, int32_t value) {
  ScriptArrayPayload* payload = GetScriptArray(intArray);
  if (payload == nullptr || payload->values.count == 0) return;
  ArrayAt<ScriptValue>(payload->values, 0) = ScriptValue::FromInt(value);
}

// The temporary reference ends with this call. The returned record is therefore good only as long
// as something else, normally the node array, holds the node.
NavPathNode* NodeRecordAt(const ScriptRef& nodes, int32_t index) {
  return GetNavLinkNode(ScriptRef(NavNodeAt(nodes, index)));
}

int32_t CountOf(const ScriptRef& array) {
  const ScriptArrayPayload* payload = GetScriptArray(array);
  return payload != nullptr ? payload->Count() : 0;
}

// Walk state of one outline. While a walk is inside it, entered is set and done is not; done
// follows once a branch through it is kept. nodeIndex is the node through which it was entered,
// written after its branch was kept, or the seed node for a seed.
struct OutlineVisit {
  uint8_t done = 0;
  uint8_t entered = 0;
  uint8_t seed = 0;
  int32_t nodeIndex = -1;
};

// Shared by all levels of one walk. The flag failed stays set once raised, because a return of 0
// by itself merely means that nothing was kept and lets the other neighbours be tried.
struct WalkContext {
  const EngineArray& outlines;
  const EngineArray& adjacency;
  OutlineVisit* visits;
  const ScriptRef& nodes;
  bool failed = false;
};

// The walk step on outline idx, entered from outline `from` (-1 for a seed):
// 0 nothing kept, 1 the branch was built, 2 it ran into a finished junction.
int32_t WalkOutlineStrip(WalkContext& c, int32_t idx, int32_t from, int32_t depth) {
  if (depth > NavMaxOutlineDepth) {
    c.failed = true;
    return 0;
  }
  // The table is sized before the first walk and does not grow, so this reference survives the
  // recursion. Plain outlines are not tested for re-entry: a ring closes either at its seed or at
  // a junction that is entered but not done, and both answer 0, which unwinds it.
  OutlineVisit& visit = c.visits[idx];
  // 1. Another seed builds its own part.
  if (visit.seed != 0 && from != -1) return 0;
  const OutlineAdjacency* adj = AdjacencyOf(c.adjacency, idx);
  const int32_t d = adj != nullptr ? adj->neighbours.count : 0;
  // 2.
  if (d > 2 && visit.entered != 0) return visit.done != 0 ? 2 : 0;
  // 3.
  visit.entered = 1;
  bool linked = false;
  // The caller has just appended the node through which this outline is entered, so it is the last
  // one now. The index is taken before the loop because the branches below append further nodes.
  const int32_t lastIndex = CountOf(c.nodes) - 1;
  const ScriptRef last(NavNodeAt(c.nodes, lastIndex));
  NavPathNode* lastNode = GetNavLinkNode(last);
  if (lastNode == nullptr) {
    c.failed = true;
    return 0;
  }
  // 4.
  for (int32_t i = 0; i < d && !c.failed; ++i) {
    const int32_t h = ArrayAt<int32_t>(adj->neighbours, i);
    const int32_t e = ArrayAt<int32_t>(adj->sharedEdges, i);
    if (h == from || !ValidEntry(c.outlines, idx, h, e)) continue;
    ScriptRef m;
    if (!NewNavLinkNode(h, EdgeOf(c.outlines, idx, e), &m)) {
      c.failed = true;
      return 0;
    }
    // The new node names the neighbour h but carries the edge as stored in this outline. Its prev
    // is set at once, while lastNode gets its next entry after the branch was kept, so a dropped
    // node leaves no index behind.
    const int32_t mIndex = CountOf(c.nodes);
    AppendInt(GetNavLinkNode(m)->prev, lastIndex);
    AppendObject(c.nodes, m.Get());
    int32_t r = WalkOutlineStrip(c, h, idx, depth + 1);
    if (r == 2) {
      // A second entry into a finished junction joins the node after it.
      NavPathNode* first = NodeRecordAt(c.nodes, c.visits[h].nodeIndex);
      const int32_t after = first != nullptr ? FirstIndexOf(first->next) : -1;
      NavPathNode* afterNode = NodeRecordAt(c.nodes, after);
      if (afterNode == nullptr) {
        r = 0;  // a junction node without successor joins nothing
      } else {
        // The trial node m gives way to w, which names this outline and leads past the junction's
        // entry node. Say the junction was first entered by node 3, whose successor is 4, and
        // lastIndex is 9 with m at 10: w takes index 10 with prev 9 and next 4, node 9 gains next
        // 10 and node 4 gains prev 10.
        RemoveValueAt(c.nodes, CountOf(c.nodes) - 1);
        ScriptRef w;
        if (!NewNavLinkNode(idx, EdgeOf(c.outlines, idx, e), &w)) {
          c.failed = true;
          return 0;
        }
        const int32_t wIndex = CountOf(c.nodes);
        NavPathNode* wNode = GetNavLinkNode(w);
        AppendInt(lastNode->next, wIndex);
        AppendInt(wNode->prev, lastIndex);
        AppendInt(wNode->next, after);
        AppendInt(afterNode->prev, wIndex);
        AppendObject(c.nodes, w.Get());
        linked = true;
        continue;
      }
    }
    if (r == 1) {
      AppendInt(lastNode->next, mIndex);
      c.visits[h].nodeIndex = mIndex;
      linked = true;
    } else {
      // Unless the walk has failed, a step that keeps nothing has already taken back what it
      // appended. Then m is the last node again and dropping it shifts no other index.
      RemoveValueAt(c.nodes, mIndex);
    }
  }
  if (c.failed) return 0;
  // 5.-6.
  const bool end = (d == 1 && from != -1) || d == 0;
  // An outline entered from its single neighbour is an end and goes on to the cap. A seed with one
  // neighbour is not, because its walk still has to leave through that neighbour.
  if (linked && !end) {
    visit.done = 1;
    return 1;
  }
  // 7. The cap: the first edge touching neither point of the reference edge.
  if (end) {
    // The reference is the edge shared with the one neighbour. Without neighbours it is the
    // segment of the node the walk came from, which for a lone seed is the unset point pair.
    Segment3 reference{};
    const int32_t shared = d != 0 ? ArrayAt<int32_t>(adj->sharedEdges, 0) : -1;
    if (d != 0 && shared >= 0 && shared < OutlineAt(c.outlines, idx).count) {
      reference = EdgeOf(c.outlines, idx, shared);
    } else if (const Segment3* own = GetNavSegment(lastNode->segment)) {
      reference = *own;
    }
    const EngineArray& outline = OutlineAt(c.outlines, idx);
    int32_t cap = -1;
    // In a quad whose shared edge is 1, edge 0 and edge 2 each touch one of its corners and edge 1
    // touches both, so edge 3, the opposite side, becomes the cap.
    for (int32_t k = 0; k < outline.count && cap < 0; ++k) {
      const Segment3& s = ArrayAt<Segment3>(outline, k);
      if (!Exact(s.a, reference.a) && !Exact(s.a, reference.b) && !Exact(s.b, reference.a) && !Exact(s.b, reference.b))
        cap = k;
    }
    ScriptRef capNode;
    if (cap < 0 || !NewNavLinkNode(idx, ArrayAt<Segment3>(outline, cap), &capNode)) {
      c.failed = true;
      return 0;
    }
    AppendInt(lastNode->next, CountOf(c.nodes));
    AppendInt(GetNavLinkNode(capNode)->prev, lastIndex);
    AppendObject(c.nodes, capNode.Get());
    visit.done = 1;
    return 1;
  }
  // 8.
  visit.entered = 0;
  // With entered cleared, a junction that led nowhere this time can be walked again when another
  // route reaches it.
  return 0;
}

// Fills the children of one tree node depth first. The caller has already marked row as visited
// and given the node its segment. The child array is attached before it is filled, so after a
// failure the part built so far still hangs on the root.
bool AddRegionChildren(const EngineArray& outlines, const EngineArray& adjacency, uint8_t* visited, int32_t row,
                       const ScriptRef& node, int32_t depth) {
  if (depth > NavMaxOutlineDepth) return false;
  NavRefPair* x = GetNavRegionNode(node);
  if (x == nullptr) return false;
  // 1.
  ScriptRef children;
  if (!NewNavNodeArray(NavRegionNodeClass, &children)) return false;
  x->second = children;
  // 2.
  const OutlineAdjacency* adj = AdjacencyOf(adjacency, row);
  bool parentSeen = false;
  for (int32_t i = 0; adj != nullptr && i < adj->neighbours.count; ++i) {
    const int32_t h = ArrayAt<int32_t>(adj->neighbours, i);
    const int32_t e = ArrayAt<int32_t>(adj->sharedEdges, i);
    if (!ValidEntry(outlines, row, h, e)) continue;
    // The parent is already marked, so one visited neighbour is expected. With outlines 0, 1 and 2
    // all adjacent and 0 as root, 0 leads to 1 and 1 to 2; there both 0 and 1 are visited, and the
    // second one fails the build.
    if (visited[h] != 0) {
      // A second visited neighbour: a cycle or a doubly shared edge.
      if (parentSeen) return false;
      parentSeen = true;
      continue;
    }
    visited[h] = 1;
    ScriptRef child, segment;
    NewNavScriptObject(NavRegionNodeClass, &child);
    NavRefPair* k = GetNavRegionNode(child);
    if (k == nullptr || !NewNavSegment(EdgeOf(outlines, row, e), &segment)) return false;
    k->first = segment;
    AppendObject(children, child.Get());
    if (!AddRegionChildren(outlines, adjacency, visited, h, child, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

NavRefPair* GetNavLinkGraph(const ScriptRef& graph) { return GetNavValue<NavRefPair>(graph, NavLinkGraphClass); }
NavPathNode* GetNavLinkNode(const ScriptRef& node) { return GetNavValue<NavPathNode>(node, NavLinkNodeClass); }
NavRefPair* GetNavRegionNode(const ScriptRef& node) { return GetNavValue<NavRefPair>(node, NavRegionNodeClass); }
Segment3* GetNavSegment(const ScriptRef& segment) {
  auto* value = GetNavValue<NavSegmentValue>(segment, NavSegmentClass);
  return value != nullptr ? &value->segment : nullptr;
}

bool NewScriptIntArray(ScriptRef* out) { return NewScriptArray(out, ScriptType::Int()) && *out; }

// When no slot is found for the class, the element type is set with a null class and the array is
// still requested.
bool NewNavNodeArray(uint32_t nodeClass, ScriptRef* out) {
  ScriptType type;
  const ScriptClassSlot* slot = FindNavClassSlot(nodeClass);
  type.SetObject(slot != nullptr ? slot->Class() : nullptr);
  return NewScriptArray(out, type) && *out;
}

bool NewNavSegment(const Segment3& segment, ScriptRef* out) {
  NavSegmentValue value;
  value.segment = segment;
  BoxNavValue(NavSegmentClass, &value, out);
  return static_cast<bool>(*out);
}

// After a failure *out may hold a node with some of its parts missing, so the result has to be
// tested before the node is linked anywhere.
bool NewNavLinkNode(int32_t outline, const Segment3& segment, ScriptRef* out) {
  NewNavScriptObject(NavLinkNodeClass, out);
  NavPathNode* node = GetNavLinkNode(*out);
  if (node == nullptr) return false;
  node->outline = outline;
  return NewNavSegment(segment, &node->segment) && NewScriptIntArray(&node->next) && NewScriptIntArray(&node->prev);
}

ScriptObject* NavNodeAt(const ScriptRef& nodes, int32_t index) {
  const ScriptArrayPayload* payload = GetScriptArray(nodes);
  if (payload == nullptr || index < 0 || index >= payload->Count()) return nullptr;
  return payload->At(index).AsObject();
}

int32_t FirstIndexOf(const ScriptRef& intArray) {
  const ScriptArrayPayload* payload = GetScriptArray(intArray);
  return payload != nullptr && payload->Count() > 0 ? payload->At(0).AsInt() : -1;
}

// ---------------------------------------------------------------------------
// Link graph and region tree

bool BuildNavLinkGraph(const EngineArray& outlines, const EngineArray& adjacency, const EngineArray& seedOutlines,
                       const ScriptRef& graph) {
  NavRefPair* g = GetNavLinkGraph(graph);
  if (g == nullptr) return false;
  // 1.
  if (!NewNavNodeArray(NavLinkNodeClass, &g->first) || !NewScriptIntArray(&g->second)) return false;
  // 2.
  EngineArray visits;
  // Filled from a default record rather than with zeros because nodeIndex has to start at -1,
  // which NodeRecordAt answers with null.
  const OutlineVisit initial;
  if (!visits.ResizeFilled(outlines.count, ElementWordOf<OutlineVisit>(), &initial)) return false;
  auto* v = static_cast<OutlineVisit*>(visits.items);
  // All seeds are marked before the first walk, so that an early walk already stops at the
  // outlines of later seeds. An index out of range is passed over here and fails the build in the
  // loop below.
  for (int32_t i = 0; i < seedOutlines.count; ++i) {
    const int32_t o = ArrayAt<int32_t>(seedOutlines, i);
    if (o >= 0 && o < outlines.count) v[o].seed = 1;
  }
  // 3.
  WalkContext context{outlines, adjacency, v, g->first};
  bool ok = true;
  for (int32_t i = 0; i < seedOutlines.count && ok; ++i) {
    const int32_t o = ArrayAt<int32_t>(seedOutlines, i);
    ScriptRef seed;
    // A seed node has no edge of its own and gets the unset point pair as its segment. It must be
    // appended right before the walk, which takes the last node as its starting point.
    ok = o >= 0 && o < outlines.count && NewNavLinkNode(o, Segment3{NavUnsetPoint, NavUnsetPoint}, &seed);
    if (!ok) break;
    const int32_t k = CountOf(g->first);
    AppendInt(g->second, k);
    AppendObject(g->first, seed.Get());
    v[o].nodeIndex = k;
    ok = WalkOutlineStrip(context, o, -1, 0) == 1 && !context.failed;
  }
  visits.Free();
  return ok;
}

bool BuildNavRegionTree(const EngineArray& outlines, const EngineArray& adjacency, int32_t rootOutline, ScriptRef* root) {
  // 1.
  root->Reset();
  if (rootOutline < 0 || rootOutline >= outlines.count) return false;
  NewNavScriptObject(NavRegionNodeClass, root);
  NavRefPair* node = GetNavRegionNode(*root);
  if (node == nullptr || !NewNavSegment(Segment3{NavUnsetPoint, NavUnsetPoint}, &node->first)) return false;
  // 2.-3.
  EngineArray visited;
  // The marks are freed by hand, so once they are allocated the function runs through to Free
  // whether or not the tree succeeds.
  const uint8_t zero = 0;
  if (!visited.ResizeFilled(outlines.count, kByteWord, &zero)) return false;
  auto* marks = static_cast<uint8_t*>(visited.items);
  marks[rootOutline] = 1;
  const bool ok = AddRegionChildren(outlines, adjacency, marks, rootOutline, *root, 0);
  visited.Free();
  return ok;
}

// ---------------------------------------------------------------------------
// Path insertion

void InsertLinkPath(const ScriptRef& nodes, const EngineArray& path, int32_t after) {
  NavPathNode* afterNode = NodeRecordAt(nodes, after);
  if (path.count == 0 || afterNode == nullptr) return;
  // 8. Read first: the old successor must exist.
  const int32_t oldNext = FirstIndexOf(afterNode->next);
  if (NodeRecordAt(nodes, oldNext) == nullptr) return;
  const int32_t first = CountOf(nodes);
  for (int32_t k = 0; k < path.count; ++k) {
    ScriptRef node;
    NewNavScriptObject(NavLinkNodeClass, &node);
    NavPathNode* record = GetNavLinkNode(node);
    if (record == nullptr) break;
    // Each node is first written as if its neighbours in the array were its neighbours in the
    // chain; the two ends are corrected afterwards. With 10 nodes, after = 3, old successor 4 and
    // three pairs, nodes 10 to 12 are made. Then 3 leads to 10, 12 leads to 4 instead of 13, 10
    // has prev 3 instead of 9, and 4 has prev 12.
    const int32_t count = CountOf(nodes);
    if (!NewScriptIntArray(&record->next) || !AppendInt(record->next, count + 1) || !NewScriptIntArray(&record->prev) ||
        !AppendInt(record->prev, count - 1) || !NewNavSegment(ArrayAt<Segment3>(path, k), &record->segment)) {
      break;
    }
    // The pair does not come from the outline this graph was built on, so the node names none.
    record->outline = -1;
    if (!AppendObject(nodes, node.Get())) break;
  }
  const int32_t last = CountOf(nodes) - 1;
  if (last < first) return;  // nothing was made
  // 9.-12. The made chain replaces the link; a chain cut short by a failed
  // creation still ends at the old successor.
  SetFirstIndex(afterNode->next, first);
  SetFirstIndex(NodeRecordAt(nodes, last)->next, oldNext);
  SetFirstIndex(NodeRecordAt(nodes, first)->prev, after);
  SetFirstIndex(NodeRecordAt(nodes, oldNext)->prev, last);
}

// ---------------------------------------------------------------------------
// Subdivision

bool RayHitsOutline(const Float3& origin, const Float3& dir, float maxT, const EngineArray& outline, Float3* hit) {
  if (outline.count < 3) return false;
  // The fan uses the start point of each edge alone, so the edges must be chained in order. A quad
  // gives the triangles of corners 0, 2, 1 and 0, 3, 2.
  const Float3 p0 = ArrayAt<Segment3>(outline, 0).a;
  for (int32_t i = 2; i < outline.count; ++i) {
    const Float3& pi = ArrayAt<Segment3>(outline, i).a;
    const Float3& pj = ArrayAt<Segment3>(outline, i - 1).a;
    float t = 0.0f;
    // The swapped corners are tried when the first order misses, and t then belongs to whichever
    // test hit. The first triangle with t in range answers, without a search for a nearer one.
    if (RayHitsTriangle(origin, dir, p0, pi, pj, &t) == 0 && RayHitsTriangle(origin, dir, p0, pj, pi, &t) == 0) continue;
    if (t > 0.0f && t < maxT) {
      *hit = origin + dir * t;
      return true;
    }
  }
  return false;
}

bool LocateLinkCrossings(const ScriptRef& nodes, int32_t r, const EngineArray& outlines, Segment3* first,
                         Segment3* second, int32_t* firstOutline, int32_t* secondOutline) {
  // 1.
  NavPathNode* s = NodeRecordAt(nodes, r);
  // With several successors it would be unclear which link is meant, and without one there is no
  // link.
  if (s == nullptr || CountOf(s->next) != 1) return false;
  NavPathNode* t = NodeRecordAt(nodes, FirstIndexOf(s->next));
  const Segment3* ss = s != nullptr ? GetNavSegment(s->segment) : nullptr;
  const Segment3* ts = t != nullptr ? GetNavSegment(t->segment) : nullptr;
  if (ss == nullptr || ts == nullptr) return false;
  // 2.-3.
  const Float3 railA = ts->a - ss->a, railB = ts->b - ss->b;
  if (LengthSquared(railA) < NavLengthSqEpsilon || LengthSquared(railB) < NavLengthSqEpsilon) return false;
  const float lenA = Length(railA), lenB = Length(railB);
  const Float3 dirA = railA * (1.0f / lenA), dirB = railB * (1.0f / lenB);
  // 4.
  if (outlines.count == 0) return false;
  int32_t found = 0;
  for (int32_t i = 0; i < outlines.count; ++i) {
    Float3 hitA{}, hitB{};
    const bool a = RayHitsOutline(ss->a, dirA, lenA, OutlineAt(outlines, i), &hitA);
    const bool b = RayHitsOutline(ss->b, dirB, lenB, OutlineAt(outlines, i), &hitB);
    // An outline counts when both rails hit it strictly between the nodes. The third such outline
    // ends the search with false, at which point the outputs have already been written.
    if (!a || !b) continue;
    if (found == 2) return false;
    (found == 0 ? *first : *second) = Segment3{hitA, hitB};
    (found == 0 ? *firstOutline : *secondOutline) = i;
    ++found;
  }
  // 5. A link crossed in one outline only has nothing to trace towards.
  if (found < 2) return false;
  // 6. The crossing nearer to the link's start first.
  const Float3 ms = ss->PointAt(NavMidFraction);
  const Float3 m1 = first->PointAt(NavMidFraction);
  const Float3 m2 = second->PointAt(NavMidFraction);
  if (LengthSquared(ms - m1) > LengthSquared(ms - m2)) {
    std::swap(*first, *second);
    std::swap(*firstOutline, *secondOutline);
  }
  return true;
}

bool TraceLinkAcrossOutlines(EngineArray* path, const EngineArray& outlines, const EngineArray& adjacency,
                             const Segment3& start, const Segment3& end, int32_t startOutline, int32_t endOutline) {
  if (startOutline < 0 || startOutline >= outlines.count) return false;
  // 1.-4.
  path->Grow(SegmentWord, &start);
  // Each rail gets an upright plane through it, spanned by its direction and the up axis. The link
  // plane runs through start.a, end.a and end.b with its normal turned upwards; when these points
  // lie on one line, the up vector stands in for the normal.
  const Float3 dir1 = NormalizedOrUp(end.a - start.a), dir2 = NormalizedOrUp(end.b - start.b);
  const Float3 normalA = Cross(dir1, NavUpAxis), normalB = Cross(dir2, NavUpAxis);
  Float3 n = NormalizedOrUp(Cross(end.b - start.a, end.a - start.a));
  if (Dot(n, NavUpAxis) < 0.0f) n = -n;
  const float d = Dot(n, start.a);
  // 5.
  Segment3 entry = start;
  int32_t cur = startOutline;
  int32_t steps = 0;
  while (cur != endOutline) {
    // 6. The exit edge: on or above the link plane, crossed by both rail
    // planes, not the entry edge.
    const EngineArray& outline = OutlineAt(outlines, cur);
    int32_t exit = -1;
    Float3 hitA = NavUnsetPoint, hitB = NavUnsetPoint;
    for (int32_t k = 0; k < outline.count && exit < 0; ++k) {
      const Segment3& edge = ArrayAt<Segment3>(outline, k);
      // The edge the walk came in through also meets both rail planes, so without this test the
      // walk could turn straight back.
      if (edge.Coincides(entry)) continue;
      if (!(Dot(n, edge.a) >= d && Dot(n, edge.b) >= d)) continue;
      if (SegmentCrossesPlane(edge.a, edge.b, start.a, normalA, &hitA) == 0) continue;
      if (SegmentCrossesPlane(edge.a, edge.b, start.b, normalB, &hitB) == 0) continue;
      // The loop stops here, so hitA and hitB both belong to this edge; values left by an edge
      // that met just one plane have been overwritten.
      exit = k;
    }
    // 7.
    const OutlineAdjacency* adj = AdjacencyOf(adjacency, cur);
    // The exit edge must also be a shared one, as its adjacency entry names the next outline. An
    // exit on the open border fails the trace.
    int32_t j = -1;
    for (int32_t i = 0; exit >= 0 && adj != nullptr && i < adj->sharedEdges.count && i < adj->neighbours.count && j < 0;
         ++i)
      if (ArrayAt<int32_t>(adj->sharedEdges, i) == exit) j = i;
    if (j < 0) return false;
    // Stops a walk that circles without meeting the end outline: with 4 outlines, 4 crossings pass
    // and the fifth fails.
    if (steps >= outlines.count) return false;
    ++steps;
    // Taken as a copy because the Grow below may move the array's storage.
    const Segment3 p = ArrayAt<Segment3>(*path, path->count - 1);
    // The hits lie on the outline's edge, so they are projected onto the rails, measured from the
    // previous pair. With p.a at x = 0 and dir1 along x, a hit at (3, 0.5, 0) gives qa = 3 and the
    // point (3, 0, 0). A following hit at x = 2 would give -1, which is clamped to 0 so that the
    // path does not run backwards.
    const float qa = std::max(0.0f, Dot(dir1, hitA - p.a)), qb = std::max(0.0f, Dot(dir2, hitB - p.b));
    const Segment3 next{p.a + dir1 * qa, p.b + dir2 * qb};
    path->Grow(SegmentWord, &next);
    entry = ArrayAt<Segment3>(outline, exit);
    cur = ArrayAt<int32_t>(adj->neighbours, j);
    if (cur < 0 || cur >= outlines.count) return false;
  }
  // 8.
  path->Grow(SegmentWord, &end);
  return true;
}

bool SplitNavLinksAt(const ScriptRef& graph, const EngineArray& outlines, const EngineArray& adjacency) {
  NavRefPair* g = GetNavLinkGraph(graph);
  if (g == nullptr) return false;
  // The count is taken once, which suffices because the function returns after the first
  // insertion.
  const int32_t count = CountOf(g->first);
  for (int32_t j = 0; j < count; ++j) {
    Segment3 first{NavUnsetPoint, NavUnsetPoint}, second{NavUnsetPoint, NavUnsetPoint};
    int32_t firstOutline = 0, secondOutline = 0;
    if (!LocateLinkCrossings(g->first, j, outlines, &first, &second, &firstOutline, &secondOutline)) continue;
    EngineArray path;
    const bool traced = TraceLinkAcrossOutlines(&path, outlines, adjacency, first, second, firstOutline, secondOutline);
    // LocateLinkCrossings has made sure that node j has a successor, and a traced path holds at
    // least its start and end pairs, as the insertion needs. A link that cannot be traced is
    // passed over for the next, and the path is freed in both cases.
    if (traced) InsertLinkPath(g->first, path, j);
    path.Free();
    if (traced) return true;
  }
  return false;
}

}  // namespace engine
