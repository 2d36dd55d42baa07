#include "diagnostics/sysinfo/system_info.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "diagnostics/tools/tool_variables.h"

namespace engine {

namespace {

std::string ReadBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(SystemInfoFileLimit, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return text;
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '"' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of the first "key<sep>value" line.
std::string_view LineValue(std::string_view text, std::string_view key, char separator) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const size_t split = line.find(separator);
    if (split != std::string_view::npos && Trim(line.substr(0, split)) == key) return Trim(line.substr(split + 1));
    at = end + 1;
  }
  return {};
}

// A count or a clock the system writes as decimal digits; 0 without any.
int32_t ToInt(std::string_view text) { return ParseFirstInteger(text, 0, 0); }

// The entries of a folder, sorted, at most SystemInfoRecordLimit.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.size() > SystemInfoRecordLimit) names.resize(SystemInfoRecordLimit);
  return names;
}

std::string File(std::string_view root, std::string_view relative) {
  std::string path(root);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(relative);
  return path;
}

}  // namespace

SystemInfoValue SystemInfoValue::FromInt(int32_t value) {
  SystemInfoValue v;
  v.kind = SystemInfoValueKind::Int32;
  v.number = value;
  return v;
}

SystemInfoValue SystemInfoValue::FromText(std::string_view value) {
  SystemInfoValue v;
  v.kind = SystemInfoValueKind::Text;
  v.text.Assign(value);
  return v;
}

SystemInfoValue SystemInfoValue::FromWideText(std::string_view value) {
  SystemInfoValue v;
  v.kind = SystemInfoValueKind::WideText;
  for (char c : value) v.wide.push_back(char16_t(uint8_t(c)));
  return v;
}

SystemInfoValue SystemInfoMap::Find(std::string_view key) const {
  const SystemInfoValue* value = map_.FindValue(EngineString(key));
  return value != nullptr ? *value : SystemInfoValue{};
}

SystemInfoMap::Position SystemInfoMap::FindNode(std::string_view key) {
  auto* node = map_.Find(key);
  if (node == nullptr) return Position{};
  return Position{&map_, node, StringKeyHash::Hash(key) % map_.BucketCount()};
}

bool SystemInfoMap::Set(std::string_view key, SystemInfoValue value) {
  return map_.InsertOrAssign(EngineString(key), value).flag != 0;
}

const SystemInfoMap* SystemInfo::FindDeviceRecord(std::string_view name) const {
  for (const SystemInfoMap& record : deviceRecords) {
    if (record.Find(sysinfo_keys::Name).TextView() == name) return &record;
  }
  return nullptr;
}

