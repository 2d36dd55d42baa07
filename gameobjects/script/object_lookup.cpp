/*
 * Resolves object names and paths for scripts, and creates or reloads objects on request. Lookup
 * is a linear scan of the object registry by name; a path that opens with RelativePathPrefix is
 * first rewritten against the names on the script context stack. A script's spawn checks the
 * placement, settles on a free name and hands over to SpawnNamedObjectAs, while creation from a
 * document builds its own type and spawn record. The entity resolver and the map of copy numbers
 * outlast a call and are not locked, so calls must stay on one thread.
 */
#include "gameobjects/script/object_lookup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>

#include "core/objects/object_registry.h"
#include "core/objects/script/part_script.h"
#include "core/objects/spawn_record.h"
#include "core/objects/transform_holder.h"
#include "engine/document/member_document.h"
#include "gameobjects/game_object.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/registration.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

bool IsLiveScript(const ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

// Null until SetObjectEntityResolver is called; until then WorldEntityOf gives null for every
// object, and ListObjectNames lists only those with a TransformHolder component.
ObjectEntityResolver g_entityResolver = nullptr;

bool HasEntityComponent(const GameObject* object) {
  for (int32_t i = 0; i < object->ComponentCount(); ++i) {
    if (dynamic_cast<const TransformHolder*>(object->ComponentAt(i)) != nullptr) return true;
  }
  return WorldEntityOf(object) != nullptr;
}

ScriptValue NullObject() { return ScriptValue::FromObject(nullptr); }

// The innermost object of the script context stack, or null.
GameObject* InnermostObject() { return CurrentContextObject(); }

}  // namespace

void SetObjectEntityResolver(ObjectEntityResolver resolver) { g_entityResolver = resolver; }

Entity* WorldEntityOf(const GameObject* object) {
  return g_entityResolver != nullptr && object != nullptr ? g_entityResolver(object) : nullptr;
}

EngineString ListObjectNames() {
  EngineString names;
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    auto* object = dynamic_cast<GameObject*>(registry.At(i));
    if (object == nullptr || !IsLiveScript(object->scriptObject.Get()) || !HasEntityComponent(object)) continue;
    names.Append(object->GetName().View());
    names.Append(ObjectNameSeparator);
  }
  // Drops the separator left after the last name. One character is cut, so ObjectNameSeparator has
  // to stay one character long.
  if (!names.Empty()) names.Assign(names.View().substr(0, names.Length() - 1));
  return names;
}

ScriptRef FindScriptObjectByName(std::string_view name) {
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    RegisteredObject* object = registry.At(i);
    if (object->RegisteredName().View() != name) continue;
    auto* found = dynamic_cast<GameObject*>(object);
    // The first entry with the name decides: if it is not a GameObject, the search ends with an
    // empty reference and later entries are not tried.
    return found != nullptr ? found->scriptObject : ScriptRef();
  }
  return ScriptRef();
}

// Cuts as many '|' parts as the count says off the name of an object on the context stack, then
// appends the rest of the path. With 'a|b|c' innermost and the prefix followed by '2|d', f goes 5,
// 3, 1, the head is 'a' and the result 'a|d'; without a count one level goes, giving 'a|b|d'. A
// path that cannot be resolved comes back unchanged.
EngineString ResolveObjectPath(std::string_view path) {
  if (path.substr(0, RelativePathPrefix.size()) != RelativePathPrefix || ScriptContextDepth() == 0) {
    return EngineString(path);
  }
  const size_t b = path.find('|', RelativePathPrefix.size());
  if (b == std::string_view::npos) return EngineString(path);
  int32_t levels = 1;
  const std::string_view count = path.substr(RelativePathPrefix.size(), b - RelativePathPrefix.size());
  if (!count.empty()) {
    int32_t read = 0;
    const auto parsed = std::from_chars(count.data(), count.data() + count.size(), read);
    // A count that does not read keeps the single level, as a scan that
    // reads nothing would.
    if (parsed.ec == std::errc() && parsed.ptr != count.data()) levels = read;
    // A count too large for int32_t leaves read untouched, so levels is still 1 here and the
    // result_out_of_range test is needed as well. Characters after the digits are ignored: '2x'
    // reads as 2.
    if (levels < 1 || levels > MaxPathLevels || parsed.ec == std::errc::result_out_of_range) return EngineString(path);
  }
  std::string_view base;
  int64_t f = -1;
  for (int32_t entry = ScriptContextDepth() - 1; entry >= 0 && f < 0; --entry) {
    GameObject* object = GameObjectOfScript(ScriptContextAt(entry));
    if (object == nullptr) continue;
    base = object->GetName().View();
    f = static_cast<int64_t>(base.size());
    while (levels > 0) {
      // At f == 0 the value f - 1 would wrap to the largest size_t and rfind would search the
      // whole name again, hence the test.
      const size_t at = f > 0 ? base.rfind('|', static_cast<size_t>(f - 1)) : std::string_view::npos;
      if (at == std::string_view::npos) {
        // With 2 levels wanted, an inner 'a|b' uses up one and runs out; the next object out,
        // 'x|y', gives the other, and the head is 'x'.
        f = -1;
        break;  // the levels left carry over to the next entry out
      }
      f = static_cast<int64_t>(at);
      --levels;
    }
  }
  if (f < 0) return EngineString(path);
  EngineString result;
  const std::string_view rest = path.substr(b);
  const std::string_view head = base.substr(0, static_cast<size_t>(f));
  result = EngineString::Concat(head, rest);
  return result;
}

