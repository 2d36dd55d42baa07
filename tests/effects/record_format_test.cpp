/*
 * Checks how records are written to and read from three forms: tagged binary words, a node tree
 * with its text, and member documents. The small types at the top each give one kind of value
 * (enumeration, record, union, composite), and Outer puts the first three beside an array, a
 * curve, a reference and a string. Binary tests compare words or feed handmade ones to the reader;
 * document tests preset a record and look at what a read leaves. Bad input splits the two: a
 * binary read stops with false, a document read skips the bad field and goes on.
 */
#include "effects/records/record_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace engine {
namespace {

// An enumeration is a hash, a list of names and an int32_t value, with no Fields. Binary holds the
// hash and the number, so blue is the two words TypeHash and 2; documents hold the name. The four
// names cover values 0 to 3, and the tests also use values outside that range.
struct Shade {
  static constexpr uint32_t TypeHash = 0x51ade001u;
  static constexpr const char* Names[] = {"red", "green", "blue", "black"};
  int32_t value = 0;
};

// A plain record: Fields gives both the order in the stream and the keys in documents. As Self is
// a template parameter, one list accepts const and mutable records alike. The defaults 1 and 2 are
// not zero, so a field that a read left alone can be told from one set to zero.
struct Inner {
  static constexpr uint32_t TypeHash = 0x1a2b3c4du;
  float a = 1.0f;
  int32_t b = 2;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("a", self.a);
    v("b", self.b);
  }
};

// A union writes its hash, its mode and then only the member of that mode. In documents the mode
// stands as text from ModeNames under the key "mode", next to the payload.
struct Choice {
  static constexpr uint32_t TypeHash = 0xc4010ce5u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"scalar", "inner"};
  float scalar = 0.5f;
  Inner inner;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    // The document key is "value" although the member is called scalar, so document texts in the
    // tests must use "value".
    if (mode == 0) v("value", self.scalar);
    if (mode == 1) v("inner", self.inner);
    // False tells the caller that the mode has no member, so nothing was visited; mode 5 gives
    // false and touches neither scalar nor inner.
    return mode == 0 || mode == 1;
  }
};

struct Extra {
  static constexpr uint32_t TypeHash = 0xe8e8e8e8u;
  float c = 7.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("c", self.c);
  }
};

// A composite has no hash and no keys of its own. Bases hands over whole records without names, so
// in documents their fields land side by side in one table and the names must differ between the
// bases: here a and b against c.
struct Both {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = NoTypeHash;
  Inner first;
  Extra second;
  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(self.first);
    v(self.second);
  }
};

// The order in Fields fixes the word positions that the binary tests count on. Moving a field, or
// adding one before choice, shifts the expected head, the patched hash at word 11 and the array
// count at word 7.
struct Outer {
  static constexpr uint32_t TypeHash = 0x0a7e0a7eu;
  Shade shade;
  Inner inner;
  float tail = 5.0f;
  std::vector<Inner> items;
  Choice choice;
  FloatCurveRef curve;
  NamedReference ref;
  EngineString text;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("shade", self.shade);
    v("inner", self.inner);
    v("tail", self.tail);
    v("items", self.items);
    v("choice", self.choice);
    v("curve", self.curve);
    v("ref", self.ref);
    v("text", self.text);
  }
};

std::vector<uint32_t> Words(const MemoryStream& stream) {
  // The division drops a tail shorter than one word: 10 bytes give 2 words.
  std::vector<uint32_t> words(stream.ByteSize() / 4);
  std::memcpy(words.data(), stream.Data(), words.size() * 4);
  return words;
}

uint32_t FloatBits(float value) {
  uint32_t bits;
  // Copying the bytes gives the exact bit pattern, which a cast to an integer would not: the cast
  // turns 1.0f into 1.
  std::memcpy(&bits, &value, 4);
  return bits;
}

DocumentNode ParseNode(std::string_view text) {
  DocumentNode node;
  DocumentTextError error;
  // This is EXPECT because gtest's ASSERT macros need a function returning void. After a parse
  // error the test is marked failed but still runs on with whatever node the parser left.
  EXPECT_TRUE(ParseDocumentText(text, node, error)) << error.message.CStr();
  return node;
}

MemberDocument ParseMember(std::string_view text) {
  MemberDocument value;
  EXPECT_TRUE(MemberDocument::ParseView(text, value)) << text;
  return value;
}

