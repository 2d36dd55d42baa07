/*
 * Checks how script classes become network entries and how a host and its peers agree on them. A
 * registry learns of classes through notices, which wait for ProcessPendingClasses, or through
 * direct register calls. The peer's pairs of class id and schema hash are verified by the host,
 * and the host's records are then applied on the peer, which maps host ids to its own classes.
 * Further tests cover the bit forms of those records, the creation header, queued callbacks and
 * the member hash. RegistryHostMode is shared by the tests, so each one that depends on it sets it
 * before using a registry.
 */
#include "net/session/class_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/hash.h"
#include "net/session/class_tables.h"
#include "net/session/path_text.h"
#include "net/session/session_settings.h"
#include "tests/net/script_fixture.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::FieldMember;
using session_settings::RegistryHostMode;

std::vector<ScriptValue> Text(std::string_view t) { return {ScriptValue::FromString(t)}; }

// A descriptor root without children, so an entry built from it rests on its own class alone.
class Descriptor : public NetDescriptorRoot {
 public:
  explicit Descriptor(ClassRef own) : own_(std::move(own)) {}
  ClassRef OwnClass() const override { return own_; }
  int32_t ChildCount() const override { return 0; }
  ClassRef ChildClass(int32_t) const override { return ClassRef(); }

 private:
  ClassRef own_;
};

class ClassRegistryTest : public testing_support::ScriptFixture {
 protected:
  // The mode outlives a test. Resetting it in the destructor also works when an ASSERT leaves the
  // test early, so the next test starts outside host mode.
  ~ClassRegistryTest() override { RegistryHostMode.SetValue(false); }

  // A class with one replicated float field and the given class attributes.
  ClassRef Net(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddMember("speed", FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField);
    for (const auto& [attribute, text] : attributes) {
      // An empty text stands for an attribute with no values, not for one that holds an empty
      // string.
      layout->AddAttribute(attribute, text.empty() ? std::vector<ScriptValue>{} : Text(text));
    }
    return made;
  }
};

TEST_F(ClassRegistryTest, AttributesAndModeDecideWhatRegisters) {
  RegistryHostMode.SetValue(true);
  NetClassRegistry host;
  const ClassRef both = Net("Both", {{net_attributes::HostClass, ""}, {net_attributes::PeerClass, ""}});
  const ClassRef peer = Net("PeerOnly", {{net_attributes::AliasA, "X"}});
  host.OnScriptClassRegistered(both.Get());
  host.OnScriptClassRegistered(peer.Get());
  EXPECT_EQ(host.PendingHostCount(), 1);  // host-marked only
  EXPECT_EQ(host.PendingPeerCount(), 0);  // a peer class in host mode is only marked
  EXPECT_TRUE(host.IsMarked(peer.Get()));
  // Up to here the notices have filled the pending lists and marks; the entries are made by this
  // call.
  host.ProcessPendingClasses();
  ASSERT_EQ(host.EntryCount(), 1);
  EXPECT_EQ(host.EntryAt(0)->hostEntry, 1);
  EXPECT_EQ(host.FindByClass(both.Get()), host.EntryAt(0));
  EXPECT_EQ(host.FindById(NameHash("Both")), host.EntryAt(0));
  ASSERT_EQ(host.HostRecords().size(), 1u);
  // Neither alias attribute: A is the NameHash of the empty text (0), B none.
  EXPECT_EQ(host.HostRecords()[0].aliasA, 0u);
  EXPECT_EQ(host.HostRecords()[0].aliasB, 0u);
  uint32_t mapped = 0;
  // An alias of 0 is not taken as absent: it is stored in the map and leads to the host id like
  // another alias.
  EXPECT_TRUE(host.FindAlias(0, &mapped));
  EXPECT_EQ(mapped, NameHash("Both"));

  RegistryHostMode.SetValue(false);
  // A second registry gets the same two classes outside host mode. The host mark on Both outweighs
  // its peer mark, while PeerOnly is accepted on the strength of its alias attribute.
  NetClassRegistry peers;
  peers.OnScriptClassRegistered(both.Get());  // host-marked outside host mode: left out
  peers.OnScriptClassRegistered(peer.Get());
  peers.ProcessPendingClasses();
  ASSERT_EQ(peers.EntryCount(), 1);
  EXPECT_EQ(peers.EntryAt(0)->hostEntry, 0);
  ASSERT_EQ(peers.PeerClassPairs().size(), 1u);
  EXPECT_EQ(peers.PeerClassPairs()[0].first, NameHash("PeerOnly"));
  // A pair is the hash of the class name and the schema hash, which is what the host needs to find
  // and compare the class.
  EXPECT_EQ(peers.PeerClassPairs()[0].second, peers.EntryAt(0)->schemaHash);

  // The same descriptor type twice is one entry.
  const ClassRef described = Net("Described", {{net_attributes::PeerClass, ""}});
  // The test owns the reference that comes with new and gives it back at the end. The entry's root
  // holds a reference of its own.
  auto* descriptor = new Descriptor(described);
  peers.OnDescriptorTypeRegistered(descriptor);
  peers.OnDescriptorTypeRegistered(descriptor);
  EXPECT_EQ(peers.EntryCount(), 2);
  EXPECT_EQ(peers.EntryAt(1)->root.Kind(), 2);
  NetDescriptorRoot::Release(descriptor);
}

