// Feeds arbitrary bytes to the HID pad's input report parse and to the
// tagged binary readers of the input records: binding lists, the three
// binding descriptors, look tuning, look settings (with their curves and
// named lists) and look preferences. What a reader took is written and read
// back, and the process stops when the second reading differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/stream.h"
#include "input/binding_descriptors.h"
#include "input/devices/hid_pad_report.h"
#include "input/devices/input_device_list.h"
#include "input/input_system.h"

namespace {

using namespace engine;

template <class Write>
std::vector<uint8_t> Bytes(Write&& write) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  write(writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.ByteSize());
}

// Reads a record, writes it, reads that again and compares the writings.
template <class R, class Read, class Write>
void Feed(const uint8_t* data, size_t size, Read read, Write write) {
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  R first;
  if (!read(first, reader)) return;
  const std::vector<uint8_t> written = Bytes([&](TaggedBinaryWriter& w) { write(first, w); });
  MemoryStream again(written.data(), written.size());
  TaggedBinaryReader second(again);
  R back;
  if (!read(back, second)) std::abort();
  if (Bytes([&](TaggedBinaryWriter& w) { write(back, w); }) != written) std::abort();
}

template <class R>
void FeedRecord(const uint8_t* data, size_t size) {
  Feed<R>(
      data, size, [](R& r, TaggedBinaryReader& reader) { return r.ReadBinary(reader); },
      [](const R& r, TaggedBinaryWriter& writer) { r.WriteBinary(writer); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterLookSettings(GetInputClassDesc()), true);
  (void)registered;
  if (size == 0) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 9) {
    case 0:
    case 1: {
      // The parse reads only the bytes it is given: copy them to a block of
      // their own size so the sanitizer sees any read past them.
      std::vector<uint8_t> report(body, body + length);
      HidPadState state;
      ParseHidPadReport(report.data(), static_cast<uint32_t>(report.size()), data[0] % 9 == 1, &state);
      if (state.touchCount < 0 || state.touchCount > HidPadState::MaxTouchPackets) std::abort();
      uint8_t out[16];
      BuildHidPadOutputReport(state, data[0] % 2 == 0, out, sizeof(out));
      break;
    }
    case 2: FeedRecord<ButtonBindings>(body, length); break;
    case 3: FeedRecord<Axis2DBindings>(body, length); break;
    case 4: FeedRecord<LookBindings>(body, length); break;
    case 5: FeedRecord<LookTuning>(body, length); break;
    case 6: FeedRecord<LookSettings>(body, length); break;
    case 7:
      Feed<LookPreferences>(
          body, length, [](LookPreferences& p, TaggedBinaryReader& r) { return ReadLookPreferences(p, r); },
          [](const LookPreferences& p, TaggedBinaryWriter& w) { WriteLookPreferences(p, w); });
      break;
    case 8:
      Feed<InputBindingList>(
          body, length, [](InputBindingList& l, TaggedBinaryReader& r) { return ReadBindingList(l, r); },
          [](const InputBindingList& l, TaggedBinaryWriter& w) { WriteBindingList(l, w); });
      break;
  }
  return 0;
}
