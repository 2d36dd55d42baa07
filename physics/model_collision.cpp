/*
 * Keeps three lists of weak references to registered models and a queue of objects handed in by
 * scripts, with flags that say which of them need work. Registration, change callbacks and script
 * calls leave entries and flags behind; RunDeferredCleanup acts on them later, through the
 * collision layer pass when a primary world exists and by itself otherwise. Everything shares the
 * one State behind S(), which takes no lock. A list number indexes the pending flags, the counts
 * and the model lists alike, so classification and registration have to pick lists by the same
 * rule.
 */
#include "physics/model_collision.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "physics/model_physics.h"
#include "physics/physics_support.h"
#include "physics/physics_runtime.h"
#include "script/binding/thunk.h"
#include "script/shared/keyed_arrays.h"

namespace engine {

namespace {

using RemovalEntry = CollisionItem;

// Declared ahead of State because the default reader takes its address, while its body needs S()
// and so has to come after State.
bool ReadModelObjectInfo(ModelObject* object, ChangedBodyInfo* out);

struct State {
  bool cleanupPending[3] = {};
  // Per list, how many RunDeferredCleanup calls found its flag set; it is not a count of models.
  int32_t processed[3] = {};
  bool removalPending = false;
  std::vector<RemovalEntry> removals;
  ModelCollisionLists::InfoReader reader = &ReadModelObjectInfo;
  // While this is null no model counts as special, so list 1 gets no registrations and the default
  // reader never reports the secondary world.
  ModelCollisionLists::SpecialModelTest special = nullptr;
  // Engine arrays of WeakRef: released with ReleaseAndFreeWeakRefs.
  EngineArray models[3];
};

// The state is built on the first call, so it exists for whichever caller comes first. Reset
// assigns over this same object, so references to it stay valid.
State& S() {
  static State state;
  return state;
}

// Queue entries are matched by this native pointer and not by script object, so two script objects
// over one native part count as the same object.
void* NativeOf(ScriptObject* object) {
  const ScriptRef ref(object);
  return ref.GetNativePointer();
}

bool QueueThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  // The body flag comes as a bool from scripts; an int is taken as well.
  const int32_t value = argv != nullptr && argv[1].Is(ScriptValueTag::Bool) ? (argv[1].AsBool() ? 1 : 0) : args.Int(1);
  // A failed argument leaves the queue untouched, but the call still ends through EndCall like a
  // successful one.
  if (!args.Failed()) ModelCollisionLists::QueueForRemoval(object.Get(), value);
  return EndCall(vm);
}

bool MarkThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  if (!args.Failed()) ModelCollisionLists::MarkForRemoval(object.Get());
  return EndCall(vm);
}

// A moved model object's physics is its model instance's: the instance's
// flag byte (registered with the lists, hidden), the flag word of its
// physics list, and the special-model test that also picks its list when it
// registers. Only a registered model has a list to read; an unregistered one
// answers its flags alone, which the classification passes over.
bool ReadModelObjectInfo(ModelObject* object, ChangedBodyInfo* out) {
  ModelInstance* model = object != nullptr ? object->model : nullptr;
  if (model == nullptr) return false;
  out->objectFlags = static_cast<uint8_t>(model->flags & 0xff);
  // Bit 0x8 is clear here, so ClassifyChangedBody answers -1 for this info. Leaving now also
  // avoids ListOf, which would make a physics list for a model that was never registered.
  if ((model->flags & ModelBodiesRegisteredFlag) == 0) return true;
  if (const ModelPhysicsList* list = ModelPhysics::ListOf(model)) out->descriptorFlags = list->flags;
  out->inSecondaryWorld = S().special != nullptr && S().special(model);
  return true;
}

}  // namespace

// The array is searched as plain block pointers, without building a WeakRef per element; the
// assertion guards that reinterpretation and must hold if WeakRef ever gains a member.
bool ModelCollisionLists::IsModelListed(const EngineArray& models, const void* model) {
  static_assert(sizeof(WeakRef) == sizeof(WeakRefBlock*), "a WeakRef is its block pointer");
  return IndexOfWeakTarget(ArrayItems<WeakRefBlock* const>(models), models.count, model) >= 0;
}

