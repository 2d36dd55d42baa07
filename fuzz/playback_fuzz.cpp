// Feeds arbitrary bytes as a recording through the playback step into an
// object table with one test type: the start state, then batches of
// create, field, update, destroy, call and control commands. A stop is
// resumed at once so that the rest of its batch is played as well.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/log.h"
#include "engine/stream.h"
#include "net/support/net_object_registry.h"

namespace {

using namespace engine;

constexpr FieldKey kValueKey = FieldKey::Make(0x2d1f0a11u);

class TestFactory : public NetObjectFactory {
 public:
  void* Create(BitReader* payload, uint32_t) override {
    uint32_t value = 0;
    payload->ReadInt32B(kValueKey, 32, &value);
    return new uint32_t(value);
  }
  void ReadField(BitReader* payload, uint32_t, int32_t field, void* object) override {
    uint32_t value = 0;
    if (payload->ReadInt32B(kValueKey, 32, &value) && object != nullptr)
      *static_cast<uint32_t*>(object) += value + static_cast<uint32_t>(field);
  }
  void ReadUpdate(BitReader* payload, uint32_t, uint32_t tag, void* object) override {
    float value = 0;
    if (payload->ReadFloat(kValueKey, 32, &value) && object != nullptr) *static_cast<uint32_t*>(object) ^= tag;
  }
  void Destroy(uint32_t, void* object) override { delete static_cast<uint32_t*>(object); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  // One table for every input (its stream's 1 MiB buffer is made once);
  // what an input left alive is destroyed before the next one plays.
  static TestFactory factory;
  static NetObjectRegistry& registry = *[] {
    auto* made = new NetObjectRegistry();
    NetTypeRecord type;
    type.typeHash = 0x7e57c0deu;
    type.fieldCount = 2;
    type.factory = &factory;
    made->RegisterType(type);
    return made;
  }();
  registry.Init(std::make_shared<MemoryStream>(data, size), nullptr, nullptr, nullptr);
  for (int32_t step = 0; step < 256 && !(registry.PlaybackEnded() && registry.pendingBatch == nullptr); ++step) {
    registry.PlaybackStep();
    registry.playbackFlag = 0;
    for (uint32_t index = 0; index < 8; ++index) (void)registry.IsComplete(index, true);
  }
  registry.pendingBatch = nullptr;
  for (uint32_t word = 0; word < kMaxNetObjects / 32; ++word) {
    for (uint32_t bits = registry.present[word]; bits != 0; bits &= bits - 1) {
      const uint32_t index = word * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      factory.Destroy(index, registry.objects[index]);
    }
    registry.present[word] = 0;
  }
  ClearReaderErrorText();
  return 0;
}
