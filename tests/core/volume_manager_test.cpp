/*
 * Drives a volume manager through whole runs and compares the enter and leave events that come
 * out. Sources follow attachments whose position a test sets by hand, and volumes are boxes that
 * write their events as text into a shared log. A test registers volumes, adds sources, moves
 * something, marks it dirty and calls Run, then compares the log, so the order of events is
 * checked along with their number. The selector table and the grid are also tested alone, without
 * the fixture.
 */
#include "core/objects/volumes/volume_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// Type ids are the addresses of these.
int kPlayer = 0, kActor = 0, kProp = 0, kDebris = 0;

// An unlisted name gives nullptr, and the selector table then leaves it out of the list; "ghost"
// is used for this below.
VolumeTypeId ResolveType(std::string_view name, void*) {
  if (name == "player") return &kPlayer;
  if (name == "actor") return &kActor;
  if (name == "prop") return &kProp;
  if (name == "debris") return &kDebris;
  return nullptr;
}

VolumeSelector Selector(std::vector<EngineString> included, std::vector<EngineString> excluded = {},
                        bool listener = false) {
  return VolumeSelector{std::move(included), std::move(excluded), listener};
}

// Changing the position does not tell the manager. It calls Update during a run for a source that
// is queued, so a test marks the source dirty after moving it.
class PointAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    ++evaluations;
    *out = Matrix4{};
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
    return true;
  }
  Float3 position{};
  // Counts the Update calls; mutable because Update is const.
  mutable int evaluations = 0;
};

// Logs texts such as "enter a 0", the volume's name and the source's id. The log belongs to the
// test and has to outlive the volume, which holds just a pointer to it.
class BoxVolume : public TriggerVolume {
 public:
  BoxVolume(std::string name, VolumeBox box, VolumeSelector selector, std::vector<std::string>* events)
      : box_(box), name_(std::move(name)), selector_(std::move(selector)), events_(events) {}
  void OnFirstSourceEntered() override { events_->push_back("first " + name_); }
  void OnLastSourceLeft() override { events_->push_back("last " + name_); }
  void OnSourceEntered(uint16_t s) override { events_->push_back("enter " + name_ + " " + std::to_string(s)); }
  void OnSourceLeft(uint16_t s) override { events_->push_back("leave " + name_ + " " + std::to_string(s)); }
  // Both ends count as inside: for Box(0, 10) a point at x = 10 is in.
  bool Contains(const Float3& p) const override {
    return p.x >= box_.min.x && p.x <= box_.max.x && p.y >= box_.min.y && p.y <= box_.max.y && p.z >= box_.min.z &&
           p.z <= box_.max.z;
  }
  VolumeBox GetBounds() const override { return box_; }
  const VolumeSelector* GetSelector() const override { return &selector_; }
  EngineString GetVolumeName() const override { return EngineString(name_); }
  // Public so that a test can move the box; the manager learns of the move through
  // MarkVolumeDirty.
  VolumeBox box_;

 private:
  std::string name_;
  VolumeSelector selector_;
  std::vector<std::string>* events_;
};

// y and z run from -1 to 1 and the sources stay at 0 there, so x alone decides who is inside.
VolumeBox Box(float x0, float x1) { return VolumeBox{{x0, -1, -1}, {x1, 1, 1}}; }

class VolumeManagerTest : public ::testing::Test {
 protected:
  // Selectors name their types by text, so the resolver has to be there before a selector is
  // interned. Without grid cells a run would do nothing.
  void SetUp() override {
    manager.Selectors().SetResolver(ResolveType, nullptr);
    manager.FitGridToWorld(VolumeBox{{-512, -512, -512}, {512, 512, 512}});
  }
  // Drops the count that new gave each attachment. The manager's counts are separate: an
  // attachment followed by a source stands at 2.
  void TearDown() override {
    for (PointAttachment* a : attachments) TransformAttachment::Release(a);
  }
  PointAttachment* At(float x) {
    auto* a = new PointAttachment();
    a->position = Float3{x, 0, 0};
    attachments.push_back(a);
    return a;
  }
  // The chain goes from the derived type to its base, so selectors for "player" and for "actor"
  // both match this source.
  int16_t AddPlayer(PointAttachment* a) {
    const VolumeTypeId chain[] = {&kPlayer, &kActor};
    return manager.AddSource(a, chain, false);
  }

