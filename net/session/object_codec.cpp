/*
 * Codes object references, listed fields, arrays and maps of script values on a keyed bit stream,
 * in write and read functions that must mirror each other step by step. A reference opens with a
 * presence bit; then a codec callback, a generic container or a field list takes over, and fields
 * and elements go through WriteScriptValue and ReadScriptValue, so values can nest. One
 * ValueStreamContext carries the stream, the path and the fieldRequired flag through all levels. A
 * failing step records a message on the stream and returns false, and outer levels add their own
 * message on the way out.
 */
#include "net/session/object_codec.h"

#include <utility>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/text_field.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kEmptyRequired(6, "net", "an empty reference of class {} is not allowed here");
constexpr LogSite kNoCodec(6, "net", "no codec for the class {}");

BitStreamMessage kPresentWrite{"object codec: the presence bit could not be written", -1};
BitStreamMessage kPresentRead{"object codec: the presence bit could not be read", -1};
BitStreamMessage kEmptyNotAllowed{"object codec: an empty reference where an object is required", -1};
BitStreamMessage kNoCodecWrite{"object codec: the class has no codec", -1};
BitStreamMessage kNoWriteCallback{"object codec: the reference-only class's codec cannot write", -1};
BitStreamMessage kNoReadCallback{"object codec: the reference-only class's codec cannot read", -1};
BitStreamMessage kBlockTagWrite{"object codec: the tag of an object block could not be written", -1};
BitStreamMessage kBlockTagRead{"object codec: the tag of an object block does not match", -1};
BitStreamMessage kNoTypeArgument{"object codec: a generic type without a type argument", -1};
BitStreamMessage kContainerWrite{"object codec: an array or map could not be written", -1};
BitStreamMessage kContainerRead{"object codec: an array or map could not be read", -1};
BitStreamMessage kTooMany{"object codec: more than 1,024 elements cannot travel", -1};
BitStreamMessage kTooDeep{"object codec: values nest deeper than 32 levels", -1};
BitStreamMessage kDiffersWrite{"object codec: the class-differs bit could not be written", -1};
BitStreamMessage kDiffersRead{"object codec: the class-differs bit could not be read", -1};
BitStreamMessage kFieldWrite{"object codec: a field could not be written", -1};
BitStreamMessage kFieldRead{"object codec: a field could not be read", -1};
BitStreamMessage kNoMember{"object codec: a listed field is no data member of the class", -1};
BitStreamMessage kNoObject{"object codec: there is no object to read the fields into", -1};
BitStreamMessage kElementWrite{"object codec: an element could not be written", -1};
BitStreamMessage kElementRead{"object codec: an element could not be read", -1};
BitStreamMessage kCountRead{"object codec: a count could not be read", -1};
BitStreamMessage kMapKeyRead{"object codec: a map key could not be read", -1};
BitStreamMessage kNoMemory{"object codec: a container could not be made", -1};

// Null until SetReferenceOnlyBaseClass is called; until then DerivesFromBase answers false and no
// class is held to the callback-only route.
ScriptClass*& BaseClassSlot() {
  static ScriptClass* base = nullptr;
  return base;
}

// Codec callbacks receive only the stream, the value and the codec, so a callback that codes
// nested values gets the path and flags through ActiveCodecContext. Being per thread, it lets
// threads code at the same time without seeing each other's context.
thread_local ValueStreamContext* activeContext = nullptr;

// Sets the active context for a callback and puts the previous one back.
class ActiveScope {
 public:
  // The former context is saved, not assumed null: a callback may code a nested object whose own
  // callback opens a second scope, and the outer callback still needs its context afterwards.
  explicit ActiveScope(ValueStreamContext* context) : previous_(activeContext) { activeContext = context; }
  ~ActiveScope() { activeContext = previous_; }

 private:
  ValueStreamContext* previous_;
};

