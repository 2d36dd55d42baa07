#pragma once
// The signature checkers of the service-document module's methods and
// global functions, as instances of the shared checker template, by
// signature (result first). Where the session module or the shared block
// already has a checker of the same signature, that one serves.
#include "script/binding/signature.h"
#include "services/session/session_signatures.h"

namespace engine::document_signatures {

inline constexpr char ActiveServiceName[] = "ActiveService";
inline constexpr char TaskQueueHandleName[] = "TaskQueueHandle";
inline constexpr char ServiceManagerName[] = "ServiceManager";
inline constexpr char ServiceOwnerName[] = "ServiceOwnerValue";
inline constexpr char StringPairIntName[] = "StringPairIntValue";
// The second name strings are reported under by the text-taking members of
// the named-entry list.
inline constexpr char TextName[] = "text";

inline constexpr ExpectedType Promise = session_signatures::Promise;
inline constexpr ExpectedType ActiveService = expect::Class(0xe24e455bu, ActiveServiceName);
inline constexpr ExpectedType TaskQueueHandle = expect::Class(0x284f8d74u, TaskQueueHandleName);
inline constexpr ExpectedType ServiceManager = expect::Class(0x5fa29f85u, ServiceManagerName);
inline constexpr ExpectedType ServiceOwner = expect::Class(0x1188e100u, ServiceOwnerName);
inline constexpr ExpectedType StringPairInt = expect::Class(0xbc630fbfu, StringPairIntName);
inline constexpr ExpectedType Text{ExpectKind::String, 0, TextName};
// The query size of a picture request and the state of a named entry.
inline constexpr ExpectedType PictureSize = expect::Enum(0x5aa51c70u);
inline constexpr ExpectedType EntryState = expect::Enum(0xf9cf90eeu);
using expect::Bool;
using expect::Int;
using expect::String;
using expect::StringPairValue;
using expect::Void;

inline constexpr ScriptSignatureChecker kVoid = &CheckSignatureVoid;
inline constexpr ScriptSignatureChecker kBool = &CheckSignatureBool;
inline constexpr ScriptSignatureChecker kString = &CheckSignatureString;
inline constexpr ScriptSignatureChecker kPromise = &CheckSignatureOf<Promise>;
inline constexpr ScriptSignatureChecker kStringPair = session_signatures::kPair;
inline constexpr ScriptSignatureChecker kActiveService = &CheckSignatureOf<ActiveService>;
inline constexpr ScriptSignatureChecker kTaskQueueHandle = &CheckSignatureOf<TaskQueueHandle>;
inline constexpr ScriptSignatureChecker kServiceManager = &CheckSignatureOf<ServiceManager>;
inline constexpr ScriptSignatureChecker kVoidString = &CheckSignatureVoidString;
inline constexpr ScriptSignatureChecker kVoidText = &CheckSignatureOf<Void, Text>;
inline constexpr ScriptSignatureChecker kVoidBool = &CheckSignatureVoidBool;
inline constexpr ScriptSignatureChecker kVoidClass40ACADD9 = &CheckSignatureVoidClass40ACADD9;
inline constexpr ScriptSignatureChecker kVoidStringPair = &CheckSignatureVoidStringPair;
inline constexpr ScriptSignatureChecker kVoidStringPairInt = &CheckSignatureOf<Void, StringPairInt>;
inline constexpr ScriptSignatureChecker kIntStringPairInt = &CheckSignatureOf<Int, StringPairInt>;
inline constexpr ScriptSignatureChecker kBoolStringPairInt = &CheckSignatureOf<Bool, StringPairInt>;
inline constexpr ScriptSignatureChecker kBoolStringPair = session_signatures::kBoolPair;
inline constexpr ScriptSignatureChecker kPromiseString = &CheckSignatureOf<Promise, String>;
inline constexpr ScriptSignatureChecker kPromiseStringPair = session_signatures::kPromisePair;
inline constexpr ScriptSignatureChecker kEntryStateText = &CheckSignatureOf<EntryState, Text>;
inline constexpr ScriptSignatureChecker kVoidStringString = &CheckSignatureVoidStringString;
inline constexpr ScriptSignatureChecker kPromiseStringPairSize = &CheckSignatureOf<Promise, StringPairValue, PictureSize>;
inline constexpr ScriptSignatureChecker kCreateManager = &CheckSignatureOf<ServiceManager, Bool, ServiceOwner>;
inline constexpr ScriptSignatureChecker kVoidStringPairIntIntInt = &CheckSignatureOf<Void, StringPairInt, Int, Int>;

}  // namespace engine::document_signatures
