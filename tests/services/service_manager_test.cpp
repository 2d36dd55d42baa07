#include "services/documents/service_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/thread_pools.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/online/online_platform.h"
#include "script/jobbindings/native_class.h"
#include "services/documents/document_classes.h"
#include "services/documents/named_entry_list.h"
#include "services/documents/user_document_provider.h"
#include "services/memory_entry_store.h"
#include "services/session/session_classes.h"

namespace engine {
namespace {

using platform::FireOnlineEvent;
using platform::OnlineEvent;

std::vector<std::string> g_ran;
std::string g_identitySeen;
void RecordCommand(std::string_view name) { g_ran.emplace_back(name); }

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetOnlinePlatform();
    platform::SetServiceUserId("player-7");
    SetScriptEnvironment(&environment_);
    owner_ = environment_.BuildClass("Owner");
    vm_.CreateObject(vm_.ObjectAllocator(), owner_, &ownerObject_);
    // The script side of the manager's members, as global functions.
    for (uint32_t member : {ManagerActivatedMember, ManagerEndedMember, ManagerEndedWithErrorMember}) {
      ScriptVm::DeclareMember(vm_.GlobalScope(), member, nullptr);
      vm_.ImplementMember(vm_.GlobalScope(), member,
                          [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; });
    }
    g_ran.clear();
    SetNamedCommandRunner(&RecordCommand);
    SetServiceEntryStore(&store_);
  }
  void TearDown() override {
    SetServiceEntryStore(nullptr);
    SetNamedCommandRunner(nullptr);
    ownerObject_.Reset();
    SetScriptEnvironment(nullptr);
    platform::ResetOnlinePlatform();
  }
  ServiceManager* Activated() {
    ServiceManager* manager = ServiceManager::Create(ownerObject_.Get());
    FireOnlineEvent(OnlineEvent::Starting);
    FireOnlineEvent(OnlineEvent::Ready, 1, 2, 3);
    return manager;
  }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ClassRef owner_;
  ScriptRef ownerObject_;
  MemoryEntryStore store_;
};

TEST_F(ServiceManagerTest, TheLastManagerConstructedIsCurrent) {
  ServiceManager* first = ServiceManager::Create(ownerObject_.Get());
  ServiceManager* second = ServiceManager::Create(ownerObject_.Get());
  ServiceManager* current = ServiceManager::Current();
  EXPECT_EQ(current, second);
  ServiceManager::Release(current);
  ServiceManager::Release(second);
  EXPECT_EQ(ServiceManager::Current(), nullptr);
  // The first one keeps working for its own callers.
  first->OnStarting();
  EXPECT_EQ(first->State(), ServiceManagerState::Starting);
  ServiceManager::Release(first);
}

