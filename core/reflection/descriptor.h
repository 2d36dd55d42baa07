#pragma once
// DescriptorBase: the polymorphic base of the descriptors that factories
// create and that the reflection system copies (effect and component
// descriptors, the settings records of the object model's parts). Derived
// classes add their own members and copy them after the base
// (DescriptorBase::CopyFrom first); their destructors end with the base's.
//
// Descriptors are shared through counted references (CountedRef): the count
// is atomic, a new descriptor starts with count 1 for its creator, and the
// release that leaves the count below 1 deletes it through the virtual
// destructor.
//
// A descriptor of a declared type knows its type record (name, default
// descriptor, factories) and, when objects of the type get a script side,
// the script class of their script objects.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/atomics.h"
#include "engine/callable.h"
#include "engine/string.h"
#include "engine/script/values/script_class.h"

namespace engine {

class ClassDesc;
class DescriptorBase;
class DescriptorOwner;
struct PropertyDesc;

// The descriptor's class: a class descriptor and whether the class was
// made for this descriptor (a flag the typed descriptors read).
struct DescriptorClassRef {
  ClassDesc* classDesc = nullptr;
  uint8_t owned = 0;
};

// A keyed record with an array of its own (32-bit values).
struct DescriptorRecord {
  uint32_t key = 0;
  int32_t flags = 0;
  EngineArray values;  // int32_t
};

using DescriptorCallback = Callable<void(DescriptorBase* descriptor)>;

class DescriptorBase : public CountedObject {
 public:
  static constexpr uint32_t CallbackElementWord = MakeElementWord(sizeof(DescriptorCallback), 8);
  static constexpr uint32_t RecordElementWord = MakeElementWord(sizeof(DescriptorRecord), 8);
  static constexpr uint32_t EntryElementWord = MakeElementWord(sizeof(CountedRef), 8);
  static constexpr uint32_t IntElementWord = ElementWordOf<int32_t>();
  static constexpr uint32_t ByteElementWord = ElementWordOf<uint8_t>();

  DescriptorBase() noexcept = default;
  // Destroys the members in the reverse order of their declaration: the
  // byte and 32-bit arrays, the records with their arrays, the counted
  // entries, the callables, the class reference, the strings.
  virtual ~DescriptorBase();
  DescriptorBase(const DescriptorBase&) = delete;
  DescriptorBase& operator=(const DescriptorBase&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  // Copies every member of the base from `from` into `to`: the scalars, both
  // strings, the class reference, the owner, the callables (each copied
  // through its operations), the records with their arrays element by
  // element, the counted entries (each copy takes a count), the 32-bit array
  // and the byte array. The reference count is not copied. When `to` and
  // `from` are the same object only the scalars and the strings are
  // assigned, which changes nothing. False when memory ran out; `to` then
  // holds the scalars, the strings and the class reference and whatever
  // arrays could be copied, each complete.
  static bool CopyFrom(DescriptorBase* to, const DescriptorBase* from);

  // Deletes the descriptor when the count falls below 1. Null is ignored.
  static void Release(DescriptorBase* descriptor) noexcept { CountedObject::Release(descriptor); }

  // Appenders for the arrays (false when memory runs out).
  bool AddCallback(const DescriptorCallback& callback);
  bool AddRecord(uint32_t key, int32_t flags, const int32_t* values, int32_t count);
  bool AddEntry(CountedObject* entry);  // takes a count of its own
  bool AddInt(int32_t value);
  bool AddByte(uint8_t value);

  DescriptorCallback& CallbackAt(int32_t index) const { return ArrayAt<DescriptorCallback>(callbacks, index); }
  DescriptorRecord& RecordAt(int32_t index) const { return ArrayAt<DescriptorRecord>(records, index); }
  CountedRef& EntryAt(int32_t index) const { return ArrayAt<CountedRef>(entries, index); }

  // Scalars.
  uint32_t flags = 0;
  int32_t version = 0;
  float weight = 0.0f;
  // Strings.
  EngineString name;
  EngineString source;
  // The class reference and the owner (not counted).
  DescriptorClassRef classRef;
  DescriptorOwner* owner = nullptr;
  // The declared type (not owned; null for a descriptor made outside the
  // type records) and the script class of the script objects of what the
  // descriptor configures (null: no script object).
  const PropertyDesc* typeRecord = nullptr;
  ClassRef scriptClass;
  // Arrays.
  EngineArray callbacks;  // DescriptorCallback
  EngineArray entries;    // CountedRef
  EngineArray records;    // DescriptorRecord
  EngineArray intValues;  // int32_t
  EngineArray bytes;      // uint8_t

 private:
  void DestroyArrays();
};

// The test that a callable made from a function or a lambda is empty: such
// callables never are, so registration code always sets the operations.
template <class F>
constexpr bool IsNullCallable(const F&) noexcept {
  return false;
}

}  // namespace engine
