#pragma once
// Small scenes and inputs for the navigation build tests.
#include <vector>

#include "world/navbuild/nav_geometry.h"

namespace engine::navbuild_test {

// A flat square of n x n cells of `size`, two triangles per cell, at height y.
inline NavGeometryEntry Grid(const char* name, int n, float size, float x0 = 0.0f, float z0 = 0.0f, float y = 0.0f) {
  NavGeometryEntry entry;
  entry.name = EngineString(name);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) entry.vertices.push_back({x0 + i * size, y, z0 + j * size});
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      entry.indices.insert(entry.indices.end(), {a, c, b, b, c, d});
    }
  }
  return entry;
}

// The eight corners of a box.
inline NavGeometryEntry Box(const char* name, Float3 lo, Float3 hi) {
  NavGeometryEntry entry;
  entry.name = EngineString(name);
  for (int k = 0; k < 8; ++k)
    entry.vertices.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
  return entry;
}

inline void Bound(NavGeometryEntry* entry) {
  Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const Float3& v : entry->vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  entry->boundsMin = lo;
  entry->boundsMax = hi;
}

// An input of nine categories holding the given entries (bounds set).
inline NavBuildInput Input(std::vector<std::pair<NavGeometryCategory, NavGeometryEntry>> entries) {
  NavBuildInput input;
  input.categories.assign(NavGeometryCategoryCount, {});
  for (auto& [category, entry] : entries) {
    Bound(&entry);
    input.categories[static_cast<size_t>(category)].push_back(entry);
  }
  return input;
}

}  // namespace engine::navbuild_test
