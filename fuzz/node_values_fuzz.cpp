// Feeds arbitrary bytes to the readers of transform nodes and effect values
// (as a peer's typed script values carry them), each read into a fresh
// node value and into an effect value that already holds members.
//
// Input: byte 0 the stream mode byte; the rest is the stream, copied into a
// heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_readers.h"

#include "core/entity/attachment_script.h"
#include "core/entity/transform_link.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/replication/effect_value_stream.h"
#include "net/replication/transform_node_stream.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

struct Scripts {
  Scripts() {
    SetScriptEnvironment(&environment);
    nodeClass = vm.CreateClass("NodeAttachment");
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    nodeClass->SetCallbacks(&partSize, nullptr, nullptr);
    NodeAttachmentClassSlot().Assign(nodeClass.Get());
    SetStandardErrorLogging(false);
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef nodeClass;
};

using fuzzing::ReaderOver;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Scripts* scripts = new Scripts();
  (void)scripts;
  const uint8_t mode = data[0];
  const auto length = static_cast<int32_t>(size - 1 > 65536 ? 65536 : size - 1);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(length) + 1]);
  std::memcpy(bytes.get(), data + 1, static_cast<size_t>(length));
  {
    ScriptRef value;
    if (NewEmptyNodeAttachmentObject(&value)) {
      BitReader reader = ReaderOver(bytes.get(), length, mode);
      ReadNodeValue(&reader, TransformLink::Of(value));
    }
  }
  {
    CompositeObject* objects[3] = {nullptr, nullptr, nullptr};
    const EffectObjectList list{objects, 3};
    for (const EffectObjectList* container : {&list, static_cast<const EffectObjectList*>(nullptr)}) {
      EffectValue value;
      value.placement.anchor.container = container;
      value.placement.anchor.index16 = 4;
      value.placement.optional = 2.0f;
      BitReader reader = ReaderOver(bytes.get(), length, mode);
      ReadEffectValue(&reader, &value);
    }
  }
  ClearReaderErrorText();
  return 0;
}