// One path entry for the time a nested value is coded; refused past the
// 32 entries (self-referencing classes would nest without end).
// The entry is written in place, so a map key reuses the room of the key
// that last stood at that depth.
class PathEntry {
 public:
  PathEntry(ValueStreamContext* context, int32_t kind, int32_t index, std::string_view key = {}) : context_(context) {
    ValuePath& path = context->path;
    // When the path is full nothing is added and pushed_ stays false, so the destructor takes
    // nothing off. Callers must test Pushed() before they code the value.
    if (path.count >= kMaxPathSteps) return;
    ValuePathElement& element = path.elements[path.count++];
    // As used below, kind 0 is a field with its member index, 1 an array element with its
    // position, and 2 a map value with its key.
    element.kind = kind;
    element.index = index;
    if (kind == 2) element.key = key;
    pushed_ = true;
  }
  ~PathEntry() {
    if (pushed_) --context_->path.count;
  }
  bool Pushed() const { return pushed_; }

 private:
  ValueStreamContext* context_;
  bool pushed_ = false;
};

// The object's own class picks the VM first; the script environment and then the global VM serve
// when there is no class to ask. DeclaredClass, FindClassNamed and MakeInstance each test the
// result for null.
ScriptVm* CodecVm(ScriptObject* near) {
  if (ScriptClass* c = ScriptVm::ClassOfObject(near)) return c->Vm();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) return environment->Vm();
  return GetScriptVm();
}

// The lookup goes by the hash of the name alone. The environment's classes take precedence, and
// the VM is asked only when the environment has none under that hash.
ScriptClass* FindClassNamed(ScriptVm* vm, std::string_view name) {
  const uint32_t hash = NameHash(name);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    ClassRef found = environment->Find(hash);
    if (found) return found.Get();
  }
  return vm != nullptr ? platform::FindClassByHash(vm, hash) : nullptr;
}

// The class of a declared object type (ClassOfType with the name's hash
// at hand); null for generic and other types.
ScriptClass* DeclaredClass(ScriptVm* vm, const ScriptType& declared, uint32_t declaredHash) {
  if (declared.IsGeneric() || declared.Kind() != ScriptTypeKind::Object || vm == nullptr) return nullptr;
  return platform::FindClassByHash(vm, declaredHash);
}

// Kinds that ReadScriptObjectFields may read directly into the field's slot. Enum is not among
// them, so an enum goes through a temporary that starts at 0 and is moved into the field after a
// successful read.
bool SetWholeByRead(const ScriptType& type) {
  switch (type.Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Float:
    case ScriptTypeKind::Bool:
    case ScriptTypeKind::String: return true;
    default: return false;
  }
}

// A destroyed object counts as no object: the writer sends it as an empty reference, and the
// reader treats it as missing when it decides whether to make an instance.
bool IsLive(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

// A null declared class, as DeclaredClass gives for generic types and unknown names, answers false
// and so takes the ordinary route.
bool DerivesFromBase(ScriptClass* declared) {
  ScriptClass* base = BaseClassSlot();
  return base != nullptr && declared != nullptr && platform::ClassIsA(declared, base);
}

bool IsMapType(const ScriptType& type) { return type.IsGeneric() && NameHash(type.Name()) == NameHash(ScriptMapClassName); }

// Leaves out as it was when there is no VM or the codec's weakly held class is gone, so callers
// can still have an empty reference afterwards.
void MakeInstance(ScriptVm* vm, const ScriptCodec& codec, ScriptRef* out) {
  ClassRef made = ClassRef::FromWeak(codec.scriptClass);
  if (vm == nullptr || !made) return;
  vm->CreateObject(vm->ObjectAllocator(), made, out);
}

// Writes the block's tag itself, so the callback adds only the contents; ReadCallbackBlock checks
// the same tag before it calls the read callback.
bool WriteCallbackBlock(FieldKey key, const ScriptCodec& codec, ScriptObject* object, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  if (!writer->WriteTag(key, kFieldTagBits)) {
    writer->Fail(&kBlockTagWrite);
    return false;
  }
  ActiveScope active(context);
  return codec.write(writer, ScriptValue::FromObject(object), codec);
}

bool ReadCallbackBlock(FieldKey key, const ScriptCodec& codec, ScriptRef* target, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  if (!reader->CheckTag(key, kFieldTagBits)) {
    reader->Fail(&kBlockTagRead);
    return false;
  }
  ScriptValue value = ScriptValue::FromObject(target->Get());
  bool ok;
  {
    ActiveScope active(context);
    ok = codec.read(reader, &value, codec);
  }
  // The callback works on a value of its own and may put another object into it. That object
  // reaches target only after a successful read; a failed one, or a value that is no object,
  // leaves target alone.
  if (ok && value.Tag() == ScriptValueTag::Object) *target = ScriptRef(value.AsObject());
  return ok;
}

// Callers pass the stream they work on and null for the other, so one check serves both
// directions.
const ScriptType* ItemTypeOrFail(const ScriptType& type, BitWriter* writer, BitReader* reader) {
  const ScriptType* item = ContainerItemType(type);
  if (item == nullptr) {
    if (writer != nullptr) writer->Fail(&kNoTypeArgument);
    if (reader != nullptr) reader->Fail(&kNoTypeArgument);
  }
  return item;
}

}  // namespace

