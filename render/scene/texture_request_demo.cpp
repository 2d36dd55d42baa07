// The headless run's texture request: before the first frame the demo's
// model (a root and two children, each drawn with a streamed texture that
// is still loading) is requested at level 3. At the start of every frame
// the stand-in streamer makes one more of its textures resident; the
// engine's update list runs at the frame's end (the registry's flush), so
// the request completes at the end of the frame in which its last texture
// loaded.
// After the frames the run's report gives the frame it completed in
// ("3 textures in frame 3").
#include <cstdio>
#include <string>

#include "core/scene/model_instance.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_library.h"
#include "render/scene/scene_module.h"
#include "render/scene/texture_requests.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t kDemoTextures = 3;
constexpr int32_t kDemoLevel = 3;

class CompletionFrame final : public FutureContinuation<int32_t> {
 public:
  CompletionFrame(Application* app, int64_t* frame) : app_(app), frame_(frame) {}
  void OnValue(const int32_t&) override { *frame_ = static_cast<int64_t>(app_->FrameCount()) + 1; }
  void OnError(const FutureError&) override {}

 private:
  Application* app_;
  int64_t* frame_;
};

struct DemoState {
  ModelInstance model{0x7e57u};
  platform::Texture* textures[kDemoTextures] = {};
  TextureRequest* request = nullptr;
  int32_t held = 0;
  int32_t loaded = 0;
  int64_t completedFrame = -1;
  uintptr_t frameKey = 0;
};
DemoState* g_demo = nullptr;

void StartDemo(Application* app) {
  TextureRequestRegistry* registry = GetTextureRequestRegistry();
  if (registry == nullptr || registry->Manager() == nullptr) return;
  g_demo = new DemoState();
  DemoState& demo = *g_demo;
  platform::TextureRegister* manager = registry->Manager();
  int32_t parent = -1;
  for (int32_t i = 0; i < kDemoTextures; ++i) {
    const std::string name = "demo streamed " + std::to_string(i);
    platform::Texture* texture = manager->FindTexture(name.c_str());
    if (texture == nullptr) texture = manager->CreateTexture(name.c_str(), 0x10, 1, nullptr);
    if (texture == nullptr) continue;
    texture->flags |= TextureListedBit;
    texture->hasStreamingInfo = true;
    texture->streamingFlags = TextureStreamedBit;  // loading
    demo.textures[i] = texture;
    const int32_t node = demo.model.Nodes().Add(name, i == 0 ? demo.model.Key() : 0, parent, {});
    if (i == 0) parent = node;
    SceneNode* n = demo.model.Nodes().At(node);
    n->hasMesh = true;
    n->items.resize(1);
    n->itemCount = 1;
    n->items[0].material = &MaterialLibrary::Entry(MaterialLibrary::Add(name))->single;
  }
  TextureCollection collection(manager);
  collection.AddSubtree(demo.model.Nodes(), demo.model.OwnNode());
  demo.held = static_cast<int32_t>(collection.Textures().size());
  demo.request = new TextureRequest();
  if (demo.request == nullptr) return;
  demo.request->Completion()->Then(
      SharedRef<FutureContinuation<int32_t>>::Adopt(new CompletionFrame(app, &demo.completedFrame)));
  registry->Register(demo.request, collection.Textures().data(), demo.held, kDemoLevel);
  demo.frameKey = app->FrameBeginCallbacks().Add([](Application&) {
    if (g_demo == nullptr) return;
    if (g_demo->loaded < kDemoTextures && g_demo->textures[g_demo->loaded] != nullptr) {
      g_demo->textures[g_demo->loaded]->streamingFlags |= TextureResidentBit;
    }
    ++g_demo->loaded;
  });
}

void FinishDemo(Application* app) {
  if (g_demo == nullptr) return;
  app->FrameBeginCallbacks().Remove(g_demo->frameKey);
  // The front end's own pass statistics are left out here: its queries
  // are the recorder's, which no GPU answers; the device's coverage and GPU
  // time are in the frames' report.
  if (g_demo->completedFrame >= 0) {
    AddRunReportF("render", "%d textures in frame %lld", g_demo->held, static_cast<long long>(g_demo->completedFrame));
  } else {
    AddRunReportF("render", "%d textures not completed", g_demo->held);
  }
  if (g_demo->request != nullptr) {
    if (TextureRequestRegistry* registry = GetTextureRequestRegistry()) registry->ReleaseRequest(g_demo->request);
    TextureRequest::Release(g_demo->request);
  }
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace

bool InstallTextureRequestDemo(Application& app) {
  Application* running = &app;
  return app.AddHook(HookPhase::BeforeFrames, [running](ServiceRegistry*) { StartDemo(running); }) &&
         app.AddHook(HookPhase::AfterFrames, [running](ServiceRegistry*) { FinishDemo(running); });
}

}  // namespace engine
