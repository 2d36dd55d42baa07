/*
 * Runs the voice script bindings against a live script VM and checks what reaches the native chat,
 * relay and link objects. Calls go in by member hash through InvokeByHash. Events come back the
 * other way: raising one only queues it, and the script member runs when the VM's event queue is
 * pumped. The fixture binds the classes before a test creates objects, and swaps the global VM and
 * environment for its own until teardown. The last two tests leave script objects aside and check
 * module start, shutdown and the per-frame tick.
 */
#include "audio/voice/voice_script_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_chat_module.h"
#include "audio/voice/voice_relay.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "net/session/session_script_parts.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/audio/voice_fixture.h"

namespace engine::voicetest {
namespace {

using platform::ScriptVm;

// Member hashes that the fixture implements on the chat class. TalkerStarted arrives under
// kStarted, TalkingChanged under kTalking, and device event 2 under kDeviceFlag.
constexpr uint32_t kStarted = 0xe37fce9fu;
constexpr uint32_t kTalking = 0x39fc5658u;
constexpr uint32_t kDeviceFlag = 0x971dc5f4u;

// Owns one VM with the voice classes bound, and records calls to the three implemented event
// members in `calls`, in the order they ran.
class VoiceScriptTest : public VoiceFixture {
 protected:
  void SetUp() override {
    VoiceFixture::SetUp();
    // The previous global is kept so that TearDown can put it back; otherwise later tests would
    // see a pointer into this destroyed fixture.
    oldVm_ = SetScriptVm(&vm);
    // Talker objects are made through the global environment's VM.
    oldEnvironment_ = SetScriptEnvironment(&environment);
    chatClass = vm.CreateClass("VoiceChat");
    relayClass = vm.CreateClass("VoiceRelay");
    linkClass = vm.CreateClass("VoiceLink");
    talkerClass = vm.CreateClass("PeerAddress");
    ASSERT_TRUE(BindVoiceClass(VoiceChatClassHash, chatClass.Get()));
    ASSERT_TRUE(BindVoiceClass(VoiceRelayClassHash, relayClass.Get()));
    ASSERT_TRUE(BindVoiceClass(VoiceLinkClassHash, linkClass.Get()));
    PeerAddressScript::Register(talkerClass.Get());
    for (uint32_t member : {kStarted, kTalking, kDeviceFlag}) {
      vm.ImplementMember(chatClass->Scope(), member,
                         [this, member](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                           // The argument is kept only when exactly one was passed; with another
                           // count an empty value is stored, so a wrong argument count shows up as
                           // a failed argument check.
                           calls.push_back({member, self, argc == 1 ? argv[0] : ScriptValue()});
                           return false;
                         });
    }
  }
  // The order matters: events still queued run first, while `calls` and the bound classes exist,
  // and what they record is then cleared. The globals go back last, before the base fixture is
  // torn down.
  void TearDown() override {
    vm.EventQueue().Pump();
    calls.clear();
    // This handle is reached without an instance and so outlives the fixture. Its reference to the
    // class is dropped here because the VM that made the class is destroyed with the fixture.
    PeerAddressScript::Handle().ref.Release();
    UnregisterVoiceClasses(nullptr);
    SetScriptEnvironment(oldEnvironment_);
    SetScriptVm(oldVm_);
    VoiceFixture::TearDown();
  }
  ScriptRef New(const ClassRef& c) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), c, &out);
    return out;
  }
  // Boxes a peer reference as a script object. The id is what the relay test matches with its
  // connection numbers, so Talker(0x21) stands for connection 0x21.
  ScriptRef Talker(uint32_t id) {
    ScriptRef out;
    PeerAddressScript::Box(&out, PeerRef{1, id});
    return out;
  }
  // Counts over the VM's whole report list, so the result adds up within a test: a check for 0
  // followed by a check for 4 means four new reports.
  int32_t BadSelfReports() const {
    int32_t n = 0;
    for (int32_t i = 0; i < vm.ReportCount(); ++i) n += vm.Report(i).kind == platform::VmReportKind::BadSelf;
    return n;
  }

  struct Call {
    uint32_t member;
    // A bare pointer that keeps nothing alive; use it for comparison only.
    ScriptObject* self;
    ScriptValue argument;
  };
  // Declared first so that it is destroyed last: the environment, the class references and the
  // recorded values below all go before the VM they came from.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef chatClass, relayClass, linkClass, talkerClass;
  std::vector<Call> calls;

 private:
  ScriptVm* oldVm_ = nullptr;
  ScriptEnvironment* oldEnvironment_ = nullptr;
};

