/*
 * Builds effect descriptor records, writes them as a node-tree document, a member document or a
 * tagged binary stream, reads them back, and compares the results by their binary bytes. Bytes,
 * ValueBytes and ReadBack carry most of that traffic: a record goes out through a writer and comes
 * back into a separate record. The fixture registers the object effect and emitter types before
 * each of its tests, because its records are made by looking type names up in catalogues. Other
 * tests pin the stream layout with hand-written streams and byte offsets, so adding, removing or
 * reordering a stored field means updating those numbers. The remaining cases cover merging into
 * existing entries, damaged input, nesting depth, non-finite floats, playback of a loaded set and
 * concurrent creation of a default record.
 */
#include "effects/records/descriptor_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <thread>
#include <vector>

#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/effect_types.h"

namespace engine {
namespace {

// Copies the stream's whole buffer into a vector, so the bytes stay usable after the local stream
// of the caller is destroyed.
std::vector<uint8_t> Take(MemoryStream& stream) {
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

// The binary form doubles as the equality test for records: two records count as equal when this
// function gives the same bytes for both, so a field that is not written to the stream escapes
// such comparisons.
std::vector<uint8_t> Bytes(const CatalogueDescriptor& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteRecordBinary(record, writer);
  return Take(stream);
}

// Counterpart of Bytes for value blocks that are not catalogue descriptors. WriteTagged puts the
// block's type hash first, which is why the offsets computed in the tests begin with 4.
template <class T>
std::vector<uint8_t> ValueBytes(const T& value) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(value, writer);
  return Take(stream);
}

FloatCurveRef Curve(float a, float b) {
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, a}, {1.0f, b}};
  // The keys must be in place before Bake runs, since it works on what the curve holds at that
  // moment.
  curve->Bake();
  // Ownership of the raw pointer passes to the returned reference, so nothing here deletes the
  // curve.
  return FloatCurveRef::Adopt(curve);
}

// Reads four bytes in the machine's own byte order. The offset may be unaligned because strings
// and single-byte bools shift what follows them, hence memcpy instead of a pointer cast. The
// caller must make sure that at + 4 does not pass the end.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// The order fixes the numbers that failure traces print: 0 for the node tree, 1 for the member
// document, 2 for the binary stream.
enum class Form { NodeTree, MemberDocument, TaggedBinary };

// Reads `written` into `into` through the form's text (documents) or bytes.
bool ReadBack(const CatalogueDescriptor& written, CatalogueDescriptor& into, Form form) {
  switch (form) {
    case Form::NodeTree: {
      DocumentNode node;
      WriteRecordNode(written, node);
      EngineString text;
      // Going through text and parsing it again also exercises the printer and parser, so the
      // result cannot depend on state that lives in the first node alone.
      if (!WriteDocumentText(node, text)) return false;
      DocumentNode parsed;
      DocumentTextError error;
      if (!ParseDocumentText(text.View(), parsed, error)) return false;
      // The return value of ReadBack says merely that the text parsed. A field the record reader
      // declined does not show here, so callers compare the bytes afterwards.
      ReadRecordNode(into, parsed);
      return true;
    }
    case Form::MemberDocument: {
      MemberDocument value;
      WriteRecordMember(written, value);
      EngineString text;
      MemberDocument::ToText(&value, text, 0, 0);
      MemberDocument parsed;
      if (!MemberDocument::ParseView(text.View(), parsed)) return false;
      ReadRecordMember(into, &parsed);
      return true;
    }
    case Form::TaggedBinary: {
      const std::vector<uint8_t> bytes = Bytes(written);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      // Bytes left over count as failure: a reader that stops early would otherwise pass as long
      // as it met no wrong lead.
      return ReadRecordBinary(into, reader) && in.Remaining() == 0;
    }
  }
  return false;
}

// Unlike the binary branch of ReadBack, this ignores what is left in the stream. It serves the
// tests that feed damaged or hand-made bytes and ask just whether the reader accepts them.
bool ReadBytes(CatalogueDescriptor& into, const std::vector<uint8_t>& bytes) {
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  return ReadRecordBinary(into, reader);
}

// Fixture for the tests that need registered types. Its static makers return counted references,
// so records are freed when the last reference goes, and Asset gives a fresh, independent set on
// every call.
class DescriptorRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterObjectEffectTypes();
    RegisterEmitterTypes();
  }
  // Gives an empty reference when the catalogue does not know the type name. Most callers
  // dereference the result straight away, so the type has to be registered first.
  static CatalogueDescriptorRef Make(TypeCatalogue* catalogue, const char* type) {
    CatalogueMemberDesc* member = catalogue->FindMember(type);
    return member != nullptr ? member->CreateDescriptor() : CatalogueDescriptorRef();
  }
  static CatalogueDescriptorRef Set() { return Make(GetEffectModuleClassDesc(), ParticleSystemTypeName); }
  static CatalogueDescriptorRef Module() { return Make(GetEffectModuleClassDesc(), TimedEffectTypeName); }
  static CatalogueDescriptorRef Emitter() { return Make(GetEmitterClassDesc(), CpuEmitterTypeName); }

  // One emitter set with two emitters that differ from the defaults in every
  // stored block; the second holds an attached module.
  static CatalogueDescriptorRef Asset() {
    CatalogueDescriptorRef set = Set();
    auto* s = set.As<ParticleSystemDescriptor>();
    s->attachNodeName = "sparks";
    s->playOnAttach = true;
    s->playChance = 0.25f;
    s->alwaysVisible = true;
    s->duration = 3.0f;
    s->expireWhenDone = false;
    s->autoDuration = true;
    s->paramA = 2.0f;
    s->playProbability = 0.5f;
    s->useSeed = true;
    for (const char* key : {"left", "right"}) {
      CatalogueDescriptorRef emitter = Emitter();
      auto* e = emitter.As<EmitterSettings>();
      e->name = key;
      e->firstFactor = 0.5f;
      e->secondFactor = 3.0f;
      e->firstMode.value = 2;
      e->secondMode.value = 1;
      // Flipping instead of assigning makes every switch differ from its default, whatever that
      // default is, so a switch skipped by a reader shows up in the byte comparison.
      for (bool& flag : e->switches) flag = !flag;
      e->life.duration = {0.5f, 2.0f};
      e->life.rangeOrCurveC.mode = 1;
      // Mode 1 goes with the curve member and the spawn rate's mode 2 below goes with its burst
      // member, so alternatives other than the default constant get written.
      e->life.rangeOrCurveC.curve.curve = Curve(1.0f, 3.0f);
      e->life.rangeOrCurveC.curve.range = {0.5f, 1.5f};
      e->emission.spawnRate.mode = 2;
      e->emission.spawnRate.burst = {{3.0f, 5.0f}, 0.5f, true};
      e->emission.maxParticles = 40;
      e->emission.firstSpeed.constant = {2.0f, 4.0f};
      e->appearance.mode = 2;
      e->life.sizeRate = 0.75f;
      e->life.optionA = true;
      e->life.flaggedRange = {{0.1f, 0.9f}, false};
      e->particleMotion.vectorC = {0.0f, -9.8f, 0.0f};
      e->particleMotion.valueL = 0.2f;
      e->particleMotion.motionOptions.index = 7;
      e->particleMotion.motionOptions.ranges.second = {1.0f, 2.0f};
      e->curveFactors.curveOrValue.mode = 1;
      e->curveFactors.curveOrValue.curve = Curve(0.0f, 1.0f);
      e->curveFactors.weightC = 4.0f;
      e->visibility.chance = 0.5f;
      e->visibility.nearFade.fadeStart = 6.0f;
      e->visibility.farFade.alphaFactor = 0.5f;
      e->visibility.distanceRange.high = 500.0f;
      e->visibility.anchor.mode = 1;
      e->visibility.anchor.vectorValue = {1.0f, 2.0f, 3.0f};
      e->visibility.anchorMode.value = 2;
      e->links.firstLinks.entries.push_back({InternedString::FromCString("a"), {EngineString("right"), 3}});
      e->links.thirdLinks.entries.push_back({InternedString::FromCString("b"), {EngineString("left"), 1}});
      e->namedReferences.entries.push_back({InternedString::FromCString("tex"), {EngineString("smoke")}});
      // The left emitter stays without an attached record, so a single asset takes both paths: the
      // marker for no record and a full nested record.
      if (std::strcmp(key, "right") == 0) e->attachedObject.record = Module();
      s->emitters.push_back(EmitterEntry{EngineString(key), emitter});
    }
    return set;
  }
};


