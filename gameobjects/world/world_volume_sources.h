#pragma once
// What the loaded world gives the trigger volumes: the bounds their grid is
// fitted to (every model of the world's scene), the switch target that
// switch volumes set and the document whose state tables state volumes take
// their states from. The game-object module installs them at its start and
// removes them at its shutdown.
#include "engine/document/document_node.h"

namespace engine {

class MemberDocument;
struct VolumeBox;

// The box around the world boxes of the scene's models; false while no
// world is loaded or it holds no model.
bool CurrentWorldBounds(VolumeBox* out);

// The loaded world's state tables (its file's "volumeStates" array); null or
// a value that is no array leaves the world without any. The load sets them
// before the world's objects are made, the unload clears them.
void SetWorldVolumeStates(const MemberDocument* states);
// A table holding the state tables under the state volumes' key; an empty
// node while the world has none.
DocumentNode CurrentWorldVolumeDocument();

void InstallWorldVolumeSources();
void RemoveWorldVolumeSources();

}  // namespace engine
