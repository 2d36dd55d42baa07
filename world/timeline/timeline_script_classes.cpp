/*
 * Connects the timeline's native classes to the script VM. One constant table holds a row per
 * class with its hash, name, surface counts, construct callable, binding table and storage
 * request; BindTimelineClass and GetTimelineMemberHandle both find their class there by hash. Once
 * a class is registered, creating a script object runs its construct callable, which builds the
 * native and installs it in the object, and for classes marked as owned a hook then gives the
 * native a weak reference to that object. NewScriptInstance works from the module's class slots,
 * so a class must be declared to the module before objects of it can be made.
 */
#include "world/timeline/timeline_script_classes.h"

#include <iterator>
#include <new>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "engine/memory.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/sensor_surface.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/jobbindings/motion_thunks.h"
#include "script/jobbindings/native_class.h"
#include "script/timeline/state_blob.h"
#include "script/utility/hit_record.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {

// --- Natives with more than their start values ---------------------------------

TurnRateTracker::TurnRateTracker() {
  // The lock has to be ready before Add makes the tracker known to the job, which reads the fields
  // under it. Without a job the tracker is simply not added, and the destructor copes with that in
  // the same way.
  lock.Init();
  if (TimelineComponentJob* job = SnapshotTimelineModule::ComponentJob(1)) job->Add(this);
}

// The job must never name a freed tracker: its posted addition is dropped
// and its entry taken out before the memory goes.
TurnRateTracker::~TurnRateTracker() {
  // The job knows its entries by their TimelineFrameComponent address, hence the cast: as a base,
  // it need not lie at the tracker's own address.
  if (TimelineComponentJob* job = SnapshotTimelineModule::ComponentJob(1))
    job->Forget(static_cast<TimelineFrameComponent*>(this));
  // Last, once the job can no longer reach the tracker and its lock.
  lock.Destroy();
}

// Follows the tracker's pattern with job 2 in place of job 1; the index here and the one in the
// destructor must agree, or the job would keep an entry for a freed source.
HeightSource::HeightSource() {
  lock.Init();
  if (TimelineComponentJob* job = SnapshotTimelineModule::ComponentJob(2)) job->Add(this);
}

HeightSource::~HeightSource() {
  if (TimelineComponentJob* job = SnapshotTimelineModule::ComponentJob(2))
    job->Forget(static_cast<TimelineFrameComponent*>(this));
  // As with the tracker, the lock goes only after the job has forgotten the source.
  lock.Destroy();
}

// Makes three script entities and attaches a new link to the third. Each step may fail without an
// error: with no entity class all three references stay empty, and with no third entity or no link
// record the entities stay as they were made.
EntityTriple::EntityTriple() {
  const ClassRef entityClass = ClassRef::FromWeak(EntityRefClassSlot());
  if (!entityClass) return;
  for (ScriptRef& entity : entities) NewScriptInstanceInClass(&entity, entityClass);
  // The third entity is placed by a fixed link of its own; the old link's
  // offsets are not carried over.
  Entity* third = ResolveEntityScriptRef(&entities[2]);
  TransformAttachment* link = third != nullptr ? NewAttachmentRecord() : nullptr;
  if (link == nullptr) return;
  third->Attach(link, false);
  // Drops the constructor's own hold on the link, now that the entity has it.
  TransformAttachment::Release(link);
}

