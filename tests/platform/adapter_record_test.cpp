/*
 * Feeds hand-built Vulkan property and memory structs to AdapterRecordOf and compares the fields
 * of the GraphicsAdapterInfo it returns. The table of cases needs no device, since its inputs are
 * plain structs, and a second test fills the device name to its last byte. The last test creates a
 * real device and checks that its Adapter() agrees with its Name().
 */
#include "platform/render/vulkan/adapter_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "platform/render/vulkan/vulkan_device.h"
#include "tests/support/validated_device.h"

namespace engine::platform::gpu {
namespace {

// Each pair is a heap's size in bytes and whether it is device-local. The struct starts zeroed, so
// the heap count doubles as the next free index; a list may hold at most VK_MAX_MEMORY_HEAPS
// pairs.
VkPhysicalDeviceMemoryProperties Heaps(std::initializer_list<std::pair<uint64_t, bool>> heaps) {
  VkPhysicalDeviceMemoryProperties memory{};
  for (const auto& [bytes, local] : heaps) {
    VkMemoryHeap& heap = memory.memoryHeaps[memory.memoryHeapCount++];
    heap.size = bytes;
    heap.flags = local ? VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0;
  }
  return memory;
}

// Sixty-four bits wide, because 16384 * MB is 2^34 and would not fit in 32.
constexpr uint64_t MB = 1024u * 1024u;

TEST(AdapterRecordTest, IdsKindVideoMemoryAndTheDriverVersionInEachPacking) {
  struct Case {
    const char* name;
    uint32_t vendor;
    VkPhysicalDeviceType type;
    uint32_t driverVersion;
    VkPhysicalDeviceMemoryProperties memory;
    int32_t kind;
    uint32_t videoMB;
    uint16_t major;
    uint32_t minor;
    uint16_t build;
  } cases[] = {
      // Two device-local heaps count; the host heap does not.
      {"discrete", 0x1002, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, (2u << 22) | (7u << 12) | 31u,
       Heaps({{8192 * MB, true}, {256 * MB, true}, {16384 * MB, false}}), 1, 8448, 2, 7, 31},
      // 10.8.8.6 bits: 535.104.5 (the last six bits dropped).
      {"ten-eight-eight", 0x10de, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, (535u << 22) | (104u << 14) | (5u << 6) | 9u,
       Heaps({{4096 * MB, true}}), 1, 4096, 535, 104, 5},
      // Shared system memory is no video memory of its own.
      {"integrated", 0x8086, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, (23u << 22) | (3u << 12) | 1u,
       Heaps({{12000 * MB, true}}), 0, 0, 23, 3, 1},
      {"cpu", 0x10005, VK_PHYSICAL_DEVICE_TYPE_CPU, 1u, Heaps({{2048 * MB, true}}), 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VkPhysicalDeviceProperties properties{};
    std::snprintf(properties.deviceName, sizeof(properties.deviceName), "Adapter %s", c.name);
    properties.vendorID = c.vendor;
    properties.deviceID = 0x1234;
    properties.deviceType = c.type;
    properties.driverVersion = c.driverVersion;
    const GraphicsAdapterInfo adapter = AdapterRecordOf(properties, c.memory);
    EXPECT_EQ(std::string(adapter.description), std::string("Adapter ") + c.name);
    EXPECT_EQ(adapter.vendorId, c.vendor);
    EXPECT_EQ(adapter.deviceId, 0x1234u);
    EXPECT_EQ(adapter.kind, c.kind);
    EXPECT_EQ(adapter.videoMemoryMB, c.videoMB);
    EXPECT_EQ(adapter.apiKind, 0);
    // The split of the bits matters: read as 10.10.12, the second case's version would come out as
    // 535.416.329 instead of 535.104.5.
    EXPECT_EQ(adapter.versionMajor, c.major);
    EXPECT_EQ(adapter.versionMinor, c.minor);
    EXPECT_EQ(adapter.versionBuild, c.build);
  }
}

TEST(AdapterRecordTest, ANameFillingTheWholeFieldIsCutAndTerminated) {
  VkPhysicalDeviceProperties properties{};
  std::memset(properties.deviceName, 'x', sizeof(properties.deviceName));  // no terminator at all
  const GraphicsAdapterInfo adapter = AdapterRecordOf(properties, Heaps({}));
  // The last byte goes to the terminator, so the longest name that fits is one shorter than the
  // array.
  EXPECT_EQ(std::strlen(adapter.description), sizeof(adapter.description) - 1);
}

TEST(AdapterRecordTest, TheDeviceNamesTheAdapterItDrives) {
  std::unique_ptr<Device> device = engine::testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  const GraphicsAdapterInfo& adapter = device->Adapter();
  // Name() may be longer than the record's fixed array, so it is cut to the same length before the
  // two are compared.
  EXPECT_EQ(std::string(adapter.description), device->Name().substr(0, sizeof(adapter.description) - 1));
  EXPECT_NE(adapter.vendorId, 0u);
  EXPECT_EQ(adapter.apiKind, 0);
}

}  // namespace
}  // namespace engine::platform::gpu
