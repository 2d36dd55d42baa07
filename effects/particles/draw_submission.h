#pragma once
// Billboard particles reach the GPU as one 132-byte instance record per
// draw item in transient memory (tag 0x54524150), split into batches where
// the draw state changes, one indexed instanced draw per batch (18 indices,
// or 36 for particles with flag 0x4000). Mesh particles use 56-byte records.
#include <cstdint>
#include <vector>

#include "effects/particles/frame_steps.h"

namespace engine::platform {
class CommandContext;
class Texture;
struct TransientBlock;
}  // namespace engine::platform

namespace engine::effects {

inline constexpr uint32_t ParticleAllocationTag = 0x54524150u;
inline constexpr uint32_t BillboardStride = 132;
inline constexpr uint32_t MeshParticleStride = 56;
inline constexpr uint32_t BillboardIndicesShort = 18;
inline constexpr uint32_t BillboardIndicesLong = 36;
inline constexpr int32_t MaxDrawItems = 8000;

struct BillboardBatch {
  platform::Texture* modeTexture = nullptr;
  platform::Texture* textures[3] = {};
  uint32_t flags = 0;          // the particle's renderFlags | 0x59
  uint32_t particleFlags = 0;  // the first particle's flags word
  int32_t start = 0;
  int32_t count = 0;
};

struct BillboardDraw {
  platform::TransientBlock* block = nullptr;
  std::vector<BillboardBatch> batches;
  int32_t items = 0;
};

// The per-kind statistics counters (items built, draws issued).
struct ParticleDrawStats {
  int32_t items[4] = {};
  int32_t draws[4] = {};
};
ParticleDrawStats& GetParticleDrawStats();

// The items of a draw: the merged per-worker lists of the kind (modes 0 and
// 1) or every view's list in order (mode 2), at most 8,000.
void CollectBillboardItems(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t mode, SortedDrawList& out);
// Writes the records and batches; false (nothing kept) when there is no item
// or the memory cannot be had.
bool BuildBillboardInstances(BillboardDraw& draw, platform::CommandContext* context, const SortedDrawList& items,
                             int32_t kind, int32_t mode);
void DrawBillboardBatches(platform::CommandContext* context, const BillboardDraw& draw, int32_t kind,
                          platform::Texture* firstTexture, platform::Texture* secondTexture, int32_t mode);
// Gives the draw's transient memory back.
void ReleaseBillboardDraw(platform::CommandContext* context, BillboardDraw& draw);

// The records, for the writers and their tests.
void WriteBillboardRecord(uint8_t* out, const DrawItem& item, int32_t mode, float globalTime);
void WriteMeshParticleRecord(uint8_t* out, const DrawItem& item);

}  // namespace engine::effects
