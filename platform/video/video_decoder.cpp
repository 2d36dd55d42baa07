#include "platform/video/video_decoder.h"

#include <cstring>
#include "engine/hook_directory.h"

namespace engine::platform {

namespace {

struct Callbacks {
  VideoAllocFn alloc = nullptr;
  VideoFreeFn free = nullptr;
  VideoFileOpenFn open = nullptr;
  VideoFileReadFn read = nullptr;
  VideoFileSeekFn seek = nullptr;
  VideoFileCloseFn close = nullptr;
};
Callbacks g_callbacks;
uint32_t g_clock = 0;
std::vector<uint32_t> g_pendingTracks;
bool g_tracksSet = false;
VideoDecoder::Record g_record;

constexpr uint64_t HeaderSize = 44;
constexpr uint64_t RectTableSize = 4 + VideoMaxRects * 16;

// The decoder's private state behind the public handle.
struct Stream {
  VideoHandle handle;
  void* file;
  uint32_t width, height, flags;
  float rate;
  uint64_t readAheadHalf;
  uint32_t infoValue;
  uint64_t frameBytes;
  uint64_t planeOffset[4];
  uint64_t planeSize[4];
  uint8_t* planeMemory;
  uint32_t trackIds[VideoMaxTracks];
  bool paused;
  bool loop;
  uint32_t clockBase;   // clock at which the current frame became due
  uint32_t baseFrame;   // the frame due at clockBase
};

Stream* StreamOf(VideoHandle* handle) { return reinterpret_cast<Stream*>(handle); }

uint32_t Le32(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24); }

bool ReadExactly(void** file, void* to, uint64_t length) {
  return g_callbacks.read != nullptr && g_callbacks.read(file, to, length) == length;
}

uint32_t DueTime(const Stream& s, uint32_t frame) {
  const double perFrame = 1000.0 / static_cast<double>(s.rate);
  return s.clockBase + static_cast<uint32_t>((static_cast<double>(frame) - s.baseFrame) * perFrame);
}

}  // namespace

