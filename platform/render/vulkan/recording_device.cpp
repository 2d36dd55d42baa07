// The recording back end: the drawing device's operations checked and kept,
// with no GPU behind them.
#include "platform/render/vulkan/recording_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/log.h"
#include "platform/render/vulkan/pipeline_cache.h"
#include "platform/render/vulkan/spirv_blocks.h"

namespace engine::platform::gpu {

namespace {

// The objects behind the handles: the Vulkan device's own handle types are
// never made here, so a handle is one of these under the handle's type.
struct RecordedImage {
  Format format = Format::Rgba8;
  int32_t width = 0, height = 0, levels = 1;
  uint32_t usage = 0;
};
// An empty memory vector marks a buffer from DoCreateDeviceBuffer; Mapped and DoUpdate tell the
// two sorts apart by it, while bytes holds the size for both.
struct RecordedBuffer {
  BufferKind kind = BufferKind::Vertex;
  size_t bytes = 0;
  std::vector<uint8_t> memory;  // host-visible buffers only
};
struct RecordedPipeline {
  bool compute = false;
  // What its shaders read of their constants block, as the Vulkan
  // device's pipelines take it from the SPIR-V.
  uint32_t constantsRead = 0;
  std::string constantsName;
  std::atomic<bool> refusalLogged{false};
};

// Keeps the largest constants read among the stages, with that block's name: a vertex stage
// reading 64 bytes and a fragment stage reading 96 give 96 and the fragment block's name, in
// either order.
RecordedPipeline* MakePipeline(bool compute, const uint32_t* const* codes, const size_t* bytes, int32_t count) {
  auto* pipeline = new RecordedPipeline();
  pipeline->compute = compute;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t read = 0;
    std::string name;
    if (!ConstantsBlockOf(codes[i], bytes[i], &read, &name)) continue;
    if (read > pipeline->constantsRead || pipeline->constantsName.empty()) {
      // The max matters when the branch is entered only because the name is still empty: a smaller
      // read must not lower the figure.
      pipeline->constantsRead = std::max(read, pipeline->constantsRead);
      pipeline->constantsName = name;
    }
  }
  return pipeline;
}
struct RecordedQuery {
  QueryKind kind = QueryKind::Samples;
  bool open = false;
};

// These overloads are valid only for handles this back end made. A null handle stays null through
// the cast, so it may be passed on to Drop but must be tested before it is dereferenced.
RecordedImage* Of(const Image* image) { return reinterpret_cast<RecordedImage*>(const_cast<Image*>(image)); }
RecordedBuffer* Of(const Buffer* buffer) { return reinterpret_cast<RecordedBuffer*>(const_cast<Buffer*>(buffer)); }
RecordedPipeline* Of(const Pipeline* pipeline) {
  return reinterpret_cast<RecordedPipeline*>(const_cast<Pipeline*>(pipeline));
}
RecordedQuery* Of(const Query* query) { return reinterpret_cast<RecordedQuery*>(const_cast<Query*>(query)); }

// Written as a subtraction because offset + bytes could wrap; the offset test before it keeps the
// subtraction from wrapping too. In a 256-byte buffer, offset 240 takes 16 bytes but not 17, and
// offset 256 takes only 0.
bool InBuffer(const Buffer* buffer, size_t offset, size_t bytes) {
  return buffer != nullptr && offset <= Of(buffer)->bytes && bytes <= Of(buffer)->bytes - offset;
}
bool HoldsArguments(const Buffer* buffer) {
  return buffer != nullptr && (Of(buffer)->kind == BufferKind::Indirect || Of(buffer)->kind == BufferKind::Storage);
}
// As many live queries of a kind as the Vulkan device's pools hold.
constexpr int32_t QueryCapacity = 256;
// Inclusive: a block of exactly this size is accepted.
constexpr size_t MaxConstantBytes = 65536;

}  // namespace

