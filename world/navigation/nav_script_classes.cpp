/*
 * Connects the native navigation types to the script VM through one class table that, by row
 * index, selects a native layout and a binding table. When the environment asks for a class, its
 * handler registers the class with those callbacks, and objects then carry either an inline value
 * or a pointer to a counted record behind a holder. Native code goes the other way by boxing a
 * value or record into a new object, and gets it back by comparing holder addresses. Global
 * functions are registered by hash in two separate passes. The cached world object and the handle
 * class are the mutable state shared between calls.
 */
#include "world/navigation/nav_character.h"
#include "world/navigation/nav_script_classes.h"

#include <cmath>
#include <cstring>
#include <array>
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/class_registration.h"
#include "script/events/script_events.h"
#include "script/binding/thunk.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_shapes.h"

namespace engine {

namespace {

// Each list's length must equal the script member count in its class row, because the table
// builder reads exactly that many entries, and the order here decides the slot order. A hash
// identifies a member only within its class: 0xc56233cb appears for both the follower and the
// agent.
constexpr uint32_t kMarkerMembers[] = {0x8999de15};
constexpr uint32_t kWorldMembers[] = {0xa1393a27, 0x7abe5237, 0xbfccbb5a, 0x964cedaa};
constexpr uint32_t kFollowerMembers[] = {0xc56233cb, 0x69395480, 0x6ef96c44};
constexpr uint32_t kPlacedMembers[] = {0x9315f1da};
constexpr uint32_t kAgentMembers[] = {0xd755174b, 0xc56233cb, 0x3de4d03b, 0x6136fc9d, 0x08ee115b, 0xde85d5e6, 0x8e127732};
constexpr uint32_t kUpdaterMembers[] = {0x82e0d49d, 0x3167cd0c, 0xe2d97f92};
constexpr uint32_t kRegisteredMembers[] = {0xac13f6f9, 0xe2d97f92};

using H = NavHolderKind;
using G = NavRegistrar;

}  // namespace

// Row order is a contract: kParts and kTables are read with the same index, so a row inserted here
// needs its parts entry at the same position. Row 0, for example, pairs 0xf6327bcb with the
// 16-byte aligned NavRouteQueryValue.
const NavClassInfo NavClasses[NavScriptClassCount] = {
    {0xf6327bcb, "NavRouteQuery", 2, 0, 0, false, G::Results, H::Value, 16, true, nullptr},
    {0xc6ea3c9b, "NavSegment", 0, 2, 0, false, G::Outline, H::Value, 8, true, nullptr},
    {0xc0c43ce8, "NavTracker", 7, 1, 0, false, G::Tracking, H::Record, 8, false, nullptr},
    {0x6ddcfdd6, "NavObserver", 0, 6, 0, false, G::Tracking, H::Record, 8, false, nullptr},
    {0x3ff22b7c, "NavMarkerPair", 0, 3, 0, false, G::Tracking, H::Record, 8, false, nullptr},
    {0x5ad96cc2, "NavMarker", 4, 10, 1, true, G::Tracking, H::Value, 8, true, kMarkerMembers},
    {0xe1b2563d, "NavQueryFilter", 2, 0, 0, false, G::ScriptFunctions, H::Value, 8, false, nullptr},
    {0x9fa553d1, "NavMeshSource", 0, 0, 0, false, G::Body, H::Empty, 8, false, nullptr},
    {0x9f828d99, "NavEmptyObject", 0, 0, 0, false, G::Body, H::Empty, 8, false, nullptr},
    {0xbff735c6, "NavNamedResource", 1, 1, 0, false, G::Body, H::Record, 8, false, nullptr},
    {0x3fce2284, "NavWorld", 6, 0, 4, false, G::Body, H::Record, 8, false, kWorldMembers},
    {0x3de68b23, "NavPositionProbe", 1, 2, 0, false, G::Paths, H::Record, 8, false, nullptr},
    {0xc2d61b81, "NavRouteResult", 10, 0, 0, false, G::Results, H::Value, 8, true, nullptr},
    {0x4be41b04, "NavRouteStep", 10, 0, 0, false, G::Results, H::Value, 8, true, nullptr},
    {0x1e61a67c, "NavPathFollower", 4, 1, 3, true, G::Agent, H::Record, 8, false, kFollowerMembers},
    {0xd9db9f72, "NavWeightedRef", 0, 2, 0, false, G::Agent, H::Value, 8, false, nullptr},
    {0x90f7681d, "NavLinkGraph", 0, 2, 0, false, G::Outline, H::Record, 8, true, nullptr},
    {0x6acfeac8, "NavLinkNode", 0, 3, 0, false, G::Outline, H::Record, 8, true, nullptr},
    {0x8879749a, "NavRegionNode", 0, 2, 0, false, G::Outline, H::Record, 8, true, nullptr},
    {0xdd762ac0, "NavPlacedObject", 9, 14, 1, true, G::Body, H::Record, 8, false, kPlacedMembers},
    {0xe8540d77, "NavPath", 14, 0, 0, false, G::Paths, H::Record, 8, false, nullptr},
    {0x8a9e7aac, "NavSettings", 0, 4, 0, false, G::Usage, H::Record, 8, false, nullptr},
    {0x0547953c, "NavPathPlanner", 3, 0, 0, false, G::Paths, H::Record, 8, false, nullptr},
    {0x26032844, "NavAgent", 18, 24, 7, true, G::Character, H::Record, 8, false, kAgentMembers},
    {0xae578ab7, "NavMotionParams", 2, 19, 0, false, G::Body, H::Record, 8, false, nullptr},
    {0x3e3975c7, "NavPathRequest", 3, 4, 0, false, G::Paths, H::Record, 8, false, nullptr},
    {0x412399d5, "NavParameterSet", 0, 10, 0, false, G::Paths, H::Record, 8, false, nullptr},
    {0xec8d479a, "NavShapeGroup", 3, 0, 0, false, G::BlockerA, H::Record, 8, false, nullptr},
    {0x7e8819fc, "NavShapePlacement", 1, 0, 0, false, G::BlockerB, H::Record, 8, false, nullptr},
    {0x98781137, "NavLinkedVolume", 2, 1, 0, false, G::Body, H::Record, 8, false, nullptr},
    {0x58ef8056, "NavAreaVolume", 4, 4, 0, false, G::Body, H::Record, 8, false, nullptr},
    {0xab56fda6, "NavUpdater", 0, 7, 3, true, G::Body, H::Record, 8, false, kUpdaterMembers},
    {0xa78320c3, "NavRegisteredItem", 1, 4, 2, true, G::EdgeWatch, H::Record, 8, false, kRegisteredMembers},
};

// In the order the features start: the world's own function, the link
// categories' three, the thirteen query functions, then the outline
// feature's four (each feature registers its functions in this order).
const uint32_t NavGlobalFunctions[NavGlobalFunctionCount] = {
    0x819e0c00,                                                                     // world
    0xfcb72649, 0x6583de69, 0x42db8f95,                                             // link categories
    0x609a2082, 0xab15e8ac, 0x568ed469, 0x08018dcd, 0x8f41fbcd, 0x2e270633, 0x9cbea631,
    0x69a1e190, 0x3933fa6f, 0x6e4112d6, 0xd0f3d3d4, 0x4696640c, 0xadbb6630,        // queries
    0x7ebe1634, 0x008a08c3, 0x8269f1e7, 0x4721dc3a,                                 // outlines
};

// Scans the rows in order and returns a pointer into the static table, so the caller never frees
// it; an unknown hash gives null.
const NavClassInfo* FindNavClassInfo(uint32_t hash) {
  for (const NavClassInfo& info : NavClasses)
    if (info.hash == hash) return &info;
  return nullptr;
}


// ---------------------------------------------------------------------------
// Values and the agent record

NavMarkerValue::NavMarkerValue(const NavMarkerValue& other)
    : link(other.link),
      flags(other.flags),
      searchRadius(other.searchRadius),
      flag(other.flag),
      axis(other.axis),
      anchor(other.anchor),
      location(other.location),
      index(other.index) {}

// Gives back each record, then sets the count to zero but keeps the storage, so a second call
// releases nothing twice. The destructor relies on this before it frees the array.
void NavMarkerValue::ReleasePairs() {
  for (int32_t i = 0; i < pairs.count; ++i) ReleaseNavRecord(&ArrayAt<NavWeakPair*>(pairs, i));
  pairs.count = 0;
}

NavMarkerValue::~NavMarkerValue() {
  ReleasePairs();
  pairs.Free();
  // The array does not run element destructors in this code path, so each handle is destroyed by
  // hand while its storage still exists.
  for (int32_t i = 0; i < handles.count; ++i) ArrayAt<NavHandleRecord>(handles, i).~NavHandleRecord();
  handles.Free();
  link.Reset();
  self.Release();
}

// The callbacks capture this client's address, so a client must stay where it was made until its
// destructor has removed them.
NavLibraryClient::NavLibraryClient() {
  // The two world callables capture the record; with no world there are none.
  world = GetNavWorldState();
  if (world == nullptr) return;
  // This count keeps the world record alive for as long as the client has callbacks in its lists.
  AddNavRecordRef(world);
  // A list that cannot grow throws: the half-made client takes its first
  // callable and its count on the world back, or the world would call into
  // a client that was never made.
  try {
    meshSetKey = world->meshSetCallbacks.Add([this](void*) { ++updates; });
    // A character lets go of its library objects before its mesh goes.
    meshClearedKey = world->meshClearedCallbacks.Add([this](void*) { NavCharacter::Detach(this); });
  } catch (...) {
    world->meshSetCallbacks.Remove(meshSetKey);
    ReleaseNavRecord(&world);
    throw;
  }
}

// Detaches first, while the world and the library objects are still held. The callbacks are
// removed before the count on the world is given back, because their lists live in the world. A
// client made without a world skips that part and only drops its objects and owner.
NavLibraryClient::~NavLibraryClient() {
  NavCharacter::Detach(this);
  if (world != nullptr) {
    world->meshSetCallbacks.Remove(meshSetKey);
    world->meshClearedCallbacks.Remove(meshClearedKey);
    ReleaseNavRecord(&world);
  }
  for (int k = 4; k >= 0; --k) objects[k].Reset();
  owner.Release();
}

// ---------------------------------------------------------------------------
// Native parts

namespace {

// Record classes: {holder, record pointer}; the holder releases the record
// by its rule.
template <class R>
struct RecordPart {
  // The pointer is cleared in the part before the record is released, so code that looks at the
  // part during the release finds null and not a record that is going away.
  static void Destroy(ScriptNativePart* part) {
    R* record = static_cast<R*>(part->word);
    part->word = nullptr;
    ReleaseNavRecord(&record);
  }
  static inline const ScriptHolderTable holder{&Destroy};
  static size_t Size() { return sizeof(ScriptNativePart); }
  static size_t Alignment() { return 8; }
  // Picks the factory at compile time. Four record types have a factory of their own and the rest
  // use the generic one, so a new record that needs special creation must get a branch here.
  static R* Make() {
    if constexpr (std::is_same_v<R, NavLibraryRecord>) {
      return NewNavLibraryRecord();
    } else if constexpr (std::is_same_v<R, NavRegisteredRecord>) {
      return NewNavRegisteredRecord();
    } else if constexpr (std::is_same_v<R, NavPathFollower>) {
      return NewNavPathFollower();
    } else if constexpr (std::is_same_v<R, NavUpdateJob>) {
      return NewNavUpdateJob();
    } else {
      return NewNavRecord<R>();
    }
  }
  // The supplied memory is ignored because a record lives outside the object, which stores only
  // the holder and the pointer. No count is added for the new record, unlike boxing, which adds
  // one to a record that already has other users.
  static bool Construct(ScriptClass*, void*, ScriptObject* instance) {
    instance->InstallNativePart(&holder, Make());
    return false;
  }
};

// Value classes: {holder, value inline}, the value 16-byte aligned when asked.
template <class V, size_t Align>
struct ValuePart {
  // The holder comes first so that code knowing only ScriptNativePart can read it and recognise
  // the type. Alignment below 8 is raised to 8, which puts the value at offset 8; with Align 16
  // the value starts at offset 16.
  struct alignas(Align < 8 ? 8 : Align) Part {
    const ScriptHolderTable* holder;
    alignas(Align < 8 ? 8 : Align) V value;
  };
  // Runs the value's destructor only. The bytes are part of the memory passed to Install and are
  // not freed here.
  static void Destroy(ScriptNativePart* part) { reinterpret_cast<Part*>(part)->value.~V(); }
  static inline const ScriptHolderTable holder{&Destroy};
  static size_t Size() { return sizeof(Part); }
  static size_t Alignment() { return alignof(Part); }
  static Part* PartOf(ScriptObject* object) { return reinterpret_cast<Part*>(object->NativePartAddress()); }
  // Builds the value in place, as a copy when a source is given and by default otherwise. Null
  // memory returns false and leaves the object unmarked.
  static bool Install(ScriptObject* instance, void* memory, const V* copy) {
    if (memory == nullptr) return false;
    auto* part = static_cast<Part*>(memory);
    part->holder = &holder;
    if (copy != nullptr) {
      ::new (&part->value) V(*copy);
    } else {
      ::new (&part->value) V();
    }
    // Set last, so that if the value's constructor throws, the object does not claim a native part
    // that was never built.
    instance->flags |= ScriptObject::HasNativePartFlag;
    return true;
  }
  static bool Construct(ScriptClass*, void* memory, ScriptObject* instance) {
    Install(instance, memory, nullptr);
    return false;
  }
};

// Classes without native state: a record holder whose pointer stays null.
struct EmptyPart {
  static void Destroy(ScriptNativePart*) {}
  static inline const ScriptHolderTable holder{&Destroy};
  static size_t Size() { return sizeof(ScriptNativePart); }
  static size_t Alignment() { return 8; }
  // Installs a holder even though there is nothing to hold, so the object still has a native part
  // that can be recognised, and reading it yields null.
  static bool Construct(ScriptClass*, void*, ScriptObject* instance) {
    instance->InstallNativePart(&holder, nullptr);
    return false;
  }
};

// The bind hooks: the owner field takes a weak reference to the object.
template <class R, auto Owner>
bool BindOwner(ScriptRef instance) {
  // The object holds a count on the record, so the record may refer back only weakly; a strong
  // reference would form a cycle that keeps both alive.
  if (R* record = instance.GetNativeAs<R>()) (record->*Owner).Assign(instance.Get());
  return false;
}
bool BindNothing(ScriptRef) { return false; }
// Casts the part without comparing holders, so this hook may be installed only for the marker
// class. The marker's copy constructor leaves self out, so a copied marker gets its object here
// and not from its source.
bool BindMarker(ScriptRef instance) {
  if (instance && instance->HasNativePart()) {
    auto* part = ValuePart<NavMarkerValue, 8>::PartOf(instance.Get());
    part->value.self.Assign(instance.Get());
  }
  return false;
}

// Type-erased operations for one class, which let code holding only a row index work with the
// right native type. The null entries carry meaning: copyInto is set for value classes, share for
// record classes, and neither for classes without state.
struct ClassParts {
  size_t (*size)();
  size_t (*alignment)();
  bool (*construct)(ScriptClass*, void*, ScriptObject*);
  bool (*bind)(ScriptRef);
  const ScriptHolderTable* holder;
  size_t valueOffset;  // value classes: where the value starts in the part
  bool (*copyInto)(ScriptObject*, void*, const void*);  // value classes: install a copy
  void (*share)(void*);  // record classes: one more count on a record of the class
};

// By the record's own type: the count is not the first word of every record
// (job-node records begin with their node).
template <class R>
void ShareRecord(void* record) {
  AddNavRecordRef(static_cast<R*>(record));
}

// Owner: the record's owner member (possibly one of a base record), or none.
template <class R, auto Owner = nullptr>
constexpr ClassParts Record() {
  // The default Owner has the type of nullptr itself, which selects the hook that does nothing. A
  // member pointer, including one to a base record's owner, selects BindOwner.
  if constexpr (!std::is_null_pointer_v<decltype(Owner)>) {
    return {&RecordPart<R>::Size, &RecordPart<R>::Alignment, &RecordPart<R>::Construct, &BindOwner<R, Owner>,
            &RecordPart<R>::holder, 0, nullptr, &ShareRecord<R>};
  } else {
    return {&RecordPart<R>::Size, &RecordPart<R>::Alignment, &RecordPart<R>::Construct, &BindNothing,
            &RecordPart<R>::holder, 0, nullptr, &ShareRecord<R>};
  }
}

template <class V, size_t Align = 8>
constexpr ClassParts Value(bool (*bind)(ScriptRef) = &BindNothing) {
  using P = ValuePart<V, Align>;
  // The offset is stored because GetNavNativePart does not know V when it computes the value's
  // address.
  return {&P::Size, &P::Alignment, &P::Construct, bind, &P::holder, offsetof(typename P::Part, value),
          [](ScriptObject* instance, void* memory, const void* copy) {
            // Restores the type that the void pointer lost. Nothing checks it at run time, so the
            // source must really be a V of the class being installed.
            return P::Install(instance, memory, static_cast<const V*>(copy));
          },
          nullptr};
}

constexpr ClassParts Empty() {
  return {&EmptyPart::Size, &EmptyPart::Alignment, &EmptyPart::Construct, &BindNothing, &EmptyPart::holder, 0, nullptr,
          nullptr};
}

// Per class, in NavClasses order.
const ClassParts kParts[NavScriptClassCount] = {
    Value<NavRouteQueryValue, 16>(),
    Value<NavSegmentValue>(),
    Record<NavTrackingJob, &NavTrackingJob::owner>(),
    Record<NavObserverRecord, &NavObserverRecord::owner>(),
    Record<NavWeakPair, &NavWeakPair::first>(),
    Value<NavMarkerValue>(&BindMarker),
    Value<NavQueryFilterValue>(),
    Empty(),
    Empty(),
    Record<NavLibraryRecord, &NavLibraryRecord::owner>(),
    Record<NavWorldState, &NavWorldState::owner>(),
    Record<NavLocateRecord, &NavLocateRecord::owner>(),
    Value<NavRouteResult>(),
    Value<NavRouteStep>(),
    Record<NavPathFollower, &NavPathFollower::owner>(),
    Value<NavWeightedRefValue>(),
    Record<NavRefPair>(),
    Record<NavPathNode>(),
    Record<NavRefPair>(),
    Record<NavVolumeRecord, &NavVolumeRecord::owner>(),
    Record<NavPointSet>(),
    Record<NavCountOnlyRecord>(),
    Record<NavPlannerRecord>(),
    Record<NavLibraryClient, &NavLibraryClient::owner>(),
    Record<NavLibraryRef>(),
    Record<NavLinkRecord, &NavLinkRecord::owner>(),
    Record<NavParamRecord, &NavParamRecord::owner>(),
    Record<NavShapeGroupRecord, &NavLibraryHandle::owner>(),
    Record<NavShapePlacementRecord, &NavLibraryHandle::owner>(),
    Record<NavLinkedVolumeRecord, &NavLibraryHandle::owner>(),
    Record<NavAreaVolumeRecord, &NavLibraryHandle::owner>(),
    Record<NavUpdateJob, &NavUpdateJob::owner>(),
    Record<NavRegisteredRecord, &NavRegisteredRecord::owner>(),
};

// The returned index is valid for NavClasses, kParts and kTables alike. Callers must test for -1
// before using it.
int32_t IndexOf(uint32_t hash) {
  for (int32_t i = 0; i < NavScriptClassCount; ++i)
    if (NavClasses[i].hash == hash) return i;
  return -1;
}

// Binding tables: one per class, built on first use.
using NavTable = NavBindingTable;

template <int32_t I>
ScriptBindingTable* TableOf() {
  static NavTable table([](NavTable& t) {
    const NavClassInfo& info = NavClasses[I];
    AddNavNativeEntries(info.hash, &t, 0);
    // Read once before the loop, since the entry count can change as members are added. If the
    // native entries number 5, the three NavUpdater members take slots 5, 6 and 7, and the
    // trailing entries are then given the count reached after them.
    const int32_t first = t.EntryCount();
    for (int32_t k = 0; k < info.scriptMembers; ++k) t.AddMember(info.members[k], NavTable::Slot(first + k));
    AddNavTrailingEntries(info.hash, &t, t.EntryCount());
  });
  return &table;
}

// Expands to one TableOf function per row, which turns a run-time index into the template
// argument. Only function addresses are stored, so no table is built until its function is called.
template <size_t... I>
constexpr std::array<ScriptBindingTable* (*)(), sizeof...(I)> MakeTables(std::index_sequence<I...>) {
  return {&TableOf<static_cast<int32_t>(I)>...};
}
constexpr auto kTables = MakeTables(std::make_index_sequence<NavScriptClassCount>{});

// Passes the table's getter and does not call it, so describing a class does not build its binding
// table.
ScriptClassBinding BindingOf(int32_t i) {
  ScriptClassBinding b;
  b.nativeSize = kParts[i].size;
  b.nativeAlignment = kParts[i].alignment;
  b.construct = kParts[i].construct;
  b.instanceHook = kParts[i].bind;
  b.table = kTables[static_cast<size_t>(i)];
  return b;
}

}  // namespace

ScriptBindingTable* GetNavBindingTable(uint32_t classHash) {
  const int32_t i = IndexOf(classHash);
  return i >= 0 ? kTables[static_cast<size_t>(i)]() : nullptr;
}

// Gets the table, building it if needed, and searches by member hash. The handle comes from the
// entry's slot offset, not from its position k. An unknown class and an unknown member both give
// InvalidMemberHandle.
uint32_t GetNavMemberHandle(uint32_t classHash, uint32_t memberHash) {
  const int32_t i = IndexOf(classHash);
  if (i < 0) return InvalidMemberHandle;
  ScriptBindingTable* table = kTables[static_cast<size_t>(i)]();
  for (int32_t k = 0; k < table->EntryCount(); ++k) {
    ScriptBindingEntry* entry = table->EntryAt(k);
    if (entry->MemberHash() == memberHash) return table->HandleAt(entry->SlotOffset());
  }
  return InvalidMemberHandle;
}

// Sets only size, alignment and construction. The instance hook and the binding table are not
// installed by this path; they come with the full binding used by the two functions below.
void RegisterNavClassCallbacks(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  if (i < 0 || scriptClass == nullptr) return;
  const ScriptSizeCallable size(kParts[i].size);
  const ScriptSizeCallable alignment(kParts[i].alignment);
  const ScriptConstructCallable construct(kParts[i].construct);
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

// Registers the full binding without going through the class slot. Boxing and creation by hash
// look classes up in the slot, so they depend on OnNavScriptClassRequest instead.
void DefineNavScriptClass(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  if (i >= 0) RegisterScriptClass(scriptClass, BindingOf(i));
}

// Runs when the environment hands over the script class for a hash. It registers through the
// slot's class reference, which is where BoxNavValue and NewNavScriptObject later look for the
// class.
void OnNavScriptClassRequest(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  ScriptClassSlot* slot = FindNavClassSlot(classHash);
  if (i < 0 || slot == nullptr) return;
  slot->Hash();
  RegisterScriptClassInSlot(&slot->classRef, scriptClass, BindingOf(i), NavClasses[i].finalized);
}

// Registers one feature's classes and returns how many, for example 3 for Results. Tracking,
// Outline and Paths use the explicit lists below, so a new class of theirs must be added to its
// list as well as to the table, or it gets no handler.
int32_t RegisterNavClassHandlersOf(ScriptEnvironment* environment, NavRegistrar registrar) {
  if (environment == nullptr) return 0;
  int32_t count = 0;
  // The tracking classes go in their own order; the others in table order.
  static constexpr uint32_t kTrackingOrder[] = {0xc0c43ce8, 0x6ddcfdd6, 0x5ad96cc2, 0x3ff22b7c};
  // Differs from table order, which has the graph before the link node and the region node. The
  // release function repeats this list and the Paths list, so a change here must be made there
  // too.
  static constexpr uint32_t kOutlineOrder[] = {0xc6ea3c9b, 0x8879749a, 0x6acfeac8, 0x90f7681d};
  static constexpr uint32_t kPathsOrder[] = {0x3de68b23, 0xe8540d77, 0x412399d5, 0x3e3975c7, 0x0547953c};
  auto add = [&](uint32_t hash) {
    // The hash is captured by value because the handler runs later, after this call's locals are
    // gone.
    const ScriptEnvironmentHandler handler = [hash](ScriptClass* scriptClass) { OnNavScriptClassRequest(hash, scriptClass); };
    environment->Register(FindNavClassSlot(hash)->Hash(), &handler);
    ++count;
  };
  if (registrar == NavRegistrar::Tracking) {
    for (uint32_t hash : kTrackingOrder) add(hash);
    return count;
  }
  if (registrar == NavRegistrar::Outline) {
    for (uint32_t hash : kOutlineOrder) add(hash);
    return count;
  }
  if (registrar == NavRegistrar::Paths) {
    for (uint32_t hash : kPathsOrder) add(hash);
    return count;
  }
  for (const NavClassInfo& info : NavClasses)
    if (info.registrar == registrar) add(info.hash);
  return count;
}

namespace {

// Keeps the world's script object between calls, so scripts get the same object each time until it
// is destroyed or released.
ScriptRef g_worldObject;

// Takes no arguments. When the call cannot begin it returns at once without touching the result;
// when there is no world it returns an empty object.
bool NavWorldObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef object;
  GetNavWorldObject(&object);
  ReturnObject(result, object.Get());
  return EndCall(vm);
}

void BindWorldObjectFunction(ScriptClass* globalClass) {
  if (globalClass != nullptr)
    ScriptVm::BindMethod(globalClass->Scope(), NavWorldObjectFunction, &NavWorldObjectThunk, nav_sig::WorldOf, nullptr);
}

}  // namespace

void GetNavWorldObject(ScriptRef* out) {
  if (out == nullptr) return;
  // A destroyed object counts as no object: the stale reference is dropped and a new object is
  // boxed around the current world.
  if (g_worldObject.Get() == nullptr || g_worldObject.Get()->IsDestroyed()) {
    g_worldObject.Reset();
    if (NavWorldState* world = GetNavWorldState()) {
      // The world is a record class, so the new object shares the existing record and does not
      // copy it. If the class is not registered yet, boxing leaves the reference empty and the
      // next call tries again.
      BoxNavValue(0x3fce2284u, world, &g_worldObject);
      if (g_worldObject.Get() != nullptr) world->owner.Assign(g_worldObject.Get());
    }
  }
  *out = g_worldObject;
}

// Drops only the cached reference. A later GetNavWorldObject call boxes a new object if there is a
// world.
void ReleaseNavWorldObject() { g_worldObject.Reset(); }

// Asks the three function sources in turn and stops at the first that knows the hash, so the thunk
// and checker come from that one.
bool FindNavGlobalFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker) {
  return FindNavCategoryFunction(hash, thunk, checker) || FindNavScriptFunction(hash, thunk, checker) ||
         FindNavApiFunction(hash, thunk, checker);
}