namespace {

using namespace timeline_binding;

using Holder = CountedNativeHolder<TimelineNative>;

// The construct callable of every class but the state blob's.
// The native goes into the room its object's block keeps for it when there
// is one (one allocation per object), else into memory of its own.
template <class T>
bool ConstructNative(ScriptClass*, void*, ScriptObject* instance) {
  // Every path of this function returns false, so the result says nothing about success. A native
  // that could not be made shows up as a null pointer in the installed part instead.
  if (instance == nullptr || instance->NativePartAddress() == nullptr) return false;
  void* memory = ScriptVm::ClaimNativeStorage(instance, sizeof(T), alignof(T));
  // Remembered because the two kinds of memory are given back in different ways when the
  // constructor throws, and because only a native inside the block gets a block offset.
  const bool inBlock = memory != nullptr;
  if (!inBlock) memory = EngineAllocSecondary(sizeof(T), alignof(T));
  T* native = nullptr;
  if (memory != nullptr) {
    // A native whose own buffers cannot be had counts as not made.
    try {
      // Placement new builds the native in memory already held, so a throwing constructor leaves
      // that memory to be returned here. Only std::bad_alloc is caught; a constructor that throws
      // anything else would let it out into the VM's call.
      native = ::new (memory) T();
    } catch (const std::bad_alloc&) {
      if (inBlock) {
        ScriptVm::ReleaseNativeStorage(instance);
      } else {
        EngineFree(memory);
      }
    }
  }
  // The distance from the script object to the native inside its block, so a native 48 bytes in
  // gets 48. It is kept in 16 bits, which means the native must start less than 65536 bytes from
  // the object.
  if (native != nullptr && inBlock)
    native->blockOffset = static_cast<uint16_t>(reinterpret_cast<char*>(native) - reinterpret_cast<char*>(instance));
  // The cast to the common base comes first because the holder's table works on TimelineNative
  // pointers, whose address may differ from T's. The part is installed even when the native is
  // null.
  instance->InstallNativePart(&Holder::Table, static_cast<TimelineNative*>(native));
  return false;
}

// Asks the VM for room for a T in each object's block. Size and alignment must stay the same as
// those ConstructNative claims for the same T.
template <class T>
void DeclareStorage(ScriptClass* scriptClass) {
  ScriptVm::SetNativeStorage(scriptClass, sizeof(T), alignof(T));
}

// What the binding reports as the native's size is the part, the small record that points to the
// native; the room for the native itself is requested through DeclareStorage.
size_t PartSize() { return sizeof(ScriptNativePart); }
size_t PartAlignment() { return alignof(ScriptNativePart); }
static_assert(sizeof(ScriptNativePart) == 16 && alignof(ScriptNativePart) == 8, "every part is 16 bytes, aligned 8");

// Gives the native its weak reference back to the script object that holds it. Objects that are
// gone, destroyed or without a native part are passed over, and the dynamic_cast yields null both
// for a missing native and for one that keeps no owner. The result is false in each case.
bool OwnerHook(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart() || object->NativePartAddress() == nullptr)
    return false;
  if (auto* native = dynamic_cast<TimelineOwnedNative*>(CountedNativeOf<TimelineNative>(object)))
    return AssignNativeOwner(&native->owner, instance);
  return false;
}

// A table of its own, without entries yet, for each class that has none.
template <uint32_t Hash>
ScriptBindingTable* EmptyTable() {
  // The hash is not used in the body; it makes each instantiation a separate function with a
  // separate static table, so two classes without members do not share one.
  static ScriptBindingTableOf<1> table;
  return &table;
}

// The trackers' two readings.
template <auto Field>
bool FloatReading(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The native's type is taken from the member pointer, so one template serves both turnRate and
  // turnRadius with no class named at the table entry.
  return motion_thunks::Method<motion_thunks::OwnerOf<Field>, 0>(
      vm, self, argc, argv, [result](auto* n, ScriptArguments&) { ReturnFloat(result, n->*Field); });
}

bool ChannelRegisterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return motion_thunks::Method<ScriptBitChannel, 1>(vm, self, argc, argv, [](ScriptBitChannel* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // Failed is asked after the argument has been read and before it is used, so a call with a bad
    // argument registers nothing. The name is copied into a string of its own for the call.
    if (!a.Failed()) c->Register(std::string(name.View()));
  });
}
bool ChannelUnregisterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return motion_thunks::Method<ScriptBitChannel, 0>(vm, self, argc, argv,
                                                    [](ScriptBitChannel* c, ScriptArguments&) { c->Unregister(); });
}
bool ChannelWriteThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return motion_thunks::Method<ScriptBitChannel, 1>(vm, self, argc, argv, [](ScriptBitChannel* c, ScriptArguments& a) {
    const int32_t value = a.Int(0);
    // The script's signed number keeps its bit pattern, so -1 is written as 4294967295.
    if (!a.Failed()) c->Write(static_cast<uint32_t>(value));
  });
}

// Three methods and two bare members, matching the 3 and 2 in this class's row of
// kTimelineClasses; a change here needs the same change there.
constexpr TableEntry kBitChannelEntries[] = {
    MethodEntry(0x2670932fu, &ChannelRegisterThunk, &CheckSignatureVoidString),
    MethodEntry(0xee01a807u, &ChannelUnregisterThunk, &CheckSignatureVoid),
    MethodEntry(0xa861c6beu, &ChannelWriteThunk, &CheckSignatureVoidInt), Member(0xc649fda9u), Member(0x07332946u)};

