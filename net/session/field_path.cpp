#include "net/session/field_path.h"

#include "core/objects/object_part.h"
#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "script/values/script_containers.h"

namespace engine {

bool ValuePathElement::Less(const ValuePathElement& a, const ValuePathElement& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  switch (a.kind) {
    case 0:
    case 1: return a.index < b.index;
    case 2: return a.key.View() < b.key.View();
    default: return false;
  }
}

bool ValuePathElement::Equals(const ValuePathElement& a, const ValuePathElement& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case 0:
    case 1: return a.index == b.index;
    case 2: return a.key.View() == b.key.View();
    default: return false;
  }
}

int32_t FindMethodPathIndex(const FieldPath* paths, int32_t count, const FieldPath& path) {
  for (int32_t i = 0; i < count; ++i) {
    if (paths[i] == path) return i;
  }
  return -1;
}

FieldKey MakeFieldKeyFromName(std::string_view name) { return FieldKey::Make(NameKeyHash(name)); }

namespace {

ScriptValue ObjectValue(const ScriptRef& object) { return ScriptValue::FromObject(object.Get()); }

// The object a value holds as a counted reference (null for other values).
ScriptRef ObjectOf(const ScriptValue& value) {
  return value.Tag() == ScriptValueTag::Object ? ScriptRef(value.AsObject()) : ScriptRef();
}

// The composite behind a live script object with a native part, or null.
CompositeObject* CompositeOf(const ScriptRef& object) {
  if (!IsAlive(object) || !object->HasNativePart()) return nullptr;
  void* native = object->GetNativeObject();
  return native != nullptr ? *static_cast<CompositeObject**>(native) : nullptr;
}

// Resolves every step but the last, leaving the parent in `current`.
template <class Path, class Step>
bool ResolveParent(const ScriptRef& root, const Path& path, bool testRoot, ScriptRef* current, Step step) {
  if (testRoot && !IsAlive(root)) return false;
  *current = root;
  for (int32_t i = 0; i + 1 < path.count; ++i) {
    if (!IsAlive(*current)) return false;
    ScriptValue value;
    if (!step(*current, i, &value)) return false;
    ScriptRef next = ObjectOf(value);
    if (value.Tag() != ScriptValueTag::Object) return false;
    *current = std::move(next);
  }
  return true;
}

template <class Resolve, class Path>
bool ResolveObject(Resolve resolve, const ScriptRef& root, const Path& path, ScriptRef* out) {
  ScriptValue value;
  if (!resolve(root, path, &value) || value.Tag() != ScriptValueTag::Object) return false;
  *out = ObjectOf(value);
  return true;
}

}  // namespace

bool GetFieldValue(const ScriptRef& object, uint32_t member, ScriptValue* out) {
  return platform::GetField(object.Get(), member, out) == 0;
}

bool GetArrayElement(const ScriptRef& array, int32_t index, ScriptValue* out) {
  const ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr || index < 0 || index >= payload->Count()) return false;
  *out = payload->At(index);
  return true;
}

bool GetMapElement(const ScriptRef& map, std::string_view key, ScriptValue* out) {
  const ScriptMapPayload* payload = GetScriptMap(map);
  if (payload == nullptr) return false;
  const ScriptValue* found = payload->entries.FindValue(key);
  if (found == nullptr) return false;
  *out = *found;
  return true;
}

bool ResolveFieldStep(const ScriptRef& current, uint32_t step, ScriptValue* out) {
  if ((step & 1) == 0) return GetFieldValue(current, step >> 1, out);
  CompositeObject* composite = CompositeOf(current);
  if (composite == nullptr) return false;
  const uint32_t child = step >> 1;
  if (child >= static_cast<uint32_t>(composite->PartCount())) return false;
  RefHolderBase* holder = composite->PartAt(static_cast<int32_t>(child));
  if (holder == nullptr) return false;
  *out = ObjectValue(*holder->GetScriptRef());
  return true;
}

