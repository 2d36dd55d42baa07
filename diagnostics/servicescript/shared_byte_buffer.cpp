/*
 * Keeps a block of bytes in a reference-counted payload and shows it to scripts as a
 * SharedByteBuffer object. NewScriptByteBuffer builds the payload, wraps it in a script instance
 * and drops its own count, so the script object then keeps the bytes alive. The class has to be
 * registered first, because without a set class handle no object is made.
 */
#include "diagnostics/servicescript/shared_byte_buffer.h"

#include <new>

#include "engine/memory.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

struct SharedByteBufferClass {
  using Native = ByteBufferPayload;
  static constexpr const char* Name = "SharedByteBuffer";
  static constexpr uint32_t ClassNameHash = SharedByteBufferClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return nullptr; }
  // Size 0 skips the array construction in Create, so the null data pointer is not used and the
  // instance starts empty.
  static ByteBufferPayload* CreateDefault() { return ByteBufferPayload::Create(nullptr, 0); }
};
using SharedByteBufferScript = NativeScriptClass<SharedByteBufferClass>;

}  // namespace

ByteBufferPayload* ByteBufferPayload::Create(const uint8_t* data, size_t size) {
  // The array counts its elements in int32_t; a larger size would turn negative in the cast below.
  if (size > 0x7fffffffu) return nullptr;
  void* block = EngineAlloc(sizeof(ByteBufferPayload));
  if (block == nullptr) return nullptr;
  auto* payload = ::new (block) ByteBufferPayload();
  if (size != 0 && !payload->bytes.ConstructFrom(static_cast<int32_t>(size), ElementWordOf<uint8_t>(), data)) {
    EngineFree(block);
    return nullptr;
  }
  return payload;
}

// Relaxed order is enough because the caller must already hold a count, so the payload cannot
// vanish during the call.
void ByteBufferPayload::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void ByteBufferPayload::Release(ByteBufferPayload* payload) {
  if (payload == nullptr) return;
  // Acquire-release order makes writes by the other holders visible to the thread that drops the
  // last count, before it frees the bytes.
  if (__atomic_sub_fetch(&payload->count, 1, __ATOMIC_ACQ_REL) == 0) {
    payload->bytes.Free();
    payload->~ByteBufferPayload();
    EngineFree(payload);
  }
}

// The view points into the payload, so it is valid only while the caller keeps a count on it.
std::string_view ByteBufferPayload::View() const {
  return bytes.count != 0 ? std::string_view(static_cast<const char*>(bytes.items), static_cast<size_t>(bytes.count))
                          : std::string_view();
}

bool NewScriptByteBuffer(ScriptRef* out, const uint8_t* data, size_t size) {
  if (out == nullptr) return false;
  // Cleared before the checks, so each later failure leaves the caller with a null reference and
  // not with an earlier object.
  out->Reset();
  if (!SharedByteBufferScript::Handle().IsSet()) return false;
  ByteBufferPayload* payload = ByteBufferPayload::Create(data, size);
  if (payload == nullptr) return false;
  ScriptObject* made = nullptr;
  SharedByteBufferScript::CreateScriptInstance(&made, nullptr, payload);
  ByteBufferPayload::Release(payload);  // the object holds its own count
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

ByteBufferPayload* ByteBufferOf(ScriptObject* object) { return SharedByteBufferScript::NativeOf(object); }

void RegisterSharedByteBufferClass(ScriptClass* scriptClass) { SharedByteBufferScript::Register(scriptClass); }

void RegisterSharedByteBufferLoader(ScriptEnvironment* environment) {
  SharedByteBufferScript::RegisterWith(environment);
}

void ReleaseSharedByteBufferClass(ScriptEnvironment* environment) { SharedByteBufferScript::Release(environment); }

ClassHandle& SharedByteBufferClassHandle() { return SharedByteBufferScript::Handle(); }

}  // namespace engine
