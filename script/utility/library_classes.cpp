/*
 * Connects the library's script classes to the script environment. Parallel tables share one class
 * index: one describes each class, the other holds its native functions. Registering gives the
 * environment a handler for an index; when that handler runs, SetUpLibraryClass remembers the
 * class, loads its native part and installs its instance hook and bindings. New objects are then
 * made through the remembered class, so set-up has to run before them. Unregistering removes the
 * handler and forgets the class and its native state.
 */
#include "script/utility/library_classes.h"

#include <array>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "engine/script/values/script_class.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/utility/hit_record.h"
#include "script/utility/library_tables.h"
#include "script/utility/mesh_bindings.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/query_filter.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/time_classes.h"
#include "script/utility/unit_globals.h"
#include "script/utility/value_bindings.h"

namespace script {

using namespace engine;

// The row number is the class index, also used by kSetups, g_classes and constants such as
// kPresenceWatcherClass, so a row can only be added or moved in all of them together. The array
// has a fixed size, so a row left out still compiles and leaves a zeroed one at the end. The last
// column tells set-up to finalize the class.
const LibraryClassRow kLibraryClasses[kLibraryClassCount] = {
    {0x2a11309bu, "NamedInteger", LibraryBindHook::Touch, false},
    {0xd7dd788fu, "StepSequence", LibraryBindHook::SelfReference, true},
    {0x722ab9e4u, "SequenceStep", LibraryBindHook::Touch, false},
    {0x8e11f6f9u, "ViewChangeStep", LibraryBindHook::Touch, false},
    {0xf5cf0dc7u, "PlainStep", LibraryBindHook::Touch, false},
    {0x5dde9136u, "ContextCaptureStep", LibraryBindHook::Touch, false},
    {0xbc05ba77u, "ContextPairStep", LibraryBindHook::Touch, false},
    {0x190786e4u, "TextContainsStep", LibraryBindHook::Touch, false},
    {0xe60a05c6u, "TextEqualsStep", LibraryBindHook::Touch, false},
    {0x55af36ddu, "PlainFrameStep", LibraryBindHook::Touch, false},
    {0x76a645a4u, "NamedLocator", LibraryBindHook::Touch, false},
    {0x5313aa21u, "TimePoint", LibraryBindHook::Touch, false},
    {0x8d3172d9u, "NamedStopwatch", LibraryBindHook::Touch, false},
    {0x460b36d7u, "PresenceWatcher", LibraryBindHook::SelfReference, true},
    {0x8d413722u, "Duration", LibraryBindHook::Touch, false},
    {0xab304f19u, "EngineObjectHandle", LibraryBindHook::Touch, false},
    {0xcbe7b392u, "HitRecord", LibraryBindHook::Touch, false},
    {0x7ab45c30u, "LayerSet", LibraryBindHook::Touch, false},
    {0xb2eba124u, "QueryFilter", LibraryBindHook::Touch, false},
    {0x83e49035u, "MeshEdgeHit", LibraryBindHook::Touch, false},
    {0x2a6e0abau, "EditableMesh", LibraryBindHook::MeshSelfReference, false},
};

namespace {

// What each class's setup runs beside the shared steps; empty entries are
// classes whose native parts this library does not make (they are kept,
// built and removed all the same).
struct ClassSetup {
  // Runs during set-up, before the instance hook and the bindings are put on the class.
  void (*load)(ScriptClass*) = nullptr;
  // Runs on unregistering, and only when the class was remembered; it undoes what the loader kept.
  void (*forget)() = nullptr;
  // Null for a class without bindings, in which case set-up applies none.
  ScriptBindingTable* (*table)() = nullptr;
  // The self-reference hooks' step: the native keeps its object weakly.
  void (*bind)(ScriptObject*) = nullptr;
};

// The mesh keeps its object weakly; the class's object callable (the slot
// after the hook) then takes the descriptor a mesh object is declared with.
void BindMeshSelf(ScriptObject* object) {
  if (EditableMesh* mesh = EditableMeshOf(object)) AssignWeak(&mesh->SelfObject(), object);
  // This writes to the class and not to the object, so each mesh that is bound repeats the same
  // assignment.
  if (ScriptClass* meshClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable callback(&MeshClassObjectCallback);
    meshClass->ObjectCallable(0) = callback;
  }
}
void BindWatcherSelf(ScriptObject* object) {
  // A null slot means the object holds no watcher, and then there is nothing to bind.
  if (WeakRef* self = PresenceWatcherSelf(object)) AssignWeak(self, object);
}

// The sequence and step classes' loaders, by their place among the
// runtime unit's sequence classes.
template <uint32_t Hash>
void LoadSequenceKind(ScriptClass* scriptClass) {
  // A loader receives only the class, so the hash travels as a template argument and its place is
  // looked up here. A hash that is not in kSequenceClassHashes loads nothing.
  for (size_t i = 0; i < std::size(kSequenceClassHashes); ++i)
    if (kSequenceClassHashes[i] == Hash) LoadSequenceClass(i, scriptClass);
}
// The forget entry is null, so unregistering one of these classes only drops its weak reference.
template <uint32_t Hash>
constexpr ClassSetup SequenceSetup(ScriptBindingTable* (*table)() = nullptr, void (*bind)(ScriptObject*) = nullptr) {
  return {&LoadSequenceKind<Hash>, nullptr, table, bind};
}

// Row for row in the order of kLibraryClasses. A class whose row there asks for a self-reference
// hook needs a bind function here, because SelfHook calls it without a null test.
const ClassSetup kSetups[kLibraryClassCount] = {
    {&LoadNamedIntegerClass, &ForgetNamedIntegerClass, &GetNamedIntegerTable, nullptr},
    SequenceSetup<0xd7dd788fu>(&GetStepSequenceTable, &BindSequenceToObject),
    SequenceSetup<0x722ab9e4u>(&GetSequenceStepTable),
    SequenceSetup<0x8e11f6f9u>(&GetViewChangeStepTable),
    SequenceSetup<0xf5cf0dc7u>(),
    SequenceSetup<0x5dde9136u>(&GetContextCaptureStepTable),
    SequenceSetup<0xbc05ba77u>(&GetContextPairStepTable),
    SequenceSetup<0x190786e4u>(&GetTextContainsStepTable),
    SequenceSetup<0xe60a05c6u>(&GetTextEqualsStepTable),
    SequenceSetup<0x55af36ddu>(),
    {&LoadNamedLocatorClass, &ForgetNamedLocatorClass, &GetNamedLocatorTable, nullptr},
    {&LoadTimePointClass, &ForgetTimePointClass, &GetTimePointTable, nullptr},
    {&LoadStopwatchClass, nullptr, &GetNamedStopwatchTable, nullptr},
    {&LoadPresenceWatcherClass, &ForgetPresenceWatcherClass, &GetPresenceWatcherTable, &BindWatcherSelf},
    {&LoadDurationClass, &ForgetDurationClass, &GetDurationTable, nullptr},
    {&LoadObjectHandleClass, &ForgetObjectHandleClass, &GetObjectHandleTable, nullptr},
    {&LoadHitRecordClass, &ForgetHitRecordClass, &GetHitRecordTable, nullptr},
    {&LoadLayerSetClass, &ForgetLayerSetClass, &GetLayerSetTable, nullptr},
    {&LoadQueryFilterClass, &ForgetQueryFilterClass, &GetQueryFilterTable, nullptr},
    {&LoadMeshEdgeHitClass, &ForgetMeshEdgeHitClass, &GetMeshEdgeHitTable, nullptr},
    {&LoadEditableMeshClass, &ForgetEditableMeshClass, &GetEditableMeshTable, &BindMeshSelf},
};

// Weak references by class index, empty until the class's set-up has run; they do not keep a class
// alive.
WeakRef g_classes[kLibraryClassCount];

bool InRange(int32_t index) { return index >= 0 && index < kLibraryClassCount; }

// Bind hooks: the instance comes as a counted reference, so the touch
// variant is the parameter's own count taken and dropped.
bool TouchHook(ScriptRef instance) {
  (void)instance;
  return false;
}

// The object's weak block (made on first use) becomes the native's self
// reference; the new block is counted before the old one is let go.
template <int32_t Index>
bool SelfHook(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  // Without a live object and a native part there is nothing that could hold the self reference,
  // so the instance is left alone.
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  kSetups[Index].bind(object);
  return false;
}

// The handler signature has room for the class only, so the index is fixed at compile time, giving
// one function per class.
template <int32_t Index>
void HandleClass(ScriptClass* scriptClass) {
  SetUpLibraryClass(Index, scriptClass);
}

// Expands the indices 0, 1, 2 and so on into &HandleClass<0>, &HandleClass<1>, &HandleClass<2>, so
// entry i of kHandlers sets up class i and follows kLibraryClassCount by itself.
template <int32_t... I>
constexpr auto MakeHandlers(std::integer_sequence<int32_t, I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&HandleClass<I>...};
}
constexpr auto kHandlers = MakeHandlers(std::make_integer_sequence<int32_t, kLibraryClassCount>());

using BindHook = bool (*)(ScriptRef instance);

// The hooks are templates, so their index must be a constant and cannot simply be `index`. Each
// SelfReference row other than the watcher gets the StepSequence hook; a third class of that kind
// needs its own branch here, or it would be bound by the wrong function.
BindHook HookOf(int32_t index) {
  switch (kLibraryClasses[index].hook) {
    case LibraryBindHook::SelfReference:
      return index == kPresenceWatcherClass ? &SelfHook<kPresenceWatcherClass> : &SelfHook<kStepSequenceClass>;
    case LibraryBindHook::MeshSelfReference:
      return &SelfHook<kEditableMeshClass>;
    case LibraryBindHook::Touch:
      break;
  }
  return &TouchHook;
}

}  // namespace

