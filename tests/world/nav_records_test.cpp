/*
 * Checks the native records and containers behind navigation: their start values, when they are
 * released, and how their storage grows. The record tests follow one reference count. A record
 * starts at 1, each added holder raises it, and the release that takes the last count clears weak
 * references, leaves a registry's list or takes a job out of the scheduler. The container tests
 * compare exact capacities, because growth depends on the old capacity, on the need and on whether
 * the storage is owned. Several tests reach into module-wide state, such as the registry pointer,
 * the indexed job nodes and the scheduler, so they depend on leaving it as they found it.
 */
#include "world/navigation/nav_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/jobs/object_list_job.h"
#include "platform/navmesh/navmesh.h"
#include "world/navigation/nav_library_data.h"
#include "world/navigation/nav_module.h"
#include "world/timeline/timeline_natives.h"

namespace engine {
namespace {

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. The
// result is the exact bit pattern of the float.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(NavRecords, StartValues) {
  // Compared as bits because EXPECT_FLOAT_EQ accepts neighbours up to 4 units in the last place,
  // and a marker value has to match exactly.
  EXPECT_EQ(Bits(NavUnsetFloat), 0x445e38d5u);
  NavObserverRecord observer;
  NavLocateRecord locate;
  NavParamRecord params;
  NavRegisteredRecord registered;
  NavLibraryRef libraryRef;
  NavRouteResult route;
  NavRouteStep step;
  NavPointSet points;
  struct Case {
    const char* what;
    float actual, expected;
  };
  // Float members and integer members go into separate tables, so that integers are compared
  // exactly and floats with the small tolerance of EXPECT_FLOAT_EQ. The text of a row is printed
  // on failure, since the line number alone would not tell which row failed.
  const Case cases[] = {
      {"observer min range", observer.minRange, 0.0f},
      {"observer max range", observer.maxRange, 0.0f},
      {"observer search radius", observer.searchRadius, 3.0f},
      {"observer axis y", observer.axis.y, NavUpAxis.y},
      {"observer location x", observer.location.position.x, NavUnsetPoint.x},
      {"observer anchor z", observer.anchor.position.z, NavUnsetPoint.z},
      {"locate radius", locate.radius, 3.0f},
      {"locate anchor y", locate.cache.anchor.y, NavUpAxis.y},
      {"param 0", params.values[0], 0.55f},
      {"param 1", params.values[1], -1.0f},
      {"param 8", params.values[8], -1.0f},
      {"registered max distance", registered.maxDistance, 1.0f},
      {"registered max angle", registered.maxAngle, 60.0f},
      {"motion 1", libraryRef.parameters->values[1], 5.64f},
      {"motion 6", libraryRef.parameters->values[6], 3.926991f},
      {"motion box min", libraryRef.parameters->boxMin[3], -NavLibraryExtent},
      {"motion tuning 5", libraryRef.parameters->tuning[5], 100.0f},
      {"route unset", route.unset, NavUnsetFloat},
      {"route vector", route.vectors[4].y, NavExtentVector.y},
      {"step unset", step.unset, NavUnsetFloat},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.actual, c.expected) << c.what;
  struct IntCase {
    const char* what;
    int64_t actual, expected;
  };
  // Values are widened to 64 bits, so 0x80000000 stays a positive number beside the -1 rows. The
  // mode row packs two fields into one number: 21 is modeA 2 and modeB 1.
  const IntCase ints[] = {
      {"counts start at 1", observer.count, 1},
      {"observer faces", observer.location.face, -1},
      {"observer region", observer.region, -1},
      {"observer silent", observer.silent, 0},
      {"observer tracked", observer.tracked, 0},
      {"locate face", locate.cache.location.face, -1},
      {"locate pinned", locate.cache.pinned, 0},
      {"param flag", params.flag, 1},
      {"registered side", registered.side, 1},
      {"registered kind", registered.kind, 1},
      {"registered last state", registered.lastState, 0},
      {"motion count", libraryRef.parameters->referenceWord & 0xffff, 1},
      {"motion slots", libraryRef.parameters->slots, 16},
      {"motion modes", libraryRef.parameters->modeA * 10 + libraryRef.parameters->modeB, 21},
      {"route kind", route.kind, 6},
      {"route items capacity word", route.items.capacityWord, 0x80000000},
      {"step kind", step.kind, 127},
      {"point set marks", points.usage.applied, 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(c.actual, c.expected) << c.what;
  // Asserted, not just expected, because the next line reads element 0. The distance passed in is
  // kept, while the link and the direction stay at their unset values until something fills them.
  ASSERT_TRUE(points.AddPoint({1, 2, 3}, 0.5f));
  const NavPointEntry& p = ArrayAt<NavPointEntry>(points.points, 0);
  EXPECT_EQ(p.link.index, -1);
  EXPECT_FLOAT_EQ(p.direction.x, NavUnsetPoint.x);
  EXPECT_FLOAT_EQ(p.switchDistance, 0.5f);
}

// Stands in for an object that can be weakly referenced. It owns the head of its weak block and
// detaches it on destruction, so a WeakRef left behind does not point at a dead target.
struct Target {
  WeakRefBlock* weak = nullptr;
  ~Target() { WeakRefBlock::DetachTarget(&weak); }
};

// The count runs 1 after creation, 2 after the added reference, 1 after the first release and 0
// when the holder's scope ends. The owner may be cleared only at the last step.
TEST(NavRecords, ASecondHolderKeepsTheMembersAndTheLastReleaseClearsTheOwner) {
  Target observerObject;
  NavObserverRecord* observer = NewNavRecord<NavObserverRecord>();
  ASSERT_NE(observer, nullptr);
  observer->owner.Assign(&observerObject, &observerObject.weak);
  WeakRef pairsView;  // a marker pair's weak reference to the observer object
  pairsView.Assign(&observerObject, &observerObject.weak);
  AddNavRecordRef(observer);
  // Takes the address of the pointer, yet leaves the pointer usable here because a count remains;
  // the next lines still read through it.
  ReleaseNavRecord(&observer);
  EXPECT_EQ(observer->count, 1);
  EXPECT_TRUE(observer->owner.IsAlive()) << "a release at count 2 keeps the members";
  {
    // The holder takes over the remaining count without adding one, so its destructor makes the
    // last release. observerObject is still in scope afterwards, which shows that the record
    // cleared the weak block and not the destructor of Target.
    NavRecordHolder<NavObserverRecord> holder(observer);
  }
  EXPECT_FALSE(pairsView.IsAlive()) << "the observer's last release clears its object's block";
}

class Counted : public navmesh::LibraryObject {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// A map grows when twice its entries exceed its buckets. With 17 buckets, 8 entries need 16 and
// fit, while 9 need 18 and force a rehash. The small table goes to the prime after 4 x 17 and the
// large map below to the prime after 2 x 10,007.
TEST(NavRecords, MeshTableGrowsByItsRuleAndReleasesItsRecords) {
  NavMeshTable table;
  // Returns the address of the value slot, holding null for a new key. The record stored there
  // next belongs to the table from then on, and NavMeshTableClear releases it.
  NavMeshRecord** first = NavMeshTableFindOrInsert(&table, EngineString("base"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, nullptr);
  EXPECT_EQ(table.BucketCount(), 17u);
  *first = NewNavRecord<NavMeshRecord>();
  for (int i = 1; i < 8; ++i) NavMeshTableFindOrInsert(&table, EngineString(std::to_string(i).c_str()));
  EXPECT_EQ(table.BucketCount(), 17u);
  NavMeshTableFindOrInsert(&table, EngineString("ninth"));
  EXPECT_EQ(table.BucketCount(), 71u) << "17 < 2 x 9 rehashes to NextPrime(68)";
  // Looking up a present key gives the slot that already exists, so this call adds no entry.
  EXPECT_EQ(NavMeshTableFindOrInsert(&table, EngineString("base")), table.FindValue(EngineString("base")));
  NavMeshTableClear(&table);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.BucketCount(), 0u);

  // The same rule on any chained map of the module.
  EngineStringMap big;
  // Sized up front so the inserts below stay under the limit: 2 x 5,003 is 10,006, just inside
  // 10,007. One more entry makes 10,008 and crosses it.
  big.Rehash(10007);
  for (int i = 0; i < 5003; ++i) big.InsertOrAssign(EngineString(std::to_string(i).c_str()), nullptr);
  ASSERT_EQ(big.BucketCount(), 10007u);
  EXPECT_FALSE(GrowChainedMap(&big)) << "2 x 5,003 fits";
  big.InsertOrAssign(EngineString("one more"), nullptr);
  GrowChainedMap(&big);
  EXPECT_EQ(big.BucketCount(), 20021u) << "NextPrime(2 x 10,007)";
}

TEST(NavRecords, RegisteredRecordsWaitForTheirRegistry) {
  NavModuleGlobals& g = GetNavModuleGlobals();
  ASSERT_EQ(g.registry4, nullptr);
  ObjectRegistry<NavRegisteredRecord> registry(&NavEdgeWatchStep, "", 1);
  // The registry lives on this test's stack while the module holds its address, so the pointer has
  // to be set back to null before the test returns.
  g.registry4 = &registry;
  NavRegisteredRecord* record = NewNavRegisteredRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->edges.Create());
  const int32_t slot = record->edges.slot;
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 1);
  NavItemsHandle shared;
  // Sharing raises the count of the same table slot instead of making a second set. This second
  // holder also keeps the slot readable after the record is gone.
  shared.Assign(record->edges);
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 2);
  shared.Assign(shared);
  EXPECT_EQ(shared.record, record->edges.record) << "a handle assigned to itself keeps its set";
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 2) << "and its one count";
  // Released before the registry applied its list: the addition and the
  // removal both wait, in that order.
  ReleaseNavRecord(&record);
  ASSERT_EQ(registry.pending.count, 2);
  EXPECT_EQ(ArrayAt<ObjectListJob::Change>(registry.pending, 0).added, 1);
  EXPECT_EQ(ArrayAt<ObjectListJob::Change>(registry.pending, 1).added, 0);
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 2) << "not freed yet";
  // Applies the addition first and the removal second, which leaves the registry empty. Only now
  // is the record freed and its handle dropped, taking the slot from 2 to 1.
  registry.ApplyPending();
  EXPECT_EQ(registry.GetCount(), 0);
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 1) << "freed after the apply";
  shared.Release();
  EXPECT_EQ(platform::GetVmHandleTable()->CountOf(slot), 0);
  EXPECT_EQ(shared.record, nullptr);
  g.registry4 = nullptr;
}

