/*
 * Checks how a call of a replicated object's method becomes an event and is taken on the other
 * side. The fixture builds a script class with two remote methods, derives its class entry, and
 * swaps the remote call invoker for a counter, so a test can tell a call that ran from one that
 * was merely read. Tests write arguments into a bit stream and hand it to the receiver, or send
 * through a replicator and inspect the queued records. A last test follows the weak reference
 * counts of a native binding through two initialisations.
 */
#include "net/replication/method_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/transport/transport_settings.h"
#include "tests/net/net_test_support.h"
#include "tests/net/script_fixture.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::MethodMember;

// Remote methods none() and two(a0, a1) of a replicated class.
class MethodEventsTest : public testing_support::ScriptFixture {
 protected:
  // The order matters: the members, their attributes and their parameters are in the layout before
  // BuildClassEntry derives the entry from the class. The context points at the fixture's own
  // entry, so a test that edits the entry later changes what the receiver sees.
  MethodEventsTest() {
    ClassLayout* layout = nullptr;
    target = Class("Walker", &layout);
    layout->AddMember("none", MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod);
    platform::MemberInfo& two = layout->AddMember("two", MethodMember, ScriptType::Void());
    two.AddAttribute(net_attributes::RemoteMethod);
    two.parameters.push_back({EngineString("a0"), ScriptType::Int()});
    two.parameters.push_back({EngineString("a1"), ScriptType::Int()});
    entry.hostEntry = 1;
    BuildClassEntry(ClassOrObjectRef::FromClass(target), &entry);
    context.object = Object(target);
    context.entry = &entry;
    calls = 0;
    // The lambda captures nothing, so the counter it raises has to be static. Returning true
    // reports the call as done.
    SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) {
      ++calls;
      return true;
    });
  }
  // The invoker and the error texts are not members of the fixture, so they would outlast it; a
  // later test could otherwise reach this counter or find an old error text.
  ~MethodEventsTest() override {
    SetRemoteCallInvoker(nullptr);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // Goes from name to member index in the layout, from there to the method's path, and then to
  // that path's position in entry.methodPaths. That position is the event kind which sender and
  // receiver have to agree on.
  int32_t KindOf(std::string_view name) {
    MethodReference method{context.object.Get(),
                           static_cast<uint32_t>(platform::FindLayout(target.Get())->FindMember(name))};
    FieldPath path;
    EXPECT_TRUE(FindMethodPath(context, method, &path));
    return FindMethodPathIndex(entry.methodPaths.data(), static_cast<int32_t>(entry.methodPaths.size()), path);
  }

  // Shared by the tests through being static; the constructor sets it back to 0 for each one.
  static inline int calls = 0;
  ClassRef target;
  NetClassEntry entry;
  MethodEventContext context;
};

TEST_F(MethodEventsTest, ACallWithoutArgumentsIsTheCountAloneAndRunsOnReceipt) {
  const int32_t none = KindOf("none");
  ASSERT_GE(none, 0);
  testing_support::BitStreamBuffer s(1);
  ASSERT_TRUE(WriteEventCall(&s.writer, entry, none, {}));
  EXPECT_EQ(s.writer.BitsWritten(), 8 + 8);  // one tag and the 8-bit count 0
  BitReader r = s.Reader();
  // The kind is passed beside the stream, which holds nothing but the argument count and the
  // arguments.
  EXPECT_TRUE(ReceiveMethodEvent(context, PeerRef(), &r, none));
  EXPECT_EQ(calls, 1);
}