TEST(RecordBinary, RecordWithArrayLayoutAndWrongElementHash) {
  Outer outer;
  outer.items.resize(3);
  for (int i = 0; i < 3; ++i) outer.items[i].b = 10 + i;
  outer.shade.value = 2;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(outer, writer);
  ASSERT_FALSE(writer.Failed());
  const std::vector<uint32_t> words = Words(stream);
  // Words 0 to 6 are the outer hash, the shade's hash and value, the inner hash with a and b, and
  // the tail. Word 7 is the element count 3, and every element then repeats the Inner hash, at
  // words 8, 11 and 14. The union follows at word 17 with its hash, mode 0 and scalar.
  const std::vector<uint32_t> head = {Outer::TypeHash, Shade::TypeHash, 2, Inner::TypeHash, FloatBits(1.0f), 2,
                                      FloatBits(5.0f), 3, Inner::TypeHash, FloatBits(1.0f), 10, Inner::TypeHash,
                                      FloatBits(1.0f), 11, Inner::TypeHash, FloatBits(1.0f), 12, Choice::TypeHash,
                                      0, FloatBits(0.5f)};
  // Must hold before the next line, which would otherwise form an iterator past the end. Only
  // these 20 words are compared; curve, reference and text come later in the stream.
  ASSERT_GE(words.size(), head.size());
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + head.size()), head);

  Outer back;
  {
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    ASSERT_TRUE(ReadTagged(back, reader));
    EXPECT_EQ(back.shade.value, 2);
    ASSERT_EQ(back.items.size(), 3u);
    EXPECT_EQ(back.items[2].b, 12);
  }

  // The second element's hash replaced: the first element is read, then false.
  std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.ByteSize());
  const uint32_t wrong = 0x12345678u;
  std::memcpy(bytes.data() + 11 * 4, &wrong, 4);
  Outer broken;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_FALSE(ReadTagged(broken, reader));
  // The array already has its full length when the elements are read, so a failure in the second
  // leaves three elements: the first with b = 10 from the stream, the second still at its default
  // 2.
  ASSERT_EQ(broken.items.size(), 3u);
  EXPECT_EQ(broken.items[0].b, 10);
  EXPECT_EQ(broken.items[1].b, 2);
  EXPECT_EQ(broken.choice.mode, 0);  // fields after the failure keep their values
}

// Words fed to the readers and what they leave.
TEST(RecordBinary, EnumerationAndUnionWordsAreKeptAsRead) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool ok;
    int32_t mode;
    float scalar;
    int32_t innerB;
  };
  // Each run starts in mode 1, so the mode column shows whether the word was stored. A mode of -1
  // is accepted but not stored, leaving 1. A mode of 5 is stored and the read still succeeds,
  // although Payload has no member for it. A wrong hash fails before the mode is touched.
  const Case cases[] = {
      {"mode -1 holds no value", {Choice::TypeHash, 0xffffffffu}, true, 1, 0.5f, 2},
      {"mode 5 of 2 is stored, nothing follows", {Choice::TypeHash, 5}, true, 5, 0.5f, 2},
      {"mode 0 reads its payload", {Choice::TypeHash, 0, FloatBits(3.0f)}, true, 0, 3.0f, 2},
      {"mode 1 reads its record", {Choice::TypeHash, 1, Inner::TypeHash, FloatBits(1.0f), 9}, true, 1, 0.5f, 9},
      {"wrong hash", {Shade::TypeHash, 0}, false, 1, 0.5f, 2},
      {"payload record with a wrong hash", {Choice::TypeHash, 1, Shade::TypeHash}, false, 1, 0.5f, 2},
      {"short stream", {Choice::TypeHash}, false, 1, 0.5f, 2},
  };
  for (const Case& c : cases) {
    Choice choice;
    choice.mode = 1;
    MemoryStream in(c.words.data(), c.words.size() * 4);
    TaggedBinaryReader reader(in);
    EXPECT_EQ(ReadTagged(choice, reader), c.ok) << c.name;
    EXPECT_EQ(choice.mode, c.mode) << c.name;
    EXPECT_EQ(choice.scalar, c.scalar) << c.name;
    EXPECT_EQ(choice.inner.b, c.innerB) << c.name;
  }

  // The value 9 lies beyond the four names, yet the binary reader stores it without a range check.
  const uint32_t enumWords[] = {Shade::TypeHash, 9};
  Shade shade;
  MemoryStream in(enumWords, sizeof(enumWords));
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(ReadTagged(shade, reader));
  EXPECT_EQ(shade.value, 9);
}

// A lead of 0 is written and checked like any other; a lead of all ones is
// neither written nor read, so the fields come first.
struct ZeroLead {
  static constexpr uint32_t TypeHash = 0;
  float x = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("x", self.x);
  }
};
struct NoLead {
  static constexpr uint32_t TypeHash = NoTypeHash;
  float x = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("x", self.x);
  }
};