TEST_F(VoiceScriptTest, TablesHoldTheirEntriesAndEventSlots) {
  EXPECT_EQ(GetVoiceChatTable()->EntryCount(), 14);
  EXPECT_EQ(GetVoiceRelayTable()->EntryCount(), 5);
  EXPECT_EQ(GetVoiceLinkTable()->EntryCount(), 2);
  // The four script-implemented members sit at slots 96, 104, 112 and 120.
  EXPECT_EQ(ScriptBindingTable::SlotOffsetOf(static_cast<int32_t>(VoiceChatEvent::TalkerStarted)), 96);
  EXPECT_EQ(ScriptBindingTable::SlotOffsetOf(static_cast<int32_t>(VoiceChatEvent::DeviceFlag)), 120);
  // Applying the table gave each member its handle.
  for (int32_t slot = 96; slot <= 120; slot += 8) EXPECT_NE(GetVoiceChatTable()->HandleAt(slot), InvalidMemberHandle);
}

TEST_F(VoiceScriptTest, ChatMethodsReachTheNativeChatAndIgnoreTheirInt) {
  ScriptRef object = New(chatClass);
  VoiceChat* chat = VoiceChatOf(object.Get());
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->ScriptObjectRef().Get(), object.Get());
  ScriptValue result;
  ASSERT_FALSE(vm.InvokeByHash(object.Get(), 0xe014302fu, 0, nullptr, &result) && vm.GetError().code != 0);
  // Zero and a negative number are included to show that the argument is no on/off flag: the first
  // method starts transmission and the second stops it whatever the value.
  for (int32_t value : {0, 7, -1}) {
    ScriptValue arg = ScriptValue::FromInt(value);
    vm.InvokeByHash(object.Get(), 0x5becc494u, 1, &arg, &result);
    EXPECT_TRUE(chat->IsTransmitting()) << value;
    vm.InvokeByHash(object.Get(), 0xa1d36733u, 1, &arg, &result);
    EXPECT_FALSE(chat->IsTransmitting()) << value;
  }
  ScriptValue on = ScriptValue::FromBool(true);
  vm.InvokeByHash(object.Get(), 0x5ca9c232u, 1, &on, &result);
  EXPECT_TRUE(chat->IsVoiceActivation());
  EXPECT_EQ(BadSelfReports(), 0);

  // A chat object whose native could not be made: every method is refused.
  ScriptNativePart* part = object->NativePart();
  ASSERT_NE(part, nullptr);
  // With the word cleared, the object no longer leads to its chat, so the chat's reference is
  // given back by hand on the next line. `chat` must not be used after that.
  part->word = nullptr;
  VoiceChat::Release(chat);
  const uint32_t methods[] = {0xe014302fu, 0xb7ad317eu, 0x2dafe80fu, 0xbc1ef51fu};
  for (uint32_t m : methods) vm.InvokeByHash(object.Get(), m, 0, nullptr, &result);
  // One report for each of the four methods called.
  EXPECT_EQ(BadSelfReports(), 4);
}

TEST_F(VoiceScriptTest, AVolumeThatIsNoFiniteNumberIsRefusedAndTheLevelStaysANumber) {
  ScriptRef object = New(chatClass);
  VoiceChat* chat = VoiceChatOf(object.Get());
  ASSERT_NE(chat, nullptr);
  ASSERT_GE(chat->VoiceGroup(), 0);
  // A talker's stream in the chat's group holding half-scale samples.
  const int32_t stream = events.OpenVoiceStream(chat->VoiceGroup());
  std::vector<int16_t> pcm(960, 16384);
  ASSERT_TRUE(events.WriteStream(stream, pcm.data(), static_cast<int32_t>(pcm.size() * 2)));
  ScriptValue result;
  auto level = [&] {
    vm.InvokeByHash(object.Get(), 0x2dafe80fu, 0, nullptr, &result);
    return result.AsFloat();
  };
  ScriptValue half = ScriptValue::FromFloat(0.5f);
  vm.InvokeByHash(object.Get(), 0x4fea4ed9u, 1, &half, &result);
  // Samples of 16384 are half of full scale, 0.5, and the volume of 0.5 brings the level to 0.25.
  EXPECT_NEAR(level(), 0.25f, 1e-4f);
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    vm.ClearError();
    ScriptValue arg = ScriptValue::FromFloat(bad);
    // The call itself still returns true; the refusal shows only in the error code, which is why
    // the error is cleared before each attempt.
    EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x4fea4ed9u, 1, &arg, &result)) << bad;
    EXPECT_NE(vm.GetError().code, 0) << bad;
    vm.ClearError();
    EXPECT_NEAR(level(), 0.25f, 1e-4f) << bad;  // the volume set before holds
  }
  events.CloseVoiceStream(stream);
}

