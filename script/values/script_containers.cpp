/*
 * Gives script arrays, maps and documents a native payload stored inside the script object. Each
 * kind has its own holder table, which supplies the destroy function and whose address also serves
 * as the type tag when a payload is read back. MakeContainer gets the class by name with its
 * payload size set, creates the instance, installs the holder and constructs the payload in place.
 * An array may carry a guard, which is locked while its elements are changed.
 */
#include "script/values/script_containers.h"

#include <new>
#include <utility>

#include "engine/script/script_environment.h"
#include "engine/string.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

struct DocumentPayload {
  MemberDocument value;
};

// Runs the destructor by hand because the payload was made by placement new inside the object's
// native part; the storage itself is not freed here. Putting the base table back as holder means
// PayloadOf no longer accepts the part.
template <class Payload>
void DestroyPayload(ScriptNativePart* part) {
  static_cast<Payload*>(part->Embedded())->~Payload();
  part->holder = &NativeHolderBaseTable;
}

void DestroyArray(ScriptNativePart* part) {
  auto* payload = static_cast<ScriptArrayPayload*>(part->Embedded());
  // The elements leave under the guard and are released after it: a
  // released element may end what takes the same lock.
  EngineArray values;
  if (payload->guard != nullptr) payload->guard->Lock();
  values = payload->values;
  // Emptied so that the local array is the only one still holding the elements when they are
  // cleared below, and the payload's destructor meets none of them.
  payload->values = EngineArray{};
  if (payload->guard != nullptr) payload->guard->Unlock();
  ClearScriptValueArray(&values);
  DestroyPayload<ScriptArrayPayload>(part);
}

constinit const ScriptHolderTable kArrayHolder = {&DestroyArray};
constinit const ScriptHolderTable kMapHolder = {&DestroyPayload<ScriptMapPayload>};
constinit const ScriptHolderTable kDocumentHolder = {&DestroyPayload<DocumentPayload>};

template <class Payload>
size_t PartSize() {
  // The part is a holder pointer followed by the payload: with 8-byte pointers, a payload of 16
  // bytes makes 24.
  return sizeof(void*) + sizeof(Payload);
}
size_t PartAlignment() { return alignof(void*); }

// The class of that name from the global environment, given its native
// part the first time.
template <class Payload>
ClassRef ContainerClass(const char* name) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return {};
  ClassRef found = environment->BuildClass(name);
  if (found && found->NativeSize() < PartSize<Payload>()) {
    ScriptSizeCallable size(&PartSize<Payload>);
    ScriptSizeCallable alignment(&PartAlignment);
    found->SetCallbacks(&size, &alignment, nullptr);
  }
  return found;
}

template <class Payload, class Fill>
bool MakeContainer(ScriptRef* out, const char* name, const ScriptHolderTable* holder, Fill fill) {
  if (out == nullptr) return false;
  out->Reset();
  const ClassRef scriptClass = ContainerClass<Payload>(name);
  if (!scriptClass) return false;
  ScriptObject* made = nullptr;
  native_class_detail::CreateInstanceWith(&made, nullptr, &scriptClass, [holder, fill](ScriptObject* object, void*) {
    // This must come first: the payload is constructed at the address of the installed part, and
    // without one there is nowhere to put it.
    if (!object->InstallNativePart(holder, nullptr)) return false;
    auto* payload = ::new (object->NativePartAddress()->Embedded()) Payload();
    fill(*payload);
    return false;
  });
  *out = ScriptRef::Adopt(made);
  return static_cast<bool>(*out);
}

template <class Payload>
Payload* PayloadOf(const ScriptRef& ref, const ScriptHolderTable* holder) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // The holder comparison is what makes the cast below valid; a map passed to GetScriptArray stops
  // here and gives null.
  if (part == nullptr || part->holder != holder) return nullptr;
  return static_cast<Payload*>(part->Embedded());
}

}  // namespace

bool ScriptArrayPayload::PushBack(const ScriptValue& value) {
  // Growing may move the elements: a guarded array's reader must not see it.
  if (guard != nullptr) guard->Lock();
  void* slot = values.Grow(ValueWord);
  // The slot is raw room for one more element, so the copy is constructed in place; plain
  // assignment would treat the bytes there as a live value. When growing fails, nothing is added
  // and the guard is still released.
  if (slot != nullptr) ::new (slot) ScriptValue(value);
  if (guard != nullptr) guard->Unlock();
  return slot != nullptr;
}

bool ScriptArrayPayload::Set(int32_t index, const ScriptValue& value) {
  // The index may equal the count, which appends: with three elements, 3 adds a fourth and 4 is
  // refused.
  if (index < 0 || index > Count()) return false;
  // PushBack takes the guard itself, so this path has to leave before the lock below.
  if (index == Count()) return PushBack(value);
  // The value it held is released after the guard, as at the array's end.
  ScriptValue previous;
  if (guard != nullptr) guard->Lock();
  ScriptValue& slot = ArrayAt<ScriptValue>(values, index);
  previous = std::move(slot);
  slot = value;
  if (guard != nullptr) guard->Unlock();
  return true;
}

