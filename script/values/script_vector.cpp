/*
 * Boxes small groups of floats in script objects, with one set of templates serving four kinds.
 * The kind number picks both the float count and the holder table that tags the native part.
 * Creation runs through NewVectorWith, whose initializer calls FillVector while the object is
 * being made; the exception is the default 3-vector, which relies on the class's construct
 * callback. Reads and writes go through ReadVector, which checks the tag before giving access to
 * the floats. A class must be handed over before the functions that use the stored class pointers
 * can make anything.
 */
#include "script/values/script_vector.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Plain pointers: storing a class here takes no reference to it, so a class that goes away has to
// be replaced or cleared here first.
std::atomic<ScriptClass*> g_vectorClass{nullptr};
std::atomic<ScriptClass*> g_vector2Class{nullptr};
std::atomic<ScriptClass*> g_orientationClass{nullptr};
std::atomic<ScriptClass*> g_colourClass{nullptr};

// The floats lie inside the part, so there is nothing to free.
void DestroyVectorPart(ScriptNativePart*) {}
// The four tables have equal contents and differ only by address, which is what ReadVector
// compares. Sharing one between the vector and the orientation would let either be read as the
// other, as both hold three floats.
const ScriptHolderTable kVectorHolder{&DestroyVectorPart};
const ScriptHolderTable kVector2Holder{&DestroyVectorPart};
const ScriptHolderTable kOrientationHolder{&DestroyVectorPart};
const ScriptHolderTable kColourHolder{&DestroyVectorPart};

// {holder, N floats}; each size has its own holder table, so a part is
// never read as the other size.
// Kinds: 3 and 2 are the vectors, OrientationKind the orientation, which
// holds three angles, ColourKind the colour, which holds r, g, b, a.
constexpr int OrientationKind = 4;
constexpr int ColourKind = 5;

// Kinds 2 and 3 are their own count, while 4 gives 3 and 5 gives 4. A new kind needs a branch here
// and in HolderOf, or it would take its number as its count and the 2-float table as its tag.
constexpr int CountOf(int kind) { return kind == OrientationKind ? 3 : kind == ColourKind ? 4 : kind; }

template <int N>
struct VectorPart {
  // Must line up with the holder of ScriptNativePart, through which ReadVector looks at it. With
  // 8-byte pointers the part takes 16 bytes for two floats and 24 for three (20 plus padding) or
  // four.
  const ScriptHolderTable* holder;
  float values[CountOf(N)];
};

template <int N>
const ScriptHolderTable* HolderOf() {
  if constexpr (N == OrientationKind) return &kOrientationHolder;
  if constexpr (N == ColourKind) return &kColourHolder;
  return N == 3 ? &kVectorHolder : &kVector2Holder;
}

template <int N>
bool FillVector(ScriptObject* instance, void* nativePart, const float* values) {
  // With no storage nothing is written and the flag stays as it was. With storage, the instance
  // must not be null.
  if (nativePart == nullptr) return false;
  auto* part = static_cast<VectorPart<N>*>(nativePart);
  part->holder = HolderOf<N>();
  // The size follows the kind, so the source must hold that many floats: 12 bytes for a 3-vector,
  // 16 for a colour.
  std::memcpy(part->values, values, sizeof(part->values));
  instance->flags |= ScriptObject::HasNativePartFlag;
  return true;
}

// The class's default construction: all floats 0. It returns false even when the part was filled,
// so the result does not tell whether there was storage.
template <int N>
bool ConstructPart(ScriptClass*, void* nativePart, ScriptObject* instance) {
  const float zero[CountOf(N)] = {};
  FillVector<N>(instance, nativePart, zero);
  return false;
}

template <int N>
void SetCallbacks(ScriptClass* vectorClass) {
  if (vectorClass == nullptr) return;
  const ScriptSizeCallable size([] { return sizeof(VectorPart<N>); });
  // Covers the pointer at the start of the part, its most strictly aligned member.
  const ScriptSizeCallable alignment([] { return size_t{8}; });
  const ScriptConstructCallable construct(&ConstructPart<N>);
  vectorClass->SetCallbacks(&size, &alignment, &construct);
}

