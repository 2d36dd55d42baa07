/*
 * Builds small node trees by hand, runs TracePath on them and reads the path left in the builder.
 * The trace finds a node by name, then a track by key in that node's animation data, and turns the
 * track's frames into points. It hands out the builder's previous colour as well as replacing the
 * path. When the node, its data or the track is missing, both the builder and the colour argument
 * keep their values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "effects/runtime/mesh_effect_instance.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

// A tree whose path node has one track over [start, end) with a sample per
// frame at (frame, 2 x frame, 0) and value frame / 10.
void AddPathNode(SceneNodeTree& tree, int32_t start, int32_t end, size_t samples) {
  const int32_t index = tree.Add(TracePathNodeName, 7, -1, Float3{});
  SceneNode* node = tree.At(index);
  node->animation = std::make_unique<NodeAnimationData>();
  NodeAnimationTrack track;
  track.key = TracePathTrackKey;
  track.start = start;
  track.end = end;
  for (size_t i = 0; i < samples; ++i) {
    // Frames count from start: with start 5, the sample at i = 3 is for frame 8 and holds (8, 16,
    // 0) and 0.8.
    const float frame = static_cast<float>(start) + static_cast<float>(i);
    track.samples.push_back({Float3{frame, 2.0f * frame, 0.0f}, frame / 10.0f});
  }
  node->animation->tracks.push_back(track);
}

TEST(TracePath, ANodeTrackFillsThePathAfterTheOldColourIsRead) {
  SceneNodeTree tree;
  tree.Add("root", 1, -1, Float3{});
  // The end is exclusive, so 5 to 35 gives 30 frames with one sample for each.
  AddPathNode(tree, 5, 35, 30);
  EffectPathBuilder builder;
  builder.Begin(3);  // an earlier path
  builder.colour = Vector4{255.0f, 51.0f, 0.0f, 0.5f};
  Vector4 colour{};
  TracePath(nullptr, tree, builder, &colour);

  // Colour channels come back divided by 255, so 51 becomes 0.2, while w passes through unchanged.
  EXPECT_NEAR(colour.x, 1.0f, 1e-6f);
  EXPECT_NEAR(colour.y, 0.2f, 1e-6f);
  EXPECT_NEAR(colour.w, 0.5f, 1e-6f);
  ASSERT_EQ(builder.PointCount(), 30);
  EXPECT_TRUE(builder.finished);
  for (int32_t i = 0; i < 30; ++i) {
    const EffectPathBuilder::Point& p = builder.points[static_cast<size_t>(i)];
    const float frame = 5.0f + static_cast<float>(i);
    EXPECT_FLOAT_EQ(p.position.x, frame) << i;
    EXPECT_FLOAT_EQ(p.position.y, 2.0f * frame) << i;
    EXPECT_FLOAT_EQ(p.position.w, frame / 10.0f * TracePathValueFactor) << i;
    // Weights run evenly from 0 to 1 over the points, so 30 points divide by 29. The two ends are
    // compared exactly below.
    EXPECT_NEAR(p.weight, static_cast<float>(i) / 29.0f, 1e-6f) << i;
  }
  EXPECT_EQ(builder.points.front().weight, 0.0f);
  EXPECT_EQ(builder.points.back().weight, 1.0f);
}

TEST(TracePath, MissingPiecesChangeNothingAndRangesAreBounded) {
  struct Case {
    const char* name;
    bool node;
    bool animation;
    bool track;
    int32_t start;
    int32_t end;
    int32_t points;  // -1: the builder keeps its old path
  };
  const Case cases[] = {
      {"no node", false, false, false, 0, 30, -1},
      {"no animation data", true, false, false, 0, 30, -1},
      {"no track of the key", true, true, false, 0, 30, -1},
      {"end below start: empty", true, true, true, 30, 10, 0},
      {"one frame: weight 0", true, true, true, 4, 5, 1},
      {"over 65,536 frames: clamped", true, true, true, 0, 100000, TracePathMaxFrames},
  };
  for (const Case& c : cases) {
    SceneNodeTree tree;
    if (c.node) {
      const int32_t index = tree.Add(TracePathNodeName, 7, -1, Float3{});
      if (c.animation) {
        tree.At(index)->animation = std::make_unique<NodeAnimationData>();
        if (c.track) {
          NodeAnimationTrack track;
          track.key = TracePathTrackKey;
          track.start = c.start;
          track.end = c.end;
          track.samples.push_back({Float3{1.0f, 1.0f, 1.0f}, 1.0f});  // fewer samples than frames: the last repeats
          tree.At(index)->animation->tracks.push_back(track);
        } else {
          // A track under a neighbouring key shows that the lookup goes by key and does not just
          // take the first track.
          NodeAnimationTrack other;
          other.key = TracePathTrackKey + 1;
          other.end = 3;
          tree.At(index)->animation->tracks.push_back(other);
        }
      }
    }
    EffectPathBuilder builder;
    builder.Begin(2);
    // The 9s and the two-point path are marks: finding them afterwards proves that nothing was
    // written.
    Vector4 colour{9.0f, 9.0f, 9.0f, 9.0f};
    TracePath(nullptr, tree, builder, &colour);
    if (c.points < 0) {
      EXPECT_EQ(builder.PointCount(), 2) << c.name;
      EXPECT_FALSE(builder.finished) << c.name;
      EXPECT_EQ(colour.x, 9.0f) << c.name;
    } else {
      EXPECT_EQ(builder.PointCount(), c.points) << c.name;
      // An empty range still counts as a trace: for 30 to 10 the two old points are dropped and
      // the path finishes with none.
      EXPECT_TRUE(builder.finished) << c.name;
      if (c.points > 0) {
        // A single point has no span to divide by, and its weight is expected to be 0.
        EXPECT_EQ(builder.points[0].weight, 0.0f) << c.name;
        EXPECT_EQ(builder.points.back().position.x, 1.0f) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace engine
