#pragma once
// Draws a scene's meshes through the GPU device, one whole frame per Draw:
// the sun's shadow map, a depth pre-pass, the opaque meshes lit by the sun,
// the point and spot lights and the ambient light, the transparent meshes
// (base colour alpha below 1) back to front, and the composition that tone
// maps the lit image into the output; then the effects' billboards and
// strips (issued to its EffectPass) into the lit image before composition
// (at the effects resolution the render settings ask for:
// EffectsResolution), and the
// full-view passes (vignette, fade, tint, blur) over the composed output,
// and the draws issued to the UI pass (UiLayerPass) over all of it. The
// environment's fog goes over the lit meshes before the effects; decals
// before the fog. Further views of the same frame (a second camera,
// render-texture views) draw the same meshes from their own cameras into
// targets of their own, after the main view and before the UI, which may
// show their pictures.
//
// The frame's parts run as passes of a render graph (render_graph.h), each
// pass body in a file of its own beside its shaders (scene_passes.h names
// them). The graph owns and moves the images they draw and read: the main
// view's depth, lit image and output under the front end's pool pairs, its
// full-view images, the effects' reduced layer, the extra views'
// targets and the main view's picture the screens in the world show
// (scene_targets); the front end's steps noted on the graph enable
// the passes, and the front end's output step puts the view's output out
// as the frame's (Output), which the window and the frame files take.
//
// Meshes are MeshStreams, uploaded once and kept while they are drawn
// (dropped after a while unused); skinned meshes are posed in the vertex
// shader from their skin matrices. Matrices are row-vector style, as in the
// scene: a vertex is drawn at position x world x view x projection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scene/mesh_streams.h"
#include "engine/math.h"
#include "platform/render/device_services.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/effect_pass.h"
#include "render/scenedraw/pass_join.h"
#include "render/scenedraw/render_graph.h"
#include "render/scenedraw/ui_draws.h"
#include "render/scenedraw/vertex_ring.h"

