#include "platform/scriptvm/lua_runtime.h"

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "engine/script/values/script_type.h"
#include "engine/stream.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/lua_binding.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"

// Lua raises errors with longjmp. No frame below a Lua callback may hold a
// C++ object with a destructor across a Lua call that can raise (any that
// allocates): each callback does its native work in an inner block that
// ends before it pushes results or raises, and a result on its way to the
// Lua stack waits in LuaRuntime::inflight, which the next call resets.

namespace engine::platform {

namespace {

constexpr const char* kCategory = "script";
constexpr int kHookStep = 1000;  // instructions between budget hooks
constexpr int kMaxArguments = 16;
constexpr uint32_t kObjectMagic = 0x6f626a31u;

std::atomic<const ScriptContainerAccess*> gContainers{nullptr};

// Registry keys (their addresses) of the side tables that hold, by class
// table (weak keys), what the VM keeps of a class: out of the class
// tables themselves, where `pairs` would hand it to scripts.
char kClassInfoField, kNativeOfField, kInstanceMetaField;

// Pushes the side table's value for the table at `table` (nil for none).
void GetSide(lua_State* L, const char* side, int table) {
  table = lua_absindex(L, table);
  lua_rawgetp(L, LUA_REGISTRYINDEX, side);
  lua_pushvalue(L, table);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

// Sets the side table's value (on top, popped) for the table at `table`.
void SetSide(lua_State* L, const char* side, int table) {
  table = lua_absindex(L, table);
  lua_rawgetp(L, LUA_REGISTRYINDEX, side);
  lua_pushvalue(L, table);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void MakeSideTables(lua_State* L) {
  for (const char* side : {&kClassInfoField, &kNativeOfField, &kInstanceMetaField}) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, side);
  }
}

// Locks the metatable on top against scripts' getmetatable and setmetatable.
void LockMetatable(lua_State* L) {
  lua_pushliteral(L, "native");
  lua_setfield(L, -2, "__metatable");
}

struct ObjectBox {
  uint32_t magic;
  ScriptObject* object;  // one count; null once collected
};

struct HandleBox {
  uint32_t magic;
  VmHandle handle;
};
constexpr uint32_t kHandleMagic = 0x686e646cu;

LuaRuntime* RuntimeOf(lua_State* L) {
  LuaRuntime* runtime = nullptr;
  std::memcpy(&runtime, lua_getextraspace(L), sizeof(runtime));
  return runtime;
}

void PushSlot(lua_State* L, int slot) { lua_rawgeti(L, LUA_REGISTRYINDEX, RuntimeOf(L)->slots[slot]); }
// Replaces the slot's value with the one on top (popped).
void SetSlot(lua_State* L, int slot) { lua_rawseti(L, LUA_REGISTRYINDEX, RuntimeOf(L)->slots[slot]); }

// ---------------------------------------------------------------------------
// Heap and budget

void BudgetHook(lua_State* L, lua_Debug*);

// Room past the cap for a stopped call's error message and traceback.
constexpr size_t kStoppedReserve = size_t{256} << 10;

// Every block of the heap starts with the number of the memory account it
// is charged to (LuaRuntime::accountUsed); 16 bytes keep Lua's blocks as
// aligned as the engine allocator's.
struct BlockHead {
  uint32_t account;
};
constexpr size_t kBlockHead = 16;
static_assert(sizeof(BlockHead) <= kBlockHead);

// The cap an allocation of `added` bytes for `account` (the heap growing
// by `grown`) passes, 0 for none; `inAll` tells the heap's from the
// account's.
size_t CapPassed(const LuaRuntime* runtime, uint32_t account, size_t added, size_t grown, size_t* over, bool* inAll) {
  const size_t own = runtime->accountUsed[account] + added;
  *inAll = false;
  if (runtime->memoryCap != 0 && own > runtime->memoryCap) {
    *over = own - runtime->memoryCap;
    return runtime->memoryCap;
  }
  const size_t all = runtime->memoryUsed + grown;
  if (runtime->totalCap != 0 && all > runtime->totalCap) {
    *over = all - runtime->totalCap;
    *inAll = true;
    return runtime->totalCap;
  }
  return 0;
}

void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
  auto* runtime = static_cast<LuaRuntime*>(ud);
  auto* head = block != nullptr ? reinterpret_cast<BlockHead*>(static_cast<char*>(block) - kBlockHead) : nullptr;
  const size_t old = block != nullptr ? oldSize : 0;
  if (newSize == 0) {
    if (head != nullptr) {
      runtime->accountUsed[head->account] -= old;
      runtime->memoryUsed -= old;
      EngineFree(head);
    }
    return nullptr;
  }
  // Growth is charged to the running call's account, which takes the
  // block over (a script that grows another's table pays for it); a
  // block that shrinks stays where it is, so that a collection never fails.
  const uint32_t from = head != nullptr ? head->account : runtime->account;
  const uint32_t to = newSize > old ? runtime->account : from;
  if (newSize > old && !runtime->closing) {
    size_t over = 0;
    bool inAll = false;
    const size_t cap = CapPassed(runtime, to, to == from ? newSize - old : newSize, newSize - old, &over, &inAll);
    if (cap != 0) {
      // A call that reaches the cap stops at its next instruction (Lua
      // would collect in full and retry at every failed allocation of a
      // script that catches the error); the reserve lets the error and
      // its traceback be made. Outside calls the allocation just fails.
      lua_State* L = runtime->State();
      if (!runtime->memoryStopped) {
        if (runtime->callLevel == 0 || L == nullptr) return nullptr;
        runtime->memoryStopped = true;
        runtime->stoppedCap = cap;
        runtime->stoppedInAll = inAll;
        lua_sethook(L, &BudgetHook, LUA_MASKCOUNT, 1);
        runtime->NoteMemoryPlace();
      }
      if (over > kStoppedReserve) return nullptr;
    }
  }
  auto* made = static_cast<BlockHead*>(EngineRealloc(head, newSize + kBlockHead));
  if (made == nullptr) return nullptr;
  runtime->accountUsed[from] -= old;
  runtime->accountUsed[to] += newSize;
  made->account = to;
  runtime->memoryUsed = runtime->memoryUsed - old + newSize;
  return reinterpret_cast<char*>(made) + kBlockHead;
}

void BudgetHook(lua_State* L, lua_Debug*);

// Stops the running call for good: from here every instruction raises,
// so that a script catching the error cannot go on past it. `level` 0 is
// the Lua function the hook interrupted, 1 the Lua caller of a C function.
[[noreturn]] void StopBudget(lua_State* L, LuaRuntime* runtime, int level) {
  lua_sethook(L, &BudgetHook, LUA_MASKCOUNT, 1);
  luaL_where(L, level);
  lua_pushfstring(L, "the instruction budget of %I is spent", static_cast<lua_Integer>(runtime->budget));
  lua_concat(L, 2);
  lua_error(L);
  for (;;) {
  }
}

void BudgetHook(lua_State* L, lua_Debug*) {
  LuaRuntime* runtime = RuntimeOf(L);
  if (runtime->memoryStopped && runtime->callLevel > 0) {
    lua_sethook(L, &BudgetHook, LUA_MASKCOUNT, 1);
    luaL_where(L, 0);
    if (!runtime->stoppedInAll) {
      lua_pushfstring(L, "the memory cap of %I bytes is reached", static_cast<lua_Integer>(runtime->stoppedCap));
    } else {
      lua_pushfstring(L, "the memory cap of %I bytes for all scripts is reached",
                      static_cast<lua_Integer>(runtime->stoppedCap));
    }
    lua_concat(L, 2);
    lua_error(L);
  }
  if (runtime->budget <= 0 || runtime->callLevel == 0) return;
  runtime->remaining -= lua_gethookcount(L);
  if (runtime->remaining >= 0) return;
  StopBudget(L, runtime, 0);
}

// True once the running call may run nothing more.
bool Spent(const LuaRuntime* runtime) {
  return runtime->callLevel > 0 && ((runtime->budget > 0 && runtime->remaining < 0) || runtime->memoryStopped);
}

// A C function's loop of `work` steps, charged to the running call's
// budget before it starts (the count hook does not run in C): a loop the
// budget cannot pay for does not start.
void ChargeWork(lua_State* L, double work) {
  LuaRuntime* runtime = RuntimeOf(L);
  if (runtime->budget <= 0 || runtime->callLevel == 0 || !(work > 0)) return;
  if (work > static_cast<double>(runtime->remaining)) {
    runtime->remaining = -1;
    StopBudget(L, runtime, 1);
  }
  runtime->remaining -= static_cast<int64_t>(work);
}

// ---------------------------------------------------------------------------
// Messages

// The error value as text, with the traceback of where it was raised.
// True when the message starts with a place ("name:line:").
bool StartsWithPlace(const char* message) {
  const char* colon = std::strchr(message, ':');
  if (colon == nullptr || colon == message || colon - message > 400) return false;
  const char* digit = colon + 1;
  if (!std::isdigit(static_cast<unsigned char>(*digit))) return false;
  while (std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  return *digit == ':';
}

// The error value as text, with the traceback of where it was raised. A
// message without a place (one raised from C: a library function's
// refusal, a C stack overflow, an error value that is no text) gets the
// place of the innermost Lua function running. Of a value's `__tostring`
// only the VM's own runs here: a script's may fail or loop in the
// handler, where nothing could name it.
int Traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (message == nullptr) {
    if (luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL && lua_iscfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      message = lua_tostring(L, -1);
    }
    if (message == nullptr) message = lua_pushfstring(L, "(an error value of type %s)", luaL_typename(L, 1));
  }
  if (!StartsWithPlace(message)) {
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar) != 0; ++level) {
      if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
        message = lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, message);
        break;
      }
    }
  }
  luaL_traceback(L, L, message, 1);
  return 1;
}

// "Class.member" of a call site, for messages.
void SiteName(char* out, size_t size, const ScriptClass* scriptClass, const char* key) {
  if (scriptClass != nullptr) {
    std::snprintf(out, size, "%s.%s", ReadableClassName(scriptClass), key);
  } else {
    std::snprintf(out, size, "%s", key);
  }
}

// ---------------------------------------------------------------------------
// Values

// Every full userdata the VM makes starts with its magic word; scripts
// make none of their own.
bool IsObjectBox(lua_State* L, int index, ObjectBox** box) {
  if (lua_type(L, index) != LUA_TUSERDATA) return false;
  auto* candidate = static_cast<ObjectBox*>(lua_touserdata(L, index));
  if (candidate->magic != kObjectMagic) return false;
  *box = candidate;
  return true;
}

// The vector classes: 3 or 2 floats (null: none).
ScriptClass* VectorClass(bool three) {
  const ScriptContainerAccess* access = GetScriptContainerAccess();
  if (access == nullptr) return nullptr;
  auto get = three ? access->vectorClass : access->vector2Class;
  return get != nullptr ? get() : nullptr;
}

// A number field of a table (raw), through a key kept in the registry.
bool RawNumberField(lua_State* L, int table, int slot, float* out) {
  PushSlot(L, slot);
  lua_rawget(L, table);
  const bool number = lua_type(L, -1) == LUA_TNUMBER;
  if (number) *out = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return number;
}

// How a Lua value converts; `kind` flips a number to the other kind.
enum class Convert : uint8_t { Ok, OutOfRange, NotIntegral, Unsupported };

// Reads a Lua value into *out without raising (see the note on top).
// Argument kinds a call worked out already: a number known to be an
// integer or a float.
constexpr int kIntegerType = 100;
constexpr int kFloatType = 101;

Convert ToValue(lua_State* L, ScriptVm* vm, int index, bool flip, ScriptValue* out, int type = LUA_TNONE - 1) {
  if (type == LUA_TNONE - 1) type = lua_type(L, index);
  switch (type == kFloatType ? LUA_TNUMBER : type) {
    case LUA_TNONE:
    case LUA_TNIL:
      out->Reset();
      return Convert::Ok;
    case LUA_TBOOLEAN:
      out->SetBool(lua_toboolean(L, index) != 0);
      return Convert::Ok;
    case kIntegerType:
    case LUA_TNUMBER: {
      const bool integer = type == kIntegerType || (type != kFloatType && lua_isinteger(L, index) != 0);
      if (integer != flip) {
        lua_Integer value = 0;
        if (integer) {
          value = lua_tointeger(L, index);
        } else {
          const lua_Number number = lua_tonumber(L, index);
          if (std::floor(number) != number || !(std::fabs(number) < 2147483648.0)) return Convert::NotIntegral;
          value = static_cast<lua_Integer>(number);
        }
        if (value < INT32_MIN || value > INT32_MAX) return Convert::OutOfRange;
        out->SetInt(static_cast<int32_t>(value));
      } else {
        out->SetFloat(static_cast<float>(lua_tonumber(L, index)));
      }
      return Convert::Ok;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      out->SetString(std::string_view(text, length));
      return Convert::Ok;
    }
    case LUA_TLIGHTUSERDATA:
      out->SetPointer(lua_touserdata(L, index));
      return Convert::Ok;
    case LUA_TUSERDATA: {
      ObjectBox* box = nullptr;
      if (IsObjectBox(L, index, &box)) {
        out->SetObject(box->object);
        return Convert::Ok;
      }
      auto* handle = static_cast<HandleBox*>(lua_touserdata(L, index));
      if (handle->magic == kHandleMagic) {
        out->SetHandle(handle->handle);
        return Convert::Ok;
      }
      return Convert::Unsupported;
    }
    case LUA_TTABLE: {
      const int table = lua_absindex(L, index);
      float v[3] = {0, 0, 0};
      if (!RawNumberField(L, table, LuaRuntime::KeyXSlot, &v[0]) || !RawNumberField(L, table, LuaRuntime::KeyYSlot, &v[1])) {
        return Convert::Unsupported;
      }
      const bool three = RawNumberField(L, table, LuaRuntime::KeyZSlot, &v[2]);
      ScriptClass* vectorClass = VectorClass(three);
      if (vectorClass == nullptr) return Convert::Unsupported;
      ScriptRef made;
      vm->CreateObject(vm->ObjectAllocator(), vectorClass, &made);
      float* floats = made.GetVector3();
      if (floats == nullptr) return Convert::Unsupported;
      floats[0] = v[0];
      floats[1] = v[1];
      if (three) floats[2] = v[2];
      out->AdoptObject(made.Detach());
      return Convert::Ok;
    }
    default:
      return Convert::Unsupported;
  }
}

void PushObject(lua_State* L, ScriptObject* object);

