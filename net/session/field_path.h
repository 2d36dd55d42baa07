#pragma once
// Paths to a value inside a script object, from a root object.
//
// A FieldPath is a list of member steps: an even step 2m reads member m of
// the current object's class (a field by member index); an odd step 2c+1
// steps into child c of a composite object (a script object whose native
// object holds, as its first member, a pointer to a CompositeObject: child
// c is the script object of the composite's part c). The class replication
// schema records FieldPaths for fields, remote methods and nested objects.
//
// A ValuePath's elements also step into script arrays (by index) and
// script maps (by text key), for values the schema cannot list ahead.
//
// Paths arrive from peers: every index is checked before use, and both
// forms hold at most 32 steps. Nothing here logs; failures are false and
// the callers report them.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr int32_t kMaxPathSteps = 32;
// The largest element index an assignment grows a script array to.
inline constexpr int32_t kMaxAssignedElementIndex = 0xffff;

struct FieldPath {
  uint32_t steps[kMaxPathSteps] = {};
  int32_t count = 0;

  static constexpr uint32_t MemberStep(uint32_t member) { return member * 2; }
  static constexpr uint32_t ChildStep(uint32_t child) { return child * 2 + 1; }
  // False, and nothing changes, when the path is full.
  bool Push(uint32_t step) {
    if (count >= kMaxPathSteps) return false;
    steps[count++] = step;
    return true;
  }
  // The path without its last step (the empty path stays empty).
  FieldPath Parent() const {
    FieldPath parent = *this;
    if (parent.count > 0) --parent.count;
    return parent;
  }
  friend bool operator==(const FieldPath& a, const FieldPath& b) {
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < a.count; ++i) {
      if (a.steps[i] != b.steps[i]) return false;
    }
    return true;
  }
};

// One element of a ValuePath: kind 0 a member index, 1 an element index,
// 2 a map key; any other kind is no step.
struct ValuePathElement {
  int32_t kind = 0;
  int32_t index = 0;  // the member index (as u32) or the element index
  EngineString key;

  static ValuePathElement MakeMemberIndex(uint32_t member) { return {0, static_cast<int32_t>(member), {}}; }
  static ValuePathElement MakeElementIndex(int32_t element) { return {1, element, {}}; }
  static ValuePathElement MakeMapKey(std::string_view text) { return {2, 0, EngineString(text)}; }

  // Kinds order first; indices compare as signed integers, keys as texts.
  static bool Less(const ValuePathElement& a, const ValuePathElement& b);
  static bool Equals(const ValuePathElement& a, const ValuePathElement& b);
  static bool Greater(const ValuePathElement& a, const ValuePathElement& b) { return !Less(a, b) && !Equals(a, b); }
};

struct ValuePath {
  ValuePathElement elements[kMaxPathSteps];
  int32_t count = 0;

  bool Push(const ValuePathElement& element) {
    if (count >= kMaxPathSteps) return false;
    elements[count++] = element;
    return true;
  }
};

// The index of the path equal to `path` in the list, or -1.
int32_t FindMethodPathIndex(const FieldPath* paths, int32_t count, const FieldPath& path);

// The key of a member or argument named at run time: {NameKeyHash of the
// name, index -1, flags 3}.
FieldKey MakeFieldKeyFromName(std::string_view name);

// An object is alive when the reference is set and the object not destroyed.
inline bool IsAlive(const ScriptRef& object) { return object && !object->IsDestroyed(); }

bool GetFieldValue(const ScriptRef& object, uint32_t member, ScriptValue* out);
bool GetArrayElement(const ScriptRef& array, int32_t index, ScriptValue* out);
bool GetMapElement(const ScriptRef& map, std::string_view key, ScriptValue* out);

bool ResolveFieldStep(const ScriptRef& current, uint32_t step, ScriptValue* out);
// The empty path gives the root itself as an object value (also a null root).
bool ResolveFieldPath(const ScriptRef& root, const FieldPath& path, ScriptValue* out);
// Object results only; `out` is replaced on success and untouched otherwise.
bool ResolveFieldPathObject(const ScriptRef& root, const FieldPath& path, ScriptRef* out);
// False for the empty path and for a last step into a child (a child holder
// cannot be assigned).
bool AssignFieldPath(const ScriptRef& root, const FieldPath& path, const ScriptValue& value);

// One child of a script value, by the accessor names of the replicas'
// value tables: element `index` of a holder's native list (its
// composite's parts; false past the list), a member, a map entry (added
// when the key is new).
bool GetNativeListElement(const ScriptRef& holder, int32_t index, ScriptValue* out);
bool SetObjectMember(const ScriptRef& object, uint32_t member, const ScriptValue& value);
bool SetMapEntry(const ScriptRef& map, std::string_view key, const ScriptValue& value);

bool ResolveValueStep(const ScriptRef& current, const ValuePathElement& element, ScriptValue* out);
bool ResolveValuePath(const ScriptRef& root, const ValuePath& path, ScriptValue* out);
bool ResolveValuePathObject(const ScriptRef& root, const ValuePath& path, ScriptRef* out);
// An element index past the array's end grows it with empty values (up to
// kMaxAssignedElementIndex); a missing map key is inserted.
bool AssignValueStep(const ScriptRef& current, const ValuePathElement& element, const ScriptValue& value);
bool AssignValuePath(const ScriptRef& root, const ValuePath& path, const ScriptValue& value);

}  // namespace engine
