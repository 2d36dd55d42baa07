#pragma once
// The VM's Lua state: its heap over the engine allocator, the libraries a
// script may use, the instruction budget, compilation and the calls
// between Lua and native code. Used by the VM only (script_vm.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "platform/scriptvm/script_vm.h"

struct lua_State;

namespace engine::platform {

class ScriptVm;
class ScriptScope;

// The VM's marks on objects a script keeps fields or a Lua class for.
bool IsScriptedObject(const ScriptObject* object);
void MarkScriptedObject(ScriptObject* object);

// The real path (links resolved) of a file that lies in one of the two
// folders; false when it lies outside them or does not exist.
bool RealScriptPath(const std::string roots[2], const char* path, std::string* real);

class LuaRuntime {
 public:
  explicit LuaRuntime(ScriptVm* vm);
  LuaRuntime(const LuaRuntime&) = delete;
  LuaRuntime& operator=(const LuaRuntime&) = delete;
  ~LuaRuntime();

  lua_State* State() const { return L_; }
  ScriptVm* Vm() const { return vm_; }

  // Loads and runs a chunk (in a space, when given); false when it did
  // not compile.
  bool Compile(std::string_view name, const void* bytes, size_t size, int32_t space = 0);
  bool CallGlobal(std::string_view name, int32_t argc, ScriptValue* argv, ScriptValue* result, int32_t space = 0);
  // Script spaces (ScriptVm::CreateScriptSpace): registry references.
  int32_t CreateSpace();
  void ReleaseSpace(int32_t space);
  std::vector<std::string> ShareSpace(int32_t space, const std::vector<std::string_view>& keep);
  bool SetShared(std::string_view name, const ScriptValue& value);
  bool SpaceHasFunction(int32_t space, std::string_view name);
  // A script-implemented member: runs the Lua function of the member's
  // name found for `self` (nothing runs when there is none).
  bool Dispatch(ScriptScope* scope, int keyRef, ScriptObject* self, int32_t argc, ScriptValue* argv,
                ScriptValue* result);
  // The object is going: its script fields go with it.
  void ForgetObject(ScriptObject* object);
  // A full collection: what no script holds goes now.
  void CollectGarbage();

  // The state's own tables and values, as registry references (an
  // integer look-up in the registry's array, where a key by address is a
  // hash look-up).
  enum Slot : int { ObjectsSlot, ObjectDataSlot, GlobalCacheSlot, KeyXSlot, KeyYSlot, KeyZSlot, HandleMetaSlot, SlotCount };
  int slots[SlotCount] = {};

  int64_t budget;
  // Memory is counted by account: account 0 is shared (chunks compiled
  // outside a space, members and functions called without one, native
  // code's own tables) and every script space has one of its own, so that
  // one script reaching its cap stops alone. Each account may hold
  // `memoryCap` bytes, the heap `totalCap` in all.
  size_t memoryCap;
  size_t totalCap;
  size_t memoryUsed = 0;  // in all
  std::vector<size_t> accountUsed{0};
  std::vector<uint8_t> accountOpen{1};  // 0: its space was let go of
  uint32_t account = 0;  // the running outermost call's
  bool memoryStopped = false;  // the running call reached a cap
  size_t stoppedCap = 0;       // which one
  bool stoppedInAll = false;   // the heap's in all, not the account's
  size_t SpaceMemoryUsed(int32_t space) const;
  int64_t errorCount = 0;
  std::string roots[2];

  // Per class, what Lua keeps of it.
  struct ClassInfo {
    ClassRef cls;
    int tableRef = -1;  // the class table
    int metaRef = -1;   // its objects' metatable
    int cacheRef = -1;  // key -> resolved member
    // The methods resolved so far (key -> closure) and the objects' full
    // look-up. While the class is plain (no properties, no object with
    // fields of its own, no container), its objects' `__index` is the
    // methods table, so that `obj:Method()` finds its closure without a
    // call; afterwards it is the full look-up, for good.
    int methodsRef = -1;
    int fullIndexRef = -1;
    bool plain = false;
    uint32_t cacheVersion = 0;
    // Properties whose setter takes the other number kind than the one
    // Lua passes.
    std::unordered_set<uint32_t> flippedProperties;
    // The classes the class's natives extend (declared native bases),
    // nearest first, built with it: their members serve its objects.
    std::vector<ClassRef> bases;
  };
  ClassInfo* InfoOf(ScriptClass* scriptClass);
  // Without making one (nothing runs in Lua).
  ClassInfo* FindInfo(ScriptClass* scriptClass);
  // The class's objects take the full look-up from now on.
  void EndPlain(ClassInfo* info);
  // A property was bound in the scope: its class is plain no more.
  void PropertyBound(const ScriptScope* scope);
  static bool ScopeHasProperties(const ScriptScope* scope);

  // The VM's calls as a script call makes them (true: an error is pending).
  static uint32_t BindVersion(const ScriptVm* vm);
  static bool CallThunk(ScriptVm* vm, ScriptMethodThunk thunk, ScriptObject* self, int32_t argc,
                        ScriptValue* argv, ScriptValue* result);
  static bool RunAccessor(ScriptVm* vm, const VmMemberInfo& member, ScriptObject* object, bool set,
                          ScriptValue* value);

  // --- internal state the Lua callbacks reach ---
  // Starts an outermost call's budget and charges its memory to the
  // space's account (the shared one for 0); nested calls share both.
  void BeginCall(int32_t space = 0);
  void EndCall();
  int32_t callLevel = 0;
  // Lines `print` writes in one outermost call; the rest are counted.
  static constexpr int32_t kPrintLinesPerCall = 100;
  int32_t printedInCall = 0;
  int64_t printsDropped = 0;
  char printDroppedAt[128] = {};  // where the first dropped line was printed
  int64_t remaining = 0;
  bool closing = false;
  ScriptValue inflight;  // a result on its way onto the Lua stack
  // Declared members given a dispatcher, by scope and hash.
  std::unordered_set<uint64_t> implemented;
  void EnsureImplemented(ScriptScope* scope, uint32_t nameHash, lua_State* L, int keyIndex);
  // What finalizers let go of, released outside them (see lua_runtime.cpp).
  void DeferRelease(ScriptObject* object, VmHandle* handle);
  bool HasPending() const { return !pendingObjects_.empty() || !pendingHandles_.empty(); }
  void ReleasePending();
  // Logs a failed call's message (with traceback) and makes it the VM's error.
  // `script` names the script or function for a message that names no
  // place; `status` is the failed call's (a memory error is worded here).
  void Fail(const char* what, const char* message, std::string_view script = {}, int status = 0);
  // Where the running call reached the memory cap ("file:line"; empty
  // when no Lua function was running).
  std::string memoryWhere;
  void NoteMemoryPlace();

 private:
  ScriptVm* vm_;
  lua_State* L_ = nullptr;
  std::unordered_map<ScriptClass*, ClassInfo*> classes_;
  ScriptClass* lastClass_ = nullptr;  // the last look-up's
  ClassInfo* lastInfo_ = nullptr;
  int SpaceRef(int32_t space) const;  // the space's reference, 0 for none
  std::unordered_set<int32_t> spaces_;
  std::unordered_map<int32_t, uint32_t> spaceAccounts_;
  std::vector<ScriptObject*> pendingObjects_;
  std::vector<VmHandle> pendingHandles_;
};

}  // namespace engine::platform
