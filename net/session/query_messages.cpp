/*
 * Writes and reads query bodies through the script value codecs, with a class hash in front. Each
 * side computes the hash from its own script environment, so a reader whose class has other
 * network members stops before it decodes bits laid out differently. After a good read the
 * sender's address is stored in the object.
 */
#include "net/session/query_messages.h"

#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "net/session/class_registry.h"
#include "net/session/value_stream.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

BitStreamMessage kHashWrite{"query: the class hash could not be written", -1};
BitStreamMessage kBodyWrite{"query: the body could not be written", -1};
BitStreamMessage kBodyRead{"query: the body could not be read", -1};

// Does nothing for a missing or destroyed object, or for a class without the member, so a body
// class may leave the member out.
void StoreSender(const ScriptValue& value, const NetEndpoint& from) {
  ScriptObject* object = value.AsObject();
  if (object == nullptr || object->IsDestroyed()) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  const ClassLayout* layout = scriptClass != nullptr ? platform::FindLayout(scriptClass) : nullptr;
  const int32_t member = layout != nullptr ? layout->FindMember(kQuerySenderMember) : -1;
  if (member >= 0) platform::SetField(object, static_cast<uint32_t>(member), ScriptValue::FromString(from.Describe().View()));
}

}  // namespace

uint32_t QueryBodyHash(std::string_view className) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return 0;
  const ClassRef found = environment->Find(NameHash(className));
  return found.Get() != nullptr ? HashNetworkMembers(found.Get()) : 0;
}

bool WriteQueryBody(BitWriter* writer, std::string_view className, FieldKey valueKey, ScriptObject* body, void* owner) {
  if (!writer->WriteInt32B(kQueryClassHashKey, 32, QueryBodyHash(className))) writer->Fail(&kHashWrite);
  ValueStreamContext context;
  context.writer = writer;
  context.owner = owner;
  ScriptValue value;
  value.SetObject(body);
  // A codec can refuse a value without failing the writer, as WritePeerRef does for a plain number
  // above 127. That becomes a stream error here, so the result below is false; an error already
  // set keeps its own message.
  if (!WriteScriptValue(valueKey, ScriptType::Object(className), value, &context) && !writer->errorFlag)
    writer->Fail(&kBodyWrite);
  return !writer->errorFlag;
}

bool ReadQueryBody(BitReader* reader, std::string_view className, FieldKey valueKey, const NetEndpoint& from,
                   void* owner, ScriptValue* body) {
  uint32_t hash = 0;
  // A different hash is not marked as a reader error here, unlike an unreadable value further
  // down.
  if (!reader->ReadInt32B(kQueryClassHashKey, 32, &hash) || hash != QueryBodyHash(className)) return false;
  ValueStreamContext context;
  context.reader = reader;
  context.owner = owner;
  if (!ReadScriptValue(valueKey, ScriptType::Object(className), body, &context)) {
    if (!reader->errorFlag) reader->Fail(&kBodyRead);
    return false;
  }
  // Comes after the read, so it replaces any value the body itself brought for that member.
  StoreSender(*body, from);
  return true;
}

}  // namespace engine
