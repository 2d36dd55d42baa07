#pragma once
// What a member's signature checker accepts, found by asking it: the
// argument count from its count report, each argument's type from the type
// report it makes for an argument of no type (then given that type, so the
// next report names the next argument), the result from its result report.
// Checkers name types as signature.h says; a type named by a text no type
// can be made from ends the description there (`complete` false).
#include <string>
#include <vector>

#include "platform/scriptvm/script_vm.h"

namespace engine {

struct SignatureDescription {
  bool checked = false;   // the member has a checker
  bool complete = false;  // every argument's type was found
  int32_t count = 0;      // the argument count the checker takes
  std::vector<std::string> arguments;  // the type texts of the reports ("" when not found)
  std::string result;     // "" when the checker names none
};

SignatureDescription DescribeSignature(ScriptVm* vm, ScriptSignatureChecker checker);

// A call-site type that a checker naming `text` accepts; false when the
// text names no type that can be made.
bool TypeOfExpectedText(const std::string& text, ScriptType* out);

}  // namespace engine
