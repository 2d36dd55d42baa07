/*
 * Checks the native values that session script classes attach to their script objects. The tests
 * register wrapper classes on a fresh VM, create objects from them and read the natives back
 * through NativeOf. The fixture installs an environment around that VM, because some natives make
 * further script objects while they are built. Class handles are weak and shared beyond one test,
 * so a class must be defined and kept before anything boxes its values, and teardown releases the
 * handles while the environment is still installed.
 */
#include <gtest/gtest.h>

#include "net/replication/replica_object.h"
#include "net/session/session_script_parts.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class SessionScriptPartsTest : public ::testing::Test {
 protected:
  // Expects one native size and alignment for wrappers of plain values and of counted natives
  // alike, whatever the wrapped type measures. The checks are EXPECT because gtest's ASSERT macros
  // return without a value and so don't compile in a function that returns a ClassRef.
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    EXPECT_EQ(made->NativeSize(), NativeHolderSize);
    EXPECT_EQ(made->NativeAlignment(), 8u);
    return made;
  }
  // The class may be a temporary, as in NewObject(Define<...>(...)): it lives until the end of the
  // full expression, so it outlasts the creation.
  ScriptRef NewObject(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  void SetUp() override { previous_ = SetScriptEnvironment(&environment_); }
  void TearDown() override {
    // Runs after the test body's own references have gone, but before vm_ and environment_ are
    // destroyed, since gtest calls TearDown ahead of the fixture's destructor.
    SessionScriptClasses().ReleaseAll(nullptr, false);
    SetScriptEnvironment(previous_);
  }

  // Declared ahead of environment_, which is built on its address: members are destroyed in
  // reverse order, so the VM goes last.
  ScriptVm vm_;
  // Natives that box values make their objects through the environment's VM.
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

TEST_F(SessionScriptPartsTest, ValueClassesHoldTheirDefaultsAndMarkersOneCount) {
  ScriptRef address = NewObject(Define<PeerAddressScript>("PeerAddress"));
  // Points at the native held by address, so address has to stay alive until the last check of
  // this test, which reads through peer again.
  const PeerRef* peer = PeerAddressScript::NativeOf(address.Get());
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->isHandle, 0);
  EXPECT_EQ(peer->value, 0xffffffffu);  // no id
  ScriptRef sample = NewObject(Define<LinkSampleScript>("LinkSample"));
  ASSERT_NE(LinkSampleScript::NativeOf(sample.Get()), nullptr);
  EXPECT_EQ(LinkSampleScript::NativeOf(sample.Get())->valid, 0);
  ScriptRef text = NewObject(Define<TextBufferScript>("Text"));
  ASSERT_NE(TextBufferScript::NativeOf(text.Get()), nullptr);
  EXPECT_TRUE(TextBufferScript::NativeOf(text.Get())->Empty());

  const ClassRef markerA = Define<SessionMarkerAScript>("MarkerA");
  const ClassRef markerB = Define<SessionMarkerBScript>("MarkerB");
  ScriptRef a = NewObject(markerA);
  ScriptRef b = NewObject(markerB);
  ASSERT_NE(SessionMarkerAScript::NativeOf(a.Get()), nullptr);
  EXPECT_TRUE(SessionMarkerAScript::NativeOf(a.Get())->text.Empty());  // a link identity, all zero
  ASSERT_NE(SessionMarkerBScript::NativeOf(b.Get()), nullptr);
  EXPECT_EQ(SessionMarkerBScript::NativeOf(b.Get())->RefCount(), 1);
  ScriptRef c = NewObject(Define<SessionMarkerCScript>("MarkerC"));
  ASSERT_NE(SessionMarkerCScript::NativeOf(c.Get()), nullptr);
  EXPECT_EQ(SessionMarkerCScript::NativeOf(c.Get())->RefCount(), 1);
  // Each object holds a value of its own.
  ScriptRef other = NewObject(Define<PeerAddressScript>("PeerAddress2"));
  PeerAddressScript::NativeOf(other.Get())->value = 5;
  EXPECT_EQ(peer->value, 0xffffffffu);
}

