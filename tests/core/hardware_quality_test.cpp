/*
 * Tests how graphics defaults are chosen from the host, the memory and the adapter. The policy
 * gets its facts through three functions that read the fake machine below, and it asks them again
 * on later calls, so a test can change the machine after building the policy. The cases go from
 * single steps, such as memory levels and adapter classes, to the preset, the feature level, the
 * hardware report and the start path that prefers a stored preset. The fixture resets the fake
 * machine and four bootstrap settings around each test; the stored preset lies outside it, so the
 * test that writes it cleans up itself.
 */
#include "core/startup/hardware_quality.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/command_registry.h"

namespace engine {
namespace {

// Fake machine: host description, system memory and current adapter.
std::string fakeHost;
// The queries are plain functions with no state of their own, so the fake machine has to live at
// file level.
int32_t fakeMemoryMB = 16384;
bool fakeMemoryKnown = true;
const GraphicsAdapterInfo* fakeAdapter = nullptr;

// The parameter is a reference to an array of exactly 128, so sizeof gives the buffer size and not
// that of a pointer. A host text of 128 characters or more fills it with no terminator.
void FakeHost(char (&buffer)[128]) {
  std::strncpy(buffer, fakeHost.c_str(), sizeof(buffer));  // may leave it unterminated on purpose
}
bool FakeMemory(int32_t& mb) {
  mb = fakeMemoryMB;
  return fakeMemoryKnown;
}
const GraphicsAdapterInfo* FakeAdapter() { return fakeAdapter; }

HardwareQueries FakeQueries() { return {FakeHost, FakeMemory, FakeAdapter}; }

// The default kind of 1 counts as a dedicated adapter; the feature level test passes 0 to get one
// that is not.
GraphicsAdapterInfo Adapter(const char* description, uint32_t vendor, uint32_t device, uint32_t videoMB,
                            int32_t kind = 1) {
  GraphicsAdapterInfo adapter;
  platform::SetAdapterDescription(adapter, description);
  adapter.vendorId = vendor;
  adapter.deviceId = device;
  adapter.videoMemoryMB = videoMB;
  adapter.kind = kind;
  return adapter;
}

class HardwareQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeHost = "Vendor Ryzen 9 Sixteen-Core";
    fakeMemoryMB = 32768;
    fakeMemoryKnown = true;
    fakeAdapter = nullptr;
    // These settings belong to the whole process, not to the fixture, so they are set before each
    // test instead of being trusted to hold their defaults.
    highEndFeatureEnabled->SetValue(false);
    minHostValue->SetValue(0);
    minAdapterValue->SetValue(0);
    minVideoMemoryMB->SetValue(0);
  }
  // Runs the same reset again, so tests outside this fixture find the four settings at false and
  // zero, and no pointer to a finished test's adapter remains.
  void TearDown() override { SetUp(); }
};

TEST_F(HardwareQualityTest, VideoMemoryLevels) {
  // The level changes at 3072, just above 4096 and just above 6144, and the rows stand on both
  // sides of each limit. Zero means the size is unknown and gives the top level, not the lowest.
  const struct {
    uint32_t mb;
    int32_t level;
  } cases[] = {{0, 3}, {1024, 0}, {3071, 0}, {3072, 1}, {4096, 1}, {4097, 2}, {6144, 2}, {6145, 3}};
  for (const auto& c : cases) EXPECT_EQ(VideoMemoryLevel(c.mb), c.level) << c.mb;
}

TEST_F(HardwareQualityTest, SystemMemoryTierRoundsUpTo256) {
  // Sizes are rounded up to a multiple of 256 before the tier is chosen, since machines report a
  // little less than is fitted. So 7937 becomes 8192 and reaches tier 1, and 16300 becomes 16384
  // and reaches tier 3, while 16128 is already 63 x 256 and stays in tier 2.
  const struct {
    int32_t mb;
    int32_t tier;
  } cases[] = {{4000, 0}, {7937, 1}, {8000, 1}, {14335, 2}, {16128, 2}, {16300, 3}, {65536, 3}};
  HardwareQualityPolicy policy(FakeQueries());
  for (const auto& c : cases) {
    fakeMemoryMB = c.mb;
    EXPECT_EQ(policy.GetSystemMemoryTier(), c.tier) << c.mb;
  }
  // The fake still holds 65536 from the last row, so a result of 0 shows that the failed query
  // decides and the number is ignored.
  fakeMemoryKnown = false;
  EXPECT_EQ(policy.GetSystemMemoryTier(), 0);
}

