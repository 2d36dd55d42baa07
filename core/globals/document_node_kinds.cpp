/*
 * Ties document node kinds to their handlers and conversion routines, driven by three constant
 * lists: the handlers, the cells off the diagonal and the diagonal kinds. Each step function takes
 * one list position and works on the tables passed in, so the same steps serve a caller's tables
 * and the process's own. The second half runs them on ProcessNodeKindTables through initializers
 * of file-local globals, which C++ runs in their order of definition within a file. Moving a
 * definition there therefore changes the start-up order.
 */
#include "core/globals/document_node_kinds.h"

#include "engine/memory.h"

namespace engine {

namespace {

struct HandlerSpec {
  int32_t kind;  // what the handler reports; the registration itself asks it
  // Handed unchanged to RegisterDocumentNodeType. Values need not be unique: NodeKindBool and
  // NodeKindBool32 both carry 2.
  int32_t ordinal;
};

// In creation order.
constexpr HandlerSpec kHandlers[StandardNodeHandlerCount] = {
    {NodeKindUInt64, -1},     //  1
    {NodeKindWideText, -1},   //  2
    {NodeKindNameHash, -1},   //  3
    {NodeKindNull, 8},        //  4
    {NodeKindByte, -1},       //  5
    {NodeKindBool, 2},        //  6
    {NodeKindInlineName, -1}, //  7
    {NodeKindFloat2, -1},     //  8
    {NodeKindFloat3, -1},     //  9
    {NodeKindFloat4, -1},     // 10
    {NodeKindName, -1},       // 11: the 8-byte value
    {NodeKindText, 3},        // 12
    {NodeKindPath, -1},       // 13
    {NodeKindTextView, -1},   // 14
    {NodeKindFloat, 1},       // 15
    {NodeKindInt32, 0},       // 16
    {NodeKindArray, 5},       // 17
    {NodeKindBool32, 2},      // 18
    {NodeKindUInt32, -1},     // 19
    {NodeKindTable, 4},       // 20
    {NodeKindInt64, 6},       // 21
    {NodeKindDouble, 7},      // 22
    {NodeKindUInt16, -1},     // 23
};

// One matrix cell off the diagonal, addressed as tables.Cell(row, column). The routines are not
// listed here; they are looked up from the same pair when the cell is filled.
struct CellSpec {
  int32_t row;
  int32_t column;
  uint32_t flags;
};

// The first 30 entries are the ordered pairs of the kinds 2 to 7 without the diagonal (6 rows of
// 5), so index 0 is cell (2, 3) and index 30 is cell (1, 11). Keep the count constant in step when
// editing: too many entries fail to compile, but too few leave zeroed entries at the end that name
// cell (0, 0).
constexpr CellSpec kCells[StandardConversionCellCount] = {
    // The fully convertible group.
    {2, 3, 0x1f}, {2, 4, 0x1f}, {2, 5, 0x1f}, {2, 6, 0x1f}, {2, 7, 0x1f},
    {3, 2, 0x1f}, {3, 4, 0x1f}, {3, 5, 0x1f}, {3, 6, 0x1f}, {3, 7, 0x1f},
    {4, 2, 0x1f}, {4, 3, 0x1f}, {4, 5, 0x1f}, {4, 6, 0x1f}, {4, 7, 0x1f},
    {5, 2, 0x1f}, {5, 3, 0x1f}, {5, 4, 0x1f}, {5, 6, 0x1f}, {5, 7, 0x1f},
    {6, 2, 0x1f}, {6, 3, 0x1f}, {6, 4, 0x1f}, {6, 5, 0x1f}, {6, 7, 0x1f},
    {7, 2, 0x1f}, {7, 3, 0x1f}, {7, 4, 0x1f}, {7, 5, 0x1f}, {7, 6, 0x1f},
    // Names, texts and the other kinds.
    {1, 11, 0x14}, {1, 18, 0x1c}, {1, 24, 0x1c},
    {6, 8, 0xd}, {6, 9, 0x1f}, {6, 11, 0x14},
    {8, 6, 0x6}, {8, 11, 0x14},
    {9, 6, 0x4}, {9, 11, 0x14},
    {11, 6, 0x4}, {11, 8, 0x14}, {11, 9, 0x4}, {11, 12, 0x1f}, {11, 19, 0x1f},
    {12, 11, 0x1f},
    {19, 6, 0x4}, {19, 8, 0x1f}, {19, 11, 0x1f},
    {20, 6, 0x1f}, {20, 8, 0x1f}, {20, 9, 0x1f}, {20, 11, 0x1f}, {20, 19, 0x1f},
};

// Position and kind agree only up to 12. After that the list skips kinds, so index 13 is kind 18
// and index 16 is kind 24.
constexpr int32_t kDiagonalKinds[StandardDiagonalCellCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 24};

}  // namespace

void CreateStandardNodeHandler(NodeKindTables& tables, uint32_t& serial, int32_t creationOrder,
                               DocumentNodeType*& global) {
  global = nullptr;
  // Creation orders count from 1 while the table counts from 0, so order 4 reads kHandlers[3], the
  // null kind with ordinal 8.
  if (creationOrder < 1 || creationOrder > StandardNodeHandlerCount) return;
  const HandlerSpec& entry = kHandlers[creationOrder - 1];
  void* block = EngineAlloc(16, 0, 0, 0);
  if (block == nullptr) return;
  DocumentNodeType* handler = ConstructNodeHandler(entry.kind, block);
  // The handler lives inside the block, so when construction yields nothing the block is given
  // back here and no id is used up.
  if (handler == nullptr) {
    EngineFree(block);
    return;
  }
  // Taken only once the handler exists, which keeps ids free of gaps after a failure: with serial
  // at 5 the handler gets 5 and the next one 6. The id is set before the handler becomes reachable
  // through the tables.
  handler->id = serial++;
  RegisterDocumentNodeType(tables, handler, entry.ordinal);
  global = handler;
}

void FillStandardConversionCell(NodeKindTables& tables, int32_t index) {
  if (index < 0 || index >= StandardConversionCellCount) return;
  // Must come before the cell is read or written, since the first clearing would otherwise wipe
  // what this step stored.
  ClearNodeKindTablesOnce(tables);
  const CellSpec& entry = kCells[index];
  NodeConversionCell& cell = tables.Cell(entry.row, entry.column);
  if (cell.convert != nullptr) return;  // an earlier registration wins
  NodeConvertRoutine convert = nullptr;
  NodeConvertCheckRoutine check = nullptr;
  // The routines go into locals first, so a pair without a standard conversion leaves the cell
  // untouched, flags included.
  if (!GetStandardNodeConversion(entry.row, entry.column, convert, check)) return;
  cell.convert = convert;
  cell.convertAux = check;
  cell.flags = entry.flags;
}

void DefaultStandardDiagonalCell(NodeKindTables& tables, int32_t index) {
  if (index < 0 || index >= StandardDiagonalCellCount) return;
  ClearNodeKindTablesOnce(tables);
  const int32_t kind = kDiagonalKinds[index];
  NodeConversionCell& cell = tables.Cell(kind, kind);
  // Tests the same-kind slot alone, so a convert routine already in the cell does not stop the
  // default.
  if (cell.sameKind == nullptr) cell.sameKind = GetStandardSameKindRoutine(kind);
}

// In the process's run this comes before the diagonal defaults, which leave a same-kind slot alone
// once it is filled.
void RegisterStandardArrayConversion(NodeKindTables& tables) {
  SetNodeConversion(tables, NodeKindArray, NodeKindArray, GetStandardSameKindRoutine(NodeKindArray));
}

// ---------------------------------------------------------------------------
// The process's run, in this order: the handlers, the matrix, then the
// published pointers.

namespace {

// Returns the handler by value so that it can initialize a const global. The result is null when
// creation failed.
DocumentNodeType* CreateProcessHandler(int32_t creationOrder) {
  DocumentNodeType* global = nullptr;
  CreateStandardNodeHandler(ProcessNodeKindTables, NodeTypeSerial, creationOrder, global);
  return global;
}

// The result exists only to initialize an array element. It is true even when the cell was left as
// it was.
bool FillProcessCell(int32_t index) {
  FillStandardConversionCell(ProcessNodeKindTables, index);
  return true;
}

bool DefaultProcessDiagonal(int32_t index) {
  DefaultStandardDiagonalCell(ProcessNodeKindTables, index);
  return true;
}

// Takes the published pointer by reference and overwrites it without a check, so a handler that
// could not be created is published as null.
bool Publish(const DocumentNodeType*& published, DocumentNodeType* handler) {
  published = handler;
  return true;
}

// The handlers' own globals.
DocumentNodeType* const UInt64Handler = CreateProcessHandler(1);
// The number selects the kHandlers entry and the position of the line decides the id, so both must
// follow the table. Swapping two of these lines swaps the ids of their handlers.
DocumentNodeType* const WideTextHandler = CreateProcessHandler(2);
DocumentNodeType* const NameHashHandler = CreateProcessHandler(3);
DocumentNodeType* const NullHandler = CreateProcessHandler(4);
DocumentNodeType* const ByteHandler = CreateProcessHandler(5);
DocumentNodeType* const BoolHandler = CreateProcessHandler(6);
DocumentNodeType* const InlineNameHandler = CreateProcessHandler(7);
DocumentNodeType* const Float2Handler = CreateProcessHandler(8);
DocumentNodeType* const Float3Handler = CreateProcessHandler(9);
DocumentNodeType* const Float4Handler = CreateProcessHandler(10);
DocumentNodeType* const NameHandler = CreateProcessHandler(11);
DocumentNodeType* const TextHandler = CreateProcessHandler(12);
DocumentNodeType* const PathHandler = CreateProcessHandler(13);
DocumentNodeType* const TextViewHandler = CreateProcessHandler(14);
DocumentNodeType* const FloatHandler = CreateProcessHandler(15);
DocumentNodeType* const IntHandler = CreateProcessHandler(16);
DocumentNodeType* const ArrayHandler = CreateProcessHandler(17);
DocumentNodeType* const Bool32Handler = CreateProcessHandler(18);
DocumentNodeType* const UInt32Handler = CreateProcessHandler(19);
DocumentNodeType* const TableHandler = CreateProcessHandler(20);
DocumentNodeType* const Int64Handler = CreateProcessHandler(21);
DocumentNodeType* const DoubleHandler = CreateProcessHandler(22);
DocumentNodeType* const UInt16Handler = CreateProcessHandler(23);

// The registration returns nothing, so the comma operator supplies the value that lets it run as
// an initializer.
[[maybe_unused]] const bool ArrayConversionRegistered =
    (RegisterStandardArrayConversion(ProcessNodeKindTables), true);

// Expands to ten consecutive steps: a base of 20 covers the indices 20 to 29.
#define ENGINE_CELLS_10(base)                                                                            \
  FillProcessCell(base + 0), FillProcessCell(base + 1), FillProcessCell(base + 2), FillProcessCell(base + 3), \
      FillProcessCell(base + 4), FillProcessCell(base + 5), FillProcessCell(base + 6),                  \
      FillProcessCell(base + 7), FillProcessCell(base + 8), FillProcessCell(base + 9)

// Elements of a braced list are evaluated from left to right, so the cells are filled in table
// order. Five tens cover 0 to 49 and the last four calls complete the 54. A new cell needs a call
// here as well as an entry in kCells.
[[maybe_unused]] const bool CellsFilled[StandardConversionCellCount] = {
    ENGINE_CELLS_10(0),  ENGINE_CELLS_10(10), ENGINE_CELLS_10(20), ENGINE_CELLS_10(30), ENGINE_CELLS_10(40),
    FillProcessCell(50), FillProcessCell(51), FillProcessCell(52), FillProcessCell(53),
};

#undef ENGINE_CELLS_10

// Indices into kDiagonalKinds, not kinds. The list must reach StandardDiagonalCellCount - 1, or
// the remaining kinds silently get no default.
[[maybe_unused]] const bool DiagonalsDefaulted[StandardDiagonalCellCount] = {
    DefaultProcessDiagonal(0),  DefaultProcessDiagonal(1),  DefaultProcessDiagonal(2),  DefaultProcessDiagonal(3),
    DefaultProcessDiagonal(4),  DefaultProcessDiagonal(5),  DefaultProcessDiagonal(6),  DefaultProcessDiagonal(7),
    DefaultProcessDiagonal(8),  DefaultProcessDiagonal(9),  DefaultProcessDiagonal(10), DefaultProcessDiagonal(11),
    DefaultProcessDiagonal(12), DefaultProcessDiagonal(13), DefaultProcessDiagonal(14), DefaultProcessDiagonal(15),
    DefaultProcessDiagonal(16),
};

// Pairs each public pointer with its handler by hand. The names differ in places: NameHandler goes
// to InternedNameNodeType and TextHandler to StringNodeType.
[[maybe_unused]] const bool Published[StandardNodeHandlerCount] = {
    Publish(UInt64NodeType, UInt64Handler),
    Publish(WideTextNodeType, WideTextHandler),
    Publish(NameHashNodeType, NameHashHandler),
    Publish(NullNodeType, NullHandler),
    Publish(ByteNodeType, ByteHandler),
    Publish(BoolNodeType, BoolHandler),
    Publish(InlineNameNodeType, InlineNameHandler),
    Publish(Float2NodeType, Float2Handler),
    Publish(Float3NodeType, Float3Handler),
    Publish(Float4NodeType, Float4Handler),
    Publish(InternedNameNodeType, NameHandler),
    Publish(StringNodeType, TextHandler),
    Publish(PathNodeType, PathHandler),
    Publish(TextViewNodeType, TextViewHandler),
    Publish(FloatNodeType, FloatHandler),
    Publish(IntNodeType, IntHandler),
    Publish(ArrayNodeType, ArrayHandler),
    Publish(Bool32NodeType, Bool32Handler),
    Publish(UInt32NodeType, UInt32Handler),
    Publish(TableNodeType, TableHandler),
    Publish(Int64NodeType, Int64Handler),
    Publish(DoubleNodeType, DoubleHandler),
    Publish(UInt16NodeType, UInt16Handler),
};

}  // namespace

}  // namespace engine
