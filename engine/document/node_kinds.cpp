/*
 * Gives document nodes their behaviour per value kind and converts values from one kind to
 * another. A handler builds, destroys and assigns values of one kind in raw node storage, and
 * registration puts it in a table indexed by kind. Conversion goes through a matrix in the same
 * tables: the source kind picks the row, the target kind the column, and the cell holds the
 * routine and the modes that allow it. The standard routines and handlers are only handed out
 * here; a caller has to pass them to the registration functions before Convert can find them.
 */
#include "engine/document/node_kinds.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "engine/document/document_node.h"
#include "engine/hash.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Constant-initialised, so usable by initializers of any object file.
constinit NodeKindTables ProcessNodeKindTables;
constinit uint32_t NodeTypeSerial = 0;

// These start out null and nothing below assigns them: ConstructNodeHandler just returns what it
// builds and RegisterDocumentNodeType fills only the kind tables. GetNodeKindHandler therefore
// reads the table, not these pointers.
const DocumentNodeType* NullNodeType = nullptr;
const DocumentNodeType* UInt64NodeType = nullptr;
const DocumentNodeType* IntNodeType = nullptr;
const DocumentNodeType* FloatNodeType = nullptr;
const DocumentNodeType* BoolNodeType = nullptr;
const DocumentNodeType* Int64NodeType = nullptr;
const DocumentNodeType* StringNodeType = nullptr;
const DocumentNodeType* DoubleNodeType = nullptr;
const DocumentNodeType* WideTextNodeType = nullptr;
const DocumentNodeType* NameHashNodeType = nullptr;
const DocumentNodeType* ByteNodeType = nullptr;
const DocumentNodeType* InternedNameNodeType = nullptr;
const DocumentNodeType* InlineNameNodeType = nullptr;
const DocumentNodeType* Float2NodeType = nullptr;
const DocumentNodeType* Float3NodeType = nullptr;
const DocumentNodeType* Float4NodeType = nullptr;
const DocumentNodeType* Bool32NodeType = nullptr;
const DocumentNodeType* UInt32NodeType = nullptr;
const DocumentNodeType* PathNodeType = nullptr;
const DocumentNodeType* TextViewNodeType = nullptr;
const DocumentNodeType* ArrayNodeType = nullptr;
const DocumentNodeType* TableNodeType = nullptr;
const DocumentNodeType* UInt16NodeType = nullptr;

// ---------------------------------------------------------------------------
// Handler base

void DocumentNodeType::Copy(void* destination, const void* source) const {
  // Constructs in place, so the destination must be raw storage. A live string or shared pointer
  // there would be overwritten without being released; use Assign for a live value.
  Construct(destination, GetValue(source));
}

// The value sits directly in the node storage. For arrays and tables too, what sits there is the
// value itself, namely the pointer to the shared data.
void* DocumentNodeType::GetValue(void* storage) const { return storage; }

// Both pointers lead to values, not nodes, and `to` must already hold a live value of the target's
// kind, because the routines assign to it. False means a null argument, a kind out of range, a
// cell without a routine, a mode that is not allowed, or a value that does not fit.
bool DocumentNodeType::Convert(const void* from, void* to, const DocumentNodeType* target, uint32_t mode) const {
  if (from == nullptr || to == nullptr || target == nullptr) return false;
  const int32_t row = GetKind();
  const int32_t column = target->GetKind();
  if (row < 0 || row >= NodeKindCount || column < 0 || column >= NodeKindCount) return false;
  const NodeConversionCell& cell = ProcessNodeKindTables.Cell(row, column);
  // Within one kind the mode is passed on but not tested, as SetNodeConversion keeps no flags for
  // the diagonal.
  if (row == column) return cell.sameKind != nullptr && cell.sameKind(from, to, mode);
  // One shared bit is enough: flags 6 allow mode 2 or 4 but not 1. Mode 0 refuses every conversion
  // between different kinds.
  if (cell.convert == nullptr || (cell.flags & mode) == 0) return false;
  return cell.convert(from, to, mode);
}

// ---------------------------------------------------------------------------
// Tables and registration

