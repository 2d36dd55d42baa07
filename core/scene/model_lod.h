#pragma once
// The level-of-detail controller a model instance keeps while its
// descriptor has a LOD table: the nodes it switches (the skeleton's, then
// the table's own nodes past them, through the descriptor's node remap)
// and the two words the model object sets. Its per-frame work runs on the
// model update job's workers, one controller per item.
#include <cstdint>
#include <vector>

namespace engine {

class ModelInstance;

class ModelLodController {
 public:
  ModelLodController(ModelInstance* model, int32_t nodeCount, std::vector<int16_t> nodes,
                     const std::vector<int16_t>* remap)
      : model_(model), nodeCount_(nodeCount), nodes_(static_cast<std::vector<int16_t>&&>(nodes)), remap_(remap) {}

  // One frame of the update job: the elapsed time and the job's context.
  void Update(float deltaTime, void* context);

  ModelInstance* Model() const { return model_; }
  int32_t NodeCount() const { return nodeCount_; }
  const std::vector<int16_t>& Nodes() const { return nodes_; }
  // The descriptor's remap (shared by every model of the descriptor).
  const std::vector<int16_t>* Remap() const { return remap_; }

  // Cleared when the entity is driven by snapshots or leaves the update job.
  uint8_t active = 1;
  // The entity's updater value, copied by the model object.
  int32_t value = 0;
  int64_t updates = 0;
  float elapsed = 0.0f;

 private:
  ModelInstance* model_;
  int32_t nodeCount_;
  std::vector<int16_t> nodes_;
  const std::vector<int16_t>* remap_;
};

}  // namespace engine
