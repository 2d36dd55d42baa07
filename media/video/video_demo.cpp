// The headless run's video scene: the sample video data/videos/intro.webm
// with subtitles, played by a player of its own over a streaming service of
// its own on a clock that runs a little faster than the video, so that
// frames are skipped. Each frame's picture is uploaded as the renderer
// would; the first frame and one from the middle are written as PNG files
// under build/run/. The sound goes to the decoder's own output (a stream of
// the audio event system when it runs).
#include <cstdio>
#include <memory>
#include <string>

#include "audio/streaming/streaming_service.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/image_encode.h"
#include "engine/paths.h"
#include "media/video/video_player.h"
#include "platform/os/run_folders.h"
#include "platform/video/video_decoder.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr const char* kVideoFolder = "data/videos";
constexpr const char* kVideoName = "intro.webm";
constexpr const char* kPictureFolder = "build/run";

// A plane texture in memory, as the render device's would be.
class MemoryPlane : public VideoPlaneTexture {
 public:
  void Resize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    bytes_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // Rows lie directly one after another, so the pitch is the width and At finds a byte at y *
  // width + x.
  uint8_t* Lock(void*, int32_t* rowPitch) override {
    *rowPitch = width_;
    return bytes_.data();
  }
  void Unlock(void*) override {}
  uint8_t At(int32_t x, int32_t y) const { return bytes_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> bytes_;
};

// Everything one run of the scene needs. Members are destroyed from the last to the first, so the
// player, which holds a pointer to the services, goes before the two services that it reads
// through.
struct VideoDemo {
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices services{&streaming, &packages};
  std::unique_ptr<VideoPlayer> player;
  InternedString id = InternedString::FromCString("demo");
  uint32_t clock = 0;
  int frames = 0;
  int finishedAt = -1;
  int firstSubtitle = -1, lastSubtitle = -1;
  int32_t updateKey = NoCallbackKey;
  std::string folder;
  MemoryPlane planes[4];
  bool hasAlpha = false;
  // The frame numbers shown when each picture was written; 0 means not written.
  uint32_t frameCount = 0, firstWritten = 0, middleWritten = 0;
  bool firstTried = false, middleTried = false;
  std::string pictureError;
};

VideoDemo* g_demo = nullptr;

// Only the first finish is kept. The notice comes inside the player's Update, before the frame
// count goes up, so the number is the count of updates completed before it. The object is a
// global: the listener is not removed, and so must outlive the player.
class FinishCounter : public VideoListener {
 public:
  void OnVideoFinished() override {
    if (g_demo != nullptr && g_demo->finishedAt < 0) g_demo->finishedAt = g_demo->frames;
  }
};
FinishCounter g_finish;

// The uploaded planes as RGBA (BT.601, video range), written as a PNG file
// through the engine's file layer.
bool WritePicture(const VideoDemo& d, const std::string& path) {
  const int32_t w = d.planes[0].Width(), h = d.planes[0].Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Rounds to the nearest value and keeps it in a byte: luma 16 gives 0, and luma 235 gives 1.164
  // * 219 = 254.9, so 255.
  const auto clamp = [](double v) { return static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v + 0.5); };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double luma = 1.164 * (d.planes[0].At(x, y) - 16);
      // One chroma sample serves a block of 2 by 2 pixels. The chroma planes are rounded up in
      // size, so the last column of an odd width still finds one: width 5 has 3 samples, and x = 4
      // takes sample 2.
      const double cb = d.planes[1].At(x / 2, y / 2) - 128.0, cr = d.planes[2].At(x / 2, y / 2) - 128.0;
      uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = clamp(luma + 1.596 * cr);
      p[1] = clamp(luma - 0.813 * cr - 0.391 * cb);
      p[2] = clamp(luma + 2.018 * cb);
      p[3] = d.hasAlpha ? d.planes[3].At(x, y) : 255;
    }
  }
  std::vector<uint8_t> png;
  return MakeDirectory(kPictureFolder) && EncodePngRgba(rgba.data(), rgba.size(), w, h, w * 4, &png) &&
         WriteWholeFile(path, png.data(), png.size());
}

