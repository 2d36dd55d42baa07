// The runtime's instance step: interpolation between frames, events and
// root motion over steps, cross-fades between states, and Override and
// Additive layers with weights and masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/animation/animation_graph.h"

namespace engine {
namespace {

using Graph = AnimationGraphRuntime;

AnimChannelDesc Channel(const char* name) {
  AnimChannelDesc c;
  c.name = name;
  return c;
}

// A frame of `channels` channels at rest (identity rotations, translations 0).
AnimFrameDesc Rest(size_t channels) {
  // Rotations are stored as x, y, z, w, four floats a channel, so index 3 of each group is the w
  // that makes the identity. Translations take three floats a channel here.
  AnimFrameDesc f;
  f.rotations.assign(channels * 4, 0.0f);
  for (size_t c = 0; c < channels; ++c) f.rotations[c * 4 + 3] = 1.0f;
  f.translations.assign(channels * 3, 0.0f);
  return f;
}

// Writes a quaternion from an axis and an angle in radians. The axis must have unit length, as
// {0.6, 0, 0.8} has, or the result is no unit quaternion. The half angle is what gets stored: a
// turn of 1.2 about z gives z = sin(0.6) and w = cos(0.6).
void SetRotation(AnimFrameDesc& f, size_t channel, const double axis[3], double angle) {
  for (int i = 0; i < 3; ++i) f.rotations[channel * 4 + i] = static_cast<float>(axis[i] * std::sin(angle / 2));
  f.rotations[channel * 4 + 3] = static_cast<float>(std::cos(angle / 2));
}

// The reference: spherical interpolation on the shorter arc, in doubles.
void Slerp(const float* a, const float* b, double t, double out[4]) {
  double dot = 0;
  for (int i = 0; i < 4; ++i) dot += static_cast<double>(a[i]) * b[i];
  // A quaternion and its negation are the same rotation. A negative dot product means b lies on
  // the far side, so b is flipped in the sum and the result stays on a's side, which matters
  // because the tests compare component by component.
  const double sign = dot < 0 ? -1 : 1;
  dot *= sign;
  // Rounding of the float inputs can push the dot product slightly above 1, where acos would
  // return NaN.
  const double angle = std::acos(std::min(1.0, dot));
  // Near a zero angle both sines vanish and the quotient would be 0 / 0, so plain linear weights
  // take over.
  const double wa = angle < 1e-9 ? 1 - t : std::sin((1 - t) * angle) / std::sin(angle);
  const double wb = angle < 1e-9 ? t : std::sin(t * angle) / std::sin(angle);
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * sign * b[i];
}

// One definition read from its stored form and one instance of it.
class Played {
 public:
  // A refused record leaves both the definition and the instance null, which Loaded() reports.
  // Tests assert Loaded() before they step, because the accessors below use the instance without a
  // check.
  explicit Played(const AnimationDefinitionDesc& desc, uint32_t version = CurrentDefinitionVersion)
      : payload_(SerializeDefinition(desc, version)) {
    if (!Graph::ReadDefinitionRecord(DefinitionRecordType, payload_.data(), static_cast<uint32_t>(payload_.size()))) {
      return;
    }
    definition_ = Graph::DefinitionOf(payload_.data());
    instance = Graph::CreateInstance(definition_, nullptr, nullptr, 0);
  }
  // The instance was created from the definition, so it is destroyed before the definition is
  // released. The release is given the same payload address the record was read from.
  ~Played() {
    Graph::DestroyInstance(instance);
    if (definition_ != nullptr) Graph::ReleaseDefinitionRecord(payload_.data());
  }
  // Runs one whole update of dt seconds: begin, the three stages in order, finish, end. The stages
  // get an empty arena. Tests read pose, events, root motion and weights after this returns, so
  // they see the results of the last step only.
  void Step(float dt) {
    Graph::BeginUpdate(instance, dt, 0, 0, 0, 0);
    Graph::UpdateStageOne(instance, AnimStepArena{nullptr, 0});
    Graph::UpdateStageTwo(instance, AnimStepArena{nullptr, 0});
    Graph::UpdateStageThree(instance, AnimStepArena{nullptr, 0});
    Graph::FinishUpdate(instance, AnimStepArena{nullptr, 0});
    Graph::EndUpdate(instance);
  }
  const float* Rotation(uint32_t c) const { return Graph::GetOutputPose(instance)->rotations + c * 4; }
  // The output pose has four floats per translation, unlike the three of AnimFrameDesc, so the
  // stride here is 4 while the stored keys are indexed with 3.
  const float* Translation(uint32_t c) const { return Graph::GetOutputPose(instance)->translations + c * 4; }
  uint16_t Layer(const char* name) const { return Graph::FindLayer(definition_, name); }
  // Copies the raw bytes of the float, so the name must be that of a float parameter in the
  // definition. The tests step after setting a value and then look for its effect.
  void SetFloat(const char* name, float value) {
    std::memcpy(Graph::GetParameterValue(instance, Graph::FindParameter(definition_, name)), &value, sizeof value);
  }
  // The buffer has room for eight entries and is then cut to the count returned; the definitions
  // in these tests have at most three layers. Entry 0 is the state or the source of a fade, and
  // what is blended onto it follows.
  std::vector<AnimLayerWeight> Weights() const {
    std::vector<AnimLayerWeight> out(8);
    out.resize(Graph::GetLayerWeights(instance, out.data(), 8));
    return out;
  }
  // How often the last step fired the event.
  int Fired(int32_t id) const {
    const int32_t* ids = nullptr;
    const uint32_t n = Graph::GetTriggeredEvents(instance, &ids);
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) count += ids[i] == id ? 1 : 0;
    return count;
  }
  bool Loaded() const { return instance != nullptr; }

