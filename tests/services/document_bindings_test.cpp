/*
 * Checks the script bindings of the document services and the native code behind them. The fixture
 * builds a script class for each document class in a private VM, which applies the binding tables;
 * tests then fetch a row's thunk or accessor by index and call it as the VM would, with a self
 * object, an argument count and values. From there they follow calls into the active service, the
 * service manager, entry lists and query handles, and follow events back out to script members
 * through the VM's event queue. Settings, user documents, background tasks and member lookups are
 * tested on the same base or on their own. Class handles, settings and the platform's answers are
 * shared state, so tests put back what they change.
 */
#include "services/documents/document_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <climits>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/online/online_platform.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/byte_buffer_value.h"
#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/jobs/thread_pools.h"
#include "engine/jobs/core_job.h"
#include "services/documents/active_service.h"
#include "services/documents/background_task_list.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_functions.h"
#include "services/documents/document_settings.h"
#include "services/documents/document_signatures.h"
#include "services/documents/local_service.h"
#include "services/documents/member_lookup.h"
#include "services/documents/item_tracker.h"
#include "services/documents/named_entry_list.h"
#include "services/documents/service_manager.h"
#include "services/documents/user_document_provider.h"
#include "services/checker_cases.h"
#include "services/memory_entry_store.h"
#include "services/session/session_classes.h"
#include "services/session/session_events.h"

namespace engine {
namespace {

using platform::VmMemberKind;
using platform::VmReportKind;

// SetUp defines and TearDown releases exactly these classes. ClassOf and New look a class up
// through its handle, so a hash used with them has to be listed here.
constexpr uint32_t kClasses[] = {StringPairIntClassHash, ActiveServiceClassHash, NamedEntryListClassHash,
                                 ObjectPairClassHash,    ObjectHolderClassHash,  IntegerValueClassHash,
                                 TaskQueueHandleClassHash, ServiceManagerClassHash, ServiceOwnerClassHash};

// Records what the bound operations were given.
class RecordingService final : public ActiveService {
 public:
  static RecordingService* Make() { return new RecordingService(); }
  // Overrides the virtual operation so that a call through the binding thunk leaves its arguments
  // where the test can read them.
  void LogRecordWithValues(const ScriptRef& record, int32_t a, int32_t b) override {
    seen = record.Get();
    first = a;
    second = b;
  }
  // Compared by address and never dereferenced; it holds no reference to the record.
  ScriptObject* seen = nullptr;
  int32_t first = 0;
  int32_t second = 0;
};

class DocumentBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetOnlinePlatform();
    // Keeps the environment that was installed before, and TearDown puts it back instead of
    // leaving none.
    previous_ = SetScriptEnvironment(&environment_);
    for (uint32_t hash : kClasses) {
      ClassRef made = environment_.BuildClass("Doc" + std::to_string(hash));
      ASSERT_TRUE(DefineDocumentClass(hash, made.Get()));
    }
    pairClass_ = environment_.BuildClass("Pair");
    ASSERT_TRUE(DefineSessionClass(StringPairValueClassHash, pairClass_.Get()));
    bufferClass_ = environment_.BuildClass("Buffer");
    ASSERT_TRUE(DefineByteBufferValueClass(bufferClass_.Get()));
    plainClass_ = environment_.BuildClass("Plain");
  }
  void TearDown() override {
    ReleaseByteBufferValueClass(&environment_);
    SessionClassHandle(StringPairValueClassHash)->ref.Release();
    // The handles outlive the fixture, so they let go of their classes here, before the
    // environment is swapped out and vm_ is destroyed.
    for (uint32_t hash : kClasses) DocumentClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
    platform::ResetOnlinePlatform();
  }
  // Returns a bare pointer; the handle keeps the class alive until TearDown releases it.
  ScriptClass* ClassOf(uint32_t hash) { return DocumentClassHandle(hash)->Get().Get(); }
  ScriptRef New(uint32_t hash) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), DocumentClassHandle(hash)->Get(), &out);
    return out;
  }
  // An object of a class with no document payload, used to see what a binding does with the wrong
  // self.
  ScriptRef Plain() {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), plainClass_, &out);
    return out;
  }
  // The cast is unchecked, so the index must be that of a method row. A property or script member
  // row is a different entry type.
  static ScriptMethodThunk ThunkAt(ScriptBindingTable* table, int32_t index) {
    return static_cast<const ScriptMethodEntry*>(table->EntryAt(index))->thunk;
  }
  // As with ThunkAt, the cast trusts the index: it has to name a property row.
  static const ScriptPropertyEntry* PropertyAt(ScriptBindingTable* table, int32_t index) {
    return static_cast<const ScriptPropertyEntry*>(table->EntryAt(index));
  }

  // environment_ takes the address of vm_, so vm_ comes first; the class references come last and
  // are therefore destroyed before both.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef pairClass_;
  ClassRef bufferClass_;
  ClassRef plainClass_;
};

