#include <gtest/gtest.h>
#include "core/jobs/frame_tick.h"
#include "media/video/video_frame_source.h"
#include "render/scene/scene_module.h"
#include "render/scene/frame_jobs.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "core/globals/command_registry.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "engine/time.h"
#include "core/jobs/frame_tick.h"
#include "media/video/stream_reader.h"
#include "media/video/subtitles.h"
#include "media/video/video_player.h"
#include "platform/scriptvm/script_vm.h"
#include "platform/video/video_decoder.h"
#include "support/test_files.h"

namespace engine {
namespace {

namespace Decoder = platform::VideoDecoder;

std::vector<uint8_t> Utf16File(std::u16string_view text, bool swapped = false) {
  std::vector<uint8_t> bytes;
  const auto put = [&](char16_t c) {
    if (swapped) {
      bytes.push_back(static_cast<uint8_t>(c >> 8));
      bytes.push_back(static_cast<uint8_t>(c));
    } else {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
  };
  put(0xFEFF);
  for (char16_t c : text) put(c);
  return bytes;
}

std::u16string U(const char* text) {
  std::u16string out;
  for (const char* c = text; *c; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

std::vector<SubtitleEntry> Parse(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
  std::vector<SubtitleEntry> entries;
  const bool result = ParseSubtitleText("test.srt", bytes.data(), bytes.size(), &entries);
  if (ok != nullptr) *ok = result;
  return entries;
}

TEST(SubtitleTest, ParsingTheEntryLayout) {
  bool ok = false;
  auto entries = Parse(Utf16File(U("1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n"
                                   "2\r\n01:02:03,456 --> 01:02:04,000\r\nLast")),
                       &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sequence, 1);
  EXPECT_EQ(entries[0].start, 1000);
  EXPECT_EQ(entries[0].end, 2500);
  EXPECT_EQ(entries[0].text.View(), U("Hello\r\nthere"));  // inner break kept, final one not
  EXPECT_EQ(entries[1].start, ((1 * 60 + 2) * 60 + 3) * 1000 + 456);
  EXPECT_EQ(entries[1].text.View(), U("Last"));  // no final break: every character
  // The other byte order is swapped.
  auto swapped = Parse(Utf16File(U("7\r\n00:00:00,100 --> 00:00:00,200\r\nX\r\n"), true), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_EQ(swapped[0].sequence, 7);

  LogCapture log;
  // A one-digit hour fails at its line; the entries before it stay.
  auto bad = Parse(Utf16File(U("1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n"
                               "2\r\n1:02:03,456 --> 01:02:04,000\r\nB\r\n")),
                   &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bad.size(), 1u);
  EXPECT_TRUE(log.Contains("line 6"));
  // A line of digits ends the text, and the next entry then fails.
  auto digits = Parse(Utf16File(U("1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n42\r\nB\r\n")), &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(digits.size(), 1u);
  EXPECT_EQ(digits[0].text.View(), U("A"));
  // No byte-order mark.
  std::vector<uint8_t> plain = {'1', 0, '\r', 0};
  Parse(plain, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Contains("byte-order mark"));
  // Odd sizes and random bytes never read past the text.
  for (size_t cut = 0; cut < 40; ++cut) {
    auto bytes = Utf16File(U("1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n"));
    bytes.resize(std::min(bytes.size(), cut));
    Parse(bytes);
  }
}

TEST(SubtitleTest, TableSlotsTracksAndLookup) {
  testing::TempFolder dir("subtitles");
  MakeDirectory(dir.Path("en"));
  const auto file = Utf16File(U("1\r\n00:00:01,000 --> 00:00:02,000\r\nFirst\r\n\r\n"
                                "2\r\n00:00:01,500 --> 00:00:03,000\r\nOverlap\r\n"));
  WriteWholeFile(dir.Path("en/intro.srt"), file.data(), file.size());
  {
    // The whole file as 16-bit text, byte-order mark included, logging nothing.
    LogCapture quiet;
    std::u16string text;
    ASSERT_TRUE(ReadWholeTextFile(dir.Path("en/intro.srt"), &text));
    EXPECT_EQ(text.size(), file.size() / 2);
    EXPECT_EQ(text[0], u'\xFEFF');
    EXPECT_EQ(text.substr(1, 3), U("1\r\n"));
    EXPECT_FALSE(ReadWholeTextFile(dir.Path("en/missing.srt"), &text));
    EXPECT_EQ(quiet.Count(), 0u);
  }
  // The two settings as a settings file sets them.
  ASSERT_TRUE(GetSettings()->Execute(TextRef(("set video.subtitleFolder \"" + dir.Path("") + "\"").c_str()), false));
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set video.subtitleLanguages [\"en\"]"), false));
  SubtitleTable table;
  const InternedString intro = InternedString::FromCString("intro");
  table.SelectVideo(intro);
  ASSERT_EQ(table.CurrentTrack(), 0);
  int32_t left = -1;
  table.SetTime(1000);
  EXPECT_EQ(table.Lookup(&left), nullptr);  // start is excluded
  table.SetTime(2000);
  ASSERT_NE(table.Lookup(&left), nullptr);
  EXPECT_EQ(table.Lookup(&left)->View(), U("First"));  // the first of two overlapping
  EXPECT_EQ(left, 0);
  table.SetTime(2500);
  EXPECT_EQ(table.Lookup(&left)->View(), U("Overlap"));
  // Selecting again finds the track without reading the file.
  table.SelectVideo(intro);
  EXPECT_EQ(table.Slot(0).size(), 1u);
  // Slots outside 0..8 are ignored; a slot without language appends nothing.
  table.SetLanguage(9);
  table.SetLanguage(-1);
  EXPECT_EQ(table.CurrentSlot(), 0);
  LogCapture log;
  table.SetLanguage(3);
  EXPECT_EQ(table.LoadTrack(intro), -1);
  EXPECT_TRUE(table.Slot(3).empty());
  EXPECT_TRUE(log.Contains("no subtitle language"));
  // A video id that would climb out of the folder is never read.
  table.SetLanguage(0);
  table.SelectVideo(InternedString::FromCString("../en/intro"));
  EXPECT_TRUE(table.Slot(0).back().entries.empty());
  SetSubtitleFolder("");
  EXPECT_EQ(table.LoadTrack(intro), -1);
  SetSubtitleLanguages({});
}

// A streaming service and a folder holding the test's files.
struct Files {
  testing::TempFolder dir{"video"};
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices services{&streaming, &packages};
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.Path(name);
    WriteWholeFile(path, bytes.data(), bytes.size());
    return path;
  }
};

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(StreamReaderTest, UnbufferedBufferedAndSeeks) {
  Files f;
  const auto bytes = Counting(10000);
  const std::string path = f.Write("data.bin", bytes);
  // Missing file: reads 0, seeks ignored.
  StreamReader* missing = StreamReader::Create(&f.services, f.dir.Path("none"), 0x7fffffff, 0, false);
  uint8_t buffer[4096];
  EXPECT_EQ(missing->Read(buffer, 10), 0u);
  missing->Seek(5);
  EXPECT_EQ(missing->Position(), 0u);
  missing->Release();

  StreamReader* r = StreamReader::Create(&f.services, path, 0x7fffffff, 0, false);
  EXPECT_EQ(r->FileSize(), 10000);
  EXPECT_EQ(r->Priority(), 0x7fffffffu);
  ASSERT_EQ(r->Read(buffer, 100), 100u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 100), 0);
  // An odd ring size is doubled.
  r->StartBuffering(1001, true);
  EXPECT_EQ(r->RingSize(), 2002u);
  // Reads through the ring deliver the file in order, across refills.
  std::vector<uint8_t> got(bytes.begin(), bytes.begin() + 100);
  uint64_t n;
  while ((n = r->Read(buffer, 333)) > 0) got.insert(got.end(), buffer, buffer + n);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(r->Read(buffer, 10), 0u);  // past the end
  // Seeking back restarts the read-ahead there.
  r->Seek(50);
  ASSERT_EQ(r->Read(buffer, 200), 200u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 50, 200), 0);
  // Inside the buffered bytes: no request; beyond: a new one.
  r->Seek(r->Position() + 10);
  ASSERT_EQ(r->Read(buffer, 10), 10u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 260, 10), 0);
  r->Seek(9000);
  ASSERT_EQ(r->Read(buffer, 2000), 1000u);  // cut at the file's size
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 9000, 1000), 0);
  // A read larger than the ring goes straight into the destination.
  r->Seek(0);
  std::vector<uint8_t> big(5000);
  ASSERT_EQ(r->Read(big.data(), 5000), 5000u);
  EXPECT_EQ(std::memcmp(big.data(), bytes.data(), 5000), 0);
  r->Release();

  // An oversized ring is refused: the reader stays unbuffered.
  StreamReader* huge = StreamReader::Create(&f.services, path, 0, StreamReader::MaxRingSize * 2, true);
  EXPECT_EQ(huge->RingSize(), 0u);
  huge->Release();

  // From a package.
  SetUsePackages(true);
  f.packages.AddEntry("pack/video.raw", bytes);
  StreamReader* p = StreamReader::Create(&f.services, "pack/video.raw", 0, 512, true);
  EXPECT_EQ(p->FileSize(), 10000);
  ASSERT_EQ(p->Read(buffer, 300), 300u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 300), 0);
  p->Release();
  SetUsePackages(false);

  // The callbacks: memory is 32-byte aligned; an unlisted close changes nothing.
  void* block = DecoderAlloc(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  DecoderFree(block);
  StreamReaderList list;
  SetDecoderFileContext(&list, &f.services);
  void* slot = nullptr;
  ASSERT_EQ(DecoderFileOpen(&slot, path.c_str()), 1);
  EXPECT_EQ(list.Count(), 1u);
  StreamReader* stranger = StreamReader::Create(&f.services, path, 0, 0, false);
  void* strangerSlot = stranger;
  DecoderFileClose(&strangerSlot);
  EXPECT_EQ(list.Count(), 1u);
  stranger->Release();
  DecoderFileClose(&slot);
  EXPECT_EQ(list.Count(), 0u);
  SetDecoderFileContext(nullptr, nullptr);
}

