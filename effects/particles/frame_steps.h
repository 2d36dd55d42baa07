#pragma once
// The particle runtime's frame: the prepare step before the workers, the
// run step every worker takes (claiming emitter slots one at a time from one
// counter, then sorting its own draw lists), and the fixed sorted lists the
// draw submission builds from the per-worker lists by gathering or merging.
#include <cstdint>
#include <vector>

#include "effects/particles/emitter_instance.h"

namespace engine {

// One draw item of a particle in a view: the sort key first (the sort
// depth's bit pattern as a signed integer; descending order draws first).
struct ParticleDrawItem {
  int32_t key = 0;
  float scale = 0.0f;
  uint32_t rotation = 0;
  uint8_t colour[3] = {};
  float intensity = 0.0f;
  float alpha = 0.0f;
  float secondAlpha = 0.0f;
  uint32_t flags = 0;  // bit 0: the special pass; bit 1: the sorted pass
  const ParticleRecord* particle = nullptr;
};

inline constexpr int32_t DrawKindCount = 4;  // kinds 0, 1 and 3 are sorted, 2 keeps its order

// The draw lists of one worker: per kind, `listCount` lists.
struct WorkerDrawLists {
  std::vector<std::vector<ParticleDrawItem>> lists[DrawKindCount];
  std::vector<ParticleDrawItem>* List(int32_t kind, int32_t index) {
    if (kind < 0 || kind >= DrawKindCount || index < 0 || index >= static_cast<int32_t>(lists[kind].size())) {
      return nullptr;
    }
    return &lists[kind][static_cast<size_t>(index)];
  }
};

// The program's per-worker lists.
std::vector<WorkerDrawLists>& GetWorkerDrawLists();
// Every worker's lists of every kind become `listCount` lists (new ones
// empty, surplus ones freed) for `workers` workers.
void ResizeWorkerDrawLists(int32_t workers, int32_t listCount);
// Empties every list, keeping storage.
void ResetWorkerDrawLists();

struct SortedDrawList {
  static constexpr int32_t Capacity = 8000;
  const ParticleDrawItem* items[Capacity];
  int32_t count = 0;
};

// Each worker's list in worker order, up to the capacity.
void GatherDrawLists(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t index, SortedDrawList& out);
// The workers' sorted lists merged in descending key order, up to the
// capacity; any number of workers.
void MergeDrawLists(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t index, SortedDrawList& out);
// Descending key order (keys compare as integers).
void SortDrawList(SortedDrawList& list);
void SortDrawItems(std::vector<ParticleDrawItem>& items);

namespace ParticleUpdateStep {
// Once per frame before the workers: the claim counter to 0, the frame
// number on, the pending emitters placed, the taken slots listed, the draw
// lists sized and emptied.
void Prepare(int32_t workers, int32_t listCount);
// Each worker: claims the slots the prepare step listed one at a time until
// none is left, updating each; then
// sorts its own lists of kinds 0, 1 and 3 and runs its share of the GPU
// emitter update with the same dt. Nothing at all while the frame is paused
// or the step is not positive.
int32_t Run(int32_t worker, const ParticleViewSet& views, float dt);
uint32_t FrameNumber();
}  // namespace ParticleUpdateStep

}  // namespace engine