  AnimRuntimeInstance* instance = nullptr;

 private:
  // Must stay unchanged while the definition lives: its address is used to read, look up and
  // release the record.
  std::vector<uint8_t> payload_;
  AnimationDefinition* definition_ = nullptr;
};

// Two frames a second apart: channel 0 turns 150 degrees (stored with the
// far sign, so the shorter arc is the flipped one), channel 1 turns 4
// degrees; both move, a morph weight rises, and each frame carries root
// motion (the motion arriving at it).
AnimationDefinitionDesc TwoFrames() {
  AnimationDefinitionDesc d;
  AnimLayerDesc layer;
  layer.name = "clip";
  layer.channels = {Channel("hip"), Channel("hand")};
  layer.morphChannels = {"face|smile"};
  // One frame a second and two frames make a loop of 2 seconds: frame 0 to 1 in the first second,
  // and back from 1 to 0 across the wrap in the second.
  layer.frameRate = 1.0f;
  AnimFrameDesc a = Rest(2), b = Rest(2);
  const double z[3] = {0, 0, 1}, tilted[3] = {0.6, 0, 0.8};
  SetRotation(a, 0, z, 0.3);
  SetRotation(b, 0, z, 0.3 + 2.618);
  // Indices 0 to 3 are channel 0 alone. The turn between the frames is 2.618 rad, so the dot
  // product is cos(1.309), about 0.26, and this negation makes it -0.26. An interpolation that
  // ignored the sign would take the long way round.
  for (int i = 0; i < 4; ++i) b.rotations[i] = -b.rotations[i];
  SetRotation(a, 1, tilted, 0.1);
  SetRotation(b, 1, tilted, 0.17);
  a.translations = {0, 0, 0, 1, 1, 1};
  b.translations = {4, 8, -4, 3, 1, 1};
  a.morphWeights = {0.2f};
  b.morphWeights = {1.0f};
  a.rootTranslation[0] = 8.0f;  // arrives at frame 0: the wrap's motion
  b.rootTranslation[2] = 2.0f;
  layer.frames = {a, b};
  d.layers = {layer};
  return d;
}

// Stops a quarter of the way through each of the clip's two segments and compares the whole pose
// with the reference above: rotations, translations, the morph weight and the root motion.
TEST(AnimationBlending, SamplesBetweenFramesAndAcrossTheWrap) {
  const AnimationDefinitionDesc desc = TwoFrames();
  const AnimFrameDesc& a = desc.layers[0].frames[0];
  const AnimFrameDesc& b = desc.layers[0].frames[1];
  struct Case {
    const char* what;
    float advance;  // from the clip's start, in two steps of half
    const AnimFrameDesc& from;
    const AnimFrameDesc& to;
    float root[3];  // of the second step: an eighth of the arriving frame's motion
  };
  const Case cases[] = {{"a quarter into the clip", 0.25f, a, b, {0, 0, 0.25f}},
                        {"a quarter past the last frame, towards the first", 1.25f, b, a, {1.0f, 0, 0}}};
  for (const Case& c : cases) {
    Played played(desc);
    ASSERT_TRUE(played.Loaded());
    // The advance is split so that root motion can be checked for the last step alone. In the wrap
    // case the first step goes to 1.125, already past frame 1, and the second covers 1.125 to
    // 1.25, giving 0.125 * 8 = 1 along x and nothing of frame 1's motion.
    played.Step(c.advance - 0.125f);
    played.Step(0.125f);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      double want[4];
      Slerp(&c.from.rotations[ch * 4], &c.to.rotations[ch * 4], 0.25, want);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(played.Rotation(ch)[i], want[i], 1e-5) << c.what << " channel " << ch;
      for (int i = 0; i < 3; ++i) {
        const float t0 = c.from.translations[ch * 3 + i], t1 = c.to.translations[ch * 3 + i];
        EXPECT_NEAR(played.Translation(ch)[i], t0 + (t1 - t0) * 0.25f, 1e-6f) << c.what;
      }
    }
    EXPECT_NEAR(Graph::GetMorphWeights(played.instance)->values[0],
                c.from.morphWeights[0] + (c.to.morphWeights[0] - c.from.morphWeights[0]) * 0.25f, 1e-6f)
        << c.what;
    float root[3];
    Graph::GetRootMotionTranslation(played.instance, root);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(root[i], c.root[i], 1e-6f) << c.what;
  }
}

