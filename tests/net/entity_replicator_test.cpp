/*
 * Checks the tables an EntityReplicator keeps (types, entities with their field blocks, and
 * clients) through direct calls, with no update written or read. A zero handle stands for refusal
 * throughout, and several tests fill a table to its limit to provoke it. The fixture's replicator
 * is a server with no connection manager. The client tests build their own: one needs a manager
 * and fake transport to observe a disconnect, the other needs the client role.
 */
#include "net/replication/entity_replicator.h"

#include <gtest/gtest.h>

#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

// Leaves the serializer and everything else at its default, so a test that expects callbacks must
// set the serializer itself before registering. Ids should be non-zero, because typeId 0 is how
// the tests recognise the descriptor of a stale handle.
ReplicatedTypeDesc Desc(uint32_t id, uint8_t fields) {
  ReplicatedTypeDesc desc;
  desc.typeId = id;
  desc.fieldCount = fields;
  desc.name = EngineString("T");
  return desc;
}

class EntityReplicatorTest : public ::testing::Test {
 protected:
  EntityReplicatorTest() { replicator.Init(nullptr, true); }
  EntityReplicator replicator;
};

TEST_F(EntityReplicatorTest, TypesAreBoundedAndCheckedByGeneration) {
  TypeHandle first = 0;
  for (uint32_t i = 0; i < 512; ++i) {
    const TypeHandle t = replicator.RegisterType(Desc(i + 1, 1));
    ASSERT_NE(t, 0u) << i;
    if (i == 0) first = t;
  }
  // The loop used ids 1 to 512 and filled the table. One more is refused without evicting an
  // earlier type, which the lookup of id 1 confirms.
  EXPECT_EQ(replicator.RegisterType(Desc(9999, 1)), 0u);
  EXPECT_EQ(replicator.FindType(1), first);
  EXPECT_EQ(replicator.GetTypeDesc(first).typeId, 1u);
  replicator.Reset();
  EXPECT_FALSE(replicator.IsTypeValid(first));
  EXPECT_EQ(replicator.GetTypeDesc(first).typeId, 0u);  // the zeroed descriptor
  const TypeHandle again = replicator.RegisterType(Desc(1, 1));
  EXPECT_NE(again, first);  // same slot, new generation
  EXPECT_EQ(again & kTypeSlotMask, first & kTypeSlotMask);
  // Past 64 fields the 6-bit field indices cannot name them.
  EXPECT_EQ(replicator.RegisterType(Desc(2, 65)), 0u);
}

TEST_F(EntityReplicatorTest, EntitiesUseBlocksPerEightFieldsAndStaleHandlesMiss) {
  const TypeHandle nine = replicator.RegisterType(Desc(1, 9));
  const TypeHandle none = replicator.RegisterType(Desc(2, 0));
  // Later counts are compared with this one, so the pool's size does not matter. Nine fields round
  // up to two blocks of eight, and a type without fields takes none.
  const int32_t blocks = replicator.FreeFieldBlockCount();
  // Only the addresses are used, as identities to compare; the ints are never set or read.
  int objects[3];
  const EntityHandle a = replicator.CreateEntity(nine, &objects[0]);
  EXPECT_EQ(replicator.FreeFieldBlockCount(), blocks - 2);
  const EntityHandle b = replicator.CreateEntity(none, &objects[1]);
  EXPECT_EQ(replicator.FreeFieldBlockCount(), blocks - 2);
  const EntityHandle c = replicator.CreateEntity(nine, &objects[2]);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);

  // Freeing the middle record moves the last into its place; handles still resolve.
  replicator.FreeEntity(b);
  EXPECT_EQ(replicator.EntityCount(), 2);
  EXPECT_EQ(replicator.GetEntityObject(c), &objects[2]);
  // Positions are dense and not stable: c moves from 2 to 1 when b goes, while its handle stays
  // the same. Keep handles, not positions, across a FreeEntity.
  EXPECT_EQ(replicator.PositionOf(replicator.FindEntity(c)), 1);
  EXPECT_FALSE(replicator.IsEntityValid(b));
  // Ready: valid, and complete only when asked (a server's entities never
  // are: completeness is what a client's fields reach).
  EXPECT_TRUE(replicator.IsServer());
  EXPECT_FALSE(replicator.IsClient());
  EXPECT_TRUE(replicator.IsEntityReady(c, false));
  EXPECT_FALSE(replicator.IsEntityReady(c, true));
  EXPECT_FALSE(replicator.IsEntityReady(b, false));

  // The index comes back with a new generation: the old handle is stale.
  const EntityHandle b2 = replicator.CreateEntity(none, &objects[1]);
  EXPECT_EQ(EntityIndexOf(b2), EntityIndexOf(b));
  EXPECT_NE(b2, b);
  EXPECT_EQ(replicator.GetEntityObject(b), nullptr);

  // Field 8 is the last of the nine and the first in the second block, so this also covers the
  // step across the block boundary. Passing true sets the notify mark as well as the changed mark.
  replicator.MarkFieldDirty(a, 8, true);
  const ReplicatedEntity* record = replicator.FindEntity(a);
  EXPECT_TRUE(record->FieldChanged(8));
  EXPECT_TRUE(record->FieldNotifies(8));
  replicator.MarkFieldDirty(a, 9, false);  // outside the fields: logged, nothing set
  replicator.SetFieldStamp(*record, 8, 77);
  EXPECT_EQ(replicator.GetFieldStamp(*record, 8), 77u);

  // A connected client owes the removal an acknowledgement: the entity
  // waits for it, marked.
  ASSERT_EQ(replicator.AddClient(MakeConnectionHandle(1, 0)), 0);
  // Unlike FreeEntity, this keeps the record while a connected client still has to confirm. The
  // client must therefore be added first: with none, the record would be freed at once and the
  // lookup below would find nothing.
  replicator.DestroyEntity(a);
  EXPECT_TRUE(replicator.FindEntity(a)->flags & ReplicatedEntity::kPendingRemoval);
}

