/*
 * Drives the life cycle of an effect: it resolves a node, attaches, and then changes the state
 * byte before calling the matching hook, so a hook sees the new state. Update passes only while
 * the playing bit is set and the paused bit is clear. Timed instances also count down a budget
 * taken from their descriptor and report the result to the owner's effect component.
 */
#include "effects/runtime/effect_instance.h"

#include <cmath>

#include "effects/runtime/effect_component.h"
#include "engine/log.h"
#include "engine/random.h"
#include "render/scene/model_instance.h"

namespace engine {

namespace {

constinit LogSite g_noAttachNode(5, "effects", "effect '{}' found no node to attach to");

// Zero means the reason has no bit of its own, which includes -1, so callers test for zero before
// they compare bits.
uint8_t ReasonBit(int32_t reason) {
  if (reason == 0) return EffectHiddenReason0;
  if (reason == 1) return EffectHiddenReason1;
  return 0;
}

}  // namespace

// The timer stops at zero: 0.010 left and a frame of 0.016 give 0 and true, not -0.006. A null
// timer counts as not run out.
bool CountDownTimer(float* timer, float frameTime) {
  if (timer == nullptr) return false;
  *timer -= frameTime;
  if (*timer <= 0.0f) {
    *timer = 0.0f;
    return true;
  }
  return false;
}

void EffectInstance::AssignDescriptor(CatalogueDescriptorRef newDescriptor) {
  descriptor = static_cast<CatalogueDescriptorRef&&>(newDescriptor);
}

void EffectInstance::SetDescriptor(CatalogueDescriptorRef newDescriptor) { AssignDescriptor(newDescriptor); }

SceneNode* EffectInstance::ResolveAttachNode(EffectOwner* owner, SceneNode* node) {
  ModelInstance* model = OwnerModel(owner);
  if (model == nullptr) {
    const void* a = nullptr;
    const void* b = nullptr;
    // Without a model there is no node to search for, so the instance gets the owner's transform
    // source, if it has one, and attachNode stays as it was.
    if (OwnerTransformSource(owner, &a, &b)) SetTransformSource(a, b);
    return node;
  }
  if (node == nullptr) node = model->Nodes().FindNode(model->Key(), 0);
  const EffectDescriptorBase* d = Descriptor();
  if (d != nullptr && !d->attachNodeName.Empty()) {
    attachNode = model->FindNodeByName(d->attachNodeName.View());
    // The named node goes into attachNode, while the caller still gets the given or default node.
    // A name that is not found falls back to that node for both.
    if (attachNode != nullptr) return node;
  }
  attachNode = node;
  if (node != nullptr) return node;
  g_noAttachNode.Log({name.View()});
  return nullptr;
}

bool EffectInstance::DrawPlayOnAttach(const EffectDescriptorBase* d) {
  if (d == nullptr || !d->playOnAttach) return false;
  // The draw is made only when the descriptor plays on attach. With a chance of 0.25, a draw of
  // 0.2 plays and one of 0.3 does not.
  return GlobalRandomGenerator().NextFloat() <= d->playChance;
}

void EffectInstance::Attach(EffectOwner* owner) {
  const CatalogueDescriptorRef d = descriptor;  // read before the hooks may change it
  SceneNode* node = ResolveAttachNode(owner, nullptr);
  OnAttach(owner, node);
  if (DrawPlayOnAttach(d.As<EffectDescriptorBase>())) Restart();
}

void EffectInstance::Play() {
  state |= EffectPlaying;
  OnPlay();
}

void EffectInstance::OnExpired() {
  state &= static_cast<uint8_t>(~EffectPlaying);
  OnStop();
}

// OnStop runs even if the instance was not playing, so stop hooks must cope with an instance that
// never started.
void EffectInstance::Restart() {
  OnExpired();
  Play();
}

void EffectInstance::Pause() {
  // The paused bit is kept even when nothing plays. A later Play does not clear it, so updates
  // stay held back until Resume.
  state |= EffectPaused;
  if ((state & EffectPlaying) != 0) OnPause();
}

void EffectInstance::Resume() {
  state &= static_cast<uint8_t>(~EffectPaused);
  if ((state & EffectPlaying) != 0) OnResume();
}

void EffectInstance::HideAll() {
  const EffectDescriptorBase* d = Descriptor();
  if ((state & EffectHiddenAll) != 0 || (d != nullptr && d->alwaysVisible)) return;
  state |= EffectHiddenAll;
  OnHide(-1, state);
}

void EffectInstance::ShowAll() {
  const EffectDescriptorBase* d = Descriptor();
  if ((state & EffectHiddenAll) == 0 || (d != nullptr && d->alwaysVisible)) return;
  state &= static_cast<uint8_t>(~EffectHiddenAll);
  OnShow(-1, state);
}

void EffectInstance::Hide(int32_t reason) {
  const uint8_t own = ReasonBit(reason);
  // While everything is hidden, a further Hide returns here without recording its reason.
  // Otherwise Hide(0) on a playing instance takes the state from 1 to 9, and repeating it does
  // nothing.
  if ((state & EffectHiddenAll) != 0 || (own != 0 && (state & own) != 0)) return;
  if (reason == -1) {
    const EffectDescriptorBase* d = Descriptor();
    // The always-visible flag blocks hiding for all only; reasons 0 and 1 still take effect.
    if (d != nullptr && d->alwaysVisible) return;
    state |= EffectHiddenAll;
  }
  state |= own;
  OnHide(reason, state);
}

void EffectInstance::Show(int32_t reason) {
  const uint8_t own = ReasonBit(reason);
  // A reason without its own bit gets past this test only while the all bit is set.
  if ((state & EffectHiddenAll) == 0 && (own == 0 || (state & own) == 0)) return;
  if (reason == -1) {
    const EffectDescriptorBase* d = Descriptor();
    if (d != nullptr && d->alwaysVisible) return;
    state &= static_cast<uint8_t>(~EffectHiddenAll);
  }
  state &= static_cast<uint8_t>(~own);
  OnShow(reason, state);
}

bool EffectInstance::TestModeFlags(int32_t reason) const {
  if ((state & EffectHiddenAll) != 0) return true;
  const uint8_t own = ReasonBit(reason);
  return own != 0 && (state & own) != 0;
}

void EffectInstance::UpdateIfActive(EffectOwner* owner, float frameTime) {
  // The hide bits are not tested, so a hidden effect goes on updating and its time keeps running.
  if ((state & EffectPlaying) != 0 && (state & EffectPaused) == 0) Update(owner, frameTime);
}

void EffectInstance::NotifyIfAccepted(void* value, EffectOwner* owner, float frameTime) {
  if (Accepts()) Apply(value, owner, frameTime);
}

Float3 EffectInstance::GetAttachPosition(EffectOwner* owner) const {
  if (owner == nullptr) return EffectDefaultPosition;
  if (attachNode != nullptr) return attachNode->worldPosition;
  ModelInstance* model = OwnerModel(owner);
  return model != nullptr ? model->GetNodePosition() : EffectDefaultPosition;
}

// ----- timed instances ---------------------------------------------------------

void TimedEffectInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  SetDescriptor(static_cast<CatalogueDescriptorRef&&>(newDescriptor));
  RestartTimer();
}

void TimedEffectInstance::RestartTimer() {
  const EffectModuleDescriptor* d = ModuleDescriptor();
  timeLeft = d != nullptr ? d->duration : 0.0f;
}

void TimedEffectInstance::Advance(EffectOwner* owner, float frameTime) {
  // The countdown comes first so that the owner hook judges the time left after this frame.
  CountDownTimer(&timeLeft, frameTime);
  if (owner != nullptr) OnOwnerUpdate(owner);
}

void TimedEffectInstance::MarkOwnerComponent(EffectOwner* owner) {
  const EffectModuleDescriptor* d = ModuleDescriptor();
  // A duration of about zero means no time budget, so the component is not marked at all.
  if (d == nullptr || std::fabs(d->duration) < EffectTimeEpsilon) return;
  EffectComponent* component = OwnerEffectComponent(owner);
  if (component == nullptr) return;
  // With a duration of 2, the component is marked running until the budget is used up, and then
  // expired if expireWhenDone is set. Without that flag it goes on being marked running.
  if (timeLeft < EffectTimeEpsilon && d->expireWhenDone) {
    component->MarkState(EffectComponentExpired);
  } else {
    component->MarkState(EffectComponentRunning);
  }
}

}  // namespace engine
