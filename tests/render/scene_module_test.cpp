#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/scene/scene.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "engine/startup/service_registry.h"
#include "engine/document/member_document.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/os/window.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/device_registry.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/screen_texture_list.h"
#include "render/frame/view_set.h"
#include "render/scene/environment_blend.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_library.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_query.h"
#include "render/scene/scene_settings.h"
#include "render/scenedraw/run_frames.h"
#include "platform/scriptvm/script_vm.h"
#include "support/test_files.h"

namespace engine {
namespace {

std::vector<std::pair<bool, uint32_t>> g_calls;
// Whether the query dispatcher lived at each call.
std::vector<bool> g_dispatcherLive;
void Observe(bool registered, uint32_t hash) {
  g_calls.emplace_back(registered, hash);
  g_dispatcherLive.push_back(GetSceneQueryDispatcher() != nullptr);
}

class SceneModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment);
    g_calls.clear();
    g_dispatcherLive.clear();
    SetSceneHandlerObserver(&Observe);
  }
  void TearDown() override {
    SetSceneHandlerObserver(nullptr);
    SetSceneLibraryHooks(nullptr);
    SetScriptEnvironment(previous_);
  }

  ScriptVm vm;
  ScriptEnvironment environment{&vm};

 private:
  ScriptEnvironment* previous_ = nullptr;
};

const uint32_t kOrder[6] = {TextureRequestClassHash, ProximitySensorClassHash, ViewConeSensorClassHash,
                            SceneQueryClassHash,     ShapeFilterClassHash,     ScriptFilterClassHash};

TEST_F(SceneModuleTest, TheModuleRegistersItsSixHandlersInOrderAndRemovesThemInReverse) {
  // A recording run: the module makes its own recorder.
  const std::string choice(RenderDeviceSetting.Value().View());
  RenderDeviceSetting.SetValue("record");
  ASSERT_TRUE(SceneModule::Init(nullptr));
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  ASSERT_NE(frontEnd, nullptr);
  EXPECT_NE(frontEnd->device, nullptr);
  EXPECT_EQ(platform::GetRenderDevice(), frontEnd->device);
  ASSERT_NE(GetTextureRequestRegistry(), nullptr);
  EXPECT_EQ(GetTextureRequestRegistry()->Manager(), platform::GetTextureRegister())
      << "the registry made before the module's own device still tells its textures";
  // The render frame job is a frame node at the front of all nodes.
  bool inFrameList = false;
  for (int32_t i = 0; i < GetFrameJobNodes().count; ++i) {
    inFrameList = inFrameList || JobNodeAt(GetFrameJobNodes(), i) == frontEnd->frameJob;
  }
  EXPECT_TRUE(inFrameList);
  EXPECT_EQ(JobNodeAt(GetAllJobNodes(), 0), frontEnd->frameJob);
  EXPECT_EQ(frontEnd->frameJob->queueWord, 2u);
  for (uint32_t hash : kOrder) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // The renderer's two global functions.
  EXPECT_EQ(environment.HandlerCount(SetAuxModeHash), 1);
  EXPECT_EQ(environment.HandlerCount(DisplayModeTextHash), 1);
  SetAuxMode(7);
  EXPECT_EQ(frontEnd->renderer->auxMode, 7);
  // The two global callbacks and the renderer's own start.
  EXPECT_EQ(GetRenderCallbacks().fadeValue, &GetFadeValue);
  ASSERT_NE(GetRenderCallbacks().slotColorTarget, nullptr);
  EXPECT_EQ(GetRenderCallbacks().slotColorTarget(), frontEnd->renderer->slotColorTarget);
  EXPECT_EQ(frontEnd->renderer->PendingDeviceTask(), nullptr) << "the activation waited for the preparation task";
  EXPECT_EQ(frontEnd->device->tasksFinished, 1);
  EXPECT_NE(GetEnvironmentBlend(), nullptr);

  SceneModule::Shutdown(nullptr);
  EXPECT_EQ(GetEnvironmentBlend(), nullptr);
  EXPECT_EQ(environment.HandlerCount(SetAuxModeHash), 0);
  EXPECT_EQ(GetRenderCallbacks().fadeValue, nullptr);
  EXPECT_EQ(environment.HandlerCount(DisplayModeTextHash), 0);
  EXPECT_EQ(GetSceneFrontEnd(), nullptr);
  EXPECT_EQ(platform::GetRenderDevice(), nullptr);
  for (uint32_t hash : kOrder) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  RenderDeviceSetting.SetValue(choice);

  ASSERT_EQ(g_calls.size(), 12u);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g_calls[i], std::make_pair(true, kOrder[i])) << i;
    EXPECT_EQ(g_calls[6 + i], std::make_pair(false, kOrder[5 - i])) << i;
  }
  // The query classes are registered before the dispatcher is made and
  // removed after it went.
  for (int32_t i = 3; i < 9; ++i) EXPECT_FALSE(g_dispatcherLive[i]) << i;
}