// The base steers both directions: under it no class-differs bit is coded, so peers with different
// bases would disagree on the layout whenever class names travel.
void SetReferenceOnlyBaseClass(ScriptClass* base) { BaseClassSlot() = base; }
ScriptClass* ReferenceOnlyBaseClass() { return BaseClassSlot(); }
ValueStreamContext* ActiveCodecContext() { return activeContext; }

// Gives a reader a value that already has the declared type: 0 for Int and Enum, an empty string,
// a null object. Kinds not listed yield an empty value.
ScriptValue DefaultValueOf(const ScriptType& type) {
  switch (type.Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Enum: return ScriptValue::FromInt(0);
    case ScriptTypeKind::Bool: return ScriptValue::FromBool(false);
    case ScriptTypeKind::Float: return ScriptValue::FromFloat(0.0f);
    case ScriptTypeKind::String: return ScriptValue::FromString({});
    case ScriptTypeKind::Object:
    case ScriptTypeKind::OtherObject: return ScriptValue::FromObject(nullptr);
    default: return ScriptValue();
  }
}

// --- Object references ------------------------------------------------------------

bool WriteScriptObjectValue(FieldKey key, const ScriptType& declared, ScriptObject* object, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  const bool present = IsLive(object);
  if (!writer->WriteBool(kObjectPresentKey, present)) {
    writer->Fail(&kPresentWrite);
    return false;
  }
  if (!present) {
    const ScriptCodec* codec = FindScriptCodec(declared.NameHash());
    // Either the field being coded or the codec of the declared class can forbid an empty
    // reference. If neither does, the presence bit is the whole encoding. The reader repeats this
    // test, so both ends refuse the same references.
    if (context->fieldRequired || (codec != nullptr && codec->nonNullable)) {
      kEmptyRequired.Log({declared.Name()});
      writer->Fail(&kEmptyNotAllowed);
      return false;
    }
    return true;
  }
  ScriptVm* vm = CodecVm(object);
  // The declared name is hashed once for its class and its codec.
  const uint32_t declaredHash = declared.NameHash();
  ScriptClass* declaredClass = DeclaredClass(vm, declared, declaredHash);
  // Classes under the registered base go by their declared class alone: the object's real class is
  // not sent, and the codec must have a write callback, since a field list is no fallback on this
  // route.
  if (DerivesFromBase(declaredClass)) {
    const ScriptCodec* codec = FindScriptCodec(declaredHash);
    if (codec == nullptr) {
      kNoCodec.Log({declared.Name()});
      writer->Fail(&kNoCodecWrite);
      return false;
    }
    if (codec->write == nullptr) {
      writer->Fail(&kNoWriteCallback);
      return false;
    }
    return WriteCallbackBlock(key, *codec, object, context);
  }
  if (declared.IsGeneric()) return WriteGenericScriptValue(key, declared, object, context);

  ScriptClass* objectClass = ScriptVm::ClassOfObject(object);
  const char* className = declared.Name();
  uint32_t classHash = declaredHash;
  // Both ends must agree on writeClassNames, because a reader that expects the bit when none was
  // written would take the following bits for it.
  if (context->writeClassNames) {
    // True for an instance of a derived class, whose name then follows and whose codec is used;
    // false for an instance of the declared class itself, which costs just this bit. If the
    // declared class was not found, any object with a class counts as different.
    const bool differs = objectClass != nullptr && objectClass != declaredClass;
    if (!writer->WriteBool(kClassDiffersKey, differs)) {
      writer->Fail(&kDiffersWrite);
      return false;
    }
    if (differs) {
      className = objectClass->Name().CStr();
      classHash = objectClass->NameHash();
      if (!WriteTextField(writer, kClassNameKey, objectClass->Name().View())) return false;
    }
  }
  // With class names off, classHash is still the declared one, so an instance of a derived class
  // is written with the codec of the declared class.
  const ScriptCodec* codec = FindScriptCodec(classHash);
  if (codec == nullptr) {
    kNoCodec.Log({className});
    writer->Fail(&kNoCodecWrite);
    return false;
  }
  // A write callback takes precedence over the field list. The reader decides by codec->read
  // instead, so a codec with just one of the two would pair a callback's layout with that of a
  // field list.
  if (codec->write != nullptr) return WriteCallbackBlock(key, *codec, object, context);
  return WriteScriptObjectFields(key, *codec, object, context);
}

