#pragma once
// The native parts of the volume and shape classes: each holds one library
// shape. A linked volume's shape is placed into the current mesh's library
// world as soon as it is made; an area volume's shape is marked on the mesh
// while linked; shape groups and placements make theirs when placed from a
// body and take it out again when replaced or destroyed.
#include <cstddef>
#include <string_view>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/navmesh/navmesh.h"

namespace engine {

// The module's subclasses of the two library shape kinds: the library shape
// with the script reference it is linked to (released before the shape's
// own arrays).
class NavVolumeShape : public navmesh::NavShape {
 public:
  NavVolumeShape() : NavShape(0) {}
  ~NavVolumeShape() override { linked.Reset(); }
  size_t ObjectSize() const override { return sizeof(NavVolumeShape); }
  // A marker follows the entity it is attached to.
  void Update() override;
  ScriptRef linked;
};

// The area kind also takes point polygons from scripts: the points (x, y,
// z, 0), the size of each polygon in order, their bounds, and the mask,
// detail, flag and attached entity of the shape class.
class NavAreaShape : public navmesh::NavLinkedShape {
 public:
  ~NavAreaShape() override {
    linked.Reset();
    entity.Reset();
    points.Free(sizeof(Vector4));
    polygonSizes.Free(sizeof(int32_t));
  }
  size_t ObjectSize() const override { return sizeof(NavAreaShape); }
  // Follows its attached entity: its transform and its reference point (the
  // centre of its points' bounds, placed by the entity).
  void Update() override;
  ScriptRef linked;
  navmesh::MiddlewareArray points;        // Vector4
  navmesh::MiddlewareArray polygonSizes;  // i32
  Float3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  int32_t mask = 0;
  uint8_t detail = 0;
  uint8_t dirty = 0;
  uint8_t flag = 0;
  ScriptRef entity;
};

// A shape in library memory, zero-filled and then constructed (count 1);
// null when memory runs out.
template <class S>
S* NewNavLibraryShape();

// The shared layout; one record type per script class.
struct NavLibraryHandle {
  int32_t count = 1;
  WeakRef owner;
  navmesh::NavShape* shape = nullptr;  // library object
  NavLibraryHandle() = default;
  NavLibraryHandle(const NavLibraryHandle&) = delete;
  NavLibraryHandle& operator=(const NavLibraryHandle&) = delete;
  virtual ~NavLibraryHandle();  // releases the shape, then the owner
};

// The library world of the current mesh (null without a world or mesh).
navmesh::NavLibraryWorld* CurrentNavLibraryWorld();

struct NavLinkedVolumeRecord : NavLibraryHandle {
  NavLinkedVolumeRecord();            // makes the shape, placed when there is a mesh
  ~NavLinkedVolumeRecord() override;  // takes it out of the world first
};

struct NavAreaVolumeRecord : NavLibraryHandle {
  NavAreaVolumeRecord();            // makes the shape; placed nowhere
  ~NavAreaVolumeRecord() override;  // clears it (unlinked, emptied) first
};

// The fade time a destroyed group or placement removes its shape with.
inline constexpr float NavShapeRemovalTime = 0.0f;

struct NavShapeGroupRecord : NavLibraryHandle {
  ~NavShapeGroupRecord() override;
};
struct NavShapePlacementRecord : NavLibraryHandle {
  ~NavShapePlacementRecord() override;
};

// Appends a {point, point} segment or a {point, radius} sphere to the
// record's shape and tells the shape it changed; no shape: nothing.
void NavShapeAddSegment(NavLibraryHandle* record, const Float3& a, const Float3& b);
void NavShapeAddSphere(NavLibraryHandle* record, const Float3& point, float radius);
// The reference a linked volume's shape is linked to (counted copy; null
// for other shapes) and its replacement (counted, the old one released).
ScriptRef NavShapeGetLinkedRef(const NavLibraryHandle* record);
void NavShapeSetLinkedRef(NavLibraryHandle* record, const ScriptRef& object);
// Empties an area shape: out of the world, unlinked from the mesh, no
// elements or polygons, changed.
void NavShapeClear(NavLibraryHandle* record);

// Polygons of an area record's shape. SetPolygon appends one polygon (an
// empty list does nothing; without a loaded mesh: level 5 and the module's
// script error) and places the shape into the world with its first points.
// AddCircle makes n bottom and top pairs around the vertical axis (n below
// 1 refused as above); AddPolygon takes live point objects only (an array
// with a dead or foreign element is refused as above).
bool NavShapeSetPolygon(NavLibraryHandle* record, const Vector4* points, int32_t count);
// A prism of 3 to 1,024 sides; the polygon of a model node's mesh corners,
// or without a node name of the corners of every mesh node named as a shape
// mesh (the model object must be live and have such a node, with a mesh;
// corners past 2,048 are left out).
inline constexpr int32_t NavShapeMinSides = 3;
inline constexpr int32_t NavShapeMaxSides = 1024;
inline constexpr const char* NavShapeMeshPattern = "*_navshape";
bool NavShapeAddModelNode(NavLibraryHandle* record, const ScriptRef& model, std::string_view nodeName);
bool NavShapeAddCircle(NavLibraryHandle* record, float radius, float height, int32_t count);
bool NavShapeAddPolygon(NavLibraryHandle* record, const ScriptRef& array);
void NavShapeSetDetail(NavLibraryHandle* record, uint8_t detail);
NavAreaShape* NavShapeAreaOf(const NavLibraryHandle* record);

// The class of the blockers' geometry sources: its records keep the
// library mesh object made from their object's mesh.
inline constexpr uint32_t NavGeometrySourceClass = 0xbff735c6u;

// Takes the record's shape out of the current world (with `value` as its
// fade time) and releases it; then, when `body` is a live geometry source
// holding its library mesh object and the world has a mesh and its stepper,
// makes a new shape of the record's kind (groups: the volume kind,
// placements: the area kind) built from that geometry with the stepper,
// holding `value`, keeps it and places it. Otherwise only the removal
// happens.
void NavShapeGroupPlace(NavShapeGroupRecord* record, const ScriptRef* body, float value);
void NavShapePlacementPlace(NavShapePlacementRecord* record, const ScriptRef* body, float value);

}  // namespace engine
