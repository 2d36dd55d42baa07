/*
 * Writes and reads recordings as length-prefixed protobuf messages: a header, then frames of
 * commands, then a zero length. On the writing side Open or OpenStream sets out_, WriteHeader has
 * to follow before commands are taken, and the Add methods gather commands in one reused frame_
 * until a flush serializes it through buffer_. BeginFrame first writes the frame begun before it,
 * and Close writes what is left and the end marker. A frame that is too large or fails to write
 * clears out_, so later calls find the recorder closed. On the reading side Open parses the header
 * and ReadFrame refills one frame_ until ended_ is set.
 */
#include "net/session/recording_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kOpening(2, "net", "recording to {}");
constexpr LogSite kAlreadyOpen(6, "net", "recording {} is open already");
constexpr LogSite kOpenFailed(6, "net", "recording file {} could not be made");
constexpr LogSite kHeaderTwice(6, "net", "recording header written already");
constexpr LogSite kHeaderTooLarge(6, "net", "recording header of {} bytes is too large");
constexpr LogSite kHeaderSerialize(6, "net", "recording header could not be serialized");
constexpr LogSite kHeaderWritten(2, "net", "recording header of {} bytes written");
constexpr LogSite kHeaderWriteFailed(6, "net", "recording header could not be written");
constexpr LogSite kNotOpen(6, "net", "recording {} is not open");
constexpr LogSite kNoHeader(6, "net", "recording command before the header; dropped");
constexpr LogSite kFrameTooLarge(6, "net", "recorded frame of {} bytes reaches the limit of {}; recording closed");
constexpr LogSite kFrameFailed(6, "net", "recorded frame could not be written; recording closed");
constexpr LogSite kFrameWritten(2, "net", "recorded frame at {} ms: {} commands, {} bytes (largest {})");
constexpr LogSite kPayloadTooLarge(6, "net", "recorded payload of {} bytes reaches the limit of {}; recording closed");
constexpr LogSite kClosed(2, "net", "recording {} closed after {} bytes");
constexpr LogSite kCloseFailed(6, "net", "recording {} could not be closed");

// The values a recording's header carries: the session's protocol version
// and its flag word (bit 8 set at start-up).
constexpr uint32_t kHeaderValue1 = 8;
constexpr uint32_t kHeaderValue2 = 0x100;

// Lowest byte first whatever the machine's own order, as ReadFrame puts it together again:
// 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

void Empty(BitSpan* span) {
  if (span != nullptr) *span = BitSpan();
}

}  // namespace

Recorder::Recorder() = default;

// Close also writes, so a stream given to OpenStream must outlive the recorder unless Close was
// called before. The check keeps a recorder that is already closed from logging an error here.
Recorder::~Recorder() {
  if (IsOpen()) Close();
}

// Clears both messages, so commands left from an earlier recording do not get into this one. A
// start state set before Open is lost here too: SetStartState belongs between Open and
// WriteHeader.
void Recorder::Prepare(std::string_view name) {
  headerWritten_ = false;
  frameBegun_ = false;
  frameFlushed_ = false;
  frame_->Clear();
  header_->Clear();
  header_->set_headervalue1(kHeaderValue1);
  header_->set_headervalue2(kHeaderValue2);
  header_->set_marker(std::string(kRecordingMarker));
  fileName_ = std::string(name);
}

void Recorder::Open(std::string_view fileName) {
  kOpening.Log({fileName});
  if (IsOpen()) {
    kAlreadyOpen.Log({fileName});
    return;
  }
  Prepare(fileName);
  if (!file_.OpenOnPath(fileName, FileStream::ModeWrite) || file_.IsFailed()) {
    kOpenFailed.Log({fileName});
    file_.Close();
    return;
  }
  // Set only once the file is open, because a non-null out_ is what IsOpen goes by.
  out_ = &file_;
}

void Recorder::OpenStream(ByteStream* stream, std::string_view name) {
  kOpening.Log({name});
  if (IsOpen()) {
    kAlreadyOpen.Log({name});
    return;
  }
  Prepare(name);
  if (stream == nullptr || !stream->IsWritable() || stream->IsFailed()) {
    kOpenFailed.Log({name});
    return;
  }
  out_ = stream;
}

bool Recorder::WriteBytes(const void* bytes, size_t size) { return out_ != nullptr && out_->Write(bytes, size); }

// Only the recorder's own file is closed; a caller's stream is just let go. Clearing
// headerWritten_ makes the next recording write its own header before it takes commands.
void Recorder::CloseStream() {
  if (out_ == &file_ && !file_.Close()) kCloseFailed.Log({fileName_});
  out_ = nullptr;
  headerWritten_ = false;
}

