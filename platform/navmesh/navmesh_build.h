#pragma once
// The library's build side: a generator input (settings, convex shapes and
// objects, profiles, seeds, anchors), convex shapes with their hull planes,
// the generator that turns a triangle soup into a mesh, the search graph
// over a mesh with face searches and link edges, the traversal analysis
// (six analyzer kinds and the annotation set), the clearance query,
// auxiliary data, per-thread memory contexts and saving objects.
// See README.md in this folder for what each part computes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

// ---------------------------------------------------------------------------
// Memory

// Worker threads create and register a context before they use the library
// and remove it at exit. The count is of contexts alive, for checks.
// False when the thread has one already (the caller then leaves it be).
bool CreateThreadMemoryContext();
void DestroyThreadMemoryContext();
bool HasThreadMemoryContext();
int32_t ThreadMemoryContextCount();
// Memory maintenance after large stages (counted).
void TrimMemory();
uint64_t TrimCount();

// ---------------------------------------------------------------------------
// Convex shapes

// A plane {a, b, c, d}: a point p is inside when a p.x + b p.y + c p.z + d <= 0.
class NavConvexShape : public LibraryObject {
 public:
  std::vector<Vector4> points;  // the hull's points
  std::vector<Vector4> planes;
  Vector4 boxMin, boxMax;
};

NavConvexShape* CreateConvexShape();
// False (the shape left empty) for fewer than four points or points in one
// plane.
bool BuildConvexShape(NavConvexShape* shape, const Vector4* points, int32_t count);
// Bit i set when point i lies inside the shape (n at most 32).
uint32_t ContainsPoints(const NavConvexShape& shape, const Vector4* points, int32_t count);
// The planes of the convex hull of the points (none for a flat or too small
// set). Point sets larger than MaxHullPoints are bounded by their box.
constexpr int32_t MaxHullPoints = 64;
void BuildConvexHullPlanes(const Vector4* points, int32_t count, std::vector<Vector4>* planes);
void ComputeBox(const Vector4* points, int32_t count, Vector4* boxMin, Vector4* boxMax);

class NavConvexObject : public LibraryObject {
 public:
  ~NavConvexObject() override;
  int32_t value = 0;
  NavConvexShape* shape = nullptr;  // counted
};
NavConvexObject* CreateConvexObject(int32_t value, NavConvexShape* shape);

// ---------------------------------------------------------------------------
// Generator input and geometry

struct NavGeneratorProfile {
  uint32_t mask = 0;
  float value = 1.0f;
  float costA = 1.0f;
  float costB = 1.0f;
};

// The optional block; reset to these defaults when the caller has none.
struct NavGeneratorOptionalBlock {
  uint8_t mode = 0;
  float scalar1 = 0.02f, scalar2 = 0.0001f, scalar3 = 500.0f;
  uint32_t count = 10;
  float scalar4 = 0.1f;
  uint8_t flag1 = 0, flag2 = 0;
  float scalar5 = 10.0f, scalar6 = 10.0f, scalar7 = 0.01f;
};

struct NavGeneratorSettings {
  float extent = 2.0f;
  Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
  float scalar1 = 0.01f, value = 1.0f;
  uint8_t mode1 = 0;
  float scalar2 = 0.0f, scalar3 = 0.01f, scalar4 = 0.1f;
  uint32_t count1 = 128;
  float blockA[13] = {};
  uint8_t blockAFlag = 0;
  uint32_t mode2 = 1;
  uint32_t count2 = 1;
  float seedSearch = 1.0f, seedRadius = 1.0f, blockBScalar1 = 0.1f;
  uint8_t blockBFlag1 = 0, blockBFlag2 = 0;
  uint8_t blockCEnabled = 0, blockCFlag = 0;
  uint32_t mode3 = 1;
  uint8_t flag1 = 0;
  float blockDScalar1 = 0.0f, blockDScalar2 = 0.0f;
  uint8_t blockDMode = 0;
  uint8_t flag2 = 0;
  float scalar5 = 0.0f, scalar6 = 0.0f;
  uint8_t mode4 = 0;
  uint8_t blockEEnabled = 0;
  float blockE1to9[9] = {};
  uint32_t blockECount = 0;
  uint8_t blockEFlag1 = 0;
  float blockEScalar10 = 0.0f;
  uint8_t blockEFlag2 = 0;
  float blockE11to18[8] = {};
  uint8_t blockEFlag3 = 0;
  NavGeneratorOptionalBlock optional;
  // The walker's radius the mesh is built for. The build erodes the
  // walkable area by it: shapes and convex objects are cut out grown by it,
  // and a band of it goes along every boundary edge of the walkable
  // triangles, so that every point of the mesh, and every path on it, keeps
  // the radius from every edge of the walkable area. 0 keeps the area as
  // the triangles and shapes give it.
  float agentRadius = 0.0f;
};

