/*
 * Checks resource records: how references count what they hold, how records copy, how named slots
 * load, and how a record's texts survive each saved form. The helpers stand in for the engine's
 * side: the owner turns a slot's name into a full name, and the loader registered for the slot's
 * type receives that name and fills the slot or refuses. Resources count their live instances, so
 * a missed or doubled release shows as a wrong total once a test's scope closes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity/entity_module.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"
#include "engine/stream.h"
#include "render/scene/resource_records.h"

namespace engine {
namespace {

struct Resource : CountedObject {
  // Shared by the whole process and not reset between tests, so a resource leaked in one test also
  // upsets the exact counts expected in a later one.
  static inline int live = 0;
  Resource() { ++live; }
  ~Resource() override { --live; }
};

struct Owner : ResourceOwner {
  // The added prefix lets a test tell the resolved name, which reaches the loader, from the short
  // name kept in the slot.
  EngineString ResolveResourceName(InternedString name) const override {
    return EngineString("assets/" + std::string(name.View()));
  }
};

// Records each load; fails the names it is told to.
struct Loader : ResourceLoadHandler {
  // Not owned. Several loaders append to the same list, so it shows the order of loads across
  // handlers.
  std::vector<std::string>* loads;
  std::string failing;
  explicit Loader(std::vector<std::string>* loads) : loads(loads) {}
  int32_t Load(const ResourceLoadRequest& request, ResourceRef* slot, void*) override {
    loads->push_back(std::string(request.fullName.View()));
    // A nonzero result means failure. The name is already in the list by now and the slot is left
    // untouched.
    if (request.fullName.View() == failing) return 1;
    auto* made = new Resource();
    slot->resource = CountedRef(made);
    // Drops the creator's count, which leaves the slot's reference as the only holder.
    CountedObject::Release(made);
    return 0;
  }
};

TEST(ResourceRecordTest, ReferencesKeepTheirResourceThroughSelfAndSameAssignment) {
  {
    auto* made = new Resource();
    ResourceRef a;
    a.name = EngineString("rock");
    a.resource = CountedRef(made);
    CountedObject::Release(made);
    const ResourceRef& same = a;
    // This reference is the sole holder, so releasing the old value before counting the new one
    // would destroy the resource in mid-assignment.
    a = same;
    EXPECT_EQ(Resource::live, 1);
    ResourceRef b = a;
    a = b;  // the same resource: counted before released
    EXPECT_EQ(Resource::live, 1);
    EXPECT_EQ(made->RefCount(), 2);
  }
  EXPECT_EQ(Resource::live, 0);
}

TEST(ResourceRecordTest, RecordsCopyTheirFieldsAndStayWholeWhenCopiedOntoThemselves) {
  {
    ResourceRecord record;
    record.value0 = 9;
    record.label = EngineString("crate");
    auto* made = new Resource();
    ResourceRef ref;
    ref.name = EngineString("wood");
    ref.resource = CountedRef(made);
    CountedObject::Release(made);
    record.refsA = {ref, ref};
    record.slots[3] = ref;
    // Clearing the arrays before reading the source would lose both entries here, since source and
    // target are the same record.
    record.CopyFrom(record);
    EXPECT_EQ(record.refsA.size(), 2u);
    EXPECT_EQ(record.slots[3].resource.Get(), made);
    ResourceRecord copy;
    // Starts with three entries that the source lacks, to show that copying replaces an array and
    // does not merge into it.
    copy.refsB.resize(3);
    copy.CopyFrom(record);
    EXPECT_EQ(copy.value0, 9u);
    EXPECT_EQ(copy.label.View(), "crate");
    EXPECT_EQ(copy.refsA.size(), 2u);
    EXPECT_TRUE(copy.refsB.empty());
    EXPECT_EQ(made->RefCount(), 7);  // ref, two in each record's array, a slot each
  }
  EXPECT_EQ(Resource::live, 0);
}

TEST(ResourceRecordTest, NamedSlotsLoadThroughTheirHandlersAndAFailureLeavesTheRest) {
  std::vector<std::string> loads;
  std::vector<Loader*> loaders;
  for (int32_t slot : {0, 2, 5, 6, 7}) {
    loaders.push_back(new Loader(&loads));
    NamedHandlerRegistry::Register(kResourceSlotTypes[slot], loaders.back());
  }
  Owner owner;
  ResourceRecord record;
  // Slots 1, 3 and 4 have names but get no handler here, while 2 and 7 have handlers but empty
  // names. That leaves 0, 5 and 6 to load.
  const char* names[8] = {"body", "one", "", "three", "four", "paint", "skin", ""};
  for (int i = 0; i < 8; ++i) record.slots[i].name = EngineString(names[i]);
  LogCapture log;
  // Indexed by order of registration, not by slot: the third loader serves slot 5, whose name is
  // "paint".
  loaders[2]->failing = "assets/paint";
  LoadResourceRecord(&owner, &record, nullptr);
  EXPECT_EQ(loads, (std::vector<std::string>{"assets/body", "assets/paint", "assets/skin"}));
  EXPECT_NE(record.slots[0].resource.Get(), nullptr);
  EXPECT_EQ(record.slots[5].resource.Get(), nullptr);
  EXPECT_NE(record.slots[6].resource.Get(), nullptr);
  EXPECT_TRUE(log.Contains("resource paint not loaded through MaterialResource"));

  std::vector<ResourceSlotName> collected;
  // With slot 2 named, only slot 7 is still empty, so seven names are collected and each one's
  // index equals its slot number.
  record.slots[2].name = EngineString("hull");
  for (const ResourceRef& slot : record.slots) CollectSlotName(record, slot.name, &collected);
  ASSERT_EQ(collected.size(), 7u);
  EXPECT_EQ(collected[0].marker, 0xffffffffu);
  EXPECT_EQ(collected[1].marker, 0xffffffffu);
  EXPECT_EQ(collected[2].marker, 0u);  // the slot 2 name
  // The handlers were registered as raw pointers that this test owns, so they are taken out of the
  // registry before being deleted.
  for (int32_t slot : {0, 2, 5, 6, 7}) NamedHandlerRegistry::Unregister(kResourceSlotTypes[slot]);
  for (Loader* l : loaders) delete l;
}

TEST(ResourceRecordTest, TheMemberTypeIsDeclaredOnceInTheEntityModuleDescriptor) {
  MemberDesc* member = RegisterResourceRecordMember();
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(RegisterResourceRecordMember(), member);
  auto* registry = dynamic_cast<TypeRecordRegistry*>(GetEntityModuleClassDesc());
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->FindType(kResourceRecordMemberName), member);
  EXPECT_EQ(member->flags[0], 1);
  EXPECT_EQ(member->flags[2], 0);

  RecordDescriptor* made = CreateRecord(member);
  auto* record = dynamic_cast<ResourceRecord*>(made);
  ASSERT_NE(record, nullptr);
  ResourceRecord source;
  source.label = EngineString("crate");
  source.slots[2].name = EngineString("crate.collision");
  source.value1 = 9;
  EXPECT_TRUE(member->copy(record, &source));
  EXPECT_EQ(record->value1, 9u);
  EXPECT_EQ(record->slots[2].name.View(), "crate.collision");

  // The texts travel in every format.
  DocumentNode node;
  record->WriteNode(node);
  ResourceRecord fromNode;
  fromNode.ReadNode(node);
  MemberDocument value;
  record->WriteMember(value);
  ResourceRecord fromMember;
  fromMember.ReadMember(&value);
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record->WriteBinary(writer);
  const std::vector<uint8_t> bytes(out.Data(), out.Data() + out.Position());
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ResourceRecord fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  // An empty slot 0 beside a filled slot 2 shows that each name returns to its own slot and that
  // the gaps are kept.
  for (const ResourceRecord* read : {&fromNode, &fromMember, &fromBinary}) {
    EXPECT_EQ(read->label.View(), "crate");
    EXPECT_EQ(read->slots[2].name.View(), "crate.collision");
    EXPECT_TRUE(read->slots[0].name.Empty());
  }
  // One byte short of a full record: the read must fail as a whole and not leave the label behind,
  // although most of the data is there.
  MemoryStream cut(bytes.data(), bytes.size() - 1);
  TaggedBinaryReader shortReader(cut);
  ResourceRecord partial;
  EXPECT_FALSE(partial.ReadBinary(shortReader));
  EXPECT_TRUE(partial.label.Empty());
  // Gives up the count received from CreateRecord; the record pointer above is the same object and
  // ends with it.
  CountedObject::Release(made);
}

}  // namespace
}  // namespace engine
