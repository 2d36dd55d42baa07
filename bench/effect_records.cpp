// Effect value types read from the tagged binary stream, next to protobuf
// parsing the same records; 1,000 gameplay request definitions read from
// their binary form, next to protobuf-lite parsing the same fields; a
// 50-emitter set read and written in the stream, next to protobuf-lite
// parsing the same fields; an entry table module of 100 entries read and
// written in the stream, next to protobuf-lite parsing the same fields (one
// benchmark timing both, with their ratio); a set of 50 compact emitters read and written
// back, next to protobuf-lite parsing the same fields; the frame step over an
// empty emitter table, next to a plain scan of as many pointers; the flare
// manager's per-frame update of many flares in two views; and the flare
// frame: 2,000 flares updated by the flare job on 1 and on 8 workers (the
// 8-worker speed-up), with one view's query pass and read-back and draw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "effects/particles/emitter_settings.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/emitter_table.h"
#include "effects/records/descriptor_records.h"
#include "effects/records/module_records.h"
#include "effects/records/record_format.h"
#include "effects/gameplay/effect_records.h"
#include "effects/runtime/flare_frame.h"
#include "effects/runtime/flare_manager.h"
#include "engine/jobs/core_job.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/effect_types.h"
#if HAVE_PROTOBUF
#include "effect_records.pb.h"
#endif

namespace {

using namespace engine;

// One record of the tagged-stream benchmark. Fields hands the visitor a name and a reference for
// each member, and Self is deduced, so one list serves a const record being written and a mutable
// one being filled. BM_ProtobufRecords copies the same four members into its message, so a member
// added here has to be added there too, or the two benchmarks stop parsing the same data.
struct Small {
  static constexpr uint32_t TypeHash = 0x5a11u;
  float a = 0.0f;
  int32_t b = 0;
  bool c = false;
  float d = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("a", self.a);
    v("b", self.b);
    v("c", self.c);
    v("d", self.d);
  }
};

// Root record around the vector, the counterpart of benchrecords::SmallList, so that both formats
// parse one top-level object holding kRecords nested ones.
struct SmallList {
  static constexpr uint32_t TypeHash = 0x11575u;
  std::vector<Small> items;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("items", self.items);
  }
};

constexpr int kRecords = 10000;

// The values depend on the index so that the records differ: record 3 is {1.5, 3, true, -0.75}.
// The braces fill Small in declaration order, so moving a member there changes which value it
// receives here.
SmallList MakeList() {
  SmallList list;
  list.items.resize(kRecords);
  for (int i = 0; i < kRecords; ++i) list.items[static_cast<size_t>(i)] = Small{i * 0.5f, i, (i & 1) != 0, -i * 0.25f};
  return list;
}

// Writing happens once, before the loop, so the timed part is the read. The list lives outside the
// loop, so a pass fills the object left by the pass before; BM_ProtobufRecords reuses its message
// in the same way, which keeps the two comparable.
void BM_TaggedRecords(benchmark::State& state) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(MakeList(), writer);
  SmallList list;
  for (auto _ : state) {
    // A new stream and reader per pass start at the first byte. A reader kept across passes would
    // stand at the end of the data after the first one.
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(ReadTagged(list, reader));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  // Bytes per second rests on this format's own encoded size, which need not equal protobuf's for
  // the same records. Items per second is the figure to compare between the two.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_TaggedRecords);

#if HAVE_PROTOBUF
void BM_ProtobufRecords(benchmark::State& state) {
  benchrecords::SmallList source;
  // Looping over a member of the temporary list is valid: binding the range to the member keeps
  // the whole temporary alive until the loop ends. A function returning a reference into the
  // temporary would not extend its life in the same way before C++23.
  for (const Small& item : MakeList().items) {
    benchrecords::Small* out = source.add_items();
    out->set_a(item.a);
    out->set_b(item.b);
    out->set_c(item.c);
    out->set_d(item.d);
  }
  const std::string bytes = source.SerializeAsString();
  benchrecords::SmallList list;
  for (auto _ : state) benchmark::DoNotOptimize(list.ParseFromString(bytes));
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ProtobufRecords);
#endif

// ----- a 50-emitter set ---------------------------------------------------------

constexpr int kEmitters = 50;

// A particle system of kEmitters emitters of one type, each named by its
// index, with a half-second to (1 + index)-second life, filled further by
// `fill` (emitter settings, index).
template <class Settings, class Fill>
CatalogueDescriptorRef MakeSetOf(const char* emitterTypeName, Fill fill) {
  // The FindMember results below are dereferenced without a check, so both registrations come
  // first. They run again whenever another benchmark builds a set, or the library calls a
  // benchmark function again to settle its iteration count, so they have to tolerate repeated
  // calls.
  RegisterObjectEffectTypes();
  RegisterEmitterTypes();
  CatalogueDescriptorRef set = GetEffectModuleClassDesc()->FindMember(ParticleSystemTypeName)->CreateDescriptor();
  // A borrowed pointer into the record that `set` holds; returning `set` passes the record on to
  // the caller. `e` below stands in the same relation to `emitter`.
  auto* s = set.As<ParticleSystemDescriptor>();
  s->attachNodeName = "bench";
  for (int i = 0; i < kEmitters; ++i) {
    CatalogueDescriptorRef emitter = GetEmitterClassDesc()->FindMember(emitterTypeName)->CreateDescriptor();
    auto* e = emitter.As<Settings>();
    e->name = EngineString::FromInt(i);
    // Emitter 0 gets {0.5, 1} and emitter 49 gets {0.5, 50}. BM_ProtobufEmitterSet and
    // BM_ProtobufCompactSet repeat this formula by hand and have to change with it.
    e->life.duration = {0.5f, 1.0f + static_cast<float>(i)};
    // Runs after the common settings, so `fill` can override them, and before the emitter joins
    // the set.
    fill(*e, i);
    s->emitters.push_back(EmitterEntry{EngineString::FromInt(i), emitter});
  }
  return set;
}

// The full-size emitters: default settings apart from one vector, one link and one named
// reference. The link names the next index, so emitter 0 points to "1", and emitter 49 to "50",
// which is no emitter of the set. BM_ProtobufEmitterSet writes the same three additions as
// literals.
CatalogueDescriptorRef MakeEmitterSet() {
  return MakeSetOf<EmitterSettings>(CpuEmitterTypeName, [](EmitterSettings& e, int i) {
    e.particleMotion.vectorC = {0.0f, -9.8f, 0.0f};
    e.links.thirdLinks.entries.push_back({InternedString::FromCString("next"), {EngineString::FromInt(i + 1), 1}});
    e.namedReferences.entries.push_back({InternedString::FromCString("texture"), {EngineString("smoke")}});
  });
}

// The set is built and written on the first call, and later calls return the same stream, so
// repeated runs of the benchmark skip that work. The stream is held by a static pointer and is not
// deleted, which leaves it valid during static destruction.
MemoryStream& EmitterSetBytes() {
  static MemoryStream* stream = [] {
    auto* out = new MemoryStream();
    TaggedBinaryWriter writer(*out);
    // The temporary reference returned by MakeEmitterSet lives until the end of this statement, so
    // the record stays alive for the whole write.
    WriteRecordBinary(*MakeEmitterSet().Get(), writer);
    return out;
  }();
  return *stream;
}

void BM_EmitterSetRead(benchmark::State& state) {
  // Comes before the type lookup because the first call builds the set and thereby registers the
  // types that the lookup needs.
  MemoryStream& bytes = EmitterSetBytes();
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember(ParticleSystemTypeName);
  for (auto _ : state) {
    // A new record per pass, so its creation and destruction count towards the time.
    // BM_ProtobufEmitterSet likewise constructs its message inside the loop.
    CatalogueDescriptorRef set = type->CreateDescriptor();
    MemoryStream in(bytes.Data(), bytes.ByteSize());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(ReadRecordBinary(*set.Get(), reader));
  }
  state.SetItemsProcessed(state.iterations() * kEmitters);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.ByteSize()));
}
BENCHMARK(BM_EmitterSetRead);

