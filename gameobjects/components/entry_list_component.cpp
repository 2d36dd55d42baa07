/*
 * Turns a component's stored entry list into a table of category bits on a target object and
 * exposes that target to scripts through a companion object. A target is first bound to an owner
 * with SetCurrentContextTarget; the activate hook then picks it up, and Rebuild points it at the
 * settings and builds the table. The hooks find the component by searching the game object's
 * component list. EntryListModuleInit registers the class loader, the part type and the list
 * resource type, and the bindings live in a global list of raw pointers.
 */
#include "gameobjects/components/entry_list_component.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/reflection/class_desc.h"
#include "core/reflection/type_key.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine::gameobjects {

namespace {

// Neither pointer is counted. An owner has at most one slot, because SetCurrentContextTarget
// removes the old one before adding.
struct ContextSlot {
  const CompositeObject* owner;
  EntryListTarget* target;
};
std::vector<ContextSlot> g_contextSlots;

TypeKey g_componentKey;
WeakRef g_componentClass;
bool g_started = false;

// What an entry's handle stands for while the table is built.
struct EntryItem {
  uint16_t index;
  uint64_t categories;
};
void ReleaseEntryItem(void* item) { delete static_cast<EntryItem*>(item); }

// The handle an entry resolves to for a target; empty when memory runs out.
platform::VmHandle ResolveEntryHandle(EntryListTarget* /*target*/, uint16_t index, const ListEntry& entry) {
  platform::VmHandle handle;
  auto* item = new (std::nothrow) EntryItem{index, EntryCategories(entry)};
  if (item == nullptr) return handle;
  // Once Assign succeeds the handle owns the item and frees it through ReleaseEntryItem; if it
  // fails, the item still belongs to this function.
  if (!handle.Assign(item, &ReleaseEntryItem)) delete item;
  return handle;
}

struct HandleRow {
  uint16_t index;
  platform::VmHandle handle;
};

// An empty handle still yields a row, with no categories, so row n keeps standing for entry n.
std::unique_ptr<EntryTable> TableFrom(const std::vector<uint16_t>& indices, const std::vector<HandleRow>& handles) {
  auto table = std::make_unique<EntryTable>();
  table->rows.reserve(indices.size());
  for (const HandleRow& row : handles) {
    const auto* item = row.handle.table != nullptr
                           ? static_cast<const EntryItem*>(row.handle.table->TargetOf(row.handle.index))
                           : nullptr;
    EntryTableRow out;
    out.index = row.index;
    out.categories = item != nullptr ? item->categories : 0;
    table->rows.push_back(out);
  }
  return table;
}

// Gives the first match only. A null object ends the loop before it starts and gives null, so the
// hooks need no check of their own.
EntryListComponent* ComponentOf(GameObject* object) {
  for (int32_t i = 0; object != nullptr && i < object->ComponentCount(); ++i) {
    if (auto* component = dynamic_cast<EntryListComponent*>(object->ComponentAt(i))) return component;
  }
  return nullptr;
}

bool ActivateHook(GameObject* object, void*, void*, void*) {
  if (EntryListComponent* component = ComponentOf(object)) component->Activate();
  return true;
}
bool RebuildHook(GameObject* object, void*, void*, void*) {
  if (EntryListComponent* component = ComponentOf(object)) component->Rebuild();
  return true;
}
bool DetachHook(GameObject* object, void*, void*, void*) {
  if (EntryListComponent* component = ComponentOf(object)) component->OnRelease();
  return true;
}

int32_t ActivateKind() { return InitHookKind(); }
int32_t RebuildKind() { return PostScriptHookKind(); }
int32_t DetachKind() { return TeardownHookKind(); }

}  // namespace

// A value of 5 gives 32, bit 5. Values below 0 or above 63 give no category, which also keeps the
// shift within the 64-bit width.
uint64_t EntryCategories(const ListEntry& entry) {
  return entry.value >= 0 && entry.value <= 63 ? uint64_t{1} << entry.value : 0;
}

