/*
 * Runs the marker tracker against small grid worlds and checks the flags, events, pairs and lists
 * it leaves behind. A test fills the world's tracking data with marker points and regions, starts
 * the tracker to get script markers for those points, adds observers, and then runs passes. The
 * points must be in place before the start, because the markers are made from them there. One
 * tracker job and one event counter serve a whole test, so a test that changes worlds has to reset
 * the job itself.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_graph.h"
#include "core/objects/volumes/volume_manager.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracking.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

// A box volume.
class BoxVolume final : public TriggerVolume {
 public:
  BoxVolume(Float3 lo, Float3 hi) : lo_(lo), hi_(hi) {}
  bool Contains(const Float3& p) const override {
    // Points on the faces count as inside.
    return p.x >= lo_.x && p.x <= hi_.x && p.y >= lo_.y && p.y <= hi_.y && p.z >= lo_.z && p.z <= hi_.z;
  }
  VolumeBox GetBounds() const override { return VolumeBox{}; }
  const VolumeSelector* GetSelector() const override { return nullptr; }

 private:
  Float3 lo_, hi_;
};

// Holds the script VM, the classes and one tracker for a test. The VM is declared first so that it
// is destroyed last, after the references into it.
class NavTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    ASSERT_TRUE(NavModuleInit());
    // The order matters: the event handler below finds the marker class as classes[2].
    for (uint32_t hash : {NavTrackerClass, NavObserverClass, NavMarkerClass, NavMarkerPairClass}) {
      classes.push_back(vm.CreateClass(FindNavClassInfo(hash)->name));
      OnNavScriptClassRequest(hash, classes.back().Get());
    }
    vm.ImplementMember(classes[2]->Scope(), NavMarkerInRangeMember,
                       [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                         ++events;
                         return false;
                       });
    linkClass = vm.CreateClass("Link");
    SetNavHandleClass(linkClass.Get());
    NewNavScriptObject(NavTrackerClass, &trackerObject);
    // The job is a plain pointer into the tracker object's native part, valid only while
    // trackerObject holds that object.
    job = GetNavValue<NavTrackingJob>(trackerObject, NavTrackerClass);
    ASSERT_NE(job, nullptr);
  }
  void TearDown() override {
    // The tracker goes first, while its class, the module and the script environment are still in
    // place; the rest is undone in the reverse of the order in SetUp.
    trackerObject.Reset();
    SetNavHandleClass(nullptr);
    NavModuleShutdown();
    SetScriptEnvironment(previous);
  }
  // An observer at a grid point (face ids are the grid's face indices).
  ScriptRef Observer(float x, float z, float maxRange, float minRange = 0.0f) {
    ScriptRef o;
    NewNavScriptObject(NavObserverClass, &o);
    NavObserverRecord* r = GetNavValue<NavObserverRecord>(o, NavObserverClass);
    r->handle.attachment = NewFixedAttachment(Matrix4::Translation({x, 0, z}));
    r->maxRange = maxRange;
    r->minRange = minRange;
    NavTrackerAddObserver(job, o);
    return o;
  }
  // Marker points, and regions where region `r` lists the candidates
  // (entries with flag set) and the seen markers.
  void Markers(NavTrackingData* data, std::initializer_list<Float3> points) {
    for (const Float3& p : points) data->markerPoints.Grow(ElementWordOf<Float3>(), &p);
  }
  void Region(NavTrackingData* data, int32_t r, std::initializer_list<int16_t> candidates,
              std::initializer_list<int16_t> seen = {}, uint8_t flag = 1) {
    // Makes the array long enough for index r without shrinking it: region 5 in an empty array
    // gives six records, of which 0 to 4 stay empty. The reference below is taken after this,
    // since a resize may move the records.
    if (data->regions.count <= r) data->regions.Resize(r + 1, ElementWordOf<NavRegionRecord>());
    NavRegionRecord& region = ArrayAt<NavRegionRecord>(data->regions, r);
    for (int16_t c : candidates) {
      // Candidates and entries are parallel arrays, entry n describing candidate n, so both grow
      // in the same step. Seen markers have no entries.
      region.candidates.Grow(ElementWordOf<int16_t>(), &c);
      const NavRegionEntry entry{0, 2.5f, 1.0f, flag};
      region.entries.Grow(ElementWordOf<NavRegionEntry>(), &entry);
    }
    for (int16_t s : seen) region.seen.Grow(ElementWordOf<int16_t>(), &s);
  }
  std::vector<ScriptRef> Start() {
    ScriptRef array;
    NavTrackerStart(&vm, job, &array);
    std::vector<ScriptRef> out;
    // A result that is not an array gives an empty vector. The references copied out keep the
    // markers alive on their own.
    if (const ScriptArrayPayload* a = GetScriptArray(array))
      for (int32_t i = 0; i < a->Count(); ++i) out.emplace_back(a->At(i).AsObject());
    return out;
  }
  void DropMarkers() {
    // Each reference is released by hand, because setting the count to 0 would only hide the slots
    // and leave the markers held.
    for (int32_t i = 0; i < job->markers.count; ++i) ArrayAt<ScriptRef>(job->markers, i).Reset();
    job->markers.count = 0;
  }
  uint16_t Flags(const ScriptRef& marker) { return GetNavMarker(marker)->flags; }
  int32_t Pass() {
    // The handler is reached when the queue is pumped, so the frame has to come first. The result
    // is the running total of events, not the number from this pass.
    job->RunFrame(1.0f);
    vm.EventQueue().Pump();
    return events;
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  std::vector<ClassRef> classes;
  ClassRef linkClass;
  ScriptRef trackerObject;
  NavTrackingJob* job = nullptr;
  int32_t events = 0;
};

TEST_F(NavTracking, StartWithoutAMeshIsEmptyAndActiveAndASecondStartKeepsTheMarkers) {
  EXPECT_TRUE(Start().empty());
  EXPECT_EQ(job->active, 1);
  NavWorldScope scope(GridResource(4));
  Markers(&scope.Instance()->tracking, {{0.5f, 0, 0.5f}, {2.5f, 0, 2.5f}});
  // The start without a mesh already made the tracker active; without this the next start would be
  // refused as a second one.
  job->active = 0;
  const std::vector<ScriptRef> first = Start();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(GetNavMarker(first[1])->index, 1);
  EXPECT_NE(GetNavMarker(first[1])->location.face, -1) << "located at once";
  const std::vector<ScriptRef> second = Start();
  // The refused start raises an error and still hands back the existing markers, which the checks
  // below compare by identity.
  EXPECT_TRUE((vm.GetError().code != 0)) << "already started";
  vm.ClearError();
  ASSERT_EQ(second.size(), 2u) << "no second set";
  EXPECT_EQ(second[0].Get(), first[0].Get());
  EXPECT_EQ(job->markers.count, 2);
}

// A pass reads the observers' and markers' world matrices, which the entity
// update writes on another worker: the tracker's node is held until the
// entity worlds' end node (and the frame's update node) has run.
TEST_F(NavTracking, TheTrackerRunsAfterTheEntityUpdate) {
  // Remembers whether the nodes were there before, so that only nodes made by this test are
  // destroyed at its end.
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  ThreadPool queue("nav tracker order", 0, 0, 64, -1, 0, false);
  std::vector<CoreJobNode*> before = {EntityWorldsEndNode};
  if (FrameUpdateNode != nullptr) before.push_back(FrameUpdateNode);
  // The nodes are reset before the tracker prepares, so that a run completed earlier does not
  // count as this frame's update.
  for (CoreJobNode* node : before) node->Reset();
  job->Reset();
  job->Prepare();
  ASSERT_TRUE(queue.Submit(job));
  // Submitting succeeds although the job cannot run yet: it waits on its predecessors and does not
  // enter the queue until they have finished.
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the entity update ran";
  for (CoreJobNode* node : before) ASSERT_TRUE(queue.Submit(node));
  ASSERT_TRUE(queue.WaitForNode(job));
  EXPECT_TRUE(EntityWorldsEndNode->IsCompleted());
  if (made) DestroyEntityWorldNodes();
}

TEST_F(NavTracking, WithoutObserversOnlyTheVolumeBitSurvivesAPass) {
  NavWorldScope scope(GridResource(4));
  Markers(&scope.Instance()->tracking, {{0.5f, 0, 0.5f}});
  const std::vector<ScriptRef> markers = Start();
  ASSERT_EQ(markers.size(), 1u);
  GetNavMarker(markers[0])->flags = 0x1ff;
  // With the volumes marked as evaluated, the pass keeps the volume bit it finds and clears the
  // others of the nine low bits set above.
  job->volumesEvaluated = 1;
  Pass();
  EXPECT_EQ(Flags(markers[0]) & 0x1ff, NavMarkerInVolume);
  EXPECT_EQ(events, 0);
}

TEST_F(NavTracking, AMarkerComingIntoRangeUnseenGetsOneEventUntilAPassWithout) {
  NavWorldScope scope(GridResource(4));
  NavTrackingData& data = scope.Instance()->tracking;
  // Marker 0 near face 5 (1.5, 1.5), marker 1 off the mesh; index 99 has no
  // marker and is skipped.
  Markers(&data, {{2.5f, 0, 1.5f}, {40.0f, 0, 40.0f}});
  Region(&data, 5, {0, 1, 99});
  const std::vector<ScriptRef> markers = Start();
  // The observer stands in column 1, row 1 of a grid four wide, which is face 1 * 4 + 1 = 5, so
  // region 5 is the one read. Marker 0 is 1 unit away, inside the range of 5.
  ScriptRef observer = Observer(1.5f, 1.5f, 5.0f);
  EXPECT_EQ(Pass(), 1);
  const uint16_t flags = Flags(markers[0]);
  EXPECT_EQ(flags & 0x7f, NavMarkerListed | NavMarkerInRange | NavMarkerWasListedInRange | NavMarkerEntrySet |
                              NavMarkerReachable);
  EXPECT_EQ(Flags(markers[1]) & NavMarkerReachable, 0) << "a marker on face -1 is never reached";
  EXPECT_EQ(GetNavMarker(markers[1])->location.face, -1);
  EXPECT_EQ(Pass(), 1) << "still in range: no second event";
  // A pass that finds the marker out of range clears its remembered in-range bit. The total stays
  // at 1 here, and the next pass in range counts as a new arrival and brings it to 2.
  GetNavValue<NavObserverRecord>(observer, NavObserverClass)->maxRange = 0.0f;
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(Flags(markers[0]) & (NavMarkerInRange | NavMarkerWasListedInRange), 0) << "maxRange 0: never in range";
  GetNavValue<NavObserverRecord>(observer, NavObserverClass)->maxRange = 5.0f;
  EXPECT_EQ(Pass(), 2) << "again after a pass without";

  // The pair ties the marker to the observer.
  ScriptRef pair;
  NavMarkerFindObserverPair(markers[0], observer, &pair);
  NavWeakPair* p = GetNavValue<NavWeakPair>(pair, NavMarkerPairClass);
  ASSERT_NE(p, nullptr);
  // The value comes from the region's entry, not from a measurement: marker and observer are only
  // 1 apart.
  EXPECT_FLOAT_EQ(p->a, 2.5f);
  EXPECT_FLOAT_EQ(p->b, 0.0f) << "|1 - dot(reference axis, third row)|";
  // A pair a script holds is not made over by the next pass.
  Pass();
  ScriptRef next;
  NavMarkerFindObserverPair(markers[0], observer, &next);
  // The variable pair still holds the first object, so p stays valid and the pass has to make a
  // new pair for the marker.
  EXPECT_NE(GetNavValue<NavWeakPair>(next, NavMarkerPairClass), p);
  EXPECT_EQ(p->second.Get(), GetNavValue<NavObserverRecord>(observer, NavObserverClass)->owner.Get());
  ScriptRef stranger = Observer(40, 40, 1);
  // No pass has run since this observer was added, so there is no pair for it, and the lookup
  // empties a reference that held one.
  NavMarkerFindObserverPair(markers[0], stranger, &pair);
  EXPECT_FALSE(pair);
}

// A pass on a worker clears a marker's flags and pairs and makes them again;
// a script reading them meanwhile (the marker class's bit property, the
// pair lookup) waits for the pass and sees what a pass leaves, as it would
// between two passes on one thread.
TEST_F(NavTracking, ScriptsReadingMarkersDuringAPassSeeItWhole) {
  NavWorldScope scope(GridResource(4));
  NavTrackingData& data = scope.Instance()->tracking;
  Markers(&data, {{2.5f, 0, 1.5f}});
  Region(&data, 5, {0});
  const std::vector<ScriptRef> markers = Start();
  ASSERT_EQ(markers.size(), 1u);
  ScriptRef observer = Observer(1.5f, 1.5f, 5.0f);
  // One pass before the worker starts, so that the bit and the pair exist from the first read on.
  Pass();
  constexpr uint32_t kInRangeProperty = 0xb498416au;
  ScriptValue bit;
  ASSERT_FALSE(vm.GetProperty(markers[0].Get(), kInRangeProperty, &bit));
  ASSERT_TRUE(bit.AsBool()) << "in range after a pass";

  constexpr int32_t kPasses = 300;
  // Both threads wait here for each other, so the reads overlap the passes instead of following
  // them.
  std::latch start(2);
  std::thread worker([&] {
    start.arrive_and_wait();
    // Runs the frame alone rather than Pass, since pumping would call the script handler and
    // change the event counter on the worker.
    for (int32_t k = 0; k < kPasses; ++k) job->RunFrame(1.0f);
  });
  start.arrive_and_wait();
  // Failures are counted and checked after the join. A fatal assertion inside the loop would
  // return with the thread still joinable, which ends the program.
  int32_t outOfRange = 0, withoutPair = 0;
  for (int32_t k = 0; k < kPasses; ++k) {
    ScriptValue inRange;
    // The VM's call answers whether an error is pending.
    if (vm.GetProperty(markers[0].Get(), kInRangeProperty, &inRange) || !inRange.AsBool()) ++outOfRange;
    ScriptRef pair;
    NavMarkerFindObserverPair(markers[0], observer, &pair);
    const NavWeakPair* p = GetNavValue<NavWeakPair>(pair, NavMarkerPairClass);
    if (p == nullptr || p->a != 2.5f) ++withoutPair;
  }
  worker.join();
  vm.EventQueue().Pump();
  EXPECT_EQ(outOfRange, 0) << "the bit is cleared and set again within a pass";
  EXPECT_EQ(withoutPair, 0) << "the pairs are made over within a pass";
}

TEST_F(NavTracking, RangesSeenListsAndVolumesShapeTheFlags) {
  struct Case {
    const char* what;
    float maxRange, minRange;
    bool seen, silent;
    // Bits that must be set and bits that must be clear after the pass. A clear mask of 0 checks
    // nothing.
    uint16_t set, clear;
  };
  // Marker and observer are 1 apart in each case: inside a maxRange of 5, too close for a minRange
  // of 2, and never too close for a minRange of 0.
  const Case cases[] = {
      {"minRange 0: never too close", 5, 0, false, false, NavMarkerInRange, NavMarkerTooClose},
      {"closer than minRange", 5, 2, false, false, NavMarkerTooClose, 0},
      {"seen by a silent observer is listed only", 5, 0, true, true, NavMarkerListed, NavMarkerSeen},
      {"seen", 5, 0, true, false, NavMarkerSeen, 0},
  };
  for (const Case& c : cases) {
    NavWorldScope scope(GridResource(4));
    NavTrackingData& data = scope.Instance()->tracking;
    Markers(&data, {{2.5f, 0, 1.5f}});
    if (c.seen) {
      Region(&data, 5, {}, {0});
    } else {
      Region(&data, 5, {0});
    }
    // The job outlives each case's world, so it is made inactive and its old markers are dropped
    // before it starts on the new one.
    job->active = 0;
    DropMarkers();
    const std::vector<ScriptRef> markers = Start();
    ScriptRef observer = Observer(1.5f, 1.5f, c.maxRange, c.minRange);
    GetNavValue<NavObserverRecord>(observer, NavObserverClass)->silent = c.silent ? 1 : 0;
    events = 0;
    Pass();
    EXPECT_EQ(Flags(markers[0]) & c.set, c.set) << c.what;
    EXPECT_EQ(Flags(markers[0]) & c.clear, 0) << c.what;
    // Otherwise this observer would still set flags in the following cases.
    NavTrackerRemoveObserver(job, observer);
  }
  // A volume around the marker hides it from both lists until removed.
  NavWorldScope scope(GridResource(4));
  Markers(&scope.Instance()->tracking, {{2.5f, 0, 1.5f}});
  Region(&scope.Instance()->tracking, 5, {0}, {}, 0);
  job->active = 0;
  DropMarkers();
  const std::vector<ScriptRef> markers = Start();
  ScriptRef observer = Observer(1.5f, 1.5f, 5.0f);
  Pass();
  ScriptRef other;
  NavTrackerGetOtherMarkers(&vm, job, &other);
  EXPECT_EQ(GetScriptArray(other)->Count(), 0) << "an entry without its flag makes a visible candidate";
  ScriptRef list;
  NavTrackerGetVisibleMarkers(&vm, job, &list);
  EXPECT_EQ(GetScriptArray(list)->Count(), 1);
  // The box encloses the marker at (2.5, 0, 1.5).
  BoxVolume box({2, -1, 1}, {3, 1, 2});
  NavTrackerAddVolume(&vm, job, &box);
  NavTrackerAddVolume(&vm, job, &box);
  EXPECT_TRUE((vm.GetError().code != 0)) << "added twice";
  vm.ClearError();
  // No pass runs between adding the volume and this call, so asking for the list is enough to take
  // the volume into account. The same holds after the removal.
  NavTrackerGetVisibleMarkers(&vm, job, &list);
  EXPECT_EQ(GetScriptArray(list)->Count(), 0);
  NavTrackerRemoveVolume(&vm, job, &box);
  EXPECT_FALSE((vm.GetError().code != 0));
  // Script objects must stand for scene objects with a volume part.
  for (const ScriptRef& object : {ScriptRef(), markers[0]}) {
    NavTrackerAddVolumeObject(&vm, job, object);
    EXPECT_TRUE((vm.GetError().code != 0));
    vm.ClearError();
    NavTrackerRemoveVolumeObject(&vm, job, object);
    EXPECT_TRUE((vm.GetError().code != 0));
    vm.ClearError();
    EXPECT_EQ(ResolveNavVolume(object), nullptr);
  }
  // The refused objects left nothing in the list, and with the box gone the marker is visible
  // again.
  EXPECT_EQ(job->volumes.count, 0);
  NavTrackerGetVisibleMarkers(&vm, job, &list);
  EXPECT_EQ(GetScriptArray(list)->Count(), 1);
}

TEST(NavMarkerRules, CandidatesFollowTheFlagMasks) {
  struct Case {
    uint16_t flags, visible, other;
  };
  // The answers are compared whole, since 0x100 is non-zero too. Setting bit 0 turns 0x056 into
  // 0x057 and lowers the visible answer from 0x101 to 0x100; taking 0x10 away gives 0x046, which
  // moves the marker to the other list. No row has an answer in both columns.
  const Case cases[] = {
      {0x056, 0x101, 0x000}, {0x057, 0x100, 0x000}, {0x006, 0x000, 0x101},
      {0x046, 0x000, 0x101}, {0x186, 0x000, 0x100}, {0x002, 0x000, 0x000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NavMarkerIsVisibleCandidate(c.flags), c.visible) << std::hex << c.flags;
    EXPECT_EQ(NavMarkerIsOtherCandidate(c.flags), c.other) << std::hex << c.flags;
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(NavTrackingDemo, TracksEightMarkersFindsFourBoxLedgesAndCopiesTheStripGraph) {
  const NavTrackingDemoResult r = RunNavTrackingDemo(64);
  EXPECT_EQ(r.markersLocated, 8);
  EXPECT_EQ(r.edges, 4);
  // Equal counts before and after show that the copy neither lost nor doubled a node.
  EXPECT_EQ(r.nodesBefore, 5);
  EXPECT_EQ(r.nodesAfter, 5);
}

}  // namespace
}  // namespace engine