namespace VideoDecoder {

ENGINE_HOOK_SLOT(VideoMemoryCallbacks, "video", g_callbacks.alloc != nullptr);
ENGINE_HOOK_SLOT(VideoFileCallbacks, "video", g_callbacks.open != nullptr);

void SetMemoryCallbacks(VideoAllocFn alloc, VideoFreeFn free) {
  g_callbacks.alloc = alloc;
  g_callbacks.free = free;
}

void SetFileCallbacks(VideoFileOpenFn open, VideoFileReadFn read, VideoFileSeekFn seek, VideoFileCloseFn close) {
  g_callbacks.open = open;
  g_callbacks.read = read;
  g_callbacks.seek = seek;
  g_callbacks.close = close;
}

void SetSoundOutput(VideoSoundOutputOpener, uint32_t, uint32_t) {}
void* SoundOutputOpener(void*, uint32_t, uint32_t) { return nullptr; }

void SetSoundTracks(uint32_t count, const uint32_t* trackIds) {
  g_pendingTracks.assign(trackIds != nullptr ? trackIds : nullptr, trackIds != nullptr ? trackIds + count : nullptr);
  g_tracksSet = true;
  g_record.soundTrackLists.push_back(g_pendingTracks);
}

VideoHandle* Open(const char* path, uint32_t flags) {
  g_record.openFlags.push_back(flags);
  if (g_callbacks.open == nullptr || g_callbacks.alloc == nullptr) return nullptr;
  void* file = nullptr;
  if (g_callbacks.open(&file, path) == 0) return nullptr;
  uint8_t header[HeaderSize];
  const auto fail = [&]() -> VideoHandle* {
    g_callbacks.close(&file);
    return nullptr;
  };
  if (!ReadExactly(&file, header, HeaderSize)) return fail();
  const uint32_t magic = Le32(header), version = Le32(header + 4);
  const uint32_t width = Le32(header + 8), height = Le32(header + 12), frames = Le32(header + 16);
  float rate;
  std::memcpy(&rate, header + 20, 4);
  const uint32_t tracks = Le32(header + 24), fileFlags = Le32(header + 28);
  const uint64_t readAhead = Le32(header + 32) | (static_cast<uint64_t>(Le32(header + 36)) << 32);
  const uint32_t info = Le32(header + 40);
  // Everything the file says is bounded before it sizes anything.
  if (magic != VideoContainerMagic || version != 1 || width == 0 || height == 0 || width > VideoMaxSize ||
      height > VideoMaxSize || frames == 0 || frames > VideoMaxFrames || !(rate > 0.0f && rate <= 1000.0f) ||
      tracks > VideoMaxTracks || readAhead > VideoMaxReadAhead) {
    return fail();
  }
  auto* s = static_cast<Stream*>(g_callbacks.alloc(sizeof(Stream)));
  if (s == nullptr) return fail();
  std::memset(s, 0, sizeof(Stream));
  s->file = file;
  s->width = width;
  s->height = height;
  s->flags = fileFlags;
  s->rate = rate;
  s->readAheadHalf = readAhead;
  s->infoValue = info;
  const uint64_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  const uint64_t sizes[4] = {uint64_t{width} * height, cw * ch, cw * ch,
                             (fileFlags & 1) ? uint64_t{width} * height : 0};
  uint64_t offset = 0;
  for (int p = 0; p < 4; ++p) {
    s->planeOffset[p] = offset;
    s->planeSize[p] = sizes[p];
    offset += sizes[p];
  }
  s->frameBytes = RectTableSize + offset;
  s->planeMemory = static_cast<uint8_t*>(g_callbacks.alloc(offset));
  if (s->planeMemory == nullptr) {
    g_callbacks.free(s);
    return fail();
  }
  std::memset(s->planeMemory, 0, offset);
  const uint32_t pitches[4] = {width, static_cast<uint32_t>(cw), static_cast<uint32_t>(cw), width};
  for (int p = 0; p < 4; ++p) {
    s->handle.planes[p].data = sizes[p] ? s->planeMemory + s->planeOffset[p] : nullptr;
    s->handle.planes[p].pitch = pitches[p];
  }
  // Sound tracks: the requested list when the open asks for it, else the
  // file's first tracks.
  uint32_t open = tracks;
  if (g_tracksSet && (flags & OpenFlagTrackList)) open = static_cast<uint32_t>(g_pendingTracks.size()) < tracks ? static_cast<uint32_t>(g_pendingTracks.size()) : tracks;
  if (g_tracksSet && g_pendingTracks.empty()) open = 0;
  for (uint32_t i = 0; i < open; ++i) {
    s->trackIds[i] = (g_tracksSet && i < g_pendingTracks.size()) ? g_pendingTracks[i] : i;
  }
  g_tracksSet = false;
  g_pendingTracks.clear();
  s->handle.frameCount = frames;
  s->handle.currentFrame = 1;
  s->handle.audioTrackCount = static_cast<int32_t>(tracks);
  s->clockBase = g_clock;
  s->baseFrame = 1;
  g_record.liveHandles += 1;
  return &s->handle;
}

void Close(VideoHandle* handle) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_callbacks.close(&s->file);
  g_callbacks.free(s->planeMemory);
  g_callbacks.free(s);
  g_record.liveHandles -= 1;
}

void Pause(VideoHandle* handle, int pause) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_record.pauses.push_back(pause);
  if (!pause && s->paused) {
    // Resuming: the current frame is due now.
    s->clockBase = g_clock;
    s->baseFrame = handle->currentFrame;
  }
  s->paused = pause != 0;
}

void GetInfo(VideoHandle* handle, VideoInfo* info) {
  if (handle == nullptr || info == nullptr) return;
  const Stream* s = StreamOf(handle);
  info->readAheadHalf = s->readAheadHalf;
  info->width = s->width;
  info->height = s->height;
  info->infoValue = s->infoValue;
}

void DecodeFrame(VideoHandle* handle) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_record.decodes += 1;
  handle->rectCount = 0;
  const uint64_t at = HeaderSize + uint64_t{handle->currentFrame - 1} * s->frameBytes;
  g_callbacks.seek(&s->file, at);
  uint8_t table[RectTableSize];
  if (!ReadExactly(&s->file, table, RectTableSize)) return;
  const uint32_t count = Le32(table);
  if (count > VideoMaxRects) return;  // a malformed frame changes nothing
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* b = table + 4 + 16 * r;
    handle->rects[r] = {static_cast<int32_t>(Le32(b)), static_cast<int32_t>(Le32(b + 4)),
                        static_cast<int32_t>(Le32(b + 8)), static_cast<int32_t>(Le32(b + 12))};
  }
  uint64_t planeBytes = 0;
  for (uint64_t size : s->planeSize) planeBytes += size;
  if (!ReadExactly(&s->file, s->planeMemory, planeBytes)) return;
  handle->rectCount = static_cast<int32_t>(count);
}

