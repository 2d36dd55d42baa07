// The kept operations' entries (device_log.h) and the calls that keep them.
#include "platform/render/vulkan/device_log.h"

#include <bit>
#include <cstring>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine::platform::gpu {

namespace {

// The lists expand here in the same order as in the Op enum, so a code is its own index into this
// table. Reordering one side alone would give operations each other's names. The "List" prefix
// matches the enum's: Begin becomes "ListBegin".
const char* const OpNames[] = {
#define ENGINE_GPU_OP_NAME(Ret, Name, Params, Args, Entry) #Name,
#define ENGINE_GPU_LIST_NAME(Ret, Name, Params, Args, Entry) "List" #Name,
    ENGINE_GPU_PASS_OPS(ENGINE_GPU_OP_NAME) ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_OP_NAME)
        ENGINE_GPU_LIST_OPS(ENGINE_GPU_LIST_NAME)
#undef ENGINE_GPU_OP_NAME
#undef ENGINE_GPU_LIST_NAME
};

// FNV-1a over 8-byte words (then the tail's bytes): a block's content told
// apart cheaply, uploads of whole images among them.
uint64_t HashOf(const void* bytes, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  const auto* at = static_cast<const uint8_t*>(bytes);
  // Null hashes to the starting value whatever the size says; the size is still told apart, since
  // Add(Bytes) keeps it as its own argument.
  if (at == nullptr) return hash;
  size_t i = 0;
  // 19 bytes make two words, then three single bytes.
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    // Copied out because the block need not be aligned for a 64-bit read. The word takes the
    // machine's byte order, so hashes compare only between machines that share it.
    std::memcpy(&word, at + i, 8);
    hash ^= word;
    hash *= 1099511628211ull;
  }
  for (; i < size; ++i) {
    hash ^= at[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

const char* OpName(Op op) {
  const size_t index = static_cast<size_t>(op);
  return index < sizeof(OpNames) / sizeof(OpNames[0]) ? OpNames[index] : "?";
}

std::string DeviceOp::Text() const {
  std::string text = OpName(op);
  text += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(args[i]);
  }
  text += ')';
  if (refused) text += " refused";
  return text;
}

std::string FirstDifference(const std::vector<DeviceOp>& a, const std::vector<DeviceOp>& b) {
  const size_t common = std::min(a.size(), b.size());
  // Equality ignores `refused`, yet Text() prints it, so a message can show " refused" on one side
  // although the arguments are what differ.
  for (size_t i = 0; i < common; ++i) {
    if (!(a[i] == b[i])) return "operation " + std::to_string(i) + ": " + a[i].Text() + " against " + b[i].Text();
  }
  if (a.size() == b.size()) return "";
  // One list is a prefix of the other here. With 3 and 5 entries, the report names operation 3,
  // taken from the longer.
  const std::vector<DeviceOp>& longer = a.size() > b.size() ? a : b;
  return "operation " + std::to_string(common) + ": " + longer[common].Text() + " on one side only (" +
         std::to_string(a.size()) + " against " + std::to_string(b.size()) + " operations)";
}

int64_t OpLog::Id(const void* handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = ids_.find(handle);
  if (found != ids_.end()) return found->second;
  // Incremented before use, so ids start at 1 and 0 stays free for null.
  const int64_t id = ++next_[static_cast<int32_t>(kind)];
  ids_.emplace(handle, id);
  return id;
}

int64_t OpLog::Register(const void* handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t id = ++next_[static_cast<int32_t>(kind)];
  // Overwrites rather than emplaces: an allocator may hand out an address again, and the new
  // object must not inherit the old one's id.
  ids_[handle] = id;
  return id;
}

void OpLog::Forget(const void* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  // The kind's counter does not go back, so a later object at this address gets a fresh id.
  // Add(Forget) reads the id first, then erases it before the destroying call runs.
  ids_.erase(handle);
}

// One lock spans the entry and its lists' operations, so no other thread's entry lands between
// them. A list's own entries are appended without this lock (Done), so its recording must have
// ended by now.
void OpLog::Keep(DeviceOp&& op, CommandList* const* lists, int32_t listCount) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool ends = op.op == Op::EndFrame;
  pending_.push_back(std::move(op));
  for (int32_t i = 0; lists != nullptr && i < listCount; ++i) {
    if (lists[i] == nullptr) continue;
    std::vector<DeviceOp>& kept = lists[i]->kept_;
    for (DeviceOp& each : kept) pending_.push_back(std::move(each));
    // The moved-from entries are still in the vector; left there, executing the list again would
    // append them as empty ones.
    kept.clear();
  }
  // The EndFrame entry is itself the frame's last, and it closes the frame even when refused.
  // Later entries start the next one.
  if (ends) {
    frame_.swap(pending_);
    pending_.clear();
  }
}

