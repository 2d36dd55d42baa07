#include "net/support/playback_report.h"

#include <memory>

#include "engine/stream.h"
#include "net/support/net_object_registry.h"

namespace engine {

namespace {

class CountingFactory : public NetObjectFactory {
 public:
  void* Create(BitReader*, uint32_t) override {
    ++created;
    ++live;
    return this;
  }
  void Destroy(uint32_t, void*) override { --live; }
  int32_t created = 0;
  int32_t live = 0;
};

}  // namespace

PlaybackSummary PlayRecordingBytes(const uint8_t* data, size_t size, uint32_t typeHash) {
  PlaybackSummary summary;
  CountingFactory factory;
  auto registry = std::make_unique<NetObjectRegistry>();
  NetTypeRecord type;
  type.typeHash = typeHash;
  type.factory = &factory;
  registry->RegisterType(type);
  registry->Init(std::make_shared<MemoryStream>(data, size), nullptr, nullptr, nullptr);
  // One batch a step at most; a batch not due (anchored) would wait on the
  // transport clock, so the steps are bounded.
  const int32_t maxSteps = static_cast<int32_t>(size) + 2;
  for (int32_t i = 0; i < maxSteps && !registry->PlaybackEnded(); ++i) registry->PlaybackStep();
  summary.batches = registry->BatchesPlayed();
  summary.created = factory.created;
  summary.live = factory.live;
  summary.lastDue = registry->DueTime();
  summary.ended = registry->PlaybackEnded();
  summary.clean = registry->stream.GetErrorText().empty();
  return summary;
}

}  // namespace engine