namespace engine {

class TextureTable;
class EffectsResolution;
class ParticleStepMeasure;
class GpuParticlePool;
class ThreadPool;
class UiLayerPass;
struct SceneConstantsBlock;
struct ShadowCascades;
struct ComposedLight;

struct SceneLight {
  Float3 position;
  Float3 direction{0.0f, -1.0f, 0.0f};  // the way the light travels (spot lights)
  Float3 colour{1.0f, 1.0f, 1.0f};
  float range = 10.0f;
  // Spot cone half-angles as cosines; a point light has none.
  bool spot = false;
  float innerCosine = 0.9f;
  float outerCosine = 0.8f;
};

// The passes of a frame; a frame draws those set.
enum ScenePass : uint32_t {
  ShadowPass = 1,
  DepthPrePass = 2,
  OpaquePass = 4,
  TransparentPass = 8,
  CompositionPass = 16,
  AllScenePasses = 31,
};

// The scene pass a front end step asks for (ScenePass bits): the cascade
// step the sun's shadow map, the first geometry step the depth pre-pass,
// the second the opaque meshes, the transparent region the transparent
// ones, the main composition the tone-mapped output; 0 for other steps.
uint32_t ScenePassOfStep(RenderStep step);
uint32_t ScenePassesOf(const RenderStepSet& steps);

// A full-view pass after tone mapping. A fade moves the output toward
// `colour` by `amount` everywhere; a vignette by the distance from the
// middle: nothing there, the whole amount in the corners, over a band that
// is `band` of the way from the middle to a corner, shaped by `power`. A
// tint multiplies the output by `colour`, by `amount`; a blur moves it
// toward its average over `band` pixels around, by `amount`.
enum class ViewPostKind : uint8_t { Fade, Vignette, Tint, Blur };

struct ViewPostEffect {
  ViewPostKind kind = ViewPostKind::Fade;
  float colour[3] = {0.0f, 0.0f, 0.0f};
  float amount = 0.0f;
  float band = 1.0f;
  float power = 1.0f;
};

struct SceneView {
  // The passes the caller lets the frame draw; a graph driven by the front
  // end's steps draws those of them the frame's steps enable.
  uint32_t passes = AllScenePasses;
  Matrix4 view;
  Matrix4 projection;
  Float3 cameraPosition;
  Float3 sunDirection{0.3f, -1.0f, 0.2f};  // the way sunlight travels
  Float3 sunColour{1.0f, 1.0f, 1.0f};
  Float3 ambient{0.1f, 0.1f, 0.1f};
  float background[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<SceneLight> lights;  // the first MaxLights are used
  bool shadows = true;
  // The sun's shadow cascades along the view's depth (1 to
  // MaxShadowCascades; others are bounded to that).
  int32_t shadowCascades = 1;
  // Composition: exposure, and whether the lit values are mapped into
  // [0, 1) and encoded for display (off: copied as they are).
  float exposure = 1.0f;
  bool toneMap = true;
  // The environment's fog: the share of `fogColour` over a lit surface is
  // 1 - e^(-fogDensity x its distance from the eye); 0: none.
  Float3 fogColour{0.0f, 0.0f, 0.0f};
  float fogDensity = 0.0f;
  // In order, over the composed output.
  std::vector<ViewPostEffect> post;
  // Its composed output (before the UI) copied into the screen picture
  // (scene_targets::ScreenPicture), which the meshes showing the main
  // view's picture sample from the next frame on.
  bool keepPicture = false;
};

// What a mesh's surface shows instead of its own texture (a screen in the
// world showing a view's picture): nothing, the main view's picture as an
// earlier frame kept it (SceneView::keepPicture), or an extra view's
// output (its targets, 0 to SceneRenderer::MaxExtraViews - 1) as last
// drawn. Shown in the main view; the views beside it, which draw those
// pictures, show the mesh's own texture.
inline constexpr int32_t NoScenePicture = -1;
inline constexpr int32_t MainScenePicture = -2;

struct SceneMesh {
  std::shared_ptr<const MeshStreams> streams;
  Matrix4 world;
  // A skinned mesh: per bone, inverseBind[bone] x world of its bone node.
  std::vector<Matrix4> skin;
  // The scene object it shows (SceneObjectKey; 0: none), for the decals
  // kept on that object.
  uint64_t object = 0;
  // False: outside the view, drawn only into the sun's shadow map (an
  // opaque mesh whose shadow may fall into the view; a transparent one is
  // not drawn).
  bool inView = true;
  // The view's picture its surface shows (NoScenePicture, MainScenePicture
  // or an extra view's targets); one not drawn yet leaves its own texture.
  int32_t picture = NoScenePicture;
  // The UI layer its surface shows instead of its own texture, by the key
  // the UI drew it under this frame (UiDrawTarget::BeginLayer; null: none,
  // or one not drawn this frame leaves its own texture). Shown in the main
  // view.
  const void* uiLayer = nullptr;
  // What the model it belongs to asks of its draws (its colour and light
  // records, read as the meshes are collected): a tint multiplying its
  // base colour's red, green and blue, and a light of its own that lights
  // it from every side, added to the view's ambient light.
  Float3 tint{1.0f, 1.0f, 1.0f};
  Float3 ownLight{0.0f, 0.0f, 0.0f};
};

// The frame's passes by what they draw, for the GPU time each takes:
// the sun's shadow map, the depth pre-pass, the lit meshes, the effects
// over the lit image (decals, fog, surfaces, flare probes, billboards and
// strips, the GPU particles' step and draw), the composition with the
// full-view passes, the UI, and the views beside the main one (each with
// its own shadow cascades, passes and composition).
enum class PassGroup : uint8_t { Shadow, Depth, Lit, Effects, FullView, Ui, Views };
inline constexpr int32_t PassGroupCount = 7;
const char* PassGroupName(PassGroup group);

struct SceneFrameStats {
  int32_t draws = 0;
  int64_t triangles = 0;
  double gpuMilliseconds = 0.0;
  // By PassGroup, from the device's timers: the latest frame measured (a
  // frame or more ago); -1 where none was.
  double groupMilliseconds[PassGroupCount] = {-1, -1, -1, -1, -1, -1, -1};
  int32_t shadowCascades = 0;  // the sun's shadow cascades drawn (0: no shadow)
};

// The scene renderer's targets in its render graph, by the front end's
// pool pairs: the sun's shadow map (the cascade target, the renderer's own
// image), the depth, the lit image and the view's composed output, which
// is the frame's output the window and the frame files take (its last pass
// writes it: no copy of it into an image of the same size).
namespace scene_targets {
inline constexpr GraphTarget Shadow{1, 65};
inline constexpr GraphTarget Depth{0x4000001, 97};
inline constexpr GraphTarget Lit{0x20001, 43};
inline constexpr GraphTarget ViewOutput{0, 0x7c};
// The renderer's own (no front end pool has the top usage bit): the main
// view's full-view images, the copy of its output a narrow blur reads and
// the half-size image a wide blur draws into.
inline constexpr GraphTarget PostCopy{0x80000000u, 1};
inline constexpr GraphTarget PostReduced{0x80000000u, 2};
// The effects' reduced layer (EffectsResolution): its colour, its depth
// and the depth's view distances, at the render size over the layer's
// texel.
inline constexpr GraphTarget EffectsColour{0x80000000u, 3};
inline constexpr GraphTarget EffectsDepth{0x80000000u, 4};
inline constexpr GraphTarget EffectsDistance{0x80000000u, 5};
// The main view's picture the screens in the world show (SceneView::
// keepPicture), at the output's size, kept across frames.
inline constexpr GraphTarget ScreenPicture{0x80000000u, 6};
// The images of extra view `view` (0 to SceneRenderer::MaxExtraViews - 1),
// kept across frames (their pictures are read in frames that do not draw
// them): its lit image, depth, output and full-view images.
enum class ViewImage : uint32_t { Lit, Depth, Output, PostCopy, PostReduced, Count };
constexpr GraphTarget ExtraView(int32_t view, ViewImage image) {
  return GraphTarget{0x80000000u, 16 + 8 * static_cast<uint32_t>(view) + static_cast<uint32_t>(image)};
}
// The images the UI's layers are drawn into (UiDrawTarget::BeginLayer),
// by their place among the frame's layers (0 to UiMaxLayers - 1), each at
// its layer's size and kept across frames.
constexpr GraphTarget UiLayer(int32_t layer) { return GraphTarget{0x80000000u, 64 + static_cast<uint32_t>(layer)}; }
}  // namespace scene_targets

class SceneRenderer {
 public:
  static constexpr int32_t MaxLights = 8;
  static constexpr int32_t MaxBones = 255;
  // The frames whose pass groups are timed: the first and one in this many.
  static constexpr uint64_t GroupTimedEvery = 4;

