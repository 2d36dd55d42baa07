// Feeds arbitrary bytes to the tagged binary readers of a small tree of
// effect value types (a record holding an enumeration, a union, a nested
// record, arrays of records and a curve), then writes what was read and
// reads it back, stopping the process when the second reading differs; the
// effect module settings records, the entry table, compound effect and
// module set records go through the same round trip.
// Records of fixed-size fields go through the block reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/modules/module_settings.h"
#include "effects/records/descriptor_records.h"
#include "effects/records/module_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_asset.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/asset_definition.h"
#include "effects/records/effect_values.h"
#include "effects/records/emitter_records.h"
#include "effects/records/shape_records.h"
#include "effects/records/item_tables.h"
#include "effects/records/particle_values.h"
#include "effects/records/record_format.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"

namespace {

using namespace engine;

// An enumeration as the tagged readers see it: no Fields method, just an int32 value and a Names
// array. Value 0 goes with "a" and value 2 with "c".
struct Tone {
  static constexpr uint32_t TypeHash = 0x70e70e01u;
  static constexpr const char* Names[] = {"a", "b", "c"};
  int32_t value = 0;
};

// The smallest record. Fields names each member once, and reading and writing both go through that
// one list, so the two directions cannot drift apart. Self is a template parameter so that the
// list works for const and mutable records alike. A new member takes part in the round trip only
// once it is added to Fields.
struct Leaf {
  static constexpr uint32_t TypeHash = 0x1eaf0001u;
  float weight = 1.0f;
  bool on = false;
  EngineString label;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("weight", self.weight);
    v("on", self.on);
    v("label", self.label);
  }
};

// Fixed-size fields only: read in one block.
struct Point {
  static constexpr uint32_t TypeHash = 0x9e1e0001u;
  // The bool sits between two four-byte fields on purpose for any block layout: the fields hold 4
  // + 1 + 4 = 9 bytes, while the struct usually takes 12 in memory, with n at offset 8 after three
  // bytes of padding.
  float x = 0.0f;
  bool on = false;
  int32_t n = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("x", self.x);
    v("on", self.on);
    v("n", self.n);
  }
};

// A tagged union whose alternatives are separate members rather than shared storage, because Leaf
// holds a string with its own lifetime. The mode tells which of them is carried.
struct Pick {
  static constexpr uint32_t TypeHash = 0x91c40001u;
  // Must equal the number of entries in ModeNames, and the modes that Payload tests must stay
  // below it.
  static constexpr int32_t ModeCount = 3;
  static constexpr const char* ModeNames[] = {"none", "leaf", "value"};
  Leaf leaf;
  float value = 0.0f;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    // Visits the one member that belongs to the mode passed in, which is a parameter and not read
    // from self.mode. Mode 2 visits "value" alone and returns true; mode 0, or one outside the
    // names such as 3, visits nothing and returns false, meaning there is no payload.
    if (mode == 1) v("leaf", self.leaf);
    if (mode == 2) v("value", self.value);
    return mode == 1 || mode == 2;
  }
};

// Puts one of each shape side by side: enumeration, union, array of records, array of arrays,
// curve and interned name. A fault in how one field's length is handled then shows up in the
// fields that follow it.
struct Branch {
  static constexpr uint32_t TypeHash = 0xb4a0c001u;
  Tone tone;
  Pick pick;
  std::vector<Leaf> leaves;
  // The inner arrays may differ in length, so each row needs its own count.
  std::vector<std::vector<float>> rows;
  FloatCurveRef curve;
  InternedString name;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("tone", self.tone);
    v("pick", self.pick);
    v("leaves", self.leaves);
    v("rows", self.rows);
    v("curve", self.curve);
    v("name", self.name);
  }
};

// The top of the tree. Nesting has a fixed depth, Root to Branch to Pick to Leaf, as no type here
// contains itself; only the array lengths come from the input.
struct Root {
  static constexpr uint32_t TypeHash = 0x4007c001u;
  std::vector<Branch> branches;
  Leaf leaf;
  std::vector<Point> points;
  // The same type as the elements of points, so Point is read both as an array element and as a
  // lone field.
  Point single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("branches", self.branches);
    v("leaf", self.leaf);
    v("points", self.points);
    v("single", self.single);
  }
};