bool RegisterDocumentNodeType(NodeKindTables& tables, const DocumentNodeType* handler, int32_t ordinal) {
  // The table keeps the bare pointer and takes no ownership, so the handler must outlive its
  // entry. Registering a kind again replaces both the handler and the ordinal.
  if (handler == nullptr) return false;
  const int32_t kind = handler->GetKind();
  if (kind < 0 || kind >= NodeKindCount) return false;
  tables.kindTable[kind] = handler;
  tables.kindOrdinal[kind] = ordinal;
  return true;
}

// Nothing here takes a lock on the shared tables, so registration has to be ordered by the caller
// against threads that already convert.
bool RegisterDocumentNodeType(const DocumentNodeType* handler, int32_t ordinal) {
  return RegisterDocumentNodeType(ProcessNodeKindTables, handler, ordinal);
}

// Each part has its own flag and is wiped the first time only. Cells written by hand before that
// first call are lost, while later calls leave the registered conversions alone. The handler and
// ordinal tables are not touched.
void ClearNodeKindTablesOnce(NodeKindTables& tables) {
  if (tables.auxTableCleared == 0) {
    for (uint64_t& entry : tables.auxTable) entry = 0;
    tables.auxTableCleared = 1;
  }
  if (tables.matrixCleared == 0) {
    for (NodeConversionCell& cell : tables.matrix) cell = NodeConversionCell();
    tables.matrixCleared = 1;
  }
}

bool SetNodeConversion(NodeKindTables& tables, int32_t row, int32_t column, NodeConvertRoutine routine,
                       NodeConvertCheckRoutine check, uint32_t flags) {
  if (row < 0 || row >= NodeKindCount || column < 0 || column >= NodeKindCount) return false;
  // Must come before the cell is written; otherwise the first clear, triggered by a later
  // registration, would wipe this entry.
  ClearNodeKindTablesOnce(tables);
  NodeConversionCell& cell = tables.Cell(row, column);
  if (row == column) {
    // On the diagonal `check` and `flags` are dropped, since Convert looks at neither for equal
    // kinds.
    cell.sameKind = routine;
  } else {
    cell.convert = routine;
    cell.convertAux = check;
    cell.flags = flags;
  }
  return true;
}

bool SetNodeConversion(int32_t row, int32_t column, NodeConvertRoutine routine, NodeConvertCheckRoutine check,
                       uint32_t flags) {
  return SetNodeConversion(ProcessNodeKindTables, row, column, routine, check, flags);
}

const DocumentNodeType* GetNodeKindHandler(int32_t kind) {
  if (kind < 0 || kind >= NodeKindCount) return nullptr;
  return ProcessNodeKindTables.kindTable[kind];
}

int32_t GetNodeKindOrdinal(int32_t kind) {
  // An ordinal of -1 is the answer for a kind out of range; for other kinds it is whatever the
  // table holds.
  if (kind < 0 || kind >= NodeKindCount) return -1;
  return ProcessNodeKindTables.kindOrdinal[kind];
}