// Builds the expected streams by hand, field by field, so that a change in field order, width or
// lead fails here even when writer and reader still agree with each other.
TEST_F(DescriptorRecords, LeadsChainAndLayoutsAreFixed) {
  EXPECT_EQ(EffectDescriptorBase::TypeHash(), 0x5b81557eu);
  EXPECT_EQ(EffectModuleDescriptor::TypeHash(), 0xdddd07e8u);
  EXPECT_EQ(EmitterSetModuleDescriptor::TypeHash(), 0xef71048eu);
  EXPECT_EQ(EmitterDescriptorBase::TypeHash(), 0x50484ad0u);
  EXPECT_EQ(ParticleEmitterDescriptor::TypeHash(), 0x5015b911u);

  // A module: its lead, the base fields (text, bool, float, bool), its own.
  CatalogueDescriptorRef module = Module();
  auto* m = module.As<EffectModuleDescriptor>();
  m->attachNodeName = "n";
  m->duration = 2.0f;
  MemoryStream expected;
  TaggedBinaryWriter writer(expected);
  writer.WriteTag(0xdddd07e8u);
  writer.WriteString("n");
  // Untouched defaults from here on, apart from the duration: playOnAttach false, playChance 1.0,
  // alwaysVisible false, then the module's own duration 2.0 and expireWhenDone true.
  writer.WriteBool(false);
  writer.WriteFloat(1.0f);
  writer.WriteBool(false);
  writer.WriteFloat(2.0f);
  writer.WriteBool(true);
  EXPECT_EQ(Bytes(*m), Take(expected));

  // An emitter: its lead, then its name.
  const std::vector<uint8_t> emitter = Bytes(*Emitter().Get());
  EXPECT_EQ(Word(emitter, 0), 0x5015b911u);
  // A string is stored as a four-byte length followed by its characters without a terminator, so
  // the name's length sits at offset 4 and its text starts at 8.
  EXPECT_EQ(Word(emitter, 4), std::strlen(DefaultEmitterName));
  EXPECT_EQ(std::memcmp(emitter.data() + 8, DefaultEmitterName, std::strlen(DefaultEmitterName)), 0);

  // A set with one entry without a record: the id of no record alone.
  CatalogueDescriptorRef set = Set();
  set.As<ParticleSystemDescriptor>()->emitters.push_back(EmitterEntry{EngineString("e"), {}});
  MemoryStream setBytes;
  TaggedBinaryWriter setWriter(setBytes);
  setWriter.WriteTag(0xef71048eu);
  setWriter.WriteString("");
  setWriter.WriteBool(false);
  setWriter.WriteFloat(1.0f);
  setWriter.WriteBool(false);
  setWriter.WriteFloat(0.0f);
  setWriter.WriteBool(true);
  setWriter.WriteBool(false);   // fitDuration
  setWriter.WriteFloat(1.0f);   // paramA
  setWriter.WriteFloat(1.0f);   // chance
  setWriter.WriteTag(1);        // one entry
  setWriter.WriteString("e");
  // The id 0xffffffff stands for an absent record and has no payload after it, so the next byte
  // already belongs to the set's closing bool.
  setWriter.WriteUInt(0xffffffffu);
  setWriter.WriteBool(false);   // seedRandom
  EXPECT_EQ(Bytes(*set.Get()), Take(setBytes));

  // A module read from a stream led by the base's hash: refused, unchanged.
  MemoryStream wrong;
  TaggedBinaryWriter wrongWriter(wrong);
  wrongWriter.WriteTag(0x5b81557eu);
  wrongWriter.WriteString("x");
  CatalogueDescriptorRef fresh = Module();
  EXPECT_FALSE(ReadBytes(*fresh.Get(), Take(wrong)));
  // The string "x" follows the wrong lead in the stream. The name still being empty shows that the
  // lead is checked before a field is touched.
  EXPECT_TRUE(fresh.As<EffectModuleDescriptor>()->attachNodeName.Empty());

  // The emitter base alone accepts a stream its derived type refuses.
  MemoryStream baseLead;
  TaggedBinaryWriter baseWriter(baseLead);
  baseWriter.WriteTag(0x50484ad0u);
  EmitterDescriptorBase base;
  // The stream holds four bytes, the lead and nothing else, so success also shows that the base
  // reads no fields of its own.
  EXPECT_TRUE(ReadBytes(base, Take(baseLead)));
  EXPECT_FALSE(ReadBytes(*Emitter().Get(), Take(baseLead)));
}

// The leads of the emitter blocks, and the second lead where a block starts
// with an embedded record.
TEST(EmitterBlocks, LeadsInTheStream) {
  // One row per block. secondAt is the offset of the lead of the first embedded record, and 0
  // marks a block that does not check one, in which case second repeats first.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t first;
    size_t secondAt;
    uint32_t second;
  };
  // The offsets add up what precedes the embedded record. In the life block that is its own lead
  // of 4 bytes and a two-float duration of 8, giving 12; in the visibility block the lead and one
  // float, giving 8. Plain float vectors carry no lead, which is why they add just their floats.
  const Case cases[] = {
      {"flagged range", ValueBytes(FlaggedRangeBParams{}), 0x2302a8ccu, 4, 0xb0a88567u},
      {"range or curve", ValueBytes(RangeOrCurveBParams{}), 0x71afd15fu, 0, 0x71afd15fu},
      {"life", ValueBytes(ParticleLifeParams{}), 0xbc30f590u, 4 + 8, 0x71afd15fu},
      {"motion", ValueBytes(ParticleMotionParams{}), 0xd6527498u, 4 + 12 + 4, 0x4f9efa94u},
      {"fade", ValueBytes(DistanceFadeParams{}), 0xefbc4f7du, 0, 0xefbc4f7du},
      {"range factor", ValueBytes(RangeFactorParams{}), 0x2d8ac1bcu, 0, 0x2d8ac1bcu},
      {"name or vector", ValueBytes(NameOrVectorParams{}), 0x2972b580u, 0, 0x2972b580u},
      {"visibility", ValueBytes(ParticleVisibilityParams{}), 0x0d30283cu, 4 + 4, 0xefbc4f7du},
      {"curve factors", ValueBytes(CurveFactorsParams{}), 0xb984cf06u, 4, 0x8d39f589u},
      {"links", ValueBytes(EmitterLinksParams{}), 0xa3a19d85u, 0, 0xa3a19d85u},
  };
  for (const Case& c : cases) {
    // Has to be an ASSERT, because Word does no bounds check and would read past the end of a
    // block that came out too short.
    ASSERT_GE(c.bytes.size(), c.secondAt + 4) << c.name;
    EXPECT_EQ(Word(c.bytes, 0), c.first) << c.name;
    EXPECT_EQ(Word(c.bytes, c.secondAt), c.second) << c.name;
    // A stream led by the second lead where the first belongs fails at once.
    if (c.secondAt == 0) continue;
    std::vector<uint8_t> wrong(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.secondAt), c.bytes.end());
    MemoryStream in(wrong.data(), wrong.size());
    TaggedBinaryReader reader(in);
    // One target type serves every row: none of the second leads in the table equals the life
    // block's own 0xbc30f590, so the very first word is already wrong for it.
    ParticleLifeParams life;
    EXPECT_FALSE(ReadTagged(life, reader)) << c.name;
  }
  // A link entry: its lead, the text, the number as a whole word.
  LinkList list;
  list.entries.push_back({InternedString::FromCString("k"), {EngineString("o"), 7}});
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  list.WriteBinary(writer);
  const std::vector<uint8_t> bytes = Take(stream);
  // The list itself has no lead. Its stream is the count at 0, the key length at 4, the character
  // k at 8, and the entry's lead at 4 + 4 + 1 = 9; the number 7 fills the last four bytes.
  EXPECT_EQ(Word(bytes, 0), 1u);
  EXPECT_EQ(Word(bytes, 4 + 4 + 1), 0xf061636du);
  EXPECT_EQ(Word(bytes, bytes.size() - 4), 7u);
}

