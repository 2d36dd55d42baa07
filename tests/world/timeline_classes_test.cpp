/*
 * Checks the native objects behind the timeline script classes: their tables, start values,
 * lifetime and properties. The fixture installs a script environment and starts the module;
 * Declare then creates a class and runs the module's hook on it, Make creates a script object of
 * that class, and NativeOf reaches the native part. Tests change state through script properties
 * and look at the native fields, or the other way round. The VM's property calls return false on
 * success and true on a script error, which is why successful calls sit in ASSERT_FALSE. Some
 * tests change process-wide slots and hooks and must put them back before they end.
 */
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <utility>
#include <bit>
#include <string>
#include <vector>
#include <cstring>
#include <map>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "script/bitstream/bit_stream.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/timeline/state_blob.h"
#include "script/utility/hit_record.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_record_trace.h"
#include "world/timeline/timeline_script_classes.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {
namespace {

class TimelineClasses : public ::testing::Test {
 protected:
  // The environment has to be in place before Init, because Init registers the class hooks with
  // it.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment);
    ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  }
  // The reverse order of SetUp: the module takes its hooks out of the environment, which must
  // therefore still be the current one.
  void TearDown() override {
    SnapshotTimelineModule::Shutdown(nullptr);
    SetScriptEnvironment(previous_);
  }
  // What the environment does when scripts declare the class: a class of
  // that hash, handed to the module's hook.
  ClassRef Declare(uint32_t hash) {
    // A reference into the map, so the class is made once per hash and kept. The hook runs on each
    // call, which lets a test declare a class twice.
    ClassRef& c = classes[hash];
    if (!c) c = vm.CreateClass(FindTimelineClass(hash)->name);
    SnapshotTimelineModule::OnClassDeclared(hash, c.Get());
    return c;
  }
  ScriptRef Make(uint32_t hash) {
    Declare(hash);
    ScriptRef out;
    NewScriptInstance(hash, &out);
    return out;
  }
  template <class T>
  static T* NativeOf(const ScriptRef& object) {
    // Gives null when the native is of another type, so the same call serves to test for a derived
    // class.
    return dynamic_cast<T*>(CountedNativeOf<TimelineNative>(object.Get()));
  }

  // The member order matters. The environment points to the VM, and the class references in the
  // map must go before the VM does, so the VM is declared first and destroyed last.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous_ = nullptr;
  std::map<uint32_t, ClassRef> classes;
};

struct Surface {
  int32_t methods = 0, properties = 0, members = 0;
};
// Counts what is bound in the table at the time of the call, to be compared with the numbers in
// the class's info record.
Surface CountEntries(ScriptBindingTable* table) {
  Surface s;
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    switch (table->EntryAt(i)->Kind()) {
      case ScriptEntryKind::Method: ++s.methods; break;
      case ScriptEntryKind::Property: ++s.properties; break;
      case ScriptEntryKind::Member: ++s.members; break;
    }
  }
  return s;
}

TEST_F(TimelineClasses, EveryClassGetsItsPartItsTableAndItsOwnerLink) {
  // The surfaces of the classes' whole tables, for the classes whose
  // natives bind the most.
  const struct {
    uint32_t hash;
    int16_t methods, properties, members;
  } surfaces[] = {{0x01f578deu, 48, 8, 6}, {0x537e321fu, 14, 9, 6}, {0x7cba4f9bu, 26, 1, 10},
                  {0x7c2e309bu, 22, 6, 0}, {0xd216db0du, 17, 5, 0}, {0x2fab5170u, 0, 19, 0}};
  // This compares the info records alone; the tables themselves are counted further down, after
  // their classes are declared.
  for (const auto& s : surfaces) {
    const TimelineClassInfo* info = FindTimelineClass(s.hash);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->methods, s.methods) << std::hex << s.hash;
    EXPECT_EQ(info->properties, s.properties) << std::hex << s.hash;
    EXPECT_EQ(info->members, s.members) << std::hex << s.hash;
  }

  int32_t owners = 0, complete = 0;
  for (const TimelineClassInfo& info : kTimelineClasses) {
    SCOPED_TRACE(info.name);
    // The slot is there before any class is declared; the hook fills it.
    ASSERT_NE(SnapshotTimelineModule::ClassSlot(info.hash), nullptr) << "every class has its slot";
    const ClassRef c = Declare(info.hash);
    EXPECT_EQ(SnapshotTimelineModule::ClassSlot(info.hash)->Get(), c.Get());
    EXPECT_EQ(c->NativeSize(), 16u);
    EXPECT_EQ(c->NativeAlignment(), 8u);
    const bool closed = info.hash == kSightProbeClassHash || info.hash == 0x2b4793ecu || info.hash == 0x537e321fu;
    EXPECT_EQ(c->IsFinalized(), closed) << "only the sight probe's, budgeted query's and follower's classes are closed";
    // Counted after Declare, since the hook is what binds the entries.
    const Surface bound = CountEntries(info.table());
    EXPECT_EQ(bound.members, info.members) << "script-implemented members are bound now";
    // For a class not marked complete, the table may hold fewer methods and properties than its
    // info record says, so just its members are compared.
    if (info.complete) {
      ++complete;
      EXPECT_EQ(bound.methods, info.methods);
      EXPECT_EQ(bound.properties, info.properties);
    }
    for (int32_t i = 0; i < info.table()->EntryCount(); ++i) {
      const ScriptBindingEntry* e = info.table()->EntryAt(i);
      if (e->Kind() == ScriptEntryKind::Member) {
        // The handle stored for the member must lead back to the same name in this VM; a handle
        // left from another VM would give a different hash.
        EXPECT_EQ(vm.MemberByHandle(info.table()->HandleAt(e->SlotOffset())).nameHash, e->MemberHash());
      }
    }

    ScriptRef object;
    NewScriptInstance(info.hash, &object);
    ASSERT_NE(object.Get(), nullptr);
    EXPECT_TRUE(object->HasNativePart());
    // The state blob's native is not a TimelineNative, so it is reached by its own function and
    // skips the checks below.
    if (info.hash == kTimelineStateBlobClassHash) {
      ASSERT_NE(GetTimelineStateBlob(object.Get()), nullptr);
      EXPECT_EQ(GetTimelineStateBlob(object.Get())->refCount, 1);
      continue;
    }
    TimelineNative* native = NativeOf<TimelineNative>(object);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->RefCount(), 1);
    auto* owned = dynamic_cast<TimelineOwnedNative*>(native);
    // The flag in the info record and the native's base class must agree, because the hook sets an
    // owner just for the classes that have one.
    EXPECT_EQ(owned != nullptr, info.owner);
    if (info.owner) {
      ++owners;
      ASSERT_NE(owned, nullptr);
      EXPECT_EQ(owned->owner.Get(), object.Get()) << "the hook points owner at the object";
    }
  }
  // Both totals are fixed numbers and have to be changed together with kTimelineClasses.
  EXPECT_EQ(owners, 25);
  EXPECT_EQ(complete, 41);
}

