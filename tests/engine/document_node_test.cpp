/*
 * Checks a document tree of typed nodes from three sides: converting a value from one node type to
 * another, editing tables and arrays through views that behave as independent values, and writing
 * trees to text and parsing them back. Describe renders a node through the text writer, and many
 * expectations compare its result with a literal, so a change in the written form also shows up in
 * the conversion and table tests. The parsing tests go through ParseExact, and EveryKind supplies
 * the sample tree for both the round trip and the truncation test. The tests share no mutable
 * state, except that the allocation failure hook is global while it is installed and has to be
 * removed by the test that sets it.
 */
#include "engine/document/document_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/math.h"
#include "engine/memory.h"

namespace engine {
namespace {

// The node as one entry of a text document ("v = ..."), which names its
// kind and value.
std::string Describe(const DocumentNode& node) {
  // The writer accepts only a table (or nothing) as root, so a lone value has to be wrapped under
  // a key first.
  DocumentTable table;
  table.SetChild("v", node);
  EngineString text;
  if (!WriteDocumentText(table.ToNode(), text)) return "<no text form>";
  std::string described(text.View());
  // Strips the wrapper again: an int node holding 1 is written as "v = 1" plus a line break and
  // comes back as "1". A nested table keeps its inner line breaks, because just the last one is
  // removed.
  if (described.size() > 4 && described.compare(0, 4, "v = ") == 0) described = described.substr(4);
  if (!described.empty() && described.back() == '\n') described.pop_back();
  return described;
}

// T must be exactly the storage type that belongs to the node type, since the value is handed over
// by untyped address and nothing checks the match. This is why callers spell out
// Node<uint32_t>(type, 7): a plain 7 would deduce int.
template <class T>
DocumentNode Node(const DocumentNodeType* type, T value) {
  // The address is that of the by-value parameter, which dies on return, so the node has to take
  // its own copy during construction.
  return DocumentNode(type, &value);
}

DocumentNode Text(std::string_view text) { return DocumentNode::FromString(text); }
DocumentNode Name(const char* text) { return DocumentNode::FromName(InternedString::FromCString(text)); }

// A target holding a recognisable value, so a failed conversion is seen to
// leave it alone.
DocumentNode Sentinel(const DocumentNodeType* type) {
  // Convert writes into storage that already exists, so a target needs a live value of its own
  // type before the call. A new target type in the conversion cases needs a branch here too.
  if (type == IntNodeType) return DocumentNode::FromInt(777);
  if (type == FloatNodeType) return DocumentNode::FromFloat(7.5f);
  if (type == BoolNodeType) return DocumentNode::FromBool(true);
  if (type == Int64NodeType) return DocumentNode::FromInt64(777);
  if (type == DoubleNodeType) return DocumentNode::FromDouble(7.5);
  if (type == StringNodeType) return Text("sentinel");
  if (type == InternedNameNodeType) return Name("sentinel");
  if (type == NameHashNodeType) return Node<uint32_t>(type, 7);
  if (type == WideTextNodeType) return Node(type, WideString::FromUtf8("sentinel"));
  if (type == InlineNameNodeType) {
    // The copy brings eight letters and no terminator, so the text ends correctly only because the
    // rest of a default InlineName is zero.
    InlineName name;
    std::memcpy(name.text, "sentinel", 8);
    return Node(type, name);
  }
  if (type == PathNodeType) return Node(type, EngineString("sentinel"));
  if (type == UInt32NodeType) return Node<uint32_t>(type, 7);
  if (type == UInt16NodeType) return Node<uint16_t>(type, 7);
  if (type == TableNodeType) return DocumentTable().ToNode();
  // A type without a branch yields a node without value, which the HasValue assertion in the
  // conversion test reports before Convert is handed a null target.
  return DocumentNode();
}

struct ConversionCase {
  const char* label;
  DocumentNode source;
  const DocumentNodeType* target;
  // One row departs from the null rule: "text to hash" converts successfully, but its result is
  // computed with NameHash in the loop instead of being spelled out.
  const char* expected;  // the converted value's text form; null: refused
};

TEST(DocumentNodeConversion, ConvertsThroughTheMatrixOrRefusesLeavingTheTarget) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  InlineName shortName;
  std::memcpy(shortName.text, "idle", 4);
  // Several rows sit in pairs around a limit. 3e9 is beyond an int's 2147483647 but fits int64;
  // 65535 fits uint16 and 65536 does not; 1e300 is refused as a float while an infinite double
  // passes. 1 << 40 is a power of two, so a float holds it exactly and prints 1099511627776.0.
  // Truncation goes toward zero, so -1.75 becomes -1. The name refused for the inline type has 17
  // characters, above the 15 that type can hold.
  const ConversionCase cases[] = {
      {"int to float", DocumentNode::FromInt(42), FloatNodeType, "42.0"},
      {"int to bool", DocumentNode::FromInt(-3), BoolNodeType, "true"},
      {"zero to bool", DocumentNode::FromInt(0), BoolNodeType, "false"},
      {"int to int64", DocumentNode::FromInt(-42), Int64NodeType, "int64(-42)"},
      {"int to text", DocumentNode::FromInt(-2147483647 - 1), StringNodeType, "\"-2147483648\""},
      {"int to double", DocumentNode::FromInt(5), DoubleNodeType, "double(5)"},
      {"float truncates", DocumentNode::FromFloat(-1.75f), IntNodeType, "-1"},
      {"float NaN to int", DocumentNode::FromFloat(nan), IntNodeType, nullptr},
      {"float beyond int", DocumentNode::FromFloat(3e9f), IntNodeType, nullptr},
      {"float into int64", DocumentNode::FromFloat(3e9f), Int64NodeType, "int64(3000000000)"},
      {"float to shortest text", DocumentNode::FromFloat(0.1f), StringNodeType, "\"0.1\""},
      {"float NaN to bool", DocumentNode::FromFloat(nan), BoolNodeType, "true"},
      {"bool to int", DocumentNode::FromBool(true), IntNodeType, "1"},
      {"bool to text", DocumentNode::FromBool(false), StringNodeType, "\"false\""},
      {"int64 beyond int", DocumentNode::FromInt64(int64_t{1} << 40), IntNodeType, nullptr},
      {"int64 to float", DocumentNode::FromInt64(int64_t{1} << 40), FloatNodeType, "1099511627776.0"},
      {"double beyond float", DocumentNode::FromDouble(1e300), FloatNodeType, nullptr},
      {"double infinity to float", DocumentNode::FromDouble(-INFINITY), FloatNodeType, "-inf"},
      {"double to text", DocumentNode::FromDouble(0.1), StringNodeType, "\"0.1\""},
      {"text to int", Text("-12"), IntNodeType, "-12"},
      {"text with point to int", Text("12.5"), IntNodeType, nullptr},
      {"text with blank to int", Text(" 12"), IntNodeType, nullptr},
      {"text with plus to int", Text("+12"), IntNodeType, nullptr},
      {"empty text to int", Text(""), IntNodeType, nullptr},
      {"letters to float", Text("abc"), FloatNodeType, nullptr},
      {"text beyond int", Text("99999999999"), IntNodeType, nullptr},
      {"text into int64", Text("99999999999"), Int64NodeType, "int64(99999999999)"},
      {"text exponent to float", Text("1e3"), FloatNodeType, "1000.0"},
      {"text infinity to float", Text("inf"), FloatNodeType, "inf"},
      {"text beyond float", Text("1e40"), FloatNodeType, nullptr},
      {"text into double", Text("1e40"), DoubleNodeType, "double(1e+40)"},
      {"text TRUE to bool", Text("TRUE"), BoolNodeType, "true"},
      {"text 0 to bool", Text("0"), BoolNodeType, "false"},
      {"text yes to bool", Text("yes"), BoolNodeType, nullptr},
      {"text to name", Text("walk"), InternedNameNodeType, "name(\"walk\")"},
      {"text to wide", Text("caf\xC3\xA9"), WideTextNodeType, "wide(\"caf\xC3\xA9\")"},
      {"text to hash", Text("walk"), NameHashNodeType, nullptr /* checked below */},
      {"name to text", Name("run"), StringNodeType, "\"run\""},
      {"name to inline", Name("run"), InlineNameNodeType, "inline(\"run\")"},
      {"long name to inline", Name("a_name_of_sixteen"), InlineNameNodeType, nullptr},
      {"name to path", Name("a\\b\\c.txt"), PathNodeType, "path(\"a/b/c.txt\")"},
      {"inline to name", Node(InlineNameNodeType, shortName), InternedNameNodeType, "name(\"idle\")"},
      {"uint64 to uint32", Node<uint64_t>(UInt64NodeType, 5000000000ull), UInt32NodeType, nullptr},
      {"uint64 to uint16", Node<uint64_t>(UInt64NodeType, 65535), UInt16NodeType, "uint16(65535)"},
      {"uint64 beyond uint16", Node<uint64_t>(UInt64NodeType, 65536), UInt16NodeType, nullptr},
      {"uint64 to name", Node<uint64_t>(UInt64NodeType, 18446744073709551615ull), InternedNameNodeType,
       "name(\"18446744073709551615\")"},
      {"hash to text", Node<uint32_t>(NameHashNodeType, 42), StringNodeType, "\"0x0000002a\""},
      {"path to text", Node(PathNodeType, EngineString("a/b")), StringNodeType, "\"a/b\""},
      {"view to path", Node(TextViewNodeType, TextRef("x\\y")), PathNodeType, "path(\"x/y\")"},
      {"view to name", Node(TextViewNodeType, TextRef("x")), InternedNameNodeType, "name(\"x\")"},
      {"wide to name", Node(WideTextNodeType, WideString::FromUtf8("w")), InternedNameNodeType, "name(\"w\")"},
      // Pairs the matrix does not list.
      {"text to table", Text("{}"), TableNodeType, nullptr},
      {"uint64 to int", Node<uint64_t>(UInt64NodeType, 1), IntNodeType, nullptr},
      {"path to inline", Node(PathNodeType, EngineString("p")), InlineNameNodeType, nullptr},
      {"name to int", Name("1"), IntNodeType, nullptr},
      {"float2 to text", Node(Float2NodeType, Float2{1, 2}), StringNodeType, nullptr},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.label);
    DocumentNode target = Sentinel(c.target);
    ASSERT_TRUE(target.HasValue());
    // Taken before the call, because a refused conversion is judged by the target still having the
    // same text form.
    const std::string before = Describe(target);
    // The source's type drives the conversion and works on raw storage, so the third argument must
    // name the type that the target storage really holds. NodeConvertAny keeps the mode from being
    // the reason for a refusal.
    const bool converted = c.source.GetType()->Convert(c.source.GetValue(), target.GetValue(), c.target,
                                                       NodeConvertAny);
    if (c.expected != nullptr) {
      EXPECT_TRUE(converted);
      EXPECT_EQ(Describe(target), c.expected);
    } else if (std::strcmp(c.label, "text to hash") == 0) {
      // Reached by the row's label, so renaming that row would send it to the refusal branch below
      // and fail the test.
      EXPECT_TRUE(converted);
      EXPECT_EQ(*static_cast<const uint32_t*>(target.GetValue()), NameHash("walk"));
    } else {
      EXPECT_FALSE(converted);
      EXPECT_EQ(Describe(target), before);
    }
  }
}

