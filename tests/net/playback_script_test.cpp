// Scripts start and stop a recording's playback through the playback class
// and reach the recorded peer; recorded calls run on the objects scripts
// put in the playback's slots.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/replica_core.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/support/net_object_registry.h"
#include "net/support/net_playback.h"
#include "net/support/script/net_file_objects.h"
#include "net/support/class_table_channel.h"
#include "platform/scriptvm/member_ref.h"
#include "script/utility/byte_reader.h"
#include "tests/net/playback_support.h"
#include "engine/log_capture.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using namespace playbacktest;

// The first argument of each recorded call that was played, in order. Calls carry different
// numbers, so the list shows which of them ran.
std::vector<int32_t> g_hits;
// What a recorded call's script does next (once).
std::function<void()> g_onHit;

// Sets up the session manager on a fake transport, the script classes, and an invoker that notes
// calls instead of running script. The manager and the invoker are process-wide, so the destructor
// has to undo them for the next test.
class PlaybackScriptTest : public testing_support::ScriptFixture {
 protected:
  PlaybackScriptTest() {
    EXPECT_TRUE(SessionManager::CreateWith(&transport));
    playbackClass = Define<RecordingPlaybackScript>("Playback");
    Define<PlaybackRemoteObjectScript>("PlaybackPeer");
    Define<PeerAddressScript>("Address");
    Define<net_script::ByteArrayScript>("Bytes");
    Define<ByteReaderScript>("Reader");
    ClassLayout* layout = nullptr;
    targetClass = Class("Target", &layout);
    // The target has one remote method taking an int, which is the shape CallPayload encodes.
    platform::MemberInfo& hit = layout->AddMember("hit", platform::MethodMember, ScriptType::Void());
    hit.AddAttribute(net_attributes::RemoteMethod);
    hit.parameters.push_back({EngineString("damage"), ScriptType::Int()});
    g_hits.clear();
    SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue* arguments, EngineString*) {
      g_hits.push_back(arguments[0].AsInt());
      // The hook is emptied before it runs. A hook that restarts the playback would otherwise fire
      // again on the new recording's first call.
      if (g_onHit) std::exchange(g_onHit, nullptr)();
      return true;
    });
  }
  ~PlaybackScriptTest() override {
    SetRemoteCallInvoker(nullptr);
    // The hook captures a test's locals by reference, and those are gone by now.
    g_onHit = nullptr;
    // Script objects, playbacks among them, are released while the session manager still exists.
    objects_.clear();
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    SessionScriptClasses().ReleaseAll(nullptr, false);
    // These class handles are static and would carry their references past this fixture.
    net_script::ByteArrayScript::Handle().ref.Release();
    ByteReaderScript::Handle().ref.Release();
  }
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = Class(name);
    Script::Register(made.Get());
    return made;
  }
  // Calls a method by its member number, as a script would, with at most four arguments. `failed`
  // is set to true when the call raises a script error.
  ScriptValue Call(ScriptObject* object, uint32_t member, std::initializer_list<ScriptValue> args = {},
                   bool* failed = nullptr) {
    ScriptValue argv[4];
    int32_t argc = 0;
    for (const ScriptValue& a : args) argv[argc++] = a;
    ScriptValue result;
    const platform::VmMemberInfo info = vm_.FindMember(ScriptVm::ClassOfObject(object)->Scope(), member);
    EXPECT_EQ(info.kind, platform::VmMemberKind::Method) << std::hex << member;
    // Without a thunk the result is empty and `failed` keeps its old value, so callers set it
    // beforehand to the answer that would fail their check.
    if (info.thunk == nullptr) return result;
    const bool answer = vm_.CallThunk(info.thunk, object, argc, argv, &result);
    if (failed != nullptr) *failed = answer;
    return result;
  }
  // A recorded call of the target's remote method with one argument.
  BitPayload CallPayload(int32_t damage) {
    return Payload([&](BitWriter* w) {
      w->WriteInt32B(kCallTargetKey, 8, 3);
      RemoteCall call;
      call.target = ClassOrObjectRef::FromClass(targetClass);
      // The path has a single entry, the method's index in the class layout doubled: index 1 would
      // be pushed as 2.
      call.path.Push(static_cast<uint32_t>(platform::FindLayout(targetClass.Get())->FindMember("hit")) * 2);
      call.arguments.push_back(ScriptValue::FromInt(damage));
      EXPECT_TRUE(WriteRemoteCall(kCallRecordKey, w, call, nullptr));
    });
  }
  // Copies the frames' bytes into a script byte array, so the returned reference owns a recording
  // that no longer depends on `frames`.
  ScriptRef Recording(const std::vector<RecordedFrame>& frames) {
    const std::string bytes = RecordingBytes(frames);
    ScriptRef file;
    EXPECT_TRUE(net_script::ByteArrayScript::Box(
        &file, net_script::FileBytes{std::vector<uint8_t>(bytes.begin(), bytes.end())}));
    return file;
  }
  // Stands for the end of one frame, when a started playback takes its turn. The tests expect one
  // batch a step even where recorded times lie 50 ms apart, as with 40 and 90.
  void Step() { SessionManager::GetConnectionManager()->AfterFrameUpdate().Invoke(); }

  testing_support::FakeSessionTransport transport;
  ClassRef playbackClass, targetClass;
  KeepingFactory factory;
};