TEST_F(ServiceManagerTest, TheManagerNamesThePlatformsLocale) {
  ASSERT_TRUE(platform::SetCurrentLocale(3));
  EXPECT_FALSE(platform::SetCurrentLocale(9));
  EXPECT_FALSE(platform::SetCurrentLocale(0));
  LogCapture log;
  ServiceManager* manager = ServiceManager::Create(ownerObject_.Get(), ServiceManagerVariant::Platform);
  EXPECT_TRUE(log.Contains("locale de-DE"));
  EngineString text;
  manager->GetLocaleText(&text);
  EXPECT_EQ(text.View(), "de-DE");
  // The local manager answers with the platform's default locale.
  ServiceManager* local = ServiceManager::Create(ownerObject_.Get(), ServiceManagerVariant::Local);
  local->GetLocaleText(&text);
  EXPECT_EQ(text.View(), "en-US");
  ServiceManager::Release(local);
  // An index outside the table reads as the default locale.
  platform::FormatLocaleText(&text, 42, 0);
  EXPECT_EQ(text.View(), "en-US");
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerTest, PlatformEventsMoveTheStatesAndCallTheMembers) {
  ServiceManager* manager = ServiceManager::Create(ownerObject_.Get(), ServiceManagerVariant::Platform);
  vm_.ClearRecords();
  manager->OnEnded();  // never activated
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).nameHash, ManagerEndedMember);
  EXPECT_EQ(vm_.Invocation(0).arguments[0].object, nullptr);
  EXPECT_EQ(manager->State(), ServiceManagerState::Idle);

  platform::SetPlatformActivationAnswer(false);
  FireOnlineEvent(OnlineEvent::Ready);  // not Starting: nothing
  FireOnlineEvent(OnlineEvent::Starting);
  FireOnlineEvent(OnlineEvent::Ready);  // refused by the platform
  EXPECT_EQ(manager->State(), ServiceManagerState::Starting);
  platform::SetPlatformActivationAnswer(true);
  FireOnlineEvent(OnlineEvent::Ready);
  EXPECT_EQ(manager->State(), ServiceManagerState::Active);
  EXPECT_FALSE(manager->IsDeactivated());
  ASSERT_NE(manager->Service(), nullptr);
  StoreKeyPair identity;
  manager->Service()->GetIdentity(&identity);
  EXPECT_EQ(identity.text.View(), "player-7");

  FireOnlineEvent(OnlineEvent::EndedWithError);
  EXPECT_EQ(manager->State(), ServiceManagerState::Idle);
  EXPECT_TRUE(manager->IsDeactivated());
  EXPECT_EQ(manager->Service(), nullptr);
  EXPECT_EQ(vm_.Invocation(vm_.InvocationCount() - 1).nameHash, ManagerEndedWithErrorMember);
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerTest, CommandTextsRunThroughTheSettingsWhileTheServiceIsBusy) {
  IntVariable level("test.services.command.level", 1);
  ServiceManager* manager = Activated();
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);
  std::vector<bool> busyWhileChanging;
  const int32_t key = GetSettings()->AddListener(
      "test.services.command.level", [&](std::string_view) { busyWhileChanging.push_back(service->IsBusy()); });
  EXPECT_TRUE(service->ExecuteCommand("set test.services.command.level 5"));
  EXPECT_EQ(level.Value(), 5);
  EXPECT_EQ(busyWhileChanging, (std::vector<bool>{true}));
  EXPECT_FALSE(service->IsBusy());
  // The interpreter reports its own failures; the service is not left busy.
  EXPECT_FALSE(service->ExecuteCommand("set test.services.command.level five"));
  EXPECT_EQ(level.Value(), 5);
  EXPECT_FALSE(service->IsBusy());
  GetSettings()->RemoveListener(key);
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerTest, QueuedNamesRunInOrderOnceTheStoreSettles) {
  ServiceManager* manager = Activated();
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);
  ScriptRef a;
  ScriptRef b;
  ASSERT_TRUE(service->QueueCommand(&a, "first"));
  ASSERT_TRUE(service->QueueCommand(&b, "second"));
  EXPECT_NE(store_.FindEntry(StoreKeyPair{EngineString("player-7"), {}}, "first"), nullptr);

  ServiceManager::FrameHook();  // the store has not loaded the entries yet
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(Promise::OfObject(a.Get())->GetState(), Promise::Pending);

  store_.LoadPending();
  ServiceManager::FrameHook();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "second"}));
  for (const ScriptRef* object : {&a, &b}) {
    Promise* promise = Promise::OfObject(object->Get());
    ASSERT_NE(promise, nullptr);
    EXPECT_EQ(promise->GetState(), Promise::Resolved);
    EXPECT_EQ(promise->Value().Tag(), ScriptValueTag::Object);
    EXPECT_EQ(promise->Value().AsObject(), nullptr);
  }
  EXPECT_EQ(service->PendingCount(), 0);
  ServiceManager::Release(manager);
}

// A manager whose service keeps no per-user entries.
class SharedEntriesManager final : public ServiceManager {
 public:
  explicit SharedEntriesManager(ScriptObject* owner) : ServiceManager(owner) {}
  ServiceManagerVariant Variant() const override { return ServiceManagerVariant::Platform; }
  std::string_view VariantName() const override { return "shared"; }
  bool UsesEmptyEntryKeys() const override { return true; }

 private:
  bool AcceptsActivation(int32_t, int32_t, int32_t) const override { return true; }
};

