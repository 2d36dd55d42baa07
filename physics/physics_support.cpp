#include "physics/physics_support.h"

#include <vector>

#include "engine/callable.h"
#include "engine/memory.h"
#include "platform/physics/physics_engine.h"

namespace engine {

uint32_t PackColour(const float rgba[4]) {
  const auto byte = [](float x) { return static_cast<uint32_t>(static_cast<int64_t>(x)) & 0xffu; };
  return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

void InlineArrayBlock::Clear() {
  for (int32_t i = 0; i < used && i < Capacity; ++i) {
    arrays[i].count = 0;
    arrays[i].Free();
  }
  used = 0;
}

void EngineItemArray::Release() {
  size = 0;
  if ((capacityWord & NotOwnedBit) == 0 && data != nullptr) {
    phx::Engine::Free(data, static_cast<size_t>(capacityWord) * sizeof(uint32_t));
  }
  data = nullptr;
  capacityWord = NotOwnedBit;
}

void EngineArrayOfArrays::Release() {
  for (int32_t i = size; i-- > 0;) data[i].Release();
  size = 0;
  if ((capacityWord & EngineItemArray::NotOwnedBit) == 0 && data != nullptr) {
    phx::Engine::Free(data, static_cast<size_t>(capacityWord) * sizeof(EngineItemArray));
  }
  data = nullptr;
  capacityWord = EngineItemArray::NotOwnedBit;
}

namespace {
std::vector<ListedCountedObject*>& Listed() {
  static std::vector<ListedCountedObject*> list;
  return list;
}
}  // namespace

ListedCountedObject* ListedCountedObject::Create() {
  auto* made = new ListedCountedObject();
  Listed().push_back(made);
  return made;
}

void ListedCountedObject::Release(ListedCountedObject*& object) {
  if (object == nullptr) return;
  ListedCountedObject* dying = object;
  if (dying->count.fetch_sub(1) - 1 > 0) return;
  object = nullptr;
  auto& list = Listed();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != dying) continue;
    list[i] = list.back();
    list.pop_back();
    break;
  }
  ModuleValue() = ModuleValueReset;
  WeakRefBlock::Release(dying->weakBlock);
  delete dying;
}

int32_t ListedCountedObject::ListedCount() { return static_cast<int32_t>(Listed().size()); }

float& ListedCountedObject::ModuleValue() {
  static float value = ModuleValueReset;
  return value;
}

void ReleaseWeakRefs(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<WeakRef>(array, i).Release();
  array.count = 0;
}

void ReleaseAndFreeWeakRefs(EngineArray& array) {
  ReleaseWeakRefs(array);
  array.Free(sizeof(WeakRef));
}

void ClearCallables(EngineArray& array) {
  using Stored = Callable<void()>;
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<Stored>(array, i).Reset();
  array.count = 0;
}

void WeakArray::Clear() {
  WeakRefBlock::Release(block);
  block = nullptr;
  array.count = 0;
  array.Free();
}

WeakTargetRecord& WeakTargetRecord::Assign(const WeakTargetRecord& source) {
  if (this != &source) target = source.target;
  a = source.a;
  b = source.b;
  flag = source.flag;
  c = source.c;
  d = source.d;
  e = source.e;
  for (int i = 0; i < 3; ++i) f[i] = source.f[i];
  g = source.g;
  return *this;
}

}  // namespace engine
