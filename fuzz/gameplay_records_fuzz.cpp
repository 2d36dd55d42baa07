// Feeds arbitrary bytes to the tagged binary readers of the gameplay
// module's records: an impact effect set (keyed maps of request and spawn
// records, their references, embedded structures, spawn slots and curves),
// a spawn class and a request class read on their own, and the entry
// settings. What was read is written and read back, and the process stops
// when the second reading differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "engine/stream.h"

namespace {

using namespace engine;
using namespace engine::gameplay;

template <class R>
std::vector<uint8_t> Bytes(const R& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record.WriteBinary(writer);
  const auto* data = static_cast<const uint8_t*>(out.Data());
  return std::vector<uint8_t>(data, data + out.ByteSize());
}

template <class R>
void Feed(const uint8_t* data, size_t size) {
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  R first;
  if (!first.ReadBinary(reader)) return;
  const std::vector<uint8_t> written = Bytes(first);
  MemoryStream again(written.data(), written.size());
  TaggedBinaryReader second(again);
  R back;
  if (!back.ReadBinary(second) || Bytes(back) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterEffectRecordTypes(), true);
  (void)registered;
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the stream.
  switch (data[0] % 5) {
    case 0: Feed<ImpactEffectSet>(data + 1, size - 1); break;
    case 1: Feed<SurfaceEffectTable>(data + 1, size - 1); break;
    case 2: Feed<SurfaceSpawnDefinitionB>(data + 1, size - 1); break;
    case 3: Feed<DirectedAreaDefinition>(data + 1, size - 1); break;
    default: Feed<HitTargetSettings>(data + 1, size - 1); break;
  }
  return 0;
}
