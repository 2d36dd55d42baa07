/*
 * Writes transform nodes to a bit stream and builds them again from one. A node travels as a type
 * code, a base part (a flag byte and up to two offset matrices) and the fields of its kind; a
 * look-at node carries two child nodes, so writing and reading recurse to a limited depth. Each
 * write function has a read function that must take the same fields in the same order, with the
 * same keys, widths and ranges. A failure is usually reported at several levels, from the field
 * out to the node that holds it. The script value serializers at the end wrap the same functions.
 */
#include "net/replication/transform_node_stream.h"

#include "core/entity/attachment_script.h"
#include "core/entity/relative_attachments.h"
#include "core/entity/transform_link.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_instance.h"
#include "engine/math.h"
#include "engine/script/values/script_value.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

namespace {

// The write and the read of a field share one key, so a changed key changes both directions and no
// longer matches a peer that still has the former one.
constexpr FieldKey kTypeCode = FieldKey::Make(0xab65b6d8u);
constexpr FieldKey kFlags = FieldKey::Make(0x28427661u);
constexpr FieldKey kPre = FieldKey::Make(0x3d9ac5f3u);
constexpr FieldKey kPost = FieldKey::Make(0xac2e8a4cu);
constexpr FieldKey kNodeIndex = FieldKey::Make(0x2bcbe7afu);
constexpr FieldKey kId = FieldKey::Make(0x0bbfd50eu);
constexpr FieldKey kFixed = FieldKey::Make(0x09f9c688u);
// A whole 4 x 4 matrix of 32-bit floats: 16 x 32 bits.
constexpr int32_t kMatrixBits = 512;

BitStreamMessage kWriteCode{"transform node: the type code could not be written", -1};
BitStreamMessage kWriteFlags{"transform node: the flag byte could not be written", -1};
BitStreamMessage kWritePre{"transform node: the pre matrix could not be written", -1};
BitStreamMessage kWritePost{"transform node: the post matrix could not be written", -1};
BitStreamMessage kWriteBase{"transform node: the base part could not be written", -1};
BitStreamMessage kWriteIndex{"transform node: the node index could not be written", -1};
BitStreamMessage kWriteId{"transform node: the id could not be written", -1};
BitStreamMessage kWriteFixed{"transform node: the fixed matrix could not be written", -1};
BitStreamMessage kWriteKind5{"transform node: a node that follows an entity cannot be sent", -1};
BitStreamMessage kWriteChildA{"transform node: child A could not be written", -1};
BitStreamMessage kWriteChildB{"transform node: child B could not be written", -1};
BitStreamMessage kWriteDepth{"transform node: look-at nodes nest too deep to send", -1};
// Indexed by the node's kind code, 0 to 6. Entries 0 and 5 stay empty because the callers of
// WriteNodeBody turn those codes away first; the table for reading has the same shape.
BitStreamMessage kWriteKind[7] = {
    {"", -1},
    {"transform node: the object node could not be written", -1},
    {"transform node: the object node could not be written", -1},
    {"transform node: the id node could not be written", -1},
    {"transform node: the fixed node could not be written", -1},
    {"", -1},
    {"transform node: the look-at node could not be written", -1}};
BitStreamMessage kReadCode{"transform node: the type code could not be read", -1};
BitStreamMessage kReadFlags{"transform node: the flag byte could not be read", -1};
BitStreamMessage kReadPre{"transform node: the pre matrix could not be read", -1};
BitStreamMessage kReadPost{"transform node: the post matrix could not be read", -1};
BitStreamMessage kReadBase{"transform node: the base part could not be read", -1};
BitStreamMessage kReadIndex{"transform node: the node index could not be read", -1};
BitStreamMessage kReadId{"transform node: the id could not be read", -1};
BitStreamMessage kReadFixed{"transform node: the fixed matrix could not be read", -1};
BitStreamMessage kReadKind5{"transform node: a node that follows an entity cannot be received", -1};
BitStreamMessage kReadChildA{"transform node: child A could not be read", -1};
BitStreamMessage kReadChildB{"transform node: child B could not be read", -1};
BitStreamMessage kReadDepth{"transform node: look-at nodes nest too deep", -1};
BitStreamMessage kReadMake{"transform node: no memory for the received node", -1};
BitStreamMessage kReadNotFinite{"transform node: a received matrix holds a number that is not finite", -1};
BitStreamMessage kReadKind[7] = {
    {"", -1},
    {"transform node: the object node could not be read", -1},
    {"transform node: the object node could not be read", -1},
    {"transform node: the id node could not be read", -1},
    {"transform node: the fixed node could not be read", -1},
    {"", -1},
    {"transform node: the look-at node could not be read", -1}};

// Declared ahead because the functions call each other in a ring: WriteNode, WriteNodeBody,
// WriteChild and WriteNode again, one level deeper. Reading goes round in the same way.
bool WriteNode(BitWriter* writer, const TransformAttachment* node, int32_t depth);
bool WriteNodeBody(BitWriter* writer, const TransformAttachment& node, int32_t code, int32_t depth);
bool ReadNode(BitReader* reader, AttachmentRef* out, int32_t depth);
bool ReadNodeBody(BitReader* reader, TransformAttachment* made, int32_t code, int32_t depth);

bool WriteChild(BitWriter* writer, ScriptObject* value, int32_t depth, BitStreamMessage* message) {
  // A child value that is gone or holds no link has no stream form.
  TransformLink* link = ResolveTransformLinkObject(value);
  // A link without a node fails as well: WriteNode sends code 0 for it and returns false, so a
  // look-at node can be sent only with both children filled.
  if (link == nullptr || !WriteNode(writer, link->attachment.Get(), depth)) {
    writer->Fail(message);
    return false;
  }
  return true;
}

bool WriteNode(BitWriter* writer, const TransformAttachment* node, int32_t depth) {
  const int32_t code = node != nullptr ? node->GetKind() : 0;
  if (!writer->WriteRangedInt(kTypeCode, 0, 11, code)) {
    writer->Fail(&kWriteCode);
    return false;
  }
  // Code 0, a null node, is already in the stream here. It returns false without a message of its
  // own, as do codes 7 to 11, which fit the field's range but have no body. ReadNode treats them
  // alike.
  if (code < 1 || code > 6) return false;
  if (code == kEntityFollowAttachmentKind) {
    writer->Fail(&kWriteKind5);
    return false;
  }
  return WriteNodeBody(writer, *node, code, depth);
}

// The base part and the fields of kind `code` (1, 2, 3, 4 or 6).
bool WriteNodeBody(BitWriter* writer, const TransformAttachment& nodeRef, int32_t code, int32_t depth) {
  const TransformAttachment* node = &nodeRef;
  // A failed base part does not end the function: the index, id or matrix field is still
  // attempted. Only the children of a look-at node are skipped.
  bool ok = WriteNodeBase(writer, *node);
  switch (code) {
    case kModelNodeAttachmentKind: {
      // The node belongs to the followed part's model: read only while the
      // part lives.
      const SceneNode* followed = node->IsValid() ? node->GetNode() : nullptr;
      // Only the low 16 bits travel, and 0xffff stands for no node. An index of 70000 would go out
      // as 4464, and an index of -1 looks the same as no node.
      const uint32_t index = followed != nullptr ? static_cast<uint32_t>(followed->index) & 0xffffu : 0xffffu;
      if (!writer->WriteInt32B(kNodeIndex, 16, index)) {
        writer->Fail(&kWriteIndex);
        ok = false;
      }
      break;
    }
    case kObjectAttachmentKind:
      break;
    case kViewAttachmentKind: {
      int32_t id = 0;
      GetViewAttachmentIndex(node, &id);
      if (!writer->WriteRangedInt(kId, 0, 2, id)) {
        writer->Fail(&kWriteId);
        ok = false;
      }
      break;
    }
    case kFixedAttachmentKind: {
      Matrix4 m;
      GetFixedAttachmentMatrix(node, &m);
      // The base part's failure already marked the stream: the matrix
      // field decides.
      ok = writer->WriteBits(kFixed, &m, kMatrixBits);
      if (!ok) writer->Fail(&kWriteFixed);
      break;
    }
    case kLookAtAttachmentKind: {
      ScriptObject* eye = nullptr;
      ScriptObject* focus = nullptr;
      GetLookAtTargets(node, &eye, &focus);
      // Depth counts the look-at nodes above this one, so other kinds may still sit at the limit
      // itself. Without the limit, look-at nodes that lead back to themselves would recurse
      // without end, and since each has two children, the number of nodes can double with each
      // level.
      if (depth >= kMaxNodeDepth) {
        writer->Fail(&kWriteDepth);
        ok = false;
        break;
      }
      // Eye first, then focus: nothing in the stream marks which child is which, so ReadNodeBody
      // relies on this order. A failed eye leaves the focus unwritten.
      ok = ok && WriteChild(writer, eye, depth + 1, &kWriteChildA) && WriteChild(writer, focus, depth + 1, &kWriteChildB);
      break;
    }
  }
  if (!ok) writer->Fail(&kWriteKind[code]);
  return ok;
}

// A matrix from the stream into `out` only when it read and every element
// is a finite number: a peer's NaN or infinity would spread into every
// transform that follows the node.
bool ReadFiniteMatrix(BitReader* reader, FieldKey key, Matrix4* out, BitStreamMessage* failed) {
  Matrix4 m = Matrix4::Identity();
  if (!reader->ReadBits(key, &m, kMatrixBits)) {
    reader->Fail(failed);
    return false;
  }
  if (!IsFiniteMatrix(m)) {
    reader->Fail(&kReadNotFinite);
    return false;
  }
  *out = m;
  return true;
}

// Makes a node with neutral fields for ReadNodeBody to fill; ReadNode takes it over with Adopt.
// Look-at nodes are left out because they need their two child values before they can be made.
// Null means an unknown code or a node that could not be made.
TransformAttachment* MakeNode(int32_t code) {
  switch (code) {
    case kModelNodeAttachmentKind: return new (std::nothrow) ModelNodeAttachment();
    case kObjectAttachmentKind: return NewTargetlessObjectAttachment();
    case kViewAttachmentKind: return NewViewAttachment(0);
    case kFixedAttachmentKind: return NewFixedAttachment(Matrix4::Identity());
    case kEntityFollowAttachmentKind: return NewEntityFollowAttachment(nullptr);
    default: return nullptr;
  }
}

bool ReadChild(BitReader* reader, ScriptObject* value, int32_t depth, BitStreamMessage* message) {
  TransformLink* link = ResolveTransformLinkObject(value);
  AttachmentRef node;
  const bool ok = link != nullptr && ReadNode(reader, &node, depth);
  // The link takes the node after a failed read too, so its former node is replaced by a partly
  // read one or by none.
  if (link != nullptr) link->SetAttachment(std::move(node), false);
  if (!ok) reader->Fail(message);
  return ok;
}

bool ReadNode(BitReader* reader, AttachmentRef* out, int32_t depth) {
  int32_t code = 0;
  if (!reader->ReadRangedInt(kTypeCode, 0, 11, &code)) {
    reader->Fail(&kReadCode);
    return false;
  }
  // Leaves the caller's reference untouched and gives no message. ReadChild adds one for a child,
  // while at the top level the caller sees only false.
  if (code < 1 || code > 6) return false;
  if (code == kLookAtAttachmentKind) {
    // Checked before anything is made, so that codes in the stream cannot drive the recursion past
    // the limit.
    if (depth >= kMaxNodeDepth) {
      reader->Fail(&kReadDepth);
      return false;
    }
    ScriptRef eye;
    ScriptRef focus;
    TransformAttachment* made = nullptr;
    // If either value cannot be made, the node is not made either and the failure below covers
    // both cases.
    if (NewEmptyNodeAttachmentObject(&eye) && NewEmptyNodeAttachmentObject(&focus)) {
      made = NewLookAtAttachment(eye.Get(), focus.Get());
    }
    if (made == nullptr) {
      reader->Fail(&kReadMake);
      return false;
    }
    *out = AttachmentRef::Adopt(made);
    // The two values are held here until their nodes are read.
    return ReadNodeBody(reader, made, code, depth);
  }
  TransformAttachment* made = MakeNode(code);
  if (made == nullptr) {
    reader->Fail(&kReadMake);
    return false;
  }
  *out = AttachmentRef::Adopt(made);
  // Refused only after the node was handed over: the caller gets false together with a follow node
  // that has no target, and nothing after the code is read.
  if (code == kEntityFollowAttachmentKind) {
    reader->Fail(&kReadKind5);
    return false;
  }
  return ReadNodeBody(reader, made, code, depth);
}

// Into a node of kind `code` (1, 2, 3, 4 or 6): the base part and the
// kind's fields; a look-at node's children into its two values.
bool ReadNodeBody(BitReader* reader, TransformAttachment* made, int32_t code, int32_t depth) {
  bool ok = ReadNodeBase(reader, made);
  switch (code) {
    case kModelNodeAttachmentKind: {
      // The index names a node of a target that does not travel.
      uint32_t unused = 0;
      // Read although it is not used, because the next field starts after these 16 bits.
      if (!reader->ReadInt32B(kNodeIndex, 16, &unused)) {
        reader->Fail(&kReadIndex);
        ok = false;
      }
      break;
    }
    case kViewAttachmentKind: {
      int32_t id = 0;
      if (!reader->ReadRangedInt(kId, 0, 2, &id)) {
        reader->Fail(&kReadId);
        ok = false;
      }
      SetViewAttachmentIndex(made, id);
      break;
    }
    case kFixedAttachmentKind: {
      Matrix4 m = Matrix4::Identity();
      // As in WriteNodeBody, the result of the matrix replaces that of the base part.
      ok = ReadFiniteMatrix(reader, kFixed, &m, &kReadFixed);
      if (ok) SetFixedAttachmentMatrix(made, m);
      break;
    }
    case kLookAtAttachmentKind: {
      ScriptObject* eye = nullptr;
      ScriptObject* focus = nullptr;
      // The children go into the values the node already holds: the empty ones made by ReadNode,
      // or those of the caller's own node when ReadNodeFields led here.
      GetLookAtTargets(made, &eye, &focus);
      if (depth >= kMaxNodeDepth) {
        reader->Fail(&kReadDepth);
        ok = false;
        break;
      }
      ok = ok && ReadChild(reader, eye, depth + 1, &kReadChildA) && ReadChild(reader, focus, depth + 1, &kReadChildB);
      break;
    }
    default:
      break;
  }
  if (!ok) reader->Fail(&kReadKind[code]);
  return ok;
}

// The serializers resolve the value's object to its native part first: a
// null, destroyed or foreign object fails without a message.
bool WriteMatrixValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const Matrix4* m = GetBoxedMatrixOf(value.AsObject());
  return m != nullptr && writer->WriteBits(kFixed, m, kMatrixBits);
}

