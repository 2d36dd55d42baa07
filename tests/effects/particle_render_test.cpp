#include "effects/particles/particle_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "effects/particles/draw_submission.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/effect_instance.h"
#include "platform/render/device_services.h"
#include "render/frame/frame_journal.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The worker draw lists are the program's: start from none, whatever
    // ran before.
    ResizeWorkerDrawLists(0, 0);
    previous_ = platform::SetRenderDevice(&device_);
    previousJournal_ = SetFrameJournal(&journal_);
    ParticleRender::Settings() = ParticleRenderSettings{};
    ParticleRender::SetDisabled(false);
    for (int i = 0; i < 4; ++i) ParticleRender::SetPassDisabled(i, false);
    BeginFrame(1);
  }
  void TearDown() override {
    ParticleRender::ReleaseFrameLists(device_.Context());
    for (int i = 0; i < 4; ++i) {
      if (ParticleRender::PassJob(i).IsPending()) ParticleRender::PassJob(i).Finish();
    }
    EndFrame();
    ResizeWorkerDrawLists(0, 0);
    SetFrameJournal(previousJournal_);
    platform::SetRenderDevice(previous_);
  }
  // The device's frame and the front end's journal's.
  void BeginFrame(uint32_t frame) {
    device_.BeginFrame(frame);
    journal_.BeginFrame(frame);
  }
  void EndFrame() {
    journal_.EndFrame();
    device_.EndFrame();
  }
  // The recorder's operations, or the journal's events of the kind.
  std::vector<const platform::RenderEvent*> Events(platform::RenderEventKind kind,
                                                   platform::ContextOp op = platform::ContextOp::None) {
    const bool recorder = kind == platform::RenderEventKind::ContextOp;
    const platform::RenderEvent* events = recorder ? device_.Events() : journal_.Events();
    const int32_t count = recorder ? device_.EventCount() : journal_.EventCount();
    std::vector<const platform::RenderEvent*> found;
    for (int32_t i = 0; i < count; ++i) {
      const platform::RenderEvent& e = events[i];
      if (e.kind == kind && (op == platform::ContextOp::None || e.op == op)) found.push_back(&e);
    }
    return found;
  }
  platform::RenderDevice device_;
  FrameJournal journal_;
  platform::RenderDevice* previous_ = nullptr;
  FrameJournal* previousJournal_ = nullptr;
};

TEST_F(RenderFixture, PassJobsTakeTheirTargets) {
  struct Case {
    const char* name;
    bool useMain;
    bool extra;
    bool secondary;
    bool override;
    std::vector<std::pair<uint32_t, uint32_t>> targets;  // {usage, id}
    int32_t secondaryKind;                                // of pass 1, when it runs
  };
  const Case cases[] = {
      {"main targets", true, false, false, false, {{0x20001, 43}}, 0},
      {"with the extra target", true, true, false, false, {{0x20001, 43}, {0x80001, 79}}, 0},
      {"alternative targets", false, false, false, false, {{0x20001, 43}, {0x40002, 49}}, 0},
      {"secondary pass", true, false, true, false, {{0x20001, 43}, {1, 66}}, 3},
      {"secondary pass as the always-run one", true, false, true, true, {{0x20001, 43}}, 0},
  };
  for (const Case& c : cases) {
    BeginFrame(2);
    ParticleRender::Settings().extraTarget = c.extra;
    ParticleRender::Settings().secondaryPass = c.secondary;
    ParticleRender::Settings().globalOverride = c.override;
    ParticleRenderView view;
    view.frameFlags = 1u << 15;
    ParticleRender::KickPassJobs(view, c.useMain);
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    for (const platform::RenderEvent* e : Events(platform::RenderEventKind::Acquire)) taken.emplace_back(e->a, e->b);
    EXPECT_EQ(taken, c.targets) << c.name;
    // The passes' kinds and flags: the always-run pass kind 0 with its flag
    // set, the main pass kind 0 flagged by the main targets, the secondary
    // pass kind 3 on its own target.
    EXPECT_EQ(ParticleRender::PassJob(2).kind, 0) << c.name;
    EXPECT_TRUE(ParticleRender::PassJob(2).first) << c.name;
    EXPECT_EQ(ParticleRender::PassJob(0).kind, 0) << c.name;
    EXPECT_EQ(ParticleRender::PassJob(0).first, c.useMain) << c.name;
    if (c.secondary) {
      EXPECT_EQ(ParticleRender::PassJob(1).kind, c.secondaryKind) << c.name;
      EXPECT_FALSE(ParticleRender::PassJob(1).first) << c.name;
      EXPECT_EQ(ParticleRender::PassJob(1).targets.flags, c.override ? 0x100u : 0x180u) << c.name;
    }
    for (int i = 0; i < 4; ++i) {
      if (ParticleRender::PassJob(i).IsPending()) ParticleRender::PassJob(i).Finish();
    }
    EndFrame();
  }
  // Disabled: the counter is still zeroed, nothing is submitted.
  BeginFrame(3);
  ParticleRender::SetDisabled(true);
  ParticleRenderView view;
  ParticleRender::KickPassJobs(view, true);
  EXPECT_TRUE(Events(platform::RenderEventKind::Acquire).empty());
  EXPECT_EQ(ParticleRender::KickCounter(0), 0);
  ParticleRender::SetDisabled(false);
  // A disabled pass is skipped while the others run.
  ParticleRender::SetPassDisabled(2, true);
  ParticleRender::KickPassJobs(view, true);
  EXPECT_FALSE(ParticleRender::PassJob(2).IsPending());
  EXPECT_TRUE(ParticleRender::PassJob(0).IsPending());
}