bool ReadScriptObjectValue(FieldKey key, const ScriptType& declared, ScriptRef* target, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  bool present = false;
  if (!reader->ReadBool(kObjectPresentKey, &present)) {
    reader->Fail(&kPresentRead);
    target->Reset();
    return false;
  }
  // An allowed empty reference is a successful read that drops whatever target held before.
  if (!present) {
    const ScriptCodec* codec = FindScriptCodec(declared.NameHash());
    if (context->fieldRequired || (codec != nullptr && codec->nonNullable)) {
      kEmptyRequired.Log({declared.Name()});
      reader->Fail(&kEmptyNotAllowed);
      target->Reset();
      return false;
    }
    target->Reset();
    return true;
  }
  // target may come in holding an object. Its class then picks the VM, and the reads below fill
  // that object instead of making a new one.
  ScriptVm* vm = CodecVm(target->Get());
  const uint32_t declaredHash = declared.NameHash();
  ScriptClass* declaredClass = DeclaredClass(vm, declared, declaredHash);
  bool ok = false;
  if (DerivesFromBase(declaredClass)) {
    const ScriptCodec* codec = FindScriptCodec(declaredHash);
    if (codec == nullptr) {
      reader->FailFormatted("object codec: no codec for the type %.60s", declared.Name());
    } else if (codec->read == nullptr) {
      reader->Fail(&kNoReadCallback);
    } else {
      ok = ReadCallbackBlock(key, *codec, target, context);
    }
  } else if (declared.IsGeneric()) {
    ok = ReadGenericScriptValue(key, declared, target, context);
  } else {
    // Starts as the declared class and changes only to a named class that passes both tests below.
    // If the bit or the name cannot be used, known turns false and no codec runs, since the bits
    // that follow could not be interpreted.
    ScriptClass* actual = declaredClass;
    bool known = true;
    if (context->writeClassNames) {
      bool differs = false;
      if (!reader->ReadBool(kClassDiffersKey, &differs)) {
        reader->Fail(&kDiffersRead);
        known = false;
      } else if (differs) {
        EngineString name;
        known = ReadTextField(reader, kClassNameKey, &name);
        if (known) {
          ScriptClass* named = FindClassNamed(vm, name.View());
          if (named == nullptr) {
            reader->FailFormatted("object codec: the class %.60s is not known", name.CStr());
            known = false;
          } else if (!platform::ClassIsA(named, declaredClass)) {
            reader->FailFormatted("object codec: %.50s does not derive from %.50s", name.CStr(), declared.Name());
            known = false;
          } else {
            actual = named;
          }
        }
      }
    }
    if (known) {
      const bool named = actual != nullptr && actual != declaredClass;
      const char* className = named ? actual->Name().CStr() : declared.Name();
      const ScriptCodec* codec = FindScriptCodec(named ? actual->NameHash() : declaredHash);
      if (codec == nullptr) {
        kNoCodec.Log({className});
        reader->Fail(&kNoCodecWrite);
      } else {
        // A live object is kept and filled in place, so other references to it see the new
        // contents. A missing one is made only if the codec asks for it. Otherwise
        // ReadScriptObjectFields fails with kNoObject, while a read callback gets the reference as
        // it is and may supply an object.
        if (!IsLive(target->Get()) && codec->creationMarker == ScriptCodec::CreateMissingInstance) {
          MakeInstance(vm, *codec, target);
        }
        ok = codec->read != nullptr ? ReadCallbackBlock(key, *codec, target, context)
                                    : ReadScriptObjectFields(key, *codec, *target, context);
      }
    }
  }
  // Tested ahead of ok, so an error that a codec recorded but did not return still fails the read,
  // and target does not keep a partly read object.
  if (reader->errorFlag) {
    target->Reset();
    return false;
  }
  return ok;
}