bool ModelCollisionLists::AppendWeakRef(EngineArray& models, WeakRef&& ref) {
  // Grow hands out a slot that holds no WeakRef yet, so the reference is constructed in place and
  // not assigned. When it answers null, `ref` has not been moved from and stays with the caller.
  void* slot = models.Grow(ElementWordOf<WeakRef>());
  if (slot == nullptr) return false;
  ::new (slot) WeakRef(std::move(ref));
  return true;
}

int32_t ModelCollisionLists::ClassifyChangedBody(const ChangedBodyInfo& info) {
  // Example: object flags 0x8 with descriptor flags 0x18 (select and prepared) pass all three
  // tests and give list 2, or list 1 in the secondary world. With object flags 0x9 the result is
  // -1 and no flag is set.
  if ((info.objectFlags & 1) != 0 || (info.objectFlags & 8) == 0 || (info.descriptorFlags & 0x8001) != 0) return -1;
  const int32_t list = info.inSecondaryWorld ? 1 : (info.descriptorFlags & 8) != 0 ? 2 : 0;
  S().cleanupPending[list] = true;
  return list;
}

void ModelCollisionLists::ClassifyChangedModel(ModelObject* model) {
  ChangedBodyInfo info;
  // The list number is dropped on purpose: what counts is the pending flag set along the way. A
  // null model, a null reader or a reader answering false changes nothing.
  if (model != nullptr && S().reader != nullptr && S().reader(model, &info)) ClassifyChangedBody(info);
}

void ModelCollisionLists::SetInfoReader(InfoReader reader) { S().reader = reader; }

void ModelCollisionLists::RegisterModelBodies(ModelInstance* model) {
  if (model == nullptr || (model->flags & ModelNoPhysicsFlag) != 0) return;
  ModelPhysicsList* physics = ModelPhysics::ListOf(model);
  // This also covers a null list, so `physics` can be dereferenced below. A model without entries
  // leaves here without the registered flag, and later changes to it are passed over until a
  // registration succeeds.
  if (!ModelPhysics::PrepareModelPhysics(physics)) return;
  State& s = S();
  const int32_t list = s.special != nullptr && s.special(model)       ? 1
                       : (physics->flags & ModelPhysicsList::SelectBit) != 0 ? 2
                                                                             : 0;
  EngineArray& models = s.models[list];
  // Registering again finds the model in its list and neither adds a second reference nor asks for
  // another rebuild.
  if (!IsModelListed(models, model)) {
    WeakRef ref;
    ref.Assign(model);
    // A layer is built whole from its list: the new model's parts collide
    // from the next rebuild of its layer, not from the next unrelated change.
    if (ref.IsAlive() && AppendWeakRef(models, std::move(ref))) s.cleanupPending[list] = true;
  }
  model->flags |= ModelBodiesRegisteredFlag;
}

void ModelCollisionLists::SetSpecialModelTest(SpecialModelTest test) { S().special = test; }

int32_t ModelCollisionLists::ModelBodyCount(int32_t list) {
  return list >= 0 && list < 3 ? S().models[list].count : 0;
}

ModelInstance* ModelCollisionLists::ModelBodyAt(int32_t list, int32_t index) {
  // The bound is read from the current count, so an index kept from before the list shrank gives
  // null and not a stale element.
  if (list < 0 || list >= 3 || index < 0 || index >= ModelBodyCount(list)) return nullptr;
  return ArrayAt<WeakRef>(S().models[list], index).GetAs<ModelInstance>();
}

void ModelCollisionLists::RunDeferredCleanup() {
  State& s = S();
  // Counted before the branch below, since both the layer pass and the loop without a world come
  // after it and the flags are the only record of what was pending.
  for (int32_t list = 0; list < 3; ++list) {
    if (s.cleanupPending[list]) ++s.processed[list];
  }
  // With a world the flags are left as they are for the layer pass, which needs them to know its
  // work.
  if (GetPhysicsRuntime().primaryWorld != nullptr) {
    CollisionLayers::CollisionPerFramePass();
    return;
  }
  for (bool& pending : s.cleanupPending) pending = false;
  if (!s.removalPending) return;
  // The predicate also releases the slot. That works because it runs exactly once per element, and
  // before the entry is overwritten by a later one or destroyed.
  std::erase_if(s.removals, [](RemovalEntry& e) {
    if (e.marked) CollisionLayers::ReleaseCollisionSlot(e.slot);
    return e.marked;
  });
  s.removalPending = false;
}

