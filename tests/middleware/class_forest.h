/*
 * Turns the descriptors' parent pointers into index tables, so that tests can walk the class trees
 * downwards as well as up. The constructor does all the filling, from the descriptors first and
 * the start-up steps last; -1 stands for no parent and for a descriptor that no step built.
 * Children, depths and step positions are a snapshot from that moment, while Parent and RootOf
 * read the live descriptors.
 */
#pragma once
// The built descriptors of the physics runtime seen as a forest: indexes,
// children, depths, and where each descriptor was built in the start-up
// steps.
#include <cstdint>
#include <map>
#include <vector>

#include "middleware/physics/runtime_startup.h"

namespace engine::middleware::testing {

struct ClassForest {
  ClassForest() {
    children.resize(ClassDescriptorCount);
    depth.assign(ClassDescriptorCount, -1);
    built.assign(ClassDescriptorCount, -1);
    for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
      const int32_t p = Parent(i);
      if (p >= 0) children[p].push_back(i);
    }
    for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
      int32_t d = 0;
      // A root gets depth 0. The bound on d ends the walk if parents form a loop, leaving
      // ClassDescriptorCount + 1.
      for (int32_t k = i; Parent(k) >= 0 && d <= ClassDescriptorCount; k = Parent(k)) ++d;
      depth[i] = d;
    }
    for (int32_t s = 0; s < StartupStepCount; ++s) {
      const StartupStep& step = StartupSteps[s];
      if (step.kind == StepKind::Descriptor) built[step.index] = s;
      if (step.kind == StepKind::ClassRecord) recordStep[step.index] = s;
      if (step.kind == StepKind::MemberEnums) listStep[step.index] = s;
    }
  }

  static const phx::MiddlewareClassDescriptor& At(int32_t i) { return ClassDescriptors[i]; }
  static int32_t IndexOf(const phx::MiddlewareClassDescriptor* d) {
    // Pointer subtraction, so d must point into ClassDescriptors.
    return d == nullptr ? -1 : static_cast<int32_t>(d - ClassDescriptors);
  }
  static int32_t Parent(int32_t i) { return IndexOf(ClassDescriptors[i].parent); }

  int32_t Descendants(int32_t i) const {
    int32_t n = 0;
    for (int32_t c : children[i]) n += 1 + Descendants(c);
    return n;
  }
  int32_t RootOf(int32_t i) const {
    while (Parent(i) >= 0) i = Parent(i);
    return i;
  }
  // The class with that many direct children (-1: none).
  int32_t WithChildren(size_t count) const {
    for (int32_t i = 0; i < ClassDescriptorCount; ++i)
      if (children[i].size() == count) return i;
    return -1;
  }
  // Found by its 169 direct children, not by name; the count must stay unique, as the lowest index
  // wins.
  int32_t CommonBase() const { return WithChildren(169); }
  int32_t LargestRoot() const { return Parent(CommonBase()); }

  std::vector<std::vector<int32_t>> children;
  std::vector<int32_t> depth;
  std::vector<int32_t> built;  // step position of each descriptor
  // A map can tell a record that no step filled from one filled at step 0.
  std::map<int32_t, int32_t> recordStep;
  std::map<int32_t, int32_t> listStep;
};

}  // namespace engine::middleware::testing