// A player over a folder of raw videos, with the decoder's clock in hand.
struct PlayerFixture : public ::testing::Test {
  Files f;
  std::unique_ptr<VideoPlayer> player;
  void SetUp() override {
    Decoder::ResetRecord();
    Decoder::SetClock(0);
    Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
    Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
    Decoder::SetSoundOutput(nullptr, 0, 0);  // the sound is kept for ReadSound
    GetPathSettings().dataFolder = f.dir.Path();
    GetVideoPlaybackSettings() = VideoPlaybackSettings{};
    player = std::make_unique<VideoPlayer>(&f.services);
    player->SetVideoFolder("");
    SetDecoderFileContext(&player->Readers(), &f.services);
  }
  void TearDown() override {
    player.reset();
    SetDecoderFileContext(nullptr, nullptr);
    EXPECT_EQ(Decoder::GetRecord().liveHandles, 0);
    GetPathSettings() = PathSettings{};
  }
  void AddVideo(const std::string& name, platform::RawVideoDesc desc) {
    f.Write(name, platform::MakeRawVideo(desc));
  }
};

class Listener : public VideoListener {
 public:
  std::function<void()> onFinished;
  int calls = 0;
  void OnVideoFinished() override {
    ++calls;
    if (onFinished) onFinished();
  }
};

