/*
 * Drives a model's animation through a player that Bind creates and hangs on the model. Bind runs
 * on the start message or when a descriptor is set; it enters the component in the update job,
 * loads the descriptor's clips and may start one. Script-side calls find a clip by name, turn the
 * request into a player command and post a script event. Update, the per-frame step, advances the
 * player, moves the model by root motion, marks the entity and posts the events the player raised.
 * InitAnimatedModels has to come before the first Bind, since components join the job only if it
 * exists.
 */
#include "core/components/animated_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <random>

#include "core/components/component_messages.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

using platform::AnimationClip;
using platform::AnimationCommand;
using platform::AnimationPlayer;
using platform::ClipId;

constexpr const char* kTypeName = "AnimatedModelDescriptor";
constexpr const char* kCategory = "animation";
// The braces are filled in order, so LogUnknown passes the clip name first, then the owner's name,
// then its type.
constexpr LogSite kUnknownClip(5, "animation", "clip {} not found on {} ({})");
constexpr LogSite kNoDefaultClip(5, "animation", "{} ({}) has no clip to play at start");
constexpr LogSite kNotPlainClip(5, "animation", "{} names a part of a clip; stop takes whole clips");

// Null until a test is installed, and Update treats null as not visible: until then only
// components whose descriptor sets updateWhenHidden advance.
std::atomic<ModelVisibilityTest> g_visibility{nullptr};

// Gives a value from 0 up to but not including 1. Each thread has its own generator, seeded once
// on first use, so concurrent callers share no generator state and need no lock.
float DefaultRandom() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}
std::atomic<UnitRandom> g_random{&DefaultRandom};

// Null before InitAnimatedModels and after ShutdownAnimatedModels. Bind, QueueRemoval and the
// destructor test it, so a component may outlive the job.
ObjectRegistry<AnimatedModelComponent>* g_job = nullptr;
EntityWorld* g_altWorld = nullptr;
PropertyDesc* g_type = nullptr;

// The handle table stores clips as void pointers; this restores the type so the right destructor
// runs. It pairs with the new in AddClip.
void ReleaseClip(void* clip) { delete static_cast<AnimationClip*>(clip); }

// The view borrows the owner's own name, so use it at once, as the log calls do, and don't store
// it.
std::string_view OwnerName(const RefHolderBase* part) {
  const CompositeObject* owner = part->Owner();
  return owner != nullptr ? owner->GetName().View() : std::string_view("none");
}
// Falls back to "object" when the owner, its descriptor or the descriptor's type record is absent,
// so a log line has text in that place in each case.
std::string_view OwnerTypeName(const RefHolderBase* part) {
  const DescriptorBase* d = part->Owner() != nullptr ? part->Owner()->descriptor.GetAs<DescriptorBase>() : nullptr;
  const PropertyDesc* type = TypeRecordOf(d);
  return type != nullptr ? type->name.View() : std::string_view("object");
}

// The owner's model object part (through the layout, else by a scan of
// objects put together without one).
ModelObject* OwnerModelObject(const CompositeObject* owner) {
  if (owner == nullptr) return nullptr;
  for (int32_t i = 0; i < owner->PartCount(); ++i) {
    if (auto* part = dynamic_cast<ModelObject*>(owner->PartAt(i))) return part;
  }
  return nullptr;
}
// Asks the object for its model first and scans the parts only if that gives nothing. Null means
// the object has no model yet, which Bind takes as nothing to do.
ModelInstance* OwnerModel(const CompositeObject* owner) {
  if (owner == nullptr) return nullptr;
  if (ModelInstance* model = owner->GetModelInstance()) return model;
  ModelObject* part = OwnerModelObject(owner);
  return part != nullptr ? part->model : nullptr;
}
// Prefers the object's transform holder; a model object part serves as the holder only when there
// is none. The result can be null, so callers test it before setting flags or a world.
Entity* OwnerEntity(const CompositeObject* owner) {
  TransformHolder* holder = owner != nullptr ? ObjectTransformHolder(owner) : nullptr;
  if (holder == nullptr) holder = OwnerModelObject(owner);
  return holder != nullptr ? holder->GetEntity() : nullptr;
}

