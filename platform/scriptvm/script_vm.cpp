/*
 * Implements a script virtual machine that keeps classes, members, objects and call records itself
 * and leaves running source text to a LuaRuntime made on first need. Bindings enter one member
 * table whose handles the scopes list; a call takes an object's class to its scope, finds the
 * handle there and runs a thunk or a script implementation in CallResolved. An object is a single
 * block holding a VmObject record, the native part and optional storage, laid out by a plan cached
 * per scope. Objects start in MakeObject and end in ScriptObject::Destroy.
 */
#include "platform/scriptvm/script_vm.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/applied_tables.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/lua_runtime.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/member_ref.h"

namespace engine::platform {

// ---------------------------------------------------------------------------
// Inner records
// ---------------------------------------------------------------------------

// A class's (or the global) member list. Members live in the VM's table;
// the scope lists their handles.
class ScriptScope {
 public:
  ScriptVm* vm = nullptr;
  // In the order the members were first bound, which is the order MemberAt counts in. Binding a
  // known hash again reuses its handle, so the list holds a member once.
  std::vector<uint32_t> handles;
  ScriptClass* owner = nullptr;  // the class of a class scope (not counted)
  std::unique_ptr<ClassLayout> layout;
  // The room each new object of the class keeps for its native in its own
  // block (0: none).
  uint32_t storageSize = 0;
  uint32_t storageAlignment = 0;
  // Live objects of the class. Together they hold one count of it, taken by
  // the first and given back by the last: objects live on the script thread,
  // and a shared count changed for each of them cost an atomic operation per
  // creation, one that also waited for the new object's stores.
  int64_t liveObjects = 0;
  // How an object of the class is laid out, worked out from the class's
  // callables and the storage above for the first object and kept for the
  // next ones: each object then calls none of the size callables. It holds
  // while planVersion matches the class's CallbacksVersion (0: none yet, or
  // the storage changed).
  struct CreationPlan {
    size_t total;      // the block's bytes
    size_t cleared;    // zeroed from the start: the record and the native part
    size_t alignment;  // the block's alignment
    uint16_t nativeOffset;
    uint16_t storageOffset;
    uint8_t storageUnits;
    uint8_t poolUnits;  // ScriptObjectAllocator::PoolUnits of the block
    bool usable;  // false: the callables describe nothing the VM can make
  };
  CreationPlan plan{};
  uint32_t planVersion = 0;
};

namespace {

// One entry of the member table. Which fields count depends on kind: a Method uses thunk and
// checker, a Property uses getter, setter and flags, and a Declared member uses implementation.
// Binding under another kind overwrites the fields of the former one, so no stale thunk stays
// callable.
struct MemberRecord {
  VmMemberKind kind = VmMemberKind::None;
  uint32_t nameHash = 0;
  ScriptScope* scope = nullptr;  // null once the scope is gone
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ScriptPropertyThunk getter = nullptr;
  ScriptPropertyThunk setter = nullptr;
  uint32_t flags = 0;
  ScriptMemberFunction implementation;
};

// What the VM keeps in front of an object's native part.
struct VmObject {
  // Must stay the first field: AsVmObject turns a ScriptObject pointer into a VmObject pointer by
  // a plain cast, and the planned offsets are counted from the same address.
  ScriptObject header;
  ScriptClass* scriptClass;  // one count
  ScriptObjectAllocator* allocator;
  ScriptVm* vm;
  ScriptValue* fields;  // the declared fields' values, made on the first write
  CountedObject* creationDescriptor;  // one count; null unless made with one
  // The length of the fields array, which spans the layout's whole member list at the time it was
  // made; 0 while there is no array.
  int32_t fieldCount;
  int32_t index;  // the VM's creation order
  // Who keeps the block: the object itself, and a native living in its
  // storage until that native is gone. The last one returns the memory.
  int16_t blockHolds;
  uint16_t storageOffset;  // the unclaimed storage for a native; 0: none
  uint8_t storageUnits;    // its size in StorageUnit bytes
  // How the block was had (ScriptObjectAllocator::PoolUnits), kept here so
  // the block needs no header of its own: a header took a pool class of
  // its own for many classes' objects.
  uint8_t poolUnits;
  bool destroying;
  bool scripted;  // a script keeps fields or a Lua class for it
};
// With 8-byte pointers the sum is 16 bytes of header, five pointers (40), two 32-bit numbers (8)
// and 8 bytes of small fields. A field added here must also be stored in MakeObject, which does
// not zero the record.
static_assert(sizeof(VmObject) == 72, "the VM's object record stays within its nine words");

constexpr size_t StorageUnit = 8;
// The size is kept as a count of units in 8 bits, so 255 units of 8 bytes, 2040 bytes, is the
// largest that fits.
constexpr size_t MaxStorageSize = 255 * StorageUnit;
constexpr size_t MaxStorageAlignment = 64;

constexpr size_t MaxNativeAlignment = 4096;

// Valid only for an object whose block MakeObject laid out; nothing here can tell another kind of
// pointer apart.
VmObject* AsVmObject(ScriptObject* object) { return reinterpret_cast<VmObject*>(object); }

// An object's share of its class's count (see ScriptScope::liveObjects).
void HoldClass(ScriptClass* scriptClass) {
  ScriptScope* scope = scriptClass->Scope();
  // The first live object, the step from 0 to 1, takes the class's count for the whole group. A
  // class without a scope has nowhere to keep the tally, so there each object takes a count of its
  // own.
  if (scope == nullptr || scope->liveObjects++ == 0) scriptClass->AddRef();
}

void DropClass(ScriptClass* scriptClass) {
  ScriptScope* scope = scriptClass->Scope();
  // Mirrors HoldClass: the last object's step from 1 to 0 gives the shared count back. That
  // release may be the class's last one, so the scope must not be touched after it.
  if (scope == nullptr || --scope->liveObjects == 0) ScriptClass::Release(scriptClass);
}

// Values held in fields may hold the object itself: they are moved out
// before they are released.
void ReleaseFields(VmObject* object) {
  ScriptValue* fields = object->fields;
  object->fields = nullptr;
  object->fieldCount = 0;
  delete[] fields;
}

// The descriptor may hold the object's last counts in turn: it is taken
// out before it is released.
void ReleaseCreationDescriptor(VmObject* object) {
  CountedObject* descriptor = object->creationDescriptor;
  object->creationDescriptor = nullptr;
  CountedObject::Release(descriptor);
}

// The alignment must be a power of two. The sum passes the next multiple and the mask drops the
// remainder: 72 with an alignment of 32 gives 103, cut to 96, while 64 stays 64.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Slots are 64 bits wide and a handle fills their first four bytes; the other four keep what they
// held. A null slot is allowed for a binding that wants no copy of its handle.
void WriteSlot(uint64_t* slot, uint32_t handle) {
  if (slot != nullptr) std::memcpy(slot, &handle, sizeof(handle));
}

// Releases the native part of an object the VM destroys and empties it, so
// neither the resolvers nor a thunk's self check find a native object again.
void ReleaseNativePart(ScriptObject* object) {
  if (!object->HasNativePart()) return;
  ScriptNativePart* part = object->NativePartAddress();
  // The flag goes before the destroy call, so code reached from that call already finds an object
  // without a native part.
  object->flags = static_cast<uint16_t>(object->flags & ~ScriptObject::HasNativePartFlag);
  if (part == nullptr) return;
  const ScriptHolderTable* holder = part->holder;
  if (holder != nullptr && holder->destroy != nullptr) holder->destroy(part);
  part->holder = nullptr;
  part->word = nullptr;
}

// The process's current VM. It is a plain pointer with no ownership: the destructor clears it when
// it names the VM being destroyed.
std::atomic<ScriptVm*> gScriptVm{nullptr};

const VmReport kNoReport{};
const ScriptError kNoError{};
const VmBinding kNoBinding{};
const VmInvocation kNoInvocation{};

void RecordValue(const ScriptValue& value, VmRecordedValue* recorded) {
  recorded->tag = value.Tag();
  recorded->intValue = value.AsInt();
  recorded->floatValue = value.AsFloat();
  recorded->boolValue = value.AsBool();
  if (const EngineString* text = value.AsString()) {
    recorded->text = *text;
  } else if (!recorded->text.Empty()) {
    recorded->text.Clear();
  }
  recorded->object = value.AsObject();
  recorded->pointer = value.AsPointer();
}



}  // namespace

// Each kind of record keeps at most recordLimit entries between
// ClearRecords calls: tests read them, and the program, which never clears
// them and delivers script calls every frame, must not grow. Later entries
// are not kept.
constexpr size_t kDefaultVmRecords = 4096;

struct ScriptVm::Impl {
  size_t recordLimit = kDefaultVmRecords;
  // Entries are added and emptied but not removed, so a handle keeps its meaning for the VM's
  // life. Adding one may move the whole vector: a MemberRecord pointer must not be used after code
  // that could bind.
  std::vector<MemberRecord> members;  // handle = index + 1
  std::vector<ScriptScope*> scopes;   // every live scope of this VM
  ScriptScope* global = nullptr;
  std::vector<VmReport> reports;
  std::vector<ScriptError> errors;
  std::vector<VmBinding> bindings;
  // Kept across ClearRecords and reused: a record is large, and building a
  // fresh one per call cost more than the call itself.
  std::vector<VmInvocation> invocations;
  // Entries below this count are current; those above it are old ones waiting to be overwritten.
  // Readers must go by this and not by the vector's size.
  size_t invocationsUsed = 0;
  // Creations are kept in 16 bytes each, their rare labels apart: each
  // object made writes its entry, and a full record per object cost as much
  // memory traffic as a good part of the object.
  struct CreationEntry {
    ScriptObject* object;
    uint32_t classHash;
    uint32_t label;  // CreationWithRecord, and 1 + the label's index (0: none)
  };
  // The top bit of the label word; the low 31 bits are the label number. The third label, on a
  // creation made with a record, is stored as 0x80000003, and Creation turns it back into index 2.
  static constexpr uint32_t CreationWithRecord = 0x80000000u;
  std::vector<CreationEntry> creations;  // reused like the invocations
  size_t creationsUsed = 0;
  std::vector<EngineString> creationLabels;  // reused too
  size_t creationLabelsUsed = 0;
  std::vector<VmCompiledSource> sources;
  size_t sourceBytesLimit = 0;
  size_t sourceBytesKept = 0;
  VmCompileFailure compileFailure = VmCompileFailure::None;
  EngineString compileMessage;
  ScriptErrorHandler errorHandler;
  int64_t instanceCallableRuns = 0;
  ClassRef memberRefClass;
  int32_t nextObjectIndex = 0;
  LuaRuntime* lua = nullptr;
  // Limits set before the language's state was made.
  int64_t instructionBudget = ScriptVm::DefaultInstructionBudget;
  size_t memoryCap = ScriptVm::DefaultMemoryCap;
  size_t totalMemoryCap = ScriptVm::DefaultTotalMemoryCap;
  std::string roots[2];

