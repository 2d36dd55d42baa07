#pragma once
// What static decals are generated onto: the scene's receiving nodes and
// the spatial index placement queries them through, and the grid that finds
// static decals by position. The scene registers its receiving nodes (the
// world load, the program's demo, tests); a node stays registered until it
// is removed or the index is cleared.
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/decals/decal_spawn.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Bits of the node words the decal code reads.
inline constexpr uint32_t ReceiverNoDecalBits = 0x45000dd;    // second flag word: does not receive
inline constexpr uint32_t ReceiverSplitBit = 0x20;            // second flag word: split into its parts
inline constexpr uint32_t ReceiverPartSkipBits = 0x41000dd;   // second flag word of listed parts
inline constexpr uint32_t ReceiverVolumeBit = 0x2000;         // first flag word: has a receiver volume
inline constexpr uint32_t ReceiverCompositeBit = 0x100;       // first flag word: composite node (bit 8)
inline constexpr uint32_t ReceiverForbidBits = 0x8000 | 0x4000000;  // first flag word
inline constexpr uint32_t ReceiverKindForbidBit = 0x100;      // kind word
inline constexpr uint32_t ReceiverDrawBit = 0x100;            // draw flag word: drawn
inline constexpr uint32_t ReceiverSecondPassBit = 0x2;        // draw flag word: in the second pass
inline constexpr uint32_t ReceiverMaterialBits = 0x6002000;   // first part's material flags: takes decals
// A composite node split into its parts: the bits its parts lose from the
// second and the first flag word.
inline constexpr uint32_t SplitPartClearBits = 0x400041;
inline constexpr uint32_t SplitPartFirstClearBit = 0x1000;

struct DecalReceiverNode {
  uint16_t id = 0;
  uint32_t objectKey = 0;  // the scene object the node belongs to
  uint32_t kindWord = 0;
  uint32_t flags1 = 0;
  uint32_t flags2 = 0;
  uint32_t drawFlags = ReceiverDrawBit;
  bool hasMesh = true;
  uint8_t receiverKind = 1;  // of the first mesh part: 0 (through its volume), 1 or 2
  uint32_t materialFlags = 0x2000;
  InternedString materialName;
  // Sections without bit 0x40 (first pass) and with it (second pass).
  bool hasFirstPassSection = true;
  bool hasSecondPassSection = false;
  uint32_t triangles = 2;  // what a generation draw of the node emits
  Float3 boundsMin;
  Float3 boundsMax;
  std::vector<DecalReceiverNode*> parts;  // the nodes a composite node lists
  float volume[40] = {};  // its receiver-volume record
};

// The scene's receiving nodes by box (the least spatial index: a list
// searched by bounds).
class DecalReceiverIndex {
 public:
  void Add(DecalReceiverNode* node);
  void Remove(const DecalReceiverNode* node);
  void Clear() { nodes_.clear(); }
  // Nodes whose bounds meet the box, in registration order.
  void Query(const DecalBox& box, std::vector<DecalReceiverNode*>* out) const;
  const std::vector<DecalReceiverNode*>& Nodes() const { return nodes_; }

 private:
  std::vector<DecalReceiverNode*> nodes_;
};
DecalReceiverIndex& GetDecalReceiverIndex();

bool BoxesMeet(const Float3& aMin, const Float3& aMax, const Float3& bMin, const Float3& bMax);

// Static decal indices by cell over the world's bounds: at most 10 cells
// per axis, at least 1.
class DecalGrid {
 public:
  static constexpr int32_t MaxCells = 10;
  static constexpr float CellSize = 16.0f;
  static constexpr float BoundsTolerance = 0.5f;

  void Setup(const Float3& boundsMin, const Float3& boundsMax);
  // Every cell emptied and the cell array sized to the current counts.
  void Clear();
  bool HasCells() const { return !cells_.empty(); }
  bool Contains(const Float3& p) const;
  int32_t CellCount() const { return static_cast<int32_t>(cells_.size()); }
  int32_t Count(int32_t axis) const { return counts_[axis]; }
  // Calls `f` with each cell the box touches; false when it touches none.
  bool ForEachCell(const DecalBox& box, const std::function<void(int32_t)>& f) const;
  void AddDecal(int32_t index, const DecalBox& box);
  // Cells that do not list the index stay as they are (logged).
  void RemoveDecal(int32_t index, const DecalBox& box);
  const std::vector<int32_t>& Cell(int32_t i) const { return cells_[static_cast<size_t>(i)]; }

 private:
  std::vector<std::vector<int32_t>> cells_;
  int32_t counts_[3] = {0, 0, 0};
  Float3 min_;
  Float3 max_;
  Float3 cell_{CellSize, CellSize, CellSize};
};

}  // namespace engine