std::string g_keyWhileRunning = "unset";
void RecordKey(std::string_view) { g_keyWhileRunning = std::string(UserDocumentProvider::CurrentKey().text.View()); }

TEST_F(ServiceManagerTest, AManagerWithoutPerUserEntriesKeysThemByEmptyTexts) {
  auto* manager = new SharedEntriesManager(ownerObject_.Get());
  manager->Start();
  ASSERT_TRUE(manager->TryActivate(0, 0, 0));
  ScriptRef promise;
  ASSERT_TRUE(manager->Service()->QueueCommand(&promise, "shared"));
  store_.LoadPending();
  // Loaded by the pass: the entry the queued name asked for, not a new one.
  EXPECT_TRUE(store_.FindEntry(StoreKeyPair{}, "shared")->loaded);
  SetNamedCommandRunner(&RecordKey);
  ServiceManager::FrameHook();
  EXPECT_EQ(g_keyWhileRunning, "") << "the user's documents too, while its command runs";
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerTest, EndingRejectsPendingPromisesInOrder) {
  ServiceManager* manager = Activated();
  ScriptRef a;
  ScriptRef b;
  manager->Service()->QueueCommand(&a, "one");
  manager->Service()->QueueCommand(&b, "two");
  Promise* first = Promise::OfObject(a.Get());
  Promise* second = Promise::OfObject(b.Get());
  FireOnlineEvent(OnlineEvent::Ended);
  EXPECT_EQ(first->GetState(), Promise::Rejected);
  EXPECT_EQ(first->Code(), ActiveServiceCancelledCode);
  EXPECT_EQ(second->GetState(), Promise::Rejected);
  EXPECT_TRUE(g_ran.empty());
  ServiceManager::Release(manager);
}

// The setting picks the variant of a manager made without one; the local
// one becomes Active on the first ask while Starting, whatever the platform
// answers, and like the platform one not outside Starting.
TEST_F(ServiceManagerTest, TheVariantSettingPicksWhetherActivationAsksThePlatform) {
  platform::SetPlatformActivationAnswer(false);
  struct Case {
    bool setting;
    ServiceManagerVariant variant;
    const char* name;
    ServiceManagerState afterReady;
  } const cases[] = {
      {false, ServiceManagerVariant::Local, "local", ServiceManagerState::Active},
      {true, ServiceManagerVariant::Platform, "platform", ServiceManagerState::Starting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceManagerVariantSetting.SetValue(c.setting);
    ServiceManager* manager = ServiceManager::Create(ownerObject_.Get());
    EXPECT_EQ(manager->Variant(), c.variant);
    EXPECT_EQ(manager->VariantName(), c.name);
    FireOnlineEvent(OnlineEvent::Ready);
    EXPECT_EQ(manager->State(), ServiceManagerState::Idle);
    FireOnlineEvent(OnlineEvent::Starting);
    FireOnlineEvent(OnlineEvent::Ready);
    EXPECT_EQ(manager->State(), c.afterReady);
    EXPECT_EQ(manager->Service() != nullptr, c.afterReady == ServiceManagerState::Active);
    ServiceManager::Release(manager);
  }
  ServiceManagerVariantSetting.SetValue(false);
}

TEST_F(ServiceManagerTest, TheFixedCommandShowsTheVariantSetting) {
  ServiceManager* manager = Activated();
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);
  LogCapture log;
  EXPECT_TRUE(service->ExecuteFixedCommand());
  EXPECT_TRUE(log.Contains(ServiceManagerVariantSettingName));
  EXPECT_FALSE(ServiceManagerVariantSetting.Value()) << "showing a setting leaves it";
  EXPECT_FALSE(service->IsBusy());
  ServiceManager::Release(manager);
}

std::vector<bool> g_backgroundSawService;
void RecordBackgroundWork(const WeakRef& service) { g_backgroundSawService.push_back(service.IsAlive()); }

