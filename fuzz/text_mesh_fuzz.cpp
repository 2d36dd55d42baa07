// Feeds arbitrary text to the comma-separated mesh parser and the buffer
// builder: a refused text leaves everything empty; an accepted one has an
// index per vertex, within u16, and streams that cover their buffers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/objects/models/text_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::MeshBuildRecord record;
  engine::TextMesh scratch;
  if (!engine::BuildMeshBuffers(text, &record, &scratch)) {
    if (!scratch.vertices.empty() || !scratch.indices.empty() || !record.streams.empty()) std::abort();
    return 0;
  }
  const size_t n = scratch.vertices.size();
  if (n > static_cast<size_t>(engine::MaxTextMeshVertices) || scratch.indices.size() != n) std::abort();
  for (size_t i = 0; i < n; ++i) {
    if (scratch.indices[i] != i) std::abort();
  }
  if (record.vertexBytes.size() != n * 48 || record.positions.size() != n || record.streams.size() != 2) std::abort();
  if (record.streams[1].size != n * 2 || record.triangleCount != static_cast<int32_t>(n / 3)) std::abort();
  return 0;
}