TEST(DocumentNodeConversion, ModeWordSelectsTheCellsClasses) {
  // The mode argument decides which conversions a read may use. The same text-to-name pair is
  // refused under NodeConvertRead and accepted under NodeConvertAny or NodeConvertClass4.
  const DocumentNode text = Text("walk");
  InternedString name;
  // Text to name carries 0x14: not a plain read, but any explicit request.
  EXPECT_FALSE(text.ReadName(name, NodeConvertRead));
  // A refused read must not touch its output, so the name is still unset here.
  EXPECT_FALSE(name.IsSet());
  EXPECT_TRUE(text.ReadName(name, NodeConvertAny));
  EXPECT_TRUE(name.EqualsCString("walk"));
  EXPECT_TRUE(text.ReadName(name, NodeConvertClass4));

  float value = 0;
  EXPECT_TRUE(DocumentNode::FromInt(3).ReadFloat(value, NodeConvertRead));
  EXPECT_EQ(value, 3.0f);
  // Int to float was accepted just above with NodeConvertRead; mode 0 admits no conversion between
  // different types. The value stays 3 from the previous read although the source holds 4.
  EXPECT_FALSE(DocumentNode::FromInt(4).ReadFloat(value, 0));
  EXPECT_EQ(value, 3.0f);

  // Same handler: read directly whatever the mode.
  EXPECT_TRUE(DocumentNode::FromFloat(5).ReadFloat(value, 0));
  EXPECT_EQ(value, 5.0f);
  // Same kind through the matrix's diagonal: any mode.
  EngineString copy;
  // Calls Convert directly, because ReadName and ReadFloat are not involved when source and target
  // are both text. Even mode 0 lets the copy through.
  EXPECT_TRUE(StringNodeType->Convert(text.GetValue(), &copy, StringNodeType, 0));
  EXPECT_EQ(copy, "walk");
}