ParticleRecord Particle(uint16_t renderFlags, uint32_t flags) {
  ParticleRecord p{};
  p.renderFlags = renderFlags;
  p.flags = flags;
  p.renderPosition = Float3{1, 2, 3};
  p.slotIds[0] = 7;
  p.slotIds[1] = 9;
  return p;
}

// A run on the drawing device alone has no recorder and its steps hand no
// context: the view's passes take the same targets of the journal, and the
// sorted and special lists reach the frame's effects target inside the
// same markers as with a recorder.
TEST_F(RenderFixture, WithoutARecorderThePassesTakeTheSameTargetsAndDrawTheSameQuadsInTheirMarkers) {
  struct Seen {
    std::vector<std::pair<uint32_t, uint32_t>> targets;  // {usage, id}
    std::vector<uint32_t> markers;
    size_t quads = 0;
  };
  std::vector<ParticleRecord> particles(3, Particle(0, 0));
  for (ParticleRecord& p : particles) p.motionFactor = 1.0f;
  ResizeWorkerDrawLists(1, 1);
  Seen seen[2];
  for (bool recorder : {true, false}) {
    platform::SetRenderDevice(recorder ? &device_ : nullptr);
    platform::CommandContext* context = recorder ? device_.Context() : nullptr;
    BeginFrame(recorder ? 4 : 5);
    for (int32_t k = 0; k < 4; ++k) GetWorkerDrawLists()[0].lists[k][0].clear();
    for (size_t i = 0; i < particles.size(); ++i) {
      ParticleDrawItem item{};
      item.scale = 1.0f;
      item.alpha = 1.0f;
      item.particle = &particles[i];
      GetWorkerDrawLists()[0].lists[i < 2 ? 0 : 3][0].push_back(item);
    }
    EffectRecorder frame;
    SetEffectDrawTarget(&frame);
    ParticleRenderView view;
    ParticleRender::KickPassJobs(view, true);
    ParticleRender::RunPass(0, context, 0);
    ParticleRender::DrawSortedPass(context, view, 0);
    ParticleRender::DrawSpecialPass(context, view, false);
    SetEffectDrawTarget(nullptr);
    Seen& s = seen[recorder ? 0 : 1];
    for (const platform::RenderEvent* e : Events(platform::RenderEventKind::Acquire)) s.targets.emplace_back(e->a, e->b);
    for (const platform::RenderEvent* e : Events(platform::RenderEventKind::BeginMarker)) s.markers.push_back(e->a);
    s.quads = frame.billboards.size();
    ParticleRender::ReleaseFrameLists(context);
    for (int i = 0; i < 4; ++i) {
      if (ParticleRender::PassJob(i).IsPending()) ParticleRender::PassJob(i).Finish();
    }
    EndFrame();
  }
  platform::SetRenderDevice(&device_);
  for (int32_t k = 0; k < 4; ++k) GetWorkerDrawLists()[0].lists[k][0].clear();
  EXPECT_EQ(seen[0].quads, 3u);
  EXPECT_EQ(seen[1].quads, seen[0].quads);
  EXPECT_FALSE(seen[0].targets.empty());
  EXPECT_EQ(seen[1].targets, seen[0].targets);
  EXPECT_EQ(seen[0].markers, (std::vector<uint32_t>{ParticleMarkerMain, ParticleMarkerSpecial}));
  EXPECT_EQ(seen[1].markers, seen[0].markers);
}

