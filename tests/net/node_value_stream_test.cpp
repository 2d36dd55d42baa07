/*
 * Writes transform nodes, boxed matrices and effect values into a memory buffer and reads them
 * back, checking bit counts, what a destination keeps and which input is refused. The first
 * argument of BitStreamBuffer is the stream mode: in mode 1 each field is preceded by an 8-bit
 * tag, in mode 0 fields stand alone, and the expected sizes follow from that. A node travels as a
 * type code, a flag byte, the offset matrices the flags select and then the fields of its kind.
 * Error texts, value serializers and effect types live in global registries, so tests clear or
 * restore what they touch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "core/entity/attachment_script.h"
#include "core/entity/relative_attachments.h"
#include "core/entity/transform_link.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/reflection/effect_type_registry.h"
#include "engine/log_capture.h"
#include "net/replication/effect_value_stream.h"
#include "net/replication/transform_node_stream.h"
#include "tests/core/entity_script_support.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using testing_support::BitStreamBuffer;

// The error texts outlive a stream, so they are cleared after each test; otherwise a later test
// could find the message of an earlier refusal.
class NodeStreamTest : public ::testing::Test {
 protected:
  ~NodeStreamTest() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  EntityScriptFixture script;
};

// Takes over the reference a New function or `new` hands out, so no test has to release a node
// itself.
AttachmentRef Adopt(TransformAttachment* a) { return AttachmentRef::Adopt(a); }

TEST_F(NodeStreamTest, TheBasePartCarriesTheFlagByteAndTheMatricesItSelects) {
  AttachmentRef plain = Adopt(NewTargetlessObjectAttachment());
  BitStreamBuffer s(1, 1024);
  ASSERT_TRUE(WriteTransformNode(&s.writer, plain.Get()));
  // The code ranges from 0 to 11 and takes 4 bits, the flags take 8, and each has a tag of 8 bits:
  // 28 bits in all. A targetless object node adds no field of its own.
  EXPECT_EQ(s.writer.BitsWritten(), (8 + 4) + (8 + 8));  // code and flags, two tags

  AttachmentRef offset = Adopt(NewTargetlessObjectAttachment());
  // The bool picks the side: true sets the offset that PreOffset returns, false the one PostOffset
  // returns.
  offset->SetOffsetMatrix(Matrix4::Translation({1, 2, 3}), true);
  offset->SetOffsetMatrix(Matrix4::Translation({4, 5, 6}), false);
  offset->SetOverrideTranslation({7, 8, 9});
  BitStreamBuffer t(1, 1024);
  ASSERT_TRUE(WriteTransformNode(&t.writer, offset.Get()));
  // Each offset adds a tag and 16 floats of 32 bits, so the total is 28 + 520 + 520 = 1068 bits.
  // The override set above adds nothing.
  EXPECT_EQ(t.writer.BitsWritten(), (8 + 4) + (8 + 8) + (8 + 512) + (8 + 512));
  BitReader r = t.Reader();
  AttachmentRef back;
  ASSERT_TRUE(ReadTransformNode(&r, &back));
  EXPECT_EQ(back->GetKind(), kObjectAttachmentKind);
  EXPECT_EQ(back->GetTargetObject(), nullptr);
  EXPECT_EQ(back->Flags(), offset->Flags());
  EXPECT_EQ(back->PreOffset().GetTranslation().y, 2.0f);
  EXPECT_EQ(back->PostOffset().GetTranslation().z, 6.0f);
  // The override does not travel: the received node keeps the identity.
  EXPECT_EQ(back->Override().GetTranslation().x, 0.0f);
}

TEST_F(NodeStreamTest, KindFieldsTravelAndKindsWithoutAStreamFormFail) {
  // Kind 1 without a node sends 0xffff.
  AttachmentRef model = Adopt(new ModelNodeAttachment());
  BitStreamBuffer a(0);
  ASSERT_TRUE(WriteTransformNode(&a.writer, model.Get()));
  // Mode 0 has no tags: 4 bits of code, 8 of flags and 16 of node index make 28.
  EXPECT_EQ(a.writer.BitsWritten(), 4 + 8 + 16);
  // The index starts at bit 12, halfway through byte 1, and bits fill a byte from the lowest up.
  // The upper half of byte 1 gives 0x0f and the lower half of byte 2 gives 0xf0, which together
  // form the first eight index bits, 0xff.
  EXPECT_EQ(a.bytes[1] >> 4 | (a.bytes[2] << 4 & 0xff), 0xff);
  BitReader ra = a.Reader();
  AttachmentRef back;
  ASSERT_TRUE(ReadTransformNode(&ra, &back));
  EXPECT_EQ(back->GetKind(), kModelNodeAttachmentKind);
  EXPECT_EQ(back->GetNode(), nullptr);

  // Kind 3: an id past [0, 2] is clamped.
  AttachmentRef view = Adopt(NewViewAttachment(5));
  BitStreamBuffer b(1);
  ASSERT_TRUE(WriteTransformNode(&b.writer, view.Get()));
  BitReader rb = b.Reader();
  ASSERT_TRUE(ReadTransformNode(&rb, &back));
  // Starts outside the valid range, so a 2 below can only come from the received node.
  int32_t id = -1;
  ASSERT_TRUE(GetViewAttachmentIndex(back.Get(), &id));
  EXPECT_EQ(id, 2);

  // Kind 4: the fixed matrix.
  AttachmentRef fixed = Adopt(NewFixedAttachment(Matrix4::Translation({3, 4, 5})));
  BitStreamBuffer c(1, 1024);
  ASSERT_TRUE(WriteTransformNode(&c.writer, fixed.Get()));
  BitReader rc = c.Reader();
  ASSERT_TRUE(ReadTransformNode(&rc, &back));
  Matrix4 m;
  ASSERT_TRUE(GetFixedAttachmentMatrix(back.Get(), &m));
  EXPECT_EQ(m.GetTranslation().y, 4.0f);

  // Kind 5 cannot travel: the writer stops after the code; a stream that
  // carries it leaves an empty kind-5 node.
  AttachmentRef follow = Adopt(NewEntityFollowAttachment(nullptr));
  BitStreamBuffer d(1);
  EXPECT_FALSE(WriteTransformNode(&d.writer, follow.Get()));
  // The code is already in the stream when the writer gives up, so a failed write does not leave
  // the buffer as it was.
  EXPECT_EQ(d.writer.BitsWritten(), 8 + 4);
  BitStreamBuffer e(1);
  // Written by hand because the writer refuses this kind. Key and range have to be those of the
  // type code, or the reader would not take the field for one.
  e.writer.WriteRangedInt(FieldKey::Make(0xab65b6d8u), 0, 11, kEntityFollowAttachmentKind);
  BitReader re = e.Reader();
  EXPECT_FALSE(ReadTransformNode(&re, &back));
  // The failed read has still replaced the fixed node that `back` held, unlike the codes below,
  // which leave the output alone.
  EXPECT_EQ(back->GetKind(), kEntityFollowAttachmentKind);

  // Codes 0 and 7 to 11: both sides fail without a message; `out` is kept.
  AttachmentRef kept = Adopt(NewFixedAttachment(Matrix4::Identity()));
  for (int32_t code : {0, 7, 8, 9, 10, 11}) {
    // Emptied in each round, so a length of 0 at the end speaks for this code alone.
    ClearWriterErrorText();
    ClearReaderErrorText();
    AttachmentRef split = Adopt(code == 7 ? NewSplitPoseAttachment(nullptr, nullptr) : NewTargetlessObjectAttachment());
    // The writer is tried with a kind 7 node; the other codes are put into the stream by hand and
    // tried on the reader.
    if (code == 7) {
      BitStreamBuffer w(1);
      EXPECT_FALSE(WriteTransformNode(&w.writer, split.Get()));
      EXPECT_EQ(GetWriterErrorTextLength(), 0);
    }
    BitStreamBuffer f(1);
    f.writer.WriteRangedInt(FieldKey::Make(0xab65b6d8u), 0, 11, code);
    BitReader rf = f.Reader();
    AttachmentRef out = kept;
    EXPECT_FALSE(ReadTransformNode(&rf, &out)) << code;
    EXPECT_EQ(out.Get(), kept.Get()) << code;
    EXPECT_EQ(GetReaderErrorTextLength(), 0) << code;
  }
}

// A chain of `depth` look-at nodes whose innermost children are fixed nodes.
ScriptRef LookAtChain(int32_t depth) {
  // One leaf serves as the focus of each level and as the innermost eye. A depth of 2 gives
  // lookAt(lookAt(leaf, leaf), leaf), and a depth of 0 gives the leaf itself.
  ScriptRef leaf;
  EXPECT_TRUE(NewNodeAttachmentObject(Adopt(NewFixedAttachment(Matrix4::Translation({1, 0, 0}))).Get(), &leaf));
  ScriptRef current = leaf;
  for (int32_t i = 0; i < depth; ++i) {
    ScriptRef next;
    // The temporary reference ends with this statement, so the new script object has to hold the
    // node by a reference of its own.
    EXPECT_TRUE(NewNodeAttachmentObject(Adopt(NewLookAtAttachment(current.Get(), leaf.Get())).Get(), &next));
    current = next;
  }
  return current;
}

TEST_F(NodeStreamTest, LookAtNodesCarryTheirChildrenUpToTheDepthLimit) {
  // The limit counts look-at levels: the fixed leaf below the last permitted level is still
  // accepted.
  const ScriptRef value = LookAtChain(kMaxNodeDepth);
  BitStreamBuffer s(1, 64 * 1024);
  ASSERT_TRUE(WriteNodeValue(&s.writer, *TransformLink::Of(value)));
  ScriptRef received;
  // ReadNodeValue fills the link of an object that already exists, so an empty one is made first.
  ASSERT_TRUE(NewEmptyNodeAttachmentObject(&received));
  BitReader r = s.Reader();
  ASSERT_TRUE(ReadNodeValue(&r, TransformLink::Of(received))) << GetReaderErrorText();
  TransformAttachment* node = TransformLink::Of(received)->attachment.Get();
  // Follows the eye, the side on which the chain is nested; the focus is a fixed leaf on each
  // level.
  for (int32_t i = 0; i < kMaxNodeDepth; ++i) {
    ASSERT_EQ(node->GetKind(), kLookAtAttachmentKind) << i;
    ScriptObject* eye = nullptr;
    ScriptObject* focus = nullptr;
    ASSERT_TRUE(GetLookAtTargets(node, &eye, &focus));
    EXPECT_EQ(TransformLinkAttachmentOf(focus)->GetKind(), kFixedAttachmentKind);
    node = TransformLinkAttachmentOf(eye);
  }
  EXPECT_EQ(node->GetKind(), kFixedAttachmentKind);

  // One more level is refused on both sides.
  const ScriptRef deeper = LookAtChain(kMaxNodeDepth + 1);
  BitStreamBuffer w(1, 64 * 1024);
  EXPECT_FALSE(WriteNodeValue(&w.writer, *TransformLink::Of(deeper)));
  BitStreamBuffer crafted(1, 64 * 1024);
  // Writes one look-at header more than the limit allows, each a code and a flag byte of 0 that
  // selects no matrix. The eye is read first, so each header becomes the eye of the one before it,
  // and the reader goes one level too deep.
  for (int32_t i = 0; i <= kMaxNodeDepth; ++i) {
    crafted.writer.WriteRangedInt(FieldKey::Make(0xab65b6d8u), 0, 11, kLookAtAttachmentKind);
    crafted.writer.WriteInt32B(FieldKey::Make(0x28427661u), 8, 0);
  }
  BitReader rc = crafted.Reader();
  EXPECT_FALSE(ReadNodeValue(&rc, TransformLink::Of(received)));
  // The refusal marks the stream as well as returning false, so code that checks only the flag
  // notices it too.
  EXPECT_NE(rc.errorFlag, 0);
}

// A node whose kind both ends know travels without its type code, and is
// read into a node of that kind in place.
TEST_F(NodeStreamTest, ANodeOfAKnownKindTravelsWithoutItsCode) {
  AttachmentRef fixed = Adopt(NewFixedAttachment(Matrix4::Translation({3, 4, 5})));
  fixed->SetOffsetMatrix(Matrix4::Translation({1, 2, 3}), true);
  BitStreamBuffer a(1, 2048);
  ASSERT_TRUE(WriteNodeFields(&a.writer, *fixed.Get()));
  // That is 16 + 520 + 520 = 1056 bits, 12 fewer than with the tagged code in front.
  EXPECT_EQ(a.writer.BitsWritten(), (8 + 8) + (8 + 512) + (8 + 512));  // flags, pre, fixed matrix
  // The stream does not name the kind, so the caller has to supply a node of the right one; its
  // old matrix is replaced in place.
  AttachmentRef into = Adopt(NewFixedAttachment(Matrix4::Identity()));
  BitReader ra = a.Reader();
  ASSERT_TRUE(ReadNodeFields(&ra, into.Get()));
  Matrix4 m;
  ASSERT_TRUE(GetFixedAttachmentMatrix(into.Get(), &m));
  EXPECT_EQ(m.GetTranslation().y, 4.0f);
  EXPECT_EQ(into->PreOffset().GetTranslation().z, 3.0f);

  // A look-at node's children go into the two values the node holds.
  const ScriptRef chain = LookAtChain(1);
  BitStreamBuffer b(1, 4096);
  ASSERT_TRUE(WriteNodeFields(&b.writer, *TransformLinkAttachmentOf(chain.Get())));
  ScriptRef eye, focus;
  // Both start empty and end up as fixed nodes, so the kinds of the children do come from the
  // stream; only the outer kind is left out.
  ASSERT_TRUE(NewEmptyNodeAttachmentObject(&eye));
  ASSERT_TRUE(NewEmptyNodeAttachmentObject(&focus));
  AttachmentRef lookAt = Adopt(NewLookAtAttachment(eye.Get(), focus.Get()));
  BitReader rb = b.Reader();
  ASSERT_TRUE(ReadNodeFields(&rb, lookAt.Get())) << GetReaderErrorText();
  ASSERT_NE(TransformLinkAttachmentOf(eye.Get()), nullptr);
  EXPECT_EQ(TransformLinkAttachmentOf(eye.Get())->GetKind(), kFixedAttachmentKind);
  EXPECT_EQ(TransformLinkAttachmentOf(focus.Get())->GetKind(), kFixedAttachmentKind);

  // Kinds without a body form write and read nothing.
  AttachmentRef follow = Adopt(NewEntityFollowAttachment(nullptr));
  BitStreamBuffer c(1);
  EXPECT_FALSE(WriteNodeFields(&c.writer, *follow.Get()));
  BitReader rc = c.Reader();
  EXPECT_FALSE(ReadNodeFields(&rc, follow.Get()));
  // Nothing is written here, whereas WriteTransformNode leaves its 12 bits of tag and code before
  // it fails on this kind.
  EXPECT_EQ(c.writer.BitsWritten(), 0);
  EXPECT_EQ(rc.BitsRead(), 0);
}

// A node value made in a class the caller names, by that class's VM or a
// given one, holds its node as one of the node class does; a class without
// room for the link, or none, makes nothing.
TEST_F(NodeStreamTest, NodeValuesCanBeMadeInAClassTheCallerNames) {
  ClassRef other = script.vm.CreateClass("OtherNode");
  // The class has to report room for a native part, since the link to the node is kept there.
  // TinyNode below sets no size callback and is refused for that.
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  other->SetCallbacks(&partSize, nullptr, nullptr);
  AttachmentRef fixed = Adopt(NewFixedAttachment(Matrix4::Translation({0, 2, 0})));
  // One function finds the VM through the class, the other is handed the VM and its allocator;
  // both must give the same result.
  for (const bool givenVm : {false, true}) {
    ScriptRef made;
    ASSERT_TRUE(givenVm ? NewNodeAttachmentObjectWith(&script.vm, script.vm.ObjectAllocator(), other, fixed.Get(), &made)
                        : NewNodeAttachmentObjectInClass(other, fixed.Get(), &made));
    EXPECT_EQ(ScriptVm::ClassOfObject(made.Get()), other.Get());
    // The same pointer, not an equal node: the object shares the node it was given.
    EXPECT_EQ(TransformLinkAttachmentOf(made.Get()), fixed.Get());
    BitStreamBuffer s(1, 2048);
    EXPECT_TRUE(WriteNodeValue(&s.writer, *ResolveTransformLinkObject(made.Get())));
  }
  ClassRef tiny = script.vm.CreateClass("TinyNode");
  // Starts out holding a live vector, so the null check after the failed call shows that the
  // output is cleared and not merely left alone.
  ScriptRef none = script.Vector({1, 2, 3});
  EXPECT_FALSE(NewNodeAttachmentObjectInClass(tiny, fixed.Get(), &none));
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_FALSE(NewNodeAttachmentObjectInClass(ClassRef(), fixed.Get(), &none));
  EXPECT_FALSE(NewNodeAttachmentObjectWith(nullptr, nullptr, other, fixed.Get(), &none));
}

TEST_F(NodeStreamTest, TheRegisteredSerializersCarryNodeValuesAndRefuseForeignObjects) {
  RegisterNodeValueSerializers();
  const ValueSerializer* node = FindValueSerializer(kNodeValueHash);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(FindValueSerializer(kMatrixValueHash), nullptr);
  ScriptRef sent;
  ASSERT_TRUE(NewNodeAttachmentObject(Adopt(NewFixedAttachment(Matrix4::Translation({0, 7, 0}))).Get(), &sent));
  BitStreamBuffer s(1, 1024);
  // A serializer is passed to its own callback, which gives the callback access to the entry's
  // userValue.
  ASSERT_TRUE(node->write(&s.writer, ScriptValue::FromObject(sent.Get()), *node));
  ScriptRef received;
  ASSERT_TRUE(NewEmptyNodeAttachmentObject(&received));
  // The value refers to the object made above, and the read fills that object, so the result is
  // visible through `received`.
  ScriptValue into = ScriptValue::FromObject(received.Get());
  BitReader r = s.Reader();
  ASSERT_TRUE(node->read(&r, &into, *node));
  Matrix4 m;
  ASSERT_TRUE(GetFixedAttachmentMatrix(TransformLinkAttachmentOf(received.Get()), &m));
  EXPECT_EQ(m.GetTranslation().y, 7.0f);

  const ScriptRef matrix = script.Matrix(Matrix4::Identity());
  BitStreamBuffer t(1);
  EXPECT_FALSE(node->write(&t.writer, ScriptValue::FromObject(matrix.Get()), *node));
  EXPECT_FALSE(node->write(&t.writer, ScriptValue::FromObject(nullptr), *node));
  // Both refusals come before the first bit, so a foreign object or a null leaves the stream as it
  // was.
  EXPECT_EQ(t.writer.BitsWritten(), 0);
}

TEST_F(NodeStreamTest, ACallersSerializerTakesTheValueTypesPlace) {
  // Lambdas without captures convert to plain function pointers, so the registered entry can be
  // compared with them below.
  const ValueWriteCallback write = [](BitWriter*, const ScriptValue&, const ValueSerializer&) { return true; };
  const ValueReadCallback read = [](BitReader*, ScriptValue*, const ValueSerializer&) { return true; };
  using Registration = void (*)(ValueWriteCallback, ValueReadCallback);
  for (const auto& [hash, registration] : {std::pair<uint32_t, Registration>{kMatrixValueHash, &RegisterMatrixValueSerializer},
                                           {kEffectValueHash, &RegisterEffectValueSerializer},
                                           {kNodeValueHash, &RegisterNodeValueSerializer}}) {
    const ValueSerializer* before = FindValueSerializer(hash);
    // The old entry is copied out before the registration, because `before` points at an entry
    // that the new registration may overwrite.
    const ValueWriteCallback oldWrite = before != nullptr ? before->write : nullptr;
    const ValueReadCallback oldRead = before != nullptr ? before->read : nullptr;
    const uint32_t oldUser = before != nullptr ? before->userValue : 0xffffffffu;
    registration(write, read);
    const ValueSerializer* now = FindValueSerializer(hash);
    ASSERT_NE(now, nullptr) << hash;
    EXPECT_EQ(now->write, write) << hash;
    EXPECT_EQ(now->read, read) << hash;
    // The serializer table outlasts this test. A previous entry is put back with its user value;
    // where there was none, the test's entry is removed so that its empty callbacks serve no later
    // test.
    if (oldWrite != nullptr) {
      RegisterValueSerializer(hash, oldWrite, oldRead, oldUser);
    } else {
      UnregisterValueSerializer(hash);
    }
  }
}

// A peer's matrix with a NaN or an infinity in it: the read fails with the
// stream marked, and nothing that follows the node takes the value.
TEST_F(NodeStreamTest, MatricesThatAreNotFiniteAreRefused) {
  RegisterNodeValueSerializers();
  const ValueSerializer* node = FindValueSerializer(kNodeValueHash);
  const ValueSerializer* matrix = FindValueSerializer(kMatrixValueHash);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(matrix, nullptr);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
    Matrix4 poisoned = Matrix4::Translation({0, 1, 0});
    // One bad element out of sixteen has to be enough for a refusal; the others stay finite.
    poisoned.m[3][1] = bad;
    AttachmentRef fixed = Adopt(NewFixedAttachment(poisoned));
    AttachmentRef offset = Adopt(NewTargetlessObjectAttachment());
    offset->SetOffsetMatrix(poisoned, false);
    // The bad matrix takes two routes: as the fixed node's own field, and as the post offset in
    // the part that nodes of different kinds share.
    for (const AttachmentRef* sent : {&fixed, &offset}) {
      ScriptRef value;
      ASSERT_TRUE(NewNodeAttachmentObject(sent->Get(), &value));
      BitStreamBuffer s(1, 1024);
      // The write succeeds, as the check for finite numbers is made on the receiving side.
      ASSERT_TRUE(node->write(&s.writer, ScriptValue::FromObject(value.Get()), *node));
      ScriptRef received;
      ASSERT_TRUE(NewEmptyNodeAttachmentObject(&received));
      ScriptValue into = ScriptValue::FromObject(received.Get());
      BitReader r = s.Reader();
      EXPECT_FALSE(node->read(&r, &into, *node));
      EXPECT_NE(r.errorFlag, 0);
      EXPECT_NE(std::string_view(GetReaderErrorText()).find("not finite"), std::string_view::npos);
      const TransformAttachment* got = TransformLinkAttachmentOf(received.Get());
      // A node may or may not have been installed when the read failed. Either is accepted, as
      // long as an installed one holds no bad number.
      if (got != nullptr) {
        // An object node has no fixed matrix for the getter to return, so `m` needs a finite value
        // to begin with.
        Matrix4 m = Matrix4::Identity();
        GetFixedAttachmentMatrix(got, &m);
        EXPECT_TRUE(IsFiniteMatrix(m));
        EXPECT_TRUE(IsFiniteMatrix(got->PostOffset()));
      }
      ClearReaderErrorText();
    }
    // A boxed matrix value keeps what it held.
    const ScriptRef sentMatrix = script.Matrix(poisoned);
    BitStreamBuffer t(1, 1024);
    ASSERT_TRUE(matrix->write(&t.writer, ScriptValue::FromObject(sentMatrix.Get()), *matrix));
    const ScriptRef held = script.Matrix(Matrix4::Identity());
    ScriptValue into = ScriptValue::FromObject(held.Get());
    BitReader r = t.Reader();
    EXPECT_FALSE(matrix->read(&r, &into, *matrix));
    // The destination began as the identity, whose element here is 0, so the refused matrix has
    // not been copied in.
    EXPECT_EQ(GetBoxedMatrixOf(held.Get())->m[3][1], 0.0f);
    ClearReaderErrorText();
  }
}

class EffectValueStreamTest : public ::testing::Test {
 protected:
  ~EffectValueStreamTest() override {
    // Also runs after tests that did not register the name or have already removed it.
    EffectTypeRegistry::Get().Unregister("spark", Spark());
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // Gives a unique address to use as a descriptor. There is no descriptor object behind it, so it
  // may be compared but must not be dereferenced.
  static const EffectDescriptorBase* Spark() {
    static const int marker = 0;
    return reinterpret_cast<const EffectDescriptorBase*>(&marker);
  }
};

TEST_F(EffectValueStreamTest, ValuesRoundTripAndUnsetMembersStayAsTheDestinationHeldThem) {
  EffectTypeRegistry::Get().Register("spark", Spark());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A negative number and NaN both mean unset, so the destination keeps its 7; 2.5 is set and
  // replaces it.
  for (float optional : {-1.0f, nan, 2.5f}) {
    EffectValue value;
    value.descriptor = Spark();
    value.placement.optional = optional;
    value.placement.anchor.index16 = 65535;
    value.placement.anchor.index8 = 255;
    value.placement.first = {1, 2, 3};
    value.valueB = 9.0f;
    BitStreamBuffer s(1);
    ASSERT_TRUE(WriteEffectValue(&s.writer, value));
    EffectValue held;
    held.placement.optional = 7.0f;
    held.placement.anchor.index16 = 12;
    held.placement.anchor.index8 = 3;
    BitReader r = s.Reader();
    ASSERT_TRUE(ReadEffectValue(&r, &held)) << GetReaderErrorText();
    // The reader has to consume exactly what was written, or whatever follows in the stream would
    // be read from the wrong bit.
    EXPECT_EQ(r.BitsRead(), s.writer.BitsWritten());
    EXPECT_EQ(held.placement.optional, optional == 2.5f ? 2.5f : 7.0f) << optional;
    EXPECT_EQ(held.placement.anchor.index16, 12);  // 0xffff keeps the destination's
    // 255 is eight set bits, which the reader takes as a signed number. Unlike index16, index8 has
    // no value here that keeps the destination's 3.
    EXPECT_EQ(held.placement.anchor.index8, -1);
    EXPECT_EQ(held.placement.anchor.flags & EffectAnchor::ReceivedFlag, EffectAnchor::ReceivedFlag);
    EXPECT_EQ(held.placement.first.y, 2.0f);
    EXPECT_EQ(held.descriptor, Spark());
    EXPECT_EQ(held.valueB, 9.0f);
  }
  // The optional float costs its presence bit alone when unset.
  EffectValue unset;
  EffectValue set;
  set.placement.optional = 0.5f;
  BitStreamBuffer a(0);
  BitStreamBuffer b(0);
  ASSERT_TRUE(WriteEffectValue(&a.writer, unset));
  ASSERT_TRUE(WriteEffectValue(&b.writer, set));
  // Mode 0 has no tags and the presence bit is in both streams, so the float itself is the whole
  // difference.
  EXPECT_EQ(b.writer.BitsWritten() - a.writer.BitsWritten(), 32);

  // A negative index16 arrives as 0xffff too; an unknown name gives no
  // descriptor and a warning, the read goes on.
  EffectValue negative;
  negative.placement.anchor.index16 = -1;
  BitStreamBuffer c(1);
  ASSERT_TRUE(WriteEffectValue(&c.writer, negative));
  // Removed between write and read, so the name can no longer be looked up. The target starts with
  // a descriptor to show that the failed lookup sets it to null.
  EffectTypeRegistry::Get().Unregister("spark", Spark());
  EffectValue target;
  target.placement.anchor.index16 = 4;
  target.descriptor = Spark();
  BitReader rc = c.Reader();
  ASSERT_TRUE(ReadEffectValue(&rc, &target));
  EXPECT_EQ(target.placement.anchor.index16, 4);
  EXPECT_EQ(target.descriptor, nullptr);
}

TEST_F(EffectValueStreamTest, NumbersThatAreNotFiniteAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each case puts the bad number into a single member of an otherwise default value, so a failure
  // names the member whose check is missing.
  struct Case {
    const char* what;
    void (*poison)(EffectValue*, float);
  };
  const Case cases[] = {
      {"anchor offset", [](EffectValue* v, float f) { v->placement.anchor.offset.y = f; }},
      {"anchor scalar", [](EffectValue* v, float f) { v->placement.anchor.scalar = f; }},
      {"first", [](EffectValue* v, float f) { v->placement.first.z = f; }},
      {"second", [](EffectValue* v, float f) { v->placement.second.x = f; }},
      {"value A", [](EffectValue* v, float f) { v->valueA = f; }},
      {"value B", [](EffectValue* v, float f) { v->valueB = f; }},
  };
  for (const Case& c : cases) {
    for (float bad : {nan, inf}) {
      EffectValue value;
      c.poison(&value, bad);
      BitStreamBuffer s(1);
      ASSERT_TRUE(WriteEffectValue(&s.writer, value));
      EffectValue held;
      BitReader r = s.Reader();
      EXPECT_FALSE(ReadEffectValue(&r, &held)) << c.what;
      EXPECT_NE(r.errorFlag, 0) << c.what;
      EXPECT_NE(std::string_view(GetReaderErrorText()).find("not finite"), std::string_view::npos) << c.what;
      // A refused read must not leave the bad number behind in the destination either, whichever
      // member carried it.
      EXPECT_TRUE(IsFinite(held.placement.anchor.offset) && std::isfinite(held.placement.anchor.scalar) &&
                  IsFinite(held.placement.first) && IsFinite(held.placement.second) && std::isfinite(held.valueA) &&
                  std::isfinite(held.valueB))
          << c.what;
      ClearReaderErrorText();
    }
  }
  // The optional float: NaN is how the writer says unset; an infinity
  // travels as set and is refused.
  EffectValue value;
  value.placement.optional = inf;
  BitStreamBuffer s(1);
  ASSERT_TRUE(WriteEffectValue(&s.writer, value));
  EffectValue held;
  BitReader r = s.Reader();
  EXPECT_FALSE(ReadEffectValue(&r, &held));
  // -1 is the default of an unset optional, so the infinity was not stored.
  EXPECT_EQ(held.placement.optional, -1.0f);
}

TEST_F(EffectValueStreamTest, AnchorIndicesResolveInTheContainerAndANegativeOneMarksTheStream) {
  // Made-up addresses that are only compared; no object stands behind them.
  CompositeObject* objects[2] = {reinterpret_cast<CompositeObject*>(0x10), reinterpret_cast<CompositeObject*>(0x20)};
  const EffectObjectList list{objects, 2};
  struct Case {
    uint32_t index;
    CompositeObject* expected;
    bool ok;
  };
  // The list has two entries. Index 1 finds the second, index 2 lies past the end and gives null
  // without an error, and 0xffff, which is -1, means no object. 0x8000 and 0xfffe are -32768 and
  // -2 as signed 16-bit numbers, and these mark the stream.
  for (const Case& c : {Case{1, objects[1], true}, Case{2, nullptr, true}, Case{0xffff, nullptr, true},
                      Case{0x8000, nullptr, false}, Case{0xfffe, nullptr, false}}) {
    EffectAnchor anchor;
    anchor.offset = {1, 1, 1};
    BitStreamBuffer s(1);
    ASSERT_TRUE(WriteEffectAnchor(&s.writer, anchor));
    // Patch the anchor index: the last 16 bits written.
    const int32_t at = s.writer.BitsWritten() - 16;
    for (int32_t bit = 0; bit < 16; ++bit) {
      const int32_t p = at + bit;
      // Bit p lies in byte p / 8 at position p % 8, counted from the lowest: bit 13 is in byte 1
      // under mask 0x20. The index's own bits go in lowest first as well.
      const uint8_t mask = static_cast<uint8_t>(1u << (p & 7));
      s.bytes[static_cast<size_t>(p >> 3)] =
          static_cast<uint8_t>((c.index >> bit & 1u) != 0 ? s.bytes[static_cast<size_t>(p >> 3)] | mask
                                                           : s.bytes[static_cast<size_t>(p >> 3)] & ~mask);
    }
    EffectAnchor read;
    read.container = &list;
    // Starts as a valid object, so a null result shows that the read cleared it.
    read.anchorObject = objects[0];
    BitReader r = s.Reader();
    EXPECT_EQ(ReadEffectAnchor(&r, &read), c.ok) << c.index;
    EXPECT_EQ(r.errorFlag != 0, !c.ok) << c.index;
    // After a refusal the test makes no claim about which object the anchor holds.
    if (c.ok) {
      EXPECT_EQ(read.anchorObject, c.expected) << c.index;
    }
  }
}

}  // namespace
}  // namespace engine