// Keyframe curves, embedded and counted, in the three forms.
struct SharedKeyframes {
  static constexpr uint32_t TypeHash = 0x5eed0001u;
  KeyframeCurveRef shared;
  KeyframeScaleParams scaled;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("shared", self.shared);
    v("scaled", self.scaled);
  }
};

TEST(KeyframeCurves, EmbeddedAndCountedInEveryForm) {
  KeyframeScaleParams fresh;
  EXPECT_TRUE(fresh.curve.keys.empty());
  EXPECT_EQ(fresh.scale.y, DefaultFloat2.y);

  SharedKeyframes written;
  auto* counted = new KeyframeCurve();
  counted->SetKeyCount(2);
  counted->SetKey(0, 0.0f, 1.0f);
  counted->SetKey(1, 2.0f, 3.0f);
  counted->SetKey(5, 9.0f, 9.0f);  // past the count: nothing
  // The reference takes over the allocated curve, so it is released together with the written
  // record.
  written.shared = KeyframeCurveRef::Adopt(counted);
  written.scaled.curve.SetKeyCount(3);
  // Keys 0 and 1 stay as SetKeyCount left them; the byte comparison below covers them as well.
  written.scaled.curve.SetKey(2, 4.0f, -1.0f);
  written.scaled.scale = {2.0f, 5.0f};
  const std::vector<uint8_t> bytes = ValueBytes(written);
  // The embedded curve: its record's lead, the key count, the keys.
  const size_t scaled = 4 + 1 + 4 + 2 * 8;
  EXPECT_EQ(Word(bytes, scaled), KeyframeScaleParams::TypeHash);
  EXPECT_EQ(Word(bytes, scaled + 4), 3u);
  // Here 0 is the node tree, 1 the member document and 2 the stream. The documents are handed over
  // as objects, without passing through text.
  for (int form = 0; form < 3; ++form) {
    SharedKeyframes back;
    if (form == 0) {
      DocumentNode node;
      WriteToNode(written, node);
      ReadFromNode(node, back);
    } else if (form == 1) {
      MemberDocument value;
      WriteToMember(written, value);
      ReadFromMember(&value, back);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadTagged(back, reader));
    }
    EXPECT_EQ(ValueBytes(back), bytes) << form;
  }
  // Key counts past the bound or the data fail the stream.
  std::vector<uint8_t> huge = bytes;
  const uint32_t count = 0x7fffffffu;
  // Overwrites the embedded curve's key count at offset 29 and leaves everything before it intact,
  // so the shared curve still reads and the failure comes from the count.
  std::memcpy(huge.data() + scaled + 4, &count, 4);
  MemoryStream in(huge.data(), huge.size());
  TaggedBinaryReader reader(in);
  SharedKeyframes back;
  EXPECT_FALSE(ReadTagged(back, reader));
  EXPECT_TRUE(reader.Failed());
}

// Pins the state of newly made records. Documents leave absent fields as they are, so these
// defaults are what a sparse document yields when it is read into a new record.
TEST_F(DescriptorRecords, NewRecordsHoldTheirDefaults) {
  CatalogueDescriptorRef set = Set();
  const auto* s = set.As<ParticleSystemDescriptor>();
  // The reference returned by Make is the sole owner; the factory keeps none for itself.
  EXPECT_EQ(s->RefCount(), 1);
  EXPECT_TRUE(s->attachNodeName.Empty());
  EXPECT_FALSE(s->playOnAttach);
  EXPECT_EQ(s->playChance, 1.0f);
  EXPECT_FALSE(s->alwaysVisible);
  EXPECT_EQ(s->duration, 0.0f);
  EXPECT_TRUE(s->expireWhenDone);
  EXPECT_FALSE(s->autoDuration);
  EXPECT_EQ(s->paramA, 1.0f);
  EXPECT_EQ(s->playProbability, 1.0f);
  EXPECT_TRUE(s->emitters.empty());
  EXPECT_FALSE(s->useSeed);

  CatalogueDescriptorRef emitter = Emitter();
  const auto* e = emitter.As<EmitterSettings>();
  EXPECT_EQ(e->name, DefaultEmitterName);
  EXPECT_EQ(e->firstFactor, 1.0f);
  EXPECT_EQ(e->secondFactor, 1.0f);
  EXPECT_EQ(e->firstMode.value, 0);
  EXPECT_EQ(e->secondMode.value, 0);
  const bool switches[7] = {true, false, false, true, true, false, false};
  // Compares raw bytes, which works because a bool takes one byte on the platforms in use and the
  // array has no padding.
  EXPECT_EQ(std::memcmp(e->switches, switches, sizeof(switches)), 0);
  EXPECT_TRUE(e->links.firstLinks.entries.empty() && e->links.secondLinks.entries.empty() &&
              e->links.thirdLinks.entries.empty());
  EXPECT_TRUE(e->namedReferences.entries.empty());
  EXPECT_FALSE(e->attachedObject.record);
  EXPECT_EQ(e->runtimeHandle.handle, -1);

  const ParticleLifeParams& life = e->life;
  EXPECT_EQ(life.duration.x, DefaultFloat2.x);
  EXPECT_EQ(life.duration.y, DefaultFloat2.y);
  EXPECT_EQ(life.rangeOrCurveC.mode, 0);
  EXPECT_EQ(life.rangeOrCurveC.constant.y, DefaultFloat2.y);
  EXPECT_FALSE(life.rangeOrCurveC.curve.curve);
  EXPECT_EQ(life.sizeRate, 0.0f);
  EXPECT_FALSE(life.optionA);
  EXPECT_TRUE(life.optionB);
  EXPECT_EQ(life.flaggedRange.range.min, 0.0f);
  EXPECT_EQ(life.flaggedRange.range.max, 0.0f);
  EXPECT_TRUE(life.flaggedRange.flagB);

  const ParticleVisibilityParams& v = e->visibility;
  EXPECT_EQ(v.chance, 1.01f);
  // Listed in the order the struct lays out its members. The memcmp covers 24 bytes, so the block
  // has to stay six consecutive floats; a reordered or inserted member breaks the comparison, and
  // 0.0 would not match -0.0.
  const float nearFade[6] = {4, 2, 1, 1, 1, 0};
  const float farFade[6] = {20, 40, 1, 0.3f, 1, 0};
  EXPECT_EQ(std::memcmp(&v.nearFade, nearFade, sizeof(nearFade)), 0);
  EXPECT_EQ(std::memcmp(&v.farFade, farFade, sizeof(farFade)), 0);
  EXPECT_EQ(v.distanceRange.low, 0.0f);
  EXPECT_EQ(v.distanceRange.high, 1000.0f);
  EXPECT_EQ(v.distanceRange.factor, 1.0f);
  EXPECT_EQ(v.anchor.mode, 0);
  EXPECT_EQ(v.anchor.nameValue, DefaultNameText);
  EXPECT_EQ(v.anchorMode.value, 0);

  const CurveFactorsParams& c = e->curveFactors;
  EXPECT_EQ(c.curveOrValue.mode, 0);
  EXPECT_EQ(c.curveOrValue.constant, 0.0f);
  EXPECT_FALSE(c.curveOrValue.curve);
  EXPECT_EQ(c.weightA, 1.0f);
  EXPECT_EQ(c.weightB, 0.0f);
  EXPECT_EQ(c.weightC, 0.0f);

  const MotionOptionsParams& o = e->particleMotion.motionOptions;
  EXPECT_EQ(o.scalar4, 1.0f);
  EXPECT_EQ(o.index, -1);
  EXPECT_FALSE(o.ranges.flag);
  EXPECT_EQ(e->emission.scalar2, 5000.0f);
  EXPECT_EQ(e->appearance.mode, 0);
}

