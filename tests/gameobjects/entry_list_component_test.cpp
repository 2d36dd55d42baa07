/*
 * Tests how an EntryListComponent turns its data into a built table on a target, and how script
 * calls then switch the items by category. The owner leads to the target through its current
 * context. Once active, the component hands the target its settings and, if no table is built yet,
 * builds one from the list and gets a script companion. Switch calls go through that companion;
 * Detach takes settings and companion away but leaves the table. The last two tests cover the
 * hooks and the module start and stop.
 */
#include "gameobjects/components/entry_list_component.h"

#include <gtest/gtest.h>

#include "core/objects/object_registries.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"
#include "gameobjects/object_type.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"
#include "platform/scriptvm/vm_handle.h"
#include "script/utility/part_switch.h"

namespace {

using namespace engine;
using namespace engine::gameobjects;

// A component on an owner whose current-context target is `target`, with a
// list of entries whose values are the given categories.
class EntryListComponentTest : public ::testing::Test {
 protected:
  // The order of these members matters, because they are destroyed in reverse: the component goes
  // before the target and owner it is tied to, and the script class and environment go before the
  // VM.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef switchClass;
  CompositeObject owner;
  EntryListTarget target;
  EntryListComponent component;

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    switchClass = vm.CreateClass(script::kLibraryClasses[script::kPartSwitchClass].name);
    script::SetUpLibraryClass(script::kPartSwitchClass, switchClass.Get());
    ASSERT_TRUE(RegisterEntryListResourceType());
    SetCurrentContextTarget(&owner, &target);
    component.SetOwner(&owner);
  }
  void TearDown() override {
    // Detach comes first, while the target link, the script class and the environment are still in
    // place. The steps after it undo SetUp in reverse order.
    component.Detach();
    SetCurrentContextTarget(&owner, nullptr);
    script::UnregisterLibraryClass(script::kPartSwitchClass);
    SetScriptEnvironment(previous);
  }
  // Builds component data around a list with one entry per category. Adopt takes over the
  // reference that comes with the new object, so neither data nor list needs a release. With
  // registered false the list loses its type record, which is how a test gets a list of no
  // registered type.
  static CountedRef DataWith(std::initializer_list<int32_t> categories, bool registered = true) {
    CountedRef data = CountedRef::Adopt(new EntryListComponentData());
    auto* d = static_cast<EntryListComponentData*>(data.Get());
    EntryListResource* list = NewEntryListResource();
    if (!registered) list->typeRecord = nullptr;
    for (int32_t c : categories) {
      list->entries.emplace_back();
      list->entries.back().value = c;
    }
    d->list = CountedRef::Adopt(list);
    d->settings.mode = 7;
    return data;
  }
  // Calls a companion method by its hash with the category as the single argument. The check only
  // says that the call went through; whether an item changed is for the caller to test.
  void Switch(uint32_t hash, int32_t category) {
    ScriptValue arg = ScriptValue::FromInt(category);
    EXPECT_TRUE(vm.InvokeByHash(component.Companion(), hash, 1, &arg, nullptr));
  }
};