bool ReadMatrixValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  // The matrix inside the boxed object is overwritten in place, so whatever else refers to that
  // object sees the new value. A failed read keeps the old matrix.
  auto* m = const_cast<Matrix4*>(GetBoxedMatrixOf(value->AsObject()));
  return m != nullptr && ReadFiniteMatrix(reader, kFixed, m, &kReadFixed);
}

bool WriteNodeScriptValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const TransformLink* link = ResolveTransformLinkObject(value.AsObject());
  return link != nullptr && WriteNodeValue(writer, *link);
}

bool ReadNodeScriptValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  TransformLink* link = ResolveTransformLinkObject(value->AsObject());
  return link != nullptr && ReadNodeValue(reader, link);
}

}  // namespace

// The flag byte tells the reader which matrices follow, so the field data is 8 bits with no
// offset, 520 with one and 1032 with both. The chain stops at the first failure, which is reported
// with its own message and then with the one for the base part.
bool WriteNodeBase(BitWriter* writer, const TransformAttachment& node) {
  const uint32_t flags = node.Flags() & 0xffu;
  if (!writer->WriteInt32B(kFlags, 8, flags)) {
    writer->Fail(&kWriteFlags);
  } else if ((flags & TransformAttachment::PreOffsetFlag) != 0 && !writer->WriteBits(kPre, &node.PreOffset(), kMatrixBits)) {
    writer->Fail(&kWritePre);
  } else if ((flags & TransformAttachment::PostOffsetFlag) != 0 &&
             !writer->WriteBits(kPost, &node.PostOffset(), kMatrixBits)) {
    writer->Fail(&kWritePost);
  } else {
    return true;
  }
  writer->Fail(&kWriteBase);
  return false;
}

