#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/entity/world_callbacks.h"
#include "core/entity_script_support.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/scene/model_geometry.h"
#include "engine/files.h"
#include "tests/support/test_files.h"
#include "views/view_registry.h"
#include "effects/decals/decal_frame_draws.h"
#include "effects/decals/decal_manager.h"
#include "render/scenedraw/effect_draws.h"
#include "tests/support/effect_recorder.h"
#include "effects/particles/decal_flush_job.h"
#include "effects/types/catalogues.h"
#include "engine/thread_slot.h"
#include "core/scene/scene_materials.h"
#include "engine/log_capture.h"
#include "engine/random.h"
#include "physics/physics_runtime.h"
#include "platform/scriptvm/deferred_call.h"
#include "render/frame/frame_journal.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

CatalogueDescriptorRef MakeType(int32_t variants, const char* category = "default") {
  CatalogueDescriptorRef ref = CatalogueDescriptorRef::Adopt(MakeDescriptor<DecalDescriptor>());
  auto* type = ref.As<DecalDescriptor>();
  type->category = InternedString::FromCString(category);
  for (int32_t i = 0; i < variants; ++i) {
    type->variants.emplace_back();
    type->variants.back().SetPath(EngineString("decalsTest" + std::to_string(i)));
  }
  type->sizeMin = type->sizeMax = 1.0f;
  type->angleRange = 0.0f;
  type->materialScalars[4] = 0.0f;  // the category rule
  return ref;
}

phx::RayHit Hit(const Float3& at, const Float3& normal = {0.0f, 1.0f, 0.0f}) {
  phx::RayHit hit;
  hit.hit = true;
  hit.position = Vector4{at.x, at.y, at.z, 0.0f};
  hit.normal = Vector4{normal.x, normal.y, normal.z, 0.0f};
  return hit;
}

DecalSpawn SpawnOf(const CatalogueDescriptorRef& type, const Float3& at, float size) {
  DecalSpawn spawn;
  DecalSpawn::FromHit(&spawn, InternedString(), type, Hit(at), false);
  spawn.size = size;
  spawn.variant = 0;
  return spawn;
}

FloatCurveRef Fade(float end) {
  FloatCurve* curve = new FloatCurve();
  curve->keys = {Float2{0.0f, 1.0f}, Float2{end, 0.0f}};
  return FloatCurveRef::Adopt(curve);
}

class Decals : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetRenderDevice(&device_);
    device_.BeginFrame(frame_);
    ASSERT_TRUE(SetView(0, &view_, false));
    SetDecalTime(0.0f);
    ground_.receiverKind = 1;
    ground_.triangles = 2;
    ground_.boundsMin = Float3{-100.0f, -1.0f, -100.0f};
    ground_.boundsMax = Float3{100.0f, 0.0f, 100.0f};
    GetDecalReceiverIndex().Clear();
    GetDecalReceiverIndex().Add(&ground_);
    // The fixture's world has no atlas; the atlas tests load theirs.
    loadAtlas_ = GetDecalSettings().loadAtlas;
    GetDecalSettings().loadAtlas = false;
    manager_ = std::make_unique<DecalManager>();
    manager_->OnWorldLoaded();
  }
  void TearDown() override {
    manager_.reset();
    GetDecalSettings().loadAtlas = loadAtlas_;
    GetDecalReceiverIndex().Clear();
    SetView(0, nullptr, false);
    SetDecalTime(-1.0f);
    platform::SetRenderDevice(previous_);
  }
  void Frame() {
    manager_->Update();
    device_.BeginFrame(++frame_);
  }
  // Spawned, generated and collected.
  void Place(const DecalSpawn& spawn) {
    manager_->Spawn(spawn, false);
    Frame();
    Frame();
  }

  platform::RenderDevice device_{320, 200};
  platform::RenderDevice* previous_ = nullptr;
  uint32_t frame_ = 1;
  View view_;
  DecalReceiverNode ground_;
  std::unique_ptr<DecalManager> manager_;
  bool loadAtlas_ = true;
};

TEST(DecalPools, TakeGiveAndReset) {
  FixedIndexPool<4> pool;
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pool.Take(), i);
  EXPECT_EQ(pool.Take(), -1);  // full, nothing freed
  pool.Give(1);
  EXPECT_EQ(pool.Take(), 1);
  for (int32_t i = 0; i < 4; ++i) pool.Give(i);
  EXPECT_EQ(pool.Next(), 0);
  EXPECT_EQ(pool.Take(), 0);
  pool.Give(7);  // never handed out: ignored
  EXPECT_EQ(pool.InUse(), 1);
}

TEST_F(Decals, FlushDrainsAtMostSixtyFourQueues) {
  CatalogueDescriptorRef type = MakeType(1);
  // 65 threads leave one hit each; a slot value outlives its thread's end
  // only until the thread ends, so the threads wait for both flushes.
  std::vector<std::thread> threads;
  std::atomic<int32_t> queued{0};
  std::atomic<bool> release{false};
  for (int32_t t = 0; t < 65; ++t) {
    threads.emplace_back([&, t] {
      manager_->QueueSpawn(type, Hit(Float3{static_cast<float>(t) * 3.0f - 96.0f, 0.0f, 0.0f}));
      ++queued;
      while (!release.load()) std::this_thread::yield();
    });
  }
  while (queued.load() < 65) std::this_thread::yield();
  manager_->FlushQueuedSpawns();
  EXPECT_EQ(manager_->Pending().count, 64);
  manager_->FlushQueuedSpawns();
  EXPECT_EQ(manager_->Pending().count, 64);  // the job pool is full: the 65th is dropped
  release = true;
  for (std::thread& thread : threads) thread.join();

  // A queued entry without a hit places nothing and leaves the queue.
  manager_->ClearAll();
  manager_->OnWorldLoaded();
  phx::RayHit miss;
  manager_->QueueSpawn(type, miss);
  manager_->FlushQueuedSpawns();
  manager_->FlushQueuedSpawns();
  EXPECT_EQ(manager_->Pending().count, 0);
}

TEST_F(Decals, PlacementFrameAndRandomDraws) {
  CatalogueDescriptorRef type = MakeType(2);
  auto* d = type.As<DecalDescriptor>();
  DecalSpawn spawn;
  DecalSpawn::FromHit(&spawn, InternedString(), type, Hit({1, 2, 3}, {0, 0, 0}), false);
  EXPECT_EQ(spawn.placement.m[1][1], DecalFallbackNormal.y);  // zero normal: the fallback
  EXPECT_EQ(spawn.placement.GetTranslation().z, 3.0f);
  // Along the reference axis the cross product comes from the fallback.
  DecalSpawn::FromHit(&spawn, InternedString(), type, Hit({0, 0, 0}, DecalReferenceAxis), false);
  EXPECT_NEAR(LengthSquared(Float3{spawn.placement.m[0][0], spawn.placement.m[0][1], spawn.placement.m[0][2]}),
              1.0f, 1e-4f);

  d->weightedSizes = {{0.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 6.0f}};  // weights below any draw: the last range
  d->angles = {0.75f};
  for (int i = 0; i < 8; ++i) {
    DecalSpawn::FromHit(&spawn, InternedString(), type, Hit({0, 0, 0}), false);
    EXPECT_GE(spawn.size, 5.0f);
    EXPECT_LE(spawn.size, 6.0f);
    EXPECT_EQ(spawn.angle, 0.75f);
    EXPECT_GE(spawn.variant, 0);
    EXPECT_LE(spawn.variant, 1);
  }
  DecalSpawn::FromHit(&spawn, InternedString(), type, Hit({0, 0, 0}), true);
  EXPECT_EQ(spawn.size, 1.0f);
  EXPECT_EQ(spawn.angle, 0.0f);
}

TEST(DecalOverlap, ReplaceOnlyWhenLargerAndContaining) {
  CatalogueDescriptorRef type = MakeType(1);
  CatalogueDescriptorRef other = MakeType(1, "other");
  const DecalSpawn older = SpawnOf(type, {0, 0, 0}, 1.0f);
  struct Case {
    CatalogueDescriptorRef* type;
    Float3 at;
    float size;
    bool allowReplace;
    int32_t result;
  } cases[] = {
      {&type, {0.5f, 0, 0}, 2.0f, true, 2},    // twice as large: replaces
      {&type, {0.5f, 0, 0}, 1.0f, true, 1},    // equal: blocked
      {&type, {0.5f, 0, 0}, 2.0f, false, 1},   // no replacing allowed
      {&type, {5.0f, 0, 0}, 1.0f, true, 0},    // apart
      {&other, {0.5f, 0, 0}, 1.0f, true, 0},   // another category
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDecalOverlap(older, SpawnOf(*c.type, c.at, c.size), c.allowReplace), c.result)
        << c.at.x << " " << c.size;
  }
}

