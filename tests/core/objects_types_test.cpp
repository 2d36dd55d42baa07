/*
 * Drives the registries that lead from a type name to its record, handler, default record and key,
 * along with the shared reference block, the message handler table and the node pool. A
 * declaration either becomes a type at once, in a list sorted by name, or waits as pending until a
 * resolve call or a first lookup makes it one. Most registries here are local, so they start empty
 * and end with their scope. Type keys and the single registries are shared by the process and keep
 * their state from test to test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/objects/descriptor_refs.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/node_pool.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/typed_records.h"
#include "objects_test_support.h"

namespace engine {
namespace {

// Two distinct types without members, so that a dynamic_cast can tell which handler a lookup
// returned.
struct ListHandler : TypeHandlerBase {};
struct EmptyHandler : TypeHandlerBase {};

TEST(ObjectTypesTest, IndexedDeclarationsSortByBytesAndKeepTheFirst) {
  TypeRecordRegistry registry("Records", "test");
  MemberDesc* record = DeclareDescriptorType(&registry, "Record", "None", {}, new TypeHandlerBase());
  MemberDesc* list = DeclareDescriptorType(&registry, "RecordList", "Record", {}, new ListHandler());
  MemberDesc* empty = DeclareDescriptorType(&registry, "EmptyRecord", "Record", {}, new EmptyHandler());
  ASSERT_NE(record, nullptr);
  // Handler indices follow the order of declaration, not the sorted order of the types:
  // EmptyRecord gets 2 although its name sorts first.
  EXPECT_EQ(record->handlerIndex, 0);
  EXPECT_EQ(list->handlerIndex, 1);
  EXPECT_EQ(empty->handlerIndex, 2);
  EXPECT_EQ(record->flags[0], 1);
  EXPECT_EQ(list->category.View(), "Record");
  // Upper case sorts before lower case; a repeated name keeps its record.
  DeclareDescriptorType(&registry, "record", "None", {});
  EXPECT_EQ(DeclareDescriptorType(&registry, "Record", "Other", {}, new TypeHandlerBase()), record);
  EXPECT_EQ(registry.HandlerCount(), 3);
  // Names compare by byte, so "R" (0x52) comes before "r" (0x72), and a name comes before a longer
  // one that starts with it.
  const char* expected[] = {"EmptyRecord", "Record", "RecordList", "record"};
  ASSERT_EQ(registry.TypeCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(registry.TypeAt(i)->name.View(), expected[i]);
  EXPECT_EQ(registry.FindType("RecordList"), list);
  EXPECT_EQ(registry.FindType("Recordlist"), nullptr);
  EXPECT_EQ(registry.TypeAt(3)->handlerIndex, -1);  // "record": no handler

  auto* instance = new TypedRecordList();
  // The lookup goes from the instance to its type record and from there to the handler, so this
  // field has to be set first. Here it leads to handler index 1, the ListHandler.
  instance->typeRecord = list;
  // Adopt takes over the count the new instance starts with, so the test must not release the
  // instance itself.
  DescriptorRef ref = CountedRef::Adopt(instance);
  EXPECT_NE(dynamic_cast<ListHandler*>(GetTypeHandler(&registry, &ref)), nullptr);
  EXPECT_TRUE(instance->IsTypeNamed("RecordList"));
  // The category given at the declaration answers as well as the type's own name.
  EXPECT_TRUE(instance->IsTypeNamed("Record"));
  EXPECT_FALSE(instance->IsTypeNamed(type_names::DescriptorBase));
}

// Passed to the declarations as the maker of their records; a type's default record comes from it.
RecordDescriptor* MakeListRecord() { return new TypedRecordList(); }

TEST(ObjectTypesTest, PendingTypesAreMadeWhenResolvedOrFirstLookedUp) {
  TypeRecordRegistry registry("Records", "test");
  DeclareDescriptorType(&registry, "Early", "None", {&MakeListRecord, nullptr});
  MemberDesc* later = DeclarePendingDescriptorType(&registry, "Later", "None", {&MakeListRecord, nullptr});
  MemberDesc* lazy = DeclarePendingDescriptorType(&registry, "Lazy", "Later", {&MakeListRecord, nullptr});
  ASSERT_NE(later, nullptr);
  ASSERT_NE(lazy, nullptr);
  // Pending: listed by name, not yet a type, no default record yet.
  EXPECT_EQ(DeclarePendingDescriptorType(&registry, "Later", "Other", {}), later);
  // The first declaration wins: the repeat with category "Other" returned the same record and left
  // it unchanged.
  EXPECT_EQ(later->category.View(), "None");
  EXPECT_EQ(later->flags[0], 1);
  EXPECT_EQ(registry.PendingTypeCount(), 2);
  EXPECT_EQ(registry.FindType("Later"), nullptr);
  EXPECT_FALSE(later->defaultDescriptor);
  // Only "Early" is a type so far and holds index 0, which is why "Later" gets index 1 once it is
  // resolved.
  EXPECT_EQ(registry.TypeCount(), 1);

  // Resolved by the owner's call: a type with its index and default record.
  EXPECT_EQ(registry.ResolvePendingType("Later"), later);
  EXPECT_EQ(registry.FindType("Later"), later);
  EXPECT_EQ(later->typeIndex, 1);
  ASSERT_TRUE(later->defaultDescriptor);
  EXPECT_EQ(RecordOf(later->defaultDescriptor)->typeRecord, later);
  EXPECT_EQ(registry.ResolvePendingType("Later"), nullptr);  // nothing pending by that name now
  // Made by its first lookup.
  const TypeRecordRegistry& constant = registry;
  // The lookup works through a const reference and still moves "Lazy" from the pending types to
  // the real ones.
  EXPECT_EQ(constant.FindOrResolveType("Lazy"), lazy);
  EXPECT_EQ(registry.PendingTypeCount(), 0);
  EXPECT_EQ(constant.FindOrResolveType("Missing"), nullptr);
  // Declared meanwhile: the declared type stays, the pending record goes.
  DeclarePendingDescriptorType(&registry, "Both", "None", {});
  MemberDesc* declared = DeclareDescriptorType(&registry, "Both", "None", {&MakeListRecord, nullptr});
  // The result is the declared record, not the pending one, so a pointer kept from the pending
  // declaration must not be used after this call.
  EXPECT_EQ(registry.ResolvePendingType("Both"), declared);
  EXPECT_EQ(DeclarePendingDescriptorType(&registry, "Both", "None", {}), declared);
  EXPECT_EQ(registry.PendingTypeCount(), 0);
  // A registry going with types still pending frees them (the leak checker
  // runs this).
  DeclarePendingDescriptorType(&registry, "Never", "None", {});
}

// A registry is listed from its making to its end, and takes its handlers,
// types and pending types with it; a null handler is never held.
TEST(ObjectTypesTest, ARegistryLeavesTheClassListAndDeletesItsHandlersAtItsEnd) {
  // Counts deletions through a pointer, so the counter has to outlive the registry that owns the
  // handlers.
  struct CountingHandler : TypeHandlerBase {
    explicit CountingHandler(int* gone) : gone(gone) {}
    ~CountingHandler() override { ++*gone; }
    int* gone;
  };
  int gone = 0;
  {
    TypeRecordRegistry empty("RegistryEndEmpty", "test");
    EXPECT_EQ(FindClassDesc("RegistryEndEmpty"), &empty);
  }
  EXPECT_EQ(FindClassDesc("RegistryEndEmpty"), nullptr);
  {
    TypeRecordRegistry registry("RegistryEnd", "test");
    EXPECT_EQ(registry.AddHandler(nullptr), -1);
    DeclareDescriptorType(&registry, "A", "None", {&MakeListRecord, nullptr}, new CountingHandler(&gone));
    DeclareDescriptorType(&registry, "B", "A", {&MakeListRecord, nullptr}, new CountingHandler(&gone));
    // A listed name deletes the handler it was given, unused.
    DeclareDescriptorType(&registry, "A", "None", {}, new CountingHandler(&gone));
    EXPECT_EQ(gone, 1);
    DeclarePendingDescriptorType(&registry, "C", "None", {&MakeListRecord, nullptr});
    EXPECT_EQ(registry.HandlerCount(), 2);
  }
  // The refused handler was counted before, and the two held ones go with the registry: 1 + 2 = 3,
  // so none is deleted twice.
  EXPECT_EQ(gone, 3);
  EXPECT_EQ(FindClassDesc("RegistryEnd"), nullptr);
}

TEST(ObjectTypesTest, PartTypesRegisterTheirKeyUnderTheGivenParent) {
  ModuleClassDesc desc("TestModule", "");
  TypeKey parent;
  TypeKey key;
  PropertyDesc* declared = DeclarePartType(&desc, "Zed", "group", {nullptr, nullptr, &objtest::MakeTestPart, &key, &parent});
  ASSERT_NE(declared, nullptr);
  EXPECT_TRUE(key.IsSet());
  EXPECT_EQ(key.indices.count, 1);  // the parent was not set: no parent
  EXPECT_EQ(declared->category.View(), "group");
  EXPECT_EQ(DeclarePartType(&desc, "Zed", "other", {}), declared);
  TypeKey noKey;
  // The key is passed in, but NoKey leaves it unset.
  PropertyDesc* plain = DeclarePartType(&desc, "Alpha", "group", {nullptr, nullptr, &objtest::MakeTestPart, &noKey, nullptr},
                                        PartDeclaration::NoKey);
  EXPECT_FALSE(noKey.IsSet());
  EXPECT_EQ(plain->createPart, &objtest::MakeTestPart);
  // "Alpha" was declared after "Zed" and still comes first, so an index from PropertyAt can shift
  // with a later declaration.
  EXPECT_EQ(desc.PropertyAt(0), plain);

  // A type without a default descriptor gives a part that received none.
  RefHolderBase* part = CreatePartOfType(nullptr, plain, nullptr, nullptr);
  ASSERT_NE(part, nullptr);
  // TestPart records -1 for a null descriptor, so the part was called once, with null.
  EXPECT_EQ(static_cast<objtest::TestPart*>(part)->applied, (std::vector<int>{-1}));
  delete part;
}

TEST(ObjectTypesTest, SingletonsAreMadeOnceAndKeysChainToTheirParents) {
  SingleTypeRegistry* seen[2] = {};
  // Both threads may make the first call at the same moment. Each writes its own slot, and the
  // joins make both writes visible before they are compared.
  std::thread a([&] { seen[0] = GetSingleTypeRegistry(); });
  std::thread b([&] { seen[1] = GetSingleTypeRegistry(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->Name().View(), type_names::TypedRecord);
  EXPECT_NE(static_cast<void*>(GetElementTypeRegistry()), static_cast<void*>(seen[0]));

  TypeKey* child = GetModelObjectChildTypeKey();
  TypeKey* model = GetModelObjectTypeKey();
  ASSERT_GE(child->indices.count, 2);
  // A key's indices hold its chain of ancestors with the direct parent just before the last entry.
  // The count of at least 2 keeps this index from going negative.
  EXPECT_EQ(ArrayAt<uint16_t>(child->indices, child->indices.count - 2), model->TypeIndex());
  EXPECT_TRUE(child->HasTypeIndex(GetAudioModuleTypeKey()->TypeIndex()));
  EXPECT_EQ(GetModelObjectTypeKeyAlias(), model);
}

TEST(ObjectTypesTest, ChildKeysOfOtherModulesHangUnderTheirParentOnce) {
  TypeKey underAudio;
  TypeKey underModel;
  EnsureAudioChildTypeKey(&underAudio);
  EnsureModelPartChildTypeKey(&underModel);
  ASSERT_TRUE(underAudio.IsSet());
  ASSERT_TRUE(underModel.IsSet());
  EXPECT_EQ(ArrayAt<uint16_t>(underAudio.indices, underAudio.indices.count - 2), GetAudioModuleTypeKey()->TypeIndex());
  EXPECT_EQ(ArrayAt<uint16_t>(underModel.indices, underModel.indices.count - 2), GetModelObjectTypeKey()->TypeIndex());
  // The index is kept to show that a second call assigns no new one; anything registered under the
  // old index would no longer match.
  const int32_t own = underModel.TypeIndex();
  EnsureModelPartChildTypeKey(&underModel);  // a set key is left as it is
  EXPECT_EQ(underModel.TypeIndex(), own);
  EnsureAudioChildTypeKey(nullptr);
}

// Raises a flag from its destructor, so a test can see the moment the last count goes.
struct Watched : CountedObject {
  explicit Watched(bool* gone) : gone(gone) {}
  ~Watched() override { *gone = true; }
  bool* gone;
};

TEST(SharedRefBlockTest, TheLastHolderReleasesTheHeldReferenceAndTheBlock) {
  bool gone = false;
  auto* held = new Watched(&gone);
  SharedRefBlock* first = SharedRefBlock::Create(CountedRef(held));
  CountedObject::Release(held);  // the block's count is the only one left
  ASSERT_NE(first, nullptr);
  SharedRefBlock::AddRef(first);
  // Copying the pointer counts nothing, which is why AddRef has to come first.
  SharedRefBlock* second = first;
  // Release takes the address of the pointer and clears it. The block and the object it holds live
  // on through the second pointer.
  SharedRefBlock::Release(&first);
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(gone);
  EXPECT_EQ(second->held.Get(), held);
  SharedRefBlock::Release(&second);
  EXPECT_TRUE(gone);
  EXPECT_EQ(second, nullptr);
  SharedRefBlock::Release(&second);  // null: nothing
}

// Three separate functions, so entries can be told apart by address; the false from the second one
// is what ends a run. They ignore their arguments, so a run may pass null for both.
bool First(CompositeObject*, void*) { return true; }
bool Second(CompositeObject*, void*) { return false; }
bool Third(CompositeObject*, void*) { return true; }

TEST(MessageHandlerTableTest, EqualPriorityGoesBeforeAndClassesRegisterOnce) {
  MessageHandlerTable table;
  const int32_t kind = NewTypeIndex();
  table.Insert(kind, 10000, &First);
  table.Insert(kind, 20000, &Third);
  // Goes in front of the entry with the same priority, so with the insert that follows the order
  // becomes 5 Third, 10000 Second, 10000 First, 20000 Third.
  table.Insert(kind, 10000, &Second);
  table.Insert(kind, 5, &Third);
  int32_t count = 0;
  const MessageHandlerEntry* entries = table.Handlers(kind, &count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(entries[0].priority, 5u);
  EXPECT_EQ(entries[1].handler, &Second);
  EXPECT_EQ(entries[2].handler, &First);
  EXPECT_EQ(entries[3].priority, 20000u);
  EXPECT_FALSE(table.Run(kind, nullptr, nullptr));  // stops at Second

  MessageHandlerTable objects;
  ModelObject::RegisterHandlers(&objects);
  // Registering again must add nothing, or each of these messages would be handled twice.
  ModelObject::RegisterHandlers(&objects);
  for (int32_t k : {GetObjectSetupMessageKind(), GetCreateAttachmentMessageKind(), GetTransformMessageKind(),
                    GetTransformUpdateMessageKind()}) {
    objects.Handlers(k, &count);
    EXPECT_EQ(count, 1) << k;
  }
  objects.Handlers(GetTransformUpdateMessageKind(), &count);
  EXPECT_EQ(objects.Handlers(GetTransformUpdateMessageKind(), &count)->priority, 100u);
}

TEST(NodePoolTest, ChunksOfSixteenHandOutTheirLastNodeFirst) {
  NodePool pool;
  auto* first = static_cast<unsigned char*>(pool.Allocate());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.NodesPerChunk(), 16);
  for (size_t i = 0; i < NodePool::NodeSize; ++i) ASSERT_EQ(first[i], 0);
  auto* second = static_cast<unsigned char*>(pool.Allocate());
  EXPECT_EQ(second + NodePool::NodeSize, first);  // the nodes come from the chunk's end
  // Fifteen more nodes after the first two make 17, one more than a chunk holds, so a second chunk
  // is needed.
  for (int i = 2; i < 17; ++i) pool.Allocate();
  EXPECT_EQ(pool.ChunkCount(), 2);
  pool.Destroy();
  EXPECT_EQ(pool.ChunkCount(), 0);
  // A destroyed pool can be used again and starts over with a fresh chunk. Nodes handed out before
  // Destroy must no longer be touched.
  EXPECT_NE(pool.Allocate(), nullptr);
  EXPECT_EQ(pool.ChunkCount(), 1);
}

}  // namespace
}  // namespace engine
