#pragma once
// Entity: the scene object. A counted record with its own weak-reference
// block (first word), an ordered list of components, a slot in the global
// entity array, an optional parent link with a list of children, membership
// in one entity world that updates it every frame, and local, world and
// previous-world matrices (row vectors: world = local x parent).
//
// Life: Entity::Create gives a new entity with a count of 1; every holder of
// a strong count ends with Release. The last release tears the entity down
// (parent link, world, global slot, children, components, weak block) and
// from then on every weak reference reads it as dead. Update groups that
// still list the entity (a deferred removal not yet applied) keep its memory
// until they let go of it, so no group ever touches freed memory; a torn-down
// entity is never updated again.
//
// Threads: the entity's owner changes it between frames; during a frame the
// world jobs update entities, a parent updating the children that share its
// world. The flag word is changed with atomic operations, so a child's own
// job and its parent's job never lose each other's bits.
#include <cstdint>

#include "core/entity/update_timer.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/math.h"

namespace engine {

class EntityComponent;
class ScriptRef;
class EntityUpdateGroup;
class EntityWorld;
class TransformAttachment;
class AttachmentRef;

// What a component hears of a transform update.
struct TransformChange {
  const Matrix4* newWorld;  // the entity's own world matrix
  const Matrix4* oldWorld;  // a copy of the world matrix before the update
  Matrix4 oldCopy;          // the same old matrix
  uint16_t reserved;        // 0
  Float3 vector;            // TransformChangeVector
  uint8_t flag;             // 1
};
inline constexpr Float3 TransformChangeVector{0.0f, 0.0f, 0.0f};

// One entry of an entity's component list.
struct ComponentEntry {
  int32_t order;
  EntityComponent* component;
};
static_assert(sizeof(ComponentEntry) == 16, "component entries are 16 bytes");

// Cache-line aligned: the per-frame update of a still entity reads one line.
class alignas(64) Entity {
 public:
  // Bits of Flags().
  static constexpr uint32_t TransformDirty = 0x1;          // world matrix to be recomputed
  static constexpr uint32_t ComponentsNeedUpdate = 0x2;    // transform update every frame
  static constexpr uint32_t ExternallyDriven = 0x4;        // driven by a script-set link or matrix
  static constexpr uint32_t InheritRotation = 0x8;
  static constexpr uint32_t InheritPosition = 0x10;
  static constexpr uint32_t PushDirtyToChildren = 0x20;
  static constexpr uint32_t Moved = 0x40;                  // teleported this frame
  static constexpr uint32_t UpdatedParity = 0x80;          // = frame parity once updated this frame
  static constexpr uint32_t MembershipParity = 0x100;
  static constexpr uint32_t Active = 0x200;
  static constexpr uint32_t ScaleAwareInheritance = 0x400;
  static constexpr uint32_t WorldChanged = 0x800;
  static constexpr uint32_t SnapshotDriven = 0x1000;
  // Marks applied as units.
  static constexpr uint32_t MatrixChangedMark = 0x821;
  static constexpr uint32_t MovedMark = 0x861;
  static constexpr uint32_t ClearedAfterUpdate = 0x1860;

  // A new entity with a count of 1 (engine memory), or null when memory runs
  // out. With no world it joins DefaultEntityWorld; before the worlds exist
  // it joins none.
  static Entity* Create(const char* name = nullptr, EntityWorld* world = nullptr);
  // Construction in the entity pool, which the last release gives back; the
  // name is accepted and not kept.
  Entity(const char* name, EntityWorld* world);
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // ---- Counts and weak references ----------------------------------------

  // Plain (not atomic) strong count, changed by whoever owns the entity.
  void AddRef() { ++refCount_; }
  // Drops one count; at 0 or below the entity is torn down.
  void Release();
  int32_t RefCount() const { return refCount_; }
  // The weak block, created as {this, 1} on first use; null only when the
  // pool has no memory.
  WeakRefBlock* GetWeakBlock();
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // ---- World membership ---------------------------------------------------

