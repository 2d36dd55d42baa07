// The renderer's small helpers that its pass files share (the view's pass
// sequence, the scene block): steps handed to the render modules, pooled
// targets, markers, debug views and the deferred one-time set-up.
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"

namespace engine {

void Renderer::Step(RenderStep step, int32_t value, Texture* target) {
  RenderStepArgs args;
  args.pass = &passContext;
  args.view = passContext.view;
  args.value = value;
  args.target = target;
  modules_->Step(*this, step, args);
}

void Renderer::StepRef(RenderStep step, Texture** current, Texture** temporary) {
  RenderStepArgs args;
  args.pass = &passContext;
  args.view = passContext.view;
  args.current = current;
  args.temporary = temporary;
  modules_->Step(*this, step, args);
}

Texture* Renderer::Acquire(uint32_t usageFlags, uint32_t targetId, bool held) {
  return pool_->Acquire(usageFlags, targetId, held);
}

// Gives the target back and forgets it, so that no later step can give the
// same hold back twice.
void Renderer::Release(Texture*& target) {
  if (target == nullptr) return;
  pool_->Release(target);
  target = nullptr;
}

void Renderer::BeginMarker(uint32_t id) { journal_->BeginMarker(id); }
void Renderer::EndMarker(uint32_t id) { journal_->EndMarker(id); }

void Renderer::ShowDebugView(Texture* texture, uint32_t viewNumber, bool final) {
  (void)final;
  if (viewNumber == GetDebugView() && viewNumber != 0) context_->ShowDebugView(texture, viewNumber);
}

void Renderer::ShowDebugChannels(Texture* texture, uint32_t viewNumber, uint32_t red, uint32_t green, uint32_t blue,
                                 uint32_t mode, bool final) {
  (void)red;
  (void)green;
  (void)blue;
  (void)mode;
  ShowDebugView(texture, viewNumber, final);
}

// ---------------------------------------------------------------------------
// Deferred one-time set-up

void Renderer::FinishDeferredSetup(bool wait) {
  if (deferredSetupDone != 0 || GetRenderFrameGlobals().setupDisabled) return;
  if (deferredSetupEvent != nullptr) {
    if (wait) {
      journal_->DeviceLock()->WaitForEvent(deferredSetupEvent, "deferred set-up");
    } else if (!deferredSetupEvent->Wait(0)) {
      return;
    }
  }
  Step(RenderStep::DeferredSetupFrameContext);
  if (viewSet_->viewCount > 0) {
    ViewRecord* saved = passContext.view;
    passContext.view = &viewSet_->views[0];
    Step(RenderStep::ViewEnd, 1);
    passContext.view = saved;
  }
  deferredSetupDone = 1;
}

}  // namespace engine