template <int N>
void NewVectorWith(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& vectorClass, const float* values,
                   ScriptRef* out) {
  out->Reset();
  if (vm == nullptr) return;
  // The value goes in as the object is made: no construct-then-write.
  VectorPart<N> copy{};
  // The lambda captures this struct by value, so it carries the floats themselves and not the
  // caller's pointer. Its holder stays null; FillVector writes the real one into the object.
  std::memcpy(copy.values, values, sizeof(copy.values));
  ScriptConstructionRecord record;
  record.initializer = [copy](ScriptObject* instance, void* part) { return FillVector<N>(instance, part, copy.values); };
  vm->CreateObjectWith(allocator, vectorClass, &record, out);
}

template <int N>
void NewVector(ScriptClass* vectorClass, const float* values, ScriptRef* out) {
  // A null class gives a null VM, and NewVectorWith then clears out and returns.
  ScriptVm* vm = vectorClass != nullptr ? vectorClass->Vm() : nullptr;
  NewVectorWith<N>(vm, vm != nullptr ? vm->ObjectAllocator() : nullptr, ClassRef::FromClass(vectorClass), values,
                   out);
}

// A class the caller names holds a vector only when its native part has
// room for one: the initializer writes the whole part.
bool HoldsVector3(const ClassRef& vectorClass) {
  // With 8-byte pointers a class needs 24 bytes; one sized for two floats has 16 and is refused.
  return vectorClass.Get() != nullptr && vectorClass->NativeSize() >= sizeof(VectorPart<3>);
}

// Returns a pointer into the object, not a copy, so it is good only while the object lives. The
// callers here copy from it or write through it at once.
template <int N>
float* ReadVector(const ScriptRef& ref) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  ScriptNativePart* part = object->NativePartAddress();
  if (part == nullptr || part->holder != HolderOf<N>()) return nullptr;
  return reinterpret_cast<VectorPart<N>*>(part)->values;
}

template <int N>
bool WriteVector(const ScriptRef& ref, const float* values) {
  float* stored = ReadVector<N>(ref);
  if (stored == nullptr) return false;
  // Overwrites the floats in place and leaves the holder alone; everyone holding a reference to
  // this object sees the new value.
  std::memcpy(stored, values, sizeof(VectorPart<N>::values));
  return true;
}

}  // namespace

void SetScriptVectorClass(ScriptClass* vectorClass) { g_vectorClass.store(vectorClass); }
ScriptClass* GetScriptVectorClass() { return g_vectorClass.load(); }

size_t ScriptVectorPartSize() { return sizeof(VectorPart<3>); }

bool ConstructScriptVectorPart(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance) {
  return ConstructPart<3>(scriptClass, nativePart, instance);
}

void SetScriptVectorCallbacks(ScriptClass* vectorClass) { SetCallbacks<3>(vectorClass); }

void NewScriptVector3(const Float3& value, ScriptRef* out) {
  // Copied by component, so nothing depends on how Float3 is laid out.
  const float values[3] = {value.x, value.y, value.z};
  NewVector<3>(GetScriptVectorClass(), values, out);
}

void NewDefaultScriptVector3(ScriptRef* out) {
  out->Reset();
  ScriptClass* vectorClass = GetScriptVectorClass();
  ScriptVm* vm = vectorClass != nullptr ? vectorClass->Vm() : nullptr;
  // No initializer is passed, so the zeros come from the construct callback; the class must have
  // been given SetScriptVectorCallbacks before.
  if (vm != nullptr) vm->CreateObject(vm->ObjectAllocator(), vectorClass, out);
}

void NewScriptVector3InClass(const ClassRef& vectorClass, const Float3& value, ScriptRef* out) {
  out->Reset();
  // Must come before the class is asked for its VM, as it also turns away a null class.
  if (!HoldsVector3(vectorClass)) return;
  const float values[3] = {value.x, value.y, value.z};
  ScriptVm* vm = vectorClass->Vm();
  NewVectorWith<3>(vm, vm != nullptr ? vm->ObjectAllocator() : nullptr, vectorClass, values, out);
}

