/*
 * Two layers of compile-time constants: expected types, which describe a class by hash and
 * sometimes a name, and function pointers to checkers built from those types. A checker's name
 * lists its types in the order of the template arguments, so the first one is the result.
 */
#pragma once
// The signature checkers of the session module's methods, as instances of
// the shared checker template, by signature (result first). The bound
// methods that share a signature share its checker.
#include "script/binding/signature.h"

namespace engine::session_signatures {

// Inline arrays give each name a single address in the whole program, which a string literal does
// not guarantee, so the types built from them are the same wherever the header is included.
inline constexpr char SessionRequestName[] = "SessionRequest";
inline constexpr char ServiceObjectAName[] = "ServiceObjectA";
inline constexpr char ServiceObjectBName[] = "ServiceObjectB";
inline constexpr char ServiceObjectCName[] = "ServiceObjectC";
inline constexpr char PromiseName[] = "PromiseClass";

inline constexpr ExpectedType DocumentValue = expect::Class(DocumentValueClassHash);
// Within this namespace the name means this constant and hides the record struct of the same name
// in engine.
inline constexpr ExpectedType SessionRequest = expect::Class(0xdcf4ab62u, SessionRequestName);
inline constexpr ExpectedType ServiceObjectA = expect::Class(0xa501a1e8u, ServiceObjectAName);
inline constexpr ExpectedType ServiceObjectB = expect::Class(0xf0ab031cu, ServiceObjectBName);
inline constexpr ExpectedType ServiceObjectC = expect::Class(0x79e4f459u, ServiceObjectCName);
inline constexpr ExpectedType Promise = expect::Class(0xa1c0dae0u, PromiseName);
// Described by its hash alone, without a name.
inline constexpr ExpectedType Class40ACADD9 = expect::Class(0x40acadd9u);
using expect::Bool;
using expect::Int;
using expect::String;
using expect::StringPairValue;
using expect::Void;

// Common signatures point to ready-made checkers such as this one; the others instantiate
// CheckSignatureOf.
inline constexpr ScriptSignatureChecker kVoid = &CheckSignatureVoid;
inline constexpr ScriptSignatureChecker kBool = &CheckSignatureOf<Bool>;
inline constexpr ScriptSignatureChecker kInt = &CheckSignatureOf<Int>;
inline constexpr ScriptSignatureChecker kText = &CheckSignatureOf<String>;
inline constexpr ScriptSignatureChecker kPair = &CheckSignatureOf<StringPairValue>;
inline constexpr ScriptSignatureChecker kObjectB = &CheckSignatureOf<ServiceObjectB>;
inline constexpr ScriptSignatureChecker kObjectC = &CheckSignatureOf<ServiceObjectC>;
inline constexpr ScriptSignatureChecker kObjectA = &CheckSignatureOf<ServiceObjectA>;
// With a single type the signature is a result without parameters; kVoidDocument below is the
// reverse, a document parameter and no result.
inline constexpr ScriptSignatureChecker kDocument = &CheckSignatureOf<DocumentValue>;
inline constexpr ScriptSignatureChecker kRequest = &CheckSignatureOf<SessionRequest>;
inline constexpr ScriptSignatureChecker kClass40ACADD9 = &CheckSignatureOf<Class40ACADD9>;
inline constexpr ScriptSignatureChecker kVoidInt = &CheckSignatureVoidInt;
inline constexpr ScriptSignatureChecker kVoidDocument = &CheckSignatureOf<Void, DocumentValue>;
inline constexpr ScriptSignatureChecker kPromiseClass40ACADD9 = &CheckSignatureOf<Promise, Class40ACADD9>;
inline constexpr ScriptSignatureChecker kPromisePair = &CheckSignatureOf<Promise, StringPairValue>;
inline constexpr ScriptSignatureChecker kBoolPair = &CheckSignatureOf<Bool, StringPairValue>;
inline constexpr ScriptSignatureChecker kVoidPair = &CheckSignatureVoidStringPair;
inline constexpr ScriptSignatureChecker kVoidTextText = &CheckSignatureVoidStringString;
inline constexpr ScriptSignatureChecker kVoidTextInt = &CheckSignatureVoidStringInt;
inline constexpr ScriptSignatureChecker kVoidTextBool = &CheckSignatureVoidStringBool;
// The first text is the result, so this takes two parameters, just as kVoidTextText does.
inline constexpr ScriptSignatureChecker kTextTextText = &CheckSignatureOf<String, String, String>;
inline constexpr ScriptSignatureChecker kBoolTextBool = &CheckSignatureOf<Bool, String, Bool>;
inline constexpr ScriptSignatureChecker kIntTextInt = &CheckSignatureOf<Int, String, Int>;
// The idle state's two request methods.
inline constexpr ScriptSignatureChecker kVoidRequestDocument = &CheckSignatureOf<Void, SessionRequest, DocumentValue>;

}  // namespace engine::session_signatures
