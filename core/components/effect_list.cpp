/*
 * Runs the named effects listed on an object: instances are built from the descriptor's entries
 * when the owner starts, take script and message commands, and are expired when the owner ends.
 * Components with an instance that wants updates join a shared job, whose workers can hand an
 * owner on through per-thread lists. ProcessEffectListOwners, called from the scheduler's
 * post-script callables, drains those lists and passes each owner to its target or queues its
 * activation. A new descriptor reuses old instances by matching entry name and effect type.
 */
#include "core/components/effect_list.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <random>
#include <string>

#include "core/components/component_messages.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/transform_holder.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

constexpr const char* kTypeName = "EffectListDescriptor";
constexpr const char* kCategory = "effects";
constexpr LogSite kUnknownInstance(5, "effects", "no effect named {} on {}");

// Plain data, unlike the atomic hooks below: install it while no other thread can be creating
// instances.
ListedEffectFactory g_factory;
std::atomic<EffectOwnerHandOff> g_handOff{nullptr};
std::atomic<EffectAttachmentService> g_attachments{nullptr};
// Each thread seeds a generator of its own once, so workers can draw numbers without a lock.
float DefaultRandom() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}
std::atomic<float (*)()> g_random{&DefaultRandom};

class EffectListJob;
EffectListJob* g_job = nullptr;
PropertyDesc* g_type = nullptr;
int32_t g_callbackKey = NoCallbackKey;

// Owners handed on by the updates: one list per worker thread, owned by
// the registry so a list outlives its thread.
struct OwnerLists {
  // Covers the outer list and the draining of the inner ones. A worker pushes to its own list
  // without it, so those pushes must not overlap a drain or an erase.
  std::mutex lock;
  std::vector<std::vector<CompositeObject*>*> lists;
  ~OwnerLists() {
    for (auto* list : lists) delete list;
  }
};
OwnerLists& Owners() {
  static OwnerLists owners;
  return owners;
}
std::vector<CompositeObject*>* ThreadOwnerList() {
  thread_local std::vector<CompositeObject*>* list = nullptr;
  // The lock is needed just for a thread's first hand-on, when its list is registered; later calls
  // return the cached pointer.
  if (list == nullptr) {
    auto* made = new std::vector<CompositeObject*>();
    OwnerLists& owners = Owners();
    std::lock_guard<std::mutex> guard(owners.lock);
    owners.lists.push_back(made);
    list = made;
  }
  return list;
}

// The job runs after the entity worlds, so owners' transforms are final.
class EffectListJob : public ObjectRegistry<EffectListComponent> {
 public:
  EffectListJob() : ObjectRegistry<EffectListComponent>(&Work, "", -1) { batchLimit = 10; }
  void AddFrameDependencies() override {
    // Without entity worlds there is no end node, and the job runs without that dependency.
    if (EntityWorldsEndNode == nullptr) return;
    DependOn(EntityWorldsEndNode);
  }

 private:
  static void Work(EffectListComponent* component) { component->UpdateJobWork(); }
};

std::string_view OwnerName(const RefHolderBase* part) {
  return part->Owner() != nullptr ? part->Owner()->GetName().View() : std::string_view("none");
}

// The type record works with base pointers, so both sides are checked here; a null or a descriptor
// of another type on either side returns false and copies nothing.
bool CopyDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<EffectListDescriptor*>(to);
  const auto* source = dynamic_cast<const EffectListDescriptor*>(from);
  return target != nullptr && source != nullptr && EffectListDescriptor::CopyFrom(target, source);
}

template <void (EffectListComponent::*Operation)()>
bool WholeListHandler(CompositeObject* object, void*) {
  // An object without an effect list is passed over, and the handler still returns true.
  if (EffectListComponent* c = FindEffectList(object)) (c->*Operation)();
  return true;
}
template <void (EffectListComponent::*Operation)(int32_t)>
bool ReasonHandler(CompositeObject* object, void* argument) {
  EffectListComponent* c = FindEffectList(object);
  // The reason is read through the message's argument pointer, so a message sent without one does
  // nothing.
  if (c != nullptr && argument != nullptr) (c->*Operation)(*static_cast<const int32_t*>(argument));
  return true;
}

}  // namespace

// ---- ListedEffect --------------------------------------------------------------------

void ListedEffect::Start() {
  // The bit goes on before the hook, so code called from OnStart already finds the effect marked
  // as running.
  flags |= RunningBit;
  OnStart();
}