  explicit SceneRenderer(platform::gpu::Device* device, int32_t shadowSize = 1024);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // False when the pipelines could not be made (the device refused them).
  bool Ready() const { return ready_; }
  // The size of the images drawn into (remade on a change); false for a
  // size below 1 or a device that refuses. The scene (the lit image, its
  // depth and everything drawn over them) is drawn at the render size and
  // scaled to the output's by the composition, one lit texel to a block of
  // output pixels; the full-view passes and the UI draw at the output's.
  bool Resize(int32_t width, int32_t height) { return Resize(width, height, width, height); }
  bool Resize(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight);
  int32_t Width() const { return width_; }  // the output's
  int32_t Height() const { return height_; }
  int32_t RenderWidth() const { return renderWidth_; }
  int32_t RenderHeight() const { return renderHeight_; }
  // Texels a side of the sun's shadow map; a new size remakes it between
  // frames (false, keeping the old one, for a size outside 1..MaxShadowSize
  // or a device that refuses).
  static constexpr int32_t MaxShadowSize = 8192;
  int32_t ShadowSize() const { return shadowSize_; }
  bool SetShadowSize(int32_t size);

  // Draws one frame; false when the device refused it (lost, not ready).
  // The effects' items issued to `effects` (this renderer's EffectTarget,
  // if given; null: what was issued to it is dropped) are drawn after the
  // meshes and end with the frame; past MaxEffectVertices triangles'
  // corners the rest issued were refused.
  // The draws issued to the UI pass `ui` (this renderer's UiPass, if
  // given) are drawn last, over the composed output, and end with it;
  // those issued inside a layer are drawn first, into the layer's image,
  // which the meshes showing it (SceneMesh::uiLayer) sample.
  // `extra` views are drawn in the same frame, after the main view, each
  // into its targets (ResizeExtra; a view whose targets are not made is
  // skipped): the opaque meshes given (those outside the main view too)
  // and the transparent ones of the main view, lit by the main view's sun
  // in shadow cascades of the view's own, lights and ambient light; the
  // decals, the fog, the effects' surfaces, billboards and strips (in the
  // main view's back-to-front order) and the GPU particles seen from its
  // camera, the flares issued for `flareView` measured and drawn in it
  // (the glows of those without elements as round sprites);
  // and the composition with the view's own full-view passes. A view that
  // sees as the main one does (LastSharedViews) is the main view's lit
  // image, before its flares, composed for it instead.
  struct ExtraView {
    const SceneView* view = nullptr;
    int32_t targets = 0;  // 0 to MaxExtraViews - 1
    int32_t flareView = -1;  // EffectFlare::view of the flares it shows (-1: none)
  };
  static constexpr int32_t MaxExtraViews = 5;
  bool Draw(const SceneView& view, const std::vector<SceneMesh>& meshes, EffectPass* effects = nullptr,
            UiLayerPass* ui = nullptr, const std::vector<ExtraView>& extra = {});
  // Where the effects issue their draws (null when the device refused the
  // pass's buffers).
  EffectPass* EffectTarget() const;
  // Where the UI issues its draws (null when the device refused the UI's
  // pipelines).
  UiLayerPass* UiPass() const;
  // The targets of extra view `index` at their render and output sizes
  // (remade on a change; false, with none left, for a bad index or size or
  // a device that refuses), and its composed output (null while none).
  bool ResizeExtra(int32_t index, int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                   int32_t outputHeight);
  void ReleaseExtra(int32_t index);
  platform::gpu::Image* ExtraOutput(int32_t index) const;
  // The main view's picture as last kept (SceneView::keepPicture); null
  // before the first.
  platform::gpu::Image* ScreenPicture() const { return pictureKept_ ? picture_ : nullptr; }
  // Views of the last frame drawn, the main one among them, and those of
  // them whose picture was the main view's lit image composed for them
  // (an extra view from the main view's eye, frustum and near plane,
  // whose far plane cuts nothing the main view draws, showing no flares and
  // no full-view pass of its own).
  int32_t LastViews() const { return lastViews_; }
  int32_t LastSharedViews() const { return lastSharedViews_; }
  // Where the UI's frame images (UiOverlayImage::frame) come from: the
  // device image that shows the named picture this frame, null for none
  // (its draws are skipped). Asked in every Draw; empty: none.
  using FrameImageSource = std::function<platform::gpu::Image*(std::string_view name)>;
  void SetUiFrameImages(FrameImageSource source);
  // The UI's draws of the last frame and the UI pixels counted so far.
  int32_t LastUiDraws() const;
  int32_t LastUiDraws(UiOverlayKind kind) const;
  int64_t UiPixelsDrawn() const;
  const SceneFrameStats& LastFrame() const { return last_; }
  // The scene passes the last frame drew by (the view's, as its steps
  // enabled them), and whether it drew nothing because its graph is driven
  // by the front end's steps and none was noted (Draw returned false).
  uint32_t LastPasses() const { return framePasses_; }
  bool LastFrameHadNoSteps() const { return noSteps_; }
  const EffectDrawStats& LastEffects() const { return lastEffects_; }
  // The resolution the last frame drew the effects' billboards and GPU
  // particles at (EffectsResolution's modes), as the render settings'
  // effectsResolution asked at that frame (full when a reduced layer could
  // not be had, or would have covered EffectsResolution::FullShare of the
  // view or more). Strips, flare sprites and mesh particles draw at the
  // render size in every mode.
  int32_t LastEffectsMode() const;
  // The share of the view from which the effects skip a reduced layer
  // (EffectsResolution::SetFullShare).
  void SetEffectsFullShare(double share);
  static constexpr size_t MaxEffectVertices = EffectPass::MaxCorners;
  // A blur of this reach in pixels or more (its taps two pixels or more
  // apart) runs at half the size.
  static constexpr float ReducedBlurRadius = 6.0f;
  // Decals and flares a frame draws at most (the rest are dropped).
  static constexpr size_t MaxDecals = EffectPass::MaxDecals;
  static constexpr size_t MaxFlares = EffectPass::MaxFlares;
  static constexpr size_t MaxSurfaces = EffectPass::MaxSurfaces;
  static constexpr int32_t MaxSurfaceSize = 1024;  // height field values a side
  // The share of a flare's probe, or of its occlusion query's rectangle,
  // the scene left visible when last measured (a frame or more ago); -1 for
  // a key not measured yet. The effects target answers the same
  // (EffectDrawTarget::FlareSeen).
  float FlareVisibility(uint64_t key) const;