TEST_F(PlayerFixture, OpenPlayAndFinish) {
  platform::RawVideoDesc desc;
  desc.frames = 4;
  desc.tracks = 1;
  AddVideo("a.raw", desc);
  const InternedString a = InternedString::FromCString("a");
  int opened = 0;
  player->AddOpenCallback(Callable<void(InternedString)>([&](InternedString) { ++opened; }));
  player->Open(a, EngineString("a.raw"), false);
  EXPECT_EQ(player->FindEntry(a), nullptr);  // queued, not yet done
  player->Update();
  VideoEntry* e = player->FindEntry(a);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, VideoOpened);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Decoder::GetRecord().openFlags, (std::vector<uint32_t>{0x200000, 0x200000}));
  // The file's reader was switched to read-ahead.
  // Same id and path: callbacks only.
  player->Open(a, EngineString("a.raw"), false);
  player->Update();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Decoder::GetRecord().openFlags.size(), 2u);

  Listener listener;
  player->AddListener(a, &listener);
  // The player's script object hears the end as an event carrying the id.
  ScriptVm vm;
  ScriptVm* const previousVm = SetScriptVm(&vm);
  const ClassRef scriptClass = vm.CreateClass("VideoPlayerScript");
  using namespace engine::literals;
  const uint32_t finished = ScriptVm::DeclareMember(scriptClass->Scope(), "onFinished"_nh, nullptr);
  std::vector<std::string> heard;
  vm.ImplementMember(scriptClass->Scope(), "onFinished"_nh,
                     [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       if (argc == 1 && argv[0].Is(ScriptValueTag::String)) {
                         heard.emplace_back(argv[0].AsString()->View());
                       }
                       return false;
                     });
  ScriptRef scriptObject;
  vm.CreateObject(vm.ObjectAllocator(), scriptClass, &scriptObject);
  player->SetScriptObject(scriptObject.Get(), finished);
  player->Play(a, false, true);
  player->Update();
  EXPECT_TRUE(player->IsExclusivePlaying());
  // Advance frame by frame: the last frame queues Finished once.
  for (int frame = 0; frame < 10; ++frame) {
    Decoder::SetClock(static_cast<uint32_t>(frame * 34));
    player->Update();
  }
  EXPECT_EQ(listener.calls, 1);
  EXPECT_TRUE(heard.empty()) << "posted, not run inside the update";
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"a"}));
  player->SetScriptObject(nullptr, 0);
  scriptObject.Reset();
  SetScriptVm(previousVm);
  e = player->FindEntry(a);
  EXPECT_TRUE(e->ended);
  EXPECT_FALSE(player->PlaybackActive());
  EXPECT_TRUE(player->IsExclusivePlaying());  // until stopped
  player->Stop(a);
  player->Update();
  EXPECT_FALSE(player->IsExclusivePlaying());

  // Another path under the same id: the old one closes, listeners drop.
  AddVideo("b.raw", desc);
  player->Open(a, EngineString("b.raw"), false);
  player->Update();
  e = player->FindEntry(a);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, VideoOpened);
  EXPECT_TRUE(e->listeners.empty());
  // Seek from opened moves to paused; closed entries ignore it.
  player->Seek(a, 3);
  player->Update();
  EXPECT_EQ(e->state, VideoPaused);
  EXPECT_EQ(e->handle->currentFrame, 3u);
  player->Close(a);
  player->Update();
  EXPECT_EQ(player->FindEntry(a), nullptr);
  player->Seek(a, 1);
  player->Update();
}

