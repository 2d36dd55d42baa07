/*
 * Keeps one boolean setting, false by default, which the two functions read and change without
 * caching its value.
 */
#include "core/globals/test_bench_setting.h"

#include "core/globals/config_variable.h"

namespace engine {

namespace {

BoolVariable TestBenchSetting(TextRef(TestBenchSettingName), false);

}  // namespace

bool TestBenchShown() { return TestBenchSetting.Value(); }

void SetTestBenchShown(bool shown) { TestBenchSetting.SetValue(shown); }

}  // namespace engine