// Two passes: first into empty sets, where the result must equal the source byte for byte, then
// into sets that already hold entries, where the documents merge.
TEST_F(DescriptorRecords, AWholeAssetRoundTripsInEveryForm) {
  const CatalogueDescriptorRef asset = Asset();
  const std::vector<uint8_t> written = Bytes(*asset.Get());
  for (Form form : {Form::NodeTree, Form::MemberDocument, Form::TaggedBinary}) {
    SCOPED_TRACE(static_cast<int>(form));
    CatalogueDescriptorRef back = Set();
    ASSERT_TRUE(ReadBack(*asset.Get(), *back.Get(), form));
    // Writing the result again and comparing bytes covers all stored fields at once; the single
    // checks after it look at things the stream does not show.
    EXPECT_EQ(Bytes(*back.Get()), written);
    const auto* s = back.As<ParticleSystemDescriptor>();
    ASSERT_EQ(s->emitters.size(), 2u);
    const auto* right = s->emitters[1].emitter.As<EmitterSettings>();
    EXPECT_EQ(s->emitters[1].key, "right");
    // The reader made the emitter through the catalogue, so the record points at the same type
    // member that a lookup by name returns.
    EXPECT_EQ(right->typeMember, GetEmitterClassDesc()->FindMember(CpuEmitterTypeName));
    ASSERT_TRUE(right->attachedObject.record);
    // The running fields follow the stored blocks.
    EXPECT_EQ(right->lifetimeMin, 0.5f);
    EXPECT_EQ(right->lifetimeMax, 2.0f);
    EXPECT_EQ(right->size.mode, 1);
    EXPECT_TRUE(right->size.curve);
    EXPECT_EQ(right->sizeGrowth, 0.75f);
    EXPECT_EQ(right->gravity.y, -9.8f);
    EXPECT_EQ(right->cullMode, 2);
    EXPECT_EQ(right->childProbability, 0.5f);
    EXPECT_EQ(right->nearFade.start, 6.0f);
    EXPECT_EQ(right->rateMode, 2);
    EXPECT_EQ(right->burstMax, 5.0f);
    EXPECT_TRUE(right->burstRetry);
    EXPECT_EQ(right->particleLimit, 40);
    EXPECT_EQ(right->speed.max, 4.0f);
  }
  // Read over an asset that holds other entries: named entries are updated,
  // others stay (documents); the stream takes its own count.
  for (Form form : {Form::NodeTree, Form::MemberDocument}) {
    CatalogueDescriptorRef back = Set();
    auto* s = back.As<ParticleSystemDescriptor>();
    s->emitters.push_back(EmitterEntry{EngineString("other"), Emitter()});
    s->emitters.push_back(EmitterEntry{EngineString("left"), Emitter()});
    ASSERT_TRUE(ReadBack(*asset.Get(), *back.Get(), form));
    // Two entries were there and two are read, but "left" exists in both, so the result is three:
    // "other" untouched, "left" in its old place, "right" appended at the end.
    ASSERT_EQ(s->emitters.size(), 3u) << static_cast<int>(form);
    EXPECT_EQ(s->emitters[0].key, "other");
    // The emitter had the default name before, so this name proves that the existing entry was
    // filled from the document and not just kept.
    EXPECT_EQ(s->emitters[1].emitter.As<EmitterSettings>()->name, "left");
    EXPECT_EQ(s->emitters[2].key, "right");
  }
}

// Module records by name and one alone, as fields of a value record.
struct ModuleHolder {
  static constexpr uint32_t TypeHash = 0x5eed0032u;
  ModuleObjectTable modules;
  ModuleObjectRef single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("modules", self.modules);
    v("single", self.single);
  }
};

TEST_F(DescriptorRecords, ModuleTablesAndReferencesInEveryForm) {
  ModuleHolder written;
  CatalogueDescriptorRef timed = Module();
  timed.As<EffectModuleDescriptor>()->duration = 4.0f;
  written.modules.entries.push_back({InternedString::FromCString("glow"), timed});
  // An entry may have a name and no record. It has to survive each form as such, and not vanish or
  // gain a record.
  written.modules.entries.push_back({InternedString::FromCString("empty"), CatalogueDescriptorRef()});
  written.single.record = Set();
  const std::vector<uint8_t> bytes = ValueBytes(written);
  for (Form form : {Form::NodeTree, Form::MemberDocument, Form::TaggedBinary}) {
    SCOPED_TRACE(static_cast<int>(form));
    ModuleHolder back;
    // Documents merge: an entry they do not name stays.
    if (form != Form::TaggedBinary) back.modules.entries.push_back({InternedString::FromCString("kept"), Module()});
    if (form == Form::NodeTree) {
      DocumentNode node;
      WriteToNode(written, node);
      ReadFromNode(node, back);
    } else if (form == Form::MemberDocument) {
      MemberDocument value;
      WriteToMember(written, value);
      ReadFromMember(&value, back);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadTagged(back, reader));
      EXPECT_EQ(in.Remaining(), 0);
    }
    if (form != Form::TaggedBinary) {
      ASSERT_EQ(back.modules.entries.size(), 3u);
      EXPECT_EQ(back.modules.entries[0].key.View(), "kept");
      // The kept entry has to go before the comparison: the source holds two entries and the
      // merged table three, so the bytes could not match otherwise.
      back.modules.entries.erase(back.modules.entries.begin());
    }
    EXPECT_EQ(ValueBytes(back), bytes);
    CatalogueDescriptorRef* glow = back.modules.Find(InternedString::FromCString("glow"));
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->As<EffectModuleDescriptor>(), nullptr);
    EXPECT_EQ(glow->As<EffectModuleDescriptor>()->duration, 4.0f);
    EXPECT_NE(glow->Get(), timed.Get());  // read into a record of its own
  }
  // Cuts the stream at every length from 0 up to one byte short of complete. The full length is
  // left out because it was read successfully above.
  for (size_t length = 0; length < bytes.size(); ++length) {
    MemoryStream in(bytes.data(), length);
    TaggedBinaryReader reader(in);
    ModuleHolder back;
    EXPECT_FALSE(ReadTagged(back, reader)) << length;
  }
}

