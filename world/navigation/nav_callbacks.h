#pragma once
// Objects handed to searches: the face graph adaptor and its edge walker,
// the library's cost, filter and collector callbacks, and the test grid.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"
#include "world/navigation/nav_face_search.h"
#include "world/navigation/nav_types.h"

namespace engine {

// Area costs: three factors by area flag bit, and an edge usage price.
class NavAreaCost {
 public:
  static constexpr float CostCap = 1.0e6f;
  NavAreaCost() = default;
  virtual ~NavAreaCost() = default;
  // Flags 0 give 1.0; otherwise the flags are remembered and the answer is
  // the least of base x factor[i] over the set bits 0..2 (and the cap).
  virtual float GetCost(uint32_t areaFlags, float base);
  virtual void Describe(EngineString& text) const;
  // Factors above 1.0 are multiplied by s.
  virtual void ScalePenalties(float s);
  // factor[i] = f for i in 0..2 (another index changes nothing); answers i.
  int32_t SetFactor(int32_t i, float f);
  void ResetFactors();
  void SetUsageCost(float k, float c);

  float factor[3] = {1.0f, 1.0f, 1.0f};
  int32_t factorCount = 3;
  uint32_t seenFlags = 0;
  float usageK = 0.0f;
  float usageC = 0.0f;
  uint8_t usageEnabled = 0;
};

struct NavCost {
  // base + (base x k + c) x the word's usage counter.
  static float WithUsage(const NavAreaCost& cost, uint32_t edgeWord, float base);
};

// The library's filter for casts (a face filter) and for paths and angle
// queries (an area cost record).
class NavCastFilter : public nav::NavQueryFilter {
 public:
  explicit NavCastFilter(const NavFaceFilter* filter) : faceFilter(filter) {}
  explicit NavCastFilter(NavAreaCost* cost) : costRecord(cost) {}
  bool AcceptFace(const nav::NavMeshLayer& layer, int32_t faceIndex) const override;
  float FaceCost(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex, float base) const override;
  bool HasCallback() const { return faceFilter != nullptr || costRecord != nullptr; }

  const NavFaceFilter* faceFilter = nullptr;
  NavAreaCost* costRecord = nullptr;
};

// Script-side cost provider behind a script cost callback.
class NavScriptCostProvider {
 public:
  virtual ~NavScriptCostProvider() = default;
  virtual float CostByCategory(uint32_t category, const void* record, uint32_t word) = 0;
  virtual float CostById(uint32_t id, const void* record) = 0;
};

struct NavCostQueryRecord {
  float baseCost = 0.0f;
  uint32_t category = 0;  // 0: none
  uint8_t hasId = 0;
  uint32_t id = 0;
};

class NavScriptCostCallback {
 public:
  explicit NavScriptCostCallback(NavScriptCostProvider* provider) : provider_(provider) {}
  virtual ~NavScriptCostCallback() = default;
  // Writes the cost to both lanes of out; the id answer wins over the
  // category answer.
  void GetCost(float out[2], const NavCostQueryRecord& record, uint32_t word);
  uint32_t GetCategory(const NavCostQueryRecord& record) const { return record.category; }
  bool GetId(const NavCostQueryRecord& record, uint32_t* out) const;

 private:
  NavScriptCostProvider* provider_;
};

// A sorted set of face ids without duplicates.
class NavFaceSet {
 public:
  explicit NavFaceSet(EngineArray* ids) : ids_(ids) {}
  virtual ~NavFaceSet() = default;
  bool OnFace(int32_t face);

 private:
  EngineArray* ids_;  // i32
};

// Keeps the point of the reported faces nearest to a position.
class NavNearestPointCollector : public nav::NavFaceVisitor {
 public:
  explicit NavNearestPointCollector(const Float3& position) : position(position) {}
  // False once the stored point is an exact hit.
  bool OnFace(const nav::NavMeshLayer* layer, int32_t face) override;
  void GetPoint(Float3* out) const { *out = best; }

  Float3 position;
  Float3 best{};
  float bestSquaredDistance = -1.0f;
};

// Copies an i32 list into `out` (emptied first); null out does nothing.
void CopyIntList(const int32_t* values, int32_t count, EngineArray* out);

// The face graph over one layer: node records per face and the search
// operations; node ids are face indices as 16 bits.
class NavFaceGraph : public SearchGraph {
 public:
  struct Node {
    float cost = 0.0f;
    Float3 centre{};
    uint8_t closed = 0;
    uint8_t centreCached = 0;
    uint16_t parent = 0;
  };
  // The largest layer a search can address with 16-bit node ids.
  static constexpr int32_t MaxNodes = 65535;