// Returns true whether or not the object has an animated model, so objects without one simply pass
// through. Only the first such part is bound.
bool ModelBindHandler(CompositeObject* object, void*) {
  if (AnimatedModelComponent* c = FindAnimatedModel(object)) c->Bind();
  return true;
}
bool ModelEndHandler(CompositeObject* object, void*) {
  if (AnimatedModelComponent* c = FindAnimatedModel(object)) c->QueueRemoval();
  return true;
}

// The casts give null for a null pointer or another descriptor type, and then nothing is copied
// and the result is false.
bool CopyDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<AnimatedModelDescriptor*>(to);
  const auto* source = dynamic_cast<const AnimatedModelDescriptor*>(from);
  return target != nullptr && source != nullptr && AnimatedModelDescriptor::CopyFrom(target, source);
}

}  // namespace

// ---- Descriptor ------------------------------------------------------------------

DescriptorBase* AnimatedModelDescriptor::Create() { return new AnimatedModelDescriptor(); }

bool AnimatedModelDescriptor::CopyFrom(AnimatedModelDescriptor* to, const AnimatedModelDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  // Without this test a self-copy would empty clipSet below and then copy the empty list back.
  if (to == from) return true;
  // The old clips go first: a handle's last count deletes its clip.
  for (ClipEntry& entry : to->clipSet) entry.clip.Reset();
  to->clipSet.clear();
  DescriptorBase::CopyFrom(to, from);
  // The entries hold handles, so this copies handles and not the clip data behind them.
  to->clipSet = from->clipSet;
  to->applyRootMotion = from->applyRootMotion;
  to->autoPlay = from->autoPlay;
  to->autoPlayMode2 = from->autoPlayMode2;
  to->noUpdateJob = from->noUpdateJob;
  to->updateWhenHidden = from->updateWhenHidden;
  to->autoPlayClip = from->autoPlayClip;
  to->randomStart = from->randomStart;
  return true;
}

// Stores a heap copy of the clip behind a counted handle, so the caller's clip may go afterwards.
// Entries are appended without looking for an equal key: adding the same key twice leaves two
// entries, and Bind gives the player both.
void AnimatedModelDescriptor::AddClip(int64_t key, const AnimationClip& clip) {
  platform::VmHandleTable* table = platform::GetVmHandleTable();
  const int32_t index = table->Acquire(new AnimationClip(clip), &ReleaseClip);
  ClipEntry entry;
  entry.key = key;
  entry.clip = platform::VmHandle::Adopt(table, index);
  clipSet.push_back(static_cast<ClipEntry&&>(entry));
}

// ---- Component -------------------------------------------------------------------

AnimatedModelComponent::~AnimatedModelComponent() {
  // Tests listed_ and not inUpdateJob, because QueueRemoval clears inUpdateJob at once while the
  // job may still hold this pointer until it applies the removal.
  if (listed_ != 0 && g_job != nullptr) g_job->Forget(this);
}

// Returns null when memory runs out instead of throwing.
RefHolderBase* AnimatedModelComponent::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) AnimatedModelComponent();
}

// Null when there is no descriptor or it is of another type. Callers then use defaults: the
// component still joins the job, root motion and random start are off, and a hidden model isn't
// updated.
const AnimatedModelDescriptor* AnimatedModelComponent::Model() const {
  return dynamic_cast<const AnimatedModelDescriptor*>(Descriptor());
}

// Looked up through the live model on each call and not kept in the component. Null before Bind or
// once the model is gone, so callers test it first.
AnimationPlayer* AnimatedModelComponent::Player() const {
  ModelInstance* live = LiveModel();
  return live != nullptr ? live->animationPlayer : nullptr;
}