void BM_EmitterSetWrite(benchmark::State& state) {
  const CatalogueDescriptorRef set = MakeEmitterSet();
  MemoryStream out;
  for (auto _ : state) {
    // Empties the output before each write; without it the stream would grow by one whole set per
    // iteration and the time would include that growth.
    out.Clear();
    TaggedBinaryWriter writer(out);
    WriteRecordBinary(*set.Get(), writer);
    benchmark::DoNotOptimize(out.ByteSize());
  }
  state.SetItemsProcessed(state.iterations() * kEmitters);
}
BENCHMARK(BM_EmitterSetWrite);

#if HAVE_PROTOBUF
// Spells out, field by field, the content that MakeEmitterSet gets from defaults and its own
// additions. Nothing ties the two together: when a default or an added value changes there, the
// literals here have to follow, or the formats parse different data. Building and serializing
// happen once before the loop, so that the long fill is not timed.
void BM_ProtobufEmitterSet(benchmark::State& state) {
  benchrecords::EmitterSet source;
  source.set_name("bench");
  source.set_start_chance(1.0f);
  source.set_loop(true);
  source.set_param_a(1.0f);
  source.set_chance(1.0f);
  for (int i = 0; i < kEmitters; ++i) {
    source.add_entry_names(std::to_string(i));
    benchrecords::Emitter* e = source.add_emitters();
    e->set_name(std::to_string(i));
    e->set_first_factor(1.0f);
    e->set_second_factor(1.0f);
    e->set_first_mode(0);
    e->set_second_mode(0);
    // The switches are a repeated field, so their order is their only identity; inserting a value
    // shifts those after it. The repeated motion values and weights further down work the same
    // way.
    for (bool flag : {true, false, false, true, true, false, false}) e->add_switches(flag);
    benchrecords::Emission* emission = e->mutable_emission();
    emission->set_max_particles(0);
    emission->set_cone_angle(0.0f);
    emission->set_flag(false);
    emission->set_scalar(5000.0f);
    // Both speeds get the same mode and pair, so one loop over the two sub-message pointers fills
    // them.
    for (benchrecords::PairChoice* speed : {emission->mutable_first_speed(), emission->mutable_second_speed()}) {
      speed->set_mode(0);
      speed->mutable_value()->set_x(0.0f);
      speed->mutable_value()->set_y(1.0f);
    }
    emission->set_rate_mode(0);
    emission->mutable_steady()->set_x(0.0f);
    emission->mutable_steady()->set_y(0.0f);
    emission->set_source_mode(0);
    emission->set_source_term(0);
    emission->set_operand_mode(0);
    emission->mutable_operand()->set_x(0.0f);
    emission->set_start_offset(0.0f);
    emission->set_start_offset_spread(0.0f);
    emission->set_random_offset(0.0f);
    emission->mutable_random_offset_scale()->set_x(0.0f);
    benchrecords::FlatAppearance* a = e->mutable_appearance();
    // Small fillers for message shapes that recur in the appearance. They write through the
    // pointer they are given and keep no state, so the same one can fill several sub-messages.
    auto sheet = [](benchrecords::SheetSetting* setting) {
      setting->set_sheet("");
      setting->set_index(-1);
      setting->set_first_mode(0);
      setting->set_first_choice(0);
      setting->set_second_mode(0);
      setting->set_second_choice(0);
    };
    auto pair = [](benchrecords::PairChoice* choice, float x, float y) {
      choice->set_mode(0);
      choice->mutable_value()->set_x(x);
      choice->mutable_value()->set_y(y);
    };
    auto vec4 = [](benchrecords::Vec4* v, float x, float y, float z, float w) {
      v->set_x(x);
      v->set_y(y);
      v->set_z(z);
      v->set_w(w);
    };
    a->set_mode(0);
    a->set_flag(false);
    a->set_also_flag(true);
    a->set_kind_flag(false);
    a->set_visual_flag(false);
    // Calling a mutable_ accessor marks the sub-message as present, so it is serialized and parsed
    // as a nested message even where the values put into it are zero. Dropping such a line would
    // take a nested message out of the parser's work.
    sheet(a->mutable_visual_setting());
    a->mutable_visual_value()->set_mode(0);
    a->mutable_visual_value()->set_value(1.0f);
    a->set_duration(0.5f);
    sheet(a->mutable_setting());
    a->set_size(0.0f);
    a->set_size_spread(0.0f);
    a->set_shape(0);
    a->set_depth_fade(10.0f);
    a->set_stretch(0.0f);
    a->set_softness(0.0f);
    a->set_fill(0);
    a->set_faces_camera(true);
    a->set_lit(false);
    a->set_tint_mode(0);
    vec4(a->mutable_tint(), 1.0f, 1.0f, 1.0f, 1.0f);
    a->set_start_mode(0);
    a->mutable_start_range()->set_x(0.0f);
    a->mutable_start_range()->set_y(0.0f);
    a->set_brightness(1.0f);
    a->set_glow(0.0f);
    vec4(a->mutable_edge_color(), 0.0f, 0.0f, 0.0f, 1.0f);
    a->set_edge_width(0.0f);
    a->mutable_opacity()->set_mode(0);
    a->mutable_opacity()->set_value(0.0f);
    a->set_named_flag(false);
    sheet(a->mutable_named());
    a->set_near(0.0f);
    a->set_far(100.0f);
    a->set_strength(1.0f);
    vec4(a->mutable_block_color(), 1.0f, 1.0f, 1.0f, 1.0f);
    a->set_block_scale(1.0f);
    a->set_block_offset(0.0f);
    a->set_label_flag(false);
    a->set_label_mode(0);
    a->set_label_text("default");
    a->set_short_flag(false);
    a->set_short_second_flag(false);
    sheet(a->mutable_short_setting());
    pair(a->mutable_short_value(), 1.0f, 1.0f);
    pair(a->mutable_weighted(), 0.0f, 0.0f);
    a->set_weight(0.0f);
    a->set_amount(0.0f);
    a->set_second_flag(false);
    sheet(a->mutable_second_setting());
    pair(a->mutable_second_value(), 0.5f, 0.5f);
    a->set_triple_flag(false);
    a->mutable_triple()->set_x(1.0f);
    a->mutable_triple()->set_y(0.0f);
    a->mutable_triple()->set_z(1.0f);
    a->set_spins(false);
    a->set_random_direction(true);
    a->mutable_angle()->set_x(0.0f);
    a->mutable_spin_speed()->set_x(0.0f);
    a->set_drag(0.0f);
    a->set_follows_velocity(false);
    a->set_driven_input(0);
    pair(a->mutable_driven_range(), 1.0f, 1.0f);
    a->set_aligns_to_axis(false);
    a->mutable_axis()->set_x(1.0f);
    a->set_axis_blend(0.0f);
    e->mutable_duration()->set_x(0.5f);
    // The same span as in MakeSetOf: 0.5 up to 1 plus the index.
    e->mutable_duration()->set_y(1.0f + static_cast<float>(i));
    e->set_size_kind(0);
    e->mutable_size_range()->set_y(1.0f);
    e->set_size_rate(0.0f);
    e->set_option_b(true);
    e->mutable_flagged_range()->set_x(0.0f);
    e->set_flag_b(true);
    e->mutable_acceleration()->set_y(-9.8f);
    e->set_drag(0.0f);
    for (float value : {0.0f, 0.0f, 0.0f, 1.0f}) e->add_motion_values(value);
    e->set_motion_index(-1);
    // The value is zero, but the call still makes the sub-message present, and that gives the
    // parser one more nested object to build.
    e->mutable_extra_first()->set_x(0.0f);
    e->mutable_extra_second()->set_x(0.0f);
    e->set_factor_kind(0);
    e->set_factor_value(0.0f);
    for (float weight : {1.0f, 0.0f, 0.0f}) e->add_weights(weight);
    e->set_chance(1.01f);
    for (benchrecords::Fade* fade : {e->mutable_near_fade(), e->mutable_far_fade()}) {
      fade->set_start(4.0f);
      fade->set_end(2.0f);
      fade->set_size(1.0f);
      fade->set_factor(1.0f);
      fade->set_alpha(1.0f);
      fade->set_extra(0.0f);
    }
    e->mutable_distance_range()->set_y(1000.0f);
    e->set_anchor_kind(0);
    e->set_anchor_name("");
    e->set_anchor_mode(0);
    // The link and the reference added by MakeEmitterSet, with the same keys and the same index +
    // 1 as the target name.
    benchrecords::Link* link = e->add_third_links();
    link->set_key("next");
    link->set_object_name(std::to_string(i + 1));
    link->set_value(1);
    benchrecords::Link* reference = e->add_named_references();
    reference->set_key("texture");
    reference->set_object_name("smoke");
  }
  const std::string bytes = source.SerializeAsString();
  for (auto _ : state) {
    // Declared inside the loop so that a pass pays for building and destroying the message, as
    // BM_EmitterSetRead does for its record.
    benchrecords::EmitterSet set;
    benchmark::DoNotOptimize(set.ParseFromString(bytes));
  }
  state.SetItemsProcessed(state.iterations() * kEmitters);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ProtobufEmitterSet);
