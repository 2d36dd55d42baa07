/*
 * Recovers a checker's signature by trial: DescribeSignature runs the checker against made-up call
 * sites and reads back its first refusal, a true return meaning refused. An empty call yields the
 * argument count. Each later refusal names one argument's type, which TypeOfExpectedText turns
 * into a value stored in `types`, so the next run gets past that argument. A last run asks about
 * the result.
 */
#include "script/binding/signature_description.h"

#include <cstdio>

#include "engine/hash.h"
#include "platform/scriptvm/member_ref.h"

namespace engine {

// Writes *out only on success. The fixed words are tested first, so they never reach the
// class-name fallback.
bool TypeOfExpectedText(const std::string& text, ScriptType* out) {
  if (text == "int") return *out = ScriptType::Int(), true;
  if (text == "bool") return *out = ScriptType::Bool(), true;
  if (text == "float") return *out = ScriptType::Float(), true;
  if (text == "string") return *out = ScriptType::String(), true;
  if (text == "object") return *out = ScriptType(ScriptTypeKind::OtherObject), true;
  if (text == "any") return *out = ScriptType(ScriptTypeKind::Any), true;
  if (text == "ref") return *out = ScriptType::Object(platform::kMemberRefClassName), true;
  if (text == "void") return *out = ScriptType::Void(), true;
  unsigned hash = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "class 1a2b" converts one item and matches, while "class
  // 1a2b x" converts two and ends at the space test below.
  if (std::sscanf(text.c_str(), "class %8x%c", &hash, &tail) == 1) {
    return *out = ScriptType::OfHash(ScriptTypeKind::Object, hash), true;
  }
  if (std::sscanf(text.c_str(), "enum %8x%c", &hash, &tail) == 1) {
    return *out = ScriptType::OfHash(ScriptTypeKind::Enum, hash), true;
  }
  // A class named by its name (its hash is the name's).
  if (text.empty() || text.find(' ') != std::string::npos) return false;
  *out = ScriptType::Object(text);
  return true;
}

SignatureDescription DescribeSignature(ScriptVm* vm, ScriptSignatureChecker checker) {
  SignatureDescription description;
  if (checker == nullptr) return description;
  description.checked = true;
  const ScriptType unused;  // kind None: matches no expected type
  {
    ScriptCheckContext probe(vm, &unused, nullptr, 0, false);
    probe.SetQuiet();
    if (checker(&probe)) {
      if (probe.FirstExpectedCount() < 0) return description;
      description.count = probe.FirstExpectedCount();
    }
  }
  // Past this limit the count is kept, but `arguments` stays empty and `complete` false.
  if (description.count > 16) return description;
  std::vector<ScriptType> types(static_cast<size_t>(description.count));
  description.arguments.assign(types.size(), std::string());
  std::vector<bool> found(types.size(), false);
  // Arguments the checker never reports it takes as they come.
  bool accepted = false;
  // Each useful round settles one argument, so two arguments need two rounds plus a third to see
  // the checker accept.
  for (int32_t step = 0; step <= description.count; ++step) {
    ScriptCheckContext probe(vm, &unused, types.data(), description.count, false);
    probe.SetQuiet();
    if (!checker(&probe)) {
      accepted = true;
      break;
    }
    const int32_t index = probe.FirstReportIndex();
    const char* text = probe.FirstReportType();
    ScriptType type;
    // An index already found means the checker refused the type made for it, so further rounds
    // would not advance.
    if (index < 0 || index >= description.count || found[static_cast<size_t>(index)] || text == nullptr ||
        !TypeOfExpectedText(text, &type)) {
      // The text is kept even though no usable type came from it.
      if (index >= 0 && index < description.count && text != nullptr) description.arguments[static_cast<size_t>(index)] = text;
      break;
    }
    description.arguments[static_cast<size_t>(index)] = text;
    types[static_cast<size_t>(index)] = type;
    found[static_cast<size_t>(index)] = true;
  }
  description.complete = accepted;
  for (size_t i = 0; accepted && i < found.size(); ++i) {
    if (!found[i]) description.arguments[i] = "any";
  }
  // The result: a call site that uses a result of no type.
  ScriptCheckContext probe(vm, &unused, types.data(), description.count, true);
  probe.SetQuiet();
  // Also reached after an incomplete search; `result` then stays empty unless this refusal names a
  // result type.
  if (checker(&probe) && probe.ResultReportType() != nullptr) description.result = probe.ResultReportType();
  return description;
}

}  // namespace engine
