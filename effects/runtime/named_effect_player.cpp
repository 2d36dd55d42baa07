/*
 * Plays effects by type name through one pool per name and stops those whose owner has gone. A
 * play request finds or creates the name's pool, passes the distance and culling test, and is then
 * served by an idle, taken-over or newly created instance. The module installs one process-wide
 * player and a frame-begin callback that looks the player up on each call, so the player can be
 * replaced without registering the callback again. Script classes are registered after the player
 * is set and released before it is deleted.
 */
#include "effects/runtime/named_effect_player.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/scene/model_instance.h"
#include "core/startup/program_entry.h"
#include "effects/runtime/named_effect_classes.h"
#include "effects/types/catalogues.h"
#include "engine/script/script_environment.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/random.h"
#include "render/frame/view_culling.h"
#include "views/view_registry.h"

namespace engine {

namespace {

constinit LogSite g_noEffectType(5, "effects", "no effect type '{}' to play");

// Interned names are keyed by the address of their text, so the order among pools is arbitrary but
// stable while the program runs, and no characters are compared.
uintptr_t NameKey(InternedString name) { return reinterpret_cast<uintptr_t>(name.CStr()); }

// Without an owner or the slot hook the reference is emptied, and the next orphan pass then treats
// the entry as ownerless and stops it.
void PointAtOwner(WeakRef& ref, EffectOwner* owner) {
  WeakRefBlock** (*slotOf)(EffectOwner*) = GetEffectOwnerHooks().weakSlotOf;
  if (owner == nullptr || slotOf == nullptr) {
    ref.Release();
    return;
  }
  ref.Assign(owner, slotOf(owner));
}

NamedEffectPlayer*& ProcessPlayer() {
  static NamedEffectPlayer* player = nullptr;
  return player;
}

// The callback's key and the application it was added to; a null owner means no callback is
// installed.
int32_t g_frameKey = -1;
Application* g_frameOwner = nullptr;

}  // namespace

void EffectPool::Play(EffectOwner* owner, SceneNode* node, TypeCatalogue* types) {
  EffectInstance* chosen = nullptr;
  for (Entry& entry : entries_) {
    if (entry.instance->IsIdle()) {
      PointAtOwner(entry.owner, owner);
      chosen = entry.instance;
      break;
    }
  }
  // A limit of 0 or less skips this branch, so the pool grows by one whenever all its instances
  // are busy.
  if (chosen == nullptr && maxInstances_ > 0 && entries_.size() >= static_cast<size_t>(maxInstances_)) {
    // At the limit a busy instance is taken over as it is: not stopped, not attached again.
    const int32_t j = GlobalRandomGenerator().NextUpTo(maxInstances_ - 1);
    // The clamp keeps the index inside the list whatever is drawn: with a limit of 4 it is 0 to 3,
    // and at least 4 entries exist here.
    Entry& entry = entries_[static_cast<size_t>(std::clamp(j, 0, maxInstances_ - 1))];
    PointAtOwner(entry.owner, owner);
    chosen = entry.instance;
  }
  if (chosen == nullptr) {
    TypeCatalogue* catalogue = types != nullptr ? types : GetEffectModuleClassDesc();
    TypedMemberDesc* type = catalogue != nullptr ? catalogue->FindTypedMember(name_.View()) : nullptr;
    TypedInstance* made = type != nullptr ? CreateInstanceFromEntry(catalogue, type) : nullptr;
    chosen = dynamic_cast<EffectInstance*>(made);
    if (chosen == nullptr) {
      delete made;  // not an effect: nothing can play it
      g_noEffectType.Log({name_.View()});
      return;
    }
    // Attaching happens once, at creation; later plays only change the owner reference and the
    // node.
    chosen->OnAttach(owner, nullptr);
    Entry entry;
    entry.instance = chosen;
    PointAtOwner(entry.owner, owner);
    entries_.push_back(std::move(entry));
  }
  chosen->attachNode = node;
  chosen->Play();
}

void EffectPool::StopOrphans(bool (*removed)(EffectOwner*)) {
  for (Entry& entry : entries_) {
    EffectOwner* owner = entry.owner.GetAs<EffectOwner>();
    // An entry is kept only while its owner is alive and not reported removed; without the hook,
    // being alive is enough.
    if (owner != nullptr && (removed == nullptr || !removed(owner))) continue;
    entry.instance->attachNode = nullptr;
    entry.instance->OnExpired();
  }
}

void EffectPool::ReleaseAll() {
  for (Entry& entry : entries_) entry.instance->Detach();
  entries_.clear();  // drops the owner references
}

EffectPool* NamedEffectPlayer::FindPool(InternedString name) const {
  // The search yields the first pool whose key is not below the name's, so the name must still be
  // compared to tell a hit from an insertion point.
  auto at = std::lower_bound(pools_.begin(), pools_.end(), NameKey(name),
                             [](const EffectPool* pool, uintptr_t key) { return NameKey(pool->Name()) < key; });
  return at != pools_.end() && (*at)->Name() == name ? *at : nullptr;
}

bool NamedEffectPlayer::SomeViewSees(SceneNode* node) const {
  const int32_t count = world.viewCount != nullptr ? world.viewCount() : 0;
  if (count <= 0 || world.viewPosition == nullptr) return false;
  const Float3 at = world.nodePosition != nullptr ? world.nodePosition(node) : Float3{0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    const Float3 view = world.viewPosition(i);
    const float dx = view.x - at.x, dy = view.y - at.y, dz = view.z - at.z;
    // The limit is inclusive: with maxDistance 50, an offset of (30, 0, 40) measures exactly 50
    // and passes.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > maxDistance) continue;
    if (world.viewCulls != nullptr && world.viewCulls(i, at)) continue;
    return true;
  }
  return false;
}

void NamedEffectPlayer::Play(InternedString name, EffectOwner* owner, SceneNode* node) {
  if (!name.IsSet()) return;
  EffectPool* pool = FindPool(name);
  if (pool == nullptr) {
    int32_t limit = 0;
    for (const EffectInstanceLimit& entry : limits_) {
      if (entry.name == name) {
        // The first matching limit wins, and the pool keeps it for its whole life.
        limit = entry.maxInstances;
        break;
      }
    }
    pool = new EffectPool(name, limit);
    // Inserting at the lower bound keeps the list sorted, which FindPool's binary search depends
    // on.
    auto at = std::lower_bound(pools_.begin(), pools_.end(), NameKey(name),
                               [](const EffectPool* p, uintptr_t key) { return NameKey(p->Name()) < key; });
    pools_.insert(at, pool);
  }
  // The default distance of -1 skips this test. A rejected play still leaves its pool behind, with
  // the limit already fixed.
  if (maxDistance > 0.0f && !SomeViewSees(node)) return;
  pool->Play(owner, node, types);
}

void NamedEffectPlayer::StopOrphans() {
  for (EffectPool* pool : pools_) pool->StopOrphans(world.ownerRemoved);
}

void NamedEffectPlayer::ReleaseAll() {
  // The pool's destructor detaches its instances.
  for (EffectPool* pool : pools_) delete pool;
  pools_.clear();
}

NamedEffectWorld EngineNamedEffectWorld() {
  NamedEffectWorld world;
  world.viewCount = [] { return CountViews(); };
  world.viewPosition = [](int32_t i) {
    const View* view = GetView(i);
    return view != nullptr ? view->Position() : Float3{0.0f, 0.0f, 0.0f};
  };
  world.viewCulls = [](int32_t i, const Float3& position) {
    const View* view = GetView(i);
    // A missing view counts as culling, so the origin reported as its position cannot let an
    // effect through.
    return view == nullptr || !FrustumMayContain(ViewFrustumOf(view->viewProjection), position, position);
  };
  world.nodePosition = [](SceneNode* node) { return node != nullptr ? node->worldPosition : Float3{0.0f, 0.0f, 0.0f}; };
  world.ownerRemoved = &OwnerRemoved;
  return world;
}

NamedEffectPlayer* GetNamedEffectPlayer() { return ProcessPlayer(); }

void SetNamedEffectPlayer(NamedEffectPlayer* player) {
  NamedEffectPlayer* old = ProcessPlayer();
  // The new player is in place before the old one is destroyed, so a lookup during that destructor
  // never returns the dying player.
  ProcessPlayer() = player;
  delete old;
}

void StopOrphanEffects() {
  if (NamedEffectPlayer* player = ProcessPlayer()) player->StopOrphans();
}

bool NamedEffectModule::Init() {
  auto* player = new NamedEffectPlayer();
  player->world = EngineNamedEffectWorld();
  SetNamedEffectPlayer(player);
  Application* app = GetCurrentApplication();
  // A repeated start replaces the player but adds no second callback.
  if (app != nullptr && g_frameOwner == nullptr) {
    g_frameKey = app->FrameBeginCallbacks().Add([](Application&) { StopOrphanEffects(); });
    g_frameOwner = app;
  }
  RegisterNamedEffectClasses(GetScriptEnvironment());
  return true;
}

void NamedEffectModule::Shutdown() {
  // The script side lets go first, while the player it wraps still exists.
  ReleaseNamedEffectClasses(GetScriptEnvironment());
  if (g_frameOwner != nullptr) {
    // Removal goes to the remembered application, as the key belongs to its callback list.
    g_frameOwner->FrameBeginCallbacks().Remove(g_frameKey);
    g_frameOwner = nullptr;
    g_frameKey = -1;
  }
  SetNamedEffectPlayer(nullptr);
}

}  // namespace engine
