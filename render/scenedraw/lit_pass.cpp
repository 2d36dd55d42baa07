// The lit pass: a view's opaque meshes lit by the sun (in its shadow
// cascades), the point and spot lights and the ambient light into its lit
// image, then the transparent ones back to front; the main view's opaque
// meshes may be recorded by jobs on the workers' lists.
#include <atomic>
#include <memory>
#include <tuple>

#include "engine/jobs/callable_job.h"
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/lit_frag.spv.h"
#include "render/shaders/mesh_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

// The state word is assigned, not added to, so no state bit of the depth-only description carries
// over. LitDesc(false, true) gives mesh input, depth test and alpha blending, and leaves depth
// unwritten.
gpu::PipelineDesc LitDesc(bool depthWrite, bool blend) {
  gpu::PipelineDesc lit = DepthOnlyDesc();
  lit.fragmentCode = kSpv_lit_frag;
  lit.fragmentBytes = sizeof(kSpv_lit_frag);
  lit.colourCount = 1;
  lit.colourFormats[0] = gpu::Format::Rgba16F;
  lit.stateWord = gpu::state::MeshInput | gpu::state::DepthTest;
  if (depthWrite) lit.stateWord |= gpu::state::DepthWrite;
  if (blend) lit.stateWord |= gpu::state::BlendAlpha;
  return lit;
}

// With a depth pre-pass the pass keeps the depth already laid down; without one it clears the
// depth and takes the OpaqueWrite pipeline. Only the main view times the group, counts its lists
// and may record on the workers.
void SceneRenderer::DrawLit(Frame& f, const std::vector<DrawItem>& solid, const std::vector<DrawItem>& transparent,
                            bool main) {
  const bool prePass = (framePasses_ & DepthPrePass) != 0;
  const Float3 eye = f.drawn->cameraPosition;
  if (main) BeginGroup(PassGroup::Lit);
  gpu::Pipeline* opaquePipeline = PipelineOf(prePass ? Pipe::Opaque : Pipe::OpaqueWrite);
  gpu::Pipeline* transparentPipeline = PipelineOf(Pipe::Transparent);
  // Stays 0 when the view is recorded directly or ExecutePass fails.
  if (main) listsRun_ = 0;
  // The last list is kept for the transparent meshes, so five lists give four workers. The cast
  // comes before the subtraction: with no lists this is -1 and the direct path is taken.
  const int32_t workers = static_cast<int32_t>(lists_.size()) - 1;
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  pass.clearColour = true;
  pass.depth = depth_;
  pass.clearDepth = !prePass;
  if (main && pool_ != nullptr && workers >= 2 && static_cast<int32_t>(solid.size()) >= workers) {
    // The opaque meshes in `workers` slices, each recorded by a job into a
    // list of its own; the lists run in the order the jobs finished, the
    // transparent meshes (in their order) after them.
    gpu::Image* shadow = f.shadowsDrawn ? shadow_ : nullptr;
    std::atomic<int32_t> finished{0};
    std::vector<gpu::CommandList*> order(static_cast<size_t>(workers) + 1, nullptr);
    std::vector<std::unique_ptr<CallableJob>> jobs;
    for (int32_t w = 0; w < workers; ++w) {
      // The job holds the locals by reference, so they must outlive it; `w` is copied because the
      // loop goes on changing it.
      jobs.push_back(std::make_unique<CallableJob>([&, w] {
        gpu::CommandList* list = lists_[static_cast<size_t>(w)];
        SceneConstantsBlock own = f.block;
        if (list->Begin(pass)) {
          list->BindStorage(bones_);
          list->BindStorageAt(1, instances_);
          list->BindTexture(3, shadow);
          list->BindPipeline(opaquePipeline);
          if ((framePasses_ & OpaquePass) != 0) {
            // Slices are interleaved: with 4 workers and 10 meshes, worker 1 records meshes 1, 5
            // and 9. The order of `solid` is therefore not kept across the lists.
            for (size_t i = static_cast<size_t>(w); i < solid.size(); i += static_cast<size_t>(workers)) {
              RecordDraw(list, own, solid[i], eye, true);
            }
          }
          list->End();
        }
        // fetch_add returns the count before the addition, so each job gets a slot of its own from
        // 0 to workers - 1. A list that failed to begin takes one too, which leaves no null entry.
        order[static_cast<size_t>(finished.fetch_add(1, std::memory_order_acq_rel))] = list;
      }));
      pool_->Enqueue(jobs.back().get());
    }
    gpu::CommandList* last = lists_.back();
    // A copy of its own, as each job has: the jobs read the frame's block meanwhile.
    SceneConstantsBlock mine = f.block;
    if (last->Begin(pass)) {
      last->BindStorage(bones_);
      last->BindStorageAt(1, instances_);
      last->BindTexture(3, shadow);
      last->BindPipeline(transparentPipeline);
      if ((framePasses_ & TransparentPass) != 0) {
        for (const DrawItem& item : transparent) RecordDraw(last, mine, item, eye, true);
      }
      last->End();
    }
    // Every job must be done before `order` is read and before the locals they refer to go out of
    // scope.
    for (const auto& job : jobs) pool_->WaitForNode(job.get());
    // The transparent list runs last, so its meshes blend over the finished opaque ones.
    order[static_cast<size_t>(workers)] = last;
    if (device_->ExecutePass(pass, order.data(), workers + 1)) listsRun_ = workers + 1;
  } else {
    device_->BeginPass(pass);
    device_->BindTexture(3, f.shadowsDrawn ? shadow_ : nullptr);
    device_->BindPipeline(opaquePipeline);
    if ((framePasses_ & OpaquePass) != 0) {
      // No job reads the frame's block on this path, so it is passed without a copy.
      for (const DrawItem& item : solid) RecordDraw(device_, f.block, item, eye, true);
    }
    device_->BindPipeline(transparentPipeline);
    if ((framePasses_ & TransparentPass) != 0) {
      for (const DrawItem& item : transparent) RecordDraw(device_, f.block, item, eye, true);
    }
    device_->EndPass();
  }
  if (main) EndGroup(PassGroup::Lit);
}