// Told of each condition the generator met (once per code and run): 1 a
// corner outside the geometry, 2 a degenerate triangle, 3 a triangle too
// steep, 4 a triangle inside a shape or convex object, 5 a corner that is not
// finite, 6 an edge shared by more than two faces, 7 no walkable face. An
// input without a handler has each code logged once instead: a warning for
// the faults of the input (1, 2, 5, 6, 7), information for the steep
// triangles and the ones shapes cut out (3, 4), which level geometry holds
// by design.
using NavReportHandler = bool (*)(uint32_t code);

class NavGeneratorInput : public LibraryObject {
 public:
  ~NavGeneratorInput() override;
  NavGeneratorSettings settings;
  NavReportHandler report = nullptr;
  std::vector<NavConvexShape*> shapes;    // counted
  std::vector<NavConvexObject*> objects;  // counted
  const void* convexObjectHandler = nullptr;
  NavGeneratorProfile defaultProfile;
  std::vector<NavGeneratorProfile> profiles;
  std::vector<Vector4> seeds;
  struct Anchor {
    Vector4 a, b;
  };
  std::vector<Anchor> anchors;
};
// A new input with one count, which the caller owns and gives back with
// ReleaseLibraryReference; its settings are the defaults above.
NavGeneratorInput* CreateGeneratorInput();
void ResetOptionalBlock(NavGeneratorInput* input);
// Adds a shape whose inside is not walkable (the value word is not used).
// The input takes a count of its own, released when the input goes, so the
// caller still owns the count it holds and releases it when done with the
// shape. A null shape is ignored. Build the shape (BuildConvexShape) before
// GenerateMesh reads it.
void AddConvexShape(NavGeneratorInput* input, NavConvexShape* shape, int32_t value);

struct NavGenerationGeometry {
  struct Triangle {
    int32_t corner0, corner1, corner2, attribute;
  };
  std::vector<Vector4> vertices;
  std::vector<Triangle> triangles;
};
void ResetGeometry(NavGenerationGeometry* geometry);

// Walkable triangles (against the up vector) become faces of one layer: the
// parts of each triangle outside the input's shapes and convex objects
// (their x-z outlines between their lowest and highest points, grown by the
// settings' agent radius) and outside the radius's band along the boundary
// are cut exactly along those outlines into convex faces, each holding the
// triangle's attribute as its data word; corners welded, a cut's corners
// added to the edges they lie on, edges linked to their opposites (flag
// 0x10 where both faces lie in one plane).
NavMeshData* GenerateMesh(const NavGeneratorInput& input, const NavGenerationGeometry& geometry);
// Empties a mesh's layers (the object stays).
void ClearMesh(NavMeshData* mesh);

// ---------------------------------------------------------------------------
// Search graph

// A world over the mesh's layers (each layer a section).
NavLibraryWorld* CreateSearchGraph(NavMeshData* mesh);
int32_t GetSectionCount(const NavLibraryWorld* graph);
NavMeshLayer* GetSection(const NavLibraryWorld* graph, int32_t index);
// The face key at the point within the extents box, or -1.
int32_t FindFace(const NavLibraryWorld* graph, const Vector4& point, const Vector4& extents);
// Calls `visit` with every face key reached from the start face over linked
// edges (the start included); stops when it returns false.
using NavFaceKeyVisitor = bool (*)(void* context, int32_t faceKey);
void SearchFromFace(const NavLibraryWorld* graph, int32_t startFace, NavFaceKeyVisitor visit, void* context);
// The nearest face within the radius of the point (its key and the point on
// it), -1 when none.
int32_t FindNearestFace(const NavLibraryWorld* graph, const Vector4& point, float radius, Vector4* onFace);
// The first face hit by the segment; false when none.
bool CastSection(const NavLibraryWorld* graph, const Vector4& from, const Vector4& to, Vector4* hitPoint,
                 int32_t* hitFace);
// The data words of a face (stride words): added faces from the added data,
// others from the layer's own; null without face data.
uint32_t* FaceData(NavMeshLayer* layer, int32_t face);

// ---------------------------------------------------------------------------
// Links

struct NavLinkDescriptor {
  Vector4 points[4];
  Vector4 up;
  uint8_t optionBits = 0;
  uint8_t thirdOption = 0;
  int32_t id0 = 0, id1 = 0;
  float param0 = 0.0f, param1 = 0.0f;
};
void InitLinkDescriptor(NavLinkDescriptor* descriptor);
void SetLinkPoints(NavLinkDescriptor* descriptor, const Vector4 points[4], const Vector4& up);