// Does nothing if the owner has no model. The order matters further down: the player must be on
// the model and hold its clips before PlayClip runs, because PlayClip fetches both through
// Player().
void AnimatedModelComponent::Bind() {
  // 1.
  ModelInstance* found = OwnerModel(Owner());
  if (found == nullptr) return;
  model = found;
  modelRef.Assign(found);
  if (ScriptObject* self = scriptObject.Get(); self != nullptr && !self->IsDestroyed()) scriptSelf.Assign(self);
  // 2.
  if (Entity* entity = OwnerEntity(Owner()); entity != nullptr && g_altWorld != nullptr) {
    entity->SetWorld(g_altWorld, false);
  }
  // 3.
  auto* player = new AnimationPlayer(model);
  // The model carries the player from here on, and Player() reads it back from there.
  model->SetAnimationPlayer(player);
  const AnimatedModelDescriptor* d = Model();
  // 4.
  if ((d == nullptr || d->noUpdateJob == 0) && g_job != nullptr) {
    // A removal still posted (an earlier end, or the rebinding of a new
    // descriptor) would take the new entry out again: drop it first.
    g_job->Forget(this);
    g_job->Add(this, true);
    // The two flags part ways later: inUpdateJob says the component wants updates, listed_ says
    // the job may still hold its pointer.
    inUpdateJob = 1;
    listed_ = 1;
  }
  // Without a descriptor the component stays in the job with an empty player; no clips are loaded
  // and nothing starts.
  if (d == nullptr) return;
  // 5.
  for (const AnimatedModelDescriptor::ClipEntry& entry : d->clipSet) {
    if (entry.clip.IsNull()) continue;
    if (auto* clip = static_cast<const AnimationClip*>(entry.clip.table->TargetOf(entry.clip.index))) {
      player->AddClip(*clip);
    }
  }
  // 6.
  if (d->applyRootMotion != 0) model->SetUpdateMode(1, false);
  // 7.
  if (d->autoPlay == 0) return;
  // A named clip must exist or nothing starts. With no name, clip 0 is used, but only if its flags
  // allow automatic play; otherwise a log line is written and the model stays still.
  ClipId clip;
  if (!d->autoPlayClip.Empty()) {
    clip = player->FindClip(d->autoPlayClip.View());
    if (!clip.IsValid()) {
      LogUnknown(d->autoPlayClip.View());
      return;
    }
  } else {
    const AnimationClip* first = player->Clip(0);
    if (first == nullptr || (first->flags & platform::ClipAutoPlayable) == 0) {
      kNoDefaultClip.Log({OwnerName(this), OwnerTypeName(this)});
      return;
    }
    clip.clip = 0;
  }
  // Start time 0 lets PlayClip apply the descriptor's random start. Modes 2 and 1 are the ones
  // PlayModeFromText gives for "blend" and "restart".
  PlayClip(clip, 0.0f, d->autoPlayMode2 != 0 ? 2 : 1);
}

// Reads noUpdateJob from the current descriptor, since a component with it set was not added by
// Bind. SetDescriptor therefore calls this before it replaces the descriptor.
void AnimatedModelComponent::QueueRemoval() {
  const AnimatedModelDescriptor* d = Model();
  if ((d != nullptr && d->noUpdateJob != 0) || model == nullptr || g_job == nullptr) return;
  // A component that already left (a second end) posts nothing more.
  if (inUpdateJob == 0) return;
  g_job->Remove(this, false);
  inUpdateJob = 0;
  // Listed until the removal is applied; a component that goes before then
  // is taken out by its destructor (listed_ stays set).
}

void AnimatedModelComponent::SetDescriptor(DescriptorRef descriptor) {
  // While the bound model is live and still the owner's, only the descriptor changes: the player,
  // its clips and what is playing stay. Otherwise the component leaves the job under the old
  // descriptor and binds anew under the new one.
  if (LiveModel() != nullptr && OwnerModel(Owner()) == LiveModel()) {
    RefHolderBase::SetDescriptor(static_cast<DescriptorRef&&>(descriptor));
    return;
  }
  QueueRemoval();
  RefHolderBase::SetDescriptor(static_cast<DescriptorRef&&>(descriptor));
  Bind();
}

void AnimatedModelComponent::LogUnknown(std::string_view name) const {
  kUnknownClip.Log({name, OwnerName(this), OwnerTypeName(this)});
}

