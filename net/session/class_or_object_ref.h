#pragma once
// The script class of something, named either directly (a counted
// ClassRef, kind 1) or through a counted composite descriptor that carries
// its class and the classes of its children (kind 2); kind 0 is empty.
// Passed and compared by value by the class registry, the replication
// schema and the remote calls.
#include <cstdint>
#include <utility>

#include "engine/atomics.h"
#include "engine/script/values/script_class.h"

namespace engine {

// A composite descriptor as the network code sees it: its own class and an
// ordered list of children, each with a class. Counted; deleted through its
// virtual destructor when the last reference goes.
class NetDescriptorRoot {
 public:
  virtual ~NetDescriptorRoot() = default;
  virtual ClassRef OwnClass() const = 0;
  virtual int32_t ChildCount() const = 0;
  // The class of child c (null for an index outside the list).
  virtual ClassRef ChildClass(int32_t child) const = 0;

  void AddRef() { AtomicIncrement(&refCount_); }
  static void Release(NetDescriptorRoot* root) {
    if (root != nullptr && AtomicDecrement(&root->refCount_) < 1) delete root;
  }
  int32_t RefCount() const { return AtomicLoad(&refCount_); }

 private:
  int32_t refCount_ = 1;
};

class ClassOrObjectRef {
 public:
  ClassOrObjectRef() = default;
  static ClassOrObjectRef FromClass(const ClassRef& scriptClass) {
    ClassOrObjectRef ref;
    ref.kind_ = 1;
    ref.class_ = scriptClass;
    return ref;
  }
  // One reference added (none for null).
  static ClassOrObjectRef FromRoot(NetDescriptorRoot* root) {
    ClassOrObjectRef ref;
    ref.kind_ = 2;
    ref.root_ = root;
    if (root != nullptr) root->AddRef();
    return ref;
  }
  ClassOrObjectRef(const ClassOrObjectRef& other) : kind_(other.kind_), class_(other.class_), root_(other.root_) {
    if (root_ != nullptr) root_->AddRef();
  }
  ClassOrObjectRef(ClassOrObjectRef&& other) noexcept
      : kind_(other.kind_), class_(std::move(other.class_)), root_(other.root_) {
    other.kind_ = 0;
    other.root_ = nullptr;
  }
  ClassOrObjectRef& operator=(ClassOrObjectRef other) noexcept {
    Swap(other);
    return *this;
  }
  ~ClassOrObjectRef() { Reset(); }

  void Reset() {
    class_.Reset();
    NetDescriptorRoot::Release(root_);
    root_ = nullptr;
    kind_ = 0;
  }
  int32_t Kind() const { return kind_; }
  // The class of the reference: kind 1 its class, kind 2 the root's own
  // class, otherwise null.
  ClassRef GetClass() const {
    if (kind_ == 1) return class_;
    if (kind_ == 2 && root_ != nullptr) return root_->OwnClass();
    return ClassRef();
  }
  NetDescriptorRoot* Root() const { return kind_ == 2 ? root_ : nullptr; }
  // Same kind and, past kind 0, the same class.
  bool Equals(const ClassOrObjectRef& other) const {
    if (kind_ != other.kind_) return false;
    return kind_ == 0 || GetClass().Get() == other.GetClass().Get();
  }

 private:
  void Swap(ClassOrObjectRef& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(class_, other.class_);
    std::swap(root_, other.root_);
  }

  int32_t kind_ = 0;
  ClassRef class_;
  NetDescriptorRoot* root_ = nullptr;
};

}  // namespace engine