TEST_F(PlayerFixture, LoopingListenersQueueAndSkips) {
  platform::RawVideoDesc desc;
  desc.frames = 3;
  AddVideo("loop.raw", desc);
  const InternedString id = InternedString::FromCString("loop");
  player->Open(id, EngineString("loop.raw"), true);
  Listener listener;
  player->AddListener(id, &listener);
  // A listener's command runs in the same Update.
  listener.onFinished = [&] { player->Pause(id); };
  player->Play(id, true, false);
  player->Update();
  for (int frame = 1; frame < 4; ++frame) {
    Decoder::SetClock(static_cast<uint32_t>(frame * 34));
    player->Update();
  }
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(player->FindEntry(id)->state, VideoPaused);
  EXPECT_FALSE(player->FindEntry(id)->ended);  // looping videos never end
  // No sound: an empty track list.
  EXPECT_TRUE(Decoder::GetRecord().soundTrackLists.back().empty());

  // The queue grows and keeps its order.
  for (int i = 0; i < 40; ++i) player->Seek(id, 1 + i % 3);
  EXPECT_GE(player->QueueCapacity(), 40);
  const size_t before = Decoder::GetRecord().gotoFrames.size();
  player->Update();
  const auto& gotos = Decoder::GetRecord().gotoFrames;
  ASSERT_EQ(gotos.size() - before, 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(gotos[before + i], static_cast<uint32_t>(1 + i % 3));

  // Behind the clock: frames are skipped to catch up.
  AddVideo("long.raw", [] {
    platform::RawVideoDesc d;
    d.frames = 100;
    return d;
  }());
  const InternedString longId = InternedString::FromCString("long");
  player->Open(longId, EngineString("long.raw"), true);
  player->Play(longId, false, false);
  player->Update();
  Decoder::SetClock(Decoder::GetRecord().decodes > 0 ? 1000 + 200 : 1200);
  const int skipsBefore = Decoder::GetRecord().skips;
  player->Update();
  EXPECT_GT(Decoder::GetRecord().skips, skipsBefore);
}

// A listener removed before its queued add ran, or by another listener's
// finish notice, is never called (its owner may have freed it).
TEST_F(PlayerFixture, RemovedListenersAreNotCalledAtTheFinish) {
  platform::RawVideoDesc desc;
  desc.frames = 2;
  AddVideo("short.raw", desc);
  const InternedString id = InternedString::FromCString("short");
  Listener first, second, never, twice;
  player->Open(id, EngineString("short.raw"), true);
  player->AddListener(id, &first);
  player->AddListener(id, &second);
  player->AddListener(id, &never);
  player->RemoveListener(id, &never);  // its add is still queued
  player->AddListener(id, &twice);
  player->AddListener(id, &twice);
  player->Update();
  player->RemoveListener(id, &twice);  // one of its two additions
  EXPECT_EQ(player->FindEntry(id)->listeners,
            (std::vector<VideoListener*>{&first, &second, &twice}));
  auto freed = std::make_unique<Listener>();
  player->AddListener(id, freed.get());
  // The first listener's notice drops the second and frees another; the
  // ones after it in the notice are skipped, the rest still hear it.
  first.onFinished = [&] {
    player->RemoveListener(id, &second);
    player->RemoveListener(id, freed.get());
    freed.reset();
  };
  player->Play(id, false, false);
  for (int frame = 0; frame < 6; ++frame) {
    Decoder::SetClock(static_cast<uint32_t>(frame * 34));
    player->Update();
  }
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(never.calls, 0);
  EXPECT_EQ(twice.calls, 1);
  EXPECT_EQ(freed, nullptr);
  EXPECT_EQ(player->FindEntry(id)->listeners, (std::vector<VideoListener*>{&first, &twice}));
}

TEST_F(PlayerFixture, SoundTracksVolumesAndSubtitleClock) {
  platform::RawVideoDesc desc;
  desc.frames = 20;
  desc.tracks = 8;
  AddVideo("multi.raw", desc);
  const InternedString id = InternedString::FromCString("multi");
  struct Row {
    int32_t language;
    uint32_t first;
  };
  const Row rows[] = {{0, 1}, {1, 12}, {2, 27}, {3, 18}, {4, 15}, {5, 9}, {6, 1}, {7, 21}, {8, 24}};
  for (const Row& row : rows) {
    SetCurrentLanguage(row.language);
    player->Close(id);
    player->Update();
    player->Open(id, EngineString("multi.raw"), false);
    player->Update();
    const auto& list = Decoder::GetRecord().soundTrackLists.back();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], row.first) << row.language;
    EXPECT_EQ(list[1], row.first + 1);
    EXPECT_EQ(list[3], 4u);
    EXPECT_EQ(list[6], 5u);
    EXPECT_EQ(Decoder::GetRecord().openFlags.back(), 0x204000u);
  }
  SetCurrentLanguage(0);
  // Eight tracks: volumes go out as eight level calls; one track: one volume.
  const int levelsBefore = Decoder::GetRecord().channelLevelCalls;
  player->SetVolume(id, 0.5f);
  player->Update();
  EXPECT_EQ(Decoder::GetRecord().channelLevelCalls - levelsBefore, 8);
  player->Mute(id);
  player->Update();
  EXPECT_EQ(Decoder::GetRecord().volumes.back().second, 0u);
  player->Unmute(id);
  player->Update();
  EXPECT_EQ(Decoder::GetRecord().volumes.back().second, 0x8000u);
  // Streaming value while playing, then back to the base.
  f.streaming.baseValue = 5;
  player->Play(id, false, false);
  player->Update();
  EXPECT_EQ(f.streaming.currentValue, 1);
  player->Stop(id);
  player->Update();
  EXPECT_EQ(f.streaming.currentValue, 5);
  // The subtitle clock: floor(frame / rate x 1000) + offset.
  GetVideoPlaybackSettings().frameRate = 24.0f;
  GetVideoPlaybackSettings().subtitleOffset = 7;
  player->Play(id, false, false);
  player->Update();
  Decoder::SetClock(1000);
  player->Update();  // the playing video advances and sets the clock
  const uint32_t frame = player->FindEntry(id)->handle->currentFrame;
  EXPECT_EQ(player->Subtitles().CurrentTime(), static_cast<int32_t>(frame * 1000 / 24) + 7);
  // A file's tiny rate puts the time past 32 bits: the clock stops at the
  // top of its range instead of wrapping to a time before the video began.
  GetVideoPlaybackSettings().frameRate = 1e-6f;
  Decoder::SetClock(5000);
  player->Seek(id, 1);
  player->Play(id, false, false);
  player->Update();  // back to the first frame, playing again
  Decoder::SetClock(5100);
  player->Update();
  ASSERT_FALSE(player->FindEntry(id)->ended);
  EXPECT_EQ(player->Subtitles().CurrentTime(), INT32_MAX);
  GetVideoPlaybackSettings().frameRate = 30.0f;
  GetVideoPlaybackSettings().subtitleOffset = 0;
}

