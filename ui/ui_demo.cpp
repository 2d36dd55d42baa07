// The UI scene of the program's run: a small movie shipped with the program
// shown in one view, advanced by the program's frames.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/globals/config_variable.h"
#include "core/globals/test_bench_setting.h"
#include "core/jobs/frame_scheduler.h"
#include "core/events/engine_hooks.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"
#include "ui/frame_output.h"
#include "platform/uimovie/ui_font.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_elements_demo.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_request_panel.h"
#include "ui/elements/ui_widgets_demo.h"
#include "ui/ui_global_functions.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_frame_draws.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_demo.h"
#include "ui/hud/video_element.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"
#include "ui/run_movie.h"
#include "ui/world/ui_world_demo.h"
#include "engine/run_report.h"
#include "render/scenedraw/ui_draws.h"

namespace engine {

namespace {

StringVariable g_demoMovie(InlineRegistered, "UiDemoMovie", "");

// The display the scene lays its view out in when nobody set one: the
// frame drawn (the UI covers it), else 1920 x 1200.
UiDisplaySettings DemoDisplay() {
  FrameOutputSize size;
  const bool known = GetFrameOutputSize(&size);
  const int32_t w = known ? size.width : 1920;
  const int32_t h = known ? size.height : 1200;
  return UiDisplaySettings{w, h, w, h, 0, 0, w, h, 0, 1};
}

UiView* g_view = nullptr;

// The script side of the run: the program's VM and environment (one of
// its own when none is installed), the UI classes, a movie view with three
// elements and the cursor, moved around the window each frame.
struct ScriptScene {
  ScriptEnvironmentScope script{ScriptEnvironmentScope::BuiltClasses::Keep};
  ScriptVm* vm = &script.Vm();
  ScriptEnvironment* environment = &script.Environment();
  std::unique_ptr<platform::Window> window;
  platform::Window* previousWindow = nullptr;
  ClassRef classes[5];
  int32_t uiClasses = 0;
  ScriptRef view, cursor, elements[3];
  // The video element that plays the intro in the movie's video frame, and
  // its class when the scene made one.
  ScriptRef video;
  ClassRef videoClass;
  int32_t attached = 0;
  int64_t frame = 0;
};
ScriptScene* g_scripts = nullptr;
// The scene outlives the frames: when it brought a VM of its own, other
// parts of the run made script objects while it was the global environment
// and release them after the UI scene stopped.
ScriptScene* g_retiredScripts = nullptr;

ScriptRef NewObject(ScriptScene& s, const ClassRef& scriptClass) {
  ScriptRef ref;
  s.vm->CreateObject(s.environment->ObjectAllocator(), scriptClass, &ref);
  return ref;
}

void MoveMouse() {
  ScriptScene* s = g_scripts;
  if (s == nullptr) return;
  // A window's pointer and buttons are the player's.
  if (platform::SystemWindowOpen()) {
    StepMapDemo();
    return;
  }
  UiCursor* cursor = UiCursorOf(s->cursor.Get());
  if (cursor == nullptr) return;
  ++s->frame;
  platform::SetCursorPosition({static_cast<int32_t>(16 * s->frame % 1920), static_cast<int32_t>(9 * s->frame % 1200)});
  platform::SetAsyncKeyDown(1, s->frame % 30 >= 15);
  cursor->Tick();
  StepMapDemo();
}

// The global functions' part of the run: the shipped movie loaded again
// from its bytes under a name of its own, the movie list, and a request
// that the movie's panel answers at once.
void RunGlobalFunctions(const EngineString& movie, UiMovieView* view) {
  std::vector<uint8_t> bytes;
  ReadWholeFile(UiManager::EnsureMovieSuffix(movie.View()).View(), &bytes);
  ScriptRef loaded;
  LoadUiMovieFromBytes("bytes_demo", bytes.data(), bytes.size(), &loaded);
  std::vector<EngineString> names;
  ListUiMovieNames(&names);
  int32_t code = -2;
  if (UiMovie* m = view != nullptr ? view->context.Movie() : nullptr) {
    UiRef<UiNode> panel = UiRef<UiNode>::Adopt(new UiNode(UiObjectValue));
    panel->name = UiRequestPanel::PanelPath;
    panel->movie = m;
    panel->SetMethod(UiRequestPanel::RequestMethod,
                     [m](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                       if (count != 3) return false;
                       UiValue reply = m->CreateObject("Reply", nullptr, 0);
                       reply.SetMember(UiRequestPanel::ReplyNameMember, UiValue::String(UiRequestPanel::AcceptedReply));
                       UiValue out;
                       return args[2].InvokeSelf(nullptr, &out, &reply, 1);
                     });
    m->Root()->AddChild(panel);  // stays with the movie
    if (AsyncResult* result = UiRequestPanel::Request(m, "demo request")) {
      if (result->IsSettled()) code = result->Code();
      result->Release();
    }
  }
  AddRunReportF("ui", "movie bytes_demo %s from bytes, %d movies listed, request answered %d",
              GetScriptPromiseState(loaded) == ScriptPromiseState::Resolved ? "loaded" : "not loaded",
              static_cast<int>(names.size()), code);
}

// The shown movie's "intro" display object fills itself from the video
// player "intro": a video element bound to it plays data/videos/intro.webm
// there.
// The sample video exercises the UI's video planes: it is the test bench's
// (`testBench`); without it the frame is not shown over the game.
void StartIntroVideo(ScriptScene& s) {
  UiNode* frame = g_view != nullptr && g_view->Movie() != nullptr ? g_view->Movie()->Root()->FindChild("intro") : nullptr;
  if (frame == nullptr) return;
  if (!TestBenchShown()) {
    frame->display.visible = false;
    return;
  }
  ClassRef videoClass = VideoElementClass();
  if (!videoClass) {
    s.videoClass = s.vm->CreateClass("VideoElement");
    LoadVideoElementClass(s.videoClass.Get());
    videoClass = s.videoClass;
  }
  s.video = NewObject(s, videoClass);
  VideoElement* video = VideoElementOf(s.video.Get());
  if (video == nullptr) return;
  // The intro plays once: at its end its frame closes instead of holding
  // the last picture over the game.
  // (The method is the node's own: it goes with the node.)
  frame->SetMethod(map_hud::VideoFinishedMethod, [frame](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
    frame->display.visible = false;
    return true;
  });
  video->playerName = InternedString::FromCString("intro");
  video->fileName = EngineString("data/videos/intro");
  video->SetView(s.view.Get());
  video->Attach(UiValue::OfNode(frame));
  video->Play();
}

void StartScripts(const EngineString& movie) {
  auto* s = new ScriptScene();
  s->previousWindow = platform::GetGameWindow();
  if (s->previousWindow == nullptr) {
    s->window = std::make_unique<platform::Window>("game", 1920, 1200);
    platform::SetGameWindow(s->window.get());
  }
  const char* names[5] = {"ScriptVector2", "Promise", "UiElement", "UiMovieView", "UiCursor"};
  for (int i = 0; i < 5; ++i) s->classes[i] = s->vm->CreateClass(names[i]);
  SetScriptVector2Callbacks(s->classes[0].Get());
  SetScriptVector2Class(s->classes[0].Get());
  // The program's promise class (Future) serves the scene when it lives on
  // the scene's VM; only a VM of the scene's own needs a class of its own.
  if (ScriptClass* program = GetScriptPromiseClass(); program == nullptr || program->Vm() != s->vm) {
    SetScriptPromiseCallbacks(s->classes[1].Get());
    SetScriptPromiseClass(s->classes[1].Get());
  }
  // The UI module registered the view's loader already when it started.
  if (s->environment->HandlerCount(UiMovieView::ClassHash) == 0) RegisterUiMovieViewClass();
  LoadUiElementClass(s->classes[2].Get());
  LoadUiMovieViewClass(s->classes[3].Get());
  LoadUiCursorClass(s->classes[4].Get());
  s->uiClasses = 3;
  s->view = NewObject(*s, s->classes[3]);
  UiMovieView* view = UiMovieViewOf(s->view.Get());
  view->SetAutoUpdate(true);  // the manager advances it, as its script would ask
  view->Open(movie, EngineString(), false);
  view->fitToUiSize = 1;
  for (ScriptRef& element : s->elements) {
    element = NewObject(*s, s->classes[2]);
    UiElement* e = UiElementOf(element.Get());
    e->SetView(s->view.Get());
    e->Load(EngineString("Button"));
    if (e->IsAttached()) ++s->attached;
  }
  s->cursor = NewObject(*s, s->classes[4]);
  if (UiCursor* cursor = UiCursorOf(s->cursor.Get())) {
    cursor->SetView(s->view.Get());
    cursor->SetEnabled(true);
  }
  StartMapDemo();
  StartIntroVideo(*s);
  StartWorldDemo(s->classes[2], s->view.Get());
  RunGlobalFunctions(movie, view);
  UiElement* shown[3] = {UiElementOf(s->elements[0].Get()), UiElementOf(s->elements[1].Get()),
                         UiElementOf(s->elements[2].Get())};
  StartElementsDemo(view, shown, 3);
  StartWidgetsDemo(s->vm, s->view.Get());
  g_scripts = s;
  AppendPlainFunction(GetFrameScheduler().postGraphFunctions, &MoveMouse);
}

void StopScripts() {
  ScriptScene* s = g_scripts;
  if (s == nullptr) return;
  g_scripts = nullptr;
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &MoveMouse);
  UiMovieView* view = UiMovieViewOf(s->view.Get());
  int64_t cursorEvents = 0;
  if (view != nullptr && view->context.Movie() != nullptr) {
    for (uint32_t kind = UiCursor::MoveEvent; kind <= UiCursor::WheelEvent; ++kind) {
      cursorEvents += view->context.Movie()->EventCount(kind);
    }
  }
  AddRunReportF("ui", "scripts: %d classes, %d view, %d elements, %lld cursor events", s->uiClasses,
              view != nullptr && view->IsOpen() ? 1 : 0, s->attached, static_cast<long long>(cursorEvents));
  platform::SetAsyncKeyDown(1, false);
  int32_t handlers = 0;
  for (const ScriptRef& element : s->elements) {
    if (UiElement* e = UiElementOf(element.Get())) handlers += static_cast<int32_t>(e->handlers.size());
  }
  StopWidgetsDemo();
  if (VideoElement* video = VideoElementOf(s->video.Get())) {
    AddRunReportF("ui", "video: intro.webm played in the UI by a video element, %lld frames drawn from its planes",
                  static_cast<long long>(
                      UiDrawn().byKind[static_cast<int32_t>(UiOverlayKind::Video)]));
    video->Stop();
  }
  s->video.Reset();
  if (s->videoClass) {
    s->videoClass = ClassRef();
    ReleaseVideoElementClass();
  }
  DeferredCallQueue& queue = s->vm->EventQueue();
  StopWorldDemo(handlers, queue.SubmittedCount() - queue.PendingCount());
  StopElementsDemo();
  StopMapDemo();
  // The movie record's promise belongs to this run's VM.
  if (UiManager* manager = GetUiManager()) {
    if (auto* record = manager->FindMovie("bytes_demo").GetAs<UiMovieEntry>()) record->pendingActivation.Reset();
  }
  s->cursor.Reset();
  for (ScriptRef& element : s->elements) element.Reset();
  if (view != nullptr) view->Close();
  s->view.Reset();
  s->vm->EventQueue().Clear();
  SetScriptVector2Class(nullptr);
  if (GetScriptPromiseClass() == s->classes[1].Get()) SetScriptPromiseClass(nullptr);
  for (ClassRef& c : s->classes) c = ClassRef();
  UnregisterUiElementClass();
  UnregisterUiMovieViewClass();
  UnregisterUiCursorClass();
  if (s->window) platform::SetGameWindow(s->previousWindow);
  delete g_retiredScripts;
  g_retiredScripts = s;
}

void ReleaseRetiredScripts() {
  delete g_retiredScripts;
  g_retiredScripts = nullptr;
}

void StartUiDemo() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr || g_demoMovie.Value().Empty() || g_view != nullptr) return;
  if (manager->GetDisplaySettings()->viewWidth == 0) manager->SetDisplaySettings(DemoDisplay());
  g_view = new UiView();
  g_view->Load(g_demoMovie.Value().View(), EngineString(), 0);
  manager->ActivateView(g_view);
  manager->focusedView = g_view;
  manager->defaultView = g_view;
  if (g_view->Movie() != nullptr) StartScripts(g_demoMovie.Value());
}

