#pragma once
// The render options that the frame reads (one global record, changed only
// between frames), the two temporal modes, and the frame's global bytes.
#include <cstdint>

namespace engine {

namespace platform {
class Texture;
}  // namespace platform
struct RenderModuleAnswers;

struct RenderSettings {
  // Temporal modes (asked again at each use through the functions below).
  bool temporalAA = false;
  bool checkerboard = false;

  // Parallel-submission bytes of the render-pass jobs.
  uint8_t sliceJobs = 1;
  uint8_t geometryJobs = 1;
  uint8_t sceneJobs = 1;       // the two extra scene jobs
  uint8_t cascadeSplitJobs = 1;
  uint8_t overlayJob = 1;
  uint8_t clearJob = 1;        // the opaque clear job
  uint8_t sceneSplitJob = 1;   // the second scene split and scene jobs C and D
  uint8_t fullSceneJobs = 1;   // full-scene jobs E and F

  float timeBudget = 16.0f;    // handed to the time budget with the pass GPU time
  int32_t resolveMode = 0;     // 2 enables the history step

  bool effectMask = false;          // the effect mask block
  bool viewSetPreparation = false;  // the cascade module's view-set preparation
  bool cascadeA = false;            // the two cascade options
  bool cascadeB = false;
  bool cascadeSplit = false;
  bool auxiliaryLighting = false;
  bool resolveTarget = false;       // the resolve target is not held
  bool outputScaling = false;
  bool preOutput = false;
  bool viewIndex = false;           // the view-set index step after the view textures
  bool setupWait = false;           // step 17 waits for the deferred set-up
  bool pooledOverlay = false;
  bool clearTarget = false;         // the clear target joins the transparent set
  // Scene passes.
  bool sceneClear = false;
  bool fullScene = false;
  bool screenSpace = false;
  bool effectLighting = false;
  bool specialLighting = false;
  bool transparentClear = false;
  bool particleKick = false;        // the particle job kick of the extra scene jobs
  bool stencilPreparation = false;  // the first pass prepares the depth target's stencil
  int32_t effectMipLimit = 5;       // the mips of the effects copy that are blurred
  // The ribbons' optional path: wide camera-facing ribbons measure their
  // length between their side positions, ribbon segments sample their light
  // in the sampler's second mode, and ribbons asking for the optional pass
  // are drawn in it. Off: the drawing device has no pass of that kind.
  bool ribbonOptionalPath = false;
  // Pass bodies.
  const char* effectsResolution = "full";  // q(uarter), h(alf) or f(ull) by its first letter
  float resolutionScale[2] = {1.0f, 1.0f};  // the output's scale (x, y)

  bool CascadesOn() const { return cascadeA || cascadeB; }
};

RenderSettings& GetRenderSettings();

// What a graphics quality preset chooses in the frame, by its tier (0 low,
// 1 medium, 2 high, 3 ultra).
struct QualityPresetChoice {
  int32_t shadowMapSize;          // the sun's shadow map, texels a side
  int32_t cascades;               // the shadow cascades of each view slot
  const char* effectsResolution;  // as RenderSettings::effectsResolution
};
// A tier outside 0..3 (no preset applied yet) is taken as the lowest.
const QualityPresetChoice& QualityPresetChoiceOf(int32_t tier);
// Puts a tier's choice into the frame: the effects' resolution into the
// render settings, the cascade count of every slot into the answers (null:
// only the settings). Between frames.
void ApplyQualityPreset(int32_t tier, RenderModuleAnswers* answers);
bool TemporalAAEnabled();
bool CheckerboardEnabled();

// Global bytes of the frame: read by the sequence (the first group) or
// written by it (the second).
struct RenderFrameGlobals {
  bool flushOption = false;
  bool sceneJobsOff = false;
  bool resolveOff = false;
  bool specialLighting = false;
  bool setupDisabled = false;
  bool viewSetPreparation = false;  // the engine's flag of step 4
  bool postFlag = false;

  bool mainOutput = false;          // bit 4 of the view being rendered
  uint32_t debugCompositeMode = 0;
};
RenderFrameGlobals& GetRenderFrameGlobals();

// The render module's two global callbacks, installed at its start-up for
// the engine: the global fade value and the frame's current slot colour
// target. Null while the module is down.
struct RenderCallbacks {
  float (*fadeValue)() = nullptr;
  platform::Texture* (*slotColorTarget)() = nullptr;
};
RenderCallbacks& GetRenderCallbacks();

// The debug-composite mode of a selected debug view: 35 -> 1, 37 -> 2,
// 38 -> 3, 39 -> 4, 42 -> 5, 48 -> 6, 49 -> 7, 50 -> 8, 51 -> 9, else 0.
uint32_t DebugCompositeMode(uint32_t debugView);
// Debug views that replace the layer and temporal passes: 35, 37, 38, 39, 42.
bool IsCompositeDebugView(uint32_t debugView);
// The reduced-resolution effects pass's mode from its setting's first
// letter: q 0, h 1, f 2, anything else (or none) 0.
int32_t EffectsResolutionMode(const char* text);

}  // namespace engine