bool NewScriptArray(ScriptRef* out, const ScriptType& elementType) {
  const VmHandle type = VmHandle::FromType(elementType);
  return MakeContainer<ScriptArrayPayload>(out, ScriptArrayClassName, &kArrayHolder,
                                           [type](ScriptArrayPayload& payload) { payload.elementType = type; });
}

ScriptArrayPayload* GetScriptArray(const ScriptRef& ref) { return PayloadOf<ScriptArrayPayload>(ref, &kArrayHolder); }

// The clone takes over the element type and the elements, in order; the source's guard is not
// passed on.
bool CloneScriptArray(const ScriptRef& source, ScriptRef* out) {
  out->Reset();
  const ScriptArrayPayload* from = GetScriptArray(source);
  if (from == nullptr) return false;
  const VmHandle type = from->elementType;
  if (!MakeContainer<ScriptArrayPayload>(out, ScriptArrayClassName, &kArrayHolder,
                                         [type](ScriptArrayPayload& payload) { payload.elementType = type; })) {
    return false;
  }
  ScriptArrayPayload* to = GetScriptArray(*out);
  for (int32_t i = 0; to != nullptr && i < from->Count(); ++i) to->PushBack(from->At(i));
  return to != nullptr;
}

bool NewScriptMap(ScriptRef* out, const ScriptType& itemType) {
  const VmHandle type = VmHandle::FromType(itemType);
  return MakeContainer<ScriptMapPayload>(out, ScriptMapClassName, &kMapHolder,
                                         [type](ScriptMapPayload& payload) { payload.itemType = type; });
}

ScriptMapPayload* GetScriptMap(const ScriptRef& ref) { return PayloadOf<ScriptMapPayload>(ref, &kMapHolder); }

ScriptType MakeScriptMapType(const ScriptType& itemType) {
  ScriptType type = ScriptType::Object(ScriptMapClassName);
  type.SetGeneric(VmHandle::FromType(itemType), VmHandle());
  return type;
}

// Gives the first type argument, which is where both MakeScriptArrayType and MakeScriptMapType put
// the element or item type; null for a type that is not generic.
const ScriptType* ContainerItemType(const ScriptType& type) {
  if (!type.IsGeneric()) return nullptr;
  return type.TypeArgument(0).GetType();
}

bool ScriptArrayToMember(const ScriptArrayPayload& array, MemberDocument& out) {
  // Built aside, so out keeps its former content when an element is refused: an int followed by an
  // object returns false with out untouched.
  MemberDocument result = MemberDocument::NewArray();
  for (int32_t i = 0; i < array.Count(); ++i) {
    const ScriptValue& value = array.At(i);
    MemberDocument element;
    switch (value.Tag()) {
      case ScriptValueTag::Int:
        element = MemberDocument::FromInt(value.AsInt());
        break;
      case ScriptValueTag::Float:
        element = MemberDocument::FromNumber(value.AsFloat());
        break;
      case ScriptValueTag::Bool:
        element = MemberDocument::FromBool(value.AsBool());
        break;
      case ScriptValueTag::String:
        element = MemberDocument::FromString(value.AsString()->View());
        break;
      // Empty values end here along with objects, handles and pointers, so a single null element
      // makes the whole conversion fail.
      default:
        return false;
    }
    MemberDocument::Append(&result, static_cast<MemberDocument&&>(element));
  }
  out = static_cast<MemberDocument&&>(result);
  return true;
}

bool NewScriptDocument(ScriptRef* out, const MemberDocument& value) {
  return MakeContainer<DocumentPayload>(out, ScriptDocumentClassName, &kDocumentHolder,
                                        [&value](DocumentPayload& payload) { payload.value = value; });
}

const MemberDocument* GetScriptDocument(const ScriptRef& ref) {
  const DocumentPayload* payload = PayloadOf<DocumentPayload>(ref, &kDocumentHolder);
  return payload != nullptr ? &payload->value : nullptr;
}

ScriptType MakeScriptArrayType(const ScriptType& elementType) {
  ScriptType type = ScriptType::Object(ScriptArrayClassName);
  type.SetGeneric(VmHandle::FromType(elementType), VmHandle());
  return type;
}

ClassRef FindScriptClassNamed(std::string_view name) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || name.empty()) return {};
  // Arrays and maps go through ContainerClass so that the class returned has its native part
  // sized; other names are only looked up by their hash.
  if (name == ScriptArrayClassName) return ContainerClass<ScriptArrayPayload>(ScriptArrayClassName);
  if (name == ScriptMapClassName) return ContainerClass<ScriptMapPayload>(ScriptMapClassName);
  const EngineString text(name);
  return environment->Find(NameHash(text.CStr()));
}

bool IsScriptArrayType(const ScriptType& type) {
  // The kind is tested first, so the name is read only for object types. Element types play no
  // part: an array of any element type matches.
  return type.Kind() == ScriptTypeKind::Object && std::string_view(type.Name()) == ScriptArrayClassName;
}

}  // namespace engine
