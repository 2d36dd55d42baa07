/*
 * Connects one object to one trigger volume and to the script events that volume raises. Creation
 * builds a placement and attaches either a scene volume or an owned one filled by the shape
 * source; destruction and the destructor both go through the same detach step. The volume id held
 * here is the link to the manager: it is -1 while unregistered, and the manager's enter and leave
 * calls come back through the overridden methods, which queue script events and log them. Disable
 * and Enable move a clamped counter whose changes between zero and positive drop or take that id.
 * The handlers at the top let messages and attachment requests addressed to an object reach its
 * component.
 */
#include "core/objects/volumes/volume_component.h"

#include <algorithm>
#include <new>

#include "core/entity/entity.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_registries.h"
#include "core/objects/volumes/volume_types.h"
#include "core/objects/volumes/volume_module.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"

namespace engine {

VolumeComponent* FindVolumeComponent(CompositeObject* object) {
  return object != nullptr ? object->FindPartAs<VolumeComponent>(GetVolumeDescriptorTypeKey()) : nullptr;
}

namespace {

constexpr LogSite kNoSelector(3, "volumes", "volume of '{}' has no selector");
constexpr LogSite kDisabled(3, "volumes", "volume of '{}' disabled (count {})");
constexpr LogSite kEnabled(3, "volumes", "volume of '{}' enabled (count {})");
constexpr LogSite kFirstEntered(3, "volumes", "first source entered the volume of '{}'");
constexpr LogSite kLastLeft(3, "volumes", "last source left the volume of '{}'");
constexpr LogSite kEntered(3, "volumes", "volume of '{}': '{}' entered");
constexpr LogSite kLeft(3, "volumes", "volume of '{}': '{}' left");

// The volume's float parameter in a placement's properties.
constexpr const char* kSizeKey = "size";

// A reference can still hold an object that has already been destroyed, so being non-null is not
// enough.
bool Alive(const ScriptRef& ref) { return ref.Get() != nullptr && !ref.Get()->IsDestroyed(); }

ScriptEventQueue* EventQueue() {
  ScriptVm* vm = GetScriptVm();
  return vm != nullptr ? &vm->EventQueue() : nullptr;
}

// An object without a volume component lets the run go on.
bool HandleVolumeComponentMessage(CompositeObject* object, void* argument) {
  VolumeComponent* part = FindVolumeComponent(object);
  return part == nullptr || part->HandleMessage(object, argument);
}

// The handler table is shared by every object class: an object without a
// volume component leaves the request (and its candidate) to the other
// creators. Otherwise the candidate's count is taken and given back. An
// answer of another class already in the result is left as it is: the
// component only retargets its own kind.
bool HandleVolumeAttachmentRequest(CompositeObject* object, void* argument) {
  auto* request = static_cast<CreateAttachmentRequest*>(argument);
  VolumeComponent* part = FindVolumeComponent(object);
  // This test comes before the candidate is adopted, so an object without the component leaves the
  // request untouched.
  if (request == nullptr || part == nullptr) return true;
  AttachmentRef offered = AttachmentRef::Adopt(request->candidate);
  // The count now belongs to the local reference, which gives it back on whichever return is
  // taken. Leaving the pointer in the request would give the same count two owners.
  request->candidate = nullptr;
  if (request->out == nullptr) return true;
  AttachmentRef* out = request->out;
  if (*out && dynamic_cast<VolumeAttachment*>(out->Get()) == nullptr) return true;
  // With no candidate, a volume attachment already in the result is offered instead, so it is
  // retargeted rather than replaced by a new one.
  if (!offered && *out) offered = *out;
  AttachmentRef made = part->CreateAttachment(std::move(offered));
  // A failed creation leaves an earlier result in place.
  if (made) *out = std::move(made);
  return true;
}

}  // namespace

void VolumeComponent::RegisterHandlers(MessageHandlerTable* table) {
  TransformHolder::RegisterHandlers(table);
  const PartHandler handlers[] = {
      {GetTransformMessageKind(), &HandleVolumeComponentMessage},
      {GetCreateAttachmentMessageKind(), &HandleVolumeAttachmentRequest},
  };
  // The last argument is the length of the array above and has to grow with it.
  RegisterPartClassHandlers(table, GetVolumeComponentClassBit(), handlers, 2);
}

bool VolumeComponent::HandleMessage(CompositeObject*, void*) { return true; }

// One handle per event, shared by all components and returned by reference so that the script
// class registration can write it. A new enumerator needs its own InvalidMemberHandle in the list,
// since a missing initializer would be zero. Count itself is not a valid argument: it indexes one
// past the end.
uint32_t& VolumeEventMember(VolumeEvent event) {
  static uint32_t handles[static_cast<int32_t>(VolumeEvent::Count)] = {
      InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle,
      InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle};
  return handles[static_cast<int32_t>(event)];
}

// Running this after OnDestroy does nothing more: the id is then -1, the volume pointer null and
// the ownership flag false.
VolumeComponent::~VolumeComponent() { DetachVolume(); }

const VolumeDescriptor* VolumeComponent::Descriptor() const {
  // A descriptor of another class gives null just as a missing one does, and the callers then use
  // their fallback values.
  return dynamic_cast<const VolumeDescriptor*>(descriptor.GetAs<DescriptorBase>());
}

const EngineString& VolumeComponent::OwnerName() const {
  // The function returns a reference, so the empty name must outlive the call.
  static const EngineString empty;
  return owner != nullptr ? owner->GetName() : empty;
}

void VolumeComponent::Register(uint32_t flag) {
  (void)flag;  // the manager's interning takes no flag
  VolumeManager* manager = GetVolumeManager();
  volumeId = manager != nullptr ? manager->RegisterVolume(this) : int16_t{-1};
}

// The id is cleared even when the manager no longer exists, so a second call has no effect.
// `notify` is passed on to the manager; detaching uses false, disabling uses the descriptor's
// flag.
void VolumeComponent::Unregister(bool notify) {
  VolumeManager* manager = GetVolumeManager();
  if (volumeId != -1 && manager != nullptr) manager->UnregisterVolume(volumeId, notify);
  volumeId = -1;
}

void VolumeComponent::SetDescriptor(DescriptorRef newDescriptor) {
  TransformHolder::SetDescriptor(newDescriptor);
  const VolumeDescriptor* d = Descriptor();
  // Before a volume is attached there is nothing to update; AttachVolume reads the size from the
  // descriptor later.
  if (volume == nullptr || d == nullptr) return;
  volume->height = d->size;
  volume->Commit();
  VolumeManager* manager = GetVolumeManager();
  if (volumeId != -1) {
    if (manager != nullptr) manager->RefreshVolume(volumeId);
  } else if (disableCount == 0) {
    Register(1);
  }
}

bool VolumeComponent::OnCreate(const SpawnRecord* spawn) {
  TransformHolder::OnCreate(spawn);
  VolumePlacement placement;
  placement.name = OwnerName();
  if (spawn != nullptr && spawn->placement != nullptr) placement.transform = *spawn->placement;
  AttachVolume(placement, 0);
  return true;
}

void VolumeComponent::OnDestroy() {
  DetachVolume();
  TransformHolder::OnDestroy();
}

// Expects no volume to be attached, because the pointer and the ownership flag are overwritten
// without freeing anything; SetShapeSource detaches first for this reason. Returns true even when
// neither the scene nor a shape source supplies a volume.
bool VolumeComponent::AttachVolume(const VolumePlacement& placement, uint32_t flag) {
  const VolumeDescriptor* d = Descriptor();
  disableCount = d != nullptr ? d->deferRegistration : 0;
  // The scene's volume takes precedence, so a shape source is used only when the lookup finds
  // nothing.
  if (EngineVolume* found = FindSceneVolume(placement, flag)) {
    volume = found;
    ownsVolume = false;
  } else if (VolumeShapeSource* source = ShapeSource()) {
    volume = new EngineVolume();
    ownsVolume = true;
    source->Fill(volume);
    volume->transform = placement.transform;
  }
  if (volume == nullptr) return true;
  const float size = d != nullptr ? d->size : VolumeDescriptor().size;
  // The placement's own property wins over the descriptor's size, which wins over the default
  // descriptor's. With a descriptor size of 4 and a property of 6 the height is 6. A borrowed
  // volume gets this height too.
  volume->height = placement.properties.GetFloat(kSizeKey, size);
  volume->Commit();
  // With deferRegistration at 1 the volume stays out of the manager here, and one Enable call
  // (with valueB at 0) brings the count to 0 and registers it.
  if (disableCount == 0) Register(0);
  if (d == nullptr || d->Selector() == nullptr) kNoSelector.Log({OwnerName().View()});
  if (d != nullptr) {
    std::vector<uint64_t> keys;
    keys.reserve(d->groups.size());
    // The address of the text serves as the key, which works because equal interned strings share
    // one address.
    for (const InternedString& group : d->groups) keys.push_back(reinterpret_cast<uintptr_t>(group.CStr()));
    if (VolumeManager* manager = GetVolumeManager()) manager->AddToGroups(this, keys);
  }
  // Kept for borrowed volumes as well: GetGroundTriangles inverts this matrix, not the volume's
  // own.
  transform = placement.transform;
  return true;
}

void VolumeComponent::DetachVolume() {
  // The manager has to let go first, since its calls to Contains and GetBounds read the volume
  // that may be freed below.
  Unregister(false);
  if (ownsVolume) {
    delete volume;
    ownsVolume = false;
  }
  volume = nullptr;
}

void VolumeComponent::SetShapeSource(VolumeShapeSource* source) {
  // Exchanging one source for another refills the owned volume in place, so the id and the disable
  // count survive. Going from no source, or to none, takes the longer path below, which attaches
  // anew and restarts the count from the descriptor.
  if (shapeSource && source != nullptr) {
    shapeSource.Assign(source);
    ReapplyVolume();
    return;
  }
  DetachVolume();
  shapeSource.Assign(source);
  VolumePlacement placement;
  placement.name = OwnerName();
  Matrix4 world;
  if (GetTransform(&world)) placement.transform = world;
  AttachVolume(placement, 0);
}

void VolumeComponent::ReapplyVolume() {
  // A borrowed volume belongs to the scene and is never refilled or moved from here.
  if (!ownsVolume || volume == nullptr) return;
  if (VolumeShapeSource* source = ShapeSource()) source->Fill(volume);
  const VolumeDescriptor* d = Descriptor();
  volume->height = d != nullptr ? d->size : volume->height;
  volume->transform = transform;
  // Committed only after shape, height and transform are all written, and before the manager is
  // told that the volume changed.
  volume->Commit();
  if (VolumeManager* manager = GetVolumeManager()) manager->MarkVolumeDirty(volumeId);
}

void VolumeComponent::OnEntityTransformUpdate(const TransformChange* change) {
  TransformHolder::OnEntityTransformUpdate(change);
  const Entity* entity = GetEntity();
  // Without the flag the move is not passed on to the volume, even though the holder's own update
  // has already run.
  if (change == nullptr || entity == nullptr || (entity->Flags() & Entity::PushDirtyToChildren) == 0) return;
  ApplyTransformChange(change->newWorld, true, change->oldWorld);
}

void VolumeComponent::ApplyTransformChange(const Matrix4* newWorld, bool, const Matrix4*) {
  if (newWorld != nullptr && ownsVolume) SetVolumeTransform(*newWorld);
}

void VolumeComponent::SetVolumeTransform(const Matrix4& matrix) {
  // Stored first because ReapplyVolume copies this member into the volume.
  transform = matrix;
  ReapplyVolume();
}

void VolumeComponent::Raise(VolumeEvent event) const {
  const uint32_t member = VolumeEventMember(event);
  // Before the script class is bound, or once the script object is gone, the event is dropped; the
  // callers still write their log lines.
  if (!Alive(scriptObject) || member == InvalidMemberHandle) return;
  PostScriptEvent(EventQueue(), scriptObject.Get(), member);
}

// Steps the count up, clamped to valueA, and acts only on the step from 0. With valueA at 2, the
// first call gives 1 and unregisters, the second gives 2 silently, and a third stays at 2; two
// Enable calls are then needed. With valueA at 0 the count cannot leave 0, so nothing happens.
void VolumeComponent::Disable() {
  const VolumeDescriptor* d = Descriptor();
  const int32_t upper = d != nullptr ? d->valueA : 1;
  const int32_t old = disableCount;
  disableCount = std::min(old + 1, upper);
  if (old != 0 || disableCount <= 0) return;
  // Queued before unregistering, so script sees this event ahead of any leave events the manager
  // raises on the way out.
  Raise(VolumeEvent::Disabled);
  Unregister(d != nullptr && d->flag);
  const EngineString count = EngineString::FromInt(disableCount);
  kDisabled.Log({OwnerName().View(), count.View()});
}

// Steps the count down, clamped to valueB, and acts only on reaching 0 from above. A negative
// valueB lets extra calls be stored up: at -1, Enable on a count of 0 gives -1 without an event,
// the next Disable returns to 0 just as quietly, and only the one after that unregisters.
void VolumeComponent::Enable() {
  const VolumeDescriptor* d = Descriptor();
  const int32_t lower = d != nullptr ? d->valueB : 0;
  const int32_t old = disableCount;
  disableCount = std::max(old - 1, lower);
  if (old <= 0 || disableCount != 0) return;
  Raise(VolumeEvent::Enabled);
  Register(0);
  const EngineString count = EngineString::FromInt(disableCount);
  kEnabled.Log({OwnerName().View(), count.View()});
}

void VolumeComponent::OnFirstSourceEntered() {
  Raise(VolumeEvent::FirstSourceEntered);
  kFirstEntered.Log({OwnerName().View()});
}

void VolumeComponent::OnLastSourceLeft() {
  Raise(VolumeEvent::LastSourceLeft);
  kLastLeft.Log({OwnerName().View()});
}

void VolumeComponent::RaiseSourceEvent(VolumeEvent event, uint16_t source) const {
  // Unlike Raise, this also skips the log line when the script object is gone; an unbound member
  // still gets logged.
  if (!Alive(scriptObject)) return;
  VolumeManager* manager = GetVolumeManager();
  // The manager's source ids are signed, while its callbacks deliver them unsigned.
  const int16_t id = static_cast<int16_t>(source);
  CompositeObject* target = manager != nullptr ? manager->GetSourceTarget(id) : nullptr;
  const EngineString name = manager != nullptr ? manager->GetSourceName(id) : EngineString();
  const uint32_t member = VolumeEventMember(event);
  if (member != InvalidMemberHandle) {
    const ScriptEventValue values[] = {
        ScriptEventValue::String(name.View()),
        ScriptEventValue::Value(target != nullptr ? target->scriptObject.Get() : nullptr)};
    PostScriptEventValues(EventQueue(), scriptObject.Get(), member, values, 2);
  }
  (event == VolumeEvent::SourceEntered ? kEntered : kLeft).Log({OwnerName().View(), name.View()});
}

void VolumeComponent::OnSourceEntered(uint16_t source) { RaiseSourceEvent(VolumeEvent::SourceEntered, source); }
void VolumeComponent::OnSourceLeft(uint16_t source) { RaiseSourceEvent(VolumeEvent::SourceLeft, source); }

bool VolumeComponent::Contains(const Float3& position) const {
  return volume != nullptr && volume->Contains(position);
}

VolumeBox VolumeComponent::GetBounds() const { return volume != nullptr ? volume->Bounds() : VolumeBox{}; }

const VolumeSelector* VolumeComponent::GetSelector() const {
  const VolumeDescriptor* d = Descriptor();
  return d != nullptr ? d->Selector() : nullptr;
}

EngineString VolumeComponent::GetVolumeName() const { return OwnerName(); }

// Tests where the object is now, by geometry, whether or not the manager tracks it; IsObjectInside
// asks for the manager's record instead.
bool VolumeComponent::ContainsObject(CompositeObject* object) const {
  if (object == nullptr || volume == nullptr) return false;
  TransformAttachment* root = NewObjectAttachment(object, "");
  if (root == nullptr) return false;
  Matrix4 matrix;
  // The matrix is read only if the evaluation succeeded, and the temporary attachment is released
  // on both outcomes.
  const bool inside = root->Evaluate(&matrix) && Contains(matrix.GetTranslation());
  TransformAttachment::Release(root);
  return inside;
}

bool VolumeComponent::ContainsVectorObject(const ScriptRef& vector) const {
  Float3 point;
  // The order matters: the reference is checked before it is read, and the point is used only once
  // it has been filled.
  return Alive(vector) && ReadScriptVector3(vector, &point) && Contains(point);
}

bool VolumeComponent::IsObjectInside(const CompositeObject* object) const {
  const VolumeManager* manager = GetVolumeManager();
  return manager != nullptr && manager->IsObjectInside(object, volumeId);
}

int32_t VolumeComponent::CountSourcesInside() const {
  const VolumeManager* manager = GetVolumeManager();
  return manager != nullptr ? manager->CountSourcesInside(volumeId) : 0;
}

void VolumeComponent::GetSourcesInside(std::vector<CompositeObject*>* out) const {
  out->clear();
  const VolumeManager* manager = GetVolumeManager();
  if (manager == nullptr) return;
  manager->CollectSourceTargets(volumeId, out);
  // Each collected pointer is dereferenced here, so the manager must supply non-null targets.
  out->erase(std::remove_if(out->begin(), out->end(),
                            [](CompositeObject* object) { return !Alive(object->scriptObject); }),
             out->end());
}

void VolumeComponent::GetGroundTriangles(std::vector<VolumeTriangle>* out) const {
  out->clear();
  if (volume == nullptr) return;
  Matrix4 inverse;
  // A matrix that can't be inverted, such as one with zero scale, leaves the list empty.
  if (!Matrix4::Invert(&inverse, transform)) return;
  const auto& m = inverse.m;
  for (VolumeTriangle t : volume->triangles) {
    for (Float2& p : t.points) {
      // Points are row vectors with the translation in row 3, and the second component of a Float2
      // is z; height is taken as 0, so row 1 drops out. For a placement moved by (10, 0, 5), the
      // inverse holds -10 and -5 there, and the point (12, 9) becomes (2, 4).
      p = Float2{p.x * m[0][0] + p.y * m[2][0] + m[3][0], p.x * m[0][2] + p.y * m[2][2] + m[3][2]};
    }
    out->push_back(t);
  }
}

// A reused attachment keeps the count that came in with `existing`. One of another kind is
// released when the parameter goes away, and a failed allocation gives an empty reference.
AttachmentRef VolumeComponent::CreateAttachment(AttachmentRef existing) {
  if (auto* attachment = dynamic_cast<VolumeAttachment*>(existing.Get())) {
    attachment->Follow(this);
    return existing;
  }
  auto* attachment = new (std::nothrow) VolumeAttachment();
  if (attachment == nullptr) return AttachmentRef();
  attachment->Follow(this);
  return AttachmentRef::Adopt(attachment);
}

CompositeObject* VolumeAttachment::GetTargetObject() const {
  const VolumeComponent* component = Followed();
  return component != nullptr ? component->owner : nullptr;
}

Entity* VolumeAttachment::GetParentEntity() const {
  const VolumeComponent* component = Followed();
  return component != nullptr ? component->GetEntity() : nullptr;
}

bool VolumeAttachment::Update(Matrix4* out) const {
  const VolumeComponent* component = Followed();
  return component != nullptr && component->GetTransform(out);
}

}  // namespace engine
