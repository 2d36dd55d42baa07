#pragma once
// The loaded world's objects as the environment blend reads them: one per
// spawn record of the scene, in the records' order, with the record's name
// and its fields as the settings (a record without fields has none). The
// game-object module installs the source at its start and removes it at
// its shutdown.
#include <vector>

namespace engine {

struct EnvironmentWorldObject;

void CollectWorldEnvironmentObjects(std::vector<EnvironmentWorldObject>* out);

void InstallWorldEnvironmentObjects();
void RemoveWorldEnvironmentObjects();

}  // namespace engine
