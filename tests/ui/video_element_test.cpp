// The video element: the commands it sends for play, stop, pause, reopen
// and close, its teardown order, the display-object hooks, the close
// notice, the end of playback and its script members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "media/video/stream_reader.h"
#include "platform/video/video_decoder.h"
#include "support/test_files.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_hud_module.h"
#include "ui/hud/video_element.h"
#include "ui/ui_runtime_hooks.h"

namespace engine::testing_ui {
namespace {

// Records the commands as "code:player:argument".
class RecordingService : public VideoService {
 public:
  std::vector<std::string> sent;
  std::vector<Callable<void(InternedString)>> callbacks;
  int32_t removedKey = -1;
  bool active = false;

  void Add(int code, InternedString player, const std::string& extra = "") {
    sent.push_back(std::to_string(code) + ":" + std::string(player.View()) + (extra.empty() ? "" : ":" + extra));
  }
  void Open(InternedString p, const EngineString& file, int32_t v) override {
    Add(1, p, std::string(file.View()) + "," + std::to_string(v));
  }
  void Close(InternedString p) override { Add(2, p); }
  void Set(InternedString p, int32_t a, int32_t b) override { Add(3, p, std::to_string(a) + "," + std::to_string(b)); }
  void AttachListener(InternedString p, VideoListener*) override { Add(4, p); }
  void DetachListener(InternedString p, VideoListener*) override { Add(5, p); }
  void Stop(InternedString p) override { Add(7, p); }
  void Pause(InternedString p) override { Add(8, p); }
  void SetValue(InternedString p, int32_t v) override { Add(12, p, std::to_string(v)); }
  bool FindPlayer(InternedString, int32_t* progress) override {
    *progress = 42;
    return active;
  }
  int32_t AddCallback(Callable<void(InternedString)> callback) override {
    callbacks.push_back(std::move(callback));
    return static_cast<int32_t>(callbacks.size());
  }
  void RemoveCallback(int32_t key) override {
    removedKey = key;
    sent.push_back("remove callback");
  }
};

struct VideoElementTest : ElementFixture {
  ClassRef videoClass;
  RecordingService service;
  std::vector<ScriptObject*> finished;