TEST_F(ClassRegistryTest, SchemasPastSixtyFourFieldsAreRefused) {
  ClassLayout* layout = nullptr;
  const ClassRef wide = Class("Wide", &layout);
  layout->AddAttribute(net_attributes::PeerClass);
  // Sixty-five is the smallest count that has to fail. The refusal must leave neither an entry nor
  // a pair behind, or the peer would announce a class it cannot replicate.
  for (int i = 0; i < 65; ++i) {
    layout->AddMember(std::string("f").append(std::to_string(i)), FieldMember, ScriptType::Int())
        .AddAttribute(net_attributes::ReplicatedField);
  }
  NetClassRegistry registry;
  EXPECT_EQ(registry.RegisterPeerClass(ClassOrObjectRef::FromClass(wide)), nullptr);
  EXPECT_EQ(registry.EntryCount(), 0);
  EXPECT_TRUE(registry.PeerClassPairs().empty());
}

TEST_F(ClassRegistryTest, HostAndPeerTablesAgreeThroughAliases) {
  RegistryHostMode.SetValue(true);
  NetClassRegistry host;
  // HostA names two peer classes, one for each alias attribute. HostC names its one through
  // HostAlias, which also sets attributeFlag on the entry.
  const ClassRef hostA = Net("HostA", {{net_attributes::AliasA, "PeerA"}, {net_attributes::AliasB, "PeerB"}});
  const ClassRef hostC = Net("HostC", {{net_attributes::HostAlias, "PeerC"}});
  ASSERT_NE(host.RegisterHostClass(ClassOrObjectRef::FromClass(hostA)), nullptr);
  ASSERT_NE(host.RegisterHostClass(ClassOrObjectRef::FromClass(hostC)), nullptr);
  EXPECT_EQ(host.FindById(NameHash("HostC"))->attributeFlag, 1);

  RegistryHostMode.SetValue(false);
  NetClassRegistry peer;
  // The peer's classes carry the same network members, so their schemas match.
  // Alias-marked peer classes are enumerated; peer-class-marked ones are not.
  const ClassRef peerA = Net("PeerA", {{net_attributes::AliasA, "any"}});
  const ClassRef peerC = Net("PeerC", {{net_attributes::PeerClass, ""}});
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerA)), nullptr);
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerC)), nullptr);

  // The first hash of each pair is looked up among the aliases: PeerA leads to HostA and PeerC to
  // HostC. Both schema hashes agree, and no host class is left without a partner.
  EXPECT_TRUE(host.VerifyPeerClassTable(peer.PeerClassPairs()));

  // Unknown alias: fails at its pair; a missing pair: fails after all.
  NetClassRegistry hostAgain;
  // A new registry is needed because verifying marks the entries as matched. Host mode is off by
  // now and the direct call still registers, so the mode governs the notices and not this call.
  hostAgain.RegisterHostClass(ClassOrObjectRef::FromClass(hostA));
  hostAgain.RegisterHostClass(ClassOrObjectRef::FromClass(hostC));
  EXPECT_FALSE(hostAgain.VerifyPeerClassTable({{NameHash("Nobody"), 0}}));
  EXPECT_FALSE(hostAgain.FindById(NameHash("HostA"))->matched);
  // One good pair matches HostA, but HostC stays without a partner, so the table as a whole fails.
  // The mark set on HostA along the way remains.
  EXPECT_FALSE(hostAgain.VerifyPeerClassTable({peer.PeerClassPairs()[0]}));
  EXPECT_TRUE(hostAgain.FindById(NameHash("HostA"))->matched);
  NetClassRegistry hostSchema;
  hostSchema.RegisterHostClass(ClassOrObjectRef::FromClass(hostA));
  // The name is right and the hash is off by one, so the schema comparison is what makes this
  // fail.
  EXPECT_FALSE(hostSchema.VerifyPeerClassTable({{NameHash("PeerA"), peer.PeerClassPairs()[0].second + 1}}));

  // The peer maps host records onto its classes; a second alias naming no
  // class still maps the first, and a repeated host id is stored once.
  std::vector<HostClassRecord> records = host.HostRecords();
  records[0].fieldParameters = {{7, 8}};
  // Copied after the parameters are set, so the repeated record equals the first in full.
  records.push_back(records[0]);
  peer.ApplyHostClassTable(records);
  EXPECT_EQ(peer.GetHostClassRef(NameHash("HostA"), false).Get(), peerA.Get());
  EXPECT_EQ(peer.GetHostClassRef(NameHash("HostA"), true).Get(), peerA.Get());  // PeerB is not a class here
  EXPECT_EQ(peer.GetHostClassRef(NameHash("HostC"), false).Get(), peerC.Get());
  EXPECT_EQ(peer.GetHostClassRef(NameHash("Nobody"), false).Get(), nullptr);
  // The parameters sent by the host end up in the entry of the peer class that the record was
  // mapped to.
  EXPECT_EQ(peer.FindByClass(peerA.Get())->fieldParameters[0].first, 7);
  uint32_t hostId = 0;
  // Applying the table also fills the peer's alias map, so both sides resolve PeerA to the same
  // host id.
  ASSERT_TRUE(peer.FindAlias(NameHash("PeerA"), &hostId));
  EXPECT_EQ(hostId, NameHash("HostA"));

  // Both callbacks write to one list, so an unwanted call of either kind shows in its size. Begin
  // clears it, which keeps the result to a single pass.
  struct Visitor : NetClassVisitor {
    std::vector<std::pair<uint32_t, bool>> seen;
    void Begin() override { seen.clear(); }
    void VisitEntry(ScriptClass*, const NetClassEntry& e) override { seen.push_back({e.id, true}); }
    void VisitHostId(ScriptClass*, const NetClassEntry&, uint32_t id, bool primary) override {
      seen.push_back({id, primary});
    }
  } visitor;
  peer.EnumerateHostClassMap(&visitor);
  // One element shows two things: the repeated HostA record was stored once, and PeerC, which
  // carries the peer class mark, was left out. The id is HostA's, so it came through VisitHostId;
  // VisitEntry would have given the id of PeerA.
  ASSERT_EQ(visitor.seen.size(), 1u);
  EXPECT_EQ(visitor.seen[0], std::make_pair(NameHash("HostA"), true));
  EXPECT_TRUE(peer.Closed());
}

