/*
 * Checks the conversions between script values and JSON documents, in both directions. One family
 * matches fields by their exact names and leaves the output alone on a type mismatch; the keyed
 * family rewrites keys such as max_count to maxCount first and is more lenient with arrays. On top
 * of these sit the wrapped forms, which carry a class name or a type list beside the data so that
 * the reader can rebuild the right class. The tests declare their classes in the fixture's
 * environment before a type names them, convert, and then inspect fields by index, the vm's error
 * and the captured log.
 */
#include <string>

#include "services/script/json_conversion.h"
#include "services/script/value_conversion.h"
#include "services/servicescript_fixture.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"

namespace engine {
namespace {

// An underscore is dropped and the letter after it raised, and a run of underscores counts as one,
// so a__b gives aB. The flag decides only the first letter: a_b becomes aB or AB. In MAX_count the
// whole first word is lowered, which gives maxCount.
TEST(KeyToFieldNameTest, DropsUnderscoresAndCapitalisesTheNextLetter) {
  struct Case {
    const char* key;
    bool upperFirst;
    const char* name;
  };
  const Case cases[] = {{"a_b", false, "aB"}, {"a_b", true, "AB"}, {"a__b", false, "aB"}, {"MAX_count", false, "maxCount"}};
  for (const Case& c : cases) {
    const EngineString key(c.key);
    EngineString name;
    EXPECT_EQ(KeyToFieldName(&name, &key, c.upperFirst)->View(), c.name) << c.key;
  }
}

using ConversionTest = ServiceScriptTest;

TEST_F(ConversionTest, ScalarsConvertOnlyFromTheirOwnDocumentType) {
  struct Case {
    ScriptType type;
    const char* json;
    ScriptValue expected;
  };
  // A sentinel that none of the JSON texts contains: if the converter refuses the document, the
  // output must still be the int -99.
  const ScriptValue unchanged = ScriptValue::FromInt(-99);
  const Case cases[] = {
      {ScriptType::Float(), "1.5", ScriptValue::FromFloat(1.5f)},   // fractional number into a float
      {ScriptType::Int(), "1.5", unchanged},                       // ... not into an int
      {ScriptType::Int(), "7", ScriptValue::FromInt(7)},
      {ScriptType::Bool(), "1", unchanged},
      {ScriptType::String(), "\"t\"", ScriptValue::FromString("t")},
      {ScriptType::String(), "3", unchanged},
  };
  for (const Case& c : cases) {
    const MemberDocument value = Parse(c.json);
    ScriptValue out = unchanged;
    // No coercion takes place between kinds: the number 1 does not become a bool, 3 does not
    // become a string, and 1.5 is refused for an int instead of being truncated to 1.
    ScriptValueFromDocument(&c.type, &out, &value);
    EXPECT_EQ(out.Tag(), c.expected.Tag()) << c.json;
    EXPECT_EQ(out.AsInt(), c.expected.AsInt()) << c.json;
    EXPECT_EQ(out.AsFloat(), c.expected.AsFloat()) << c.json;
    if (c.expected.AsString() != nullptr) {
      EXPECT_EQ(out.AsString()->View(), c.expected.AsString()->View());
    }
  }
}

TEST_F(ConversionTest, ObjectsKeepTheirDynamicClassThroughADocument) {
  const ClassRef base = Declare("Shape", {{"size", ScriptType::Int()}});
  const ClassRef sub = Declare("Circle", {{"size", ScriptType::Int()}, {"label", ScriptType::String()}}, base);
  // Has the same size field as Shape but does not derive from it, so ancestry alone decides that a
  // $type naming it is turned down.
  const ClassRef other = Declare("Unrelated", {{"size", ScriptType::Int()}});
  const ClassRef holder = Declare("Holder", {{"shape", ScriptType::Object("Shape")}, {"count", ScriptType::Float()}});
  ScriptRef circle = New(sub);
  // Fields are addressed by their position in the declaration: for Circle 0 is size and 1 is
  // label, for Holder 0 is shape and 1 is count.
  platform::SetField(circle.Get(), 0, ScriptValue::FromInt(4));
  platform::SetField(circle.Get(), 1, ScriptValue::FromString("round"));
  ScriptRef object = New(holder);
  platform::SetField(object.Get(), 0, ScriptValue::FromObject(circle.Get()));
  platform::SetField(object.Get(), 1, ScriptValue::FromFloat(2.5f));

  const ScriptType holderType = ScriptType::Object("Holder");
  const ScriptValue value = ScriptValue::FromObject(object.Get());
  MemberDocument document;
  ScriptValueToDocument(&document, &holderType, &value);
  // Only the field whose class differs from its declared one names it.
  EXPECT_EQ(Text(document), R"({"shape":{"$type":"Circle","size":4,"label":"round"},"count":2.5})");

  ScriptValue back;
  // Holder declares its field as a Shape, so the label can survive the way back only if the reader
  // follows $type and builds a Circle.
  ScriptValueFromDocument(&holderType, &back, &document);
  const ScriptRef read = back.ToObjectRef();
  ASSERT_TRUE(read);
  const ScriptRef shape = Field(read, 0).ToObjectRef();
  ASSERT_TRUE(shape);
  EXPECT_EQ(ScriptVm::ClassOfObject(shape.Get()), sub.Get());
  EXPECT_EQ(Field(shape, 1).AsString()->View(), "round");
  EXPECT_EQ(Field(read, 1).AsFloat(), 2.5f);

  // A class name that no class bears, or a class outside the declared
  // one's kind, gives the declared class.
  for (const char* json : {R"({"shape":{"$type":"Nothing","size":1}})", R"({"shape":{"$type":"Unrelated","size":1}})"}) {
    const MemberDocument named = Parse(json);
    ScriptValue got;
    ScriptValueFromDocument(&holderType, &got, &named);
    // The bad class name costs only the subclass: a Shape is still made and its size is still read
    // as 1.
    const ScriptRef fallback = Field(got.ToObjectRef(), 0).ToObjectRef();
    ASSERT_TRUE(fallback) << json;
    EXPECT_EQ(ScriptVm::ClassOfObject(fallback.Get()), base.Get()) << json;
    EXPECT_EQ(Field(fallback, 0).AsInt(), 1);
  }
  (void)other;
}

TEST_F(ConversionTest, ArraysFromNonArraysDifferBetweenTheFamilies) {
  const ClassRef point = Declare("Point", {{"x", ScriptType::Int()}});
  const ScriptType pointType = ScriptType::Object("Point");
  const MemberDocument text = Parse("\"not an array\"");
  const MemberDocument object = Parse(R"({"x":1})");
  ScriptValue typed = ScriptValue::FromInt(5);
  // The exact-name family treats a non-array as a mismatch and writes nothing, so the 5 stays.
  ScriptArrayFromDocument(&pointType, &typed, &text);
  EXPECT_EQ(typed.AsInt(), 5);  // untouched
  for (const MemberDocument* value : {&text, &object}) {
    ScriptValue keyed;
    // The keyed family replaces the output with an empty array instead. An object counts as a
    // non-array too: {"x":1} is not wrapped as a single Point.
    ScriptArrayFromKeyedDocument(&pointType, &keyed, value);
    ASSERT_NE(GetScriptArray(keyed.ToObjectRef()), nullptr);
    EXPECT_EQ(GetScriptArray(keyed.ToObjectRef())->Count(), 0);
    ScriptValue fields;
    FieldArrayFromKeyedDocument(&pointType, &fields, value);
    ASSERT_NE(GetScriptArray(fields.ToObjectRef()), nullptr);
    EXPECT_EQ(GetScriptArray(fields.ToObjectRef())->Count(), 0);
  }
  (void)point;
}

TEST_F(ConversionTest, KeyedDocumentsFillFieldsByRewrittenKeys) {
  const ClassRef stats = Declare("Stats", {{"maxCount", ScriptType::Int()}, {"title", ScriptType::String()}});
  const ScriptType statsType = ScriptType::Object("Stats");
  const MemberDocument value = Parse(R"({"max_count":3,"title":"t","unknown_key":1})");
  ScriptValue out;
  // max_count is rewritten to maxCount and finds its field, title needs no change, and unknown_key
  // matches no field and is skipped without spoiling the others.
  ScriptValueFromKeyedDocument(&statsType, &out, &value);
  const ScriptRef object = out.ToObjectRef();
  ASSERT_TRUE(object);
  EXPECT_EQ(Field(object, 0).AsInt(), 3);
  EXPECT_EQ(Field(object, 1).AsString()->View(), "t");
  (void)stats;
}

TEST_F(ConversionTest, AKeyedNumberReplacesABoxedDurationByANewOne) {
  // The duration class is built from its hash and then used as a field type, so its registration
  // has to come before both.
  script::RegisterTimeFunctions(&environment_);
  const ClassRef duration = environment_.BuildClass(script::kDurationClassHash);
  Declare("Timed", {{"waitTime", ScriptTypeOfClass(duration.Get())}});
  const ScriptType timedType = ScriptType::Object("Timed");
  struct Case {
    const char* text;
    int64_t expected;
  };
  // A null value changes nothing: the field keeps the duration its class
  // constructs.
  const Case cases[] = {{R"({"wait_time":1500})", 1500}, {R"({"wait_time":-7})", -7}, {R"({"wait_time":null})", 0}};
  for (const Case& c : cases) {
    const MemberDocument value = Parse(c.text);
    ScriptValue out;
    ScriptValueFromKeyedDocument(&timedType, &out, &value);
    const ScriptRef object = out.ToObjectRef();
    ASSERT_TRUE(object) << c.text;
    const ScriptRef held = Field(object, 0).ToObjectRef();
    // Starts at 99, a value no case expects, so a read that wrote nothing could not be mistaken
    // for the 0 of the null case.
    int64_t read = 99;
    ASSERT_TRUE(script::ReadScriptDuration(held.Get(), &read)) << c.text;
    EXPECT_EQ(read, c.expected) << c.text;
  }
  script::UnregisterTimeFunctions(&environment_);
}

TEST_F(ConversionTest, TypeListsBuildNestedGenericsOrFail) {
  // The array and map classes are built when a list names them, before any
  // array or map was made.
  const ClassRef point = Declare("Point", {});
  ScriptType type;
  // A list with a single name yields that plain class type, with no generic wrapper.
  ScriptTypeFromDocument(&type, Parse(R"(["Point"])"));
  EXPECT_EQ(std::string(type.Name()), "Point");
  EXPECT_FALSE(type.IsGeneric());

  // Names are read from the outside in: this is an array whose items are maps whose items are
  // Point.
  ScriptTypeFromDocument(&type, Parse(R"(["array","dict","Point"])"));
  ASSERT_TRUE(IsArrayGeneric(type));
  const ScriptType* inner = ContainerItemType(type);
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(IsMapGeneric(*inner));
  EXPECT_EQ(std::string(ContainerItemType(*inner)->Name()), "Point");

  // MaxTypeListNames containers plus the closing Point make a list exactly one name longer than
  // the limit, and otherwise well formed.
  std::string longList = "[";
  for (int i = 0; i < MaxTypeListNames; ++i) longList += "\"array\",";
  longList += "\"Point\"]";
  for (const std::string& list : {std::string(R"(["Point","array"])"), std::string(R"(["Nothing"])"), longList}) {
    vm_.ClearError();
    ScriptTypeFromDocument(&type, Parse(list));
    // A failed list also overwrites the output: in the first round type still holds the array type
    // from above, and it must come back as None.
    EXPECT_EQ(type.Kind(), ScriptTypeKind::None) << list;
    EXPECT_NE(vm_.GetError().code, 0) << list;
  }
  // This message belongs to the list ["Point","array"], where a name follows a class that is not a
  // container.
  EXPECT_TRUE(log_.Contains("takes no type argument"));
  (void)point;
}

TEST_F(ConversionTest, NestingBeyondTheLimitConvertsAsNull) {
  environment_.BuildClass(ScriptArrayClassName);
  ScriptType type = ScriptType::Int();
  // Type and JSON are both nested five levels past the limit, so they agree at every level and
  // only the depth limit can end the conversion.
  for (int i = 0; i < MaxConversionDepth + 5; ++i) type = MakeScriptArrayType(type);
  std::string json;
  for (int i = 0; i < MaxConversionDepth + 5; ++i) json += "[";
  json += "1";
  for (int i = 0; i < MaxConversionDepth + 5; ++i) json += "]";
  const MemberDocument value = Parse(json);
  ScriptValue out;
  ScriptValueFromDocument(&type, &out, &value);
  ScriptRef level = out.ToObjectRef();
  int depth = 0;
  // Follows the first element of each array downwards. The walk ends where an element is no longer
  // an array or where an array is empty, so depth counts the arrays that were really built.
  while (const ScriptArrayPayload* array = GetScriptArray(level)) {
    ++depth;
    if (array->Count() == 0) break;
    level = array->At(0).ToObjectRef();
  }
  EXPECT_EQ(depth, MaxConversionDepth);
  EXPECT_TRUE(log_.Contains("nests deeper than 64"));
}

// A service's number beyond the float's range must not make a script field
// infinite: the text a service sends keeps the field's default, and the
// notification payload reads it as 0 like any value that is not a number.
TEST_F(ConversionTest, PeerNumbersBeyondTheFloatRangeLeaveFloatsFinite) {
  const ClassRef probe = Declare("Probe", {{"speed", ScriptType::Float()}, {"count", ScriptType::Int()}});
  for (const char* number : {"1e300", "-1e39", "3.5e38"}) {
    // 3.5e38 lies just above the largest float, about 3.4e38, and 1e300 is finite as a double but
    // would turn infinite when narrowed. The count behind it shows that a refused number does not
    // stop the fields that follow.
    const EngineString text(std::string(R"({"class":"Probe","data":{"speed":)") + number + R"(,"count":2}})");
    ScriptValue read;
    EngineString className;
    ASSERT_TRUE(ScriptObjectFromJsonText(&read, &className, &text)) << number;
    EXPECT_EQ(Field(read.ToObjectRef(), 0).AsFloat(), 0.0f) << number;
    EXPECT_EQ(Field(read.ToObjectRef(), 1).AsInt(), 2) << number;

    const MemberDocument payload = Parse(std::string(R"({"speed":)") + number + R"(,"count":4})");
    const ScriptType probeType = ScriptType::Object("Probe");
    ScriptValue keyed;
    ScriptValueFromKeyedDocument(&probeType, &keyed, &payload);
    const ScriptRef item = keyed.ToObjectRef();
    ASSERT_TRUE(item);
    EXPECT_EQ(Field(item, 0).AsFloat(), 0.0f) << number;
    EXPECT_EQ(Field(item, 1).AsInt(), 4) << number;
  }
  // Numbers inside the range still arrive.
  const EngineString text(R"({"class":"Probe","data":{"speed":-2.5e38}})");
  ScriptValue read;
  EngineString className;
  ASSERT_TRUE(ScriptObjectFromJsonText(&read, &className, &text));
  EXPECT_FLOAT_EQ(Field(read.ToObjectRef(), 0).AsFloat(), -2.5e38f);
  (void)probe;
}

TEST_F(ConversionTest, ObjectsTravelAsJsonTextAndBack) {
  const ClassRef point = Declare("Point", {{"x", ScriptType::Int()}, {"name", ScriptType::String()}});
  ScriptRef object = New(point);
  platform::SetField(object.Get(), 0, ScriptValue::FromInt(3));
  platform::SetField(object.Get(), 1, ScriptValue::FromString("p"));
  EngineString text;
  ScriptObjectToJsonText(&text, &object);
  // The wrapper names the class under "class" and puts the fields under "data" in declaration
  // order, which is what lets the reader create the object without being told its type.
  EXPECT_EQ(text.View(), R"({"class":"Point","data":{"x":3,"name":"p"}})");

  ScriptValue back;
  EngineString className;
  ASSERT_TRUE(ScriptObjectFromJsonText(&back, &className, &text));
  EXPECT_EQ(className.View(), "Point");
  EXPECT_EQ(ScriptVm::ClassOfObject(back.AsObject()), point.Get());
  EXPECT_EQ(Field(back.ToObjectRef(), 0).AsInt(), 3);
  EXPECT_EQ(Field(back.ToObjectRef(), 1).AsString()->View(), "p");

  for (const char* bad : {"", "not json", R"({"class":"Nothing","data":{}})"}) {
    // Empty text, text that is no JSON and an unknown class all report false and leave the output
    // as it was, here the int 1.
    ScriptValue untouched = ScriptValue::FromInt(1);
    const EngineString badText(bad);
    EXPECT_FALSE(ScriptObjectFromJsonText(&untouched, &className, &badText)) << bad;
    EXPECT_EQ(untouched.AsInt(), 1);
  }
}

TEST_F(ConversionTest, GenericInstancesTravelAsJsonObjectsWithTheirTypeNames) {
  const ClassRef point = Declare("Point", {{"x", ScriptType::Int()}});
  environment_.BuildClass(ScriptArrayClassName);
  ScriptRef array;
  // The element type lives in the array instance, not in its class, so the class name alone could
  // not restore it.
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("Point")));
  for (int32_t x : {1, 2}) {
    ScriptRef element = New(point);
    platform::SetField(element.Get(), 0, ScriptValue::FromInt(x));
    GetScriptArray(array)->PushBack(ScriptValue::FromObject(element.Get()));
  }
  ScriptRef json;
  ScriptObjectToJsonObject(&json, &array);
  const MemberDocument* document = GetScriptDocument(json);
  ASSERT_NE(document, nullptr);
  // The document therefore carries the full type list, container first and element type after it,
  // in the form that ScriptTypeFromDocument reads.
  EXPECT_EQ(Text(*MemberDocument::GetMember(document, JsonTypeArgumentsMember)), R"(["array","Point"])");