  ScriptScope* NewScope(ScriptVm* vm) {
    auto* scope = new ScriptScope();
    scope->vm = vm;
    scopes.push_back(scope);
    return scope;
  }

  // Turns a handle into its record: handle 1 is members[0], while 0, InvalidMemberHandle and
  // numbers past the end give null. A record whose scope is gone gives null as well, so a handle
  // kept after its class died resolves to nothing.
  MemberRecord* Member(uint32_t handle) {
    if (handle == 0 || handle == InvalidMemberHandle || handle > members.size()) return nullptr;
    MemberRecord* record = &members[handle - 1];
    return record->scope != nullptr ? record : nullptr;
  }

  // A linear search that compares hashes alone: two names with the same hash would be one member.
  // A null scope finds nothing, which lets callers pass the scope of a missing class straight in.
  uint32_t Find(const ScriptScope* scope, uint32_t nameHash) const {
    if (scope == nullptr) return InvalidMemberHandle;
    for (uint32_t handle : scope->handles) {
      if (members[handle - 1].nameHash == nameHash) return handle;
    }
    return InvalidMemberHandle;
  }

  // The member of that hash in the scope, made when absent.
  uint32_t Bind(ScriptScope* scope, uint32_t nameHash) {
    uint32_t handle = Find(scope, nameHash);
    if (handle != InvalidMemberHandle) return handle;
    // The size is read after the append, so the new record's handle is its index plus one and 0
    // stays free to mean no member.
    members.emplace_back();
    handle = static_cast<uint32_t>(members.size());
    members.back().scope = scope;
    members.back().nameHash = nameHash;
    scope->handles.push_back(handle);
    return handle;
  }
};

// ---------------------------------------------------------------------------
// ScriptObjectAllocator and ScriptCheckContext
// ---------------------------------------------------------------------------

uint8_t ScriptObjectAllocator::PoolUnits(size_t size, size_t alignment) {
  // Zero sends the block to EngineAlloc: it is too large for the pool or asks for more than
  // 16-byte alignment. The answer must be kept with the block, since freeing goes by it.
  if (size > SmallBlockPool::MaxBlockSize || alignment > 16) return 0;
  // Rounds up to 16-byte units, so 88 bytes take 6 units (96 bytes), and an empty request still
  // takes one so as not to look like the zero above.
  return static_cast<uint8_t>(size == 0 ? 1 : (size + 15) / 16);
}

void* ScriptObjectAllocator::Allocate(size_t size, size_t alignment) {
  if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX / 2) return nullptr;
  const uint8_t units = PoolUnits(size, alignment);
  void* block = units != 0 ? GetSmallBlockPool().Allocate(size_t{units} * 16, 16)
                           : EngineAlloc(size, alignment < 16 ? 16 : alignment);
  if (block == nullptr) return nullptr;
  BumpCount(live_, 1);
  BumpCount(total_, 1);
  return block;
}

// For the case where the object was the block's last holder: the memory goes back and the object
// leaves the live count. poolUnits has to be the value PoolUnits gave at allocation.
void ScriptObjectAllocator::Free(void* block, uint8_t poolUnits) {
  if (block == nullptr) return;
  ReturnBlock(block, poolUnits);
  BumpCount(live_, -1);
}

// The object is gone but a native still lives in its block. The live count drops now, and
// ReleaseNativeStorage later returns the memory without counting again.
void ScriptObjectAllocator::Forget(void* block) {
  if (block != nullptr) BumpCount(live_, -1);
}

void ScriptObjectAllocator::ReturnBlock(void* block, uint8_t poolUnits) {
  if (block == nullptr) return;
  if (poolUnits != 0) {
    GetSmallBlockPool().Free(block, size_t{poolUnits} * 16, 16);
  } else {
    EngineFree(block);
  }
}

const ScriptType& ScriptCheckContext::Argument(int32_t index) const {
  static const ScriptType none;
  return arguments_ != nullptr && index >= 0 && index < argumentCount_ ? arguments_[index] : none;
}

const ScriptType& ScriptCheckContext::Result() const {
  static const ScriptType none;
  return result_ != nullptr ? *result_ : none;
}

// ---------------------------------------------------------------------------
// ScriptVm: life, classes and scopes
// ---------------------------------------------------------------------------

ScriptVm::ScriptVm() : impl_(new Impl()) {
  impl_->global = impl_->NewScope(this);
  instanceCallable_ = [impl = impl_](ScriptObject*) { ++impl->instanceCallableRuns; };
}

ScriptVm::~ScriptVm() {
  if (GetScriptVm() == this) SetScriptVm(nullptr);
  UnbindTablesAppliedBy(this);
  // The script state goes first: what scripts hold goes back to the VM.
  delete impl_->lua;
  impl_->lua = nullptr;
  ScriptScope* global = impl_->global;
  // Scopes that classes still hold outlive the VM as empty shells.
  for (ScriptScope* scope : impl_->scopes) {
    // With vm null a later DestroyScope just frees the scope and leaves the deleted Impl alone.
    // This has to come before impl_ is deleted, as the reference to the member-reference class
    // goes with it.
    if (scope != global) scope->vm = nullptr;
  }
  delete global;
  delete impl_;
}

const ClassRef& ScriptVm::MemberRefClass() {
  if (!impl_->memberRefClass) {
    impl_->memberRefClass = CreateClass(kMemberRefClassName);
    const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
    impl_->memberRefClass->SetCallbacks(&size, nullptr, nullptr);
  }
  return impl_->memberRefClass;
}

ClassRef ScriptVm::CreateClass(std::string_view name) { return CreateClass(name, engine::NameHash(name)); }

// The hash is taken as given, which lets a caller make a class under a hash that its name does not
// produce. The new class starts with one count, and Adopt hands that count to the caller.
ClassRef ScriptVm::CreateClass(std::string_view name, uint32_t nameHash) {
  ScriptScope* scope = impl_->NewScope(this);
  auto* made = new ScriptClass(this, scope, name, nameHash);
  scope->owner = made;
  return ClassRef::Adopt(made);
}

ScriptScope* ScriptVm::GlobalScope() { return impl_->global; }

