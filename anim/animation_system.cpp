/*
 * Owns the process-wide animation system, which records the name of each asset it has loaded. Both
 * load paths skip a known name, load the asset, record the name and then bind its resources. The
 * recorded names are all that teardown has to go by when it unloads assets, so a loaded asset must
 * not stay unrecorded.
 */
#include "anim/animation_system.h"

#include <new>
#include <string>

#include "anim/asset_loader.h"
#include "anim/physics_link.h"
#include "anim/resource_cache.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t NameWord = ElementWordOf<InternedString>();

AnimationSystem* g_system = nullptr;

}  // namespace

AnimationSystem::~AnimationSystem() { Teardown(); }

bool AnimationSystem::AddGraph(InternedString name) { return graphs_.Grow(NameWord, &name) != nullptr; }

bool AnimationSystem::HasGraph(InternedString name) const {
  for (int32_t i = 0; i < graphs_.count; ++i) {
    if (ArrayAt<InternedString>(graphs_, i) == name) return true;
  }
  return false;
}

bool AnimationSystem::LoadGraph(InternedString name) {
  if (HasGraph(name)) return true;
  if (!LoadAnimationAssetFile(name)) return false;
  // When the name cannot be recorded the asset is unloaded here, because Teardown walks only the
  // recorded names and would miss it.
  if (!AddGraph(name)) {
    UnloadAnimationAsset(name);
    return false;
  }
  BindAnimationResources(name);
  return true;
}

bool AnimationSystem::LoadFromPackage(InternedString name, AssetPackage* package, bool* looseFileFound) {
  *looseFileFound = false;
  // This true means only that a loose file exists: a caller must look at looseFileFound before it
  // counts on a graph.
  if (AnimationAssetExists(name)) {
    *looseFileFound = true;
    return true;
  }
  if (package == nullptr) return false;
  const std::string entryName = std::string(name.View()) + AnimationPackageEntrySuffix;
  ByteStream* stream = package->OpenEntry(entryName);
  if (stream == nullptr) return false;
  // A name that already has a graph keeps this true, but its entry was opened first, so a missing
  // entry gives false even then.
  bool loaded = true;
  if (!HasGraph(name)) {
    loaded = LoadAnimationAssetFromStream(name, stream);
    if (loaded && !AddGraph(name)) {
      UnloadAnimationAsset(name);
      loaded = false;
    }
    if (loaded) {
      // Resources bound now come from the package.
      SetResourceProvider(package);
      BindAnimationResources(name);
      ClearResourceProvider();
    }
  }
  package->CloseEntry(stream);
  return loaded;
}

void AnimationSystem::Teardown() {
  for (int32_t i = graphs_.count - 1; i >= 0; --i) UnloadAnimationAsset(ArrayAt<InternedString>(graphs_, i));
  graphs_.Free(NameWord);
}

AnimationSystem* GetAnimationSystem() { return g_system; }

bool CreateAnimationSystem() {
  if (g_system != nullptr) return true;
  void* memory = EngineAlloc(sizeof(AnimationSystem), alignof(AnimationSystem));
  if (memory == nullptr) return false;
  g_system = ::new (memory) AnimationSystem();
  // A null bridge does not fail the creation, so users of physicsBridge have to test it.
  g_system->physicsBridge = CreateAnimationPhysicsBridge();
  InstallResourceCallbacks();
  return true;
}

void DestroyAnimationSystem() {
  AnimationSystem* system = g_system;
  if (system == nullptr) return;
  // Cleared before the parts go, so GetAnimationSystem answers null during the rest of the
  // shutdown.
  g_system = nullptr;
  RemoveResourceCallbacks();
  ClearAnimationResources();
  delete system->physicsBridge;
  system->physicsBridge = nullptr;
  // The object was placed in EngineAlloc memory, so its destructor is called by hand and
  // EngineFree follows. The destructor runs Teardown, which unloads the assets after the callbacks
  // and the bound resources are gone.
  system->~AnimationSystem();
  EngineFree(system);
}

}  // namespace engine
