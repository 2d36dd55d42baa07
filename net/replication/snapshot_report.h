#pragma once
#include <cstdio>

namespace engine {

// A client replicator beside a host one: the host replicates objects of a
// declared network class, changes some each frame and removes a few, each
// update read by the client; prints one line with the entities the client
// holds, the updates written and their bytes.
void PrintSnapshotReport(FILE* out);

}  // namespace engine