#endif

// ----- 50 compact emitters --------------------------------------------------------

CatalogueDescriptorRef MakeCompactSet() {
  // The index parameter is left unnamed because these emitters differ only in what MakeSetOf sets,
  // the name and the duration. It has to stay in the signature, since MakeSetOf passes it to every
  // fill.
  return MakeSetOf<GpuEmitterDescriptor>(GpuEmitterTypeName, [](GpuEmitterDescriptor& e, int) {
    e.motion.vectorC = {0.0f, -9.8f, 0.0f};
    e.entryList.entries.entries.push_back({InternedString::FromCString("texture"), EntrySettingsParams{}});
    // Index 0 is the entry pushed on the line above as long as a new emitter's list starts empty.
    // If the defaults ever contain entries, this has to address the last one instead.
    e.entryList.entries.entries[0].value.nameReference.referenceName = "smoke";
  });
}

// One compact set read and written back in the stream per iteration.
void BM_CompactSetReadWrite(benchmark::State& state) {
  MemoryStream bytes;
  {
    // The scope ends the writer before its bytes are read. The block also has to precede the type
    // lookup below, because MakeCompactSet registers the types.
    TaggedBinaryWriter writer(bytes);
    WriteRecordBinary(*MakeCompactSet().Get(), writer);
  }
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember(ParticleSystemTypeName);
  MemoryStream out;
  for (auto _ : state) {
    CatalogueDescriptorRef set = type->CreateDescriptor();
    MemoryStream in(bytes.Data(), bytes.ByteSize());
    TaggedBinaryReader reader(in);
    // The record filled here is the one written back below, so the write depends on this read
    // having filled it.
    benchmark::DoNotOptimize(ReadRecordBinary(*set.Get(), reader));
    out.Clear();
    TaggedBinaryWriter writer(out);
    WriteRecordBinary(*set.Get(), writer);
    benchmark::DoNotOptimize(out.ByteSize());
  }
  state.SetItemsProcessed(state.iterations() * kEmitters);
  // Counts the bytes read and leaves out those written back, although the time covers both
  // directions.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.ByteSize()));
}
BENCHMARK(BM_CompactSetReadWrite);

