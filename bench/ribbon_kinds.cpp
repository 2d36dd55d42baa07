// The ribbon kinds rebuilt every frame: an animated lightning bolt of 8
// levels with branches, 256 beams and 256 ballistic arcs of up to 512
// points; and module settings records read from the tagged stream next to
// protobuf-lite parsing the same fields, and ribbon settings records read
// with their baking.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "effects/modules/module_settings.h"
#include "effects/records/descriptor_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#if HAVE_PROTOBUF
#include "ribbon_kinds.pb.h"
#endif

namespace {

using namespace engine;

// Just a non-null address with no object behind it: it may be stored and compared, but reading
// through it would be undefined.
EffectOwner* const SomeOwner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});

// An effect with its settings and scene node, ready to tick. The effect keeps the address of this
// object's own node, and the destructor gives up the effect's reference, so a Made must not be
// copied or moved. The vectors below are therefore built at their final size and never grown.
template <class Effect, class Settings>
struct Made {
  Effect* effect = new Effect();
  Settings* settings = new Settings();
  SceneNode node;
  Made() {
    // At a step of 1/60, 1.0e6 takes 60 million ticks to pass, so expiry stays out of the measured
    // work.
    settings->lifetime = 1.0e6f;
    settings->duration = 1.0e6f;
    // The destructor releases only the effect, so the settings are held through this descriptor.
    // The raw pointer stays beside it so that a benchmark can change fields after construction.
    effect->descriptor = CatalogueDescriptorRef::Adopt(settings);
    effect->state |= EffectPlaying;
    effect->owner = SomeOwner;
    effect->attachNode = &node;
    effect->RequestRestart();
  }
  // Members are destroyed after this body, so the node that the effect points to is still alive
  // during the release.
  ~Made() { RibbonEffect::Release(effect); }
};

void BM_AnimatedBoltLevel8(benchmark::State& state) {
  Made<LightningEffect, LightningSettings> bolt;
  // Both ends of the range are equal, which pins the bolt at level 8 for every run.
  bolt.settings->levelRange = Float2{8.0f, 8.0f};
  bolt.settings->animated = true;
  bolt.settings->shapeSettings.settingD = 1.0e6f;
  bolt.settings->maxBranchDepth = 3;
  bolt.settings->branchProbability.constant = 0.05f;
  bolt.settings->noiseRate = 8;
  TransformAttachment* target = NewFixedAttachmentFromParts(Float3{0.0f, 0.0f, 30.0f}, Float3{0.0f, 0.0f, 1.0f});
  bolt.effect->RequestStrike(target);
  // Gives up this function's own reference once the strike is requested; the pointer must not be
  // used below.
  TransformAttachment::Release(target);
  RibbonFrame frame;
  // The first tick after the strike request runs before the loop, so its set-up cost is not timed.
  bolt.effect->Tick(frame, 1.0f / 60.0f);
  int64_t points = 0;
  for (auto _ : state) {
    frame.gameTime += 1.0f / 60.0f;
    bolt.effect->Tick(frame, 1.0f / 60.0f);
    // Reset each frame, so after the loop this holds the last frame's count and not a sum. The
    // item rate below multiplies that one count by the iterations.
    points = 0;
    for (int32_t s = 0; s < bolt.effect->segments.count; ++s) points += bolt.effect->segments.At(s).points.count;
  }
  state.counters["segments"] = bolt.effect->segments.count;
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_AnimatedBoltLevel8);

constexpr int32_t kRibbons = 256;

void BM_Beams256(benchmark::State& state) {
  std::vector<Made<BeamEffect, BeamSettings>> beams(kRibbons);
  for (int32_t i = 0; i < kRibbons; ++i) {
    beams[i].settings->pointSpacing = 0.1f;
    beams[i].settings->maxLength = 100.0f;
    // Seen from the origin the targets lie from 10 units away (i = 0) to about 262 (i = 255, at y
    // 255 and z 61). From i = 96 on they are farther than the maxLength of 100, so the set mixes
    // beams that reach their target with beams cut short.
    beams[i].effect->SetTargetPosition(Float3{0.0f, static_cast<float>(i), 10.0f + 0.2f * static_cast<float>(i)});
  }
  int64_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (auto& beam : beams) {
      beam.effect->Tick(RibbonFrame{}, 1.0f / 60.0f);
      // Reads segment 0 directly, so each beam must have a segment once it has ticked.
      points += beam.effect->segments.At(0).points.count;
    }
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_Beams256);

