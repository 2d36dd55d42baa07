/*
 * Makes the navigation module's counted records, tears them down member by member, and runs the
 * static operations on the one installed world. A record starts with a count of 1 for its caller;
 * when ReleaseNavRecord takes the count to zero, the destructors here let the members go. Records
 * with a registry are added to it once built and are freed through it, so the jobs that walk the
 * registry do not meet freed memory. Edge sets are counted in the VM's handle table instead, under
 * one lock shared by all handles. The world operations look up the installed world on each call
 * and only set a flag when a rebuild is wanted.
 */
#include "world/navigation/nav_records.h"

#include <algorithm>
#include <cstring>

#include "core/jobs/object_list_job.h"
#include "platform/navmesh/navmesh.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_tracked_objects.h"
#include "world/navigation/nav_module.h"

namespace engine {

namespace {

void ReleaseScriptRefs(EngineArray* refs) {
  for (int32_t i = 0; i < refs->count; ++i) ArrayAt<ScriptRef>(*refs, i).Reset();
  refs->Free();
}

void ReleaseWeakRefs(EngineArray* refs) {
  for (int32_t i = 0; i < refs->count; ++i) ArrayAt<WeakRef>(*refs, i).Release();
  refs->Free();
}

}  // namespace

namespace {
NavWorldState* g_worldState = nullptr;
}

NavWorldState* GetNavWorldState() { return g_worldState; }
// Only the pointer changes: the former world is not released and the new one gets no count, so
// whoever installs a world still owns it.
void SetNavWorldState(NavWorldState* world) { g_worldState = world; }

void ReleaseWeak(WeakRef* ref) { ref->Release(); }

void ReleaseClearingWeak(WeakRef* ref) {
  // ClearTarget works through a local copy of the block pointer, so the reference still has its
  // own for the Release that follows.
  WeakRefBlock* block = ref->Block();
  if (block != nullptr) WeakRefBlock::ClearTarget(&block);
  ref->Release();
}

void ReleaseAttachment(TransformAttachment** slot) {
  // The slot is emptied before the count is dropped, so whatever the release sets off finds no
  // attachment here.
  TransformAttachment* old = *slot;
  *slot = nullptr;
  TransformAttachment::Release(old);
}

// ---------------------------------------------------------------------------

NavHandleRecord::NavHandleRecord(const NavHandleRecord& other)
    : object(other.object), nodeName(other.nodeName), secondObject(other.secondObject), attachment(other.attachment) {
  // The initializer list copied the bare pointer; without a count of its own the copy's destructor
  // would give back the original's.
  if (attachment != nullptr) attachment->AddRef();
}

// Owners call this from their destructors to place the handle in their release order. The handle's
// own destructor then runs it again, which is harmless because the first run left every field
// empty.
void NavHandleRecord::Destroy(NavHandleRecord* record) {
  ReleaseAttachment(&record->attachment);
  record->secondObject.Reset();
  record->nodeName = EngineString();
  record->object.Reset();
}

NavMeshRecord** NavMeshTableFindOrInsert(NavMeshTable* table, const EngineString& key) {
  if (NavMeshRecord** found = table->FindValue(key)) return found;
  auto inserted = table->InsertOrAssign(key, nullptr);
  if (inserted.it.node == nullptr) return nullptr;
  // The growth may rehash the map, so the slot is looked up again rather than taken from the
  // insertion. With 17 buckets the ninth entry triggers it (18 > 17), and the map goes to
  // NextPrime(68) = 71 buckets.
  GrowChainedMap(table);
  return table->FindValue(key);
}

void NavMeshTableClear(NavMeshTable* table) {
  for (auto it = table->Begin(); it != table->End(); it = table->Next(it)) {
    // This drops the table's count only; a record held elsewhere lives on. The slot is nulled so
    // the table never points at a freed record.
    ReleaseNavRecord(&it.node->value);
    it.node->value = nullptr;
  }
  table->Clear();
}

// The loaded mesh and the geometry sources are left alone, since the world only points at them.
NavWorldState::~NavWorldState() {
  elements.Free();
  NavMeshTableClear(&meshTable);
  ReleaseScriptRefs(&scriptRefs);
  ReleaseWeakRefs(&trackedObjects);
  meshClearedCallbacks.Clear();
  meshSetCallbacks.Clear();
  ReleaseWeak(&owner);
}

NavObserverRecord::~NavObserverRecord() {
  NavHandleRecord::Destroy(&handle);
  ReleaseWeak(&second);
  ReleaseWeak(&first);
  // The owner goes last and with its target cleared, so others holding the same block no longer
  // reach the owner through it.
  ReleaseClearingWeak(&owner);
}

NavWeakPair::~NavWeakPair() {
  ReleaseWeak(&second);
  ReleaseWeak(&first);
}

NavPathNode::~NavPathNode() {
  prev.Reset();
  next.Reset();
  segment.Reset();
}

NavRefPair::~NavRefPair() {
  second.Reset();
  first.Reset();
}

bool NavPointSet::AddPoint(const Float3& position, float value) {
  NavPathPoint point;
  point.position = position;
  point.switchDistance = value;
  return AppendNavPathPoints(&points, &point, 1);
}

NavPointSet::~NavPointSet() {
  ReleaseAttachment(&attachment);
  FreeNavPathPoints(&points);
}

NavLinkRecord::~NavLinkRecord() {
  ReleaseNavRecord(&result);
  for (int k = 3; k >= 0; --k) refs[k].Reset();
  ReleaseWeak(&owner);
}

NavLinkList::~NavLinkList() {
  for (int32_t i = 0; i < requests.count; ++i) ReleaseNavRecord(&ArrayAt<NavLinkRecord*>(requests, i));
  requests.Free();
}

NavLocateRecord::~NavLocateRecord() {
  object.Reset();
  ReleaseWeak(&owner);
}

NavParamRecord::~NavParamRecord() { ReleaseWeak(&owner); }

// ---------------------------------------------------------------------------
// Bounded items behind VM handles

namespace {
// The release function given to the handle table. It must mirror Create: the set comes from
// HeapAllocate with this size, not from NewNavRecord.
void DestroyBoundedItems(void* object) {
  auto* items = static_cast<NavBoundedItems*>(object);
  items->items.count = 0;
  items->items.Free();
  items->~NavBoundedItems();
  HeapFreeSized(items, sizeof(NavBoundedItems));
}
}  // namespace

bool NavItemsHandle::Create() {
  Release();
  void* memory = HeapAllocate(sizeof(NavBoundedItems));
  if (memory == nullptr) return false;
  auto* items = ::new (memory) NavBoundedItems();
  const int32_t index = platform::GetVmHandleTable()->Acquire(items, &DestroyBoundedItems);
  // Without a handle the table does not own the set, so it is destroyed here; the handle stays
  // empty, as Release left it.
  if (index < 0) {
    DestroyBoundedItems(items);
    return false;
  }
  record = items;
  slot = index;
  return true;
}

namespace {
// The script thread and the world-loading thread both take and drop counts
// of the edge sets, whose handle-table counts are plain: every change of
// them goes under this lock.
Mutex g_itemsCountLock;
}  // namespace

void NavItemsHandle::Assign(const NavItemsHandle& source) {
  // Read before the release: the source may be this handle.
  NavBoundedItems* const sourceRecord = source.record;
  const int32_t sourceSlot = source.slot;
  if (sourceRecord != nullptr) {
    // The source's count is raised first, so assigning a handle to itself goes 1, 2, 1 and never
    // reaches zero. The lock ends with this block because Release takes it again.
    MutexLock lock(g_itemsCountLock);
    platform::GetVmHandleTable()->AddCount(sourceSlot);
  }
  Release();
  record = sourceRecord;
  slot = sourceSlot;
}

void NavItemsHandle::Release() {
  if (record == nullptr) return;
  {
    MutexLock lock(g_itemsCountLock);
    platform::GetVmHandleTable()->Release(slot);
  }
  // A null record alone marks the handle empty; the slot keeps its old number and is not read
  // again until it is replaced.
  record = nullptr;
}

// ---------------------------------------------------------------------------
// Registered records

NavLibraryRecord::~NavLibraryRecord() {
  ReleaseNavTrackedObject(this);
  object.Reset();
  ReleaseWeak(&owner);
}

ObjectListJob* NavLibraryRecord::Registry() { return GetNavModuleGlobals().registry1; }

// The registry still lists the record at this point, so it gets the release function and frees the
// record once the entry is out.
void NavLibraryRecord::PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*)) {
  registry->RemoveAndRelease(record, release);
}

