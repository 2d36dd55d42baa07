/*
 * Checks how a NavBuildResult is written to a tagged binary stream and read back. Filled makes a
 * sample with a little of everything, Stored turns it into bytes, and Read decodes bytes into a
 * result the caller may have filled beforehand, so a test can see what a read keeps, clears or
 * replaces. Between these steps the tests damage the bytes, or change the result before it is
 * stored. After a read, state 2 stands for a usable result and state 0 for none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/log_capture.h"
#include "tests/world/navbuild_fixture.h"
#include "world/navbuild/nav_build_result.h"

namespace engine {
namespace {

// Each list that a later test indexes gets an entry here: one geometry, one link and one enabled
// traversal kind reach the digest, which is made last because it is taken from the finished input.
// The state is 1, so a 2 after reading must come from the reader.
NavBuildResult Filled() {
  NavBuildResult result;
  result.state = 1;
  result.meshData = {1, 2, 3, 4, 5};
  result.annotationData = {9};
  result.samplePoints = {{1, 2, 3}, {4, 5, 6}};
  NavVisibilityRecord& record = result.visibility.emplace_back();
  record.visibleSamples = {0};
  record.hiddenSamples = {1};
  record.pathCells.push_back({0, 2.5f, 0.5f, 1});
  // A second record with no samples or cells, so that empty lists are stored as well.
  result.visibility.emplace_back();
  NavBuildInput input = navbuild_test::Input({{NavGeometryCategory::Mesh, navbuild_test::Grid("g", 2, 1.0f)}});
  input.links.emplace_back().link.userValue = 3;
  auto& kind = input.descriptor.traversal.listA.entries.emplace_back();
  kind.name = InternedString::FromCString("ramp");
  kind.record.enabled = true;
  MakeNavBuildDigest(&result.digest, input);
  return result;
}

std::vector<uint8_t> Stored(const NavBuildResult& result) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteNavBuildResult(result, writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position());
}

// The result is the caller's and is not reset here; several tests rely on that to see whether old
// contents survive.
void Read(const std::vector<uint8_t>& bytes, NavBuildResult* result) {
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  ReadNavBuildResult(result, reader);
}

TEST(NavResultTest, RoundTrip) {
  NavBuildResult written = Filled();
  written.digest.descriptor.toggle.state = false;  // not stored
  NavBuildResult read;
  Read(Stored(written), &read);
  EXPECT_EQ(read.state, 2);
  EXPECT_EQ(read.meshData, written.meshData);
  EXPECT_EQ(read.annotationData, written.annotationData);
  EXPECT_TRUE(read.auxiliaryData.empty());
  ASSERT_EQ(read.samplePoints.size(), 2u);
  EXPECT_EQ(read.samplePoints[1].z, 6.0f);
  ASSERT_EQ(read.visibility.size(), 2u);
  EXPECT_EQ(read.visibility[0].hiddenSamples, written.visibility[0].hiddenSamples);
  ASSERT_EQ(read.visibility[0].pathCells.size(), 1u);
  EXPECT_EQ(read.visibility[0].pathCells[0].pathLength, 2.5f);
  EXPECT_EQ(read.visibility[0].pathCells[0].hidden, 1);
  // The written toggle is false and the read one true, yet the digests match, so the toggle has no
  // part in the comparison.
  EXPECT_TRUE(NavBuildDigestsMatch(read.digest, written.digest));
  EXPECT_EQ(read.digest.descriptor.traversal.listA.entries[0].name, InternedString::FromCString("ramp"));
  EXPECT_TRUE(read.digest.descriptor.toggle.state) << "the reader's own value, not the writer's";
  EXPECT_EQ(read.digest.state, 2);

  written.digest.descriptor.toggle.state = true;
  NavBuildResult offReader;
  offReader.digest.descriptor.toggle.state = false;
  Read(Stored(written), &offReader);
  EXPECT_EQ(offReader.state, 2);
  EXPECT_FALSE(offReader.digest.descriptor.toggle.state) << "a reader's toggle that is not the default stays too";
}

TEST(NavResultTest, ACellsPaddingIsNotStored) {
  // Cells made in memory that held other bytes give the same file.
  NavBuildResult clean = Filled(), dirty = Filled();
  NavVisibilityCell& cell = dirty.visibility[0].pathCells[0];
  // The values are put back field by field after the fill. Assigning the whole struct could copy
  // the old padding too, and the test would then prove nothing.
  const NavVisibilityCell values = cell;
  std::memset(static_cast<void*>(&cell), 0xab, sizeof cell);
  cell.face = values.face;
  cell.pathLength = values.pathLength;
  cell.approachAngle = values.approachAngle;
  cell.hidden = values.hidden;
  EXPECT_EQ(Stored(dirty), Stored(clean));
}

TEST(NavResultTest, OtherVersionsLeaveTheResultAlone) {
  // One version below 45 and one above it, so that both an older and a newer file are tried.
  for (uint32_t version : {44u, 46u}) {
    std::vector<uint8_t> bytes = Stored(Filled());
    // The version is the first four bytes of the file.
    std::memcpy(bytes.data(), &version, 4);
    NavBuildResult read;
    read.meshData = {7};
    Read(bytes, &read);
    // The earlier mesh bytes survive here, whereas a damaged file of the right version clears
    // them.
    EXPECT_EQ(read.state, 0);
    EXPECT_EQ(read.meshData, std::vector<uint8_t>{7});
  }
}

TEST(NavResultTest, MalformedStreamsAreDiscarded) {
  const std::vector<uint8_t> good = Stored(Filled());
  // The first element-size word (chunk 0's byte array) follows the version
  // and the chunk header.
  const size_t sizeWord = 4 + 6;
  // Each case overwrites four bytes: the element size at byte 4 + 6 = 10, or the count that
  // follows it at byte 14.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"element size", sizeWord, 2},
      {"count past the data", sizeWord + 4, 0x7fffffff},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + c.at, &c.value, 4);
    LogCapture log;
    NavBuildResult read;
    // Old contents and state 2 show that the failed read empties the result and does not merely
    // leave it alone.
    read.meshData = {7};
    read.state = 2;
    Read(bytes, &read);
    EXPECT_EQ(read.state, 0) << c.what;
    EXPECT_TRUE(read.meshData.empty()) << c.what;
    EXPECT_TRUE(log.Contains("discarded")) << c.what;
  }
  // The cuts start after the version word, so the version is accepted and the data then runs out.
  // Steps of 37 bytes place the ends at varied points within the chunks.
  for (size_t cut = 4; cut < good.size(); cut += 37) {
    NavBuildResult read;
    Read(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), &read);
    EXPECT_NE(read.state, 2) << cut;
  }
}

// The program writes no number that is not finite; a stored one would
// compare equal to anything when the digest decides on reuse, or reach the
// next build as a link's point. Such a file is damaged and taken as none.
TEST(NavResultTest, NumbersThatAreNotFiniteDiscardTheStoredResult) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*spoil)(NavBuildResult*, float);
    float value;
  } cases[] = {
      {"coordinate sum", [](NavBuildResult* r, float v) { r->digest.entries[0].coordinateSum = v; }, nan},
      {"generation setting", [](NavBuildResult* r, float v) { r->digest.descriptor.generation.blockA.scalar[4] = v; }, inf},
      {"traversal radius", [](NavBuildResult* r, float v) { r->digest.descriptor.traversal.radius = v; }, nan},
      {"kind's own float",
       [](NavBuildResult* r, float v) { r->digest.descriptor.traversal.listA.entries[0].record.slopeLimit = v; }, nan},
      {"kind's colour",
       [](NavBuildResult* r, float v) { r->digest.descriptor.traversal.listA.entries[0].record.color.w = v; }, -inf},
      {"link point", [](NavBuildResult* r, float v) { r->digest.links[0].link.localPoints[2][1] = v; }, nan},
      {"link transform", [](NavBuildResult* r, float v) { r->digest.links[0].transform.m[3][0] = v; }, inf},
      {"sample point", [](NavBuildResult* r, float v) { r->samplePoints[1].y = v; }, nan},
      {"path cell", [](NavBuildResult* r, float v) { r->visibility[0].pathCells[0].approachAngle = v; }, nan},
  };
  for (const Case& c : cases) {
    NavBuildResult written = Filled();
    // The number is spoiled before storing; the writer passes it on unchanged, and it is the
    // reader that finds it.
    c.spoil(&written, c.value);
    LogCapture log;
    NavBuildResult read;
    read.state = 2;
    read.meshData = {7};
    Read(Stored(written), &read);
    EXPECT_EQ(read.state, 0) << c.what;
    EXPECT_TRUE(read.meshData.empty() && read.digest.links.empty()) << c.what;
    EXPECT_TRUE(log.Contains("not finite")) << c.what;
  }
}

TEST(NavResultTest, WithoutChunkZeroNothingButTheDigest) {
  NavBuildResult written = Filled();
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // The stream is put together by hand in the order the reader expects: version, chunks, end mark.
  // Chunk 4 holds the digest and no chunk 0 is written.
  writer.WriteTag(NavBuildResultVersion);
  writer.BeginChunk(4);
  WriteNavBuildDigest(written.digest, writer);
  writer.EndChunk();
  writer.BeginChunk(9);  // passed over
  writer.WriteTag(1);
  writer.EndChunk();
  writer.WriteEndOfChunks();
  writer.Finish();
  NavBuildResult read;
  Read(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Position()), &read);
  EXPECT_NE(read.state, 2);
  EXPECT_TRUE(read.meshData.empty() && read.visibility.empty());
  // The digest has a state of its own. It can be 2 while the result's is not, so a read digest
  // alone does not mean that there is a mesh.
  EXPECT_EQ(read.digest.state, 2);
  EXPECT_EQ(read.digest.entries.size(), 1u);
}

}  // namespace
}  // namespace engine
