/*
 * Carries a game object through its life: creation from its type, its script side, events, type
 * changes and destruction. CreateObject assigns the type and calls Create, which builds the
 * components, runs the type's hooks around script creation, raises Created and registers the
 * object; Initialize is a separate call that the creator makes afterwards. Parts sit in the same
 * slots as the entries of the type's component table, so the part array and the table pointer have
 * to change together. A stack of script objects tells other code which object's script is at work,
 * and each push needs its pop. Destruction goes through the registry, at once or deferred,
 * depending on whether frame jobs and the world are running.
 */
#include "gameobjects/game_object.h"

#include <new>
#include <utility>
#include <vector>

#include "core/objects/spawn_record.h"
#include "core/jobs/frame_tick.h"
#include "core/objects/script/part_script.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

uint32_t EngineModeFlags = 0;
// Create copies this into the new object's ScriptEventsOff flag, so a later change does not affect
// objects that exist already.
uint8_t SuppressScriptEvents = 0;

namespace {

constexpr uint32_t PointerWord = 0x8000008u;

uint8_t g_suppressAutoStart = 0;
uint8_t g_suppressTypeChangeEvent = 0;
uint32_t g_nextObjectFlagBit = GameObject::ScriptEventsOff;
EngineArray g_contextStack;     // ScriptObject*, one count each

bool IsLive(const ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

void Invoke(ScriptObject* object, uint32_t event) {
  ScriptVm* vm = GetScriptVm();
  if (vm != nullptr && IsLive(object)) vm->InvokeByHash(object, event, 0, nullptr, nullptr);
}

int32_t DrawKind(int32_t* state, int32_t* slot) { return DrawHookIndex(state, slot); }

// The result is written only when a hook list was run until false. Callers therefore set it to
// true beforehand, and an object without a type or without hooks of the kind counts as a success.
void RunHooks(const GameObject* object, int32_t kind, void* argument, bool untilFalse, bool* result) {
  const ObjectType* type = object->Type();
  const HookList* list = type != nullptr ? type->hooks.List(kind) : nullptr;
  if (list == nullptr) return;
  auto* self = const_cast<GameObject*>(object);
  if (untilFalse) {
    *result = list->RunUntilFalse(self, argument);
  } else {
    list->RunAll(self, argument);
  }
}

// A part for one component entry: the entry type's part factory, its
// default descriptor and the entry's descriptor applied; a plain instance
// holding the descriptor when the type makes no part of its own.
RefHolderBase* MakeInstance(GameObject* owner, const ComponentTable::ComponentEntry& entry) {
  // The list only carries the owner to the part factory; the new part is placed in the object's
  // own array by the caller.
  PartList list;
  list.owner = owner;
  PartEntry partEntry;
  partEntry.descriptor = entry.descriptor;
  RefHolderBase* part = CreatePart(&list, nullptr, &partEntry);
  if (part == nullptr) {
    part = new (std::nothrow) RefHolderBase;
    if (part == nullptr) return nullptr;
    part->ApplyDescriptor(entry.descriptor);
  }
  part->SetOwner(owner);
  return part;
}

const char* ClassNameOf(const DescriptorBase* descriptor) {
  const PropertyDesc* record = TypeRecordOf(descriptor);
  return record != nullptr ? record->name.CStr() : "";
}

void DetachWeak(WeakRefBlock** slot) { WeakRefBlock::DetachTarget(slot); }

// The name hash is compared as well as the kind, so two different enum types, for example, do not
// exchange values.
bool SameValueType(const ScriptType& a, const ScriptType& b) {
  return a.Kind() == b.Kind() && a.NameHash() == b.NameHash();
}

}  // namespace

bool MigrateScriptObject(ScriptObject* object, const ClassRef& newClass) {
  if (object == nullptr || object->IsDestroyed() || !newClass) return false;
  const platform::ClassLayout* from = platform::FindLayout(ScriptVm::ClassOfObject(object));
  const platform::ClassLayout* to = platform::FindLayout(newClass.Get());
  // The VM keeps fields by member index: under the new class an old value
  // would answer to whatever member now sits at its index. A value goes to
  // the new member of its name and type; the rest start empty.
  std::vector<std::pair<uint32_t, ScriptValue>> carried;
  // Values are copied out before anything is cleared. If the old class has health at 0 and label
  // at 1, and the new one has label at 0 and health at 1, the list holds health for index 1 and
  // label for index 0. When both layouts are the same, nothing is carried or cleared and the
  // fields stay as they are.
  const int32_t stored = platform::GetFieldCount(object);
  for (int32_t m = 0; from != nullptr && to != nullptr && from != to && m < from->MemberCount() && m < stored; ++m) {
    const platform::MemberInfo* member = from->Member(static_cast<uint32_t>(m));
    if (member == nullptr || !member->IsData()) continue;
    const int32_t at = to->FindMember(member->name.View());
    const platform::MemberInfo* target = at >= 0 ? to->Member(static_cast<uint32_t>(at)) : nullptr;
    if (target == nullptr || !target->IsData() || !SameValueType(member->GetType(), target->GetType())) continue;
    if (const ScriptValue* value = platform::PeekCheckedField(object, static_cast<uint32_t>(m))) {
      carried.emplace_back(static_cast<uint32_t>(at), *value);
    }
  }
  // All stored slots are emptied while the object still has its old class, so a new member without
  // a matching old one cannot show a leftover value.
  if (from != to) {
    for (int32_t i = 0; i < stored; ++i) {
      if (ScriptValue* slot = platform::CheckedFieldSlot(object, static_cast<uint32_t>(i))) *slot = ScriptValue();
    }
  }
  if (!ScriptVm::SetClass(object, newClass)) return false;
  // The indices are those of the new class, so the values can be written only after SetClass.
  for (const auto& [index, value] : carried) platform::SetField(object, index, value);
  return true;
}

// The statics belong to this function alone, so the kind keeps one index of its own; sharing them
// with another kind would join two hook lists. Hooks of this kind run when the components exist
// but the scripts do not, and a false from one makes the creation fail.
int32_t InitHookKind() {
  static int32_t state = 0, slot = -1;
  return DrawKind(&state, &slot);
}
// Run after the scripts have been created. A false here still makes the creation fail, and
// CreateObject then tears the object down.
int32_t PostScriptHookKind() {
  static int32_t state = 0, slot = -1;
  return DrawKind(&state, &slot);
}
// Run by Initialize, once the object links are set and before the Initialized event.
int32_t InitializeHookKind() {
  static int32_t state = 0, slot = -1;
  return DrawKind(&state, &slot);
}
// Run by Shutdown, after the scripts are released and while weak references still reach the
// object.
int32_t TeardownHookKind() {
  static int32_t state = 0, slot = -1;
  return DrawKind(&state, &slot);
}

void SetSuppressAutoStart(uint8_t value) { g_suppressAutoStart = value; }
bool AutoStartSuppressed() { return g_suppressAutoStart != 0; }
void SetSuppressTypeChangeEvent(uint8_t value) { g_suppressTypeChangeEvent = value; }

void PushScriptContext(ScriptObject* object) {
  // A null object takes an entry too, so callers whose object has no script side can still pair
  // each push with a pop.
  if (object != nullptr) object->AddRef();
  if (g_contextStack.Grow(PointerWord, &object) == nullptr) ScriptObject::Release(object);
}

void PopScriptContext() {
  if (g_contextStack.count == 0) return;
  ScriptObject* top = ArrayAt<ScriptObject*>(g_contextStack, g_contextStack.count - 1);
  // The count drops before the release, so whatever the release sets off already sees the entry
  // below as the top.
  --g_contextStack.count;
  ScriptObject::Release(top);
}

GameObject* CurrentContextObject() {
  if (g_contextStack.count == 0) return nullptr;
  ScriptObject* top = ArrayAt<ScriptObject*>(g_contextStack, g_contextStack.count - 1);
  // A destroyed top gives null; the search does not go on to the entries below.
  if (!IsLive(top)) return nullptr;
  return dynamic_cast<GameObject*>(CompositeOfScriptObject(top));
}

int32_t ScriptContextDepth() { return g_contextStack.count; }

ScriptObject* ScriptContextAt(int32_t index) {
  if (index < 0 || index >= g_contextStack.count) return nullptr;
  return ArrayAt<ScriptObject*>(g_contextStack, index);
}

GameObject* GameObjectOfScript(ScriptObject* object) {
  if (!IsLive(object)) return nullptr;
  // A part's script object is held weakly too: only an object's holder is
  // read as an object.
  return dynamic_cast<GameObject*>(CompositeOfScriptObject(object));
}

void ResetObjectFlagBits() { g_nextObjectFlagBit = GameObject::ScriptEventsOff; }

uint32_t NewObjectFlagBit() {
  // The last bit drawn is tested before the shift: after 0x40000000 one more draw gives
  // 0x80000000, and the next is refused. The first draw gives the bit above ScriptEventsOff. The 0
  // returned on failure sets no flag when it is combined into a flag word.
  if (g_nextObjectFlagBit >= 0x80000000u) {
    LogFatal("Game objects", "no object flag bit left past bit 31");
    return 0;
  }
  g_nextObjectFlagBit <<= 1;
  return g_nextObjectFlagBit;
}

// ---- the object -----------------------------------------------------------------

GameObject::~GameObject() {
  // Weak references are cut first, so nobody can reach the object through one while its components
  // are being deleted.
  DetachWeak(&weakBlock);
  ReleaseComponents();
  // The base releases the script object and the descriptor.
}

RefHolderBase* GameObject::FindComponent(int32_t typeIndex) const {
  if (componentTable == nullptr) return nullptr;
  const uint16_t slot = componentTable->SlotFor(typeIndex);
  // The slot comes from the table but is checked against the parts, which can be fewer, for
  // example after ReleaseComponents. A null part is possible as well.
  return slot < parts.count ? PartAt(slot) : nullptr;
}

void GameObject::RaiseEvent(uint32_t event) {
  if ((objectFlags & ScriptEventsOff) != 0) return;
  // Parts hear of destruction last to first and of other events first to last. The object itself
  // comes after its parts in both cases.
  if (event == script_events::Destroyed) {
    for (int32_t i = parts.count - 1; i >= 0; --i) {
      if (RefHolderBase* part = PartAt(i)) Invoke(part->GetScriptRef()->Get(), event);
    }
  } else {
    for (int32_t i = 0; i < parts.count; ++i) {
      if (RefHolderBase* part = PartAt(i)) Invoke(part->GetScriptRef()->Get(), event);
    }
  }
  Invoke(scriptObject.Get(), event);
}

void GameObject::ApplySpawnRecord(const SpawnRecord* record) {
  if (record != nullptr && !record->name.View().empty()) name = record->name;
}

bool GameObject::Create(const ObjectCreateParams& params) {
  // Set before anything that can raise an event, so a suppressed object stays silent from Created
  // onwards.
  if (SuppressScriptEvents != 0) objectFlags |= ScriptEventsOff;
  if (params.record != nullptr) ApplySpawnRecord(params.record);
  if (!Init(params)) return false;
  // Created, and Started when it follows, are raised before the object is added to the registry,
  // so their handlers cannot find it there yet.
  RaiseEvent(script_events::Created);
  if ((LoadFlags(&EngineStateFlags) & EngineStateWorldRunning) != 0 && g_suppressAutoStart == 0 &&
      params.noStart == 0) {
    Start();
  }
  // A refused registration also makes Create false, and CreateObject then tears down and deletes
  // an object whose Created event has already run.
  return GetObjectRegistry().Add(this, RegistersFirst());
}

bool GameObject::Init(const ObjectCreateParams& params) {
  if ((EngineModeFlags & EngineModeBatchCreation) != 0) {
    // During batch creation the configured values wait; Initialize or ApplyPendingFields writes
    // them and clears the flag.
    objectFlags |= FieldsPending;
  } else {
    objectFlags &= ~FieldsPending;
  }
  // Components come before the first hooks, so a hook can already look them up with FindComponent.
  InstantiateComponents();
  bool ok = true;
  RunHooks(this, InitHookKind(), const_cast<ObjectCreateParams*>(&params), true, &ok);
  if (!ok || !CreateScripts()) return false;
  RunHooks(this, PostScriptHookKind(), const_cast<ObjectCreateParams*>(&params), true, &ok);
  return ok;
}

void GameObject::InstantiateComponents() {
  ReleaseComponents();
  const ObjectType* t = Type();
  // This points into the type, so it is valid only while the object holds that type.
  componentTable = t != nullptr ? &t->components : nullptr;
  if (componentTable == nullptr) return;
  CreateComponentInstances(*componentTable, &parts, this);
}

bool CreateComponentInstances(const ComponentTable& entries, EngineArray* instances, GameObject* owner) {
  if (instances == nullptr || !instances->Resize(entries.Count(), PartList::PartWord)) return false;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    // An instance that could not be made leaves a null in its slot and the call still returns
    // true. The slots stay in line with the table, and users of the array have to test for null.
    ArrayAt<RefHolderBase*>(*instances, i) = MakeInstance(owner, entries.At(i));
  }
  return true;
}

