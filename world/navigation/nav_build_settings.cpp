#include "world/navigation/nav_build_settings.h"

#include <new>

namespace engine {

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