TEST(RecordBinary, LeadsOfZeroAndAllOnes) {
  {
    ZeroLead zero;
    zero.x = 3.0f;
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    WriteTagged(zero, writer);
    EXPECT_EQ(Words(stream), (std::vector<uint32_t>{0u, FloatBits(3.0f)}));
    NoLead none;
    none.x = 3.0f;
    MemoryStream bare;
    TaggedBinaryWriter bareWriter(bare);
    WriteTagged(none, bareWriter);
    EXPECT_EQ(Words(bare), (std::vector<uint32_t>{FloatBits(3.0f)}));
  }
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool zeroOk;
    float zeroX;
  };
  const Case cases[] = {
      {"lead 0", {0u, FloatBits(4.0f)}, true, 4.0f},
      {"another lead", {7u, FloatBits(4.0f)}, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeroLead zero;
    MemoryStream in(c.words.data(), c.words.size() * 4);
    TaggedBinaryReader reader(in);
    EXPECT_EQ(ReadTagged(zero, reader), c.zeroOk);
    EXPECT_EQ(zero.x, c.zeroX);
    // Without a lead the first word is the field itself.
    NoLead none;
    MemoryStream bare(c.words.data(), c.words.size() * 4);
    TaggedBinaryReader bareReader(bare);
    // Reading succeeds although the second word is left over: ReadTagged does not ask for the end
    // of the stream.
    EXPECT_TRUE(ReadTagged(none, bareReader));
    // Bits are compared because the first word is no meaningful float here; 7 read as a float is a
    // tiny denormal.
    EXPECT_EQ(FloatBits(none.x), c.words[0]);
  }
}

TEST(RecordBinary, ArrayCountsTheBytesCannotHoldFailBeforeAnyResize) {
  struct Case {
    const char* name;
    uint32_t count;
  };
  const Case cases[] = {{"more than the bytes left", 1000}, {"negative", 0x80000000u}, {"all ones", 0xffffffffu}};
  for (const Case& c : cases) {
    Outer outer;
    outer.items.resize(1);
    // The count is word 7 and only three words, 12 bytes, follow it. A count of 1000 cannot fit in
    // them, and the other two are negative as int32_t: 0x80000000 is the lowest value and
    // 0xffffffff is -1. The size staying 1 shows that the array was not resized first.
    const std::vector<uint32_t> words = {Outer::TypeHash, Shade::TypeHash, 0, Inner::TypeHash, 0, 0, 0, c.count,
                                         Inner::TypeHash, 0, 0};
    MemoryStream in(words.data(), words.size() * 4);
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(ReadTagged(outer, reader)) << c.name;
    EXPECT_EQ(outer.items.size(), 1u) << c.name;
  }
}

TEST(RecordBinary, RoundTripKeepsEveryKind) {
  Outer outer;
  outer.choice.mode = 1;
  outer.choice.inner.a = -2.0f;
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, 1.0f}, {1.0f, 3.0f}};
  outer.curve = FloatCurveRef::Adopt(curve);
  outer.ref.name = "spark";
  outer.text = "hello";
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(outer, writer);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  Outer back;
  ASSERT_TRUE(ReadTagged(back, reader));
  EXPECT_EQ(back.choice.mode, 1);
  EXPECT_EQ(back.choice.inner.a, -2.0f);
  ASSERT_TRUE(back.curve);
  // Halfway between the keys (0, 1) and (1, 3) the curve gives 2, so both keys must have come
  // through.
  EXPECT_EQ(back.curve->Evaluate(0.5f), 2.0f);
  EXPECT_EQ(back.ref.name, "spark");
  EXPECT_EQ(back.text, "hello");
  EXPECT_EQ(in.Remaining(), 0);
}

