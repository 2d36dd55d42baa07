/*
 * Bakes curves into evenly spaced sample tables and moves curves and named references in and out
 * of three stored forms: node tree, member document and tagged stream. The overloads near the end
 * are thin; they pass each field to key templates that work on any curve type through KeyData and
 * KeyFloats. A counted curve is read into a new object, baked by FinishCurve and only then put
 * into its field, so a failed read leaves the old curve in place. Document readers report failure
 * through the thread's flag, while tagged readers return false.
 */
#include "effects/records/record_format.h"


namespace engine {

// A key is a Float2 with the time in x and the value in y; the two lambdas tell the shared
// EvaluateKeys which is which.
float FloatCurve::Evaluate(float time) const {
  return EvaluateKeys(keys, time, [](const Float2& k) { return k.x; }, [](const Float2& k) { return k.y; });
}

// Must run again after the keys change, because samples, start, length and rate are all derived
// from them. The span runs from the first stored key to the last, so the keys are expected in time
// order.
void FloatCurve::Bake() {
  start = keys.empty() ? 0.0f : keys.front().x;
  const float end = keys.empty() ? 0.0f : keys.back().x;
  // An empty curve, a single key or keys at one time have no span; a length of 1 keeps the
  // division below away from zero.
  length = end > start ? end - start : 1.0f;
  rate = static_cast<float>(SampleCount) / length;
  // Each sample is taken at the centre of its cell. With keys from time 2 to 4, rate is
  // SampleCount / 2, so sample 0 lies at 2 + 1 / SampleCount, half a cell after the first key.
  for (int32_t i = 0; i < SampleCount; ++i) samples[i] = Evaluate(start + (static_cast<float>(i) + 0.5f) / rate);
}

Color ColorCurve::Evaluate(float time) const {
  return EvaluateKeys(keys, time, [](const Key& k) { return k.time; }, [](const Key& k) { return k.color; });
}

void ColorCurve::Bake() {
  // Colour curves are read at the particle's normalised age, so their cells
  // always cover [0, 1].
  rate = static_cast<float>(EntryCount);
  // Cell centres again: entry 0 is taken at 0.5 / EntryCount and the last one just as far below 1,
  // whatever times the keys span.
  for (int32_t i = 0; i < EntryCount; ++i) entries[i] = Evaluate((static_cast<float>(i) + 0.5f) / rate);
}

// ----- node-tree document ----------------------------------------------------

namespace {

// A key of either curve is a run of floats: {time, value} or {time, r, g, b, a}.
template <class Curve>
using KeyOf = typename decltype(Curve::keys)::value_type;
// Floats in one key, from its size. The division rounds down, so the assertion below pins the
// expected results: time and value make 2, time and four channels make 5.
template <class Curve>
constexpr size_t KeyFloats = sizeof(KeyOf<Curve>) / sizeof(float);
static_assert(KeyFloats<FloatCurve> == 2 && KeyFloats<ColorCurve> == 5 && KeyFloats<KeyframeKeys> == 2,
              "curve keys are runs of floats");

// Address of a key's first float. Callers index from it up to KeyFloats - 1, so the order of a
// key's members is also the order of its stored run; reordering them would change the member
// document and the tagged stream.
float* KeyData(Float2& key) { return &key.x; }
float* KeyData(ColorCurve::Key& key) { return &key.time; }
const float* KeyData(const Float2& key) { return &key.x; }
const float* KeyData(const ColorCurve::Key& key) { return &key.time; }

void FinishCurve(FloatCurve& curve) { curve.Bake(); }
void FinishCurve(ColorCurve& curve) { curve.Bake(); }
// Keyframe keys have no table to bake, but the shared readers call FinishCurve for whatever curve
// they have built, so this overload must exist.
void FinishCurve(KeyframeKeys&) {}

// In the node-tree document a float curve key is a Float2 value, a colour
// key a table {time, color}.
bool KeyFromNode(const DocumentNode& node, Float2& key) {
  // The finite test runs only once ReadAs has succeeded; a NaN or an infinity in either component
  // refuses the key.
  return node.ReadAs(Float2NodeType, &key) && AllFinite(&key.x, 2);
}
bool KeyFromNode(const DocumentNode& node, ColorCurve::Key& key) {
  if (!IsTableNode(node)) return false;
  const DocumentTable table = node.GetTable();
  ReadNodeField(table.GetChild(std::string_view("time")), key.time);
  ReadNodeField(table.GetChild(std::string_view("color")), key.color);
  // The two field reads return nothing and report trouble through the thread's flag. It is turned
  // into a result here, and ReadCurveInto raises the flag again when the whole curve is refused.
  return !TakeDocumentFailure();
}
DocumentNode KeyToNode(const Float2& key) { return DocumentNode(Float2NodeType, &key); }
// The child names must stay the same as those KeyFromNode looks up.
DocumentNode KeyToNode(const ColorCurve::Key& key) {
  DocumentTable table;
  DocumentNode time;
  WriteNodeField(key.time, time);
  table.SetChild(std::string_view("time"), static_cast<DocumentNode&&>(time));
  DocumentNode color;
  WriteNodeField(key.color, color);
  table.SetChild(std::string_view("color"), static_cast<DocumentNode&&>(color));
  return table.ToNode();
}

// The keys of a curve, in each form; false (the keys as far as read) when
// the count or a key cannot be taken. The counted curves wrap them.
template <class Keys>
bool ReadNodeKeys(const DocumentNode& node, Keys& curve) {
  if (!IsArrayNode(node)) return false;
  const DocumentArray array = node.GetArray();
  const int32_t count = array.GetCount();
  // The sign is tested before the cast, and the bound before the resize, so a bad count never
  // sizes the key list.
  if (count < 0 || static_cast<uint32_t>(count) > Keys::MaxKeys) return false;
  curve.keys.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!KeyFromNode(array.GetElement(i), curve.keys[static_cast<size_t>(i)])) return false;
  }
  return true;
}