  // Moves the entity to `world` (null: none), at once or at the worlds'
  // next frame preparation; components hear OnWorldChanged. Nothing happens
  // for the current world or while suspended.
  void SetWorld(EntityWorld* world, bool immediate);
  // Looks the world up in the named-world table; an unknown name leaves the
  // entity where it is (false).
  bool SetWorldByName(const char* name);
  EntityWorld* GetWorld() const { return world_; }
  EntityWorld* GetSavedWorld() const { return savedWorld_; }
  EntityWorld* GetRunningWorld() const { return __atomic_load_n(&runningWorld_, __ATOMIC_RELAXED); }
  // The world the entity counts as updated by this frame.
  EntityWorld* GetUpdateWorld() const;

  // Components hear OnActiveChanged when the state changes.
  void SetActive(bool active);
  bool IsActive() const { return (Flags() & Active) != 0; }

  // Suspending moves the entity and each ancestor into the
  // SuspendedEntityWorld, remembering their worlds; resuming returns each to
  // its remembered world. Entities already suspended (or not suspended, for
  // Resume) are passed over, so repeated calls never lose a remembered world.
  void Suspend();
  void Resume();
  void SetSuspended(bool suspended);
  bool IsSuspended() const;

  // Updated mark = inverse of the frame parity, membership mark = parity.
  // Between frames only (no world job may run).
  void ResetFrameMarks();

  // ---- The per-frame update -----------------------------------------------

  // Run by a world for a member (parentWorld null) and by a parent for its
  // children (the parent's world). True when the transform update ran.
  bool Update(EntityWorld* parentWorld);
  void UpdateChildren(bool useGivenWorld, EntityWorld* world);

  // ---- Components (entity_component.cpp) -----------------------------------

  // Inserts after every entry of an equal or lower order (equal orders keep
  // their arrival order) and sets ComponentsNeedUpdate when the component's
  // NeedsUpdate answers true; returns that answer.
  bool AddComponent(EntityComponent* component, int32_t order);
  // Removes every entry of the component and recomputes ComponentsNeedUpdate.
  void RemoveComponent(EntityComponent* component);
  // Empties the list without telling anyone; clears ComponentsNeedUpdate.
  void ClearComponents();
  void NotifyComponents(void* argument);
  int32_t ComponentCount() const { return components_.count; }
  EntityComponent* ComponentAt(int32_t index) const;
  int32_t ComponentOrderAt(int32_t index) const;

  // ---- Transforms (entity_transform.cpp) -----------------------------------

  const Matrix4& LocalMatrix() const { return local_; }
  const Matrix4& WorldMatrix() const { return world_matrix_; }
  const Matrix4& PreviousWorldMatrix() const { return previousWorld_; }

  // local = m; marks 0x821 (the world follows at the next update).
  void SetLocalMatrix(const Matrix4& local);
  // world = m; marks 0x821; with a parent that evaluates, local = m x
  // inverse(parent without scale).
  void SetWorldMatrix(const Matrix4& world);
  // world multiplied by m in place (Local: m x world; World: world x m),
  // then SetWorldMatrix.
  void TransformWorld(const Matrix4& m, MatrixOrder side);
  // Teleport: previous world = current world, SetWorldMatrix, NotifyMoved.
  void MoveTo(const Matrix4& world, uint8_t mode);
  // Components hear OnMoved; marks 0x861; every live child is recomputed
  // from this entity and told in turn.
  void NotifyMoved(const Matrix4& newWorld, uint8_t mode, const Matrix4& oldWorld);