// --- Field lists ----------------------------------------------------------------------

bool WriteScriptObjectFields(FieldKey key, const ScriptCodec& codec, ScriptObject* object, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  if (!writer->WriteTag(key, kFieldTagBits)) {
    writer->Fail(&kBlockTagWrite);
    return false;
  }
  static const ScriptValue kUnwritten;  // a field never written travels empty
  const platform::ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(object));
  // The list order is the wire order, and the reader walks its own list the same way. Adding or
  // moving a field on one side alone makes the reader meet another field's data. An empty list
  // sends just the block tag.
  for (int32_t index : codec.fieldList) {
    const platform::MemberInfo* member = layout != nullptr ? layout->Member(static_cast<uint32_t>(index)) : nullptr;
    if (member == nullptr || !member->IsData()) {
      writer->Fail(&kNoMember);
      return false;
    }
    // Lives until the end of this pass, so the path names the field while its value is coded, and
    // continue and the early returns both take it off again.
    PathEntry entry(context, 0, index);
    if (!entry.Pushed()) {
      writer->Fail(&kTooDeep);
      return false;
    }
    const ScriptValue* stored = platform::PeekCheckedField(object, static_cast<uint32_t>(index));
    const ScriptValue& value = stored != nullptr ? *stored : kUnwritten;
    const FieldKey fieldKey = FieldKey::Make(member->nameKey);
    const ScriptCodecField* field = codec.FindField(index);
    // The flag sits in the shared context and still holds what the field before left there;
    // uncleared, it could make an empty reference inside this field's callback count as required.
    context->fieldRequired = 0;
    if (field != nullptr && field->codec != nullptr && field->codec->write != nullptr) {
      // A field codec's callback bypasses WriteScriptValue, so the field's tag is written here.
      // The reader matches it with a CheckTag just before the read callback.
      if (!writer->WriteTag(fieldKey, kFieldTagBits) || !field->codec->write(writer, value, *field->codec)) {
        writer->Fail(&kFieldWrite);
        return false;
      }
      continue;
    }
    // Set right before the write and not earlier, since coding nested fields overwrites the flag.
    context->fieldRequired = field != nullptr ? field->required : 0;
    if (!WriteScriptValue(fieldKey, member->type, value, context)) {
      writer->Fail(&kFieldWrite);
      return false;
    }
  }
  return true;
}

