#pragma once
// The script VM: the operations native code calls on the VM and the calls
// the VM makes into native code. Its language is Lua 5.4 (lua_binding.h
// says how scripts see the bound classes, members and values).
//
// Classes and the global scope hold members bound by name hash: native
// methods (a thunk and a signature checker), properties (getter and setter
// thunks, flags passed through unchanged) and declared members, which scripts
// implement: a Lua function of the member's name, or a C++ callable that
// native code installs (ImplementMember). Each member gets a 32-bit handle
// that binding writes into the low four bytes of the member's 8-byte slot.
//
// The VM calls thunks exactly as a script call would (CallMember,
// InvokeByHash, GetProperty, SetProperty, CallThunk) and checks call sites
// against a member's signature checker (CheckCallSite). It records what
// native code reported and asked for: reports (wrong argument count, bad
// self, argument and result types), errors made current, bindings, calls of
// script-implemented members and objects created, so tests can inspect them.
// Calling a bound native method records nothing but counters, so a call
// through the VM allocates nothing.
//
// Everything runs on the script thread except the event queue's Submit.
// A VM must outlive its classes and objects.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/deferred_call.h"
#include "platform/scriptvm/vm_handle.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine {
struct ScriptBindingTable;
}

namespace engine::platform {

class ScriptVm;
class ScriptScope;
class ScriptCheckContext;
class LuaRuntime;

// The member handle that no member has; slots of declared members hold it
// until the VM binds them.
inline constexpr uint32_t InvalidMemberHandle = 0xffffffffu;

// Native method thunk: (vm, self, argc, argv, result). Returns true when a
// ScriptError is pending. `result` receives the return value (the VM always
// passes one; methods without a result leave it alone).
using ScriptMethodThunk = bool (*)(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                   ScriptValue* result);
// Property thunk: (vm, self, argc, value); `value` is the result of a getter
// (argc 0) and the new value for a setter (argc 1).
using ScriptPropertyThunk = bool (*)(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
// Signature checker: true when it reported a mismatch (the call is refused).
using ScriptSignatureChecker = bool (*)(ScriptCheckContext* context);
// A script-implemented member, as a test installs it.
using ScriptMemberFunction =
    Callable<bool(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result)>;
// The initializer of CreateObjectWith: fills the new object's native part.
using ScriptInitializer = Callable<bool(ScriptObject* instance, void* nativePart)>;
// The VM's own instance callable, run on every object made with a record.
using ScriptInstanceCallable = Callable<void(ScriptObject* instance)>;

struct ScriptError {
  int32_t code = 0;  // 0: no error
  EngineString message;
};

enum ScriptErrorCode : int32_t {
  ScriptErrorNone = 0,
  ScriptErrorRaised = 1,         // MakeError: native code's own error
  ScriptErrorArgumentCount = 2,  // ReportArgumentCount
  ScriptErrorBadSelf = 3,        // ReportBadSelf
  ScriptErrorArgumentType = 4,   // ReportArgumentType during a call
};

// {initializer, a copy of the VM's instance callable, a label}.
struct ScriptConstructionRecord {
  ScriptInitializer initializer;
  ScriptInstanceCallable instanceCallable;
  TextRef label;
};

// Object memory of one VM. Counts the objects it holds. Objects are made and
// destroyed on the script thread only (their counts are not atomic either),
// so the counts change without atomic operations; other threads may read
// them. Small blocks (most script objects: a header and a native part of a
// few words) come from the process's small-block pool, as a script heap
// hands out its small cells, the rest from the engine allocator. A block
// carries nothing in front of it: its owner keeps the block's PoolUnits and
// hands them back with it.
class ScriptObjectAllocator {
 public:
  // How a block of that size and alignment is had: its size in 16-byte
  // units when it comes from the small-block pool, 0 when it comes from the
  // engine allocator.
  static uint8_t PoolUnits(size_t size, size_t alignment);
  // Null for an alignment that is not a power of two, or no memory.
  void* Allocate(size_t size, size_t alignment);
  void Free(void* block, uint8_t poolUnits);
  // An object whose block stays behind it (a native still lives in it): it
  // no longer counts; ReturnBlock gives the memory back later, and needs no
  // allocator, which may be gone by then.
  void Forget(void* block);
  static void ReturnBlock(void* block, uint8_t poolUnits);
  int64_t LiveObjects() const { return AtomicLoadCount(live_); }
  int64_t TotalObjects() const { return AtomicLoadCount(total_); }

 private:
  static int64_t AtomicLoadCount(const int64_t& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
  static void BumpCount(int64_t& value, int64_t delta) {
    __atomic_store_n(&value, AtomicLoadCount(value) + delta, __ATOMIC_RELAXED);
  }
  int64_t live_ = 0;
  int64_t total_ = 0;
};

// The call site a signature checker looks at: the argument types and the
// expected result type. A call site that discards the result accepts any
// result type (ReportResultType then answers false).
class ScriptCheckContext {
 public:
  ScriptCheckContext(ScriptVm* vm, const ScriptType* result, const ScriptType* arguments, int32_t argumentCount,
                     bool resultUsed = true)
      : vm_(vm), result_(result), arguments_(arguments), argumentCount_(argumentCount), resultUsed_(resultUsed) {}

  ScriptVm* Vm() const { return vm_; }
  int32_t ArgumentCount() const { return argumentCount_; }
  // A type of kind None for indices outside the call site.
  const ScriptType& Argument(int32_t index) const;
  const ScriptType& Result() const;
  bool ResultUsed() const { return resultUsed_; }
  // Reports made through this context.
  int32_t ReportCount() const { return reports_; }
  // A trial of a call site: reports are counted, none is recorded in the VM.
  void SetQuiet() { quiet_ = true; }
  // The first report's argument (-1 for a count report or none), the type
  // it expected (null for none) and the count a count report expected (-1).
  int32_t FirstReportIndex() const { return firstIndex_; }
  const char* FirstReportType() const { return firstTypeName_[0] != '\0' ? firstTypeName_ : nullptr; }
  int32_t FirstExpectedCount() const { return firstExpected_; }
  // The result type a result report expected (null for none).
  const char* ResultReportType() const { return resultTypeName_[0] != '\0' ? resultTypeName_ : nullptr; }
  // A checker about to report argument `index` for not being of the
  // enumeration whose type name hashes to `typeHash` says so first: a
  // caller whose values carry no enumeration type (a Lua number) can then
  // retry the argument as that enumeration. Kept for the first report only.
  void NoteExpectedEnumeration(int32_t index, uint32_t typeHash) {
    if (reports_ != 0) return;
    enumIndex_ = index;
    enumHash_ = typeHash;
  }
  // True, with the hash, when the first report was of an argument expected
  // to be an enumeration.
  bool FirstReportEnumeration(uint32_t* typeHash) const {
    if (firstIndex_ < 0 || firstIndex_ != enumIndex_) return false;
    if (typeHash != nullptr) *typeHash = enumHash_;
    return true;
  }

 private:
  friend class ScriptVm;
  ScriptVm* vm_;
  const ScriptType* result_;
  const ScriptType* arguments_;
  int32_t argumentCount_;
  bool resultUsed_;
  int32_t reports_ = 0;
  // A trial of a script call site's argument kinds: reports are counted
  // and the first one kept here, none is recorded in the VM.
  bool quiet_ = false;
  int32_t firstIndex_ = -1;  // the argument of the first report (-1: the count)
  int32_t firstExpected_ = -1;  // the count the first count report expected
  int32_t enumIndex_ = -1;      // the argument NoteExpectedEnumeration named
  uint32_t enumHash_ = 0;
  // A copy: checkers may make the text in a buffer of their own frame.
  char firstTypeName_[64] = {};
  char resultTypeName_[64] = {};
};

enum class VmMemberKind : uint8_t { None = 0, Method = 1, Property = 2, Declared = 3 };

// A member as bound in a scope.
struct VmMemberInfo {
  VmMemberKind kind = VmMemberKind::None;
  uint32_t nameHash = 0;
  uint32_t handle = InvalidMemberHandle;
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ScriptPropertyThunk getter = nullptr;
  ScriptPropertyThunk setter = nullptr;
  uint32_t flags = 0;
  bool implemented = false;  // a declared member with an installed implementation
  const ScriptScope* scope = nullptr;
};

enum class VmReportKind : uint8_t {
  ArgumentCount,          // a thunk got the wrong number of arguments
  BadSelf,                // a thunk's self has no native object
  ArgumentType,           // an argument of the wrong type (call site or running call)
  ResultType,             // a call site expects another result type
  CallSiteArgumentCount,  // a call site passes the wrong number of arguments
};

struct VmReport {
  VmReportKind kind = VmReportKind::ArgumentCount;
  bool fromChecker = false;  // made by a signature checker, not a running call
  int32_t given = 0;         // argument counts
  int32_t expected = 0;
  int32_t index = -1;        // argument index of a type report
  ScriptObject* self = nullptr;
  EngineString typeName;     // expected type of a type report
};

// One binding made through BindMethod, BindProperty or DeclareMember.
struct VmBinding {
  VmMemberKind kind = VmMemberKind::None;
  const ScriptScope* scope = nullptr;
  uint32_t nameHash = 0;
  uint32_t handle = InvalidMemberHandle;
  uint32_t flags = 0;
  uint64_t* slot = nullptr;
};

// An argument as a call of a script-implemented member saw it (objects by
// address, without a count).
struct VmRecordedValue {
  ScriptValueTag tag = ScriptValueTag::Empty;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  bool boolValue = false;
  EngineString text;
  ScriptObject* object = nullptr;
  void* pointer = nullptr;
};

// One call of a script-implemented member (InvokeMember, CallMember,
// InvokeMemberOnRef, InvokeByHash) that reached the member.
struct VmInvocation {
  ScriptObject* object = nullptr;
  uint32_t handle = InvalidMemberHandle;
  uint32_t nameHash = 0;
  int32_t argc = 0;
  VmRecordedValue arguments[8];  // the first eight
};

struct VmCreation {
  ScriptObject* object = nullptr;
  uint32_t classHash = 0;
  bool withRecord = false;  // CreateObjectWith
  EngineString label;
};

// One source the VM was asked to compile: its name, its length, and its
// bytes as given when a test asked for them (SetSourceBytesKept).
struct VmCompiledSource {
  EngineString name;
  EngineString bytes;
  size_t size = 0;
  bool accepted = false;
};

// How the next compilations fail, as a test injects it: Reject refuses the
// source and makes the message the current error; ErrorAfterAccept takes it
// and then leaves the message as the current error (a source that compiles
// but fails while it runs its top level).
enum class VmCompileFailure : uint8_t { None = 0, Reject = 1, ErrorAfterAccept = 2 };

// The VM's own handler of reported errors (kind, line, source name): true
// when it took the error.
using ScriptErrorHandler = Callable<bool(int32_t kind, int32_t line, const char* source)>;

// The last call frame a thunk entered.
struct VmCallFrame {
  ScriptObject* self = nullptr;
  int32_t argc = 0;
  ScriptValue* argv = nullptr;
};

class ScriptVm {
 public:
  ScriptVm();
  ScriptVm(const ScriptVm&) = delete;
  ScriptVm& operator=(const ScriptVm&) = delete;
  ~ScriptVm();

  // --- Classes and scopes --------------------------------------------------

  // A new class (one count for the caller) with a scope of its own.
  ClassRef CreateClass(std::string_view name);
  // The same under a given name hash, for a class known by its hash alone
  // (the name is then only a label).
  ClassRef CreateClass(std::string_view name, uint32_t nameHash);
  // The scope of global functions.
  ScriptScope* GlobalScope();
  // Destroys a scope made by a VM; its handles stop naming members.
  static void DestroyScope(ScriptScope* scope);

  // --- Registration --------------------------------------------------------

  // Each returns the member's handle and writes it into the low four bytes
  // of `slot` (when not null); binding a name hash again in the same scope
  // replaces the member and keeps its handle. A null scope binds nothing and
  // returns InvalidMemberHandle.
  // The scope belongs to one VM, which binds the member.
  static uint32_t BindMethod(ScriptScope* scope, uint32_t nameHash, ScriptMethodThunk thunk,
                             ScriptSignatureChecker checker, uint64_t* slot);
  static uint32_t BindProperty(ScriptScope* scope, uint32_t nameHash, ScriptPropertyThunk getter,
                               ScriptPropertyThunk setter, uint32_t flags, uint64_t* slot);
  static uint32_t DeclareMember(ScriptScope* scope, uint32_t nameHash, uint64_t* slot);
  // The VM a scope belongs to (null for a null scope).
  static ScriptVm* VmOfScope(const ScriptScope* scope);
  // Runs every entry's register operation in table order with the table and
  // the class's scope. False for a null table or class.
  static bool ApplyBindingTable(ScriptBindingTable* table, ScriptClass* scriptClass);

  // Stands in for the script: installs the implementation of a declared
  // member. False when the scope has no declared member of that hash.
  bool ImplementMember(ScriptScope* scope, uint32_t nameHash, ScriptMemberFunction implementation);

  VmMemberInfo FindMember(const ScriptScope* scope, uint32_t nameHash) const;
  VmMemberInfo MemberByHandle(uint32_t handle) const;
  int32_t MemberCount(const ScriptScope* scope) const;
  // The scope's members in binding order (index from 0; a member of kind
  // None past the end), for tools that list what was bound.
  VmMemberInfo MemberAt(const ScriptScope* scope, int32_t index) const;

  // --- Call frames and reports ---------------------------------------------

  // Every thunk calls it after its count and self checks.
  void EnterCall(ScriptObject* self, int32_t argc, ScriptValue* argv);
  // Each records its report, makes the matching error current and returns
  // true, so a thunk can return its result.
  bool ReportArgumentCount(int32_t given, int32_t expected, ScriptValue* argv);
  bool ReportBadSelf(ScriptObject* self, int32_t argc, ScriptValue* argv);
  // An argument of a running call has the wrong type.
  bool ReportArgumentType(int32_t index, const char* expectedTypeName);
  // What the last such report named: the argument (from 0) and the type it
  // expected, for messages that number arguments as the script does.
  int32_t ReportedArgument() const { return reportedArgument_; }
  const EngineString& ReportedArgumentType() const { return reportedType_; }

  // --- Errors ----------------------------------------------------------------

  const ScriptError& GetError() const { return error_; }
  static void MakeError(ScriptError* out, std::string_view message);
  // A short text for a value, for messages: its type and contents; texts
  // longer than DescribedTextMax are cut.
  static constexpr size_t DescribedTextMax = 200;
  static void DescribeValue(const ScriptValue& value, EngineString* out, int32_t flags = 0);
  void SetError(const ScriptError& error);
  void ClearError();

  // --- Signature checks --------------------------------------------------------

  // True when the call site's argument count differs (reported).
  static bool CheckArgumentCount(ScriptCheckContext* context, int32_t expected);
  // Always report and answer true.
  static bool ReportArgumentType(ScriptCheckContext* context, int32_t index, const char* expectedTypeName);
  // True when reported; false when the call site discards its result, so the
  // checker goes on.
  static bool ReportResultType(ScriptCheckContext* context, const char* expectedTypeName);
  // The values a script may give an enumeration, [low, high], as the module
  // that binds a member taking it declares them (process-wide; a later
  // declaration of the same type replaces the earlier). A script's value
  // outside them is refused before the member runs. False when the table of
  // ranges is full.
  static bool DeclareEnumerationRange(uint32_t typeHash, int32_t low, int32_t high);
  // False for a type no range was declared for (every int is taken).
  static bool EnumerationRange(uint32_t typeHash, int32_t* low, int32_t* high);
  // Compiles a call site against a member: runs its checker; true when the
  // call is refused (a member without a checker accepts every call site; an
  // unknown member refuses it without a report).
  bool CheckCallSite(const ScriptScope* scope, uint32_t nameHash, const ScriptType& result,
                     const ScriptType* arguments, int32_t argumentCount, bool resultUsed = true);

  // --- Objects ---------------------------------------------------------------

  ScriptObjectAllocator* ObjectAllocator() { return &allocator_; }
  // `out` is cleared first, then gets a new object with one count: the
  // class's construct callable fills the native part, then the class's
  // instance hook runs. A null class or a failed allocation leaves it null.
  void CreateObject(ScriptObjectAllocator* allocator, const ClassRef& scriptClass, ScriptRef* out);
  // The same for a class the caller keeps alive without a count of its own
  // (a class slot's): the new object holds the class.
  void CreateObject(ScriptObjectAllocator* allocator, ScriptClass* scriptClass, ScriptRef* out);
  // The same with the record's initializer in place of the construct
  // callable, followed by the record's instance callable. True when an
  // object was made.
  bool CreateObjectWith(ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                        ScriptConstructionRecord* record, ScriptRef* out);
  // An object made from content with the descriptor it was created from:
  // as CreateObject, with the descriptor kept (one count) before the class
  // callables run, then the class's object callable (slot 0) runs, as for
  // an object whose fields are filled. A null descriptor keeps none. True
  // when an object was made.
  bool CreateObjectWithDescriptor(ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                                  const CountedRef& descriptor, ScriptRef* out);
  // Room for a native object in each new object's own block, behind its
  // native part, so that a construct callable makes its native without an
  // allocation of its own (0 takes the room away). False, and nothing
  // changes, for a null class, an alignment that is not a power of two or
  // above 64, or a size above 2040 bytes. Classes without a native part get
  // no room.
  static bool SetNativeStorage(ScriptClass* scriptClass, size_t size, size_t alignment);
  // The room of an object, taken once (by its construct callable): null
  // when it has none, it is taken, too small or not aligned so. A native
  // made there keeps the object's memory until it hands the room back with
  // ReleaseNativeStorage, from any thread, after its own destruction; the
  // memory goes with the later of the two.
  static void* ClaimNativeStorage(ScriptObject* object, size_t size, size_t alignment);
  static void ReleaseNativeStorage(ScriptObject* object);
  // The descriptor an object was created from (no count; it lives as long
  // as the object), null for none or a null or destroyed object.
  static CountedObject* CreationDescriptorOf(ScriptObject* object);
  // The callable the VM holds for construction records (it counts its runs).
  const ScriptInstanceCallable& InstanceCallable() const { return instanceCallable_; }
  int64_t InstanceCallableRuns() const;
  // Runs the object's class's object callable (slot 0) with the object, as
  // the VM does once the object's fields hold their values, and returns its
  // answer; true, and nothing runs, for a null or destroyed object or a class
  // without one.
  bool RunObjectCallable(ScriptObject* object);
  // Destroys an object from the script side while references remain: marks
  // it destroyed, releases and empties its native part and clears its weak
  // block's target. The memory goes when the last count does.
  void KillObject(ScriptObject* object);
  // Marks the class torn down (its counted references stay valid).
  static void KillClass(ScriptClass* scriptClass) {
    if (scriptClass != nullptr) scriptClass->MarkDestroyed();
  }

  // The class of member references (platform/scriptvm/member_ref.h), made
  // on first use and kept by the VM.
  const ClassRef& MemberRefClass();

  // --- Calls into scripts ------------------------------------------------------

  // Calls the member named by `handle` on `object` (null for a global
  // function's handle): a declared member runs its installed implementation,
  // a method its thunk. False, and nothing runs, when the object is null or
  // destroyed (for a class member), the handle names no member of the
  // object's class or names a property.
  bool InvokeMember(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv);
  bool CallMember(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv, ScriptValue* result);
  bool InvokeMemberOnRef(const ScriptRef* ref, uint32_t handle, int32_t argc, ScriptValue* argv);
  // The same call, under its other two names.
  bool InvokeMemberOn(const ScriptRef* ref, uint32_t handle, int32_t argc, ScriptValue* argv) {
    return InvokeMemberOnRef(ref, handle, argc, argv);
  }
  bool InvokeMemberOfRef(const ScriptRef* ref, uint32_t handle, int32_t argc, ScriptValue* argv) {
    return InvokeMemberOnRef(ref, handle, argc, argv);
  }
  // Looks the member up by name hash in the target's class (the global scope
  // for a null target), then as CallMember.
  bool InvokeByHash(ScriptObject* target, uint32_t nameHash, int32_t argc, ScriptValue* argv, ScriptValue* result);
  // Calls a thunk as a script call does (the pending error is cleared for an
  // outermost call) and returns the thunk's answer.
  bool CallThunk(ScriptMethodThunk thunk, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
  // Runs a property's getter or setter; returns the thunk's answer (true for
  // an error, also when there is no such property or accessor).
  bool GetProperty(ScriptObject* object, uint32_t nameHash, ScriptValue* out);
  bool SetProperty(ScriptObject* object, uint32_t nameHash, ScriptValue* value);
  // The name hash of the property whose accessor runs (0 outside one), so
  // that an accessor shared by several properties can name its member.
  uint32_t PropertyInCall() const { return propertyInCall_; }
  // The class an object of a VM was made of (null for null).
  static ScriptClass* ClassOfObject(ScriptObject* object);
  // The bytes an object of a VM takes in front of its native part (its
  // header and the VM's bookkeeping); 0 for null.
  static size_t ObjectBaseSize(const ScriptObject* object);
  // Moves a live object to another class (its members are found there from
  // then on); false, and nothing changes, for a null or destroyed object or
  // a null class.
  static bool SetClass(ScriptObject* object, const ClassRef& scriptClass);

  // --- Sources ----------------------------------------------------------------

  // Compiles a source under its name as a Lua chunk and runs its top level:
  // recorded first, then failed as injected, if a failure is injected.
  // False when the VM refused it (a syntax error; the current error says
  // why); true with the current error set when its top level failed. Both
  // are logged at error level with the file, the line and the traceback.
  bool CompileSource(std::string_view name, const void* bytes, size_t size);
  // Every later compilation fails this way with `message` until None.
  void InjectCompileFailure(VmCompileFailure failure, std::string_view message = {});
  int32_t CompiledSourceCount() const;
  const VmCompiledSource& CompiledSource(int32_t index) const;
  // Installs the VM's error handler (an empty callable removes it) and asks
  // it about an error; false without one.
  void SetErrorHandler(ScriptErrorHandler handler);
  bool HandleError(int32_t kind, int32_t line, const char* source);

  // --- The language's limits and calls ---------------------------------------

  // Instructions one outermost call into scripts may run (a chunk's top
  // level, a script-implemented member, CallScriptFunction) before it is
  // stopped with an error; 0 lifts the limit.
  static constexpr int64_t DefaultInstructionBudget = 50'000'000;
  void SetInstructionBudget(int64_t instructions);
  int64_t InstructionBudget() const;
  // Bytes of the language's heap each script space may hold, and the code
  // outside spaces together (what a chunk compiled outside a space, a
  // member or a function called without one allocates); a call whose
  // allocation passes its cap fails as out of memory, and the other
  // spaces go on. The total cap bounds the heap in all. 0 lifts a cap.
  static constexpr size_t DefaultMemoryCap = size_t{64} << 20;
  static constexpr size_t DefaultTotalMemoryCap = size_t{256} << 20;
  void SetMemoryCap(size_t bytes);
  size_t MemoryCap() const;
  void SetTotalMemoryCap(size_t bytes);
  size_t TotalMemoryCap() const;
  size_t ScriptMemoryInUse() const;  // in all
  size_t ScriptMemoryInUseIn(int32_t space) const;
  // The folders `require` and `dofile` read scripts from, through the
  // engine's file layer; names may not leave them. Empty: none.
  void SetScriptFolders(std::string_view first, std::string_view second = {});
  // The real path of a file in the script folders (links resolved); false
  // for a file that lies outside them (a link out of them) or is missing.
  bool ResolveScriptFile(std::string_view path, std::string* real) const;
  // Calls the script global function `name`; false when there is none or
  // it failed (the current error says why, and it was logged).
  bool CallScriptFunction(std::string_view name, int32_t argc, ScriptValue* argv, ScriptValue* result);
  // Script spaces, for scripts that must not reach each other: a chunk
  // compiled into a space reads the shared globals (the libraries, which
  // no script can change, the bound classes and functions, the globals
  // other code set) and keeps the globals it sets in the space; its `_G` is
  // the space, and its `require`, `dofile` and `load` load into it (with
  // modules of its own). CreateScriptSpace answers 0 when none could be
  // made; the other calls fail or do nothing for an unknown space.
  int32_t CreateScriptSpace();
  void ReleaseScriptSpace(int32_t space);
  bool CompileSourceIn(int32_t space, std::string_view name, const void* bytes, size_t size);
  // Calls the function the space itself holds under `name` (as
  // CallScriptFunction does).
  bool CallScriptFunctionIn(int32_t space, std::string_view name, int32_t argc, ScriptValue* argv,
                            ScriptValue* result);
  bool HasScriptFunctionIn(int32_t space, std::string_view name);
  // Copies the space's globals into the shared ones, but for those named
  // in `keep`, the space's loaders and the names the shared globals have
  // already; answers the names copied.
  std::vector<std::string> ShareScriptGlobals(int32_t space, const std::vector<std::string_view>& keep);
  // Sets (an empty value: removes) a shared global.
  bool SetScriptGlobal(std::string_view name, const ScriptValue& value);
  // Script errors logged over the VM's life (syntax, run-time, budget,
  // memory), and the last one's text.
  int64_t ScriptErrorCount() const;
  // Frees now what scripts no longer hold (objects whose last count was a
  // script's go now), so that it goes while the subsystems behind it still
  // run. Nothing when no script ran.
  void CollectScriptGarbage();
  // The language's state (a lua_State), made on first use.
  void* LanguageState();

  // --- The script event queue -----------------------------------------------

  DeferredCallQueue& EventQueue() { return queue_; }

  // --- Records -------------------------------------------------------------

  int32_t ReportCount() const;
  const VmReport& Report(int32_t index) const;
  int32_t ErrorCount() const;  // SetError calls (reports included)
  const ScriptError& ErrorAt(int32_t index) const;
  int32_t BindingCount() const;
  const VmBinding& Binding(int32_t index) const;
  int32_t InvocationCount() const;
  const VmInvocation& Invocation(int32_t index) const;
  int32_t CreationCount() const;
  // A copy of the record (an empty one for an index outside the list).
  VmCreation Creation(int32_t index) const;
  int64_t EnterCallCount() const { return enterCalls_; }
  // How many calls (methods, thunks, properties) are running; 0 outside
  // script calls.
  int32_t CallDepth() const { return callDepth_; }
  const VmCallFrame& LastCall() const { return lastCall_; }
  int64_t DestroyedObjectCount() const { return destroyedObjects_; }
  // Forgets every record and counter (the pending error stays).
  void ClearRecords();
  // Marks of the record lists, so that a trial call's reports can be dropped again.
  struct RecordMarks {
    size_t reports = 0;
    size_t errors = 0;
  };
  RecordMarks MarkRecords() const;
  void RewindRecords(const RecordMarks& marks);
  // How many entries each kind of record keeps (4096 unless set); a test
  // that reads back more sets a larger limit first.
  void SetRecordLimit(size_t limit);
  // How many bytes of compiled sources the records keep in all (0, the
  // default: none; a source past the bound is recorded without them). The
  // program never asks: the sources' copies would live outside the
  // language's memory cap.
  void SetSourceBytesKept(size_t bytes);

 private:
  struct Impl;
  friend class ScriptScope;
  bool CompileSource(std::string_view name, const void* bytes, size_t size, int32_t space);
  friend class engine::ScriptObject;
  friend ScriptClass* FindClassByHash(ScriptVm* vm, uint32_t nameHash);
  friend class LuaRuntime;
  bool CallResolved(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv, ScriptValue* result);
  void RecordReport(VmReport&& report);
  void Record(ScriptObject* object, uint32_t classHash, bool withRecord, const TextRef* label);
  // Record's rarer half: an entry to make, or a label to store or clear.
  void RecordInNewOrLabelledEntry(ScriptObject* object, uint32_t classHash, bool withRecord, const TextRef* label);
  void NoteDestroyed() { ++destroyedObjects_; }
  bool MakeObject(ScriptObjectAllocator* allocator, ScriptClass* scriptClass, ScriptRef* out, size_t* partOffset);

  LuaRuntime* Language();
  // An object goes: what scripts kept for it goes too.
  static void ForgetScripted(ScriptObject* object);

  Impl* impl_;
  ScriptError error_;
  // Changes whenever a member is bound or a scope goes, so that what the
  // language resolved by name is looked up again.
  uint32_t bindVersion_ = 1;
  ScriptObjectAllocator allocator_;
  ScriptInstanceCallable instanceCallable_;
  DeferredCallQueue queue_;
  int64_t enterCalls_ = 0;
  int64_t destroyedObjects_ = 0;
  int32_t callDepth_ = 0;
  uint32_t propertyInCall_ = 0;
  VmCallFrame lastCall_;
  int32_t reportedArgument_ = -1;
  EngineString reportedType_;
};

// The process-wide VM (null until one is installed); SetScriptVm returns the
// one installed before.
ScriptVm* GetScriptVm();
ScriptVm* SetScriptVm(ScriptVm* vm);

}  // namespace engine::platform

namespace engine {
using platform::InvalidMemberHandle;
using platform::ScriptCheckContext;
using platform::ScriptConstructionRecord;
using platform::ScriptError;
using platform::ScriptErrorHandler;
using platform::VmCompileFailure;
using platform::ScriptInitializer;
using platform::ScriptInstanceCallable;
using platform::ScriptMemberFunction;
using platform::ScriptMethodThunk;
using platform::ScriptObjectAllocator;
using platform::ScriptPropertyThunk;
using platform::ScriptScope;
using platform::ScriptSignatureChecker;
using platform::ScriptVm;
using platform::GetScriptVm;
using platform::SetScriptVm;
}  // namespace engine
