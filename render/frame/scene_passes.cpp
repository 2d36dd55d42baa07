// The scene block in the middle of a view: eight render-pass jobs record the
// scene in parallel while passes drawn on the command context run between
// their finishes; then particles, screen-space and transparent effects, and
// the blurred copy of the lit colour that effects sample.
#include <cmath>

#include "core/jobs/job_node.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"

namespace engine {

using platform::ClearRecord;
using platform::PipelineOptions;

namespace {

constexpr uint32_t EffectsFlags = 0x20000;
// Step 15 picks these flags when cascades are on, the one case in which the mips are filled and
// blurred after the copy.
constexpr uint32_t EffectsFlagsCascades = 0x80020000u;
// The blur's temporary, a mip chain like the effects target.
constexpr uint32_t BlurTemporaryFlags = 0x80020000u;
constexpr uint32_t BlurTemporaryId = 30;
// The effect copy: the blit pipeline point-sampling the lit colour; what
// lies outside the region is cleared to transparent black.
constexpr uint32_t CopyPipeline = platform::CommandContext::BlitPipeline;
constexpr uint32_t CopySamplerMode = 258;
constexpr uint64_t CopyPackedState = 0x400400001ull;
constexpr uint32_t CopyStencil = 255;
constexpr uint32_t BlurPipeline = 9;
// Half a texel beyond the blur's reach, so the edge texels are filtered
// from copied colour too.
constexpr float SubTexel = 0.5f;

PipelineOptions SamplingOptions(Texture* source, uint8_t option) {
  PipelineOptions options;
  options.mode = CopySamplerMode;
  options.state = CopyPackedState;
  options.stencil = CopyStencil;
  options.option = option;
  options.textures[0] = source;
  return options;
}

// Draws the region over the bound target of width x height pixels, the
// texture coordinates those of the pixel rectangle.
void DrawRegion(platform::CommandContext* context, const EffectRegion& r, int32_t width, int32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const int32_t x0 = static_cast<int32_t>(w * r.x0);
  const int32_t y0 = static_cast<int32_t>(h * r.y0);
  const int32_t x1 = static_cast<int32_t>(w * r.x1);
  const int32_t y1 = static_cast<int32_t>(h * r.y1);
  // Taken from the truncated pixels and not from the region's own fractions. In a target 101 wide,
  // an x0 of 0.25 gives 25.25, so pixel 25 and a coordinate of 25 / 101, about 0.2475. The source
  // is read at the spot that is drawn, and the colour does not shift by part of a pixel.
  const float uv[4] = {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x1) / w,
                       static_cast<float>(y1) / h};
  context->DrawRect(x0, y0, x1 - x0, y1 - y0, uv);
}

// Counts mip 0 too. A chain of 10 levels under a limit of 5 gives 5, so mips 1 to 4 are blurred; a
// result below 2 leaves nothing to blur.
int32_t BlurredMips(const Texture* target) {
  const int32_t limit = GetRenderSettings().effectMipLimit;
  return target->Levels() < limit ? target->Levels() : limit;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

RenderTargetSet MakeSet(uint32_t flags, uint32_t extra, Texture* c0, Texture* c1, Texture* c2, Texture* c3,
                        Texture* depth) {
  RenderTargetSet set;
  set.flags = flags;
  set.extra = extra;
  set.colours[0] = c0;
  set.colours[1] = c1;
  set.colours[2] = c2;
  set.colours[3] = c3;
  set.depth = depth;
  return set;
}

}  // namespace

// The region is in fractions of the target and the margin in pixels, so the margin is first
// divided by the size. With a margin of 8 in a width of 256, x from 0.25 to 0.5 becomes 0.21875 to
// 0.53125. Clamping keeps the result inside the target; a size of zero or less counts as 1 to keep
// the division defined.
EffectRegion ExpandRect(const EffectRegion& rect, const float margin[2], int32_t width, int32_t height) {
  const float w = width > 0 ? static_cast<float>(width) : 1.0f;
  const float h = height > 0 ? static_cast<float>(height) : 1.0f;
  EffectRegion out;
  out.x0 = Clamp01(rect.x0 - margin[0] / w);
  out.y0 = Clamp01(rect.y0 - margin[1] / h);
  out.x1 = Clamp01(rect.x1 + margin[0] / w);
  out.y1 = Clamp01(rect.y1 + margin[1] / h);
  return out;
}

// One effects target serves up to three copies in a view (first group, second group, transparent
// effects), so the clear before the draw also removes what the previous copy left. With a null
// argument the target keeps its old content.
void Renderer::CopyEffectRegion(Texture* source, Texture* effectsTarget, const EffectRegion* region) {
  if (source == nullptr || effectsTarget == nullptr || region == nullptr) return;
  context_->BeginScope();
  context_->SetRenderTargets(effectsTarget, nullptr, 0);
  const ClearRecord clear;  // transparent black
  context_->Clear(1, &clear);
  context_->SetPipeline(CopyPipeline, SamplingOptions(source, 0));
  // The copy reaches as far as the widest blur step of the mips samples.
  const float reach = std::ldexp(1.0f, BlurredMips(effectsTarget)) + SubTexel;
  // Counted in pixels of mip 0: with 5 blurred mips the reach is 32 + 0.5 = 32.5 on each side. A
  // smaller margin would let the lower mips pull in the cleared black at the region's edge.
  const float margin[2] = {reach, reach};
  const int32_t width = effectsTarget->Width();
  const int32_t height = effectsTarget->Height();
  DrawRegion(context_, ExpandRect(*region, margin, width, height), width, height);
  context_->EndScope();
}

// CopyEffectRegion has to have filled mip 0 first, since the chain of mips starts from it. Without
// a temporary the mips are still made and only the two-pass blur is left out.
void Renderer::BlurEffectMips(Texture* effectsTarget, Texture* temporary, const EffectRegion* region) {
  if (effectsTarget == nullptr || region == nullptr) return;
  const int32_t n = BlurredMips(effectsTarget);
  if (n < 2) return;
  context_->BeginScope();
  // 1. Each mip from the one above it, over the region grown by what the
  // blurs of the mips below still reach.
  for (int32_t i = 1; i < n; ++i) {
    // The margin is in pixels of mip i, so it halves from level to level while the grown area
    // stays the same. With n = 5, mip 1 grows by 16 and mip 4 by 2, and both equal 32 pixels of
    // mip 0, which CopyEffectRegion has covered.
    const float grow = std::ldexp(1.0f, n - i);
    const float margin[2] = {grow, grow};
    const int32_t w = effectsTarget->MipWidth(i);
    const int32_t h = effectsTarget->MipHeight(i);
    // Each mip is drawn from the one before, so the first that cannot be bound as target or source
    // ends the loop.
    if (!context_->SetTargetLevel(effectsTarget, i) || !context_->SelectSourceLevel(effectsTarget, i - 1)) break;
    context_->SetPipeline(CopyPipeline, SamplingOptions(effectsTarget, 0));
    DrawRegion(context_, ExpandRect(*region, margin, w, h), w, h);
  }
  context_->RestoreLevels(effectsTarget);
  // 2. Two passes per mip through the temporary's mip above it.
  if (temporary != nullptr) {
    for (int32_t i = 1; i < n; ++i) {
      // The first pass draws one pixel row more above and below than the second, which covers the
      // bare region. Samples the second pass takes just past the top and bottom edges then find
      // drawn colour.
      const float margin[2] = {0.0f, 1.0f};
      const EffectRegion grown = ExpandRect(*region, margin, effectsTarget->MipWidth(i), effectsTarget->MipHeight(i));
      if (context_->SetTargetLevel(temporary, i - 1) && context_->SelectSourceLevel(effectsTarget, i)) {
        context_->SetPipeline(BlurPipeline, SamplingOptions(effectsTarget, 0));
        DrawRegion(context_, grown, temporary->MipWidth(i - 1), temporary->MipHeight(i - 1));
      }
      // The mip was the source of the first pass and is the target of the second, so its selection
      // is undone in between.
      context_->RestoreLevels(effectsTarget);
      if (context_->SetTargetLevel(effectsTarget, i) && context_->SelectSourceLevel(temporary, i - 1)) {
        context_->SetPipeline(BlurPipeline, SamplingOptions(temporary, 1));
        DrawRegion(context_, *region, effectsTarget->MipWidth(i), effectsTarget->MipHeight(i));
      }
      context_->RestoreLevels(temporary);
    }
  }
  context_->EndScope();
}

// Jobs are submitted early and work in the pool, but the place of each Finish among the other
// passes is part of the frame's order: moving one changes what later passes find in the targets.
// The opaque clear job, for one, is submitted first and finished last. The target sets handed to
// the jobs by address are locals, which works because those jobs all finish before the function
// returns.
void Renderer::RenderScenePasses(ViewPassContext& c) {
  const RenderSettings& settings = GetRenderSettings();
  const RenderFrameGlobals& globals = GetRenderFrameGlobals();
  const RenderModuleAnswers& answers = modules_->answers;
  ViewRecord* view = c.view;
  const uint32_t flags = view != nullptr ? view->viewFlags : 0;
  const bool slotView = (flags & ViewSlot) != 0;
  const bool textureView = (flags & ViewRenderTexture) != 0;
  const bool scene = (flags & ViewScene) != 0;
  const bool cascades = settings.CascadesOn();
  const bool temporal = TemporalAAEnabled();
  ThreadPool* pool = WorkerPool;
  const uint32_t debugView = GetDebugView();

  // 1. Target sets.
  journal_->SubmitWork(0, globals.flushOption);
  const uint32_t sceneFlags = slotView ? 0x100 : 0x180;
  const RenderTargetSet sceneSet =
      slotView ? MakeSet(sceneFlags, 0x400, c.lightingTarget, nullptr, nullptr, nullptr, c.depthTarget)
               : MakeSet(sceneFlags, 0x400, c.lightingTarget, c.lightingAuxTarget, c.sceneAuxTarget, c.frameTarget,
                         c.depthTarget);
  RenderTargetSet fullSet = sceneSet;
  // Changes something for a slot view only, from 0x100 to 0x180; other views have 0x180 already.
  // The attachments stay those of sceneSet.
  fullSet.flags = 0x180;
  const RenderTargetSet fullSet2 = fullSet;
  const RenderTargetSet lightingOnlySet =
      MakeSet(sceneFlags, 0x400, c.lightingTarget, nullptr, nullptr, nullptr, c.depthTarget);
  const RenderTargetSet lightingDepthSet = MakeSet(0x180, 0x400, c.lightingTarget, nullptr, nullptr, nullptr, c.depthTarget);
  const RenderTargetSet lightingDepthSet2 = lightingDepthSet;
  const RenderTargetSet noSceneAuxSet =
      MakeSet(0x180, 0x400, c.lightingTarget, c.lightingAuxTarget, nullptr, c.frameTarget, c.depthTarget);
  // A slot view draws only its lighting target (the slot colour) in every
  // set, so the clear target stays out of its sets.
  const bool clearInSets = temporal && !slotView;
  const RenderTargetSet clearSet =
      MakeSet(0x180, 0, c.lightingTarget, c.lightingAuxTarget,
              settings.clearTarget && clearInSets ? c.clearTarget : nullptr, nullptr, c.depthTarget);
  const RenderTargetSet transparentSet =
      MakeSet(0, 0, c.lightingTarget, settings.transparentClear && clearInSets ? c.clearTarget : nullptr, nullptr,
              nullptr, c.depthTarget);
  context_->SetRenderTargetSet(&sceneSet);

  // 2. Scene clear.
  if (settings.sceneClear) {
    ClearRecord clear;
    // A slot or render-texture view keeps the record's transparent black; other views start from
    // an opaque, nearly black colour.
    if ((flags & (ViewSlot | ViewRenderTexture)) == 0) {
      clear.colour[0] = 0.02f;
      clear.colour[1] = 0.02f;
      clear.colour[2] = 0.03f;
      clear.colour[3] = 1.0f;
    }
    clear.depth = 255.0f;
    clear.stencil = 255.0f;
    context_->SetClearParameters(clear);
    context_->Clear(33, nullptr);
  }

  // 3.
  Step(RenderStep::ParticleDrawPrepare);

  // 4. The scene jobs.
  {
    JournalMarker m(journal_, 50);
    jobs_.opaqueClear->Prepare(0, &clearSet, &c);
    jobs_.opaqueClear->Submit(pool, settings.clearJob, opaqueClearPredecessor);
    jobs_.sceneSplit[0]->PrepareSplit(0, &sceneSet, &c, 0, 2);
    jobs_.sceneSplit[1]->PrepareSplit(0, &sceneSet, &c, 1, 2);
    jobs_.sceneC->Prepare(0, &sceneSet, &c);
    jobs_.sceneD->Prepare(0, &sceneSet, &c);
    jobs_.sceneSplit[0]->Submit(pool, 0, nullptr);
    jobs_.sceneSplit[1]->Submit(pool, settings.sceneSplitJob, nullptr);
    jobs_.sceneC->Submit(pool, settings.sceneSplitJob, nullptr);
    jobs_.sceneD->Submit(pool, settings.sceneSplitJob, nullptr);
    if (settings.fullScene) Step(RenderStep::ViewSetIndex, viewSet_->frameParity);
    jobs_.fullSceneE->Prepare(0, &fullSet, &c);
    jobs_.fullSceneF->Prepare(0, &fullSet2, &c);
    jobs_.fullSceneE->Submit(pool, settings.fullSceneJobs, nullptr);
    jobs_.fullSceneF->Submit(pool, settings.fullSceneJobs, nullptr);
    Step(RenderStep::LightingBegin);
    Step(RenderStep::PostSceneStep);
    context_->SetDrawLayer(8);
    // With false this only polls: it returns while the set-up's event is not signalled, runs the
    // set-up in the first call that finds it ready, and does nothing from then on. The call can
    // therefore be repeated between passes without holding up the frame.
    FinishDeferredSetup(false);
    jobs_.sceneSplit[0]->Finish();
    FinishDeferredSetup(false);
    journal_->SubmitWork(0, globals.flushOption);
    jobs_.sceneSplit[1]->Finish();
    FinishDeferredSetup(false);
    journal_->SubmitWork(0, globals.flushOption);
    jobs_.sceneC->Finish();
    jobs_.sceneD->Finish();
    context_->SetDrawLayer(-1);
    FinishDeferredSetup(false);
  }

  // 5.
  journal_->SubmitWork(0, true);
  Step(RenderStep::AuxDrawList);
  context_->SetRenderTargetSet(&transparentSet);

  // 6. Particles.
  if ((flags & ViewParticles) != 0) {
    // The particle steps must not start while the particle job still runs. The wait has no time
    // limit, but is skipped when the switch is off or no event exists.
    if (answers.particleJobSwitch && particleJobEvent != nullptr) particleJobEvent->Wait(SyncEvent::Infinite);
    Step(RenderStep::ParticleOpaque, 0, c.sceneColorTarget);
    Step(RenderStep::ParticleLit, 0, c.lightingTarget);
    {
      JournalMarker m(journal_, 54);
      Step(RenderStep::ParticleLayerDraw, view->effectLayer, journal_->defaultDepthTarget);
    }
    Step(RenderStep::ParticleLayerEnd, view->effectLayer);
  }

  // 7.
  context_->SetRenderTargetSet(&lightingOnlySet);
  {
    JournalMarker m(journal_, 22);
    Step(RenderStep::SceneDrawCamera);
    if ((flags & ViewExtraPass) != 0) Step(RenderStep::SceneDrawExtra);
  }

  // 8.
  Step(RenderStep::FrameConstants, 1);
  Step(RenderStep::PostScene);

  // 9. Screen space.
  {
    JournalMarker m(journal_, 103);
    if (!textureView && settings.screenSpace && answers.auxScreenSpace) {
      Texture* temporary = Acquire(0x20001, 67);
      Step(RenderStep::ScreenSpace, 0, temporary);
      Release(temporary);
    }
  }

  // 10. Cascade resolve.
  if (cascades) {
    // All four values are 3 for the resolve step alone. The order 0, 1, 2, 3 has to be back before
    // step 11, because CascadeLighting and the effect groups use the same texture.
    if (c.lightingExtraTarget != nullptr) c.lightingExtraTarget->Configure(3, 3, 3, 3);
    {
      JournalMarker m(journal_, 15);
      Step(RenderStep::CascadeResolve, 0, c.lightingExtraTarget);
    }
    if (c.lightingExtraTarget != nullptr) c.lightingExtraTarget->Configure(0, 1, 2, 3);
  }

  // 11.
  context_->SetRenderTargetSet(&fullSet2);
  Step(RenderStep::AuxDrawList);
  {
    JournalMarker m(journal_, 51);
    Step(RenderStep::CascadeLighting, 0, c.lightingExtraTarget);
  }
  FinishDeferredSetup(false);

  // 12. The first extra scene job.
  const bool extraJobs = (flags & ViewExtraSceneJobs) != 0;
  if (!globals.sceneJobsOff) {
    JournalMarker m(journal_, 83);
    if (extraJobs) {
      if (settings.particleKick) Step(RenderStep::ParticleKick);
      jobs_.extraScene[0]->Finish();
    }
  }

  // 13.
  if (cascades && settings.effectLighting) Step(RenderStep::EffectLighting);

  // 14.
  context_->SetRenderTargetSet(&fullSet2);
  if ((flags & ViewPost) != 0) {
    JournalMarker m(journal_, 0);
    context_->BeginScope();
    context_->SetRenderTargetSet(&lightingDepthSet);
    Step(RenderStep::DepthColour, 0, c.depthTarget);
    context_->EndScope();
  }

  // 15.
  c.effectsTarget = Acquire(cascades ? EffectsFlagsCascades : EffectsFlags, 119);

  // Narrower than the test in step 23: a render-texture view gets no copy for the two groups, but
  // its transparent effects can still copy their region, so it needs the effects target as well.
  const bool effectView = scene && !textureView && !slotView;
  // The region the helpers name for a group: the lit colour inside it is
  // copied into the effects target and, with cascades, its mips blurred.
  auto copyAndBlur = [&](const EffectRegion& region) {
    CopyEffectRegion(c.lightingTarget, c.effectsTarget, &region);
    if (!cascades) return;
    // Taken and given back for each group, as nothing in it is needed once the mips are blurred.
    // If the pool has none, the mips stay unblurred and Release ignores the null pointer.
    Texture* temporary = Acquire(BlurTemporaryFlags, BlurTemporaryId);
    BlurEffectMips(c.effectsTarget, temporary, &region);
    Release(temporary);
  };
  auto helpersRegion = [&](RenderStep step) {
    Step(step);
    // The region is read after the step because the step's answer arrives here. The three region
    // steps share this one array, so a copy is returned that the next step cannot change.
    const float* r = answers.effectRegion;
    EffectRegion region;
    region.x0 = r[0], region.y0 = r[1], region.x1 = r[2], region.y1 = r[3];
    return region;
  };
  auto effectGroup = [&](RenderStep step, uint32_t marker) {
    const EffectRegion region = helpersRegion(step);
    JournalMarker m(journal_, marker);
    copyAndBlur(region);
  };
  // 16. First-group effects.
  if (effectView && answers.firstGroupEffects > 0) effectGroup(RenderStep::FirstGroupRegion, 48);
  Step(RenderStep::DrawList, 0);
  context_->SetRenderTargetSet(&noSceneAuxSet);
  {
    JournalMarker m(journal_, 76);
    if (!slotView && !textureView) {
      context_->BindShaderTexture(c.lightingExtraTarget, 11, 0);
      context_->BindShaderTexture(c.effectsTarget, 2, 0);
      Step(RenderStep::FirstGroupDraw);
      const bool drew = answers.firstGroupDrew;
      // The effects target is drawn into again by the second group's copy, so it must not stay
      // bound as a shader input.
      context_->BindShaderTexture(nullptr, 11, 0);
      context_->BindShaderTexture(nullptr, 2, 0);
      if (drew) context_->SetDepth(c.depthTarget);
    }
  }
  Step(RenderStep::FrameConstants, 0);

  // 17. Layer passes.
  context_->SetRenderTargetSet(&fullSet);
  const bool replacedByDebug = IsCompositeDebugView(debugView);
  bool layerPassDrawn = false;
  if (!replacedByDebug && scene && !slotView) {
    context_->BeginScope();
    context_->SetRenderTargetSet(&lightingOnlySet);
    {
      JournalMarker m(journal_, 20);
      if ((flags & ViewLayerPass) != 0) {
        // Remembered for step 23: with no layer pass drawn, whether for a debug view, a missing
        // flag or an unready layer, the layer selection is made there instead.
        layerPassDrawn = answers.layerPassReady;
        if (layerPassDrawn) {
          Step(RenderStep::LayerDraw, 0, c.lightingTarget);
          Step(RenderStep::FrameConstants, 2);
          if (!textureView) Step(RenderStep::LayerSelection, view->effectLayer);
          Step(RenderStep::LayerEnd, 0, c.depthTarget);
        }
        if (answers.secondLayerPass) Step(RenderStep::SecondLayerDraw, 0, c.lightingTarget);
      }
    }
    context_->EndScope();
  }

  // 18.
  FinishDeferredSetup(false);
  {
    JournalMarker m(journal_, 72);
    // Job F ends here and job E, submitted before it, only in step 23. F is therefore complete
    // before the temporal pass, while E is finished after both effect groups.
    jobs_.fullSceneF->Finish();
  }
  FinishDeferredSetup(false);

  // 19. Temporal pass.
  if (!replacedByDebug && scene && !slotView) {
    context_->BeginScope();
    context_->SetRenderTargetSet(&lightingOnlySet);
    {
      JournalMarker m(journal_, 26);
      Step(RenderStep::TemporalPass, 0, c.depthTarget);
    }
    context_->EndScope();
    // Results 0 to 3 answer to debug view numbers 31 to 34. ShowDebugView passes on only the
    // selected number, so at most one of the four is shown.
    for (int32_t i = 0; i < 4; ++i) ShowDebugView(c.temporalResults[i], 31 + static_cast<uint32_t>(i), true);
  }
  // The pass keeps what it takes by clearing the reference; the history it
  // left (all of it when the pass was skipped) goes back to the pool.
  for (Texture*& history : c.temporalHistory) Release(history);

  // 20.
  Release(c.maskTargetB);

  // 21. Second-group effects.
  if (effectView && answers.secondGroupEffects > 0) effectGroup(RenderStep::SecondGroupRegion, 47);
  Step(RenderStep::DrawList, 0);
  context_->BeginScope();
  context_->SetRenderTargetSet(&noSceneAuxSet);
  {
    JournalMarker m(journal_, 75);
    if (!slotView && !textureView) {
      context_->BindShaderTexture(c.lightingExtraTarget, 11, 0);
      context_->BindShaderTexture(c.effectsTarget, 2, 0);
      Step(RenderStep::SecondGroupDraw);
      context_->BindShaderTexture(nullptr, 11, 0);
      context_->BindShaderTexture(nullptr, 2, 0);
    }
  }
  context_->EndScope();
  Step(RenderStep::FrameConstants, 0);

  // 22. Special lighting.
  if ((flags & ViewPost) != 0 && !textureView && settings.specialLighting) {
    Step(RenderStep::SpecialLightingBegin);
    if (!globals.specialLighting) Step(RenderStep::SpecialLighting);
  }

  // 23. Transparent effects.
  {
    JournalMarker m(journal_, 71);
    if (!layerPassDrawn) {
      Step(RenderStep::FrameConstants, 2);
      if (!slotView && !textureView) Step(RenderStep::LayerSelection, view->effectLayer);
    }
    if (transparentWaitEvent != nullptr) journal_->JobLock()->WaitForEvent(transparentWaitEvent, "transparent effects");
    const EffectRegion transparentRegion = helpersRegion(RenderStep::TransparentRegion);
    // Read right after the step that sets it, as the steps below may change the answers. Without a
    // found region the copy is skipped, yet the two transparent steps still run.
    const bool found = answers.transparentRegionFound;
    if (OutputMode() != 4) {
      context_->BeginScope();
      context_->SetRenderTargets(nullptr, c.depthTarget);
      Step(RenderStep::DepthResolve, 0, c.depthTarget);
      context_->EndScope();
    }
    // Job E draws into the lighting target, which the copy below samples. Finished any later, its
    // drawing could be absent from the colour the transparent effects sample.
    jobs_.fullSceneE->Finish();
    // A slot view draws into its slot colour alone: it copies no region.
    if (found && !slotView) copyAndBlur(transparentRegion);
    context_->BeginScope();
    // A copy with other flags, because clearSet itself was handed to the opaque clear job, which
    // does not finish until step 26.
    RenderTargetSet clearColours = clearSet;
    clearColours.flags = 0;
    context_->SetRenderTargetSet(&clearColours);
    Step(RenderStep::AuxTransparentList);
    Step(RenderStep::EffectTransparent, 2);
    context_->EndScope();
    // The last use of the target in this function. Release also nulls the field in the context, so
    // no later step can pick up a target that is back in the pool.
    Release(c.effectsTarget);
  }

  // 24. The second extra scene job.
  if (!globals.sceneJobsOff) {
    JournalMarker m(journal_, 84);
    if (extraJobs) {
      if (settings.particleKick) Step(RenderStep::ParticleKick);
      jobs_.extraScene[1]->Finish();
    }
  }

  // 25.
  FinishDeferredSetup(false);
  if ((flags & ViewPost) != 0) Step(RenderStep::PostLightingOutput, c.slot, c.lightingTarget);

  // 26.
  {
    JournalMarker m(journal_, 111);
    jobs_.opaqueClear->Finish();
  }
  Step(RenderStep::DrawList, 1);
  {
    JournalMarker m(journal_, 104);
    context_->BeginScope();
    context_->SetRenderTargetSet(&lightingDepthSet2);
    Step(RenderStep::EffectSystemViewDraw);
    context_->EndScope();
  }
  journal_->SubmitWork(0, globals.flushOption);
}

}  // namespace engine