void GameObject::ReleaseComponents() {
  for (int32_t i = 0; i < parts.count; ++i) DeletePart(ArrayAt<RefHolderBase*>(parts, i));
  parts.count = 0;
  parts.Free(PartList::PartWord);
}

bool GameObject::CreateScriptObject() {
  ObjectType* t = Type();
  if (t == nullptr || !t->scriptClass) return true;  // no script side
  CreateObjectScriptObject(&scriptObject, &t->scriptClass, this);
  if (!IsLive(scriptObject.Get())) return false;
  // The object is the current context while its parts create their script objects, so code that
  // asks for the context object gets this one.
  PushScriptContext(scriptObject.Get());
  for (int32_t i = 0; i < parts.count; ++i) {
    if (RefHolderBase* part = PartAt(i)) part->CreateScriptObject();
  }
  // Linking waits until all parts have a script object, because a field can refer to a sibling
  // that comes later in the array.
  for (int32_t i = 0; i < parts.count && i < t->componentFieldBindings.count; ++i) {
    if (RefHolderBase* part = PartAt(i)) part->LinkScriptFields(ArrayAt<EngineArray>(t->componentFieldBindings, i));
  }
  // The object's component fields: {member, slot} pairs of sibling parts.
  RefHolderBase self;
  // A temporary holder with this object as owner and its script object lets LinkScriptFields serve
  // the object as it serves a part.
  self.SetOwner(this);
  *self.GetScriptRef() = scriptObject;
  self.LinkScriptFields(t->fieldBindings);
  // The holder gives up the script object before it goes out of scope, so its destruction does not
  // act on an object that is still in use.
  self.GetScriptRef()->Reset();
  // A batch writes the configured values once, at initialisation.
  if ((objectFlags & FieldsPending) == 0) AssignScriptFields();
  PopScriptContext();
  // Tested again because the steps since the first test may have destroyed the script object.
  return IsLive(scriptObject.Get());
}

