/*
 * Prices, filters and gathers faces for navigation searches, and floods a layer's face graph up to
 * a cost limit. A flood sizes and resets one node per face, turns the valid start faces into
 * 16-bit ids and hands them to SearchFaceGraph with a query that has no goal. The two edge options
 * must be set on the graph before an edge walker is made, because the walker copies them. The
 * nodes keep the result until the next reset, so closed faces are read from them afterwards. The
 * test floor builder supplies small linked meshes for such searches.
 */
#include "world/navigation/nav_callbacks.h"

#include <algorithm>
#include <cstdio>

#include "world/navigation/nav_layers.h"

namespace engine {

using nav::NavEdge;
using nav::NavFace;
using nav::NavMeshLayer;

namespace {
// Area type names: types 0 and 1 share the first.
constexpr const char* kAreaNames[2] = {"ground", "rough"};
constexpr const char* kDescribeFormat = "%s: %.2f\n";
// Compared with squared quantities below, so it stands for a length of about 0.001.
constexpr float Epsilon = 1e-6f;
}  // namespace

// ---------------------------------------------------------------------------
// Costs

float NavAreaCost::GetCost(uint32_t flags, float base) {
  if (flags == 0) return 1.0f;
  seenFlags |= flags;
  // Starting from the cap means that flags with none of bits 0..2 set answer CostCap. With flags
  // 3, base 2 and factors 3 and 1.5 the candidates are 6 and 3, and 3 is the answer.
  float cost = CostCap;
  for (int32_t i = 0; i < 3; ++i)
    if ((flags & (1u << i)) != 0) cost = std::min(cost, base * factor[i]);
  return cost;
}

// Factors of 1.0 or less keep their value: 1, 2 and 0.5 scaled by 3 become 1, 6 and 0.5.
void NavAreaCost::ScalePenalties(float s) {
  for (float& f : factor)
    if (f > 1.0f) f *= s;
}

int32_t NavAreaCost::SetFactor(int32_t i, float f) {
  if (i >= 0 && i < 3) factor[i] = f;
  return i;
}

void NavAreaCost::ResetFactors() {
  // The clamp to 3 keeps a larger factorCount from writing past the array; a smaller one leaves
  // the later factors as they were.
  for (int32_t i = 0; i < std::min(factorCount, 3); ++i) factor[i] = 1.0f;
}

// Appends three lines to the text without clearing it first. Indices 0 and 1 both print the first
// name, so two lines start alike and differ only in their factor.
void NavAreaCost::Describe(EngineString& text) const {
  for (int32_t i = 0; i < 3; ++i) {
    char line[96];
    std::snprintf(line, sizeof(line), kDescribeFormat, kAreaNames[i < 2 ? 0 : 1], static_cast<double>(factor[i]));
    text.Append(line);
  }
}

void NavAreaCost::SetUsageCost(float k, float c) {
  usageK = k;
  usageC = c;
  // Tests the squared size of both coefficients, so a tiny price counts as none: k = 0.0005 with c
  // = 0 gives 0.00000025 and leaves usage off. The sign of k or c does not matter here.
  usageEnabled = k * k + c * c > Epsilon ? 1 : 0;
}

float NavCost::WithUsage(const NavAreaCost& cost, uint32_t edgeWord, float base) {
  // With base 2, k 0.5, c 1 and a counter of 3 this is 2 + (1 + 1) x 3 = 8. A counter of 0 leaves
  // the base unchanged.
  return base + (base * cost.usageK + cost.usageC) * static_cast<float>(NavUsage::Counter(edgeWord));
}

bool NavCastFilter::AcceptFace(const NavMeshLayer& layer, int32_t faceIndex) const {
  // Without a face filter every face passes; a cost record alone only prices faces and refuses
  // none.
  if (faceFilter == nullptr) return true;
  return NavFaceFilter::AcceptFlags(layer.FaceUserWord(faceIndex), faceFilter->PackedWord());
}

float NavCastFilter::FaceCost(const NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex, float base) const {
  if (costRecord == nullptr) return base;
  // Unflagged faces travel at the plain distance; the record prices the
  // flagged ones.
  const uint32_t flags = layer.FaceUserWord(faceIndex) & 0x7u;
  float cost = flags != 0 ? costRecord->GetCost(flags, base) : base;
  // Usage is charged only for a real crossing (edgeIndex is negative without one) and only where
  // the layer stores words per edge.
  if (costRecord->usageEnabled != 0 && edgeIndex >= 0 && layer.edgeUserStride > 0) {
    const int32_t* words = NavGeometry::GetEdgeUserData(const_cast<NavMeshLayer*>(&layer), edgeIndex, false);
    // The usage price is worked out from the area cost, not from the plain distance, so the two
    // prices compound.
    if (words != nullptr) cost = NavCost::WithUsage(*costRecord, static_cast<uint32_t>(*words), cost);
  }
  return cost;
}

void NavScriptCostCallback::GetCost(float out[2], const NavCostQueryRecord& record, uint32_t word) {
  float base = record.baseCost;
  // With both a category and an id set, both provider calls are made and the second result
  // replaces the first. Without a provider the base cost stands.
  if (provider_ != nullptr && record.category != 0) base = provider_->CostByCategory(record.category, &record, word);
  if (provider_ != nullptr && record.hasId != 0) base = provider_->CostById(record.id, &record);
  out[0] = out[1] = base;
}

bool NavScriptCostCallback::GetId(const NavCostQueryRecord& record, uint32_t* out) const {
  // Without an id, out is left unwritten, so callers must check the answer first.
  if (record.hasId == 0) return false;
  *out = record.id;
  return true;
}

// ---------------------------------------------------------------------------
// Collectors

bool NavFaceSet::OnFace(int32_t face) {
  constexpr uint32_t word = ElementWordOf<int32_t>();
  const int32_t* begin = ArrayItems<int32_t>(*ids_);
  // The binary search relies on the list being sorted already. The insertion index is computed
  // before InsertAt runs, so the pointers into the list are not needed once its storage may move.
  const int32_t* at = std::lower_bound(begin, begin + ids_->count, face);
  if (at == begin + ids_->count || *at != face) ids_->InsertAt(static_cast<int32_t>(at - begin), 1, &face, word);
  return true;
}

bool NavNearestPointCollector::OnFace(const NavMeshLayer* layer, int32_t face) {
  Float3 q;
  nav::ClosestPointOnFace(*layer, face, position, &q);
  const float d2 = LengthSquared(q - position);
  // A negative distance marks that nothing is stored yet, so the first face is taken whatever its
  // distance. The strict comparison lets the earlier face win a tie.
  if (bestSquaredDistance < 0.0f || d2 < bestSquaredDistance) {
    best = q;
    bestSquaredDistance = d2;
  }
  return bestSquaredDistance > Epsilon;
}

void CopyIntList(const int32_t* values, int32_t count, EngineArray* out) {
  if (out == nullptr) return;
  constexpr uint32_t word = ElementWordOf<int32_t>();
  out->count = 0;
  // The list was emptied above, so a count of zero or less, or a failed reserve, leaves it empty
  // instead of keeping old values.
  if (count <= 0 || !out->Reserve(count, word)) return;
  for (int32_t i = 0; i < count; ++i) out->Grow(word, &values[i]);
}

// ---------------------------------------------------------------------------
// Face graph

NavFaceGraph::NavFaceGraph(const NavMeshLayer* l) : SearchGraph(l) {}

NavFaceGraph::~NavFaceGraph() {
  nodes.Free();
  startNodes.Free();
  startPositions.Free();
}

int32_t NavFaceGraph::NodeCount() const { return layer->baseFaceCount + layer->addedFaceCount; }

void NavFaceGraph::Begin(SearchQuery*) {
  // Resetting also drops the cached centres and closed marks, which would otherwise carry over
  // into the next search.
  for (int32_t i = 0; i < nodes.count; ++i) ArrayAt<Node>(nodes, i) = Node{};
}

uint16_t NavFaceGraph::NeighbourAcross(uint16_t, int32_t edge) const {
  // The low 16 bits are enough because Search refuses layers above MaxNodes, which keeps node ids
  // within 0..65534. A border edge's 0xffffffff becomes 0xffff, which is therefore no node; the
  // edge walker skips edges without an opposite edge.
  return static_cast<uint16_t>(layer->Edge(edge).oppositeFace & 0xffffu);
}

float NavFaceGraph::EdgeCost(int32_t edge, SearchQuery*) {
  const NavEdge& e = layer->Edge(edge);
  // An edge names only the face across it, so the face on its own side is read from its twin. The
  // mask keeps the low 22 bits of the stored face.
  const int32_t here = e.oppositeEdge >= 0 ? static_cast<int32_t>(layer->Edge(e.oppositeEdge).oppositeFace & 0x3fffff) : -1;
  const int32_t there = static_cast<int32_t>(e.oppositeFace & 0x3fffff);
  if (here < 0 || e.oppositeFace == 0xffffffffu) return 0.0f;
  return Distance(GetCentre(here), GetCentre(there));
}

Float3 NavFaceGraph::GetCentre(int32_t node) {
  Node& n = NodeAt(node);
  // Computed on first use and kept in the node until Begin, as a flood asks for the same centre
  // from several neighbours.
  if (n.centreCached == 0) {
    Vector4 c;
    nav::GetFaceCentre(*layer, static_cast<uint32_t>(node & 0xffff), &c);
    n.centre = nav::Vector4ToFloat3(c);
    n.centreCached = 1;
  }
  return n.centre;
}

namespace {

// Steps only to faces whose cost through the step stays within the limit;
// never names a goal, so the search floods everything within it.
class CostLimitQuery final : public SearchQuery {
 public:
  CostLimitQuery(NavFaceGraph* graph, float limit) : graph_(graph), limit_(limit) {}
  bool Accept(uint16_t from, uint16_t to) override {
    // A path cost of 3 and a step of 1.5 make 4.5, which a limit of 4 refuses and a limit of 4.5
    // still accepts.
    return graph_->GetCost(from) + Distance(graph_->GetCentre(from), graph_->GetCentre(to)) <= limit_;
  }
  bool IsGoal(uint16_t, float) override { return false; }

