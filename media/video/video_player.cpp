/*
 * Plays videos through the platform decoder and ties them to subtitles, sound, scripts and the
 * frame loop. Most public calls that change a video only queue a command; Update first advances
 * the playing videos, then runs the queue in order, and last tells the streaming service whether
 * anything plays. Entries live in a hash table owned by the player, the decoder's files in its
 * reader list. The module functions set up one global player, hook it to the frame callbacks and
 * the scene renderer, and on shutdown close the videos before the decoder's callbacks are taken
 * away.
 */
#include "media/video/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_module.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "engine/time.h"
#include "media/video/video_frame_source.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_module.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "engine/script/values/script_object.h"

namespace engine {

using platform::VideoDecoder::OpenFlagBase;
using platform::VideoDecoder::OpenFlagTrackList;
namespace Decoder = platform::VideoDecoder;

int32_t VideoFrameHoldCounter = 0;

namespace {

constexpr LogSite kNoAudioSystem(5, "video", "no audio system: videos cannot be read");

// Null before init, after shutdown and when there was no memory for it, so users test it.
VideoPlayer* g_player = nullptr;
int32_t g_updateKey = NoCallbackKey;

// The player was built by placement new in engine memory, so it is destroyed and freed in two
// steps; delete would use another allocator.
void ReleasePlayer() {
  if (g_player == nullptr) return;
  g_player->~VideoPlayer();
  EngineFree(g_player);
  g_player = nullptr;
}

}  // namespace

VideoPlaybackSettings& GetVideoPlaybackSettings() {
  static VideoPlaybackSettings settings;
  return settings;
}

VideoPlayer::VideoPlayer(AudioStreamingServices* audio)
    : videoFolder_(GetPathSettings().videoFolder), audio_(audio) {
  queue_.resize(16);
}

VideoPlayer::~VideoPlayer() { CloseAll(); }

// ---------------------------------------------------------------------------
// The table of entries: chains in 32 buckets, keyed by the id's pointer.

uint32_t VideoPlayer::BucketOf(InternedString id) {
  // The pointer can stand for the text because ids are interned: equal ids share one string. The
  // steps mix the high bits into the low ones, since pointers often agree in their lowest bits and
  // only the remainder by BucketCount is used. An unset id hashes as 0 and lands in bucket 0.
  uint64_t x = reinterpret_cast<uint64_t>(id.IsSet() ? id.CStr() : nullptr);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x) % BucketCount;
}

VideoEntry* VideoPlayer::FindEntry(InternedString id) {
  // The entry stays at its address while others come and go, as each node is its own allocation;
  // it is valid until Remove or CloseAll.
  for (Node* n = buckets_[BucketOf(id)]; n != nullptr; n = n->next) {
    if (n->key == id) return &n->entry;
  }
  return nullptr;
}

// The head of the first filled bucket, so with several videos "first" follows the hash of the id,
// not the order of opening.
InternedString VideoPlayer::FirstId() const {
  for (Node* bucket : buckets_) {
    if (bucket != nullptr) return bucket->key;
  }
  return {};
}

// Does not look for an older entry of the same id, which would be hidden behind the new one at the
// chain's head.
VideoEntry* VideoPlayer::Insert(InternedString id) {
  const uint32_t b = BucketOf(id);
  Node* node = new Node{buckets_[b], id, VideoEntry{}};
  buckets_[b] = node;
  ++count_;
  return &node->entry;
}

// Walks the links instead of the nodes, so the head of a chain needs no case of its own. The
// decoder handle is not closed here: callers do that first, or it is lost with the node.
void VideoPlayer::Remove(InternedString id) {
  Node** link = &buckets_[BucketOf(id)];
  while (*link != nullptr) {
    if ((*link)->key == id) {
      Node* gone = *link;
      *link = gone->next;
      delete gone;
      --count_;
      return;
    }
    link = &(*link)->next;
  }
}

// ---------------------------------------------------------------------------
// Commands.

