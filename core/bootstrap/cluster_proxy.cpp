/*
 * Lets a position kept by the clustering job drive the entity of a composite object, and registers
 * the component type that makes this available to the object model. Registration supplies the
 * factories and two message handlers: the setup message links the component into the entity of the
 * object's transform holder, the end message unlinks it. While linked, the entity's transform
 * update calls back into ApplyPosition, which writes the position the job has set. Activation and
 * release go the other way, as queued script events on the component's script object, using two
 * shared member handles that the class registration fills in.
 */
#include "core/bootstrap/cluster_proxy.h"

#include "core/entity/entity.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_registries.h"
#include "core/objects/transform_holder.h"
#include "core/reflection/class_desc.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

constexpr const char* kTypeName = "ClusterProxyDescriptor";
constexpr const char* kParentTypeName = "ComponentDescriptor";
constexpr const char* kBaseTypeName = "Object";

// Queues the call instead of making it, so no script code runs inside the job's update. The post
// is dropped without a script VM, without a script object, or while the member handle is invalid,
// which it is until the behaviour class is registered.
void Post(ScriptObject* object, uint32_t member) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr || object == nullptr || member == InvalidMemberHandle) return;
  WeakRef self;
  self.Assign(object);
  PostScriptEvent(&vm->EventQueue(), self, member);
}

void* CreateComponent(const DescriptorBase*) { return ClusterProxyComponent::Create(); }
// The object model makes its parts through this form of the same factory.
RefHolderBase* CreateProxyPart(PartList*, ClassDesc*, PartEntry*) { return ClusterProxyComponent::Create(); }

// The casts turn down null and descriptors of another type: the result is then false and nothing
// is copied.
bool CopyDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<ClusterProxyDescriptor*>(to);
  const auto* source = dynamic_cast<const ClusterProxyDescriptor*>(from);
  return target != nullptr && source != nullptr && ClusterProxyDescriptor::CopyFrom(target, source);
}

}  // namespace

// Returned by reference because the class registration writes the handle and the release resets
// it.
uint32_t& ProxyActivatedMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}
uint32_t& ProxyReleasedMember() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

TypeKey* GetClusterProxyTypeKey() {
  static TypeKey key;
  // Registered under the module type key on first use, so that a lookup or
  // a descriptor made before the bootstrap module's start already has it.
  EnsureModuleTypeKey(&key);
  return &key;
}

// Looks by type key first and then goes through all parts. The scan also serves when the key is
// unset or the part found under it is of another type.
ClusterProxyComponent* FindClusterProxy(CompositeObject* object) {
  if (object == nullptr) return nullptr;
  TypeKey* key = GetClusterProxyTypeKey();
  if (key->IsSet()) {
    if (auto* found = dynamic_cast<ClusterProxyComponent*>(object->FindPart(key))) return found;
  }
  // Objects put together without a part layout.
  for (int32_t i = 0; i < object->PartCount(); ++i) {
    if (auto* part = dynamic_cast<ClusterProxyComponent*>(object->PartAt(i))) return part;
  }
  return nullptr;
}

// ---- The component ------------------------------------------------------------------

ClusterProxyComponent::ClusterProxyComponent() : link_(this) {}

// The link is a member of this object, so it must leave the entity before it is destroyed.
ClusterProxyComponent::~ClusterProxyComponent() { Detach(); }

ClusterProxyComponent* ClusterProxyComponent::Create() { return new ClusterProxyComponent(); }

// May be called again at any time: with the entity unchanged, or none before and none now, nothing
// happens. A different entity replaces the old one, and a missing holder just leaves the link
// detached.
bool ClusterProxyComponent::Attach() {
  TransformHolder* holder = ObjectTransformHolder(Owner());
  Entity* e = holder != nullptr ? holder->GetEntity() : nullptr;
  if (e == link_.GetEntity()) return true;
  link_.Detach();
  if (e != nullptr) {
    link_.SetEntity(e);
    link_.Register();
  }
  return true;
}

void ClusterProxyComponent::Detach() { link_.Detach(); }

void ClusterProxyComponent::ApplyPosition() {
  Entity* e = link_.GetEntity();
  // A new proxy has flags 8, and 8 & 3 is 0, so its entity stays where it was instead of jumping
  // to the origin. Once active the flags are 9 and the position applies. PositionedFlag outlasts a
  // release, so a released proxy keeps holding its entity in place.
  if (e == nullptr || (flags & (ActiveFlag | PositionedFlag)) == 0) return;
  // The matrix is a pure translation, so it replaces any rotation or scale the entity had.
  e->SetWorldMatrix(Matrix4::Translation(position));
}