// Does not test the running bit, so OnStop also reaches an effect that never ran. Stop and StopAll
// test it before calling; StopEach and ExpireInstances do not.
void ListedEffect::OnExpired() {
  flags &= static_cast<uint8_t>(~RunningBit);
  OnStop(0.0f);
}

// Works from either state: a stopped effect also gets OnStop(value) before it starts. The bit is
// off during OnStop and on again during OnStart.
void ListedEffect::Restart(float value) {
  flags &= static_cast<uint8_t>(~RunningBit);
  OnStop(value);
  flags |= RunningBit;
  OnStart();
}

void ListedEffect::Hide() {
  // The bit is kept for a stopped effect too, though the hook is left out. An effect started while
  // hidden therefore enters OnStart with HiddenBit already set.
  flags |= HiddenBit;
  if (IsRunning()) OnHide();
}

void ListedEffect::Show() {
  flags &= static_cast<uint8_t>(~HiddenBit);
  if (IsRunning()) OnShow();
}

namespace {
// Each reason has a bit of its own, so pauses can overlap: after Pause(0) and Pause(1), Unpause(0)
// still leaves PausedBit1 set. Any other reason, such as 2, gives 0, which the callers take as
// nothing to do.
uint8_t PauseBitOf(int32_t reason) {
  switch (reason) {
    case -1: return ListedEffect::PausedAllBit;
    case 0: return ListedEffect::PausedBit0;
    case 1: return ListedEffect::PausedBit1;
    default: return 0;
  }
}
}  // namespace

void ListedEffect::Pause(int32_t reason) {
  const uint8_t bit = PauseBitOf(reason);
  // A reason that is already held returns before the hook, so OnPause runs once per reason until
  // Unpause clears its bit.
  if (bit == 0 || (flags & bit) != 0) return;
  flags |= bit;
  OnPause(reason);
}

void ListedEffect::Unpause(int32_t reason) {
  const uint8_t bit = PauseBitOf(reason);
  if (bit == 0 || (flags & bit) == 0) return;
  flags &= static_cast<uint8_t>(~bit);
  OnUnpause(reason);
}

// Sets the same bit as Pause(-1), but asks ForbidsPause() first and does not test for a repeat.
// The component's own PausedBit keeps repeated whole-list pauses away from here.
void ListedEffect::PauseAll() {
  if (ForbidsPause()) return;
  flags |= PausedAllBit;
  OnPause(-1);
}

void ListedEffect::UnpauseAll() {
  if (ForbidsPause()) return;
  flags &= static_cast<uint8_t>(~PausedAllBit);
  OnUnpause(-1);
}

void ListedEffect::Update(CompositeObject* owner, float seconds) {
  if (IsActive(owner, seconds)) OnUpdate(owner, seconds);
}

void ListedEffect::BindToOwner(CompositeObject* owner) {
  OnBound(owner);
  const float chance = StartChance();
  // A chance of 0 or less never starts the effect and draws no number. With a chance of 0.25, a
  // draw of 0.1 starts it and a draw of 0.6 leaves it stopped. The start uses the same
  // stop-then-start order as Restart.
  if (chance > 0.0f && g_random.load(std::memory_order_relaxed)() <= chance) {
    OnStop(0.0f);
    flags |= RunningBit;
    OnStart();
  }
}

// ---- Descriptor ------------------------------------------------------------------------

DescriptorBase* EffectListDescriptor::Create() { return new EffectListDescriptor(); }

bool EffectListDescriptor::CopyFrom(EffectListDescriptor* to, const EffectListDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  // Copying onto itself must end here, because the clears below would empty the source as well.
  if (to == from) return true;
  to->entries.clear();
  to->variations.clear();
  DescriptorBase::CopyFrom(to, from);
  to->entries = from->entries;
  to->variations = from->variations;
  return true;
}

void SetListedEffectFactory(const ListedEffectFactory& factory) { g_factory = factory; }
ListedEffectFactory GetListedEffectFactory() { return g_factory; }

namespace {
std::atomic<EffectTypeNameSource> g_typeNames{nullptr};
ENGINE_HOOK_SLOT(EffectTypeNameSource, "listed effects", g_typeNames.load() != nullptr);
}  // namespace

// Returns the source it replaces, so a caller can put that one back afterwards.
EffectTypeNameSource SetEffectTypeNameSource(EffectTypeNameSource source) { return g_typeNames.exchange(source); }

