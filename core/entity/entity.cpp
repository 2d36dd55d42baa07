#include "core/entity/entity.h"

#include <new>

#include "core/entity/entity_component.h"
#include "core/entity/entity_world.h"
#include "core/entity/slot_pool.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t kWeakRefWord = ElementWordOf<WeakRef>();

// Entities are made in the order a frame walks them (a hierarchy parent
// first) far more often than not, so they come from a pool of their own.
// It lives for the whole process, like the global array below.
static_assert(sizeof(Entity) % alignof(Entity) == 0, "pool slots keep the entity's alignment");
SlotPool& GetEntityPool() {
  static SlotPool* pool = new SlotPool(sizeof(Entity));
  return *pool;
}

// The array lives for the whole process: entities may still be released
// from static destructors.
EngineArray& GlobalArray() {
  static EngineArray* array = new EngineArray();
  return *array;
}

inline uint32_t ParityBit(uint32_t bit, uint32_t parity) { return parity != 0 ? bit : 0u; }

}  // namespace

uint32_t CurrentFrameParity() {
  // Asked for every entity each frame: the scheduler lives for the whole
  // process, so its counter's address is looked up once.
  static const uint32_t* const counter = &GetFrameScheduler().frameCounter;
  return *counter & 1u;
}

EngineArray& GetGlobalEntityArray() { return GlobalArray(); }

int32_t GetGlobalEntityCount() { return GlobalArray().count; }

Entity* GetGlobalEntity(int32_t index) {
  const EngineArray& array = GlobalArray();
  if (index < 0 || index >= array.count) return nullptr;
  return ArrayAt<WeakRef>(array, index).GetAs<Entity>();
}

uint64_t Entity::markEpoch_ = 0;

void ResetAllEntityFrameMarks() {
  // A new epoch instead of a pass: every entity of the global array reads
  // the reset marks until it writes its own. The epoch skips the pinned
  // value when it wraps.
  const uint32_t marks = CurrentFrameParity() != 0 ? Entity::MembershipParity : Entity::UpdatedParity;
  uint32_t epoch = static_cast<uint32_t>(__atomic_load_n(&Entity::markEpoch_, __ATOMIC_RELAXED) >> 32) + 1;
  if (epoch == Entity::PinnedMarkEpoch) epoch = 0;
  __atomic_store_n(&Entity::markEpoch_, static_cast<uint64_t>(epoch) << 32 | marks, __ATOMIC_RELAXED);
}

