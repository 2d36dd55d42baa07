#include "services/client/service_client.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/startup/service_registry.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "services/client/service_classes.h"
#include "services/client/service_records.h"
#include "services/service_client_module.h"

namespace engine {
namespace {

using platform::ServiceApi;
using platform::ServiceHandlerTable;

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ServiceApi::Reset(); }
  void TearDown() override { ServiceApi::Reset(); }
  LogCapture capture;
};

TEST_F(ServiceClientTest, InstallsTheEightTablesAndBecomesCurrent) {
  ServiceClient* client = ServiceClient::Create();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), client);
  // {kind, slot}: the slots the client leaves null and the one it leaves as
  // the service put it.
  const std::set<std::pair<int, int>> nulled = {{2, 0}, {6, 3}, {8, 3}};
  const std::set<std::pair<int, int>> untouched = {{8, 4}};
  for (int32_t kind = 1; kind <= platform::ServiceHandlerTableKinds; ++kind) {
    SCOPED_TRACE(kind);
    const ServiceHandlerTable* table = ServiceApi::InstalledTable(kind);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->slotCount, ServiceApi::SlotCount(kind));
    for (int32_t slot = 0; slot < table->slotCount; ++slot) {
      SCOPED_TRACE(slot);
      if (nulled.count({kind, slot})) {
        EXPECT_EQ(table->slots[slot], nullptr);
      } else if (untouched.count({kind, slot})) {
        EXPECT_EQ(table->slots[slot], &ServiceApi::DefaultHandler);
      } else {
        EXPECT_NE(table->slots[slot], nullptr);
        EXPECT_NE(table->slots[slot], &ServiceApi::DefaultHandler);
      }
    }
  }
  EXPECT_FALSE(ServiceApi::CallHandler(2, 0));
  // A handler takes the lock and finds the client; it must not hold the
  // lock afterwards.
  int32_t state = 0;
  EXPECT_TRUE(ServiceApi::CallHandlerAs(1, 2, &state));
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(ServiceClientModule::ClientLock().IsHeldByCurrentThread());
  ServiceClient::Release(client);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), nullptr);
  EXPECT_EQ(ServiceApi::ShutdownCount(), 1);
  EXPECT_EQ(ServiceApi::InstalledTable(1), nullptr);
  int32_t infoLines = 0;
  for (const LogEntry& entry : capture.Entries())
    infoLines += entry.level == 3 && (entry.text.find("service client connected") != std::string::npos ||
                                      entry.text.find("service client disconnected") != std::string::npos);
  EXPECT_EQ(infoLines, 2) << "the connect and the disconnect are each one level-3 line";
}

TEST_F(ServiceClientTest, OnlyTheCurrentClientDisconnectsTheService) {
  ServiceClient* older = ServiceClient::Create();
  ServiceClient* newer = ServiceClient::Create();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), newer);
  ServiceClient::Release(older);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), newer);
  EXPECT_EQ(ServiceApi::ShutdownCount(), 0);
  EXPECT_NE(ServiceApi::InstalledTable(4), nullptr);
  ServiceClient::Release(newer);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), nullptr);
  EXPECT_EQ(ServiceApi::ShutdownCount(), 1);
}

TEST_F(ServiceClientTest, CountsKeepTheClientUntilTheLastRelease) {
  ServiceClient* client = ServiceClient::Create();
  client->AddRef();
  ServiceClient::Release(client);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), client);
  EXPECT_EQ(client->RefCount(), 1);
  ServiceClient::Release(client);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), nullptr);
}

TEST_F(ServiceClientTest, StopForgetsThePresetTextEvenWhenNotStarted) {
  ServiceClient* client = ServiceClient::Create();
  client->hasPresetText = true;
  client->presetText.Assign("preset");
  client->StopSession();
  EXPECT_FALSE(client->hasPresetText);
  EXPECT_TRUE(client->presetText.View().empty());
  EXPECT_FALSE(client->started);
  ServiceClient::Release(client);
}

