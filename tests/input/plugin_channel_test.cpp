/*
 * Tests a channel that carries named messages with a list of texts between script and a native
 * handler, in both directions. A script's send is checked, logged and handed to the attached
 * handler within the same call. A native post is queued instead and reaches the script object's
 * message member at the next dispatch step. The fixture supplies a script VM, an environment and a
 * class defined with the channel's binding table. The module must be initialised after the
 * environment is set and shut down before it is replaced.
 */
#include "input/app/plugin_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

// Copies each name and text into strings of its own, so tests can compare messages after the call
// without relying on how long the passed references stay valid.
class RecordingHandler : public PluginHandler {
 public:
  void OnAttached(PluginChannel* channel) override { attachedTo = channel; }
  void OnDetached() override { ++detached; }
  void OnMessage(const TextRef& name, const TextListRef& texts) override {
    std::vector<std::string> copy;
    for (int32_t i = 0; i < texts.count; ++i) copy.emplace_back(texts.items[i].View());
    messages.push_back({std::string(name.View()), copy});
  }
  PluginChannel* attachedTo = nullptr;
  int detached = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> messages;
};

class PluginChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the module starts and the class is built, and kept so that TearDown can restore
    // the one before.
    previous_ = SetScriptEnvironment(&environment_);
    ASSERT_TRUE(PluginChannelModule::Init());
    ClassRef made = environment_.BuildClass("PluginChannelUnderTest");
    DefinePluginChannelClass(made.Get());
    channelClass_ = made;
    // Gives the message member a body that does nothing. The test of posted messages replaces it
    // with one that records.
    ASSERT_TRUE(vm_.ImplementMember(made->Scope(), PluginChannelOnMessageHash,
                                    [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; }));
  }
  void TearDown() override {
    // Undoes SetUp in reverse, so the module shuts down while its environment is still the current
    // one.
    PluginChannelModule::Shutdown();
    SetScriptEnvironment(previous_);
  }
  // Values are pushed straight into the array's payload, and this lets a test put an int into an
  // array created for strings.
  ScriptRef NewArray(std::vector<ScriptValue> values) {
    ScriptRef array;
    EXPECT_TRUE(NewScriptArray(&array, ScriptType::String()));
    for (const ScriptValue& value : values) GetScriptArray(array)->PushBack(value);
    return array;
  }
  void Send(const ScriptRef& self, int32_t argc, ScriptValue* argv) {
    // Cleared before the call, so the reports a test counts afterwards belong to this send alone.
    vm_.ClearRecords();
    ScriptValue result;
    vm_.InvokeByHash(self.Get(), PluginChannelSendHash, argc, argv, &result);
  }

  // Declared before the environment, which takes its address. Members are destroyed in reverse, so
  // the class reference and the environment go before the VM.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef channelClass_;
};

TEST_F(PluginChannelTest, TheTableHoldsSendThenOnMessageAndIsBuiltOnce) {
  // A second request must return the same table. The slot offset follows from an entry's index, so
  // swapping the two entries would move both slots.
  ScriptBindingTable* table = GetPluginChannelTable();
  EXPECT_EQ(table, GetPluginChannelTable());
  ASSERT_EQ(table->EntryCount(), 2);
  EXPECT_EQ(table->EntryAt(0)->Kind(), ScriptEntryKind::Method);
  EXPECT_EQ(table->EntryAt(0)->MemberHash(), PluginChannelSendHash);
  EXPECT_EQ(table->EntryAt(0)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(0));
  EXPECT_EQ(table->EntryAt(1)->Kind(), ScriptEntryKind::Member);
  EXPECT_EQ(table->EntryAt(1)->MemberHash(), PluginChannelOnMessageHash);
  EXPECT_EQ(table->EntryAt(1)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(1));
}

TEST_F(PluginChannelTest, SendHandsTheHandlerCopiesInOrderAndLogsTheNameOnly) {
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), channelClass_, &object);
  PluginChannel* channel = static_cast<PluginChannel*>(object.Get()->GetNativeObject());
  ASSERT_NE(channel, nullptr);
  EXPECT_NE(channel, ProcessPluginChannel()) << "a script-made object has a channel of its own";
  RecordingHandler handler;
  channel->AttachHandler(&handler);
  EXPECT_EQ(handler.attachedTo, channel);
  RecordingHandler second;
  // A channel keeps its first handler: attaching another while one is present changes nothing.
  channel->AttachHandler(&second);
  EXPECT_EQ(channel->Handler(), &handler);

  LogCapture log;
  // The middle text is a marker. It must reach the handler and must not show up in the log, where
  // only the message name belongs.
  ScriptRef array = NewArray({ScriptValue::FromString("a"), ScriptValue::FromString("secret"),
                              ScriptValue::FromString("c")});
  ScriptValue args[3] = {ScriptValue::FromString("go"), ScriptValue::FromObject(array.Get()), ScriptValue()};
  Send(object, 2, args);
  EXPECT_EQ(vm_.ReportCount(), 0);
  ASSERT_EQ(handler.messages.size(), 1u);
  EXPECT_EQ(handler.messages[0].first, "go");
  EXPECT_EQ(handler.messages[0].second, (std::vector<std::string>{"a", "secret", "c"}));
  EXPECT_TRUE(log.Contains("go"));
  EXPECT_FALSE(log.Contains("secret"));
  bool sendLine = false;
  // Level and name must be found in the same entry, which the searches over the whole log above
  // cannot tell.
  for (const LogEntry& entry : log.Entries()) sendLine |= entry.level == 3 && entry.text.find("go") != std::string::npos;
  EXPECT_TRUE(sendLine) << "a script's send is logged at level 3";

  // An empty array is a valid argument: the handler gets the message with no texts, and nothing is
  // refused.
  ScriptRef empty = NewArray({});
  args[1] = ScriptValue::FromObject(empty.Get());
  Send(object, 2, args);
  ASSERT_EQ(handler.messages.size(), 2u);
  EXPECT_TRUE(handler.messages[1].second.empty());

  channel->DetachHandler();
  EXPECT_EQ(handler.detached, 1);
  // Cleared so that the name found below must come from the send made without a handler.
  log.Clear();
  Send(object, 2, args);
  EXPECT_EQ(vm_.ReportCount(), 0);
  EXPECT_TRUE(log.Contains("go")) << "without a handler only the log line";
  EXPECT_EQ(handler.messages.size(), 2u);
}