ScriptValue FindObjectByPath(std::string_view path) {
  if ((EngineModeFlags & EngineModeBatchCreation) != 0) return NullObject();
  const EngineString resolved = ResolveObjectPath(path);
  const ScriptRef found = FindScriptObjectByName(resolved.View());
  return ScriptValue::FromObject(found.Get());
}

void ResolveObjectReference(ScriptValue* out, std::string_view name, int32_t kind) {
  if (out == nullptr) return;
  if (kind == ResolveAsText) {
    if (name == CurrentObjectName) {
      GameObject* current = InnermostObject();
      *out = ScriptValue::FromString(current != nullptr ? current->GetName().View() : std::string_view());
    } else {
      *out = ScriptValue::FromString(name.empty() ? EngineString().View() : ResolveObjectPath(name).View());
    }
    return;
  }
  // Tested ahead of the batch creation flag, so the current object can still be had while lookups
  // by name give null.
  if (name == CurrentObjectName) {
    GameObject* current = InnermostObject();
    *out = ScriptValue::FromObject(current != nullptr ? current->scriptObject.Get() : nullptr);
    return;
  }
  if (name.empty() || (EngineModeFlags & EngineModeBatchCreation) != 0) {
    *out = NullObject();
    return;
  }
  *out = FindObjectByPath(name);
}

void SetSuppressScriptEvents(bool value) { SuppressScriptEvents = value ? 1 : 0; }

EngineString GetComponentName(const RefHolderBase* component) {
  if (component == nullptr) return {};
  const auto* owner = dynamic_cast<const GameObject*>(component->Owner());
  if (owner == nullptr || owner->componentTable == nullptr) return {};
  // Component and table entry are paired by index; both counts bound the loop, so neither list is
  // read past its end if they differ.
  for (int32_t i = 0; i < owner->ComponentCount() && i < owner->componentTable->Count(); ++i) {
    if (owner->ComponentAt(i) == component) return owner->componentTable->At(i).name;
  }
  return {};
}

EngineString GetComponentName(ScriptObject* component) {
  // Component script objects hold their part weakly: a gone part reads null.
  return GetComponentName(PartOfScriptObject(component));
}

GameObject* CreateObjectFromDocument(const EngineString& name, const MemberDocument* values, const Matrix4& transform) {
  RegisterGameObjectTypes();
  ObjectType* type = nullptr;
  if (values != nullptr && MemberDocument::GetType(values) == MemberType::Object) {
    type = NewObjectTypeFromMember(name.View(), values);
  }
  if (type == nullptr) return nullptr;
  SpawnRecord record;
  record.name = name;
  record.transform = transform;
  if (values != nullptr) record.fields = *values;
  // Points into the record itself, so the record must not be copied or moved from here on, and it
  // has to live until CreateObject returns.
  record.placement = &record.transform;
  ObjectCreateParams params;
  params.record = &record;
  GameObject* object = CreateObject(type, params);
  CountedObject::Release(type);
  return object;
}