// Natives whose node a frame job may be running: let go of while a frame
// graph runs, they stay (their node in the indexed table) until it is over.
TEST(NavRecords, FrameJobOwnersLetGoOfDuringAGraphGoAfterIt) {
  // The node to check is found through the counter, which gives the index handed out last. Each
  // owner therefore has to be created directly before its check; another indexed node made in
  // between would fail the first assertion.
  const auto check = [](const char* name, JobNode* node, const std::function<void()>& release) {
    SCOPED_TRACE(name);
    const int32_t index = GetIndexedNodeCounter();
    ASSERT_EQ(GetIndexedNode(index), node);
    BeginFrameGraphRetirement();
    release();
    EXPECT_EQ(GetIndexedNode(index), node) << "kept while the graph runs";
    EndFrameGraphRetirement();
    EXPECT_EQ(GetIndexedNode(index), nullptr) << "freed at its end";
  };
  NavUpdateJob* updater = NewNavUpdateJob();
  ASSERT_NE(updater, nullptr);
  // The updater is captured by reference because ReleaseNavRecord takes the address of the
  // caller's pointer. The probe below is released by value.
  check("navigation updater", updater, [&updater] { ReleaseNavRecord(&updater); });
  // Over-aligned (it holds a job node): made the way its script class makes it.
  auto* probe = ::new (EngineAllocSecondary(sizeof(SightProbeJob), alignof(SightProbeJob))) SightProbeJob();
  // Registering puts the probe's embedded node in the indexed table, which the check reads first.
  ASSERT_TRUE(probe->Register());
  check("sight probe", &probe->node, [probe] { TimelineNative::Release(probe); });
}

