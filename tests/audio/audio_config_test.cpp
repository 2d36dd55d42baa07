/*
 * Follows the audio settings from a table of typed records into the load handlers, and checks what
 * those handlers then ask of the event system. ConfigTable supplies a filled record under the
 * audio type id; one test copies it out with GetAudioConfig, the load tests pass the table to the
 * handlers. Their choices are read back from the calls that the event system records, and their
 * complaints from captured log entries. The remaining tests cover the stop and report hooks and
 * the writing of numbers under dotted setting names.
 */
#include "audio/audio_config.h"
#include "engine/document/member_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_module.h"
#include "audio_fixture.h"
#include "engine/log_capture.h"

namespace engine::audiotest {
namespace {

class Counted : public CountedObject {};

// An audio entry among others, with every kind of field filled.
struct ConfigTable {
  // trace sets byte 1, which Traces() reads. A non-empty first makes a named load without an
  // object go by the owner's name; an empty one makes it go by the looked-up name.
  ConfigTable(bool trace, const char* first) {
    source.bytes[1] = trace ? 1 : 0;
    source.bytes[3] = 7;
    source.object = new Counted();
    source.value = 42;
    // Reserve only makes room. The entries are constructed in place in the loop, and count is set
    // by hand once both exist.
    EXPECT_TRUE(source.entries.Reserve(2, AudioConfigRecord::EntryWord));
    for (int32_t i = 0; i < 2; ++i) {
      ::new (&ArrayAt<TripleStringEntry>(source.entries, i)) TripleStringEntry{EngineString("a"), EngineString("b"), 3};
    }
    source.entries.count = 2;
    source.pairs.Insert(EngineString("k"), StringPairValue{EngineString("v"), 1, 0});
    source.first = EngineString(first);
    source.second = EngineString("second");
    // A record of another type goes in first, so a lookup that took the first entry instead of
    // matching the id would fail. The table points at members of this struct, so a ConfigTable
    // should not be copied.
    table.Add(GetAudioTypeIdB() + 1000, &other);
    table.Add(GetAudioTypeIdB(), &source);
  }
  AudioConfigRecord source;
  int other = 0;
  TypedRecordTable table;
};

TEST(AudioConfigTest, TheCopyHoldsEveryFieldAndADefaultWhenThereIsNoEntry) {
  ConfigTable t(true, "by owner");
  {
    // The copy lives only in this block, so the count checked after it shows whether its reference
    // was given back.
    AudioConfigRecord copy;
    GetAudioConfig(t.table, &copy);
    EXPECT_TRUE(copy.Traces());
    EXPECT_EQ(copy.bytes[3], 7);
    EXPECT_EQ(copy.object, t.source.object);
    EXPECT_EQ(t.source.object->RefCount(), 2) << "the copy holds a count of its own";
    EXPECT_EQ(copy.value, 42u);
    ASSERT_EQ(copy.entries.count, 2);
    EXPECT_EQ(ArrayAt<TripleStringEntry>(copy.entries, 1).second.View(), "b");
    // The copy has its own storage for the entries, not a second pointer to the source's.
    EXPECT_NE(copy.entries.items, t.source.entries.items);
    EXPECT_EQ(copy.pairs.Count(), 1);
    EXPECT_EQ(copy.first.View(), "by owner");
    EXPECT_EQ(copy.second.View(), "second");
  }
  EXPECT_EQ(t.source.object->RefCount(), 1);

  TypedRecordTable empty;
  AudioConfigRecord none;
  // A leftover value that must be gone afterwards: without an audio entry the record is reset, not
  // left as it was.
  none.value = 9;
  GetAudioConfig(empty, &none);
  EXPECT_FALSE(none.Traces());
  EXPECT_EQ(none.value, 0u);
  EXPECT_EQ(none.object, nullptr);

  TypedRecordTable full;
  for (int32_t i = 0; i < TypedRecordTable::Capacity; ++i) EXPECT_TRUE(full.Add(i + 5000, nullptr));
  EXPECT_FALSE(full.Add(1, nullptr)) << "a full table refuses another entry";
}

// Counts the entries of one level in the "audio" category, so that messages from elsewhere do not
// disturb a test. The load tests find the trace at level 3 and the failures at level 5.
int Level(const LogCapture& log, uint32_t level) {
  int n = 0;
  for (const LogEntry& e : log.Entries()) n += e.level == level && e.category == "audio" ? 1 : 0;
  return n;
}

class Items : public AudioLoadCollection {
 public:
  std::string_view Name() const override { return name; }
  bool IsIterable() const override { return iterable; }
  // A list that cannot be iterated answers false and leaves *failed alone. Otherwise every item is
  // passed on and *failed gets the number set by the test, whatever happened to the items.
  bool Iterate(const std::function<void(std::string_view, void*)>& each, int32_t* failed) const override {
    if (!iterable) return false;
    // The item's own address serves as its object. It is not null, which is why the list loads
    // show up as LoadByNameWithObject.
    for (const std::string& item : items) each(item, const_cast<std::string*>(&item));
    *failed = failures;
    return true;
  }
  std::string name;
  std::vector<std::string> items;
  bool iterable = true;
  int32_t failures = 0;
};

class AudioLoadTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    events.SetCurrentName("level");
    events.AddKnownName("music/theme");
    // Drops what the set-up recorded, so that a test sees only the calls it causes.
    events.ClearCalls();
  }
  AudioLoadOwner Owner(const char* resource, const char* lookup) {
    AudioLoadOwner o;
    o.name = EngineString("owner");
    o.resourceName = EngineString(resource);
    o.ownerField = EngineString("field");
    o.lookupText = EngineString(lookup);
    return o;
  }
  // Takes every call recorded since the last look, of whatever kind, and empties the record, so
  // each expectation covers only the steps just before it.
  std::vector<AudioCall> Loads() {
    std::vector<AudioCall> calls;
    for (int32_t i = 0; i < events.CallCount(); ++i) calls.push_back(events.CallAt(i).call);
    events.ClearCalls();
    return calls;
  }
};

