#pragma once
// What the loaded world gives the trigger volumes: the bounds their grid is
// fitted to (every model of the world's scene) and the switch target that
// switch volumes set. The game-object module installs both at its start and
// removes them at its shutdown.

namespace engine {

struct VolumeBox;

// The box around the world boxes of the scene's models; false while no
// world is loaded or it holds no model.
bool CurrentWorldBounds(VolumeBox* out);

void InstallWorldVolumeSources();
void RemoveWorldVolumeSources();

}  // namespace engine
