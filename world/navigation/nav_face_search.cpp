/*
 * Closes the cheapest open face again and again, lowering its neighbours' costs, until the query
 * names a goal or no face is left. Costs and parents stay in the graph, so the route can be read
 * by following parents from the returned face to a start, whose parent is -1. The open map holds
 * only candidates.
 */
#include "world/navigation/nav_face_search.h"

#include "world/navigation/nav_callbacks.h"

namespace engine {

uint16_t SearchFaceGraph(SearchGraph* graph, int32_t startCount, const uint16_t* startFaces, SearchQuery* query,
                         FaceCostMap* scratch) {
  // 1.-2.
  graph->Begin(query);
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    graph->SetCost(static_cast<uint16_t>(i), NavSearchInfinity);
    graph->SetParent(static_cast<uint16_t>(i), -1);
  }
  const int32_t nodeCount = graph->NodeCount();
  // 3.
  FaceCostMap local;
  FaceCostMap& open = scratch != nullptr ? *scratch : local;
  for (auto it = open.Begin(); it != open.End();) it = open.Erase(it);
  for (int32_t i = 0; i < startCount; ++i) {
    const uint16_t s = startFaces[i];
    if (s >= nodeCount) continue;
    graph->SetCost(s, 0.0f);
    open.InsertOrAssign(static_cast<int16_t>(s), 0.0f);
  }
  // 4.
  query->Reset();
  uint16_t result = NavNoFace;
  NavFaceEdgeWalker walker(graph);
  for (;;) {
    // 5.1 The cheapest open face; ties keep the first met.
    FaceCostMap::Iterator best;
    float bestCost = NavSearchInfinity;
    for (auto it = open.Begin(); it != open.End(); it = open.Next(it)) {
      if (it.node->value < bestCost) {
        bestCost = it.node->value;
        best = it;
      }
    }
    if (best.node == nullptr) break;
    // 5.2
    const auto cur = static_cast<uint16_t>(best.node->key);
    const float g = bestCost;
    graph->Close(cur);
    open.Erase(best);
    // 5.3-5.4
    for (walker.Begin(cur); !walker.IsDone(); walker.Next()) {
      const int32_t e = walker.GetEdge();
      const uint16_t n = graph->NeighbourAcross(cur, e);
      if (n >= nodeCount || graph->IsClosed(n) || !query->Accept(cur, n)) continue;
      const float c = graph->EdgeCost(e, query) + g;
      // With 5 stored, a face at 2 plus an edge of 2 lowers it to 4. Closed faces are not
      // reopened, so lowest-cost results rely on edge costs not being negative.
      if (c < graph->GetCost(n)) {
        graph->SetCost(n, c);
        graph->SetParent(n, cur);
        open.InsertOrAssign(static_cast<int16_t>(n), c);
      }
    }
    // 5.5
    if (query->IsGoal(cur, g)) {
      result = cur;
      break;
    }
  }
  // 6. A local map returns its nodes and buckets when it goes; a caller's
  // map keeps them.
  for (auto it = open.Begin(); it != open.End();) it = open.Erase(it);
  return result;
}

}  // namespace engine
