#include "anim/animation_demo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_system.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/application.h"
#include "engine/files.h"

namespace engine {

namespace {

constexpr const char* SampleName = "sample";

struct DemoState {
  std::string folder;
  bool loaded = false;
};

DemoState* g_demo = nullptr;

std::vector<uint8_t> BuildSampleImage() {
  AssetImageWriter writer;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float pose[8] = {0, 0, 0, 1, 1, 2, 3, 1};
  const uint32_t root[4] = {3, 0, 0, 0};
  writer.Add(13, 0, root, sizeof(root), 16);
  for (uint32_t i = 0; i < 3; ++i) writer.Add(6, 0x100 + i, pose, sizeof(pose), 16, key);
  writer.Add(12, 0, nullptr, 8);
  for (uint32_t i = 0; i < 4; ++i) writer.Add(14 + static_cast<int32_t>(i), 0, pose, sizeof(pose), 16);
  return writer.Finish();
}

// Stands in for the runtime's per-frame scratch use.
void TakeFrameScratch() {
  if (ThreadArenaAllocator* arena = GetThreadArenaAllocator()) arena->Allocate(1024, 16);
}

void Start() {
  if (g_demo != nullptr || GetAnimationSystem() == nullptr) return;
  g_demo = new DemoState();
  char pattern[] = "/tmp/anim-sample-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  g_demo->folder = pattern;
  const std::vector<uint8_t> image = BuildSampleImage();
  const std::string path = g_demo->folder + "/" + SampleName + AnimationAssetExtension;
  if (!WriteWholeFile(path, image.data(), image.size())) return;
  SetAnimationAssetFolderTexts(g_demo->folder, GetFallbackAnimationFolder().View());
  g_demo->loaded = GetAnimationSystem()->LoadGraph(InternedString::FromCString(SampleName));
  FrameScheduler::PlainFunction function = &TakeFrameScratch;
  GetFrameScheduler().preGraphFunctions.Grow(PlainFunctionElementWord, &function);
}

void Stop() {
  if (g_demo == nullptr) return;
  EngineArray& list = GetFrameScheduler().preGraphFunctions;
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(list, i) == &TakeFrameScratch) {
      list.RemoveAt(i, 1, PlainFunctionElementWord);
    }
  }
  const AnimationLoaderStats stats = GetAnimationLoaderStats();
  const ThreadArenaAllocator* arena = GetThreadArenaAllocator();
  std::printf("animation: sample %s, %d assets, %lld records registered, %lld blocks copied, arena peak %u bytes\n",
              g_demo->loaded ? "loaded" : "not loaded", AnimationAssetCount(),
              static_cast<long long>(stats.recordsRegistered), static_cast<long long>(stats.blocksCopied),
              arena != nullptr ? arena->GetPeakBytes() : 0u);
  if (!g_demo->folder.empty()) {
    RemoveFile(g_demo->folder + "/" + SampleName + AnimationAssetExtension);
    rmdir(g_demo->folder.c_str());
  }
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace

bool InstallAnimationDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { Start(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { Stop(); });
  return before && after;
}

}  // namespace engine