  // The frame's output (RGBA8, the output's size: the composed view and
  // the UI over it, put out when the front end's output step ran or no
  // front end drives the graph; null when the last frame's passes did not
  // reach it) and the lit image before composition (16-bit
  // float, the render size, alpha 0 where nothing was drawn).
  platform::gpu::Image* Output() const;
  platform::gpu::Image* Lit() const { return lit_; }
  // The graph the frame's passes run in. Steps noted on it (NoteStep)
  // between frames enable the next frame's passes; a frame with none
  // noted runs them all (as the view's pass bits say).
  RenderGraph& Graph() { return *graph_; }
  // Share of the output's pixels that a mesh covers, from a read-back of
  // the lit image; -1 when it cannot be read.
  float ReadCoverage();

  // The lit pass's opaque meshes recorded by `lists` jobs on the pool (each
  // into a command list of its own) and run in the order the jobs finished;
  // null or fewer than 2: recorded on the calling thread.
  void SetRecordingPool(ThreadPool* pool, int32_t lists);
  // Lists run by the last frame's lit pass (0: recorded inline).
  int32_t ListsRun() const { return listsRun_; }

  // GPU particles stepped by `step` seconds under `gravity` at the start of
  // each frame and drawn over the lit image after the effects' items (null:
  // none); the effects target hands the effects the pool's handover.
  void SetGpuParticles(GpuParticlePool* pool, float step, const Float3& gravity);