// Pushes a native value (may raise: call it with no C++ object alive in
// the caller's frame but the runtime's in-flight value).
void PushValue(lua_State* L, const ScriptValue& value) {
  switch (value.Tag()) {
    case ScriptValueTag::Empty: lua_pushnil(L); return;
    case ScriptValueTag::Int: lua_pushinteger(L, value.AsInt()); return;
    case ScriptValueTag::Bool: lua_pushboolean(L, value.AsBool() ? 1 : 0); return;
    case ScriptValueTag::Float: lua_pushnumber(L, static_cast<lua_Number>(value.AsFloat())); return;
    case ScriptValueTag::String: {
      const EngineString* text = value.AsString();
      lua_pushlstring(L, text->CStr(), text->Length());
      return;
    }
    case ScriptValueTag::Object: PushObject(L, value.AsObject()); return;
    case ScriptValueTag::Pointer: lua_pushlightuserdata(L, value.AsPointer()); return;
    case ScriptValueTag::Handle: {
      auto* box = static_cast<HandleBox*>(lua_newuserdatauv(L, sizeof(HandleBox), 0));
      box->magic = 0;
      new (&box->handle) VmHandle(*value.AsHandle());
      box->magic = kHandleMagic;
      PushSlot(L, LuaRuntime::HandleMetaSlot);
      lua_setmetatable(L, -2);
      return;
    }
  }
  lua_pushnil(L);
}

// Finalizers. Lua runs them with its hooks off, out of the budget's
// reach, so they release nothing themselves: what a release may run
// (native destructors, script members they call) runs later, at the next
// native call or the end of the outermost call, within a budget.
int HandleGc(lua_State* L) {
  auto* box = static_cast<HandleBox*>(lua_touserdata(L, 1));
  if (box != nullptr && box->magic == kHandleMagic) {
    box->magic = 0;
    RuntimeOf(L)->DeferRelease(nullptr, &box->handle);
    box->handle.~VmHandle();
  }
  return 0;
}

int ObjectGc(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  if (box == nullptr || box->magic != kObjectMagic) return 0;
  ScriptObject* object = box->object;
  box->object = nullptr;
  RuntimeOf(L)->DeferRelease(object, nullptr);
  return 0;
}

int ObjectToString(lua_State* L) {
  ObjectBox* box = nullptr;
  if (!IsObjectBox(L, 1, &box)) return 0;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(box->object);
  lua_pushfstring(L, "%s: %p", scriptClass != nullptr ? ReadableClassName(scriptClass) : "object",
                  static_cast<void*>(box->object));
  return 1;
}

void PushClassTable(lua_State* L, LuaRuntime::ClassInfo* info);

// The per-object table of an object (pushed), or nothing (false).
bool PushObjectData(lua_State* L, ScriptObject* object) {
  if (object == nullptr || !IsScriptedObject(object)) return false;
  PushSlot(L, LuaRuntime::ObjectDataSlot);
  lua_rawgetp(L, -1, object);
  lua_remove(L, -2);
  if (lua_type(L, -1) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  return false;
}

// True for an object of a Lua class (`derive`): its table has the class's
// metatable.
bool OfLuaClass(lua_State* L, ScriptObject* object) {
  if (!PushObjectData(L, object)) return false;
  const bool derived = lua_getmetatable(L, -1) != 0;
  lua_pop(L, derived ? 2 : 1);
  return derived;
}

// The per-object table, made when the object has none.
void PushOrMakeObjectData(lua_State* L, ScriptObject* object) {
  if (PushObjectData(L, object)) return;
  PushSlot(L, LuaRuntime::ObjectDataSlot);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
  MarkScriptedObject(object);
  LuaRuntime* runtime = RuntimeOf(L);
  runtime->EndPlain(runtime->InfoOf(ScriptVm::ClassOfObject(object)));
}

void PushVector(lua_State* L, const float* floats, int count) {
  lua_createtable(L, 0, count);
  lua_pushnumber(L, floats[0]);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, floats[1]);
  lua_setfield(L, -2, "y");
  if (count == 3) {
    lua_pushnumber(L, floats[2]);
    lua_setfield(L, -2, "z");
  }
}

void PushObject(lua_State* L, ScriptObject* object) {
  if (object == nullptr) {
    lua_pushnil(L);
    return;
  }
  ScriptClass* objectClass = ScriptVm::ClassOfObject(object);
  if (objectClass != nullptr && (objectClass == VectorClass(true) || objectClass == VectorClass(false))) {
    const float* floats = ScriptRef(object).GetVector3();
    if (floats != nullptr) {
      PushVector(L, floats, objectClass == VectorClass(true) ? 3 : 2);
      return;
    }
  }
  PushSlot(L, LuaRuntime::ObjectsSlot);
  lua_rawgetp(L, -1, object);
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = runtime->InfoOf(ScriptVm::ClassOfObject(object));
  auto* box = static_cast<ObjectBox*>(lua_newuserdatauv(L, sizeof(ObjectBox), 0));
  box->magic = kObjectMagic;
  box->object = object;
  object->AddRef();
  if (info != nullptr) {
    if (info->plain) {
      const ScriptContainerAccess* containers = GetScriptContainerAccess();
      if (containers != nullptr &&
          ((containers->arrayCount != nullptr && containers->arrayCount(object) >= 0) ||
           (containers->isMap != nullptr && containers->isMap(object)))) {
        runtime->EndPlain(info);
      }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->metaRef);
    lua_setmetatable(L, -2);
  }
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

// Pushes the in-flight value and lets it go.
void PushInflight(lua_State* L, LuaRuntime* runtime) {
  PushValue(L, runtime->inflight);
  runtime->inflight.Reset();
}

// ---------------------------------------------------------------------------
// Member resolution

enum class Resolved : uint8_t { None, Method, Declared, Property };

// The member hash of a key in a class (null: the global scope): an integer
// is the hash itself, a text the member its name table gives it, else its
// NameHash.
uint32_t KeyHash(lua_State* L, int key, const ScriptClass* scriptClass) {
  if (lua_type(L, key) == LUA_TNUMBER && lua_isinteger(L, key)) return static_cast<uint32_t>(lua_tointeger(L, key));
  size_t length = 0;
  const char* text = lua_tolstring(L, key, &length);
  return MemberHashOfName(scriptClass, std::string_view(text, length));
}

// A member's name for messages: the key as written, or for an integer key
// the member's readable name, else its hash.
const char* MemberLabel(lua_State* L, int key, const ScriptClass* scriptClass, uint32_t hash, char* buffer,
                        size_t size) {
  if (lua_type(L, key) == LUA_TSTRING) return lua_tostring(L, key);
  if (const char* name = ReadableMemberName(scriptClass, hash)) return name;
  std::snprintf(buffer, size, "0x%08x", static_cast<unsigned>(hash));
  return buffer;
}

int MethodCall(lua_State* L);

// A call site of a method or declared member: its member, what its last
// kind of call was and whether the checker took it.
struct CallSite {
  LuaRuntime::ClassInfo* info;  // null for the global scope
  uint32_t handle;
  uint64_t shape;
  uint64_t shapeClasses;
  uint32_t flipMask;
  bool checked;
  bool refused;
  // The member as bound at `version` (the VM's binding version).
  uint32_t version;
  VmMemberKind kind;
  ScriptMethodThunk thunk;
  // The arguments the member's checker takes as an enumeration, and the
  // enumeration's type-name hash for each: a number there is the
  // enumeration's value, checked against its declared range at every call.
  uint32_t enumMask;
  uint32_t enumHash[kMaxArguments];
};

// The resolution of `key` in a class's (or the global) scope, pushed: a
// closure for callable members, the handle (an integer) for properties,
// false for nothing.
Resolved Resolve(lua_State* L, LuaRuntime* runtime, LuaRuntime::ClassInfo* info, const ScriptScope* scope, int key,
                 int cacheRef, uint32_t* handleOut) {
  const int type = lua_type(L, key);
  if (type != LUA_TSTRING && !(type == LUA_TNUMBER && lua_isinteger(L, key))) {
    lua_pushboolean(L, 0);
    return Resolved::None;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef);
  const int cache = lua_gettop(L);
  lua_pushvalue(L, key);
  lua_rawget(L, cache);
  if (lua_type(L, -1) != LUA_TNIL) {
    lua_remove(L, cache);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      *handleOut = 0;  // the closure's own
      return Resolved::Method;
    }
    if (lua_type(L, -1) == LUA_TNUMBER) {
      *handleOut = static_cast<uint32_t>(lua_tointeger(L, -1));
      return Resolved::Property;
    }
    return Resolved::None;
  }
  lua_pop(L, 1);
  const ScriptClass* scriptClass = info != nullptr ? info->cls.Get() : nullptr;
  VmMemberInfo member = runtime->Vm()->FindMember(scope, KeyHash(L, key, scriptClass));
  if (member.kind == VmMemberKind::None && scriptClass != nullptr) {
    // A member of a class the class's natives extend serves its objects
    // too (a label has the element's members), the nearest base first.
    for (const ClassRef& base : info->bases) {
      if (member.kind != VmMemberKind::None) break;
      if (base) member = runtime->Vm()->FindMember(base->Scope(), KeyHash(L, key, base.Get()));
    }
  }
  Resolved resolved = Resolved::None;
  lua_pushvalue(L, key);
  if (member.kind == VmMemberKind::Method || member.kind == VmMemberKind::Declared) {
    auto* site = static_cast<CallSite*>(lua_newuserdatauv(L, sizeof(CallSite), 0));
    *site = CallSite{info, member.handle, 0, 0, 0, false, false, 0, VmMemberKind::None, nullptr, 0, {}};
    char hashName[16];
    lua_pushstring(L, MemberLabel(L, key, scriptClass, member.nameHash, hashName, sizeof(hashName)));
    lua_pushcclosure(L, &MethodCall, 2);
    resolved = member.kind == VmMemberKind::Method ? Resolved::Method : Resolved::Declared;
  } else if (member.kind == VmMemberKind::Property) {
    lua_pushinteger(L, member.handle);
    resolved = Resolved::Property;
  } else {
    lua_pushboolean(L, 0);
  }
  *handleOut = member.handle;
  if (info != nullptr && (resolved == Resolved::Method || resolved == Resolved::Declared)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->methodsRef);
    lua_pushvalue(L, key);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  lua_pushvalue(L, -1);
  lua_insert(L, cache);  // the result below the cache
  lua_rawset(L, cache + 1);
  lua_pop(L, 1);
  return resolved;
}

// Raw look-up along a script object's table and its Lua classes up to and
// including the native class table; pushes the value (nil for none).
void LuaLookup(lua_State* L, int table, int key) {
  lua_pushvalue(L, table);
  for (int depth = 0; depth < 32 && lua_type(L, -1) == LUA_TTABLE; ++depth) {
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TNIL) {
      lua_remove(L, -2);
      return;
    }
    lua_pop(L, 1);
    // A native class table ends the chain.
    GetSide(L, &kClassInfoField, -1);
    const bool native = lua_type(L, -1) != LUA_TNIL;
    lua_pop(L, 1);
    if (native || !lua_getmetatable(L, -1)) break;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_remove(L, -2);
  }
  lua_pop(L, 1);
  lua_pushnil(L);
}

