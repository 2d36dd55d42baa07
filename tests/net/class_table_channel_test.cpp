/*
 * Drives a ClassTableChannel through a ConnectionManager over a fake transport and checks how
 * class tables are sent and taken. Tests begin with Start, which puts the channel into the
 * manager's default handlers, so a later SetSlotState to state 3 attaches the peer and state 0
 * removes it. Sent decodes what the channel wrote, while Deliver sends an entry and feeds the same
 * bytes back through Receive. The active and saved tables are shared by the whole process, so the
 * fixture empties them before and after each test.
 */
#include "net/support/class_table_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/connection_manager.h"
#include "net/support/net_fields.h"
#include "script/bitstream/message_header.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

struct Entry {
  int32_t kind = -1;
  std::string name;
  uint32_t digest = 0;
  uint32_t index = 0;
  int32_t peer = -1;
  int32_t nameLength = 0;  // n as sent
};

class ClassTableChannelTest : public testing_support::ScriptFixture {
 protected:
  ClassTableChannelTest() {
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
    manager_.Start();
  }
  ~ClassTableChannelTest() override {
    // The channel was created with a pointer to manager_, so it goes first, while the manager is
    // still running.
    ClassTableChannel::Destroy();
    manager_.Stop();
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }

  // Call this before any SetSlotState to 3: a slot gets its handlers from the default set when it
  // is established.
  ClassTableChannel* Start(bool host) {
    EXPECT_TRUE(ClassTableChannel::Create(&manager_, host));
    ClassTableChannel* channel = ClassTableChannel::Get();
    SmallList8 handlers;
    EXPECT_TRUE(channel->AddTo(&handlers));
    manager_.SetDefaultHandlers(&handlers);
    return channel;
  }

  // Decodes and forgets what the channel sent.
  std::vector<Entry> Sent() {
    std::vector<Entry> out;
    for (const FakeSessionTransport::Sent& m : transport_.sent) {
      BitReader r = BodyOf(m.bytes, m.tagMode);
      Entry e;
      e.peer = m.peer;
      int32_t id = 0;
      EXPECT_TRUE(r.ReadInt32(kMessageIdKey, kMessageIdBits, &id));
      e.kind = id - ClassTableChannel::Get()->FirstId();
      uint32_t n = 0;
      // n comes from an 8-bit field, so it is at most 255 and the last of the 256 zeroed bytes
      // still ends the text.
      char name[256] = {};
      EXPECT_TRUE(r.CheckTag(kClassEntryBlockKey, kFieldTagBits));
      EXPECT_TRUE(r.ReadInt32B(kNameHashTextCountKey, 8, &n));
      EXPECT_TRUE(r.ReadBits(kNameHashTextKey, name, static_cast<int32_t>(n) * 8));
      EXPECT_TRUE(r.ReadInt32B(kClassEntryDigestKey, 32, &e.digest));
      EXPECT_TRUE(r.ReadInt32B(kClassEntryIndexKey, 16, &e.index));
      e.name = name;
      e.nameLength = static_cast<int32_t>(n);
      out.push_back(e);
    }
    transport_.sent.clear();
    return out;
  }

  static BitReader ReaderOf(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t bits = -1) {
    BitReader r;
    r.Init(mode);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    r.AttachBuffer(&view, 0, bits < 0 ? static_cast<int32_t>(bytes.size()) * 8 : bits);
    return r;
  }
  // A sent message past its message kind, as the session's receiver hands
  // it to the channel.
  static BitReader BodyOf(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t bits = -1) {
    BitReader r = ReaderOf(bytes, mode, bits);
    int32_t kind = -1;
    EXPECT_TRUE(r.ReadInt32(kMessageKindKey, kMessageKindBits, &kind));
    EXPECT_EQ(kind, 0);
    return r;
  }