TEST(NavRecords, UpdaterJobIsIndexedAndLeavesTheSchedulerWhenItGoes) {
  const int32_t counter = GetIndexedNodeCounter();
  NavUpdateJob* job = NewNavUpdateJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->count, 1);
  EXPECT_FLOAT_EQ(job->values[0], 1.0f);
  EXPECT_FLOAT_EQ(job->values[1], 1.0f);
  EXPECT_FLOAT_EQ(job->values[2], 0.5f);
  EXPECT_EQ(job->index, -1);
  EXPECT_EQ(job->flag, 0);
  for (const ScriptRef& r : job->refs) EXPECT_FALSE(r);
  // Compared as a whole word, so a stray extra bit fails here too.
  EXPECT_EQ(job->queueWord, IndexedRegisteredBit) << "a worker node, registered, no removal asked";
  EXPECT_EQ(GetIndexedNodeCounter(), counter + 1);
  EXPECT_EQ(GetIndexedNode(counter + 1), job);
  // An indexed node lives in its own table, so the list of all job nodes must not hold it as well.
  for (int32_t i = 0; i < GetAllJobNodes().count; ++i) EXPECT_NE(JobNodeAt(GetAllJobNodes(), i), job);

  // Held by the scheduler when its last holder lets go: the node must not
  // stay in the list the frame runner walks.
  FrameScheduler& scheduler = GetFrameScheduler();
  // Keeps the address after the last release for comparing only; the node is not read through it
  // again.
  JobNode* node = job;
  // Puts the job in the active list by hand, as if the scheduler held it. The first release, from
  // count 2, must leave it listed, and the second must shorten the list by one.
  ASSERT_NE(scheduler.activeIndexedNodes.Grow(JobNodePointerElementWord, &node), nullptr);
  AddNavRecordRef(job);
  ReleaseNavRecord(&job);
  EXPECT_EQ(job->count, 1) << "a second holder keeps it";
  EXPECT_EQ(job->queueWord & IndexedRemovalBit, 0u);
  const int32_t listed = scheduler.activeIndexedNodes.count;
  ReleaseNavRecord(&job);
  EXPECT_EQ(scheduler.activeIndexedNodes.count, listed - 1);
  for (int32_t i = 0; i < scheduler.activeIndexedNodes.count; ++i)
    EXPECT_NE(JobNodeAt(scheduler.activeIndexedNodes, i), node);
}

