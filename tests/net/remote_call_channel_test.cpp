/*
 * Sends remote calls between two peers in one process and checks which script objects run them,
 * which calls are refused before sending and which messages cost the sender its connection. A call
 * goes from SendRemoteCall through the replica's owner to its channel, which leaves a message in
 * the fake transport. Carry moves it into the other peer's manager, where the replica is found by
 * id and the script method runs; nothing arrives until Carry is called. The script methods note
 * their object and arguments in ran_, which both peers share.
 */
#include "net/replication/remote_call_channel.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "net/session/connection_manager.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/path_text.h"
#include "platform/scriptvm/member_ref.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using platform::FieldMember;
using platform::MethodMember;
using testing_support::FakeSessionTransport;

// Ids map to themselves; the replicas are the call targets.
class Owner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t id) override { return replicas.count(id) != 0; }
  bool HasState(int32_t id, uint8_t) override { return IsRegistered(id); }
  void SetState(int32_t, int32_t) override {}
  // The id is looked up before indexing, since indexing a map with a missing key inserts it. A
  // null entry left that way would make IsRegistered answer true for an object that was never
  // made.
  ReplicaObject* FindReplica(int32_t id) override { return replicas.count(id) ? replicas[id] : nullptr; }
  float GetTime() override { return 0; }
  RemoteCallChannel* CallChannel() override { return channel; }

  // Not owned. Null stands for an owner without a session, and sending through it fails.
  RemoteCallChannel* channel = nullptr;
  // The pointers belong to the Made values of the test, so a test that sends or carries messages
  // must keep those alive or clear this map first.
  std::map<int32_t, ReplicaObject*> replicas;
};

// One peer: a connection manager over a recording transport, the channel
// bound to it and the owner, and the slot its one peer lives in.
struct Side {
  // The order of the members matters: the manager is built on the transport's address, and members
  // are destroyed in reverse, so the channel goes first and the transport outlives the manager.
  FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  Owner owner;
  RemoteCallChannel channel;
  int32_t slot;

  explicit Side(int32_t peerSlot) : slot(peerSlot) {
    manager.Start();
    // With ids already handed out, the channel's own do not begin at the first one, so a channel
    // that assumed they did would not pass.
    manager.MessageIds().Acquire(0x1234u, 3);  // another component's block first
    EXPECT_TRUE(channel.Bind(&manager, &owner));
    // SendRemoteCall reaches the channel only through the owner, so without this link every send
    // from this side would fail.
    owner.channel = &channel;
    SmallList8 handlers;
    EXPECT_TRUE(channel.AddTo(&handlers));
    manager.SetDefaultHandlers(&handlers);
    // State 3 makes the slot count as established, which sending to it requires; a test later sets
    // 0 for a peer that went.
    manager.SetSlotState(slot, 3, 0);
  }
  ~Side() {
    // The channel is bound to the manager, so it is closed while the manager still runs.
    channel.Close();
    manager.Stop();
  }
};

// Hands every message one side sent to the other's manager.
int32_t Carry(Side& from, Side& to) {
  std::vector<FakeSessionTransport::Sent> sent;
  // Taking the whole list leaves the sender's transport empty, so tests can count afresh after
  // each Carry, and a message sent while one is handled cannot disturb the loop.
  sent.swap(from.transport.sent);
  for (FakeSessionTransport::Sent& message : sent) {
    EXPECT_EQ(message.peer, from.slot);
    EXPECT_EQ(message.sendClass, RemoteCallChannel::kSendClass);
    BitReader reader;
    reader.Init(message.tagMode);
    ConstBitBufferView view{message.bytes.data(), static_cast<int32_t>(message.bytes.size())};
    // Whole bytes are offered, so up to seven bits of padding can follow the message's last real
    // bit.
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(message.bytes.size()) * 8);
    // The message comes in on the receiver's own slot for this peer. The two sides number each
    // other differently, 3 and 5 in these tests, so mixing the slots up would show.
    to.manager.ReceiveMessage(to.slot, &reader);
    reader.ReleaseErrorText();
  }
  return static_cast<int32_t>(sent.size());
}

