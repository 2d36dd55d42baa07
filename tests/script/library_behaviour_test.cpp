// The library's behaviour against what its script interface promises, one
// row per promise, run on the library as built (classes matched by hash).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bitstream_test_util.h"
#include "query_test_support.h"
#include "script/bitstream/duration_value.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/library_classes.h"
#include "script/utility/named_locators.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"
#include "script/utility/source_handlers.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"

namespace engine {
namespace {

using testing_bitstream::MakeReader;
using testing_bitstream::MakeWriter;

// Two parts the same distance from the origin, a third further out.
struct TwoParts : script::LocatorOwner, script::LocatorList {
  struct Part : script::Locator {
    Float3 at;
    bool GetPosition(const LocatorOwner*, script::LocatorState* out) const override {
      // The position travels as the translation of a matrix, which is the part the nearest-part
      // search depends on; the remaining members are stubs.
      out->transform = Matrix4::Translation(at);
      return true;
    }
    Float3 GetValue(const LocatorOwner*) const override { return at; }
    Matrix4 GetNodeMatrix(const LocatorOwner*) const override { return Matrix4(); }
    const char* Name() const override { return "part"; }
    uint64_t LayerMask() const override { return 0; }
  } parts[3];
  // Distances from the origin are 5, 3 and 3, so parts 1 and 2 tie and index 1 has to win. Putting
  // the far part first also rules out a search that just answers index 0.
  TwoParts() {
    parts[0].at = {0, 0, 5};
    parts[1].at = {0, 3, 0};
    parts[2].at = {-3, 0, 0};
  }
  const LocatorList* Locators() const override { return this; }
  uint32_t Count() const override { return 3; }
  const script::Locator* GetAt(uint32_t i) const override { return i < 3 ? &parts[i] : nullptr; }
  const script::Locator* Find(InternedString) const override { return nullptr; }
};

// Counts the membership hooks of the per-member update job.
struct CountingJob : script::MemberUpdateJob {
  // The update callback does nothing, since the row using this job looks only at the two hook
  // counters and the member count.
  CountingJob() : script::MemberUpdateJob("cross-check", [](void*, void*) {}, nullptr, 1) {}
  void OnAdded(void*) override { ++added; }
  void OnRemoved(void*) override { ++removed; }
  int32_t added = 0, removed = 0;
};

// One fixture serves all rows, so a change a row makes to the world or the classes is visible to
// the rows after it.
struct LibraryBehaviour : querytest::QueryFixture {
  ClassRef timeClass, durationClass;