TEST_F(Decals, StaticDecalsAreGeneratedCountedAndReplaced) {
  CatalogueDescriptorRef type = MakeType(1);
  Place(SpawnOf(type, {0, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  const StaticDecal& first = manager_->StaticAt(manager_->ActiveStatic().items[0]);
  EXPECT_EQ(first.vertexCount, 6);
  EXPECT_EQ(first.firstVertex, 0);
  EXPECT_EQ(manager_->RingCursor(), 6);
  // An equal one over it is blocked; a twice larger one replaces it.
  Place(SpawnOf(type, {0.2f, 0, 0}, 1.0f));
  EXPECT_EQ(manager_->ActiveStatic().count, 1);
  Place(SpawnOf(type, {0.2f, 0, 0}, 2.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  EXPECT_EQ(manager_->StaticAt(manager_->ActiveStatic().items[0]).spawn.size, 2.0f);
  EXPECT_EQ(manager_->StaticAt(manager_->ActiveStatic().items[0]).firstVertex, 6);
}

// The manager's entry points: a null type places nothing; a name given
// with the hit lets the decal onto a receiver whose material the type does
// not list when it names that material; a matrix gives the frame as it is.
TEST_F(Decals, EntryPointsTakeTheirNameAndFrame) {
  CatalogueDescriptorRef type = MakeType(1);
  type.As<DecalDescriptor>()->receivingMaterials = {InternedString::FromCString("stone")};
  ground_.materialName = InternedString::FromCString("grass");
  const InternedString grass = InternedString::FromCString("grass"), metal = InternedString::FromCString("metal");
  Matrix4 frame = Matrix4::Identity();
  frame.m[0][0] = 0.0f, frame.m[0][2] = 1.0f;  // the first axis along z, the third along x
  frame.m[2][0] = 1.0f, frame.m[2][2] = 0.0f;
  enum class Entry { Hit, NamedHit, Matrix, NamedMatrix };
  struct Case {
    Entry entry;
    bool typed;
    InternedString name;
    bool placed;
  } cases[] = {
      {Entry::Hit, false, {}, false},          // no type
      {Entry::Hit, true, {}, true},            // no name: any material
      {Entry::NamedHit, true, metal, false},   // named, neither listed nor the receiver's
      {Entry::NamedHit, true, grass, true},    // the receiver's material
      {Entry::Matrix, true, {}, true},
      {Entry::NamedMatrix, true, metal, false},
      {Entry::NamedMatrix, true, grass, true},
  };
  float x = -80.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(x);
    const CatalogueDescriptorRef used = c.typed ? type : CatalogueDescriptorRef{};
    const phx::RayHit hit = Hit({x, 0, 0});
    frame.SetTranslation({x, 0, 0});
    const int32_t before = manager_->ActiveStatic().count;
    switch (c.entry) {
      case Entry::Hit: manager_->SpawnAtHit(used, hit); break;
      case Entry::NamedHit: manager_->SpawnNamedAtHit(c.name, used, hit); break;
      case Entry::Matrix: manager_->SpawnAtMatrix(used, hit, frame); break;
      case Entry::NamedMatrix: manager_->SpawnNamedAtMatrix(c.name, used, hit, frame); break;
    }
    Frame();
    Frame();
    ASSERT_EQ(manager_->ActiveStatic().count, before + (c.placed ? 1 : 0));
    x += 20.0f;
    if (!c.placed) continue;
    const DecalSpawn& spawn = manager_->StaticAt(manager_->ActiveStatic().items[before]).spawn;
    EXPECT_TRUE(spawn.name == c.name);
    const bool matrix = c.entry == Entry::Matrix || c.entry == Entry::NamedMatrix;
    EXPECT_EQ(spawn.placement.m[0][2], matrix ? 1.0f : -1.0f);  // the hit's: normal x tangent
    EXPECT_EQ(spawn.placement.m[1][1], 1.0f);  // the normal, from the hit or the matrix
  }
}

TEST_F(Decals, ReplacesAtMostOneHundredTwentyEightDecals) {
  CatalogueDescriptorRef small = MakeType(1);
  small.As<DecalDescriptor>()->exclusiveCategory = 0;
  for (int32_t i = 0; i < 130; ++i) {
    manager_->Spawn(SpawnOf(small, Float3{-60.0f + static_cast<float>(i % 13) * 0.1f, 0.0f,
                                          static_cast<float>(i / 13) * 0.1f}, 0.01f), false);
    if (manager_->Pending().count == MaxDecalJobs) Frame(), Frame();
  }
  Frame(), Frame();
  ASSERT_EQ(manager_->ActiveStatic().count, 130);
  Place(SpawnOf(small, {-59.4f, 0.0f, 0.5f}, 20.0f));
  EXPECT_EQ(manager_->ActiveStatic().count, 130 - 128 + 1);
}

TEST_F(Decals, ReceiverKindsMakeOneJobPerGroup) {
  DecalReceiverNode second = ground_;
  second.receiverKind = 2;
  GetDecalReceiverIndex().Add(&second);
  manager_->Spawn(SpawnOf(MakeType(1), {0, 0, 0}, 1.0f), false);
  ASSERT_EQ(manager_->Pending().count, 2);
  EXPECT_EQ(manager_->JobAt(manager_->Pending().items[0]).group, 0);  // kind 2
  EXPECT_EQ(manager_->JobAt(manager_->Pending().items[1]).group, 1);  // kind 1
  GetDecalReceiverIndex().Remove(&second);
}

// A world's receivers with volumes get their records at load; a kind-0
// receiver's generation constants name its record.
TEST_F(Decals, ReceiverVolumesAreMadeAtWorldLoadAndNamedByTheGenerationConstants) {
  DecalReceiverNode other = ground_, volume = ground_, plain = ground_;
  other.id = 3, volume.id = 7, plain.id = 9;
  other.flags1 = volume.flags1 = ReceiverVolumeBit;
  // Away from the decal: only the volume's node receives it.
  other.boundsMin = other.boundsMax = plain.boundsMin = plain.boundsMax = Float3{90.0f, 0.0f, 90.0f};
  volume.receiverKind = 0;
  for (int32_t i = 0; i < DecalManager::ReceiverVolumeFloats; ++i) volume.volume[i] = 1.0f;
  volume.volume[32] = 3.0f, volume.volume[33] = 4.0f, volume.volume[34] = 0.0f;
  GetDecalReceiverIndex().Clear();
  for (DecalReceiverNode* node : {&other, &volume, &plain}) GetDecalReceiverIndex().Add(node);
  manager_->OnWorldLoaded();
  ASSERT_EQ(manager_->ReceiverVolumes().size(), 2u * DecalManager::ReceiverVolumeFloats);
  EXPECT_EQ(manager_->ReceiverVolumeIndex(3), 0);
  EXPECT_EQ(manager_->ReceiverVolumeIndex(7), 1);
  EXPECT_EQ(manager_->ReceiverVolumeIndex(9), -1);  // no volume bit
  const float* record = manager_->ReceiverVolumes().data() + DecalManager::ReceiverVolumeFloats;
  EXPECT_EQ(record[0], 1.0f);
  EXPECT_EQ(record[24], 0.0f);  // words 24 to 27 are zero
  EXPECT_EQ(record[27], 0.0f);
  EXPECT_EQ(record[35], 5.0f);  // the length of words 32 to 34

  CatalogueDescriptorRef type = MakeType(2);
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(MakeType(3), {}, 1.0f)));  // records 0 to 2
  DecalSpawn spawn = SpawnOf(type, {2, 0, 1}, 0.5f);
  spawn.variant = 1;
  manager_->Spawn(spawn, false);
  ASSERT_EQ(manager_->Pending().count, 1);
  Frame();
  ASSERT_EQ(manager_->Submitted().count, 1);
  const DecalJob& job = manager_->JobAt(manager_->Submitted().items[0]);
  ASSERT_EQ(job.group, 2);
  const uint32_t* w = manager_->GenerationConstants();
  const auto f = [&](int32_t word) { return std::bit_cast<float>(w[word]); };
  EXPECT_EQ(w[0], 3u + 1u);  // the type's first record plus the variant
  // The node has no second-pass section: the first pass drew it last.
  EXPECT_EQ(static_cast<int32_t>(w[1]), job.passes[0].staticDecal);
  EXPECT_EQ(static_cast<int32_t>(w[2]), 1);
  EXPECT_EQ(f(5), 1.0f);  // the normal is up
  EXPECT_EQ(f(16), 2.0f);
  EXPECT_EQ(f(18), 1.0f);
  EXPECT_EQ(f(19), 0.5f);
  EXPECT_EQ(f(20), 1.5f);  // the bounds: position -+ size
  EXPECT_EQ(f(26), 1.5f);

  manager_->ClearAll();
  EXPECT_TRUE(manager_->ReceiverVolumes().empty());
  EXPECT_EQ(manager_->ReceiverVolumeIndex(7), -1);
}

TEST_F(Decals, AFramesGenerationPassesRunUnderOneMarker) {
  FrameJournal journal;
  FrameJournal* previous = SetFrameJournal(&journal);
  journal.BeginFrame(1);
  const CatalogueDescriptorRef type = MakeType(1);
  manager_->Spawn(SpawnOf(type, {-20, 0, 0}, 1.0f), false);
  manager_->Spawn(SpawnOf(type, {20, 0, 0}, 1.0f), false);
  ASSERT_EQ(manager_->Pending().count, 2);
  manager_->Update();
  EXPECT_EQ(manager_->Submitted().count, 2);
  int32_t begun = 0, ended = 0;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const platform::RenderEvent& e = journal.Events()[i];
    if (e.a != DecalGenerationMarker) continue;
    begun += e.kind == platform::RenderEventKind::BeginMarker ? 1 : 0;
    ended += e.kind == platform::RenderEventKind::EndMarker ? 1 : 0;
  }
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(journal.OpenMarker(), 0u);
  journal.EndFrame();
  SetFrameJournal(previous);
}

TEST_F(Decals, BusyCountSlotsKeepJobsPending) {
  FixedIndexPool<MaxDecalCountSlots>& slots = DecalCountSlots();
  std::vector<int32_t> held;
  for (int32_t i = 0; i < MaxDecalCountSlots; ++i) held.push_back(slots.Take());
  manager_->Spawn(SpawnOf(MakeType(1), {0, 0, 0}, 1.0f), false);
  Frame();
  EXPECT_EQ(manager_->Pending().count, 1);
  EXPECT_EQ(manager_->Submitted().count, 0);
  for (int32_t slot : held) slots.Give(slot);
  Frame();
  Frame();
  EXPECT_EQ(manager_->Pending().count, 0);
  EXPECT_EQ(manager_->ActiveStatic().count, 1);
  EXPECT_EQ(slots.InUse(), 0);
}

TEST_F(Decals, ALateResultIsGeneratedAgainFromVertexZero) {
  CatalogueDescriptorRef type = MakeType(1);
  manager_->SetRingCursor(DecalRingVertices - 3);  // room for one triangle
  manager_->Spawn(SpawnOf(type, {0, 0, 0}, 1.0f), false);
  Frame();  // passes run
  Frame();  // two triangles needed, one written: generated again from 0
  EXPECT_EQ(manager_->ActiveStatic().count, 0);
  EXPECT_EQ(manager_->Submitted().count, 1);
  EXPECT_EQ(manager_->RingCursor(), 0);
  Frame();
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  EXPECT_EQ(manager_->StaticAt(manager_->ActiveStatic().items[0]).firstVertex, 0);

  // A pass that can never fit drops its own job only.
  ground_.triangles = DecalRingVertices;  // 3 x needed > the ring
  manager_->Spawn(SpawnOf(type, {30, 0, 0}, 1.0f), false);
  Frame();
  Frame();
  EXPECT_EQ(manager_->Pending().count, 0);
  EXPECT_EQ(manager_->ActiveStatic().count, 1);
  EXPECT_EQ(DecalCountSlots().InUse(), 0);
}

TEST_F(Decals, BatchesShareATypeAndEachDecalReachesTheFrameOnce) {
  CatalogueDescriptorRef a = MakeType(1);
  CatalogueDescriptorRef b = MakeType(1, "other");
  b.As<DecalDescriptor>()->blendMode = 2;
  Place(SpawnOf(a, {0, 0, 0}, 1.0f));
  Place(SpawnOf(a, {10, 0, 0}, 1.0f));
  Place(SpawnOf(b, {20, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->Batches(0).size(), 2u);  // same type shares; another blend mode does not
  EXPECT_EQ(manager_->Batches(0)[0].indexCount, 12);
  EXPECT_TRUE(manager_->Batches(1).empty());
  // The decals are drawn from what the frame's effects target is given,
  // once each; the recorder draws none of them.
  EffectRecorder frame;
  EXPECT_EQ(AddDecalsToFrame(*manager_, &frame), 3);
  ASSERT_EQ(frame.decals.size(), 3u);
  EXPECT_NEAR(frame.decals[2].box.m[3][0], 20.0f, 1e-3f);
  for (int32_t i = 0; i < device_.EventCount(); ++i) {
    EXPECT_NE(device_.Events()[i].op, platform::ContextOp::DrawIndexedInstanced);
  }
}

// The frame's index buffer holds each batch's visible members' ring
// indices in order; a type whose quality level is not met stays active but
// out of it, and the frame draws what the batches index, each decal at its
// fade constant.
TEST_F(Decals, TheIndexBufferAndFadeConstantsDriveTheStaticDraw) {
  CatalogueDescriptorRef a = MakeType(1);
  a.As<DecalDescriptor>()->fadeCurve = Fade(2.0f);
  CatalogueDescriptorRef fine = MakeType(1, "fine");
  fine.As<DecalDescriptor>()->blendMode = 2;
  fine.As<DecalDescriptor>()->minQualityLevel = 2;
  const int32_t quality = GetDecalSettings().qualityLevel;
  GetDecalSettings().qualityLevel = 2;
  Place(SpawnOf(a, {0, 0, 0}, 1.0f));
  Place(SpawnOf(fine, {10, 0, 0}, 1.0f));
  Place(SpawnOf(a, {20, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 3);
  ASSERT_EQ(manager_->Batches(0).size(), 2u);
  GetDecalSettings().qualityLevel = 1;  // below the fine type's, not the other's
  manager_->BuildIndexBuffer();
  const DecalBatch& shown = manager_->Batches(0)[0];
  EXPECT_EQ(manager_->Batches(0)[1].indexCount, 0);  // quality not met
  ASSERT_EQ(shown.members.size(), 2u);
  const uint16_t* indices = manager_->IndexBuffer(0);
  int32_t at = shown.firstIndex;
  for (int32_t member : shown.members) {
    const StaticDecal& decal = manager_->StaticAt(member);
    for (int32_t j = 0; j < decal.vertexCount; ++j, ++at) {
      ASSERT_EQ(indices[at], static_cast<uint16_t>(decal.firstVertex + j)) << member << " " << j;
    }
  }
  EXPECT_EQ(at, shown.firstIndex + shown.indexCount);

  SetDecalTime(1.0f);
  EffectRecorder frame;
  EXPECT_EQ(AddDecalsToFrame(*manager_, &frame), 2);
  ASSERT_EQ(frame.decals.size(), 2u);
  EXPECT_NEAR(frame.decals[1].box.m[3][0], 20.0f, 1e-3f);
  for (int32_t member : shown.members) EXPECT_NEAR(manager_->FadeConstant(member), 0.5f, 1e-3f);
  EXPECT_NEAR(frame.decals[0].colour[3], 0.9f * 0.5f, 1e-3f);
  EXPECT_EQ(manager_->FadeConstant(-1), 0.0f);
  GetDecalSettings().qualityLevel = quality;
}

TEST_F(Decals, ExpiryEvictionAndOneShots) {
  CatalogueDescriptorRef fading = MakeType(1);
  fading.As<DecalDescriptor>()->fadeCurve = Fade(2.0f);
  Place(SpawnOf(fading, {0, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  SetDecalTime(2.0f);
  Frame();
  EXPECT_EQ(manager_->ActiveStatic().count, 1);  // not older than the last key yet
  SetDecalTime(2.01f);
  Frame();
  EXPECT_EQ(manager_->ActiveStatic().count, 0);

  // A oneShot decal that is never seen stays; once seen it goes.
  manager_->DecalView().planeCount = 1;
  manager_->DecalView().planes[0] = Vector4{0.0f, -1.0f, 0.0f, -1000.0f};  // nothing is inside
  DecalSpawn once = SpawnOf(MakeType(1), {5, 0, 0}, 1.0f);
  once.oneShot = 1;
  Place(once);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(manager_->ActiveStatic().count, 1);
  manager_->DecalView().planeCount = 0;
  Frame();
  Frame();
  EXPECT_EQ(manager_->ActiveStatic().count, 0);

  // A range over the third-oldest range evicts the three oldest.
  CatalogueDescriptorRef type = MakeType(1);
  for (int32_t i = 0; i < 4; ++i) Place(SpawnOf(type, Float3{-80.0f + 10.0f * static_cast<float>(i), 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 4);
  const int32_t third = manager_->StaticAt(manager_->ActiveStatic().items[2]).firstVertex;
  manager_->SetRingCursor(third);
  Place(SpawnOf(type, {40, 0, 0}, 1.0f));
  EXPECT_EQ(manager_->ActiveStatic().count, 2);
}

// A world unload frees every record; the decals of the next world reuse
// them and are drawn like the first world's.
TEST_F(Decals, RecordsReusedAfterAWorldChangeAreDrawn) {
  CatalogueDescriptorRef type = MakeType(1);
  Place(SpawnOf(type, {0, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  const int32_t record = manager_->ActiveStatic().items[0];
  manager_->ClearAll();
  manager_->OnWorldLoaded();
  Place(SpawnOf(type, {0, 0, 0}, 1.0f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  ASSERT_EQ(manager_->ActiveStatic().items[0], record);
  EXPECT_TRUE(manager_->StaticAt(record).cullProxy.IsRegistered());
  ASSERT_EQ(manager_->Batches(0).size(), 1u);
  EXPECT_EQ(manager_->Batches(0)[0].indexCount, 6);
  EffectRecorder frame;
  EXPECT_EQ(AddDecalsToFrame(*manager_, &frame), 1);
}

TEST_F(Decals, DynamicListsColoursAndScale) {
  CatalogueDescriptorRef type = MakeType(1);
  const DecalSpawn spawn = SpawnOf(type, {1, 0, 0}, 1.0f);
  for (int32_t i = 0; i < 17; ++i) manager_->SpawnOnNode(spawn, 7, 3, Matrix4::Identity());
  EXPECT_EQ(manager_->AttachedCount(7, 3), MaxDecalsPerList);  // the 17th is refused
  EXPECT_FALSE(manager_->IsAttachmentListFull(7, 4));
  for (int32_t i = 0; i < 16; ++i) manager_->SpawnOnNode(spawn, 7, -1, Matrix4::Identity());
  EXPECT_TRUE(manager_->IsAttachmentListFull(7, 4));  // a full whole-object list blocks every node

  const Vector4 firstColour = manager_->DynamicAt(manager_->ActiveDynamic().items[0]).debugColor;
  const Vector4 secondColour = manager_->DynamicAt(manager_->ActiveDynamic().items[1]).debugColor;
  const Vector4 twentieth = manager_->DynamicAt(manager_->ActiveDynamic().items[19]).debugColor;
  EXPECT_FALSE(firstColour.x == secondColour.x && firstColour.y == secondColour.y && firstColour.z == secondColour.z);
  EXPECT_TRUE(firstColour.x == twentieth.x && firstColour.y == twentieth.y && firstColour.z == twentieth.z);

  const int32_t scaled = manager_->CreateDynamicDecal(spawn, Matrix4::Scale({2, 2, 2}), 9, -1);
  ASSERT_GE(scaled, 0);
  EXPECT_EQ(manager_->DynamicAt(scaled).size, 2.0f);
  EXPECT_EQ(manager_->DynamicAt(scaled).position.x, 2.0f);
}

TEST_F(Decals, DynamicInstanceRegistersHoldPlaceAxesMaterialFadeAndBlend) {
  CatalogueDescriptorRef first = MakeType(2);
  CatalogueDescriptorRef tinted = MakeType(1);
  auto* type = tinted.As<DecalDescriptor>();
  type->blendMode = 3;
  FloatCurve* curve = new FloatCurve();
  curve->keys = {Float2{0.0f, 1.0f}, Float2{1.0f, -1.0f}};  // falls below 0
  type->fadeCurve = FloatCurveRef::Adopt(curve);
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(first, {}, 1.0f)));
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(tinted, {}, 1.0f)));  // records 2 on

  // An anchor moved by (0, 0, 10) and scaled by 2: the decal is kept in its
  // space, twice as large there.
  Matrix4 inverse = Matrix4::Scale({2, 2, 2});
  inverse.SetTranslation({0.0f, 0.0f, 10.0f});
  const int32_t plain = manager_->CreateDynamicDecal(SpawnOf(first, {1, 0, 0}, 0.5f), Matrix4::Identity(), 5, -1);
  const int32_t faded = manager_->CreateDynamicDecal(SpawnOf(tinted, {1, 0, 0}, 0.5f), inverse, 6, -1);
  ASSERT_GE(plain, 0);
  ASSERT_GE(faded, 0);
  SetDecalTime(0.75f);  // the curve gives -0.5 there
  manager_->UploadDynamicInstances();

  struct Row {
    int32_t decal;
    Vector4 place;        // register 0
    float axisLength;     // of registers 1 to 3: DynamicInstanceScale / size
    float material;       // register 1 w
    float fade;           // register 2 w
    int32_t blends;       // register 3 w, an integer
  };
  const Row rows[] = {
      {plain, {1.0f, 0.0f, 0.0f, 0.5f}, 2.0f, 0.0f, 1.0f, 1},
      {faded, {2.0f, 0.0f, 10.0f, 1.0f}, 1.0f, 2.0f, 0.0f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.decal);
    const Vector4* r = manager_->DynamicInstance(row.decal);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r[0].x, row.place.x, 1e-5f);
    EXPECT_NEAR(r[0].y, row.place.y, 1e-5f);
    EXPECT_NEAR(r[0].z, row.place.z, 1e-5f);
    EXPECT_NEAR(r[0].w, row.place.w, 1e-5f);
    for (int32_t axis = 1; axis <= 3; ++axis) {
      EXPECT_NEAR(std::sqrt(r[axis].x * r[axis].x + r[axis].y * r[axis].y + r[axis].z * r[axis].z), row.axisLength,
                  1e-4f);
    }
    EXPECT_NEAR(r[3].y, row.axisLength, 1e-4f);  // the hit's normal is up
    EXPECT_EQ(r[1].w, row.material);
    EXPECT_NEAR(r[2].w, row.fade, 1e-3f);
    EXPECT_EQ(std::bit_cast<int32_t>(r[3].w), row.blends);
  }
  EXPECT_EQ(manager_->DynamicInstance(MaxDynamicDecals), nullptr);
}

// The box a decal is drawn through: a point of the box's local unit cube
// in the world.
Float3 BoxPoint(const EffectDecal& decal, float x, float y, float z) {
  const Matrix4& b = decal.box;
  return Float3{x * b.m[0][0] + y * b.m[1][0] + z * b.m[2][0] + b.m[3][0],
                x * b.m[0][1] + y * b.m[1][1] + z * b.m[2][1] + b.m[3][1],
                x * b.m[0][2] + y * b.m[1][2] + z * b.m[2][2] + b.m[3][2]};
}

bool MovedObject(uint32_t key, int32_t, Matrix4* world, void*) {
  if (key != 9) return false;
  *world = Matrix4::Translation(Float3{0.0f, 0.0f, 5.0f});
  return true;
}

TEST_F(Decals, TheFrameGetsABoxPerDecalOnItsSurfaceAndOnItsObjectWhereItIsNow) {
  CatalogueDescriptorRef scorch = MakeType(1, "scorch");
  scorch.As<DecalDescriptor>()->fadeCurve = Fade(2.0f);
  Place(SpawnOf(scorch, {3, 0, 1}, 0.5f));
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  // Kept in the space of object 9 (made where it stood at the origin).
  manager_->SpawnOnNode(SpawnOf(MakeType(1, "mark"), {1, 0, 0}, 0.25f), 9, -1, Matrix4::Identity());
  manager_->SpawnOnNode(SpawnOf(MakeType(1, "mark"), {1, 0, 0}, 0.25f), 4, -1, Matrix4::Identity());
  SetDecalTime(1.0f);
  EffectRecorder draws;
  EXPECT_EQ(AddDecalsToFrame(*manager_, nullptr), 0);  // no target
  SetDecalObjectWorlds(&MovedObject, nullptr);
  // The object without a known place has nothing to carry its decal.
  EXPECT_EQ(AddDecalsToFrame(*manager_, &draws), 2);
  SetDecalObjectWorlds(nullptr, nullptr);
  ASSERT_EQ(draws.decals.size(), 2u);
  const EffectDecal& ground = draws.decals[0];
  const Float3 centre = BoxPoint(ground, 0, 0, 0);
  EXPECT_NEAR(centre.x, 3.0f, 1e-5f);
  EXPECT_NEAR(centre.z, 1.0f, 1e-5f);
  // Projected along the hit's normal (up), half its size deep each way.
  const Float3 top = BoxPoint(ground, 0, 1, 0);
  EXPECT_NEAR(top.y - centre.y, 0.25f, 1e-5f);
  EXPECT_NEAR(ground.colour[3], 0.85f * 0.5f, 1e-3f);  // half way through its fade
  EXPECT_LT(ground.colour[0], 0.1f);                   // a scorch is dark
  const Float3 carried = BoxPoint(draws.decals[1], 0, 0, 0);
  EXPECT_NEAR(carried.x, 1.0f, 1e-5f);
  EXPECT_NEAR(carried.z, 5.0f, 1e-5f);
}

CompositeObject* g_resolvedObject = nullptr;
CompositeObject* ResolveToTestObject(ScriptObject*) { return g_resolvedObject; }

// A hit is on a scene object only when its body's owner leads to one.
TEST(DecalHits, OnASceneObjectOnlyWhenTheBodysOwnerLeadsToOne) {
  EntityScriptFixture script;
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::Body* box = phx::AddStaticBox(&world, Float3{0.0f, -1.0f, 0.0f}, Float3{10.0f, 1.0f, 10.0f});
  const phx::QueryWorld query(&world);
  phx::QueryFilter filter;
  filter.Init(0, 0xffffff, ~phx::QueryCollectAll, 0);
  DecalSpawn spawn;
  ASSERT_TRUE(query.CastRay(Vector4{0, 5, 0, 0}, Vector4{0, -5, 0, 0}, filter, &spawn.hit));
  const ScriptRef owner = script.Vector({0, 0, 0});  // a script object of no scene object
  CompositeObject object;
  SetSceneObjectResolver(&ResolveToTestObject);
  struct Case {
    const char* name;
    ScriptObject* owner;
    CompositeObject* resolved;
    bool onObject;
  };
  const Case cases[] = {
      {"no owner", nullptr, &object, false},
      {"an owner of no scene object", owner.Get(), nullptr, false},
      {"an owner of a scene object", owner.Get(), &object, true},
  };
  for (const Case& c : cases) {
    box->ownerObject = c.owner;
    g_resolvedObject = c.resolved;
    EXPECT_EQ(spawn.HasSceneObject(), c.onObject) << c.name;
    EXPECT_EQ(DecalHitObject(spawn.hit) != nullptr, c.onObject) << c.name;
  }
  box->ownerObject = nullptr;
  SetSceneObjectResolver(nullptr);
  g_resolvedObject = nullptr;
  EXPECT_FALSE(DecalSpawn{}.HasSceneObject());  // no hit
}

TEST(DecalNodes, TheNearestPosedNodeAnchors) {
  ModelInstance model{1};
  EXPECT_EQ(FindNearestNode(&model, Float3{}), -1);
  for (float x : {0.0f, 5.0f, 10.0f, 5.0f}) {
    auto* node = new ModelNode();
    node->pose = Matrix4::Translation(Float3{x, 0, 0});
    ASSERT_TRUE(model.AddNode(node));
  }
  EXPECT_EQ(FindNearestNode(&model, Float3{6, 0, 0}), 1);  // the first of two equals
  EXPECT_EQ(FindNearestNode(&model, Float3{-3, 0, 0}), 0);
  EXPECT_EQ(FindNearestNode(nullptr, Float3{}), -1);
  model.world = Matrix4::Translation(Float3{0, 0, 100});  // the model places its poses
  EXPECT_EQ(FindNearestNode(&model, Float3{9, 0, 100}), 2);
}

// An unposed model for the node walk: nodes are added under a root with no
// mesh; a mesh node is a unit square at its position whose first part's
// material takes decals unless told otherwise. Nodes are named by index
// (the tree's storage moves as it grows).
class ModelNodes {
 public:
  ModelNodes() : model_(21) {
    model_.Nodes().Add("root", 21, -1, Float3{});
    takes_ = MaterialLibrary::Add("decalNodesTakes");
    refuses_ = MaterialLibrary::Add("decalNodesRefuses");
    MaterialLibrary::SetFlags(takes_, 0x2000);
    MaterialLibrary::SetFlags(refuses_, 0);
  }
  int16_t Mesh(const char* name, const Float3& at, int32_t parent = 0, bool materialTakes = true) {
    const int32_t index = model_.Nodes().Add(name, 0, parent, at);
    SceneNode* node = model_.Nodes().At(index);
    node->hasMesh = true;
    node->meshTriangles = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}};
    node->itemCount = 1;
    node->items.resize(1);
    node->items[0].material = &MaterialLibrary::Entry(materialTakes ? takes_ : refuses_)->single;
    return static_cast<int16_t>(index);
  }
  SceneNode& operator[](int32_t index) { return *model_.Nodes().At(index); }
  ModelInstance& Model() { return model_; }

 private:
  ModelInstance model_;
  uint32_t takes_ = 0;
  uint32_t refuses_ = 0;
};

TEST_F(Decals, ModelNodesReceiveByTheirWordsBoundsAndMaterial) {
  const DecalSpawn spawn = SpawnOf(MakeType(1), {0, 0, 0}, 1.0f);
  struct Case {
    const char* name;
    void (*change)(SceneNode&);
    bool receives;
  };
  const Case cases[] = {
      {"a plain mesh node", [](SceneNode&) {}, true},
      {"no mesh", [](SceneNode& n) { n.hasMesh = false; }, false},
      {"hidden", [](SceneNode& n) { n.hideWord = 0x1; }, false},
      {"split already", [](SceneNode& n) { n.hideWord = 0x20; }, false},
      {"first word forbids", [](SceneNode& n) { n.roleFlags = 0x4000000; }, false},
      {"kind word forbids", [](SceneNode& n) { n.typeWord = 0x100; }, false},
      {"away from the spawn", [](SceneNode& n) { n.world = Matrix4::Translation({30, 0, 0}); }, false},
      {"no material part", [](SceneNode& n) { n.itemCount = 0; }, false},
  };
  for (const Case& c : cases) {
    ModelNodes nodes;
    const int16_t n = nodes.Mesh("n", {0, 0, 0});
    c.change(nodes[n]);
    EXPECT_EQ(manager_->CanReceive(spawn, &nodes.Model(), &nodes[n]), c.receives) << c.name;
  }
  // A material that takes no decals is logged.
  ModelNodes nodes;
  const int16_t refusing = nodes.Mesh("n", {0, 0, 0}, 0, false);
  LogCapture capture;
  EXPECT_FALSE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[refusing]));
  EXPECT_TRUE(capture.Contains("takes no decals"));

  // A composite node is bounded by its listed parts, leaving out those that
  // are hidden for good; one without parts is not bounded.
  const int16_t composite = nodes.Mesh("c", {40, 0, 0});
  const int16_t near = nodes.Mesh("near", {0.5f, 0, 0});
  const int16_t far = nodes.Mesh("far", {40, 0, 0});
  nodes[composite].roleFlags = SceneNode::RoleComposite;
  EXPECT_TRUE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[composite]));
  nodes[composite].partNodes = {far};
  EXPECT_FALSE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[composite]));
  nodes[composite].partNodes.push_back(near);
  EXPECT_TRUE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[composite]));
  nodes[near].hideWord = 0x1;
  EXPECT_FALSE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[composite]));
  nodes[composite].partNodes = {near};  // every listed part left out: bounded by nothing
  EXPECT_FALSE(manager_->CanReceive(spawn, &nodes.Model(), &nodes[composite]));

  // The scene's receivers by the same rule.
  DecalReceiverNode whole = ground_, hiddenPart = ground_;
  whole.flags1 = ReceiverCompositeBit;
  whole.boundsMin = whole.boundsMax = Float3{40.0f, 0.0f, 0.0f};
  EXPECT_TRUE(manager_->CanReceive(spawn, &whole));  // lists no part
  hiddenPart.flags2 = 0x1;
  whole.parts = {&hiddenPart};
  EXPECT_FALSE(manager_->CanReceive(spawn, &whole));
  hiddenPart.flags2 = 0;
  EXPECT_TRUE(manager_->CanReceive(spawn, &whole));
}

