#pragma once
// Declared classes of the script VM stand-in: what a script's class
// declaration gives native code to read. A class layout lists the class's
// members in declaration order (name, kind, type, attributes and, for
// callable members, the parameters), the class's own attributes and its
// parent class. Data members are the object's fields, read and written by
// member index; the VM keeps their values with the object.
//
// Attributes are {name, constant values}; a value is an int (tag 1) or a
// text (tag 4). Look-ups compare names as texts; the first match wins.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine::platform {

enum ScriptMemberKind : uint8_t {
  MethodMember = 1,    // callable
  EventMember = 2,     // callable, implemented by scripts
  FieldMember = 4,     // data
  PropertyMember = 5,  // data
};

struct ScriptAttribute {
  EngineString name;
  std::vector<ScriptValue> values;
};

struct ScriptParameter {
  EngineString name;
  ScriptType type;
};

// The first attribute of the name in the list, or null.
const ScriptAttribute* FindAttribute(const std::vector<ScriptAttribute>& list, std::string_view name);

struct MemberInfo {
  EngineString name;
  // NameKeyHash of the name (the key a member travels under in keyed
  // streams), set with the name by AddMember.
  uint32_t nameKey = 0;
  uint8_t kind = FieldMember;
  ScriptType type;  // a data member's type; a callable member's result
  std::vector<ScriptAttribute> attributes;
  std::vector<ScriptParameter> parameters;

  bool IsCallable() const { return kind == MethodMember || kind == EventMember; }
  bool IsData() const { return kind == FieldMember || kind == PropertyMember; }
  const ScriptType& GetType() const { return type; }
  const ScriptAttribute* Attribute(std::string_view attributeName) const {
    return FindAttribute(attributes, attributeName);
  }
  MemberInfo& AddAttribute(std::string_view attributeName, std::vector<ScriptValue> values = {});
};

class ClassLayout {
 public:
  // The new member, to be filled in.
  MemberInfo& AddMember(std::string_view name, uint8_t kind, const ScriptType& type);
  int32_t MemberCount() const { return static_cast<int32_t>(members_.size()); }
  bool HasMember(uint32_t index) const { return index < members_.size(); }
  const MemberInfo* Member(uint32_t index) const { return HasMember(index) ? &members_[index] : nullptr; }
  // The index of the first member of the name, or -1.
  int32_t FindMember(std::string_view name) const;

  ClassLayout& AddAttribute(std::string_view name, std::vector<ScriptValue> values = {});
  const std::vector<ScriptAttribute>& Attributes() const { return attributes_; }
  const ScriptAttribute* Attribute(std::string_view name) const { return FindAttribute(attributes_, name); }

  const ClassRef& Parent() const { return parent_; }
  void SetParent(const ClassRef& parent) { parent_ = parent; }
  // The native type indexes (type-key bits) the class stands for, attached
  // by the native side that binds it; a derived class without its own
  // reads its parent's.
  void SetNativeTypes(std::vector<uint16_t> types) { nativeTypes_ = static_cast<std::vector<uint16_t>&&>(types); }
  const std::vector<uint16_t>& OwnNativeTypes() const { return nativeTypes_; }

 private:
  std::vector<uint16_t> nativeTypes_;
  std::vector<MemberInfo> members_;
  std::vector<ScriptAttribute> attributes_;
  ClassRef parent_;
};

// The layout of a class made by a VM (created empty on first use); null for
// a null class. It lives as long as the class.
ClassLayout* LayoutOf(ScriptClass* scriptClass);
const ClassLayout* FindLayout(const ScriptClass* scriptClass);
// The native type list of the class or of its nearest parent that has one;
// null when none has.
const std::vector<uint16_t>* NativeTypesOf(const ScriptClass* scriptClass);
// The class itself or one of its parents is `base`. False for null.
bool ClassIsA(const ScriptClass* scriptClass, const ScriptClass* base);
// Native classes whose objects extend another class's native object, so
// that the members bound on that class (the base) serve them too: by class
// name hash, for every VM of the process (a class is built in each VM under
// the same hash). The module that binds both declares it as it starts;
// declaring a pair again changes nothing, and a derived class may have
// several bases.
void DeclareNativeBase(uint32_t derivedHash, uint32_t baseHash);
// The hashes of the classes that the class of hash `hash` extends through
// declared native bases, nearest first, each once (at most `max`); their
// count.
int32_t NativeBaseHashes(uint32_t hash, uint32_t* out, int32_t max);
// Whether an object of `scriptClass` is a valid self for a member bound on
// `memberClass`: the same class (or one under its hash), a declared parent
// (ClassIsA) or a declared native base, directly or up the chain; a class
// made under a bound class's readable name counts as that class. False
// for a null class.
bool SelfFitsClass(const ScriptClass* scriptClass, const ScriptClass* memberClass);
// A class of the VM by the NameHash of its name, or null.
ScriptClass* FindClassByHash(ScriptVm* vm, uint32_t nameHash);
// The class of an object type (kind 7) among the VM's classes, or null.
ScriptClass* ClassOfType(ScriptVm* vm, const ScriptType& type);

// Fields by member index: 0 on success; 1 for a null or destroyed object,
// 2 for an index that names no data member of the object's class. A read of
// a field never written gives the empty value.
int32_t GetField(ScriptObject* object, uint32_t index, ScriptValue* out);
int32_t SetField(ScriptObject* object, uint32_t index, const ScriptValue& value);
// The stored value of a field without a copy: null for a field never
// written, a null or destroyed object or an index that names no data member.
const ScriptValue* PeekField(ScriptObject* object, uint32_t index);
// The same for a caller that found `index` to be a data member of the
// object's own class layout: only the object and its stored fields are
// looked at (the coding loops check each member once).
const ScriptValue* PeekCheckedField(ScriptObject* object, uint32_t index);
// The field's stored value to write in place, on the same terms (storage
// is made on the first write); null for a null or destroyed object.
ScriptValue* CheckedFieldSlot(ScriptObject* object, uint32_t index);

// What the VM keeps of an object. Its index: given at creation in the order
// the VM made its objects and kept for the object's life (-1 for null). Its
// field values as the VM holds them: one per member of its class in
// declaration order (callable members' stay empty), none before the first
// field was written; 0 and null for a null or destroyed object.
int32_t GetObjectIndex(const ScriptObject* object);
int32_t GetFieldCount(const ScriptObject* object);
const ScriptValue* GetFieldValues(const ScriptObject* object);

}  // namespace engine::platform

namespace engine {
using platform::ClassLayout;
using platform::MemberInfo;
using platform::ScriptAttribute;
using platform::ScriptParameter;
}  // namespace engine
