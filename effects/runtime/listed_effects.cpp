/*
 * Puts effect instances behind the ListedEffect interface that effect lists drive. An installed
 * factory turns a catalogue descriptor into an instance and wraps it, and the list's calls then
 * pass through the wrapper to that instance. The same factory builds descriptors from a type name
 * and a document table, and a separate hook reports a descriptor's type name. Installing swaps in
 * both hooks and keeps the earlier ones in file-level state, so install and uninstall have to come
 * in pairs.
 */
#include "effects/runtime/listed_effects.h"

#include "core/components/effect_list.h"
#include "effects/runtime/effect_instance.h"
#include "effects/types/catalogues.h"
#include "effects/types/type_catalogue.h"

namespace engine {

namespace {

// Owners of the object model are the effect system's owners.
EffectOwner* AsOwner(CompositeObject* owner) { return reinterpret_cast<EffectOwner*>(owner); }

// Holds one instance for the whole life of the list entry and lets go of it through Detach, not
// delete, so the pointer must not be used once the wrapper is gone.
class ListedEffectInstance final : public ListedEffect {
 public:
  explicit ListedEffectInstance(EffectInstance* instance) : instance_(instance) {}
  ~ListedEffectInstance() override { instance_->Detach(); }

  // The instance is reset before the base class takes the descriptor, because the reference is
  // moved from in the last line and can't be read afterwards. A descriptor that is no
  // CatalogueDescriptor skips the reset but still reaches the base.
  void TakeDescriptor(engine::DescriptorRef effect) override {
    if (auto* typed = dynamic_cast<CatalogueDescriptor*>(effect.GetAs<DescriptorBase>())) {
      instance_->Reset(CatalogueDescriptorRef(typed));
    }
    ListedEffect::TakeDescriptor(static_cast<engine::DescriptorRef&&>(effect));
  }
  void SetFloat(float value) override { instance_->SetSpawnValue(value); }
  void SetParameter(ScriptObject* value) override { instance_->ApplyPointerB(value); }
  bool WantsUpdates() override { return instance_->NeedsListing(); }
  bool IsDone() override { return instance_->IsFinished(); }
  // The list's own update asks the instance first and hands it the frame
  // only when it accepts (the instance's notify gate).
  bool IsActive(CompositeObject*, float) override { return instance_->Accepts(); }
  void OnUpdate(CompositeObject* owner, float seconds) override { instance_->Apply(nullptr, AsOwner(owner), seconds); }
  void Trigger() override { instance_->Replay(); }
  void OnBound(CompositeObject* owner) override {
    // The instance goes by its entry's name (a trail is found by it).
    instance_->name = name;
    // Attaching comes after the name is set because attach code may read it: a mesh effect builds
    // its render object's label from the name in OnAttach.
    instance_->Attach(AsOwner(owner));
    // The descriptor may ask the instance to play as it attaches.
    if (instance_->IsPlaying()) flags |= RunningBit;
  }
  // The value the list draws between the bounds of the entry's variation.
  void SetVariation(uint64_t block, int32_t value, float scale, uint8_t flag) override {
    // The block arrives as an integer and is turned back into a pointer. The entry is a local, so
    // its address holds only for the duration of the call.
    const NamedValueRef entry{reinterpret_cast<const void*>(static_cast<uintptr_t>(block)), value};
    instance_->SetNamedValue(&entry, scale, flag);
  }
  // Every instance of the list ticks whatever its state.
  void OnPrepare() override { instance_->Tick(); }
  void FrameUpdate(CompositeObject* owner, float seconds) override { instance_->UpdateIfActive(AsOwner(owner), seconds); }
  void OnStart() override { instance_->Play(); }
  void OnStop(float) override {
    // Stopping an instance that isn't playing does nothing, so a repeated stop doesn't expire it
    // twice.
    if (instance_->IsPlaying()) instance_->OnExpired();
  }
  void OnHide() override { instance_->HideAll(); }
  void OnShow() override { instance_->ShowAll(); }
  void OnPause(int32_t) override { instance_->Pause(); }
  void OnUnpause(int32_t) override { instance_->Resume(); }

  EffectInstance* Instance() const { return instance_; }

 private:
  EffectInstance* instance_;
};

}  // namespace

// A null entry, or one made by another factory, fails the cast and gives null.
EffectInstance* InstanceOfListed(ListedEffect* listed) {
  auto* made = dynamic_cast<ListedEffectInstance*>(listed);
  return made != nullptr ? made->Instance() : nullptr;
}

namespace {

ListedEffect* CreateListed(const DescriptorBase* effect) {
  auto* typed = dynamic_cast<CatalogueDescriptor*>(const_cast<DescriptorBase*>(effect));
  if (typed == nullptr) return nullptr;
  TypedInstance* made = CreateInstanceForDescriptor(GetEffectModuleClassDesc(), CatalogueDescriptorRef(typed));
  auto* instance = dynamic_cast<EffectInstance*>(made);
  // The catalogue may hand back an instance of another kind, or none. It is deleted here since no
  // wrapper will own it; deleting null is harmless.
  if (instance == nullptr) {
    delete made;
    return nullptr;
  }
  return new ListedEffectInstance(instance);
}

DescriptorBase* CreateDescriptorOfType(std::string_view typeName, const DocumentTable& table) {
  CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(typeName);
  if (member == nullptr) return nullptr;
  CatalogueDescriptorRef made = member->CreateDescriptor();
  CatalogueDescriptor* typed = made.Get();
  if (typed == nullptr) return nullptr;
  typed->ReadDocument(table);
  // The local reference drops its count on return, so without this extra one the descriptor would
  // end before the caller saw it.
  typed->AddRef();  // the caller's count
  return typed;
}

std::string_view TypeNameOf(const DescriptorBase* effect) {
  const auto* typed = dynamic_cast<const CatalogueDescriptor*>(effect);
  if (typed != nullptr && typed->typeMember != nullptr) return typed->typeMember->Name().View();
  return {};
}

ListedEffectFactory g_previous;
EffectTypeNameSource g_previousNames = nullptr;
bool g_installed = false;

}  // namespace

void InstallListedEffects() {
  // A second install would save this file's own functions as the previous ones, and the uninstall
  // could then no longer restore the earlier hooks.
  if (g_installed) return;
  g_previous = GetListedEffectFactory();
  g_previousNames = SetEffectTypeNameSource(&TypeNameOf);
  SetListedEffectFactory({&CreateListed, &CreateDescriptorOfType});
  g_installed = true;
}

void UninstallListedEffects() {
  if (!g_installed) return;
  SetListedEffectFactory(g_previous);
  SetEffectTypeNameSource(g_previousNames);
  g_installed = false;
}

}  // namespace engine