LuaRuntime::ClassInfo* InfoUpvalue(lua_State* L) {
  return static_cast<LuaRuntime::ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int RaiseMessage(lua_State* L, const char* message) { return luaL_error(L, "%s", message); }

// An expected type's text for a script's reader: a class named by its hash
// ("class 9995b10a") by its readable name, the vector classes as the
// tables scripts pass for them.
const char* ReadableType(const char* text, char* buffer, size_t size) {
  if (text == nullptr || text[0] == '\0') return "another type";
  unsigned hash = 0;
  char tail = 0;
  const bool isClass = std::sscanf(text, "class %8x%c", &hash, &tail) == 1;
  if (!isClass && std::sscanf(text, "enum %8x%c", &hash, &tail) != 1) return text;
  if (isClass) {
    const ScriptClass* three = VectorClass(true);
    const ScriptClass* two = VectorClass(false);
    if (three != nullptr && three->NameHash() == hash) return "vector";
    if (two != nullptr && two->NameHash() == hash) return "vector2";
    if (hash == ScriptType::Vector3ClassHash) return "vector";
  }
  const char* name = ScriptClassName(hash);
  if (name == nullptr) return text;
  std::snprintf(buffer, size, "%s%s", isClass ? "" : "enum ", name);
  return buffer;
}

// What a script passed, for messages: an object by its class, a vector
// table as a vector, else the Lua type.
const char* GivenType(lua_State* L, int index) {
  ObjectBox* box = nullptr;
  if (IsObjectBox(L, index, &box)) {
    const ScriptClass* scriptClass = box->object != nullptr ? ScriptVm::ClassOfObject(box->object) : nullptr;
    return scriptClass != nullptr ? ReadableClassName(scriptClass) : "object";
  }
  if (lua_type(L, index) == LUA_TTABLE) {
    float unused = 0;
    const int table = lua_absindex(L, index);
    if (RawNumberField(L, table, LuaRuntime::KeyXSlot, &unused) && RawNumberField(L, table, LuaRuntime::KeyYSlot, &unused)) {
      return RawNumberField(L, table, LuaRuntime::KeyZSlot, &unused) ? "vector" : "vector2";
    }
  }
  return luaL_typename(L, index);
}

// The VM's current error as a Lua error naming the site. A running call's
// argument-type report is told as a script counts its arguments (from 1,
// `first` the stack index of the first of `argc`), with what it was given;
// for a property's setter (`setter`) the value is the one argument.
int RaiseVmError(lua_State* L, ScriptVm* vm, const ScriptClass* scriptClass, const char* key, int first = 0,
                 int argc = 0, bool setter = false) {
  char site[256];
  SiteName(site, sizeof(site), scriptClass, key);
  char message[768];
  const int32_t index = vm->ReportedArgument();
  if (vm->GetError().code == ScriptErrorArgumentType && first > 0 && index >= 0 && index < argc) {
    char buffer[160];
    const char* expected = ReadableType(vm->ReportedArgumentType().CStr(), buffer, sizeof(buffer));
    if (setter) {
      std::snprintf(message, sizeof(message), "%s: %s expected, got %s", site, expected, GivenType(L, first + index));
    } else {
      std::snprintf(message, sizeof(message), "%s: argument %d: %s expected, got %s", site, index + 1, expected,
                    GivenType(L, first + index));
    }
  } else {
    std::snprintf(message, sizeof(message), "%s: %s", site, vm->GetError().message.CStr());
  }
  return RaiseMessage(L, message);
}

const char* KeyText(lua_State* L, int key, const ScriptClass* scriptClass, char* buffer, size_t size) {
  return MemberLabel(L, key, scriptClass, KeyHash(L, key, scriptClass), buffer, size);
}

bool RunAccessor(ScriptVm* vm, const VmMemberInfo& member, ScriptObject* object, bool set, ScriptValue* value) {
  return LuaRuntime::RunAccessor(vm, member, object, set, value);
}

// A property's accessor reads its object's native part as its class's: an
// object the class's metatable reached but that is no longer of the class
// (moved to another, or let go of) never reaches it.
int RefuseForeignSelf(lua_State* L, LuaRuntime::ClassInfo* info, ScriptObject* object, int key) {
  const ScriptClass* objectClass = object != nullptr ? ScriptVm::ClassOfObject(object) : nullptr;
  if (objectClass != nullptr && SelfFitsClass(objectClass, info->cls.Get())) return 0;
  char buffer[16];
  return luaL_error(L, "%s.%s: self: %s expected, got %s", ReadableClassName(info->cls.Get()),
                    KeyText(L, key, info->cls.Get(), buffer, sizeof(buffer)), ReadableClassName(info->cls.Get()),
                    objectClass != nullptr ? ReadableClassName(objectClass) : "nil");
}

int GetProperty(lua_State* L, LuaRuntime* runtime, LuaRuntime::ClassInfo* info, ScriptObject* object, uint32_t handle,
                int key) {
  RefuseForeignSelf(L, info, object, key);
  bool pending = false;
  {
    const VmMemberInfo member = runtime->Vm()->MemberByHandle(handle);
    ScriptValue value;
    pending = member.getter == nullptr || RunAccessor(runtime->Vm(), member, object, false, &value);
    value.MoveInto(&runtime->inflight);
  }
  if (pending) {
    runtime->inflight.Reset();
    char buffer[16];
    const char* name = KeyText(L, key, info->cls.Get(), buffer, sizeof(buffer));
    if (runtime->Vm()->GetError().code == 0) {
      return luaL_error(L, "%s.%s cannot be read", ReadableClassName(info->cls.Get()), name);
    }
    return RaiseVmError(L, runtime->Vm(), info->cls.Get(), name);
  }
  PushInflight(L, runtime);
  return 1;
}

int SetProperty(lua_State* L, LuaRuntime* runtime, LuaRuntime::ClassInfo* info, ScriptObject* object, uint32_t handle,
                int key, int valueIndex) {
  RefuseForeignSelf(L, info, object, key);
  bool pending = false;
  Convert converted = Convert::Ok;
  bool readOnly = false;
  {
    ScriptVm* vm = runtime->Vm();
    const VmMemberInfo member = vm->MemberByHandle(handle);
    if (member.setter == nullptr) {
      readOnly = true;
    } else {
      const bool number = lua_type(L, valueIndex) == LUA_TNUMBER;
      bool flip = info->flippedProperties.count(handle) != 0;
      ScriptValue value;
      converted = ToValue(L, vm, valueIndex, flip, &value);
      if (converted == Convert::Ok) {
        const ScriptVm::RecordMarks marks = vm->MarkRecords();
        pending = RunAccessor(vm, member, object, true, &value);
        // A number of the other kind than the setter reads: tried once the
        // other way, the first trial's report dropped.
        if (pending && number && vm->GetError().code == ScriptErrorArgumentType) {
          ScriptValue other;
          if (ToValue(L, vm, valueIndex, !flip, &other) == Convert::Ok) {
            const ScriptVm::RecordMarks retry = vm->MarkRecords();
            if (!RunAccessor(vm, member, object, true, &other)) {
              vm->RewindRecords(marks);
              vm->ClearError();
              pending = false;
              if (flip) {
                info->flippedProperties.erase(handle);
              } else {
                info->flippedProperties.insert(handle);
              }
            } else {
              vm->RewindRecords(retry);
            }
          }
        }
      }
    }
  }
  char buffer[16];
  const char* name = KeyText(L, key, info->cls.Get(), buffer, sizeof(buffer));
  if (readOnly) return luaL_error(L, "%s.%s is read-only", ReadableClassName(info->cls.Get()), name);
  if (converted != Convert::Ok) {
    return luaL_error(L, "%s.%s: a %s value cannot be given to native code", ReadableClassName(info->cls.Get()), name,
                      luaL_typename(L, valueIndex));
  }
  if (pending) return RaiseVmError(L, runtime->Vm(), info->cls.Get(), name, valueIndex, 1, true);
  return 0;
}

const ScriptScope* ScopeOf(LuaRuntime::ClassInfo* info) { return info->cls->Scope(); }

void RefreshCache(lua_State* L, LuaRuntime::ClassInfo* info, uint32_t version) {
  if (info->cacheVersion == version) return;
  luaL_unref(L, LUA_REGISTRYINDEX, info->cacheRef);
  lua_newtable(L);
  info->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  info->cacheVersion = version;
}

uint32_t BindVersionOf(ScriptVm* vm) { return LuaRuntime::BindVersion(vm); }

// A name an object of a native class reads that neither the class, its
// bases nor the object has: an error, as writing it is.
int NoSuchName(lua_State* L, LuaRuntime::ClassInfo* info) {
  char buffer[16];
  return luaL_error(L, "%s has no property '%s'", ReadableClassName(info->cls.Get()),
                    KeyText(L, 2, info->cls.Get(), buffer, sizeof(buffer)));
}

int ObjectIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = InfoUpvalue(L);
  // Only the objects' own metatable (locked against scripts) holds this
  // function, so the first argument is an object box.
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  if (box == nullptr || box->magic != kObjectMagic) return 0;
  ScriptObject* object = box->object;
  const int keyType = lua_type(L, 2);
  // The common case first: a method of a plain object, resolved before.
  if (keyType == LUA_TSTRING && !IsScriptedObject(object) && info->cacheVersion == BindVersionOf(runtime->Vm())) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->cacheRef);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) == LUA_TFUNCTION) return 1;
    lua_settop(L, 2);
  }
  const ScriptContainerAccess* containers = GetScriptContainerAccess();
  if (containers != nullptr && object != nullptr && keyType == LUA_TNUMBER && containers->arrayCount != nullptr &&
      containers->arrayCount(object) >= 0) {
    lua_Integer index = lua_tointeger(L, 2);
    const ScriptValue* element =
        index >= 1 && index <= INT32_MAX ? containers->arrayAt(object, static_cast<int32_t>(index - 1)) : nullptr;
    if (element == nullptr) return 0;
    PushValue(L, *element);
    return 1;
  }
  if (PushObjectData(L, object)) {
    LuaLookup(L, lua_gettop(L), 2);
    if (lua_type(L, -1) != LUA_TNIL) return 1;
    lua_pop(L, 2);
  }
  RefreshCache(L, info, BindVersionOf(runtime->Vm()));
  uint32_t handle = 0;
  const Resolved resolved = Resolve(L, runtime, info, ScopeOf(info), 2, info->cacheRef, &handle);
  if (resolved == Resolved::Method || resolved == Resolved::Declared) return 1;
  lua_pop(L, 1);
  if (resolved == Resolved::Property) return GetProperty(L, runtime, info, object, handle, 2);
  if (containers != nullptr && object != nullptr && lua_type(L, 2) == LUA_TSTRING && containers->isMap != nullptr &&
      containers->isMap(object)) {
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    const ScriptValue* item = containers->mapFind(object, std::string_view(key, length));
    if (item == nullptr) return 0;
    PushValue(L, *item);
    return 1;
  }
  // Functions scripts put on the class table.
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->tableRef);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_type(L, -1) == LUA_TNIL && lua_type(L, 2) == LUA_TSTRING && !OfLuaClass(L, object)) return NoSuchName(L, info);
  return 1;
}

// A key the methods table of a plain class has not resolved yet (the
// table is argument 1): a member of the class, else a function scripts put
// on the class table. Plain classes have no properties, fields or items.
int MethodMiss(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = InfoUpvalue(L);
  RefreshCache(L, info, BindVersionOf(runtime->Vm()));
  uint32_t handle = 0;
  const Resolved resolved = Resolve(L, runtime, info, ScopeOf(info), 2, info->cacheRef, &handle);
  if (resolved == Resolved::Method || resolved == Resolved::Declared) return 1;
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->tableRef);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  // A plain class's objects keep no values of their own (one that does
  // leaves the plain look-up), so a name found nowhere is a misspelling.
  if (lua_type(L, -1) == LUA_TNIL && lua_type(L, 2) == LUA_TSTRING) return NoSuchName(L, info);
  return 1;
}

bool IsFunctionOfDeclared(lua_State* L, LuaRuntime* runtime, const ScriptClass* scriptClass, const ScriptScope* scope,
                          int key, int value, uint32_t* hash) {
  if (lua_type(L, value) != LUA_TFUNCTION) return false;
  if (lua_type(L, key) != LUA_TSTRING && !(lua_type(L, key) == LUA_TNUMBER && lua_isinteger(L, key))) return false;
  const VmMemberInfo member = runtime->Vm()->FindMember(scope, KeyHash(L, key, scriptClass));
  *hash = member.nameHash;
  return member.kind == VmMemberKind::Declared;
}

int ObjectNewIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = InfoUpvalue(L);
  ObjectBox* box = nullptr;
  if (!IsObjectBox(L, 1, &box) || box->object == nullptr) return 0;
  ScriptObject* object = box->object;
  const ScriptContainerAccess* containers = GetScriptContainerAccess();
  if (containers != nullptr && lua_type(L, 2) == LUA_TNUMBER && containers->arrayCount != nullptr &&
      containers->arrayCount(object) >= 0) {
    const lua_Integer index = lua_tointeger(L, 2);
    bool stored = false;
    Convert converted = Convert::Ok;
    {
      ScriptValue value;
      converted = ToValue(L, runtime->Vm(), 3, false, &value);
      stored = converted == Convert::Ok && index >= 1 && index <= INT32_MAX &&
               containers->arraySet(object, static_cast<int32_t>(index - 1), value);
    }
    if (!stored) return luaL_error(L, "array index %I cannot be stored", index);
    return 0;
  }
  RefreshCache(L, info, BindVersionOf(runtime->Vm()));
  uint32_t handle = 0;
  const Resolved resolved = Resolve(L, runtime, info, ScopeOf(info), 2, info->cacheRef, &handle);
  lua_pop(L, 1);
  if (resolved == Resolved::Property) return SetProperty(L, runtime, info, object, handle, 2, 3);
  if (resolved == Resolved::Method) {
    char buffer[16];
    return luaL_error(L, "%s.%s is a native method", ReadableClassName(info->cls.Get()),
                      KeyText(L, 2, info->cls.Get(), buffer, sizeof(buffer)));
  }
  if (containers != nullptr && lua_type(L, 2) == LUA_TSTRING && containers->isMap != nullptr &&
      containers->isMap(object)) {
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    bool stored = false;
    {
      ScriptValue value;
      stored = ToValue(L, runtime->Vm(), 3, false, &value) == Convert::Ok &&
               containers->mapSet(object, std::string_view(key, length), value);
    }
    if (!stored) return luaL_error(L, "map item %s cannot be stored", key);
    return 0;
  }
  uint32_t hash = 0;
  if (resolved == Resolved::Declared && IsFunctionOfDeclared(L, runtime, info->cls.Get(), ScopeOf(info), 2, 3, &hash)) {
    runtime->EnsureImplemented(info->cls->Scope(), hash, L, 2);
  }
  if (resolved == Resolved::None && lua_type(L, 3) != LUA_TFUNCTION && !OfLuaClass(L, object)) {
    // An object of a native class keeps no values the class does not
    // have: a misspelt property would be stored and read back, while
    // native code never sees it. (A function is a script's own member of
    // the object; an object of a Lua class keeps fields of its own.)
    char buffer[16];
    return luaL_error(L, "%s has no property '%s'", ReadableClassName(info->cls.Get()),
                      KeyText(L, 2, info->cls.Get(), buffer, sizeof(buffer)));
  }
  PushOrMakeObjectData(L, object);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, -3);
  return 0;
}

int ObjectLength(lua_State* L) {
  ObjectBox* box = nullptr;
  const ScriptContainerAccess* containers = GetScriptContainerAccess();
  if (!IsObjectBox(L, 1, &box) || box->object == nullptr || containers == nullptr || containers->arrayCount == nullptr) {
    return luaL_error(L, "the object has no length");
  }
  const int32_t count = containers->arrayCount(box->object);
  if (count < 0) return luaL_error(L, "the object has no length");
  lua_pushinteger(L, count);
  return 1;
}

// ---------------------------------------------------------------------------
// Calls of native methods

uint64_t ArgumentCode(lua_State* L, int index, int type, uint64_t* classes) {
  switch (type) {
    case LUA_TNIL: return 1;
    case LUA_TBOOLEAN: return 2;
    case LUA_TNUMBER: return lua_isinteger(L, index) ? 3 : 4;
    case LUA_TSTRING: return 5;
    case LUA_TUSERDATA: {
      ObjectBox* box = nullptr;
      if (IsObjectBox(L, index, &box)) {
        *classes = *classes * 1000003u + reinterpret_cast<uintptr_t>(ScriptVm::ClassOfObject(box->object));
        return 6;
      }
      return 7;
    }
    case LUA_TTABLE: return lua_rawlen(L, index) == 0 ? 8 : 9;
    default: return 10;
  }
}

// The type a call site would give a Lua value.
ScriptType TypeOf(lua_State* L, int index, bool flip) {
  switch (lua_type(L, index)) {
    case LUA_TNIL: return ScriptType(ScriptTypeKind::OtherObject);
    case LUA_TBOOLEAN: return ScriptType::Bool();
    case LUA_TNUMBER: return (lua_isinteger(L, index) != 0) != flip ? ScriptType::Int() : ScriptType::Float();
    case LUA_TSTRING: return ScriptType::String();
    case LUA_TUSERDATA: {
      ObjectBox* box = nullptr;
      if (IsObjectBox(L, index, &box)) {
        ScriptClass* scriptClass = ScriptVm::ClassOfObject(box->object);
        ScriptType type;
        if (scriptClass != nullptr) type.SetObject(scriptClass);
        return type;
      }
      return ScriptType(ScriptTypeKind::Any);
    }
    case LUA_TTABLE: {
      float unused = 0;
      const int table = lua_absindex(L, index);
      if (RawNumberField(L, table, LuaRuntime::KeyXSlot, &unused) && RawNumberField(L, table, LuaRuntime::KeyYSlot, &unused)) {
        const bool three = RawNumberField(L, table, LuaRuntime::KeyZSlot, &unused);
        ScriptClass* vectorClass = VectorClass(three);
        ScriptType type;
        if (vectorClass != nullptr) type.SetObject(vectorClass);
        return type;
      }
      return ScriptType(ScriptTypeKind::Any);
    }
    default: return ScriptType(ScriptTypeKind::Any);
  }
}

enum class CheckOutcome : uint8_t { Taken, Refused };