// A value record read from the bytes writes what reads back the same.
template <class T>
void RoundTrip(const std::vector<uint8_t>& bytes) {
  // The comparison is between written bytes, not between values. T therefore needs no equality
  // operator, and a NaN float, which never equals itself, does not count as a difference. The
  // input itself is not compared with the first output, since different inputs may read as the
  // same value.
  T value;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  // Arbitrary bytes are mostly not a valid record, so a refused first reading is an ordinary
  // result and ends the check.
  if (!ReadTagged(value, reader)) return;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteTagged(value, writer);
  // Serves twice: as the input of the second reading and as the expected result of the second
  // writing.
  const std::vector<uint8_t> first(out.Data(), out.Data() + out.ByteSize());
  T again;
  MemoryStream second(first.data(), first.size());
  TaggedBinaryReader rereader(second);
  // From here on the bytes come from the writer, so a refusal means that the reader and writer
  // disagree, and the process stops.
  if (!ReadTagged(again, rereader)) std::abort();
  MemoryStream check;
  TaggedBinaryWriter checkWriter(check);
  WriteTagged(again, checkWriter);
  if (std::vector<uint8_t>(check.Data(), check.Data() + check.ByteSize()) != first) std::abort();
}

// Gives TypeFunctions a plain function pointer that makes a D. D must have a default constructor
// and derive from CatalogueDescriptor; the new object comes back as a raw pointer, so the caller
// takes charge of it.
template <class D>
CatalogueDescriptor* MakeDescriptor() {
  return new D();
}

// The emitter set and module levels, with emitter-set entries of the emitter
// base type (whose records hold nothing) and sets nested in sets.
void RegisterDescriptorTypes() {
  // The fuzzer calls the entry point many times in one process, and the static makes the
  // registrations run on the first call only. Parents are registered ahead of the types that name
  // them: "Module" before "Set", "Table", "List" and "Compound", and the entry base type before
  // the entry type.
  static const bool registered = [] {
    RegisterMemberType(GetEffectModuleClassDesc(), "Module", RootTypeName,
                       TypeFunctions{&MakeDescriptor<EffectModuleDescriptor>,
                                     &CopyDescriptorAs<EffectModuleDescriptor>});
    // DescriptorRoundTrip and DescriptorFromText look this type up by the name "Set", so the
    // strings have to match.
    RegisterMemberType(GetEffectModuleClassDesc(), "Set", "Module",
                       TypeFunctions{&MakeDescriptor<ParticleSystemDescriptor>,
                                     &CopyDescriptorAs<ParticleSystemDescriptor>});
    RegisterMemberType(GetEmitterClassDesc(), "Emitter", RootTypeName,
                       TypeFunctions{&MakeDescriptor<EmitterDescriptorBase>,
                                     &CopyDescriptorAs<EmitterDescriptorBase>});
    // Entry tables, module lists and compound effects with their entries.
    RegisterMemberType(GetTableEntryClassDesc(), EntryDescriptorBaseTypeName, RootTypeName,
                       TypeFunctions{&MakeDescriptor<EntryDescriptorBase>, &CopyDescriptorAs<EntryDescriptorBase>});
    RegisterMemberType(GetTableEntryClassDesc(), EntryDescriptorTypeName, EntryDescriptorBaseTypeName,
                       TypeFunctions{&MakeDescriptor<EntryDescriptor>, &CopyDescriptorAs<EntryDescriptor>});
    RegisterMemberType(GetEffectModuleClassDesc(), "Table", "Module",
                       TypeFunctions{&MakeDescriptor<EntryTableModuleDescriptor>,
                                     &CopyDescriptorAs<EntryTableModuleDescriptor>});
    RegisterMemberType(GetEffectModuleClassDesc(), "List", "Module",
                       TypeFunctions{&MakeDescriptor<NamedModuleListDescriptor>,
                                     &CopyDescriptorAs<NamedModuleListDescriptor>});
    RegisterMemberType(GetEffectModuleClassDesc(), "Compound", "Module",
                       TypeFunctions{&MakeDescriptor<CompoundEffectDescriptor>,
                                     &CopyDescriptorAs<CompoundEffectDescriptor>});
    return true;
  }();
  (void)registered;
}

