#include "effects/particles/upload_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine {
namespace {

// A holder of a table of the test's own.
class LocalSlot : public UploadSlot {
 public:
  explicit LocalSlot(ParticleUploadTable* table) : table_(table) {}
  ~LocalSlot() override { table_->ReleaseSlot(*this); }
  ParticleUploadTable* GetTable() const override { return table_; }

 private:
  ParticleUploadTable* table_;
};

TEST(UploadTables, KindsAndTheModulesTables) {
  struct Case {
    TableKind kind;
    int32_t slots;
    int32_t slotSize;
    int32_t shadowBytes;
    TableBacking backing;
    uint32_t resources;
  };
  const Case cases[] = {
      {TableKind::A, 256, 288, 0x12000, TableBacking::Buffers, 4608},
      {TableKind::B, 6000, 32, 192000, TableBacking::Buffers, 12000},
      {TableKind::C, 1024, 64, 0x10000, TableBacking::Buffers, 4096},
      {TableKind::D, 256, 64, 16384, TableBacking::ConstantBuffer, 1024},
      {TableKind::E, 512, 96, 49152, TableBacking::ConstantBuffer, 3072},
      {TableKind::F, 256, 160, 40960, TableBacking::ConstantBuffer, 2560},
      {TableKind::G, 256, 1024, 0x40000, TableBacking::Textures, 256},
      {TableKind::H, 256, 1024, 0x40000, TableBacking::Textures, 1024},
  };
  for (const Case& c : cases) {
    const TableLayout& layout = LayoutOf(c.kind);
    EXPECT_EQ(layout.slots, c.slots);
    EXPECT_EQ(layout.slotSize, c.slotSize);
    EXPECT_EQ(layout.slots * layout.slotSize, c.shadowBytes);
    EXPECT_EQ(layout.backing, c.backing);
    EXPECT_EQ(layout.resourceCount, c.resources);
    const ParticleUploadTable fresh(c.kind);
    EXPECT_EQ(fresh.Generation(), 1u);  // tables start at generation 1
    EXPECT_EQ(GetParticleTable(c.kind).Kind(), c.kind);
  }
  EXPECT_EQ(TableTextureRows(TableKind::G), 256);
  EXPECT_EQ(TableTextureRows(TableKind::H), 1024);
  for (uint32_t bit : {0x1u, 0x2u, 0x10u, 0x8u}) EXPECT_GE(StageOfBit(bit), 0);
  EXPECT_EQ(StageOfBit(0x1), 0);
  EXPECT_EQ(StageOfBit(0x2), 1);
  EXPECT_EQ(StageOfBit(0x10), 4);
  EXPECT_EQ(StageOfBit(0x8), 3);
}

TEST(UploadTables, SlotsHandlesAndGenerations) {
  ParticleUploadTable table(TableKind::A);
  std::vector<std::unique_ptr<LocalSlot>> slots;
  for (int i = 0; i < 256; ++i) {
    slots.push_back(std::make_unique<LocalSlot>(&table));
    ASSERT_TRUE(slots.back()->Allocate());
  }
  EXPECT_EQ(slots[5]->handle, (1u << 20) | 5u);
  LocalSlot extra(&table);
  EXPECT_FALSE(extra.Allocate());
  EXPECT_EQ(extra.handle, NoTableSlot);

  // A reset makes every handle stale: releasing one leaves the new owner's
  // slot in use and the old handle as it was.
  table.Reset();
  LocalSlot newOwner(&table);
  ASSERT_TRUE(newOwner.Allocate());
  EXPECT_EQ(newOwner.handle, (2u << 20) | 0u);
  const ParticleTableHandle stale = slots[0]->handle;
  slots[0]->Release();
  EXPECT_EQ(slots[0]->handle, stale);
  EXPECT_TRUE(table.IsInUse(0));
  EXPECT_FALSE(table.Write(stale, "x", 1));
  EXPECT_TRUE(newOwner.Write("abc", 3));
  EXPECT_TRUE(table.IsDirty());

  // Generations wrap in their 12 bits and never give a handle of all ones.
  for (int i = 0; i < 5000; ++i) {
    table.Reset();
    ASSERT_NE(table.Generation(), 0xfffu);
  }
  slots.clear();
}

TEST(ParameterBlocks, AFullTableRefusesAndTheLowestFreedBlockComesBack) {
  ParticleUploadTable table(TableKind::E);  // the sheets' table: 512 blocks
  std::vector<std::unique_ptr<LocalSlot>> blocks;
  for (int i = 0; i < 512; ++i) {
    blocks.push_back(std::make_unique<LocalSlot>(&table));
    ASSERT_TRUE(blocks.back()->Allocate());
  }
  LocalSlot extra(&table);
  EXPECT_FALSE(extra.Allocate());
  EXPECT_EQ(extra.handle, NoTableSlot);
  extra.Release();  // no block: nothing is touched
  EXPECT_EQ(table.InUseCount(), 512);
  blocks[300]->Release();
  blocks[7]->Release();
  EXPECT_EQ(blocks[7]->handle, NoTableSlot);
  ASSERT_TRUE(extra.Allocate());
  EXPECT_EQ(extra.Index(), 7u);
}

// A table is sent on (to the device's pool, for the kinds it reads) only
// when a write changed it since; a start with the device empties the row
// tables and sends every table again.
TEST(UploadTables, AnUploadTakesOnlyAChangedTableAndAStartEmptiesTheRowTables) {
  for (TableKind kind : {TableKind::C, TableKind::E, TableKind::G}) {
    ParticleUploadTable table(kind);
    table.Start();
    EXPECT_TRUE(table.IsDirty());
    table.Upload();
    EXPECT_FALSE(table.IsDirty());
    LocalSlot slot(&table);
    ASSERT_TRUE(slot.Allocate());
    const uint32_t value = 0x54524150u;
    ASSERT_TRUE(slot.Write(&value, 4));
    EXPECT_TRUE(table.IsDirty());
    table.Upload();
    EXPECT_FALSE(table.IsDirty());
    const uint32_t generation = table.Generation();
    table.Start();
    const bool rows = table.Layout().backing == TableBacking::Textures;
    EXPECT_EQ(table.InUseCount(), rows ? 0 : 1) << static_cast<int>(kind);
    EXPECT_EQ(table.Generation() != generation, rows) << static_cast<int>(kind);
    EXPECT_TRUE(table.IsDirty());
    slot.Release();
  }
}

TEST(UploadTables, HoldersOfTheModulesTablesGiveTheirSlotsBack) {
  ParticleUploadTable& table = GetParticleTable(TableKind::D);
  const int32_t before = table.InUseCount();
  {
    ParamSlot slot;
    ASSERT_TRUE(slot.AcquireFlagged());
    EXPECT_EQ(slot.acquired, 1);
    EXPECT_EQ(table.InUseCount(), before + 1);
    ParamSlot copy(slot);  // copies hold no slot
    EXPECT_EQ(copy.handle, NoTableSlot);
  }
  EXPECT_EQ(table.InUseCount(), before);
}

TEST(FixedIndexPool, GivesOutAndStartsOverWhenAllAreBack) {
  FixedIndexPool<4> list;
  std::vector<int32_t> out;
  for (int i = 0; i < 5; ++i) out.push_back(list.Pop());
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3, -1}));
  list.Push(2);
  EXPECT_EQ(list.Pop(), 2);
  for (int32_t index : {0, 1, 2, 3}) list.Push(index);
  EXPECT_EQ(list.Next(), 0);
  EXPECT_EQ(list.Pop(), 0);
}

}  // namespace
}  // namespace engine

