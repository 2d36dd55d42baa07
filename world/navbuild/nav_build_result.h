#pragma once
// The result of one navigation build and its stored form: a version word
// (45) and five chunks: the mesh, the annotations and the auxiliary data as
// byte arrays, the visibility samples and records, and the digest.
//
// A stored result is a file: every element-size word must equal its record
// size and every count must fit in the data left, else the whole result is
// discarded (state 0) and the caller builds anew.
#include <cstdint>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "world/navbuild/nav_build_digest.h"

namespace engine {

inline constexpr uint32_t NavBuildResultVersion = 45;

struct NavVisibilityCell {
  uint16_t face = 0xffff;
  float pathLength = 0.0f;
  float approachAngle = 0.0f;
  uint8_t hidden = 0;
};
static_assert(sizeof(NavVisibilityCell) == 16, "cells are 16 bytes");

struct NavVisibilityRecord {
  std::vector<uint16_t> visibleSamples;
  std::vector<uint16_t> hiddenSamples;  // the first pathCells.size() have a cell
  std::vector<NavVisibilityCell> pathCells;
};

struct NavBuildResult {
  int32_t refCount = 1;
  int32_t state = 0;  // 0 not built, 1 built, 2 loaded
  std::vector<uint8_t> meshData;
  std::vector<uint8_t> annotationData;
  std::vector<uint8_t> auxiliaryData;
  // The generator's settings as the runtime's serializer wrote them (its
  // generation-settings class); kept with the build, not stored in files.
  std::vector<uint8_t> settingsData;
  std::vector<Float3> samplePoints;
  std::vector<NavVisibilityRecord> visibility;
  NavBuildDigest digest;

  // Empties every array and the digest (state 0); refCount stays.
  void Clear();
};

void WriteNavBuildResult(const NavBuildResult& result, TaggedBinaryWriter& writer);
// State 2 when chunk 0 was read. A wrong version leaves the result as it was;
// a malformed stream leaves it empty (state 0).
void ReadNavBuildResult(NavBuildResult* result, TaggedBinaryReader& reader);
void WriteNavBuildDigest(const NavBuildDigest& digest, TaggedBinaryWriter& writer);
// False when the stream is malformed (the digest is then partly read).
bool ReadNavBuildDigest(NavBuildDigest* digest, TaggedBinaryReader& reader);

}  // namespace engine