void VideoPlayer::PushCommand(const VideoCommand& command) {
  const int32_t capacity = static_cast<int32_t>(queue_.size());
  if (queueCount_ == capacity) {
    // Grow, keeping the order from the head.
    std::vector<VideoCommand> grown(queue_.size() * 2);
    // A full ring of 16 with head 5 goes to places 0 to 15 of a ring of 32, taken from 5 to 15 and
    // then 0 to 4; the tail becomes 15 and the new command goes to 16. This may happen while
    // Update is running a command, which then moves to place 0 and is still the one at the head.
    for (int32_t i = 0; i < queueCount_; ++i) grown[i] = queue_[(queueHead_ + i) % capacity];
    queue_.swap(grown);
    queueHead_ = 0;
    queueTail_ = queueCount_ - 1;
  }
  queueTail_ = (queueTail_ + 1) % static_cast<int32_t>(queue_.size());
  queue_[queueTail_] = command;
  ++queueCount_;
}

namespace {

VideoCommand MakeCommand(VideoCommandCode code, InternedString id) {
  VideoCommand c;
  c.code = code;
  c.id = id;
  return c;
}

}  // namespace

// The file is opened by a later Update, but the subtitles are chosen now, which reads their file
// if the current language has no track for the id yet and sets their time back to 0.
void VideoPlayer::Open(InternedString id, const EngineString& path, bool noSound) {
  VideoCommand c = MakeCommand(VideoCommandCode::Open, id);
  c.path = path;
  c.noSound = noSound ? 1 : 0;
  PushCommand(c);
  subtitles_.SelectVideo(id);
}

void VideoPlayer::Close(InternedString id) { PushCommand(MakeCommand(VideoCommandCode::Close, id)); }

void VideoPlayer::Play(InternedString id, bool loop, bool exclusive) {
  VideoCommand c = MakeCommand(VideoCommandCode::Play, id);
  c.loop = loop ? 1 : 0;
  c.exclusive = exclusive ? 1 : 0;
  PushCommand(c);
}

void VideoPlayer::Stop(InternedString id) { PushCommand(MakeCommand(VideoCommandCode::Stop, id)); }
void VideoPlayer::Pause(InternedString id) { PushCommand(MakeCommand(VideoCommandCode::Pause, id)); }
void VideoPlayer::Mute(InternedString id) { PushCommand(MakeCommand(VideoCommandCode::Mute, id)); }
void VideoPlayer::Unmute(InternedString id) { PushCommand(MakeCommand(VideoCommandCode::Unmute, id)); }

void VideoPlayer::Seek(InternedString id, int32_t frame) {
  VideoCommand c = MakeCommand(VideoCommandCode::Seek, id);
  c.frame = frame;
  PushCommand(c);
}

void VideoPlayer::SetVolume(InternedString id, float volume) {
  VideoCommand c = MakeCommand(VideoCommandCode::SetVolume, id);
  c.volume = volume;
  PushCommand(c);
}

// Takes effect only if the video is open when the command runs, so it belongs after Open in the
// queue.
void VideoPlayer::AddListener(InternedString id, VideoListener* listener) {
  VideoCommand c = MakeCommand(VideoCommandCode::AddListener, id);
  c.listener = listener;
  PushCommand(c);
}

void VideoPlayer::RemoveListener(InternedString id, VideoListener* listener) {
  // Not queued: the caller may free the listener as soon as this returns (a
  // UI element detaches in its destructor), and a Finished command already
  // queued, or one whose notice is running, would otherwise call it. One
  // removal undoes one addition: the latest still queued, else the earliest
  // the entry holds.
  if (listener == nullptr) return;
  for (int32_t i = queueCount_ - 1; i >= 0; --i) {
    VideoCommand& queued = queue_[(queueHead_ + i) % static_cast<int32_t>(queue_.size())];
    if (queued.code == VideoCommandCode::AddListener && queued.listener == listener && queued.id == id) {
      // The command stays in its place with no listener, which Execute passes over, so the queue
      // need not close a gap.
      queued.listener = nullptr;
      return;
    }
  }
  if (VideoEntry* entry = FindEntry(id)) EraseListener(*entry, listener);
}