// Retires a class's scope: its records stay in the table but lose their scope, which makes Member
// answer null for their handles. A scope without a VM is just freed.
void ScriptVm::DestroyScope(ScriptScope* scope) {
  if (scope == nullptr) return;
  if (ScriptVm* vm = scope->vm) {
    Impl* impl = vm->impl_;
    if (scope == impl->global) return;  // the VM's own
    for (uint32_t handle : scope->handles) {
      MemberRecord& record = impl->members[handle - 1];
      record.scope = nullptr;
      // Dropped now because the implementation may hold script values or objects that would
      // otherwise live on in a dead record.
      record.implementation.Reset();
    }
    ++vm->bindVersion_;
    for (size_t i = 0; i < impl->scopes.size(); ++i) {
      if (impl->scopes[i] == scope) {
        impl->scopes.erase(impl->scopes.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  delete scope;
}

ScriptVm* ScriptVm::VmOfScope(const ScriptScope* scope) { return scope != nullptr ? scope->vm : nullptr; }

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

uint32_t ScriptVm::BindMethod(ScriptScope* scope, uint32_t nameHash, ScriptMethodThunk thunk,
                              ScriptSignatureChecker checker, uint64_t* slot) {
  ScriptVm* vm = VmOfScope(scope);
  if (vm == nullptr) return InvalidMemberHandle;
  ++vm->bindVersion_;
  // Binding a hash the scope already knows reuses its record and handle, so slots filled earlier
  // stay correct while the thunk behind them changes.
  uint32_t handle = vm->impl_->Bind(scope, nameHash);
  MemberRecord& record = vm->impl_->members[handle - 1];
  record.kind = VmMemberKind::Method;
  record.thunk = thunk;
  record.checker = checker;
  record.getter = record.setter = nullptr;
  record.flags = 0;
  // A hash that was a declared member may carry a script's implementation; it must not outlive the
  // change of kind.
  record.implementation.Reset();
  WriteSlot(slot, handle);
  vm->impl_->bindings.push_back(VmBinding{VmMemberKind::Method, scope, nameHash, handle, 0, slot});
  return handle;
}

uint32_t ScriptVm::BindProperty(ScriptScope* scope, uint32_t nameHash, ScriptPropertyThunk getter,
                                ScriptPropertyThunk setter, uint32_t flags, uint64_t* slot) {
  ScriptVm* vm = VmOfScope(scope);
  if (vm == nullptr) return InvalidMemberHandle;
  ++vm->bindVersion_;
  uint32_t handle = vm->impl_->Bind(scope, nameHash);
  MemberRecord& record = vm->impl_->members[handle - 1];
  record.kind = VmMemberKind::Property;
  if (vm->impl_->lua != nullptr) vm->impl_->lua->PropertyBound(scope);
  record.thunk = nullptr;
  record.checker = nullptr;
  record.getter = getter;
  record.setter = setter;
  record.flags = flags;
  record.implementation.Reset();
  WriteSlot(slot, handle);
  vm->impl_->bindings.push_back(VmBinding{VmMemberKind::Property, scope, nameHash, handle, flags, slot});
  return handle;
}

// Declares a member that a script is to implement through ImplementMember. Until that happens
// CallResolved still accepts and records the call, it just runs nothing.
uint32_t ScriptVm::DeclareMember(ScriptScope* scope, uint32_t nameHash, uint64_t* slot) {
  ScriptVm* vm = VmOfScope(scope);
  if (vm == nullptr) return InvalidMemberHandle;
  ++vm->bindVersion_;
  uint32_t handle = vm->impl_->Bind(scope, nameHash);
  MemberRecord& record = vm->impl_->members[handle - 1];
  if (record.kind != VmMemberKind::Declared) {
    // Declaring again keeps the implementation the script gave it.
    record.implementation.Reset();
  }
  record.kind = VmMemberKind::Declared;
  record.thunk = nullptr;
  record.checker = nullptr;
  record.getter = record.setter = nullptr;
  record.flags = 0;
  WriteSlot(slot, handle);
  vm->impl_->bindings.push_back(VmBinding{VmMemberKind::Declared, scope, nameHash, handle, 0, slot});
  return handle;
}

namespace {

// Which VM applied each table last; kept past static destruction, as the
// tables it names forget themselves then.
struct AppliedTables {
  std::mutex mutex;
  std::unordered_map<const ScriptBindingTable*, const ScriptVm*> lastApplier;
};
AppliedTables& Applied() {
  static auto* tables = new AppliedTables();
  return *tables;
}

}  // namespace

void NoteAppliedBindingTable(const ScriptBindingTable* table, ScriptVm* vm) {
  AppliedTables& applied = Applied();
  std::lock_guard<std::mutex> hold(applied.mutex);
  // A table applied by a second VM counts as that one's from then on: the slots now hold its
  // handles, and the first VM's end must leave them alone.
  applied.lastApplier[table] = vm;
}

void ForgetAppliedBindingTable(const ScriptBindingTable* table) {
  AppliedTables& applied = Applied();
  std::lock_guard<std::mutex> hold(applied.mutex);
  applied.lastApplier.erase(table);
}

// Empties the slots of the tables this VM applied last, so no handle into its member table stays
// behind in them.
void UnbindTablesAppliedBy(const ScriptVm* vm) {
  AppliedTables& applied = Applied();
  std::lock_guard<std::mutex> hold(applied.mutex);
  for (auto it = applied.lastApplier.begin(); it != applied.lastApplier.end();) {
    if (it->second != vm) {
      ++it;
      continue;
    }
    auto* table = const_cast<ScriptBindingTable*>(it->first);
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      const ScriptBindingEntry* entry = table->EntryAt(i);
      uint64_t* slot = table->SlotAt(entry->SlotOffset());
      *slot = 0;
      // A member slot is marked unbound with InvalidMemberHandle in its first four bytes, where
      // WriteSlot puts a handle; the slots of other kinds stay zero.
      if (entry->Kind() == ScriptEntryKind::Member) {
        const uint32_t unbound = InvalidMemberHandle;
        std::memcpy(slot, &unbound, sizeof(unbound));
      }
    }
    it = applied.lastApplier.erase(it);
  }
}

bool ScriptVm::ApplyBindingTable(ScriptBindingTable* table, ScriptClass* scriptClass) {
  if (table == nullptr || scriptClass == nullptr) return false;
  ScriptScope* scope = scriptClass->Scope();
  for (int32_t i = 0; i < table->EntryCount(); ++i) table->EntryAt(i)->Register(table, scope);
  if (ScriptVm* vm = VmOfScope(scope)) NoteAppliedBindingTable(table, vm);
  return true;
}

// Gives a declared member its script body. It fails for a scope of another VM, for a hash not in
// the scope and for a member bound as method or property, so native bindings are not replaced this
// way.
bool ScriptVm::ImplementMember(ScriptScope* scope, uint32_t nameHash, ScriptMemberFunction implementation) {
  if (scope == nullptr || scope->vm != this) return false;
  uint32_t handle = impl_->Find(scope, nameHash);
  MemberRecord* record = impl_->Member(handle);
  if (record == nullptr || record->kind != VmMemberKind::Declared) return false;
  record->implementation = std::move(implementation);
  return true;
}

namespace {

// A snapshot for the caller: it stays readable when the table moves, but does not follow a later
// binding. A null record gives a default info, without the handle.
VmMemberInfo InfoOf(const MemberRecord* record, uint32_t handle) {
  VmMemberInfo info;
  if (record == nullptr) return info;
  info.kind = record->kind;
  info.nameHash = record->nameHash;
  info.handle = handle;
  info.thunk = record->thunk;
  info.checker = record->checker;
  info.getter = record->getter;
  info.setter = record->setter;
  info.flags = record->flags;
  info.implemented = !record->implementation.IsEmpty();
  info.scope = record->scope;
  return info;
}

}  // namespace

VmMemberInfo ScriptVm::FindMember(const ScriptScope* scope, uint32_t nameHash) const {
  uint32_t handle = impl_->Find(scope, nameHash);
  return InfoOf(impl_->Member(handle), handle);
}

VmMemberInfo ScriptVm::MemberByHandle(uint32_t handle) const { return InfoOf(impl_->Member(handle), handle); }

bool LuaRuntime::ScopeHasProperties(const ScriptScope* scope) {
  if (scope == nullptr || scope->vm == nullptr) return false;
  for (uint32_t handle : scope->handles) {
    const MemberRecord* record = scope->vm->impl_->Member(handle);
    if (record != nullptr && record->kind == VmMemberKind::Property) return true;
  }
  return false;
}

int32_t ScriptVm::MemberCount(const ScriptScope* scope) const {
  return scope != nullptr ? static_cast<int32_t>(scope->handles.size()) : 0;
}

VmMemberInfo ScriptVm::MemberAt(const ScriptScope* scope, int32_t index) const {
  if (scope == nullptr || index < 0 || static_cast<size_t>(index) >= scope->handles.size()) return VmMemberInfo{};
  const uint32_t handle = scope->handles[static_cast<size_t>(index)];
  return InfoOf(impl_->Member(handle), handle);
}

// ---------------------------------------------------------------------------
// Call frames, reports and errors
// ---------------------------------------------------------------------------

void ScriptVm::EnterCall(ScriptObject* self, int32_t argc, ScriptValue* argv) {
  ++enterCalls_;
  lastCall_ = VmCallFrame{self, argc, argv};
}

void ScriptVm::RecordReport(VmReport&& report) {
  // Reaching the limit drops the new entry and keeps the old ones, so the list shows the first
  // reports since ClearRecords and not the latest.
  if (impl_->reports.size() >= impl_->recordLimit) {
    return;
  }
  impl_->reports.push_back(std::move(report));
}

bool ScriptVm::ReportArgumentCount(int32_t given, int32_t expected, ScriptValue*) {
  VmReport report;
  report.kind = VmReportKind::ArgumentCount;
  report.given = given;
  report.expected = expected;
  RecordReport(std::move(report));
  ScriptError error;
  error.code = ScriptErrorArgumentCount;
  error.message = EngineString::Format("wrong number of arguments: %d given, %d expected", given, expected);
  SetError(error);
  return true;
}

bool ScriptVm::ReportBadSelf(ScriptObject* self, int32_t argc, ScriptValue*) {
  VmReport report;
  report.kind = VmReportKind::BadSelf;
  report.given = argc;
  report.self = self;
  RecordReport(std::move(report));
  ScriptError error;
  error.code = ScriptErrorBadSelf;
  error.message = "the bound object has no native object";
  SetError(error);
  return true;
}

bool ScriptVm::ReportArgumentType(int32_t index, const char* expectedTypeName) {
  const char* name = expectedTypeName != nullptr ? expectedTypeName : "";
  reportedArgument_ = index;
  reportedType_ = name;
  VmReport report;
  report.kind = VmReportKind::ArgumentType;
  report.index = index;
  report.typeName = name;
  RecordReport(std::move(report));
  ScriptError error;
  error.code = ScriptErrorArgumentType;
  error.message = EngineString::Format("argument %d: %s expected", index, name);
  SetError(error);
  return true;
}

void ScriptVm::DescribeValue(const ScriptValue& value, EngineString* out, int32_t flags) {
  (void)flags;
  if (out == nullptr) return;
  char buffer[64];
  std::string text;
  switch (value.Tag()) {
    case ScriptValueTag::Empty: text = "empty"; break;
    case ScriptValueTag::Int: std::snprintf(buffer, sizeof(buffer), "%d", value.AsInt()); text = buffer; break;
    case ScriptValueTag::Bool: text = value.AsBool() ? "true" : "false"; break;
    case ScriptValueTag::Float: std::snprintf(buffer, sizeof(buffer), "%g", value.AsFloat()); text = buffer; break;
    case ScriptValueTag::String: {
      const std::string_view view = value.AsString()->View();
      text = std::string("\"")
                 .append(view.substr(0, DescribedTextMax))
                 .append(view.size() > DescribedTextMax ? "...\"" : "\"");
      break;
    }
    case ScriptValueTag::Object: text = value.AsObject() != nullptr ? "object" : "null object"; break;
    case ScriptValueTag::Handle: text = "handle"; break;
    case ScriptValueTag::Pointer: text = "pointer"; break;
  }
  *out = EngineString(std::string_view(text));
}

void ScriptVm::MakeError(ScriptError* out, std::string_view message) {
  if (out == nullptr) return;
  out->code = ScriptErrorRaised;
  out->message = message;
}

void ScriptVm::SetError(const ScriptError& error) {
  // The current error is replaced even when the list is full, since the limit bounds the history
  // and not the state that callers read.
  error_ = error;
  if (impl_->errors.size() >= impl_->recordLimit) {
    return;
  }
  impl_->errors.push_back(error);
}

void ScriptVm::ClearError() {
  error_.code = ScriptErrorNone;
  if (!error_.message.Empty()) error_.message.Clear();
}

// ---------------------------------------------------------------------------
// Signature checks
// ---------------------------------------------------------------------------

bool ScriptVm::CheckArgumentCount(ScriptCheckContext* context, int32_t expected) {
  // True means a mismatch, in the checkers' sense where true is a complaint. A call with 2
  // arguments against an expected 3 is reported with given 2 and expected 3.
  if (context == nullptr || context->argumentCount_ == expected) return false;
  // Only the first complaint of a check leaves its details in the context, while reports_ counts
  // them all.
  if (context->reports_++ == 0) context->firstExpected_ = expected;
  if (context->vm_ != nullptr && !context->quiet_) {
    VmReport report;
    report.kind = VmReportKind::CallSiteArgumentCount;
    report.fromChecker = true;
    report.given = context->argumentCount_;
    report.expected = expected;
    context->vm_->RecordReport(std::move(report));
  }
  return true;
}

bool ScriptVm::ReportArgumentType(ScriptCheckContext* context, int32_t index, const char* expectedTypeName) {
  if (context == nullptr) return true;
  if (context->reports_++ == 0) {
    context->firstIndex_ = index;
    std::snprintf(context->firstTypeName_, sizeof(context->firstTypeName_), "%s",
                  expectedTypeName != nullptr ? expectedTypeName : "");
  }
  if (context->vm_ != nullptr && !context->quiet_) {
    VmReport report;
    report.kind = VmReportKind::ArgumentType;
    report.fromChecker = true;
    report.index = index;
    report.given = context->argumentCount_;
    report.typeName = expectedTypeName != nullptr ? expectedTypeName : "";
    context->vm_->RecordReport(std::move(report));
  }
  return true;
}

namespace {

struct EnumerationRangeRow {
  uint32_t typeHash;
  int32_t low;
  int32_t high;
};

constexpr int kEnumerationRangeMax = 32;
std::mutex g_enumerationRangeMutex;
EnumerationRangeRow g_enumerationRanges[kEnumerationRangeMax];
int g_enumerationRangeCount = 0;

}  // namespace

// Ranges are shared by the VMs of the process. Declaring a type again replaces its range in place,
// even when the table is full; a 33rd distinct type is refused with false.
bool ScriptVm::DeclareEnumerationRange(uint32_t typeHash, int32_t low, int32_t high) {
  std::lock_guard<std::mutex> lock(g_enumerationRangeMutex);
  for (int i = 0; i < g_enumerationRangeCount; ++i) {
    if (g_enumerationRanges[i].typeHash == typeHash) {
      g_enumerationRanges[i] = {typeHash, low, high};
      return true;
    }
  }
  if (g_enumerationRangeCount == kEnumerationRangeMax) return false;
  g_enumerationRanges[g_enumerationRangeCount++] = {typeHash, low, high};
  return true;
}

bool ScriptVm::EnumerationRange(uint32_t typeHash, int32_t* low, int32_t* high) {
  std::lock_guard<std::mutex> lock(g_enumerationRangeMutex);
  for (int i = 0; i < g_enumerationRangeCount; ++i) {
    if (g_enumerationRanges[i].typeHash != typeHash) continue;
    if (low != nullptr) *low = g_enumerationRanges[i].low;
    if (high != nullptr) *high = g_enumerationRanges[i].high;
    return true;
  }
  return false;
}

bool ScriptVm::ReportResultType(ScriptCheckContext* context, const char* expectedTypeName) {
  if (context == nullptr) return true;
  // A result the call site throws away cannot be of the wrong type, so this is no complaint and
  // leaves the count of reports unchanged.
  if (!context->resultUsed_) return false;
  if (context->reports_++ == 0) {
    std::snprintf(context->resultTypeName_, sizeof(context->resultTypeName_), "%s",
                  expectedTypeName != nullptr ? expectedTypeName : "");
  }
  if (context->vm_ != nullptr && !context->quiet_) {
    VmReport report;
    report.kind = VmReportKind::ResultType;
    report.fromChecker = true;
    report.typeName = expectedTypeName != nullptr ? expectedTypeName : "";
    context->vm_->RecordReport(std::move(report));
  }
  return true;
}

bool ScriptVm::CheckCallSite(const ScriptScope* scope, uint32_t nameHash, const ScriptType& result,
                             const ScriptType* arguments, int32_t argumentCount, bool resultUsed) {
  MemberRecord* record = impl_->Member(impl_->Find(scope, nameHash));
  // An unknown member is a failed check (true), while a known one without a checker passes (false)
  // because there is nothing to compare with.
  if (record == nullptr) return true;
  if (record->checker == nullptr) return false;
  ScriptCheckContext context(this, &result, arguments, argumentCount, resultUsed);
  return record->checker(&context);
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

namespace {

using CreationPlan = ScriptScope::CreationPlan;

// Turns the class's size and alignment and the scope's storage into one block layout: record,
// native part, then storage. A size of 16 with alignment 8 puts the part at 72 and ends it at 88;
// 40 bytes of storage aligned to 16 then start at 96 and the block is 136 bytes. The plan stays
// unusable when the figures cannot be laid out.
CreationPlan WorkOutPlan(const ScriptClass* scriptClass, const ScriptScope* scope) {
  CreationPlan plan{};
  size_t size = scriptClass->NativeSize();
  size_t alignment = scriptClass->NativeAlignment();
  if (alignment == 0) alignment = 8;
  if ((alignment & (alignment - 1)) != 0 || alignment > MaxNativeAlignment) return plan;
  size_t offset = size != 0 ? AlignUp(sizeof(VmObject), alignment) : 0;
  // Offsets are stored in 16 bits. The size test keeps the sums below from wrapping.
  if (offset > 0xffff || size > (SIZE_MAX >> 1)) return plan;
  size_t total = size != 0 ? offset + size : sizeof(VmObject);
  // The native's storage follows the part; it is left for the native's own
  // constructor to fill.
  size_t storageOffset = 0;
  if (size != 0 && scope != nullptr && scope->storageSize != 0) {
    storageOffset = AlignUp(total, scope->storageAlignment);
    // Storage is optional: when it would start past 65535 the plan goes on without it, and
    // ClaimNativeStorage then gives null.
    if (storageOffset <= 0xffff) {
      if (scope->storageAlignment > alignment) alignment = scope->storageAlignment;
    } else {
      storageOffset = 0;
    }
  }
  // Taken before the storage is added, so creation does not zero bytes the native's constructor
  // will write.
  plan.cleared = total;
  if (storageOffset != 0) total = storageOffset + scope->storageSize;
  plan.total = total;
  plan.alignment = alignment < 16 ? 16 : alignment;
  plan.nativeOffset = static_cast<uint16_t>(offset);
  plan.storageOffset = static_cast<uint16_t>(storageOffset);
  plan.storageUnits = storageOffset != 0 ? static_cast<uint8_t>(scope->storageSize / StorageUnit) : 0;
  plan.poolUnits = ScriptObjectAllocator::PoolUnits(plan.total, plan.alignment);
  plan.usable = true;
  return plan;
}

// The class's plan, worked out again when its callables or storage changed;
// a class without a scope has nowhere to keep one and gets `unkept`.
const CreationPlan& PlanOf(ScriptClass* scriptClass, CreationPlan* unkept) {
  ScriptScope* scope = scriptClass->Scope();
  if (scope == nullptr) {
    *unkept = WorkOutPlan(scriptClass, nullptr);
    return *unkept;
  }
  const uint32_t version = scriptClass->CallbacksVersion();
  // This counts on the class's own version not being 0, the value SetNativeStorage writes to force
  // this branch. While the versions match, the size callables are not called.
  if (scope->planVersion != version) [[unlikely]] {
    scope->plan = WorkOutPlan(scriptClass, scope);
    scope->planVersion = version;
  }
  return scope->plan;
}

}  // namespace

bool ScriptVm::MakeObject(ScriptObjectAllocator* allocator, ScriptClass* scriptClass, ScriptRef* out,
                          size_t* partOffset) {
  // Makes a bare object with one count, which goes to out. No constructor, hook or creation record
  // runs here; the callers add those in their own order. On failure out is left as it was and no
  // class count has been taken.
  if (allocator == nullptr || scriptClass == nullptr) return false;
  CreationPlan unkept;
  const CreationPlan& plan = PlanOf(scriptClass, &unkept);
  if (!plan.usable) return false;
  void* memory = allocator->Allocate(plan.total, plan.alignment);
  if (memory == nullptr) return false;
  auto* object = static_cast<VmObject*>(memory);
  // Every field of the record is stored here; the rest up to the part's end
  // (padding and the part) is zeroed.
  char* tail = static_cast<char*>(memory) + sizeof(VmObject);
  // The cleared size is at least the record's, so this does not wrap: it is 72 for a class without
  // native data, leaving 0 bytes, and 88 for a 16-byte part, leaving 16.
  const size_t tailBytes = plan.cleared - sizeof(VmObject);
  // Most classes' tail is just a holder's part, cleared with a fixed size.
  if (tailBytes == sizeof(ScriptNativePart)) {
    std::memset(tail, 0, sizeof(ScriptNativePart));
  } else {
    std::memset(tail, 0, tailBytes);
  }
  object->header.weakBlock = nullptr;
  object->header.refCount = 1;
  object->header.flags = 0;
  object->header.nativeOffset = plan.nativeOffset;
  HoldClass(scriptClass);
  object->scriptClass = scriptClass;
  object->allocator = allocator;
  object->vm = this;
  object->fields = nullptr;
  object->creationDescriptor = nullptr;
  object->fieldCount = 0;
  object->index = impl_->nextObjectIndex;
  // Indices stay non-negative: after 2^31 objects they start again at 0.
  impl_->nextObjectIndex = (impl_->nextObjectIndex + 1) & 0x7fffffff;
  object->blockHolds = 1;
  object->storageOffset = plan.storageOffset;
  object->storageUnits = plan.storageUnits;
  object->poolUnits = plan.poolUnits;
  object->destroying = false;
  object->scripted = false;
  *out = ScriptRef::Adopt(&object->header);
  *partOffset = plan.nativeOffset;
  return true;
}

// Every creation passes here: a full list, or an unlabelled creation into
// an entry that exists (the common case once the list has grown), costs no
// call.
inline void ScriptVm::Record(ScriptObject* object, uint32_t classHash, bool withRecord, const TextRef* label) {
  Impl& impl = *impl_;
  if (impl.creationsUsed >= impl.recordLimit) return;
  if (label == nullptr && impl.creationsUsed < impl.creations.size()) [[likely]] {
    impl.creations[impl.creationsUsed++] = {object, classHash, withRecord ? Impl::CreationWithRecord : 0u};
    return;
  }
  RecordInNewOrLabelledEntry(object, classHash, withRecord, label);
}

void ScriptVm::RecordInNewOrLabelledEntry(ScriptObject* object, uint32_t classHash, bool withRecord,
                                          const TextRef* label) {
  Impl& impl = *impl_;
  uint32_t labelWord = withRecord ? Impl::CreationWithRecord : 0u;
  const bool labelled = label != nullptr && label->characters != nullptr && label->length != 0 &&
                        (label->length > 0 || label->characters[0] != '\0');
  if (labelled) {
    // A reused label keeps its string's storage.
    if (impl.creationLabelsUsed == impl.creationLabels.size()) {
      impl.creationLabels.emplace_back(*label);
    } else {
      impl.creationLabels[impl.creationLabelsUsed] = EngineString(*label);
    }
    // The pre-increment stores the label's index plus one: the first label is 1, and 0 keeps
    // meaning none.
    labelWord |= static_cast<uint32_t>(++impl.creationLabelsUsed);
  }
  const Impl::CreationEntry entry{object, classHash, labelWord};
  if (impl.creationsUsed == impl.creations.size()) {
    impl.creations.push_back(entry);
  } else {
    impl.creations[impl.creationsUsed] = entry;
  }
  ++impl.creationsUsed;
}

namespace {

// A hook may replace the class's hook while it runs.
[[gnu::noinline]] void RunHook(ScriptClass* scriptClass, ScriptObject* object) {
  ScriptInstanceHook hook = scriptClass->InstanceHook();
  // The temporary reference holds a count while the hook runs, so a hook that drops the caller's
  // reference does not end the object under itself.
  hook(ScriptRef(object));
}

// Most classes have no hook: their objects make no call for it.
inline void RunInstanceHook(ScriptClass* scriptClass, ScriptObject* object) {
  if (!scriptClass->InstanceHook().IsEmpty()) RunHook(scriptClass, object);
}

}  // namespace

void ScriptVm::CreateObject(ScriptObjectAllocator* allocator, const ClassRef& scriptClass, ScriptRef* out) {
  CreateObject(allocator, scriptClass.Get(), out);
}

void ScriptVm::CreateObject(ScriptObjectAllocator* allocator, ScriptClass* scriptClass, ScriptRef* out) {
  if (out == nullptr) return;
  out->Reset();
  size_t offset = 0;
  if (!MakeObject(allocator, scriptClass, out, &offset)) return;
  // The object keeps its class from here on; this count keeps the object
  // should a callable drop `out`.
  const ScriptRef object(out->Get());
  if (scriptClass->HasConstruct()) scriptClass->Construct(object->NativePartAddress(), object.Get());
  RunInstanceHook(scriptClass, object.Get());
  // Recorded last: objects that the constructor or hook makes appear in the list before the object
  // that made them, although their index was given out later.
  Record(object.Get(), scriptClass->NameHash(), false, nullptr);
}

bool ScriptVm::CreateObjectWith(ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                                ScriptConstructionRecord* record, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  size_t offset = 0;
  if (!MakeObject(allocator, scriptClass.Get(), out, &offset)) return false;
  ScriptObject* object = out->Get();
  // The record's initializer takes the place of the class's constructor, which is not called here.
  // Without one, the native part reaches the next steps as MakeObject zeroed it.
  if (record != nullptr && !record->initializer.IsEmpty()) record->initializer(object, object->NativePartAddress());
  if (record != nullptr && !record->instanceCallable.IsEmpty()) record->instanceCallable(object);
  RunInstanceHook(scriptClass.Get(), object);
  Record(object, scriptClass->NameHash(), true, record != nullptr ? &record->label : nullptr);
  return true;
}

bool ScriptVm::CreateObjectWithDescriptor(ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                                          const CountedRef& descriptor, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  size_t offset = 0;
  if (!MakeObject(allocator, scriptClass.Get(), out, &offset)) return false;
  ScriptObject* object = out->Get();
  // Stored before the constructor runs, so that the constructor can already read it through
  // CreationDescriptorOf. The count taken here is given back by ReleaseCreationDescriptor.
  if (CountedObject* kept = descriptor.Get()) {
    kept->AddRef();
    AsVmObject(object)->creationDescriptor = kept;
  }
  if (scriptClass->HasConstruct()) scriptClass->Construct(object->NativePartAddress(), object);
  RunInstanceHook(scriptClass.Get(), object);
  Record(object, scriptClass->NameHash(), false, nullptr);
  // The stand-in has no field values to fill: the object is complete.
  RunObjectCallable(object);
  return true;
}

// Sets the room that later objects of the class get; existing objects keep the layout they were
// made with. Size 0 turns storage off, and a refused request leaves the former setting in place.
bool ScriptVm::SetNativeStorage(ScriptClass* scriptClass, size_t size, size_t alignment) {
  if (scriptClass == nullptr || scriptClass->Scope() == nullptr) return false;
  ScriptScope* scope = scriptClass->Scope();
  if (size == 0) {
    scope->storageSize = 0;
    scope->storageAlignment = 0;
    scope->planVersion = 0;
    return true;
  }
  if (alignment == 0) alignment = 8;
  if ((alignment & (alignment - 1)) != 0 || alignment > MaxStorageAlignment || size > MaxStorageSize) return false;
  // Rounded to whole units because the object keeps the size as a unit count: a request of 20
  // bytes becomes 24, or 3 units.
  scope->storageSize = static_cast<uint32_t>(AlignUp(size, StorageUnit));
  scope->storageAlignment = static_cast<uint32_t>(alignment < StorageUnit ? StorageUnit : alignment);
  scope->planVersion = 0;
  return true;
}

// Hands the block's storage out at most once per object, since the offset is zeroed on success.
// The native then holds the block, and ReleaseNativeStorage must be called when it is gone. Null
// means the storage is absent, already taken, too small or not aligned as asked.
void* ScriptVm::ClaimNativeStorage(ScriptObject* object, size_t size, size_t alignment) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  VmObject* vmObject = AsVmObject(object);
  if (vmObject->storageOffset == 0 || size > vmObject->storageUnits * StorageUnit) return nullptr;
  char* storage = reinterpret_cast<char*>(vmObject) + vmObject->storageOffset;
  // A mask, not a remainder: the alignment is a power of two by then, and a
  // division by a variable would be the dearest step of every claim.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if ((reinterpret_cast<uintptr_t>(storage) & (alignment - 1)) != 0) return nullptr;
  vmObject->storageOffset = 0;
  vmObject->storageUnits = 0;
  // Nothing but the object holds the block yet, and the object is the
  // script thread's: no other thread changes the count before this store.
  __atomic_store_n(&vmObject->blockHolds, static_cast<int16_t>(vmObject->blockHolds + 1), __ATOMIC_RELAXED);
  return storage;
}

void ScriptVm::ReleaseNativeStorage(ScriptObject* object) {
  if (object == nullptr) return;
  VmObject* vmObject = AsVmObject(object);
  // Whoever brings the count to 0, object or native, returns the memory, and that may happen on
  // another thread than the object's. Acquire and release ordering makes the other holder's writes
  // visible before the block is reused.
  if (__atomic_sub_fetch(&vmObject->blockHolds, 1, __ATOMIC_ACQ_REL) == 0)
    ScriptObjectAllocator::ReturnBlock(vmObject, vmObject->poolUnits);
}

CountedObject* ScriptVm::CreationDescriptorOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  return AsVmObject(object)->creationDescriptor;
}

bool ScriptVm::RunObjectCallable(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return true;
  ScriptClass* scriptClass = ClassOfObject(object);
  if (scriptClass == nullptr || scriptClass->ObjectCallable(0).IsEmpty()) return true;
  // The callable may replace the class's slots while it runs.
  ScriptObjectCallable callable = scriptClass->ObjectCallable(0);
  const ScriptRef keep(object);
  return callable(object);
}

// Ends an object while references to it remain. It loses its native part, fields and descriptor
// and reads as destroyed, but the block, the class count and blockHolds stay until
// ScriptObject::Destroy.
void ScriptVm::KillObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return;
  // The flag comes first: the releases below may run code that reaches this object, and that code
  // must find it destroyed. It also makes a nested KillObject return at once.
  object->flags = static_cast<uint16_t>(object->flags | ScriptObject::DestroyedFlag);
  WeakRefBlock::ClearTarget(object->WeakBlockSlot());
  ReleaseNativePart(object);
  ReleaseFields(AsVmObject(object));
  ReleaseCreationDescriptor(AsVmObject(object));
  ForgetScripted(object);
}

// ---------------------------------------------------------------------------
// Calls into scripts
// ---------------------------------------------------------------------------

bool ScriptVm::CallResolved(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv,
                            ScriptValue* result) {
  // The common path for calls by handle. The result says whether the call was accepted, not
  // whether it succeeded: a declared member without an implementation gives true, and so does a
  // thunk that reported an error.
  MemberRecord* record = impl_->Member(handle);
  if (record == nullptr || record->kind == VmMemberKind::Property) return false;
  if (record->scope != impl_->global) {
    // A class member runs only on a live object of that class.
    if (object == nullptr || object->IsDestroyed()) return false;
    ScriptClass* scriptClass = AsVmObject(object)->scriptClass;
    // The scopes must be the same one, so a member of a parent class is refused here even for an
    // object of a derived class.
    if (scriptClass == nullptr || scriptClass->Scope() != record->scope) return false;
  }
  if (argc < 0 || (argc > 0 && argv == nullptr)) return false;
  // Only an outermost call starts with a clean error. A nested call must keep what an outer one
  // has already reported.
  if (callDepth_ == 0) ClearError();
  ++callDepth_;
  ScriptValue scratch;
  ScriptValue* out = result != nullptr ? result : &scratch;
  if (record->kind == VmMemberKind::Method) {
    if (record->thunk != nullptr) record->thunk(this, object, argc, argv, out);
  } else {
    // Recorded in place: the record is large and most calls pass few values.
    std::vector<VmInvocation>& list = impl_->invocations;
    if (impl_->invocationsUsed < impl_->recordLimit) {
      if (impl_->invocationsUsed == list.size()) list.emplace_back();
      VmInvocation& invocation = list[impl_->invocationsUsed++];
      // A reused record drops the arguments of its last call that this one
      // does not overwrite.
      for (int32_t i = argc < 0 ? 0 : argc; i < invocation.argc && i < 8; ++i) {
        // After a call with 5 arguments, one with 2 resets entries 2 to 4 here and overwrites 0
        // and 1 below. Eight entries is the bound in both loops, while argc keeps the real number.
        invocation.arguments[i] = VmRecordedValue();
      }
      invocation.object = object;
      invocation.handle = handle;
      invocation.nameHash = record->nameHash;
      invocation.argc = argc;
      for (int32_t i = 0; i < argc && i < 8; ++i) RecordValue(argv[i], &invocation.arguments[i]);
    }
    if (!record->implementation.IsEmpty()) {
      // The implementation may rebind members (and so move the table).
      ScriptMemberFunction implementation = record->implementation;
      implementation(this, object, argc, argv, out);
    }
  }
  --callDepth_;
  return true;
}

bool ScriptVm::InvokeMember(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv) {
  return CallResolved(object, handle, argc, argv, nullptr);
}

bool ScriptVm::CallMember(ScriptObject* object, uint32_t handle, int32_t argc, ScriptValue* argv,
                          ScriptValue* result) {
  return CallResolved(object, handle, argc, argv, result);
}

bool ScriptVm::InvokeMemberOnRef(const ScriptRef* ref, uint32_t handle, int32_t argc, ScriptValue* argv) {
  if (ref == nullptr) return false;
  return CallResolved(ref->Get(), handle, argc, argv, nullptr);
}

// A null target means the global scope; an object's members are looked for in the scope of its own
// class alone. An unknown hash reaches CallResolved as InvalidMemberHandle and gives false.
bool ScriptVm::InvokeByHash(ScriptObject* target, uint32_t nameHash, int32_t argc, ScriptValue* argv,
                            ScriptValue* result) {
  const ScriptScope* scope = impl_->global;
  if (target != nullptr) {
    if (target->IsDestroyed()) return false;
    ScriptClass* scriptClass = AsVmObject(target)->scriptClass;
    scope = scriptClass != nullptr ? scriptClass->Scope() : nullptr;
  }
  return CallResolved(target, impl_->Find(scope, nameHash), argc, argv, result);
}

bool ScriptVm::CallThunk(ScriptMethodThunk thunk, ScriptObject* self, int32_t argc, ScriptValue* argv,
                         ScriptValue* result) {
  if (thunk == nullptr) return true;
  // The same outermost-call rule as in CallResolved, but here the thunk's own answer is returned
  // instead of dropped.
  if (callDepth_ == 0) ClearError();
  ++callDepth_;
  ScriptValue scratch;
  bool pending = thunk(this, self, argc, argv, result != nullptr ? result : &scratch);
  --callDepth_;
  return pending;
}

bool ScriptVm::GetProperty(ScriptObject* object, uint32_t nameHash, ScriptValue* out) {
  // A missing object, class or getter gives true without a call, and out is left alone.
  if (object == nullptr || out == nullptr) return true;
  ScriptClass* scriptClass = AsVmObject(object)->scriptClass;
  MemberRecord* record = impl_->Member(impl_->Find(scriptClass != nullptr ? scriptClass->Scope() : nullptr, nameHash));
  if (record == nullptr || record->kind != VmMemberKind::Property || record->getter == nullptr) return true;
  if (callDepth_ == 0) ClearError();
  ++callDepth_;
  // The outer hash is saved because a getter may read another property; without the restore the
  // outer accessor would be left with the inner one's hash.
  const uint32_t outer = propertyInCall_;
  propertyInCall_ = nameHash;
  bool pending = record->getter(this, object, 0, out);
  propertyInCall_ = outer;
  --callDepth_;
  return pending;
}

bool ScriptVm::SetProperty(ScriptObject* object, uint32_t nameHash, ScriptValue* value) {
  if (object == nullptr || value == nullptr) return true;
  ScriptClass* scriptClass = AsVmObject(object)->scriptClass;
  MemberRecord* record = impl_->Member(impl_->Find(scriptClass != nullptr ? scriptClass->Scope() : nullptr, nameHash));
  if (record == nullptr || record->kind != VmMemberKind::Property || record->setter == nullptr) return true;
  if (callDepth_ == 0) ClearError();
  ++callDepth_;
  const uint32_t outer = propertyInCall_;
  propertyInCall_ = nameHash;
  bool pending = record->setter(this, object, 1, value);
  propertyInCall_ = outer;
  --callDepth_;
  return pending;
}

ScriptClass* ScriptVm::ClassOfObject(ScriptObject* object) {
  return object != nullptr ? AsVmObject(object)->scriptClass : nullptr;
}

size_t ScriptVm::ObjectBaseSize(const ScriptObject* object) { return object != nullptr ? sizeof(VmObject) : 0; }

bool ScriptVm::SetClass(ScriptObject* object, const ClassRef& scriptClass) {
  if (object == nullptr || object->IsDestroyed() || !scriptClass) return false;
  VmObject* vmObject = AsVmObject(object);
  // The new class is held before the old one is dropped. When both are the same class with one
  // object, the tally goes 1, 2, 1 and does not touch 0, which would release the class.
  HoldClass(scriptClass.Get());
  ScriptClass* old = vmObject->scriptClass;
  // The class pointer is all that changes: native part, storage and field values stay as they were
  // laid out for the former class.
  vmObject->scriptClass = scriptClass.Get();
  DropClass(old);
  return true;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

namespace {

// The fallback must outlive the call, as its reference may be what is returned; a temporary will
// not do.
template <class T>
const T& At(const std::vector<T>& items, int32_t index, const T& none) {
  return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)] : none;
}

}  // namespace