TEST(DocumentNodeConversion, ArraysConvertToArraysSharingElements) {
  DocumentArray array;
  array.Append(DocumentNode::FromInt(1));
  const DocumentNode node = array.ToNode();
  // A default array is null and wraps into a node without value, so there is no storage for
  // Convert to write into. SetEmpty below makes a real array with zero elements, which does have
  // storage.
  DocumentNode target = DocumentArray().ToNode();
  EXPECT_FALSE(target.HasValue());
  DocumentArray empty;
  empty.SetEmpty();
  target = empty.ToNode();
  ASSERT_TRUE(ArrayNodeType->Convert(node.GetValue(), target.GetValue(), ArrayNodeType, NodeConvertRead));
  EXPECT_EQ(Describe(target), "[1]");
}

TEST(DocumentNode, ValueLifecycleAndReaders) {
  DocumentNode node;
  EXPECT_FALSE(node.HasValue());
  // A node without value answers with -1 and null instead of failing, so callers can ask before
  // checking HasValue.
  EXPECT_EQ(node.GetKind(), -1);
  EXPECT_EQ(node.GetValue(), nullptr);
  int32_t number = 9;
  // A failed read returns false and leaves the caller's variable alone, which lets a default be
  // set beforehand: the 9 survives.
  EXPECT_FALSE(node.ReadInt(number));
  EXPECT_EQ(number, 9);
  EXPECT_EQ(node.GetString(), "");

  node.SetString(EngineString("12"));
  EXPECT_EQ(node.GetType(), StringNodeType);
  EXPECT_EQ(node.GetKind(), NodeKindText);
  // Readers convert: the node still holds the text "12" and its type does not change, yet the int
  // read yields 12.
  EXPECT_TRUE(node.ReadInt(number));
  EXPECT_EQ(number, 12);

  const EngineString longer("a text longer than the inline buffer");
  node.AssignValue(StringNodeType, &longer);  // same type: assigned
  EXPECT_EQ(node.GetString(), longer);
  const float half = 0.5f;
  // Assigning a different type has to destroy the old text and construct a float, since the two
  // share neither layout nor lifetime rules.
  node.AssignValue(FloatNodeType, &half);  // another type: replaced
  EXPECT_EQ(node.GetType(), FloatNodeType);
  EXPECT_EQ(*node.GetValueAs<float>(FloatNodeType), 0.5f);
  // GetValueAs converts nothing. It returns null unless the requested type is the one held, even
  // though ReadInt or GetString on the same node could convert.
  EXPECT_EQ(node.GetValueAs<int32_t>(IntNodeType), nullptr);
  EXPECT_EQ(node.GetString(), "0.5");

  // The copy is made before the move, so it shows that emptying the source does not disturb a node
  // copied from it earlier.
  DocumentNode copy = node;
  DocumentNode moved = std::move(node);
  EXPECT_FALSE(node.HasValue());  // NOLINT: a moved-from node holds nothing
  EXPECT_EQ(*copy.GetValueAs<float>(FloatNodeType), 0.5f);
  EXPECT_EQ(*moved.GetValueAs<float>(FloatNodeType), 0.5f);
  // A null type clears the node, so the value pointer is not needed.
  moved.AssignValue(nullptr, nullptr);
  EXPECT_FALSE(moved.HasValue());
}