// Natives small enough live in their object's block; one that someone still
// counts outlives its object there, and the object reads as dead meanwhile.
TEST_F(TimelineClasses, ANativeCountedElsewhereOutlivesItsObject) {
  // Counts the natives that share their object's memory, to show that the test covers this case at
  // all.
  int32_t inBlock = 0;
  for (const TimelineClassInfo& info : kTimelineClasses) {
    if (info.hash == kTimelineStateBlobClassHash) continue;
    SCOPED_TRACE(info.name);
    Declare(info.hash);
    ScriptRef object;
    NewScriptInstance(info.hash, &object);
    TimelineNative* native = NativeOf<TimelineNative>(object);
    ASSERT_NE(native, nullptr);
    if (native->blockOffset != 0) {
      ++inBlock;
      // blockOffset is the distance from the start of the object's block to the native; 0 means
      // that the native has memory of its own.
      EXPECT_EQ(reinterpret_cast<char*>(native) - native->blockOffset, reinterpret_cast<char*>(object.Get()));
    }
    // This extra count stands for another holder. The object's own count goes with the object
    // below, which leaves 1.
    native->AddRef();
    WeakRef weak;
    AssignWeak(&weak, object.Get());
    object.Reset();
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(native->RefCount(), 1);
    if (auto* owned = dynamic_cast<TimelineOwnedNative*>(native)) {
      // The owner link is weak, so it reads as null once the object is dead, even though the
      // native still exists.
      EXPECT_EQ(owned->owner.Get(), nullptr);
    }
    // The last count goes here. For a native inside the block this also has to give back the
    // block, which the live object count after the loop confirms.
    TimelineNative::Release(native);
  }
  EXPECT_GE(inBlock, 30) << "the handles and records at least";
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
}

// Compares a float by its bit pattern, so that a value which merely rounds to the same decimal
// does not pass.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(TimelineClasses, NewObjectsStartWithTheirClassesValues) {
  ScriptRef gate = Make(0xd216db0du);
  GateRef* g = NativeOf<GateRef>(gate);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->controller, nullptr);
  // The handle starts without a controller, and its index and owner are -1 until it is attached.
  EXPECT_EQ(g->gateIndex, -1);
  EXPECT_EQ(g->ownerId, -1);

  ScriptRef set = Make(0xfb089387u);
  PathSetNative* s = NativeOf<PathSetNative>(set);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->set.setId, -1);
  EXPECT_TRUE(s->set.paths.empty());
  EXPECT_EQ(s->set.fixedChoice, -1);

  ScriptRef event = Make(0xe214952cu);
  TimelineEvent* e = NativeOf<TimelineEvent>(event);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Bits(e->time), 0x445e38d5u);
  EXPECT_EQ(e->number, -1);

  // Records read their defaults through their properties.
  ScriptRef flags = Make(0xd344ed15u);
  // These values are read through the VM and not from the fields, so the property getters are
  // covered as well.
  ScriptValue v;
  ASSERT_FALSE(vm.GetProperty(flags.Get(), 0xdee5912fu, &v));
  EXPECT_EQ(v.AsFloat(), 30.0f);
  ASSERT_FALSE(vm.GetProperty(flags.Get(), 0xdaa875abu, &v));
  EXPECT_TRUE(v.Is(ScriptValueTag::Bool));
  EXPECT_FALSE(v.AsBool());
  ScriptRef ints = Make(0x4ded3d5fu);
  ASSERT_FALSE(vm.GetProperty(ints.Get(), 0x13a9b1afu, &v));
  EXPECT_EQ(v.AsInt(), -1);
  ScriptRef objects = Make(0x9844544fu);
  ScriptObjectFloatRecord* o = NativeOf<ScriptObjectFloatRecord>(objects);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->flag, 0) << "what no construct sets starts at 0";
  EXPECT_EQ(o->value6, 0.0f);

  ScriptRef blob = Make(kTimelineStateBlobClassHash);
  TimelineStateBlob* b = GetTimelineStateBlob(blob.Get());
  ASSERT_NE(b, nullptr);
  // The blob has its full size from the start, and the whole of it is zero.
  ASSERT_EQ(b->bytes.count, 614400);
  const auto* bytes = static_cast<const uint8_t*>(b->bytes.items);
  EXPECT_TRUE(std::all_of(bytes, bytes + 614400, [](uint8_t x) { return x == 0; }));

  // The tracker starts with its tuning values and waits in job 1.
  TimelineComponentJob* job = SnapshotTimelineModule::ComponentJob(1);
  ASSERT_NE(job, nullptr);
  // Applies whatever earlier objects have posted, so that the count taken next is a settled one.
  job->PrepareFrame();
  const int32_t before = job->GetCount();
  ScriptRef tracker = Make(0x5050b5afu);
  TurnRateTracker* t = NativeOf<TurnRateTracker>(tracker);
  ASSERT_NE(t, nullptr);
  // The two arrays run in parallel; a new tuning value needs its place in both and in the loop's
  // bound.
  const float expected[] = {0.1f, 6.0f, 0.1f, 8.0f, 0.3f};
  const float actual[] = {t->minMove, t->rateLimit, t->minRadius, t->maxRadius, t->smoothing};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
  EXPECT_EQ(job->GetCount(), before) << "posted, not yet applied";
  // Adding is a two-step matter: the constructor posts the component, and the next PrepareFrame
  // moves it into the list.
  EXPECT_EQ(job->pending.count, 1);
  job->PrepareFrame();
  // The new component's index equals the old count, so it was added at the end. The cast gives the
  // base address that the job stores, which may differ from the address of the tracker itself.
  EXPECT_EQ(job->IndexOf(static_cast<TimelineFrameComponent*>(t)), before);
  // A tracker that goes is out of the job at once.
  tracker.Reset();
  // Removal does not wait for PrepareFrame, since the job would otherwise hold a pointer to a
  // destroyed component.
  EXPECT_EQ(job->GetCount(), before);
  job->PrepareFrame();
  // Another PrepareFrame must not bring the component back or remove anything twice.
  EXPECT_EQ(job->GetCount(), before);
}