// The renderer's life with the module: started on the job system's
// workers and activated at the init, its device requests carried out before
// a frame (a change ends in its device reset), its screen texture list,
// and deactivated and stopped at the shutdown.
TEST_F(SceneModuleTest, TheModuleStartsActivatesAndStopsTheRendererAndCarriesOutItsDeviceRequests) {
  platform::RenderDevice device(640, 360);
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  ASSERT_TRUE(SceneModule::Init(nullptr));
  Renderer* renderer = GetSceneFrontEnd()->renderer;
  EXPECT_EQ(renderer->StartedWorkers(), WorkerPool);
  EXPECT_EQ(renderer->auxMode, 2) << "activated";
  ASSERT_NE(renderer->screenTextures, nullptr);
  ASSERT_NE(renderer->changeRequests, nullptr);
  EXPECT_EQ(renderer->changeRequests->displayChangePending, 1) << "the activation asks for the display check";

  EXPECT_TRUE(ApplySceneDeviceChanges()) << "the activation's checks";
  EXPECT_EQ(renderer->changeRequests->displayChangePending, 0);
  EXPECT_EQ(renderer->changeRequests->syncCheckPending, 0);
  EXPECT_EQ(device.ResetCount(), 0) << "nothing to change";
  EXPECT_FALSE(ApplySceneDeviceChanges());

  // A new resolution scale resizes the output; the renderer's reset then
  // waits for the old task, resumes the device and makes a new task.
  // Objects made on the device hear of the change in draw order and leave
  // the registry, to register again once remade.
  struct Made : DeviceObject {
    std::vector<int>* told = nullptr;
    int id = 0;
    void OnDeviceChanged() override { told->push_back(id); }
  };
  std::vector<int> told;
  Made made[3];
  const uint32_t firstKeys[3] = {7, 2, 7};
  for (int i = 0; i < 3; ++i) {
    made[i].told = &told;
    made[i].id = i;
    made[i].record.keys[0] = firstKeys[i];
    ASSERT_TRUE(SceneDeviceObjects()->Add(&made[i]));
  }
  EXPECT_FALSE(ApplySceneDeviceChanges());
  EXPECT_TRUE(told.empty()) << "no change, nobody told";
  const int32_t resumes = device.resumes;
  renderer->SetResolutionScale(0.5f, 0.5f);
  EXPECT_TRUE(ApplySceneDeviceChanges());
  EXPECT_EQ(told, (std::vector<int>{1, 0, 2})) << "by record, equal records as added";
  EXPECT_EQ(SceneDeviceObjects()->ObjectCount(), 0);
  EXPECT_EQ(SceneDeviceObjects()->PendingCount(), 0);
  EXPECT_EQ(device.ResetCount(), 1);
  EXPECT_EQ(device.resumes, resumes + 1);
  EXPECT_NE(renderer->PendingDeviceTask(), nullptr);
  EXPECT_EQ(device.rebuilt, 1);

  const int32_t maintenance = device.maintenanceSteps;
  SceneModule::Shutdown(nullptr);
  EXPECT_GT(device.maintenanceSteps, maintenance) << "the stop presents an empty frame";
  EXPECT_FALSE(ApplySceneDeviceChanges()) << "no module, nothing to carry out";
  GetRenderSettings().resolutionScale[0] = GetRenderSettings().resolutionScale[1] = 1.0f;
  platform::SetRenderDevice(previous);
}

