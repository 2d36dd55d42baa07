#include "services/documents/service_document_module.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/module_entry_points.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/user_documents.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "services/documents/active_service.h"
#include "services/documents/completion_handlers.h"
#include "script/values/value_receivers.h"
#include "script/values/byte_buffer_value.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_settings.h"
#include "services/documents/document_functions.h"
#include "services/documents/service_manager.h"
#include "platform/online/online_platform.h"
#include "services/memory_entry_store.h"

namespace engine {
namespace {

constexpr uint32_t kModuleClasses[] = {TaskQueueHandleClassHash, StringPairIntClassHash, ActiveServiceClassHash,
                                       ServiceManagerClassHash,  IntegerValueClassHash,  ObjectHolderClassHash,
                                       ObjectPairClassHash,      ServiceOwnerClassHash,  NamedEntryListClassHash};

// The two global functions and the byte-buffer value class.
constexpr uint32_t kModuleExtras[] = {CreateServiceManagerFunction, CurrentServiceManagerFunction,
                                      ByteBufferValueClassHash};

class DocumentModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetScriptEnvironment(&environment_); }
  void TearDown() override {
    SetScriptEnvironment(nullptr);
    SetServiceEntryStore(nullptr);
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
};

TEST_F(DocumentModuleTest, InitRegistersEveryClassAndFindsTheStoreShutdownUndoesIt) {
  for (bool withStore : {true, false}) {
    SCOPED_TRACE(withStore);
    ServiceRegistry registry;
    auto* store = new MemoryEntryStore();
    if (withStore) {
      registry.SetEntry(GetEntryStoreTypeId(), [](void* object) { delete static_cast<EntryStore*>(object); }, store);
    } else {
      delete store;
      store = nullptr;
    }
    const int32_t hooks = PostFrameCallbackCount();
    ASSERT_TRUE(ServiceDocumentModule::Init(&registry));  // no store in the table: init succeeds
    EXPECT_EQ(GetServiceEntryStore(), store);
    EXPECT_EQ(GetUserDocumentSource() != nullptr, withStore) << "the user documents live in the store";
    EXPECT_EQ(PostFrameCallbackCount(), hooks + 1);
    for (uint32_t hash : kModuleClasses) EXPECT_EQ(environment_.HandlerCount(hash), 1) << std::hex << hash;
    for (uint32_t hash : kModuleExtras) EXPECT_EQ(environment_.HandlerCount(hash), 1) << std::hex << hash;
    TickActiveService();  // no current manager: returns at once

    ServiceDocumentModule::Shutdown(&registry);
    EXPECT_EQ(GetServiceEntryStore(), nullptr);
    EXPECT_EQ(GetUserDocumentSource(), nullptr);
    EXPECT_EQ(PostFrameCallbackCount(), hooks);
    for (uint32_t hash : kModuleClasses) EXPECT_EQ(environment_.HandlerCount(hash), 0) << std::hex << hash;
    for (uint32_t hash : kModuleExtras) EXPECT_EQ(environment_.HandlerCount(hash), 0) << std::hex << hash;
  }
}

TEST_F(DocumentModuleTest, UserStorageIsInstalledWithItsFrameLoadAndBothGoWithTheRegistry) {
  const int32_t hooks = PostFrameCallbackCount();
  {
    ServiceRegistry registry;
    InstallUserStorage(&registry);
    EXPECT_NE(registry.GetEntry(GetEntryStoreTypeId()), nullptr);
    EXPECT_EQ(PostFrameCallbackCount(), hooks + 1);
    RunPostFrameCallbacks();  // loads what is pending (nothing): no harm
  }
  EXPECT_EQ(PostFrameCallbackCount(), hooks);
}

TEST_F(DocumentModuleTest, ShutdownWithoutAnEnvironmentOrAfterAFailedInitIsHarmless) {
  ServiceDocumentModule::Shutdown(nullptr);  // never initialised
  ASSERT_TRUE(ServiceDocumentModule::Init(nullptr));
  SetScriptEnvironment(nullptr);
  ServiceDocumentModule::Shutdown(nullptr);  // the classes' handlers stay where the environment was
  EXPECT_EQ(environment_.HandlerCount(ActiveServiceClassHash), 1);
  for (uint32_t hash : kModuleClasses) environment_.Unregister(hash);
  for (uint32_t hash : kModuleExtras) environment_.Unregister(hash);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The module's four settings read their value types from the settings
// document and give them back in the same types.
TEST(DocumentSettingsTest, SettingsReadAndWriteTheirValueTypes) {
  MemberDocument settings;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"({"plain":["a","b"],"enabled":true,"interval":5000000000,"catalog":[{"key":"k","name":"n"}]})", settings));
  PlainNameSetting.Read(MemberDocument::GetMember(&settings, "plain"));
  ServiceDocumentsEnabledSetting.Read(MemberDocument::GetMember(&settings, "enabled"));
  ItemRefreshIntervalSetting.Read(MemberDocument::GetMember(&settings, "interval"));
  ItemCatalogSetting.Read(MemberDocument::GetMember(&settings, "catalog"));
  ASSERT_EQ(PlainNameSetting.Count(), 2);
  EXPECT_EQ(PlainNameSetting.At(1).View(), "b");
  EXPECT_TRUE(ServiceDocumentsEnabledSetting.Value());
  EXPECT_EQ(ItemRefreshIntervalSetting.Value(), 5000000000LL);
  EXPECT_EQ(MemberDocument::GetSize(&ItemCatalogSetting.Value()), 1u);
  const struct {
    const ConfigVariable* setting;
    const char* key;
  } written[] = {{&PlainNameSetting, "plain"},
                 {&ServiceDocumentsEnabledSetting, "enabled"},
                 {&ItemRefreshIntervalSetting, "interval"},
                 {&ItemCatalogSetting, "catalog"}};
  for (const auto& w : written) {
    const MemberDocument value = w.setting->ToValue();
    EXPECT_TRUE(MemberDocument::Equals(&value, MemberDocument::GetMember(&settings, w.key))) << w.key;
  }
  // A list of five given three keeps exactly those three; a number leaves it
  // as it was, with a level-5 record.
  for (const char* name : {"c", "d", "e"}) PlainNameSetting.Add(name);
  ASSERT_EQ(PlainNameSetting.Count(), 5);
  MemberDocument three;
  ASSERT_TRUE(MemberDocument::ParseView(R"(["x","y","z"])", three));
  PlainNameSetting.Read(&three);
  ASSERT_EQ(PlainNameSetting.Count(), 3);
  EXPECT_EQ(PlainNameSetting.At(2).View(), "z");
  {
    LogCapture capture;
    const MemberDocument number = MemberDocument::FromInt(4);
    PlainNameSetting.Read(&number);
    EXPECT_EQ(PlainNameSetting.Count(), 3);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Entries()[0].level, 5u);
  }
  PlainNameSetting.Clear();
  ServiceDocumentsEnabledSetting.SetValue(false);
  ItemRefreshIntervalSetting.SetValue(0);
  ItemCatalogSetting.SetValue(MemberDocument());
}