TEST_F(DocumentBindingsTest, TablesHoldTheirRowsInSlotOrder) {
  // Rows of the active service table that scripts implement. The list is used twice: for the
  // table's row kinds and for the handle check at the end.
  const std::vector<int32_t> serviceMembers = {19, 20, 21, 22, 23, 26};
  struct Table {
    uint32_t classHash;
    ScriptBindingTable* table;
    std::vector<uint32_t> hashes;
    std::vector<int32_t> members;     // entries that are script-implemented
    std::vector<int32_t> properties;  // entries that are properties
  };
  std::vector<uint32_t> managerHashes = {0x5f103c05, 0x63451129, 0xd9adb736, 0x12b07dd1, 0x973f2e4e,
                                         0x087ee6d1, 0x45b12473, 0x6ab4f0c5, 0xcf204f2f};
  // The nine method rows come first and the script members follow, so ServiceManagerMembers[0]
  // sits in row 9 and ServiceManagerMembers[8] in row 17.
  managerHashes.insert(managerHashes.end(), std::begin(ServiceManagerMembers), std::end(ServiceManagerMembers));
  const Table tables[] = {
      {ActiveServiceClassHash, GetActiveServiceBindings(),
       {0x02628345, 0x18faf2af, 0xc7bdb750, 0x7cc6141f, 0x03daa207, 0xc3777b1b, 0xb8dccd74,
        0x4fe267cf, 0xcfa837c8, 0xbed7bcdd, 0xbf64240e, 0x2bedfac0, 0xa012fcd3, 0xb39b2fcc,
        0xc12446fc, 0x7b0972e6, 0xec1a36ab, 0xd2309824, 0xb9a3d249, 0x57207ada, 0xdd40002c,
        0xe98f0da4, 0x720b70af, 0x79abd7a8, 0xc5216ed0, 0x16646570, 0x86c9c487, 0x69783867},
       serviceMembers,
       {}},
      {ServiceManagerClassHash, GetServiceManagerBindings(), managerHashes, {9, 10, 11, 12, 13, 14, 15, 16, 17}, {}},
      {TaskQueueHandleClassHash, GetTaskQueueHandleBindings(), {0xfed87424, 0xdde2ef76}, {}, {}},
      {NamedEntryListClassHash, GetBindingsD63D65AC(),
       {0xfb13a03d, 0x197c9984, 0xc6db3aca, 0x1f094f52, 0xe40bba23, 0x3c1430f8, 0xb6afe14a},
       {0, 1},
       {}},
      {StringPairIntClassHash, GetBindingsBC630FBF(), {0xb633f53a, 0xeba84a0f, 0xc3d23aed}, {}, {0, 1, 2}},
      {ObjectPairClassHash, GetBindingsF1D0E46C(), {0x3d0f65c6, 0xe73b3a27}, {}, {0, 1}},
      {ObjectHolderClassHash, GetObjectHolderBindings(), {0x4570a247}, {}, {0}},
      {IntegerValueClassHash, GetIntegerValueBindings(), {0x1efd05f8}, {}, {0}},
      {ServiceOwnerClassHash, GetServiceOwnerBindings(), {0xd4303649}, {}, {0}},
  };
  auto has = [](const std::vector<int32_t>& list, int32_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.classHash);
    // Must stop the test on a mismatch, because the loop below indexes hashes by the table's row
    // number.
    ASSERT_EQ(t.table->EntryCount(), static_cast<int32_t>(t.hashes.size()));
    for (int32_t i = 0; i < t.table->EntryCount(); ++i) {
      const ScriptBindingEntry* entry = t.table->EntryAt(i);
      EXPECT_EQ(entry->MemberHash(), t.hashes[static_cast<size_t>(i)]) << i;
      // Slots follow row order, so inserting or moving a row shifts the offsets of the rows after
      // it.
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i)) << i;
      // A row named in neither list is expected to be a method; that is why most tables leave the
      // lists empty.
      const ScriptEntryKind kind = has(t.members, i)      ? ScriptEntryKind::Member
                                   : has(t.properties, i) ? ScriptEntryKind::Property
                                                          : ScriptEntryKind::Method;
      EXPECT_EQ(entry->Kind(), kind) << i;
      const VmMemberKind vmKind = kind == ScriptEntryKind::Member     ? VmMemberKind::Declared
                                  : kind == ScriptEntryKind::Property ? VmMemberKind::Property
                                                                      : VmMemberKind::Method;
      // Asks the VM as well as the table, which shows that the row was really applied to the class
      // and with the matching kind.
      EXPECT_EQ(vm_.FindMember(ClassOf(t.classHash)->Scope(), entry->MemberHash()).kind, vmKind) << i;
      if (kind == ScriptEntryKind::Property) {
        EXPECT_EQ(static_cast<const ScriptPropertyEntry*>(entry)->flags, ScriptPropertyPlainField);
      }
    }
  }
  // A fresh table presets its script members' slots to the invalid handle
  // (the applied ones above now hold what the VM gave them).
  ScriptBindingTableOf<1> fresh;
  fresh.AddMember(0x1234u, fresh.Slot(0));
  EXPECT_EQ(MemberHandleAt(&fresh, 0), InvalidMemberHandle);
  for (int32_t i : serviceMembers) EXPECT_NE(MemberHandleAt(GetActiveServiceBindings(), i), InvalidMemberHandle);
}

TEST_F(DocumentBindingsTest, CheckersReportTheFirstMismatch) {
  namespace sig = document_signatures;
  const ScriptType tVoid = ScriptType::Void(), tInt = ScriptType::Int(), tKind10 = ScriptType::Enum("Mode");
  const ScriptType tString = ScriptType::String(), tOther = ScriptType::Object("SomethingElse");
  const ScriptType tRecord = ScriptType::Object("gpyiyofa");  // 0xbc630fbf

  // Each case gives a signature, the script's result type and argument types, whether a mismatch
  // is expected, and the report with its zero-based argument index, -1 for the result. The result
  // is checked before the arguments, so the first case reports the result although its argument is
  // wrong too. An enum passes for an int but not for a string or an object. In the record update
  // the first two arguments fit, so the index is 2.
  const CheckerCase cases[] = {
      {"void expected of a promise member, arguments wrong too", sig::kPromiseString, tVoid, {tOther}, true,
       VmReportKind::ResultType, -1},
      {"kind 10 for an int", sig::kVoidStringPairIntIntInt, tVoid, {tRecord, tKind10, tInt}, false,
       VmReportKind::ResultType, -1},
      {"kind 10 for a string", sig::kVoidString, tVoid, {tKind10}, true, VmReportKind::ArgumentType, 0},
      {"kind 10 for an object", sig::kVoidStringPairInt, tVoid, {tKind10}, true, VmReportKind::ArgumentType, 0},
      {"the third argument of the record update", sig::kVoidStringPairIntIntInt, tVoid, {tRecord, tInt, tString},
       true, VmReportKind::ArgumentType, 2},
      {"the manager maker's owner", sig::kCreateManager, tOther, {ScriptType::Bool(), tOther}, true,
       VmReportKind::ResultType, -1},
  };
  for (const CheckerCase& c : cases) ExpectCheckerCase(c);

}

