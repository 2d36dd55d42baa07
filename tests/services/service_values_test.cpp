#include "services/client/service_values.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

TEST(ServiceValuesTest, NarrowingAndSecondsClampAndTruncate) {
  struct Case {
    int64_t value;
    int32_t narrowed;
    int32_t seconds;
  } const cases[] = {
      {0, 0, 0},
      {2147483647, 2147483647, 2147483},
      {2147483648, 2147483647, 2147483},
      {-2147483649, -2147483648, -2147483},
      {-1999, -1999, -1},
      {1999, 1999, 1},
      {INT64_MAX, 2147483647, 2147483647},
      {INT64_MIN, -2147483648, -2147483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NarrowToInt32(c.value), c.narrowed);
    EXPECT_EQ(MillisecondsToSeconds(c.value), c.seconds);
  }
}

int32_t g_stored = 0;
bool NarrowInCall(ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
  g_stored = NarrowIdentifier(2147483648);
  return false;
}

TEST(ServiceValuesTest, AnIdentifierTooWideLogsAndRaisesOnlyInsideAScriptCall) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  LogCapture capture;
  // Outside a call: logged, kept as its low 32 bits, no script error.
  EXPECT_EQ(NarrowIdentifier(2147483648), -2147483647 - 1);
  EXPECT_EQ(NarrowIdentifier(-7), -7);
  EXPECT_EQ(vm.ErrorCount(), 0);
  EXPECT_TRUE(capture.Contains("2147483648"));
  // Inside one: raised as well.
  vm.CallThunk(&NarrowInCall, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(g_stored, -2147483647 - 1);
  EXPECT_EQ(vm.ErrorCount(), 1);
  EXPECT_NE(vm.GetError().code, 0);
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
