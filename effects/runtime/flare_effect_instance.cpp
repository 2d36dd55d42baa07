/*
 * Drives one flare owned by the flare manager on behalf of an effect instance. Attaching creates
 * the flare, fills it in and applies the descriptor; later resets, switches and parameters change
 * that same flare under the manager's exclusive lock. Elements exist on two sides: elementEntries
 * holds the element instances, while the flare's own slots hold the sprites those instances
 * create, and the two lists must keep the same length and order. Methods ending in Locked, and
 * ShareSprite, expect the caller to hold the lock already.
 */
#include "effects/runtime/flare_effect_instance.h"

#include <cstring>

#include "effects/runtime/flare_manager.h"
#include "effects/types/catalogues.h"
#include "render/scene/culling_set.h"
#include "render/scene/model_instance.h"

namespace engine {

namespace {

// The caller owns the result. An instance of another class is deleted here and answered with null,
// so it does not leak.
FlareElementInstance* MakeElement(const CatalogueDescriptorRef& element) {
  if (!element) return nullptr;
  TypedInstance* made = CreateInstanceForDescriptor(GetFlareElementClassDesc(), element);
  FlareElementInstance* instance = dynamic_cast<FlareElementInstance*>(made);
  if (made != nullptr && instance == nullptr) delete made;
  return instance;
}

// Holds the manager's exclusive lock for a scope. The manager is remembered, so the unlock goes to
// the one that was locked; without a manager both ends do nothing. A copy would unlock twice, so
// copying is deleted.
class FlareChange {
 public:
  FlareChange() : manager_(GetFlareManager()) {
    if (manager_ != nullptr) manager_->LockExclusive();
  }
  ~FlareChange() {
    if (manager_ != nullptr) manager_->UnlockExclusive();
  }
  FlareChange(const FlareChange&) = delete;
  FlareChange& operator=(const FlareChange&) = delete;

 private:
  FlareManager* manager_;
};

}  // namespace

FlareEffectInstance::~FlareEffectInstance() {
  if (flare != nullptr) {
    // The flare goes before the elements, because its slots were assigned the elements' sprite
    // holders.
    if (FlareManager* manager = GetFlareManager()) manager->RemoveInstanceOf(this);
    flare = nullptr;
  }
  elementEntries.clear();
}

FlareElementInstance* FlareEffectInstance::ElementAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= elementEntries.size() || !elementEntries[static_cast<size_t>(index)]) {
    return nullptr;
  }
  return elementEntries[static_cast<size_t>(index)]->PlayerAs<FlareElementInstance>();
}

void FlareEffectInstance::OnAttach(EffectOwner* owner, SceneNode* node) {
  FlareManager* manager = GetFlareManager();
  if (manager == nullptr) return;
  FlareInstance* made = manager->CreateInstance();
  if (made == nullptr) return;
  // From here to the end of the scope the lock is held, which is why the Locked variant is called
  // below: ApplyDescriptor would take the lock a second time on this thread.
  FlareChange change;
  flare = made;
  // Owner and user data must be in place before the descriptor is applied, since binding the
  // element tracks reads them from the flare.
  flare->effect = this;
  flare->owner = owner;
  flare->userData = node;
  ModelInstance* model = OwnerModel(owner);
  flare->TakeModelPlacement(model);
  flare->flags |= FlareEnabled;
  flare->Attach(model, attachNode, attachNode != nullptr);
  ApplyDescriptorLocked(FlareDescriptor());
}

void FlareEffectInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  // The descriptor is stored first, because FlareDescriptor reads the stored one on the next line.
  SetDescriptor(static_cast<CatalogueDescriptorRef&&>(newDescriptor));
  ApplyDescriptor(FlareDescriptor());
}

void FlareEffectInstance::ApplyDescriptor(const FlareEffectDescriptor* d) {
  if (flare == nullptr) return;
  FlareChange change;
  ApplyDescriptorLocked(d);
}

void FlareEffectInstance::ShareSprite(int32_t index) {
  // The slot must already exist. It is released when there is no element or no sprite, so the
  // flare does not keep the sprite of a replaced element.
  TrackHolder* slot = flare->elements[static_cast<size_t>(index)];
  FlareElementInstance* element = ElementAt(index);
  if (element == nullptr) {
    slot->Release();
    return;
  }
  const int32_t zero = 0;
  element->BindTracks(flare->owner, flare->userData, &zero);
  if (element->CreateSprite(flare->owner) != nullptr) {
    slot->Assign(element->spriteHolder);
  } else {
    slot->Release();
  }
}

