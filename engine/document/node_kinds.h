#pragma once
// Value kinds of the node-tree document: the kind handlers
// (DocumentNodeType), the per-kind tables and the conversion matrix that is
// consulted when a node of one kind is read as another.
//
// Every DocumentNode holds its value in 24 bytes of storage (aligned to 8)
// followed by a pointer to the handler of the value's kind. A node's kind is
// tested by comparing that pointer with the published pointers below; the
// handler's operations copy, build, destroy, expose and convert the value.
//
// Kind codes (what DocumentNodeType::GetKind reports) and their native value
// types. Kinds 2 to 7 are the fully convertible group: each converts to each
// other (numbers, booleans and texts of them).
//
//   code  kind         native value                      published pointer
//   ----  -----------  --------------------------------  ---------------------
//    0    Null         none (an explicit null)            NullNodeType
//    1    UInt64       uint64_t                           UInt64NodeType
//    2    Int32        int32_t                            IntNodeType
//    3    Float        float                              FloatNodeType
//    4    Bool         bool (one byte)                    BoolNodeType
//    5    Int64        int64_t                            Int64NodeType
//    6    Text         EngineString                       StringNodeType
//    7    Double       double                             DoubleNodeType
//    8    WideText     WideString (UTF-16)                WideTextNodeType
//    9    NameHash     uint32_t (NameHash of a name)      NameHashNodeType
//   10    Byte         uint8_t                            ByteNodeType
//   11    Name         InternedString (an 8-byte value)   InternedNameNodeType
//   12    InlineName   InlineName (up to 15 bytes inline) InlineNameNodeType
//   13    Float2       Float2 (engine/math.h)             Float2NodeType
//   14    Float3       Float3 (engine/math.h)             Float3NodeType
//   15    Float4       Vector4 (engine/math.h)            Float4NodeType
//   16    Bool32       int32_t, 0 or 1                    Bool32NodeType
//   18    UInt32       uint32_t                           UInt32NodeType
//   19    Path         EngineString, '/' separators       PathNodeType
//   20    TextView     TextRef (not owned; static texts)  TextViewNodeType
//   21    Array        DocumentArrayData* (shared)        ArrayNodeType
//   22    Table        DocumentTableData* (shared)        TableNodeType
//   24    UInt16       uint16_t                           UInt16NodeType
//
// Codes 17, 23 and 25 to 31 have no handler of the engine core; other modules
// may register handlers there (RegisterDocumentNodeType).
//
// Conversions. Row a, column b of the matrix holds the routines that convert
// a value of kind a (the source) into kind b (the target). The conversions
// the engine core provides:
//   - within 2..7: integers, floats and booleans convert by value (integers
//     range-checked, floats truncated toward zero and range-checked, NaN
//     refused, a double outside the float range refused, a boolean is 0/1
//     and anything non-zero is true); texts parse strictly (decimal integers,
//     floats in C syntax including inf/nan, "true"/"false" in any case or
//     "1"/"0"; no surrounding blanks) and numbers format as the shortest text
//     that reads back to the same value.
//   - UInt64 to Name (its decimal text), to UInt32 and UInt16 (range-checked).
//   - Text to WideText, to NameHash (the hash of the text) and to Name.
//   - WideText to Text and Name; NameHash to Text and Name (as "0x%08x").
//   - Name to Text, WideText, NameHash, InlineName (refused above 15 bytes)
//     and Path (backslashes become '/'); InlineName to Name.
//   - Path to Text, WideText and Name; TextView to Text, WideText, NameHash,
//     Name and Path.
//   - Array to Array (shares the elements).
// A failed conversion leaves the target as it was.
//
// Mode word and cell flags. A cell's flags are the conversion classes its
// conversion belongs to; the mode word of a call is the set of classes the
// caller accepts. A conversion between two different kinds runs only when
// (flags & mode) != 0. Same-kind conversions (the diagonal's sameKind
// routine) run in any mode. Every registered cell carries NodeConvertAny.
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr int32_t NodeKindCount = 32;
inline constexpr size_t DocumentNodeStorageSize = 24;
inline constexpr size_t DocumentNodeStorageAlignment = 8;