// A vulkan run makes no recorder: the requests are carried out all the
// same, and a change still ends in the renderer's reset, whose empty frame
// is the renderer's own context's.
TEST_F(SceneModuleTest, WithoutARecorderTheDeviceRequestsStillEndInTheRenderersReset) {
  const std::string choice(RenderDeviceSetting.Value().View());
  RenderDeviceSetting.SetValue("vulkan");
  ASSERT_TRUE(SceneModule::Init(nullptr));
  ASSERT_EQ(GetSceneFrontEnd()->device, nullptr);
  Renderer* renderer = GetSceneFrontEnd()->renderer;
  EXPECT_TRUE(ApplySceneDeviceChanges()) << "the activation's checks";
  EXPECT_FALSE(ApplySceneDeviceChanges());
  // With the window-style setting on, the resize gives the game window the
  // style the settings name.
  platform::Window window;
  platform::Window* previousWindow = platform::GetGameWindow();
  platform::SetGameWindow(&window);
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.useAffinityMask true; set render.adapterAffinityMask 16cf0000"), false));
  const uint32_t frame = renderer->ContextFrame();
  renderer->SetResolutionScale(0.5f, 0.5f);
  EXPECT_TRUE(ApplySceneDeviceChanges());
  EXPECT_EQ(window.Style(), 0x16cf0000u);
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set render.useAffinityMask false; set render.adapterAffinityMask \"\""), false));
  platform::SetGameWindow(previousWindow);
  EXPECT_NE(renderer->PendingDeviceTask(), nullptr) << "the reset made a new task";
  EXPECT_GT(renderer->ContextFrame(), frame) << "the reset presented an empty frame";
  EXPECT_FALSE(renderer->InContextFrame());
  EXPECT_EQ(renderer->OutputWidth(), Renderer::HeadlessOutputWidth) << "the reset keeps the front end's size";
  SceneModule::Shutdown(nullptr);
  EXPECT_EQ(platform::GetRenderDevice(), nullptr);
  GetRenderSettings().resolutionScale[0] = GetRenderSettings().resolutionScale[1] = 1.0f;
  RenderDeviceSetting.SetValue(choice);
}

int g_componentInits = 0;

TEST_F(SceneModuleTest, AFailingComponentInitStopsTheLibraryWithItsFatalText) {
  SceneLibraryHooks hooks;
  g_componentInits = 0;
  hooks.componentInit[0] = [](const HostServiceTable*) { ++g_componentInits; return true; };
  hooks.componentInit[1] = [](const HostServiceTable*) { ++g_componentInits; return true; };
  hooks.componentInit[2] = [](const HostServiceTable*) { ++g_componentInits; return false; };
  hooks.componentInit[3] = [](const HostServiceTable*) { ++g_componentInits; return true; };
  SetSceneLibraryHooks(&hooks);
  LogCapture capture;
  EXPECT_FALSE(SceneLibrary::Initialize(nullptr));
  EXPECT_EQ(g_componentInits, 3) << "the later steps do not run";
  EXPECT_TRUE(capture.Contains(SceneComponentFatalTexts[2].text));

  // The module fails with it, and its shutdown still takes everything down.
  g_componentInits = 0;
  EXPECT_FALSE(SceneModule::Init(nullptr));
  EXPECT_EQ(GetSceneFrontEnd()->renderer, nullptr);
  SceneModule::Shutdown(nullptr);
  for (uint32_t hash : kOrder) EXPECT_EQ(environment.HandlerCount(hash), 0);
}