TEST(DocumentTable, KeyedChildrenInInsertionOrder) {
  // A default table is already an empty table, unlike a default DocumentArray, which is null until
  // something is appended or SetEmpty is called.
  DocumentTable table;
  EXPECT_TRUE(table.IsTable());
  EXPECT_FALSE(table.IsNull());
  EXPECT_FALSE(table.IsScalar());
  EXPECT_TRUE(table.SetChild("speed", DocumentNode::FromFloat(2.5f)));
  EXPECT_TRUE(table.SetChild("name", Text("lamp")));
  // An empty key never matches an existing entry, so both calls append. Named keys are unique, and
  // setting one again replaces its value without moving it.
  EXPECT_TRUE(table.SetChild("", DocumentNode::FromInt(1)));
  EXPECT_TRUE(table.SetChild("", DocumentNode::FromInt(2)));
  EXPECT_TRUE(table.SetChild("visible", DocumentNode::FromInt(1)));
  EXPECT_TRUE(table.SetChild("speed", DocumentNode::FromFloat(3.0f)));  // replaced in place
  // Setting a node without value does not remove or skip the key; it stores an entry that counts
  // and keeps its place.
  EXPECT_TRUE(table.SetChild(InternedString::FromCString("gone"), DocumentNode()));

  // Seven SetChild calls leave six entries, because the second "speed" reuses the first one's
  // slot.
  ASSERT_EQ(table.GetCount(), 6);
  const char* keys[] = {"speed", "name", "", "", "visible", "gone"};
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(table.GetKeyAt(i).EqualsCString(keys[i])) << i;
  // An unnamed entry and an index past the end both give an unset key, so only a comparison with
  // GetCount tells them apart.
  EXPECT_FALSE(table.GetKeyAt(2).IsSet());
  EXPECT_FALSE(table.GetKeyAt(6).IsSet());
  EXPECT_FALSE(table.GetChildAt(-1).HasValue());
  EXPECT_EQ(Describe(table.GetChildAt(3)), "2");

  EXPECT_EQ(table.GetFloat("speed", 0), 3.0f);
  EXPECT_EQ(table.GetString("name", "x"), "lamp");
  // Conversion to text gives the shortest form, "3", whereas the document text writes the same
  // float as 3.0 so that it reads back as a float.
  EXPECT_EQ(table.GetString("speed"), "3");
  EXPECT_TRUE(table.GetBool("visible", false));
  // The fallback is returned both when the key is missing and when the value cannot be converted,
  // as the next line shows for "lamp".
  EXPECT_EQ(table.GetFloat("missing", -1), -1.0f);
  EXPECT_EQ(table.GetFloat("name", -1), -1.0f);  // "lamp" is no number
  EXPECT_EQ(table.GetString("", "unnamed entries are not found"), "unnamed entries are not found");
  // The entry exists but holds no value, so GetChild gives the same answer as for a missing key.
  // Only walking the entries by index reveals it.
  EXPECT_FALSE(table.GetChild("gone").HasValue());
  EXPECT_FALSE(table.GetChild(InternedString::FromCString("missing")).HasValue());

  // An entry view carries both the key and the value of one slot. It is null for a slot without
  // value (index 5) and for an index out of range (99), so null does not mean that the slot is
  // absent.
  DocumentTable entry = table.GetEntry(1);
  EXPECT_TRUE(entry.IsScalar());
  EXPECT_TRUE(entry.GetKey().EqualsCString("name"));
  EXPECT_EQ(entry.ToNode().GetString(), "lamp");
  EXPECT_TRUE(table.GetEntry(5).IsNull());
  EXPECT_TRUE(table.GetEntry(99).IsNull());
}

TEST(DocumentTable, ViewsOfPlainValuesArraysAndNothing) {
  DocumentArray array;
  array.Append(DocumentNode::FromInt(1));
  // The first two rows differ in storage, no type at all against an explicit Null type, but have
  // to look the same through a view.
  const struct {
    DocumentNode node;
    bool isNull, isScalar, isTable;
  } views[] = {
      {DocumentNode(), true, false, false},
      {DocumentNode(NullNodeType, nullptr), true, false, false},
      {DocumentNode::FromInt(3), false, true, false},
      {array.ToNode(), false, false, false},
      {DocumentTable().ToNode(), false, false, true},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(Describe(v.node));
    DocumentTable view = v.node.GetTable();
    EXPECT_EQ(view.IsNull(), v.isNull);
    EXPECT_EQ(view.IsScalar(), v.isScalar);
    EXPECT_EQ(view.IsTable(), v.isTable);
    // Also zero for the array row, which holds one element: array elements are not reachable as
    // table children.
    EXPECT_EQ(view.GetCount(), 0);
    EXPECT_FALSE(view.GetChild("a").HasValue());
    // A null view becomes a table; plain values and arrays refuse children.
    EXPECT_EQ(view.SetChild("a", DocumentNode::FromInt(1)), v.isNull || v.isTable);
  }
  // A null view without children wraps into no value; an empty table stays
  // an empty table.
  EXPECT_FALSE(DocumentNode().GetTable().ToNode().HasValue());
  EXPECT_EQ(DocumentTable().ToNode().GetType(), TableNodeType);
}

TEST(DocumentTable, NodesAndViewsAreValues) {
  DocumentTable original;
  original.SetChild("a", DocumentNode::FromInt(1));
  const DocumentNode node = original.ToNode();

  DocumentTable view = node.GetTable();
  // The view came from the node, but its first change detaches it. The node keeps a = 1 and the
  // original table keeps one entry, while the view ends up with two.
  view.SetChild("a", DocumentNode::FromInt(2));
  view.SetChild("b", DocumentNode::FromInt(3));
  EXPECT_EQ(Describe(node), "{\n  a = 1\n}");
  EXPECT_EQ(original.GetCount(), 1);
  EXPECT_EQ(view.GetCount(), 2);

  // A table holding itself holds its earlier state.
  DocumentTable self;
  self.SetChild("x", DocumentNode::FromInt(1));
  // ToNode captures the table before the new entry goes in, so the inner copy holds just x.
  // Because of this a table cannot become its own descendant, and the writer meets no cycle here.
  self.SetChild("self", self.ToNode());
  EXPECT_EQ(Describe(self.ToNode()), "{\n  x = 1\n  self = {\n    x = 1\n  }\n}");

  DocumentArray array;
  array.Append(DocumentNode::FromInt(1));
  DocumentArray copy = array;
  copy.Append(DocumentNode::FromInt(2));
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_EQ(copy.GetCount(), 2);
}