// Runs the member's checker for the call's argument kinds, trying the
// other number kind for an argument the checker refuses as a number, or,
// where the checker expects an enumeration, the number as that
// enumeration's value (a Lua value has no enumeration type of its own).
// Writes the refusal's text into `message`.
CheckOutcome CheckCall(lua_State* L, ScriptVm* vm, const VmMemberInfo& member, CallSite* site, int first, int argc,
                       char* message, size_t size, const char* siteName) {
  site->enumMask = 0;
  if (member.checker == nullptr) {
    site->flipMask = 0;
    return CheckOutcome::Taken;
  }
  ScriptType types[kMaxArguments];
  uint32_t tried = 0, flips = 0, enums = 0;
  uint32_t enumHashes[kMaxArguments] = {};
  for (int i = 0; i < argc; ++i) types[i] = TypeOf(L, first + i, false);
  const ScriptType voidResult = ScriptType::Void();
  for (int attempt = 0; attempt <= argc; ++attempt) {
    ScriptCheckContext context(vm, &voidResult, types, argc, false);
    context.SetQuiet();
    if (!member.checker(&context)) {
      site->flipMask = flips;
      site->enumMask = enums;
      for (int i = 0; i < argc; ++i) site->enumHash[i] = enumHashes[i];
      return CheckOutcome::Taken;
    }
    const int index = context.FirstReportIndex();
    // A Lua value has no static type of its own: an argument the checker
    // wants as a value of any type is one, whatever the script passed.
    const char* wanted = context.FirstReportType();
    if (index >= 0 && index < argc && (tried & (1u << index)) == 0 && wanted != nullptr &&
        std::strcmp(wanted, "any") == 0) {
      tried |= 1u << index;
      types[index] = ScriptType(ScriptTypeKind::Any);
      continue;
    }
    if (index >= 0 && index < argc && lua_type(L, first + index) == LUA_TNUMBER && (tried & (1u << index)) == 0) {
      tried |= 1u << index;
      uint32_t enumHash = 0;
      if (context.FirstReportEnumeration(&enumHash)) {
        // The number as the enumeration's value: an integer as it is, a
        // float only when whole (the conversion refuses a fraction).
        types[index] = ScriptType::OfHash(ScriptTypeKind::Enum, enumHash);
        enums |= 1u << index;
        enumHashes[index] = enumHash;
        if (lua_isinteger(L, first + index) == 0) flips |= 1u << index;
      } else {
        flips |= 1u << index;
        types[index] = TypeOf(L, first + index, true);
      }
      continue;
    }
    // Refused: the report a call site would make is recorded, with the
    // numbers as the tries above took them, so that it names the argument
    // that no kind of number or value fits (not a number before it that
    // fits as the other kind).
    ScriptCheckContext recorded(vm, &voidResult, types, argc, false);
    member.checker(&recorded);
    if (recorded.FirstReportIndex() >= 0) {
      char buffer[160];
      std::snprintf(message, size, "%s: argument %d: %s expected, got %s", siteName, recorded.FirstReportIndex() + 1,
                    ReadableType(recorded.FirstReportType(), buffer, sizeof(buffer)),
                    GivenType(L, first + recorded.FirstReportIndex()));
    } else if (recorded.FirstExpectedCount() >= 0) {
      std::snprintf(message, size, "%s: %d arguments given, %d expected", siteName, argc, recorded.FirstExpectedCount());
    } else {
      std::snprintf(message, size, "%s: the call was refused", siteName);
    }
    return CheckOutcome::Refused;
  }
  std::snprintf(message, size, "%s: the call was refused", siteName);
  return CheckOutcome::Refused;
}

// The values of one call, made in place for the call's count only.
struct CallValues {
  alignas(ScriptValue) unsigned char bytes[kMaxArguments * sizeof(ScriptValue)];
  int count = 0;
  ScriptValue* Values() { return reinterpret_cast<ScriptValue*>(bytes); }
  ScriptValue* Add() { return ::new (static_cast<void*>(Values() + count++)) ScriptValue(); }
  CallValues() = default;
  CallValues(const CallValues&) = delete;
  CallValues& operator=(const CallValues&) = delete;
  ~CallValues() {
    for (int i = 0; i < count; ++i) Values()[i].~ScriptValue();
  }
};

int MethodCall(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  if (runtime->HasPending()) runtime->ReleasePending();
  auto* site = static_cast<CallSite*>(lua_touserdata(L, lua_upvalueindex(1)));
  const ScriptClass* scriptClass = site->info != nullptr ? site->info->cls.Get() : nullptr;
  const int top = lua_gettop(L);
  const int first = site->info != nullptr ? 2 : 1;
  const int argc = top - first + 1 < 0 ? 0 : top - first + 1;
  if (argc > kMaxArguments) {
    return luaL_error(L, "%s: too many arguments (%d)", lua_tostring(L, lua_upvalueindex(2)), argc);
  }
  ScriptObject* self = nullptr;
  if (site->info != nullptr) {
    ObjectBox* box = nullptr;
    if (IsObjectBox(L, 1, &box)) {
      self = box->object;
    } else if (lua_type(L, 1) != LUA_TNIL && lua_type(L, 1) != LUA_TNONE) {
      return luaL_error(L, "%s.%s: self is a %s, not an object (call it with ':')", ReadableClassName(scriptClass),
                        lua_tostring(L, lua_upvalueindex(2)), luaL_typename(L, 1));
    }
    // Every class member's thunk reads its self's native part as its own
    // class's: an object of another class (a script may pass any as the
    // first argument of `Class.Member(obj, ...)`) or none never reaches it.
    // A derived class's object (a Lua class over the class, a declared
    // parent or native base) is the class's.
    const ScriptClass* selfClass = self != nullptr ? ScriptVm::ClassOfObject(self) : nullptr;
    if (selfClass == nullptr || !SelfFitsClass(selfClass, scriptClass)) {
      runtime->Vm()->ReportBadSelf(self, argc, nullptr);
      runtime->Vm()->ClearError();
      return luaL_error(L, "%s.%s: self: %s expected, got %s", ReadableClassName(scriptClass),
                        lua_tostring(L, lua_upvalueindex(2)), ReadableClassName(scriptClass),
                        selfClass != nullptr ? ReadableClassName(selfClass) : "nil");
    }
  }
  ScriptVm* vm = runtime->Vm();
  const uint32_t version = LuaRuntime::BindVersion(vm);
  if (site->version != version) {
    const VmMemberInfo member = vm->MemberByHandle(site->handle);
    site->kind = member.kind;
    site->thunk = member.thunk;
    site->version = version;
    site->checked = false;
    site->refused = false;
  }
  if (site->kind == VmMemberKind::None || site->kind == VmMemberKind::Property) {
    return luaL_error(L, "%s: the member is gone", lua_tostring(L, lua_upvalueindex(2)));
  }
  // The kind of call: looked at again only when it changes.
  uint64_t classes = 0;
  uint64_t shape = static_cast<uint64_t>(argc);
  int types[kMaxArguments];
  for (int i = 0; i < argc; ++i) {
    types[i] = lua_type(L, first + i);
    const uint64_t code = ArgumentCode(L, first + i, types[i], &classes);
    if (types[i] == LUA_TNUMBER) types[i] = code == 3 ? kIntegerType : kFloatType;
    shape = (shape << 4) ^ (shape >> 60) ^ code;
  }
  char message[768];
  message[0] = '\0';
  bool refused = false;
  if (!site->checked || site->shape != shape || site->shapeClasses != classes) {
    const VmMemberInfo member = vm->MemberByHandle(site->handle);
    char siteName[256];
    SiteName(siteName, sizeof(siteName), scriptClass, lua_tostring(L, lua_upvalueindex(2)));
    refused = CheckCall(L, vm, member, site, first, argc, message, sizeof(message), siteName) == CheckOutcome::Refused;
    site->shape = shape;
    site->shapeClasses = classes;
    site->checked = !refused;
  }
  if (refused) return RaiseMessage(L, message);
  // An enumeration's value outside the range its module declared.
  for (int i = 0; i < argc && site->enumMask != 0; ++i) {
    int32_t low = 0, high = 0;
    if ((site->enumMask & (1u << i)) == 0 || !ScriptVm::EnumerationRange(site->enumHash[i], &low, &high)) continue;
    const lua_Number number = lua_tonumber(L, first + i);
    if (number >= static_cast<lua_Number>(low) && number <= static_cast<lua_Number>(high)) continue;
    char siteName[256];
    SiteName(siteName, sizeof(siteName), scriptClass, lua_tostring(L, lua_upvalueindex(2)));
    char given[32];
    if (lua_isinteger(L, first + i) != 0) {
      std::snprintf(given, sizeof(given), "%lld", static_cast<long long>(lua_tointeger(L, first + i)));
    } else {
      std::snprintf(given, sizeof(given), "%.17g", static_cast<double>(number));
    }
    std::snprintf(message, sizeof(message), "%s: argument %d: %s is outside the range %d to %d of enum %08x", siteName,
                  i + 1, given, static_cast<int>(low), static_cast<int>(high), static_cast<unsigned>(site->enumHash[i]));
    return RaiseMessage(L, message);
  }
  const bool declared = site->kind == VmMemberKind::Declared;
  bool pending = false;
  bool pushed = false;
  int badArgument = -1;
  Convert converted = Convert::Ok;
  {
    CallValues argv;
    for (int i = 0; i < argc && converted == Convert::Ok; ++i) {
      ScriptValue* value = argv.Add();
      // Integers as the thunk takes them, without the general conversion.
      if (types[i] == kIntegerType && (site->flipMask & (1u << i)) == 0) {
        const lua_Integer number = lua_tointeger(L, first + i);
        if (number >= INT32_MIN && number <= INT32_MAX) {
          value->SetInt(static_cast<int32_t>(number));
          continue;
        }
      }
      converted = ToValue(L, vm, first + i, (site->flipMask & (1u << i)) != 0, value, types[i]);
      if (converted != Convert::Ok) badArgument = i;
    }
    if (converted == Convert::Ok) {
      // The result waits here: the call may run scripts that pass their
      // own results through the in-flight value.
      ScriptValue result;
      if (declared) {
        vm->CallMember(self, site->handle, argc, argv.Values(), &result);
      } else if (site->thunk == nullptr) {
        pending = true;
      } else {
        pending = LuaRuntime::CallThunk(vm, site->thunk, self, argc, argv.Values(), &result);
      }
      // Numbers, booleans and nothing push without allocating, so without
      // raising: they go onto the stack from here.
      if (!pending) {
        switch (result.Tag()) {
          case ScriptValueTag::Int: lua_pushinteger(L, result.AsInt()); pushed = true; break;
          case ScriptValueTag::Float: lua_pushnumber(L, static_cast<lua_Number>(result.AsFloat())); pushed = true; break;
          case ScriptValueTag::Bool: lua_pushboolean(L, result.AsBool() ? 1 : 0); pushed = true; break;
          case ScriptValueTag::Empty: lua_pushnil(L); pushed = true; break;
          default: result.MoveInto(&runtime->inflight); break;
        }
      }
    }
  }
  if (pushed) return 1;
  if (converted != Convert::Ok) {
    char siteName[256];
    SiteName(siteName, sizeof(siteName), scriptClass, lua_tostring(L, lua_upvalueindex(2)));
    const char* why = converted == Convert::OutOfRange    ? "is out of the 32-bit range"
                      : converted == Convert::NotIntegral ? "is no whole number"
                                                          : "cannot be given to native code";
    return luaL_error(L, "%s: argument %d (%s) %s", siteName, badArgument + 1, luaL_typename(L, first + badArgument),
                      why);
  }
  if (pending) {
    runtime->inflight.Reset();
    return RaiseVmError(L, vm, scriptClass, lua_tostring(L, lua_upvalueindex(2)), first, argc);
  }
  PushInflight(L, runtime);
  return 1;
}

// ---------------------------------------------------------------------------
// Classes

int NewObject(lua_State* L);
int ClassIndex(lua_State* L);
int ClassNewIndex(lua_State* L);

LuaRuntime::ClassInfo* ClassInfoOfTable(lua_State* L, int table) {
  GetSide(L, &kClassInfoField, table);
  auto* info = static_cast<LuaRuntime::ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return info;
}

int ClassIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = ClassInfoOfTable(L, 1);
  if (info == nullptr) return 0;
  if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "new") == 0) {
    lua_pushlightuserdata(L, info);
    lua_pushnil(L);
    lua_pushcclosure(L, &NewObject, 2);
    return 1;
  }
  RefreshCache(L, info, BindVersionOf(runtime->Vm()));
  uint32_t handle = 0;
  const Resolved resolved = Resolve(L, runtime, info, ScopeOf(info), 2, info->cacheRef, &handle);
  if (resolved == Resolved::Method || resolved == Resolved::Declared) return 1;
  return 0;
}

// The native class a Lua class table derives from (walking its parents).
LuaRuntime::ClassInfo* NativeOf(lua_State* L, int table) {
  GetSide(L, &kNativeOfField, table);
  auto* info = static_cast<LuaRuntime::ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return info != nullptr ? info : ClassInfoOfTable(L, table);
}

// A function put on a native class's table or on a Lua class derived from
// one: a function of a declared member's name implements it.
int ClassNewIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  LuaRuntime::ClassInfo* info = NativeOf(L, 1);
  uint32_t hash = 0;
  if (info != nullptr && IsFunctionOfDeclared(L, runtime, info->cls.Get(), ScopeOf(info), 2, 3, &hash)) {
    runtime->EnsureImplemented(info->cls->Scope(), hash, L, 2);
  }
  lua_rawset(L, 1);
  return 0;
}

// new(...): a native object of the class; for a Lua class, its objects use
// the class's functions and `init` runs with the arguments.
int NewObject(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  if (runtime->HasPending()) runtime->ReleasePending();
  auto* info = static_cast<LuaRuntime::ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  const bool derived = lua_type(L, lua_upvalueindex(2)) == LUA_TTABLE;
  ScriptObject* made = nullptr;
  {
    ScriptRef object;
    runtime->Vm()->CreateObject(runtime->Vm()->ObjectAllocator(), info->cls.Get(), &object);
    made = object.Detach();
  }
  if (made == nullptr) return luaL_error(L, "%s.new: no object could be made", ReadableClassName(info->cls.Get()));
  runtime->inflight.AdoptObject(made);
  PushObject(L, made);
  runtime->inflight.Reset();
  const int object = lua_gettop(L);
  if (derived) {
    PushOrMakeObjectData(L, made);
    const int data = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    GetSide(L, &kInstanceMetaField, -1);
    lua_remove(L, -2);
    lua_setmetatable(L, data);
    lua_pushliteral(L, "init");
    LuaLookup(L, data, lua_gettop(L));
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      lua_pushvalue(L, object);
      for (int i = 1; i < object; ++i) lua_pushvalue(L, i);
      lua_call(L, object, 0);
    } else {
      lua_pop(L, 1);
    }
    lua_settop(L, object);
  }
  return 1;
}

// derive(base): a Lua class over a native class (its table or name) or
// over another Lua class.
int Derive(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  if (lua_type(L, 1) == LUA_TSTRING) {
    lua_getglobal(L, lua_tostring(L, 1));
    lua_replace(L, 1);
  }
  luaL_checktype(L, 1, LUA_TTABLE);
  LuaRuntime::ClassInfo* native = NativeOf(L, 1);
  if (native == nullptr) return luaL_error(L, "derive: the base is no class");
  lua_newtable(L);  // the class
  const int table = lua_gettop(L);
  lua_pushlightuserdata(L, native);
  SetSide(L, &kNativeOfField, table);
  lua_createtable(L, 0, 3);  // its metatable
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &ClassNewIndex);
  lua_setfield(L, -2, "__newindex");
  LockMetatable(L);
  lua_setmetatable(L, table);
  lua_createtable(L, 0, 2);  // its objects' table's metatable
  lua_pushvalue(L, table);
  lua_setfield(L, -2, "__index");
  LockMetatable(L);
  SetSide(L, &kInstanceMetaField, table);
  lua_pushliteral(L, "new");
  lua_pushlightuserdata(L, native);
  lua_pushvalue(L, table);
  lua_pushcclosure(L, &NewObject, 2);
  lua_rawset(L, table);
  (void)runtime;
  return 1;
}

