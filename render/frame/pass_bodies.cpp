// The pass bodies: steps of the view sequence that the module's render-pass
// jobs and callables also run on their own, each on the command context it
// is handed (the global one or a job's), between its markers. What the
// effect and particle modules do inside their steps is theirs; the order
// and the arguments are fixed here.
#include <array>
#include <cstdio>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/frame/pass_statistics.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"

namespace engine {
namespace {

using platform::CommandContext;
using platform::ClearRecord;
using platform::PipelineOptions;

constexpr uint32_t ViewBitsWithoutEffects = ViewSlot | ViewRenderTexture;  // bits 3 and 6
constexpr uint32_t StencilPipeline = 44;
constexpr uint64_t StencilPackedState = 0x400400001ull;

}  // namespace

// Fills the fields that the steps share; the others keep their defaults until a caller such as
// DrawEffectsMeasured sets them. The record points at the renderer's own passContext, so a step
// sees its current state and not a copy.
RenderStepArgs Renderer::ModuleStepArgs(CommandContext* context, ViewRecord* view, int32_t value, Texture* target) {
  RenderStepArgs args;
  args.pass = &passContext;
  args.view = view;
  args.value = value;
  args.target = target;
  args.context = context;
  return args;
}

void Renderer::ModuleStep(RenderStep step, CommandContext* context, ViewRecord* view, int32_t value, Texture* target) {
  const RenderStepArgs args = ModuleStepArgs(context, view, value, target);
  modules_->Step(*this, step, args);
}

bool Renderer::DrawTransparentKind3(CommandContext* context, ViewPassContext& pass) {
  // Leaves before any target is bound, so on false the context's targets are untouched.
  if (!modules_->answers.effectTransparentWork) return false;
  ModuleStep(RenderStep::SceneDrawList, context, pass.view, 1);
  RenderTargetSet set;
  set.flags = 0x180;
  set.colours[0] = pass.lightingTarget;
  set.colours[1] = pass.lightingAuxTarget;
  // The third colour target is bound only if both the setting and temporal anti-aliasing are on;
  // otherwise the slot is null.
  set.colours[2] = GetRenderSettings().clearTarget && TemporalAAEnabled() ? pass.clearTarget : nullptr;
  set.depth = pass.depthTarget;
  context->SetRenderTargetSet(&set);
  {
    JournalMarker m(journal_, 6);
    ModuleStep(RenderStep::EffectTransparent, context, pass.view, 3);
  }
  return true;
}

// False means that the view was skipped or that the module reports no draw. The two textures are
// bound to slots 11 and 2 for the length of the step only.
bool Renderer::DrawEffectGroup(ViewRecord* view, Texture* extra, Texture* effectsTarget, bool second) {
  if (view == nullptr || (view->viewFlags & ViewBitsWithoutEffects) != 0) return false;
  context_->BindShaderTexture(extra, 11, 0);
  context_->BindShaderTexture(effectsTarget, 2, 0);
  ModuleStep(second ? RenderStep::SecondGroupDraw : RenderStep::FirstGroupDraw, context_, view);
  // Unbound again so that later passes do not keep reading these textures through slots 11 and 2.
  context_->BindShaderTexture(nullptr, 11, 0);
  context_->BindShaderTexture(nullptr, 2, 0);
  // Read after the step, so that the answer can reflect what the step has just done.
  return second ? modules_->answers.secondGroupDrew : modules_->answers.firstGroupDrew;
}

void Renderer::EffectLighting(ViewRecord* view) { ModuleStep(RenderStep::EffectLighting, context_, view); }

// Views with either excluded bit return before the step, so the module's layer selection stays as
// it was.
void Renderer::SelectEffectLayer(CommandContext* context, ViewRecord* view) {
  if (view == nullptr || (view->viewFlags & ViewBitsWithoutEffects) != 0) return;
  ModuleStep(RenderStep::LayerSelection, context, view, view->effectLayer);
}

void Renderer::ParticleLayerPass(ViewRecord* view, Texture* depth) {
  (void)depth;  // the layer draws against the front end's default depth target
  if (view == nullptr) return;
  JournalMarker m(journal_, 54);
  // The view's effect layer travels as the step's value and the default depth target as its
  // target.
  ModuleStep(RenderStep::ParticleLayerDraw, context_, view, view->effectLayer, journal_->defaultDepthTarget);
}

void Renderer::ParticleLayerEnd(CommandContext* context, ViewRecord* view) {
  if (view == nullptr) return;
  ModuleStep(RenderStep::ParticleLayerEnd, context, view, view->effectLayer);
}

void Renderer::ParticleLayerStep(CommandContext* context, ViewRecord* view, int32_t value) {
  ModuleStep(RenderStep::ParticleLayerStep, context, view, value);
}

void Renderer::RunPassHooks(CommandContext* context, int32_t value, PassHook const* hooks, int32_t count) {
  // An empty view set, or one flagged to skip, runs no hooks. The markers of HookPassA and
  // HookPassB are opened before this test, so the journal shows them either way.
  if (viewSet_->viewCount == 0 || (viewSet_->setFlags & ViewSetSkipBlitAfterFirst) != 0) return;
  // Stops at the smaller of count and MaxHooks, so a count beyond the array's capacity cannot read
  // past it. Hooks run in array order, and a null entry is not skipped.
  for (int32_t i = 0; i < count && i < MaxHooks; ++i) hooks[i](context, value);
}

void Renderer::HookPassA(CommandContext* context, int32_t value, Texture* target) {
  (void)target;
  JournalMarker m(journal_, 32);
  RunPassHooks(context, value, passHooksA, passHookCountA);
}

void Renderer::HookPassB(CommandContext* context, int32_t value, Texture* target) {
  (void)target;
  JournalMarker m(journal_, 31);
  RunPassHooks(context, value, passHooksB, passHookCountB);
}

// The order is fixed: the region step, the transparent step with value 0, then the registered
// hooks on the same context.
void Renderer::EffectHookPass(CommandContext* context, ViewPassContext& pass) {
  ModuleStep(RenderStep::EffectHookRegion, context, pass.view);
  ModuleStep(RenderStep::EffectTransparent, context, pass.view, 0);
  EffectHookArgs args;
  // Null without a view, so hooks must test the camera before using it.
  args.camera = pass.view != nullptr ? &pass.view->camera : nullptr;
  // The depth is tested first because an empty stage stack has no top to ask for.
  args.topStageIsThree = context->StageDepth() > 0 && context->TopStage() == 3;
  for (int32_t i = 0; i < effectHookCount && i < MaxHooks; ++i) effectHooks[i](args, context);
}

// Only the first character counts, in lower case: any text starting with 'h' gives 1 and with 'f'
// gives 2. Null and anything else fall back to 0. The result indexes the three-entry DebugUsage
// table, so it has to stay within 0 to 2.
int32_t EffectsResolutionMode(const char* text) {
  if (text == nullptr) return 0;
  switch (text[0]) {
    case 'q': return 0;
    case 'h': return 1;
    case 'f': return 2;
    default: return 0;
  }
}

void Renderer::EffectsResolutionPass(CommandContext* context, ViewPassContext& pass) {
  const int32_t mode = EffectsResolutionMode(GetRenderSettings().effectsResolution);
  // The depth target follows the mode: 0 takes maskTargetB, 1 takes geometryTargetA and 2 takes
  // the pass's own depth target.
  Texture* depth = mode == 0 ? pass.maskTargetB : (mode == 1 ? pass.geometryTargetA : pass.depthTarget);
  Texture* debug = nullptr;
  if (GetDebugView() == 52) {
    static constexpr uint32_t DebugUsage[3] = {4, 2, 1};
    // Picked by the same mode as the depth target, so mode 0 asks for usage 4, mode 1 for 2 and
    // mode 2 for 1.
    debug = Acquire(DebugUsage[mode], 118, true);
  }
  context->SetRenderTargets(debug, depth, 128);
  if (modules_->answers.effectSystemExists) {
    JournalMarker m(journal_, 19);
    ModuleStep(RenderStep::EffectViewBegin, context, pass.view, 0, depth);
  }
  // Runs whether or not the effect system exists; only the begin step above depends on that. The
  // value tells the module whether a debug target is bound.
  ModuleStep(RenderStep::EffectSystemViewDraw, context, pass.view, debug != nullptr ? 1 : 0, depth);
  if (debug != nullptr) {
    ShowDebugView(debug, 52, true);
    // Released after it has been shown, since the view still reads it, and only when it was
    // acquired here.
    Release(debug);
  }
}

void Renderer::DrawEffectsKind1(ViewRecord* view, int32_t layer, int32_t value) {
  // The effect module draws the layer with the caller's value.
  RenderStepArgs args = ModuleStepArgs(context_, view, layer, nullptr);
  args.secondValue = value;
  modules_->Step(*this, RenderStep::EffectKind1Draw, args);
  // The inner marker ends with this block, so marker 55 is closed before marker 8 opens and the
  // two are siblings in the journal.
  if (view != nullptr && (view->viewFlags & ViewParticles) != 0) {
    JournalMarker m(journal_, 55);
    ModuleStep(RenderStep::ParticleLayerDraw, context_, view, layer, journal_->defaultDepthTarget);
  }
  JournalMarker m(journal_, 8);
  ModuleStep(RenderStep::EffectTransparent, context_, view, 1);
}

// Draws up to four steps, of which three are wrapped in statistics slots 1 to 3. The slots are
// shared by all views and passes, and only layer 0 writes them.
void Renderer::DrawEffectsMeasured(ViewRecord* view, int32_t layer, Texture* target, Texture* depth) {
  PassStatisticsSlots& slots = GetPassStatisticsSlots();
  const bool measured = layer == 0;
  // Divides the sample count later on; without a target it is 0, which the statistics read as zero
  // coverage.
  const int32_t pixels = target != nullptr ? target->Width() * target->Height() : 0;
  const uint64_t ticksPerSecond = device_ != nullptr ? device_->GetGpuTicksPerSecond() : 0;
  // The sample slot opens first and closes last.
  const auto open = [&](int32_t step) {
    if (!measured) return;
    OpenSampleSlot(slots.samples[step], device_, pixels);
    OpenTimerSlot(slots.timers[step], device_, ticksPerSecond);
  };
  const auto close = [&](int32_t step) {
    if (!measured) return;
    CloseSlot(slots.timers[step]);
    CloseSlot(slots.samples[step]);
  };
  const auto draw = [&](RenderStep step, int32_t value, Texture* to, Texture* against) {
    RenderStepArgs args = ModuleStepArgs(context_, view, value, to);
    args.depth = against;
    args.timeBudget = timeBudgetFlag;
    modules_->Step(*this, step, args);
  };
  if (view != nullptr && (view->viewFlags & ViewParticles) != 0) {
    open(1);
    draw(RenderStep::MeasuredEffectFirstDraw, view->effectLayer, nullptr, nullptr);
    close(1);
    open(2);
    draw(RenderStep::MeasuredEffectSecondDraw, 0, target, depth);
    close(2);
    JournalMarker m(journal_, 53);
    // Drawn after slot 2 has closed and before slot 3 opens, so its cost is in neither.
    draw(RenderStep::MeasuredEffectLayerDraw, layer, nullptr, depth);
  }
  // The final draw runs for every view, even a null one or one without particles.
  open(3);
  draw(RenderStep::DeviceLayerFinalDraw, layer, nullptr, nullptr);
  close(3);
}

void Renderer::PrepareDepthStencil(Texture* depth) {
  // One option record per stencil pass, given its option once; each draw
  // takes a copy, so no frame changes what the next one reads.
  static const std::array<PipelineOptions, 4> records = [] {
    // Built once, on the first call: the options run from 1 to 4 and share one packed state. The
    // stencil reference is filled in per draw.
    std::array<PipelineOptions, 4> r{};
    for (size_t i = 0; i < r.size(); ++i) {
      r[i].option = static_cast<uint8_t>(i + 1);
      r[i].state = StencilPackedState;
    }
    return r;
  }();
  if (!GetRenderSettings().stencilPreparation) return;
  context_->BeginScope();
  context_->SetRenderTargets(nullptr, depth, 0);
  if (singlePassStencil) {
    // Reuses the packed state of the first record but replaces its option 1 with 5, so one draw
    // stands in for the four passes.
    PipelineOptions single = records[0];
    single.option = 5;
    single.stencil = 255;
    context_->SetPipeline(StencilPipeline, single);
    context_->DrawFullscreen();
  } else {
    const ClearRecord zeros;
    // Comes before the loop because the four passes build on each other's stencil values from a
    // known start.
    context_->Clear(4, &zeros);
    for (size_t i = 0; i < records.size(); ++i) {
      PipelineOptions pass = records[i];
      // Pass i pairs option i + 1 with reference i, so the order of StencilReferences has to match
      // the options.
      pass.stencil = StencilReferences[i];
      context_->SetPipeline(StencilPipeline, pass);
      context_->DrawFullscreen();
    }
  }
  context_->EndScope();
}

// Each condition can only rule the mask out; the module's answer counts only for a scene view that
// has neither excluded bit.
bool Renderer::NeedsEffectMask(const ViewRecord* view) const {
  if (!GetRenderSettings().effectMask || view == nullptr) return false;
  if ((view->viewFlags & ViewBitsWithoutEffects) != 0) return false;
  if ((view->viewFlags & ViewScene) != 0) return modules_->answers.effectMaskWork;
  return false;
}

}  // namespace engine