  VolumeManager manager;
  std::vector<std::string> events;
  std::vector<PointAttachment*> attachments;
};

TEST(VolumeSelectorTableTest, InternsEqualSelectorsOnceAndRefusesThe33rd) {
  VolumeSelectorTable table;
  table.SetResolver(ResolveType, nullptr);
  const VolumeSelector ab = Selector({"player", "prop"});
  const VolumeSelector ba = Selector({"prop", "player"});
  // Unknown names resolve to nothing, so this equals `ab`.
  const VolumeSelector abUnknown = Selector({"player", "ghost", "prop"});
  // The order of names is part of a selector, so ab and ba get entries 0 and 1. A null selector is
  // not refused but gets an entry of its own, 2.
  EXPECT_EQ(table.Intern(&ab), 0);
  EXPECT_EQ(table.Intern(&ba), 1);
  EXPECT_EQ(table.Intern(&abUnknown), 0);
  EXPECT_EQ(table.Intern(nullptr), 2);
  const VolumeSelector listener = Selector({}, {}, true);
  EXPECT_EQ(table.Intern(&listener), 3);
  // The included lists so far name just player and prop. Each is held once although two selectors
  // name both, and ghost is absent.
  ASSERT_EQ(table.IncludedTypes().size(), 2u);

  // Fill the table with distinct selectors (excluded lists of growing length).
  std::vector<EngineString> excluded;
  // The loop ends only because each pass makes a new selector: repeated names count, so three
  // times "debris" differs from twice. If equal names were merged, the table would stop growing
  // and the loop would not finish.
  while (table.Count() < VolumeSelectorTable::MaxEntries) {
    excluded.push_back("debris");
    const VolumeSelector s = Selector({"actor"}, excluded);
    table.Intern(&s);
  }
  LogCapture capture;
  // One more name makes a selector the table has not seen. A known one is still found in a full
  // table, as the check of ba shows.
  excluded.push_back("debris");
  const VolumeSelector overflow = Selector({"actor"}, excluded);
  EXPECT_EQ(table.Intern(&overflow), VolumeSelectorTable::NoEntry);
  EXPECT_EQ(table.Count(), VolumeSelectorTable::MaxEntries);
  EXPECT_FALSE(capture.Entries().empty());
  // Existing selectors still find their entries.
  EXPECT_EQ(table.Intern(&ba), 1);
  SelectorMask mask;
  EXPECT_FALSE(mask.Test(VolumeSelectorTable::NoEntry));
}

TEST(VolumeSelectorTableTest, MatchWalksTheChainIncludedBeforeExcluded) {
  VolumeSelectorTable table;
  table.SetResolver(ResolveType, nullptr);
  const VolumeSelector s0 = Selector({"actor"}, {"player"});  // players excluded before reaching actor
  const VolumeSelector s1 = Selector({"player"}, {"actor"});
  const VolumeSelector s2 = Selector({"actor"}, {"actor"});  // included tested first at one type
  const VolumeSelector s3 = Selector({}, {}, true);
  const VolumeSelector s4 = Selector({}, {"prop"});
  // Interned in order into an empty table, s0 to s4 get entries 0 to 4, and entry n is bit n of
  // the expected value.
  for (const VolumeSelector* s : {&s0, &s1, &s2, &s3, &s4}) table.Intern(s);

  struct Case {
    std::vector<VolumeTypeId> chain;
    bool listener;
    uint32_t bits;
  };
  // For player then actor without listener, the player step settles s0 as excluded and s1 as
  // included; at actor, s2 is included before its exclusion is looked at. That sets bits 1 and 2,
  // 0b00110. Actor alone takes s0 in and s1 out, which gives 0b00101. s4 has an exclusion but
  // includes nothing, so its bit stays clear.
  const Case cases[] = {
      {{&kPlayer, &kActor}, false, 0b00110},
      {{&kActor}, false, 0b00101},
      {{&kProp}, false, 0},               // no included type anywhere: rejected at once
      {{&kProp}, true, 0b01000},          // listener entries match any listener
      {{&kPlayer, &kActor}, true, 0b01110},
      {{}, false, 0},
  };
  for (const Case& c : cases) {
    SelectorMask mask;
    table.Match(&mask, c.chain, c.listener);
    EXPECT_EQ(mask.words[0], c.bits);
    // Five entries reach just the first of the 32 words; a bit in another word would be a stray
    // match.
    for (int w = 1; w < 32; ++w) EXPECT_EQ(mask.words[w], 0u);
  }
}

