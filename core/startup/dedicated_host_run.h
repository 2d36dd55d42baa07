#pragma once
// Whether this process is a dedicated host: a headless run that hosts a
// session for players elsewhere. It draws nothing and nobody listens to
// it, so the sample scenes that only make sound or pictures for a local
// player leave their frame work out there. The program says so before the
// run starts; everything else only reads it.
namespace engine {

void SetDedicatedHostRun(bool dedicated);
bool IsDedicatedHostRun();

}  // namespace engine