// Drops the event when there is no script VM, no handle for the member or no script object to
// receive it. With fromUpdate set it doesn't touch scriptObject and posts through the weak
// reference stored earlier, so Bind or a script-side post must have set that first.
void AnimatedModelComponent::PostEvent(EventMember member, std::string_view text, int32_t value,
                                       bool fromUpdate) const {
  ScriptVm* vm = GetScriptVm();
  const uint32_t handle = AnimatedModelMemberHandles()[member];
  if (vm == nullptr || handle == InvalidMemberHandle) return;
  if (!fromUpdate) {
    // The script thread keeps the weak reference the updates post through
    // (a weak block is never made from a worker).
    ScriptObject* self = scriptObject.Get();
    if (self == nullptr || self->IsDestroyed()) return;
    // Assigned again only if the component's script object has changed since the last post.
    if (scriptSelf.Get() != self) scriptSelf.Assign(self);
  }
  if (scriptSelf.IsNull()) return;
  const ScriptEventValue values[2] = {ScriptEventValue::String(text), ScriptEventValue::Int(value)};
  // Only GenericEvent sends the integer along; for the other members value is ignored.
  PostScriptEventValues(&vm->EventQueue(), scriptSelf, handle, values, member == GenericEvent ? 2 : 1);
}

// Takes the script-thread path of PostEvent, so Update must call PostEvent itself with fromUpdate
// set.
void AnimatedModelComponent::Post(EventMember member, std::string_view text) const {
  PostEvent(member, text, 0, false);
}

// The match is exact and case-sensitive; other text, including an empty string, gives 0.
int32_t AnimatedModelComponent::PlayModeFromText(std::string_view text) {
  if (text == "blend") return 2;
  if (text == "restart") return 1;
  if (text == "queue") return 3;
  return 0;
}

// Gives a default id without a player and logs nothing, so it suits plain queries; callers that
// want a message call LogUnknown themselves.
ClipId AnimatedModelComponent::FindClip(std::string_view name) const {
  AnimationPlayer* player = Player();
  return player != nullptr ? player->FindClip(name) : ClipId{};
}

bool AnimatedModelComponent::HasClip(std::string_view name) const { return FindClip(name).IsValid(); }

// Does nothing without a player or for an id that names no clip. The layer is examined before the
// command goes out, while it still shows the clip about to be replaced.
void AnimatedModelComponent::PlayClip(ClipId id, float startTime, int32_t mode) {
  AnimationPlayer* player = Player();
  const AnimationClip* clip = player != nullptr ? player->Clip(id.clip) : nullptr;
  if (clip == nullptr) return;
  // 1.
  const AnimationPlayer::Layer* layer = player->LayerAt(clip->layer);
  // Counts as a replacement only when another clip holds the same layer and hasn't finished.
  // Restarting the same clip, or starting one after the last has ended, posts nothing.
  if (layer != nullptr && layer->clip >= 0 && layer->clip != id.clip && !layer->finished) {
    if (const AnimationClip* replaced = player->Clip(layer->clip)) Post(ClipReplaced, replaced->name);
  }
  // 2.
  const AnimatedModelDescriptor* d = Model();
  const float fraction = d != nullptr ? std::clamp(d->randomStart, 0.0f, 1.0f) : 0.0f;
  // An explicit start time wins; only one within StartTimeEpsilon of zero is randomised.
  if (fraction > 0.0f && std::fabs(startTime) < StartTimeEpsilon) {
    // The offset is a share of the clip's length. With randomStart 0.5, a clip from 2 to 6 and a
    // draw of 0.8, it is 0.8 * 0.5 * 4 = 1.6.
    startTime = g_random.load(std::memory_order_relaxed)() * fraction * (clip->end - clip->start);
  }
  // 3.
  AnimationCommand command;
  command.clip = id.clip;
  command.mode = mode;
  command.start = startTime;
  // The short command leaves blend and weight at their defaults; the full one sets both.
  if (player->IsQuickPlay(id.clip)) {
    command.kind = AnimationCommand::Kind::PlayShort;
  } else {
    command.kind = AnimationCommand::Kind::PlayFull;
    command.blend = FullPlayBlend;
    command.weight = 1.0f;
  }
  player->Command(command);
}