// An exact comparison is right here: unset is one fixed vector that is copied as it is, not the
// result of a calculation.
bool IsUnset(const Float3& v) {
  return v.x == kTimelineUnsetVector.x && v.y == kTimelineUnsetVector.y && v.z == kTimelineUnsetVector.z;
}

// The classes whose natives carry no constructor of their own beyond their
// fields: each starts with the values its tuning and handles rely on.
TEST_F(TimelineClasses, SupportClassesHandlesAndNodesStartWithTheirDefaults) {
  // The casts through NativeOf also check that each hash leads to the expected native type.
  ScriptRef snapObject = Make(0xb369ae45u);
  GroundSnapComponent* snap = NativeOf<GroundSnapComponent>(snapObject);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->alignToSlope, 0);
  EXPECT_EQ(snap->slopeProbeDistance, 1.0f);
  EXPECT_EQ(snap->probeLength, 1000.0f);
  EXPECT_EQ(snap->maxSnapSpeed, 20.0f);
  EXPECT_TRUE(IsUnset(snap->lastPosition)) << "the first change always probes";
  EXPECT_TRUE(snap->tilt.NearlyEquals(Matrix4::Identity(), 1e-6f));

  ScriptRef fieldObject = Make(0x92f1187fu);
  HeightFieldComponent* field = NativeOf<HeightFieldComponent>(fieldObject);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->riseLimit, 1.0f);
  // The field starts without a list of sources, and the tests here never give it one.
  EXPECT_EQ(field->sources.Get(), nullptr);

  // A height source waits in job 2 until the job applies its changes.
  TimelineComponentJob* job2 = SnapshotTimelineModule::ComponentJob(2);
  ASSERT_NE(job2, nullptr);
  // As with the tracker, changes left by other objects are applied first, so that the pending
  // count below belongs to this source alone.
  job2->PrepareFrame();
  const int32_t before = job2->GetCount();
  ScriptRef sourceObject = Make(0x2ab8d04cu);
  HeightSource* source = NativeOf<HeightSource>(sourceObject);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->radius, 10.0f);
  EXPECT_EQ(source->targetStrength, 0.0f);
  EXPECT_EQ(source->smoothing, 0.5f);
  EXPECT_EQ(source->strength, 0.0f);
  EXPECT_EQ(source->valid, 0);
  EXPECT_TRUE(IsUnset(source->origin));
  EXPECT_TRUE(source->inverseWorld.NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_EQ(job2->GetCount(), before);
  EXPECT_EQ(job2->pending.count, 1);
  job2->PrepareFrame();
  // Taken in at the end of the list by the second PrepareFrame, as in job 1.
  EXPECT_EQ(job2->IndexOf(static_cast<TimelineFrameComponent*>(source)), before);

  ScriptRef queryObject = Make(0x2b4793ecu);
  BudgetedSceneQuery* query = NativeOf<BudgetedSceneQuery>(queryObject);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->alwaysCount, 3);
  EXPECT_EQ(query->spreadCount, 15);
  EXPECT_TRUE(query->priorityObjects.empty());
  EXPECT_EQ(query->queryCounter, 0);

  ScriptRef channelObject = Make(0x2364f3acu);
  ScriptBitChannel* channel = NativeOf<ScriptBitChannel>(channelObject);
  ASSERT_NE(channel, nullptr);
  // The buffer for pending bits is allocated and cleared at construction, before the channel is
  // registered.
  ASSERT_EQ(channel->pending.size(), 1024u);
  EXPECT_TRUE(std::all_of(channel->pending.begin(), channel->pending.end(), [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(channel->pendingBits, 0);
  EXPECT_EQ(channel->registered, 0);

  ScriptRef agentObject = Make(0x7cba4f9bu);
  MoverHandle* agent = NativeOf<MoverHandle>(agentObject);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->controller, nullptr);
  EXPECT_EQ(agent->moverIndex, -1);
  // All three fields say that the handle refers to no mover yet.
  EXPECT_EQ(agent->handleTag, -1);

  ScriptRef groupObject = Make(0x7c2e309bu);
  GridRef* group = NativeOf<GridRef>(groupObject);
  ASSERT_NE(group, nullptr);
  // Unlike the gate and mover handles, this one starts its numbers at 0, so the null controller is
  // what shows that it is unattached.
  EXPECT_EQ(group->ownerId, 0);
  EXPECT_EQ(group->controller, nullptr);
  EXPECT_EQ(group->gridIndex, 0);

  ScriptRef sightObject = Make(0xca7c37e1u);
  SightProbeJob* sight = NativeOf<SightProbeJob>(sightObject);
  ASSERT_NE(sight, nullptr);
  EXPECT_EQ(sight->watched.Get(), nullptr);
  EXPECT_EQ(sight->coneAngle, -1.0f);
  EXPECT_EQ(sight->radius, 0.0f);
  EXPECT_EQ(sight->checkLineOfSight, 1);

  ScriptRef rideObject = Make(0x762c3376u);
  RideMotionSettings* ride = NativeOf<RideMotionSettings>(rideObject);
  ASSERT_NE(ride, nullptr);
  const float rideExpected[] = {0.0f, 1.0f, 0.0f, 1.5f, 45.0f, 0.0f, 0.0f};
  const float rideActual[] = {ride->phase, ride->timeScale, ride->lift, ride->fadeInTime,
                              ride->defaultTilt, ride->fadeTimer, ride->tilt};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(rideActual[i], rideExpected[i]) << i;
  // The two flags are joined by a bitwise or, so one check covers both: the result is 0 just when
  // each of them is.
  EXPECT_EQ(ride->active | ride->fading, 0);

  ScriptRef pairRecordObject = Make(0x23b00fb1u);
  ScriptIntFloat2Record* pairRecord = NativeOf<ScriptIntFloat2Record>(pairRecordObject);
  ASSERT_NE(pairRecord, nullptr);
  EXPECT_EQ(pairRecord->first, -1);
  EXPECT_EQ(pairRecord->second, 0.0f);
  EXPECT_EQ(pairRecord->third, 0.0f);

  // The path behaviours share their base's start values.
  for (uint32_t hash : {0x5a233eb8u, 0x0a1a6ad8u, 0xbc6da654u, 0x76b242a7u, 0x2d066361u, 0x5e19b0d6u, 0xc9590793u}) {
    // The list mixes several derived classes. The base fields are checked for each, and the casts
    // further down pick out those with fields of their own.
    SCOPED_TRACE(hash);
    ScriptRef object = Make(hash);
    PathBehaviour* behaviour = NativeOf<PathBehaviour>(object);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->reference.Get(), nullptr);
    EXPECT_TRUE(IsUnset(behaviour->vector));
    EXPECT_EQ(behaviour->path.Get(), nullptr);
    EXPECT_EQ(behaviour->flag, 0);
    EXPECT_EQ(behaviour->value, 0);
    if (auto* timed = dynamic_cast<TimedPathBehaviour*>(behaviour)) {
      EXPECT_EQ(timed->lastDuration, 0.0f);
    }
    if (auto* offset = dynamic_cast<GateOffsetBehaviour*>(behaviour)) {
      // The hop count begins at -1 and not at 0, so a count of zero can be told from one that was
      // not set.
      EXPECT_EQ(offset->hops, -1);
      EXPECT_EQ(offset->extra, nullptr);
    }
  }

  // So do the path records; the mark and the exit speed and rate start unset.
  for (uint32_t hash : {0x2fab5170u, 0xcdb4fb3fu, 0x41fec11fu, 0x58e9f1aau}) {
    // Here too the shared fields come first, and the casts then select the records that carry a
    // value, a point or a pair.
    SCOPED_TRACE(hash);
    ScriptRef object = Make(hash);
    MoverPathNative* record = NativeOf<MoverPathNative>(object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->selectable, 0);
    EXPECT_EQ(record->number, -1);
    EXPECT_EQ(record->value7, 0.0f);
    // These two start at -1 and not at 0 like value7 above, so 0 remains usable as a real value.
    EXPECT_EQ(record->value8, -1.0f);
    EXPECT_EQ(record->value9, -1.0f);
    if (auto* f = dynamic_cast<MoverPathFloat*>(record)) {
      EXPECT_EQ(f->value, 1.0f);
    }
    if (auto* point = dynamic_cast<MoverPathPoint*>(record)) {
      EXPECT_TRUE(IsUnset(point->point));
      EXPECT_EQ(point->mark, -1);
    }
    if (auto* pair = dynamic_cast<MoverPathPair*>(record)) {
      EXPECT_EQ(pair->first, 0.0f);
      EXPECT_EQ(pair->second, 0.0f);
    }
  }
}