void ReleaseNavClassHandlersOf(ScriptEnvironment* environment, NavRegistrar registrar) {
  if (environment == nullptr) return;
  if (registrar == NavRegistrar::Outline) {
    // The order they were registered in.
    for (uint32_t hash : {0xc6ea3c9bu, 0x8879749au, 0x6acfeac8u, 0x90f7681du})
      ScriptClassSlot::ReleaseFrom(environment, FindNavClassSlot(hash));
    return;
  }
  if (registrar == NavRegistrar::Paths) {
    // The reverse of their registration.
    for (uint32_t hash : {0x0547953cu, 0x3e3975c7u, 0x412399d5u, 0xe8540d77u, 0x3de68b23u})
      ScriptClassSlot::ReleaseFrom(environment, FindNavClassSlot(hash));
    return;
  }
  // Tracking classes also pass through here and so are released in table order, with the marker
  // pair before the marker, although they were registered the other way round.
  for (const NavClassInfo& info : NavClasses)
    if (info.registrar == registrar) ScriptClassSlot::ReleaseFrom(environment, FindNavClassSlot(info.hash));
}

// Must match the last four entries of NavGlobalFunctions. The register and unregister passes both
// split the list with this test, so a function missing here would move to the other pass.
bool IsNavOutlineFunction(uint32_t hash) {
  return hash == 0x7ebe1634u || hash == 0x008a08c3u || hash == 0x8269f1e7u || hash == 0x4721dc3au;
}

