#pragma once
// Test part types of the object model: a base part type and a type derived
// from it, declared once in the module class descriptor, whose parts record
// the descriptors applied to them.
#include <string>
#include <vector>

#include "core/objects/object_part.h"
#include "core/objects/object_types.h"
#include "core/reflection/type_key.h"

namespace engine::objtest {

struct TestDescriptor : DescriptorBase {
  explicit TestDescriptor(int v = 0) : value(v) {}
  int value;
};

inline std::vector<std::string>* g_events = nullptr;

struct TestPart : RefHolderBase {
  std::vector<int> applied;  // value of each applied descriptor, -1 for null
  static inline int live = 0;
  TestPart() { ++live; }
  ~TestPart() override { --live; }
  void ApplyDescriptor(DescriptorRef d) override {
    applied.push_back(d ? d.GetAs<TestDescriptor>()->value : -1);
    RefHolderBase::ApplyDescriptor(static_cast<DescriptorRef&&>(d));
  }
};

inline RefHolderBase* MakeTestPart(PartList*, ClassDesc*, PartEntry*) { return new TestPart(); }
inline RefHolderBase* MakeNothing(PartList*, ClassDesc*, PartEntry*) { return nullptr; }

struct TestTypes {
  TypeKey baseKey;
  TypeKey derivedKey;
  TypeKey otherKey;
  PropertyDesc* base = nullptr;     // default descriptor value 1
  PropertyDesc* derived = nullptr;  // no default
  PropertyDesc* other = nullptr;
  PropertyDesc* empty = nullptr;  // makes no part

  TestTypes() {
    base = DeclarePartType(nullptr, "TestBasePart", "test", {nullptr, nullptr, &MakeTestPart, &baseKey, GetModuleTypeKey()});
    derived = DeclarePartType(nullptr, "TestDerivedPart", "test", {nullptr, nullptr, &MakeTestPart, &derivedKey, &baseKey});
    other = DeclarePartType(nullptr, "TestOtherPart", "test", {nullptr, nullptr, &MakeTestPart, &otherKey, GetModuleTypeKey()});
    empty = DeclarePartType(nullptr, "TestEmptyPart", "test", {nullptr, nullptr, &MakeNothing, nullptr, nullptr},
                            PartDeclaration::NoKey);
    base->defaultDescriptor = CountedRef::Adopt(new TestDescriptor(1));
  }
  static TestTypes& Get() {
    static TestTypes types;
    return types;
  }
};

// A descriptor of a type with a value; one count for the caller.
inline TestDescriptor* NewDescriptor(const PropertyDesc* type, int value) {
  auto* d = new TestDescriptor(value);
  d->typeRecord = type;
  return d;
}

// An object descriptor over part descriptors (each released here).
inline ObjectDescriptor* NewObjectDescriptor(std::initializer_list<DescriptorBase*> parts) {
  auto* d = new ObjectDescriptor();
  for (DescriptorBase* part : parts) {
    d->layout.AddPart(part);
    DescriptorBase::Release(part);
  }
  return d;
}

}  // namespace engine::objtest