void GatherSystemInfo(std::string_view root, SystemInfo& out) {
  using namespace sysinfo_keys;
  // Processor: the first record of cpuinfo.
  const std::string cpu = ReadBounded(File(root, "proc/cpuinfo"));
  if (!cpu.empty()) {
    out.mapC.SetText(Name, LineValue(cpu, "model name", ':'));
    out.mapC.Set(CpuCores, SystemInfoValue::FromInt(ToInt(LineValue(cpu, "cpu cores", ':'))));
    out.mapC.Set(CpuThreads, SystemInfoValue::FromInt(ToInt(LineValue(cpu, "siblings", ':'))));
    out.mapC.SetText(CpuVendor, LineValue(cpu, "vendor_id", ':'));
  }
  // Operating system.
  const std::string os = ReadBounded(File(root, "etc/os-release"));
  if (!os.empty()) out.mapA.SetText(OsName, LineValue(os, "PRETTY_NAME", '='));
  if (Exists(File(root, "proc/sys/kernel/osrelease"))) {
    out.mapA.SetText(OsVersion, Trim(ReadBounded(File(root, "proc/sys/kernel/osrelease"))));
  }
  if (Exists(File(root, "proc/sys/kernel/hostname"))) {
    out.mapA.Set(MachineName, SystemInfoValue::FromWideText(Trim(ReadBounded(File(root, "proc/sys/kernel/hostname")))));
  }
  // Board.
  if (Exists(File(root, "sys/class/dmi/id/board_name"))) {
    out.mapB.SetText(Name, Trim(ReadBounded(File(root, "sys/class/dmi/id/board_name"))));
    out.mapB.SetText(BoardVendor, Trim(ReadBounded(File(root, "sys/class/dmi/id/board_vendor"))));
    out.mapB.SetText(BoardVersion, Trim(ReadBounded(File(root, "sys/class/dmi/id/board_version"))));
    out.mapB.SetText(BoardProduct, Trim(ReadBounded(File(root, "sys/class/dmi/id/product_name"))));
  }
  // Block devices: only those whose model can be read.
  for (const std::string& name : ListFolder(File(root, "sys/block"))) {
    const std::string modelPath = File(root, "sys/block/" + name + "/device/model");
    if (!Exists(modelPath)) continue;
    const std::string model(Trim(ReadBounded(modelPath)));
    SystemInfoMap& record = out.filteredRecords.emplace_back();
    record.SetText(Name, name);
    record.SetText(BoardVersion, Trim(ReadBounded(File(root, "sys/block/" + name + "/size"))));
    record.SetText(DiskModel, model);
  }
  // Network links, every one.
  for (const std::string& name : ListFolder(File(root, "sys/class/net"))) {
    const std::string base = "sys/class/net/" + name + "/";
    SystemInfoMap& record = out.allRecords.emplace_back();
    record.SetText(Name, name);
    record.SetText(BoardVendor, Trim(ReadBounded(File(root, base + "address"))));
    record.Set(BoardVersion, SystemInfoValue::FromWideText(Trim(ReadBounded(File(root, base + "operstate")))));
    record.SetText(LinkMtu, Trim(ReadBounded(File(root, base + "mtu"))));
    record.SetText(LinkType, Trim(ReadBounded(File(root, base + "type"))));
  }
  // The smallest nonzero processor clock; 0 when no processor gives one.
  int32_t clock = 0;
  for (const std::string& name : ListFolder(File(root, "sys/devices/system/cpu"))) {
    if (name.rfind("cpu", 0) != 0) continue;
    const int32_t value = ToInt(ReadBounded(File(root, "sys/devices/system/cpu/" + name + "/cpufreq/cpuinfo_max_freq")));
    if (value != 0 && (clock == 0 || value < clock)) clock = value;
  }
  out.mapD.Set(ClockKhz, SystemInfoValue::FromInt(clock));
  // Display devices: the PCI slot, the driver and the device id of the
  // "PCI_ID=vendor:device" line.
  for (const std::string& name : ListFolder(File(root, "sys/class/drm"))) {
    if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
    const std::string uevent = ReadBounded(File(root, "sys/class/drm/" + name + "/device/uevent"));
    SystemInfoMap& record = out.deviceRecords.emplace_back();
    record.SetText(Name, LineValue(uevent, "PCI_SLOT_NAME", '='));
    record.SetText(Driver, LineValue(uevent, "DRIVER", '='));
    // The id's non-empty pieces between colons: the second is the device.
    std::vector<std::string_view> pieces;
    std::string_view id = LineValue(uevent, "PCI_ID", '=');
    while (!id.empty()) {
      const size_t colon = id.find(':');
      if (colon != 0) pieces.push_back(id.substr(0, colon));
      id = colon == std::string_view::npos ? std::string_view() : id.substr(colon + 1);
    }
    if (pieces.size() >= 2) record.SetText(DeviceId, pieces[1]);
  }
  // The display memory fact, stored even when it cannot be read.
  out.displayValues.SetText(DisplayMemory, Trim(ReadBounded(File(root, "sys/class/drm/card0/device/mem_info_vram_total"))));
}

const SystemInfo& GetSystemInfo() {
  static const SystemInfo* info = [] {
    SystemInfo* gathered = new SystemInfo();
    GatherSystemInfo("/", *gathered);
    return gathered;
  }();
  return *info;
}

int32_t CountSystemInfoFacts(const SystemInfo& info) {
  int32_t count = info.mapA.Count() + info.mapB.Count() + info.mapC.Count() + info.mapD.Count() +
                  info.displayValues.Count();
  for (const auto* list : {&info.deviceRecords, &info.filteredRecords, &info.allRecords}) {
    for (const SystemInfoMap& map : *list) count += map.Count();
  }
  return count;
}

}  // namespace engine

#include "diagnostics/crash/crash_dump_reporter.h"
#include "diagnostics/sysinfo/performance_recorder.h"
#include "diagnostics/sysinfo/system_report.h"

namespace engine {

void PrintMachineFactsReport(std::FILE* out) {
  const SystemInfo& info = GetSystemInfo();
  const int32_t submitted = PerformanceRecorder::SectionsSubmitted();
  char sections[48] = "recorder off";
  if (submitted >= 0) std::snprintf(sections, sizeof(sections), "recorder sections %d", submitted);
  const SystemReport::Facts& adapter = GetSystemReport().Adapter();
  const std::string adapterText =
      adapter.set ? ", adapter " + adapter.description + " (class " + std::to_string(adapter.performanceClass) + ")"
                  : std::string(", no adapter reported");
  std::fprintf(out, "%s, machine facts: %d (%zu display devices, %zu links)%s, crash handler %s\n", sections,
               CountSystemInfoFacts(info), info.deviceRecords.size(), info.allRecords.size(), adapterText.c_str(),
               CrashDumpReporter::Installed() != nullptr ? "installed" : "off");
}

}  // namespace engine