TEST_F(MethodEventsTest, AFlaggedMethodIsReadAndAcknowledgedButNotRun) {
  const int32_t two = KindOf("two");
  // The flags run parallel to methodPaths, so they get one element per path before the one at the
  // method's kind is set.
  entry.methodFlags.assign(entry.methodPaths.size(), false);
  entry.methodFlags[static_cast<size_t>(two)] = true;
  testing_support::BitStreamBuffer s(1);
  ASSERT_TRUE(WriteEventCall(&s.writer, entry, two, {ScriptValue::FromInt(1), ScriptValue::FromInt(2)}));
  BitReader r = s.Reader();
  EXPECT_TRUE(ReceiveMethodEvent(context, PeerRef(), &r, two));
  // The arguments have to be consumed although nothing runs; otherwise whatever follows in the
  // same stream would be read from the middle of this event.
  EXPECT_EQ(r.BitsRead(), s.writer.BitsWritten());
  EXPECT_EQ(calls, 0);
}

TEST_F(MethodEventsTest, CountsAndKindsThatDoNotFitAreRefused) {
  const int32_t two = KindOf("two");
  {
    // One argument short of the declared two: the log names the method's path.
    testing_support::BitStreamBuffer s(1);
    // The single argument is well formed, so the count of 1 against two declared parameters is the
    // one reason to refuse.
    s.writer.WriteInt32B(kCallArgumentCountKey, 8, 1);
    s.writer.WriteInt32(FieldKey::Make(NameKeyHash("a0")), 32, 5);
    BitReader r = s.Reader();
    LogCapture log;
    EXPECT_FALSE(ReceiveMethodEvent(context, PeerRef(), &r, two));
    EXPECT_TRUE(log.Contains(".two, which takes 2")) << (log.Count() > 0 ? log.Entries()[0].text : "");
  }
  {
    // The second argument missing: the log names it and the class.
    testing_support::BitStreamBuffer s(1);
    // Here the count agrees with the declaration and a0 reads as 5; the stream then ends where a1
    // should begin.
    s.writer.WriteInt32B(kCallArgumentCountKey, 8, 2);
    s.writer.WriteInt32(FieldKey::Make(NameKeyHash("a0")), 32, 5);
    BitReader r = s.Reader();
    LogCapture log;
    EXPECT_FALSE(ReceiveMethodEvent(context, PeerRef(), &r, two));
    EXPECT_TRUE(log.Contains("argument a1 could not be read")) << (log.Count() > 0 ? log.Entries()[0].text : "");
    EXPECT_TRUE(log.Contains("Walker"));
    ClearReaderErrorText();
  }
  testing_support::BitStreamBuffer s(1);
  s.writer.WriteInt32B(kCallArgumentCountKey, 8, 0);
  // Valid kinds run from 0 to size - 1, and these two values lie just outside either end. No bit
  // may be read for them, which shows that the kind is checked before the stream is touched.
  for (int32_t kind : {static_cast<int32_t>(entry.methodPaths.size()), -1}) {
    BitReader r = s.Reader();
    EXPECT_FALSE(ReceiveMethodEvent(context, PeerRef(), &r, kind)) << kind;
    EXPECT_EQ(r.BitsRead(), 0) << kind;
  }
  EXPECT_EQ(calls, 0);

  // An object that is gone takes the event without reading it.
  vm_.KillObject(context.object.Get());
  BitReader r = s.Reader();
  // The stream still holds the count 0, which would be refused for a method of two parameters, so
  // the true result shows that the count was not looked at.
  EXPECT_TRUE(ReceiveMethodEvent(context, PeerRef(), &r, two));
}

TEST_F(MethodEventsTest, AMethodOfNoObjectOfTheEntityIsNotSent) {
  const ScriptRef stranger = Object(Class("Stranger"));
  FieldPath path;
  EXPECT_FALSE(FindMethodPath(context, {stranger.Get(), 0}, &path));
  // Capturing starts after the bare path lookup, so the class name found in the log comes from the
  // send.
  LogCapture log;
  EXPECT_FALSE(SendMethodEvent(context, {stranger.Get(), 0}, {}));
  EXPECT_TRUE(log.Contains("Stranger"));
}