TEST_F(TimelineClasses, AnEntityTripleMakesItsThreeEntityObjectsOnceTheirClassExists) {
  // The entity class does not exist yet. The triple is made all the same, with three empty
  // references, and the absence is not an error.
  ScriptRef early = Make(0x3b5220abu);
  for (const ScriptRef& e : NativeOf<EntityTriple>(early)->entities) EXPECT_EQ(e.Get(), nullptr);

  ClassRef entityClass = vm.CreateClass("EntityRef");
  // The class needs a size and an alignment before objects can carry a native part. No construct
  // callback is set, so these objects have the room but box no entity.
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  // The slot is shared by the whole process, not part of the fixture. Filling it is what lets the
  // next triple create its entities, and it has to be emptied again before the VM goes.
  EntityRefClassSlot().Assign(entityClass.Get());
  ScriptRef triple = Make(0x3b5220abu);
  EntityTriple* t = NativeOf<EntityTriple>(triple);
  ASSERT_NE(t, nullptr);
  for (const ScriptRef& e : t->entities) {
    ASSERT_NE(e.Get(), nullptr);
    EXPECT_EQ(vm.ClassOfObject(e.Get()), entityClass.Get());
  }
  EXPECT_EQ(t->objectA.Get(), nullptr) << "the script-set objects start empty";
  // The class hook has run as well, so the triple knows its script object.
  EXPECT_EQ(t->owner.Get(), triple.Get());
  EntityRefClassSlot().Release();
}