// Wraps the table in a record, giving it the TypeHash and Fields that RoundTrip works with.
struct ItemHolder {
  static constexpr uint32_t TypeHash = 0x17e40001u;
  ItemTable items;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("items", self.items);
  }
};

// Module records by name and one alone.
struct ModuleHolder {
  static constexpr uint32_t TypeHash = 0x40d0c001u;
  // RoundTrip does not register descriptor types, so the caller runs RegisterDescriptorTypes
  // before reading this record.
  ModuleObjectTable modules;
  ModuleObjectRef single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("modules", self.modules);
    v("single", self.single);
  }
};

// Turns a record into its binary form, which the descriptor checks use as their measure of
// equality.
std::vector<uint8_t> DescriptorBytes(const CatalogueDescriptor& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteRecordBinary(record, writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.ByteSize());
}

// An emitter set read from the bytes writes what reads back the same, in the
// stream and through both documents.
void DescriptorRoundTrip(const std::vector<uint8_t>& bytes) {
  // Has to come before the lookup below, whose result is used at once to create descriptors.
  RegisterDescriptorTypes();
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember("Set");
  CatalogueDescriptorRef record = type->CreateDescriptor();
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  if (!ReadRecordBinary(*record.Get(), reader)) return;
  const std::vector<uint8_t> first = DescriptorBytes(*record.Get());
  // Each reading gets a fresh descriptor, so nothing left from an earlier one can hide a value
  // that was lost on the way.
  CatalogueDescriptorRef again = type->CreateDescriptor();
  MemoryStream second(first.data(), first.size());
  TaggedBinaryReader rereader(second);
  if (!ReadRecordBinary(*again.Get(), rereader) || DescriptorBytes(*again.Get()) != first) std::abort();
  DocumentNode node;
  WriteRecordNode(*record.Get(), node);
  CatalogueDescriptorRef fromNode = type->CreateDescriptor();
  ReadRecordNode(*fromNode.Get(), node);
  MemberDocument value;
  WriteRecordMember(*record.Get(), value);
  CatalogueDescriptorRef fromMember = type->CreateDescriptor();
  ReadRecordMember(*fromMember.Get(), &value);
  // The record that came through the member document is written in binary again and compared with
  // the first stream, so the document has to carry everything the binary form writes.
  if (DescriptorBytes(*fromMember.Get()) != first) std::abort();
}

// The member-document reader over a parsed text.
void DescriptorFromText(const std::vector<uint8_t>& bytes) {
  RegisterDescriptorTypes();
  MemberDocument value;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Text that does not parse ends the run here, before the second parser is tried.
  if (!MemberDocument::ParseView(text, value)) return;
  CatalogueDescriptorRef record = GetEffectModuleClassDesc()->FindMember("Set")->CreateDescriptor();
  ReadRecordMember(*record.Get(), &value);
  DocumentNode node;
  DocumentTextError error;
  // The same text goes through the other document parser, into the record that the member reader
  // has already been over, so the node reader also meets records that no longer hold their
  // defaults.
  if (ParseDocumentText(text, node, error)) ReadRecordNode(*record.Get(), node);
}

