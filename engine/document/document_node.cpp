/*
 * Implements a document made of typed value nodes, reference-counted tables and arrays, and a text
 * form that is parsed and written. A node holds a type pointer and inline storage and hands
 * copying, converting and destroying to that type. DocumentTable and DocumentArray are views on
 * shared data: reading shares a block, and a change first makes the block private, so other
 * holders keep what they saw. ParseDocumentText runs TextReader over the text and builds nodes
 * through these views; WriteDocumentText walks them with TextWriter. The two agree on tag words,
 * escapes and nesting limit, so a change to one needs the matching change in the other.
 */
#include "engine/document/document_node.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "engine/atomics.h"
#include "engine/hash.h"
#include "engine/math.h"
#include "engine/memory.h"

namespace engine {

// ---------------------------------------------------------------------------
// Shared storage

namespace {

// One key and value of a table. GrowBlock moves entries as raw bytes without running constructors,
// so both members must stay valid when their bytes are moved to another address.
struct TableEntry {
  InternedString key;  // unset for an unnamed entry
  DocumentNode value;
};

// Tables from this many entries on keep a hash index of their named keys.
constexpr int32_t kIndexThreshold = 16;

// Hashes the text of a key, not its interned handle, so both Find overloads land on the same slot
// whether the caller has a name or plain text.
uint32_t KeyHash(std::string_view key) { return NameHash(key); }

// Grows a block of `count` relocatable elements to at least `needed`
// elements; false (block unchanged) on overflow or when memory runs out.
template <class T>
bool GrowBlock(T*& items, int32_t& capacity, int32_t needed) {
  // A request that already fits leaves the block alone, so pointers into it stay valid only in
  // that case; after a real growth they must be fetched again.
  if (needed <= capacity) return true;
  // Doubling keeps repeated appends cheap: capacities run 0, 4, 8, 16. A larger request wins, so
  // needed = 10 on an empty block gives 10, not 4.
  int64_t newCapacity = capacity < 4 ? 4 : static_cast<int64_t>(capacity) * 2;
  if (newCapacity < needed) newCapacity = needed;
  // The sum is done in 64 bits because doubling can pass the int32_t range: 1500000000 doubles to
  // 3000000000 and is cut back to 2147483647, which is still accepted if it covers `needed`.
  if (newCapacity > std::numeric_limits<int32_t>::max()) newCapacity = std::numeric_limits<int32_t>::max();
  if (newCapacity < needed) return false;
  void* block = EngineRealloc(items, static_cast<size_t>(newCapacity) * sizeof(T));
  if (block == nullptr) return false;
  items = static_cast<T*>(block);
  capacity = static_cast<int32_t>(newCapacity);
  return true;
}

}  // namespace

// Storage behind a table, shared by reference count. Entries are appended or have their value
// replaced but are not removed or reordered, so the entry numbers in the index stay right when the
// entries block moves. Code that changes a block must hold the sole reference; MakeWritableTable
// sees to that.
struct DocumentTableData {
  // Starts at one for whoever called Create, so a new block needs a release but no extra retain.
  int32_t refs = 1;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t indexSize = 0;  // 0 or a power of two
  int32_t named = 0;      // entries with a key
  TableEntry* entries = nullptr;
  int32_t* index = nullptr;  // entry numbers, -1 for a free slot

  // Entries are made by placement new in a raw block, so their destructors are run by hand. Slots
  // from `count` to `capacity` were never constructed and must not be touched.
  ~DocumentTableData() {
    for (int32_t i = 0; i < count; ++i) entries[i].~TableEntry();
    EngineFree(entries);
    EngineFree(index);
  }

  // Returns null when memory runs out; callers test for it before they give up the block they
  // already have.
  static DocumentTableData* Create() {
    void* block = EngineAlloc(sizeof(DocumentTableData));
    return block ? ::new (block) DocumentTableData() : nullptr;
  }

  static void Destroy(DocumentTableData* data) {
    data->~DocumentTableData();
    EngineFree(data);
  }

  // Probes linearly from the hashed slot, wrapping at the end: with 32 slots, a key hashing to 30
  // with slots 30 and 31 taken goes to slot 0. The loop ends only because a free slot exists,
  // which the half-full limit in Append guarantees.
  void InsertIntoIndex(int32_t entry) {
    const uint32_t mask = static_cast<uint32_t>(indexSize) - 1;
    uint32_t slot = KeyHash(entries[entry].key.View()) & mask;
    while (index[slot] >= 0) slot = (slot + 1) & mask;
    index[slot] = entry;
  }

  // Rebuilds the index for at least `namedCount` keys; false when memory
  // runs out (the old index is kept, or none).
  bool RebuildIndex(int32_t namedCount) {
    // Sizes stay powers of two so that size - 1 works as a mask. For 16 keys, 32 slots are enough;
    // for 17 keys, 34 are wanted and the size becomes 64.
    int64_t size = 32;
    while (size < static_cast<int64_t>(namedCount) * 2) size *= 2;
    // Keeps the size within int32_t, the type of indexSize.
    if (size > (int64_t{1} << 30)) return false;
    void* block = EngineAlloc(static_cast<size_t>(size) * sizeof(int32_t));
    if (block == nullptr) return false;
    // The old index is freed only after the new block exists, which is what lets a failed rebuild
    // leave lookups working.
    EngineFree(index);
    index = static_cast<int32_t*>(block);
    indexSize = static_cast<int32_t>(size);
    for (int32_t i = 0; i < indexSize; ++i) index[i] = -1;
    // Slots depend on the mask, so each named entry is inserted anew. Unnamed entries are left
    // out, as no lookup can ask for them.
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].key.IsSet()) InsertIntoIndex(i);
    }
    return true;
  }

  // Returns the entry number, or -1. An unset key finds nothing, so unnamed entries are not
  // mistaken for one another and each SetChild without a key adds a new one.
  int32_t Find(InternedString key) const {
    if (!key.IsSet()) return -1;
    if (indexSize > 0) {
      const uint32_t mask = static_cast<uint32_t>(indexSize) - 1;
      // The probe follows the same path as InsertIntoIndex, and the first free slot proves the key
      // absent, because no entry is ever taken out of the index.
      for (uint32_t slot = KeyHash(key.View()) & mask; index[slot] >= 0; slot = (slot + 1) & mask) {
        if (entries[index[slot]].key == key) return index[slot];
      }
      return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].key == key) return i;
    }
    return -1;
  }

  // Same search by text, without interning it, so asking for an unknown key does not create a
  // name.
  int32_t Find(std::string_view key) const {
    if (key.empty()) return -1;
    if (indexSize > 0) {
      const uint32_t mask = static_cast<uint32_t>(indexSize) - 1;
      for (uint32_t slot = KeyHash(key) & mask; index[slot] >= 0; slot = (slot + 1) & mask) {
        if (entries[index[slot]].key.View() == key) return index[slot];
      }
      return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
      // The IsSet test keeps unnamed entries out of the comparison in the scan, as the index does
      // by not holding them.
      if (entries[i].key.IsSet() && entries[i].key.View() == key) return i;
    }
    return -1;
  }

  // Adds at the end without looking for a duplicate, so callers run Find first. `value` is moved
  // from only once the space is there; on failure the table's entries are as they were.
  bool Append(InternedString key, DocumentNode&& value) {
    if (count == std::numeric_limits<int32_t>::max()) return false;
    // Grown before the index is looked at, so a failure here returns with the index still matching
    // the entries.
    if (!GrowBlock(entries, capacity, count + 1)) return false;
    // The index is made or enlarged before the new entry counts, so RebuildIndex does not see it
    // and InsertIntoIndex below adds it exactly once. The first index appears with the 16th entry
    // when that one is named; with 32 slots it lasts for 16 names, and the 17th (34 > 32) forces
    // 64.
    if (key.IsSet()) {
      if (indexSize > 0) {
        // Keep the index at most half full; a failed rebuild drops it and
        // lookups fall back to the scan.
        if (static_cast<int64_t>(named + 1) * 2 > indexSize && !RebuildIndex(named + 1)) {
          EngineFree(index);
          index = nullptr;
          indexSize = 0;
        }
      } else if (count + 1 >= kIndexThreshold) {
        RebuildIndex(named + 1);  // without an index the scan still works
      }
    }
    // The slot is raw memory from GrowBlock, so an entry has to be constructed there before its
    // members can be assigned.
    TableEntry* entry = ::new (&entries[count]) TableEntry();
    entry->key = key;
    entry->value = std::move(value);
    ++count;
    if (key.IsSet()) {
      ++named;
      if (indexSize > 0) InsertIntoIndex(count - 1);
    }
    return true;
  }

  // A private copy (sharing the values' own storage); null when memory runs
  // out.
  static DocumentTableData* Clone(const DocumentTableData& source) {
    // The copy starts with one reference, which belongs to the caller; the source's count is not
    // changed.
    DocumentTableData* copy = Create();
    if (copy == nullptr) return nullptr;
    if (source.count > 0 && !GrowBlock(copy->entries, copy->capacity, source.count)) {
      Destroy(copy);
      return nullptr;
    }
    for (int32_t i = 0; i < source.count; ++i) {
      TableEntry* entry = ::new (&copy->entries[i]) TableEntry();
      entry->key = source.entries[i].key;
      entry->value = source.entries[i].value;
      // Advanced with each entry so that `count` covers exactly the constructed ones, which is
      // what the destructor relies on.
      copy->count = i + 1;
    }
    copy->named = source.named;
    // Built after the entries and `named` are in place, since it inserts what it finds there. The
    // result can be ignored: without an index the copy scans.
    if (source.indexSize > 0) copy->RebuildIndex(source.named);
    return copy;
  }
};

