#pragma once
#include <cstdio>

namespace engine {

// A client replicator beside a host one: the host replicates objects of a
// declared network class, changes some each frame and removes a few, each
// update read by the client; prints one line with the entities the client
// holds, the updates written and their bytes. Then a beacon the host
// replicates is bound to its local replica, the flag it holds is set on
// the host and played back on the client; one line says when, how many of
// its sends committed and what stayed subscribed after its removal.
void PrintSnapshotReport(FILE* out);

}  // namespace engine