// A ribbon asset read from the stream (records of the three ribbon kinds
// the target registers) writes what reads back the same.
void RibbonAssetRoundTrip(const std::vector<uint8_t>& bytes) {
  static const bool registered = [] {
    // Supplies "Module", the parent of the three ribbon types below. Once this has run, those
    // types stay in the catalogue for later inputs in the same process.
    RegisterDescriptorTypes();
    RegisterMemberType(GetEffectModuleClassDesc(), "Trail", "Module",
                       TypeFunctions{&MakeDescriptor<TrailSettings>, &CopyDescriptorAs<TrailSettings>});
    RegisterMemberType(GetEffectModuleClassDesc(), "Beam", "Module",
                       TypeFunctions{&MakeDescriptor<BeamSettings>, &CopyDescriptorAs<BeamSettings>});
    RegisterMemberType(GetEffectModuleClassDesc(), "Lightning", "Module",
                       TypeFunctions{&MakeDescriptor<LightningSettings>, &CopyDescriptorAs<LightningSettings>});
    return true;
  }();
  (void)registered;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  std::vector<CatalogueDescriptorRef> records;
  if (!ReadRibbonAsset(reader, records)) return;
  // Both lists are written by this one lambda, so a difference between the streams can only come
  // from the records.
  auto streamOf = [](const std::vector<CatalogueDescriptorRef>& list) {
    MemoryStream out;
    TaggedBinaryWriter writer(out);
    WriteRibbonAsset(list, writer);
    const auto* data = static_cast<const uint8_t*>(out.Data());
    return std::vector<uint8_t>(data, data + out.ByteSize());
  };
  const std::vector<uint8_t> first = streamOf(records);
  MemoryStream second(first.data(), first.size());
  TaggedBinaryReader rereader(second);
  std::vector<CatalogueDescriptorRef> again;
  // The reading is tested first, so a list that was refused is not written.
  if (!ReadRibbonAsset(rereader, again) || streamOf(again) != first) std::abort();
}

// A module settings record read from the bytes writes what reads back the
// same.
template <class D>
void SettingsRoundTrip(const std::vector<uint8_t>& bytes) {
  // The counterpart of RoundTrip for descriptor records: it goes through ReadRecordBinary and
  // WriteRecordBinary instead of the tagged value functions. The record is made directly as a D,
  // without a catalogue lookup for its own type.
  D record;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  if (!ReadRecordBinary(record, reader)) return;
  const std::vector<uint8_t> first = DescriptorBytes(record);
  D again;
  MemoryStream second(first.data(), first.size());
  TaggedBinaryReader rereader(second);
  if (!ReadRecordBinary(again, rereader) || DescriptorBytes(again) != first) std::abort();
}

}  // namespace

