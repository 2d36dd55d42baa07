#include "engine/noise.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// A fixed shuffle of 0..255, doubled so that corner lookups need no wrap.
struct Permutation {
  std::array<uint8_t, 512> p{};
  Permutation() {
    std::array<uint8_t, 256> base{};
    for (int32_t i = 0; i < 256; ++i) base[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    uint32_t state = 0x9e3779b9u;
    for (int32_t i = 255; i > 0; --i) {
      state = state * 1664525u + 1013904223u;
      const int32_t j = static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(i + 1));
      std::swap(base[static_cast<size_t>(i)], base[static_cast<size_t>(j)]);
    }
    for (int32_t i = 0; i < 512; ++i) p[static_cast<size_t>(i)] = base[static_cast<size_t>(i & 255)];
  }
};

const Permutation& Table() {
  static const Permutation table;
  return table;
}

float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The dot product of the offset with one of twelve edge directions of a cube.
float Gradient(uint8_t hash, float x, float y, float z) {
  const int32_t h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

}  // namespace

float NoiseAt(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.5f;
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const float fz = std::floor(z);
  // Only the low byte of a cell index is used; the cast of a far coordinate
  // goes through a wide integer so it stays defined.
  const auto cell = [](float f) { return static_cast<int32_t>(static_cast<int64_t>(std::fmod(f, 256.0f)) & 255); };
  const int32_t X = cell(fx);
  const int32_t Y = cell(fy);
  const int32_t Z = cell(fz);
  x -= fx;
  y -= fy;
  z -= fz;
  const float u = Fade(x);
  const float v = Fade(y);
  const float w = Fade(z);
  const auto& p = Table().p;
  const int32_t A = p[static_cast<size_t>(X)] + Y;
  const int32_t AA = p[static_cast<size_t>(A)] + Z;
  const int32_t AB = p[static_cast<size_t>(A + 1)] + Z;
  const int32_t B = p[static_cast<size_t>(X + 1)] + Y;
  const int32_t BA = p[static_cast<size_t>(B)] + Z;
  const int32_t BB = p[static_cast<size_t>(B + 1)] + Z;
  const auto at = [&](int32_t i) { return p[static_cast<size_t>(i)]; };
  const float n =
      Lerp(Lerp(Lerp(Gradient(at(AA), x, y, z), Gradient(at(BA), x - 1, y, z), u),
                Lerp(Gradient(at(AB), x, y - 1, z), Gradient(at(BB), x - 1, y - 1, z), u), v),
           Lerp(Lerp(Gradient(at(AA + 1), x, y, z - 1), Gradient(at(BA + 1), x - 1, y, z - 1), u),
                Lerp(Gradient(at(AB + 1), x, y - 1, z - 1), Gradient(at(BB + 1), x - 1, y - 1, z - 1), u), v),
           w);
  const float out = 0.5f + 0.5f * n;
  return out < 0.0f ? 0.0f : (out > 1.0f ? 1.0f : out);
}

}  // namespace engine
