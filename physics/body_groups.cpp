/*
 * Packs the shapes of placed objects into combined shapes, one per category of a group, and puts
 * them into the physics worlds as fixed bodies. Add collects shapes in a slot's container, Finish
 * builds it into the slot's shape, SceneLevelBodies makes the bodies and passes the shape on to
 * them, and RemoveBodyGroup takes them out again. The order matters, because the reference to a
 * built shape changes hands along the way.
 */
#include "physics/body_groups.h"

#include "engine/log.h"
#include "physics/physics_runtime.h"

namespace engine {

namespace {

void DeleteSlot(BodyGroupSlot* slot) {
  if (slot == nullptr) return;
  // Releases only a container that Finish has not yet turned into `shape`. The reference behind
  // `shape` is left alone; SceneLevelBodies or RemoveBodyGroup drops that one.
  if (slot->container != nullptr && slot->shape != slot->container) slot->container->RemoveReference();
  for (phx::ShapeHolder* holder : slot->holders) holder->RemoveReference();
  delete slot;
}

phx::Shape* SlotShape(const BodyGroupSlot* slot) {
  if (slot == nullptr) return nullptr;
  return slot->shape != nullptr ? slot->shape : slot->source;
}

phx::Body* MakeFixedBody(const BodyGroup& group, phx::Shape* shape, uint32_t filterWord, phx::World* world) {
  phx::BodyDesc desc;
  desc.filterWord = filterWord;
  desc.motionType = phx::MotionFixed;
  desc.shape = shape;
  desc.descByteA = 0;
  desc.descByteB = 2;
  auto* body = new phx::Body(desc);
  if (body == nullptr) return nullptr;
  body->surfaceIndex = group.surfaceIndex;
  body->sceneNode = group.sceneNode;
  world->AddBody(body, 1);
  // Dropped before AddBody, this creation reference would have been the last one. Callers get an
  // uncounted pointer, good while the body stays in the world.
  body->RemoveReference();  // the world holds it
  return body;
}

LevelPhysicsData g_level;

}  // namespace

LevelPhysicsData& GetLevelPhysicsData() { return g_level; }

void LevelPhysicsData::ReleaseLevelObjects() {
  for (PlacedObject& object : levelObjects) {
    for (phx::Shape* shape : object.shapes) {
      if (shape != nullptr) shape->RemoveReference();
    }
  }
  levelObjects.clear();
}

int32_t LevelPhysicsData::FillLevelGroup(const std::vector<PlacedObject>& objects) {
  // References are taken before the old ones are dropped because both lists may name the same
  // shape: a count of 1 goes to 2 and back to 1, where the other order would reach 0 and free it.
  for (const PlacedObject& object : objects) {
    for (phx::Shape* shape : object.shapes) {
      if (shape != nullptr) shape->AddReference();
    }
  }
  ReleaseLevelObjects();
  levelObjects = objects;
  return FillBodyGroup(objects, levelGroup);
}

// Takes no body out of a world. The slots hold the pointers RemoveBodyGroup needs, so that has to
// run before the groups are cleared here.
void LevelPhysicsData::Clear() {
  ReleaseLevelObjects();
  bodyGroups.clear();
  levelGroup.Reset();
  levelGroup.surfaceIndex = -1;
  levelGroup.sceneNode = nullptr;
}

// Slots are owned through plain pointers, so the source is emptied; otherwise both destructors
// would delete them.
BodyGroup::BodyGroup(BodyGroup&& other) noexcept
    : slotCapacity(other.slotCapacity), surfaceIndex(other.surfaceIndex), sceneNode(other.sceneNode) {
  for (int32_t i = 0; i < BodyGroupCategories; ++i) {
    slots[i] = other.slots[i];
    other.slots[i] = nullptr;
  }
}

BodyGroup& BodyGroup::operator=(BodyGroup&& other) noexcept {
  // Without this test a self-move would delete the slots and then keep pointers to them.
  if (this == &other) return *this;
  for (BodyGroupSlot*& slot : slots) DeleteSlot(slot);
  slotCapacity = other.slotCapacity;
  surfaceIndex = other.surfaceIndex;
  sceneNode = other.sceneNode;
  for (int32_t i = 0; i < BodyGroupCategories; ++i) {
    slots[i] = other.slots[i];
    other.slots[i] = nullptr;
  }
  return *this;
}

BodyGroup::~BodyGroup() {
  for (BodyGroupSlot*& slot : slots) {
    DeleteSlot(slot);
    slot = nullptr;
  }
}

void BodyGroup::Reset() {
  for (BodyGroupSlot*& slot : slots) {
    if (slot == nullptr) continue;
    // Forgotten without a release, so the reference must have been passed on or dropped before. A
    // slot with a source survives the reset.
    slot->shape = nullptr;
    if (slot->source == nullptr) {
      DeleteSlot(slot);
      slot = nullptr;
    }
  }
}

bool BodyGroup::Add(const PlacedObject& object) {
  for (int32_t c = 0; c < BodyGroupCategories; ++c) {
    if (object.shapes[c] == nullptr) continue;
    if (slots[c] == nullptr) slots[c] = new BodyGroupSlot();
    BodyGroupSlot* slot = slots[c];
    if (slot->container == nullptr) slot->container = new phx::CombinedShape(slotCapacity);
    if (!slot->container->Add(object.shapes[c], object.placement)) return false;
  }
  return true;
}

void BodyGroup::Finish() {
  for (BodyGroupSlot* slot : slots) {
    if (slot == nullptr || slot->container == nullptr) continue;
    slot->container->Build();
    slot->shape = slot->container;  // the slot's creation reference moves to `shape`
    // Left set, the container would be released once more by DeleteSlot after RemoveBodyGroup has
    // cleared `shape`.
    slot->container = nullptr;
  }
}

// Run this once between removals: a second run would overwrite the body pointers and drop a shape
// reference the slot no longer has.
void SceneLevelBodies(BodyGroup& group) {
  PhysicsRuntime& r = GetPhysicsRuntime();
  if (r.primaryWorld == nullptr) return;
  for (const LevelSlotStyle& style : LevelSlotStyles) {
    BodyGroupSlot* slot = group.slots[style.slot];
    phx::Shape* shape = SlotShape(slot);
    if (shape == nullptr) continue;
    phx::Body* primary = MakeFixedBody(group, shape, style.filterWord, r.primaryWorld);
    // The shape's creation reference passes to the bodies; kept when no
    // body took it, so that the removal drops it once.
    if (primary != nullptr && slot->shape == shape) shape->RemoveReference();
    slot->primaryBody = primary;
    if (r.secondaryWorld != nullptr) slot->secondaryBody = MakeFixedBody(group, shape, style.filterWord, r.secondaryWorld);
    if (style.colour != 0) {
      if (slot->primaryBody != nullptr) slot->primaryBody->SetProperty(DebugColourProperty, style.colour);
      if (slot->secondaryBody != nullptr) slot->secondaryBody->SetProperty(DebugColourProperty, style.colour);
    }
  }
}

void SceneLevelBodiesForAll(std::vector<BodyGroup>& groups) {
  for (BodyGroup& g : groups) SceneLevelBodies(g);
}

void RemoveBodyGroup(BodyGroup& group) {
  PhysicsRuntime& r = GetPhysicsRuntime();
  for (BodyGroupSlot* slot : group.slots) {
    if (slot == nullptr) continue;
    // A primary body means SceneLevelBodies has already given up the slot's shape reference, so
    // none is dropped here; without one the slot still has it and the other branch drops it.
    if (slot->primaryBody != nullptr) {
      if (r.primaryWorld != nullptr) r.primaryWorld->RemoveBody(slot->primaryBody);
      slot->primaryBody = nullptr;
      if (slot->secondaryBody != nullptr) {
        if (r.secondaryWorld != nullptr) r.secondaryWorld->RemoveBody(slot->secondaryBody);
        slot->secondaryBody = nullptr;
      }
    } else if (slot->shape != nullptr) {
      slot->shape->RemoveReference();
    }
    slot->shape = nullptr;
  }
}

void RemoveAllBodyGroups(std::vector<BodyGroup>& groups) {
  // Bodies leave first, since clearing the vector deletes the slots that know them.
  for (BodyGroup& g : groups) RemoveBodyGroup(g);
  groups.clear();
}

int32_t BuildBodyGroups(const std::vector<PlacedObject>& objects, std::vector<BodyGroup>& groups) {
  if (objects.empty()) return 0;
  int32_t leftOut = 0;
  groups.emplace_back();
  groups.back().Reset();
  // True while the last group has taken no object. If a container refused its third shape, five
  // objects of one category would end in groups of 2, 2 and 1.
  bool fresh = true;
  for (const PlacedObject& object : objects) {
    if (groups.back().Add(object)) {
      fresh = false;
      continue;
    }
    if (fresh) {
      // Too big even for an empty group: trying again would never end.
      LogDirect(0, 4, "physics", "BuildBodyGroups", "a placed object fits no body group; left out");
      leftOut++;
      continue;
    }
    groups.back().Finish();
    groups.emplace_back();
    groups.back().Reset();
    fresh = true;
    if (groups.back().Add(object)) {
      fresh = false;
    } else {
      LogDirect(0, 4, "physics", "BuildBodyGroups", "a placed object fits no body group; left out");
      leftOut++;
    }
  }
  groups.back().Finish();
  return leftOut;
}

int32_t FillBodyGroup(const std::vector<PlacedObject>& objects, BodyGroup& group) {
  if (objects.empty()) return 0;
  group.Reset();
  int32_t leftOut = 0;
  for (const PlacedObject& object : objects) {
    // There is no further group to open here. The loop goes on after a refusal, as a later object
    // may use another category.
    if (!group.Add(object)) leftOut++;
  }
  group.Finish();
  if (leftOut > 0) {
    LogDirect(0, 4, "physics", "FillBodyGroup", "%d placed objects do not fit the body group; left out", leftOut);
  }
  return leftOut;
}

}  // namespace engine