// 1.0f is kept as 1065353216. Comparing bits tells 0.0 from -0.0 and lets identical NaNs match.
void OpEntry::Add(float value) { op.args.push_back(std::bit_cast<uint32_t>(value)); }

void OpEntry::Add(const Bytes& bytes) {
  op.args.push_back(static_cast<int64_t>(bytes.size));
  op.args.push_back(static_cast<int64_t>(HashOf(bytes.bytes, bytes.size)));
}

void OpEntry::Add(const Uses& uses) {
  op.args.push_back(uses.count);
  // The count above is kept as given even when the array is null and adds nothing.
  for (int32_t i = 0; uses.uses != nullptr && i < uses.count; ++i) op.args.push_back(uses.uses[i]);
}

void OpEntry::Add(const Lists& given) {
  Put(Handles<CommandList>{given.lists, given.count});
  // Borrowed, not copied: the caller's array must last until Done hands it to Keep.
  lists = given.lists;
  listCount = given.count;
}

void OpEntry::Add(const PassDesc& pass) {
  Put(pass.colourCount);
  // At most four colours are read, though the count is kept unclamped.
  for (int32_t i = 0; i < pass.colourCount && i < 4; ++i) Put(pass.colours[i]);
  Put(pass.depth, pass.clearColour, pass.clearValue[0], pass.clearValue[1], pass.clearValue[2], pass.clearValue[3],
      pass.clearDepth, pass.depthValue, pass.clearStencil, pass.stencilValue, pass.x, pass.y, pass.width, pass.height);
}

void OpEntry::Add(const PipelineDesc& desc) {
  // Shader code goes in by content, so equal code at different addresses compares equal.
  Put(Bytes{desc.vertexCode, desc.vertexBytes}, Bytes{desc.fragmentCode, desc.fragmentBytes}, desc.stateWord,
      desc.colourCount);
  for (int32_t i = 0; i < desc.colourCount && i < 4; ++i) Put(desc.colourFormats[i]);
  Put(desc.depthFormat, desc.hasDepth, desc.depthBias);
}

void OpEntry::Done() {
  if (listOps != nullptr) {
    // A list begun again drops what never ran (a Begin refused while it
    // records drops nothing).
    if (op.op == Op::ListBegin && !op.refused) listOps->clear();
    listOps->push_back(std::move(op));
    return;
  }
  log.Keep(std::move(op), lists, listCount);
}

// Entry brings its own parentheses, so the line reads as a call to Put, even with no arguments.
// Arguments are taken before the operation runs, while handles about to be destroyed still have
// their ids; the entry is kept after it, once the result is known.
#define ENGINE_GPU_KEPT(Ret, Name, Params, Args, Entry)             \
  Ret Device::Kept##Name Params {                                  \
    OpEntry entry(*log_, nullptr, Op::Name);                       \
    entry.Put Entry;                                                \
    return entry.Finish<Ret>([&]() -> Ret { return Do##Name Args; }); \
  }
ENGINE_GPU_PASS_OPS(ENGINE_GPU_KEPT)
ENGINE_GPU_DEVICE_OPS(ENGINE_GPU_KEPT)
#undef ENGINE_GPU_KEPT

#define ENGINE_GPU_KEPT_AS(Code, Ret, Name, Params, Args, Entry)   \
  Ret CommandList::Kept##Name Params {                             \
    OpEntry entry(*owner_->log_, &kept_, Code);                    \
    entry.Put Entry;                                                \
    return entry.Finish<Ret>([&]() -> Ret { return Do##Name Args; }); \
  }
#define ENGINE_GPU_KEPT_PASS(Ret, Name, Params, Args, Entry) \
  ENGINE_GPU_KEPT_AS(Op::Name, Ret, Name, Params, Args, Entry)
#define ENGINE_GPU_KEPT_LIST(Ret, Name, Params, Args, Entry) \
  ENGINE_GPU_KEPT_AS(Op::List##Name, Ret, Name, Params, Args, Entry)
ENGINE_GPU_PASS_OPS(ENGINE_GPU_KEPT_PASS)
ENGINE_GPU_LIST_OPS(ENGINE_GPU_KEPT_LIST)
#undef ENGINE_GPU_KEPT_PASS
#undef ENGINE_GPU_KEPT_LIST
#undef ENGINE_GPU_KEPT_AS

}  // namespace engine::platform::gpu