TEST_F(TimelineClasses, TheThirdEntityOfATripleIsPlacedByAFixedIdentityLink) {
  // Entity objects that box entities of their own, each with an old link.
  std::vector<Entity*> made;
  // Each entity object the triple creates runs the construct callback below, which records its
  // entity in the list. The order of the list is thus the order of creation.
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  const ScriptConstructCallable construct = [&made](ScriptClass*, void* part, ScriptObject* instance) {
    made.push_back(Entity::Create("boxed"));
    // An offset of 2 in height makes the old link easy to tell from the identity link that should
    // replace it on the third entity.
    Matrix4 offset = Matrix4::Identity();
    offset.SetTranslation({0.0f, 2.0f, 0.0f});
    TransformAttachment* old = NewFixedAttachment(offset);
    old->SetOffsetMatrix(offset, true);
    made.back()->Attach(old, false);
    // The entity keeps its own count on the link, so the one from creation is given back here.
    // Without this the count would stay too high.
    TransformAttachment::Release(old);
    return InitEntityRefNativePart(instance, part, made.back());
  };
  entityClass->SetCallbacks(&size, &alignment, &construct);
  EntityRefClassSlot().Assign(entityClass.Get());
  {
    // The triple lives in an inner block, so it and its entity objects are gone before the slot
    // and the entities are released.
    ScriptRef triple = Make(0x3b5220abu);
    EntityTriple* t = NativeOf<EntityTriple>(triple);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(made.size(), 3u);
    // The references resolve to the entities in the order they were made, which the checks on
    // made[2] and made[0] below depend on.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ResolveEntityScriptRef(&t->entities[i]), made[i]);
    const TransformAttachment* link = made[2]->GetParentAttachment();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetKind(), kFixedAttachmentKind);
    Matrix4 m;
    ASSERT_TRUE(GetFixedAttachmentMatrix(link, &m));
    EXPECT_TRUE(m.NearlyEquals(Matrix4::Identity(), 1e-6f));
    EXPECT_EQ(link->Flags(), 0u) << "the old link's offsets are not carried over";
    EXPECT_EQ(link->RefCount(), 1) << "the entity holds the only count";
    ASSERT_TRUE(GetFixedAttachmentMatrix(made[0]->GetParentAttachment(), &m));
    EXPECT_FLOAT_EQ(m.GetTranslation().y, 2.0f) << "the first two keep their links";
  }
  EntityRefClassSlot().Release();
  // The counts from Entity::Create still belong to the test, so each entity is released here,
  // after the objects that box it.
  for (Entity* e : made) e->Release();
}

TEST_F(TimelineClasses, AMadeActorComponentStartsInItsDefaultStateWithItsCompanion) {
  // The component creates a hit record while it is being made, so that class has to be loaded
  // first; otherwise there would be no companion to check.
  ClassRef hitClass = vm.CreateClass("HitRecord");
  script::LoadHitRecordClass(hitClass.Get());
  MoverFollower* c = NewTimelineActorComponent();
  ASSERT_NE(c, nullptr);
  // Made directly and not through a script object, so its single count belongs to the test, which
  // releases it below.
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(c->Order(), 3);
  EXPECT_EQ(c->GetEntity(), nullptr);
  EXPECT_EQ(c->controller, nullptr);
  EXPECT_EQ(c->moverIndex, -1);
  EXPECT_EQ(c->enabled, 1);
  EXPECT_FLOAT_EQ(c->offsetDecayRate, 1.0f);
  EXPECT_FLOAT_EQ(c->offsetDecayDistance, 0.2f);
  EXPECT_FLOAT_EQ(c->pitchRate, 45.0f);
  // Starts at -1, so that no update has been counted yet, not even a first one numbered 0.
  EXPECT_EQ(c->updateCount, -1);
  ASSERT_NE(c->probeHit.Get(), nullptr) << "the companion object";
  EXPECT_EQ(vm.ClassOfObject(c->probeHit.Get()), hitClass.Get());
  // The companion class asked for by its hash makes the same kind of object.
  ScriptRef companion;
  NewScriptInstance(script::kHitRecordClassHash, &companion);
  ASSERT_NE(companion.Get(), nullptr);
  EXPECT_EQ(vm.ClassOfObject(companion.Get()), hitClass.Get());
  EXPECT_NE(script::HitRecordOf(companion), nullptr);
  // Both hit records are let go, here and with the component, before their class is forgotten.
  companion.Reset();
  TimelineNative::Release(c);
  // The hit record class is kept outside the fixture, so it must be dropped by hand before this VM
  // is destroyed.
  script::ForgetHitRecordClass();

  // A new record is a fixed link with the identity matrix and one count, which the caller has to
  // release.
  TransformAttachment* link = NewAttachmentRecord();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->RefCount(), 1);
  Matrix4 m;
  ASSERT_TRUE(GetFixedAttachmentMatrix(link, &m));
  EXPECT_TRUE(m.NearlyEquals(Matrix4::Identity(), 1e-6f));
  TransformAttachment::Release(link);
}

