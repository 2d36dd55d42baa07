/*
 * Compares the types at a script call site with those a bound method expects. CheckSignature tests
 * the count and the result through CheckCountAndResult, then each argument through
 * CheckArgumentType; MatchesExpected decides whether a type fits and ExpectedTypeName supplies the
 * text of a report. The checkers answer true when the check must end, the reverse of
 * MatchesExpected, where true means a fit. A type report that answers false lets the check go on,
 * so one call site can yield several reports. The rest are fixed pairs and signatures built on
 * these functions.
 */
#include "script/binding/signature.h"

#include <cstdio>

#include "platform/scriptvm/member_ref.h"

namespace engine {

// Classes and enumerations are compared by hash alone; the name an expected type carries plays no
// part in the match.
bool MatchesExpected(const ExpectedType& expected, const ScriptType& type) {
  switch (expected.kind) {
    case ExpectKind::Void:
      return type.IsVoid();
    case ExpectKind::Int:
      return type.IsInt();
    case ExpectKind::Bool:
      return type.IsBool();
    case ExpectKind::Float:
      return type.IsFloat();
    case ExpectKind::String:
      return type.IsString();
    case ExpectKind::AnyObject:
      return type.IsAnyObject();
    case ExpectKind::Class:
      return type.IsClass(expected.hash);
    case ExpectKind::Enum:
      return type.IsEnum(expected.hash);
    case ExpectKind::AnyValue:
      return type.IsAnyValue();
    case ExpectKind::Ref:
      return platform::IsRefType(type);
  }
  // Reached for a kind outside the enumeration, which then fits nothing. Without a default case, a
  // compiler that warns about switches can point out a new kind that has no case here.
  return false;
}

// The result may point into `buffer`, so it must be used while the buffer is still alive.
const char* ExpectedTypeName(const ExpectedType& expected, char* buffer, size_t size) {
  // A carried text wins over the one made from the kind: StringPairValue is reported by that name
  // and not as "class 02b3aa1b".
  if (expected.name != nullptr) return expected.name;
  switch (expected.kind) {
    case ExpectKind::Void:
      return "void";
    case ExpectKind::Int:
      return "int";
    case ExpectKind::Bool:
      return "bool";
    case ExpectKind::Float:
      return "float";
    case ExpectKind::String:
      return "string";
    case ExpectKind::AnyObject:
      return "object";
    case ExpectKind::AnyValue:
      return "any";
    case ExpectKind::Ref:
      return "ref";
    case ExpectKind::Class:
      // The hash is padded to eight digits, so 0x01f578de gives "class 01f578de": 14 characters
      // and a terminator, well within the 32 bytes the callers here provide.
      std::snprintf(buffer, size, "class %08x", static_cast<unsigned>(expected.hash));
      return buffer;
    case ExpectKind::Enum:
      std::snprintf(buffer, size, "enum %08x", static_cast<unsigned>(expected.hash));
      return buffer;
  }
  return "";
}

// False has two meanings: the type fits, or it does not and the report chose to let the check
// continue.
bool CheckArgumentType(ScriptCheckContext* context, int32_t index, const ExpectedType& expected) {
  if (MatchesExpected(expected, context->Argument(index))) return false;
  if (expected.kind == ExpectKind::Enum && context != nullptr) context->NoteExpectedEnumeration(index, expected.hash);
  char buffer[32];
  return ScriptVm::ReportArgumentType(context, index, ExpectedTypeName(expected, buffer, sizeof(buffer)));
}

// A count report that answers true ends the check before the result type is looked at.
bool CheckCountAndResult(ScriptCheckContext* context, int32_t count, const ExpectedType& result) {
  if (ScriptVm::CheckArgumentCount(context, count)) return true;
  if (!MatchesExpected(result, context->Result())) {
    char buffer[32];
    if (ScriptVm::ReportResultType(context, ExpectedTypeName(result, buffer, sizeof(buffer)))) return true;
  }
  return false;
}

bool CheckSignature(ScriptCheckContext* context, const ExpectedType& result, const ExpectedType* arguments,
                    int32_t count) {
  if (CheckCountAndResult(context, count, result)) return true;
  for (int32_t i = 0; i < count; ++i) {
    // The loop runs to the signature's count, not the call site's, so it stays inside `arguments`.
    // With a count of 0 it never runs, which is why a null array is accepted then.
    if (CheckArgumentType(context, i, arguments[i])) return true;
  }
  return false;
}

namespace {

// The second argument is tested only if the first did not end the check. Neither the count nor the
// result is tested here, so a checker built from pairs calls CheckCountAndResult first.
bool CheckPair(ScriptCheckContext* context, int32_t i, const ExpectedType& first, const ExpectedType& second) {
  return CheckArgumentType(context, i, first) || CheckArgumentType(context, i + 1, second);
}

// Carries no name, so a mismatch is reported as "class 7cba4f9b".
constexpr ExpectedType Class7CBA4F9B = expect::Class(0x7cba4f9bu);

}  // namespace

// A pair named after a single type expects it twice; otherwise the name gives the types at i and i
// + 1 in order. A checker for (vector, vector, int, bool) would use CheckArgPairVector3 with i = 0
// and CheckArgPairIntBool with i = 2.
bool CheckArgPairVector3(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Vector3, expect::Vector3); }
bool CheckArgPairVector3Int(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Vector3, expect::Int); }
bool CheckArgPairVector3Float(ScriptCheckContext* c, int32_t i) {
  return CheckPair(c, i, expect::Vector3, expect::Float);
}
bool CheckArgPairInt(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Int, expect::Int); }
bool CheckArgPairIntBool(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Int, expect::Bool); }
// Not interchangeable with CheckArgPairVector3Float: the float is expected at i and the vector at
// i + 1.
bool CheckArgPairFloatVector3(ScriptCheckContext* c, int32_t i) {
  return CheckPair(c, i, expect::Float, expect::Vector3);
}
bool CheckArgPairFloatClass7CBA4F9B(ScriptCheckContext* c, int32_t i) {
  return CheckPair(c, i, expect::Float, Class7CBA4F9B);
}
bool CheckArgPairFloat(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Float, expect::Float); }
bool CheckArgPairString(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::String, expect::String); }
bool CheckArgPairStringObject(ScriptCheckContext* c, int32_t i) {
  return CheckPair(c, i, expect::String, expect::AnyObject);
}
bool CheckArgPairStringFloat(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::String, expect::Float); }
bool CheckArgPairFloatInt(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Float, expect::Int); }
bool CheckArgPairFloatBool(ScriptCheckContext* c, int32_t i) { return CheckPair(c, i, expect::Float, expect::Bool); }

