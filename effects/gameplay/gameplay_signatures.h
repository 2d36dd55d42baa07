#pragma once
// The signature checkers of the gameplay module's script members: the
// argument count, then the result, then the arguments from the first, the
// first mismatch reported. Object arguments accept either object kind; a
// named class only kind 7 with that class's name hash.
#include <cstdint>

#include "script/binding/signature.h"

namespace engine::gameplay {

inline constexpr uint32_t RequestEventClassHash = 0x9e83ef7bu;
inline constexpr uint32_t EntityClassHash = 0x4da166edu;
inline constexpr uint32_t MatrixClassHash = 0xca91fe1du;
inline constexpr uint32_t HitClassHash = 0xcbe7b392u;
inline constexpr uint32_t SceneObjectClassHash = 0x8c68a61du;
inline constexpr uint32_t PoolClassHash = 0x7ad98104u;

namespace sig {
using namespace expect;
inline constexpr ExpectedType RequestEvent = Class(RequestEventClassHash);
inline constexpr ExpectedType Entity = Class(EntityClassHash);
inline constexpr ExpectedType Matrix = Class(MatrixClassHash);
inline constexpr ExpectedType Hit = Class(HitClassHash);
inline constexpr ExpectedType SceneObject = Class(SceneObjectClassHash);
inline constexpr ExpectedType Pool = Class(PoolClassHash);
}  // namespace sig

// Object, bool, then CheckArgPairFloatInt at i + 2.
bool CheckArgsObjectBoolFloatInt(ScriptCheckContext* context, int32_t i);

inline constexpr ScriptSignatureChecker CheckSignatureStringNoArgs = &CheckSignatureOf<sig::String>;
inline constexpr ScriptSignatureChecker CheckSignatureRequestEventNoArgs = &CheckSignatureOf<sig::RequestEvent>;
inline constexpr ScriptSignatureChecker CheckSignatureVector3NoArgs = &CheckSignatureOf<sig::Vector3>;
inline constexpr ScriptSignatureChecker CheckSignatureIntNoArgs = &CheckSignatureOf<sig::Int>;
inline constexpr ScriptSignatureChecker CheckSignatureBoolNoArgs = &CheckSignatureOf<sig::Bool>;
inline constexpr ScriptSignatureChecker CheckSignatureVoidNoArgs = &CheckSignatureOf<sig::Void>;
// (string, any object) -> void: CheckArgPairStringObject at 0.
bool CheckSignatureVoidStringObject(ScriptCheckContext* context);
inline constexpr ScriptSignatureChecker CheckSignatureVoidStringFloat =
    &CheckSignatureOf<sig::Void, sig::String, sig::Float>;
inline constexpr ScriptSignatureChecker CheckSignatureVoidClass7AD98104 = &CheckSignatureOf<sig::Void, sig::Pool>;
inline constexpr ScriptSignatureChecker CheckSignatureVoidVector3Vector3Object =
    &CheckSignatureOf<sig::Void, sig::Vector3, sig::Vector3, sig::AnyObject>;
// (hit or scene object, then CheckArgsObjectBoolFloatInt at 1) -> void.
bool CheckSignatureVoidClassCBE7B392ObjectBoolFloatInt(ScriptCheckContext* context);
bool CheckSignatureVoidClass8C68A61DObjectBoolFloatInt(ScriptCheckContext* context);
// (hit or matrix, then CheckArgPairStringFloat at 1) -> entity.
bool CheckSignatureClass4DA166EDClassCBE7B392StringFloat(ScriptCheckContext* context);
bool CheckSignatureClass4DA166EDClassCA91FE1DStringFloat(ScriptCheckContext* context);
// (entity, matrix, then CheckArgPairStringFloat at 2) -> entity.
bool CheckSignatureClass4DA166EDClass4DA166EDClassCA91FE1DStringFloat(ScriptCheckContext* context);
inline constexpr ScriptSignatureChecker CheckSignatureClass4DA166EDVector3Vector3StringFloatBool =
    &CheckSignatureOf<sig::Entity, sig::Vector3, sig::Vector3, sig::String, sig::Float, sig::Bool>;
// The shared checkers the module's slots forward to: CheckSignatureVoidString,
// CheckSignatureVoidBool and CheckSignatureVoidClass8C68A61D (signature.h).

}  // namespace engine::gameplay