bool ReloadObjectFromDocumentText(const EngineString& target, std::string_view documentText,
                                  const EngineString& moduleText) {
  MemberDocument document;
  if (!MemberDocument::ParseView(documentText, document) || MemberDocument::GetType(&document) != MemberType::Object) {
    return false;
  }
  // Only a reload with module text gets the two extra members: the target as the caller wrote it,
  // and the resolved path behind ReloadReferencePrefix. They go in before the call because the
  // document is what carries them.
  if (!moduleText.Empty()) {
    MemberDocument::SetMember(&document, ReloadTargetKey, MemberDocument::FromString(target.View()));
    const EngineString resolved = ResolveObjectPath(target.View());
    MemberDocument::SetMember(&document, ReloadReferenceKey,
                              MemberDocument::FromString(EngineString::Concat(ReloadReferencePrefix, resolved.View()).View()));
  }
  return ReloadObjectFromDocument(target, &document, &moduleText);
}

namespace {

// True while a live (not torn-down) registered object has the name.
bool NameTaken(std::string_view name) {
  GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const RegisteredObject* object = registry.At(i);
    // A torn-down entry may still sit in the registry under its name; it does not block the name
    // from being used again.
    if ((object->objectFlags & RegisteredObject::TornDown) == 0 && object->RegisteredName().View() == name) return true;
  }
  return false;
}

}  // namespace

ScriptRef SpawnObjectFromScript(const EngineString& name, ScriptObject* values, const EngineString& moduleText,
                                const Float3* position, const Float3* axisA, const Float3* axisB, const Float3* scale,
                                std::string* why) {
  // Only a live document object gives a template; anything else reads none.
  const MemberDocument* document = GetScriptDocument(ScriptRef(values));
  static constexpr Float3 kOrigin{0, 0, 0};
  static constexpr Float3 kUp{0, 1, 0};
  static constexpr Float3 kUnit{1, 1, 1};
  // A placement a script's arithmetic made non-finite would put the object
  // nowhere: refused, as the script's error.
  const Float3* placement[4] = {position, axisA, axisB, scale};
  for (const Float3* v : placement) {
    if (v != nullptr && !IsFinite(*v)) {
      if (why != nullptr) why->assign("a spawn's position, axes and scale must be finite numbers");
      return ScriptRef();
    }
  }
  EngineString objectName = name;
  // The copies of a type are numbered on from the last one given (a name
  // freed since is not taken again), so that a spawn looks at a few names
  // only; bounded: past this many the spawn replaces the last name.
  static std::map<std::string, int32_t, std::less<>> nextCopy;
  constexpr int32_t kMaxCopies = 1000000;
  int32_t copy = 1;
  const auto copyName = [&name](int32_t n) {
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "#%d", static_cast<int>(n));
    return EngineString::Concat(name.View(), suffix);
  };
  if (NameTaken(objectName.View())) {
    // From the last number given while its copy still lives (else the
    // copies went with their world: from 2 again).
    const auto known = nextCopy.find(name.View());
    // If 'crate' is taken and the map holds 5, the search starts at 5 while 'crate#4' lives and at
    // 2 once it is gone. The stored number is at least 3, so the name looked up is never below
    // '#2'.
    copy = known != nextCopy.end() && NameTaken(copyName(known->second - 1).View()) ? known->second : 2;
    for (; copy <= kMaxCopies; ++copy) {
      objectName = copyName(copy);
      if (!NameTaken(objectName.View())) break;
    }
  }
  bool typeFound = false;
  // The type goes by name and the object by objectName, so a copy called 'crate#5' is still made
  // from 'crate'.
  ScriptRef made = SpawnNamedObjectAs(nullptr, name, objectName, document, moduleText,
                                      position != nullptr ? *position : kOrigin, axisA != nullptr ? *axisA : kUp,
                                      axisB != nullptr ? *axisB : kUp, scale != nullptr ? *scale : kUnit, &typeFound);
  // A failed spawn stores nothing and so uses up no number; copy == 1 means the plain name was
  // free and the map is left alone.
  if (made && copy > 1) nextCopy[std::string(name.View())] = std::min(copy + 1, kMaxCopies);
  if (!made && why != nullptr) {
    why->assign(typeFound ? "no object of type '" : "no object type is named '");
    why->append(name.View());
    why->append(typeFound ? "' could be made" : "'");
  }
  return made;
}

}  // namespace engine
