/*
 * Plays video files behind a plain handle, either from the raw container, whose frames lie
 * uncompressed at computable offsets, or through CompressedVideo for everything else. Memory and
 * file callbacks must be installed before Open, which picks the kind by the first four bytes. From
 * then on DecodeFrame fills the planes for currentFrame, NextFrame steps it, and Wait and
 * ShouldSkip compare its due time with the clock that SetClock last gave. Callbacks, clock,
 * pending track list, last error and record are globals shared by all handles without a lock, so
 * calls must not overlap between threads.
 */
#include "platform/video/video_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/document/data_file.h"
#include "engine/files.h"
#include "engine/hook_directory.h"
#include "engine/log.h"
#include "platform/video/compressed_video.h"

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
// Looked up at the time of each call, not stored per raw video: a stream is closed and freed with
// whatever is installed then, so the callbacks must not change while a handle is open.
Callbacks g_callbacks;
// Milliseconds, moved by SetClock alone. It may wrap past 32 bits, which is why times are compared
// by signed difference and not with a plain less-than.
uint32_t g_clock = 0;
// The list for a coming Open. g_tracksSet tells an empty list that was asked for (no sound) from
// no list at all (the file's own order).
std::vector<uint32_t> g_pendingTracks;
bool g_tracksSet = false;
VideoSoundOutputOpener g_soundOpener = nullptr;
uint32_t g_soundChannels = 0, g_soundRate = 0;
std::string g_lastError;
VideoDecoder::Record g_record;

constexpr LogSite kRefused(5, "video", "cannot play {}: {}");

// Eleven little-endian 32-bit words, the magic included.
constexpr uint64_t HeaderSize = 44;
// A count word, then room for VideoMaxRects rectangles of four words each. The table is stored in
// full whatever the count, so all frames of a file have one size and can be found by
// multiplication.
constexpr uint64_t RectTableSize = 4 + VideoMaxRects * 16;

// The decoder's private state behind the public handle.
struct Stream {
  // Must stay the first member: StreamOf casts the public handle pointer straight back to the
  // Stream around it.
  VideoHandle handle;
  void* file;
  CompressedVideo* video;  // null for the raw container
  uint32_t width, height, flags;
  float rate;
  uint64_t readAheadHalf;
  uint32_t infoValue;
  // The raw container's frames.
  uint64_t frameBytes;
  // Order of the planes: full-size picture, two half-size ones, then the optional full-size alpha.
  // Offsets count from planeMemory, which holds them back to back.
  uint64_t planeOffset[4];
  uint64_t planeSize[4];
  uint8_t* planeMemory;
  uint32_t trackIds[VideoMaxTracks];
  // Slots of trackIds in use; the rest stay 0 from the clearing in Open.
  uint32_t openTracks;
  bool paused;
  bool loop;
  uint32_t clockBase;  // clock at which the current frame became due
  uint32_t baseFrame;  // the frame due at clockBase
  uint32_t shown;      // the frame whose picture the planes hold
  int pictures, skips;  // this video's share of the record's counts
};

Stream* StreamOf(VideoHandle* handle) { return reinterpret_cast<Stream*>(handle); }

// Puts the value together byte by byte, so neither alignment nor host byte order matters: 2C 01 00
// 00 gives 300. The top byte is widened to unsigned first because shifting it as an int could
// reach the sign bit.
uint32_t Le32(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24); }

// A short read counts as failure; the buffer may then be partly written.
bool ReadExactly(void** file, void* to, uint64_t length) {
  return g_callbacks.read != nullptr && g_callbacks.read(file, to, length) == length;
}

// Clock time at which `frame` is due, counted from the base pair. At 25 frames a second with frame
// 1 due at 1000, frame 4 is due at 1000 + 3 * 40 = 1120. Working from the base each time keeps
// rounding from adding up over frames.
uint32_t DueTime(const Stream& s, uint32_t frame) {
  const double perFrame = 1000.0 / static_cast<double>(s.rate);
  // Kept within the clock's signed reach, so that a very slow rate cannot
  // overflow the conversion.
  const double offset = std::clamp((static_cast<double>(frame) - s.baseFrame) * perFrame, -2147483648.0, 2147483647.0);
  return s.clockBase + static_cast<uint32_t>(static_cast<int32_t>(offset));
}

