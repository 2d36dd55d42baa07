#include "net/session/value_stream.h"

#include <cmath>
#include <cstring>

#include "engine/hash.h"
#include "engine/hash_map.h"
#include "engine/log.h"
#include "engine/script/values/script_class.h"
#include "net/session/object_codec.h"
#include "net/session/text_field.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kNoSerializer(6, "net", "no value serializer for the type {}");

BitStreamMessage kNoWriteCallback{"script value: the type's serializer cannot write", -1};
BitStreamMessage kNoReadCallback{"script value: the type's serializer cannot read", -1};
BitStreamMessage kTagWrite{"script value: the tag of a named value could not be written", -1};
BitStreamMessage kTagRead{"script value: the tag of a named value does not match", -1};
BitStreamMessage kSerializerRead{"script value: the type's serializer failed to read", -1};
BitStreamMessage kIntRead{"script value: an int could not be read", -1};
BitStreamMessage kBoolRead{"script value: a bool could not be read", -1};
BitStreamMessage kFloatRead{"script value: a float could not be read", -1};
BitStreamMessage kFloatNotFiniteWrite{"script value: a float that is not a finite number is not sent", -1};
BitStreamMessage kFloatNotFiniteRead{"script value: a received float is not a finite number", -1};
BitStreamMessage kStringRead{"script value: a string could not be read", -1};
BitStreamMessage kObjectRead{"script value: an object could not be read", -1};
BitStreamMessage kObjectMismatch{"script value: the held object is not of the declared class", -1};

// The NameHash of a type's name, as serializers are registered.
uint32_t TypeHash(const ScriptType& type) { return type.NameHash(); }

bool WriteNamedValue(FieldKey key, const ScriptType& type, const ScriptValue& value, BitWriter* writer) {
  const ValueSerializer* serializer = FindValueSerializer(TypeHash(type));
  if (serializer == nullptr) {
    kNoSerializer.Log({type.Name()});
    return false;
  }
  if (serializer->write == nullptr) {
    writer->Fail(&kNoWriteCallback);
    return false;
  }
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kTagWrite);
  if (writer->errorFlag) return false;
  return serializer->write(writer, value, *serializer);
}

bool ReadNamedValue(FieldKey key, const ScriptType& type, ScriptValue* value, BitReader* reader) {
  const ValueSerializer* serializer = FindValueSerializer(TypeHash(type));
  if (serializer == nullptr) {
    reader->FailFormatted("script value: no serializer for the type %.60s", type.Name());
    return false;
  }
  if (serializer->read == nullptr) {
    reader->Fail(&kNoReadCallback);
    return false;
  }
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kTagRead);
  if (reader->errorFlag) return false;
  if (!serializer->read(reader, value, *serializer)) {
    reader->Fail(&kSerializerRead);
    return false;
  }
  return true;
}

// The class of an object type, found among the classes of the VM that made
// `near` (the held object).
ScriptClass* DeclaredClass(const ScriptType& type, ScriptObject* near) {
  ScriptClass* objectClass = platform::ScriptVm::ClassOfObject(near);
  return objectClass != nullptr ? platform::ClassOfType(objectClass->Vm(), type) : nullptr;
}

}  // namespace

bool WriteScriptValue(FieldKey key, const ScriptType& type, const ScriptValue& value, ValueStreamContext* context) {
  BitWriter* writer = context->writer;
  switch (type.Kind()) {
    // The 4 payload bytes as one 32-bit field (least significant bit first,
    // so the same bits as a copy of the little-endian bytes).
    case ScriptTypeKind::Int: return writer->WriteInt32B(key, 32, static_cast<uint32_t>(value.AsInt()));
    case ScriptTypeKind::Float: {
      const float number = value.AsFloat();
      // The peer refuses it (below): failing here names the cause where the
      // value was made.
      if (!std::isfinite(number)) {
        writer->Fail(&kFloatNotFiniteWrite);
        return false;
      }
      uint32_t bits;
      std::memcpy(&bits, &number, 4);
      return writer->WriteInt32B(key, 32, bits);
    }
    case ScriptTypeKind::Bool: return writer->WriteBool(key, value.AsBool());
    case ScriptTypeKind::String: {
      const EngineString* text = value.Tag() == ScriptValueTag::String ? value.AsString() : nullptr;
      return WriteTextField(writer, key, text != nullptr ? text->View() : std::string_view());
    }
    case ScriptTypeKind::Object:
      return WriteObjectField(key, type, value.Tag() == ScriptValueTag::Object ? value.AsObject() : nullptr, context);
    case ScriptTypeKind::Enum: return WriteNamedValue(key, type, value, writer);
    default: return false;
  }
}

bool ReadScriptValue(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context) {
  BitReader* reader = context->reader;
  switch (type.Kind()) {
    case ScriptTypeKind::Int:
    case ScriptTypeKind::Float: {
      uint32_t bits = 0;
      if (!reader->ReadInt32B(key, 32, &bits)) {
        reader->Fail(type.Kind() == ScriptTypeKind::Int ? &kIntRead : &kFloatRead);
        return false;
      }
      // Set in place: a temporary value moved in costs more than the read.
      if (type.Kind() == ScriptTypeKind::Int) {
        value->SetInt(static_cast<int32_t>(bits));
      } else {
        float v;
        std::memcpy(&v, &bits, 4);
        // Replicated fields, call arguments and recorded values go on into
        // scripts, transforms and effects: a peer's NaN or infinity stops
        // here and the value keeps what it held.
        if (!std::isfinite(v)) {
          reader->Fail(&kFloatNotFiniteRead);
          return false;
        }
        value->SetFloat(v);
      }
      return true;
    }
    case ScriptTypeKind::Bool: {
      bool v = false;
      if (!reader->ReadBool(key, &v)) {
        reader->Fail(&kBoolRead);
        return false;
      }
      value->SetBool(v);
      return true;
    }
    case ScriptTypeKind::String: {
      EngineString text;
      if (!ReadTextField(reader, key, &text)) {
        reader->Fail(&kStringRead);
        return false;
      }
      *value = ScriptValue::FromString(text.View());
      return true;
    }
    case ScriptTypeKind::Object: {
      ScriptValue target = *value;
      ScriptObject* held = target.Tag() == ScriptValueTag::Object ? target.AsObject() : nullptr;
      if (held != nullptr && !held->IsDestroyed()) {
        const ScriptClass* declared = DeclaredClass(type, held);
        if (!platform::ClassIsA(platform::ScriptVm::ClassOfObject(held), declared)) {
          if (!context->replaceMismatchedObject) {
            reader->Fail(&kObjectMismatch);
            return false;
          }
          target = ScriptValue::FromObject(nullptr);
        }
      }
      if (!ReadObjectField(key, type, &target, context)) {
        reader->Fail(&kObjectRead);
        return false;
      }
      *value = std::move(target);
      return true;
    }
    case ScriptTypeKind::Enum: return ReadNamedValue(key, type, value, reader);
    default:
      reader->FailFormatted("script value: the type %.60s has no stream form", type.Name());
      return false;
  }
}

bool WriteObjectField(FieldKey key, const ScriptType& type, ScriptObject* object, ValueStreamContext* context) {
  return WriteScriptObjectValue(key, type, object, context);
}

bool ReadObjectField(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context) {
  ScriptRef target(value->Tag() == ScriptValueTag::Object ? value->AsObject() : nullptr);
  if (!ReadScriptObjectValue(key, type, &target, context)) return false;
  *value = ScriptValue::FromObject(target.Get());
  return true;
}

}  // namespace engine
