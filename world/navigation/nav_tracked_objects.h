#pragma once
// Tracked scene objects: scene objects that carry a navigation mesh of
// their own (a mesh node of their model whose name matches
// NavTrackedMeshPattern) become mesh objects of the loaded mesh's library
// world; registry 1 moves each one every frame to its entity's current
// place. Library meshes are built once per mesh name and shared.
#include <cstdint>

#include "engine/string.h"
#include "platform/navmesh/navmesh.h"
#include "world/navigation/nav_records.h"

namespace engine {

struct SceneNode;

// The record of a tracked scene object is the registry's library record.
using NavTrackedRecord = NavLibraryRecord;

inline constexpr const char* NavTrackedMeshPattern = "*navmesh*";

// Registry 1's item function: the record's mesh object takes the parent
// attachment's matrix of the object's entity. A dead object, one without a
// native part or without a valid attachment is skipped (the mesh object
// keeps its last transform).
void NavTrackedRecordUpdateItem(NavTrackedRecord* record);
// Places a mesh object for the record's scene object in the loaded mesh's
// world (the record's previous one goes). False, and nothing made, without
// a loaded mesh or without a matching mesh node.
bool NavTrackedRecordCreateLibraryObject(NavTrackedRecord* record, const EngineString& meshName);
inline constexpr auto& CreateLibraryObject = NavTrackedRecordCreateLibraryObject;
// A library mesh of the node's triangles (three corners each), counted for
// the caller; null for a node without triangles.
nav::NavLibraryMesh* NavTrackedRecordBuildLibraryMesh(const SceneNode& node);
// Appends the corners of the node's mesh, placed in the world by the node's
// world matrix, to `out` (16-byte elements: x, y, z and a zero fourth
// lane), in corner order; a node without a mesh appends nothing. False when
// the array cannot grow (what was appended stays).
bool AppendMeshVertices(const SceneNode& node, nav::MiddlewareArray* out);
// Takes the record's mesh object out of its world and lets it go.
void ReleaseNavTrackedObject(NavTrackedRecord* record);
// The mesh cache (by mesh name; one count each).
int32_t NavLibraryMeshCacheCount();
void ClearNavLibraryMeshCache();

}  // namespace engine