// Reports the C++ side of the shader blocks, offsets and sizes, beside the SPIR-V that declares
// them. A member left out of a list here is not reported.
void AddSceneRendererBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using S = SceneConstantsBlock;
  using L = SceneConstantsBlock::Light;
  // Both stages get the same three blocks, and the instance block is added for the vertex stage
  // alone: seven layouts in all.
  for (const auto& [spv, bytes, stage] : {std::tuple{kSpv_mesh_vert, sizeof(kSpv_mesh_vert), "mesh.vert"},
                                          std::tuple{kSpv_lit_frag, sizeof(kSpv_lit_frag), "lit.frag"}}) {
    out->push_back(ShaderBlockLayout{"SceneConstants", stage, spv, bytes, sizeof(S),
                                     {O(S, viewProjection), O(S, world), O(S, lightViewProjection), O(S, baseColour),
                                      O(S, cameraPosition), O(S, sunDirection), O(S, sunColour), O(S, ambient),
                                      O(S, params), O(S, counts), O(S, lights), O(S, cascades)}});
    using C = ShadowCascadeBlock;
    out->push_back(ShaderBlockLayout{"ShadowCascadeConstants", stage, spv, bytes, sizeof(C),
                                     {O(C, scales), O(C, tiles), O(C, farDepths), O(C, depthRow), O(C, count)}});
    out->push_back(ShaderBlockLayout{"PointLight", stage, spv, bytes, sizeof(L),
                                     {O(L, position), O(L, direction), O(L, colour)}});
  }
  using I = MeshInstanceBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(I, "MeshInstance", kSpv_mesh_vert, O(I, world), O(I, colour)));
#undef O
}

}  // namespace engine