TEST_F(VolumeManagerTest, GroupMapStartsWith17BucketsAndTheNinthInsertRehashes) {
  BoxVolume v("v", Box(0, 1), Selector({"player"}), &events);
  std::vector<uint64_t> keys;
  for (uint64_t k = 1; k <= 8; ++k) keys.push_back(k * 0x1000);
  manager.AddToGroups(&v, keys);
  EXPECT_EQ(manager.Groups().BucketCount(), 17u);
  const uint64_t ninth = 0x9000;
  manager.AddToGroups(&v, std::span<const uint64_t>(&ninth, 1));
  EXPECT_EQ(manager.Groups().BucketCount(), 71u);
  EXPECT_EQ(manager.Groups().Count(), 9);
  // A known key gets a second reference in its list, not a second node.
  manager.AddToGroups(&v, std::span<const uint64_t>(&ninth, 1));
  EXPECT_EQ(manager.Groups().Count(), 9);
  // The same volume added again under the same key is not filtered out, so the list holds it
  // twice.
  EXPECT_EQ(manager.Groups().FindValue(ninth)->size(), 2u);
  EXPECT_EQ((*manager.Groups().FindValue(ninth))[0].Get(), &v);

  // A reset empties the map but keeps its node blocks for the next world,
  // which starts again from 17 buckets.
  const int32_t blocks = manager.Groups().Pool().ChunkCount();
  // With no block in use, the comparisons after the reset would hold as 0 == 0 and show nothing.
  ASSERT_GT(blocks, 0);
  manager.Reset();
  EXPECT_EQ(manager.Groups().Count(), 0);
  EXPECT_EQ(manager.Groups().BucketCount(), 0u);
  // With zero buckets the lookup has to answer nullptr without picking a bucket.
  EXPECT_EQ(manager.Groups().Find(ninth), nullptr);
  EXPECT_EQ(manager.Groups().Pool().ChunkCount(), blocks);
  manager.AddToGroups(&v, std::span<const uint64_t>(&ninth, 1));
  EXPECT_EQ(manager.Groups().BucketCount(), 17u);
  EXPECT_EQ(manager.Groups().Pool().ChunkCount(), blocks);
  ASSERT_NE(manager.Groups().FindValue(ninth), nullptr);
  // One reference and not three: the old list went with the reset, although its memory block is
  // used again.
  EXPECT_EQ(manager.Groups().FindValue(ninth)->size(), 1u);
}

TEST_F(VolumeManagerTest, VolumeIdsReuseTheLowestFree) {
  BoxVolume a("a", Box(0, 1), Selector({"player"}), &events);
  BoxVolume b("b", Box(0, 1), Selector({"player"}), &events);
  BoxVolume c("c", Box(0, 1), Selector({"player"}), &events);
  EXPECT_EQ(manager.RegisterVolume(&a), 0);
  EXPECT_EQ(manager.RegisterVolume(&b), 1);
  // Id 0 is free again while 1 is still held, so the next volume fills the gap instead of taking
  // 2.
  manager.UnregisterVolume(0, true);
  EXPECT_EQ(manager.RegisterVolume(&c), 0);
  EXPECT_EQ(manager.CountSourcesInside(-1), 0);
  // Starts with an entry to show that the vector is cleared even for -1, which names no volume.
  std::vector<int16_t> out{7};
  manager.CollectSources(-1, &out);
  EXPECT_TRUE(out.empty());
}

