#pragma once
// Small classes of the library: the named integer (a text and an int), the
// named-locator class (a weak reference to the scene object whose locators
// it reads) and the engine-object handle (a weak reference to an object
// whose elements carry layer masks and two switches). Loaders give the
// objects their native parts and keep the class; the members come with the
// tables.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptClass;
}

namespace script {

struct NamedInteger {
  engine::EngineString text;
  int32_t value = -1;
};

class LocatorOwner;

// What the handle class reaches: an engine object's elements, each with a
// 64-bit layer mask and two byte switches (0 and 1) read by the engine.
class LayeredElements {
 public:
  LayeredElements() = default;
  LayeredElements(const LayeredElements&) = delete;
  LayeredElements& operator=(const LayeredElements&) = delete;
  // Handles that outlive the object read null.
  virtual ~LayeredElements() { engine::WeakRefBlock::DetachTarget(&weakBlock_); }
  virtual int32_t ElementCount() const = 0;
  virtual uint64_t ElementLayers(int32_t element) const = 0;
  virtual void SetElementSwitch(int32_t element, int32_t which, uint8_t value) = 0;
  engine::WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  engine::WeakRefBlock* weakBlock_ = nullptr;
};

// Sets switch `which` to `value` on every element whose mask has bit
// `layer`; a layer outside 0..63 is an argument error and changes nothing.
void SetSwitchForLayer(LayeredElements* elements, int32_t layer, int32_t which, uint8_t value);

void LoadNamedIntegerClass(engine::ScriptClass* namedClass);
void ForgetNamedIntegerClass();
void LoadNamedLocatorClass(engine::ScriptClass* locatorClass);
void ForgetNamedLocatorClass();
void LoadObjectHandleClass(engine::ScriptClass* handleClass);
void ForgetObjectHandleClass();

// Points a live object of the class at its target (weakly; null empties it).
// The locator owner's block slot comes with it, as the owner keeps it.
bool SetLocatorObjectOwner(engine::ScriptObject* object, LocatorOwner* owner, engine::WeakRefBlock** ownerSlot);
bool SetObjectHandleTarget(engine::ScriptObject* object, LayeredElements* target);

// The native of a live object of the class, else null.
NamedInteger* NamedIntegerOf(engine::ScriptObject* object);

}  // namespace script