#if HAVE_PROTOBUF
// Holds the same content as MakeCompactSet, written as literals that have to be kept in step with
// it and with the emitter defaults. The loop times parsing alone, while BM_CompactSetReadWrite
// also writes the set back, so their times per iteration cover different amounts of work.
void BM_ProtobufCompactSet(benchmark::State& state) {
  benchrecords::CompactEmitterSet source;
  source.set_name("bench");
  auto pair = [](benchrecords::Pair* p, float x, float y) {
    p->set_x(x);
    p->set_y(y);
  };
  auto vec3 = [](benchrecords::Vec3* v, float x, float y, float z) {
    v->set_x(x);
    v->set_y(y);
    v->set_z(z);
  };
  for (int i = 0; i < kEmitters; ++i) {
    benchrecords::CompactEmitter* e = source.add_emitters();
    e->set_name(std::to_string(i));
    e->set_switch2(false);
    e->set_first_factor(1.0f);
    e->set_second_factor(1.0f);
    e->set_switch1(true);
    e->set_integer_a(0);
    e->set_value_i(0.0f);
    e->mutable_range_a()->set_mode(0);
    pair(e->mutable_range_a()->mutable_value(), 1.0f, 1.0f);
    e->mutable_range_b()->set_mode(0);
    pair(e->mutable_range_b()->mutable_value(), 1.0f, 1.0f);
    e->set_rate_kind(0);
    pair(e->mutable_rate_range(), 0.0f, 0.0f);
    e->set_direction_kind(0);
    e->set_axis(5);
    vec3(e->mutable_vector_b(), 0.0f, 0.0f, 0.0f);
    e->set_flag_c(false);
    e->set_sheet("");
    e->set_index(-1);
    e->set_color_kind(0);
    e->mutable_color()->set_x(1.0f);
    e->mutable_color()->set_y(1.0f);
    e->mutable_color()->set_z(1.0f);
    e->mutable_color()->set_w(1.0f);
    e->mutable_float_or_curve()->set_mode(0);
    e->mutable_float_or_curve()->set_value(0.0f);
    e->set_two_way(0);
    e->set_wrapped_flag(true);
    e->set_value_k(0.3f);
    pair(e->mutable_duration(), 0.5f, 1.0f + static_cast<float>(i));
    e->mutable_size()->set_mode(0);
    pair(e->mutable_size()->mutable_value(), 1.0f, 1.0f);
    e->set_value_j(1.0f);
    e->set_flag_b(true);
    pair(e->mutable_flagged_range(), 0.0f, 0.0f);
    vec3(e->mutable_acceleration(), 0.0f, -9.8f, 0.0f);
    e->set_drag(0.0f);
    e->set_flag_d(true);
    e->set_value_m(0.5f);
    e->set_integer_b(5);
    e->set_list_flag(true);
    // One entry per emitter, matching the single entry pushed by MakeCompactSet: key "texture",
    // reference "smoke".
    benchrecords::CompactEntry* entry = e->add_entries();
    entry->set_name("texture");
    entry->set_flag(true);
    entry->set_reference("smoke");
    vec3(entry->mutable_vector_d(), 0.0f, 0.0f, 0.0f);
    vec3(entry->mutable_vector_e(), 0.0f, 0.0f, 0.0f);
    entry->set_vector_flag(false);
    vec3(entry->mutable_vector_g(), 0.0f, 0.0f, 0.0f);
    vec3(entry->mutable_param_a(), 1.0f, 1.0f, 1.0f);
    entry->set_param_b(1.0f);
    entry->set_value_n(0.0f);
    entry->set_flag_e(false);
    entry->set_flag_f(false);
    entry->set_flag_g(false);
    e->set_chance(1.01f);
    e->set_anchor_mode(0);
  }
  const std::string bytes = source.SerializeAsString();
  for (auto _ : state) {
    benchrecords::CompactEmitterSet set;
    benchmark::DoNotOptimize(set.ParseFromString(bytes));
  }
  state.SetItemsProcessed(state.iterations() * kEmitters);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ProtobufCompactSet);
