/*
 * Checks how a descriptor owns what it holds, through a deep copy, a copy onto itself and its last
 * release, and then how typed values reach configuration variables and dotted paths in a document.
 * The deep-copy test follows ownership through static counters and reference counts, reading them
 * before and after each step. The configuration tests pair values with variables of matching and
 * other types, then write into a local document and, through a null document pointer, into the
 * settings.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/reflection/config_access.h"
#include "core/reflection/descriptor.h"

namespace engine {
namespace {

// ---------------------------------------------------------------------------
// DescriptorBase

int g_functorCopies = 0;
// Not reset by the test, unlike the copy count, so it is compared with a reading taken just before
// a release.
int g_functorsAlive = 0;

// Too large for the inline storage, so every copy goes through the
// callable's operations.
struct BigFunctor {
  BigFunctor() { ++g_functorsAlive; }
  // Declaring this constructor suppresses the implicit move, so moving a functor also lands here
  // and counts as a copy.
  BigFunctor(const BigFunctor& other) : payload(other.payload) {
    ++g_functorCopies;
    ++g_functorsAlive;
  }
  ~BigFunctor() { --g_functorsAlive; }
  // Writing to the descriptor passed in shows both that the payload survived the copy and which
  // descriptor the call acted on.
  void operator()(DescriptorBase* descriptor) const { descriptor->version = payload[0]; }
  std::array<int, 16> payload{};
};

class Entry : public CountedObject {
 public:
  ~Entry() override { ++destroyed; }
  static inline int destroyed = 0;
};

TEST(DescriptorBaseTest, CopyFromCopiesEveryMemberDeeply) {
  g_functorCopies = 0;
  Entry::destroyed = 0;
  auto* source = new DescriptorBase();
  source->flags = 3;
  source->version = 7;
  source->weight = 0.5f;
  source->name = "name";
  source->source = "a much longer source text than the inline buffer holds";
  // A made-up address, not a real object; the test only compares it after the copy.
  ClassDesc* someClass = reinterpret_cast<ClassDesc*>(0x1000);
  source->classRef = {someClass, 1};
  BigFunctor functor;
  functor.payload[0] = 42;
  ASSERT_TRUE(source->AddCallback(DescriptorCallback(functor)));
  const int32_t values[] = {1, 2, 3};
  ASSERT_TRUE(source->AddRecord(9, 1, values, 3));
  auto* entry = new Entry();  // count 1, ours
  // The descriptor takes a reference of its own, so the count goes from 1 to 2 here and to 3 once
  // the copy is made.
  ASSERT_TRUE(source->AddEntry(entry));
  ASSERT_TRUE(source->AddInt(-5));
  ASSERT_TRUE(source->AddByte(0xab));

  auto* copy = new DescriptorBase();
  ASSERT_TRUE(copy->AddInt(100));  // replaced by the copy
  // Read after the callback was added, because building and storing it already copied the functor.
  const int copiesBefore = g_functorCopies;
  ASSERT_TRUE(DescriptorBase::CopyFrom(copy, source));

  EXPECT_EQ(copy->flags, 3u);
  EXPECT_EQ(copy->version, 7);
  EXPECT_EQ(copy->weight, 0.5f);
  EXPECT_EQ(copy->name, "name");
  EXPECT_EQ(copy->source, source->source);
  EXPECT_EQ(copy->classRef.classDesc, someClass);
  EXPECT_EQ(copy->classRef.owned, 1);
  EXPECT_EQ(copy->RefCount(), 1);  // the count is the copy's own
  ASSERT_EQ(copy->callbacks.count, 1);
  EXPECT_EQ(g_functorCopies, copiesBefore + 1);  // copied through its operations
  // The version copied from the source was 7; the call turns it into 42, the payload's first
  // element.
  copy->CallbackAt(0)(copy);
  EXPECT_EQ(copy->version, 42);
  ASSERT_EQ(copy->records.count, 1);
  EXPECT_NE(copy->RecordAt(0).values.items, source->RecordAt(0).values.items);  // its own array
  EXPECT_EQ(copy->RecordAt(0).key, 9u);
  EXPECT_EQ(ArrayAt<int32_t>(copy->RecordAt(0).values, 2), 3);
  ASSERT_EQ(copy->entries.count, 1);
  EXPECT_EQ(entry->RefCount(), 3);  // ours, the source's and the copy's
  // One element, not two: the 100 added earlier is gone, so the copy replaces the target's arrays
  // instead of appending to them.
  ASSERT_EQ(copy->intValues.count, 1);
  EXPECT_EQ(ArrayAt<int32_t>(copy->intValues, 0), -5);
  ASSERT_EQ(copy->bytes.count, 1);
  EXPECT_EQ(ArrayAt<uint8_t>(copy->bytes, 0), 0xab);

  // Destruction releases what each holds.
  const int aliveBefore = g_functorsAlive;
  // The source goes first, while the copy still lives. One functor dies with it, leaving the
  // copy's and the local one, and the entry's count drops from 3 to 2.
  DescriptorBase::Release(source);
  EXPECT_EQ(g_functorsAlive, aliveBefore - 1);
  EXPECT_EQ(entry->RefCount(), 2);
  DescriptorBase::Release(copy);
  EXPECT_EQ(entry->RefCount(), 1);
  EXPECT_EQ(Entry::destroyed, 0);
  // Gives up the test's own reference, the last one, so only now does the entry's destructor run.
  CountedObject::Release(entry);
  EXPECT_EQ(Entry::destroyed, 1);
}

TEST(DescriptorBaseTest, CopyingADescriptorOntoItselfChangesNothing) {
  DescriptorBase descriptor;
  descriptor.name = "self";
  descriptor.version = 2;
  ASSERT_TRUE(descriptor.AddInt(11));
  const int32_t values[] = {4};
  ASSERT_TRUE(descriptor.AddRecord(1, 0, values, 1));
  // Kept to show that the record array stays in place: an equal pointer afterwards means it was
  // not freed and rebuilt, as clearing the target before copying would do.
  const void* recordItems = descriptor.records.items;
  ASSERT_TRUE(DescriptorBase::CopyFrom(&descriptor, &descriptor));
  EXPECT_EQ(descriptor.name, "self");
  EXPECT_EQ(descriptor.version, 2);
  EXPECT_EQ(descriptor.records.items, recordItems);
  ASSERT_EQ(descriptor.intValues.count, 1);
  EXPECT_EQ(ArrayAt<int32_t>(descriptor.intValues, 0), 11);
}

TEST(DescriptorBaseTest, TheLastReleaseDeletes) {
  // Static because a local struct's member functions cannot use the enclosing function's automatic
  // variables; it therefore needs the explicit reset below.
  static int deleted;
  deleted = 0;
  struct Derived : DescriptorBase {
    ~Derived() override { ++deleted; }
  };
  auto* descriptor = new Derived();
  // The count is now 2, so the first release leaves 1 and the second deletes through the base
  // pointer, which reaches the derived destructor.
  descriptor->AddRef();
  DescriptorBase::Release(descriptor);
  EXPECT_EQ(deleted, 0);
  DescriptorBase::Release(descriptor);
  EXPECT_EQ(deleted, 1);
  // Releasing null is allowed and does nothing here.
  DescriptorBase::Release(nullptr);
  EXPECT_FALSE(IsNullCallable([] {}));
  EXPECT_FALSE(IsNullCallable(&CountedObject::Release));
}

// ---------------------------------------------------------------------------
// Configuration values by type

TEST(ConfigAccessTest, VariablesTakeOnlyValuesOfTheirOwnType) {
  IntVariable number("test.access.int", 3);
  BoolVariable flag("test.access.bool", false);
  StringVariable text("test.access.string", "old");
  EXPECT_EQ(static_cast<int>(number.TypeCode()), 5);
  EXPECT_EQ(static_cast<int>(flag.TypeCode()), 4);
  EXPECT_EQ(static_cast<int>(text.TypeCode()), 7);

  const MemberDocument aString = MemberDocument::FromString("new");
  const MemberDocument aNumber = MemberDocument::FromInt(9);
  const MemberDocument aBool = MemberDocument::FromBool(true);
  struct Case {
    ConfigVariable* variable;
    const MemberDocument* value;
    bool taken;
  };
  // The cases run in order on the same three variables. Nothing is converted: the flag refuses 9
  // and the number refuses true. The null case comes after 9 was stored, so the final value also
  // shows that null leaves the variable alone.
  const Case cases[] = {
      {&number, &aString, false}, {&number, &aBool, false}, {&number, &aNumber, true},
      {&flag, &aNumber, false},   {&flag, &aBool, true},    {&text, &aNumber, false},
      {&text, &aString, true},    {&number, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssignConfigValue(c.variable, c.value), c.taken) << c.variable->Name().View();
  }
  EXPECT_EQ(number.Value(), 9);
  EXPECT_TRUE(flag.Value());
  EXPECT_EQ(text.Value(), "new");
}

TEST(ConfigAccessTest, WritersStoreUnderDottedNames) {
  MemberDocument document = MemberDocument::NewObject();
  // The document starts empty, so the write has to create the objects "video" and "size" on the
  // way to "width"; the next write adds a sibling inside the existing "video".
  EXPECT_TRUE(WriteIntToDocument(&document, "video.size.width", 1280));
  EXPECT_TRUE(WriteBoolToDocument(&document, "video.fullscreen", true));
  EXPECT_FALSE(WriteIntToDocument(&document, "", 1));
  EXPECT_FALSE(WriteIntToDocument(&document, "video..x", 1));
  EXPECT_FALSE(WriteBoolToDocument(&document, "video.size.width.deeper", true));  // a number on the way

  int32_t width = 0;
  bool fullscreen = false;
  EXPECT_TRUE(MemberDocument::ReadInt(MemberDocument::GetValueAtPath(&document, "video.size.width"), width));
  EXPECT_TRUE(MemberDocument::ReadBool(MemberDocument::GetValueAtPath(&document, "video.fullscreen"), fullscreen));
  EXPECT_EQ(width, 1280);
  EXPECT_TRUE(fullscreen);

  // Into the settings document.
  ASSERT_TRUE(WriteIntToDocument(nullptr, "test.access.written", 77));
  MemberDocument read;
  ASSERT_TRUE(GetSettingsValue(GetSettings(), read, "test.access.written"));
  EXPECT_EQ(MemberDocument::GetInt(&read), 77);
}

}  // namespace
}  // namespace engine