// A ship with a nested turret: the ship's remote method hit (int, string),
// the turret's remote method aim (float), and a plain method.
class RemoteCallChannelTest : public testing_support::ScriptFixture {
 protected:
  RemoteCallChannelTest() {
    ClassLayout* turret = nullptr;
    turret_ = Class("Turret", &turret);
    platform::MemberInfo& aim = turret->AddMember("aim", MethodMember, ScriptType::Void());
    aim.AddAttribute(net_attributes::RemoteMethod);
    aim.parameters.push_back({EngineString("angle"), ScriptType::Float()});
    ClassLayout* ship = nullptr;
    ship_ = Class("Ship", &ship);
    // The turret is the ship's first member, which is why MakeShip sets field 0. Its attribute
    // makes the turret part of the ship's replica, so calls on it go through the ship.
    ship->AddMember("turret", FieldMember, ScriptType::Object("Turret")).AddAttribute(net_attributes::NestedObject);
    platform::MemberInfo& hit = ship->AddMember("hit", MethodMember, ScriptType::Void());
    hit.AddAttribute(net_attributes::RemoteMethod);
    hit.parameters.push_back({EngineString("damage"), ScriptType::Int()});
    hit.parameters.push_back({EngineString("by"), ScriptType::String()});
    ship->AddMember("plain", MethodMember, ScriptType::Void());
    for (const auto& [scope, name] : {std::pair{ship_->Scope(), "hit"}, {turret_->Scope(), "aim"}, {ship_->Scope(), "plain"}}) {
      // A string of its own for the lambda to capture by value: it has to outlive this loop, and
      // before C++20 a structured binding cannot be captured.
      const std::string member = name;
      ScriptVm::DeclareMember(scope, NameHash(member), nullptr);
      vm_.ImplementMember(scope, NameHash(member),
                          [this, member](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                            std::string line = member;
                            for (int32_t i = 0; i < argc; ++i) {
                              if (argv[i].Tag() == ScriptValueTag::Int)
                                line += std::string(" ").append(std::to_string(argv[i].AsInt()));
                              if (argv[i].Tag() == ScriptValueTag::Float)
                                line += std::string(" ").append(std::to_string(argv[i].AsFloat()));
                              if (argv[i].Tag() == ScriptValueTag::String)
                                line += std::string(" ").append(argv[i].AsString()->View());
                            }
                            ran_.push_back({self, line});
                            return true;
                          });
    }
    // The entry is built only now that both classes have their members and attributes. Both sides
    // of a test bind their replicas to this one entry.
    BuildClassEntry(ClassOrObjectRef::FromClass(ship_), &entry_);
  }
  ~RemoteCallChannelTest() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }

  // A ship with its turret, replicated under the id on the side.
  struct Made {
    ScriptRef ship;
    ScriptRef turret;
    // Held on the heap so that its address stays the same when Made is returned or moved; the
    // owner's map keeps the bare pointer.
    std::unique_ptr<ReplicaObject> replica = std::make_unique<ReplicaObject>();
  };
  // Both sides use the same id for matching ships, because Owner maps remote ids to themselves.
  Made MakeShip(Owner* owner, int32_t id) {
    Made m;
    m.ship = Object(ship_);
    m.turret = Object(turret_);
    platform::SetField(m.ship.Get(), 0, ScriptValue::FromObject(m.turret.Get()));
    WeakRef ownerRef;
    ownerRef.Assign(static_cast<ReplicationOwner*>(owner));
    m.replica->Bind(m.ship, &entry_, ownerRef, id);
    owner->replicas[id] = m.replica.get();
    return m;
  }
  // Making a call reference does not check that the member exists, is remote or fits the
  // arguments. Wrong calls can therefore be made here, and it is SendRemoteCall that has to refuse
  // them.
  ScriptRef Call(const ScriptRef& target, std::string_view member, std::vector<ScriptValue> arguments) {
    ScriptRef ref;
    EXPECT_TRUE(MemberRef::CreateCall(&vm_, target.Get(), member, std::move(arguments), &ref));
    return ref;
  }

  ClassRef ship_, turret_;
  NetClassEntry entry_;
  std::vector<std::pair<ScriptObject*, std::string>> ran_;
};