void PushClassTable(lua_State* L, LuaRuntime::ClassInfo* info) { lua_rawgeti(L, LUA_REGISTRYINDEX, info->tableRef); }

// ref(object, name, ...): the VM's call reference to the object's member of
// that name, carrying the values after the name (a member reference when
// there are none), for native code that makes the call later or elsewhere.
constexpr int kMaxRefValues = 16;
int FormRef(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  ObjectBox* box = nullptr;
  if (!IsObjectBox(L, 1, &box) || box->object == nullptr || box->object->IsDestroyed()) {
    return luaL_error(L, "ref: argument 1 is no object");
  }
  size_t length = 0;
  const char* name = luaL_checklstring(L, 2, &length);
  const int top = lua_gettop(L);
  if (top - 2 > kMaxRefValues) return luaL_error(L, "ref: more than %d values", kMaxRefValues);
  ScriptObject* made = nullptr;
  int bad = 0;
  {
    std::vector<ScriptValue> values;
    for (int i = 3; i <= top && bad == 0; ++i) {
      ScriptValue value;
      if (ToValue(L, runtime->Vm(), i, false, &value) != Convert::Ok) {
        bad = i;
      } else {
        values.push_back(static_cast<ScriptValue&&>(value));
      }
    }
    ScriptRef ref;
    if (bad == 0 && MemberRef::CreateCall(runtime->Vm(), box->object, std::string_view(name, length),
                                          static_cast<std::vector<ScriptValue>&&>(values), &ref)) {
      made = ref.Detach();
    }
  }
  if (bad != 0) return luaL_error(L, "ref: argument %d cannot be passed", bad);
  if (made == nullptr) return luaL_error(L, "ref: no reference could be made");
  runtime->inflight.AdoptObject(made);
  PushObject(L, made);
  runtime->inflight.Reset();
  return 1;
}

// ---------------------------------------------------------------------------
// Globals

// True when the environment holds a class loader under the hash (its
// global-function binders are counted under the same hashes).
bool HasClassLoader(const ScriptEnvironment* environment, uint32_t hash) {
  if (environment->HandlerCount(hash) == 0) return false;
  for (uint32_t loader : environment->LoaderHashes()) {
    if (loader == hash) return true;
  }
  return false;
}

int GlobalIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  ScriptVm* vm = runtime->Vm();
  const int type = lua_type(L, 2);
  if (type != LUA_TSTRING && !(type == LUA_TNUMBER && lua_isinteger(L, 2))) return 0;
  // The global scope's members, resolved once per binding version.
  PushSlot(L, LuaRuntime::GlobalCacheSlot);
  lua_rawgeti(L, -1, 1);
  const uint32_t version = static_cast<uint32_t>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  if (version != BindVersionOf(vm)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushinteger(L, BindVersionOf(vm));
    lua_rawseti(L, -2, 1);
    lua_newtable(L);
    lua_rawseti(L, -2, 2);
    lua_pushvalue(L, -1);
    SetSlot(L, LuaRuntime::GlobalCacheSlot);
  }
  lua_rawgeti(L, -1, 2);
  const int cache = lua_gettop(L);
  lua_pushvalue(L, 2);
  lua_rawget(L, cache);
  // `false` caches a name that is nothing: it reads as nil, as it did the
  // first time.
  if (lua_type(L, -1) == LUA_TBOOLEAN) return 0;
  if (lua_type(L, -1) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  {
    size_t length = 0;
    const char* name = type == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    // A class's readable name gives its hash through the name tables.
    uint32_t hash = 0;
    bool named = name != nullptr && ClassHashOfName(std::string_view(name, length), &hash);
    ScriptClass* scriptClass = nullptr;
    ClassRef built;
    // A class this VM made under that very name comes first; a readable
    // name that leads to no class is looked up again as the plain name.
    if (named && FindClassByHash(vm, NameHash(std::string_view(name, length))) != nullptr) named = false;
    for (int32_t attempt = 0; attempt < 2 && scriptClass == nullptr; ++attempt) {
      if (attempt == 1) {
        if (!named) break;
        named = false;
      }
      if (!named) hash = type == LUA_TSTRING ? NameHash(std::string_view(name, length)) : KeyHash(L, 2, nullptr);
      scriptClass = FindClassByHash(vm, hash);
      if (scriptClass == nullptr) {
        ScriptEnvironment* environment = GetScriptEnvironment();
        if (environment != nullptr && environment->Vm() == vm && HasClassLoader(environment, hash)) {
          // By its name, or for an integer key by its hash under the
          // environment's label (the types of its objects carry the hash).
          built = name != nullptr && !named ? environment->BuildClass(std::string_view(name, length))
                                            : environment->BuildClass(hash);
          scriptClass = built.Get();
        }
      }
    }
    if (scriptClass != nullptr) {
      LuaRuntime::ClassInfo* info = runtime->InfoOf(scriptClass);
      built.Reset();
      PushClassTable(L, info);
      lua_pushvalue(L, 2);
      lua_pushvalue(L, -2);
      lua_rawset(L, cache);
      return 1;
    }
  }
  // The cache lives in a table of its own, so the global scope's cache
  // reference is this one.
  lua_pushvalue(L, cache);
  const int cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  uint32_t handle = 0;
  const Resolved resolved = Resolve(L, runtime, nullptr, vm->GlobalScope(), 2, cacheRef, &handle);
  luaL_unref(L, LUA_REGISTRYINDEX, cacheRef);
  if (resolved == Resolved::Method || resolved == Resolved::Declared) return 1;
  return 0;
}

int GlobalNewIndex(lua_State* L) {
  LuaRuntime* runtime = RuntimeOf(L);
  uint32_t hash = 0;
  if (IsFunctionOfDeclared(L, runtime, nullptr, runtime->Vm()->GlobalScope(), 2, 3, &hash)) {
    runtime->EnsureImplemented(runtime->Vm()->GlobalScope(), hash, L, 2);
  }
  lua_rawset(L, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// The sandbox's own functions

int Print(lua_State* L) {
  // A call prints its first lines; the rest are counted, and said in one
  // line as the outermost call ends (LuaRuntime::EndCall), so that a loop
  // of prints cannot flood the log.
  LuaRuntime* runtime = RuntimeOf(L);
  if (runtime->callLevel > 0 && runtime->printedInCall >= LuaRuntime::kPrintLinesPerCall) {
    if (runtime->printsDropped++ == 0) {
      lua_Debug ar;
      runtime->printDroppedAt[0] = '\0';
      if (lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "Sl", &ar) != 0) {
        std::snprintf(runtime->printDroppedAt, sizeof(runtime->printDroppedAt), "%s:%d", ar.short_src,
                      ar.currentline);
      }
    }
    return 0;
  }
  ++runtime->printedInCall;
  // Counted before the buffer, which keeps a placeholder on the stack.
  const int count = lua_gettop(L);
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  for (int i = 1; i <= count; ++i) {
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&buffer);
    if (i < count) luaL_addchar(&buffer, '\t');
  }
  luaL_pushresult(&buffer);
  LogDirect(0, 3, kCategory, "print", "%s", lua_tostring(L, -1));
  return 0;
}

// The loaders of a script space (see LuaRuntime::CreateSpace) carry it as
// their first upvalue; the shared globals' loaders carry nil.
// Gives the chunk on top the loader's space as its globals.
void IntoSpace(lua_State* L) {
  if (lua_type(L, lua_upvalueindex(1)) != LUA_TTABLE) return;
  lua_pushvalue(L, lua_upvalueindex(1));
  if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
}

// Hands a source to the parser in small pieces, so that an error the
// parser raises without a place (its nesting limit, a C stack overflow)
// can be given the line it had read to.
struct SourceReader {
  const char* bytes;
  size_t size;
  size_t fed = 0;
  size_t lastPiece = 0;  // where the piece handed last began
  static constexpr size_t kPiece = 64;
};

const char* ReadSource(lua_State*, void* data, size_t* size) {
  auto* reader = static_cast<SourceReader*>(data);
  if (reader->fed >= reader->size) {
    *size = 0;
    return nullptr;
  }
  reader->lastPiece = reader->fed;
  *size = std::min(SourceReader::kPiece, reader->size - reader->fed);
  const char* piece = reader->bytes + reader->fed;
  reader->fed += *size;
  return piece;
}

// luaL_loadbufferx of a text chunk, whose error always has a place: on
// the stack in place of the parser's message, or (outside a protected
// call, where Lua may not allocate) in `placed`, which the caller logs.
int LoadChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName, std::string* placed = nullptr) {
  SourceReader reader{bytes, size};
  const int status = lua_load(L, &ReadSource, &reader, chunkName, "t");
  if (status == LUA_OK || status == LUA_ERRMEM) return status;
  const char* message = lua_tostring(L, -1);
  if (message == nullptr || StartsWithPlace(message)) return status;
  // The chunk's short name, as Lua writes it in places.
  char source[LUA_IDSIZE] = "[string]";
  if (chunkName[0] == '@' || chunkName[0] == '=') std::snprintf(source, sizeof(source), "%s", chunkName + 1);
  const int line = 1 + static_cast<int>(std::count(bytes, bytes + std::min(reader.lastPiece, size), '\n'));
  const char* deep = std::strstr(message, "stack overflow") != nullptr
                         ? " (the chunk nests brackets, blocks or operators more than about 200 deep)"
                         : "";
  if (placed != nullptr) {
    *placed = std::string(source) + ":" + std::to_string(line) + ": " + message + deep;
    return status;
  }
  lua_pushfstring(L, "%s:%d: %s%s", source, line, message, deep);
  lua_remove(L, -2);
  return status;
}

// load(text [, name [, mode [, env]]]): text chunks only.
int LoadText(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const char* name = luaL_optstring(L, 2, "=(load)");
  const bool hasEnv = !lua_isnone(L, 4);
  if (LoadChunk(L, text, length, name) != LUA_OK) {
    luaL_pushfail(L);
    lua_insert(L, -2);
    return 2;
  }
  if (hasEnv) {
    lua_pushvalue(L, 4);
    if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
  } else {
    IntoSpace(L);
  }
  return 1;
}

// A script name below one of the rooted folders: no absolute path, no
// parent step, no backslash; `.lua` added when it has no extension.
bool ScriptPath(const LuaRuntime* runtime, const char* name, int root, char* out, size_t size) {
  const std::string_view text(name);
  if (text.empty() || text.size() > 512 || text.front() == '/' || text.find('\\') != std::string_view::npos ||
      text.find('\0') != std::string_view::npos || runtime->roots[root].empty()) {
    return false;
  }
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view segment = text.substr(at, end - at);
    if (segment.empty() || segment == "." || segment == "..") return false;
    at = end + 1;
  }
  const bool extension = text.rfind('.') != std::string_view::npos && text.rfind('.') > text.rfind('/') + 1;
  const int written = std::snprintf(out, size, "%s/%s%s", runtime->roots[root].c_str(), name, extension ? "" : ".lua");
  return written > 0 && static_cast<size_t>(written) < size;
}

// Loads a script file through the engine's file layer; pushes the chunk
// or raises.
void LoadScriptFile(lua_State* L, const char* name) {
  LuaRuntime* runtime = RuntimeOf(L);
  char path[1200];
  char chunkName[600];
  int status = -1;
  bool found = false;
  for (int root = 0; root < 2 && !found; ++root) {
    if (!ScriptPath(runtime, name, root, path, sizeof(path))) continue;
    runtime->inflight.Reset();
    {
      // The file itself, links resolved, must lie in a script folder.
      std::string real;
      if (!RealScriptPath(runtime->roots, path, &real)) continue;
      FileStream file;
      if (!file.OpenOnPath(real.c_str(), FileStream::ModeRead)) continue;
      found = true;
      std::string bytes;
      char chunk[4096];
      for (;;) {
        const size_t got = file.Read(chunk, sizeof(chunk));
        if (got == 0) break;
        if (bytes.size() + got > (size_t{16} << 20)) {
          bytes.clear();
          break;
        }
        bytes.append(chunk, got);
      }
      runtime->inflight.SetString(std::string_view(bytes));
    }
    std::snprintf(chunkName, sizeof(chunkName), "@%s", name);
    const EngineString* text = runtime->inflight.AsString();
    status = LoadChunk(L, text->CStr(), text->Length(), chunkName);
    runtime->inflight.Reset();
  }
  if (!found) luaL_error(L, "no script %s in the script folders", name);
  if (status != LUA_OK) lua_error(L);
  IntoSpace(L);
}

int DoFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  LoadScriptFile(L, name);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// require(name): a script module from the script folders, run once; what
// it returns is kept (true when nothing).
// The modules are kept per space (upvalue 2), apart from Lua's own loaded
// libraries, so that no script is handed another's module or a library
// table itself.
// A module that is loading is marked by this key's address in its
// space's modules, so that one requiring itself (directly or round a
// circle) is refused at the require instead of recursing until the C
// stack overflows. The mark goes when the module's load ends, also by an
// error (a to-be-closed value).
char kLoadingMark, kLoadingCloser;

// __close of the loading guard {modules, name}: the mark goes unless the
// module has its value.
int CloseLoading(lua_State* L) {
  lua_rawgeti(L, 1, 1);
  lua_rawgeti(L, 1, 2);
  lua_pushvalue(L, -1);
  lua_rawget(L, -3);
  if (lua_touserdata(L, -1) == &kLoadingMark) {
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  return 0;
}

int Require(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_getfield(L, -1, name);
  if (lua_touserdata(L, -1) == &kLoadingMark) {
    return luaL_error(L, "require('%s'): the module requires itself while it loads (directly or through others)",
                      name);
  }
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  // Stack: name, modules. The mark, and its guard at index 3.
  lua_pushlightuserdata(L, &kLoadingMark);
  lua_setfield(L, 2, name);
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, 2);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadingCloser) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &CloseLoading);
    lua_setfield(L, -2, "__close");
    LockMetatable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLoadingCloser);
  }
  lua_setmetatable(L, -2);
  lua_toclose(L, 3);
  char file[600];
  std::snprintf(file, sizeof(file), "%s", name);
  for (char* c = file; *c != '\0'; ++c) {
    if (*c == '.') *c = '/';
  }
  LoadScriptFile(L, file);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, 2, name);
  return 1;
}

// setmetatable without finalizers: Lua runs `__gc` with its hooks off, so
// the instruction budget could not stop one that never ends.
int SetMetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "setmetatable: scripts may not set finalizers (__gc)");
    lua_pop(L, 1);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// Lua's pattern matcher runs in C, where the instruction budget does not
// reach, and backtracks. Before a match runs, its work is bounded from
// above: each start position it may try, times the ways every variable
// item may match (an item matching a run of at most r bytes: r + 1 ways
// for `*` and `-`, r for `+`, 2 for `?`; `%b` and back-references scan up
// to the subject's length), times one more than the items that match one
// byte each, since every way may go on to compare them all (twenty `a?`
// then eighty `a`s: 2^20 ways at each start, each comparing up to eighty
// bytes). A match whose bound passes the limit is
// refused; the bound is tightened by the subject's longest run of each
// item's class only when the plain one (every run the whole subject)
// passes it.
constexpr double kMaxPatternWork = 1e8;

