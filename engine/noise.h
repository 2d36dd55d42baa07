#pragma once
// Smooth coherent noise: one float from a point in 3-D space. Nearby points
// give nearby values, so a quantity driven by it wanders instead of jumping
// from call to call. The same point always gives the same value (the
// lattice's gradients come from a fixed table, not from a generator state).
namespace engine {

// In [0, 1]; 0.5 at every integer lattice point. Non-finite input gives 0.5.
float NoiseAt(float x, float y, float z);

}  // namespace engine
