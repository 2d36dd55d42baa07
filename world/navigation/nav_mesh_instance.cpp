/*
 * Builds a mesh, an object table, a query mediator and a library world from a resource's blobs,
 * then advances that world in service cycles that can span several frames. A cycle opens when the
 * cursor has reached the end of the service list: a section is chosen and the list is refilled
 * with weak references to the tracked objects. Each Step then services the next slice, and the one
 * that reaches the end finishes the world step. The list, the cursor and the last section are file
 * globals, so instances share them, and an object added during a cycle waits for the next refill.
 */
#include "world/navigation/nav_mesh_instance.h"

#include <algorithm>
#include <new>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/profiler_marks.h"
#include "engine/atomics.h"
#include "engine/memory.h"
#include "physics/physics_job_queue.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_records.h"

namespace engine {

namespace {

const char* const kInstanceName = "";
constexpr const char* kStepMark = "NavMeshInstance::Step";
constexpr const char* kStepDetail = "navigation world";
constexpr const char* kPrepareMark = "nav prepare";
constexpr const char* kSectionsMark = "nav sections";
constexpr const char* kCharactersMark = "nav characters";
constexpr const char* kFinishMark = "nav finish";
// With 200 tracked objects a cycle takes three frames of 80, 80 and 40, and the fourth frame opens
// the next one.
constexpr int32_t ServicePerFrame = 80;
constexpr float WorldScale = 1.0f;
constexpr float WorldFloat = 0.5f;
constexpr uint32_t SectionIdleState = 11;
constexpr uint32_t SectionCurrentState = 13;
constexpr uint32_t WeakRefWord = 0x8000008;
constexpr uint32_t PointerWord = ElementWordOf<void*>();

int32_t g_listOnce = 0;
EngineArray* g_serviceList = nullptr;  // WeakRef
int32_t g_cursor = 0;
int32_t g_lastSection = 0;

// Made on first use and never deleted: Reset frees the array's storage but keeps the array object,
// so this reference stays valid afterwards.
EngineArray& ServiceList() {
  RunOnce(&g_listOnce, [] { g_serviceList = new EngineArray(); });
  return *g_serviceList;
}

// Each reference is released before the count drops, because the refill constructs new ones over
// the same slots and would lose the old ones. The storage itself is kept for the next cycle.
void EmptyWeakRefs(EngineArray& list) {
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<WeakRef>(list, i).Release();
  list.count = 0;
}

// Null once the object has died, which can happen between two frames of one cycle, so callers test
// every result.
NavTrackedObject* EntryAt(const EngineArray& list, int32_t i) { return ArrayAt<WeakRef>(list, i).GetAs<NavTrackedObject>(); }

// Holds a counted reference to the object table while it listens.
class TableListener : public nav::NavWorldListener {
 public:
  explicit TableListener(NavObjectTable* table) : table_(table) {
    referenceWord = nav::OwnObjectWord;
    nav::AddLibraryReference(table_);
  }
  ~TableListener() override { nav::ReleaseLibraryReference(table_); }

