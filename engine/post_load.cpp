/*
 * Keeps a mutex-guarded list of plain functions and runs them on request.
 */
#include "engine/post_load.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {

namespace {

std::mutex g_lock;
// Built on first use, so other files' static initializers can already add callbacks.
std::vector<PostLoadCallback>& Callbacks() {
  static std::vector<PostLoadCallback> callbacks;
  return callbacks;
}

}  // namespace

void AddPostLoadCallback(PostLoadCallback callback) {
  if (callback == nullptr) return;
  std::lock_guard<std::mutex> guard(g_lock);
  // Duplicates are kept: a function added twice runs twice and takes two removals.
  Callbacks().push_back(callback);
}

void RemovePostLoadCallback(PostLoadCallback callback) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto& list = Callbacks();
  auto it = std::find(list.begin(), list.end(), callback);
  if (it != list.end()) list.erase(it);
}

void RunPostLoadCallbacks() {
  // A copy, so that a callback may add or remove callbacks.
  std::vector<PostLoadCallback> list;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    list = Callbacks();
  }
  // The lock is released by now, since std::mutex is not recursive. A callback removed during the
  // run is still called; one added waits for the next run.
  for (PostLoadCallback callback : list) callback();
}

}  // namespace engine
