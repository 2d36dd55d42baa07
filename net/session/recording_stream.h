#pragma once
// Recording files: a u16 length and the serialized RecordingHeader, then per
// frame a u32 length (1 to 0xa00000 - 1) and the serialized RecordedFrame,
// then a u32 0. The Recorder writes one per recorded connection; the
// RecordingReader reads one back for playback. Lengths come from the file
// and are checked against the limit and the bytes left before anything is
// read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/session/recording_messages.h"

namespace engine {

// The fixed text every recording's header carries.
inline constexpr std::string_view kRecordingMarker = "NETRECORD";

class Recorder : public RecordingFile {
 public:
  Recorder();
  ~Recorder() override;

  // Opens the file for writing with the header prepared (not yet written).
  // Refused (logged) while a recording is open or when the file cannot be
  // made.
  void Open(std::string_view fileName);
  // The same on a stream the caller keeps alive until Close.
  void OpenStream(ByteStream* stream, std::string_view name);
  void WriteHeader();
  // Writes the current frame (with the time and value) and starts an empty
  // one; nothing before the header.
  void WriteFrame(int64_t stamp, uint32_t timeMs, float value);
  // A last frame unless the stamp is -1, the end marker, and the file closed.
  void Close();
  void WriteEndMarker();

  // The start of an update: a frame begun before and not yet flushed is
  // written first, and the next one is stamped with the update's time.
  void BeginFrame(uint32_t timeMs, float value);
  // The one writer of frames once the header is out: the frame begun by
  // the last update goes out with its stamp, time and value, and no frame
  // is begun until the next update. Per frame the session flushes the
  // recorders of its peers (NetPeerObject::FlushPeers); an update that
  // comes before that flush writes the frame before it. False when no
  // frame was begun. Without a time the frame carries its update's time;
  // the session's flush gives the transport time it is written at.
  bool FlushFrame();
  bool FlushFrame(uint32_t timeMs);
  void SetFrameStamp(int64_t stamp) { frameStamp_ = stamp; }
  bool HasFrameStamp() const { return static_cast<uint32_t>(frameStamp_) != 0; }
  int64_t FrameStamp() const { return frameStamp_; }
  void SetFrameSequence(uint32_t value);
  // The time and value the last frame is written with when Close writes one.
  void SetFrameTime(uint32_t timeMs, float value) {
    frameTime_ = timeMs;
    frameValue_ = value;
  }

  // The commands of the current frame. Each copies the span's bits and
  // empties the span whether or not it recorded; null when refused (not
  // open, no header, or a payload too large, which closes the recording).
  ObjectCreatedCommand* AddObjectCreated(uint32_t objectId, BitSpan* payload);
  ObjectRemovedCommand* AddObjectRemoved(uint32_t objectId);
  ObjectStateCommand* AddObjectState(uint32_t objectId, uint32_t partIndex, BitSpan* payload);
  ObjectEventCommand* AddObjectEvent(uint32_t objectId, uint32_t eventTag, BitSpan* payload);
  SessionEventCommand* AddSessionEvent(int32_t code);
  RemoteCallCommand* AddRemoteCall(uint32_t targetId, BitSpan* payload);
  // The header's start state (before WriteHeader).
  void SetStartState(BitSpan* payload, uint64_t startValue, uint32_t startFlags);
  // Appends an empty command to the current frame.
  RecordedCommand* CurrentFrameCommand();

  bool IsOpen() const { return out_ != nullptr; }
  // Open with the header written: commands are taken.
  bool IsActive() const { return out_ != nullptr && headerWritten_ && !out_->IsFailed(); }
  int32_t FrameCount() const { return frameCount_; }
  int32_t HeaderSize() const { return headerSize_; }
  int32_t MaxFrameSize() const { return maxFrameSize_; }
  const std::string& FileName() const { return fileName_; }

 private:
  void Prepare(std::string_view name);
  bool WriteBytes(const void* bytes, size_t size);
  // The current frame as a u32 length and its bytes; false (logged, the
  // recording closed) when it is too large or cannot be written.
  bool WriteCurrentFrame();
  bool CopyPayload(BitSpan* span, BitPayload* payload);
  // A new command of the kind with the span's bits in `bits`, or null
  // (logged) when refused; the span is emptied either way.
  RecordedCommand* AddCommand(RecordedCommandKind kind, BitSpan* payload, BitPayload* bits);
  void CloseStream();

  ByteStream* out_ = nullptr;
  bool headerWritten_ = false;
  bool frameBegun_ = false;
  // Flushed and nothing added since: Close has no last frame to write.
  bool frameFlushed_ = false;
  int64_t frameStamp_ = 0;
  uint32_t frameTime_ = 0;
  float frameValue_ = 0.0f;
  int32_t frameCount_ = 0;
  int32_t headerSize_ = 0;
  int32_t maxFrameSize_ = 0;
  std::string fileName_;
};

class RecordingReader : public RecordingFile {
 public:
  RecordingReader();
  ~RecordingReader() override;

  // Takes the stream and reads the header; false (stream dropped) without a
  // readable stream or a header, with the error text set when it does not
  // parse.
  bool Open(std::shared_ptr<ByteStream> stream);
  // The next frame, or null at the end marker, at the stream's end, or on
  // a refused length or a frame that does not parse (error text set).
  const RecordedFrame* ReadFrame();
  std::string_view GetErrorText() const { return error_; }
  int32_t FramesRead() const { return framesRead_; }
  // Nothing more will be read: the end, a refused length, a failed stream.
  // A frame that does not parse leaves the reader going.
  bool Ended() const { return ended_; }

 private:
  bool ReadExact(void* into, size_t size);
  void Fail(std::string_view text);

  std::shared_ptr<ByteStream> stream_;
  std::string error_;  // at most 255 characters
  int32_t framesRead_ = 0;
  bool ended_ = false;
};

}  // namespace engine