// Returns null so that callers can refuse and return in one statement. Whatever was acquired must
// be released before the call.
VideoHandle* Refuse(const char* path, const std::string& reason) {
  g_lastError = std::string(path) + ": " + reason;
  g_record.refusals += 1;
  kRefused.Log({path, reason});
  return nullptr;
}

// The raw container after its magic: the header's bounds, then the planes.
bool OpenRaw(Stream* s, std::string* error) {
  uint8_t header[HeaderSize];
  // Open has already consumed the four magic bytes, so reading goes on at offset 4 and the field
  // offsets below still match the file's.
  if (!ReadExactly(&s->file, header + 4, HeaderSize - 4)) {
    *error = "its header is cut short";
    return false;
  }
  const uint32_t version = Le32(header + 4);
  const uint32_t width = Le32(header + 8), height = Le32(header + 12), frames = Le32(header + 16);
  float rate;
  std::memcpy(&rate, header + 20, 4);
  const uint32_t tracks = Le32(header + 24), fileFlags = Le32(header + 28);
  const uint64_t readAhead = Le32(header + 32) | (static_cast<uint64_t>(Le32(header + 36)) << 32);
  // Everything the file says is bounded before it sizes anything.
  if (version != 1) {
    *error = "raw container version " + std::to_string(version) + " is not 1";
    return false;
  }
  if (width == 0 || height == 0 || width > VideoMaxSize || height > VideoMaxSize) {
    *error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of bounds";
    return false;
  }
  if (frames == 0 || frames > VideoMaxFrames) {
    *error = "frame count " + std::to_string(frames) + " is out of bounds";
    return false;
  }
  // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
  if (!(rate > 0.0f && rate <= 1000.0f) || tracks > VideoMaxTracks || readAhead > VideoMaxReadAhead) {
    *error = "frame rate, sound tracks or read-ahead size out of bounds";
    return false;
  }
  s->width = width;
  s->height = height;
  s->flags = fileFlags;
  s->rate = rate;
  s->readAheadHalf = readAhead;
  s->infoValue = Le32(header + 40);
  // Half sizes round up so that odd pictures keep their last column and row. A 5x3 picture has
  // planes of 15, 6, 6 and, with alpha, 15 bytes, at offsets 0, 15, 21 and 27.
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
  // One block for all planes, so DecodeFrame can fill them with a single read. It belongs to the
  // stream and is freed by ReleaseStream, also when opening fails later.
  s->planeMemory = static_cast<uint8_t*>(g_callbacks.alloc(offset));
  if (s->planeMemory == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Gives the planes defined contents until the first DecodeFrame, as a raw file's first picture
  // is not read while opening.
  std::memset(s->planeMemory, 0, offset);
  const uint32_t pitches[4] = {width, static_cast<uint32_t>(cw), static_cast<uint32_t>(cw), width};
  for (int p = 0; p < 4; ++p) {
    // A file without alpha gets a null fourth plane, though its pitch is still set.
    s->handle.planes[p].data = sizes[p] ? s->planeMemory + s->planeOffset[p] : nullptr;
    s->handle.planes[p].pitch = pitches[p];
  }
  s->handle.frameCount = frames;
  s->handle.audioTrackCount = static_cast<int32_t>(tracks);
  return true;
}

bool OpenCompressed(Stream* s, const char* name, std::string* error) {
  // Position 0 holds because Open has just sought back to the start; -1 marks the size as not yet
  // known. The access keeps the address of s->file, so the stream must outlive the video.
  const VideoFileAccess access{&s->file, g_callbacks.read, g_callbacks.seek, 0, -1};
  s->video = CompressedVideo::Open(access, name, error);
  if (s->video == nullptr) return false;
  s->width = s->video->Width();
  s->height = s->video->Height();
  s->flags = s->video->HasAlpha() ? 1 : 0;
  s->rate = s->video->Rate();
  s->readAheadHalf = CompressedVideo::ReadAheadHalf;
  s->handle.frameCount = s->video->FrameCount();
  s->handle.audioTrackCount = static_cast<int32_t>(s->video->SoundTrackCount());
  return true;
}

// Works on a half-opened stream as well, since the fields start out zeroed. The order matters: the
// video reads through s->file and goes first, then the file is closed, and the stream that holds
// both is freed last.
void ReleaseStream(Stream* s) {
  delete s->video;
  s->video = nullptr;
  if (g_callbacks.close != nullptr) g_callbacks.close(&s->file);
  if (s->planeMemory != nullptr) g_callbacks.free(s->planeMemory);
  g_callbacks.free(s);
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

// Takes effect for videos opened afterwards; tracks already open keep the output they were given.
void SetSoundOutput(VideoSoundOutputOpener opener, uint32_t channels, uint32_t rate) {
  g_soundOpener = opener;
  g_soundChannels = channels;
  g_soundRate = rate;
}


void SetSoundTracks(uint32_t count, const uint32_t* trackIds) {
  g_pendingTracks.assign(trackIds != nullptr ? trackIds : nullptr, trackIds != nullptr ? trackIds + count : nullptr);
  g_tracksSet = true;
  g_record.soundTrackLists.push_back(g_pendingTracks);
}

// What the file system says of a path the callbacks could not read: a
// folder or an unreadable file named as such; else `otherwise` (the
// callbacks may read from somewhere other than the file system).
std::string PathFault(const char* name, const char* otherwise) {
  std::string why;
  FileInfo info;
  // The reason from CheckReadableFile must begin with the path and one separator character. Both
  // are cut off here because Refuse puts the path in front again.
  if (GetFileInfo(name, &info) && !CheckReadableFile(name, &why)) return why.substr(std::strlen(name) + 1);
  return otherwise;
}

VideoHandle* Open(const char* path, uint32_t flags) {
  g_record.openFlags.push_back(flags);
  const char* name = path != nullptr ? path : "";
  if (g_callbacks.open == nullptr || g_callbacks.read == nullptr || g_callbacks.seek == nullptr ||
      g_callbacks.close == nullptr || g_callbacks.alloc == nullptr || g_callbacks.free == nullptr) {
    return Refuse(name, "no file or memory callbacks are installed");
  }
  auto* s = static_cast<Stream*>(g_callbacks.alloc(sizeof(Stream)));
  if (s == nullptr) return Refuse(name, "out of memory");
  // The stream comes from the alloc callback and no constructor runs, so this clearing is what
  // gives null pointers, zero counts and cleared flags. Members that need construction cannot be
  // added to Stream.
  std::memset(s, 0, sizeof(Stream));
  // A failed open leaves no file to close, so only the memory is given back here; from this point
  // on, failures go through ReleaseStream.
  if (g_callbacks.open(&s->file, path) == 0) {
    g_callbacks.free(s);
    return Refuse(name, PathFault(name, "the file cannot be opened"));
  }
  std::string error;
  uint8_t magic[4];
  const uint64_t got = g_callbacks.read(&s->file, magic, sizeof(magic));
  bool opened;
  if (got == 0) {
    // The callbacks open a missing file too; it reads as nothing. What the
    // file system says of the path tells a missing, unreadable or folder
    // path from an empty file.
    error = PathFault(name, "the file is empty or missing");
    opened = false;
  } else if (got == sizeof(magic) && Le32(magic) == VideoContainerMagic) {
    opened = OpenRaw(s, &error);
  } else {
    // The probed bytes belong to the compressed file's own header, so it has to be read again from
    // the start. Files of one to three bytes come this way too.
    g_callbacks.seek(&s->file, 0);
    opened = OpenCompressed(s, name, &error);
  }
  if (!opened) {
    ReleaseStream(s);
    return Refuse(name, error);
  }
  // Sound tracks: the requested list when the open asks for it, else the
  // file's first tracks. Track ids are the file's track numbers.
  const uint32_t tracks = std::min<uint32_t>(static_cast<uint32_t>(s->handle.audioTrackCount), VideoMaxTracks);
  uint32_t open = tracks;
  // The list can shorten the choice but not lengthen it: with three tracks in the file and the
  // list {2}, one output opens and plays track 2.
  if (g_tracksSet && (flags & OpenFlagTrackList)) open = static_cast<uint32_t>(g_pendingTracks.size()) < tracks ? static_cast<uint32_t>(g_pendingTracks.size()) : tracks;
  // An empty list means silence, with or without the flag.
  if (g_tracksSet && g_pendingTracks.empty()) open = 0;
  for (uint32_t i = 0; i < open; ++i) {
    s->trackIds[i] = (g_tracksSet && i < g_pendingTracks.size()) ? g_pendingTracks[i] : i;
  }
  s->openTracks = open;
  // A list serves one open only; the next starts again from the file's order.
  g_tracksSet = false;
  g_pendingTracks.clear();
  if (s->video != nullptr) {
    for (uint32_t i = 0; i < open; ++i) {
      // The result is not looked at: a sound track that cannot be opened does not refuse the
      // video.
      s->video->OpenSoundTrack(i, s->trackIds[i], g_soundChannels, g_soundRate, g_soundOpener, &s->handle);
    }
    // The first picture is decoded now: a stream that cannot give it is
    // refused here rather than playing black.
    if (s->video->Show(1, s->handle.planes) != 1) {
      ReleaseStream(s);
      return Refuse(name, "its first frame does not decode");
    }
  }
  s->handle.currentFrame = 1;
  // Frame 1 is due at the clock of the open, so a caller should set the clock before opening.
  // `shown` is still 0, which lets the first DecodeFrame count its picture.
  s->clockBase = g_clock;
  s->baseFrame = 1;
  g_record.liveHandles += 1;
  return &s->handle;
}

void Close(VideoHandle* handle) {
  if (handle == nullptr) return;
  ReleaseStream(StreamOf(handle));
  g_record.liveHandles -= 1;
}

void Pause(VideoHandle* handle, int pause) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_record.pauses.push_back(pause);
  // Moves the base only on a real change from paused to running; a repeated resume leaves the
  // timing alone. Paused on frame 10 and resumed at 9000, a 25 frame video has frame 11 due at
  // 9040, not long overdue.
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
  info->frameRate = s->rate;
  info->hasAlpha = s->flags & 1;
  info->codec = s->video != nullptr ? s->video->Codec() : "raw";
}

void DecodeFrame(VideoHandle* handle) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  g_record.decodes += 1;
  // Cleared first, so each early return below reports that nothing changed.
  handle->rectCount = 0;
  uint32_t shown = 0;
  if (s->video != nullptr) {
    // One changed rectangle: the whole picture.
    shown = s->video->Show(handle->currentFrame, handle->planes);
    if (shown != 0) {
      handle->rects[0] = {0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height)};
      handle->rectCount = 1;
    }
  } else {
    // Frames count from 1, so frame 1 starts right behind the header. The product is taken in 64
    // bits, as long files pass 4 GB.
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
    // Set only once the planes are read in full, so a caller never sees changed rectangles for a
    // frame that was cut short.
    handle->rectCount = static_cast<int32_t>(count);
    shown = handle->currentFrame;
  }
  // Decoding the same frame again is not a new picture. `shown` can also lag behind currentFrame,
  // when a compressed stream gives out early and Show returns the last frame it had.
  if (shown != 0 && shown != s->shown) {
    g_record.pictures += 1;
    s->pictures += 1;
    s->shown = shown;
  }
}