// What the device made and nobody destroyed yet, freed with the device
// (as the Vulkan device frees its memory whatever handles are left).
// Locked: the pipeline cache makes pipelines from workers.
template <class T>
struct Live {
  std::mutex lock;
  std::unordered_set<T*> objects;
  // Returns its argument, so an object is created, registered and cast to its handle in one
  // expression.
  T* Add(T* object) {
    std::lock_guard<std::mutex> hold(lock);
    objects.insert(object);
    return object;
  }
  void Drop(T* object) {
    if (object == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      // The pointer is only looked up until erase has found it, so an unknown one is ignored
      // without being read. The delete then runs outside the lock, when no other Drop can find the
      // object.
      if (objects.erase(object) == 0) return;  // not this device's
    }
    delete object;
  }
  // Takes no lock: it runs as the device is destroyed, when no worker may still be using it.
  ~Live() {
    for (T* object : objects) delete object;
  }
};

// The bindings here are the frame's own and do not own what they point to. A RecordingList keeps
// separate ones and, when its draws are checked, writes only the two refusal fields under
// refusalLock.
struct RecordingDevice::State {
  Live<RecordedImage> images;
  Live<RecordedBuffer> buffers;
  Live<RecordedPipeline> pipelines;
  Live<RecordedQuery> queries;
  Live<CommandList> lists;
  Pipeline* pipeline = nullptr;  // the graphics pipeline bound in the pass
  Pipeline* compute = nullptr;
  bool uniformsRefused = false;
  bool uniformsSet = false;  // a block was given in the frame
  // Meaningful only while uniformsSet is true: DoBeginFrame clears the flag and leaves the old
  // size.
  size_t uniformSize = 0;
  std::mutex refusalLock;  // lists' draws are checked on workers
  int32_t blockRefusals = 0;
  std::string firstBlockRefusal;
  bool streaming = false;
  int32_t slot = 0;
  // Indexed by the QueryKind value, 1 to 3; entry 0 has no kind.
  int32_t liveQueries[4] = {};
};

// Whether the block given (`set`, of `size` bytes) covers what the
// pipeline's shaders read; a refusal is counted and its first told.
bool ConstantsFit(RecordingDevice::State& s, const Pipeline* pipeline, bool set, size_t size) {
  // The pipeline must not be null, which callers test first. With shaders reading 96 bytes, a
  // block of 128 fits and one of 64 is refused, as is having no block at all; a pipeline that
  // reads no constants fits either way.
  RecordedPipeline& p = *Of(pipeline);
  if (p.constantsRead == 0 || (set && size >= p.constantsRead)) return true;
  const std::string message = BlockRefusalText(set, size, p.constantsRead, p.constantsName);
  {
    std::lock_guard<std::mutex> hold(s.refusalLock);
    if (s.blockRefusals++ == 0) s.firstBlockRefusal = message;
  }
  // exchange returns the old value, so each pipeline logs once even when two workers are refused
  // together, while blockRefusals goes on counting every refusal.
  if (!p.refusalLogged.exchange(true)) LogDirect(0, 5, "render", "ConstantsFit", "%s", message.c_str());
  return false;
}

// A worker's list: checked as the Vulkan device's lists are, its draws
// counted into the frame's when its pass runs.
class RecordingList final : public CommandList {
 public:
  explicit RecordingList(RecordingDevice* device) : CommandList(device), device_(device) {}
  // The two flags carry a list from DoBegin (recording) through DoEnd (ended) to DoExecutePass,
  // which accepts only ended lists and clears the flag again.
  bool recording = false;
  bool ended = false;