TEST_F(DocumentBindingsTest, ActiveServiceMethodsReachTheirOperations) {
  RecordingService* service = RecordingService::Make();
  ScriptRef object;
  // The test keeps its own reference to the service beside the boxed object and releases it at the
  // end, so service stays readable throughout.
  ASSERT_TRUE(BoxActiveService(&object, service));
  ScriptRef record = New(StringPairIntClassHash);
  // Two different numbers, one of them negative, would show swapped arguments or a lost sign.
  ScriptValue args[3] = {ScriptValue::FromObject(record.Get()), ScriptValue::FromInt(-5),
                         ScriptValue::FromInt(9)};
  ScriptValue result;
  // Row 4 is the record operation with two integers; a false return means the thunk raised no
  // error.
  EXPECT_FALSE(ThunkAt(GetActiveServiceBindings(), 4)(&vm_, object.Get(), 3, args, &result));
  EXPECT_EQ(service->seen, record.Get());
  EXPECT_EQ(service->first, -5);
  EXPECT_EQ(service->second, 9);

  // The promise getters and the queued command hand back promise objects.
  for (int32_t index : {2, 24, 27}) {
    ScriptValue promise;
    ThunkAt(GetActiveServiceBindings(), index)(&vm_, object.Get(), 0, nullptr, &promise);
    ASSERT_TRUE(promise.Is(ScriptValueTag::Object)) << index;
    EXPECT_NE(Promise::OfObject(promise.AsObject()), nullptr) << index;
  }
  ScriptValue name = ScriptValue::FromString("reload");
  ScriptValue queued;
  ThunkAt(GetActiveServiceBindings(), 11)(&vm_, object.Get(), 1, &name, &queued);
  ASSERT_TRUE(queued.Is(ScriptValueTag::Object));
  // The command has been queued and not yet run: the promise exists while one command is pending.
  EXPECT_EQ(service->PendingCount(), 1);

  // No service behind the object, or the wrong count: reported, nothing runs.
  ScriptRef plain = Plain();
  // Reports accumulate in the VM, so the new ones are found relative to this count: the bad self
  // at reports, the wrong argument count at reports + 1.
  const int32_t reports = vm_.ReportCount();
  // The value 42 must survive both calls, showing that a refused call leaves the result slot
  // alone.
  ScriptValue untouched = ScriptValue::FromInt(42);
  ThunkAt(GetActiveServiceBindings(), 1)(&vm_, plain.Get(), 0, nullptr, &untouched);
  ThunkAt(GetActiveServiceBindings(), 4)(&vm_, object.Get(), 2, args, &untouched);
  ASSERT_EQ(vm_.ReportCount(), reports + 2);
  EXPECT_EQ(vm_.Report(reports).kind, VmReportKind::BadSelf);
  EXPECT_EQ(vm_.Report(reports + 1).kind, VmReportKind::ArgumentCount);
  EXPECT_EQ(untouched.AsInt(), 42);
  ActiveService::Release(service);
}

TEST_F(DocumentBindingsTest, RecordOperationsCheckTheRecordAndLogTheRest) {
  ActiveService* service = ActiveService::Create();
  ScriptRef record = New(StringPairIntClassHash);
  StringPairIntOf(record)->first.Assign("sword");
  StringPairIntOf(record)->value = 3;
  // The return value is false in both rounds, so the difference has to be read elsewhere: a live
  // record gives one level 4 entry with its text and no VM error, a destroyed one gives the error
  // and no such entry.
  for (bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed);
    if (destroyed) record.Get()->flags |= ScriptObject::DestroyedFlag;
    // Clears what an earlier round may have left, so that the error seen below belongs to this
    // call.
    vm_.ClearError();
    LogCapture capture;
    EXPECT_FALSE(service->LogRecordBool(record));
    EXPECT_EQ(vm_.GetError().code != 0, destroyed);
    int32_t level4 = 0;
    for (const LogEntry& entry : capture.Entries()) level4 += entry.level == 4 ? 1 : 0;
    EXPECT_EQ(level4, destroyed ? 0 : 1);
    EXPECT_EQ(capture.Contains("sword"), !destroyed);
  }
  // The flag was set by hand on a live object, so it is taken off again before the record is
  // released.
  record.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  vm_.ClearError();
  ActiveService::Release(service);
}

TEST_F(DocumentBindingsTest, ManagerMembersAnswerOnlyWhileActive) {
  ScriptRef owner = New(ServiceOwnerClassHash);
  ScriptRef manager;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&manager, true, owner.Get()));
  // Rows used here: 0 starts the manager, 1 stops it, 2 tells whether it is active, 3 and 4 return
  // the service and the query handle, and 7 returns the locale text.
  ScriptBindingTable* table = GetServiceManagerBindings();
  for (int32_t index : {3, 4}) {
    // Preset to an integer, so finding an object value afterwards proves that the thunk wrote its
    // null answer.
    ScriptValue result = ScriptValue::FromInt(1);
    EXPECT_FALSE(ThunkAt(table, index)(&vm_, manager.Get(), 0, nullptr, &result));
    ASSERT_TRUE(result.Is(ScriptValueTag::Object));
    EXPECT_EQ(result.AsObject(), nullptr);
  }
  EXPECT_EQ(vm_.GetError().code, 0);
  // The local manager's locale is the platform's default one.
  platform::SetCurrentLocale(3);
  ScriptValue locale;
  ThunkAt(table, 7)(&vm_, manager.Get(), 0, nullptr, &locale);
  EngineString expected;
  // The expected text is asked of the platform instead of being written out, so the check does not
  // depend on how a locale is spelled.
  platform::FormatDefaultLocaleText(&expected, 0);
  EXPECT_EQ(locale.AsString()->View(), expected.View());

  // The local manager goes Active in the start call itself.
  ScriptValue unused;
  ThunkAt(table, 0)(&vm_, manager.Get(), 0, nullptr, &unused);
  ScriptValue active;
  ThunkAt(table, 2)(&vm_, manager.Get(), 0, nullptr, &active);
  EXPECT_TRUE(active.AsBool());
  ScriptValue service, queue;
  ThunkAt(table, 3)(&vm_, manager.Get(), 0, nullptr, &service);
  ThunkAt(table, 4)(&vm_, manager.Get(), 0, nullptr, &queue);
  EXPECT_NE(ActiveServiceOf(ScriptRef(service.AsObject())), nullptr);
  EXPECT_NE(TaskQueueHandleOf(ScriptRef(queue.AsObject())), nullptr);
  // Stopping must take the active state away within the call, just as starting gave it.
  ThunkAt(table, 1)(&vm_, manager.Get(), 0, nullptr, &unused);
  ThunkAt(table, 2)(&vm_, manager.Get(), 0, nullptr, &active);
  EXPECT_FALSE(active.AsBool());
}

TEST_F(DocumentBindingsTest, TheGlobalMakerChoosesTheVariant) {
  ScriptRef owner = New(ServiceOwnerClassHash);
  for (bool setting : {false, true}) {
    ServiceManagerVariantSetting.SetValue(setting);
    for (bool local : {true, false}) {
      ScriptValue args[2] = {ScriptValue::FromBool(local), ScriptValue::FromObject(owner.Get())};
      ScriptValue result;
      EXPECT_FALSE(CreateServiceManagerThunk(&vm_, nullptr, 2, args, &result));
      ServiceManager* manager = ServiceManagerOf(ScriptRef(result.AsObject()));
      ASSERT_NE(manager, nullptr);
      // The platform variant needs both the setting on and local false. Of the four combinations
      // that is setting true with local false; the other three give the local variant.
      const bool expectLocal = local || !setting;
      EXPECT_EQ(manager->Variant(), expectLocal ? ServiceManagerVariant::Local : ServiceManagerVariant::Platform)
          << setting << local;
      ScriptValue current;
      CurrentServiceManagerThunk(&vm_, nullptr, 0, nullptr, &current);
      // Each manager made becomes the current one, replacing the manager from the round before.
      EXPECT_EQ(current.AsObject(), result.AsObject());
    }
  }
  // The setting is global, so it goes back to false for the tests that follow.
  ServiceManagerVariantSetting.SetValue(false);
}