void NextFrame(VideoHandle* handle) {
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  // Without looping, currentFrame stays on the last frame.
  if (handle->currentFrame < handle->frameCount) {
    handle->currentFrame += 1;
  } else if (s->loop) {
    handle->currentFrame = 1;
    // The new round starts when the frame after the last would have been due, not at the present
    // clock, so lateness is not lost at the seam. With 100 frames at 25 a second from 1000, frame
    // 1 is due again at 5000. This must come before baseFrame changes, since DueTime reads it.
    s->clockBase = DueTime(*s, handle->frameCount + 1);
    s->baseFrame = 1;
  }
}

int Wait(VideoHandle* handle) {
  if (handle == nullptr) return 0;
  const Stream* s = StreamOf(handle);
  // The signed difference stays right across a wrap of the clock: a due time 10 ms ahead gives -10
  // and so 1, wait, even if the sum passed zero.
  return static_cast<int32_t>(g_clock - DueTime(*s, handle->currentFrame)) < 0 ? 1 : 0;
}

int ShouldSkip(VideoHandle* handle) {
  if (handle == nullptr) return 0;
  const Stream* s = StreamOf(handle);
  // The last frame is not skipped, however late, so the end of a video gets shown.
  if (handle->currentFrame >= handle->frameCount) return 0;
  // Behind by more than a frame: the next frame is already due.
  const int skip = static_cast<int32_t>(g_clock - DueTime(*s, handle->currentFrame + 1)) >= 0 ? 1 : 0;
  g_record.skips += skip;
  StreamOf(handle)->skips += skip;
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
  if (s->video != nullptr) {
    // Compressed frames decode from a key frame: playback goes on from the
    // one at or before the frame, and the sound kept from before the jump
    // is dropped.
    frame = s->video->KeyFrameAtOrBefore(frame);
    s->video->DropSound();
  }
  // The caller must read currentFrame back, as it can lie before the frame asked for: with key
  // frames at 1, 31 and 61, a jump to 45 lands on 31. A raw video lands on the clamped frame
  // itself.
  handle->currentFrame = frame;
  s->clockBase = g_clock;
  s->baseFrame = frame;
}