int32_t GameObject::Initialize() {
  const bool pending = (objectFlags & FieldsPending) != 0;
  if (pending) {
    // Cleared before writing, so the values are written once. The context pushed here stays
    // through the hooks and the Initialized event and is popped at the end.
    objectFlags &= ~FieldsPending;
    PushScriptContext(scriptObject.Get());
    AssignScriptFields();
  }
  if (const ObjectType* t = Type(); t != nullptr && IsLive(scriptObject.Get())) {
    // The setter can be read only by exchanging it: null goes in, the current one comes out, and
    // the next line puts it back.
    ScriptFieldSetter setter = SetScriptFieldSetter(nullptr);
    SetScriptFieldSetter(setter);
    for (int32_t i = 0; setter != nullptr && i < t->objectLinks.count; ++i) {
      const NamedObjectLink& link = ArrayAt<NamedObjectLink>(t->objectLinks, i);
      // Links are resolved by name at this moment, so a target has to be registered by now. A name
      // that is not found leaves the member as it was.
      auto* target = dynamic_cast<GameObject*>(GetObjectRegistry().FindByName(link.name.View()));
      if (target != nullptr) setter(scriptObject.Get(), link.memberIndex, target->scriptObject.Get());
    }
  }
  bool ok = true;
  // A false only stops the remaining hooks; ok is not read afterwards, and Initialized is raised
  // in either case.
  RunHooks(this, InitializeHookKind(), nullptr, true, &ok);
  RaiseEvent(script_events::Initialized);
  if (pending) PopScriptContext();
  return 1;
}