bool ResolveFieldPath(const ScriptRef& root, const FieldPath& path, ScriptValue* out) {
  if (path.count == 0) {
    *out = ObjectValue(root);
    return true;
  }
  if (path.count > kMaxPathSteps) return false;
  ScriptRef current;
  auto step = [&path](const ScriptRef& object, int32_t i, ScriptValue* value) {
    return ResolveFieldStep(object, path.steps[i], value);
  };
  if (!ResolveParent(root, path, true, &current, step)) return false;
  return ResolveFieldStep(current, path.steps[path.count - 1], out);
}

bool ResolveFieldPathObject(const ScriptRef& root, const FieldPath& path, ScriptRef* out) {
  return ResolveObject(&ResolveFieldPath, root, path, out);
}

bool AssignFieldPath(const ScriptRef& root, const FieldPath& path, const ScriptValue& value) {
  if (path.count <= 0 || path.count > kMaxPathSteps) return false;
  ScriptRef parent;
  if (!ResolveFieldPathObject(root, path.Parent(), &parent)) return false;
  const uint32_t last = path.steps[path.count - 1];
  if ((last & 1) != 0 || !IsAlive(parent)) return false;
  return platform::SetField(parent.Get(), last >> 1, value) == 0;
}

bool ResolveValueStep(const ScriptRef& current, const ValuePathElement& element, ScriptValue* out) {
  switch (element.kind) {
    case 0: return GetFieldValue(current, static_cast<uint32_t>(element.index), out);
    case 1: return GetArrayElement(current, element.index, out);
    case 2: return GetMapElement(current, element.key.View(), out);
    default: return false;
  }
}

bool ResolveValuePath(const ScriptRef& root, const ValuePath& path, ScriptValue* out) {
  if (path.count == 0) {
    *out = ObjectValue(root);
    return true;
  }
  if (path.count > kMaxPathSteps) return false;
  ScriptRef current;
  auto step = [&path](const ScriptRef& object, int32_t i, ScriptValue* value) {
    return ResolveValueStep(object, path.elements[i], value);
  };
  if (!ResolveParent(root, path, false, &current, step)) return false;
  return ResolveValueStep(current, path.elements[path.count - 1], out);
}

bool ResolveValuePathObject(const ScriptRef& root, const ValuePath& path, ScriptRef* out) {
  return ResolveObject(&ResolveValuePath, root, path, out);
}

bool AssignValueStep(const ScriptRef& current, const ValuePathElement& element, const ScriptValue& value) {
  switch (element.kind) {
    case 0: return platform::SetField(current.Get(), static_cast<uint32_t>(element.index), value) == 0;
    case 1: {
      ScriptArrayPayload* array = GetScriptArray(current);
      // The index may come from a peer: growth is bounded.
      if (array == nullptr || element.index < 0 || element.index > kMaxAssignedElementIndex) return false;
      while (array->Count() <= element.index) {
        if (!array->PushBack(ScriptValue())) return false;
      }
      ArrayAt<ScriptValue>(array->values, element.index) = value;
      return true;
    }
    case 2: {
      ScriptMapPayload* map = GetScriptMap(current);
      if (map == nullptr) return false;
      auto it = map->entries.FindOrInsert(element.key);
      if (it.node == nullptr) return false;
      it.node->value = value;
      return true;
    }
    default: return false;
  }
}

bool GetNativeListElement(const ScriptRef& holder, int32_t index, ScriptValue* out) {
  return index >= 0 && ResolveFieldStep(holder, static_cast<uint32_t>(index) * 2 + 1, out);
}

bool SetObjectMember(const ScriptRef& object, uint32_t member, const ScriptValue& value) {
  return IsAlive(object) && AssignValueStep(object, ValuePathElement::MakeMemberIndex(member), value);
}

bool SetMapEntry(const ScriptRef& map, std::string_view key, const ScriptValue& value) {
  return AssignValueStep(map, ValuePathElement::MakeMapKey(key), value);
}

bool AssignValuePath(const ScriptRef& root, const ValuePath& path, const ScriptValue& value) {
  if (path.count <= 0 || path.count > kMaxPathSteps) return false;
  ValuePath parentPath = path;
  --parentPath.count;
  ScriptRef parent;
  if (!ResolveValuePathObject(root, parentPath, &parent)) return false;
  return AssignValueStep(parent, path.elements[path.count - 1], value);
}

}  // namespace engine