  // A kind-0 message as a host would send it, handed to slot `slot`.
  bool Deliver(int32_t slot, std::string_view name, uint32_t digest, int32_t cutBits = 0) {
    ClassTableChannel* channel = ClassTableChannel::Get();
    EXPECT_TRUE(channel->SendEntry(manager_.HandleOfIndex(slot), name, digest, 0));
    FakeSessionTransport::Sent m = transport_.sent.back();
    transport_.sent.clear();
    // The 16 bits taken off are the size of the trailing index, so the digest is the last full
    // field. Untagged, "Cut" takes 2 + 5 + 8 + 32 + 32 + 16 = 95 bits, padded to 96; with cutBits
    // 8 the reader ends at bit 72, while the digest runs to bit 79.
    BitReader r = BodyOf(m.bytes, m.tagMode, static_cast<int32_t>(m.bytes.size()) * 8 - 16 - cutBits);
    return channel->Receive(manager_.HandleOfIndex(slot), &r);
  }

  // Classes the environment finds by name, one per name.
  ClassRef Named(const std::string& name) {
    // Handing back the class already built for a name lets tests compare class pointers and
    // register the same class twice.
    for (const ClassRef& c : built_) {
      if (c->Name().View() == name) return c;
    }
    built_.push_back(environment_.BuildClass(name));
    return built_.back();
  }

  std::vector<std::string> Names(const ReplicatedClassTable& table) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < table.Count(); ++i) out.emplace_back(table.At(i).name.View());
    return out;
  }

  std::vector<ClassRef> built_;
  FakeSessionTransport transport_;
  // Declared after transport_, whose address it takes, so it is built later and destroyed earlier.
  ConnectionManager manager_{&transport_};
};

TEST_F(ClassTableChannelTest, TheHostSendsItsTableToJoiningPeersAndNewClassesToAll) {
  Start(true);
  for (const char* name : {"Alpha", "Beta", "Gamma"}) ReplicatedClassTable::Register(Named(name));
  ReplicatedClassTable::Register(Named("Alpha"));  // registered twice: one entry
  EXPECT_EQ(ActiveClassTable().Count(), 3);
  EXPECT_TRUE(Sent().empty());

  manager_.SetSlotState(1, 3, 0);
  std::vector<Entry> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].kind, 0);
    EXPECT_EQ(sent[i].index, i);
    EXPECT_EQ(sent[i].peer, 1);
    EXPECT_EQ(sent[i].name, Names(ActiveClassTable())[i]);
    EXPECT_EQ(sent[i].digest, ActiveClassTable().At(static_cast<int32_t>(i)).digest);
  }
  // Three messages, not six: peer 1 already has the table and gets nothing again.
  manager_.SetSlotState(2, 3, 0);
  EXPECT_EQ(Sent().size(), 3u);

  ReplicatedClassTable::Register(Named("Delta"));
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].peer, 1);
  EXPECT_EQ(sent[1].peer, 2);
  for (const Entry& e : sent) {
    EXPECT_EQ(e.name, "Delta");
    EXPECT_EQ(e.index, 3u);
  }

  manager_.SetSlotState(1, 0, 0);
  EXPECT_EQ(ActiveClassTable().Count(), 4) << "a host keeps its table";
  EXPECT_EQ(ReplicatedClassTable::IndexOf(Named("Delta")), 3);
  EXPECT_EQ(ReplicatedClassTable::ClassAt(3).Get(), Named("Delta").Get());
  EXPECT_EQ(ReplicatedClassTable::ClassAt(4).Get(), nullptr);
}