TEST(NavContainers, BuildArraysRuntimeArraysAndAppends) {
  EngineArray full, empty;
  NavBuildElement104 e;
  e.values[18] = 7;
  // Grow appends a copy of e. The low byte of the element word is 0x68, which is 104, the
  // element's size in bytes.
  for (int i = 0; i < 3; ++i) full.Grow(ElementWordOf<NavBuildElement104>(), &e);
  EXPECT_EQ(ElementWordOf<NavBuildElement104>(), 0x8000068u);
  void* storage = full.items;
  NavBuildArrays::Copy<NavBuildElement104>(&full, full);
  EXPECT_EQ(full.count, 3) << "onto itself: unchanged";
  NavBuildArrays::Copy<NavBuildElement104>(&full, empty);
  EXPECT_EQ(full.count, 0);
  EXPECT_EQ(full.items, storage) << "the old storage stays";
  EngineArray copy;
  // Copying the empty array only set the count to 0, so the three elements are still in the
  // storage and restoring the count brings them back. The new copy then gets room for exactly 3.
  full.count = 3;
  NavBuildArrays::Copy<NavBuildElement104>(&copy, full);
  EXPECT_EQ(copy.capacity, 3);
  EXPECT_EQ(ArrayAt<NavBuildElement104>(copy, 2).values[18], 7u);
  full.Free();
  copy.Free();

  navmesh::MiddlewareArray none;
  navmesh::MiddlewareArray one;
  const int64_t value = 5;
  one.Append(&value, 8);
  ASSERT_TRUE(none.CopyFrom(one, 8));
  EXPECT_TRUE(none.Owned()) << "a 0x80000000 array allocates for one element";
  int64_t borrowed[5] = {};
  navmesh::MiddlewareArray lent;
  lent.data = borrowed;
  // Storage for five values that the array may fill but must not free. Three values fit, so both
  // the pointer and the word with its not-owned bit have to survive the copy.
  lent.capacityWord = navmesh::NotOwnedBit | 5;
  navmesh::MiddlewareArray three;
  for (int i = 0; i < 3; ++i) three.Append(&value, 8);
  ASSERT_TRUE(lent.CopyFrom(three, 8));
  EXPECT_EQ(lent.data, borrowed);
  EXPECT_EQ(lent.capacityWord, navmesh::NotOwnedBit | 5);
  EXPECT_EQ(borrowed[2], 5);

  navmesh::MiddlewareArray sixteen;
  const float quads[12] = {};
  for (int i = 0; i < 7; ++i) sixteen.AppendRange16(quads, 1);
  // Brings the capacity to exactly 8 with 7 elements in use, so that appending 3 needs 10 and
  // overflows it.
  sixteen.Reserve(8, 16);
  ASSERT_EQ(sixteen.Capacity(), 8);
  EXPECT_NE(sixteen.AppendRange16(quads, 3), nullptr);
  EXPECT_EQ(sixteen.Capacity(), 16) << "max(2 x 8, 10)";
  EXPECT_EQ(sixteen.count, 10);
  // Freeing takes the element size the storage was made with: 16 for the quads, 8 for the others.
  // The borrowed array is left out because its buffer is on the stack.
  for (auto* a : {&none, &one, &three, &sixteen}) a->Free(a == &sixteen ? 16 : 8);
}