TEST_F(VoiceScriptTest, RelayListenerMethodsTakeTalkerReferences) {
  ScriptRef relayObject = New(relayClass);
  VoiceRelay* relay = VoiceRelayOf(relayObject.Get());
  ASSERT_NE(relay, nullptr);
  relay->AddConnection(0x21);
  relay->AddConnection(0x42);
  // The references returned by Talker end with this declaration, so for the calls below the talker
  // objects depend on these values alone.
  ScriptValue args[3] = {ScriptValue::FromObject(Talker(0x21).Get()), ScriptValue::FromObject(Talker(0x42).Get()),
                         ScriptValue::FromInt(99)};
  ScriptValue result;
  vm.InvokeByHash(relayObject.Get(), 0x45a5f35au, 3, args, &result);
  EXPECT_TRUE(relay->IsListener(0x21, 0x42));
  vm.InvokeByHash(relayObject.Get(), 0xcd01d525u, 3, args, &result);
  EXPECT_TRUE(result.AsBool());
  args[2] = ScriptValue::FromInt(-5);  // the int is not used
  // The same pair passes through three methods: the first made 0x42 a listener of 0x21, the second
  // reported it, and this one takes it away.
  vm.InvokeByHash(relayObject.Get(), 0x8d16e1b9u, 3, args, &result);
  EXPECT_FALSE(relay->IsListener(0x21, 0x42));
  // The clear method of both channel classes.
  ScriptRef linkObject = New(linkClass);
  vm.InvokeByHash(relayObject.Get(), 0x5d768619u, 0, nullptr, &result);
  EXPECT_EQ(relay->ChannelId(), 0);
  EXPECT_EQ(relay->ChannelKey(), 0u);
  ASSERT_NE(VoiceLinkOf(linkObject.Get()), nullptr);
  vm.InvokeByHash(linkObject.Get(), 0x5d768619u, 0, nullptr, &result);
  EXPECT_EQ(BadSelfReports(), 0);
}

TEST_F(VoiceScriptTest, LinkHoldsTheChatBeyondItsObject) {
  ScriptRef linkObject = New(linkClass);
  ScriptRef chatObject = New(chatClass);
  VoiceChat* chat = VoiceChatOf(chatObject.Get());
  ScriptValue args[2] = {ScriptValue(), ScriptValue::FromObject(chatObject.Get())};
  ScriptValue result;
  vm.InvokeByHash(linkObject.Get(), 0xc6db3acau, 2, args, &result);
  EXPECT_EQ(VoiceLinkOf(linkObject.Get())->Chat(), chat);
  // Both script-side holders of the chat object have to go, this argument and chatObject, or the
  // check would not show that the link keeps the chat.
  args[1] = ScriptValue();
  chatObject.Reset();
  vm.EventQueue().Pump();
  EXPECT_EQ(VoiceLinkOf(linkObject.Get())->Chat(), chat);  // still counted by the link
}

TEST_F(VoiceScriptTest, EventsReachOnlyALiveLinkedObject) {
  // Raised before any object is linked: dropped.
  VoiceChat loose(48000, 1);
  // This chat was built natively and has no script object, so the event has no receiver.
  RaiseVoiceChatTalkerEvent(&loose, VoiceChatEvent::TalkerStarted, TalkerRef{1, 3});
  vm.EventQueue().Pump();
  EXPECT_TRUE(calls.empty());

  ScriptRef object = New(chatClass);
  VoiceChat* chat = VoiceChatOf(object.Get());
  RaiseVoiceChatTalkerEvent(chat, VoiceChatEvent::TalkerStarted, TalkerRef{1, 3});
  // Repeated with the same talker to show that equal events are neither merged nor share an
  // argument object.
  RaiseVoiceChatTalkerEvent(chat, VoiceChatEvent::TalkerStarted, TalkerRef{1, 3});
  RaiseVoiceChatFlagEvent(chat, VoiceChatEvent::TalkingChanged, true);
  EXPECT_TRUE(calls.empty());  // deferred
  vm.EventQueue().Pump();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].member, kStarted);
  EXPECT_EQ(calls[0].self, object.Get());
  ScriptObject* first = calls[0].argument.AsObject();
  ScriptObject* second = calls[1].argument.AsObject();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);  // a new talker object per event
  const PeerRef* boxed = ValueNativeHolder<PeerRef>::Of(first);
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->value, 3u);
  EXPECT_EQ(calls[2].member, kTalking);
  EXPECT_TRUE(calls[2].argument.AsBool());

  // Raised, then the object goes before the queue runs: no call.
  calls.clear();
  RaiseVoiceChatFlagEvent(chat, VoiceChatEvent::TalkingChanged, false);
  // The extra reference keeps the native chat alive past its object, so the missing call comes
  // from the object being gone. It is released at the end of the test.
  chat->AddRef();
  object.Reset();
  vm.EventQueue().Pump();
  EXPECT_TRUE(calls.empty());
  VoiceChat::Release(chat);
}