TEST_F(EntryListComponentTest, ActivationAppliesTheListAndTheCompanionSwitchesItsItemsByCategory) {
  const int32_t handlesBefore = platform::GetVmHandleTable()->InUseCount();
  // Entries 0 and 2 share category 2, entry 1 has 40, and entry 3 has 99, which is past the
  // highest category of 63.
  component.SetData(DataWith({2, 40, 2, 99}));
  EXPECT_EQ(component.Target(), nullptr) << "not active yet: nothing happens";
  EXPECT_TRUE(component.Activate());
  ASSERT_EQ(component.Target(), &target);
  ASSERT_NE(target.Built(), nullptr);
  ASSERT_EQ(target.ElementCount(), 4);
  // A category is kept as one bit of a 64-bit mask. The shift is done in uint64_t because bit 40
  // does not fit a 32-bit int.
  EXPECT_EQ(target.ElementLayers(1), uint64_t{1} << 40);
  EXPECT_EQ(target.ElementLayers(3), 0u) << "a value outside 0..63 carries no category";
  EXPECT_EQ(platform::GetVmHandleTable()->InUseCount(), handlesBefore) << "every entry handle released";
  // The target points into the component's data and holds no copy, so the data has to live as long
  // as this link.
  EXPECT_EQ(target.settings, &component.Data()->settings);
  ASSERT_NE(component.Companion(), nullptr);

  // The second index of SwitchAt picks one of an element's switches, and each hash acts on one of
  // them. Category 2 reaches elements 0 and 2 but not 1, which carries 40.
  Switch(0x1f14b246u, 2);  // first switch on for category 2
  Switch(0x79ffd148u, 40);  // second on for 40
  EXPECT_EQ(target.SwitchAt(0, 0), 1);
  EXPECT_EQ(target.SwitchAt(2, 0), 1);
  EXPECT_EQ(target.SwitchAt(1, 0), 0);
  EXPECT_EQ(target.SwitchAt(1, 1), 1);
  Switch(0xbabf9411u, 2);  // and off again
  EXPECT_EQ(target.SwitchAt(0, 0), 0);
  Switch(0x1f14b246u, 5);  // a category no item carries changes nothing
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(target.SwitchAt(i, 0), 0);

  // Detach: settings and companion go, the target is told and keeps its table.
  const EntryTable* built = target.Built();
  // Raised by hand, so the zero after Detach shows that the switch was cleared and had not simply
  // been zero before.
  target.SetElementSwitch(1, 0, 1);
  component.Detach();
  EXPECT_EQ(target.settings, nullptr);
  EXPECT_EQ(component.Companion(), nullptr);
  EXPECT_EQ(target.releases, 1);
  EXPECT_EQ(target.SwitchAt(1, 0), 0);
  EXPECT_EQ(target.Built(), built);
  EXPECT_EQ(component.Target(), &target);
}

TEST_F(EntryListComponentTest, ABuiltTargetOnlyGetsTheNewSettings) {
  component.SetData(DataWith({1}));
  component.Activate();
  const EntryTable* built = target.Built();
  ASSERT_NE(built, nullptr);
  // The new data has three entries, yet the count stays at 1: a target that already has a table
  // keeps it. The settings do change over, and the component is left without a companion.
  component.SetData(DataWith({3, 4, 5}));
  EXPECT_EQ(target.Built(), built);
  EXPECT_EQ(target.ElementCount(), 1);
  EXPECT_EQ(target.settings, &component.Data()->settings);
  EXPECT_EQ(component.Companion(), nullptr);
  // Once the engine takes the table back, a rebuild applies the new list.
  target.ClearBuilt();
  // The target has no table now, so the waiting list of 3, 4 and 5 is applied and a companion is
  // made again.
  component.Rebuild();
  EXPECT_EQ(target.ElementCount(), 3);
  EXPECT_NE(component.Companion(), nullptr);
}

TEST_F(EntryListComponentTest, NoTargetNoListOrAnUnregisteredListBuildsNothing) {
  // No context target: activation, rebuild and detach do nothing.
  SetCurrentContextTarget(&owner, nullptr);
  component.SetData(DataWith({1}));
  // Activate answers true even without a target, so its result does not tell whether a table was
  // built.
  EXPECT_TRUE(component.Activate());
  EXPECT_EQ(component.Target(), nullptr);
  component.Detach();
  EXPECT_EQ(target.releases, 0);

  SetCurrentContextTarget(&owner, &target);
  // Data without a list still passes its settings on to the target; only the table and the
  // companion depend on a list.
  CountedRef empty = CountedRef::Adopt(new EntryListComponentData());
  component.SetData(empty);
  component.Activate();
  EXPECT_EQ(target.settings, &component.Data()->settings);
  EXPECT_EQ(target.Built(), nullptr);
  EXPECT_EQ(component.Companion(), nullptr);

  component.SetData(DataWith({1}, false));  // a list of no registered type
  EXPECT_EQ(target.Built(), nullptr);
  EXPECT_EQ(component.Companion(), nullptr);

  // A target that goes away leaves the component without one.
  {
    EntryListTarget shortLived;
    // When this target is destroyed, both links to it must be cleared: the component's and the
    // owner's. Otherwise each would point at a dead object after the closing brace.
    SetCurrentContextTarget(&owner, &shortLived);
    component.Activate();
    EXPECT_EQ(component.Target(), &shortLived);
  }
  EXPECT_EQ(component.Target(), nullptr);
  EXPECT_EQ(GetCurrentContextTarget(&owner), nullptr);
}

