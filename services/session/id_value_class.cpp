// The identifier value class: the session's text pair (an identifier text
// and its display form) as scripts see it, with its global text getter and
// its bit-stream form.
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/bitstream/value_serializers.h"
#include "services/session/session_bindings.h"
#include "services/session/session_classes.h"
#include "services/session/session_signatures.h"

namespace engine {

namespace {

namespace sig = session_signatures;

// The return type comes first and the argument after it: a text result from one string-pair
// object, which matches the getter it is bound with.
inline constexpr ScriptSignatureChecker kTextOfPair = &CheckSignatureOf<expect::String, expect::StringPairValue>;

bool DisplayTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<IdValue, 0>(vm, self, argc, argv,
                                      [result](IdValue* value, ScriptArguments&) { ReturnString(result, value->display.View()); });
}

// A null or destroyed argument compares as a value with no text.
bool EqualsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<IdValue, 1>(vm, self, argc, argv, [result](IdValue* value, ScriptArguments& args) {
    const ScriptRef other = args.ObjectRef(0);
    // A failed argument conversion leaves before anything is written to the result.
    if (args.Failed()) return;
    const IdValue* otherValue = StringPairOf(other);
    // With no other value only the identifier text counts: a value with empty text equals null
    // even if its display is set, and one with text "a" does not.
    ReturnBool(result, otherValue != nullptr ? value->Equals(*otherValue) : value->text.Empty());
  });
}

bool IsValidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<IdValue, 0>(vm, self, argc, argv,
                                      [result](IdValue* value, ScriptArguments&) { ReturnBool(result, value->IsValid()); });
}

// A global function, so it has no self to resolve and does by hand the begin, argument and end
// steps that the methods leave to NativeMethodCall. Once the call has begun, both ways out go
// through EndCall.
bool GetIdTextThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return EndCall(vm);
  const IdValue* value = StringPairOf(object);
  // An object without a pair gives empty text rather than a failed call.
  ReturnString(result, value != nullptr ? value->text.View() : std::string_view());
  return EndCall(vm);
}

void BindGetIdText(ScriptClass* scope) {
  if (scope != nullptr) ScriptVm::BindMethod(scope->Scope(), IdValueTextFunctionHash, &GetIdTextThunk, kTextOfPair, nullptr);
}

// A value without a pair is still written, as a default IdValue, so the reader finds one in the
// stream every time. Null and a default value therefore read back alike.
bool WriteIdValueOf(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const IdValue* id = StringPairOf(ScriptRef(value.AsObject()));
  return WriteIdValue(writer, id != nullptr ? *id : IdValue{});
}

// Into the value's object; a value without one gets a new object.
bool ReadIdValueOf(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  if (value == nullptr) return false;
  ScriptRef object(value->AsObject());
  IdValue* id = StringPairOf(object);
  if (id == nullptr) {
    // Reading into a local first means a failed read leaves the script value as it was, without a
    // half-filled object.
    IdValue read;
    if (!ReadIdValue(reader, &read)) return false;
    ScriptRef made;
    if (!NewStringPairValue(&made, read)) return false;
    // Detach gives up this reference and the value takes it over, so the new object outlives the
    // local.
    value->AdoptObject(made.Detach());
    return true;
  }
  // The existing object is filled in place, so every script reference to it sees the new texts.
  return ReadIdValue(reader, id);
}

}  // namespace

ScriptBindingTable* IdValueBindingTable() {
  using Table = ScriptBindingTableOf<3>;
  // Built on the first call and kept until the program ends, so the returned pointer stays good.
  // The table size of 3 matches slots 0 to 2; another method needs a larger size and its own slot.
  static Table table([](Table& t) {
    t.AddMethod(0x02628345u, &DisplayTextThunk, sig::kText, t.Slot(0));
    t.AddMethod(0x1574e16au, &EqualsThunk, sig::kBoolPair, t.Slot(1));
    t.AddMethod(0x52ddb65fu, &IsValidThunk, sig::kBool, t.Slot(2));
  });
  return &table;
}

void RegisterIdValueServices(ScriptEnvironment* environment) {
  // Done before the null check, so the bit-stream form works even without a script environment;
  // unregistering mirrors this.
  RegisterScriptValueSerializer(StringPairValueClassHash, &WriteIdValueOf, &ReadIdValueOf, 0xffffffffu);
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler binder(&BindGetIdText);
  environment->RegisterHash(IdValueTextFunctionHash, &binder);
}

void UnregisterIdValueServices(ScriptEnvironment* environment) {
  UnregisterValueSerializer(StringPairValueClassHash);
  if (environment != nullptr) environment->Unregister(IdValueTextFunctionHash);
}

}  // namespace engine