 private:
  NavObjectTable* table_;
};

// Returns the object with one count that the caller must release, or null for an empty blob or one
// that does not load. T has to match cls, as the cast is unchecked.
template <class T>
T* TakeObject(const std::vector<uint8_t>& blob, nav::NavClass cls) {
  if (blob.empty()) return nullptr;
  nav::NavLoadedContainer* container = nav::LoadObject(blob.data(), blob.size());
  if (container == nullptr) return nullptr;
  auto* object = static_cast<T*>(container->GetObject(cls));
  // The object gets its own count before the container is let go, since the container's release
  // could otherwise take the object with it.
  nav::AddLibraryReference(object);
  nav::ReleaseLibraryReference(container);
  return object;
}

}  // namespace

// ---------------------------------------------------------------------------

NavDataResource* NavDataResource::FromBytes(const void* bytes, size_t size) {
  nav::NavResourceBlobs blobs;
  if (!nav::ParseResource(bytes, size, &blobs)) return nullptr;
  // Only the blobs come from the bytes; the settings keep their defaults of 0.25 and 0.4.
  auto* resource = new NavDataResource();
  if (resource != nullptr) resource->blobs = std::move(blobs);
  return resource;
}

NavTrackedObject::~NavTrackedObject() { WeakRefBlock::DetachTarget(&weakBlock); }

NavObjectTable::~NavObjectTable() {
  records.Free();
  nav::ReleaseLibraryReference(data);
}

// Rebuilds the flat copy and the per-type entries from the loaded table. A null table empties
// everything and still counts as success. When the final copy fails, the entries and the counted
// table are already in place.
bool NavObjectTable::Fill(nav::NavObjectData* loaded) {
  constexpr uint32_t word = ElementWordOf<nav::NavObjectRecord>();
  records.count = 0;
  for (auto& entries : byType) entries.clear();
  // The new count is taken before the old one is dropped, so filling again with the table already
  // held cannot destroy it in between.
  nav::AddLibraryReference(loaded);
  nav::ReleaseLibraryReference(data);
  data = loaded;
  if (data == nullptr) return true;
  // Entries in table order within their type: the packed index the library
  // answers is the place in that order.
  for (const nav::NavObjectRecord& r : data->records) {
    NavObjectEntry entry;
    entry.name = InternedString::FromCString(r.name);
    entry.flag = r.flag;
    entry.idWord = r.idWord;
    entry.firstLink = r.firstLink;
    entry.secondLink = r.secondLink;
    entry.sub.position = nav::Vector4ToFloat3(r.position);
    entry.sub.costLow = r.costLow;
    entry.sub.costHigh = r.costHigh;
    byType[r.type].push_back(entry);
  }
  return records.ConstructFrom(static_cast<int32_t>(data->records.size()), word, data->records.data());
}

int32_t NavObjectTable::GetType(uint32_t id) const { return data != nullptr ? data->GetType(id) : -1; }
int32_t NavObjectTable::GetIndex(uint32_t id) const { return data != nullptr ? data->GetIndex(id) : -1; }
bool NavObjectTable::GetPoints(uint32_t id, Vector4 rows[3]) const {
  return data != nullptr && data->GetPoints(id, rows);
}
bool NavObjectTable::GetEndPointsType2(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const {
  return data != nullptr && data->GetEndPointsType2(id, position, first, second);
}
bool NavObjectTable::GetEndPointsType5(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const {
  return data != nullptr && data->GetEndPointsType5(id, position, first, second);
}

// Takes what GetType and GetIndex answer: their -1 for an unknown id is turned away here, before
// the packed index is decoded, and gives null.
const NavObjectEntry* NavObjectTable::Entry(int32_t type, int32_t packedIndex) const {
  if (type < 0 || type >= TypeCount || packedIndex < 0) return nullptr;
  const auto index = static_cast<size_t>(nav_build::RecordIndex(packedIndex));
  return index < byType[type].size() ? &byType[type][index] : nullptr;
}

// ---------------------------------------------------------------------------

NavMeshInstance::NavMeshInstance(NavDataResource* resource) : JobNode(&kInstanceName, 1, false, -1) {
  // 1.
  dataResource = resource;
  // This count is given back in the destructor. Without a resource the constructor stops here with
  // every library pointer null, and Step then skips its library calls.
  if (dataResource != nullptr) dataResource->AddRef();
  if (dataResource == nullptr) return;
  const nav::NavResourceBlobs& blobs = dataResource->blobs;
  // 2.
  if (auto* mesh = TakeObject<nav::NavMeshData>(blobs.blobs[0], nav::NavClass::Mesh)) {
    meshInstance = new nav::NavMeshInstanceObject(mesh);
    nav::ReleaseLibraryReference(mesh);
  }
  // 3.
  if (auto* objects = TakeObject<nav::NavObjectData>(blobs.blobs[1], nav::NavClass::ObjectTable)) {
    objectTable = new NavObjectTable();
    objectTable->Fill(objects);
    // Fill has taken the table's own count, so the one from TakeObject can go.
    nav::ReleaseLibraryReference(objects);
  }
  // 4.
  queryMediator = TakeObject<nav::NavQueryMediator>(blobs.blobs[2], nav::NavClass::Mediator);
  // 5.
  nav::NavWorldSettings settings;
  nav::InitWorldSettings(&settings, NavUpVector, WorldScale, 1);
  world = nav::CreateWorld(settings);
  if (world == nullptr) return;
  if (meshInstance != nullptr) {
    sectionObject = nav::MakeSectionObject(meshInstance);
    nav::ConfigureMeshInstance(meshInstance);
    nav::AddMeshInstance(world, meshInstance, sectionObject, queryMediator, 1);
  }
  // 6.
  if (objectTable != nullptr) {
    tableListener = new TableListener(objectTable);
    nav::AddWorldListener(world, tableListener);
  }
  linkListener = new NavLinkListener();
  nav::AddWorldListener(world, linkListener);
  world->worldFloat = WorldFloat;
  world->setUp = 1;
  stepper = new nav::NavStepper(world);
  stepper->flags &= ~1u;
  stepper->started = 1;
}

NavMeshInstance::~NavMeshInstance() {
  // A listener exists only if the world was made, so the world needs no test here. Both listeners
  // leave the world before its count is released further down.
  if (tableListener != nullptr) {
    nav::RemoveWorldListener(world, tableListener);
    delete tableListener;
  }
  if (linkListener != nullptr) {
    // The registry drops its pointer first, as the release below may end the listener.
    NavLinkRegistry::ForgetListener(static_cast<NavLinkListener*>(linkListener));
    nav::RemoveWorldListener(world, linkListener);
    nav::ReleaseLibraryReference(linkListener);
  }
  trackedObjects.Free();
  if (dataResource != nullptr) CountedObject::Release(dataResource);
  nav::ReleaseLibraryReference(stepper);
  nav::ReleaseLibraryReference(currentSection);
  nav::ReleaseLibraryReference(world);
  nav::ReleaseLibraryReference(sectionObject);
  nav::ReleaseLibraryReference(objectTable);
  nav::ReleaseLibraryReference(queryMediator);
  nav::ReleaseLibraryReference(meshInstance);
}

void NavMeshInstance::SetupDependencies() {
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(this, FrameUpdateNode);
}

// Stores a bare pointer, with no count and no test for duplicates. The object must be removed
// before it dies, because the next cycle start reads the pointer. One added twice is serviced
// twice a cycle and needs two removals.
void NavMeshInstance::AddTrackedObject(NavTrackedObject* object) { trackedObjects.Grow(PointerWord, &object); }

// The last pointer fills the gap, so order is not kept: removing A from A, B, C leaves C, B. The
// service list is not touched, so an object removed during a cycle can still be serviced until the
// next refill, unless it dies first.
void NavMeshInstance::RemoveTrackedObject(NavTrackedObject* object) {
  for (int32_t i = 0; i < trackedObjects.count; ++i) {
    if (ArrayAt<NavTrackedObject*>(trackedObjects, i) != object) continue;
    ArrayAt<NavTrackedObject*>(trackedObjects, i) = ArrayAt<NavTrackedObject*>(trackedObjects, trackedObjects.count - 1);
    --trackedObjects.count;
    return;
  }
}

const NavDataResource::Settings* NavMeshInstance::GetDataSettings() const {
  return dataResource != nullptr ? &dataResource->settings : nullptr;
}

// Searches from the section after the last chosen one and comes to that one last: with four
// sections and 2 chosen before, the order is 3, 0, 1, 2. Null, disabled and unready sections are
// passed over. If none qualifies, the current section is kept but stays in the idle state set at
// the top.
void NavMeshInstance::SelectNextSection() {
  if (currentSection != nullptr) currentSection->stateWord = SectionIdleState;
  if (world == nullptr) return;
  const auto n = static_cast<int32_t>(world->sections.size());
  for (int32_t i = 0; i < n; ++i) {
    // The remainder also brings an index left by an earlier world with more sections back into
    // range. With no sections the loop body never runs, so n is not zero here.
    const int32_t k = (g_lastSection + i + 1) % n;
    nav::NavSection* section = world->sections[static_cast<size_t>(k)];
    if (section == nullptr || section->disabled != 0 || nav::IsSectionReady(section) == 0) continue;
    // Counted before the old section is released, because the search can come round to the same
    // section.
    nav::AddLibraryReference(section);
    nav::ReleaseLibraryReference(currentSection);
    currentSection = section;
    section->stateWord = SectionCurrentState;
    g_lastSection = k;
    return;
  }
}

void NavMeshInstance::Step() {
  // 1.
  void* queue = nullptr;
  uint32_t queueWord = 0;
  // The queue stays null when physics jobs are not in use or not multithreaded; the library calls
  // then get null, and Finish at the end is skipped to match.
  if (PhysicsJobQueue::InUse() && PhysicsJobQueue::Multithreaded()) queue = PhysicsJobQueue::Open(&queueWord, 0, 0, 0);
  // 2.
  EngineArray& list = ServiceList();
  WriteProfilerOpeningMark(kStepMark, kStepDetail);
  // 3.
  const bool cycle = g_cursor >= list.count;
  if (cycle && world != nullptr) {
    SelectNextSection();
    nav::PrepareWorldStep(world, queue);
  }
  // 4.
  WriteProfilerMark(kPrepareMark);
  // 5.
  if (cycle) {
    if (world != nullptr) nav::UpdateWorldSections(world, queue);
    EmptyWeakRefs(list);
    for (int32_t i = 0; i < trackedObjects.count; ++i) {
      WeakRef* ref = static_cast<WeakRef*>(list.Grow(WeakRefWord));
      // When memory runs out the cycle goes on with the objects listed so far; the others get
      // another chance at the next refill.
      if (ref == nullptr) break;
      // The slot may hold bytes of an earlier reference, so an empty one is constructed before
      // anything is assigned to it.
      new (ref) WeakRef();
      ref->Assign(ArrayAt<NavTrackedObject*>(trackedObjects, i));
    }
    g_cursor = 0;
  }
  // 6.
  WriteProfilerMark(kSectionsMark);
  // 7.
  const int32_t end = std::min(g_cursor + ServicePerFrame, list.count);
  // Scripts write characters' library agents between steps: the step holds
  // the lock their calls take.
  lock.Lock();
  nav::MiddlewareArray objects, gathered;
  for (int32_t i = g_cursor; i < end; ++i) {
    NavTrackedObject* object = EntryAt(list, i);
    if (object == nullptr) continue;
    // Runs before the library object is asked for, so what it changes is already in place when the
    // library steps. It runs, like AfterStep, even for objects that have no library object.
    object->BeforeStep();
    nav::NavSteppedObject* libraryObject = object->GetLibraryObject();
    if (libraryObject == nullptr) continue;
    objects.Append(&libraryObject, sizeof(void*));
    libraryObject->GatherEntries(&gathered);
  }
  // 8.
  if (world != nullptr) nav::StepCharacters(world, FrameDeltaTime, gathered, objects, queue);
  // 9.
  for (int32_t i = g_cursor; i < end; ++i)
    if (NavTrackedObject* object = EntryAt(list, i)) object->AfterStep();
  // AfterStep has run under the lock too, so it sees the step's results before a waiting script
  // call can write over them.
  lock.Unlock();
  g_cursor = end;
  // Both arrays hold only pointers; freeing them leaves the objects alone.
  objects.Free(sizeof(void*));
  gathered.Free(sizeof(void*));
  // 10.
  WriteProfilerMark(kCharactersMark);
  // 11.
  if (g_cursor >= list.count && world != nullptr) {
    nav::MiddlewareArray finishing;
    for (int32_t i = 0; i < list.count; ++i) {
      NavTrackedObject* object = EntryAt(list, i);
      nav::NavSteppedObject* libraryObject = object != nullptr ? object->GetLibraryObject() : nullptr;
      if (libraryObject != nullptr) finishing.Append(&libraryObject, sizeof(void*));
    }
    nav::FinishWorldStep(world, finishing.Items<nav::NavSteppedObject*>(), finishing.count, queue);
    finishing.Free(sizeof(void*));
  }
  // 12.
  if (queue != nullptr) PhysicsJobQueue::Finish();
  // 13.
  WriteProfilerMark(kFinishMark);
}

// ---------------------------------------------------------------------------

int32_t NavServiceState::Cursor() { return g_cursor; }
int32_t NavServiceState::Count() { return ServiceList().count; }
int32_t NavServiceState::LastSection() { return g_lastSection; }

// The references are released while the storage still exists. With count and cursor both zero, the
// next Step opens a new cycle.
void NavServiceState::Reset() {
  EngineArray& list = ServiceList();
  EmptyWeakRefs(list);
  list.Free();
  g_cursor = 0;
  g_lastSection = 0;
}

// Null without a world record, without an instance, or when the instance has no mesh, so callers
// need one test only.
NavMeshInstance* GetLoadedMeshInstance() {
  NavWorldState* world = GetNavWorldState();
  NavMeshInstance* instance = world != nullptr ? world->meshRuntime : nullptr;
  return instance != nullptr && instance->IsLoaded() ? instance : nullptr;
}

void NavTrackingData::Clear() {
  markerPoints.Free();
  for (int32_t i = 0; i < regions.count; ++i) {
    // The three inner arrays are freed before the storage of the records that hold them, since
    // their pointers are lost with it.
    NavRegionRecord& r = ArrayAt<NavRegionRecord>(regions, i);
    r.seen.Free();
    r.candidates.Free();
    r.entries.Free();
  }
  regions.Free();
}

NavTrackingData* GetNavRegionTable() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr && world->meshRuntime != nullptr ? &world->meshRuntime->tracking : nullptr;
}

}  // namespace engine