int32_t WriteConfiguredFields(const DocumentTable& values, ScriptObject* object) {
  if (!values.IsTable() || object == nullptr || object->IsDestroyed()) return 0;
  const platform::ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(object));
  if (layout == nullptr) return 0;
  int32_t written = 0;
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(m));
    if (member == nullptr || !member->IsData()) continue;
    int32_t at = -1;
    // The first key with the member's name wins, so a duplicate further on is ignored. Keys that
    // match no member are passed over without an error.
    for (int32_t i = 0; i < values.GetCount() && at < 0; ++i) {
      if (values.GetKeyAt(i).View() == member->name.View()) at = i;
    }
    if (at < 0) continue;
    const DocumentNode found = values.GetChildAt(at);
    const DocumentNode* value = &found;
    ScriptValue converted;
    bool ok = false;
    // The member's type decides how the value is read. For a Float member "speed" and the entry
    // speed = 2.5, ReadFloat fills the number and the member is written; a value that cannot be
    // read as that type leaves the member unchanged and is not counted.
    switch (member->type.Kind()) {
      case ScriptTypeKind::Int:
      case ScriptTypeKind::Enum: {
        int32_t number = 0;
        ok = value->ReadInt(number);
        converted = ScriptValue::FromInt(number);
        break;
      }
      case ScriptTypeKind::Bool: {
        bool flag = false;
        ok = value->ReadBool(flag);
        converted = ScriptValue::FromBool(flag);
        break;
      }
      case ScriptTypeKind::Float: {
        float number = 0.0f;
        ok = value->ReadFloat(number);
        converted = ScriptValue::FromFloat(number);
        break;
      }
      case ScriptTypeKind::String: {
        EngineString text;
        ok = value->ReadString(text);
        converted = ScriptValue::FromString(text.View());
        break;
      }
      default: break;  // object members are bound, not configured
    }
    // SetField answers 0 for success, so only writes that took effect are counted.
    if (ok && platform::SetField(object, static_cast<uint32_t>(m), converted) == 0) ++written;
  }
  return written;
}