NavRegisteredRecord::~NavRegisteredRecord() {
  edges.Release();
  object.Reset();
  ReleaseWeak(&owner);
}

ObjectListJob* NavRegisteredRecord::Registry() { return GetNavModuleGlobals().registry4; }

void NavRegisteredRecord::PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*)) {
  registry->RemoveAndRelease(record, release);
}

NavLibraryRecord* NewNavLibraryRecord() {
  NavLibraryRecord* record = NewNavRecord<NavLibraryRecord>();
  // The record is added only when fully built. Without a registry it is still valid, but nothing
  // runs it each frame, and its last release destroys it directly.
  if (record != nullptr && NavLibraryRecord::Registry() != nullptr) NavLibraryRecord::Registry()->Add(record);
  return record;
}

NavRegisteredRecord* NewNavRegisteredRecord() {
  NavRegisteredRecord* record = NewNavRecord<NavRegisteredRecord>();
  if (record != nullptr && NavRegisteredRecord::Registry() != nullptr) NavRegisteredRecord::Registry()->Add(record);
  return record;
}

NavPathFollower::~NavPathFollower() {
  NavHandleRecord::Destroy(&handle);
  ReleaseNavRecord(&path);
  name = EngineString();
  owner.Release();
}

ObjectListJob* NavPathFollower::Registry() { return GetNavModuleGlobals().registry2; }