TEST(RecordDocuments, NodeTreeReads) {
  struct Case {
    const char* name;
    const char* text;
    float innerA;
    int32_t innerB;
    float tail;
    int32_t shade;
    size_t items;
    int32_t mode;
    float scalar;
  };
  // Outer starts with items = [one element], choice.mode 0, shade 1.
  const Case cases[] = {
      {"empty table", "", 1.0f, 2, 5.0f, 1, 1, 0, 0.5f},
      {"second field fails, the enclosing record goes on", "inner = { a = 3.0, b = \"x\" }, tail = 6.0", 3.0f, 2,
       6.0f, 1, 1, 0, 0.5f},
      {"enumeration by name", "shade = \"black\"", 1.0f, 2, 5.0f, 3, 1, 0, 0.5f},
      {"unknown enumeration name", "shade = \"pink\"", 1.0f, 2, 5.0f, 1, 1, 0, 0.5f},
      {"empty enumeration text", "shade = \"\"", 1.0f, 2, 5.0f, 1, 1, 0, 0.5f},
      {"array node sets the length", "items = [{ b = 4 }, { b = 5 }]", 1.0f, 2, 5.0f, 1, 2, 0, 0.5f},
      {"table node appends", "items = { x = { b = 4 }, y = { b = 5 } }", 1.0f, 2, 5.0f, 1, 3, 0, 0.5f},
      {"plain value leaves the array", "items = 3", 1.0f, 2, 5.0f, 1, 1, 0, 0.5f},
      {"missing selector reads the current mode", "choice = { value = 2.0 }", 1.0f, 2, 5.0f, 1, 1, 0, 2.0f},
      {"unknown selector stops the union only", "choice = { mode = \"nope\", value = 2.0 }, tail = 8.0", 1.0f, 2,
       8.0f, 1, 1, 0, 0.5f},
      {"selector switches the mode", "choice = { mode = \"inner\", inner = { b = 7 } }", 1.0f, 2, 5.0f, 1, 1, 1,
       0.5f},
  };
  for (const Case& c : cases) {
    Outer outer;
    outer.items.resize(1);
    outer.shade.value = 1;
    ReadFromNode(ParseNode(c.text), outer);
    // A field of the wrong kind keeps its value without raising the failure flag.
    EXPECT_FALSE(DocumentFailureFlag()) << c.name;
    EXPECT_EQ(outer.inner.a, c.innerA) << c.name;
    EXPECT_EQ(outer.inner.b, c.innerB) << c.name;
    EXPECT_EQ(outer.tail, c.tail) << c.name;
    EXPECT_EQ(outer.shade.value, c.shade) << c.name;
    EXPECT_EQ(outer.items.size(), c.items) << c.name;
    EXPECT_EQ(outer.choice.mode, c.mode) << c.name;
    EXPECT_EQ(outer.choice.scalar, c.scalar) << c.name;
  }
  Outer absent;
  // A node holding nothing leaves the whole record as it was.
  ReadFromNode(DocumentNode(), absent);
  EXPECT_EQ(absent.tail, 5.0f);
}

TEST(RecordDocuments, MemberDocumentReads) {
  struct Case {
    const char* name;
    const char* text;
    float innerA;
    int32_t innerB;
    float tail;
    size_t items;
    int32_t mode;
    bool curve;
  };
  // Null keeps a field at each level: the whole value, a member or an array element. The array of
  // three has a null and a bad element and still gives three items. Unlike a table in the node
  // tree, an object given for an array adds nothing.
  const Case cases[] = {
      {"null value", "null", 1.0f, 2, 5.0f, 1, 0, true},
      {"empty object", "{}", 1.0f, 2, 5.0f, 1, 0, true},
      {"second field fails", "{\"inner\": {\"a\": 3, \"b\": \"x\"}, \"tail\": 6}", 3.0f, 2, 6.0f, 1, 0, true},
      {"null members keep the fields", "{\"tail\": null, \"curve\": null, \"items\": null}", 1.0f, 2, 5.0f, 1, 0,
       true},
      {"array of records", "{\"items\": [{\"b\": 1}, null, {\"b\": \"bad\"}]}", 1.0f, 2, 5.0f, 3, 0, true},
      {"object is not an array", "{\"items\": {\"b\": 1}}", 1.0f, 2, 5.0f, 1, 0, true},
      {"unknown selector", "{\"choice\": {\"mode\": \"nope\"}, \"tail\": 4}", 1.0f, 2, 4.0f, 1, 0, true},
      {"selector", "{\"choice\": {\"mode\": \"inner\"}}", 1.0f, 2, 5.0f, 1, 1, true},
  };
  for (const Case& c : cases) {
    Outer outer;
    outer.items.resize(1);
    FloatCurve* curve = new FloatCurve();
    outer.curve = FloatCurveRef::Adopt(curve);
    const MemberDocument value = ParseMember(c.text);
    ReadFromMember(&value, outer);
    EXPECT_FALSE(DocumentFailureFlag()) << c.name;
    EXPECT_EQ(outer.inner.a, c.innerA) << c.name;
    EXPECT_EQ(outer.inner.b, c.innerB) << c.name;
    EXPECT_EQ(outer.tail, c.tail) << c.name;
    EXPECT_EQ(outer.items.size(), c.items) << c.name;
    EXPECT_EQ(outer.choice.mode, c.mode) << c.name;
    // Comparing pointers shows that the very same curve is still held, not an equal copy. The raw
    // pointer serves only this comparison.
    EXPECT_EQ(outer.curve.Get() == curve, c.curve) << c.name;
  }
}

