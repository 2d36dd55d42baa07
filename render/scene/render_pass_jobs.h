#pragma once
// The scene module's render-pass jobs: twelve classes, eighteen global
// instances, each a core job node with the pass's own state behind it (the
// device's RenderPassJob). The frame sequence decides when each runs; what
// each records is its pass, tagged with the pass's number so a recorded
// frame shows which job's work entered where.
#include <cstdint>

#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/frame/frame_journal.h"

namespace engine {

// Tags of the passes, one per class.
enum RenderPassTag : uint32_t {
  GeometryPrePassTag = 1,
  GeometryPassTag = 2,
  DepthSliceTag = 3,
  ExtraScenePassTag = 4,
  CascadePassTag = 5,
  OverlayPassTag = 6,
  OpaqueClearPassTag = 7,
  SceneSplitPassTag = 8,
  SceneCPassTag = 9,
  SceneDPassTag = 10,
  FullScenePassETag = 11,
  FullScenePassFTag = 12,
};

// A render-pass job of one class: its run records the pass's work with the
// class's tag, the job's index and part.
template <uint32_t PassTag>
class RenderPassJobOf : public RenderPassJob {
 public:
  RenderPassJobOf() : RenderPassJob(PassTag) {}

 protected:
  void RecordPass(PassRecorder& recorder) override;
};

using GeometryPreJob = RenderPassJobOf<GeometryPrePassTag>;
using GeometryJob = RenderPassJobOf<GeometryPassTag>;
using DepthSliceJob = RenderPassJobOf<DepthSliceTag>;
using ExtraSceneJob = RenderPassJobOf<ExtraScenePassTag>;
using CascadeJob = RenderPassJobOf<CascadePassTag>;
using OverlayJob = RenderPassJobOf<OverlayPassTag>;
using OpaqueClearJob = RenderPassJobOf<OpaqueClearPassTag>;
using SceneSplitJob = RenderPassJobOf<SceneSplitPassTag>;
using SceneJobC = RenderPassJobOf<SceneCPassTag>;
using SceneJobD = RenderPassJobOf<SceneDPassTag>;
using FullSceneJobE = RenderPassJobOf<FullScenePassETag>;
using FullSceneJobF = RenderPassJobOf<FullScenePassFTag>;

// The eighteen instances.
extern GeometryPreJob GeometryPreJobNode;
extern GeometryJob GeometryJobNode;
extern DepthSliceJob DepthSliceJob0;
extern DepthSliceJob DepthSliceJob1;
extern DepthSliceJob DepthSliceJob2;
extern ExtraSceneJob ExtraSceneJob0;
extern ExtraSceneJob ExtraSceneJob1;
extern CascadeJob CascadeJobs[3];
extern OverlayJob OverlayJobNode;
extern OpaqueClearJob OpaqueClearJobNode;
extern SceneSplitJob SceneSplitJob0;
extern SceneSplitJob SceneSplitJob1;
extern SceneJobC SceneJobCNode;
extern SceneJobD SceneJobDNode;
extern FullSceneJobE FullSceneJobENode;
extern FullSceneJobF FullSceneJobFNode;

// The module's instances as the renderer's job set.
RenderPassJobSet GetModuleRenderPassJobs();

}  // namespace engine