TEST_F(RenderFixture, BillboardRecordsBatchesAndDraws) {
  std::vector<ParticleRecord> particles = {Particle(0, 0), Particle(0x40, 0), Particle(0x100, 0),
                                           Particle(0x100, 0x4000)};
  ResizeWorkerDrawLists(1, 1);
  std::vector<ParticleDrawItem>& list = GetWorkerDrawLists()[0].lists[0][0];
  list.clear();  // items another test left in the worker's list are not this frame's
  for (size_t i = 0; i < particles.size(); ++i) {
    ParticleDrawItem item{};
    item.key = 100 - static_cast<int32_t>(i);
    item.scale = 2.0f;
    item.alpha = 0.5f;
    item.colour[0] = 0x11;
    item.particle = &particles[i];
    list.push_back(item);
  }
  for (ParticleRecord& p : particles) p.motionFactor = 1.0f;
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  ParticleRenderView view;
  ParticleRender::DrawSortedPass(device_.Context(), view, 0);
  SetEffectDrawTarget(nullptr);
  const BillboardDraw& draw = ParticleRender::FrameList(0);
  ASSERT_NE(draw.block, nullptr);
  EXPECT_EQ(draw.block->tag, 0x54524150u);
  EXPECT_EQ(draw.block->bytes.size(), 4u * 132u);
  // 0 and 0x40 differ only inside 0x59: one batch; 0x100 starts another.
  ASSERT_EQ(draw.batches.size(), 2u);
  EXPECT_EQ(draw.batches[0].count, 2);
  EXPECT_EQ(draw.batches[1].start, 2);
  // Every record reaches the frame once, as drawn; the recorder draws none
  // of them.
  ASSERT_EQ(frame.billboards.size(), 4u);
  for (const EffectBillboard& b : frame.billboards) EXPECT_EQ(b.halfWidth, 2.0f);
  EXPECT_TRUE(Events(platform::RenderEventKind::ContextOp, platform::ContextOp::DrawIndexedInstanced).empty());
  const auto markers = Events(platform::RenderEventKind::BeginMarker);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers[0]->a, ParticleMarkerMain);
  float position = 0.0f;
  std::memcpy(&position, draw.block->bytes.data() + 132 + 72, 4);
  EXPECT_EQ(position, 2.0f);
  uint32_t slots = 0;
  std::memcpy(&slots, draw.block->bytes.data() + 80, 4);
  EXPECT_EQ(slots, 7u | 9u << 16);
  float scale = 0.0f;
  std::memcpy(&scale, draw.block->bytes.data() + 40, 4);
  EXPECT_EQ(scale, 2.0f);

  // A mesh record leads with the spin's angles, not the steering's twists.
  particles[0].spinAngles = Float3{0.5f, 1.5f, 2.5f};
  particles[0].steerPhases[0] = 9.0f;
  uint8_t mesh[56];
  WriteMeshParticleRecord(mesh, list[0]);
  std::memcpy(&scale, mesh + 52, 4);
  EXPECT_EQ(scale, 2.0f);
  float angles[3];
  std::memcpy(angles, mesh, sizeof(angles));
  EXPECT_EQ(angles[0], 0.5f);
  EXPECT_EQ(angles[1], 1.5f);
  EXPECT_EQ(angles[2], 2.5f);

  // The frame's lists go in the order 1, 2, 0.
  GetWorkerDrawLists()[0].lists[1][0] = list;
  ParticleRender::DrawSortedPass(device_.Context(), view, 1);
  const size_t before = Events(platform::RenderEventKind::ContextOp, platform::ContextOp::TransientRelease).size();
  const platform::TransientBlock* first = ParticleRender::FrameList(1).block;
  const platform::TransientBlock* last = ParticleRender::FrameList(0).block;
  ParticleRender::ReleaseFrameLists(device_.Context());
  const auto releases = Events(platform::RenderEventKind::ContextOp, platform::ContextOp::TransientRelease);
  ASSERT_EQ(releases.size(), before + 2);
  EXPECT_EQ(releases[before]->object, first);
  EXPECT_EQ(releases[before + 1]->object, last);
}

// The frame's effect list gets, while it collects, one quad per record of
// the colour passes: its place, half sizes, pivot and turn, the colour
// bytes times the intensity, the alpha, and the blend of the list.
TEST_F(RenderFixture, BillboardRecordsBecomeTheFramesQuads) {
  ParticleRecord p = Particle(0, 0);
  p.motionFactor = 0.5f;
  p.pivot[0] = 255;
  p.pivot[1] = 0;
  ResizeWorkerDrawLists(1, 1);
  ParticleDrawItem item{};
  item.scale = 2.0f;
  item.alpha = 0.25f;
  item.secondAlpha = 0.25f;  // the second list's
  item.intensity = 2.0f;
  item.colour[0] = 255;
  item.colour[1] = 51;
  item.colour[2] = 0;
  const float angle = 0.5f;
  item.rotation = uint32_t{FloatToHalf(std::sin(angle))} | uint32_t{FloatToHalf(std::cos(angle))} << 16;
  item.particle = &p;
  EffectRecorder frame;
  ParticleRenderView view;
  struct Case {
    int32_t kind;
    bool collecting;
    size_t quads;
    EffectBlend blend;
  } cases[] = {{0, true, 1, EffectBlend::Premultiplied},
               {2, true, 1, EffectBlend::Additive},
               {1, true, 1, EffectBlend::Premultiplied},  // the second target's list: a dark veil
               {0, false, 0, EffectBlend::Alpha}};
  for (const Case& c : cases) {
    frame.Clear();
    SetEffectDrawTarget(c.collecting ? &frame : nullptr);
    for (int32_t kind = 0; kind < 3; ++kind) GetWorkerDrawLists()[0].lists[kind][0].clear();
    GetWorkerDrawLists()[0].lists[c.kind][0].push_back(item);
    ParticleRender::DrawSortedPass(device_.Context(), view, c.kind);
    ASSERT_EQ(frame.billboards.size(), c.quads) << c.kind;
    if (c.quads == 0) continue;
    const EffectBillboard& b = frame.billboards[0];
    EXPECT_EQ(b.blend, c.blend) << c.kind;
    EXPECT_EQ(b.position.y, 2.0f);
    EXPECT_EQ(b.halfWidth, 2.0f);
    EXPECT_EQ(b.halfHeight, 1.0f);
    EXPECT_EQ(b.pivot[0], 1.0f);
    EXPECT_EQ(b.pivot[1], -1.0f);
    EXPECT_NEAR(b.cosine, std::cos(angle), 1e-3f);
    EXPECT_NEAR(b.sine, std::sin(angle), 1e-3f);
    // Coverage, not colour: the second target's quads darken by their alpha.
    EXPECT_NEAR(b.colour[0], c.kind == 1 ? 0.0f : 2.0f, 1e-5f);
    EXPECT_NEAR(b.colour[1], c.kind == 1 ? 0.0f : 0.4f, 1e-5f);
    EXPECT_EQ(b.colour[2], 0.0f);
    EXPECT_EQ(b.colour[3], 0.25f);
  }
  for (int32_t kind = 0; kind < 3; ++kind) GetWorkerDrawLists()[0].lists[kind][0].clear();
  SetEffectDrawTarget(nullptr);
}

