#pragma once
// The entry-list component: on activation it takes its owner's list target
// for the current context, turns the entries of its data's list into an
// applied entry table on that target (once per target) and makes a part
// switch object over the target, through which scripts switch the target's
// items by category. The data's settings are handed to the target at every
// rebuild and taken back on detach.
//
// The module start registers the component's script class loader, its part
// type (named after the component data) with its type key, and the list
// resource type in the list registry.
//
// Script thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/objects/object_part.h"
#include "engine/weak_ref.h"
#include "gameobjects/components/entry_list.h"
#include "script/utility/part_switch.h"

namespace engine {
class GameObject;
struct HookTable;
}  // namespace engine

namespace engine::gameobjects {

// One item of an applied table: the entry's position in the list, the
// category mask the entry stands for and the item's two switch bytes.
struct EntryTableRow {
  uint16_t index = 0;
  uint64_t categories = 0;
  uint8_t switches[2] = {};
};

struct EntryTable {
  std::vector<EntryTableRow> rows;
};

// The category mask of an entry: bit `value` for a value in 0..63, none
// otherwise.
uint64_t EntryCategories(const ListEntry& entry);

// The engine object an entry list is applied to. Its items (for the part
// switch) are the rows of the applied table; none before one is applied.
class EntryListTarget final : public script::PartSwitchItems {
 public:
  EntryListTarget() = default;
  // Takes itself out of every owner's current-context slot.
  ~EntryListTarget() override;

  const EntryTable* Built() const { return built_.get(); }
  // Keeps the table as the applied one (a null table changes nothing).
  void Apply(std::unique_ptr<EntryTable> table);
  // The component lets go: the switches it set through its companion go
  // back to 0. The applied table stays.
  void Release();
  // The engine takes the applied table back (a later rebuild applies anew).
  void ClearBuilt() { built_.reset(); }

  int32_t ElementCount() const override { return built_ ? static_cast<int32_t>(built_->rows.size()) : 0; }
  uint64_t ElementLayers(int32_t element) const override;
  void SetElementSwitch(int32_t element, int32_t which, uint8_t value) override;
  uint8_t SwitchAt(int32_t element, int32_t which) const;

  const EntryListSettings* settings = nullptr;
  int32_t releases = 0;

 private:
  std::unique_ptr<EntryTable> built_;
};

// The owner's list target in the current context; the engine sets it when
// the target enters the context for the owner (null takes it out).
void SetCurrentContextTarget(const CompositeObject* owner, EntryListTarget* target);
EntryListTarget* GetCurrentContextTarget(const CompositeObject* owner);

// The table of a list for a target, without applying it: each entry
// resolved to a counted handle in the script VM's handle table, the rows
// built from (indices, handles) and every handle released before the
// return. Null for a null list.
std::unique_ptr<EntryTable> BuildEntryTable(const EntryListResource* list, EntryListTarget* target);

class EntryListComponent final : public RefHolderBase {
 public:
  EntryListComponent() noexcept = default;
  ~EntryListComponent() override;

  // The data the base holds, or null when it holds none of this type.
  EntryListComponentData* Data() const { return dynamic_cast<EntryListComponentData*>(descriptor.Get()); }
  EntryListTarget* Target() const { return target_.GetAs<EntryListTarget>(); }
  ScriptObject* Companion() const { return companion_.Get(); }

  // Takes the owner's current-context target and rebuilds; true.
  bool Activate();
  // The target's settings cleared, the companion released, the target told
  // (it stays the component's target).
  void Detach();
  // The new data replaces the old (a count taken for the call), then
  // Detach and Rebuild.
  void SetData(CountedRef data);
  // Settings to the target; then, for a list whose type is registered and a
  // target without an applied table, the table built and applied and a
  // companion made. Without a target nothing happens.
  void Rebuild();
  // The release hook of the instance.
  void OnRelease() { Detach(); }
  bool IsReady() const { return true; }

 private:
  WeakRef target_;  // EntryListTarget
  ScriptRef companion_;
};

// Part factory of the component's type.
RefHolderBase* NewEntryListPart(PartList* list, ClassDesc* classDesc, PartEntry* entry);

// Handler kinds the component takes part in and its rows in an object
// type's hook table: activation (order 100000), rebuild after the scripts
// ran (100000) and detach at teardown (10000), inserted once per table.
inline constexpr uint32_t EntryListActivateOrder = 100000;
inline constexpr uint32_t EntryListRebuildOrder = 100000;
inline constexpr uint32_t EntryListDetachOrder = 10000;
int32_t EntryListProviderBit();
void RegisterEntryListHandlers(const void* objectType, HookTable& table);

// The script class loader's hash and the names the module registers.
inline constexpr uint32_t EntryListHandlerHash = 0x4fb86d0fu;
inline constexpr const char* EntryListCategory = "GameObjects";
inline constexpr const char* ListResourceBaseType = "ListDescriptor";
TypeKey* GetEntryListComponentKey();
// The class the loader was last run with (weakly), or null.
ScriptClass* EntryListComponentClass();

// The module start (true): loader, part type, type key, list resource type;
// a second start adds nothing. The shutdown takes the loader out again.
bool EntryListModuleInit();
void EntryListModuleShutdown();
// The list resource type alone (true).
bool RegisterEntryListResourceType();

}  // namespace engine::gameobjects