TEST_F(VolumeManagerTest, MovingFromOneVolumeToAnotherLeavesBeforeEntering) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  BoxVolume b("b", Box(20, 30), Selector({"actor"}), &events);
  // Ids follow the order of registration, so a is 0 and b is 1; the checks below use these numbers
  // directly.
  manager.RegisterVolume(&a);
  manager.RegisterVolume(&b);
  PointAttachment* p = At(5);
  const int16_t s = AddPlayer(p);
  ASSERT_EQ(s, 0);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first a", "enter a 0"}));
  events.clear();
  manager.Run();  // nothing moved, nothing queued
  EXPECT_TRUE(events.empty());

  p->position.x = 25;
  manager.MarkSourceDirty(s);
  manager.Run();
  // The volume-wide events enclose the single ones: first comes before its enter, and last comes
  // after the final leave.
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a", "first b", "enter b 0"}));
  EXPECT_TRUE(manager.IsSourceInside(s, 1));
  EXPECT_FALSE(manager.IsSourceInside(s, 0));

  // Outside the grid: inside nothing.
  events.clear();
  // The world ends at 512, so there is no cell for this point. The source still exists, with cell
  // -1, and leaves the volume it was in.
  p->position.x = 1e6f;
  manager.MarkSourceDirty(s);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"leave b 0", "last b"}));
  EXPECT_EQ(manager.Source(s)->cell, -1);
}

TEST_F(VolumeManagerTest, RemoveSourceLeavesFromTheLastVolumeAndEmptiedOnesGetLastLeft) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  BoxVolume b("b", Box(0, 10), Selector({"actor"}), &events);
  BoxVolume c("c", Box(0, 10), Selector({"actor"}), &events);
  for (BoxVolume* v : {&a, &b, &c}) manager.RegisterVolume(v);
  const int16_t s0 = AddPlayer(At(5));
  const int16_t s1 = AddPlayer(At(6));
  manager.Run();
  // s1 leaves b, so b keeps one source only of the two.
  attachments[1]->position.x = 100;
  manager.MarkSourceDirty(s1);
  manager.Run();
  events.clear();
  std::vector<int16_t> inside;
  manager.CollectSources(0, &inside);
  EXPECT_EQ(inside, (std::vector<int16_t>{s0}));

  // Move s1 back into b only.
  b.box_ = Box(0, 200);
  // s1 stands at 100 and is not queued itself; marking b, which has id 1, is enough for the run to
  // find it.
  manager.MarkVolumeDirty(1);
  manager.Run();
  // There is no "first b", as s0 has been in b all along.
  EXPECT_EQ(events, (std::vector<std::string>{"enter b 1"}));
  events.clear();

  // The events come from this call, without a run. The walk goes backwards through the source's
  // volumes: c, b, a. b still holds s1, so it gets no last event.
  manager.RemoveSource(s0);
  EXPECT_EQ(events, (std::vector<std::string>{"leave c 0", "last c", "leave b 0", "leave a 0", "last a"}));
  EXPECT_EQ(manager.Source(s0), nullptr);
  EXPECT_EQ(manager.CountSourcesInside(1), 1);
  EXPECT_EQ(AddPlayer(At(0)), s0);  // the freed id is reused
}

TEST_F(VolumeManagerTest, SelectorBitsDecideWhatLinks) {
  BoxVolume props("props", Box(0, 10), Selector({"prop"}), &events);
  BoxVolume actors("actors", Box(0, 10), Selector({"actor"}, {"player"}), &events);
  BoxVolume players("players", Box(0, 10), Selector({"player"}), &events);
  // Volumes are registered before the sources, since AddSource tests the type chain against the
  // selectors known by then.
  for (BoxVolume* v : {&props, &actors, &players}) manager.RegisterVolume(v);
  const VolumeTypeId debris[] = {&kDebris};
  EXPECT_EQ(manager.AddSource(At(5), debris, false), -1);  // nothing matches: never a source
  AddPlayer(At(5));
  manager.Run();
  // The player lacks the type that props wants, and actors excludes player before the chain
  // reaches actor.
  EXPECT_EQ(events, (std::vector<std::string>{"first players", "enter players 0"}));
}

