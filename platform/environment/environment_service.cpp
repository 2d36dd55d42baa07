/*
 * Turns document tables into environment blocks, globals and blend lists, and holds the one
 * service object the process shares. The block and globals readers accept partial data: an absent
 * array counts as empty. The list reader takes one exact shape or nothing. The readers are static
 * and touch no service state, while Reset overwrites the shared settings and globals from the
 * default members, so those have to be filled before it runs.
 */
#include "platform/environment/environment_service.h"

namespace engine {

namespace {

// A short array leaves the rest at 0 and a long one is cut: [0.2, 0.4] gives (0.2, 0.4, 0, 0).
Vector4 ReadFloat4(const DocumentTable& table, std::string_view key) {
  const DocumentArray array = table.GetChild(key).GetArray();
  float v[4] = {0, 0, 0, 0};
  const int32_t count = array.IsNull() ? 0 : array.GetCount();
  for (int32_t i = 0; i < 4 && i < count; ++i) array.GetElement(i).ReadFloat(v[i]);
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace

EnvironmentBlock EnvironmentService::ReadBlock(const DocumentTable& table) {
  EnvironmentBlock block;
  const DocumentArray values = table.GetChild("values").GetArray();
  const int32_t count = values.IsNull() ? 0 : values.GetCount();
  for (int32_t i = 0; i < 15 && i < count; ++i) values.GetElement(i).ReadFloat(block.values[i]);
  int32_t flag = 0;
  table.GetChild("flag").ReadInt(flag);
  // The low byte alone is kept, so 0x1FF is stored as 0xFF and -1 as 255.
  block.flag = static_cast<uint32_t>(flag) & 0xffu;
  block.final = table.GetFloat("final", 0.0f);
  return block;
}

EnvironmentGlobals EnvironmentService::ReadGlobals(const DocumentTable& table) {
  EnvironmentGlobals g;
  g.ambient = ReadFloat4(table, "ambient");
  g.fogColour = ReadFloat4(table, "fogColour");
  g.exposure = table.GetFloat("exposure", 1.0f);
  g.fogDensity = table.GetFloat("fogDensity", 0.0f);
  g.enabled = table.GetBool("enabled", false) ? 1 : 0;
  g.sky = table.GetString("sky");
  g.grading = table.GetString("grading");
  return g;
}

bool EnvironmentService::ReadExtendedLists(
    const DocumentTable& table, Vector4 (&out)[EnvironmentExtendedState::Lists][EnvironmentExtendedState::Entries]) {
  constexpr int32_t kLists = EnvironmentExtendedState::Lists, kEntries = EnvironmentExtendedState::Entries;
  const DocumentArray lists = table.GetChild("lists").GetArray();
  if (lists.IsNull() || lists.GetCount() != kLists) return false;
  // Read into a local copy first: a bad number in the last entry would otherwise leave `out` half
  // overwritten.
  Vector4 read[kLists][kEntries];
  for (int32_t l = 0; l < kLists; ++l) {
    const DocumentArray entries = lists.GetElement(l).GetArray();
    if (entries.IsNull() || entries.GetCount() != kEntries) return false;
    for (int32_t e = 0; e < kEntries; ++e) {
      const DocumentArray numbers = entries.GetElement(e).GetArray();
      if (numbers.IsNull() || numbers.GetCount() != 4) return false;
      float v[4];
      for (int32_t k = 0; k < 4; ++k)
        if (!numbers.GetElement(k).ReadFloat(v[k])) return false;
      read[l][e] = {v[0], v[1], v[2], v[3]};
    }
  }
  for (int32_t l = 0; l < kLists; ++l)
    for (int32_t e = 0; e < kEntries; ++e) out[l][e] = read[l][e];
  return true;
}

// The extended states, marked nodes, published blocks and publish word stay as they are.
void EnvironmentService::Reset() {
  ++resetCount;
  currentSettings = defaultSettings;
  secondSettings = defaultSettings;
  globals = defaultGlobals;
  dirtyWord = 0;
}

EnvironmentService& GetEnvironmentService() {
  static EnvironmentService service;
  return service;
}

}  // namespace engine
