#include <gtest/gtest.h>

#include "platform/environment/environment_service.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/particle_rays.h"
#include "effects/records/effect_values.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/effect_system.h"
#include "effects/runtime/particle_module.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "effects/types/track_players.h"
#include "engine/thread_slot.h"
#include "platform/environment/environment_service.h"
#include "engine/script/script_environment.h"
#include "render/frame/pass_statistics.h"
#include "render/scene/model_instance.h"
#include "render/scene/scene_lighting.h"
#include "tests/support/test_files.h"
#include <fstream>

namespace engine {
namespace {

CatalogueDescriptorRef Emitter(float constantRate = 0.0f) {
  EmitterSettings* e = new EmitterSettings();
  e->constantRate = constantRate;
  return CatalogueDescriptorRef::Adopt(e);
}

class SystemFixture : public ::testing::Test {
 protected:
  void TearDown() override { GetEmitterTable().Clear(); }
  ParticleSystemInstance* Make(std::vector<CatalogueDescriptorRef> emitters, float probability = 1.0f) {
    ParticleSystemDescriptor* d = new ParticleSystemDescriptor();
    d->playProbability = probability;
    for (size_t i = 0; i < emitters.size(); ++i) {
      d->emitters.push_back(EmitterEntry{EngineString::FromInt(static_cast<int64_t>(i)), emitters[i]});
    }
    auto* system = new ParticleSystemInstance();
    system->AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
    systems_.emplace_back(system);
    return system;
  }
  std::vector<std::unique_ptr<ParticleSystemInstance>> systems_;
};

TEST_F(SystemFixture, PlayProbabilityAgainstTheDraw) {
  struct Case {
    float probability;
    int expectedMin;
    int expectedMax;
  };
  // Above the bound never draws (always builds); at the bound it draws and
  // always plays; at half it plays about every second time.
  const Case cases[] = {{2.0f, 100, 100}, {1.0f, 100, 100}, {0.5f, 30, 70}, {0.0f, 0, 2}};
  for (const Case& c : cases) {
    ParticleSystemInstance* system = Make({Emitter()}, c.probability);
    system->OnAttach(nullptr, nullptr);
    int played = 0;
    for (int i = 0; i < 100; ++i) {
      system->needsBuild = true;
      ReleaseCpuEmitters(system->cpuEmitters);
      system->OnPlay();
      played += system->cpuEmitters.empty() ? 0 : 1;
    }
    EXPECT_GE(played, c.expectedMin) << c.probability;
    EXPECT_LE(played, c.expectedMax) << c.probability;
  }
}

// Settings that spawn nothing of their own make an emitter only when they
// name children.
TEST_F(SystemFixture, AnEmitterThatSpawnsNothingNeedsChildren) {
  CatalogueDescriptorRef idle = Emitter();
  idle.As<EmitterSettings>()->emits = false;
  CatalogueDescriptorRef parent = Emitter();
  parent.As<EmitterSettings>()->emits = false;
  parent.As<EmitterSettings>()->deathChildren.push_back(ChildEntry{EngineString("2"), 1});
  CatalogueDescriptorRef child = Emitter();
  ParticleSystemInstance* system = Make({idle, parent, child});
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  EXPECT_EQ(system->cpuEmitters[0]->settings, parent.Get());
  EXPECT_EQ(system->cpuEmitters[1]->settings, child.Get());
  EXPECT_EQ(system->cpuEmitters[0]->eventChildCount, 1);  // it drives its child
}

TEST_F(SystemFixture, AutomaticDurationFollowsTheRateCurves) {
  CatalogueDescriptorRef curved = Emitter();
  EmitterSettings* e = curved.As<EmitterSettings>();
  e->emissionMode = 1;
  FloatCurve* curve = new FloatCurve();
  curve->start = 1.0f;
  curve->length = 2.0f;
  for (float& s : curve->samples) s = 5.0f;
  e->rateCurve = FloatCurveRef::Adopt(curve);
  ParticleSystemInstance* system = Make({curved});
  auto* d = system->descriptor.As<ParticleSystemDescriptor>();
  d->autoDuration = true;
  d->duration = 10.0f;
  system->OnAttach(nullptr, nullptr);
  EXPECT_FLOAT_EQ(d->duration, 3.0f);

  ParticleSystemInstance* constant = Make({Emitter(5.0f)});
  auto* c = constant->descriptor.As<ParticleSystemDescriptor>();
  c->autoDuration = true;
  c->duration = 10.0f;
  constant->OnAttach(nullptr, nullptr);
  EXPECT_FLOAT_EQ(c->duration, 10.0f);  // a positive constant rate keeps it
}

TEST_F(SystemFixture, ResetDropsOneEmitterAndKeepsTheOthers) {
  CatalogueDescriptorRef a = Emitter();
  CatalogueDescriptorRef b = Emitter();
  ParticleSystemInstance* system = Make({a, b});
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  EmitterInstance* kept = system->cpuEmitters[0];
  // An instance of the dropped emitter that only the table holds (as a
  // child's is) leaves with the others.
  EmitterInstance* tableOnly =
      CreatePendingEmitter(system, static_cast<EmitterSettings*>(b.Get()), "child", nullptr, nullptr);
  ASSERT_NE(tableOnly, nullptr);
  GetEmitterTable().RegisterPending();
  ParticleSystemDescriptor* next = new ParticleSystemDescriptor();
  next->emitters.push_back(EmitterEntry{EngineString("0"), a});
  system->Reset(CatalogueDescriptorRef::Adopt(next));
  ASSERT_EQ(system->cpuEmitters.size(), 1u);
  EXPECT_EQ(system->cpuEmitters[0], kept);
  EXPECT_NE(tableOnly->stateFlags & EmitterReleased, 0);
  EXPECT_EQ(kept->stateFlags & EmitterReleased, 0);
  EmitterInstance::Release(tableOnly);
  // The new descriptor's emitters are found by entry key, not by place: with
  // the first entry dropped the second keeps its instance and settings.
  ParticleSystemInstance* shifted = Make({a, b});
  shifted->OnAttach(nullptr, nullptr);
  shifted->Play();
  ASSERT_EQ(shifted->cpuEmitters.size(), 2u);
  EmitterInstance* second = shifted->FindCpuEmitter("1");
  ASSERT_NE(second, nullptr);
  ParticleSystemDescriptor* withoutFirst = new ParticleSystemDescriptor();
  withoutFirst->emitters.push_back(EmitterEntry{EngineString("1"), b});
  shifted->Reset(CatalogueDescriptorRef::Adopt(withoutFirst));
  ASSERT_EQ(shifted->cpuEmitters.size(), 1u);
  EXPECT_EQ(shifted->cpuEmitters[0], second);
  EXPECT_EQ(second->settings, b.Get());
  // Only GPU emitters (the pool gives none): finished.
  ParticleSystemDescriptor* gpuOnly = new ParticleSystemDescriptor();
  gpuOnly->emitters.push_back(
      EmitterEntry{EngineString("g"), CatalogueDescriptorRef::Adopt(new GpuEmitterDescriptor())});
  auto gpu = std::make_unique<ParticleSystemInstance>();
  gpu->AssignDescriptor(CatalogueDescriptorRef::Adopt(gpuOnly));
  gpu->OnAttach(nullptr, nullptr);
  gpu->Play();
  EXPECT_TRUE(gpu->IsFinished());
  // The placement's velocity is the position offset, apart from the measured one.
  const Float3 velocity{0, 0, 2};
  system->SetEmitterVelocity(&velocity);
  EXPECT_NE(kept->stateFlags & EmitterOffsetApplies, 0);
  EXPECT_EQ(kept->positionOffset.z, 2.0f);
  EXPECT_EQ(kept->velocity.z, 0.0f);
  // Sizes scale by the factor, each time it is asked.
  const float size = kept->scale;
  ASSERT_GT(size, 0.0f);
  system->ScaleEmitterSizes(2.0f);
  system->ScaleEmitterSizes(1.5f);
  EXPECT_FLOAT_EQ(kept->scale, size * 3.0f);
}

// The table keeps an emitter past its system until its next pass; by then
// the system and its descriptor may be gone, so the emitter leaves released
// with neither its owner nor its settings to read.
TEST_F(SystemFixture, ADestroyedSystemsEmittersKeepNothingOfIt) {
  ParticleSystemInstance* system = Make({Emitter()});
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 1u);
  EmitterInstance* held = system->cpuEmitters[0];
  ASSERT_NE(held->settings, nullptr);
  held->AddRef();
  systems_.clear();
  EXPECT_NE(held->stateFlags & EmitterReleased, 0);
  EXPECT_EQ(held->owner, nullptr);
  EXPECT_EQ(held->settings, nullptr);
  GetEmitterTable().RegisterPending();  // a pending one without an owner is not placed
  EXPECT_EQ(GetEmitterTable().LiveCount(), 0);
  EmitterInstance::Release(held);
}

// A stop for a rebuild: the system stops, its unshared emitters go at the
// next update, and the next play builds them anew. The emitter value goes
// to the emitter of its index and nowhere for an index outside the list.
TEST_F(SystemFixture, StopAndRebuildDropsTheEmittersUntilTheNextPlay) {
  ParticleSystemInstance* system = Make({Emitter(), Emitter()});
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  system->SetEmitterValue(1, 0xabcdu);
  for (int32_t index : {-1, 2}) system->SetEmitterValue(index, 7u);
  EXPECT_EQ(system->cpuEmitters[0]->systemValue, 0u);
  EXPECT_EQ(system->cpuEmitters[1]->systemValue, 0xabcdu);
  GetEmitterTable().RegisterPending();
  GetEmitterTable().Clear();  // the system's lists hold the only counts
  EmitterInstance* shared = system->cpuEmitters[0];
  shared->AddRef();
  system->StopAndRebuild();
  EXPECT_EQ(system->state & EffectPlaying, 0);
  EXPECT_NE(system->state & EffectCompactionPending, 0);
  EXPECT_TRUE(system->needsBuild);
  EXPECT_EQ(system->timeLeft, 0.0f);
  system->Update(nullptr, 0.016f);
  ASSERT_EQ(system->cpuEmitters.size(), 1u);  // the unshared one went
  EXPECT_EQ(system->cpuEmitters[0], shared);
  EmitterInstance::Release(shared);
  system->Play();
  EXPECT_FALSE(system->needsBuild);
  EXPECT_EQ(system->state & EffectCompactionPending, 0);
  EXPECT_EQ(system->cpuEmitters.size(), 2u);
}

// Without an attachment node the emitters start at the system's fixed
// place, facing its direction.
TEST_F(SystemFixture, EmittersWithoutANodeTakeTheFixedPlaceAndDirection) {
  ParticleSystemInstance* system = Make({Emitter(), Emitter()});
  const Float3 at{1.0f, 2.0f, 3.0f};
  const Float3 normal{0.0f, 0.0f, -4.0f};
  system->SetTransformSource(&at, &normal);
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  for (const EmitterInstance* e : system->cpuEmitters) {
    EXPECT_EQ(e->position.x, 1.0f);
    EXPECT_EQ(e->position.z, 3.0f);
    EXPECT_EQ(e->previousPosition.y, 2.0f);
    EXPECT_EQ(e->direction.z, -1.0f);
  }
}

// Building the emitters links the children the settings name among them.
TEST_F(SystemFixture, BuildingLinksTheNamedChildren) {
  CatalogueDescriptorRef parent = Emitter(10.0f);
  parent.As<EmitterSettings>()->deathChildren.push_back(ChildEntry{EngineString("1"), 2});
  parent.As<EmitterSettings>()->continuousChildren.push_back(ChildEntry{EngineString("absent"), 1});
  ParticleSystemInstance* system = Make({parent, Emitter()});
  system->OnAttach(nullptr, nullptr);
  system->OnPlay();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  EmitterInstance* first = system->FindCpuEmitter("0");
  EmitterInstance* child = system->FindCpuEmitter("1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(first->eventChildCount, 1);
  EXPECT_EQ(first->eventChildren[0], child);
  EXPECT_EQ(first->childTriggerCounts[0], 2);
  EXPECT_NE(child->stateFlags & EmitterChild, 0);
  // Linking again links anew: the same child, once.
  EXPECT_EQ(system->LinkEmitters(), 1);
  EXPECT_EQ(first->eventChildCount, 1);
  EXPECT_EQ(first->eventChildren[0], child);
  EXPECT_NE(child->stateFlags & EmitterChild, 0);
  // A reset that drops the child leaves the parent without it, not holding
  // the dropped instance.
  ParticleSystemDescriptor* withoutChild = new ParticleSystemDescriptor();
  withoutChild->emitters.push_back(EmitterEntry{EngineString("0"), parent});
  system->Reset(CatalogueDescriptorRef::Adopt(withoutChild));
  ASSERT_EQ(system->cpuEmitters.size(), 1u);
  EXPECT_EQ(system->cpuEmitters[0], first);
  EXPECT_EQ(first->eventChildCount, 0);
}

TEST_F(SystemFixture, NodesLabelsAndDebugNames) {
  ParticleSystemInstance* system = Make({Emitter(), Emitter()});
  system->OnAttach(nullptr, nullptr);
  system->Play();
  ASSERT_EQ(system->cpuEmitters.size(), 2u);
  EmitterInstance* local = system->cpuEmitters[1];
  SceneNode frame;
  local->stateFlags |= EmitterLocalSpace;
  local->transformSource = &frame;
  SceneNode secondary;
  system->SetSecondaryNode(&secondary);  // only the emitter without a frame takes it
  EXPECT_EQ(system->cpuEmitters[0]->transformSource, &secondary);
  EXPECT_NE(system->cpuEmitters[0]->stateFlags & EmitterLocalSpace, 0);
  EXPECT_EQ(local->transformSource, &frame);

  SceneNode node;
  node.worldPosition = Float3{1, 2, 3};
  system->cpuEmitters[0]->stateFlags &= static_cast<uint16_t>(~EmitterLocalSpace);
  system->SetAttachNode(&node);
  EXPECT_EQ(system->attachNode, &node);
  for (EmitterInstance* e : system->cpuEmitters) {
    EXPECT_EQ(e->source, &node);
    EXPECT_EQ(e->transformSource, &node);
  }
  EmitterInstance* placed = system->cpuEmitters[0];
  EXPECT_EQ(placed->position.z, 3.0f);  // placed at the new node at once
  EXPECT_EQ(placed->previousPosition.z, 3.0f);

  EngineString debugName;
  system->GetDebugName(&debugName);
  EXPECT_EQ(debugName, ParticleSystemTypeName);  // no owner model: the type name alone
  system->descriptor->name = "sparks";
  char label[8];
  EXPECT_EQ(system->FormatEmitterLabel(label, sizeof(label)), 9);  // "sparks @ " needs 9
  EXPECT_STREQ(label, "sparks ");  // cut and terminated
  EXPECT_EQ(system->FormatEmitterLabel(label, 0), 0);
}

TEST(EmitterLists, DropUnsharedKeepsTheSharedOnes) {
  std::vector<EmitterInstance*> list;
  const int counts[] = {2, 1, 3, 1};
  std::vector<EmitterInstance*> extra;
  for (int count : counts) {
    auto* e = new EmitterInstance();
    e->name = EngineString::FromInt(count);
    for (int i = 1; i < count; ++i) {
      e->AddRef();
      extra.push_back(e);
    }
    list.push_back(e);
  }
  EmitterInstance* a = list[0];
  EmitterInstance* c = list[2];
  DropUnsharedCpuEmitters(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE((list[0] == a && list[1] == c) || (list[0] == c && list[1] == a));
  for (EmitterInstance* e : extra) EmitterInstance::Release(e);
  ReleaseCpuEmitters(list);
}

// ----- GPU parameter blocks ---------------------------------------------------------

uint32_t Word(const uint8_t* record, size_t offset) {
  uint32_t w;
  std::memcpy(&w, record + offset, 4);
  return w;
}
float Float(const uint8_t* record, size_t offset) {
  float f;
  std::memcpy(&f, record + offset, 4);
  return f;
}

TEST(GpuEmitterBlocks, ConstantsByOffset) {
  GpuEmitterDescriptor d;
  d.option1 = true;
  d.option3 = true;  // with option 4 clear: bit 2
  d.scaleFactor = 2.0f;
  d.pair1 = Float2{1, 2};
  d.value4a = 1.0f;
  d.value4b = 2.0f;
  d.value6a = 0.5f;
  d.pair8First = Float2{3, 4};
  d.value12 = 0.25f;
  d.value13 = 77;
  d.shapeType = 1;
  d.centre = 5.0f;
  d.halfWidth = 1.0f;
  uint8_t record[152] = {};
  PackGpuEmitterConstants(record, d, 1.0f, 0.0f);
  EXPECT_EQ(Word(record, 0), 1u | 4u | 8u | 16u);
  EXPECT_EQ(Float(record, 4), 2.0f);
  EXPECT_EQ(Word(record, 28), 0x3c00u | 0x4000u << 16);  // low half 4a, high half 4b
  EXPECT_EQ(Float(record, 44), 0.5f);                   // no time: value 6a
  EXPECT_EQ(Word(record, 52), 0x4800u | 0x4600u << 16);  // low: second member x s, high: first
  EXPECT_EQ(Float(record, 80), 8.0f);
  EXPECT_EQ(Float(record, 84), 12.0f);
  EXPECT_EQ(Float(record, 128), 1.0f);  // no curve A: {1, 0}
  EXPECT_EQ(Float(record, 132), 0.0f);
  EXPECT_EQ(Float(record, 144), 0.75f);
  EXPECT_EQ(Word(record, 148), 77u);
  PackGpuEmitterConstants(record, d, 1.0f, 3.0f);
  EXPECT_EQ(Float(record, 44), 3.0f);

  d.shapeType = 2;  // a zero direction gives the default
  PackGpuEmitterConstants(record, d, 1.0f, 0.0f);
  EXPECT_EQ(Float(record, 84), 1.0f);
  d.shapeType = 3;
  d.valueG = 4.0f;
  PackGpuEmitterConstants(record, d, 1.0f, 0.0f);
  EXPECT_EQ(Float(record, 104), 2.0f);  // value G / s
  EXPECT_EQ(Float(record, 84), 1.0f);   // a zero second direction gives +Y

  FloatCurve* curve = new FloatCurve();
  curve->start = 1.0f;
  curve->length = 4.0f;
  d.curveA = FloatCurveRef::Adopt(curve);
  PackGpuEmitterConstants(record, d, 1.0f, 0.0f);
  EXPECT_EQ(Float(record, 128), 0.25f);
  EXPECT_EQ(Float(record, 132), -0.25f);
}

TEST(GpuEmitterBlocks, RampAndCurveTables) {
  GpuEmitterDescriptor d;
  d.constantColour = Vector4{255, 255, 255, 255};
  uint32_t ramp[256] = {};
  BuildColorRamp(ramp, d);
  EXPECT_EQ(ramp[0], 0xffffffffu);
  d.constantColour = Vector4{300, -5, 255, 128};  // channels clamp before packing
  BuildColorRamp(ramp, d);
  EXPECT_EQ(ramp[7], 0x80ff00ffu);
  d.colourMode = 1;  // a ramp mode without a ramp writes nothing
  ramp[3] = 5;
  BuildColorRamp(ramp, d);
  EXPECT_EQ(ramp[3], 5u);

  float tables[4][64];
  d.curve0Constant = 0.5f;
  BuildCurveTables(tables, d);
  EXPECT_EQ(tables[0][10], 0.5f);
  EXPECT_EQ(tables[1][63], 1.0f);
  EXPECT_EQ(tables[2][0], 1.0f);
  EXPECT_EQ(tables[3][5], 0.0f);

  ParticleUploadTable table(TableKind::A);
  struct Slot : UploadSlot {
    explicit Slot(ParticleUploadTable* t) : table(t) {}
    ~Slot() override { table->ReleaseSlot(*this); }
    ParticleUploadTable* GetTable() const override { return table; }
    ParticleUploadTable* table;
  } slot(&table);
  ASSERT_TRUE(slot.Allocate());
  uint8_t block[288] = {1};
  EXPECT_TRUE(WriteConstraintBlock(table, slot.handle, block));
  table.Reset();
  EXPECT_FALSE(WriteConstraintBlock(table, slot.handle, block));  // stale generation
}

// ----- texture sheets and bone sets -------------------------------------------------------

// The document's frame count is any integer: below 1 it is the sheet's
// cells, so that the last frame is never below the first.
TEST(TextureSheets, FrameCountsBelowOneAreTheSheetsCells) {
  struct Case {
    const char* frames;
    float frameCount;
  };
  const Case cases[] = {{"0", 6.0f}, {"-5", 6.0f}, {"-2147483648", 6.0f}, {"1", 1.0f}, {"2147483647", SheetFrameCap}};
  for (const Case& c : cases) {
    const std::string text = std::string("sprites = { s = { columns = 3, rows = 2, frames = ") + c.frames + " } }\n";
    TextureSheets::LoadFromText(text.c_str(), false);
    ASSERT_EQ(TextureSheets::Count(), 2) << c.frames;
    EXPECT_EQ(TextureSheets::At(1)->frameCount, c.frameCount) << c.frames;
    EXPECT_EQ(TextureSheets::LayoutOf(1).lastFrame, static_cast<int32_t>(c.frameCount) - 1) << c.frames;
  }
  TextureSheets::Clear();
}

// The document's text can spell out nan and inf: a layout value that is
// not finite keeps its default, the finite ones beside it are taken.
TEST(TextureSheets, LayoutValuesThatAreNotFiniteKeepTheirDefaults) {
  const char* text =
      "sprites = { s = { first = nan, second = 2.5, vector = float2(inf, 1.0),\n"
      "  matrix = { a = [ 3.0, -inf, 0.0, 0.0 ] } } }\n";
  TextureSheets::LoadFromText(text, false);
  ASSERT_EQ(TextureSheets::Count(), 2);
  const SheetLayout layout = TextureSheets::LayoutOf(1);
  EXPECT_EQ(layout.first, 1.0f);
  EXPECT_EQ(layout.second, 2.5f);
  EXPECT_EQ(layout.vector.x, 0.0f);
  EXPECT_EQ(layout.vector.y, 0.0f) << "a vector is taken whole or not at all";
  EXPECT_EQ(layout.matrix[0], 3.0f);
  EXPECT_EQ(layout.matrix[1], 0.0f);
  for (float v : layout.matrix) EXPECT_TRUE(std::isfinite(v));
  TextureSheets::Clear();
}

// A sheet entry of the settings document reads into the sheet entry record
// with what the loader takes from it; the grid's columns and rows are no
// part of the record.
TEST(TextureSheets, AnEntryReadsIntoTheEntryRecordAsTheLoaderReadsIt) {
  const char* text =
      "sprites = { s = { texture = \"smoke\", vector = float2(0.5, 0.25), first = 3.0, second = 2.0,\n"
      "  columns = 4, rows = 2 } }\n";
  TextureSheets::LoadFromText(text, false);
  ASSERT_EQ(TextureSheets::Count(), 2);
  const SheetLayout layout = TextureSheets::LayoutOf(1);
  DocumentNode root;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(text, root, error)) << error.message.CStr();
  TextureSheetEntry entry;
  ReadFromNode(root.GetTable().GetEntry(0).GetChildAt(0), entry);
  EXPECT_EQ(entry.texture.name.View(), TextureSheets::At(1)->texture.View());
  EXPECT_EQ(entry.vector.x, layout.vector.x);
  EXPECT_EQ(entry.vector.y, layout.vector.y);
  EXPECT_EQ(entry.first, layout.first);
  EXPECT_EQ(entry.second, layout.second);
  EXPECT_EQ(entry.first, 3.0f);
  EXPECT_EQ(entry.second, 2.0f);
  EXPECT_EQ(layout.columns, 4);
  TextureSheets::Clear();
}

// The development document comes first in development mode only; without
// it (or outside that mode) the release document is read.
TEST(TextureSheets, TheDevelopmentDocumentFirstInDevelopmentMode) {
  testing::TempFolder folder("sheets");
  ASSERT_TRUE(folder.Ok());
  const std::string development = folder.Path("development.txt");
  const std::string release = folder.Path("release.txt");
  std::ofstream(development) << "sprites = { dev = { texture = \"dev.tex\" } }\n";
  std::ofstream(release) << "sprites = { shipped = { texture = \"shipped.tex\" } }\n";
  struct Case {
    const char* name;
    std::string developmentPath;
    std::string releasePath;
    bool development;
    const char* sheet;  // sheet 1, null for none
  };
  const Case cases[] = {
      {"development mode takes its own document", development, release, true, "dev"},
      {"outside it the release document", development, release, false, "shipped"},
      {"development mode without its document", folder.Path("none.txt"), release, true, "shipped"},
      {"no document at all: sheet 0 alone", folder.Path("none.txt"), folder.Path("none.txt"), true, nullptr},
  };
  for (const Case& c : cases) {
    TextureSheets::LoadFrom(c.developmentPath, c.releasePath, c.development);
    ASSERT_EQ(TextureSheets::Count(), c.sheet != nullptr ? 2 : 1) << c.name;
    EXPECT_EQ(TextureSheets::At(0)->name, DefaultSheetName) << c.name;
    if (c.sheet != nullptr) {
      EXPECT_EQ(TextureSheets::At(1)->name, c.sheet) << c.name;
    }
  }
  // The development read keeps each kind's last named texture.
  TextureSheets::LoadFrom(development, release, true);
  EXPECT_EQ(TextureSheets::KindTextureName(0), "dev.tex");
  TextureSheets::Clear();
}

// A sheet entry's layout members are read under the keys of the sheet entry
// record, apart from the integer columns and rows beside them: a document
// that gives all of them gets each where it belongs.
TEST(TextureSheets, EntryKeysAreTheRecordsAndApartFromTheGrid) {
  const std::string text = std::string("sprites = { s = { ") + sheet_text::Texture + " = \"s.tex\", columns = 4, rows = 2, " +
                           sheet_text::Vector + " = float2(0.5, 0.25), " + sheet_text::First + " = 3.0, " + sheet_text::Second +
                           " = 0.5 } }\n";
  TextureSheets::LoadFromText(text.c_str(), false);
  ASSERT_EQ(TextureSheets::Count(), 2);
  EXPECT_EQ(TextureSheets::At(1)->texture, "s.tex");
  const SheetLayout layout = TextureSheets::LayoutOf(1);
  EXPECT_EQ(layout.vector.x, 0.5f);
  EXPECT_EQ(layout.vector.y, 0.25f);
  EXPECT_EQ(layout.first, 3.0f);
  EXPECT_EQ(layout.second, 0.5f);
  EXPECT_EQ(layout.columns, 4);
  EXPECT_EQ(layout.inverseRows, 0.5f);
  EXPECT_EQ(TextureSheets::At(1)->frameCount, 8.0f);
  TextureSheets::Clear();
  // The sheet entry record writes its members under the same keys, none of
  // them a grid key.
  TextureSheetEntry entry;
  entry.texture.name = "s.tex";
  entry.vector = {0.5f, 0.25f};
  entry.first = 3.0f;
  entry.second = 0.5f;
  DocumentNode written;
  WriteToNode(entry, written);
  const DocumentTable members = written.GetTable();
  EXPECT_EQ(members.GetCount(), 4);
  EXPECT_EQ(members.GetString(sheet_text::Texture), "s.tex");
  float value = 0.0f;
  EXPECT_TRUE(members.GetChild(sheet_text::First).ReadFloat(value));
  EXPECT_EQ(value, 3.0f);
  EXPECT_TRUE(members.GetChild(sheet_text::Second).ReadFloat(value));
  EXPECT_EQ(value, 0.5f);
  EXPECT_TRUE(members.GetChild(sheet_text::Vector).HasValue());
  for (const char* grid : {"columns", "rows", "frames", "matrix"}) EXPECT_FALSE(members.GetChild(grid).HasValue()) << grid;
}

TEST(TextureSheets, LoadResolveAndGrids) {
  const char* text =
      "sprites = { smoke = { texture = \"smoke.tex\", columns = 4, rows = 2 }, twin = { columns = 0 } }\n"
      "meshes = { twin = { frames = 9999 } }\n";
  TextureSheets::LoadFromText(text, false);
  ASSERT_EQ(TextureSheets::Count(), 4);
  EXPECT_EQ(TextureSheets::At(0)->name, DefaultSheetName);
  EXPECT_EQ(TextureSheets::At(1)->frameCount, 8.0f);
  EXPECT_EQ(TextureSheets::LayoutOf(1).lastFrame, 7);
  EXPECT_EQ(TextureSheets::At(2)->texture, "twin");  // no texture: its own name
  EXPECT_EQ(TextureSheets::LayoutOf(2).columns, 1);  // columns below 1 count as 1
  EXPECT_EQ(TextureSheets::At(3)->frameCount, SheetFrameCap);
  struct Case {
    const char* name;
    int32_t kind;
    int32_t index;
  };
  const Case cases[] = {{"twin", 2, 3}, {"twin", 0, 2}, {"twin", 1, 3}};
  for (const Case& c : cases) EXPECT_EQ(TextureSheets::Resolve(c.name, c.kind, false), c.index) << c.kind;
  const int32_t added = TextureSheets::Resolve("fresh", 2, false);
  EXPECT_EQ(added, 4);
  EXPECT_EQ(TextureSheets::Resolve("fresh", 2, false), added);  // appended once
  EXPECT_EQ(TextureSheets::Resolve("unknown", 0, true), 0);    // development: sheet 0
  NamedIndex reference;
  reference.name.name = "smoke";
  float frames = 0.0f;
  EXPECT_FALSE(TextureSheets::CopyFrameCount(reference, &frames));  // not resolved yet
  EXPECT_EQ(TextureSheets::Resolve(reference, 0, false), 1);
  EXPECT_EQ(reference.index, 1);  // kept in the reference
  EXPECT_TRUE(TextureSheets::CopyFrameCount(reference, &frames));
  EXPECT_EQ(frames, 8.0f);
  // The two planar pairs take the count into their timing record; an
  // unresolved sheet leaves the record's own count.
  NamedPlanarSettingPair planar;
  NamedShortPlanarSettingPair shortPlanar;
  planar.sheet.index = 1;
  EXPECT_TRUE(TextureSheets::CopySheetFrameCount(planar));
  EXPECT_FALSE(TextureSheets::CopySheetFrameCount(shortPlanar));
  EXPECT_EQ(planar.pair.second.custom.frameCount, 8.0f);
  EXPECT_EQ(shortPlanar.pair.second.custom.frameCount, RangeOrCurveSetting{}.frameCount);
  shortPlanar.sheet.index = 3;
  EXPECT_TRUE(TextureSheets::CopySheetFrameCount(shortPlanar));
  EXPECT_EQ(shortPlanar.pair.second.custom.frameCount, SheetFrameCap);
  reference.index = 99;
  EXPECT_FALSE(TextureSheets::CopyFrameCount(reference, &frames));
  TextureSheets::Clear();
  EXPECT_EQ(TextureSheets::Count(), 0);
}

TEST(BoneSets, SetsAreKeptAndCursorsWrap) {
  ModelInstance model(1);
  model.name = "crow";
  model.Nodes().Add("root", 1, -1, Float3{});
  model.Nodes().Add("bone_wing", 2, 0, Float3{1, 0, 0});
  model.Nodes().Add("bone_tail", 3, 0, Float3{2, 0, 0});
  model.Nodes().Add("beak", 4, 0, Float3{3, 0, 0});
  const int32_t set = GetBoneSet(&model, "", "bone_");
  ASSERT_GE(set, 0);
  EXPECT_EQ(GetBoneSet(&model, "", "bone_"), set);
  EXPECT_EQ(GetBoneCount(set), 2);
  EXPECT_EQ(GetBoneCount(GetBoneSet(&model, "", "")), 3);  // an empty prefix counts every bone
  EXPECT_EQ(GetBoneSet(&model, "", "none_"), -1);
  uint32_t cursor = 1000;
  Matrix4 m;
  std::vector<float> xs;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(NextBoneMatrix(set, &cursor, &m));
    xs.push_back(m.GetTranslation().x);
  }
  EXPECT_EQ(xs, (std::vector<float>{1, 2, 1}));
}

// A set holds the bones (not the nodes without a transform) in depth-first
// order, relative to the model's root; a named model is the one the object
// model resolves, and a name that resolves to none gives no set.
TEST(BoneSets, BonesInSkeletonOrderRelativeToTheRoot) {
  ModelInstance named(5);
  static const ModelInstance* heron = nullptr;
  heron = &named;
  named.name = "heron";
  named.Nodes().Add("root", 5, -1, Float3{10, 0, 0});
  named.Nodes().Add("leg_a", 6, 0, Float3{11, 0, 0});
  named.Nodes().Add("leg_b", 7, 0, Float3{12, 0, 0});
  named.Nodes().Add("leg_a_toe", 8, 1, Float3{13, 0, 0});
  named.Nodes().At(named.Nodes().Add("leg_mesh", 9, 0, Float3{14, 0, 0}))->typeWord |= SceneNode::NoTransformBit;
  SetModelByName([](std::string_view name) -> const ModelInstance* { return name == "heron" ? heron : nullptr; });
  ModelInstance asking(1);
  asking.name = "asking";
  EXPECT_EQ(GetBoneSet(&asking, "stork", "leg_"), -1);
  EXPECT_EQ(GetBoneSet(nullptr, "heron", "leg_"), -1);
  const int32_t set = GetBoneSet(&asking, "heron", "leg_");
  SetModelByName(nullptr);
  ASSERT_GE(set, 0);
  ASSERT_EQ(GetBoneCount(set), 3);
  std::vector<float> xs;
  Matrix4 m;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetBoneMatrix(set, i, &m));
    xs.push_back(m.GetTranslation().x);
  }
  EXPECT_EQ(xs, (std::vector<float>{1, 3, 2}));
  EXPECT_FALSE(GetBoneMatrix(set, 3, &m));
  EXPECT_FALSE(GetBoneMatrix(set, -1, &m));
  EXPECT_EQ(GetBoneSet(&named, "", "leg_"), set) << "the same key: the resource name, the separator, the prefix";
}