TEST(DocumentTable, CopyContentsFromKeepsOrMergesAndAppends) {
  DocumentTable own;
  own.SetChild("a", DocumentNode::FromInt(1));
  own.SetChild("b", DocumentNode::FromInt(2));
  DocumentTable base;
  base.SetChild("b", DocumentNode::FromInt(20));
  base.SetChild("c", DocumentNode::FromInt(30));
  base.SetChild("", DocumentNode::FromInt(40));

  // The flag decides only what happens to keys present on both sides: with true, b becomes 20 in
  // its old position; with false, it stays 2. In both cases c and the unnamed entry are appended.
  DocumentTable merged = own;
  ASSERT_TRUE(merged.CopyContentsFrom(base, true));
  EXPECT_EQ(Describe(merged.ToNode()), "{\n  a = 1\n  b = 20\n  c = 30\n  \"\" = 40\n}");
  DocumentTable defaulted = own;
  ASSERT_TRUE(defaulted.CopyContentsFrom(base, false));
  EXPECT_EQ(Describe(defaulted.ToNode()), "{\n  a = 1\n  b = 2\n  c = 30\n  \"\" = 40\n}");
  EXPECT_EQ(own.GetCount(), 2);

  // Into itself: named entries stay, unnamed ones are appended once more.
  ASSERT_TRUE(merged.CopyContentsFrom(merged, true));
  EXPECT_EQ(merged.GetCount(), 5);

  DocumentTable fromNull = DocumentNode().GetTable();
  // The source is a plain value with nothing to copy, yet the call succeeds and turns the null
  // destination into an empty table. A destination that is itself a plain value is refused.
  ASSERT_TRUE(fromNull.CopyContentsFrom(DocumentNode::FromInt(1).GetTable(), true));
  EXPECT_TRUE(fromNull.IsTable());
  DocumentTable scalar = DocumentNode::FromInt(1).GetTable();
  EXPECT_FALSE(scalar.CopyContentsFrom(base, true));
}

TEST(DocumentTable, ManyKeysStayFindableThroughGrowthAndCopies) {
  DocumentTable table;
  for (int i = 0; i < 2000; ++i) {
    // The string behind the view is a temporary that is gone after this statement. The lookups
    // further down can succeed only because the table keeps its own copy of the key text.
    ASSERT_TRUE(table.SetChild(std::string_view(std::to_string(i)), DocumentNode::FromInt(i)));
  }
  // Copied before the changes, so writing -i for multiples of 3 must reach the copy alone. For key
  // 3 the copy reads -3 and the original still 3.
  DocumentTable copy = table;
  for (int i = 0; i < 2000; i += 3) copy.SetChild(std::string_view(std::to_string(i)), DocumentNode::FromInt(-i));
  ASSERT_EQ(copy.GetCount(), 2000);
  for (int i = 0; i < 2000; ++i) {
    const std::string key = std::to_string(i);
    int32_t value = 0;
    ASSERT_TRUE(copy.GetChild(key).ReadInt(value)) << key;
    EXPECT_EQ(value, i % 3 == 0 ? -i : i);
    // Uses an interned key where the lookup above uses plain text; both routes have to find the
    // same entry.
    ASSERT_TRUE(table.GetChild(InternedString::FromText(TextRef(key))).ReadInt(value));
    EXPECT_EQ(value, i);
    // Replacing 667 values must not have moved an entry, so position i still carries key i.
    EXPECT_TRUE(copy.GetKeyAt(i).EqualsCString(key.c_str()));
  }
  EXPECT_FALSE(copy.GetChild("2000").HasValue());
}

TEST(DocumentArray, EmptyOnlyWhenMadeSo) {
  DocumentArray array;
  EXPECT_TRUE(array.IsNull());
  EXPECT_FALSE(array.ToNode().HasValue());
  array.SetEmpty();
  EXPECT_FALSE(array.IsNull());
  EXPECT_EQ(array.ToNode().GetType(), ArrayNodeType);
  EXPECT_EQ(array.GetCount(), 0);

  DocumentArray built;
  EXPECT_TRUE(built.Append(Text("x")));
  // An element without value still counts. GetElement(1) and the out-of-range GetElement(2) look
  // alike, and GetCount is what separates them.
  EXPECT_TRUE(built.Append(DocumentNode()));
  EXPECT_EQ(built.GetCount(), 2);
  EXPECT_EQ(built.GetElement(0).GetString(), "x");
  EXPECT_FALSE(built.GetElement(1).HasValue());
  EXPECT_FALSE(built.GetElement(2).HasValue());
  const DocumentNode node = built.ToNode();
  EXPECT_EQ(node.GetArray().GetCount(), 2);
  EXPECT_TRUE(DocumentNode::FromInt(1).GetArray().IsNull());
  // Emptying the builder does not reach the node taken from it earlier, which keeps both elements.
  built.SetEmpty();
  EXPECT_EQ(built.GetCount(), 0);
  EXPECT_EQ(node.GetArray().GetCount(), 2);
}

// Returning true makes the allocation fail, whatever its size.
bool RefuseAll(size_t, void*) { return true; }

TEST(DocumentTable, FailedAllocationLeavesViewsAsTheyWere) {
  // The key is interned and the tables are filled before the hook goes in, so the calls below fail
  // in their own allocations and not in preparing their arguments.
  const InternedString key = InternedString::FromCString("key");
  DocumentTable nullView = DocumentNode().GetTable();
  DocumentTable table;
  table.SetChild(key, DocumentNode::FromInt(1));
  DocumentTable shared = table;
  DocumentArray array;

  SetAllocationFailureHook(&RefuseAll, nullptr);
  // These three checks use EXPECT on purpose of control flow: an ASSERT would return at once,
  // leave the hook installed and make allocations fail in later tests.
  EXPECT_FALSE(nullView.SetChild(key, DocumentNode::FromInt(2)));
  EXPECT_FALSE(shared.SetChild(key, DocumentNode::FromInt(2)));  // needs its own copy
  EXPECT_FALSE(array.Append(DocumentNode::FromInt(2)));
  SetAllocationFailureHook(nullptr, nullptr);

  // The null view must not have become an empty table halfway: the change happens completely or
  // not at all.
  EXPECT_TRUE(nullView.IsNull());
  EXPECT_EQ(shared.GetFloat("key", 0), 1.0f);
  EXPECT_TRUE(array.IsNull());
}

