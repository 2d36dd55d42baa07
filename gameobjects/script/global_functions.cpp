/*
 * Gives scripts a native way in to object listing, lookup, reload and spawning. A thunk opens with
 * BeginFunctionCall and its argument count, reads what it needs through ScriptArguments, tests
 * Failed() before acting on what it read, and closes with EndCall. The early exits return true
 * without storing a result. One constant table ties hash, thunk and signature checker together,
 * and registering and unregistering both walk it.
 */
#include "gameobjects/script/global_functions.h"

#include <string>
#include <utility>

#include "engine/document/member_document.h"
#include "gameobjects/script/object_lookup.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

// A named array and not a literal, because Document is used as a template argument and such an
// argument may not point into a string literal.
constexpr char kDocumentName[] = "document";
constexpr ExpectedType Document = expect::Class(DocumentTableClassHash, kDocumentName);
using expect::AnyObject;
using expect::Bool;
using expect::String;
using expect::Vector3;
using expect::Void;

// Null stands for an absent, destroyed or part-less vector object, and the spawn then takes its
// default for that value. The returned pointer outlives the local reference, so it is good only
// while the argument still holds the object.
const Float3* VectorArgument(ScriptArguments& args, int32_t index) {
  ScriptRef ref = args.ObjectRef(index);
  if (!ref || ref->IsDestroyed() || !ref->HasNativePart()) return nullptr;
  return reinterpret_cast<const Float3*>(ref.GetVector3());
}

bool ListThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnString(result, ListObjectNames().View());
  return EndCall(vm);
}

bool FindThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString name = args.String(0);
  if (args.Failed()) return true;
  ReturnObject(result, FindScriptObjectByName(name.View()));
  return EndCall(vm);
}

bool ReloadThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString target = args.String(0);
  const EngineString text = args.String(1);
  const EngineString module = args.String(2);
  if (args.Failed()) return true;
  // The bool is dropped, in line with the Void signature: a text that does not parse changes
  // nothing and gives the script no result.
  ReloadObjectFromDocumentText(target, text.View(), module);
  return EndCall(vm);
}

bool SpawnThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 7, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString name = args.String(0);
  ScriptObject* values = args.Object(1);
  const EngineString text = args.String(2);
  const Float3* position = VectorArgument(args, 3);
  const Float3* axisA = VectorArgument(args, 4);
  const Float3* axisB = VectorArgument(args, 5);
  const Float3* scale = VectorArgument(args, 6);
  if (args.Failed()) return true;
  // Filled when the spawn gives back a null reference: a placement that is not finite, a name no
  // type has, or a type that made nothing. The text becomes the script error below.
  std::string why;
  ScriptRef made = SpawnObjectFromScript(name, values, text, position, axisA, axisB, scale, &why);
  if (!made) {
    // A spawn that makes nothing is the script's error, not a quiet nil.
    ScriptError error;
    ScriptVm::MakeError(&error, why);
    vm->SetError(error);
    return true;
  }
  ReturnObject(result, std::move(made));
  return EndCall(vm);
}

bool DiscardThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  // Argument 0 counts towards the arity and is covered by the signature, yet only the table at
  // index 1 is read.
  const ScriptRef table = args.ObjectRef(1);
  if (args.Failed()) return true;
  // The table is read and let go; nothing else happens.
  if (const MemberDocument* document = GetScriptDocument(table)) {
    const MemberDocument copy = *document;
    (void)copy;
  }
  return EndCall(vm);
}

// Shared by two functions that differ in argument count, hence the arity parameter; the arguments
// are counted but not read.
bool FalseThunk(ScriptVm* vm, int32_t argc, int32_t arity, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, arity, argv)) return true;
  ReturnBool(result, false);
  return EndCall(vm);
}
bool FalseForTextsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FalseThunk(vm, argc, 2, argv, result);
}
bool FalseForObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FalseThunk(vm, argc, 1, argv, result);
}

bool SuppressThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool on = args.Bool(0);
  if (args.Failed()) return true;
  SetSuppressScriptEvents(on);
  return EndCall(vm);
}

bool ComponentNameThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* component = args.Object(0);
  if (args.Failed()) return true;
  ReturnString(result, GetComponentName(component).View());
  return EndCall(vm);
}

// An arity stands in three places that must agree: the last column, the count the thunk gives to
// BeginFunctionCall, and the types after the return type in the checker. The spawn has 7, 7 and
// seven types. Rows follow the order of GameObjectFunctionHashes.
const GameObjectFunction kFunctions[9] = {
    {ListObjectNamesFunction, &ListThunk, &CheckSignatureOf<String>, 0},
    {FindObjectFunction, &FindThunk, &CheckSignatureOf<AnyObject, String>, 1},
    {ReloadObjectFunction, &ReloadThunk, &CheckSignatureOf<Void, String, String, String>, 3},
    {SpawnObjectFunction, &SpawnThunk,
     &CheckSignatureOf<AnyObject, String, Document, String, Vector3, Vector3, Vector3, Vector3>, 7},
    {DiscardTableFunction, &DiscardThunk, &CheckSignatureOf<Void, AnyObject, Document>, 2},
    {FalseForTextsFunction, &FalseForTextsThunk, &CheckSignatureOf<Bool, String, String>, 2},
    {FalseForObjectFunction, &FalseForObjectThunk, &CheckSignatureOf<Bool, AnyObject>, 1},
    {SuppressEventsFunction, &SuppressThunk, &CheckSignatureOf<Void, Bool>, 1},
    {ComponentNameFunction, &ComponentNameThunk, &CheckSignatureOf<String, AnyObject>, 1},
};

}  // namespace

const GameObjectFunction* GetGameObjectFunctions() { return kFunctions; }

void RegisterGameObjectFunctionBinders(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const GameObjectFunction& f : kFunctions) {
    // The row is captured by value, so the binder carries its own hash, thunk and checker whenever
    // it runs.
    const ScriptEnvironmentHandler binder([f](ScriptClass* globalClass) {
      if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
    });
    environment->RegisterHash(f.hash, &binder);
  }
  // Scripts make their spawn's template argument from the document class,
  // built by its hash; an object a script makes holds no table, which the
  // spawn reads as none (the type then comes by the name).
  const ScriptEnvironmentHandler documentLoader([](ScriptClass*) {});
  environment->Register(DocumentTableClassHash, &documentLoader);
}

void UnregisterGameObjectFunctionBinders(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const GameObjectFunction& f : kFunctions) environment->Unregister(f.hash);
  // Ten hashes go in all: the nine rows and the document class, which has no row of its own.
  environment->Unregister(DocumentTableClassHash);
}

}  // namespace engine