namespace {

// ---------------------------------------------------------------------------
// Native value types by kind

struct NullValue {};

// Left undefined on purpose of the type system: a kind without a specialisation fails to compile.
// Several kinds share a C++ type (Int32 and Bool32, NameHash and UInt32, Text and Path), so code
// that must tell them apart has to branch on the kind, not on the type.
template <int32_t K> struct KindValue;
template <> struct KindValue<NodeKindNull> { using Type = NullValue; };
template <> struct KindValue<NodeKindUInt64> { using Type = uint64_t; };
template <> struct KindValue<NodeKindInt32> { using Type = int32_t; };
template <> struct KindValue<NodeKindFloat> { using Type = float; };
template <> struct KindValue<NodeKindBool> { using Type = bool; };
template <> struct KindValue<NodeKindInt64> { using Type = int64_t; };
template <> struct KindValue<NodeKindText> { using Type = EngineString; };
template <> struct KindValue<NodeKindDouble> { using Type = double; };
template <> struct KindValue<NodeKindWideText> { using Type = WideString; };
template <> struct KindValue<NodeKindNameHash> { using Type = uint32_t; };
template <> struct KindValue<NodeKindByte> { using Type = uint8_t; };
template <> struct KindValue<NodeKindName> { using Type = InternedString; };
template <> struct KindValue<NodeKindInlineName> { using Type = InlineName; };
template <> struct KindValue<NodeKindFloat2> { using Type = Float2; };
template <> struct KindValue<NodeKindFloat3> { using Type = Float3; };
template <> struct KindValue<NodeKindFloat4> { using Type = Vector4; };
template <> struct KindValue<NodeKindBool32> { using Type = int32_t; };
template <> struct KindValue<NodeKindUInt32> { using Type = uint32_t; };
template <> struct KindValue<NodeKindPath> { using Type = EngineString; };
template <> struct KindValue<NodeKindTextView> { using Type = TextRef; };
template <> struct KindValue<NodeKindArray> { using Type = DocumentArrayData*; };
template <> struct KindValue<NodeKindTable> { using Type = DocumentTableData*; };
template <> struct KindValue<NodeKindUInt16> { using Type = uint16_t; };

template <int32_t K>
using KindType = typename KindValue<K>::Type;

// ---------------------------------------------------------------------------
// Handlers

template <class T, int32_t Kind>
class ValueNodeHandler final : public DocumentNodeType {
 public:
  // Construct places the value straight into the node's fixed storage, so a larger or more
  // strictly aligned type would run past it or sit misaligned.
  static_assert(sizeof(T) <= DocumentNodeStorageSize && alignof(T) <= DocumentNodeStorageAlignment,
                "node values fit the node storage");
  void Construct(void* storage, const void* value) const override {
    ::new (storage) T(*static_cast<const T*>(value));
  }
  // Leaves raw storage behind; the next use must be Construct or Copy, not Assign.
  void Destroy(void* storage) const override { static_cast<T*>(storage)->~T(); }
  void Assign(void* to, const void* from) const override {
    *static_cast<T*>(to) = *static_cast<const T*>(from);
  }
  int32_t GetKind() const override { return Kind; }
};

// A null node has no value, so its storage is neither read nor written and the pointers passed in
// may be anything.
class NullNodeHandler final : public DocumentNodeType {
 public:
  void Construct(void*, const void*) const override {}
  void Destroy(void*) const override {}
  void Assign(void*, const void*) const override {}
  int32_t GetKind() const override { return NodeKindNull; }
};

// Table and array values are pointers to shared storage: copies take a
// reference, destruction drops one.
template <class Data, int32_t Kind, void (*Retain)(Data*), void (*ReleaseData)(Data*)>
class SharedNodeHandler final : public DocumentNodeType {
 public:
  void Construct(void* storage, const void* value) const override {
    Data* data = *static_cast<Data* const*>(value);
    // The new slot counts as one more owner. The data is shared, not cloned, so a change made
    // through one node shows in the others.
    Retain(data);
    ::new (storage) Data*(data);
  }
  void Destroy(void* storage) const override {
    // Drops this node's reference, which may free the data; the slot is then nulled so that it
    // does not keep a stale pointer.
    ReleaseData(*static_cast<Data**>(storage));
    *static_cast<Data**>(storage) = nullptr;
  }
  void Assign(void* to, const void* from) const override {
    Data* data = *static_cast<Data* const*>(from);
    Data*& slot = *static_cast<Data**>(to);
    // With the same data on both sides the count is already right, and nothing needs to change.
    if (slot == data) return;
    // Retain comes before release. If the old data held the last other reference to the new data,
    // as with a nested table, releasing first could free the very data about to be stored.
    Retain(data);
    ReleaseData(slot);
    slot = data;
  }
  int32_t GetKind() const override { return Kind; }
};

using TableNodeHandler = SharedNodeHandler<DocumentTableData, NodeKindTable, RetainTableData, ReleaseTableData>;
using ArrayNodeHandler = SharedNodeHandler<DocumentArrayData, NodeKindArray, RetainArrayData, ReleaseArrayData>;

// Handlers add no fields of their own, so 16 bytes is also the room a block passed to
// ConstructNodeHandler must offer. A field added to a handler class breaks this.
static_assert(sizeof(ValueNodeHandler<EngineString, NodeKindText>) == 16, "a handler is {operations, id}");
static_assert(sizeof(NullNodeHandler) == 16 && sizeof(TableNodeHandler) == 16, "a handler is {operations, id}");

// Builds in the caller's block without allocating; the block must be aligned for a handler and
// stay alive as long as the handler is used.
template <int32_t K>
DocumentNodeType* ConstructValueHandler(void* block) {
  return ::new (block) ValueNodeHandler<KindType<K>, K>();
}

// ---------------------------------------------------------------------------
// Conversion helpers

template <class T>
constexpr bool IsIntegerValue = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Integers of the group, range-checked.
template <class To>
bool IntegerFromInt64(int64_t value, To& out) {
  // The limits are widened to int64_t before comparing, so this suits target types whose whole
  // range fits there. For Int32, 3000000000 fails and leaves `out` alone; for Int64 nothing can
  // fail.
  if (value < static_cast<int64_t>(std::numeric_limits<To>::min()) ||
      value > static_cast<int64_t>(std::numeric_limits<To>::max())) {
    return false;
  }
  out = static_cast<To>(value);
  return true;
}

// Truncates toward zero; NaN and values outside the target's range fail.
template <class To>
bool IntegerFromDouble(double value, To& out) {
  if (std::isnan(value)) return false;
  // Truncating before the range test lets 2147483647.5 become 2147483647 for Int32, while
  // 2147483648.0 fails.
  const double truncated = std::trunc(value);
  // Both limits are exact in double: -2^31 / 2^31 and -2^63 / 2^63.
  const double low = static_cast<double>(std::numeric_limits<To>::min());
  // The upper bound is the negated minimum and is exclusive, because the largest int64_t has no
  // exact double: it would round up to 2^63 and let that value through to an undefined cast.
  // Infinities fail the same test.
  const double high = -low;
  if (!(truncated >= low && truncated < high)) return false;
  out = static_cast<To>(truncated);
  return true;
}

template <class From, class To>
bool NumericCast(From value, To& out) {
  // Bool is tested first and by comparison with zero, not by truncation: 0.5 gives true here,
  // though it gives 0 as an integer. NaN also counts as true.
  if constexpr (std::is_same_v<To, bool>) {
    out = value != 0;
    return true;
  } else if constexpr (IsIntegerValue<To>) {
    if constexpr (std::is_floating_point_v<From>) {
      return IntegerFromDouble(static_cast<double>(value), out);
    } else {
      return IntegerFromInt64(static_cast<int64_t>(value), out);
    }
  } else if constexpr (std::is_same_v<To, float>) {
    if constexpr (std::is_same_v<From, double>) {
      // Only finite doubles beyond the float range are refused, such as 1e39; infinities and NaN
      // carry over. Precision may still be lost without failure: the integer 16777217 becomes
      // 16777216 as a float.
      if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        return false;
      }
    }
    out = static_cast<float>(value);
    return true;
  } else {
    static_assert(std::is_same_v<To, double>);
    out = static_cast<double>(value);
    return true;
  }
}