// Gives -1 for an unknown hash. The set-up, register and unregister functions refuse that index,
// so the result can go to them unchecked.
int32_t LibraryClassIndexOf(uint32_t hash) {
  for (int32_t i = 0; i < kLibraryClassCount; ++i)
    if (kLibraryClasses[i].hash == hash) return i;
  return -1;
}

ScriptBindingTable* LibraryClassTable(int32_t index) {
  return InRange(index) && kSetups[index].table != nullptr ? kSetups[index].table() : nullptr;
}

// An index out of range gives an empty handler.
ScriptEnvironmentHandler LibraryClassHandlerOf(int32_t index) {
  return InRange(index) ? ScriptEnvironmentHandler(kHandlers[index]) : ScriptEnvironmentHandler();
}

// The order matters. The class is remembered first, so LibraryClass already finds it while the
// loader runs; the loader prepares the native part; the hook and bindings follow; finalizing comes
// last, once everything has been added.
void SetUpLibraryClass(int32_t index, ScriptClass* scriptClass) {
  if (!InRange(index) || scriptClass == nullptr) return;
  g_classes[index].Assign(scriptClass);
  const ClassSetup& setup = kSetups[index];
  if (setup.load != nullptr) setup.load(scriptClass);
  {
    // The hook there before is destroyed by the assignment.
    const ScriptInstanceHook hook(HookOf(index));
    // The local hook ends with this block, so only the class's copy is left when the bindings are
    // applied.
    scriptClass->InstanceHook() = hook;
  }
  if (ScriptBindingTable* table = LibraryClassTable(index)) ScriptVm::ApplyBindingTable(table, scriptClass);
  // Done only for the rows that ask for it, StepSequence and PresenceWatcher.
  if (kLibraryClasses[index].finalize) scriptClass->Finalize();
}