 private:
  bool DoBegin(const PassDesc& pass) override {
    if (recording || !device_->InFrame()) return false;
    // Only the first target is looked at here; the pass given to DoExecutePass goes through all of
    // DoBeginPass's checks.
    if ((pass.colourCount > 0 ? pass.colours[0] : pass.depth) == nullptr) return false;
    recording = true;
    ended = false;
    // A list inherits nothing from the frame or from its previous recording: until it sets its own
    // block, a draw whose shaders read constants is refused.
    pipeline_ = nullptr;
    uniformsRefused_ = false;
    uniformsSet_ = false;
    uniformSize_ = 0;
    draws_ = 0;
    triangles_ = 0;
    return true;
  }
  bool DoEnd() override {
    if (!recording) return false;
    recording = false;
    ended = true;
    return true;
  }
  void DoBindPipeline(Pipeline* pipeline) override {
    // A compute or null pipeline is ignored and the one bound before stays.
    if (recording && pipeline != nullptr && !Of(pipeline)->compute) pipeline_ = pipeline;
  }
  bool DoSetUniforms(const void* bytes, size_t size) override {
    if (!recording) return false;
    // A refused block makes the draws after it fail until a good one is set, so they do not
    // quietly go on with the block given earlier.
    uniformsRefused_ = bytes == nullptr || size == 0 || size > MaxConstantBytes;
    if (uniformsRefused_) return false;
    uniformsSet_ = true;
    uniformSize_ = size;
    return true;
  }
  bool Fits() { return ConstantsFit(*device_->s_, pipeline_, uniformsSet_, uniformSize_); }
  void DoBindStorage(Buffer*) override {}
  void DoBindStorageAt(int32_t, Buffer*) override {}
  void DoBindTexture(int32_t, Image*) override {}
  void DoBindVertexBuffer(Buffer*, size_t) override {}
  void DoBindIndexBuffer(Buffer*, size_t) override {}
  bool DoDrawIndexed(uint32_t indexCount, uint32_t, int32_t, uint32_t instanceCount) override {
    // Fits comes last because it dereferences pipeline_, and so that a draw already refused for
    // another reason is not counted as a block refusal.
    if (!recording || pipeline_ == nullptr || indexCount == 0 || instanceCount == 0 || uniformsRefused_ || !Fits()) {
      return false;
    }
    ++draws_;
    // Widened before multiplying: 300000 indices by 50000 instances is 5000000000 triangles, more
    // than 32 bits hold. Indices beyond a multiple of three are dropped, so 8 indices count as 2
    // triangles.
    triangles_ += static_cast<int64_t>(indexCount / 3) * instanceCount;
    return true;
  }
  bool DoDraw(uint32_t vertexCount) override {
    if (!recording || pipeline_ == nullptr || vertexCount == 0 || uniformsRefused_ || !Fits()) return false;
    ++draws_;
    triangles_ += vertexCount / 3;
    return true;
  }

  // Lets DoExecutePass read the list's draw and triangle counts.
  friend class RecordingDevice;
  RecordingDevice* device_;
  Pipeline* pipeline_ = nullptr;
  bool uniformsRefused_ = false;
  bool uniformsSet_ = false;
  size_t uniformSize_ = 0;
};

RecordingDevice::RecordingDevice() : Device(Backend::Recording), s_(std::make_unique<State>()) {
  name_ = "recording (no GPU)";
  SetAdapterDescription(adapter_, "recording device");
  KeepOperations(true);
}

// The pipelines must go while s_ and this class's overrides still exist; both are gone once this
// destructor has finished.
RecordingDevice::~RecordingDevice() { pipelines_->Clear(); }

// ---- resources
Image* RecordingDevice::DoCreateImage(Format format, int32_t width, int32_t height, int32_t levels, uint32_t usage) {
  if (width < 1 || height < 1 || levels < 1) return nullptr;
  // Counts the levels down to 1 by 1, following the larger side: 256 by 64 gives 9, since 256 >> 8
  // is 1 and 256 >> 9 is 0.
  int32_t chain = 1;
  while ((width >> chain) > 0 || (height >> chain) > 0) ++chain;
  if (levels > chain) return nullptr;
  // Refuses a colour format as depth target, and a depth format whose only target use is colour.
  // An image that is no target at all, such as a depth format that is just sampled, passes.
  if (IsDepth(format) != ((usage & DepthTarget) != 0) && (usage & (DepthTarget | ColourTarget)) != 0) return nullptr;
  if (IsCompressed(format) && (usage & (ColourTarget | DepthTarget)) != 0) return nullptr;
  return reinterpret_cast<Image*>(s_->images.Add(new RecordedImage{format, width, height, levels, usage}));
}

