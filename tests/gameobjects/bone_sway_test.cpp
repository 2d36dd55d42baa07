/*
 * Tests the controller that makes chains of bones sway, on a small model with one straight chain.
 * Bones are added first and BuildChains then links them and measures distances; after that
 * AdvanceAt moves the wave phases and picks parameters from the root's speed, while
 * ApplyChainWaves and RotateBones change the nodes. The tests set chain fields directly where a
 * known wave is needed and read the result from the world matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bone_test_support.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/bones/bone_sway.h"

namespace engine {
namespace {

using bonetest::AddNode;
using bonetest::Node;

// A root with one hanging chain of three bones, 1 apart.
struct SwayFixture : ::testing::Test {
  void SetUp() override {
    // The root is at the origin and each bone hangs 1 below its parent, so b0, b1 and b2 are at y
    // = -1, -2 and -3.
    const int32_t root = AddNode(model, "root", -1, {0, 0, 0});
    int32_t parent = root;
    for (int i = 0; i < 3; ++i) parent = AddNode(model, std::string("b").append(std::to_string(i)), parent, {0, -1, 0});
    // Node pointers are taken once the tree stops growing.
    for (int i = 0; i < 3; ++i) {
      records[i] = BoneRecord(Node(model, std::string("b").append(std::to_string(i)).c_str()));
      // Far more room than any push in these tests needs, so clearance limits nothing unless a
      // test lowers it.
      records[i].clearance = 100.0f;
    }
    sway.SetModel(&model);
  }
  void BuildHierarchy() {
    for (BoneRecord& r : records) sway.AddBone(&r);
    sway.BuildChains(Node(model, "root"));
  }
  ModelInstance model;
  BoneRecord records[3];
  // Declared last and so destroyed first: the controller is given pointers to the model and the
  // records, which have to outlive it.
  BoneSwayController sway;
};

TEST_F(SwayFixture, HierarchyLinksFollowParentsAndMeasureDistances) {
  BuildHierarchy();
  ASSERT_EQ(sway.chains.size(), 1u);
  const SwayChain& chain = sway.chains[0];
  EXPECT_EQ(chain.rootBone, Node(model, "root"));  // started at the unlinked parent
  ASSERT_EQ(chain.links.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(chain.links[i].distance, i + 1.0f, 1e-5f);
  EXPECT_NEAR(chain.maxDistance, 3.0f, 1e-5f);
  ASSERT_NE(sway.rootChain, nullptr);
  EXPECT_EQ(sway.rootChain->phaseOffset, 0.0f);
}

TEST_F(SwayFixture, DisabledOrNewControllersChangeNothing) {
  BuildHierarchy();
  // Everything that could move the bones is made nonzero, so an unchanged pose is due to the
  // controller being disabled and not to a missing input.
  sway.restAmplitude = sway.movingAmplitude = 1.0f;
  sway.restWavelength = sway.movingWavelength = 2.0f;
  sway.restFrequency = 1.0f;
  sway.windStrength = 1.0f;
  const Matrix4 before = Node(model, "b2")->world;
  const float phase = sway.chains[0].phase1;
  sway.AdvanceAt(0.1f, 1000.0f);  // disabled
  sway.ApplyChainWaves();
  sway.RotateBones();
  EXPECT_EQ(sway.chains[0].phase1, phase);
  EXPECT_TRUE(Node(model, "b2")->world.NearlyEquals(before, 1e-7f));

  sway.enabled = true;  // axis 3 of a new controller turns nothing
  sway.AdvanceAt(0.1f, 1000.0f);
  sway.RotateBones();
  EXPECT_TRUE(Node(model, "b2")->world.NearlyEquals(before, 1e-7f));
  // Nothing but the axis changes between the two RotateBones calls, so the axis alone was holding
  // the turn back.
  sway.SetAxis(0);
  sway.RotateBones();
  EXPECT_FALSE(Node(model, "b2")->world.NearlyEquals(before, 1e-6f));
}

TEST_F(SwayFixture, RootSpeedBlendsRestAndMovingParameters) {
  BuildHierarchy();
  sway.enabled = true;
  sway.restFrequency = 1.0f;
  sway.movingFrequency = 3.0f;
  sway.restWavelength = 2.0f;
  sway.movingWavelength = 4.0f;
  sway.windStrength = 0.5f;
  sway.motionStrength = 2.0f;
  sway.referenceSpeed = 0.0f;
  // At rest: rest parameters and the wind as swing.
  sway.AdvanceAt(0.1f, 0.0f);
  const SwayChain& chain = sway.chains[0];
  EXPECT_EQ(chain.frequency, 1.0f);
  EXPECT_EQ(chain.wavelength, 2.0f);
  const Float3 wind = sway.ComputeWind(0.0f);
  EXPECT_NEAR(Length(wind), 0.5f, 1e-5f);
  EXPECT_NEAR(chain.swingDirection.x, wind.x, 1e-6f);
  EXPECT_NEAR(chain.swingDirection.z, wind.z, 1e-6f);
  // Moving with reference speed 0: the moving parameters, swing against
  // the motion.
  SceneNode* root = Node(model, "root");
  // Moving 1 along x in 0.1 seconds is a speed of 10, above the reference of 0, so the moving
  // parameters apply in full. The swing is motionStrength 2 pointing back along x.
  SetNodeWorldPosition(root, {1, 0, 0});
  sway.AdvanceAt(0.1f, 0.0f);
  EXPECT_EQ(chain.frequency, 3.0f);
  EXPECT_EQ(chain.wavelength, 4.0f);
  EXPECT_NEAR(chain.swingDirection.x, -2.0f, 1e-5f);
  // A step at or below epsilon advances nothing.
  SetNodeWorldPosition(root, {0, 0, 0});
  const float phase = chain.phase1;
  // The root has moved again, but with no time passed there is no speed to work out, so phase and
  // frequency keep their last values.
  sway.AdvanceAt(0.0f, 0.0f);
  EXPECT_EQ(chain.phase1, phase);
  EXPECT_EQ(chain.frequency, 3.0f);
}

TEST_F(SwayFixture, SidewaysPushIsCappedByClearanceAndNeedsAWave) {
  BuildHierarchy();
  sway.enabled = true;
  SwayChain& chain = sway.chains[0];
  chain.swingDirection = {1, 0, 0};
  // The chain is 3 long, so a wavelength of 1000 leaves the wave almost at its peak for all the
  // bones and the push depends on distance alone.
  chain.wavelength = 1000.0f;  // w1 ~ cos(phase1)
  chain.phase1 = 0.0f;
  records[0].clearance = 0.0f;  // touching: not pushed
  records[2].clearance = 0.25f;
  sway.ApplyChainWaves();
  EXPECT_NEAR(Node(model, "b0")->world.m[3][0], 0.0f, 1e-6f);
  // b1 is 2 along a chain of 3, which gives two thirds of the full push.
  EXPECT_NEAR(Node(model, "b1")->world.m[3][0], -2.0f / 3.0f, 1e-3f);  // across the chain, away from the swing
  // The full push of 1 is cut to the clearance of 0.25. The bone ends there in world space even
  // though its parent moved by two thirds.
  EXPECT_NEAR(Node(model, "b2")->world.m[3][0], -0.25f, 1e-6f);

  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    // Puts the bones back to their rest pose, so a push left from the round before cannot hide or
    // imitate one.
    bonetest::UpdateAll(model);
    chain.wavelength = bad;
    sway.ApplyChainWaves();
    EXPECT_EQ(Node(model, "b1")->world.m[3][0], 0.0f) << bad;
  }
  chain.wavelength = 1000.0f;
  sway.secondWave = true;
  // A ratio of 0 leaves the second wave without a usable length, and then the first wave does not
  // push either.
  sway.secondWavelengthRatio = 0.0f;
  sway.ApplyChainWaves();
  EXPECT_EQ(Node(model, "b1")->world.m[3][0], 0.0f);
}

TEST_F(SwayFixture, FlatModeLinksToTheLastChain) {
  sway.SetHierarchyMode(0);
  sway.AddBone(&records[0]);  // no chain yet: nothing
  EXPECT_TRUE(sway.chains.empty());
  sway.AddChain(Node(model, "b0"));
  for (BoneRecord& r : records) sway.AddBone(&r);  // the root bone itself is not linked
  // b0 is the chain's root, so only b1 and b2 become links.
  ASSERT_EQ(sway.chains[0].links.size(), 2u);
  sway.BuildChains(Node(model, "root"));
  // Distances are measured from the chain's own root: b2 at -3 is 2 away from b0 at -1.
  EXPECT_NEAR(sway.chains[0].links[1].distance, 2.0f, 1e-5f);
}

}  // namespace
}  // namespace engine
