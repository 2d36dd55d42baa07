/*
 * Holds one set of source functions through which the renderer reads node data, so that it needs
 * no direct link to the module supplying them. Setting and removing work slot by slot, and each
 * read tests its slot first and falls back to a fixed answer when it is empty.
 */
#include "core/scene/node_output_sources.h"

#include "engine/hook_directory.h"

namespace engine {

namespace {
NodeOutputSources g_sources;
}  // namespace

ENGINE_HOOK_SLOT(NodeOutputSource, "game objects", g_sources.output != nullptr);
ENGINE_HOOK_SLOT(NodeClockSource, "game objects", g_sources.clock != nullptr);
ENGINE_HOOK_SLOT(NodeValue16Source, "game objects", g_sources.value16 != nullptr);

void SetNodeOutputSources(const NodeOutputSources& sources) {
  if (sources.output != nullptr) g_sources.output = sources.output;
  if (sources.clock != nullptr) g_sources.clock = sources.clock;
  if (sources.value16 != nullptr) g_sources.value16 = sources.value16;
}

void RemoveNodeOutputSources(const NodeOutputSources& sources) {
  // A null member changes nothing here: it matches just a slot that is already null.
  if (g_sources.output == sources.output) g_sources.output = nullptr;
  if (g_sources.clock == sources.clock) g_sources.clock = nullptr;
  if (g_sources.value16 == sources.value16) g_sources.value16 = nullptr;
}

const NodeOutputSources& GetNodeOutputSources() { return g_sources; }

const void* ReadNodeOutput(const SceneNode* node, int32_t* kind) {
  // With a source installed, writing *kind is left wholly to that source.
  if (g_sources.output != nullptr) return g_sources.output(node, kind);
  if (kind != nullptr) *kind = 0;
  return nullptr;
}

float ReadNodeClock() { return g_sources.clock != nullptr ? g_sources.clock() : 0.0f; }

void ReadNodeValue16(float out[4]) {
  // Zeroed before the call, so parts that the source leaves unwritten read as 0.
  for (int i = 0; i < 4; ++i) out[i] = 0.0f;
  if (g_sources.value16 != nullptr) g_sources.value16(out);
}

}  // namespace engine