void NavPathFollower::PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*)) {
  registry->RemoveAndRelease(record, release);
}

NavPathFollower* NewNavPathFollower() {
  NavPathFollower* record = NewNavRecord<NavPathFollower>();
  if (record != nullptr && NavPathFollower::Registry() != nullptr) NavPathFollower::Registry()->Add(record);
  return record;
}

namespace {
// The job bases receive the address of this pointer, not its value, so it needs static storage
// that outlives the nodes.
const char* const kEmptyJobName = "";
}

NavTrackingJob::NavTrackingJob() : JobNode(&kEmptyJobName, 1, false) {}

NavTrackingJob::~NavTrackingJob() {
  for (int32_t i = 0; i < sparePairs.count; ++i) ReleaseNavRecord(&ArrayAt<NavWeakPair*>(sparePairs, i));
  sparePairs.Free();
  for (int32_t i = 0; i < volumes.count; ++i) ArrayAt<WeakRef>(volumes, i).Release();
  volumes.Free();
  for (int32_t i = 0; i < markers.count; ++i) ArrayAt<ScriptRef>(markers, i).Reset();
  markers.Free();
  for (int32_t i = 0; i < observers.count; ++i) {
    NavObserverRecord* observer = ArrayAt<NavObserverRecord*>(observers, i);
    // Others may hold the observer beyond this job, so its flag is cleared before the job's count
    // goes.
    observer->tracked = 0;
    ReleaseNavRecord(&observer);
  }
  observers.Free();
  owner.Release();
}

bool NavTrackingJob::AddObserver(NavObserverRecord* observer) {
  if (observer == nullptr || IndexOfPointer(observers, observer) >= 0) return false;
  // The array grows before the count and the flag change, so running out of memory leaves the
  // observer untouched.
  if (observers.Grow(ElementWordOf<NavObserverRecord*>(), &observer) == nullptr) return false;
  AddNavRecordRef(observer);
  observer->tracked = 1;
  return true;
}

bool NavTrackingJob::RemoveObserver(NavObserverRecord* observer) {
  const int32_t i = IndexOfPointer(observers, observer);
  if (i < 0) return false;
  // The last entry fills the gap: removing A from [A, B, C] leaves [C, B], so order is not kept.
  ArrayAt<NavObserverRecord*>(observers, i) = ArrayAt<NavObserverRecord*>(observers, observers.count - 1);
  --observers.count;
  observer->tracked = 0;
  // This may destroy the observer, so the flag is written before it and nothing reads the record
  // afterwards.
  ReleaseNavRecord(&observer);
  return true;
}

NavUpdateJob::NavUpdateJob() : IndexedJobNode(&kEmptyJobName, false) {}

NavUpdateJob::~NavUpdateJob() {
  MarkPendingIfIndexed();
  for (int k = 2; k >= 0; --k) refs[k].Reset();
  owner.Release();
}

NavUpdateJob* NewNavUpdateJob() {
  NavUpdateJob* record = NewNavRecord<NavUpdateJob>();
  // Registration waits until the constructor has finished, so the scheduler never sees a
  // half-built node.
  if (record != nullptr) record->RegisterIndexed();
  return record;
}

NavVolumeRecord::~NavVolumeRecord() {
  // The link is unregistered while its end objects and points are still in place, and only when it
  // was registered and a mesh is loaded.
  if (id != -1 && GetLoadedMeshInstance() != nullptr) NavLinkUnregister(this);
  for (int k = 4; k >= 0; --k) refs[k].Reset();
  owner.Release();
  // Every registry entry finds the link dead from here on.
  WeakRefBlock::DetachTarget(&weakBlock);
  ReleaseClearingWeak(&self);
}

