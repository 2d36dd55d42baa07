#pragma once
// ScriptValue: the 32-byte tagged value exchanged with the script VM. An i32
// tag, then a 24-byte payload aligned to 8:
//
//   tag  name     payload                       copy                    destroy
//   0    Empty    none                          tag only                nothing
//   1    Int      i32                           bits                    nothing
//   2    Bool     one byte                      the byte                nothing
//   3    Float    32-bit float                  bits                    nothing
//   4    String   EngineString (24 bytes)       EngineString copy       EngineString destructor
//   5    Object   ScriptObject* or null         pointer, +1 when set    -1 when set; Destroy at 0
//   6    Handle   VmHandle {table, index}       +1 on the entry when    VmHandle::~VmHandle
//                                               the table is set
//   7    Pointer  a plain pointer, not owned    pointer                 nothing
//
// Copy, destroy and the accessors are inline: the only calls out are
// ScriptObject::Destroy and the handle table's release.
//
// A ScriptValue object copies, assigns and destroys by these rules. The
// raw operations of the same names (CopyFrom, Destroy) work on storage whose
// old payload is not released, as the VM's argument arrays are handled.
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "engine/array.h"
#include "engine/string.h"
#include "platform/scriptvm/vm_handle.h"
#include "engine/script/values/script_object.h"

namespace engine {

enum class ScriptValueTag : int32_t {
  Empty = 0,
  Int = 1,
  Bool = 2,
  Float = 3,
  String = 4,
  Object = 5,
  Handle = 6,
  Pointer = 7,
};

class alignas(8) ScriptValue {
 public:
  ScriptValue() noexcept = default;
  ScriptValue(const ScriptValue& other) noexcept { CopyFrom(other); }
  ScriptValue(ScriptValue&& other) noexcept {
    std::memcpy(payload_, other.payload_, sizeof(payload_));
    tag_ = other.tag_;
    other.tag_ = static_cast<int32_t>(ScriptValueTag::Empty);
  }
  ~ScriptValue() { Destroy(); }
  ScriptValue& operator=(const ScriptValue& other) { return Assign(other); }
  ScriptValue& operator=(ScriptValue&& other) noexcept {
    if (this != &other) {
      Destroy();
      std::memcpy(payload_, other.payload_, sizeof(payload_));
      tag_ = other.tag_;
      other.tag_ = static_cast<int32_t>(ScriptValueTag::Empty);
    }
    return *this;
  }

  static ScriptValue FromInt(int32_t value) { ScriptValue v; v.SetInt(value); return v; }
  static ScriptValue FromBool(bool value) { ScriptValue v; v.SetBool(value); return v; }
  static ScriptValue FromFloat(float value) { ScriptValue v; v.SetFloat(value); return v; }
  static ScriptValue FromString(std::string_view text) { ScriptValue v; v.SetString(text); return v; }
  static ScriptValue FromObject(ScriptObject* object) { ScriptValue v; v.SetObject(object); return v; }
  static ScriptValue FromHandle(const VmHandle& handle) { ScriptValue v; v.SetHandle(handle); return v; }
  static ScriptValue FromPointer(void* pointer) { ScriptValue v; v.SetPointer(pointer); return v; }

  // --- Raw operations ----------------------------------------------------

  // Releases the payload by tag and leaves the tag as it was: the value must
  // get a new tag (or payload) before it is used or destroyed again.
  void Destroy() noexcept {
    switch (static_cast<ScriptValueTag>(tag_)) {
      case ScriptValueTag::String:
        StringPayload()->~EngineString();
        break;
      case ScriptValueTag::Object:
        ScriptObject::Release(ObjectPayload());
        break;
      case ScriptValueTag::Handle:
        HandlePayload()->~VmHandle();
        break;
      default:
        break;
    }
  }

  // Copy construction into storage whose old payload is not released: the
  // source's tag, then its payload by tag. A tag outside 0..7 copies nothing
  // and leaves this value unchanged.
  void CopyFrom(const ScriptValue& source) noexcept {
    switch (static_cast<ScriptValueTag>(source.tag_)) {
      case ScriptValueTag::Empty:
        break;
      case ScriptValueTag::Int:
      case ScriptValueTag::Float:
        std::memcpy(payload_, source.payload_, 4);
        break;
      case ScriptValueTag::Bool:
        payload_[0] = source.payload_[0];
        break;
      case ScriptValueTag::String:
        ::new (static_cast<void*>(payload_)) EngineString(*source.StringPayload());
        break;
      case ScriptValueTag::Object: {
        ScriptObject* object = source.ObjectPayload();
        if (object != nullptr) object->AddRef();
        std::memcpy(payload_, &object, sizeof(object));
        break;
      }
      case ScriptValueTag::Handle:
        ::new (static_cast<void*>(payload_)) VmHandle(*source.HandlePayload());
        break;
      case ScriptValueTag::Pointer:
        std::memcpy(payload_, source.payload_, sizeof(void*));
        break;
      default:
        return;
    }
    tag_ = source.tag_;
  }

  // Returns at once for the value itself; else destroys this payload, then
  // CopyFrom. The copy is taken first, so assigning a value that this one
  // owns (a string's source, the last count of an object) stays safe.
  ScriptValue& Assign(const ScriptValue& source) noexcept {
    if (this == &source) return *this;
    ScriptValue copy(source);
    *this = std::move(copy);
    return *this;
  }