void StopUiDemo() {
  StopScripts();
  UiView* view = g_view;
  if (view == nullptr) return;
  g_view = nullptr;
  UiManager* manager = GetUiManager();
  if (UiMovie* movie = view->Movie(); movie != nullptr && manager != nullptr) {
    int32_t size[2], origin[2];
    view->GetViewport(size, origin);
    // The GPU's samples of the UI's draws (each frame's answered in the next).
    const UiDrawnTotals& drawn = UiDrawn();
    char gpu[256];
    if (drawn.draws > 0) {
      const auto of = [&drawn](UiOverlayKind kind) {
        return static_cast<long long>(drawn.byKind[static_cast<int32_t>(kind)]);
      };
      std::snprintf(gpu, sizeof(gpu),
                    "%lld UI pixels drawn in %lld draws over the frames (%lld solid, %lld text, %lld image, "
                    "%lld gradient, %lld video; %lld masked)",
                    static_cast<long long>(drawn.pixels), static_cast<long long>(drawn.draws),
                    of(UiOverlayKind::Solid), of(UiOverlayKind::Coverage), of(UiOverlayKind::Image),
                    of(UiOverlayKind::Gradient), of(UiOverlayKind::Video), of(UiOverlayKind::Masked));
    } else {
      std::snprintf(gpu, sizeof(gpu), "no UI drawn on a GPU");
    }
    AddRunReportF("ui", "ui: 1 view, movie %dx%d in %dx%d, margins %g %g, %lld frames; %s", view->MovieSize()[0],
                  view->MovieSize()[1], size[0], size[1], static_cast<double>(view->GetMarginX(2)),
                  static_cast<double>(view->GetMarginY(2)), static_cast<long long>(movie->FramesAdvanced()), gpu);
  } else {
    AddRunReportF("ui", "ui: no movie");
  }
  if (UiRenderHost* host = GetUiRenderHost()) {
    const UiHostFrameStats stats = GetUiHostFrameStats();
    AddRunReportF("ui", "host: %d draws, %d meshes, %d triangles, %d chunks", stats.draws, stats.meshes,
                  stats.triangles, host->meshCache.ChunkCount());
  }
  if (const std::shared_ptr<UiFontFace> font = CurrentUiFont()) {
    AddRunReportF("ui", "text: %lld glyphs rasterised from %s", static_cast<long long>(UiGlyphsRasterised()),
                  std::string(font->FileName()).c_str());
  } else {
    AddRunReportF("ui", "text: no usable font, none drawn");
  }
  if (manager != nullptr) {
    if (manager->focusedView == view) manager->focusedView = nullptr;
    if (manager->defaultView == view) manager->defaultView = nullptr;
    manager->DeactivateView(view);
  }
  view->Destroy();
  delete view;
}

}  // namespace

UiMovie* GetRunUiMovie() { return g_view != nullptr ? g_view->Movie() : nullptr; }

bool OutputPointToRunMovie(double* x, double* y) {
  UiMovie* movie = GetRunUiMovie();
  const UiMovieDef* stage = movie != nullptr ? movie->Definition() : nullptr;
  FrameOutputSize output;
  if (stage == nullptr || !GetFrameOutputSize(&output) || output.width <= 0 || output.height <= 0) return false;
  const double sw = stage->FrameWidth(), sh = stage->FrameHeight();
  if (!(sw > 0 && sh > 0)) return false;
  // The UI pass's fit of the stage into the output.
  const double s = std::min(output.width / sw, output.height / sh);
  *x = (*x - 0.5 * (output.width - sw * s)) / s;
  *y = (*y - 0.5 * (output.height - sh * s)) / s;
  return true;
}

bool InstallUiDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartUiDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopUiDemo(); });
  const bool last = app.AddHook(HookPhase::BeforeShutdown, [](ServiceRegistry*) { ReleaseRetiredScripts(); });
  return before && after && last;
}

}  // namespace engine