void AnimatedModelComponent::Play(std::string_view name, float startTime, std::string_view mode, bool updateNow) {
  const ClipId id = FindClip(name);
  if (!id.IsValid()) {
    LogUnknown(name);
    return;
  }
  PlayClip(id, startTime, PlayModeFromText(mode));
  if (updateNow) {
    // Lifts the suspension for this one Update so the new clip can show at once, then puts the old
    // value back. Update's other tests still hold, so a hidden model may stay unchanged. The step
    // is a normal one, of FrameDeltaTime times speed.
    const uint8_t was = suspended;
    suspended = 0;
    Update();
    suspended = was;
  }
}

void AnimatedModelComponent::Stop(std::string_view name) {
  AnimationPlayer* player = Player();
  if (player == nullptr) return;
  AnimationCommand command;
  // An empty name stops all clips, and the Stopped event then carries the empty name.
  if (name.empty()) {
    command.kind = AnimationCommand::Kind::StopAll;
  } else {
    const ClipId id = player->FindClip(name);
    if (!id.IsValid()) {
      LogUnknown(name);
      return;
    }
    // A part of -1 stands for the whole clip. An id that names a part is logged and refused, as
    // the command carries only the clip index.
    if (id.part != -1) {
      kNotPlainClip.Log({name});
      return;
    }
    command.kind = AnimationCommand::Kind::Stop;
    command.clip = id.clip;
  }
  player->Command(command);
  Post(Stopped, name);
}

// An unknown name is simply false and isn't logged.
bool AnimatedModelComponent::IsClipPlaying(std::string_view name) const {
  AnimationPlayer* player = Player();
  if (player == nullptr) return false;
  const ClipId id = player->FindClip(name);
  return id.IsValid() && player->IsPlaying(id.clip);
}

// Looks at layer 0 only, so clips on other layers are not seen here or by the progress, time and
// name getters. The index is written only when the layer holds a clip; otherwise the caller's
// value stays.
const AnimationClip* AnimatedModelComponent::CurrentClip(int32_t* index) const {
  AnimationPlayer* player = Player();
  const AnimationPlayer::Layer* layer = player != nullptr ? player->LayerAt(0) : nullptr;
  if (layer == nullptr || layer->clip < 0) return nullptr;
  if (index != nullptr) *index = layer->clip;
  return player->Clip(layer->clip);
}

// True guarantees that a player exists, which Pause and Resume rely on. An empty name picks layer
// 0's clip and fails silently if there is none; an unknown name fails with a log line.
bool AnimatedModelComponent::NamedOrCurrentClip(std::string_view name, ClipId* id) const {
  AnimationPlayer* player = Player();
  if (player == nullptr) return false;
  if (name.empty()) return CurrentClip(&id->clip) != nullptr;
  *id = player->FindClip(name);
  if (!id->IsValid()) {
    LogUnknown(name);
    return false;
  }
  return true;
}

void AnimatedModelComponent::Pause(std::string_view name) {
  ClipId id;
  if (!NamedOrCurrentClip(name, &id)) return;
  AnimationPlayer* player = Player();
  PauseById(id);
  if (const AnimationClip* clip = player->Clip(id.clip)) Post(Paused, clip->name);
}

// Sends no command unless the clip is playing.
void AnimatedModelComponent::PauseById(ClipId id) {
  AnimationPlayer* player = Player();
  if (player == nullptr || !player->IsPlaying(id.clip)) return;
  AnimationCommand command;
  command.kind = AnimationCommand::Kind::Pause;
  command.clip = id.clip;
  player->Command(command);
}

void AnimatedModelComponent::Resume(std::string_view name, std::string_view mode) {
  ClipId id;
  if (!NamedOrCurrentClip(name, &id)) return;
  AnimationPlayer* player = Player();
  ResumeById(id, PlayModeFromText(mode));
  if (const AnimationClip* clip = player->Clip(id.clip)) Post(Resumed, clip->name);
}