class FakeHost : public AssetHostService {
 public:
  ~FakeHost() override {
    if (handler != nullptr) {
      handler->~AssetMessageHandler();
      EngineFree(handler);
    }
  }
  bool RegisterHandler(TextRef name, AssetMessageHandler* object) override {
    handlerName = std::string(name.characters, name.Length());
    handler = object;
    return true;
  }
  void AnnounceMember(TextRef name) override { member = std::string(name.characters, name.Length()); }
  void RegisterRule(std::string_view rule, std::string_view path, int32_t kind, const std::vector<AssetPattern>&,
                    const std::vector<AssetPattern>&) override {
    rules.push_back(std::string(rule) + " " + std::string(path) + " " + std::to_string(kind));
  }
  void AddPattern(std::vector<AssetPattern>* list, std::string_view pattern) override {
    list->push_back(AssetPattern{std::string(pattern), {}, {}});
  }
  std::string handlerName;
  std::string member;
  AssetMessageHandler* handler = nullptr;
  std::vector<std::string> rules;
};

TEST_F(SceneModuleTest, TheLibraryRegistersWithTheAssetServiceWhenTheTableHasOne) {
  ServiceRegistry empty;
  EXPECT_TRUE(SceneLibrary::Initialize(&empty)) << "no asset service: nothing to register, still true";

  ServiceRegistry table;
  FakeHost* host = NewService<FakeHost>();
  ASSERT_TRUE(table.SetEntry(SceneAssetServiceTypeId(), &DestroyService<FakeHost>, host));
  EXPECT_TRUE(SceneLibrary::Initialize(&table));
  EXPECT_EQ(host->handlerName, SceneAssetHandlerName);
  EXPECT_NE(host->handler, nullptr);
  EXPECT_EQ(host->member, ResourceRecordMemberName);
  EXPECT_TRUE(host->rules.empty()) << "no rules set";
}

// The service is told the folders of the rules setting, and the handler it
// holds carries its messages to the world's named objects, within the
// module's switches.
TEST_F(SceneModuleTest, TheAssetServiceGetsTheRulesAndItsHandlerReachesTheWorld) {
  MemberDocument rules;
  EngineString error;
  ASSERT_TRUE(MemberDocument::ParseText(
      rules, R"([{"name": "art", "paths": ["data/art", "data/more"], "kind": "assets"},
                 {"name": "code", "paths": "data/scripts", "kind": "scripts"}])", error));
  const MemberDocument previousRules = AssetSyncRulesSetting.Value();
  AssetSyncRulesSetting.SetValue(rules);
  ServiceRegistry table;
  FakeHost* host = NewService<FakeHost>();
  ASSERT_TRUE(table.SetEntry(SceneAssetServiceTypeId(), &DestroyService<FakeHost>, host));
  ASSERT_TRUE(SceneLibrary::Initialize(&table));
  AssetSyncRulesSetting.SetValue(previousRules);
  EXPECT_EQ(host->rules, (std::vector<std::string>{"art data/art 1", "art data/more 1", "code data/scripts 2"}));
  ASSERT_NE(host->handler, nullptr);

  // The named objects are the global scene's object records.
  Scene* scene = GetGlobalScene();
  std::vector<SpawnRecord> kept = std::move(scene->spawnRecords);
  scene->spawnRecords.clear();
  scene->spawnRecords.resize(2);
  scene->spawnRecords[0].name = EngineString("lamp");
  scene->spawnRecords[1].name = EngineString("lamp");
  auto fields = [scene](size_t i) -> const MemberDocument& { return scene->spawnRecords[i].fields; };
  const std::string document = R"({"lamp": {"bright": 3}, "nobody": {"x": 1}})";
  AssetHostMessage message;
  message.name = "settings";
  message.bytes = document.data();
  message.size = document.size();
  EXPECT_EQ(host->handler->ApplySettingsDocument(message), 0);
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetMember(&fields(0), "bright")), MemberType::Number)
      << "the first object of the name";
  EXPECT_EQ(MemberDocument::GetMember(&fields(1), "bright"), nullptr);

  // Both guards up: the message is refused.
  scene->spawnRecords[0].fields = MemberDocument();
  GetAssetSyncState().guardA = GetAssetSyncState().guardB = true;
  {
    LogCapture capture;
    host->handler->ApplySettingsDocument(message);
  }
  EXPECT_EQ(MemberDocument::GetMember(&fields(0), "bright"), nullptr);
  GetAssetSyncState() = AssetSyncState{};
  // A script text runs only in host mode.
  message.bytes = "x = 1";
  message.size = 5;
  EXPECT_EQ(host->handler->RunScriptText(message), 0);
  scene->spawnRecords = std::move(kept);

  // A changed script file is compiled into the program's script VM.
  testing::TempFolder folder("scene-assets");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("lamp.script");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("function LampBrightness() return 8 end", file);
  std::fclose(file);
  ScriptVm vm;
  ScriptVm* previousVm = SetScriptVm(&vm);
  AssetHostMessage changed;
  changed.name = "lamp.script";
  changed.path = path;
  EXPECT_EQ(host->handler->OnFileChanged(changed), 0);
  ScriptValue value;
  EXPECT_TRUE(vm.CallScriptFunction("LampBrightness", 0, nullptr, &value));
  EXPECT_EQ(value.AsInt(), 8);
  SetScriptVm(previousVm);
  SceneLibrary::Shutdown(&table);
}