TEST_F(DocumentBindingsTest, EntryListMethodsOpenCloseAndAnswerStates) {
  ScriptRef list = New(NamedEntryListClassHash);
  // Rows used here: 2 opens the list for a user pair, 3 closes it, 4 tells whether it is open, and
  // 5 answers the state of a named entry.
  ScriptBindingTable* table = GetBindingsD63D65AC();
  ScriptValue result;
  ThunkAt(table, 4)(&vm_, list.Get(), 0, nullptr, &result);
  EXPECT_FALSE(result.AsBool()) << "closed when made";
  ScriptRef pair;
  ASSERT_TRUE(NewStringPairValue(&pair, SessionTextPair{"ann", "Ann"}));
  ScriptValue pairArg = ScriptValue::FromObject(pair.Get());
  ThunkAt(table, 2)(&vm_, list.Get(), 1, &pairArg, &result);
  ThunkAt(table, 4)(&vm_, list.Get(), 0, nullptr, &result);
  EXPECT_TRUE(result.AsBool());
  ThunkAt(table, 3)(&vm_, list.Get(), 0, nullptr, &result);
  ThunkAt(table, 4)(&vm_, list.Get(), 0, nullptr, &result);
  EXPECT_FALSE(result.AsBool()) << "closed again";
  ScriptValue name = ScriptValue::FromString("sword");
  // Preset to 7, so the 0 read below must come from the thunk: a closed list answers 0 for a name
  // and raises no error.
  ScriptValue state = ScriptValue::FromInt(7);
  ThunkAt(table, 5)(&vm_, list.Get(), 1, &name, &state);
  ASSERT_TRUE(state.Is(ScriptValueTag::Int));
  EXPECT_EQ(state.AsInt(), 0);
}

// A list's script member runs inside its tracker's notification: a member
// that closes the list must not leave the tracker walking freed items or
// telling the closed list of the items after it.
TEST_F(DocumentBindingsTest, AnEntryListClosedByItsOwnMemberHearsNoMoreOfItsTracker) {
  // The item catalog is a global setting; the old value is kept here and restored at the end of
  // the test.
  const MemberDocument savedCatalog = ItemCatalogSetting.Value();
  MemberDocument catalog;
  // Each item has a key and a name. The records further down refer to items by key, while the
  // script member and GetEntryState use the name, so "k1" is heard as "one".
  ASSERT_TRUE(MemberDocument::ParseView(R"([{"key":"k1","name":"one"},{"key":"k2","name":"two"}])", catalog));
  ItemCatalogSetting.SetValue(catalog);
  platform::SetServiceAvailable(true);  // the start asks every source

  ScriptRef list = New(NamedEntryListClassHash);
  ScriptBindingTable* table = GetBindingsD63D65AC();
  ScriptRef pair;
  ASSERT_TRUE(NewStringPairValue(&pair, SessionTextPair{"ann", "Ann"}));
  ScriptValue pairArg = ScriptValue::FromObject(pair.Get());
  ScriptValue result;
  ThunkAt(table, 2)(&vm_, list.Get(), 1, &pairArg, &result);
  ASSERT_TRUE(NamedEntryListOf(list)->IsOpen());

  std::vector<std::string> heard;
  // Implements the list's update member natively. It notes the entry's name and then closes the
  // list from inside the notification, the situation under test.
  ASSERT_TRUE(vm_.ImplementMember(ClassOf(NamedEntryListClassHash)->Scope(), EntryUpdateFirstMember,
                                  [&heard, table](ScriptVm* vm, ScriptObject* self, int32_t, ScriptValue* argv,
                                                  ScriptValue*) {
                                    heard.emplace_back(argv[0].AsString()->View());
                                    ScriptValue none;
                                    ThunkAt(table, 3)(vm, self, 0, nullptr, &none);  // Close
                                    return false;
                                  }));
  // The record answer of the start's request, completed as its completion
  // job completes it: both items move up to state 2.
  ItemTracker* tracker = NamedEntryListOf(list)->Tracker();
  // A reference of the test's own. Closing the list inside Complete lets go of the tracker, and
  // the request must outlive the call that is running on it.
  SharedRef<ItemRecordRequest> request = SharedRef<ItemRecordRequest>::Share(tracker->CurrentRecordRequest());
  ASSERT_TRUE(request);
  MemberDocument records;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"([{"name":"k1","kind":"entitlement","status":"active","consumable":false},)"
      R"({"name":"k2","kind":"entitlement","status":"active","consumable":false}])",
      records));
  // Reading only fills the request; Complete is what passes the records on and leads to the member
  // call.
  ItemRecordReader::ReadArray(request.Get(), static_cast<MemberDocument&&>(records));
  request->Complete();
  // Both items have an active record, but the list closes while hearing of "one", so "two" is not
  // announced.
  EXPECT_EQ(heard, (std::vector<std::string>{"one"}));
  EXPECT_FALSE(NamedEntryListOf(list)->IsOpen());
  // The closed list answers 0 for "two" in spite of its active record, as it no longer follows the
  // tracker.
  EXPECT_EQ(NamedEntryListOf(list)->GetEntryState("two"), 0);

  // Opened again, the list follows a tracker of its own.
  ThunkAt(table, 2)(&vm_, list.Get(), 1, &pairArg, &result);
  ASSERT_TRUE(NamedEntryListOf(list)->IsOpen());
  // Two items again: the new tracker was filled from the catalog afresh and owes nothing to the
  // one given up during the close.
  EXPECT_EQ(NamedEntryListOf(list)->Tracker()->Items().size(), 2u);
  // Closed before the saved catalog is put back, so that no open list is left when the setting
  // changes.
  ThunkAt(table, 3)(&vm_, list.Get(), 0, nullptr, &result);
  ItemCatalogSetting.SetValue(savedCatalog);
}

