#include "core/entity/entity_world.h"

#include <new>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "engine/memory.h"
#include "engine/time.h"

namespace engine {

EntityWorld* DefaultEntityWorld = nullptr;
EntityWorld* SuspendedEntityWorld = nullptr;
JobNode* EntityWorldsBeginNode = nullptr;
JobNode* EntityWorldsEndNode = nullptr;

namespace {

constexpr uint32_t kWorldPointerWord = ElementWordOf<EntityWorld*>();
const char* const kEmptyName = "";

template <class T, class... Args>
T* NewInEngineMemory(Args... args) {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T(args...) : nullptr;
}

template <class T>
void DeleteFromEngineMemory(T*& object) {
  if (object == nullptr) return;
  T* doomed = object;
  object = nullptr;
  doomed->~T();
  EngineFree(doomed);
}

}  // namespace

// ---------------------------------------------------------------------------
// EntityWorld

EntityWorld::EntityWorld(const char* name, int32_t instanceCount)
    : EntityUpdateGroup(name != nullptr ? name : kEmptyName, nullptr, instanceCount, false) {
  tracksMemberSlots_ = true;
  // Members are cheap: large batches keep the claims few and a parent with
  // its children on one worker.
  batchLimit = WorldBatchLimit;
  SetInstanceMode(RunMembersMode);
}

EntityWorld::~EntityWorld() {
  const int32_t count = GetGlobalEntityCount();
  for (int32_t i = 0; i < count; ++i) {
    Entity* entity = GetGlobalEntity(i);
    if (entity == nullptr) continue;
    if (entity->world_ == this) entity->world_ = nullptr;
    if (entity->savedWorld_ == this) entity->savedWorld_ = nullptr;
    if (entity->GetRunningWorld() == this) __atomic_store_n(&entity->runningWorld_, nullptr, __ATOMIC_RELAXED);
  }
  subWorlds.count = 0;
  subWorlds.Free();
}

void EntityWorld::SetInstanceMode(uint8_t mode) {
  instanceMode_ = mode;
  BroadcastSlot2(mode != 0);
}

int32_t EntityWorld::TotalCount() { return instanceMode_ == HoldMembersMode ? 0 : members_.count; }

void EntityWorld::PrepareFrame() {
  ApplyPending();
  for (int32_t i = 0; i < subWorlds.count; ++i) {
    if (EntityWorld* sub = SubWorldAt(i)) sub->DependOnReplicated(*this);
  }
  if (EntityWorldsBeginNode != nullptr) DependOn(EntityWorldsBeginNode);
  if (EntityWorldsEndNode != nullptr) AddDependent(EntityWorldsEndNode);
}

namespace {

constexpr uint32_t kTransformRuns = Entity::TransformDirty | Entity::ComponentsNeedUpdate;

}  // namespace

// The look-ahead asks only for bits that the frame-mark epochs never
// change, so the stored word answers without the epoch arithmetic.
static_assert(((kTransformRuns | Entity::PushDirtyToChildren) & (Entity::UpdatedParity | Entity::MembershipParity)) == 0,
              "the look-ahead reads no frame mark");
inline uint32_t EntityWorld::LookAheadFlags(const Entity* e) {
  return static_cast<uint32_t>(__atomic_load_n(&e->flagWord_, __ATOMIC_RELAXED));
}

inline const EngineArray* EntityWorld::ListedComponents(const Entity* e) {
  static_assert((Entity::ComponentsListed & Entity::FrameMarkBits) == 0, "the look-ahead reads no frame mark");
  return (LookAheadFlags(e) & Entity::ComponentsListed) != 0 ? &e->components_ : nullptr;
}

namespace {

// What a transform update reads and writes beyond the first line: the three
// matrices, the component list (null: none listed) and the parent link.
void PrefetchTransform(const Entity* e, const TransformAttachment* link, const EngineArray* components) {
  const char* first = reinterpret_cast<const char*>(&e->LocalMatrix());
  const char* last = reinterpret_cast<const char*>(&e->PreviousWorldMatrix() + 1) - 1;
  for (const char* line = first; line <= last; line += 64) __builtin_prefetch(line, 1);
  __builtin_prefetch(last, 1);
  if (components != nullptr) __builtin_prefetch(components);
  if (link != nullptr) __builtin_prefetch(link);
}

}  // namespace

void EntityWorld::PrefetchAhead(int32_t index) const {
  // The update chases pointers from each member to its children and parent;
  // members further down the list are fetched stage by stage, each stage
  // reading only what an earlier one brought in.
  constexpr int32_t kEntityAhead = 20;
  constexpr int32_t kLinksAhead = 14;
  constexpr int32_t kParentAhead = 7;
  constexpr int32_t kChildAhead = 3;
  // Ancestors looked at for a transform that a push from above will run.
  constexpr int32_t kAncestorsAhead = 3;
  const int32_t count = members_.count;
  const auto* items = ArrayItems<GroupMember>(members_);
  // For writing: the update marks the entity first thing.
  auto entityStage = [](const Entity* e) {
    if (e != nullptr) __builtin_prefetch(e, 1);
  };
  auto linksStage = [](const Entity* e) {
    if (e == nullptr) return;
    if (e->children_.count > 0) __builtin_prefetch(e->children_.items);
    // A link of fixed parent is read through the parent's weak block; the
    // link itself only when the transform runs (or for other links).
    if (e->parentBlock_ != nullptr) {
      __builtin_prefetch(e->parentBlock_);
    } else if (e->parentAttachment_ != nullptr) {
      __builtin_prefetch(e->parentAttachment_);
    }
    // Only an entity whose transform runs reads its matrices (and writes
    // the world and previous ones); a still one never brings them in.
    if ((LookAheadFlags(e) & kTransformRuns) != 0) PrefetchTransform(e, e->parentAttachment_, ListedComponents(e));
  };
  auto parentStage = [](const Entity* e) {
    if (e == nullptr) return;
    const bool runs = (LookAheadFlags(e) & kTransformRuns) != 0;
    if (runs && e->parentBlock_ != nullptr) {
      // The composition reads the parent's world matrix, which a still
      // parent has not brought in.
      if (const Entity* parent = static_cast<const Entity*>(e->parentBlock_->Target())) {
        __builtin_prefetch(&parent->WorldMatrix());
      }
    }
    // A still entity under a moved ancestor runs once the ancestor pushes
    // its change down; the ancestors sit just before it in the list.
    if (!runs && e->parentBlock_ != nullptr) {
      const Entity* ancestor = e;
      for (int32_t depth = 0; depth < kAncestorsAhead && ancestor->parentBlock_ != nullptr; ++depth) {
        ancestor = static_cast<const Entity*>(ancestor->parentBlock_->Target());
        if (ancestor == nullptr) break;
        const uint32_t flags = LookAheadFlags(ancestor);
        if ((flags & kTransformRuns) != 0 && (flags & Entity::PushDirtyToChildren) != 0) {
          PrefetchTransform(e, e->parentAttachment_, ListedComponents(e));
          break;
        }
      }
    }
    if (e->children_.count > 0) {
      if (const WeakRefBlock* block = ArrayItems<WeakRef>(e->children_)[0].Block()) __builtin_prefetch(block);
    }
  };
  auto childStage = [](const Entity* e) {
    if (e != nullptr && e->children_.count > 0) {
      if (const WeakRefBlock* block = ArrayItems<WeakRef>(e->children_)[0].Block()) __builtin_prefetch(block->Target());
    }
  };
  // The list itself, a few lines ahead of the furthest stage: its lines
  // compete with the stages' fetches for the hardware's attention.
  constexpr int32_t kListAhead = 48;
  if (index + kListAhead < count) {
    if ((index & 3) == 0) __builtin_prefetch(&items[index + kListAhead]);
  }
  // Away from the end of the list every stage has its member: one test.
  if (index + kEntityAhead < count) {
    entityStage(items[index + kEntityAhead].entity);
    linksStage(items[index + kLinksAhead].entity);
    parentStage(items[index + kParentAhead].entity);
    childStage(items[index + kChildAhead].entity);
    return;
  }
  if (index + kLinksAhead < count) linksStage(items[index + kLinksAhead].entity);
  if (index + kParentAhead < count) parentStage(items[index + kParentAhead].entity);
  if (index + kChildAhead < count) childStage(items[index + kChildAhead].entity);
}

// Inline in both callers: it runs for every member of every frame.
[[gnu::always_inline]] inline void EntityWorld::RunMemberAt(int32_t index, uint32_t parity) {
  PrefetchAhead(index);
  // RunnableMember, spelled out.
  if (index < 0 || index >= members_.count) return;
  Entity* entity = ArrayAt<GroupMember>(members_, index).entity;
  if (entity == nullptr || entity->PlainFlagBits(Entity::TornDown) != 0) return;
  __atomic_store_n(&entity->runningWorld_, this, __ATOMIC_RELAXED);
  if (!Balance()) {
    entity->UpdateAsMember(parity);
    return;
  }
  const int64_t start = GetTimerTicks();
  entity->UpdateAsMember(parity);
  RecordCost(index, TicksToCost(start, GetTimerTicks()));
}

void EntityWorld::RunMember(int32_t index) { RunMemberAt(index, CurrentFrameParity()); }

void EntityWorld::RunItems(int32_t start, int32_t end) {
  const uint32_t parity = CurrentFrameParity();
  for (int32_t i = start; i < end; ++i) RunMemberAt(i, parity);
}

bool EntityWorld::AddSubWorld(EntityWorld* world) {
  if (world == nullptr) return false;
  return subWorlds.Grow(kWorldPointerWord, &world) != nullptr;
}

bool EntityWorld::RemoveSubWorld(EntityWorld* world) {
  auto* items = ArrayItems<EntityWorld*>(subWorlds);
  for (int32_t i = 0; i < subWorlds.count; ++i) {
    if (items[i] != world) continue;
    items[i] = items[subWorlds.count - 1];
    --subWorlds.count;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Barrier nodes and the entity core's worlds

bool CreateEntityWorldNodes() {
  // Kind 1 gives the nodes a worker queue word, so the frame runner submits
  // them with the frame's other nodes and the frame waits for them.
  if (EntityWorldsBeginNode == nullptr) EntityWorldsBeginNode = NewInEngineMemory<JobNode>(&kEmptyName, 1, true, -1);
  if (EntityWorldsEndNode == nullptr) EntityWorldsEndNode = NewInEngineMemory<JobNode>(&kEmptyName, 1, true, -1);
  if (EntityWorldsBeginNode != nullptr) EntityWorldsBeginNode->Slot2(true);
  return true;
}

void DestroyEntityWorldNodes() {
  DeleteFromEngineMemory(EntityWorldsBeginNode);
  DeleteFromEngineMemory(EntityWorldsEndNode);
}

namespace {

bool gFrameMarksRegistered = false;

void RegisterFrameMarkReset() {
  if (gFrameMarksRegistered) return;
  FrameScheduler::PlainFunction function = &ResetAllEntityFrameMarks;
  gFrameMarksRegistered = GetFrameScheduler().preGraphFunctions.Grow(PlainFunctionElementWord, &function) != nullptr;
}

void UnregisterFrameMarkReset() {
  if (!gFrameMarksRegistered) return;
  EngineArray& functions = GetFrameScheduler().preGraphFunctions;
  auto* items = ArrayItems<FrameScheduler::PlainFunction>(functions);
  for (int32_t i = 0; i < functions.count; ++i) {
    if (items[i] == &ResetAllEntityFrameMarks) {
      functions.RemoveAt(i, 1, PlainFunctionElementWord);
      break;
    }
  }
  gFrameMarksRegistered = false;
}

}  // namespace

bool CreateEntityWorlds() {
  CreateEntityWorldNodes();
  if (DefaultEntityWorld == nullptr) DefaultEntityWorld = NewInEngineMemory<EntityWorld>(kEmptyName, -1);
  if (SuspendedEntityWorld == nullptr) {
    SuspendedEntityWorld = NewInEngineMemory<EntityWorld>(kEmptyName, -1);
    if (SuspendedEntityWorld != nullptr) {
      SuspendedEntityWorld->SetInstanceMode(EntityWorld::HoldMembersMode);
      SuspendedEntityWorld->AddSubWorld(DefaultEntityWorld);
    }
  }
  RegisterFrameMarkReset();
  EngineArray& global = GetGlobalEntityArray();
  if (global.capacity < 256) global.Reserve(256, ElementWordOf<WeakRef>());
  return DefaultEntityWorld != nullptr && SuspendedEntityWorld != nullptr && EntityWorldsBeginNode != nullptr &&
         EntityWorldsEndNode != nullptr;
}

void DestroyEntityWorlds() {
  UnregisterFrameMarkReset();
  if (SuspendedEntityWorld != nullptr) SuspendedEntityWorld->RemoveSubWorld(DefaultEntityWorld);
  DeleteFromEngineMemory(DefaultEntityWorld);
  DeleteFromEngineMemory(SuspendedEntityWorld);
  DestroyEntityWorldNodes();
}

// ---------------------------------------------------------------------------
// Named worlds

namespace {

struct NamedWorld {
  InternedString key;
  EntityWorld* world;
};
constexpr uint32_t kNamedWorldWord = ElementWordOf<NamedWorld>();

struct NamedWorldTable {
  EngineArray entries;  // NamedWorld, sorted by the key's address
  ~NamedWorldTable() { entries.Free(); }
};

NamedWorldTable& Table() {
  static NamedWorldTable table;
  return table;
}

uintptr_t KeyValue(InternedString key) { return reinterpret_cast<uintptr_t>(key.CStr()); }

// The first entry whose key is not below `key`.
int32_t LowerBound(const EngineArray& entries, InternedString key) {
  int32_t lo = 0;
  int32_t hi = entries.count;
  const uintptr_t value = KeyValue(key);
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (KeyValue(ArrayAt<NamedWorld>(entries, mid).key) < value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

EntityWorld* FindWorldByName(InternedString key) {
  const EngineArray& entries = Table().entries;
  const int32_t at = LowerBound(entries, key);
  if (at < entries.count && ArrayAt<NamedWorld>(entries, at).key == key) return ArrayAt<NamedWorld>(entries, at).world;
  return nullptr;
}

bool RegisterWorldName(InternedString key, EntityWorld* world) {
  EngineArray& entries = Table().entries;
  const int32_t at = LowerBound(entries, key);
  if (at < entries.count && ArrayAt<NamedWorld>(entries, at).key == key) return false;
  const NamedWorld entry{key, world};
  return entries.InsertAt(at, 1, &entry, kNamedWorldWord) != nullptr;
}

bool UnregisterWorldName(InternedString key) {
  EngineArray& entries = Table().entries;
  const int32_t at = LowerBound(entries, key);
  if (at >= entries.count || ArrayAt<NamedWorld>(entries, at).key != key) return false;
  return entries.RemoveAt(at, 1, kNamedWorldWord);
}

bool Entity::SetWorldByName(const char* name) {
  EntityWorld* world = FindWorldByName(InternedString::FromCString(name));
  if (world == nullptr) return false;
  SetWorld(world, false);
  return true;
}

}  // namespace engine
