#include "services/session/service_object_methods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "services/session/session_flow.h"

namespace engine {
namespace {

using Strings = std::vector<std::string>;

constexpr uint32_t kClasses[] = {ServiceObjectBClassHash, ServiceObjectCClassHash, ServiceObjectAClassHash,
                                 ServiceObjectDClassHash, FlowJoinedStateClassHash, FlowIdleStateClassHash,
                                 FlowRequestingStateClassHash, FlowSuspendedStateClassHash};

class ServiceObjectMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    for (uint32_t hash : kClasses) {
      ClassRef made = environment_.BuildClass("Methods" + std::to_string(hash));
      ASSERT_TRUE(DefineSessionClass(hash, made.Get()));
    }
  }
  void TearDown() override {
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  platform::ServiceBackend backend_;
};

TEST_F(ServiceObjectMethodsTest, SettersKeepTypedValuesPerScope) {
  ServiceObjectNative a;
  a.backend = &backend_;
  ServiceObjectNative b;
  b.backend = &backend_;
  ServiceObjectA::SetString(a, "name", "x");
  ServiceObjectA::SetBool(a, "flag", true);
  ServiceObjectA::SetInt(a, "count", 4);
  ServiceObjectB::SetInt(b, "count", 9);
  LogCapture capture;
  ServiceObjectB::SetBool(b, "flag", false);
  // The B object logs its key and flag, the flag as a bool.
  EXPECT_TRUE(capture.Contains("B set bool flag = false"));

  const MemberDocument* scopeA = backend_.Scope(ScopeObjectA);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(scopeA, "name")), "x");
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(scopeA, "flag")), MemberType::Bool);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(scopeA, "count")), 4);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(backend_.Scope(ScopeObjectB), "count")), 9);
  // Each setter sent a value of its own type: text 4, bool 2, int 1.
  std::vector<int32_t> tags;
  for (const auto& call : backend_.Calls()) tags.push_back(call.second);
  EXPECT_EQ(tags, (std::vector<int32_t>{4, 2, 1, 1, 2}));
}

TEST_F(ServiceObjectMethodsTest, CommandsForwardInOrderWithTheirArguments) {
  ServiceObjectNative a;
  a.backend = &backend_;
  ServiceObjectNative b;
  b.backend = &backend_;
  backend_.SetBoolAnswer("ObjectACommand3", true);
  MemberDocument document = MemberDocument::FromInt(5);
  ServiceObjectA::Command1(a);
  ServiceObjectA::Command2(a);
  EXPECT_TRUE(ServiceObjectA::Command3(a));
  ServiceObjectA::NumberCommand(a, 7);
  ServiceObjectA::DocumentCommand(a, &document);
  ServiceObjectB::RecordCommand1(b, SessionTextPair{"one", "two"});
  ServiceObjectB::RecordCommand2(b, SessionTextPair{"three", "four"});
  ServiceObjectB::CommandOn(b);
  ServiceObjectB::CommandWith(b, 12);
  EXPECT_EQ(backend_.Operations(),
            (Strings{"ObjectACommand1", "ObjectACommand2", "ObjectACommand3", "ObjectANumberCommand",
                     "ObjectADocumentCommand", "ObjectBRecordCommand1", "ObjectBRecordCommand2", "ObjectBCommand",
                     "ObjectBCommand"}));
  const auto& calls = backend_.Calls();
  EXPECT_EQ(calls[3].first, 7);
  EXPECT_EQ(calls[4].document, &document);
  EXPECT_EQ(calls[6].text, "three");
  EXPECT_EQ(calls[6].text2, "four");
  EXPECT_EQ(calls[7].first, 1);
  EXPECT_EQ(calls[7].second, 0);
  EXPECT_EQ(calls[8].first, 0);
  EXPECT_EQ(calls[8].second, 12);

  ServiceObjectNative none;  // no backend: nothing is called, answers are zero
  EXPECT_FALSE(ServiceObjectA::Command3(none));
  ServiceObjectA::SetInt(none, "k", 1);
  EXPECT_EQ(backend_.Calls().size(), 9u);
}