// Background jobs hold the service weakly: one that runs while the service
// lives sees it, one that runs after the service went finds nothing, and the
// service's weak block goes with the last of them.
TEST_F(ServiceManagerTest, BackgroundJobsReachTheServiceOnlyWhileItLives) {
  ThreadPool* const previous = BackgroundPool;
  g_backgroundSawService.clear();
  platform::SetServiceBackgroundWork(&RecordBackgroundWork);
  ServiceManager* manager = Activated();
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(*service->WeakBlockSlot(), nullptr) << "no block before the first job";

  BackgroundPool = nullptr;
  EXPECT_FALSE(service->StartBackgroundJob());
  {
    ThreadPool queue("service-background", 0, 0, 8, -1, 0, false);
    BackgroundPool = &queue;
    ASSERT_TRUE(service->StartBackgroundJob());
    EXPECT_TRUE(g_backgroundSawService.empty()) << "the job runs on the pool, not in the call";
  }
  EXPECT_EQ(g_backgroundSawService, (std::vector<bool>{true}));
  WeakRef watcher;
  watcher.Assign(service, service->WeakBlockSlot());
  {
    ThreadPool queue("service-background", 0, 0, 8, -1, 0, false);
    BackgroundPool = &queue;
    ASSERT_TRUE(service->StartBackgroundJob());
    FireOnlineEvent(OnlineEvent::Ended);  // the manager lets the service go; the job does not hold it
    EXPECT_FALSE(watcher.IsAlive());
  }
  EXPECT_EQ(g_backgroundSawService, (std::vector<bool>{true, false}));
  EXPECT_EQ(watcher.Block()->Count(), 1) << "the jobs' counts went with them";
  BackgroundPool = previous;
  ServiceManager::Release(manager);
}