  // The base goes first because the VM, environment, world and the two classes bound here come
  // from it. The time point and duration classes are created in this fixture and kept in its own
  // references.
  void SetUp() override {
    QueryFixture::SetUp();
    script::RegisterQueryClasses();
    environment.BindGlobalFunctions();
    script::SetUpLibraryClass(script::kLayerSetClass, layerClass.Get());
    script::SetUpLibraryClass(script::kHitRecordClass, hitClass.Get());
    timeClass = vm.CreateClass(script::kLibraryClasses[script::kTimePointClass].name);
    script::SetUpLibraryClass(script::kTimePointClass, timeClass.Get());
    durationClass = vm.CreateClass(script::kLibraryClasses[script::kDurationClass].name);
    script::SetUpLibraryClass(script::kDurationClass, durationClass.Get());
    // An upward-facing plane through the origin: a cast down from y = 5 meets it, and the same
    // cast upward doesn't.
    phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  }
  // The library remembers its classes outside the fixture, so they are unregistered while the VM
  // and environment still exist, before the base takes those down.
  void TearDown() override {
    script::UnregisterLibraryClass(script::kHitRecordClass);
    script::UnregisterLibraryClass(script::kTimePointClass);
    script::UnregisterLibraryClass(script::kDurationClass);
    script::UnregisterQueryClasses();
    QueryFixture::TearDown();
  }
  // A null self calls a global function. A failed call is reported with its hash, and the row then
  // goes on with an empty value. The arguments are taken by value because the call wants a mutable
  // array.
  ScriptValue Invoke(ScriptObject* self, uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(self, hash, static_cast<int32_t>(args.size()), args.data(), &result)) << std::hex
                                                                                                      << hash;
    return result;
  }
  // Rows keep such a value after the temporary reference it came from is gone, so they rely on the
  // value holding the object itself.
  static ScriptValue Obj(const ScriptRef& ref) { return ScriptValue::FromObject(ref.Get()); }
  ScriptRef Duration(int64_t value) {
    ScriptRef out;
    script::NewScriptDuration(&out, &value);
    return out;
  }
};

using Check = void (*)(LibraryBehaviour& t);
// Check is a plain function pointer, so a row's lambda can't capture anything and gets all its
// state through the fixture.
struct Row {
  const char* what;
  Check check;
};

const Row kRows[] = {
    {"0x94f995d3: a hit gives a hit record, a miss no hit (null from the native cast)",
     [](LibraryBehaviour& t) {
       const ScriptValue f = LibraryBehaviour::Obj(t.Filter());
       const ScriptValue still = LibraryBehaviour::Obj(t.Vector(0, 0, 0));
       ScriptValue hit = t.Invoke(nullptr, 0x94f995d3u,
                                  {LibraryBehaviour::Obj(t.Vector(0, 5, 0)), LibraryBehaviour::Obj(t.Vector(0, -1, 0)),
                                   still, ScriptValue::FromFloat(1), ScriptValue::FromFloat(9), f});
       const script::HitRecord* record = script::HitRecordOf(ScriptRef(hit.AsObject()));
       // A failed assertion returns from the row's lambda only; the loop in the test still runs
       // the rows that follow.
       ASSERT_NE(record, nullptr);
       EXPECT_TRUE(record->hit.HasHit());
       EXPECT_TRUE(t.Invoke(hit.AsObject(), 0x52ddb65fu, {}).AsBool());
       ScriptValue miss = t.Invoke(nullptr, 0x94f995d3u,
                                   {LibraryBehaviour::Obj(t.Vector(0, 5, 0)), LibraryBehaviour::Obj(t.Vector(0, 1, 0)),
                                    still, ScriptValue::FromFloat(1), ScriptValue::FromFloat(9), f});
       // Scripts get a record whose validity member answers false.
       EXPECT_FALSE(miss.AsObject() != nullptr && t.Invoke(miss.AsObject(), 0x52ddb65fu, {}).AsBool());
       ScriptRef native;
       script::CastForHit(&native, t.Vector(0, 5, 0), t.Vector(0, -1, 0), t.Vector(0, 0, 0), 1, 9, t.Filter());
       EXPECT_NE(script::HitRecordOf(native), nullptr);
       // native still holds the record of the hit before, so the cast must empty it on a miss and
       // not merely leave it alone.
       script::CastForHit(&native, t.Vector(0, 5, 0), t.Vector(0, 1, 0), t.Vector(0, 0, 0), 1, 9, t.Filter());
       EXPECT_FALSE(native);
     }},
    {"a time value of 90,061,001 ms is 1 h, 1 min, 1 s, 1 ms; adding -1000 moves it one second back",
     [](LibraryBehaviour& t) {
       ScriptRef time;
       // 86,400,000 + 3,600,000 + 60,000 + 1,000 + 1: a full day on top, so the hour reads 1 only
       // if it wraps at 24 instead of giving 25. All four parts are 1, and one loop can check
       // them.
       const uint64_t value = 90061001u;
       script::NewScriptTimePoint(&time, &value);
       ASSERT_TRUE(time);
       for (uint32_t hash : {0xac00d60eu, 0xcdf3fe70u, 0x24f7763fu, 0x31cdbc37u}) {
         EXPECT_EQ(t.Invoke(time.Get(), hash, {}).AsInt(), 1) << std::hex << hash;
       }
       // The member changes the time object in place. 90,061,001 becomes 90,060,001, so the
       // seconds part drops from 1 to 0.
       t.Invoke(time.Get(), 0x97e85999u, {LibraryBehaviour::Obj(t.Duration(-1000))});
       uint64_t after = 0;
       ASSERT_TRUE(script::ReadScriptTimePoint(time.Get(), &after));
       EXPECT_EQ(after, value - 1000);
       EXPECT_EQ(t.Invoke(time.Get(), 0x24f7763fu, {}).AsInt(), 0);
     }},
    {"the 64-bit codec round-trips; the header of 256 is 5, zero takes one zero byte and reads back from it",
     [](LibraryBehaviour& t) {
       // The values sit around zero, the sign and the step from one byte to two; the last one
       // needs seven bytes.
       for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{255}, int64_t{256}, -(int64_t{1} << 55)}) {
         std::vector<uint8_t> bytes(32);
         BitWriter writer = MakeWriter(bytes, 0);
         ASSERT_TRUE(script::WriteDurationValue(&writer, LibraryBehaviour::Obj(t.Duration(v)))) << v;
         // Starting from 7, which isn't among the tested values, shows that the read really
         // overwrites its target.
         ScriptRef into = t.Duration(7);
         BitReader reader = MakeReader(bytes, 0);
         ScriptValue target = LibraryBehaviour::Obj(into);
         ASSERT_TRUE(script::ReadDurationValue(&reader, &target)) << v;
         int64_t read = 0;
         ASSERT_TRUE(script::ReadScriptDuration(into.Get(), &read));
         EXPECT_EQ(read, v);
         uint32_t header = 0;
         // A second reader starts again at bit 0, as the first has already moved past the header.
         // It needs the same key the codec writes the header with.
         BitReader headerReader = MakeReader(bytes, 0);
         ASSERT_TRUE(headerReader.ReadInt32C(kDurationHeaderKey, 4, &header));
         if (v == 256) {
           // In the headers checked here the low bit marks a non-negative value and the bits above
           // count its bytes: 256 takes two, so 2 * 2 + 1 = 5.
           EXPECT_EQ(header, 5u);
         }
         if (v == 0) {
           EXPECT_EQ(header, 3u);
           // Four header bits and one zero byte make 12; the header is 1 * 2 + 1 = 3.
           EXPECT_EQ(writer.cursorBit, 12);
         }
       }
       std::vector<uint8_t> bytes(8);
       BitWriter writer = MakeWriter(bytes, 0);
       // A header of 1 announces no bytes, a form the writer doesn't produce for zero but the
       // reader has to accept. The start values 9 and -1 both differ from the expected 0.
       ASSERT_TRUE(writer.WriteInt32C(kDurationHeaderKey, 4, 1u));  // non-negative, no bytes
       ScriptRef into = t.Duration(9);
       ScriptValue target = LibraryBehaviour::Obj(into);
       BitReader reader = MakeReader(bytes, 0);
       ASSERT_TRUE(script::ReadDurationValue(&reader, &target));
       int64_t read = -1;
       script::ReadScriptDuration(into.Get(), &read);
       EXPECT_EQ(read, 0);
     }},
    {"SetMaskBit 31, 40 and 64 set only the bit of their body layer",
     [](LibraryBehaviour& t) {
       struct Case {
         int32_t layer;
         uint64_t mask;
       };
       // Layers wrap at 32: 40 - 32 gives bit 8 and 64 - 64 gives bit 0. No script error may be
       // raised for the large ones.
       for (const Case c : {Case{31, uint64_t{1} << 31}, Case{40, uint64_t{1} << 8}, Case{64, 1}}) {
         phx::LayerMaskBlock block;
         script::SetMaskBit(&block, c.layer);
         EXPECT_EQ(block.mask, c.mask);
       }
       EXPECT_FALSE(t.ErrorRaised());
     }},
    {"pruning with count 5 turns [1, 3, 4, 6] into [1, 3, 4]",
     [](LibraryBehaviour&) {
       // With five items the valid indices are 0 to 4, so only the 6 goes and the order of the
       // rest stays.
       std::vector<int32_t> list{1, 3, 4, 6};
       script::PruneIndexList(5, &list);
       EXPECT_EQ(list, (std::vector<int32_t>{1, 3, 4}));
     }},
    {"a member added and removed in one queue calls both hooks",
     [](LibraryBehaviour&) {
       CountingJob job;
       int member = 0;
       // The job never looks inside a member, so the address of an int will do. Both changes wait
       // in the queue until they are applied, and the pair must not cancel out, or the two hooks
       // would be skipped.
       job.Add(&member);
       job.Remove(&member);
       job.ApplyPendingChanges();
       EXPECT_EQ(job.added, 1);
       EXPECT_EQ(job.removed, 1);
       EXPECT_EQ(job.GetCount(), 0);
     }},
    {"a layer set of [1, 4] lists [1, 4]; an empty list keeps the mask; 35 lists its layer 3",
     [](LibraryBehaviour& t) {
       ScriptRef set;
       script::NewScriptLayerSet(&set);
       ASSERT_TRUE(set);
       ScriptValue list = LibraryBehaviour::Obj(t.Ints({1, 4}));
       t.vm.SetProperty(set.Get(), 0x7e81ed59u, &list);
       // The list is fetched afresh on each call, so each check sees the set as it is at that
       // point.
       auto layers = [&] { return t.IntsOf(ScriptRef(t.Invoke(set.Get(), 0xcb7d9037u, {}).AsObject())); };
       EXPECT_EQ(layers(), (std::vector<int32_t>{1, 4}));
       ScriptValue empty = LibraryBehaviour::Obj(t.Ints({}));
       t.vm.SetProperty(set.Get(), 0x7e81ed59u, &empty);
       EXPECT_EQ(layers(), (std::vector<int32_t>{1, 4}));
       t.Invoke(set.Get(), 0x84c87a49u, {ScriptValue::FromInt(35)});
       // 35 - 32 = 3, and the list comes out in ascending order, not in the order of adding.
       EXPECT_EQ(layers(), (std::vector<int32_t>{1, 3, 4}));
     }},
    {"suffix tests: an empty suffix ends every text, a longer one none; case folds only where asked and "
     "only below 128; a NaN or infinite component is not finite, a huge one is",
     [](LibraryBehaviour&) {
       // The bytes C4 and E4 differ by 20 hex, just as an ASCII capital and its small letter do,
       // so folding beyond 127 would wrongly match them.
       const struct {
         const char* text;
         const char* suffix;
         bool exact;
         bool folded;
       } cases[] = {
           {"", "", true, true},          {"abc", "", true, true},       {"ab", "abc", false, false},
           {"mapAB", "AB", true, true},   {"mapAB", "ab", false, true},  {"x\xC4", "\xE4", false, false},
           {"x\xC4", "\xC4", true, true}, {"abc", "abd", false, false},
       };
       for (const auto& c : cases) {
         SCOPED_TRACE(c.text + std::string("|") + c.suffix);
         EXPECT_EQ(EngineString(c.text).EndsWith(c.suffix), c.exact);
         EXPECT_EQ(script::EndsWithIgnoringCase(c.text, c.suffix), c.folded);
       }
       const float nan = std::numeric_limits<float>::quiet_NaN();
       const float inf = std::numeric_limits<float>::infinity();
       EXPECT_FALSE(script::IsFiniteVector3({0, nan, 0}));
       EXPECT_FALSE(script::IsFiniteVector3({0, 0, -inf}));
       // 3.0e38 is below the float maximum of about 3.4e38, but its square isn't, so a test by
       // squared length would fail here.
       EXPECT_TRUE(script::IsFiniteVector3({3.0e38f, -3.0e38f, 1.0f}));
     }},
    {"a match at a position: at the end only the empty pattern, a pattern past the end none; case folds where asked",
     [](LibraryBehaviour&) {
       // A hex escape runs on through every hex digit after it. In the \xC4 text the y ends it; a
       // letter from a to f there would become part of the byte.
       const struct {
         const char* text;
         const char* pattern;
         size_t position;
         bool exact;
         bool folded;
       } cases[] = {
           {"abc", "", 3, true, true},     {"abc", "c", 3, false, false},  {"abc", "bc", 1, true, true},
           {"abc", "bcd", 1, false, false}, {"aBC", "bc", 1, false, true},  {"abc", "ab", 1, false, false},
           {"x\xC4y", "\xE4", 1, false, false}, {"", "", 0, true, true},    {"ab", "", 0, true, true},
       };
       for (const auto& c : cases) {
         SCOPED_TRACE(c.text + std::string("|") + c.pattern);
         // The third argument asks for case folding, so each case is run once with it off and once
         // with it on.
         EXPECT_EQ(script::TextMatchesAt(c.text, c.pattern, false, c.position), c.exact);
         EXPECT_EQ(script::TextMatchesAt(c.text, c.pattern, true, c.position), c.folded);
       }
     }},
    {"the nearest part on a tie is the first",
     [](LibraryBehaviour&) {
       TwoParts owner;
       // The search takes the address of an owner pointer, so the second call can hand it a
       // pointer to null, which answers -1.
       const script::LocatorOwner* handle = &owner;
       EXPECT_EQ(script::FindNearestPart(&handle, {0, 0, 0}), 1);
       const script::LocatorOwner* none = nullptr;
       EXPECT_EQ(script::FindNearestPart(&none, {0, 0, 0}), -1);
     }},
};

TEST_F(LibraryBehaviour, EachPromiseHoldsOnTheLibraryAsBuilt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    row.check(*this);
    EXPECT_FALSE(ErrorRaised());
  }
}

}  // namespace
}  // namespace engine