// The support components' tuning; the trackers' and height sources' fields
// are read by the component jobs, so each access holds the native's lock.
constexpr TableEntry kGroundSnapEntries[] = {BoolField<&GroundSnapComponent::alignToSlope>(0x53909fe5u),
                                             FiniteFloatField<&GroundSnapComponent::slopeProbeDistance>(0xa8b87b25u),
                                             FiniteFloatField<&GroundSnapComponent::probeLength>(0xcb86dcacu),
                                             FiniteFloatField<&GroundSnapComponent::maxSnapSpeed>(0x27e473f4u),
                                             Property(0x9a5e2683u, &motion_thunks::EntityGet<GroundSnapComponent>,
                                                      &motion_thunks::EntitySet<GroundSnapComponent>, 0)};
constexpr TableEntry kHeightFieldEntries[] = {
    ObjectField<&HeightFieldComponent::sources>(0x635f9995u), FloatField<&HeightFieldComponent::riseLimit>(0x5a870f48u),
    Property(0x9a5e2683u, &motion_thunks::EntityGet<HeightFieldComponent>,
             &motion_thunks::EntitySet<HeightFieldComponent>, 0)};
constexpr TableEntry kTurnRateEntries[] = {
    MethodEntry(0x9c3393cau, &FloatReading<&TurnRateTracker::turnRate>, &CheckSignatureFloat),
    MethodEntry(0x9864d119u, &FloatReading<&TurnRateTracker::turnRadius>, &CheckSignatureFloat),
    ObjectField<&TurnRateTracker::target>(0xa89e716eu),
    FloatField<&TurnRateTracker::minMove>(0x0c509b9cu),
    FiniteFloatField<&TurnRateTracker::rateLimit>(0x35b05263u),
    FloatField<&TurnRateTracker::minRadius>(0x9b8ecef0u),
    FiniteFloatField<&TurnRateTracker::smoothing>(0x37a80101u),
    FloatField<&TurnRateTracker::maxRadius>(0x1adc8aa3u)};
// 0x5a870f48 also stands for riseLimit in the height field's table. That is no clash, because a
// member is looked up within one class's table; hashes have to differ only inside the same array.
constexpr TableEntry kHeightSourceEntries[] = {
    ObjectField<&HeightSource::target>(0xdddeb565u),   FiniteFloatField<&HeightSource::radius>(0xf30ac1deu),
    ObjectField<&HeightSource::profileZ>(0x9e683d27u), ObjectField<&HeightSource::profileX>(0x0cfaab42u),
    FiniteFloatField<&HeightSource::targetStrength>(0x5a870f48u), FiniteFloatField<&HeightSource::smoothing>(0x32645485u)};
// The cone's surface over this family's holder, then the two counts.
ViewConeSensor* BudgetedQueryCone(ScriptObject* self) {
  // The holder stores the native as a TimelineNative, so the way to the cone leads through that
  // base and a checked cast, which gives null for an object whose native is something else.
  return dynamic_cast<BudgetedSceneQuery*>(CountedNativeOf<TimelineNative>(self));
}
ScriptBindingTable* BudgetedQueryTable() {
  // The cone's surface fills slots 0 to kViewConeSurfaceSlots - 1 and the two counts take the two
  // after it. The size and both slot numbers derive from the same constant, so they move together
  // if the cone's surface grows.
  constexpr int32_t n = kViewConeSurfaceSlots + 2;
  // The table is a function static, made on the first call and handed out again on later ones, so
  // handles taken from it refer to one and the same table.
  static ScriptBindingTableOf<n> table([](ScriptBindingTableOf<n>& t) {
    AddViewConeSurface<&BudgetedQueryCone>(t, 0);
    t.AddProperty(0xbcc9bcfau, &IntGet<&BudgetedSceneQuery::alwaysCount>, &IntSet<&BudgetedSceneQuery::alwaysCount>,
                  ScriptPropertyPlainField, t.Slot(kViewConeSurfaceSlots));
    t.AddProperty(0x8f148d5eu, &IntGet<&BudgetedSceneQuery::spreadCount>, &IntSet<&BudgetedSceneQuery::spreadCount>,
                  ScriptPropertyPlainField, t.Slot(kViewConeSurfaceSlots + 1));
  });
  return &table;
}
bool ProbeRegisterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return motion_thunks::Method<SightProbeJob, 0>(vm, self, argc, argv,
                                                 [](SightProbeJob* p, ScriptArguments&) { p->Register(); });
}
// One method, four fields and one bare member, the 1, 4 and 1 of the class's row.
constexpr TableEntry kSightProbeEntries[] = {
    MethodEntry(0x52a66c0cu, &ProbeRegisterThunk, &CheckSignatureVoid),
    ObjectField<&SightProbeJob::watched>(0xa89e716eu),
    FloatField<&SightProbeJob::coneAngle>(0x1b0cad92u),
    FloatField<&SightProbeJob::radius>(0x5a0c58fdu),
    BoolField<&SightProbeJob::checkLineOfSight>(0xf6301a2bu),
    Member(0x2f58a8d8u)};

