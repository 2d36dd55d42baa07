/*
 * Holds the fixed table of record classes and the typed access to one record's fields. A lookup by
 * index or by hash gives a pointer into the table, a record is built from that pointer, and its
 * getters and setters check field number and kind against the row before they touch storage. The
 * rows have static storage, so a record can keep the bare pointer for its whole life. Nothing here
 * changes the table, and a record has no lock of its own.
 */
#include "services/client/service_records.h"

namespace engine {

namespace {

using K = RecordFieldKind;

// Each row gives hash, name, field count and then the fields in order. The position is the field
// number that callers pass, so moving or inserting a field renumbers the ones after it. The count
// must match the entries written: unused places are zero-filled and would read as Int32 fields
// with default 0 and property 0. A row can hold nine fields, as ServiceRecord3A772515 does; a
// tenth does not compile. Property values repeat between rows, so one identifies a field only
// within its class.
constexpr RecordClassLayout kClasses[] = {
    {0x952b43b3u, "ServiceRecord952B43B3", 4, {{K::Int32, 0, 0x08c56b0d}, {K::String, 0, 0x410037f1}, {K::String, 0, 0x78169b0b}, {K::Object, 0, 0xbe09f848}}},
    {0x0cbaf76fu, "ServiceRecord0CBAF76F", 4, {{K::String, 0, 0xfbedaab0}, {K::String, 0, 0x31e2f221}, {K::Object, 0, 0x63b012df}, {K::Int32, 0, 0x8f4ccdd2}}},
    {0x68023499u, "ServiceRecord68023499", 2, {{K::String, 0, 0x3efbdc4c}, {K::String, 0, 0x4c124fc8}}},
    {0x2aabd883u, "ServiceRecord2AABD883", 2, {{K::String, 0, 0xfbedaab0}, {K::Object, 0, 0xd56efed5}}},
    {0x840980f5u, "ServiceRecord840980F5", 5, {{K::String, 0, 0x63546e78}, {K::Int32, 0, 0x4c124fc8}, {K::Int32, 0, 0x0876dded}, {K::Int32, 0, 0x1318527b}, {K::Object, 0, 0x2ab8add3}}},
    {0x22d4349eu, "ServiceRecord22D4349E", 5, {{K::Int32, 0, 0xda850e4e}, {K::String, 0, 0x42aeb920}, {K::String, 0, 0x1510f4f0}, {K::Object, 0, 0x28c0e0fd}, {K::String, 0, 0xf31e93ad}}},
    {0x8a36eddcu, "ServiceRecord8A36EDDC", 5, {{K::String, 0, 0x73f0ffb4}, {K::Int32, 0, 0xb5148044}, {K::Int32, 0, 0xa4d8ccd2}, {K::Int32, 0, 0x4a465cad}, {K::Int32, 0, 0x3f8b42c3}}},
    {0xc31dcaf9u, "ServiceRecordC31DCAF9", 2, {{K::String, 0, 0x63546e78}, {K::Object, 0, 0x37c2d6e6}}},
    {0x72b4c415u, "ServiceRecord72B4C415", 2, {{K::String, 0, 0x3aea9456}, {K::String, 0, 0x4c124fc8}}},
    {0x1de8694au, "ServiceRecord1DE8694A", 4, {{K::String, 0, 0x63546e78}, {K::Int32, 0, 0x2cc6aada}, {K::Bool, 0, 0xb9d6b233}, {K::Object, 0, 0x790b0d15}}},
    {0xec32298du, "ServiceRecordEC32298D", 5, {{K::String, 0, 0xc3634219}, {K::String, 0, 0x478ab78f}, {K::Object, 0, 0x790b0d15}, {K::Bool, 0, 0xe2be3afb}, {K::Object, 0, 0x056ed8c1}}},
    {0x51170ca9u, "ServiceRecord51170CA9", 2, {{K::Object, 0, 0x50cf5ad4}, {K::Int32, -1, 0x60763d81}}},
    {0x8f7e3681u, "ServiceRecord8F7E3681", 3, {{K::Int32, 0, 0x938446f2}, {K::Int32, -1, 0x8de60421}, {K::Object, 0, 0x79e14b6e}}},
    {0xbf94d655u, "ServiceRecordBF94D655", 3, {{K::Int32, 0, 0x938446f2}, {K::Int32, -1, 0x8de60421}, {K::Object, 0, 0x79e14b6e}}},
    {0x0aa0ac0du, "ServiceRecord0AA0AC0D", 4, {{K::Int32, 0, 0xc4138152}, {K::Int32, 0, 0x39b4d580}, {K::Int32, 0, 0x985064b0}, {K::Int32, 0x7fffffff, 0x2cdb4e2d}}},
    {0xeb478551u, "ServiceRecordEB478551", 2, {{K::String, 0, 0x63546e78}, {K::Int32, 0, 0x2cc6aada}}},
    {0xd8e371dcu, "ServiceRecordD8E371DC", 2, {{K::String, 0, 0x63546e78}, {K::Int32, 0, 0x4c124fc8}}},
    {0xbb372e00u, "ServiceRecordBB372E00", 3, {{K::String, 0, 0x39fac2b3}, {K::String, 0, 0x1fc9e54d}, {K::String, 0, 0xfbedaab0}}},
    {0xa36989dau, "ServiceRecordA36989DA", 2, {{K::Int32, 0, 0x08c56b0d}, {K::Int32, 0, 0x60d05be2}}},
    {0x407483fbu, "ServiceRecord407483FB", 4, {{K::Int32, 0, 0xbbbd92e1}, {K::Int32, 0, 0x56bf949a}, {K::Int32, 0, 0x05ecba70}, {K::Object, 0, 0x0a2f413a}}},
    {0xb327d698u, "ServiceRecordB327D698", 3, {{K::Object, 0, 0x1e69c586}, {K::Int32, 0, 0x01e86391}, {K::Object, 0, 0x2369dbb5}}},
    {0x369d6bc8u, "ServiceRecord369D6BC8", 2, {{K::String, 0, 0xfbedaab0}, {K::Int32, 0, 0x3e6d28a7}}},
    {0xe41fa132u, "ServiceRecordE41FA132", 4, {{K::String, 0, 0x63546e78}, {K::Object, 0, 0xde9ee56f}, {K::Int32, 0, 0xdb686e20}, {K::Int32, -1, 0xb99ed685}}},
    {0x21763cd7u, "ServiceRecord21763CD7", 2, {{K::String, 0, 0xfbedaab0}, {K::String, 0, 0x24b40b29}}},
    {0xe0749404u, "ServiceRecordE0749404", 3, {{K::Int32, 0, 0x4d8b2bc7}, {K::String, 0, 0x5cd80c9b}, {K::Object, 0, 0xd48df59d}}},
    {0x09332ee9u, "ServiceRecord09332EE9", 3, {{K::String, 0, 0xdce30370}, {K::Int32, -1, 0xe7ea0218}, {K::Int32, 0, 0x2c44717c}}},
    {0x715adbe6u, "ServiceRecord715ADBE6", 4, {{K::String, 0, 0x63546e78}, {K::String, 0, 0x06cc8ffb}, {K::Int32, 0, 0x01426190}, {K::Int32, 0, 0x6ed7b9d9}}},
    {0x3a772515u, "ServiceRecord3A772515", 9, {{K::String, 0, 0x63546e78}, {K::String, 0, 0x06cc8ffb}, {K::Int32, -1, 0xd50b724d}, {K::Bool, 0, 0xe14de274}, {K::Bool, 0, 0x448b792d}, {K::Bool, 0, 0xed392b8d}, {K::Object, 0, 0xae9450d8}, {K::Int32, -1, 0x9f5323e0}, {K::Int32, -1, 0x4b6f2a3c}}},
    {0x4c23476du, "ServiceRecord4C23476D", 2, {{K::String, 0, 0x3efbdc4c}, {K::String, 0, 0x4c124fc8}}},
    {0xd54f7b16u, "ServiceRecordD54F7B16", 8, {{K::String, 0, 0x8810217b}, {K::Int32, 0, 0xdb938568}, {K::Int32, 0, 0xfa136add}, {K::Int32, 0, 0x9a17b0a1}, {K::Int32, 0, 0x8654d248}, {K::Int32, 0, 0x6ff6c926}, {K::Int32, 0, 0x3b93b5ae}, {K::Object, 0, 0x559dc6b8}}},
    {0xd89f8478u, "ServiceRecordD89F8478", 6, {{K::Object, 0, 0xa1adce92}, {K::Object, 0, 0x559dc6b8}, {K::String, 0, 0x871a63d2}, {K::String, 0, 0x24b40b29}, {K::Int32, 0, 0xfa136add}, {K::Int32, 0, 0xadb844d5}}},
    {0x2abf8ed7u, "ServiceRecord2ABF8ED7", 4, {{K::Int32, 0, 0xad4e34e4}, {K::Int32, 0, 0x3e6d28a7}, {K::String, 0, 0x410037f1}, {K::Int32, 1, 0xe02fe30b}}},
    {0xad757c64u, "ServiceRecordAD757C64", 5, {{K::Object, 0, 0x3efbdc4c}, {K::Object, 0, 0xa1f2c926}, {K::Object, 0, 0x7610b27e}, {K::Object, 0, 0xd0168fa3}, {K::String, 0, 0x384cf3b6}}},
    {0xba39ddbdu, "ServiceRecordBA39DDBD", 2, {{K::String, 0, 0x63546e78}, {K::Object, 0, 0x4570a247}}},
};
// Taken from the array itself, so a new row needs no change here.
constexpr int32_t kClassCount = static_cast<int32_t>(sizeof(kClasses) / sizeof(kClasses[0]));

}  // namespace

int32_t ServiceRecordClassCount() { return kClassCount; }

// Valid indexes run from 0 to the count minus one; a negative index or the count itself gives
// null.
const RecordClassLayout* ServiceRecordClassAt(int32_t index) {
  return index >= 0 && index < kClassCount ? &kClasses[index] : nullptr;
}

// A linear search in table order. The rows are not sorted by hash, and of two rows with one hash
// only the first would be found.
const RecordClassLayout* FindServiceRecordClass(uint32_t nameHash) {
  for (const RecordClassLayout& layout : kClasses) {
    if (layout.nameHash == nameHash) return &layout;
  }
  return nullptr;
}

// The defaults of all the class's fields go into ints_, also for texts and objects, whose kinds
// never read them. For ServiceRecord51170CA9 this leaves ints_[0] at 0 and ints_[1] at -1. Places
// past the field count keep the 0 of their initializer, and a null class runs no step of the loop.
ServiceRecord::ServiceRecord(const RecordClassLayout* layout) : layout_(layout) {
  for (int32_t i = 0; i < FieldCount(); ++i) ints_[i] = layout_->fields[i].defaultValue;
}

// The one gate for field access: the accessors below index their arrays with field - 1 only after
// it has passed. The range test comes first, so a null layout, which counts 0 fields, is never
// dereferenced. With two fields, 1 and 2 are looked up while 0 and 3 are refused.
bool ServiceRecord::Is(int32_t field, RecordFieldKind kind) const {
  return field >= 1 && field <= FieldCount() && layout_->fields[field - 1].kind == kind;
}

// A Bool field reads as 0 here even when it is true, although both kinds share ints_.
int32_t ServiceRecord::Int(int32_t field) const { return Is(field, K::Int32) ? ints_[field - 1] : 0; }

bool ServiceRecord::Bool(int32_t field) const { return Is(field, K::Bool) && ints_[field - 1] != 0; }

// The view reads the record's own text, so it must not be kept past a new SetText on that field or
// past the record.
std::string_view ServiceRecord::Text(int32_t field) const {
  return Is(field, K::String) ? texts_[field - 1].View() : std::string_view();
}

// Gives a bare pointer while the record keeps its reference; a caller that needs the object for
// longer than the record holds it must take a reference of its own.
ScriptObject* ServiceRecord::Object(int32_t field) const {
  return Is(field, K::Object) ? objects_[field - 1].Get() : nullptr;
}

// No conversion takes place: a Bool field refuses SetInt, and the stored value stays as it was.
bool ServiceRecord::SetInt(int32_t field, int32_t value) {
  if (!Is(field, K::Int32)) return false;
  ints_[field - 1] = value;
  return true;
}

// Stored as exactly 1 or 0 in the array shared with the Int32 fields.
bool ServiceRecord::SetBool(int32_t field, bool value) {
  if (!Is(field, K::Bool)) return false;
  ints_[field - 1] = value ? 1 : 0;
  return true;
}

bool ServiceRecord::SetText(int32_t field, std::string_view text) {
  if (!Is(field, K::String)) return false;
  texts_[field - 1].Assign(text);
  return true;
}

// The new reference replaces the one held before, so the record no longer keeps the earlier object
// alive.
bool ServiceRecord::SetObject(int32_t field, ScriptObject* object) {
  if (!Is(field, K::Object)) return false;
  objects_[field - 1] = ScriptRef(object);
  return true;
}

}  // namespace engine
