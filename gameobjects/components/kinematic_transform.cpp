/*
 * Implements a scene component that holds a world placement as a matrix and derives a velocity
 * from how far it moved between steps. Spawning sets the matrix and enters the component in a
 * weakly held list, which the frame step walks to measure each living holder. Its descriptor
 * carries two names and a flag through binary, table and member documents, and puts two hooks into
 * an object type's table: one spawns the holder, the other answers requests for an attachment that
 * follows it. The registration functions at the end build on one another, from descriptor
 * factories to part factory to type key.
 */
#include "gameobjects/components/kinematic_transform.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/jobs/frame_pacing.h"

#include "core/objects/object_registries.h"
#include "core/objects/typed_descriptor.h"
#include "core/reflection/class_desc.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/document_fields.h"
#include "engine/document/member_document.h"
#include "gameobjects/registration.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"

namespace engine {

namespace {

// Shared by every property registered here, so it is entered in a type registry only while it is
// not yet set.
TypeKey g_kinematicKey;

// The named members of the descriptor's document forms.
constexpr const char* kObjectNameKey = "objectName";
constexpr const char* kNodeNameKey = "nodeName";
constexpr const char* kKeepWorldKey = "keepWorld";

// The spawned holders the frame step measures, held weakly: a destroyed
// holder reads null and is dropped at the next step.
std::vector<WeakRef>& SteppedHolders() {
  static std::vector<WeakRef> holders;
  return holders;
}

// Gives the first kinematic holder among the components, or null. The null test sits in the loop
// condition, ahead of ComponentCount, so a null object is allowed.
KinematicTransform* HolderOf(GameObject* object) {
  for (int32_t i = 0; object != nullptr && i < object->ComponentCount(); ++i) {
    if (auto* holder = dynamic_cast<KinematicTransform*>(object->ComponentAt(i))) return holder;
  }
  return nullptr;
}

bool SpawnHook(GameObject* object, void* argument, void*, void*) {
  const auto* params = static_cast<const ObjectCreateParams*>(argument);
  // Without creation parameters the holder still spawns, at the identity placement.
  if (KinematicTransform* holder = HolderOf(object)) holder->Spawn(params != nullptr ? params->record : nullptr);
  return true;
}

bool NodeAttachmentHook(GameObject* object, void* argument, void*, void*) {
  auto* request = static_cast<NodeAttachmentRequest*>(argument);
  if (request == nullptr) return true;
  // An object without a holder still gets an attachment; it follows nothing and its Update returns
  // false.
  CreateFollowAttachment(HolderOf(object), request->parent, &request->out);
  return true;
}

DescriptorBase* NewKinematicDescriptor() { return new KinematicTransformDescriptor; }
// Both sides must really be kinematic descriptors; a null or another type on either side gives
// false and copies nothing.
bool CopyKinematicDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<KinematicTransformDescriptor*>(to);
  const auto* source = dynamic_cast<const KinematicTransformDescriptor*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}
RefHolderBase* NewKinematicPart(PartList*, ClassDesc*, PartEntry*) { return new KinematicTransform; }

}  // namespace

// ---- the component -------------------------------------------------------------

bool KinematicTransform::Spawn(const SpawnRecord* spawn) {
  TransformHolder::OnCreate(spawn);
  const Matrix4* placement = spawn != nullptr ? spawn->placement : nullptr;
  transform = placement != nullptr ? *placement : Matrix4::Identity();
  // Starting from the spawn position keeps the placement itself out of the velocity: a holder
  // spawned at x = 10 that does not move measures 0, not a jump from the origin.
  previousPosition = transform.GetTranslation();
  // A second spawn resets the placement but must not list the holder twice, or it would be
  // measured twice in a step and the second measurement would read zero.
  if (!stepped_) {
    SteppedHolders().push_back(WeakRef::FromObject(static_cast<RefHolderBase*>(this)));
    stepped_ = true;
  }
  return true;
}