TEST_F(SceneModuleTest, TheTextureRegistryFlushesFromTheUpdateListAndReleasesPendingRequestsAtShutdown) {
  ASSERT_TRUE(TextureRequestRegistry::Initialize());
  TextureRequestRegistry* registry = GetTextureRequestRegistry();
  ASSERT_NE(registry, nullptr);
  EngineArray& updates = UpdateFunctionList();
  ASSERT_GT(updates.count, 0);
  EXPECT_EQ(ArrayAt<UpdateFunction>(updates, updates.count - 1), &FlushTextureRequests);
  // Three requests without textures complete at the next flush; one made
  // after it is still pending at shutdown and goes without completing.
  TextureRequest* requests[4];
  for (int i = 0; i < 4; ++i) {
    requests[i] = new TextureRequest();
    if (i < 3) {
      ASSERT_TRUE(registry->Register(requests[i], nullptr, 0, 0));
    }
  }
  FlushTextureRequests();
  EXPECT_EQ(registry->PendingCount(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i]->Completion()->State(), FutureState::Resolved);
  ASSERT_TRUE(registry->Register(requests[3], nullptr, 0, 0));
  const int32_t before = updates.count;
  TextureRequestRegistry::Shutdown();
  EXPECT_TRUE(requests[3]->Completion()->IsPending()) << "released without completing";
  for (TextureRequest* request : requests) TextureRequest::Release(request);
  EXPECT_EQ(GetTextureRequestRegistry(), nullptr);
  EXPECT_EQ(updates.count, before - 1);
  EXPECT_EQ(environment.HandlerCount(TextureRequestClassHash), 0);
}

TEST_F(SceneModuleTest, ShutdownsTolerateAMissingEnvironment) {
  SetScriptEnvironment(nullptr);
  EXPECT_TRUE(RegisterSensorClassHandlers());
  UnregisterSensorClassHandlers();
  QueryDispatcher::Shutdown();
  TextureRequestRegistry::Shutdown();
  EXPECT_TRUE(g_calls.empty());
  SetScriptEnvironment(&environment);
}