// A source handed a new attachment follows it from the next run; the
// manager's count on the old one goes, and a freed id takes none.
TEST_F(VolumeManagerTest, ANewAttachmentIsFollowedFromTheNextRun) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  manager.RegisterVolume(&a);
  PointAttachment* first = At(5);
  const int16_t s = AddPlayer(first);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first a", "enter a 0"}));
  events.clear();
  // One count is the fixture's and the other the manager's.
  EXPECT_EQ(first->RefCount(), 2);

  PointAttachment* second = At(50);
  manager.SetSourceAttachment(s, second);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 2);
  manager.Run();  // queued by the replacement
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a"}));
  EXPECT_EQ(manager.Source(s)->attachment, second);

  manager.SetSourceAttachment(s, nullptr);  // keeps what it follows
  EXPECT_EQ(manager.Source(s)->attachment, second);
  manager.RemoveSource(s);
  EXPECT_EQ(second->RefCount(), 1);
  // The id is free by now, so the call must not take a count that no later removal would give
  // back.
  manager.SetSourceAttachment(s, first);
  EXPECT_EQ(manager.Source(s), nullptr);
  EXPECT_EQ(first->RefCount(), 1);
}

// A grid rebuilt smaller keeps the cells it still has; the volume and the
// source that stood in cells that went are placed again by the next run
// without touching the cells that are gone.
TEST_F(VolumeManagerTest, AGridRebuiltSmallerPlacesItsVolumesAndSourcesAgain) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  const int16_t v = manager.RegisterVolume(&a);
  PointAttachment* p = At(5);
  const int16_t s = AddPlayer(p);
  manager.Run();
  events.clear();
  const int32_t before = manager.GetGrid().CellCount();
  // The old cell needs a high index, so that the smaller grid no longer has it.
  ASSERT_GE(manager.Source(s)->cell, 8);

  manager.FitGridToWorld(VolumeBox{{-1, -2, -2}, {15, 2, 2}});
  ASSERT_LT(manager.GetGrid().CellCount(), before);
  // Both are marked so that the next run places them in the new cells; the cell numbers from the
  // old grid may lie past the end of this one.
  manager.MarkVolumeDirty(v);
  manager.MarkSourceDirty(s);
  manager.Run();
  EXPECT_TRUE(events.empty());  // still inside
  EXPECT_TRUE(manager.IsSourceInside(s, v));
  const int32_t cell = manager.Source(s)->cell;
  ASSERT_GE(cell, 0);
  ASSERT_LT(cell, manager.GetGrid().CellCount());
  const std::vector<int16_t>& sources = manager.GetGrid().Cell(cell).sources;
  // The source is listed once: its place in the new grid does not add to a stale entry.
  EXPECT_EQ(std::count(sources.begin(), sources.end(), s), 1);

  // 12 is past the box, which ends at 10, but within the world, which ends at 15. The leave
  // therefore comes from the volume's own test and not from falling off the grid.
  p->position.x = 12;
  manager.MarkSourceDirty(s);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a"}));
}

// An owner that outlives a reset still holds its old ids; letting them go
// later must not take down the volume or source that came after the reset.
TEST_F(VolumeManagerTest, IdsHeldAcrossAResetAreNotHandedToNewcomers) {
  BoxVolume old("old", Box(0, 10), Selector({"actor"}), &events);
  BoxVolume next("next", Box(0, 10), Selector({"actor"}), &events);
  const int16_t oldVolume = manager.RegisterVolume(&old);
  const int16_t oldSource = AddPlayer(At(5));
  manager.Run();
  events.clear();
  manager.Reset();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager.Volume(oldVolume), nullptr);
  EXPECT_EQ(manager.Source(oldSource), nullptr);
  EXPECT_EQ(attachments[0]->RefCount(), 1);

  // The reset took the cells too, so the grid has to be fitted again. The type resolver stays set
  // and needs no second call.
  manager.FitGridToWorld(VolumeBox{{-512, -512, -512}, {512, 512, 512}});
  const int16_t newVolume = manager.RegisterVolume(&next);
  const int16_t newSource = AddPlayer(At(5));
  EXPECT_NE(newVolume, oldVolume);
  EXPECT_NE(newSource, oldSource);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first next", "enter next " + std::to_string(newSource)}));
  events.clear();

  // The old owner lets its ids go: nothing of the newcomers changes.
  manager.UnregisterVolume(oldVolume, true);
  // For an id from before the reset, letting go gives just the number back; no volume or source
  // stands behind it.
  manager.RemoveSource(oldSource);
  EXPECT_TRUE(events.empty());
  ASSERT_NE(manager.Volume(newVolume), nullptr);
  EXPECT_TRUE(manager.IsSourceInside(newSource, newVolume));
  // Let go, the ids are free again, lowest first.
  BoxVolume third("third", Box(0, 10), Selector({"actor"}), &events);
  EXPECT_EQ(manager.RegisterVolume(&third), oldVolume);
  EXPECT_EQ(AddPlayer(At(5)), oldSource);
}

