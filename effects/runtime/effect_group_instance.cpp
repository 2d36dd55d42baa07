/*
 * Forwards an effect's calls to child effects held in slots, one per entry of the group descriptor
 * and in the same order. OnAttach builds the children, playback and per-frame calls pass through
 * to them, and detaching lets them go and ends the group itself. A slot stays null when no child
 * could be made. The forwarding lambdas do not test for null, so they rely on ForEachChild and
 * AnyChild to skip such slots.
 */
#include "effects/runtime/effect_group_instance.h"

#include <algorithm>

namespace engine {

// After OnDetach the slots are already empty and this call does nothing; it matters when the group
// is deleted directly.
EffectGroupInstance::~EffectGroupInstance() { DetachChildren(); }

// A child's OnDetach may delete it, as this class's own does, so the pointer is dead after the
// call. The swap comes first so that a call back into the group finds no children.
void EffectGroupInstance::DetachChildren() {
  std::vector<EffectInstance*> leaving;
  leaving.swap(children);
  for (EffectInstance* child : leaving) {
    if (child != nullptr) child->OnDetach();
  }
}

// Pairs children and entries by index and stops at the shorter of the two: with 3 children and 2
// new entries, the third child keeps its old descriptor. No child is made or removed here.
void EffectGroupInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  SetDescriptor(newDescriptor);
  const EffectGroupDescriptor* group = GroupDescriptor();
  if (group == nullptr) return;
  for (size_t i = 0; i < children.size() && i < group->childEffects.size(); ++i) {
    if (children[i] != nullptr) children[i]->Reset(group->childEffects[i].descriptor);
  }
}

// Finished means that no child is still unfinished, so a group without children counts as
// finished.
bool EffectGroupInstance::IsFinished() {
  return !AnyChild([](EffectInstance* child) { return !child->IsFinished(); });
}

void EffectGroupInstance::ApplyPointerA(void* pointer) {
  ForEachChild([&](EffectInstance* child) { child->ApplyPointerA(pointer); });
}
void EffectGroupInstance::SetTransformSource(const void* a, const void* b) {
  ForEachChild([&](EffectInstance* child) { child->SetTransformSource(a, b); });
}
void EffectGroupInstance::SetSpawnValue(float value) {
  ForEachChild([&](EffectInstance* child) { child->SetSpawnValue(value); });
}
void EffectGroupInstance::ApplyPointerB(void* pointer) {
  ForEachChild([&](EffectInstance* child) { child->ApplyPointerB(pointer); });
}
bool EffectGroupInstance::NeedsListing() {
  return AnyChild([](EffectInstance* child) { return child->NeedsListing(); });
}
bool EffectGroupInstance::IsIdle() {
  return AnyChild([](EffectInstance* child) { return child->IsIdle(); });
}
bool EffectGroupInstance::Accepts() {
  return AnyChild([](EffectInstance* child) { return child->Accepts(); });
}

void EffectGroupInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  // A second attach starts from fresh children: the old ones are let go.
  DetachChildren();
  const EffectGroupDescriptor* group = GroupDescriptor();
  if (group == nullptr) return;
  children.assign(group->childEffects.size(), nullptr);
  for (size_t i = 0; i < group->childEffects.size(); ++i) {
    const ChildEffect& entry = group->childEffects[i];
    const CatalogueDescriptorRef d = entry.descriptor;
    if (!d || d->typeMember == nullptr || !d->typeMember->IsTyped()) continue;
    TypedMemberDesc* member = static_cast<TypedMemberDesc*>(d->typeMember);
    // The factory may be missing or may return null, as an abstract base type's does; both leave
    // the slot empty.
    TypedInstance* made = member->createInstance != nullptr ? member->createInstance() : nullptr;
    EffectInstance* child = dynamic_cast<EffectInstance*>(made);
    if (child == nullptr) {
      delete made;
      continue;
    }
    child->AssignDescriptor(member->DefaultDescriptor());
    child->AssignDescriptor(d);
    child->name = entry.name;
    SceneNode* node = child->ResolveAttachNode(owner, attachNode);
    child->OnAttach(owner, node);
    if (DrawPlayOnAttach(d.As<EffectDescriptorBase>())) child->Restart();
    // Stored only now, so HasChild and forwarded calls do not find the child while it attaches and
    // restarts.
    children[i] = child;
  }
}

void EffectGroupInstance::SetNamedValue(const NamedValueRef* entry, float value, uint8_t flags) {
  ForEachChild([&](EffectInstance* child) { child->SetNamedValue(entry, value, flags); });
}

// The group deletes itself here: it must have been made with new, and the caller must not touch it
// afterwards.
void EffectGroupInstance::OnDetach() {
  DetachChildren();
  delete this;
}

void EffectGroupInstance::Tick() {
  ForEachChild([](EffectInstance* child) { child->Tick(); });
}
void EffectGroupInstance::Update(EffectOwner* owner, float frameTime) {
  ForEachChild([&](EffectInstance* child) { child->Update(owner, frameTime); });
}
void EffectGroupInstance::Apply(void* value, EffectOwner* owner, float frameTime) {
  ForEachChild([&](EffectInstance* child) { child->Apply(value, owner, frameTime); });
}
void EffectGroupInstance::OnPlay() {
  ForEachChild([](EffectInstance* child) { child->Play(); });
}
void EffectGroupInstance::OnStop() {
  ForEachChild([](EffectInstance* child) { child->OnExpired(); });
}
void EffectGroupInstance::OnPause() {
  ForEachChild([](EffectInstance* child) { child->Pause(); });
}
void EffectGroupInstance::OnResume() {
  ForEachChild([](EffectInstance* child) { child->Resume(); });
}
void EffectGroupInstance::OnHide(int32_t reason, uint8_t) {
  ForEachChild([&](EffectInstance* child) { child->Hide(reason); });
}
void EffectGroupInstance::OnShow(int32_t reason, uint8_t) {
  ForEachChild([&](EffectInstance* child) { child->Show(reason); });
}

// Looks at direct children only; an instance inside a nested group is not found.
bool EffectGroupInstance::HasChild(const EffectInstance* instance) const {
  // An empty slot (a child type that made no instance) holds no child.
  if (instance == nullptr) return false;
  return std::find(children.begin(), children.end(), instance) != children.end();
}

}  // namespace engine
