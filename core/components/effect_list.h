#pragma once
// The effect list component: the part of an object that keeps a named list
// of effect instances, one per entry of its descriptor. It creates them when
// its owner starts, forwards play, stop, pause and visibility requests by
// name or to all, updates them every frame through the module's update job
// and hands owners on in a per-frame pass. A new descriptor keeps running
// instances whose entry survives (same name, same effect type).
//
// The instances belong to the effect system, which installs the factory
// that makes them; this module only calls the operations of ListedEffect.
//
// Threads: everything but the update runs on the script thread. The update
// runs on the job's workers and only appends owners to per-thread lists.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_part.h"
#include "engine/document/document_node.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_value.h"

namespace engine {

class MessageHandlerTable;
class ObjectListJob;
struct SceneNode;

// An effect instance as the effect list drives it. The effect system
// derives its instances (or adapters) from it.
class ListedEffect {
 public:
  static constexpr uint8_t RunningBit = 1u << 0;
  static constexpr uint8_t HiddenBit = 1u << 1;
  static constexpr uint8_t PausedAllBit = 1u << 2;  // reason -1
  static constexpr uint8_t PausedBit0 = 1u << 3;    // reason 0
  static constexpr uint8_t PausedBit1 = 1u << 4;    // reason 1

  ListedEffect() = default;
  ListedEffect(const ListedEffect&) = delete;
  ListedEffect& operator=(const ListedEffect&) = delete;
  virtual ~ListedEffect() = default;

  // ---- the instance's own operations -----------------------------------
  // Takes over a counted reference to the effect descriptor to use.
  virtual void TakeDescriptor(DescriptorRef effect) { descriptor = static_cast<DescriptorRef&&>(effect); }
  virtual void GetScriptObject(ScriptRef* out) { out->Reset(); }
  virtual void SetFloat(float) {}
  virtual void SetParameter(ScriptObject*) {}
  virtual bool WantsUpdates() { return false; }
  virtual bool IsDone() { return (flags & RunningBit) == 0; }
  virtual bool IsActive(CompositeObject*, float) { return (flags & RunningBit) != 0; }
  virtual void Trigger() {}
  virtual void OnBound(CompositeObject*) {}
  virtual void SetVariation(uint64_t block, int32_t value, float scale, uint8_t flag) {
    (void)block, (void)value, (void)scale, (void)flag;
  }
  // Leaves the list for good: the instance ends its own life here.
  virtual void Release() { delete this; }
  virtual void OnPrepare() {}
  virtual void FrameUpdate(CompositeObject*, float) {}
  virtual void OnUpdate(CompositeObject*, float) {}
  virtual void OnStart() {}
  virtual void OnStop(float) {}
  virtual void OnHide() {}
  virtual void OnShow() {}
  virtual void OnPause(int32_t) {}
  virtual void OnUnpause(int32_t) {}
  // The descriptor's settings the list reads.
  virtual bool ForbidsPause() const { return false; }
  virtual float StartChance() const { return 0.0f; }

  // ---- the life cycle ------------------------------------------------------
  void Start();
  void OnExpired();
  void Restart(float value);
  void Hide();
  void Show();
  // Reasons -1, 0 and 1 have a bit each; nothing when already in that state.
  void Pause(int32_t reason);
  void Unpause(int32_t reason);
  // The all-reasons bit; refused when the descriptor forbids pausing.
  void PauseAll();
  void UnpauseAll();
  void Prepare() { OnPrepare(); }
  void Update(CompositeObject* owner, float seconds);
  // Attaches to the owner; restarts at once when the start chance wins.
  void BindToOwner(CompositeObject* owner);
  bool IsRunning() const { return (flags & RunningBit) != 0; }

  EngineString name;
  DescriptorRef descriptor;
  uint8_t flags = 0;
};

// A per-name variation of the descriptor.
struct EffectVariation {
  EngineString name;
  uint64_t block = 0;
  int32_t value = 0;
  float base = 1.0f;
  float range = 0.0f;
  uint8_t flag = 0;
};

class EffectListDescriptor : public DescriptorBase {
 public:
  struct Entry {
    InternedString name;
    DescriptorRef effect;  // an effect descriptor (counted)
  };

