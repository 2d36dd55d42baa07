#include "effects/gameplay/effect_handlers.h"

#include "core/objects/descriptor_refs.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"

namespace engine::gameplay {

// ---- the base operations --------------------------------------------------------

bool EffectRequestHandler::Submit(const DescriptorRef& definition, const EffectRequest& request, bool deferred) {
  return SubmitRequest(this, definition, request, deferred);
}
void EffectRequestHandler::Expand(const DescriptorRef&, SubRequestSlots*, const EffectRequest&) {}
float EffectRequestHandler::Weight(const DescriptorRef&, const EffectRequest&) { return 0.0f; }
void EffectRequestHandler::Execute(const DescriptorRef&, void*, const EffectRequest&, bool) {}
float EffectRequestHandler::Score(const DescriptorRef&, const EffectRequest&, float base) { return base; }
float EffectRequestHandler::Threshold(const DescriptorRef&, const EffectRequest&, float base) { return base; }
bool EffectRequestHandler::Accept(const DescriptorRef&, void*, const EffectRequest&) { return true; }
void EffectRequestHandler::MakeSubRequest(const DescriptorRef&, int32_t, const SubRequestSlots*, EffectRequest*) {}
float EffectRequestHandler::CandidateLength(const DescriptorRef&, const EffectRequest&) { return 0.0f; }

namespace {

// Reach from a radius field of the class, scaled by the request's valueB.
template <class Definition, float Definition::*Radius>
float RadiusReach(const DescriptorRef& definition, const EffectRequest& request) {
  const auto* record = dynamic_cast<const Definition*>(RecordOf(definition));
  return record != nullptr ? record->*Radius * request.valueB : 0.0f;
}

// DirectedAreaDefinitionB derives from DirectedAreaDefinition, so one
// handler serves both.
class DirectedAreaHandler final : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<DirectedAreaDefinition, &DirectedAreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest&) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    return record != nullptr ? record->length : 0.0f;
  }
};

class WideAreaHandler final : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<WideAreaDefinition, &WideAreaDefinition::radiusB>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest& r) override { return Weight(d, r); }
};

class AreaHandler final : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<AreaDefinition, &AreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest& r) override { return Weight(d, r); }
};

}  // namespace

EffectRequestHandler* NewRequestClassHandler(int32_t handlerIndex, std::string_view typeName) {
  switch (handlerIndex) {
    case 3:
    case 5:
      return new DirectedAreaHandler(typeName);
    case 4:
      return new WideAreaHandler(typeName);
    case 6:
      return new AreaHandler(typeName);
    default:
      return new EffectRequestHandler(typeName);
  }
}

}  // namespace engine::gameplay