std::string_view EffectTypeName(const DescriptorBase* effect) {
  // An installed source is asked first; its empty answer falls through to the type record's name,
  // and an effect without a record gets an empty view. FindReusableEntry compares these names, so
  // a change here changes which instances survive a new descriptor.
  if (EffectTypeNameSource source = g_typeNames.load(std::memory_order_acquire)) {
    const std::string_view name = source(effect);
    if (!name.empty()) return name;
  }
  const PropertyDesc* type = TypeRecordOf(effect);
  return type != nullptr ? type->name.View() : std::string_view();
}

// ---- Component ---------------------------------------------------------------------------

EffectListComponent::~EffectListComponent() {
  // Tests listed_ and not InJobBit: Clear drops the bit at once, while the removal it posted may
  // still be waiting with this pointer in the job.
  if (listed_ != 0 && g_job != nullptr) g_job->Forget(this);
  // An owner handed on this frame is not handed to the pass once its part
  // is gone (the pointer is only compared).
  if ((flags & HandedOnBit) != 0 && Owner() != nullptr) {
    OwnerLists& owners = Owners();
    std::lock_guard<std::mutex> guard(owners.lock);
    for (auto* list : owners.lists) list->erase(std::remove(list->begin(), list->end(), Owner()), list->end());
  }
  // Instances still listed (no end message came) go with the component.
  ExpireInstances();
  target.Release();
  delete attachment_.exchange(nullptr, std::memory_order_acq_rel);
}

// The first attachment offered wins. The exchange succeeds only while the slot is null; a later
// caller's object is deleted and the kept one returned, so callers must go on with the result and
// not with their argument. The component owns the kept object and deletes it in its destructor.
EffectListAttachment* EffectListComponent::KeepAttachment(EffectListAttachment* made) {
  EffectListAttachment* kept = nullptr;
  if (attachment_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return made;
  delete made;
  return kept;
}

// The nothrow form returns null when memory runs out, so a failed part reaches the caller as a
// null pointer instead of an exception.
RefHolderBase* EffectListComponent::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) EffectListComponent();
}

// Null when no descriptor is set or when it is of another type, so each caller tests the result.
const EffectListDescriptor* EffectListComponent::List() const {
  return dynamic_cast<const EffectListDescriptor*>(Descriptor());
}

void EffectListComponent::LogUnknown(std::string_view name) const { kUnknownInstance.Log({name, OwnerName(this)}); }

// The first match in list order wins, so a later instance of the same name cannot be reached by
// name. On a miss the index, if asked for, is set to -1.
ListedEffect* EffectListComponent::FindByName(std::string_view name, int32_t* index) const {
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i] != nullptr && instances[i]->name.View() == name) {
      if (index != nullptr) *index = static_cast<int32_t>(i);
      return instances[i];
    }
  }
  if (index != nullptr) *index = -1;
  return nullptr;
}

namespace {
// The first instance of every name, in list order.
template <class F>
void ForFirstOfEachName(const std::vector<ListedEffect*>& instances, F&& f) {
  for (size_t i = 0; i < instances.size(); ++i) {
    ListedEffect* e = instances[i];
    if (e == nullptr) continue;
    bool earlier = false;
    // With the names A, B, A, the third instance finds the first A and is skipped, so the
    // whole-list calls pick the same instance as FindByName. The cost grows with the square of the
    // list length.
    for (size_t j = 0; j < i && !earlier; ++j) earlier = instances[j] != nullptr && instances[j]->name == e->name;
    if (!earlier) f(e);
  }
}
}  // namespace

// Starts one instance per name, and only if it is stopped. StopAll below visits the duplicates
// too, since those may be running for other reasons, such as a start chance at binding.
void EffectListComponent::PlayAll() {
  ForFirstOfEachName(instances, [](ListedEffect* e) {
    if (!e->IsRunning()) e->Start();
  });
}

void EffectListComponent::Play(std::string_view name) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  if (!e->IsRunning()) e->Start();
}

void EffectListComponent::StopAll() {
  for (ListedEffect* e : instances) {
    if (e != nullptr && e->IsRunning()) e->OnExpired();
  }
}

void EffectListComponent::Stop(std::string_view name) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  if (e->IsRunning()) e->OnExpired();
}

void EffectListComponent::RestartAll() {
  // Restart does not ask whether the effect is running, so this also starts stopped ones.
  ForFirstOfEachName(instances, [](ListedEffect* e) { e->Restart(0.0f); });
}

void EffectListComponent::Restart(std::string_view name) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  e->Restart(0.0f);
}

void EffectListComponent::TriggerAll() {
  for (ListedEffect* e : instances) {
    if (e != nullptr && e->IsRunning()) e->Trigger();
  }
}