int32_t ScriptVm::ReportCount() const { return static_cast<int32_t>(impl_->reports.size()); }
const VmReport& ScriptVm::Report(int32_t index) const { return At(impl_->reports, index, kNoReport); }
int32_t ScriptVm::ErrorCount() const { return static_cast<int32_t>(impl_->errors.size()); }
const ScriptError& ScriptVm::ErrorAt(int32_t index) const { return At(impl_->errors, index, kNoError); }
int32_t ScriptVm::BindingCount() const { return static_cast<int32_t>(impl_->bindings.size()); }
const VmBinding& ScriptVm::Binding(int32_t index) const { return At(impl_->bindings, index, kNoBinding); }
void ScriptVm::SetRecordLimit(size_t limit) { impl_->recordLimit = limit; }

void ScriptVm::SetSourceBytesKept(size_t bytes) { impl_->sourceBytesLimit = bytes; }

int32_t ScriptVm::InvocationCount() const { return static_cast<int32_t>(impl_->invocationsUsed); }
const VmInvocation& ScriptVm::Invocation(int32_t index) const {
  // Checked against the used count, since the vector may hold entries from before ClearRecords.
  return index >= 0 && static_cast<size_t>(index) < impl_->invocationsUsed ? impl_->invocations[static_cast<size_t>(index)]
                                                                             : kNoInvocation;
}
int32_t ScriptVm::CreationCount() const { return static_cast<int32_t>(impl_->creationsUsed); }
VmCreation ScriptVm::Creation(int32_t index) const {
  VmCreation creation;
  if (index < 0 || static_cast<size_t>(index) >= impl_->creationsUsed) return creation;
  const Impl::CreationEntry& entry = impl_->creations[static_cast<size_t>(index)];
  creation.object = entry.object;
  creation.classHash = entry.classHash;
  creation.withRecord = (entry.label & Impl::CreationWithRecord) != 0;
  const uint32_t label = entry.label & ~Impl::CreationWithRecord;
  if (label != 0) creation.label = impl_->creationLabels[label - 1];
  return creation;
}
int64_t ScriptVm::InstanceCallableRuns() const { return impl_->instanceCallableRuns; }