TEST_F(TimelineClasses, RecordPropertiesKeepTheObjectsTheyAreGiven) {
  ScriptRef record = Make(0xd344ed15u);
  ScriptRef held = Make(0x4ded3d5fu);
  ScriptFlagFloatRecord* r = NativeOf<ScriptFlagFloatRecord>(record);
  ScriptValue value = ScriptValue::FromObject(held.Get());
  ASSERT_FALSE(vm.SetProperty(record.Get(), 0x12f7c84fu, &value));
  EXPECT_EQ(r->object.Get(), held.Get());
  // The same object again: the count is taken before the old one goes.
  ASSERT_FALSE(vm.SetProperty(record.Get(), 0x12f7c84fu, &value));
  // Does two things: it turns the value into null for the next call and drops the value's own
  // count. The count read afterwards thus includes the record's share but not this one.
  value.Reset();
  const int32_t count = held->refCount;
  ASSERT_FALSE(vm.SetProperty(record.Get(), 0x12f7c84fu, &value));
  EXPECT_EQ(r->object.Get(), nullptr);
  EXPECT_EQ(held->refCount, count - 1) << "null releases the stored object";
}

// A plain number field keeps its value when a script sets it to no number
// (the setter raises a script error); an infinite value is a number.
TEST_F(TimelineClasses, ANumberFieldRefusesNoNumber) {
  ScriptRef path = Make(0x2fab5170u);
  MoverPathNative* p = NativeOf<MoverPathNative>(path);
  ASSERT_NE(p, nullptr);
  // An ordinary value goes in first, so that the refusal can be seen to leave it alone rather than
  // reset it to a default.
  ScriptValue value = ScriptValue::FromFloat(2.5f);
  ASSERT_FALSE(vm.SetProperty(path.Get(), 0xa64a4ca7u, &value));
  value = ScriptValue::FromFloat(std::nanf(""));
  EXPECT_TRUE(vm.SetProperty(path.Get(), 0xa64a4ca7u, &value));
  // The refusal also leaves an error pending in the VM, which is cleared before the next call.
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  ScriptValue read;
  ASSERT_FALSE(vm.GetProperty(path.Get(), 0xa64a4ca7u, &read));
  EXPECT_EQ(read.AsFloat(), 2.5f);
  value = ScriptValue::FromFloat(INFINITY);
  EXPECT_FALSE(vm.SetProperty(path.Get(), 0xa64a4ca7u, &value));
  ASSERT_FALSE(vm.GetProperty(path.Get(), 0xa64a4ca7u, &read));
  EXPECT_EQ(read.AsFloat(), INFINITY);
}

// The follower's offset decay goes into every pose it gives its entity: a
// rate or a distance that is no finite number is refused.
TEST_F(TimelineClasses, FollowerDecayRefusesNumbersThatAreNotFinite) {
  ScriptRef follower = Make(0x537e321fu);
  // Each property is paired with its start value, which must still be there after each of the
  // three refusals.
  for (const auto& [property, start] : {std::pair{0xd6989697u, 1.0f}, std::pair{0xc300d188u, 0.2f}}) {
    // Stricter than the path record's number field, which accepts infinity.
    for (float bad : {INFINITY, -INFINITY, NAN}) {
      ScriptValue value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(vm.SetProperty(follower.Get(), property, &value)) << std::hex << property;
      vm.ClearError();
      ScriptValue read;
      ASSERT_FALSE(vm.GetProperty(follower.Get(), property, &read));
      EXPECT_FLOAT_EQ(read.AsFloat(), start) << std::hex << property;
    }
  }
}

// The failure hook is a plain function without state of its own, so its switch and the size it
// looks for are kept in globals.
bool g_failArmed = false;
size_t g_failSize = 0;
// Returning true makes the allocation fail. Matching the size spares the other allocations, such
// as the script object itself, which has to succeed for the test.
bool FailNativeSize(size_t size, void*) { return g_failArmed && size == g_failSize; }

TEST_F(TimelineClasses, AFailedNativeLeavesAPartThatCallsRefuse) {
  // Without room in the object's block the native has an allocation of its
  // own, which fails here.
  ASSERT_TRUE(ScriptVm::SetNativeStorage(Declare(0xd344ed15u).Get(), 0, 0));
  g_failSize = sizeof(ScriptFlagFloatRecord);
  g_failArmed = true;
  // The hook is installed just around the creation, so that the checks below can allocate as
  // usual.
  SetAllocationFailureHook(&FailNativeSize, nullptr);
  ScriptRef object;
  NewScriptInstance(0xd344ed15u, &object);
  SetAllocationFailureHook(nullptr, nullptr);
  g_failArmed = false;
  ASSERT_NE(object.Get(), nullptr);
  // The part is marked as present although there is no native behind it, so code has to check the
  // native pointer and not rely on the flag.
  EXPECT_TRUE(object->HasNativePart()) << "flag bit 0 stays set";
  EXPECT_EQ(object->GetNativeObject(), nullptr);
  // The number of reports so far is also the index of the next one, which is used to read it back.
  const int32_t reports = vm.ReportCount();
  ScriptValue v;
  vm.GetProperty(object.Get(), 0xdee5912fu, &v);
  ASSERT_EQ(vm.ReportCount(), reports + 1);
  EXPECT_EQ(vm.Report(reports).kind, platform::VmReportKind::BadSelf);
}