bool RecordingDevice::DoUploadImage(Image* image, int32_t level, const void* bytes, size_t size) {
  if (image == nullptr || bytes == nullptr || level < 0 || level >= Of(image)->levels) return false;
  const RecordedImage& i = *Of(image);
  // The size must match the level exactly. Level 7 of a 256 by 64 image is 2 by 1, as 64 >> 7 is 0
  // and is raised to 1. The bytes are checked but not kept.
  return size == LevelBytes(i.format, std::max(1, i.width >> level), std::max(1, i.height >> level)) &&
         !IsDepth(i.format);
}

void RecordingDevice::DoDestroyImage(Image* image) { s_->images.Drop(Of(image)); }

int32_t RecordingDevice::ImageWidth(const Image* image) const { return image != nullptr ? Of(image)->width : 0; }
int32_t RecordingDevice::ImageHeight(const Image* image) const { return image != nullptr ? Of(image)->height : 0; }
Format RecordingDevice::ImageFormat(const Image* image) const {
  return image != nullptr ? Of(image)->format : Format::Rgba8;
}

Buffer* RecordingDevice::DoCreateBuffer(BufferKind kind, size_t bytes) {
  // Besides being useless, a zero-sized buffer would have empty memory and pass for a device
  // buffer.
  if (bytes == 0) return nullptr;
  return reinterpret_cast<Buffer*>(s_->buffers.Add(new RecordedBuffer{kind, bytes, std::vector<uint8_t>(bytes)}));
}

Buffer* RecordingDevice::DoCreateDeviceBuffer(BufferKind kind, size_t bytes) {
  if (bytes == 0) return nullptr;
  return reinterpret_cast<Buffer*>(s_->buffers.Add(new RecordedBuffer{kind, bytes, {}}));
}

void* RecordingDevice::Mapped(Buffer* buffer) {
  return buffer != nullptr && !Of(buffer)->memory.empty() ? Of(buffer)->memory.data() : nullptr;
}

bool RecordingDevice::DoUpdate(Buffer* buffer, size_t offset, const void* bytes, size_t size) {
  if (bytes == nullptr || !InBuffer(buffer, offset, size)) return false;
  RecordedBuffer& b = *Of(buffer);
  // Host-visible memory is written at once, inside a pass or out of it.
  if (!b.memory.empty()) {
    if (size > 0) std::memcpy(b.memory.data() + offset, bytes, size);
    return true;
  }
  // A device buffer has no bytes here, so only the rule is applied: no update inside a pass,
  // unless it is empty.
  return !inPass_ || size == 0;
}

void RecordingDevice::DoDestroyBuffer(Buffer* buffer) { s_->buffers.Drop(Of(buffer)); }

Pipeline* RecordingDevice::DoCreatePipeline(const PipelineDesc& desc) {
  // Only the vertex stage is required; a description without fragment code is a depth-only
  // pipeline.
  if (desc.vertexCode == nullptr || desc.vertexBytes == 0 || desc.colourCount < 0 || desc.colourCount > 4) {
    return nullptr;
  }
  const uint32_t* codes[2] = {desc.vertexCode, desc.fragmentCode};
  const size_t bytes[2] = {desc.vertexBytes, desc.fragmentBytes};
  return reinterpret_cast<Pipeline*>(s_->pipelines.Add(MakePipeline(false, codes, bytes, 2)));
}

Pipeline* RecordingDevice::DoCreateComputePipeline(const uint32_t* code, size_t bytes) {
  if (code == nullptr || bytes == 0) return nullptr;
  return reinterpret_cast<Pipeline*>(s_->pipelines.Add(MakePipeline(true, &code, &bytes, 1)));
}

void RecordingDevice::DoDestroyPipeline(Pipeline* pipeline) { s_->pipelines.Drop(Of(pipeline)); }

// ---- a frame
bool RecordingDevice::DoBeginFrame() {
  if (inFrame_) return false;
  inFrame_ = true;
  frame_ = FrameStats{};
  // Bindings and the constants block do not outlive a frame, and a refusal left from the last one
  // is lifted.
  s_->pipeline = s_->compute = nullptr;
  s_->uniformsRefused = false;
  s_->uniformsSet = false;
  return true;
}