// Storage behind an array, with the same sharing rule as DocumentTableData: elements may be
// changed only by a sole holder, and DocumentArray::Append clones the block otherwise.
struct DocumentArrayData {
  int32_t refs = 1;
  int32_t count = 0;
  int32_t capacity = 0;
  DocumentNode* items = nullptr;

  // Only the first `count` slots hold constructed nodes; the rest of the block is raw memory.
  ~DocumentArrayData() {
    for (int32_t i = 0; i < count; ++i) items[i].~DocumentNode();
    EngineFree(items);
  }

  static DocumentArrayData* Create() {
    void* block = EngineAlloc(sizeof(DocumentArrayData));
    return block ? ::new (block) DocumentArrayData() : nullptr;
  }

  static void Destroy(DocumentArrayData* data) {
    data->~DocumentArrayData();
    EngineFree(data);
  }

  // Copies each element by its copy constructor and hands back a block with one reference, or null
  // when memory runs out, with the source untouched either way.
  static DocumentArrayData* Clone(const DocumentArrayData& source) {
    DocumentArrayData* copy = Create();
    if (copy == nullptr) return nullptr;
    if (source.count > 0 && !GrowBlock(copy->items, copy->capacity, source.count)) {
      Destroy(copy);
      return nullptr;
    }
    for (int32_t i = 0; i < source.count; ++i) {
      ::new (&copy->items[i]) DocumentNode(source.items[i]);
      copy->count = i + 1;
    }
    return copy;
  }
};

// Null is accepted because an empty table may have no block at all.
void RetainTableData(DocumentTableData* data) {
  if (data != nullptr) AtomicIncrement(&data->refs);
}

void ReleaseTableData(DocumentTableData* data) {
  // The holder whose decrement reaches zero destroys the block, so exactly one of several threads
  // releasing together does it. After a release the caller must not use its pointer.
  if (data != nullptr && AtomicDecrement(&data->refs) == 0) DocumentTableData::Destroy(data);
}

void RetainArrayData(DocumentArrayData* data) {
  if (data != nullptr) AtomicIncrement(&data->refs);
}

void ReleaseArrayData(DocumentArrayData* data) {
  if (data != nullptr && AtomicDecrement(&data->refs) == 0) DocumentArrayData::Destroy(data);
}

// ---------------------------------------------------------------------------
// DocumentNode

DocumentNode::DocumentNode(const DocumentNodeType* type, const void* value) {
  // A null type gives a node without value. ReadDocument relies on this to notice that no table
  // kind is set.
  if (type != nullptr) {
    type->Construct(storage_, value);
    type_ = type;
  }
}

DocumentNode::DocumentNode(const DocumentNode& other) {
  if (other.type_ != nullptr) {
    // The type pointer is set after the type's Copy has filled the storage, so a node with a type
    // has a value built in it.
    other.type_->Copy(storage_, other.storage_);
    type_ = other.type_;
  }
}

DocumentNode::DocumentNode(DocumentNode&& other) noexcept {
  if (other.type_ != nullptr) {
    // Moves the value as raw bytes and then clears the source's type, so that one of the two nodes
    // destroys it. Every node type must therefore keep its value valid under a byte move.
    std::memcpy(storage_, other.storage_, sizeof(storage_));
    type_ = other.type_;
    other.type_ = nullptr;
  }
}