TEST_F(AudioLoadTest, ANamedLoadGoesByObjectOwnerOrNameAndOnlyForTheCurrentData) {
  ConfigTable plain(false, ""), byOwner(false, "yes");
  int object = 0;
  // An empty resource name is not held against the current name "level", so the load goes ahead.
  // The doubled slash has to become a single one, because only "music/theme" is a known name.
  EXPECT_EQ(AudioLoadNamedHandler(Owner("", "music//theme"), &object, plain.table), 0);
  EXPECT_EQ(Loads(), std::vector<AudioCall>{AudioCall::LoadByNameWithObject}) << "the lookup name is normalised";
  AudioLoadNamedHandler(Owner("level", "music/theme"), nullptr, byOwner.table);
  EXPECT_EQ(Loads(), std::vector<AudioCall>{AudioCall::LoadByOwnerName});
  AudioLoadNamedHandler(Owner("", "music/theme"), nullptr, plain.table);
  EXPECT_EQ(Loads(), std::vector<AudioCall>{AudioCall::LoadByName});
  // Another level's data, or a name the runtime does not know: no load.
  AudioLoadNamedHandler(Owner("other", "music/theme"), nullptr, plain.table);
  AudioLoadNamedHandler(Owner("", "music/unknown"), nullptr, plain.table);
  EXPECT_TRUE(Loads().empty());
}

TEST_F(AudioLoadTest, AListLoadTakesEveryItemAndLogsWhatFailed) {
  ConfigTable traced(true, "");
  Items items;
  items.items = {"a", "b"};
  LogCapture log;
  EXPECT_TRUE(AudioLoadListHandler(Owner("", ""), items, traced.table));
  EXPECT_EQ(Loads(), (std::vector<AudioCall>{AudioCall::LoadByNameWithObject, AudioCall::LoadByNameWithObject}));
  EXPECT_EQ(Level(log, 3), 1) << "the trace names the owner";

  items.name = "other";
  EXPECT_FALSE(AudioLoadListHandler(Owner("", ""), items, traced.table)) << "another level's list";
  items.name = "level";
  items.failures = 2;
  // Failed items are logged but do not change the answer, which stays true.
  EXPECT_TRUE(AudioLoadListHandler(Owner("", ""), items, traced.table));
  items.iterable = false;
  EXPECT_TRUE(AudioLoadListHandler(Owner("", ""), items, traced.table));
  items.name = "other";
  EXPECT_TRUE(AudioLoadListHandler(Owner("", ""), items, traced.table))
      << "a list that cannot be iterated is reported before its name is looked at";
  // The two failed items share one entry; the other two entries come from the two calls with
  // iterable off.
  EXPECT_EQ(Level(log, 5), 3) << "the failed items and the two lists that cannot be iterated";
  Loads();

  events.Shutdown();
  // Cleared after Shutdown, so that the record checked below can hold only what the handler adds.
  events.ClearCalls();
  EXPECT_FALSE(AudioLoadListHandler(Owner("", ""), items, traced.table)) << "no running event system";
  EXPECT_TRUE(Loads().empty());
}

TEST_F(AudioLoadTest, TheStopAllHooksStopEverySoundAtOnceAndTheReportNamesTheRuntime) {
  AudioStopAllHookA();
  AudioStopAllHookB();
  ASSERT_EQ(events.CountCalls(AudioCall::StopAll), 2);
  EXPECT_EQ(events.CallAt(0).index, 1) << "immediate";
  EXPECT_EQ(events.CallAt(1).index, 1);

  std::vector<ReportField> fields;
  AudioReportHook(fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].value.View(), events.DescriptionText());
  EXPECT_EQ(fields[1].key.View(), "audio banks");
}

TEST(AudioSettingNumberTest, TheLastKeyTakesTheNumberAndAMalformedNameWritesNothing) {
  MemberDocument settings = MemberDocument::NewObject();
  // The dotted name creates the objects "audio" and "mix" on the way. 4000000000 is above the
  // int32 limit of 2147483647; taken as signed it would come out as -294967296.
  WriteSettingNumber(&settings, "audio.mix.rate", 4000000000u);
  const MemberDocument* mix = MemberDocument::GetMember(MemberDocument::GetMember(&settings, "audio"), "mix");
  // This pointer is used again after later writes, so the test also relies on them changing "mix"
  // in place.
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(MemberDocument::GetDouble(MemberDocument::GetMember(mix, "rate")), 4000000000.0) << "unsigned";
  WriteSettingNumber(&settings, "audio.mix.rate", 7);
  EXPECT_EQ(MemberDocument::GetDouble(MemberDocument::GetMember(mix, "rate")), 7.0);
  // "rate" holds a number and not an object, so the path cannot go on through it and the number
  // stays.
  WriteSettingNumber(&settings, "audio.mix.rate.deeper", 1);  // a number on the way
  EXPECT_EQ(MemberDocument::GetDouble(MemberDocument::GetMember(mix, "rate")), 7.0);
  WriteSettingNumber(&settings, "", 1);
  // Only "audio" is at the top level; the empty name added no member.
  EXPECT_EQ(MemberDocument::GetSize(&settings), 1u);
}

}  // namespace
}  // namespace engine::audiotest