TEST_F(PlaybackScriptTest, AStartPlaysIntoANewTableAndAStopDestroysItWhileThePeerKeepsItsAddress) {
  std::vector<RecordedFrame> frames{Frame(40), Frame(90)};
  AddCreate(&frames[0], 1, 5);
  // Each call's argument is ten times its slot, giving 30, 640 and 90, so a hit tells which slot
  // it came from.
  for (uint32_t slot : {3u, 64u, 9u}) {
    RecordedCommand* c = frames[1].add_commands();
    c->set_kind(recording::RemoteCall);
    c->mutable_remotecall()->set_targetid(slot);
    *c->mutable_remotecall()->mutable_payload() = CallPayload(static_cast<int32_t>(slot) * 10);
  }
  ScriptRef playback = Object(playbackClass);
  RecordingPlayback* native = RecordingPlaybackScript::NativeOf(playback.Get());
  ScriptRef target = Object(targetClass);
  bool failed = false;
  // Puts the target into slot 3. Slot 64 is refused below, and a read of slot 3 then returns the
  // same object.
  Call(playback.Get(), 0x1cc56e50u, {ScriptValue::FromObject(target.Get()), ScriptValue::FromInt(3)}, &failed);
  EXPECT_FALSE(failed);
  Call(playback.Get(), 0x1cc56e50u, {ScriptValue::FromObject(target.Get()), ScriptValue::FromInt(64)}, &failed);
  EXPECT_TRUE(failed) << "slot 64 raises the script error";
  EXPECT_EQ(Call(playback.Get(), 0x11bd553du, {ScriptValue::FromInt(3)}).AsObject(), target.Get());

  // Raised by hand so that the start can be seen to clear it; the stop further down sets it again.
  transport.globalFlag = true;
  ScriptRef recording = Recording(frames);
  const ScriptValue peer = Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(recording.Get())});
  ASSERT_NE(peer.AsObject(), nullptr);
  // Holds the peer beyond the stop, since its address is asked for afterwards.
  ScriptRef peerObject(peer.AsObject());
  EXPECT_FALSE(transport.globalFlag);
  NetObjectRegistry* first = native->Registry();
  ASSERT_NE(first, nullptr);
  // The table exists only once the playback has started, and the type must be in it before the
  // first step plays the creation.
  ASSERT_NE(first->RegisterType(TestType(&factory)), 0u);
  recording = ScriptRef();  // the playback keeps its own bytes
  LogCapture log;
  // One step for each of the two batches: the first creates object 1, the second holds the three
  // calls.
  Step();
  Step();
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{1}));
  EXPECT_EQ(g_hits, (std::vector<int32_t>{30})) << "slot 64 is skipped, slot 9 is empty";
  // The played call is traced by its target's class and member path.
  bool traced = false;
  for (const LogEntry& entry : log.Entries()) {
    traced = traced || (entry.level == 2 && entry.arguments.size() == 2 && entry.arguments[0] == "Target" &&
                        entry.arguments[1].find("hit") != std::string::npos);
  }
  EXPECT_TRUE(traced);
  EXPECT_EQ(first->DueTime(), 90);

  // A second start replaces the table: its objects are destroyed.
  ScriptRef again = Recording({Frame(1)});
  // This destroys the table `first` points to, so that pointer must not be used from here on.
  Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(again.Get())});
  EXPECT_EQ(factory.destroyed, (std::vector<uint32_t>{1}));
  Call(playback.Get(), 0x57540dd4u);
  EXPECT_EQ(native->Registry(), nullptr);
  EXPECT_TRUE(transport.globalFlag);
  const ScriptValue address = Call(peerObject.Get(), 0xa35a248eu);
  ASSERT_NE(address.AsObject(), nullptr);
  ASSERT_NE(PeerAddressScript::NativeOf(address.AsObject()), nullptr);
  EXPECT_EQ(PlaybackRemoteObjectScript::NativeOf(peerObject.Get())->GetTime(), 0u);
}