// Each input takes one path picked by its leading bytes and then, in addition, the Root round
// trip. The return value is 0 whatever the readers made of the bytes; a failed check ends the
// process instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  // The effect value records, chosen by the first byte.
  if (!bytes.empty()) {
    const uint8_t pick = bytes[0];
    // Only the first byte is dropped. The second and third bytes, which some paths use for a
    // further choice, stay in rest and are also read as data.
    const std::vector<uint8_t> rest(bytes.begin() + 1, bytes.end());
    switch (pick % 16) {
      case 6: DescriptorRoundTrip(rest); break;
      case 7: DescriptorFromText(rest); break;
      case 8: RoundTrip<ParticleLifeParams>(rest); break;
      case 9: RoundTrip<ParticleVisibilityParams>(rest); break;
      case 10: RoundTrip<CurveFactorsParams>(rest); break;
      case 11: RoundTrip<EmitterLinksParams>(rest); break;
      case 12: RoundTrip<ParticleVisual>(rest); break;
      case 13: RoundTrip<SpawnSettings>(rest); break;
      case 14: RoundTrip<ColorOrCurve>(rest); break;
      case 15: RoundTrip<KeyframeScaleParams>(rest); break;
      case 0: RoundTrip<SpawnSource>(rest); break;
      case 1: RoundTrip<NamedPlanarSettingPair>(rest); break;
      case 2: RoundTrip<RangeListBlock>(rest); break;
      case 3: RoundTrip<FloatPairOrCurveFlagRange>(rest); break;
      case 4: RoundTrip<NameListBlock>(rest); break;
      // Cases 0 to 4 and 6 to 15 are taken, so only a remainder of 5 gets here. The upper four
      // bits of the byte then choose further: 0x15 leads to case 1 and 0x25 to case 2.
      default:
        switch ((pick >> 4) % 4) {
          case 1: SettingsRoundTrip<DistanceFadeSettings>(rest); break;
          case 2: SettingsRoundTrip<ModuleSettingsPassThrough>(rest); break;
          case 3:
            // Adds the top two bits of the first byte to the second byte, or to 0 when there is
            // none. For 0xf5 followed by 254 the sum is 3 + 254 = 257, and 257 % 16 = 1 picks
            // LightningSettings.
            switch (((pick >> 6) + (size > 1 ? data[1] : 0)) % 16) {
              case 12: SettingsRoundTrip<VolumeRecordModuleSettings>(rest); break;
              case 13: SettingsRoundTrip<BoxVolumeModuleSettings>(rest); break;
              case 14: SettingsRoundTrip<ExtendedResourceModuleSettings>(rest); break;
              case 15: SettingsRoundTrip<ModelOverrideModuleSettings>(rest); break;
              case 8: SettingsRoundTrip<NodeLightSettings>(rest); break;
              case 9: SettingsRoundTrip<ColourFadeSettings>(rest); break;
              case 10: SettingsRoundTrip<MaterialAnimSettings>(rest); break;
              case 11: SettingsRoundTrip<EffectTriggerSettings>(rest); break;
              case 7: SettingsRoundTrip<ParticleTrailDescriptor>(rest); break;
              case 6: SettingsRoundTrip<EffectAssetDefinition>(rest); break;
              case 5: SettingsRoundTrip<TrailSettings>(rest); break;
              case 4: RoundTrip<ItemHolder>(rest); break;
              case 1: SettingsRoundTrip<LightningSettings>(rest); break;
              case 2: SettingsRoundTrip<BeamSettings>(rest); break;
              case 3: SettingsRoundTrip<SweptRibbonSettings>(rest); break;
              default:
                // Reached with a remainder of 0. The size test guards the access to the third
                // byte; if that byte is odd the input is read as a ribbon asset, otherwise, or
                // when it is absent, as an empty settings record.
                if (size > 2 && (data[2] & 1) != 0) {
                  RibbonAssetRoundTrip(rest);
                } else {
                  SettingsRoundTrip<EmptySettingsRecord>(rest);
                }
                break;
            }
            break;
          default:
            // Works like the choice above but with 12 outcomes. 0x45 followed by 9 gives 1 + 9 =
            // 10, the entry table.
            switch (((pick >> 6) + (size > 1 ? data[1] : 0)) % 12) {
              case 9:
                // SettingsRoundTrip makes its record directly and registers nothing, so the
                // catalogue has to be filled here before the reading.
                RegisterDescriptorTypes();
                SettingsRoundTrip<EffectModuleSetDescriptor>(rest);
                break;
              case 10:
                RegisterDescriptorTypes();
                SettingsRoundTrip<EntryTableModuleDescriptor>(rest);
                break;
              case 11:
                // Three independent checks over the same bytes: each opens its own stream, so a
                // refusal by one does not keep the next from running.
                SettingsRoundTrip<CompoundEffectDescriptor>(rest);
                RoundTrip<FloatKeyframeChoiceParams>(rest);
                RoundTrip<KeyframeRangeParams>(rest);
                break;
              case 7: RoundTrip<ShapeSettingsParams>(rest); break;
              case 8: RoundTrip<ShapeMotionParams>(rest); break;
              case 5: RoundTrip<ShapeMainSettingsParams>(rest); break;
              case 6: RoundTrip<TextureScalarsParams>(rest); break;
              case 4: RoundTrip<ItemHolder>(rest); break;
              case 1: RoundTrip<ColorResourceBlock>(rest); break;
              case 2: RoundTrip<NamedPoint>(rest); break;
              case 3:
                // ModuleHolder contains module records, whose types must be in the catalogue
                // before they are read.
                RegisterDescriptorTypes();
                RoundTrip<ModuleHolder>(rest);
                break;
              default: RoundTrip<NamedChoiceSettingPair>(rest); break;
            }
            break;
        }
        break;
    }
  }
  // Runs for every input, the empty one included, and over all the bytes, so the byte that picked
  // a reader above is here the first byte of the record.
  RoundTrip<Root>(bytes);
  return 0;
}
