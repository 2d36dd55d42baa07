#include "services/session/online_report.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/online_platform.h"
#include "platform/online/service_backend.h"
#include "services/documents/service_manager.h"
#include "services/session/in_process_group.h"
#include "services/session/session_flow.h"
#include "services/session/session_classes.h"
#include "services/session/session_records.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

struct QuietListener : GroupSessionListener {
  int joined = 0;
  int left = 0;
  int errors = 0;
  void OnJoined() override { ++joined; }
  void OnCancelled() override {}
  void OnLeft(bool) override { ++left; }
  void OnSessionEnding() override {}
  void OnRoleChanged(bool) override {}
  void OnStatusText(const EngineString&) override {}
  void OnError(const EngineString&, bool) override { ++errors; }
};

// Stored entries live in memory for the sample run.
class SampleStore : public EntryStore {
 public:
  SampleStore() : EntryStore(nullptr, nullptr) {}
  ~SampleStore() override { WaitForBackgroundRun(); }

 protected:
  void Write(const StoreKeyPair&, std::string_view, const EngineArray&, bool) override {}
  StoreReadResult Read(const StoreKeyPair&, std::string_view, EngineArray*) override { return StoreReadResult::Absent; }
  void Remove(const StoreKeyPair&, std::string_view) override {}
};

int g_commandsRun = 0;
void CountCommand(std::string_view) { ++g_commandsRun; }

}  // namespace

void PrintOnlineReport(std::FILE* out) {
  // The group.
  InProcessGroup group;
  struct Member {
    QuietListener listener;
    ScriptedSessionLink link;
    std::unique_ptr<GroupSession> session;
  };
  std::vector<std::unique_ptr<Member>> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(std::make_unique<Member>());
    Member& m = *members.back();
    m.session = std::make_unique<GroupSession>(&m.listener, group.AddMember(), &m.link);
  }
  auto tick = [&members](int times) {
    for (int t = 0; t < times; ++t) {
      for (auto& m : members) m->session->Update(0.016f);
    }
  };
  tick(1);
  members[0]->session->StartRequest(SessionRequest{1, EngineString("sample"), 0}, MemberDocument::NewObject());
  tick(6);
  int joined = 0;
  for (auto& m : members) joined += m->session->IsInSession() ? 1 : 0;
  members[0]->session->Leave();
  tick(6);
  int left = 0;
  int errors = 0;
  for (auto& m : members) {
    left += m->session->IsIdle() ? 1 : 0;
    errors += m->listener.errors;
  }

  // The manager.
  platform::ResetOnlinePlatform();
  platform::SetServiceUserId("sample-user");
  SampleStore store;
  SetServiceEntryStore(&store);
  g_commandsRun = 0;
  SetNamedCommandRunner(&CountCommand);
  // The manager belongs to a live script object of the program's VM (one of
  // the report's own when no environment is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  const ClassRef ownerClass = vm.CreateClass("ReportServiceOwner");
  ScriptRef owner;
  vm.CreateObject(vm.ObjectAllocator(), ownerClass, &owner);
  ServiceManager* manager = ServiceManager::Create(owner.Get());
  bool active = false;
  if (manager != nullptr) {
    platform::FireOnlineEvent(platform::OnlineEvent::Starting);
    platform::FireOnlineEvent(platform::OnlineEvent::Ready);
    active = manager->State() == ServiceManagerState::Active;
    if (ActiveService* service = manager->Service()) {
      service->QueueCommand(nullptr, "sample.first");
      service->QueueCommand(nullptr, "sample.second");
      ServiceManager::FrameHook();  // the store has not loaded yet: nothing runs
      store.LoadPending();
      ServiceManager::FrameHook();
    }
    platform::FireOnlineEvent(platform::OnlineEvent::Ended);
    ServiceManager::Release(manager);
  }
  SetNamedCommandRunner(nullptr);
  SetServiceEntryStore(nullptr);
  platform::ResetOnlinePlatform();

  std::fprintf(out, "online: group of 3 joined %d, left %d (%d errors), manager %s, %d commands run\n", joined,
               left, errors, active ? "activated" : "not activated", g_commandsRun);
}

void PrintSessionFlowReport(std::FILE* out) {
  // The flow's state objects are of the session classes, built by their
  // hashes in the program's environment and defined here (the session
  // module has stopped and taken its loaders out); the scope unloads them
  // again when the report ends.
  ScriptEnvironmentScope scriptScope;
  ScriptEnvironment& environment = scriptScope.Environment();
  platform::ScriptVm& vm = scriptScope.Vm();
  constexpr uint32_t kClasses[] = {ServiceObjectAClassHash,  FlowJoinedStateClassHash, FlowIdleStateClassHash,
                                   FlowRequestingStateClassHash, FlowSuspendedStateClassHash, SessionRequestClassHash,
                                   DetailRecordClassHash};
  for (uint32_t hash : kClasses) {
    DefineSessionClass(hash, environment.BuildClass(hash).Get());
  }
  platform::ServiceBackend backend;
  int32_t events = 0;
  {
    SessionFlow flow(&backend, 2);
    SessionRequest request;
    const MemberDocument document = MemberDocument::NewObject();
    // The backend's notifications drive the flow; its events while joined
    // run when the queue is pumped.
    platform::ServiceBackendListener& notify = backend.Notify();
    notify.OnAvailabilityResult(true);
    flow.StartRequest(&request, &document);
    notify.OnJoined();
    notify.OnJoinedAvailability(true);
    notify.OnJoinedText("welcome", 1);
    notify.OnRequest(SessionRequest{7, EngineString("sample"), 2});
    // Three details against the request's value of 2: the script hears two.
    EngineArray details;
    if (details.Resize(3, DetailRecordWord)) {
      for (int32_t i = 0; i < 3; ++i) ::new (&ArrayAt<DetailRecord>(details, i)) DetailRecord();
    }
    notify.OnJoinedDetails(details);
    DestroyDetailRecordArray(&details);
    notify.OnJoinedDocument1(document);
    notify.OnJoinedDocument2(document);
    const int32_t before = vm.InvocationCount();
    vm.EventQueue().Pump();
    events = vm.InvocationCount() - before;
    flow.Leave();
    notify.OnLeaveResult(true);
  }
  vm.EventQueue().Pump();
  for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
  // The states by their own names (the display texts of two of them are the
  // group session's).
  static constexpr const char* kStateNames[] = {"Initial",   "Idle",         "Requesting", "Joined",
                                                "Suspended", "Reconnecting", "Cancelling", "Leaving"};
  std::string course;
  for (const platform::ServiceBackend::Call& call : backend.Calls()) {
    if (call.operation != "OnFlowStateChanged") continue;
    if (!course.empty()) course += ", ";
    course += call.second >= 0 && call.second < 8 ? kStateNames[call.second] : FlowStateName(call.second);
  }
  std::fprintf(out, "session flow: %s, %d events, backend heard %zu calls\n", course.c_str(), events,
               backend.Calls().size());
}

}  // namespace engine