constexpr TableEntry kConfigEntries[] = {ObjectField<&TimelineConfig::branchChances>(0xea25f4bcu)};
// The records' floats are the timeline's sway, oscillation and bank
// settings, its disturbance's times and distances and the branch chances:
// every step reads them, so an infinity would take the movers with it.
constexpr TableEntry kIntRecordEntries[] = {IntField<&ScriptIntRecord::first>(0x13a9b1afu)};
constexpr TableEntry kIntFloatRecordEntries[] = {IntField<&ScriptIntFloatRecord::first>(0x8547a005u),
                                                 FiniteFloatField<&ScriptIntFloatRecord::second>(0x4c124fc8u)};
constexpr TableEntry kIntFloat2RecordEntries[] = {IntField<&ScriptIntFloat2Record::first>(0x37ecc72au),
                                                  FiniteFloatField<&ScriptIntFloat2Record::second>(0x525b0798u),
                                                  FiniteFloatField<&ScriptIntFloat2Record::third>(0x2044fa84u)};
using FlagRecord = ScriptFlagFloatRecord;
// Three flags, eight floats and one object make the 12 that the class's row states; the object
// record below reaches its 12 with one flag, five objects and six floats.
constexpr TableEntry kFlagFloatRecordEntries[] = {
    BoolField<&FlagRecord::flag1>(0xdaa875abu),   FiniteFloatField<&FlagRecord::value1>(0x821677cfu),
    FiniteFloatField<&FlagRecord::value2>(0x6a3b87ceu), FiniteFloatField<&FlagRecord::value3>(0xe79ff702u),
    FiniteFloatField<&FlagRecord::value4>(0x564acdc1u), BoolField<&FlagRecord::flag2>(0x988d8ba6u),
    BoolField<&FlagRecord::flag3>(0x55b40fdcu),   FiniteFloatField<&FlagRecord::value5>(0x1bc6a618u),
    FiniteFloatField<&FlagRecord::value6>(0x3a8e9cbbu), FiniteFloatField<&FlagRecord::value7>(0x06fa6589u),
    FiniteFloatField<&FlagRecord::value8>(0xdee5912fu), ObjectField<&FlagRecord::object>(0x12f7c84fu)};
using ObjectRecord = ScriptObjectFloatRecord;
constexpr TableEntry kObjectFloatRecordEntries[] = {
    BoolField<&ObjectRecord::flag>(0xfa48cf82u),      ObjectField<&ObjectRecord::object1>(0xee7492a0u),
    ObjectField<&ObjectRecord::object2>(0xa7f5a822u), ObjectField<&ObjectRecord::object3>(0xa05bb1c0u),
    ObjectField<&ObjectRecord::object4>(0x9185804au), ObjectField<&ObjectRecord::object5>(0x73538335u),
    FiniteFloatField<&ObjectRecord::value1>(0x253d845fu),   FiniteFloatField<&ObjectRecord::value2>(0xc9c84178u),
    FiniteFloatField<&ObjectRecord::value3>(0xa5f97e72u),   FiniteFloatField<&ObjectRecord::value4>(0xdc16dd30u),
    FiniteFloatField<&ObjectRecord::value5>(0x56c85c32u),   FiniteFloatField<&ObjectRecord::value6>(0xd8f7e249u)};