TEST_F(RemoteCallChannelTest, ACallSentOnOneSideRunsOnThePeersObject) {
  Side a(3), b(5);
  Made sender = MakeShip(&a.owner, 7);
  Made receiver = MakeShip(&b.owner, 7);

  EXPECT_TRUE(SendRemoteCall(*sender.replica, Call(sender.ship, "hit", {ScriptValue::FromInt(12), ScriptValue::FromString("rock")})));
  EXPECT_TRUE(SendRemoteCall(*sender.replica, Call(sender.turret, "aim", {ScriptValue::FromFloat(0.5f)})));
  EXPECT_EQ(Carry(a, b), 2);
  using Ran = std::vector<std::pair<ScriptObject*, std::string>>;
  // The calls ran on the receiver's ship and turret, not the sender's, and in the order they were
  // sent.
  EXPECT_EQ(ran_, (Ran{{receiver.ship.Get(), "hit 12 rock"}, {receiver.turret.Get(), "aim 0.500000"}}));
  EXPECT_EQ(b.manager.SlotAt(5)->unhandledCount, 0);

  // A call for an object the peer does not have is dropped, not held
  // against the sender.
  ran_.clear();
  b.owner.replicas.clear();
  EXPECT_TRUE(SendRemoteCall(*sender.replica, Call(sender.ship, "hit", {ScriptValue::FromInt(1), ScriptValue::FromString("")})));
  EXPECT_EQ(Carry(a, b), 1);
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(b.transport.events.empty());
  EXPECT_TRUE(b.manager.IsEstablished(b.manager.HandleOfIndex(5)));

  // A peer that went sends nothing more.
  a.manager.SetSlotState(3, 0, 0);
  // True although nothing goes out: the result says that the call was valid and the session open,
  // not that a peer was reached. A closed channel, in contrast, gives false.
  EXPECT_TRUE(SendRemoteCall(*sender.replica, Call(sender.ship, "hit", {ScriptValue::FromInt(1), ScriptValue::FromString("")})));
  EXPECT_TRUE(a.transport.sent.empty());
}