TEST_F(Decals, AnUnposedModelTakesADecalOnEveryReceivingNode) {
  const DecalSpawn spawn = SpawnOf(MakeType(1), {0, 0, 0}, 1.0f);
  ModelNodes nodes;
  const int16_t a = nodes.Mesh("a", {0, 0, 0});
  const int16_t deep = nodes.Mesh("deep", {0.5f, 0, 0}, a);
  const int16_t far = nodes.Mesh("far", {30, 0, 0});
  const int16_t hidden = nodes.Mesh("hidden", {0, 0, 0});
  nodes[hidden].hideWord = 0x10;
  manager_->SpawnOnModel(spawn, 5, &nodes.Model());
  EXPECT_EQ(manager_->AttachedCount(5, a), 1);
  EXPECT_EQ(manager_->AttachedCount(5, deep), 1);
  EXPECT_EQ(manager_->AttachedCount(5, far), 0);
  EXPECT_EQ(manager_->AttachedCount(5, hidden), 0);
  EXPECT_EQ(manager_->CountObjectDecals(5), 2);
  // Each decal is kept in its node's space.
  const DynamicDecal& onDeep = manager_->DynamicAt(manager_->ActiveDynamic().items[1]);
  EXPECT_EQ(onDeep.nodeId, deep);
  EXPECT_FLOAT_EQ(onDeep.position.x, -0.5f);

  // A posed model takes one decal on the whole object instead.
  auto* pose = new ModelNode();
  pose->pose = Matrix4::Translation({2, 0, 0});
  ASSERT_TRUE(nodes.Model().AddNode(pose));
  manager_->SpawnOnModel(spawn, 6, &nodes.Model());
  EXPECT_EQ(manager_->AttachedCount(6, -1), 1);
  EXPECT_EQ(manager_->CountObjectDecals(6), 1);
}