// For classes that offer scripts no members: the table is the empty one for this hash. The three
// builders differ only in where the table comes from, and each ties the construct callable and the
// storage request to the same T.
template <class T, uint32_t Hash>
constexpr TimelineClassInfo Plain(const char* name, int16_t m, int16_t p, int16_t s, bool owner, bool complete) {
  return {Hash, name, m, p, s, owner, complete, &ConstructNative<T>, &EmptyTable<Hash>, &DeclareStorage<T>};
}
// For classes whose members are listed in an entry array here; TableOf makes the binding table
// from that array.
template <class T, uint32_t Hash, auto& Entries>
constexpr TimelineClassInfo Tabled(const char* name, int16_t m, int16_t p, int16_t s, bool owner, bool complete) {
  return {Hash, name, m, p, s, owner, complete, &ConstructNative<T>, &TableOf<Entries>, &DeclareStorage<T>};
}
// For classes whose table is built by a function of its own, passed as a template argument and
// stored as it is.
template <class T, uint32_t Hash, ScriptBindingTable* (*Table)()>
constexpr TimelineClassInfo Own(const char* name, int16_t m, int16_t p, int16_t s, bool owner, bool complete) {
  return {Hash, name, m, p, s, owner, complete, &ConstructNative<T>, Table, &DeclareStorage<T>};
}

constexpr bool O = true;   // the native keeps its script object
constexpr bool C = true;   // the table is complete
// Used in the owner column for natives that keep no script object; BindTimelineClass gives those
// classes no instance hook.
constexpr bool N = false;

}  // namespace