template <class Keys>
void WriteNodeKeys(const Keys& curve, DocumentNode& out) {
  DocumentArray array;
  // With no keys the loop appends nothing, so this call alone settles what an empty curve is
  // written as.
  array.SetEmpty();
  for (const auto& key : curve.keys) array.Append(KeyToNode(key));
  out = array.ToNode();
}

template <class Keys>
bool ReadMemberKeys(const MemberDocument* value, Keys& curve) {
  const size_t count = MemberDocument::GetSize(value);
  if (MemberDocument::GetType(value) != MemberType::Array || count > Keys::MaxKeys) return false;
  curve.keys.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Each element is itself a run of 2 or 5 floats, read straight into the key's members.
    if (!ReadMemberFloats(MemberDocument::GetElement(value, i), KeyData(curve.keys[i]), KeyFloats<Keys>)) return false;
  }
  return true;
}

template <class Keys>
void WriteMemberKeys(const Keys& curve, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (const auto& key : curve.keys) {
    MemberDocument run;
    WriteMemberFloats(KeyData(key), KeyFloats<Keys>, run);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(run));
  }
}

// The key count, then the keys' floats.
template <class Keys>
void WriteTaggedKeys(const Keys& curve, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(curve.keys.size()));
  for (const auto& key : curve.keys) {
    for (size_t f = 0; f < KeyFloats<Keys>; ++f) writer.WriteFloat(KeyData(key)[f]);
  }
}

template <class Keys>
bool ReadTaggedKeys(Keys& curve, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // Four bytes for each float: 8 for a float key, 20 for a colour key. Ten colour keys therefore
  // need 200 bytes of data.
  constexpr int64_t keyBytes = static_cast<int64_t>(KeyFloats<Keys> * 4);
  // Both tests come before the resize, so a corrupt count is refused before it can cause a large
  // allocation.
  if (count > Keys::MaxKeys || !TaggedCountFits(reader, count, keyBytes)) {
    return reader.Refuse("a curve's key count exceeds its bound or the data");
  }
  curve.keys.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Single reads are not checked; the reader remembers a failure, which is tested after each key
    // and once more at the end.
    for (size_t f = 0; f < KeyFloats<Keys>; ++f) reader.ReadFloat(&KeyData(curve.keys[i])[f]);
    // Once the reader has failed, the key may hold floats that were not read, so its values are
    // judged only while reading still succeeds.
    if (!reader.Failed() && !AllFinite(KeyData(curve.keys[i]), KeyFloats<Keys>)) {
      return reader.Refuse(NonFiniteFieldMessage);
    }
  }
  return !reader.Failed();
}