  // Replaces the parent link (null: none). With snap the entity sits at the
  // parent's unscaled matrix with an identity local matrix; otherwise the
  // world matrix stays and the local one is recomputed. False (nothing
  // changes) when the new parent entity is this entity or one of its
  // descendants.
  bool Attach(TransformAttachment* attachment, bool snap);
  // A link that follows `parent` (null: ClearParentAttachment). False
  // (nothing changes) for a cycle or when memory runs out.
  bool AttachToEntity(Entity* parent);
  // local = the argument and the link replaced; the world follows at the
  // next update. False for a null attachment or a cycle.
  bool AttachWithLocal(TransformAttachment* attachment, const Matrix4& local);
  // Sets both inheritance bits, leaves the parent's child list, local =
  // identity, releases the link; the world matrix stays.
  void ClearParentAttachment();
  // The owner's thread and the entity's own update only: the link may be
  // replaced (and released) by them at any time.
  TransformAttachment* GetParentAttachment() const { return parentAttachment_; }
  // Any thread (sensors and queries in jobs): a counted reference to the
  // current link, taken under the lock the link is replaced under, so the
  // link stays alive while the caller holds it.
  AttachmentRef ParentAttachmentRef() const;
  Entity* GetParentEntity() const;
  void DetachAllChildren();
  // Inheritance bits and ExternallyDriven from the arguments; marks dirty.
  void SetInheritance(bool rotation, bool position, bool externallyDriven);

  // The world matrix from the parent with the inheritance rules, without
  // telling anyone.
  void ComputeWorldFromParent();
  // world = local x parent, no inheritance rules.
  void ComputeWorldPlain();
  // ComputeWorldFromParent, previous world = new world, components told.
  void UpdateTransform();
  // UpdateTransform on every live child, depth first.
  void UpdateChildTransforms();

  void AddChild(Entity* child);
  void RemoveChild(Entity* child);
  int32_t ChildCount() const { return children_.count; }
  // The child of an entry, null for a dead one.
  Entity* ChildAt(int32_t index) const;

  // ---- Flags and slots -------------------------------------------------------

  uint32_t Flags() const {
    return EffectiveFlags(__atomic_load_n(&flagWord_, __ATOMIC_RELAXED),
                          __atomic_load_n(&markEpoch_, __ATOMIC_RELAXED)) &
           ~ComponentsListed;
  }
  // The entity's own bookkeeping bit is not one of the caller's.
  void SetFlagBits(uint32_t bits) {
    bits &= ~ComponentsListed;
    if ((bits & FrameMarkBits) != 0) {
      ChangeFlags(bits, 0);
    } else {
      __atomic_fetch_or(&flagWord_, static_cast<uint64_t>(bits), __ATOMIC_RELAXED);
    }
  }
  void ClearFlagBits(uint32_t bits) {
    bits &= ~ComponentsListed;
    if ((bits & FrameMarkBits) != 0) {
      ChangeFlags(0, bits);
    } else {
      __atomic_fetch_and(&flagWord_, ~static_cast<uint64_t>(bits), __ATOMIC_RELAXED);
    }
  }
  int32_t GlobalIndex() const { return globalIndex_; }

  // ---- Periodic component updates (update_timer.cpp) -------------------------

  // The time the running component update covers: the frame's delta time
  // for an entity without an update period, else the timer's step.
  float GetUpdateDeltaTime() const;
  // Declared with the data below, after what the per-frame update reads.
  void SetUpdateFrequency(int32_t frequency) { updateTimer.SetFrequency(frequency); }

  // ---- What scripts call (entity_natives.cpp) --------------------------------
  //
  // Results are new boxed values (out is null when none could be made). The
  // writers copy into the given boxed value; an invalid one (null,
  // destroyed, without a native part, of another class) leaves both sides
  // unchanged, is logged and raises a script error (false).