TEST_F(ServiceObjectMethodsTest, JoinedGettersAnswerOnlyInJoinedAndOnlyTheirType) {
  SessionFlow flow(&backend_, 0);
  FlowJoinedStateNative* joined = FlowJoinedStateOf(flow.StateScriptObject(FlowState::Joined));
  ASSERT_NE(joined, nullptr);
  FlowJoinedState::SetBool(*joined, "ready", true);
  FlowJoinedState::SetInt(*joined, "level", 8);
  FlowJoinedState::SetString(*joined, "name", "host");

  // Outside Joined: the defaults, and the backend is not asked.
  backend_.ClearCalls();
  EXPECT_EQ(FlowJoinedState::GetInt(*joined, "level", -1), -1);
  EXPECT_EQ(FlowJoinedState::GetString(*joined, "name", "none").View(), "none");
  EXPECT_TRUE(backend_.Calls().empty());

  flow.OnJoined();
  EXPECT_EQ(FlowJoinedState::GetInt(*joined, "level", -1), 8);
  EXPECT_TRUE(FlowJoinedState::GetBool(*joined, "ready", false));
  EXPECT_EQ(FlowJoinedState::GetString(*joined, "name", "none").View(), "host");
  EXPECT_EQ(FlowJoinedState::GetInt(*joined, "ready", -1), -1);  // a bool is not an int
  EXPECT_EQ(FlowJoinedState::GetInt(*joined, "missing", -2), -2);
  EXPECT_EQ(MemberDocument::GetSize(&static_cast<const MemberDocument&>(FlowJoinedState::GetValues(*joined))), 3u);

  backend_.SetIntAnswer(42);
  backend_.SetTextAnswer("JoinedQuery1", "q1");
  backend_.SetTextAnswer("JoinedQuery5", "q5");
  backend_.SetJoinedDocument(MemberDocument::FromBool(true));
  EXPECT_EQ(FlowJoinedState::Query2(*joined), 42);
  EXPECT_EQ(FlowJoinedState::Query1(*joined).View(), "q1");
  EXPECT_EQ(FlowJoinedState::Query5(*joined).View(), "q5");
  backend_.SetTextAnswer("JoinedQuery6", "q6");  // the query no method binds passes its argument on
  EXPECT_EQ(FlowJoinedState::Query6(*joined, 9).View(), "q6");
  EXPECT_EQ(backend_.Calls().back().first, 9);
  EXPECT_EQ(MemberDocument::GetType(&static_cast<const MemberDocument&>(FlowJoinedState::Query3(*joined))),
            MemberType::Bool);

  EXPECT_FALSE(FlowJoinedState::GetSubObjectA(*joined));
  backend_.SetBoolAnswer("HasSubObjectA", true);
  EXPECT_EQ(FlowJoinedState::GetSubObjectA(*joined).Get(), joined->child.Get());
}

TEST_F(ServiceObjectMethodsTest, SubObjectsAndTheDocumentPoll) {
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), SessionClassHandle(ServiceObjectDClassHash)->Get(), &object);
  ServiceObjectDNative* d = ServiceObjectDOf(object);
  ASSERT_NE(d, nullptr);
  d->SetBackend(&backend_);
  EXPECT_FALSE(ServiceObjectD::GetSubObjectB(*d));
  backend_.SetBoolAnswer("HasSubObjectB", true);
  EXPECT_EQ(ServiceObjectD::GetSubObjectB(*d).Get(), d->childA.Get());
  EXPECT_EQ(ServiceObjectD::GetSubObjectC(*d).Get(), d->childB.Get());
  backend_.SetTextAnswer("ObjectDQuery2", "d2");
  EXPECT_EQ(ServiceObjectD::Query2(*d, 4).View(), "d2");
  EXPECT_EQ(backend_.Calls().back().first, 4);

  EXPECT_FALSE(ServiceObjectD::PollDocument(*d));  // the first poll compares with an empty document
  backend_.SetDocument(MemberDocument::FromInt(3));
  const int32_t before = vm_.InvocationCount();
  LogCapture capture;
  EXPECT_TRUE(ServiceObjectD::PollDocument(*d));
  EXPECT_EQ(MemberDocument::GetInt(&d->data), 3);
  EXPECT_FALSE(ServiceObjectD::PollDocument(*d));  // unchanged
  // The change is raised as the document event, logged once with its text.
  size_t logged = 0;
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.text.find("D document 3") != std::string::npos) {
      ++logged;
      EXPECT_EQ(entry.level, 3u);
    }
  }
  EXPECT_EQ(logged, 1u);
  vm_.EventQueue().Pump();
  ASSERT_EQ(vm_.InvocationCount(), before + 1);  // one document event
  EXPECT_EQ(vm_.Invocation(before).nameHash, 0xd4723548u);
}

TEST(ServiceObjectHelpersTest, KnownKindsAndObjectMembers) {
  for (int32_t v : {-1, 0, 6, 100}) EXPECT_EQ(ToKnownKind(v), 0) << v;
  for (int32_t v = 1; v <= 5; ++v) EXPECT_EQ(ToKnownKind(v), v);
  MemberDocument root = MemberDocument::NewObject();
  MemberDocument inner = MemberDocument::NewObject();
  MemberDocument::SetMember(&inner, "x", MemberDocument::FromInt(1));
  MemberDocument::SetMember(&root, "inner", inner);
  MemberDocument::SetMember(&root, "plain", MemberDocument::FromInt(2));
  MemberDocument found = GetObjectMember(&root, "inner");
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(&found, "x")), 1);
  MemberDocument plain = GetObjectMember(&root, "plain");
  EXPECT_EQ(MemberDocument::GetType(&plain), MemberType::Null);
  MemberDocument none = GetObjectMember(nullptr, "inner");
  EXPECT_EQ(MemberDocument::GetType(&none), MemberType::Null);
}

}  // namespace
}  // namespace engine
