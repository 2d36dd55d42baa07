/*
 * Converts between script values and documents in two ways. The typed family writes a value only
 * where the document's type fits the declared one, and stores a class name where an object's class
 * differs from it. The keyed family reads foreign documents: it matches keys to fields by
 * rewriting their names and overwrites its output even for values of another type. Both recurse
 * through fields and elements, share one depth counter that bounds the nesting, and look classes
 * up in the environment before the VM. Type list errors go to the log and to the VM as a script
 * error.
 */
#include "services/script/value_conversion.h"

#include <cctype>
#include <string_view>

#include "services/script/json_conversion.h"
#include "engine/document/member_document.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kTooDeepSite(5, "servicescript", "a value nests deeper than {} levels and converts as null");
constexpr LogSite kUnknownClassSite(5, "servicescript", "no script class is named '{}'");
constexpr LogSite kNotGenericSite(5, "servicescript", "the type '{}' takes no type argument");
constexpr LogSite kLongTypeListSite(5, "servicescript", "a type list of more than 16 names is refused");
constexpr const char* kTypeListError = "the type list names no usable type";

// A number that is not a whole value reads as the document's second numeric
// type (6), which only float fields accept.
constexpr int32_t kFractionalNumber = 6;

// Conversions run on the script thread only.
int32_t t_depth = 0;

// One level of nesting; false (logged) past the limit.
class DepthScope {
 public:
  // The counter goes up even when the level is refused, so the destructor can take it down without
  // asking.
  DepthScope() : entered_(++t_depth <= MaxConversionDepth) {
    // Only the first level past the limit writes a record.
    if (!entered_ && t_depth == MaxConversionDepth + 1) kTooDeepSite.LogInt(MaxConversionDepth);
  }
  ~DepthScope() { --t_depth; }
  // A copy would take the counter down a second time.
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_;
};

int32_t DocumentTypeOf(const MemberDocument* value) {
  const MemberType type = MemberDocument::GetType(value);
  if (type == MemberType::Number) {
    int64_t whole = 0;
    // A number such as 2.5 has no 64-bit whole value and gets the second type, so the comparisons
    // with Number in the integer cases fail for it.
    if (!MemberDocument::GetInt64(value, whole)) return kFractionalNumber;
  }
  return static_cast<int32_t>(type);
}

bool IsNull(const MemberDocument* value) { return MemberDocument::GetType(value) == MemberType::Null; }

// A document number as a script float; false for one beyond the float's
// range (a peer's 1e300 would otherwise become an infinite field).
bool ReadFiniteFloat(const MemberDocument* value, float* out) {
  return NarrowToFiniteFloat(MemberDocument::GetDouble(value), out);
}

ScriptVm* CurrentVm() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // An installed environment decides even if it has no VM; the general VM is asked only when there
  // is no environment.
  return environment != nullptr ? environment->Vm() : GetScriptVm();
}

// A new instance of the class into *out (null when none could be made or
// it was destroyed while it was built).
void CreateInstance(const ClassRef& scriptClass, ScriptRef* out) {
  // Cleared first, so that each failure below leaves the caller with null and not with an earlier
  // object.
  out->Reset();
  ScriptVm* vm = CurrentVm();
  if (vm == nullptr || !scriptClass) return;
  vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
  if (*out && out->Get()->IsDestroyed()) out->Reset();
}

const platform::ClassLayout* LayoutOfObject(ScriptObject* object) {
  // The layout comes from the object's actual class, which may be a subclass of the declared one
  // with more members.
  return platform::FindLayout(ScriptVm::ClassOfObject(object));
}

bool IsLive(const ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

ClassRef FindClassByHashAnywhere(uint32_t hash) {
  // The environment's own classes win over a class of the same hash that only the VM knows.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    ClassRef found = environment->Find(hash);
    if (found) return found;
  }
  ScriptVm* vm = CurrentVm();
  return vm != nullptr ? ClassRef::FromClass(platform::FindClassByHash(vm, hash)) : ClassRef();
}

}  // namespace

