#include "effects/records/record_format.h"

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

bool& DocumentFailureFlag() {
  thread_local bool flag = false;
  return flag;
}

bool TaggedCountFits(const TaggedBinaryReader& reader, uint32_t count, int64_t minSize) {
  if (count > static_cast<uint32_t>(INT32_MAX)) return false;  // a negative count
  const int64_t left = reader.Remaining();
  if (left < 0) return true;  // a stream of unknown size: the element reads stop at its end
  return static_cast<int64_t>(count) * minSize <= left;
}

namespace record_detail {

std::vector<uint8_t>& BulkReadBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

bool IsArrayNode(const DocumentNode& node) { return node.HasValue() && node.GetType() == ArrayNodeType; }
bool IsTableNode(const DocumentNode& node) { return node.HasValue() && node.GetType() == TableNodeType; }

int32_t FindName(std::string_view text, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (text == std::string_view(names[i])) return i;
  }
  return -1;
}

bool ReadTypeHash(TaggedBinaryReader& reader, uint32_t expected) {
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  return word == expected && !reader.Failed();
}

}  // namespace record_detail

// ----- node-tree document ----------------------------------------------------

namespace {

template <class T>
void ReadNodeVia(const DocumentNode& node, T& field, bool (DocumentNode::*read)(T&, uint32_t) const) {
  if (!node.HasValue()) return;
  if (!(node.*read)(field, NodeConvertAny)) RaiseDocumentFailure();
}

template <class T>
void ReadNodeKind(const DocumentNode& node, T& field, const DocumentNodeType* type) {
  if (!node.HasValue()) return;
  if (!node.ReadAs(type, &field)) RaiseDocumentFailure();
}

bool CurveFromNode(const DocumentNode& node, FloatCurve& curve) {
  if (!record_detail::IsArrayNode(node)) return false;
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

void ReadNodeField(const DocumentNode& node, float& field) { ReadNodeVia(node, field, &DocumentNode::ReadFloat); }
void ReadNodeField(const DocumentNode& node, bool& field) { ReadNodeVia(node, field, &DocumentNode::ReadBool); }
void ReadNodeField(const DocumentNode& node, int32_t& field) { ReadNodeVia(node, field, &DocumentNode::ReadInt); }
void ReadNodeField(const DocumentNode& node, EngineString& field) {
  ReadNodeVia(node, field, &DocumentNode::ReadString);
}
void ReadNodeField(const DocumentNode& node, InternedString& field) {
  ReadNodeVia(node, field, &DocumentNode::ReadName);
}
void ReadNodeField(const DocumentNode& node, Float2& field) { ReadNodeKind(node, field, Float2NodeType); }
void ReadNodeField(const DocumentNode& node, Float3& field) { ReadNodeKind(node, field, Float3NodeType); }
void ReadNodeField(const DocumentNode& node, Vector4& field) { ReadNodeKind(node, field, Float4NodeType); }
void ReadNodeField(const DocumentNode& node, NamedReference& field) { ReadNodeField(node, field.name); }

void ReadNodeField(const DocumentNode& node, FloatCurveRef& field) {
  if (!node.HasValue()) return;
  FloatCurve* curve = new FloatCurve();
  if (!CurveFromNode(node, *curve)) {
    CountedObject::Release(curve);
    RaiseDocumentFailure();
    return;
  }
  field = FloatCurveRef::Adopt(curve);
}

void WriteNodeField(float field, DocumentNode& out) { out = DocumentNode::FromFloat(field); }
void WriteNodeField(bool field, DocumentNode& out) { out = DocumentNode::FromBool(field); }
void WriteNodeField(int32_t field, DocumentNode& out) { out = DocumentNode::FromInt(field); }
void WriteNodeField(const EngineString& field, DocumentNode& out) { out = DocumentNode::FromString(field.View()); }
void WriteNodeField(const InternedString& field, DocumentNode& out) { out = DocumentNode::FromName(field); }
void WriteNodeField(const Float2& field, DocumentNode& out) { out = DocumentNode(Float2NodeType, &field); }
void WriteNodeField(const Float3& field, DocumentNode& out) { out = DocumentNode(Float3NodeType, &field); }
void WriteNodeField(const Vector4& field, DocumentNode& out) { out = DocumentNode(Float4NodeType, &field); }
void WriteNodeField(const NamedReference& field, DocumentNode& out) { WriteNodeField(field.name, out); }

void WriteNodeField(const FloatCurveRef& field, DocumentNode& out) {
  if (!field) return;
  DocumentArray array;
  array.SetEmpty();
  for (const Float2& key : field->keys) array.Append(DocumentNode(Float2NodeType, &key));
  out = array.ToNode();
}

// ----- member document -------------------------------------------------------

namespace {

bool ReadMemberFloats(const MemberDocument* value, float* out, size_t count) {
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != count) return false;
  float read[4] = {};
  for (size_t i = 0; i < count; ++i) {
    if (!MemberDocument::ReadFloat(MemberDocument::GetElement(value, i), read[i])) return false;
  }
  std::memcpy(out, read, count * sizeof(float));
  return true;
}

void WriteMemberFloats(const float* values, size_t count, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (size_t i = 0; i < count; ++i) MemberDocument::Append(&out, MemberDocument::FromNumber(values[i]));
}

}  // namespace

void ReadMemberField(const MemberDocument* value, float& field) {
  if (!MemberDocument::ReadFloat(value, field)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, bool& field) {
  if (!MemberDocument::ReadBool(value, field)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, int32_t& field) {
  if (!MemberDocument::ReadInt(value, field)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, EngineString& field) {
  if (MemberDocument::GetType(value) != MemberType::String) {
    RaiseDocumentFailure();
    return;
  }
  field = MemberDocument::GetStringView(value);
}
void ReadMemberField(const MemberDocument* value, InternedString& field) {
  if (MemberDocument::GetType(value) != MemberType::String) {
    RaiseDocumentFailure();
    return;
  }
  field = InternedString::FromText(TextRef(MemberDocument::GetStringView(value)));
}
void ReadMemberField(const MemberDocument* value, Float2& field) {
  if (!ReadMemberFloats(value, &field.x, 2)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, Float3& field) {
  if (!ReadMemberFloats(value, &field.x, 3)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, Vector4& field) {
  if (!ReadMemberFloats(value, &field.x, 4)) RaiseDocumentFailure();
}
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
  field = FloatCurveRef::Adopt(curve);
}

void WriteMemberField(float field, MemberDocument& out) { out = MemberDocument::FromNumber(field); }
void WriteMemberField(bool field, MemberDocument& out) { out = MemberDocument::FromBool(field); }
void WriteMemberField(int32_t field, MemberDocument& out) { out = MemberDocument::FromInt(field); }
void WriteMemberField(const EngineString& field, MemberDocument& out) {
  out = MemberDocument::FromString(field.View());
}
void WriteMemberField(const InternedString& field, MemberDocument& out) {
  out = MemberDocument::FromString(field.View());
}
void WriteMemberField(const Float2& field, MemberDocument& out) { WriteMemberFloats(&field.x, 2, out); }
void WriteMemberField(const Float3& field, MemberDocument& out) { WriteMemberFloats(&field.x, 3, out); }
void WriteMemberField(const Vector4& field, MemberDocument& out) { WriteMemberFloats(&field.x, 4, out); }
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

void WriteTaggedField(float field, TaggedBinaryWriter& writer) { writer.WriteFloat(field); }
void WriteTaggedField(bool field, TaggedBinaryWriter& writer) { writer.WriteBool(field); }
void WriteTaggedField(int32_t field, TaggedBinaryWriter& writer) { writer.WriteInt(field); }
void WriteTaggedField(const EngineString& field, TaggedBinaryWriter& writer) { writer.WriteString(field.View()); }
void WriteTaggedField(const InternedString& field, TaggedBinaryWriter& writer) { writer.WriteString(field.View()); }
namespace {
void WriteFloats(const float* values, size_t count, TaggedBinaryWriter& writer) {
  for (size_t i = 0; i < count; ++i) writer.WriteFloat(values[i]);
}
}  // namespace

void WriteTaggedField(const Float2& field, TaggedBinaryWriter& writer) { WriteFloats(&field.x, 2, writer); }
void WriteTaggedField(const Float3& field, TaggedBinaryWriter& writer) { WriteFloats(&field.x, 3, writer); }
void WriteTaggedField(const Vector4& field, TaggedBinaryWriter& writer) { WriteFloats(&field.x, 4, writer); }
void WriteTaggedField(const NamedReference& field, TaggedBinaryWriter& writer) { writer.WriteString(field.name.View()); }

// A curve: a presence byte, then the key count and the keys.
void WriteTaggedField(const FloatCurveRef& field, TaggedBinaryWriter& writer) {
  writer.WriteBool(static_cast<bool>(field));
  if (!field) return;
  writer.WriteTag(static_cast<uint32_t>(field->keys.size()));
  for (const Float2& key : field->keys) WriteTaggedField(key, writer);
}

namespace {

bool ReadFloats(float* out, size_t count, TaggedBinaryReader& reader) {
  float read[4] = {};
  for (size_t i = 0; i < count; ++i) {
    if (!reader.ReadFloat(&read[i])) return true;  // the short stream shows in Failed()
  }
  std::memcpy(out, read, count * sizeof(float));
  return true;
}

}  // namespace

bool ReadTaggedField(float& field, TaggedBinaryReader& reader) {
  reader.ReadFloat(&field);
  return true;
}
bool ReadTaggedField(bool& field, TaggedBinaryReader& reader) {
  reader.ReadBool(&field);
  return true;
}
bool ReadTaggedField(int32_t& field, TaggedBinaryReader& reader) {
  reader.ReadInt(&field);
  return true;
}
bool ReadTaggedField(EngineString& field, TaggedBinaryReader& reader) {
  reader.ReadString(&field);
  return true;
}
bool ReadTaggedField(InternedString& field, TaggedBinaryReader& reader) {
  EngineString text;
  if (!reader.ReadString(&text)) return false;
  field = InternedString::FromText(text.GetView());
  return true;
}
bool ReadTaggedField(Float2& field, TaggedBinaryReader& reader) { return ReadFloats(&field.x, 2, reader); }
bool ReadTaggedField(Float3& field, TaggedBinaryReader& reader) { return ReadFloats(&field.x, 3, reader); }
bool ReadTaggedField(Vector4& field, TaggedBinaryReader& reader) { return ReadFloats(&field.x, 4, reader); }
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
  field = FloatCurveRef::Adopt(curve);
  return true;
}

}  // namespace engine