  void NewWorldOrientationVector(ScriptRef* out) const;
  void NewWorldOrientation(ScriptRef* out) const;
  void NewLocalMatrixObject(ScriptRef* out) const;
  void NewWorldMatrixObject(ScriptRef* out) const;
  void NewWorldPositionVector(ScriptRef* out) const;
  // Axis 0, 1, 2: the world matrix's x, y, z row.
  void NewWorldAxisVector(int32_t axis, ScriptRef* out) const;
  void NewWorldScaleVector(ScriptRef* out) const;
  bool WritePosition(const ScriptRef& vector) const;
  bool WriteAxisX(const ScriptRef& vector) const;
  bool WriteAxisY(const ScriptRef& vector) const;
  bool WriteAxisZ(const ScriptRef& vector) const;
  bool WriteScale(const ScriptRef& vector) const;
  bool WriteOrientationVector(const ScriptRef& vector) const;
  bool WriteOrientation(const ScriptRef& orientation) const;
  // MoveTo with the boxed matrix and mode 1.
  bool MoveToFromScript(const ScriptRef& matrix);
  // An invalid object counts as none here, without a report.
  void SetParentFromScript(const ScriptRef& parent, const ScriptRef& local);
  void AttachToNodeObject(const ScriptRef& attachment, bool snap = false);
  void DetachFromScript() { ClearParentAttachment(); }
  // local = the boxed matrix (identity without one); ExternallyDriven = the
  // bool; no dirty mark.
  void SetLocalFromScript(const ScriptRef& local, bool externallyDriven);
  // The world matrix's orientation: Euler angles in degrees.
  Float3 WorldOrientation() const;
  // The lengths of the world matrix's three axis rows.
  Float3 WorldScale() const;

  // Set to 1 when a component posted a signal for the entity (the readers
  // clear it).
  uint8_t notifyFlag = 0;
  // Set to 1 by the timeline when an action queued for the mover this
  // entity follows is about to fire, so the owner can get ready for it (the
  // owner clears it).
  uint8_t actionImminent = 0;

 private:
  void SwapRemoveChildAt(int32_t index);
  friend class EntityUpdateGroup;
  friend class EntityWorld;

  // Internal bit: torn down, kept only while groups still list it.
  static constexpr uint32_t TornDown = 0x80000000u;
  // Internal bit, hidden from Flags(): the component list is not empty. A
  // transform update asks it of the first line instead of reading the
  // list's own line, which an entity without components never needs.
  static constexpr uint32_t ComponentsListed = 0x40000000u;
  void MarkComponentsListed() {
    if (components_.count > 0) {
      __atomic_fetch_or(&flagWord_, static_cast<uint64_t>(ComponentsListed), __ATOMIC_RELAXED);
    } else {
      __atomic_fetch_and(&flagWord_, ~static_cast<uint64_t>(ComponentsListed), __ATOMIC_RELAXED);
    }
  }