// The per-worker scratch measures what its lists hold room for; lists cut
// away by a resize are no longer counted.
TEST(ParticleScratch, ResizeAndMeasure) {
  std::vector<WorkerDrawLists> saved;
  saved.swap(GetWorkerDrawLists());
  EXPECT_EQ(MeasureScratchMemory().bytes, 0);
  ResizeWorkerDrawLists(2, 3);
  GetWorkerDrawLists()[1].lists[0][2].reserve(5);
  const int64_t listBytes = static_cast<int64_t>(sizeof(std::vector<ParticleDrawItem>));
  ScratchMemory memory = MeasureScratchMemory();
  EXPECT_EQ(memory.elements, 5);
  int64_t headers = 0;
  for (const WorkerDrawLists& worker : GetWorkerDrawLists()) {
    for (const auto& kind : worker.lists) headers += static_cast<int64_t>(kind.capacity()) * listBytes;
  }
  EXPECT_EQ(memory.bytes, 2 * static_cast<int64_t>(sizeof(WorkerDrawLists)) + headers +
                              5 * static_cast<int64_t>(sizeof(ParticleDrawItem)));
  ResizeWorkerDrawLists(2, 2);
  EXPECT_EQ(MeasureScratchMemory().elements, 0);
  GetWorkerDrawLists()[0].lists[1][1].reserve(4);
  ResetWorkerDrawLists();
  EXPECT_EQ(GetWorkerDrawLists()[0].lists[1][1].size(), 0u);
  EXPECT_EQ(MeasureScratchMemory().elements, 4) << "clearing keeps the storage";
  GetWorkerDrawLists().swap(saved);
}