// Underscores are dropped and the letter after one becomes upper case; the others become lower
// case. max_player_count gives maxPlayerCount, or MaxPlayerCount with upperFirst, while maxCount
// without an underscore gives maxcount. A null key gives an empty name.
EngineString* KeyToFieldName(EngineString* out, const EngineString* key, bool upperFirst) {
  if (out == nullptr) return nullptr;
  std::string built;
  const std::string_view text = key != nullptr ? key->View() : std::string_view();
  built.reserve(text.size());
  bool upperNext = upperFirst;
  for (char c : text) {
    if (c == '_') {
      upperNext = true;
      continue;
    }
    // toupper and tolower are undefined for negative values, which a plain char can hold for bytes
    // from 0x80 on.
    const unsigned char byte = static_cast<unsigned char>(c);
    built.push_back(static_cast<char>(upperNext ? std::toupper(byte) : std::tolower(byte)));
    upperNext = false;
  }
  // Assigned only after the loop, so out and key may be the same string.
  out->Assign(built);
  return out;
}

// The typed readers leave their output alone when the document does not fit, so their callers fill
// it with this value first. An enum starts as the int 0, and an object as a null object, not as an
// empty value.
ScriptValue MakeDefaultValue(const ScriptType& type) {
  switch (type.Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum: return ScriptValue::FromInt(0);
    case ScriptTypeKind::Bool: return ScriptValue::FromBool(false);
    case ScriptTypeKind::Float: return ScriptValue::FromFloat(0.0f);
    case ScriptTypeKind::String: return ScriptValue::FromString(std::string_view());
    case ScriptTypeKind::Object:
    case ScriptTypeKind::OtherObject: return ScriptValue::FromObject(nullptr);
    default: return ScriptValue();
  }
}

ClassRef ClassOfScriptType(const ScriptType& type) {
  // An unnamed object type has no class to look for. The null class returned here makes
  // CreateInstance give null.
  if (!type.IsAnyObject() || type.Name()[0] == '\0') return {};
  return FindClassByHashAnywhere(type.NameHash());
}

bool IsArrayGeneric(const ScriptType& type) {
  return type.IsGeneric() && std::string_view(type.Name()) == ScriptArrayClassName;
}
bool IsMapGeneric(const ScriptType& type) {
  return type.IsGeneric() && std::string_view(type.Name()) == ScriptMapClassName;
}

ScriptType ScriptTypeOfClass(const ScriptClass* scriptClass) {
  ScriptType type;
  type.SetObject(scriptClass);
  if (scriptClass != nullptr) {
    const std::string_view name = scriptClass->Name().View();
    // The two container classes become generic types whose argument is still open;
    // InstantiateScriptType fills it in. ScriptTypeFromDocument relies on this to tell which names
    // may take an argument.
    if (name == ScriptArrayClassName || name == ScriptMapClassName) type.SetGeneric(VmHandle(), VmHandle());
  }
  return type;
}

ScriptType InstantiateScriptType(const ScriptType& generic, const ScriptType& argument) {
  ScriptType type = generic;
  // The argument goes into the first slot, which serves as the element type of an array and the
  // item type of a map. The generic passed in stays unchanged, since a copy is filled.
  type.SetGeneric(VmHandle::FromType(argument), VmHandle());
  return type;
}

