/*
 * Turns a flat list of render events into a tree of nested markers, filing each target acquire or
 * release under the innermost marker open at that point. The text and search helpers walk that
 * tree, while the acquire rows come straight from the events.
 */
#include "render/frame/frame_record.h"

namespace engine {

FrameTree BuildFrameTree(const RenderEvent* events, int32_t count) {
  FrameTree tree;
  // Open markers as a path of indices from the roots.
  std::vector<MarkerNode*> open;
  auto children = [&]() -> std::vector<MarkerNode>& { return open.empty() ? tree.roots : open.back()->children; };
  for (int32_t i = 0; i < count; ++i) {
    const RenderEvent& event = events[i];
    switch (event.kind) {
      case RenderEventKind::BeginMarker: {
        std::vector<MarkerNode>& list = children();
        list.push_back(MarkerNode{});
        list.back().id = event.a;
        // This pointer stays valid because only the innermost open node's children, or the roots
        // when none is open, can grow, and no element of that list is open.
        open.push_back(&list.back());
        break;
      }
      case RenderEventKind::EndMarker: {
        size_t depth = open.size();
        while (depth > 0 && open[depth - 1]->id != event.a) --depth;
        if (depth == 0) {
          ++tree.strayEnds;
          break;
        }
        // Markers nested in the matched one leave the path without being set closed: begin 1,
        // begin 2, end 1 closes only 1.
        open[depth - 1]->closed = true;
        open.resize(depth - 1);
        break;
      }
      case RenderEventKind::Acquire:
      case RenderEventKind::Release: {
        TargetUse use;
        use.acquire = event.kind == RenderEventKind::Acquire;
        use.usageFlags = event.a;
        use.targetId = event.b;
        use.held = event.c != 0;
        use.serial = event.serial;
        (open.empty() ? tree.outside : open.back()->targets).push_back(use);
        break;
      }
      default:
        break;
    }
  }
  return tree;
}

// Node 1 holding 2 and 3, followed by node 4, gives 1{2,3},4.
std::string FormatMarkers(const std::vector<MarkerNode>& nodes) {
  std::string text;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(nodes[i].id);
    if (!nodes[i].children.empty()) {
      text += '{';
      text += FormatMarkers(nodes[i].children);
      text += '}';
    }
  }
  return text;
}

// Searches depth first, so of duplicate ids the outer marker is found before one nested in it;
// null when none matches.
const MarkerNode* FindMarker(const std::vector<MarkerNode>& nodes, uint32_t id) {
  for (const MarkerNode& node : nodes) {
    if (node.id == id) return &node;
    if (const MarkerNode* found = FindMarker(node.children, id)) return found;
  }
  return nullptr;
}

std::vector<std::pair<uint32_t, uint32_t>> AcquireRows(const RenderEvent* events, int32_t count) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (int32_t i = 0; i < count; ++i) {
    if (events[i].kind == RenderEventKind::Acquire) rows.emplace_back(events[i].a, events[i].b);
  }
  return rows;
}

}  // namespace engine