uint32_t GetTrackId(VideoHandle* handle, int32_t index) {
  if (handle == nullptr || index < 0 || index >= static_cast<int32_t>(VideoMaxTracks)) return 0;
  // Slots beyond the open tracks give 0, which is also a valid track number, so 0 does not tell
  // whether a track is there.
  return StreamOf(handle)->trackIds[index];
}

void SetTrackVolume(VideoHandle* handle, uint32_t trackId, uint32_t volume) {
  g_record.volumes.emplace_back(trackId, volume);
  if (handle == nullptr) return;
  Stream* s = StreamOf(handle);
  if (s->video == nullptr) return;
  // Goes on after a match, because a requested list may name one track in several slots.
  for (uint32_t i = 0; i < s->openTracks; ++i) {
    if (s->trackIds[i] == trackId) s->video->SetSoundVolume(i, volume);
  }
}

void SetTrackChannelLevels(VideoHandle*, uint32_t, const uint32_t*, const uint32_t*, uint32_t) {
  g_record.channelLevelCalls += 1;
}

int DirtyRectCount(VideoHandle* handle) { return handle != nullptr ? handle->rectCount : 0; }

uint32_t ShownFrame(VideoHandle* handle) { return handle != nullptr ? StreamOf(handle)->shown : 0; }