TEST(ParticleLighting, SamplesTheScenesLight) {
  SetAmbientLight(Float3{-1.0f, 0.5f, 2.0f});
  SetAmbientValue(0.25f);
  const Float3 at{1, 2, 3};
  const Float3 up{0, 1, 0};
  Float3 colour{9, 9, 9};
  float value = 0.0f;
  SampleParticleLighting(&at, &up, &colour, &value, 0);
  EXPECT_EQ(colour.x, 0.0f);  // channels at least 0
  EXPECT_EQ(colour.y, 0.5f);
  EXPECT_EQ(value, 0.25f);
  value = 0.0f;
  SampleParticleLighting(&at, nullptr, nullptr, &value, 1);  // only the value asked
  EXPECT_EQ(value, 0.25f);
  // The environment's ambient light, while its globals give one, is the
  // scene's: a black one gives none.
  EnvironmentGlobals& globals = GetEnvironmentService().globals;
  const EnvironmentGlobals saved = globals;
  globals.enabled = 1;
  globals.ambient = Vector4{0.2f, 0.3f, 0.4f, 1.0f};
  SampleParticleLighting(&at, &up, &colour, &value, 0);
  EXPECT_EQ(colour.z, 0.4f);
  globals.ambient = Vector4{0, 0, 0, 1};
  SampleParticleLighting(&at, &up, &colour, &value, 0);
  EXPECT_EQ(colour.z, 2.0f);
  globals = saved;
  SetAmbientLight(Float3{1, 1, 1});
  SetAmbientValue(1.0f);
}

