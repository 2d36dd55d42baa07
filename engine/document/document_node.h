#pragma once
// The node-tree document: DocumentNode (one value of any kind, see
// node_kinds.h), DocumentTable (a view of a keyed table) and DocumentArray
// (a view of an array), with a text form.
//
// Values. A node holds a value and the pointer to its kind's handler; a node
// without a handler holds nothing (absent children read as such a node).
// Tables keep their entries in insertion order; an entry has a key (an
// InternedString) or none (the empty key), and may hold a node without a
// value. Setting a named key that exists replaces its value in place; an
// entry with the empty key is always appended (several may exist, and
// lookups never find them). Table and array storage is shared between the
// nodes and views that refer to it and copied when one of them changes it,
// so nodes and views behave as values: a change through one is never seen
// through another. Concurrent reads of shared storage from several threads
// are safe; a node or view itself is not locked.
//
// Views. A DocumentTable is bound to a table (a default-constructed view is
// an empty table), to a plain value (IsScalar), to an array, or to nothing
// (IsNull: no value, or the Null kind). A DocumentArray is bound to an
// array or to nothing (a default-constructed view holds no array yet;
// SetEmpty or Append makes it one).
//
// Readers. A value is read as kind K directly when the node's handler is K's
// published handler, and otherwise converted through the handler's Convert
// with a mode word (NodeConvertAny unless the caller passes another).
//
// Text form. A document's text is the body of its root table:
//
//   # a comment runs to the end of the line
//   name = "Lamp \"A\"\n"       # text: escapes \" \\ \n \r \t \0 \xHH
//   count = 12                  # integer without point or exponent: Int32
//   scale = 1.5                 # with a point or an exponent: Float
//   limits = -inf               # inf, -inf and nan are floats
//   visible = true              # true / false: Bool
//   parent = null               # no value
//   "key with spaces" = 1       # keys are identifiers or quoted texts
//   "" = 2                      # the empty key: an unnamed entry
//   child = { a = 1, b = [1, 2.5, "x", { c = false }] }
//
// Entries and array elements are separated by blanks, line breaks or one
// comma each; line breaks and indentation carry no meaning. Integers are
// decimal or hexadecimal (0x1f), optionally negative. Other kinds are
// written as a kind name with arguments:
//   int64(-5)  uint64(18446744073709551615)  uint32(7)  uint16(7)  uint8(7)
//   double(0.1)  bool32(true)  hash(0x0badf00d)  name("walk")  wide("text")
//   inline("short")  path("a/b.txt")  float2(1, 2)  float3(1, 2, 3)
//   float4(1, 2, 3, 4)
// A Null node is written as null (it reads back as no value); a TextView
// node as a quoted text (it reads back as Text). Named keys are unique
// within a table. Nesting is limited to MaxTextDepth tables and arrays.
// Errors report the 1-based line and column (counted in characters) of the
// offending character.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/document/node_kinds.h"
#include "engine/string.h"

namespace engine {

class DocumentTable;
class DocumentArray;
struct DocumentTableData;
struct DocumentArrayData;

class DocumentNode {
 public:
  DocumentNode() noexcept {}
  // A node of `type` built from a native value of its kind (operation 2); a
  // null type gives a node without value.
  DocumentNode(const DocumentNodeType* type, const void* value);
  DocumentNode(const DocumentNode& other);
  DocumentNode(DocumentNode&& other) noexcept;
  DocumentNode& operator=(const DocumentNode& other);
  DocumentNode& operator=(DocumentNode&& other) noexcept;
  ~DocumentNode() { Reset(); }

  // Nodes of the main kinds (without value when the kind's handler is
  // missing).
  static DocumentNode FromBool(bool value);
  static DocumentNode FromInt(int32_t value);
  static DocumentNode FromInt64(int64_t value);
  static DocumentNode FromFloat(float value);
  static DocumentNode FromDouble(double value);
  static DocumentNode FromString(std::string_view text);
  static DocumentNode FromName(InternedString name);