#endif

// ----- an entry table of 100 entries ---------------------------------------------

constexpr int kTableEntries = 100;

// Builds the table that BM_EntryTableReadWrite uses for both formats. Registration comes before
// the lookups, whose results are dereferenced unchecked. Entries share the texture name and differ
// in their key, one coefficient and the end value of a curve.
CatalogueDescriptorRef MakeEntryTable() {
  RegisterObjectEffectTypes();
  RegisterModuleRecordTypes();
  CatalogueDescriptorRef table = GetEffectModuleClassDesc()->FindMember(EntryTableModuleTypeName)->CreateDescriptor();
  auto* t = table.As<EntryTableModuleDescriptor>();
  t->attachNodeName = "bench";
  for (int i = 0; i < kTableEntries; ++i) {
    CatalogueDescriptorRef entry = GetTableEntryClassDesc()->FindMember(EntryDescriptorTypeName)->CreateDescriptor();
    auto* e = entry.As<EntryDescriptor>();
    e->reference.textureB.name = "glow";
    e->quintA.coefO = static_cast<float>(i);
    auto* curve = new KeyframeCurve();
    // Two keys, as (time, value): entry 40 runs from 1 at time 0 to 40 at time 1. The raw curve is
    // handed to the reference on the next line and is not deleted here.
    curve->keys = {{0.0f, 1.0f}, {1.0f, static_cast<float>(i)}};
    e->curvePair.curveA = KeyframeCurveRef::Adopt(curve);
    // The view points into a temporary string that lives until the end of this statement, so it
    // must not be stored and used later. The key is the index as text, "0" to "99".
    t->entryTable.entries.push_back({InternedString::FromText(EngineString::FromInt(i).View()), entry});
  }
  return table;
}

#if HAVE_PROTOBUF
// Copies the fields out of the finished record, so changed values in MakeEntryTable reach the
// protobuf bytes without an edit here. A new field, by contrast, needs its own line in this
// function as well as in the message.
std::string EntryTableProtobufBytes(const EntryTableModuleDescriptor& t) {
  benchrecords::EntryTableModule m;
  auto keys = [](benchrecords::Keys* out, const KeyframeCurveRef& curve) {
    // A missing curve leaves its message empty. The caller has already created that message
    // through its mutable_ accessor, so it is still written, with no times and no values. Entry
    // 3's first curve gives times 0, 1 and values 1, 3.
    if (!curve) return;
    for (const Float2& key : curve->keys) {
      out->add_times(key.x);
      out->add_values(key.y);
    }
  };
  m.set_name(t.attachNodeName.CStr());
  m.set_auto_start(t.playOnAttach);
  m.set_start_chance(t.playChance);
  m.set_ignore_pause(t.alwaysVisible);
  m.set_switch_a(t.switchedPair.switchA);
  // Groups of floats and bools go into repeated fields, so the order in the braces is what
  // identifies a value.
  for (float v : {t.switchedPair.paramA, t.switchedPair.paramB}) m.add_pair(v);
  for (float v : {t.floatTripleA.coefA, t.floatTripleA.coefB, t.floatTripleA.coefC}) m.add_triple_a(v);
  keys(m.mutable_curve_a(), t.curvePairA.curveA);
  keys(m.mutable_curve_b(), t.curvePairA.curveB);
  keys(m.mutable_curve_c(), t.curvePairB.curveA);
  keys(m.mutable_curve_d(), t.curvePairB.curveB);
  for (bool v : {t.switchL, t.switchM, t.switchN}) m.add_switches(v);
  const auto& quad = t.switchedGroup.quad;
  m.set_switch_b(quad.switchB);
  for (float v : {quad.coefG, quad.coefH, quad.coefI, quad.coefJ}) m.add_quad(v);
  const auto& triple = t.switchedGroup.triple;
  m.set_switch_c(triple.switchC);
  for (float v : {triple.coefK, triple.coefL, triple.coefM}) m.add_triple(v);
  for (float v : {t.floatTripleB.coefD, t.floatTripleB.coefE, t.floatTripleB.coefF}) m.add_triple_b(v);
  for (const auto& entry : t.entryTable.entries) {
    const auto* e = entry.object.As<EntryDescriptor>();
    benchrecords::TableEntry* out = m.add_entries();
    out->set_key(std::string(entry.key.View()));
    out->set_switch1(e->switch1);
    out->set_texture(e->reference.textureB.name.CStr());
    out->set_switch_d(e->reference.switchD);
    out->set_switch_e(e->reference.switchE);
    // These four fields get the constant for no record type instead of a value from the entry.
    // That fits the tables MakeEntryTable builds, where no such part is assigned.
    out->set_param_a(NoRecordTypeId);
    out->set_param_d(NoRecordTypeId);
    out->set_param_b(NoRecordTypeId);
    out->set_part_ref(NoRecordTypeId);
    out->set_coef_v(e->colorOrCurve.coefV);
    out->set_coef_w(e->colorOrCurve.coefW);
    for (float v : {e->quintA.quintA, e->quintA.coefO, e->quintA.coefP, e->quintA.coefQ, e->quintA.coefR}) {
      out->add_quint(v);
    }
    out->set_switch_f(e->vectorE.switchF);
    for (float v : {e->vectorE.coefS, e->vectorE.coefT, e->vectorE.coefU}) out->add_vector_e(v);
    keys(out->mutable_curve_a(), e->curvePair.curveA);
    keys(out->mutable_curve_b(), e->curvePair.curveB);
    const auto& s = e->switchSet;
    for (bool v : {s.switchG, s.switchH, s.switchI, s.switchJ, s.switchK}) out->add_switches(v);
  }
  return m.SerializeAsString();
}
#endif