// A script's background job writes the module's store out: a value set
// since the last writing pass is stored by the job's Flush pass; a job whose
// service went before it ran writes nothing.
TEST_F(ServiceManagerTest, ABackgroundJobFlushesTheStoreWhileItsServiceLives) {
  ThreadPool* const previous = BackgroundPool;
  ServiceManager* manager = Activated();
  ActiveService* service = manager->Service();
  ASSERT_NE(service, nullptr);
  StoreKeyPair key;
  service->GetIdentity(&key);
  const std::string saved = "saved";
  store_.SetValue(key, "progress", reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
  ASSERT_TRUE(store_.stored.empty()) << "no pass has written yet";
  {
    ThreadPool queue("service-background", 0, 0, 8, -1, 0, false);
    BackgroundPool = &queue;
    ASSERT_TRUE(service->StartBackgroundJob());
  }
  ASSERT_EQ(store_.stored.size(), 1u);
  EXPECT_EQ(store_.stored.begin()->second, "saved");
  store_.stored.clear();
  const int writesBefore = store_.writes;
  {
    ThreadPool queue("service-background", 0, 0, 8, -1, 0, false);
    BackgroundPool = &queue;
    ASSERT_TRUE(service->StartBackgroundJob());
    FireOnlineEvent(OnlineEvent::Ended);
  }
  EXPECT_EQ(store_.writes, writesBefore) << "the job of a gone service asks the store for nothing";
  EXPECT_TRUE(store_.stored.empty());
  BackgroundPool = previous;
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerTest, TheTaskQueueIsPumpedByTheFrameHook) {
  const float savedTime = TotalTime;
  TotalTime = 50.0f;
  ServiceManager* manager = ServiceManager::Create(ownerObject_.Get());
  int ran = 0;
  int fired = 0;
  manager->Queue()->Post([&ran] { ++ran; });
  manager->Queue()->AddTimer(1.0f, [&fired] { ++fired; });
  ServiceManager::FrameHook();
  EXPECT_EQ(ran, 1);
  // The timers follow the game's time, not the clock's.
  TotalTime = 50.5f;
  ServiceManager::FrameHook();
  EXPECT_EQ(fired, 0);
  TotalTime = 51.0f;
  ServiceManager::FrameHook();
  EXPECT_EQ(fired, 1);
  TotalTime = savedTime;
  ServiceManager::Release(manager);
  ServiceManager::FrameHook();  // no current manager: nothing
}

// The manager with its script classes defined: the active service and its
// queue handle reach scripts as objects.
class ServiceManagerObjectsTest : public ServiceManagerTest {
 protected:
  void SetUp() override {
    ServiceManagerTest::SetUp();
    for (uint32_t hash : kDocumentClasses) {
      ClassRef made = environment_.BuildClass("Document" + std::to_string(hash));
      ASSERT_TRUE(DefineDocumentClass(hash, made.Get()));
    }
    pairClass_ = environment_.BuildClass("Pair");
    ASSERT_TRUE(DefineSessionClass(StringPairValueClassHash, pairClass_.Get()));
    ScriptVm::DeclareMember(vm_.GlobalScope(), ManagerIdentityMember, nullptr);
    // The identity member reads its pair while the call runs.
    vm_.ImplementMember(vm_.GlobalScope(), ManagerIdentityMember,
                        [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          const SessionTextPair* pair = argc == 1 ? StringPairOf(ScriptRef(argv[0].AsObject())) : nullptr;
                          g_identitySeen = pair != nullptr ? std::string(pair->display.View()) : "none";
                          return false;
                        });
    g_identitySeen.clear();
  }
  void TearDown() override {
    ReleaseDocumentClasses(&environment_);
    SessionClassHandle(StringPairValueClassHash)->ref.Release();
    ServiceManagerTest::TearDown();
  }
  static constexpr uint32_t kDocumentClasses[] = {
      StringPairIntClassHash, ActiveServiceClassHash,   NamedEntryListClassHash, ObjectPairClassHash,
      ObjectHolderClassHash,  IntegerValueClassHash,    TaskQueueHandleClassHash, ServiceManagerClassHash,
      ServiceOwnerClassHash};
  ClassRef pairClass_;
};

TEST_F(ServiceManagerObjectsTest, ActiveObjectsExistExactlyWhileActive) {
  ServiceManager* manager = ServiceManager::Create(ownerObject_.Get());
  ScriptRef service;
  manager->GetActiveServiceObject(&service);
  EXPECT_EQ(service.Get(), nullptr);
  FireOnlineEvent(OnlineEvent::Starting);
  vm_.ClearRecords();
  FireOnlineEvent(OnlineEvent::Ready, 1, 2, 3);

  manager->GetActiveServiceObject(&service);
  ScriptRef queue;
  manager->GetServiceQueryObject(&queue);
  ASSERT_NE(service.Get(), nullptr);
  EXPECT_EQ(ActiveServiceOf(service), manager->Service());
  EXPECT_EQ(manager->Service()->ScriptSelf(), service.Get());
  ASSERT_NE(TaskQueueHandleOf(queue), nullptr);
  EXPECT_EQ(TaskQueueHandleOf(queue)->Queue(), manager->Queue());
  EXPECT_EQ(TaskQueueHandleOf(queue)->Service(), manager->Service());
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).nameHash, ManagerActivatedMember);
  EXPECT_EQ(vm_.Invocation(0).arguments[0].object, service.Get());

  vm_.ClearRecords();
  manager->OnEnded();
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).arguments[0].object, service.Get());  // as it was
  ScriptRef after;
  manager->GetActiveServiceObject(&after);
  EXPECT_EQ(after.Get(), nullptr);
  manager->GetServiceQueryObject(&after);
  EXPECT_EQ(after.Get(), nullptr);
  // The object outlives the manager's hold only through our count.
  EXPECT_EQ(service.Get()->refCount, 1);
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerObjectsTest, BoxingAServiceTakesOneCountThatTheObjectGivesBack) {
  ActiveService* service = ActiveService::Create();
  ScriptRef object;
  ASSERT_TRUE(BoxActiveService(&object, service));
  EXPECT_EQ(service->RefCount(), 2);
  EXPECT_EQ(service->ScriptSelf(), object.Get());
  object.Reset();
  EXPECT_EQ(service->RefCount(), 1);
  EXPECT_EQ(service->ScriptSelf(), nullptr);
  ActiveService::Release(service);

  // The identity reaches scripts as a text pair.
  ServiceManager* manager = ServiceManager::Create(ownerObject_.Get());
  vm_.ClearRecords();
  manager->ReportIdentity(StoreKeyPair{EngineString("id-1"), EngineString("Player One")});
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).nameHash, ManagerIdentityMember);
  EXPECT_EQ(g_identitySeen, "Player One");
  ServiceManager::Release(manager);
}

