#pragma once
// The render device stand-in's graphics adapter record: what the device
// would learn from the driver about the adapter it runs on. The stand-in has
// no adapter of its own; a host (or a test) sets one, and until then there is
// no current adapter.
#include <cstdint>

namespace engine::platform {

struct GraphicsAdapterInfo {
  char description[128] = {};  // zero-terminated
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  int32_t kind = 0;            // 1: a dedicated hardware adapter
  uint32_t videoMemoryMB = 0;  // dedicated video memory; 0 when unknown
  int32_t apiKind = 0;         // the graphics interface the device drives (0..2)
  // The driver's version numbers, as the driver reports them.
  uint16_t versionMajor = 0;
  uint32_t versionMinor = 0;
  uint16_t versionBuild = 0;
};

// Copies `description` (cut to 127 characters and terminated).
void SetAdapterDescription(GraphicsAdapterInfo& adapter, const char* description);

// The adapter the device runs on, or null when none is set. The record is
// copied; null clears it. Set on the start-up or render thread.
const GraphicsAdapterInfo* GetCurrentGraphicsAdapter();
void SetCurrentGraphicsAdapter(const GraphicsAdapterInfo* adapter);

}  // namespace engine::platform
