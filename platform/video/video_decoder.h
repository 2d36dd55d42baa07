#pragma once
// The video decoder: plays compressed videos (WebM, Matroska, MP4 and Ogg
// files, decoded with FFmpeg's libraries) and raw videos of our own
// container, through the callbacks its user installs (memory and files), on
// a clock that the user sets. Every byte of a file is read through the file
// callbacks; every frame ends up as four planes (luma, two half-size
// colour-difference planes, optional alpha) and its changed rectangles.
// Sound tracks of compressed files are decoded to signed 16-bit PCM and
// handed to the installed sound output (by default a stream of the audio
// event system), or kept for ReadSound.
//
// Raw container (little-endian): a 44-byte header {u32 magic 'VRAW', u32
// version 1, u32 width, u32 height, u32 frame count, f32 frame rate, u32
// sound tracks, u32 flags (bit 0 alpha), u64 read-ahead half size, u32 info
// value}, then the frames, each {u32 rectangle count, 6 rectangles of four
// i32 (x, y, width, height), the planes}. It carries no sound.
//
// Every count and size is bounded on open; a file that breaks a bound, or
// that is cut short, damaged or no video at all, does not open: Open returns
// null, logs an error naming the file and keeps it in LastError.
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
constexpr uint32_t VideoMaxSoundChannels = 8;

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
  float frameRate;
  uint32_t hasAlpha;
  const char* codec;  // "vp9", "h264", ...; "raw" for our own container
};

// Where the decoder sends the PCM of one open sound track: interleaved
// signed 16-bit frames at the sink's channels and rate (0 for each: what
// the opener was asked for). `write` is called on the thread that decodes
// (the caller of DecodeFrame); `close` once, when the video closes.
struct VideoSoundSink {
  void* user;
  void (*write)(void* user, const int16_t* frames, uint32_t frameCount);
  void (*close)(void* user);
  uint32_t channels;
  uint32_t rate;
};

using VideoAllocFn = void* (*)(uint64_t size);
using VideoFreeFn = void (*)(void* block);
using VideoFileOpenFn = int (*)(void** slot, const char* path);
using VideoFileReadFn = uint64_t (*)(void** slot, void* destination, uint64_t length);
using VideoFileSeekFn = void (*)(void** slot, uint64_t offset);
using VideoFileCloseFn = void (*)(void** slot);
// Opens the output of one sound track of the video `context` (its handle);
// null keeps the track's PCM in the decoder for ReadSound.
using VideoSoundOutputOpener = VideoSoundSink* (*)(void* context, uint32_t channels, uint32_t rate);

struct VideoSoundFormat {
  uint32_t rate;
  uint32_t channels;
  const char* codec;
};

namespace VideoDecoder {

constexpr uint32_t OpenFlagBase = 0x200000;
constexpr uint32_t OpenFlagTrackList = 0x4000;

void SetMemoryCallbacks(VideoAllocFn alloc, VideoFreeFn free);
void SetFileCallbacks(VideoFileOpenFn open, VideoFileReadFn read, VideoFileSeekFn seek, VideoFileCloseFn close);
// The sound output of the videos opened from now on, and the PCM format it
// takes: channels and rate, 0 for each track's own.
void SetSoundOutput(VideoSoundOutputOpener opener, uint32_t channels, uint32_t rate);
// The decoder's own output: a playback stream of the running audio event
// system (mono, 48,000 Hz); without one, none, so the PCM waits for
// ReadSound.
VideoSoundSink* SoundOutputOpener(void* context, uint32_t channels, uint32_t rate);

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
// Compressed videos land on the key frame at or before the frame asked for.
void GotoFrame(VideoHandle* handle, uint32_t frame, uint32_t flags);
uint32_t GetTrackId(VideoHandle* handle, int32_t index);
void SetTrackVolume(VideoHandle* handle, uint32_t trackId, uint32_t volume);
void SetTrackChannelLevels(VideoHandle* handle, uint32_t trackId, const uint32_t* channels,
                           const uint32_t* levels, uint32_t count);
int DirtyRectCount(VideoHandle* handle);

// The number of the frame whose picture the planes hold (0 before the
// first DecodeFrame).
uint32_t ShownFrame(VideoHandle* handle);
// The PCM format of the index-th open sound track; false when there is none.
bool GetSoundFormat(VideoHandle* handle, int32_t index, VideoSoundFormat* format);
// Takes up to `frames` frames of the index-th open track's kept PCM (the
// decoder keeps the last two seconds); returns the frames taken.
uint32_t ReadSound(VideoHandle* handle, int32_t index, int16_t* out, uint32_t frames);
// Why the last Open failed: the file's path and the reason.
const std::string& LastError();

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
  int pictures = 0;  // DecodeFrame calls that brought another frame's picture
  int skips = 0;     // ShouldSkip answers that asked for a skip
  uint64_t soundFrames = 0;  // PCM frames decoded, over every track
  int refusals = 0;  // Open calls that refused their file
  uint64_t lostFrames = 0;   // pictures that did not decode while playing
  uint64_t lostSound = 0;    // sound packets that did not decode
  int liveHandles = 0;
};
Record& GetRecord();
void ResetRecord();

// What one open video decoded: the record's counts are the process's,
// summed over every video playing at once.
struct HandleCounts {
  int pictures = 0;
  int skips = 0;
  uint64_t soundFrames = 0;
};
HandleCounts CountsOf(VideoHandle* handle);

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
