#pragma once
// Stand-in of the engine's environment service: the settings tables and
// global parameters that lighting and sky rendering read, the engine's
// default settings, and the two environment blocks published every frame.
// Readers on other threads check the publish word: 0 or 1 while the blocks
// are written, 2 once both are complete (stored with release order).
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Fifteen floats, a flag (its low byte counts) and a final value.
struct EnvironmentBlock {
  float values[15] = {};
  uint32_t flag = 0;
  float final = 0.0f;
  bool operator==(const EnvironmentBlock&) const = default;
};

// The engine's global environment parameters.
struct EnvironmentGlobals {
  Vector4 ambient{0, 0, 0, 0};
  Vector4 fogColour{0, 0, 0, 0};
  float exposure = 1.0f;
  float fogDensity = 0.0f;
  uint8_t enabled = 0;
  EngineString sky;
  EngineString grading;
  bool operator==(const EnvironmentGlobals& o) const {
    return ambient.x == o.ambient.x && ambient.y == o.ambient.y && ambient.z == o.ambient.z &&
           ambient.w == o.ambient.w && exposure == o.exposure && fogDensity == o.fogDensity &&
           enabled == o.enabled && sky.View() == o.sky.View() && grading.View() == o.grading.View();
  }
};

// The engine's extended state of one channel: three lists of two entries
// that a blend moves from a start to a target while the state is active.
struct EnvironmentExtendedState {
  static constexpr int32_t Lists = 3;
  static constexpr int32_t Entries = 2;
  bool active = false;
  Vector4 start[Lists][Entries] = {};
  Vector4 target[Lists][Entries] = {};
  Vector4 current[Lists][Entries] = {};
};

// A node of the world's node tree as the environment sees it: its flags, its
// payload, its first child and the next node of its sibling ring (the last
// sibling leads back to the first).
struct EnvironmentNode {
  uint32_t flags = 0;
  void* payload = nullptr;
  EnvironmentNode* firstChild = nullptr;
  EnvironmentNode* nextSibling = nullptr;
};
inline constexpr uint32_t kEnvironmentMarkedNodeFlag = 0x200000u;

class EnvironmentService {
 public:
  // A block from a settings table: "values" (an array, its first fifteen
  // numbers; missing ones 0), "flag" and "final".
  static EnvironmentBlock ReadBlock(const DocumentTable& table);
  static EnvironmentGlobals ReadGlobals(const DocumentTable& table);
  // The lists under "lists": three arrays of two entries, each four numbers.
  // False (out unchanged) for anything else.
  static bool ReadExtendedLists(const DocumentTable& table,
                                Vector4 (&out)[EnvironmentExtendedState::Lists][EnvironmentExtendedState::Entries]);

  // Back to the defaults: settings tables from the default table, globals
  // from the default globals, the dirty word cleared.
  void Reset();
  // Counts of the calls (for checks).
  int32_t resetCount = 0;
  int32_t registrations = 0;

  DocumentTable defaultSettings;
  EnvironmentGlobals defaultGlobals;
  DocumentTable currentSettings;
  DocumentTable secondSettings;
  EnvironmentGlobals globals;
  uint32_t dirtyWord = 0;

  EnvironmentExtendedState extended[2];
  // The nodes of the world carrying the marked flag, as last collected.
  std::vector<EnvironmentNode*> markedNodes;

  EnvironmentBlock published[2];
  std::atomic<uint32_t> publishState{2};
};

EnvironmentService& GetEnvironmentService();

}  // namespace engine