// The records' layer movements and three rotations are the particle's
// rates at the program's clock: a later frame writes moved layers.
TEST_F(RenderFixture, BillboardRecordsTakeTheProgramsClock) {
  const float savedTime = TotalTime;
  ParticleRecord p = Particle(0, 0);
  p.layers[0].rate = 3.0f;
  p.layers[1].rate = 0.5f;
  p.layers[2].rate = -1.0f;
  p.layers[4].rate = 0.25f;
  p.steerPhases[0] = 0.25f;
  p.steerPhases[2] = -0.5f;
  p.rotation = 0.1f;
  ResizeWorkerDrawLists(1, 1);
  ParticleDrawItem item{};
  item.scale = 1.0f;
  item.alpha = 1.0f;
  item.particle = &p;
  GetWorkerDrawLists()[0].lists[0][0] = {item};
  ParticleRenderView view;
  const auto word = [](const uint8_t* record, size_t at) {
    uint32_t w = 0;
    std::memcpy(&w, record + at, 4);
    return w;
  };
  const auto number = [&](const uint8_t* record, size_t at) {
    const uint32_t w = word(record, at);
    float f = 0.0f;
    std::memcpy(&f, &w, 4);
    return f;
  };
  for (const float clock : {0.0f, 2.0f}) {
    TotalTime = clock;
    ParticleRender::DrawSortedPass(device_.Context(), view, 0);
    const BillboardDraw& draw = ParticleRender::FrameList(0);
    ASSERT_NE(draw.block, nullptr);
    const uint8_t* record = draw.block->bytes.data();
    EXPECT_EQ(number(record, 84), 3.0f * clock);
    EXPECT_EQ(number(record, 88), 0.5f * clock);
    EXPECT_EQ(number(record, 108), -1.0f * clock);
    EXPECT_EQ(number(record, 112), 0.25f * clock);
    const float angles[3] = {clock * 0.25f + 0.1f, 0.1f, clock * -0.5f + 0.1f};
    const size_t at[3] = {100, 104, 124};
    for (int k = 0; k < 3; ++k) {
      const uint32_t packed = word(record, at[k]);
      EXPECT_NEAR(HalfToFloat(static_cast<uint16_t>(packed & 0xffffu)), std::sin(angles[k]), 1e-3f) << clock << k;
      EXPECT_NEAR(HalfToFloat(static_cast<uint16_t>(packed >> 16)), std::cos(angles[k]), 1e-3f) << clock << k;
    }
  }
  GetWorkerDrawLists()[0].lists[0][0].clear();
  TotalTime = savedTime;
}

// The record's three selected floats (bytes 56, 36 and 128) take the
// candidates the particle's selector bytes name: the mode layer's frame,
// the opacity, its offset, and a fourth that names one of them as it was;
// a later choice sees the earlier replacements.
TEST(BillboardRecord, SelectedFloatsFollowTheSelectorBytes) {
  struct Case {
    uint8_t selectors[4];
    float expected[3];  // bytes 56, 36, 128
  } cases[] = {
      {{0, 1, 2, 0}, {4.0f, 0.5f, 0.25f}},  // each its own
      {{1, 1, 2, 0}, {0.5f, 0.5f, 0.25f}},  // the frame takes the opacity
      {{2, 0, 2, 0}, {0.25f, 0.25f, 0.25f}},  // the opacity sees the replaced frame
      {{2, 3, 3, 0}, {0.25f, 4.0f, 4.0f}},   // the fourth is the frame as it was
      {{3, 1, 0, 1}, {0.5f, 0.5f, 0.5f}},    // the fourth names the opacity
      {{0, 1, 6, 0}, {4.0f, 0.5f, 0.25f}},   // only the low two bits name
  };
  for (const Case& c : cases) {
    ParticleRecord p{};
    p.layers[0].frame = 4.0f;
    p.opacity = 0.5f;
    p.opacityOffset = 0.25f;
    std::memcpy(p.floatSelectors, c.selectors, 4);
    ParticleDrawItem item{};
    item.particle = &p;
    uint8_t record[132];
    WriteBillboardRecord(record, item, 0, 0.0f);
    float got[3];
    std::memcpy(&got[0], record + 56, 4);
    std::memcpy(&got[1], record + 36, 4);
    std::memcpy(&got[2], record + 128, 4);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k], c.expected[k]) << int(c.selectors[0]) << int(c.selectors[1]) << int(c.selectors[2])
                                       << int(c.selectors[3]) << " float " << k;
    }
  }
}