TEST_F(PlaybackScriptTest, AReaderPlaysAsAFileDoesAndItsStreamIsKeptWhileInUse) {
  std::vector<RecordedFrame> frames{Frame(40)};
  AddCreate(&frames[0], 7, 5);
  const std::string bytes = RecordingBytes(frames);
  auto stream = std::make_shared<MemoryStream>();
  ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
  // Writing left the position at the end; the playback has to read from the beginning.
  ASSERT_EQ(stream->Seek(0), 0);
  // Taken before the move below. It watches the stream without keeping it alive.
  std::weak_ptr<ByteStream> watched = stream;
  ScriptRef reader = NewByteReaderObject(std::move(stream));
  ASSERT_TRUE(reader);

  ScriptRef playback = Object(playbackClass);
  RecordingPlayback* native = RecordingPlaybackScript::NativeOf(playback.Get());
  Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(reader.Get())});
  ASSERT_NE(native->Registry(), nullptr);
  ASSERT_NE(native->Registry()->RegisterType(TestType(&factory)), 0u);
  // Drops the script's hold on the reader, so a stream that is still alive must be held by the
  // playback.
  reader = ScriptRef();
  EXPECT_FALSE(watched.expired()) << "the playback counts the reader's stream";
  Step();
  Step();
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{7}));
  Call(playback.Get(), 0x57540dd4u);
  EXPECT_TRUE(watched.expired()) << "a stopped playback lets the stream go";
}

TEST_F(PlaybackScriptTest, APlaybackOutlivingTheSessionManagerLeavesItsGoneSessionAlone) {
  ScriptRef playback = Object(playbackClass);
  ScriptRef recording = Recording({Frame(1)});
  Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(recording.Get())});
  RecordingPlayback* native = RecordingPlaybackScript::NativeOf(playback.Get());
  ASSERT_NE(native->Registry(), nullptr);
  EXPECT_NE(native->Registry()->updateCallbackKey, NoCallbackKey);
  // The playback is still running and its registry still has a callback key from this manager.
  SessionManager::Destroy();
  // A stop normally sets this flag, as the first test shows, so starting from false would expose a
  // write to the old transport.
  transport.globalFlag = false;
  native->Session()->SetMode(2);
  Call(playback.Get(), 0x57540dd4u);
  EXPECT_FALSE(transport.globalFlag) << "the stopped session's flag is not touched";
  EXPECT_EQ(native->Registry(), nullptr);
}