// Node-tree entries of a module table: one whose name has no record starts
// from the record its base entry names (a copy of it), and one holding the
// placeholder member alone leaves its entry's record as it is.
TEST_F(DescriptorRecords, ModuleTableNodesStartFromTheirBaseAndSkipPlaceholders) {
  ModuleHolder back;
  CatalogueDescriptorRef timed = Module();
  timed.As<EffectModuleDescriptor>()->duration = 3.0f;
  const CatalogueDescriptorRef kept = Module();
  back.modules.entries.push_back({InternedString::FromCString("a"), timed});
  back.modules.entries.push_back({InternedString::FromCString("b"), CatalogueDescriptorRef()});
  back.modules.entries.push_back({InternedString::FromCString("c"), kept});
  // The table for "b" holds nothing but the name of its base. Entry "b" exists without a record,
  // so the reader copies the record of "a", duration 3.0 included.
  DocumentTable fromBase;
  fromBase.SetChild(std::string_view(RecordBaseKey), DocumentNode::FromString("a"));
  DocumentTable placeholder;
  placeholder.SetChild(std::string_view(RecordPlaceholderKey), DocumentNode::FromBool(true));
  DocumentTable modules;
  modules.SetChild(std::string_view("b"), fromBase.ToNode());
  modules.SetChild(std::string_view("c"), placeholder.ToNode());
  // "d" is not in the target. With a placeholder as its sole content it must not be created, so
  // the size stays at three.
  modules.SetChild(std::string_view("d"), placeholder.ToNode());
  DocumentTable root;
  root.SetChild(std::string_view("modules"), modules.ToNode());
  ReadFromNode(root.ToNode(), back);
  ASSERT_EQ(back.modules.entries.size(), 3u) << "a placeholder names no new entry";
  const CatalogueDescriptorRef& b = back.modules.entries[1].object;
  ASSERT_NE(b.As<EffectModuleDescriptor>(), nullptr);
  EXPECT_EQ(b.As<EffectModuleDescriptor>()->duration, 3.0f);
  // A different address with the same duration means a copy, so later changes to "b" cannot reach
  // the record of "a".
  EXPECT_NE(b.Get(), timed.Get());
  // The same address as before: the placeholder neither replaced nor cleared the record of "c".
  EXPECT_EQ(back.modules.entries[2].object.Get(), kept.Get());
}

// Where a node-tree record names its type: the type key, else the second
// type key, else the record it starts from, else (in a table) the entry's
// own name; the no-record text clears a held record and leaves a table
// entry as it was.
TEST_F(DescriptorRecords, ModuleNodesNameTheirTypeOrNoRecord) {
  // The four tables share this shape and differ in how they name a type. The distinct durations
  // show which table a resulting record was read from.
  auto withDuration = [](float duration) {
    DocumentTable table;
    table.SetChild(std::string_view("duration"), DocumentNode::FromFloat(duration));
    return table;
  };
  DocumentTable byKey = withDuration(2.0f);  // keyed by its type's name
  DocumentTable bySecondKey = withDuration(3.0f);
  bySecondKey.SetChild(std::string_view(RecordAltTypeKey), DocumentNode::FromString(TimedEffectTypeName));
  DocumentTable unnamed = withDuration(4.0f);  // no type anywhere: nothing made
  DocumentTable none = withDuration(5.0f);
  none.SetChild(std::string_view(RecordTypeKey), DocumentNode::FromString(NoRecordText));
  DocumentTable modules;
  modules.SetChild(std::string_view(TimedEffectTypeName), byKey.ToNode());
  modules.SetChild(std::string_view("second"), bySecondKey.ToNode());
  modules.SetChild(std::string_view("unnamed"), unnamed.ToNode());
  // The same no-record node is used twice: here it meets a table entry, which keeps its record,
  // and below it meets the single reference, which loses its record.
  modules.SetChild(std::string_view("kept"), none.ToNode());
  DocumentTable root;
  root.SetChild(std::string_view("modules"), modules.ToNode());
  root.SetChild(std::string_view("single"), none.ToNode());

  ModuleHolder back;
  const CatalogueDescriptorRef kept = Module();
  back.modules.entries.push_back({InternedString::FromCString("kept"), kept});
  back.single.record = Module();
  ReadFromNode(root.ToNode(), back);

  EXPECT_FALSE(back.single.record) << "the no-record text clears a held record";
  // One entry was there before, and two more come from the type name used as key and from the
  // second type key. "unnamed" resolves to no type and is dropped, which leaves three.
  ASSERT_EQ(back.modules.entries.size(), 3u) << "an entry that names no type adds nothing";
  EXPECT_EQ(back.modules.entries[0].object.Get(), kept.Get());
  const struct {
    const char* key;
    float duration;
  } made[] = {{TimedEffectTypeName, 2.0f}, {"second", 3.0f}};
  for (const auto& entry : made) {
    SCOPED_TRACE(entry.key);
    CatalogueDescriptorRef* record = back.modules.Find(InternedString::FromCString(entry.key));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->As<EffectModuleDescriptor>(), nullptr);
    EXPECT_EQ(record->As<EffectModuleDescriptor>()->duration, entry.duration);
  }
}

// The particle-effect module's records by name and alone: the same forms
// over that module's catalogue; a type only the other catalogue has is not
// made from it.
struct EffectObjectHolder {
  static constexpr uint32_t TypeHash = 0x5eed0033u;
  EffectObjectTable effects;
  EffectObjectRef single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("effects", self.effects);
    v("single", self.single);
  }
};

TEST_F(DescriptorRecords, EffectObjectTablesAndReferencesInEveryForm) {
  constexpr const char* TypeName = "descriptorRecordsTestDecal";
  TypeCatalogue* catalogue = GetParticleEffectClassDesc();
  // The catalogue outlives the test body, so the name may already be present when the test runs
  // again in the same process; registering is then skipped.
  if (catalogue->FindMember(TypeName) == nullptr) {
    RegisterTypeFactories(catalogue, TypeName, RootTypeName,
                          TypeFunctions{&MakeDescriptor<EffectModuleDescriptor>,
                                        &CopyDescriptorAs<EffectModuleDescriptor>, nullptr});
  }
  EffectObjectHolder written;
  CatalogueDescriptorRef decal = Make(catalogue, TypeName);
  ASSERT_TRUE(decal);
  decal.As<EffectModuleDescriptor>()->duration = 2.0f;
  written.effects.entries.push_back({InternedString::FromCString("scorch"), decal});
  written.single.record = Make(catalogue, TypeName);
  const std::vector<uint8_t> bytes = ValueBytes(written);
  for (Form form : {Form::NodeTree, Form::MemberDocument, Form::TaggedBinary}) {
    SCOPED_TRACE(static_cast<int>(form));
    EffectObjectHolder back;
    if (form == Form::NodeTree) {
      DocumentNode node;
      WriteToNode(written, node);
      ReadFromNode(node, back);
    } else if (form == Form::MemberDocument) {
      MemberDocument value;
      WriteToMember(written, value);
      ReadFromMember(&value, back);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadTagged(back, reader));
    }
    EXPECT_EQ(ValueBytes(back), bytes);
    CatalogueDescriptorRef* scorch = back.effects.Find(InternedString::FromCString("scorch"));
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(scorch->As<EffectModuleDescriptor>(), nullptr);
    EXPECT_EQ(scorch->As<EffectModuleDescriptor>()->duration, 2.0f);
    EXPECT_TRUE(back.single.record);
  }
  // A module record's stream names a type the particle-effect catalogue lacks.
  ModuleHolder modules;
  modules.single.record = Module();
  const std::vector<uint8_t> moduleBytes = ValueBytes(modules);
  // Skips the holder's four-byte lead. What follows is the module table's count and then the
  // single record, and the count has to be consumed before the reference can be read from the
  // right position.
  MemoryStream in(moduleBytes.data() + 4, moduleBytes.size() - 4);
  TaggedBinaryReader reader(in);
  EffectObjectRef foreign;
  uint32_t emptyCount = 0;
  ASSERT_TRUE(reader.ReadTag(&emptyCount));  // the modules table: no entries
  EXPECT_FALSE(ReadTaggedField(foreign, reader));
  // The read fails on the type id, and the reference stays empty instead of holding a record of
  // some other type.
  EXPECT_FALSE(foreign.record);
}

