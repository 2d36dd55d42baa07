/*
 * Moves voice PCM between the program and either the audio event system or a file. The event
 * system is looked up on every call and may be absent; the playback and capture methods then
 * report no room, nothing written, idle or zero bytes.
 */
#include "audio/voice/voice_io.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();

platform::AudioEventSystem* Events() { return platform::GetAudioEventSystem(); }

}  // namespace

VoicePlaybackOutput::VoicePlaybackOutput(int32_t prefillBytes, int32_t voiceGroup) {
  if (prefillBytes > 0) prefill_.Resize(prefillBytes, ByteWord);
  Open(voiceGroup);
}

VoicePlaybackOutput::~VoicePlaybackOutput() {
  Close();
  prefill_.Free();
}

int32_t VoicePlaybackOutput::FreeBytes() const { return Events() != nullptr ? Events()->GetStreamFreeBytes(handle_) : 0; }

bool VoicePlaybackOutput::Write(const uint8_t* pcm, int32_t bytes) {
  return Events() != nullptr && Events()->WriteStream(handle_, pcm, bytes);
}

void VoicePlaybackOutput::Start() {
  if (Events() != nullptr && !Events()->IsStreamPlaying(handle_)) {
    // The stream takes a write whole or not at all: a pre-fill longer than
    // the room it has would be dropped, leaving no silence at all. What
    // fits is written, in whole four-byte frames (16-bit stereo at most).
    const int32_t bytes = std::min(prefill_.count, std::max(FreeBytes(), 0)) & ~3;
    // With 7680 bytes of pre-fill and room for 5001, bytes is 5000; with no room nothing is
    // written.
    if (bytes > 0) Events()->WriteStream(handle_, prefill_.items, bytes);
  }
}

void VoicePlaybackOutput::Open(int32_t voiceGroup) { handle_ = Events() != nullptr ? Events()->OpenVoiceStream(voiceGroup) : -1; }

void VoicePlaybackOutput::Close() {
  if (Events() != nullptr) Events()->CloseVoiceStream(handle_);
  handle_ = -1;
}

bool VoicePlaybackOutput::IsIdle() const { return Events() == nullptr || !Events()->IsStreamPlaying(handle_); }

void VoicePlaybackOutput::SetPaused(bool paused) {
  if (Events() != nullptr) Events()->SetStreamPaused(handle_, paused);
}

int32_t VoiceCaptureSource::Read(uint8_t* buffer, int32_t size) {
  if (Events() == nullptr || size <= 0) return 0;
  // Takes the captured audio into scratch_ first: with 5000 bytes waiting and size 3840, 3840 are
  // copied and 1160 are lost. Only the count is reset, so the storage serves the next call.
  Events()->ReadCapture(&scratch_);
  const int32_t n = scratch_.count < size ? scratch_.count : size;
  if (n > 0) std::memcpy(buffer, scratch_.items, static_cast<size_t>(n));
  scratch_.count = 0;
  return n;
}

void VoiceCaptureSource::Flush() {
  if (Events() == nullptr) return;
  Events()->ReadCapture(&scratch_);
  scratch_.count = 0;
}

VoiceFileSink::VoiceFileSink(const char* path) { file_.Open(path, FileStream::ModeWrite); }

// The result is true in every case; whether the file opened is asked through IsOpen.
bool VoiceFileSink::Write(const uint8_t* pcm, int32_t bytes) {
  if (bytes > 0) file_.Write(pcm, static_cast<size_t>(bytes));
  file_.Flush();
  return true;
}

VoiceFileSource::VoiceFileSource(const char* path) { file_.Open(path, FileStream::ModeRead); }

int32_t VoiceFileSource::Read(uint8_t* buffer, int32_t size) {
  if (!file_.IsOpen() || size <= 0) return 0;
  const int64_t left = file_.Size() - file_.Position();
  // Compared in 64 bits before narrowing, so a file with more than 2 GB left still gives size. At
  // the end of the file the result is 0.
  const int32_t n = static_cast<int32_t>(left < size ? left : size);
  if (n <= 0) return 0;
  return static_cast<int32_t>(file_.Read(buffer, static_cast<size_t>(n)));
}

}  // namespace engine