// Derives a type from the value itself, for places that have no declared one, such as the elements
// of an array without an element type. An array or map that knows its item type yields the full
// container type, and one that does not yields the open generic of its class.
ScriptType OwnTypeOfValue(const ScriptValue& value) {
  switch (value.Tag()) {
    case ScriptValueTag::Int: return ScriptType::Int();
    case ScriptValueTag::Bool: return ScriptType::Bool();
    case ScriptValueTag::Float: return ScriptType::Float();
    case ScriptValueTag::String: return ScriptType::String();
    case ScriptValueTag::Object: break;
    default: return ScriptType();
  }
  // The reference keeps the object alive while its payload is read.
  const ScriptRef object(value.AsObject());
  if (const ScriptArrayPayload* array = GetScriptArray(object)) {
    return array->ElementType() != nullptr ? MakeScriptArrayType(*array->ElementType())
                                           : ScriptTypeOfClass(ScriptVm::ClassOfObject(object.Get()));
  }
  if (const ScriptMapPayload* map = GetScriptMap(object)) {
    return map->ItemType() != nullptr ? MakeScriptMapType(*map->ItemType())
                                      : ScriptTypeOfClass(ScriptVm::ClassOfObject(object.Get()));
  }
  return ScriptTypeOfClass(object ? ScriptVm::ClassOfObject(object.Get()) : nullptr);
}

// This only records the error in the VM and then returns, so the caller must itself stop or choose
// a fallback result. Without a VM the error is dropped.
void RaiseConversionError(const char* message) {
  ScriptVm* vm = CurrentVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, message);
  vm->SetError(error);
}

// --- typed family -------------------------------------------------------------

void ScriptValueFromDocument(const ScriptType* type, ScriptValue* out, const MemberDocument* value) {
  // The caller must put a default into *out first, because a document of another type changes
  // nothing: the text "5" for an int field leaves the 0 that was there.
  if (type == nullptr || out == nullptr) return;
  DepthScope depth;
  if (!depth.Entered()) {
    // Past the depth limit an object becomes null, while a plain value keeps what the caller put
    // in.
    if (type->IsAnyObject()) out->SetObject(nullptr);
    return;
  }
  // Containers are taken out before the switch, because they are built from their item type and
  // not from a class with fields. A container type without an item type leaves *out as it is.
  if (type->IsGeneric()) {
    if (IsArrayGeneric(*type)) {
      if (const ScriptType* element = ContainerItemType(*type)) ScriptArrayFromDocument(element, out, value);
    } else if (IsMapGeneric(*type)) {
      ScriptMapFromDocument(type, out, value);
    }
    return;
  }
  const int32_t t = DocumentTypeOf(value);
  switch (type->Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum:
      // 2.5 carries the fractional type and does not match here, so an int field is not silently
      // truncated.
      if (t == static_cast<int32_t>(MemberType::Number)) out->SetInt(MemberDocument::GetInt(value));
      return;
    case ScriptTypeKind::Bool:
      if (t == static_cast<int32_t>(MemberType::Bool)) out->SetBool(MemberDocument::GetBool(value));
      return;
    case ScriptTypeKind::Float:
      if (t == static_cast<int32_t>(MemberType::Number) || t == kFractionalNumber) {
        float number = 0.0f;
        // A number beyond the float's range leaves the default in place.
        if (ReadFiniteFloat(value, &number)) out->SetFloat(number);
      }
      return;
    case ScriptTypeKind::String:
      if (t == static_cast<int32_t>(MemberType::String)) out->SetString(MemberDocument::GetString(value));
      return;
    case ScriptTypeKind::Object: break;
    default: return;
  }
  // Null is settled before a class is looked up, so no instance is built only to be thrown away.
  if (t == static_cast<int32_t>(MemberType::Null)) {
    out->SetObject(nullptr);
    return;
  }
  ClassRef scriptClass = ClassOfScriptType(*type);
  const MemberDocument* named = MemberDocument::GetMember(value, TypeMemberName);
  if (MemberDocument::GetType(named) == MemberType::String) {
    // The document picks the class only among the declared class's own
    // kind: a name from outside must not construct an unrelated class.
    const EngineString name = MemberDocument::GetString(named);
    ClassRef found = FindClassByHashAnywhere(NameHash(name.CStr()));
    // A name that finds no class leaves the declared one in place. A subclass is accepted, which
    // is how an object written by ScriptObjectToDocument gets back the class it had.
    if (found && (!scriptClass || platform::ClassIsA(found.Get(), scriptClass.Get()))) scriptClass = found;
  }
  ScriptRef instance;
  CreateInstance(scriptClass, &instance);
  if (!instance) {
    out->SetObject(nullptr);
    return;
  }
  // A value that is neither null nor an object still yields a new instance, with the fields as its
  // creation left them.
  if (t == static_cast<int32_t>(MemberType::Object)) {
    if (const platform::ClassLayout* layout = LayoutOfObject(instance.Get())) {
      for (int32_t i = 0; i < layout->MemberCount(); ++i) {
        const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
        if (!member->IsData()) continue;
        // Each data member is written, also one the document lacks, so a missing member ends up
        // with its default even if creating the instance had set something else.
        // FillObjectFromKeyedDocument differs here: it leaves the fields that are not named alone.
        ScriptValue field = MakeDefaultValue(member->type);
        ScriptValueFromDocument(&member->type, &field, MemberDocument::GetMember(value, member->name.View()));
        platform::SetField(instance.Get(), static_cast<uint32_t>(i), field);
      }
    }
  }
  out->SetObject(instance.Get());
}

void ScriptArrayFromDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value) {
  // Anything but an array leaves *out untouched, whereas ScriptArrayFromKeyedDocument gives an
  // empty array in that case.
  if (elementType == nullptr || out == nullptr || MemberDocument::GetType(value) != MemberType::Array) return;
  ScriptRef array;
  if (!NewScriptArray(&array, *elementType)) return;
  out->SetObject(array.Get());
  ScriptArrayPayload* payload = GetScriptArray(array);
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    // An element that does not fit still takes its place with the default, so positions agree with
    // the document: [1, "x", 3] read as ints gives 1, 0, 3.
    ScriptValue element = MakeDefaultValue(*elementType);
    ScriptValueFromDocument(elementType, &element, MemberDocument::GetElement(value, i));
    payload->PushBack(element);
  }
}

MemberDocument* ScriptValueToDocument(MemberDocument* out, const ScriptType* type, const ScriptValue* value) {
  if (out == nullptr) return nullptr;
  if (type == nullptr || value == nullptr) {
    *out = MemberDocument::NewNull();
    return out;
  }
  // Plain values return before a depth level is opened, so on the way out only containers and
  // objects count as levels. Generic types are sent past this switch to the container code below.
  switch (type->IsGeneric() ? ScriptTypeKind::None : type->Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum: *out = MemberDocument::FromInt(value->AsInt()); return out;
    case ScriptTypeKind::Bool: *out = MemberDocument::FromBool(value->AsBool()); return out;
    case ScriptTypeKind::Float: *out = MemberDocument::FromNumber(value->AsFloat()); return out;
    case ScriptTypeKind::String: {
      const EngineString* text = value->AsString();
      *out = MemberDocument::FromString(text != nullptr ? text->View() : std::string_view());
      return out;
    }
    default: break;
  }
  *out = MemberDocument::NewNull();
  DepthScope depth;
  // *out is already null here. This limit also ends the walk through objects that refer to each
  // other in a circle.
  if (!depth.Entered()) return out;
  if (type->IsGeneric()) {
    if (IsArrayGeneric(*type)) {
      const ScriptArrayPayload* array = GetScriptArray(value->ToObjectRef());
      if (array == nullptr) return out;
      const ScriptType* element = ContainerItemType(*type);
      // Built aside and moved in at the end, so *out stays null until the array is complete.
      MemberDocument built = MemberDocument::NewArray();
      for (int32_t i = 0; i < array->Count(); ++i) {
        // Without a declared element type each element is converted by its own type, so one array
        // can hold ints next to strings.
        const ScriptType own = element == nullptr ? OwnTypeOfValue(array->At(i)) : ScriptType();
        MemberDocument item;
        ScriptValueToDocument(&item, element != nullptr ? element : &own, &array->At(i));
        MemberDocument::Append(&built, static_cast<MemberDocument&&>(item));
      }
      *out = static_cast<MemberDocument&&>(built);
    } else if (IsMapGeneric(*type)) {
      const ScriptType* element = ContainerItemType(*type);
      const ScriptRef object = value->ToObjectRef();
      const ScriptMapPayload* map = GetScriptMap(object);
      // The declared item type goes first, and the map's own is used only when the declaration
      // names none.
      ScriptMapToDocument(out, element != nullptr ? element : (map != nullptr ? map->ItemType() : nullptr), map);
    }
    return out;
  }
  switch (type->Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum: *out = MemberDocument::FromInt(value->AsInt()); break;
    case ScriptTypeKind::Bool: *out = MemberDocument::FromBool(value->AsBool()); break;
    case ScriptTypeKind::Float: *out = MemberDocument::FromNumber(value->AsFloat()); break;
    case ScriptTypeKind::String: {
      const EngineString* text = value->AsString();
      *out = MemberDocument::FromString(text != nullptr ? text->View() : std::string_view());
      break;
    }
    case ScriptTypeKind::Object: {
      const ScriptRef object = value->ToObjectRef();
      // The declared type goes along so that the class name is written only where it tells the
      // reader something new.
      ScriptObjectToDocument(out, &object, type);
      break;
    }
    default: break;
  }
  return out;
}

