/*
 * Turns the speed of root bones and a wind into waves that run along chains of bones. The model
 * and hierarchy mode must be set before bones are added, because parents are looked up through the
 * model; BuildChains then measures the distances that the wave functions read. Advance steps the
 * root chain first, since the other chains copy or chase its phases. ApplyChainWaves and
 * RotateBones only pose bones from the state Advance left and step no time. BuildChains gives the
 * root chain no links, so it serves as the reference for the others.
 */
#include "gameobjects/bones/bone_sway.h"

#include <algorithm>
#include <cmath>

#include "core/scene/model_instance.h"
#include "engine/time.h"
#include "gameobjects/bones/bone_collider.h"

namespace engine {

namespace {
// The wind turns slowly: two cosines of the tick clock at unrelated rates.
constexpr float WindFactorX = 0.00021f;
constexpr float WindFactorZ = 0.00033f;
// Each chain's phase wanders by up to this share of its frequency per
// second, and starts between this bound and pi.
constexpr float JitterFactor = 0.5f;
constexpr float StartPhaseLow = 0.5f;
// Every controller starts from this seed, so the same calls draw the same phases and jitter in
// each run.
constexpr uint32_t RandomSeed = 0x5eed5a7u;

bool PositiveFinite(float x) { return std::isfinite(x) && x > 0.0f; }

// Rest 2, moving 6 and ratio 0.25 give 3; ratios of 1 and above, infinity included, give the
// moving value.
float Blend(float rest, float moving, float ratio) {
  if (!(ratio > 0.0f)) return rest;  // not a number counts as rest
  if (ratio >= 1.0f) return moving;
  return rest + (moving - rest) * ratio;
}
}  // namespace

// An angle of 4 becomes 4 - 2 pi, about -2.28. The remainder keeps the sign of its input, so
// negative ones are lifted by a full turn before the shift back. A value that is not finite
// restarts at 0 instead of spoiling every later phase.
float WrapAngle(float radians) {
  if (!std::isfinite(radians)) return 0.0f;
  if (radians >= -kPi && radians <= kPi) return radians;
  float r = std::fmod(radians + kPi, kTwoPi);
  if (r < 0.0f) r += kTwoPi;
  return r - kPi;
}

void SwayChain::AddLink(BoneRecord* item) {
  if (item->node == rootBone) return;
  links.push_back(SwayLink{0.0f, item});
}

BoneSwayController::BoneSwayController() : random_(RandomSeed) {}
BoneSwayController::~BoneSwayController() = default;

void BoneSwayController::ClearChains() {
  rootChain.reset();
  chains.clear();
}

SceneNode* BoneSwayController::ParentOf(const SceneNode* node) const {
  return model_ != nullptr && node != nullptr ? model_->Nodes().GetParent(node) : nullptr;
}

void BoneSwayController::UpdateWorld(SceneNode* node) const {
  if (model_ != nullptr && node != nullptr) model_->Nodes().UpdateWorld(node, model_->world);
}

// Growing the vector can relocate the chains, so pointers or references to them must not be kept
// across this call.
void BoneSwayController::AddChain(SceneNode* rootBone) {
  SwayChain chain;
  chain.rootBone = rootBone;
  chains.push_back(static_cast<SwayChain&&>(chain));
}

bool BoneSwayController::AddLinkUnderParent(SwayChain* chain, BoneRecord* item) {
  const SceneNode* parent = ParentOf(item->node);
  for (size_t i = chain->links.size(); i-- > 0;) {
    if (chain->links[i].item->node == parent) {
      chain->links.push_back(SwayLink{0.0f, item});
      return true;
    }
  }
  return false;
}

// In hierarchy mode the order of calls matters: a parent has to be added before its children for
// them to join its chain. Siblings directly under an unlinked root each start a chain of their
// own, because the search looks at links and not at root bones.
void BoneSwayController::AddBone(BoneRecord* item) {
  if (hierarchyMode == 0) {
    if (!chains.empty()) chains.back().AddLink(item);
    return;
  }
  SceneNode* parent = ParentOf(item->node);
  for (size_t c = chains.size(); c-- > 0;) {
    if (AddLinkUnderParent(&chains[c], item)) return;
  }
  AddChain(parent);
  chains.back().AddLink(item);
}

// Call this after the bones are added: links hold distance 0 until measured here. A repeated call
// also restarts all phases.
void BoneSwayController::BuildChains(SceneNode* rootBone) {
  auto chain = std::make_unique<SwayChain>();
  chain->rootBone = rootBone;
  rootChain = std::move(chain);
  Measure(*rootChain, true);
  for (SwayChain& c : chains) Measure(c, false);
}

// Sums bone lengths from the root outwards: a bone 2 from the root and its child 3 further on get
// distances 2 and 5, and maxDistance becomes 5. The tiny starting maximum keeps later divisions by
// it away from zero.
void BoneSwayController::Measure(SwayChain& chain, bool isRoot) {
  UpdateWorld(chain.rootBone);
  chain.previousRootPosition = chain.rootBone != nullptr ? NodeWorldPosition(chain.rootBone) : Float3{};
  chain.maxDistance = 0.000001f;
  for (size_t i = 0; i < chain.links.size(); ++i) {
    SceneNode* bone = chain.links[i].item->node;
    SceneNode* reference = chain.rootBone;
    float base = 0.0f;
    if (hierarchyMode == 0) {
      if (i > 0) {
        reference = chain.links[i - 1].item->node;
        base = chain.links[i - 1].distance;
      }
    } else {
      const SceneNode* parent = ParentOf(bone);
      if (parent != chain.rootBone) {
        // A parent that is neither the root nor an earlier link is measured
        // against the root.
        for (size_t j = i; j-- > 0;) {
          if (chain.links[j].item->node == parent) {
            reference = chain.links[j].item->node;
            base = chain.links[j].distance;
            break;
          }
        }
      }
    }
    // The world matrix has to be current before its position is read below.
    UpdateWorld(bone);
    const Float3 from = reference != nullptr ? NodeWorldPosition(reference) : Float3{};
    chain.links[i].distance = base + Distance(NodeWorldPosition(bone), from);
    chain.maxDistance = std::max(chain.maxDistance, chain.links[i].distance);
  }
  // The root chain draws no random number and starts at phase 0. For the others, an offset of 2
  // with a rest lag of 0.25 starts both phases at 1.5.
  chain.phaseOffset = isRoot ? 0.0f : random_.NextFloatInRange(StartPhaseLow, kPi);
  chain.phase1 = chain.phase2 = (1.0f - restPhaseLag) * chain.phaseOffset;
}

// The two cosines repeat after about 30 and 19 seconds of millisecond ticks. Dividing by the
// length leaves only the direction to vary, while the strength stays constant; when both cosines
// are near zero there is no direction and so no wind.
Float3 BoneSwayController::ComputeWind(float tick) const {
  const float x = std::cos(tick * WindFactorX);
  const float z = std::cos(tick * WindFactorZ);
  const float q = x * x + z * z;
  if (q < BoneEpsilon) return Float3{};
  return Float3{x, 0.0f, z} * (windStrength / std::sqrt(q));
}

void BoneSwayController::Advance(float dt) { AdvanceAt(dt, static_cast<float>(GetTickMilliseconds())); }

void BoneSwayController::AdvanceAt(float dt, float tick) {
  // The root speed divides by the step: a step at or below epsilon moves
  // nothing.
  if (!enabled || !(dt > BoneEpsilon) || !std::isfinite(dt)) return;
  const Float3 wind = ComputeWind(tick);
  if (rootChain != nullptr) UpdatePhase(*rootChain, dt, wind, true);
  for (SwayChain& c : chains) UpdatePhase(c, dt, wind, false);
}

void BoneSwayController::UpdatePhase(SwayChain& chain, float dt, const Float3& wind, bool isRoot) {
  // Motion comes first because the phase step below uses the frequency it sets.
  UpdateMotion(chain, dt, wind, isRoot);
  const SwayChain* root = rootChain.get();
  if (syncChains && !isRoot && root != nullptr) {
    chain.phase1 = root->phase1;
    chain.phase2 = root->phase2;
  } else {
    // Frequency is in turns per second: at 1, a step of 0.5 seconds advances the phase by pi.
    chain.phase1 = WrapAngle(chain.phase1 + dt * kTwoPi * chain.frequency);
    if (secondWave) chain.phase2 = WrapAngle(chain.phase2 + dt * kTwoPi * chain.frequency * secondFrequencyRatio);
  }
  if (isRoot || root == nullptr) return;
  const float a = std::fabs(chain.frequency * JitterFactor);
  const float jitter = random_.NextFloatInRange(-a, a);
  chain.phaseOffset = WrapAngle(chain.phaseOffset + jitter * dt);
  // The correction is limited to half the frequency in radians per second. At frequency 2 and a
  // step of 0.02 that is 0.02 radians, against about 0.25 for the wave itself, so a chain drifts
  // towards its target without a visible jump.
  const float m = chain.frequency * 0.5f * dt;
  auto catchUp = [&](float rootPhase, float& own) {
    // Wrapping the difference makes the phase take the shorter way round.
    const float diff = WrapAngle((1.0f - chain.phaseLag) * chain.phaseOffset + rootPhase - own);
    if (syncChains) {
      own += diff;
    } else {
      own += std::clamp(diff, -std::fabs(m), std::fabs(m));
    }
  };
  catchUp(root->phase1, chain.phase1);
  catchUp(root->phase2, chain.phase2);
}

void BoneSwayController::UpdateMotion(SwayChain& chain, float dt, const Float3& wind, bool isRoot) {
  const SwayChain* root = rootChain.get();
  if (syncChains && !isRoot && root != nullptr) {
    chain.speedRatio = root->speedRatio;
    chain.frequency = root->frequency;
    chain.phaseLag = root->phaseLag;
    chain.amplitude = root->amplitude;
    chain.wavelength = root->wavelength;
    chain.swingDirection = root->swingDirection;
    return;
  }
  // Without a root bone the old position is reused, so the chain's own speed is zero.
  const Float3 position = chain.rootBone != nullptr ? NodeWorldPosition(chain.rootBone) : chain.previousRootPosition;
  Float3 v = (position - chain.previousRootPosition) * (1.0f / dt);
  chain.previousRootPosition = position;
  if (DriftEnabled) v += DriftVelocity;
  const float speed = Length(v);
  // With a reference speed of 0 this is infinite when moving and not a number at rest; Blend and
  // the test for t turn these into the moving and the rest values.
  chain.speedRatio = speed * (1.0f / referenceSpeed);
  if (LengthSquared(v) >= BoneEpsilon) {
    // This vector points against the motion with length motionStrength; the swing shifts from the
    // wind to it as the speed ratio goes from 0 to 1.
    const Float3 m = v * (-motionStrength / speed);
    const float t = chain.speedRatio > 0.0f ? std::min(chain.speedRatio, 1.0f) : 0.0f;
    chain.swingDirection = wind + (m - wind) * t;
  } else {
    chain.swingDirection = wind;
  }
  const float r = chain.speedRatio;
  chain.frequency = Blend(restFrequency, movingFrequency, r);
  chain.phaseLag = Blend(restPhaseLag, movingPhaseLag, r);
  chain.amplitude = Blend(restAmplitude, movingAmplitude, r);
  chain.wavelength = Blend(restWavelength, movingWavelength, r);
}

bool BoneSwayController::WaveAt(const SwayChain& chain, float distance, float* w1, float* w2) const {
  // The wavelength belongs to the whole chain, so callers give up on the chain when this fails. At
  // wavelength 4, a link at distance 1 trails the root by a quarter turn.
  if (!PositiveFinite(chain.wavelength)) return false;
  const float k = distance * kTwoPi / chain.wavelength;
  *w1 = std::cos(chain.phase1 - k);
  *w2 = 0.0f;
  if (secondWave) {
    if (!PositiveFinite(secondWavelengthRatio)) return false;
    *w2 = std::cos(chain.phase2 - k / secondWavelengthRatio);
  }
  return true;
}

void BoneSwayController::ApplyChainWaves() {
  if (!enabled) return;
  for (SwayChain& c : chains) DisplaceBones(c);
}

// Pushes start from each node's current world position, so a second call without refreshed
// matrices adds to the first.
void BoneSwayController::DisplaceBones(SwayChain& chain) {
  if (chain.links.empty() || chain.rootBone == nullptr) return;
  Float3 a = NodeWorldPosition(chain.links.back().item->node) - NodeWorldPosition(chain.rootBone);
  if (LengthSquared(a) < BoneEpsilon) return;
  a = a * (1.0f / Length(a));
  const Float3 c = Cross(a, chain.swingDirection);
  Float3 p = chain.swingDirection;
  if (LengthSquared(c) >= BoneEpsilon) {
    // The double cross product leaves the part of the swing across the chain, reversed: chain (0,
    // 1, 0) and swing (1, 1, 0) give (-1, 0, 0).
    p = Cross(a, c);
    if (LengthSquared(p) < BoneEpsilon) return;
    p = p * (1.0f / Length(p));
  }
  const float swing = Length(chain.swingDirection);
  for (SwayLink& link : chain.links) {
    float w1 = 0.0f, w2 = 0.0f;
    if (!WaveAt(chain, link.distance, &w1, &w2)) return;
    const float s = link.distance / chain.maxDistance;
    float h = (secondWave ? w1 + w2 * secondWaveWeight : w1) * s * swing;
    // The clearance caps movement along p only; negative values pass unchanged.
    h = std::min(h, link.item->clearance);
    const Float3 moved = NodeWorldPosition(link.item->node) + p * h;
    if (!std::isfinite(moved.x) || !std::isfinite(moved.y) || !std::isfinite(moved.z)) continue;
    SetNodeWorldPosition(link.item->node, moved);
  }
}

void BoneSwayController::RotateBones() {
  if (!enabled) return;
  // Amplitude matters only for turning; DisplaceBones scales by the length of the swing instead.
  if (std::fabs(restAmplitude) < BoneEpsilon && std::fabs(movingAmplitude) < BoneEpsilon) return;
  for (SwayChain& c : chains) RotateChain(c);
}

void BoneSwayController::RotateChain(SwayChain& chain) {
  // The default axis of 3 means no turning until SetAxis picks 0, 1 or 2.
  if (axis < 0 || axis > 2) return;
  for (SwayLink& link : chain.links) {
    float w1 = 0.0f, w2 = 0.0f;
    if (!WaveAt(chain, link.distance, &w1, &w2)) return;
    const float value = secondWave ? w1 + w2 : w1;
    const float sign = link.item->FlipsSway() ? -1.0f : 1.0f;
    // The turn grows with distance: a wave value of 1, amplitude 0.2 and a link halfway along give
    // 0.1 radians.
    const float angle = value * sign * chain.amplitude * (link.distance / chain.maxDistance);
    if (!std::isfinite(angle)) continue;
    Matrix4& world = link.item->node->world;
    if (axis == 0) {
      world.RotateX(angle, MatrixOrder::Local);
    } else if (axis == 1) {
      world.RotateY(angle, MatrixOrder::Local);
    } else {
      world.RotateZ(angle, MatrixOrder::Local);
    }
  }
}

}  // namespace engine