  ScriptRef back;
  ScriptObjectFromJsonObject(&back, &json);
  const ScriptArrayPayload* restored = GetScriptArray(back);
  ASSERT_NE(restored, nullptr);
  ASSERT_NE(restored->ElementType(), nullptr);
  EXPECT_EQ(std::string(restored->ElementType()->Name()), "Point");
  ASSERT_EQ(restored->Count(), 2);
  EXPECT_EQ(Field(restored->At(1).ToObjectRef(), 0).AsInt(), 2);
}

TEST_F(ConversionTest, JsonObjectsWithoutAValueFailWithAnError) {
  Declare("Point", {});
  for (const char* json : {R"({"class":"Point"})", R"({"class":"Point","data":null})"}) {
    ScriptRef document;
    NewScriptDocument(&document, Parse(json));
    vm_.ClearError();
    log_.Clear();
    // The output starts out holding the document itself, so an empty reference afterwards shows
    // that failure clears it. ScriptObjectFromJsonText differs here: it leaves its output
    // untouched.
    ScriptRef out = ScriptRef(document.Get());
    ScriptObjectFromJsonObject(&out, &document);
    EXPECT_FALSE(out) << json;
    EXPECT_NE(vm_.GetError().code, 0);
    EXPECT_TRUE(log_.Contains("carries no value")) << json;
  }
}

