/*
 * Maps group names to shared lists of weak references and changes those lists by copy on write.
 * Readers take the lock shared and either filter members into their own vector or take a count on
 * the whole list. Add and Remove take it exclusively and change a list only through Writable, so a
 * list already handed out never changes.
 */
#include "core/groups/object_groups.h"

#include <atomic>

namespace engine {

namespace {

struct SharedGuard {
  explicit SharedGuard(ReadWriteLock& lock) : lock(lock) { lock.LockShared(); }
  ~SharedGuard() { lock.UnlockShared(); }
  ReadWriteLock& lock;
};
struct ExclusiveGuard {
  explicit ExclusiveGuard(ReadWriteLock& lock) : lock(lock) { lock.LockExclusive(); }
  ~ExclusiveGuard() { lock.UnlockExclusive(); }
  ReadWriteLock& lock;
};

}  // namespace

ObjectGroups::~ObjectGroups() { Clear(); }

std::vector<WeakRef>& ObjectGroups::Group::Writable() {
  // Needs the exclusive lock: new counts are taken from the group under the shared lock, so a
  // count of 1 cannot rise here. With one list handed out the count is 2, so the group moves to a
  // copy and later changes write in place.
  if (members.use_count() > 1) {
    members = std::make_shared<std::vector<WeakRef>>(*members);
  } else {
    // The last reader's release of its count comes before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *members;
}

void ObjectGroups::Add(std::string_view group, ScriptObject* member) {
  if (member == nullptr || member->IsDestroyed()) return;
  ExclusiveGuard guard(lock_);
  Group** found = groups_.FindValue(group);
  Group* target = found != nullptr ? *found : nullptr;
  if (target == nullptr) {
    target = new Group();
    owned_.push_back(target);
    groups_.InsertOrAssign(EngineString(group), target);
  }
  // Searching before Writable spares a copy when the member is already listed.
  for (const WeakRef& m : *target->members)
    if (m.Get() == member) return;
  WeakRef entry;
  AssignWeak(&entry, member);
  target->Writable().push_back(std::move(entry));
}

void ObjectGroups::Remove(std::string_view group, ScriptObject* member) {
  ExclusiveGuard guard(lock_);
  Group** found = groups_.FindValue(group);
  if (found == nullptr) return;
  const std::vector<WeakRef>& members = *(*found)->members;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].Get() != member) continue;
    // Writable may have switched the group to a copy, so `members` must not be read after this;
    // index i still fits because the copy keeps the order.
    std::vector<WeakRef>& writable = (*found)->Writable();
    writable.erase(writable.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

bool ObjectGroups::GetMembers(std::string_view group, std::vector<ScriptRef>* out) const {
  SharedGuard guard(lock_);
  Group* const* found = groups_.FindValue(group);
  if (found == nullptr) return false;
  for (const WeakRef& m : *(*found)->members) {
    auto* object = static_cast<ScriptObject*>(m.Get());
    if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) continue;
    out->push_back(ScriptRef(object));
  }
  return true;
}

bool ObjectGroups::GetMemberRefs(std::string_view group, std::vector<WeakRef>* out) const {
  SharedGuard guard(lock_);
  Group* const* found = groups_.FindValue(group);
  if (found == nullptr) return false;
  for (const WeakRef& m : *(*found)->members) {
    auto* object = static_cast<ScriptObject*>(m.Get());
    if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) continue;
    out->push_back(m);
  }
  return true;
}

ObjectGroups::MemberList ObjectGroups::GetMemberList(std::string_view group) const {
  SharedGuard guard(lock_);
  Group* const* found = groups_.FindValue(group);
  return found != nullptr ? MemberList((*found)->members) : MemberList();
}

void ObjectGroups::Clear() {
  ExclusiveGuard guard(lock_);
  groups_.Clear();
  // Frees the groups but not the lists that callers still hold.
  for (Group* g : owned_) delete g;
  owned_.clear();
}

ObjectGroups& GetObjectGroups() {
  static ObjectGroups groups;
  return groups;
}

}  // namespace engine