DocumentNode& DocumentNode::operator=(const DocumentNode& other) {
  if (this != &other) {
    // Copied before the old value goes, because `other` may sit inside a table or array that this
    // node alone keeps alive.
    DocumentNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

DocumentNode& DocumentNode::operator=(DocumentNode&& other) noexcept {
  if (this != &other) {
    // The old value is destroyed before the source is read, so `other` must not be stored in
    // something this node owns. Move it into a local node first, as AssignValue does with `built`.
    Reset();
    if (other.type_ != nullptr) {
      std::memcpy(storage_, other.storage_, sizeof(storage_));
      type_ = other.type_;
      other.type_ = nullptr;
    }
  }
  return *this;
}

// The From functions pass the address of a local value together with its type; the type constructs
// the node's own value from it.
DocumentNode DocumentNode::FromBool(bool value) { return DocumentNode(BoolNodeType, &value); }
DocumentNode DocumentNode::FromInt(int32_t value) { return DocumentNode(IntNodeType, &value); }
DocumentNode DocumentNode::FromInt64(int64_t value) { return DocumentNode(Int64NodeType, &value); }
DocumentNode DocumentNode::FromFloat(float value) { return DocumentNode(FloatNodeType, &value); }
DocumentNode DocumentNode::FromDouble(double value) { return DocumentNode(DoubleNodeType, &value); }
DocumentNode DocumentNode::FromName(InternedString name) { return DocumentNode(InternedNameNodeType, &name); }

DocumentNode DocumentNode::FromString(std::string_view text) {
  const EngineString value(text);
  return DocumentNode(StringNodeType, &value);
}

// A node without value reports -1, so callers can switch on the kind without testing for a value
// first.
int32_t DocumentNode::GetKind() const { return type_ != nullptr ? type_->GetKind() : -1; }

void* DocumentNode::GetValue() { return type_ != nullptr ? type_->GetValue(storage_) : nullptr; }

const void* DocumentNode::GetValue() const {
  return type_ != nullptr ? type_->GetValue(static_cast<const void*>(storage_)) : nullptr;
}

void DocumentNode::Reset() {
  if (type_ != nullptr) {
    const DocumentNodeType* type = type_;
    // Cleared before Destroy runs, so the node already counts as empty if destroying the value
    // leads back to it.
    type_ = nullptr;
    type->Destroy(storage_);
  }
}

// A null type empties the node, an equal type assigns over the value in place, and another type
// replaces it.
void DocumentNode::AssignValue(const DocumentNodeType* type, const void* value) {
  if (type == nullptr) {
    Reset();
  } else if (type == type_) {
    type->Assign(GetValue(), value);
  } else {
    // Built aside first: `value` may live in this node.
    DocumentNode built(type, value);
    *this = std::move(built);
  }
}

void DocumentNode::SetString(EngineString text) { AssignValue(StringNodeType, &text); }

// A node of the target's own type assigns straight to `out`; otherwise the node's type converts
// under `mode`. A node without value returns false and does not touch `out`, which is how the
// getters with a default keep that default. `out` must point to a live object of the target's
// type.
bool DocumentNode::ReadAs(const DocumentNodeType* target, void* out, uint32_t mode) const {
  if (type_ == nullptr || target == nullptr || out == nullptr) return false;
  if (type_ == target) {
    target->Assign(out, GetValue());
    return true;
  }
  return type_->Convert(GetValue(), out, target, mode);
}

bool DocumentNode::ReadInt(int32_t& out, uint32_t mode) const { return ReadAs(IntNodeType, &out, mode); }
bool DocumentNode::ReadInt64(int64_t& out, uint32_t mode) const { return ReadAs(Int64NodeType, &out, mode); }
bool DocumentNode::ReadFloat(float& out, uint32_t mode) const { return ReadAs(FloatNodeType, &out, mode); }
bool DocumentNode::ReadDouble(double& out, uint32_t mode) const { return ReadAs(DoubleNodeType, &out, mode); }
bool DocumentNode::ReadBool(bool& out, uint32_t mode) const { return ReadAs(BoolNodeType, &out, mode); }
bool DocumentNode::ReadString(EngineString& out, uint32_t mode) const { return ReadAs(StringNodeType, &out, mode); }
bool DocumentNode::ReadName(InternedString& out, uint32_t mode) const {
  return ReadAs(InternedNameNodeType, &out, mode);
}

EngineString DocumentNode::GetString(uint32_t mode) const {
  EngineString text;
  // The result is dropped on purpose: for a node without value the text stays empty.
  ReadString(text, mode);
  return text;
}

// Gives a view in one of three forms. No value or the null kind becomes Null, a table shares its
// block, and the rest, arrays included, is kept whole as Other so that ToNode can return it
// unchanged.
DocumentTable DocumentNode::GetTable() const {
  DocumentTable view;
  if (type_ == nullptr || (type_ == NullNodeType)) {
    view.form_ = DocumentTable::Form::Null;
  } else if (type_ == TableNodeType) {
    // A table node's value is a pointer to the shared block. It may be null for an empty table;
    // the view then has no block and counts zero.
    view.table_ = *static_cast<DocumentTableData* const*>(GetValue());
    RetainTableData(view.table_);
  } else {
    view.form_ = DocumentTable::Form::Other;
    view.other_ = *this;
  }
  return view;
}

// For a node that is not an array the view stays empty with isArray_ false, so ToNode on it gives
// a node without value, not an empty array.
DocumentArray DocumentNode::GetArray() const {
  DocumentArray view;
  if (type_ != nullptr && type_ == ArrayNodeType) {
    view.array_ = *static_cast<DocumentArrayData* const*>(GetValue());
    RetainArrayData(view.array_);
    view.isArray_ = true;
  }
  return view;
}

// ---------------------------------------------------------------------------
// DocumentTable

DocumentTable::DocumentTable(const DocumentTable& other)
    : table_(other.table_), other_(other.other_), key_(other.key_), form_(other.form_) {
  RetainTableData(table_);
}

DocumentTable::DocumentTable(DocumentTable&& other) noexcept
    : table_(other.table_), other_(std::move(other.other_)), key_(other.key_), form_(other.form_) {
  // The source gives up its reference without a release, which leaves the count right. A source in
  // Table form is then an empty table.
  other.table_ = nullptr;
}

DocumentTable& DocumentTable::operator=(const DocumentTable& other) {
  if (this != &other) {
    // Goes through a full copy, which holds its own reference to the new block before the old one
    // is released.
    DocumentTable copy(other);
    *this = std::move(copy);
  }
  return *this;
}

DocumentTable& DocumentTable::operator=(DocumentTable&& other) noexcept {
  if (this != &other) {
    Release();
    table_ = other.table_;
    other.table_ = nullptr;
    other_ = std::move(other.other_);
    key_ = other.key_;
    form_ = other.form_;
  }
  return *this;
}

DocumentTable::~DocumentTable() { Release(); }

// Drops the block but leaves `form_` as it is; a caller that goes on using the view has to set the
// form that fits.
void DocumentTable::Release() {
  ReleaseTableData(table_);
  table_ = nullptr;
}

bool DocumentTable::IsNull() const { return form_ == Form::Null; }

bool DocumentTable::IsScalar() const {
  // An array also has form Other, so it is ruled out here. The null test matters when no array
  // kind is set: a node without a type would otherwise compare equal to it.
  return form_ == Form::Other && !(ArrayNodeType != nullptr && other_.GetType() == ArrayNodeType);
}

// Zero for Null and Other forms and for a table without a block. The functions that read
// `table_->entries` test against this count first, which also protects them from a null `table_`.
int32_t DocumentTable::GetCount() const { return form_ == Form::Table && table_ != nullptr ? table_->count : 0; }

InternedString DocumentTable::GetKeyAt(int32_t index) const {
  if (index < 0 || index >= GetCount()) return InternedString();
  return table_->entries[index].key;
}

// Out of range gives a node without value, which looks the same as an entry holding null. Compare
// with GetCount() where the difference matters.
DocumentNode DocumentTable::GetChildAt(int32_t index) const {
  if (index < 0 || index >= GetCount()) return DocumentNode();
  return table_->entries[index].value;
}

DocumentTable DocumentTable::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount()) {
    DocumentTable none;
    none.form_ = Form::Null;
    return none;
  }
  DocumentTable view = table_->entries[index].value.GetTable();
  // The view carries the key it was found under, so code walking the entries can still name it.
  view.key_ = table_->entries[index].key;
  return view;
}

// Returns a copy of the node, so changing it does not change the table; it has to be put back with
// SetChild. An absent key gives a node without value.
DocumentNode DocumentTable::GetChild(InternedString key) const {
  if (GetCount() == 0) return DocumentNode();
  const int32_t found = table_->Find(key);
  return found >= 0 ? table_->entries[found].value : DocumentNode();
}

DocumentNode DocumentTable::GetChild(std::string_view key) const {
  if (GetCount() == 0) return DocumentNode();
  const int32_t found = table_->Find(key);
  return found >= 0 ? table_->entries[found].value : DocumentNode();
}

DocumentTable DocumentTable::GetTable(InternedString key) const {
  DocumentTable view = GetChild(key).GetTable();
  // The key is set even when nothing was found: the view is then Null but still tells which key
  // was asked for.
  view.key_ = key;
  return view;
}

DocumentTable DocumentTable::GetTable(std::string_view key) const {
  // The text is interned because the view stores its key as a name. GetChild with the same text
  // searches without doing so.
  return GetTable(InternedString::FromText(TextRef(key)));
}

EngineString DocumentTable::GetString(std::string_view key, std::string_view defaultValue, uint32_t mode) const {
  EngineString text(defaultValue);
  // The default is put in place first and the read writes over it, so an absent key or a null
  // entry leaves it standing. GetFloat and GetBool work the same way.
  GetChild(key).ReadString(text, mode);
  return text;
}

float DocumentTable::GetFloat(std::string_view key, float defaultValue, uint32_t mode) const {
  float value = defaultValue;
  GetChild(key).ReadFloat(value, mode);
  return value;
}

bool DocumentTable::GetBool(std::string_view key, bool defaultValue, uint32_t mode) const {
  bool value = defaultValue;
  GetChild(key).ReadBool(value, mode);
  return value;
}

// Makes `table_` a block that this view alone holds; it must succeed before any write. A Null view
// becomes an empty table, and a view holding a scalar or an array is refused. On failure the form
// and the block are unchanged.
bool DocumentTable::MakeWritableTable() {
  if (form_ == Form::Other) return false;
  if (form_ == Form::Null) {
    DocumentTableData* data = DocumentTableData::Create();
    if (data == nullptr) return false;
    table_ = data;
    form_ = Form::Table;
    return true;
  }
  if (table_ == nullptr) {
    table_ = DocumentTableData::Create();
    return table_ != nullptr;
  }
  // With refs at 2, say, a node and this view share the block, so the write needs its own copy.
  // The old reference is released only once the clone exists, so a failure loses nothing.
  if (AtomicLoad(&table_->refs) > 1) {
    DocumentTableData* copy = DocumentTableData::Clone(*table_);
    if (copy == nullptr) return false;
    ReleaseTableData(table_);
    table_ = copy;
  }
  return true;
}