// Leave events that register volumes and add sources (so the manager's
// arrays move) while a volume is unregistered or a source removed: every
// source still leaves, and each once.
TEST_F(VolumeManagerTest, LeaveEventsMayRegisterVolumesAndAddSources) {
  struct Spawning : BoxVolume {
    using BoxVolume::BoxVolume;
    // The base call comes first, so the leave is logged before the hook changes the manager.
    void OnSourceLeft(uint16_t s) override {
      BoxVolume::OnSourceLeft(s);
      onLeft();
    }
    std::function<void()> onLeft;
  };
  // Held by pointer so that the volumes keep their addresses when this vector grows, as the
  // manager refers to them by address.
  std::vector<std::unique_ptr<BoxVolume>> others;
  std::vector<std::string> ignored;
  auto spawn = [&] {
    // Each leave event adds 64 volumes and 64 sources, so a reference into a growing array held
    // across the event would dangle. None of them links: the volumes want props and the sources
    // are players at x = 300.
    for (int i = 0; i < 64; ++i) {
      others.push_back(std::make_unique<BoxVolume>("x", Box(100, 101), Selector({"prop"}), &ignored));
      manager.RegisterVolume(others.back().get());
      AddPlayer(At(300));
    }
  };
  Spawning a("a", Box(0, 10), Selector({"actor"}), &events);
  Spawning b("b", Box(0, 10), Selector({"actor"}), &events);
  a.onLeft = b.onLeft = spawn;
  const int16_t va = manager.RegisterVolume(&a);
  manager.RegisterVolume(&b);
  const int16_t s0 = AddPlayer(At(5));
  const int16_t s1 = AddPlayer(At(6));
  manager.Run();
  events.clear();

  manager.UnregisterVolume(va, true);
  // Both sources that were inside leave in id order, and last a waits for the second although the
  // arrays grew in between.
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "leave a 1", "last a"}));
  EXPECT_FALSE(manager.IsSourceInside(s0, va));
  EXPECT_FALSE(manager.IsSourceInside(s1, va));
  events.clear();
  manager.RemoveSource(s0);
  EXPECT_EQ(events, (std::vector<std::string>{"leave b 0"}));
  EXPECT_EQ(manager.Source(s0), nullptr);
  EXPECT_EQ(manager.CountSourcesInside(1), 1);
}

// A source leaves b, whose leave event unregisters a, the source's other
// volume, in the middle of the run's walk over the source's volumes.
TEST_F(VolumeManagerTest, ALeaveEventMayUnregisterAnotherVolumeOfTheSource) {
  struct Unregistering : BoxVolume {
    using BoxVolume::BoxVolume;
    void OnSourceLeft(uint16_t s) override {
      BoxVolume::OnSourceLeft(s);
      // Only b gets a hook in this test, and calling an empty std::function throws.
      if (onLeft) onLeft();
    }
    std::function<void()> onLeft;
  };
  Unregistering a("a", Box(0, 10), Selector({"actor"}), &events);
  Unregistering b("b", Box(0, 10), Selector({"actor"}), &events);
  const int16_t va = manager.RegisterVolume(&a);
  const int16_t vb = manager.RegisterVolume(&b);
  b.onLeft = [&] { manager.UnregisterVolume(va, true); };
  PointAttachment* p = At(5);
  const int16_t s = AddPlayer(p);
  manager.Run();
  events.clear();
  p->position.x = 50;
  manager.MarkSourceDirty(s);
  manager.Run();
  // The walk starts with b. Its leave event unregisters a, whose leave and last are sent at once,
  // nested in the event; then the run finishes with last b. The walk must then find a gone and not
  // report a second leave.
  EXPECT_EQ(events, (std::vector<std::string>{"leave b 0", "leave a 0", "last a", "last b"}));
  EXPECT_TRUE(manager.Source(s)->volumes.empty());
  EXPECT_EQ(manager.CountSourcesInside(vb), 0);
}