TEST(NavContainers, LibraryDataStartsEmptyCopiesWholeAndFreesOnlyItsOwnStorage) {
  using navmesh::MiddlewareArray;
  auto* fresh = new NavLibraryData();
  for (const MiddlewareArray* a : {&fresh->valueArrays.ints, &fresh->valueArrays.longs, &fresh->wide, &fresh->mid,
                                   &fresh->small}) {
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(a->capacityWord, 0x80000000u);
  }
  delete fresh;

  NavLibraryData source;
  for (int i = 0; i < 16; ++i) source.value[i] = static_cast<uint8_t>(i + 1);
  const uint32_t ints[3] = {7, 8, 9};
  const uint64_t longs[2] = {0x1122334455667788ull, 42};
  for (uint32_t v : ints) ASSERT_TRUE(source.valueArrays.ints.Append(&v, 4));
  for (uint64_t v : longs) ASSERT_TRUE(source.valueArrays.longs.Append(&v, 8));
  uint8_t element[80];
  // Each element is filled with its own byte, 0x10 to 0x14, so a wrong order or a wrong stride
  // shows up in the byte comparisons. One 80-byte buffer serves the three element sizes.
  for (int e = 0; e < 5; ++e) {
    std::memset(element, 0x10 + e, sizeof(element));
    ASSERT_TRUE(source.wide.Append(element, NavLibraryData::WideElementSize));
    ASSERT_TRUE(source.mid.Append(element, NavLibraryData::MidElementSize));
    ASSERT_TRUE(source.small.Append(element, NavLibraryData::SmallElementSize));
  }

  // Wide storage short by two: doubled (6). Mid storage borrowed and large
  // enough: kept, still not owned. Small storage owned but short: exactly 5.
  NavLibraryData copy;
  // Both owned arrays follow one rule, the larger of twice the capacity and the need. Wide has 3
  // and needs 5, so it gets 6; small has 2, doubles to 4 and gets 5.
  ASSERT_TRUE(copy.wide.Reserve(3, NavLibraryData::WideElementSize));
  // An old element in the target must be replaced and not kept in front: the count ends at 5, not
  // 6.
  ASSERT_TRUE(copy.wide.Append(element, NavLibraryData::WideElementSize));
  alignas(16) uint8_t lent[8 * 32] = {};
  copy.mid.data = lent;
  // The low bits give the room, 8 elements of 32 bytes, which matches the buffer above. The high
  // bit marks the storage as not owned.
  copy.mid.capacityWord = 0x80000000u | 8;
  ASSERT_TRUE(copy.small.Reserve(2, NavLibraryData::SmallElementSize));
  ASSERT_TRUE(copy.CopyFrom(source));
  EXPECT_EQ(std::memcmp(copy.value, source.value, 16), 0);
  ASSERT_EQ(copy.valueArrays.ints.count, 3);
  ASSERT_EQ(copy.valueArrays.longs.count, 2);
  EXPECT_EQ(copy.valueArrays.ints.At<uint32_t>(2), 9u);
  EXPECT_EQ(copy.valueArrays.longs.At<uint64_t>(0), longs[0]);
  EXPECT_EQ(copy.wide.Capacity(), 6);
  EXPECT_TRUE(copy.wide.Owned());
  EXPECT_EQ(copy.mid.data, lent);
  EXPECT_EQ(copy.mid.capacityWord, 0x80000000u | 8) << "borrowed storage large enough is reused";
  EXPECT_EQ(copy.small.Capacity(), 5);
  EXPECT_EQ(copy.wide.count, 5);
  EXPECT_EQ(std::memcmp(copy.wide.data, source.wide.data, 5 * 80), 0);
  EXPECT_EQ(copy.mid.count, 5);
  EXPECT_EQ(std::memcmp(copy.mid.data, source.mid.data, 5 * 32), 0);
  EXPECT_EQ(copy.small.count, 5);
  EXPECT_EQ(std::memcmp(copy.small.data, source.small.data, 5 * 16), 0);
  EXPECT_TRUE(copy.CopyFrom(copy)) << "a self copy changes nothing";
  EXPECT_EQ(copy.wide.count, 5);
  // copy's destructor frees its owned arrays and leaves the lent buffer.
}

// Shows that one block holds fewer than seventeen nodes and that the pool adds another block
// instead of failing.
TEST(NavContainers, PoolsTakeTwoBlocksForSeventeenNodes) {
  NodePool pool;
  for (int i = 0; i < 17; ++i) ASSERT_NE(pool.Allocate(), nullptr);
  EXPECT_EQ(pool.ChunkCount(), 2);
  pool.Destroy();
}

}  // namespace
}  // namespace engine
