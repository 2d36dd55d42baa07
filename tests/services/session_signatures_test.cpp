/*
 * Checks how call signatures written in script are compared with those the native session methods
 * expect. A table of cases pairs an expected signature with the types found at a call site and
 * goes through ExpectCheckerCase, which compares the report, if one is due. A second test covers
 * the class checks themselves.
 */
#include "services/session/session_signatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/checker_cases.h"

namespace engine {
namespace {

namespace sig = session_signatures;
using Kind = platform::VmReportKind;

TEST(SessionSignaturesTest, TheFirstMismatchIsReportedWithTheModulesTypeNames) {
  const ScriptType tInt = ScriptType::Int(), tKind10 = ScriptType::Enum("Mode"), tBool = ScriptType::Bool();
  const ScriptType tString = ScriptType::String(), tVoid = ScriptType::Void();
  const ScriptType tOther = ScriptType::Object("SomethingElse");

  // Each row gives a label, the expected signature, the result and argument types used, and
  // whether a mismatch is reported; then the report's kind, the argument index and the expected
  // type's name. The index is -1 when no single argument is at fault. Where no report is due, the
  // last three are fillers. With two wrong arguments, as in "request method, wrong request", just
  // argument 0 is named.
  const CheckerCase cases[] = {
      {"kind 10 for an int", sig::kVoidInt, tVoid, {tKind10}, false, Kind::ArgumentType, -1, nullptr},
      {"kind 10 for a text's int", sig::kIntTextInt, tInt, {tString, tKind10}, false, Kind::ArgumentType, -1,
       nullptr},
      {"another class for a pair", sig::kVoidPair, tVoid, {tOther}, true, Kind::ArgumentType, 0, "StringPairValue"},
      {"another class for a pair, bool result", sig::kBoolPair, tBool, {tOther}, true, Kind::ArgumentType, 0,
       "StringPairValue"},
      {"request method with one argument", sig::kVoidRequestDocument, tVoid, {tOther}, true,
       Kind::CallSiteArgumentCount, -1, nullptr},
      {"request method, wrong request", sig::kVoidRequestDocument, tVoid, {tOther, tOther}, true,
       Kind::ArgumentType, 0, "SessionRequest"},
      {"an int from a void method", sig::kVoid, tInt, {}, true, Kind::ResultType, -1, "void"},
      {"a document result of another class", sig::kDocument, tOther, {}, true, Kind::ResultType, -1, "class f396dbdc"},
      {"the engine's document objects pass", sig::kVoidDocument, tVoid, {ScriptType::Object(DocumentValueClassName)}, false,
       Kind::ArgumentType, -1, nullptr},
      {"text, bool setter", sig::kVoidTextBool, tVoid, {tString, tBool}, false, Kind::ArgumentType, -1, nullptr},
      {"text, bool setter given an int", sig::kVoidTextBool, tVoid, {tString, tInt}, true, Kind::ArgumentType, 1,
       "bool"},
      {"getter default of the wrong type", sig::kTextTextText, tString, {tString, tInt}, true, Kind::ArgumentType,
       1, "string"},
      {"promise of another class", sig::kPromisePair, tOther, {tOther}, true, Kind::ResultType, -1, "PromiseClass"},
  };
  for (const CheckerCase& c : cases) ExpectCheckerCase(c);

}

TEST(SessionSignaturesTest, ClassTestsNeedAnObjectOfTheClass) {
  const ScriptType tString = ScriptType::String();
  const ScriptType tOther = ScriptType::Object("SomethingElse");
  // These are static members that take the type by address, so one list of plain function pointers
  // can hold them. A string fails for not being an object, SomethingElse for being an object of
  // another class.
  for (auto test : {&ScriptType::IsDocumentValue, &ScriptType::IsSessionRequest, &ScriptType::IsClass2B3AA1B}) {
    EXPECT_FALSE(test(&tString));
    EXPECT_FALSE(test(&tOther));
  }
}

}  // namespace
}  // namespace engine