// The billboard batches on a command context: the view constants bound,
// the mode's textures at slots 2 and 10, per batch its state and one
// indexed instanced draw of its own records, 36 indices for flag 0x4000.
TEST_F(RenderFixture, BillboardBatchesDrawOnACommandContext) {
  std::vector<ParticleRecord> particles = {Particle(0, 0), Particle(0, 0), Particle(0x4800, 0)};
  SortedDrawList items;
  std::vector<ParticleDrawItem> list(particles.size());
  for (size_t i = 0; i < particles.size(); ++i) {
    list[i].scale = 1.0f;
    list[i].alpha = 1.0f;
    list[i].particle = &particles[i];
    items.items[i] = &list[i];
  }
  items.count = static_cast<int32_t>(list.size());
  BillboardDraw draw;
  ASSERT_TRUE(BuildBillboardInstances(draw, device_.Context(), items, 0, 0));
  ASSERT_EQ(draw.batches.size(), 2u);
  const int32_t drawsBefore = GetParticleDrawStats().draws[0];
  const size_t eventsBefore = static_cast<size_t>(device_.EventCount());
  platform::Texture first(1, "first", 0), second(2, "second", 0);
  ParticleRenderView view;
  struct Case {
    int32_t mode;
    size_t slot2Binds;  // the first texture's and the final unbind
  } cases[] = {{0, 2}, {2, 1}};
  for (const Case& c : cases) {
    const size_t start = static_cast<size_t>(device_.EventCount());
    SubmitBillboardBatches(device_.Context(), draw, view, &first, &second, c.mode, 0);
    ASSERT_NE(draw.constants, nullptr);
    std::vector<const platform::RenderEvent*> drawsSeen, states, slot2, slot10, constants;
    for (int32_t i = static_cast<int32_t>(start); i < device_.EventCount(); ++i) {
      const platform::RenderEvent& e = device_.Events()[i];
      if (e.kind != platform::RenderEventKind::ContextOp) continue;
      if (e.op == platform::ContextOp::DrawIndexedInstanced) drawsSeen.push_back(&e);
      if (e.op == platform::ContextOp::SetPipelineState) states.push_back(&e);
      if (e.op == platform::ContextOp::BindConstantBuffer) constants.push_back(&e);
      if (e.op == platform::ContextOp::BindShaderTexture && e.a == 2) slot2.push_back(&e);
      if (e.op == platform::ContextOp::BindShaderTexture && e.a == 10) slot10.push_back(&e);
    }
    ASSERT_EQ(drawsSeen.size(), 2u) << c.mode;
    EXPECT_EQ(drawsSeen[0]->a, 18u);
    EXPECT_EQ(drawsSeen[0]->b, 2u);
    EXPECT_EQ(drawsSeen[0]->c, 0u);
    EXPECT_EQ(drawsSeen[1]->a, 36u);
    EXPECT_EQ(drawsSeen[1]->b, 1u);
    EXPECT_EQ(drawsSeen[1]->c, 2u);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]->b, 0u);
    EXPECT_EQ(states[1]->b, 3u);  // 0x800 and 0x4000
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_EQ(constants[0]->object, draw.constants);
    EXPECT_EQ(slot2.size(), c.slot2Binds) << c.mode;
    if (c.mode != 2) {
      EXPECT_EQ(slot2[0]->object, &first);
    }
    ASSERT_EQ(slot10.size(), 2u);
    EXPECT_EQ(slot10[0]->object, &second);
    EXPECT_EQ(slot10[1]->object, nullptr);
    EXPECT_EQ(slot2.back()->object, nullptr);
  }
  EXPECT_EQ(GetParticleDrawStats().draws[0], drawsBefore + 4);
  // An empty draw issues nothing; the release gives both blocks back.
  BillboardDraw empty;
  const int32_t before = device_.EventCount();
  SubmitBillboardBatches(device_.Context(), empty, view, &first, &second, 0, 0);
  EXPECT_EQ(device_.EventCount(), before);
  const int32_t live = platform::GetTransientAllocator()->LiveCount();
  ReleaseBillboardDraw(device_.Context(), draw);
  EXPECT_EQ(platform::GetTransientAllocator()->LiveCount(), live - 2);
  EXPECT_GT(static_cast<size_t>(device_.EventCount()), eventsBefore);
}

