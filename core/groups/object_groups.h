#pragma once
// Named groups of script objects, the lists that gameplay code fills and
// that sensors and scene queries search. Members are held weakly: a member
// that dies drops out of every read. One reader-writer lock guards the
// registry: workers read groups side by side while the script thread's
// changes wait for them.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/hash_map.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {

class ObjectGroups {
 public:
  ObjectGroups() = default;
  ~ObjectGroups();
  ObjectGroups(const ObjectGroups&) = delete;
  ObjectGroups& operator=(const ObjectGroups&) = delete;

  // The group is made on its first member; a member already listed is not
  // listed twice. Null and destroyed objects are not added.
  void Add(std::string_view group, ScriptObject* member);
  void Remove(std::string_view group, ScriptObject* member);
  // The live members that have a native part, in the order they were
  // added, appended as counted references; false when there is no such
  // group.
  bool GetMembers(std::string_view group, std::vector<ScriptRef>* out) const;
  // The same as weak references, for workers: no object's count changes.
  bool GetMemberRefs(std::string_view group, std::vector<WeakRef>* out) const;
  // The group's member list as it stands (every member, live or not, in
  // the order added), shared: a change makes a new list and leaves the one
  // handed out as it was. Workers reading many members take one count on
  // the list instead of one on every member's weak block. Null when there
  // is no such group.
  using MemberList = std::shared_ptr<const std::vector<WeakRef>>;
  MemberList GetMemberList(std::string_view group) const;
  void Clear();

 private:
  struct Group {
    std::shared_ptr<std::vector<WeakRef>> members = std::make_shared<std::vector<WeakRef>>();
    // The list to change: a copy when one was handed out.
    std::vector<WeakRef>& Writable();
  };
  mutable ReadWriteLock lock_;
  EngineStringMapOf<Group*> groups_;
  std::vector<Group*> owned_;
};

// The program's registry.
ObjectGroups& GetObjectGroups();

}  // namespace engine
