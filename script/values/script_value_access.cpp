// Hands the VM's language the value classes defined here: boxed vectors,
// arrays and maps, so that scripts index them and pass vectors as tables.
#include "platform/scriptvm/lua_binding.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

int32_t ArrayCount(ScriptObject* object) {
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(object));
  return array != nullptr ? array->Count() : -1;
}

const ScriptValue* ElementAt(ScriptObject* object, int32_t index) {
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(object));
  if (array == nullptr || index < 0 || index >= array->Count()) return nullptr;
  return &array->At(index);
}

bool ArraySet(ScriptObject* object, int32_t index, const ScriptValue& value) {
  ScriptArrayPayload* array = GetScriptArray(ScriptRef(object));
  return array != nullptr && array->Set(index, value);
}

bool IsMap(ScriptObject* object) { return GetScriptMap(ScriptRef(object)) != nullptr; }

const ScriptValue* MapFind(ScriptObject* object, std::string_view key) {
  const ScriptMapPayload* map = GetScriptMap(ScriptRef(object));
  return map != nullptr ? map->entries.FindValue(key) : nullptr;
}

bool MapSet(ScriptObject* object, std::string_view key, const ScriptValue& value) {
  ScriptMapPayload* map = GetScriptMap(ScriptRef(object));
  return map != nullptr && map->entries.InsertOrAssign(EngineString(key), value).it.node != nullptr;
}

const platform::ScriptContainerAccess kAccess = [] {
  platform::ScriptContainerAccess access;
  access.vectorClass = &GetScriptVectorClass;
  access.vector2Class = &GetScriptVector2Class;
  access.arrayCount = &ArrayCount;
  access.arrayAt = &ElementAt;
  access.arraySet = &ArraySet;
  access.isMap = &IsMap;
  access.mapFind = &MapFind;
  access.mapSet = &MapSet;
  return access;
}();

// Installed as the library loads: the classes exist only once a module
// hands them over, and each getter answers null until then.
const bool kInstalled = (platform::SetScriptContainerAccess(&kAccess), true);

}  // namespace

}  // namespace engine