void FlareEffectInstance::ApplyDescriptorLocked(const FlareEffectDescriptor* d) {
  // A null descriptor leaves the flare with its earlier settings and elements.
  if (flare == nullptr || d == nullptr) return;
  flare->ApplySettings(d);
  const int32_t n = static_cast<int32_t>(d->elements.size());
  // A changed count remakes all elements, including those at indices that remain. Going from 3 to
  // 2 destroys the third entry, deletes the flare's third slot and remakes the first two.
  if (n != elementCount) {
    elementEntries.resize(static_cast<size_t>(n));
    // The slots are raw pointers, so the surplus ones must be deleted before the resize drops
    // them. When the list grows, this loop does not run.
    for (size_t i = static_cast<size_t>(n); i < flare->elements.size(); ++i) delete flare->elements[i];
    flare->elements.resize(static_cast<size_t>(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
      auto& entry = elementEntries[static_cast<size_t>(i)];
      if (!entry) entry = std::make_unique<TrackHolder>();
      if (flare->elements[static_cast<size_t>(i)] == nullptr) flare->elements[static_cast<size_t>(i)] = new TrackHolder();
      entry->Reset(MakeElement(d->elements[static_cast<size_t>(i)].element));
      ShareSprite(i);
    }
    elementCount = n;
  }
  // Every record carries at least one element entry, also for no elements.
  flare->SizeViewRecords(n);
  for (int32_t i = 0; i < n; ++i) {
    FlareElementInstance* element = ElementAt(i);
    if (element == nullptr) continue;
    const CatalogueDescriptorRef& e = d->elements[static_cast<size_t>(i)].element;
    if (!e) continue;
    const CatalogueMemberDesc* held = element->descriptor ? element->descriptor->typeMember : nullptr;
    // An element can take a new descriptor only of the type it was made for. If the type names
    // differ, or either type is unknown, the element is replaced; otherwise it is kept and just
    // given the new descriptor.
    if (held == nullptr || e->typeMember == nullptr || held->name.Differs(e->typeMember->name.View())) {
      elementEntries[static_cast<size_t>(i)]->Reset(MakeElement(e));
      ShareSprite(i);  // the new element draws its own sprite
      element = ElementAt(i);
      if (element == nullptr) continue;
    } else {
      element->TakeDescriptor(e);
    }
    const int32_t zero = 0;
    element->BindTracks(flare->owner, flare->userData, &zero);
    element->ApplyDescriptor(flare->owner);
  }
  if (d->placement.fixedPosition != 0) {
    flare->flags |= FlareFixed;
    flare->UpdatePlacement();
    flare->mode = -3;
    flare->radius = d->placement.flareRadius;
    flare->UpdateCullBounds();
  } else {
    flare->flags &= static_cast<uint8_t>(~FlareFixed);
    flare->radius = -1.0f;
  }
}

void FlareEffectInstance::Disable() {
  if (flare == nullptr) return;
  FlareChange change;
  // The complement is computed as int, so the cast brings it back to the width of the flags; the
  // other bits stay as they are.
  flare->flags &= static_cast<uint8_t>(~FlareEnabled);
}

void FlareEffectInstance::Enable() {
  if (flare == nullptr) return;
  FlareChange change;
  flare->flags |= FlareEnabled;
}

void FlareEffectInstance::SetHidden(int32_t reason, bool hidden) {
  // Reasons outside -1 to 1 are dropped before the lock is taken.
  if (flare == nullptr || reason < -1 || reason > 1) return;
  FlareChange change;
  flare->SetViewHidden(reason, !hidden);
}

void FlareEffectInstance::OnHide(int32_t reason, uint8_t) { SetHidden(reason, true); }
void FlareEffectInstance::OnShow(int32_t reason, uint8_t) { SetHidden(reason, false); }

void FlareEffectInstance::SetParameterByName(const char* parameterName, const int32_t* value) {
  if (flare == nullptr || parameterName == nullptr || value == nullptr) return;
  // Only the first six characters count, so "brightness" matches as well as "bright", while
  // "brigh" does not.
  if (std::strncmp(parameterName, FlareScaleParameter, 6) != 0) return;
  FlareChange change;
  // The integer carries the bits of a float and is copied, not converted: 0x3F800000 sets the
  // scale to 1.0, whereas the integer 1 would give a value close to zero.
  std::memcpy(&flare->scale, value, sizeof(float));
}

}  // namespace engine