void TakePictures(VideoDemo* d) {
  VideoEntry* e = d->player->FindEntry(d->id);
  if (e == nullptr || e->handle == nullptr || d->planes[0].Width() == 0) return;
  VideoPlaneTexture* planes[4] = {&d->planes[0], &d->planes[1], &d->planes[2], &d->planes[3]};
  // Runs on each call, not only when a picture is due: the player copies only the changed
  // rectangles, so the planes must follow along to hold a whole picture.
  d->player->UploadFrame(nullptr, d->id, planes, nullptr);
  const uint32_t shown = platform::VideoDecoder::ShownFrame(e->handle);
  // Each picture is tried once.
  const auto write = [&](bool* tried, uint32_t* written, const char* name) {
    *tried = true;
    if (WritePicture(*d, std::string(kPictureFolder) + "/" + name)) {
      *written = shown;
    } else if (d->pictureError.empty()) {
      d->pictureError = std::string(kPictureFolder) + "/" + name + " cannot be written";
    }
  };
  if (shown == 1 && !d->firstTried) write(&d->firstTried, &d->firstWritten, "video-first.png");
  // Greater than, not equal, because frames are skipped: with 100 frames the picture is of frame
  // 51 or the first one shown after it.
  if (shown > d->frameCount / 2 && !d->middleTried) write(&d->middleTried, &d->middleWritten, "video-middle.png");
}

void WriteSubtitles(const std::string& path) {
  const char* text =
      "1\r\n00:00:00,200 --> 00:00:00,600\r\nThe first line\r\n\r\n"
      "2\r\n00:00:00,700 --> 00:00:01,200\r\nThe second\r\nline\r\n";
  // The mark goes first and each character is written low byte first, so the file begins FF FE,
  // which the parser reads back as 0xFEFF.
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
  g_demo->folder = platform::MakeProcessTempFolder("video-demo");
  // The scene stays without a player then; the stop hook tests for that.
  if (g_demo->folder.empty()) return;
  MakeDirectory(g_demo->folder + "/subtitles");
  MakeDirectory(g_demo->folder + "/subtitles/en");
  WriteSubtitles(g_demo->folder + "/subtitles/en/demo.srt");
  // The folder ends in a slash because the language name follows it directly, giving
  // subtitles/en/demo.srt for the id "demo". It is set before Open, which selects the subtitles at
  // once instead of queueing that.
  SetSubtitleFolder(g_demo->folder + "/subtitles/");
  SetSubtitleLanguages({"en"});

  platform::VideoDecoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  platform::VideoDecoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  g_demo->player = std::make_unique<VideoPlayer>(&g_demo->services);
  g_demo->player->SetVideoFolder(kVideoFolder);
  // Names this player's list before the first Update, which opens the file and so is when the
  // reader gets listed.
  SetDecoderFileContext(&g_demo->player->Readers(), &g_demo->services);
  platform::VideoDecoder::SetClock(0);
  // These calls only queue commands, run in this order by Update: the listener and Play need the
  // handle that Open makes.
  g_demo->player->Open(g_demo->id, EngineString(kVideoName), false);
  g_demo->player->AddListener(g_demo->id, &g_finish);
  g_demo->player->Play(g_demo->id, false, false);
  g_demo->player->Update();  // opens the video: its size sizes the planes
  if (VideoEntry* e = g_demo->player->FindEntry(g_demo->id); e != nullptr && e->handle != nullptr) {
    platform::VideoInfo info{};
    platform::VideoDecoder::GetInfo(e->handle, &info);
    const int32_t w = static_cast<int32_t>(info.width), h = static_cast<int32_t>(info.height);
    g_demo->planes[0].Resize(w, h);
    g_demo->planes[1].Resize((w + 1) / 2, (h + 1) / 2);
    g_demo->planes[2].Resize((w + 1) / 2, (h + 1) / 2);
    g_demo->planes[3].Resize(w, h);
    g_demo->hasAlpha = info.hasAlpha != 0;
    // Needed before the first TakePictures, which would otherwise take frame 1 as past the middle
    // of 0 frames.
    g_demo->frameCount = e->handle->frameCount;
    // The subtitle clock divides by this shared setting.
    GetVideoPlaybackSettings().frameRate = info.frameRate;
    TakePictures(g_demo);  // Play decoded the first frame
  }
  g_demo->updateKey = FrameBeginCallbacks().Add(FrameCallableList::Function([] {
    VideoDemo* d = g_demo;
    if (d == nullptr || !d->player) return;
    // 50 ms a frame against a video of 24 frames a second: some are skipped.
    d->clock += 50;
    platform::VideoDecoder::SetClock(d->clock);
    d->player->Update();
    TakePictures(d);
    ++d->frames;
    int32_t left = 0;
    // The count is already raised here, so the first update is number 1.
    if (d->player->CurrentSubtitle(&left) != nullptr) {
      if (d->firstSubtitle < 0) d->firstSubtitle = d->frames;
      d->lastSubtitle = d->frames;
    }
  }));
}