TEST_F(SessionScriptPartsTest, AReceivedReplicaBoxesACopyOfItsCreator) {
  ReplicaObject replica;
  replica.creator = PeerRef::FromSigned(37);
  ScriptRef boxed;
  EXPECT_FALSE(replica.BoxCreator(&boxed)) << "no peer-address class yet";
  // Held in a local until the end: with the only reference dropped, the weak handle could be empty
  // again and BoxCreator would have no class to box into.
  const ClassRef addressClass = Define<PeerAddressScript>("PeerAddress");
  ASSERT_TRUE(replica.BoxCreator(&boxed));
  // Changed after boxing on purpose: had the box shared the replica's value, the last check would
  // read 2 instead of 37.
  replica.creator.value = 2;
  const PeerRef* copy = PeerAddressScript::NativeOf(boxed.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->isHandle, 1);
  EXPECT_EQ(copy->value, 37u) << "a copy, not the replica's own value";
}

TEST_F(SessionScriptPartsTest, ReplicasAndViewsHoldTheirInterfaceAndOneCountOfTheirNative) {
  const ClassRef clientClass = Define<ClientReplicaScript>("ClientReplica");
  ScriptRef client = NewObject(clientClass);
  ScriptClientReplica* native = ClientReplicaScript::NativeOf(client.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->weakSelf.Get(), client.Get());
  EXPECT_EQ(native->handle, 0u);  // no connection
  EXPECT_EQ(native->callbackKeys[0], NoCallbackKey);
  EXPECT_EQ(native->callbackKeys[1], NoCallbackKey);
  EXPECT_EQ(native->peer.value, 0xffffffffu);
  // The part holds the replica's script side, which is what the frame
  // functions read an object of the replica class as; it is not the
  // object's start.
  ReplicaScriptSide* side = client.GetNativeAs<ReplicaScriptSide>();
  EXPECT_EQ(side, static_cast<ReplicaScriptSide*>(native));
  // The casts to void* matter. Compared as typed pointers, native would be converted to its
  // ReplicaScriptSide base first and the two would come out equal; as raw addresses they show the
  // base's offset.
  EXPECT_NE(static_cast<void*>(side), static_cast<void*>(native));
  EXPECT_EQ(side->FrameLink(), nullptr);

  ScriptRef host = NewObject(Define<HostReplicaScript>("HostReplica"));
  ASSERT_NE(HostReplicaScript::NativeOf(host.Get()), nullptr);
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->weakSelf.Get(), host.Get());
  EXPECT_EQ(HostReplicaScript::NativeOf(host.Get())->mode, 1);  // the host's first role
  EXPECT_TRUE(IsHostReplicaActive());

  ScriptRef view = NewObject(Define<ConnectionViewScript>("ConnectionView"));
  ScriptRef remote = NewObject(Define<RemoteNetObjectScript>("RemoteObject"));
  ScriptConnectionView* v = ConnectionViewScript::NativeOf(view.Get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->weakSelf.Get(), view.Get());
  EXPECT_EQ(v->handle, 0u);
  EXPECT_EQ(view.GetNativeAs<RemoteObjectSide>(), static_cast<RemoteObjectSide*>(v));
  ASSERT_NE(RemoteNetObjectScript::NativeOf(remote.Get()), nullptr);
  EXPECT_EQ(RemoteNetObjectScript::NativeOf(remote.Get())->weakSelf.Get(), remote.Get());
  // One class is never read as another of the same shape.
  EXPECT_EQ(RemoteNetObjectScript::NativeOf(view.Get()), nullptr);
  // A mismatched class gives null, the same answer as a null object, so a caller can test the
  // result instead of checking the class first.
  EXPECT_EQ(ClientReplicaScript::NativeOf(host.Get()), nullptr);
  EXPECT_EQ(ClientReplicaScript::NativeOf(nullptr), nullptr);

  // Another count on the native outlives the object's part.
  native->AddRef();
  // Drops the only script reference. The count goes from 2 (the object's and the one just added)
  // to 1, and the native survives with its weak link to the object now empty.
  client.Reset();
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->weakSelf.Get(), nullptr);
  // Gives back the count added above. It is the last one, so native must not be touched after
  // this.
  ScriptClientReplica::Release(native);
}