// A clip that isn't playing is started from the beginning through PlayClip, so a random start and
// a ClipReplaced event can apply there too.
void AnimatedModelComponent::ResumeById(ClipId id, int32_t mode) {
  AnimationPlayer* player = Player();
  if (player == nullptr) return;
  if (!player->IsPlaying(id.clip)) {
    PlayClip(id, 0.0f, mode);
    return;
  }
  AnimationCommand command;
  command.kind = AnimationCommand::Kind::Resume;
  command.clip = id.clip;
  command.mode = mode;
  player->Command(command);
}

// The span between the clip's start and end, with speed not taken into account: a clip from 2 to 6
// gives 4 even at double speed. Without a player or a matching clip it is 0.
float AnimatedModelComponent::GetClipLength(std::string_view name) const {
  AnimationPlayer* player = Player();
  if (player == nullptr) return 0.0f;
  const AnimationClip* clip = player->Clip(player->FindClip(name).clip);
  return clip != nullptr ? clip->end - clip->start : 0.0f;
}

float AnimatedModelComponent::GetProgress() const {
  const AnimationClip* clip = CurrentClip(nullptr);
  // A clip with no length would divide by zero below, so it reports 0.
  if (clip == nullptr || !(clip->end > clip->start)) return 0.0f;
  // Player() and layer 0 need no test here: CurrentClip found its clip through both. For a clip
  // from 2 to 6 at time 5 the result is (5 - 2) / 4 = 0.75.
  const float t = Player()->LayerAt(0)->time;
  // LerpByKey of 0 and 1 between the clip's keys, clamped outside them.
  return std::clamp((t - clip->start) / (clip->end - clip->start), 0.0f, 1.0f);
}

// The layer's raw time, on the same scale as the clip's start and end: a clip from 2 to 6 reads 2
// at its beginning, not 0.
float AnimatedModelComponent::GetTime() const {
  if (CurrentClip(nullptr) == nullptr) return 0.0f;
  return Player()->LayerAt(0)->time;
}

// The view points into the clip's own name, so it must not be kept beyond the clip.
std::string_view AnimatedModelComponent::GetCurrentClipName() const {
  const AnimationClip* clip = CurrentClip(nullptr);
  return clip != nullptr ? std::string_view(clip->name) : GetEmptyText();
}

std::string_view AnimatedModelComponent::GetEmptyText() {
  // Static so that the returned view stays valid after the call.
  static const EngineString empty;
  return empty.View();
}

void AnimatedModelComponent::SetSpeed(float value) {
  // NaN falls to the lower bound.
  speed = value > SpeedMin ? std::min(value, SpeedMax) : SpeedMin;
}

namespace {
// Maps 0 to 1 onto the clip's span and clamps outside it: 0.25 of a clip from 2 to 6 is 3. The
// negated test also sends NaN to the start.
float FractionTime(const AnimationClip& clip, float fraction) {
  if (!(fraction > 0.0f)) return clip.start;
  if (fraction >= 1.0f) return clip.end;
  return clip.start + (clip.end - clip.start) * fraction;
}
}  // namespace

// Works on layer 0's clip, or on clip 0 if that layer is empty. The change goes through the
// player's commands, whereas SetFraction sets the clip's time directly.
void AnimatedModelComponent::Seek(float fraction, bool startIfStopped) {
  AnimationPlayer* player = Player();
  if (player == nullptr) return;
  int32_t index = -1;
  const AnimationClip* clip = CurrentClip(&index);
  if (clip == nullptr) {
    index = 0;
    clip = player->Clip(0);
    if (clip == nullptr) return;
    // The play command has to be sent before the seek, so that the seek follows the start. Mode 3
    // is what PlayModeFromText gives for "queue".
    if (startIfStopped) {
      AnimationCommand play;
      play.kind = AnimationCommand::Kind::PlayShort;
      play.clip = index;
      play.mode = 3;
      player->Command(play);
    }
  }
  AnimationCommand seek;
  seek.kind = AnimationCommand::Kind::Seek;
  seek.clip = index;
  seek.time = FractionTime(*clip, fraction);
  player->Command(seek);
}

