#pragma once
// The navigation mesh build: generator input and generation geometry from
// the gathered input, two generation runs with traversal annotations,
// reachability from seed points, auxiliary data and the visibility table,
// then the result's serialized objects.
#include <cstdint>
#include <vector>

#include "platform/navmesh/navmesh_build.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_geometry.h"

namespace engine {

class DocumentTable;

// Points span a volume: more than three distinct points, not in one plane.
bool IsNavVolumeSpanning(const std::vector<Float3>& vertices);
// A counted convex shape of the vertices, or null when they span no volume.
navmesh::NavConvexShape* MakeNavConvexShape(const std::vector<int32_t>& indices, const std::vector<Float3>& vertices);

void ApplyGenerationSettings(const NavBuildSettings& descriptor, navmesh::NavGeneratorInput* input);
void AddConvexObjects(const NavBuildInput& input, navmesh::NavGeneratorInput* generator);
void AddGenerationProfiles(const NavBuildSettings& descriptor, navmesh::NavGeneratorInput* generator);
void AddConvexShapes(const NavBuildInput& input, navmesh::NavGeneratorInput* generator);
void AddSeedPoints(const NavBuildInput& input, navmesh::NavGeneratorInput* generator);
// The three floats under the keys "x", "y" and "z" of the table, each 0
// when missing or not a number.
void ReadVector3(const DocumentTable& table, float out[3]);
// Category-0 triangles clipped to the category-3 volumes.
void BuildGenerationGeometry(const NavBuildInput& input, navmesh::NavGenerationGeometry* geometry);

// One generation run: the mesh and its filtered annotations (the caller's
// set is replaced; one reference).
navmesh::NavMeshData* RunGeneration(const NavBuildInput& input, const navmesh::NavGeneratorInput& generator,
                                    const navmesh::NavGenerationGeometry& geometry,
                                    navmesh::NavAnnotationSet** annotations);
void FilterAnnotationsByKind(const NavBuildInput& input, const navmesh::NavLibraryWorld* graph,
                             navmesh::NavAnnotationSet* annotations);
void FilterAnnotationsByRegions(const NavBuildInput& input, const navmesh::NavLibraryWorld* graph,
                                navmesh::NavAnnotationSet* annotations);
// Anchors of the enabled annotations whose entry has its anchor flag; the
// set is released.
void AddAnnotationAnchors(const NavBuildInput& input, navmesh::NavAnnotationSet** annotations,
                          navmesh::NavGeneratorInput* generator);
bool IsSegmentSteeperThan(const Float3& start, const Float3& end, float limitDegrees);
// Bit i set when the annotation's point i lies inside one of the shapes
// (null entries are skipped) whose value is the kind or -1; with no values,
// inside any of them.
uint32_t CountPointsInside(const navmesh::NavAnnotation& annotation,
                           const std::vector<navmesh::NavConvexShape*>& shapes, const std::vector<int32_t>* values,
                           uint32_t kind);
// The index of an annotation's settings entry in the list of its kind: the
// low 24 bits of its user data.
inline uint32_t NavAnnotationEntryIndex(uint32_t userData) { return userData & 0xffffffu; }

// The generator's report handler: codes 1 to 20 have their own texts, codes
// above 21 one more; 0 and 21 log nothing. Always true.
bool ReportGenerationCode(uint32_t code);

// Bit value 2 in the first face word of every face reached from the seeds
// (of every face when no seed finds one).
void MarkReachableFaces(const navmesh::NavGeneratorInput& generator, navmesh::NavMeshData* mesh);

// Elements a library change adds to a search graph start with clean data
// words: Begin records every section's element end, Finish zeroes words 1
// and up of each element added since.
class NavNewElementGuard {
 public:
  void Begin(navmesh::NavLibraryWorld* graph);
  void Finish();

 private:
  navmesh::NavLibraryWorld* graph_ = nullptr;
  std::vector<int32_t> ends_;
  bool armed_ = false;
};

// Adds a placed link to the graph (the world's when given) under the id;
// the new edge records are appended to `edges` when it is given.
void AddNavLinkToMesh(const NavLink& link, navmesh::NavLibraryWorld* world, navmesh::NavLibraryWorld* graph,
                      navmesh::NavLibraryWorld* secondGraph, int32_t id,
                      std::vector<navmesh::NavLinkEdgeRecord>* edges);
void AppendNavLinkEdges(std::vector<navmesh::NavLinkEdgeRecord>* list, const navmesh::NavLinkEdgeRecord* records,
                        int32_t count);

void SerializeLibraryObject(const navmesh::LibraryObject* object, navmesh::NavSaveClass cls,
                            std::vector<uint8_t>* out);

// The generator's settings through the physics runtime's serializer, with
// the descriptor of its generation-settings class, into `out` (emptied
// first; left empty when the descriptor is missing or a write fails).
void SerializeGenerationSettings(const navmesh::NavGeneratorSettings& settings, std::vector<uint8_t>* out);

// Builds the input's mesh into the result (state 1), with the generator's
// settings serialized into its settingsData; an input without nine
// categories or without category-0 entries leaves it in state 0.
void BuildNavMesh(const NavBuildInput& input, const NavBuildDigest& digest, NavBuildResult* result);

}  // namespace engine
