#include <gtest/gtest.h>

#include <cmath>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/scene/model_lod.h"
#include "model_test_support.h"

namespace engine {
namespace {

Float3 g_view;
bool ViewAt(Float3* out) {
  *out = g_view;
  return true;
}

class ModelLodTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    auto resource = std::make_unique<ModelResource>();
    resource->name = "test/rig";
    for (const char* n : {"root", "spine", "arm", "cape", "hat"}) {
      ModelNodeTemplate t;
      t.name = n;
      t.parent = resource->nodes.empty() ? -1 : 0;
      resource->nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
    }
    resource->bones = {{0, 0}, {1, 0}, {2, 0}};  // the skeleton's three nodes
    GetModelRegistry()->AddResource(std::move(resource));
    SetMainViewPositionSource(&ViewAt);
    g_view = {};
  }
  void TearDown() override {
    SetMainViewPositionSource(nullptr);
    GetModelWorldBox() = ModelWorldBox();
    ModelMovedCallables().clear();
    StopModelUpdateJob();
    ModelFixture::TearDown();
  }

  // A type whose model has a LOD table {10 -> 1, 30 -> 2} (or a fixed level).
  ModelDescriptor* DeclareLodType(const char* type, const char* model, int32_t selected) {
    ModelDescriptor* part = NewModelDescriptor();
    part->modelName.SetText(model);
    part->pairList.selected = selected;
    part->pairList.pairs.Resize(2);
    part->pairList.pairs.At(0) = {10.0f, 1};
    part->pairList.pairs.At(1) = {30.0f, 2};
    part->pairList.extra.nodes = "hat, cape;missing";
    auto* object = new ObjectDescriptor();
    object->layout.AddPart(part);
    DescriptorBase::Release(part);
    DeclareObjectType(type, object);
    GetObjectTypeRegistry()->FindType(type)->defaultDescriptor = CountedRef(object);
    DescriptorBase::Release(object);
    return part;
  }
};

TEST_F(ModelLodTest, LevelsComeFromTheFixedLevelOrTheDistanceTable) {
  DeclareLodType("lod lamp", "test/lamp", -1);
  DeclareLodType("fixed lamp", "test/lamp", 3);
  ModelObject* table = PartOf(Spawn("lod lamp"));
  ModelObject* fixed = PartOf(Spawn("fixed lamp"));
  struct Case {
    float distance;
    int32_t level;
  };
  for (const Case& c : {Case{20, 1}, Case{40, 2}, Case{5, -1}, Case{10, -1}}) {
    g_view = {0, c.distance, 0};
    EXPECT_EQ(table->GetLodLevel(), c.level) << c.distance;
    EXPECT_EQ(fixed->GetLodLevel(), 3) << c.distance;
    // The entity's updater answers the same level.
    ASSERT_FALSE(table->GetEntity()->updateTimer.frequencyFunction.IsEmpty());
    EXPECT_EQ(table->GetEntity()->updateTimer.frequencyFunction(), c.level);
  }
  // No view: distance 0, so no entry is nearer.
  SetMainViewPositionSource(nullptr);
  EXPECT_EQ(table->GetLodLevel(), -1);

  // A model without a table gets neither updater nor controller.
  DeclareType("plain lamp", "test/lamp");
  ModelObject* plain = PartOf(Spawn("plain lamp"));
  EXPECT_TRUE(plain->GetEntity()->updateTimer.frequencyFunction.IsEmpty());
  EXPECT_EQ(plain->model->lodController, nullptr);
}

TEST_F(ModelLodTest, TheNodeRemapIsWorkedOutOncePerDescriptor) {
  DeclareLodType("rig", "test/rig", 2);
  ModelObject* first = PartOf(Spawn("rig"));
  ModelObject* second = PartOf(Spawn("rig"));
  ModelLodController* a = first->model->lodController.get();
  ModelLodController* b = second->model->lodController.get();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->NodeCount(), 3) << "the skeleton's node count";
  EXPECT_EQ(a->Nodes(), (std::vector<int16_t>{4, 3})) << "the table's nodes the model has, in text order";
  ASSERT_EQ(a->Remap(), b->Remap()) << "the second user reuses the first one's remap";
  EXPECT_EQ(*a->Remap(), (std::vector<int16_t>{0, 1, 2, 4, 3}));
}