bool GetSoundFormat(VideoHandle* handle, int32_t index, VideoSoundFormat* format) {
  if (handle == nullptr || index < 0) return false;
  Stream* s = StreamOf(handle);
  return s->video != nullptr && static_cast<uint32_t>(index) < s->openTracks &&
         s->video->SoundFormat(static_cast<uint32_t>(index), format);
}

uint32_t ReadSound(VideoHandle* handle, int32_t index, int16_t* out, uint32_t frames) {
  if (handle == nullptr || index < 0) return 0;
  Stream* s = StreamOf(handle);
  if (s->video == nullptr || static_cast<uint32_t>(index) >= s->openTracks) return 0;
  return s->video->ReadSound(static_cast<uint32_t>(index), out, frames);
}

const std::string& LastError() { return g_lastError; }

void SetClock(uint32_t milliseconds) { g_clock = milliseconds; }

Record& GetRecord() { return g_record; }

HandleCounts CountsOf(VideoHandle* handle) {
  if (handle == nullptr) return {};
  HandleCounts counts;
  counts.pictures = StreamOf(handle)->pictures;
  counts.skips = StreamOf(handle)->skips;
  if (const CompressedVideo* video = StreamOf(handle)->video; video != nullptr) counts.soundFrames = video->DeliveredFrames();
  return counts;
}
void ResetRecord() { g_record = Record{}; }

}  // namespace VideoDecoder

// Builds a raw container in memory, in the layout that OpenRaw and DecodeFrame read; a change to
// either side has to be made in both.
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
  // The rate is stored as the bits of its float, matching the memcpy in OpenRaw.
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
    // Pads the table to its fixed size, without which the offsets of all later frames would be
    // wrong.
    for (int r = 1; r < VideoMaxRects; ++r) {
      for (int k = 0; k < 4; ++k) put32(0);
    }
    for (uint32_t y = 0; y < d.height; ++y) {
      // The pattern depends on position and frame, so a wrong row, pitch or frame shows. At x 10,
      // y 3 in the third frame (f = 2) the byte is 40 + 3 + 16 = 59; the half-size planes then
      // hold 130 and 146, and alpha 253. Larger sums wrap at 256.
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
