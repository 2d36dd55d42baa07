/*
 * Checks the tables that map document node kinds to their handlers and pairs of kinds to
 * conversion routines. The expected handlers and matrix cells are written out here by hand and
 * compared first with the process's own tables, filled at start-up, and then with private tables
 * filled by the same step functions in various orders. The private tables let a test dirty the
 * storage, register routines early or make allocations fail without touching what the rest of the
 * process uses. Handlers take rising serials as ids, so the creation order is part of what is
 * checked.
 */
#include "core/globals/document_node_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <typeinfo>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/memory.h"

namespace engine {
namespace {

// The expected handlers, in creation order.
struct ExpectedHandler {
  // The address of the global, not its value: the table can be initialized before the handlers
  // have been created, and the pointer is read when a test runs.
  const DocumentNodeType* const* published;
  int32_t kind;
  // The value expected from GetNodeKindOrdinal, -1 for none. Ordinals are not unique: kinds 4 and
  // 16 both have 2.
  int32_t ordinal;
};

// A position here is a creation order less one, so entries must not be sorted or regrouped: the
// bool handler at index 5 is created with order 6.
const ExpectedHandler kHandlers[StandardNodeHandlerCount] = {
    {&UInt64NodeType, 1, -1},      {&WideTextNodeType, 8, -1},  {&NameHashNodeType, 9, -1},
    {&NullNodeType, 0, 8},         {&ByteNodeType, 10, -1},     {&BoolNodeType, 4, 2},
    {&InlineNameNodeType, 12, -1}, {&Float2NodeType, 13, -1},   {&Float3NodeType, 14, -1},
    {&Float4NodeType, 15, -1},     {&InternedNameNodeType, 11, -1}, {&StringNodeType, 6, 3},
    {&PathNodeType, 19, -1},       {&TextViewNodeType, 20, -1}, {&FloatNodeType, 3, 1},
    {&IntNodeType, 2, 0},          {&ArrayNodeType, 21, 5},     {&Bool32NodeType, 16, 2},
    {&UInt32NodeType, 18, -1},     {&TableNodeType, 22, 4},     {&Int64NodeType, 5, 6},
    {&DoubleNodeType, 7, 7},       {&UInt16NodeType, 24, -1},
};

// The 54 converting cells and their flags.
uint32_t ExpectedFlags(int32_t row, int32_t column) {
  // Kinds 2 to 7 convert freely among themselves: 6 x 5 = 30 cells with equal flags. The table
  // below adds 24 more, which makes the 54. Rows are not mirrored by columns: 20 to 6 has flags
  // but 6 to 20 has none.
  const auto inGroup = [](int32_t kind) { return kind >= 2 && kind <= 7; };
  if (row != column && inGroup(row) && inGroup(column)) return 0x1f;
  static const struct {
    int32_t row, column;
    uint32_t flags;
  } others[] = {
      {1, 11, 0x14},  {1, 18, 0x1c},  {1, 24, 0x1c},  {6, 8, 0xd},    {6, 9, 0x1f},   {6, 11, 0x14},
      {8, 6, 0x6},    {8, 11, 0x14},  {9, 6, 0x4},    {9, 11, 0x14},  {11, 6, 0x4},   {11, 8, 0x14},
      {11, 9, 0x4},   {11, 12, 0x1f}, {11, 19, 0x1f}, {12, 11, 0x1f}, {19, 6, 0x4},   {19, 8, 0x1f},
      {19, 11, 0x1f}, {20, 6, 0x1f},  {20, 8, 0x1f},  {20, 9, 0x1f},  {20, 11, 0x1f}, {20, 19, 0x1f},
  };
  for (const auto& cell : others) {
    if (cell.row == row && cell.column == column) return cell.flags;
  }
  return 0;
}

// The 17 kinds whose diagonal cell is filled by default. The array kind is missing on purpose: its
// cell comes from a registration step of its own, so callers test for it separately.
bool HasDiagonalDefault(int32_t kind) {
  static const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 24};
  return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

void ExpectStandardMatrix(const NodeKindTables& tables) {
  int32_t converting = 0;
  std::set<const void*> routines;
  for (int32_t row = 0; row < NodeKindCount; ++row) {
    for (int32_t column = 0; column < NodeKindCount; ++column) {
      SCOPED_TRACE(testing::Message() << "cell " << row << ", " << column);
      const NodeConversionCell& cell = tables.Cell(row, column);
      if (row == column) {
        // A diagonal cell uses only sameKind; the convert pair and the flags belong to cells
        // between two different kinds.
        EXPECT_EQ(cell.convert, nullptr);
        EXPECT_EQ(cell.flags, 0u);
        EXPECT_EQ(cell.sameKind != nullptr, HasDiagonalDefault(row) || row == NodeKindArray);
        if (cell.sameKind != nullptr) {
          // The insertion fails if the address is already in the set, so a routine shared by two
          // cells is caught at the second one. Routines that a linker folded to one address would
          // be reported as well.
          EXPECT_TRUE(routines.insert(reinterpret_cast<const void*>(cell.sameKind)).second);
        }
        continue;
      }
      const uint32_t flags = ExpectedFlags(row, column);
      EXPECT_EQ(cell.flags, flags);
      EXPECT_EQ(cell.sameKind, nullptr);
      EXPECT_EQ(cell.convert != nullptr, flags != 0);
      EXPECT_EQ(cell.convertAux != nullptr, flags != 0);
      if (flags != 0) {
        ++converting;
        EXPECT_NE(flags & NodeConvertAny, 0u);
        EXPECT_TRUE(routines.insert(reinterpret_cast<const void*>(cell.convert)).second);
        EXPECT_TRUE(routines.insert(reinterpret_cast<const void*>(cell.convertAux)).second);
      }
    }
  }
  // The converting cells bring two routines each and the diagonal one each, 17 defaults and the
  // array's: 108 + 18 = 126 different addresses.
  EXPECT_EQ(converting, 54);
  EXPECT_EQ(routines.size(), 54u * 2 + 18);  // no routine serves two cells
}

// A step of the matrix's filling, to be run in any order.
struct MatrixStep {
  enum class Type { Cell, Diagonal, Array } type;
  // Counts within the step's own type; the single Array step ignores it.
  int32_t index;
};

std::vector<MatrixStep> AllMatrixSteps() {
  std::vector<MatrixStep> steps;
  for (int32_t i = 0; i < StandardConversionCellCount; ++i) steps.push_back({MatrixStep::Type::Cell, i});
  for (int32_t i = 0; i < StandardDiagonalCellCount; ++i) steps.push_back({MatrixStep::Type::Diagonal, i});
  steps.push_back({MatrixStep::Type::Array, 0});
  return steps;
}

void RunSteps(NodeKindTables& tables, const std::vector<MatrixStep>& steps) {
  for (const MatrixStep& step : steps) {
    switch (step.type) {
      case MatrixStep::Type::Cell: FillStandardConversionCell(tables, step.index); break;
      case MatrixStep::Type::Diagonal: DefaultStandardDiagonalCell(tables, step.index); break;
      case MatrixStep::Type::Array: RegisterStandardArrayConversion(tables); break;
    }
  }
}

// Fresh tables whose storage is garbage apart from the once-flags, as if
// nothing had cleared them yet.
std::unique_ptr<NodeKindTables> DirtyTables() {
  // The once-flags keep their constructed values, so the first step run has to clear both tables
  // before it writes. If it did not, cells that no step fills would keep the 0xab bytes and differ
  // from the process's matrix.
  auto tables = std::make_unique<NodeKindTables>();
  std::memset(static_cast<void*>(tables->matrix), 0xab, sizeof(tables->matrix));
  std::memset(tables->auxTable, 0xcd, sizeof(tables->auxTable));
  return tables;
}

// Compares field by field, because a comparison of raw bytes could also trip over padding left
// dirty.
bool SameMatrix(const NodeKindTables& a, const NodeKindTables& b) {
  for (int32_t i = 0; i < NodeKindCount * NodeKindCount; ++i) {
    const NodeConversionCell& x = a.matrix[i];
    const NodeConversionCell& y = b.matrix[i];
    if (x.convert != y.convert || x.convertAux != y.convertAux || x.flags != y.flags || x.sameKind != y.sameKind) {
      return false;
    }
  }
  return true;
}

TEST(DocumentNodeKinds, StartUpRegisteredAndPublishedEveryHandler) {
  // Ids are checked relative to the first handler's, since other node types may have taken serials
  // before it.
  const uint32_t firstId = UInt64NodeType->id;
  for (int32_t order = 1; order <= StandardNodeHandlerCount; ++order) {
    const ExpectedHandler& expected = kHandlers[order - 1];
    SCOPED_TRACE(testing::Message() << "handler " << order);
    const DocumentNodeType* handler = *expected.published;
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetKind(), expected.kind);
    EXPECT_EQ(handler->id, firstId + static_cast<uint32_t>(order - 1));
    EXPECT_EQ(GetNodeKindHandler(expected.kind), handler);
    EXPECT_EQ(GetNodeKindOrdinal(expected.kind), expected.ordinal);
  }
  // At least, not exactly: types registered later in the process move the serial further.
  EXPECT_GE(NodeTypeSerial, firstId + StandardNodeHandlerCount);
  for (int32_t kind : {17, 23, 29, 30, 31}) {
    EXPECT_EQ(GetNodeKindHandler(kind), nullptr) << kind;
    EXPECT_EQ(GetNodeKindOrdinal(kind), -1) << kind;
  }
  // Kinds 25 to 28 are the particle runtime's upload slots, made by its
  // initializers in the same library: none of the standard handlers takes
  // them, and whatever holds one is of its own kind.
  for (int32_t kind : {25, 26, 27, 28}) {
    const DocumentNodeType* handler = GetNodeKindHandler(kind);
    for (const ExpectedHandler& expected : kHandlers) EXPECT_NE(handler, *expected.published) << kind;
    if (handler != nullptr) {
      EXPECT_EQ(handler->GetKind(), kind);
    }
  }
  // Valid kinds are 0 to 31; a kind just outside either end gives null instead of reading past the
  // table.
  EXPECT_EQ(GetNodeKindHandler(-1), nullptr);
  EXPECT_EQ(GetNodeKindHandler(32), nullptr);
  EXPECT_EQ(ProcessNodeKindTables.auxTableCleared, 1);
  EXPECT_EQ(ProcessNodeKindTables.matrixCleared, 1);
  ExpectStandardMatrix(ProcessNodeKindTables);
}

TEST(DocumentNodeKinds, CellStepsGiveOneMatrixInAnyOrder) {
  std::vector<MatrixStep> steps = AllMatrixSteps();
  std::vector<std::vector<MatrixStep>> orders = {steps, std::vector<MatrixStep>(steps.rbegin(), steps.rend())};
  // A fixed seed keeps a failing order repeatable. With the forward and the reversed order there
  // are eight in all.
  std::mt19937 random(12345);
  for (int i = 0; i < 6; ++i) {
    std::shuffle(steps.begin(), steps.end(), random);
    orders.push_back(steps);
  }
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "order " << i);
    std::unique_ptr<NodeKindTables> tables = DirtyTables();
    RunSteps(*tables, orders[i]);
    EXPECT_EQ(tables->auxTableCleared, 1);
    EXPECT_EQ(tables->matrixCleared, 1);
    // No step writes an entry of this table, so zeros throughout show that the 0xcd bytes were
    // cleared.
    for (uint64_t entry : tables->auxTable) EXPECT_EQ(entry, 0u);
    EXPECT_TRUE(SameMatrix(*tables, ProcessNodeKindTables));
  }
}

