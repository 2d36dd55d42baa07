#pragma once
// Small videos made at test time with FFmpeg's own encoders and muxers, and
// FFmpeg's own decode of a file, to hold the decoder's output against.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::platform::testing {

struct VideoRecipe {
  const char* container = "webm";  // a muxer name: webm, matroska, mp4, ogg
  const char* videoCodec = "libvpx-vp9";
  int width = 64, height = 48, frames = 3;
  // Sound: none when null; a tone of the given rate, channels and length.
  const char* soundCodec = nullptr;
  int soundRate = 48000, soundChannels = 2;
  double soundSeconds = 0.0;
  int soundCopies = 0;  // further sound streams, each a copy of the first
  // The MP4 muxer's flags ("+faststart": the index before the pictures).
  const char* movflags = nullptr;
};

// Writes the video to `path`; false, with the reason, when FFmpeg refuses.
bool EncodeVideo(const VideoRecipe& recipe, const std::string& path, std::string* error);

// One decoded picture: the three 4:2:0 planes, rows packed.
struct Picture {
  int width = 0, height = 0;
  std::array<std::vector<uint8_t>, 3> planes;
};

// FFmpeg's decode of every picture of the file's first video stream.
bool ReferencePictures(const std::string& path, std::vector<Picture>* pictures, std::string* error);

// Where each packet of the file's first video stream lies in `bytes` (the
// file's contents at `path`): the offset of its data, in packet order.
std::vector<size_t> VideoPacketOffsets(const std::string& path, const std::vector<uint8_t>& bytes);

// FFmpeg's decode of the file's first sound stream, as signed 16-bit PCM of
// `channels` at `rate` (0: the stream's own), the resampler flushed at the end.
bool ReferenceSound(const std::string& path, int channels, int rate, std::vector<int16_t>* pcm, std::string* error);

}  // namespace engine::platform::testing