// The report line: the file, what it holds, how it played, the pictures.
void ReportVideoDemo(VideoDemo* d) {
  const std::string file = std::string(kVideoFolder) + "/" + kVideoName;
  VideoEntry* e = d->player->FindEntry(d->id);
  if (e == nullptr || e->handle == nullptr) {
    const std::string& why = platform::VideoDecoder::LastError();
    AddRunReportF("video", "video: cannot play %s (%s)", file.c_str(), why.empty() ? "not opened" : why.c_str());
    return;
  }
  platform::VideoInfo info{};
  platform::VideoDecoder::GetInfo(e->handle, &info);
  std::string sound = "no sound";
  platform::VideoSoundFormat format{};
  // This player's own counts: the UI's video element plays the same file beside it.
  const platform::VideoDecoder::HandleCounts record = platform::VideoDecoder::CountsOf(e->handle);
  if (platform::VideoDecoder::GetSoundFormat(e->handle, 0, &format)) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s sound as %llu frames of %u Hz %u ch PCM", format.codec,
                  static_cast<unsigned long long>(record.soundFrames), format.rate, format.channels);
    sound = text;
  }
  AddRunReportF("video", "video: %s, %s %ux%u, %u frames at %g fps; %d frames decoded in %d updates, %d skipped, finished at %d; %s; subtitle frames %d-%d",
                file.c_str(), info.codec, info.width, info.height, e->handle->frameCount,
                static_cast<double>(info.frameRate), record.pictures, d->frames, record.skips, d->finishedAt,
                sound.c_str(), d->firstSubtitle, d->lastSubtitle);
  // A picture error is reported instead of the pictures, even when one of the two was written.
  if (!d->pictureError.empty()) {
    AddRunReportF("video", "%s", d->pictureError.c_str());
  } else if (d->middleWritten != 0) {
    AddRunReportF("video", "frames %u and %u written to %s/video-first.png and video-middle.png", d->firstWritten,
                  d->middleWritten, kPictureFolder);
  } else if (d->firstWritten != 0) {
    AddRunReportF("video", "frame %u written to %s/video-first.png", d->firstWritten, kPictureFolder);
  }
}

void StopVideoDemo() {
  VideoDemo* d = g_demo;
  if (d == nullptr) return;
  // The update is removed first, so it cannot run against a player being taken down; the report
  // comes before the reset because it reads the open handle.
  FrameBeginCallbacks().Remove(d->updateKey);
  if (d->player) ReportVideoDemo(d);
  d->player.reset();  // closes the videos, and with them their files
  // The context named the player's reader list, which is gone now.
  SetDecoderFileContext(nullptr, nullptr);
  if (!d->folder.empty()) platform::RemoveFolderTree(d->folder);
  g_demo = nullptr;
  delete d;
}

}  // namespace

bool InstallVideoDemo(Application& app) {
  // Both hooks are added before the result is formed, so the second is tried even when the first
  // is refused.
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartVideoDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopVideoDemo(); });
  return before && after;
}

}  // namespace engine