// --- Text form -----------------------------------------------------------

// Parses from a heap block of exactly the text's bytes, so that a read past
// the end shows under the address sanitizer.
bool ParseExact(std::string_view text, DocumentNode& out, DocumentTextError& error) {
  // The copy has no terminator, so the parser must rely on the length alone. It is freed on
  // return, while callers go on using the node and the error, so neither may point into the parsed
  // text.
  std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return ParseDocumentText(std::string_view(copy.get(), text.size()), out, error);
}

std::string Write(const DocumentNode& root) {
  EngineString text;
  EXPECT_TRUE(WriteDocumentText(root, text));
  return std::string(text.View());
}

DocumentNode ParseOrFail(std::string_view text) {
  DocumentNode root;
  DocumentTextError error;
  // EXPECT is used because ASSERT needs a function returning void. After a failure the caller gets
  // a node without value, whose table view is null but can still be queried.
  EXPECT_TRUE(ParseExact(text, root, error)) << FormatDocumentTextError(error).CStr();
  return root;
}

// Quotes, backslashes, line breaks, tabs, a zero byte, control bytes and
// UTF-8.
const char kAwkwardText[] = "q\"b\\n\n r\r t\t z\0 \x01\x7f caf\xC3\xA9";

DocumentNode EveryKind() {
  DocumentTable table;
  // Written as a difference because 2147483648 does not fit an int, so the literal with a minus
  // sign would have a wider type.
  table.SetChild("int", DocumentNode::FromInt(-2147483647 - 1));
  table.SetChild("float", DocumentNode::FromFloat(1.0f));
  // The smallest positive float, a subnormal. Together with the largest float below, it shows
  // whether the written digits are enough to restore the exact value at both ends of the range.
  table.SetChild("tiny", DocumentNode::FromFloat(1e-45f));
  table.SetChild("huge", DocumentNode::FromFloat(std::numeric_limits<float>::max()));
  table.SetChild("negativeZero", DocumentNode::FromFloat(-0.0f));
  table.SetChild("infinite", DocumentNode::FromFloat(-INFINITY));
  table.SetChild("notANumber", DocumentNode::FromFloat(std::numeric_limits<float>::quiet_NaN()));
  table.SetChild("bool", DocumentNode::FromBool(true));
  // The length is passed explicitly, less the terminator, because the text contains a zero byte at
  // which a C string would end.
  table.SetChild("text", Text(std::string_view(kAwkwardText, sizeof(kAwkwardText) - 1)));
  table.SetChild("none", DocumentNode());
  table.SetChild("null", DocumentNode(NullNodeType, nullptr));
  table.SetChild("key with spaces", DocumentNode::FromInt(1));
  table.SetChild("", DocumentNode::FromInt(2));
  table.SetChild("", DocumentNode::FromInt(3));
  table.SetChild("int64", DocumentNode::FromInt64(std::numeric_limits<int64_t>::min()));
  table.SetChild("uint64", Node<uint64_t>(UInt64NodeType, std::numeric_limits<uint64_t>::max()));
  table.SetChild("uint32", Node<uint32_t>(UInt32NodeType, 4000000000u));
  table.SetChild("uint16", Node<uint16_t>(UInt16NodeType, 65535));
  table.SetChild("uint8", Node<uint8_t>(ByteNodeType, 255));
  table.SetChild("double", DocumentNode::FromDouble(0.1));
  table.SetChild("bool32", Node<int32_t>(Bool32NodeType, 1));
  table.SetChild("hash", Node<uint32_t>(NameHashNodeType, 0x0badf00d));
  table.SetChild("name", Name("walk \"fast\""));
  table.SetChild("wide", Node(WideTextNodeType, WideString::FromUtf8("caf\xC3\xA9")));
  InlineName inlineName;
  // Exactly 15 characters, the longest text that an inline name takes.
  std::memcpy(inlineName.text, "fifteen_bytes__", 15);
  table.SetChild("inline", Node(InlineNameNodeType, inlineName));
  table.SetChild("path", Node(PathNodeType, EngineString("a/b.txt")));
  table.SetChild("float2", Node(Float2NodeType, Float2{1, -2.5f}));
  table.SetChild("float3", Node(Float3NodeType, Float3{0.1f, 2, 3}));
  table.SetChild("float4", Node(Float4NodeType, Vector4{1, 2, 3, 4}));
  DocumentTable inner;
  // The empty table and the empty array have to stay distinct from "no value" after a round trip.
  // SetEmpty is needed for the array, since a default one would wrap into nothing.
  inner.SetChild("deep", DocumentTable().ToNode());
  DocumentArray innerArray;
  innerArray.SetEmpty();
  inner.SetChild("emptyArray", innerArray.ToNode());
  table.SetChild("table", inner.ToNode());
  DocumentArray flat;
  flat.Append(DocumentNode::FromInt(1));
  flat.Append(Text("two"));
  flat.Append(DocumentNode());
  table.SetChild("flat", flat.ToNode());
  DocumentArray nested;
  nested.Append(inner.ToNode());
  nested.Append(flat.ToNode());
  table.SetChild("nested", nested.ToNode());
  return table.ToNode();
}

