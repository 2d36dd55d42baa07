/*
 * Keeps one process-wide map from type hash to codec record, in which serializer callbacks and
 * field lists share a record. Registration creates or updates a record, and the look-ups return it
 * as a ValueSerializer or as the full ScriptCodec. Nothing here takes a lock, so calls must not
 * overlap a registration.
 */
#include "script/bitstream/value_serializers.h"

#include <algorithm>

#include "engine/hash.h"
#include "engine/hash_map.h"

namespace engine {

namespace {
// Built on the first call, so registrations made during static initialization don't depend on the
// order of the source units.
HashMap<uint32_t, ScriptCodec, U32KeyHash>& Registry() {
  static HashMap<uint32_t, ScriptCodec, U32KeyHash> registry;
  return registry;
}
}  // namespace

const ScriptCodecField* ScriptCodec::FindListedField(int32_t fieldIndex) const {
  auto it = std::lower_bound(fields.begin(), fields.end(), fieldIndex,
                             [](const ScriptCodecField& f, int32_t index) { return f.fieldIndex < index; });
  return it != fields.end() && it->fieldIndex == fieldIndex ? &*it : nullptr;
}

void ScriptCodec::AddField(int32_t fieldIndex, const ScriptCodec* nested, bool required) {
  fieldList.push_back(fieldIndex);
  // Plain fields need no entry. After AddField(5) and AddField(2, codec), fieldList is {5, 2}
  // while fields holds 2 alone, so FindField(5) returns null.
  if (nested == nullptr && !required) return;
  auto it = std::lower_bound(fields.begin(), fields.end(), fieldIndex,
                             [](const ScriptCodecField& f, int32_t index) { return f.fieldIndex < index; });
  ScriptCodecField entry{fieldIndex, nested, static_cast<uint8_t>(required ? 1 : 0)};
  if (it != fields.end() && it->fieldIndex == fieldIndex) {
    *it = entry;
  } else {
    fields.insert(it, entry);
  }
}

const ValueSerializer* RegisterValueSerializer(uint32_t typeHash, ValueWriteCallback write, ValueReadCallback read,
                                               uint32_t userValue) {
  ScriptCodec* codec = RegisterScriptCodec(typeHash);
  if (codec == nullptr) return nullptr;
  // Only the callbacks and the user value change; field lists already on the record survive a new
  // registration.
  codec->write = write;
  codec->read = read;
  codec->userValue = userValue;
  return codec;
}

ScriptCodec* RegisterScriptCodec(uint32_t typeHash) {
  auto it = Registry().FindOrInsert(typeHash);
  return it.node != nullptr ? &it.node->value : nullptr;
}

void UnregisterValueSerializer(uint32_t typeHash) { Registry().EraseKey(typeHash); }

const ValueSerializer* FindValueSerializer(uint32_t typeHash) { return Registry().FindValue(typeHash); }

const ScriptCodec* FindScriptCodec(uint32_t typeHash) { return Registry().FindValue(typeHash); }

const ScriptCodec* FindScriptCodecByName(std::string_view name) { return FindScriptCodec(NameHash(name)); }

}  // namespace engine