void Recorder::WriteHeader() {
  if (headerWritten_) {
    kHeaderTwice.Log();
    return;
  }
  if (!IsOpen()) {
    kNotOpen.Log({fileName_});
    return;
  }
  const size_t size = header_->ByteSizeLong();
  headerSize_ = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
  // The length goes out in two bytes, so 0xffff is the largest size they can hold.
  if (size > recording_limits::kMaxHeaderBytes) {
    kHeaderTooLarge.LogInt(static_cast<int64_t>(size));
    return;
  }
  buffer_.resize(size + 2);
  // Low byte first: a header of 300 bytes (0x012c) gets the prefix 2c 01. Prefix and message share
  // one buffer and go out in a single write.
  buffer_[0] = static_cast<uint8_t>(size);
  buffer_[1] = static_cast<uint8_t>(size >> 8);
  if (!header_->SerializeToArray(buffer_.data() + 2, static_cast<int>(size))) {
    kHeaderSerialize.Log();
    CloseStream();
    return;
  }
  WriteBytes(buffer_.data(), size + 2);
  kHeaderWritten.LogInt(static_cast<int64_t>(size + 2));
  if (!out_->IsFailed()) {
    headerWritten_ = true;
  } else {
    kHeaderWriteFailed.Log();
    CloseStream();
  }
}

bool Recorder::WriteCurrentFrame() {
  const size_t size = frame_->ByteSizeLong();
  // The limit itself is refused, as in ReadFrame, so a frame that is written is never one the
  // reader turns down for its size.
  if (size >= recording_limits::kMaxFrameBytes) {
    kFrameTooLarge.Log({std::to_string(size), std::to_string(recording_limits::kMaxFrameBytes)});
    CloseStream();
    return false;
  }
  buffer_.resize(size + 4);
  PutU32(buffer_.data(), static_cast<uint32_t>(size));
  if (!frame_->SerializeToArray(buffer_.data() + 4, static_cast<int>(size)) || !WriteBytes(buffer_.data(), size + 4) ||
      !out_->Flush()) {
    kFrameFailed.Log();
    CloseStream();
    return false;
  }
  maxFrameSize_ = std::max(maxFrameSize_, static_cast<int32_t>(size));
  return true;
}

// The stamp is not used here; the frame carries only the time and the value. The frame is cleared
// even when writing failed, so its commands are never written twice.
void Recorder::WriteFrame(int64_t, uint32_t timeMs, float value) {
  if (!IsOpen()) {
    kNotOpen.Log({fileName_});
    return;
  }
  // A reader takes the first two bytes as the header's length, so no frame may go out before the
  // header.
  if (!headerWritten_) return;
  frame_->set_timems(timeMs);
  frame_->set_framevalue(value);
  // Counted before the write because the log line needs it; the size in that line is buffer_
  // without its four length bytes.
  const int commands = frame_->commands_size();
  if (WriteCurrentFrame()) {
    ++frameCount_;
    kFrameWritten.Log({std::to_string(timeMs), std::to_string(commands), std::to_string(buffer_.size() - 4),
                       std::to_string(maxFrameSize_)});
  }
  frame_->Clear();
}

void Recorder::BeginFrame(uint32_t timeMs, float value) {
  // Must come first: the earlier frame goes out with the stamp, time and value that the lines
  // below overwrite.
  FlushFrame();
  frameBegun_ = true;
  frameFlushed_ = false;
  frameStamp_ = timeMs;
  SetFrameTime(timeMs, value);
}

bool Recorder::FlushFrame() { return FlushFrame(frameTime_); }

// Clearing frameBegun_ makes a second flush in the same update do nothing. True means that a frame
// was begun, not that its bytes reached the stream. Commands added after this stay in frame_ and
// go out with the next frame.
bool Recorder::FlushFrame(uint32_t timeMs) {
  if (!frameBegun_) return false;
  frameBegun_ = false;
  frameFlushed_ = true;
  WriteFrame(frameStamp_, timeMs, frameValue_);
  return true;
}

// A frame length of 0, which ReadFrame takes as the end.
void Recorder::WriteEndMarker() {
  uint8_t end[4] = {0, 0, 0, 0};
  WriteBytes(end, 4);
}

void Recorder::Close() {
  if (!IsOpen() || out_->IsFailed()) {
    kNotOpen.Log({fileName_});
    // A failed stream is still open by IsOpen, so it is let go here without a last frame or an end
    // marker.
    if (IsOpen()) CloseStream();
    return;
  }
  // After a flush frame_ is empty, and writing it again would add a frame without commands. If
  // commands were added since, the count is not 0 and they go out as a last frame.
  const bool flushedEmpty = frameFlushed_ && frame_->commands_size() == 0;
  if (frameStamp_ != -1 && !flushedEmpty) WriteFrame(frameStamp_, frameTime_, frameValue_);
  // Asked again because WriteFrame closes the stream when the last frame is too large or cannot be
  // written; out_ would then be null below.
  if (!IsOpen()) {
    kNotOpen.Log({fileName_});
    return;
  }
  WriteEndMarker();
  out_->Flush();
  // The position has to be taken before CloseStream clears out_.
  kClosed.Log({fileName_, std::to_string(out_->Position())});
  CloseStream();
}