// A fetched JSON answer becomes a JSON object whose class name is the
// answer's: a class with a native part is not made from it, a declared one is.
TEST_F(ConversionTest, JsonObjectsMakeNoObjectOfANativeClass) {
  Declare("Point", {{"x", ScriptType::Int()}});
  ClassRef native = environment_.BuildClass("NativeThing");
  // Setting this callback is what gives NativeThing its native part. Point is declared with script
  // fields alone and has none.
  native->SetNativePartCallbacks([](ScriptClass*, void*, ScriptObject*) { return true; });
  struct Case {
    const char* json;
    bool made;
  };
  const Case cases[] = {
      {R"({"class":"NativeThing","data":{}})", false},
      {R"({"class":"Point","data":{"x":4}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ScriptRef document;
    NewScriptDocument(&document, Parse(c.json));
    vm_.ClearError();
    log_.Clear();
    ScriptRef out;
    ScriptObjectFromJsonObject(&out, &document);
    EXPECT_EQ(static_cast<bool>(out), c.made);
    // The vm error and the log line must appear exactly when no object was made, so the accepted
    // Point has to leave both empty.
    EXPECT_EQ(vm_.GetError().code != 0, !c.made);
    EXPECT_EQ(log_.Contains("has a native part"), !c.made);
  }
}

TEST_F(ConversionTest, MapsConvertToObjectsAndBack) {
  environment_.BuildClass(ScriptMapClassName);
  // Starts as the number 1, so the Null below must have been written by the call. Null type and
  // value pointers are accepted input and convert to a null document.
  MemberDocument out = MemberDocument::FromInt(1);
  ScriptMapToDocument(&out, nullptr, nullptr);
  EXPECT_EQ(MemberDocument::GetType(&out), MemberType::Null);

  const ScriptType mapType = MakeScriptMapType(ScriptType::Int());
  ScriptRef map;
  ASSERT_TRUE(NewScriptMap(&map, ScriptType::Int()));
  const ScriptValue mapValue = ScriptValue::FromObject(map.Get());
  ScriptValueToDocument(&out, &mapType, &mapValue);
  EXPECT_EQ(Text(out), "{}");

  ScriptValue read = ScriptValue::FromInt(7);
  const MemberDocument array = Parse("[1,2]");
  // An array is no source for a map, so the earlier 7 remains. The object further down does
  // replace that same value with a new map.
  ScriptMapFromDocument(&mapType, &read, &array);
  EXPECT_EQ(read.AsInt(), 7);  // untouched

  const MemberDocument object = Parse(R"({"a":1,"b":2})");
  ScriptMapFromDocument(&mapType, &read, &object);
  ScriptMapPayload* payload = GetScriptMap(read.ToObjectRef());
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->entries.Count(), 2);
  ScriptValueToDocument(&out, &mapType, &read);
  // Compares documents instead of text, so the round trip is judged by its members and their
  // values.
  EXPECT_TRUE(MemberDocument::Equals(&out, &object));
}

}  // namespace
}  // namespace engine
