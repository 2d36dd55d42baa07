#pragma once
// UI data load requests: the data request behind a view's load of one or
// more UI movies. A request gathers the textures the movies depend on (from
// the UI runtime's asset index) into one texture load group, keeps the
// group requested while it lives, and settles its AsyncResult once: with a
// null pointer when the group has loaded (or at once when there is none),
// with the group task's error otherwise, and with code -1 and the
// cancellation text when it is destroyed before that.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "ui/hud/async_result.h"

namespace engine {

class TextureRequest;
class TextureRequestRegistry;
struct WeakRefBlock;

// The texture load group of a set of movies: each asset name of the movies
// once, in ascending order, looked up in the registry's texture register;
// listed (flag bit 49), ordinary (kind 1, flag bit 14 clear) textures whose
// image is streamed are taken, others of another kind or excluded are
// logged (level 4). Null without a registry or when no texture qualifies;
// else a new request (count 1 for the caller) registered at level 1.
TextureRequest* BuildMovieTextureGroup(TextureRequestRegistry* registry, const std::vector<EngineString>& movies);

class UiDataLoadRequest : public AsyncOperation {
 public:
  // A request over the registry's textures (the module's registry when
  // null); Start loads nothing yet.
  explicit UiDataLoadRequest(TextureRequestRegistry* registry = nullptr);
  ~UiDataLoadRequest() override;

  // Runs the asset-list pass, notes whether an asset name of the movies
  // begins with the reserved movie name (then tells the UI host a load
  // began), builds the group and chains the result to its task.
  void Start(const std::vector<EngineString>& movies);
  // Pumps the texture loads until the result settles, a bounded number of
  // times (then logs and returns, the result pending); at once without a
  // group.
  virtual void Wait();

  TextureRequest* Group() const { return group_; }
  bool Hosted() const { return hostedFlag_; }

 private:
  TextureRequestRegistry* registry_;
  TextureRequest* group_ = nullptr;
  bool hostedFlag_ = false;
  // The continuations hold the request weakly through it.
  WeakRefBlock* weakBlock_ = nullptr;
};

// A new, started request for the movies (count 1 for the caller); null
// without memory.
UiDataLoadRequest* NewLoadRequestFromNames(const std::vector<EngineString>& movies);
// The movie-object maker: a request for one movie, whose result the
// caller gets counted (null when none could be made). The module keeps the
// request until its result has settled.
AsyncResult* NewLoadRequestFromName(std::string_view movieName);
// The movie-object waiter: the kept request whose result this is waits
// (UiDataLoadRequest::Wait); nothing for another result.
void WaitForLoadRequestOf(const AsyncResult* result);
// Drops the kept requests whose results settled; `cancel` drops them all.
void ReleaseKeptLoadRequests(bool cancel);
int32_t KeptLoadRequestCount();

}  // namespace engine