class Plane : public VideoPlaneTexture {
 public:
  Plane(int w, int h) : w_(w), h_(h), bytes(static_cast<size_t>(w) * h, 0x11) {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }
  uint8_t* Lock(void*, int32_t* pitch) override {
    ++locks;
    *pitch = w_;
    return bytes.data();
  }
  void Unlock(void*) override {}
  int w_, h_;
  std::vector<uint8_t> bytes;
  int locks = 0;
};

TEST_F(PlayerFixture, UploadClipsFillsAndHolds) {
  platform::RawVideoDesc desc;
  desc.width = 64;
  desc.height = 32;
  desc.frames = 2;
  AddVideo("v.raw", desc);
  const InternedString id = InternedString::FromCString("v");
  player->Open(id, EngineString("v.raw"), true);
  player->Play(id, false, false);
  player->Update();
  // Textures smaller than the video: copies are clipped to them.
  Plane y(40, 20), u(20, 10), v(20, 10), a(40, 20);
  VideoPlaneTexture* planes[4] = {&y, &u, &v, &a};
  float scale[2] = {0, 0};
  player->UploadFrame(nullptr, InternedString(), planes, scale);  // empty id: the first entry
  EXPECT_FLOAT_EQ(scale[0], (64 - VideoPlayer::UvBias) / 40);
  EXPECT_FLOAT_EQ(scale[1], (32 - VideoPlayer::UvBias) / 20);
  VideoEntry* e = player->FindEntry(id);
  EXPECT_EQ(y.bytes[0], e->handle->planes[0].data[0]);
  EXPECT_EQ(y.bytes[39], e->handle->planes[0].data[39]);
  EXPECT_EQ(u.bytes[19 + 9 * 20], e->handle->planes[1].data[19 + 9 * 32]);
  EXPECT_EQ(a.bytes[0], VideoPlayer::PlaneFillByte);  // no alpha plane
  // No changed rectangle: textures untouched, the scale still written.
  e->handle->rectCount = 0;
  y.locks = 0;
  scale[0] = 0;
  player->UploadFrame(nullptr, id, planes, scale);
  EXPECT_EQ(y.locks, 0);
  EXPECT_NE(scale[0], 0.0f);
  // An odd rectangle copies the half planes from the halved coordinates.
  e->handle->rectCount = 1;
  e->handle->rects[0] = {3, 3, 5, 5};
  std::fill(u.bytes.begin(), u.bytes.end(), 0x22);
  player->UploadFrame(nullptr, id, planes, nullptr);
  EXPECT_EQ(u.bytes[1 + 1 * 20], e->handle->planes[1].data[1 + 1 * 32]);
  EXPECT_EQ(u.bytes[0], 0x22);
  EXPECT_EQ(u.bytes[3 + 1 * 20], 0x22);  // width 5 >> 1 = 2: columns 1 and 2 only
  // A luma texture of no size leaves the caller's scale as it was.
  Plane none(0, 0);
  VideoPlaneTexture* empty[4] = {&none, &u, &v, &a};
  scale[0] = scale[1] = 1.0f;
  player->UploadFrame(nullptr, id, empty, scale);
  EXPECT_EQ(scale[0], 1.0f);
  EXPECT_EQ(scale[1], 1.0f);
  // An unknown id touches nothing.
  y.locks = 0;
  player->UploadFrame(nullptr, InternedString::FromCString("nope"), planes, nullptr);
  EXPECT_EQ(y.locks, 0);

  // The hold timer counts across a wrap of the millisecond tick.
  struct Clock {
    static int64_t Ticks(void* c) { return *static_cast<int64_t*>(c); }
  };
  int64_t ticks = (int64_t{0xFFFFFFFF} - 10) * 1000000;
  SetTimerSource(&Clock::Ticks, &ticks);
  player->StartHold(50);
  EXPECT_TRUE(player->IsHoldActive());
  ticks += 30 * 1000000;  // the tick wrapped
  EXPECT_TRUE(player->IsHoldRunning());
  ticks += 30 * 1000000;
  EXPECT_FALSE(player->IsHoldRunning());
  player->EndHold();
  EXPECT_FALSE(player->IsHoldActive());
  EXPECT_EQ(VideoFrameHoldCounter, 2);
  SetTimerSource(nullptr);
}

