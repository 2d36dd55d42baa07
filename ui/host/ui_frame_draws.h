#pragma once
// The host's draws handed to the frame's UI list (render's UiOverlayDraws)
// while a renderer collects it: each drawn record's triangles read back
// from its mesh's chunks, placed by the record's transform, its texture
// coordinates through its texture matrix, with its fill, colour transform,
// blend and the display's clip rectangle.
#include <cstdint>

#include "platform/uimovie/ui_movie_renderer.h"

namespace engine {

struct UiDrawRecord;
class UiMesh;

// Where a draw's triangles are in its mesh: indices (16 bits) from
// `firstIndex`, vertices from `vertexByteOffset` of the vertex chunk plus
// `vertexBase` vertices.
struct UiMeshRange {
  uint64_t vertexByteOffset = 0;
  uint32_t vertexBase = 0, vertexCount = 0;
  uint32_t firstIndex = 0, indexCount = 0;
  uint32_t stride = 0;
};

// Where a display's draws go: its clip rectangle (x0, y0, x1, y1) and the
// size of its view, both in the UI's pixels.
struct UiFramePlace {
  float clip[4] = {0, 0, 0, 0};
  float view[2] = {0, 0};
};

// One draw per record over the same triangles (instanced items each draw
// the mesh with their own transform). Video fills and gradients are not
// handed on. Whatever lies outside the chunks is skipped.
void AddUiFrameDraws(const UiDrawRecord* const* records, uint32_t count, const UiFill& fill, const UiMesh& mesh,
                     const UiVertexFormat& format, const UiMeshRange& range, const UiFramePlace& place);

}  // namespace engine