  // Called with the composed output as the frame's last work, after the UI
  // pass and before the frame ends (the window's present); empty: none.
  void SetFrameEnd(std::function<void(platform::gpu::Image* output)> frameEnd) { frameEnd_ = std::move(frameEnd); }

  // A copy of a picture of the next frame drawn, kept at the frame's end
  // (after the UI, before the frame ends) in an image of the renderer's
  // own, remade when the picture's size changes: MainScenePicture for the
  // frame's output, an extra view's targets for its output, NoScenePicture
  // for none. Once per request; ScaledCapture is the copy once made
  // (null when that frame had no such picture or the copy failed).
  void RequestScaledCapture(int32_t picture) { scaledCapturePicture_ = picture; }
  platform::gpu::Image* ScaledCapture() const { return scaledCaptured_ ? scaledCapture_ : nullptr; }

  // The device images of the textures the frames sampled (the meshes', the
  // effects' and the UI's).
  const TextureTable& Textures() const;
  // Meshes held on the device.
  int32_t CachedMeshes() const { return static_cast<int32_t>(meshes_.size()); }
  // Drops every mesh held on the device (the next draw uploads again).
  void DropMeshes();

 private:
  struct GpuMesh {
    std::shared_ptr<const MeshStreams> streams;
    platform::gpu::Buffer* vertices = nullptr;
    platform::gpu::Buffer* indices = nullptr;
    platform::gpu::Image* texture = nullptr;  // the texture table's, asked again each frame
    uint64_t lastFrame = 0;
  };
  GpuMesh* Upload(const std::shared_ptr<const MeshStreams>& streams);
  // This frame's meshes of scene objects, which the decals kept on those
  // objects are drawn through.
  struct DecalReceiver {
    const SceneMesh* mesh = nullptr;
    GpuMesh* gpu = nullptr;
    int32_t firstBone = -1;
  };
  std::vector<DecalReceiver> receivers_;
  void ReleaseTargets();
  void SetSizes(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height);
  // The frame in the graph (scene_graph.cpp): its steps and the images it
  // does not own, whether it puts a picture out, a pass, and the compile and execution
  // (the main view's targets taken from it).
  void MakeGraph();
  bool ResizeGraph(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height);
  // The frame's steps taken and its passes enabled by them.
  RenderStepSet BeginGraphFrame();
  void AddGraphPass(const char* name, std::vector<RenderStep> steps, std::vector<GraphTarget> writes,
                    std::vector<GraphTarget> reads, std::vector<GraphTarget> loads, std::function<void()> body,
                    bool external = false, std::vector<GraphTarget> scratch = {},
                    std::vector<GraphBufferUse> buffers = {});
  bool RunGraph();
  void Release(GpuMesh* mesh);
  // The frame's passes, each body in a file of its own beside its shaders;
  // what they share in a frame is a Frame (scene_passes.h).
  struct DrawItem;
  struct Frame;
  struct DueFlares;
  template <typename To>
  static void RecordDraw(To* to, SceneConstantsBlock& block, const DrawItem& item, const Float3& eye, bool lit);
  // The frame's meshes and mesh particles uploaded and sorted, their skin
  // and instances on the device (false when it refuses their buffers), the
  // views beside the main one sorted by whether they share its picture,
  // and the main view's cascades and scene block (frame_items.cpp).
  bool GatherItems(Frame& frame, const std::vector<SceneMesh>& meshes, const std::vector<ExtraView>& extra);
  void SortExtraViews(Frame& frame, const std::vector<ExtraView>& extra);
  // The screen picture's image made at the output's size when the view
  // keeps it, and the image a mesh's picture is (null: its own texture);
  // the pass that keeps it (screen_pictures.cpp).
  bool PrepareScreenPicture(const SceneView& view);
  platform::gpu::Image* PictureOf(int32_t picture) const;
  void KeepScreenPicture();
  // The images of this frame's UI layers made at their sizes (false when
  // the device refuses one: the layers after it are not shown), the place
  // of the layer a mesh shows (-1: none drawn this frame), and the pass
  // that draws them before the meshes that show them.
  bool PrepareUiLayers(const UiLayerPass* ui);
  int32_t UiLayerOf(const UiLayerPass* ui, const void* key) const;
  void AddUiLayersPass(Frame& frame);
  void FillSceneBlock(Frame& frame);
  // The sun's shadow map drawn for a view's cascades, each into its own
  // tile; `restore` is the view's own matrix the block goes back to
  // (shadow_pass.cpp).
  void DrawCascades(Frame& frame, const ShadowCascades& fitted, const Matrix4& restore);
  // The depth pre-pass and the lit pass of a view (an extra view's with its
  // targets swapped in); the main view's are timed and may run on the
  // workers' lists (depth_prepass.cpp, lit_pass.cpp). Each binds the
  // meshes' buffers first (BindMeshBuffers): the effects' draws between
  // views bind their own buffers there.
  void BindMeshBuffers();
  void DrawDepthPrePass(Frame& frame, const std::vector<DrawItem>& solid, bool main);
  void DrawLit(Frame& frame, const std::vector<DrawItem>& solid, const std::vector<DrawItem>& transparent, bool main);
  // The environment's fog over a view's lit image (fog_pass.cpp).
  void DrawFog(const SceneView& view, const Matrix4& viewProjection);
  // The main view's effects' resolution, cover and reduced layer decided
  // (its images declared to the graph at the layer's size), and the graph's
  // images the effects pass draws into and samples: the layer's, or none
  // (effects_layer_pass.cpp).
  std::vector<GraphTarget> PlanEffectsLayer(Frame& frame);
  // A view's decals, fog and effects over its lit meshes
  // (effects_layer_pass.cpp).
  void DrawEffectsLayer(Frame& frame, const SceneView& view, const Matrix4& viewProjection, int32_t flareView,
                        bool main);
  // A view's lit image tone mapped into its output, and the views sharing
  // the main view's picture composed from its lit image (composition_pass.cpp);
  // `flares` (null: none) are drawn over its picture once it is mapped,
  // before the full-view passes after it; `over` draws inside the
  // composition's pass after them (the UI, when the composition is the
  // last pass over the output).
  void Compose(Frame& frame, const SceneView& view, bool withPost, DueFlares* flares,
               const std::function<void()>& over = {});
  void ComposeShared(Frame& frame);
  // The main view's full-view passes past those its composition took
  // (full_view_pass.cpp).
  void DrawFullViewPasses(Frame& frame);
  // The views beside the main one drawn from their own cameras
  // (extra_views_pass.cpp).
  void DrawOwnViews(Frame& frame);
  // The frame handed on and ended, its statistics kept, meshes unused for
  // a while dropped (output_pass.cpp).
  bool EndSceneFrame(Frame& frame, bool ran);
  void CollectGroupTimers();
  // The flares' probes: answers of earlier frames collected, this frame's
  // probes drawn (inside a pass over the scene's depth).
  struct FlareProbe {
    platform::gpu::Query* tested = nullptr;  // samples passing the depth
    platform::gpu::Query* whole = nullptr;   // samples of the whole square
    bool pending = false;
    // Measured by the occlusion queries issued under its key, which its
    // sprites fade by: its probe square is not measured besides.
    bool byQuery = false;
    float visibility = -1.0f;
    uint64_t lastFrame = 0;
  };
  void CollectFlares();
  // The flares issued for `flareView` only (EffectFlare::view).
  void ProbeFlares(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects, int32_t flareView);
  // Draws one probe square twice, depth tested into `tested` and whole into
  // `whole` (inside the pass over the scene's depth); false when either
  // query could not begin.
  bool DrawProbe(const void* constants, size_t size, platform::gpu::Query* tested, platform::gpu::Query* whole);
  // The flares' occlusion queries issued for `flareView`: each rectangle
  // measured into its key's probe, in a pass over the scene's depth.
  void MeasureFlareQueries(const EffectPass& effects, int32_t flareView);
  // The probe of `key` with its two queries (made on first use); null when
  // the device made none.
  FlareProbe* ProbeOf(uint64_t key);
  void DropFlare(FlareProbe* probe);
  // Decals (decal_draws.cpp) and flare sprites (flare_draws.cpp); the
  // images they sample go up before the frame opens.
  void PrepareEffectImages(const EffectPass& effects);
  void DrawDecals(const Matrix4& viewProjection, const EffectPass& effects);
  static platform::gpu::PipelineDesc DecalDesc(bool onMesh);
  static platform::gpu::PipelineDesc FlareSpriteDesc();
  // `focal`: the projection's vertical scale (a glow's world size to the
  // screen's in a view that draws it as a sprite).
  // Drawn into the composition's open pass over its output, shown as it
  // shows light (flare_draws.cpp).
  void DrawFlareSprites(const Matrix4& viewProjection, float focal, const EffectPass& effects, int32_t flareView,
                        const ComposedLight& light);
  // The full-view passes from `first` on, each a draw of its own.
  void DrawPost(const SceneView& view, size_t first);
  // Height fields up before the frame opens; drawn after the fog.
  // The effects' runs of `pass` (Build's) over `colour`, tested against
  // `depth`, seen from the view: its strips, its billboards or both, and,
  // unless `issuedView`, not the strips made for the eye of the view they
  // were issued for (view_effect_draws.cpp). `measured`: its samples count
  // towards the frame's measured particle step.
  void DrawEffectRuns(const EffectPass& pass, const std::vector<EffectPass::Run>& runs, const SceneView& view,
                      const Matrix4& viewProjection, platform::gpu::Image* colour, platform::gpu::Image* depth,
                      bool strips, bool billboards, bool issuedView, bool measured = false);
  // What was issued for numbered view `number` alone (EffectDrawTarget::
  // ForView), drawn in the view showing it, back to front from its camera.
  void DrawViewEffects(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects,
                       int32_t number);
  void UploadSurfaces(const EffectPass& effects);
  void DrawSurfaces(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects);

