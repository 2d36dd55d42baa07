/*
 * Prepares the protobuf messages of a recording and copies bit ranges into them. FillBitPayload
 * stores a range that may start inside a byte so that it begins at bit 0, together with its exact
 * length, and BitCountOf gets that length back.
 */
#include "net/session/recording_messages.h"

#include <cstring>
#include <mutex>

namespace engine {

// Can be called repeatedly and from several threads: call_once lets one call do the work while the
// others wait for it.
void ProtoMessages::InitDefaults() {
  static std::once_flag once;
  std::call_once(once, [] {
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // The defaults come into being in the schema's order.
    (void)RecordingHeader::default_instance();
    (void)BitPayload::default_instance();
    (void)ObjectCreatedCommand::default_instance();
    (void)ObjectRemovedCommand::default_instance();
    (void)ObjectStateCommand::default_instance();
    (void)ObjectEventCommand::default_instance();
    (void)SessionEventCommand::default_instance();
    (void)RemoteCallCommand::default_instance();
    (void)RecordedCommand::default_instance();
    (void)RecordingStartState::default_instance();
    (void)RecordedFrame::default_instance();
  });
}

// A count of 0 means that all bytes are used in full, so 3 bytes give 24 bits. An empty payload
// still gives 0.
uint32_t BitCountOf(const BitPayload& payload) {
  if (payload.bitcount() != 0) return payload.bitcount();
  return static_cast<uint32_t>(payload.data().size()) * 8u;
}

bool FillBitPayload(const BitSpan& span, BitPayload* payload) {
  if (span.data == nullptr && span.byteCount != 0) return false;
  // Compared in 64 bits because byteCount * 8 can overflow 32. All checks come before the payload
  // is touched, so a refused span leaves it as it was.
  if (span.byteCount < 0 || span.startBit < 0 || span.endBit < span.startBit ||
      static_cast<int64_t>(span.endBit) > static_cast<int64_t>(span.byteCount) * 8) {
    return false;
  }
  const uint32_t bits = static_cast<uint32_t>(span.BitCount());
  const uint32_t bytes = (bits + 7) / 8;
  if (bytes >= recording_limits::kMaxFrameBytes) return false;
  std::string* data = payload->mutable_data();
  data->assign(bytes, '\0');
  const int32_t shift = span.startBit & 7;
  const uint8_t* from = span.data + span.startBit / 8;
  const uint8_t* end = span.data + span.byteCount;
  for (uint32_t i = 0; i < bytes; ++i) {
    uint32_t window = from[i];
    // A shifted byte takes its upper bits from the next source byte. At the end of the span there
    // is none, and the bits still wanted all lie in the current one.
    if (shift != 0 && from + i + 1 < end) window |= static_cast<uint32_t>(from[i + 1]) << 8;
    (*data)[i] = static_cast<char>((window >> shift) & 0xffu);
  }
  // Bits past the count stay zero.
  if ((bits & 7) != 0) (*data)[bytes - 1] = static_cast<char>((*data)[bytes - 1] & ((1u << (bits & 7)) - 1));
  payload->set_bitcount(bits);
  return true;
}

RecordingFile::RecordingFile() : frame_(std::make_unique<RecordedFrame>()), header_(std::make_unique<RecordingHeader>()) {
  ProtoMessages::InitDefaults();
  buffer_.reserve(recording_limits::kBufferBytes);
}

RecordingFile::~RecordingFile() = default;

}  // namespace engine
