#pragma once
// What the renderer reads of scene nodes from the module that times them:
// per node, a block of output data (its kind in *kind, null when the node
// has none), the clock that the nodes' time stamps are on, and a 16-byte
// value. The module installs the three at its start-up and takes them out
// at its shutdown; until then the reads answer null (kind 0), 0 and zeros.
//
// Main thread.
#include <cstdint>

namespace engine {

struct SceneNode;

struct NodeOutputSources {
  const void* (*output)(const SceneNode* node, int32_t* kind) = nullptr;
  float (*clock)() = nullptr;
  void (*value16)(float out[4]) = nullptr;
};

// Installs every source that is given (a null one leaves its slot as it is).
void SetNodeOutputSources(const NodeOutputSources& sources);
// Takes out each source that is still the one given (another module's
// later installation stays).
void RemoveNodeOutputSources(const NodeOutputSources& sources);
const NodeOutputSources& GetNodeOutputSources();

const void* ReadNodeOutput(const SceneNode* node, int32_t* kind);
float ReadNodeClock();
void ReadNodeValue16(float out[4]);

}  // namespace engine
