// Feeds arbitrary bytes to the network value classes' codec readers: the
// time point (with and without a snapshot context), the two float codecs
// on a settings range taken from the input, and the received flag.
//
// Input: byte 0 picks the reader, byte 1 the stream mode byte, byte 2 bit 0
// whether the stream has a snapshot context; bytes 3..14 the range's lower
// bound, upper bound and precision; the rest is the stream, copied into a
// heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/log.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/replication_script_parts.h"
#include "net/support/script/net_value_codecs.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"

namespace {

using namespace engine;

template <class Script>
ScriptRef Make(platform::ScriptVm* vm, const char* name) {
  ClassRef made = vm->CreateClass(name);
  Script::Register(made.Get());
  ScriptRef out;
  vm->CreateObject(vm->ObjectAllocator(), made, &out);
  return out;
}

struct Objects {
  platform::ScriptVm vm;
  ScriptRef range = Make<FloatRecord3Script>(&vm, "Range");
  ScriptRef sent = Make<SentFloatScript>(&vm, "Sent");
  ScriptRef ranged = Make<ReceivedFloatScript>(&vm, "Ranged");
  ScriptRef flag = Make<ReceivedFlagScript>(&vm, "Flag");
  Objects() {
    SentFloatScript::NativeOf(sent.Get())->settings = range;
    ReceivedFloatScript::NativeOf(ranged.Get())->settings = range;
    ReceivedFlagScript::NativeOf(flag.Get())->Configure(1, 8);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  static Objects& objects = *new Objects();
  if (size < 15) return 0;
  FloatRecord3 range;
  std::memcpy(&range.first, data + 3, 4);
  std::memcpy(&range.second, data + 7, 4);
  std::memcpy(&range.third, data + 11, 4);
  *FloatRecord3Script::NativeOf(objects.range.Get()) = range;
  const size_t length = size - 15;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length > 0 ? length : 1]);
  if (length > 0) std::memcpy(bytes.get(), data + 15, length);
  LocalSnapshotContext context;
  context.timeBase = 0x100000000ull;
  context.time = 700;
  BitReader reader;
  reader.Init(data[1]);
  ConstBitBufferView view{bytes.get(), static_cast<int32_t>(length)};
  reader.AttachBuffer(&view, 0, 0);
  reader.context = (data[2] & 1) != 0 ? &context : nullptr;
  const ValueSerializer serializer;
  ScriptValue value;
  switch (data[0] % 4) {
    case 0: net_script::ReadTimeValue(&reader, &value, serializer); break;
    case 1:
      value = ScriptValue::FromObject(objects.sent.Get());
      net_script::ReadNotifyingFloatValue(&reader, &value, serializer);
      break;
    case 2:
      value = ScriptValue::FromObject(objects.ranged.Get());
      net_script::ReadRangedFloatValue(&reader, &value, serializer);
      break;
    default:
      value = ScriptValue::FromObject(objects.flag.Get());
      net_script::ReadReceivedBoolValue(&reader, &value, serializer);
      break;
  }
  reader.ReleaseErrorText();
  return 0;
}
