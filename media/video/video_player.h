#pragma once
// The video player: callers name videos by id and change their playback only
// through queued commands; once per frame Update advances every playing
// video against the decoder's clock, detects its end, clocks the subtitles
// and then carries out the queued commands in order. The renderer copies the
// decoded planes with UploadFrame.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "engine/callable.h"
#include "engine/string.h"
#include "media/video/stream_reader.h"
#include "media/video/subtitles.h"
#include "platform/video/video_decoder.h"
#include "render/scenedraw/video_plane.h"

namespace engine {

struct ServiceRegistry;
class ScriptObject;

enum class VideoCommandCode : uint32_t {
  None = 0, Open = 1, Close = 2, Play = 3, AddListener = 4, RemoveListener = 5, Finished = 6,
  Stop = 7, Pause = 8, Mute = 9, Unmute = 10, SetVolume = 11, Seek = 12,
};

class VideoListener {
 public:
  virtual ~VideoListener() = default;
  virtual void OnVideoFinished() = 0;
};

struct VideoCommand {
  VideoCommandCode code = VideoCommandCode::None;
  InternedString id;
  EngineString path;
  uint8_t loop = 0;
  uint8_t noSound = 0;
  uint8_t exclusive = 0;
  float volume = 0.0f;
  int32_t frame = 0;
  VideoListener* listener = nullptr;
};

enum VideoState : uint32_t { VideoOpened = 1, VideoClosed = 2, VideoPlaying = 3, VideoStopped = 7, VideoPaused = 8 };

struct VideoEntry {
  EngineString path;
  uint8_t loop = 0;
  uint8_t exclusive = 0;
  uint8_t ended = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t audioTrackCount = 0;
  platform::VideoHandle* handle = nullptr;
  uint32_t infoValue = 0;
  uint32_t state = 0;
  uint32_t trackIds[8] = {1, 2, 3, 4, 7, 8, 5, 6};
  std::vector<VideoListener*> listeners;
};

// Process-wide playback values.
struct VideoPlaybackSettings {
  float frameRate = 30.0f;      // positive; the subtitle clock's frames per second
  int32_t subtitleOffset = 0;   // milliseconds
  float volumeMax = 1.0f;
  float volumeScale = 32768.0f;  // volume 1.0 is the decoder's full 0x8000
};
VideoPlaybackSettings& GetVideoPlaybackSettings();
// The subtitle time in milliseconds of a video's frame, held to 32 bits.
int32_t SubtitleClock(uint32_t frame, const VideoPlaybackSettings& settings);

class VideoPlayer {
 public:
  static constexpr float UvBias = 0.5f;
  static constexpr uint8_t PlaneFillByte = 0x80;
  static constexpr int BucketCount = 32;

  explicit VideoPlayer(AudioStreamingServices* audio);
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Commands: queued, carried out by the next Update.
  void Open(InternedString id, const EngineString& path, bool noSound);
  void Close(InternedString id);
  void Play(InternedString id, bool loop, bool exclusive);
  void Stop(InternedString id);
  void Pause(InternedString id);
  void Seek(InternedString id, int32_t frame);
  void Mute(InternedString id);
  void Unmute(InternedString id);
  void SetVolume(InternedString id, float volume);
  // Adding is queued (the entry may not be open yet); removing takes effect
  // at once, including on an add still queued, so the caller may free the
  // listener right after.
  void AddListener(InternedString id, VideoListener* listener);
  void RemoveListener(InternedString id, VideoListener* listener);
  void PushCommand(const VideoCommand& command);

  void Update();

  VideoEntry* FindEntry(InternedString id);
  InternedString FirstId() const;
  size_t EntryCount() const { return count_; }
  void SetSubtitleLanguage(int slot) { subtitles_.SetLanguage(slot); }
  const WideString* CurrentSubtitle(int32_t* millisecondsLeft) const;
  SubtitleTable& Subtitles() { return subtitles_; }
  StreamReaderList& Readers() { return readers_; }
  AudioStreamingServices* AudioServices() const { return audio_; }
  bool PlaybackActive() const { return playbackActive_ != 0; }
  size_t QueuedCommands() const { return static_cast<size_t>(queueCount_); }
  int32_t QueueCapacity() const { return static_cast<int32_t>(queue_.size()); }
  const std::string& VideoFolder() const { return videoFolder_; }
  void SetVideoFolder(const std::string& folder) { videoFolder_ = folder; }
  void SetScriptObject(ScriptObject* object, uint32_t finishedEvent);
  int32_t AddOpenCallback(Callable<void(InternedString)> callback);
  void RemoveOpenCallback(int32_t key);

  // Upload and queries.
  void UploadFrame(void* device, InternedString id, VideoPlaneTexture* const planes[4], float* uvScaleOut);
  bool IsExclusivePlaying() const;
  void StartHold(uint32_t milliseconds);
  bool IsHoldActive() const { return holdActive_ != 0; }
  bool IsHoldRunning() const;
  void EndHold();

  void CloseAll();

 private:
  struct Node {
    Node* next;
    InternedString key;
    VideoEntry entry;
  };
  static uint32_t BucketOf(InternedString id);
  VideoEntry* Insert(InternedString id);
  void Remove(InternedString id);
  void Execute(const VideoCommand& c);
  static void EraseListener(VideoEntry& entry, VideoListener* listener);
  void ApplyVolume(VideoEntry& entry, float volume);
  void SetPlaybackActive(bool active);
  static void CloseEntryHandle(VideoEntry& entry);

  std::vector<Callable<void(InternedString)>> openCallbacks_;
  std::vector<int32_t> openKeys_;
  int32_t nextOpenKey_ = 1;
  Node* buckets_[BucketCount] = {};
  size_t count_ = 0;
  std::vector<VideoCommand> queue_;
  int32_t queueHead_ = 0;
  int32_t queueTail_ = -1;
  int32_t queueCount_ = 0;
  std::string videoFolder_;
  float masterVolume_ = 1.0f;
  uint32_t holdStart_ = 0;
  uint32_t holdDuration_ = 0;
  uint8_t holdActive_ = 0;
  SubtitleTable subtitles_;
  StreamReaderList readers_;
  AudioStreamingServices* audio_;
  uint8_t playbackActive_ = 0;
  ScriptObject* scriptObject_ = nullptr;
  uint32_t finishedEvent_ = 0;
};

// What the decoder's open and close callbacks do, for a player named here
// rather than the module's: the open lists a new unbuffered reader of the
// path in the player's readers (null when it cannot be made); the close
// unlists the reader and drops that count (nothing when it is not listed).
StreamReader* OpenStreamReader(VideoPlayer& player, const char* path);
void CloseStreamReader(VideoPlayer& player, StreamReader* reader);

// The name hash the player's script handlers are registered under.
constexpr uint32_t VideoPlayerClassHash = 0xb7f6f7f8u;

// The module: one player per process.
bool VideoModuleInit(ServiceRegistry* registry);
void VideoModuleShutdown(ServiceRegistry* registry);
VideoPlayer* GetVideoPlayer();
// Per-frame entry: Update when the player exists.
void UpdateVideoPlayer();
// The frame driver's question: an exclusive video plays or the hold runs.
bool VideoHoldsFrame();
// The render front end's counter that EndHold sets to 2.
extern int32_t VideoFrameHoldCounter;

}  // namespace engine
