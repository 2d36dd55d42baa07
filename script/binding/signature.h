#pragma once
// Signature checkers: run by the VM when a script call site is compiled
// against a bound method. A checker tests, in order, the call site's
// argument count, its expected result type and each argument type, and stops
// at the first mismatch whose report answers true; it then returns true and
// the VM refuses the call site. False means the signature fits.
//
// Expected types: int accepts kinds 3 and 10; bool 4; float 5 only; string
// 6; any object 7 or 8; a class kind 7 whose class name hashes to the
// class's NameHash; an enumeration kind 10 whose type name hashes to its
// NameHash; a void result kind 1.
//
// Every checker is an instance of one template:
//
//   constexpr ScriptSignatureChecker kCheckAim =
//       &CheckSignatureOf<expect::Void, expect::Vector3, expect::Float>;
//
// A report names the expected type by its text: the kind's own ("int",
// "bool", "float", "string", "void", "object"), "class xxxxxxxx" or
// "enum xxxxxxxx" by hash, "ref", or a text the expected type carries.
#include <cstddef>
#include <cstdint>

#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_type.h"

namespace engine {

enum class ExpectKind : uint8_t { Void, Int, Bool, Float, String, AnyObject, Class, Enum, AnyValue, Ref };

struct ExpectedType {
  ExpectKind kind = ExpectKind::Void;
  uint32_t hash = 0;           // class or enumeration type-name hash
  const char* name = nullptr;  // the text reports use; null for the default
};

namespace expect {
inline constexpr ExpectedType Void{ExpectKind::Void};
inline constexpr ExpectedType Int{ExpectKind::Int};
inline constexpr ExpectedType Bool{ExpectKind::Bool};
inline constexpr ExpectedType Float{ExpectKind::Float};
inline constexpr ExpectedType String{ExpectKind::String};
inline constexpr ExpectedType AnyObject{ExpectKind::AnyObject};
// A value of any type (kind 13).
inline constexpr ExpectedType AnyValue{ExpectKind::AnyValue};
// The VM's reference type (a member bound to its object).
inline constexpr ExpectedType Ref{ExpectKind::Ref};
constexpr ExpectedType Class(uint32_t classHash, const char* name = nullptr) {
  return ExpectedType{ExpectKind::Class, classHash, name};
}
constexpr ExpectedType Enum(uint32_t typeHash, const char* name = nullptr) {
  return ExpectedType{ExpectKind::Enum, typeHash, name};
}
// The boxed 3-float vector class.
inline constexpr ExpectedType Vector3 = Class(ScriptType::Vector3ClassHash);
// The two-text value class the services exchange.
inline constexpr char StringPairValueName[] = "StringPairValue";
inline constexpr ExpectedType StringPairValue = Class(0x02b3aa1bu, StringPairValueName);
}  // namespace expect

// Whether a call site's type is of the expected type.
bool MatchesExpected(const ExpectedType& expected, const ScriptType& type);
// The text a report gives for the expected type (in `buffer` when it is
// made from a hash).
const char* ExpectedTypeName(const ExpectedType& expected, char* buffer, size_t size);

// The first two steps of every checker: the argument count, then the
// result. True when a report ended the check; a checker built from blocks
// then tests its arguments itself.
bool CheckCountAndResult(ScriptCheckContext* context, int32_t count, const ExpectedType& result);
// The checker algorithm over a signature of `count` arguments.
bool CheckSignature(ScriptCheckContext* context, const ExpectedType& result, const ExpectedType* arguments,
                    int32_t count);
// Tests argument `index` alone; true when its mismatch was reported and the
// check ends.
bool CheckArgumentType(ScriptCheckContext* context, int32_t index, const ExpectedType& expected);

template <ExpectedType Result, ExpectedType... Arguments>
bool CheckSignatureOf(ScriptCheckContext* context) {
  if constexpr (sizeof...(Arguments) == 0) {
    return CheckSignature(context, Result, nullptr, 0);
  } else {
    static constexpr ExpectedType arguments[] = {Arguments...};
    return CheckSignature(context, Result, arguments, static_cast<int32_t>(sizeof...(Arguments)));
  }
}

// Building blocks that test arguments i and i + 1; true when a report ended
// the check.
bool CheckArgPairVector3(ScriptCheckContext* context, int32_t i);
bool CheckArgPairVector3Int(ScriptCheckContext* context, int32_t i);
bool CheckArgPairVector3Float(ScriptCheckContext* context, int32_t i);
bool CheckArgPairInt(ScriptCheckContext* context, int32_t i);
bool CheckArgPairIntBool(ScriptCheckContext* context, int32_t i);
bool CheckArgPairFloatVector3(ScriptCheckContext* context, int32_t i);
bool CheckArgPairFloatClass7CBA4F9B(ScriptCheckContext* context, int32_t i);
bool CheckArgPairFloat(ScriptCheckContext* context, int32_t i);
bool CheckArgPairFloatBool(ScriptCheckContext* context, int32_t i);
bool CheckArgPairString(ScriptCheckContext* context, int32_t i);
bool CheckArgPairStringObject(ScriptCheckContext* context, int32_t i);
bool CheckArgPairStringFloat(ScriptCheckContext* context, int32_t i);
bool CheckArgPairFloatInt(ScriptCheckContext* context, int32_t i);

// Shared checkers, named result first, then the arguments.
bool CheckSignatureIntInt(ScriptCheckContext* context);
bool CheckSignatureFloatFloat(ScriptCheckContext* context);
bool CheckSignatureClass01F578DE(ScriptCheckContext* context);
bool CheckSignatureVoidString(ScriptCheckContext* context);
bool CheckSignatureVoidClass40ACADD9(ScriptCheckContext* context);
bool CheckSignatureVoidClass15A4B10F(ScriptCheckContext* context);
bool CheckSignatureVoidVector3(ScriptCheckContext* context);
bool CheckSignatureVoidClass4B01F94CClass537E321F(ScriptCheckContext* context);
bool CheckSignatureVoidObjectValue(ScriptCheckContext* context);
bool CheckSignatureVoidInt(ScriptCheckContext* context);
bool CheckSignatureVoidFloat(ScriptCheckContext* context);
bool CheckSignatureVoidBool(ScriptCheckContext* context);
bool CheckSignatureVoidClass4DA166ED(ScriptCheckContext* context);
bool CheckSignatureVoidClass8C68A61D(ScriptCheckContext* context);
bool CheckSignatureVoidClass84A9F07A(ScriptCheckContext* context);
bool CheckSignatureVoidClass1105DB87(ScriptCheckContext* context);
// (the boxed matrix class) -> void.
bool CheckSignatureVoidClassCA91FE1D(ScriptCheckContext* context);
bool CheckSignatureVoid(ScriptCheckContext* context);

// The checkers of the job-system module's members.
bool CheckSignatureBool(ScriptCheckContext* context);
bool CheckSignatureFloat(ScriptCheckContext* context);
bool CheckSignatureString(ScriptCheckContext* context);
bool CheckSignatureClass8C68A61D(ScriptCheckContext* context);
bool CheckSignatureClass40ACADD9(ScriptCheckContext* context);
bool CheckSignatureBoolBool(ScriptCheckContext* context);
bool CheckSignatureBoolString(ScriptCheckContext* context);
bool CheckSignatureStringString(ScriptCheckContext* context);
bool CheckSignatureFloatString(ScriptCheckContext* context);
bool CheckSignatureObjectValueString(ScriptCheckContext* context);
bool CheckSignatureVoidClass8C68A61DBool(ScriptCheckContext* context);
bool CheckSignatureVoidStringString(ScriptCheckContext* context);
bool CheckSignatureBoolStringString(ScriptCheckContext* context);
bool CheckSignatureVoidStringInt(ScriptCheckContext* context);
bool CheckSignatureVoidStringBool(ScriptCheckContext* context);
// (a StringPairValue object) -> void.
bool CheckSignatureVoidStringPair(ScriptCheckContext* context);
bool CheckSignatureVoidStringObjectValue(ScriptCheckContext* context);
bool CheckSignatureBoolStringFloatInt(ScriptCheckContext* context);
bool CheckSignatureVoidStringFloatString(ScriptCheckContext* context);
bool CheckSignatureVoidEnum639DA611FloatFloatInt(ScriptCheckContext* context);
bool CheckSignatureVoidStringFloatStringBool(ScriptCheckContext* context);

}  // namespace engine
