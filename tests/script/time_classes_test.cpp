/*
 * Exercises time points and durations the way scripts meet them: boxed in VM objects, passed to
 * functions found by hash, ordered by comparators and sent through a bit stream. SetUp registers
 * the time functions, prepares two classes made by hand and binds the global functions, in that
 * order. After that TimePoint and Duration box raw millisecond counts, Call runs a function on
 * them, and DurationOf and TimePointOf unbox the result. Time points are unsigned and durations
 * signed, and many of the numbers are chosen to tell the two apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "script/utility/library_classes.h"
#include "script/utility/time_classes.h"
#include "bitstream_test_util.h"
#include "script/utility/time_values.h"

namespace engine {
namespace {

using testing_bitstream::MakeReader;
using testing_bitstream::MakeWriter;
using script::NewScriptDuration;
using script::NewScriptTimePoint;
using script::ReadScriptDuration;
using script::ReadScriptTimePoint;

struct TimeClassFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef timePointClass, durationClass;

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    script::RegisterTimeFunctions(&environment);
    // The environment runs these handlers when it builds the classes of those
    // hashes; here they run on classes made by hand.
    timePointClass = vm.CreateClass("TimePoint");
    durationClass = vm.CreateClass("Duration");
    script::SetUpLibraryClass(script::kTimePointClass, timePointClass.Get());
    script::SetUpLibraryClass(script::kDurationClass, durationClass.Get());
    environment.BindGlobalFunctions();
  }
  void TearDown() override {
    // Runs while the environment is still installed. The registration test has already
    // unregistered by this point, so a second call must do no harm.
    script::UnregisterTimeFunctions(&environment);
    SetScriptEnvironment(previous);
  }

  // The value has to keep the object alive by itself, since the local reference goes away on
  // return.
  ScriptValue TimePoint(uint64_t value) {
    ScriptRef ref;
    NewScriptTimePoint(&ref, &value);
    ScriptValue v;
    v.SetObject(ref.Get());
    return v;
  }
  ScriptValue Duration(int64_t value) {
    ScriptRef ref;
    NewScriptDuration(&ref, &value);
    ScriptValue v;
    v.SetObject(ref.Get());
    return v;
  }
  // Calls a global function (target null) or a member and returns its result.
  ScriptValue Call(ScriptObject* target, uint32_t hash, std::initializer_list<ScriptValue> args) {
    // Room for two arguments, the most any caller here passes; a function with more needs a larger
    // array.
    ScriptValue argv[2];
    int32_t argc = 0;
    for (const ScriptValue& a : args) argv[argc++] = a;
    ScriptValue result;
    // Expects the call to succeed, so tests of refused calls use InvokeByHash directly. The hash
    // is printed in hex to match the constants in the tests.
    EXPECT_TRUE(vm.InvokeByHash(target, hash, argc, argv, &result)) << std::hex << hash;
    return result;
  }
  static int64_t DurationOf(const ScriptValue& v) {
    // Starts at a value that no test expects, so a failed read that leaves it untouched cannot
    // look like a right answer.
    int64_t d = -12345;
    EXPECT_TRUE(ReadScriptDuration(v.AsObject(), &d));
    return d;
  }
  static uint64_t TimePointOf(const ScriptValue& v) {
    uint64_t t = 12345;
    EXPECT_TRUE(ReadScriptTimePoint(v.AsObject(), &t));
    return t;
  }
};

TEST_F(TimeClassFixture, ClassesAndFunctionsAreRegisteredUnderTheirHashes) {
  EXPECT_EQ(environment.HandlerCount(script::kTimePointClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(script::kDurationClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(0xe15c2d0fu), 1);
  EXPECT_EQ(environment.HandlerCount(0x6d3d36e7u), 1);
  ASSERT_NE(FindValueSerializer(script::kDurationClassHash), nullptr);
  EXPECT_EQ(FindValueSerializer(script::kDurationClassHash)->userValue, 0xffffffffu);
  // Unregistering has to undo all of it: the class handlers, the functions' handlers, the
  // serializer and the classes that boxing uses.
  script::UnregisterTimeFunctions(&environment);
  EXPECT_EQ(FindValueSerializer(script::kDurationClassHash), nullptr);
  EXPECT_EQ(environment.HandlerCount(script::kTimePointClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(0xe15c2d0fu), 0);
  // The classes are forgotten: nothing can be boxed any more.
  ScriptRef ref;
  const int64_t five = 5;
  NewScriptDuration(&ref, &five);
  EXPECT_EQ(ref.Get(), nullptr);
}

TEST_F(TimeClassFixture, GlobalFunctionsComputeOnPayloads) {
  // Just the highest bit is set. Read as signed it would be negative and sort below 0, while as
  // unsigned it is the greater, which the comparison below expects.
  const uint64_t top = 0x8000000000000000ull;
  // The bound fixes the unit: Unix time in milliseconds is above it, while a count in seconds
  // would be about a thousand times smaller and fail.
  EXPECT_GT(TimePointOf(Call(nullptr, 0xe15c2d0fu, {})), 1'600'000'000'000ull);  // Now
  EXPECT_EQ(Call(nullptr, 0xce7a7fd2u, {TimePoint(top), TimePoint(0)}).AsInt(), 1);  // unsigned order
  EXPECT_TRUE(Call(nullptr, 0x94f0b04fu, {TimePoint(7), TimePoint(7)}).AsBool());
  // Adding -300 gives 1000 - 300 = 700, and the next line subtracts -300 to get 1300, so the sign
  // of the duration must survive boxing.
  EXPECT_EQ(TimePointOf(Call(nullptr, 0x8f6c241cu, {TimePoint(1000), Duration(-300)})), 700u);
  EXPECT_EQ(TimePointOf(Call(nullptr, 0xd39ff149u, {TimePoint(1000), Duration(-300)})), 1300u);
  // The first argument minus the second: 100 - 250 = -150, a signed result from two unsigned
  // values.
  EXPECT_EQ(DurationOf(Call(nullptr, 0x05dc9b69u, {TimePoint(100), TimePoint(250)})), -150);
  EXPECT_EQ(DurationOf(Call(nullptr, 0x6c8477adu, {ScriptValue::FromFloat(1.5f)})), 1500);  // seconds
  EXPECT_EQ(DurationOf(Call(nullptr, 0x88739d83u, {ScriptValue::FromInt(-5)})), -5);
  EXPECT_EQ(Call(nullptr, 0x71ceab07u, {Duration(-1), Duration(0)}).AsInt(), -1);  // signed order
  EXPECT_FALSE(Call(nullptr, 0x49acbefeu, {Duration(1), Duration(2)}).AsBool());
  EXPECT_EQ(DurationOf(Call(nullptr, 0x5a9d98a1u, {Duration(40), Duration(2)})), 42);
  EXPECT_EQ(DurationOf(Call(nullptr, 0x6d3d36e7u, {Duration(40), Duration(2)})), 38);
  EXPECT_EQ(vm.GetError().code, 0);
}

TEST_F(TimeClassFixture, MembersWorkOnTheBoundObject) {
  // The last millisecond of a day, 23:59:59.999, so each part of the time is at its highest value.
  ScriptValue t = TimePoint(86'399'999);
  struct Row {
    uint32_t hash;
    int32_t expected;
  };
  for (const Row& row : {Row{0xac00d60eu, 23}, Row{0xcdf3fe70u, 59}, Row{0x24f7763fu, 59}, Row{0x31cdbc37u, 999}})
    EXPECT_EQ(Call(t.AsObject(), row.hash, {}).AsInt(), row.expected) << std::hex << row.hash;
  // Changes the object in place: 86,399,999 + 1 = 86,400,000, and the calls below read the new
  // value from the same object.
  Call(t.AsObject(), 0x97e85999u, {Duration(1)});  // Add: midnight
  EXPECT_EQ(Call(t.AsObject(), 0xac00d60eu, {}).AsInt(), 0);
  EXPECT_EQ(Call(t.AsObject(), 0x6ccc1517u, {TimePoint(0)}).AsInt(), 1);
  // Compares the whole payload. The hour alone would also be 0 if the count had been reset to zero
  // instead of moved on to the next day.
  EXPECT_TRUE(Call(t.AsObject(), 0x1574e16au, {TimePoint(86'400'000)}).AsBool());

  // The count is 4,294,967,303, too large for a 32-bit integer, so the whole-millisecond getter
  // returns just the 7.
  ScriptValue d = Duration((int64_t{1} << 32) + 7);
  EXPECT_EQ(Call(d.AsObject(), 0x81a29e96u, {}).AsInt(), 7);  // the low 32 bits
  // Takes away all but 90,000 ms, again in place. That is 90,000 / 1,000 = 90 seconds and 90,000 /
  // 60,000 = 1.5 minutes.
  Call(d.AsObject(), 0x65c6edbcu, {Duration((int64_t{1} << 32) + 7 - 90'000)});  // Subtract: 90 s left
  EXPECT_FLOAT_EQ(Call(d.AsObject(), 0x4c367a55u, {}).AsFloat(), 90.0f);  // seconds
  EXPECT_FLOAT_EQ(Call(d.AsObject(), 0x76e8a281u, {}).AsFloat(), 1.5f);   // minutes
  // The same hash was called on a time point above; the target's class decides which comparison
  // runs, and here it is the signed one.
  EXPECT_EQ(Call(d.AsObject(), 0x6ccc1517u, {Duration(-1)}).AsInt(), 1);
}

TEST_F(TimeClassFixture, BadTimeArgumentsAreReportedBeforeAnythingIsRead) {
  ScriptValue none;  // empty: a null object
  ScriptValue wrongClass = Duration(3);
  ScriptValue dead = TimePoint(3);
  // The value still refers to the object after the kill, so this argument is a dead object and not
  // a null one.
  vm.KillObject(dead.AsObject());
  for (ScriptValue* bad : {&none, &wrongClass, &dead}) {
    // Only the first argument is bad, so the error and the single report can come from nothing
    // else.
    ScriptValue argv[2] = {*bad, TimePoint(1)};
    ScriptValue result;
    const int32_t reports = vm.ReportCount();
    vm.InvokeByHash(nullptr, 0xce7a7fd2u, 2, argv, &result);
    EXPECT_EQ(vm.ReportCount(), reports + 1);
    EXPECT_NE(vm.GetError().code, 0);
    EXPECT_TRUE(result.IsEmpty());
  }
  // The VM refuses members of a dead object before any thunk runs.
  ScriptValue result;
  const int32_t reports = vm.ReportCount();
  EXPECT_FALSE(vm.InvokeByHash(dead.AsObject(), 0xac00d60eu, 0, nullptr, &result));
  EXPECT_EQ(vm.ReportCount(), reports);
  EXPECT_TRUE(result.IsEmpty());
}

TEST_F(TimeClassFixture, ADurationFromAValueThatIsNotFiniteIsRefused) {
  // Each of the four unit functions, as a script calls it: no span comes back
  // and the script is told, where the NaN made a zero span and the infinity
  // the longest one.
  for (uint32_t hash : {0x440ca602u, 0xfe086bf4u, 0x7012befdu, 0x6c8477adu}) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
      // Without this, the error left by the previous value would satisfy the check even if the
      // current one were accepted.
      vm.ClearError();
      ScriptValue argv[1] = {ScriptValue::FromFloat(bad)};
      ScriptValue result;
      vm.InvokeByHash(nullptr, hash, 1, argv, &result);
      EXPECT_NE(vm.GetError().code, 0) << std::hex << hash << " " << bad;
      EXPECT_TRUE(result.IsEmpty()) << std::hex << hash << " " << bad;
    }
  }
  vm.ClearError();
  // A negative finite value still passes, -1.5 s giving -1500 ms, so the refusal is about being
  // finite and not about the sign.
  EXPECT_EQ(DurationOf(Call(nullptr, 0x6c8477adu, {ScriptValue::FromFloat(-1.5f)})), -1500);
  EXPECT_EQ(vm.GetError().code, 0);
}

TEST_F(TimeClassFixture, ComparatorsOrderValuesAgainstBoxedOnes) {
  ScriptRef boxed;
  const int64_t minusOne = -1;
  NewScriptDuration(&boxed, &minusOne);
  const int64_t zero = 0;
  // The plain value is the left side and the boxed one the right, so 0 against -1 gives 1.
  EXPECT_EQ(script::CompareWithDuration(&zero, boxed), 1);
  EXPECT_EQ(script::CompareWithDuration(&minusOne, boxed), 0);
  ScriptRef point;
  const uint64_t top = 0x8000000000000000ull;
  NewScriptTimePoint(&point, &top);
  const uint64_t small = 5;
  // 5 against a value with just the highest bit set: -1 in unsigned order, where a signed
  // comparison would give 1.
  EXPECT_EQ(script::CompareWithTimePoint(&small, point), -1);
  // Not a time point: ordered before every value.
  EXPECT_EQ(script::CompareWithTimePoint(&small, boxed), 1);
  EXPECT_EQ(script::CompareWithTimePoint(&small, ScriptRef()), 1);
}

TEST_F(TimeClassFixture, DurationValuesTravelThroughTheBitStream) {
  std::vector<uint8_t> bytes(64);
  BitWriter writer = MakeWriter(bytes, 0);
  ScriptValue none;
  EXPECT_FALSE(script::WriteDurationValue(&writer, none));  // nothing written for no object
  // A refused write must leave the stream as it was, since the reader below has to meet -300 as
  // the first value.
  EXPECT_FALSE(script::WriteDurationValue(&writer, TimePoint(5)));
  ASSERT_TRUE(script::WriteDurationValue(&writer, Duration(-300)));
  BitReader reader = MakeReader(bytes, 0);
  // Reading fills the duration object that is already there, so the 9 gives way to -300. An empty
  // value has no object to fill, which is why the last read fails.
  ScriptValue into = Duration(9);
  ASSERT_TRUE(script::ReadDurationValue(&reader, &into));
  EXPECT_EQ(DurationOf(into), -300);
  ScriptValue empty;
  // A fresh reader over the same good bytes, so the failure comes from the empty target and not
  // from a stream already used up.
  BitReader again = MakeReader(bytes, 0);
  EXPECT_FALSE(script::ReadDurationValue(&again, &empty));
}

}  // namespace
}  // namespace engine
