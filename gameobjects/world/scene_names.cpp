#include "gameobjects/world/scene_names.h"

#include <deque>

#include "engine/named_callbacks.h"
#include "gameobjects/world/world_options.h"

namespace engine {

void CollectNames(const ResourceGraph& graph, std::string_view start, NameSetResult* result) {
  if (result == nullptr) return;
  result->names.ClearKeepBuckets();
  // The visit set and the stack hold text pointers: keep every name alive in
  // a store whose elements do not move.
  std::deque<EngineString> held;
  NameVisitSet visited;
  // Room for the usual depth of a world's links up front; deeper ones grow.
  EngineArray stack;
  stack.Reserve(256, NameWalk::StackWord);
  NameWalk walk{&visited, &stack};
  held.emplace_back(start);
  walk.PushUnvisited(held.back().CStr());
  while (stack.count > 0) {
    const char* name = ArrayAt<const char*>(stack, stack.count - 1);
    --stack.count;
    const ResourceNode* node = graph.FindNode(name);
    if (node == nullptr) continue;
    for (uint64_t key : node->keys) {
      // A key that names no resource still counts, as the empty text: the
      // set then says the resource listed a key that did not resolve.
      EngineString text;
      if (!graph.ResolveKey(key, &text)) text = EngineString();
      result->names.InsertOrAssign(text, 1);
    }
    for (const EngineString& linked : node->linkedNames) {
      if (visited.Contains(linked.CStr())) continue;
      held.push_back(linked);
      walk.PushUnvisited(held.back().CStr());
    }
  }
  stack.Free();
}

bool AttachNameSet(const ResourceGraph& graph, std::string_view start, RefPairArray& options) {
  auto* result = new NameSetResult();
  CollectNames(graph, start, result);
  const bool stored = options.SetByType(GetNameSetOptionTypeId(), result);
  CountedObject::Release(result);
  return stored;
}

NameSetResult* FindNameSet(const RefPairArray& options) {
  return static_cast<NameSetResult*>(options.Find(GetNameSetOptionTypeId()));
}

}  // namespace engine
