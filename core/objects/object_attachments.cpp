/*
 * Keeps the scene's table of objects by name and makes the attachments that follow an object, a
 * node of its model or a numbered volume source. A path is split into object and node names, the
 * object is looked up in the table, and the creators of its type are tried before the general
 * attachment. The attachments look their target up again at each call instead of keeping a
 * transform, so a part, node or source that disappears makes them invalid. UnregisterSceneObject
 * tells the handlers first and then drops the table entry.
 */
#include "core/objects/object_attachments.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/objects/object_part.h"
#include "core/objects/transform_holder.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/model_instance.h"
#include "engine/hash_map.h"

namespace engine {

namespace {

// The table is allocated once and not deleted, so it can still be used while other statics are
// destroyed at exit.
EngineStringMapOf<CompositeObject*>& ObjectTable() {
  static EngineStringMapOf<CompositeObject*>* table = new EngineStringMapOf<CompositeObject*>();
  return *table;
}

// Follows an object through a weak reference. An empty node name selects the object's transform
// holder, any other name a node of its model. A null object is accepted and gives an attachment
// that is never valid.
class ObjectAttachment final : public TransformAttachment {
 public:
  ObjectAttachment(CompositeObject* object, std::string_view node) : node_(node) {
    object_.Assign(object);
  }

  // Following the object itself is the object kind the node stream knows;
  // following one of its nodes by name has no number.
  int32_t GetKind() const override { return node_.View().empty() ? kObjectAttachmentKind : 0; }

  bool IsValid() const override {
    const auto* object = object_.GetAs<CompositeObject>();
    if (object == nullptr) return false;
    if (node_.View().empty()) return ObjectTransformHolder(object) != nullptr;
    ModelInstance* model = object->GetModelInstance();
    return model != nullptr && model->FindNodeByName(node_.View()) != nullptr;
  }

  bool Update(Matrix4* out) const override {
    const auto* object = object_.GetAs<CompositeObject>();
    if (object == nullptr) return false;
    if (node_.View().empty()) {
      const TransformHolder* holder = ObjectTransformHolder(object);
      return holder != nullptr && holder->GetTransform(out);
    }
    ModelInstance* model = object->GetModelInstance();
    // The node is searched for by name at each update, so no node pointer is held that a changed
    // model could leave dangling.
    SceneNode* node = model != nullptr ? model->FindNodeByName(node_.View()) : nullptr;
    if (node == nullptr) return false;
    *out = node->world;
    return true;
  }

 private:
  WeakRef object_;
  EngineString node_;
};

// Holds a plain pointer with no count, unlike ObjectAttachment, so it cannot notice that the
// object is gone. The null checks cover only an attachment made without an object.
class ObjectFollowAttachment final : public TransformAttachment {
 public:
  explicit ObjectFollowAttachment(CompositeObject* object) : object_(object) {}
  int32_t GetKind() const override { return kObjectFollowAttachmentKind; }
  CompositeObject* GetTargetObject() const override { return object_; }
  bool IsValid() const override { return object_ != nullptr && ObjectTransformHolder(object_) != nullptr; }
  bool Update(Matrix4* out) const override {
    const TransformHolder* holder = ObjectTransformHolder(object_);
    return holder != nullptr && holder->GetTransform(out);
  }

 private:
  CompositeObject* object_;
};

// Stores just the id and asks the volume manager at each call. A source registered after the
// attachment was made is therefore found, and one that is removed stops answering.
class IdAttachment final : public TransformAttachment {
 public:
  explicit IdAttachment(int32_t id) : id_(id) {}
  bool IsValid() const override { return Source() != nullptr; }
  bool Update(Matrix4* out) const override {
    TransformAttachment* source = Source();
    return source != nullptr && source->Evaluate(out);
  }

