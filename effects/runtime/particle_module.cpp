#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_device_resources.h"
#include "effects/runtime/particle_module.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/particle_rays.h"
#include "effects/records/effect_values.h"
#include "effects/runtime/effect_script_classes.h"
#include "physics/physics_runtime.h"
#include "render/frame/pass_statistics.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "engine/log.h"
#include "render/scene/model_instance.h"
#include "render/scene/scene_lighting.h"

namespace engine {

namespace {

constinit LogSite g_noBones(5, "effects", "no bones for '{}'");

constexpr const char* BoneSetSeparator = "::";

struct BoneSet {
  EngineString key;
  std::vector<Matrix4> matrices;
};
std::vector<BoneSet> g_boneSets;
ModelByName g_modelByName = nullptr;
// Set by the frame renderer as it records a frame, read by the emitter
// updates on the workers.
std::atomic<float> g_loadFactor{0.0f};
bool g_started = false;

void DrawParticles() {}
ParticleDrawHook g_drawHook = nullptr;

}  // namespace

// ----- bone sets ---------------------------------------------------------------------

void SetModelByName(ModelByName lookup) { g_modelByName = lookup; }

int32_t GetBoneSet(const ModelInstance* model, std::string_view modelName, std::string_view prefix) {
  if (model == nullptr) return -1;
  EngineString key;
  if (!modelName.empty()) {
    key = modelName;
    model = g_modelByName != nullptr ? g_modelByName(modelName) : nullptr;
    if (model == nullptr) return -1;
  } else {
    key = model->name;
  }
  key.Append(BoneSetSeparator);
  key.Append(prefix);
  for (size_t i = 0; i < g_boneSets.size(); ++i) {
    if (g_boneSets[i].key == key) return static_cast<int32_t>(i);
  }
  ModelInstance* tree = const_cast<ModelInstance*>(model);
  const SceneNode* root = tree->OwnNode();
  Matrix4 inverse;
  if (root == nullptr || !Matrix4::Invert(&inverse, root->world)) inverse = Matrix4{};
  BoneSet set;
  set.key = key;
  // The bones in depth-first order from the root (children before their
  // later siblings), so a set's matrix indices and its spawn cycle follow the
  // skeleton; a node that contributes no transform is not a bone.
  std::vector<SceneNode*> walk;
  if (root != nullptr) {
    walk = tree->Nodes().Subtree(const_cast<SceneNode*>(root));
  } else {
    for (int32_t i = 0; i < tree->Nodes().Count(); ++i) walk.push_back(tree->Nodes().At(i));
  }
  for (const SceneNode* node : walk) {
    if (node == root || (node->typeWord & SceneNode::NoTransformBit) != 0) continue;
    if (!prefix.empty() && !node->name.StartsWith(prefix)) continue;
    set.matrices.push_back(node->world * inverse);
  }
  if (set.matrices.empty()) {
    g_noBones.Log({key.View()});
    return -1;
  }
  g_boneSets.push_back(static_cast<BoneSet&&>(set));
  return static_cast<int32_t>(g_boneSets.size() - 1);
}

bool NextBoneMatrix(int32_t set, uint32_t* cursor, Matrix4* out) {
  if (set < 0 || static_cast<size_t>(set) >= g_boneSets.size() || cursor == nullptr || out == nullptr) return false;
  const std::vector<Matrix4>& matrices = g_boneSets[static_cast<size_t>(set)].matrices;
  if (matrices.empty()) return false;
  const uint32_t count = static_cast<uint32_t>(matrices.size());
  if (*cursor >= count) *cursor = 0;
  *out = matrices[*cursor];
  *cursor = *cursor + 1 >= count ? 0 : *cursor + 1;
  return true;
}

bool GetBoneMatrix(int32_t set, int32_t index, Matrix4* out) {
  if (set < 0 || static_cast<size_t>(set) >= g_boneSets.size() || out == nullptr) return false;
  const std::vector<Matrix4>& matrices = g_boneSets[static_cast<size_t>(set)].matrices;
  if (index < 0 || static_cast<size_t>(index) >= matrices.size()) return false;  // bounded, unlike a raw index
  *out = matrices[static_cast<size_t>(index)];
  return true;
}

int32_t GetBoneCount(int32_t set) {
  return set >= 0 && static_cast<size_t>(set) < g_boneSets.size()
             ? static_cast<int32_t>(g_boneSets[static_cast<size_t>(set)].matrices.size())
             : 0;
}

// ----- scratch -----------------------------------------------------------------------

ScratchMemory MeasureScratchMemory() {
  ScratchMemory memory;
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
    memory.bytes += static_cast<int64_t>(sizeof(WorkerDrawLists));
    for (auto& kind : worker.lists) {
      memory.bytes += static_cast<int64_t>(kind.capacity() * sizeof(std::vector<ParticleDrawItem>));
      for (auto& list : kind) {
        memory.bytes += static_cast<int64_t>(list.capacity() * sizeof(ParticleDrawItem));
        memory.elements += static_cast<int64_t>(list.capacity());
      }
    }
  }
  return memory;
}