// A recording cannot be called back: a remote call to its peer is taken and
// released, and nothing goes out or runs here.
TEST_F(PlaybackScriptTest, ARemoteCallToTheRecordedPeerIsTakenAndSendsNothing) {
  ScriptRef playback = Object(playbackClass);
  ScriptRef recording = Recording({Frame(1)});
  const ScriptValue peer = Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(recording.Get())});
  ASSERT_NE(peer.AsObject(), nullptr);
  ScriptRef peerObject(peer.AsObject());
  ScriptRef target = Object(targetClass);
  ScriptRef call;
  ASSERT_TRUE(MemberRef::CreateCall(&vm_, target.Get(), "hit", {ScriptValue::FromInt(4)}, &call));
  // The count is taken before the call and must be the same after it, which shows that the peer
  // kept no reference.
  const int32_t counted = call->refCount;
  bool failed = true;
  Call(peerObject.Get(), 0x8e9eb028u, {ScriptValue::FromObject(call.Get())}, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(call->refCount, counted);
  // A step gives anything queued the chance to go out or run before both lists are checked.
  Step();
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_TRUE(g_hits.empty());
  Call(peerObject.Get(), 0x8e9eb028u, {}, &failed);
  EXPECT_TRUE(failed) << "the argument count is checked";
  Call(playback.Get(), 0x57540dd4u);
}

// A recorded call whose script stops or restarts the playback: the rest of
// the stopped recording plays nothing, and a restarted one plays on the next
// step.
TEST_F(PlaybackScriptTest, ARecordedCallStoppingOrRestartingItsOwnPlaybackEndsThatPlaybackThere) {
  // The first frame is listed twice below and gets two calls, numbered 1 and 2 by its command
  // count; the second frame's only call is numbered 1 again. A 2 or a second 1 in the hits would
  // mean the old recording played on.
  std::vector<RecordedFrame> frames{Frame(40), Frame(90)};
  for (RecordedFrame* frame : {&frames[0], &frames[0], &frames[1]}) {
    RecordedCommand* c = frame->add_commands();
    c->set_kind(recording::RemoteCall);
    c->mutable_remotecall()->set_targetid(3);
    *c->mutable_remotecall()->mutable_payload() = CallPayload(frame->commands_size());
  }
  std::vector<RecordedFrame> next{Frame(5)};
  RecordedCommand* c = next[0].add_commands();
  c->set_kind(recording::RemoteCall);
  c->mutable_remotecall()->set_targetid(3);
  *c->mutable_remotecall()->mutable_payload() = CallPayload(70);

  ScriptRef playback = Object(playbackClass);
  RecordingPlayback* native = RecordingPlaybackScript::NativeOf(playback.Get());
  ScriptRef target = Object(targetClass);
  // Set once for both passes: the slot keeps its object across stops and starts.
  Call(playback.Get(), 0x1cc56e50u, {ScriptValue::FromObject(target.Get()), ScriptValue::FromInt(3)});
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "stop");
    g_hits.clear();
    ScriptRef recording = Recording(frames);
    Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(recording.Get())});
    ScriptRef again = Recording(next);
    // Runs inside the step, from within the recorded call, so the table is replaced or dropped
    // while its batch is being played.
    g_onHit = [&] {
      if (restart) {
        Call(playback.Get(), 0x23142dfcu, {ScriptValue::FromObject(again.Get())});
      } else {
        Call(playback.Get(), 0x57540dd4u);
      }
    };
    transport.globalFlag = false;
    Step();
    EXPECT_EQ(g_hits, std::vector<int32_t>{1}) << "the batch's second call is not played";
    // A stop leaves the flag set, while a restart ends with a start, which clears it.
    EXPECT_EQ(transport.globalFlag, !restart);
    // Two more steps give the stopped recording's second frame the chance to show up, and the
    // restarted one time to play its call numbered 70.
    Step();
    Step();
    if (restart) {
      ASSERT_NE(native->Registry(), nullptr);
      EXPECT_EQ(g_hits, (std::vector<int32_t>{1, 70})) << "the new recording plays";
      // Ends the restarted playback before the test's locals go away.
      Call(playback.Get(), 0x57540dd4u);
    } else {
      EXPECT_EQ(native->Registry(), nullptr);
      EXPECT_EQ(g_hits, std::vector<int32_t>{1});
    }
  }
}

}  // namespace
}  // namespace engine