TEST_F(RemoteCallChannelTest, WrongCallsSendNothing) {
  Side a(3);
  Made sender = MakeShip(&a.owner, 7);
  const ClassRef other = Class("Other");
  const ScriptRef stranger = Object(other);
  const ScriptValue i = ScriptValue::FromInt(1), s = ScriptValue::FromString("x");
  struct Case {
    const char* what;
    ScriptRef call;
    const char* logged;  // null: nothing logged
  };
  const Case cases[] = {
      {"no call reference", ScriptRef(), "call reference"},
      {"a member of an object outside the replicated one", Call(stranger, "hit", {i, s}), "not part of"},
      {"a method that is not remote", Call(sender.ship, "plain", {}), "Ship.plain is not a remote method"},
      {"a member the class does not have", Call(sender.ship, "missing", {}), "Ship has no such member"},
      {"one argument short", Call(sender.ship, "hit", {i}), "do not fit Ship.hit"},
      {"an argument of another kind", Call(sender.ship, "hit", {s, s}), "do not fit Ship.hit"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the count of one below belongs to that case alone.
    LogCapture log;
    EXPECT_FALSE(SendRemoteCall(*sender.replica, c.call)) << c.what;
    EXPECT_EQ(log.Count(), 1u) << c.what;
    EXPECT_TRUE(log.Contains(c.logged)) << c.what;
  }
  EXPECT_TRUE(a.transport.sent.empty());

  // Without a session nothing is sent: an owner without a channel, a closed
  // channel, an owner that is gone.
  const ScriptRef hit = Call(sender.ship, "hit", {i, s});
  a.owner.channel = nullptr;
  EXPECT_FALSE(SendRemoteCall(*sender.replica, hit));
  a.owner.channel = &a.channel;
  // Side's destructor closes the channel again, so Close has to bear being called twice.
  a.channel.Close();
  EXPECT_FALSE(SendRemoteCall(*sender.replica, hit));
  ReplicaObject orphan;
  {
    // The owner is destroyed at the end of this block while the replica still holds its weak
    // reference. Sending must notice that and not reach for the dead owner.
    Owner gone;
    WeakRef ref;
    ref.Assign(static_cast<ReplicationOwner*>(&gone));
    orphan.Bind(sender.ship, &entry_, ref, 8);
  }
  EXPECT_FALSE(SendRemoteCall(orphan, hit));
  EXPECT_TRUE(a.transport.sent.empty());
}

// The 32 bits of `from` wherever they lie in the message (bits fill each
// byte from the least significant one) become those of `to`.
bool ReplaceBits(std::vector<uint8_t>* bytes, uint32_t from, uint32_t to) {
  const int32_t bits = static_cast<int32_t>(bytes->size()) * 8;
  auto bit = [&](int32_t at) { return ((*bytes)[static_cast<size_t>(at / 8)] >> (at % 8)) & 1u; };
  for (int32_t start = 0; start + 32 <= bits; ++start) {
    uint32_t word = 0;
    for (int32_t i = 0; i < 32; ++i) word |= static_cast<uint32_t>(bit(start + i)) << i;
    if (word != from) continue;
    for (int32_t i = 0; i < 32; ++i) {
      uint8_t& byte = (*bytes)[static_cast<size_t>((start + i) / 8)];
      const uint8_t mask = static_cast<uint8_t>(1u << ((start + i) % 8));
      byte = static_cast<uint8_t>(((to >> i) & 1u) != 0 ? byte | mask : byte & ~mask);
    }
    return true;
  }
  return false;
}

TEST_F(RemoteCallChannelTest, FloatsThatAreNotFiniteNeitherGoNorArrive) {
  using Ran = std::vector<std::pair<ScriptObject*, std::string>>;
  {
    Side a(3);
    Made sender = MakeShip(&a.owner, 7);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
      EXPECT_FALSE(SendRemoteCall(*sender.replica, Call(sender.turret, "aim", {ScriptValue::FromFloat(bad)})));
    }
    EXPECT_TRUE(a.transport.sent.empty());
  }

  // A peer that sends the bits of a NaN or an infinity anyway: the call is
  // refused where it is read, the turret's method never runs and the
  // sender is dropped as for any message that does not read.
  for (uint32_t bad : {0x7fc00000u, 0xff800000u}) {
    Side a(3), b(5);
    Made sender = MakeShip(&a.owner, 7);
    Made receiver = MakeShip(&b.owner, 7);
    ran_.clear();
    // The same call goes through unchanged first. This shows that the path works, so the empty
    // ran_ further down can only come from the replaced bits.
    ASSERT_TRUE(SendRemoteCall(*sender.replica, Call(sender.turret, "aim", {ScriptValue::FromFloat(0.5f)})));
    EXPECT_EQ(Carry(a, b), 1);
    EXPECT_EQ(ran_, (Ran{{receiver.turret.Get(), "aim 0.500000"}}));

    ran_.clear();
    ASSERT_TRUE(SendRemoteCall(*sender.replica, Call(sender.turret, "aim", {ScriptValue::FromFloat(0.5f)})));
    ASSERT_EQ(a.transport.sent.size(), 1u);
    // 0x3f000000 is 0.5f as a 32-bit float: exponent 126 shifted up by 23 bits, with sign and
    // fraction zero.
    ASSERT_TRUE(ReplaceBits(&a.transport.sent[0].bytes, 0x3f000000u, bad));
    EXPECT_EQ(Carry(a, b), 1);
    EXPECT_TRUE(ran_.empty());
    // Unlike a call for an unknown object, which is dropped and leaves the connection standing, a
    // value that does not read ends it.
    EXPECT_FALSE(b.manager.IsEstablished(b.manager.HandleOfIndex(5)));
  }
}