bool ReadNodeBase(BitReader* reader, TransformAttachment* node) {
  uint32_t flags = 0;
  // Both start as the node's present offsets, so a matrix that the flags leave out keeps its
  // value.
  Matrix4 pre = node->PreOffset();
  Matrix4 post = node->PostOffset();
  bool ok = true;
  if (!reader->ReadInt32B(kFlags, 8, &flags)) {
    reader->Fail(&kReadFlags);
    ok = false;
  } else if ((flags & TransformAttachment::PreOffsetFlag) != 0 && !ReadFiniteMatrix(reader, kPre, &pre, &kReadPre)) {
    ok = false;
  } else if ((flags & TransformAttachment::PostOffsetFlag) != 0 &&
             !ReadFiniteMatrix(reader, kPost, &post, &kReadPost)) {
    ok = false;
  }
  // Stored after a failure as well: if the pre matrix does not read, the node gets the received
  // flags with both of its former matrices, since the post matrix is then not tried.
  node->SetFlagsAndOffsets(static_cast<uint8_t>(flags), pre, post);
  if (!ok) reader->Fail(&kReadBase);
  return ok;
}

bool WriteTransformNode(BitWriter* writer, const TransformAttachment* node) { return WriteNode(writer, node, 0); }

// Sends no type code, so the reading side must already have a node of the same kind for
// ReadNodeFields. A follow node is turned away here without a message, before the code could pick
// an empty text from the table.
bool WriteNodeFields(BitWriter* writer, const TransformAttachment& node) {
  const int32_t code = node.GetKind();
  if (code < 1 || code > 6 || code == kEntityFollowAttachmentKind) return false;
  return WriteNodeBody(writer, node, code, 0);
}

