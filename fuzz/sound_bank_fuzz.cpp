// Feeds arbitrary bytes to the sound bank reader (banks are outside input):
// a bank it takes keeps every count and number inside the bounds it
// promises, and every sound path inside the bank's folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/audio/sound_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::platform;
  SoundBank bank;
  engine::EngineString error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ParseSoundBank("fuzz", "sounds", text, &bank, &error)) {
    if (error.Empty() || !bank.events.empty()) std::abort();
    return 0;
  }
  if (bank.events.size() > static_cast<size_t>(MaxSoundBankEvents)) std::abort();
  for (const SoundBankEvent& e : bank.events) {
    if (e.name.Empty() || e.sounds.size() > static_cast<size_t>(MaxEventSounds)) std::abort();
    if (e.parameters.size() > static_cast<size_t>(MaxEventParameters)) std::abort();
    if (!(e.minDistance >= 0.0f) || !(e.maxDistance > e.minDistance) || !(e.maxDistance <= MaxSoundDistance)) std::abort();
    if (!(e.volume >= 0.0f && e.volume <= MaxEventVolume) || !(e.pitch >= MinEventPitch && e.pitch <= MaxEventPitch)) {
      std::abort();
    }
    if (e.maxInstances < -1 || e.maxInstances > MaxEventInstances) std::abort();
    for (const auto& path : e.sounds) {
      if (path.compare(0, 7, "sounds/") != 0 || ("/" + path + "/").find("/../") != std::string::npos) std::abort();
    }
    for (const SoundBankParameter& p : e.parameters) {
      const float v = p.Map(static_cast<float>(size) - 100.0f);
      if (!(v >= 0.0f && v <= MaxEventPitch) || p.from[0] == p.from[1]) std::abort();
    }
  }
  return 0;
}