// The surface counts are the classes' whole tables.
const TimelineClassInfo kTimelineClasses[kTimelineClassCount] = {
    Tabled<GroundSnapComponent, 0xb369ae45u, kGroundSnapEntries>("GroundSnapComponent", 0, 5, 0, N, C),
    Tabled<TurnRateTracker, 0x5050b5afu, kTurnRateEntries>("TurnRateTracker", 2, 6, 0, O, C),
    Tabled<HeightFieldComponent, 0x92f1187fu, kHeightFieldEntries>("HeightFieldComponent", 0, 3, 0, N, C),
    Tabled<HeightSource, 0x2ab8d04cu, kHeightSourceEntries>("HeightSource", 0, 6, 0, N, C),
    Own<BudgetedSceneQuery, 0x2b4793ecu, &BudgetedQueryTable>("BudgetedSceneQuery", 1, 7, 0, O, C),
    Tabled<ScriptBitChannel, 0x2364f3acu, kBitChannelEntries>("ScriptBitChannel", 3, 0, 2, O, C),
    Own<TimelineControllerNative, 0x01f578deu, &TimelineControllerTable>("TimelineController", 48, 8, 6, O, C),
    Own<MoverFollower, 0x537e321fu, &MoverFollowerTable>("MoverFollower", 14, 9, 6, O, C),
    Own<MoverHandle, 0x7cba4f9bu, &MoverHandleTable>("MoverHandle", 26, 1, 10, O, C),
    Plain<ObjectMessage, 0x4b01f94cu>("ObjectMessage", 0, 0, 0, O, C),
    Own<StopChanceBehaviour, 0x5a233eb8u, &StopChanceBehaviourTable>("StopChanceBehaviour", 1, 0, 0, O, C),
    Own<PathBehaviour, 0x0a1a6ad8u, &PathBehaviourTable>("PathBehaviour", 0, 4, 0, O, C),
    Plain<LaunchBehaviour, 0xbc6da654u>("LaunchBehaviour", 0, 0, 0, O, C),
    Plain<GridChoiceBehaviour, 0x76b242a7u>("GridChoiceBehaviour", 0, 0, 0, O, C),
    Plain<HostStateMessage, 0xf9b85f0eu>("HostStateMessage", 0, 0, 0, O, C),
    Own<TimedPathBehaviour, 0x5e19b0d6u, &TimedPathBehaviourTable>("TimedPathBehaviour", 1, 0, 0, O, C),
    Plain<GateOffsetBehaviour, 0xc9590793u>("GateOffsetBehaviour", 0, 0, 0, O, C),
    Plain<TimelineObjectNode, 0x40cb3f5bu>("TimelineObjectNode", 0, 0, 0, O, C),
    Plain<WaitBehaviour, 0x2d066361u>("WaitBehaviour", 0, 0, 0, O, C),
    Own<RideMotionSettings, 0x762c3376u, &RideMotionSettingsTable>("RideMotionSettings", 0, 10, 0, O, C),
    Own<ActionNode, 0xf6c45e0du, &ActionNodeTable>("ActionNode", 3, 2, 0, O, C),
    Own<EntityTriple, 0x3b5220abu, &EntityTripleTable>("EntityTriple", 0, 3, 0, O, C),
    Own<WanderAreaRef, 0xeb74ddefu, &WanderAreaTable>("WanderAreaRef", 5, 5, 0, N, C),
    Own<PathSetNative, 0xfb089387u, &PathSetTable>("PathSet", 1, 3, 0, N, C),
    Own<PathLibraryNative, 0xc19ee743u, &PathLibraryTable>("PathLibrary", 2, 3, 0, N, C),
    Own<MoverPathNative, 0x2fab5170u, &MoverPathTable>("MoverPath", 0, 19, 0, O, C),
    Own<MoverPathFloat, 0xcdb4fb3fu, &MoverPathFloatTable>("MoverPathFloat", 0, 1, 0, O, C),
    Own<MoverPathPoint, 0x41fec11fu, &MoverPathPointTable>("MoverPathPoint", 1, 1, 0, O, C),
    Own<MoverPathPair, 0x58e9f1aau, &MoverPathPairTable>("MoverPathPair", 0, 2, 0, O, C),
    Tabled<TimelineConfig, 0xe23b0ca5u, kConfigEntries>("TimelineConfig", 0, 1, 0, N, C),
    Own<GateRef, 0xd216db0du, &GateRefTable>("GateRef", 17, 5, 0, N, C),
    Tabled<ScriptIntFloat2Record, 0x23b00fb1u, kIntFloat2RecordEntries>("ScriptIntFloat2Record", 0, 3, 0, N, C),
    Own<StepScript, 0xa594b008u, &StepScriptTable>("StepScript", 3, 0, 3, O, C),
    Plain<TimelineEvent, 0xe214952cu>("TimelineEvent", 0, 0, 0, N, C),
    Tabled<ScriptIntFloatRecord, 0x61372543u, kIntFloatRecordEntries>("ScriptIntFloatRecord", 0, 2, 0, N, C),
    Tabled<ScriptIntRecord, 0x4ded3d5fu, kIntRecordEntries>("ScriptIntRecord", 0, 1, 0, N, C),
    Own<GridRef, 0x7c2e309bu, &GridRefTable>("GridRef", 22, 6, 0, N, C),
    Tabled<ScriptFlagFloatRecord, 0xd344ed15u, kFlagFloatRecordEntries>("ScriptFlagFloatRecord", 0, 12, 0, N, C),
    Tabled<SightProbeJob, 0xca7c37e1u, kSightProbeEntries>("SightProbeJob", 1, 4, 1, O, C),
    Tabled<ScriptObjectFloatRecord, 0x9844544fu, kObjectFloatRecordEntries>("ScriptObjectFloatRecord", 0, 12, 0, N,
                                                                            C),
    {0xa6e90ecfu, "TimelineStateBlob", 0, 0, 0, N, C, &ConstructTimelineStateBlobPart, &EmptyTable<0xa6e90ecfu>,
     nullptr},
};

// Searches the rows in order and returns a pointer into the constant table, which stays valid for
// the whole run and must not be freed. An unknown hash gives null, which both callers here test
// for.
const TimelineClassInfo* FindTimelineClass(uint32_t hash) {
  for (const TimelineClassInfo& info : kTimelineClasses)
    if (info.hash == hash) return &info;
  return nullptr;
}

// Finds the class's row, then walks its binding table for the member's hash and turns the entry's
// slot offset into a handle. An unknown class and an unknown member both give InvalidMemberHandle,
// so a caller cannot tell the two apart.
uint32_t GetTimelineMemberHandle(uint32_t classHash, uint32_t memberHash) {
  const TimelineClassInfo* info = FindTimelineClass(classHash);
  if (info == nullptr) return InvalidMemberHandle;
  ScriptBindingTable* table = info->table();
  for (int32_t k = 0; k < table->EntryCount(); ++k) {
    ScriptBindingEntry* entry = table->EntryAt(k);
    if (entry->MemberHash() == memberHash) return table->HandleAt(entry->SlotOffset());
  }
  return InvalidMemberHandle;
}