enum NodeKind : int32_t {
  NodeKindNull = 0,
  NodeKindUInt64 = 1,
  NodeKindInt32 = 2,
  NodeKindFloat = 3,
  NodeKindBool = 4,
  NodeKindInt64 = 5,
  NodeKindText = 6,
  NodeKindDouble = 7,
  NodeKindWideText = 8,
  NodeKindNameHash = 9,
  NodeKindByte = 10,
  NodeKindName = 11,
  NodeKindInlineName = 12,
  NodeKindFloat2 = 13,
  NodeKindFloat3 = 14,
  NodeKindFloat4 = 15,
  NodeKindBool32 = 16,
  NodeKindUInt32 = 18,
  NodeKindPath = 19,
  NodeKindTextView = 20,
  NodeKindArray = 21,
  NodeKindTable = 22,
  NodeKindUInt16 = 24,
};

// Conversion classes (mode word bits and cell flags).
enum : uint32_t {
  NodeConvertRead = 0x01,      // conversions the typed field readers take
  NodeConvertClass1 = 0x02,
  NodeConvertAny = 0x04,       // every registered conversion
  NodeConvertClass3 = 0x08,
  NodeConvertClass4 = 0x10,
  NodeConvertAllClasses = 0x1f,
};

// The value of the InlineName kind: zero-terminated, at most 15 bytes.
struct InlineName {
  char text[16] = {};
};

// `from` points to a value of the row's kind, `to` to a live value of the
// column's kind; true when `to` now holds the converted value (on false it is
// unchanged). `mode` is the caller's mode word, passed through.
using NodeConvertRoutine = bool (*)(const void* from, void* to, uint32_t mode);
// The cell's second routine: whether the value at `from` converts, without
// producing the result.
using NodeConvertCheckRoutine = bool (*)(const void* from, uint32_t mode);

struct NodeConversionCell {
  NodeConvertRoutine convert = nullptr;
  NodeConvertCheckRoutine convertAux = nullptr;
  uint32_t flags = 0;
  NodeConvertRoutine sameKind = nullptr;  // diagonal cells only
};

// The handler of one value kind. The engine core's handlers live in 16-byte
// engine-allocated blocks {operations, id} and are never freed. A value of
// any kind must fit DocumentNodeStorageSize bytes at DocumentNodeStorage-
// Alignment and may be moved as bytes (nodes are relocated without calling
// the handler).
class DocumentNodeType {
 public:
  // 1: copies the value held in `source` storage into raw `destination`
  // storage.
  virtual void Copy(void* destination, const void* source) const;
  // 2: builds a value in raw storage from a native value of the kind (the
  // Null kind ignores `value`).
  virtual void Construct(void* storage, const void* value) const = 0;
  // 3: destroys the value in `storage`.
  virtual void Destroy(void* storage) const = 0;
  // 7: the held value (a pointer to the native value) of a node's storage.
  virtual void* GetValue(void* storage) const;
  const void* GetValue(const void* storage) const { return GetValue(const_cast<void*>(storage)); }
  // 8: converts the native value at `from` (of this kind) into `to`, a live
  // native value of `target`'s kind, through the conversion matrix and the
  // mode word (see above). False, with `to` unchanged, when there is no
  // conversion, the mode excludes it or the value does not convert.
  virtual bool Convert(const void* from, void* to, const DocumentNodeType* target, uint32_t mode) const;
  // Assigns the native value at `from` to the live native value at `to`.
  virtual void Assign(void* to, const void* from) const = 0;
  // 20: the kind code, 0 to 31.
  virtual int32_t GetKind() const = 0;

  uint32_t id = 0;

 protected:
  DocumentNodeType() = default;
  ~DocumentNodeType() = default;
};

// The per-kind tables and the conversion matrix. The process uses one
// instance (ProcessNodeKindTables); tests build their own.
struct NodeKindTables {
  const DocumentNodeType* kindTable[NodeKindCount];  // NodeKindTable, by kind code
  int32_t kindOrdinal[NodeKindCount];               // NodeKindOrdinal, -1 for none
  uint64_t auxTable[NodeKindCount];                 // NodeKindAuxTable (reserved, zero)
  NodeConversionCell matrix[NodeKindCount * NodeKindCount];  // NodeConversionMatrix, row * 32 + column
  int32_t auxTableCleared;  // 0 not yet cleared, 1 cleared
  int32_t matrixCleared;    // 0 not yet cleared, 1 cleared

  // No handlers, every ordinal -1, empty cells, both tables not yet cleared.
  constexpr NodeKindTables() : kindTable(), kindOrdinal(), auxTable(), matrix(), auxTableCleared(0), matrixCleared(0) {
    for (int32_t& ordinal : kindOrdinal) ordinal = -1;
  }