TEST_F(TimelineClasses, HooksAndUnregistrationKeepClassesAndOwnersCounted) {
  // A hook run twice: the slot holds the class once, the table is built once.
  const ClassRef c = Declare(0x01f578deu);
  // The slot refers to the class through its weak block, so an extra reference left by a second
  // run would show in this block's count.
  const WeakRefBlock* classBlock = SnapshotTimelineModule::ClassSlot(0x01f578deu)->Block();
  ASSERT_NE(classBlock, nullptr);
  const int32_t blockCount = classBlock->Count();
  const int32_t entries = FindTimelineClass(0x01f578deu)->table()->EntryCount();
  Declare(0x01f578deu);
  EXPECT_EQ(classBlock->Count(), blockCount);
  EXPECT_EQ(FindTimelineClass(0x01f578deu)->table()->EntryCount(), entries);

  // An object without a weak block gets one: its own share and owner's.
  ScriptRef step = Make(0xa594b008u);
  // Creation alone produced the block, because the hook's owner link needs one.
  ASSERT_NE(step->weakBlock, nullptr);
  EXPECT_EQ(step->weakBlock->Count(), 2);
  // The hook is taken from the class, so it can be run again on an object that has already been
  // through it.
  const ScriptInstanceHook hook = classes[0xa594b008u]->InstanceHook();
  hook(step);
  EXPECT_EQ(step->weakBlock->Count(), 2) << "a second run leaves the count as it was";

  // A destroyed object, and one without a native part, change nothing.
  StepScript* native = NativeOf<StepScript>(step);
  // The owner link is emptied first; were the hook to treat the dead object as a live one, the
  // link would be set again.
  native->owner.Release();
  step->flags |= ScriptObject::DestroyedFlag;
  hook(step);
  EXPECT_TRUE(native->owner.IsNull());
  // The mark was set by hand, so it is taken off again to let the object end in the normal way.
  // The cast is needed because the complement is computed as an int.
  step->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  ClassRef plain = vm.CreateClass("Plain");
  ScriptRef bare;
  vm.CreateObject(vm.ObjectAllocator(), plain, &bare);
  hook(bare);
  // With no native part there is no owner to set, so the hook does not create a weak block either.
  EXPECT_EQ(bare->weakBlock, nullptr);

  // After unregistration no objects are made, and unregistering again is
  // harmless.
  SnapshotTimelineModule::Shutdown(nullptr);
  // Shutdown empties the slots, and creation by hash finds no class from then on. This holds for a
  // class that was never declared here as well as for one that was.
  EXPECT_TRUE(SnapshotTimelineModule::ClassSlot(0xd216db0du)->IsNull());
  ScriptRef none;
  NewScriptInstance(0xd216db0du, &none);
  EXPECT_EQ(none.Get(), nullptr);
  NewScriptInstance(0x01f578deu, &none);
  EXPECT_EQ(none.Get(), nullptr);
  SnapshotTimelineModule::Shutdown(nullptr);
  // Started again so that the test leaves the module as SetUp did.
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
}

TEST_F(TimelineClasses, TheMoverClassHookComesAndGoesOnItsOwn) {
  constexpr uint32_t kMover = 0x7cba4f9bu;
  ASSERT_EQ(environment.HandlerCount(kMover), 1) << "the start-up registers the mover hook once";
  // The slot is filled first, so that the removal below has a class to let go.
  Declare(kMover);
  ASSERT_FALSE(SnapshotTimelineModule::ClassSlot(kMover)->IsNull());

  UnregisterMoverClassHook();
  EXPECT_EQ(environment.HandlerCount(kMover), 0);
  EXPECT_TRUE(SnapshotTimelineModule::ClassSlot(kMover)->IsNull());
  EXPECT_EQ(environment.HandlerCount(0x01f578deu), 1) << "the controller's hooks stay";
  // A second removal finds nothing and must not push the count below zero.
  UnregisterMoverClassHook();
  EXPECT_EQ(environment.HandlerCount(kMover), 0);

  EXPECT_TRUE(RegisterMoverClassHook());
  EXPECT_EQ(environment.HandlerCount(kMover), 1);

  // Without an environment the removal leaves the class bound.
  Declare(kMover);
  // With no environment there is nowhere to take the hook from, and the call leaves the slot as it
  // was.
  SetScriptEnvironment(nullptr);
  UnregisterMoverClassHook();
  EXPECT_FALSE(SnapshotTimelineModule::ClassSlot(kMover)->IsNull());
  // Put back before TearDown, whose Shutdown has to find the hooks in this environment.
  SetScriptEnvironment(&environment);
}