// Replaces the value in place when the key exists, which keeps the entry's position, and appends
// otherwise. Both return true; a caller that must tell them apart compares GetCount() before and
// after, as ReadEntries does.
bool DocumentTable::SetChild(InternedString key, DocumentNode node) {
  const bool wasNull = form_ == Form::Null;
  if (!MakeWritableTable()) return false;
  if (key.IsSet()) {
    // Searched after MakeWritableTable, so the entry number refers to the block that will be
    // written. A key that is not set skips the search and appends an unnamed entry.
    const int32_t found = table_->Find(key);
    if (found >= 0) {
      table_->entries[found].value = std::move(node);
      return true;
    }
  }
  if (table_->Append(key, std::move(node))) return true;
  // MakeWritableTable had already turned a Null view into a table; undoing that keeps a failed
  // call from leaving an empty table where there was none.
  if (wasNull) {
    Release();
    form_ = Form::Null;
  }
  return false;
}

bool DocumentTable::SetChild(std::string_view key, DocumentNode node) {
  return SetChild(InternedString::FromText(TextRef(key)), std::move(node));
}

// Merges entry by entry: a key already here keeps its value unless `overwrite` is set, and new
// keys are appended in the source's order. For {a, b} merged with {b, c} and no overwrite the
// result is a, b, c with the old b. On failure the entries copied so far remain.
bool DocumentTable::CopyContentsFrom(const DocumentTable& source, bool overwrite) {
  if (form_ == Form::Other) return false;
  // Done before the source is looked at, so merging an empty source into a Null view still gives
  // an empty table.
  if (form_ == Form::Null) {
    form_ = Form::Table;
    table_ = nullptr;
  }
  if (source.GetCount() == 0) return true;
  // Held across the copy: when the source is this table, the write below
  // then works on a private copy.
  DocumentTableData* from = source.table_;
  // With the extra reference the block has at least two holders when the source shares it with
  // this table, so MakeWritableTable clones it. `from` then cannot grow during the loop, and
  // `entry` stays valid while Append moves the other block.
  RetainTableData(from);
  bool ok = MakeWritableTable();
  for (int32_t i = 0; ok && i < from->count; ++i) {
    const TableEntry& entry = from->entries[i];
    // Unnamed entries are never found, so each of them is appended, whatever `overwrite` says.
    const int32_t found = table_->Find(entry.key);
    if (found >= 0) {
      if (overwrite) table_->entries[found].value = entry.value;
    } else {
      ok = table_->Append(entry.key, DocumentNode(entry.value));
    }
  }
  ReleaseTableData(from);
  return ok;
}

DocumentNode DocumentTable::ToNode() const {
  switch (form_) {
    // The address of the pointer is passed because the table kind's value is the pointer itself,
    // which is also how GetTable reads it back.
    case Form::Table: return DocumentNode(TableNodeType, &table_);
    case Form::Other: return other_;
    case Form::Null: break;
  }
  return DocumentNode();
}

// ---------------------------------------------------------------------------
// DocumentArray

DocumentArray::DocumentArray(const DocumentArray& other) : array_(other.array_), isArray_(other.isArray_) {
  // The member list has copied only the pointer; this adds the reference that the copy's
  // destructor will give back.
  RetainArrayData(array_);
}

DocumentArray::DocumentArray(DocumentArray&& other) noexcept : array_(other.array_), isArray_(other.isArray_) {
  other.array_ = nullptr;
  other.isArray_ = false;
}

DocumentArray& DocumentArray::operator=(const DocumentArray& other) {
  if (this != &other) {
    // Retained before the release, so a block held by both views cannot drop to zero in between.
    RetainArrayData(other.array_);
    Release();
    array_ = other.array_;
    isArray_ = other.isArray_;
  }
  return *this;
}

DocumentArray& DocumentArray::operator=(DocumentArray&& other) noexcept {
  if (this != &other) {
    Release();
    array_ = other.array_;
    isArray_ = other.isArray_;
    other.array_ = nullptr;
    other.isArray_ = false;
  }
  return *this;
}

DocumentArray::~DocumentArray() { Release(); }

// Leaves `isArray_` alone; the callers that keep using the view set it themselves.
void DocumentArray::Release() {
  ReleaseArrayData(array_);
  array_ = nullptr;
}

// An array with no elements needs no block. The flag alone separates it from a view that is no
// array, and ToNode turns it into an array node.
void DocumentArray::SetEmpty() {
  Release();
  isArray_ = true;
}

// Works on `data`, which is a new block, a clone of a shared one, or the view's own block when it
// has no other holder. The view changes over only after the element is in, so on failure it keeps
// its old contents.
bool DocumentArray::Append(DocumentNode node) {
  DocumentArrayData* data = array_;
  if (data == nullptr) {
    data = DocumentArrayData::Create();
    if (data == nullptr) return false;
  } else if (AtomicLoad(&data->refs) > 1) {
    data = DocumentArrayData::Clone(*data);
    if (data == nullptr) return false;
  }
  const bool added = data->count < std::numeric_limits<int32_t>::max() &&
                     GrowBlock(data->items, data->capacity, data->count + 1);
  if (added) {
    ::new (&data->items[data->count]) DocumentNode(std::move(node));
    ++data->count;
  }
  // Reached with a new block or a clone. A failed append releases that block alone; a successful
  // one swaps it in and gives back the reference to the old block, if there was one.
  if (data != array_) {
    if (!added) {
      ReleaseArrayData(data);
      return false;
    }
    ReleaseArrayData(array_);
    array_ = data;
  }
  if (added) isArray_ = true;
  return added;
}

// A view without a block counts zero, whether it is an empty array or no array.
int32_t DocumentArray::GetCount() const { return array_ != nullptr ? array_->count : 0; }

DocumentNode DocumentArray::GetElement(int32_t index) const {
  if (index < 0 || index >= GetCount()) return DocumentNode();
  return array_->items[index];
}

DocumentNode DocumentArray::ToNode() const {
  if (!isArray_) return DocumentNode();
  return DocumentNode(ArrayNodeType, &array_);
}

// ---------------------------------------------------------------------------
// Text form: shared helpers