bool ReadScriptObjectFields(FieldKey key, const ScriptCodec& codec, const ScriptRef& object, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  // This function fills an object and never makes one. The test comes before the tag, so nothing
  // is consumed when it fails.
  if (!IsLive(object.Get())) {
    reader->Fail(&kNoObject);
    return false;
  }
  if (!reader->CheckTag(key, kFieldTagBits)) {
    reader->Fail(&kBlockTagRead);
    return false;
  }
  ScriptVm* vm = CodecVm(object.Get());
  const platform::ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(object.Get()));
  for (int32_t index : codec.fieldList) {
    const platform::MemberInfo* member = layout != nullptr ? layout->Member(static_cast<uint32_t>(index)) : nullptr;
    if (member == nullptr || !member->IsData()) {
      reader->Fail(&kNoMember);
      return false;
    }
    PathEntry entry(context, 0, index);
    if (!entry.Pushed()) {
      reader->Fail(&kTooDeep);
      return false;
    }
    const FieldKey fieldKey = FieldKey::Make(member->nameKey);
    const ScriptCodecField* field = codec.FindField(index);
    const bool callbacks = field != nullptr && field->codec != nullptr && field->codec->read != nullptr;
    if (!callbacks && SetWholeByRead(member->type)) {
      // Read straight into the field: a successful read sets it whole, a
      // failed one leaves it as it was.
      ScriptValue* slot = platform::CheckedFieldSlot(object.Get(), static_cast<uint32_t>(index));
      context->fieldRequired = field != nullptr ? field->required : 0;
      if (slot == nullptr || !ReadScriptValue(fieldKey, member->type, slot, context)) {
        reader->Fail(&kFieldRead);
        return false;
      }
      continue;
    }
    // Objects are read into the one the field holds, named values from the
    // type's default.
    ScriptValue value;
    if (member->type.IsAnyObject()) {
      // Starting from the held object lets a nested read update it in place, so other references
      // to that object stay valid and see the change.
      platform::GetField(object.Get(), static_cast<uint32_t>(index), &value);
    } else {
      value = DefaultValueOf(member->type);
    }
    context->fieldRequired = 0;
    bool ok;
    if (callbacks) {
      // The callback should have an object to fill, so an empty value, a null object or a
      // destroyed one is replaced by a new instance of the field codec's class. If none can be
      // made, the callback receives a null object.
      if (value.Tag() == ScriptValueTag::Empty ||
          (value.Tag() == ScriptValueTag::Object && !IsLive(value.AsObject()))) {
        ScriptRef made;
        MakeInstance(vm, *field->codec, &made);
        value = ScriptValue::FromObject(made.Get());
      }
      ok = reader->CheckTag(fieldKey, kFieldTagBits) && field->codec->read(reader, &value, *field->codec);
    } else {
      context->fieldRequired = field != nullptr ? field->required : 0;
      ok = ReadScriptValue(fieldKey, member->type, &value, context);
    }
    if (!ok) {
      reader->Fail(&kFieldRead);
      return false;
    }
    // Looked up only once the value is complete, so a read that failed above leaves the field with
    // the value or reference it had.
    ScriptValue* slot = platform::CheckedFieldSlot(object.Get(), static_cast<uint32_t>(index));
    if (slot == nullptr) {
      reader->Fail(&kNoObject);
      return false;
    }
    *slot = std::move(value);
  }
  return true;
}

// --- Arrays and maps ----------------------------------------------------------------