// Stricter than the numeric route: the number 2 converts to true, but the text "2" fails, as do
// "yes" and text with spaces around it.
bool ParseBoolText(std::string_view text, bool& out) {
  if (EqualsIgnoreCase(text, "true") || text == "1") {
    out = true;
    return true;
  }
  if (EqualsIgnoreCase(text, "false") || text == "0") {
    out = false;
    return true;
  }
  return false;
}

template <class To>
bool ParseNumberText(std::string_view text, To& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if constexpr (std::is_floating_point_v<To>) {
    To value{};
    // The whole text must be consumed, so "1.5x" and a leading space or plus sign fail. A value
    // out of range, such as "1e400", is reported as an error, not turned into infinity.
    const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last) return false;
    out = value;
    return true;
  } else {
    // Parsed as 64 bits first and narrowed afterwards, so "3000000000" is read but then refused
    // for Int32. "1.5" stops at the point and fails, although the double 1.5 converts to 1.
    int64_t value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value, 10);
    if (result.ec != std::errc() || result.ptr != last) return false;
    return IntegerFromInt64(value, out);
  }
}

template <class From>
EngineString FormatNumber(From value) {
  if constexpr (std::is_same_v<From, bool>) {
    return EngineString(value ? "true" : "false");
  } else {
    // A NaN can carry a sign that to_chars may write; this gives one spelling for all of them.
    if constexpr (std::is_floating_point_v<From>) {
      if (std::isnan(value)) return EngineString("nan");
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same value,
    // which fits easily in 64 bytes. The text is not zero-terminated, hence the explicit length.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return EngineString(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
  }
}

// Eight padded digits, so 0x1234 gives "0x00001234". This does not round-trip: converting that
// text to NameHash hashes its ten characters and does not read the number back.
EngineString HashText(uint32_t hash) {
  char buffer[16];
  const int length = FormatString(buffer, sizeof(buffer), "0x%08x", hash);
  return EngineString(std::string_view(buffer, static_cast<size_t>(length)));
}

// Only backslashes change: a\b\c becomes a/b/c. Letter case, doubled slashes and ".." stay as they
// are.
EngineString NormalisedPath(std::string_view text) {
  EngineString path(text);
  char* characters = path.Data();
  for (size_t i = 0; i < path.Length(); ++i) {
    if (characters[i] == '\\') characters[i] = '/';
  }
  return path;
}

// The search for the end stops one byte before the end of the array, so even a name without a
// terminator is read within bounds.
std::string_view InlineNameView(const InlineName& name) {
  return std::string_view(name.text, strnlen(name.text, sizeof(name.text) - 1));
}

// ---------------------------------------------------------------------------
// Conversions by cell. Each writes a fresh result; the routine moves it into
// the target only on success.

template <int32_t From, int32_t To>
bool ConvertValue(const KindType<From>& value, KindType<To>& out);

// Relies on the six kinds Int32, Float, Bool, Int64, Text and Double having consecutive codes, the
// 2 to 7 of the cell table below. A kind numbered in between would join the group.
constexpr bool InGroup(int32_t kind) { return kind >= NodeKindInt32 && kind <= NodeKindDouble; }

template <int32_t From, int32_t To>
bool ConvertInGroup(const KindType<From>& value, KindType<To>& out) {
  using F = KindType<From>;
  using T = KindType<To>;
  // Tests the kind because Path has the same C++ type as Text. Text is parsed, a Text target is
  // formatted, and what remains is number to number.
  if constexpr (From == NodeKindText) {
    if constexpr (std::is_same_v<T, bool>) {
      return ParseBoolText(value.View(), out);
    } else {
      return ParseNumberText(value.View(), out);
    }
  } else if constexpr (To == NodeKindText) {
    out = FormatNumber<F>(value);
    return true;
  } else {
    return NumericCast<F, T>(value, out);
  }
}

template <int32_t From, int32_t To>
bool ConvertValue(const KindType<From>& value, KindType<To>& out) {
  // The branch is picked at compile time, and the order matters: UInt64 to Name has to come before
  // the general UInt64 branch, which would otherwise take it. A new pair needs a branch here as
  // well as a line in kStandardCells.
  if constexpr (InGroup(From) && InGroup(To)) {
    return ConvertInGroup<From, To>(value, out);
  } else if constexpr (From == NodeKindUInt64 && To == NodeKindName) {
    out = InternedString::FromText(TextRef(FormatNumber<uint64_t>(value).View()));
    return true;
  } else if constexpr (From == NodeKindUInt64) {
    // UInt32, UInt16
    if (value > std::numeric_limits<KindType<To>>::max()) return false;
    // The range test above makes this cast exact: 65535 fits UInt16, 65536 is refused.
    out = static_cast<KindType<To>>(value);
    return true;
  } else if constexpr (From == NodeKindText && To == NodeKindWideText) {
    out = WideString::FromUtf8(value.View());
    return true;
  } else if constexpr (From == NodeKindText && To == NodeKindNameHash) {
    out = NameHash(value.View());
    return true;
  } else if constexpr (From == NodeKindText && To == NodeKindName) {
    out = InternedString::FromText(value.GetView());
    return true;
  } else if constexpr (From == NodeKindWideText && To == NodeKindText) {
    out = value.ToUtf8();
    return true;
  } else if constexpr (From == NodeKindWideText && To == NodeKindName) {
    out = InternedString::FromText(TextRef(value.ToUtf8().View()));
    return true;
  } else if constexpr (From == NodeKindNameHash && To == NodeKindText) {
    out = HashText(value);
    return true;
  } else if constexpr (From == NodeKindNameHash && To == NodeKindName) {
    out = InternedString::FromText(TextRef(HashText(value).View()));
    return true;
  } else if constexpr (From == NodeKindName && To == NodeKindText) {
    out = EngineString(value.View());
    return true;
  } else if constexpr (From == NodeKindName && To == NodeKindWideText) {
    out = WideString::FromUtf8(value.View());
    return true;
  } else if constexpr (From == NodeKindName && To == NodeKindNameHash) {
    out = NameHash(value.View());
    return true;
  } else if constexpr (From == NodeKindName && To == NodeKindInlineName) {
    const std::string_view text = value.View();
    // The size must be less than the array to leave room for the terminator. A zero inside the
    // name is refused because InlineNameView would stop there and read back a shorter name.
    if (text.size() >= sizeof(out.text) || text.find('\0') != std::string_view::npos) return false;
    // Starts from a fresh value because memcpy brings the characters only, not the terminator.
    out = InlineName();
    std::memcpy(out.text, text.data(), text.size());
    return true;
  } else if constexpr (From == NodeKindName && To == NodeKindPath) {
    out = NormalisedPath(value.View());
    return true;
  } else if constexpr (From == NodeKindInlineName && To == NodeKindName) {
    out = InternedString::FromText(TextRef(InlineNameView(value)));
    return true;
  } else if constexpr (From == NodeKindPath && To == NodeKindText) {
    // The path is copied as it is; slashes changed by NormalisedPath are not turned back.
    out = value;
    return true;
  } else if constexpr (From == NodeKindPath && To == NodeKindWideText) {
    out = WideString::FromUtf8(value.View());
    return true;
  } else if constexpr (From == NodeKindPath && To == NodeKindName) {
    out = InternedString::FromText(value.GetView());
    return true;
  } else if constexpr (From == NodeKindTextView && To == NodeKindText) {
    out = EngineString(value.View());
    return true;
  } else if constexpr (From == NodeKindTextView && To == NodeKindWideText) {
    out = WideString::FromUtf8(value.View());
    return true;
  } else if constexpr (From == NodeKindTextView && To == NodeKindNameHash) {
    out = NameHash(value.View());
    return true;
  } else if constexpr (From == NodeKindTextView && To == NodeKindName) {
    out = InternedString::FromText(TextRef(value.View()));
    return true;
  } else if constexpr (From == NodeKindTextView && To == NodeKindPath) {
    out = NormalisedPath(value.View());
    return true;
  } else {
    // The condition depends on From, so it fires only when an unsupported pair is instantiated,
    // not when the template is merely parsed.
    static_assert(From < 0, "no conversion between these kinds");
    return false;
  }
}

// The routines of one cell. Each (From, To) pair instantiates its own pair
// of functions.
template <int32_t From, int32_t To>
bool CellConvert(const void* from, void* to, uint32_t) {
  // Converting into a local keeps the target unchanged on failure. The mode is ignored here
  // because Convert has already tested it against the cell's flags.
  KindType<To> result{};
  if (!ConvertValue<From, To>(*static_cast<const KindType<From>*>(from), result)) return false;
  *static_cast<KindType<To>*>(to) = std::move(result);
  return true;
}

template <int32_t From, int32_t To>
bool CellCheck(const void* from, uint32_t) {
  if constexpr (To == NodeKindName || To == NodeKindText || To == NodeKindWideText || To == NodeKindNameHash ||
                To == NodeKindPath) {
    // Conversions into these kinds never fail (and a check must not intern).
    static_cast<void>(from);
    return true;
  } else {
    // Here the outcome depends on the value, so the real conversion runs and its result is thrown
    // away. The check thus follows the same rules as CellConvert.
    KindType<To> result{};
    return ConvertValue<From, To>(*static_cast<const KindType<From>*>(from), result);
  }
}

template <int32_t K>
bool SameKindCopy(const void* from, void* to, uint32_t) {
  // Null has no value to copy, so both pointers stay unread. Other kinds are assigned, which needs
  // a live value in `to`.
  if constexpr (K != NodeKindNull) {
    *static_cast<KindType<K>*>(to) = *static_cast<const KindType<K>*>(from);
  }
  return true;
}

// Array values are pointers, so a plain copy would skip the reference count. As in
// SharedNodeHandler, the new data is retained before the old is released; both nodes then share
// one array.
bool SameKindArray(const void* from, void* to, uint32_t) {
  DocumentArrayData* data = *static_cast<DocumentArrayData* const*>(from);
  DocumentArrayData*& slot = *static_cast<DocumentArrayData**>(to);
  if (slot != data) {
    RetainArrayData(data);
    ReleaseArrayData(slot);
    slot = data;
  }
  return true;
}

struct StandardCell {
  int32_t from;
  int32_t to;
  NodeConvertRoutine convert;
  NodeConvertCheckRoutine check;
};

// The arguments become template parameters, so they must be constants, and a pair that
// ConvertValue does not know stops the build here.
#define ENGINE_NODE_CELL(a, b) {a, b, &CellConvert<a, b>, &CellCheck<a, b>}
// A row lists the five other kinds of the group and leaves out its own; same-kind copies come from
// GetStandardSameKindRoutine.
#define ENGINE_NODE_GROUP_ROW(a, b1, b2, b3, b4, b5)                                            \
  ENGINE_NODE_CELL(a, b1), ENGINE_NODE_CELL(a, b2), ENGINE_NODE_CELL(a, b3), ENGINE_NODE_CELL(a, b4), \
      ENGINE_NODE_CELL(a, b5)

// Each line is one direction only: 20 to 19 (TextView to Path) is listed, 19 to 20 is not.
constexpr StandardCell kStandardCells[] = {
    ENGINE_NODE_GROUP_ROW(2, 3, 4, 5, 6, 7),
    ENGINE_NODE_GROUP_ROW(3, 2, 4, 5, 6, 7),
    ENGINE_NODE_GROUP_ROW(4, 2, 3, 5, 6, 7),
    ENGINE_NODE_GROUP_ROW(5, 2, 3, 4, 6, 7),
    ENGINE_NODE_GROUP_ROW(6, 2, 3, 4, 5, 7),
    ENGINE_NODE_GROUP_ROW(7, 2, 3, 4, 5, 6),
    ENGINE_NODE_CELL(1, 11),
    ENGINE_NODE_CELL(1, 18),
    ENGINE_NODE_CELL(1, 24),
    ENGINE_NODE_CELL(6, 8),
    ENGINE_NODE_CELL(6, 9),
    ENGINE_NODE_CELL(6, 11),
    ENGINE_NODE_CELL(8, 6),
    ENGINE_NODE_CELL(8, 11),
    ENGINE_NODE_CELL(9, 6),
    ENGINE_NODE_CELL(9, 11),
    ENGINE_NODE_CELL(11, 6),
    ENGINE_NODE_CELL(11, 8),
    ENGINE_NODE_CELL(11, 9),
    ENGINE_NODE_CELL(11, 12),
    ENGINE_NODE_CELL(11, 19),
    ENGINE_NODE_CELL(12, 11),
    ENGINE_NODE_CELL(19, 6),
    ENGINE_NODE_CELL(19, 8),
    ENGINE_NODE_CELL(19, 11),
    ENGINE_NODE_CELL(20, 6),
    ENGINE_NODE_CELL(20, 8),
    ENGINE_NODE_CELL(20, 9),
    ENGINE_NODE_CELL(20, 11),
    ENGINE_NODE_CELL(20, 19),
};

#undef ENGINE_NODE_GROUP_ROW
#undef ENGINE_NODE_CELL

// Six group rows of five make 30, and the single cells add 24. The count must be changed together
// with the table.
static_assert(sizeof(kStandardCells) / sizeof(kStandardCells[0]) == 54, "the engine core converts 54 pairs");

}  // namespace

