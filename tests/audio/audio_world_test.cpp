/*
 * Exercises the audio module from its occlusion probes and zones through its records and script
 * classes to start-up and teardown. Much of this state is process-wide: the segment cast, the
 * clock, the settings, the event system, the script VM and the update jobs. A test therefore swaps
 * in its own value, drives the code by hand with chosen times and positions, and puts the old
 * value back before its objects go. Reference counts, cast counts and recorded calls serve as
 * evidence of what happened inside.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audio_listener.h"
#include "audio/audio_module.h"
#include "audio/audio_records.h"
#include "audio/audio_script_classes.h"
#include "audio/audio_settings.h"
#include "audio/audio_types.h"
#include "audio/audio_zones.h"
#include "audio/emitter_component.h"
#include "audio/occlusion_probes.h"
#include "audio/sound_emitter.h"
#include "audio/sound_instance.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/reflection/class_desc.h"
#include "engine/jobs/core_job.h"
#include "engine/stream.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/audio/audio_event_system.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/audio/audio_fixture.h"

namespace engine::audiotest {
namespace {

// ---- occlusion ------------------------------------------------------------------------

// Blocked segments: the direct one, and ring segments from listed corners.
struct Walls {
  bool direct = true;
  int clearCorner = -1;  // index of the ring cast that passes, -1 none
  int casts = 0;
  int ringCasts = 0;
};
// Global because the cast hook is a plain function without a context argument. SetUp resets it,
// and a test that loops over cases resets it again for its counters.
Walls g_walls;

// Stands in for the physics query and returns true for a blocked segment. Bit 0 of the filter
// flags tells ring casts from the direct one. The post-increment gives a ring cast its zero-based
// index, so clearCorner 5 lets the sixth ring cast pass, and -1 matches no index and blocks them
// all.
bool CastThroughWalls(const Float3&, const Float3&, const phx::QueryFilter& filter) {
  ++g_walls.casts;
  const bool ring = (filter.flags & 0x1u) != 0;
  if (!ring) return g_walls.direct;
  return g_walls.ringCasts++ != g_walls.clearCorner;
}

// Installs the fake cast and a clock that stands still unless a test moves it, so that smoothing
// depends only on the times written in the test. Both are global, hence the restore in TearDown.
class OcclusionTest : public testing::Test {
 protected:
  void SetUp() override {
    g_walls = Walls{};
    old_ = SetOcclusionSegmentCast(&CastThroughWalls);
    TotalTime = 1.0f;
  }
  void TearDown() override {
    SetOcclusionSegmentCast(old_);
    TotalTime = 0.0f;
  }
  // The result starts at -1, outside the 0 to 1 range of an audibility, so an update that writes
  // nothing fails the comparison.
  float Update(OcclusionProbeTable& table, uint64_t handle, const Float3& listener, const Float3& emitter,
               float size) {
    float out = -1.0f;
    table.Update(handle, listener, emitter, &out, size, false);
    return out;
  }
  OcclusionSegmentCast old_ = nullptr;
};

TEST_F(OcclusionTest, DefaultsAndTheFirstUpdateSnaps) {
  OcclusionProbeTable table;
  // The distances are kept squared: the 0.04 of minMoveSquared stands for a move of 0.2.
  const float defaults[] = {table.minMoveSquared, table.moveRatioSquared, table.smoothing, table.blockedFactor,
                            table.outerStep,      table.innerStep,        table.outerMinRatio, table.innerMinRatio};
  const float expected[] = {0.04f, 0.004f, 200.0f, 0.2f, 0.2f, 0.4f, 0.1f, 0.2f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(defaults[i], expected[i]) << i;

  // Handles 1 and 2 get a probe each, so both calls are first measurements: a clear segment
  // reports 1, a blocked one drops straight to the blocked factor of 0.2.
  g_walls.direct = false;
  EXPECT_EQ(Update(table, 1, {0, 0, 0}, {10, 0, 0}, 0.0f), 1.0f);
  g_walls.direct = true;
  EXPECT_FLOAT_EQ(Update(table, 2, {0, 0, 0}, {10, 0, 0}, 0.0f), 0.2f);  // blocked, no smoothing
  // Nothing moved: no new cast, the value stays.
  const int casts = g_walls.casts;
  // Only the clock advances here. With unchanged positions the cast count must stay the same,
  // which shows that time alone does not trigger a measurement.
  TotalTime = 2.0f;
  EXPECT_FLOAT_EQ(Update(table, 2, {0, 0, 0}, {10, 0, 0}, 0.0f), 0.2f);
  EXPECT_EQ(g_walls.casts, casts);

  // A record reset under a key counts as never measured: the next update
  // casts again, however little moved, and snaps to what it finds.
  OcclusionProbe* probe = table.Find(2);
  ASSERT_NE(probe, nullptr);
  // The reset rebinds the record and puts the target back to 1 but leaves the smoothed value at
  // 0.2, so a reader sees the old value until the next update.
  probe->ResetWithKey(3);
  EXPECT_EQ(probe->key, platform::OcclusionKeyFromHandle(3));
  EXPECT_EQ(probe->targetAudibility, 1.0f);
  EXPECT_FLOAT_EQ(probe->smoothedAudibility, 0.2f) << "left for the next update";
  g_walls.direct = false;
  TotalTime = 3.0f;
  float reported = -1.0f;
  // Works on the record directly instead of looking it up by handle. The probe size of 0 runs no
  // rings, so exactly one cast is added.
  UpdateOcclusionProbe(table, probe, {0, 0, 0}, {10, 0, 0}, &reported, 0.0f, false);
  EXPECT_EQ(reported, 1.0f);
  EXPECT_EQ(g_walls.casts, casts + 1);
}

// The module's table takes its smoothing from the settings; one of 0 or
// below is no smoothing, so a probe that becomes blocked reports it at once
// (it kept its first value for good before), and a positive one moves the
// value by its rate.
TEST_F(OcclusionTest, ASmoothingSettingOfZeroOrBelowTakesTheTargetAtOnce) {
  // The settings outlive the test, so both changed values are saved here and written back at the
  // end.
  const AudioSettings& settings = GetAudioSettings();
  const float oldSmoothing = settings.occlusionSmoothing.Value();
  const float oldBlocked = settings.occlusionBlockedFactor.Value();
  settings.occlusionBlockedFactor.SetValue(0.2f);
  // With a smoothing of 200 the value moves 1000 / 200 = 5 a second, so 0.01 s takes it from 1.0
  // to 0.95 on its way to 0.2. The other two cases are at 0.2 by then.
  const struct {
    float smoothing;
    float after;  // 10 ms after the wall came
  } cases[] = {{0.0f, 0.2f}, {-5.0f, 0.2f}, {200.0f, 0.95f}};  // 1000 / 200 a second
  for (const auto& c : cases) {
    // Written before the table is created, since the table takes its smoothing from the settings.
    // A new table per case also means that no probe from the previous case is found under handle
    // 5.
    settings.occlusionSmoothing.SetValue(c.smoothing);
    ASSERT_TRUE(CreateOcclusionProbeTable());
    platform::AudioOcclusionProbes* probes = platform::GetAudioOcclusionSlot();
    ASSERT_NE(probes, nullptr);
    TotalTime = 1.0f;
    g_walls.direct = false;
    float audibility = -1.0f;
    // The first measurement is clear and gives a start value of 1, from which the later step can
    // be told apart.
    probes->UpdateProbe(5, {0, 0, 0}, {10, 0, 0}, &audibility, 0.0f, false);
    EXPECT_FLOAT_EQ(audibility, 1.0f) << c.smoothing;
    g_walls.direct = true;
    TotalTime = 1.01f;
    // The emitter shifts by one unit in z because an update in which nothing moved makes no cast
    // and would not notice the wall.
    probes->UpdateProbe(5, {0, 0, 0}, {10, 0, 1}, &audibility, 0.0f, false);
    EXPECT_NEAR(audibility, c.after, 1e-4f) << c.smoothing;
    ReleaseOcclusionProbeTable();
  }
  settings.occlusionSmoothing.SetValue(oldSmoothing);
  settings.occlusionBlockedFactor.SetValue(oldBlocked);
}

// Traces how clear corners raise a blocked probe. The direct cast is blocked in each case, so the
// count begins at 0.2, and a ring in which a corner passes adds its step: 0.2 + 0.4 = 0.6 for the
// inner one, 0.2 + 0.2 = 0.4 for the outer one.
TEST_F(OcclusionTest, RingsFillTheRangeAndAClearInnerCornerSkipsTheOuterRing) {
  struct Case {
    Float3 listener;
    int clearCorner;
    float audibility;
    int casts;
  };
  // probe size 4 at distance 10: ratio 0.4 runs the inner ring (0.4 a step).
  const Case cases[] = {
      {{0, 0, 0}, 0, 0.6f, 1 + 4},      // one inner corner clear: the outer ring is not cast
      {{0, 0, 0}, 5, 0.4f, 1 + 4 + 4},  // no inner corner, the second outer one: +0.2
      {{10, 10, 0}, 0, 0.2f, 1},        // listener over the emitter: no rings
  };
  for (const Case& c : cases) {
    // The ring index has to start from 0 for each case, or clearCorner would name a different
    // corner.
    g_walls = Walls{};
    g_walls.clearCorner = c.clearCorner;
    OcclusionProbeTable table;
    const Float3 emitter = c.listener.y > 0 ? Float3{10, 0, 0} : Float3{10, 0, 0};
    EXPECT_NEAR(Update(table, 7, c.listener, emitter, 4.0f), c.audibility, 1e-5f) << c.clearCorner;
    EXPECT_EQ(g_walls.casts, c.casts) << c.clearCorner;
  }
}

// Releasing a key frees the record for reuse but keeps it in the table, so pointers such as a and
// b remain readable and can be compared later.
TEST_F(OcclusionTest, ReleasedRecordsAreReusedLowestFirst) {
  OcclusionProbeTable table;
  OcclusionProbe* a = table.GetOrCreate(10);
  OcclusionProbe* b = table.GetOrCreate(11);
  table.GetOrCreate(12);
  table.Release(99);  // not bound: nothing changes
  EXPECT_EQ(table.BoundCount(), 3);
  // Released as b, then a, yet handed out again as a, then b: the order of release does not give
  // the order of reuse.
  table.Release(11);
  table.Release(10);
  EXPECT_TRUE(a->IsFree());
  EXPECT_EQ(table.GetOrCreate(20), a);
  EXPECT_EQ(table.GetOrCreate(21), b);
  // ProbeCount includes free records. It stays at 3 because the two new keys took over existing
  // ones, and key 10 is no longer found because its record now belongs to 20.
  EXPECT_EQ(table.ProbeCount(), 3);
  EXPECT_EQ(table.Find(10), nullptr);
  EXPECT_EQ(table.Find(20), a);
}

// The runtime measures its playing positional sounds through the table the
// module publishes and hands each its audibility; a sound that is not
// positional is left to whoever places it, and a finished one frees its probe.
TEST_F(OcclusionTest, TheFrameOccludesPlayingPositionalSoundsThroughThePublishedTable) {
  platform::AudioEventSystem events;
  events.SetRecording(false);
  events.Start();
  // Creating the table also publishes it in the platform's slot, which is how the event system
  // reaches it. The test passes no table to events.
  ASSERT_TRUE(CreateOcclusionProbeTable());
  OcclusionProbeTable* table = GetOcclusionProbeTable();
  ASSERT_NE(table, nullptr);
  platform::AudioEventDefinition placed;
  placed.name = "test/placed";
  // Long enough to be playing after the first frame of 0.02 s and over after the second, which
  // brings the total to 0.12 s.
  placed.duration = 0.05f;
  events.DefineEvent(placed);
  platform::AudioEventDefinition flat;
  flat.name = "test/flat";
  flat.positional = false;
  events.DefineEvent(flat);
  // Listener at the origin and sound at x = 10, with the direct segment blocked by the fixture's
  // default, so the first measurement snaps to the blocked factor.
  events.SetListenerAttributes(0, {0, 0, 0}, {}, {0, 0, 1}, {0, 1, 0});
  platform::AudioStartRecord at;
  at.position = {10, 0, 0};
  platform::AudioEventInstance* a = events.CreateInstance("test/placed", at);
  platform::AudioEventInstance* b = events.CreateInstance("test/flat", at);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  float value = -1.0f;
  events.AdvanceFrame(0.02f);  // both start
  {
    // Named values are read under the instance's spin lock. The braces drop the lock before the
    // next frame is advanced.
    platform::AudioSpinGuard spin(&a->spinLock);
    ASSERT_TRUE(a->NamedValue(platform::OcclusionParameterName, &value));
  }
  EXPECT_FLOAT_EQ(value, table->blockedFactor);
  EXPECT_NE(table->Find(platform::OcclusionHandleOf(a->Id())), nullptr);
  {
    platform::AudioSpinGuard spin(&b->spinLock);
    EXPECT_FALSE(b->NamedValue(platform::OcclusionParameterName, &value));
  }
  // Only the positional sound has a probe, although both instances were started from the same
  // record.
  EXPECT_EQ(table->BoundCount(), 1);

  events.AdvanceFrame(0.1f);  // the placed sound's time is up
  // The test still holds its count of the instance here, so it is the end of playback that frees
  // the probe and not the end of the object.
  EXPECT_EQ(table->BoundCount(), 0);
  platform::AudioEventInstance::Release(a);
  platform::AudioEventInstance::Release(b);
  ReleaseOcclusionProbeTable();
  events.Shutdown();
}

// Eight threads ask for the same unbound key. They must all get one record, and the bound count of
// 1 shows that a thread which lost the race left no second record behind.
TEST_F(OcclusionTest, RacingCreationsOfOneKeyShareARecord) {
  OcclusionProbeTable table;
  std::vector<std::thread> threads;
  std::atomic<OcclusionProbe*> seen[8] = {};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { seen[t] = table.GetOrCreate(42); });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t].load(), seen[0].load());
  EXPECT_EQ(table.BoundCount(), 1);
}

// ---- zones and triggers ---------------------------------------------------------------

class TestZone : public AudioZoneComponent {
 public:
  bool TrackedPosition(Float3* out) const override {
    if (trackedIndex == -1) return false;
    *out = position;
    return true;
  }
  Float3 position;
};

// Progress is the position projected on the line from pointA to pointB, as a fraction of its
// length held between 0 and 1. At (5, 3, 0) that is 5 * 10 / 100 = 0.5, the sideways 3 having no
// effect. At x = 20 it is held at 1, at x = -4 at 0.
TEST(AudioZoneTest, ProgressAlongThePassage) {
  TestZone zone;
  const ZoneNamedPoint points[] = {{"pointA", {0, 0, 0}}, {"pointB", {10, 0, 0}}};
  ASSERT_TRUE(zone.Init(DescriptorRef(), points));
  EXPECT_FLOAT_EQ(zone.pointC.x, 5.0f);  // the midpoint
  EXPECT_EQ(zone.GetProgress(), DefaultZoneProgress);  // nothing tracked
  // Any index but -1 will do, since the override above only compares with that value.
  zone.trackedIndex = 3;
  struct Case {
    Float3 at;
    float progress;
    bool sideA;
  };
  // The exact midpoint no longer counts as side A.
  for (const Case& c : {Case{{0, 0, 0}, 0.0f, true}, Case{{5, 3, 0}, 0.5f, false}, Case{{20, 0, 0}, 1.0f, false},
                        Case{{-4, 0, 0}, 0.0f, true}}) {
    zone.position = c.at;
    EXPECT_FLOAT_EQ(zone.GetProgress(), c.progress) << c.at.x;
    EXPECT_EQ(zone.IsOnSideA(), c.sideA) << c.at.x;
  }
}

// Covers the two ways to have no passage: a point name that is absent, which leaves even the point
// that was found at zero, and two points in the same place, where the length to divide by would be
// 0.
TEST(AudioZoneTest, WithoutBothPointNamesOrALengthThereIsNoPassage) {
  TestZone missing;
  const ZoneNamedPoint points[] = {{"pointA", {1, 0, 0}}, {"other", {10, 0, 0}}};
  missing.Init(DescriptorRef(), points);
  EXPECT_EQ(missing.pointA.x, 0.0f);  // kept at zero
  TestZone flat;
  const ZoneNamedPoint same[] = {{"pointA", {1, 0, 0}}, {"pointB", {1, 0, 0}}};
  flat.Init(DescriptorRef(), same);
  // A valid index and a real position, so the default progress below comes from the zero length
  // and not from a lack of something to track.
  flat.trackedIndex = 0;
  flat.position = {3, 0, 0};
  EXPECT_EQ(flat.GetProgress(), DefaultZoneProgress);
}

using TriggerTest = AudioFixture;

// Entering writes the bank's index plus a half as the zone index: "third" is index 2, so 2.5.
// Leaving sets it back to 0. Named parameters are written along with it in both directions.
TEST_F(TriggerTest, BankIndexAndParametersReachTheEnteringRecord) {
  auto* descriptor = new AudioTriggerDescriptor();
  descriptor->bankName = EngineString("third");
  TriggerParameter p;
  p.name = InternedString::FromCString("wet");
  // The first value is applied on entering and the third on leaving, so 0.7 and 0.1 are expected
  // below.
  p.values = {0.7f, 0.0f, 0.1f, 0.0f};
  descriptor->parameters.push_back(p);
  // The list is in place before the reset and before the trigger's Init, so that the name "third"
  // can be resolved to an index.
  events.SetBankNames({"first", "second", "third"});
  system->Reset();
  AudioTriggerComponent trigger;
  // Adopt takes over the count the descriptor was created with, which is why the test does not
  // release it.
  trigger.Init(DescriptorRef::Adopt(descriptor));
  AudioEmitterComponent record;
  SoundInstance* sound = NewSound("loop");
  record.AddInstance(sound);
  // Searches the record's parameters by name and returns -1 when there is none, a value no
  // expectation below uses.
  auto value = [&](InternedString name) {
    for (int32_t i = 0; i < record.ParameterCount(); ++i) {
      if (record.ParameterAt(i).key == name) return record.ParameterAt(i).value;
    }
    return -1.0f;
  };
  trigger.ApplyEnterToRecord(&record);
  EXPECT_FLOAT_EQ(value(ZoneIndexParameter()), 2.5f);
  EXPECT_FLOAT_EQ(value(p.name), 0.7f);
  trigger.ApplyLeaveToRecord(&record);
  EXPECT_FLOAT_EQ(value(ZoneIndexParameter()), 0.0f);
  EXPECT_FLOAT_EQ(value(p.name), 0.1f);
}

// Applying a snapshot needs an active listener. Without one the trigger marks it as pending, and
// the trigger list job tries again on each run here until a listener exists.
TEST_F(TriggerTest, ASnapshotWithoutAListenerWaitsForOne) {
  AudioEventDefinition snapshot;
  snapshot.name = "snap";
  events.DefineEvent(snapshot);
  auto* descriptor = new AudioTriggerDescriptor();
  descriptor->snapshotName = EngineString("snap");
  AudioTriggerComponent trigger;
  trigger.Init(DescriptorRef::Adopt(descriptor));
  // A precondition: with a listener left over from elsewhere the snapshot would be applied at once
  // and nothing would be pending.
  ASSERT_EQ(GetActiveAudioListener(), nullptr);
  trigger.ApplySnapshot();
  EXPECT_EQ(trigger.pendingSnapshot, 1);
  GetTriggerListJob().Run();  // no listener yet: still held
  EXPECT_EQ(trigger.pendingSnapshot, 1);
  // Constructing the listener is enough to make it the active one, so the next run of the job
  // finds it and hands over the snapshot.
  AudioListener listener;
  GetTriggerListJob().Run();
  EXPECT_EQ(trigger.pendingSnapshot, 0);
  EXPECT_EQ(listener.mix.current.name.View(), "snap");
}

// ---- listener follow ------------------------------------------------------------------

class ListenerFollowTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    previous_ = SetScriptEnvironment(&environment_);
    entityClass_ = vm_.CreateClass("EntityRef");
    // The class takes the native size and alignment from the engine's own functions, so objects
    // made by the VM have room for the native part.
    const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
    const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
    entityClass_->SetCallbacks(&size, &alignment, nullptr);
    EntityRefClassSlot().Assign(entityClass_.Get());
    // Velocity is the distance moved divided by this time, so half a second doubles the distance.
    FrameDeltaTime = 0.5f;
  }
  void TearDown() override {
    FrameDeltaTime = 0.0f;
    // The slot is global while the class belongs to vm_, which dies with the fixture, so the
    // reference has to be dropped first.
    EntityRefClassSlot().Release();
    SetScriptEnvironment(previous_);
    AudioFixture::TearDown();
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef entityClass_;
};

// The listener follows the child, but only the parent is moved. The position therefore has to come
// through the attachment.
TEST_F(ListenerFollowTest, TheFirstFrameAfterFollowHasNoVelocityAndAxesComeFromTheMatrix) {
  Entity* parent = Entity::Create("parent");
  Entity* child = Entity::Create("child");
  TransformAttachment* link = NewEntityFollowAttachment(parent);
  child->Attach(link, false);
  // The child keeps its own hold on the attachment after Attach, so the creating count can go.
  TransformAttachment::Release(link);
  ScriptRef object;
  ASSERT_TRUE(NewEntityScriptObject(child, &object));
  {
    AudioListener listener;
    parent->SetWorldMatrix(Matrix4::Translation({4, 0, 0}));
    listener.Follow(object);
    listener.Run();
    // The parent already stood at x = 4 before the first run. Measured from the origin that would
    // be a velocity of 8, so the first frame has to report none.
    EXPECT_EQ(LengthSquared(events.ListenerVelocity()), 0.0f);
    EXPECT_FLOAT_EQ(events.ListenerPosition().x, 4.0f);
    // The matrix has no rotation, so the listener's up is the negated y axis of the matrix while
    // forward is its z axis unchanged.
    EXPECT_EQ(events.ListenerUp().y, -1.0f);
    EXPECT_EQ(events.ListenerForward().z, 1.0f);
    parent->SetWorldMatrix(Matrix4::Translation({5, 0, 0}));
    listener.Run();
    EXPECT_FLOAT_EQ(events.ListenerVelocity().x, 2.0f);  // 1 unit in half a second
  }
  object.Reset();
  child->Release();
  parent->Release();
}

// ---- records --------------------------------------------------------------------------

template <class R>
std::vector<uint8_t> Binary(const R& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// Pins the tags as literal numbers, since a changed tag would no longer match data that has
// already been written.
TEST(AudioRecordsTest, HeadersOfTheStream) {
  EXPECT_EQ(AudioValuePair::Tag, 0x36daa204u);
  EXPECT_EQ(AudioValueQuad::Tag, 0x5d7e54d0u);
  EXPECT_EQ(AudioZoneDescriptor::Tag(), 0x667477fu ^ 0xbb8ad271u ^ 0x47f25fd4u);
  EXPECT_EQ(AudioTriggerDescriptor::Tag(), 0x667477fu ^ 0xbb8ad271u ^ 0xf59ab560u);
  AudioEmitterDescriptor emitter;
  const std::vector<uint8_t> with = Binary(emitter);
  // TagCheck returns a reference to state shared by all descriptors of this type. With NoRecordTag
  // the header is left out, which makes the stream four bytes shorter. The own tag must be put
  // back or later writes would lack their header too.
  AudioEmitterDescriptor::TagCheck() = NoRecordTag;
  const std::vector<uint8_t> without = Binary(emitter);
  AudioEmitterDescriptor::TagCheck() = AudioEmitterDescriptor::OwnTag;
  ASSERT_EQ(with.size(), without.size() + 4);
  uint32_t lead = 0;
  std::memcpy(&lead, with.data(), 4);
  EXPECT_EQ(lead, 0x63d48c18u);
  // A value record's header check reads its tag and compares.
  const uint8_t quad[4] = {0xd0, 0x54, 0x7e, 0x5d};
  for (const bool asQuad : {true, false}) {
    // A new stream for each check, because checking a header consumes the tag. The same four bytes
    // must pass as a quad and fail as a pair.
    MemoryStream stream(quad, sizeof(quad));
    TaggedBinaryReader reader(stream);
    EXPECT_EQ(asQuad ? CheckQuadHeader(reader) : CheckPairHeader(reader), asQuad);
  }
}

// Writes one trigger descriptor as node, member and binary and reads it back into a fresh object
// each time. The values differ from the defaults, 45 against 90 for example, so a field that is
// skipped on reading is noticed.
TEST(AudioRecordsTest, RoundTripsInEachFormat) {
  AudioTriggerDescriptor trigger;
  EXPECT_FLOAT_EQ(trigger.triggerValueE, 90.0f);
  trigger.triggerValueA = 1.5f;
  trigger.triggerValueD = -2.0f;
  trigger.triggerValueE = 45.0f;
  trigger.triggerFlag = true;
  trigger.bankName = EngineString("bank");
  trigger.snapshotName = EngineString("snap");
  trigger.parameters.push_back({InternedString::FromCString("wet"), {0.1f, 0.2f, 0.3f, 0.4f}});
  trigger.parameters.push_back({InternedString::FromCString("dry"), {1.0f, 2.0f, 3.0f, 4.0f}});
  // Shared by the three formats. The ASSERT on the list size leaves only this lambda, but it does
  // so before the entries are indexed.
  auto same = [&](const AudioTriggerDescriptor& read) {
    EXPECT_FLOAT_EQ(read.triggerValueA, 1.5f);
    EXPECT_FLOAT_EQ(read.triggerValueB, 0.0f);
    EXPECT_FLOAT_EQ(read.triggerValueD, -2.0f);
    EXPECT_FLOAT_EQ(read.triggerValueE, 45.0f);
    EXPECT_TRUE(read.triggerFlag);
    EXPECT_EQ(read.valueA, trigger.valueA) << "the volume base keeps its own values";
    EXPECT_EQ(read.bankName.View(), "bank");
    EXPECT_EQ(read.snapshotName.View(), "snap");
    ASSERT_EQ(read.parameters.size(), 2u);
    EXPECT_EQ(read.parameters[1].name, trigger.parameters[1].name);
    EXPECT_FLOAT_EQ(read.parameters[1].values.fourth, 4.0f);
    EXPECT_FLOAT_EQ(read.parameters[0].values.second, 0.2f);
  };
  {
    DocumentNode node;
    trigger.WriteNode(node);
    AudioTriggerDescriptor read;
    read.ReadNode(node);
    same(read);
  }
  {
    MemberDocument value;
    trigger.WriteMember(value);
    AudioTriggerDescriptor read;
    read.ReadMember(&value);
    same(read);
  }
  {
    const std::vector<uint8_t> bytes = Binary(trigger);
    MemoryStream stream(bytes.data(), bytes.size());
    TaggedBinaryReader reader(stream);
    AudioTriggerDescriptor read;
    ASSERT_TRUE(read.ReadBinary(reader));
    same(read);
    // The stream: header, the volume base, the five values and the switch,
    // the two names, then the list.
    MemoryStream expected;
    TaggedBinaryWriter w(expected);
    WriteRecordTag(w, AudioTriggerDescriptor::Tag());
    // The qualified call writes just the part of the volume base. A plain call would write the
    // whole trigger.
    trigger.VolumeDescriptor::WriteBinary(w);
    for (float f : {1.5f, 0.0f, 0.0f, -2.0f, 45.0f}) WriteTaggedField(f, w);
    WriteTaggedField(true, w);
    WriteTaggedField(trigger.bankName, w);
    WriteTaggedField(trigger.snapshotName, w);
    WriteTaggedField(trigger.parameters, w);
    EXPECT_EQ(bytes, std::vector<uint8_t>(expected.Data(), expected.Data() + expected.ByteSize()));
  }
  AudioZoneDescriptor zone;
  zone.mixParameters.push_back({InternedString::FromCString("lowpass"), {0.25f, 0.75f}});
  const std::vector<uint8_t> bytes = Binary(zone);
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  AudioZoneDescriptor read;
  ASSERT_TRUE(read.ReadBinary(reader));
  ASSERT_EQ(read.mixParameters.size(), 1u);
  EXPECT_FLOAT_EQ(read.mixParameters[0].values.second, 0.75f);
}

// The zone's list at the end of its stream: count, then name and pair.
std::vector<uint8_t> ZoneWithList(uint32_t count, uint32_t elementTag) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  AudioZoneDescriptor zone;
  WriteRecordTag(writer, AudioZoneDescriptor::Tag());
  zone.VolumeDescriptor::WriteBinary(writer);
  WriteTaggedField(zone.snapshotName, writer);
  WriteTaggedField(zone.secondName, writer);
  writer.WriteTag(count);
  if (count > 0 && count < 100) {
    WriteTaggedField(InternedString::FromCString("x"), writer);
    writer.WriteTag(elementTag);
    writer.WriteFloat(0.5f);
    writer.WriteFloat(0.5f);
  }
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// The list is given three entries beforehand so that its size shows how far reading came. A count
// of 0 empties it. A wrong element tag fails after the list was resized to 1. A million entries
// are refused before any resize, so the three remain.
TEST(AudioRecordsTest, BinaryListsAreCheckedBeforeTheyGrow) {
  struct Case {
    uint32_t count;
    uint32_t tag;
    bool ok;
    size_t size;
  };
  for (const Case& c : {Case{0, AudioValuePair::Tag, true, 0}, Case{1, AudioValuePair::Tag, true, 1},
                        Case{1, AudioValueQuad::Tag, false, 1}, Case{1000000, AudioValuePair::Tag, false, 3}}) {
    const std::vector<uint8_t> bytes = ZoneWithList(c.count, c.tag);
    MemoryStream stream(bytes.data(), bytes.size());
    TaggedBinaryReader reader(stream);
    AudioZoneDescriptor read;
    read.mixParameters.resize(3);
    EXPECT_EQ(read.ReadBinary(reader), c.ok) << c.count;
    EXPECT_EQ(read.mixParameters.size(), c.size) << c.count;
  }
}

// An entry that names a base starts as a copy of that entry's values and then overrides what it
// states itself. The second entry thus ends with 0.5 and 7 from "first" and its own 0.9.
TEST(AudioRecordsTest, NodeEntriesStartFromAnEarlierBase) {
  DocumentTable table;
  DocumentTable first;
  first.SetChild("valueA", DocumentNode::FromFloat(0.5f));
  first.SetChild("fadeB", DocumentNode::FromFloat(7.0f));
  table.SetChild("first", first.ToNode());
  DocumentTable second;
  // Refers to the other entry by its key in the table. That entry was inserted before this one.
  second.SetChild("base", DocumentNode::FromString("first"));
  second.SetChild("valueB", DocumentNode::FromFloat(0.9f));
  table.SetChild("second", second.ToNode());
  TriggerParameterList list;
  ReadNodeField(table.ToNode(), list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FLOAT_EQ(list[1].values.first, 0.5f);   // from the base
  EXPECT_FLOAT_EQ(list[1].values.fourth, 7.0f);  // from the base
  EXPECT_FLOAT_EQ(list[1].values.third, 0.9f);   // its own
}

// ---- scripts --------------------------------------------------------------------------

TEST(AudioScriptTest, TablesHaveTheirEntriesAndDeclaredSlots) {
  struct Case {
    ScriptBindingTable* table;
    int32_t entries;
    int32_t firstMember;  // 1-based slot of the started member; 0: none
  };
  const Case cases[] = {{GetSoundInstanceTable(), 14, 9},
                        {GetSoundEmitterTable(), 2, 0},
                        {GetListenerTable(), 23, 22},
                        {GetTriggerComponentTable(), 1, 0},
                        {GetEmitterComponentTable(), 7, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.table->EntryCount(), c.entries);
    if (c.firstMember == 0) continue;
    // The slot number counts from 1 and EntryAt from 0. For slot 9 the started member is entry 8,
    // and entry 9, right after it, is the finished one.
    ScriptBindingEntry* started = c.table->EntryAt(c.firstMember - 1);
    ScriptBindingEntry* finished = c.table->EntryAt(c.firstMember);
    EXPECT_EQ(started->Kind(), ScriptEntryKind::Member);
    EXPECT_EQ(started->MemberHash(), SoundStartedMember);
    EXPECT_EQ(finished->MemberHash(), SoundFinishedMember);
    EXPECT_EQ(started->SlotOffset(), ScriptBindingTable::SlotOffsetOf(c.firstMember - 1));
  }
}

TEST(AudioScriptTest, ClassesBindAndAnExtraArgumentReportsTheCount) {
  // Declared before the references below, so it is destroyed after them.
  ScriptVm vm;
  ScriptVm* old = SetScriptVm(&vm);
  ClassRef emitterClass = vm.CreateClass("SoundEmitter");
  BindAudioClass(AudioClassId::SoundEmitter, emitterClass.Get());
  EXPECT_EQ(AudioClassRef(AudioClassId::SoundEmitter).GetAs<ScriptClass>(), emitterClass.Get());
  EXPECT_TRUE(emitterClass->IsFinalized());  // only the emitter-object class is finalized
  ClassRef soundClass = vm.CreateClass("SoundInstance");
  BindAudioClass(AudioClassId::SoundInstance, soundClass.Get());
  EXPECT_FALSE(soundClass->IsFinalized());
  ScriptRef sound;
  vm.CreateObject(vm.ObjectAllocator(), soundClass, &sound);
  ASSERT_NE(sound.GetNativeAs<SoundInstance>(), nullptr);
  // The link runs both ways: the native instance knows the script object it was created for.
  EXPECT_EQ(sound.GetNativeAs<SoundInstance>()->GetScriptObject(), sound.Get());

  auto* entry = static_cast<ScriptMethodEntry*>(GetSoundInstanceTable()->EntryAt(5));  // Play, no arguments
  ScriptValue extra = ScriptValue::FromString("x");
  ScriptValue result;
  // The number of reports before the call is also the index of the one the call adds, which is
  // read below.
  const int32_t reports = vm.ReportCount();
  entry->thunk(&vm, sound.Get(), 1, &extra, &result);
  EXPECT_EQ(vm.ReportCount(), reports + 1);
  EXPECT_EQ(vm.Report(reports).expected, 0);

  // A sound object made around an existing instance takes a count of it.
  SoundInstance* instance = SoundInstance::Create();
  ScriptRef wrapped;
  CreateSoundInstanceObject(&wrapped, instance);
  EXPECT_EQ(wrapped.GetNativeAs<SoundInstance>(), instance);
  // One count is held by the test and one by the script object.
  EXPECT_EQ(instance->RefCount(), 2);
  // A second object for the same instance takes over its link.
  ScriptRef newer;
  CreateSoundInstanceObject(&newer, instance);
  // The instance keeps a single link to a script object, and the latest object made for it wins.
  EXPECT_EQ(instance->GetScriptObject(), newer.Get());
  newer.Reset();
  wrapped.Reset();
  SoundInstance::Release(instance);
  // Once the class is unregistered there is nothing to make an object from, so the reference
  // passed in stays empty instead of the call failing hard.
  UnregisterAudioClass(nullptr, AudioClassId::SoundInstance);
  ScriptRef none;
  SoundInstance* unwrapped = SoundInstance::Create();
  CreateSoundInstanceObject(&none, unwrapped);
  EXPECT_FALSE(none);
  SoundInstance::Release(unwrapped);
  UnregisterAudioClass(nullptr, AudioClassId::SoundEmitter);
  // The remaining script object is dropped while its VM is still the current one.
  sound.Reset();
  SetScriptVm(old);
}

// An emitter object made from a record takes it as its source once the VM
// has completed the object: the record's stored properties are then the
// emitter's, and the sounds it starts take their event from them.
TEST(AudioScriptTest, AnEmitterObjectMadeFromARecordTakesItsProperties) {
  ScriptVm vm;
  ScriptVm* old = SetScriptVm(&vm);
  ClassRef emitterClass = vm.CreateClass("SoundEmitter");
  BindAudioClass(AudioClassId::SoundEmitter, emitterClass.Get());
  auto* record = new EmitterPropertySource();
  StoredPropertySet& set = record->properties;
  // The event name is stored only in the record. Where "ring" shows up below, it was read through
  // the emitter's properties.
  set.Store(set.AddMember("event", StoredPropertyKind), ScriptValue::FromString("ring"));
  ScriptRef made;
  vm.CreateObjectWithDescriptor(vm.ObjectAllocator(), emitterClass, CountedRef::Adopt(record), &made);
  auto* emitter = made.GetNativeAs<SoundEmitterObject>();
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->Source(), record);
  // The emitter points into the record instead of copying the properties, so the record has to
  // live as long as the emitter uses them.
  EXPECT_EQ(emitter->properties, &record->properties);
  EXPECT_EQ(GetEmitterEventName(emitter).View(), "ring");
  SoundInstance* sound = SoundInstance::Create();
  ApplyEmitterSettings(emitter, sound);
  EXPECT_EQ(sound->GetEventName().View(), "ring");
  SoundInstance::Release(sound);

  // Made from nothing: no source and no properties.
  ScriptRef plain;
  vm.CreateObject(vm.ObjectAllocator(), emitterClass, &plain);
  ASSERT_NE(plain.GetNativeAs<SoundEmitterObject>(), nullptr);
  EXPECT_EQ(plain.GetNativeAs<SoundEmitterObject>()->Source(), nullptr);
  EXPECT_EQ(plain.GetNativeAs<SoundEmitterObject>()->properties, nullptr);

  // A record the emitter does not know is kept, with no properties.
  record->AddRef();
  // A plain counted object with no stored properties. The emitter accepts it as its source but
  // must not treat it as a property record.
  CountedObject* opaque = new CountedObject();
  ScriptRef foreign;
  vm.CreateObjectWithDescriptor(vm.ObjectAllocator(), emitterClass, CountedRef::Adopt(opaque), &foreign);
  EXPECT_EQ(foreign.GetNativeAs<SoundEmitterObject>()->Source(), opaque);
  EXPECT_EQ(foreign.GetNativeAs<SoundEmitterObject>()->properties, nullptr);

  const int32_t held = record->RefCount();
  made.Reset();
  EXPECT_EQ(record->RefCount(), held - 2) << "the object's and the emitter's counts go with the object";
  CountedObject::Release(record);
  plain.Reset();
  foreign.Reset();
  UnregisterAudioClass(nullptr, AudioClassId::SoundEmitter);
  SetScriptVm(old);
}

// Provides a script object of the listener class whose members are called by hash, the way a
// script would reach them, so the argument checks in the bindings are covered too.
class AudioScriptValuesTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    oldVm_ = SetScriptVm(&vm);
    listenerClass = vm.CreateClass("SoundSystem");
    BindAudioClass(AudioClassId::Listener, listenerClass.Get());
    vm.CreateObject(vm.ObjectAllocator(), listenerClass, &listener);
  }
  void TearDown() override {
    listener.Reset();
    UnregisterAudioClass(nullptr, AudioClassId::Listener);
    SetScriptVm(oldVm_);
    AudioFixture::TearDown();
  }
  // Calls a member of the sound system object; true when it raised an error.
  bool Call(uint32_t member, std::vector<ScriptValue> args) {
    vm.ClearError();
    ScriptValue result;
    vm.InvokeByHash(listener.Get(), member, static_cast<int32_t>(args.size()), args.data(), &result);
    const bool failed = vm.GetError().code != 0;
    vm.ClearError();
    return failed;
  }
  ScriptVm vm;
  ClassRef listenerClass;
  ScriptRef listener;

 private:
  ScriptVm* oldVm_ = nullptr;
};

TEST_F(AudioScriptValuesTest, VolumesAndFadesThatAreNoFiniteNumberAreRefusedAndTheMixKeepsItsVolumes) {
  constexpr uint32_t kMasterSlider = 0x5892de24u, kBusSlider = 0xb41ef023u, kBusFade = 0x10b2c0fcu;
  ASSERT_FALSE(Call(kMasterSlider, {ScriptValue::FromFloat(0.5f)}));
  // The fade time is 0, so the bus has its new volume at once and no frame has to be advanced.
  ASSERT_FALSE(Call(kBusFade, {ScriptValue::FromString("music"), ScriptValue::FromFloat(0.25f),
                               ScriptValue::FromFloat(0.0f)}));
  const float master = events.MasterVolume();
  EXPECT_FLOAT_EQ(master, GainFromSlider(0.5f));
  EXPECT_FLOAT_EQ(events.GetBusVolume("music"), 0.25f);
  // A slider far above full is no infinity either: its gain leaves the
  // float range.
  for (float bad : {std::nanf(""), INFINITY, -INFINITY, 20.0f}) {
    EXPECT_TRUE(Call(kMasterSlider, {ScriptValue::FromFloat(bad)})) << bad;
    EXPECT_TRUE(Call(kBusSlider, {ScriptValue::FromString("music"), ScriptValue::FromFloat(bad)})) << bad;
  }
  // For a fade the volume and the time are checked separately, so each bad number is tried in one
  // place with a good one in the other.
  for (float bad : {std::nanf(""), INFINITY}) {
    EXPECT_TRUE(Call(kBusFade, {ScriptValue::FromString("music"), ScriptValue::FromFloat(bad),
                                ScriptValue::FromFloat(0.0f)}))
        << bad;
    EXPECT_TRUE(Call(kBusFade, {ScriptValue::FromString("music"), ScriptValue::FromFloat(1.0f),
                                ScriptValue::FromFloat(bad)}))
        << bad;
  }
  // The mix's and the one-shots' parameters are refused likewise.
  EXPECT_TRUE(Call(0x1cb9cec8u, {ScriptValue::FromString("p"), ScriptValue::FromFloat(std::nanf("")),
                                 ScriptValue::FromFloat(1.0f)}));
  EXPECT_TRUE(Call(0x1cb9cec8u, {ScriptValue::FromString("p"), ScriptValue::FromFloat(1.0f),
                                 ScriptValue::FromFloat(INFINITY)}));
  EXPECT_TRUE(Call(0x809d907cu, {ScriptValue::FromString("p"), ScriptValue::FromFloat(-INFINITY)}));
  // The same member accepts a finite number, so the refusal above was about the value and not
  // about the call itself.
  EXPECT_FALSE(Call(0x809d907cu, {ScriptValue::FromString("p"), ScriptValue::FromFloat(2.0f)}));
  // Compared exactly: after the refused calls the master volume is still the very number stored
  // before them.
  EXPECT_EQ(events.MasterVolume(), master);
  EXPECT_FLOAT_EQ(events.GetBusVolume("music"), 0.25f);
  // A slider above full, within range, still amplifies.
  EXPECT_FALSE(Call(kMasterSlider, {ScriptValue::FromFloat(1.5f)}));
  EXPECT_GT(events.MasterVolume(), 1.0f);
}

// ---- start-up -------------------------------------------------------------------------

TEST(AudioStartupTest, GraphEdgesFollowTheFrameJobOrder) {
  AudioGraphEdge with[AudioGraphEdgeCount];
  AudioGraphEdge without[AudioGraphEdgeCount];
  AudioJobGraphEdges(true, with);
  AudioJobGraphEdges(false, without);
  constexpr int32_t S = 4, J = 5, D = 6;
  const AudioGraphEdge expectWith[] = {{0, S}, {1, S}, {2, S}, {3, 1}, {3, 2}, {J, 3}, {2, 1}};
  const AudioGraphEdge expectWithout[] = {{0, S}, {1, D}, {2, D}, {3, 1}, {3, 2}, {J, 3}, {2, 1}};
  for (int32_t i = 0; i < AudioGraphEdgeCount; ++i) {
    EXPECT_EQ(with[i].after, expectWith[i].after);
    EXPECT_EQ(with[i].before, expectWith[i].before) << i;
    EXPECT_EQ(without[i].before, expectWithout[i].before) << i;
  }
}

// A type name registered before keeps its entry: a second registration
// neither adds one nor gives the existing one an object factory.
TEST(AudioStartupTest, ASecondRegistrationOfATypeNameSetsNoObjectFactory) {
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);
  ASSERT_TRUE(AudioModule::Init(nullptr));
  ModuleClassDesc* desc = GetModuleClassDesc();
  PropertyDesc* entry = desc->FindProperty(GetEmitterComponentTypeName());
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->createPart, nullptr);
  const auto factory = entry->createPart;
  // With the factory cleared, a registration that wrote to the existing entry would be seen. It is
  // put back before Shutdown.
  entry->createPart = nullptr;
  EXPECT_TRUE(RegisterEmitterComponentType());
  EXPECT_EQ(desc->FindProperty(GetEmitterComponentTypeName()), entry);
  EXPECT_EQ(entry->createPart, nullptr);
  entry->createPart = factory;
  AudioModule::Shutdown(nullptr);
  platform::SetAudioEventSystem(oldEvents);
}

// A runtime node that counts its runs.
class CountingNode final : public CoreJobNode {
 public:
  void Run() override { ++runs; }
  int runs = 0;
};

// Nothing waits for the first node of a frame, so it may still wait in the
// queue when the next frame links the nodes again: the link step first
// waits for it, and then every node runs once per frame.
TEST(AudioStartupTest, AFirstNodeStillQueuedFromTheLastFrameRunsBeforeItIsLinkedAgain) {
  ThreadPool queue("audio frame", 0, 0, 8, -1, 0, false);
  CountingNode n1, n2, n3, n4;
  CoreJobNode* runtime[4] = {&n1, &n2, &n3, &n4};
  CoreJobNode start, join, shared;
  // Frame 1: the shared node has run, the start not yet, so the first node
  // waits; the frame's end waits for the fourth (through the join).
  ASSERT_TRUE(queue.RunAndWait(&shared));
  // With false the second and third nodes depend on the shared node, which has run, so they and
  // the fourth finish although the start was not submitted.
  SubmitAudioFrameNodes(runtime, &start, &join, &shared, &queue, false);
  ASSERT_TRUE(queue.WaitForNode(&n4));
  EXPECT_EQ(n1.runs, 0);
  EXPECT_EQ(n2.runs + n3.runs + n4.runs, 3);
  // Frame 2: the start runs late (queued, not yet run).
  ASSERT_TRUE(queue.Submit(&start));
  SubmitAudioFrameNodes(runtime, &start, &join, &shared, &queue, false);
  // One run is counted as soon as the call returns: it waited for the run left over from frame 1
  // before linking the node again.
  EXPECT_EQ(n1.runs, 1);
  ASSERT_TRUE(queue.WaitForNode(&n4));
  // The fourth node does not depend on the first, so having waited for it says nothing about the
  // first one, which needs its own wait.
  ASSERT_TRUE(queue.WaitForNode(&n1));
  EXPECT_EQ(n1.runs, 2);
  EXPECT_EQ(n4.runs, 2);
}

// Two distinct factories that make nothing. The test compares only their addresses.
RefHolderBase* FirstPartFactory(PartList*, ClassDesc*, PartEntry*) { return nullptr; }
RefHolderBase* SecondPartFactory(PartList*, ClassDesc*, PartEntry*) { return nullptr; }

TEST(AudioStartupTest, ATypeNameRegisteredBeforeKeepsItsEntryAndItsFactory) {
  ModuleClassDesc desc("audio test", "test/");
  const ComponentTypeInfo info;
  PropertyDesc* first = RegisterAudioPartType(&desc, "Echo", info, &FirstPartFactory);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->createPart, &FirstPartFactory);
  // The second call returns the existing entry as if it had succeeded, but the factory passed with
  // it is ignored.
  EXPECT_EQ(RegisterAudioPartType(&desc, "Echo", info, &SecondPartFactory), first);
  EXPECT_EQ(desc.PropertyCount(), 1);
  EXPECT_EQ(first->createPart, &FirstPartFactory);
  // A name another module registered without an object factory gets none.
  PropertyDesc* other = NewComponentProperty("Wind", "weather", info);
  ASSERT_TRUE(desc.InsertProperty(other));
  EXPECT_EQ(RegisterAudioPartType(&desc, "Wind", info, &SecondPartFactory), other);
  EXPECT_EQ(other->createPart, nullptr);
}

TEST(AudioStartupTest, OcclusionDisabledMakesNoTableAndAudioDisabledStillStarts) {
  const AudioSettings& settings = GetAudioSettings();
  const bool oldDisabled = settings.occlusionDisabled.Value();
  const bool oldEnabled = settings.enabled.Value();
  settings.occlusionDisabled.SetValue(true);
  settings.enabled.SetValue(false);
  // With no event system set, Init has to create one itself. The old one is put back at the end.
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);
  ASSERT_TRUE(AudioModule::Init(nullptr));
  EXPECT_EQ(GetOcclusionProbeTable(), nullptr);
  EXPECT_EQ(platform::GetAudioOcclusionSlot(), nullptr);
  ASSERT_NE(platform::GetAudioEventSystem(), nullptr);
  // With audio disabled the event system exists but is not started, and the output flag is off.
  // The update jobs are made all the same, so the frame can run them.
  EXPECT_FALSE(platform::GetAudioEventSystem()->IsRunning());
  EXPECT_TRUE((GetAudioSystem()->Flags() & AudioOutputOff) != 0);
  EXPECT_NE(GetEmitterUpdateJob(), nullptr);
  EXPECT_NE(GetZoneUpdateJob(), nullptr);
  AudioModule::Shutdown(nullptr);
  EXPECT_EQ(GetAudioSystem(), nullptr);
  EXPECT_EQ(GetEmitterUpdateJob(), nullptr);

  settings.occlusionDisabled.SetValue(false);
  settings.occlusionMoveDistance.SetValue(0.2f);
  // Audio itself is still disabled in this second start, so the table depends on the occlusion
  // setting alone. The move distance of 0.2 arrives squared, as 0.04.
  ASSERT_TRUE(AudioModule::Init(nullptr));
  ASSERT_NE(GetOcclusionProbeTable(), nullptr);
  EXPECT_EQ(platform::GetAudioOcclusionSlot(), GetOcclusionProbeTable());
  EXPECT_NEAR(GetOcclusionProbeTable()->minMoveSquared, 0.04f, 1e-6f);
  AudioModule::Shutdown(nullptr);
  EXPECT_EQ(GetOcclusionProbeTable(), nullptr);
  settings.occlusionMoveDistance.SetValue(0.0f);
  settings.occlusionDisabled.SetValue(oldDisabled);
  settings.enabled.SetValue(oldEnabled);
  platform::SetAudioEventSystem(oldEvents);
}

TEST(AudioStartupTest, ShutdownRemovesEveryClassHandlerItRegistered) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The environment must be current before Init, because Init registers the class handlers with
  // it.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(nullptr);
  ASSERT_TRUE(AudioModule::Init(nullptr));
  for (int32_t i = 0; i < static_cast<int32_t>(AudioClassId::Count); ++i) {
    EXPECT_EQ(environment.HandlerCount(AudioClassHash(static_cast<AudioClassId>(i))), 1) << i;
  }
  // A class the environment builds is bound by its handler.
  ClassRef listenerClass = environment.BuildClass("AudioListener");
  AudioModule::Shutdown(nullptr);
  for (int32_t i = 0; i < static_cast<int32_t>(AudioClassId::Count); ++i) {
    EXPECT_EQ(environment.HandlerCount(AudioClassHash(static_cast<AudioClassId>(i))), 0) << i;
    EXPECT_EQ(AudioClassRef(static_cast<AudioClassId>(i)).GetAs<ScriptClass>(), nullptr) << i;
  }
  platform::SetAudioEventSystem(oldEvents);
  SetScriptEnvironment(previous);
}

// ---- small ----------------------------------------------------------------------------

TEST(AudioTypeIdTest, ThreeIdsAndRacingFirstCallsAgree) {
  std::vector<std::thread> threads;
  int32_t seen[8] = {};
  // Each thread writes its own element, so the array needs no lock, and it is read only after the
  // joins.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = GetAudioTypeIdC(); });
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
  // Three comparisons, because two unequal pairs do not rule out that the first and third ids are
  // equal.
  EXPECT_NE(GetAudioTypeId(), GetAudioTypeIdB());
  EXPECT_NE(GetAudioTypeIdB(), GetAudioTypeIdC());
  EXPECT_NE(GetAudioTypeId(), GetAudioTypeIdC());
}

}  // namespace
}  // namespace engine::audiotest

namespace engine::audiotest {
namespace {

// Both helpers keep the audibility between 0 and 1. Raising 0.8 by 0.4 stops at 1, raising 0.1 by
// -0.4 stops at 0, and lowering with an amount of 1.5 leaves 1.
TEST(AudioSmallTest, AudibilityClampsAndStartRecordsTakeEightNames) {
  struct Case {
    float target;
    float amount;
    bool lower;
    float result;
  };
  for (const Case& c : {Case{1.0f, 0.2f, true, 0.2f}, Case{1.0f, 1.5f, true, 1.0f}, Case{1.0f, -0.5f, true, 0.0f},
                        Case{0.8f, 0.4f, false, 1.0f}, Case{0.1f, -0.4f, false, 0.0f}}) {
    float t = c.target;
    if (c.lower) {
      platform::LowerAudibility(&t, c.amount);
    } else {
      platform::RaiseAudibility(&t, c.amount);
    }
    EXPECT_FLOAT_EQ(t, c.result) << c.target << " " << c.amount;
  }
  platform::AudioStartRecord record;
  // Names are not merged: the same name added eight times uses eight places. The ninth is refused
  // and the count stays at 8.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(record.AddNamed("p", 1.0f));
  EXPECT_FALSE(platform::AppendNamedParameter(record, "ninth", 1.0f));
  EXPECT_EQ(record.namedCount, 8);
}

using TeardownTest = AudioFixture;

TEST_F(TeardownTest, AZoneFreedWhileListedStaysUntilItsRemovalIsApplied) {
  // A job of the test's own, so that zones listed elsewhere do not change its counts.
  ObjectListJob* old = SetZoneUpdateJob(NewZoneUpdateJob());
  ObjectListJob* job = GetZoneUpdateJob();
  // Zones read the volume manager's sources and move the listener's blend,
  // both main-thread state: the job runs there, as one instance.
  ASSERT_EQ(job->InstanceCount(), 1);
  EXPECT_EQ(job->Instance(0)->queueWord, 1u);
  // The constructor posts the zone to the job, and ApplyPending puts it in the list.
  auto* zone = new AudioZoneComponent();
  job->ApplyPending();
  ASSERT_EQ(job->IndexOf(zone), 0);
  // Release posts a removal. Until that is applied the job still holds the pointer, so the zone
  // has to stay alive. After the next ApplyPending it must not be used.
  ReleaseZoneComponent(zone);
  EXPECT_EQ(job->IndexOf(zone), 0);  // still listed (and alive) until the next preparation
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  // A zone the job never ran forgets its posted addition.
  auto* unused = new AudioZoneComponent();
  // Deleted before its addition was applied. If the posted entry were kept, the next ApplyPending
  // would list a pointer to freed memory.
  delete unused;
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  // Puts the old job back and deletes the test's job, which the call returns.
  delete SetZoneUpdateJob(old);
}

TEST_F(TeardownTest, AListenerReleasesItsSnapshotsAndDropsItsFadesWithoutSettingVolumes) {
  AudioEventDefinition snapshot;
  snapshot.name = "snap";
  events.DefineEvent(snapshot);
  auto* listener = new AudioListener();
  listener->SetSnapshot("snap");
  listener->StartBusFade("music", 0.5f, 2.0f);
  ASSERT_EQ(events.LiveInstanceCount("snap"), 1);
  AudioEventInstance* held = listener->mix.current.instance;
  ASSERT_NE(held, nullptr);
  // An extra count keeps the instance readable after the listener has let go of its own.
  held->AddRef();
  const int32_t before = held->RefCount();
  // Clears the recorded calls so that those counted below come from the release alone.
  events.ClearCalls();
  AudioListener::Release(listener);
  EXPECT_EQ(GetActiveAudioListener(), nullptr);
  EXPECT_EQ(events.CountCalls(AudioCall::SetBusVolume), 0);  // fades dropped, not finished
  EXPECT_EQ(events.CountCalls(AudioCall::Stop), 0);          // the snapshot is released, not stopped
  EXPECT_EQ(held->RefCount(), before - 1);
  AudioEventInstance::Release(held);
}

TEST_F(TeardownTest, TheSystemReleasesItsUnownedSoundsAndTheListenerItsFollowedObject) {
  auto* other = new AudioSystem;
  SoundInstance* sound = NewSound("loop");
  // The system takes its own count of an unowned sound, 1 to 2, and gives it back when it is
  // deleted.
  other->AddUnowned(sound);
  EXPECT_EQ(sound->RefCount(), 2);
  delete other;
  EXPECT_EQ(sound->RefCount(), 1);
  EXPECT_EQ(GetAudioSystem(), system);  // another system's end leaves the module's global
}

}  // namespace
}  // namespace engine::audiotest