TEST_F(VoiceScriptTest, TheFlagHookPassesTheLowByteOfItsValue) {
  ScriptRef object = New(chatClass);  // its chat is the current one
  ASSERT_EQ(GetCurrentVoiceChat(), VoiceChatOf(object.Get()));
  // Only the low byte counts: 256 is 0x100, low byte 0, so false; 0x1ff has low byte 0xff, so
  // true. The two true values in a row still give two calls.
  for (int32_t value : {256, 1, 0x1ff, 0}) events.RaiseDeviceEvent(2, value);
  vm.EventQueue().Pump();
  ASSERT_EQ(calls.size(), 4u);
  const bool expected[] = {false, true, true, false};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].member, kDeviceFlag);
    EXPECT_EQ(calls[i].argument.AsBool(), expected[i]) << i;
  }
}

TEST(VoiceModuleTest, InitRegistersTheClassesAndANodeThatShutdownRemoves) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* old = SetScriptEnvironment(&environment);
  ASSERT_TRUE(VoiceChatModule::Init(nullptr));
  for (uint32_t hash : {VoiceRelayClassHash, VoiceLinkClassHash, VoiceChatClassHash}) {
    EXPECT_EQ(environment.HandlerCount(hash), 1) << hash;
  }
  JobNode* node = VoiceChatModule::FrameNode();
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->queueWord & IndexedRegisteredBit, 0u);
  EXPECT_NE(node->queueWord & IndexedMainThreadBit, 0u);
  // Runs while the test's environment is still the global one, so the handler counts below are
  // read from the environment that Init registered with.
  VoiceChatModule::Shutdown(nullptr);
  EXPECT_EQ(VoiceChatModule::FrameNode(), nullptr);
  for (uint32_t hash : {VoiceRelayClassHash, VoiceLinkClassHash, VoiceChatClassHash}) {
    EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  }
  SetScriptEnvironment(old);
}

// Counts the frame tick's capture reads.
class CountingSource final : public VoiceCaptureSource {
 public:
  // Counts the call and returns 0 through the comma operator, so the chat gets no captured data.
  int32_t Read(uint8_t*, int32_t) override { return ++reads, 0; }
  void Flush() override {}
  int32_t reads = 0;
};

class VoiceModuleFrameTest : public VoiceFixture {};

TEST_F(VoiceModuleFrameTest, TheNodeTicksTheCurrentChatOncePerFrame) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  MaxFrameRate.SetValue(0.0f);
  MainThreadQueue = new ThreadPool("main only", 0, 0, MainThreadQueueEntries, -1, 0, false);
  InitFrameGraph();
  ASSERT_TRUE(VoiceChatModule::Init(nullptr));
  VoiceChat* chat = new VoiceChat(48000, 1);  // the current chat
  auto* source = new CountingSource;
  // The test's own reference, so that `reads` can still be read whatever the chat does with the
  // source; released below.
  source->AddRef();
  chat->SetCaptureSource(source);
  chat->Start();
  TickFrame();
  TickFrame();
  TickFrame();
  EXPECT_EQ(source->reads, 3);
  VoiceChatModule::Shutdown(nullptr);
  // The chat is still started here, so an unchanged count shows that removing the node is what
  // stopped the ticks.
  TickFrame();  // no node any more
  EXPECT_EQ(source->reads, 3);
  VoiceCounted::Release(source);
  VoiceChat::Release(chat);
  // The frame graph goes down before the queue is deleted, and the global is then cleared so that
  // it does not dangle.
  ShutdownFrameGraph();
  delete MainThreadQueue;
  MainThreadQueue = nullptr;
  SetLogLevelLimit(logLimit);
}

}  // namespace
}  // namespace engine::voicetest