TEST(EntryListHandlersTest, RegisteredOnceWithTheirOrders) {
  HookTable table;
  RegisterEntryListHandlers(nullptr, table);
  // Registering again must not add a second hook, or each step would run twice for one event.
  RegisterEntryListHandlers(nullptr, table);
  struct Row {
    int32_t kind;
    uint32_t order;
  } const rows[] = {{InitHookKind(), EntryListActivateOrder},
                    {PostScriptHookKind(), EntryListRebuildOrder},
                    {TeardownHookKind(), EntryListDetachOrder}};
  // The numbers are spelled out because the rows compare against the same constants and would not
  // notice a changed value.
  EXPECT_EQ(EntryListActivateOrder, 100000u);
  EXPECT_EQ(EntryListRebuildOrder, 100000u);
  EXPECT_EQ(EntryListDetachOrder, 10000u);
  for (const Row& row : rows) {
    const HookList* list = table.List(row.kind);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->At(0).order, row.order);
  }
}

TEST(EntryListModuleTest, StartRegistersTheLoaderThePartTypeAndTheListType) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(EntryListModuleInit());
  // Starting a second time also succeeds, and the handler count below stays at 1.
  ASSERT_TRUE(EntryListModuleInit());
  EXPECT_EQ(environment.HandlerCount(EntryListHandlerHash), 1);
  const PropertyDesc* property = GetModuleClassDesc()->FindProperty(EntryListComponentData::TypeName);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->flags[0], 1);
  EXPECT_EQ(property->flags[2], 0);
  EXPECT_TRUE(GetEntryListComponentKey()->IsSet());
  // createPart makes the component itself, while create, used further down, makes the data it
  // works from.
  RefHolderBase* part = property->createPart(nullptr, nullptr, nullptr);
  EXPECT_NE(dynamic_cast<EntryListComponent*>(part), nullptr);
  DeletePart(part);
  const MemberDesc* listType = FindEntryListResourceType();
  ASSERT_NE(listType, nullptr);
  EXPECT_EQ(listType->category.View(), ListResourceBaseType);
  CountedRef list = CountedRef::Adopt(NewEntryListResource());
  EXPECT_EQ(static_cast<EntryListResource*>(list.Get())->typeRecord, listType);

  // An object type can list the component: its part type makes and copies
  // the data, a type read with it takes the component's hooks, and the
  // data carries the component's key.
  ASSERT_NE(property->create, nullptr);
  ASSERT_NE(property->copy, nullptr);
  CountedRef made = CountedRef::Adopt(property->create());
  auto* data = made.GetAs<EntryListComponentData>();
  ASSERT_NE(data, nullptr);
  data->typeRecord = property;
  data->list = list;
  data->settings.mode = 3;
  CountedRef copy = CountedRef::Adopt(property->create());
  ASSERT_TRUE(property->copy(copy.GetAs<EntryListComponentData>(), data));
  // The list is shared by pointer and the settings are copied by value, so a change to the list's
  // entries is seen through both data objects.
  EXPECT_EQ(copy.GetAs<EntryListComponentData>()->List(), list.Get());
  EXPECT_EQ(copy.GetAs<EntryListComponentData>()->settings.mode, 3);
  ObjectType source;
  source.name = "Listed";
  source.components.Add("entries", data);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  source.WriteBinary(writer, nullptr, 0);
  const std::string bytes(stream.View());
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ObjectType read;
  ASSERT_TRUE(read.ReadBinary(reader)) << reader.GetError();
  const auto* readData = dynamic_cast<const EntryListComponentData*>(read.components.FindByName("entries"));
  ASSERT_NE(readData, nullptr);
  EXPECT_TRUE(readData->typeKey.IsSet());
  EXPECT_EQ(readData->settings.mode, 3);
  // Nothing in this test adds hooks to the type that was read, so they must have come with the
  // component during reading.
  ASSERT_NE(read.hooks.List(InitHookKind()), nullptr);
  EXPECT_EQ(read.hooks.List(InitHookKind())->Count(), 1);
  EXPECT_EQ(read.hooks.List(TeardownHookKind())->At(0).order, EntryListDetachOrder);

  // Shutdown takes the handler out of the environment, so it runs before the previous environment
  // is set again.
  EntryListModuleShutdown();
  EXPECT_EQ(environment.HandlerCount(EntryListHandlerHash), 0);
  EXPECT_EQ(EntryListComponentClass(), nullptr);
  SetScriptEnvironment(previous);
}

}  // namespace
