/*
 * Runs the module's native objects once a frame through object-list jobs and links those jobs to
 * the entity worlds and to each other. A small table holds the jobs by kind: five are created and
 * deleted here, while the component job is only borrowed. Objects join through Add and leave
 * through RemoveAndRelease, which frees them once the job has let go of them. Drivers take a path
 * of their own, from a script value source to a float parameter.
 */
#include "anim/animation_updaters.h"

#include <new>

#include "anim/animation_script_classes.h"
#include "anim/parameter_handles.h"
#include "core/entity/entity_world.h"
#include "core/components/animated_model.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"

namespace engine {

namespace {

class AnimationUpdater;

// A kind's slot is its number minus one: Driver, 6, uses own[5], and own[3] stays null because
// Component, 4, is answered from the separate pointer.
struct Updaters {
  AnimationUpdater* own[6] = {};  // by kind - 1; the component slot stays empty
  ObjectListJob* component = nullptr;
};
Updaters g_updaters;

ObjectListJob* Job(AnimationUpdaterKind kind);

// One updater: its objects' update and its links of the frame.
class AnimationUpdater final : public ObjectListJob {
 public:
  AnimationUpdater(const char* name, UpdateFunction function, AnimationUpdaterKind kind)
      : ObjectListJob(name, function, nullptr), kind_(kind) {}

  // The job on the left of a DependOn call is the one that waits. The cases therefore differ in
  // direction: probes and sub-objects make themselves wait, while objects and drivers make the
  // component job wait for them. Worlds and jobs that do not exist are skipped, and their links
  // with them.
  void AddFrameDependencies() override {
    ObjectListJob* components = Job(AnimationUpdaterKind::Component);
    switch (kind_) {
      case AnimationUpdaterKind::Probe:
        // A probe reads its subject's and surface's world matrices, which
        // the entity update writes on other workers: it waits for the
        // worlds' end (and so for the components, which run before the
        // animated entities' world).
        if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
        if (ObjectListJob* objects = Job(AnimationUpdaterKind::Object)) DependOnReplicated(*objects);
        break;
      case AnimationUpdaterKind::Aim:
        if (DefaultEntityWorld != nullptr) DependOnReplicated(*DefaultEntityWorld);
        // Here the alternative world waits for the aim constraints, the reverse of the line above.
        if (EntityWorld* alt = GetAltWorld()) alt->DependOnReplicated(*this);
        break;
      case AnimationUpdaterKind::Object:
      case AnimationUpdaterKind::Driver:
        if (components != nullptr) components->DependOnReplicated(*this);
        break;
      case AnimationUpdaterKind::SubObject:
        if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
        if (components != nullptr) DependOnReplicated(*components);
        break;
      case AnimationUpdaterKind::Component:
        break;
    }
  }

 private:
  AnimationUpdaterKind kind_;
};

ObjectListJob* Job(AnimationUpdaterKind kind) {
  if (kind == AnimationUpdaterKind::Component) return g_updaters.component;
  // The range test turns a value outside the enum, such as 0 or 7, into null instead of an access
  // outside the table.
  const int32_t i = static_cast<int32_t>(kind) - 1;
  return i >= 0 && i < 6 ? g_updaters.own[i] : nullptr;
}

// The cast from void* is valid only because AddAnimationUpdatable lists the pointer as an
// AnimationUpdatable*. An object listed by the address of its derived class could break it.
void UpdateObject(void*, void* object) { static_cast<AnimationUpdatable*>(object)->Update(); }
void UpdateDriver(void*, void* object) { UpdateAnimationDriver(static_cast<AnimationDriver*>(object)); }

void ReleaseDriver(void* object) { delete static_cast<AnimationDriver*>(object); }

void DestroyValueSource(ScriptNativePart* part) {
  delete static_cast<AnimationValueSource*>(part->word);
  part->word = nullptr;
}

}  // namespace

// The address of this table doubles as a type mark: ValueSourceOfObject compares it before casting
// the untyped word.
const ScriptHolderTable AnimationValueSourceHolder{&DestroyValueSource};

AnimationValueSource* ValueSourceOfObject(const ScriptRef& ref) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == &AnimationValueSourceHolder ? static_cast<AnimationValueSource*>(part->word)
                                                                       : nullptr;
}

