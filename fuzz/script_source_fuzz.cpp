// Random bytes as a script source: the VM compiles or refuses them, and a
// chunk that compiles runs within a small instruction budget and memory
// cap, so no input hangs or exhausts the process.
#include <cstddef>
#include <cstdint>

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (engine::SetLogLevelLimit(7), true);
  (void)quiet;
  engine::ScriptVm vm;
  vm.SetInstructionBudget(200000);
  vm.SetMemoryCap(size_t{8} << 20);
  vm.CompileSource("fuzz.lua", data, size);
  return 0;
}
