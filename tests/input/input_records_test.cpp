/*
 * Checks how the binding and settings records of the input system are stored and read back in
 * three forms: tagged binary, node tree and member document. Small helpers turn a write callback
 * into bytes and run a read callback over bytes, while sample builders and comparers supply the
 * records that pass through them. The tests fix the leading tags and layout, the round trips, the
 * refusal of malformed data, and how lists combine with what a record already holds. The fixture
 * registers LookSettings before each test, because settings lists find their object type through
 * the registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "input/binding_descriptors.h"
#include "input/devices/input_device_list.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input_test_support.h"

namespace engine {
namespace {

namespace tag = InputRecordTag;

// Runs the callback on a writer over a fresh memory stream and returns a copy of the bytes, which
// outlives the stream. A writer failure is reported without stopping the test, so the bytes may
// then be incomplete.
template <class Write>
std::vector<uint8_t> Bytes(Write&& write) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  write(writer);
  EXPECT_FALSE(writer.Failed());
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// Takes four bytes in the machine's own byte order, copied so that the offset need not be aligned.
// With fewer than four bytes left it gives 0, so a match with 0 does not prove that the word is
// there.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t word = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&word, bytes.data() + offset, 4);
  return word;
}

template <class Read>
bool ReadBytes(const std::vector<uint8_t>& bytes, Read&& read) {
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  return read(reader);
}

// The inner braces are the codes of one combination: the keyboard entry has two, 29 with 31, and
// 57 alone. Other tests count these two entries, so adding one changes their expectations.
InputBindingList SampleList() {
  InputBindingList list;
  list.entries.push_back({KeyboardDeviceName(), {{29, 31}, {57}}});
  list.entries.push_back({XInputPadDeviceName(), {{8}}});
  return list;
}

// Sets the fields that ExpectSameSettings compares, so a field added to one belongs in the other.
// rampUp gets a curve and rampDown a constant, which exercises both kinds of value.
CountedRef SampleSettings() {
  auto* settings = new LookSettings();
  settings->deviceName = XInputPadDeviceName();
  settings->accelThreshold = 0.7f;
  settings->rampUp.mode = 1;
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, 1.0f}, {1.0f, 2.5f}};
  settings->rampUp.curve = KeyframeCurveRef::Adopt(curve);
  settings->rampDown.constant = 1;
  settings->sensitivityFirst = 3.0f;
  settings->innerDeadZone = 0.2f;
  settings->rangeSecond = 0.5f;
  return CountedRef::Adopt(settings);
}

// Looks at key 1 of the curve, so the curves need at least two keys. A failed ASSERT returns from
// this helper only, and the calling test goes on.
void ExpectSameSettings(const LookSettings& a, const LookSettings& b) {
  EXPECT_EQ(a.deviceName, b.deviceName);
  EXPECT_EQ(a.accelThreshold, b.accelThreshold);
  EXPECT_EQ(a.rampUp.mode, b.rampUp.mode);
  ASSERT_EQ(static_cast<bool>(a.rampUp.curve), static_cast<bool>(b.rampUp.curve));
  if (a.rampUp.curve) {
    ASSERT_EQ(a.rampUp.curve->keys.size(), b.rampUp.curve->keys.size());
    EXPECT_EQ(a.rampUp.curve->keys[1].y, b.rampUp.curve->keys[1].y);
  }
  EXPECT_EQ(a.rampDown.constant, b.rampDown.constant);
  EXPECT_EQ(a.sensitivityFirst, b.sensitivityFirst);
  EXPECT_EQ(a.innerDeadZone, b.innerDeadZone);
  EXPECT_EQ(a.rangeSecond, b.rangeSecond);
}


using inputtest::CurveRecord;
using inputtest::CurveRecordName;
using inputtest::CurveRecordOf;
using inputtest::CurveRecordTag;
using inputtest::CurveRecordType;

// Returns -1 when there is no curve record or it is of another type; the gains used in the tests
// are positive, so the two cannot be confused.
float GainOf(const LookSettings& settings) {
  const auto* record = dynamic_cast<const CurveRecord*>(UiObjectOf(settings.responseCurveRef));
  return record != nullptr ? record->gain : -1.0f;
}

// Fill leaves lists 1 and 2 empty and adds a settings entry without an object, so that empty lists
// and null references go through each format too. ExpectSameLook compares settings entries by
// index, so their order matters.
class InputRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterLookSettings(GetInputClassDesc()); }
  static void Fill(LookBindings& look) {
    look.bindingLists[0] = SampleList();
    look.bindingLists[3].entries.push_back({MouseDeviceName(), {{32}}});
    look.mouseSensitivity = 7.5f;
    look.settingsList.push_back({InternedString::FromCString("pad"), SampleSettings()});
    look.settingsList.push_back({InternedString::FromCString("none"), CountedRef()});
  }
  void ExpectSameLook(const LookBindings& a, const LookBindings& b) {
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(a.bindingLists[i].entries.size(), b.bindingLists[i].entries.size()) << i;
      for (size_t e = 0; e < a.bindingLists[i].entries.size(); ++e) {
        EXPECT_EQ(a.bindingLists[i].entries[e].deviceName, b.bindingLists[i].entries[e].deviceName);
        EXPECT_EQ(a.bindingLists[i].entries[e].combinations, b.bindingLists[i].entries[e].combinations);
      }
    }
    EXPECT_EQ(a.mouseSensitivity, b.mouseSensitivity);
    ASSERT_EQ(a.settingsList.size(), b.settingsList.size());
    for (size_t i = 0; i < a.settingsList.size(); ++i) {
      EXPECT_EQ(a.settingsList[i].name, b.settingsList[i].name);
      const auto* x = a.settingsList[i].settings.GetAs<LookSettings>();
      const auto* y = b.settingsList[i].settings.GetAs<LookSettings>();
      ASSERT_EQ(x == nullptr, y == nullptr) << i;
      if (x != nullptr) ExpectSameSettings(*x, *y);
    }
  }
};

TEST_F(InputRecordsTest, BinaryFormsLeadWithTheirTags) {
  ButtonBindings button;
  Axis2DBindings axes;
  LookTuning tuning;
  LookBindings look;
  LookSettings settings;
  LookPreferences preferences;
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t tag;
  } cases[] = {
      {Bytes([&](TaggedBinaryWriter& w) { button.WriteBinary(w); }), 0x4702ce11},
      {Bytes([&](TaggedBinaryWriter& w) { axes.WriteBinary(w); }), 0xcf48fd9d},
      {Bytes([&](TaggedBinaryWriter& w) { tuning.WriteBinary(w); }), 0x53091ac2},
      {Bytes([&](TaggedBinaryWriter& w) { look.WriteBinary(w); }), 0x9c41e75f},
      {Bytes([&](TaggedBinaryWriter& w) { settings.WriteBinary(w); }), 0x438d6d9a},
      {Bytes([&](TaggedBinaryWriter& w) { WriteLookPreferences(preferences, w); }), 0x07b96f64},
  };
  for (const auto& c : cases) EXPECT_EQ(WordAt(c.bytes, 0), c.tag) << std::hex << c.tag;

  // An empty list: its word and a zero count; the look record's body is the
  // two-axis body, then the float record and the settings list.
  const std::vector<uint8_t> empty = Bytes([](TaggedBinaryWriter& w) { WriteBindingList(InputBindingList{}, w); });
  EXPECT_EQ(empty.size(), 8u);
  EXPECT_EQ(WordAt(empty, 0), 0x345b86e6u);
  EXPECT_EQ(WordAt(empty, 4), 0u);
  const std::vector<uint8_t>& lookBytes = cases[3].bytes;
  const std::vector<uint8_t>& axesBytes = cases[1].bytes;
  // Guards the comparison, which reads as many look bytes as the two-axis body has. Both records
  // start with a 4-byte tag, so skipping 4 on each side lines the bodies up, and the look record's
  // own part begins at offset axesBytes.size().
  ASSERT_GT(lookBytes.size(), axesBytes.size());
  EXPECT_TRUE(std::equal(axesBytes.begin() + 4, axesBytes.end(), lookBytes.begin() + 4));
  EXPECT_EQ(WordAt(lookBytes, axesBytes.size()), 0x38d7df65u);

  // Every record reads only its own tag.
  EXPECT_FALSE(ReadBytes(cases[1].bytes, [&](TaggedBinaryReader& r) { return look.ReadBinary(r); }));
  // The two-axis bytes were refused although they match the start of a look body, so the tag alone
  // decides. The same object can still read its own bytes afterwards.
  EXPECT_TRUE(ReadBytes(cases[3].bytes, [&](TaggedBinaryReader& r) { return look.ReadBinary(r); }));
}

TEST_F(InputRecordsTest, EachFormatRoundTrips) {
  LookBindings look;
  Fill(look);
  {
    const std::vector<uint8_t> bytes = Bytes([&](TaggedBinaryWriter& w) { look.WriteBinary(w); });
    LookBindings back;
    ASSERT_TRUE(ReadBytes(bytes, [&](TaggedBinaryReader& r) { return back.ReadBinary(r); }));
    ExpectSameLook(look, back);
  }
  // Documents carry no mode for a constant-or-curve value: they are read
  // onto records that have their modes already (defaults and overrides).
  auto prepared = [](LookBindings& back) {
    // Binary stores the mode, so the case above could start from an empty record. Here the entry
    // is put in curve mode first; in mode 0 the document's curve would be ignored and rampUp would
    // compare unequal. Names and order follow Fill, since existing entries are matched and not
    // duplicated: the count has to stay 2.
    auto* base = new LookSettings();
    base->rampUp.mode = 1;
    back.settingsList.push_back({InternedString::FromCString("pad"), CountedRef::Adopt(base)});
    back.settingsList.push_back({InternedString::FromCString("none"), CountedRef()});
  };
  {
    DocumentNode node;
    look.WriteNode(node);
    LookBindings back;
    prepared(back);
    back.ReadNode(node);
    ExpectSameLook(look, back);
  }
  {
    MemberDocument value;
    look.WriteMember(value);
    LookBindings back;
    prepared(back);
    back.ReadMember(&value);
    ExpectSameLook(look, back);
  }
  ButtonBindings button;
  button.bindingList = SampleList();
  button.holdLimit = 0.25f;
  const std::vector<uint8_t> bytes = Bytes([&](TaggedBinaryWriter& w) { button.WriteBinary(w); });
  ButtonBindings back;
  ASSERT_TRUE(ReadBytes(bytes, [&](TaggedBinaryReader& r) { return back.ReadBinary(r); }));
  EXPECT_EQ(back.holdLimit, 0.25f);
  EXPECT_EQ(back.bindingList.entries[0].combinations, (std::vector<std::vector<int32_t>>{{29, 31}, {57}}));

  LookPreferences preferences{true, 0.5f};
  LookPreferences read;
  MemberDocument value;
  WriteLookPreferencesMember(preferences, value);
  ReadLookPreferencesMember(&value, read);
  EXPECT_TRUE(read.invert);
  EXPECT_EQ(read.scale, 0.5f);
}

TEST_F(InputRecordsTest, TheResponseCurveIsARegistryRecordInEveryFormat) {
  LookSettings settings;
  settings.responseCurveRef = CurveRecordOf(2.5f);
  const int32_t typeId = CurveRecordType()->typeIndex;
  // The index is compared below as an unsigned word. A -1 would turn into 0xFFFFFFFF, which the
  // stream uses for no curve, so a valid index has to be established first.
  ASSERT_GE(typeId, 0);

  // Binary: the registry's type id, then the record's own body.
  const std::vector<uint8_t> bytes = Bytes([&](TaggedBinaryWriter& w) { settings.WriteBinary(w); });
  LookSettings back;
  back.responseCurveRef = CurveRecordOf(9.0f);  // replaced, not read into
  ASSERT_TRUE(ReadBytes(bytes, [&](TaggedBinaryReader& r) { return back.ReadBinary(r); }));
  EXPECT_EQ(GainOf(back), 2.5f);
  EXPECT_NE(back.responseCurveRef.Get(), settings.responseCurveRef.Get());
  // None: 0xFFFFFFFF and no body; reading it clears the record's curve (and
  // a file written before curves were stored reads as it did).
  const std::vector<uint8_t> none = Bytes([](TaggedBinaryWriter& w) { LookSettings().WriteBinary(w); });
  ASSERT_TRUE(ReadBytes(none, [&](TaggedBinaryReader& r) { return back.ReadBinary(r); }));
  EXPECT_EQ(back.responseCurveRef.Get(), nullptr);
  // Both streams carry a four-byte type id, 0xFFFFFFFF in the one without a curve, so it cancels
  // out of the difference.
  EXPECT_EQ(bytes.size(), none.size() + 8);  // the tag and the float of the body
  // An id the registry does not have fails the record.
  std::vector<uint8_t> unknown = bytes;
  // The id alone could also occur elsewhere in the bytes, so a match needs the curve's tag right
  // behind it. The scan moves byte by byte and assumes no alignment. If nothing matched, the bytes
  // would stay valid and the expected refusal would fail.
  for (size_t at = 0; at + 4 <= unknown.size(); ++at) {
    if (WordAt(unknown, at) == static_cast<uint32_t>(typeId) && WordAt(unknown, at + 4) == CurveRecordTag) {
      const uint32_t bad = 0x7ffffff0u;
      std::memcpy(unknown.data() + at, &bad, 4);
      break;
    }
  }
  EXPECT_FALSE(ReadBytes(unknown, [&](TaggedBinaryReader& r) { return back.ReadBinary(r); }));

  // Node tree: the record as a table naming its type; a sensitivity table
  // without the member keeps the curve.
  {
    DocumentNode node;
    settings.WriteNode(node);
    LookSettings read;
    read.ReadNode(node);
    EXPECT_EQ(GainOf(read), 2.5f);
    // A default record has no curve, so its node lacks the member. read still holds the 2.5 from
    // the step before, and keeping it is what is tested.
    DocumentNode plain;
    LookSettings().WriteNode(plain);
    read.ReadNode(plain);
    EXPECT_EQ(GainOf(read), 2.5f);
  }
  // Member document: read through the registry with the previous record
  // as default; an absent or null member clears it, an absent sensitivity
  // object changes nothing.
  {
    MemberDocument value;
    settings.WriteMember(value);
    LookSettings read;
    read.ReadMember(&value);
    EXPECT_EQ(GainOf(read), 2.5f);
    // Only the type named: the previous record's values are the default.
    MemberDocument partial;
    ASSERT_TRUE(MemberDocument::ParseView(
        std::string("{\"sensitivity\": {\"responseCurve\": {\"type\": \"") + CurveRecordName + "\", \"other\": 1}}}",
        partial));
    read.ReadMember(&partial);
    EXPECT_EQ(GainOf(read), 2.5f);
    // Without a sensitivity object the curve stays; with one that lacks responseCurve, or has it
    // as null, the curve is cleared. The expected result comes from the text itself, by searching
    // it for the word sensitivity.
    for (const char* text : {R"({"innerDeadZone": 0.1})", R"({"sensitivity": {"first": 2}})",
                             R"({"sensitivity": {"responseCurve": null}})"}) {
      SCOPED_TRACE(text);
      // Set anew for each text, since a curve cleared by one would make the next check for a
      // cleared curve pass without testing anything.
      read.responseCurveRef = CurveRecordOf(4.0f);
      MemberDocument document;
      ASSERT_TRUE(MemberDocument::ParseView(text, document));
      read.ReadMember(&document);
      EXPECT_EQ(read.responseCurveRef.Get() == nullptr, std::strstr(text, "sensitivity") != nullptr);
    }
  }
  // A copy shares the record.
  LookSettings copy;
  ASSERT_TRUE(LookSettings::Copy(&copy, &settings));
  EXPECT_EQ(copy.responseCurveRef.Get(), settings.responseCurveRef.Get());
}

TEST_F(InputRecordsTest, BoolOrCurveModesInStreamsAndDocuments) {
  // Mode 0 is a constant and mode 1 a curve. Starting from constant 1 makes an unwanted write for
  // mode -1 visible. Mode 5 then replaces the mode, and the read succeeds with no value behind it.
  BoolOrCurve kept;
  kept.mode = 0;
  kept.constant = 1;
  // Mode -1 in the stream leaves the value as it was.
  const std::vector<uint8_t> skipped = Bytes([](TaggedBinaryWriter& w) {
    w.WriteTag(tag::BoolOrCurve);
    w.WriteInt(-1);
  });
  ASSERT_TRUE(ReadBytes(skipped, [&](TaggedBinaryReader& r) { return ReadBoolOrCurve(kept, r); }));
  EXPECT_EQ(kept.mode, 0);
  EXPECT_EQ(kept.constant, 1);
  // Another mode is stored before its (absent) value.
  const std::vector<uint8_t> other = Bytes([](TaggedBinaryWriter& w) {
    w.WriteTag(tag::BoolOrCurve);
    w.WriteInt(5);
  });
  ASSERT_TRUE(ReadBytes(other, [&](TaggedBinaryReader& r) { return ReadBoolOrCurve(kept, r); }));
  EXPECT_EQ(kept.mode, 5);

  // A curve written to a node tree and read into a record in constant mode
  // stays constant; into one in curve mode it gets the curve.
  const CountedRef source = SampleSettings();
  // Both reads below use this node with its two-key curve; only the mode of the receiving record
  // differs. A caller therefore has to set the mode before reading a document, or the curve is
  // dropped.
  DocumentNode node;
  source.GetAs<LookSettings>()->WriteNode(node);
  LookSettings constant;
  constant.ReadNode(node);
  EXPECT_EQ(constant.rampUp.mode, 0);
  EXPECT_FALSE(constant.rampUp.curve);
  LookSettings curved;
  curved.rampUp.mode = 1;
  curved.ReadNode(node);
  ASSERT_TRUE(curved.rampUp.curve);
  EXPECT_EQ(curved.rampUp.curve->keys.size(), 2u);
}

TEST_F(InputRecordsTest, MalformedInputIsRefusedBeforeAnyResize) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"entry count beyond the data",
       Bytes([](TaggedBinaryWriter& w) {
         w.WriteTag(tag::BindingList);
         // The count has to be checked against the bytes that are left, and none are. Resizing
         // first would ask for over two billion entries.
         w.WriteTag(0x7fffffff);
       })},
      {"code count beyond the data",
       Bytes([](TaggedBinaryWriter& w) {
         w.WriteTag(tag::BindingList);
         w.WriteTag(1);
         w.WriteTag(tag::BindingEntry);
         WriteTaggedField(KeyboardDeviceName(), w);
         w.WriteTag(1);
         w.WriteTag(tag::Combination);
         // Four bytes a code times 0x40000000 is 2^32, which wraps to 0 in 32-bit arithmetic, so a
         // size check done in 32 bits would let this count through.
         w.WriteTag(0x40000000);
       })},
      {"wrong entry word",
       Bytes([](TaggedBinaryWriter& w) {
         w.WriteTag(tag::BindingList);
         w.WriteTag(1);
         w.WriteTag(0x12345678);
       })},
  };
  for (const auto& c : cases) {
    InputBindingList list;
    EXPECT_FALSE(ReadBytes(c.bytes, [&](TaggedBinaryReader& r) { return ReadBindingList(list, r); })) << c.what;
    EXPECT_LE(list.entries.size(), 1u) << c.what;
  }
  std::vector<LookSettingsEntry> named;
  const std::vector<uint8_t> unknown = Bytes([](TaggedBinaryWriter& w) {
    w.WriteTag(1);
    WriteTaggedField(InternedString::FromCString("x"), w);
    w.WriteUInt(4000);  // no such type id
  });
  EXPECT_FALSE(ReadBytes(unknown, [&](TaggedBinaryReader& r) { return ReadLookSettingsList(named, r); }));
}

// A stored float that is no finite number is refused, and the record keeps
// what it had: the look steps and hold times read from it would be no number.
template <class Record, class Write, class Read>
void ExpectStoredFloatRefused(float Record::*field, float bad, float kept, Write write, Read read) {
  // The bad value is written without a failure, which Bytes checks, so the refusal has to come
  // from the reader. kept must not be NaN, because NaN compares unequal to itself in the last
  // check.
  Record written;
  written.*field = bad;
  Record target;
  target.*field = kept;
  EXPECT_FALSE(ReadBytes(Bytes([&](TaggedBinaryWriter& w) { write(written, w); }),
                         [&](TaggedBinaryReader& r) { return read(target, r); }))
      << bad;
  EXPECT_EQ(target.*field, kept) << bad;
}

TEST_F(InputRecordsTest, StoredFloatsThatAreNoNumberAreRefused) {
  // These generic lambdas serve the three records that have member functions; LookPreferences goes
  // through free functions and brings its own pair. NaN and infinity are both tried, as a test for
  // one does not catch the other.
  const auto writeRecord = [](const auto& record, TaggedBinaryWriter& w) { record.WriteBinary(w); };
  const auto readRecord = [](auto& record, TaggedBinaryReader& r) { return record.ReadBinary(r); };
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    ExpectStoredFloatRefused<LookSettings>(&LookSettings::sensitivityFirst, bad, 2.0f, writeRecord, readRecord);
    ExpectStoredFloatRefused<ButtonBindings>(&ButtonBindings::holdLimit, bad, -1.0f, writeRecord, readRecord);
    ExpectStoredFloatRefused<LookBindings>(&LookBindings::mouseSensitivity, bad, 10.0f, writeRecord, readRecord);
    ExpectStoredFloatRefused<LookPreferences>(
        &LookPreferences::scale, bad, 1.0f,
        [](const LookPreferences& p, TaggedBinaryWriter& w) { WriteLookPreferences(p, w); },
        [](LookPreferences& p, TaggedBinaryReader& r) { return ReadLookPreferences(p, r); });
  }
}

TEST_F(InputRecordsTest, DocumentListsAppendOrReplaceAndSurviveBadEntries) {
  // A node-tree list as a table appends to what the list holds; as an
  // array it replaces it.
  DocumentNode arrayNode;
  WriteBindingListNode(SampleList(), arrayNode);
  DocumentTable table;
  // The table borrows one entry from the sample array, so appending gives 2 + 1 = 3. Reading the
  // array afterwards puts its own 2 in their place.
  table.SetChild(std::string_view("one"), arrayNode.GetArray().GetElement(0));
  const DocumentNode tableNode = table.ToNode();
  InputBindingList list = SampleList();
  ReadBindingListNode(tableNode, list);
  EXPECT_EQ(list.entries.size(), 3u);
  ReadBindingListNode(arrayNode, list);
  EXPECT_EQ(list.entries.size(), 2u);
  ReadBindingListNode(DocumentNode::FromInt(3), list);
  EXPECT_EQ(list.entries.size(), 2u) << "another kind leaves the list";

  // A malformed binding list does not stop the button record.
  DocumentTable button;
  DocumentTable listMember;
  listMember.SetChild(std::string_view("list"), DocumentNode::FromString("not a list"));
  button.SetChild(std::string_view("bindings"), listMember.ToNode());
  button.SetChild(std::string_view("holdLimit"), DocumentNode::FromFloat(0.75f));
  ButtonBindings read;
  read.ReadNode(button.ToNode());
  EXPECT_EQ(read.holdLimit, 0.75f);
  EXPECT_FALSE(DocumentFailureFlag());

  // A named entry of the null type yields nothing; the entry keeps its object.
  std::vector<LookSettingsEntry> named = {{InternedString::FromCString("pad"), SampleSettings()}};
  const LookSettings* before = named[0].settings.GetAs<LookSettings>();
  DocumentTable entries;
  DocumentTable nullEntry;
  nullEntry.SetChild(std::string_view("type"), DocumentNode::FromString("null"));
  entries.SetChild(std::string_view("pad"), nullEntry.ToNode());
  DocumentTable derived;
  // The base member names another entry whose object supplies the starting values. pad kept its
  // sample object, so copy begins with sensitivityFirst 3.0 and then takes innerDeadZone 0.4 over
  // the sample's 0.2.
  derived.SetChild(std::string_view("base"), DocumentNode::FromString("pad"));
  derived.SetChild(std::string_view("innerDeadZone"), DocumentNode::FromFloat(0.4f));
  entries.SetChild(std::string_view("copy"), derived.ToNode());
  ReadLookSettingsListNode(entries.ToNode(), named);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].settings.GetAs<LookSettings>(), before);
  const auto* copy = named[1].settings.GetAs<LookSettings>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->innerDeadZone, 0.4f);
  EXPECT_EQ(copy->sensitivityFirst, 3.0f) << "started from the base entry's object";

  // A member document's entries follow the registry's rules for objects
  // made from member values, over entries that already hold tuned records.
  std::vector<LookSettingsEntry> members;
  // These names run parallel to the values array below. Every entry starts with a sample object,
  // so the results show what becomes of it: a type alone puts the shared default in its place, an
  // unknown or missing type clears it even when fields are given, and a known type with fields
  // reads them over the current values.
  const char* names[] = {"onlyType", "unknownType", "noType", "fields"};
  for (const char* name : names) members.push_back({InternedString::FromCString(name), SampleSettings()});
  MemberDocument onlyType = MemberDocument::NewObject();
  MemberDocument::SetMember(&onlyType, "type", MemberDocument::FromCString(LookSettingsTypeName));
  MemberDocument unknownType = MemberDocument::NewObject();
  MemberDocument::SetMember(&unknownType, "type", MemberDocument::FromCString("NoSuchType"));
  MemberDocument::SetMember(&unknownType, "innerDeadZone", MemberDocument::FromNumber(0.4));
  MemberDocument noType = MemberDocument::NewObject();
  MemberDocument::SetMember(&noType, "innerDeadZone", MemberDocument::FromNumber(0.4));
  MemberDocument fields = MemberDocument::NewObject();
  MemberDocument::SetMember(&fields, "type", MemberDocument::FromCString(LookSettingsTypeName));
  MemberDocument::SetMember(&fields, "innerDeadZone", MemberDocument::FromNumber(0.4));
  MemberDocument document = MemberDocument::NewObject();
  MemberDocument* values[] = {&onlyType, &unknownType, &noType, &fields};
  // The cast hands each value over as an rvalue, so the four locals are not to be read after this
  // loop.
  for (int i = 0; i < 4; ++i) MemberDocument::SetMember(&document, names[i], static_cast<MemberDocument&&>(*values[i]));
  ReadLookSettingsListMember(&document, members);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].settings.GetAs<LookSettings>(), LookSettings::Default()) << "the type's shared default";
  EXPECT_EQ(members[1].settings.Get(), nullptr) << "a type the registry does not know";
  EXPECT_EQ(members[2].settings.Get(), nullptr) << "no type";
  const auto* refreshed = members[3].settings.GetAs<LookSettings>();
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(refreshed->innerDeadZone, 0.4f);
  EXPECT_EQ(refreshed->sensitivityFirst, 3.0f) << "read over the entry's current object";
}

TEST_F(InputRecordsTest, LookBindingsCopyOntoItselfKeepsItsList) {
  LookBindings look;
  Fill(look);
  const LookSettings* shared = look.settingsList[0].settings.GetAs<LookSettings>();
  // Destination and source are the same record. Clearing the destination list before copying would
  // lose both entries, so the count and the object pointer are checked afterwards.
  ASSERT_TRUE(LookBindings::Copy(&look, &look));
  ASSERT_EQ(look.settingsList.size(), 2u);
  EXPECT_EQ(look.settingsList[0].settings.GetAs<LookSettings>(), shared);
  LookBindings other;
  ASSERT_TRUE(LookBindings::Copy(&other, &look));
  EXPECT_EQ(other.settingsList[0].settings.GetAs<LookSettings>(), shared) << "records are shared, not duplicated";
  EXPECT_EQ(other.mouseSensitivity, 7.5f);
}

// A binding record answers to its own name and its bases' names only.
TEST_F(InputRecordsTest, RecordsAnswerToTheirOwnAndTheirBasesNames) {
  const ButtonBindings button;
  const Axis2DBindings axes;
  const LookTuning tuning;
  const LookBindings look;
  const std::string_view base = type_names::DescriptorBase;
  const struct {
    const RecordIO* record;
    std::vector<std::string_view> names;
  } cases[] = {
      {&button, {ButtonBindingsTypeName, base}},
      {&axes, {Axis2DBindingsTypeName, base}},
      {&tuning, {LookTuningTypeName, base}},
      {&look, {LookBindingsTypeName, Axis2DBindingsTypeName, base}},
  };
  // Every record is asked for every name, so unwanted matches show as well as missing ones.
  // LookBindings answers to the two-axis name but not the reverse, and none of the four may answer
  // to LookSettings or to an empty name.
  const std::string_view all[] = {ButtonBindingsTypeName, Axis2DBindingsTypeName, LookTuningTypeName,
                                  LookBindingsTypeName, base, LookSettingsTypeName, ""};
  for (const auto& c : cases) {
    for (std::string_view name : all) {
      const bool expected = std::find(c.names.begin(), c.names.end(), name) != c.names.end();
      EXPECT_EQ(c.record->IsTypeNamed(name), expected) << c.record->GetTypeName() << " as '" << name << "'";
    }
  }
}

}  // namespace
}  // namespace engine