TEST(ClampedValues, EntriesReadWithinTheBounds) {
  ClampedValueTable& table = GetClampedValueTable();
  const ClampedValueTable saved = table;
  table.lower = 0.25f;
  table.upper = 2.0f;
  const float values[] = {0.1f, 0.25f, 1.5f, 3.0f, std::nanf("")};
  table.count = 5;
  for (int i = 0; i < 5; ++i) table.values[i] = values[i];
  const float expected[] = {0.25f, 0.25f, 1.5f, 2.0f, 0.25f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetClampedTableValue(i), expected[i]) << i;
  for (int32_t outside : {-1, 5, ClampedValueTable::Capacity, 1 << 30}) {
    EXPECT_EQ(GetClampedTableValue(outside), 0.25f) << outside;
  }
  table = saved;
}

// ----- start-up, types and copies ------------------------------------------------------------

TEST(EffectSystemStart, OrderTypesAndScriptClasses) {
  ASSERT_TRUE(EffectSystem::Init());
  EXPECT_STREQ(EffectSystemTrace(), "TEPSUGC");
  TypeCatalogue* effects = GetEffectModuleClassDesc();
  // The effect types and the ribbon module's (other start-ups may add theirs).
  const int32_t started = effects->MemberCount();
  EXPECT_GE(started, 7 + 8);
  EXPECT_EQ(GetEmitterClassDesc()->MemberCount(), 3);
  for (int32_t i = 1; i < effects->MemberCount(); ++i) {
    EXPECT_LT(effects->MemberAt(i - 1)->name.Compare(effects->MemberAt(i)->name.View()), 0);
  }
  EXPECT_TRUE(ParticleSystemTypeKey().IsA(TimedEffectTypeKey()));
  EXPECT_TRUE(ParticleSystemTypeKey().IsA(EffectTypeKey()));
  EXPECT_FALSE(MeshEffectTypeKey().IsA(TimedEffectTypeKey()));
  EXPECT_TRUE(GpuParticleEffectTypeKey().IsA(EffectTypeKey()));
  for (const char* name : {ParticleSystemTypeName, GpuParticleEffectTypeName, MeshEffectTypeName}) {
    TypedMemberDesc* member = effects->FindTypedMember(name);
    ASSERT_NE(member, nullptr) << name;
    CatalogueDescriptorRef d = member->CreateDescriptor();
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(d->RefCount(), 1);
    TypedInstance* instance = member->createInstance();
    EXPECT_NE(dynamic_cast<EffectInstance*>(instance), nullptr) << name;
    delete instance;
  }
  const uint32_t hashes[] = {0x7ad98104u, 0x2097ec0bu, 0x7b9bb3bbu, 0x35b20613u,
                             0xe664efd3u, 0x51879d33u, 0x6c2f1b03u};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(EffectScriptClassHash(static_cast<EffectScriptClassId>(i)), hashes[i]);
  }
  EXPECT_EQ(EffectScriptMethodHash(EffectScriptClassId::Flare, 0), 0x81999d32u);
  EXPECT_EQ(EffectScriptMethodHash(EffectScriptClassId::Flare, 1), 0x2432a853u);
  EXPECT_EQ(EffectScriptMethodHash(EffectScriptClassId::UpdatedModel, 0), 0xc49bd092u);
  EXPECT_EQ(EffectScriptMethodHash(EffectScriptClassId::UpdatedModel, 1), 0x397d0a83u);
  EXPECT_EQ(EffectScriptMethodCount(EffectScriptClassId::ParticleHookA), 0);
  // A second start adds nothing.
  ASSERT_TRUE(EffectSystem::Init());
  EXPECT_EQ(effects->MemberCount(), started);
  EffectSystem::Shutdown();
  EXPECT_STREQ(EffectSystemTrace(), "TEPSUGCcugps");
}

