/*
 * Plays one-shot effects at physics hits: a type name is looked up in a catalogue, an instance is
 * made, placed and started, and the player keeps it until it finishes. One global player is
 * stepped by a callback at the start of each application frame. StartHitEffects must run first, as
 * PlayParticleEffectAtHit returns false without a player.
 */
#include "effects/runtime/hit_effects.h"

#include "core/startup/program_entry.h"
#include "core/jobs/frame_pacing.h"
#include "effects/runtime/effect_instance.h"
#include "effects/types/catalogues.h"
#include "engine/application.h"
#include "engine/log.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

constinit LogSite g_noHitEffectType(5, "effects", "no effect type '{}' to play at a hit");

HitEffectPlayer* g_player = nullptr;
int32_t g_frameKey = -1;
// The application that took the callback, remembered so that the key is removed from that one and
// not from whichever is current at shutdown.
Application* g_frameOwner = nullptr;

Float3 ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

bool HitEffectPlayer::PlayAtHit(InternedString type, const phx::RayHit& hit, const Matrix4& transform) {
  if (!type.IsSet() || type.View().empty()) return false;
  TypeCatalogue* catalogue = types != nullptr ? types : GetEffectModuleClassDesc();
  // Each lookup passes null on to the next, so a missing catalogue, an unknown type and an
  // instance that is no effect all end in the one failure branch below.
  TypedMemberDesc* entry = catalogue != nullptr ? catalogue->FindTypedMember(type.View()) : nullptr;
  TypedInstance* made = entry != nullptr ? CreateInstanceFromEntry(catalogue, entry) : nullptr;
  auto* instance = dynamic_cast<EffectInstance*>(made);
  if (instance == nullptr) {
    delete made;  // not an effect: nothing can play it
    g_noHitEffectType.Log({type.View()});
    return false;
  }
  HitEffect played;
  played.instance = instance;
  played.type = type;
  played.transform = transform;
  played.position = hit.HasHit() ? ToFloat3(hit.GetPosition()) : transform.GetTranslation();
  Vector4 normal;
  // Without a hit normal, row 1 of the transform is used. Normalizing needs a length above 1e-6
  // (1e-12 squared): (0, 2, 0) becomes (0, 1, 0), and a zero vector is replaced by (0, 1, 0)
  // instead of being divided by its length.
  played.normal = hit.HasHit() && hit.GetNormal(&normal)
                      ? ToFloat3(normal)
                      : Float3{transform.m[1][0], transform.m[1][1], transform.m[1][2]};
  played.normal = LengthSquared(played.normal) > 1e-12f ? Normalize(played.normal) : Float3{0.0f, 1.0f, 0.0f};
  // At the limit the oldest effect gives way. It is at the front because new ones are appended and
  // Step keeps their order.
  if (playing_.size() >= MaxHitEffects) {
    playing_.front().instance->Detach();
    playing_.erase(playing_.begin());
  }
  // Without an owner the instance's emitters start at its transform source.
  instance->SetTransformSource(&played.position, &played.normal);
  instance->OnAttach(nullptr, nullptr);
  instance->Play();
  playing_.push_back(played);
  ++played_;
  return true;
}

// Updates and compacts the list in one pass. With A, B and C playing and B finished, B is
// detached, C moves to slot 1 and the list shrinks to 2. A detached instance is not touched again.
void HitEffectPlayer::Step(float frameTime) {
  size_t kept = 0;
  for (size_t i = 0; i < playing_.size(); ++i) {
    HitEffect& effect = playing_[i];
    effect.instance->UpdateIfActive(nullptr, frameTime);
    if (effect.instance->IsFinished()) {
      effect.instance->Detach();
      continue;
    }
    if (kept != i) playing_[kept] = effect;
    ++kept;
  }
  playing_.resize(kept);
}

void HitEffectPlayer::ReleaseAll() {
  for (HitEffect& effect : playing_) effect.instance->Detach();
  playing_.clear();
}

HitEffectPlayer* GetHitEffectPlayer() { return g_player; }

void StartHitEffects() {
  // A second start changes nothing. Without a current application the player exists, but no frame
  // callback steps it.
  if (g_player != nullptr) return;
  g_player = new HitEffectPlayer();
  Application* app = GetCurrentApplication();
  if (app != nullptr) {
    g_frameKey = app->FrameBeginCallbacks().Add([](Application&) {
      if (g_player != nullptr) g_player->Step(FrameDeltaTime);
    });
    g_frameOwner = app;
  }
}

void StopHitEffects() {
  if (g_frameOwner != nullptr) {
    // The callback goes before the player it steps is deleted. A second stop finds both pointers
    // null and does nothing.
    g_frameOwner->FrameBeginCallbacks().Remove(g_frameKey);
    g_frameOwner = nullptr;
    g_frameKey = -1;
  }
  delete g_player;
  g_player = nullptr;
}

bool PlayParticleEffectAtHit(InternedString type, const phx::RayHit& hit, const Matrix4& transform) {
  return g_player != nullptr && g_player->PlayAtHit(type, hit, transform);
}

}  // namespace engine