// The instance path of mesh particles on a command context: per source the
// items of the sorted bit (or of the special pass), by key, in batches where
// the render flags change; the streams are made once; a source whose memory
// cannot be had draws nothing.
TEST_F(RenderFixture, MeshParticleListsCollectAndSubmitThroughTheirSources) {
  std::vector<uint8_t> vertices(2 * 3 * 16, 0xab);
  ParticleMeshSource unused, rock;
  rock.triangleCount = 2;
  for (const uint8_t*& data : rock.streamData) data = vertices.data();
  rock.rows[0][0] = 5.0f;
  rock.constants = platform::CreateConstantBuffer(&device_, MeshSourceConstantRows * 16, 0, 0, false);
  GetParticleMeshSources() = {&unused, &rock};
  std::vector<ParticleRecord> particles(6, Particle(0, 0));
  for (size_t i = 0; i < 5; ++i) particles[i].meshSourceId = 1;
  particles[2].renderFlags = 0x4;  // its own batch
  particles[3].renderFlags = 0x4;
  particles[0].renderPosition = Float3{9.0f, 0.0f, 0.0f};
  particles[0].meshVariant = 3;
  ResizeWorkerDrawLists(2, 1);
  const int32_t keys[6] = {10, 30, 20, 25, 99, 50};
  for (size_t i = 0; i < particles.size(); ++i) {
    ParticleDrawItem item{};
    item.key = keys[i];
    item.scale = 1.0f;
    item.flags = i == 4 ? 1u : 2u;  // particle 4 is of the special pass only
    item.particle = &particles[i];
    GetWorkerDrawLists()[i % 2].lists[0][0].push_back(item);
  }
  ParticleRenderView view;
  MeshParticleList meshes;
  ParticleDrawList::Collect(meshes, device_.Context(), GetWorkerDrawLists(), 0, 0, true);
  ASSERT_EQ(meshes.draws.size(), 1u);
  const MeshParticleDraw& draw = meshes.draws[0];
  EXPECT_EQ(draw.source, 1);
  ASSERT_NE(draw.block, nullptr);
  EXPECT_EQ(draw.block->tag, 0x54524150u);
  ASSERT_EQ(draw.block->bytes.size(), 4u * 56u);
  // Keys 30, 25, 20, 10: flags 0, 0x4, 0x4, 0.
  ASSERT_EQ(draw.batches.size(), 3u);
  EXPECT_EQ(draw.batches[0].count, 1);
  EXPECT_EQ(draw.batches[1].count, 2);
  EXPECT_EQ(draw.batches[1].flags, 0x4u);
  float x = 0.0f;
  std::memcpy(&x, draw.block->bytes.data() + 3 * 56 + 40, 4);
  EXPECT_EQ(x, 9.0f);  // key 10 is last
  EXPECT_EQ(draw.block->bytes[3 * 56 + 16 + 3], 3);  // its variant, the word's top byte
  ParticleDrawList::Submit(meshes, &device_, device_.Context(), view, nullptr, nullptr, 0);
  const auto instanced = Events(platform::RenderEventKind::ContextOp, platform::ContextOp::DrawInstanced);
  ASSERT_EQ(instanced.size(), 3u);
  EXPECT_EQ(instanced[0]->a, 6u);  // 3 x the source's triangles
  EXPECT_EQ(instanced[1]->b, 2u);
  // Each batch draws its own records of the block, not the first ones again.
  EXPECT_EQ(instanced[0]->c, 0u);
  EXPECT_EQ(instanced[1]->c, 1u);
  EXPECT_EQ(instanced[2]->c, 3u);
  for (platform::DeviceBuffer* stream : rock.streams) {
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->count, 6u);
    EXPECT_EQ(stream->Data()[0], 0xab);
  }
  EXPECT_EQ(unused.streams[0], nullptr);
  float row = 0.0f;
  std::memcpy(&row, rock.constants->Data() + 14 * 16, 4);
  EXPECT_EQ(row, 5.0f);  // the source's rows follow the view constants

  // The special pass's list takes the special item alone; a second submit
  // keeps the streams.
  platform::DeviceBuffer* first = rock.streams[0];
  MeshParticleList special;
  ParticleDrawList::Collect(special, device_.Context(), GetWorkerDrawLists(), 0, 2, false);
  ASSERT_EQ(special.draws.size(), 1u);
  EXPECT_EQ(special.draws[0].count, 1);
  ParticleDrawList::Submit(special, &device_, device_.Context(), view, nullptr, nullptr, 3);
  EXPECT_EQ(rock.streams[0], first);
  EXPECT_EQ(Events(platform::RenderEventKind::ContextOp, platform::ContextOp::DrawInstanced).size(), 4u);
  ParticleDrawList::Release(device_.Context(), special);
  EXPECT_TRUE(special.draws.empty());

  platform::TransientAllocator* allocator = platform::GetTransientAllocator();
  const size_t limit = allocator->limit;
  allocator->limit = 100;
  MeshParticleList starved;
  ParticleDrawList::Collect(starved, device_.Context(), GetWorkerDrawLists(), 0, 0, true);
  allocator->limit = limit;
  EXPECT_TRUE(starved.draws.empty());

  ParticleDrawList::Release(device_.Context(), meshes);
  EXPECT_TRUE(rock.items.empty());
  ReleaseParticleMeshStreams();
  EXPECT_EQ(rock.streams[0], nullptr);
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) worker.lists[0][0].clear();
  GetParticleMeshSources().clear();
  platform::ReleaseConstantBuffer(rock.constants);
}