  const DocumentNodeType* GetType() const { return type_; }
  bool HasValue() const { return type_ != nullptr; }
  // The kind code; -1 for a node without value.
  int32_t GetKind() const;
  // The held value (operation 7); null without value.
  void* GetValue();
  const void* GetValue() const;
  // The held value when the node's handler is `type`, else null.
  template <class T>
  const T* GetValueAs(const DocumentNodeType* type) const {
    return type_ != nullptr && type_ == type ? static_cast<const T*>(GetValue()) : nullptr;
  }

  // Destroys the value; the node then holds nothing.
  void Reset();
  // Stores a native value of `type`'s kind: built in place when the node has
  // no value, assigned when it already holds that type, else the old value
  // is destroyed first. A null type resets the node.
  void AssignValue(const DocumentNodeType* type, const void* value);
  // Makes the node hold the text.
  void SetString(EngineString text);

  // Converting readers: true and `out` set when the value is of the kind or
  // converts to it; otherwise false and `out` unchanged.
  bool ReadAs(const DocumentNodeType* target, void* out, uint32_t mode = NodeConvertAny) const;
  bool ReadInt(int32_t& out, uint32_t mode = NodeConvertAny) const;
  bool ReadInt64(int64_t& out, uint32_t mode = NodeConvertAny) const;
  bool ReadFloat(float& out, uint32_t mode = NodeConvertAny) const;
  bool ReadDouble(double& out, uint32_t mode = NodeConvertAny) const;
  bool ReadBool(bool& out, uint32_t mode = NodeConvertAny) const;
  bool ReadString(EngineString& out, uint32_t mode = NodeConvertAny) const;
  bool ReadName(InternedString& out, uint32_t mode = NodeConvertAny) const;
  // The value as text; empty without value or when it does not convert.
  EngineString GetString(uint32_t mode = NodeConvertAny) const;

  // A table view of the node: its table, or a view of the plain value, or a
  // null view (no value).
  DocumentTable GetTable() const;
  // An array view of the node: its array, or a null view for anything else.
  DocumentArray GetArray() const;

 private:
  friend class DocumentTable;
  friend class DocumentArray;

  alignas(DocumentNodeStorageAlignment) unsigned char storage_[DocumentNodeStorageSize];
  const DocumentNodeType* type_ = nullptr;
};
static_assert(sizeof(DocumentNode) == 32, "a node is 24 bytes of storage and a handler pointer");

class DocumentTable {
 public:
  DocumentTable() noexcept {}  // an empty table
  DocumentTable(const DocumentTable& other);
  DocumentTable(DocumentTable&& other) noexcept;
  DocumentTable& operator=(const DocumentTable& other);
  DocumentTable& operator=(DocumentTable&& other) noexcept;
  ~DocumentTable();

  // Bound to nothing, or to a value of the Null kind.
  bool IsNull() const;
  // Bound to a plain value: neither a table, an array nor null.
  bool IsScalar() const;
  bool IsTable() const { return form_ == Form::Table; }

  // The key of the entry this view was taken from (GetTable, GetEntry);
  // unset otherwise.
  InternedString GetKey() const { return key_; }

  // Entries in order; 0 for a view that is not a table.
  int32_t GetCount() const;
  // Entry `index`: its key (unset for an unnamed entry), its value, or a
  // view of its value that carries the key. Past the end: unset, no value,
  // a null view.
  InternedString GetKeyAt(int32_t index) const;
  DocumentNode GetChildAt(int32_t index) const;
  DocumentTable GetEntry(int32_t index) const;

