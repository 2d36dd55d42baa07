#pragma once
// Whether the start world can be found before the run starts, searched the
// way the world loader searches it: the StartWorld setting's folder and
// everything below it, then the SecondWorldFolder setting's.
#include <string>

namespace engine {

// Empty when the start world's file is there, when no start world is set,
// or when worlds come from an archive or the resource store (found only
// while loading). Otherwise one line naming the file and the folders it was
// looked for in.
std::string DescribeMissingStartWorld();

}  // namespace engine