bool RecordingDevice::DoBeginPass(const PassDesc& pass) {
  if (!inFrame_ || inPass_ || pass.colourCount < 0 || pass.colourCount > 4) return false;
  // A pass needs something to draw to: with no colour targets it is accepted only if it has a
  // depth target.
  if ((pass.colourCount > 0 ? pass.colours[0] : pass.depth) == nullptr) return false;
  for (int32_t i = 0; i < pass.colourCount; ++i) {
    if (pass.colours[i] == nullptr || (Of(pass.colours[i])->usage & ColourTarget) == 0) return false;
  }
  if (pass.depth != nullptr && (Of(pass.depth)->usage & DepthTarget) == 0) return false;
  inPass_ = true;
  // The graphics pipeline has to be bound anew in each pass; the compute pipeline and the
  // constants block carry over within the frame.
  s_->pipeline = nullptr;
  return true;
}

void RecordingDevice::DoEndPass() {
  inPass_ = false;
  // Stream output left open ends with its pass, so the next pass can begin its own.
  s_->streaming = false;
}

void RecordingDevice::DoBindPipeline(Pipeline* pipeline) {
  if (!inFrame_ || pipeline == nullptr) return;
  // Compute pipelines bind only outside a pass and graphics ones only inside; at the wrong time
  // the call does nothing and the earlier binding stays.
  if (Of(pipeline)->compute) {
    if (!inPass_) s_->compute = pipeline;
  } else if (inPass_) {
    s_->pipeline = pipeline;
  }
}

bool RecordingDevice::DoSetUniforms(const void* bytes, size_t size) {
  if (!inFrame_) return false;
  // As in a list, a refused block stops draws, and here dispatches too, until a good block or a
  // new frame.
  s_->uniformsRefused = bytes == nullptr || size == 0 || size > MaxConstantBytes;
  if (s_->uniformsRefused) return false;
  s_->uniformsSet = true;
  s_->uniformSize = size;
  return true;
}

// Bindings are not kept, so the draw and dispatch checks below do not depend on them.
void RecordingDevice::DoBindStorage(Buffer*) {}
void RecordingDevice::DoBindStorageAt(int32_t, Buffer*) {}
void RecordingDevice::DoSetStencil(uint32_t, uint32_t, uint32_t) {}
void RecordingDevice::DoBindTexture(int32_t, Image*) {}
void RecordingDevice::DoBindVertexBuffer(Buffer*, size_t) {}
void RecordingDevice::DoBindIndexBuffer(Buffer*, size_t) {}

bool RecordingDevice::DoDrawIndexed(uint32_t indexCount, uint32_t, int32_t, uint32_t instanceCount) {
  // The order matters: ConstantsFit dereferences the pipeline, so the null test has to come before
  // it.
  if (!inPass_ || s_->pipeline == nullptr || indexCount == 0 || instanceCount == 0 || s_->uniformsRefused ||
      !ConstantsFit(*s_, s_->pipeline, s_->uniformsSet, s_->uniformSize))
    return false;
  ++frame_.draws;
  frame_.triangles += static_cast<int64_t>(indexCount / 3) * instanceCount;
  return true;
}

bool RecordingDevice::DoDraw(uint32_t vertexCount) {
  if (!inPass_ || s_->pipeline == nullptr || vertexCount == 0 || s_->uniformsRefused ||
      !ConstantsFit(*s_, s_->pipeline, s_->uniformsSet, s_->uniformSize))
    return false;
  ++frame_.draws;
  frame_.triangles += vertexCount / 3;
  return true;
}

bool RecordingDevice::DoDrawIndexedIndirect(Buffer* buffer, size_t offset) {
  // The arguments are five 32-bit words, 20 bytes, so the last offset that fits a 64-byte buffer
  // is 44. The constants are checked before the buffer, so a draw failing both still counts as a
  // block refusal.
  if (!inPass_ || s_->pipeline == nullptr || s_->uniformsRefused ||
      !ConstantsFit(*s_, s_->pipeline, s_->uniformsSet, s_->uniformSize) || !HoldsArguments(buffer) || offset % 4 != 0 ||
      !InBuffer(buffer, offset, 5 * sizeof(uint32_t)))
    return false;
  // No triangles are added: the index count is in the buffer, which is not read.
  ++frame_.draws;
  return true;
}