void EffectListComponent::Trigger(std::string_view name) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  if (e->IsRunning()) e->Trigger();
}

void EffectListComponent::Pause(std::string_view name, int32_t reason) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  e->Pause(reason);
}

void EffectListComponent::Unpause(std::string_view name, int32_t reason) {
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  e->Unpause(reason);
}

void EffectListComponent::SetParameter(std::string_view name, ScriptObject* value) {
  // An unknown name is passed over here without a log entry.
  if (ListedEffect* e = FindByName(name)) e->SetParameter(value);
}

void EffectListComponent::GetInstance(std::string_view name, ScriptRef* out) {
  // Reset first, so an unknown name leaves the caller with an empty reference and not with an
  // object from an earlier call.
  out->Reset();
  ListedEffect* e = FindByName(name);
  if (e == nullptr) return LogUnknown(name);
  e->GetScriptObject(out);
}

// The views point into the instances' own names and are good only while those instances live. Null
// slots are left out, so a position in the result need not be an index for GetItemAt.
std::vector<std::string_view> EffectListComponent::GetNames() const {
  std::vector<std::string_view> names;
  for (ListedEffect* e : instances) {
    if (e != nullptr) names.push_back(e->name.View());
  }
  return names;
}

// Null stands for two cases: an index out of range and a slot whose effect could not be created.
ListedEffect* EffectListComponent::GetItemAt(int32_t index) const {
  return index >= 0 && index < GetCount() ? instances[static_cast<size_t>(index)] : nullptr;
}

void EffectListComponent::SetTarget(CompositeObject* object) {
  if (object == nullptr) {
    target.Release();
    return;
  }
  target.Assign(object, object->WeakBlockSlot());
}

CompositeObject* EffectListComponent::GetTarget() const { return target.GetAs<CompositeObject>(); }

namespace {
// The owner's model (through the layout, else by a scan of objects put
// together without one).
ModelInstance* OwnerModel(const CompositeObject* owner) {
  if (owner == nullptr) return nullptr;
  if (ModelInstance* model = owner->GetModelInstance()) return model;
  for (int32_t i = 0; i < owner->PartCount(); ++i) {
    // The first model part ends the scan, even when its model is null.
    if (auto* part = dynamic_cast<ModelObject*>(owner->PartAt(i))) return part->model;
  }
  return nullptr;
}
}  // namespace

SceneNode* EffectListComponent::GetRootNode() const {
  ModelInstance* model = OwnerModel(Owner());
  return model != nullptr ? model->OwnNode() : nullptr;
}

void EffectListComponent::AttachToNode(std::string_view effectName, std::string_view nodeName) {
  ModelInstance* model = OwnerModel(Owner());
  if (model == nullptr) return;
  SceneNode* node = model->FindNodeByName(nodeName);
  // An unknown node name falls back to the model's own node, so the effect is still attached.
  if (node == nullptr) node = model->OwnNode();
  const EffectAttachmentService attach = g_attachments.load(std::memory_order_acquire);
  if (attach == nullptr) return;
  attach(InternedString::FromText(TextRef(effectName.data(), static_cast<int32_t>(effectName.size()))), Owner(),
         node);
}

void EffectListComponent::RemoveAt(int32_t index) {
  if (index < 0 || index >= GetCount()) return;
  ListedEffect* e = instances[static_cast<size_t>(index)];
  // Later instances move down by one, so indices a caller holds past this one change. The slot
  // goes before the release, so the list no longer names the effect when its count is dropped.
  instances.erase(instances.begin() + index);
  if (e != nullptr) e->Release();
}