void AnimatedModelComponent::SetFraction(float fraction) {
  AnimationPlayer* player = Player();
  if (player == nullptr) return;
  int32_t index = -1;
  const AnimationClip* clip = CurrentClip(&index);
  if (clip == nullptr) {
    index = 0;
    clip = player->Clip(0);
    // With nothing on layer 0, clip 0's layer may not exist yet; it is ensured first so the time
    // has a place to go, and the call gives up if that fails.
    if (clip == nullptr || player->EnsureLayer(clip->layer, 0) == nullptr) return;
  }
  player->SetClipTime(index, FractionTime(*clip, fraction));
}

void AnimatedModelComponent::Update() {
  // 1.
  AnimationPlayer* player = Player();
  // This local hides the member of the same name, so the rest of the function works on the live
  // model.
  ModelInstance* model = LiveModel();
  if (model == nullptr || (model->flags & DisabledModelFlag) != 0 || suspended != 0 || player == nullptr) return;
  const AnimatedModelDescriptor* d = Model();
  const bool rootMotion = d != nullptr && d->applyRootMotion != 0;
  // 2.
  if (d == nullptr || d->updateWhenHidden == 0) {
    const ModelVisibilityTest visible = g_visibility.load(std::memory_order_acquire);
    // The flag test comes first, so the installed visibility test is called only for models not
    // already flagged hidden.
    if ((model->flags & HiddenModelMask) != 0 || visible == nullptr || !visible(model)) return;
  }
  // 3.
  const bool posed = player->Advance(FrameDeltaTime * speed, 1.0f);
  Entity* entity = OwnerEntity(Owner());
  auto applyRootMotion = [&] {
    if (!rootMotion || !player->HasRootMotion()) return;
    Matrix4 world = model->WorldMatrix();
    const Float3 delta = player->RootMotion();
    // Row 3 of the matrix holds the translation, so the delta shifts the model in world space and
    // leaves rotation and scale alone.
    world.m[3][0] += delta.x;
    world.m[3][1] += delta.y;
    world.m[3][2] += delta.z;
    model->SetWorldMatrix(world);
  };
  // 4.
  if (rootMotion && player->HasRootMotion()) {
    applyRootMotion();
    if (posed && entity != nullptr) entity->SetFlagBits(MatrixChangedMark);
  }
  // 5.
  if (posed && entity != nullptr) entity->SetFlagBits(PoseChangedMark);
  // 6.
  for (const platform::AnimationEventRecord& event : player->Events()) {
    std::string_view name = event.name;
    // An event without a name of its own goes out under its clip's name, and is dropped if that
    // clip can't be found.
    if (name.empty()) {
      const AnimationClip* clip = player->Clip(event.clip);
      if (clip == nullptr) continue;
      name = clip->name;
    }
    switch (event.type) {
      case 27: PostEvent(Event27, name, 0, true); break;
      case 30: PostEvent(Event30, name, 0, true); break;
      case 31: PostEvent(Event31, name, 0, true); break;
      // Other types share one script member, told apart by the number, which is the type plus one:
      // type 4 arrives as 5.
      default: PostEvent(GenericEvent, name, event.type + 1, true); break;
    }
  }
  // 7.
  if (!posed) return;
  if (entity != nullptr) entity->SetFlagBits(MatrixChangedMark);
  // The root motion was applied once above; the pose's second pass would
  // move the model by the same delta again.
  for (int32_t finished : player->FinishedClips()) {
    if (const AnimationClip* clip = player->Clip(finished)) PostEvent(ClipFinished, clip->name, 0, true);
  }
  // Sent last, once the finished clips have been read and reported.
  AnimationCommand done;
  done.kind = AnimationCommand::Kind::FrameDone;
  player->Command(done);
}

// ---- Module ----------------------------------------------------------------------