  static DescriptorBase* Create();
  static bool CopyFrom(EffectListDescriptor* to, const EffectListDescriptor* from);

  std::vector<Entry> entries;
  std::vector<EffectVariation> variations;
};

// What the effect system installs: instances of an effect descriptor, and
// effect descriptors of a type read from a document table.
struct ListedEffectFactory {
  ListedEffect* (*createInstance)(const DescriptorBase* effect) = nullptr;
  DescriptorBase* (*createDescriptor)(std::string_view typeName, const DocumentTable& table) = nullptr;
};
void SetListedEffectFactory(const ListedEffectFactory& factory);
ListedEffectFactory GetListedEffectFactory();
// The type name of an effect descriptor: the installed source's answer,
// else its type record's name; empty without one.
std::string_view EffectTypeName(const DescriptorBase* effect);
using EffectTypeNameSource = std::string_view (*)(const DescriptorBase* effect);
// Returns the source installed before.
EffectTypeNameSource SetEffectTypeNameSource(EffectTypeNameSource source);

// What a higher layer keeps beside a list for as long as the list lives
// (the effect system's view of the list as its owner's effect component).
class EffectListAttachment {
 public:
  virtual ~EffectListAttachment() = default;
};

class EffectListComponent : public RefHolderBase {
 public:
  static constexpr uint8_t HandOnBit = 1u << 0;
  static constexpr uint8_t HandedOnBit = 1u << 1;
  static constexpr uint8_t KeepBit = 1u << 2;
  static constexpr uint8_t PausedBit = 1u << 3;
  static constexpr uint8_t InJobBit = 1u << 4;
  static constexpr float MinimumScale = 0.01f;
  static constexpr uint64_t DefaultBlock = 0;

  EffectListComponent() = default;
  // Leaves the update job at once (waiting for a running update) and
  // releases the target and whatever instances are left.
  ~EffectListComponent() override;

  static RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  const EffectListDescriptor* List() const;

  // ---- by name (a name no instance has is logged) -------------------------
  void PlayAll();
  void Play(std::string_view name);
  // The effect container's start by name.
  void Start(std::string_view name) { Play(name); }
  void StopAll();
  void Stop(std::string_view name);
  void RestartAll();
  void Restart(std::string_view name);
  void TriggerAll();
  void Trigger(std::string_view name);
  void Pause(std::string_view name, int32_t reason);
  void Unpause(std::string_view name, int32_t reason);
  void SetParameter(std::string_view name, ScriptObject* value);
  void GetInstance(std::string_view name, ScriptRef* out);
  std::vector<std::string_view> GetNames() const;
  int32_t GetCount() const { return static_cast<int32_t>(instances.size()); }
  ListedEffect* GetItemAt(int32_t index) const;
  ListedEffect* FindByName(std::string_view name, int32_t* index = nullptr) const;
  ListedEffect* FindByNameInList(std::string_view name, int32_t* index = nullptr) const { return FindByName(name, index); }
  void SetTarget(CompositeObject* object);
  CompositeObject* GetTarget() const;
  // The node of the owner's model itself; null without a model.
  SceneNode* GetRootNode() const;
  // The node of the owner's model of that name (else its root node) gets
  // the effect name through the effect system's attachment service; nothing
  // without the service or a model.
  void AttachToNode(std::string_view effectName, std::string_view nodeName);
  void RemoveAt(int32_t index);
  ListedEffect* AddInstance(std::string_view name, const DocumentTable& table);
  int32_t FindEntryIndex(std::string_view name) const;
  struct Variation {
    uint64_t block = DefaultBlock;
    int32_t value = 0;
    float scale = 1.0f;
    uint8_t flag = 0;
  };
  Variation GetVariation(std::string_view name) const;

  // ---- whole list ------------------------------------------------------------
  void CreateAll();
  void PrepareAll();
  void Clear();
  void PauseAll();
  void ResumeAll();
  void PauseAllFor(int32_t reason);
  void ResumeAllFor(int32_t reason);
  void HideAll();
  void ShowAll();
  void StopEach();
  void RestartEach();
  void UpdateAll();
  void SetAllFloat(float value);
  bool AnyActive();
  bool AnyWantsUpdate();
  // True for an empty list or when some instance is done.
  bool AllDoneOrEmpty();