// The clip lasts exactly one second, so dt also says how many clips a step covers. The step sizes
// are exact in binary, so the summed time lands on the event times without rounding and the
// expected counts can be exact.
TEST(AnimationBlending, EventsFireOncePerCrossingAndOncePerStepSpanningTheClip) {
  // Four frames in a second: events 10 on frame 0 (time 0) and 12 on frame 2 (time 0.5).
  AnimationDefinitionDesc d;
  AnimLayerDesc layer;
  layer.name = "walk";
  layer.channels = {Channel("hip")};
  layer.frameRate = 4.0f;
  layer.frames.assign(4, Rest(1));
  layer.frames[0].events = {10};
  layer.frames[2].events = {12};
  d.layers = {layer};
  struct Case {
    float dt;
    int steps;
  };
  for (const Case& c : {Case{0.125f, 40}, Case{0.25f, 17}, Case{0.375f, 11}, Case{1.0f, 5}, Case{2.5f, 4}}) {
    Played played(d);
    ASSERT_TRUE(played.Loaded());
    int zero = 0, half = 0;
    for (int s = 0; s < c.steps; ++s) {
      played.Step(c.dt);
      const int zeroNow = played.Fired(10), halfNow = played.Fired(12);
      // Holds even for a step of 2.5 seconds, which passes each event's time at least twice.
      EXPECT_LE(zeroNow, 1) << c.dt;
      EXPECT_LE(halfNow, 1) << c.dt;
      zero += zeroNow;
      half += halfNow;
    }
    const double end = static_cast<double>(c.dt) * c.steps;
    if (c.dt >= 1.0f) {  // every step spans the clip: each event once a step
      EXPECT_EQ(zero, c.steps) << c.dt;
      EXPECT_EQ(half, c.steps) << c.dt;
    } else {  // the crossings of times 0, 1, 2, ... and 0.5, 1.5, ... up to the end
      // The + 1 is the event at time 0, fired by the first step, and a crossing exactly at the end
      // counts as well. Forty steps of 0.125 end at 5.0: event 10 fires at 0, 1, 2, 3, 4 and 5,
      // six times, and event 12 at 0.5 to 4.5, five times.
      EXPECT_EQ(zero, static_cast<int>(std::floor(end)) + 1) << c.dt;
      EXPECT_EQ(half, static_cast<int>(std::floor(end - 0.5)) + 1) << c.dt;
    }
  }
}