void Entity::PinFrameMarks() {
  uint64_t word = __atomic_load_n(&flagWord_, __ATOMIC_RELAXED);
  for (;;) {
    const uint32_t flags = EffectiveFlags(word, __atomic_load_n(&markEpoch_, __ATOMIC_RELAXED));
    if (__atomic_compare_exchange_n(&flagWord_, &word, static_cast<uint64_t>(PinnedMarkEpoch) << 32 | flags, true,
                                    __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Life

Entity* Entity::Create(const char* name, EntityWorld* world) {
  void* memory = GetEntityPool().Allocate();
  if (memory == nullptr) return nullptr;
  return ::new (memory) Entity(name, world);
}

Entity::Entity(const char* /*name*/, EntityWorld* world) {
  const uint32_t parity = CurrentFrameParity();
  // Marks written now count in the current epoch; without a global slot
  // (below) they are pinned.
  flagWord_ = (__atomic_load_n(&markEpoch_, __ATOMIC_RELAXED) & ~static_cast<uint64_t>(0xffffffffu)) |
              (TransformDirty | InheritRotation | InheritPosition | Active | ParityBit(UpdatedParity, parity));

  EntityWorld* target = world != nullptr ? world : DefaultEntityWorld;
  if (target != nullptr && SuspendedEntityWorld != nullptr) {
    target->Add(this, false);
    world_ = target;
    SetBitTo(MembershipParity, parity != 0);
  }

  EngineArray& array = GlobalArray();
  const int32_t index = array.count;
  if (void* slot = array.Grow(kWeakRefWord)) {
    auto* ref = ::new (slot) WeakRef();
    ref->Assign(this);
    globalIndex_ = index;
  }
  if (globalIndex_ < 0) PinFrameMarks();
}

Entity::~Entity() = default;

void Entity::Release() {
  if (--refCount_ > 0) return;
  if (IsTornDown()) return;
  TearDown();
}

WeakRefBlock* Entity::GetWeakBlock() { return WeakRefBlock::GetOrCreate(&weakBlock_, this); }

void Entity::AcquireGroupHold() { AtomicIncrement(&groupHolds_); }

void Entity::ReleaseGroupHold() {
  if (AtomicDecrement(&groupHolds_) != 0) return;
  this->~Entity();
  GetEntityPool().Free(this);
}

void Entity::TellWorldChanged(EntityWorld* world) {
  for (int32_t i = 0; i < components_.count; ++i) {
    if (EntityComponent* component = ComponentAt(i)) component->OnWorldChanged(world);
  }
}

void Entity::TearDown() {
  const uint32_t parity = CurrentFrameParity();
  ClearParentAttachment();

  // Leave the world. A suspended entity leaves the suspended world as well,
  // so that world never lists a dead entity; the deferred removal keeps the
  // memory until it is applied.
  if (world_ != nullptr) {
    EntityWorld* world = world_;
    world->Remove(this, false);
    world_ = nullptr;
    SetBitTo(MembershipParity, parity != 0);
    if (world != SuspendedEntityWorld) TellWorldChanged(nullptr);
  }
  savedWorld_ = nullptr;

  // Global slot: swap with the last entry.
  EngineArray& array = GlobalArray();
  const int32_t index = globalIndex_;
  if (index >= 0 && index < array.count) {
    auto* items = ArrayItems<WeakRef>(array);
    const int32_t last = array.count - 1;
    if (index != last) {
      items[index] = items[last];
      if (auto* moved = items[index].GetAs<Entity>()) moved->globalIndex_ = index;
    }
    items[last].Release();
    --array.count;
  }
  // Out of the global array: no later reset reaches it.
  if (globalIndex_ >= 0) PinFrameMarks();
  globalIndex_ = -1;

  ClearWeakRefArray(&children_);

  components_.count = 0;
  components_.Free();
  MarkComponentsListed();

  WeakRefBlock::DetachTarget(&weakBlock_);

  updateTimer.Shutdown();

  ClearFlagBits(Active);
  SetFlagBits(TornDown);
  ReleaseGroupHold();
}

// ---------------------------------------------------------------------------
// World membership

void Entity::SetWorld(EntityWorld* world, bool immediate) {
  if (world == world_) return;
  if (world_ != nullptr && world_ == SuspendedEntityWorld) return;
  if (world_ != nullptr) world_->Remove(this, immediate);
  if (world != nullptr) world->Add(this, immediate);
  world_ = world;
  const bool parity = CurrentFrameParity() != 0;
  SetBitTo(MembershipParity, immediate ? !parity : parity);
  TellWorldChanged(world);
}

EntityWorld* Entity::GetUpdateWorld() const { return UpdateWorldFor(CurrentFrameParity()); }

void Entity::SetActive(bool active) {
  if (IsActive() == active) return;
  SetBitTo(Active, active);
  for (int32_t i = 0; i < components_.count; ++i) {
    if (EntityComponent* component = ComponentAt(i)) component->OnActiveChanged(active);
  }
}

bool Entity::IsSuspended() const { return world_ != nullptr && world_ == SuspendedEntityWorld; }

void Entity::Suspend() {
  EntityWorld* suspended = SuspendedEntityWorld;
  if (suspended == nullptr) return;
  const bool parity = CurrentFrameParity() != 0;
  for (Entity* entity = this; entity != nullptr; entity = entity->GetParentEntity()) {
    if (entity->world_ == suspended) continue;
    if (entity->world_ != nullptr) {
      entity->world_->Remove(entity, false);
      entity->savedWorld_ = entity->world_;
    } else {
      entity->savedWorld_ = nullptr;
    }
    suspended->Add(entity, false);
    for (int32_t i = 0; i < entity->components_.count; ++i) {
      if (EntityComponent* component = entity->ComponentAt(i)) component->OnSuspend();
    }
    entity->world_ = suspended;
    entity->SetBitTo(MembershipParity, parity);
  }
}

void Entity::Resume() {
  EntityWorld* suspended = SuspendedEntityWorld;
  if (suspended == nullptr) return;
  for (Entity* entity = this; entity != nullptr; entity = entity->GetParentEntity()) {
    if (entity->world_ != suspended) continue;
    suspended->Remove(entity, false);
    entity->world_ = entity->savedWorld_;
    if (entity->world_ != nullptr) entity->world_->Add(entity, false);
    entity->savedWorld_ = nullptr;
    for (int32_t i = 0; i < entity->components_.count; ++i) {
      if (EntityComponent* component = entity->ComponentAt(i)) component->OnResume();
    }
  }
}

void Entity::SetSuspended(bool suspended) {
  if (suspended) {
    Suspend();
  } else {
    Resume();
  }
}

void Entity::ResetFrameMarks() {
  const uint32_t marks = CurrentFrameParity() != 0 ? MembershipParity : UpdatedParity;
  ChangeFlags(marks, FrameMarkBits & ~marks);
}

// ---------------------------------------------------------------------------
// The per-frame update

bool Entity::Update(EntityWorld* parentWorld) { return UpdateAt(parentWorld, CurrentFrameParity()); }

bool Entity::UpdateAt(EntityWorld* parentWorld, uint32_t parity) {
  if (parentWorld == nullptr) return UpdateAsMember(parity);
  const uint32_t flags = Flags();
  if ((flags & Active) == 0) return false;
  if (ParentEntityOfLink() != nullptr) {
    const uint32_t updatedMark = parity != 0 ? UpdatedParity : 0u;
    if ((flags & UpdatedParity) != updatedMark && parentWorld != UpdateWorldOf(flags, parity)) return false;
  }
  return UpdateBody(flags, parentWorld, parity);
}

bool Entity::UpdateBody(uint32_t flags, EntityWorld* parentWorld, uint32_t parity) {
  static_assert(((ClearedAfterUpdate | PushDirtyToChildren | TornDown | ComponentsListed) & FrameMarkBits) == 0,
                "bits read straight from the word carry no frame mark");
  bool updated = false;
  if ((flags & (TransformDirty | ComponentsNeedUpdate)) != 0) {
    UpdateTransform();
    ClearFlagBits(TransformDirty);
    updated = true;
  }
  if (children_.count > 0) UpdateChildrenAt(parentWorld != nullptr, parentWorld, parity);
  if (PlainFlagBits(ClearedAfterUpdate) != 0) ClearFlagBits(ClearedAfterUpdate);
  return updated;
}

void Entity::UpdateChildren(bool useGivenWorld, EntityWorld* world) {
  UpdateChildrenAt(useGivenWorld, world, CurrentFrameParity());
}

void Entity::UpdateChildrenAt(bool useGivenWorld, EntityWorld* world, uint32_t parity) {
  EntityWorld* childWorld = useGivenWorld ? world : nullptr;
  bool worldKnown = useGivenWorld;
  int32_t i = 0;
  while (i < children_.count) {
    auto* items = ArrayItems<WeakRef>(children_);
    auto* child = items[i].GetAs<Entity>();
    if (child == nullptr) {
      // A dead child: the last entry takes its place and is looked at next.
      SwapRemoveChildAt(i);
      continue;
    }
    if (PlainFlagBits(PushDirtyToChildren) != 0) child->SetFlagBits(MatrixChangedMark);
    if (!worldKnown) {
      childWorld = UpdateWorldFor(parity);
      worldKnown = true;
    }
    child->UpdateAt(childWorld, parity);
    ++i;
  }
}

// ---------------------------------------------------------------------------
// Cycle guard of the attach operations

bool Entity::WouldMakeCycle(const Entity* parent) const {
  for (const Entity* e = parent; e != nullptr; e = e->ParentEntityOfLink()) {
    if (e == this) return true;
  }
  return false;
}

}  // namespace engine
