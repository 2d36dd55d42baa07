#pragma once
// The network module's script API as data: its 30 classes with their
// member rows in binding-table order, and its global functions with their
// binders. Scripts and native code know all of them only by NameHash.
//
// A class row is a native method (with its signature validator), a
// property (the tag its getter returns and the flags the VM gets) or a
// script-implemented member (declared only; native code calls it through
// the handle its slot receives). Row k of a class owns slot k of the
// class's binding table.
#include <cstdint>

#include "platform/scriptvm/script_vm.h"

namespace engine::net_script {

enum class RowKind : uint8_t { ScriptMember = 1, Method = 2, Property = 3 };
// The getter's result tag.
enum class PropertyType : uint8_t { None = 0, Int = 1, Bool = 2, Float = 3, Object = 5 };

struct MemberRow {
  RowKind kind;
  uint32_t hash;
  ScriptSignatureChecker validator;  // methods
  PropertyType type;                 // properties
  uint8_t flags;                     // properties: 1 a plain field, 0 accessors with logic
};

// Who registers a class's loader or a function's binder: the session
// manager's start-up, the replication class set-up, the registry class
// set-up, the global function set-up, the module's init.
enum class Registrar : char { Session = 'S', Replication = 'R', Registry = 'G', Functions = 'F', Module = 'M' };
// The bind hook: plain, or the self-reference into a separate native
// object or into the native part embedded in the script object.
enum class HookForm : char { Plain = 'P', SeparateSelf = 'O', EmbeddedSelf = 'E' };

struct ClassInfo {
  uint32_t hash;
  Registrar registrar;
  HookForm hook;
  bool codec;  // the class hash also names a bit-stream codec
  const MemberRow* rows;
  int32_t rowCount;
};

struct FunctionInfo {
  uint32_t hash;
  ScriptSignatureChecker validator;
  Registrar registrar;
};

inline constexpr int32_t kClassCount = 30;
// 25 functions; one of them has two binders.
inline constexpr int32_t kFunctionCount = 25;
inline constexpr int32_t kBinderCount = 26;
inline constexpr int32_t kMaxRows = 23;

// In the order of the class list.
const ClassInfo* Classes();
// Null for a hash that is not one of the module's classes.
const ClassInfo* FindClass(uint32_t classHash);
int32_t ClassIndexOf(uint32_t classHash);
// The binders, in their registrars' order (the session's start-up order for
// the session's own).
const FunctionInfo* Functions();

}  // namespace engine::net_script