  explicit NavFaceGraph(const nav::NavMeshLayer* layer);
  ~NavFaceGraph() override;
  int32_t NodeCount() const override;
  // Zeroes every node record.
  void Begin(SearchQuery* query) override;
  bool IsClosed(uint16_t node) const override { return NodeAt(node).closed != 0; }
  void Close(uint16_t node) override { NodeAt(node).closed = 1; }
  // The face stored in the half-edge (the face argument is not read).
  uint16_t NeighbourAcross(uint16_t face, int32_t edge) const override;
  // The distance between the centres of the faces on the edge's two sides.
  float EdgeCost(int32_t edge, SearchQuery* query) override;
  void SetCost(uint16_t node, float cost) override { NodeAt(node).cost = cost; }
  float GetCost(uint16_t node) const override { return NodeAt(node).cost; }
  void SetParent(uint16_t node, int32_t parent) override { NodeAt(node).parent = static_cast<uint16_t>(parent); }
  uint16_t GetParent(uint16_t node) const { return NodeAt(node).parent; }
  Float3 GetCentre(int32_t node);

  // Sizes and resets the nodes, lists the start faces (with their
  // positions, or their centres without), and floods the faces within
  // `limit` of the starts (SearchFaceGraph with a cost-limit query).
  // Answers the number of closed faces, or -1 for a layer too large for
  // 16-bit node ids.
  // A graph kept for repeated searches passes its own open set (see
  // SearchFaceGraph).
  int32_t Search(const Float3* positions, const int32_t* startFaces, int32_t startCount, float limit, uint8_t skipFlagged,
                 uint8_t checkTwin, FaceCostMap* scratch = nullptr);
  // Bit i set for every closed node.
  void CollectClosed(EngineArray* bits) const;

  EngineArray nodes;           // Node
  EngineArray startNodes;      // u16
  EngineArray startPositions;  // Float3

 private:
  Node& NodeAt(int32_t node) const { return ArrayAt<Node>(nodes, node & 0xffff); }
};
// The flood's graph under the name the tracking and flood code use.
using NavFaceSearchGraph = NavFaceGraph;

// Walks the edges of one face for the search: user edges first, then plain
// ones, skipping edges the graph's options refuse.
class NavFaceEdgeWalker {
 public:
  static constexpr uint8_t SkipFlag = 0x20;
  explicit NavFaceEdgeWalker(const SearchGraph* graph);
  virtual ~NavFaceEdgeWalker() = default;
  void Begin(int32_t face);
  bool IsDone() const { return current == -1; }
  int32_t Next();
  int32_t GetEdge() const { return current; }
  bool Accept() const;
  // The third operation: non-zero stops the walk with that answer.
  virtual int32_t Visit(int32_t lastOfRun, int32_t successor, const nav::NavFace* face);

  int32_t minusOne = -1;
  void* unused = nullptr;
  const nav::NavMeshLayer* layer;
  const nav::NavFace* face = nullptr;
  int32_t current = 0;
  uint8_t skipFlagged;
  uint8_t checkTwin;
};

// Takes a counted library object out of a slot, leaving it null.
class NavRuntimeObjectHolder {
 public:
  explicit NavRuntimeObjectHolder(nav::LibraryObject** slot);
  ~NavRuntimeObjectHolder();
  nav::LibraryObject* Get() const { return object_; }

 private:
  nav::LibraryObject* object_ = nullptr;
};

// Adds n x n unit quads with linked neighbours to a mesh builder, computes
// its bounds and leaves it ready to build.
void BuildNavTestGrid(nav::NavMeshBuilder* builder, int32_t n);
// The same for a floor of columns x rows quads whose first column starts at
// x = originX; its quads join only each other (quad (i, j) is the builder's
// face first + i x rows + j).
void BuildNavTestFloor(nav::NavMeshBuilder* builder, int32_t columns, int32_t rows, float originX);
inline constexpr float NavGridHeight = 0.0f;
inline constexpr float NavGridMargin = 0.5f;

}  // namespace engine