namespace {

void FailNoContainer(BitWriter* writer, const char* kind, const ScriptType& type) {
  char text[128];
  // The cap of 60 keeps the longest text within the buffer: 17 characters, 5 for the word array,
  // 4, 60 for the name and 9 make 95, plus the terminator.
  FormatString128(text, "object codec: no %s of %.60s to write", kind, type.Name());
  BitStreamMessage message{text, -1};
  writer->Fail(&message);
}

// The block tag and the element count that open an array or a map.
bool WriteContainerHead(FieldKey key, FieldKey countKey, int32_t count, BitWriter* writer) {
  // Tested before the tag goes out, so an oversized container writes nothing of its block. A count
  // of 1,024 still passes; 1,025 fails.
  if (count > kMaxContainerElements) {
    writer->Fail(&kTooMany);
    return false;
  }
  if (!writer->WriteTag(key, kFieldTagBits)) {
    writer->Fail(&kBlockTagWrite);
    return false;
  }
  return writer->WriteRangedInt(countKey, 0, kMaxContainerElements, count);
}

bool ReadContainerHead(FieldKey key, FieldKey countKey, BitReader* reader, int32_t* count) {
  if (!reader->CheckTag(key, kFieldTagBits)) {
    reader->Fail(&kBlockTagRead);
    return false;
  }
  // The bounds must equal those in WriteContainerHead, since a ranged integer is coded relative to
  // its range.
  if (!reader->ReadRangedInt(countKey, 0, kMaxContainerElements, count)) {
    reader->Fail(&kCountRead);
    return false;
  }
  return true;
}

// One element under the path entry the caller made for it.
bool WriteElement(const PathEntry& entry, FieldKey key, const ScriptType& type, const ScriptValue& value,
                  ValueStreamContext* context) {
  if (!entry.Pushed()) {
    context->writer->Fail(&kTooDeep);
    return false;
  }
  if (!WriteScriptValue(key, type, value, context)) {
    context->writer->Fail(&kElementWrite);
    return false;
  }
  return true;
}

bool ReadElement(const PathEntry& entry, FieldKey key, const ScriptType& type, ScriptValue* value,
                 ValueStreamContext* context) {
  if (!entry.Pushed()) {
    context->reader->Fail(&kTooDeep);
    return false;
  }
  if (!ReadScriptValue(key, type, value, context)) {
    context->reader->Fail(&kElementRead);
    return false;
  }
  return true;
}

}  // namespace

bool WriteScriptArray(FieldKey key, const ScriptType& elementType, ScriptObject* array, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  const ScriptArrayPayload* payload = GetScriptArray(ScriptRef(array));
  // Reached when the object is present but holds no array. The caller has already sent the
  // presence bit, so the write must fail here and cannot fall back to an empty array.
  if (payload == nullptr) {
    FailNoContainer(writer, "array", elementType);
    return false;
  }
  const int32_t count = payload->Count();
  if (!WriteContainerHead(key, kArrayLengthKey, count, writer)) return false;
  for (int32_t i = 0; i < count; ++i) {
    PathEntry entry(context, 1, i);
    if (!WriteElement(entry, ArrayElementKey(i), elementType, payload->At(i), context)) return false;
  }
  return true;
}