bool ScriptVm::CompileSource(std::string_view name, const void* bytes, size_t size) {
  return CompileSource(name, bytes, size, 0);
}

bool ScriptVm::CompileSource(std::string_view name, const void* bytes, size_t size, int32_t space) {
  const bool recorded = impl_->sources.size() < impl_->recordLimit;
  // An injected failure other than Reject still sets the error below but answers true, which gives
  // an accepted source with an error.
  const bool injectedAccept = impl_->compileFailure != VmCompileFailure::Reject;
  if (recorded) {
    VmCompiledSource source;
    source.accepted = injectedAccept;
    source.name = EngineString(name.substr(0, 512));
    source.size = bytes != nullptr ? size : 0;
    // The first test matters when the limit was lowered after bytes were kept: the unsigned
    // subtraction would wrap. With a limit of 1000 and 900 kept, a source of 150 exceeds the 100
    // left and is recorded without its bytes.
    if (impl_->sourceBytesKept <= impl_->sourceBytesLimit &&
        source.size <= impl_->sourceBytesLimit - impl_->sourceBytesKept) {
      source.bytes = EngineString(std::string_view(static_cast<const char*>(bytes), source.size));
      impl_->sourceBytesKept += source.size;
    }
    impl_->sources.push_back(static_cast<VmCompiledSource&&>(source));
  }
  if (impl_->compileFailure == VmCompileFailure::None) {
    const bool accepted = Language()->Compile(name, bytes, size, space);
    if (recorded) impl_->sources.back().accepted = accepted;
    return accepted;
  }
  ScriptError error;
  MakeError(&error, impl_->compileMessage.View());
  SetError(error);
  return injectedAccept;
}

