// Feeds arbitrary bytes to the tagged binary readers of the object model's
// descriptors and records (the model descriptor with its embedded records
// and linked record list, a record list on its own, the four volume
// descriptors with their selector and lists, the variation descriptor, the
// named value list and the three audio descriptors), then writes what was
// read and reads it back, stopping the process when the second reading
// fails or differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/audio_records.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_variation_descriptor.h"
#include "core/objects/models/named_value_list.h"
#include "core/objects/typed_records.h"
#include "core/objects/volumes/switch_volume.h"
#include "core/objects/volumes/volume_descriptors.h"
#include "fuzz/tagged_round_trip.h"

namespace {

using namespace engine;

template <class R>
void Check(const uint8_t* data, size_t size) {
  fuzzing::CheckTaggedRoundTrip<R>(data, size, [](R* record) { CountedObject::Release(record); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool declared = (DeclareTypedRecordTypes(), true);
  (void)declared;
  if (size == 0) return 0;
  // The first byte picks the reader.
  switch (data[0] % 11) {
    case 0: Check<TypedRecordList>(data + 1, size - 1); break;
    case 1: Check<ModelDescriptor>(data + 1, size - 1); break;
    case 2: Check<VolumeDescriptor>(data + 1, size - 1); break;
    case 3: Check<ParameterVolumeDescriptor>(data + 1, size - 1); break;
    case 4: Check<ModelVariationDescriptor>(data + 1, size - 1); break;
    case 5: Check<NamedValueListDescriptor>(data + 1, size - 1); break;
    case 6: Check<ToggleVolumeDescriptor>(data + 1, size - 1); break;
    case 7: Check<AudioTriggerDescriptor>(data + 1, size - 1); break;
    case 8: Check<AudioZoneDescriptor>(data + 1, size - 1); break;
    case 9: Check<AudioEmitterDescriptor>(data + 1, size - 1); break;
    default: Check<SwitchVolumeDescriptor>(data + 1, size - 1); break;
  }
  return 0;
}
