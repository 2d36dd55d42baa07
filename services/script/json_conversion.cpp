/*
 * Writes script objects as documents that name their own class, and makes objects back from such
 * documents. Both directions lean on the value conversion: the type a value already has drives how
 * it is written or filled, so an object must exist before its data can be read into it. Text and
 * script-side JSON objects share BuildJsonForm for writing. In reading they differ on failure: the
 * text route returns false, while the object route logs, raises a script error and gives null.
 */
#include "services/script/json_conversion.h"

#include <string_view>

#include "services/script/value_conversion.h"
#include "engine/document/member_document.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kDeadArgumentSite(5, "servicescript", "a JSON object to read is null or destroyed");
constexpr LogSite kNoValueSite(5, "servicescript", "a JSON object carries no value to read");
constexpr LogSite kNoClassSite(5, "servicescript", "no script class '{}' for the JSON value {}");
constexpr LogSite kCreateFailedSite(5, "servicescript", "an object for a JSON value could not be made: {}");
constexpr LogSite kNoTypesSite(5, "servicescript", "a JSON object of a generic class names no type arguments");
constexpr LogSite kNativeClassSite(5, "servicescript", "class '{}' is not made from a text: it has a native part");
constexpr LogSite kNativeObjectClassSite(5, "servicescript",
                                         "class '{}' is not made from a JSON object: it has a native part");
constexpr const char* kJsonObjectError = "the JSON object could not be read into a script object";

// The environment's machine is used whenever there is an environment, even if that machine is
// null; the global one serves just while there is no environment.
ScriptVm* CurrentVm() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  return environment != nullptr ? environment->Vm() : GetScriptVm();
}

// A JSON form names its class in its own text, which may be a service's
// answer: only a class scripts declared with their fields is made from it. A
// native class's construction makes module objects (a second service client
// would take the service over and shut it down when it goes).
bool HasNativePart(const ClassRef& scriptClass) {
  // The reference is followed unchecked, so callers first test that the class was found. Either
  // sign is enough to refuse a class.
  return scriptClass->NativeSize() > 0 || scriptClass->HasConstruct();
}

ClassRef FindClassNamed(std::string_view name) { return FindScriptClassNamed(name); }

// The JSON form into *out: class name and value, with the type arguments
// when asked.
void BuildJsonForm(MemberDocument* out, const ScriptRef* object, bool withTypes) {
  *out = MemberDocument::NewObject();
  const ScriptValue value = ScriptValue::FromObject(object != nullptr ? object->Get() : nullptr);
  const ScriptType own = OwnTypeOfValue(value);
  if (withTypes && own.IsGeneric()) {
    MemberDocument names = MemberDocument::NewArray();
    // Walks from the outer type inwards: an array of strings gives two names, the array's and then
    // the string's. The walk ends after the first type that is not generic or has no item type.
    const ScriptType* type = &own;
    while (type != nullptr) {
      MemberDocument::Append(&names, MemberDocument::FromCString(type->Name()));
      type = type->IsGeneric() ? ContainerItemType(*type) : nullptr;
    }
    MemberDocument::SetMember(out, JsonTypeArgumentsMember, static_cast<MemberDocument&&>(names));
  }
  // A null object has no class, so the member is written with an empty name instead of being left
  // out.
  ScriptClass* scriptClass = object != nullptr && object->Get() != nullptr ? ScriptVm::ClassOfObject(object->Get()) : nullptr;
  MemberDocument::SetMember(out, JsonClassMember,
                            MemberDocument::FromString(scriptClass != nullptr ? scriptClass->Name().View() : ""));
  MemberDocument converted;
  ScriptValueToDocument(&converted, &own, &value);
  MemberDocument::SetMember(out, JsonValueMember, static_cast<MemberDocument&&>(converted));
}

// Raises the script error and leaves *out null. The log record that tells the cause is the
// caller's part and comes before this.
ScriptRef* FailJsonObject(ScriptRef* out) {
  RaiseConversionError(kJsonObjectError);
  out->Reset();
  return out;
}

}  // namespace

