#pragma once
// A device's kept operations: each call of the operation lists
// (device_ops.h) as a code and its arguments, in one form whatever the back
// end, so the list a recording back end keeps and the one the Vulkan device
// executed compare operation for operation.
//
// An entry's arguments are integers: handles as small ids numbered per
// kind (images, buffers, pipelines, queries, lists) in the order the device
// made them while keeping (0 for null; a handle not seen made is numbered
// when first seen), counts and sizes as given, floats by their bits, byte
// blocks as their length and a 64-bit hash of their bytes. A Create's
// entry ends with the id of what it made (0: refused). What the device
// answers (query results, read-backs, whether a call was refused) is not an
// argument: `refused` says whether a bool operation returned false, and
// equality ignores it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/render/vulkan/device_ops.h"
#include "platform/render/vulkan/device_types.h"

namespace engine::platform::gpu {

enum class Op : uint8_t {
#define ENGINE_GPU_OP_CODE(Ret, Name, Params, Args, Entry) Name,
#define ENGINE_GPU_LIST_CODE(Ret, Name, Params, Args, Entry) List##Name,
  ENGINE_GPU_PASS_OPS(ENGINE_GPU_OP_CODE) ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_OP_CODE)
      ENGINE_GPU_LIST_OPS(ENGINE_GPU_LIST_CODE)
#undef ENGINE_GPU_OP_CODE
#undef ENGINE_GPU_LIST_CODE
};
const char* OpName(Op op);

struct DeviceOp {
  Op op = Op::BeginFrame;
  bool refused = false;
  std::vector<int64_t> args;
  bool operator==(const DeviceOp& other) const { return op == other.op && args == other.args; }
  // "Draw(3)"; a refused one ends with " refused".
  std::string Text() const;
};

// The kept entries' argument kinds beside plain values.
struct Bytes {
  const void* bytes;
  size_t size;
};
template <class T>
struct Forget {  // a handle whose id ends with this call
  T* handle;
};
template <class T>
Forget(T*) -> Forget<T>;
template <class T>
struct Handles {
  T* const* handles;
  int32_t count;
};
struct Uses {
  const uint32_t* uses;
  int32_t count;
};
struct Lists {  // the lists whose own kept operations follow the entry
  CommandList* const* lists;
  int32_t count;
};

enum class HandleKind : uint8_t { Image, Buffer, Pipeline, Query, List };
constexpr int32_t HandleKinds = 5;

// Guarded by one lock: a worker's list asks ids of the handles it binds,
// and the pipeline cache makes pipelines from workers.
class OpLog {
 public:
  int64_t Id(const void* handle, HandleKind kind);
  int64_t Register(const void* handle, HandleKind kind);
  void Forget(const void* handle);
  // Appends to the frame being kept; an EndFrame entry closes it.
  void Keep(DeviceOp&& op, CommandList* const* lists = nullptr, int32_t listCount = 0);
  const std::vector<DeviceOp>& Frame() const { return frame_; }

 private:
  friend class Device;
  std::mutex lock_;
  std::unordered_map<const void*, int64_t> ids_;
  int64_t next_[HandleKinds] = {};
  std::vector<DeviceOp> pending_;
  std::vector<DeviceOp> frame_;
};

// One entry while its call runs: the arguments first, then the call, then
// the result; a list's entry goes to the list's own operations.
struct OpEntry {
  OpEntry(OpLog& log, std::vector<DeviceOp>* listOps, Op code) : log(log), listOps(listOps) { op.op = code; }

  void Put() {}
  template <class First, class... Rest>
  void Put(const First& first, const Rest&... rest) {
    Add(first);
    Put(rest...);
  }

  template <class Ret, class Call>
  Ret Finish(Call&& call) {
    if constexpr (std::is_void_v<Ret>) {
      call();
      Done();
    } else {
      Ret result = call();
      if constexpr (std::is_same_v<Ret, bool>) {
        op.refused = !result;
      } else {
        op.args.push_back(result != nullptr ? log.Register(result, KindOf(result)) : 0);
      }
      Done();
      return result;
    }
  }

  OpLog& log;
  std::vector<DeviceOp>* listOps;
  DeviceOp op;
  CommandList* const* lists = nullptr;
  int32_t listCount = 0;

 private:
  template <class T>
  void Add(const T& value)
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  {
    op.args.push_back(static_cast<int64_t>(value));
  }
  void Add(float value);
  void Add(const Image* image) { AddHandle(image, HandleKind::Image); }
  void Add(const Buffer* buffer) { AddHandle(buffer, HandleKind::Buffer); }
  void Add(const Pipeline* pipeline) { AddHandle(pipeline, HandleKind::Pipeline); }
  void Add(const Query* query) { AddHandle(query, HandleKind::Query); }
  void Add(const CommandList* list) { AddHandle(list, HandleKind::List); }
  void Add(const Bytes& bytes);
  template <class T>
  void Add(const Forget<T>& forget) {
    Add(static_cast<const T*>(forget.handle));
    if (forget.handle != nullptr) log.Forget(forget.handle);
  }
  template <class T>
  void Add(const Handles<T>& handles) {
    op.args.push_back(handles.count);
    for (int32_t i = 0; handles.handles != nullptr && i < handles.count; ++i) {
      Add(static_cast<const T*>(handles.handles[i]));
    }
  }
  void Add(const Uses& uses);
  void Add(const Lists& lists);
  void Add(const PassDesc& pass);
  void Add(const PipelineDesc& desc);
  void AddHandle(const void* handle, HandleKind kind) {
    op.args.push_back(handle != nullptr ? log.Id(handle, kind) : 0);
  }
  static HandleKind KindOf(const Image*) { return HandleKind::Image; }
  static HandleKind KindOf(const Buffer*) { return HandleKind::Buffer; }
  static HandleKind KindOf(const Pipeline*) { return HandleKind::Pipeline; }
  static HandleKind KindOf(const Query*) { return HandleKind::Query; }
  static HandleKind KindOf(const CommandList*) { return HandleKind::List; }
  void Done();
};

// The first entry where two kept lists differ, as text for a test's
// message ("" when they are equal).
std::string FirstDifference(const std::vector<DeviceOp>& a, const std::vector<DeviceOp>& b);

}  // namespace engine::platform::gpu