// Writer and reader of a round trip use the same buffer, and so the same mode. The record arrays
// are tested with mode 0, the single pair and the creation header with mode 1.
struct Stream : testing_support::BitStreamBuffer {
  explicit Stream(uint8_t mode) : BitStreamBuffer(mode, 512) {}
};

TEST_F(ClassRegistryTest, RecordsRoundTrip) {
  const FieldKey key = FieldKey::Make(0x11223344u);
  Stream pair(1);
  ASSERT_TRUE(WritePairRecord(key, &pair.writer, {0x1234u, 0xffffffffu}));
  // This stream repeats the record up to and including the first hash. Subtracting its length
  // leaves the cost of the second hash alone, 40 bits.
  Stream head(1);
  head.writer.WriteTag(key, kFieldTagBits);
  head.writer.WriteNameHash(kPairFirstKey, 0x1234u);
  EXPECT_EQ(pair.writer.BitsWritten() - head.writer.BitsWritten(), 8 + 32);
  BitReader reader = pair.Reader();
  PeerClassPair out;
  ASSERT_TRUE(ReadPairRecord(key, &reader, &out));
  EXPECT_EQ(out.first, 0x1234u);
  EXPECT_EQ(out.second, 0xffffffffu);

  for (const bool withParameters : {false, true}) {
    HostClassRecord record{5, 6, 0, {}};
    // The negative numbers check that the sign survives the trip; -4 is compared below.
    if (withParameters) record.fieldParameters = {{-1, 2}, {3, -4}};
    Stream host(0);
    ASSERT_TRUE(WriteHostRecordArray(key, &host.writer, {record}));
    BitReader r = host.Reader();
    std::vector<HostClassRecord> back;
    ASSERT_TRUE(ReadHostRecordArray(key, &r, &back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].hostId, 5u);
    EXPECT_EQ(back[0].aliasA, 6u);
    ASSERT_EQ(back[0].fieldParameters.size(), record.fieldParameters.size());
    if (withParameters) {
      EXPECT_EQ(back[0].fieldParameters[1].second, -4);
    }
    if (!withParameters) {
      // An empty parameter list is its 16-bit count of 0 and nothing else.
      Stream ids(0);
      ids.writer.WriteNameHash(kHostRecordIdKey, 5);
      ids.writer.WriteNameHash(kHostRecordAliasAKey, 6);
      ids.writer.WriteNameHash(kHostRecordAliasBKey, 0);
      // The first 16 bits are the array's own count, here 1. The three ids follow, then the
      // parameter count.
      EXPECT_EQ(host.writer.BitsWritten(), 16 + ids.writer.BitsWritten() + 16);
    }
  }

  // A count the bits left cannot hold fails before the array grows.
  Stream lying(0);
  // 4000 fits into the 16-bit count, so comparing it with the bits left is what can refuse it.
  lying.writer.WriteInt32B(kArrayCountKey, 16, 4000);
  BitReader r = lying.Reader();
  std::vector<PeerClassPair> pairs;
  EXPECT_FALSE(ReadPairArray(key, &r, &pairs));
  EXPECT_TRUE(pairs.empty());
}