MemberDocument* ScriptObjectToDocument(MemberDocument* out, const ScriptRef* object, const ScriptType* declaredType) {
  if (out == nullptr) return nullptr;
  *out = MemberDocument::NewNull();
  // A null or destroyed object stays a null document, and its fields are not touched.
  if (object == nullptr || !IsLive(object->Get())) return out;
  MemberDocument built = MemberDocument::NewObject();
  ScriptClass* own = ScriptVm::ClassOfObject(object->Get());
  const ClassRef declared = declaredType != nullptr ? ClassOfScriptType(*declaredType) : ClassRef();
  // The name is left out when the object's class is the declared one, since the reader then picks
  // that class by itself. A field declared as a base class but holding a subclass stores the
  // subclass name. Without a declared type the name is written for any object that has a class.
  if (own != declared.Get()) {
    MemberDocument::SetMember(&built, TypeMemberName,
                              MemberDocument::FromString(own != nullptr ? own->Name().View() : std::string_view()));
  }
  if (const platform::ClassLayout* layout = platform::FindLayout(own)) {
    // The extra place is for the class name, which is added ahead of the fields.
    MemberDocument::ReserveMembers(&built, static_cast<size_t>(layout->MemberCount()) + 1);
    for (int32_t i = 0; i < layout->MemberCount(); ++i) {
      const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
      if (!member->IsData()) continue;
      static const ScriptValue kUnwritten;  // a field never written converts as its empty value
      const ScriptValue* field = platform::PeekCheckedField(object->Get(), static_cast<uint32_t>(i));
      MemberDocument converted;
      ScriptValueToDocument(&converted, &member->type, field != nullptr ? field : &kUnwritten);
      // A class's data members have distinct names: no key needs looking for.
      MemberDocument::AppendMember(&built, member->name.View(), static_cast<MemberDocument&&>(converted));
    }
  }
  *out = static_cast<MemberDocument&&>(built);
  return out;
}