  // The targets of a view: the ones below (the view being drawn) and the
  // extra views' while they wait, swapped in for their passes. All are the
  // graph's: the main view's those of its frame, taken when it compiled,
  // the extra views' kept from their ResizeExtra on
  // (scene_targets::ExtraView).
  struct ViewTargets {
    platform::gpu::Image* lit = nullptr;
    platform::gpu::Image* depth = nullptr;
    platform::gpu::Image* output = nullptr;
    platform::gpu::Image* postCopy = nullptr;
    platform::gpu::Image* postReduced = nullptr;
    int32_t width = 0, height = 0, renderWidth = 0, renderHeight = 0;
    // An extra view's: a frame has drawn its picture since its images
    // were made (what a screen showing it may sample).
    bool drawn = false;
  };
  void SwapTargets(ViewTargets* other);
  ViewTargets extra_[MaxExtraViews];
  int32_t lastViews_ = 0;
  int32_t lastSharedViews_ = 0;

  // The pipelines the passes bind, asked of the device's one cache
  // (Device::Pipelines) by what they draw; Describe gives each its shaders,
  // state and targets. The effects' three follow EffectBlend's order.
  enum class Pipe : uint8_t {
    Shadow, PrePass, Opaque, OpaqueWrite, Transparent, Compose, Effect,
    Fog, Surface, ProbeTested, ProbeWhole, Post, Tint, Blur, Decal, DecalMesh, FlareSprite, Count
  };
  static platform::gpu::PipelineDesc Describe(Pipe pipe);
  platform::gpu::Pipeline* PipelineOf(Pipe pipe) const;

