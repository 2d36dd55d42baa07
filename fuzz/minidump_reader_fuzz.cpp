// Minidump directory reader: every count, RVA and size from the file is
// checked against the file before it is followed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnostics/crash/minidump_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::minidump::DumpView view;
  engine::minidump::ReadDump(std::string_view(reinterpret_cast<const char*>(data), size), view);
  return 0;
}