// Reads a list of class names, outermost first, as one nested type. The names of the array class,
// the map class and a class C give an array of maps of C. An empty list, or a document that is no
// array, gives the empty type without an error, while a name that cannot be used gives the empty
// type and raises a script error.
ScriptType* ScriptTypeFromDocument(ScriptType* out, MemberDocument list) {
  if (out == nullptr) return nullptr;
  *out = ScriptType();
  const size_t size = MemberDocument::GetType(&list) == MemberType::Array ? MemberDocument::GetSize(&list) : 0;
  if (size > static_cast<size_t>(MaxTypeListNames)) {
    kLongTypeListSite.Log();
    RaiseConversionError(kTypeListError);
    return out;
  }
  ScriptType accumulator;
  bool empty = true;
  // The walk starts at the innermost name, because each outer type needs its finished argument.
  // The test before the decrement lets the unsigned index stop at 0 and skips an empty list.
  for (size_t i = size; i-- > 0;) {
    const EngineString name = MemberDocument::GetString(MemberDocument::GetElement(&list, i));
    const ClassRef found = FindScriptClassNamed(name.View());
    if (!found) {
      kUnknownClassSite.Log({name.View()});
      RaiseConversionError(kTypeListError);
      return out;
    }
    ScriptType type = ScriptTypeOfClass(found.Get());
    // The last name stands alone, so it may be any class; an open container is accepted there too.
    if (empty) {
      accumulator = type;
      empty = false;
      continue;
    }
    // Each name further out receives the type built so far as its argument, so it has to be one of
    // the two containers.
    if (!type.IsGeneric()) {
      kNotGenericSite.Log({type.Name()});
      RaiseConversionError(kTypeListError);
      return out;
    }
    accumulator = InstantiateScriptType(type, accumulator);
  }
  *out = accumulator;
  return out;
}

// --- keyed family -------------------------------------------------------------

void FieldArrayFromKeyedDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value) {
  // Builds an array of objects from elements that are not keyed objects themselves. Each data
  // member of an instance is converted from the whole element, not from a member of it: for a
  // class with one int field, [7, 9] gives two objects holding 7 and 9.
  if (elementType == nullptr || out == nullptr) return;
  ScriptRef array;
  if (!NewScriptArray(&array, *elementType)) return;
  // The array is handed out before the document is examined, so the returns below leave an empty
  // array and not the caller's old value.
  out->SetObject(array.Get());
  // Any value but an array gives the empty array.
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  DepthScope depth;
  if (!depth.Entered()) return;
  ScriptArrayPayload* payload = GetScriptArray(array);
  const ClassRef elementClass = ClassOfScriptType(*elementType);
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    const MemberDocument* element = MemberDocument::GetElement(value, i);
    ScriptValue result;
    // A null element stays an empty value in the array. An element whose instance cannot be made
    // becomes a null object instead, and both keep their position.
    if (!IsNull(element)) {
      ScriptRef instance;
      CreateInstance(elementClass, &instance);
      if (!instance) {
        result.SetObject(nullptr);
      } else {
        if (const platform::ClassLayout* layout = LayoutOfObject(instance.Get())) {
          for (int32_t m = 0; m < layout->MemberCount(); ++m) {
            const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(m));
            if (!member->IsData()) continue;
            ScriptValue field;
            // The same element is passed for every member, so a class with several data members
            // gets it converted once per member type.
            ScriptValueFromKeyedDocument(&member->type, &field, element);
            platform::SetField(instance.Get(), static_cast<uint32_t>(m), field);
          }
        }
        result.SetObject(instance.Get());
      }
    }
    payload->PushBack(result);
  }
}

void ScriptValueFromKeyedDocument(const ScriptType* type, ScriptValue* out, const MemberDocument* value) {
  // The document's type is not compared with the declared one here, unlike in
  // ScriptValueFromDocument. The plain kinds handled below overwrite *out with whatever the
  // document's getter returns, so callers can pass an empty value.
  if (type == nullptr || out == nullptr) return;
  DepthScope depth;
  if (!depth.Entered()) {
    if (type->IsAnyObject()) out->SetObject(nullptr);
    return;
  }
  if (type->IsGeneric()) {
    // Of the two containers only arrays are read from keyed documents; a map type leaves *out as
    // it came.
    if (IsArrayGeneric(*type)) {
      if (const ScriptType* element = ContainerItemType(*type)) ScriptArrayFromKeyedDocument(element, out, value);
    }
    return;
  }
  switch (type->Kind()) {
    case ScriptTypeKind::Int: out->SetInt(MemberDocument::GetInt(value)); return;
    case ScriptTypeKind::Bool: out->SetBool(MemberDocument::GetBool(value)); return;
    case ScriptTypeKind::Float: {
      float number = 0.0f;
      ReadFiniteFloat(value, &number);  // a number out of range reads as 0, as a non-number does
      out->SetFloat(number);
      return;
    }
    case ScriptTypeKind::String:
      // Null is tested separately so that it gives an empty string whatever the getter makes of
      // it.
      out->SetString(IsNull(value) ? EngineString() : MemberDocument::GetString(value));
      return;
    case ScriptTypeKind::Object: {
      ScriptRef instance;
      CreateInstance(ClassOfScriptType(*type), &instance);
      // The reference is passed by address because filling can replace the instance with another
      // object, as it does for durations. For this reason *out is set only afterwards.
      if (instance) FillObjectFromKeyedDocument(&instance, value);
      out->SetObject(instance.Get());
      return;
    }
    default: return;
  }
}