TEST_F(ServiceClientTest, CountersStartAtZeroAndClearingKeepsTheBlocks) {
  ServiceClient* client = ServiceClient::Create();
  EXPECT_EQ(client->Counters().BucketCount(), 0u);
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    EXPECT_EQ(client->Counter("alpha"), 0);
    EXPECT_EQ(client->Counters().BucketCount(), 17u);
    client->Counter("alpha") += 5;
    EXPECT_EQ(client->Counter("alpha"), 5);
    EXPECT_EQ(client->Counter("beta"), 0);
    EXPECT_EQ(client->Counters().Count(), 2);
    for (int i = 0; i < 14; ++i) client->Counter(std::string("k").append(std::to_string(i)));
    const int32_t blocks = client->Counters().Pool().ChunkCount();
    EXPECT_EQ(blocks, 1);
    client->ClearCounters();
    EXPECT_EQ(client->Counters().Count(), 0);
    EXPECT_EQ(client->Counters().Pool().ChunkCount(), blocks);
    // The freed nodes serve the next keys: no new block for 16 keys.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(client->Counter(std::string("n").append(std::to_string(i))), 0);
    EXPECT_EQ(client->Counters().Pool().ChunkCount(), blocks);
    EXPECT_EQ(client->Counter("alpha"), 0);
  }
  ServiceClient::Release(client);
}

TEST_F(ServiceClientTest, EveryNewCounterKeyAppliesTheGrowthRule) {
  // k0 to k8 fall into nine different buckets of the first 17, so a map
  // that checked its size only on a collision would never grow here.
  ServiceClient* client = ServiceClient::Create();
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(client->Counter(std::string("k").append(std::to_string(i))), 0);
      EXPECT_LE(2u * static_cast<uint32_t>(client->Counters().Count()), client->Counters().BucketCount());
    }
    EXPECT_EQ(client->Counters().BucketCount(), 71u) << "the next prime at or above four times 17";
    for (int i = 0; i < 9; ++i) EXPECT_NE(client->Counters().Find(EngineString(std::string("k").append(std::to_string(i)))), nullptr);
  }
  ServiceClient::Release(client);
}

class ServiceClientModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetScriptEnvironment(&environment_); }
  void TearDown() override { SetScriptEnvironment(previous_); }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ServiceRegistry registry_;
};

TEST_F(ServiceClientModuleTest, RegistersTheClassesAndUnregistersThemAgain) {
  const ServiceClassRow* rows = ServiceClassRows();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ServiceClientModule::Init(&registry_));
    for (int32_t i = 0; i < ServiceClassCount; ++i) EXPECT_EQ(environment_.HandlerCount(rows[i].nameHash), 1);
    ServiceClientModule::Shutdown(&registry_);
    for (int32_t i = 0; i < ServiceClassCount; ++i) {
      EXPECT_EQ(environment_.HandlerCount(rows[i].nameHash), 0);
      EXPECT_FALSE(ServiceClassHandle(i)->IsSet());
    }
  }
}

TEST_F(ServiceClientModuleTest, ShutdownWithoutAnEnvironmentUnregistersNothing) {
  ASSERT_TRUE(ServiceClientModule::Init(&registry_));
  SetScriptEnvironment(nullptr);
  ServiceClientModule::Shutdown(&registry_);
  SetScriptEnvironment(&environment_);
  EXPECT_EQ(environment_.HandlerCount(ServiceClientClassHash), 1);
  EXPECT_EQ(ServiceClientModule::BootRecord(), nullptr);
  ServiceClientModule::Shutdown(&registry_);
  EXPECT_EQ(environment_.HandlerCount(ServiceClientClassHash), 0);
}

