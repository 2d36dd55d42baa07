// Feeds arbitrary bytes to the navigation-mesh library's resource parser and
// blob loader, and runs a few searches on any mesh that loads, so that a
// loaded mesh never makes the searches read outside its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/navmesh/navmesh.h"

using namespace engine::navmesh;
using engine::Vector4;

namespace {

// A small valid mesh blob (a 3 x 3 grid of linked quads), so that inputs
// can damage a real mesh instead of having to find the format first.
std::vector<uint8_t> GridBlob() {
  NavMeshBuilder builder;
  constexpr int n = 3;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float x = static_cast<float>(i), z = static_cast<float>(j);
      const Vector4 c[4] = {{x, 0, z, 0}, {x + 1, 0, z, 0}, {x + 1, 0, z + 1, 0}, {x, 0, z + 1, 0}};
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = builder.AddVertex(c[k]);
      NavFace face;
      face.firstEdge = builder.EdgeCount();
      face.edgeCount = 4;
      face.region = static_cast<int16_t>(i);
      builder.AddFace(face);
      for (int k = 0; k < 4; ++k) {
        NavEdge e;
        e.startVertex = v[k];
        e.endVertex = v[(k + 1) % 4];
        builder.AddEdge(e);
      }
    }
  }
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int a = i * n + j, b = (i + 1) * n + j;
      NavEdge& east = builder.EdgeAt(builder.FaceAt(a).firstEdge + 1);
      NavEdge& west = builder.EdgeAt(builder.FaceAt(b).firstEdge + 3);
      east.oppositeFace = static_cast<uint32_t>(b), east.oppositeEdge = builder.FaceAt(b).firstEdge + 3;
      west.oppositeFace = static_cast<uint32_t>(a), west.oppositeEdge = builder.FaceAt(a).firstEdge + 1;
    }
  }
  builder.SetEdgeUserWord(1, 7);
  return builder.BuildMeshBlob();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that start with 0xff patch the built-in grid blob: pairs of
  // (offset, byte) xored into it.
  std::vector<uint8_t> patched;
  if (size >= 1 && data[0] == 0xff) {
    static const std::vector<uint8_t> grid = GridBlob();
    patched = grid;
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % patched.size();
      patched[at] ^= data[i + 2];
    }
    data = patched.data();
    size = patched.size();
  }
  // The bytes as a resource file, and on their own as one blob.
  NavResourceBlobs blobs;
  if (ParseResource(data, size, &blobs)) {
    for (const auto& blob : blobs.blobs)
      if (NavLoadedContainer* c = LoadObject(blob.data(), blob.size())) ReleaseLibraryReference(c);
  }
  std::vector<uint8_t> copy(data, data + size);  // exact size for the sanitizer
  NavLoadedContainer* container = LoadObject(copy.data(), copy.size());
  if (container == nullptr) return 0;
  if (auto* mesh = static_cast<NavMeshData*>(container->GetObject(NavClass::Mesh))) {
    NavWorldSettings settings;
    NavLibraryWorld* world = CreateWorld(settings);
    auto* instance = new NavMeshInstanceObject(mesh);
    NavSection* section = MakeSectionObject(instance);
    if (AddMeshInstance(world, instance, section, nullptr, 1)) {
      NavPointQuery query;
      query.extents = {2, 2, 2, 2};
      Vector4 found;
      const int32_t face = world->query.FindNearest(query, &found);
      if (face != -1) {
        NavEdgeQuery edge;
        edge.face = face;
        edge.radius = {1, 1, 1, 1};
        NavEdgeResult result;
        FindNearestEdge(world->layerTable, edge, &result);
        NavDirectionCastRequest cast;
        cast.startFace = face;
        cast.direction = {1, 0, 0, 0};
        cast.length = 3;
        NavCastResults results;
        CastDirection(world->layerTable, cast, &results);
        FreeCastResults(&results);
        NavLibraryPathRequest request;
        InitPathRequest(&request, 1);
        request.startFace = face;
        request.goalFaces.At<int32_t>(0) = face;
        NavLibraryPath path;
        FindPath(world->layerTable, request, &path);
        FreePath(&path);
        FreePathRequest(&request);
      }
    }
    ReleaseLibraryReference(section);
    ReleaseLibraryReference(instance);
    ReleaseLibraryReference(world);
  }
  ReleaseLibraryReference(container);
  return 0;
}