void FillObjectFromKeyedDocument(ScriptRef* object, const MemberDocument* value) {
  // A null value leaves the object as it was created, so it is not turned into a null reference.
  if (object == nullptr || !IsLive(object->Get()) || IsNull(value)) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object->Get());
  // Durations come as a bare number and must be handled before the test for an object below, which
  // would return without reading it.
  if (scriptClass != nullptr && scriptClass->NameHash() == script::kDurationClassHash) {
    int64_t number = 0;
    // A number without a whole value is cut towards zero, so 2.5 becomes 2.
    if (!MemberDocument::GetInt64(value, number)) number = static_cast<int64_t>(MemberDocument::GetDouble(value));
    ScriptRef boxed;
    script::NewScriptDuration(&boxed, &number);
    // The caller's reference moves to the new duration, while other references to the old object
    // do not see the change. If no duration could be made, the old object stays.
    if (boxed) *object = static_cast<ScriptRef&&>(boxed);
    return;
  }
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const platform::ClassLayout* layout = platform::FindLayout(scriptClass);
  if (layout == nullptr) return;
  const size_t size = MemberDocument::GetSize(value);
  // The document's keys drive the loop, not the class's fields: a field without a key keeps its
  // value, and a key without a field is skipped.
  for (size_t i = 0; i < size; ++i) {
    const EngineString key(MemberDocument::GetMemberName(value, i));
    EngineString fieldName;
    // max_count and MAX_COUNT both become maxCount. If a document holds both, the later one wins.
    KeyToFieldName(&fieldName, &key, false);
    const int32_t index = layout->FindMember(fieldName.View());
    const platform::MemberInfo* member = index >= 0 ? layout->Member(static_cast<uint32_t>(index)) : nullptr;
    // Members that are not data, which the layout lists as well, cannot be written from a
    // document.
    if (member == nullptr || !member->IsData()) continue;
    ScriptValue field;
    ScriptValueFromKeyedDocument(&member->type, &field, MemberDocument::GetMemberValue(value, i));
    platform::SetField(object->Get(), static_cast<uint32_t>(index), field);
  }
}

// Each element is converted by the declared element type, so objects are filled by their own keys.
// FieldArrayFromKeyedDocument is the variant for elements that are bare values.
void ScriptArrayFromKeyedDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value) {
  if (elementType == nullptr || out == nullptr) return;
  ScriptRef array;
  if (!NewScriptArray(&array, *elementType)) return;
  // Set before the type test, so a document that is no array yields an empty array.
  out->SetObject(array.Get());
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  ScriptArrayPayload* payload = GetScriptArray(array);
  const size_t size = MemberDocument::GetSize(value);
  for (size_t i = 0; i < size; ++i) {
    ScriptValue element;
    // The depth level is opened inside this call, once for each element, so a deeply nested array
    // runs into the same limit as nested objects.
    ScriptValueFromKeyedDocument(elementType, &element, MemberDocument::GetElement(value, i));
    payload->PushBack(element);
  }
}

}  // namespace engine