// A new curve read by `read`; a failed read fails the document and leaves
// the field as it was.
template <class Curve, class Read>
void ReadCurveInto(CurveRef<Curve>& field, Read read) {
  // Built apart from the field. The new object's reference is either dropped by Release on failure
  // or handed to the field by Adopt.
  Curve* curve = new Curve();
  if (!read(*curve)) {
    CountedObject::Release(curve);
    RaiseDocumentFailure();
    return;
  }
  // Baking comes before the hand-over, so the field never holds a curve with an unfilled table.
  FinishCurve(*curve);
  field = CurveRef<Curve>::Adopt(curve);
}

template <class Curve>
void ReadNodeCurve(const DocumentNode& node, CurveRef<Curve>& field) {
  // An absent node is not a failure: the field keeps its present curve.
  if (!node.HasValue()) return;
  ReadCurveInto(field, [&node](Curve& curve) { return ReadNodeKeys(node, curve); });
}

template <class Curve>
void WriteNodeCurve(const CurveRef<Curve>& field, DocumentNode& out) {
  if (field) WriteNodeKeys(*field.Get(), out);
}

template <class Curve>
void ReadMemberCurve(const MemberDocument* value, CurveRef<Curve>& field) {
  // There is no early return for an absent value as in ReadNodeCurve; anything whose type is not
  // Array raises the failure flag.
  ReadCurveInto(field, [value](Curve& curve) { return ReadMemberKeys(value, curve); });
}

template <class Curve>
void WriteMemberCurve(const CurveRef<Curve>& field, MemberDocument& out) {
  if (field) WriteMemberKeys(*field.Get(), out);
}

// A counted curve: a presence byte, then its keys.
template <class Curve>
void WriteTaggedCurve(const CurveRef<Curve>& field, TaggedBinaryWriter& writer) {
  // A null curve is this value alone. A float curve of two keys is true, the count 2 and then four
  // floats.
  writer.WriteBool(static_cast<bool>(field));
  if (field) WriteTaggedKeys(*field.Get(), writer);
}

template <class Curve>
bool ReadTaggedCurve(CurveRef<Curve>& field, TaggedBinaryReader& reader) {
  bool present = false;
  if (!reader.ReadBool(&present)) return false;
  if (!present) {
    // Absence is stored explicitly here, so it clears the field, whereas an absent node leaves it
    // alone.
    field.Reset();
    return true;
  }
  Curve* curve = new Curve();
  if (!ReadTaggedKeys(*curve, reader)) {
    CountedObject::Release(curve);
    return false;
  }
  FinishCurve(*curve);
  field = CurveRef<Curve>::Adopt(curve);
  return true;
}

}  // namespace

namespace {

// A reference whose read gave it another name lets go of the object the old
// name resolved to (the next use looks the new name up); the same name keeps
// it.
template <class Read>
void ReadReferenceName(NamedReference& field, Read read) {
  // The old name is copied first because the read overwrites it in place. If the read leaves the
  // name unchanged, the resolved object stays too.
  const EngineString before = field.name;
  read(field.name);
  if (field.target && field.name != before) field.target.Reset();
}

}  // namespace

void ReadNodeField(const DocumentNode& node, NamedReference& field) {
  ReadReferenceName(field, [&node](EngineString& name) { ReadNodeField(node, name); });
}
void ReadNodeField(const DocumentNode& node, FloatCurveRef& field) { ReadNodeCurve(node, field); }
void ReadNodeField(const DocumentNode& node, ColorCurveRef& field) { ReadNodeCurve(node, field); }
void ReadNodeField(const DocumentNode& node, KeyframeCurveRef& field) { ReadNodeCurve(node, field); }
void ReadNodeField(const DocumentNode& node, KeyframeKeys& field) {
  if (!node.HasValue()) return;
  // Read into a local and moved over only when complete, since a refused read may already have
  // resized and partly filled the keys.
  KeyframeKeys read;
  if (!ReadNodeKeys(node, read)) {
    RaiseDocumentFailure();
    return;
  }
  field = static_cast<KeyframeKeys&&>(read);
}