TEST_F(Decals, ACompositeNodeSplitsIntoItsPartsOnce) {
  const DecalSpawn spawn = SpawnOf(MakeType(1), {0, 0, 0}, 1.0f);
  for (bool tracked : {false, true}) {
    SCOPED_TRACE(tracked);
    ModelNodes nodes;
    const int16_t composite = nodes.Mesh("c", {0, 0, 0});
    // Parts wait hidden as parts; they follow the composite in the tree.
    const int16_t parts[3] = {nodes.Mesh("p0", {0.25f, 0, 0}, composite), nodes.Mesh("p1", {-0.25f, 0, 0}),
                              nodes.Mesh("p2", {30, 0, 0})};
    nodes[composite].roleFlags = SceneNode::RoleComposite;
    for (int16_t part : parts) {
      nodes[part].hideWord = 0x400000;
      nodes[part].roleFlags = SceneNode::RoleSkinned;
      nodes[composite].partNodes.push_back(part);
    }
    if (tracked) {
      nodes.Model().nodeSplits = std::make_unique<std::vector<ModelInstance::NodeSplit>>();
      nodes.Model().nodeSplits->push_back({composite, {parts[2]}});
    }
    const uint32_t key = tracked ? 31 : 30;
    manager_->SpawnOnModel(spawn, key, &nodes.Model());
    EXPECT_EQ(nodes[composite].hideWord & ReceiverNoDecalBits, ReceiverNoDecalBits);
    for (int16_t part : parts) {
      EXPECT_EQ(nodes[part].hideWord & SplitPartClearBits, 0u);
      EXPECT_NE(nodes[part].drawFlags & SceneNode::DrawPartBit, 0u);
      EXPECT_EQ(nodes[part].roleFlags & SceneNode::RoleSkinned, 0u);
    }
    EXPECT_EQ(manager_->AttachedCount(key, composite), 0);
    EXPECT_EQ(manager_->AttachedCount(key, parts[0]), 1);  // once, though the walk reaches it later
    EXPECT_EQ(manager_->AttachedCount(key, parts[1]), 1);
    EXPECT_EQ(manager_->AttachedCount(key, parts[2]), 0);
    EXPECT_EQ(nodes.Model().refreshes, 1);
    if (tracked) {
      const std::vector<int16_t> split = {parts[2], parts[0], parts[1]};
      EXPECT_EQ(nodes.Model().nodeSplits->front().parts, split);
    }
    // A split composite takes no more decals.
    manager_->SpawnOnModel(spawn, key, &nodes.Model());
    EXPECT_EQ(manager_->CountObjectDecals(key), 4);
  }
  // A table that does not track the composite leaves it whole.
  ModelNodes nodes;
  const int16_t composite = nodes.Mesh("c", {0, 0, 0});
  const int16_t part = nodes.Mesh("p", {0, 0, 0});
  nodes[composite].roleFlags = SceneNode::RoleComposite;
  nodes[part].hideWord = 0x400000;
  nodes[composite].partNodes = {part};
  nodes.Model().nodeSplits = std::make_unique<std::vector<ModelInstance::NodeSplit>>();
  manager_->SpawnOnNodeParts(spawn, 32, &nodes.Model(), &nodes[composite]);
  EXPECT_EQ(nodes[composite].hideWord, 0u);
  EXPECT_EQ(nodes[part].hideWord, 0x400000u);
  EXPECT_EQ(manager_->CountObjectDecals(32), 0);
}

