#pragma once
// The video decoder stand-in: plays raw videos of our own container through
// the callbacks its user installs (memory and files), on a clock that the
// user sets. It decodes nothing: every frame already holds its four planes
// (luma, two half-size colour-difference planes, optional alpha) and its
// changed rectangles.
//
// Container (little-endian): a 44-byte header {u32 magic 'VRAW', u32
// version 1, u32 width, u32 height, u32 frame count, f32 frame rate, u32
// sound tracks, u32 flags (bit 0 alpha), u64 read-ahead half size, u32 info
// value}, then the frames, each {u32 rectangle count, 6 rectangles of four
// i32 (x, y, width, height), the planes}. Every count and size is bounded on
// open; a file that breaks a bound does not open.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::platform {

constexpr uint32_t VideoContainerMagic = 0x57415256u;  // "VRAW"
constexpr int VideoMaxRects = 6;
constexpr uint32_t VideoMaxSize = 4096;
constexpr uint32_t VideoMaxFrames = 100000;
constexpr uint32_t VideoMaxTracks = 8;
constexpr uint64_t VideoMaxReadAhead = 64ull << 20;

struct VideoRect {
  int32_t x, y, width, height;
};

struct VideoPlane {
  uint8_t* data;  // null when the frame has no such plane
  uint32_t reserved;
  uint32_t pitch;
};

struct VideoHandle {
  uint32_t frameCount;
  uint32_t currentFrame;  // 1-based; equals frameCount on the last frame
  int32_t audioTrackCount;
  int32_t rectCount;
  VideoRect rects[VideoMaxRects];
  VideoPlane planes[4];
};

struct VideoInfo {
  uint64_t readAheadHalf;
  uint32_t width;
  uint32_t height;
  uint32_t infoValue;
};

using VideoAllocFn = void* (*)(uint64_t size);
using VideoFreeFn = void (*)(void* block);
using VideoFileOpenFn = int (*)(void** slot, const char* path);
using VideoFileReadFn = uint64_t (*)(void** slot, void* destination, uint64_t length);
using VideoFileSeekFn = void (*)(void** slot, uint64_t offset);
using VideoFileCloseFn = void (*)(void** slot);
using VideoSoundOutputOpener = void* (*)(void* context, uint32_t channels, uint32_t rate);

namespace VideoDecoder {

constexpr uint32_t OpenFlagBase = 0x200000;
constexpr uint32_t OpenFlagTrackList = 0x4000;

void SetMemoryCallbacks(VideoAllocFn alloc, VideoFreeFn free);
void SetFileCallbacks(VideoFileOpenFn open, VideoFileReadFn read, VideoFileSeekFn seek, VideoFileCloseFn close);
void SetSoundOutput(VideoSoundOutputOpener opener, uint32_t a, uint32_t b);
void* SoundOutputOpener(void* context, uint32_t channels, uint32_t rate);

VideoHandle* Open(const char* path, uint32_t flags);
void Close(VideoHandle* handle);
void SetSoundTracks(uint32_t count, const uint32_t* trackIds);
void Pause(VideoHandle* handle, int pause);
void GetInfo(VideoHandle* handle, VideoInfo* info);
void DecodeFrame(VideoHandle* handle);
void NextFrame(VideoHandle* handle);
int Wait(VideoHandle* handle);
int ShouldSkip(VideoHandle* handle);
void SetLoop(VideoHandle* handle, bool loop);
void GotoFrame(VideoHandle* handle, uint32_t frame, uint32_t flags);
uint32_t GetTrackId(VideoHandle* handle, int32_t index);
void SetTrackVolume(VideoHandle* handle, uint32_t trackId, uint32_t volume);
void SetTrackChannelLevels(VideoHandle* handle, uint32_t trackId, const uint32_t* channels,
                           const uint32_t* levels, uint32_t count);
int DirtyRectCount(VideoHandle* handle);

// The clock that Wait and ShouldSkip follow, in milliseconds.
void SetClock(uint32_t milliseconds);

// What the decoder was asked, for tests.
struct Record {
  std::vector<uint32_t> openFlags;
  std::vector<std::vector<uint32_t>> soundTrackLists;  // each SetSoundTracks (empty for none)
  std::vector<int> pauses;                              // 1 pause, 0 resume
  std::vector<uint32_t> gotoFrames;
  std::vector<int> loops;
  std::vector<std::pair<uint32_t, uint32_t>> volumes;   // (track id, volume)
  int channelLevelCalls = 0;
  int decodes = 0;
  int skips = 0;  // ShouldSkip answers that asked for a skip
  int liveHandles = 0;
};
Record& GetRecord();
void ResetRecord();

}  // namespace VideoDecoder

// Builds a raw video: frames of a moving gradient with one changed
// rectangle each (the whole picture for the first frame).
struct RawVideoDesc {
  uint32_t width = 64, height = 32, frames = 10;
  float rate = 30.0f;
  uint32_t tracks = 1;
  bool alpha = false;
  uint64_t readAheadHalf = 4096;
  uint32_t infoValue = 0;
};
std::vector<uint8_t> MakeRawVideo(const RawVideoDesc& desc);

}  // namespace engine::platform