void ClusterProxyComponent::EntityLink::OnTransformChanged(const TransformChange*) { proxy_->ApplyPosition(); }

void ClusterProxyComponent::PostReleased() { Post(scriptObject.Get(), ProxyReleasedMember()); }
void ClusterProxyComponent::PostActivated() { Post(scriptObject.Get(), ProxyActivatedMember()); }

// A proxy joins its object's entity when the object is set up and leaves
// it when the object ends: the object model's component-start and
// component-end messages.
int32_t ClusterProxyComponent::AttachMessageKind() { return GetObjectSetupMessageKind(); }
int32_t ClusterProxyComponent::DetachMessageKind() { return GetObjectEndMessageKind(); }

// Also runs for objects that have no proxy; it then does nothing and still returns true.
bool ClusterProxyComponent::AttachHandler(CompositeObject* object, void*) {
  if (ClusterProxyComponent* proxy = FindClusterProxy(object)) proxy->Attach();
  return true;
}
bool ClusterProxyComponent::DetachHandler(CompositeObject* object, void*) {
  if (ClusterProxyComponent* proxy = FindClusterProxy(object)) proxy->Detach();
  return true;
}

// MarkClass is the guard against a second pair of handlers when the type is registered again with
// the same table.
void ClusterProxyComponent::RegisterHandlers(MessageHandlerTable* table) {
  if (table == nullptr || !table->MarkClass(GetClusterProxyClassBit())) return;
  table->Insert(AttachMessageKind(), MessageHandlerTable::DefaultPriority, &AttachHandler);
  table->Insert(DetachMessageKind(), MessageHandlerTable::DefaultPriority, &DetachHandler);
}

// ---- The descriptor --------------------------------------------------------------------

DescriptorBase* ClusterProxyDescriptor::Create() { return new ClusterProxyDescriptor(); }

bool ClusterProxyDescriptor::CopyFrom(ClusterProxyDescriptor* to, const ClusterProxyDescriptor* from) {
  return TypedRecordDescriptor::CopyFrom(to, from);
}

const char* ClusterProxyDescriptor::GetTypeName() const { return kTypeName; }

// Also answers to the names of its two base types, so a check for a general component descriptor
// accepts it.
bool ClusterProxyDescriptor::IsTypeNamed(std::string_view name) const {
  return name == kTypeName || name == kParentTypeName || name == kBaseTypeName;
}

void ClusterProxyDescriptor::ReadNode(const DocumentNode& node) {
  // The base reader goes first because it may set the failure flag that is cleared next.
  TypedRecordDescriptor::ReadNode(node);
  if (DocumentFailureFlag()) DocumentFailureFlag() = false;
}

void ClusterProxyDescriptor::ReadMember(const MemberDocument* value) {
  TypedRecordDescriptor::ReadMember(value);
  // An absent member leaves the flag as it is; only a value that was really there counts as read.
  if (IsPresentMember(value)) DocumentFailureFlag() = false;
}

void ClusterProxyDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  static const uint32_t version = FormatVersion;
  writer.WriteTag(version);
}

bool ClusterProxyDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // The preset differs from FormatVersion, so a read that leaves the tag unwritten is turned down
  // like a wrong version.
  uint32_t tag = ~0u;
  reader.ReadTag(&tag);
  if (tag != FormatVersion) return false;
  return ReadBinaryUntagged(reader);
}

bool ClusterProxyDescriptor::ReadBinaryUntagged(TaggedBinaryReader& reader) {
  return TypedRecordDescriptor::ReadBinary(reader);
}

void RegisterClusterProxyType() {
  ComponentTypeInfo info;
  info.create = &ClusterProxyDescriptor::Create;
  info.copy = &CopyDescriptor;
  info.createComponent = &CreateComponent;
  info.typeKey = GetClusterProxyTypeKey();
  PropertyDesc* type = RegisterComponentType(GetModuleClassDesc(), kTypeName, kParentTypeName, info);
  // The part factory is set on the registered type itself, and only when it has none, so an
  // existing factory is kept. A null type means there is nothing to set it on.
  if (type != nullptr && type->createPart == nullptr) type->createPart = &CreateProxyPart;
  // Every object the object model makes from here on attaches its proxy.
  ClusterProxyComponent::RegisterHandlers(GetObjectHandlerTable());
}

}  // namespace engine