TEST(DocumentText, RoundTripKeepsKindsValuesAndOrder) {
  const DocumentNode original = EveryKind();
  const std::string text = Write(original);
  const DocumentNode parsed = ParseOrFail(text);
  // Equal text alone would miss something lost in the first write, as it would be missing from
  // both sides. The loop below therefore compares the parsed entries with the original nodes.
  EXPECT_EQ(Write(parsed), text);

  const DocumentTable table = parsed.GetTable();
  ASSERT_EQ(table.GetCount(), original.GetTable().GetCount());
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const DocumentNode before = original.GetTable().GetChildAt(i);
    const DocumentNode after = table.GetChildAt(i);
    SCOPED_TRACE(table.GetKeyAt(i).CStr());
    EXPECT_EQ(table.GetKeyAt(i), original.GetTable().GetKeyAt(i));
    // A Null node reads back as no value; everything else keeps its kind.
    if (before.GetType() == NullNodeType) {
      EXPECT_FALSE(after.HasValue());
    } else {
      EXPECT_EQ(after.GetType(), before.GetType());
    }
  }
  EXPECT_EQ(table.GetString("text"), original.GetTable().GetString("text"));
  // Compares the length as well, so a text cut at its zero byte cannot pass.
  EXPECT_EQ(table.GetChild("text").GetString().Length(), sizeof(kAwkwardText) - 1);
  float tiny = 0;
  ASSERT_TRUE(table.GetChild("tiny").ReadFloat(tiny));
  EXPECT_EQ(tiny, 1e-45f);
  // Negative zero compares equal to zero and NaN is unequal even to itself, so both need a test of
  // their own instead of EXPECT_EQ.
  EXPECT_TRUE(std::signbit(table.GetFloat("negativeZero", 1)));
  EXPECT_TRUE(std::isnan(table.GetFloat("notANumber", 0)));
  double tenth = 0;
  ASSERT_TRUE(table.GetChild("double").ReadDouble(tenth));
  EXPECT_EQ(tenth, 0.1);
  EXPECT_EQ(Describe(table.GetChild("float")), "1.0");
  EXPECT_EQ(Describe(table.GetChild("wide")), "wide(\"caf\xC3\xA9\")");

  // A text view is written as text and reads back as text.
  DocumentTable view;
  view.SetChild("v", Node(TextViewNodeType, TextRef("static")));
  EXPECT_EQ(ParseOrFail(Write(view.ToNode())).GetTable().GetChild("v").GetType(), StringNodeType);
}

TEST(DocumentText, ReadsTheDocumentedSyntax) {
  // Commas, blanks and line breaks all separate entries, elements and arguments, and a trailing
  // comma before a closing bracket is accepted. A number is an int unless it has a point or an
  // exponent or is inf, so 2e3 reads as the float 2000.0.
  const DocumentNode root = ParseOrFail(
      "# settings\n"
      "count = 12, hex = 0x1f, neg = -0x10\n"
      "scale=1.5 exp = 2e3 inf = -inf\n"
      "\"quoted key\" = \"a\\x41\\tb\"   # trailing comment\n"
      "\"\" = 1 \"\" = 2\n"
      "child = { a = [1, 2.5 \"x\" { c = false },], b = {} }\n"
      "tagged = [int64(-5) uint8(255) float3(1, 2 3) name( \"n\" ) hash(0x0badf00d)]\n"
      "nothing = null\r\n");
  const DocumentTable table = root.GetTable();
  EXPECT_EQ(Describe(table.GetChild("count")), "12");
  EXPECT_EQ(Describe(table.GetChild("hex")), "31");
  EXPECT_EQ(Describe(table.GetChild("neg")), "-16");
  EXPECT_EQ(Describe(table.GetChild("exp")), "2000.0");
  EXPECT_EQ(Describe(table.GetChild("inf")), "-inf");
  // The escape \x41 takes exactly two hexadecimal digits and gives "A", and \t gives a tab.
  EXPECT_EQ(table.GetString("quoted key"), "aA\tb");
  EXPECT_EQ(table.GetCount(), 12);
  // Index 7 is the first of the two unnamed entries, after count, hex, neg, scale, exp, inf and
  // the quoted key.
  EXPECT_FALSE(table.GetKeyAt(7).IsSet());
  // The writer breaks an array over lines when it contains a table; an array of plain values, like
  // "tagged" below, stays on one line.
  EXPECT_EQ(Describe(table.GetChild("child")),
            "{\n  a = [\n    1\n    2.5\n    \"x\"\n    {\n      c = false\n    }\n  ]\n  b = {}\n}");
  EXPECT_EQ(Describe(table.GetChild("tagged")),
            "[int64(-5), uint8(255), float3(1, 2, 3), name(\"n\"), hash(0x0badf00d)]");
  EXPECT_FALSE(table.GetChild("nothing").HasValue());
  EXPECT_EQ(table.GetKeyAt(11), InternedString::FromCString("nothing"));

  DocumentNode empty = ParseOrFail("  # nothing but a comment");
  EXPECT_EQ(empty.GetType(), TableNodeType);
  EXPECT_EQ(empty.GetTable().GetCount(), 0);
}