TEST_F(Decals, APickReportsTheDecalsOfThePickedObject) {
  // Without a world to cast in nothing is picked.
  EXPECT_FALSE(manager_->PickObject({0, -1, 0}, {0, 5, 0}));
  EXPECT_FALSE(manager_->HasPickedObject());
  ASSERT_TRUE(ParticleRuntimeInit());
  DeferredCallQueue queue;
  View view;
  view.world = Matrix4::Translation({1, 2, 3});
  EXPECT_EQ(manager_->ReportPickedObject(view, &queue), -1);
  ASSERT_EQ(queue.PendingCount(), 1);
  EXPECT_EQ(queue.PendingLabel(0), "decal pick");
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_FALSE(GetDecalManager()->HasPickedObject());
  ParticleRuntimeShutdown();
  // The pick's ray stops at what it looks at (a box of no scene object
  // keeps the pick as it was).
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  ASSERT_NE(GetPhysicsRuntime().primaryWorld, nullptr);
  phx::AddStaticBox(GetPhysicsRuntime().primaryWorld, Float3{0.0f, -1.0f, 0.0f}, Float3{10.0f, 1.0f, 10.0f});
  EXPECT_TRUE(manager_->PickObject({0, -1, 0}, {0, 5, 0}));
  EXPECT_FALSE(manager_->PickObject({0, 1, 0}, {0, 5, 0}));  // the sky
  EXPECT_FALSE(manager_->HasPickedObject());
  PhysicsScene::OnSceneUnload();
  // A call that never runs is dropped with its queue.
  EXPECT_EQ(manager_->ReportPickedObject(view, &queue), -1);
  queue.Clear();
  EXPECT_EQ(queue.PendingCount(), 0);
}

