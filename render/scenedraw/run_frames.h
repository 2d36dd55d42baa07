#pragma once
// The run's frames on the GPU: at the end of every frame (when the UI pass
// has added its part too) the scene's meshes that the active camera's view
// sees are drawn through the Vulkan device, under the sun, sky, ambient
// light and fog of the world's environment preset and lit by the light
// sources too (render/scenedraw/frame_inputs.h); every
// `render.frameEvery`-th frame and the last one are written as PNG files
// into `render.frameFiles`.
//
// The frame is drawn through the active camera's matrices as the front
// end's view set-up computed them (the camera takes the output's aspect),
// at the front end's output size (`Renderer::OutputWidth`): the size the
// window gives (ResizeGpuFramesOutput), or without a window the headless
// frame size; the graph's output takes it in the frame it is given.
//
// `render.device` picks the device: "vulkan" (the default) draws where the
// loader finds a device, "record" runs the same renderer and passes on the
// drawing device's recording back end (no GPU: each frame's operations are
// kept, nothing is drawn, no frame file is written). Without a Vulkan
// device the frames run on the recording back end too; after losing the
// device the run goes on recording and its report says so once.
#include <cstdint>
#include <string>
#include <vector>

#include "core/globals/config_variable.h"

namespace engine {

class Application;
struct SceneFrontEnd;
struct SceneView;
struct SceneMesh;

extern StringVariable RenderDeviceSetting;      // render.device
extern StringVariable RenderFrameFilesSetting;  // render.frameFiles
extern IntVariable RenderFrameEverySetting;     // render.frameEvery

struct GpuFrameReport {
  bool drawing = false;
  // The frames run on the recording back end: issued and kept, not drawn.
  bool recording = false;
  std::string device;       // the device's name, or why there is none
  int64_t frames = 0;       // frames drawn (or recorded)
  int64_t videoFrames = 0;  // of them the front end's full-screen video frames
  int32_t draws = 0;        // of the last frame drawn
  int64_t triangles = 0;
  // The last frame's meshes by what its view's culling found (CollectViewMeshes).
  int32_t meshesSeen = 0;
  int32_t meshesShadowOnly = 0;
  int32_t meshesCulled = 0;
  float coverage = -1.0f;   // of the last frame written
  double gpuMilliseconds = 0.0;
  // GPU time by pass group (PassGroup), summed over the frames measured.
  double groupMilliseconds[7] = {};
  int64_t groupFrames[7] = {};
  uint32_t passes = 0;      // the scene passes the last frame's steps asked for
  int64_t framesWithoutSteps = 0;  // frames not drawn: the front end noted no step
  // The last frame's render size (scaled to the output's) and the sun's
  // shadow map, texels a side.
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t shadowSize = 0;
  int32_t shadowCascades = 0;  // the sun's shadow cascades of the last frame drawn (0: no shadow)
  const char* effectsResolution = "full";  // what the last frame drew the effects at
  // The effects' items drawn: over the run, and in the last frame drawn.
  int64_t billboards = 0;
  int64_t strips = 0;
  int32_t lastBillboards = 0;
  int32_t lastStrips = 0;
  int32_t postPasses = 0;  // full-view passes of the last frame
  int64_t postPassesDrawn = 0;
  int64_t decals = 0;
  int32_t lastDecals = 0;
  int64_t flaresQueried = 0;  // flare probes measured
  int64_t flaresDrawn = 0;    // flares drawn (as glows or as their sprites)
  int64_t flareSprites = 0;   // their elements' sprites drawn
  int32_t gpuParticles = -1;  // live GPU particles by the last read-back (-1: none)
  // Views of the last frame drawn (the main one, view 1, the render-texture
  // views) and the extra ones over the run.
  int32_t views = 0;
  int32_t lastSecond = 0;          // view 1 among them (0 or 1)
  int32_t sharedViews = 0;         // those composed from the main view's lit image
  // Frames that drew view 1, and those with a view 1 that did not draw it
  // (no frame file wanted it).
  int64_t secondDrawn = 0;
  int64_t secondSkipped = 0;
  int64_t secondShown = 0;         // of those drawn, for a screen or a UI image that shows it
  int64_t extraViews = 0;
  int64_t framePictures = 0;       // UI frame images shown from a view drawn that frame
  // The scene renderer's render graph: the last frame's passes run (by
  // name, in order), dropped (nothing read them) and refused (they read a
  // target nothing wrote), and the images it made over the run.
  std::string graphPasses;
  int32_t graphDropped = 0;
  int32_t graphRefused = 0;
  int64_t graphImages = 0;
  int32_t files = 0;
  std::string lastFile;
};

// The size the scene is drawn at before it is scaled to the output:
// render.targetWidth x render.targetHeight; one of them 0 takes the other
// from the output's aspect, both 0 the output's size. Each side at most
// MaxRenderSide.
struct RenderResolution {
  int32_t width = 0;
  int32_t height = 0;
};
inline constexpr int32_t MaxRenderSide = 8192;
RenderResolution RenderResolutionOf(int32_t targetWidth, int32_t targetHeight, int32_t outputWidth,
                                    int32_t outputHeight);

// Fills the current graphics adapter record from the Vulkan device the
// frames would be drawn on, when render.device asks for Vulkan and a device
// can be made: the start-up's quality policy reads it to choose the quality
// preset. False (the record left as it was) otherwise.
bool DetectGraphicsAdapter();

// Whether the run makes the older recorder that the front end's step
// sequence records into: only a run that asks for the recording back end
// (render.device not vulkan) does. A vulkan run makes none: the step
// sequence runs on the renderer's own context, and GetRenderDevice() stays
// null for the whole run (also when no Vulkan device can be made and the
// frames fall back to the recording back end).
bool RunMakesRecorder();

// Started by the scene module in a run with an application; false when the
// scene renderer cannot run on the device chosen.
bool StartGpuFrames(Application* application, const SceneFrontEnd* frontEnd);
// Writes the last frame, reports and frees the device.
void StopGpuFrames();
const GpuFrameReport* GpuFrames();
// The output's new size (the window's drawable size: its resizes hand it
// on) becomes the front end's, drawn from the next frame drawn on; the
// active camera takes its aspect. False (nothing changes) while the frames
// do not run or for a size the front end refuses.
bool ResizeGpuFramesOutput(int32_t width, int32_t height);

// Called with each frame's view and meshes just before the scene renderer
// draws them (null: nobody listens): a benchmark draws a run's own frame
// again this way.
using SceneFrameObserver = void (*)(const SceneView& view, const std::vector<SceneMesh>& meshes);
void SetSceneFrameObserver(SceneFrameObserver observer);

}  // namespace engine