TEST_F(ClassRegistryTest, CreationHeaderNamesClassAndOwner) {
  NetClassRegistry registry;
  const ClassRef known = Net("Known", {{net_attributes::PeerClass, ""}});
  registry.RegisterPeerClass(ClassOrObjectRef::FromClass(known));
  const ScriptRef object = Object(known);
  Stream stream(1);
  ASSERT_TRUE(WriteCreationHeader(&stream.writer, registry, object.Get(), PeerRef{}));
  BitReader reader = stream.Reader();
  uint32_t id = 0;
  // Starts with values the header does not carry, so the checks below prove that reading replaced
  // both fields.
  PeerRef owner{1, 5};
  ASSERT_TRUE(ReadCreationHeader(&reader, &id, &owner));
  EXPECT_EQ(id, NameHash("Known"));
  EXPECT_EQ(owner.isHandle, 0);
  EXPECT_EQ(owner.value, 0xffffffffu);

  const ScriptRef stranger = Object(Class("Stranger"));
  Stream none(1);
  // A class without an entry has no id to send. The write has to fail before its first bit and
  // without raising the error flag, so the caller can go on using the stream.
  EXPECT_FALSE(WriteCreationHeader(&none.writer, registry, stranger.Get(), PeerRef{}));
  EXPECT_EQ(none.writer.BitsWritten(), 0);
  EXPECT_EQ(none.writer.errorFlag, 0);
}