// Without a thread slot for the ray queues the particle module still starts
// everything else; its particles only cast no rays.
TEST(EffectSystemStart, ParticleModuleStartsWithoutRayQueues) {
  ParticleRays::Shutdown();
  std::vector<int32_t> taken;
  for (int32_t slot = ThreadSlot::Allocate(); slot >= 0; slot = ThreadSlot::Allocate()) taken.push_back(slot);
  EXPECT_TRUE(ParticleModule::Init());
  EXPECT_NE(GetParticleDrawHook(), nullptr);
  EXPECT_GE(TextureSheets::Count(), 1);
  EXPECT_FALSE(GetWorkerDrawLists().empty());
  EXPECT_EQ(ParticleRays::Queue(Float3{0, 0, 0}, Float3{0, 1, 0}), -1);
  ParticleModule::Shutdown();
  EXPECT_EQ(GetParticleDrawHook(), nullptr);
  for (int32_t slot : taken) ThreadSlot::Free(slot);
}

// With a script environment the start-up announces the effect, updated-model
// and particle classes under their hashes, and the shutdown takes each away
// and lets go of the class it was handed.
TEST(EffectSystemStart, ScriptClassesComeAndGoWithTheEnvironment) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const EffectScriptClassId ids[] = {EffectScriptClassId::Effect, EffectScriptClassId::UpdatedModel,
                                     EffectScriptClassId::ParticleSystemHandle, EffectScriptClassId::ParticleHookA,
                                     EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC};
  ASSERT_TRUE(EffectSystem::Init());
  for (EffectScriptClassId id : ids) {
    EXPECT_EQ(environment.HandlerCount(EffectScriptClassHash(id)), 1) << static_cast<int>(id);
  }
  uint32_t effectHash = 0;
  EXPECT_TRUE(environment.BuildClass(*GetEffectClassNameHash(&effectHash)));
  EXPECT_TRUE(EffectScriptClassSlot(EffectScriptClassId::Effect).IsAlive());
  EffectSystem::Shutdown();
  for (EffectScriptClassId id : ids) {
    EXPECT_EQ(environment.HandlerCount(EffectScriptClassHash(id)), 0) << static_cast<int>(id);
  }
  EXPECT_FALSE(EffectScriptClassSlot(EffectScriptClassId::Effect).IsAlive());
  environment.UnloadClasses();
  SetScriptEnvironment(previous);
}

