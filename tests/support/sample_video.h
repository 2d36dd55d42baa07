#pragma once
// The sample video intro.webm as the tests that look for one of its frames
// in a picture use it: its wanted picture and the one before as FFmpeg
// decodes them, and the video player as the video module runs it (over a
// streaming service of the test's own) stepped to the wanted frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "engine/paths.h"
#include "media/video/stream_reader.h"
#include "media/video/video_player.h"
#include "platform/video/video_decoder.h"
#include "tests/support/reference_video.h"

namespace engine::testing {

class SampleVideo {
 public:
  // The player's id of the video.
  static constexpr const char* Id = "clip";

  ~SampleVideo() { Close(); }

  // Decodes the references and steps the player to picture `wanted`.
  ::testing::AssertionResult Open(const std::string& folder, int32_t wanted) {
    namespace Decoder = platform::VideoDecoder;
    reference = ReferencePicture(folder + "/intro.webm", wanted, &width, &height);
    before = ReferencePicture(folder + "/intro.webm", wanted - 1, &width, &height);
    if (reference.empty() || before.empty()) return ::testing::AssertionFailure() << "no reference pictures";
    Decoder::SetClock(0);
    Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
    Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
    GetPathSettings().dataFolder = folder;
    player = std::make_unique<VideoPlayer>(&services_);
    player->SetVideoFolder("");
    SetDecoderFileContext(&player->Readers(), &services_);
    const InternedString id = InternedString::FromCString(Id);
    player->Open(id, EngineString("intro.webm"), true);
    player->Play(id, false, false);
    player->Update();
    VideoEntry* entry = player->FindEntry(id);
    if (entry == nullptr || entry->handle == nullptr) return ::testing::AssertionFailure() << "the player opened nothing";
    update_ = 0;
    return StepTo(wanted);
  }
  // Steps the opened player on (its clock at 24 updates a second) until it
  // shows picture `wanted`.
  ::testing::AssertionResult StepTo(int32_t wanted) {
    namespace Decoder = platform::VideoDecoder;
    VideoEntry* entry = player != nullptr ? player->FindEntry(InternedString::FromCString(Id)) : nullptr;
    if (entry == nullptr || entry->handle == nullptr) return ::testing::AssertionFailure() << "no player open";
    for (int32_t steps = 0; steps < 200 && Decoder::ShownFrame(entry->handle) < static_cast<uint32_t>(wanted);
         ++steps) {
      Decoder::SetClock(static_cast<uint32_t>(++update_ * 1000 / 24));
      player->Update();
    }
    if (Decoder::ShownFrame(entry->handle) != static_cast<uint32_t>(wanted)) {
      return ::testing::AssertionFailure() << "the player showed frame " << Decoder::ShownFrame(entry->handle);
    }
    return ::testing::AssertionSuccess();
  }
  // The player gone and the decoder's files and the paths as they were.
  void Close() {
    if (player == nullptr) return;
    player.reset();
    SetDecoderFileContext(nullptr, nullptr);
    GetPathSettings() = PathSettings{};
  }

  std::vector<uint8_t> reference;
  std::vector<uint8_t> before;
  int32_t width = 0, height = 0;
  std::unique_ptr<VideoPlayer> player;

 private:
  int32_t update_ = 0;
  StreamingService streaming_;
  PackageService packages_;
  AudioStreamingServices services_{&streaming_, &packages_};
};

}  // namespace engine::testing
