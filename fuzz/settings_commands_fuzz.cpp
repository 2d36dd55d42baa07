// Feeds arbitrary bytes to the settings interpreter: byte 0's low bit picks
// a settings file (GAME_SETTINGS; ExecuteSettingsFile, which names file and
// line in what it refuses) or a command text (--set and the console;
// CommandRegistry::Execute), bit 1 the echo flag. The registry holds a
// variable of every class, some under dotted names. Whatever the commands
// do, the registry keeps its variables, a float stays finite, the counts of
// a file add up and the settings document still writes as text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/log.h"
#include "memory_file.h"

namespace {

using namespace engine;

BoolVariable g_flag("fuzz.flag", true);
IntVariable g_count("fuzz.count", 3);
FloatVariable g_ratio("fuzz.render.ratio", 0.5f);
Int64Variable g_wide("fuzz.wide", 1);
StringVariable g_name("fuzzName", "start");
StringListVariable g_banks("fuzz.audio.banks", {"data/sounds/sample"});
IntListVariable g_sizes("fuzz.sizes", {1, 2});
DocumentVariable g_table("fuzz.table");
TextPairVariable g_pair("fuzz.pair");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  if (size == 0) return 0;
  CommandRegistry* settings = GetSettings();
  const int32_t variables = settings->VariableCount();
  const bool echo = (data[0] & 2) != 0;
  if ((data[0] & 1) != 0) {
    engine::fuzzing::MemoryFile file(data + 1, size - 1);
    const SettingsFileResult result = ExecuteSettingsFile(file.Path(), echo);
    if (result.readable != (size > 1)) std::abort();
    if (result.applied < 0 || result.refused < 0) std::abort();
    if (!result.readable && result.error.empty()) std::abort();
  } else {
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    settings->Execute(TextRef(text), echo);
  }
  if (settings->VariableCount() != variables) std::abort();
  if (!std::isfinite(g_ratio.Value())) std::abort();
  EngineString written;
  {
    SettingsLock lock(settings);
    MemberDocument::ToText(GetSettingsDocument(), written, MemberTextCompact, 0);
  }
  if (written.Empty()) std::abort();
  return 0;
}