// The coverage the frame renderer gathers each frame is the load factor the
// emitter update thins its spawns by, from start-up to shutdown.
TEST(EffectSystemStart, TheGatheredPassCoverageBecomesTheLoadFactor) {
  ASSERT_TRUE(EffectSystem::Init());
  PassStatisticsSlots none;
  GatherPassStatistics(none);
  EXPECT_EQ(ParticleModule::GetLoadFactor(), 0.0f);
  SetPassCoverage(2.5f);
  EXPECT_EQ(ParticleModule::GetLoadFactor(), 2.5f);
  EXPECT_EQ(GetParticleRenderLoad(), 2.5f);
  EffectSystem::Shutdown();
  EXPECT_EQ(GetParticleRenderLoad(), 0.0f);
  SetPassCoverage(1.0f);
  EXPECT_EQ(GetParticleRenderLoad(), 0.0f) << "no module, nobody listens";
  SetPassCoverage(0.0f);
}

// The collision rays a frame's particles ask for are answered after the
// frame's jobs, from start-up to shutdown, whether or not the sample scene
// plays: the tick's post-frame step casts them.
void CastAnyRayAsAHit(const Float3& from, const Float3&, const RayCollisionFilter&, std::string_view,
                      ParticleRayHit* hit) {
  hit->Reset();
  hit->hit = true;
  hit->position = from;
}

TEST(EffectSystemStart, TheFramesCollisionRaysAreCastAfterItsJobs) {
  const int32_t before = PostFrameCallbackCount();
  ASSERT_TRUE(EffectSystem::Init());
  ASSERT_TRUE(EffectSystem::Init());  // a second start adds no second batch
  EXPECT_EQ(PostFrameCallbackCount(), before + 1);
  ParticleRays::SetSegmentCaster(&CastAnyRayAsAHit);
  ParticleUpdateStep::Prepare(1, 1);
  const int32_t slot = ParticleRays::Queue(Float3{1, 2, 3}, Float3{1, 0, 3});
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ParticleRays::Hit(slot), nullptr) << "nothing is answered before the frame ends";
  RunPostFrameCallbacks();
  const ParticleRayHit* hit = ParticleRays::Hit(slot);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->hit);
  EXPECT_EQ(hit->position.y, 2.0f);
  EffectSystem::Shutdown();
  EXPECT_EQ(PostFrameCallbackCount(), before);
}