// ----- the module --------------------------------------------------------------------

ParticleDrawHook GetParticleDrawHook() { return g_drawHook; }

namespace {

// The program's collision world answers the particles' rays.
void CastOnPhysicsWorld(const Float3& from, const Float3& to, const RayCollisionFilter& filter, std::string_view,
                        ParticleRayHit* hit) {
  CastOnQueryWorld(PhysicsScene::GetQueryWorld(), from, to, filter, hit);
}

// The collision rays the frame's particle update asked for are cast once
// the frame's jobs are done (the collision world is not stepping then);
// the update reads the answers in the next frame.
void RunParticleRayBatch() {
  if (RayBatchJobNode* rays = ParticleRays::Node()) rays->Run();
}
bool g_rayBatchInstalled = false;

}  // namespace

bool ParticleModule::Init() {
  // Without a thread slot for their queues the particles cast no collision
  // rays (the queue refuses every request), but the rest of the module
  // still starts: its script classes, lists, sheets and GPU pool.
  if (ParticleRays::Init()) {
    ParticleRays::SetSegmentCaster(&CastOnPhysicsWorld);
    if (!g_rayBatchInstalled) g_rayBatchInstalled = AppendPostFrameCallback(&RunParticleRayBatch);
  }
  for (EffectScriptClassId id : {EffectScriptClassId::ParticleSystemHandle, EffectScriptClassId::ParticleHookA,
                                 EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC}) {
    AnnounceEffectScriptClass(id);
  }
  const int32_t workers = WorkerPool != nullptr ? std::max(WorkerPool->GetWorkerCount(), 1) : 1;
  ResizeWorkerDrawLists(workers, 0);
  TextureSheets::Load();
  GetGpuParticleSystem().OnModuleStart();
  g_drawHook = &DrawParticles;
  // The frame renderer hands over its measured pass coverage every frame.
  SetPassCoverageListener(&ParticleModule::SetLoadFactor);
  g_started = true;
  return true;
}

void ParticleModule::Shutdown() {
  for (EffectScriptClassId id : {EffectScriptClassId::ParticleSystemHandle, EffectScriptClassId::ParticleHookA,
                                 EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC}) {
    WithdrawEffectScriptClass(id);
  }
  g_drawHook = nullptr;
  SetPassCoverageListener(nullptr);
  g_loadFactor.store(0.0f, std::memory_order_relaxed);
  GetGpuParticleSystem().ReleaseAll();
  ReleaseParticleDrawResources();
  MeshSource::ReleaseAll();
  g_boneSets.clear();
  TextureSheets::Clear();
  GetEmitterTable().Clear();
  if (g_rayBatchInstalled) RemovePostFrameCallback(&RunParticleRayBatch);
  g_rayBatchInstalled = false;
  ParticleRays::SetSegmentCaster(nullptr);
  ParticleRays::Shutdown();
  GetWorkerDrawLists().clear();
  GetWorkerDrawLists().shrink_to_fit();
  // The GPU emitter pool's factory goes last, after every emitter the table
  // held is gone.
  GetGpuParticleSystem().OnModuleStop();
  g_started = false;
}

void SampleParticleLighting(const Float3* position, const Float3* direction, Float3* colour, float* value, int32_t) {
  if (position == nullptr) return;
  if (value != nullptr) *value = SampleAmbientValue(*position);
  if (colour == nullptr) return;
  const Float3 sample = SampleAmbientLight(*position, direction != nullptr ? *direction : Float3{});
  *colour = Float3{std::max(sample.x, 0.0f), std::max(sample.y, 0.0f), std::max(sample.z, 0.0f)};
}

ClampedValueTable& GetClampedValueTable() {
  static ClampedValueTable table;
  return table;
}

float GetClampedTableValue(int32_t index) {
  const ClampedValueTable& table = GetClampedValueTable();
  const int32_t count = std::min(table.count, ClampedValueTable::Capacity);
  if (index < 0 || index >= count) return table.lower;
  const float value = table.values[index];
  if (!(value > table.lower)) return table.lower;  // NaN reads as the lower bound too
  return std::min(value, table.upper);
}

void ParticleModule::SetLoadFactor(float factor) { g_loadFactor.store(factor, std::memory_order_relaxed); }
float ParticleModule::GetLoadFactor() { return g_loadFactor.load(std::memory_order_relaxed); }

}  // namespace engine