namespace {

// Plain range tests, so the result does not depend on the locale and bytes from 0x80 up are not
// identifier characters; a key with such bytes has to be quoted.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Wide on purpose: it takes in exponents, 0x prefixes and also stray letters, so 12abc is
// collected as one token and reported whole as an invalid number.
bool IsNumberChar(char c) { return IsIdentifierChar(c) || c == '.' || c == '+' || c == '-'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides whether a key may be written without quotes. The empty text is no identifier and so gets
// quotes.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || !IsIdentifierStart(text[0])) return false;
  for (char c : text) {
    if (!IsIdentifierChar(c)) return false;
  }
  return true;
}

// The shortest text that reads back to the same value.
template <class T>
std::string_view FormatShortest(T value, char (&buffer)[64]) {
  // Handled first so that any NaN, whatever its sign, is written as the one word the reader
  // accepts.
  if (std::isnan(value)) return "nan";
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

// The kinds that are written as a word with arguments in brackets, such as int64(5). Plain
// integers, floats, truth values and quoted texts need no tag.
enum class TagKind : uint8_t {
  Int64, UInt64, UInt32, UInt16, UInt8, Double, Bool32, Hash, Name, Wide, Inline, Path, Float2, Float3, Float4,
};

struct TagInfo {
  const char* word;
  TagKind kind;
};

// Words the reader accepts. TextWriter spells the same words out in WriteValue, so a word changed
// here has to be changed there too.
constexpr TagInfo kTags[] = {
    {"int64", TagKind::Int64},   {"uint64", TagKind::UInt64}, {"uint32", TagKind::UInt32},
    {"uint16", TagKind::UInt16}, {"uint8", TagKind::UInt8},   {"double", TagKind::Double},
    {"bool32", TagKind::Bool32}, {"hash", TagKind::Hash},     {"name", TagKind::Name},
    {"wide", TagKind::Wide},     {"inline", TagKind::Inline}, {"path", TagKind::Path},
    {"float2", TagKind::Float2}, {"float3", TagKind::Float3}, {"float4", TagKind::Float4},
};

// ---------------------------------------------------------------------------
// Text form: reading

class TextReader {
 public:
  // Keeps references to the text and the error record, so both must outlive the reader. Reading is
  // by recursive descent over one position, and each function returns false as soon as a step
  // fails.
  TextReader(std::string_view text, DocumentTextError& error) : text_(text), error_(error) {}

  // The top level is a list of entries without braces, so an empty text, or one with comments
  // alone, gives an empty table.
  bool ReadDocument(DocumentNode& out) {
    DocumentTable root;
    if (!ReadEntries(root, false, 0)) return false;
    out = root.ToNode();
    // A node built with a null type has no value, so this catches the case where TableNodeType is
    // not set.
    if (!out.HasValue()) return Fail(pos_, "the table kind is not available");
    return true;
  }

 private:
  // One argument of a tagged value. `type` tells which of the last three members is filled, and
  // `offset` lets a later check on the value point at the argument itself.
  struct Argument {
    enum class Type : uint8_t { Text, Number, Bool } type = Type::Number;
    size_t offset = 0;
    std::string_view token;  // Number
    EngineString text;       // Text
    bool flag = false;       // Bool
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  bool Fail(size_t offset, const char* message) {
    error_.offset = static_cast<int64_t>(offset);
    int32_t line = 1;
    int32_t column = 1;
    for (size_t i = 0; i < offset && i < text_.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c == '\n') {
        ++line;
        // A line break starts the column over. Bytes of the form 10xxxxxx continue a UTF-8
        // character and are not counted, so a column is a character position, not a byte position.
        column = 1;
      } else if ((c & 0xc0) != 0x80) {
        ++column;
      }
    }
    error_.line = line;
    error_.column = column;
    error_.message = message;
    return false;
  }

  bool FailWith(size_t offset, const char* format, std::string_view word) {
    char message[160];
    // `format` must hold one '%.*s'. The word is a view without an ending zero, so its length is
    // passed along; the cut at 64 bytes leaves room for the sentence around it in the 160-byte
    // buffer.
    FormatString(message, sizeof(message), format, static_cast<int>(word.size() > 64 ? 64 : word.size()),
                 word.data());
    return Fail(offset, message);
  }

  void SkipBlank() {
    while (!AtEnd()) {
      const char c = Peek();
      if (IsBlank(c)) {
        ++pos_;
      } else if (c == '#') {
        while (!AtEnd() && Peek() != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // After a value: the end, a blank, a comment, a comma or a closing bracket.
  bool CheckValueEnd() {
    // Keeps two values from running together, as in a = "x"b = 2. A bracket of the wrong sort
    // passes here and is refused by the loop that reads the entries or elements.
    if (AtEnd()) return true;
    const char c = Peek();
    if (IsBlank(c) || c == '#' || c == ',' || c == '}' || c == ']') return true;
    return Fail(pos_, "expected a blank, ',' or a closing bracket after the value");
  }

  void SkipSeparator() {
    SkipBlank();
    // The comma is optional and at most one is taken: 1 2 and 1, 2 read alike and a trailing comma
    // is allowed, but a second comma in a row fails where the next key or value is expected.
    if (!AtEnd() && Peek() == ',') ++pos_;
  }

  // Reads key = value pairs into `table`: up to the matching '}' when `braced`, up to the end of
  // the text for the document itself. `depth` counts the tables and arrays already open around the
  // entries.
  bool ReadEntries(DocumentTable& table, bool braced, int depth) {
    for (;;) {
      SkipBlank();
      if (AtEnd()) {
        if (braced) return Fail(pos_, "unexpected end of text: expected '}'");
        return true;
      }
      const char c = Peek();
      if (c == '}') {
        if (!braced) return Fail(pos_, "'}' without a matching '{'");
        ++pos_;
        return true;
      }
      // Remembered for the messages below, which are raised after the value was read but concern
      // the key.
      const size_t keyOffset = pos_;
      InternedString key;
      if (c == '"') {
        EngineString keyText;
        if (!ReadQuoted(keyText)) return false;
        key = InternedString::FromText(keyText.GetView());
      } else if (IsIdentifierStart(c)) {
        const size_t start = pos_;
        while (!AtEnd() && IsIdentifierChar(Peek())) ++pos_;
        key = InternedString::FromText(TextRef(text_.substr(start, pos_ - start)));
      } else {
        return Fail(pos_, "expected a key");
      }
      SkipBlank();
      if (AtEnd() || Peek() != '=') return Fail(pos_, "expected '=' after the key");
      ++pos_;
      SkipBlank();
      DocumentNode value;
      if (!ReadValue(value, depth)) return false;
      if (!CheckValueEnd()) return false;
      // SetChild replaces an existing entry without complaint, so a duplicate shows only in a
      // count that did not grow. For a = 1, a = 2 the count is 1 before and after the second
      // entry, and the text is refused.
      const int32_t before = table.GetCount();
      if (!table.SetChild(key, std::move(value))) return Fail(keyOffset, "out of memory");
      if (table.GetCount() == before) return FailWith(keyOffset, "duplicate key '%.*s'", key.View());
      SkipSeparator();
    }
  }

  // Chooses the form by the first character; `pos_` must already be past blanks. On success `pos_`
  // stands right behind the value, where the caller runs CheckValueEnd.
  bool ReadValue(DocumentNode& out, int depth) {
    if (AtEnd()) return Fail(pos_, "unexpected end of text: expected a value");
    const char c = Peek();
    if (c == '"') {
      EngineString text;
      if (!ReadQuoted(text)) return false;
      out = DocumentNode(StringNodeType, &text);
      return true;
    }
    if (c == '{' || c == '[') {
      // Limits the recursion, so deeply nested text ends in an error and not in an exhausted
      // stack. The writer applies the same limit.
      if (depth + 1 > MaxTextDepth) return Fail(pos_, "tables and arrays nested too deeply");
      ++pos_;
      return c == '{' ? ReadTableBody(out, depth + 1) : ReadArrayBody(out, depth + 1);
    }
    // A leading minus always means a number here, which is how -inf gets through; the words inf
    // and nan without a sign are caught further down.
    if (c == '-' || IsDigit(c)) {
      const size_t start = pos_;
      const std::string_view token = ReadNumberToken();
      return PlainNumber(token, start, out);
    }
    if (IsIdentifierStart(c)) {
      const size_t start = pos_;
      while (!AtEnd() && IsIdentifierChar(Peek())) ++pos_;
      const std::string_view word = text_.substr(start, pos_ - start);
      // The bracket must follow the word directly: int64(5) is a tagged value, while int64 (5)
      // fails as an unknown value.
      if (!AtEnd() && Peek() == '(') return ReadTagged(word, start, out);
      if (word == "true" || word == "false") {
        const bool flag = word == "true";
        out = DocumentNode(BoolNodeType, &flag);
        return true;
      }
      if (word == "null") {
        // null is a node without value. The entry or element still exists, so its key or position
        // is kept.
        out.Reset();
        return true;
      }
      if (word == "inf" || word == "nan") return PlainNumber(word, start, out);
      return FailWith(start, "unknown value '%.*s'", word);
    }
    return Fail(pos_, "expected a value");
  }

  bool ReadTableBody(DocumentNode& out, int depth) {
    DocumentTable table;
    if (!ReadEntries(table, true, depth)) return false;
    out = table.ToNode();
    return true;
  }

  bool ReadArrayBody(DocumentNode& out, int depth) {
    DocumentArray array;
    // Marks the view as an array before any element comes, so that [] becomes an array node and
    // not a node without value.
    array.SetEmpty();
    for (;;) {
      SkipBlank();
      if (AtEnd()) return Fail(pos_, "unexpected end of text: expected ']'");
      if (Peek() == ']') {
        ++pos_;
        break;
      }
      const size_t elementOffset = pos_;
      DocumentNode element;
      if (!ReadValue(element, depth)) return false;
      if (!CheckValueEnd()) return false;
      // CheckValueEnd accepts either closing bracket, so the wrong one is refused here with a
      // clearer message.
      if (!AtEnd() && Peek() == '}') return Fail(pos_, "'}' inside an array");
      if (!array.Append(std::move(element))) return Fail(elementOffset, "array too long");
      SkipSeparator();
    }
    out = array.ToNode();
    return true;
  }

  std::string_view ReadNumberToken() {
    const size_t start = pos_;
    while (!AtEnd() && IsNumberChar(Peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Separates floats from integers by spelling alone: 5 is an integer, 5.0 and 5e3 are floats.
  // Hexadecimal is ruled out first because e is one of its digits: 0x1e is the integer 30.
  static bool IsFloatToken(std::string_view token) {
    std::string_view body = token;
    if (!body.empty() && body[0] == '-') body.remove_prefix(1);
    if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) return false;
    return body == "inf" || body == "nan" || body.find_first_of(".eE") != std::string_view::npos;
  }

  // An integer literal: decimal or 0x hexadecimal, optionally negative.
  static bool ParseInteger(std::string_view token, bool& negative, uint64_t& magnitude) {
    // The sign is kept apart from an unsigned magnitude, so one function serves both the full
    // uint64_t range and the lowest signed values; each caller applies its own limits.
    negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    int base = 10;
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      token.remove_prefix(2);
      base = 16;
    }
    // Refuses a lone minus and a bare 0x, which have nothing left after the prefix.
    if (token.empty()) return false;
    const char* last = token.data() + token.size();
    const std::from_chars_result result = std::from_chars(token.data(), last, magnitude, base);
    // The whole token must be used up, so 12abc fails although its first two characters parse.
    return result.ec == std::errc() && result.ptr == last;
  }

  // Refuses leftovers as well as values the type cannot hold, such as 1e999. Hexadecimal fails
  // too: parsing stops after the 0 of 0x1F.
  template <class T>
  static bool ParseFloating(std::string_view token, T& out) {
    if (token.empty()) return false;
    const char* last = token.data() + token.size();
    const std::from_chars_result result = std::from_chars(token.data(), last, out, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == last;
  }

  // Numbers without a tag become a 32-bit float or a 32-bit integer; wider or unsigned kinds need
  // their tag to be read back as such.
  bool PlainNumber(std::string_view token, size_t offset, DocumentNode& out) {
    if (IsFloatToken(token)) {
      float value = 0;
      if (!ParseFloating(token, value)) return FailWith(offset, "invalid or out-of-range float '%.*s'", token);
      out = DocumentNode(FloatNodeType, &value);
      return true;
    }
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ParseInteger(token, negative, magnitude)) return FailWith(offset, "invalid number '%.*s'", token);
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    // Hexadecimal gets no exception, so 0xffffffff is refused as well.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) return FailWith(offset, "integer '%.*s' outside the 32-bit range (use int64(...))", token);
    // Negated in 64 bits, because the magnitude 2147483648 does not fit an int32_t before the sign
    // is applied.
    const int32_t value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                                   : static_cast<int32_t>(magnitude);
    out = DocumentNode(IntNodeType, &value);
    return true;
  }

  // A quoted text; `pos_` is at the opening quote.
  bool ReadQuoted(EngineString& out) {
    const size_t start = pos_;
    ++pos_;
    for (;;) {
      const size_t runStart = pos_;
      while (!AtEnd()) {
        const unsigned char c = static_cast<unsigned char>(Peek());
        // A run ends at a quote, a backslash or a control character; a raw tab is let through.
        // Bytes from 0x80 up are taken as they are, so UTF-8 needs no escapes.
        if (c == '"' || c == '\\' || (c < 0x20 && c != '\t') || c == 0x7f) break;
        ++pos_;
      }
      if (pos_ > runStart && !out.Append(text_.substr(runStart, pos_ - runStart))) return Fail(start, "text too long");
      if (AtEnd()) return Fail(start, "unterminated text");
      const char c = Peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r') return Fail(start, "unterminated text (line break inside a text)");
      if (c != '\\') return Fail(pos_, "control character inside a text (write it as an escape)");
      const size_t escape = pos_;
      ++pos_;
      if (AtEnd()) return Fail(start, "unterminated text");
      char decoded = 0;
      switch (Peek()) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        // Takes the single digit, with no octal form: \01 is a zero byte followed by the character
        // 1.
        case '0': decoded = '\0'; break;
        case 'x': {
          // `pos_` is at the x, so the x and two digits have to be left, three bytes in all. For
          // \x41 the loop gives 4 * 16 + 1 = 65, the letter A.
          if (text_.size() - pos_ < 3) return Fail(escape, "incomplete \\x escape");
          int value = 0;
          for (size_t i = 1; i <= 2; ++i) {
            const char h = text_[pos_ + i];
            int digit;
            if (h >= '0' && h <= '9') digit = h - '0';
            else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
            else return Fail(escape, "\\x needs two hexadecimal digits");
            value = value * 16 + digit;
          }
          // Stops on the second digit, because the step after the switch moves past the last
          // character of every escape.
          pos_ += 2;
          decoded = static_cast<char>(value);
          break;
        }
        default: return Fail(escape, "unknown escape");
      }
      ++pos_;
      if (!out.Append(decoded)) return Fail(start, "text too long");
    }
  }

  // Reads up to four arguments into an array the caller must make that large, and reports where
  // ')' stood. Whether number and types suit the word is left to ReadTagged.
  bool ReadArguments(Argument* arguments, int& count, size_t& closeOffset) {
    count = 0;
    ++pos_;  // '('
    for (;;) {
      SkipBlank();
      if (AtEnd()) return Fail(pos_, "unexpected end of text: expected ')'");
      const char c = Peek();
      if (c == ')') {
        closeOffset = pos_;
        ++pos_;
        return true;
      }
      // Tested before the slot is used, so a fifth argument never reaches past the array.
      if (count == 4) return Fail(pos_, "too many arguments");
      Argument& argument = arguments[count];
      argument.offset = pos_;
      if (c == '"') {
        argument.type = Argument::Type::Text;
        if (!ReadQuoted(argument.text)) return false;
      } else if (c == '-' || IsDigit(c)) {
        argument.type = Argument::Type::Number;
        argument.token = ReadNumberToken();
      } else if (IsIdentifierStart(c)) {
        const size_t start = pos_;
        while (!AtEnd() && IsIdentifierChar(Peek())) ++pos_;
        const std::string_view word = text_.substr(start, pos_ - start);
        if (word == "true" || word == "false") {
          argument.type = Argument::Type::Bool;
          argument.flag = word == "true";
        } else if (word == "inf" || word == "nan") {
          argument.type = Argument::Type::Number;
          argument.token = word;
        } else {
          return FailWith(start, "unknown argument '%.*s'", word);
        }
      } else {
        return Fail(pos_, "expected an argument");
      }
      ++count;
      // An argument has to end cleanly, so "a"5 is refused. SkipSeparator then makes the comma
      // optional, as it is in arrays.
      if (!AtEnd() && !IsBlank(Peek()) && Peek() != ',' && Peek() != ')' && Peek() != '#') {
        return Fail(pos_, "expected ',' or ')' after the argument");
      }
      SkipSeparator();
    }
  }

  // Reads an argument into an unsigned type and checks that type's own range: uint8(255) passes,
  // uint8(256) does not. A minus is tolerated only on zero.
  template <class T>
  bool UnsignedArgument(const Argument& argument, T& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (argument.type != Argument::Type::Number || IsFloatToken(argument.token) ||
        !ParseInteger(argument.token, negative, magnitude)) {
      return Fail(argument.offset, "expected an integer");
    }
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max()) {
      return Fail(argument.offset, "integer out of range for this kind");
    }
    out = static_cast<T>(magnitude);
    return true;
  }

  // Accepts integers as well as floats, so float2(1, 2) is valid; this is why WriteFloats can
  // leave out the .0 ending.
  template <class T>
  bool FloatingArgument(const Argument& argument, T& out) {
    if (argument.type != Argument::Type::Number) return Fail(argument.offset, "expected a number");
    if (!ParseFloating(argument.token, out)) return Fail(argument.offset, "invalid or out-of-range number");
    return true;
  }

  // Handles word(arguments): finds the word, reads the arguments, checks their number, then builds
  // the node. `pos_` is at the opening bracket on entry.
  bool ReadTagged(std::string_view word, size_t wordOffset, DocumentNode& out) {
    const TagInfo* tag = nullptr;
    for (const TagInfo& info : kTags) {
      if (word == info.word) tag = &info;
    }
    if (tag == nullptr) return FailWith(wordOffset, "unknown kind '%.*s'", word);
    Argument arguments[4];
    int count = 0;
    size_t closeOffset = 0;
    if (!ReadArguments(arguments, count, closeOffset)) return false;

    int expected = 1;
    if (tag->kind == TagKind::Float2) expected = 2;
    if (tag->kind == TagKind::Float3) expected = 3;
    if (tag->kind == TagKind::Float4) expected = 4;
    if (count != expected) {
      // With too few arguments the error points at the closing bracket, with too many at the first
      // one that is not wanted. The index stays inside the array, since at most four are read and
      // a surplus means `expected` is below four.
      return Fail(count < expected ? closeOffset : arguments[expected].offset,
                  expected == 1 ? "this kind takes one argument" : "wrong number of arguments for this kind");
    }
    const Argument& first = arguments[0];
    switch (tag->kind) {
      case TagKind::Int64: {
        bool negative = false;
        uint64_t magnitude = 0;
        if (first.type != Argument::Type::Number || IsFloatToken(first.token) ||
            !ParseInteger(first.token, negative, magnitude)) {
          return Fail(first.offset, "expected an integer");
        }
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (magnitude > limit) return Fail(first.offset, "integer out of range for this kind");
        // Negated as an unsigned number, which is well defined even for the magnitude 2^63, whose
        // positive value no int64_t can hold.
        const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        out = DocumentNode(Int64NodeType, &value);
        return true;
      }
      case TagKind::UInt64: {
        uint64_t value = 0;
        if (!UnsignedArgument(first, value)) return false;
        out = DocumentNode(UInt64NodeType, &value);
        return true;
      }
      case TagKind::UInt32:
      case TagKind::Hash: {
        uint32_t value = 0;
        if (!UnsignedArgument(first, value)) return false;
        // Both kinds carry a uint32_t and differ only in the node type, which is what makes the
        // writer choose hash(...) or uint32(...) again.
        out = DocumentNode(tag->kind == TagKind::Hash ? NameHashNodeType : UInt32NodeType, &value);
        return true;
      }
      case TagKind::UInt16: {
        uint16_t value = 0;
        if (!UnsignedArgument(first, value)) return false;
        out = DocumentNode(UInt16NodeType, &value);
        return true;
      }
      case TagKind::UInt8: {
        uint8_t value = 0;
        if (!UnsignedArgument(first, value)) return false;
        out = DocumentNode(ByteNodeType, &value);
        return true;
      }
      case TagKind::Double: {
        double value = 0;
        if (!FloatingArgument(first, value)) return false;
        out = DocumentNode(DoubleNodeType, &value);
        return true;
      }
      case TagKind::Bool32: {
        if (first.type != Argument::Type::Bool) return Fail(first.offset, "expected true or false");
        // This kind stores an int32_t, not a bool, so the flag is widened before its address is
        // passed on.
        const int32_t value = first.flag ? 1 : 0;
        out = DocumentNode(Bool32NodeType, &value);
        return true;
      }
      case TagKind::Name:
      case TagKind::Wide:
      case TagKind::Inline:
      case TagKind::Path: {
        if (first.type != Argument::Type::Text) return Fail(first.offset, "expected a quoted text");
        if (tag->kind == TagKind::Name) {
          const InternedString name = InternedString::FromText(first.text.GetView());
          out = DocumentNode(InternedNameNodeType, &name);
        } else if (tag->kind == TagKind::Wide) {
          const WideString wide = WideString::FromUtf8(first.text.View());
          out = DocumentNode(WideTextNodeType, &wide);
        } else if (tag->kind == TagKind::Inline) {
          const std::string_view text = first.text.View();
          // A text as long as the array is refused to leave room for the ending zero. A zero byte
          // inside would cut the name short, since the writer measures it with strnlen.
          if (text.size() >= sizeof(InlineName::text) || text.find('\0') != std::string_view::npos) {
            return Fail(first.offset, "an inline name holds at most 15 bytes and no zero byte");
          }
          InlineName name;
          std::memcpy(name.text, text.data(), text.size());
          out = DocumentNode(InlineNameNodeType, &name);
        } else {
          out = DocumentNode(PathNodeType, &first.text);
        }
        return true;
      }
      case TagKind::Float2:
      case TagKind::Float3:
      case TagKind::Float4: {
        float values[4] = {};
        for (int i = 0; i < count; ++i) {
          if (!FloatingArgument(arguments[i], values[i])) return false;
        }
        if (tag->kind == TagKind::Float2) {
          const Float2 value{values[0], values[1]};
          out = DocumentNode(Float2NodeType, &value);
        } else if (tag->kind == TagKind::Float3) {
          const Float3 value{values[0], values[1], values[2]};
          out = DocumentNode(Float3NodeType, &value);
        } else {
          const Vector4 value{values[0], values[1], values[2], values[3]};
          out = DocumentNode(Float4NodeType, &value);
        }
        return true;
      }
    }
    // Each TagKind returns inside the switch; this ends the function for a kind added to kTags
    // without a case of its own.
    return Fail(wordOffset, "unknown kind");
  }

  std::string_view text_;
  // Offset of the next unread byte. Since it moves forward only, no token is read twice.
  size_t pos_ = 0;
  DocumentTextError& error_;
};

// ---------------------------------------------------------------------------
// Text form: writing

class TextWriter {
 public:
  // Appends to a text that must outlive the writer. WriteDocumentText clears that text beforehand
  // and again when writing fails.
  explicit TextWriter(EngineString& out) : out_(out) {}

  // Writes one "key = value" line per entry, two blanks of indent per level, and no braces: the
  // caller adds those for a nested table, and the document itself has none.
  bool WriteEntries(const DocumentTable& table, int depth) {
    const int32_t count = table.GetCount();
    for (int32_t i = 0; i < count && ok_; ++i) {
      Indent(depth);
      WriteKey(table.GetKeyAt(i));
      Put(" = ");
      WriteValue(table.GetChildAt(i), depth);
      Put("\n");
    }
    return ok_;
  }

 private:
  void Put(std::string_view text) {
    // After the first failure nothing more is appended, so the functions above can go on without
    // testing each step; the outcome is read from `ok_` at the end.
    if (ok_ && !out_.Append(text)) ok_ = false;
  }

  void Indent(int depth) {
    for (int i = 0; i < depth; ++i) Put("  ");
  }

  void WriteQuoted(std::string_view text) {
    Put("\"");
    // Copies unescaped stretches whole: for a"b it puts a, then the escape, then b. Bytes from
    // 0x80 up pass unchanged, so UTF-8 stays readable.
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const char* escape = nullptr;
      char hex[8];
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case 0: escape = "\\0"; break;
        default:
          // Remaining control characters become \x with two digits, as the reader refuses them
          // raw. `hex` lives for one pass of the loop, so it is put out before the next character.
          if (c < 0x20 || c == 0x7f) {
            FormatString(hex, sizeof(hex), "\\x%02x", c);
            escape = hex;
          }
          break;
      }
      if (escape != nullptr) {
        Put(text.substr(runStart, i - runStart));
        Put(escape);
        runStart = i + 1;
      }
    }
    Put(text.substr(runStart));
    Put("\"");
  }

  void WriteKey(InternedString key) {
    const std::string_view text = key.View();
    // Words such as true or null may stand without quotes as keys, because the reader takes any
    // identifier in key position.
    if (IsIdentifier(text)) {
      Put(text);
    } else {
      WriteQuoted(text);
    }
  }

  void WriteFloat(float value, bool markAsFloat) {
    char buffer[64];
    const std::string_view text = FormatShortest(value, buffer);
    Put(text);
    // Without the mark 5 would read back as an integer, so it is written 5.0. A point, an
    // exponent, or the n in inf and nan already shows a float.
    if (markAsFloat && text.find_first_of(".en") == std::string_view::npos) Put(".0");
  }

  void WriteDouble(double value) {
    char buffer[64];
    // Needs no .0 mark, since the value stands inside double(...), where the reader parses any
    // number as a double.
    Put(FormatShortest(value, buffer));
  }

  template <class T>
  void WriteInteger(T value) {
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    Put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
  }

  template <class T>
  void WriteTagged(const char* word, T value) {
    Put(word);
    Put("(");
    WriteInteger(value);
    Put(")");
  }

  void WriteFloats(const char* word, const float* values, int count) {
    Put(word);
    Put("(");
    for (int i = 0; i < count; ++i) {
      if (i > 0) Put(", ");
      WriteFloat(values[i], false);
    }
    Put(")");
  }

  static bool IsContainer(const DocumentNode& node) {
    const DocumentNodeType* type = node.GetType();
    // The null test is needed because a kind that is not set is itself null and would match a node
    // without type.
    return type != nullptr && (type == TableNodeType || type == ArrayNodeType);
  }

  // Chooses the spelling by the node's type, and the cast of `value` must fit the type just
  // tested. A kind without a spelling makes the whole document fail, so that no value is dropped
  // unnoticed.
  void WriteValue(const DocumentNode& node, int depth) {
    const DocumentNodeType* type = node.GetType();
    const void* value = node.GetValue();
    if (type == nullptr || type == NullNodeType) {
      Put("null");
    } else if (type == BoolNodeType) {
      Put(*static_cast<const bool*>(value) ? "true" : "false");
    } else if (type == IntNodeType) {
      WriteInteger(*static_cast<const int32_t*>(value));
    } else if (type == FloatNodeType) {
      WriteFloat(*static_cast<const float*>(value), true);
    } else if (type == StringNodeType) {
      WriteQuoted(static_cast<const EngineString*>(value)->View());
    } else if (type == TextViewNodeType) {
      // A text view is written like an owned text, so after reading back it is a string node.
      WriteQuoted(static_cast<const TextRef*>(value)->View());
    } else if (type == TableNodeType) {
      const DocumentTable table = node.GetTable();
      // The same test as in the reader, with depth counted the same way, so a document that is
      // written is not refused for its nesting.
      if (depth + 1 > MaxTextDepth) {
        ok_ = false;
      } else if (table.GetCount() == 0) {
        Put("{}");
      } else {
        Put("{\n");
        // The result can be dropped here, because a failure stays in `ok_`.
        WriteEntries(table, depth + 1);
        Indent(depth);
        Put("}");
      }
    } else if (type == ArrayNodeType) {
      WriteArray(node.GetArray(), depth);
    } else if (type == Int64NodeType) {
      WriteTagged("int64", *static_cast<const int64_t*>(value));
    } else if (type == UInt64NodeType) {
      WriteTagged("uint64", *static_cast<const uint64_t*>(value));
    } else if (type == UInt32NodeType) {
      WriteTagged("uint32", *static_cast<const uint32_t*>(value));
    } else if (type == UInt16NodeType) {
      WriteTagged("uint16", *static_cast<const uint16_t*>(value));
    } else if (type == ByteNodeType) {
      WriteTagged("uint8", static_cast<uint32_t>(*static_cast<const uint8_t*>(value)));
    } else if (type == DoubleNodeType) {
      Put("double(");
      WriteDouble(*static_cast<const double*>(value));
      Put(")");
    } else if (type == Bool32NodeType) {
      Put(*static_cast<const int32_t*>(value) != 0 ? "bool32(true)" : "bool32(false)");
    } else if (type == NameHashNodeType) {
      char buffer[32];
      // Eight hexadecimal digits, for example hash(0x0000001e); the reader takes the 0x prefix as
      // a sign of an integer, so the e is no exponent.
      FormatString(buffer, sizeof(buffer), "hash(0x%08x)", *static_cast<const uint32_t*>(value));
      Put(buffer);
    } else if (type == InternedNameNodeType) {
      Put("name(");
      WriteQuoted(static_cast<const InternedString*>(value)->View());
      Put(")");
    } else if (type == WideTextNodeType) {
      Put("wide(");
      WriteQuoted(static_cast<const WideString*>(value)->ToUtf8().View());
      Put(")");
    } else if (type == InlineNameNodeType) {
      const InlineName& name = *static_cast<const InlineName*>(value);
      Put("inline(");
      // The length is limited to one less than the array, so a name without an ending zero is not
      // read past its end.
      WriteQuoted(std::string_view(name.text, strnlen(name.text, sizeof(name.text) - 1)));
      Put(")");
    } else if (type == PathNodeType) {
      Put("path(");
      WriteQuoted(static_cast<const EngineString*>(value)->View());
      Put(")");
    } else if (type == Float2NodeType) {
      const Float2& v = *static_cast<const Float2*>(value);
      const float values[] = {v.x, v.y};
      WriteFloats("float2", values, 2);
    } else if (type == Float3NodeType) {
      const Float3& v = *static_cast<const Float3*>(value);
      const float values[] = {v.x, v.y, v.z};
      WriteFloats("float3", values, 3);
    } else if (type == Float4NodeType) {
      const Vector4& v = *static_cast<const Vector4*>(value);
      const float values[] = {v.x, v.y, v.z, v.w};
      WriteFloats("float4", values, 4);
    } else {
      ok_ = false;  // a kind of another module: no text form
    }
  }

  void WriteArray(const DocumentArray& array, int depth) {
    const int32_t count = array.GetCount();
    if (depth + 1 > MaxTextDepth) {
      ok_ = false;
      return;
    }
    if (count == 0) {
      Put("[]");
      return;
    }
    bool flat = true;
    // Stops at the first table or array found. Without one the array fits the one-line form, such
    // as [1, 2, 3].
    for (int32_t i = 0; i < count && flat; ++i) flat = !IsContainer(array.GetElement(i));
    if (flat) {
      Put("[");
      for (int32_t i = 0; i < count && ok_; ++i) {
        if (i > 0) Put(", ");
        WriteValue(array.GetElement(i), depth + 1);
      }
      Put("]");
      return;
    }
    Put("[\n");
    // One element per line and no commas, which the reader accepts because its separator may be
    // blanks alone.
    for (int32_t i = 0; i < count && ok_; ++i) {
      Indent(depth + 1);
      WriteValue(array.GetElement(i), depth + 1);
      Put("\n");
    }
    Indent(depth);
    Put("]");
  }

  EngineString& out_;
  bool ok_ = true;
};

}  // namespace

// `out` is emptied first and receives the document only when the whole text was read, so a failure
// leaves no partial tree. The text must not belong to `out`, since it would be destroyed before
// reading starts.
bool ParseDocumentText(std::string_view text, DocumentNode& out, DocumentTextError& error) {
  out.Reset();
  // Clears what an earlier call left, so after success the record holds no old message.
  error = DocumentTextError();
  TextReader reader(text, error);
  DocumentNode root;
  if (!reader.ReadDocument(root)) return false;
  out = std::move(root);
  return true;
}

bool WriteDocumentText(const DocumentNode& root, EngineString& out) {
  out.Clear();
  // A root without value gives an empty text and counts as success; parsing that text gives an
  // empty table, not a node without value.
  if (!root.HasValue()) return true;
  // The text form has no place for another root, because its top level is a list of entries.
  if (root.GetType() != TableNodeType) return false;
  TextWriter writer(out);
  if (!writer.WriteEntries(root.GetTable(), 0)) {
    // Writing can stop halfway, at a kind without text form, at the depth limit or when appending
    // fails, so the partial text is removed.
    out.Clear();
    return false;
  }
  return true;
}

EngineString FormatDocumentTextError(const DocumentTextError& error) {
  return EngineString::Format("line %d, column %d: %s", error.line, error.column, error.message.CStr());
}

}  // namespace engine