void ScriptVm::InjectCompileFailure(VmCompileFailure failure, std::string_view message) {
  impl_->compileFailure = failure;
  impl_->compileMessage = EngineString(message);
}

int32_t ScriptVm::CompiledSourceCount() const { return static_cast<int32_t>(impl_->sources.size()); }

const VmCompiledSource& ScriptVm::CompiledSource(int32_t index) const {
  static const VmCompiledSource kNoSource;
  return At(impl_->sources, index, kNoSource);
}

void ScriptVm::SetErrorHandler(ScriptErrorHandler handler) { impl_->errorHandler = handler; }

bool ScriptVm::HandleError(int32_t kind, int32_t line, const char* source) {
  if (impl_->errorHandler.IsEmpty()) return false;
  return impl_->errorHandler(kind, line, source);
}

LuaRuntime* ScriptVm::Language() {
  // Made on first use, so a VM that runs no source text pays for no runtime. Limits and folders
  // set before that wait in impl_ and are copied in here; a setting added there needs its copy
  // here as well.
  if (impl_->lua == nullptr) {
    impl_->lua = new LuaRuntime(this);
    impl_->lua->budget = impl_->instructionBudget;
    impl_->lua->memoryCap = impl_->memoryCap;
    impl_->lua->totalCap = impl_->totalMemoryCap;
    impl_->lua->roots[0] = impl_->roots[0];
    impl_->lua->roots[1] = impl_->roots[1];
  }
  return impl_->lua;
}