TEST_F(HardwareQualityTest, PresetFromAdapterClassCappedByHostAndMemory) {
  // The memory level is the lower of the video memory level and the system memory tier. In the
  // third row 8192 MB of video memory gives 3 but 8000 MB of system memory gives 1, so the result
  // is 1.
  const struct {
    GraphicsAdapterInfo adapter;
    const char* host;
    int32_t systemMB;
    const char* preset;
    int32_t memoryLevel;
  } cases[] = {
      // class 6 on a high-end host: tier 3
      {Adapter("Corvid R9", 0x1c03, 0x9000, 8192), "Ryzen 9", 32768, "ultra", 3},
      // too little video memory: class counts as 0 whatever the model
      {Adapter("Corvid R9", 0x1c03, 0x9000, 1024), "Ryzen 9", 32768, "low", 0},
      // host class 2 caps at tier 1; system memory caps the memory level
      {Adapter("Corvid R9", 0x1c03, 0x9000, 8192), "Celeron N", 8000, "medium", 1},
      // unknown adapter: class 0; unknown host: no cap
      {Adapter("Mystery GPU", 0x9999, 1, 4097), "Unheard-of CPU", 32768, "low", 2},
      // found by description when the device id is new
      {Adapter("Arden A400 Pro", 0x1a01, 0x0999, 6145), "Unheard-of CPU", 16300, "ultra", 3},
      // video memory unknown: too little for the class, yet memory level 3
      {Adapter("Arden A400", 0x1a01, 0x0400, 0), "Unheard-of CPU", 16300, "low", 3},
  };
  for (const auto& c : cases) {
    fakeHost = c.host;
    fakeMemoryMB = c.systemMB;
    HardwareQualityPolicy policy(FakeQueries());
    // A fresh object for each row, so no row can pass on values left by the one before.
    GraphicsSettings settings;
    policy.ApplyDefaults(settings, c.adapter, false);
    EXPECT_STREQ(settings.presetName.Data(), c.preset) << c.adapter.description << " / " << c.host;
    EXPECT_EQ(settings.memoryQualityLevel, c.memoryLevel) << c.adapter.description << " / " << c.host;
  }
}

TEST_F(HardwareQualityTest, FeatureLevelNeedsSwitchDedicatedAdapterAndMinimums) {
  HardwareQualityPolicy policy(FakeQueries());
  const GraphicsAdapterInfo strong = Adapter("Corvid R9", 0x1c03, 0x9000, 8192);
  GraphicsSettings settings;
  // Set beforehand, so the 0 checked below proves that applying the defaults clears the flag and
  // does not merely leave it alone.
  settings.highEndFeature = 1;
  policy.ApplyDefaults(settings, strong, false);
  EXPECT_EQ(policy.GetFeatureLevel(strong), 3);  // switch off
  EXPECT_EQ(settings.highEndFeature, 0);

  highEndFeatureEnabled->SetValue(true);
  minAdapterValue->SetValue(8000);
  minHostValue->SetValue(6000);
  // Equal to the adapter's own video memory, which shows that the minimum is inclusive: 8192
  // passes here and 8191 fails below.
  minVideoMemoryMB->SetValue(8192);
  EXPECT_EQ(policy.GetFeatureLevel(strong), 4);
  policy.ApplyDefaults(settings, strong, false);
  EXPECT_EQ(settings.highEndFeature, 1);

  // From here each check spoils one condition of the passing set-up: the adapter kind, one
  // megabyte of video memory, then the host. The report test gives a Core i5 host the value 2500,
  // well under the minimum of 6000.
  EXPECT_EQ(policy.GetFeatureLevel(Adapter("Corvid R9", 0x1c03, 0x9000, 8192, 0)), 3);  // not dedicated
  EXPECT_EQ(policy.GetFeatureLevel(Adapter("Corvid R9", 0x1c03, 0x9000, 8191)), 3);
  fakeHost = "Core i5";
  EXPECT_EQ(policy.GetFeatureLevel(strong), 3);
}

TEST_F(HardwareQualityTest, ScaledModelTakesRelativesClassAtAFraction) {
  HardwareQualityPolicy policy(FakeQueries());
  EngineString description, model;
  int32_t value = 0;
  // The class comes unchanged from the related model, and only the value is scaled.
  EXPECT_EQ(policy.ClassifyAdapter(Adapter("Brightline Lumen 4 Mobile", 0x1b02, 0x0021, 4096), description, model,
                                   value),
            4);
  EXPECT_EQ(value, 3075);  // 4100 x 0.75
  EXPECT_EQ(model.View(), "Brightline Lumen 4 Mobile");
  // By description, the longer pattern wins over its desktop relative.
  EXPECT_EQ(FindAdapterModel("Brightline Lumen 4 Mobile X", 0x1b02, 0x0777).View(), "Brightline Lumen 4 Mobile");
}

// Copies the texts it receives, so they can be compared after the call. The numbers start at -1
// because 0 is a real class, and so "never reported" stays distinct from "reported as unknown".
struct RecordingReport : HardwareReport {
  std::string adapter, adapterModel, host, hostModel;
  int32_t adapterValue = -1, adapterClass = -1, hostValue = -1, hostClass = -1;
  int calls = 0;
  void SetGraphicsAdapter(const TextRef& d, const TextRef& m, int32_t v, int32_t c) override {
    adapter = d.View(), adapterModel = m.View(), adapterValue = v, adapterClass = c, ++calls;
  }
  void SetHostDescription(const TextRef& d, const TextRef& m, int32_t v, int32_t c) override {
    host = d.View(), hostModel = m.View(), hostValue = v, hostClass = c, ++calls;
  }
};