TEST_F(DocumentBindingsTest, ValuePropertiesKeepTheirFields) {
  // References: the held object again stays alive; null lets it go.
  for (uint32_t hash : {ObjectPairClassHash, ObjectHolderClassHash, ServiceOwnerClassHash}) {
    SCOPED_TRACE(hash);
    ScriptBindingTable* table = hash == ObjectPairClassHash     ? GetBindingsF1D0E46C()
                                : hash == ObjectHolderClassHash ? GetObjectHolderBindings()
                                                                : GetServiceOwnerBindings();
    const ScriptPropertyEntry* property = PropertyAt(table, 0);
    // A new object whose property has not been set, so the first read shows the default.
    ScriptRef value = New(hash);
    ScriptValue got;
    property->getter(&vm_, value.Get(), 0, &got);
    ASSERT_TRUE(got.Is(ScriptValueTag::Object)) << "an unset reference is an object value holding null";
    EXPECT_EQ(got.AsObject(), nullptr);

    // Detach hands over the bare pointer with its one count, which lets the test read refCount
    // directly and makes it responsible for the Release below.
    ScriptObject* held = Plain().Detach();  // one count: ours
    ScriptValue set = ScriptValue::FromObject(held);
    // Setting the same object twice must not add up. The test holds one count, set one and the
    // property one, which makes 3 after either call; clearing set leaves the 2 checked below.
    property->setter(&vm_, value.Get(), 1, &set);
    property->setter(&vm_, value.Get(), 1, &set);
    set = ScriptValue();
    const int32_t countHeld = held->refCount;
    EXPECT_EQ(countHeld, 2);
    ScriptValue none = ScriptValue::FromObject(nullptr);
    // Setting null must release the held object and not just forget it, which brings the count
    // back to the test's own 1.
    property->setter(&vm_, value.Get(), 1, &none);
    EXPECT_EQ(held->refCount, 1);
    ScriptObject::Release(held);
  }
  // Integers keep all 32 bits.
  for (uint32_t hash : {StringPairIntClassHash, IntegerValueClassHash}) {
    ScriptBindingTable* table = hash == StringPairIntClassHash ? GetBindingsBC630FBF() : GetIntegerValueBindings();
    // The integer is the third property of the pair record and the sole property of the integer
    // value, hence rows 2 and 0.
    const ScriptPropertyEntry* property = PropertyAt(table, hash == StringPairIntClassHash ? 2 : 0);
    ScriptRef value = New(hash);
    // This is -2147483645, which a 32-bit float cannot hold exactly, so a detour through one on
    // the way in or out would show.
    ScriptValue set = ScriptValue::FromInt(INT32_MIN + 3);
    property->setter(&vm_, value.Get(), 1, &set);
    ScriptValue got;
    property->getter(&vm_, value.Get(), 0, &got);
    EXPECT_EQ(got.AsInt(), INT32_MIN + 3) << hash;
  }
  // An accessor called on an object without the payload reports a bad self.
  const int32_t reports = vm_.ReportCount();
  ScriptRef plain = Plain();
  ScriptValue got;
  PropertyAt(GetIntegerValueBindings(), 0)->getter(&vm_, plain.Get(), 0, &got);
  ASSERT_EQ(vm_.ReportCount(), reports + 1);
  EXPECT_EQ(vm_.Report(reports).kind, VmReportKind::BadSelf);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(DocumentBindingsTest, ServiceEventsPostCopiesAndHoldTheirTargetWeakly) {
  ActiveService* service = ActiveService::Create();
  ScriptRef object;
  ASSERT_TRUE(BoxActiveService(&object, service));
  std::vector<std::string> seen;
  // Writes down the argument count with the contents. "2:" means the pair and the flag; the self
  // object arrives separately and is not counted.
  ASSERT_TRUE(vm_.ImplementMember(ClassOf(ActiveServiceClassHash)->Scope(), ServicePairEventMember,
                                  [&seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                                    const SessionTextPair* pair = StringPairOf(ScriptRef(argv[0].AsObject()));
                                    seen.push_back(std::to_string(argc) + ":" + std::string(pair->text.View()) +
                                                   "|" + std::string(pair->display.View()) + "|" +
                                                   (argv[1].AsBool() ? "true" : "false"));
                                    return false;
                                  }));
  int32_t eventD = 0;
  ASSERT_TRUE(vm_.ImplementMember(ClassOf(ActiveServiceClassHash)->Scope(), ServiceEventDMember,
                                  [&eventD](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                    ++eventD;
                                    return false;
                                  }));
  {
    StoreKeyPair pair;
    pair.text.Assign("ann");
    pair.display.Assign("Ann");
    LogCapture capture;
    // The call is merely queued here, while the log entry appears at once, inside the capture's
    // scope.
    ASSERT_TRUE(service->PostPairEvent(pair, true));
    EXPECT_TRUE(capture.Contains("Ann"));
  }  // the caller's texts are gone: the call has its own copies
  ASSERT_TRUE(service->PostEventD());
  // Runs both queued calls, so each of the two members is reached once.
  vm_.EventQueue().Pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"2:ann|Ann|true"}));
  EXPECT_EQ(eventD, 1);

  // Queued while the script object goes: no call when the queue runs.
  ASSERT_TRUE(service->PostEventD());
  // Lets go of the script object while the service lives on through the test's own reference. The
  // queued call must notice that its target is gone, so the counter stays at 1.
  object.Reset();
  vm_.EventQueue().Pump();
  EXPECT_EQ(eventD, 1);
  ActiveService::Release(service);
}

TEST_F(DocumentBindingsTest, ManagerEventsWithoutAScriptObjectPostNothing) {
  // Made directly and not through CreateScriptObject, so this manager has no script object that
  // could receive an event.
  ServiceManager* bare = ServiceManager::Create(nullptr, ServiceManagerVariant::Local);
  vm_.ClearError();
  const int32_t pending = vm_.EventQueue().PendingCount();
  LogCapture capture;
  // False says that nothing was posted. The event is logged all the same, and the queue's pending
  // count must not move.
  EXPECT_FALSE(bare->PostEventC());
  EXPECT_TRUE(capture.Contains("service manager event C"));
  EXPECT_EQ(vm_.EventQueue().PendingCount(), pending);
  ServiceManager::Release(bare);

  ScriptRef owner = New(ServiceOwnerClassHash);
  ScriptRef manager;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&manager, true, owner.Get()));
  int32_t calls = 0;
  // Entries 4 to 8 of ServiceManagerMembers belong to events A to E, so index 4 is the one
  // PostEventA reaches.
  ASSERT_TRUE(vm_.ImplementMember(ClassOf(ServiceManagerClassHash)->Scope(), ServiceManagerMembers[4],
                                  [&calls](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                    ++calls;
                                    return false;
                                  }));
  EXPECT_TRUE(ServiceManagerOf(manager)->PostEventA());
  vm_.EventQueue().Pump();
  EXPECT_EQ(calls, 1);
}