// Unlike the other accessors, a number out of range falls back to list 0 (both -1 and 3 do),
// because a reference has to be returned.
EngineArray& ModelCollisionLists::ModelList(int32_t list) { return S().models[list < 0 || list > 2 ? 0 : list]; }
std::vector<CollisionItem>& ModelCollisionLists::Items() { return S().removals; }
void ModelCollisionLists::SetCleanupPending(int32_t list, bool pending) {
  if (list >= 0 && list < 3) S().cleanupPending[list] = pending;
}
void ModelCollisionLists::SetRemovalPending(bool pending) { S().removalPending = pending; }
void ModelCollisionLists::MarkAllCleanupPending() {
  for (bool& pending : S().cleanupPending) pending = true;
  S().removalPending = true;
}
void ModelCollisionLists::MarkRemovalPending() { S().removalPending = true; }

void ModelCollisionLists::ClearModelCollisionLists() {
  for (EngineArray& models : S().models) ReleaseWeakRefs(models);
  // Slots are given back while their entries still exist; clearing first would lose what the last
  // rebuild made for them.
  for (CollisionItem& item : S().removals) CollisionLayers::ReleaseCollisionSlot(item.slot);
  S().removals.clear();
  S().removalPending = false;
}

void ModelCollisionLists::MarkForRemoval(ScriptObject* object) {
  void* native = NativeOf(object);
  if (native == nullptr) return;
  for (RemovalEntry& e : S().removals) {
    if (e.object.GetNativePointer() == native) {
      e.marked = true;
      S().removalPending = true;
      return;
    }
  }
}

void ModelCollisionLists::QueueForRemoval(ScriptObject* object, int32_t value) {
  // Marking comes before the push: the other way round, an object with no earlier entry would have
  // its new entry marked and dropped at the next cleanup.
  MarkForRemoval(object);
  if (NativeOf(object) != nullptr) S().removals.push_back(RemovalEntry{value, ScriptRef(object), false});
  S().removalPending = true;
}

bool ModelCollisionLists::RegisterScriptFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return true;
  const ScriptEnvironmentHandler queue([](ScriptClass* c) {
    if (c != nullptr) ScriptVm::BindMethod(c->Scope(), QueueForRemovalFunction, &QueueThunk, nullptr, nullptr);
  });
  const ScriptEnvironmentHandler mark([](ScriptClass* c) {
    if (c != nullptr) ScriptVm::BindMethod(c->Scope(), MarkForRemovalFunction, &MarkThunk, nullptr, nullptr);
  });
  environment->RegisterHash(QueueForRemovalFunction, &queue);
  environment->RegisterHash(MarkForRemovalFunction, &mark);
  return true;
}

void ModelCollisionLists::UnregisterScriptFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  environment->Unregister(QueueForRemovalFunction);
  environment->Unregister(MarkForRemovalFunction);
}

bool ModelCollisionLists::CleanupPending(int32_t list) { return list >= 0 && list < 3 && S().cleanupPending[list]; }
bool ModelCollisionLists::RemovalPending() { return S().removalPending; }
int32_t ModelCollisionLists::RemovalCount() { return static_cast<int32_t>(S().removals.size()); }
int32_t ModelCollisionLists::ProcessedCount(int32_t list) { return list >= 0 && list < 3 ? S().processed[list] : 0; }
// The checked access throws std::out_of_range for a bad index. A negative one turns into a huge
// size_t and throws as well.
int32_t ModelCollisionLists::RemovalValue(int32_t index) { return S().removals.at(static_cast<size_t>(index)).value; }
bool ModelCollisionLists::RemovalMarked(int32_t index) { return S().removals.at(static_cast<size_t>(index)).marked; }

void ModelCollisionLists::Reset() {
  for (CollisionItem& item : S().removals) CollisionLayers::ReleaseCollisionSlot(item.slot);
  // The arrays must be freed before the State assignment below, which overwrites their storage
  // pointers.
  for (EngineArray& models : S().models) ReleaseAndFreeWeakRefs(models);
  // The reader and the special-model test are installed settings and not contents, so they are
  // carried across the reset.
  InfoReader reader = S().reader;
  SpecialModelTest special = S().special;
  S() = State{};
  S().reader = reader;
  S().special = special;
}

}  // namespace engine