// The value lives in frame_, which is cleared after each write, so it has to be set anew for every
// frame.
void Recorder::SetFrameSequence(uint32_t value) {
  if (!IsOpen()) {
    kNotOpen.Log({fileName_});
  } else if (!headerWritten_) {
    kNoHeader.Log();
  } else {
    frame_->set_sequence(value);
  }
}

// The command belongs to frame_. Pointers from here and from the Add methods are good only until
// the frame is written and cleared.
RecordedCommand* Recorder::CurrentFrameCommand() { return frame_->add_commands(); }

// False can leave the recording open or closed: a payload that is too large closes it, while a
// span that FillBitPayload refuses only loses this payload.
bool Recorder::CopyPayload(BitSpan* span, BitPayload* payload) {
  // Rounds up to whole bytes: 13 bits give (13 + 7) / 8 = 2. The 64-bit sum keeps a count near
  // INT32_MAX from overflowing.
  const int64_t bytes = (static_cast<int64_t>(span->BitCount()) + 7) / 8;
  if (bytes >= recording_limits::kMaxFrameBytes) {
    kPayloadTooLarge.Log({std::to_string(bytes), std::to_string(recording_limits::kMaxFrameBytes)});
    CloseStream();
    return false;
  }
  return FillBitPayload(*span, payload);
}

// The bits are copied before the command is added, so a refused payload leaves no half-filled
// command in the frame. `bits` may be null only when `payload` is.
RecordedCommand* Recorder::AddCommand(RecordedCommandKind kind, BitSpan* payload, BitPayload* bits) {
  RecordedCommand* command = nullptr;
  if (!IsActive()) {
    kNoHeader.Log();
  } else if (payload == nullptr || CopyPayload(payload, bits)) {
    command = CurrentFrameCommand();
    command->set_kind(kind);
  }
  Empty(payload);
  return command;
}

ObjectCreatedCommand* Recorder::AddObjectCreated(uint32_t objectId, BitSpan* payload) {
  BitPayload bits;
  RecordedCommand* command = AddCommand(recording::ObjectCreated, payload, &bits);
  if (command == nullptr) return nullptr;
  ObjectCreatedCommand* body = command->mutable_objectcreated();
  body->set_objectid(objectId);
  // Swap hands the copied bytes over without copying them a second time. The payload field is
  // touched only when a span was given, so a reader can tell none from an empty one.
  if (payload != nullptr) body->mutable_payload()->Swap(&bits);
  return body;
}

// With no payload to copy, AddCommand can refuse only because the recorder is not active.
ObjectRemovedCommand* Recorder::AddObjectRemoved(uint32_t objectId) {
  RecordedCommand* command = AddCommand(recording::ObjectRemoved, nullptr, nullptr);
  if (command == nullptr) return nullptr;
  ObjectRemovedCommand* body = command->mutable_objectremoved();
  body->set_objectid(objectId);
  return body;
}

ObjectStateCommand* Recorder::AddObjectState(uint32_t objectId, uint32_t partIndex, BitSpan* payload) {
  BitPayload bits;
  RecordedCommand* command = AddCommand(recording::ObjectState, payload, &bits);
  if (command == nullptr) return nullptr;
  ObjectStateCommand* body = command->mutable_objectstate();
  body->set_objectid(objectId);
  body->set_partindex(partIndex);
  if (payload != nullptr) body->mutable_payload()->Swap(&bits);
  return body;
}

ObjectEventCommand* Recorder::AddObjectEvent(uint32_t objectId, uint32_t eventTag, BitSpan* payload) {
  BitPayload bits;
  RecordedCommand* command = AddCommand(recording::ObjectEvent, payload, &bits);
  if (command == nullptr) return nullptr;
  ObjectEventCommand* body = command->mutable_objectevent();
  body->set_objectid(objectId);
  body->set_eventtag(eventTag);
  if (payload != nullptr) body->mutable_payload()->Swap(&bits);
  return body;
}

SessionEventCommand* Recorder::AddSessionEvent(int32_t code) {
  RecordedCommand* command = AddCommand(recording::SessionEvent, nullptr, nullptr);
  if (command == nullptr) return nullptr;
  SessionEventCommand* body = command->mutable_sessionevent();
  body->set_code(code);
  return body;
}

