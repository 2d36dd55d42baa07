#include "render/scene/resource_records.h"

#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite kSlotFailed(6, "resources", "resource {} not loaded through {}");

}  // namespace

ResourceRef& ResourceRef::Assign(const ResourceRef& other) {
  if (this == &other) return *this;
  name = other.name;
  resource = other.resource;  // counted before the old one is released
  return *this;
}

ResourceRecord& ResourceRecord::CopyFrom(const ResourceRecord& other) {
  if (this == &other) return *this;
  value0 = other.value0;
  value1 = other.value1;
  value2 = other.value2;
  value3 = other.value3;
  refsA.clear();
  refsA.reserve(other.refsA.size());
  for (const ResourceRef& r : other.refsA) refsA.push_back(r);
  refsB.clear();
  refsB.reserve(other.refsB.size());
  for (const ResourceRef& r : other.refsB) refsB.push_back(r);
  label = other.label;
  shared = other.shared;
  for (int32_t i = 0; i < kResourceRecordSlots; ++i) slots[i].Assign(other.slots[i]);
  return *this;
}

void LoadResourceSlot(const ResourceOwner* owner, ResourceRecord* record, int32_t slot, void* argument) {
  if (record == nullptr || slot < 0 || slot >= kResourceRecordSlots || kResourceSlotTypes[slot].empty()) return;
  ResourceRef& target = record->slots[slot];
  ResourceLoadRequest request;
  request.owner = owner;
  request.handle = target.resource.Get();
  const InternedString interned = InternedString::FromText(TextRef(target.name.View().data(),
                                                                   static_cast<int64_t>(target.name.Length())));
  request.fullName = owner != nullptr ? owner->ResolveResourceName(interned) : target.name;
  auto* handler = dynamic_cast<ResourceLoadHandler*>(NamedHandlerRegistry::Find(kResourceSlotTypes[slot]));
  const int32_t result = handler != nullptr ? handler->Load(request, &target, argument) : 1;
  if (result != 0) kSlotFailed.Log({target.name.View(), kResourceSlotTypes[slot]});
}

void LoadResourceRecord(const ResourceOwner* owner, ResourceRecord* record, void* argument) {
  if (record == nullptr) return;
  LoadResourceSlot(owner, record, 0, argument);
  if (!record->slots[2].name.Empty()) LoadResourceSlot(owner, record, 2, argument);
  LoadResourceSlot(owner, record, 5, argument);
  LoadResourceSlot(owner, record, 6, argument);
  if (!record->slots[7].name.Empty()) LoadResourceSlot(owner, record, 7, argument);
}

void CollectSlotName(const ResourceRecord& record, const EngineString& name, std::vector<ResourceSlotName>* out) {
  if (name.Empty()) return;
  ResourceSlotName entry;
  entry.name = InternedString::FromText(TextRef(name.View().data(), static_cast<int64_t>(name.Length())));
  entry.marker = name.View() == record.slots[2].name.View() ? 0u : 0xffffffffu;
  entry.text = &name;
  out->push_back(entry);
}

}  // namespace engine