TEST(RecordDocuments, EnumerationWritesAtTheCountAndBeyond) {
  struct Case {
    int32_t value;
    bool written;
    const char* text;
  };
  // With four names, 1 writes "green", exactly 4 writes nothing, and 7 or -1 write an empty text.
  // The value equal to the count is thus a case apart from those beyond it.
  const Case cases[] = {{1, true, "green"}, {4, false, ""}, {7, true, ""}, {-1, true, ""}};
  for (const Case& c : cases) {
    Shade shade;
    shade.value = c.value;
    // The preset number shows whether a write happened: if the type is still a number afterwards,
    // the output was left alone.
    DocumentNode node = DocumentNode::FromInt(42);
    WriteToNode(shade, node);
    EXPECT_EQ(node.GetType() == IntNodeType, !c.written) << c.value;
    if (c.written) {
      EXPECT_EQ(node.GetString(), c.text) << c.value;
    }
    MemberDocument value = MemberDocument::FromInt(42);
    WriteToMember(shade, value);
    EXPECT_EQ(MemberDocument::GetType(&value) == MemberType::Number, !c.written) << c.value;
    if (c.written) {
      EXPECT_EQ(MemberDocument::GetStringView(&value), c.text) << c.value;
    }
  }
}

// A union in another mode than its constructor's reads back in that mode from
// both documents, and every field of every kind survives the round trip.
TEST(RecordDocuments, RoundTripsThroughBothDocuments) {
  Outer outer;
  outer.shade.value = 3;
  outer.choice.mode = 1;
  outer.choice.inner.b = 77;
  outer.items.resize(2);
  outer.items[1].a = 9.0f;
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, 2.0f}, {2.0f, 4.0f}};
  outer.curve = FloatCurveRef::Adopt(curve);
  outer.ref.name = "flame";
  outer.text = "t";

  DocumentNode node;
  WriteToNode(outer, node);
  EngineString text;
  // The node tree goes through its printed text, so printer and parser take part; the member
  // document below is read back directly.
  ASSERT_TRUE(WriteDocumentText(node, text));
  Outer fromNode;
  ReadFromNode(ParseNode(text.View()), fromNode);

  MemberDocument value;
  WriteToMember(outer, value);
  Outer fromMember;
  ReadFromMember(&value, fromMember);

  for (const Outer* back : {&fromNode, &fromMember}) {
    EXPECT_EQ(back->shade.value, 3);
    EXPECT_EQ(back->choice.mode, 1);
    EXPECT_EQ(back->choice.inner.b, 77);
    ASSERT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[1].a, 9.0f);
    ASSERT_TRUE(back->curve);
    EXPECT_EQ(back->curve->Evaluate(1.0f), 3.0f);
    EXPECT_EQ(back->ref.name, "flame");
    EXPECT_EQ(back->text, "t");
  }

  // A null curve is stored as an empty value and read back without touching
  // the field.
  Outer noCurve;
  MemberDocument written;
  WriteToMember(noCurve, written);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&written, "curve")), MemberType::Null);
  Outer keeps;
  keeps.curve = FloatCurveRef::Adopt(new FloatCurve());
  ReadFromMember(&written, keeps);
  EXPECT_TRUE(keeps.curve);
}

TEST(RecordDocuments, CompositeBasesShareOneTable) {
  Both both;
  both.first.b = 5;
  both.second.c = 8.0f;
  MemberDocument value;
  WriteToMember(both, value);
  // Three members: a and b from the first base, c from the second, with no level in between for
  // either base.
  EXPECT_EQ(MemberDocument::GetSize(&value), 3u);
  DocumentNode node;
  WriteToNode(both, node);
  EXPECT_EQ(node.GetTable().GetCount(), 3);
  Both back;
  ReadFromNode(node, back);
  EXPECT_EQ(back.first.b, 5);
  EXPECT_EQ(back.second.c, 8.0f);

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(both, writer);
  EXPECT_EQ(Words(stream).front(), Inner::TypeHash);  // no hash of its own
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  Both fromStream;
  ASSERT_TRUE(ReadTagged(fromStream, reader));
  EXPECT_EQ(fromStream.second.c, 8.0f);
}

}  // namespace
}  // namespace engine