// Every event operation reaches its own member: the active service's first
// three at once, the rest when the queue runs.
TEST_F(DocumentBindingsTest, EachEventReachesItsOwnMember) {
  ActiveService* service = ActiveService::Create();
  ScriptRef serviceObject;
  ASSERT_TRUE(BoxActiveService(&serviceObject, service));
  ScriptRef owner = New(ServiceOwnerClassHash);
  ScriptRef managerObject;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&managerObject, true, owner.Get()));
  ServiceManager* manager = ServiceManagerOf(managerObject);
  ASSERT_NE(manager, nullptr);
  std::vector<uint32_t> heard;
  // Makes the given member note its own hash. The hash is captured by value because the parameter
  // is gone by the time an event calls the member; heard is shared by reference.
  auto listen = [&](uint32_t classHash, uint32_t member) {
    ASSERT_TRUE(vm_.ImplementMember(ClassOf(classHash)->Scope(), member,
                                    [&heard, member](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                      heard.push_back(member);
                                      return false;
                                    }));
  };
  // One row per event: the member it must reach, whether it arrives inside the call, and how to
  // raise it.
  struct Case {
    const char* name;
    uint32_t classHash;
    uint32_t member;
    bool atOnce;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"service A", ActiveServiceClassHash, ServiceEventAMember, true, [&] { service->RaiseEventA(); }},
      {"service B", ActiveServiceClassHash, ServiceEventBMember, true, [&] { service->RaiseEventB(); }},
      {"service C", ActiveServiceClassHash, ServiceEventCMember, true, [&] { service->RaiseEventC(); }},
      {"service D", ActiveServiceClassHash, ServiceEventDMember, false, [&] { EXPECT_TRUE(service->PostEventD()); }},
      {"service E", ActiveServiceClassHash, ServiceEventEMember, false, [&] { EXPECT_TRUE(service->PostEventE()); }},
      {"manager A", ServiceManagerClassHash, ServiceManagerMembers[4], false, [&] { EXPECT_TRUE(manager->PostEventA()); }},
      {"manager B", ServiceManagerClassHash, ServiceManagerMembers[5], false, [&] { EXPECT_TRUE(manager->PostEventB()); }},
      {"manager C", ServiceManagerClassHash, ServiceManagerMembers[6], false, [&] { EXPECT_TRUE(manager->PostEventC()); }},
      {"manager D", ServiceManagerClassHash, ServiceManagerMembers[7], false, [&] { EXPECT_TRUE(manager->PostEventD()); }},
      {"manager E", ServiceManagerClassHash, ServiceManagerMembers[8], false, [&] { EXPECT_TRUE(manager->PostEventE()); }},
  };
  // All members listen before the first event is raised, so an event that reached a wrong or
  // additional member would show up as a foreign hash in heard.
  for (const Case& c : cases) listen(c.classHash, c.member);
  for (const Case& c : cases) {
    heard.clear();
    c.raise();
    // Before the pump, an immediate event has been heard and a queued one has not.
    EXPECT_EQ(heard, c.atOnce ? std::vector<uint32_t>{c.member} : std::vector<uint32_t>{}) << c.name;
    vm_.EventQueue().Pump();
    // After the pump the list holds the hash exactly once, so queued events arrive a single time
    // and immediate ones are not repeated.
    EXPECT_EQ(heard, std::vector<uint32_t>{c.member}) << c.name;
  }
  ActiveService::Release(service);
}

TEST_F(DocumentBindingsTest, LocalQueriesAnswerFromTheSettings) {
  ScriptRef owner = New(ServiceOwnerClassHash);
  ScriptRef managerObject;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&managerObject, true, owner.Get()));
  ServiceManager* manager = ServiceManagerOf(managerObject);
  {
    // The capture covers the start alone, so the entry searched for was written by that call.
    LogCapture capture;
    manager->Start();
    const std::vector<LogEntry> entries = capture.Entries();
    const auto made = std::find_if(entries.begin(), entries.end(),
                                   [](const LogEntry& e) { return e.message == "local query handle made"; });
    ASSERT_NE(made, entries.end());
    EXPECT_EQ(made->level, 3u);
  }
  ASSERT_EQ(manager->State(), ServiceManagerState::Active) << "active in the call that asked";
  ScriptRef queueObject;
  manager->GetServiceQueryObject(&queueObject);
  // Points into the script object, so it is valid while queueObject holds that object.
  TaskQueueHandle* local = TaskQueueHandleOf(queueObject);
  ASSERT_NE(local, nullptr);

  // Returns the promise's text, or "not resolved" for a missing, pending or rejected promise, so a
  // comparison fails readably instead of reading a value that is not there.
  auto text = [](const ScriptRef& promise) {
    const Promise* p = Promise::OfObject(promise.Get());
    return p != nullptr && p->GetState() == Promise::Resolved ? std::string(p->Value().AsString()->View())
                                                               : std::string("not resolved");
  };
  ScriptRef name;
  // The local handle needs no user pair: an empty reference still gives the local user's name.
  ASSERT_TRUE(local->RequestUserName(&name, ScriptRef()));
  EXPECT_EQ(text(name), std::string(LocalUserDefaultName));
  // The name is looked up at each request, so the same handle answers "Robin" next without a
  // restart of the manager.
  WriteDocumentSetting(nullptr, LocalUserNameSettingName, MemberDocument::FromCString("Robin"));
  ASSERT_TRUE(local->RequestUserName(&name, ScriptRef()));
  EXPECT_EQ(text(name), "Robin");

  ScriptRef picture;
  ASSERT_TRUE(local->RequestUserPicture(&picture, ScriptRef(), 2));
  const Promise* p = Promise::OfObject(picture.Get());
  ASSERT_EQ(p->GetState(), Promise::Resolved);
  const ByteBufferValue* buffer = ByteBufferValueOf(ScriptRef(p->Value().AsObject()));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->bytes, (std::vector<uint8_t>{0xff, 0x00, 0xff, 0xff}));
  EXPECT_EQ(buffer->format, 1u);
  // The words are copied into a vector so that all three are compared, and printed on failure, as
  // one value.
  EXPECT_EQ(std::vector<uint32_t>(buffer->words, buffer->words + 3), (std::vector<uint32_t>{1, 1, 4}));

  // The platform's handle: the signed-in user's own id, no platform name and
  // no service: the local name; an invalid pair: rejected; anyone else:
  // settled through the manager's queue.
  ActiveService* service = manager->Service();
  TaskQueueHandle* platformHandle = TaskQueueHandle::Create(manager->Queue(), service);
  StoreKeyPair identity;
  // The own pair is built from the service's identity, because the handle tells the signed-in user
  // from others by comparing with it.
  service->GetIdentity(&identity);
  ScriptRef own, other, bad;
  ASSERT_TRUE(NewStringPairValue(&own, identity));
  ASSERT_TRUE(NewStringPairValue(&other, SessionTextPair{"zed", "Zed"}));
  // With the service unavailable, the signed-in user's request falls back to the local name and
  // resolves at once.
  platform::SetServiceAvailable(false);
  ASSERT_TRUE(platformHandle->RequestUserName(&name, own));
  EXPECT_EQ(text(name), "Robin");
  // bad is an empty reference, so there is no user to ask about and the promise is rejected within
  // the call.
  ASSERT_TRUE(platformHandle->RequestUserName(&name, bad));
  EXPECT_EQ(Promise::OfObject(name.Get())->GetState(), Promise::Rejected);
  platform::SetServiceAvailable(true);
  platform::SetPlatformNameAnswer("Zed Z");
  ASSERT_TRUE(platformHandle->RequestUserName(&name, other));
  EXPECT_EQ(Promise::OfObject(name.Get())->GetState(), Promise::Pending) << "settled by the queue";
  // The answer was posted to the manager's queue because the handle was made with it; the pump is
  // what resolves the promise.
  manager->Queue()->Pump(0.0f);
  EXPECT_EQ(text(name), "Zed Z");
  // The signed-in user with the service available: the platform's own name
  // at once, or, while it has none, the platform is asked like for anyone.
  ASSERT_TRUE(platformHandle->RequestUserName(&name, own));
  EXPECT_EQ(Promise::OfObject(name.Get())->GetState(), Promise::Pending) << "asked of the platform";
  manager->Queue()->Pump(0.0f);
  EXPECT_EQ(text(name), "Zed Z");
  // Now that the platform has a name for the signed-in user, the same request resolves without a
  // pump.
  platform::SetPlatformUserName("Robin P");
  ASSERT_TRUE(platformHandle->RequestUserName(&name, own));
  EXPECT_EQ(text(name), "Robin P");
  TaskQueueHandle::Release(platformHandle);
  // A handle a script made itself has no queue: the answer settles at once.
  TaskQueueHandle* bare = TaskQueueHandle::Create(nullptr, nullptr);
  ASSERT_TRUE(bare->RequestUserName(&name, other));
  EXPECT_EQ(text(name), "Zed Z");
  TaskQueueHandle::Release(bare);
  // Empties the local name again, since the setting would otherwise still say "Robin" for later
  // readers.
  WriteDocumentSetting(nullptr, LocalUserNameSettingName, MemberDocument());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Turns a document into its text without spacing, so whole documents can be compared as one
