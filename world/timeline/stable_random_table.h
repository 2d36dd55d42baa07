#pragma once
// One hundred fixed random values shared by the timeline's motion code. They
// are drawn once from a generator of seed 0, so every run and every peer of a
// session reads the same values; steps replayed from a copied snapshot
// therefore repeat their results. Filled at module start-up before any reader
// runs; reads take no lock.
#include <cstdint>

namespace engine {

struct StableRandomTable {
  static constexpr int kCount = 100;
  // Draws the values; calling it again draws the same ones.
  static void Fill();
  // The value at key modulo 100.
  static float Get(uint32_t key);
};

}  // namespace engine
