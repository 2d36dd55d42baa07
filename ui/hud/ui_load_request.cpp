/*
 * Gathers the textures that a set of UI movies depends on into one registered load group and
 * settles an AsyncResult from that group's task. The by-name maker sweeps out finished requests,
 * starts a new one, hands its counted result to the caller and parks the request in a static list
 * while the result is pending. The waiter later finds the request in that list by comparing result
 * pointers. Start has to run before Wait, which returns at once while there is no group. Releasing
 * the last reference gives the group back and cancels a result that is still pending.
 */
#include "ui/hud/ui_load_request.h"

#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include "engine/log.h"
#include "engine/weak_ref.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/texture_requests.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/load_task.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/movie_assets.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_lookups.h"

namespace engine {

namespace {

constexpr const char* Category = "ui";

// The requests the movie-object maker made, kept until their results settle.
std::vector<UiDataLoadRequest*>& Kept() {
  // Each pointer here owns the one reference that NewLoadRequestFromNames returned, so taking an
  // entry out must be paired with AsyncOperation::Release.
  static std::vector<UiDataLoadRequest*> kept;
  return kept;
}

// Resolved at each use and not stored, so a request made with null follows the module's current
// registry. The answer can still be null, and callers test it.
TextureRequestRegistry* RegistryOr(TextureRequestRegistry* registry) {
  return registry != nullptr ? registry : GetTextureRequestRegistry();
}

// A missing result counts as settled, so the wait loop ends and the kept list never holds a
// request that nothing could finish.
bool IsSettled(const AsyncResult* result) { return result == nullptr || result->IsSettled(); }

}  // namespace

TextureRequest* BuildMovieTextureGroup(TextureRequestRegistry* registry, const std::vector<EngineString>& movies) {
  if (registry == nullptr || registry->Manager() == nullptr) return nullptr;
  EnsureUiAssetIndex();
  EngineArray names;
  for (const EngineString& movie : movies) {
    for (EngineString& name : GetMovieAssetNames(movie.View())) SortedInsertString(&names, std::move(name), 1);
  }
  std::vector<platform::Texture*> textures;
  for (int32_t i = 0; i < names.count; ++i) {
    const EngineString& name = ArrayAt<EngineString>(names, i);
    platform::Texture* texture = registry->Manager()->FindTexture(name.CStr());
    // A name without a listed texture is passed over silently; the log below is reached only by a
    // listed texture of the wrong kind or with the excluded flag.
    if (texture == nullptr || (texture->flags & TextureListedBit) == 0) continue;
    if (texture->kind == 1 && (texture->flags & map_hud::TextureExcludedFlag) == 0) {
      if (texture->hasStreamingInfo && (texture->streamingFlags & TextureStreamedBit) != 0) {
        textures.push_back(texture);
      }
      // Stands outside the inner test, so an ordinary texture whose image is not streamed is left
      // out without being logged as skipped.
      continue;
    }
    LogDirect(0, 4, Category, "BuildMovieTextureGroup", map_hud::GroupTextureSkippedText, name.CStr());
  }
  // Freed ahead of the early returns below, so none of them has to clean up the names.
  FreeStringArray(&names);
  if (textures.empty()) return nullptr;
  auto* group = new (std::nothrow) TextureRequest();
  if (group == nullptr) return nullptr;
  // When registration fails, the only reference is dropped here and the caller gets the same null
  // as for no textures, which Start turns into an immediate result.
  if (!registry->Register(group, textures.data(), static_cast<int32_t>(textures.size()), map_hud::GroupLevel)) {
    TextureRequest::Release(group);
    return nullptr;
  }
  return group;
}

UiDataLoadRequest::UiDataLoadRequest(TextureRequestRegistry* registry) : registry_(registry) {}

UiDataLoadRequest::~UiDataLoadRequest() {
  // The continuations see a dead request from here on.
  WeakRefBlock::DetachTarget(&weakBlock_);
  if (hostedFlag_) UiHostModule::EndLoading();
  if (group_ != nullptr) {
    // The registry gives up the group first, while our reference still keeps the object alive.
    if (TextureRequestRegistry* registry = RegistryOr(registry_)) registry->ReleaseRequest(group_);
    TextureRequest::Release(group_);
    group_ = nullptr;
  }
  // Runs last, after the weak block is detached and the group is gone, so a waiter woken by the
  // cancellation cannot reach this request through a continuation.
  if (!IsSettled(Result())) Result()->ResolveWithText(-1, map_hud::LoadCancelledText);
}

void UiDataLoadRequest::Start(const std::vector<EngineString>& movies) {
  EnsureUiAssetIndex();
  // A byte-wise prefix test; an empty reserved name is a prefix of every name.
  const EngineString reserved = hudReservedMovieName.Get();
  const char* prefix = reserved.CStr();
  bool hosted = false;
  for (const EngineString& movie : movies) {
    for (const EngineString& name : GetMovieAssetNames(movie.View())) {
      const char* text = name.CStr();
      if (TextStartsWithAt(&text, &prefix, 0, false)) {
        hosted = true;
        break;
      }
    }
    if (hosted) break;
  }
  // One begin per request, matched by the one end of its destructor.
  if (hosted && !hostedFlag_) UiHostModule::BeginLoading();
  // Once set, the flag stays set through later Start calls, because the destructor still owes the
  // host an end for the earlier begin.
  hostedFlag_ = hostedFlag_ || hosted;

  TextureRequest* previous = group_;
  // The new group is built before the previous one is released, so a texture that belongs to both
  // stays requested throughout.
  group_ = BuildMovieTextureGroup(RegistryOr(registry_), movies);
  if (previous != nullptr) {
    if (TextureRequestRegistry* registry = RegistryOr(registry_)) registry->ReleaseRequest(previous);
    TextureRequest::Release(previous);
  }
  AsyncResult* result = Result();
  if (result == nullptr) return;
  if (group_ == nullptr || group_->Completion() == nullptr) {
    result->ResolveWithPointer(nullptr);
    return;
  }
  WeakRef self;
  self.Assign(this, &weakBlock_);
  LoadTaskRef next = LoadTaskThen(
      group_->Completion(),
      [self](const int32_t*) {
        if (auto* request = self.GetAs<UiDataLoadRequest>()) request->Result()->ResolveWithPointer(nullptr);
      },
      [self](const LoadTaskError* error) {
        auto* request = self.GetAs<UiDataLoadRequest>();
        if (request != nullptr && error != nullptr) {
          request->Result()->ResolveWithText(error->code, error->message.View());
        }
      });
}

// Flushes once, then repeats rounds of yield, flush and a 1 ms sleep while the result is pending.
// A bound of 100 would mean at most 100 rounds, hence roughly 100 ms or more of sleeping before it
// gives up.
void UiDataLoadRequest::Wait() {
  if (group_ == nullptr) return;
  TextureRequestRegistry* registry = RegistryOr(registry_);
  if (registry != nullptr) registry->Flush();
  for (int32_t pump = 0; !IsSettled(Result()); ++pump) {
    // Without a registry there is nothing to pump, so a pending result ends the wait in the first
    // round.
    if (pump >= map_hud::LoadWaitPumps || registry == nullptr) {
      LogDirect(0, 4, Category, "UiDataLoadRequest::Wait", map_hud::LoadWaitGaveUpText, map_hud::LoadWaitPumps);
      return;
    }
    std::this_thread::yield();
    registry->Flush();
    if (!IsSettled(Result())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

UiDataLoadRequest* NewLoadRequestFromNames(const std::vector<EngineString>& movies) {
  auto* request = new (std::nothrow) UiDataLoadRequest();
  if (request == nullptr) return nullptr;
  request->Start(movies);
  return request;
}

AsyncResult* NewLoadRequestFromName(std::string_view movieName) {
  ReleaseKeptLoadRequests(false);
  UiDataLoadRequest* request = NewLoadRequestFromNames({EngineString(movieName)});
  if (request == nullptr) return nullptr;
  // The caller's count is taken before the request may be released below, so the result outlives a
  // request that settled at once.
  AsyncResult* result = request->Result() != nullptr ? request->Result()->Acquire() : nullptr;
  if (IsSettled(request->Result())) {
    AsyncOperation::Release(request);
  } else {
    Kept().push_back(request);
  }
  return result;
}

void WaitForLoadRequestOf(const AsyncResult* result) {
  if (result == nullptr) return;
  for (UiDataLoadRequest* request : Kept()) {
    if (request->Result() == result) {
      // What its settling runs may let the module drop the request.
      request->AddRef();
      request->Wait();
      AsyncOperation::Release(request);
      // The wait may have changed the kept list, which would invalidate this loop's iterator, so
      // the loop must not go on.
      return;
    }
  }
}

void ReleaseKeptLoadRequests(bool cancel) {
  std::vector<UiDataLoadRequest*>& kept = Kept();
  // The index moves only past entries that stay. With two settled requests followed by a pending
  // one, i is 0 for both removals, then steps to 1 and the loop ends.
  for (size_t i = 0; i < kept.size();) {
    if (cancel || IsSettled(kept[i]->Result())) {
      UiDataLoadRequest* request = kept[i];
      // Erased before the release, because the release can run the destructor, whose cancellation
      // may lead back to this list.
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      AsyncOperation::Release(request);
    } else {
      ++i;
    }
  }
}

int32_t KeptLoadRequestCount() { return static_cast<int32_t>(Kept().size()); }

}  // namespace engine