// Queued registrations end together: each runs once at the flush, in queue
// order, and a registration queued while the flush runs waits for the next.
TEST_F(ClassRegistryTest, QueuedRegistrationsFinishOnceAtTheFlush) {
  NetClassRegistry registry;
  const ClassRef a = Net("A", {});
  const ClassRef b = Net("B", {});
  // Taken before anything is queued, as the baseline for the last check.
  const int32_t counted = a->RefCount();
  std::vector<int32_t> ran;
  // The result is the item's position among those of the same class: A gets 0, B gets 0, and A's
  // second item gets 1. A null class gives -1 and is not queued.
  EXPECT_EQ(registry.QueueRegistration(a, [&ran] { ran.push_back(1); }), 0);
  EXPECT_EQ(registry.QueueRegistration(b, [&ran] { ran.push_back(2); }), 0);
  // This callback holds a ClassRef of its own, so the reference count can return to the baseline
  // only once the callback itself has been destroyed.
  EXPECT_EQ(registry.QueueRegistration(a, [&ran, &registry, a] {
              ran.push_back(3);
              // The inner callback runs after the outer one is finished. Its reference goes to the
              // test's vector and not into the outer callback, so it stays valid.
              registry.QueueRegistration(a, [&ran] { ran.push_back(4); });
            }),
            1);
  EXPECT_EQ(registry.QueueRegistration(ClassRef(), [] {}), -1);
  EXPECT_EQ(registry.QueuedRegistrationCount(), 3);
  EXPECT_EQ(registry.OwnedItemCount(a.Get()), 2);
  EXPECT_GT(a->RefCount(), counted);

  registry.FlushQueuedRegistrations();
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(registry.QueuedRegistrationCount(), 1);
  EXPECT_EQ(registry.OwnedItemCount(b.Get()), 0);
  // This flush runs the item queued during the first one. The next finds nothing, which shows that
  // finished items do not run again.
  registry.FlushQueuedRegistrations();
  registry.FlushQueuedRegistrations();
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(registry.OwnedItemCount(a.Get()), 0);
  EXPECT_EQ(a->RefCount(), counted) << "the queue released its classes";
}

// The network-member hash runs over the marked members only, in their
// order: type name, then name, each from 0 for a class without them.
TEST_F(ClassRegistryTest, NetworkMemberHashFollowsMarkedMembersOnly) {
  ClassLayout* empty = nullptr;
  const ClassRef none = Class("Empty", &empty);
  EXPECT_EQ(HashNetworkMembers(none.Get()), 0u);

  ClassLayout* layout = nullptr;
  const ClassRef made = Class("Hashed", &layout);
  layout->AddMember("speed", FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("local", FieldMember, ScriptType::Int());
  layout->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  uint32_t expected = 0;
  // Each step continues from the hash before it, which is why the order of the members counts.
  // "local" is missing here because it is not marked.
  for (const auto& [type, name] : {std::pair{ScriptType::Float(), std::string_view("speed")},
                                   std::pair{ScriptType::Int(), std::string_view("count")}}) {
    const std::string_view typeName = type.Name();
    expected = HashData(expected, typeName.data(), typeName.size());
    expected = HashData(expected, name.data(), name.size());
  }
  // A class without marked members hashes to 0, so an expected value of 0 could not tell a correct
  // result from one that skipped the members.
  EXPECT_NE(expected, 0u);
  EXPECT_EQ(HashNetworkMembers(made.Get()), expected);

  // Same marked members in the other order: another hash.
  ClassLayout* swapped = nullptr;
  const ClassRef other = Class("Swapped", &swapped);
  swapped->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  swapped->AddMember("speed", FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField);
  EXPECT_NE(HashNetworkMembers(other.Get()), expected);
}

}  // namespace
}  // namespace engine
