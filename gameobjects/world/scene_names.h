#pragma once
// The names a world's resource depends on: the texts of every key listed by
// the resource and by every resource it links to, directly or through
// others, collected into one shared name set for the world's load options.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/hash_map.h"
#include "engine/named_callbacks.h"
#include "engine/string.h"
#include "gameobjects/keyed_containers.h"

namespace engine {

class MemberDocument;

// The world's named events: each handler gets the event's document (may be
// null) and the load's options.
using WorldEventRegistry = NamedCallbackRegistry<void(const MemberDocument*, RefPairArray*)>;

// A resource of the graph: the keys it lists and the resources it links to.
struct ResourceNode {
  std::vector<uint64_t> keys;
  std::vector<EngineString> linkedNames;
};

// The engine's resource graph, seen through the two questions asked of it.
class ResourceGraph {
 public:
  virtual ~ResourceGraph() = default;
  // Null when no resource has that name.
  virtual const ResourceNode* FindNode(std::string_view name) const = 0;
  // False when the key names nothing.
  virtual bool ResolveKey(uint64_t key, EngineString* text) const = 0;
};

// The collected texts, shared by count (the load options hold one).
class NameSetResult final : public CountedObject {
 public:
  EngineStringMapOf<uint8_t> names;
  bool Contains(std::string_view text) const { return names.Find(text) != nullptr; }
};

// Replaces the result's names with those reachable from `start`, each
// resource processed once (link cycles end normally); a key that does not
// resolve gives the empty text, a name of no resource adds nothing.
void CollectNames(const ResourceGraph& graph, std::string_view start, NameSetResult* result);

// Collects the names of `start` into a new result and stores it in the
// options as the name-set option (replacing an older one); false when the
// table is full.
bool AttachNameSet(const ResourceGraph& graph, std::string_view start, RefPairArray& options);
NameSetResult* FindNameSet(const RefPairArray& options);

}  // namespace engine