TEST_F(PlayerFixture, TheSampleWebmPlaysThroughTheStreamReadersLoopsAndABadFileIsDropped) {
  std::vector<uint8_t> sample;
  ASSERT_TRUE(ReadWholeFile(std::string(GAME_SOURCE_DIR) + "/data/videos/intro.webm", &sample));
  f.Write("intro.webm", sample);
  f.Write("cut.webm", std::vector<uint8_t>(sample.begin(), sample.begin() + static_cast<ptrdiff_t>(sample.size() / 2)));
  const InternedString id = InternedString::FromCString("intro"), cut = InternedString::FromCString("cut");
  LogCapture log;
  player->Open(cut, EngineString("cut.webm"), false);
  player->Open(id, EngineString("intro.webm"), false);
  Listener listener;
  player->AddListener(id, &listener);
  player->Play(id, true, false);
  player->Update();
  EXPECT_EQ(player->FindEntry(cut), nullptr);
  EXPECT_TRUE(log.Contains("cut.webm"));
  VideoEntry* e = player->FindEntry(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, VideoPlaying);
  EXPECT_EQ(e->width, 256u);
  EXPECT_EQ(e->audioTrackCount, 1);
  EXPECT_EQ(player->Readers().Count(), 1u) << "the cut file's reader is closed";
  // The decoder's planes (rows padded past the width) upload row by row.
  Plane y(256, 144), u(128, 72), v(128, 72), a(256, 144);
  VideoPlaneTexture* planes[4] = {&y, &u, &v, &a};
  player->UploadFrame(nullptr, id, planes, nullptr);
  const platform::VideoPlane& luma = e->handle->planes[0];
  EXPECT_EQ(std::memcmp(&y.bytes[143 * 256], luma.data + 143 * luma.pitch, 256), 0);
  EXPECT_EQ(a.bytes[0], VideoPlayer::PlaneFillByte);
  // Two loops, one frame due at each update: every frame shows twice and
  // the sound comes as PCM.
  const int picturesBefore = Decoder::GetRecord().pictures;
  uint64_t soundFrames = 0;
  int16_t pcm[4096 * 2];
  for (int update = 1; update < 400 && listener.calls < 2; ++update) {
    Decoder::SetClock(static_cast<uint32_t>(update * 1000 / 24));
    player->Update();
    uint32_t n;
    while ((n = Decoder::ReadSound(e->handle, 0, pcm, 4096)) > 0) soundFrames += n;
  }
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(Decoder::GetRecord().pictures - picturesBefore, 2 * 72 - 1) << "frame 1 was shown by Play";
  EXPECT_NEAR(static_cast<double>(soundFrames) / 48000.0, 6.0, 0.1);
  // A seek lands on the key frame before it.
  player->Seek(id, 30);
  player->Update();
  EXPECT_EQ(e->handle->currentFrame, 25u);
  EXPECT_EQ(Decoder::ShownFrame(e->handle), 25u);
}

