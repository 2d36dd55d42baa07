/*
 * Builds a small copy of the Linux proc, sys and etc trees in a temporary folder and checks what
 * GatherSystemInfo makes of it. The folder is passed as the root, so the expected values come from
 * the files written here. One test fills the tree and checks values, kinds and record lists. The
 * other leaves it empty, checks which facts remain, then tries SystemInfoMap's lookup and
 * replacement on a map of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "diagnostics/sysinfo/system_info.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// Parent folders come first because an ofstream creates no directories. The stream is a temporary
// that closes at the end of its statement, so the text is on disk before the next step.
void Put(const testing::TempFolder& root, const std::string& relative, const std::string& text) {
  const std::filesystem::path path = root.Path(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(SystemInfoTest, GathersEachSourceIntoItsMapWithItsValueKinds) {
  testing::TempFolder root("sysinfo");
  ASSERT_TRUE(root.Ok());
  // The second model name, in the block after the blank line, must not win: Name is expected to be
  // "Test CPU", not "Other".
  Put(root, "proc/cpuinfo", "vendor_id\t: Vendor\nmodel name\t: Test CPU\nsiblings\t: 8\ncpu cores\t: 4\n\nmodel name\t: Other\n");
  Put(root, "etc/os-release", "NAME=x\nPRETTY_NAME=\"Test OS 1\"\n");
  Put(root, "proc/sys/kernel/hostname", "box\n");
  // Clocks 0, 7, 3, 0: the smallest nonzero one.
  const char* clocks[] = {"0", "7", "3", "0"};
  for (int i = 0; i < 4; ++i) Put(root, "sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq", clocks[i]);
  Put(root, "sys/block/sda/device/model", "Disk A\n");
  Put(root, "sys/block/sda/size", "100\n");
  Put(root, "sys/block/loop0/size", "0\n");  // no model: no record
  Put(root, "sys/class/drm/card0/device/uevent", "DRIVER=gpu\nPCI_ID=1234:ABCD\nPCI_SLOT_NAME=0000:01:00.0\n");
  Put(root, "sys/class/drm/card1/device/uevent", "DRIVER=other\nPCI_ID=5678\nPCI_SLOT_NAME=0000:02:00.0\n");
  // Empty pieces do not count: the second non-empty one is the device.
  Put(root, "sys/class/drm/card2/device/uevent", "PCI_ID=::9AB:CD\nPCI_SLOT_NAME=0000:03:00.0\n");

  SystemInfo info;
  GatherSystemInfo(root.Path(), info);
  using namespace sysinfo_keys;
  EXPECT_EQ(info.mapC.Find(Name).TextView(), "Test CPU");
  EXPECT_EQ(info.mapC.Find(CpuCores).number, 4);
  EXPECT_EQ(info.mapC.Find(CpuThreads).kind, SystemInfoValueKind::Int32);
  EXPECT_EQ(info.mapA.Find(OsName).TextView(), "Test OS 1");
  // The host name is kept as UTF-16, without the newline that ends the file.
  EXPECT_EQ(info.mapA.Find(MachineName).wide, u"box");
  EXPECT_EQ(info.mapA.Find(OsVersion).kind, SystemInfoValueKind::Empty);  // no file
  EXPECT_EQ(info.mapD.Find(ClockKhz).number, 3);
  ASSERT_EQ(info.filteredRecords.size(), 1u);
  EXPECT_EQ(info.filteredRecords[0].Find(DiskModel).TextView(), "Disk A");
  ASSERT_EQ(info.deviceRecords.size(), 3u);
  // "::9AB:CD" splits into two empty pieces, "9AB" and "CD"; skipping the empty ones leaves "CD"
  // as the second.
  EXPECT_EQ(info.FindDeviceRecord("0000:03:00.0")->Find(DeviceId).TextView(), "CD");
  const SystemInfoMap* gpu = info.FindDeviceRecord("0000:01:00.0");
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->Find(DeviceId).TextView(), "ABCD");
  EXPECT_EQ(gpu->Find(Driver).TextView(), "gpu");
  // One piece only: nothing derived.
  EXPECT_EQ(info.FindDeviceRecord("0000:02:00.0")->Find(DeviceId).kind, SystemInfoValueKind::Empty);
  EXPECT_EQ(info.FindDeviceRecord("none"), nullptr);
  // The display fact is stored even when it cannot be read.
  EXPECT_EQ(info.displayValues.Find(DisplayMemory).kind, SystemInfoValueKind::Text);
}

TEST(SystemInfoTest, AnEmptyRootStoresOnlyTheFactsThatAreAlwaysStored) {
  testing::TempFolder root("sysinfo");
  SystemInfo info;
  GatherSystemInfo(root.Path(), info);
  EXPECT_EQ(info.mapC.Count(), 0);
  EXPECT_EQ(info.mapD.Find(sysinfo_keys::ClockKhz).number, 0);  // stored, 0
  // The count is what tells a stored clock of 0 from a missing entry.
  EXPECT_EQ(info.mapD.Count(), 1);
  EXPECT_TRUE(info.deviceRecords.empty());
  EXPECT_EQ(info.displayValues.Count(), 1);
  SystemInfoMap never;
  EXPECT_EQ(never.Find("x").kind, SystemInfoValueKind::Empty);
  const SystemInfoMap::Position none = never.FindNode("x");
  EXPECT_TRUE(none.map == nullptr && none.node == nullptr && none.bucket == 0);
  // Set tells whether it replaced a value; the node then holds the new one.
  EXPECT_FALSE(never.Set("x", SystemInfoValue::FromInt(1)));
  EXPECT_TRUE(never.Set("x", SystemInfoValue::FromInt(2)));
  const SystemInfoMap::Position at = never.FindNode("x");
  ASSERT_NE(at.node, nullptr);
  EXPECT_EQ(at.node->value.number, 2);
  EXPECT_EQ(never.FindNode("y").node, nullptr);
  // The process's facts are gathered once.
  EXPECT_EQ(&GetSystemInfo(), &GetSystemInfo());
}

}  // namespace
}  // namespace engine
