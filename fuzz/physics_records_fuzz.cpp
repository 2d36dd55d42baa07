// Feeds arbitrary bytes to the physics readers: the text form of physics
// assets (an asset that parses is made into a model instance and released)
// and the tagged binary readers of the vehicle, physics model and rigid
// body descriptors with their wheel lists and shapes. A descriptor that
// reads is written, read back and written again; the process stops when
// the second reading fails or differs, or when a parsed asset breaks its
// own bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/tagged_round_trip.h"
#include "physics/physics_descriptors.h"
#include "platform/physics/physics_engine.h"

namespace {

using namespace engine;

template <class R>
void CheckDescriptor(const uint8_t* data, size_t size) {
  fuzzing::CheckTaggedRoundTrip<R>(data, size, [](R* record) { CountedObject::Release(record); });
}

void CheckAssetText(const uint8_t* data, size_t size) {
  phx::PhysicsAsset asset;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!asset.Parse(text)) {
    if (!asset.bodies.empty() || !asset.constraints.empty()) std::abort();
    return;
  }
  if (asset.bodies.size() > phx::PhysicsAsset::MaxBodies) std::abort();
  if (asset.constraints.size() > phx::PhysicsAsset::MaxConstraints) std::abort();
  for (const phx::PhysicsAsset::ConstraintRecord& c : asset.constraints) {
    if (c.a < 0 || c.b < 0 || c.a == c.b || static_cast<size_t>(c.a) >= asset.bodies.size() ||
        static_cast<size_t>(c.b) >= asset.bodies.size()) {
      std::abort();
    }
  }
  phx::PhysicsModelInstance* instance = asset.CreateInstance();
  if (instance->bodies.size() != asset.bodies.size()) std::abort();
  instance->RemoveReference();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool declared = (RegisterPhysicsDescriptorTypes(), true);
  (void)declared;
  if (size == 0) return 0;
  // The first byte picks the reader.
  switch (data[0] % 4) {
    case 0: CheckAssetText(data + 1, size - 1); break;
    case 1: CheckDescriptor<VehicleDesc>(data + 1, size - 1); break;
    case 2: CheckDescriptor<PhysicsModelDesc>(data + 1, size - 1); break;
    default: CheckDescriptor<RigidBodyDesc>(data + 1, size - 1); break;
  }
  return 0;
}