// Mesh particles leave the billboard lists and go to the frame as their
// sources' meshes, each pass's list in the first view's pass (the special
// list's with the main one), counted as a draw per source; the recorder is
// given none of them.
TEST_F(RenderFixture, MeshParticlesGoToTheFrameAsTheirSourcesMeshes) {
  std::vector<uint8_t> vertices(2 * 3 * 16, 0);
  ParticleMeshSource rock, stone;
  for (ParticleMeshSource* source : {&rock, &stone}) {
    source->triangleCount = 2;
    for (const uint8_t*& data : source->streamData) data = vertices.data();
  }
  ParticleMeshSource unused;
  GetParticleMeshSources() = {&unused, &rock, &stone};
  std::vector<ParticleRecord> particles(6, Particle(0, 0));
  for (size_t i = 0; i < 5; ++i) particles[i].meshSourceId = i < 3 ? 1 : 2;
  ResizeWorkerDrawLists(2, 1);
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  struct Case {
    int32_t kind;
    int32_t slot;
    size_t meshes;  // issued to the frame
  } cases[] = {{0, 0, 5 + 2}, {1, 0, 5}, {2, 0, 5}, {0, 1, 0}};
  for (const Case& c : cases) {
    for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
      for (int32_t k = 0; k < 4; ++k) worker.lists[k][0].clear();
    }
    for (size_t i = 0; i < particles.size(); ++i) {
      ParticleDrawItem item{};
      item.scale = 1.0f;
      item.alpha = 1.0f;
      item.flags = 2u;
      item.particle = &particles[i];
      GetWorkerDrawLists()[i % 2].lists[c.kind][0].push_back(item);
      if (c.kind == 0 && i < 2) GetWorkerDrawLists()[0].lists[3][0].push_back(item);  // two special ones
    }
    frame.meshes.clear();
    const ParticleDrawStats before = GetParticleDrawStats();
    ParticleRenderView view;
    view.slot = c.slot;
    ParticleRender::DrawSortedPass(device_.Context(), view, c.kind);
    ParticleRender::DrawSpecialPass(device_.Context(), view, false);
    EXPECT_EQ(ParticleRender::FrameList(c.kind).items, 1) << "the billboard list keeps the one billboard";
    EXPECT_EQ(frame.meshes.size(), c.meshes) << c.kind << " in view " << c.slot;
    const ParticleDrawStats& after = GetParticleDrawStats();
    const int32_t issued = c.slot == 0 ? 5 : 0;
    EXPECT_EQ(after.items[c.kind] - before.items[c.kind], issued + 1) << "the billboard and the meshes";
    EXPECT_EQ(after.draws[c.kind] - before.draws[c.kind], 1 + (issued > 0 ? 2 : 0)) << "a draw per source";
  }
  EXPECT_TRUE(Events(platform::RenderEventKind::ContextOp, platform::ContextOp::DrawInstanced).empty());
  ParticleRender::ReleaseFrameLists(device_.Context());
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
    for (int32_t k = 0; k < 4; ++k) worker.lists[k][0].clear();
  }
  SetEffectDrawTarget(nullptr);
  ReleaseParticleMeshStreams();
  GetParticleMeshSources().clear();
}

