/*
 * Checks class lookup by name and by hash, signature digests, queued member calls, native payloads
 * and the buffer that records message bytes. Expected hashes are worked out a second time in the
 * tests, from the raw mixing steps or from HashData, so a change in what is hashed or in its order
 * shows as a mismatch. Queued calls take effect at Pump, so reference counts are checked on both
 * sides of it. The buffer test needs no script classes and stands outside the fixture.
 */
#include "net/session/class_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/hash.h"
#include "net/session/net_containers.h"
#include "net/session/path_text.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;
using platform::MethodMember;

class ClassLookupTest : public testing_support::ScriptFixture {};

TEST_F(ClassLookupTest, ClassesByNameHashTheZeroAndSignedBytes) {
  const ClassRef built = environment_.BuildClass("Rover");
  EXPECT_EQ(FindScriptClassByName(&environment_, "Rover").Get(), built.Get());
  EXPECT_EQ(FindScriptClassByName(&environment_, "Rover!", 5).Get(), built.Get()) << "an explicit length";
  EXPECT_FALSE(FindScriptClassByName(&environment_, "Rove"));
  const char high[] = {'R', static_cast<char>(0xe9), 0};
  const ClassRef accented = environment_.BuildClass(high);
  uint32_t h = 0;
  // The closing zero is hashed as a third byte. Each byte is sign-extended before it is added, so
  // 0xe9 goes in as -23, that is 0xffffffe9, and not as 233.
  for (const signed char b : {static_cast<signed char>('R'), static_cast<signed char>(0xe9), static_cast<signed char>(0)}) {
    h += static_cast<uint32_t>(static_cast<int32_t>(b));
    h += h << 10;
    h ^= h >> 6;
  }
  // These three mixes run once, after the last byte.
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  EXPECT_EQ(accented->NameHash(), h) << "a byte above 0x7f counts as negative";
  EXPECT_EQ(FindScriptClassByName(&environment_, high).Get(), accented.Get());

  // The type is made from the hash alone and still reports the name, so the hash has to lead back
  // to the class.
  const ScriptType type = MakeClassObjectType(NameHash("Rover"));
  EXPECT_EQ(type.Kind(), ScriptTypeKind::Object);
  EXPECT_STREQ(type.Name(), "Rover");
  EXPECT_TRUE(built->IsFinalized());
  EXPECT_EQ(MakeClassObjectType(0x1234u).Kind(), ScriptTypeKind::None) << "an unknown hash gives an empty type";
}