TEST_F(ServiceManagerObjectsTest, OwnerTargetsAreReadOnlyFromOwnerValues) {
  EXPECT_EQ(ServiceManager::GetOwnerTarget(), nullptr);  // no current manager
  // The target: an object with a native part (a queue handle's).
  TaskQueueHandle* handle = TaskQueueHandle::Create(nullptr, nullptr);
  ScriptRef target;
  ASSERT_TRUE(BoxTaskQueueHandle(&target, handle));
  ScriptRef owner;
  vm_.CreateObject(vm_.ObjectAllocator(), DocumentClassHandle(ServiceOwnerClassHash)->Get(), &owner);
  ASSERT_NE(ServiceOwnerOf(owner), nullptr);
  ServiceOwnerOf(owner)->object = target;

  struct Case {
    ScriptObject* owner;
    void* expected;
  };
  // An owner of another class holds another kind of part: never read as one.
  const Case cases[] = {{owner.Get(), handle}, {target.Get(), nullptr}, {ownerObject_.Get(), nullptr}};
  for (const Case& c : cases) {
    ServiceManager* manager = ServiceManager::Create(c.owner);
    EXPECT_EQ(ServiceManager::GetOwnerTarget(), c.expected);
    ServiceManager::Release(manager);
  }
  ServiceManager* manager = ServiceManager::Create(owner.Get());
  target.Get()->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(ServiceManager::GetOwnerTarget(), nullptr);
  target.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  ServiceManager::Release(manager);
  TaskQueueHandle::Release(handle);
}

TEST_F(ServiceManagerObjectsTest, NamedEntryListsStartEmptyAndPointBackAtTheObjectThatEmbedsThem) {
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), DocumentClassHandle(NamedEntryListClassHash)->Get(), &object);
  NamedEntryList* list = NamedEntryListOf(object);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ScriptSelf(), object.Get());
  EXPECT_TRUE(list->IdentityFirst().Empty());
  EXPECT_TRUE(list->IdentitySecond().Empty());
  EXPECT_EQ(list->EntryCount(), 0);
  // The back reference does not keep the object alive, and a destroyed
  // object is no list.
  ScriptRef other;
  vm_.CreateObject(vm_.ObjectAllocator(), DocumentClassHandle(ObjectPairClassHash)->Get(), &other);
  EXPECT_EQ(NamedEntryListOf(other), nullptr);
  object.Get()->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(NamedEntryListOf(object), nullptr);
  EXPECT_EQ(list->ScriptSelf(), nullptr);
  object.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

// A script whose end handler lets go of the manager's script object, its
// last holder, leaves the manager to finish the ending first: its service
// and queue objects are released, then the manager goes.
TEST_F(ServiceManagerObjectsTest, AnEndHandlerThatDropsTheManagerLetsTheEndingFinish) {
  static ScriptRef* held = nullptr;
  static int32_t ran = 0;
  static bool aliveAfterDrop = false;
  ScriptRef object;
  held = &object;
  ran = 0;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&object, false, ownerObject_.Get()));
  ScriptClass* managerClass = ScriptVm::ClassOfObject(object.Get());
  ASSERT_NE(managerClass, nullptr);
  for (uint32_t member : {ManagerEndedMember, ManagerEndedWithErrorMember}) {
    ASSERT_TRUE(vm_.ImplementMember(managerClass->Scope(), member,
                                    [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                      ++ran;
                                      held->Reset();
                                      ServiceManager* still = ServiceManager::Current();
                                      aliveAfterDrop = still != nullptr;
                                      ServiceManager::Release(still);
                                      return false;
                                    }));
  }
  for (OnlineEvent end : {OnlineEvent::Ended, OnlineEvent::EndedWithError}) {
    if (!object) {
      ASSERT_TRUE(ServiceManager::CreateScriptObject(&object, false, ownerObject_.Get()));
    }
    FireOnlineEvent(OnlineEvent::Starting);
    FireOnlineEvent(OnlineEvent::Ready, 1, 2, 3);
    ScriptRef service;
    ServiceManagerOf(object)->GetActiveServiceObject(&service);
    ASSERT_NE(service.Get(), nullptr);
    const int32_t before = ran;
    FireOnlineEvent(end);
    EXPECT_EQ(ran, before + 1);
    EXPECT_TRUE(aliveAfterDrop) << "the manager outlives its holder while it ends";
    EXPECT_EQ(object.Get(), nullptr);
    EXPECT_EQ(ServiceManager::Current(), nullptr) << "the manager went once its ending was done";
    EXPECT_EQ(service.Get()->refCount, 1) << "the manager let its service object go";
  }
  held = nullptr;
}

