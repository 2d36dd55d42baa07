// The headless run's video scene: a generated 64x32 video with subtitles,
// played by a player of its own over a streaming service of its own on a
// clock that runs a little faster than the video, so that frames are
// skipped.
#include <cstdio>
#include <memory>
#include <string>

#include "audio/streaming/streaming_service.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "media/video/video_player.h"
#include "platform/video/video_decoder.h"
#include "engine/run_report.h"

namespace engine {

namespace {

struct VideoDemo {
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices services{&streaming, &packages};
  std::unique_ptr<VideoPlayer> player;
  StreamReaderList* previousReaders = nullptr;
  InternedString id = InternedString::FromCString("demo");
  uint32_t clock = 0;
  int frames = 0;
  int finishedAt = -1;
  int firstSubtitle = -1, lastSubtitle = -1;
  int32_t updateKey = NoCallbackKey;
  std::string folder;
};

VideoDemo* g_demo = nullptr;

class FinishCounter : public VideoListener {
 public:
  void OnVideoFinished() override {
    if (g_demo != nullptr && g_demo->finishedAt < 0) g_demo->finishedAt = g_demo->frames;
  }
};
FinishCounter g_finish;

void WriteSubtitles(const std::string& path) {
  const char* text =
      "1\r\n00:00:00,200 --> 00:00:00,600\r\nThe first line\r\n\r\n"
      "2\r\n00:00:00,700 --> 00:00:01,200\r\nThe second\r\nline\r\n";
  std::u16string wide = u"\xFEFF";
  for (const char* c = text; *c; ++c) wide.push_back(static_cast<char16_t>(*c));
  std::vector<uint8_t> bytes;
  for (char16_t c : wide) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  WriteWholeFile(path, bytes.data(), bytes.size());
}

void StartVideoDemo() {
  g_demo = new VideoDemo();
  char pattern[] = "/tmp/video-demo-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  g_demo->folder = pattern;
  platform::RawVideoDesc desc;
  desc.frames = 45;
  desc.rate = 30.0f;
  desc.readAheadHalf = 4096;
  const std::vector<uint8_t> video = platform::MakeRawVideo(desc);
  MakeDirectory(g_demo->folder + "/videos");
  MakeDirectory(g_demo->folder + "/subtitles");
  MakeDirectory(g_demo->folder + "/subtitles/en");
  WriteWholeFile(g_demo->folder + "/videos/demo.raw", video.data(), video.size());
  WriteSubtitles(g_demo->folder + "/subtitles/en/demo.srt");
  GetPathSettings().dataFolder = g_demo->folder;
  SetSubtitleFolder(g_demo->folder + "/subtitles/");
  SetSubtitleLanguages({"en"});
  GetVideoPlaybackSettings().frameRate = 30.0f;

  platform::VideoDecoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  platform::VideoDecoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  g_demo->player = std::make_unique<VideoPlayer>(&g_demo->services);
  g_demo->player->SetVideoFolder("videos");
  SetDecoderFileContext(&g_demo->player->Readers(), &g_demo->services);
  platform::VideoDecoder::SetClock(0);
  g_demo->player->Open(g_demo->id, EngineString("demo.raw"), false);
  g_demo->player->AddListener(g_demo->id, &g_finish);
  g_demo->player->Play(g_demo->id, false, false);
  g_demo->updateKey = FrameBeginCallbacks().Add(FrameCallableList::Function([] {
    VideoDemo* d = g_demo;
    if (d == nullptr || !d->player) return;
    // 40 ms a frame against a video of 30 frames a second: some are skipped.
    d->clock += 40;
    platform::VideoDecoder::SetClock(d->clock);
    d->player->Update();
    ++d->frames;
    int32_t left = 0;
    if (d->player->CurrentSubtitle(&left) != nullptr) {
      if (d->firstSubtitle < 0) d->firstSubtitle = d->frames;
      d->lastSubtitle = d->frames;
    }
  }));
}

void StopVideoDemo() {
  VideoDemo* d = g_demo;
  if (d == nullptr) return;
  FrameBeginCallbacks().Remove(d->updateKey);
  AddRunReportF("video", "video: %d frames, %d skipped, finished at %d, subtitle frames %d-%d", d->frames,
              platform::VideoDecoder::GetRecord().skips, d->finishedAt, d->firstSubtitle, d->lastSubtitle);
  d->player.reset();  // closes the videos, and with them their files
  SetDecoderFileContext(nullptr, nullptr);
  RemoveFile(d->folder + "/videos/demo.raw");
  RemoveFile(d->folder + "/subtitles/en/demo.srt");
  g_demo = nullptr;
  delete d;
}

}  // namespace

bool InstallVideoDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartVideoDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopVideoDemo(); });
  return before && after;
}

}  // namespace engine