TEST_F(ServiceClientModuleTest, OneClassUnregistersFromTheGlobalEnvironmentOnlyWhileThereIsOne) {
  ASSERT_TRUE(ServiceClientModule::Init(&registry_));
  const ServiceClassRow* rows = ServiceClassRows();
  ClassRef made = environment_.BuildClass("UnregisteredForTest");
  DefineServiceClass(3, made.Get());
  SetScriptEnvironment(nullptr);
  UnregisterServiceClass(3);
  SetScriptEnvironment(&environment_);
  EXPECT_EQ(environment_.HandlerCount(rows[3].nameHash), 1);
  EXPECT_TRUE(ServiceClassHandle(3)->IsSet()) << "without an environment the class is kept";
  UnregisterServiceClass(3);
  EXPECT_EQ(environment_.HandlerCount(rows[3].nameHash), 0);
  EXPECT_FALSE(ServiceClassHandle(3)->IsSet());
  // The given environment's form releases the class whatever it is given.
  DefineServiceClass(3, made.Get());
  UnregisterServiceClassFrom(nullptr, 3);
  EXPECT_FALSE(ServiceClassHandle(3)->IsSet());
  EXPECT_EQ(environment_.HandlerCount(rows[4].nameHash), 1) << "the other classes stay registered";
  ServiceClientModule::Shutdown(&registry_);
}

TEST_F(ServiceClientModuleTest, DefiningTheClassesFinalizesTheFirstRecordClassAndTheClient) {
  const ServiceClassRow* rows = ServiceClassRows();
  for (int32_t i = 0; i < ServiceClassCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    ClassRef made = environment_.BuildClass(std::string("Defined") + rows[i].name);
    DefineServiceClass(i, made.Get());
    EXPECT_EQ(made->IsFinalized(), i == 0 || i == ServiceClassCount - 1);
    EXPECT_EQ(ServiceClassHandle(i)->Get().Get(), made.Get());
    // A record class binds each of its properties itself, as a plain
    // field (flags 1) with native accessors.
    if (const RecordClassLayout* layout = FindServiceRecordClass(rows[i].nameHash)) {
      for (int32_t f = 0; f < layout->fieldCount; ++f) {
        const platform::VmMemberInfo member = vm_.FindMember(made->Scope(), layout->fields[f].property);
        EXPECT_EQ(member.kind, platform::VmMemberKind::Property) << std::hex << layout->fields[f].property;
        EXPECT_EQ(member.flags, 1u) << std::hex << layout->fields[f].property;
        EXPECT_NE(member.getter, nullptr);
        EXPECT_NE(member.setter, nullptr);
      }
    } else {
      EXPECT_EQ(i, ServiceClassCount - 1) << "every class but the client has a record";
    }
    ServiceClassHandle(i)->ref.Release();
  }
}

TEST_F(ServiceClientModuleTest, AClientObjectCarriesItsNativeClient) {
  ServiceApi::Reset();
  ClassRef made = environment_.BuildClass("ClientForTest");
  DefineServiceClass(ServiceClassCount - 1, made.Get());
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), made, &object);
  ASSERT_TRUE(object);
  ServiceClient* client = ServiceClientOf(object.Get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), client);
  object.Reset();
  EXPECT_EQ(ServiceClientModule::CurrentClient(), nullptr);
  EXPECT_EQ(ServiceApi::ShutdownCount(), 1);
  ServiceClassHandle(ServiceClassCount - 1)->ref.Release();
  ServiceApi::Reset();
}

TEST(ServiceClassRowsTest, ShutdownPositionsAreEachUsedOnceWithSixBeforeSeven) {
  const ServiceClassRow* rows = ServiceClassRows();
  std::set<int32_t> positions;
  for (int32_t i = 0; i < ServiceClassCount; ++i) positions.insert(rows[i].shutdownPosition);
  EXPECT_EQ(positions.size(), static_cast<size_t>(ServiceClassCount));
  EXPECT_EQ(*positions.begin(), 1);
  EXPECT_EQ(*positions.rbegin(), ServiceClassCount);
  EXPECT_LT(rows[5].shutdownPosition, rows[6].shutdownPosition);
  EXPECT_EQ(rows[ServiceClassCount - 1].nameHash, ServiceClientClassHash);
}

}  // namespace
}  // namespace engine
