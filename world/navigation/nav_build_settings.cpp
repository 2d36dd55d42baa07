#include "world/navigation/nav_build_settings.h"

#include <new>

namespace engine {

namespace {

template <class Element>
bool CopyElements(EngineArray* to, const EngineArray& from) {
  NavBuildArrays::Copy<Element>(to, from);
  return to->count == from.count;
}

bool CopyVectors(EngineArray* to, const EngineArray& from) {
  if (to == &from) return true;
  if (to->AssignFrom(from, NavBuildSettings::VectorWord)) return true;
  to->count = 0;
  return false;
}

}  // namespace

NavBuildSettings::~NavBuildSettings() {
  tailVectors.Free();
  elementsF.Free();
  elementsE.Free();
  elementsD.Free();
  elementsC.Free();
  elementsB.Free();
  elementsA.Free();
  vectors.Free();
}

bool NavBuildSettings::CopyFrom(NavBuildSettings* to, const NavBuildSettings* from) {
  if (to == nullptr || from == nullptr) return false;
  if (to == from) return true;
  to->storedPolicy = from->storedPolicy;
  to->flag = from->flag;
  for (int i = 0; i < 5; ++i) to->values[i] = from->values[i];
  to->value = from->value;
  bool complete = CopyVectors(&to->vectors, from->vectors);
  complete &= CopyElements<NavBuildElement104>(&to->elementsA, from->elementsA);
  complete &= CopyElements<NavBuildElement104>(&to->elementsB, from->elementsB);
  complete &= CopyElements<NavBuildElement96>(&to->elementsC, from->elementsC);
  complete &= CopyElements<NavBuildElement80>(&to->elementsD, from->elementsD);
  complete &= CopyElements<NavBuildElement72>(&to->elementsE, from->elementsE);
  complete &= CopyElements<NavBuildElement80b>(&to->elementsF, from->elementsF);
  for (int i = 0; i < PlainWords; ++i) to->plain[i] = from->plain[i];
  to->tailValue = from->tailValue;
  complete &= CopyVectors(&to->tailVectors, from->tailVectors);
  for (int i = 0; i < 3; ++i) to->extents[i] = from->extents[i];
  to->wide[0] = from->wide[0];
  to->wide[1] = from->wide[1];
  return complete;
}

NavBuildPart::~NavBuildPart() {
  // The settings member goes after this body; its arrays own plain data
  // only, so the order among them and these is not observable.
  generated.Free();
  ints.Free();
  ClearNames();
  names.Free();
}

void NavBuildPart::ClearNames() {
  for (int32_t i = 0; i < names.count; ++i) ArrayAt<NavBuildName>(names, i).~NavBuildName();
  names.count = 0;
}

bool NavBuildPart::AddName(const EngineString& name, int32_t first, int32_t second) {
  void* slot = names.Grow(NameWord);
  if (slot == nullptr) return false;
  auto* entry = ::new (slot) NavBuildName();
  entry->name = name;
  entry->first = first;
  entry->second = second;
  return true;
}

bool NavBuildPart::CopyFrom(NavBuildPart* to, const NavBuildPart* from) {
  if (to == nullptr || from == nullptr) return false;
  if (to == from) return true;
  bool complete = true;
  to->value = from->value;
  to->ClearNames();
  if (to->names.Reserve(from->names.count, NameWord)) {
    for (int32_t i = 0; i < from->names.count; ++i) {
      const NavBuildName& source = ArrayAt<NavBuildName>(from->names, i);
      auto* entry = ::new (&ArrayAt<NavBuildName>(to->names, i)) NavBuildName();
      entry->name = source.name;
      entry->first = source.first;
      entry->second = source.second;
    }
    to->names.count = from->names.count;
  } else {
    complete = false;
  }
  if (!to->ints.AssignFrom(from->ints, IntWord)) {
    to->ints.count = 0;
    complete = false;
  }
  complete &= NavBuildSettings::CopyFrom(&to->settings, &from->settings);
  if (!to->generated.AssignFrom(from->generated, GeneratedWord)) {
    to->generated.count = 0;
    complete = false;
  }
  return complete;
}

}  // namespace engine
