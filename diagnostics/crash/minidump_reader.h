#pragma once
// Reads a minidump file's directory and checks that every record it points
// to lies inside the file. For the tests and the fuzz target, which check
// what the crash handler wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::minidump {

struct StreamView {
  uint32_t type = 0;
  std::string_view bytes;
};

struct ModuleView {
  uint64_t base = 0;
  uint32_t size = 0;
  std::string name;  // the name's 16-bit characters narrowed (ASCII paths)
  std::string_view codeView;
};

struct DumpView {
  std::vector<StreamView> streams;
  std::vector<ModuleView> modules;
  uint32_t threadId = 0;
  uint64_t stackStart = 0;
  std::string_view stack;
  std::string_view context;  // the crashing thread's register context
  uint32_t signal = 0;
  uint32_t signalCode = 0;
  uint64_t faultAddress = 0;

  // The stream of that type, or null.
  const StreamView* Find(uint32_t type) const;
};

// False when the file is not a minidump or any count, RVA or size points
// outside it. At most 64 streams and 4096 modules are accepted.
bool ReadDump(std::string_view file, DumpView& out);

}  // namespace engine::minidump