// The table read into a new record and written back, and (with protobuf)
// the same fields parsed by protobuf-lite, the rounds interleaved. Counters
// in microseconds per table (median of the rounds); ratio = the records'
// time over protobuf's.
void BM_EntryTableReadWrite(benchmark::State& state) {
  // Built before the type lookup, because MakeEntryTable registers the types. It also has to
  // outlive the protobuf conversion below, which reads the record directly.
  const CatalogueDescriptorRef table = MakeEntryTable();
  MemoryStream bytes;
  {
    TaggedBinaryWriter writer(bytes);
    WriteRecordBinary(*table.Get(), writer);
  }
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember(EntryTableModuleTypeName);
#if HAVE_PROTOBUF
  const std::string proto = EntryTableProtobufBytes(*table.As<EntryTableModuleDescriptor>());
#endif
  using Clock = std::chrono::steady_clock;
  std::vector<double> records;
  std::vector<double> reads;
  // Declared without protobuf too; it then stays empty, its median is 0, and the ratio is reported
  // as 0.
  std::vector<double> protobuf;
  MemoryStream out;
  for (auto _ : state) {
    // The loop takes its own clock readings because the library's time per iteration covers both
    // formats together. start to read is creating and reading the record, start to middle adds
    // writing it back, and protobuf is measured from middle on. Work inserted after middle would
    // therefore count against protobuf. The records and the parsed message are destroyed at the
    // end of the pass, after the last reading.
    const Clock::time_point start = Clock::now();
    CatalogueDescriptorRef back = type->CreateDescriptor();
    MemoryStream in(bytes.Data(), bytes.ByteSize());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(ReadRecordBinary(*back.Get(), reader));
    const Clock::time_point read = Clock::now();
    out.Clear();
    TaggedBinaryWriter writer(out);
    WriteRecordBinary(*back.Get(), writer);
    benchmark::DoNotOptimize(out.ByteSize());
    const Clock::time_point middle = Clock::now();
    records.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
    reads.push_back(std::chrono::duration<double, std::micro>(read - start).count());
#if HAVE_PROTOBUF
    benchrecords::EntryTableModule parsed;
    benchmark::DoNotOptimize(parsed.ParseFromString(proto));
    protobuf.push_back(std::chrono::duration<double, std::micro>(Clock::now() - middle).count());
#endif
  }
  // Takes its vector by value because nth_element reorders it. For an even count it returns the
  // upper of the two middle values: {4, 1, 3, 2} gives index 2, which is 3. An empty vector
  // returns 0 before the element access. A median keeps a few disturbed rounds from shifting the
  // result, as they would shift a mean.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double ours = median(records);
  const double theirs = median(protobuf);
  state.counters["us_records"] = ours;
  state.counters["us_records_read"] = median(reads);
  state.counters["us_protobuf"] = theirs;
  // Below 1 means that reading and writing the records took less time than the protobuf parse. The
  // test avoids a division by zero when there are no protobuf rounds.
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
  state.SetItemsProcessed(state.iterations() * kTableEntries);
}
BENCHMARK(BM_EntryTableReadWrite);

// ----- the frame step over an empty emitter table ----------------------------------