// string.
std::string Compact(const MemberDocument& document) {
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextCompact, 0);
  return std::string(text.View());
}

TEST_F(DocumentBindingsTest, SettingsTextsAndWriters) {
  const int64_t number = 12;
  // A null document means the shared settings: the value is found again by later calls that pass
  // null. The list writers further down get a local document instead.
  WriteIntegerSetting(nullptr, "tests.documents.number", &number);
  // A preset text shows whether a lookup wrote to its output. Here it must be replaced; for an
  // absent name it must stay.
  EngineString text("unchanged");
  EXPECT_TRUE(GetSettingsString(nullptr, "tests.documents.number", &text));
  EXPECT_EQ(text.View(), "12") << "a number answers its text";
  WriteDocumentSetting(nullptr, "tests.documents.number", MemberDocument::FromNumber(2.5));
  EXPECT_TRUE(GetSettingsString(nullptr, "tests.documents.number", &text));
  EXPECT_EQ(text.View(), "2.5");
  WriteDocumentSetting(nullptr, "tests.documents.number", MemberDocument::FromString("plain"));
  EXPECT_TRUE(GetSettingsString(nullptr, "tests.documents.number", &text));
  EXPECT_EQ(text.View(), "plain");
  {
    LogCapture capture;
    EngineString missing("unchanged");
    EXPECT_FALSE(GetSettingsString(nullptr, "tests.documents.absent", &missing));
    EXPECT_EQ(missing.View(), "unchanged");
    // One failed lookup gives exactly one entry, at level 5; a successful one adds none, which is
    // why the count stays readable below.
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Entries()[0].level, 5);
    // The second form, which other subsystems call, answers and logs alike.
    EXPECT_FALSE(GetSettingsStringB(nullptr, "tests.documents.absent", &missing));
    EXPECT_EQ(missing.View(), "unchanged");
    ASSERT_EQ(capture.Count(), 2u);
    EXPECT_EQ(capture.Entries()[1].level, 5);
    EXPECT_EQ(capture.Entries()[1].text, capture.Entries()[0].text);
    EXPECT_TRUE(GetSettingsStringB(nullptr, "tests.documents.number", &missing));
    EXPECT_EQ(missing.View(), "plain");
  }
  // Overwrites the test's number with an empty document, as the shared settings outlive this test.
  WriteDocumentSetting(nullptr, "tests.documents.number", MemberDocument());

  MemberDocument document = MemberDocument::NewObject();
  EngineArray none;
  // An empty array must be written as an empty list and not be left out. The dot in the name makes
  // an object "a" that holds "list".
  WriteTextListSetting(&document, "a.list", none);
  EngineArray two;
  // The array gets two string elements before their texts are assigned. DestroyStringArray at the
  // end is its counterpart, and it has to come after the last write that reads from two.
  two.Resize(2, StringElementWord);
  ArrayAt<EngineString>(two, 0).Assign("x");
  ArrayAt<EngineString>(two, 1).Assign("y");
  WriteTextListSetting(&document, "a.two", two);
  WriteTextListSetting(&document, "", two);  // does not resolve: nothing written
  // Both lists end up in the same "a" object, so the second write extended it and did not replace
  // it.
  EXPECT_EQ(Compact(document), R"({"a":{"list":[],"two":["x","y"]}})");
  DestroyStringArray(two);
}

std::vector<std::string> g_commandWrites;

