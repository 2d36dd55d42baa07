#include "engine/query_flags.h"

#include <atomic>

#include "engine/array.h"

namespace engine {

namespace {

constexpr uint32_t kHookWord = ElementWordOf<QueryFlagHook>();

std::atomic<uint32_t> g_nextFlagBit{1};

EngineArray& Hooks() {
  static EngineArray hooks;
  return hooks;
}

int32_t IndexOf(QueryFlagHook hook) {
  const EngineArray& hooks = Hooks();
  for (int32_t i = 0; i < hooks.count; ++i)
    if (ArrayAt<QueryFlagHook>(hooks, i) == hook) return i;
  return -1;
}

}  // namespace

uint32_t SharedFlagBits() {
  uint32_t bit = g_nextFlagBit.load(std::memory_order_relaxed);
  for (;;) {
    // The bit handed out now and the one after it, both past the reserved
    // options; the last bit doubles to 0, which stays, so no bit is ever
    // handed out twice.
    const uint32_t take = FirstFreeFlagBit(bit);
    if (take == 0) return 0;
    const uint32_t next = FirstFreeFlagBit(take << 1);
    if (g_nextFlagBit.compare_exchange_weak(bit, next, std::memory_order_relaxed)) return take;
  }
}

void AddQueryFlagHook(QueryFlagHook hook) {
  if (hook == nullptr || IndexOf(hook) >= 0) return;
  Hooks().Grow(kHookWord, &hook);
}

bool RemoveQueryFlagHook(QueryFlagHook hook) {
  const int32_t at = IndexOf(hook);
  if (at < 0) return false;
  Hooks().RemoveAt(at, 1, kHookWord);
  return true;
}

int32_t QueryFlagHookCount() { return Hooks().count; }

void RunQueryFlagHooks(std::string_view name, QueryFlagRecord* record) {
  if (record == nullptr) return;
  const EngineArray& hooks = Hooks();
  for (int32_t i = 0; i < hooks.count; ++i) ArrayAt<QueryFlagHook>(hooks, i)(name, record);
}

}  // namespace engine
