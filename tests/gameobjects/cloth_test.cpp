/*
 * Checks a cloth driven by a grid of bones: how the grid becomes particles, constraints, tethers
 * and quads, which ranges the settings keep, and how frame time turns into steps that are written
 * back to the bones' world matrices. Attaching a model builds the cloth from the settings made
 * before it. Some tests then run the full update, while others call single stages such as the wind
 * or the tethers and first set up by hand the state these stages read. Two tests follow the sway
 * controller, which makes chains from cloth columns or from plain bones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bone_test_support.h"
#include "gameobjects/bones/bone_sway.h"
#include "gameobjects/bones/cloth.h"

namespace engine {
namespace {

using bonetest::AddGrid;
using bonetest::AddNode;
using bonetest::GridName;

// Cloths made here are released by the test and by the list.
struct ClothFixture : ::testing::Test {
  // A new cloth has two counts, one for the module's list and one for its maker. The first call
  // gives back the list's and the loop the maker's, so both are needed for the cloths to be
  // destroyed.
  void TearDown() override {
    ClothModule::ReleaseAll();
    for (ClothSim* c : made) ClothSim::Release(c);
  }
  // The vector keeps the maker's count until TearDown, so a test must not release a cloth it got
  // here.
  ClothSim* Make() {
    made.push_back(new ClothSim());
    return made.back();
  }
  // The bones and the settings come before AttachModel because the attach builds the particles and
  // constraints from them. Use it once per test: a second grid in the same model would repeat the
  // bone names, and bones are found by name.
  ClothSim* Built(int32_t rows, int32_t columns, bool closed = false) {
    AddGrid(model, rows, columns);
    ClothSim* cloth = Make();
    cloth->closedLoop = closed;
    cloth->SetBoneGrid(EngineString("cloth"), rows, columns);
    cloth->AttachModel(&model);
    return cloth;
  }
  ModelInstance model;
  std::vector<ClothSim*> made;
};

// The grids below show the kinds: 0 joins direct neighbours in a row or column, 1 joins diagonal
// neighbours, and 2 joins particles two cells apart.
int32_t CountKind(const ClothSim& cloth, int32_t kind) {
  return static_cast<int32_t>(std::count_if(cloth.constraints.begin(), cloth.constraints.end(),
                                            [&](const ClothConstraint& c) { return c.kind == kind; }));
}
// The order of a and b counts: a constraint stored as b, a is not found. The checks therefore also
// fix the direction in which a pair is stored.
bool HasPair(const ClothSim& cloth, int32_t kind, int32_t a, int32_t b) {
  return std::any_of(cloth.constraints.begin(), cloth.constraints.end(),
                     [&](const ClothConstraint& c) { return c.kind == kind && c.a == a && c.b == b; });
}

TEST_F(ClothFixture, CountsAndTheListDecideTheLifetime) {
  ASSERT_TRUE(ClothModule::Init());
  ClothSim* cloth = new ClothSim();
  EXPECT_EQ(cloth->refCount, 2);
  ASSERT_EQ(ClothList().size(), 1u);
  EXPECT_EQ(ClothList()[0], cloth);
  ItemJob* job = GetClothUpdateJob();
  // The job holds additions as pending; applying them gives the cloth its place at index 0.
  job->ApplyPending();
  EXPECT_EQ(job->IndexOf(cloth), 0);
  ClothSim::Release(cloth);  // the script lets go: kept until the next release pass
  EXPECT_EQ(ClothList().size(), 1u);
  // The script's release took the count from 2 to the list's own 1, which is the state this pass
  // clears away.
  ClothModule::ReleaseUnreferenced();
  EXPECT_TRUE(ClothList().empty());
  EXPECT_EQ(job->GetCount(), 0);  // left the job when destroyed

  // After a world unload a cloth still held by a script is unlisted, keeps
  // one count and stays in the job.
  ClothSim* held = new ClothSim();
  job->ApplyPending();
  // The count goes from 2 to 1 here although the test still holds the cloth, unlike the pass
  // above, which ends a cloth that only the list holds.
  ClothModule::ReleaseAll();
  EXPECT_TRUE(ClothList().empty());
  EXPECT_EQ(held->refCount, 1);
  EXPECT_EQ(job->IndexOf(held), 0);
  // This was the last count, so the cloth is destroyed and takes itself out of the job.
  ClothSim::Release(held);
  EXPECT_EQ(job->GetCount(), 0);
  ClothModule::Shutdown();
  EXPECT_EQ(GetClothUpdateJob(), nullptr);
}

TEST_F(ClothFixture, SettersKeepTheirRanges) {
  ClothSim* cloth = Make();
  cloth->stepAccumulator = 5.0f;
  // An interval of zero becomes the smallest one, 0.0017. The 5.0 gathered so far is cut to that
  // one interval, so the change cannot set off a long run of steps.
  cloth->SetStepInterval(0.0f);
  EXPECT_EQ(cloth->stepInterval, 0.0017f);
  EXPECT_EQ(cloth->stepAccumulator, 0.0017f);
  cloth->SetDamping(1.0f);
  EXPECT_EQ(cloth->damping, 1.0f);
  // 1.0 is the largest damping. As it was also the value set just before, this check holds whether
  // a larger one is cut or ignored.
  cloth->SetDamping(1.0001f);
  EXPECT_EQ(cloth->damping, 1.0f);
  cloth->SetMass(0.0f);
  EXPECT_EQ(cloth->mass, 1.0f);
  cloth->SetVerticalStretchLimit(1.0f);
  cloth->SetHorizontalStretchLimit(0.99f);
  EXPECT_EQ(cloth->verticalStretchLimit, 1.0f);
  EXPECT_EQ(cloth->horizontalStretchLimit, 1.0f);
  cloth->SetAnchorColumn(0);  // no grid: only -1
  EXPECT_EQ(cloth->anchorColumn, -1);
  cloth->SetBoneGrid(EngineString("cloth"), 2, 4);
  // With four columns the indexes run from 0 to 3, so 4 is refused and -1 stays. The later change
  // from 3 back to -1 shows that -1 can also be set on purpose.
  cloth->SetAnchorColumn(4);
  EXPECT_EQ(cloth->anchorColumn, -1);
  cloth->SetAnchorColumn(3);
  EXPECT_EQ(cloth->anchorColumn, 3);
  cloth->SetAnchorColumn(-1);
  EXPECT_EQ(cloth->anchorColumn, -1);

  auto* sway = new BoneSwayController();
  cloth->SetSwayController(sway);
  // Setting the same controller again must not count it twice: the 2 is the maker's count and the
  // cloth's one.
  cloth->SetSwayController(sway);
  EXPECT_EQ(sway->RefCount(), 2);
  // The cloth gives its count back, which leaves the maker's for the release that follows.
  cloth->SetSwayController(nullptr);
  CountedObject::Release(sway);
}

TEST_F(ClothFixture, GridShapesGiveTheirConstraints) {
  // One row of four has three neighbour pairs and two spans, 0 to 2 and 1 to 3. Diagonals,
  // vertical tethers and quads need a second row, and horizontal tethers need a row between the
  // first and the last.
  ClothSim* line = Built(1, 4);
  ASSERT_EQ(line->particles.size(), 4u);
  EXPECT_EQ(CountKind(*line, 0), 3);
  EXPECT_EQ(CountKind(*line, 1), 0);
  EXPECT_EQ(CountKind(*line, 2), 2);
  EXPECT_TRUE(line->verticalTethers.empty());
  EXPECT_TRUE(line->horizontalTethers.empty());
  EXPECT_TRUE(line->quads.empty());

  ModelInstance two, three;
  AddGrid(two, 2, 2);
  AddGrid(three, 3, 2);
  ClothSim* a = Make();
  a->SetBoneGrid(EngineString("cloth"), 2, 2);
  a->AttachModel(&two);
  // No two particles of a 2 x 2 grid lie two cells apart in a row or column.
  EXPECT_EQ(CountKind(*a, 2), 0);
  ClothSim* b = Make();
  b->SetBoneGrid(EngineString("cloth"), 3, 2);
  b->AttachModel(&three);
  // With three rows there is a span from row 0 to row 2. The list holds this same pair twice, and
  // the check expects both entries.
  const int32_t top = b->GridIndex(0, 0), bottom = b->GridIndex(2, 0);
  EXPECT_EQ(std::count_if(b->constraints.begin(), b->constraints.end(),
                          [&](const ClothConstraint& c) { return c.kind == 2 && c.a == top && c.b == bottom; }),
            2);
  // Nothing accumulates over rebuilds.
  const size_t constraints = b->constraints.size(), tethers = b->verticalTethers.size();
  b->Rebuild();
  EXPECT_EQ(b->constraints.size(), constraints);
  EXPECT_EQ(b->verticalTethers.size(), tethers);
  EXPECT_EQ(b->particles.size(), 6u);
}

TEST_F(ClothFixture, ClosedLoopsJoinTheSeam) {
  ClothSim* cloth = Built(2, 4, true);
  for (int32_t r = 0; r < 2; ++r) {
    // In each row of four the seam adds the neighbour pair 3 to 0 and the spans 2 to 0 and 3 to 1,
    // stored from the higher column to the lower.
    EXPECT_TRUE(HasPair(*cloth, 0, cloth->GridIndex(r, 3), cloth->GridIndex(r, 0))) << r;
    EXPECT_TRUE(HasPair(*cloth, 2, cloth->GridIndex(r, 2), cloth->GridIndex(r, 0))) << r;
    EXPECT_TRUE(HasPair(*cloth, 2, cloth->GridIndex(r, 3), cloth->GridIndex(r, 1))) << r;
  }
  EXPECT_TRUE(HasPair(*cloth, 1, cloth->GridIndex(0, 3), cloth->GridIndex(1, 0)));
  // One row of quads with a quad for each of the four columns; an open grid would have three.
  EXPECT_EQ(cloth->quads.size(), 4u);
  cloth->closedLoop = false;
  // The flag is read while the constraints are built, so a change shows only after a rebuild.
  // Open, the grid has 2 x 3 pairs along its rows and 4 down its columns, 10 in all; closed it
  // would have 12.
  cloth->Rebuild();
  EXPECT_EQ(CountKind(*cloth, 0), 2 * 3 + 4);
}

TEST_F(ClothFixture, HorizontalTethersSpreadFromTheAnchor) {
  // No anchor is set, so the tethers spread from the middle, columns / 2, which is column 2 for
  // both widths. Five columns leave two on each side; four leave one to the right and two to the
  // left.
  for (const auto& [columns, right, left] : {std::tuple{5, 2, 2}, std::tuple{4, 1, 2}}) {
    ModelInstance grid;
    AddGrid(grid, 3, columns);
    ClothSim* cloth = Make();
    cloth->SetBoneGrid(EngineString("cloth"), 3, columns);
    cloth->AttachModel(&grid);
    int32_t toRight = 0, toLeft = 0;
    for (const ClothTether& t : cloth->horizontalTethers) {
      // A particle's index is row * columns + column, so the remainder gives the column and the
      // quotient the row.
      const int32_t ca = t.a % columns, cb = t.b % columns;
      EXPECT_EQ(t.a / columns, 1);  // interior row only
      (cb > ca ? toRight : toLeft) += 1;
      // The direction matters because applying a tether moves only its b, so the pull has to run
      // outward from the anchor.
      EXPECT_EQ(std::abs(cb - 2) > std::abs(ca - 2), true);  // b is the outer end
    }
    EXPECT_EQ(toRight, right) << columns;
    EXPECT_EQ(toLeft, left) << columns;
  }
}

// An anchor taken for a wider grid stays within the grid it is built on:
// the tethers spread from the last column and name only its particles.
TEST_F(ClothFixture, AnAnchorPastANarrowedGridSpreadsFromItsLastColumn) {
  ModelInstance grid;
  AddGrid(grid, 3, 2);
  ClothSim* cloth = Make();
  cloth->SetBoneGrid(EngineString("cloth"), 3, 10);
  cloth->SetAnchorColumn(9);
  ASSERT_EQ(cloth->anchorColumn, 9);
  // The stored anchor of 9 was valid for ten columns and is not valid for these two; the build
  // that follows has to bring it into range.
  cloth->SetBoneGrid(EngineString("cloth"), 3, 2);
  cloth->AttachModel(&grid);
  ASSERT_EQ(cloth->particles.size(), 6u);
  ASSERT_EQ(cloth->horizontalTethers.size(), 1u);
  // Row 1 is the only interior row. Its last column is particle 1 * 2 + 1 = 3, and the tether
  // leads from there to column 0, particle 2.
  EXPECT_EQ(cloth->horizontalTethers[0].a, 3);
  EXPECT_EQ(cloth->horizontalTethers[0].b, 2);
  cloth->UpdateWith(1.0f / 60.0f);
  for (const ClothParticle& p : cloth->particles) EXPECT_TRUE(std::isfinite(p.position.y));
}

TEST_F(ClothFixture, BadGridsAndMissingBonesLeaveTheClothEmpty) {
  AddGrid(model, 2, 2);
  // A collider definition finds its capsule by two bones: "arm" with number 0 stands for arm0_a
  // and arm0_b.
  AddNode(model, "arm0_a", 0, {0, 1, 0});
  AddNode(model, "arm0_b", 0, {0, 2, 0});
  AddNode(model, "leg0_a", 0, {0, 1, 0});
  AddNode(model, "leg0_b", 0, {0, 2, 0});
  ClothSim* cloth = Make();
  cloth->AddColliderDef(EngineString("missing"), 0, 0.5f);
  cloth->AddColliderDef(EngineString("arm"), 0, 0.5f);
  cloth->AddColliderDef(EngineString("leg"), 0, 0.25f);
  cloth->SetBoneGrid(EngineString("cloth"), 2, 2);
  cloth->AttachModel(&model);
  ASSERT_EQ(cloth->colliders.size(), 2u);
  EXPECT_EQ(cloth->colliders[0].ordinal, 0);  // the missing one takes no place
  EXPECT_EQ(cloth->colliders[1].ordinal, 1);
  EXPECT_EQ(cloth->colliders[1].radius, 0.25f);
  // The model has only two rows, so 3 x 2 lacks bones; the next two have no cells, and 200 x 200
  // asks for 40000 bones. The first case starts from a built cloth, so empty lists also show that
  // the rebuild drops the old particles.
  for (const auto& [rows, columns] : {std::pair{3, 2}, std::pair{0, 2}, std::pair{2, 0}, std::pair{200, 200}}) {
    cloth->SetBoneGrid(EngineString("cloth"), rows, columns);
    cloth->Rebuild();
    EXPECT_TRUE(cloth->particles.empty()) << rows << " x " << columns;
    EXPECT_TRUE(cloth->constraints.empty());
  }
}

TEST_F(ClothFixture, PresetSizesGoToTheFirstFourCapsulesAndEdgesFollowTheGrid) {
  AddGrid(model, 3, 3);
  const char* const names[] = {"a", "b", "c", "d", "e"};
  for (const char* name : names) {
    AddNode(model, (std::string(name) + "0_a").c_str(), 0, {0, 1, 0});
    AddNode(model, (std::string(name) + "0_b").c_str(), 0, {0, 2, 0});
  }
  ClothSim* cloth = Make();
  for (const char* name : names) cloth->AddColliderDef(EngineString(name), 0, 0.5f);
  cloth->SetBoneGrid(EngineString("cloth"), 3, 3);
  cloth->AttachModel(&model);
  ASSERT_EQ(cloth->colliders.size(), 5u);
  // A length scale other than 1 is planted here so that the preset's reset of it can be seen.
  cloth->colliders[0].lengthScale = 2.0f;
  cloth->PresetColliders();
  // The presets give the first pair 0.11 and the second 0.13. The fifth capsule keeps the 0.5 of
  // its definition.
  const float radii[] = {0.11f, 0.11f, 0.13f, 0.13f, 0.5f};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(cloth->colliders[i].radius, radii[i]) << i;
  EXPECT_EQ(cloth->colliders[0].lengthScale, 1.0f);
  EXPECT_GT(cloth->colliders[1].offset.x, 0.0f);
  EXPECT_EQ(cloth->colliders[1].offset.y, 0.0f);
  EXPECT_EQ(cloth->colliders[2].offset.x, 0.0f);  // the second pair keeps its placement

  // The middle particle of a 3 x 3 grid is the only inner one; a closed
  // loop has no side edges.
  int32_t edges = 0;
  for (const ClothParticle& p : cloth->particles) edges += cloth->IsEdgeCell(p) ? 1 : 0;
  EXPECT_EQ(edges, 8);
  EXPECT_FALSE(cloth->IsEdgeCell(cloth->particles[static_cast<size_t>(cloth->GridIndex(1, 1))]));
  // IsEdgeCell reads the flag at the call, so no rebuild is needed here. Column 0 stops being an
  // edge, while the bottom row remains one.
  cloth->closedLoop = true;
  EXPECT_FALSE(cloth->IsEdgeCell(cloth->particles[static_cast<size_t>(cloth->GridIndex(1, 0))]));
  EXPECT_TRUE(cloth->IsEdgeCell(cloth->particles[static_cast<size_t>(cloth->GridIndex(2, 0))]));
}

TEST_F(ClothFixture, ShortFramesWriteBackWithoutStepping) {
  ClothSim* cloth = Built(3, 2);
  SceneNode* free = model.FindNodeByName(GridName(1, 2));
  SceneNode* root = model.FindNodeByName("root");
  // A position the cloth would not give this bone: as long as x reads 7, nothing has been written
  // back.
  free->world.SetTranslation({7, 7, 7});
  cloth->UpdateWith(1e-7f);  // below the threshold: nothing at all
  EXPECT_EQ(free->world.GetTranslation().x, 7.0f);

  // With the accumulator at zero, half an interval cannot fill a step, so whatever changes comes
  // from the write-back alone.
  cloth->stepAccumulator = 0.0f;
  cloth->UpdateWith(cloth->stepInterval * 0.5f);  // written back, no step
  const Float3 before = free->world.GetTranslation();
  EXPECT_NE(before.x, 7.0f);
  // Particles are kept in a frame that moves with the root. Without a step they have no chance to
  // lag behind, so the bone must shift by the same 0.5.
  root->world.SetTranslation({0.5f, 0, 0});
  cloth->stepAccumulator = 0.0f;
  cloth->UpdateWith(cloth->stepInterval * 0.5f);
  EXPECT_NEAR(free->world.GetTranslation().x, before.x + 0.5f, 1e-5f);  // rigid with the root
  EXPECT_NEAR(cloth->stepAccumulator, cloth->stepInterval * 0.5f, 1e-9f);

  // The interval is raised to 0.0017, and 0.016 holds more than nine of those. An accumulator of
  // exactly zero instead of a remainder shows that time left over at the cap is dropped, not
  // carried into the next frame.
  cloth->SetStepInterval(1e-30f);  // a tiny interval stops at the cap
  cloth->UpdateWith(0.016f);
  EXPECT_EQ(cloth->stepAccumulator, 0.0f);
}

TEST_F(ClothFixture, TethersAndCoincidentSprings) {
  ClothSim* cloth = Make();
  // Two bare particles without grid or model are enough, because the stages called here read only
  // the lists filled by hand.
  cloth->particles.resize(2);
  cloth->particles[1].position = {0, 3, 0};
  cloth->ApplyTethers({ClothTether{0, 1, 1.0f, 1.0f}});
  EXPECT_NEAR(cloth->particles[1].position.y, 1.0f, 1e-6f);  // exactly the limit
  EXPECT_EQ(cloth->particles[0].position.y, 0.0f);           // only b moves
  cloth->ApplyTethers({ClothTether{0, 1, 1.0f, 2.0f}});       // within: unchanged
  EXPECT_NEAR(cloth->particles[1].position.y, 1.0f, 1e-6f);

  // Both particles now share one point, so the line between them has no direction to normalise.
  // The spring falls back on the y axis and pushes the two apart with equal and opposite forces.
  cloth->particles[1].position = {0, 0, 0};
  // A zero acceleration for the one row leaves the spring as the only source of force.
  cloth->rowAccelerations = {Float3{}};
  cloth->constraints = {ClothConstraint{0, 1, 1.0f, 1.0f, 0.5f, 0}};
  cloth->ComputeForces(0.02f);
  EXPECT_EQ(cloth->particles[0].force.y, 1.0f);
  EXPECT_EQ(cloth->particles[1].force.y, -1.0f);
  EXPECT_EQ(cloth->particles[0].force.x, 0.0f);
}

TEST_F(ClothFixture, WindPushesOnlyParticlesWhoseNeighbourNormalsDoNotCancel) {
  ClothSim* cloth = Built(3, 3);
  ASSERT_EQ(cloth->particles.size(), 9u);
  // The wind is turned into the cloth's frame with worldToSim, so the frames must be refreshed
  // before the gust is advanced.
  cloth->RefreshFrames();
  cloth->windDirection = {0, 0, 2};
  cloth->gustTime = 0.0f;
  cloth->AdvanceGust(0.25f);
  EXPECT_EQ(cloth->gust, 0.0f);  // the gust of the time before the advance
  EXPECT_EQ(cloth->gustTime, 0.25f);
  const Float3 local = cloth->worldToSim.TransformDirection(cloth->windDirection);
  EXPECT_EQ(cloth->windLocal.z, local.z);
  cloth->AdvanceGust(0.25f);
  EXPECT_NE(cloth->gust, 0.0f);

  // Known values replace the computed ones: a gust of 0.5 times a wind of 2 gives the force of 1.0
  // expected at the corner.
  cloth->gust = 0.5f;
  cloth->windLocal = {0, 0, 2};
  // The forces are cleared so that what is found afterwards comes from the wind alone.
  for (ClothParticle& p : cloth->particles) p.force = Float3{};
  cloth->ApplyWind();
  // The inner particle's four triangles lie flat and cancel; the corner
  // particle has one triangle; pinned particles get nothing.
  EXPECT_EQ(cloth->particles[4].force.z, 0.0f);
  // In the 3 x 3 grid index 4 is the centre, 8 the last corner, and 1 lies in the pinned top row.
  EXPECT_FLOAT_EQ(cloth->particles[8].force.z, 1.0f);
  EXPECT_EQ(cloth->particles[1].force.z, 0.0f);
}

TEST_F(ClothFixture, CollisionsOffLeaveTheClearanceFar) {
  AddGrid(model, 3, 2);
  // The capsule's axis runs along y at x = 0.5, z = -0.2. A particle at x = 0, z = 0 is about 0.54
  // away from it, just outside the radius of 0.5: near enough for a small clearance, without
  // contact.
  AddNode(model, "arm0_a", 0, {0.5f, -5, -0.2f});
  AddNode(model, "arm0_b", 0, {0.5f, 5, -0.2f});
  ClothSim* cloth = Make();
  cloth->AddColliderDef(EngineString("arm"), 0, 0.5f);
  cloth->SetBoneGrid(EngineString("cloth"), 3, 2);
  cloth->AttachModel(&model);
  cloth->RefreshFrames();
  // Step is called directly here, so the capsules have to be brought into the cloth's frame by
  // hand first.
  for (CapsuleCollider& c : cloth->colliders) c.Refresh(cloth->worldToSim);
  cloth->Step(cloth->timeStep);
  const ClothParticle& p = cloth->particles[static_cast<size_t>(cloth->GridIndex(1, 0))];
  EXPECT_LT(p.clearance, 1.0f);
  // The switch is global to all cloths and is turned back right after the one step, before any
  // check.
  CollisionsDisabled = true;
  cloth->Step(cloth->timeStep);
  CollisionsDisabled = false;
  for (const ClothParticle& q : cloth->particles) {
    if (q.pinned == 0.0f) {
      EXPECT_EQ(q.clearance, NoContactClearance);
    }
  }
}

TEST_F(ClothFixture, InertiaDecidesHowFreeParticlesFollowTheRoot) {
  for (const float inertia : {0.0f, 1.0f}) {
    ModelInstance grid;
    AddGrid(grid, 3, 2);
    ClothSim* cloth = Make();
    // With no acceleration, no springs and limits of 2.0, which a shift of 0.01 cannot reach, only
    // the inertia setting is left to move the particles.
    const Float3 none;
    cloth->SetExternalAcceleration(&none);
    cloth->useSpringForces = false;
    cloth->SetVerticalStretchLimit(2.0f);
    cloth->SetHorizontalStretchLimit(2.0f);
    cloth->SetInertiaTranslation(inertia);
    cloth->SetInertiaRotation(inertia);
    cloth->SetBoneGrid(EngineString("cloth"), 3, 2);
    cloth->AttachModel(&grid);
    // A first step lets the cloth settle on the root's present pose, so the second one sees only
    // the move made in between.
    cloth->UpdateWith(cloth->stepInterval);
    SceneNode* free = grid.FindNodeByName(GridName(1, 2));
    const Float3 before = free->world.GetTranslation();
    grid.FindNodeByName("root")->world.SetTranslation({0.01f, 0, 0});
    cloth->stepAccumulator = 0.0f;
    cloth->UpdateWith(cloth->stepInterval);
    const Float3 after = free->world.GetTranslation();
    // At inertia 0 the particle is carried along by the full 0.01; at 1 it stays where it was in
    // the world.
    EXPECT_NEAR(after.x, before.x + (inertia == 0.0f ? 0.01f : 0.0f), 1e-5f) << inertia;
    EXPECT_NEAR(after.y, before.y, 1e-5f);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ClothFixture, ColumnsBecomeSwayChainsThatGoWithTheCloth) {
  AddGrid(model, 3, 2);
  ClothSim* cloth = Make();
  auto* sway = new BoneSwayController();
  // The controller is given before the model, so the attach can build its chains together with the
  // particles.
  cloth->SetSwayController(sway);
  cloth->SetBoneGrid(EngineString("cloth"), 3, 2);
  cloth->AttachModel(&model);
  EXPECT_EQ(sway->axis, 1);
  EXPECT_EQ(sway->hierarchyMode, 0);
  // One chain for each of the two columns. The bone in row 0 is the chain's root, so three rows
  // give two links.
  ASSERT_EQ(sway->chains.size(), 2u);
  EXPECT_EQ(sway->chains[1].rootBone, model.FindNodeByName(GridName(1, 0)));
  EXPECT_EQ(sway->chains[1].links.size(), 2u);
  sway->enabled = true;
  cloth->UpdateWith(0.016f);  // driven without trouble
  // Letting go of the controller takes the chains that name the particles.
  cloth->SetSwayController(nullptr);
  EXPECT_TRUE(sway->chains.empty());
  EXPECT_EQ(sway->RefCount(), 1);
  CountedObject::Release(sway);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ClothFixture, RowAccelerationsBlendFromTheRootFrameToTheWorld) {
  ClothSim* cloth = Built(3, 2);
  SceneNode* root = model.FindNodeByName("root");
  root->world = Matrix4::RotateX(0.7f) * Matrix4::RotateY(0.4f);
  // The root was turned after the cloth was built; without this refresh worldToSim would still
  // describe the old pose and both results below would be wrong.
  cloth->RefreshFrames();
  cloth->ComputeRowAccelerations();
  const Float3 g = cloth->externalAcceleration;
  const Float3 seen = cloth->worldToSim.TransformDirection(g);
  EXPECT_TRUE(NearlyEqual(cloth->rowAccelerations[0], g, 1e-4f));       // turns with the character
  EXPECT_TRUE(NearlyEqual(cloth->rowAccelerations[2], seen, 1e-4f));    // the world's vector
  // A plain average of two vectors at an angle is shorter than either of them. The middle row must
  // keep the full length, so the blend may change only the direction.
  EXPECT_NEAR(Length(cloth->rowAccelerations[1]), Length(g), 1e-4f);
}

TEST_F(ClothFixture, FullRotationInertiaKeepsWorldPositions) {
  ClothSim* cloth = Built(3, 2);
  const Float3 none;
  cloth->SetExternalAcceleration(&none);
  cloth->useSpringForces = false;
  cloth->SetVerticalStretchLimit(2.0f);
  cloth->SetHorizontalStretchLimit(2.0f);
  cloth->SetInertiaRotation(1.0f);
  cloth->SetInertiaTranslation(1.0f);
  // Built has already attached the model, so the settings changed since then are followed by a
  // rebuild.
  cloth->Rebuild();
  cloth->UpdateWith(cloth->stepInterval);
  SceneNode* free = model.FindNodeByName(GridName(1, 2));
  const Float3 before = free->world.GetTranslation();
  // Carried rigidly, the bone at (1, -2) would move by about 0.045 in this turn, far more than the
  // tolerance of 0.0001.
  model.FindNodeByName("root")->world = Matrix4::RotateZ(0.02f);  // about the cloth's turning axis
  cloth->stepAccumulator = 0.0f;
  cloth->UpdateWith(cloth->stepInterval);
  EXPECT_TRUE(NearlyEqual(free->world.GetTranslation(), before, 1e-4f));
}

TEST(SwaySyncTest, SyncedChainsFollowTheRootChainPlusTheirOffset) {
  ModelInstance model;
  AddNode(model, "root", -1, {0, 0, 0});
  AddNode(model, "a", 0, {0, -1, 0});
  AddNode(model, "b", 0, {1, -1, 0});
  // The controller is given pointers to these records, so they are declared before it and outlive
  // it.
  BoneRecord a(model.FindNodeByName("a")), b(model.FindNodeByName("b"));
  BoneSwayController sway;
  sway.SetModel(&model);
  sway.AddBone(&a);
  sway.AddBone(&b);
  sway.BuildChains(model.FindNodeByName("root"));
  sway.enabled = true;
  sway.syncChains = true;
  sway.restFrequency = 2.0f;
  sway.restPhaseLag = 0.25f;
  sway.restWavelength = 1.0f;
  sway.AdvanceAt(0.05f, 0.0f);
  ASSERT_EQ(sway.chains.size(), 2u);  // siblings under the root start a chain each
  for (const SwayChain& chain : sway.chains) {
    // The offset counts in full at a lag of 0 and not at all at 1; a chain with a lag of 0.25
    // stands three quarters of its offset from the root chain.
    const float expected = WrapAngle(sway.rootChain->phase1 + (1.0f - chain.phaseLag) * chain.phaseOffset);
    // The difference is wrapped as well, since two equal angles on either side of the wrap point
    // would otherwise seem a full turn apart.
    EXPECT_NEAR(WrapAngle(chain.phase1 - expected), 0.0f, 1e-5f);
    EXPECT_EQ(chain.frequency, sway.rootChain->frequency);
  }
  // Different offsets make sure that the chains are really spread and do not pass the loop by all
  // being alike.
  EXPECT_NE(sway.chains[0].phaseOffset, sway.chains[1].phaseOffset);
}

}  // namespace
}  // namespace engine
