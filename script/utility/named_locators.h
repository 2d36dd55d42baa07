#pragma once
// Named locators: points with a transform that a scene object keeps in its
// locator list (the component that fills the list lives elsewhere). Scripts
// read them by name or index as matrices, positions, names and layers, and
// ask for the one nearest a point. Missing owners, names and indices give
// null, an empty array or -1; nothing raises.
#include <cstdint>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace script {

// Where a locator stands when it is evaluated.
struct LocatorState {
  engine::Matrix4 transform;
};

class LocatorOwner;

class Locator {
 public:
  virtual ~Locator() = default;
  // False when the locator cannot be evaluated now.
  virtual bool GetPosition(const LocatorOwner* owner, LocatorState* out) const = 0;
  virtual engine::Float3 GetValue(const LocatorOwner* owner) const = 0;
  // The node's matrix the position is combined with.
  virtual engine::Matrix4 GetNodeMatrix(const LocatorOwner* owner) const = 0;
  virtual const char* Name() const = 0;
  virtual uint64_t LayerMask() const = 0;
};

class LocatorList {
 public:
  virtual ~LocatorList() = default;
  virtual uint32_t Count() const = 0;
  // Null outside the list.
  virtual const Locator* GetAt(uint32_t index) const = 0;
  virtual const Locator* Find(engine::InternedString name) const = 0;
  // The list's own use of a value scripts hand it; lists that take none
  // ignore it.
  virtual void TakeValue(double value) const { (void)value; }
};

// The scene object the locators belong to.
class LocatorOwner {
 public:
  virtual ~LocatorOwner() = default;
  virtual const LocatorList* Locators() const = 0;
};

// The owner is reached through a handle that may be empty.
using LocatorOwnerHandle = const LocatorOwner* const*;

engine::ScriptRef GetLocatorMatrixByName(LocatorOwnerHandle owner, const char* name);
engine::ScriptRef GetLocatorMatrixAt(LocatorOwnerHandle owner, uint32_t index);
engine::ScriptRef GetLocatorValueByName(LocatorOwnerHandle owner, const char* name);
engine::ScriptRef GetLocatorValueAt(LocatorOwnerHandle owner, uint32_t index);
// Always an array (empty for a missing owner or locator).
engine::ScriptRef GetLocatorLayersAt(LocatorOwnerHandle owner, uint32_t index);
// Null for an empty owner.
engine::ScriptRef GetLocatorNames(LocatorOwnerHandle owner);
// The index of the nearest evaluable locator (the lower index on a tie);
// -1 when none can be evaluated or the owner is empty.
int32_t FindNearestLocator(LocatorOwnerHandle owner, const engine::Float3& point);
// The part list's name for it: the locators are the physics object's parts.
inline int32_t FindNearestPart(LocatorOwnerHandle owner, const engine::Float3& point) {
  return FindNearestLocator(owner, point);
}
// Hands the value to the owner's locator list; nothing for an empty owner
// or an owner without a list.
void ForwardToLocatorList(LocatorOwnerHandle owner, double value);

}  // namespace script