// Three states of one channel: "walk" sways x between 0 and 1 (1 unit a
// second), "stand" holds x at 3, "crouch" holds x at -3; the second and
// third cross-fade over `fade` seconds.
AnimationDefinitionDesc States(float fade) {
  AnimationDefinitionDesc d;
  AnimLayerDesc walk;
  walk.name = "walk";
  walk.channels = {Channel("hip")};
  walk.frameRate = 1.0f;
  walk.frames = {Rest(1), Rest(1)};
  walk.frames[1].translations[0] = 1.0f;
  walk.frames[1].rootTranslation[2] = 1.0f;
  // The states are copied from one another so that they share channel and frame rate. Replacing
  // the frames drops walk's root motion, and crouch inherits the fade from stand; walk itself
  // keeps the default duration.
  AnimLayerDesc stand = walk;
  stand.name = "stand";
  stand.frames = {Rest(1)};
  stand.frames[0].translations[0] = 3.0f;
  stand.transitionDuration = fade;
  AnimLayerDesc crouch = stand;
  crouch.name = "crouch";
  crouch.frames[0].translations[0] = -3.0f;
  d.layers = {walk, stand, crouch};
  return d;
}

TEST(AnimationBlending, ACrossFadeSumsToOneAndMovesNoMoreThanItsStep) {
  const float dt = 1.0f / 64.0f;
  const float fade = 0.25f;
  Played played(States(fade));
  ASSERT_TRUE(played.Loaded());
  for (int s = 0; s < 20; ++s) played.Step(dt);
  float x = played.Translation(0)[0];
  // Per step: the sway's own motion plus the fade's share of the widest gap (6).
  const float limit = dt * 1.0f + dt / fade * 6.0f + 1e-5f;
  // One step without a fade first, to show that the sway alone moves x by no more than dt.
  played.Step(dt);
  EXPECT_LE(std::fabs(played.Translation(0)[0] - x), dt + 1e-5f);
  Graph::SetActiveLayer(played.instance, played.Layer("stand"));
  int fading = 0;
  float previousWeight = 0.0f;
  for (int s = 0; s < 40; ++s) {
    if (s == 8) Graph::SetActiveLayer(played.instance, played.Layer("crouch"));  // half-way: from the held pose
    x = played.Translation(0)[0];
    played.Step(dt);
    EXPECT_LE(std::fabs(played.Translation(0)[0] - x), limit) << "step " << s;
    const std::vector<AnimLayerWeight> weights = played.Weights();
    float sum = 0.0f;
    for (const AnimLayerWeight& w : weights) sum += w.weight;
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << "step " << s;
    if (weights.size() == 2) {
      ++fading;
      // After the second change the source is the pose held at that moment, a mix of walk and
      // stand, so the entry names no layer.
      EXPECT_EQ(weights[0].layer, s < 8 ? played.Layer("walk") : Graph::NoLayer) << "step " << s;
      // At step 8 the new fade starts over: the weight falls from 8/16 to 1/16, so it cannot be
      // compared with the step before.
      if (s != 8) {
        EXPECT_GT(weights[1].weight, previousWeight) << "step " << s;
      }
      previousWeight = weights[1].weight;
    }
  }
  // A fade's last step still reports two weights, with the new state at 1. That is why the full
  // fade counts 16 steps and not 15.
  EXPECT_EQ(fading, 8 + 16) << "a quarter second at 64 steps a second, twice, the first cut short";
  EXPECT_NEAR(played.Translation(0)[0], -3.0f, 1e-6f);
  const AnimBlendCounters counters = Graph::GetBlendCounters(played.instance);
  EXPECT_EQ(counters.transitions, 2u);
  EXPECT_EQ(counters.crossFades, 2u);
  EXPECT_EQ(counters.blendedSteps, 24u);

  // Without a duration the change is at once: the jump is the whole gap.
  Played cut(States(0.0f));
  // The same 21 steps as before the first fade above, so x is about 0.33 and the jump to 3 is
  // clearly wider than the 2 asked for below.
  for (int s = 0; s < 21; ++s) cut.Step(dt);
  x = cut.Translation(0)[0];
  Graph::SetActiveLayer(cut.instance, cut.Layer("stand"));
  cut.Step(dt);
  EXPECT_NEAR(cut.Translation(0)[0], 3.0f, 1e-6f);
  EXPECT_GT(std::fabs(3.0f - x), 2.0f);
  EXPECT_EQ(Graph::GetBlendCounters(cut.instance).crossFades, 0u);
}