  // A new descriptor: the instances are matched to its entries.
  void SetDescriptor(DescriptorRef descriptor) override;

  // One new instance of an entry (named, bound, varied); null when the
  // effect system makes none.
  ListedEffect* CreateInstance(const EffectListDescriptor::Entry& entry);
  // The old entry whose instance a new entry keeps (same interned name, not
  // kept yet, same effect type), or -1.
  static int32_t FindReusableEntry(const EffectListDescriptor::Entry& entry,
                                   const std::vector<EffectListDescriptor::Entry>& old,
                                   const std::vector<int32_t>& kept);
  void ReconcileInstances(const std::vector<EffectListDescriptor::Entry>& next,
                          const std::vector<EffectListDescriptor::Entry>& old);
  void CreateInstances(const std::vector<EffectListDescriptor::Entry>& entries);
  void ExpireInstances();

  // The update job's work.
  void UpdateJobWork();

  // The attachment kept beside the list, or null. Keeping one that another
  // thread kept first deletes `made` and answers with the one kept.
  EffectListAttachment* Attachment() const { return attachment_.load(std::memory_order_acquire); }
  EffectListAttachment* KeepAttachment(EffectListAttachment* made);

  std::vector<ListedEffect*> instances;
  uint8_t flags = 0;
  WeakRef target;

 private:
  std::atomic<EffectListAttachment*> attachment_{nullptr};
  void LogUnknown(std::string_view name) const;
  void JoinJobIfWanted();
  uint8_t listed_ = 0;  // ever added to the update job
};

// An object's effect container (find, start, restart and stop by name) is
// its effect list.
using EffectContainer = EffectListComponent;

// The per-frame pass: owners handed on by the updates.
void ProcessEffectListOwners();
// An owner without a target is queued for activation with the frame
// scheduler; one with a target is handed to the target through the effect
// system's target registry (installed by it; unset: nothing).
using EffectOwnerHandOff = void (*)(CompositeObject* target, CompositeObject* owner);
void SetEffectOwnerHandOff(EffectOwnerHandOff handOff);
// The effect system's attachment service: registers an effect name of an
// owner for attachment at a node of the owner's model. Unset: nothing is
// attached.
using EffectAttachmentService = void (*)(const InternedString& effect, CompositeObject* owner, SceneNode* node);
void SetEffectAttachmentService(EffectAttachmentService service);
// Draws of the variation scale (tests install a fixed one); [0, 1).
void SetEffectListRandom(float (*random)());

// Named value providers: the script side asks one by its name for the value
// of a text, as a string or as an object.
using ScriptValueProvider = void (*)(std::string_view text, bool asString, ScriptValue* out);
// A name already listed keeps its provider (false); a null provider removes it.
bool RegisterScriptValueProvider(std::string_view name, ScriptValueProvider provider);
ScriptValueProvider FindScriptValueProvider(std::string_view name);
inline constexpr std::string_view EffectValueProviderName = "effect";
// The object whose script is running: the game objects module installs
// the top of its script context stack at start-up (unset: none).
using ContextObjectSource = CompositeObject* (*)();
void SetContextObjectSource(ContextObjectSource source);
ContextObjectSource GetContextObjectSource();

// The effect list's provider: a string type asks for the name itself;
// otherwise the instance of that name in the effect list of the current
// context object (an empty object value without one).
void ResolveEffectValue(std::string_view name, bool asString, ScriptValue* out);

// The module: the part type, the update job and the per-frame pass.
bool InitEffectLists();
void ShutdownEffectLists();
ObjectListJob* GetEffectListJob();
// The key of the per-frame pass in the post-script callables.
int32_t EffectListCallbackKey();
void RegisterEffectListHandlers(MessageHandlerTable* table);
EffectListComponent* FindEffectList(const CompositeObject* object);
PropertyDesc* GetEffectListType();

}  // namespace engine
