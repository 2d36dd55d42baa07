#pragma once
// A cached mesh of one quad (corners x, y, u, v; two triangles) drawn
// through the UI host as a complex primitive of one entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/host/ui_render_host.h"

namespace engine {

struct UiQuad {
  UiMeshBase* mesh = nullptr;
  UiComplexEntry entry;
  UiColorTransform colours[1];
  UiComplexPrimitive primitive;
};

// A quad of a solid fill of `rgb` under the mesh cache's `key`.
inline void MakeUiQuad(UiRenderHost* host, UiQuad* quad, uint32_t key, const float rgb[3]) {
  ASSERT_EQ(host->meshCache.AllocateMesh(&quad->mesh, key, nullptr, 4 * 16, 1, 0, 6, 0), UiMeshCacheBase::Allocated);
  quad->mesh->format = UiQuadVertexFormat();
  quad->mesh->vertexCount = 4;
  quad->entry.format = UiQuadVertexFormat();
  quad->entry.indexCount = 6;
  quad->entry.vertexCount = 4;
  quad->entry.fill.type = 1;
  for (int c = 0; c < 3; ++c) quad->entry.fill.colour[c] = rgb[c];
  quad->entry.fill.colour[3] = 1;
  quad->primitive.mesh = quad->mesh;
  quad->primitive.entries = &quad->entry;
  quad->primitive.entryCount = 1;
  quad->primitive.colours = quad->colours;
}

// Writes the quad's corners where the mesh lies in the cache's chunks.
inline void WriteUiQuad(UiRenderHost* host, const UiQuad& quad, const float (&corners)[4][4]) {
  uint8_t* vertices = nullptr;
  uint8_t* indices = nullptr;
  ASSERT_TRUE(host->meshCache.MapMesh(quad.mesh, &vertices, &indices));
  std::memcpy(vertices, corners, sizeof(corners));
  const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(indices, triangles, sizeof(triangles));
}

// One frame of the host's: the item drawn with the quad in a display of
// `width` x `height`.
inline void IssueUiQuad(UiRenderHost* host, const UiQuad& quad, const UiDrawItem& item, int32_t width,
                        int32_t height) {
  host->BeginFrame(true);
  UiDisplayRecord whole;
  whole.width = whole.viewWidth = width;
  whole.height = whole.viewHeight = height;
  host->BeginDisplay(whole);
  host->DrawComplexMesh(quad.primitive, &item, 1, 0);
  host->EndDisplay();
  host->EndFrame();
}

}  // namespace engine