TEST_F(VolumeManagerTest, MovingAVolumeAwayUnlinksInTheSameRun) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  const int16_t v = manager.RegisterVolume(&a);
  AddPlayer(At(5));
  manager.Run();
  events.clear();
  a.box_ = Box(300, 310);
  // The source is neither moved nor marked; the volume's mark alone has to break the link.
  manager.MarkVolumeDirty(v);
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a"}));
}

TEST_F(VolumeManagerTest, QueuedSourceIsEvaluatedOncePerRunAndUnregisterNotifies) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  const int16_t v = manager.RegisterVolume(&a);
  PointAttachment* p = At(5);
  const int16_t s = AddPlayer(p);
  // AddPlayer has queued the source already, so there are three requests for one evaluation.
  manager.MarkSourceDirty(s);
  manager.MarkSourceDirty(s);
  manager.Run();
  EXPECT_EQ(p->evaluations, 1);
  events.clear();
  // The leave and last events are sent during this call, without another run.
  manager.UnregisterVolume(v, true);
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a"}));
  EXPECT_TRUE(manager.Source(s)->volumes.empty());
}

// Workers mark a source and a volume and end before the run: what they
// queued is handed over, not dropped with their threads.
TEST_F(VolumeManagerTest, MarksFromThreadsThatEndedBeforeTheRunAreKept) {
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  BoxVolume b("b", Box(20, 30), Selector({"actor"}), &events);
  const int16_t va = manager.RegisterVolume(&a);
  const int16_t vb = manager.RegisterVolume(&b);
  PointAttachment* p = At(5);
  PointAttachment* q = At(25);
  const int16_t sp = AddPlayer(p);
  const int16_t sq = AddPlayer(q);
  manager.Run();
  events.clear();

  p->position.x = 25;
  // The thread has fully ended when the run starts, so a mark still in that thread's own storage
  // would be gone; it has to be handed over before.
  std::thread([&] { manager.MarkSourceDirty(sp); }).join();
  manager.Run();
  // q was in b already, so p's arrival gives no "first b".
  EXPECT_EQ(events, (std::vector<std::string>{"leave a 0", "last a", "enter b 0"}));
  events.clear();

  b.box_ = Box(300, 310);
  std::thread([&] { manager.MarkVolumeDirty(vb); }).join();
  manager.Run();
  // Sources leave by id, 0 before 1, although source 0 entered b after source 1.
  EXPECT_EQ(events, (std::vector<std::string>{"leave b 0", "leave b 1", "last b"}));
  EXPECT_FALSE(manager.IsSourceInside(sq, vb));
  EXPECT_FALSE(manager.IsSourceInside(sp, va));
}

// The view the listener follows; it disappears when `gViewAlive` is false.
bool gViewAlive = true;
// Stays at x = 5, inside both boxes of the test below, and reports itself invalid once the flag is
// cleared.
class ViewAttachment : public TransformAttachment {
 public:
  bool IsValid() const override { return gViewAlive; }
  bool Update(Matrix4* out) const override {
    *out = Matrix4{};
    out->m[3][0] = 5;
    return true;
  }
};
// No test code releases the new object, so its first count goes to the manager. Only index 0 has a
// view.
TransformAttachment* MakeView(int32_t index) { return index == 0 && gViewAlive ? new ViewAttachment() : nullptr; }