class Node : public ScenePathObject {
 public:
  explicit Node(const char* name) : name_(name) {}
  ~Node() override {
    for (Node* child : children) CountedObject::Release(child);
  }
  const EngineString& Name() const override { return name_; }
  int32_t ChildCount() const override { return static_cast<int32_t>(children.size()); }
  ScenePathObject* ChildAt(int32_t index) const override { return children[static_cast<size_t>(index)]; }
  // The whole-path lookup: the first level only, by name.
  ScenePathObject* Lookup(std::string_view path) override {
    for (Node* child : children) {
      if (child->Name().View() == path) {
        child->AddRef();
        return child;
      }
    }
    return nullptr;
  }
  Node* Add(const char* name) {
    children.push_back(new Node(name));
    return children.back();
  }
  std::vector<Node*> children;

 private:
  EngineString name_;
};

TEST(ResolveObjectPathTest, ResolvesParentsRecursivelyAndLeavesByName) {
  Node* root = new Node("root");
  Node* a = root->Add("a");
  Node* b = a->Add("b");
  Node* c = b->Add("c");
  struct Case {
    const char* path;
    ScenePathObject* expected;
  };
  for (const Case& test : {Case{"a", a}, Case{"a::b", b}, Case{"a::b::c", c}, Case{"a::b::", b},
                           Case{"a::x", nullptr}, Case{"x::b", nullptr}, Case{"", nullptr}}) {
    SCOPED_TRACE(test.path);
    const int32_t before = test.expected != nullptr ? test.expected->RefCount() : 0;
    ScenePathObject* found = ResolveObjectPath(root, test.path);
    EXPECT_EQ(found, test.expected);
    if (found != nullptr) {
      EXPECT_EQ(found->RefCount(), before + 1) << "a count for the caller";
      CountedObject::Release(found);
    }
  }
  EXPECT_EQ(a->RefCount(), 1) << "the parents' counts were given back";
  EXPECT_EQ(ResolveObjectPath(nullptr, "a"), nullptr);
  // A document's path of a great many separators took a level of recursion
  // for each and ran out of stack; a parent named by a run of separators is
  // still the parent, and a third separator belongs to the parent's name.
  std::string deep = "a";
  for (int i = 0; i < 400000; ++i) deep += "::b";
  EXPECT_EQ(ResolveObjectPath(root, deep), nullptr);
  std::string trailing = "a::b";
  for (int i = 0; i < 400000; ++i) trailing += "::";
  ScenePathObject* parent = ResolveObjectPath(root, trailing);
  EXPECT_EQ(parent, b);
  if (parent != nullptr) CountedObject::Release(parent);
  EXPECT_EQ(ResolveObjectPath(root, "a:::b"), nullptr) << "its parent is \"a:\"";
  EXPECT_EQ(a->RefCount(), 1);
  CountedObject::Release(root);
}

