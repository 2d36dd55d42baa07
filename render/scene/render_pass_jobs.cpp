/*
 * Gives the twelve pass classes their one shared recording step and owns their global instances.
 * The classes differ only in the tag compiled into them, and instances of one class are told apart
 * by index and part. GetModuleRenderPassJobs gathers the addresses of all the instances for the
 * renderer.
 */
#include "render/scene/render_pass_jobs.h"

namespace engine {

template <uint32_t PassTag>
void RenderPassJobOf<PassTag>::RecordPass(PassRecorder& recorder) {
  // A cascade job records its mask in place of a part: which cascades it drew.
  const uint32_t part = variant == Cascade ? mask : static_cast<uint32_t>(this->part);
  // A depth slice job with index 1 and part 2 records 3, 1, 2; under the Cascade variant with mask
  // 5 the last value is 5.
  recorder.Work(PassTag, static_cast<uint32_t>(index), part);
}

// The body of RecordPass is visible only in this source file, so a new tag needs its own line here
// or its job fails to link.
template class RenderPassJobOf<GeometryPrePassTag>;
template class RenderPassJobOf<GeometryPassTag>;
template class RenderPassJobOf<DepthSliceTag>;
template class RenderPassJobOf<ExtraScenePassTag>;
template class RenderPassJobOf<CascadePassTag>;
template class RenderPassJobOf<OverlayPassTag>;
template class RenderPassJobOf<OpaqueClearPassTag>;
template class RenderPassJobOf<SceneSplitPassTag>;
template class RenderPassJobOf<SceneCPassTag>;
template class RenderPassJobOf<SceneDPassTag>;
template class RenderPassJobOf<FullScenePassETag>;
template class RenderPassJobOf<FullScenePassFTag>;

GeometryPreJob GeometryPreJobNode;
GeometryJob GeometryJobNode;
DepthSliceJob DepthSliceJob0;
DepthSliceJob DepthSliceJob1;
DepthSliceJob DepthSliceJob2;
ExtraSceneJob ExtraSceneJob0;
ExtraSceneJob ExtraSceneJob1;
CascadeJob CascadeJobs[3];
OverlayJob OverlayJobNode;
OpaqueClearJob OpaqueClearJobNode;
SceneSplitJob SceneSplitJob0;
SceneSplitJob SceneSplitJob1;
SceneJobC SceneJobCNode;
SceneJobD SceneJobDNode;
FullSceneJobE FullSceneJobENode;
FullSceneJobF FullSceneJobFNode;

// The set only points at the globals: every call returns the same addresses, two sets share the
// jobs' state, and nobody may delete them.
RenderPassJobSet GetModuleRenderPassJobs() {
  RenderPassJobSet jobs;
  jobs.geometryPre = &GeometryPreJobNode;
  jobs.geometry = &GeometryJobNode;
  jobs.slices[0] = &DepthSliceJob0;
  jobs.slices[1] = &DepthSliceJob1;
  jobs.slices[2] = &DepthSliceJob2;
  jobs.extraScene[0] = &ExtraSceneJob0;
  jobs.extraScene[1] = &ExtraSceneJob1;
  for (int32_t i = 0; i < 3; ++i) jobs.cascades[i] = &CascadeJobs[i];
  jobs.overlay = &OverlayJobNode;
  jobs.opaqueClear = &OpaqueClearJobNode;
  jobs.sceneSplit[0] = &SceneSplitJob0;
  jobs.sceneSplit[1] = &SceneSplitJob1;
  jobs.sceneC = &SceneJobCNode;
  jobs.sceneD = &SceneJobDNode;
  jobs.fullSceneE = &FullSceneJobENode;
  jobs.fullSceneF = &FullSceneJobFNode;
  return jobs;
}

}  // namespace engine
