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
constexpr uint32_t EffectsFlagsCascades = 0x80020000u;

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

  const bool effectView = scene && !textureView && !slotView;
  // An effect group's step. The region it names is the front end's; the
  // drawing device's effects pass draws the effects (nothing is copied or
  // blurred here).
  auto effectGroup = [&](RenderStep step, uint32_t marker) {
    Step(step);
    JournalMarker m(journal_, marker);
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
    Step(RenderStep::TransparentRegion);
    if (OutputMode() != 4) {
      context_->BeginScope();
      context_->SetRenderTargets(nullptr, c.depthTarget);
      Step(RenderStep::DepthResolve, 0, c.depthTarget);
      context_->EndScope();
    }
    jobs_.fullSceneE->Finish();
    context_->BeginScope();
    RenderTargetSet clearColours = clearSet;
    clearColours.flags = 0;
    context_->SetRenderTargetSet(&clearColours);
    Step(RenderStep::AuxTransparentList);
    Step(RenderStep::EffectTransparent, 2);
    context_->EndScope();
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