TEST_F(MethodEventsTest, AnEventOverHalfAPacketIsSentWithAWarning) {
  EntityReplicator replicator;
  replicator.Init(nullptr, true);
  // The returned 0 is the client's slot, the same number EventList is asked for below.
  ASSERT_EQ(replicator.AddClient(MakeConnectionHandle(1, 0)), 0);
  ReplicatedTypeDesc desc;
  desc.typeId = 0x77u;
  // One event kind per method path, so a kind found by KindOf is within the type's range.
  desc.eventKindCount = static_cast<uint8_t>(entry.methodPaths.size());
  desc.name = EngineString("Walker");
  int native = 0;
  context.entity = replicator.CreateEntity(replicator.RegisterType(desc), &native);
  context.replicator = &replicator;
  const int32_t none = KindOf("none");
  MethodReference method{context.object.Get(),
                         static_cast<uint32_t>(platform::FindLayout(target.Get())->FindMember("none"))};
  // Untagged, the event is its 6-bit kind and the 8-bit count: two bytes,
  // over half of a 4-byte packet, not over half of a 6-byte one.
  for (const auto& [limit, warned] : {std::pair{4, true}, std::pair{6, false}}) {
    const nettest::IntSetting datagramLimit{net_settings::DatagramLimit, limit};
    LogCapture log;
    EXPECT_TRUE(SendMethodEvent(context, method, {})) << limit;
    EXPECT_EQ(log.Contains("more than half a packet"), warned) << limit;
  }
  const EntityEventList& list = replicator.EventList(0);
  // Both sends are queued: the warning does not drop the event. The length counts bytes, 6 + 8 =
  // 14 bits rounded up to 2.
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[0].length, 2);
  EXPECT_EQ(list.records[0].kind, none);
  // Locals are destroyed in reverse order, so native goes before the replicator that was given its
  // address. Shutting down here happens while both still exist.
  replicator.Shutdown();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The least a type needs to be the target of a WeakRef: a slot for the shared block, null until a
// first reference is made.
struct Weakly {
  WeakRefBlock* block = nullptr;
  WeakRefBlock** WeakBlockSlot() { return &block; }
};

TEST(NativeBindingTest, InitPointsAtTheObjectAndTakesOverTheMovedReference) {
  Weakly target;
  Weakly other;
  Weakly held;
  int pointed = 0;
  NativeBinding binding;
  EXPECT_TRUE(binding.object.IsNull());
  EXPECT_TRUE(binding.second.IsNull());
  EXPECT_EQ(binding.pointer, nullptr);
  EXPECT_EQ(binding.value, 0);

  WeakRef moved = WeakRef::FromObject(&held);
  ASSERT_NE(held.block, nullptr);
  EXPECT_EQ(held.block->Count(), 2);  // the target's share and the reference
  // The moved reference is passed by address because Init empties it.
  binding.Init(&target, target.WeakBlockSlot(), &pointed, &moved, 7);
  ASSERT_NE(target.block, nullptr) << "the object's block is made on first use";
  EXPECT_EQ(binding.object.Get(), &target);
  EXPECT_EQ(binding.pointer, &pointed);
  EXPECT_EQ(binding.value, 7);
  EXPECT_EQ(binding.second.Get(), &held);
  EXPECT_TRUE(moved.IsNull());
  EXPECT_EQ(held.block->Count(), 2) << "the copy's count replaces the moved one's";

  // Again with another object: the old reference goes.
  binding.Init(&other, other.WeakBlockSlot(), nullptr, nullptr, 0);
  EXPECT_EQ(binding.object.Get(), &other);
  // The count falls from 2 to 1, which leaves the target's own share. The null passed for the
  // moved reference empties the second one in the same way, so held drops to 1 as well.
  EXPECT_EQ(target.block->Count(), 1);
  EXPECT_TRUE(binding.second.IsNull());
  EXPECT_EQ(held.block->Count(), 1);
  // The binding lets go of its references first; then each object gives up its own share of its
  // block while the objects are still in scope.
  binding = NativeBinding{};
  for (Weakly* w : {&target, &other, &held}) WeakRefBlock::DetachTarget(w->WeakBlockSlot());
}

}  // namespace
}  // namespace engine