void GameObject::ApplyPendingFields() {
  // With the flag cleared here, a later Initialize does not write the values a second time over
  // what scripts have changed since.
  objectFlags &= ~FieldsPending;
  PushScriptContext(scriptObject.Get());
  AssignScriptFields();
  PopScriptContext();
}

void GameObject::AssignScriptFields() {
  const ObjectType* t = Type();
  if (t == nullptr) return;
  WriteConfiguredFields(t->fieldValues, scriptObject.Get());
  // Part i takes the values of table entry i, which holds as long as both arrays have the same
  // order. The object's own values are written before those of its parts.
  for (int32_t i = 0; i < parts.count && componentTable != nullptr && i < componentTable->Count(); ++i) {
    RefHolderBase* part = PartAt(i);
    const GameComponentDescriptor* descriptor = componentTable->DescriptorAt(i);
    if (part != nullptr && descriptor != nullptr) WriteConfiguredFields(descriptor->fieldValues, part->GetScriptRef()->Get());
  }
}

void GameObject::Start() {
  if (!IsLive(scriptObject.Get()) || (objectFlags & ScriptEventsOff) != 0) return;
  RaiseEvent(script_events::Started);
}

void GameObject::ReleaseScripts() {
  if (!IsLive(scriptObject.Get()) || (objectFlags & ScriptsReleased) != 0) return;
  // Set before the event, so a Destroyed handler that destroys the object again does not get a
  // second round of events.
  objectFlags |= ScriptsReleased;
  // The event needs live script objects, so it comes before any of them is released.
  RaiseEvent(script_events::Destroyed);
  for (int32_t i = 0; i < parts.count; ++i) {
    if (RefHolderBase* part = PartAt(i)) part->ReleaseScriptObject();
  }
  ScriptVm* vm = GetScriptVm();
  // Tested again because a Destroyed handler may have ended the script object itself.
  if (vm != nullptr && IsLive(scriptObject.Get())) vm->KillObject(scriptObject.Get());
  scriptObject.Reset();
}

