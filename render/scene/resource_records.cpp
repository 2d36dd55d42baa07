/*
 * Moves a record of one label and eight named resource slots between memory and three data
 * formats, copies it, and fills slots with loaded resources. Reading changes only texts, so a slot
 * keeps whatever reference it held until LoadResourceRecord passes it to the handler registered
 * for its type. A slot is known by its position alone: readers, writers, the type table and the
 * loader share the same index. RegisterResourceRecordMember puts the create and copy callbacks
 * into the entity module's type registry.
 */
#include "render/scene/resource_records.h"

#include <algorithm>
#include <new>

#include "core/entity/entity_module.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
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

// ---- the record's formats -----------------------------------------------------

namespace {
constexpr const char* kLabelKey = "label";
constexpr const char* kSlotsKey = "slots";
}  // namespace

const char* ResourceRecord::GetTypeName() const { return kResourceRecordMemberName; }
bool ResourceRecord::IsTypeNamed(std::string_view name) const { return name == kResourceRecordMemberName; }

void ResourceRecord::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  ReadNodeField(table.GetChild(kLabelKey), label);
  const DocumentArray names = table.GetChild(kSlotsKey).GetArray();
  // Surplus names are ignored and missing ones leave their slots as they were: an array of 10
  // fills slots 0 to 7, an array of 3 changes only 0 to 2.
  const int32_t count = names.IsNull() ? 0 : std::min(names.GetCount(), kResourceRecordSlots);
  for (int32_t i = 0; i < count; ++i) ReadNodeField(names.GetElement(i), slots[i].name);
  TakeDocumentFailure();
}

void ResourceRecord::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  table.SetChild(kLabelKey, DocumentNode::FromString(label.View()));
  DocumentArray names;
  names.SetEmpty();
  // Empty names are written too, because the readers assign by position; leaving one out would
  // shift the later names into the wrong slots.
  for (const ResourceRef& slot : slots) names.Append(DocumentNode::FromString(slot.name.View()));
  table.SetChild(kSlotsKey, names.ToNode());
  out = table.ToNode();
}

void ResourceRecord::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  const MemberDocument* text = MemberDocument::GetMember(value, kLabelKey);
  if (IsPresentMember(text)) ReadMemberField(text, label);
  const MemberDocument* names = MemberDocument::GetMember(value, kSlotsKey);
  const size_t count = std::min(MemberDocument::GetSize(names), static_cast<size_t>(kResourceRecordSlots));
  for (size_t i = 0; i < count; ++i) {
    const MemberDocument* name = MemberDocument::GetElement(names, i);
    // An absent element keeps the slot's current name, and the names after it still land at their
    // own index.
    if (IsPresentMember(name)) ReadMemberField(name, slots[i].name);
  }
  TakeDocumentFailure();
}

void ResourceRecord::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  MemberDocument::SetMember(&out, kLabelKey, MemberDocument::FromString(label.View()));
  MemberDocument names = MemberDocument::NewArray();
  for (const ResourceRef& slot : slots) MemberDocument::Append(&names, MemberDocument::FromString(slot.name.View()));
  MemberDocument::SetMember(&out, kSlotsKey, std::move(names));
}

// The layout is the tag, the label, then eight strings with no count in front. ReadBinary expects
// exactly this order, so a change to kResourceRecordSlots changes the format.
void ResourceRecord::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(Tag);
  writer.WriteString(label.View());
  for (const ResourceRef& slot : slots) writer.WriteString(slot.name.View());
}

bool ResourceRecord::ReadBinary(TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, Tag)) return false;
  // Everything is read into locals first and moved over only after the last check, so a stream
  // that breaks off halfway leaves the record's texts untouched.
  EngineString text;
  EngineString names[kResourceRecordSlots];
  if (!reader.ReadString(&text)) return false;
  for (EngineString& name : names)
    if (!reader.ReadString(&name)) return false;
  if (reader.Failed()) return false;
  label = std::move(text);
  for (int32_t i = 0; i < kResourceRecordSlots; ++i) slots[i].name = std::move(names[i]);
  return true;
}

// ---- the member type ----------------------------------------------------------

RecordDescriptor* CreateResourceRecord() { return new ResourceRecord(); }

// The casts give null for a null pointer as well as for another record type, so both cases return
// false with the target unchanged.
bool CopyResourceRecord(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<ResourceRecord*>(to);
  auto* source = dynamic_cast<const ResourceRecord*>(from);
  if (target == nullptr || source == nullptr) return false;
  target->CopyFrom(*source);
  return true;
}

void SetResourceRecordCallbacks(MemberDesc* member) {
  if (member == nullptr) return;
  member->create = &CreateResourceRecord;
  member->copy = &CopyResourceRecord;
}

MemberDesc* RegisterResourceRecordMember() {
  auto* registry = dynamic_cast<TypeRecordRegistry*>(GetEntityModuleClassDesc());
  if (registry == nullptr || registry->FindByName(kResourceRecordMemberName) != nullptr) return nullptr;
  if (MemberDesc* listed = registry->FindType(kResourceRecordMemberName)) return listed;
  auto* member = new (std::nothrow) MemberDesc();
  if (member == nullptr) return nullptr;
  member->name = kResourceRecordMemberName;
  // Callbacks, flags and category are set before InsertType, so the type is complete by the time
  // the registry lists it.
  SetResourceRecordCallbacks(member);
  member->flags[0] = 1;
  member->flags[2] = 0;
  member->category = kResourceRecordCategory;
  // A refused insert leaves the new descriptor owned here, so it is deleted and the type already
  // listed under the name, if there is one, is returned.
  if (!registry->InsertType(member)) {
    delete member;
    return registry->FindType(kResourceRecordMemberName);
  }
  return member;
}

ResourceRecord& ResourceRecord::CopyFrom(const ResourceRecord& other) {
  // Without this test a self-copy would clear refsA and refsB and then copy from the emptied
  // lists.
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
  // Slots 1, 3 and 4 have an empty type name in the table and return here without a log entry.
  if (record == nullptr || slot < 0 || slot >= kResourceRecordSlots || kResourceSlotTypes[slot].empty()) return;
  ResourceRef& target = record->slots[slot];
  ResourceLoadRequest request;
  request.owner = owner;
  // A plain pointer that takes no count; it shows the handler what the slot held before the load.
  request.handle = target.resource.Get();
  const InternedString interned = InternedString::FromText(TextRef(target.name.View().data(),
                                                                   static_cast<int64_t>(target.name.Length())));
  // Without an owner there is no context to resolve in, so the slot's name is passed as it stands.
  request.fullName = owner != nullptr ? owner->ResolveResourceName(interned) : target.name;
  auto* handler = dynamic_cast<ResourceLoadHandler*>(NamedHandlerRegistry::Find(kResourceSlotTypes[slot]));
  // No handler under the type name, or one that is not a ResourceLoadHandler, counts as result 1
  // and is logged like a failed load.
  const int32_t result = handler != nullptr ? handler->Load(request, &target, argument) : 1;
  if (result != 0) kSlotFailed.Log({target.name.View(), kResourceSlotTypes[slot]});
}

// Slots 0, 5 and 6 go to their handlers even with an empty name, whereas 2 and 7 are optional and
// are skipped when unnamed.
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
  // The marker compares text, not position: if slots 0 and 2 both hold "rock", both entries get
  // marker 0.
  entry.marker = name.View() == record.slots[2].name.View() ? 0u : 0xffffffffu;
  // Points at the caller's string, which must stay in place for as long as the entry is used.
  entry.text = &name;
  out->push_back(entry);
}

}  // namespace engine
