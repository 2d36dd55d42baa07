#pragma once
// Generators that several threads step at once, like the engine-wide one
// (random.h): once shared, each of a generator's steps is one atomic
// exchange of its state, so callers never get the same step and a single
// caller sees the sequence it saw before. A shared generator must live to
// the end of the process (a static); at most four are shared.
#include "engine/random.h"

namespace engine {

// False when four are shared already (the generator stays plain).
bool ShareRandomGenerator(RandomGenerator* generator);

}  // namespace engine