  // The per-frame reset of the marks is not a pass over every entity: it
  // starts a new mark epoch, and an entity whose marks were written in an
  // earlier epoch reads them as the reset left them. The flag word holds
  // the flags (low half) and the epoch its marks were written in (high
  // half); an entity outside the global array is never reset (its marks
  // are pinned). So a frame touches only the entities its worlds update.
  static constexpr uint32_t FrameMarkBits = UpdatedParity | MembershipParity;
  static constexpr uint32_t PinnedMarkEpoch = 0xffffffffu;
  // High half: the current epoch; low half: the marks its reset gave.
  static uint64_t markEpoch_;
  static uint32_t EffectiveFlags(uint64_t word, uint64_t epoch) {
    const uint32_t flags = static_cast<uint32_t>(word);
    // Marks written this epoch: the usual case once the frame has reached
    // the entity, a branch rather than both tests folded together.
    if (__builtin_expect(((word ^ epoch) >> 32) == 0, 1)) return flags;
    if (static_cast<uint32_t>(word >> 32) == PinnedMarkEpoch) return flags;
    return (flags & ~FrameMarkBits) | static_cast<uint32_t>(epoch);
  }
  // Sets then clears bits of the effective flags in one atomic step, the
  // marks stamped with the current epoch (a pinned entity stays pinned);
  // returns the flags written. Inline: the frame's update marks every
  // entity with it.
  uint32_t ChangeFlags(uint32_t set, uint32_t clear) {
    const uint64_t epoch = __atomic_load_n(&markEpoch_, __ATOMIC_RELAXED);
    uint64_t word = __atomic_load_n(&flagWord_, __ATOMIC_RELAXED);
    for (;;) {
      const uint32_t stamp = static_cast<uint32_t>(word >> 32);
      const uint64_t newStamp = stamp == PinnedMarkEpoch ? PinnedMarkEpoch : static_cast<uint32_t>(epoch >> 32);
      const uint32_t flags = (EffectiveFlags(word, epoch) | set) & ~clear;
      if (__atomic_compare_exchange_n(&flagWord_, &word, newStamp << 32 | flags, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
        return flags;
      }
    }
  }
  // Bits of the flags that no epoch changes, read straight from the word.
  uint32_t PlainFlagBits(uint32_t bits) const {
    return static_cast<uint32_t>(__atomic_load_n(&flagWord_, __ATOMIC_RELAXED)) & bits;
  }
  // Keeps the marks as they are read now out of every later reset.
  void PinFrameMarks();
  friend void ResetAllEntityFrameMarks();

  ~Entity();
  void TearDown();
  void SetBitTo(uint32_t bit, bool on) { on ? SetFlagBits(bit) : ClearFlagBits(bit); }
  bool IsTornDown() const { return (Flags() & TornDown) != 0; }
  // Group entries that name the entity; the entity's own share is one.
  void AcquireGroupHold();
  void ReleaseGroupHold();
  int32_t MemberSlotHint() const { return __atomic_load_n(&memberSlot_, __ATOMIC_RELAXED); }
  void SetMemberSlotHint(int32_t slot) { __atomic_store_n(&memberSlot_, slot, __ATOMIC_RELAXED); }
  bool WouldMakeCycle(const Entity* parent) const;
  // Inline: the frame's update asks it of every entity and its parent.
  EntityWorld* UpdateWorldFor(uint32_t parity) const { return UpdateWorldOf(Flags(), parity); }
  // The same for flags the caller has just read.
  EntityWorld* UpdateWorldOf(uint32_t flags, uint32_t parity) const {
    EntityWorld* running = GetRunningWorld();
    if (running != nullptr) {
      const bool membershipParity = (flags & MembershipParity) != 0;
      if (running == world_ || membershipParity == (parity != 0)) return running;
    }
    return world_;
  }
  void TellWorldChanged(EntityWorld* world);

  // The parent entity without a virtual call: a link of fixed parent keeps
  // its parent's weak block in parentBlock_.
  Entity* ParentEntityOfLink() const {
    if (parentBlock_ != nullptr) return static_cast<Entity*>(parentBlock_->Target());
    return parentAttachment_ != nullptr ? ParentEntityOfOtherLink() : nullptr;
  }
  Entity* ParentEntityOfOtherLink() const;
  // Every change of parentAttachment_ goes through here, under the link
  // lock; the caller releases the old link afterwards, outside it.
  void SetParentLink(TransformAttachment* attachment);
  // The world matrix of the parent link as Evaluate gives it.
  bool EvaluateParent(Matrix4* out) const;
  bool UpdateAt(EntityWorld* parentWorld, uint32_t parity);
  // UpdateAt without a parent world, as a world runs its members. Inline:
  // it runs for every member of every frame, and most members stop here
  // (a child that shares an ancestor's world is updated by that ancestor;
  // one in another world waits until its ancestors were updated this
  // frame). The flags are read once, and the marking's own result used.
  bool UpdateAsMember(uint32_t parity) {
    const uint64_t epoch = __atomic_load_n(&markEpoch_, __ATOMIC_RELAXED);
    const uint32_t updatedMark = parity != 0 ? UpdatedParity : 0u;
    uint32_t flags = EffectiveFlags(__atomic_load_n(&flagWord_, __ATOMIC_RELAXED), epoch);
    if ((flags & UpdatedParity) != updatedMark) {
      // One atomic step: the parent's job may be marking this entity at
      // the same moment.
      flags = parity != 0 ? ChangeFlags(UpdatedParity, 0) : ChangeFlags(0, UpdatedParity);
    }
    if ((flags & Active) == 0) return false;
    if (Entity* parent = ParentEntityOfLink()) {
      // The usual child: it and its parent belong to the world running it,
      // and the parent was last run by that world or by none. The walk
      // below then stops at the parent whatever the parent's marks say (not
      // updated yet, not run, or updated by this very world), so it is not
      // taken.
      EntityWorld* running = GetRunningWorld();
      if (world_ == running && parent->world_ == running) {
        EntityWorld* parentRunning = parent->GetRunningWorld();
        if (parentRunning == running || parentRunning == nullptr) return false;
      }
      EntityWorld* mine = UpdateWorldOf(flags, parity);
      for (Entity* ancestor = parent; ancestor != nullptr; ancestor = ancestor->ParentEntityOfLink()) {
        const uint32_t ancestorFlags = EffectiveFlags(__atomic_load_n(&ancestor->flagWord_, __ATOMIC_RELAXED), epoch);
        if ((ancestorFlags & UpdatedParity) != updatedMark) return false;
        if (ancestor->GetRunningWorld() == nullptr) return false;
        if (ancestor->UpdateWorldOf(ancestorFlags, parity) == mine) return false;
      }
    }
    return UpdateBody(flags, nullptr, parity);
  }
  // What both kinds of visit do once the entity is to be updated: the
  // transform when marked, the children, the after-update marks cleared.
  bool UpdateBody(uint32_t flags, EntityWorld* parentWorld, uint32_t parity);
  void UpdateChildrenAt(bool useGivenWorld, EntityWorld* world, uint32_t parity);

  // What the per-frame update of a still entity reads sits in the first
  // cache line (the entity is line aligned); the matrices take one line
  // each, so a transform update reads and writes three more.
  WeakRefBlock* weakBlock_ = nullptr;  // first word: weak references find it here
  uint64_t flagWord_ = 0;  // flags | mark epoch << 32
  TransformAttachment* parentAttachment_ = nullptr;
  WeakRefBlock* parentBlock_ = nullptr;  // parentAttachment_'s FixedParentBlock
  EngineArray children_;  // WeakRef
  EntityWorld* world_ = nullptr;
  EntityWorld* runningWorld_ = nullptr;
  alignas(64) Matrix4 local_;
  Matrix4 world_matrix_;
  Matrix4 previousWorld_;
  EngineArray components_;  // ComponentEntry, sorted by order
  int32_t refCount_ = 1;
  int32_t groupHolds_ = 1;
  EntityWorld* savedWorld_ = nullptr;
  int32_t memberSlot_ = -1;  // index in the world's member list, a hint
  int32_t globalIndex_ = -1;

 public:
  UpdateTimer updateTimer{this};
};

// The frame counter's lowest bit.
uint32_t CurrentFrameParity();

// The global entity array: one WeakRef per listed entity, each entity's
// GlobalIndex naming its entry. Changed by construction and teardown only
// (one thread at a time).
EngineArray& GetGlobalEntityArray();
int32_t GetGlobalEntityCount();
// The entity of an entry; null for a dead entry or an index out of range.
Entity* GetGlobalEntity(int32_t index);
// ResetFrameMarks on every live entity of the global array (as if: the
// entities read the reset marks until they next write them); run once per
// frame before the frame graph, between frames.
void ResetAllEntityFrameMarks();

// The composition of the transform update: local with a parent matrix,
// decomposed into position and rotation (and, scale-aware, scale).
// Without scaleAware the parent's scale does not reach the child; the
// result carries the local matrix's own axis lengths.
void ComposeTransforms(const Matrix4& local, const Matrix4& parent, bool scaleAware, Matrix4* out);

}  // namespace engine