// A set read from a document plays one emitter instance per emitter entry.
TEST_F(DescriptorRecords, ALoadedSetPlaysOneEmitterPerEntry) {
  CatalogueDescriptorRef loaded = Set();
  ASSERT_TRUE(ReadBack(*Asset().Get(), *loaded.Get(), Form::MemberDocument));
  {
    // The inner scope ends the instance before the emitter table is cleared below, so the system
    // is gone by the time its table is emptied.
    ParticleSystemInstance system;
    system.AssignDescriptor(loaded);
    system.OnAttach(nullptr, nullptr);
    system.OnPlay();
    ASSERT_EQ(system.cpuEmitters.size(), 2u);
    // The playing emitter points at the descriptor's own settings record and not at a copy. The
    // loaded set is declared outside the scope and so outlives the system.
    EXPECT_EQ(system.cpuEmitters[1]->settings, loaded.As<ParticleSystemDescriptor>()->emitters[1].emitter.Get());
    ReleaseCpuEmitters(system.cpuEmitters);
  }
  GetEmitterTable().Clear();
}

// Pins how a failed field affects the rest of a record. Base and derived levels each read in order
// and stop at their first bad field, and the failure of the base does not stop the derived level.
TEST_F(DescriptorRecords, DocumentReaderRules) {
  // Each case writes a module, changes its table, and reads it into a
  // module whose fields all differ from what the table holds.
  struct Case {
    const char* name;
    std::function<void(DocumentTable&)> edit;
    bool raisedAtEntry;
    const char* attachNodeName;
    bool playOnAttach;
    float playChance;
    float duration;
  };
  // The expected values follow from the read order name, playOnAttach, playChance, then duration
  // at the derived level. With a table under "autoStart" the name "n" is already read,
  // playOnAttach and playChance keep false and 1.0, and duration still becomes 2.0.
  const Case cases[] = {
      {"all read", [](DocumentTable&) {}, false, "n", true, 0.5f, 2.0f},
      // The base stops at its second field; the derived level still reads.
      {"second of three fails",
       [](DocumentTable& t) { t.SetChild(std::string_view("autoStart"), DocumentTable().ToNode()); }, false, "n",
       false, 1.0f, 2.0f},
      {"base fails, derived read",
       [](DocumentTable& t) { t.SetChild(std::string_view("startChance"), DocumentNode::FromString("x")); }, false,
       "n", true, 1.0f, 2.0f},
      // Raised on entry: the base reads nothing, the derived level reads.
      {"raised at entry", [](DocumentTable&) {}, true, "", false, 1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    CatalogueDescriptorRef written = Module();
    auto* w = written.As<EffectModuleDescriptor>();
    w->attachNodeName = "n";
    w->playOnAttach = true;
    w->playChance = 0.5f;
    w->duration = 2.0f;
    DocumentTable table;
    w->WriteDocument(table);
    c.edit(table);
    CatalogueDescriptorRef read = Module();
    // The flag is shared state outside the record, so it is set right before the read. Raised in
    // advance, it makes the base level skip all its fields.
    DocumentFailureFlag() = c.raisedAtEntry;
    ReadRecordNode(*read.Get(), table.ToNode());
    const auto* r = read.As<EffectModuleDescriptor>();
    // The read must leave the flag lowered in every case, or the failure would spill over into the
    // next record that is read.
    EXPECT_FALSE(DocumentFailureFlag()) << c.name;
    EXPECT_EQ(r->attachNodeName, c.attachNodeName) << c.name;
    EXPECT_EQ(r->playOnAttach, c.playOnAttach) << c.name;
    EXPECT_EQ(r->playChance, c.playChance) << c.name;
    EXPECT_EQ(r->duration, c.duration) << c.name;
  }

  // Null and empty member values read nothing; an absent member keeps its field.
  CatalogueDescriptorRef module = Module();
  auto* m = module.As<EffectModuleDescriptor>();
  m->duration = 5.0f;
  const MemberDocument null = MemberDocument::NewNull();
  ReadRecordMember(*m, &null);
  ReadRecordMember(*m, nullptr);
  MemberDocument partial = MemberDocument::NewObject();
  // The document keys differ from the member names: "loop" fills expireWhenDone and "startChance"
  // fills playChance. The null under "startChance" counts as no value, so the chance stays at 1.0.
  MemberDocument::SetMember(&partial, "loop", MemberDocument::FromBool(false));
  MemberDocument::SetMember(&partial, "startChance", MemberDocument::NewNull());
  ReadRecordMember(*m, &partial);
  EXPECT_EQ(m->duration, 5.0f);
  EXPECT_EQ(m->playChance, 1.0f);
  EXPECT_FALSE(m->expireWhenDone);
  EXPECT_FALSE(DocumentFailureFlag());
}

TEST_F(DescriptorRecords, EnumerationsChoicesListsAndTheHandle) {
  CatalogueDescriptorRef emitter = Emitter();
  auto* e = emitter.As<EmitterSettings>();
  // A mode equal to its count is written as a key without a value, beyond
  // it as an empty text; neither changes a mode read back.
  e->firstMode.value = 3;
  e->secondMode.value = 4;
  DocumentTable table;
  e->WriteDocument(table);
  EXPECT_FALSE(table.GetChild(std::string_view("firstMode")).HasValue());
  // The fallback "unset" tells the two cases apart: getting an empty text back means the key is
  // there, while a missing key would give the fallback.
  EXPECT_EQ(table.GetString("secondMode", "unset"), "");
  ASSERT_TRUE(table.GetChild(std::string_view("runtimeHandle")).HasValue());  // always written
  CatalogueDescriptorRef read = Emitter();
  auto* r = read.As<EmitterSettings>();
  r->firstMode.value = 1;
  r->secondMode.value = 2;
  r->runtimeHandle.handle = 9;
  ReadRecordNode(*r, table.ToNode());
  EXPECT_EQ(r->firstMode.value, 1);
  EXPECT_EQ(r->secondMode.value, 2);
  // The table carries the source emitter's handle, which is the default -1. Still finding 9 shows
  // that the reader ignores the written key.
  EXPECT_EQ(r->runtimeHandle.handle, 9);  // never read

  // No attached record: the emitter's attached object is an empty table,
  // the compact emitter's module a member without a value; either reads
  // back as no record.
  EXPECT_TRUE(IsTableNode(table.GetChild(std::string_view("attachedObject"))));
  CatalogueDescriptorRef compact = Make(GetEmitterClassDesc(), GpuEmitterTypeName);
  DocumentTable compactTable;
  compact->WriteDocument(compactTable);
  EXPECT_FALSE(compactTable.GetChild(std::string_view("module")).HasValue());
  CatalogueDescriptorRef compactRead = Make(GetEmitterClassDesc(), GpuEmitterTypeName);
  ReadRecordNode(*compactRead.Get(), compactTable.ToNode());
  EXPECT_FALSE(compactRead.As<GpuEmitterDescriptor>()->module.record);

  // Choice kinds in the stream: -1 keeps the record, 5 is kept alone.
  for (int32_t kind : {-1, 5}) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    writer.WriteTag(RangeOrCurveBParams::TypeHash);
    writer.WriteInt(kind);
    const std::vector<uint8_t> bytes = Take(stream);
    RangeOrCurveBParams value;
    value.constant = {3.0f, 4.0f};
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_TRUE(ReadTagged(value, reader));
    EXPECT_EQ(value.mode, kind == -1 ? 0 : 5);
    EXPECT_EQ(value.constant.x, 3.0f);
    if (kind == 5) {
      EXPECT_EQ(ValueBytes(value), bytes);
    }
  }

  // Link lists in the stream: counts 0, 2 into 5, 5 into none; an entry
  // with a wrong lead fails with the count set.
  auto links = [](int32_t count) {
    LinkList list;
    for (int32_t i = 0; i < count; ++i) {
      list.entries.push_back({InternedString::FromCString(i % 2 ? "odd" : "even"), {EngineString("t"), i}});
    }
    return list;
  };
  struct ListCase {
    int32_t had;
    int32_t written;
  };
  for (const ListCase& c : {ListCase{5, 0}, ListCase{5, 2}, ListCase{0, 5}}) {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    links(c.written).WriteBinary(writer);
    const std::vector<uint8_t> bytes = Take(stream);
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    LinkList list = links(c.had);
    EXPECT_TRUE(list.ReadBinary(reader));
    ASSERT_EQ(list.entries.size(), static_cast<size_t>(c.written));
    if (c.written > 0) {
      EXPECT_EQ(list.entries.back().value.number, c.written - 1);
    }
  }
  {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    links(3).WriteBinary(writer);
    std::vector<uint8_t> bytes = Take(stream);
    // The second entry's lead: after the count, one name and one entry.
    const size_t second = 4 + (4 + 4) + (4 + 4 + 1 + 4) + (4 + 3);
    ASSERT_EQ(Word(bytes, second), EmitterLinkParams::TypeHash);
    // An exclusive or with a non-zero value always changes the byte, whatever the hash is, so the
    // lead cannot match by accident.
    bytes[second] ^= 0xff;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    LinkList list;
    EXPECT_FALSE(list.ReadBinary(reader));
    // The list is sized from the count before its entries are read. After a failure it therefore
    // still has three slots, and the size alone does not tell whether the read worked.
    EXPECT_EQ(list.entries.size(), 3u);
  }

  // A curve member of type null keeps the curve; a present one replaces it.
  CurveFactorsParams factors;
  factors.curveOrValue.mode = 1;
  factors.curveOrValue.curve = Curve(1.0f, 2.0f);
  FloatCurve* kept = factors.curveOrValue.curve.Get();
  MemberDocument value = MemberDocument::NewObject();
  MemberDocument choice = MemberDocument::NewObject();
  MemberDocument::SetMember(&choice, "curve", MemberDocument::NewNull());
  // The cast to an rvalue hands the inner object over to the outer one; the local must not be used
  // after this.
  MemberDocument::SetMember(&value, "curveOrValue", static_cast<MemberDocument&&>(choice));
  ReadFromMember(&value, factors);
  EXPECT_EQ(factors.curveOrValue.curve.Get(), kept);
}