// Whether a byte is of a `%` class letter's class (an unknown letter is
// the byte itself).
bool EscapeHas(char letter, unsigned char c) {
  bool in = false;
  switch (letter | 0x20) {
    case 'a': in = std::isalpha(c) != 0; break;
    case 'c': in = std::iscntrl(c) != 0; break;
    case 'd': in = std::isdigit(c) != 0; break;
    case 'g': in = std::isgraph(c) != 0; break;
    case 'l': in = std::islower(c) != 0; break;
    case 'p': in = std::ispunct(c) != 0; break;
    case 's': in = std::isspace(c) != 0; break;
    case 'u': in = std::isupper(c) != 0; break;
    case 'w': in = std::isalnum(c) != 0; break;
    case 'x': in = std::isxdigit(c) != 0; break;
    default: return static_cast<unsigned char>(letter) == c;
  }
  return (letter & 0x20) != 0 ? in : !in;
}

// Whether a byte is of the single-character class p[0, length): a byte,
// `.`, `%x` or a set `[...]`.
bool ClassHas(const char* p, size_t length, unsigned char c) {
  if (length == 0) return false;
  if (p[0] == '.') return true;
  if (p[0] == '%') return length > 1 && EscapeHas(p[1], c);
  if (p[0] != '[') return static_cast<unsigned char>(p[0]) == c;
  size_t i = 1;
  const bool negated = i < length && p[i] == '^';
  if (negated) ++i;
  const size_t end = length - 1;  // the closing ']'
  bool found = false;
  while (i < end) {
    if (p[i] == '%' && i + 1 < end) {
      found = found || EscapeHas(p[i + 1], c);
      i += 2;
    } else if (i + 2 < end && p[i + 1] == '-') {
      found = found || (static_cast<unsigned char>(p[i]) <= c && c <= static_cast<unsigned char>(p[i + 2]));
      i += 3;
    } else {
      found = found || static_cast<unsigned char>(p[i]) == c;
      ++i;
    }
  }
  return found != negated;
}

// The longest run of the subject's bytes of one class.
size_t LongestRun(const char* subject, size_t length, const char* p, size_t classLength) {
  size_t best = 0, run = 0;
  for (size_t i = 0; i < length; ++i) {
    run = ClassHas(p, classLength, static_cast<unsigned char>(subject[i])) ? run + 1 : 0;
    if (run > best) best = run;
  }
  return best;
}

// The bound of a match's work (see above); `tight` looks at the subject.
double PatternWork(const char* pattern, size_t length, const char* subject, size_t subjectLength, bool anchorable,
                   bool tight) {
  const double n = static_cast<double>(subjectLength);
  const bool anchored = anchorable && length > 0 && pattern[0] == '^';
  double work = anchored ? 1.0 : n + 1.0;
  double fixedItems = 0.0;
  for (size_t i = anchored ? 1 : 0; i < length;) {
    const char c = pattern[i];
    if (c == '(' || c == ')') {
      ++i;
      continue;
    }
    size_t end = i + 1;  // past the single-character class at i
    if (c == '%' && i + 1 < length) {
      const char next = pattern[i + 1];
      if (next == 'b') {  // a balanced span: one way, a scan of the subject
        work *= n + 1.0;
        i += 4;
        continue;
      }
      if (next >= '1' && next <= '9') {  // a back-reference: a compare
        work *= 1.0 + n / 16.0;
        i += 2;
        continue;
      }
      if (next == 'f') {  // a frontier: its set, matched once
        i += 2;
        if (i < length && pattern[i] == '[') {
          ++i;
          if (i < length && pattern[i] == '^') ++i;
          if (i < length) ++i;
          while (i < length && pattern[i] != ']') i += pattern[i] == '%' ? 2 : 1;
          ++i;
        }
        continue;
      }
      end = i + 2;
    } else if (c == '[') {
      end = i + 1;
      if (end < length && pattern[end] == '^') ++end;
      if (end < length) ++end;  // a leading ']' belongs to the set
      while (end < length && pattern[end] != ']') end += pattern[end] == '%' ? 2 : 1;
      ++end;
    }
    if (end > length) end = length;
    const char quantifier = end < length ? pattern[end] : '\0';
    if (quantifier == '*' || quantifier == '+' || quantifier == '-' || quantifier == '?') {
      const double run = tight ? static_cast<double>(LongestRun(subject, subjectLength, pattern + i, end - i)) : n;
      work *= quantifier == '?' ? 2.0 : quantifier == '+' ? (run > 1.0 ? run : 1.0) : run + 1.0;
      ++end;
    } else {
      fixedItems += 1.0;
    }
    i = end;
  }
  return work * (1.0 + fixedItems);
}

int GuardedPattern(lua_State* L) {
  size_t subjectLength = 0, patternLength = 0;
  const char* subject = lua_tolstring(L, 1, &subjectLength);
  const char* pattern = lua_tolstring(L, 2, &patternLength);
  const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));  // 1 find, 2 gmatch
  const bool plain = kind == 1 && lua_toboolean(L, 4);
  if (subject != nullptr && pattern != nullptr && !plain) {
    // gmatch goes on from every match, so its `^` anchors nothing.
    const bool anchorable = kind != 2;
    if (PatternWork(pattern, patternLength, subject, subjectLength, anchorable, false) > kMaxPatternWork &&
        PatternWork(pattern, patternLength, subject, subjectLength, anchorable, true) > kMaxPatternWork) {
      return luaL_error(L, "the pattern is too costly for a subject of %d bytes", static_cast<int>(subjectLength));
    }
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// ---------------------------------------------------------------------------
// Library loops over a script's count: charged to the budget first

// Calls the original (upvalue 1) with the arguments as they stand now.
int CallOriginal(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Steps from i to j (none when j < i), without overflow.
double Span(lua_Integer i, lua_Integer j) {
  return j < i ? 0.0 : static_cast<double>(j) - static_cast<double>(i) + 1.0;
}

// string.rep(s, n [, sep]): n copies; an empty result loops for nothing.
int GuardedRep(lua_State* L) {
  size_t length = 0, sepLength = 0;
  luaL_checklstring(L, 1, &length);
  const lua_Integer count = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &sepLength);
  if (count <= 0 || length + sepLength == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  ChargeWork(L, static_cast<double>(count));
  return CallOriginal(L);
}

// table.move(a1, f, e, t [, a2]): e - f + 1 steps.
int GuardedMove(lua_State* L) {
  ChargeWork(L, Span(luaL_checkinteger(L, 2), luaL_checkinteger(L, 3)));
  return CallOriginal(L);
}

// table.concat(t [, sep [, i [, j]]]) and table.unpack(t [, i [, j]]):
// the bounds worked out once (a length is asked for once) and passed on.
int GuardedRange(lua_State* L) {
  const int first = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));  // the index of i
  const lua_Integer i = luaL_optinteger(L, first, 1);
  const lua_Integer j = lua_isnoneornil(L, first + 1) ? luaL_len(L, 1) : luaL_checkinteger(L, first + 1);
  ChargeWork(L, Span(i, j));
  lua_settop(L, first + 1);
  lua_pushinteger(L, i);
  lua_replace(L, first);
  lua_pushinteger(L, j);
  lua_replace(L, first + 1);
  return CallOriginal(L);
}

// table.insert and table.remove, with the length asked for once: each
// moves up to the length's elements in C.
int GuardedInsert(lua_State* L) {
  // The first empty slot (wrapping as Lua's integers do).
  const lua_Integer end = static_cast<lua_Integer>(static_cast<lua_Unsigned>(luaL_len(L, 1)) + 1u);
  switch (lua_gettop(L)) {
    case 2:
      lua_seti(L, 1, end);
      return 0;
    case 3: {
      const lua_Integer position = luaL_checkinteger(L, 2);
      luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u < static_cast<lua_Unsigned>(end), 2,
                    "position out of bounds");
      ChargeWork(L, Span(position, end));
      for (lua_Integer k = end; k > position; --k) {
        lua_geti(L, 1, k - 1);
        lua_seti(L, 1, k);
      }
      lua_seti(L, 1, position);
      return 0;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
  }
}

int GuardedRemove(lua_State* L) {
  const lua_Integer size = luaL_len(L, 1);
  lua_Integer position = luaL_optinteger(L, 2, size);
  if (position != size) {
    luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u <= static_cast<lua_Unsigned>(size), 2,
                  "position out of bounds");
  }
  ChargeWork(L, Span(position, size));
  lua_geti(L, 1, position);
  for (; position < size; ++position) {
    lua_geti(L, 1, position + 1);
    lua_seti(L, 1, position);
  }
  lua_pushnil(L);
  lua_seti(L, 1, position);
  return 1;
}

// table.sort(t [, less]): n log n steps. A table with a metatable (whose
// length or items may be made up by functions that answer differently
// each time) is sorted as a plain copy of its first n items, written back.
int GuardedSort(lua_State* L) {
  const lua_Integer count = luaL_len(L, 1);
  const double n = count > 0 ? static_cast<double>(count) : 0.0;
  ChargeWork(L, n * (std::log2(n + 1.0) + 1.0));
  if (!lua_getmetatable(L, 1)) return CallOriginal(L);
  lua_pop(L, 1);
  ChargeWork(L, 2.0 * n);
  lua_settop(L, 2);
  lua_createtable(L, count > 0 && count < (1 << 24) ? static_cast<int>(count) : 0, 0);
  for (lua_Integer k = 1; k <= count; ++k) {
    lua_geti(L, 1, k);
    lua_rawseti(L, 3, k);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 3);
  if (lua_isnoneornil(L, 2)) {
    lua_call(L, 1, 0);
  } else {
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
  }
  for (lua_Integer k = 1; k <= count; ++k) {
    lua_rawgeti(L, 3, k);
    lua_seti(L, 1, k);
  }
  return 0;
}

// xpcall(f, handler, ...): the handler runs within the budget; once the
// budget is spent (Lua calls a handler of an error raised by the budget's
// hook with hooks off) it does not run, and the error goes on as it is.
int BudgetedHandler(lua_State* L) {
  if (Spent(RuntimeOf(L))) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

int XPcallDone(lua_State* L, int, lua_KContext) { return lua_gettop(L); }

int GuardedXPcall(lua_State* L) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, &BudgetedHandler, 1);
  lua_replace(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, &XPcallDone);
  return lua_gettop(L);
}

// coroutine.create and coroutine.wrap: a coroutine's budget hook runs
// more often than the main thread's. A call that reaches the memory cap
// stops at the main thread's next instruction, but a coroutine running
// then only at its own next hook, and each allocation failing until then
// costs Lua a full collection.
constexpr int kCoroutineHookStep = 64;

int GuardedCoroutine(lua_State* L) {
  const int wrap = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  CallOriginal(L);
  lua_State* thread = nullptr;
  if (wrap == 0) {
    thread = lua_tothread(L, 1);
  } else if (lua_getupvalue(L, 1, 1) != nullptr) {
    thread = lua_tothread(L, -1);
    lua_pop(L, 1);
  }
  if (thread != nullptr && lua_gethook(thread) == &BudgetHook && lua_gethookcount(thread) > kCoroutineHookStep) {
    lua_sethook(thread, &BudgetHook, LUA_MASKCOUNT, kCoroutineHookStep);
  }
  lua_settop(L, 1);
  return 1;
}

// Replaces field `name` of the table on top with a closure of `guard`
// over the original (and `extra`, when not null, as its second upvalue).
void Guard(lua_State* L, const char* name, lua_CFunction guard, const lua_Integer* extra = nullptr) {
  lua_getfield(L, -1, name);
  int upvalues = 1;
  if (extra != nullptr) {
    lua_pushinteger(L, *extra);
    ++upvalues;
  }
  lua_pushcclosure(L, guard, upvalues);
  lua_setfield(L, -2, name);
}

// Sets `load`, `dofile` and `require` of the table on top: loading into
// it when it is a space, into the shared globals otherwise; and `_G`.
void PushLoaders(lua_State* L, bool space) {
  const int table = lua_gettop(L);
  const char* names[] = {"load", "dofile", "require"};
  const lua_CFunction loaders[] = {&LoadText, &DoFile, &Require};
  for (int i = 0; i < 3; ++i) {
    if (space) {
      lua_pushvalue(L, table);
    } else {
      lua_pushnil(L);
    }
    int upvalues = 1;
    if (loaders[i] == &Require) {
      lua_newtable(L);  // the modules
      ++upvalues;
    }
    lua_pushcclosure(L, loaders[i], upvalues);
    lua_setfield(L, table, names[i]);
  }
  if (space) {
    lua_pushvalue(L, table);
    lua_setfield(L, table, "_G");
  }
}

char kReadOnlyField;  // the registry key of the set of read-only tables

int RefuseWrite(lua_State* L) {
  return luaL_error(L, "the %s library is read-only", lua_tostring(L, lua_upvalueindex(1)));
}

int ProxyNext(lua_State* L) {
  lua_settop(L, 2);
  if (lua_next(L, lua_upvalueindex(1)) == 0) return 0;
  return 2;
}

int ProxyPairs(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcclosure(L, &ProxyNext, 1);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// rawset that leaves the read-only tables alone.
int GuardedRawset(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kReadOnlyField);
  lua_pushvalue(L, 1);
  const bool readOnly = lua_rawget(L, -2) != LUA_TNIL;
  lua_pop(L, 2);
  if (readOnly) return luaL_error(L, "rawset: the table is read-only");
  return CallOriginal(L);
}

// The libraries every script shares become read-only views: a script
// changes neither them nor, through them, what other scripts see. The
// library tables themselves stay out of reach (the string methods look
// up the real one through the locked string metatable).
void ShareLibrariesReadOnly(lua_State* L) {
  lua_newtable(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kReadOnlyField);
  for (const char* name : {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_UTF8LIBNAME, LUA_COLIBNAME,
                           LUA_OSLIBNAME}) {
    lua_getglobal(L, name);
    const int real = lua_gettop(L);
    lua_newtable(L);  // the view
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, real);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, &RefuseWrite, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, real);
    lua_pushcclosure(L, &ProxyPairs, 1);
    lua_setfield(L, -2, "__pairs");
    LockMetatable(L);
    lua_setmetatable(L, -2);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kReadOnlyField);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_setglobal(L, name);
    lua_pop(L, 1);
  }
  lua_pushliteral(L, "");
  lua_getmetatable(L, -1);
  LockMetatable(L);
  lua_pop(L, 2);
  lua_pushglobaltable(L);
  Guard(L, "rawset", &GuardedRawset);
  lua_pop(L, 1);
}

// Gives the table on top a metatable of the two look-ups that scripts can
// neither read nor replace.
void SetLockedMetatable(lua_State* L, lua_CFunction index, lua_CFunction newIndex) {
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, index);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, newIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushliteral(L, "native");
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
}