// Registers one half of the list per call: with outlineFunctions false it handles the world, link
// category and query functions and returns 17, with true the four outline functions. Functions
// that have no thunk are counted too.
int32_t RegisterNavGlobalFunctionBinders(ScriptEnvironment* environment, bool outlineFunctions) {
  if (environment == nullptr) return 0;
  int32_t count = 0;
  // The binders bind their function once its thunk exists; until then they
  // run and bind nothing.
  const ScriptEnvironmentHandler binder = [](ScriptClass*) {};
  const ScriptEnvironmentHandler worldBinder(&BindWorldObjectFunction);
  for (uint32_t hash : NavGlobalFunctions) {
    if (IsNavOutlineFunction(hash) != outlineFunctions) continue;
    ++count;
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    // The world function is kept out of the lookup because it has its own binder, chosen further
    // down.
    if (hash != NavWorldObjectFunction && FindNavGlobalFunction(hash, &thunk, &checker)) {
      // Thunk and checker are captured by value, so the lookup happens once here and not each time
      // a global class is bound.
      const ScriptEnvironmentHandler bound = [hash, thunk, checker](ScriptClass* globalClass) {
        if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), hash, thunk, checker, nullptr);
      };
      environment->RegisterHash(hash, &bound);
      continue;
    }
    environment->RegisterHash(hash, hash == NavWorldObjectFunction ? &worldBinder : &binder);
  }
  return count;
}