// Searches the descriptor and not the instances, so an entry whose effect could not be created is
// still found.
int32_t EffectListComponent::FindEntryIndex(std::string_view name) const {
  const EffectListDescriptor* d = List();
  if (d == nullptr) return -1;
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (d->entries[i].name.View() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

EffectListComponent::Variation EffectListComponent::GetVariation(std::string_view name) const {
  Variation v;
  const EffectListDescriptor* d = List();
  if (d == nullptr) return v;
  for (const EffectVariation& record : d->variations) {
    // The loop runs on after a match: if several records share the name, the last one wins and
    // each of them costs a random draw. With no match the default Variation is returned.
    if (record.name.View() != name) continue;
    v.block = record.block;
    v.value = record.value;
    // Spreads the scale at random over the record's range: base 0.5, range 1.0 and a draw of 0.25
    // give 0.75. MinimumScale is the floor, which matters when base or range is negative.
    v.scale = std::max(record.base + record.range * g_random.load(std::memory_order_relaxed)(), MinimumScale);
    v.flag = record.flag;
  }
  return v;
}

// Returns null when the entry has no effect, no factory is installed or the factory declines. The
// caller puts the result in the instance list, whose removal paths release it.
ListedEffect* EffectListComponent::CreateInstance(const EffectListDescriptor::Entry& entry) {
  const DescriptorBase* effect = entry.effect.GetAs<DescriptorBase>();
  if (effect == nullptr || g_factory.createInstance == nullptr) return nullptr;
  // 1.
  ListedEffect* e = g_factory.createInstance(effect);
  if (e == nullptr) return nullptr;
  e->TakeDescriptor(entry.effect);
  // 2.
  e->name = EngineString(entry.name.View());
  // The descriptor and name must be in place by now, because binding can start the effect at once.
  e->BindToOwner(Owner());
  // 3. and 4.
  const Variation v = GetVariation(entry.name.View());
  e->SetVariation(v.block, v.value, v.scale, v.flag);
  return e;
}

ListedEffect* EffectListComponent::AddInstance(std::string_view name, const DocumentTable& table) {
  // The entry goes into the bound descriptor itself and not into a copy, so other holders of that
  // descriptor see it as well.
  auto* d = const_cast<EffectListDescriptor*>(List());
  if (d == nullptr || g_factory.createDescriptor == nullptr) return nullptr;
  EffectListDescriptor::Entry entry;
  entry.name = InternedString::FromText(TextRef(name.data(), static_cast<int32_t>(name.size())));
  entry.effect = CountedRef::Adopt(g_factory.createDescriptor(name, table));
  d->entries.push_back(entry);
  ListedEffect* e = CreateInstance(entry);
  if (e != nullptr) instances.push_back(e);
  JoinJobIfWanted();
  return e;
}

void EffectListComponent::JoinJobIfWanted() {
  // Nothing to do when the component is already in the job, no job exists or no instance wants
  // updates. The question goes to the instances, so callers run this after they have filled the
  // list.
  if ((flags & InJobBit) != 0 || g_job == nullptr || !AnyWantsUpdate()) return;
  // A removal still posted by Clear would take the new entry out again.
  g_job->Forget(this);
  g_job->Add(this, true);
  flags |= InJobBit;
  listed_ = 1;
}

void EffectListComponent::CreateAll() {
  const EffectListDescriptor* d = List();
  if (d != nullptr) CreateInstances(d->entries);
  JoinJobIfWanted();
}

void EffectListComponent::CreateInstances(const std::vector<EffectListDescriptor::Entry>& entries) {
  // A failed creation is stored as a null slot, which keeps instance i beside entry i.
  // ReconcileInstances relies on that match, and the loops over the list test for null because of
  // it.
  for (const EffectListDescriptor::Entry& entry : entries) instances.push_back(CreateInstance(entry));
}

void EffectListComponent::ExpireInstances() {
  for (ListedEffect* e : instances) {
    if (e == nullptr) continue;
    // The stop hook runs before the release, while the list's reference still keeps the effect
    // alive.
    e->OnExpired();
    e->Release();
  }
  instances.clear();
}

void EffectListComponent::PrepareAll() {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Prepare();
  }
}

void EffectListComponent::Clear() {
  if ((flags & InJobBit) != 0 && g_job != nullptr) {
    g_job->Remove(this, false);
    // Dropped right away, although the removal is applied later, so that a following CreateAll can
    // join the job again.
    flags &= static_cast<uint8_t>(~InJobBit);
    // Listed until the removal is applied; the destructor covers a
    // component that goes before then.
  }
  ExpireInstances();
}

void EffectListComponent::PauseAll() {
  // The component's bit makes repeats harmless: two PauseAll calls reach the effects once, and a
  // single ResumeAll undoes both.
  if ((flags & PausedBit) != 0) return;
  flags |= PausedBit;
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->PauseAll();
  }
}

void EffectListComponent::ResumeAll() {
  if ((flags & PausedBit) == 0) return;
  flags &= static_cast<uint8_t>(~PausedBit);
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->UnpauseAll();
  }
}

// Leaves the component's PausedBit alone; each effect sorts out repeats through its own bit for
// the reason.
void EffectListComponent::PauseAllFor(int32_t reason) {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Pause(reason);
  }
}

void EffectListComponent::ResumeAllFor(int32_t reason) {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Unpause(reason);
  }
}

void EffectListComponent::HideAll() {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Hide();
  }
}

void EffectListComponent::ShowAll() {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Show();
  }
}

