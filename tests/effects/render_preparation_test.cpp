#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/mesh_sources.h"
#include "effects/runtime/effect_instance.h"
#include "platform/environment/environment_service.h"
#include "platform/render/texture.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

// An owner whose entity's drawable test the test sets.
class DrawableOwner : public TimedEffectInstance {
 public:
  bool IsDrawable() const override { return drawable; }
  bool drawable = true;
};

// One emitter with hand-placed particles in front of (or behind) a camera at
// z = -10 looking down +Z; the worker's lists hold both view kinds.
class RenderPreparation : public ::testing::Test {
 public:
  void SetUp() override {
    settings.layers[0].enabled = true;
    owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    ResizeWorkerDrawLists(1, 2);
    ResetWorkerDrawLists();
    views.count = 1;
    views.views[0] = View(0);
  }
  void TearDown() override {
    if (emitter != nullptr) EmitterInstance::Release(emitter);
    GetEmitterTable().Clear();
    ResizeWorkerDrawLists(0, 0);
  }
  static ParticleViewSet::View View(int32_t kind) {
    ParticleViewSet::View view;
    view.position = Float3{0.0f, 0.0f, -10.0f};
    view.kind = kind;
    view.forward = Float3{0.0f, 0.0f, 1.0f};
    view.forwardOffset = 10.0f;
    return view;
  }
  void Make(std::initializer_list<float> depths, float radius = 0.1f) {
    emitter = CreateEmitterInstance(&owner, &settings, "e", nullptr, nullptr);
    emitter->Initialize(nullptr);
    for (float depth : depths) {
      ParticleRecord p{};
      p.position = Float3{0.0f, 0.0f, depth - 10.0f};
      p.size = p.secondSize = 1.0f;
      p.opacity = 1.0f;
      p.radius = radius;
      emitter->particles.Push(p);
    }
    emitter->maxParticleRadius = radius;
  }
  std::vector<ParticleDrawItem>& List(int32_t kind, int32_t viewKind) {
    return GetWorkerDrawLists()[0].lists[kind][viewKind];
  }
  static float Depth(const ParticleDrawItem& item) {
    float depth;
    std::memcpy(&depth, &item.key, 4);
    return depth;
  }

  EmitterSettings settings;
  DrawableOwner owner;
  EmitterInstance* emitter = nullptr;
  ParticleViewSet views;
};

TEST_F(RenderPreparation, VisibleParticlesBecomeItemsAtTheirViewDepth) {
  Make({5.0f, -1.0f, 2.0f});  // the middle one is behind the camera
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 2u);
  EXPECT_FLOAT_EQ(Depth(List(0, 0)[0]), 5.0f);
  EXPECT_FLOAT_EQ(Depth(List(0, 0)[1]), 2.0f);
  EXPECT_EQ(List(0, 0)[0].particle, &emitter->particles.At(0));
  EXPECT_EQ(emitter->drawnCount, 2);
  EXPECT_EQ(emitter->particles.At(0).flags & 0x180u, 0x80u);
  EXPECT_EQ(emitter->particles.At(1).flags & 0x180u, 0u);
  const ParticleDrawItem& item = List(0, 0)[0];
  EXPECT_FLOAT_EQ(item.scale, 1.0f);
  EXPECT_FLOAT_EQ(item.alpha, 1.0f);
  EXPECT_EQ(item.colour[0], 255);
}

