/*
 * Checks which point and node an area sub-request takes as its target. The fixture spawns one
 * object, places a physics body inside its bounds and installs a query world that the scene
 * queries share globally. Each request starts at the origin, with its weight as the reach. A model
 * query that meets the body gives a point on it and its node; otherwise the nearest point of the
 * bounds is used, without a node, and bounds out of reach leave the request without a target.
 */
#include <gtest/gtest.h>

#include "core/model_test_support.h"
#include "core/scene/model_instance.h"
#include "effects/gameplay/area_candidates.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_requests.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/scene_queries.h"

namespace engine::gameplay {
namespace {

// An object with a model whose bounds span x = 2..4, and a body of it
// standing for the model's node 1, in a query world of the test's own.
class AreaSubRequestTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // Comes before CreateRecord below, which needs the area definition's type to be found by name.
    RegisterRequestRecordTypes();
    DeclareType("sub-request crate", "test/crate");
    object_ = Spawn("sub-request crate");
    ASSERT_NE(object_, nullptr);
    model_ = object_->GetModelInstance();
    ASSERT_NE(model_, nullptr);
    ASSERT_GT(model_->Nodes().Count(), 1);
    model_->SetBounds({{3, 0, 0}, {1, 1, 1}});
    armNode_.index = 1;
    // The box spans x = 2.5 to 3.5 while the bounds begin at 2, so the target's x alone tells
    // which of the two was used.
    body_ = phx::AddStaticBox(&world_, {3, 0, 0}, {0.5f, 0.5f, 0.5f});
    body_->userSlot = object_;
    body_->sceneNode = &armNode_;
    script::SetSceneQueryWorld(&query_);
    definition_ = CountedRef::Adopt(CreateRecord(GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName)));
    // Points into the record that definition_ owns, so changing a field here changes what the next
    // sub-request reads.
    area_ = dynamic_cast<AreaDefinition*>(RecordOf(definition_));
    ASSERT_NE(area_, nullptr);
    slots_.Clear();
    slots_.Append(object_);
  }
  void TearDown() override {
    slots_.Clear();
    // The installed pointer is global and would outlive query_ if it were not taken back here.
    script::SetSceneQueryWorld(nullptr);
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    ModelFixture::TearDown();
  }
  EffectRequest SubRequest(float weight) {
    EffectRequest sub;
    sub.position = {0, 0, 0};
    sub.weight = weight;
    MakeAreaSubRequest(definition_, slots_, 0, &sub, false);
    return sub;
  }

  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  phx::SceneNode armNode_;
  phx::Body* body_ = nullptr;
  CompositeObject* object_ = nullptr;
  ModelInstance* model_ = nullptr;
  DescriptorRef definition_;
  AreaDefinition* area_ = nullptr;
  SubRequestSlots slots_;
};

TEST_F(AreaSubRequestTest, TheModelQueryHitsTheBodysNodeElseTheBoundsPoint) {
  struct Case {
    const char* what;
    bool queryModel;
    bool linkIsTheObject;
    uint8_t touchOnly;
    float weight;
    float x;          // the target point
    bool onArmNode;   // else no node
  };
  // In the last case a reach of 2.2 gets to the bounds at 2 but not to the body at 2.5.
  const Case cases[] = {
      {"the model's body, on its node", true, false, 0, 10.0f, 2.5f, true},
      {"the query is off: the bounds' point", false, false, 0, 10.0f, 2.0f, false},
      {"the link object's bodies are passed by", true, true, 0, 10.0f, 2.0f, false},
      {"a touch-only body does not count", true, false, 1, 10.0f, 2.0f, false},
      {"the body lies beyond the weight", true, false, 0, 2.2f, 2.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The definition and the body are shared by all cases, so both switches are set anew each
    // time; the request itself is fresh.
    area_->queryModelWithoutNode = c.queryModel;
    body_->touchOnly = c.touchOnly;
    EffectRequest sub;
    sub.position = {0, 0, 0};
    sub.weight = c.weight;
    if (c.linkIsTheObject) sub.linkRef.Assign(object_);
    MakeAreaSubRequest(definition_, slots_, 0, &sub, false);
    ASSERT_TRUE(sub.target.IsValid());
    EXPECT_EQ(sub.target.Resolve(), object_);
    EXPECT_FLOAT_EQ(sub.target.x, c.x);
    EXPECT_EQ(sub.target.node, c.onArmNode ? model_->Nodes().At(1) : nullptr);
  }
  // Bounds out of reach: the request stays as it is.
  EXPECT_FALSE(SubRequest(1.0f).target.IsValid());
}

TEST_F(AreaSubRequestTest, TheSecondQueryGroupAndNoQueryWorld) {
  area_->altQueryGroup = true;
  EXPECT_EQ(SubRequest(10.0f).target.node, model_->Nodes().At(1));
  // With no world to query, the request falls back to the bounds' point, and the direct query
  // below reports no hit.
  script::SetSceneQueryWorld(nullptr);
  const EffectRequest sub = SubRequest(10.0f);
  EXPECT_FLOAT_EQ(sub.target.x, 2.0f);
  EXPECT_EQ(sub.target.node, nullptr);
  ModelHit hit;
  EXPECT_FALSE(QueryModelHit(object_, ModelQueryGroup, nullptr, {0, 0, 0}, 10.0f, &hit));
}

}  // namespace
}  // namespace engine::gameplay