TEST(DescriptorCopies, TheMemberRules) {
  // Entries: 3 copied into 5 leaves 3, shared by count.
  ParticleSystemDescriptor from;
  ParticleSystemDescriptor to;
  CatalogueDescriptorRef shared = Emitter();
  for (int i = 0; i < 3; ++i) from.emitters.push_back(EmitterEntry{EngineString("e"), shared});
  for (int i = 0; i < 5; ++i) to.emitters.push_back(EmitterEntry{EngineString("x"), Emitter()});
  from.duration = 4.0f;
  from.name = "from";
  CopyDescriptorAs<ParticleSystemDescriptor>(&to, &from);
  EXPECT_EQ(to.emitters.size(), 3u);
  EXPECT_EQ(shared->RefCount(), 7);  // ours, from's three, to's three
  EXPECT_EQ(to.duration, 4.0f);
  EXPECT_EQ(to.name, "from");
  EXPECT_EQ(to.RefCount(), 1);  // the header stays
  CopyDescriptorAs<ParticleSystemDescriptor>(&to, &to);  // a self-copy changes nothing
  EXPECT_EQ(to.emitters.size(), 3u);

  // Parameter block handles are never copied.
  GpuEmitterDescriptor gpuFrom;
  GpuEmitterDescriptor gpuTo;
  ASSERT_TRUE(gpuFrom.parameterBlock.Allocate());
  ASSERT_TRUE(gpuTo.parameterBlock.Allocate());
  const int32_t before = GetParticleTable(TableKind::D).InUseCount();
  gpuFrom.value13 = 9;
  CopyDescriptorAs<GpuEmitterDescriptor>(&gpuTo, &gpuFrom);
  EXPECT_EQ(gpuTo.parameterBlock.handle, NoTableSlot);
  EXPECT_EQ(GetParticleTable(TableKind::D).InUseCount(), before - 1);  // the destination's block went back
  EXPECT_EQ(gpuTo.value13, 9u);

  // References by name copy only the name; curves are shared.
  FlareElementDescriptor elementFrom;
  FlareElementDescriptor elementTo;
  elementFrom.textureName = "glow";
  elementFrom.curves[0] = FloatCurveRef::Adopt(new FloatCurve());
  CopyDescriptorAs<FlareElementDescriptor>(&elementTo, &elementFrom);
  EXPECT_EQ(elementTo.textureName, "glow");
  EXPECT_EQ(elementTo.curves[0].Get(), elementFrom.curves[0].Get());
  EXPECT_EQ(elementFrom.curves[0]->RefCount(), 2);
}

// The CPU emitter descriptor copies its plain running values as one block
// and skips lists that are empty on both sides: every group must still copy,
// and a list emptied at the source must empty the destination.
TEST(DescriptorCopies, CpuEmitterDescriptorByTheMemberRules) {
  EmitterSettings from;
  EmitterSettings to;
  from.name = "sparks";
  from.meshName = "a mesh name longer than the inline buffer";
  from.materialName = "short";
  to.materialName = "a long material name held on the heap";
  from.rateMin = 3.0f;
  from.farFade.start = 40.0f;
  from.maximumLength = 7.0f;
  from.colour[1].constant = Color{1.0f, 2.0f, 3.0f, 4.0f};
  from.deathChildren.push_back(ChildEntry{EngineString("smoke"), 2});
  from.trailNames.push_back(EngineString("trail"));
  to.eventLists[1].push_back(EmitterEvent{EngineString("old"), 1});
  from.links.firstLinks.entries.push_back({InternedString::FromCString("a"), {EngineString("right"), 3}});
  from.rateCurve = FloatCurveRef::Adopt(new FloatCurve());
  from.appearance.flat.appearance.floatOrCurve.curve = FloatCurveRef::Adopt(new FloatCurve());
  FloatCurve* onlyTheDestinations = new FloatCurve();
  onlyTheDestinations->AddRef();  // watched here until the copy drops the destination's count
  to.layers[2].animation.frameCurve = FloatCurveRef::Adopt(onlyTheDestinations);
  ASSERT_TRUE(from.constantSlot.Allocate());
  ASSERT_TRUE(to.constantSlot.Allocate());
  const int32_t before = GetParticleTable(TableKind::C).InUseCount();

  CopyDescriptorAs<EmitterSettings>(&to, &from);
  EXPECT_EQ(to.name, "sparks");
  EXPECT_EQ(to.meshName, from.meshName);
  EXPECT_EQ(to.materialName, "short");  // a short text into a heap buffer
  EXPECT_EQ(to.rateMin, 3.0f);
  EXPECT_EQ(to.farFade.start, 40.0f);
  EXPECT_EQ(to.maximumLength, 7.0f);
  EXPECT_EQ(to.colour[1].constant.y, 2.0f);
  ASSERT_EQ(to.deathChildren.size(), 1u);
  EXPECT_EQ(to.deathChildren[0].name, "smoke");
  EXPECT_EQ(to.trailNames.size(), 1u);
  EXPECT_TRUE(to.eventLists[1].empty());  // emptied by an empty source
  ASSERT_EQ(to.links.firstLinks.entries.size(), 1u);
  EXPECT_EQ(to.rateCurve.Get(), from.rateCurve.Get());
  EXPECT_EQ(from.rateCurve->RefCount(), 2);
  EXPECT_EQ(from.appearance.flat.appearance.floatOrCurve.curve->RefCount(), 2);
  EXPECT_FALSE(to.layers[2].animation.frameCurve);
  EXPECT_EQ(onlyTheDestinations->RefCount(), 1);  // only ours is left
  CountedObject::Release(onlyTheDestinations);
  EXPECT_EQ(to.constantSlot.handle, NoTableSlot);
  EXPECT_EQ(GetParticleTable(TableKind::C).InUseCount(), before - 1);  // the destination's slot went back
  EXPECT_EQ(to.RefCount(), 1);

  // Copying again, and onto itself, changes no count.
  CopyDescriptorAs<EmitterSettings>(&to, &from);
  CopyDescriptorAs<EmitterSettings>(&from, &from);
  EXPECT_EQ(from.rateCurve->RefCount(), 2);
  EXPECT_EQ(from.appearance.flat.appearance.floatOrCurve.curve->RefCount(), 2);
  EXPECT_EQ(from.meshName, "a mesh name longer than the inline buffer");
  EXPECT_EQ(from.deathChildren.size(), 1u);
}

}  // namespace
namespace {

TEST(TrackTypes, EveryTypeMakesItsDescriptorAndPlayer) {
  RegisterTrackTypes();
  TypeCatalogue* scalars = GetParameterTrackClassDesc();
  TypeCatalogue* colours = GetFloat4TrackClassDesc();
  int32_t timed = 0;
  int32_t indirect = 0;
  for (int kind = 1; kind <= 6; ++kind) {
    for (int run = 1; run <= 3; ++run) {
      const std::string name = std::string("K").append(std::to_string(kind)).append("R").append(std::to_string(run));
      TypedMemberDesc* member = scalars->FindTypedMember(name);
      ASSERT_NE(member, nullptr) << name;
      EXPECT_EQ(member->parentName, std::string("K").append(std::to_string(kind)).c_str());
      TypedInstance* player = CreateInstanceFromEntry(scalars, member);
      ASSERT_NE(player, nullptr) << name;
      timed += dynamic_cast<TimelinePlayer*>(player) != nullptr ? 1 : 0;
      indirect += dynamic_cast<IndirectParameterTrackPlayer*>(player) != nullptr ? 1 : 0;
      delete player;
      CatalogueDescriptorRef a = member->CreateDescriptor();
      CatalogueDescriptorRef b = member->CreateDescriptor();
      a.As<TrackDescriptor>()->constant.x = 4.0f;
      member->copyDescriptor(b.Get(), a.Get());
      EXPECT_EQ(b.As<TrackDescriptor>()->constant.x, 4.0f);
    }
  }
  EXPECT_EQ(timed, 6);      // K2 and K3
  EXPECT_EQ(indirect, 9);   // K4, K5, K6
  TypedInstance* p2 = CreateInstanceFromEntry(colours, colours->FindTypedMember("P2"));
  EXPECT_NE(dynamic_cast<TimelinePlayer*>(p2), nullptr);
  delete p2;
  const int32_t count = scalars->MemberCount();
  RegisterTrackTypes();
  EXPECT_EQ(scalars->MemberCount(), count);
}

}  // namespace
namespace {

TEST(GpuEmitterBlocks, TableHelpersMatricesAndColliders) {
  std::vector<uint32_t> ramps(512, 0);
  ColourSource constant;
  FillColorRampAt(ramps.data(), 1, constant);
  EXPECT_EQ(ramps[255], 0u);
  EXPECT_EQ(ramps[256], 0xffffffffu);
  ColourSource missing;
  missing.hasRampPointer = true;  // a ramp pointer without a ramp writes nothing
  ramps[0] = 3;
  FillColorRampAt(ramps.data(), 0, missing);
  EXPECT_EQ(ramps[0], 3u);

  float tables[3][64];
  FloatCurve* curve = new FloatCurve();
  curve->samples[5] = 9.0f;
  const FloatCurveRef ref = FloatCurveRef::Adopt(curve);
  CopyCurveOrConstant(tables, 0, true, ref, 2.0f);
  CopyCurveOrConstant(tables, 1, false, ref, 2.0f);
  CopyCurveOrZero(tables, 2, 0, ref);
  EXPECT_EQ(tables[0][5], 9.0f);
  EXPECT_EQ(tables[1][5], 2.0f);
  EXPECT_EQ(tables[2][5], 0.0f);

  const float rows[24] = {1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
  const Matrix4 first = MatrixFromRows(rows);
  EXPECT_EQ(first.m[0][3], 0.0f);  // the affine finish
  EXPECT_EQ(MatrixFromSecondRows(rows).m[1][1], 2.0f);

  GpuColliderList list;
  list.count = 1;
  GpuCollider& collider = list.colliders[0];
  collider.type = 3;
  collider.extentMax = Float3{2, 2, 2};
  collider.translation = Float3{0, 0, 5};
  collider.parameters[0] = 0.25f;
  collider.parameters[1] = 0.5f;
  collider.flags[0] = 1;
  collider.flags[2] = 7;
  collider.pair = Float2{3.0f, 4.0f};
  collider.last = 6.0f;
  uint8_t records[2][144];
  BuildColliderTransforms(records, list);
  auto word = [&records](int32_t record, size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, records[record] + offset, 4);
    return value;
  };
  int32_t type = 0;
  std::memcpy(&type, records[0] + ColliderTypeOffset, 4);
  EXPECT_EQ(type, 3);
  std::memcpy(&type, records[1] + ColliderTypeOffset, 4);
  EXPECT_EQ(type, -1);
  std::memcpy(&type, records[1] + ColliderTypeOffset + 4, 4);
  EXPECT_EQ(type, 0);
  // The matrix and its inverse by columns: the scale, then the translation
  // at the end of the third column.
  EXPECT_EQ(word(0, 0), 2.0f);
  EXPECT_EQ(word(0, 44), 5.0f);
  EXPECT_EQ(word(0, 48), 0.5f);
  EXPECT_EQ(word(0, 92), -2.5f);
  // Every parameter has its place.
  EXPECT_EQ(word(0, 100), 0.25f);
  EXPECT_EQ(word(0, 104), 0.5f);
  EXPECT_EQ(records[0][108], 1);
  EXPECT_EQ(records[0][110], 7);
  EXPECT_EQ(word(0, 112), 3.0f);
  EXPECT_EQ(word(0, 116), 4.0f);
  EXPECT_EQ(word(0, 120), 6.0f);
  const float packed = PackFloat2AsHalves(Float2{1.0f, 2.0f});
  uint32_t bits;
  std::memcpy(&bits, &packed, 4);
  EXPECT_EQ(bits, 0x3c004000u);
}

}  // namespace
}  // namespace engine