// A colour curve colours each particle by its age.
TEST_F(RenderPreparation, AColourCurveColoursParticlesByAge) {
  ColorCurve* ramp = new ColorCurve();
  ramp->keys = {{0.0f, Color{0.0f, 255.0f, 0.0f, 255.0f}}, {1.0f, Color{255.0f, 255.0f, 0.0f, 255.0f}}};
  ramp->Bake();
  settings.colour[0].curve = ColorCurveRef::Adopt(ramp);
  settings.colour[0].mode = 1;
  Make({3.0f, 4.0f});
  emitter->particles.At(1).age = 0.75f;
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 2u);
  for (int32_t i = 0; i < 2; ++i) {
    const ParticleDrawItem& item = List(0, 0)[static_cast<size_t>(i)];
    const Color c = SampleColourCurve(*ramp, emitter->particles.At(i).age) * (1.0f / 255.0f);
    EXPECT_FLOAT_EQ(item.intensity, 1.0f) << i;  // green stays full
    EXPECT_EQ(item.colour[0], static_cast<uint8_t>(c.x * 255.0f + 0.5f)) << i;
  }
  EXPECT_LT(List(0, 0)[0].colour[0], 5);
  EXPECT_GT(List(0, 0)[1].colour[0], 180);
}

// The stored tint (0-1 a component) is what the particles are drawn in.
TEST_F(RenderPreparation, TheStoredTintColoursTheParticles) {
  settings.appearance.mode = 0;
  settings.appearance.flat.appearance.colorOrCurve.constant = Color{1.0f, 0.5f, 0.0f, 1.0f};
  settings.ApplyStoredBlocks();
  Make({3.0f});
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 1u);
  const ParticleDrawItem& item = List(0, 0)[0];
  EXPECT_FLOAT_EQ(item.intensity, 1.0f);
  EXPECT_EQ(item.colour[0], 255);
  EXPECT_EQ(item.colour[1], 128);
  EXPECT_EQ(item.colour[2], 0);
}

// A sprite whose settings choose a lighting mode takes the scene's ambient
// light at its emitter when it is born, and is drawn in it; one without a
// lighting choice is drawn in its own tint whatever the light.
TEST_F(RenderPreparation, LitParticlesAreDrawnInTheLightTheyWereBornIn) {
  EnvironmentGlobals& globals = GetEnvironmentService().globals;
  const EnvironmentGlobals saved = globals;
  globals.enabled = 1;
  globals.ambient = Vector4{0.2f, 0.3f, 0.4f, 1.0f};
  ModelInstance model(1);
  model.Nodes().Add("root", 1, -1, Float3{0.0f, 0.0f, -5.0f});  // 5 in front of the camera
  settings.size.min = settings.size.max = 1.0f;
  settings.lifetimeMin = settings.lifetimeMax = 10.0f;
  settings.rateMin = settings.rateMax = 50.0f;
  for (int32_t lighting : {2, 0}) {
    settings.sprite.lighting = lighting;
    ResetWorkerDrawLists();
    emitter = CreateEmitterInstance(&owner, &settings, "lit", &model, nullptr);
    ASSERT_NE(emitter, nullptr);
    emitter->Restart();
    EmitterTable& table = GetEmitterTable();
    table.RegisterPending();
    table.UpdateSlot(emitter->tableSlot, views, 0.02f, 0);
    ASSERT_FALSE(List(0, 0).empty()) << lighting;
    const ParticleDrawItem& item = List(0, 0)[0];
    if (lighting != 0) {
      EXPECT_NEAR(item.intensity, 0.4f, 1e-4f);
      EXPECT_EQ(item.colour[2], 255);
      EXPECT_NEAR(item.colour[0], 128, 1);  // 0.2 of 0.4
    } else {
      EXPECT_FLOAT_EQ(item.intensity, 1.0f);
      EXPECT_EQ(item.colour[0], 255);
    }
    table.Clear();
    EmitterInstance::Release(emitter);
    emitter = nullptr;
  }
  globals = saved;
}

