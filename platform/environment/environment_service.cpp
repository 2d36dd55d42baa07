#include "platform/environment/environment_service.h"

namespace engine {

namespace {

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