#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"

namespace engine {
namespace {

struct OwnerObject {
  WeakRefBlock* weak = nullptr;
  ~OwnerObject() { WeakRefBlock::DetachTarget(&weak); }
};

TEST(ParticleSystemScript, HandlesDoNothingOnceTheOwnerIsGone) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef handleClass = vm.CreateClass("ParticleSystemHandle");
  DefineEffectScriptClass(EffectScriptClassId::ParticleSystemHandle, handleClass.Get());
  EffectOwnerHooks hooks;
  hooks.weakSlotOf = [](EffectOwner* owner) { return &reinterpret_cast<OwnerObject*>(owner)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  {
    auto owner = std::make_unique<OwnerObject>();
    ParticleSystemInstance system;
    system.AssignDescriptor(CatalogueDescriptorRef::Adopt(new ParticleSystemDescriptor()));
    system.OnAttach(reinterpret_cast<EffectOwner*>(owner.get()), nullptr);
    ScriptRef handle;
    ASSERT_TRUE(system.CreateScriptHandle(&handle));
    EXPECT_EQ(ParticleSystemHandle::Resolve(&handle), &system);
    ParticleSystemHandle::SetColorScale(&handle, 3.0f);
    EXPECT_EQ(system.colorScale, 3.0f);
    ParticleSystemHandle::SetAlphaScale(&handle, 5.0f);
    EXPECT_EQ(system.alphaScale, PlayProbabilityBound);  // kept within the bound
    // A script's scale that is not finite is refused and every scale kept.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      for (uint32_t method : {HandleIntensityMethodHash, HandleColourFactorMethodHash, HandleAuxiliaryFactorMethodHash}) {
        const int32_t errors = vm.ErrorCount();
        ScriptValue argument = ScriptValue::FromFloat(bad);
        ScriptValue result;
        vm.InvokeByHash(handle.Get(), method, 1, &argument, &result);
        EXPECT_EQ(vm.ErrorCount(), errors + 1) << std::hex << method << " " << bad;
        vm.ClearError();
      }
      EXPECT_EQ(system.colorScale, 3.0f) << bad;
      EXPECT_EQ(system.alphaScale, PlayProbabilityBound) << bad;
      EXPECT_EQ(system.auxiliaryScale, 1.0f) << bad;
    }
    ScriptValue half = ScriptValue::FromFloat(0.5f);
    ScriptValue none;
    vm.InvokeByHash(handle.Get(), HandleAuxiliaryFactorMethodHash, 1, &half, &none);
    EXPECT_EQ(system.auxiliaryScale, 0.5f) << "a finite scale goes through the same call";
    owner.reset();
    EXPECT_EQ(ParticleSystemHandle::Resolve(&handle), nullptr);
    ParticleSystemHandle::SetColorScale(&handle, 7.0f);
    EXPECT_EQ(system.colorScale, 3.0f);
  }
  SetEffectOwnerHooks(previousHooks);
  // An object of the slot's class; the out reference is cleared first, and
  // an empty slot gives none.
  ScriptRef made;
  CreateEffectClassObject(EffectScriptClassId::ParticleSystemHandle, &made);
  ASSERT_NE(made.Get(), nullptr);
  EXPECT_EQ(made->refCount, 1);
  CreateEffectClassObject(EffectScriptClassId::ParticleHookB, &made);
  EXPECT_EQ(made.Get(), nullptr);
  uint32_t hash = 0;
  EXPECT_EQ(*GetEffectClassNameHash(&hash), 0x7ad98104u);
  WithdrawEffectScriptClass(EffectScriptClassId::ParticleSystemHandle);
  EXPECT_TRUE(EffectScriptClassSlot(EffectScriptClassId::ParticleSystemHandle).IsNull());
  handleClass = ClassRef();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine

#include "effects/particles/particle_math.h"
#include "effects/runtime/effect_helpers.h"

namespace engine {
namespace {

TEST(EffectHelpers, FindsAndPackedEntries) {
  int a = 0, b = 0, c = 0;
  int* items[3] = {&a, &b, &c};
  EXPECT_EQ(FindPointerIndex(items, 3, &c), 2);
  EXPECT_EQ(FindPointerIndex(items, 0, &a), -1);
  const EngineString names[3] = {EngineString("alpha"), EngineString("beta"), EngineString("gamma")};
  auto name = [](const EngineString& s) -> const EngineString& { return s; };
  EXPECT_EQ(FindByText(names, 3, "beta", name), 1);
  EXPECT_EQ(FindByText(names, 3, nullptr, name), -1);
  EXPECT_EQ(FindSortedByName(names, 3, "gamma", name), 2);
  EXPECT_EQ(FindSortedByName(names, 3, "delta", name), -1);
  PackedEntry entry{};
  InitPackedEntry(entry);
  EXPECT_EQ(entry.key, -1);
  EXPECT_GT(entry.distance, 1e38f);
  const float back = HalfToFloat(entry.randomHalf);
  EXPECT_GE(back, -1.001f);
  EXPECT_LE(back, 1.001f);
}

}  // namespace
}  // namespace engine