// Measures the living holders and closes the gaps of dead ones in the same pass, keeping the
// order. For [A, dead, C], A stays at 0, C moves to 1 and the list shrinks to 2.
void StepKinematicTransforms(float step) {
  std::vector<WeakRef>& holders = SteppedHolders();
  size_t kept = 0;
  for (size_t i = 0; i < holders.size(); ++i) {
    // The reference was made from a RefHolderBase pointer, so it is read back as that base before
    // the downcast.
    auto* holder = static_cast<KinematicTransform*>(holders[i].GetAs<RefHolderBase>());
    if (holder == nullptr) continue;
    // Skipped while nothing has been dropped, which avoids moving an entry onto itself. From here
    // on the entry at i may be empty, so the raw pointer is used below.
    if (kept != i) holders[kept] = std::move(holders[i]);
    ++kept;
    holder->UpdateVelocity(step);
  }
  holders.resize(kept);
}

void StepKinematicTransformsForFrame() { StepKinematicTransforms(FrameDeltaTime); }

// A holder destroyed since the last step still counts until the next one drops it.
int32_t SteppedKinematicTransformCount() { return static_cast<int32_t>(SteppedHolders().size()); }

void KinematicTransform::UpdateVelocity(float step) {
  // Written as a negated comparison so that a NaN step is refused too. A refused step leaves
  // velocity and previousPosition alone, so its movement goes into the next accepted step.
  if (!(step > MinStep) || !std::isfinite(step)) return;
  const Float3 p = transform.GetTranslation();
  // Moving from x = 1 to x = 1.5 in a step of 0.25 gives a velocity of 2 along x.
  velocity = Float3{(p.x - previousPosition.x) / step, (p.y - previousPosition.y) / step,
                    (p.z - previousPosition.z) / step};
  previousPosition = p;
}

// The factor goes on the right, as in Rotate; unlike there, its translation takes part and can
// move the holder.
void KinematicTransform::Multiply(const Matrix4& m) { transform = transform * m; }

// Adds to the position directly, so v is not turned by the holder's own rotation.
void KinematicTransform::Translate(const Float3& v) {
  const Float3 p = transform.GetTranslation();
  transform.SetTranslation(Float3{p.x + v.x, p.y + v.y, p.z + v.z});
}

// Turns the holder in place. Both translations are zeroed for the product and the saved position
// is put back, so neither the holder's position nor a translation in m can shift it.
void KinematicTransform::Rotate(const Matrix4& m) {
  const Float3 position = transform.GetTranslation();
  transform.SetTranslation(Float3{0, 0, 0});
  Matrix4 rotation = m;
  rotation.SetTranslation(Float3{0, 0, 0});
  transform = transform * rotation;
  transform.SetTranslation(position);
}

// ---- the descriptor ----------------------------------------------------------------

uint32_t& KinematicTransformDescriptor::TagCheck() {
  static uint32_t tag = NamedDescriptor::Tag();
  return tag;
}

KinematicTransformDescriptor::~KinematicTransformDescriptor() = default;

const char* KinematicTransformDescriptor::TypeNameOf() { return KinematicTransformClassName; }

bool KinematicTransformDescriptor::IsOfTypeName(const char* const* name) const {
  if (name == nullptr || *name == nullptr) return false;
  // The bases are listed by hand, so a query for a base name succeeds only while this list matches
  // the class hierarchy.
  return IsNameInChain(*name, {KinematicTransformClassName, type_names::NamedDescriptor, type_names::TypedDescriptor,
                               type_names::DescriptorBase});
}

bool KinematicTransformDescriptor::CopyFrom(const KinematicTransformDescriptor& from) {
  if (&from == this) return true;
  // The base part goes first; if it refuses, the members below keep their old values.
  if (!ComponentDescriptor::CopyFrom(from)) return false;
  fieldValues = from.fieldValues;
  objectName = from.objectName;
  nodeName = from.nodeName;
  keepWorld = from.keepWorld;
  return true;
}

bool KinematicTransformDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  const uint32_t expected = TagCheck();
  if (expected != NoTag) {
    // The tag is consumed before the fields, and a record with another tag is refused before any
    // member changes.
    uint32_t tag = 0;
    if (!reader.ReadTag(&tag)) return false;
    if (tag != expected) return reader.Refuse("not a kinematic transform record");
  }
  return ReadBinaryUntagged(reader);
}

bool KinematicTransformDescriptor::ReadBinaryUntagged(TaggedBinaryReader& reader) {
  // The order must match WriteBinary, as the fields carry no names. Reading stops at the first
  // failure, so objectName may already be replaced when nodeName fails.
  return reader.ReadString(&objectName, MaxNameLength) && reader.ReadString(&nodeName, MaxNameLength) &&
         reader.ReadBool(&keepWorld);
}

void KinematicTransformDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  if (TagCheck() != NoTag) writer.WriteTag(TagCheck());
  writer.WriteString(objectName.View());
  writer.WriteString(nodeName.View());
  writer.WriteBool(keepWorld);
}

void KinematicTransformDescriptor::ReadDocument(const DocumentTable& table) {
  // The current value is passed as the fallback for each key, so a table that holds only some of
  // them acts as a partial update.
  objectName = table.GetString(kObjectNameKey, objectName.View());
  nodeName = table.GetString(kNodeNameKey, nodeName.View());
  keepWorld = table.GetBool(kKeepWorldKey, keepWorld);
  // Cleared so that a failure met while reading this table does not leak into the next reader.
  DocumentFailureFlag() = false;
}

void KinematicTransformDescriptor::WriteDocument(DocumentTable& out) const {
  out.SetChild(std::string_view(kObjectNameKey), DocumentNode::FromString(objectName.View()));
  out.SetChild(std::string_view(kNodeNameKey), DocumentNode::FromString(nodeName.View()));
  out.SetChild(std::string_view(kKeepWorldKey), DocumentNode::FromBool(keepWorld));
}

void KinematicTransformDescriptor::ReadMemberDocument(const MemberDocument* value) {
  // An absent document leaves the members and the failure flag untouched.
  if (!IsPresentMember(value)) return;
  const MemberDocument* member = MemberDocument::GetMember(value, kObjectNameKey);
  // The flag is tested before each store: while it is raised, a member keeps its earlier value
  // instead of taking a doubtful one.
  if (!DocumentFailureFlag() && IsPresentMember(member)) objectName = MemberDocument::GetString(member);
  member = MemberDocument::GetMember(value, kNodeNameKey);
  if (!DocumentFailureFlag() && IsPresentMember(member)) nodeName = MemberDocument::GetString(member);
  member = MemberDocument::GetMember(value, kKeepWorldKey);
  if (!DocumentFailureFlag() && IsPresentMember(member)) keepWorld = MemberDocument::GetBool(member);
  DocumentFailureFlag() = false;
}

void KinematicTransformDescriptor::WriteMemberDocument(MemberDocument* value) const {
  if (value == nullptr) return;
  // A value of another kind is replaced by an empty object; an existing object is kept and has its
  // members set.
  if (MemberDocument::GetType(value) != MemberType::Object) *value = MemberDocument::NewObject();
  MemberDocument::SetMember(value, DescriptorTypeMember, MemberDocument::FromString(KinematicTransformClassName));
  MemberDocument::SetMember(value, kObjectNameKey, MemberDocument::FromString(objectName.View()));
  MemberDocument::SetMember(value, kNodeNameKey, MemberDocument::FromString(nodeName.View()));
  MemberDocument::SetMember(value, kKeepWorldKey, MemberDocument::FromBool(keepWorld));
}

void KinematicTransformDescriptor::RegisterHooks(HookTable& hooks) {
  GameComponentDescriptor::RegisterHooks(hooks);
  // The named part's hook: the spawn step.
  if (hooks.MarkProvider(NamedProviderBit())) hooks.Insert(InitHookKind(), KinematicSpawnHookOrder, &SpawnHook);
  if (!hooks.MarkProvider(KinematicProviderBit())) return;
  hooks.Insert(NodeAttachmentHookKind(), KinematicAttachHookOrder, &NodeAttachmentHook);
}

// ---- the follow attachment ---------------------------------------------------------

bool FollowTransformAttachment::Update(Matrix4* out) const {
  // A destroyed or unset target gives false and leaves *out as it was.
  const auto* holder = static_cast<const KinematicTransform*>(followed.GetAs<RefHolderBase>());
  if (holder == nullptr) return false;
  *out = holder->transform;
  return true;
}