TEST_F(ServiceManagerObjectsTest, AManagerObjectAScriptMakesItselfStaysApartFromThePlatform) {
  ScriptRef listed;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&listed, false, ownerObject_.Get()));
  const ClassRef managerClass = DocumentClassHandle(ServiceManagerClassHash)->Get();
  ASSERT_TRUE(managerClass);
  vm_.ClearError();
  ScriptRef made;
  {
    LogCapture log;
    vm_.CreateObject(vm_.ObjectAllocator(), managerClass, &made);
    EXPECT_FALSE(log.Contains("needs a live script object"));
  }
  ServiceManager* unlisted = ServiceManagerOf(made);
  ASSERT_NE(unlisted, nullptr);
  EXPECT_EQ(vm_.GetError().code, 0) << "no owner is asked of a default object";
  // The manager that scripts made through the global function stays current.
  ServiceManager* current = ServiceManager::Current();
  EXPECT_EQ(current, ServiceManagerOf(listed));
  ServiceManager::Release(current);
  // The platform's events reach only the listed manager.
  FireOnlineEvent(OnlineEvent::Starting);
  EXPECT_EQ(ServiceManagerOf(listed)->State(), ServiceManagerState::Starting);
  EXPECT_EQ(unlisted->State(), ServiceManagerState::Idle);
  // Its own methods still work: the local variant becomes Active when started.
  ASSERT_EQ(unlisted->Variant(), ServiceManagerVariant::Local);
  unlisted->Start();
  EXPECT_EQ(unlisted->State(), ServiceManagerState::Active);
  made.Reset();
  current = ServiceManager::Current();
  EXPECT_EQ(current, ServiceManagerOf(listed)) << "dropping the default object leaves the current manager";
  ServiceManager::Release(current);
}

TEST_F(ServiceManagerObjectsTest, ScriptMadeManagersAreCurrentAndClassesStayWithoutAnEnvironment) {
  ScriptRef object;
  ASSERT_TRUE(ServiceManager::CreateScriptObject(&object, false, ownerObject_.Get()));
  ServiceManager* current = ServiceManager::Current();
  EXPECT_EQ(ServiceManagerOf(object), current);
  ServiceManager::Release(current);
  object.Reset();
  EXPECT_EQ(ServiceManager::Current(), nullptr);
  // Asked for, the local variant whatever the setting says.
  ServiceManagerVariantSetting.SetValue(true);
  {
    LogCapture log;
    ASSERT_TRUE(ServiceManager::CreateScriptObject(&object, true, ownerObject_.Get()));
    EXPECT_EQ(ServiceManagerOf(object)->Variant(), ServiceManagerVariant::Local);
    EXPECT_TRUE(log.Contains("service manager variant local"));
    ASSERT_TRUE(ServiceManager::CreateScriptObject(&object, false, ownerObject_.Get()));
    EXPECT_EQ(ServiceManagerOf(object)->Variant(), ServiceManagerVariant::Platform);
  }
  ServiceManagerVariantSetting.SetValue(false);
  object.Reset();

  ReleaseDocumentClasses(nullptr);
  for (uint32_t hash : kDocumentClasses) EXPECT_TRUE(DocumentClassHandle(hash)->IsSet());
  ReleaseDocumentClasses(&environment_);
  for (uint32_t hash : kDocumentClasses) EXPECT_FALSE(DocumentClassHandle(hash)->IsSet());
  EXPECT_FALSE(ServiceManager::CreateScriptObject(&object, false, ownerObject_.Get()));
}

}  // namespace
}  // namespace engine