struct NavLinkEdgeRecord {
  Vector4 a, b, c;
  uint32_t words[6] = {};  // word 4: the link id
  uint16_t faceA = 0xffff, faceB = 0xffff;
  uint8_t flags = 0;
  uint8_t pad[3] = {};
};
static_assert(sizeof(NavLinkEdgeRecord) == 80, "link edge records are 80 bytes");

// Two edge records per descriptor: from edge A's face to edge B's and back;
// faces farther than the tolerance from the points give none.
void AddLinks(NavLibraryWorld* graph, const NavLinkDescriptor* descriptors, int32_t count, float tolerance,
              std::vector<NavLinkEdgeRecord>* out);
// Each record becomes one added element (a face without corners) of the
// last section: data word 0 the record's id, the other words left as the
// library's scratch (all ones).
void AddAnnotationEdges(NavLibraryWorld* graph, const NavLinkEdgeRecord* records, int32_t count, uint16_t limit,
                        uint8_t flag);
void AddAnnotationEdgesWith(NavLibraryWorld* graph, const NavLinkEdgeRecord* records, int32_t count,
                            NavLibraryWorld* second, uint16_t limit, uint8_t flag, float tolerance);

// ---------------------------------------------------------------------------
// Traversal analysis

constexpr uint32_t SettingsKeyBase = 0x7f900000u;
constexpr uint32_t SettingsKeyMask = 0xfff00000u;

struct NavAnnotation {
  float x[4], y[4], z[4];
  int32_t disabled = 0;  // -1 disabled
  float fallClearance = 0.0f;
  float riseClearance = 0.0f;
  uint32_t userKey = 0;
  // Through the user index: the kind and the user data.
  uint32_t kind = 0;
  uint32_t userData = 0;
  uint8_t hasValue = 0;
  float value = 0.0f;
};

class NavAnnotationSet : public LibraryObject {
 public:
  std::vector<NavAnnotation> items;
};

struct NavAnalyzer {
  uint32_t kind = 0;
  float angle1 = 0.0f, angle2 = 0.0f;
  uint32_t entryIndex = 0;
  float headScalar = 0.0f;
  float own[12] = {};
  int32_t ownCount = 0;
};

class NavAnalyzerSet : public LibraryObject {
 public:
  std::vector<NavAnalyzer> analyzers;
};

struct NavAnalysisContext {
  Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
  float values[5] = {};  // the third is the reach between edges
};

// The boundary edges of the mesh paired by each analyzer's kind: facing
// edges within the reach, by their height difference. At most
// MaxAnnotations annotations.
constexpr int32_t MaxAnnotations = 100000;
NavAnnotationSet* RunTraversalAnalysis(const NavLibraryWorld* graph, const NavAnalysisContext& context,
                                       const NavAnalyzerSet& analyzers);
bool GetAnnotationValue(const NavAnnotation& annotation, float* value);

// Status 7 when a move of `radius` from the centre along the direction
// stays on the mesh, 1 otherwise.
int32_t QueryClearance(const NavLibraryWorld* graph, const Vector4& centre, const Vector4& direction,
                       const Vector4& fixed, float height, float radius);

// ---------------------------------------------------------------------------
// Auxiliary data: per face its area and the height of its centre along up.

class NavAuxiliaryData : public LibraryObject {
 public:
  int32_t parameter = 0;
  Vector4 up;
  std::vector<float> faceValues;  // area, height per face
};
struct NavAuxiliaryParameters {
  int32_t parameter = 0;
  Vector4 up;
  int32_t zero = 0;
};
NavAuxiliaryData* CreateAuxiliaryData();
void ComputeAuxiliaryData(const NavMeshData* mesh, NavAuxiliaryData* data, const NavAuxiliaryParameters& parameters);

// ---------------------------------------------------------------------------
// Saving

enum class NavSaveClass : uint32_t { Mesh = 1, Annotations = 4, Auxiliary = 5 };
// Appends the object's bytes to `stream`; false for a class the object is not.
bool SaveObject(const LibraryObject* object, NavSaveClass cls, std::vector<uint8_t>* stream);
// Readers of the saved forms; null for anything malformed.
NavMeshData* LoadMesh(const void* bytes, size_t size);
NavAnnotationSet* LoadAnnotationSet(const void* bytes, size_t size);
NavAuxiliaryData* LoadAuxiliaryData(const void* bytes, size_t size);

}  // namespace engine::navmesh