void BM_EmptyEmitterTablePass(benchmark::State& state) {
  // This is the shared table, not a private one, so the pass measures the empty case only while no
  // other code in the process has left a live emitter in it.
  EmitterTable& table = GetEmitterTable();
  ParticleViewSet views;
  for (auto _ : state) {
    table.UpdateSlotRange(0, EmitterTable::Capacity, views, 0.016f, 0);
    // Makes the compiler assume that memory is read and changed here, so it cannot drop or merge
    // the stores of successive passes.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * EmitterTable::Capacity);
}
BENCHMARK(BM_EmptyEmitterTablePass);

// The lower bound for the table pass: the same number of slots, all null, visited without any
// update logic.
void BM_PlainPointerScan(benchmark::State& state) {
  std::vector<EmitterInstance*> slots(EmitterTable::Capacity, nullptr);
  for (auto _ : state) {
    int32_t live = 0;
    for (EmitterInstance* slot : slots) {
      // Hides the pointer's value from the optimizer. Without it the compiler could see that the
      // slots are all null, or vectorize the scan, and the loop would no longer visit them one by
      // one.
      benchmark::DoNotOptimize(slot);
      live += slot != nullptr ? 1 : 0;
    }
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * EmitterTable::Capacity);
}
BENCHMARK(BM_PlainPointerScan);

// 1,000 flares in two views: the batches and records keep their storage, so
// warm frames do not allocate.
void BM_FlareUpdate(benchmark::State& state) {
  FlareManager* manager = CreateFlareManager();
  for (int i = 0; i < 1000; ++i) {
    FlareInstance* flare = manager->CreateInstance();
    // A grid in x and z: flare 0 stands at (0, 0, 20), and flare 999 at (39, 0, 44). Both
    // divisions by 40 work on integers, so 40 flares share a row.
    flare->position = Float3{static_cast<float>(i % 40), 0.0f, 20.0f + static_cast<float>(i / 40)};
    flare->flags |= FlareEnabled;
    flare->SizeViewRecords(1);
  }
  FlareViewSet views;
  // View 0 keeps its default values; view 1 gets its own index and stands 5 units to the side, so
  // the two views see the flares from different places.
  views.count = 2;
  views.views[1].index = 1;
  views.views[1].position = Float3{5.0f, 0.0f, 0.0f};
  uint32_t frame = 0;
  for (auto _ : state) {
    // Runs before every update so that a frame does not add to the batches of the one before. It
    // counts towards the time here, whereas BM_FlareFrame starts its clock after it.
    manager->ResetQuadBatches();
    int32_t counter = 0;
    manager->UpdateInstances(views, &counter, 1.0f / 60.0f, frame++);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  ReleaseFlareManager();
}
BENCHMARK(BM_FlareUpdate);

// The flare frame: the same 2,000 flares (one sprite each, two views)
// updated by the flare job on a pool of 1 and one of 8 workers, the rounds
// interleaved; then view 0's query pass on the recording device, its
// read-back and its quads taken. Counters in microseconds per frame; speedup = the
// 1-worker time over the 8-worker time (median of the rounds).
void BM_FlareFrame(benchmark::State& state) {
  constexpr int32_t Flares = 2000;
  platform::RenderDevice device(1280, 720);
  // Installed before the manager is created, so whatever uses the current device from here on gets
  // this one. The device is a local, so the previous one has to be put back before the function
  // returns.
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  FlareManager* manager = CreateFlareManager();
  for (int32_t i = 0; i < Flares; ++i) {
    FlareInstance* flare = manager->CreateInstance();
    // A block of 50 by 10 by 4 distinct positions, which is exactly 2,000: flare 0 stands at (-25,
    // 0, 20) and flare 1999 at (24, 9, 23). The divisions are on integers, so changing Flares
    // changes the depth of the block.
    flare->position = Float3{static_cast<float>(i % 50) - 25.0f, static_cast<float>(i / 50 % 10), 20.0f + static_cast<float>(i / 500)};
    flare->flags |= FlareEnabled;
    flare->placementSettings.flareRadius = 0.05f;
    flare->SizeViewRecords(1);
    // The holder and its sprite are handed to the flare and not deleted here. The holder has to be
    // in the list first, because the next line reaches it through back().
    flare->elements.push_back(new TrackHolder());
    flare->elements.back()->Reset(new FlareSprite());
  }
  FlareViewSet views;
  views.count = 2;
  for (int32_t v = 0; v < 2; ++v) {
    FlareView& view = views.views[v];
    view.index = v;
    view.position = Float3{static_cast<float>(v) * 2.0f, 0.0f, 0.0f};
    // With these two elements the w of a transformed point is its depth, so a flare at z = 20 gets
    // w = 20 and the division by w shrinks it with distance.
    view.viewProjection.m[2][3] = 1.0f;  // w = z
    view.viewProjection.m[3][3] = 0.0f;
    view.pixelFactor = 360.0f;
    view.distanceScale = 0.577f;
  }
  // The pools differ in their name and worker count alone, so the speed-up reflects the number of
  // workers and no other setting. They are declared before the jobs that point to them and are
  // therefore destroyed after them.
  ThreadPool one("flare bench 1", 1, 0, 64, -1, 0, false);
  ThreadPool eight("flare bench 8", 8, 0, 64, -1, 0, false);
  // Index 0 is the 1-worker job and index 1 the 8-worker one; `times` uses the same order, and the
  // medians below rely on it.
  FlareUpdateJob jobs[2] = {FlareUpdateJob(&one), FlareUpdateJob(&eight)};
  using Clock = std::chrono::steady_clock;
  auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::vector<double> times[2];
  std::vector<double> queryTimes;
  std::vector<double> drawTimes;
  uint32_t frame = 0;
  for (auto _ : state) {
    // Both jobs run in every round, so a slow phase of the machine affects both sides of the ratio
    // alike.
    for (int32_t j = 0; j < 2; ++j) {
      manager->ResetQuadBatches();
      const Clock::time_point start = Clock::now();
      // The frame number rises once per job, so the first round uses 1 and 2, the second 3 and 4,
      // and the device frame below carries the later number. Wait has to finish before the next
      // round of this loop, since both jobs update the same flares and batches.
      jobs[j].Submit(manager, views, 1.0f / 60.0f, ++frame);
      jobs[j].Wait();
      times[j].push_back(micros(Clock::now() - start));
    }
    device.BeginFrame(frame);
    const Clock::time_point read = Clock::now();
    // Reading back comes before issuing, so the results belong to queries of an earlier round; in
    // the first round none have been issued yet. The quads taken next come from the 8-worker job,
    // the last to run.
    manager->ReadOcclusionResults(views.views[0], nullptr);
    manager->TakeQuadBatches(views.views[0]);
    const Clock::time_point query = Clock::now();
    manager->IssueOcclusionQueries(nullptr, views.views[0], 1280, 720, frame);
    const Clock::time_point end = Clock::now();
    device.EndFrame();
    // drawTimes covers the read-back and the taking of the quads and is reported as
    // us_read_take_view0; queryTimes covers issuing the queries. EndFrame falls outside both.
    drawTimes.push_back(micros(query - read));
    queryTimes.push_back(micros(end - query));
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double single = median(times[0]);
  const double parallel = median(times[1]);
  state.counters["us_1_worker"] = single;
  state.counters["us_8_workers"] = parallel;
  state.counters["speedup"] = parallel > 0.0 ? single / parallel : 0.0;
  state.counters["us_query_view0"] = median(queryTimes);
  state.counters["us_read_take_view0"] = median(drawTimes);
  // Twice the flares, because an iteration updates all of them once per job. The two views are not
  // counted separately.
  state.SetItemsProcessed(state.iterations() * 2 * Flares);
  // The manager goes first, while the device it was used with is still current; after that the
  // previous device is restored and the local one can be destroyed.
  ReleaseFlareManager();
  platform::SetRenderDevice(previous);
}
BENCHMARK(BM_FlareFrame)->Unit(benchmark::kMicrosecond);

// ----- 1,000 gameplay request definitions ------------------------------------

constexpr int kRequests = 1000;

std::string RequestKey(int i) { return "request" + std::to_string(i); }

// Builds the table for both request benchmarks. `set` is a borrowed pointer that stays valid while
// `table` holds the record. Values vary with the index: request 53 gets score 53, pair {0.5, 53},
// excludeOwner true, maxTargets 3 and radius 6, since 53 % 7 is 4.
DescriptorRef MakeRequestTable() {
  using namespace gameplay;
  RegisterEffectRecordTypes();
  DescriptorRef table = CountedRef::Adopt(new ImpactEffectSet());
  auto* set = static_cast<ImpactEffectSet*>(RecordOf(table));
  const MemberDesc* directed = GetEffectRequestClassDesc()->FindType(DirectedAreaDefinition::TypeName);
  const MemberDesc* definition = GetEffectDefinitionClassDesc()->FindOrResolveType(DefaultDefinitionRecord::TypeName);
  for (int i = 0; i < kRequests; ++i) {
    DescriptorRef made = CountedRef::Adopt(CreateRecord(directed));
    auto* d = static_cast<DirectedAreaDefinition*>(RecordOf(made));
    // The nested record has to be assigned before the next line writes through Get(). The cast
    // there is right because `definition` is the type of DefaultDefinitionRecord.
    d->eventDefinition.ref = CountedRef::Adopt(CreateRecord(definition));
    static_cast<DefaultDefinitionRecord*>(d->eventDefinition.Get())->value = i;
    d->baseScore = static_cast<float>(i);
    d->pair = {0.5f, static_cast<float>(i)};
    d->excludeOwner = (i & 1) != 0;
    d->maxTargets = i % 50;
    d->radius = 2.0f + static_cast<float>(i % 7);
    d->length = 10.0f;
    set->requests.entries.push_back({InternedString::FromText(RequestKey(i).c_str()), made});
  }
  return table;
}

void BM_GameplayRequestsRead(benchmark::State& state) {
  const DescriptorRef table = MakeRequestTable();
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  RecordOf(table)->WriteBinary(writer);
  for (auto _ : state) {
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    // A new set per pass, so building and destroying its 1,000 requests counts towards the time,
    // as it does for the message in BM_ProtobufGameplayRequests.
    gameplay::ImpactEffectSet back;
    benchmark::DoNotOptimize(back.ReadBinary(reader));
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_GameplayRequestsRead);

#if HAVE_PROTOBUF
// Reads the field values from the real records, so changes in MakeRequestTable carry over by
// themselves; a field added to the request definition still needs a line here.
void BM_ProtobufGameplayRequests(benchmark::State& state) {
  const DescriptorRef table = MakeRequestTable();
  benchrecords::RequestTable source;
  for (const gameplay::RecordMapEntry& entry : static_cast<gameplay::ImpactEffectSet*>(RecordOf(table))->requests.entries) {
    // The casts here and for the event definition are unchecked. They hold because
    // MakeRequestTable creates each entry as a DirectedAreaDefinition with a
    // DefaultDefinitionRecord inside; mixing in another request type would need a check of the
    // type first.
    const auto* d = static_cast<const gameplay::DirectedAreaDefinition*>(RecordOf(entry.record));
    benchrecords::RequestEntry* out = source.add_requests();
    out->set_key(std::string(entry.key.View()));
    benchrecords::RequestDefinition* r = out->mutable_definition();
    r->set_type_index(static_cast<uint32_t>(d->typeRecord->typeIndex));
    r->mutable_event_definition()->set_value(static_cast<gameplay::DefaultDefinitionRecord*>(d->eventDefinition.Get())->value);
    r->set_base_threshold(d->baseThreshold);
    r->set_base_score(d->baseScore);
    r->set_attenuate_by_distance(d->attenuateByDistance);
    r->set_second_flag(d->secondFlag);
    r->mutable_pair()->set_x(d->pair.first);
    r->mutable_pair()->set_y(d->pair.second);
    r->set_exclude_linked(d->excludeLinked);
    r->set_exclude_flag_a(d->excludeFlagA);
    r->set_require_flag_c(d->requireFlagC);
    r->set_exclude_owner(d->excludeOwner);
    r->set_alt_query_group(d->altQueryGroup);
    r->set_exclude_flag_b(d->excludeFlagB);
    r->mutable_visibility()->set_test(d->visibility.testVisibility);
    r->mutable_visibility()->set_origin_height(d->visibility.originHeight);
    r->set_max_targets(d->maxTargets);
    r->set_query_model_without_node(d->queryModelWithoutNode);
    r->set_radius(d->radius);
    r->set_length(d->length);
    r->set_direction_from_owner(d->directionFromOwner);
    r->set_flatten_direction(d->flattenDirection);
  }
  const std::string bytes = source.SerializeAsString();
  for (auto _ : state) {
    benchrecords::RequestTable back;
    benchmark::DoNotOptimize(back.ParseFromString(bytes));
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ProtobufGameplayRequests);
#endif

}  // namespace