TEST(AnimationBlending, ANamedNextStateFadesInBeforeTheClipEnds) {
  AnimationDefinitionDesc d = States(0.5f);
  d.layers[0].nextLayer = "stand";  // walk plays once (2 s) and hands over
  // The state faded into has a channel more, before the hip: the hip is
  // found by its name.
  d.layers[1].channels = {Channel("tail"), Channel("hip")};
  d.layers[1].frames = {Rest(2)};
  // Channel 0 is the tail at y = 5 and channel 1 the hip at x = 3. Matching the two states by
  // index would blend walk's hip into the tail.
  d.layers[1].frames[0].translations = {0, 5, 0, 3, 0, 0};
  Played played(d);
  ASSERT_TRUE(played.Loaded());
  int steps = 0;
  // The limit of 100 ends the loop if the change never comes; the count below then fails.
  // Otherwise the change falls at 2 - 0.5 = 1.5 seconds, after six steps.
  while (!Graph::IsInState(played.instance, "stand") && steps < 100) {
    played.Step(0.25f);
    ++steps;
  }
  EXPECT_EQ(steps, 6) << "the change comes half a second before the end";
  // The hip is channel 0 in walk and channel 1 in stand, so x is read at index 0 here and at index
  // 1 once the fade has stepped.
  float x = played.Translation(0)[0];
  for (int s = 0; s < 2; ++s) {
    played.Step(0.25f);
    ASSERT_EQ(played.Weights().size(), 2u);
    EXPECT_FLOAT_EQ(played.Weights()[1].weight, 0.5f * static_cast<float>(s + 1));
    // The limit is 1.75: a quarter second of sway at 1 unit a second, plus half of the widest gap,
    // 3, since each step covers half the fade.
    EXPECT_LE(std::fabs(played.Translation(1)[0] - x), 0.25f * (1.0f + 3.0f / 0.5f) + 1e-5f);
    EXPECT_FLOAT_EQ(played.Translation(0)[1], 2.5f * static_cast<float>(s + 1)) << "the tail fades in from its default";
    x = played.Translation(1)[0];
  }
  // The clip played once holds its last frame: the fade's last step is the new state.
  EXPECT_NEAR(played.Translation(1)[0], 3.0f, 1e-6f);
}

// A base state of two channels with an Additive layer weighted by the
// float parameter "lean" and an Override layer whose channels come in the
// other order, with the knee masked.
AnimationDefinitionDesc Layered() {
  AnimationDefinitionDesc d;
  // Parameters are nodes with the parameter flag set. A layer finds its weight by the node's name,
  // so these two names must match the weightParameter fields below.
  AnimNodeDesc lean;
  lean.name = "lean";
  lean.typeCode = FloatParameterCode;
  lean.flags = ParameterNodeFlag;
  AnimNodeDesc reach = lean;
  reach.name = "reach";
  d.nodes = {lean, reach};
  AnimLayerDesc base;
  base.name = "base";
  base.channels = {Channel("hip"), Channel("knee")};
  base.frames = {Rest(2)};
  base.frames[0].translations = {1, 0, 0, 0, 1, 0};
  AnimLayerDesc add = base;
  add.name = "lean";
  add.blend = AnimLayerBlend::Additive;
  add.weightParameter = "lean";
  // An additive layer adds its difference from the channel's default, not from zero. Were the
  // default ignored, the hip's delta would be 2.5 and the sums in the test would be off.
  add.channels[0].defaultTranslation[0] = 0.5f;
  add.frames = {Rest(2)};
  add.frames[0].translations = {2.5f, 0, 0, 0, 0, 0};  // hip: 2 from its default
  const double z[3] = {0, 0, 1};
  SetRotation(add.frames[0], 0, z, 1.2);
  AnimLayerDesc over;
  over.name = "reach";
  over.blend = AnimLayerBlend::Override;
  over.weightParameter = "reach";
  over.channels = {Channel("knee"), Channel("hip")};
  // The mask lists the channels the layer leaves alone. The knee's 9 in the frames below must
  // therefore not reach the pose.
  over.mask = {"knee"};
  over.frames = {Rest(2)};
  // In this layer's own order: knee y = 9, hip z = 7. Matched by index, the hip would end up with
  // the 9.
  over.frames[0].translations = {0, 9, 0, 0, 0, 7};
  d.layers = {base, add, over};
  return d;
}