TEST_F(RenderFixture, ViewConstantsAndTheWorldReset) {
  ParticleRenderView view;
  view.view.SetTranslation({1, 2, 3});
  view.projection.m[0][0] = 2.0f;
  view.depthRange = 4.0f;
  ParticleRender::Settings().fieldOfViewScale = 1.0f;
  ParticleRender::Settings().depthScale = 0.5f;
  float rows[14][4] = {};
  ParticleRender::BuildParticleViewConstants(view, rows, nullptr, nullptr);
  EXPECT_EQ(rows[0][3], 1.0f);  // transposed: the translation in the last column
  EXPECT_FLOAT_EQ(rows[13][0], 0.5f);
  EXPECT_FLOAT_EQ(rows[13][1], 0.5f);
  EXPECT_FLOAT_EQ(rows[13][2], 0.125f);

  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  EmitterSettings settings;
  EmitterInstance* parent = CreateEmitterInstance(&owner, &settings, "parent", nullptr, nullptr);
  EmitterInstance* child = CreateEmitterInstance(&owner, &settings, "child", nullptr, nullptr);
  child->AddRef();
  parent->eventChildren[parent->eventChildCount++] = child;
  GetEmitterTable().RegisterPending();
  EmitterInstance::Release(parent);  // only the table holds the parent now
  EmitterInstance::Release(child);
  ResizeWorkerDrawLists(1, 1);
  GetWorkerDrawLists()[0].lists[0][0].push_back(ParticleDrawItem{});
  // The five GPU tables start again too: a new generation, nothing to send.
  constexpr TableKind gpuTables[5] = {TableKind::F, TableKind::G, TableKind::H, TableKind::D, TableKind::A};
  uint32_t generations[5];
  for (int32_t t = 0; t < 5; ++t) {
    GetParticleTable(gpuTables[t]).MarkDirty();
    generations[t] = GetParticleTable(gpuTables[t]).Generation();
  }
  ParticleRender::ResetWorld();
  for (int32_t t = 0; t < 5; ++t) {
    EXPECT_FALSE(GetParticleTable(gpuTables[t]).IsDirty()) << t;
    EXPECT_NE(GetParticleTable(gpuTables[t]).Generation(), generations[t]) << t;
  }
  EXPECT_TRUE(GetWorkerDrawLists()[0].lists[0][0].empty());  // no item is left pointing into a ring
  EXPECT_EQ(GetEmitterTable().LiveCount(), 0);  // the child left in a later pass of the same reset
  EXPECT_FALSE(GetParticleTable(TableKind::B).IsDirty());
}

// The shared tables that changed go into their other buffer and the current
// ones are bound at slots 8 and 9 of stages 0, 1, 4 and 3, with the constant
// block; a refused map keeps the table dirty for the next binding, and a pass
// of kind 2 binds nothing.
TEST_F(RenderFixture, TheSharedTablesAreUploadedAndBound) {
  ParticleRender::CreateSharedTableBuffers(&device_);
  ParticleUploadTable& instances = GetParticleTable(TableKind::C);
  ParticleUploadTable& emitters = GetParticleTable(TableKind::B);
  ParticleUploadTable& constants = GetParticleTable(TableKind::E);
  UploadSlotOf<TableKind::C, false> slot;
  ASSERT_TRUE(slot.Allocate());
  const uint32_t word = 0x5eed1234u;
  ASSERT_TRUE(instances.Write(slot.handle, &word, sizeof(word)));
  emitters.MarkDirty();
  constants.MarkDirty();
  const platform::DeviceBuffer* before = ParticleRender::SharedTableBuffer(TableKind::C);
  ParticleRender::BindSharedTables(device_.Context(), 0);
  const platform::DeviceBuffer* now = ParticleRender::SharedTableBuffer(TableKind::C);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, before);  // the parity flipped
  for (const platform::DeviceBuffer* buffer : {before, now, ParticleRender::SharedTableBuffer(TableKind::B)}) {
    EXPECT_EQ(buffer->kind, platform::StructuredBufferKind);
    EXPECT_EQ(buffer->usage, 0u);
    EXPECT_EQ(buffer->flags, 4u);
  }
  uint32_t copied = 0;
  std::memcpy(&copied, now->Data() + 64 * (slot.handle & TableIndexMask), sizeof(copied));
  EXPECT_EQ(copied, word);
  EXPECT_FALSE(instances.IsDirty());
  EXPECT_FALSE(emitters.IsDirty());
  EXPECT_FALSE(constants.IsDirty());
  std::vector<std::pair<uint32_t, uint32_t>> bound;  // slot, stage
  for (const platform::RenderEvent* e : Events(platform::RenderEventKind::ContextOp, platform::ContextOp::BindStageResource)) {
    bound.emplace_back(e->a, e->b);
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{8, 0}, {8, 1}, {8, 4}, {8, 3},
                                                               {9, 0}, {9, 1}, {9, 4}, {9, 3}};
  EXPECT_EQ(bound, expected);
  EXPECT_EQ(Events(platform::RenderEventKind::ContextOp, platform::ContextOp::BindConstantBuffer).size(), 1u);

  // A refused map: the table stays dirty and the old buffer stays bound.
  ASSERT_TRUE(instances.Write(slot.handle, &word, sizeof(word)));
  platform::DeviceBuffer* other = const_cast<platform::DeviceBuffer*>(before);
  other->refuseMap = true;
  ParticleRender::BindSharedTables(device_.Context(), 0);
  EXPECT_TRUE(instances.IsDirty());
  EXPECT_EQ(ParticleRender::SharedTableBuffer(TableKind::C), now);
  other->refuseMap = false;

  const size_t binds = Events(platform::RenderEventKind::ContextOp, platform::ContextOp::BindStageResource).size();
  ParticleRender::BindSharedTables(device_.Context(), 2);
  EXPECT_EQ(Events(platform::RenderEventKind::ContextOp, platform::ContextOp::BindStageResource).size(), binds);
  EXPECT_TRUE(instances.IsDirty());
  ParticleRender::ReleaseSharedTableBuffers();
  EXPECT_EQ(ParticleRender::SharedTableBuffer(TableKind::C), nullptr);
}

}  // namespace
}  // namespace engine