// A stored far band takes the particles' size and alpha from 1 at its start
// to its size and alpha factors at its end, each by its own factor.
TEST_F(RenderPreparation, TheStoredFarBandScalesSizeAndAlphaApart) {
  settings.visibility.farFade.fadeStart = 2.0f;
  settings.visibility.farFade.fadeEnd = 6.0f;
  settings.visibility.farFade.sizeFactor = 0.5f;
  settings.visibility.farFade.alphaFactor = 0.25f;
  settings.ApplyStoredBlocks();
  Make({1.0f, 4.0f, 8.0f});
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 3u);
  const float scales[3] = {1.0f, 0.75f, 0.5f};
  const float alphas[3] = {1.0f, 0.625f, 0.25f};
  for (const ParticleDrawItem& item : List(0, 0)) {
    const int32_t i = static_cast<int32_t>(item.particle - &emitter->particles.At(0));
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 3);
    EXPECT_NEAR(item.scale, scales[i], 1e-5f) << i;
    EXPECT_NEAR(item.alpha, alphas[i], 1e-5f) << i;
  }
}

// Spheres nearer than the query's depth are hidden in the view that asks.
bool HiddenNearerThan(const void* context, const Float3& centre, float) {
  return centre.z < *static_cast<const float*>(context);
}

// The occlusion step, on the records and on the arrays alike: a particle
// hidden in a view's query draws nothing in that view but still in another,
// and one faded too small to see draws nowhere; switched off, both draw.
TEST_F(RenderPreparation, HiddenOrTooSmallParticlesDrawNothingInTheirView) {
  settings.farFade = EmitterBand{6.0f, 7.0f, 1.0f, 5e-5f};  // at depth 8: a speck
  const float nearerThan = -7.0f;                          // depth 3
  views.count = 2;
  views.views[0].sphereHidden = &HiddenNearerThan;
  views.views[0].occlusionContext = &nearerThan;
  views.views[1] = View(1);
  struct Case {
    bool arrays;
    bool occlusion;
    std::vector<int32_t> kind0;  // the particles drawn in each view kind
    std::vector<int32_t> kind1;
  };
  const Case cases[] = {
      {false, true, {1}, {0, 1}},
      {true, true, {1}, {0, 1}},
      {true, false, {0, 1, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arrays " << c.arrays << ", occlusion " << c.occlusion);
    ParticleOcclusionEnabled() = c.occlusion;
    ResetWorkerDrawLists();
    Make({2.0f, 5.0f, 8.0f});
    if (c.arrays) {
      ASSERT_TRUE(emitter->particles.UseArrays());
    }
    emitter->PrepareViews(views, 0.016f, 0);
    for (int32_t kind = 0; kind < 2; ++kind) {
      std::vector<int32_t> drawn;
      for (const ParticleDrawItem& item : List(0, kind)) {
        drawn.push_back(static_cast<int32_t>(item.particle - &emitter->particles.Storage()[0]));
      }
      std::sort(drawn.begin(), drawn.end());
      EXPECT_EQ(drawn, kind == 0 ? c.kind0 : c.kind1) << "view kind " << kind;
    }
    EXPECT_EQ(emitter->drawnCount, static_cast<int32_t>(c.kind1.size()));
    if (c.occlusion) {
      const ParticleRecord& hidden = emitter->particles.At(0);
      EXPECT_EQ((c.arrays ? emitter->particles.Arrays().flags[0] : hidden.flags) & 0x180u, 0x100u);
    }
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
  ParticleOcclusionEnabled() = true;
}

TEST_F(RenderPreparation, ListsFollowTheGeometryKindAndSwitches) {
  struct Case {
    const char* name;
    int32_t geometryKind;
    bool additive;
    bool secondList;
    std::vector<int32_t> kinds;  // draw lists that get the item
  };
  const Case cases[] = {
      {"sprites", 0, false, false, {0}},
      {"sprites in both sorted lists", 0, false, true, {0, 1}},
      {"additive", 0, true, false, {2}},
      {"second kind", 1, false, false, {1}},
  };
  for (const Case& c : cases) {
    settings.geometryKind = c.geometryKind;
    settings.additive = c.additive;
    settings.secondList = c.secondList;
    settings.layers[4].enabled = true;  // the second kind draws from its fifth layer
    ResetWorkerDrawLists();
    Make({3.0f});
    emitter->particles.At(0).opacity = 1.0f;
    views.count = 2;
    views.views[1] = View(1);
    emitter->PrepareViews(views, 0.016f, 0);
    for (int32_t kind = 0; kind < DrawKindCount; ++kind) {
      const bool wanted = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
      // One item per view kind in every chosen list.
      EXPECT_EQ(List(kind, 0).size(), wanted ? 1u : 0u) << c.name << " kind " << kind;
      EXPECT_EQ(List(kind, 1).size(), wanted ? 1u : 0u) << c.name << " kind " << kind;
    }
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
}

TEST_F(RenderPreparation, EnabledLayersAndTheSoftEdgeSetTheDrawSwitches) {
  struct Case {
    const char* name;
    int layer;  // -1: none
    bool soft;
    uint16_t flags;
  };
  const Case cases[] = {
      {"first layer only", -1, false, 0},  {"blend layer", 2, false, 0x08}, {"appearance layer", 1, false, 0x10},
      {"third-mode layer", 3, false, 0x40}, {"soft edge", -1, true, 0x4000},
  };
  for (const Case& c : cases) {
    settings = EmitterSettings{};
    settings.layers[0].enabled = true;
    owner.drawable = true;
    if (c.layer >= 0) settings.layers[c.layer].enabled = true;
    settings.soft = c.soft;
    ResetWorkerDrawLists();
    Make({3.0f});
    emitter->PrepareViews(views, 0.016f, 0);
    ASSERT_EQ(List(0, 0).size(), 1u) << c.name;
    EXPECT_EQ(emitter->particles.At(0).renderFlags, c.flags) << c.name;
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
}

// A mesh particle's draw switches are the vertex format of its source: by
// the mesh shading mode, with 0x80 when the source has tangents.
TEST_F(RenderPreparation, MeshParticlesTakeTheirSourcesVertexFormat) {
  struct Case {
    const char* name;
    int32_t shading;  // the settings' choice (quality level 2 keeps it)
    bool tangents;
    uint16_t flags;
  };
  const Case cases[] = {
      {"unlit", 0, false, 0},          {"unlit with tangents", 0, true, 0x80},
      {"mode 2", 2, false, 1},         {"mode 3 with tangents", 3, true, 0x84},
      {"mode 4", 4, false, 4},
  };
  platform::Texture texture(1, "stone", 0);
  for (const Case& c : cases) {
    for (bool arrays : {false, true}) {
      MeshSourceModel stone;
      stone.name = "stone";
      MeshSourceNode node;
      node.hasMesh = true;
      node.textures[0] = &texture;
      node.hasTangents = c.tangents;
      node.corners.resize(3);
      node.corners[1].position = Float3{1.0f, 0.0f, 0.0f};
      node.corners[2].position = Float3{0.0f, 1.0f, 0.0f};
      stone.nodes.push_back(node);
      RegisterMeshSourceModel(&stone);
      settings = EmitterSettings{};
      settings.geometryKind = 2;
      settings.meshName = "stone";
      settings.meshShadingMode = c.shading;
      ResetWorkerDrawLists();
      Make({3.0f});
      ASSERT_EQ(emitter->failed, 0) << c.name;
      // The draw from the records and the one from the ring's arrays agree.
      if (arrays) {
        ASSERT_TRUE(emitter->particles.UseArrays()) << c.name;
      }
      emitter->PrepareViews(views, 0.016f, 0);
      ASSERT_EQ(List(3, 0).size(), 1u) << c.name << " arrays " << arrays;
      EXPECT_EQ(emitter->particles.At(0).renderFlags, c.flags) << c.name << " arrays " << arrays;
      EmitterInstance::Release(emitter);
      emitter = nullptr;
      GetEmitterTable().Clear();
      UnregisterMeshSourceModel(&stone);
      MeshSource::ReleaseAll();
    }
  }
}

// A drawn particle carries its birth light as bytes of its brightest
// channel, with that channel's value apart (white when it is dark), and a
// sprite its fade byte at its age; from the records and from the arrays.
TEST_F(RenderPreparation, DrawnParticlesCarryTheirLightAndFadeBytes) {
  struct Case {
    const char* name;
    Float3 light;
    float intensity;
    uint8_t bytes[3];
  };
  const Case cases[] = {
      {"white", {1.0f, 1.0f, 1.0f}, 1.0f, {255, 255, 255}},
      {"dim orange", {0.5f, 0.25f, 0.0f}, 0.5f, {255, 128, 0}},
      {"dark", {0.0f, 0.0f, 0.0f}, 0.0f, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    for (bool arrays : {false, true}) {
      settings.look.fadeConstant = 0.5f;
      ResetWorkerDrawLists();
      Make({3.0f});
      emitter->particles.At(0).lightColour = c.light;
      if (arrays) {
        ASSERT_TRUE(emitter->particles.UseArrays()) << c.name;
      }
      emitter->PrepareViews(views, 0.016f, 0);
      ASSERT_EQ(List(0, 0).size(), 1u) << c.name;
      const ParticleRecord& p = emitter->particles.At(0);
      EXPECT_FLOAT_EQ(p.lightIntensity, c.intensity) << c.name << " arrays " << arrays;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(p.lightBytes[i], c.bytes[i]) << c.name << " arrays " << arrays;
      EXPECT_EQ(p.fadeByte, 128) << c.name << " arrays " << arrays;
      EXPECT_EQ(p.layers[4].frame, 0.0f) << c.name;  // the fifth layer is off
      EmitterInstance::Release(emitter);
      emitter = nullptr;
      GetEmitterTable().Clear();
    }
  }
}

// A sprite's blend and appearance bytes are drawn at its birth and brought
// to its age by the draw: the curve form follows the curve plus the
// particle's offset, the age ramp its age, the constant form stays.
TEST_F(RenderPreparation, BlendAndAppearanceBytesFollowTheParticlesAge) {
  settings.layers[1].enabled = true;
  settings.layers[2].enabled = true;
  settings.lifetimeMin = settings.lifetimeMax = 10.0f;
  settings.size.min = settings.size.max = 1.0f;
  settings.opacity[0].min = settings.opacity[0].max = 1.0f;
  FloatCurve* curve = new FloatCurve();
  for (float& sample : curve->samples) sample = 0.25f;
  settings.look.blendMode = 1;
  settings.look.blendCurve = FloatCurveRef::Adopt(curve);
  settings.look.blendOffsetRange = Float2{0.5f, 0.5f};
  settings.look.appearance[0].mode = 2;  // the age ramp
  settings.look.appearance[1].mode = 0;  // a constant drawn at birth
  settings.look.appearance[1].valueRange = Float2{0.2f, 0.2f};
  settings.look.appearanceThird = 0.4f;
  emitter = CreateEmitterInstance(&owner, &settings, "e", nullptr, nullptr);
  ASSERT_NE(emitter, nullptr);
  emitter->Restart();
  emitter->Spawn(1, views, 0.0f, 1.0f);
  ASSERT_EQ(emitter->particles.Count(), 1);
  {
    const ParticleRecord& p = emitter->particles.At(0);
    EXPECT_EQ(p.blendOffset, 128);  // the offset drawn
    EXPECT_EQ(p.blend, 191);        // the offset and the curve at birth
    EXPECT_EQ(p.appearance[1], 51);
    EXPECT_EQ(p.appearanceThird, 102);
  }
  emitter->particles.At(0).age = 0.5f;
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 1u);
  const ParticleRecord& p = emitter->particles.At(0);
  EXPECT_EQ(p.blend, 192);  // 0.25 + 128 / 255
  EXPECT_EQ(p.appearance[0], 128);
  EXPECT_EQ(p.appearance[1], 51);
}

// A value that is no number gives the byte of 0, as a negative one does:
// the fade constant, and the age ramp at such an age.
TEST_F(RenderPreparation, AByteOfNoNumberIsZero) {
  settings.layers[1].enabled = true;
  settings.look.appearance[0].mode = 2;
  settings.look.fadeMode = 0;
  settings.look.fadeConstant = std::nanf("");
  emitter = CreateEmitterInstance(&owner, &settings, "e", nullptr, nullptr);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->EvaluateFadeByte(0.5f), 0);
  EXPECT_EQ(emitter->EvaluateAppearanceByte0(std::nanf(""), 0, 7), 0);
  EXPECT_EQ(emitter->EvaluateAppearanceByte0(2.0f, 0, 7), 255);
}

// The second list's alpha: its curve at the particle's age, else the
// constant, from the records and from the arrays.
TEST_F(RenderPreparation, TheSecondListsAlphaFollowsItsCurve) {
  settings.secondList = true;
  settings.secondAlpha = 0.75f;
  for (bool curved : {false, true}) {
    for (bool arrays : {false, true}) {
      if (curved) {
        FloatCurve* curve = new FloatCurve();
        for (float& sample : curve->samples) sample = 0.5f;
        settings.secondAlphaCurve = FloatCurveRef::Adopt(curve);
      }
      ResetWorkerDrawLists();
      Make({3.0f});
      if (arrays) {
        ASSERT_TRUE(emitter->particles.UseArrays());
      }
      emitter->PrepareViews(views, 0.016f, 0);
      ASSERT_EQ(List(1, 0).size(), 1u);
      EXPECT_FLOAT_EQ(List(1, 0)[0].secondAlpha, curved ? 0.5f : 0.75f) << curved << " arrays " << arrays;
      EmitterInstance::Release(emitter);
      emitter = nullptr;
      GetEmitterTable().Clear();
    }
  }
}

// With the view-angle fade on, a particle's alpha is scaled by the curve,
// saturated: a curve below 0 hides it. The same on both draw paths.
TEST_F(RenderPreparation, TheViewAngleFadeScalesTheAlpha) {
  const struct {
    bool on;
    float sample;
    size_t drawn;
    float scale;
  } cases[] = {{false, -1.0f, 1, 1.0f}, {true, 0.25f, 1, 0.25f}, {true, 3.0f, 1, 1.0f}, {true, -1.0f, 0, 0.0f}};
  float plain = 0.0f;
  for (const auto& c : cases) {
    for (bool arrays : {false, true}) {
      settings.viewAngleFade = c.on;
      FloatCurve* curve = new FloatCurve();
      for (float& sample : curve->samples) sample = c.sample;
      settings.viewAngleCurve = FloatCurveRef::Adopt(curve);
      ResetWorkerDrawLists();
      Make({3.0f});
      if (arrays) {
        ASSERT_TRUE(emitter->particles.UseArrays());
      }
      emitter->PrepareViews(views, 0.016f, 0);
      ASSERT_EQ(List(0, 0).size(), c.drawn) << c.on << " " << c.sample << " arrays " << arrays;
      if (!c.on) plain = List(0, 0)[0].alpha;
      if (c.drawn != 0) {
        EXPECT_FLOAT_EQ(List(0, 0)[0].alpha, plain * c.scale) << c.sample << " arrays " << arrays;
      }
      EmitterInstance::Release(emitter);
      emitter = nullptr;
      GetEmitterTable().Clear();
    }
  }
  EXPECT_GT(plain, 0.0f);
}

// A sprite's fifth layer shows its own animated frame, or, when it does not
// animate on its own, the first layer's.
TEST_F(RenderPreparation, TheFifthLayerFollowsTheFirstUnlessItAnimates) {
  settings.layers[4].enabled = true;
  for (bool own : {false, true}) {
    ResetWorkerDrawLists();
    Make({3.0f});
    ParticleRecord& p = emitter->particles.At(0);
    p.layers[0].frame = 3.0f;
    p.layers[4].mode = own ? 4 : 0;
    p.layers[4].frame = 1.0f;
    emitter->PrepareViews(views, 0.016f, 0);
    ASSERT_EQ(List(0, 0).size(), 1u);
    EXPECT_EQ(emitter->particles.At(0).layers[4].frame, own ? 1.0f : 3.0f) << own;
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
}

TEST_F(RenderPreparation, SortModesGiveOneEmitterStepwiseDepths) {
  settings.sortMode = 1;
  Make({4.0f, 6.0f, 5.0f});
  emitter->PrepareViews(views, 0.016f, 0);
  ASSERT_EQ(List(0, 0).size(), 3u);
  // Starting at the nearest depth met so far, strictly decreasing.
  EXPECT_FLOAT_EQ(Depth(List(0, 0)[0]), 4.0f);
  EXPECT_LT(Depth(List(0, 0)[1]), Depth(List(0, 0)[0]));
  EXPECT_LT(Depth(List(0, 0)[2]), Depth(List(0, 0)[1]));
}

TEST_F(RenderPreparation, NothingIsDrawnWhereTheEmitterCannotBeSeen) {
  struct Case {
    const char* name;
    void (*change)(RenderPreparation& t);
  };
  const Case cases[] = {
      {"radius at the pad", [](RenderPreparation& t) { t.emitter->particles.At(0).radius = 1e-3f; }},
      {"hidden", [](RenderPreparation& t) { t.emitter->hidden = 1; }},
      {"no textured layer", [](RenderPreparation& t) { t.settings.layers[0].enabled = false; }},
      {"view without particles", [](RenderPreparation& t) { t.views.views[0].flags = 0; }},
      {"negative view kind", [](RenderPreparation& t) { t.views.views[0].kind = -1; }},
      {"owner hides kind 0", [](RenderPreparation& t) { t.emitter->stateFlags |= EmitterHiddenKind0; }},
      {"black where the colour counts",
       [](RenderPreparation& t) {
         t.settings.colourMode = 1;
         t.emitter->particles.At(0).opacity = 0.0f;
       }},
      {"far band fades it out",
       [](RenderPreparation& t) { t.settings.farFade = EmitterBand{1.0f, 2.0f, 0.0f}; }},
      {"dead", [](RenderPreparation& t) { t.emitter->particles.At(0).age = 1.5f; }},
      {"owner not drawable", [](RenderPreparation& t) { t.owner.drawable = false; }},
  };
  for (const Case& c : cases) {
    settings = EmitterSettings{};
    settings.layers[0].enabled = true;
    views.views[0] = View(0);
    ResetWorkerDrawLists();
    Make({3.0f});
    c.change(*this);
    emitter->PrepareViews(views, 0.016f, 0);
    EXPECT_TRUE(List(0, 0).empty()) << c.name;
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
}

// A view whose culling volume leaves out the emitter's proxy gets nothing
// from it; the other view still does.
TEST_F(RenderPreparation, AViewThatCannotSeeTheProxyGetsNoItems) {
  for (int32_t hidden = 0; hidden < 2; ++hidden) {
    ResetWorkerDrawLists();
    views.count = 2;
    views.views[0] = View(0);
    views.views[1] = View(1);
    // x >= 5 only: the emitter's particles sit at x = 0.
    views.views[hidden].volume.planes[0] = Vector4{1.0f, 0.0f, 0.0f, -5.0f};
    views.views[hidden].volume.planeCount = 1;
    Make({3.0f});
    emitter->boundsMin = Float3{-0.1f, -0.1f, -7.1f};
    emitter->boundsMax = Float3{0.1f, 0.1f, -6.9f};
    emitter->PrepareViews(views, 0.016f, 0);
    EXPECT_EQ(emitter->viewMask, hidden == 0 ? 2u : 1u) << hidden;
    EXPECT_TRUE(List(0, hidden).empty()) << hidden;
    EXPECT_EQ(List(0, 1 - hidden).size(), 1u) << hidden;
    EXPECT_TRUE(emitter->cullProxy.IsRegistered());
    EmitterInstance::Release(emitter);
    emitter = nullptr;
    GetEmitterTable().Clear();
  }
}

}  // namespace
}  // namespace engine