TEST_F(PluginChannelTest, RefusedSendsReachNobody) {
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), channelClass_, &object);
  auto* channel = static_cast<PluginChannel*>(object.Get()->GetNativeObject());
  RecordingHandler handler;
  channel->AttachHandler(&handler);
  ScriptRef array = NewArray({ScriptValue::FromString("a")});
  ScriptValue args[3] = {ScriptValue::FromString("go"), ScriptValue::FromObject(array.Get()),
                         ScriptValue::FromString("x")};
  // One argument too few and one too many. The third value exists so that the longer call passes a
  // real argument.
  for (int32_t argc : {1, 3}) {
    Send(object, argc, args);
    ASSERT_EQ(vm_.ReportCount(), 1) << argc;
    EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::ArgumentCount);
    EXPECT_EQ(vm_.Report(0).expected, 2);
  }
  // One wrong element refuses the whole array. The good text before it is not delivered either,
  // and the report names the argument, index 1, not the element.
  ScriptRef withInt = NewArray({ScriptValue::FromString("a"), ScriptValue::FromInt(3)});
  struct Case {
    const char* what;
    ScriptValue array;
  } cases[] = {{"no array", ScriptValue::FromObject(nullptr)},
               {"a string for the array", ScriptValue::FromString("a")},
               {"an int element", ScriptValue::FromObject(withInt.Get())}};
  for (Case& c : cases) {
    ScriptValue two[2] = {ScriptValue::FromString("go"), c.array};
    Send(object, 2, two);
    ASSERT_EQ(vm_.ReportCount(), 1) << c.what;
    EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::ArgumentType) << c.what;
    EXPECT_EQ(vm_.Report(0).index, 1) << c.what;
  }
  EXPECT_TRUE(handler.messages.empty());
  // The handler is a local declared after the object and is destroyed first, so it is detached
  // before the channel could be left pointing at it.
  channel->DetachHandler();
}

TEST_F(PluginChannelTest, PostedMessagesReachTheChannelObjectAtDispatchOrAreDropped) {
  PluginChannel* channel = GetOrCreatePluginChannel();
  ASSERT_NE(channel, nullptr);
  LogCapture log;
  std::vector<EngineString> texts{EngineString("x")};
  // Post takes the texts out of the caller's vector and leaves it empty.
  channel->Post("early", &texts);
  EXPECT_TRUE(texts.empty());
  vm_.ClearRecords();
  // No script object exists for the channel yet. The step empties the queue with a log entry at
  // level 4 and calls nothing.
  PluginChannelModule::DispatchStep();
  EXPECT_EQ(channel->PendingCount(), 0);
  EXPECT_EQ(vm_.InvocationCount(), 0);
  bool dropped = false;
  for (const LogEntry& entry : log.Entries()) dropped |= entry.level == 4 && entry.text.find("early") != std::string::npos;
  EXPECT_TRUE(dropped);

  ScriptRef object;
  // The first request makes the script object for the process's channel, and later ones return
  // that same object.
  ASSERT_NE(GetPluginChannelObject(&object), nullptr);
  ScriptRef again;
  EXPECT_EQ(GetPluginChannelObject(&again), object.Get());
  EXPECT_EQ(static_cast<PluginChannel*>(object.Get()->GetNativeObject()), channel);
  std::vector<std::string> seen;
  // Takes the place of the fixture's empty body. It writes into a local by reference, which is
  // fine because the dispatch runs before that local ends.
  ASSERT_TRUE(vm_.ImplementMember(channelClass_->Scope(), PluginChannelOnMessageHash,
                                  [&seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                                    // With another argument count the array stays null and the
                                    // loop does not run, so a wrong call shows up as missing texts
                                    // and not as a crash.
                                    const ScriptArrayPayload* array =
                                        argc == 2 ? GetScriptArray(ScriptRef(argv[1].AsObject())) : nullptr;
                                    for (int32_t i = 0; array != nullptr && i < array->Count(); ++i)
                                      seen.emplace_back(array->At(i).AsString()->View());
                                    return false;
                                  }));
  texts = {EngineString("a"), EngineString("b")};
  channel->Post("late", &texts);
  vm_.ClearRecords();
  PluginChannelModule::DispatchStep();
  // Exactly one call: the message dropped earlier is not delivered late now that an object exists.
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).object, object.Get());
  EXPECT_EQ(vm_.Invocation(0).argc, 2);
  EXPECT_EQ(vm_.Invocation(0).arguments[0].text.View(), "late");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace engine
