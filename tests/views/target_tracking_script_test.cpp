/*
 * Checks the script binding tables of the tracking and camera classes entry by entry, then calls
 * thunks, getters and setters taken from them on script objects built on the stack. A test
 * installs a native in a NativeObject, fetches an entry by its index, calls it with the fixture's
 * vm and reads the effect straight from the native's fields. Those indices are the positions the
 * table test pins, so moving an entry means changing both places. A call returns false on success
 * and true when it reports an error, which then stays in the vm until ClearError. The last two
 * tests cover the selection payload: boxed into a script class, and filled from a tracker.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "views/camera_services.h"
#include "views/curve_motion.h"
#include "views/orbit_camera.h"
#include "views/target_tracking.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "views_fixture.h"

namespace engine {
namespace {

// One expected row of a binding table. A row's place in its list matters as much as its contents,
// because rows are matched to entries by index.
struct Entry {
  uint32_t hash;
  ScriptEntryKind kind;
  // Method rows carry 0 here, which ExpectTable does not compare.
  uint32_t flags;  // properties only
};

constexpr ScriptEntryKind M = ScriptEntryKind::Method;
constexpr ScriptEntryKind P = ScriptEntryKind::Property;

// Compares a whole table with its expected rows. A failed ASSERT returns from this helper only, so
// the calling test goes on to the remaining tables; the name in each message tells which one
// failed.
void ExpectTable(const char* name, ScriptBindingTable* table, const std::vector<Entry>& expected) {
  ASSERT_NE(table, nullptr) << name;
  // This has to be an ASSERT: the loop indexes the expected rows by the table's own count, and a
  // longer table would read past the end of the vector.
  ASSERT_EQ(table->EntryCount(), static_cast<int32_t>(expected.size())) << name;
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* e = table->EntryAt(i);
    const Entry& x = expected[static_cast<size_t>(i)];
    EXPECT_EQ(e->MemberHash(), x.hash) << name << " " << i;
    EXPECT_EQ(e->Kind(), x.kind) << name << " " << i;
    // The offset must follow from the index alone, so an entry that is moved has to get a new
    // offset as well.
    EXPECT_EQ(e->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i)) << name << " " << i;
    // The flags belong to the property entry type, so the downcast is made for property rows only.
    if (x.kind == P) {
      EXPECT_EQ(static_cast<const ScriptPropertyEntry*>(e)->flags, x.flags) << name << " " << i;
    }
  }
}

TEST(ViewScriptTables, EntriesInOrderWithTheirKindsAndFlags) {
  ExpectTable("TargetTracker", TargetTrackerBindingTable(),
              {{0x4d75805a, M, 0}, {0x444491e1, M, 0}, {0x81decdd1, M, 0}, {0x7b3ef444, P, 1}, {0x3b903265, P, 1},
               {0x3618b751, P, 1}, {0x903a0ad5, P, 1}, {0x71ea1f90, P, 1}, {0x3d9921d3, P, 1}, {0x2c841177, P, 1},
               {0x0b6c58d0, P, 1}, {0xef446600, P, 1}, {0xbb28f465, P, 1}, {0xa31e18cc, P, 1}, {0x82dfe937, P, 1},
               {0xf8f2ca32, P, 1}, {0x07a3935e, P, 1}, {0xdea60e5c, P, 1}, {0xa1a4f763, P, 1}, {0xa362412f, P, 1}});
  ExpectTable("TrackerTarget", TrackerTargetBindingTable(),
              {{0x05de7275, M, 0}, {0x7b3ef444, P, 1}, {0x86b34222, P, 1}, {0xe4b5ff3e, P, 1}, {0x5a0c58fd, P, 1},
               {0x1a486506, P, 1}});
  ExpectTable("TrackerSelection", TrackerSelectionBindingTable(),
              {{0x7bf5163c, P, 1}, {0xbfc97ca7, P, 1}, {0xef829d86, P, 1}, {0x4737059c, P, 1}, {0x47af9a1d, P, 1},
               {0x5840c959, P, 1}, {0x7a132011, P, 1}});
  ExpectTable("CurveMotionComponent", CurveMotionBindingTable(),
              {{0x975a9c87, M, 0}, {0x43d71452, M, 0}, {0x054ff3ac, M, 0}, {0xfbba50d5, P, 1}, {0x9a4c002e, P, 1},
               {0xd7d0ade0, P, 1}, {0x3c2a92ea, P, 1}, {0x5f40fb2b, P, 1}, {0xbf39a525, P, 1}, {0x806d2464, P, 1}});
  ExpectTable("CameraHolder", CameraHolderBindingTable(),
              {{0x6d7c245a, M, 0}, {0x8cca6343, M, 0}, {0x18b75ba1, M, 0}, {0x77995772, M, 0}, {0xd3b93422, M, 0},
               {0x011fd516, P, 1}, {0xf10dc9a3, P, 1}, {0x5b9e41be, P, 0}, {0xaefe5b43, P, 0}});
  ExpectTable("CameraComponent", CameraComponentBindingTable(),
              {{0xa880d0d3, M, 0}, {0x6fdd1444, M, 0}, {0x6d7c245a, M, 0}, {0x8cca6343, M, 0}, {0x18b75ba1, M, 0},
               {0x77995772, M, 0}, {0xb5f12267, P, 1}, {0x4210a6ae, P, 1}, {0x011fd516, P, 0}, {0xd907ae81, P, 0},
               {0xf10dc9a3, P, 1}, {0x5b9e41be, P, 1}, {0x9a5e2683, P, 0}, {0xed5f6647, P, 1}, {0x6398ad66, P, 1}});
  // The 30 property rows fill indices 0 to 29 and the methods follow from 30, whereas the tables
  // above that have methods list them first.
  std::vector<Entry> orbit;
  for (uint32_t hash : {0xe407c6dfu, 0x802ce0c1u, 0xce452aebu, 0xe8aa6762u, 0x6050d23bu, 0xca151080u, 0x13eca90bu,
                        0x9258db52u, 0xb6114562u, 0x2ea53347u, 0x6e6f4d0eu, 0x68eccea2u, 0xe1f3c6d6u, 0x8ebb5d7au,
                        0x8d5c5014u, 0xd91ee257u, 0x6756fc51u, 0xf0b802f8u, 0x9a5e2683u, 0x553cd716u, 0xc3634219u,
                        0xf8d075dbu, 0x43896be2u, 0x4997013eu, 0x31006dc6u, 0xcc5f0396u, 0x560b2eb7u, 0xd233d773u,
                        0xcac4ea9eu, 0x2feb079eu}) {
    // These three hashes sit at indices 18 to 20 and are the table's only properties with flags 0;
    // the other 27 have 1.
    const bool accessors = hash == 0x9a5e2683u || hash == 0x553cd716u || hash == 0xc3634219u;
    orbit.push_back({hash, P, accessors ? 0u : 1u});
  }
  for (uint32_t hash : {0xf262faa3u, 0xa880d0d3u, 0xed30b793u, 0x31129160u, 0x9b82dc15u}) orbit.push_back({hash, M, 0});
  ExpectTable("OrbitCamera", OrbitCameraBindingTable(), orbit);
  // Equal signatures share one checker, across the classes too.
  EXPECT_EQ(static_cast<ScriptMethodEntry*>(OrbitCameraBindingTable()->EntryAt(30))->checker,
            static_cast<ScriptMethodEntry*>(CameraHolderBindingTable()->EntryAt(0))->checker);
  // Entry 2 here and entry 0 of the holder table carry the same member hash, 0x6d7c245a, in two
  // different classes.
  auto* componentToScreen = static_cast<ScriptMethodEntry*>(CameraComponentBindingTable()->EntryAt(2));
  auto* holderToScreen = static_cast<ScriptMethodEntry*>(CameraHolderBindingTable()->EntryAt(0));
  EXPECT_EQ(componentToScreen->checker, holderToScreen->checker);
  auto* toWorld = static_cast<ScriptMethodEntry*>(CameraHolderBindingTable()->EntryAt(1));
  auto* toDirection = static_cast<ScriptMethodEntry*>(CameraHolderBindingTable()->EntryAt(2));
  EXPECT_EQ(toWorld->checker, toDirection->checker);
  // The two list methods share one checker.
  auto* add = static_cast<ScriptMethodEntry*>(TargetTrackerBindingTable()->EntryAt(0));
  auto* remove = static_cast<ScriptMethodEntry*>(TargetTrackerBindingTable()->EntryAt(1));
  EXPECT_EQ(add->checker, remove->checker);
}

// A script object on the stack whose part holds one count of a native.
template <class T>
struct NativeObject {
  // Install gets only the header's address, yet the destructor finds the holder in the part, so
  // the part is reached from the header. Keep the two members next to each other and in this
  // order.
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  explicit NativeObject(T* native) { CountedNativeHolder<T>::Install(&header, native); }
  ~NativeObject() {
    // The holder is null if nothing was installed. Otherwise it gives up the part's hold on the
    // native, which is why the tests never delete the natives they create; their raw pointers are
    // meant for use while the wrapper is in scope.
    if (part.holder != nullptr) part.holder->destroy(&part);
  }
};

// Adds a changed log level limit to the script vector fixture, and lookups that turn a table index
// into something callable.
class TrackerScriptTest : public viewtest::ScriptVectorTest {
 protected:
  void SetUp() override {
    ScriptVectorTest::SetUp();
    // The limit lives outside the fixture, so it is read before being overwritten; otherwise
    // TearDown could not restore it and the change would carry over into later tests.
    logLimit_ = GetLogLevelLimit();
    SetLogLevelLimit(6);
  }
  void TearDown() override {
    // Drops an error the test left pending while the vm is still set up, before the base fixture
    // tears down.
    vm.ClearError();
    SetLogLevelLimit(logLimit_);
    ScriptVectorTest::TearDown();
  }
  // The cast is unchecked: the index must name a method entry. In the tracker table that means 0
  // to 2, since properties start at 3.
  static ScriptMethodThunk Method(ScriptBindingTable* table, int32_t i) {
    return static_cast<ScriptMethodEntry*>(table->EntryAt(i))->thunk;
  }
  // Like Method, unchecked: the index must name a property entry.
  static ScriptPropertyEntry* Property(ScriptBindingTable* table, int32_t i) {
    return static_cast<ScriptPropertyEntry*>(table->EntryAt(i));
  }

 private:
  uint32_t logLimit_ = 0;
};

// Adding and removing treat repeats differently: a second add of the same target is an error and
// leaves the count at 1, while a second remove succeeds and leaves it at 0.
TEST_F(TrackerScriptTest, ListMethodsThroughTheirThunks) {
  auto* tracker = new TargetTracker();
  NativeObject<TargetTracker> trackerObject(tracker);
  auto* target = new TrackerTarget();
  NativeObject<TrackerTarget> targetObject(target);
  ScriptMethodThunk add = Method(TargetTrackerBindingTable(), 0);
  ScriptMethodThunk remove = Method(TargetTrackerBindingTable(), 1);
  ScriptValue result;

  // One argument too many: the count is reported, the tracker untouched.
  ScriptValue two[2] = {ScriptValue::FromObject(&targetObject.header), ScriptValue::FromInt(1)};
  // The first argument alone would be a valid target, so a count still at 0 shows that the call
  // was refused as a whole rather than run with the surplus ignored.
  EXPECT_TRUE(add(&vm, &trackerObject.header, 2, two, &result));
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_EQ(tracker->TargetCount(), 0);
  vm.ClearError();

  ScriptValue one[1] = {ScriptValue::FromObject(&targetObject.header)};
  EXPECT_FALSE(add(&vm, &trackerObject.header, 1, one, &result));
  EXPECT_EQ(tracker->TargetCount(), 1);
  EXPECT_TRUE(add(&vm, &trackerObject.header, 1, one, &result)) << "listed already";
  EXPECT_EQ(tracker->TargetCount(), 1);
  vm.ClearError();
  EXPECT_FALSE(remove(&vm, &trackerObject.header, 1, one, &result));
  EXPECT_FALSE(remove(&vm, &trackerObject.header, 1, one, &result)) << "an absent target is no error";
  EXPECT_EQ(tracker->TargetCount(), 0);

  // A self without a native part.
  ScriptObject bare{nullptr, 1, 0, sizeof(ScriptObject)};
  // The argument is the same one that was accepted above, so the failure comes from the self.
  EXPECT_TRUE(add(&vm, &bare, 1, one, &result));
  vm.ClearError();
}

TEST_F(TrackerScriptTest, TargetTextMethodAndProperties) {
  auto* target = new TrackerTarget();
  NativeObject<TrackerTarget> targetObject(target);
  ScriptValue text[1] = {ScriptValue::FromString("anything")};
  ScriptValue result;
  // Any text is accepted without an error, and the radius keeps its default of 1.
  EXPECT_FALSE(Method(TrackerTargetBindingTable(), 0)(&vm, &targetObject.header, 1, text, &result));
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_FLOAT_EQ(target->radius, 1.0f);

  ScriptPropertyEntry* radius = Property(TrackerTargetBindingTable(), 4);
  ScriptValue value = ScriptValue::FromFloat(2.5f);
  EXPECT_FALSE(radius->setter(&vm, &targetObject.header, 1, &value));
  EXPECT_FLOAT_EQ(target->radius, 2.5f);

  auto* tracker = new TargetTracker();
  NativeObject<TargetTracker> trackerObject(tracker);
  // The zone entries used in these tests fit 5 + 4 * zone + field, with the fields in the order
  // angle, far, fade, near. Zone 1 far is 5 + 4 + 1 = 10, and zone 2 near is 5 + 8 + 3 = 16.
  ScriptPropertyEntry* zone1Far = Property(TargetTrackerBindingTable(), 10);
  value = ScriptValue::FromFloat(42.0f);
  EXPECT_FALSE(zone1Far->setter(&vm, &trackerObject.header, 1, &value));
  EXPECT_FLOAT_EQ(tracker->zones[1].maxDistance, 42.0f);
  ScriptValue read;
  // Reading back through the getter shows that both accessors of the entry use the same field. A
  // getter takes no arguments, a setter exactly one.
  EXPECT_FALSE(zone1Far->getter(&vm, &trackerObject.header, 0, &read));
  EXPECT_FLOAT_EQ(read.AsFloat(), 42.0f);
}

// Zone angles and distances, the priority fields and a target's radius take
// only finite numbers: an infinite far fade made every score of the zone NaN.
TEST_F(TrackerScriptTest, ZoneRadiusAndOrbitFieldsRefuseInfinities) {
  auto* orbit = new OrbitCamera();
  NativeObject<OrbitCamera> orbitObject(orbit);
  auto* tracker = new TargetTracker();
  NativeObject<TargetTracker> trackerObject(tracker);
  auto* target = new TrackerTarget();
  NativeObject<TrackerTarget> targetObject(target);
  // Ties a table index to the native field its setter should write. The field pointer looks into
  // the live native, so it shows the setter's effect without going through the getter.
  struct Case {
    const char* name;
    ScriptBindingTable* table;
    int32_t entry;
    ScriptObject* self;
    const float* field;
  };
  const Case cases[] = {
      {"zone 0 angle", TargetTrackerBindingTable(), 5, &trackerObject.header, &tracker->zones[0].angle},
      {"zone 1 far", TargetTrackerBindingTable(), 10, &trackerObject.header, &tracker->zones[1].maxDistance},
      {"zone 2 fade", TargetTrackerBindingTable(), 15, &trackerObject.header, &tracker->zones[2].fadeDistance},
      {"zone 2 near", TargetTrackerBindingTable(), 16, &trackerObject.header, &tracker->zones[2].nearDistance},
      {"priority threshold", TargetTrackerBindingTable(), 17, &trackerObject.header, &tracker->priorityThreshold},
      {"priority angle bonus", TargetTrackerBindingTable(), 18, &trackerObject.header, &tracker->priorityAngleBonus},
      {"target radius", TrackerTargetBindingTable(), 4, &targetObject.header, &target->radius},
      {"orbit distance at level", OrbitCameraBindingTable(), 3, &orbitObject.header, &orbit->distanceAtLevel},
      {"orbit probe radius", OrbitCameraBindingTable(), 4, &orbitObject.header, &orbit->probeRadius},
      {"orbit yaw follow strength", OrbitCameraBindingTable(), 15, &orbitObject.header, &orbit->yawFollowStrength},
      {"orbit spring delay", OrbitCameraBindingTable(), 29, &orbitObject.header, &orbit->springDelay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptPropertyEntry* entry = Property(c.table, c.entry);
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
      const float before = *c.field;
      ScriptValue value = ScriptValue::FromFloat(bad);
      entry->setter(&vm, c.self, 1, &value);
      EXPECT_NE(vm.GetError().code, 0);
      EXPECT_EQ(*c.field, before);
      // Without this, the error from the first infinity would satisfy the code check for the
      // second.
      vm.ClearError();
    }
    // The refusals alone would also pass if an index were paired with the wrong field, since that
    // field would not change either. A finite 3 arriving in the field proves the pairing.
    ScriptValue value = ScriptValue::FromFloat(3.0f);
    EXPECT_FALSE(entry->setter(&vm, c.self, 1, &value));
    EXPECT_FLOAT_EQ(*c.field, 3.0f);
  }
}

TEST_F(TrackerScriptTest, HolderFieldOfViewGoesThroughTheViewLimits) {
  auto* holder = new CameraHolder();
  NativeObject<CameraHolder> holderObject(holder);
  ScriptPropertyEntry* fov = Property(CameraHolderBindingTable(), 5);
  // The comparison bad != bad is true only for NaN, so the expected return is false for 1000 and
  // true for NaN. Both leave the default of 50 in place.
  for (float bad : {1000.0f, std::nanf("")}) {
    ScriptValue value = ScriptValue::FromFloat(bad);
    // A field of view past the view's limits is left out quietly; one that
    // is no number is the script's error.
    EXPECT_EQ(fov->setter(&vm, &holderObject.header, 1, &value), bad != bad);
    EXPECT_FLOAT_EQ(holder->fov, 50.0f) << bad;
    vm.ClearError();
  }
  ScriptValue value = ScriptValue::FromFloat(70.0f);
  EXPECT_FALSE(fov->setter(&vm, &holderObject.header, 1, &value));
  EXPECT_FLOAT_EQ(holder->fov, 70.0f);
  // Width comes first, then height; two different numbers make a swap show up.
  ScriptValue size[2] = {ScriptValue::FromInt(640), ScriptValue::FromInt(480)};
  ScriptValue result;
  EXPECT_FALSE(Method(CameraHolderBindingTable(), 4)(&vm, &holderObject.header, 2, size, &result));
  EXPECT_EQ(holder->camera.viewportWidth, 640);
  EXPECT_EQ(holder->camera.viewportHeight, 480);
  // Must run while the holder is alive, so before holderObject goes out of scope.
  holder->Unregister();

  auto* component = new CameraComponent();
  NativeObject<CameraComponent> componentObject(component);
  // The same member hash, 0x011fd516, is entry 5 in the holder table and entry 8 here. The
  // component starts from its own default of 60, and 1000 is again dropped without an error.
  ScriptPropertyEntry* componentFov = Property(CameraComponentBindingTable(), 8);
  value = ScriptValue::FromFloat(1000.0f);
  EXPECT_FALSE(componentFov->setter(&vm, &componentObject.header, 1, &value));
  EXPECT_FLOAT_EQ(component->fieldOfView, 60.0f);
  value = ScriptValue::FromFloat(40.0f);
  EXPECT_FALSE(componentFov->setter(&vm, &componentObject.header, 1, &value));
  EXPECT_FLOAT_EQ(component->fieldOfView, 40.0f);
}

TEST_F(TrackerScriptTest, ASelectionIsBoxedIntoTheClassItIsGiven) {
  ScriptEnvironment environment(&vm);
  // The environment is a local object, so the previous one has to be put back before this scope
  // ends, or the setting would point at a dead object.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  RegisterTrackerScriptClasses();
  const ClassRef selection = environment.BuildClass(TrackerSelectionClassHash);
  TrackerSelectionPayload payload;
  // Only this score is set. The two property reads below therefore tell the scores apart: one
  // gives 2.5, the other the untouched default SelectionNone.
  payload.score1 = 2.5f;
  ScriptRef made;
  NewTrackerSelection(payload, selection, &made);
  ASSERT_TRUE(made);
  EXPECT_EQ(ScriptVm::ClassOfObject(made.Get()), selection.Get());
  ScriptValue value;
  EXPECT_FALSE(vm.GetProperty(made.Get(), 0x47af9a1du, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 2.5f);
  EXPECT_FALSE(vm.GetProperty(made.Get(), 0x4737059cu, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), SelectionNone);
  ScriptRef none;
  // An empty class reference yields no object instead of one without a class.
  NewTrackerSelection(payload, ClassRef(), &none);
  EXPECT_FALSE(none);
  // The boxed object is let go before its class is unregistered and the environment switched back.
  made.Reset();
  UnregisterTrackerScriptClasses();
  SetScriptEnvironment(previous);
}

TEST_F(TrackerScriptTest, ANewSelectionIsEmptyAndAFilledOneCarriesTheTracker) {
  TrackerSelectionPayload empty;
  // Compares bit patterns, so the default must match exactly; EXPECT_FLOAT_EQ would let a value a
  // few units in the last place away pass.
  EXPECT_EQ(std::bit_cast<uint32_t>(empty.score0), 0x445e38d5u);
  EXPECT_EQ(std::bit_cast<uint32_t>(empty.score1), 0x445e38d5u);
  EXPECT_EQ(std::bit_cast<uint32_t>(empty.score2), 0x445e38d5u);
  EXPECT_FALSE(empty.target || empty.closestPoint || empty.aimPoint || empty.leadRates);

  TargetTracker tracker;
  tracker.aimPoint = {1, 2, 3};
  tracker.leadRates = {0.5f, -0.25f};
  TrackerSelectionPayload filled;
  // The tracker's plain vectors become script objects in the payload, which is why the aim point
  // is read back with ReadScriptVector3. The target stays empty and score0 stays at SelectionNone,
  // because this tracker has selected nothing.
  TrackerSelectionPayload::FromTracker(tracker, &filled);
  Float3 aim;
  ASSERT_TRUE(ReadScriptVector3(filled.aimPoint, &aim));
  EXPECT_TRUE(NearlyEqual(aim, {1, 2, 3}, 1e-6f));
  EXPECT_TRUE(filled.leadRates);
  EXPECT_FALSE(filled.target) << "nothing selected";
  EXPECT_FLOAT_EQ(filled.score0, SelectionNone);
}

}  // namespace
}  // namespace engine