TEST_F(HardwareQualityTest, ReportWritesAdapterAndHostAndCutsLongDescriptions) {
  HardwareQualityPolicy policy(FakeQueries());
  RecordingReport report;
  // The pattern starts after 300 filler characters. The policy keeps 127 characters plus a
  // terminator, so " Core i5" never reaches the lookup and the class is 0.
  fakeHost = std::string(300, 'x') + " Core i5";
  policy.ReportHardware(&report);
  EXPECT_EQ(report.calls, 1);  // no current adapter: only the host
  EXPECT_EQ(report.host.size(), 127u);
  EXPECT_EQ(report.hostClass, 0);  // the pattern was cut away

  const GraphicsAdapterInfo adapter = Adapter("Arden A200", 0x1a01, 0x0200, 4096);
  // Points at a local of this test; TearDown clears the pointer before another test can query it.
  fakeAdapter = &adapter;
  fakeHost = "Intel Core i5-1234";
  policy.ReportHardware(&report);
  EXPECT_EQ(report.adapter, "Arden A200");
  EXPECT_EQ(report.adapterClass, 3);
  EXPECT_EQ(report.adapterValue, 2400);
  EXPECT_EQ(report.hostModel, "Mainstream core");
  EXPECT_EQ(report.hostValue, 2500);

  GraphicsAdapterInfo longName;
  // Adapter descriptions are cut to the same 127 characters, here from 500.
  platform::SetAdapterDescription(longName, std::string(500, 'a').c_str());
  EXPECT_EQ(std::strlen(longName.description), 127u);
}

TEST_F(HardwareQualityTest, RealQueriesAnswerOnThisMachine) {
  char description[128];
  // Filled with non-zero bytes, so a terminator inside the buffer can only have been written by
  // the query.
  std::memset(description, 'z', sizeof(description));
  QueryHostDescription(description);
  EXPECT_LT(std::strlen(description), 128u);
  int32_t mb = 0;
  ASSERT_TRUE(QuerySystemMemoryMB(mb));
  EXPECT_GT(mb, 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(HardwareQualityTest, StartChoosesDefaultsWhenNothingIsStoredAndReports) {
  const GraphicsAdapterInfo adapter = Adapter("Corvid R7", 0x1c03, 0x7000, 4096);
  fakeAdapter = &adapter;
  fakeHost = "Core i5";
  fakeMemoryMB = 16384;
  RecordingReport report;
  // Registers a local object for the whole process, so it must be taken out again before the test
  // ends.
  SetHardwareReport(&report);
  HardwareQualityPolicy policy(FakeQueries());
  // Returns true when the preset was chosen from the hardware and false when a stored one was
  // kept. The later steps rely on that difference.
  EXPECT_TRUE(ApplyGraphicsQualityAtStart(policy));
  SetHardwareReport(nullptr);
  EXPECT_STREQ(GetGraphicsSettings().presetName.Data(), "high");  // class 4
  // 4096 MB of video memory gives level 1, and 16384 MB of system memory would allow 3, so the
  // lower value holds.
  EXPECT_EQ(GetGraphicsSettings().memoryQualityLevel, 1);
  EXPECT_EQ(GetGraphicsSettings().featureLevel, 3);
  // One call for the adapter and one for the host.
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.adapterModel, "Corvid R7");

  // A stored preset is kept; an unknown stored name falls back to the hardware.
  highEndFeatureEnabled->Write();  // creates the "graphics" object of the settings document
  ASSERT_TRUE(WriteStringSetting(GetSettings(), GraphicsPresetSettingName, "low", false));
  EXPECT_FALSE(ApplyGraphicsQualityAtStart(policy));
  EXPECT_STREQ(GetGraphicsSettings().presetName.Data(), "low");
  ASSERT_TRUE(WriteStringSetting(GetSettings(), GraphicsPresetSettingName, "bogus", false));
  EXPECT_TRUE(ApplyGraphicsQualityAtStart(policy));
  EXPECT_STREQ(GetGraphicsSettings().presetName.Data(), "high");

  // The preset is a setting the program declares: a settings line sets it
  // like any other, and the start keeps it.
  ASSERT_TRUE(GetSettings()->Execute("set graphics.qualityPreset ultra", false));
  EXPECT_EQ(GraphicsQualityPresetSetting.Value().View(), "ultra");
  EXPECT_FALSE(ApplyGraphicsQualityAtStart(policy));
  // The same machine gets "high" from its hardware above, so a stored preset is taken as it is and
  // not capped.
  EXPECT_STREQ(GetGraphicsSettings().presetName.Data(), "ultra");
  EXPECT_EQ(GetGraphicsSettings().presetTier, 3);
  // The fixture does not reset this setting, so without this write "ultra" would stay stored for
  // later tests.
  ASSERT_TRUE(WriteStringSetting(GetSettings(), GraphicsPresetSettingName, "", false));
}

}  // namespace
}  // namespace engine
