#pragma once
// Boxed 3-float and 2-float vectors: script objects of the vector class (NameHash
// 0x9995b10a) whose native part holds x, y and z inline. The module that
// defines the class hands it over with SetScriptVectorClass; without it no
// vector can be made.
#include "engine/math.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace platform {
class ScriptVm;
class ScriptObjectAllocator;
}  // namespace platform

void SetScriptVectorClass(ScriptClass* vectorClass);
ScriptClass* GetScriptVectorClass();

// The native part's size and construction for a vector class: {holder, x,
// y, z} with all three 0.
size_t ScriptVectorPartSize();
bool ConstructScriptVectorPart(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);
// Gives a class the vector's native-part callables.
void SetScriptVectorCallbacks(ScriptClass* vectorClass);

// A new vector object with the value; out is null when there is no vector
// class or VM, or memory runs out.
void NewScriptVector3(const Float3& value, ScriptRef* out);
// A vector object of the class's default construction (0, 0, 0); out is
// cleared first and stays null without a vector class or VM.
void NewDefaultScriptVector3(ScriptRef* out);
// The same in a class the caller names (one given the vector's callables),
// in that class's VM or in a given VM with its object allocator. out stays
// null for a null class or one whose native part has no room for a vector.
void NewScriptVector3InClass(const ClassRef& vectorClass, const Float3& value, ScriptRef* out);
void NewScriptVector3With(platform::ScriptVm* vm, platform::ScriptObjectAllocator* allocator, const ClassRef& vectorClass,
                          const Float3& value, ScriptRef* out);
// The value of a vector object; false (out untouched) for null, destroyed
// or foreign objects.
bool ReadScriptVector3(const ScriptRef& ref, Float3* out);
// The same for a vector a native keeps or moves by: one with a component
// that is not finite reads as no vector (false, out untouched), since a
// script may write any number into a vector it holds.
inline bool ReadFiniteScriptVector3(const ScriptRef& ref, Float3* out) {
  Float3 value;
  if (!ReadScriptVector3(ref, &value) || !IsFinite(value)) return false;
  *out = value;
  return true;
}
// Copies the value into a vector object; false (nothing written) likewise.
bool WriteScriptVector3(const ScriptRef& ref, const Float3& value);

// Boxed orientations (class NameHash 0x691d7d36): three angles in degrees
// (pitch, yaw, roll, as Quaternion::ToEulerAngles gives them), made, read
// and written the same way.
inline constexpr uint32_t ScriptOrientationClassHash = 0x691d7d36u;
void SetScriptOrientationClass(ScriptClass* orientationClass);
ScriptClass* GetScriptOrientationClass();
void SetScriptOrientationCallbacks(ScriptClass* orientationClass);
void NewScriptOrientation(const Float3& angles, ScriptRef* out);
bool ReadScriptOrientation(const ScriptRef& ref, Float3* out);
bool WriteScriptOrientation(const ScriptRef& ref, const Float3& angles);

// Boxed 2-float vectors (class NameHash 0xda47f25e), the same way.
inline constexpr uint32_t ScriptVector2ClassHash = 0xda47f25eu;
void SetScriptVector2Class(ScriptClass* vectorClass);
ScriptClass* GetScriptVector2Class();
void SetScriptVector2Callbacks(ScriptClass* vectorClass);
void NewScriptVector2(const float (&value)[2], ScriptRef* out);
bool ReadScriptVector2(const ScriptRef& ref, float (&out)[2]);
// As ReadScriptVector2, but a vector a script made no finite number reads as
// missing (out untouched): readers that place or divide by it keep their
// default instead of carrying the NaN or infinity on.
bool ReadFiniteScriptVector2(const ScriptRef& ref, float (&out)[2]);

// Boxed colours: four floats r, g, b, a (0..255 by convention), the same way.
void SetScriptColourClass(ScriptClass* colourClass);
ScriptClass* GetScriptColourClass();
void SetScriptColourCallbacks(ScriptClass* colourClass);
void NewScriptColour(const float (&rgba)[4], ScriptRef* out);
// False for anything but a live colour object.
bool ReadScriptColour(const ScriptRef& ref, float (&rgba)[4]);

}  // namespace engine