// Gives the routines but no flags: the caller chooses the modes when it passes them to
// SetNodeConversion. Equal kinds are not in the table and return false with both outputs null.
bool GetStandardNodeConversion(int32_t from, int32_t to, NodeConvertRoutine& convert, NodeConvertCheckRoutine& check) {
  for (const StandardCell& cell : kStandardCells) {
    if (cell.from == from && cell.to == to) {
      convert = cell.convert;
      check = cell.check;
      return true;
    }
  }
  convert = nullptr;
  check = nullptr;
  return false;
}

NodeConvertRoutine GetStandardSameKindRoutine(int32_t kind) {
  switch (kind) {
    case NodeKindNull: return &SameKindCopy<NodeKindNull>;
    case NodeKindUInt64: return &SameKindCopy<NodeKindUInt64>;
    case NodeKindInt32: return &SameKindCopy<NodeKindInt32>;
    case NodeKindFloat: return &SameKindCopy<NodeKindFloat>;
    case NodeKindBool: return &SameKindCopy<NodeKindBool>;
    case NodeKindInt64: return &SameKindCopy<NodeKindInt64>;
    case NodeKindText: return &SameKindCopy<NodeKindText>;
    case NodeKindDouble: return &SameKindCopy<NodeKindDouble>;
    case NodeKindWideText: return &SameKindCopy<NodeKindWideText>;
    case NodeKindNameHash: return &SameKindCopy<NodeKindNameHash>;
    case NodeKindByte: return &SameKindCopy<NodeKindByte>;
    case NodeKindName: return &SameKindCopy<NodeKindName>;
    case NodeKindInlineName: return &SameKindCopy<NodeKindInlineName>;
    case NodeKindUInt32: return &SameKindCopy<NodeKindUInt32>;
    case NodeKindPath: return &SameKindCopy<NodeKindPath>;
    case NodeKindTextView: return &SameKindCopy<NodeKindTextView>;
    case NodeKindUInt16: return &SameKindCopy<NodeKindUInt16>;
    case NodeKindArray: return &SameKindArray;
    // Float2, Float3, Float4, Bool32 and Table end up here although they have handlers. Convert
    // refuses such a kind onto itself unless some other routine is set for its diagonal cell.
    default: return nullptr;
  }
}