bool RecordingDevice::DoDispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (!inFrame_ || inPass_ || s_->compute == nullptr || s_->uniformsRefused ||
      !ConstantsFit(*s_, s_->compute, s_->uniformsSet, s_->uniformSize))
    return false;
  // A dispatch with a zero group count succeeds but is not counted, as it runs nothing.
  if (x > 0 && y > 0 && z > 0) ++frame_.dispatches;
  return true;
}

bool RecordingDevice::DoDispatchIndirect(Buffer* buffer, size_t offset) {
  if (!inFrame_ || inPass_ || s_->compute == nullptr || s_->uniformsRefused ||
      !ConstantsFit(*s_, s_->compute, s_->uniformsSet, s_->uniformSize) || !HoldsArguments(buffer) ||
      offset % 4 != 0 || !InBuffer(buffer, offset, 3 * sizeof(uint32_t)))
    return false;
  // Counted whatever the three group counts in the buffer are, since they are not read.
  ++frame_.dispatches;
  return true;
}

bool RecordingDevice::DoCopyBuffer(Buffer* source, size_t sourceOffset, Buffer* destination, size_t destinationOffset,
                                   size_t bytes) {
  if (!inFrame_ || inPass_ || !InBuffer(source, sourceOffset, bytes) || !InBuffer(destination, destinationOffset, bytes))
    return false;
  // Within one buffer the ranges must not overlap: 16 bytes from offset 0 may go to 16 but not to
  // 8. The sums cannot wrap, because InBuffer has already bounded both ranges.
  return source != destination || sourceOffset >= destinationOffset + bytes || destinationOffset >= sourceOffset + bytes;
}

bool RecordingDevice::DoFillBuffer(Buffer* buffer, size_t offset, size_t bytes, uint32_t) {
  // vkCmdFillBuffer works in 32-bit words, hence the multiples of 4.
  return inFrame_ && !inPass_ && offset % 4 == 0 && bytes % 4 == 0 && InBuffer(buffer, offset, bytes);
}

bool RecordingDevice::DoTransitionImages(Image* const* images, const uint32_t* uses, int32_t count) {
  if (!inFrame_ || inPass_ || count < 0 || (count > 0 && (images == nullptr || uses == nullptr))) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Each use must lie within the usage the image was made with: one made as Sampled,
    // ColourTarget and ExplicitLayouts (11) may move to Sampled (1) but not to DepthTarget (4).
    if (images[i] == nullptr || (Of(images[i])->usage & ExplicitLayouts) == 0 ||
        (Of(images[i])->usage & uses[i]) != uses[i])
      return false;
  }
  return true;
}

bool RecordingDevice::DoBarrierBuffers(Buffer* const* buffers, const uint32_t* before, const uint32_t* after,
                                       int32_t count) {
  if (!inFrame_ || inPass_ || count < 0 || (count > 0 && (buffers == nullptr || before == nullptr || after == nullptr)))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    // A use of 0 is refused, and so is a bit beyond the known ones such as 128; a barrier has to
    // name both sides.
    if (buffers[i] == nullptr || !ValidBufferUses(before[i]) || !ValidBufferUses(after[i])) return false;
  }
  return true;
}

bool RecordingDevice::DoCopyImage(Image* source, Image* destination, int32_t, int32_t) {
  return inFrame_ && !inPass_ && source != nullptr && destination != nullptr && source != destination &&
         Of(source)->format == Of(destination)->format && !IsDepth(Of(source)->format);
}

bool RecordingDevice::DoEndFrame() {
  if (!inFrame_) return false;
  // A pass still open is closed with the frame.
  inPass_ = false;
  inFrame_ = false;
  // Moves on at the frame's end, so between frames FrameSlot already names the next one's slot: 0,
  // 1, 0 and so on.
  s_->slot = (s_->slot + 1) % FramesInFlight;
  lastFrame_ = frame_;
  return true;
}

int32_t RecordingDevice::FrameSlot() const { return s_->slot; }
bool RecordingDevice::DoFinish() { return !inFrame_; }
// Nothing is drawn or computed here, so there is no result to read back and callers must cope with
// false.
bool RecordingDevice::DoReadPixels(Image*, std::vector<uint8_t>*) { return false; }
bool RecordingDevice::DoReadBuffer(Buffer*, size_t, size_t, void*) { return false; }