  // Moves this value into `result` the way thunks return results: when the
  // result is another value, its payload is destroyed, the 32 bytes are
  // copied over and this value becomes Empty. A null result destroys this
  // value's payload instead.
  void MoveInto(ScriptValue* result) noexcept {
    if (result == this) return;
    if (result == nullptr) {
      Reset();
      return;
    }
    result->Destroy();
    std::memcpy(result->payload_, payload_, sizeof(payload_));
    result->tag_ = tag_;
    tag_ = static_cast<int32_t>(ScriptValueTag::Empty);
  }

  // Destroys the payload and leaves the value Empty.
  void Reset() noexcept {
    Destroy();
    tag_ = static_cast<int32_t>(ScriptValueTag::Empty);
  }

  // --- Setters (release the old payload first) ---------------------------

  void SetInt(int32_t value) noexcept { SetBits(ScriptValueTag::Int, &value, 4); }
  void SetFloat(float value) noexcept { SetBits(ScriptValueTag::Float, &value, 4); }
  void SetBool(bool value) noexcept {
    uint8_t byte = value ? 1 : 0;
    SetBits(ScriptValueTag::Bool, &byte, 1);
  }
  void SetPointer(void* pointer) noexcept { SetBits(ScriptValueTag::Pointer, &pointer, sizeof(pointer)); }
  void SetString(const char* text) { SetString(std::string_view(text != nullptr ? text : "")); }
  void SetString(std::string_view text) {
    EngineString made(text);
    SetString(std::move(made));
  }
  void SetString(EngineString&& text) noexcept {
    Reset();
    ::new (static_cast<void*>(payload_)) EngineString(std::move(text));
    tag_ = static_cast<int32_t>(ScriptValueTag::String);
  }
  // Takes a count of its own (none for null).
  void SetObject(ScriptObject* object) noexcept {
    if (object != nullptr) object->AddRef();
    AdoptObject(object);
  }
  // Takes over a count the caller holds.
  void AdoptObject(ScriptObject* object) noexcept {
    Reset();
    std::memcpy(payload_, &object, sizeof(object));
    tag_ = static_cast<int32_t>(ScriptValueTag::Object);
  }
  void SetHandle(const VmHandle& handle) noexcept {
    VmHandle copy(handle);
    Reset();
    ::new (static_cast<void*>(payload_)) VmHandle(std::move(copy));
    tag_ = static_cast<int32_t>(ScriptValueTag::Handle);
  }

  // --- Accessors ---------------------------------------------------------

  ScriptValueTag Tag() const { return static_cast<ScriptValueTag>(tag_); }
  int32_t RawTag() const { return tag_; }
  // For storage handed over by others (a tag outside 0..7 included).
  void SetRawTag(int32_t tag) { tag_ = tag; }
  bool Is(ScriptValueTag tag) const { return tag_ == static_cast<int32_t>(tag); }
  bool IsEmpty() const { return Is(ScriptValueTag::Empty); }

  // Each gives the payload of its own tag, or a zero value for other tags.
  int32_t AsInt() const { return Is(ScriptValueTag::Int) ? Bits<int32_t>() : 0; }
  float AsFloat() const { return Is(ScriptValueTag::Float) ? Bits<float>() : 0.0f; }
  bool AsBool() const { return Is(ScriptValueTag::Bool) && payload_[0] != 0; }
  void* AsPointer() const { return Is(ScriptValueTag::Pointer) ? Bits<void*>() : nullptr; }
  const EngineString* AsString() const { return Is(ScriptValueTag::String) ? StringPayload() : nullptr; }
  EngineString* AsString() { return Is(ScriptValueTag::String) ? StringPayload() : nullptr; }
  ScriptObject* AsObject() const { return Is(ScriptValueTag::Object) ? ObjectPayload() : nullptr; }
  const VmHandle* AsHandle() const { return Is(ScriptValueTag::Handle) ? HandlePayload() : nullptr; }

  // A counted reference from an Object value; null for other tags.
  ScriptRef ToObjectRef() const { return ScriptRef(AsObject()); }

  const void* PayloadBytes() const { return payload_; }

 private:
  void SetBits(ScriptValueTag tag, const void* bits, size_t size) noexcept {
    Reset();
    std::memcpy(payload_, bits, size);
    tag_ = static_cast<int32_t>(tag);
  }
  template <class T>
  T Bits() const {
    T value;
    std::memcpy(&value, payload_, sizeof(T));
    return value;
  }
  EngineString* StringPayload() const {
    return std::launder(reinterpret_cast<EngineString*>(const_cast<unsigned char*>(payload_)));
  }
  VmHandle* HandlePayload() const {
    return std::launder(reinterpret_cast<VmHandle*>(const_cast<unsigned char*>(payload_)));
  }
  ScriptObject* ObjectPayload() const { return Bits<ScriptObject*>(); }

  int32_t tag_ = static_cast<int32_t>(ScriptValueTag::Empty);
  [[maybe_unused]] int32_t unused_ = 0;  // the padding, kept zero so that every byte of a value is defined
  alignas(8) unsigned char payload_[24] = {};
};
static_assert(sizeof(ScriptValue) == 32, "a ScriptValue is 32 bytes");

// On an EngineArray of ScriptValues: destroys every element by tag, sets the
// count to 0 and frees the storage.
inline void ClearScriptValueArray(EngineArray* array) {
  if (array == nullptr) return;
  auto* items = static_cast<ScriptValue*>(array->items);
  for (int32_t i = 0; i < array->count; ++i) items[i].Reset();
  array->count = 0;
  array->Free();
}

}  // namespace engine
