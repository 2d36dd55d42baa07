/*
 * Gives scripts a reference-counted block of bytes and readers over it. NewScriptByteBuffer copies
 * bytes into a payload and binds that to a script object, whose one bound method opens a reader.
 * The reader's stream takes its own count, so the payload is freed when the last holder lets go,
 * in whatever order objects and streams end. The script class has to be registered first, or no
 * buffer is made.
 */
#include "script/values/shared_byte_buffer.h"

#include <new>

#include "engine/memory.h"
#include "engine/stream.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/byte_reader.h"

namespace engine {

namespace {

ScriptBindingTable* SharedByteBufferBindings();

struct SharedByteBufferClass {
  using Native = ByteBufferPayload;
  static constexpr const char* Name = "SharedByteBuffer";
  static constexpr uint32_t ClassNameHash = SharedByteBufferClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return SharedByteBufferBindings(); }
  // An empty payload: with size 0 Create skips the copy, so the null data is not read.
  static ByteBufferPayload* CreateDefault() { return ByteBufferPayload::Create(nullptr, 0); }
};
using SharedByteBufferScript = NativeScriptClass<SharedByteBufferClass>;

// A read-only stream over a payload's bytes that holds one count of the
// payload, so a reader keeps reading after the buffer object is gone.
class PayloadStream final : public ByteStream {
 public:
  explicit PayloadStream(ByteBufferPayload* payload)
      : payload_(payload), view_(payload->bytes.items, static_cast<size_t>(payload->bytes.count)) {
    // The view was built over the payload's own storage, so this count must last as long as the
    // stream; the destructor gives it back.
    payload_->AddRef();
    state_ = view_.GetState();
  }
  ~PayloadStream() override { ByteBufferPayload::Release(payload_); }

  size_t Read(void* buffer, size_t size) override { return Mirror(view_.Read(buffer, size)); }
  bool Write(const void* bytes, size_t size) override { return Mirror(view_.Write(bytes, size)); }
  int64_t Position() const override { return view_.Position(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return Mirror(view_.Seek(offset, origin)); }
  int64_t Size() const override { return view_.Size(); }

 private:
  template <class T>
  T Mirror(T result) {
    // The view keeps its own failed state, which callers of this stream cannot see. The operation
    // has already run as the argument, so a failure it caused is copied here before the result
    // goes back.
    if (view_.IsFailed()) SetFailed();
    return result;
  }

  ByteBufferPayload* payload_;
  MemoryStream view_;
};

bool OpenReaderThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ByteBufferPayload* payload;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &payload)) return true;
  ScriptRef reader;
  // When no reader can be made, the reference stays null and is handed on as the result as it is.
  OpenByteBufferReader(payload, &reader);
  ReturnObject(result, static_cast<ScriptRef&&>(reader));
  return EndCall(vm);
}

ScriptBindingTable* SharedByteBufferBindings() {
  // Built once, on the first call, and kept, so the returned pointer stays good. It has room for
  // one method; adding another means raising the template argument as well.
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddMethod(0xe4fa754au, &OpenReaderThunk, &CheckSignatureOf<expect::Class(kByteReaderClassHash)>, t.Slot(0));
  });
  return &table;
}

}  // namespace

ByteBufferPayload* ByteBufferPayload::Create(const uint8_t* data, size_t size) {
  // The array counts in int32_t: 0x7fffffff still fits, while 0x80000000 would turn negative in
  // the cast below.
  if (size > 0x7fffffffu) return nullptr;
  void* block = EngineAlloc(sizeof(ByteBufferPayload));
  if (block == nullptr) return nullptr;
  auto* payload = ::new (block) ByteBufferPayload();
  if (size != 0 && !payload->bytes.ConstructFrom(static_cast<int32_t>(size), ElementWordOf<uint8_t>(), data)) {
    EngineFree(block);
    return nullptr;
  }
  // The caller owns the starting count and must give it back with Release.
  return payload;
}

// Relaxed order is enough because the caller must already hold a count, so the payload cannot be
// freed meanwhile.
void ByteBufferPayload::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void ByteBufferPayload::Release(ByteBufferPayload* payload) {
  if (payload == nullptr) return;
  // Release order publishes each holder's earlier writes, and acquire order lets the last holder
  // see them before it frees the bytes.
  if (__atomic_sub_fetch(&payload->count, 1, __ATOMIC_ACQ_REL) == 0) {
    payload->bytes.Free();
    payload->~ByteBufferPayload();
    EngineFree(payload);
  }
}

// Borrows the bytes, so the view is good only while a count is held.
std::string_view ByteBufferPayload::View() const {
  return bytes.count != 0 ? std::string_view(static_cast<const char*>(bytes.items), static_cast<size_t>(bytes.count))
                          : std::string_view();
}

void OpenByteBufferReader(ByteBufferPayload* payload, ScriptRef* out) {
  if (out == nullptr) return;
  out->Reset();
  if (payload == nullptr || !ByteReaderClassIsDefined()) return;
  std::shared_ptr<ByteStream> stream;
  // A stream that cannot be made leaves the reader without one, and a
  // reader without a stream is not made.
  void* block = EngineAllocSecondary(sizeof(PayloadStream), alignof(PayloadStream));
  if (block == nullptr) return;
  // The block comes from the engine's allocator, so plain delete would be wrong. The deleter runs
  // the virtual destructor, which drops the payload's count, and then frees the block.
  stream = std::shared_ptr<ByteStream>(::new (block) PayloadStream(payload), [](ByteStream* s) {
    s->~ByteStream();
    EngineFree(s);
  });
  *out = NewByteReaderObject(std::move(stream));
}

bool NewScriptByteBuffer(ScriptRef* out, const uint8_t* data, size_t size) {
  if (out == nullptr) return false;
  out->Reset();
  if (!SharedByteBufferScript::Handle().IsSet()) return false;
  ByteBufferPayload* payload = ByteBufferPayload::Create(data, size);
  if (payload == nullptr) return false;
  ScriptObject* made = nullptr;
  // The count goes from 1 to 2 as the object takes its own, then back to 1 with the Release below.
  // If no object was made, that Release reaches 0 and frees the payload.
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

// The same handle NewScriptByteBuffer tests; until it is set, that function returns false.
ClassHandle& SharedByteBufferClassHandle() { return SharedByteBufferScript::Handle(); }

}  // namespace engine