  platform::gpu::Device* device_;
  // The effects' passes over the lit image run as one device pass
  // (pass_join.h): joined from the decals to the view's compositions.
  PassJoin join_{device_};
  std::unique_ptr<RenderGraph> graph_;
  bool ready_ = false;
  int32_t shadowSize_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t renderWidth_ = 0;
  int32_t renderHeight_ = 0;
  platform::gpu::Image* lit_ = nullptr;
  platform::gpu::Image* depth_ = nullptr;
  platform::gpu::Image* output_ = nullptr;
  platform::gpu::Image* shadow_ = nullptr;
  // The screen picture (the graph's, kept) and whether a frame has kept
  // the main view's picture in it since it was made.
  platform::gpu::Image* picture_ = nullptr;
  int32_t pictureWidth_ = 0, pictureHeight_ = 0;
  bool pictureKept_ = false;
  // The images of the UI's layers (scene_targets::UiLayer), the graph's,
  // with the size each was made at; this frame's layers (their keys) are
  // the UI pass's.
  struct UiLayerImage {
    platform::gpu::Image* image = nullptr;
    int32_t width = 0, height = 0;
  };
  std::vector<UiLayerImage> uiLayers_;
  std::vector<platform::gpu::Image*> surfaceImages_;  // by surface, this frame's height fields (the table's)
  size_t surfacesUploaded_ = 0;
  // The device images of every texture the passes sample (the meshes',
  // the effects', the UI's).
  std::unique_ptr<TextureTable> textures_;
  std::unique_ptr<EffectsResolution> effectsLayer_;
  // The main view's particle draws measured for the emitters (step 0).
  std::unique_ptr<ParticleStepMeasure> particleMeasure_;
  platform::gpu::Image* postCopy_ = nullptr;  // the output, read by a narrow blur (PostCopy)
  // A wide blur's result at half the size in each direction (PostReduced).
  platform::gpu::Image* postReduced_ = nullptr;
  std::unordered_map<uint64_t, FlareProbe> flares_;
  uint32_t framePasses_ = 0;
  bool noSteps_ = false;
  std::unique_ptr<UiLayerPass> ui_;
  std::unique_ptr<EffectPass> effects_;
  std::unique_ptr<EffectPass> viewEffects_;  // view 1's own items
  // The world's decals of the frame's views, one record each, which their
  // boxes' draws read (decal_draws.cpp); the ring moves on once a frame.
  std::unique_ptr<VertexRing> decalRecords_;
  std::unique_ptr<VertexRing> decalMaterials_;  // the frame's decal material tables
  uint64_t decalRecordsFrame_ = 0;
  EffectDrawStats lastEffects_;
  platform::gpu::Buffer* bones_ = nullptr;
  size_t boneCapacity_ = 0;
  // The placements and colours of the frame's instanced meshes.
  platform::gpu::Buffer* instances_ = nullptr;
  size_t instanceCapacity_ = 0;
  std::unordered_map<const MeshStreams*, GpuMesh> meshes_;
  ThreadPool* pool_ = nullptr;
  std::vector<platform::gpu::CommandList*> lists_;  // the last one holds the transparent meshes
  int32_t listsRun_ = 0;
  std::function<void(platform::gpu::Image*)> frameEnd_;
  void KeepScaledCapture();
  int32_t scaledCapturePicture_ = NoScenePicture;
  platform::gpu::Image* scaledCapture_ = nullptr;
  bool scaledCaptured_ = false;
  uint64_t frame_ = 0;
  SceneFrameStats last_;
  // One timer per pass group, answered a frame later.
  platform::gpu::Query* groupTimers_[PassGroupCount] = {};
  bool groupPending_[PassGroupCount] = {};
  bool groupBegun_[PassGroupCount] = {};  // this frame's groups, on a frame timed
  double groupMilliseconds_[PassGroupCount] = {-1, -1, -1, -1, -1, -1, -1};
  void BeginGroup(PassGroup group);
  void EndGroup(PassGroup group);
  GpuParticlePool* gpuParticles_ = nullptr;
  float particleStep_ = 0.0f;
  Float3 particleGravity_;
};

}  // namespace engine
