/*
 * Runs the script-bound members of the session and replication objects through the script VM and
 * checks them against the native objects behind them. The fixture puts a session manager on a fake
 * transport, and the tests read that transport to see what was sent or closed. Connections are
 * made through the connection manager and moved to a state by hand, so no real peer is needed.
 * Members are addressed by numeric id, mostly through the fixture's Call, which also reports
 * whether the thunk raised a script error. Native fields are often written directly between calls
 * to set up a case.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "engine/files.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/path_text.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/support/class_table_channel.h"
#include "platform/scriptvm/member_ref.h"
#include "script/utility/library_classes.h"
#include "script/utility/time_classes.h"
#include "tests/support/test_files.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

// Holds what the tests share: the session manager's fake transport and the four session classes. A
// test that needs a further class defines it in its own body.
class NetSessionClassesTest : public testing_support::ScriptFixture {
 protected:
  // Uses EXPECT because a gtest ASSERT returns from its function and can't be used in a
  // constructor. The manager is created before the classes are registered.
  NetSessionClassesTest() {
    EXPECT_TRUE(SessionManager::CreateWith(&transport));
    connectorClass = Define<ClientReplicaScript>("Connector");
    hostClass = Define<HostReplicaScript>("Host");
    addressClass = Define<PeerAddressScript>("Address");
    sampleClass = Define<LinkSampleScript>("Sample");
  }
  // Drops the script objects first, while the session manager and the classes still exist. The
  // class table channel is destroyed here for all the tests, though just one creates it, so that
  // call has to accept there being none.
  ~NetSessionClassesTest() override {
    objects_.clear();
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    SessionScriptClasses().ReleaseAll(nullptr, false);
  }
  // Makes an empty class by name and lets the Script type register its members on it. The members
  // exist once Register has run, so objects should be created from the returned class, not before.
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = Class(name);
    Script::Register(made.Get());
    return made;
  }
  // Finds the member in the class of the object and runs its thunk with the given arguments. Pass
  // at most four, the size of argv. The thunk's own answer, true when a script error was raised,
  // goes to failed if the caller gave one; the member's answer is returned.
  ScriptValue Call(ScriptObject* object, uint32_t member, std::initializer_list<ScriptValue> args = {},
                   bool* failed = nullptr) {
    ScriptValue argv[4];
    int32_t argc = 0;
    for (const ScriptValue& a : args) argv[argc++] = a;
    ScriptValue result;
    const platform::VmMemberInfo info = vm_.FindMember(ScriptVm::ClassOfObject(object)->Scope(), member);
    EXPECT_EQ(info.kind, platform::VmMemberKind::Method) << std::hex << member;
    // A member without a thunk can't be run, so an empty value goes back and failed keeps what the
    // caller put in it. A caller expecting no error can start it at true to notice a call that
    // never ran.
    if (info.thunk == nullptr) return result;
    const bool answer = vm_.CallThunk(info.thunk, object, argc, argv, &result);
    if (failed != nullptr) *failed = answer;
    return result;
  }

  // The session manager works through this object's address, so it must outlive the manager. As a
  // data member it is destroyed after the destructor body, where SessionManager::Destroy runs.
  testing_support::FakeSessionTransport transport;
  ClassRef connectorClass, hostClass, addressClass, sampleClass;
};

TEST_F(NetSessionClassesTest, AConnectorWithoutAConnectionAnswersNoAndALocalPeerHasAnEmptySample) {
  ScriptRef connector = Object(connectorClass);
  EXPECT_FALSE(Call(connector.Get(), 0x4646b49cu).AsBool());
  EXPECT_FALSE(Call(connector.Get(), 0xf391bc29u).AsBool());
  ScriptRef local;
  PeerRef peer;
  // With isHandle at 0 the value 5 is not a connection handle, so there is no link to take a
  // sample from. The member still answers a sample object, not null.
  peer.isHandle = 0;
  peer.value = 5;
  ASSERT_TRUE(PeerAddressScript::Box(&local, peer));
  const ScriptValue sample = Call(connector.Get(), 0x442cf534u, {ScriptValue::FromObject(local.Get())});
  ASSERT_NE(sample.AsObject(), nullptr);
  EXPECT_FALSE(Call(sample.AsObject(), 0x52ddb65fu).AsBool()) << "an all-zero sample is not fresh";
}

// The connector's two state members read its slot only through a live
// handle: none, a handle below 32, or one whose slot was reused is neither.
TEST_F(NetSessionClassesTest, AConnectorsStateMembersTreatDeadHandlesAsNoConnection) {
  ScriptRef connector = Object(connectorClass);
  ClientReplica* native = ClientReplicaScript::NativeOf(connector.Get());
  ConnectionManager& connections = *SessionManager::GetConnectionManager();
  SmallList8 none;
  const ConnectionHandle live = connections.Connect(0, testing_support::SomePeerEndpoint(), none, {});
  // Names the same slot as the live handle but one generation later, which is how a handle looks
  // when it and the slot's present connection don't belong together.
  const ConnectionHandle reused = MakeConnectionHandle(GenerationOf(live) + 1, SlotIndexOf(live));
  const auto slot = static_cast<int32_t>(SlotIndexOf(live));
  struct Case {
    int32_t state;
    ConnectionHandle handle;
    bool connected, connecting;
  };
  // State 3 counts as connected and state 2 as connecting. 31 is the highest value below the limit
  // of 32. For example, the live handle in state 2 gives connected false and connecting true,
  // while the reused handle gives false for both in either state.
  for (const Case& c : {Case{3, 0, false, false}, Case{3, 31, false, false}, Case{2, live, false, true},
                        Case{3, live, true, false}, Case{2, reused, false, false}, Case{3, reused, false, false}}) {
    // The state goes on the live slot even when the case holds another handle. A lookup that went
    // by slot alone and skipped the generation would therefore answer true for the reused handle
    // and fail here.
    connections.SetSlotState(slot, c.state, 0);
    native->handle = c.handle;
    EXPECT_EQ(Call(connector.Get(), 0x4646b49cu).AsBool(), c.connected) << c.handle << " in state " << c.state;
    EXPECT_EQ(Call(connector.Get(), 0xf391bc29u).AsBool(), c.connecting) << c.handle << " in state " << c.state;
  }
  // Leaves the connector with no connection before teardown destroys it.
  native->handle = 0;
}

// The connector's name is only kept: even a path-like name opens no file.
// Its disconnect closes its own connection (the host hears it stopped) and,
// without one, touches no connection.
TEST_F(NetSessionClassesTest, AConnectorKeepsItsNameAndItsDisconnectClosesItsConnection) {
  ScriptRef connector = Object(connectorClass);
  ClientReplica* native = ClientReplicaScript::NativeOf(connector.Get());
  for (const char* name : {"match one", "../escape.rec", ""}) {
    Call(connector.Get(), 0xf03df84au, {ScriptValue::FromString(name)});
    EXPECT_EQ(native->name.View(), name);
    EXPECT_TRUE(native->recordingName.Empty()) << name;
  }
  // The connector still has no handle here, so the transport must record no disconnect.
  Call(connector.Get(), 0xb393649au);
  EXPECT_TRUE(transport.disconnects.empty());

  ConnectionManager& connections = *SessionManager::GetConnectionManager();
  SmallList8 none;
  const ConnectionHandle handle = connections.Connect(0, testing_support::SomePeerEndpoint(), none, {});
  connections.SetSlotState(static_cast<int32_t>(SlotIndexOf(handle)), 3, 0);
  native->handle = handle;
  Call(connector.Get(), 0xb393649au);
  // Must hold before the next line indexes the first entry.
  ASSERT_EQ(transport.disconnects.size(), 1u);
  EXPECT_EQ(transport.disconnects[0].first, static_cast<int32_t>(SlotIndexOf(handle)));
}

// The host's members that reach one peer: a text goes to that connection,
// a disconnect closes it; an address of no connection reaches nothing. The
// text query opens no socket and answers the empty text; the host holds no
// connection of its own, so its server address is no one.
TEST_F(NetSessionClassesTest, TheHostSendsTextsClosesPeersAndAnswersAnEmptyQuery) {
  ScriptRef host = Object(hostClass);
  ConnectionManager& connections = *SessionManager::GetConnectionManager();
  SmallList8 none;
  const ConnectionHandle handle = connections.Connect(0, testing_support::SomePeerEndpoint(), none, {});
  connections.SetSlotState(static_cast<int32_t>(SlotIndexOf(handle)), 3, 0);
  ASSERT_TRUE(ClassTableChannel::Create(&connections, true));
  ScriptRef peer, local;
  ASSERT_TRUE(PeerAddressScript::Box(&peer, PeerRef{1, handle}));
  // An address that isn't a handle; it serves below as the peer that no text or disconnect may
  // reach.
  ASSERT_TRUE(PeerAddressScript::Box(&local, PeerRef{0, 5}));

  // Empties the record so that the counts below cover just the two text calls.
  transport.sent.clear();
  Call(host.Get(), 0xf03df84au, {ScriptValue::FromObject(local.Get()), ScriptValue::FromString("hello")});
  EXPECT_TRUE(transport.sent.empty());
  Call(host.Get(), 0xf03df84au, {ScriptValue::FromObject(peer.Get()), ScriptValue::FromString("hello")});
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].peer, static_cast<int32_t>(SlotIndexOf(handle)));

  Call(host.Get(), 0xb393649au, {ScriptValue::FromObject(local.Get())});
  EXPECT_TRUE(transport.disconnects.empty());
  Call(host.Get(), 0xb393649au, {ScriptValue::FromObject(peer.Get())});
  ASSERT_EQ(transport.disconnects.size(), 1u);
  EXPECT_EQ(transport.disconnects[0].first, static_cast<int32_t>(SlotIndexOf(handle)));

  const ScriptValue answer = Call(host.Get(), 0xef8ee4eeu, {ScriptValue::FromString("udp://127.0.0.1:0")});
  ASSERT_NE(answer.AsString(), nullptr);
  EXPECT_TRUE(answer.AsString()->Empty());
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->socketIndex, -1) << "a query listens on nothing";
  // The server address is the host's own connection while it is up; a
  // handle of a reused slot, or none, is no one.
  HostReplica* native = HostReplicaScript::NativeOf(host.Get());
  // A second connection, made for the host itself; the one above belonged to the peer that was
  // just disconnected.
  const ConnectionHandle own = connections.Connect(0, testing_support::SomePeerEndpoint(), none, {});
  connections.SetSlotState(static_cast<int32_t>(SlotIndexOf(own)), 3, 0);
  const ConnectionHandle stale = MakeConnectionHandle(GenerationOf(own) + 1, SlotIndexOf(own));
  // Zero and the stale handle both have to give an address with isHandle 0. The live handle comes
  // last and has to come back unchanged as the address value, with isHandle 1.
  for (const ConnectionHandle held : {ConnectionHandle{0}, stale, own}) {
    native->handle = held;
    const ScriptValue server = Call(host.Get(), 0x2d595bedu);
    ASSERT_NE(server.AsObject(), nullptr);
    const PeerRef* address = PeerAddressScript::NativeOf(server.AsObject());
    EXPECT_EQ(address->isHandle, held == own ? 1 : 0) << held;
    if (held == own) {
      EXPECT_EQ(address->value, own);
    }
  }
  native->handle = 0;
}

// The host's hold member keeps one count of the object it was given, and
// lets go of the object it held before.
TEST_F(NetSessionClassesTest, TheHostHoldsTheLastObjectItWasGiven) {
  ScriptRef host = Object(hostClass);
  ScriptRef first = Object(hostClass), second = Object(hostClass);
  // This one count serves as the baseline for second too, since both objects were just made in the
  // same way and nothing else has taken them yet.
  const int32_t before = first->refCount;
  Call(host.Get(), 0x892a7980u, {ScriptValue::FromObject(first.Get())});
  EXPECT_EQ(first->refCount, before + 1);
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->heldObject.Get(), first.Get());
  Call(host.Get(), 0x892a7980u, {ScriptValue::FromObject(second.Get())});
  EXPECT_EQ(first->refCount, before) << "the object held before is released";
  EXPECT_EQ(second->refCount, before + 1);
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->heldObject.Get(), second.Get());
}

// The table has slots 0 to 63. Slot 3 is set, read and cleared, while 64 and -1, the nearest
// values outside on either side, must raise the script error.
TEST_F(NetSessionClassesTest, CallTargetSlotsOutsideTheTableRaiseTheScriptError) {
  ScriptRef connector = Object(connectorClass);
  ScriptRef target = Object(Class("Target"));
  bool failed = false;
  Call(connector.Get(), 0x1cc56e50u, {ScriptValue::FromObject(target.Get()), ScriptValue::FromInt(3)}, &failed);
  EXPECT_FALSE(failed);
  ClientReplica* native = ClientReplicaScript::NativeOf(connector.Get());
  // The native slot yields the target's class, whereas the script member that reads the slot gives
  // back the target object itself.
  EXPECT_EQ(native->core.NetPeer().CallTargetSlot(3)->Get(), ScriptVm::ClassOfObject(target.Get()));
  EXPECT_EQ(Call(connector.Get(), 0x11bd553du, {ScriptValue::FromInt(3)}).AsObject(), target.Get());
  Call(connector.Get(), 0x1cc56e50u, {ScriptValue::FromObject(target.Get()), ScriptValue::FromInt(64)}, &failed);
  EXPECT_TRUE(failed);
  // Clears the raised error so that the next call starts from a clean state and its result is its
  // own.
  vm_.ClearError();
  Call(connector.Get(), 0x11bd553du, {ScriptValue::FromInt(64)}, &failed);
  EXPECT_TRUE(failed);
  vm_.ClearError();
  Call(connector.Get(), 0x1c9144cdu, {ScriptValue::FromInt(-1)}, &failed);
  EXPECT_TRUE(failed);
  vm_.ClearError();
  Call(connector.Get(), 0x1c9144cdu, {ScriptValue::FromInt(3)}, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(native->core.NetPeer().CallTargetSlot(3)->Get(), nullptr);
  EXPECT_EQ(Call(connector.Get(), 0x11bd553du, {ScriptValue::FromInt(3)}).AsObject(), nullptr);
}

// SetProperty answers false when no error was raised, and it does so for a refused mode as well.
// Whether a value was taken shows just in the native mode and in the transport's flag, which mode
// 2 turns on and mode 1 turns off.
TEST_F(NetSessionClassesTest, TheHostsModeTakesOneToFiveOnly) {
  ScriptRef host = Object(hostClass);
  HostReplica* native = HostReplicaScript::NativeOf(host.Get());
  ScriptValue mode = ScriptValue::FromInt(2);
  EXPECT_FALSE(vm_.SetProperty(host.Get(), 0xaa2c1adau, &mode));
  EXPECT_EQ(native->mode, 2);
  EXPECT_TRUE(transport.globalFlag);
  ScriptValue one = ScriptValue::FromInt(1);
  EXPECT_FALSE(vm_.SetProperty(host.Get(), 0xaa2c1adau, &one));
  EXPECT_FALSE(transport.globalFlag);
  // Mode 7 is out of range and is dropped silently: the mode stays at 1 and the flag stays off.
  ScriptValue seven = ScriptValue::FromInt(7);
  EXPECT_FALSE(vm_.SetProperty(host.Get(), 0xaa2c1adau, &seven));
  EXPECT_EQ(native->mode, 1);
  EXPECT_FALSE(transport.globalFlag);
  ScriptValue read;
  vm_.GetProperty(host.Get(), 0xaa2c1adau, &read);
  EXPECT_EQ(read.AsInt(), 1);
}


TEST_F(NetSessionClassesTest, SmallObjectsCopyTheirAddressKeepTheirPairAndOpenNothingByName) {
  // Both remote objects that keep an address object hand out a new copy:
  // writing the one returned leaves the object's own address as it was.
  ScriptRef moded = Object(Define<ModedRemoteObjectScript>("Moded"));
  ScriptRef recorded = Object(Define<PlaybackRemoteObjectScript>("RecordedPeer"));
  ASSERT_NE(ModedRemoteObjectScript::NativeOf(moded.Get()), nullptr);
  ASSERT_NE(PlaybackRemoteObjectScript::NativeOf(recorded.Get()), nullptr);
  // Plain pointers, good for as long as moded and recorded keep their address objects alive.
  const std::pair<ScriptObject*, ScriptObject*> holders[] = {
      {moded.Get(), ModedRemoteObjectScript::NativeOf(moded.Get())->address.Get()},
      {recorded.Get(), PlaybackRemoteObjectScript::NativeOf(recorded.Get())->address.Get()},
  };
  for (const auto& [holder, own] : holders) {
    ASSERT_NE(own, nullptr);
    // Written after the holder was built, so the copy has to be taken at the time of the call. The
    // own address is set to 9, the copy reads 9, the copy is changed to 4, and the own address
    // must still read 9.
    PeerAddressScript::NativeOf(own)->value = 9;
    const ScriptValue address = Call(holder, 0xa35a248eu);
    ASSERT_NE(address.AsObject(), nullptr);
    EXPECT_NE(address.AsObject(), own) << "a copy";
    EXPECT_EQ(PeerAddressScript::NativeOf(address.AsObject())->value, 9u);
    PeerAddressScript::NativeOf(address.AsObject())->value = 4;
    EXPECT_EQ(PeerAddressScript::NativeOf(own)->value, 9u);
  }

  ScriptRef playback = Object(Define<RecordingPlaybackScript>("Playback"));
  for (const char* name : {"", "session.rec"}) {
    EXPECT_EQ(Call(playback.Get(), 0x827c793du, {ScriptValue::FromString(name)}).AsObject(), nullptr);
  }

  ScriptRef pair = Object(Define<PairContainerScript>("Pair"));
  ScriptRef a = Object(Class("A"));
  ScriptRef b = Object(Class("B"));
  Call(pair.Get(), 0xc9f2dd98u, {ScriptValue::FromObject(a.Get()), ScriptValue::FromObject(b.Get())});
  EXPECT_EQ(PairContainerScript::NativeOf(pair.Get())->first.Get(), a.Get());
  EXPECT_EQ(PairContainerScript::NativeOf(pair.Get())->second.Get(), b.Get());
  // Starts at true so that the check below passes only if the thunk ran and reported no error.
  bool failed = true;
  // 63 is the last valid slot, so this covers the upper edge from the inside.
  Call(pair.Get(), 0x1cc56e50u, {ScriptValue::FromObject(a.Get()), ScriptValue::FromInt(63)}, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(Call(pair.Get(), 0x11bd553du, {ScriptValue::FromInt(63)}).AsObject(), a.Get());
  Call(pair.Get(), 0x1c9144cdu, {ScriptValue::FromInt(63)});
  EXPECT_EQ(Call(pair.Get(), 0x11bd553du, {ScriptValue::FromInt(63)}).AsObject(), nullptr);
  Call(pair.Get(), 0x11bd553du, {ScriptValue::FromInt(-1)}, &failed);
  EXPECT_TRUE(failed) << "a slot outside 0..63 raises the script error";
}


// The remote object with a mode has no session clock and no connection of
// its own: each of its times is a new time value of 0, and a remote call
// through it is taken for the call's length, released and sends nothing.
// Each member checks its argument count.
TEST_F(NetSessionClassesTest, TheModedRemoteObjectAnswersNewTimesAndTakesARemoteCall) {
  ClassRef timeClass = Class("TimePoint");
  // Registers the test's class as the library's time class, so the values the time members make
  // can be recognised by their class.
  script::SetUpLibraryClass(script::kTimePointClass, timeClass.Get());
  ClassLayout* layout = nullptr;
  ClassRef targetClass = Class("Target", &layout);
  platform::MemberInfo& hit = layout->AddMember("hit", platform::MethodMember, ScriptType::Void());
  hit.AddAttribute(net_attributes::RemoteMethod);
  hit.parameters.push_back({EngineString("damage"), ScriptType::Int()});
  ScriptRef target = Object(targetClass);
  ScriptRef message;
  // Packs the target, the method name and the argument 4 into one call object, which is what the
  // remote call member takes.
  ASSERT_TRUE(MemberRef::CreateCall(&vm_, target.Get(), "hit", {ScriptValue::FromInt(4)}, &message));
  ScriptRef moded = Object(Define<ModedRemoteObjectScript>("Moded"));

  struct Case {
    uint32_t member;
    bool takesCall;
  };
  for (const Case& c : {Case{0x2e60434cu, false}, Case{0xb0e852e0u, false}, Case{0x8e9eb028u, true}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.member);
    // The call object is the one argument of a remote call; the times take
    // none, and the other count is refused.
    ScriptValue argv[1] = {ScriptValue::FromObject(message.Get())};
    // Read after argv is built, so whatever argv holds is part of both counts and the comparison
    // shows just what the member kept.
    const int32_t counted = message->refCount;
    const int32_t goodCount = c.takesCall ? 1 : 0;
    // The thunk is run directly because the test passes a wrong argument count on purpose, with
    // argv holding a real value even when the count given is 0.
    const platform::VmMemberInfo info = vm_.FindMember(ScriptVm::ClassOfObject(moded.Get())->Scope(), c.member);
    ASSERT_EQ(info.kind, platform::VmMemberKind::Method) << "the member is bound";
    ASSERT_NE(info.thunk, nullptr);
    ScriptValue first;
    EXPECT_FALSE(vm_.CallThunk(info.thunk, moded.Get(), goodCount, argv, &first));
    if (c.takesCall) {
      EXPECT_EQ(first.AsObject(), nullptr);
      EXPECT_EQ(message->refCount, counted) << "the call's reference is released";
      EXPECT_TRUE(transport.sent.empty());
    } else {
      ASSERT_NE(first.AsObject(), nullptr);
      EXPECT_EQ(ScriptVm::ClassOfObject(first.AsObject()), timeClass.Get());
      // Starts at 1 so that a read which wrote nothing can't pass for a time of 0.
      uint64_t time = 1;
      ASSERT_TRUE(script::ReadScriptTimePoint(first.AsObject(), &time));
      EXPECT_EQ(time, 0u);
      const ScriptValue second = Call(moded.Get(), c.member);
      EXPECT_NE(second.AsObject(), first.AsObject()) << "a new value each time";
    }
    ScriptValue wrong;
    // Turns the count around: 0 arguments for the remote call, 1 for the time members.
    EXPECT_TRUE(vm_.CallThunk(info.thunk, moded.Get(), 1 - goodCount, argv, &wrong)) << "the count is checked";
  }
  // Takes back the registration made at the top, so the library doesn't go on naming a class that
  // belongs to this test.
  script::UnregisterLibraryClass(script::kTimePointClass);
}

TEST_F(NetSessionClassesTest, TheHubCopiesOutItsCreatorAndRefusesAMissingHandler) {
  ScriptRef hub = Object(Define<ReplicaHubScript>("Hub"));
  HubReplica* native = ReplicaHubScript::NativeOf(hub.Get());
  ASSERT_NE(native, nullptr);
  // No connection is made in this test, so 0x45 has to come back as a plain copy of the field,
  // without a lookup of a live peer.
  native->creator = PeerRef{1, 0x45};
  const ScriptValue creator = Call(hub.Get(), 0xd186a4ecu);
  ASSERT_NE(creator.AsObject(), nullptr);
  EXPECT_EQ(PeerAddressScript::NativeOf(creator.AsObject())->value, 0x45u);
  ScriptRef watched = Object(Class("Watched"));
  bool failed = true;
  // The second argument is an empty value in place of a handler. The hub turns it down without a
  // script error, and the listener lists must all stay empty.
  Call(hub.Get(), 0xac7a6ceau, {ScriptValue::FromObject(watched.Get()), ScriptValue()}, &failed);
  EXPECT_FALSE(failed);
  for (const auto& list : native->fieldListeners) EXPECT_TRUE(list.empty());
  EXPECT_EQ(Call(hub.Get(), 0x1e9c3802u).AsObject(), nullptr);
  EXPECT_FALSE(Call(hub.Get(), 0xeeb05bb6u).AsBool());
  // The member answers from this native field: false before it is set, true after.
  native->ready = 1;
  EXPECT_TRUE(Call(hub.Get(), 0xeeb05bb6u).AsBool());
  // A hub with no owner sends nothing.
  Call(hub.Get(), 0x8e9eb028u, {ScriptValue()}, &failed);
  EXPECT_FALSE(failed);
  // The fixture's destructor releases the session classes but not the registry ones, so this test
  // does that itself.
  RegistryScriptClasses().ReleaseAll(nullptr, false);
}

}  // namespace
}  // namespace engine
