#pragma once
// The render modules that the frame calls into: scene draw, post, screen
// effects, composition, cascades, the companion module, effect helpers,
// particles, the renderer's own outside operations. Their inner working is
// not the frame's business: the frame fixes only when each step runs, with
// what, and how their answers steer it. RenderModules is that boundary; the
// default implementation draws nothing and records each step on the device
// (a ModuleStep event), so a recorded frame shows where every step ran.
#include <cstdint>

namespace engine {

namespace platform {
class CommandContext;
class Texture;
class RenderDevice;
}  // namespace platform

class Renderer;
struct ViewPassContext;
struct ViewRecord;

enum class RenderStep : uint16_t {
  // Frame
  FrameListener = 1,
  ParticleFrameStart,
  ViewPreparation,
  OverlayExternalPrepare,
  PresentConversion,
  CaptureTexture,
  StreamOutput,
  DeferredSetupFrameContext,
  ViewEnd,
  // View prologue and geometry
  TimeBudget = 20,
  ViewConstants,
  FrameConstants,
  DeferredSetupDepth,
  DeferredSetupView,
  PostDepth,
  GeometryTargetPreparation,
  ScreenEffectFirst,
  SceneDrawA,
  PostPrePass,
  SceneDrawB,
  CompanionPass,
  EffectViewPass,
  PrepareDepthStencil,
  MaskStep,
  CameraBlockStep,
  ConstantUpload,
  ViewData,
  ScreenEffectSecond,
  CompositionView,
  CompositionMain,
  CascadeViewSetPreparation,
  CascadeBegin,
  CascadeEnd,
  CascadeCombine,
  CompositionLate,
  ScreenEffectEnd,
  EffectMaskDraw,
  ViewTexture,
  ParticleViewData,
  ViewSetIndex,
  CompanionViewEnd,
  ScreenTextureApply,
  OverlayView,
  GatherPassStatistics,
  CompanionViews,
  // Lighting and output
  LightingBegin = 70,
  DebugComposite,
  AuxDrawList,
  AuxLighting,
  PostLightingInput,
  SceneDrawList,
  ResolveStep,
  SpecialLightingStep,
  M73Draw,
  PostDraw,
  EffectViewBegin,
  EffectDepthAware,
  CompanionLateDraw,
  AuxCombine,
  CompanionComposite,
  EffectTransparent,
  ParticleViewEnd,
  EffectSlotComposite,
  PostColour,
  PreOutputDraw,
  Resolve,
  HistoryStep,
  PostTemporal,
  PostOutput,
  PostFinal,
  ExternalOutputPrepare,
  OutputBlit,
  HistoryBlit,
  OutputEnd,
  ScreenTextureBlit,
  ScreenTextureRestore,
  OverlayDraw,
  // Scene passes
  ParticleDrawPrepare = 120,
  PostSceneStep,
  ParticleOpaque,
  ParticleLit,
  ParticleLayerDraw,
  ParticleLayerEnd,
  SceneDrawCamera,
  SceneDrawExtra,
  PostScene,
  ScreenSpace,
  CascadeResolve,
  CascadeLighting,
  ParticleKick,
  EffectLighting,
  DepthColour,
  FirstGroupRegion,
  FirstGroupDraw,
  LayerDraw,
  LayerSelection,
  LayerEnd,
  SecondLayerDraw,
  TemporalPass,
  SecondGroupRegion,
  SecondGroupDraw,
  SpecialLightingBegin,
  SpecialLighting,
  TransparentRegion,
  DepthResolve,
  AuxTransparentList,
  PostLightingOutput,
  EffectSystemViewDraw,
  DrawList,
  // Pass bodies
  ParticleLayerStep = 160,
  EffectHookRegion,
  EffectKind1Draw,
  EffectViewTime,  // the effect helpers' per-view step and time (value: the view index)
  // The measured effect block's draws: two particle effect draws (the first
  // with the view's effect layer, the second into `target` against `depth`),
  // the unmeasured particle draw of the layer against `depth`, and the device
  // layer's final draw of the layer (with 0 and 255).
  MeasuredEffectFirstDraw,
  MeasuredEffectSecondDraw,
  MeasuredEffectLayerDraw,
  DeviceLayerFinalDraw,
  // Lifecycle
  TextureFrameHook = 180,
  CompanionRegister,
  CompanionReset,
  SceneActivation,        // value: which of the three scene operations
  EffectDeviceAcquire,
  EffectDeviceRelease,
  ParticleStart,
  ParticleStop,
  EffectHelpersStart,
  EffectHelpersStop,
  RenderDataReset,
  EffectSystemClear,
};

// What a step is handed. `current` and `temporary` point at the frame's
// variables for the steps that take them by reference (they may replace
// the targets); `value` carries the step's number argument.
struct RenderStepArgs {
  ViewPassContext* pass = nullptr;
  ViewRecord* view = nullptr;
  platform::Texture** current = nullptr;
  platform::Texture** temporary = nullptr;
  platform::Texture* target = nullptr;
  int32_t value = 0;
  // The second value of the steps that take two (the kind-1 effect draw's).
  int32_t secondValue = 0;
  // The depth target of the steps that draw against one besides `target`,
  // and the renderer's time-budget flag for the particle draws that take it.
  platform::Texture* depth = nullptr;
  uint8_t timeBudget = 0;
  // The context the step records on (null: the global one).
  platform::CommandContext* context = nullptr;
};

// The modules' answers that steer the sequence; fixed values here, set by
// the modules (or a test) between frames.
struct RenderModuleAnswers {
  bool screenEffectFormatApplies = true;
  uint32_t screenEffectFlags = 0x100;
  platform::Texture* screenEffectTarget = nullptr;  // the module's own result target, or none
  bool screenEffectWantsPooled = false;
  bool effectMaskWork = true;
  bool effectTransparentWork = true;
  int32_t firstGroupEffects = 1;
  int32_t secondGroupEffects = 1;
  bool firstGroupDrew = true;
  bool secondGroupDrew = true;  // the helpers' answer of their second-group draw
  bool transparentRegionFound = true;
  float effectRegion[4] = {0.25f, 0.25f, 0.75f, 0.75f};
  bool auxScreenSpace = true;
  bool layerPassReady = true;
  bool secondLayerPass = true;
  bool effectSystemExists = true;
  bool particleJobSwitch = false;
  bool outputFormat = false;
  bool secondOutputFormat = false;
  static constexpr int32_t MaxSlots = 8;
  int32_t cascadeCounts[MaxSlots] = {4, 4, 4, 4, 4, 4, 4, 4};          // by slot, and by view index
  int32_t firstCascadeGroupCounts[MaxSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint32_t debugView = 0;  // the selected debug view
  float effectViewTime = 0.0f;  // the effect helpers' time of the last view asked

  int32_t CascadeCount(int32_t index) const { return index >= 0 && index < MaxSlots ? cascadeCounts[index] : 0; }
  int32_t FirstCascadeGroupCount(int32_t index) const {
    return index >= 0 && index < MaxSlots ? firstCascadeGroupCounts[index] : 0;
  }
};

class RenderModules {
 public:
  virtual ~RenderModules();
  // One step of a module. The default records RenderEventKind::ModuleStep
  // with the step number on the renderer's device.
  virtual void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args);

  RenderModuleAnswers answers;
};

}  // namespace engine