TEST_F(ModelLodTest, TransformChangesPlaceTheModelReportMotionAndDriveTheJob) {
  DeclareLodType("mover", "test/lamp", 2);
  ASSERT_TRUE(StartModelUpdateJob());
  ObjectListJob* job = GetModelUpdateJob();
  ModelObject* part = PartOf(Spawn("mover"));
  Entity* entity = part->GetEntity();
  int moved = 0;
  ModelMovedCallables().push_back(Callable<void(ModelObject*)>([&moved](ModelObject*) { ++moved; }));

  // Outside the box: onto its faces (corners in either order).
  GetModelWorldBox() = ModelWorldBox{{100, -10, 5}, {-100, 10, -5}};
  Matrix4 far = Matrix4::Translation({500, -50, 2});
  ModelObject::TrackedChange change{&far, {}, false};
  part->OnTransformChanged(change);
  const Matrix4& w = part->model->WorldMatrix();
  EXPECT_EQ(w.m[3][0], 100.0f);
  EXPECT_EQ(w.m[3][1], -10.0f);
  EXPECT_EQ(w.m[3][2], 2.0f);
  EXPECT_EQ(moved, 1);

  // Resting within the tolerance, since the frame clock (one frame earlier
  // when motion counts from the previous frame); moving otherwise.
  TotalTime = 7.0f;
  FrameDeltaTime = 0.5f;
  change.velocity = {0.0005f, 0, 0};
  part->OnTransformChanged(change);
  EXPECT_TRUE(part->model->resting);
  EXPECT_EQ(part->model->restingSince, 7.0f);
  part->motionFromPreviousFrame = true;
  part->OnTransformChanged(change);
  EXPECT_EQ(part->model->restingSince, 6.5f);
  change.velocity = {0, 2, 0};
  part->OnTransformChanged(change);
  EXPECT_FALSE(part->model->resting);

  // Taking the entity's scale: a mirrored matrix clears the root's
  // handedness state.
  SceneNode* root = part->model->Nodes().At(0);
  root->SetStateFlags(ModelObject::RootHandednessState, true);
  entity->SetFlagBits(ModelObject::TakeEntityScaleFlag);
  Matrix4 scaled = Matrix4::Translation({1, 2, 3});
  scaled.m[0][0] = 2.0f;
  part->OnTransformChanged({&scaled, {}, false});
  EXPECT_NEAR(part->model->Scale().x, 2.0f, 1e-5f);
  EXPECT_NE(root->stateFlags & ModelObject::RootHandednessState, 0u) << "same handedness";
  Matrix4 mirrored = scaled;
  mirrored.m[1][1] = -1.0f;
  part->OnTransformChanged({&mirrored, {}, false});
  EXPECT_EQ(root->stateFlags & ModelObject::RootHandednessState, 0u);
  entity->ClearFlagBits(ModelObject::TakeEntityScaleFlag);

  // The job: joined while the updater has a rate, the entity may join and
  // it still moves; left when it may no longer (controller words cleared).
  entity->SetFlagBits(ModelObject::JoinUpdateJobFlag);
  part->OnTransformChanged(change);
  EXPECT_EQ(part->inUpdateJob, 0) << "no rate yet";
  entity->updateTimer.period = 0.5f;
  part->OnTransformChanged(change);
  EXPECT_EQ(part->inUpdateJob, 0) << "not moving";
  change.stillMoving = true;
  part->OnTransformChanged(change);
  EXPECT_EQ(part->inUpdateJob, 1);
  EXPECT_EQ(job->GetCount(), 0) << "through the pending list";
  job->ApplyPending();
  ASSERT_EQ(job->GetCount(), 1);
  job->RunItem(0);
  ModelLodController* lod = part->model->lodController.get();
  EXPECT_EQ(lod->updates, 1);
  part->SyncLodValue(4);
  EXPECT_EQ(lod->value, 4);
  entity->ClearFlagBits(ModelObject::JoinUpdateJobFlag);
  part->OnTransformChanged(change);
  EXPECT_EQ(part->inUpdateJob, 0);
  EXPECT_EQ(lod->active, 0);
  EXPECT_EQ(lod->value, 0);
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);

  // A jump resets the motion and takes the snap value.
  const int32_t resets = part->model->motionResets;
  entity->SetFlagBits(ModelObject::TransformJumpedFlag | ModelObject::MotionSnapFlag);
  part->OnTransformChanged(change);
  EXPECT_EQ(part->model->motionResets, resets + 1);
  EXPECT_TRUE(part->model->motionSnap);
  entity->ClearFlagBits(ModelObject::TransformJumpedFlag | ModelObject::MotionSnapFlag);
  TotalTime = 0.0f;
  FrameDeltaTime = 0.0f;

  // Placing by hand drops the scale and, asked to, resets the motion; the
  // bounds move by the view's offset from the model.
  Matrix4 placed = Matrix4::Translation({10, 0, 0});
  placed.m[2][2] = 3.0f;
  part->SetModelTransform(placed, true);
  EXPECT_EQ(part->model->motionResets, resets + 2);
  EXPECT_FALSE(part->model->motionSnap);
  part->model->worldBounds.position = {11, 1, 0};
  part->CenterBoundsOnView({100, 0, 0});
  EXPECT_NEAR(part->model->worldBounds.position.x, 101.0f, 1e-4f);
  EXPECT_NEAR(part->model->worldBounds.position.y, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace engine
