#pragma once
// Link graphs and region trees over the outlines of a mesh part, and the
// subdivision of a graph's links where they cross the polygons of a
// splitting mesh.
//
// A link graph's nodes are edges across chains of outlines: every shared
// edge that a walk from a seed outline crosses becomes a node whose segment
// is that edge, open chain ends get a cap node, and a junction (more than
// two neighbours) entered again is re-joined to the successor made by its
// first entry. A region tree is a tree of outlines rooted at one outline,
// each child carrying the edge it shares with its parent; a cycle fails it.
//
// The graphs are script objects: a NavLinkGraph holds a script array of
// NavLinkNode objects and an int array of seed node indices; a node holds
// its outline, a NavSegment and int arrays of next and previous node
// indices. Script thread only.
#include <cstdint>

#include "engine/array.h"
#include "engine/script/values/script_object.h"
#include "world/navigation/nav_outlines.h"
#include "world/navigation/nav_records.h"

namespace engine {

inline constexpr uint32_t NavSegmentClass = 0xc6ea3c9bu;
inline constexpr uint32_t NavLinkGraphClass = 0x90f7681du;
inline constexpr uint32_t NavLinkNodeClass = 0x6acfeac8u;
inline constexpr uint32_t NavRegionNodeClass = 0x8879749au;
// How deep a walk or region tree may nest before its build fails: outline
// lists come from scene meshes, and each level is a native call frame.
inline constexpr int32_t NavMaxOutlineDepth = 2048;

// The parts of the graph objects; null for null, dead or foreign objects.
NavRefPair* GetNavLinkGraph(const ScriptRef& graph);  // {nodes, seeds}
NavPathNode* GetNavLinkNode(const ScriptRef& node);
NavRefPair* GetNavRegionNode(const ScriptRef& node);  // {segment, children}
Segment3* GetNavSegment(const ScriptRef& segment);

// A new empty script array of int, and one of NavLinkNode (or NavRegionNode)
// objects; false (out null) when nothing could be made.
bool NewScriptIntArray(ScriptRef* out);
bool NewNavNodeArray(uint32_t nodeClass, ScriptRef* out);
// The array of markers the tracking natives answer with.
inline bool NewNavAttachmentArray(ScriptRef* out) { return NewNavNodeArray(0x5ad96cc2u, out); }
// A new NavSegment holding the segment.
bool NewNavSegment(const Segment3& segment, ScriptRef* out);
// A new NavLinkNode with the outline, a segment copy and empty next and
// prev arrays.
bool NewNavLinkNode(int32_t outline, const Segment3& segment, ScriptRef* out);
// The node object at an index of a node array (null outside it), and
// element 0 of an int array (-1 when empty).
ScriptObject* NavNodeAt(const ScriptRef& nodes, int32_t index);
int32_t FirstIndexOf(const ScriptRef& intArray);

// Builds into the graph (its nodes and seeds replaced). False when a seed's
// walk keeps nothing, a walk nests past NavMaxOutlineDepth, or a chain end
// has no cap edge (every edge touches the reference edge: a triangle); the
// nodes made so far stay.
bool BuildNavLinkGraph(const EngineArray& outlines, const EngineArray& adjacency, const EngineArray& seedOutlines,
                       const ScriptRef& graph);
// Builds the tree rooted at the outline into *root (replacing what it
// held); false on a cycle or past NavMaxOutlineDepth.
bool BuildNavRegionTree(const EngineArray& outlines, const EngineArray& adjacency, int32_t rootOutline, ScriptRef* root);

// Splices a traced path (pairs on the link's two rails, start pair first)
// after node `after` as new nodes at the end of the array: after -> new
// nodes -> its old successor. An empty path, an index outside the array or
// a node without successor changes nothing.
void InsertLinkPath(const ScriptRef& nodes, const EngineArray& path, int32_t after);

// The two outlines both rails of the link at node r cross, the nearer to
// the link's start first. False for a node without exactly one successor,
// a degenerate rail, fewer or more than two crossed outlines.
bool LocateLinkCrossings(const ScriptRef& nodes, int32_t r, const EngineArray& outlines, Segment3* first,
                         Segment3* second, int32_t* firstOutline, int32_t* secondOutline);
// The ray against the fan triangles of a chained outline (either winding),
// hits with 0 < t < maxT; fewer than three edges never hit.
bool RayHitsOutline(const Float3& origin, const Float3& dir, float maxT, const EngineArray& outline, Float3* hit);
// The pairs where the link's rails leave each outline from the start
// outline to the end outline, start and end pair included. False when an
// outline has no exit edge or the walk takes more steps than outlines.
bool TraceLinkAcrossOutlines(EngineArray* path, const EngineArray& outlines, const EngineArray& adjacency,
                             const Segment3& start, const Segment3& end, int32_t startOutline, int32_t endOutline);
// Splits the graph's links at one chained outline list: the first node whose
// link crosses two of its outlines gets the traced path. True when a path
// was inserted.
bool SplitNavLinksAt(const ScriptRef& graph, const EngineArray& outlines, const EngineArray& adjacency);

}  // namespace engine