TEST(TimelineRecordTrace, TracesRecordTypesOneToFiveWithOneNumberEach) {
  SetStandardErrorLogging(false);
  LogCapture capture;
  BitWriter writer;
  writer.startBit = 3;
  writer.cursorBit = 40;  // 37 bits written: 5 bytes
  // The writer has 5 bytes. The second argument is the byte where the record starts, so this call
  // reports 5 - 1 = 4, and the last one, starting at 5, reports 0.
  TraceTimelineRecord(writer, 1, "step call", 2);
  TraceTimelineRecord(writer, 0, "marker", 0);
  TraceTimelineRecord(writer, 0, "other", 6);
  TraceTimelineRecord(writer, 5, "mover call", 5);
  const std::vector<LogEntry> entries = capture.Entries();
  SetStandardErrorLogging(true);
  // Of the four calls two are traced, with three entries each.
  ASSERT_EQ(entries.size(), 6u) << "types 0 and 6 emit nothing";
  for (const LogEntry& e : entries) {
    EXPECT_EQ(e.level, 1u);
    ASSERT_EQ(e.arguments.size(), 3u);
  }
  EXPECT_EQ(entries[0].arguments[1], "written");
  EXPECT_EQ(entries[0].arguments[2], "step call");
  EXPECT_EQ(entries[1].arguments[1], "0");
  EXPECT_EQ(entries[2].arguments[2], "4") << "the record's bytes from its start";
  EXPECT_EQ(entries[5].arguments[2], "0");
  const int32_t first = std::stoi(entries[0].arguments[0]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::stoi(entries[i].arguments[0]), first);
  // The two silent calls use up first + 1 and first + 2, so the fourth call gets first + 3.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(std::stoi(entries[i].arguments[0]), first + 3) << "every call takes a number";
}

TEST(TimelineHelpers, AMatrixBoxBeforeItsClassExistsIsNull) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // This test has no fixture, so it installs its own environment and puts the former one back
  // itself.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_FALSE(MatrixClassHandle().IsSet());
  const Matrix4 m = Matrix4::Identity();
  ScriptRef out;
  // The call returns the reference it was given, still empty, so a caller has to check it before
  // using the matrix.
  EXPECT_EQ(NewScriptMatrix4(&out, &m)->Get(), nullptr);
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(TimelineClasses, SupportComponentsTakeTheirTuningThroughProperties) {
  struct Case {
    uint32_t cls;
    uint32_t property;
    float start;
  };
  // None of the start values is 2.5, so reading 2.5 back shows that the setter really stored it.
  const Case cases[] = {{0x5050b5afu, 0x0c509b9cu, 0.1f},  {0x5050b5afu, 0x1adc8aa3u, 8.0f},
                        {0x2ab8d04cu, 0xf30ac1deu, 10.0f}, {0x2ab8d04cu, 0x32645485u, 0.5f},
                        {0xb369ae45u, 0x27e473f4u, 20.0f}, {0x92f1187fu, 0x5a870f48u, 1.0f}};
  for (const Case& c : cases) {
    ScriptRef object = Make(c.cls);
    ScriptValue v;
    ASSERT_FALSE(vm.GetProperty(object.Get(), c.property, &v)) << std::hex << c.property;
    EXPECT_EQ(v.AsFloat(), c.start);
    ScriptValue set = ScriptValue::FromFloat(2.5f);
    ASSERT_FALSE(vm.SetProperty(object.Get(), c.property, &set));
    ASSERT_FALSE(vm.GetProperty(object.Get(), c.property, &v));
    EXPECT_EQ(v.AsFloat(), 2.5f);
  }
  ScriptRef query = Make(0x2b4793ecu);
  // Zero is accepted as a count, and setting one count leaves the other at its default of 3.
  ScriptValue count = ScriptValue::FromInt(0);
  ASSERT_FALSE(vm.SetProperty(query.Get(), 0x8f148d5eu, &count));
  BudgetedSceneQuery* q = NativeOf<BudgetedSceneQuery>(query);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->spreadCount, 0);
  EXPECT_EQ(q->alwaysCount, 3);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Stands for reading a profile curve. It gives 0.5 at any position, so the two profiles together
// give 0.5 x 0.5 = 0.25 of the strength.
float Half(const ScriptRef&, float) { return 0.5f; }

TEST_F(TimelineClasses, HeightSourcesRaiseInsideTheirSquareAndNeverLower) {
  // Any live objects stand for the profile curves; the profile is given.
  ScriptRef curve = Make(0x4ded3d5fu);
  // Makes a source at the given height and steps it once. With smoothing at 1 that single step
  // reaches the full target strength, so the peaks noted below hold at once.
  auto make = [&](float y, float strength) {
    auto source = std::make_unique<HeightSource>();
    source->profileX = curve;
    source->profileZ = curve;
    source->targetStrength = strength;
    source->smoothing = 1.0f;
    Matrix4 at = Matrix4::Identity();
    // The translation is in the matrix's last row, so this element is the height.
    at.m[3][1] = y;
    source->Step(&at);
    return source;
  };
  auto low = make(0.0f, 4.0f);   // peak 0.25 x 4 = 1
  auto high = make(1.0f, 8.0f);  // peak 1 + 2 = 3
  struct Case {
    Float3 p;
    float y;
  };
  const Case cases[] = {
      {{1, 0, 1}, 3.0f},    // inside both: the higher
      {{1, 5, 1}, 5.0f},    // above both: kept
      {{6, 0, 0}, 0.0f},    // outside the square (half radius 5)
      {{1, -60, 1}, -60.0f},  // beyond the height tolerance
  };
  for (const Case& c : cases) {
    Float3 p = c.p;
    // Both sources work on the same point in turn. For the first case the low one raises it from 0
    // to 1 and the high one from 1 to 3; a point already above a peak keeps its height.
    low->Raise(&p, &Half);
    high->Raise(&p, &Half);
    EXPECT_FLOAT_EQ(p.y, c.y) << c.p.x << " " << c.p.y;
  }
}

}  // namespace
}  // namespace engine