TEST_F(DocumentBindingsTest, UserDocumentsAreKeyedByTheRunningCommandsUser) {
  // The provider is given the store's address, so the store is declared first and outlives it.
  MemoryEntryStore store;
  UserDocumentProvider provider(&store);
  MemberDocument written;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"volume":7})", written));
  provider.Write("prefs", written, false);
  MemberDocument read;
  // The provider has to answer from what it was just given, as nothing has been passed on to the
  // store yet.
  provider.Read(&read, "prefs");
  EXPECT_EQ(Compact(read), R"({"volume":7})") << "seen before any pass stored it";

  // Stored bytes: a zero-byte value is the empty text; bytes without a
  // zero keep their last character.
  const StoreKeyPair empty;
  store.SetValue(empty, "blank", nullptr, 0);
  provider.Read(&read, "blank");
  EXPECT_TRUE(MemberDocument::GetType(&read) == MemberType::Null);
  const std::string plain = R"({"n":12})";
  // The size leaves out the terminating zero: 8 bytes for the 8 characters of the text. If the
  // reader took the last byte for a terminator and dropped it, the closing brace would be lost.
  store.SetValue(empty, "plain", reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  provider.Read(&read, "plain");
  EXPECT_EQ(Compact(read), plain);

  // Written while a command of an active service runs: under that user's
  // identity, so a read outside the command does not find it.
  ScriptRef owner = New(ServiceOwnerClassHash);
  ScriptRef managerObject;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&managerObject, true, owner.Get()));
  ServiceManager* manager = ServiceManagerOf(managerObject);
  manager->Start();
  static UserDocumentProvider* s_provider = nullptr;
  // Assigned apart from the declaration, because a static's initializer runs once; a repeated run
  // of the test would otherwise keep the address of a provider already gone.
  s_provider = &provider;
  // The runner captures nothing and reaches the provider through the static. It writes a document
  // under the command's own name, so the text applied below is also the key.
  SetNamedCommandRunner([](std::string_view name) {
    MemberDocument inside;
    MemberDocument::ParseView(R"({"inside":true})", inside);
    s_provider->Write(name, inside, false);
  });
  // The command runs inside this call, so the write happens while the service's user is the
  // current one.
  manager->Service()->ApplyText("during");
  // Takes the runner out before provider goes out of scope, as it would otherwise still point at
  // it.
  SetNamedCommandRunner(nullptr);
  provider.Read(&read, "during");
  // The read runs outside the command, without that user's identity, and so it looks under another
  // key and finds null.
  EXPECT_TRUE(MemberDocument::GetType(&read) == MemberType::Null);
  manager->Stop();
}

TEST(BackgroundTaskListTest, TasksRetireOnThePumpInAnyOrder) {
  ThreadPool pool("tasks", 3, 0, 8, -1, 0, false);
  BackgroundTaskList list(&pool);
  // One gate per task, all closed at first, so no task can finish before the test lets it.
  std::binary_semaphore gates[3] = {std::binary_semaphore(0), std::binary_semaphore(0), std::binary_semaphore(0)};
  std::counting_semaphore<3> finished(0);
  std::mutex orderLock;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < 3; ++i) {
    // i is copied, since the loop variable has moved on by the time the task runs. Gates, lock and
    // order are used by reference, so the tasks must have ended before these go out of scope.
    const int32_t id = list.Add([&, i] {
      gates[i].acquire();
      std::lock_guard<std::mutex> guard(orderLock);
      order.push_back(i + 1);
    });
    // Numbers start at 1, which leaves 0 free to mean that nothing was started.
    EXPECT_EQ(id, i + 1);
  }
  // Opens the gates in an order other than that of adding, so tasks do not simply end first to
  // last.
  for (int32_t task : {3, 1, 2}) gates[task - 1].release();
  // A finished task stays counted until its posted retirement runs, so the test has to keep
  // pumping; yielding gives the workers time to get there.
  while (list.Count() > 0) {
    list.PumpQueue();
    std::this_thread::yield();
  }
  EXPECT_EQ(list.NextTaskId(), 4) << "numbers are never reused";
  // Checks how many tasks ran and not their sequence: once the gates are open, the threads are
  // free to overtake each other.
  EXPECT_EQ(order.size(), 3u);

  // Retirements still posted when WaitAll removed the tasks: logged at 6.
  for (int32_t i = 0; i < 2; ++i) list.Add([] {});
  list.WaitAll();
  EXPECT_EQ(list.Count(), 0);
  LogCapture capture;
  // Both retirements are still in the queue, but their tasks have already been removed by WaitAll.
  // Each finds nothing to retire and logs one entry, which makes 2.
  list.PumpQueue();
  int32_t level6 = 0;
  for (const LogEntry& entry : capture.Entries()) level6 += entry.level == 6 ? 1 : 0;
  EXPECT_EQ(level6, 2);
}

TEST(BackgroundTaskListTest, DestroyingTheListWaitsForRunningTasks) {
  ThreadPool pool("tasks", 1, 0, 8, -1, 0, false);
  std::atomic<int32_t> ran{0};
  {
    BackgroundTaskList list(&pool);
    // ran lives outside the block, so the tasks can still count while the list is being destroyed.
    for (int32_t i = 0; i < 4; ++i) list.Add([&ran] { ran.fetch_add(1); });
  }  // no pump: the posted retirements go with the queue
  // Nothing in the block waits explicitly, so a count of 4 right after it shows that the
  // destructor did the waiting.
  EXPECT_EQ(ran.load(), 4);
  BackgroundTaskList none(nullptr);
  ThreadPool* const previous = BackgroundPool;
  // The list was given no pool of its own, and the global one is taken away too, so there is none
  // left to run on. It is put back right after the check.
  BackgroundPool = nullptr;
  EXPECT_EQ(none.Add([] {}), 0) << "no pool: nothing starts";
  BackgroundPool = previous;
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(DocumentBindingsTest, MemberLookupsReachTheHeldObjectsPart) {
  constexpr std::string_view kHeldMember = "zjxpkeca";  // the holder class's property 0x4570a247
  ScriptRef outer = New(ObjectHolderClassHash);
  ScriptRef inner = New(IntegerValueClassHash);
  IntegerValueOf(inner)->value = 5;
  // The outer object holds the inner one in its property; the lookups must follow it.
  ObjectHolderOf(outer)->object = inner;
  // The answer is the native part of the inner object, compared by address, and not the part of
  // the object the search began at.
  EXPECT_EQ(LookupMemberNativeA(outer, kHeldMember, 0), IntegerValueOf(inner));
  // The second form starts from a holder struct instead of a script reference; the path and the
  // answer are the same.
  ObjectHolder holder{outer};
  EXPECT_EQ(LookupMemberNativeB(&holder, kHeldMember, 0), IntegerValueOf(inner));

  // Three ways to come up empty: a member name the class does not have, no object to search, and a
  // property that exists but has not been set, so it holds null.
  const struct {
    const char* name;
    ScriptRef object;
    std::string_view member;
  } misses[] = {
      {"a name the object lacks", outer, "nothing"},
      {"no object", ScriptRef(), kHeldMember},
      {"a member holding null", New(ObjectHolderClassHash), kHeldMember},
  };
  for (const auto& miss : misses) {
    // A new capture for each round, so the count of 1 belongs to this miss alone.
    LogCapture capture;
    // A miss is answered with null and a single entry at level 5, whichever step of the lookup
    // failed.
    EXPECT_EQ(LookupMemberNativeA(miss.object, miss.member, 0), nullptr) << miss.name;
    ASSERT_EQ(capture.Count(), 1u) << miss.name;
    EXPECT_EQ(capture.Entries()[0].level, 5) << miss.name;
  }
}

}  // namespace
}  // namespace engine