  NodeConversionCell& Cell(int32_t row, int32_t column) { return matrix[row * NodeKindCount + column]; }
  const NodeConversionCell& Cell(int32_t row, int32_t column) const { return matrix[row * NodeKindCount + column]; }
};

extern NodeKindTables ProcessNodeKindTables;

// The process-wide running handler id; each new handler takes its value as
// its id and increments it. Start-up thread only.
extern uint32_t NodeTypeSerial;

// Ordinals: a kind's position among the primary kinds for code that maps
// kinds onto a small fixed set (0 integer, 1 float, 2 boolean, 3 text,
// 4 table, 5 array, 6 64-bit integer, 7 double, 8 null); -1 for the rest.

// Stores the handler at its kind in the kind table and `ordinal` beside it.
// False (nothing stored) for a null handler or a kind outside 0..31.
bool RegisterDocumentNodeType(NodeKindTables& tables, const DocumentNodeType* handler, int32_t ordinal);
bool RegisterDocumentNodeType(const DocumentNodeType* handler, int32_t ordinal);

// Clears the aux table and the matrix each the first time, setting their
// once-flags; later calls leave both alone.
void ClearNodeKindTablesOnce(NodeKindTables& tables);

// Registers routines for one cell (after the clearing), replacing what the
// cell held: on the diagonal (row == column) `routine` becomes the sameKind
// routine, elsewhere the convert routine with `check` and `flags`. False for
// kinds outside 0..31.
bool SetNodeConversion(NodeKindTables& tables, int32_t row, int32_t column, NodeConvertRoutine routine,
                       NodeConvertCheckRoutine check = nullptr, uint32_t flags = NodeConvertAllClasses);
bool SetNodeConversion(int32_t row, int32_t column, NodeConvertRoutine routine,
                       NodeConvertCheckRoutine check = nullptr, uint32_t flags = NodeConvertAllClasses);

// The kind table entry (null outside 0..31 or when nothing is registered)
// and the ordinal (-1 outside 0..31) of the process tables.
const DocumentNodeType* GetNodeKindHandler(int32_t kind);
int32_t GetNodeKindOrdinal(int32_t kind);

// --- The engine core's handlers and routines --------------------------------

// Builds the engine core's handler of `kind` in `block` (at least 16 bytes,
// 16-aligned) with id 0; null for a code without an engine-core handler.
DocumentNodeType* ConstructNodeHandler(int32_t kind, void* block);

// The engine core's routines of the cell (from, to): each cell has its own
// pair. False (outputs cleared) when the engine core has no such conversion.
bool GetStandardNodeConversion(int32_t from, int32_t to, NodeConvertRoutine& convert,
                               NodeConvertCheckRoutine& check);
// The engine core's same-kind routine of `kind` (each kind its own); null
// when there is none.
NodeConvertRoutine GetStandardSameKindRoutine(int32_t kind);

// --- Published handler pointers ----------------------------------------------
// Set at start-up from the handlers' own globals; null when the handler could
// not be allocated.
extern const DocumentNodeType* NullNodeType;
extern const DocumentNodeType* UInt64NodeType;
extern const DocumentNodeType* IntNodeType;
extern const DocumentNodeType* FloatNodeType;
extern const DocumentNodeType* BoolNodeType;
extern const DocumentNodeType* Int64NodeType;
extern const DocumentNodeType* StringNodeType;
extern const DocumentNodeType* DoubleNodeType;
extern const DocumentNodeType* WideTextNodeType;
extern const DocumentNodeType* NameHashNodeType;
extern const DocumentNodeType* ByteNodeType;
extern const DocumentNodeType* InternedNameNodeType;
extern const DocumentNodeType* InlineNameNodeType;
extern const DocumentNodeType* Float2NodeType;
extern const DocumentNodeType* Float3NodeType;
extern const DocumentNodeType* Float4NodeType;
extern const DocumentNodeType* Bool32NodeType;
extern const DocumentNodeType* UInt32NodeType;
extern const DocumentNodeType* PathNodeType;
extern const DocumentNodeType* TextViewNodeType;
extern const DocumentNodeType* ArrayNodeType;
extern const DocumentNodeType* TableNodeType;
extern const DocumentNodeType* UInt16NodeType;

}  // namespace engine