TEST_F(SessionScriptPartsTest, RemoteObjectsAndContainersStartEmpty) {
  const ClassRef addressClass = Define<PeerAddressScript>("PeerAddress");  // kept: the handle is weak
  // Building this native also makes a peer-address object for its address field, which is why
  // addressClass is defined first.
  ScriptRef moded = NewObject(Define<ModedRemoteObjectScript>("ModedRemote"));
  ScriptModedRemoteObject* native = ModedRemoteObjectScript::NativeOf(moded.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->mode, 0);
  // An address object of its own: no peer.
  const PeerRef* address = PeerAddressScript::NativeOf(native->address.Get());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->isHandle, 0);
  EXPECT_EQ(address->value, 0xffffffffu);
  // The handle still resolves although the ClassRef returned by Define was a temporary; moded, an
  // object of that class, is alive here.
  ScriptRef other = NewObject(ModedRemoteObjectScript::Handle().Get());
  EXPECT_NE(ModedRemoteObjectScript::NativeOf(other.Get())->address.Get(), native->address.Get());

  ScriptRef played = NewObject(Define<PlaybackRemoteObjectScript>("PlayedRemote"));
  ASSERT_NE(PlaybackRemoteObjectScript::NativeOf(played.Get()), nullptr);
  EXPECT_EQ(PlaybackRemoteObjectScript::NativeOf(played.Get())->objectTable.Get(), nullptr);
  EXPECT_EQ(PlaybackRemoteObjectScript::NativeOf(played.Get())->flag, 0);
  EXPECT_EQ(PlaybackRemoteObjectScript::NativeOf(played.Get())->RefCount(), 1);
  // The recorded peer's address is an object of its own, holding no peer.
  const ScriptRef& playedAddress = PlaybackRemoteObjectScript::NativeOf(played.Get())->address;
  const PeerRef* recorded = PeerAddressScript::NativeOf(playedAddress.Get());
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->isHandle, 0);
  EXPECT_EQ(recorded->value, 0xffffffffu);
  EXPECT_NE(playedAddress.Get(), native->address.Get());
  ScriptRef playback = NewObject(Define<RecordingPlaybackScript>("Playback"));
  ASSERT_NE(RecordingPlaybackScript::NativeOf(playback.Get()), nullptr);
  EXPECT_EQ(RecordingPlaybackScript::NativeOf(playback.Get())->RefCount(), 1);
  ScriptRef pair = NewObject(Define<PairContainerScript>("PairContainer"));
  ASSERT_NE(PairContainerScript::NativeOf(pair.Get()), nullptr);
  EXPECT_FALSE(PairContainerScript::NativeOf(pair.Get())->first);
  EXPECT_FALSE(PairContainerScript::NativeOf(pair.Get())->second);
}

TEST_F(SessionScriptPartsTest, TheSelfHookOnADestroyedReplicaChangesNothing) {
  const ClassRef clientClass = Define<ClientReplicaScript>("ClientReplica");
  ScriptRef object = NewObject(clientClass);
  ScriptClientReplica* native = ClientReplicaScript::NativeOf(object.Get());
  ASSERT_NE(native, nullptr);
  // Creation already linked the native to its object. Clearing the link first makes a hook that
  // wrongly sets it again visible in the check below.
  native->weakSelf.Release();
  // Set by hand, so the object only looks destroyed: object still holds it and its native is
  // intact.
  object->flags |= ScriptObject::DestroyedFlag;
  clientClass->InstanceHook()(ScriptRef(object.Get()));
  EXPECT_EQ(native->weakSelf.Get(), nullptr);
  // The object form still answers for a destroyed object with its part.
  EXPECT_EQ(ClientReplicaScript::NativeOf(object.Get()), native);
  // Restored before object leaves scope, so its real release starts from the flags it had before
  // this test.
  object->flags &= ~ScriptObject::DestroyedFlag;
}

}  // namespace
}  // namespace engine