// Fills a binding from the class's row and registers it with the script class in the given slot. A
// hash that is not in the table leaves both slot and class untouched.
void BindTimelineClass(uint32_t hash, WeakRef* slot, ScriptClass* scriptClass) {
  const TimelineClassInfo* info = FindTimelineClass(hash);
  if (info == nullptr) return;
  ScriptClassBinding binding;
  binding.nativeSize = &PartSize;
  binding.nativeAlignment = &PartAlignment;
  binding.construct = info->construct;
  // The other classes' hooks would only take and drop a count: they get none.
  binding.instanceHook = info->owner ? &OwnerHook : nullptr;
  binding.table = info->table;
  // The sight probe's, the budgeted query's and the follower's registrations
  // close their classes; the others stay open.
  const bool closes = hash == kSightProbeClassHash || hash == 0x2b4793ecu || hash == 0x537e321fu;
  RegisterScriptClassInSlot(slot, scriptClass, binding, closes);
  // Only the state blob's row has no storage request, as its construct callable is not
  // ConstructNative. For the others the request is what lets ClaimNativeStorage find room in the
  // object's block.
  if (info->declareStorage != nullptr) info->declareStorage(scriptClass);
}

// Points a native's weak owner reference at its script object, or releases the reference when the
// object is null. It returns false on each path, and OwnerHook passes that on, so the result is no
// sign of failure.
bool AssignNativeOwner(WeakRef* owner, const ScriptRef& object) {
  if (owner == nullptr) return false;
  if (object.Get() == nullptr) {
    owner->Release();
    return false;
  }
  native_class_detail::BindWeakSelfTo(owner, object.Get());
  return false;
}

// Takes the class directly instead of a hash, which lets EntityTriple make objects of the entity
// class. The old content of out is released first, so if no object can be made the caller does not
// go on holding the previous one.
ScriptRef* NewScriptInstanceInClass(ScriptRef* out, const ClassRef& scriptClass) {
  if (out == nullptr) return out;
  out->Reset();
  native_class_detail::CreateDefaultInstance(out, scriptClass);
  return out;
}

// The slot keeps the class while the object is made (nothing runs before
// the new object holds it), so no count of the class changes hands here.
ScriptRef* NewScriptInstance(uint32_t classHash, ScriptRef* out) {
  if (out == nullptr) return out;
  // Reset before the lookup, so a hash without a slot leaves out empty and not with its former
  // object.
  out->Reset();
  // The actor components' companion class is the hit record class (one
  // class under the one hash): its objects are hit records.
  if (classHash == script::kHitRecordClassHash) {
    script::NewHitRecordObject(script::HitRecord{}, out);
    return out;
  }
  const WeakRef* slot = SnapshotTimelineModule::ClassSlot(classHash);
  if (slot != nullptr) native_class_detail::CreateDefaultInstance(out, slot->GetAs<ScriptClass>());
  return out;
}

// Runs the whole path once for each row: create a script class, declare it to the module, check
// its slot, make an object and look for its native. With nothing amiss, both counts come to
// kTimelineClassCount; if Init fails, the loop is not run.
TimelineClassesDemoResult RunTimelineClassesDemo() {
  TimelineClassesDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  if (SnapshotTimelineModule::Init(nullptr)) {
    // Both lists hold their references until the loop is over, so the classes and objects of all
    // rows exist side by side.
    std::vector<ClassRef> classes;
    std::vector<ScriptRef> objects;
    for (const TimelineClassInfo& info : kTimelineClasses) {
      // What the environment does when scripts declare the class.
      classes.push_back(vm.CreateClass(info.name));
      SnapshotTimelineModule::OnClassDeclared(info.hash, classes.back().Get());
      const WeakRef* slot = SnapshotTimelineModule::ClassSlot(info.hash);
      if (slot != nullptr && slot->Get() == classes.back().Get()) ++result.classes;
      ScriptRef object;
      NewScriptInstance(info.hash, &object);
      // The native is checked as well as the object, because ConstructNative does not report a
      // failed native through its result; such an object exists but has a null native.
      if (object && object->GetNativeObject() != nullptr) ++result.objects;
      objects.push_back(std::move(object));
    }
    // Let go before Shutdown, because the destructors of TurnRateTracker and HeightSource ask the
    // module for its component jobs to take themselves out.
    objects.clear();
    SnapshotTimelineModule::Shutdown(nullptr);
  }
  return result;
}

}  // namespace engine