TEST_F(Decals, DestroyedObjectFreesItsDecalsSixtyFourARound) {
  CatalogueDescriptorRef type = MakeType(1);
  const DecalSpawn spawn = SpawnOf(type, {1, 0, 0}, 1.0f);
  for (int32_t node = 0; node < 7; ++node) {
    for (int32_t i = 0; i < 15; ++i) {
      if (node * 15 + i < 100) manager_->SpawnOnNode(spawn, 11, node, Matrix4::Identity());
    }
  }
  manager_->SpawnOnNode(spawn, 12, -1, Matrix4::Identity());
  ASSERT_EQ(manager_->ActiveDynamic().count, 101);
  manager_->FreeObjectDecals(11);
  EXPECT_EQ(manager_->destroyRounds, 2);  // 64 + 36
  EXPECT_EQ(manager_->ActiveDynamic().count, 1);
  EXPECT_EQ(manager_->AttachedCount(12, -1), 1);
}

TEST_F(Decals, MaterialRecordsAndAtlas) {
  // The atlas: entries by category, the first of a name wins.
  DocumentNode root;
  DocumentTextError error;
  const char* text =
      "diffuse = { decalsTest0_diffuse = { x = 0.5 y = 0.25 width = 0.5 height = 0.5 } }\n"
      "other = { decalsTest0_diffuse = { x = 0.9 } }\n"
      "normal = { decalsTest0_normal = {} }\n";
  ASSERT_TRUE(ParseDocumentText(text, root, error)) << FormatDocumentTextError(error).View();
  manager_->LoadAtlasTable(root.GetTable());
  ASSERT_EQ(manager_->Atlas().size(), 3u);

  CatalogueDescriptorRef three = MakeType(3);
  CatalogueDescriptorRef two = MakeType(2);
  EXPECT_EQ(manager_->FindAtlasEntry(*three.As<DecalDescriptor>(), 0, 0), 0);
  EXPECT_EQ(manager_->FindAtlasEntry(*three.As<DecalDescriptor>(), 0, 1), 2);
  EXPECT_EQ(manager_->FindAtlasEntry(*three.As<DecalDescriptor>(), 1, 0), -1);
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(three, {0, 0, 0}, 1.0f)));
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(two, {0, 0, 0}, 1.0f)));
  ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(two, {0, 0, 0}, 1.0f)));  // twice: nothing new
  EXPECT_EQ(manager_->GetMaterialIndex(three.As<DecalDescriptor>()), 0);
  EXPECT_EQ(manager_->GetMaterialIndex(two.As<DecalDescriptor>()), 3);
  EXPECT_EQ(manager_->MaterialCount(), 5);
  // The table holds a count on each type it has records for.
  EXPECT_EQ(three->RefCount(), 2);
  const float* record = manager_->MaterialRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::vector<float>(record + 16, record + 24),
            (std::vector<float>{0.5f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(manager_->MaterialRecord(1)[16], 0.0f);  // variant 1 has no atlas entry

  std::vector<CatalogueDescriptorRef> filler;
  while (manager_->MaterialCount() < 510) {
    filler.push_back(MakeType(1));
    ASSERT_TRUE(manager_->RegisterMaterials(SpawnOf(filler.back(), {0, 0, 0}, 1.0f)));
  }
  EXPECT_FALSE(manager_->RegisterMaterials(SpawnOf(MakeType(3), {0, 0, 0}, 1.0f)));
  EXPECT_TRUE(manager_->RegisterMaterials(SpawnOf(MakeType(2), {0, 0, 0}, 1.0f)));
  EXPECT_EQ(manager_->MaterialCount(), 512);
}

// The frame's decal draw hands the drawing device what every decal reads:
// the material table as registered and the atlas's category textures at
// slots 107 to 110. A decal cut from the bound diffuse texture names its
// record (its type's first plus its variant); one without an atlas entry
// names none and keeps its own look.
TEST_F(Decals, TheFrameBindsTheMaterialTableAndAtlasAndEachDecalNamesItsRecord) {
  const std::string image = std::string(GAME_SOURCE_DIR) + "/data/decals/atlas.tex";
  const std::string text = "diffuse = { decalsTest1_diffuse = { x = 0.5 width = 0.5 image = \"" + image + "\" } }\n" +
                           "normal = { decalsTest0_normal = { image = \"" + image + "\" } }\n";
  DocumentNode root;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(text.c_str(), root, error)) << FormatDocumentTextError(error).View();
  manager_->LoadAtlasTable(root.GetTable());
  ASSERT_NE(manager_->AtlasImage(0), nullptr);
  ASSERT_NE(manager_->AtlasImage(1), nullptr);

  CatalogueDescriptorRef plain = MakeType(1);  // record 0, no diffuse entry
  CatalogueDescriptorRef cut = MakeType(2);    // records 1 and 2
  DecalSpawn second = SpawnOf(cut, {2, 0, 0}, 1.0f);
  second.variant = 1;
  Place(SpawnOf(plain, {0, 0, 0}, 1.0f));
  Place(second);
  ASSERT_EQ(manager_->MaterialCount(), 3);

  EffectRecorder draws;
  EXPECT_EQ(AddDecalsToFrame(*manager_, &draws), 2);
  ASSERT_EQ(draws.decalMaterials.size(), 3u * 32u);
  const float* table = manager_->MaterialRecord(0);
  EXPECT_EQ(draws.decalMaterials, std::vector<float>(table, table + 3 * 32));
  EXPECT_EQ(std::vector<float>(draws.decalMaterials.begin() + 2 * 32 + 16, draws.decalMaterials.begin() + 2 * 32 + 20),
            (std::vector<float>{0.5f, 0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(draws.decalAtlas.at(107), manager_->AtlasImage(0));
  EXPECT_EQ(draws.decalAtlas.at(108), manager_->AtlasImage(1));
  EXPECT_EQ(draws.decalAtlas.at(109), nullptr);
  EXPECT_EQ(draws.decalAtlas.at(110), nullptr);
  std::vector<int32_t> named;
  for (const EffectDecal& decal : draws.decals) named.push_back(decal.material);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<int32_t>{-1, 2}));
}

// A variant index of the type is taken as it is; any other draws one from a
// generator seeded by the global one's next value up to 32,766.
TEST(DecalVariants, AValidIndexIsTakenElseOneIsDrawn) {
  CatalogueDescriptorRef ref = MakeType(3);
  const DecalDescriptor& type = *ref.As<DecalDescriptor>();
  for (int32_t index : {0, 1, 2}) EXPECT_EQ(PickVariant(type, index), &type.variants[static_cast<size_t>(index)]);
  RandomGenerator& global = GlobalRandomGenerator();
  const uint32_t saved = global.GetState();
  for (int32_t index : {-1, 3, 70}) {
    RandomGenerator expected = global;
    RandomGenerator local(static_cast<uint32_t>(expected.NextUpTo(32766)));
    const TextureSetAssetRef* drawn = &type.variants[static_cast<size_t>(local.NextUpTo(2))];
    EXPECT_EQ(PickVariant(type, index), drawn) << index;
    EXPECT_EQ(global.GetState(), expected.GetState()) << "one draw of the global generator";
  }
  global.Seed(saved);
  EXPECT_EQ(PickVariant(*MakeType(0).As<DecalDescriptor>(), 0), nullptr);
}

// The shipped atlas, damaged as a disk or an editor damages it: each load
// says once, naming the file and why, that the decals run without an atlas;
// the sound file loads its entries and says nothing.
TEST_F(Decals, ADamagedAtlasIsReportedOnceNamingTheFile) {
  std::vector<uint8_t> shipped;
  ASSERT_TRUE(ReadWholeFile(std::string(GAME_SOURCE_DIR) + "/data/decals/atlas.txt", &shipped));
  ASSERT_GT(shipped.size(), 200u);
  engine::testing::TempFolder folder("decal-atlas-damage");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // none with `folder` set: a folder in its place
    bool folder;
    const char* why;
  };
  const std::string garbage = "\x01\xfe{{{ = = \x00\x7f";
  const Case cases[] = {
      {"emptied", {}, false, "is empty"},
      {"truncated mid-entry", std::vector<uint8_t>(shipped.begin(), shipped.begin() + shipped.size() - 40), false,
       "does not parse"},
      {"truncated to its comments", std::vector<uint8_t>(shipped.begin(), shipped.begin() + 60), false,
       "lists no atlas entries"},
      {"a folder", {}, true, "is a folder, not a file"},
      {"garbage", std::vector<uint8_t>(garbage.begin(), garbage.end()), false, "does not parse"},
      {"missing", {}, false, "is missing"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Path("atlas" + std::to_string(++index) + ".txt");
    if (c.folder) {
      ASSERT_TRUE(std::filesystem::create_directory(path));
    } else if (std::string(c.what) != "missing") {
      ASSERT_TRUE(WriteWholeFile(path, c.bytes.data(), c.bytes.size()));
    }
    LogCapture capture;
    EXPECT_FALSE(manager_->LoadAtlasFile(path));
    EXPECT_TRUE(manager_->Atlas().empty());
    size_t lines = 0;
    for (const LogEntry& e : capture.Entries()) lines += e.text.find(path) != std::string::npos;
    EXPECT_EQ(lines, 1u) << "one line names the file";
    EXPECT_TRUE(capture.Contains(path + " " + c.why)) << c.what;
    EXPECT_TRUE(capture.Contains("decals run without an atlas")) << c.what;
  }
  const std::string sound = folder.Path("sound.txt");
  ASSERT_TRUE(WriteWholeFile(sound, shipped.data(), shipped.size()));
  LogCapture capture;
  EXPECT_TRUE(manager_->LoadAtlasFile(sound));
  EXPECT_EQ(manager_->Atlas().size(), 2u);
  EXPECT_FALSE(capture.Contains(sound));
}

// A texture file of one RGBA8 level of w x h, every texel `value`.
std::vector<uint8_t> TextureFile(int32_t w, int32_t h, uint8_t value) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : {ModelTextureChunkTag, 0u, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1u}) {
    for (int32_t i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  bytes.insert(bytes.end(), static_cast<size_t>(w) * h * 4, value);
  return bytes;
}

TEST_F(Decals, TheAtlasImageIsReadOnceAndTheFrameShowsTheVariantsRectangleOfIt) {
  engine::testing::TempFolder folder("decal-atlas");
  const std::string image = folder.Path("atlas.tex");
  const std::string broken = folder.Path("broken.tex");
  const std::vector<uint8_t> good = TextureFile(8, 4, 200);
  ASSERT_TRUE(WriteWholeFile(image, good.data(), good.size()));
  const std::vector<uint8_t> cut(good.begin(), good.end() - 5);  // its level cut short
  ASSERT_TRUE(WriteWholeFile(broken, cut.data(), cut.size()));
  const std::string text = "diffuse = { decalsTest0_diffuse = { x = 0.5 y = 0 width = 0.5 height = 1 image = \"" +
                           image + "\" }\n  second_diffuse = { image = \"" + image +
                           "\" }\n  missing_diffuse = { image = \"" + folder.Path("none.tex") +
                           "\" }\n  broken_diffuse = { image = \"" + broken + "\" } }\n";
  DocumentNode root;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(text.c_str(), root, error)) << FormatDocumentTextError(error).View();
  manager_->LoadAtlasTable(root.GetTable());
  const std::vector<DecalAtlasEntry>& atlas = manager_->Atlas();
  ASSERT_EQ(atlas.size(), 4u);
  ASSERT_NE(atlas[0].image, nullptr);
  EXPECT_EQ(atlas[0].image, atlas[1].image);  // one file, read once
  EXPECT_EQ(atlas[0].image->width, 8);
  EXPECT_EQ(atlas[0].image->height, 4);
  EXPECT_EQ(atlas[0].image->levels[0], std::vector<uint8_t>(good.begin() + 20, good.end()));
  EXPECT_EQ(atlas[2].image, nullptr);
  EXPECT_EQ(atlas[3].image, nullptr);

  // A type with an atlas entry shows its rectangle; one without keeps its
  // colour by category; one kept on an object names that object.
  CatalogueDescriptorRef textured = MakeType(1, "scorch");
  textured.As<DecalDescriptor>()->fadeCurve = Fade(2.0f);
  CatalogueDescriptorRef plain = MakeType(1, "scorch");
  plain.As<DecalDescriptor>()->variants[0].SetPath(EngineString("unlisted"));
  Place(SpawnOf(textured, {3, 0, 1}, 0.5f));
  Place(SpawnOf(plain, {-3, 0, 1}, 0.5f));
  ASSERT_EQ(manager_->ActiveStatic().count, 2);
  manager_->SpawnOnNode(SpawnOf(textured, {1, 0, 0}, 0.25f), 9, -1, Matrix4::Identity());
  SetDecalTime(1.0f);
  EffectRecorder draws;
  SetDecalObjectWorlds(&MovedObject, nullptr);
  EXPECT_EQ(AddDecalsToFrame(*manager_, &draws), 3);
  SetDecalObjectWorlds(nullptr, nullptr);
  ASSERT_EQ(draws.decals.size(), 3u);
  const EffectDecal& shown = draws.decals[0];
  EXPECT_EQ(shown.image, atlas[0].image);
  EXPECT_EQ(std::vector<float>(shown.rect, shown.rect + 4), (std::vector<float>{0.5f, 0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(shown.softEdge, 0.0f);  // the image's alpha gives the outline
  EXPECT_NEAR(shown.colour[0], 1.0f, 1e-6f);
  EXPECT_NEAR(shown.colour[3], 0.5f, 1e-3f);  // half way through its fade
  EXPECT_EQ(shown.receiver, 0u);
  const EffectDecal& coloured = draws.decals[1];
  EXPECT_EQ(coloured.image, nullptr);
  EXPECT_LT(coloured.colour[0], 0.1f);
  EXPECT_GT(coloured.softEdge, 0.0f);
  EXPECT_EQ(draws.decals[2].receiver, SceneObjectKey(9));
  EXPECT_EQ(draws.decals[2].image, atlas[0].image);
}

TEST_F(Decals, ChildrenGoAtMostEightLevelsAndSkipTheirChain) {
  CatalogueDescriptorRef parent = MakeType(1, "a");
  CatalogueDescriptorRef child = MakeType(1, "b");
  // A type listing itself and its parent: the chain stops both.
  child.As<DecalDescriptor>()->children = {child, parent};
  parent.As<DecalDescriptor>()->children = {child};
  manager_->Spawn(SpawnOf(parent, {0, 0, 0}, 1.0f), false);
  EXPECT_EQ(manager_->Pending().count, 2);
  // A child whose variant count is below the inherited index is rejected.
  CatalogueDescriptorRef wide = MakeType(3, "c");
  CatalogueDescriptorRef narrow = MakeType(1, "d");
  wide.As<DecalDescriptor>()->children = {narrow};
  DecalSpawn spawn = SpawnOf(wide, {40, 0, 0}, 1.0f);
  spawn.variant = 2;
  manager_->Spawn(spawn, false);
  EXPECT_EQ(manager_->Pending().count, 3);
  // The counted child lists hold each other: break the ring so both go.
  child.As<DecalDescriptor>()->children.clear();
  parent.As<DecalDescriptor>()->children.clear();
}

TEST_F(Decals, ValidationRejectsSilently) {
  CatalogueDescriptorRef type = MakeType(1);
  type.As<DecalDescriptor>()->maxViewDistance = 10.0f;
  view_.SetPosition({0, 0, 0});
  EXPECT_TRUE(manager_->Validate(SpawnOf(type, {5, 0, 0}, 1.0f), true));
  EXPECT_FALSE(manager_->Validate(SpawnOf(type, {50, 0, 0}, 1.0f), true));  // too far
  EXPECT_FALSE(manager_->Validate(SpawnOf(type, {500, 0, 0}, 1.0f), true));  // outside the world
  view_.fieldOfView = 0.0f;  // a view whose second scale is 0 accepts nothing
  EXPECT_FALSE(manager_->Validate(SpawnOf(type, {5, 0, 0}, 1.0f), true));
  view_.fieldOfView = 1.0471976f;
  GetDecalSettings().qualityLevel = 0;
  EXPECT_FALSE(manager_->Validate(SpawnOf(type, {5, 0, 0}, 1.0f), true));
  GetDecalSettings().qualityLevel = 2;
  SetView(0, nullptr, false);
  EXPECT_FALSE(manager_->Validate(SpawnOf(type, {5, 0, 0}, 1.0f), true));  // no view
}

// A decal type named in the particle-effect classes is placed where the
// main view looks: a ray along its forward axis into the physics world.
TEST_F(Decals, ASpawnFromTheMainViewPlacesTheNamedTypeWhereTheViewLooks) {
  RegisterDecalDescriptorClass(GetParticleEffectClassDesc());
  CatalogueMemberDesc* member = GetParticleEffectClassDesc()->FindMember(DecalDescriptorTypeName);
  ASSERT_NE(member, nullptr);
  auto* type = const_cast<CatalogueDescriptorRef&>(member->DefaultDescriptor()).As<DecalDescriptor>();
  ASSERT_NE(type, nullptr);
  const float savedSize[2] = {type->sizeMin, type->sizeMax};
  const float savedScalar = type->materialScalars[4];
  type->variants.emplace_back();
  type->variants.back().SetPath(EngineString("decalsTestView"));
  type->sizeMin = type->sizeMax = 1.0f;
  type->materialScalars[4] = 0.0f;
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  ASSERT_NE(GetPhysicsRuntime().primaryWorld, nullptr);
  phx::AddStaticBox(GetPhysicsRuntime().primaryWorld, Float3{0.0f, -1.0f, 0.0f}, Float3{10.0f, 1.0f, 10.0f});
  // Above the ground, looking straight down.
  view_.SetFrame(Float3{2.0f, 5.0f, 3.0f}, Float3{0.0f, 0.0f, 1.0f}, Float3{-1.0f, 0.0f, 0.0f},
                 Float3{0.0f, -1.0f, 0.0f});

  EXPECT_FALSE(manager_->SpawnFromMainView("no such decal", false));
  ASSERT_TRUE(manager_->SpawnFromMainView(DecalDescriptorTypeName, true));
  Frame();
  Frame();
  ASSERT_EQ(manager_->ActiveStatic().count, 1);
  const DecalSpawn& placed = manager_->StaticAt(manager_->ActiveStatic().items[0]).spawn;
  EXPECT_NEAR(placed.position.x, 2.0f, 1e-3f);
  EXPECT_NEAR(placed.position.y, 0.0f, 1e-3f) << "on the ground box's top";
  EXPECT_NEAR(placed.position.z, 3.0f, 1e-3f);
  EXPECT_EQ(placed.oneShot, 1);
  // Looking up at the sky there is nothing to hit.
  view_.SetFrame(Float3{2.0f, 5.0f, 3.0f}, Float3{0.0f, 0.0f, 1.0f}, Float3{1.0f, 0.0f, 0.0f},
                 Float3{0.0f, 1.0f, 0.0f});
  EXPECT_FALSE(manager_->SpawnFromMainView(DecalDescriptorTypeName, false));
  PhysicsScene::OnSceneUnload();
  type->variants.clear();
  type->sizeMin = savedSize[0];
  type->sizeMax = savedSize[1];
  type->materialScalars[4] = savedScalar;
}

TEST(DecalRuntime, StartUpInstallsAndShutdownRemoves) {
  const int32_t loaded = WorldLoadedCallbackCount();
  const int32_t unloads = WorldUnloadCallbackCount();
  ASSERT_TRUE(ParticleRuntimeInit());
  EXPECT_NE(GetDecalManager(), nullptr);
  EXPECT_NE(GetDecalFlushJob(), nullptr);
  EXPECT_NE(GetDecalSpawnFlush(), nullptr);
  EXPECT_NE(GetParticleEffectClassDesc()->FindMember(DecalDescriptorTypeName), nullptr);
  EXPECT_EQ(WorldLoadedCallbackCount(), loaded + 1);
  EXPECT_EQ(WorldUnloadCallbackCount(), unloads + 1);
  ParticleRuntimeShutdown();
  EXPECT_EQ(GetDecalManager(), nullptr);
  EXPECT_EQ(GetDecalSpawnFlush(), nullptr);
  EXPECT_EQ(WorldLoadedCallbackCount(), loaded);
  EXPECT_EQ(WorldUnloadCallbackCount(), unloads);

  // A fresh descriptor's defaults, and a copy that shares curve and children.
  CatalogueDescriptorRef made = GetParticleEffectClassDesc()->FindMember(DecalDescriptorTypeName)->CreateDescriptor();
  auto* d = made.As<DecalDescriptor>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->RefCount(), 1);
  EXPECT_TRUE(d->variants.empty());
  EXPECT_FALSE(d->fadeCurve);
  EXPECT_EQ(d->sizeMin, 0.06f);
  EXPECT_EQ(d->sizeMax, 0.07f);
  d->fadeCurve = Fade(1.0f);
  CatalogueDescriptorRef child = MakeType(1);
  d->children = {child};
  CatalogueDescriptorRef copy = CatalogueDescriptorRef::Adopt(MakeDescriptor<DecalDescriptor>());
  *copy.As<DecalDescriptor>() = *d;
  EXPECT_EQ(copy.As<DecalDescriptor>()->fadeCurve.Get(), d->fadeCurve.Get());
  EXPECT_EQ(d->fadeCurve->RefCount(), 2);
  EXPECT_EQ(child->RefCount(), 3);
  *d = *d;
  EXPECT_EQ(child->RefCount(), 3);
}

}  // namespace
}  // namespace engine
