#pragma once
// EntityWorld: an update group that runs Entity::Update for its members
// every frame, between the two barrier nodes EntityWorldsBeginNode and
// EntityWorldsEndNode, with sub-worlds that run after it.
//
// The entity core keeps two worlds: DefaultEntityWorld, which new entities
// join, and SuspendedEntityWorld, which holds suspended entities without
// updating them (its instances are in mode 2); the default world is a
// sub-world of the suspended one. Other modules make further worlds and
// register them by name.
#include <cstdint>

#include "core/entity/update_group.h"
#include "engine/array.h"
#include "engine/string.h"

namespace engine {

class JobNode;

class EntityWorld : public EntityUpdateGroup {
 public:
  // Instance mode 2: members are held and not run.
  static constexpr uint8_t RunMembersMode = 1;
  static constexpr uint8_t HoldMembersMode = 2;
  // The batch limit of worlds (the most members one claim of an instance
  // takes).
  static constexpr int32_t WorldBatchLimit = 128;

  // `name` must outlive the world (null: ""). instanceCount -1: one
  // instance per worker.
  explicit EntityWorld(const char* name = nullptr, int32_t instanceCount = -1);
  // Entities that still point at the world (as theirs, as the one that ran
  // them, or as the one to resume into) forget it.
  ~EntityWorld() override;

  // Applies the queued changes, makes every sub-world run after this one,
  // and places this world between the two barrier nodes.
  void PrepareFrame() override;
  // Sets the member's running world to this one and updates it (timed when
  // balancing).
  void RunMember(int32_t index) final;
  // The job's items are the members: one call, no second dispatch.
  void RunItem(int32_t index) final { RunMember(index); }
  // A claim's members in one loop (the frame parity read once).
  void RunItems(int32_t start, int32_t end) final;
  int32_t TotalCount() override;

  void SetInstanceMode(uint8_t mode);
  uint8_t InstanceMode() const { return instanceMode_; }

  // Sub-worlds: owners append; RemoveSubWorld takes the first match out
  // (the last entry moves into its place). False when not listed.
  bool AddSubWorld(EntityWorld* world);
  bool RemoveSubWorld(EntityWorld* world);
  int32_t SubWorldCount() const { return subWorlds.count; }
  EntityWorld* SubWorldAt(int32_t index) const { return ArrayAt<EntityWorld*>(subWorlds, index); }

  EngineArray subWorlds;  // EntityWorld*

 private:
  void PrefetchAhead(int32_t index) const;
  void RunMemberAt(int32_t index, uint32_t parity);
  static uint32_t LookAheadFlags(const Entity* e);
  static const EngineArray* ListedComponents(const Entity* e);

  uint8_t instanceMode_ = RunMembersMode;
};

// The worlds of the entity core and the barrier nodes around all worlds;
// null until CreateEntityWorlds.
extern EntityWorld* DefaultEntityWorld;
extern EntityWorld* SuspendedEntityWorld;
extern JobNode* EntityWorldsBeginNode;
extern JobNode* EntityWorldsEndNode;
// The entity core's second phase node is the end barrier.
inline JobNode* EntitySecondPhaseNode() { return EntityWorldsEndNode; }

// The two frame-list nodes that every world runs between. True; creating
// them again while they exist does nothing.
bool CreateEntityWorldNodes();
void DestroyEntityWorldNodes();

// Start-up of the entity core's frame: the barrier nodes, the default and
// suspended worlds (one instance per worker, so after the job system's
// pools), the per-frame reset of the entities' frame marks and the room of
// the global entity array. Between frames only. False when memory runs out
// (what was made is kept, and DestroyEntityWorlds takes it down).
bool CreateEntityWorlds();
// The reverse; entities should have been released before.
void DestroyEntityWorlds();

// The named-world table, sorted by the interned key.
EntityWorld* FindWorldByName(InternedString key);
// Inserts when the key is missing; an existing key keeps its world (false).
bool RegisterWorldName(InternedString key, EntityWorld* world);
bool UnregisterWorldName(InternedString key);

}  // namespace engine