// A command text that sets one of the module's settings stores the value
// under the setting's dotted name in the process's settings.
TEST(DocumentSettingsTest, CommandsStoreTheSettingsUnderTheirNames) {
  const struct {
    const char* command;
    const char* name;
    const char* stored;
  } cases[] = {
      {R"(services.documents.plainNames ["p","q"])", "services.documents.plainNames", R"(["p","q"])"},
      {"services.documents.itemRefreshInterval 7", "services.documents.itemRefreshInterval", "7"},
      {R"(services.documents.itemCatalog [{"key":"k","name":"n"}])", "services.documents.itemCatalog",
       R"([{"key":"k","name":"n"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(GetSettings()->Execute(TextRef(c.command), false));
    MemberDocument stored;
    ASSERT_TRUE(GetSettingsValue(nullptr, stored, c.name));
    EngineString text;
    MemberDocument::ToText(&stored, text, MemberTextCompact, 0);
    EXPECT_EQ(text.View(), c.stored);
  }
  EXPECT_TRUE(PlainNameSetting.WasWritten());
  EXPECT_EQ(ItemRefreshIntervalSetting.Value(), 7);
  EXPECT_EQ(MemberDocument::GetSize(&ItemCatalogSetting.Value()), 1u) << "the catalog keeps its value";
  PlainNameSetting.Clear();
  ItemRefreshIntervalSetting.SetValue(0);
  ItemCatalogSetting.SetValue(MemberDocument());
  for (const auto& c : cases) WriteDocumentSetting(nullptr, c.name, MemberDocument());
}

// Writing a setting stores its value under its dotted name and marks it
// written: an empty list as an empty array, the interval as a number, and
// the catalog as the document it holds (a write never resets it: the
// settings commands write a setting right after they read the new value).
TEST(DocumentSettingsTest, SettingsWriteTheirValuesUnderTheirNames) {
  const auto stored = [](const ConfigVariable& setting) {
    MemberDocument value;
    if (!GetSettingsValue(nullptr, value, setting.Name().View())) return std::string("<missing>");
    EngineString text;
    MemberDocument::ToText(&value, text, MemberTextCompact, 0);
    return std::string(text.View());
  };
  MemberDocument catalog;
  ASSERT_TRUE(MemberDocument::ParseView(R"([{"key":"k","name":"n"}])", catalog));
  PlainNameSetting.Clear();
  ItemRefreshIntervalSetting.SetValue(int64_t{1} << 33);
  ItemCatalogSetting.SetValue(catalog);
  for (ConfigVariable* setting : std::initializer_list<ConfigVariable*>{
           &PlainNameSetting, &ItemRefreshIntervalSetting, &ItemCatalogSetting}) {
    setting->Write();
    EXPECT_TRUE(setting->WasWritten()) << setting->Name().View();
  }
  EXPECT_EQ(stored(PlainNameSetting), "[]");
  EXPECT_EQ(stored(ItemRefreshIntervalSetting), "8589934592");
  EXPECT_EQ(stored(ItemCatalogSetting), R"([{"key":"k","name":"n"}])");
  EXPECT_EQ(MemberDocument::GetSize(&ItemCatalogSetting.Value()), 1u);

  ItemRefreshIntervalSetting.SetValue(0);
  ItemCatalogSetting.SetValue(MemberDocument());
  for (ConfigVariable* setting : std::initializer_list<ConfigVariable*>{&ItemRefreshIntervalSetting, &ItemCatalogSetting})
    setting->Write();
}

// A text sent to a text pair lands in its first text while the module runs;
// other values are refused, and after the shutdown nothing takes the text.
TEST_F(DocumentModuleTest, TextPairsTakeTextsThroughTheirValueEntryWhileTheModuleRuns) {
  ServiceRegistry registry;
  ASSERT_TRUE(ServiceDocumentModule::Init(&registry));
  ClassRef pairClass = environment_.BuildClass(StringPairIntClassHash);
  ASSERT_TRUE(pairClass);
  ScriptRef pair;
  vm_.CreateObject(vm_.ObjectAllocator(), pairClass, &pair);
  ASSERT_NE(StringPairIntOf(pair), nullptr);
  EXPECT_TRUE(SendTextToScriptObject(pair, "Robin"));
  EXPECT_EQ(StringPairIntOf(pair)->first.View(), "Robin");
  ScriptValue number = ScriptValue::FromInt(3);
  EXPECT_FALSE(ReceiveScriptValue(pair.Get(), number)) << "only texts";
  EXPECT_EQ(StringPairIntOf(pair)->first.View(), "Robin");

  ServiceDocumentModule::Shutdown(&registry);
  EXPECT_FALSE(SendTextToScriptObject(pair, "Sam")) << "the shutdown removed the receiver";
  EXPECT_EQ(StringPairIntOf(pair)->first.View(), "Robin");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

IntVariable g_namedCount("tests.named.count", 1);

// A script's queued command name runs, once the store has loaded it, the
// command text stored under that name for the service's user: the module
// hands the names to the settings registry's named documents.
TEST_F(DocumentModuleTest, QueuedCommandNamesRunTheUsersStoredCommandTexts) {
  platform::ResetOnlinePlatform();
  platform::SetServiceUserId("player-7");
  ServiceRegistry registry;
  auto* store = new MemoryEntryStore();
  registry.SetEntry(GetEntryStoreTypeId(), [](void* object) { delete static_cast<EntryStore*>(object); }, store);
  ASSERT_TRUE(ServiceDocumentModule::Init(&registry));
  ClassRef ownerClass = environment_.BuildClass("Owner");
  ScriptRef owner;
  vm_.CreateObject(vm_.ObjectAllocator(), ownerClass, &owner);
  ServiceManager* manager = ServiceManager::Create(owner.Get(), ServiceManagerVariant::Platform);
  platform::FireOnlineEvent(platform::OnlineEvent::Starting);
  platform::FireOnlineEvent(platform::OnlineEvent::Ready, 1, 2, 3);
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);

  // In the user's storage as the user documents keep a text: its document
  // text and a zero byte.
  StoreKeyPair user;
  service->GetIdentity(&user);
  ASSERT_EQ(user.text.View(), "player-7");
  store->stored["player-7/setup"] = std::string("\"set tests.named.count 4\"") + '\0';
  store->stored["/other"] = std::string("\"set tests.named.count 9\"") + '\0';
  g_namedCount.SetValue(1);

  ScriptRef first;
  ScriptRef second;
  ASSERT_TRUE(service->QueueCommand(&first, "setup"));
  ASSERT_TRUE(service->QueueCommand(&second, "other"));  // another user's: not this one's
  store->LoadPending();
  LogCapture capture;
  RunPostFrameCallbacks();
  EXPECT_EQ(g_namedCount.Value(), 4);
  EXPECT_TRUE(capture.Contains("no command text is stored under 'other'"));
  for (const ScriptRef* promise : {&first, &second})
    EXPECT_EQ(Promise::OfObject(promise->Get())->GetState(), Promise::Resolved);

  // A script's ApplyText runs the same entry at once.
  g_namedCount.SetValue(1);
  service->ApplyText("setup");
  EXPECT_EQ(g_namedCount.Value(), 4);

  ServiceManager::Release(manager);
  ServiceDocumentModule::Shutdown(&registry);
  EXPECT_EQ(GetNamedCommandRunner(), nullptr);
  owner.Reset();
  platform::ResetOnlinePlatform();
}

}  // namespace
}  // namespace engine
