/*
 * Keeps counted shapes in holders and lists groups of those holders in a registry. Register makes
 * an Owner with its own copy of the holder pointers, uncounted, and hands it back; Remove on that
 * owner unlists and deletes it. Clear deletes the owners still listed, so pointers to them end
 * there as well.
 */
#include "platform/physics/collision_registry.h"

#include <algorithm>

namespace engine::phx {

ShapeHolder::ShapeHolder(Shape* s) : shape(s) {
  if (shape != nullptr) shape->AddReference();
}

ShapeHolder::~ShapeHolder() { ReleaseShape(); }

// The destructor runs this too; nulling the pointer keeps the holder's one reference from being
// given back twice.
void ShapeHolder::ReleaseShape() {
  if (shape != nullptr) shape->RemoveReference();
  shape = nullptr;
  object.Reset();
}

void CollisionInstance::Attach(ShapeHolder* holder, CollisionRegistration* r) {
  part = CollisionPart{};
  part.kinds[0] = holder != nullptr ? holder->shape : nullptr;
  part.holders[0] = holder;
  registration = r;
}

class CollisionRegistry::Owner : public RegistrationOwner {
 public:
  Owner(CollisionRegistry* registry, std::vector<ShapeHolder*> holders) : registry(registry), holders(std::move(holders)) {}
  void Remove() override {
    auto& list = registry->entries_;
    auto at = std::find(list.begin(), list.end(), this);
    if (at == list.end()) return;
    list.erase(at);
    delete this;
  }
  CollisionRegistry* registry;
  std::vector<ShapeHolder*> holders;
};

CollisionRegistry& CollisionRegistry::Get() {
  static CollisionRegistry registry;
  return registry;
}

RegistrationOwner* CollisionRegistry::Register(ShapeHolder* const* holders, int32_t count,
                                               CollisionRegistration* registration, int32_t) {
  if (holders == nullptr || count <= 0 || registration == nullptr) return nullptr;
  auto* owner = new Owner(this, std::vector<ShapeHolder*>(holders, holders + count));
  // A holder listed twice is counted twice: {h, null, h} adds 2 to h's notices.
  for (ShapeHolder* h : owner->holders) {
    if (h != nullptr) ++h->notices;
  }
  entries_.push_back(owner);
  return owner;
}

void CollisionRegistry::Clear() {
  for (Owner* o : entries_) delete o;
  entries_.clear();
}

}  // namespace engine::phx