void UnregisterNavGlobalFunctionBinders(ScriptEnvironment* environment, bool outlineFunctions) {
  if (environment == nullptr) return;
  for (uint32_t hash : NavGlobalFunctions)
    if (IsNavOutlineFunction(hash) == outlineFunctions) environment->Unregister(hash);
}

// ---------------------------------------------------------------------------
// Objects from native code

void NewNavScriptObject(const ClassRef& scriptClass, ScriptRef* out) {
  // Cleared first, so a failure below leaves the caller with an empty reference and not its
  // previous object.
  out->Reset();
  ScriptVm* vm = scriptClass ? scriptClass->Vm() : GetScriptVm();
  if (vm == nullptr) return;
  vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
}

void NewNavScriptObject(uint32_t classHash, ScriptRef* out) {
  ScriptClassSlot* slot = FindNavClassSlot(classHash);
  // An unknown hash does not stop the call; it goes on with an empty class, for which the overload
  // above uses the global VM.
  const ClassRef scriptClass = slot != nullptr ? ClassRef::FromWeak(slot->classRef) : ClassRef();
  NewNavScriptObject(scriptClass, out);
}

void* GetNavNativeValue(const ScriptRef& object, uint32_t classHash) { return GetNavNativePart(object.Get(), classHash); }

// Returns a borrowed pointer: for a value class an address inside the object, for a record class
// the record with no count added. It must not be used after the object has let go of its native
// part.
void* GetNavNativePart(ScriptObject* o, uint32_t classHash) {
  const int32_t i = IndexOf(classHash);
  if (i < 0 || o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  // The holder address serves as the type check. It identifies the native type and not the script
  // class, so the link graph and the region node, both built on NavRefPair, pass each other's
  // check.
  if (part == nullptr || part->holder != kParts[i].holder) return nullptr;
  if (NavClasses[i].holder == NavHolderKind::Value) return reinterpret_cast<char*>(part) + kParts[i].valueOffset;
  return part->word;
}

// Value classes copy what value points to, while record classes share it. The pointer must
// therefore address exactly the native type listed for the class in kParts. An unknown hash, null
// value or unregistered class leaves out empty.
void BoxNavValue(uint32_t classHash, const void* value, ScriptRef* out) {
  out->Reset();
  const int32_t i = IndexOf(classHash);
  ScriptClassSlot* slot = FindNavClassSlot(classHash);
  if (i < 0 || slot == nullptr || value == nullptr) return;
  const ClassRef scriptClass = ClassRef::FromWeak(slot->classRef);
  if (!scriptClass) return;
  ScriptVm* vm = scriptClass->Vm();
  ScriptConstructionRecord record;
  if (NavClasses[i].holder == NavHolderKind::Value) {
    auto copyInto = kParts[i].copyInto;
    // Captures the raw pointer, so the source must stay valid until the initializer has run.
    record.initializer = [copyInto, value](ScriptObject* instance, void* memory) {
      return copyInto(instance, memory, value);
    };
  } else if (kParts[i].share != nullptr) {
    // A record class's object shares the record.
    const ScriptHolderTable* holder = kParts[i].holder;
    auto share = kParts[i].share;
    record.initializer = [holder, share, value](ScriptObject* instance, void*) {
      void* shared = const_cast<void*>(value);
      // The count is added before the part is installed, because the holder gives one back when
      // the object is destroyed. Without it the object would release a count belonging to someone
      // else.
      share(shared);
      return instance->InstallNativePart(holder, shared);
    };
  } else {
    return;  // a class without native state has nothing to box
  }
  vm->CreateObjectWith(vm->ObjectAllocator(), scriptClass, &record, out);
}

namespace {
std::atomic<ScriptClass*> g_handleClass{nullptr};
using HandlePart = ValuePart<NavHandleRecord, 8>;
}  // namespace

// The class is registered before the pointer is published, so a thread that loads it sees a class
// that is ready to use. Passing null only clears the pointer, after which no handle objects are
// made.
void SetNavHandleClass(ScriptClass* handleClass) {
  if (handleClass != nullptr) {
    ScriptClassBinding b;
    b.nativeSize = &HandlePart::Size;
    b.nativeAlignment = &HandlePart::Alignment;
    b.construct = &HandlePart::Construct;
    RegisterScriptClass(handleClass, b);
  }
  g_handleClass.store(handleClass);
}

ScriptClass* GetNavHandleClass() { return g_handleClass.load(); }

void MakeNavHandleObject(const NavHandleRecord* record, ScriptValue* out) {
  ScriptRef object;
  // Loaded once, so the null test and the later uses see the same class even if another thread
  // replaces it meanwhile.
  ScriptClass* handleClass = g_handleClass.load();
  if (record != nullptr && handleClass != nullptr) {
    const ClassRef scriptClass = ClassRef::FromClass(handleClass);
    ScriptVm* vm = handleClass->Vm();
    ScriptConstructionRecord construction;
    construction.initializer = [record](ScriptObject* instance, void* memory) {
      return HandlePart::Install(instance, memory, record);
    };
    vm->CreateObjectWith(vm->ObjectAllocator(), scriptClass, &construction, &object);
  }
  // Reached on every normal path, so a null record or a missing handle class still sets the
  // result, to a null object.
  out->SetObject(object.Get());
}

// Accepts an object only if its holder is the one for handle records, then returns a pointer into
// the object itself, valid only while that value lives.
NavHandleRecord* GetNavHandleRecord(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  if (part == nullptr || part->holder != &HandlePart::holder) return nullptr;
  return &HandlePart::PartOf(o)->value;
}

const ScriptEventRecordOps& NavHandleRecordEventOps() {
  // Lets event code store handle records without knowing their type. The copy constructs into raw
  // storage of the given size, so the target must not already hold a record, and each copy needs
  // the matching destroy call.
  static const ScriptEventRecordOps ops{
      sizeof(NavHandleRecord),
      [](void* to, const void* from) { ::new (to) NavHandleRecord(*static_cast<const NavHandleRecord*>(from)); },
      [](void* record, ScriptValue* out) { MakeNavHandleObject(static_cast<const NavHandleRecord*>(record), out); },
      [](void* record) { static_cast<NavHandleRecord*>(record)->~NavHandleRecord(); }};
  return ops;
}

void RaiseNavScriptError(ScriptVm* vm, const LogSite& site) { RaiseNavScriptError(vm, site, {}); }

namespace {
const LogSite kNotANumber{5, "navigation", "a number property was set to a value that is not a finite number"};
}  // namespace

// Reads the payload's first four bytes as a float without converting from another type: bits
// 0x3f800000 give 1.0, while 0x7f800000 is infinity and is refused. A null value counts as 0. On
// refusal an error is raised and out keeps its old content.
bool NavPayloadNumber(const ScriptValue* value, float* out) {
  float bits = 0.0f;
  if (value != nullptr) std::memcpy(&bits, value->PayloadBytes(), sizeof(bits));
  if (!std::isfinite(bits)) {
    RaiseNavScriptError(nullptr, kNotANumber);
    return false;
  }
  *out = bits;
  return true;
}

// Logs before looking for a VM, so the message is recorded even when no VM can take the error. The
// script sees only the fixed NavScriptErrorText; the site and its arguments go to the log.
void RaiseNavScriptError(ScriptVm* vm, const LogSite& site, std::initializer_list<std::string_view> arguments) {
  site.Log(arguments);
  if (vm == nullptr) vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, NavScriptErrorText);
  vm->SetError(error);
}

}  // namespace engine