void RegisterLibraryClass(ScriptEnvironment* environment, int32_t index) {
  if (environment == nullptr || !InRange(index)) return;
  const ScriptEnvironmentHandler handler = LibraryClassHandlerOf(index);
  environment->Register(kLibraryClasses[index].hash, &handler);
}

// Works on the process-wide environment and does nothing without one. UnregisterLibraryClassFrom,
// in contrast, accepts a null environment and still forgets the class.
void UnregisterLibraryClass(int32_t index) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  UnregisterLibraryClassFrom(environment, index);
}

void UnregisterLibraryClassFrom(ScriptEnvironment* environment, int32_t index) {
  if (!InRange(index)) return;
  if (environment != nullptr) environment->Unregister(kLibraryClasses[index].hash);
  // A class that was registered but never set up has no native state to drop. The same test makes
  // a second call harmless, since the first one released the reference.
  if (g_classes[index].IsNull()) return;
  // Released before the forget function runs, so LibraryClass returns null for this index from
  // here on.
  g_classes[index].Release();
  if (kSetups[index].forget != nullptr) kSetups[index].forget();
}

// The result is a plain pointer without a count for the caller; NewScriptObjectOfClass wraps it in
// a ClassRef before using it.
ScriptClass* LibraryClass(int32_t index) { return InRange(index) ? g_classes[index].GetAs<ScriptClass>() : nullptr; }

void NewScriptObjectOfClass(int32_t index, ScriptRef* out) {
  out->Reset();
  const ClassRef scriptClass = ClassRef::FromClass(LibraryClass(index));
  // A remembered class decides the machine, so the object is created in the one its class belongs
  // to. Before set-up there is no class, and the process-wide machine gets an empty class
  // reference. Without any machine `out` stays null.
  ScriptVm* vm = scriptClass ? scriptClass->Vm() : GetScriptVm();
  if (vm != nullptr) vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
}

void NewScriptLayerSet(ScriptRef* out) { NewScriptObjectOfClass(kLayerSetClass, out); }
void NewScriptQueryFilter(ScriptRef* out) { NewScriptObjectOfClass(kQueryFilterClass, out); }
void NewScriptMeshEdgeHit(ScriptRef* out) { NewScriptObjectOfClass(kMeshEdgeHitClass, out); }
void NewScriptEditableMesh(ScriptRef* out) { NewScriptObjectOfClass(kEditableMeshClass, out); }

// Needs the filter class to be set up already, since the instance size and alignment are read from
// it; without the class nothing is attached.
void AttachQueryFilterPool(int32_t count) {
  ScriptClass* filterClass = QueryFilterClass();
  if (filterClass == nullptr) return;
  auto* pool = new (std::nothrow) ScriptInstancePool();
  if (pool == nullptr) return;
  pool->instanceSize = filterClass->GetInstanceSize();
  pool->instanceAlignment = filterClass->GetInstanceAlignment();
  pool->capacity = count;
  // The name carries the class and the size: a class named QueryFilter with instances of 64 bytes
  // gives "QueryFilter instances of 64 bytes".
  const std::string name =
      std::string(filterClass->Name().View()) + " instances of " + std::to_string(pool->instanceSize) + " bytes";
  pool->name = EngineString(name);
  // The pool is handed over only once all its fields are filled, and this function keeps no
  // pointer to it.
  filterClass->SetInstancePool(pool);
}

void DetachQueryFilterPool() {
  // The pool is reached through the class, so this has to run while the class is still available;
  // afterwards it does nothing.
  if (ScriptClass* filterClass = QueryFilterClass()) filterClass->ClearInstancePool();
}

}  // namespace script
