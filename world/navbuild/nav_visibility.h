#pragma once
// The visibility table of a navigation build: sample points over the mesh
// and, per face, the samples seen from it, those hidden and the walking
// path to the hidden ones. Faces are shared out in batches to threads of
// the step's own; line of sight is tested against the physics world.
#include <cstdint>
#include <vector>

#include "platform/navmesh/navmesh_build.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_geometry.h"

namespace engine {

namespace phx {
class QueryWorld;
}

struct NavVisibilitySample {
  Float3 position;
  int32_t face = -1;
};

// The collision filter of a line test: the system group whose bodies it
// passes by and its collision mask (the query flags are always both engine
// query-flag groups with the static-geometry and picking flags).
struct NavLineFilter {
  int32_t group;
  uint32_t mask;
};
// The lines from a face's probes to a sample, and the lines from the face
// centre to the points of a hidden walk.
inline constexpr NavLineFilter NavSightLineFilter{0x100, 1};
inline constexpr NavLineFilter NavWalkLineFilter{0x180, 0};

// Line tests: true when the line between the points is blocked. The
// default tests against the physics world; null stands for no world.
using NavLineTest = bool (*)(void* context, const Float3& from, const Float3& to, const NavLineFilter& filter);
struct NavLineTester {
  NavLineTest test = nullptr;
  void* context = nullptr;
};
// The physics world's tester (test null when there is no world).
NavLineTester PhysicsLineTester();
// The tester of one query world (test null for none).
NavLineTester PhysicsLineTester(const phx::QueryWorld* world);

// Process-wide switches of the ray tests and the path records.
extern bool VisibilityRayTests;
extern bool VisibilityPathTests;

void CollectVisibilitySamples(const NavBuildInput& input, const navmesh::NavLibraryWorld* graph,
                              std::vector<NavVisibilitySample>* samples);
// Threads: faces / 200 + 1, at most the processors, at least one.
int32_t VisibilityThreadCount(int32_t faceCount);
void RunVisibilityJob(const NavBuildInput& input, const navmesh::NavLibraryWorld* graph,
                      const std::vector<NavVisibilitySample>& samples, const NavLineTester& lines,
                      std::vector<NavVisibilityRecord>* records);
void MakeRingOffsets(float height, float radius, std::vector<Float3>* offsets);
// The points a face's lines of sight start from, each raised by the eye
// offset: the face centre, then every corner of an edge not flagged
// UserEdgeFlag, moved a fixed inset towards the centre (a corner at the
// centre gives none).
void MakeFaceProbes(const navmesh::NavMeshLayer& section, int32_t face, const Float3& centre, const Float3& eye,
                    std::vector<Float3>* probes);
bool IsPathHidden(const std::vector<Float3>& path, float length, const Float3& centre, const Float3& eyeOffset,
                  float hiddenLength, float step, const NavLineTester& lines);

// The whole step (the annotation set's reference is consumed). Without a
// physics world the ray tests are off for the build (one warning).
void BuildVisibilityTable(const NavBuildInput& input, navmesh::NavMeshData* mesh,
                          const std::vector<NavPlacedLink>& links, navmesh::NavAnnotationSet* annotations,
                          std::vector<Float3>* samplePoints, std::vector<NavVisibilityRecord>* visibility,
                          const NavLineTester& lines);

}  // namespace engine
