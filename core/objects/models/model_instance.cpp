/*
 * Keeps the elements of a skeleton and of a model's node list in raw arrays whose slots are not
 * constructed for the caller. Skeleton nodes are therefore built in place when added and destroyed
 * by hand before the storage is freed, while a model's node list holds pointers to nodes it
 * deletes. The word constants describe an element to its array and must be the same in each Grow
 * and Free of that array.
 */
#include "core/objects/models/model_instance.h"

#include <new>

namespace engine {

namespace {

constexpr uint32_t SkeletonNodeWord = ElementWordOf<ModelSkeleton::Node>();
constexpr uint32_t NodePointerWord = ElementWordOf<ModelNode*>();
constexpr uint32_t StringWord = ElementWordOf<EngineString>();

}  // namespace

ModelSkeleton::~ModelSkeleton() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  for (int32_t i = 0; i < nodes_.count; ++i) ArrayAt<Node>(nodes_, i).~Node();
  nodes_.Free(SkeletonNodeWord);
}

int32_t ModelSkeleton::AddNode(std::string_view name, std::string_view properties) {
  void* slot = nodes_.Grow(SkeletonNodeWord);
  if (slot == nullptr) return -1;
  Node* node = ::new (slot) Node();
  node->name = name;
  node->properties = properties;
  return nodes_.count - 1;
}

int32_t ModelSkeleton::FindNode(std::string_view name) const {
  for (int32_t i = 0; i < nodes_.count; ++i) {
    if (ArrayAt<Node>(nodes_, i).name.View() == name) return i;
  }
  return -1;
}

const ModelSkeleton::Node* ModelSkeleton::NodeAt(int32_t index) const {
  return index >= 0 && index < nodes_.count ? &ArrayAt<Node>(nodes_, index) : nullptr;
}

// Splits the text at semicolons and compares the part of each item before its equals sign, without
// trimming. For lod=2;unlit the keys are lod and unlit; an item with no equals sign is compared
// whole. An empty key matches nothing.
bool NodePropertiesHave(std::string_view properties, std::string_view key) {
  size_t start = 0;
  while (start <= properties.size()) {
    size_t end = properties.find(';', start);
    if (end == std::string_view::npos) end = properties.size();
    std::string_view item = properties.substr(start, end - start);
    const size_t equals = item.find('=');
    if (item.substr(0, equals) == key && !key.empty()) return true;
    start = end + 1;
  }
  return false;
}

ModelNode::~ModelNode() {
  for (int32_t i = 0; i < morphTargets.count; ++i) ArrayAt<EngineString>(morphTargets, i).~EngineString();
  morphTargets.Free(StringWord);
}

bool ModelNode::SetAttachment(const void* typeKey, void* object) {
  for (Attachment& a : attachments) {
    if (a.typeKey == typeKey) {
      a.object = object;
      return true;
    }
  }
  // A key already present was updated above, so a key takes up one entry at most; with no free
  // entry the call fails.
  for (Attachment& a : attachments) {
    if (a.typeKey == nullptr) {
      a = Attachment{typeKey, object};
      return true;
    }
  }
  return false;
}

void* ModelNode::FindAttachment(const void* typeKey) const {
  for (const Attachment& a : attachments) {
    if (a.typeKey == typeKey) return a.object;
  }
  return nullptr;
}

ModelInstance::ModelInstance() { mutex_.Init(); }

ModelInstance::~ModelInstance() {
  for (int32_t i = 0; i < nodes_.count; ++i) delete ArrayAt<ModelNode*>(nodes_, i);
  nodes_.Free(NodePointerWord);
  mutex_.Destroy();
}

// Once stored, the node belongs to the instance and is deleted with it; on false it still belongs
// to the caller.
bool ModelInstance::AddNode(ModelNode* node) { return nodes_.Grow(NodePointerWord, &node) != nullptr; }


}  // namespace engine