void EffectListComponent::StopEach() {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->OnExpired();
  }
}

void EffectListComponent::RestartEach() {
  // UpdateJobWork returns at once while this bit is set, so it has to go for the restarted effects
  // to be updated again.
  flags &= static_cast<uint8_t>(~HandedOnBit);
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Restart(0.0f);
  }
}

void EffectListComponent::UpdateAll() {
  const bool paused = (FrameModeFlags & (2u | 4u)) != 0;
  // While paused, the effects are still updated, with a step of zero, so no time passes for them.
  const float seconds = paused ? 0.0f : FrameDeltaTime;
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->Update(Owner(), seconds);
  }
}

void EffectListComponent::SetAllFloat(float value) {
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->SetFloat(value);
  }
}

bool EffectListComponent::AnyActive() {
  for (ListedEffect* e : instances) {
    if (e != nullptr && e->IsActive(Owner(), FrameDeltaTime)) return true;
  }
  return false;
}

bool EffectListComponent::AnyWantsUpdate() {
  for (ListedEffect* e : instances) {
    if (e != nullptr && e->WantsUpdates()) return true;
  }
  return false;
}

bool EffectListComponent::AllDoneOrEmpty() {
  if (instances.empty()) return true;
  for (ListedEffect* e : instances) {
    if (e != nullptr && e->IsDone()) return true;
  }
  return false;
}

int32_t EffectListComponent::FindReusableEntry(const EffectListDescriptor::Entry& entry,
                                               const std::vector<EffectListDescriptor::Entry>& old,
                                               const std::vector<int32_t>& kept) {
  // Takes the first old entry of this name that is not claimed yet: with old entries A, A and kept
  // holding 0, another A gets index 1. If that entry's effect type differs, the search ends with
  // -1 and does not try later ones. The list kept must be sorted for the binary search.
  for (size_t j = 0; j < old.size(); ++j) {
    if (old[j].name != entry.name) continue;
    if (std::binary_search(kept.begin(), kept.end(), static_cast<int32_t>(j))) continue;
    if (EffectTypeName(old[j].effect.GetAs<DescriptorBase>()) != EffectTypeName(entry.effect.GetAs<DescriptorBase>())) {
      return -1;
    }
    return static_cast<int32_t>(j);
  }
  return -1;
}

void EffectListComponent::ReconcileInstances(const std::vector<EffectListDescriptor::Entry>& next,
                                             const std::vector<EffectListDescriptor::Entry>& old) {
  // The new list is built aside, because the indices from FindReusableEntry refer to the old order
  // until the end. From A, B, C to C, A, the instances 2 and 0 are carried over in that order, and
  // B is expired.
  std::vector<ListedEffect*> list(next.size(), nullptr);
  std::vector<int32_t> kept;
  for (size_t i = 0; i < next.size(); ++i) {
    const int32_t j = FindReusableEntry(next[i], old, kept);
    // An old entry past the instance list (a list that lost instances) has
    // nothing to keep.
    if (j >= 0 && j < GetCount() && instances[static_cast<size_t>(j)] != nullptr) {
      // Inserted in order and not appended, since both binary searches need it sorted: claiming 2
      // and then 0 must leave 0, 2.
      kept.insert(std::lower_bound(kept.begin(), kept.end(), j), j);
      ListedEffect* e = instances[static_cast<size_t>(j)];
      // A reused effect gets the new descriptor without a stop or a new binding, so it can go on
      // running across the change.
      e->TakeDescriptor(next[i].effect);
      list[i] = e;
    } else {
      list[i] = CreateInstance(next[i]);
    }
  }
  for (size_t k = 0; k < instances.size(); ++k) {
    // An old instance that no new entry claimed loses its place here, with its stop hook run
    // before the release.
    if (std::binary_search(kept.begin(), kept.end(), static_cast<int32_t>(k))) continue;
    if (ListedEffect* e = instances[k]) {
      e->OnExpired();
      e->Release();
    }
  }
  instances = std::move(list);
}

void EffectListComponent::SetDescriptor(DescriptorRef descriptor) {
  // A null descriptor or one of another type counts as an empty list, which expires the instances
  // still held.
  const auto* next = dynamic_cast<const EffectListDescriptor*>(descriptor.GetAs<DescriptorBase>());
  const EffectListDescriptor* old = List();
  static const std::vector<EffectListDescriptor::Entry> none;
  // Entries are copied: the old descriptor may go with the hand-over.
  const std::vector<EffectListDescriptor::Entry> oldEntries = old != nullptr ? old->entries : none;
  ReconcileInstances(next != nullptr ? next->entries : none, oldEntries);
  RefHolderBase::SetDescriptor(static_cast<DescriptorRef&&>(descriptor));
  JoinJobIfWanted();
}