#include "effects/particles/slot_node_types.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/records/descriptor_records.h"

namespace engine {
namespace {

TEST(UploadSlotNodes, DocumentsCarryTheMemberButNoSlot) {
  ParticleUploadTable& table = GetParticleTable(TableKind::C);
  const int32_t before = table.InUseCount();
  InstanceSlot holder;
  ASSERT_TRUE(holder.Allocate());
  DocumentNode node = DocumentNode::FromInt(3);
  SetUploadSlot(holder, node);
  EXPECT_EQ(node.GetType(), InstanceSlotNodeType());
  EXPECT_EQ(node.GetKind(), 28);
  const auto* stored = static_cast<const InstanceSlot*>(node.GetValue());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->handle, NoTableSlot);
  DocumentNode copy = node;
  node.Reset();
  copy.Reset();
  EXPECT_EQ(table.InUseCount(), before + 1);  // the holder's own slot is untouched
  EXPECT_NE(CurveSlotNodeType()->id, RowSlotANodeType()->id);
  EXPECT_EQ(RowSlotBNodeType()->GetKind(), 27);
}

// A GPU emitter written into a node tree stores its curve and ramp blocks
// as values of their node types that hold no record; the parameter block,
// of a kind without a node type, is -1. Copying and dropping the tree
// leaves the emitter's own blocks alone.
TEST(UploadSlotNodes, AWrittenEmitterCarriesItsBlocksAsSlotValuesWithoutRecords) {
  GpuEmitterDescriptor emitter;
  ASSERT_TRUE(emitter.curveBlock.Allocate());
  ASSERT_TRUE(emitter.rampBlock.Allocate());
  const int32_t curvesInUse = GetParticleTable(TableKind::F).InUseCount();
  {
    DocumentNode node;
    WriteRecordNode(emitter, node);
    const DocumentNode& curve = node.GetTable().GetChild(std::string_view("secondHandle"));
    const DocumentNode& ramp = node.GetTable().GetChild(std::string_view("thirdHandle"));
    ASSERT_EQ(curve.GetType(), CurveSlotNodeType());
    ASSERT_EQ(ramp.GetType(), RowSlotANodeType());
    EXPECT_EQ(static_cast<const CurveSlot*>(curve.GetValue())->handle, NoTableSlot);
    EXPECT_EQ(static_cast<const RowSlotA*>(ramp.GetValue())->handle, NoTableSlot);
    int32_t parameter = 0;
    EXPECT_TRUE(node.GetTable().GetChild(std::string_view("runtimeHandle")).ReadInt(parameter));
    EXPECT_EQ(parameter, -1);
    DocumentNode copy = node;
    GpuEmitterDescriptor read;
    ReadRecordNode(read, copy);
    EXPECT_EQ(read.curveBlock.handle, NoTableSlot) << "a stored slot never gives a record";
  }
  EXPECT_EQ(GetParticleTable(TableKind::F).InUseCount(), curvesInUse);
  EXPECT_TRUE(emitter.curveBlock.IsLive());
}

}  // namespace
}  // namespace engine