// Reuses the parent when it is already a follow attachment and points it at the new holder, so
// whoever else holds that parent sees the change as well.
void CreateFollowAttachment(KinematicTransform* holder, TransformAttachment* parent, TransformAttachment** out) {
  if (out == nullptr) return;
  auto* follow = dynamic_cast<FollowTransformAttachment*>(parent);
  if (follow != nullptr) {
    // Taken before *out is released: if both are the same attachment, the release could otherwise
    // destroy it.
    follow->AddRef();
  } else {
    follow = new (std::nothrow) FollowTransformAttachment;
    // When memory runs out, *out keeps the attachment it had.
    if (follow == nullptr) return;
  }
  if (*out != nullptr) TransformAttachment::Release(*out);
  *out = follow;
  // Let go before the null test, so that a null holder leaves the attachment without a target
  // rather than with its former one.
  follow->followed.Release();
  if (holder != nullptr) follow->followed = WeakRef::FromObject(static_cast<RefHolderBase*>(holder));
  // A reused attachment may still carry offsets that were meant for its earlier target.
  follow->ClearOffsets();
}

int32_t NodeAttachmentHookKind() {
  // The statics keep the index between calls. Each of these three functions needs its own pair, or
  // they would end up sharing one index.
  static int32_t state = 0, slot = -1;
  return DrawHookIndex(&state, &slot);
}
int32_t KinematicProviderBit() {
  static int32_t state = 0, slot = -1;
  return DrawHookIndex(&state, &slot);
}
int32_t NamedProviderBit() {
  static int32_t state = 0, slot = -1;
  return DrawHookIndex(&state, &slot);
}

// Asks the type's hooks in list order and stops at the first that provides an attachment; the
// count on it passes to the caller. Null for a null object, an object without a type, or when no
// hook answers.
TransformAttachment* CreateGameObjectNodeAttachment(GameObject* object, std::string_view node,
                                                    TransformAttachment* parent) {
  const ObjectType* type = object != nullptr ? object->Type() : nullptr;
  const HookList* list = type != nullptr ? type->hooks.List(NodeAttachmentHookKind()) : nullptr;
  NodeAttachmentRequest request;
  // Only a view of the caller's text, valid for the duration of this call; a hook that wants to
  // keep the name must copy it.
  request.node = node;
  request.parent = parent;
  for (int32_t i = 0; list != nullptr && i < list->Count() && request.out == nullptr; ++i) {
    list->At(i).function(object, &request, nullptr, nullptr);
  }
  return request.out;
}

// ---- registration --------------------------------------------------------------------

TypeKey* GetKinematicTransformKey() { return &g_kinematicKey; }

// The lowest layer: a property that can create and copy descriptors. Its null result for a null
// desc is passed up by the layers below.
PropertyDesc* AddKinematicTransformProperty(ModuleClassDesc* desc, std::string_view name, std::string_view category) {
  if (desc == nullptr) return nullptr;
  return RegisterComponentType(desc, name, category, {&NewKinematicDescriptor, &CopyKinematicDescriptor, nullptr, nullptr});
}

PropertyDesc* AddKinematicTransformWithInstances(ModuleClassDesc* desc, std::string_view name,
                                                 std::string_view category) {
  PropertyDesc* property = AddKinematicTransformProperty(desc, name, category);
  // A part factory that is already set wins over this one.
  if (property != nullptr && property->createPart == nullptr) SetKinematicInstanceFactory(property);
  return property;
}

PropertyDesc* AddKinematicTransformComponent(ModuleClassDesc* desc, std::string_view name, std::string_view category) {
  PropertyDesc* property = AddKinematicTransformWithInstances(desc, name, category);
  if (property == nullptr) return nullptr;
  // No transform-holder key is registered in the program: the key has no parent.
  if (!g_kinematicKey.IsSet()) desc->Types()->Register(&g_kinematicKey, nullptr);
  if (property->typeKey == nullptr) property->typeKey = &g_kinematicKey;
  return property;
}

// Replaces whatever factories the property has, unlike the layered functions above, which fill
// only empty slots for the part factory and the type key.
void SetKinematicDescriptorFactories(PropertyDesc* property) {
  if (property == nullptr) return;
  property->create = &NewKinematicDescriptor;
  property->copy = &CopyKinematicDescriptor;
}

void SetKinematicInstanceFactory(PropertyDesc* property) {
  if (property != nullptr) property->createPart = &NewKinematicPart;
}

// Can be called repeatedly: once the class name is listed, further calls change nothing and still
// return true.
bool RegisterKinematicTransform() {
  ModuleClassDesc* desc = GetModuleClassDesc();
  // A listed name keeps its first property as it is.
  if (desc->FindProperty(KinematicTransformClassName) != nullptr) return true;
  AddKinematicTransformComponent(desc);
  return true;
}

}  // namespace engine
