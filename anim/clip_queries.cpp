// Clip and event queries of an asset's definition nodes, and the asset
// structure log.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/animation_asset_state.h"
#include "anim/companion_constants.h"
#include "engine/log.h"
#include "platform/animation/animation_graph.h"
#include "script/shared/log_emitters.h"

namespace engine {

using namespace companion;

namespace {

// Marks "no node". The node scans below stop short of it, so every index they reach fits in 16
// bits.
constexpr uint16_t NoNode = 0xffff;

const AnimationDefinition* DefinitionOf(const AnimationAssetState* state) {
  return state != nullptr ? state->definition : nullptr;
}

// Gives the node's clip source, or null without a definition, for NoNode, or when the node has 24
// attributes or fewer. The count is checked before the attribute is asked for.
const AnimClipSource* ClipOf(const AnimationDefinition* d, uint16_t node) {
  if (d == nullptr || node == NoNode || AnimationGraphRuntime::GetNodeAttributeCount(d, node) <= 24) return nullptr;
  return static_cast<const AnimClipSource*>(AnimationGraphRuntime::GetNodeAttribute(d, node, ClipSourceAttribute));
}

const AnimEventTracks* TracksOf(const AnimationDefinition* d, uint16_t node) {
  if (d == nullptr || node == NoNode || AnimationGraphRuntime::GetNodeAttributeCount(d, node) <= 24) return nullptr;
  return static_cast<const AnimEventTracks*>(AnimationGraphRuntime::GetNodeAttribute(d, node, EventTracksAttribute));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one piece of text of at most 511 characters and cuts off the rest. The limit holds for
// each call, not for the whole description, which callers build by appending pieces.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

// The module texts of the description.
constexpr const char* DescribeHeader = "animation %s\n";
constexpr const char* DescribeNode = "node %u '%s' clip %s\n";
constexpr const char* DescribeClip = "  duration %.3f\n";
constexpr const char* DescribeTrack = "  track %d\n";
constexpr const char* DescribeEvent = "    event %u at %.3f s (fraction %.3f) data %d\n";

}  // namespace

// Answers the default value itself just for NoNode. In the other cases the result of ClipOf, null
// included, goes to the runtime, which decides the duration.
float AnimationAssetState::GetNodeClipDuration(const AnimationAssetState* state, uint16_t node) {
  if (node == NoNode) return kDefaultClipValue;
  return AnimationGraphRuntime::GetClipDuration(ClipOf(DefinitionOf(state), node));
}

// Searches the tracks in order and answers for the first event that carries userData; later events
// with the same number are not looked at. An event stores its place as a fraction of the clip, so
// fraction 0.25 in a 2 second clip gives 0.5 seconds. Without tracks or a match the result is the
// default value.
float AnimationAssetState::GetEventTime(const AnimationAssetState* state, uint16_t node, int32_t userData) {
  const AnimationDefinition* d = DefinitionOf(state);
  const AnimEventTracks* tracks = TracksOf(d, node);
  if (tracks == nullptr) return kDefaultClipValue;
  for (uint32_t t = 0; t < tracks->trackCount; ++t) {
    const AnimEventTrack& track = tracks->tracks[t];
    for (uint32_t e = 0; e < track.eventCount; ++e) {
      if (track.events[e].userData == userData) {
        return track.events[e].fraction * AnimationGraphRuntime::GetClipDuration(ClipOf(d, node));
      }
    }
  }
  return kDefaultClipValue;
}

// False means NoNode or a null out, and out is then untouched. True does not prove that a clip was
// sampled: without a sample function the position and all four rotation numbers are written as
// zero.
bool AnimationAssetState::SampleNodeClip(const AnimationAssetState* state, uint16_t node, float time,
                                         RootTransform* out) {
  if (node == NoNode || out == nullptr) return false;
  const AnimClipSource* clip = ClipOf(DefinitionOf(state), node);
  const float duration = AnimationGraphRuntime::GetClipDuration(clip);
  // Written as a negated test so that NaN, which fails every comparison, also becomes 0. For a 2
  // second clip, -1 and NaN give 0 and 5 gives 2.
  if (!(time >= 0.0f)) time = 0.0f;
  if (time > duration) time = duration;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 0};
  const AnimClipSampler sampler = AnimationGraphRuntime::GetClipSampler(clip, 0);
  if (sampler.sample != nullptr) sampler.sample(sampler.clip, time, position, rotation);
  for (int c = 0; c < 3; ++c) out->position[c] = position[c];
  // The sampler puts the scalar part of the rotation last, while RootTransform keeps it first. No
  // rotation, {0, 0, 0, 1} from the sampler, is stored as {1, 0, 0, 0}.
  out->rotation[0] = rotation[3];
  out->rotation[1] = rotation[0];
  out->rotation[2] = rotation[1];
  out->rotation[3] = rotation[2];
  return true;
}

void AnimationAssetState::CollectEventNodeNames(const AnimationAssetState* state, EngineStringMapOf<int32_t>* map,
                                                uint32_t low, uint32_t high) {
  if (map == nullptr) return;
  // Cleared before the definition is checked, so a state without one leaves an empty map and not
  // the names of an earlier call.
  map->Clear();
  const AnimationDefinition* d = DefinitionOf(state);
  if (d == nullptr) return;
  for (uint32_t n = 0; n < d->nodeCount && n < NoNode; ++n) {
    const AnimGraphNode* node = d->nodes[n];
    if (node == nullptr || (node->flags & 1u) == 0) continue;
    const AnimEventTracks* tracks = TracksOf(d, static_cast<uint16_t>(n));
    if (tracks == nullptr) continue;
    bool matches = false;
    for (uint32_t t = 0; t < tracks->trackCount && !matches; ++t) {
      for (uint32_t e = 0; e < tracks->tracks[t].eventCount && !matches; ++e) {
        // Both bounds are inclusive and the comparison is unsigned. A userData of -1 counts as
        // 4294967295, so it matches only if high reaches that far; low above high matches nothing.
        const uint32_t data = static_cast<uint32_t>(tracks->tracks[t].events[e].userData);
        matches = low <= data && data <= high;
      }
    }
    if (!matches) continue;
    const char* name = AnimationGraphRuntime::GetNodeName(d, n);
    const std::string_view text = name != nullptr ? name : "";
    // The key is the text after the last bar: "a|b|walk" is listed as "walk", and a name without a
    // bar is left out. Nodes that share this last part share one key, and they are assigned in
    // ascending index order.
    const size_t bar = text.rfind('|');
    if (bar == std::string_view::npos) continue;
    map->InsertOrAssign(EngineString(text.substr(bar + 1)), static_cast<int32_t>(n));
  }
}

// Builds the readable listing of nodes, clips and events, or an empty string without a definition.
// Nodes appear under their index here, whereas the structure log prints their id.
EngineString AnimationAssetState::DescribeNodes(const AnimationAssetState* state) {
  EngineString out;
  const AnimationDefinition* d = DefinitionOf(state);
  if (d == nullptr) return out;
  // The name is copied into a std::string because a view need not end in a terminator, which %s
  // relies on.
  out.Append(Format(DescribeHeader, std::string(state->assetName.View()).c_str()));
  for (uint32_t n = 0; n < d->nodeCount && n < NoNode; ++n) {
    const AnimGraphNode* node = d->nodes[n];
    if (node == nullptr) continue;
    const char* name = AnimationGraphRuntime::GetNodeName(d, n);
    const bool hasClip = (node->flags & 1u) != 0;
    out.Append(Format(DescribeNode, n, name != nullptr ? name : "", hasClip ? "yes" : "no"));
    if (!hasClip) continue;
    const uint16_t index = static_cast<uint16_t>(n);
    const float duration = AnimationGraphRuntime::GetClipDuration(ClipOf(d, index));
    out.Append(Format(DescribeClip, duration));
    const AnimEventTracks* tracks = TracksOf(d, index);
    for (uint32_t t = 0; tracks != nullptr && t < tracks->trackCount; ++t) {
      const AnimEventTrack& track = tracks->tracks[t];
      out.Append(Format(DescribeTrack, track.id));
      for (uint32_t e = 0; e < track.eventCount; ++e) {
        // The time is worked out as in GetEventTime, from the duration read once for the node, so
        // the two agree for an event.
        out.Append(Format(DescribeEvent, e, track.events[e].fraction * duration, track.events[e].fraction,
                          track.events[e].userData));
      }
    }
  }
  return out;
}

// --- The structure log --------------------------------------------------------

namespace {

// Every record leads with the asset's name; ids, counts and type codes are
// numbers of their own kinds (signed or unsigned), so that a reader of the
// structured records takes them as numbers.
using Text = std::string_view;
constinit const TypedLogSite<Text> kAssetLogBegin(3, "Animation", "asset {}: structure");
constinit const TypedLogSite<Text, int32_t, uint32_t> kAssetLogLayer(3, "Animation",
                                                                      "asset {}: layer {} with {} channels");
constinit const TypedLogSite<Text, uint32_t, Text> kAssetLogChannel(3, "Animation", "asset {}:   channel {} '{}'");
constinit const TypedLogSite<Text> kAssetLogTagsBegin(3, "Animation", "asset {}: tags");
constinit const TypedLogSite<Text, Text, int32_t, Text> kAssetLogTag(3, "Animation",
                                                                      "asset {}:   tag '{}' on {} nodes: {}");
constinit const TypedLogSite<Text> kAssetLogTagsEnd(3, "Animation", "asset {}: end of tags");
constinit const TypedLogSite<Text> kAssetLogNodesBegin(3, "Animation", "asset {}: nodes");
// The last two placeholders are the name and the tag text. The tag text brings its own leading ":
// " or is empty, so a node without tags ends right after the quoted name.
constinit const TypedLogSite<Text, int32_t, uint32_t, int32_t, Text, Text> kAssetLogNode(
    3, "Animation", "asset {}:   node {} type {} with {} tags '{}'{}");
constinit const TypedLogSite<Text> kAssetLogNodesEnd(3, "Animation", "asset {}: end of nodes");
constinit const TypedLogSite<Text> kAssetLogEnd(3, "Animation", "asset {}: end of structure");
constexpr const char* NodeEntryFormat = "%u '%s'";
constexpr const char* NodeSeparator = ", ";
constexpr const char* TagListPrefix = ": ";
constexpr const char* TagSeparator = ", ";

}  // namespace

// Logs the layers with their channels, then the tags with the nodes that carry them, then the
// nodes with their tags. Without a definition nothing is logged, not even the opening record.
void AnimationAssetState::LogStructure(const AnimationAssetState* state) {
  const AnimationDefinition* d = DefinitionOf(state);
  if (d == nullptr) return;
  const std::string_view asset = state->assetName.View();
  kAssetLogBegin.Log(asset);
  for (uint16_t layer = 0; layer < d->layerCount; ++layer) {
    const AnimLayerInfo* info = AnimationGraphRuntime::GetLayer(d, layer);
    if (info == nullptr) continue;
    const uint32_t channels = AnimationGraphRuntime::GetChannelCount(info);
    kAssetLogLayer.Log(asset, static_cast<int32_t>(layer), channels);
    for (uint32_t c = 0; c < channels; ++c) {
      const char* name = AnimationGraphRuntime::GetChannelName(info, c);
      kAssetLogChannel.Log(asset, c, Text(name != nullptr ? name : ""));
    }
  }
  kAssetLogTagsBegin.Log(asset);
  // Looks up tag k of a node as an offset into the shared text pool. It checks nothing itself, so
  // k must stay below tagCount(node).
  auto tagText = [&](uint32_t node, uint16_t k) -> const char* {
    return d->tagTable.pool + d->tagTable.offsets[node][k];
  };
  // Answers 0 when the counts or offsets table is absent, which keeps the loops below from
  // reaching tagText.
  auto tagCount = [&](uint32_t node) -> uint16_t {
    return d->tagTable.counts != nullptr && d->tagTable.offsets != nullptr ? d->tagTable.counts[node] : 0;
  };
  // The cap lets the groups hold indices as uint16_t: with 70000 nodes the scans stop after index
  // 65534.
  const uint32_t nodeCount = d->nodeCount < NoNode ? d->nodeCount : NoNode;
  struct Group {
    InternedString tag;
    std::vector<uint16_t> nodes;
  };
  // Turns the tags per node into nodes per tag, in order of first appearance. If node 0 has "run"
  // and node 3 has "run" and "loop", the groups are run with 0 and 3, then loop with 3.
  std::vector<Group> groups;
  for (uint32_t n = 0; n < nodeCount; ++n) {
    if (d->nodes[n] == nullptr) continue;
    for (uint16_t k = 0; k < tagCount(n); ++k) {
      // Interning lets equal texts from different pool offsets compare as the same tag.
      const InternedString tag = InternedString::FromCString(tagText(n, k));
      Group* group = nullptr;
      for (Group& g : groups) {
        if (g.tag == tag) group = &g;
      }
      if (group == nullptr) {
        groups.push_back(Group{tag, {}});
        // This pointer holds until the next push_back on groups, which may move the elements, so
        // it is looked up afresh for each tag.
        group = &groups.back();
      }
      group->nodes.push_back(static_cast<uint16_t>(n));
    }
  }
  for (const Group& g : groups) {
    std::string list;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
      const char* name = AnimationGraphRuntime::GetNodeName(d, g.nodes[i]);
      // The node needs no null check, because null nodes were passed over when the groups were
      // built.
      list += Format(NodeEntryFormat, static_cast<unsigned>(d->nodes[g.nodes[i]]->id), name != nullptr ? name : "");
      if (i + 1 < g.nodes.size()) list += NodeSeparator;
    }
    kAssetLogTag.Log(asset, g.tag.View(), static_cast<int32_t>(g.nodes.size()), Text(list));
  }
  kAssetLogTagsEnd.Log(asset);
  kAssetLogNodesBegin.Log(asset);
  for (uint32_t n = 0; n < nodeCount; ++n) {
    const AnimGraphNode* node = d->nodes[n];
    if (node == nullptr) continue;
    std::string tags;
    const uint16_t count = tagCount(n);
    if (count > 0) tags = TagListPrefix;
    for (uint16_t k = 0; k < count; ++k) {
      if (k > 0) tags += TagSeparator;
      tags += tagText(n, k);
    }
    const char* name = AnimationGraphRuntime::GetNodeName(d, n);
    kAssetLogNode.Log(asset, static_cast<int32_t>(node->id), static_cast<uint32_t>(node->typeCode),
                      static_cast<int32_t>(count), Text(name != nullptr ? name : ""), Text(tags));
  }
  kAssetLogNodesEnd.Log(asset);
  kAssetLogEnd.Log(asset);
}

}  // namespace engine