 private:
  NavFaceGraph* graph_;
  float limit_;
};

}  // namespace

int32_t NavFaceGraph::Search(const Float3* positions, const int32_t* startFaces, int32_t startCount, float limit,
                             uint8_t option1, uint8_t option2, FaceCostMap* scratch) {
  skipFlagged = option1;
  checkTwin = option2;
  const int32_t count = NodeCount();
  // Parents and neighbours are 16-bit node ids: a larger layer would make
  // the search visit wrong faces.
  if (count > MaxNodes) return -1;
  if (!nodes.Resize(count, ElementWordOf<Node>())) return -1;
  CostLimitQuery query(this, limit);
  // The reset has to come before the start loop, since GetCentre stores centres in the nodes.
  Begin(&query);
  startNodes.count = 0;
  startPositions.count = 0;
  for (int32_t i = 0; i < startCount; ++i) {
    // Start faces outside the layer are dropped, so an entry's index in startNodes can be lower
    // than in the caller's list. startPositions skips the same entries and stays in step.
    if (startFaces[i] < 0 || startFaces[i] >= count) continue;
    const auto id = static_cast<uint16_t>(startFaces[i]);
    startNodes.Grow(ElementWordOf<uint16_t>(), &id);
    const Float3 p = positions != nullptr ? positions[i] : GetCentre(startFaces[i]);
    startPositions.Grow(ElementWordOf<Float3>(), &p);
  }
  SearchFaceGraph(this, startNodes.count, static_cast<const uint16_t*>(startNodes.items), &query, scratch);
  int32_t closedCount = 0;
  // closed is 0 or 1, so the sum is the number of closed faces, start faces included when the
  // search closed them.
  for (int32_t i = 0; i < count; ++i) closedCount += ArrayAt<Node>(nodes, i).closed;
  return closedCount;
}

void NavFaceGraph::CollectClosed(EngineArray* bits) const {
  const int32_t count = NodeCount();
  // Rounds up to whole words: 33 nodes need 2. Node 37 is bit 5 of word 1.
  const int32_t words = (count + 31) / 32;
  const uint32_t zero = 0;
  bits->count = 0;
  bits->ResizeFilled(words, ElementWordOf<uint32_t>(), &zero);
  // Bounded by the node array too, so a graph that has not searched yet gives only zero bits.
  for (int32_t i = 0; i < std::min(count, nodes.count); ++i)
    if (ArrayAt<Node>(nodes, i).closed != 0) ArrayAt<uint32_t>(*bits, i >> 5) |= 1u << (i & 31);
}

NavFaceEdgeWalker::NavFaceEdgeWalker(const SearchGraph* graph)
    : layer(graph->layer), skipFlagged(graph->skipFlagged), checkTwin(graph->checkTwin) {}

void NavFaceEdgeWalker::Begin(int32_t faceIndex) {
  face = &layer->Face(faceIndex);
  current = face->userEdgeCount >= 1 ? face->firstUserEdge : face->firstEdge;
  if (face->edgeCount <= 0 && face->userEdgeCount <= 0) {
    current = -1;
    return;
  }
  // The first edge gets the same test as later ones; when it is refused the walk moves on at once,
  // so GetEdge is usable right after Begin unless IsDone.
  if (!Accept()) Next();
}

int32_t NavFaceEdgeWalker::Visit(int32_t, int32_t, const NavFace*) { return 0; }

int32_t NavFaceEdgeWalker::Next() {
  for (;;) {
    const int32_t successor = NextFaceEdge(*face, current);
    // The run, user or plain, is determined from the edge being left, so this must happen before
    // current moves to the successor.
    const int32_t lastOfRun = current >= face->firstEdge && current < face->firstEdge + face->edgeCount
                                  ? face->firstEdge + face->edgeCount - 1
                                  : face->firstUserEdge + face->userEdgeCount - 1;
    current = successor;
    if (current == -1) return -1;
    if (int32_t answer = Visit(lastOfRun, successor, face); answer != 0) return answer;
    if (Accept()) return current;
  }
}

bool NavFaceEdgeWalker::Accept() const {
  if (current < 0) return false;
  const NavEdge& e = layer->Edge(current);
  if (e.oppositeEdge == -1) return false;
  if (skipFlagged != 0 && (e.flags & SkipFlag) != 0) return false;
  // With this option the far side counts as well: the twin must itself have an opposite edge and
  // must not carry the skip flag.
  if (checkTwin != 0) {
    const NavEdge& twin = layer->Edge(e.oppositeEdge & 0x3fffff);
    if (twin.oppositeEdge == -1 || (twin.flags & SkipFlag) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

NavRuntimeObjectHolder::NavRuntimeObjectHolder(nav::LibraryObject** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  object_ = *slot;
  // The new reference is added before the slot's is released, so the count cannot reach zero in
  // between.
  nav::AddLibraryReference(object_);
  nav::ReleaseLibraryReference(*slot);
  *slot = nullptr;
}

NavRuntimeObjectHolder::~NavRuntimeObjectHolder() { nav::ReleaseLibraryReference(object_); }

void BuildNavTestFloor(nav::NavMeshBuilder* builder, int32_t columns, int32_t rows, float originX) {
  if (columns <= 0 || rows <= 0) return;
  // Faces already in the builder keep their indices; the new quads start here, which lets several
  // floors share one builder.
  const int32_t base = builder->FaceCount();
  for (int32_t i = 0; i < columns; ++i) {
    for (int32_t j = 0; j < rows; ++j) {
      const float x = originX + static_cast<float>(i), z = static_cast<float>(j);
      const Vector4 corners[4] = {{x, NavGridHeight, z, 0},
                                       {x + 1, NavGridHeight, z, 0},
                                       {x + 1, NavGridHeight, z + 1, 0},
                                       {x, NavGridHeight, z + 1, 0}};
      int32_t v[4];
      // Every quad adds its own four corners, so neighbours share no vertices and are joined only
      // by the edge links made below.
      for (int k = 0; k < 4; ++k) v[k] = builder->AddVertex(corners[k]);
      NavFace face;
      // Read before the four edges are added, so it is the index the first of them will get.
      face.firstEdge = builder->EdgeCount();
      face.firstUserEdge = -1;
      face.edgeCount = 4;
      face.userEdgeCount = 0;
      face.region = -1;
      face.reserved = static_cast<int16_t>(0xcdcd);
      builder->AddFace(face);
      for (int k = 0; k < 4; ++k) {
        NavEdge e;
        e.startVertex = v[k];
        e.endVertex = v[(k + 1) % 4];
        e.flags = 4;
        builder->AddEdge(e);
      }
    }
  }
  // Link each edge to the facing edge of its neighbour quad.
  auto quad = [&](int32_t i, int32_t j) { return base + i * rows + j; };
  for (int32_t i = 0; i < columns; ++i) {
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t q = quad(i, j);
      // Each row is the neighbour's column and row, then the number of its facing edge. Edge 0
      // lies on the low z side, 1 on the high x side, 2 on the high z side and 3 on the low x
      // side, so 0 pairs with 2 and 1 with 3.
      const int32_t neighbour[4][3] = {{i, j - 1, 2}, {i + 1, j, 3}, {i, j + 1, 0}, {i - 1, j, 1}};
      for (int k = 0; k < 4; ++k) {
        const int32_t ni = neighbour[k][0], nj = neighbour[k][1];
        // Edges on the rim of the floor get no link, so two floors in one builder stay separate
        // even when they touch.
        if (ni < 0 || nj < 0 || ni >= columns || nj >= rows) continue;
        nav::NavEdge& e = builder->EdgeAt(builder->FaceAt(q).firstEdge + k);
        const int32_t other = quad(ni, nj);
        e.oppositeFace = static_cast<uint32_t>(other);
        e.oppositeEdge = builder->FaceAt(other).firstEdge + neighbour[k][2];
      }
    }
  }
  builder->ComputeBounds(NavGridMargin);
}

void BuildNavTestGrid(nav::NavMeshBuilder* builder, int32_t n) { BuildNavTestFloor(builder, n, n, 0.0f); }

}  // namespace engine