TEST_F(EntityReplicatorTest, AnEntityWithoutFieldBlocksIsNotCreated) {
  const TypeHandle wide = replicator.RegisterType(Desc(1, 64));  // 8 blocks each
  int made = 0;
  while (replicator.CreateEntity(wide, nullptr) != 0) ++made;
  EXPECT_EQ(made, kMaxFieldBlocks / 8);
  // The refused attempt that ended the loop must not leave a record behind.
  EXPECT_EQ(replicator.EntityCount(), made);
  EXPECT_EQ(replicator.FreeFieldBlockCount(), 0);
  // The failed creation kept its index free: a fieldless type still fits.
  EXPECT_NE(replicator.CreateEntity(replicator.RegisterType(Desc(2, 0)), nullptr), 0u);
}

TEST(EntityReplicatorClients, TheThirtyThirdConnectionIsDropped) {
  FakeSessionTransport transport;
  // Declared before the replicator that receives its address, so it is destroyed after it.
  ConnectionManager manager{&transport};
  manager.Start();
  EntityReplicator replicator;
  replicator.Init(&manager, true);
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(replicator.AddClient(MakeConnectionHandle(100 + i, i)), static_cast<int32_t>(i));
  // The table is full here, yet a known connection is still answered, so the lookup comes before
  // the capacity check.
  EXPECT_EQ(replicator.AddClient(MakeConnectionHandle(100, 0)), 0);  // known key: its slot
  manager.SetSlotState(3, 3, 0);
  // Client 3 was registered under key 103 with connection index 3. This handle shares the index
  // but is refused as a newcomer, so an equal index alone does not identify a client.
  const ConnectionHandle extra = manager.HandleOfIndex(3);
  EXPECT_EQ(replicator.AddClient(extra), -1);
  ASSERT_EQ(transport.disconnects.size(), 1u);
  // This is the connection index; the refused connection never had a client slot.
  EXPECT_EQ(transport.disconnects[0].first, 3);
  EXPECT_EQ(transport.disconnects[0].second, manager.ReasonNames().HashOfName(kReplicationDisconnectReason));

  // A removed client frees its slot; a new one starts with no baseline.
  replicator.RemoveClient(MakeConnectionHandle(105, 5), 5);
  EXPECT_EQ(replicator.AddClient(extra), 5);
  EXPECT_EQ(replicator.GetClientBaselineIndex(extra), -1);
  EXPECT_EQ(replicator.GetClientUpdateCounter(extra), 0);
  replicator.Shutdown();
  manager.Stop();
}

TEST(EntityReplicatorClients, AClientLosingTheServerRemovesEveryEntity) {
  // No update is exchanged in this test, so only the removal callback matters and the others just
  // return fixed values.
  struct Removals : EntitySerializer {
    int removed = 0;
    bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
    void* ReadCreation(EntityReplicator*, EntityHandle, BitReader*) override { return nullptr; }
    void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
    bool WriteField(EntityReplicator*, EntityHandle, void*, int32_t, BitWriter*) override { return true; }
    void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
    bool ReadField(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return true; }
    bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return true; }
    void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override { ++removed; }
  } serializer;
  // Declared after the serializer, which its type refers to by pointer, so the serializer outlives
  // it.
  EntityReplicator client;
  client.Init(nullptr, false);
  ReplicatedTypeDesc desc = Desc(1, 2);
  desc.serializer = &serializer;
  const TypeHandle type = client.RegisterType(desc);
  // The caller chooses index 40 and generation 5, as a client must when it mirrors a server's
  // entity. The local handle is a separate value, and the two conversions below map between it and
  // the server's.
  const EntityHandle at = client.CreateEntityAt(40, 5, type, nullptr);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(client.CreateEntityAt(40, 6, type, nullptr), 0u);  // index in use
  EXPECT_EQ(client.ToLocalHandle(MakeEntityHandle(40, 5)), at);
  EXPECT_EQ(client.ToRemoteHandle(at), MakeEntityHandle(40, 5));
  EXPECT_NE(client.CreateEntityAt(41, 1, type, nullptr), 0u);
  const int32_t slot = client.AddClient(MakeConnectionHandle(1, 0));
  // A client's one peer is the server, so removing it clears the whole session: the entities at 40
  // and 41 each get their removal callback, giving 2, and the registered types go too. Types must
  // be registered again before the next session.
  client.RemoveClient(MakeConnectionHandle(1, 0), slot);
  EXPECT_EQ(serializer.removed, 2);
  EXPECT_EQ(client.EntityCount(), 0);
  EXPECT_FALSE(client.IsTypeValid(type));
}

}  // namespace
}  // namespace engine