void NextFrame(VideoHandle* handle) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  if (handle->currentFrame < handle->frameCount) {
    handle->currentFrame += 1;
  } else if (s->loop) {
    handle->currentFrame = 1;
    s->clockBase = DueTime(*s, handle->frameCount + 1);
    s->baseFrame = 1;
  }
}

int Wait(VideoHandle* handle) {
  if (handle == nullptr) return 0;
  const Stream* s = StreamOf(handle);
  return static_cast<int32_t>(g_clock - DueTime(*s, handle->currentFrame)) < 0 ? 1 : 0;
}

int ShouldSkip(VideoHandle* handle) {
  if (handle == nullptr) return 0;
  const Stream* s = StreamOf(handle);
  if (handle->currentFrame >= handle->frameCount) return 0;
  // Behind by more than a frame: the next frame is already due.
  const int skip = static_cast<int32_t>(g_clock - DueTime(*s, handle->currentFrame + 1)) >= 0 ? 1 : 0;
  g_record.skips += skip;
  return skip;
}

void SetLoop(VideoHandle* handle, bool loop) {
  if (handle == nullptr) return;
  StreamOf(handle)->loop = loop;
  g_record.loops.push_back(loop ? 1 : 0);
}

void GotoFrame(VideoHandle* handle, uint32_t frame, uint32_t) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_record.gotoFrames.push_back(frame);
  if (frame < 1) frame = 1;
  if (frame > handle->frameCount) frame = handle->frameCount;
  handle->currentFrame = frame;
  s->clockBase = g_clock;
  s->baseFrame = frame;
}

uint32_t GetTrackId(VideoHandle* handle, int32_t index) {
  if (handle == nullptr || index < 0 || index >= static_cast<int32_t>(VideoMaxTracks)) return 0;
  return StreamOf(handle)->trackIds[index];
}

void SetTrackVolume(VideoHandle*, uint32_t trackId, uint32_t volume) {
  g_record.volumes.emplace_back(trackId, volume);
}

void SetTrackChannelLevels(VideoHandle*, uint32_t, const uint32_t*, const uint32_t*, uint32_t) {
  g_record.channelLevelCalls += 1;
}

int DirtyRectCount(VideoHandle* handle) { return handle != nullptr ? handle->rectCount : 0; }

void SetClock(uint32_t milliseconds) { g_clock = milliseconds; }

Record& GetRecord() { return g_record; }
void ResetRecord() { g_record = Record{}; }

}  // namespace VideoDecoder

std::vector<uint8_t> MakeRawVideo(const RawVideoDesc& d) {
  std::vector<uint8_t> out;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(VideoContainerMagic);
  put32(1);
  put32(d.width);
  put32(d.height);
  put32(d.frames);
  uint32_t rate;
  std::memcpy(&rate, &d.rate, 4);
  put32(rate);
  put32(d.tracks);
  put32(d.alpha ? 1 : 0);
  put32(static_cast<uint32_t>(d.readAheadHalf));
  put32(static_cast<uint32_t>(d.readAheadHalf >> 32));
  put32(d.infoValue);
  const uint32_t cw = (d.width + 1) / 2, ch = (d.height + 1) / 2;
  for (uint32_t f = 0; f < d.frames; ++f) {
    put32(1);
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
    for (int32_t v : rect) put32(static_cast<uint32_t>(v));
    for (int r = 1; r < VideoMaxRects; ++r) {
      for (int k = 0; k < 4; ++k) put32(0);
    }
    for (uint32_t y = 0; y < d.height; ++y) {
      for (uint32_t x = 0; x < d.width; ++x) out.push_back(static_cast<uint8_t>(x * 4 + y + f * 8));
    }
    for (int p = 0; p < 2; ++p) {
      for (uint32_t i = 0; i < cw * ch; ++i) out.push_back(static_cast<uint8_t>(128 + p * 16 + f));
    }
    if (d.alpha) {
      for (uint32_t i = 0; i < d.width * d.height; ++i) out.push_back(static_cast<uint8_t>(255 - f));
    }
  }
  return out;
}

}  // namespace engine::platform
