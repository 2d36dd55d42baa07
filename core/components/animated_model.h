#pragma once
// The animated model component: the part of an object that plays the
// animation clips of the object's model. Binding makes the model's
// animation player, hands it the descriptor's clips, moves the object's
// entity into the animated entity group and joins the module's update job,
// which advances every listed component each frame. Animation events and
// state changes reach the script side as deferred calls of the members the
// component's script class declares.
//
// Threads: made, bound, driven and destroyed on the script thread; Update
// runs on the update job's workers and posts its events through a weak
// reference, so an event whose script object went first is dropped.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_part.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "platform/animplayer/animation_player.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

class EntityWorld;
class MessageHandlerTable;
class ModelInstance;
template <class T>
class ObjectRegistry;

class AnimatedModelDescriptor : public DescriptorBase {
 public:
  // A clip handed to the player; the handle's target is a platform::AnimationClip.
  struct ClipEntry {
    int64_t key = 0;
    platform::VmHandle clip;
  };

  static DescriptorBase* Create();
  // Empties `to`'s clips (dropping their counts), then copies the base, the
  // clips (a count each), the flags, the clip name and the fraction.
  static bool CopyFrom(AnimatedModelDescriptor* to, const AnimatedModelDescriptor* from);
  // A clip entry whose handle owns a copy of `clip`.
  void AddClip(int64_t key, const platform::AnimationClip& clip);

  std::vector<ClipEntry> clipSet;
  uint8_t applyRootMotion = 0;
  uint8_t autoPlay = 0;
  uint8_t autoPlayMode2 = 0;
  uint8_t noUpdateJob = 0;
  uint8_t updateWhenHidden = 0;
  EngineString autoPlayClip;
  float randomStart = 0.0f;
};

class AnimatedModelComponent : public RefHolderBase {
 public:
  static constexpr float SpeedMin = 0.0f;
  static constexpr float SpeedMax = 10.0f;
  // A requested start time below this counts as "from the start".
  static constexpr float StartTimeEpsilon = 1e-4f;
  static constexpr float FullPlayBlend = 0.2f;
  static constexpr uint32_t DisabledModelFlag = 0x20000;
  static constexpr uint32_t HiddenModelMask = 0x8001;
  static constexpr uint32_t PoseChangedMark = 0x801;
  static constexpr uint32_t MatrixChangedMark = 0x821;

  // Script members the component posts (name hashes) in the order of the
  // class's declared-member slots.
  enum EventMember : int32_t {
    GenericEvent = 0,  // 0xb0ad5602: name, type + 1
    Event27,           // 0x1a8aaa82
    Event30,           // 0x14b2b4c0
    ClipFinished,      // 0xd4b05a79
    Stopped,           // 0xd335b9f5
    Event31,           // 0x5f4c341d
    ClipReplaced,      // 0x6f83d4e0
    Paused,            // 0x861c7dd0
    Resumed,           // 0xb15db9f7
    EventMemberCount
  };

  AnimatedModelComponent() = default;
  // Leaves the update job at once (waiting for a running update), so the
  // job never runs a freed component.
  ~AnimatedModelComponent() override;

  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  const AnimatedModelDescriptor* Model() const;

  // Binding to the owner's model (the start message and a changed model).
  void Bind();
  // The end message: a deferred removal from the update job.
  void QueueRemoval();
  // A new descriptor: rebinds when the owner's model is no longer the bound one.
  void SetDescriptor(DescriptorRef descriptor) override;

  bool HasClip(std::string_view name) const;
  void Play(std::string_view name, float startTime, std::string_view mode, bool updateNow);
  void PlayClip(platform::ClipId clip, float startTime, int32_t mode);
  void Stop(std::string_view name);
  bool IsClipPlaying(std::string_view name) const;
  void Pause(std::string_view name);
  void Resume(std::string_view name, std::string_view mode);
  float GetClipLength(std::string_view name) const;
  float GetProgress() const;
  float GetTime() const;
  std::string_view GetCurrentClipName() const;
  // An empty text, whatever the component holds.
  static EngineString GetEmptyText() { return EngineString(); }
  void SetSpeed(float value);
  // Moves the clip of layer 0 (or the default clip) to a fraction of it.
  void Seek(float fraction, bool startIfStopped);
  // The script fraction setter: the same without the play command.
  void SetFraction(float fraction);
  platform::ClipId FindClip(std::string_view name) const;
  // The clip of the name, or layer 0's clip for an empty name; false (an
  // unknown name logged) when there is none.
  bool NamedOrCurrentClip(std::string_view name, platform::ClipId* id) const;
  void PauseById(platform::ClipId clip);
  void ResumeById(platform::ClipId clip, int32_t mode);

  // The update job's work.
  void Update();
  static void UpdateItem(AnimatedModelComponent* component) { component->Update(); }

  // Three literals give 2, 1 and 3; anything else 0.
  static int32_t PlayModeFromText(std::string_view text);

  platform::AnimationPlayer* Player() const;
  // The bound model while it lives (a model the object let go of reads null).
  ModelInstance* LiveModel() const { return static_cast<ModelInstance*>(modelRef.Get()); }

  float speed = 1.0f;
  ModelInstance* model = nullptr;
  WeakRef modelRef;
  uint8_t suspended = 0;
  // In the update job and not leaving it (QueueRemoval clears it).
  uint8_t inUpdateJob = 0;
  // The script object as the updates reach it (set on the script thread).
  mutable WeakRef scriptSelf;

 private:
  // Ever added to the update job: the destructor takes it out for good.
  uint8_t listed_ = 0;
  const platform::AnimationClip* CurrentClip(int32_t* index) const;
  void LogUnknown(std::string_view name) const;
  void Post(EventMember member, std::string_view text) const;
  // Updates run on workers: they only copy `scriptSelf`.
  void PostEvent(EventMember member, std::string_view text, int32_t value, bool fromUpdate) const;
};

// Member handles of the class's declared members (InvalidMemberHandle until
// the class is registered); the script class fills them.
uint32_t* AnimatedModelMemberHandles();

// Whether a model is seen (the view module installs it); without one a
// model counts as unseen, and only components that update when hidden run.
using ModelVisibilityTest = bool (*)(const ModelInstance* model);
void SetModelVisibilityTest(ModelVisibilityTest test);
ModelVisibilityTest GetModelVisibilityTest();

// Random start times come from here (tests install a fixed one); returns a
// value in [0, 1).
using UnitRandom = float (*)();
void SetAnimatedModelRandom(UnitRandom random);

// The module: the part type, the update job and the animated entity group.
bool InitAnimatedModels();
void ShutdownAnimatedModels();
ObjectRegistry<AnimatedModelComponent>* GetAnimatedModelJob();
EntityWorld* GetAltWorld();
bool HasAltWorld();
// The start handler (priority 1000) and the end handler (10000), once per table.
void RegisterAnimatedModelHandlers(MessageHandlerTable* table);
AnimatedModelComponent* FindAnimatedModel(const CompositeObject* object);
PropertyDesc* GetAnimatedModelType();

}  // namespace engine
