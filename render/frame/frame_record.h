#pragma once
// Read-back of a frame's journal: the events of the front end's journal turned
// into a tree of markers, each with the targets acquired and released inside
// it (and not inside a child), and compact text forms for comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame/frame_journal.h"

namespace engine {

struct TargetUse {
  bool acquire = true;     // false: a release
  uint32_t usageFlags = 0;
  uint32_t targetId = 0;
  bool held = false;       // acquires: held; releases: refused (not held)
  uint32_t serial = 0;
};

struct MarkerNode {
  uint32_t id = 0;
  bool closed = false;
  std::vector<MarkerNode> children;
  std::vector<TargetUse> targets;
};

struct FrameTree {
  std::vector<MarkerNode> roots;
  std::vector<TargetUse> outside;  // target uses outside every marker
  int32_t strayEnds = 0;           // ends without an open marker of that id
};

FrameTree BuildFrameTree(const RenderEvent* events, int32_t count);
inline FrameTree BuildFrameTree(const FrameJournal& journal) {
  return BuildFrameTree(journal.Events(), journal.EventCount());
}

// "16,80,124{9,40},123": ids in order, children in braces.
std::string FormatMarkers(const std::vector<MarkerNode>& nodes);
// The first marker with the id anywhere in the tree (depth first), or null.
const MarkerNode* FindMarker(const std::vector<MarkerNode>& nodes, uint32_t id);
// Every acquire in event order as (usage flags, id) pairs.
std::vector<std::pair<uint32_t, uint32_t>> AcquireRows(const RenderEvent* events, int32_t count);

}  // namespace engine