// Takes one valid stream and damages it in different places. Each attempt reads into a new set, so
// nothing left by an earlier failure can influence the next one.
TEST_F(DescriptorRecords, MalformedStreamsAreRefused) {
  const std::vector<uint8_t> bytes = Bytes(*Asset().Get());
  // Every prefix.
  for (size_t length = 0; length < bytes.size(); ++length) {
    CatalogueDescriptorRef into = Set();
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(ReadBytes(*into.Get(), prefix)) << length;
  }
  // A wrong lead at each level: the set, an emitter, an embedded block.
  auto find = [&](uint32_t word) {
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
      if (Word(bytes, at) == word) return at;
    }
    return bytes.size();
  };
  for (uint32_t lead : {EmitterSetModuleDescriptor::TypeHash(), ParticleEmitterDescriptor::TypeHash(),
                        ParticleVisibilityParams::TypeHash, NameOrVectorParams::TypeHash, FlaggedFloat2Pair::TypeHash,
                        ParticleVisual::TypeHash}) {
    std::vector<uint8_t> patched = bytes;
    const size_t at = find(lead);
    // Without a match the offset equals the size, and the patch below would write past the end, so
    // the test has to stop here.
    ASSERT_LT(at, bytes.size()) << std::hex << lead;
    patched[at] ^= 0x01;
    CatalogueDescriptorRef into = Set();
    EXPECT_FALSE(ReadBytes(*into.Get(), patched)) << std::hex << lead;
  }
  // Counts that the bytes cannot hold, negative ones, unknown type ids.
  const size_t entries = 4 + 4 + 6 + 1 + 4 + 1 + 4 + 1 + 1 + 4 + 4;
  ASSERT_EQ(Word(bytes, entries), 2u);
  // Read as signed numbers these are 2147483647, -2147483648 and -2, so both a count far beyond
  // the data and negative counts are tried.
  for (uint32_t word : {0x7fffffffu, 0x80000000u, 0xfffffffeu}) {
    std::vector<uint8_t> patched = bytes;
    std::memcpy(patched.data() + entries, &word, 4);
    CatalogueDescriptorRef into = Set();
    EXPECT_FALSE(ReadBytes(*into.Get(), patched)) << word;
  }
  std::vector<uint8_t> unknown = bytes;
  // At 34 + 12 = 46 the first entry's type id follows its name. The check on the next line catches
  // a wrong offset before the id is altered.
  const size_t id = entries + 4 + 4 + 4;  // after the count and the first name "left"
  ASSERT_EQ(Word(unknown, id), RecordTypeId(Emitter()));
  unknown[id] ^= 0x10;
  MemoryStream in(unknown.data(), unknown.size());
  TaggedBinaryReader reader(in);
  CatalogueDescriptorRef into = Set();
  EXPECT_FALSE(ReadRecordBinary(*into.Get(), reader));
  EXPECT_TRUE(reader.Failed());
}

TEST_F(DescriptorRecords, NestingDeeperThanTheLimitFails) {
  // Sets holding emitters holding sets as attached records, `depth` records deep.
  auto chain = [](int32_t depth) {
    CatalogueDescriptorRef top = Set();
    CatalogueDescriptorRef holder = top;
    for (int32_t level = 1; level < depth; ++level) {
      CatalogueDescriptorRef next = level % 2 ? Emitter() : Set();
      if (level % 2) {
        holder.As<ParticleSystemDescriptor>()->emitters.push_back(EmitterEntry{EngineString("e"), next});
      } else {
        holder.As<EmitterSettings>()->attachedObject.record = next;
      }
      holder = next;
    }
    return top;
  };
  // The outermost record is read by its caller: 65 records hold 64 nested ones.
  for (int32_t depth : {10, 65, 66, 100}) {
    const CatalogueDescriptorRef written = chain(depth);
    const bool fits = depth <= 65;
    CatalogueDescriptorRef back = Set();
    EXPECT_EQ(ReadBack(*written.Get(), *back.Get(), Form::TaggedBinary), fits) << depth;
    for (Form form : {Form::NodeTree, Form::MemberDocument}) {
      CatalogueDescriptorRef doc = Set();
      // The documents report success at any of these depths, because a record nested too deeply is
      // left out without failing the read. The loss shows in the byte comparison that follows.
      ASSERT_TRUE(ReadBack(*written.Get(), *doc.Get(), form));
      // Too deep: the innermost level that fits keeps its field as it was.
      EXPECT_EQ(Bytes(*doc.Get()) == Bytes(*written.Get()), fits) << depth << " form " << static_cast<int>(form);
      EXPECT_FALSE(DocumentFailureFlag());
    }
  }
}