void BM_Arcs256(benchmark::State& state) {
  std::vector<Made<BallisticArcEffect, BallisticArcSettings>> arcs(kRibbons);
  for (int32_t i = 0; i < kRibbons; ++i) {
    arcs[i].settings->pointSpacing = 0.05f;
    arcs[i].effect->SetAcceleration(Float3{0.0f, -9.8f, 0.0f});
  }
  int64_t points = 0;
  int32_t frame = 0;
  for (auto _ : state) {
    points = 0;
    ++frame;
    for (int32_t i = 0; i < kRibbons; ++i) {
      // The aim moves a little every frame, as while a player aims.
      const float lift = 5.0f + 0.01f * static_cast<float>((frame + i) % 100);
      // The lift stays between 5.00 and 5.99: in frame 1 arc 0 gets 5.01, while arc 99 wraps round
      // to 5.00. Neighbouring arcs differ and each one changes every frame, so no tick can reuse
      // the previous frame's trajectory.
      arcs[i].effect->SetTrajectory(Float3{}, Float3{2.0f, lift, 0.0f}, Float3{RibbonNoTarget, 0.0f, 0.0f});
      arcs[i].settings->maxArcLength = 20.0f;
      arcs[i].effect->Tick(RibbonFrame{}, 1.0f / 60.0f);
      points += arcs[i].effect->segments.At(0).points.count;
    }
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_Arcs256);

// ----- settings records ------------------------------------------------------------

constexpr int32_t kRecords = 100;

// Used for the tagged and the protobuf records alike, so both formats carry the same values. The
// name and maxDistance vary with i; fields not set here keep their defaults.
void Fill(DistanceFadeSettings& s, int32_t i) {
  s.attachNodeName = EngineString::FromInt(i);
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
  s.fadeCurve = KeyframeCurveRef::Adopt(curve);
  s.entryValue = 1.0f;
  s.clampedParamA = 2.0f;
  s.clampedParamB = 3.0f;
  s.fadeStartDistance = 5.0f;
  s.maxDistance = 50.0f + static_cast<float>(i);
  s.entryColour = Color{0.5f, 0.5f, 0.5f, 1.0f};
  s.entryValueB = 0.25f;
}

void BM_SettingsRecordsTagged(benchmark::State& state) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // The records lie back to back with no count before them, so the reader has to read exactly
  // kRecords of the same type.
  for (int32_t i = 0; i < kRecords; ++i) {
    DistanceFadeSettings s;
    Fill(s, i);
    WriteRecordBinary(s, writer);
  }
  std::vector<DistanceFadeSettings> records(kRecords);
  for (auto _ : state) {
    // A new stream and reader for each pass start again at the first record. The destination
    // records are reused, so later passes overwrite filled ones.
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    for (DistanceFadeSettings& record : records) benchmark::DoNotOptimize(ReadRecordBinary(record, reader));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_SettingsRecordsTagged);

// Ribbon settings records read from the stream, each read baking the roles
// its ribbon draws with (render mode, counts, layers, widths, tables); the
// second figure is the baking alone, its share of the read.
void FillRibbon(RibbonSettings& s, int32_t i) {
  s.attachNodeName = EngineString::FromInt(i);
  // The three cycles of 7, 5 and 3 repeat together only after 105 records, so all 100 combinations
  // differ. Record 8, for example, gets mode 1, countValue 7 and settingD 3.
  s.shapeSettings.appearance.mode = i % 7;
  s.shapeSettings.appearance.nameColorOption.countValue = 4 + i % 5;
  s.shapeSettings.settingD = 1.0f + static_cast<float>(i % 3);
  auto* curve = new FloatCurve();
  curve->keys = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  // Baked once its keys are in place and before the settings take the curve.
  curve->Bake();
  s.shapeMotion.motionCurve = FloatCurveRef::Adopt(curve);
}

void BM_RibbonSettingsTagged(benchmark::State& state) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  for (int32_t i = 0; i < kRecords; ++i) {
    BeamSettings s;
    FillRibbon(s, i);
    WriteRecordBinary(s, writer);
  }
  std::vector<BeamSettings> records(kRecords);
  for (auto _ : state) {
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    for (BeamSettings& record : records) benchmark::DoNotOptimize(ReadRecordBinary(record, reader));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_RibbonSettingsTagged);

// Fills the records once, then bakes the same ones on every pass, so BakeStoredBlocks has to be
// repeatable on a record that is already baked.
void BM_RibbonSettingsBakeOnly(benchmark::State& state) {
  std::vector<BeamSettings> records(kRecords);
  for (int32_t i = 0; i < kRecords; ++i) FillRibbon(records[static_cast<size_t>(i)], i);
  for (auto _ : state) {
    for (BeamSettings& record : records) record.BakeStoredBlocks();
    // Nothing reads the baked values, so this makes the compiler treat the writes as seen and keep
    // them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RibbonSettingsBakeOnly);

#if HAVE_PROTOBUF
void BM_SettingsRecordsProtobuf(benchmark::State& state) {
  benchribbons::DistanceFadeList source;
  for (int32_t i = 0; i < kRecords; ++i) {
    DistanceFadeSettings s;
    Fill(s, i);
    benchribbons::DistanceFade* out = source.add_items();
    out->set_name(std::string(s.attachNodeName.View()));
    // This field, the start chance and the pause flag are not set by Fill, so the defaults of the
    // settings are what gets copied.
    out->set_auto_start(s.playOnAttach);
    out->set_start_chance(s.playChance);
    out->set_ignore_pause(s.alwaysVisible);
    for (const Float2& key : s.fadeCurve->keys) {
      benchribbons::Key* k = out->add_fade_curve();
      k->set_time(key.x);
      k->set_value(key.y);
    }
    out->set_entry_value(s.entryValue);
    out->set_param_a(s.clampedParamA);
    out->set_param_b(s.clampedParamB);
    out->set_fade_start(s.fadeStartDistance);
    out->set_max_distance(s.maxDistance);
    benchribbons::Colour* c = out->mutable_colour();
    c->set_r(s.entryColour.x);
    c->set_g(s.entryColour.y);
    c->set_b(s.entryColour.z);
    c->set_a(s.entryColour.w);
    out->set_value_b(s.entryValueB);
  }
  const std::string bytes = source.SerializeAsString();
  benchribbons::DistanceFadeList list;
  // One message is parsed into again and again. ParseFromString clears it first, so items do not
  // pile up, and memory from earlier passes can be reused.
  for (auto _ : state) benchmark::DoNotOptimize(list.ParseFromString(bytes));
  state.SetItemsProcessed(state.iterations() * kRecords);
  // Counts protobuf's own encoded size, which need not match the tagged stream's. Compare the two
  // formats by items a second, not by bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SettingsRecordsProtobuf);
#endif

}  // namespace
