/*
 * Parses a minidump held in memory into a DumpView whose views point into the caller's bytes, so
 * that buffer must outlive the result. ReadDump checks the header, records the directory's entries
 * as streams, then finds the thread, module, exception and system streams by type and decodes
 * them. Offsets taken from the file pass through Range, directly or by way of Location and
 * ReadName, before they are followed. A stream that is absent is accepted and leaves its fields at
 * their defaults.
 */
#include "diagnostics/crash/minidump_reader.h"

#include <cstring>
#include <string>

#include "diagnostics/crash/minidump_format.h"

namespace engine::minidump {

namespace {

constexpr uint32_t kMaxStreams = 64;
constexpr uint32_t kMaxModules = 4096;

// Subtracting after the first comparison keeps rva + size from wrapping. In a 100-byte file, rva
// 96 with size 8 fails because only 4 bytes remain.
bool Range(std::string_view file, uint64_t rva, uint64_t size) { return rva <= file.size() && size <= file.size() - rva; }

template <class T>
T Get(std::string_view bytes, size_t at) {
  // Copied rather than cast, since a 64-bit field in these packed records may be unaligned. There
  // is no bounds check here: callers check the range first.
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// A location descriptor {size, rva} at `at` inside `record`.
bool Location(std::string_view file, std::string_view record, size_t at, std::string_view& out) {
  const uint32_t size = Get<uint32_t>(record, at);
  const uint32_t rva = Get<uint32_t>(record, at + 4);
  if (!Range(file, rva, size)) return false;
  out = file.substr(rva, size);
  return true;
}

// The length prefix counts bytes, not characters: 8 means four 16-bit units, and an odd length is
// refused.
bool ReadName(std::string_view file, uint32_t rva, std::string& out) {
  if (!Range(file, rva, 4)) return false;
  const uint32_t bytes = Get<uint32_t>(file, rva);
  if ((bytes & 1) != 0 || !Range(file, uint64_t(rva) + 4, bytes)) return false;
  out.clear();
  for (uint32_t i = 0; i < bytes; i += 2) out.push_back(char(Get<uint16_t>(file, rva + 4 + i) & 0xff));
  return true;
}

}  // namespace

const StreamView* DumpView::Find(uint32_t type) const {
  // With duplicate types the first stream wins. The pointer goes into `streams`, so adding a
  // stream may invalidate it.
  for (const StreamView& s : streams) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

bool ReadDump(std::string_view file, DumpView& out) {
  out = DumpView{};
  if (!Range(file, 0, HeaderSize) || Get<uint32_t>(file, 0) != Signature ||
      (Get<uint32_t>(file, 4) & 0xffff) != Version) {
    return false;
  }
  const uint32_t count = Get<uint32_t>(file, 8);
  const uint32_t directory = Get<uint32_t>(file, 12);
  if (count > kMaxStreams || !Range(file, directory, uint64_t(count) * DirectoryEntrySize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    StreamView stream;
    stream.type = Get<uint32_t>(file, directory + i * DirectoryEntrySize);
    const uint32_t size = Get<uint32_t>(file, directory + i * DirectoryEntrySize + 4);
    const uint32_t rva = Get<uint32_t>(file, directory + i * DirectoryEntrySize + 8);
    if (!Range(file, rva, size)) return false;
    stream.bytes = file.substr(rva, size);
    out.streams.push_back(stream);
  }
  if (const StreamView* threads = out.Find(ThreadListStream)) {
    const std::string_view b = threads->bytes;
    if (b.size() < 4) return false;
    const uint32_t n = Get<uint32_t>(b, 0);
    // Dividing avoids a 32-bit overflow of n * ThreadSize. A 100-byte stream has room for (100 -
    // 4) / 48 = 2 threads.
    if (n > (b.size() - 4) / ThreadSize) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string_view t = b.substr(4 + i * ThreadSize, ThreadSize);
      std::string_view stack, context;
      if (!Location(file, t, 32, stack) || !Location(file, t, 40, context)) return false;
      // Later threads are still range-checked, but only the first one is kept.
      if (i == 0) {
        out.threadId = Get<uint32_t>(t, 0);
        out.stackStart = Get<uint64_t>(t, 24);
        out.stack = stack;
        out.context = context;
      }
    }
  }
  if (const StreamView* modules = out.Find(ModuleListStream)) {
    const std::string_view b = modules->bytes;
    if (b.size() < 4) return false;
    const uint32_t n = Get<uint32_t>(b, 0);
    if (n > kMaxModules || n > (b.size() - 4) / ModuleSize) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string_view m = b.substr(4 + i * ModuleSize, ModuleSize);
      ModuleView module;
      module.base = Get<uint64_t>(m, 0);
      module.size = Get<uint32_t>(m, 8);
      if (!ReadName(file, Get<uint32_t>(m, 20), module.name)) return false;
      if (!Location(file, m, 76, module.codeView)) return false;
      out.modules.push_back(std::move(module));
    }
  }
  if (const StreamView* exception = out.Find(ExceptionStream)) {
    const std::string_view b = exception->bytes;
    std::string_view context;
    // This context is checked and then dropped; `out.context` comes from the thread list.
    if (b.size() < ExceptionStreamSize || !Location(file, b, 160, context)) return false;
    out.signal = Get<uint32_t>(b, 8);
    out.signalCode = Get<uint32_t>(b, 12);
    out.faultAddress = Get<uint64_t>(b, 24);
  }
  if (const StreamView* system = out.Find(SystemInfoStream)) {
    // Read only to prove that the name lies inside the file.
    std::string name;
    if (system->bytes.size() < SystemInfoSize || !ReadName(file, Get<uint32_t>(system->bytes, 24), name)) return false;
  }
  return true;
}

}  // namespace engine::minidump