TEST_F(PlayerFixture, ReadersOpenedForAPlayerAreListedThereAndClosedOnce) {
  const auto bytes = Counting(3000);
  const std::string path = f.Write("data.bin", bytes);
  StreamReader* r = OpenStreamReader(*player, path.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(player->Readers().Count(), 1u);
  EXPECT_EQ(r->Priority(), 0x7fffffffu);
  EXPECT_EQ(r->RingSize(), 0u);
  uint8_t buffer[64];
  ASSERT_EQ(r->Read(buffer, 64), 64u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 64), 0);
  // A missing file still gives a listed reader, which reads nothing.
  StreamReader* missing = OpenStreamReader(*player, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->Read(buffer, 8), 0u);
  EXPECT_EQ(player->Readers().Count(), 2u);
  CloseStreamReader(*player, r);
  EXPECT_EQ(player->Readers().Count(), 1u);
  CloseStreamReader(*player, nullptr);
  EXPECT_EQ(player->Readers().Count(), 1u);
}

TEST(VideoModuleTest, InitWithoutAudioSystemFailsOpensQuietly) {
  LogCapture log;
  FrameTickHooks others;
  others.windowState = [](void*) { return 3; };
  SetFrameTickHooks(&others);
  ASSERT_TRUE(VideoModuleInit(nullptr));
  EXPECT_TRUE(log.Contains("no audio system"));
  // The player answers the frame tick's video question; other hooks stay.
  ASSERT_NE(GetFrameTickHooks().videoHoldsFrame, nullptr);
  EXPECT_FALSE(GetFrameTickHooks().videoHoldsFrame(nullptr));
  EXPECT_EQ(GetFrameTickHooks().windowState, others.windowState);
  ASSERT_NE(GetVideoPlayer(), nullptr);
  GetVideoPlayer()->Open(InternedString::FromCString("x"), EngineString("x.raw"), false);
  UpdateVideoPlayer();
  EXPECT_EQ(GetVideoPlayer()->EntryCount(), 0u);
  EXPECT_FALSE(VideoHoldsFrame());
  VideoModuleShutdown(nullptr);
  EXPECT_EQ(GetVideoPlayer(), nullptr);
  EXPECT_EQ(GetFrameTickHooks().videoHoldsFrame, nullptr);
  EXPECT_EQ(GetFrameTickHooks().windowState, others.windowState);
  SetFrameTickHooks(nullptr);
  UpdateVideoPlayer();  // nothing without a player
}