TEST_F(VolumeManagerTest, ListenerSourceFollowsTheView) {
  BoxVolume ears("ears", Box(0, 10), Selector({}, {}, true), &events);
  BoxVolume feet("feet", Box(0, 10), Selector({"actor"}), &events);
  manager.RegisterVolume(&ears);
  manager.RegisterVolume(&feet);
  manager.SetViewSource(MakeView);
  // The flag is global and outlives a test, so it is set here and not assumed.
  gViewAlive = true;
  manager.Run();
  EXPECT_EQ(manager.ListenerSource(), 0);
  // The run made this source itself, as the test adds none. feet stays silent although x = 5 is
  // within its box, because the listener source does not match "actor".
  EXPECT_EQ(events, (std::vector<std::string>{"first ears", "enter ears 0"}));
  events.clear();
  gViewAlive = false;
  // The run finds the view invalid, and the listener source goes with its leave events.
  manager.Run();
  EXPECT_EQ(manager.ListenerSource(), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"leave ears 0", "last ears"}));
  events.clear();
  gViewAlive = true;
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first ears", "enter ears 0"}));
  events.clear();
  // Ordinary sources get no leave events from a reset, as the test of held ids shows; the listener
  // does.
  manager.Reset();  // the listener leaves first
  EXPECT_EQ(events, (std::vector<std::string>{"leave ears 0", "last ears"}));
}

TEST(VolumeManagerGridTest, WithoutCellsNothingRunsAndTheQueuesWait) {
  VolumeManager manager;
  manager.Selectors().SetResolver(ResolveType, nullptr);
  std::vector<std::string> events;
  BoxVolume a("a", Box(0, 10), Selector({"actor"}), &events);
  manager.RegisterVolume(&a);
  auto* p = new PointAttachment();
  p->position = Float3{5, 0, 0};
  const VolumeTypeId chain[] = {&kActor};
  ASSERT_EQ(manager.AddSource(p, chain, false), 0);
  manager.Run();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(p->evaluations, 0);
  manager.FitGridToWorld(VolumeBox{{-100, -100, -100}, {100, 100, 100}});
  // The source needs no new mark: the request from AddSource has waited through the run without
  // cells.
  manager.MarkVolumeDirty(0);  // placed now that the grid has cells
  manager.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first a", "enter a 0"}));
  manager.Reset();
  EXPECT_EQ(manager.Source(0), nullptr);
  EXPECT_FALSE(manager.GetGrid().HasCells());
  // There is no fixture to release this attachment; the count dropped here is the one from new.
  TransformAttachment::Release(p);
}

TEST(VolumeManagerGridTest, CellSizeAndBoxWalk) {
  // For 64 the factor gives less than the minimum, so the minimum is used; 3200 is large enough
  // for the factor to decide.
  EXPECT_FLOAT_EQ(VolumeManager::ComputeCellSize(64), VolumeManager::MinimumCellSize);
  EXPECT_FLOAT_EQ(VolumeManager::ComputeCellSize(3200), 3200 * VolumeManager::CellFactor);
  VolumeGrid grid;
  grid.Rebuild(VolumeBox{{0, 0, 0}, {40, 20, 10}}, 10);
  EXPECT_EQ(grid.CellCount(), 4 * 2 * 1);
  // Cells count along x first, then y. The point is in column 3 of row 1, and a row has 4 cells,
  // so the index is 1 * 4 + 3 = 7.
  EXPECT_EQ(grid.CellOfPoint(Float3{35, 15, 5}), 7);
  EXPECT_EQ(grid.CellOfPoint(Float3{-1, 0, 0}), -1);
  std::vector<int32_t> cells;
  grid.CollectBoxCells(VolumeBox{{5, 5, 0}, {25, 15, 5}}, &cells, 100);
  // The box covers columns 0 to 2 of rows 0 and 1; row 1 starts at 4, hence 4, 5, 6 with 3 left
  // out.
  EXPECT_EQ(cells, (std::vector<int32_t>{0, 1, 2, 4, 5, 6}));
  grid.CollectBoxCells(VolumeBox{{5, 5, 0}, {25, 15, 5}}, &cells, 4);
  EXPECT_EQ(cells.size(), 4u);  // bounded by the buffer
  grid.CollectBoxCells(VolumeBox{{50, 0, 0}, {60, 5, 5}}, &cells, 100);
  // The vector held four cells from the call before, so it is cleared even when the box misses the
  // grid.
  EXPECT_TRUE(cells.empty());
  // A non-finite world gives one cell per axis instead of a huge grid.
  grid.Rebuild(VolumeBox{{0, 0, 0}, {INFINITY, 1, 1}}, 1);
  EXPECT_EQ(grid.CellCount(), 1);
}

}  // namespace
}  // namespace engine