void GameObject::Teardown() {
  // Listeners are told first, while the object still has its scripts, parts and weak references.
  ObjectRemovalListeners::Notify(this);
  ReleaseScripts();
  Shutdown();
}

void GameObject::Shutdown() {
  bool ignored = true;
  RunHooks(this, TeardownHookKind(), nullptr, false, &ignored);
  // Cut after the hooks, which may still follow weak references to the object. The parts
  // themselves stay until the destructor deletes them.
  DetachWeak(&weakBlock);
  for (int32_t i = 0; i < parts.count; ++i) {
    if (RefHolderBase* part = PartAt(i)) DetachWeak(part->WeakBlockSlot());
  }
}

void GameObject::Destroy() {
  // The flags are read once, so all the tests below decide from the same state even if it changes
  // meanwhile.
  const uint32_t state = LoadFlags(&EngineStateFlags);
  const bool jobsRunning = (state & EngineStateJobsRunning) != 0;
  if (jobsRunning && (state & EngineStateWorldRunning) != 0) {
    // The frame's jobs may still use the object: a running world tears it
    // down at the frame's end (the registry defers the request), and until
    // then its script side stays as the caller knew it.
    GetObjectRegistry().RequestDestruction(this);
    return;
  }
  if (!jobsRunning && (objectFlags & Registered) != 0) {
    // Between frames nothing else uses it: it goes now, with what it has.
    GetObjectRegistry().DestroyNow(this);
    return;
  }
  if (jobsRunning) LogDirect(0, 5, "GameObjects", __func__, "%s destroyed while frame jobs run", GetDisplayName());
  // Reached in two cases: frame jobs run without a running world, or no jobs run and the object is
  // not registered. The object waits for the registry, but its script side ends now.
  GetObjectRegistry().RequestDestruction(this);
  ReleaseScripts();
  // Raised last: the events run above would clear an error that was
  // already pending, and the calling script must see it.
  if (ScriptVm* vm = GetScriptVm(); vm != nullptr && jobsRunning) {
    ScriptError error;
    ScriptVm::MakeError(&error, "a game object cannot be destroyed while frame jobs run");
    vm->SetError(error);
  }
}

const char* GameObject::GetDisplayName() const {
  // Prefers the class name from the type's record; the object's own name is used only without such
  // a record.
  if (const ObjectType* t = Type(); t != nullptr && t->typeRecord != nullptr) return t->typeRecord->name.CStr();
  return GetName().CStr();
}