EngineString* ScriptObjectToJsonText(EngineString* out, const ScriptRef* object) {
  if (out == nullptr) return nullptr;
  MemberDocument form;
  BuildJsonForm(&form, object, false);
  MemberDocument::ToText(&form, *out, MemberTextCompact, 3);
  return out;
}

bool ScriptObjectFromJsonText(ScriptValue* out, EngineString* className, const EngineString* text) {
  if (out == nullptr || text == nullptr) return false;
  MemberDocument document;
  ParseResult parsed;
  MemberDocument::Parse(text->View(), document, parsed);
  const EngineString name = MemberDocument::GetString(MemberDocument::GetMember(&document, JsonClassMember));
  // Set before the class is looked up, so a caller learns the name even when the class turns out
  // to be unknown or refused.
  if (className != nullptr) *className = name;
  const MemberDocument* value = MemberDocument::GetMember(&document, JsonValueMember);
  const ClassRef scriptClass = FindClassNamed(name.View());
  ScriptVm* vm = CurrentVm();
  if (!scriptClass || vm == nullptr) return false;
  if (HasNativePart(scriptClass)) {
    kNativeClassSite.Log({name.View()});
    return false;
  }
  ScriptRef object;
  vm->CreateObject(vm->ObjectAllocator(), scriptClass, &object);
  // The object goes into *out before the fill, because the fill takes the type from the value it
  // is given.
  out->SetObject(object.Get());
  ScriptValueFromOwnTypeDocument(out, value);
  return true;
}

// The value must already hold something of the wanted type: its present content chooses the
// conversion, not the document.
void ScriptValueFromOwnTypeDocument(ScriptValue* value, const MemberDocument* document) {
  if (value == nullptr) return;
  const ScriptType own = OwnTypeOfValue(*value);
  ScriptValueFromDocument(&own, value, document);
}

MemberDocument* ScriptValueToOwnTypeDocument(MemberDocument* out, const ScriptValue* value) {
  if (out == nullptr) return nullptr;
  if (value == nullptr) {
    *out = MemberDocument::NewNull();
    return out;
  }
  const ScriptType own = OwnTypeOfValue(*value);
  return ScriptValueToDocument(out, &own, value);
}

MemberDocument* ScriptMapToDocument(MemberDocument* out, const ScriptType* elementType, const ScriptMapPayload* map) {
  if (out == nullptr) return nullptr;
  if (map == nullptr) {
    *out = MemberDocument::NewNull();
    return out;
  }
  MemberDocument built = MemberDocument::NewObject();
  auto& entries = const_cast<ScriptMapPayload*>(map)->entries;
  for (auto it = entries.Begin(); it != entries.End(); it = entries.Next(it)) {
    // Without an element type each entry is written by the type of its own value, so one map may
    // mix kinds; with one, that type is used for all entries.
    const ScriptType own = elementType == nullptr ? OwnTypeOfValue(it.node->value) : ScriptType();
    MemberDocument converted;
    ScriptValueToDocument(&converted, elementType != nullptr ? elementType : &own, &it.node->value);
    MemberDocument::SetMember(&built, it.node->key.View(), static_cast<MemberDocument&&>(converted));
  }
  *out = static_cast<MemberDocument&&>(built);
  return out;
}

void ScriptMapFromDocument(const ScriptType* mapType, ScriptValue* out, const MemberDocument* value) {
  if (mapType == nullptr || out == nullptr || MemberDocument::GetType(value) != MemberType::Object) return;
  const ScriptType* element = ContainerItemType(*mapType);
  if (element == nullptr) return;
  ScriptRef map;
  if (!NewScriptMap(&map, *element)) return;
  out->SetObject(map.Get());
  ScriptMapPayload* payload = GetScriptMap(map);
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    const EngineString key(MemberDocument::GetMemberName(value, i));
    auto it = payload->entries.FindOrInsert(key);
    if (it.node == nullptr) continue;
    // A new entry is empty and first gets a default of the element type, so the conversion has a
    // typed value to fill. If a key comes again, its entry already holds a value and is converted
    // over.
    if (it.node->value.IsEmpty()) it.node->value = MakeDefaultValue(*element);
    ScriptValueFromDocument(element, &it.node->value, MemberDocument::GetMemberValue(value, i));
  }
}

