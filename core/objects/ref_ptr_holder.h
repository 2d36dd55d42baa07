#pragma once
// The holder of one counted descriptor reference: the root of the object
// model's parts (over the engine's CountedRef) and of the effects' track
// players and flare instances (over their typed reference, below their
// instance base). The reference is dropped when the holder is destroyed;
// AssignDescriptor replaces it, and overrides a virtual AssignDescriptor
// that the base declares.
namespace engine {

struct NoHolderBase {};

template <class Ref, class Base = NoHolderBase>
class BasicRefPtrHolder : public Base {
 public:
  BasicRefPtrHolder() noexcept = default;
  BasicRefPtrHolder(const BasicRefPtrHolder&) = delete;
  BasicRefPtrHolder& operator=(const BasicRefPtrHolder&) = delete;
  virtual ~BasicRefPtrHolder() { descriptor.Reset(); }

  // Takes the reference over (passed by value, it belongs to the callee).
  void AssignDescriptor(Ref newDescriptor) { descriptor = static_cast<Ref&&>(newDescriptor); }

  Ref descriptor;
};

}  // namespace engine