// Readers on several threads asking for a type's default record first get one record.
TEST(TypeDefaults, OneDefaultRecordWhoeverAsksFirst) {
  TypedMemberDesc member("DefaultsRace");
  // The cast makes the lambda return a base class pointer, the type the factory member works with.
  member.createDescriptor = [] { return static_cast<CatalogueDescriptor*>(new EffectModuleDescriptor()); };
  // Sized before the threads start and never resized while they run, so every thread writes its
  // own element and the vector needs no lock.
  std::vector<const CatalogueDescriptor*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value, since the loop goes on changing it while the thread may not
    // have started yet.
    threads.emplace_back([&member, &seen, i] { seen[i] = member.DefaultDescriptor().Get(); });
  }
  // Joining makes the threads' writes visible to the checks below, and destroying a std::thread
  // that is still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  for (const CatalogueDescriptor* record : seen) EXPECT_EQ(record, member.defaultDescriptor.Get());
  // A count of one means that the type member is the sole owner and that no thread left a
  // reference behind.
  EXPECT_EQ(member.defaultDescriptor->RefCount(), 1);
}

TEST_F(DescriptorRecords, UnknownTypeNamesLeaveFieldsAlone) {
  CatalogueDescriptorRef emitter = Emitter();
  auto* e = emitter.As<EmitterSettings>();
  CatalogueDescriptorRef attached = Module();
  e->attachedObject.record = attached;
  MemberDocument value = MemberDocument::NewObject();
  MemberDocument record = MemberDocument::NewObject();
  MemberDocument::SetMember(&record, RecordTypeKey, MemberDocument::FromString("NoSuchType"));
  MemberDocument::SetMember(&record, "duration", MemberDocument::FromNumber(3.0));
  MemberDocument::SetMember(&value, "attachedObject", static_cast<MemberDocument&&>(record));
  ReadRecordMember(*e, &value);
  // An unknown type name keeps the old record, unlike a missing type at the end of this test,
  // which clears the field.
  EXPECT_EQ(e->attachedObject.record.Get(), attached.Get());
  // A record holding only its type is the type's default record.
  MemberDocument onlyKind = MemberDocument::NewObject();
  MemberDocument kindOnly = MemberDocument::NewObject();
  MemberDocument::SetMember(&kindOnly, RecordTypeKey, MemberDocument::FromString(TimedEffectTypeName));
  MemberDocument::SetMember(&onlyKind, "attachedObject", static_cast<MemberDocument&&>(kindOnly));
  ReadRecordMember(*e, &onlyKind);
  // The field holds the type's shared default itself and not a copy. Changing the record through
  // the field would therefore change the default for everyone else who uses it.
  EXPECT_EQ(e->attachedObject.record.Get(),
            GetEffectModuleClassDesc()->FindMember(TimedEffectTypeName)->DefaultDescriptor().Get());
  // Without a type: no record.
  MemberDocument noKind = MemberDocument::NewObject();
  MemberDocument::SetMember(&noKind, "attachedObject", MemberDocument::NewObject());
  ReadRecordMember(*e, &noKind);
  EXPECT_FALSE(e->attachedObject.record);
}

// A NaN (the signalling one whose bits the member document would change) or
// an infinity in any float of a record is refused in every form where the
// record reads it: the stream fails, the documents leave the field as it
// was, so no record holds one and no form passes one on.
TEST_F(DescriptorRecords, NonFiniteFloatsAreRefusedInEveryForm) {
  float signalling;
  const uint32_t bits = 0xff980000u;
  // The exponent bits of 0xff980000 are all set, the fraction is non-zero and its top bit is
  // clear, which makes it a signalling NaN. Copying the bytes sets the pattern without any
  // floating-point conversion that could quiet it.
  std::memcpy(&signalling, &bits, sizeof(signalling));
  // put plants the bad value and get reads the same field back, so one loop body serves a field of
  // the set itself and a field of a nested emitter.
  struct Case {
    const char* what;
    std::function<void(ParticleSystemDescriptor&, float)> put;
    std::function<float(const ParticleSystemDescriptor&)> get;
  };
  const Case cases[] = {
      {"the set's paramA", [](ParticleSystemDescriptor& s, float v) { s.paramA = v; },
       [](const ParticleSystemDescriptor& s) { return s.paramA; }},
      {"an emitter's factor",
       [](ParticleSystemDescriptor& s, float v) { s.emitters[0].emitter.As<EmitterSettings>()->firstFactor = v; },
       [](const ParticleSystemDescriptor& s) {
         // Guards against a set without emitters, where indexing the first one would be out of
         // range.
         return s.emitters.empty() ? 0.0f : s.emitters[0].emitter.As<EmitterSettings>()->firstFactor;
       }},
  };
  for (const Case& c : cases) {
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {signalling, quiet, -std::numeric_limits<float>::infinity()}) {
      CatalogueDescriptorRef written = Asset();
      c.put(*written.As<ParticleSystemDescriptor>(), bad);
      // The stream: the read fails at the value and says why.
      const std::vector<uint8_t> bytes = Bytes(*written.Get());
      CatalogueDescriptorRef fromStream = Set();
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      EXPECT_FALSE(ReadRecordBinary(*fromStream.Get(), reader)) << c.what << " " << bad;
      EXPECT_NE(reader.GetError().find(NonFiniteFieldMessage), std::string_view::npos) << c.what << " " << bad;
      // The documents as the writers leave them (the member document's text
      // would print null): the field keeps what it held.
      DocumentNode node;
      WriteRecordNode(*written.Get(), node);
      // Taken from a fresh asset: 2.0 for paramA and 0.5 for the factor. Both differ from the
      // default 1.0, so a reader that reset the field to its default would be noticed as well.
      const float kept = c.get(*Asset().As<ParticleSystemDescriptor>());
      CatalogueDescriptorRef fromNode = Asset();
      ReadRecordNode(*fromNode.Get(), node);
      // A NaN compares unequal to everything, so this also fails if the bad value itself got
      // through.
      EXPECT_EQ(c.get(*fromNode.As<ParticleSystemDescriptor>()), kept) << c.what << " " << bad;
      MemberDocument value;
      WriteRecordMember(*written.Get(), value);
      CatalogueDescriptorRef fromMember = Asset();
      ReadRecordMember(*fromMember.Get(), &value);
      EXPECT_EQ(c.get(*fromMember.As<ParticleSystemDescriptor>()), kept) << c.what << " " << bad;
    }
  }
}

// Fixed-size records go through the bulk readers, which refuse the same.
struct FinitePoint {
  static constexpr uint32_t TypeHash = 0x9e1e0002u;
  float x = 0.0f;
  Float3 at{};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("x", self.x);
    v("at", self.at);
  }
};
// Holds the same record type in an array and as a lone field, so both routes into the bulk readers
// are used.
struct FinitePoints {
  static constexpr uint32_t TypeHash = 0x9e1e0003u;
  std::vector<FinitePoint> points;
  FinitePoint single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("points", self.points);
    v("single", self.single);
  }
};

TEST(FixedSizeRecords, NonFiniteFloatsAreRefusedByTheBulkReaders) {
  const float inf = std::numeric_limits<float>::infinity();
  // The position of the bad value varies: the first field of the last array element, a vector
  // component in the middle element, and a component of the single record after the array.
  for (int where = 0; where < 3; ++where) {
    FinitePoints written;
    written.points.resize(3);
    if (where == 0) written.points[2].x = -inf;
    if (where == 1) written.points[1].at.y = std::numeric_limits<float>::quiet_NaN();
    if (where == 2) written.single.at.z = inf;
    const std::vector<uint8_t> bytes = ValueBytes(written);
    FinitePoints read;
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadTagged(read, reader)) << where;
    // Whatever the failed read left in the array has to be finite. The loop also passes when the
    // array is empty, so the readers are free to drop the elements.
    for (const FinitePoint& p : read.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.at.y)) << where;
    EXPECT_TRUE(std::isfinite(read.single.at.z)) << where;
  }
}

}  // namespace
}  // namespace engine
