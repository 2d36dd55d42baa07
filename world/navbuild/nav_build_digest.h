#pragma once
// The build digest: the compact summary of one build input that decides
// whether a stored build can be reused (entry names, coordinate sums and
// values, the entries per category, the build document and the links).
#include <cstdint>
#include <vector>

#include "engine/string.h"
#include "world/navbuild/nav_build_document.h"
#include "world/navbuild/nav_geometry.h"
#include "world/navbuild/nav_links.h"

namespace engine {

struct NavDigestEntry {
  EngineString name;
  float coordinateSum = 0.0f;
  int32_t value = 0;
};

struct NavBuildDigest {
  int32_t state = 0;  // 0 empty, 1 made from an input, 2 read from a stream
  std::vector<NavDigestEntry> entries;
  std::vector<int32_t> categoryCounts;
  NavBuildSettings descriptor;
  std::vector<NavPlacedLink> links;

  // Copy-assigns every field; false when memory ran out.
  static bool CopyFrom(NavBuildDigest* to, const NavBuildDigest* from);
};

NavBuildDigest* MakeNavBuildDigest(NavBuildDigest* digest, const NavBuildInput& input);
// True when the stored build can serve the new input; logs the first
// difference (level 2).
bool NavBuildDigestsMatch(const NavBuildDigest& stored, const NavBuildDigest& fresh);
// Field-by-field comparison for reuse: floats equal unless one is less or
// greater (a NaN makes no difference), keyed lists entry by entry in order;
// `toggle`, traversal-kind entry names and the fields the kinds do not
// compare take no part.
bool NavBuildDescriptorEqual(const NavBuildSettings& stored, const NavBuildSettings& requested);

}  // namespace engine