void NewScriptVector3With(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& vectorClass,
                          const Float3& value, ScriptRef* out) {
  out->Reset();
  if (!HoldsVector3(vectorClass)) return;
  const float values[3] = {value.x, value.y, value.z};
  // The VM and allocator are used as given and are not compared with the class's own; a null VM
  // leaves out null.
  NewVectorWith<3>(vm, allocator, vectorClass, values, out);
}

bool ReadScriptVector3(const ScriptRef& ref, Float3* out) {
  const float* values = ReadVector<3>(ref);
  if (values == nullptr) return false;
  *out = {values[0], values[1], values[2]};
  return true;
}

bool WriteScriptVector3(const ScriptRef& ref, const Float3& value) {
  const float values[3] = {value.x, value.y, value.z};
  return WriteVector<3>(ref, values);
}

void SetScriptOrientationClass(ScriptClass* orientationClass) { g_orientationClass.store(orientationClass); }
ScriptClass* GetScriptOrientationClass() { return g_orientationClass.load(); }
void SetScriptOrientationCallbacks(ScriptClass* orientationClass) { SetCallbacks<OrientationKind>(orientationClass); }

void NewScriptOrientation(const Float3& angles, ScriptRef* out) {
  const float values[3] = {angles.x, angles.y, angles.z};
  NewVector<OrientationKind>(GetScriptOrientationClass(), values, out);
}

bool ReadScriptOrientation(const ScriptRef& ref, Float3* out) {
  // A 3-vector object fails here despite its three floats, because its holder is the vector's.
  const float* values = ReadVector<OrientationKind>(ref);
  if (values == nullptr) return false;
  *out = {values[0], values[1], values[2]};
  return true;
}

bool WriteScriptOrientation(const ScriptRef& ref, const Float3& angles) {
  const float values[3] = {angles.x, angles.y, angles.z};
  return WriteVector<OrientationKind>(ref, values);
}

void SetScriptVector2Class(ScriptClass* vectorClass) { g_vector2Class.store(vectorClass); }
ScriptClass* GetScriptVector2Class() { return g_vector2Class.load(); }
void SetScriptVector2Callbacks(ScriptClass* vectorClass) { SetCallbacks<2>(vectorClass); }

void NewScriptVector2(const float (&value)[2], ScriptRef* out) { NewVector<2>(GetScriptVector2Class(), value, out); }

bool ReadScriptVector2(const ScriptRef& ref, float (&out)[2]) {
  const float* values = ReadVector<2>(ref);
  if (values == nullptr) return false;
  out[0] = values[0];
  out[1] = values[1];
  return true;
}

bool ReadFiniteScriptVector2(const ScriptRef& ref, float (&out)[2]) {
  const float* values = ReadVector<2>(ref);
  // Both components are tested before either is written, so (1, NaN) leaves the caller's pair
  // whole.
  if (values == nullptr || !std::isfinite(values[0]) || !std::isfinite(values[1])) return false;
  out[0] = values[0];
  out[1] = values[1];
  return true;
}

void SetScriptColourClass(ScriptClass* colourClass) { g_colourClass.store(colourClass); }
ScriptClass* GetScriptColourClass() { return g_colourClass.load(); }
void SetScriptColourCallbacks(ScriptClass* colourClass) { SetCallbacks<ColourKind>(colourClass); }

void NewScriptColour(const float (&rgba)[4], ScriptRef* out) { NewVector<ColourKind>(GetScriptColourClass(), rgba, out); }

bool ReadScriptColour(const ScriptRef& ref, float (&rgba)[4]) {
  const float* values = ReadVector<ColourKind>(ref);
  if (values == nullptr) return false;
  // The parameter is a reference to an array, so sizeof gives all 16 bytes; for a pointer it would
  // give the pointer's size.
  std::memcpy(rgba, values, sizeof(rgba));
  return true;
}

}  // namespace engine
