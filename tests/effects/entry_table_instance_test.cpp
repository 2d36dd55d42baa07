/*
 * Checks how an entry table descriptor becomes a listed runtime state, and what that state works
 * out for each view. The first test goes the whole way: descriptors made through the catalogues,
 * an instance created from them, then attach, restart, expiry, replay and deletion, with the count
 * of listed states followed throughout. The other two skip the instance, fill an EntryTableState
 * by hand and call UpdateView on it. The fixture supplies what starting needs: registered types, a
 * model for the owner and a texture under a known name.
 */
#include "effects/runtime/entry_table_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/scene/mesh_streams.h"
#include "core/scene/model_instance.h"
#include "effects/particles/particle_looks.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "engine/log_capture.h"

using namespace engine;

namespace {

// The curve runs straight between keys at 0 and 100 and holds its end value beyond them. Line(1,
// 2) gives 1.5 at 50, 1.9 at 90 and 2 at 180. The returned reference takes over the new curve, so
// callers never delete it.
KeyframeCurveRef Line(float at0, float at100) {
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, at0}, {100.0f, at100}};
  return KeyframeCurveRef::Adopt(curve);
}

class EntryTable : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterObjectEffectTypes();
    RegisterModuleRecordTypes();
    g_model = &model_;
    EffectOwnerHooks hooks;
    // The hook captures nothing, so it reaches the fixture's model through the static pointer. It
    // ignores its argument and gives the same model for every owner.
    hooks.modelOf = [](EffectOwner*) { return g_model; };
    previous_ = SetEffectOwnerHooks(hooks);
    image_ = std::make_shared<MeshTexture>();
    image_->width = image_->height = 1;
    image_->levels = {{255, 255, 255, 255}};
    RegisterEffectImage("entry glow", image_);
  }
  void TearDown() override {
    RegisterEffectImage("entry glow", nullptr);
    SetEffectOwnerHooks(previous_);
    g_model = nullptr;
  }
  // The fixture's address serves only as a non-null handle; no EffectOwner exists behind it.
  EffectOwner* Owner() { return reinterpret_cast<EffectOwner*>(this); }
  // An unregistered type name gives an empty reference, which callers must test before using As on
  // it.
  static CatalogueDescriptorRef Make(TypeCatalogue* catalogue, const char* type) {
    CatalogueMemberDesc* member = catalogue->FindMember(type);
    return member != nullptr ? member->CreateDescriptor() : CatalogueDescriptorRef();
  }

  static inline ModelInstance* g_model = nullptr;
  ModelInstance model_{7};
  EffectOwnerHooks previous_;
  std::shared_ptr<MeshTexture> image_;
};