bool ReadScriptArray(FieldKey key, const ScriptType& elementType, ScriptRef* target, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  int32_t count = 0;
  if (!ReadContainerHead(key, kArrayLengthKey, reader, &count)) return false;
  ScriptArrayPayload* payload = GetScriptArray(*target);
  // An array that target already holds is reused and resized; a new one is made only when there is
  // none.
  if (payload == nullptr) {
    if (!NewScriptArray(target, elementType) || (payload = GetScriptArray(*target)) == nullptr) {
      reader->Fail(&kNoMemory);
      return false;
    }
  }
  // Values beyond the new length are destroyed before the count drops, or what they hold would not
  // be released. With 5 held and 3 read, indexes 4 and 3 are destroyed and the count becomes 3.
  for (int32_t i = payload->Count() - 1; i >= count; --i) ArrayAt<ScriptValue>(payload->values, i).~ScriptValue();
  if (payload->Count() > count) payload->values.count = count;
  // Elements already there keep their values, so objects among them can be read in place; added
  // ones start from the default of the element type.
  while (payload->Count() < count) {
    if (!payload->PushBack(DefaultValueOf(elementType))) {
      reader->Fail(&kNoMemory);
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    PathEntry entry(context, 1, i);
    if (!ReadElement(entry, ArrayElementKey(i), elementType, &ArrayAt<ScriptValue>(payload->values, i), context)) {
      return false;
    }
  }
  return true;
}

bool WriteScriptMap(FieldKey key, const ScriptType& valueType, ScriptObject* map, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  ScriptMapPayload* payload = GetScriptMap(ScriptRef(map));
  if (payload == nullptr) {
    FailNoContainer(writer, "map", valueType);
    return false;
  }
  // The count goes out before the walk, so the walk must yield exactly that many entries: a
  // callback that changed the map meanwhile would break the match.
  if (!WriteContainerHead(key, kMapCountKey, payload->entries.Count(), writer)) return false;
  for (auto it = payload->entries.Begin(); it != payload->entries.End(); it = payload->entries.Next(it)) {
    // The key travels ahead of the path entry and the value, because the reader can find its map
    // entry and name the path step only once it has the key.
    if (!WriteTextField(writer, kMapKeyKey, it.node->key.View())) return false;
    PathEntry entry(context, 2, 0, it.node->key.View());
    if (!WriteElement(entry, kMapValueKey, valueType, it.node->value, context)) return false;
  }
  return true;
}

bool ReadScriptMap(FieldKey key, const ScriptType& valueType, ScriptRef* target, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  int32_t count = 0;
  if (!ReadContainerHead(key, kMapCountKey, reader, &count)) return false;
  if (count == 0) return true;
  ScriptMapPayload* payload = GetScriptMap(*target);
  if (payload == nullptr) {
    if (!NewScriptMap(target, valueType) || (payload = GetScriptMap(*target)) == nullptr) {
      reader->Fail(&kNoMemory);
      return false;
    }
  }
  EngineString mapKey;  // one buffer for every key read
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadTextField(reader, kMapKeyKey, &mapKey)) {
      reader->Fail(&kMapKeyRead);
      return false;
    }
    // A key that is already in the map leads to its present entry, whose value is then read over.
    // A key that comes twice in the stream therefore ends as one entry, read twice.
    auto it = payload->entries.FindOrInsert(mapKey);
    if (it.node == nullptr) {
      reader->Fail(&kNoMemory);
      return false;
    }
    // A new entry holds no value yet.
    if (it.node->value.Tag() == ScriptValueTag::Empty) it.node->value = DefaultValueOf(valueType);
    PathEntry entry(context, 2, 0, mapKey.View());
    if (!ReadElement(entry, kMapValueKey, valueType, &it.node->value, context)) return false;
  }
  return true;
}

bool WriteGenericScriptValue(FieldKey key, const ScriptType& type, ScriptObject* object, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  const ScriptType* item = ItemTypeOrFail(type, writer, nullptr);
  if (item == nullptr) return false;
  bool ok = true;
  // Both directions test for array first and map second. For any other generic type ok stays true
  // and neither side puts or takes anything here, which keeps the two in step.
  if (IsScriptArrayType(type)) {
    ok = WriteScriptArray(key, *item, object, context);
  } else if (IsMapType(type)) {
    ok = WriteScriptMap(key, *item, object, context);
  }
  if (!ok) writer->Fail(&kContainerWrite);
  return ok;
}

bool ReadGenericScriptValue(FieldKey key, const ScriptType& type, ScriptRef* target, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  const ScriptType* item = ItemTypeOrFail(type, nullptr, reader);
  if (item == nullptr) return false;
  bool ok = true;
  if (IsScriptArrayType(type)) {
    ok = ReadScriptArray(key, *item, target, context);
  } else if (IsMapType(type)) {
    ok = ReadScriptMap(key, *item, target, context);
  }
  // Added on top of the more exact message recorded further in, so the error text also shows that
  // the failure happened inside a container.
  if (!ok) reader->Fail(&kContainerRead);
  return ok;
}

}  // namespace engine
