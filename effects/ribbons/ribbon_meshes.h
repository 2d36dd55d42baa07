#pragma once
// The small shared meshes the ribbon renderer instances along a ribbon, one
// per (render mode, key) of its material cache. Local space: the ribbon
// runs along the first component, the cross-section is the second and
// third.
#include <cstdint>

#include "engine/array.h"

namespace engine {

// The largest counts a mesh is built with (a key comes from a settings
// file): wider tubes and finer strips are built at these.
inline constexpr int32_t RibbonMaxTubeSides = 1024;
inline constexpr int32_t RibbonMaxStripCount = 4096;

struct RibbonMaterialEntry {
  uint32_t mode = 0;
  int32_t vertexCount = 0;
  int32_t vertexStride = 0;  // 8 (two floats) or 16 (four floats)
  int32_t key = 0;           // the count the mesh was built with
  int32_t vertexBufferSlot = -1;
  int32_t indexBufferSlot = -1;
  EngineArray vertexData;  // bytes
  EngineArray indices;     // u16
  int32_t primitiveCount = 0;
  int32_t topology = 0;  // 0 triangle list, 1 triangle strip

  RibbonMaterialEntry() = default;
  RibbonMaterialEntry(const RibbonMaterialEntry&) = delete;
  RibbonMaterialEntry& operator=(const RibbonMaterialEntry&) = delete;
  ~RibbonMaterialEntry() { Release(); }

  // Modes above 5 keep their mode and key and build nothing. Building again
  // replaces the geometry.
  void BuildMesh(uint32_t renderMode, int32_t meshKey);
  // Indices a draw of the mesh reads: 3 per triangle of a list, triangles
  // + 2 for a strip.
  int32_t DrawIndexCount() const;
  const float* Vertex(int32_t i) const;
  uint16_t Index(int32_t i) const { return ArrayAt<uint16_t>(indices, i); }
  void Release();
};

// The key the cache files a mode's mesh under: the signed strip count for
// modes 0 and 3, the tube's side count for mode 5, else 0.
inline int32_t RibbonMeshKey(uint32_t renderMode, int32_t count, bool positive) {
  if (renderMode == 0 || renderMode == 3) return positive ? count : -count;
  return renderMode == 5 ? count : 0;
}

}  // namespace engine
