#pragma once
// Signature checkers of the object model's bound members and global
// functions: instances of the shared checker family (count, then result,
// then the arguments in order; the first mismatch that the VM takes as an
// error ends the check), plus the argument runs other modules use too.
#include <cstdint>

#include "script/binding/signature.h"

namespace engine {

namespace expect {
inline constexpr ExpectedType Array = Class(0x40acadd9u);
inline constexpr ExpectedType ClassCA91FE1D = Class(0xca91fe1du);
inline constexpr ExpectedType Class00235632 = Class(0x00235632u);
inline constexpr ExpectedType Class9BE26FB8 = Class(0x9be26fb8u);
inline constexpr ExpectedType Class435986E5 = Class(0x435986e5u);
inline constexpr ExpectedType Class76A645A4 = Class(0x76a645a4u);
inline constexpr ExpectedType ClassED82B86C = Class(0xed82b86cu);
}  // namespace expect

// Kind 7 with the class hash 0xed82b86c; no report.
inline bool IsClassED82B86C(const ScriptType* type) { return type->IsClass(0xed82b86cu); }

// Runs of arguments starting at i; true when a report ended the check.
bool CheckArgsStringStringStringBool(ScriptCheckContext* context, int32_t i);
bool CheckArgPairIntString(ScriptCheckContext* context, int32_t i);
bool CheckArgsFloat4(ScriptCheckContext* context, int32_t i);
bool CheckArgClass9BE26FB8(ScriptCheckContext* context, int32_t i);

// void(vector, vector, vector).
bool CheckSignatureVoidVector3x3(ScriptCheckContext* context);

}  // namespace engine
