// One view of the frame: the fixed sequence of marked passes over pooled
// render targets.
#include <cstdio>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "platform/render/texture_register.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/screen_texture_list.h"

namespace engine {

using platform::ClearRecord;
using platform::PipelineOptions;

namespace {

ThreadPool* Pool() { return WorkerPool; }

}  // namespace

// ---------------------------------------------------------------------------
// The first pass (step 10)

// The drawing device's depth pre-pass and lit pass clear the view's colour
// and depth as they begin (their load operations), so the first pass clears
// nothing here: the recorder's targets have no pixels to clear.
void Renderer::RenderFirstPass(ViewPassContext& c, RenderPassJob* extraJob) {
  const RenderSettings& settings = GetRenderSettings();
  if ((c.view->viewFlags & ViewScene) == 0) return;
  for (int32_t slice = 0; slice < 3; ++slice) {
    // The slices are submitted here and finished under marker 80, so the workers can record them
    // while this thread issues the depth-stencil preparation. Slice 0 is submitted with 0 whatever
    // the setting, the other two with sliceJobs.
    jobs_.slices[slice]->PrepareSlice(slice, 3, &c);
    jobs_.slices[slice]->Submit(Pool(), slice == 0 ? 0 : settings.sliceJobs, nullptr);
  }
  // Submitted here but not finished here: RenderView finishes this job under marker 74 of its
  // geometry block.
  if (extraJob != nullptr) extraJob->Submit(Pool(), settings.geometryJobs, nullptr);
  context_->BeginScope();
  context_->PushStage(1);
  context_->SetRenderTargets(c.sceneColorTarget, c.depthTarget);
  viewSet_->currentSlot = c.slot;
  viewSet_->currentView = c.view;
  {
    // The drawing device's passes are told of the stencil preparation by
    // its step; the recording context draws it while its option is on.
    JournalMarker m(journal_, 16);
    Step(RenderStep::PrepareDepthStencil, 0, c.depthTarget);
    PrepareDepthStencil(c.depthTarget);
  }
  {
    JournalMarker m(journal_, 80);
    context_->PushState();
    for (int32_t slice = 0; slice < 3; ++slice) jobs_.slices[slice]->Finish();
    context_->SetRenderTargets(c.sceneColorTarget, c.depthTarget);
    context_->PopState();
    context_->PopStage();
    context_->EndScope();
  }
  journal_->SubmitWork(0, GetRenderFrameGlobals().flushOption);
}

// ---------------------------------------------------------------------------
// RenderView

void Renderer::RenderView(uint32_t frameFlags, int32_t viewIndex) {
  ViewRecord* view = viewSet_->View(viewIndex);
  if (view == nullptr) return;
  FollowOutputSize();
  RunViewTextureRenderHooks(viewIndex);
  // Not a local copy: the jobs are handed this object's address while the steps below go on
  // filling in and replacing its targets. A field that a job reads has to stay as it is until that
  // job is finished.
  ViewPassContext& c = passContext;
  const RenderSettings& settings = GetRenderSettings();
  RenderFrameGlobals& globals = GetRenderFrameGlobals();
  const RenderModuleAnswers& answers = modules_->answers;
  const uint32_t flags = view->viewFlags;
  const bool scene = (flags & ViewScene) != 0;
  const bool slotView = (flags & ViewSlot) != 0;
  const bool textureView = (flags & ViewRenderTexture) != 0;
  const bool post = (flags & ViewPost) != 0;
  const bool flush = globals.flushOption;
  const bool outputMode4 = OutputMode() == 4;
  const bool secondQueue = journal_->SecondQueueEnabled();
  const ClearRecord zero;

  // 1. Prologue.
  journal_->defaultDepthTarget = Acquire(0x4000001, 97);
  // passGpuTime still holds what the last slot 0 view gathered, because this view's own figures
  // come only in step 22.
  Step(RenderStep::TimeBudget, static_cast<int32_t>(passGpuTime + settings.timeBudget));
  c.maskTargetA = Acquire(0x800004, 76);
  c.cameraBlock = &view->camera;
  c.view = view;
  c.slot = view->slot;
  c.spareTarget = nullptr;
  if (slotView) {
    // Both targets belong to the frame, not to the view. Later releases either compare against
    // them or sit in branches a slot view does not enter; a new release of c.sceneColorTarget or
    // c.depthTarget needs the same care.
    c.depthTarget = slotDepthTarget;
    c.sceneColorTarget = slotColorTarget;
  } else {
    c.depthTarget = journal_->defaultDepthTarget;
    c.sceneColorTarget = Acquire(1, 77);
    c.sceneAuxTarget = Acquire(0x400001, 78);
  }

  // 2. View constants.
  Step(RenderStep::ViewConstants, view->setupValue);
  Step(RenderStep::FrameConstants, 0);
  globals.mainOutput = (flags & ViewMainOutput) != 0;
  // Opened by hand rather than by a JournalMarker because it spans the rest of the view; the
  // epilogue ends it. A return added in between would leave it open.
  if (slotView) BeginMarker(42);

  // 3. Geometry targets and jobs.
  RenderTargetSet geometrySet;
  RenderPassJob* geometryJob = nullptr;
  if (scene) {
    c.geometryTargetA = Acquire(0x4000002, 70);
    c.geometryTargetB = Acquire(0x4000002, 72);
    c.maskTargetB = Acquire(0x800004, 75);
    if (!slotView) c.geometryTargetC = Acquire(2, 68);
    // A texture view gets the geometry targets but no geometry jobs. Step 9 repeats this test,
    // scene and not texture view, and must stay in line with it, or a job would be finished
    // without being submitted, or submitted and never finished.
    if (!textureView) {
      jobs_.geometryPre->Prepare(0, nullptr, &c);
      jobs_.geometryPre->Submit(Pool(), settings.geometryJobs, nullptr);
      geometrySet.flags = 0x180;
      geometrySet.depth = c.maskTargetB;
      jobs_.geometry->Prepare(0, &geometrySet, &c);
      geometryJob = jobs_.geometry;
    }
  }

  // 4. The deferred-set-up module's view operations.
  if (globals.viewSetPreparation) {
    Step(RenderStep::DeferredSetupDepth, 0, c.depthTarget);
    Step(RenderStep::DeferredSetupView);
  }

  // 5. The view's label.
  std::snprintf(viewLabel, sizeof(viewLabel), viewLabelFormat, static_cast<int>(c.slot));

  // 6. The frame's view preparation.
  WaitForViewPreparation();

  // 7. First pass.
  RenderFirstPass(c, geometryJob);
  context_->SetDepth(c.depthTarget);
  Step(RenderStep::PostDepth, 0, c.depthTarget);

  // 8.
  if (scene) {
    JournalMarker m(journal_, 122);
    Step(RenderStep::GeometryTargetPreparation);
  }
  Step(RenderStep::ScreenEffectFirst);

  // 9. Geometry block.
  if (secondQueue) journal_->SyncBegin(0, 0, 4);
  if (scene && !textureView) {
    JournalMarker block(journal_, 124);
    context_->PushStage(4);
    context_->PushState();
    context_->BeginScope();
    context_->SetRenderTargetSet(&geometrySet);
    {
      JournalMarker m(journal_, 9);
      Step(RenderStep::SceneDrawA);
    }
    {
      JournalMarker m(journal_, 40);
      Step(RenderStep::PostPrePass);
    }
    {
      JournalMarker m(journal_, 21);
      Step(RenderStep::SceneDrawB);
    }
    {
      JournalMarker m(journal_, 5);
      Step(RenderStep::CompanionPass);
    }
    {
      JournalMarker m(journal_, 78);
      Step(RenderStep::EffectViewPass);
    }
    {
      JournalMarker m(journal_, 74);
      jobs_.geometry->Finish();
    }
    context_->BeginScope();
    jobs_.geometryPre->Finish();
    context_->EndScope();
    context_->EndScope();
    context_->PopState();
    context_->PopStage();
  }
  context_->StageMark(4);
  journal_->SyncFlush(0, 0, 4);
  context_->SetStageFlag(true);
  // Matches the SyncBegin ahead of the geometry block: both carry 4 and both depend on
  // secondQueue. The flush between them runs either way.
  if (secondQueue) journal_->SyncEnd(0, 1, 4);

  // 11. Mask, camera block and view data.
  if (scene) {
    {
      JournalMarker m(journal_, 123);
      Step(RenderStep::MaskStep, 0, c.frameTarget);
    }
    Step(RenderStep::CameraBlockStep, viewIndex);
    Step(RenderStep::ConstantUpload);
    {
      JournalMarker m(journal_, 36);
      Step(RenderStep::ViewData, 0, c.frameTarget);
    }
  }
  ShowDebugView(c.sceneColorTarget, 1);
  ShowDebugChannels(c.sceneColorTarget, 2, 3, 3, 3, 5);
  context_->BindShaderTexture(platform::GetTextureRegister()->DefaultTexture(0), 63, 0);
  ShowDebugView(c.sceneColorTarget, 53);
  ShowDebugView(c.sceneColorTarget, 54);

  // 12. Screen-effect target and result.
  c.effectTarget = Acquire((answers.screenEffectFormatApplies ? answers.screenEffectFlags : 0) | 0x80001, 52);
  Step(RenderStep::ScreenEffectSecond, 0, c.effectTarget);
  ShowDebugChannels(c.effectTarget, 9, 0, 0, 0, 0);
  Texture* pooledEffectResult = nullptr;
  Texture* effectResult = answers.screenEffectTarget;
  // The screen-effect module's own target is used unless it asks for a pooled one or has none.
  // pooledEffectResult stays null in the first case, so the release after CompositionLate never
  // names the module's target.
  if (answers.screenEffectWantsPooled || effectResult == nullptr) {
    pooledEffectResult = Acquire(answers.screenEffectFlags | 2, 57);
    effectResult = pooledEffectResult;
  }
  Texture* debugTarget = GetDebugView() == 10 ? Acquire(1, 58) : nullptr;

  // 13. Lighting preparation.
  Step(RenderStep::CompositionView);
  Step(RenderStep::CompositionMain, 0, effectResult);
  ShowDebugView(debugTarget, 10, true);
  Release(debugTarget);
  if (secondQueue) journal_->SyncBegin(0, 1, 7);
  FinishDeferredSetup(false);
  context_->SetStageFlag(flush || outputMode4);
  if (secondFrameEvent != nullptr) secondFrameEvent->Wait(SyncEvent::Infinite);
  if (settings.viewSetPreparation && viewIndex == 0) Step(RenderStep::CascadeViewSetPreparation);

  // 14. Cascades.
  {
    JournalMarker m(journal_, 102);
    c.cascadeTarget = Acquire(1, 65);
    if (!slotView) {
      Step(RenderStep::CascadeBegin);
      if (settings.CascadesOn() && scene) {
        const int32_t count = answers.CascadeCount(c.slot);
        // One bit per cascade: a count of 4 gives (1 << 4) - 1 = 0x0F. A count of 32 or more is
        // handled apart because shifting a 32-bit value by 32 is undefined, and a count of 0 or
        // less gives no bits.
        const uint32_t cascadeBits = count >= 32 ? 0xffffffffu : (count > 0 ? (1u << count) - 1u : 0u);
        // Without the split, job 0 takes the whole mask, and the zero masks keep jobs 1 and 2 from
        // being prepared, submitted or finished.
        uint32_t masks[3] = {0xFF, 0, 0};
        if (settings.cascadeSplit) {
          // The masks divide eight bits among three jobs with no overlap. With 4 cascades,
          // cascadeBits is 0x0F: a first group of one gives 0x01, 0x06 and 0x08, while any other
          // group count gives 0x03, 0x0C and 0, so the third job is skipped.
          if (answers.FirstCascadeGroupCount(c.slot) == 1) {
            masks[0] = 0x01 & cascadeBits;
            masks[1] = 0x06 & cascadeBits;
            masks[2] = 0xF8 & cascadeBits;
          } else {
            masks[0] = 0x03 & cascadeBits;
            masks[1] = 0x0C & cascadeBits;
            masks[2] = 0xF0 & cascadeBits;
          }
        }
        static const ClearRecord cascadeClears[3];
        for (int32_t j = 0; j < 3; ++j) {
          if (masks[j] == 0) continue;
          // Job 0 is submitted with 0 whatever the setting. The first argument of PrepareCascade
          // follows the same byte, so with cascadeSplitJobs at 0 it is true for all three jobs.
          const uint8_t submitByte = j == 0 ? 0 : settings.cascadeSplitJobs;
          jobs_.cascades[j]->PrepareCascade(submitByte == 0, masks[j], &cascadeClears[j], 2, &c);
          jobs_.cascades[j]->Submit(Pool(), submitByte, nullptr);
        }
        // Finishing starts only after all the jobs are submitted; finishing each one in the loop
        // above would make them run one after another. The mask test must match that loop.
        for (int32_t j = 0; j < 3; ++j) {
          if (masks[j] != 0) jobs_.cascades[j]->Finish();
        }
      }
      Step(RenderStep::CascadeEnd);
      Texture* combined = Acquire(1, 63);
      if (answers.CascadeCount(viewIndex) > 0) Step(RenderStep::CascadeCombine, 0, combined);
      Release(c.cascadeTarget);
      // From here c.cascadeTarget is the combined target. The cascades' own target has been given
      // back, so the debug view, the Configure call and the release after the scene passes all act
      // on the combined one.
      c.cascadeTarget = combined;
    }
  }
  journal_->SubmitWork(0, flush || outputMode4);

  // 15.
  FinishDeferredSetup(false);
  if (secondQueue) {
    journal_->SyncEnd(0, 0, 7);
    if (outputMode4) journal_->SubmitSecondQueue(0, 1);
  }
  Step(RenderStep::CompositionLate, 0, effectResult);
  Release(pooledEffectResult);
  Step(RenderStep::ScreenEffectEnd);
  {
    JournalMarker m(journal_, 79);
    // geometryTargetC is acquired in step 3 only for a scene view that is not a slot view, so
    // those two tests are what makes it usable here.
    if (settings.effectMask && scene && !slotView && !textureView && answers.effectMaskWork) {
      context_->PushStage(1);
      context_->BeginScope();
      context_->SetRenderTargets(c.geometryTargetC, c.geometryTargetA);
      Step(RenderStep::EffectMaskDraw);
      context_->EndScope();
      context_->PopStage();
    }
  }
  if (!textureView) {
    Step(RenderStep::ViewTexture);
    for (Texture*& history : c.viewTextureHistory) Release(history);
  } else {
    // A texture view does not run ViewTexture, so both results are set to the default texture, and
    // debug views 29 and 30 below do not pick up an earlier view's.
    c.viewTextureResults[0] = platform::GetTextureRegister()->DefaultTexture(0);
    c.viewTextureResults[1] = platform::GetTextureRegister()->DefaultTexture(0);
  }
  for (int32_t slot = 0; slot < 3; ++slot) context_->BindShaderTexture(nullptr, slot, 0);
  if ((flags & ViewParticles) != 0) Step(RenderStep::ParticleViewData, timeBudgetFlag);

  // 16.
  FinishDeferredSetup(false);
  Step(RenderStep::FrameConstants, 1);
  ShowDebugView(c.viewTextureResults[0], 29, true);
  ShowDebugView(c.viewTextureResults[1], 30, true);
  Release(c.geometryTargetC);
  if (settings.viewIndex) Step(RenderStep::ViewSetIndex, viewSet_->frameParity);
  RenderTargetSet jobSet;
  // The false asks for the target without a hold, as with the resolve target in step 28, so there
  // is no release for these two. Flags and ids match the lighting targets that step 23 acquires
  // for a view that is neither a slot nor a texture view.
  jobSet.colours[0] = Acquire(0x20001, 43, false);
  jobSet.colours[1] = Acquire(1, 104, false);
  jobSet.depth = c.depthTarget;
  const bool extraSceneJobs = !globals.sceneJobsOff && (flags & ViewExtraSceneJobs) != 0;
  if (extraSceneJobs) {
    for (int32_t j = 0; j < 2; ++j) {
      jobs_.extraScene[j]->PrepareWithTargets(j, &jobSet, &c);
      jobs_.extraScene[j]->Submit(Pool(), settings.sceneJobs, nullptr);
    }
  }

  // 17. Overlay job.
  FinishDeferredSetup(settings.setupWait);
  // The job goes out only from the main output view, with bit 0 of the frame flags set and the
  // reduced mode off. The pending test keeps a job still in flight from being submitted again.
  if ((frameFlags & 1) != 0 && (flags & ViewMainOutput) != 0 && TestGlobalFlags(FrameModeReduced) == 0 &&
      jobs_.overlay->IsPrepared() && !jobs_.overlay->IsPending()) {
    jobs_.overlay->Submit(Pool(), settings.overlayJob, overlayPredecessor);
  }
  journal_->SyncEnd(0, 0, 10);

  // 18.
  if (scene && !textureView) {
    context_->SetStageFlag(true);
    context_->StageRelease(4);
  }
  FinishDeferredSetup(false);
  if (scene && !textureView) journal_->FlushView();
  Step(RenderStep::CompanionViewEnd);
  FinishDeferredSetup(false);

  // 19. Scene hooks.
  if (!slotView && !textureView) {
    for (int32_t i = 0; i < sceneHookCount; ++i) sceneHooks[i](1);
    Step(RenderStep::ScreenTextureApply);
    if (screenTextures != nullptr) screenTextures->Apply();
  }

  // 20. Slot hooks.
  for (int32_t i = 0; i < slotHookCount; ++i) slotHooks[i](c.slot);
  // Set again after the hooks, so the steps below find this view and its slot whatever a hook
  // selected.
  viewSet_->currentSlot = c.slot;
  viewSet_->currentView = view;
  Step(RenderStep::ViewEnd, 1);

  // 21. Debug selection.
  const uint32_t debugView = textureView ? 0 : GetDebugView();
  globals.debugCompositeMode = DebugCompositeMode(debugView);
  ShowDebugView(c.geometryTargetA, 5);
  ShowDebugView(c.depthTarget, 4);
  ShowDebugView(c.cascadeTarget, 8);

  // 22.
  FinishDeferredSetup(false);
  if (c.cascadeTarget != nullptr) c.cascadeTarget->Configure(0, 1, 2, 3);
  Step(RenderStep::ViewEnd, 1);
  viewSet_->currentView = view;
  Step(RenderStep::OverlayView);
  if (c.slot == 0) {
    Step(RenderStep::GatherPassStatistics);
    const PassStatistics statistics = GatherPassStatistics(GetPassStatisticsSlots());
    passCoverage = statistics.passCoverage;
    passGpuTime = statistics.passGpuTime;
  }

  // 23. Lighting targets.
  if (slotView) {
    // For a slot view this is the same texture as c.sceneColorTarget, and it is the frame's, so
    // each later release of c.lightingTarget checks for it.
    c.lightingTarget = slotColorTarget;
  } else {
    c.lightingTarget = textureView ? Acquire(0x40001, 123) : Acquire(0x20001, 43);
    c.lightingAuxTarget = Acquire(1, 104);
    c.lightingExtraTarget = settings.CascadesOn() ? Acquire(0x80001, 105) : nullptr;
  }
  // Cleared first so that the releases in steps 33 and 36 do not see an earlier view's target when
  // temporal anti-aliasing is off.
  c.clearTarget = nullptr;
  if (TemporalAAEnabled()) {
    c.clearTarget = Acquire(0x80001, 79);
    context_->BeginScope();
    context_->SetRenderTargets(c.clearTarget, nullptr);
    context_->Clear(1, &zero);
    context_->EndScope();
  }

  // 24. The scene block.
  journal_->SyncEnd(0, 0, 8);
  journal_->SyncEnd(0, 0, 11);
  // This scope stays open through step 31, where the EndScope after CompanionLateDraw closes it.
  // The scopes opened in between are closed in their own steps.
  context_->BeginScope();
  Step(RenderStep::LightingBegin);
  RenderScenePasses(c);
  if (IsCompositeDebugView(debugView)) Step(RenderStep::DebugComposite, 0, c.lightingTarget);
  ShowDebugChannels(c.lightingAuxTarget, 40, 0, 0, 0, 5);
  ShowDebugChannels(c.lightingAuxTarget, 46, 1, 1, 1, 5);
  ShowDebugChannels(c.lightingAuxTarget, 41, 2, 2, 2, 5);
  Release(c.cascadeTarget);

  // 25. The lighting set.
  FinishDeferredSetup(false);
  viewSet_->currentView = view;
  RenderTargetSet lightingSet;
  // Sets bits 7 and 8: (1 | 2) << 7 is 0x180, the value the geometry set uses, while a slot view
  // gets 2 << 7, or 0x100.
  lightingSet.flags = ((slotView ? 0u : 1u) | 2u) << 7;
  lightingSet.extra = 0x400;
  lightingSet.colours[0] = c.lightingTarget;
  lightingSet.colours[1] = c.lightingAuxTarget;
  lightingSet.colours[3] = c.frameTarget;
  lightingSet.depth = c.depthTarget;
  context_->BindShaderTexture(nullptr, 1, 0);
  context_->BindShaderBuffer(nullptr, 1);
  context_->SetRenderTargetSet(&lightingSet);

  // 26. Auxiliary lighting.
  const bool auxLighting = (flags & ViewAuxLighting) != 0 && settings.auxiliaryLighting;
  if (auxLighting) {
    c.auxLightTarget = Acquire(1, 66);
    {
      JournalMarker m(journal_, 7);
      context_->PushStage(3);
      context_->BeginScope();
      context_->SetRenderTargets(c.auxLightTarget, c.depthTarget, 0x180);
      Step(RenderStep::AuxDrawList);
      Step(RenderStep::AuxLighting, c.slot, c.auxLightTarget);
      context_->EndScope();
      context_->PopStage();
    }
    ShowDebugView(c.auxLightTarget, 47);
  }

  // 27.
  if (post) {
    JournalMarker m(journal_, 49);
    Step(RenderStep::PostLightingInput, 0, c.lightingTarget);
  }

  // 28. Resolve.
  Step(RenderStep::FrameConstants, 1);
  Texture* temporary = nullptr;
  bool resolveHeld = false;
  Texture* resolveTarget = c.lightingTarget;
  // A zero flag sends the resolve into a target of its own; otherwise it works straight on the
  // lighting target and nothing is acquired. With settings.resolveTarget on, the target is taken
  // without a hold, so the pointer is only dropped below.
  if (timeBudgetFlag == 0) {
    temporary = Acquire(2, 50);
    resolveHeld = !settings.resolveTarget;
    c.resolveTarget = Acquire(0x40002, 49, resolveHeld);
    resolveTarget = c.resolveTarget;
  }
  if (!globals.resolveOff) {
    Step(RenderStep::SceneDrawList, 1);
    Step(RenderStep::ResolveStep, c.slot, resolveTarget);
  }
  context_->BindShaderTexture(nullptr, 1, 0);
  context_->BindShaderBuffer(nullptr, 1);
  context_->SetRenderTargetSet(&lightingSet);
  Release(temporary);
  // A resolve target taken without a hold is not the sequence's to give back.
  if (resolveHeld) {
    Release(c.resolveTarget);
  } else {
    c.resolveTarget = nullptr;
  }
  journal_->SubmitWork(0, flush);

  // 29.
  if (globals.specialLighting && post && !textureView && settings.effectMask) {
    Step(RenderStep::SpecialLightingStep);
  }
  ShowDebugChannels(c.sceneAuxTarget, 3, 0, 1, 4, 5);

  // 30.
  context_->BeginScope();
  Step(RenderStep::SceneDrawList, 1);
  context_->SetRenderTargetSet(&lightingSet);
  {
    JournalMarker m(journal_, 73);
    Step(RenderStep::M73Draw);
  }
  context_->EndScope();
  Step(RenderStep::PostDraw);

  // 31.
  {
    JournalMarker m(journal_, 18);
    if (answers.effectSystemExists) {
      Step(RenderStep::EffectViewBegin);
      Step(RenderStep::EffectDepthAware, 0, c.depthTarget);
    }
    Step(RenderStep::CompanionLateDraw);
    context_->EndScope();
    if (auxLighting) {
      // The old lighting target and the auxiliary one are given back only after the combine, so
      // both are still in the context while the step runs. c.lightingTarget then names the new
      // target.
      Texture* combined = Acquire(0x20001, 43);
      Step(RenderStep::AuxCombine, 0, combined);
      // A slot view's lighting target is the frame's slot colour: the frame
      // gives that back, not the view.
      if (c.lightingTarget != slotColorTarget) Release(c.lightingTarget);
      c.lightingTarget = combined;
      Release(c.auxLightTarget);
    }
  }

  // 32.
  Step(RenderStep::CompanionComposite, 0, c.lightingTarget);

  // 33. Transparent and effects.
  BeginMarker(46);
  DrawTransparentKind3(context_, c);
  Release(c.geometryTargetA);
  Release(c.geometryTargetB);
  Step(RenderStep::ParticleViewEnd);
  if (!slotView && debugView == 43) Step(RenderStep::DebugComposite, 0, slotColorTarget);

  Texture* output = nullptr;
  Texture* keptOutput = nullptr;
  bool scaleOutput = true;
  bool external = false;
  bool showOutput = false;
  if (slotView) {
    Release(c.lightingAuxTarget);
    Release(c.lightingExtraTarget);
    // Marker 46 was opened before the branch, so each side has to end it; the other side does so
    // in step 40.
    EndMarker(46);
    Step(RenderStep::EffectSlotComposite, 0, slotColorTarget);
    // The slot view stops here; what the later steps would have given back
    // is given back now.
    Release(c.effectTarget);
    Release(c.clearTarget);
    // With auxiliary lighting, step 31 has put a pooled target here, which is the view's to give
    // back; without it this is still the frame's slot colour.
    if (c.lightingTarget != slotColorTarget) Release(c.lightingTarget);
    c.lightingTarget = nullptr;
  } else {
    // 34.
    context_->BeginScope();
    // False only for the main output view of a set with its own output; true for every other view
    // that gets here.
    FinishDeferredSetup(!((viewSet_->setFlags & ViewSetOwnOutput) != 0 && (flags & ViewMainOutput) != 0));
    // The view's colour travels in this pointer from here on. Whatever replaces it must give the
    // old target back, unless that is c.outputTarget, which stays in the context.
    Texture* current = c.lightingTarget;
    c.lightingTarget = nullptr;  // handed on through `current`
    temporary = Acquire(0x20001, 17);
    // Both pointers go by address so that the step can exchange them. If current was A and
    // temporary B, a swap leaves current as B, and the release below gives back A.
    StepRef(RenderStep::PostColour, &current, &temporary);
    Release(temporary);

    // 35.
    if ((flags & ViewPreOutput) != 0 && !textureView && settings.preOutput) {
      context_->BeginScope();
      context_->SetRenderTargets(current, nullptr);
      Step(RenderStep::PreOutputDraw, view->effectLayer, c.depthTarget);
      context_->EndScope();
    }

    // 36. Resolve.
    resolved = 0;
    if ((flags & ViewResolve) != 0 && !textureView && TemporalAAEnabled()) {
      // Ids 19 and 20 alternate with the low bit of the parity: 6 gives 19 and 7 gives 20. The
      // resolve thus does not write the target it wrote at the previous parity.
      c.outputTarget = Acquire((answers.outputFormat ? answers.screenEffectFlags : 0) | 0x20001,
                               19 + static_cast<uint32_t>(viewSet_->frameParity & 1));
      Step(RenderStep::Resolve, 0, c.outputTarget);
      Release(c.resolveSource);
      Step(RenderStep::ViewEnd, 0);
      if (current != c.outputTarget) Release(current);
      current = c.outputTarget;
      resolved = 1;
    }
    Release(c.clearTarget);

    // 37.
    if (post) {
      temporary = Acquire(0x20001, 17);
      // The temporal step needs resolve mode 2, an auxiliary scene target and no camera cut: after
      // a cut the earlier frames show another view, so their colour does not fit this one.
      if ((flags & ViewResolve) != 0 && settings.resolveMode == 2 && c.sceneAuxTarget != nullptr &&
          view->camera.cameraCut == 0) {
        Step(RenderStep::HistoryStep);
        StepRef(RenderStep::PostTemporal, &current, &temporary);
      }
      // The step may have swapped the resolve's output into temporary. That target is left alone
      // here because the context still refers to it.
      if (temporary != nullptr && temporary != c.outputTarget) Release(temporary);
      temporary = nullptr;
    }

    // 38.
    ShowDebugView(current, 36);

    // 39.
    c.postTarget = Acquire(1, 46);
    temporary = Acquire(0x20002, 16);
    Step(RenderStep::PostOutput, (post && !globals.postFlag) ? 0 : 1, c.postTarget);
    Release(temporary);
    Release(c.lightingAuxTarget);
    Release(c.lightingExtraTarget);
    Release(c.sceneAuxTarget);
    if (!textureView && current != c.outputTarget) Release(current);

    // 40.
    c.finalTarget = Acquire(1, 47);
    context_->SetStageFlag(flush);
    if (post) Step(RenderStep::PostFinal, c.slot, c.finalTarget);
    Release(c.sceneColorTarget);
    EndMarker(46);
    Release(c.effectTarget);

    // 41. Output decision.
    showOutput = settings.outputScaling;
    // False only with output scaling on and both sizes equal, such as a 1920x1080 scene on a
    // 1920x1080 output. With scaling off it is true, but showOutput is then false and step 42
    // skips its first blit; the overlay draw in step 47 still runs.
    scaleOutput = !(SceneWidth() == outputWidth_ && SceneHeight() == outputHeight_ && settings.outputScaling);
    external = device_ != nullptr && device_->ExternalOutput() && (flags & ViewMainOutput) != 0;
    // Sticky: one external view sets it, and later views do not clear it here.
    externalOutput = externalOutput || external;

    output = c.postTarget;
    if (post && !textureView) {
      // 42.
      if (external) {
        context_->UnbindTargets();
        Step(RenderStep::ExternalOutputPrepare, 0, c.postTarget);
        context_->SelectExternalOutput(true);
      } else {
        context_->SelectExternalOutput(false);
      }
      if (showOutput) {
        JournalMarker m(journal_, 28);
        if (scaleOutput) {
          if (external) {
            // The external path blits to a pooled target, which must outlive this block because
            // steps 45 and 47 are still given it; the epilogue gives it back. Otherwise the blit
            // goes to the output surface or, when no scaling is needed, to c.finalTarget.
            keptOutput = Acquire(answers.screenEffectFlags | 1, 125);
            output = keptOutput;
          } else {
            output = OutputSurface();
          }
        } else {
          output = c.finalTarget;
        }
        Step(RenderStep::OutputBlit, 0, output);
      }
      if (CheckerboardEnabled()) {
        // An output taken by the resolve is given back before it is replaced.
        Release(c.outputTarget);
        c.outputTarget = Acquire((answers.secondOutputFormat ? answers.screenEffectFlags : 0) | 0x20001, 19);
        Step(RenderStep::OutputBlit, 0, c.outputTarget);
        Step(RenderStep::HistoryBlit, 0, output);
      }
      Release(c.resolveSource);
      context_->SetRenderTargets(output, nullptr);
      Step(RenderStep::OutputEnd);
      context_->FinishOutput();
    } else if (textureView) {
      // 43. and 44. The drawing device draws the view into targets of its
      // own at its texture's size (render/scenedraw/run_frames.cpp), which
      // the UI and the frame show; nothing is drawn or copied here.
      BeginMarker(45);
      if (current != c.outputTarget) Release(current);
      EndMarker(45);
    } else if (current != c.outputTarget) {
      // A view without the post chain hands its colour to nobody.
      Release(current);
    }

    // 45. End of the output branches.
    if ((viewSet_->setFlags & ViewSetSkipBlitAfterFirst) == 0 || viewIndex == 0) {
      Step(RenderStep::ScreenTextureBlit, viewIndex, output);
      if (screenTextures != nullptr) screenTextures->Blit(context_, viewIndex, output);
    }
    context_->EndScope();

    // 46.
    if (!textureView) {
      for (int32_t i = 0; i < viewEndHookCount; ++i) viewEndHooks[i]();
      Step(RenderStep::ScreenTextureRestore);
      if (screenTextures != nullptr) screenTextures->Restore();
    }

    // 47. Capture and overlay.
    if ((flags & ViewCapture) != 0) {
      // Either bit 3 or bit 4 (mask 0x18) is enough to leave the capture step out; the overlay
      // below does not depend on them.
      if ((captureFlags & ((1u << 3) | (1u << 4))) == 0) Step(RenderStep::CaptureTexture, 0, output);
      if (scaleOutput) {
        context_->SelectExternalOutput(external);
        {
          JournalMarker m(journal_, 113);
          Step(RenderStep::OverlayDraw, (viewSet_->setFlags & ViewSetOwnOutput) != 0 ? c.slot : -1, output);
        }
        context_->FinishOutput();
      }
    }
  }

  // 48. Epilogue.
  Release(keptOutput);
  Release(c.finalTarget);
  // The default depth target is given back below through the journal, and the slot depth belongs
  // to the frame, so only a depth target that is neither is released here.
  if (c.depthTarget != journal_->defaultDepthTarget && c.depthTarget != slotDepthTarget) Release(c.depthTarget);
  c.depthTarget = nullptr;
  if (!slotView) Release(c.postTarget);
  Release(c.maskTargetA);
  Release(c.spareTarget);
  // History handed to a view that had no use for it goes back as well.
  Release(c.resolveSource);
  for (Texture*& history : c.temporalHistory) Release(history);
  Release(journal_->defaultDepthTarget);
  if (slotView) EndMarker(42);
}

}  // namespace engine