TEST_F(ClassTableChannelTest, APeerHoldsTheHostsTableFromItsFirstPeerToItsLast) {
  ClassTableChannel* channel = Start(false);
  const ClassRef mine = Named("Mine");
  // Built so the environment can find it by name, but not registered, so it is not in the own
  // table.
  Named("Other");
  ReplicatedClassTable::Register(mine);
  ASSERT_EQ(Names(ActiveClassTable()), std::vector<std::string>{"Mine"});

  // The first peer moves the own table into the saved one and leaves the active one empty for the
  // host's entries.
  manager_.SetSlotState(0, 3, 0);  // the host
  EXPECT_EQ(ActiveClassTable().Count(), 0);
  EXPECT_EQ(Names(SavedClassTable()), std::vector<std::string>{"Mine"});
  EXPECT_TRUE(Deliver(0, "Unknown", 11));  // no class here: taken
  EXPECT_TRUE(Deliver(0, "Mine", 12));     // known and in the own table: taken
  // True tells that the message was read, not that its entry was added.
  EXPECT_TRUE(Deliver(0, "Other", 13));    // known, not in the own table: left
  EXPECT_EQ(Names(ActiveClassTable()), (std::vector<std::string>{"Unknown", "Mine"}));
  EXPECT_EQ(ActiveClassTable().At(1).digest, 12u);

  manager_.SetSlotState(1, 3, 0);  // a second peer leaves the tables alone
  manager_.SetSlotState(1, 0, 0);
  channel->RemovePeer(manager_.HandleOfIndex(5));  // not held: nothing
  EXPECT_EQ(ActiveClassTable().Count(), 2);

  // Slot 0 was the last peer held, so the saved table becomes active again and the host's entries
  // are gone.
  manager_.SetSlotState(0, 0, 0);
  EXPECT_EQ(Names(ActiveClassTable()), std::vector<std::string>{"Mine"});
  EXPECT_EQ(SavedClassTable().Count(), 0);
}

TEST_F(ClassTableChannelTest, NamesFromPeersAreBoundedAndInternedOnlyWhenTaken) {
  Start(false);
  manager_.SetSlotState(0, 3, 0);
  // The count field has 8 bits and includes the closing zero: 254 + 1 = 255 just fits, while 255 +
  // 1 = 256 does not and is refused below.
  const std::string longest(254, 'x');
  ASSERT_TRUE(ClassTableChannel::Get()->SendEntry(manager_.HandleOfIndex(0), longest, 1, 0));
  EXPECT_EQ(Sent()[0].nameLength, 255);
  EXPECT_TRUE(Deliver(0, longest, 1));
  EXPECT_EQ(ActiveClassTable().At(0).name.View(), longest);
  EXPECT_FALSE(ClassTableChannel::Get()->SendEntry(manager_.HandleOfIndex(0), std::string(255, 'x'), 1, 0));

  // A digest cut short fails the reader and takes nothing.
  EXPECT_FALSE(Deliver(0, "Cut", 2, 8));
  EXPECT_EQ(ActiveClassTable().Count(), 1);

  // Index 0 already holds the long name, so filling starts at 1 and ends at exactly kMaxEntries.
  for (int32_t i = 1; i < ReplicatedClassTable::kMaxEntries; ++i) {
    ASSERT_TRUE(ActiveClassTable().Append(0, "Filler" + std::to_string(i)));
  }
  // The name delivered next is used nowhere else, so interning it before the check for room would
  // raise this count.
  const size_t interned = InternedString::InternedCount();
  EXPECT_TRUE(Deliver(0, "TheOneTooMany7f3a", 3));
  EXPECT_EQ(ActiveClassTable().Count(), ReplicatedClassTable::kMaxEntries);
  EXPECT_EQ(InternedString::InternedCount(), interned);
  EXPECT_FALSE(ActiveClassTable().Append(0, "AnotherTooMany"));
}

TEST_F(ClassTableChannelTest, TextsAndUnknownKinds) {
  ClassTableChannel* channel = Start(true);
  manager_.SetSlotState(0, 3, 0);
  channel->SendText(manager_.HandleOfIndex(0), "hello");
  // The table is empty, so establishing the slot sent no entries and the text is the only message.
  ASSERT_EQ(transport_.sent.size(), 1u);
  FakeSessionTransport::Sent m = transport_.sent.back();
  BitReader text = BodyOf(m.bytes, m.tagMode);
  EXPECT_TRUE(channel->Receive(manager_.HandleOfIndex(0), &text));

  std::vector<uint8_t> bytes(4, 0);
  BitWriter w;
  w.Init(0);
  BitBufferView view{bytes.data(), 4};
  w.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(w.WriteInt32(kMessageIdKey, kMessageIdBits, channel->FirstId() + 2));
  // ReaderOf rather than BodyOf, since this message was written without a message kind and starts
  // at its id.
  BitReader unknown = ReaderOf(bytes, 0);
  EXPECT_FALSE(channel->Receive(manager_.HandleOfIndex(0), &unknown));
  EXPECT_TRUE(unknown.errorFlag);
}

}  // namespace
}  // namespace engine