NavRouteResult::NavRouteResult(const NavRouteResult& other)
    : distance(other.distance), turn(other.turn), kind(other.kind), unset(other.unset) {
  for (int k = 0; k < 5; ++k) vectors[k] = other.vectors[k];
  // When the entries cannot be allocated, the copy keeps the plain values and holds zero entries.
  if (other.items.size > 0 && ReserveEntries(other.items.size)) {
    std::memcpy(items.data, other.items.data, sizeof(NavRouteStepEntry) * static_cast<size_t>(other.items.size));
    items.size = other.items.size;
  }
}

bool NavRouteResult::ReserveEntries(int32_t n) {
  // The top bit of the capacity word marks storage this result does not own, which counts as
  // capacity 0; otherwise the low 30 bits hold the capacity.
  const int32_t capacity = (items.capacityWord & 0x80000000u) != 0 ? 0 : static_cast<int32_t>(items.capacityWord & 0x3fffffffu);
  if (n <= capacity) return true;
  // Growth at least doubles: from empty, room for 3 allocates 3, and then room for 4 allocates
  // max(4, 6) = 6.
  const int32_t grown = std::max(n, 2 * capacity);
  void* block = HeapAllocate(sizeof(NavRouteStepEntry) * static_cast<size_t>(grown));
  if (block == nullptr) return false;
  if (items.size > 0) std::memcpy(block, items.data, sizeof(NavRouteStepEntry) * static_cast<size_t>(items.size));
  // The old block is freed only if owned, and only after its entries were copied; a failed
  // allocation above leaves everything as it was.
  if ((items.capacityWord & 0x80000000u) == 0 && items.data != nullptr) HeapFree(items.data);
  items.data = block;
  items.capacityWord = static_cast<uint32_t>(grown);
  return true;
}

NavRouteResult::~NavRouteResult() {
  if ((items.capacityWord & 0x80000000u) == 0 && items.data != nullptr) HeapFree(items.data);
  items = {};
}

// ---------------------------------------------------------------------------
// The world's operations

NavMeshInstance* NavWorldState::GetMesh() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr ? world->meshRuntime : nullptr;
}

bool NavWorldState::HasMesh() { return GetMesh() != nullptr; }

void NavWorldState::SetEnabled(uint8_t value) {
  if (NavWorldState* world = GetNavWorldState()) world->enabled = value;
}

void NavWorldState::RequestRebuild(uint8_t force) {
  NavWorldState* world = GetNavWorldState();
  // This only raises the flag; a forced request passes even when auto rebuild is off.
  if (world != nullptr && (world->autoRebuild != 0 || force != 0)) world->rebuildRequested = 1;
}

namespace {
int32_t FindTracked(const NavWorldState& world, const void* object) {
  for (int32_t i = 0; i < world.trackedObjects.count; ++i)
    if (ArrayAt<WeakRef>(world.trackedObjects, i).Get() == object) return i;
  return -1;
}
}  // namespace

void NavWorldState::AddTrackedObject(void* object) {
  NavWorldState* world = GetNavWorldState();
  if (world == nullptr || FindTracked(*world, object) >= 0) return;
  WeakRef ref;
  // A tracked object's first member is its weak block pointer, so the object's address is also the
  // address of that slot.
  if (object != nullptr) ref.Assign(object, static_cast<WeakRefBlock**>(object));
  auto* slot = static_cast<WeakRef*>(world->trackedObjects.Grow(ElementWordOf<WeakRef>()));
  // On failure the local reference gives its count back and no rebuild is requested.
  if (slot == nullptr) return;
  ::new (slot) WeakRef(std::move(ref));
  if (world->autoRebuild != 0) world->rebuildRequested = 1;
}

void NavWorldState::RemoveTrackedObject(void* object) {
  NavWorldState* world = GetNavWorldState();
  if (world == nullptr) return;
  const int32_t i = FindTracked(*world, object);
  if (i < 0) return;
  EngineArray& list = world->trackedObjects;
  WeakRef& entry = ArrayAt<WeakRef>(list, i);
  entry = std::move(ArrayAt<WeakRef>(list, list.count - 1));
  // The array only loses a count below, so the vacated last slot is destroyed by hand.
  ArrayAt<WeakRef>(list, list.count - 1).~WeakRef();
  --list.count;
  if (world->autoRebuild != 0) world->rebuildRequested = 1;
}

int32_t NavWorldState::TrackedObjectCount() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr ? world->trackedObjects.count : 0;
}

}  // namespace engine