TEST_F(EntryTable, StartingListsTheStateAtTheOwnersNodeAndAppliesTheDescriptor) {
  model_.Nodes().Add("root", 7, -1, Float3{1, 2, 3});
  model_.world.m[2][0] = 0.0f;
  model_.world.m[2][1] = 0.0f;
  model_.world.m[2][2] = 4.0f;  // a facing of length 4: normalized

  CatalogueDescriptorRef made = Make(GetEffectModuleClassDesc(), EntryTableModuleTypeName);
  ASSERT_TRUE(made);
  auto* table = made.As<EntryTableModuleDescriptor>();
  // Playing on attach with a chance of 1 makes the start certain, so the test can expect IsPlaying
  // straight after Attach.
  table->playOnAttach = true;
  table->playChance = 1.0f;
  table->switchedPair.paramB = 3.0f;
  table->floatTripleA.coefC = 4.0f;
  table->floatTripleB.coefD = 2.0f;
  table->switchM = true;
  table->curvePairB.curveB = Line(1.0f, 2.0f);

  CatalogueDescriptorRef glow = Make(GetTableEntryClassDesc(), EntryDescriptorTypeName);
  auto* g = glow.As<EntryDescriptor>();
  g->switch1 = false;
  g->reference.textureB.name = "entry glow";
  g->reference.switchE = true;
  g->colorOrCurve.coefV = 5.0f;
  g->quintA.coefR = 6.0f;
  g->vectorE.coefU = 7.0f;
  g->curvePair.curveA = Line(0.0f, 1.0f);
  CatalogueDescriptorRef missing = Make(GetTableEntryClassDesc(), EntryDescriptorTypeName);
  missing.As<EntryDescriptor>()->reference.textureB.name = "no such image";
  // An entry without a record and one of the bare root make no runtime entry.
  table->entryTable.entries.push_back({InternedString::FromCString("glow"), glow});
  table->entryTable.entries.push_back({InternedString::FromCString("empty"), {}});
  table->entryTable.entries.push_back({InternedString::FromCString("root"), Make(GetTableEntryClassDesc(), EntryDescriptorBaseTypeName)});
  table->entryTable.entries.push_back({InternedString::FromCString("missing"), missing});

  TypedInstance* typed = CreateInstanceForDescriptor(GetEffectModuleClassDesc(), made);
  auto* instance = dynamic_cast<EntryTableInstance*>(typed);
  ASSERT_NE(instance, nullptr);
  // The name has to be set before Attach, because the line logged there is expected to contain it.
  instance->name = "module";
  // Later counts are compared with this one, so states listed by others don't matter.
  const size_t before = CountEntryTableStates();
  LogCapture capture;
  instance->Attach(Owner());
  ASSERT_TRUE(instance->IsPlaying());
  EntryTableState* state = instance->State();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(CountEntryTableStates(), before + 1);

  EXPECT_EQ(state->position.x, 1.0f);
  EXPECT_EQ(state->position.z, 3.0f);
  EXPECT_EQ(state->direction.z, 1.0f);
  EXPECT_EQ(state->switchedPair.paramB, 3.0f);
  EXPECT_EQ(state->floatTripleA.coefC, 4.0f);
  EXPECT_EQ(state->floatTripleB.coefD, 2.0f);
  EXPECT_TRUE(state->switchM);
  // Curves are compared by pointer: the state shares the descriptor's curve instead of copying its
  // keys.
  EXPECT_EQ(state->angleCurves.curveB.Get(), table->curvePairB.curveB.Get());

  // Four table entries give two runtime ones. The skipped ones leave no gap, so "missing", fourth
  // in the table, lands at index 1.
  ASSERT_EQ(state->entries.size(), 2u);
  const EntryRuntime& first = state->entries[0];
  EXPECT_EQ(first.name, InternedString::FromCString("glow"));
  EXPECT_FALSE(first.switch1);
  EXPECT_TRUE(first.switchE);
  EXPECT_EQ(first.texture, image_);
  EXPECT_EQ(first.coefV, 5.0f);
  // The test never assigns coefW, so 8 is what an entry carries when its descriptor is left alone.
  EXPECT_EQ(first.coefW, 8.0f);
  EXPECT_EQ(first.quint.coefR, 6.0f);
  EXPECT_EQ(first.vectorE.coefU, 7.0f);
  EXPECT_EQ(first.curves.curveA.Get(), g->curvePair.curveA.Get());
  EXPECT_EQ(state->entries[1].texture, nullptr);
  // The name that finds no texture is the one line, at level 5.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  EXPECT_TRUE(capture.Contains("no such image"));
  EXPECT_TRUE(capture.Contains("module"));

  // A restart applies again and stays listed once; a stop leaves the list.
  instance->Restart();
  EXPECT_EQ(CountEntryTableStates(), before + 1);
  EXPECT_EQ(instance->State()->entries.size(), 2u);
  instance->OnExpired();
  EXPECT_EQ(CountEntryTableStates(), before);
  instance->Play();
  EXPECT_EQ(CountEntryTableStates(), before + 1);
  // Deleting while playing must also take the state off the list, without a stop first.
  delete instance;
  EXPECT_EQ(CountEntryTableStates(), before);
}