RemoteCallCommand* Recorder::AddRemoteCall(uint32_t targetId, BitSpan* payload) {
  BitPayload bits;
  RecordedCommand* command = AddCommand(recording::RemoteCall, payload, &bits);
  if (command == nullptr) return nullptr;
  RemoteCallCommand* body = command->mutable_remotecall();
  body->set_targetid(targetId);
  if (payload != nullptr) body->mutable_payload()->Swap(&bits);
  return body;
}

// Changes header_ only, so it has an effect on the file only before WriteHeader serializes it. The
// span is emptied on both ways out, as with the commands.
void Recorder::SetStartState(BitSpan* payload, uint64_t startValue, uint32_t startFlags) {
  RecordingStartState* state = header_->mutable_startstate();
  if (payload != nullptr && !CopyPayload(payload, state->mutable_payload())) {
    Empty(payload);
    return;
  }
  state->set_startvalue(startValue);
  state->set_startflags(startFlags);
  Empty(payload);
}

// --- Reading ---------------------------------------------------------------

RecordingReader::RecordingReader() { buffer_.resize(recording_limits::kBufferBytes); }

RecordingReader::~RecordingReader() = default;

// Texts are appended, not replaced, and cut to fit: with 250 characters held, only the next 5 are
// kept.
void RecordingReader::Fail(std::string_view text) {
  const size_t room = error_.size() < 255 ? 255 - error_.size() : 0;
  error_.append(text.substr(0, room));
}

// A short read counts as a failure. Size 0 succeeds without touching the stream, which lets a
// header of length 0 go on to the parser.
bool RecordingReader::ReadExact(void* into, size_t size) {
  if (size == 0) return true;
  return stream_->Read(into, size) == size && !stream_->IsFailed();
}

bool RecordingReader::Open(std::shared_ptr<ByteStream> stream) {
  ended_ = false;
  framesRead_ = 0;
  frame_->Clear();
  header_->Clear();
  stream_ = std::move(stream);
  if (stream_ == nullptr || !stream_->IsReadable() || stream_->IsFailed()) {
    stream_.reset();
    return false;
  }
  uint8_t length[2] = {0, 0};
  if (!ReadExact(length, 2)) {
    Fail("recording: no header length");
    return false;
  }
  // At most 65535, which fits the 0x100000 bytes the constructor gave buffer_, so no resize is
  // needed before the read.
  const size_t size = static_cast<size_t>(length[0] | length[1] << 8);
  if (!ReadExact(buffer_.data(), size) || !header_->ParseFromArray(buffer_.data(), static_cast<int>(size))) {
    Fail("recording: the header does not parse");
    return false;
  }
  return true;
}

// Null does not always mean the end: after a frame that does not parse, Ended() is still false and
// the next call goes on with the following frame. The returned frame is the reader's own and is
// overwritten by the next call.
const RecordedFrame* RecordingReader::ReadFrame() {
  if (ended_ || stream_ == nullptr || stream_->IsFailed() || stream_->Remaining() == 0) {
    ended_ = true;
    return nullptr;
  }
  frame_->Clear();
  uint8_t prefix[4] = {0, 0, 0, 0};
  // A stream that stops inside a length ends the reading without an error text.
  if (!ReadExact(prefix, 4)) {
    ended_ = true;
    return nullptr;
  }
  const uint32_t size = static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
                        static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
  if (size == 0) {
    ended_ = true;
    return nullptr;
  }
  // A length from the file is checked before any byte of the frame is read
  // or any room made for it; after a refused one nothing more is read (the
  // next length would be taken from inside a frame).
  const int64_t left = stream_->Remaining();
  // 0x9fffff is the largest length let through. When Remaining is negative there is no count of
  // bytes left to compare with, and only the fixed limit applies.
  if (size >= recording_limits::kMaxFrameBytes || (left >= 0 && static_cast<int64_t>(size) > left)) {
    Fail("recording: frame " + std::to_string(framesRead_) + " has a length past the limit or the end");
    ended_ = true;
    return nullptr;
  }
  // The buffer only grows and is kept for later frames, so it can be longer than the frame;
  // `size`, not buffer_.size(), bounds the parse.
  if (buffer_.size() < size) buffer_.resize(size);
  if (!ReadExact(buffer_.data(), size)) {
    Fail("recording: frame " + std::to_string(framesRead_) + " is cut short");
    ended_ = true;
    return nullptr;
  }
  // A frame that does not parse is skipped: its length was sound.
  if (!frame_->ParseFromArray(buffer_.data(), static_cast<int>(size))) {
    Fail("recording: frame " + std::to_string(framesRead_) + " does not parse");
    return nullptr;
  }
  // Counts parsed frames only, so the number in an error text is that of good frames before it,
  // not the place in the file.
  ++framesRead_;
  return frame_.get();
}

}  // namespace engine
