#pragma once
// Particle effects played where something hit (a shot's impact, a spawn on
// a surface): each is an instance of an effect type of the effect module
// catalogue that no object owns, placed at the hit point and facing along
// the hit normal. The player keeps what it plays, updates it once a frame
// and lets go of each instance once it has run out; at most MaxHitEffects
// run at once, the oldest making room for a new one.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"

namespace engine::phx {
struct RayHit;
}

namespace engine {

class EffectInstance;
class TypeCatalogue;

struct HitEffect {
  EffectInstance* instance = nullptr;  // owned by the player
  InternedString type;
  Float3 position;
  Float3 normal;
  Matrix4 transform;
};

class HitEffectPlayer {
 public:
  static constexpr size_t MaxHitEffects = 128;

  HitEffectPlayer() = default;
  ~HitEffectPlayer() { ReleaseAll(); }
  HitEffectPlayer(const HitEffectPlayer&) = delete;
  HitEffectPlayer& operator=(const HitEffectPlayer&) = delete;

  // Plays the effect type at the hit: at the hit's position and along its
  // normal when it holds a hit, else at the transform's translation along
  // its up axis (row 1). False for an empty name or a name that is no
  // effect type (logged).
  bool PlayAtHit(InternedString type, const phx::RayHit& hit, const Matrix4& transform);
  // Updates every instance by the frame time and releases those that have
  // run out.
  void Step(float frameTime);
  void ReleaseAll();

  const std::vector<HitEffect>& Playing() const { return playing_; }
  // Every effect played since the player was made.
  int32_t PlayedCount() const { return played_; }

  // Where effect types are looked up by name; null: the effect module types.
  TypeCatalogue* types = nullptr;

 private:
  std::vector<HitEffect> playing_;
  int32_t played_ = 0;
};

// The process-wide player, null while the particle runtime does not run.
HitEffectPlayer* GetHitEffectPlayer();
// Makes the process-wide player and adds its step to the beginning of each
// frame of the running application; the stop takes the step out and
// releases what still plays. Each only once in a row.
void StartHitEffects();
void StopHitEffects();
// The particle runtime's play call at a hit: the process-wide player's
// PlayAtHit; false while the runtime does not run.
bool PlayParticleEffectAtHit(InternedString type, const phx::RayHit& hit, const Matrix4& transform);

}  // namespace engine