namespace {

struct UpdaterEntry {
  AnimationUpdaterKind kind;
  const char* name;
  ObjectListJob::UpdateFunction function;
};
// Component has no entry, so CreateAnimationUpdater answers false for it.
constexpr UpdaterEntry UpdaterEntries[] = {
    {AnimationUpdaterKind::Probe, "animation probes", &UpdateObject},
    {AnimationUpdaterKind::Aim, "animation aim constraints", &UpdateObject},
    {AnimationUpdaterKind::Object, "animation objects", &UpdateObject},
    {AnimationUpdaterKind::SubObject, "animation sub-objects", &UpdateObject},
    {AnimationUpdaterKind::Driver, "animation drivers", &UpdateDriver}};

}  // namespace

bool CreateAnimationUpdater(AnimationUpdaterKind kind) {
  for (const UpdaterEntry& entry : UpdaterEntries) {
    if (entry.kind != kind) continue;
    // A reference, so that the assignment below fills the table itself. The index is in range
    // because only kinds listed in UpdaterEntries get this far.
    AnimationUpdater*& slot = g_updaters.own[static_cast<int32_t>(kind) - 1];
    if (slot != nullptr) return true;
    slot = new (std::nothrow) AnimationUpdater(entry.name, entry.function, entry.kind);
    if (slot == nullptr) return false;
    // The aim constraints' instances are told to run from the start.
    if (kind == AnimationUpdaterKind::Aim) slot->BroadcastSlot2(true);
    return true;
  }
  return false;
}

bool CreateAnimationUpdaters(ObjectListJob* componentJob) {
  // One made on its own already (the probes') is kept.
  for (const UpdaterEntry& entry : UpdaterEntries) {
    if (!CreateAnimationUpdater(entry.kind)) {
      // This also deletes an updater that was made on its own before this call.
      DestroyAnimationUpdaters();
      return false;
    }
  }
  // Set only after all five exist. DestroyAnimationUpdaters drops this pointer without deleting
  // the job, which stays with its owner.
  g_updaters.component = componentJob;
  return true;
}

void DestroyAnimationUpdaters() {
  for (AnimationUpdater*& updater : g_updaters.own) {
    delete updater;
    updater = nullptr;
  }
  g_updaters.component = nullptr;
}

ObjectListJob* GetAnimationUpdater(AnimationUpdaterKind kind) { return Job(kind); }

void AddAnimationUpdatable(AnimationUpdaterKind kind, AnimationUpdatable* object) {
  if (kind == AnimationUpdaterKind::Component || kind == AnimationUpdaterKind::Driver) return;
  // Without a job the object is dropped silently, and an updater created later does not pick it
  // up.
  if (ObjectListJob* job = Job(kind)) job->Add(object, false);
}

// The release function receives the AnimationUpdatable pointer as void*, so it must cast back to
// that type first. Without a job the release runs at once, inside this call, and a null release
// then leaves the object to the caller.
void RemoveAnimationUpdatable(AnimationUpdaterKind kind, AnimationUpdatable* object,
                              void (*release)(void* object)) {
  // Every kind hands the object over, the component and driver kinds too
  // (Add lists neither: their objects join their jobs elsewhere): the
  // release waits for the job's next removals, past any run of its items.
  ObjectListJob* job = Job(kind);
  if (job != nullptr) {
    job->RemoveAndRelease(object, release);
  } else if (release != nullptr) {
    release(object);
  }
}

// The driver is returned even when no driver updater exists; it is then on no list and is not
// updated.
AnimationDriver* CreateAnimationDriver() {
  auto* driver = new (std::nothrow) AnimationDriver();
  if (driver == nullptr) return nullptr;
  if (ObjectListJob* job = Job(AnimationUpdaterKind::Driver)) job->Add(driver, false);
  return driver;
}

void DestroyAnimationDriver(AnimationDriver* driver) {
  if (driver == nullptr) return;
  if (ObjectListJob* job = Job(AnimationUpdaterKind::Driver)) {
    job->RemoveAndRelease(driver, &ReleaseDriver);
  } else {
    ReleaseDriver(driver);
  }
}

// Both references are looked up afresh each frame, since either script object may have been
// destroyed since the last one. The source is advanced before it is read, so the target gets this
// frame's value. IsFinished is tested before the advance: a source that finishes during this call
// still writes its last value, and from the next frame on the target is left alone.
void UpdateAnimationDriver(AnimationDriver* driver) {
  AnimationParameter* target = FloatHandleOfObject(driver->target);
  AnimationValueSource* source = ValueSourceOfObject(driver->source);
  if (target == nullptr || source == nullptr || source->IsFinished()) return;
  source->Advance(FrameDeltaTime);
  target->SetValue(source->Value());
}

}  // namespace engine