namespace {
using namespace expect;
}  // namespace

// The first template argument is the result and the rest are the arguments, so this is one int
// argument with an int result, unlike CheckArgPairInt, which tests two int arguments.
bool CheckSignatureIntInt(ScriptCheckContext* c) { return CheckSignatureOf<Int, Int>(c); }
bool CheckSignatureFloatFloat(ScriptCheckContext* c) { return CheckSignatureOf<Float, Float>(c); }
// A class standing alone is the result, and the call site must pass no arguments. In
// CheckSignatureVoidClass40ACADD9 the class is argument 0.
bool CheckSignatureClass01F578DE(ScriptCheckContext* c) { return CheckSignatureOf<Class(0x01f578deu)>(c); }
bool CheckSignatureVoidString(ScriptCheckContext* c) { return CheckSignatureOf<Void, String>(c); }
bool CheckSignatureVoidClass40ACADD9(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x40acadd9u)>(c); }
bool CheckSignatureVoidClass15A4B10F(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x15a4b10fu)>(c); }
bool CheckSignatureVoidVector3(ScriptCheckContext* c) { return CheckSignatureOf<Void, Vector3>(c); }
bool CheckSignatureVoidClass4B01F94CClass537E321F(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, Class(0x4b01f94cu), Class(0x537e321fu)>(c);
}
// AnyObject carries no hash, so the object's class is not compared.
bool CheckSignatureVoidObjectValue(ScriptCheckContext* c) { return CheckSignatureOf<Void, AnyObject>(c); }
bool CheckSignatureVoidInt(ScriptCheckContext* c) { return CheckSignatureOf<Void, Int>(c); }
bool CheckSignatureVoidFloat(ScriptCheckContext* c) { return CheckSignatureOf<Void, Float>(c); }
bool CheckSignatureVoidBool(ScriptCheckContext* c) { return CheckSignatureOf<Void, Bool>(c); }
bool CheckSignatureVoidClass4DA166ED(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x4da166edu)>(c); }
bool CheckSignatureVoidClass8C68A61D(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x8c68a61du)>(c); }
bool CheckSignatureVoidClass84A9F07A(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x84a9f07au)>(c); }
bool CheckSignatureVoidClass1105DB87(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0x1105db87u)>(c); }
bool CheckSignatureVoidClassCA91FE1D(ScriptCheckContext* c) { return CheckSignatureOf<Void, Class(0xca91fe1du)>(c); }
// With no argument types the template passes a null array and a count of 0, so just the count and
// the void result are tested.
bool CheckSignatureVoid(ScriptCheckContext* c) { return CheckSignatureOf<Void>(c); }

