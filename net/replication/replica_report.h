#pragma once
#include <cstdio>

namespace engine {

// Replicates two objects through the receiving side, the first naming the
// second before it exists, and prints one line: how many were created,
// how many references resolved and how many replicas became ready.
void PrintReplicaReport(FILE* out);

}  // namespace engine