// Returns an unregistered handler that lives in the caller's block; RegisterDocumentNodeType makes
// it findable. An unknown kind gives null and leaves the block untouched.
DocumentNodeType* ConstructNodeHandler(int32_t kind, void* block) {
  if (block == nullptr) return nullptr;
  switch (kind) {
    case NodeKindNull: return ::new (block) NullNodeHandler();
    case NodeKindUInt64: return ConstructValueHandler<NodeKindUInt64>(block);
    case NodeKindInt32: return ConstructValueHandler<NodeKindInt32>(block);
    case NodeKindFloat: return ConstructValueHandler<NodeKindFloat>(block);
    case NodeKindBool: return ConstructValueHandler<NodeKindBool>(block);
    case NodeKindInt64: return ConstructValueHandler<NodeKindInt64>(block);
    case NodeKindText: return ConstructValueHandler<NodeKindText>(block);
    case NodeKindDouble: return ConstructValueHandler<NodeKindDouble>(block);
    case NodeKindWideText: return ConstructValueHandler<NodeKindWideText>(block);
    case NodeKindNameHash: return ConstructValueHandler<NodeKindNameHash>(block);
    case NodeKindByte: return ConstructValueHandler<NodeKindByte>(block);
    case NodeKindName: return ConstructValueHandler<NodeKindName>(block);
    case NodeKindInlineName: return ConstructValueHandler<NodeKindInlineName>(block);
    case NodeKindFloat2: return ConstructValueHandler<NodeKindFloat2>(block);
    case NodeKindFloat3: return ConstructValueHandler<NodeKindFloat3>(block);
    case NodeKindFloat4: return ConstructValueHandler<NodeKindFloat4>(block);
    case NodeKindBool32: return ConstructValueHandler<NodeKindBool32>(block);
    case NodeKindUInt32: return ConstructValueHandler<NodeKindUInt32>(block);
    case NodeKindPath: return ConstructValueHandler<NodeKindPath>(block);
    case NodeKindTextView: return ConstructValueHandler<NodeKindTextView>(block);
    case NodeKindArray: return ::new (block) ArrayNodeHandler();
    case NodeKindTable: return ::new (block) TableNodeHandler();
    case NodeKindUInt16: return ConstructValueHandler<NodeKindUInt16>(block);
    default: return nullptr;
  }
}

}  // namespace engine