void* ScriptVm::LanguageState() { return Language()->State(); }

void ScriptVm::SetInstructionBudget(int64_t instructions) {
  // Negative values are stored as 0. The value goes to impl_ and also to a runtime that already
  // exists, so both stay equal; the memory caps and script folders follow the same pattern.
  impl_->instructionBudget = instructions < 0 ? 0 : instructions;
  if (impl_->lua != nullptr) impl_->lua->budget = impl_->instructionBudget;
}

int64_t ScriptVm::InstructionBudget() const { return impl_->instructionBudget; }

void ScriptVm::SetMemoryCap(size_t bytes) {
  impl_->memoryCap = bytes;
  if (impl_->lua != nullptr) impl_->lua->memoryCap = bytes;
}

size_t ScriptVm::MemoryCap() const { return impl_->memoryCap; }

void ScriptVm::SetTotalMemoryCap(size_t bytes) {
  impl_->totalMemoryCap = bytes;
  if (impl_->lua != nullptr) impl_->lua->totalCap = bytes;
}

size_t ScriptVm::TotalMemoryCap() const { return impl_->totalMemoryCap; }

size_t ScriptVm::ScriptMemoryInUseIn(int32_t space) const {
  return impl_->lua != nullptr ? impl_->lua->SpaceMemoryUsed(space) : 0;
}

size_t ScriptVm::ScriptMemoryInUse() const { return impl_->lua != nullptr ? impl_->lua->memoryUsed : 0; }

void ScriptVm::SetScriptFolders(std::string_view first, std::string_view second) {
  const std::string_view given[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    std::string root(given[i]);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    impl_->roots[i] = root;
    if (impl_->lua != nullptr) impl_->lua->roots[i] = root;
  }
}

bool ScriptVm::ResolveScriptFile(std::string_view path, std::string* real) const {
  // The copy supplies the terminating zero that a string_view does not promise.
  return RealScriptPath(impl_->roots, std::string(path).c_str(), real);
}

bool ScriptVm::CallScriptFunction(std::string_view name, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc < 0 || (argc > 0 && argv == nullptr)) return false;
  return Language()->CallGlobal(name, argc, argv, result);
}

int32_t ScriptVm::CreateScriptSpace() { return Language()->CreateSpace(); }

void ScriptVm::ReleaseScriptSpace(int32_t space) {
  if (impl_->lua != nullptr) impl_->lua->ReleaseSpace(space);
}

bool ScriptVm::CompileSourceIn(int32_t space, std::string_view name, const void* bytes, size_t size) {
  // Space 0 is the one that plain CompileSource uses; this function and CallScriptFunctionIn
  // refuse it, so they cannot reach it.
  if (space == 0) return false;
  return CompileSource(name, bytes, size, space);
}

bool ScriptVm::CallScriptFunctionIn(int32_t space, std::string_view name, int32_t argc, ScriptValue* argv,
                                    ScriptValue* result) {
  if (space == 0 || argc < 0 || (argc > 0 && argv == nullptr)) return false;
  return Language()->CallGlobal(name, argc, argv, result, space);
}

bool ScriptVm::HasScriptFunctionIn(int32_t space, std::string_view name) {
  return Language()->SpaceHasFunction(space, name);
}

std::vector<std::string> ScriptVm::ShareScriptGlobals(int32_t space, const std::vector<std::string_view>& keep) {
  return Language()->ShareSpace(space, keep);
}

bool ScriptVm::SetScriptGlobal(std::string_view name, const ScriptValue& value) {
  return Language()->SetShared(name, value);
}

int64_t ScriptVm::ScriptErrorCount() const { return impl_->lua != nullptr ? impl_->lua->errorCount : 0; }

void ScriptVm::CollectScriptGarbage() {
  if (impl_->lua != nullptr) impl_->lua->CollectGarbage();
}

ScriptVm::RecordMarks ScriptVm::MarkRecords() const { return RecordMarks{impl_->reports.size(), impl_->errors.size()}; }

void ScriptVm::RewindRecords(const RecordMarks& marks) {
  // Entries added since the mark are cut off. A list that has become shorter meanwhile, as after
  // ClearRecords, is left alone; the current error is not restored.
  if (impl_->reports.size() > marks.reports) impl_->reports.resize(marks.reports);
  if (impl_->errors.size() > marks.errors) impl_->errors.resize(marks.errors);
}

bool IsScriptedObject(const ScriptObject* object) {
  return object != nullptr && reinterpret_cast<const VmObject*>(object)->scripted;
}

void MarkScriptedObject(ScriptObject* object) {
  if (object != nullptr) AsVmObject(object)->scripted = true;
}

void ScriptVm::ForgetScripted(ScriptObject* object) {
  VmObject* vmObject = AsVmObject(object);
  // Objects that were not marked by MarkScriptedObject stop here and cost no call into the
  // runtime.
  if (!vmObject->scripted) return;
  // Cleared before the call, so KillObject followed by Destroy tells the runtime once.
  vmObject->scripted = false;
  ScriptVm* vm = vmObject->vm;
  if (vm != nullptr && vm->impl_->lua != nullptr) vm->impl_->lua->ForgetObject(object);
}

void ScriptVm::ClearRecords() {
  std::vector<VmCompiledSource>().swap(impl_->sources);
  impl_->sourceBytesKept = 0;
  impl_->reports.clear();
  impl_->errors.clear();
  impl_->bindings.clear();
  // The used counts go to 0 while the entries stay for reuse, so later calls overwrite what a
  // reference from Invocation points to.
  impl_->invocationsUsed = 0;
  impl_->creationsUsed = 0;
  impl_->creationLabelsUsed = 0;
  impl_->instanceCallableRuns = 0;
  enterCalls_ = 0;
  destroyedObjects_ = 0;
  lastCall_ = VmCallFrame{};
}

// Acquire pairs with the exchange in SetScriptVm, so a thread that sees the pointer also sees the
// VM's construction.
ScriptVm* GetScriptVm() { return gScriptVm.load(std::memory_order_acquire); }

ScriptVm* SetScriptVm(ScriptVm* vm) { return gScriptVm.exchange(vm, std::memory_order_acq_rel); }

}  // namespace engine::platform

namespace engine {

void ScriptObject::Destroy(ScriptObject* object) {
  // Takes an object apart and gives up its block. It also accepts one that KillObject has already
  // emptied, as the native part and the fields are then gone.
  if (object == nullptr) return;
  auto* vmObject = reinterpret_cast<platform::VmObject*>(object);
  // A native part being released may take and drop a count of its object.
  if (vmObject->destroying) return;
  vmObject->destroying = true;
  object->flags = static_cast<uint16_t>(object->flags | DestroyedFlag);
  WeakRefBlock::ClearTarget(object->WeakBlockSlot());
  platform::ReleaseNativePart(object);
  // Cut off only after the native part is released, as that release may itself take a weak
  // reference to the object.
  WeakRefBlock::DetachTarget(object->WeakBlockSlot());
  platform::ScriptVm::ForgetScripted(object);
  platform::ReleaseFields(vmObject);
  platform::ReleaseCreationDescriptor(vmObject);
  // Copied out because the block may be gone after the step below, freed here or by a native on
  // another thread.
  ScriptClass* scriptClass = vmObject->scriptClass;
  platform::ScriptObjectAllocator* allocator = vmObject->allocator;
  platform::ScriptVm* vm = vmObject->vm;
  // A native in the block that outlives its object (someone else still
  // counts it) returns the memory when it goes; the object counts as freed.
  if (__atomic_load_n(&vmObject->blockHolds, __ATOMIC_ACQUIRE) == 1 ||
      __atomic_sub_fetch(&vmObject->blockHolds, 1, __ATOMIC_ACQ_REL) == 0) {
    // The object was the last holder. Reading a hold count of 1 first spares the atomic
    // subtraction, since a block whose native is gone or was not claimed has no one else to change
    // it.
    allocator->Free(vmObject, vmObject->poolUnits);
  } else {
    allocator->Forget(vmObject);
  }
  if (vm != nullptr) vm->NoteDestroyed();
  // Last, as it may release the class and with it the scope; nothing of the class is used after
  // it.
  platform::DropClass(scriptClass);
}

}  // namespace engine