ScriptRef* ScriptObjectToJsonObject(ScriptRef* out, const ScriptRef* object) {
  if (out == nullptr) return nullptr;
  MemberDocument form;
  // Type arguments are asked for because ScriptObjectFromJsonObject refuses a generic class
  // without them.
  BuildJsonForm(&form, object, true);
  NewScriptDocument(out, form);
  return out;
}

ScriptRef* ScriptObjectFromJsonObject(ScriptRef* out, const ScriptRef* jsonObject) {
  if (out == nullptr) return nullptr;
  out->Reset();
  if (jsonObject == nullptr || jsonObject->Get() == nullptr || jsonObject->Get()->IsDestroyed()) {
    kDeadArgumentSite.Log();
    return FailJsonObject(out);
  }
  const MemberDocument* document = GetScriptDocument(*jsonObject);
  const EngineString name = MemberDocument::GetString(MemberDocument::GetMember(document, JsonClassMember));
  const MemberDocument* value = MemberDocument::GetMember(document, JsonValueMember);
  // Tested before the class, so a form lacking both is logged as having no value.
  if (MemberDocument::GetType(value) == MemberType::Null) {
    kNoValueSite.Log();
    return FailJsonObject(out);
  }
  const ClassRef scriptClass = FindClassNamed(name.View());
  if (!scriptClass) {
    EngineString text;
    MemberDocument::ToText(value, text, MemberTextCompact, 0);
    kNoClassSite.Log({name.View(), text.View()});
    return FailJsonObject(out);
  }
  const ScriptType classType = ScriptTypeOfClass(scriptClass.Get());
  ScriptRef object;
  // The class name selects this branch, but the object is made from the type list: for an array of
  // strings, NewScriptArray gets the string type as its item. A list that yields neither an array
  // nor a map leaves the object null and ends in the creation failure below.
  if (classType.IsGeneric()) {
    const MemberDocument* names = MemberDocument::GetMember(document, JsonTypeArgumentsMember);
    if (MemberDocument::GetType(names) == MemberType::Null) {
      kNoTypesSite.Log();
      return FailJsonObject(out);
    }
    ScriptType type;
    ScriptTypeFromDocument(&type, *names);
    const ScriptType* item = type.IsGeneric() ? ContainerItemType(type) : nullptr;
    if (item != nullptr && IsArrayGeneric(type)) {
      NewScriptArray(&object, *item);
    } else if (item != nullptr && IsMapGeneric(type)) {
      NewScriptMap(&object, *item);
    }
  } else if (HasNativePart(scriptClass)) {
    // The object may hold a fetched answer (a JSON response becomes one).
    kNativeObjectClassSite.Log({name.View()});
    return FailJsonObject(out);
  } else if (ScriptVm* vm = CurrentVm()) {
    vm->CreateObject(vm->ObjectAllocator(), scriptClass, &object);
  }
  if (!object) {
    // The machine's message is logged before FailJsonObject raises the general error, so the
    // record shows what was pending until then.
    ScriptVm* vm = CurrentVm();
    const std::string_view pending = vm != nullptr ? vm->GetError().message.View() : std::string_view();
    kCreateFailedSite.Log({pending});
    return FailJsonObject(out);
  }
  ScriptValue filled = ScriptValue::FromObject(object.Get());
  // The result is taken from the filled value and not from the first reference, so it is whatever
  // object the value holds after the conversion.
  const ScriptType own = OwnTypeOfValue(filled);
  ScriptValueFromDocument(&own, &filled, value);
  *out = ScriptRef(filled.AsObject());
  return out;
}

}  // namespace engine