TEST(AnimationBlending, AdditiveAndOverrideLayersFollowTheirWeightsAndMasks) {
  Played played(Layered());
  ASSERT_TRUE(played.Loaded());
  played.Step(0.1f);
  EXPECT_EQ(played.Weights().size(), 1u) << "layers at weight 0 do not play";
  EXPECT_FLOAT_EQ(played.Translation(0)[0], 1.0f);

  // The parameter is read on each step, so the same instance goes from one set of layers to
  // another without a state change.
  played.SetFloat("lean", 0.5f);
  played.Step(0.1f);
  ASSERT_EQ(played.Weights().size(), 2u);
  EXPECT_EQ(played.Weights()[1].blend, AnimLayerBlend::Additive);
  EXPECT_FLOAT_EQ(played.Translation(0)[0], 2.0f) << "half of the delta 2 on the base 1";
  EXPECT_NEAR(played.Rotation(0)[2], std::sin(0.3), 1e-6) << "half of the 1.2 rad turn";
  EXPECT_NEAR(played.Rotation(0)[3], std::cos(0.3), 1e-6);
  EXPECT_FLOAT_EQ(played.Translation(1)[1], 1.0f) << "the knee has no delta";

  played.SetFloat("lean", 0.0f);
  played.SetFloat("reach", 1.0f);
  played.Step(0.1f);
  EXPECT_FLOAT_EQ(played.Translation(0)[2], 7.0f) << "the hip is the override's, found by name";
  EXPECT_FLOAT_EQ(played.Translation(1)[1], 1.0f) << "the masked knee keeps the base";
  // The first step, with the base alone, is not counted; the two with a weighted layer on top are.
  EXPECT_EQ(Graph::GetBlendCounters(played.instance).blendedSteps, 2u);
  Graph::SetActiveLayer(played.instance, played.Layer("lean"));
  EXPECT_EQ(Graph::GetCurrentLayer(played.instance), played.Layer("base")) << "a layer over the state is no state";
}

TEST(AnimationBlending, TheOlderStoredFormLoadsAndBadLayerFieldsAreRefused) {
  Played old(TwoFrames(), 3);
  ASSERT_TRUE(old.Loaded());
  old.Step(0.25f);
  EXPECT_NEAR(old.Translation(0)[0], 1.0f, 1e-6f);

  AnimationDefinitionDesc notFloat = Layered();
  // The name still resolves, but to a parameter of the wrong type; the second definition's name
  // resolves to nothing. Either must stop the load rather than leave the layer without a weight.
  notFloat.nodes[0].typeCode = IntParameterCode;  // "lean" weighs no layer
  AnimationDefinitionDesc unknown = Layered();
  unknown.layers[2].weightParameter = "nothing";
  for (const AnimationDefinitionDesc& bad : {notFloat, unknown}) {
    std::vector<uint8_t> payload = SerializeDefinition(bad);
    EXPECT_FALSE(Graph::ReadDefinitionRecord(DefinitionRecordType, payload.data(),
                                             static_cast<uint32_t>(payload.size())));
  }
}