// The kind comes from the given node, not from the stream. A node of another kind than the written
// one would take the bits for different fields.
bool ReadNodeFields(BitReader* reader, TransformAttachment* node) {
  const int32_t code = node != nullptr ? node->GetKind() : 0;
  if (code < 1 || code > 6 || code == kEntityFollowAttachmentKind) return false;
  return ReadNodeBody(reader, node, code, 0);
}

bool ReadTransformNode(BitReader* reader, AttachmentRef* out) { return ReadNode(reader, out, 0); }

bool WriteNodeValue(BitWriter* writer, const TransformLink& value) {
  return WriteTransformNode(writer, value.attachment.Get());
}

bool ReadNodeValue(BitReader* reader, TransformLink* value) {
  AttachmentRef node;
  const bool ok = ReadTransformNode(reader, &node);
  // Set whatever the result: a sender's empty value arrives as code 0, which clears the attachment
  // here while the function returns false.
  value->SetAttachment(std::move(node), false);
  return ok;
}

void RegisterNodeValueSerializers() {
  RegisterValueSerializer(kMatrixValueHash, &WriteMatrixValue, &ReadMatrixValue, 0xffffffffu);
  // Effect values are request events of the effect gameplay module, whose
  // start-up registers their stream functions (RegisterRequestEventStreamFunctions).
  RegisterValueSerializer(kNodeValueHash, &WriteNodeScriptValue, &ReadNodeScriptValue, 0xffffffffu);
}

// Enters the caller's functions under the same hash that RegisterNodeValueSerializers uses for the
// matrix pair above. The write and read functions given must agree on their bits with each other
// and with the peer's.
void RegisterMatrixValueSerializer(ValueWriteCallback write, ValueReadCallback read) {
  RegisterValueSerializer(kMatrixValueHash, write, read, 0xffffffffu);
}

void RegisterEffectValueSerializer(ValueWriteCallback write, ValueReadCallback read) {
  RegisterValueSerializer(kEffectValueHash, write, read, 0xffffffffu);
}

void RegisterNodeValueSerializer(ValueWriteCallback write, ValueReadCallback read) {
  RegisterValueSerializer(kNodeValueHash, write, read, 0xffffffffu);
}

}  // namespace engine