// ---- lists
CommandList* RecordingDevice::DoCreateCommandList() { return s_->lists.Add(new RecordingList(this)); }
void RecordingDevice::DoDestroyCommandList(CommandList* list) { s_->lists.Drop(list); }

bool RecordingDevice::DoExecutePass(const PassDesc& pass, CommandList* const* lists, int32_t count) {
  if (!inFrame_ || inPass_ || count < 0 || (count > 0 && lists == nullptr)) return false;
  // All lists are checked before the pass is opened, so a refusal leaves the frame's counts and
  // every list as they were. No lists at all is allowed.
  for (int32_t i = 0; i < count; ++i) {
    const auto* list = static_cast<const RecordingList*>(lists[i]);
    if (list == nullptr || !list->ended) return false;
  }
  if (!DoBeginPass(pass)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* list = static_cast<RecordingList*>(lists[i]);
    frame_.draws += list->draws_;
    frame_.triangles += list->triangles_;
    // A recording runs once; the list must be begun and ended again before another pass takes it.
    list->ended = false;
  }
  DoEndPass();
  return true;
}

// ---- queries and stream output
Query* RecordingDevice::DoCreateQuery(QueryKind kind) {
  // Each kind has its own count, so 256 live timers do not keep a Samples query from being made;
  // the mask keeps the index within the four entries.
  int32_t& live = s_->liveQueries[static_cast<int32_t>(kind) & 3];
  if (live >= QueryCapacity) return nullptr;
  ++live;
  return reinterpret_cast<Query*>(s_->queries.Add(new RecordedQuery{kind, false}));
}

void RecordingDevice::DoDestroyQuery(Query* query) {
  if (query == nullptr) return;
  // Has to come before Drop, which frees the query whose kind is read here.
  --s_->liveQueries[static_cast<int32_t>(Of(query)->kind) & 3];
  s_->queries.Drop(Of(query));
}

bool RecordingDevice::DoBeginQuery(Query* query) {
  if (!inFrame_ || query == nullptr || Of(query)->open) return false;
  // A timer may start and stop anywhere in the frame; the other kinds must do both inside a pass.
  if (Of(query)->kind != QueryKind::Timer && !inPass_) return false;
  Of(query)->open = true;
  return true;
}

bool RecordingDevice::DoEndQuery(Query* query) {
  if (!inFrame_ || query == nullptr || !Of(query)->open) return false;
  if (Of(query)->kind != QueryKind::Timer && !inPass_) return false;
  Of(query)->open = false;
  return true;
}

// No query ever gets a result here, so a caller must not loop until Ready turns true.
bool RecordingDevice::Result(const Query*, uint64_t*) const { return false; }
bool RecordingDevice::Ready(const Query*) const { return false; }
bool RecordingDevice::HasStreamOutput() const { return true; }

bool RecordingDevice::DoBeginStreamOutput(Buffer* buffer, size_t offset) {
  // One stream output at a time, and the offset must be strictly inside the buffer, so there is at
  // least some room to write.
  if (!inPass_ || s_->streaming || buffer == nullptr || Of(buffer)->kind != BufferKind::Stream || offset % 4 != 0 ||
      offset >= Of(buffer)->bytes)
    return false;
  s_->streaming = true;
  return true;
}

bool RecordingDevice::DoEndStreamOutput() {
  if (!inPass_ || !s_->streaming) return false;
  s_->streaming = false;
  return true;
}

int64_t RecordingDevice::DeviceBytes() const { return 0; }
int32_t RecordingDevice::BlockRefusals() const {
  // Lists may be adding refusals from workers, so even a read takes the lock.
  std::lock_guard<std::mutex> hold(s_->refusalLock);
  return s_->blockRefusals;
}

std::string RecordingDevice::FirstBlockRefusal() const {
  std::lock_guard<std::mutex> hold(s_->refusalLock);
  return s_->firstBlockRefusal;
}

}  // namespace engine::platform::gpu