 private:
  TransformAttachment* Source() const {
    VolumeManager* manager = GetVolumeManager();
    // The range is checked before the cast to 16 bits: 65537 would otherwise become 1 and follow
    // an unrelated source.
    if (manager == nullptr || id_ < 0 || id_ > INT16_MAX) return nullptr;
    const VolumeManager::SourceRecord* record = manager->Source(static_cast<int16_t>(id_));
    return record != nullptr ? record->attachment : nullptr;
  }
  int32_t id_;
};

}  // namespace

TransformAttachment* NewIdAttachment(int32_t id) { return new (std::nothrow) IdAttachment(id); }

TransformAttachment* NewObjectFollowAttachment(CompositeObject* object) {
  return new (std::nothrow) ObjectFollowAttachment(object);
}

// False for a null object or when the table could not take the entry. An earlier object of the
// same name loses its entry but is not told.
bool RegisterSceneObject(CompositeObject* object) {
  if (object == nullptr) return false;
  return ObjectTable().InsertOrAssign(object->GetName(), object).it.node != nullptr;
}

namespace {
std::vector<SceneObjectGoneHandler>& GoneHandlers() {
  static std::vector<SceneObjectGoneHandler> handlers;
  return handlers;
}
}  // namespace

void AddSceneObjectDestroyedHandler(SceneObjectGoneHandler handler) {
  if (handler != nullptr) GoneHandlers().push_back(handler);
}

bool RemoveSceneObjectDestroyedHandler(SceneObjectGoneHandler handler) {
  std::vector<SceneObjectGoneHandler>& handlers = GoneHandlers();
  auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it == handlers.end()) return false;
  handlers.erase(it);
  return true;
}

int32_t SceneObjectDestroyedHandlerCount() { return static_cast<int32_t>(GoneHandlers().size()); }

void UnregisterSceneObject(CompositeObject* object) {
  if (object == nullptr) return;
  // A copy: a handler may add or remove handlers.
  const std::vector<SceneObjectGoneHandler> handlers = GoneHandlers();
  // Handlers run while the object is still in the table, so they can find it by name. They are
  // called even for an object whose entry another one has taken.
  for (SceneObjectGoneHandler handler : handlers) handler(object);
  CompositeObject** found = ObjectTable().FindValue(object->GetName());
  // The entry may belong to a later object of the same name. If B replaced A under "crate",
  // unregistering A must leave B in place.
  if (found != nullptr && *found == object) ObjectTable().EraseKey(object->GetName());
}

CompositeObject* FindSceneObject(std::string_view name) {
  CompositeObject** found = ObjectTable().FindValue(name);
  return found != nullptr ? *found : nullptr;
}

// Takes the first part, in part order, that is a transform holder; the order of the parts decides
// when there are several.
TransformHolder* ObjectTransformHolder(const CompositeObject* object) {
  if (object == nullptr) return nullptr;
  for (int32_t i = 0; i < object->PartCount(); ++i) {
    if (auto* holder = dynamic_cast<TransformHolder*>(object->PartAt(i))) return holder;
  }
  return nullptr;
}

TransformAttachment* NewObjectAttachment(CompositeObject* object, std::string_view node) {
  if (object == nullptr) return nullptr;
  return new (std::nothrow) ObjectAttachment(object, node);
}

TransformAttachment* NewTargetlessObjectAttachment() { return new (std::nothrow) ObjectAttachment(nullptr, {}); }

// Checks the node now and refuses a missing one, where NewObjectAttachment would return an
// attachment that is not valid.
TransformAttachment* CreateNodeAttachment(CompositeObject* object, std::string_view node) {
  if (object == nullptr) return nullptr;
  if (!node.empty()) {
    ModelInstance* model = object->GetModelInstance();
    if (model == nullptr || model->FindNodeByName(node) == nullptr) return nullptr;
  }
  return NewObjectAttachment(object, node);
}

void SplitNodePath(std::string_view path, std::string_view* objectName, std::string_view* nodeName) {
  // Only the first separator cuts, and a backslash anywhere wins over a slash: "a/b\lid" gives
  // "a/b" and "lid", while "crate/lid/x" gives "crate" and "lid/x". Both results are views into
  // the path and live no longer than its text.
  size_t cut = path.find('\\');
  if (cut == std::string_view::npos) cut = path.find('/');
  *objectName = cut == std::string_view::npos ? path : path.substr(0, cut);
  *nodeName = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
}

TransformAttachment* CreateAttachmentFromPath(std::string_view path) {
  std::string_view objectName;
  std::string_view node;
  SplitNodePath(path, &objectName, &node);
  CompositeObject* object = FindSceneObject(objectName);
  if (object == nullptr) return nullptr;
  // A named node the object's model does not have matches nothing (a
  // creator would follow the whole model instead).
  if (!node.empty()) {
    ModelInstance* model = object->GetModelInstance();
    // An object without a model passes this test, so the creators of its type may still answer for
    // the node; CreateNodeAttachment refuses it afterwards.
    if (model != nullptr && model->FindNodeByName(node) == nullptr) return nullptr;
  }
  if (TransformAttachment* made = RunNodeAttachmentCreators(object, EngineString(node), nullptr)) return made;
  return CreateNodeAttachment(object, node);
}

}  // namespace engine