void EffectListComponent::UpdateJobWork() {
  // 1.
  if ((flags & HandedOnBit) != 0) return;
  // Cleared before the effects run, so a KeepBit found below was set during this update. It holds
  // the hand-on back for this frame only.
  flags &= static_cast<uint8_t>(~KeepBit);
  // 2.
  for (ListedEffect* e : instances) {
    if (e != nullptr) e->FrameUpdate(Owner(), FrameDeltaTime);
  }
  // 3.
  if ((flags & HandOnBit) != 0 && (flags & KeepBit) == 0 && Owner() != nullptr) {
    ThreadOwnerList()->push_back(Owner());
    // Marks the owner as queued, which prevents a second entry in the lists and tells the
    // destructor to take the pointer out again.
    flags |= HandedOnBit;
  }
}

// ---- The per-frame pass ------------------------------------------------------------------

void SetEffectOwnerHandOff(EffectOwnerHandOff handOff) { g_handOff.store(handOff, std::memory_order_release); }
void SetEffectAttachmentService(EffectAttachmentService service) {
  g_attachments.store(service, std::memory_order_release);
}
void SetEffectListRandom(float (*random)()) {
  // A null argument brings the default generator back, so the pointer is always callable.
  g_random.store(random != nullptr ? random : &DefaultRandom, std::memory_order_relaxed);
}

void ProcessEffectListOwners() {
  // 1.
  std::vector<CompositeObject*> gathered;
  {
    OwnerLists& owners = Owners();
    std::lock_guard<std::mutex> guard(owners.lock);
    for (auto* list : owners.lists) {
      gathered.insert(gathered.end(), list->begin(), list->end());
      // 3.
      list->clear();
    }
  }
  // 2.
  for (CompositeObject* owner : gathered) {
    // An owner without a transform holder or entity just skips this step and is still handed on
    // below.
    if (TransformHolder* holder = ObjectTransformHolder(owner)) {
      if (Entity* entity = holder->GetEntity()) {
        entity->ClearFlagBits(4);
        entity->UpdateTransform();
      }
    }
    EffectListComponent* list = FindEffectList(owner);
    CompositeObject* target = list != nullptr ? list->GetTarget() : nullptr;
    if (target != nullptr) {
      for (ListedEffect* e : list->instances) {
        // Running effects are triggered before the hand-off, and only for owners that have a
        // target.
        if (e != nullptr && e->IsRunning()) e->Trigger();
      }
      // A target that takes no owners (no hand-off installed) is a target
      // without an entry for it: the owner is activated as without one,
      // rather than left handed on with nobody holding it.
      if (EffectOwnerHandOff handOff = g_handOff.load(std::memory_order_acquire)) {
        handOff(target, owner);
      } else {
        QueueObjectActivation(owner);
      }
    } else {
      QueueObjectActivation(owner);
    }
  }
}

namespace {
struct ProviderEntry {
  std::string name;
  ScriptValueProvider provider;
};
// Guards the provider list. A lookup returns the function pointer by value, so the provider itself
// is called without the lock held.
std::mutex g_providerLock;
std::vector<ProviderEntry>& Providers() {
  static std::vector<ProviderEntry> providers;
  return providers;
}
std::atomic<ContextObjectSource> g_contextSource{nullptr};
}  // namespace

ENGINE_HOOK_SLOT(ContextObjectSource, "game objects", g_contextSource.load() != nullptr);

