#pragma once
// Plays effects by type name for world objects. Each name has a pool of
// instances that are reused from play to play and capped by a per-name
// limit; each played instance remembers its owner weakly, and once a frame
// the player stops every instance whose owner is gone or removed. Instances
// stay in their pool until ReleaseAll.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/weak_ref.h"
#include "effects/runtime/effect_instance.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

struct EffectInstanceLimit {
  int32_t maxInstances = 0;  // 0 or less: no limit
  InternedString name;
};

class EffectPool {
 public:
  struct Entry {
    EffectInstance* instance = nullptr;  // owned by the pool
    WeakRef owner;                       // the owner of the latest play; empty without one
  };

  EffectPool(InternedString name, int32_t maxInstances) : name_(name), maxInstances_(maxInstances) {}
  ~EffectPool() { ReleaseAll(); }
  EffectPool(const EffectPool&) = delete;
  EffectPool& operator=(const EffectPool&) = delete;

  // Reuses the first idle instance, else (at the limit) a random one, else
  // creates one from the effect type of the pool's name in `types`.
  void Play(EffectOwner* owner, SceneNode* node, TypeCatalogue* types);
  // Stops, again on every pass, each instance whose owner is gone or
  // (when `removed` is given) removed.
  void StopOrphans(bool (*removed)(EffectOwner*));
  void ReleaseAll();

  InternedString Name() const { return name_; }
  int32_t MaxInstances() const { return maxInstances_; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  InternedString name_;
  int32_t maxInstances_ = 0;
};

// What the player asks of the world; missing answers: no views, the origin
// as every node position, no owner removed.
struct NamedEffectWorld {
  int32_t (*viewCount)() = nullptr;
  Float3 (*viewPosition)(int32_t view) = nullptr;
  // True when the view's culling rejects the position.
  bool (*viewCulls)(int32_t view, const Float3& position) = nullptr;
  Float3 (*nodePosition)(SceneNode* node) = nullptr;
  // The removed bit of the owner's flags.
  bool (*ownerRemoved)(EffectOwner* owner) = nullptr;
};

class NamedEffectPlayer {
 public:
  NamedEffectPlayer() = default;
  ~NamedEffectPlayer() {
    ReleaseAll();
    WeakRefBlock::DetachTarget(&weakBlock_);
  }
  NamedEffectPlayer(const NamedEffectPlayer&) = delete;
  NamedEffectPlayer& operator=(const NamedEffectPlayer&) = delete;

  // Nothing for an empty name; with a positive maxDistance, nothing unless
  // some view is near enough and does not cull the node's position.
  void Play(InternedString name, EffectOwner* owner, SceneNode* node);
  void StopOrphans();
  void ReleaseAll();

  // Limits apply to pools created afterwards.
  void SetInstanceLimits(std::vector<EffectInstanceLimit> limits) { limits_ = std::move(limits); }
  const std::vector<EffectInstanceLimit>& InstanceLimits() const { return limits_; }

  EffectPool* FindPool(InternedString name) const;
  // Script objects of the player refer to it through this block.
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  size_t PoolCount() const { return pools_.size(); }

  float maxDistance = -1.0f;
  NamedEffectWorld world;
  // Where effect types are looked up by name; null: the effect module types.
  TypeCatalogue* types = nullptr;

 private:
  bool SomeViewSees(SceneNode* node) const;

  std::vector<EffectInstanceLimit> limits_;
  std::vector<EffectPool*> pools_;  // sorted by the address of their interned name
  WeakRefBlock* weakBlock_ = nullptr;
};

// The program's answers, which the process-wide player is given: the
// registered views (CountViews, GetView) by their camera positions, a view
// culling a position outside its camera's view volume, a node's world
// position (the origin for no node), and an owner removed once the object
// model tore it down (OwnerRemoved).
NamedEffectWorld EngineNamedEffectWorld();

// The process-wide player (null while the module does not run) and the
// per-frame pass over it.
NamedEffectPlayer* GetNamedEffectPlayer();
void SetNamedEffectPlayer(NamedEffectPlayer* player);  // takes ownership; deletes the previous one
void StopOrphanEffects();

// Starts the process-wide player (its orphan pass at the beginning of each
// frame of the running application, its script classes with the script
// environment) and shuts it down, releasing its instances and taking the
// frame callback and the classes out again.
struct NamedEffectModule {
  static bool Init();
  static void Shutdown();
};

}  // namespace engine
