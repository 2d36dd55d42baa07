#pragma once
// The session recording's messages (generated from recording.proto for
// protobuf's lite runtime) and RecordingFile, the part shared by the
// recorder and the reader: one header, one frame, a serialization buffer
// and the file. Include only where recordings are written or read: the
// generated header is heavy.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream.h"
#include "net/session/recording.pb.h"

namespace engine {

namespace recording_limits {
// A serialized frame is below this many bytes, and so is a payload.
inline constexpr uint32_t kMaxFrameBytes = 0xa00000u;
inline constexpr uint32_t kMaxHeaderBytes = 0xffffu;
inline constexpr size_t kBufferBytes = 0x100000u;
}  // namespace recording_limits

using recording::BitPayload;
using recording::ObjectCreatedCommand;
using recording::ObjectEventCommand;
using recording::ObjectRemovedCommand;
using recording::ObjectStateCommand;
using recording::RecordedCommand;
using recording::RecordedCommandKind;
using recording::RecordedFrame;
using recording::RecordingHeader;
using recording::RecordingStartState;
using recording::RemoteCallCommand;
using recording::SessionEventCommand;

struct ProtoMessages {
  // Checks the library against the headers the messages were generated
  // with and makes the default instances; runs once however often called.
  // Nothing is deleted at a session's end: sessions restart in one process.
  static void InitDefaults();
};

// A span of written bits: `byteCount` bytes at `data`, the bits from
// `startBit` up to `endBit` (exclusive; bit i is bit i % 8 of byte i / 8).
struct BitSpan {
  const uint8_t* data = nullptr;
  int32_t byteCount = 0;
  int32_t startBit = 0;
  int32_t endBit = 0;
  int32_t BitCount() const { return endBit - startBit; }
};

// The bit count a reader takes from a payload: bitCount, or 8 bits per
// byte of data when it is 0 or unset.
uint32_t BitCountOf(const BitPayload& payload);
// Copies the span's bits from bit 0 of ceil(count / 8) zeroed bytes. False
// (payload untouched) for a span outside its bytes or of 0xa00000 bytes or
// more.
bool FillBitPayload(const BitSpan& span, BitPayload* payload);

class RecordingFile {
 public:
  RecordingFile();
  virtual ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  RecordedFrame& Frame() { return *frame_; }
  RecordingHeader& Header() { return *header_; }

 protected:
  std::unique_ptr<RecordedFrame> frame_;
  std::unique_ptr<RecordingHeader> header_;
  std::vector<uint8_t> buffer_;
  FileStream file_;
};

}  // namespace engine