TEST_F(EntryTable, EachViewHandsTheEntriesTheDistanceAndAngleFactors) {
  struct Case {
    const char* what;
    bool distanceCurves;
    bool angleCurves;
    Float3 camera;
    float factorA;
    float factorB;
  };
  // The object at the origin faces +z. The distance curves give 1 + d/100
  // and 2 - d/100, the angle curves (in degrees) 1 + a/100 and 1.
  const Case cases[] = {
      {"no curves", false, false, {0, 0, 50}, 1.0f, 1.0f},
      {"ahead at 50", true, false, {0, 0, 50}, 1.5f, 1.5f},
      {"beside at 50", true, true, {50, 0, 0}, 1.5f * 1.9f, 1.5f},
      {"behind at 10, past the last key", false, true, {0, 0, -10}, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryTableState state;
    if (c.distanceCurves) {
      state.distanceCurves.curveA = Line(1.0f, 2.0f);
      state.distanceCurves.curveB = Line(2.0f, 1.0f);
    }
    if (c.angleCurves) {
      state.angleCurves.curveA = Line(1.0f, 2.0f);
      // This curve is flat at 1, so factor B shows the distance part alone. For the camera beside
      // the object, A is 1.5 for 50 units times 1.9 for 90 degrees, while B stays 1.5.
      state.angleCurves.curveB = Line(1.0f, 1.0f);
    }
    // Two entries show that each one receives the view's factors, not just the first.
    state.entries.resize(2);
    EntryTableView view;
    view.cameraPosition = c.camera;
    state.UpdateView(view);
    for (const EntryRuntime& entry : state.entries) {
      EXPECT_NEAR(entry.viewFactorA, c.factorA, 1e-4f);
      EXPECT_NEAR(entry.viewFactorB, c.factorB, 1e-4f);
    }
  }

  // With switchN the view places the object along its direction from the
  // camera: here 10 ahead of a camera at the origin, so 10 away.
  EntryTableState placed;
  // From here the curve would read its last value, 100, so a result of 10 proves that the
  // placement replaced the position.
  placed.position = Float3{0, 0, 1000};
  placed.switchN = true;
  placed.distanceCurves.curveA = Line(0.0f, 100.0f);
  placed.entries.resize(1);
  EntryTableView view;
  // The length of 2 must not count: unnormalized, the object would end up 20 away.
  view.placementDirection = Float3{0, 0, 2};
  view.placementDistance = 10.0f;
  placed.UpdateView(view);
  EXPECT_NEAR(placed.viewPosition.z, 10.0f, 1e-4f);
  EXPECT_NEAR(placed.entries[0].viewFactorA, 10.0f, 1e-4f);
}

TEST_F(EntryTable, TheVisibilityAreaRefreshesOnOneFrameInSixScaledByCoefDAndTheDepth) {
  EntryTableState state;
  state.position = Float3{0, 0, 5};
  state.stagger = 2;  // refreshes on frames 4, 10, 16 ...
  state.floatTripleB.coefD = 0.5f;
  EntryTableView view;
  view.areaSize = Float2{8.0f, 4.0f};
  view.viewProjection.m[2][3] = 1.0f;  // w: the depth along z
  view.viewProjection.m[3][3] = 0.0f;
  // The first view sizes it whatever the frame.
  view.frame = 3;
  // Frame 3 plus stagger 2 is no multiple of six, yet the area is sized: 8 x 4 times 0.5 gives 4 x
  // 2.
  state.UpdateView(view);
  EXPECT_EQ(state.areaWidth, 4.0f);
  EXPECT_EQ(state.areaHeight, 2.0f);
  // The depth joins with switchL, but only on a refresh frame.
  state.switchL = true;
  // Frames 5 to 9 all fall between the refreshes at 4 and 10, so the old size must stay although
  // switchL is now on.
  for (uint32_t frame = 5; frame < 10; ++frame) {
    view.frame = frame;
    state.UpdateView(view);
    EXPECT_EQ(state.areaWidth, 4.0f) << frame;
  }
  view.frame = 10;
  state.UpdateView(view);
  // The object's depth is 5, so the size becomes 8 x 0.5 x 5 = 20 by 4 x 0.5 x 5 = 10.
  EXPECT_EQ(state.areaWidth, 20.0f);
  EXPECT_EQ(state.areaHeight, 10.0f);
  EXPECT_EQ(state.areaFrame, 10u);
}

}  // namespace