// ---- the target ------------------------------------------------------------------

EntryListTarget::~EntryListTarget() {
  // Takes out the slots naming this target, so GetCurrentContextTarget cannot return it once it is
  // destroyed.
  std::erase_if(g_contextSlots, [this](const ContextSlot& slot) { return slot.target == this; });
}

// A null table is ignored and the present one stays.
void EntryListTarget::Apply(std::unique_ptr<EntryTable> table) {
  if (table != nullptr) built_ = std::move(table);
}

// Clears the switches only; the rows and their categories stay, so Built() is still non-null
// afterwards.
void EntryListTarget::Release() {
  ++releases;
  if (built_ == nullptr) return;
  for (EntryTableRow& row : built_->rows) row.switches[0] = row.switches[1] = 0;
}

// Using built_ here relies on ElementCount() being 0 while there is no table. An element out of
// range has no layers.
uint64_t EntryListTarget::ElementLayers(int32_t element) const {
  return element >= 0 && element < ElementCount() ? built_->rows[static_cast<size_t>(element)].categories : 0;
}

void EntryListTarget::SetElementSwitch(int32_t element, int32_t which, uint8_t value) {
  if (element < 0 || element >= ElementCount() || which < 0 || which > 1) return;
  built_->rows[static_cast<size_t>(element)].switches[which] = value;
}

uint8_t EntryListTarget::SwitchAt(int32_t element, int32_t which) const {
  if (element < 0 || element >= ElementCount() || which < 0 || which > 1) return 0;
  return built_->rows[static_cast<size_t>(element)].switches[which];
}

// A null target just removes the owner's binding.
void SetCurrentContextTarget(const CompositeObject* owner, EntryListTarget* target) {
  std::erase_if(g_contextSlots, [owner](const ContextSlot& slot) { return slot.owner == owner; });
  if (owner != nullptr && target != nullptr) g_contextSlots.push_back({owner, target});
}

EntryListTarget* GetCurrentContextTarget(const CompositeObject* owner) {
  for (const ContextSlot& slot : g_contextSlots) {
    if (slot.owner == owner) return slot.target;
  }
  return nullptr;
}

std::unique_ptr<EntryTable> BuildEntryTable(const EntryListResource* list, EntryListTarget* target) {
  if (list == nullptr) return nullptr;
  // A table row per entry; the list holds at most what a u16 index reaches.
  const size_t count = std::min<size_t>(list->entries.size(), 0x10000u);
  std::vector<uint16_t> indices;
  std::vector<HandleRow> handles;
  indices.reserve(count);
  handles.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    platform::VmHandle handle = ResolveEntryHandle(target, static_cast<uint16_t>(n), list->entries[n]);
    indices.push_back(static_cast<uint16_t>(n));
    handles.push_back({static_cast<uint16_t>(n), handle});  // a copy: one more count
  }  // the temporary handle goes here
  // The rows take plain copies of the categories, so the table does not depend on the handles
  // released below.
  std::unique_ptr<EntryTable> table = TableFrom(indices, handles);
  indices.clear();
  handles.clear();  // every handle released: the items go with the last count
  return table;
}

// ---- the component ---------------------------------------------------------------

EntryListComponent::~EntryListComponent() { Detach(); }

// Without an owner or a bound target the old target is let go and Rebuild does nothing. The result
// is true either way, so it does not tell whether a target was found.
bool EntryListComponent::Activate() {
  EntryListTarget* target = owner != nullptr ? GetCurrentContextTarget(owner) : nullptr;
  if (target != nullptr) {
    target_.Assign(target);
  } else {
    target_.Release();
  }
  Rebuild();
  return true;
}

void EntryListComponent::Detach() {
  EntryListTarget* target = Target();
  // The target's settings pointer leads into this component's data, so it is cleared before the
  // component lets go of the target.
  if (target != nullptr) target->settings = nullptr;
  companion_.Reset();
  if (target != nullptr) target->Release();
}

