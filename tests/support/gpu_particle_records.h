#pragma once
// An emitter's records for the GPU particle pool written straight, in the
// layouts its passes read (the effects write them through their upload
// tables): one constant record with its ramp and curve slots, a state
// record at a place, and spawn requests naming both.
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/scenedraw/gpu_particle_pool.h"

namespace engine::testing {

struct GpuEmitterRecord {
  float speedMin = 0.0f, speedMax = 0.0f;
  float spread = 0.0f;
  Float3 force;
  float lifetimeMin = 1.0f, lifetimeMax = 1.0f;
  float sizeMin = 0.1f, sizeMax = 0.1f;  // the quads' half widths
  float drag = 0.0f;
  uint32_t drawBits = 0;
  uint32_t colour = 0xffffffffu;  // A << 24 | R << 16 | G << 8 | B, the whole life
  // Where the particles start round the place: 0 at it; 1 a shell between
  // two radii; 2 a box of half extents; 3 a disc across the direction of
  // a radius, with a cone of directions of a half angle.
  uint32_t shape = 0;
  float shellRadii[2] = {};
  Float3 boxHalf;
  float discRadius = 0.0f, cone = 0.0f;
  float speedCurve = 1.0f;  // the speed curve's value over the whole life
};

inline uint16_t HalfOf(float value) {
  // Normal values only (the records' lifetimes): sign, exponent, mantissa.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xffu) - 127 + 15;
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7bffu);
  return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | ((bits >> 13) & 0x3ffu));
}

// Uploads the four tables with the record at slot 0 (the ramp and the
// curves too, the curves all ones) and a state record at `position`.
inline bool UploadEmitterRecord(GpuParticlePool& pool, const GpuEmitterRecord& r, const Float3& position) {
  std::vector<uint32_t> constants(GpuParticleTableBytes[0] / 4, 0u);
  auto f = [&](size_t word, float value) { std::memcpy(&constants[word], &value, 4); };
  f(1, r.speedMin), f(2, r.speedMax), f(3, r.spread);
  f(4, r.force.x), f(5, r.force.y), f(6, r.force.z);
  constants[7] = HalfOf(r.lifetimeMin) | static_cast<uint32_t>(HalfOf(r.lifetimeMax)) << 16;
  f(8, r.sizeMin), f(9, r.sizeMax), f(12, r.drag);
  f(32, 1.0f), f(34, 1.0f);
  constants[14] = r.shape;
  f(20, r.shellRadii[0]), f(21, r.shellRadii[1]);
  if (r.shape == 2) f(23, r.boxHalf.x), f(24, r.boxHalf.y), f(25, r.boxHalf.z);
  if (r.shape == 3) f(23, r.discRadius), f(28, r.cone);
  constants[37] = r.drawBits;
  std::vector<uint32_t> ramp(GpuParticleTableBytes[1] / 4, r.colour);
  std::vector<float> curves(GpuParticleTableBytes[2] / 4, 1.0f);
  for (size_t i = 128; i < 192; ++i) curves[i] = r.speedCurve;  // slot 0's third curve
  std::vector<float> states(GpuParticleTableBytes[3] / 4, 0.0f);
  const float place[8] = {position.x, position.y, position.z, 0.0f, position.x, position.y, position.z, 0.0f};
  std::memcpy(states.data(), place, sizeof(place));
  uint32_t bits = 7;
  std::memcpy(&states[15], &bits, 4);
  return pool.UploadTable(GpuParticleTable::Constants, constants.data(), constants.size() * 4) &&
         pool.UploadTable(GpuParticleTable::Ramps, ramp.data(), ramp.size() * 4) &&
         pool.UploadTable(GpuParticleTable::Curves, curves.data(), curves.size() * 4) &&
         pool.UploadTable(GpuParticleTable::States, states.data(), states.size() * 4);
}

// A request of `count` particles of the record at slot 0, thrown along
// `direction` (unit) at `speed` (0: the record's speed range).
inline GpuParticleSpawn EmitterSpawn(int32_t count, const Float3& direction, float speed, uint32_t seed = 1) {
  GpuParticleSpawn spawn;
  auto f = [&](size_t word, float value) { std::memcpy(&spawn.words[word], &value, 4); };
  spawn.words[0] = seed;
  spawn.words[2] = static_cast<uint32_t>(count);
  f(3, 1.0f);
  f(8, direction.x), f(9, direction.y), f(10, direction.z), f(11, speed);
  const Float3 second = std::fabs(direction.x) < 0.9f ? Float3{1.0f, 0.0f, 0.0f} : Float3{0.0f, 1.0f, 0.0f};
  f(12, second.x), f(13, second.y), f(14, second.z);
  return spawn;
}

}  // namespace engine::testing