namespace engine::platform {

const ScriptAttribute* FindAttribute(const std::vector<ScriptAttribute>& list, std::string_view name) {
  for (const ScriptAttribute& attribute : list) {
    if (attribute.name.View() == name) return &attribute;
  }
  return nullptr;
}

MemberInfo& MemberInfo::AddAttribute(std::string_view attributeName, std::vector<ScriptValue> values) {
  attributes.push_back(ScriptAttribute{EngineString(attributeName), std::move(values)});
  return *this;
}

MemberInfo& ClassLayout::AddMember(std::string_view name, uint8_t kind, const ScriptType& type) {
  MemberInfo member;
  member.name = name;
  member.nameKey = NameKeyHash(name);
  member.kind = kind;
  member.type = type;
  members_.push_back(std::move(member));
  // The reference is into a growing vector: finish with it before the next AddMember, which may
  // move the members.
  return members_.back();
}

// Returns the index that GetField and SetField take, or -1. A name added twice gives the first.
int32_t ClassLayout::FindMember(std::string_view name) const {
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name.View() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

ClassLayout& ClassLayout::AddAttribute(std::string_view name, std::vector<ScriptValue> values) {
  attributes_.push_back(ScriptAttribute{EngineString(name), std::move(values)});
  return *this;
}

ClassLayout* LayoutOf(ScriptClass* scriptClass) {
  if (scriptClass == nullptr || scriptClass->Scope() == nullptr) return nullptr;
  ScriptScope* scope = scriptClass->Scope();
  if (!scope->layout) scope->layout = std::make_unique<ClassLayout>();
  return scope->layout.get();
}

const ClassLayout* FindLayout(const ScriptClass* scriptClass) {
  if (scriptClass == nullptr || scriptClass->Scope() == nullptr) return nullptr;
  return scriptClass->Scope()->layout.get();
}

// Walks up the parents and answers with the nearest list that is not empty. A class without a
// layout ends the walk, since its parent is stored there.
const std::vector<uint16_t>* NativeTypesOf(const ScriptClass* scriptClass) {
  for (int32_t depth = 0; scriptClass != nullptr && depth < 64; ++depth) {
    const ClassLayout* layout = FindLayout(scriptClass);
    if (layout == nullptr) return nullptr;
    if (!layout->OwnNativeTypes().empty()) return &layout->OwnNativeTypes();
    scriptClass = layout->Parent().Get();
  }
  return nullptr;
}

bool ClassIsA(const ScriptClass* scriptClass, const ScriptClass* base) {
  // Parents form a chain made by declarations; the depth bound keeps a
  // mistaken cycle from hanging the look-up.
  for (int32_t depth = 0; scriptClass != nullptr && depth < 64; ++depth) {
    if (scriptClass == base) return true;
    const ClassLayout* layout = FindLayout(scriptClass);
    scriptClass = layout != nullptr ? layout->Parent().Get() : nullptr;
  }
  return false;
}

namespace {

// The declared native bases, derived hash -> base hashes. Written while
// modules start, read on every call whose self is of another class than
// the member's.
std::mutex gNativeBasesLock;
// Callers must hold gNativeBasesLock while they use the map. As a local static it is made on first
// use, whatever the order in which modules start.
std::unordered_map<uint32_t, std::vector<uint32_t>>& NativeBases() {
  static std::unordered_map<uint32_t, std::vector<uint32_t>> bases;
  return bases;
}

// Whether `hash` reaches `base` through the declared bases (bounded, so a
// mistaken cycle ends).
bool HashDerivesFrom(uint32_t hash, uint32_t base) {
  std::lock_guard<std::mutex> lock(gNativeBasesLock);
  const auto& bases = NativeBases();
  uint32_t pending[64];
  int32_t count = 0;
  pending[count++] = hash;
  for (int32_t visited = 0; count > 0 && visited < 256; ++visited) {
    // Takes the last hash pushed, so the walk goes deep first. Visited hashes are not marked: with
    // A based on B and B on A the two take turns until 256 visits end the loop.
    const uint32_t at = pending[--count];
    if (at == base) return true;
    const auto found = bases.find(at);
    if (found == bases.end()) continue;
    for (uint32_t next : found->second) {
      if (count < 64) pending[count++] = next;
    }
  }
  return false;
}

}  // namespace

void DeclareNativeBase(uint32_t derivedHash, uint32_t baseHash) {
  if (derivedHash == baseHash) return;
  std::lock_guard<std::mutex> lock(gNativeBasesLock);
  std::vector<uint32_t>& bases = NativeBases()[derivedHash];
  for (uint32_t known : bases) {
    if (known == baseHash) return;
  }
  bases.push_back(baseHash);
}

bool SelfFitsClass(const ScriptClass* scriptClass, const ScriptClass* memberClass) {
  if (scriptClass == nullptr || memberClass == nullptr) return false;
  // The tests go from cheap to dear: pointer and hash first, then the parent chain, then the table
  // hashes, and last the native bases, where each step takes the lock.
  if (scriptClass == memberClass || scriptClass->NameHash() == memberClass->NameHash()) return true;
  if (ClassIsA(scriptClass, memberClass)) return true;
  // A copy of a bound class made under its readable name is that class.
  const uint32_t base = TableHashOf(memberClass);
  if (TableHashOf(scriptClass) == base) return true;
  // A declared parent may itself extend the base natively.
  for (int32_t depth = 0; scriptClass != nullptr && depth < 64; ++depth) {
    // Asked for each class up the parent chain: if a script class extends Door, and Door's table
    // hash has Entity as a native base, an object of the script class fits Entity's members at the
    // second step.
    if (HashDerivesFrom(TableHashOf(scriptClass), base)) return true;
    const ClassLayout* layout = FindLayout(scriptClass);
    scriptClass = layout != nullptr ? layout->Parent().Get() : nullptr;
  }
  return false;
}

int32_t NativeBaseHashes(uint32_t hash, uint32_t* out, int32_t max) {
  // Writes at most max hashes, nearest bases first and without the starting hash. With A based on
  // B and C, and both of those on D, the result for A is B, C, D and the count 3.
  if (out == nullptr || max <= 0) return 0;
  // Breadth first, each once, bounded so that a mistaken cycle ends.
  std::lock_guard<std::mutex> lock(gNativeBasesLock);
  const auto& bases = NativeBases();
  uint32_t queue[64];
  int32_t head = 0, tail = 0, count = 0;
  queue[tail++] = hash;
  while (head < tail && count < max) {
    const auto found = bases.find(queue[head++]);
    if (found == bases.end()) continue;
    for (uint32_t next : found->second) {
      bool seen = next == hash;
      // The results double as the list of what was seen, so a base reached by two paths is written
      // once.
      for (int32_t i = 0; i < count; ++i) seen = seen || out[i] == next;
      if (seen || count == max) continue;
      out[count++] = next;
      // A base past the queue's 64 places is still returned, but its own bases are not followed.
      if (tail < 64) queue[tail++] = next;
    }
  }
  return count;
}

ScriptClass* FindClassByHash(ScriptVm* vm, uint32_t nameHash) {
  if (vm == nullptr) return nullptr;
  for (ScriptScope* scope : vm->impl_->scopes) {
    // The first match in creation order wins when two live classes share a hash. The pointer is
    // not counted, so it is good while someone else keeps the class.
    if (scope->owner != nullptr && scope->owner->NameHash() == nameHash) return scope->owner;
  }
  return nullptr;
}

ScriptClass* ClassOfType(ScriptVm* vm, const ScriptType& type) {
  if (type.Kind() != ScriptTypeKind::Object) return nullptr;
  return FindClassByHash(vm, type.NameHash());
}

namespace {

// The data member's slot of a live object, or the failure code.
int32_t FieldSlot(ScriptObject* object, uint32_t index, bool create, ScriptValue** slot) {
  *slot = nullptr;
  // Status 1 is a missing or destroyed object and 2 an index that is not a data member. Status 0
  // may still come with a null slot when create is false: the field has no room yet because it was
  // not written.
  if (object == nullptr || object->IsDestroyed()) return 1;
  VmObject* vmObject = AsVmObject(object);
  const ClassLayout* layout = FindLayout(vmObject->scriptClass);
  const MemberInfo* member = layout != nullptr ? layout->Member(index) : nullptr;
  if (member == nullptr || !member->IsData()) return 2;
  if (vmObject->fields == nullptr) {
    if (!create) return 0;
    // One value for each member, callables included, so a member's index is the array index
    // without a second table.
    vmObject->fields = new ScriptValue[static_cast<size_t>(layout->MemberCount())];
    vmObject->fieldCount = layout->MemberCount();
  }
  // Members declared after the first write get room on their first write.
  if (static_cast<int32_t>(index) >= vmObject->fieldCount) {
    if (!create) return 0;
    // If the array was made with 3 members declared and there are 5 now, a first write to index 4
    // moves 3 values into an array of 5. Slot pointers handed out before are dead after this.
    auto* grown = new ScriptValue[static_cast<size_t>(layout->MemberCount())];
    for (int32_t i = 0; i < vmObject->fieldCount; ++i) grown[i] = std::move(vmObject->fields[i]);
    delete[] vmObject->fields;
    vmObject->fields = grown;
    vmObject->fieldCount = layout->MemberCount();
  }
  *slot = &vmObject->fields[index];
  return 0;
}

}  // namespace

int32_t GetField(ScriptObject* object, uint32_t index, ScriptValue* out) {
  ScriptValue* slot = nullptr;
  const int32_t status = FieldSlot(object, index, false, &slot);
  // On failure out is untouched; a field without a slot gives a default value and status 0.
  if (status != 0) return status;
  *out = slot != nullptr ? *slot : ScriptValue();
  return 0;
}

// Null covers both a failure and a field that has no slot yet. The pointer ends with the next
// growth of the array.
const ScriptValue* PeekField(ScriptObject* object, uint32_t index) {
  ScriptValue* slot = nullptr;
  return FieldSlot(object, index, false, &slot) == 0 ? slot : nullptr;
}

// For an index the caller has already matched to a data member of the object's class: the layout
// is not looked at, which is what it saves over PeekField.
const ScriptValue* PeekCheckedField(ScriptObject* object, uint32_t index) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  const VmObject* vmObject = AsVmObject(object);
  if (vmObject->fields == nullptr || static_cast<int32_t>(index) >= vmObject->fieldCount) return nullptr;
  return &vmObject->fields[index];
}

ScriptValue* CheckedFieldSlot(ScriptObject* object, uint32_t index) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  VmObject* vmObject = AsVmObject(object);
  if (vmObject->fields != nullptr && static_cast<int32_t>(index) < vmObject->fieldCount) {
    return &vmObject->fields[index];
  }
  ScriptValue* slot = nullptr;
  return FieldSlot(object, index, true, &slot) == 0 ? slot : nullptr;
}

int32_t SetField(ScriptObject* object, uint32_t index, const ScriptValue& value) {
  ScriptValue* slot = nullptr;
  const int32_t status = FieldSlot(object, index, true, &slot);
  if (status != 0) return status;
  *slot = value;
  return 0;
}

// Works on a destroyed object too, as the record keeps its index. The -1 for null matches no
// object, since indices stay within 31 bits.
int32_t GetObjectIndex(const ScriptObject* object) {
  return object != nullptr ? reinterpret_cast<const VmObject*>(object)->index : -1;
}

// The number of values in the array, not of fields set: 0 before the first write, and after it the
// member count at the time of the last growth.
int32_t GetFieldCount(const ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return 0;
  return reinterpret_cast<const VmObject*>(object)->fieldCount;
}

const ScriptValue* GetFieldValues(const ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  return reinterpret_cast<const VmObject*>(object)->fields;
}

}  // namespace engine::platform
