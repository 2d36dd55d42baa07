#pragma once
// Machine facts, gathered once per process from the system's own files
// (/proc, /sys, /etc under a root folder) and served from one cache. Facts
// are tagged values in string-keyed maps: one map per source read from its
// first record, and a list of maps for each source whose every record is
// read.
#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "engine/hash_map.h"
#include "engine/string.h"

namespace engine {

enum class SystemInfoValueKind : int32_t { Empty = 0, Int32 = 1, Text = 2, WideText = 3 };

struct SystemInfoValue {
  SystemInfoValueKind kind = SystemInfoValueKind::Empty;
  int32_t number = 0;
  EngineString text;
  std::u16string wide;

  static SystemInfoValue FromInt(int32_t value);
  static SystemInfoValue FromText(std::string_view value);
  static SystemInfoValue FromWideText(std::string_view value);  // widened byte by byte
  // The text of a Text value (empty for any other kind).
  std::string_view TextView() const { return kind == SystemInfoValueKind::Text ? text.View() : std::string_view(); }
};

class SystemInfoMap {
 public:
  using Map = EngineStringMapOf<SystemInfoValue>;
  // Where a key's value lies: the map, its node and its bucket; all null
  // (and bucket 0) when the map has no buckets or the key is missing.
  using Position = Map::Iterator;

  // The value under the key; Empty when it is missing.
  SystemInfoValue Find(std::string_view key) const;
  Position FindNode(std::string_view key);
  // Inserts or replaces; true when the key was there already.
  bool Set(std::string_view key, SystemInfoValue value);
  void SetText(std::string_view key, std::string_view text) { Set(key, SystemInfoValue::FromText(text)); }
  int32_t Count() const { return map_.Count(); }

 private:
  Map map_;
};

// The keys the recorder and frame rendering read.
namespace sysinfo_keys {
inline constexpr std::string_view Name = "name";
inline constexpr std::string_view CpuCores = "cores";          // mapC
inline constexpr std::string_view CpuThreads = "threads";      // mapC
inline constexpr std::string_view CpuVendor = "vendor";        // mapC
inline constexpr std::string_view OsName = "osName";           // mapA
inline constexpr std::string_view OsVersion = "osVersion";     // mapA
inline constexpr std::string_view MachineName = "machine";     // mapA (wide text)
inline constexpr std::string_view BoardVendor = "boardVendor";  // mapB, allRecords (address)
inline constexpr std::string_view BoardVersion = "boardVersion";  // mapB; size in filteredRecords, state in allRecords
inline constexpr std::string_view BoardProduct = "product";    // mapB
inline constexpr std::string_view DiskModel = "model";         // filteredRecords
inline constexpr std::string_view LinkMtu = "mtu";             // allRecords
inline constexpr std::string_view LinkType = "type";           // allRecords
inline constexpr std::string_view ClockKhz = "clockKhz";       // mapD
inline constexpr std::string_view Driver = "driver";           // deviceRecords
inline constexpr std::string_view DeviceId = "deviceId";       // deviceRecords (derived)
inline constexpr std::string_view DisplayMemory = "displayMemory";  // the display fact
}  // namespace sysinfo_keys

struct SystemInfo {
  SystemInfoMap mapA;  // operating system: name, version, machine name
  SystemInfoMap mapB;  // board
  SystemInfoMap mapC;  // processor
  SystemInfoMap mapD;  // smallest nonzero processor clock
  std::deque<SystemInfoMap> deviceRecords;    // display devices
  std::deque<SystemInfoMap> filteredRecords;  // block devices with a model
  std::deque<SystemInfoMap> allRecords;       // network links
  SystemInfoMap displayValues;                 // the display memory fact

  // The first device record whose name is exactly `name`, or null.
  const SystemInfoMap* FindDeviceRecord(std::string_view name) const;
};

// Largest file read; the rest is not looked at.
inline constexpr size_t SystemInfoFileLimit = 64 * 1024;
// Most records kept per list.
inline constexpr size_t SystemInfoRecordLimit = 256;

// Reads the facts under `root` ("/" for the machine itself) into a fresh
// `out`.
void GatherSystemInfo(std::string_view root, SystemInfo& out);
// The process's facts, gathered from "/" on the first call (which must end
// before other threads call it; the start-up path makes it).
const SystemInfo& GetSystemInfo();
// How many facts GetSystemInfo found (values over all maps).
int32_t CountSystemInfoFacts(const SystemInfo& info);

}  // namespace engine

#include <cstdio>

namespace engine {
// One line for the program's run report: the recorder's submitted
// sections, the machine facts found and whether the crash handler is
// installed.
void PrintMachineFactsReport(std::FILE* out);
}  // namespace engine