bool CheckSignatureBool(ScriptCheckContext* c) { return CheckSignatureOf<Bool>(c); }
bool CheckSignatureFloat(ScriptCheckContext* c) { return CheckSignatureOf<Float>(c); }
bool CheckSignatureString(ScriptCheckContext* c) { return CheckSignatureOf<String>(c); }
bool CheckSignatureClass8C68A61D(ScriptCheckContext* c) { return CheckSignatureOf<Class(0x8c68a61du)>(c); }
bool CheckSignatureClass40ACADD9(ScriptCheckContext* c) { return CheckSignatureOf<Class(0x40acadd9u)>(c); }
bool CheckSignatureBoolBool(ScriptCheckContext* c) { return CheckSignatureOf<Bool, Bool>(c); }
bool CheckSignatureBoolString(ScriptCheckContext* c) { return CheckSignatureOf<Bool, String>(c); }
// Takes one string and returns a string; the checker for two string arguments with a void result
// is CheckSignatureVoidStringString.
bool CheckSignatureStringString(ScriptCheckContext* c) { return CheckSignatureOf<String, String>(c); }
bool CheckSignatureFloatString(ScriptCheckContext* c) { return CheckSignatureOf<Float, String>(c); }
bool CheckSignatureObjectValueString(ScriptCheckContext* c) { return CheckSignatureOf<AnyObject, String>(c); }
bool CheckSignatureVoidClass8C68A61DBool(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, Class(0x8c68a61du), Bool>(c);
}
bool CheckSignatureVoidStringString(ScriptCheckContext* c) { return CheckSignatureOf<Void, String, String>(c); }
bool CheckSignatureBoolStringString(ScriptCheckContext* c) { return CheckSignatureOf<Bool, String, String>(c); }
bool CheckSignatureVoidStringInt(ScriptCheckContext* c) { return CheckSignatureOf<Void, String, Int>(c); }
bool CheckSignatureVoidStringBool(ScriptCheckContext* c) { return CheckSignatureOf<Void, String, Bool>(c); }
// Expects one argument, an object of the pair class, and not two separate strings.
bool CheckSignatureVoidStringPair(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, expect::StringPairValue>(c);
}
bool CheckSignatureVoidStringObjectValue(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, String, AnyObject>(c);
}
// Count 3, result bool, then string, float and int at 0, 1 and 2. An int passed at 1 does not fit,
// since float takes no other kind; it is reported as "float", and if that report answers true,
// argument 2 is never tested.
bool CheckSignatureBoolStringFloatInt(ScriptCheckContext* c) { return CheckSignatureOf<Bool, String, Float, Int>(c); }
bool CheckSignatureVoidStringFloatString(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, String, Float, String>(c);
}
// A plain int does not fit argument 0, which needs the enumeration with this hash, and a mismatch
// there also notes the hash with the context before the report. An enumeration value does fit
// argument 3, because int accepts that kind too.
bool CheckSignatureVoidEnum639DA611FloatFloatInt(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, Enum(0x639da611u), Float, Float, Int>(c);
}
bool CheckSignatureVoidStringFloatStringBool(ScriptCheckContext* c) {
  return CheckSignatureOf<Void, String, Float, String, Bool>(c);
}

}  // namespace engine