// Scripts send through the replica member of an object they made and the
// hub of one they received: both bind the remote call to the replica they
// hold.
TEST_F(RemoteCallChannelTest, TheReplicaMembersOfScriptsSendTheirCallsToThePeers) {
  Side a(3), b(5);
  Made receiver = MakeShip(&b.owner, 7);
  Made made = MakeShip(&a.owner, 7);
  const ScriptRef& ship = made.ship;
  WeakRef ownerRef;
  ownerRef.Assign(static_cast<ReplicationOwner*>(&a.owner));

  const ClassRef memberClass = Class("ReplicaMember");
  // Each class is registered before an object of it is made, so that the object has the native
  // part which NativeOf returns.
  OwnedReplicatedScript::Register(memberClass.Get());
  const ClassRef hubClass = Class("Hub");
  ReplicaHubScript::Register(hubClass.Get());
  ScriptRef member = Object(memberClass);
  ScriptRef hub = Object(hubClass);
  ASSERT_NE(OwnedReplicatedScript::NativeOf(member.Get()), nullptr);
  ASSERT_NE(ReplicaHubScript::NativeOf(hub.Get()), nullptr);
  OwnedReplicatedScript::NativeOf(member.Get())->Bind(ship, &entry_, ownerRef, 7);
  ReplicaHubScript::NativeOf(hub.Get())->Bind(ship, &entry_, ownerRef, 7);

  using Ran = std::vector<std::pair<ScriptObject*, std::string>>;
  int32_t damage = 0;
  for (ScriptObject* sender : {member.Get(), hub.Get()}) {
    SCOPED_TRACE(sender == hub.Get() ? "hub" : "replica member");
    ran_.clear();
    // The damage counts up, so the two senders give "hit 1 script" and "hit 2 script" and one
    // cannot pass on the other's message.
    ScriptRef call = Call(ship, "hit", {ScriptValue::FromInt(++damage), ScriptValue::FromString("script")});
    ScriptValue argument = ScriptValue::FromObject(call.Get());
    // Counted after the argument was made, so whatever that holds is included and only the
    // invocation itself can change the number.
    const int32_t counted = call->refCount;
    ScriptValue result;
    // Both classes answer to the same method hash, which lets one loop check them alike.
    ASSERT_TRUE(vm_.InvokeByHash(sender, 0x8e9eb028u, 1, &argument, &result));
    EXPECT_EQ(call->refCount, counted) << "the call reference is given back";
    EXPECT_EQ(Carry(a, b), 1);
    EXPECT_EQ(ran_, (Ran{{receiver.ship.Get(), "hit " + std::to_string(damage) + " script"}}));

    // A wrong call sends nothing and raises nothing: the replica logs it.
    LogCapture log;
    const ScriptRef plainCall = Call(ship, "plain", {});
    ScriptValue plain = ScriptValue::FromObject(plainCall.Get());
    // The invocation succeeds even though the call is refused, so a script is not stopped by a
    // wrong remote call; the log is the only sign of it.
    EXPECT_TRUE(vm_.InvokeByHash(sender, 0x8e9eb028u, 1, &plain, &result));
    EXPECT_TRUE(log.Contains("is not a remote method"));
    EXPECT_TRUE(a.transport.sent.empty());
  }
  // The script objects are given up before the classes they were made from are released.
  member.Reset();
  hub.Reset();
  RegistryScriptClasses().ReleaseAll(nullptr, false);
}

}  // namespace
}  // namespace engine
