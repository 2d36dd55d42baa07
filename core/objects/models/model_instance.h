#pragma once
// The model instance as animation reaches it: a flag word, its nodes (each
// with a pose matrix, a flag word and attachments by type key), its
// skeleton (node names with property texts), its name, a list of callbacks
// invoked with a float (the model's selection value) and the mutex that
// guards its node matrices and morph values. Built only as far as its
// users need it so far.
#include <cstdint>
#include <string_view>

#include "core/reflection/weak_ref.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

// The node hierarchy of a model: names and property texts by node index.
// Weak references to it see it go.
class ModelSkeleton {
 public:
  struct Node {
    EngineString name;
    EngineString properties;
  };

  ModelSkeleton() = default;
  ~ModelSkeleton();
  ModelSkeleton(const ModelSkeleton&) = delete;
  ModelSkeleton& operator=(const ModelSkeleton&) = delete;

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // Appends a node; its index, -1 when memory runs out.
  int32_t AddNode(std::string_view name, std::string_view properties = {});
  // The index of the first node of the name, -1 when none.
  int32_t FindNode(std::string_view name) const;
  const Node* NodeAt(int32_t index) const;
  int32_t NodeCount() const { return nodes_.count; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;  // first word: weak references find it here
  EngineArray nodes_;                  // Node
};

// True when a property text ("key=value;key;...") names the key.
bool NodePropertiesHave(std::string_view properties, std::string_view key);

// One node of a model instance.
struct ModelNode {
  static constexpr uint32_t MorphTargetsFlag = 0x80000;
  static constexpr int32_t MaxAttachments = 4;

  uint32_t flags = 0;
  Matrix4 pose;
  // The node's morph target names (geometry), empty when it has none.
  EngineArray morphTargets;  // EngineString
  struct Attachment {
    const void* typeKey;
    void* object;
  };
  Attachment attachments[MaxAttachments] = {};

  ModelNode() = default;
  ~ModelNode();
  ModelNode(const ModelNode&) = delete;
  ModelNode& operator=(const ModelNode&) = delete;

  // Replaces the attachment of the type key or takes a free place; false
  // when all places are taken.
  bool SetAttachment(const void* typeKey, void* object);
  void* FindAttachment(const void* typeKey) const;
};

class ModelInstance {
 public:
  static constexpr uint32_t PosedFlag = 0x200000;

  ModelInstance();
  ~ModelInstance();
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;

  // Nodes are owned by the model; a null entry is allowed.
  bool AddNode(ModelNode* node);
  int32_t NodeCount() const { return nodes_.count; }
  ModelNode* NodeAt(int32_t index) const {
    return index >= 0 && index < nodes_.count ? static_cast<ModelNode* const*>(nodes_.items)[index] : nullptr;
  }

  ModelSkeleton* Skeleton() { return &skeleton_; }
  EngineString& Name() { return name_; }
  CallbackList<void(float)>& SelectionCallbacks() { return selectionCallbacks_; }
  Mutex& GetMutex() { return mutex_; }

  uint32_t flags = 0;
  void SetChangeFlags(uint32_t mask) { changeFlags_ |= mask; }
  void SetUpdateMode(uint32_t mode, bool on) { updateMode_ = on ? (updateMode_ | mode) : (updateMode_ & ~mode); }
  uint32_t ChangeFlags() const { return changeFlags_; }
  uint32_t UpdateMode() const { return updateMode_; }

 private:
  EngineArray nodes_;  // ModelNode*
  ModelSkeleton skeleton_;
  EngineString name_;
  CallbackList<void(float)> selectionCallbacks_;
  Mutex mutex_;
  uint32_t changeFlags_ = 0;
  uint32_t updateMode_ = 0;
};

}  // namespace engine