  // The child under a named key; a node without value when absent (also for
  // the empty key).
  DocumentNode GetChild(InternedString key) const;
  DocumentNode GetChild(std::string_view key) const;
  // A view of the child under the key, carrying the key.
  DocumentTable GetTable(InternedString key) const;
  DocumentTable GetTable(std::string_view key) const;
  // The child read as text, float or bool; `defaultValue` when absent or
  // when it does not convert.
  EngineString GetString(std::string_view key, std::string_view defaultValue = {},
                         uint32_t mode = NodeConvertAny) const;
  float GetFloat(std::string_view key, float defaultValue, uint32_t mode = NodeConvertAny) const;
  bool GetBool(std::string_view key, bool defaultValue, uint32_t mode = NodeConvertAny) const;

  // Stores a node under a key (see the header comment for named and unnamed
  // keys); a null view becomes a table first. False, with the view
  // unchanged, when it is bound to a plain value or an array, or memory runs
  // out.
  bool SetChild(InternedString key, DocumentNode node);
  bool SetChild(std::string_view key, DocumentNode node);
  // Copies every entry of `source` (a table view; anything else copies
  // nothing) into this table: keys it lacks are appended in the source's
  // order, unnamed entries are appended, and keys it has get the source's
  // value only when `overwrite` is set (in place). A null view becomes a
  // table first. False when this view is a plain value or an array, or
  // memory runs out (entries copied so far stay).
  bool CopyContentsFrom(const DocumentTable& source, bool overwrite);

  // A node of the bound value: the table (empty included), the plain value
  // or array, or a node without value for a null view.
  DocumentNode ToNode() const;

 private:
  friend class DocumentNode;
  enum class Form : uint8_t { Table, Other, Null };

  bool MakeWritableTable();
  void Release();

  DocumentTableData* table_ = nullptr;  // Form::Table; null for an empty table
  DocumentNode other_;                  // Form::Other: the plain value or array
  InternedString key_;
  Form form_ = Form::Table;
};

class DocumentArray {
 public:
  DocumentArray() noexcept {}  // no array yet
  DocumentArray(const DocumentArray& other);
  DocumentArray(DocumentArray&& other) noexcept;
  DocumentArray& operator=(const DocumentArray& other);
  DocumentArray& operator=(DocumentArray&& other) noexcept;
  ~DocumentArray();

  bool IsNull() const { return !isArray_; }
  // Makes the view an empty array, dropping its elements.
  void SetEmpty();
  // Appends a node (a view without array becomes one). False on a count
  // that would not fit in int32 or when memory runs out.
  bool Append(DocumentNode node);
  int32_t GetCount() const;
  // A node without value past the end.
  DocumentNode GetElement(int32_t index) const;
  // A node of the array; a node without value while the view holds none.
  DocumentNode ToNode() const;

 private:
  friend class DocumentNode;
  void Release();

  DocumentArrayData* array_ = nullptr;  // null for an empty array
  bool isArray_ = false;
};

// Reference counting of the shared table and array storage, for their
// kinds' handlers. Null is accepted and ignored.
void RetainTableData(DocumentTableData* data);
void ReleaseTableData(DocumentTableData* data);
void RetainArrayData(DocumentArrayData* data);
void ReleaseArrayData(DocumentArrayData* data);

// --- Text form ---------------------------------------------------------------

inline constexpr int MaxTextDepth = 256;

struct DocumentTextError {
  int32_t line = 0;    // 1-based
  int32_t column = 0;  // 1-based, in characters
  int64_t offset = 0;  // byte offset of the offending character
  EngineString message;
};

// Parses `text` (not zero-terminated; never read past its end) into a table
// node. On failure `out` holds nothing, false is returned and `error` tells
// where and why.
bool ParseDocumentText(std::string_view text, DocumentNode& out, DocumentTextError& error);
// Writes the root table's entries as text into `out` (replacing it). A node
// without value writes nothing. False (with `out` emptied) when the root is
// not a table, a value has a kind without text form (a handler of another
// module), nesting exceeds MaxTextDepth or the text grows too long.
bool WriteDocumentText(const DocumentNode& root, EngineString& out);
// "line L, column C: message"
EngineString FormatDocumentTextError(const DocumentTextError& error);

}  // namespace engine
