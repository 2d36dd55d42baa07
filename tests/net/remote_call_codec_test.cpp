/*
 * Checks how a remote call is packed into bits, read back and executed against a script class. The
 * fixture builds the class and derives a call entry from it; the tests then write and read calls,
 * feed the reader hand-made records that it must refuse, and run calls through an invoker of their
 * own. With an entry the method travels as a place in the entry's table, without one as a member
 * index, so both ends must be given the same choice. The invoker and the error texts live outside
 * the fixture, whose destructor resets them.
 */
#include "net/session/remote_call_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hash.h"
#include "net/session/path_text.h"
#include "tests/net/script_fixture.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::FieldMember;
using platform::MethodMember;

struct Stream : testing_support::BitStreamBuffer {
  explicit Stream(uint8_t mode) : BitStreamBuffer(mode, 256) {}
};

constexpr FieldKey kCall = FieldKey::Make(0xf017e49au);

// Six remote methods m0..m5 (method k takes k int arguments, at most 3),
// one plain method, and a field.
class RemoteCallCodecTest : public testing_support::ScriptFixture {
 protected:
  RemoteCallCodecTest() {
    ClassLayout* layout = nullptr;
    target = Class("Target", &layout);
    layout->AddMember("x", FieldMember, ScriptType::Int());
    // Members are numbered in the order they are added: x is 0, m0 to m5 are 1 to 6 and plain is
    // 7. The parameter counts come out as 0, 1, 2, 3, 3, 3.
    for (int k = 0; k < 6; ++k) {
      platform::MemberInfo& m =
          layout->AddMember(std::string("m").append(std::to_string(k)), MethodMember, ScriptType::Void());
      m.AddAttribute(net_attributes::RemoteMethod);
      for (int a = 0; a < std::min(k, 3); ++a)
        m.parameters.push_back({EngineString(std::string("a").append(std::to_string(a))), ScriptType::Int()});
    }
    layout->AddMember("plain", MethodMember, ScriptType::Void());
    entry.hostEntry = 1;
    BuildClassEntry(ClassOrObjectRef::FromClass(target), &entry);
  }
  ~RemoteCallCodecTest() override {
    SetRemoteCallInvoker(nullptr);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  RemoteCall CallOf(const FieldPath& path) {
    RemoteCall call;
    call.target = ClassOrObjectRef::FromClass(target);
    call.path = path;
    const MemberInfo* m = FindMemberAtPathOf(call.target, path);
    for (size_t i = 0; i < m->parameters.size(); ++i) call.arguments.push_back(ScriptValue::FromInt(static_cast<int32_t>(i + 7)));
    return call;
  }
  // A member step is the member index times two, which leaves the low bit clear: m3 is member 4,
  // so its step is 8.
  FieldPath MemberPath(std::string_view name) {
    FieldPath path;
    path.Push(static_cast<uint32_t>(platform::FindLayout(target.Get())->FindMember(name)) * 2);
    return path;
  }

  ClassRef target;
  NetClassEntry entry;
};

TEST_F(RemoteCallCodecTest, RecordsNameTheMethodByIndexOrMember) {
  ASSERT_EQ(entry.methodPaths.size(), 6u);
  const FieldPath fifth = entry.methodPaths[5];
  const RemoteCall call = CallOf(fifth);
  // The order of methodPaths is not assumed, so the sixth path may belong to a method with fewer
  // than three parameters; the expected sizes follow its own count.
  const int32_t arguments = static_cast<int32_t>(call.arguments.size());

  Stream withEntry(1);
  ASSERT_TRUE(WriteRemoteCall(kCall, &withEntry.writer, call, &entry));
  // The call tag takes 8 bits; the index, the count and each int then follow a key of 8 bits each.
  // With three arguments that is 8 + 14 + 14 + 120 = 156 bits.
  EXPECT_EQ(withEntry.writer.BitsWritten(), 8 + (8 + 6) + (8 + 6) + arguments * (8 + 32));
  BitReader r = withEntry.Reader();
  RemoteCall back;
  ASSERT_TRUE(ReadRemoteCall(target.Get(), kCall, &r, &back, &entry));
  EXPECT_TRUE(back.path == fifth);
  ASSERT_EQ(back.arguments.size(), call.arguments.size());
  if (arguments > 0) {
    EXPECT_EQ(back.arguments[0].AsInt(), 7);
  }

  Stream withoutEntry(1);
  ASSERT_TRUE(WriteRemoteCall(kCall, &withoutEntry.writer, call, nullptr));
  // The member index takes 10 bits where the table index took 6, so the same call grows by 4 bits,
  // to 160 with three arguments.
  EXPECT_EQ(withoutEntry.writer.BitsWritten(), 8 + (8 + 10) + (8 + 6) + arguments * (8 + 32));
  BitReader r2 = withoutEntry.Reader();
  ASSERT_TRUE(ReadRemoteCall(target.Get(), kCall, &r2, &back, nullptr));
  EXPECT_TRUE(back.path == fifth);

  // A method the entry does not list: refused without an error text.
  Stream unlisted(1);
  EXPECT_FALSE(WriteRemoteCall(kCall, &unlisted.writer, CallOf(MemberPath("plain")), &entry));
  EXPECT_EQ(unlisted.writer.errorFlag, 0);
}

TEST_F(RemoteCallCodecTest, ReceivedIndicesAndCountsAreChecked) {
  struct Case {
    const char* what;
    bool byIndex;
    uint32_t index;     // call index or member index
    int32_t countDelta; // against the declared count
    const char* errorPart;
  };
  const FieldPath three = MemberPath("m3");
  const Case cases[] = {
      {"index = table size", true, 6, 0, "Target"},
      {"one argument short", true, static_cast<uint32_t>(FindMethodPathIndex(entry.methodPaths.data(), 6, three)), -1,
       ".m3"},
      {"plain method by member", false, static_cast<uint32_t>(platform::FindLayout(target.Get())->FindMember("plain")),
       0, "Target"},
      {"a field by member", false, 0, 0, "Target"},
  };
  for (const Case& c : cases) {
    Stream s(0);
    s.writer.WriteTag(kCall, 8);
    if (c.byIndex) {
      s.writer.WriteInt32B(kCallIndexKey, 6, c.index);
    } else {
      s.writer.WriteInt32B(kCallMemberKey, 10, c.index);
    }
    // m3 declares three parameters, so the short case announces 2. No argument values follow,
    // which is why the error text is checked as well as the false return: it tells which check
    // stopped the reader.
    s.writer.WriteInt32B(kCallArgumentCountKey, 6, static_cast<uint32_t>(3 + c.countDelta));
    // Text left by the previous case could satisfy the search below.
    ClearReaderErrorText();
    BitReader r = s.Reader();
    RemoteCall call;
    EXPECT_FALSE(ReadRemoteCall(target.Get(), kCall, &r, &call, c.byIndex ? &entry : nullptr)) << c.what;
    EXPECT_NE(std::string(GetReaderErrorText()).find(c.errorPart), std::string::npos) << c.what << ": "
                                                                                     << GetReaderErrorText();
  }
}

TEST_F(RemoteCallCodecTest, ExecutionPassesMemberIndexAndArgumentSlots) {
  static uint32_t member = 0;
  static uint64_t word = 0;
  static int32_t count = -1;
  SetRemoteCallInvoker([](ScriptObject*, uint32_t m, int32_t n, uint64_t w, ScriptValue*, EngineString*) {
    member = m;
    word = w;
    count = n;
    return true;
  });
  const ScriptRef object = Object(target);
  const FieldPath three = MemberPath("m3");
  EXPECT_TRUE(ExecuteReceivedCall(CallOf(three), object));
  EXPECT_EQ(member, three.steps[0] >> 1);
  EXPECT_EQ(count, 3);
  // One hex digit per argument, the first one lowest: slots 0, 1 and 2 give 0x210.
  EXPECT_EQ(word, 0x210u);
  EXPECT_EQ(ArgumentIndexWord(0), 0u);

  // -1 marks the invoker as not reached, and both refusals below must leave it that way.
  count = -1;
  EXPECT_FALSE(ExecuteReceivedCall(RemoteCall(), object));  // empty path
  const ScriptRef gone = Object(target);
  vm_.KillObject(gone.Get());
  EXPECT_FALSE(ExecuteReceivedCall(CallOf(three), gone));  // holder gone
  EXPECT_EQ(count, -1);

  // A text in the error slot outweighs the true return, so the call counts as failed.
  SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString* error) {
    *error = EngineString("not now");
    return true;
  });
  EXPECT_FALSE(ExecuteReceivedCall(CallOf(three), object));
}

}  // namespace
}  // namespace engine