void EntryListComponent::SetData(CountedRef data) {
  CountedRef held(data.Get());
  ApplyDescriptor(CountedRef(held.Get()));
  Detach();
  Rebuild();
}

void EntryListComponent::Rebuild() {
  EntryListTarget* target = Target();
  EntryListComponentData* data = Data();
  // Both are needed: activation supplies the target and the descriptor supplies the data.
  if (target == nullptr || data == nullptr) return;
  target->settings = &data->settings;
  const EntryListResource* list = data->List();
  // Activation and the later rebuild hook both come through here. With the same target the second
  // call stops at this line, after refreshing the settings pointer, and keeps the first table and
  // companion.
  if (list == nullptr || target->Built() != nullptr) return;
  // Only a list of a registered type is applied.
  const TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  const MemberDesc* type = list->typeRecord;
  // A list created before its type was registered has no type record, so no table is built from
  // it.
  if (lists != nullptr && type != nullptr && lists->FindTypeByIndex(type->typeIndex) != nullptr) {
    target->Apply(BuildEntryTable(list, target));
  }
  if (target->Built() == nullptr) return;
  // Made only once a table exists, so scripts do not get a companion for a target without rows.
  ScriptRef made;
  script::NewPartSwitchObject(target, &made);
  companion_ = static_cast<ScriptRef&&>(made);
}

RefHolderBase* NewEntryListPart(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) EntryListComponent; }

// ---- registration ------------------------------------------------------------------

int32_t EntryListProviderBit() {
  static int32_t state = 0, slot = -1;
  return DrawHookIndex(&state, &slot);
}

void RegisterEntryListHandlers(const void* /*objectType*/, HookTable& table) {
  // The mark limits the three hooks to one insertion per table, even when an object type lists the
  // component more than once.
  if (!table.MarkProvider(EntryListProviderBit())) return;
  table.Insert(ActivateKind(), EntryListActivateOrder, &ActivateHook);
  table.Insert(RebuildKind(), EntryListRebuildOrder, &RebuildHook);
  table.Insert(DetachKind(), EntryListDetachOrder, &DetachHook);
}

TypeKey* GetEntryListComponentKey() { return &g_componentKey; }

ScriptClass* EntryListComponentClass() { return g_componentClass.GetAs<ScriptClass>(); }

// Without a list registry nothing is declared and the result is still true.
bool RegisterEntryListResourceType() {
  TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  if (lists == nullptr) return true;
  DeclareDescriptorType(lists, EntryListResource::TypeName, ListResourceBaseType,
                        {&NewEntryListResourceRecord, &CopyEntryListResource});
  return true;
}

namespace {
DescriptorBase* NewEntryListData() { return new EntryListComponentData(); }
bool CopyEntryListData(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<EntryListComponentData*>(to);
  const auto* source = dynamic_cast<const EntryListComponentData*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}
}  // namespace

bool EntryListModuleInit() {
  if (g_started) return true;
  // The script environment has to exist before the first call. Without one the loader is skipped,
  // and later calls return early because g_started is set.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler loader([](ScriptClass* scriptClass) {
      // Held weakly, so this does not keep the class alive; EntryListComponentClass gives null
      // once it is gone.
      if (scriptClass != nullptr) g_componentClass.Assign(scriptClass);
    });
    environment->Register(EntryListHandlerHash, &loader);
  }
  DeclarePartType(nullptr, EntryListComponentData::TypeName, EntryListCategory,
                  {&NewEntryListData, &CopyEntryListData, &NewEntryListPart, &g_componentKey, GetModuleTypeKey()});
  RegisterEntryListResourceType();
  g_started = true;
  return true;
}

void EntryListModuleShutdown() {
  if (!g_started) return;
  // The loader goes before the class reference, so a class load cannot fill the reference again
  // after its release.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(EntryListHandlerHash);
  g_componentClass.Release();
  g_started = false;
}

}  // namespace engine::gameobjects