void OpenSandbox(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
  lua_pop(L, 1);
  // os: the clocks only (opened apart from the globals, then copied).
  luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
  lua_createtable(L, 0, 2);
  lua_getfield(L, -2, "clock");
  lua_setfield(L, -2, "clock");
  lua_getfield(L, -2, "time");
  lua_setfield(L, -2, "time");
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_pop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushnil(L);
  lua_setfield(L, -2, LUA_OSLIBNAME);
  lua_pop(L, 1);
  // No bytecode in or out, no file or collector control of Lua's own.
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  for (const char* name : {"find", "match", "gmatch", "gsub"}) {
    // find alone takes `plain`; gmatch alone cannot be anchored.
    const lua_Integer kind = std::strcmp(name, "find") == 0 ? 1 : std::strcmp(name, "gmatch") == 0 ? 2 : 0;
    Guard(L, name, &GuardedPattern, &kind);
  }
  Guard(L, "rep", &GuardedRep);
  lua_pop(L, 1);
  lua_getglobal(L, LUA_TABLIBNAME);
  const lua_Integer concatFirst = 3, unpackFirst = 2;
  Guard(L, "concat", &GuardedRange, &concatFirst);
  Guard(L, "unpack", &GuardedRange, &unpackFirst);
  Guard(L, "move", &GuardedMove);
  Guard(L, "sort", &GuardedSort);
  lua_pushcfunction(L, &GuardedInsert);
  lua_setfield(L, -2, "insert");
  lua_pushcfunction(L, &GuardedRemove);
  lua_setfield(L, -2, "remove");
  lua_pop(L, 1);
  lua_pushglobaltable(L);
  Guard(L, "xpcall", &GuardedXPcall);
  lua_pop(L, 1);
  lua_getglobal(L, LUA_COLIBNAME);
  const lua_Integer create = 0, wrap = 1;
  Guard(L, "create", &GuardedCoroutine, &create);
  Guard(L, "wrap", &GuardedCoroutine, &wrap);
  lua_pop(L, 1);
  for (const char* name : {"dofile", "loadfile", "collectgarbage"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_pushglobaltable(L);
  PushLoaders(L, false);
  lua_pop(L, 1);
  lua_getglobal(L, "setmetatable");
  lua_pushcclosure(L, &SetMetatable, 1);
  lua_setglobal(L, "setmetatable");
  lua_pushcfunction(L, &Print);
  lua_setglobal(L, "print");

  lua_pushcfunction(L, &Derive);
  lua_setglobal(L, "derive");
  lua_pushcfunction(L, &FormRef);
  lua_setglobal(L, "ref");
  ShareLibrariesReadOnly(L);
}

}  // namespace

// ---------------------------------------------------------------------------
// LuaRuntime

bool RealScriptPath(const std::string roots[2], const char* path, std::string* real) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  const std::string file(resolved);
  std::free(resolved);
  for (int i = 0; i < 2; ++i) {
    if (roots[i].empty()) continue;
    char* root = realpath(roots[i].c_str(), nullptr);
    if (root == nullptr) continue;
    std::string folder(root);
    std::free(root);
    if (folder.back() != '/') folder += '/';
    if (file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0) {
      *real = file;
      return true;
    }
  }
  return false;
}

const ScriptContainerAccess* SetScriptContainerAccess(const ScriptContainerAccess* access) {
  return gContainers.exchange(access);
}
const ScriptContainerAccess* GetScriptContainerAccess() { return gContainers.load(std::memory_order_acquire); }