bool MyConvert(const void*, void*, uint32_t) { return false; }
bool MyCheck(const void*, uint32_t) { return false; }
bool MySameKind(const void*, void*, uint32_t) { return false; }

TEST(DocumentNodeKinds, EarlierRegistrationsAndLaterWritesSurvive) {
  std::unique_ptr<NodeKindTables> tables = DirtyTables();
  // Registered before any step: SetNodeConversion does the clearing itself.
  ASSERT_TRUE(SetNodeConversion(*tables, 6, 11, &MyConvert, &MyCheck, 0x4));
  // On the diagonal the routine given is stored as sameKind, not as convert.
  ASSERT_TRUE(SetNodeConversion(*tables, 6, 6, &MySameKind));
  EXPECT_FALSE(SetNodeConversion(*tables, 32, 0, &MyConvert));
  RunSteps(*tables, AllMatrixSteps());
  EXPECT_EQ(tables->Cell(6, 11).convert, &MyConvert);
  EXPECT_EQ(tables->Cell(6, 11).convertAux, &MyCheck);
  // The standard flags for this cell are 0x14, so 0x4 shows that the fill step left an occupied
  // cell wholly alone and did not merge its flags.
  EXPECT_EQ(tables->Cell(6, 11).flags, 0x4u);
  EXPECT_EQ(tables->Cell(6, 6).sameKind, &MySameKind);
  // The neighbouring cell was free and still got its standard routine.
  EXPECT_EQ(tables->Cell(6, 9).convert, ProcessNodeKindTables.Cell(6, 9).convert);

  // The tables are cleared once only: a step after a later write keeps it.
  tables->auxTable[3] = 99;
  tables->Cell(30, 31).flags = 7;
  FillStandardConversionCell(*tables, 0);
  DefaultStandardDiagonalCell(*tables, 0);
  EXPECT_EQ(tables->auxTable[3], 99u);
  EXPECT_EQ(tables->Cell(30, 31).flags, 7u);
}