TEST(SceneSettingsTest, TheModuleDeclaresItsSettings) {
  CommandRegistry* settings = GetSettings();
  for (const char* name : {"render.moduleText", "render.targetWidth", "render.targetHeight", "render.assetSyncRules"}) {
    EXPECT_NE(settings->FindVariable(name), nullptr) << name;
  }
  MemberDocument pair = MemberDocument::NewArray();
  MemberDocument::Append(&pair, MemberDocument::FromString("first"));
  EXPECT_FALSE(ModuleTextSetting.Accepts(&pair));
  MemberDocument::Append(&pair, MemberDocument::FromString("second"));
  ASSERT_TRUE(ModuleTextSetting.Accepts(&pair));
  ModuleTextSetting.Read(&pair);
  EXPECT_EQ(ModuleTextSetting.First().View(), "first");
  EXPECT_EQ(ModuleTextSetting.Second().View(), "second");
  ModuleTextSetting.SetValue("", "");
  char line[64];
  FormatFrameReport(line, sizeof(line), 3, 40, 31);
  EXPECT_STREQ(line, "frame 3: 40 passes, 31 targets");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The module inside running frames: the render frame job is a frame node,
// the job system runs it on a worker every frame, and the pass jobs record
// on the workers. Only a recording run makes the module's recorder; a
// vulkan run makes none, and none is installed while its frames run.
TEST(SceneModuleFramesTest, FramesRenderThroughTheFrontEndOnTheJobSystem) {
  const bool started = IsJobSystemStarted();
  ASSERT_TRUE(StartJobSystem());
  ASSERT_NE(WorkerPool, nullptr);
  const std::string choice(RenderDeviceSetting.Value().View());
  for (const char* device : {"vulkan", "record"}) {
    SCOPED_TRACE(device);
    RenderDeviceSetting.SetValue(device);
    const bool recorder = std::string(device) == "record";
    ASSERT_TRUE(SceneModule::Init(nullptr));
    const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(frontEnd->device != nullptr, recorder);
    EXPECT_EQ(platform::GetRenderDevice(), frontEnd->device);
    EXPECT_EQ(frontEnd->renderer->Device(), frontEnd->device);
    frontEnd->frameJob->optionalPassWord = 1;
    for (int32_t frame = 1; frame <= 3; ++frame) {
      TickFrame();
      const FrameReport& report = frontEnd->renderer->Journal()->LastReport();
      EXPECT_EQ(report.frame, static_cast<uint32_t>(frame));
      EXPECT_GT(report.markers, 30);
      EXPECT_EQ(report.jobsFinished, 15) << "slices, geometry, extra scene, overlay and the eight scene jobs";
      EXPECT_TRUE(report.Clean()) << "frame " << frame;
      EXPECT_EQ(platform::GetRenderDevice(), frontEnd->device) << "frame " << frame;
    }
    EXPECT_TRUE(frontEnd->frameJob->renderedUnderLock);
    // The scene update ran before each frame's rendering, on the frame list.
    ASSERT_NE(frontEnd->frameJob->sceneUpdateNode, nullptr);
    const auto* update = static_cast<const SceneUpdateNode*>(frontEnd->frameJob->sceneUpdateNode);
    EXPECT_EQ(update->job.runs, 3u);
    EXPECT_EQ(update->job.finished, 1u);
    if (recorder) {
      EXPECT_EQ(frontEnd->device->framesStarted, 6) << "twice a scene update";
    }
    // A fade of no duration lands on its target at the next scene update,
    // where the renderer's fade callback reads it.
    StartFade(0.0f, 0.75f, 0.0f);
    TickFrame();
    EXPECT_FLOAT_EQ(GetRenderCallbacks().fadeValue(), 0.75f);
    StartFade(0.0f, 0.0f, 0.0f);
    TickFrame();
    EXPECT_FLOAT_EQ(GetFadeValue(), 0.0f);
    // While it is wanted (the UI shows the frame's picture), each set-up adds
    // the mirror view: a render-texture view of its slot.
    auto mirrorViews = [frontEnd] {
      int32_t count = 0;
      for (uint32_t i = 0; i < frontEnd->views->viewCount; ++i) {
        const ViewRecord& view = frontEnd->views->views[i];
        const bool mirror =
            (view.viewFlags & ViewRenderTexture) != 0 && view.renderTextureIndex == frontEnd->renderer->MirrorSlot();
        count += mirror ? 1 : 0;
      }
      return count;
    };
    EXPECT_EQ(mirrorViews(), 0);
    frontEnd->renderer->mirrorWanted = true;
    TickFrame();
    EXPECT_EQ(mirrorViews(), 1);
    EXPECT_GE(frontEnd->renderer->MirrorSlot(), 0);
    frontEnd->renderer->mirrorWanted = false;
    TickFrame();
    EXPECT_EQ(mirrorViews(), 0);
    SceneModule::Shutdown(nullptr);
    EXPECT_EQ(platform::GetRenderDevice(), nullptr);
  }
  RenderDeviceSetting.SetValue(choice);
  if (!started) StopJobSystem();
}

}  // namespace
}  // namespace engine