void GameObject::RebindComponents(const ComponentTable& newTable, EngineArray* created) {
  EngineArray fresh;
  if (!fresh.Resize(newTable.Count(), PartList::PartWord)) return;
  EngineArray kept;
  if (!kept.Resize(parts.count, ElementWordOf<uint8_t>())) {
    fresh.Free();
    return;
  }
  // Old parts are matched to new slots by class name, in order. With old parts A, B, A and a new
  // table A, A, C, slot 0 takes the first A, slot 1 the second A, slot 2 gets a new C, and B is
  // destroyed below.
  for (int32_t i = 0; i < newTable.Count(); ++i) {
    const char* wanted = ClassNameOf(newTable.DescriptorAt(i));
    int32_t match = -1;
    for (int32_t j = 0; j < parts.count; ++j) {
      // Each old instance serves one slot at most.
      if (ArrayAt<uint8_t>(kept, j) != 0 || PartAt(j) == nullptr) continue;
      if (std::string_view(ClassNameOf(PartAt(j)->Descriptor())) == wanted) {
        match = j;
        break;
      }
    }
    if (match < 0) {
      RefHolderBase* part = MakeInstance(this, newTable.At(i));
      if (part != nullptr) {
        part->CreateScriptObject();
        // New parts are reported to ChangeType, which raises their events only after the object
        // has its new class and type.
        created->Grow(PartList::PartWord, &part);
      }
      ArrayAt<RefHolderBase*>(fresh, i) = part;
    } else {
      ArrayAt<uint8_t>(kept, match) = 1;
      RefHolderBase* part = PartAt(match);
      // A kept part takes the new entry's descriptor and keeps its script object, so its script
      // state outlives the change.
      part->SetDescriptor(newTable.At(i).descriptor);
      ArrayAt<RefHolderBase*>(fresh, i) = part;
    }
  }
  for (int32_t j = 0; j < parts.count; ++j) {
    if (ArrayAt<uint8_t>(kept, j) != 0 || PartAt(j) == nullptr) continue;
    // A dropped component is told even when the object's events are off.
    Invoke(PartAt(j)->GetScriptRef()->Get(), script_events::Destroyed);
    DestroyPart(PartAt(j));
  }
  kept.Free();
  // Only the old array of pointers is freed; the kept parts live on through the new one.
  parts.Free(PartList::PartWord);
  parts = fresh;
  componentTable = &newTable;
}

void GameObject::ChangeType(ObjectType* newType) {
  if (newType == nullptr) return;
  // Holds the new type until the end, whatever the scripts run in between do with other references
  // to it.
  CountedRef keep(newType);
  PushScriptContext(scriptObject.Get());
  EngineArray created;
  RebindComponents(newType->components, &created);
  // The script instance becomes one of the new type's class.
  if (newType->scriptClass && IsLive(scriptObject.Get())) MigrateScriptObject(scriptObject.Get(), newType->scriptClass);
  // Assigned only after RebindComponents has moved componentTable to the new type, because this
  // may drop the last count on the old type and its table.
  type.Assign(newType);
  PopScriptContext();
  for (int32_t i = 0; i < created.count; ++i) {
    RefHolderBase* part = ArrayAt<RefHolderBase*>(created, i);
    // Applied once more to the new parts, now that the object has its new type and class.
    part->SetDescriptor(part->descriptor);
  }
  if ((objectFlags & ScriptEventsOff) == 0) {
    // Two passes, so that every new part has had Created before the first one gets Initialized.
    // Kept parts get neither; the object itself hears TypeChanged last.
    for (int32_t i = 0; i < created.count; ++i) Invoke(ArrayAt<RefHolderBase*>(created, i)->GetScriptRef()->Get(), script_events::Created);
    for (int32_t i = 0; i < created.count; ++i) Invoke(ArrayAt<RefHolderBase*>(created, i)->GetScriptRef()->Get(), script_events::Initialized);
    if (g_suppressTypeChangeEvent == 0) Invoke(scriptObject.Get(), script_events::TypeChanged);
  }
  // Frees the list of pointers only; the parts belong to the object's own array.
  created.Free();
}

GameObject* CreateObject(ObjectType* type, const ObjectCreateParams& params, GameObjectFactory factory) {
  if (type == nullptr) return nullptr;
  // The type's class makes the object when it has an instance factory.
  GameObject* object = nullptr;
  // A factory passed by the caller goes before the type's own. The cast below requires that
  // createComponent of an object type makes a GameObject or a class derived from it.
  if (factory != nullptr) {
    object = factory();
  } else if (type->typeRecord != nullptr && type->typeRecord->createComponent != nullptr) {
    object = static_cast<GameObject*>(type->typeRecord->createComponent(type));
  } else {
    object = new GameObject;
  }
  if (object == nullptr) return nullptr;
  // Create reads the component table, hooks and script class through the type, so it has to be set
  // first.
  object->type.Assign(type);
  if (!object->Create(params)) {
    // Teardown raises Destroyed if a script object is live and cuts weak references, so whoever
    // met the object during the failed creation is told before the delete.
    object->Teardown();
    delete object;
    return nullptr;
  }
  return object;
}

}  // namespace engine
