#include "effects/records/record_format.h"

#include <cstdio>
#include <cstring>

namespace engine {

float FloatCurve::Evaluate(float time) const {
  if (keys.empty()) return 0.0f;
  if (time <= keys.front().x) return keys.front().y;
  for (size_t i = 1; i < keys.size(); ++i) {
    const Float2& a = keys[i - 1];
    const Float2& b = keys[i];
    if (time <= b.x) {
      const float span = b.x - a.x;
      if (!(span > 0.0f)) return b.y;
      return a.y + (b.y - a.y) * ((time - a.x) / span);
    }
  }
  return keys.back().y;
}

void FloatCurve::Bake() {
  start = keys.empty() ? 0.0f : keys.front().x;
  const float end = keys.empty() ? 0.0f : keys.back().x;
  length = end > start ? end - start : 1.0f;
  rate = static_cast<float>(SampleCount) / length;
  for (int32_t i = 0; i < SampleCount; ++i) samples[i] = Evaluate(start + (static_cast<float>(i) + 0.5f) / rate);
}

namespace record_detail {

std::vector<uint8_t>& BulkReadBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

int32_t FindName(std::string_view text, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (text == std::string_view(names[i])) return i;
  }
  return -1;
}

bool ReadTypeHash(TaggedBinaryReader& reader, uint32_t expected) {
  uint32_t word = 0xffffffffu;
  if (!reader.ReadTag(&word)) return false;
  if (word == expected) return true;
  // What follows belongs to another record: reading on would misread it, so
  // the stream fails here and says which lead it found.
  char message[96];
  std::snprintf(message, sizeof(message), "record type hash 0x%08x where 0x%08x belongs", word, expected);
  return reader.Refuse(message);
}

}  // namespace record_detail

// ----- node-tree document ----------------------------------------------------

namespace {

bool CurveFromNode(const DocumentNode& node, FloatCurve& curve) {
  if (!IsArrayNode(node)) return false;
  const DocumentArray array = node.GetArray();
  const int32_t count = array.GetCount();
  if (count < 0 || static_cast<uint32_t>(count) > FloatCurve::MaxKeys) return false;
  curve.keys.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!array.GetElement(i).ReadAs(Float2NodeType, &curve.keys[static_cast<size_t>(i)])) return false;
  }
  return true;
}

}  // namespace

void ReadNodeField(const DocumentNode& node, NamedReference& field) { ReadNodeField(node, field.name); }

void ReadNodeField(const DocumentNode& node, FloatCurveRef& field) {
  if (!node.HasValue()) return;
  FloatCurve* curve = new FloatCurve();
  if (!CurveFromNode(node, *curve)) {
    CountedObject::Release(curve);
    RaiseDocumentFailure();
    return;
  }
  curve->Bake();
  field = FloatCurveRef::Adopt(curve);
}

void WriteNodeField(const NamedReference& field, DocumentNode& out) { WriteNodeField(field.name, out); }

void WriteNodeField(const FloatCurveRef& field, DocumentNode& out) {
  if (!field) return;
  DocumentArray array;
  array.SetEmpty();
  for (const Float2& key : field->keys) array.Append(DocumentNode(Float2NodeType, &key));
  out = array.ToNode();
}

// ----- member document -------------------------------------------------------

void ReadMemberField(const MemberDocument* value, NamedReference& field) { ReadMemberField(value, field.name); }

void ReadMemberField(const MemberDocument* value, FloatCurveRef& field) {
  const size_t count = MemberDocument::GetSize(value);
  if (MemberDocument::GetType(value) != MemberType::Array || count > FloatCurve::MaxKeys) {
    RaiseDocumentFailure();
    return;
  }
  FloatCurve* curve = new FloatCurve();
  curve->keys.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (!ReadMemberFloats(MemberDocument::GetElement(value, i), &curve->keys[i].x, 2)) {
      CountedObject::Release(curve);
      RaiseDocumentFailure();
      return;
    }
  }
  curve->Bake();
  field = FloatCurveRef::Adopt(curve);
}

void WriteMemberField(const NamedReference& field, MemberDocument& out) { WriteMemberField(field.name, out); }

void WriteMemberField(const FloatCurveRef& field, MemberDocument& out) {
  if (!field) return;
  out = MemberDocument::NewArray();
  for (const Float2& key : field->keys) {
    MemberDocument pair;
    WriteMemberFloats(&key.x, 2, pair);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(pair));
  }
}

// ----- tagged binary stream --------------------------------------------------

void WriteTaggedField(const NamedReference& field, TaggedBinaryWriter& writer) { writer.WriteString(field.name.View()); }

// A curve: a presence byte, then the key count and the keys.
void WriteTaggedField(const FloatCurveRef& field, TaggedBinaryWriter& writer) {
  writer.WriteBool(static_cast<bool>(field));
  if (!field) return;
  writer.WriteTag(static_cast<uint32_t>(field->keys.size()));
  for (const Float2& key : field->keys) WriteTaggedField(key, writer);
}

bool ReadTaggedField(NamedReference& field, TaggedBinaryReader& reader) {
  reader.ReadString(&field.name);
  return true;
}

bool ReadTaggedField(FloatCurveRef& field, TaggedBinaryReader& reader) {
  bool present = false;
  if (!reader.ReadBool(&present)) return true;
  if (!present) {
    field.Reset();
    return true;
  }
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return true;
  if (count > FloatCurve::MaxKeys || !TaggedCountFits(reader, count, MinTaggedSize<Float2>())) return false;
  FloatCurve* curve = new FloatCurve();
  curve->keys.resize(count);
  for (uint32_t i = 0; i < count; ++i) ReadTaggedField(curve->keys[i], reader);
  if (reader.Failed()) {
    CountedObject::Release(curve);
    return false;
  }
  curve->Bake();
  field = FloatCurveRef::Adopt(curve);
  return true;
}

}  // namespace engine