uint32_t* AnimatedModelMemberHandles() {
  // Until a handle is filled in, PostEvent drops events for that member. The array is sized by
  // EventMemberCount, so a new member needs an entry here too; one left out would start at 0.
  static uint32_t handles[AnimatedModelComponent::EventMemberCount] = {
      InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle,
      InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle, InvalidMemberHandle};
  return handles;
}

// The release store pairs with the acquire load in Update, so whatever the test needs, if set up
// before this call, is visible to the thread that runs it.
void SetModelVisibilityTest(ModelVisibilityTest test) { g_visibility.store(test, std::memory_order_release); }
ModelVisibilityTest GetModelVisibilityTest() { return g_visibility.load(std::memory_order_acquire); }
void SetAnimatedModelRandom(UnitRandom random) {
  // Null brings the default generator back, so PlayClip can call through the pointer without a
  // test.
  g_random.store(random != nullptr ? random : &DefaultRandom, std::memory_order_relaxed);
}

// Returns the first matching part in part order, or null.
AnimatedModelComponent* FindAnimatedModel(const CompositeObject* object) {
  if (object == nullptr) return nullptr;
  for (int32_t i = 0; i < object->PartCount(); ++i) {
    if (auto* part = dynamic_cast<AnimatedModelComponent*>(object->PartAt(i))) return part;
  }
  return nullptr;
}

void RegisterAnimatedModelHandlers(MessageHandlerTable* table) {
  // Handlers are inserted only if MarkClass accepts the class for this table.
  if (table == nullptr || !table->MarkClass(GetAnimatedModelClassBit())) return;
  table->Insert(ComponentStartMessageKind(), 1000, &ModelBindHandler);
  table->Insert(ComponentEndMessageKind(), 10000, &ModelEndHandler);
}

PropertyDesc* GetAnimatedModelType() { return g_type; }

// Each piece is created only if it is still null, so a repeated call keeps what exists. The result
// reports only whether the type was declared.
bool InitAnimatedModels() {
  if (g_type == nullptr) {
    // Static because its address is handed to the type declaration.
    static TypeKey key;
    g_type = DeclarePartType(nullptr, kTypeName, kCategory,
                             {&AnimatedModelDescriptor::Create, &CopyDescriptor, &AnimatedModelComponent::CreatePart,
                              &key, GetModuleTypeKey()});
  }
  if (g_job == nullptr) {
    g_job = new ObjectRegistry<AnimatedModelComponent>(&AnimatedModelComponent::UpdateItem, "", -1);
    // The two settings of the job, taken as the module starts: the
    // components' updates are timed and grouped by cost, and the job's
    // instances run at the boosted thread priority.
    g_job->measureCost = AnimationJobOption.Value() ? 1 : 0;
    g_job->boostPriority = BoostAnimationJobPriority.Value() ? 1 : 0;
  }
  // The update job is also the engine's shared job: the modules that feed
  // poses (input, timelines, spring bones, the session) order their jobs
  // before it and the physics step after it, through the engine hook.
  if (g_job != nullptr) SetSharedReplicatedJob(g_job);
  if (g_altWorld == nullptr) {
    g_altWorld = new EntityWorld("", -1);
    if (DefaultEntityWorld != nullptr) DefaultEntityWorld->AddSubWorld(g_altWorld);
  }
  return g_type != nullptr;
}

// The world leaves its parent before it is deleted, so the parent keeps no pointer to it. g_type
// stays, and a later InitAnimatedModels reuses it while making a new job and world.
void ShutdownAnimatedModels() {
  if (g_altWorld != nullptr) {
    if (DefaultEntityWorld != nullptr) DefaultEntityWorld->RemoveSubWorld(g_altWorld);
    delete g_altWorld;
    g_altWorld = nullptr;
  }
  // The hook only points at the job: it is cleared, never deleted through.
  if (GetSharedReplicatedJob() == g_job) SetSharedReplicatedJob(nullptr);
  delete g_job;
  g_job = nullptr;
}

ObjectRegistry<AnimatedModelComponent>* GetAnimatedModelJob() { return g_job; }
EntityWorld* GetAltWorld() { return g_altWorld; }
bool HasAltWorld() { return g_altWorld != nullptr; }

}  // namespace engine