LuaRuntime::LuaRuntime(ScriptVm* vm)
    : budget(ScriptVm::DefaultInstructionBudget),
      memoryCap(ScriptVm::DefaultMemoryCap),
      totalCap(ScriptVm::DefaultTotalMemoryCap),
      vm_(vm) {
  memoryWhere.reserve(128);
  L_ = lua_newstate(&Allocate, this);
  if (L_ == nullptr) return;
  LuaRuntime* self = this;
  std::memcpy(lua_getextraspace(L_), &self, sizeof(self));
  MakeSideTables(L_);
  OpenSandbox(L_);
  lua_newtable(L_);  // objects by address, weak values
  lua_createtable(L_, 0, 1);
  lua_pushliteral(L_, "v");
  lua_setfield(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  slots[ObjectsSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_newtable(L_);
  slots[ObjectDataSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_newtable(L_);
  slots[GlobalCacheSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_pushliteral(L_, "x");
  slots[KeyXSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_pushliteral(L_, "y");
  slots[KeyYSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_pushliteral(L_, "z");
  slots[KeyZSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_createtable(L_, 0, 2);
  lua_pushcfunction(L_, &HandleGc);
  lua_setfield(L_, -2, "__gc");
  LockMetatable(L_);
  slots[HandleMetaSlot] = luaL_ref(L_, LUA_REGISTRYINDEX);
  // Globals the script has not set name classes and global functions.
  lua_pushglobaltable(L_);
  SetLockedMetatable(L_, &GlobalIndex, &GlobalNewIndex);
  lua_pop(L_, 1);
}

LuaRuntime::~LuaRuntime() {
  closing = true;
  if (L_ != nullptr) {
    // Finalizers scripts left run as the state closes: within a budget of
    // their own, like any call.
    BeginCall();
    lua_close(L_);
    L_ = nullptr;
    ReleasePending();
  }
  inflight.Reset();
  for (auto& entry : classes_) delete entry.second;
}

LuaRuntime::ClassInfo* LuaRuntime::FindInfo(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return nullptr;
  if (scriptClass == lastClass_) return lastInfo_;
  auto found = classes_.find(scriptClass);
  return found != classes_.end() ? found->second : nullptr;
}

LuaRuntime::ClassInfo* LuaRuntime::InfoOf(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return nullptr;
  if (scriptClass == lastClass_) return lastInfo_;
  auto found = classes_.find(scriptClass);
  if (found != classes_.end()) {
    lastClass_ = scriptClass;
    lastInfo_ = found->second;
    return found->second;
  }
  auto* info = new ClassInfo();
  info->cls = ClassRef::FromClass(scriptClass);
  classes_.emplace(scriptClass, info);
  lua_State* L = L_;
  lua_newtable(L);  // the class table
  lua_pushlightuserdata(L, info);
  SetSide(L, &kClassInfoField, -2);
  SetLockedMetatable(L, &ClassIndex, &ClassNewIndex);
  info->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);  // the methods table
  lua_createtable(L, 0, 2);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &MethodMiss, 1);
  lua_setfield(L, -2, "__index");
  LockMetatable(L);
  lua_setmetatable(L, -2);
  info->methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &ObjectIndex, 1);
  info->fullIndexRef = luaL_ref(L, LUA_REGISTRYINDEX);
  info->plain = !ScopeHasProperties(scriptClass->Scope());
  {
    // The bases are built now if no script named them yet: their members
    // are the class's.
    uint32_t hashes[16];
    const int32_t count = NativeBaseHashes(TableHashOf(scriptClass), hashes, 16);
    for (int32_t i = 0; i < count; ++i) {
      ClassRef base = ClassRef::FromClass(FindClassByHash(vm_, hashes[i]));
      if (!base) {
        ScriptEnvironment* environment = GetScriptEnvironment();
        if (environment != nullptr && environment->Vm() == vm_ && HasClassLoader(environment, hashes[i])) {
          base = environment->BuildClass(hashes[i]);
        }
      }
      if (!base || base.Get() == scriptClass) continue;
      if (ScopeHasProperties(base->Scope())) info->plain = false;
      info->bases.push_back(std::move(base));
    }
  }
  lua_createtable(L, 0, 6);  // the objects' metatable
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->plain ? info->methodsRef : info->fullIndexRef);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, &ObjectNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &ObjectGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, &ObjectToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &ObjectLength);
  lua_setfield(L, -2, "__len");
  lua_pushstring(L, ReadableClassName(scriptClass));
  lua_setfield(L, -2, "__name");
  lua_pushliteral(L, "native");
  lua_setfield(L, -2, "__metatable");
  info->metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  info->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  info->cacheVersion = BindVersionOf(vm_);
  return info;
}

void LuaRuntime::EndPlain(ClassInfo* info) {
  if (info == nullptr || !info->plain || L_ == nullptr) return;
  info->plain = false;
  // Stores over a key the table has: nothing is allocated, nothing raises.
  lua_State* L = L_;
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->metaRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->fullIndexRef);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

void LuaRuntime::PropertyBound(const ScriptScope* scope) {
  if (scope == nullptr || L_ == nullptr || closing || !lua_checkstack(L_, 3)) return;
  for (auto& entry : classes_) {
    if (!entry.second->plain) continue;
    bool bound = entry.first->Scope() == scope;
    for (const ClassRef& base : entry.second->bases) bound = bound || (base && base->Scope() == scope);
    if (bound) EndPlain(entry.second);
  }
}

void LuaRuntime::BeginCall(int32_t space) {
  if (callLevel++ != 0) return;
  remaining = budget;
  memoryStopped = false;
  stoppedCap = 0;
  stoppedInAll = false;
  const auto found = spaceAccounts_.find(space);
  account = found != spaceAccounts_.end() ? found->second : 0;
  memoryWhere.clear();
  // The hook stays between calls (it does nothing outside them); a spent
  // budget left it firing at every instruction.
  if (budget > 0) {
    if (lua_gethook(L_) != &BudgetHook || lua_gethookcount(L_) != kHookStep) {
      lua_sethook(L_, &BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
  } else if (lua_gethook(L_) != nullptr) {
    lua_sethook(L_, nullptr, 0, 0);
  }
}

void LuaRuntime::NoteMemoryPlace() {
  // Reading the stack allocates nothing (no names, no lines table); the
  // text goes in the string's own buffer, kept large enough beforehand.
  lua_Debug ar;
  for (int level = 0; level < 4 && lua_getstack(L_, level, &ar) != 0; ++level) {
    if (lua_getinfo(L_, "Sl", &ar) != 0 && ar.currentline > 0) {
      char place[96];
      std::snprintf(place, sizeof(place), "%s:%d", ar.short_src, ar.currentline);
      if (std::strlen(place) < memoryWhere.capacity()) memoryWhere.assign(place);
      return;
    }
  }
}

void LuaRuntime::EndCall() {
  if (--callLevel != 0) return;
  memoryStopped = false;
  account = 0;
  if (printsDropped != 0) {
    LogDirect(0, 4, kCategory, "print",
              "%s: %lld more lines printed in the call were dropped (a call prints at most %d)", printDroppedAt,
              static_cast<long long>(printsDropped), kPrintLinesPerCall);
  }
  printedInCall = 0;
  printsDropped = 0;
  ReleasePending();
}

void LuaRuntime::DeferRelease(ScriptObject* object, VmHandle* handle) {
  if (object != nullptr) pendingObjects_.push_back(object);
  if (handle != nullptr && !handle->IsNull()) pendingHandles_.push_back(static_cast<VmHandle&&>(*handle));
}

void LuaRuntime::ReleasePending() {
  // A release may run scripts that let go of more: until none is left.
  while (!pendingObjects_.empty() || !pendingHandles_.empty()) {
    std::vector<ScriptObject*> objects;
    objects.swap(pendingObjects_);
    std::vector<VmHandle> handles;
    handles.swap(pendingHandles_);
    for (ScriptObject* object : objects) ScriptObject::Release(object);
  }
}

void LuaRuntime::Fail(const char* what, const char* message, std::string_view script, int status) {
  ++errorCount;
  std::string text(message != nullptr ? message : "(no message)");
  if (status == LUA_ERRMEM) {
    // Lua's own memory error names nothing: the place of the allocation
    // that reached the cap, else the script.
    const size_t cap = stoppedCap != 0 ? stoppedCap : memoryCap;
    text = (!memoryWhere.empty() ? memoryWhere : std::string(script)) + ": not enough memory (the cap is " +
           std::to_string(cap) + (stoppedInAll ? " bytes for all scripts)" : " bytes)");
  } else if (!script.empty() && !StartsWithPlace(text.c_str()) &&
             text.compare(0, std::min<size_t>(script.size(), 40), script.substr(0, 40)) != 0) {
    // A message without a place (a parser's C stack overflow, an error
    // raised from C at the top) gets the script's name.
    text = std::string(script) + ": " + text;
  }
  // Bounded: a message may quote a token of the source (a syntax error in
  // a long string quotes all of it), and the error outlives ClearRecords.
  constexpr size_t kMaxLogged = 8192, kMaxError = 1024;
  const std::string first(text.substr(0, std::min(text.find('\n'), kMaxError)));
  if (text.size() > kMaxLogged) text.resize(kMaxLogged);
  // One record a line: the traceback's lines joined.
  for (char& c : text) {
    if (c == '\n') c = ' ';
    if (c == '\t') c = ' ';
  }
  LogDirect(0, 5, kCategory, what, "%s", text.c_str());
  ScriptError error;
  ScriptVm::MakeError(&error, first);
  vm_->SetError(error);
}

int32_t LuaRuntime::CreateSpace() {
  if (L_ == nullptr || closing || !lua_checkstack(L_, 8)) return 0;
  lua_State* L = L_;
  const int base = lua_gettop(L);
  BeginCall();
  lua_pushcfunction(L, [](lua_State* S) -> int {
    lua_newtable(S);  // the space
    PushLoaders(S, true);
    lua_createtable(S, 0, 2);
    lua_pushglobaltable(S);
    lua_setfield(S, -2, "__index");
    LockMetatable(S);
    lua_setmetatable(S, -2);
    return 1;
  });
  int32_t space = 0;
  if (lua_pcall(L, 0, 1, 0) == LUA_OK) {
    space = luaL_ref(L, LUA_REGISTRYINDEX);
    if (space > 0) spaces_.insert(space);
  }
  lua_settop(L, base);
  EndCall();
  if (space > 0) {
    // An account of its own: one let go of whose blocks are all freed is
    // taken again.
    uint32_t account = 1;
    while (account < accountUsed.size() && (accountOpen[account] != 0 || accountUsed[account] != 0)) ++account;
    if (account == accountUsed.size()) {
      accountUsed.push_back(0);
      accountOpen.push_back(0);
    }
    accountOpen[account] = 1;
    spaceAccounts_[space] = account;
  }
  return space;
}

void LuaRuntime::ReleaseSpace(int32_t space) {
  if (L_ == nullptr || spaces_.erase(space) == 0) return;
  luaL_unref(L_, LUA_REGISTRYINDEX, space);
  const auto found = spaceAccounts_.find(space);
  if (found != spaceAccounts_.end()) {
    accountOpen[found->second] = 0;
    spaceAccounts_.erase(found);
  }
}

size_t LuaRuntime::SpaceMemoryUsed(int32_t space) const {
  const auto found = spaceAccounts_.find(space);
  return found != spaceAccounts_.end() ? accountUsed[found->second] : 0;
}

int LuaRuntime::SpaceRef(int32_t space) const { return spaces_.count(space) != 0 ? space : 0; }

std::vector<std::string> LuaRuntime::ShareSpace(int32_t space, const std::vector<std::string_view>& keep) {
  std::vector<std::string> shared;
  if (L_ == nullptr || SpaceRef(space) == 0 || !lua_checkstack(L_, 8)) return shared;
  lua_State* L = L_;
  const int base = lua_gettop(L);
  struct Share {
    const std::vector<std::string_view>* keep;
    std::vector<std::string>* shared;
    int space;
  } share{&keep, &shared, space};
  BeginCall();
  lua_pushcfunction(L, [](lua_State* S) -> int {
    auto* share = static_cast<Share*>(lua_touserdata(S, 1));
    lua_rawgeti(S, LUA_REGISTRYINDEX, share->space);
    const int table = lua_gettop(S);
    lua_pushglobaltable(S);
    const int globals = lua_gettop(S);
    lua_pushnil(S);
    while (lua_next(S, table) != 0) {
      bool take = lua_type(S, -2) == LUA_TSTRING;
      if (take) {
        const char* key = lua_tostring(S, -2);
        for (const char* own : {"_G", "load", "dofile", "require"}) take = take && std::strcmp(key, own) != 0;
        for (std::string_view kept : *share->keep) take = take && kept != key;
      }
      if (take) {
        // What the shared globals name already (a library, a class, a
        // global of native code or of an earlier script) stays theirs.
        lua_pushvalue(S, -2);
        take = lua_gettable(S, globals) == LUA_TNIL;
        lua_pop(S, 1);
      }
      if (take) {
        lua_pushvalue(S, -2);
        lua_pushvalue(S, -2);
        lua_settable(S, globals);
        share->shared->emplace_back(lua_tostring(S, -2));
      }
      lua_pop(S, 1);
    }
    return 0;
  });
  lua_pushlightuserdata(L, &share);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) Fail("share", lua_tostring(L, -1));
  lua_settop(L, base);
  EndCall();
  return shared;
}

bool LuaRuntime::SpaceHasFunction(int32_t space, std::string_view name) {
  if (L_ == nullptr || SpaceRef(space) == 0 || !lua_checkstack(L_, 8)) return false;
  lua_State* L = L_;
  const int base = lua_gettop(L);
  const std::string text(name);
  lua_pushcfunction(L, [](lua_State* S) -> int {
    lua_rawgeti(S, LUA_REGISTRYINDEX, static_cast<int>(lua_tointeger(S, 1)));
    lua_pushvalue(S, 2);
    lua_pushboolean(S, lua_rawget(S, -2) == LUA_TFUNCTION);
    return 1;
  });
  lua_pushinteger(L, space);
  lua_pushstring(L, text.c_str());
  const bool found = lua_pcall(L, 2, 1, 0) == LUA_OK && lua_toboolean(L, -1);
  lua_settop(L, base);
  return found;
}

bool LuaRuntime::SetShared(std::string_view name, const ScriptValue& value) {
  if (L_ == nullptr || closing || !lua_checkstack(L_, 8)) return false;
  lua_State* L = L_;
  const int base = lua_gettop(L);
  inflight = value;
  const std::string text(name);
  BeginCall();
  lua_pushcfunction(L, [](lua_State* S) -> int {
    lua_pushglobaltable(S);
    lua_pushvalue(S, 1);
    PushInflight(S, RuntimeOf(S));
    lua_rawset(S, -3);
    return 0;
  });
  lua_pushstring(L, text.c_str());
  const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
  inflight.Reset();
  lua_settop(L, base);
  EndCall();
  return ok;
}

bool LuaRuntime::Compile(std::string_view name, const void* bytes, size_t size, int32_t space) {
  if (L_ == nullptr) {
    ScriptError error;
    ScriptVm::MakeError(&error, "the script language has no memory");
    vm_->SetError(error);
    return false;
  }
  std::string chunkName = "@";
  chunkName.append(name.substr(0, 300));
  lua_State* L = L_;
  const int base = lua_gettop(L);
  BeginCall(space);
  lua_pushcfunction(L, &Traceback);
  std::string placed;
  const int status = LoadChunk(L, bytes != nullptr ? static_cast<const char*>(bytes) : "", bytes != nullptr ? size : 0,
                               chunkName.c_str(), &placed);
  if (status != LUA_OK) {
    Fail("compile", !placed.empty() ? placed.c_str() : lua_tostring(L, -1), name, status);
    lua_settop(L, base);
    EndCall();
    return false;
  }
  if (SpaceRef(space) != 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, space);
    if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
  }
  const int ran = lua_pcall(L, 0, 0, base + 1);
  if (ran != LUA_OK) {
    Fail("run", lua_tostring(L, -1), name, ran);
  } else if (callLevel == 1) {
    vm_->ClearError();
  }
  lua_settop(L, base);
  EndCall();
  return true;
}

namespace {

// A member's name for messages (its key, or the hash of an integer key).
std::string KeyLabel(lua_State* L, int keyRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
  std::string label;
  if (lua_type(L, -1) == LUA_TSTRING) {
    label = lua_tostring(L, -1);
  } else {
    char hash[24];
    std::snprintf(hash, sizeof(hash), "0x%08x", static_cast<unsigned>(lua_tointeger(L, -1)));
    label = hash;
  }
  lua_pop(L, 1);
  return label;
}

struct LuaCall {
  LuaRuntime* runtime;
  int spaceRef;  // a space's function (0: the shared globals')
  ScriptScope* scope;  // the member's scope (null: a global by name)
  int keyRef;
  const char* name;
  ScriptObject* self;
  int32_t argc;
  ScriptValue* argv;
  ScriptValue* result;
  bool found;
};

// Inside the protected call: finds the function, passes the values, keeps
// the result.
int ProtectedLuaCall(lua_State* L) {
  auto* call = static_cast<LuaCall*>(lua_touserdata(L, 1));
  LuaRuntime* runtime = call->runtime;
  ScriptVm* vm = runtime->Vm();
  const int key = lua_gettop(L) + 1;
  if (call->name != nullptr) {
    lua_pushstring(L, call->name);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->keyRef);
  }
  const bool global = call->scope == nullptr || call->scope == vm->GlobalScope();
  if (call->spaceRef != 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->spaceRef);
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else if (global) {
    lua_pushglobaltable(L);
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else if (PushObjectData(L, call->self)) {
    LuaLookup(L, lua_gettop(L), key);
    lua_remove(L, -2);
  } else {
    lua_pushnil(L);
  }
  if (lua_type(L, -1) != LUA_TFUNCTION && !global) {
    lua_pop(L, 1);
    LuaRuntime::ClassInfo* info = runtime->InfoOf(ScriptVm::ClassOfObject(call->self));
    if (info != nullptr) {
      PushClassTable(L, info);
      lua_pushvalue(L, key);
      lua_rawget(L, -2);
      lua_remove(L, -2);
    } else {
      lua_pushnil(L);
    }
  }
  if (lua_type(L, -1) != LUA_TFUNCTION) return 0;
  call->found = true;
  int pushed = 0;
  if (!global) {
    PushObject(L, call->self);
    ++pushed;
  }
  luaL_checkstack(L, call->argc + 4, "too many arguments");
  for (int32_t i = 0; i < call->argc; ++i) PushValue(L, call->argv[i]);
  lua_call(L, pushed + call->argc, 1);
  if (call->result != nullptr) {
    ScriptValue value;
    if (ToValue(L, vm, -1, false, &value) == Convert::Ok) *call->result = static_cast<ScriptValue&&>(value);
  }
  return 0;
}

// The common member call without a protected C function in between: the
// function looked up and the values pushed with calls that cannot raise
// (raw look-ups; numbers, booleans, nil and an object Lua holds already).
// Pushes the function and its arguments and answers how many values that
// is; 0 when there is nothing to run, -1 (the stack as it was) when the
// call needs the protected path.
int PushPlainCall(lua_State* L, LuaRuntime* runtime, ScriptScope* scope, int keyRef, ScriptObject* self, int32_t argc,
                  const ScriptValue* argv) {
  const int base = lua_gettop(L);
  for (int32_t i = 0; i < argc; ++i) {
    const ScriptValueTag tag = argv[i].Tag();
    if (tag != ScriptValueTag::Int && tag != ScriptValueTag::Float && tag != ScriptValueTag::Bool &&
        tag != ScriptValueTag::Empty) {
      return -1;
    }
  }
  const bool global = scope == nullptr || scope == runtime->Vm()->GlobalScope();
  if (global) {
    lua_pushglobaltable(L);
  } else {
    if (self == nullptr || IsScriptedObject(self)) return -1;
    LuaRuntime::ClassInfo* info = runtime->FindInfo(ScriptVm::ClassOfObject(self));
    if (info == nullptr) return -1;
    PushClassTable(L, info);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
  lua_rawget(L, -2);
  lua_replace(L, -2);  // over the table: a copy, where a removal rotates
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_settop(L, base);
    // Nothing to run for a global; the protected path looks further.
    return global ? 0 : -1;
  }
  int pushed = 0;
  if (!global) {
    PushSlot(L, LuaRuntime::ObjectsSlot);
    lua_rawgetp(L, -1, self);
    lua_replace(L, -2);
    if (lua_type(L, -1) != LUA_TUSERDATA) {
      lua_settop(L, base);
      return -1;
    }
    ++pushed;
  }
  for (int32_t i = 0; i < argc; ++i) {
    const ScriptValue& value = argv[i];
    switch (value.Tag()) {
      case ScriptValueTag::Int: lua_pushinteger(L, value.AsInt()); break;
      case ScriptValueTag::Float: lua_pushnumber(L, static_cast<lua_Number>(value.AsFloat())); break;
      case ScriptValueTag::Bool: lua_pushboolean(L, value.AsBool() ? 1 : 0); break;
      default: lua_pushnil(L); break;
    }
  }
  return 1 + pushed + argc;
}

}  // namespace

bool LuaRuntime::Dispatch(ScriptScope* scope, int keyRef, ScriptObject* self, int32_t argc, ScriptValue* argv,
                          ScriptValue* result) {
  if (L_ == nullptr || closing) return false;
  lua_State* L = L_;
  if (!lua_checkstack(L, 8)) return false;
  const int base = lua_gettop(L);
  BeginCall();
  lua_pushcfunction(L, &Traceback);
  if (argc <= kMaxArguments && lua_checkstack(L, argc + 4)) {
    const int count = PushPlainCall(L, this, scope, keyRef, self, argc, argv);
    if (count == 0) {
      lua_settop(L, base);
      EndCall();
      return true;
    }
    if (count > 0) {
      const int status = lua_pcall(L, count - 1, 1, base + 1);  // the function is one of them
      const bool ok = status == LUA_OK;
      if (!ok) {
        Fail("member", lua_tostring(L, -1), KeyLabel(L, keyRef), status);
      } else if (result != nullptr) {
        lua_Integer number = 0;
        if (lua_isinteger(L, -1) && (number = lua_tointeger(L, -1)) >= INT32_MIN && number <= INT32_MAX) {
          result->SetInt(static_cast<int32_t>(number));
        } else {
          ScriptValue value;
          if (ToValue(L, vm_, -1, false, &value) == Convert::Ok) *result = static_cast<ScriptValue&&>(value);
        }
      }
      lua_settop(L, base);
      EndCall();
      return ok;
    }
  }
  LuaCall call{this, 0, scope, keyRef, nullptr, self, argc, argv, result, false};
  lua_pushcfunction(L, &ProtectedLuaCall);
  lua_pushlightuserdata(L, &call);
  const int status = lua_pcall(L, 1, 0, base + 1);
  bool ok = status == LUA_OK;
  if (!ok) Fail("member", lua_tostring(L, -1), KeyLabel(L, keyRef), status);
  lua_settop(L, base);
  EndCall();
  return ok;
}

void LuaRuntime::CollectGarbage() {
  if (L_ != nullptr) lua_gc(L_, LUA_GCCOLLECT);
  if (callLevel == 0) ReleasePending();
}

bool LuaRuntime::CallGlobal(std::string_view name, int32_t argc, ScriptValue* argv, ScriptValue* result,
                            int32_t space) {
  if (L_ == nullptr) return false;
  if (space != 0 && SpaceRef(space) == 0) {
    ScriptError error;
    ScriptVm::MakeError(&error, "no such script space");
    vm_->SetError(error);
    return false;
  }
  lua_State* L = L_;
  if (!lua_checkstack(L, 8)) return false;
  const std::string text(name);
  const int base = lua_gettop(L);
  LuaCall call{this, SpaceRef(space), nullptr, 0, text.c_str(), nullptr, argc, argv, result, false};
  BeginCall(space);
  lua_pushcfunction(L, &Traceback);
  lua_pushcfunction(L, &ProtectedLuaCall);
  lua_pushlightuserdata(L, &call);
  const int status = lua_pcall(L, 1, 0, base + 1);
  bool ok = status == LUA_OK && call.found;
  if (status != LUA_OK) {
    Fail("call", lua_tostring(L, -1), name, status);
  } else if (!call.found) {
    ScriptError error;
    ScriptVm::MakeError(&error, "no script function " + text);
    vm_->SetError(error);
  } else if (callLevel == 1) {
    vm_->ClearError();
  }
  lua_settop(L, base);
  EndCall();
  return ok;
}

void LuaRuntime::EnsureImplemented(ScriptScope* scope, uint32_t nameHash, lua_State* L, int keyIndex) {
  const uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(scope)) << 16) ^ nameHash;
  if (implemented.count(key) != 0) return;
  lua_pushvalue(L, keyIndex);
  const int keyRef = luaL_ref(L, LUA_REGISTRYINDEX);
  implemented.insert(key);
  LuaRuntime* runtime = this;
  vm_->ImplementMember(scope, nameHash,
                       [runtime, scope, keyRef](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                                ScriptValue* result) {
                         return runtime->Dispatch(scope, keyRef, self, argc, argv, result);
                       });
}

void LuaRuntime::ForgetObject(ScriptObject* object) {
  if (L_ == nullptr || closing || !lua_checkstack(L_, 3)) return;
  PushSlot(L_, LuaRuntime::ObjectDataSlot);
  lua_pushnil(L_);
  lua_rawsetp(L_, -2, object);
  lua_pop(L_, 1);
}

uint32_t LuaRuntime::BindVersion(const ScriptVm* vm) { return vm->bindVersion_; }

bool LuaRuntime::CallThunk(ScriptVm* vm, ScriptMethodThunk thunk, ScriptObject* self, int32_t argc,
                           ScriptValue* argv, ScriptValue* result) {
  if (vm->callDepth_ == 0) vm->ClearError();
  ++vm->callDepth_;
  const bool pending = thunk(vm, self, argc, argv, result);
  --vm->callDepth_;
  return pending;
}

bool LuaRuntime::RunAccessor(ScriptVm* vm, const VmMemberInfo& member, ScriptObject* object, bool set,
                             ScriptValue* value) {
  ScriptPropertyThunk accessor = set ? member.setter : member.getter;
  if (accessor == nullptr) return true;
  if (vm->callDepth_ == 0) vm->ClearError();
  ++vm->callDepth_;
  const uint32_t outer = vm->propertyInCall_;
  vm->propertyInCall_ = member.nameHash;
  const bool pending = accessor(vm, object, set ? 1 : 0, value);
  vm->propertyInCall_ = outer;
  --vm->callDepth_;
  return pending;
}

}  // namespace engine::platform