// Each case makes one change to a sound definition and expects the reason to name the place:
// layer, frame, channel and the values found.
TEST(AnimationBlending, KeysThatAreNoNumbersAndDefinitionsThatPoseNothingAreRefusedNamingTheField) {
  using Change = void (*)(AnimationDefinitionDesc&);
  struct Case {
    const char* what;
    Change change;
    const char* why;  // a part of the refusal's reason
  };
  // Keys are flat arrays, so rotations[5] is channel 1's y (1 * 4 + 1). The first expected text
  // stops at "(0." because the digits of x that follow depend on the sine in TwoFrames.
  const Case cases[] = {
      {"NaN rotation key", [](AnimationDefinitionDesc& d) { d.layers[0].frames[1].rotations[5] = NAN; },
       "layer 0 ('clip') frame 1 channel 1 ('hand'): rotation key (0."},
      {"infinite translation key", [](AnimationDefinitionDesc& d) { d.layers[0].frames[0].translations[0] = INFINITY; },
       "frame 0 channel 0 ('hip'): translation key (inf, 0, 0) is not finite or beyond 1e6"},
      {"NaN default rotation", [](AnimationDefinitionDesc& d) { d.layers[0].channels[1].defaultRotation[3] = NAN; },
       "channel 1 ('hand'): default rotation (0, 0, 0, nan)"},
      {"NaN morph weight", [](AnimationDefinitionDesc& d) { d.layers[0].frames[0].morphWeights[0] = NAN; },
       "frame 0: a morph weight"},
      {"infinite root motion", [](AnimationDefinitionDesc& d) { d.layers[0].frames[1].rootTranslation[1] = -INFINITY; },
       "frame 1: root translation (0, -inf, 2)"},
      {"no layers", [](AnimationDefinitionDesc& d) { d.layers.clear(); }, "no layers"},
      {"no frames", [](AnimationDefinitionDesc& d) { d.layers[0].frames.clear(); }, "no layer of the definition has a frame"},
      {"no channels",
       [](AnimationDefinitionDesc& d) {
         // Both lists are emptied, so the layer drives neither channels nor morph weights.
         d.layers[0].channels.clear();
         d.layers[0].morphChannels.clear();
       },
       "no layer of the definition has a channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationDefinitionDesc d = TwoFrames();
    c.change(d);
    std::vector<uint8_t> payload = SerializeDefinition(d);
    EXPECT_FALSE(Graph::ReadDefinitionRecord(DefinitionRecordType, payload.data(), static_cast<uint32_t>(payload.size())));
    EXPECT_NE(std::string(Graph::LastRefusal()).find(c.why), std::string::npos) << Graph::LastRefusal();
  }
  // A payload cut short says where it ends; a sound one leaves no reason.
  std::vector<uint8_t> payload = SerializeDefinition(TwoFrames());
  // The buffer is whole and only the length passed is short, so the reader has to go by that
  // length.
  EXPECT_FALSE(Graph::ReadDefinitionRecord(DefinitionRecordType, payload.data(), 40));
  EXPECT_NE(std::string(Graph::LastRefusal()).find("ends early"), std::string::npos) << Graph::LastRefusal();
  // The reason from the cut payload is still set here, so the empty string below shows that a
  // successful read clears it.
  Played sound(TwoFrames());
  EXPECT_TRUE(sound.Loaded());
  EXPECT_STREQ(Graph::LastRefusal(), "");
}

TEST(AnimationBlending, HostileRatesStepsAndWeightsStayFinite) {
  AnimationDefinitionDesc d = Layered();
  d.layers[0].frames = {Rest(2), Rest(2), Rest(2)};
  d.layers[0].frames[1].rootTranslation[0] = 1.0f;
  d.layers[0].frames[2].events = {3};
  d.layers[0].transitionDuration = -1.0f;  // taken as none
  d.layers[1].transitionDuration = NAN;
  // With three frames, these rates make the clip last almost no time, longer than any practical
  // run, and a tenth of a second.
  for (float rate : {1e30f, 1e-30f, 30.0f}) {
    d.layers[0].frameRate = d.layers[1].frameRate = d.layers[2].frameRate = rate;
    Played played(d);
    ASSERT_TRUE(played.Loaded()) << rate;
    for (float weight : {NAN, -2.0f, 5.0f}) {
      played.SetFloat("lean", weight);
      played.SetFloat("reach", weight);
      // One instance takes all fifteen combinations of weight and dt in turn, so a NaN or infinity
      // that once got into its clip time or pose would also show in the ordinary steps that
      // follow.
      for (float dt : {1e30f, NAN, -1.0f, 0.016f, 3.0e5f}) {
        played.Step(dt);
        EXPECT_LE(played.Fired(3), 1) << rate;
        float root[3];
        Graph::GetRootMotionTranslation(played.instance, root);
        EXPECT_TRUE(std::isfinite(root[0])) << rate << " " << dt;
        for (uint32_t c = 0; c < 2; ++c) {
          EXPECT_TRUE(Graph::IsValidRotation(played.Rotation(c)) && Graph::IsValidVector(played.Translation(c)))
              << rate << " " << weight << " " << dt;
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
