/*
 * Checks the registration of the network script classes and the codecs that carry their values.
 * The first test runs the three set-up steps in a fresh script environment, looks for handlers,
 * codecs and handles under fixed hashes, then tears down and expects them gone. The next calls two
 * global functions directly. The codec fixture writes a value into a small buffer, rewinds a
 * reader over exactly the written bits and compares what comes back, with a snapshot context
 * supplying peer, message, time and time base.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/globals/config_variable.h"
#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/class_registry.h"
#include "net/session/path_text.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_class_setup.h"
#include "net/support/script/net_value_codecs.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "script/utility/library_classes.h"
#include "script/utility/time_classes.h"

namespace engine {
namespace {

using namespace net_script;

constexpr uint32_t kReplicationClasses[] = {
    0xa124f67fu, 0x6acfbbf7u, 0xba7eb9c2u, 0xd0d208a4u, 0xfbdee776u, 0x8045f2f4u, 0x5d80f489u,
    0x694d82ebu, 0x446e9fc1u, 0xb72f2d55u, 0xf92012cdu, 0x28065f67u, 0x8319a301u, 0xd3be287au,
};
constexpr uint32_t kRegistryClasses[] = {0x3e52a231u, 0xc51b8f4cu};
// Each of these hashes also stands in kReplicationClasses, so for these classes a codec is
// expected beside the handler.
constexpr uint32_t kCodecClasses[] = {0x8045f2f4u, 0x694d82ebu, 0x446e9fc1u, 0xb72f2d55u,
                                      0xf92012cdu, 0x8319a301u, 0xd3be287au};
constexpr uint32_t kFunctions[] = {0x1ea8ec0fu, 0xfeb55c8bu, 0x29fc4f95u, 0xaffd5a5bu,
                                   0x42d1d90du, 0x4328de3fu, 0x369fac39u};

TEST(NetClassSetupTest, TheSetUpRegistersClassesCodecsAndFunctionsAndTheTearDownRemovesThemAll) {
  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // Registered by hand ahead of the set-up steps. The tear-down is expected to remove this handler
  // too, which is checked near the end.
  SessionScriptClasses().RegisterOne(&environment, PeerAddressClassHash);
  // The registry has to be absent here, or finding one later would not show that the set-up made
  // it.
  ASSERT_EQ(GetNetClassRegistry(), nullptr);
  ASSERT_TRUE(RegisterReplicationClasses());
  ASSERT_TRUE(RegisterRegistryClasses());
  ASSERT_TRUE(RegisterNetworkGlobalFunctions());
  // The second step makes the session's class registry, which hears the
  // classes built from then on.
  NetClassRegistry* registry = GetNetClassRegistry();
  ASSERT_NE(registry, nullptr);
  const ScriptEnvironmentHandler peerClass = [](ScriptClass* c) {
    platform::LayoutOf(c)->AddAttribute(net_attributes::PeerClass);
  };
  environment.Register(NameHash("SetUpPeerThing"), &peerClass);
  // Building the class runs the handler, which marks the class as a peer class; the registry then
  // counts it as pending. The handler is taken out again right after, as it belongs to the test
  // and not to the set-up.
  environment.BuildClass("SetUpPeerThing");
  EXPECT_EQ(registry->PendingPeerCount(), 1);
  environment.Unregister(NameHash("SetUpPeerThing"));
  // Exactly 1 is expected, so a handler registered twice would fail here as well as a missing one.
  for (uint32_t hash : kReplicationClasses) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  for (uint32_t hash : kRegistryClasses) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  for (uint32_t hash : kCodecClasses) EXPECT_NE(FindValueSerializer(hash), nullptr) << std::hex << hash;
  for (uint32_t hash : kFunctions) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // Loaded classes fill their handles.
  std::vector<ClassRef> loaded;
  for (uint32_t hash : kReplicationClasses) {
    loaded.push_back(vm.CreateClass("Loaded"));
    // The classes share one name; the hash passed to Define picks the handle to fill. The vector
    // holds a reference to each class until the test ends.
    ASSERT_TRUE(ReplicationScriptClasses().Define(hash, loaded.back().Get()));
    EXPECT_TRUE(ReplicationScriptClasses().HandleOf(hash)->IsSet());
  }
  loaded.push_back(vm.CreateClass("Hub"));
  RegistryScriptClasses().Define(0xc51b8f4cu, loaded.back().Get());

  UnregisterNetworkGlobalFunctions();
  UnregisterReplicationClasses();
  UnregisterRegistryClasses();
  for (uint32_t hash : kReplicationClasses) {
    EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
    // The handle was set above, so this shows that the tear-down empties handles as well as
    // removing handlers.
    EXPECT_FALSE(ReplicationScriptClasses().HandleOf(hash)->IsSet()) << std::hex << hash;
  }
  for (uint32_t hash : kRegistryClasses) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  EXPECT_FALSE(RegistryScriptClasses().HandleOf(0xc51b8f4cu)->IsSet());
  EXPECT_EQ(environment.HandlerCount(PeerAddressClassHash), 0);
  for (uint32_t hash : kCodecClasses) EXPECT_EQ(FindValueSerializer(hash), nullptr) << std::hex << hash;
  for (uint32_t hash : kFunctions) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  EXPECT_EQ(GetNetClassRegistry(), nullptr);
  // The environment is a local of this test, so the global pointer must not keep its address.
  SetScriptEnvironment(previous);
}

TEST(NetClassSetupTest, TheSwitchFunctionWritesItsSettingAndTheObjectFunctionOnlyChecks) {
  platform::ScriptVm vm;
  BoolVariable& setting = ScriptSwitchSetting();
  setting.Write();  // the setting's place in the document
  ScriptValue on = ScriptValue::FromBool(true);
  ScriptValue result;
  // A thunk returns true for failure, so false is the good result. Switching on and then off makes
  // at least one of the two calls change the value, whatever it was at the start.
  EXPECT_FALSE(SetScriptSwitchThunk(&vm, nullptr, 1, &on, &result));
  EXPECT_TRUE(setting.Value());
  ScriptValue off = ScriptValue::FromBool(false);
  EXPECT_FALSE(SetScriptSwitchThunk(&vm, nullptr, 1, &off, &result));
  EXPECT_FALSE(setting.Value());
  // Clears earlier reports so that the one counted below belongs to the call without arguments.
  vm.ClearRecords();
  EXPECT_TRUE(ObjectNoOpThunk(&vm, nullptr, 0, nullptr, &result)) << "the count is checked";
  EXPECT_EQ(vm.ReportCount(), 1);
}

// Writer and reader share one 64-byte buffer and one context. A test writes first, may change the
// context, and then calls ReadBack to start reading from bit 0.
class NetValueCodecsTest : public ::testing::Test {
 protected:
  NetValueCodecsTest() : bytes_(64, 0) {
    writer_.Init(1);
    BitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    writer_.AttachBuffer(&view, 0, 0);
    writer_.context = &context_;
  }
  ~NetValueCodecsTest() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // The reader takes over the writer's mode and ends at the writer's cursor, so reading more than
  // was written fails. Call it after the last write: bits written later lie beyond that end. It
  // also sets the context again.
  void ReadBack() {
    reader_.Init(writer_.modeByte);
    ConstBitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    reader_.AttachBuffer(&view, 0, writer_.cursorBit);
    reader_.context = &context_;
  }
  template <class Script>
  ScriptRef New(const char* name) {
    // The native part is registered on the class before an object is created from it, so that
    // NativeOf has something to return.
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), made, &out);
    return out;
  }
  // A settings record of bounds 0..10 at precision 0.5.
  ScriptRef Range() {
    ScriptRef settings = New<FloatRecord3Script>("Range");
    *FloatRecord3Script::NativeOf(settings.Get()) = {0.0f, 10.0f, 0.5f};
    return settings;
  }

  platform::ScriptVm vm_;
  LocalSnapshotContext context_;
  std::vector<uint8_t> bytes_;
  BitWriter writer_;
  BitReader reader_;
  // No test fills this in; it is passed to the codecs in its default state.
  ValueSerializer serializer_;
};

TEST_F(NetValueCodecsTest, TheSideAClassDoesNotHaveAndAnUnresolvedValueFailWithNothingWritten) {
  ScriptRef sentFlag = New<SentFlagScript>("Sent");
  ScriptRef receivedFlag = New<ReceivedFlagScript>("Received");
  ScriptRef smoothing = New<SmoothingReceiverScript>("Smoothing");
  ScriptRef bare = New<SentFloatScript>("NoSettings");
  ScriptValue value = ScriptValue::FromObject(sentFlag.Get());
  EXPECT_FALSE(CodecNoOpRead(&reader_, &value, serializer_));
  EXPECT_FALSE(CodecNoOpWrite(&writer_, ScriptValue::FromObject(smoothing.Get()), serializer_));
  EXPECT_FALSE(WriteNotifyingBoolValue(&writer_, ScriptValue(), serializer_));
  // Another class's object is no sent flag.
  EXPECT_FALSE(WriteNotifyingBoolValue(&writer_, ScriptValue::FromObject(receivedFlag.Get()), serializer_));
  // A float without its settings.
  EXPECT_FALSE(WriteNotifyingFloatValue(&writer_, ScriptValue::FromObject(bare.Get()), serializer_));
  // The refusals come before the first bit and do not raise the stream's error flag, so one bad
  // value leaves the writer as it was.
  EXPECT_EQ(writer_.cursorBit, 0);
  EXPECT_EQ(writer_.errorFlag, 0);
}

TEST_F(NetValueCodecsTest, ASentFlagIsRecordedForThePeerAndTheReceivedOneWaitsForTheTimeline) {
  ScriptRef sentObject = New<SentFlagScript>("Sent");
  SentFlag* sent = SentFlagScript::NativeOf(sentObject.Get());
  PeerRef peer;
  peer.isHandle = 1;
  peer.value = 7;
  sent->Configure(1, 8);
  sent->AddPeer(peer);
  sent->value = 1;
  // The context's peer matches the handle added above, which is how the write finds entry 0; the
  // message number 500 becomes the time recorded in that entry's ring.
  context_.peer = 7;
  context_.message = 500;
  ASSERT_TRUE(WriteNotifyingBoolValue(&writer_, ScriptValue::FromObject(sentObject.Get()), serializer_));
  const TimelineRing& ring = sent->entries[0].ring;
  const int32_t slot = ring.FindAtOrAfter(500);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ring.times[static_cast<size_t>(slot)], 500u);

  ScriptRef receivedObject = New<ReceivedFlagScript>("Received");
  ReceivedFlag* received = ReceivedFlagScript::NativeOf(receivedObject.Get());
  received->Configure(1, 8);
  // The time set here stamps the received value, so evaluating at 900 is what makes it current.
  context_.time = 900;
  ReadBack();
  ScriptValue value = ScriptValue::FromObject(receivedObject.Get());
  ASSERT_TRUE(ReadReceivedBoolValue(&reader_, &value, serializer_));
  EXPECT_EQ(received->value, 0) << "the current value waits";
  EXPECT_TRUE(received->Evaluate(900, CurrentSampleClock()));
  EXPECT_EQ(received->value, 1);
}

TEST_F(NetValueCodecsTest, RangedFloatsTravelOnTheirSettingsGrid) {
  ScriptRef sentObject = New<SentFloatScript>("Sent");
  SentFloat* sent = SentFloatScript::NativeOf(sentObject.Get());
  sent->settings = Range();
  sent->value = 3.2f;
  ScriptRef rangedObject = New<ReceivedFloatScript>("Ranged");
  ReceivedFloat* ranged = ReceivedFloatScript::NativeOf(rangedObject.Get());
  ranged->settings = Range();
  ranged->value = 7.5f;
  ASSERT_TRUE(WriteNotifyingFloatValue(&writer_, ScriptValue::FromObject(sentObject.Get()), serializer_));
  ASSERT_TRUE(WriteRangedFloatValue(&writer_, ScriptValue::FromObject(rangedObject.Get()), serializer_));
  // Both values are cleared so that the results can only come from the stream. The reads below
  // follow the order of the writes.
  sent->value = 0;
  ranged->value = 0;
  ReadBack();
  ScriptValue first = ScriptValue::FromObject(sentObject.Get());
  ScriptValue second = ScriptValue::FromObject(rangedObject.Get());
  ASSERT_TRUE(ReadNotifyingFloatValue(&reader_, &first, serializer_));
  ASSERT_TRUE(ReadRangedFloatValue(&reader_, &second, serializer_));
  // The tolerance is half of the 0.5 precision: 3.2 lies 0.2 away from the grid value 3.0.
  EXPECT_NEAR(sent->value, 3.2f, 0.25f);
  EXPECT_NEAR(ranged->value, 7.5f, 0.25f);
}


TEST_F(NetValueCodecsTest, TimesTravelAsTheirDistanceFromTheBaseInOneToFourBytes) {
  ClassRef timeClass = vm_.CreateClass("TimePoint");
  script::SetUpLibraryClass(script::kTimePointClass, timeClass.Get());
  // The base is above 32 bits, so a reader that added the distance in 32 bits would lose the upper
  // part.
  const uint64_t base = 0x100001000ull;
  context_.timeBase = base;
  struct Case {
    uint64_t time;
    uint32_t bytes;
    uint64_t back;
  };
  // Below the base the distance wraps; the reader adds it to the base.
  for (const Case& c : {Case{base, 1, base}, Case{base + 300, 2, base + 300}, Case{base - 1, 4, base + 0xffffffffu}}) {
    writer_.cursorBit = 0;
    ScriptRef time;
    script::NewScriptTimePoint(&time, &c.time);
    ASSERT_NE(time.Get(), nullptr);
    ASSERT_TRUE(WriteTimeValue(&writer_, ScriptValue::FromObject(time.Get()), serializer_));
    // An 8-bit tag, the 3-bit byte count, another 8-bit tag and then the bytes: 27 bits for a
    // distance of 0, 35 for 300 and 51 for the wrapped one.
    EXPECT_EQ(writer_.cursorBit, 8 + 3 + 8 + static_cast<int32_t>(c.bytes) * 8) << c.time - base;
    ReadBack();
    ScriptValue value;
    ASSERT_TRUE(ReadTimeValue(&reader_, &value, serializer_));
    uint64_t read = 0;
    ASSERT_TRUE(script::ReadScriptTimePoint(value.AsObject(), &read));
    EXPECT_EQ(read, c.back);
  }
  // A count above 4 bytes is refused.
  writer_.cursorBit = 0;
  // Three bits can hold counts up to 7, so the field itself lets 5 through and the reader has to
  // refuse it.
  ASSERT_TRUE(writer_.WriteInt32B(FieldKey::Make(0x995090f3u), 3, 5));
  ASSERT_TRUE(writer_.WriteInt32B(FieldKey::Make(0xcf83c08au), 32, 0));
  ReadBack();
  ScriptValue refused;
  EXPECT_FALSE(ReadTimeValue(&reader_, &refused, serializer_));
  // Outside a snapshot stream a time travels whole.
  writer_.cursorBit = 0;
  writer_.context = nullptr;
  ScriptRef late;
  // This lies twice the base, more than 32 bits, beyond the base, so it could not return intact as
  // a four-byte distance.
  const uint64_t far = base * 3;
  script::NewScriptTimePoint(&late, &far);
  ASSERT_TRUE(WriteTimeValue(&writer_, ScriptValue::FromObject(late.Get()), serializer_));
  EXPECT_EQ(writer_.cursorBit, 8 + 64);
  ReadBack();
  // ReadBack has just set the context again, so it is cleared after that call and not before.
  reader_.context = nullptr;
  ScriptValue whole;
  ASSERT_TRUE(ReadTimeValue(&reader_, &whole, serializer_));
  uint64_t read = 0;
  ASSERT_TRUE(script::ReadScriptTimePoint(whole.AsObject(), &read));
  EXPECT_EQ(read, far);
  script::UnregisterLibraryClass(script::kTimePointClass);
}

}  // namespace
}  // namespace engine
