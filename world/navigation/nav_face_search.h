#pragma once
// The lowest-cost-first search over the faces of a mesh layer. The search
// knows neither the cost model nor the stop rule: per-face state lives in a
// SearchGraph, the caller's rules in a SearchQuery. The open set is a
// chained map of face id to cost, scanned for its cheapest entry (ties go
// to the first met in bucket order); entries are updated in place.
#include <cstdint>

#include "engine/hash_map.h"
#include "world/navigation/nav_types.h"

namespace engine {

inline constexpr float NavSearchInfinity = 1.0e30f;
inline constexpr uint16_t NavNoFace = 0xffffu;

class SearchQuery {
 public:
  virtual ~SearchQuery() = default;
  // Whether the search may step from one face to the next.
  virtual bool Accept(uint16_t from, uint16_t to) = 0;
  // Asked after a face was expanded; true ends the search at that face.
  virtual bool IsGoal(uint16_t face, float cost) = 0;
  virtual void Reset() {}
};

// The face graph a search walks: the layer whose faces and half-edges are
// visited, the edge options, and the per-face cost, parent and closed state.
class SearchGraph {
 public:
  explicit SearchGraph(const nav::NavMeshLayer* l) : layer(l) {}
  virtual ~SearchGraph() = default;
  virtual int32_t NodeCount() const = 0;
  virtual void Begin(SearchQuery* query) = 0;
  virtual bool IsClosed(uint16_t face) const = 0;
  virtual void Close(uint16_t face) = 0;
  virtual uint16_t NeighbourAcross(uint16_t face, int32_t edge) const = 0;
  virtual float EdgeCost(int32_t edge, SearchQuery* query) = 0;
  virtual void SetCost(uint16_t face, float cost) = 0;
  virtual float GetCost(uint16_t face) const = 0;
  virtual void SetParent(uint16_t face, int32_t parent) = 0;

  const nav::NavMeshLayer* layer;
  uint8_t skipFlagged = 0;  // pass over edges flagged 0x20
  uint8_t checkTwin = 0;    // the twin edge must be usable too
};

// Face id -> open cost, bucketed by the face id's own mix.
struct FaceKeyHash {
  static uint32_t Hash(int16_t key) {
    uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(key));
    x ^= (x ^ (x >> 8)) >> 12;
    return (((x >> 3) ^ x) >> 4) ^ x;
  }
};
using FaceCostMap = HashMap<int16_t, float, FaceKeyHash>;

// Seeds every start face at cost 0 (a face listed twice is seeded once)
// and expands the cheapest open face until the query names a goal. Returns
// the goal face, or NavNoFace when the open set ran dry. Start faces at or
// beyond the graph's node count are skipped.
//
// Without `scratch` the open set is made for the call and freed after it.
// A caller that searches again and again may pass a map of its own: it is
// left empty with its buckets and pool blocks kept, so later searches
// allocate nothing until they open more faces than any search before (ties
// then follow that map's bucket count).
uint16_t SearchFaceGraph(SearchGraph* graph, int32_t startCount, const uint16_t* startFaces, SearchQuery* query,
                         FaceCostMap* scratch = nullptr);

}  // namespace engine