void VideoPlayer::EraseListener(VideoEntry& entry, VideoListener* listener) {
  const auto found = std::find(entry.listeners.begin(), entry.listeners.end(), listener);
  if (found != entry.listeners.end()) entry.listeners.erase(found);
}

int32_t VideoPlayer::AddOpenCallback(Callable<void(InternedString)> callback) {
  openCallbacks_.push_back(std::move(callback));
  openKeys_.push_back(nextOpenKey_);
  // Keys only count up, so a removed key is not given out again; the two vectors stay in step, key
  // i belonging to callback i.
  return nextOpenKey_++;
}

void VideoPlayer::RemoveOpenCallback(int32_t key) {
  for (size_t i = 0; i < openKeys_.size(); ++i) {
    if (openKeys_[i] == key) {
      openKeys_.erase(openKeys_.begin() + static_cast<ptrdiff_t>(i));
      openCallbacks_.erase(openCallbacks_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

void VideoPlayer::SetScriptObject(ScriptObject* object, uint32_t finishedEvent) {
  scriptObject_ = object;
  finishedEvent_ = finishedEvent;
}

const WideString* VideoPlayer::CurrentSubtitle(int32_t* millisecondsLeft) const {
  // The table keeps its last time after the video closes, so without this test a text could stay
  // on.
  if (count_ == 0) return nullptr;
  return subtitles_.Lookup(millisecondsLeft);
}

// ---------------------------------------------------------------------------
// The frame.

int32_t SubtitleClock(uint32_t frame, const VideoPlaybackSettings& settings) {
  // The rate comes from the video file: a tiny one would put the time past
  // what 32 bits hold, so the clock stops at the ends of its range, and a
  // rate that is no rate leaves the subtitles at the start.
  if (!(settings.frameRate > 0.0f) || !std::isfinite(settings.frameRate)) return settings.subtitleOffset;
  // Frame 5 at 24 a second is 208.33 ms, cut to 208, with the offset added after the cut. The sum
  // is tested as a double because casting one outside the range of int32_t is undefined.
  const double ms = std::floor(static_cast<double>(frame) / settings.frameRate * 1000.0) +
                    static_cast<double>(settings.subtitleOffset);
  if (!(ms < 2147483647.0)) return INT32_MAX;
  if (ms < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

void VideoPlayer::Update() {
  const VideoPlaybackSettings& settings = GetVideoPlaybackSettings();
  for (Node* bucket : buckets_) {
    for (Node* n = bucket; n != nullptr; n = n->next) {
      VideoEntry& e = n->entry;
      if (e.state != VideoPlaying || e.ended || e.handle == nullptr) continue;
      if (Decoder::Wait(e.handle) != 0) continue;
      Decoder::DecodeFrame(e.handle);
      // Skipped frames are still decoded, one by one; they are only not shown.
      while (Decoder::ShouldSkip(e.handle) != 0) {
        Decoder::NextFrame(e.handle);
        Decoder::DecodeFrame(e.handle);
      }
      // Tested before NextFrame moves the position on. A looping video is not marked as ended, but
      // a Finished command is queued for it too, each time round; it runs further down in this
      // same Update.
      if (e.handle->frameCount == e.handle->currentFrame) {
        Decoder::SetLoop(e.handle, e.loop != 0);
        e.ended = e.loop ? 0 : 1;
        PushCommand(MakeCommand(VideoCommandCode::Finished, n->key));
      }
      Decoder::NextFrame(e.handle);
      subtitles_.SetTime(SubtitleClock(e.handle->currentFrame, settings));
    }
  }
  while (queueCount_ > 0) {
    // A copy, because running it may queue more commands, and a growing queue moves its storage.
    const VideoCommand command = queue_[queueHead_];
    Execute(command);
    // Pop (the element at the head is the command just run; commands queued
    // meanwhile sit behind it).
    queue_[queueHead_] = VideoCommand{};
    --queueCount_;
    if (queueCount_ == 0) {
      queueHead_ = 0;
      queueTail_ = -1;
    } else {
      queueHead_ = (queueHead_ + 1) % static_cast<int32_t>(queue_.size());
    }
  }
  // Worked out after the queue has run, so a Play or Close of this frame is already included.
  bool active = false;
  for (Node* bucket : buckets_) {
    for (Node* n = bucket; n != nullptr; n = n->next) {
      if (n->entry.state == VideoPlaying && !n->entry.ended) active = true;
    }
  }
  SetPlaybackActive(active);
}

void VideoPlayer::CloseEntryHandle(VideoEntry& entry) {
  if (entry.handle != nullptr) {
    Decoder::Close(entry.handle);
    entry.handle = nullptr;
  }
}

void VideoPlayer::ApplyVolume(VideoEntry& entry, float volume) {
  if (entry.handle == nullptr) return;
  const VideoPlaybackSettings& s = GetVideoPlaybackSettings();
  // The comparison also turns a volume that is not a number into 0, so the cast below does not see
  // it.
  float clamped = volume > 0.0f ? volume : 0.0f;
  clamped = clamped < s.volumeMax ? clamped : s.volumeMax;
  const uint32_t v = static_cast<uint32_t>(clamped * s.volumeScale);
  if (entry.audioTrackCount <= 1) {
    Decoder::SetTrackVolume(entry.handle, 0, v);
    return;
  }
  static const uint32_t channels[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // With several tracks each one feeds a single channel: track i of the list gets v on channel i
  // and 0 on the rest. In the default list place 4 holds track 7, which is heard on channel 4
  // alone.
  for (int i = 0; i < 8; ++i) {
    uint32_t levels[8] = {};
    levels[i] = v;
    Decoder::SetTrackChannelLevels(entry.handle, entry.trackIds[i], channels, levels, 8);
  }
}

void VideoPlayer::SetPlaybackActive(bool active) {
  if ((playbackActive_ != 0) == active) return;
  playbackActive_ = active ? 1 : 0;
  if (audio_ != nullptr && audio_->streaming != nullptr) {
    audio_->streaming->currentValue = active ? 1 : audio_->streaming->baseValue;
  }
}

namespace {

// The first of three track ids in a row that Open puts at the head of its list for the language; 1
// means that the list keeps 1, 2 and 3 there.
int32_t LanguageTrackBase(int32_t language) {
  switch (language) {
    case 1: return 12;
    case 2: return 27;
    case 3: return 18;
    case 4: return 15;
    case 5: return 9;
    case 7: return 21;
    case 8: return 24;
    default: return 1;
  }
}

}  // namespace

void VideoPlayer::Execute(const VideoCommand& c) {
  VideoEntry* entry = FindEntry(c.id);
  const bool withHandle = entry != nullptr && entry->handle != nullptr;
  switch (c.code) {
    case VideoCommandCode::Open: {
      // The same file again: the video goes on untouched and only the callbacks run. Another path
      // closes the old video first, so if the new one cannot be opened the id is left with no
      // entry.
      if (entry != nullptr && !entry->path.Empty()) {
        if (std::string_view(entry->path.CStr()) == std::string_view(c.path.CStr())) {
          for (auto& cb : openCallbacks_) cb(c.id);
          return;
        }
        CloseEntryHandle(*entry);
        Remove(c.id);
        entry = nullptr;
      }
      if (audio_ == nullptr) return;  // nothing can be read without the streaming service
      const std::string resolved =
          ResolveFilePath(JoinPath(NormalizePath(videoFolder_), std::string_view(c.path.CStr())));
      if (resolved.empty()) return;
      // Opened once just to count the sound tracks, because the tracks must be chosen before the
      // open that is kept.
      platform::VideoHandle* probe = Decoder::Open(resolved.c_str(), OpenFlagBase);
      if (probe == nullptr) return;
      const int32_t tracks = probe->audioTrackCount;
      Decoder::Close(probe);
      uint32_t list[8] = {1, 2, 3, 4, 7, 8, 5, 6};
      if (c.noSound) {
        Decoder::SetSoundTracks(0, nullptr);
      } else if (tracks > 1) {
        const int32_t language = GetCurrentLanguage();
        const int32_t b = LanguageTrackBase(language);
        if (b != 1) {
          // Only the first three places change with the language: language 1 gives 12, 13, 14, 4,
          // 7, 8, 5, 6.
          list[0] = static_cast<uint32_t>(b);
          list[1] = static_cast<uint32_t>(b + 1);
          list[2] = static_cast<uint32_t>(b + 2);
        }
        Decoder::SetSoundTracks(8, list);
      }
      platform::VideoHandle* handle = Decoder::Open(resolved.c_str(), OpenFlagBase | (tracks > 1 ? OpenFlagTrackList : 0));
      if (handle == nullptr) return;
      Decoder::Pause(handle, 1);
      platform::VideoInfo info{};
      Decoder::GetInfo(handle, &info);
      // The ring is two halves. The half is compared, not the doubled size, so a huge value cannot
      // overflow past the test; above 32 MiB a half, the reader stays without a ring.
      if (info.readAheadHalf <= StreamReader::MaxRingSize / 2) {
        readers_.StartBufferingByPath(resolved, 2 * info.readAheadHalf);
      }
      VideoEntry* e = Insert(c.id);
      e->path = c.path;
      e->width = info.width;
      e->height = info.height;
      e->infoValue = info.infoValue;
      e->audioTrackCount = handle->audioTrackCount;
      e->handle = handle;
      e->state = VideoOpened;
      std::memcpy(e->trackIds, list, sizeof(list));
      if (!c.noSound) ApplyVolume(*e, masterVolume_);
      for (auto& cb : openCallbacks_) cb(c.id);
      return;
    }
    case VideoCommandCode::Close:
      if (entry == nullptr) return;
      entry->state = VideoClosed;
      CloseEntryHandle(*entry);
      // Frees the entry: it must not be used from here on, and commands queued for the id find
      // nothing until another Open.
      Remove(c.id);
      return;
    case VideoCommandCode::Play:
      if (!withHandle) return;
      entry->state = VideoPlaying;
      entry->exclusive = c.exclusive;
      entry->ended = 0;
      entry->loop = c.loop;
      Decoder::SetLoop(entry->handle, entry->loop != 0);
      Decoder::Pause(entry->handle, 0);
      Decoder::DecodeFrame(entry->handle);
      return;
    case VideoCommandCode::AddListener:
      if (withHandle && c.listener != nullptr) entry->listeners.push_back(c.listener);
      return;
    case VideoCommandCode::RemoveListener:
      if (withHandle && c.listener != nullptr) EraseListener(*entry, c.listener);
      return;
    case VideoCommandCode::Finished: {
      if (!withHandle) return;
      // A listener may queue commands; they run in this Update. It may also
      // remove itself or another listener (and free it: a UI element's
      // finish handler can destroy a second element on the same video), so
      // the notice walks a copy and calls only those still in the list.
      const std::vector<VideoListener*> listeners = entry->listeners;
      for (VideoListener* l : listeners) {
        // Looked up again for each listener, because the one before may have closed the videos and
        // freed the entry.
        VideoEntry* live = FindEntry(c.id);
        if (live == nullptr) break;
        if (l == nullptr || std::find(live->listeners.begin(), live->listeners.end(), l) == live->listeners.end()) {
          continue;
        }
        l->OnVideoFinished();
      }
      if (scriptObject_ != nullptr && !scriptObject_->IsDestroyed()) {
        if (ScriptVm* vm = GetScriptVm()) {
          PostScriptEventWithString(&vm->EventQueue(), scriptObject_, finishedEvent_, c.id.View());
        }
      }
      return;
    }
    case VideoCommandCode::Stop:
    case VideoCommandCode::Pause:
      if (!withHandle) return;
      // The command code is the new state, so Stop and Pause must keep the same numbers as
      // VideoStopped and VideoPaused. Both only pause the decoder; neither goes back to the start.
      entry->state = static_cast<uint32_t>(c.code);
      Decoder::Pause(entry->handle, 1);
      return;
    case VideoCommandCode::Mute:
    case VideoCommandCode::Unmute:
      if (!withHandle) return;
      // Unmute sets a fixed level on each track and does not bring back an earlier SetVolume.
      for (int32_t i = 0; i < entry->audioTrackCount; ++i) {
        Decoder::SetTrackVolume(entry->handle, Decoder::GetTrackId(entry->handle, i),
                                c.code == VideoCommandCode::Mute ? 0u : 0x8000u);
      }
      return;
    case VideoCommandCode::SetVolume:
      if (entry != nullptr) ApplyVolume(*entry, c.volume);
      return;
    case VideoCommandCode::Seek:
      if (!withHandle) return;
      if (entry->state != VideoOpened && entry->state != VideoPlaying && entry->state != VideoStopped &&
          entry->state != VideoPaused) {
        return;
      }
      // A video not yet played counts as paused after a seek; a playing one keeps its state and
      // goes on from the new frame.
      if (entry->state == VideoOpened) entry->state = VideoPaused;
      Decoder::GotoFrame(entry->handle, static_cast<uint32_t>(c.frame), 0);
      Decoder::DecodeFrame(entry->handle);
      return;
    default:
      return;
  }
}

void VideoPlayer::CloseAll() {
  // The bucket itself is moved on before the node is deleted. The readers are cleared after the
  // handles, so no open video loses its file.
  for (Node*& bucket : buckets_) {
    while (bucket != nullptr) {
      Node* n = bucket;
      bucket = n->next;
      CloseEntryHandle(n->entry);
      delete n;
    }
  }
  count_ = 0;
  readers_.Clear();
}

StreamReader* OpenStreamReader(VideoPlayer& player, const char* path) {
  return OpenListedReader(&player.Readers(), player.AudioServices(), path);
}

void CloseStreamReader(VideoPlayer& player, StreamReader* reader) {
  if (reader != nullptr) player.Readers().Remove(reader);
}

// ---------------------------------------------------------------------------
// Upload and queries.

void VideoPlayer::UploadFrame(void* device, InternedString id, VideoPlaneTexture* const planes[4],
                              float* uvScaleOut) {
  VideoEntry* e = nullptr;
  if (!id.IsSet()) {
    if (count_ > 0) e = FindEntry(FirstId());
  } else {
    e = FindEntry(id);
  }
  if (e == nullptr || e->handle == nullptr) return;
  // A texture of no size gives no scale: the caller's stays rather than one
  // divided by zero.
  if (uvScaleOut != nullptr && planes[0] != nullptr && planes[0]->Width() > 0 && planes[0]->Height() > 0) {
    // The part of the texture that the video fills: 1280 pixels in a texture of 2048 give (1280 -
    // UvBias) / 2048.
    uvScaleOut[0] = (static_cast<float>(e->width) - UvBias) / static_cast<float>(planes[0]->Width());
    uvScaleOut[1] = (static_cast<float>(e->height) - UvBias) / static_cast<float>(planes[0]->Height());
  }
  const int n = Decoder::DirtyRectCount(e->handle);
  if (n <= 0) return;
  uint8_t* data[4];
  int32_t pitch[4];
  for (int p = 0; p < 4; ++p) data[p] = planes[p]->Lock(device, &pitch[p]);
  const int rects = n < platform::VideoMaxRects ? n : platform::VideoMaxRects;
  for (int r = 0; r < rects; ++r) {
    const platform::VideoRect& rect = e->handle->rects[r];
    for (int p = 0; p < 4; ++p) {
      const platform::VideoPlane& plane = e->handle->planes[p];
      const int32_t tw = planes[p]->Width(), th = planes[p]->Height();
      if (data[p] == nullptr) continue;
      // A plane the video lacks, such as alpha, is filled over its whole texture, whatever the
      // rectangle.
      if (plane.data == nullptr) {
        std::memset(data[p], PlaneFillByte, static_cast<size_t>(th) * static_cast<size_t>(pitch[p]));
        continue;
      }
      // Planes 1 and 2 have half the size both ways: a rectangle at 16 of width 64 becomes one at
      // 8 of width 32.
      const int shift = (p == 1 || p == 2) ? 1 : 0;
      int32_t x = rect.x >> shift, y = rect.y >> shift, w = rect.width >> shift, h = rect.height >> shift;
      // Clipped to the source plane and to the texture: the textures are
      // sized by the output, not by the video.
      const int32_t sw = static_cast<int32_t>(((p == 1 || p == 2) ? (e->width + 1) / 2 : e->width));
      const int32_t sh = static_cast<int32_t>(((p == 1 || p == 2) ? (e->height + 1) / 2 : e->height));
      // A negative start shortens the rectangle by what lies outside: x = -4 and w = 20 become 0
      // and 16.
      if (x < 0) { w += x; x = 0; }
      if (y < 0) { h += y; y = 0; }
      // From x to the nearer edge: with a source of 1280, a texture of 1024 and x = 1000, 24
      // columns are left.
      const int32_t maxW = std::min(sw, tw) - x, maxH = std::min(sh, th) - y;
      w = std::min(w, maxW);
      h = std::min(h, maxH);
      if (w <= 0 || h <= 0) continue;
      const uint8_t* src = plane.data + static_cast<size_t>(y) * plane.pitch + x;
      uint8_t* dst = data[p] + static_cast<size_t>(y) * pitch[p] + x;
      for (int32_t row = 0; row < h; ++row) {
        std::memcpy(dst, src, static_cast<size_t>(w));
        src += plane.pitch;
        dst += pitch[p];
      }
    }
  }
  for (int p = 0; p < 4; ++p) planes[p]->Unlock(device);
}

bool VideoPlayer::IsExclusivePlaying() const {
  for (Node* bucket : buckets_) {
    for (Node* n = bucket; n != nullptr; n = n->next) {
      // An ended video still counts, unlike in Update's test, until it is stopped, paused or
      // closed.
      if (n->entry.state == VideoPlaying && n->entry.exclusive) return true;
    }
  }
  return false;
}

void VideoPlayer::StartHold(uint32_t milliseconds) {
  holdActive_ = 1;
  holdDuration_ = milliseconds;
  holdStart_ = GetTickMilliseconds();
}

// Looks at the time only; the hold itself stays active past it until EndHold is called.
bool VideoPlayer::IsHoldRunning() const { return GetTickMilliseconds() - holdStart_ < holdDuration_; }

void VideoPlayer::EndHold() {
  holdActive_ = 0;
  VideoFrameHoldCounter = 2;
}

// ---------------------------------------------------------------------------
// The module.

namespace {
// The frame tick asks the player whether it drives or holds the frame.
bool VideoHoldsFrameHook(void*) { return VideoHoldsFrame(); }

// The scene renderer draws full-screen video through this adapter while
// the module is up.
PlayerFrameSource* g_frameSource = nullptr;

Renderer* SceneRenderer() {
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  return frontEnd != nullptr ? frontEnd->renderer : nullptr;
}

// The hold timer, driven each frame for the front end: once its time has
// run out it ends, which frees the frame driver's video flags again.
void DriveHold() {
  if (g_player != nullptr && g_player->IsHoldActive() && !g_player->IsHoldRunning()) g_player->EndHold();
}

// Per frame, before the frame's jobs: the render frame job runs the video
// renderer while a video plays exclusively, and draws no video while a hold
// is active.
void SelectVideoRenderer() {
  // Comes first, so a hold that runs out this frame no longer keeps the video from being drawn.
  DriveHold();
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  if (frontEnd == nullptr || frontEnd->frameJob == nullptr || frontEnd->renderer == nullptr ||
      frontEnd->renderer->videoPlayer != g_frameSource) {
    return;
  }
  frontEnd->frameJob->alternativeWord =
      g_player != nullptr && !g_player->IsHoldActive() && g_player->IsExclusivePlaying() ? 1 : 0;
}
}  // namespace

bool VideoModuleInit(ServiceRegistry* registry) {
  Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  auto* state = FindService<AudioStartupState>(registry);
  AudioStreamingServices* audio = state != nullptr && state->services.streaming != nullptr ? &state->services : nullptr;
  if (audio == nullptr) kNoAudioSystem.Log();
  // Cleared before the release, as the context names the old player's reader list.
  SetDecoderFileContext(nullptr, nullptr);
  ReleasePlayer();
  // Without memory for the player the module stays up with none: every
  // entry point checks for it and does nothing.
  if (void* memory = EngineAllocSecondary(sizeof(VideoPlayer), alignof(VideoPlayer))) {
    g_player = ::new (memory) VideoPlayer(audio);
    SetDecoderFileContext(&g_player->Readers(), audio);
  }
  Decoder::SetSoundOutput(&Decoder::SoundOutputOpener, 0, 0);
  if (ScriptEnvironment* env = GetScriptEnvironment()) {
    // The player's script class loaders (what they bind comes with the UI's
    // video element).
    static const ScriptEnvironmentHandler classLoader([](ScriptClass*) {});
    static const ScriptEnvironmentHandler memberLoader([](ScriptClass*) {});
    env->Register(VideoPlayerClassHash, &classLoader);
    env->Register(VideoPlayerClassHash, &memberLoader);
  }
  // The update comes first, so the renderer is chosen by the commands of this same frame.
  g_updateKey = FrameBeginCallbacks().Add(FrameCallableList::Function([] {
    UpdateVideoPlayer();
    SelectVideoRenderer();
  }));
  delete g_frameSource;
  g_frameSource = new PlayerFrameSource(g_player);
  if (Renderer* renderer = SceneRenderer(); renderer != nullptr && renderer->videoPlayer == nullptr) {
    renderer->videoPlayer = g_frameSource;
  }
  // Read, changed and set back, so the other hooks stay as they are.
  FrameTickHooks hooks = GetFrameTickHooks();
  hooks.videoHoldsFrame = &VideoHoldsFrameHook;
  SetFrameTickHooks(&hooks);
  return true;
}

void VideoModuleShutdown(ServiceRegistry*) {
  if (GetFrameTickHooks().videoHoldsFrame == &VideoHoldsFrameHook) {
    FrameTickHooks hooks = GetFrameTickHooks();
    hooks.videoHoldsFrame = nullptr;
    SetFrameTickHooks(&hooks);
  }
  if (ScriptEnvironment* env = GetScriptEnvironment()) env->Unregister(VideoPlayerClassHash);
  if (g_updateKey != NoCallbackKey) {
    FrameBeginCallbacks().Remove(g_updateKey);
    g_updateKey = NoCallbackKey;
  }
  if (Renderer* renderer = SceneRenderer(); renderer != nullptr && renderer->videoPlayer == g_frameSource) {
    renderer->videoPlayer = nullptr;
    const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
    if (frontEnd->frameJob != nullptr) frontEnd->frameJob->alternativeWord = 0;
  }
  delete g_frameSource;
  g_frameSource = nullptr;
  if (g_player != nullptr) {
    // The videos close while the context still names the player's list; it is cleared before the
    // release destroys that list.
    g_player->CloseAll();
    SetDecoderFileContext(nullptr, nullptr);
    ReleasePlayer();
  }
  // Every stream is closed: the decoder reads and allocates through nothing
  // of this module's any more.
  Decoder::SetFileCallbacks(nullptr, nullptr, nullptr, nullptr);
  Decoder::SetMemoryCallbacks(nullptr, nullptr);
}

VideoPlayer* GetVideoPlayer() { return g_player; }

void UpdateVideoPlayer() {
  if (g_player != nullptr) g_player->Update();
}

bool VideoHoldsFrame() {
  return g_player != nullptr && (g_player->IsExclusivePlaying() || g_player->IsHoldActive());
}

}  // namespace engine
