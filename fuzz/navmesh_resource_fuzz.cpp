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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