// A handler with empty operations that claims kind 27, a slot none of the standard handlers takes.
// It is registered only in a test's own tables, so the process's slot 27 stays as it was.
class ForeignNodeType final : public DocumentNodeType {
 public:
  void Construct(void*, const void*) const override {}
  void Destroy(void*) const override {}
  void Assign(void*, const void*) const override {}
  int32_t GetKind() const override { return 27; }
};

// As an allocation failure hook, true means that the request is refused.
bool RefuseAll(size_t, void*) { return true; }

struct RefuseNth {
  int remaining;
};

// Refuses exactly one request: with remaining at 6 the sixth call reaches 0, and later calls go
// below it. The count matches the creation order only while each creation makes one allocation
// through the hook.
bool RefuseWhenCountedDown(size_t, void* context) {
  return --static_cast<RefuseNth*>(context)->remaining == 0;
}

TEST(DocumentNodeKinds, HandlerCreationTakesSerialsAndSurvivesFailedAllocations) {
  NodeKindTables tables;
  uint32_t serial = 100;
  DocumentNodeType* globals[StandardNodeHandlerCount] = {};

  ForeignNodeType foreign;

  // Every allocation refused: nothing is registered, the serial stays.
  SetAllocationFailureHook(&RefuseAll, nullptr);
  // Starts as a non-null pointer so that the check below proves the failed creation wrote null to
  // it.
  DocumentNodeType* refused = &foreign;
  CreateStandardNodeHandler(tables, serial, 6, refused);
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(serial, 100u);
  EXPECT_EQ(tables.kindTable[NodeKindBool], nullptr);
  EXPECT_EQ(tables.kindOrdinal[NodeKindBool], -1);

  // The sixth creation (the bool handler) fails; the others go on.
  RefuseNth refuseSixth{6};
  SetAllocationFailureHook(&RefuseWhenCountedDown, &refuseSixth);
  for (int32_t order = 1; order <= StandardNodeHandlerCount; ++order) {
    CreateStandardNodeHandler(tables, serial, order, globals[order - 1]);
  }
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(globals[5], nullptr);
  EXPECT_EQ(tables.kindTable[NodeKindBool], nullptr);
  EXPECT_EQ(tables.kindOrdinal[NodeKindBool], -1);
  // A failed creation takes no serial: 22 successes move it from 100 to 122. The ids therefore
  // have no gap, the fifth handler having 104 and the seventh 105.
  EXPECT_EQ(serial, 100u + StandardNodeHandlerCount - 1);
  uint32_t nextId = 100;
  for (int32_t order = 1; order <= StandardNodeHandlerCount; ++order) {
    if (order == 6) continue;
    const ExpectedHandler& expected = kHandlers[order - 1];
    ASSERT_NE(globals[order - 1], nullptr) << order;
    EXPECT_EQ(globals[order - 1]->id, nextId++);
    EXPECT_EQ(tables.kindTable[expected.kind], globals[order - 1]);
    EXPECT_EQ(tables.kindOrdinal[expected.kind], expected.ordinal);
    // The same operations as the process's handler of that kind.
    EXPECT_EQ(typeid(*globals[order - 1]), typeid(**expected.published)) << order;
  }
  // A copy of the pointer: the call nulls this variable, while globals[0] keeps the handler for
  // the release at the end.
  DocumentNodeType* outOfRange = globals[0];
  CreateStandardNodeHandler(tables, serial, 24, outOfRange);
  EXPECT_EQ(outOfRange, nullptr);

  // Another module's handler, registered without an ordinal.
  foreign.id = serial++;
  EXPECT_TRUE(RegisterDocumentNodeType(tables, &foreign, -1));
  EXPECT_EQ(tables.kindTable[27], &foreign);
  EXPECT_EQ(tables.kindOrdinal[27], -1);
  EXPECT_FALSE(RegisterDocumentNodeType(tables, nullptr, 3));

  // These handlers belong to the test, and the tables that point to them go out of use here too.
  // The entry of the failed sixth creation is null and is passed on as it is.
  for (DocumentNodeType* handler : globals) EngineFree(handler);
}

}  // namespace
}  // namespace engine
