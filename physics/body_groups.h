#pragma once
// Static scene geometry in batches: a group gathers placed objects into at
// most seven category slots, each building one combined engine shape; while
// the worlds exist, four of the slots become fixed bodies, one per world,
// each in its own collision layer.
#include <cstdint>
#include <vector>

#include "platform/physics/collision_registry.h"
#include "platform/physics/physics_engine.h"

namespace engine {

inline constexpr int32_t BodyGroupCategories = 7;
// Instances one slot's combined shape holds unless the group asks for more.
inline constexpr int32_t BodyGroupSlotCapacity = 64;
// The display property of a body's debug colour.
inline constexpr uint32_t DebugColourProperty = 0x1130;

struct BodyGroupSlot {
  phx::Shape* source = nullptr;          // the slot's source shape (not counted); used when `shape` is null
  phx::CombinedShape* container = nullptr;  // filled by Add, built by Finish
  phx::Shape* shape = nullptr;           // the built shape (its creation reference)
  phx::Body* primaryBody = nullptr;      // held by the world
  phx::Body* secondaryBody = nullptr;
  // The holders whose shapes the container took, one count each (released
  // with the slot): their registrations hear of the group every frame.
  std::vector<phx::ShapeHolder*> holders;
};

// A scene object with a shape per category (null: none) and a placement.
struct PlacedObject {
  phx::Shape* shapes[BodyGroupCategories] = {};
  phx::Transform placement;
};

struct BodyGroup {
  BodyGroupSlot* slots[BodyGroupCategories] = {};
  // Instances a slot made from now on holds; a group that must take a known
  // number of objects at once (the level's static collision) raises it.
  int32_t slotCapacity = BodyGroupSlotCapacity;
  // What the group's bodies stand for, for queries: their material's
  // surface index (-1: none) and the scene node (not owned; null: none).
  int32_t surfaceIndex = -1;
  phx::SceneNode* sceneNode = nullptr;

  BodyGroup() = default;
  BodyGroup(BodyGroup&& other) noexcept;
  BodyGroup& operator=(BodyGroup&& other) noexcept;
  ~BodyGroup();
  // Forgets each slot's built shape; deletes the slots without source.
  void Reset();
  // True at once for an object without shapes; false as soon as a slot is
  // full (what was added so far stays).
  bool Add(const PlacedObject& object);
  void Finish();
};

// Level bodies of the current scene.
struct LevelPhysicsData {
  std::vector<BodyGroup> bodyGroups;
  BodyGroup levelGroup;
  // The node the level's bodies stand for (named by whoever builds the
  // level); it outlives them.
  phx::SceneNode levelNode;
  // The objects of the level's own record (its floor and walls), each shape
  // with one reference held for the scene: the static collision rebuild
  // fills the level group again, and puts them in front of the static
  // colliders' parts, so that a rebuild never takes the level's own ground
  // away.
  std::vector<PlacedObject> levelObjects;
  void Clear();
  // Keeps the level's own objects and fills the level group from them;
  // answers the objects left out.
  int32_t FillLevelGroup(const std::vector<PlacedObject>& objects);
  void ReleaseLevelObjects();
};
LevelPhysicsData& GetLevelPhysicsData();

// Filter word and debug colour of the slots that become bodies.
struct LevelSlotStyle {
  int32_t slot;
  uint32_t filterWord;
  uint32_t colour;  // 0: none
};
inline constexpr LevelSlotStyle LevelSlotStyles[4] = {
    {0, 2, 0}, {4, 4, 0x7000ff00}, {5, 5, 0x70ff0000}, {6, 6, 0x700000ff}};

void SceneLevelBodies(BodyGroup& group);
void SceneLevelBodiesForAll(std::vector<BodyGroup>& groups);
void RemoveBodyGroup(BodyGroup& group);
void RemoveAllBodyGroups(std::vector<BodyGroup>& groups);
// Objects over as many new groups as needed (appended). An object that fits
// no fresh group is left out and logged. Answers the objects left out.
int32_t BuildBodyGroups(const std::vector<PlacedObject>& objects, std::vector<BodyGroup>& groups);
// One group from all objects; the ones that do not fit are left out and
// logged. Answers the objects left out.
int32_t FillBodyGroup(const std::vector<PlacedObject>& objects, BodyGroup& group);

}  // namespace engine