  void SetUp() override {
    ElementFixture::SetUp();
    SetVideoService(&service);
    videoClass = vm.CreateClass("VideoElement");
    LoadVideoElementClass(videoClass.Get());
    vm.ImplementMember(videoClass->Scope(), VideoElement::FinishedMember,
                       [this](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                         finished.push_back(self);
                         return false;
                       });
  }
  void TearDown() override {
    ReleaseVideoElementClass();
    videoClass = ClassRef();
    SetVideoService(nullptr);
    ElementFixture::TearDown();
  }
  VideoElement* NewVideo(ScriptRef* out, const char* player = "intro") {
    vm.CreateObject(environment.ObjectAllocator(), videoClass, out);
    VideoElement* element = VideoElementOf(out->Get());
    if (element != nullptr && player != nullptr) element->playerName = InternedString::FromCString(player);
    return element;
  }
};

TEST_F(VideoElementTest, NothingIsSentWithoutAFileOrWhenIdle) {
  ScriptRef ref;
  VideoElement* video = NewVideo(&ref);
  ASSERT_NE(video, nullptr);
  video->Play();
  EXPECT_EQ(video->playing, 0);
  video->Stop();
  video->Pause();
  EXPECT_TRUE(service.sent.empty());
  video->fileName = EngineString("clip");
  ScriptRef unnamedRef;
  VideoElement* unnamed = NewVideo(&unnamedRef, nullptr);
  unnamed->fileName = EngineString("clip");
  unnamed->Play();
  EXPECT_TRUE(service.sent.empty());
}

TEST_F(VideoElementTest, PlayStopAndTheTeardownOrder) {
  ScriptRef ref;
  VideoElement* video = NewVideo(&ref);
  video->fileName = EngineString("clip");
  video->playOption = 1;
  video->Play();
  video->Play();  // the listener is attached once
  EXPECT_EQ(service.sent, (std::vector<std::string>{"1:intro:clip.webm,0", "3:intro:1,0", "4:intro",
                                                    "1:intro:clip.webm,0", "3:intro:1,0"}));
  service.sent.clear();
  video->Pause();
  EXPECT_EQ(video->playing, 0);
  video->Play();
  video->Reopen();
  EXPECT_EQ(video->opened, 1);
  EXPECT_EQ(service.callbacks.size(), 1u);
  service.sent.clear();
  // A destroyed playing element drops its callback, detaches, stops and
  // closes, in this order.
  ref.Reset();
  EXPECT_EQ(service.sent, (std::vector<std::string>{"remove callback", "5:intro", "7:intro", "2:intro"}));
  EXPECT_EQ(service.removedKey, 1);
}

TEST_F(VideoElementTest, CloseNoticesAndDisplayHooks) {
  ScriptRef ref;
  VideoElement* video = NewVideo(&ref);
  video->fileName = EngineString("clip");
  video->Load(EngineString("Panel"));
  ASSERT_TRUE(video->displayValue.IsLive());
  video->Reopen();
  service.callbacks[0](InternedString::FromCString("other"));
  EXPECT_EQ(video->opened, 1);
  service.callbacks[0](InternedString::FromCString("intro"));
  EXPECT_EQ(video->opened, 0);

  service.sent.clear();
  OnUiDisplayObjectAdded(video->displayValue.Node());
  EXPECT_EQ(video->playing, 1);
  OnUiDisplayObjectRemoved(video->displayValue.Node());
  EXPECT_EQ(video->playing, 0);
  EXPECT_EQ(service.sent.back(), "7:intro");

  video->OnFinished();
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, std::vector<ScriptObject*>{ref.Get()});
}

// As the program runs it: the UI module has the runtime tell the map HUD's
// display-object callables, so a video element whose display object is
// attached to a movie plays at the movie's next advance and stops when the
// display object leaves its parent.
TEST_F(VideoElementTest, AVideoPlaysOnceItsDisplayObjectIsInAMovieAndStopsWhenItLeaves) {
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  InstallUiRuntimeCallables(true);
  ScriptRef ref;
  VideoElement* video = NewVideo(&ref);
  video->fileName = EngineString("clip");
  video->Load(EngineString("Panel"));
  ASSERT_TRUE(video->displayValue.IsLive());
  EXPECT_EQ(video->playing, 0) << "told at the next advance, once bound";
  view.Movie()->Advance(1.0f / 30.0f, 0, false);
  EXPECT_EQ(video->playing, 1);
  const size_t sent = service.sent.size();
  view.Movie()->Advance(1.0f / 30.0f, 0, false);
  EXPECT_EQ(service.sent.size(), sent) << "told once";
  ASSERT_TRUE(video->displayValue.RemoveFromParent());
  EXPECT_EQ(video->playing, 0);
  EXPECT_EQ(service.sent.back(), "7:intro");

  // A display object that left before the advance was never in the movie.
  ScriptRef otherRef;
  VideoElement* other = NewVideo(&otherRef, "other");
  other->fileName = EngineString("clip");
  other->Load(EngineString("Panel"));
  ASSERT_TRUE(other->displayValue.RemoveFromParent());
  view.Movie()->Advance(1.0f / 30.0f, 0, false);
  EXPECT_EQ(other->playing, 0);

  InstallUiRuntimeCallables(false);
  MapHudModule::Shutdown(nullptr);
}

// As the program runs it, over the video player: two elements show the same
// video, and the first one's movie handler for the end of the video
// destroys the second. The player's notice runs the handler in the middle
// of its listener walk; the second element's listener is gone by the time
// the walk reaches it, so it is not called.
TEST_F(VideoElementTest, AFinishHandlerThatDestroysAnotherElementOnTheVideo) {
  namespace Decoder = platform::VideoDecoder;
  testing::TempFolder folder("video-element");
  platform::RawVideoDesc desc;
  desc.frames = 3;
  const std::vector<uint8_t> bytes = platform::MakeRawVideo(desc);
  WriteWholeFile(folder.Path("clip.webm"), bytes.data(), bytes.size());
  GetPathSettings().dataFolder = folder.Path();
  Decoder::SetClock(0);
  Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  Decoder::SetSoundOutput(nullptr, 0, 0);
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices audio{&streaming, &packages};
  VideoPlayer player(&audio);
  player.SetVideoFolder("");
  SetDecoderFileContext(&player.Readers(), &audio);
  PlayerVideoService over(&player);
  SetVideoService(&over);

  ScriptRef firstRef, secondRef;
  VideoElement* first = NewVideo(&firstRef);
  VideoElement* second = NewVideo(&secondRef);
  first->fileName = EngineString("clip");
  second->fileName = EngineString("clip");
  first->Load(EngineString("Panel"));
  second->Load(EngineString("Panel"));
  ASSERT_TRUE(first->displayValue.IsLive());
  ASSERT_TRUE(second->displayValue.IsLive());
  int handled = 0;
  first->displayValue.Node()->SetMethod(map_hud::VideoFinishedMethod,
                                        [&](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                                          ++handled;
                                          secondRef.Reset();
                                          return true;
                                        });
  first->Play();
  second->Play();
  player.Update();
  ASSERT_EQ(player.FindEntry(InternedString::FromCString("intro"))->listeners.size(), 2u);
  for (int frame = 1; frame < 8 && handled == 0; ++frame) {
    Decoder::SetClock(static_cast<uint32_t>(frame * 34));
    player.Update();
  }
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(secondRef.Get(), nullptr);
  // The destroyed element closed the shared video behind the notice.
  EXPECT_EQ(player.FindEntry(InternedString::FromCString("intro")), nullptr);
  vm.EventQueue().Pump();
  EXPECT_EQ(finished, std::vector<ScriptObject*>{firstRef.Get()});

  firstRef.Reset();
  player.Update();
  SetVideoService(&service);
  SetDecoderFileContext(nullptr, nullptr);
  GetPathSettings() = PathSettings{};
}

TEST_F(VideoElementTest, ScriptMembers) {
  ScriptRef ref;
  VideoElement* video = NewVideo(&ref);
  TableCounts counts = CountEntries(GetVideoElementTable());
  EXPECT_EQ(counts, (TableCounts{2, 6, 2, 0, 2, true}));
  ScriptValue out;
  service.active = true;
  EXPECT_FALSE(vm.GetProperty(ref.Get(), 0xa3fa9eb1u, &out));
  EXPECT_EQ(out.AsInt(), 42);
  // Read-only: refused, the value kept.
  ScriptValue value = ScriptValue::FromBool(true);
  EXPECT_TRUE(vm.SetProperty(ref.Get(), 0x7efdafe7u, &value));
  vm.ClearError();
  EXPECT_EQ(video->playing, 0);
  // 0x79b3ee24 without its argument: the count is reported, nothing sent.
  const int32_t errors = vm.ErrorCount();
  ScriptValue result;
  vm.InvokeByHash(ref.Get(), 0x79b3ee24u, 0, nullptr, &result);
  EXPECT_GT(vm.ErrorCount(), errors);
  vm.ClearError();
  EXPECT_TRUE(service.sent.empty());
  ScriptValue seven = ScriptValue::FromInt(7);
  const int32_t before = vm.ErrorCount();
  vm.InvokeByHash(ref.Get(), 0x79b3ee24u, 1, &seven, &result);
  EXPECT_EQ(vm.ErrorCount(), before);
  EXPECT_EQ(service.sent, std::vector<std::string>{"12:intro:7"});
}

}  // namespace
}  // namespace engine::testing_ui