TEST_F(ClassLookupTest, SignatureDigestsFollowParametersAndReplicatedMembers) {
  // Continues a running digest, so nested calls read from the inside out: text(text(d, "a"), "b")
  // hashes "a", then "b".
  auto text = [](uint32_t digest, std::string_view s) { return HashData(digest, s.data(), s.size()); };
  MemberInfo method;
  method.name = "fire";
  method.kind = MethodMember;
  uint32_t digest = 0;
  ComputeSignatureDigest(nullptr, method, &digest);
  EXPECT_EQ(digest, text(0, "fire"));

  method.parameters.push_back({EngineString("count"), ScriptType::Int()});
  method.parameters.push_back({EngineString("power"), ScriptType::Float()});
  // The digest is read as well as written. Without this reset the second result would continue
  // from the first.
  digest = 0;
  ComputeSignatureDigest(nullptr, method, &digest);
  uint32_t expected = text(0, "fire");
  expected = text(text(expected, "count"), "count");
  // The whole sequence is fire, count, count, power, power and the float's type name: an int adds
  // no type name, a float does.
  expected = text(text(text(expected, "power"), "power"), ScriptType::Float().Name());
  EXPECT_EQ(digest, expected);

  // A class nesting itself through a replicated member stops at itself.
  ClassLayout* layout = nullptr;
  const ClassRef node = Class("Node", &layout);
  layout->AddMember("hp", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("next", FieldMember, ScriptType::Object("Node")).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("local", FieldMember, ScriptType::Int());
  uint32_t nested = 0;
  // The digest takes "target", then Node's replicated members in layout order. "next" is a Node
  // again and adds just its name; "local" is not replicated and adds nothing.
  HashMemberType(node.Get(), "target", ScriptType::Object("Node"), &nested);
  EXPECT_EQ(nested, text(text(text(0, "target"), "hp"), "next"));
}

TEST_F(ClassLookupTest, DeferredMemberCallsRunOnLiveTargetsAndReleaseBoth) {
  const ClassRef unit = Class("Unit");
  ScriptVm::DeclareMember(unit->Scope(), NameHash("onHit"), nullptr);
  std::vector<ScriptObject*> seen;
  vm_.ImplementMember(unit->Scope(), NameHash("onHit"), [&seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
    // Any other argument count is recorded as null, which fails the comparison below without
    // reading argv.
    seen.push_back(argc == 1 ? argv[0].AsObject() : nullptr);
    return true;
  });
  const uint32_t handle = vm_.FindMember(unit->Scope(), NameHash("onHit")).handle;
  ScriptRef target = Object(unit);
  ScriptRef argument = Object(unit);
  ASSERT_TRUE(QueueMemberCall(&vm_, target.Get(), handle, argument.Get()));
  // One reference belongs to the local variable and one to the queued call, which keeps the
  // argument alive until the pump.
  EXPECT_EQ(argument->refCount, 2);
  vm_.EventQueue().Pump();
  EXPECT_EQ(seen, std::vector<ScriptObject*>{argument.Get()});
  EXPECT_EQ(argument->refCount, 1);

  ASSERT_TRUE(QueueMemberCall(&vm_, target.Get(), handle, argument.Get()));
  // The target dies between queuing and pumping, but its memory stays because the local reference
  // still holds it. Both counts must come back to 1, so a skipped call also has to release what it
  // held.
  vm_.KillObject(target.Get());
  vm_.EventQueue().Pump();
  EXPECT_EQ(seen.size(), 1u) << "a target destroyed after queuing is not called";
  EXPECT_EQ(argument->refCount, 1);
  EXPECT_EQ(target->refCount, 1);
}

TEST_F(ClassLookupTest, NativePayloadsOfLiveObjectsOnly) {
  const ClassRef unit = Class("Payloaded");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  unit->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef object = Object(unit);
  EXPECT_EQ(GetNativePayload(object), nullptr) << "no native part";
  int native = 0;
  // The part is a local int, so the object must not free it.
  ASSERT_TRUE(object->InstallNativePart(&kNoDestroy, &native));
  EXPECT_EQ(GetNativePayload(object), &native);
  object->flags = static_cast<uint16_t>(object->flags | ScriptObject::DestroyedFlag);
  EXPECT_EQ(GetNativePayload(object), nullptr) << "destroyed, though the part is still there";
  EXPECT_EQ(GetNativePayload(ScriptRef()), nullptr);
}

TEST(MessageBytesBufferTest, CommitsAppendRecordsAndSortOnceSortsAgainAfterACommit) {
  MessageBytesBuffer buffer;
  // Writes behind bytes.count, before the count covers those bytes, so it relies on capacity the
  // buffer already has. pendingStart must be set first; Commit puts it back to -1.
  auto commit = [&buffer](uint32_t handle, uint32_t sequence, uint16_t size) {
    buffer.pendingStart = buffer.bytes.count;
    MessageBytesBuffer::Pending pending{static_cast<uint8_t*>(buffer.bytes.items) + buffer.bytes.count, size};
    std::memset(pending.data, static_cast<int>(sequence), size);
    EXPECT_TRUE(buffer.Commit(handle, 1, sequence, &pending, 0));
    EXPECT_EQ(pending.data, nullptr);
  };
  commit(7, 9, 3);
  commit(7, 3, 2);
  EXPECT_EQ(buffer.pendingStart, -1);
  EXPECT_EQ(buffer.bytes.count, 5);
  buffer.SortOnce();
  ASSERT_EQ(buffer.records.count, 2);
  // Sorting reorders the records and leaves the bytes alone: sequence 3 moves to the front but
  // keeps offset 3, behind the three bytes of sequence 9.
  EXPECT_EQ(ArrayAt<MessageBytesRecord>(buffer.records, 0).sequence, 3u);
  EXPECT_EQ(ArrayAt<MessageBytesRecord>(buffer.records, 0).offset, 3);
  commit(7, 1, 1);
  EXPECT_EQ(buffer.sorted, 0);
  buffer.SortOnce();
  EXPECT_EQ(ArrayAt<MessageBytesRecord>(buffer.records, 0).sequence, 1u);

  MessageBytesBuffer::Pending none{nullptr, 4};
  EXPECT_FALSE(buffer.Commit(1, 0, 0, &none, 0)) << "nothing pending";
  // Four bytes from capacity - 1 would end three bytes past the capacity. The refused commit must
  // leave the record count at 3.
  buffer.pendingStart = buffer.bytes.capacity - 1;
  EXPECT_FALSE(buffer.Commit(1, 0, 0, &none, 0)) << "past the reserved room";
  EXPECT_EQ(buffer.records.count, 3);
}

}  // namespace
}  // namespace engine