void WriteNodeField(const NamedReference& field, DocumentNode& out) { WriteNodeField(field.name, out); }
void WriteNodeField(const FloatCurveRef& field, DocumentNode& out) { WriteNodeCurve(field, out); }
void WriteNodeField(const ColorCurveRef& field, DocumentNode& out) { WriteNodeCurve(field, out); }
void WriteNodeField(const KeyframeCurveRef& field, DocumentNode& out) { WriteNodeCurve(field, out); }
void WriteNodeField(const KeyframeKeys& field, DocumentNode& out) { WriteNodeKeys(field, out); }

// ----- member document -------------------------------------------------------

void ReadMemberField(const MemberDocument* value, NamedReference& field) {
  ReadReferenceName(field, [value](EngineString& name) { ReadMemberField(value, name); });
}
void ReadMemberField(const MemberDocument* value, FloatCurveRef& field) { ReadMemberCurve(value, field); }
void ReadMemberField(const MemberDocument* value, ColorCurveRef& field) { ReadMemberCurve(value, field); }
void ReadMemberField(const MemberDocument* value, KeyframeCurveRef& field) { ReadMemberCurve(value, field); }
void ReadMemberField(const MemberDocument* value, KeyframeKeys& field) {
  KeyframeKeys read;
  if (!ReadMemberKeys(value, read)) {
    RaiseDocumentFailure();
    return;
  }
  field = static_cast<KeyframeKeys&&>(read);
}

void WriteMemberField(const NamedReference& field, MemberDocument& out) { WriteMemberField(field.name, out); }
void WriteMemberField(const FloatCurveRef& field, MemberDocument& out) { WriteMemberCurve(field, out); }
void WriteMemberField(const ColorCurveRef& field, MemberDocument& out) { WriteMemberCurve(field, out); }
void WriteMemberField(const KeyframeCurveRef& field, MemberDocument& out) { WriteMemberCurve(field, out); }
void WriteMemberField(const KeyframeKeys& field, MemberDocument& out) { WriteMemberKeys(field, out); }

// ----- tagged binary stream --------------------------------------------------

void WriteTaggedField(const NamedReference& field, TaggedBinaryWriter& writer) { writer.WriteString(field.name.View()); }
void WriteTaggedField(const FloatCurveRef& field, TaggedBinaryWriter& writer) { WriteTaggedCurve(field, writer); }
void WriteTaggedField(const ColorCurveRef& field, TaggedBinaryWriter& writer) { WriteTaggedCurve(field, writer); }
void WriteTaggedField(const KeyframeCurveRef& field, TaggedBinaryWriter& writer) { WriteTaggedCurve(field, writer); }
void WriteTaggedField(const KeyframeKeys& field, TaggedBinaryWriter& writer) { WriteTaggedKeys(field, writer); }

bool ReadTaggedField(NamedReference& field, TaggedBinaryReader& reader) {
  // The result of ReadString is not passed on; true here does not tell the caller that a name was
  // read.
  ReadReferenceName(field, [&reader](EngineString& name) { reader.ReadString(&name); });
  return true;
}
bool ReadTaggedField(FloatCurveRef& field, TaggedBinaryReader& reader) { return ReadTaggedCurve(field, reader); }
bool ReadTaggedField(ColorCurveRef& field, TaggedBinaryReader& reader) { return ReadTaggedCurve(field, reader); }
bool ReadTaggedField(KeyframeCurveRef& field, TaggedBinaryReader& reader) { return ReadTaggedCurve(field, reader); }
// Fills the field directly, without a local copy, so after false its keys may be partly replaced.
bool ReadTaggedField(KeyframeKeys& field, TaggedBinaryReader& reader) { return ReadTaggedKeys(field, reader); }

}  // namespace engine