TEST(VideoModuleTest, WithoutMemoryForThePlayerTheModuleRunsWithNone) {
  SetAllocationFailureHook([](size_t size, void*) { return size == sizeof(VideoPlayer); }, nullptr);
  const bool up = VideoModuleInit(nullptr);
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_TRUE(up);
  EXPECT_EQ(GetVideoPlayer(), nullptr);
  UpdateVideoPlayer();
  FrameBeginCallbacks().Invoke();
  EXPECT_FALSE(VideoHoldsFrame());
  void* slot = nullptr;
  EXPECT_EQ(DecoderFileOpen(&slot, "any.raw"), 0) << "no player lists the reader";
  VideoModuleShutdown(nullptr);
  EXPECT_EQ(GetFrameTickHooks().videoHoldsFrame, nullptr);
}

TEST(VideoModuleTest, TheSceneRendererDrawsVideoThroughThePlayersAdapterWhileTheModuleIsUp) {
  ASSERT_TRUE(SceneModule::Init(nullptr));
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  ASSERT_NE(frontEnd, nullptr);
  ASSERT_NE(frontEnd->renderer, nullptr);
  ASSERT_TRUE(VideoModuleInit(nullptr));
  VideoFrameSource* source = frontEnd->renderer->videoPlayer;
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->Finished()) << "no video open";
  frontEnd->frameJob->alternativeWord = 1;
  FrameBeginCallbacks().Invoke();
  EXPECT_EQ(frontEnd->frameJob->alternativeWord, 0u) << "nothing plays exclusively";
  // A hold draws no video while it runs, and the frame ends it once its
  // time is up, freeing the frame driver's video flags.
  struct Clock {
    static int64_t Ticks(void* c) { return *static_cast<int64_t*>(c); }
  };
  int64_t ticks = 1000 * int64_t{1000000};
  SetTimerSource(&Clock::Ticks, &ticks);
  VideoFrameHoldCounter = 0;
  GetVideoPlayer()->StartHold(40);
  FrameBeginCallbacks().Invoke();
  EXPECT_TRUE(VideoHoldsFrame());
  EXPECT_EQ(frontEnd->frameJob->alternativeWord, 0u);
  ticks += 50 * int64_t{1000000};
  FrameBeginCallbacks().Invoke();
  EXPECT_FALSE(GetVideoPlayer()->IsHoldActive());
  EXPECT_FALSE(VideoHoldsFrame());
  EXPECT_EQ(VideoFrameHoldCounter, 2);
  SetTimerSource(nullptr);
  VideoModuleShutdown(nullptr);
  EXPECT_EQ(frontEnd->renderer->videoPlayer, nullptr);
  SceneModule::Shutdown(nullptr);
}

TEST(VideoDecoderTest, RefusesContainersThatBreakTheBounds) {
  Files f;
  StreamReaderList list;
  SetDecoderFileContext(&list, &f.services);
  Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  auto good = platform::MakeRawVideo({});
  struct Row {
    size_t offset;
    uint32_t value;
  };
  const Row rows[] = {{0, 0}, {8, 0}, {8, 99999}, {16, 0}, {16, 200000000}, {24, 9}, {32, 0xFFFFFFFF}};
  for (const Row& row : rows) {
    auto bad = good;
    std::memcpy(&bad[row.offset], &row.value, 4);
    const std::string path = f.Write("bad.raw", bad);
    EXPECT_EQ(Decoder::Open(path.c_str(), 0x200000), nullptr) << row.offset;
  }
  const std::string path = f.Write("short.raw", std::vector<uint8_t>(good.begin(), good.begin() + 20));
  EXPECT_EQ(Decoder::Open(path.c_str(), 0x200000), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  SetDecoderFileContext(nullptr, nullptr);
}

}  // namespace
}  // namespace engine