// A null provider removes the name; any other adds it. The result tells whether the list changed:
// adding a name twice returns false and keeps the first provider, and removing an unknown name
// returns false.
bool RegisterScriptValueProvider(std::string_view name, ScriptValueProvider provider) {
  std::lock_guard<std::mutex> guard(g_providerLock);
  std::vector<ProviderEntry>& providers = Providers();
  for (size_t i = 0; i < providers.size(); ++i) {
    if (providers[i].name != name) continue;
    if (provider != nullptr) return false;
    providers.erase(providers.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  if (provider == nullptr) return false;
  providers.push_back({std::string(name), provider});
  return true;
}

ScriptValueProvider FindScriptValueProvider(std::string_view name) {
  std::lock_guard<std::mutex> guard(g_providerLock);
  for (const ProviderEntry& entry : Providers()) {
    if (entry.name == name) return entry.provider;
  }
  return nullptr;
}

void SetContextObjectSource(ContextObjectSource source) { g_contextSource.store(source, std::memory_order_release); }
ContextObjectSource GetContextObjectSource() { return g_contextSource.load(std::memory_order_acquire); }

void ResolveEffectValue(std::string_view name, bool asString, ScriptValue* out) {
  if (out == nullptr) return;
  // In this form the value is the name itself, and no effect is looked up.
  if (asString) {
    *out = ScriptValue::FromString(name);
    return;
  }
  // Keeps the effect's script object referenced until the value is written. It stays empty when
  // there is no source, no context object, no effect list or no effect of that name, and all of
  // these give the same empty result.
  ScriptRef instance;
  const ContextObjectSource source = g_contextSource.load(std::memory_order_acquire);
  if (EffectListComponent* list = FindEffectList(source != nullptr ? source() : nullptr)) {
    if (ListedEffect* e = list->FindByName(name)) e->GetScriptObject(&instance);
  }
  *out = ScriptValue::FromObject(instance.Get());
}

// ---- Module --------------------------------------------------------------------------------

EffectListComponent* FindEffectList(const CompositeObject* object) {
  if (object == nullptr) return nullptr;
  // Scans the parts on each call and returns the first effect list, so a second one on the same
  // object is not reached by messages or the pass.
  for (int32_t i = 0; i < object->PartCount(); ++i) {
    if (auto* part = dynamic_cast<EffectListComponent*>(object->PartAt(i))) return part;
  }
  return nullptr;
}

void RegisterEffectListHandlers(MessageHandlerTable* table) {
  // A table already marked for this class is left as it is, so the handlers are not inserted
  // twice.
  if (table == nullptr || !table->MarkClass(GetEffectListClassBit())) return;
  using C = EffectListComponent;
  table->Insert(PauseAllMessageKind(), 10000, &WholeListHandler<&C::PauseAll>);
  table->Insert(ResumeAllMessageKind(), 10000, &WholeListHandler<&C::ResumeAll>);
  table->Insert(ResumeForReasonMessageKind(), 10000, &ReasonHandler<&C::ResumeAllFor>);
  table->Insert(PauseForReasonMessageKind(), 10000, &ReasonHandler<&C::PauseAllFor>);
  table->Insert(ComponentStartMessageKind(), 100000, &WholeListHandler<&C::CreateAll>);
  // Preparing has a message of its own because PrepareAll works on the instances that CreateAll
  // made for the start message.
  table->Insert(ComponentPrepareMessageKind(), 100000, &WholeListHandler<&C::PrepareAll>);
  table->Insert(ComponentEndMessageKind(), 10000, &WholeListHandler<&C::Clear>);
}

PropertyDesc* GetEffectListType() { return g_type; }
ObjectListJob* GetEffectListJob() { return g_job; }

int32_t EffectListCallbackKey() {
  // Setting the top bit makes the key negative as an int32_t: a type id of 5 gives 0x80000005. The
  // static keeps the key the same when the module is shut down and started again.
  static const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(AllocateTypeId()) | 0x80000000u);
  return key;
}

// Each step tests whether its result is already there, so a repeated call adds nothing, and a call
// after a shutdown makes the job and the callback anew while keeping the declared type.
bool InitEffectLists() {
  if (g_type == nullptr) {
    static TypeKey key;
    g_type = DeclarePartType(nullptr, kTypeName, kCategory,
                             {&EffectListDescriptor::Create, &CopyDescriptor, &EffectListComponent::CreatePart, &key,
                              GetModuleTypeKey()});
  }
  if (g_job == nullptr) g_job = new EffectListJob();
  if (g_callbackKey == NoCallbackKey) {
    g_callbackKey = GetFrameScheduler().postScriptCallables.AddWithKey(
        EffectListCallbackKey(), FrameCallableList::Function([] { ProcessEffectListOwners(); }));
  }
  RegisterScriptValueProvider(EffectValueProviderName, &ResolveEffectValue);
  return g_type != nullptr;
}

void ShutdownEffectLists() {
  RegisterScriptValueProvider(EffectValueProviderName, nullptr);
  // The callback goes before the job, so the per-frame pass is no longer registered when the job
  // is deleted.
  if (g_callbackKey != NoCallbackKey) {
    GetFrameScheduler().postScriptCallables.Remove(g_callbackKey);
    g_callbackKey = NoCallbackKey;
  }
  delete g_job;
  // Components can outlive the job; the null pointer tells their destructors, Clear and
  // JoinJobIfWanted to leave it alone.
  g_job = nullptr;
}

}  // namespace engine