TEST(DocumentText, RejectsMalformedTextWithItsPosition) {
  // Lines and columns start at 1, and columns count characters, not bytes: in the row with two
  // quoted accented letters the text ends at column 12, although each letter takes two bytes.
  // Unterminated text is reported at its opening quote, a bad escape at its backslash, and a
  // missing closing bracket at the end of the text.
  const struct {
    const char* text;
    int32_t line;
    int32_t column;
    const char* fragment;
  } cases[] = {
      {"a = ", 1, 5, "expected a value"},
      {"a", 1, 2, "expected '='"},
      {"a 1", 1, 3, "expected '='"},
      {"= 1", 1, 1, "expected a key"},
      {"a = 1\nb = 2\na = 3", 3, 1, "duplicate key"},
      {"a = {\n b = 1\n", 3, 1, "expected '}'"},
      {"a = [1, 2", 1, 10, "expected ']'"},
      {"a = [1, }", 1, 9, "expected a value"},
      {"}", 1, 1, "without a matching"},
      {"a = \"abc", 1, 5, "unterminated text"},
      {"a = \"ab\ncd\"", 1, 5, "line break"},
      {"a = \"\\q\"", 1, 6, "unknown escape"},
      {"a = \"\\x4\"", 1, 6, "two hexadecimal digits"},
      {"a = \"\\x4", 1, 6, "incomplete"},
      {"a = 12abc", 1, 5, "invalid number"},
      {"a = 2147483648", 1, 5, "32-bit range"},
      {"a = -2147483649", 1, 5, "32-bit range"},
      {"a = 1e39", 1, 5, "float"},
      {"a = 1.5.2", 1, 5, "float"},
      {"a = yes", 1, 5, "unknown value 'yes'"},
      {"a = 1 = 2", 1, 7, "expected a key"},
      {"a = 1,, b = 2", 1, 7, "expected a key"},
      {"a = \"x\"y = 1", 1, 8, "after the value"},
      {"k\xC3\xA9 = 1", 1, 2, "expected '='"},
      {"\"\xC3\xA9\" = \"\xC3\xA9\" x", 1, 12, "expected '='"},
      {"a = vec(1)", 1, 5, "unknown kind 'vec'"},
      {"a = uint8(256)", 1, 11, "out of range"},
      {"a = uint32(-1)", 1, 12, "out of range"},
      {"a = int64(9223372036854775808)", 1, 11, "out of range"},
      {"a = int64(1.5)", 1, 11, "expected an integer"},
      {"a = float2(1)", 1, 13, "wrong number"},
      {"a = float2(1, 2, 3)", 1, 18, "wrong number"},
      {"a = float4(1, 2, 3, 4, 5)", 1, 24, "too many"},
      {"a = name(1)", 1, 10, "quoted text"},
      {"a = inline(\"sixteen_bytes___\")", 1, 12, "at most 15"},
      {"a = bool32(1)", 1, 12, "true or false"},
      {"a = double(\"x\")", 1, 12, "expected a number"},
      {"a = int64(1", 1, 12, "expected ')'"},
      {"a = int64(1 x)", 1, 13, "unknown argument"},
      {"a = int64(1\"x\")", 1, 12, "after the argument"},
      {"a = \"\x01\"", 1, 6, "control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a value so that the check below proves that a failed parse clears the output.
    DocumentNode root = DocumentNode::FromInt(1);
    DocumentTextError error;
    EXPECT_FALSE(ParseExact(c.text, root, error));
    EXPECT_FALSE(root.HasValue());
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_NE(error.message.Find(c.fragment), -1) << error.message.CStr();
    EXPECT_NE(FormatDocumentTextError(error).Find("line "), -1);
  }
}

TEST(DocumentText, EveryTruncationFailsCleanlyOrParses) {
  const std::string text = Write(EveryKind());
  for (size_t length = 0; length < text.size(); ++length) {
    DocumentNode root;
    DocumentTextError error;
    // Success is legitimate for many lengths, for instance when the cut shortens the first number
    // to "int = -21". The test therefore only asks for either a table or a complete error.
    if (!ParseExact(std::string_view(text.data(), length), root, error)) {
      // Equality is allowed, because an error found at the end of the text lies just past the last
      // byte.
      EXPECT_LE(error.offset, static_cast<int64_t>(length));
      EXPECT_GE(error.line, 1);
      EXPECT_GE(error.column, 1);
      EXPECT_FALSE(error.message.Empty());
    } else {
      EXPECT_EQ(root.GetType(), TableNodeType);
    }
  }
}

TEST(DocumentText, NestingIsLimited) {
  // Alternates tables and arrays from the outside in, then closes them in reverse: depth 2 gives
  // "a = { b = []}". An odd depth ends in "{ b = }", which lacks a value, so the accepted depth,
  // MaxTextDepth, has to be even.
  const auto nested = [](int depth) {
    std::string text = "a = ";
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{ b = ";
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
  };
  DocumentNode root;
  DocumentTextError error;
  EXPECT_TRUE(ParseExact(nested(MaxTextDepth), root, error)) << FormatDocumentTextError(error).CStr();
  EngineString text;
  // Writer and parser must share one limit, so that a document which was just read can also be
  // written.
  EXPECT_TRUE(WriteDocumentText(root, text));
  EXPECT_FALSE(ParseExact(nested(MaxTextDepth + 1), root, error));
  EXPECT_NE(error.message.Find("nested too deeply"), -1);

  DocumentNode deep = DocumentTable().ToNode();
  // Runs MaxTextDepth + 1 times around the innermost empty table. The root does not count toward
  // the limit, so this is one level too many, matching the text refused above.
  for (int i = 0; i <= MaxTextDepth; ++i) {
    DocumentTable table;
    table.SetChild("t", deep);
    deep = table.ToNode();
  }
  EXPECT_FALSE(WriteDocumentText(deep, text));
  // The string still held the document written earlier, so a failed write has to clear it and
  // leave no partial text.
  EXPECT_TRUE(text.Empty());
}

TEST(DocumentText, WriterNeedsATableRoot) {
  EngineString text("old");
  // A root without value counts as an empty document: the call succeeds and replaces "old" instead
  // of appending to it.
  EXPECT_TRUE(WriteDocumentText(DocumentNode(), text));
  EXPECT_TRUE(text.Empty());
  EXPECT_FALSE(WriteDocumentText(DocumentNode::FromInt(1), text));
  DocumentArray array;
  array.SetEmpty();
  // An array is refused even when empty, because the top level of the text consists of keyed
  // entries and has no form for bare elements.
  EXPECT_FALSE(WriteDocumentText(array.ToNode(), text));
}

}  // namespace
}  // namespace engine
