/*
 * Records rendering work as a list of events and carries out two operations on the CPU: mip 0
 * texture copies and full-screen blits. A context call updates the context's own state, has the
 * device store a copy of its arguments, then appends an event to the device's list, or to a
 * private list that TakeOwnEvents later merges. A frame runs from RenderDevice::BeginFrame, which
 * empties the events and argument memory of the last one, to EndFrame, which publishes the
 * finished query results. Event and argument lists have separate locks, while the context's state
 * has none.
 */
#include "platform/render/render_device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/log.h"
#include "engine/memory.h"
#include "engine/sync.h"
#include "platform/render/ui_draw_services.h"

namespace engine::platform {

namespace {

// These words describe the element type to the untyped arrays. A list has to get the same word at
// each Reserve, Grow, AppendRange or RemoveAt, since the array itself stores plain memory.
constexpr uint32_t EventWord = ElementWordOf<RenderEvent>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t StageWord = 0x8000001;

// Room for a typical frame from the start, so a first frame does not grow
// the list dozens of times.
constexpr int32_t InitialEvents = 2048;

RenderDevice* g_device = nullptr;

// Uses the engine's allocator with placement new, so the result has to go back through
// DeleteObject and not through delete. A failed allocation gives null and runs no constructor.
template <class T, class... Args>
T* NewObject(Args&&... args) {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  EngineFree(object);
}

// Serial 0 stands for "no texture" in an event.
uint32_t SerialOf(const Texture* texture) { return texture != nullptr ? texture->Serial() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Texture: the record is texture.h's; a pool target's channel selection is
// recorded while the device keeps operations.

void Texture::Configure(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // One byte per channel with r lowest: (1, 2, 3, 4) packs to 0x04030201. The value is kept on the
  // texture even when no event is recorded below.
  channels_ = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
              static_cast<uint32_t>(a) << 24;
  RenderDevice* device = GetRenderDevice();
  // Outside a frame an event would be dropped by the next BeginFrame's ClearEvents, so the
  // selection is recorded only between BeginFrame and EndFrame.
  if (device != nullptr && device->InFrame() && device->KeepsOperations()) {
    RenderEvent event;
    event.kind = RenderEventKind::TextureConfigure;
    event.a = channels_;
    event.serial = serial_;
    event.object = this;
    device->Append(event);
  }
}

// ---------------------------------------------------------------------------
// CommandContext

CommandContext::CommandContext(RenderDevice* device) : device_(device) { stageStack_.Reserve(16, StageWord); }

// With ownList set, operations collect in ownEvents_ without a lock until TakeOwnEvents hands them
// over, so such a context belongs to one thread at a time.
CommandContext::CommandContext(RenderDevice* device, bool ownList) : CommandContext(device) { ownList_ = ownList; }

CommandContext::~CommandContext() {
  stageStack_.Free();
  ownEvents_.Free();
}

// Moves the private events to the device in one locked append, so they stay together and in order.
// Contexts merged one after another appear in the order of these calls. Resetting the count keeps
// the storage for the next batch; without a device the events stay where they are.
void CommandContext::TakeOwnEvents() {
  if (ownEvents_.count == 0 || device_ == nullptr) return;
  device_->AppendRange(ownEvents_);
  ownEvents_.count = 0;
}

bool CommandContext::Records() const { return device_ != nullptr && device_->KeepsOperations(); }

// The copy lives in the device's argument memory, also for a context with its own list, and is
// valid until the device's next BeginFrame. Null comes back when there is no device, nothing to
// copy or operations are not kept, so callers need no check of their own before calling.
const void* CommandContext::KeepArguments(const void* bytes, size_t size) {
  return device_ != nullptr ? device_->StoreArguments(bytes, size) : nullptr;
}

// The common path of the context operations. It stores the pointers as given: args should come
// from KeepArguments so that it outlives the call, and object is not copied or retained here.
void CommandContext::Record(ContextOp op, uint32_t a, uint32_t b, uint32_t c, const void* object,
                            const void* args) {
  if (!Records()) return;
  RenderEvent event;
  event.kind = RenderEventKind::ContextOp;
  event.op = op;
  event.a = a;
  event.b = b;
  event.c = c;
  event.object = object;
  event.args = args;
  if (ownList_) {
    ownEvents_.Grow(ElementWordOf<RenderEvent>(), &event);
  } else {
    device_->Append(event);
  }
}

// Drops the bindings and nesting left by the last frame, so unbalanced scopes or states do not
// carry over. The stage stack keeps its storage, as only its count goes to 0.
void CommandContext::BeginFrame(uint32_t counter) {
  frameCounter = counter;
  scopeDepth_ = 0;
  stateDepth_ = 0;
  stageStack_.count = 0;
  targets_ = RenderTargetSet{};
  std::memset(textures_, 0, sizeof(textures_));
  Record(ContextOp::BeginFrame, counter);
}

void CommandContext::EndFrame() { Record(ContextOp::EndFrame, frameCounter); }

void CommandContext::BeginScope() {
  ++scopeDepth_;
  Record(ContextOp::BeginScope);
}

void CommandContext::EndScope() {
  --scopeDepth_;
  Record(ContextOp::EndScope);
}

// Replaces the whole set: colour targets beyond the first are unbound. The level returns to 0,
// which lets DrawFullscreen write pixels again after a pass into a mip level. The arguments hold a
// copy of the set because targets_ changes with the next binding.
void CommandContext::SetRenderTargets(Texture* colour, Texture* depth, uint32_t flags) {
  targets_ = RenderTargetSet{};
  targets_.flags = flags;
  targets_.colours[0] = colour;
  targets_.depth = depth;
  targetLevel_ = 0;
  // The whole set rides along: a replay needs the depth target itself.
  Record(ContextOp::SetRenderTargets, flags, SerialOf(depth), 0, colour,
         KeepArguments(&targets_, sizeof(targets_)));
}

// Makes one mip level the sole target and unbinds depth and the other colours. Valid levels are 0
// to Levels() - 1; anything else returns false with the current targets untouched and nothing
// recorded.
bool CommandContext::SetTargetLevel(Texture* target, int32_t level) {
  if (target == nullptr || level < 0 || level >= target->Levels()) return false;
  targets_ = RenderTargetSet{};
  targets_.colours[0] = target;
  targetLevel_ = level;
  Record(ContextOp::SetTargetLevel, static_cast<uint32_t>(level), 0, 0, target);
  return true;
}

bool CommandContext::SelectSourceLevel(Texture* texture, int32_t level) {
  if (texture == nullptr || level < 0 || level >= texture->Levels()) return false;
  Record(ContextOp::SelectSourceLevel, static_cast<uint32_t>(level), 0, 0, texture);
  return true;
}

void CommandContext::RestoreLevels(Texture* texture) {
  if (texture == nullptr) return;
  Record(ContextOp::RestoreLevels, static_cast<uint32_t>(texture->Levels()), 0, 0, texture);
}

// Null unbinds everything and is recorded with zero fields and no arguments. Otherwise the event
// carries the number of non-null colours, so a set with colours 0 and 2 filled records 2, and the
// arguments carry the set with its gaps.
void CommandContext::SetRenderTargetSet(const RenderTargetSet* set) {
  targetLevel_ = 0;
  if (set == nullptr) {
    targets_ = RenderTargetSet{};
    Record(ContextOp::SetRenderTargetSet);
    return;
  }
  targets_ = *set;
  uint32_t colours = 0;
  for (Texture* colour : set->colours) colours += colour != nullptr ? 1 : 0;
  Record(ContextOp::SetRenderTargetSet, set->flags, set->extra, colours, set->depth,
         KeepArguments(set, sizeof(*set)));
}

void CommandContext::SetDepth(Texture* depth) {
  targets_.depth = depth;
  Record(ContextOp::SetDepth, 0, 0, 0, depth);
}

// The b field tells whether a record was given: 1 with a record, 0 without.
void CommandContext::Clear(uint32_t what, const ClearRecord* record) {
  Record(ContextOp::Clear, what, record != nullptr ? 1 : 0, 0, nullptr,
         record != nullptr ? KeepArguments(record, sizeof(*record)) : nullptr);
}

void CommandContext::SetClearParameters(const ClearRecord& record) {
  clearParameters = record;
  Record(ContextOp::SetClearParameters, 0, 0, 0, nullptr, KeepArguments(&record, sizeof(record)));
}

void CommandContext::SetPipeline(uint32_t pipeline, const PipelineOptions& options) {
  // Kept before the Records() test, because DrawFullscreen needs the pipeline and its first
  // texture for the CPU blit even when no operations are kept.
  pipeline_ = pipeline;
  pipelineSource_ = options.textures[0];
  if (!Records()) return;
  RenderEvent event;
  event.kind = RenderEventKind::ContextOp;
  event.op = ContextOp::SetPipeline;
  event.a = pipeline;
  event.b = options.mode;
  // The event has room for the low 32 bits of the state; the complete options go along in args.
  // The option and stencil values use the reserved and serial fields, so a reader of this event
  // must not take serial for a texture's.
  event.c = static_cast<uint32_t>(options.state);
  event.reserved = options.option;
  event.serial = options.stencil;
  event.args = KeepArguments(&options, sizeof(options));
  // A worker's context keeps its own list like every other operation.
  if (ownList_) {
    ownEvents_.Grow(ElementWordOf<RenderEvent>(), &event);
  } else {
    device_->Append(event);
  }
}

namespace {

// Point-samples the source's mip 0 over the whole destination (both with
// storage and of one pixel size).
void ScalePixels(Texture* source, Texture* destination) {
  if (source == nullptr || destination == nullptr || source == destination) return;
  const int32_t bytes = BytesPerPixel(source->Format());
  // The pixels are copied as raw bytes with no format conversion, so both formats need the same
  // non-zero pixel size.
  if (bytes <= 0 || bytes != BytesPerPixel(destination->Format())) return;
  int32_t sourcePitch = 0, destinationPitch = 0;
  const uint8_t* from = static_cast<const uint8_t*>(source->Map(0, &sourcePitch));
  if (from == nullptr) return;
  uint8_t* to = static_cast<uint8_t*>(destination->Map(0, &destinationPitch));
  if (to != nullptr) {
    const int32_t sw = source->Width(), sh = source->Height();
    const int32_t dw = destination->Width(), dh = destination->Height();
    for (int32_t y = 0; y < dh; ++y) {
      // The product is formed in 64 bits and rounds down, so the row stays below sh. With 4 source
      // rows and 8 destination rows, y = 5 gives 5 * 4 / 8 = 2, and each source row is used twice.
      const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
      const uint8_t* row = from + static_cast<size_t>(sy) * sourcePitch;
      uint8_t* out = to + static_cast<size_t>(y) * destinationPitch;
      // With equal widths no column is skipped or repeated, so the row is copied whole. The
      // pitches may still differ, as they only enter through the row addresses.
      if (sw == dw) {
        std::memcpy(out, row, static_cast<size_t>(dw) * bytes);
        continue;
      }
      for (int32_t x = 0; x < dw; ++x) {
        const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw);
        std::memcpy(out + static_cast<size_t>(x) * bytes, row + static_cast<size_t>(sx) * bytes,
                    static_cast<size_t>(bytes));
      }
    }
    destination->Unmap();
  }
  // Reached whether or not the destination could be mapped, so a successful source Map is matched
  // by an Unmap.
  source->Unmap();
}

}  // namespace

void CommandContext::DrawFullscreen() {
  Record(ContextOp::DrawFullscreen);
  // The blit pipeline samples its source over the whole colour target.
  // Only whole textures are sampled; a pass into one mip level is recorded.
  if (pipeline_ == BlitPipeline && targetLevel_ == 0) ScalePixels(pipelineSource_, targets_.colours[0]);
}

// Without uv the arguments keep RectArguments' default coordinates.
void CommandContext::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, const float uv[4]) {
  RectArguments rect;
  rect.x = x, rect.y = y, rect.width = width, rect.height = height;
  if (uv != nullptr) std::memcpy(rect.uv, uv, sizeof(rect.uv));
  Record(ContextOp::DrawRect, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, nullptr,
         KeepArguments(&rect, sizeof(rect)));
}

// A vertex is four floats, so 6 vertices keep 96 bytes. A null pointer or a count below 1 is
// recorded as a strip of 0 vertices without arguments.
void CommandContext::DrawStrip(const float* vertices, int32_t vertexCount) {
  const bool given = vertices != nullptr && vertexCount > 0;
  Record(ContextOp::DrawStrip, given ? static_cast<uint32_t>(vertexCount) : 0, 0, 0, nullptr,
         given ? KeepArguments(vertices, sizeof(float) * 4 * static_cast<size_t>(vertexCount)) : nullptr);
}

void CommandContext::Dispatch(uint32_t x, uint32_t y, uint32_t z) { Record(ContextOp::Dispatch, x, y, z); }

void CommandContext::BindShaderTexture(Texture* texture, int32_t slot, uint32_t flags) {
  // The table has 64 slots. A slot outside it leaves the table alone, but the call is still
  // recorded with its number.
  if (slot >= 0 && slot < 64) textures_[slot] = texture;
  Record(ContextOp::BindShaderTexture, static_cast<uint32_t>(slot), flags, 0, texture);
}

void CommandContext::BindShaderBuffer(const void* buffer, int32_t slot) {
  Record(ContextOp::BindShaderBuffer, static_cast<uint32_t>(slot), 0, 0, buffer);
}

void CommandContext::PushState() {
  ++stateDepth_;
  Record(ContextOp::PushState);
}

void CommandContext::PopState() {
  --stateDepth_;
  Record(ContextOp::PopState);
}

void CommandContext::PushStage(uint8_t value) {
  stageStack_.Grow(StageWord, &value);
  Record(ContextOp::PushStage, value);
}

void CommandContext::PopStage() {
  // Popping an empty stack leaves it empty, yet the event is recorded so the list shows the call.
  // TopStage then answers 0, the same as for a pushed 0.
  if (stageStack_.count > 0) --stageStack_.count;
  Record(ContextOp::PopStage);
}

uint8_t CommandContext::TopStage() const {
  return stageStack_.count > 0 ? static_cast<const uint8_t*>(stageStack_.items)[stageStack_.count - 1] : 0;
}

void CommandContext::StageMark(uint32_t value) { Record(ContextOp::StageMark, value); }
void CommandContext::StageRelease(uint32_t value) { Record(ContextOp::StageRelease, value); }

void CommandContext::SetStageFlag(bool flag) {
  stageFlag = flag;
  Record(ContextOp::SetStageFlag, flag ? 1 : 0);
}

void CommandContext::SelectExternalOutput(bool external) {
  externalOutput = external;
  Record(ContextOp::SelectExternalOutput, external ? 1 : 0);
}

void CommandContext::FinishOutput() { Record(ContextOp::FinishOutput); }
Texture* CommandContext::GetBackBuffer() { return device_ != nullptr ? device_->BackBuffer() : nullptr; }
Texture* CommandContext::GetOutputSurface() { return device_ != nullptr ? device_->OutputSurface() : nullptr; }

void CommandContext::CopyTexture(const CopyRecord* record) {
  if (record == nullptr) return;
  // Recorded before the checks that follow, so the list holds the copy even when the textures
  // cannot be copied on the CPU.
  Record(ContextOp::CopyTexture, static_cast<uint32_t>(record->width), static_cast<uint32_t>(record->height), 0,
         record->destination, KeepArguments(record, sizeof(*record)));
  // Textures with storage and one pixel size get the overlap of their mip 0
  // (within the record's size when it gives one).
  Texture* source = record->source;
  Texture* destination = record->destination;
  if (source == nullptr || destination == nullptr || source == destination) return;
  const int32_t bytes = BytesPerPixel(source->Format());
  if (bytes <= 0 || bytes != BytesPerPixel(destination->Format())) return;
  // The size is the smallest of source, destination and record; a record size of 0 or less sets no
  // limit. Copying 256 to 128 wide with a record width of 64 gives 64 columns, taken from the left
  // edge of both.
  int32_t width = std::min(source->Width(), destination->Width());
  int32_t height = std::min(source->Height(), destination->Height());
  if (record->width > 0) width = std::min(width, record->width);
  if (record->height > 0) height = std::min(height, record->height);
  int32_t sourcePitch = 0, destinationPitch = 0;
  const uint8_t* from = static_cast<const uint8_t*>(source->Map(0, &sourcePitch));
  if (from == nullptr) return;
  if (uint8_t* to = static_cast<uint8_t*>(destination->Map(0, &destinationPitch))) {
    const size_t rowBytes = static_cast<size_t>(width) * bytes;
    // Equal pitches without padding make the rows contiguous, so one copy covers them. Otherwise
    // the row loop skips the padding and leaves the pixels right of the copied width as they were.
    if (sourcePitch == destinationPitch && static_cast<size_t>(sourcePitch) == rowBytes) {
      std::memcpy(to, from, rowBytes * height);
    } else {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(to + static_cast<size_t>(y) * destinationPitch, from + static_cast<size_t>(y) * sourcePitch, rowBytes);
    }
    destination->Unmap();
  }
  source->Unmap();
}

void CommandContext::SetDrawLayer(int32_t layer) {
  drawLayer = layer;
  Record(ContextOp::SetDrawLayer, static_cast<uint32_t>(layer));
}

void CommandContext::UnbindTargets() {
  targets_ = RenderTargetSet{};
  Record(ContextOp::UnbindTargets);
}

void CommandContext::ShowDebugView(Texture* texture, uint32_t viewNumber) {
  Record(ContextOp::DebugView, viewNumber, 0, 0, texture);
}

// ---------------------------------------------------------------------------
// Queries, tasks, immediate draws, locks

void GpuQuery::Begin() {
  open_ = true;
  // Taken before the begin event is appended, which is why End subtracts 1 for that event.
  beginEvent_ = device_->EventCount();
  RenderEvent event;
  event.kind = RenderEventKind::QueryBegin;
  event.a = kind_;
  event.object = this;
  device_->Append(event);
}

void GpuQuery::End() {
  if (!open_) return;
  open_ = false;
  // With 10 events before Begin, the begin event makes 11 and three draws make 14, so this gives
  // 14 - 10 - 1 = 3. If the list was cleared in between, the difference can be negative and counts
  // as 0. Events still in a context's own list are not counted until they are taken over.
  const int32_t between = device_->EventCount() - beginEvent_ - 1;
  const uint64_t amount = static_cast<uint64_t>(between > 0 ? between : 0);
  // Samples: the recorded work; time: one microsecond per recorded event.
  pending_ = kind_ == Samples ? amount : amount * (device_->GetGpuTicksPerSecond() / 1000000);
  // The amount waits in pending_ until RenderDevice::EndFrame moves it to result_, so a reader
  // sees the earlier result for the rest of the frame.
  hasPending_ = true;
  RenderEvent event;
  event.kind = RenderEventKind::QueryEnd;
  event.a = kind_;
  event.object = this;
  device_->Append(event);
}

// ---------------------------------------------------------------------------
// RenderDevice

RenderDevice::RenderDevice(int32_t width, int32_t height)
    : RenderEventList(InitialEvents),
      context_(this),
      backBuffer_(0x7ffe0001u, "back buffer", 1u),
      outputSurface_(0x7ffe0002u, "output surface", 1u),
      outputWidth_(width > 0 ? width : 1280),
      outputHeight_(height > 0 ? height : 720),
      backWidth_(outputWidth_),
      backHeight_(outputHeight_) {
  backBuffer_.SetSize(backWidth_, backHeight_, 1, 1);
  outputSurface_.SetSize(outputWidth_, outputHeight_, 1, 1);
}

// Destroys the queries nobody released, so their pointers end with the device. Stored argument
// pointers end here too. The global pointer is cleared only if it names this device; another
// current device stays.
RenderDevice::~RenderDevice() {
  if (g_device == this) g_device = nullptr;
  for (int32_t i = 0; i < queries_.count; ++i) DeleteObject(ArrayAt<GpuQuery*>(queries_, i));
  queries_.Free();
  for (int32_t i = 0; i < argumentBlocks_.count; ++i) std::free(ArrayAt<ArgumentBlock>(argumentBlocks_, i).bytes);
  argumentBlocks_.Free();
}

RenderEventList::RenderEventList(int32_t initialEvents) { events_.Reserve(initialEvents, EventWord); }

RenderEventList::~RenderEventList() { events_.Free(); }

void RenderEventList::AppendEvent(RenderEventKind kind, uint32_t a, uint32_t b, uint32_t c) {
  RenderEvent event;
  event.kind = kind;
  event.a = a;
  event.b = b;
  event.c = c;
  Append(event);
}

// Several threads may append; the lock covers the growth as well as the write, since growing may
// move the items.
void RenderEventList::Append(const RenderEvent& event) {
  MutexLock hold(lock_);
  events_.Grow(EventWord, &event);
}

void RenderEventList::AppendRange(const EngineArray& events) {
  if (events.count == 0) return;
  MutexLock hold(lock_);
  events_.AppendRange(events, 0, events.count, EventWord);
}

// Sets the count to 0 and keeps the storage, so the next frame fills memory that has already
// grown.
void RenderEventList::ClearEvents() {
  MutexLock hold(lock_);
  events_.count = 0;
}

const void* RenderDevice::StoreArguments(const void* bytes, size_t size) {
  // Null here means "no arguments" to the event, not only a failed allocation.
  if (bytes == nullptr || size == 0 || !KeepsOperations()) return nullptr;
  constexpr size_t BlockBytes = 64 * 1024;
  constexpr size_t Alignment = alignof(std::max_align_t);
  // Rounds up to the strictest basic alignment so that the next record starts aligned as well.
  // With an alignment of 16, 20 bytes become (20 + 15) & ~15 = 32.
  const size_t rounded = (size + Alignment - 1) & ~(Alignment - 1);
  MutexLock hold(argumentLock_);
  auto* blocks = static_cast<ArgumentBlock*>(argumentBlocks_.items);
  ArgumentBlock* block = nullptr;
  // Takes the first block with room, so a small record can still fill the end of an earlier block
  // after a large one opened a new block.
  for (int32_t i = 0; i < argumentBlocks_.count && block == nullptr; ++i) {
    if (blocks[i].size - blocks[i].used >= rounded) block = &blocks[i];
  }
  if (block == nullptr) {
    ArgumentBlock fresh;
    // A record above 64 KB gets a block of its own size: 100000 bytes would not fit the usual
    // 65536.
    fresh.size = std::max(BlockBytes, rounded);
    fresh.bytes = static_cast<uint8_t*>(std::malloc(fresh.size));
    if (fresh.bytes == nullptr) return nullptr;
    argumentBlocks_.Grow(ElementWordOf<ArgumentBlock>(), &fresh);
    // Read again from items, because Grow may have moved the block records. The bytes they point
    // to are separate allocations and stay put, so argument pointers handed out earlier remain
    // valid.
    block = &static_cast<ArgumentBlock*>(argumentBlocks_.items)[argumentBlocks_.count - 1];
  }
  uint8_t* at = block->bytes + block->used;
  std::memcpy(at, bytes, size);
  block->used += rounded;
  return at;
}

// Ends the life of the last frame's events and of the arguments they point to. A context with its
// own list has to hand over its events before this, or they would refer to reused memory.
void RenderDevice::BeginFrame(uint32_t frameCounter) {
  {
    // The last frame's argument records go; their blocks stay.
    MutexLock hold(argumentLock_);
    auto* blocks = static_cast<ArgumentBlock*>(argumentBlocks_.items);
    for (int32_t i = 0; i < argumentBlocks_.count; ++i) blocks[i].used = 0;
  }
  frameCounter_ = frameCounter;
  // Clearing comes before the context's BeginFrame, so that its event is in the new list and not
  // wiped with the old one.
  ClearEvents();
  inFrame_ = true;
  context_.BeginFrame(frameCounter);
}

void RenderDevice::EndFrame() {
  context_.EndFrame();
  inFrame_ = false;
  // Publishes the queries ended since the last EndFrame. A query still open or not used has
  // nothing pending and keeps its earlier result.
  for (int32_t i = 0; i < queries_.count; ++i) {
    GpuQuery* query = ArrayAt<GpuQuery*>(queries_, i);
    if (query->hasPending_) {
      query->result_ = query->pending_;
      query->hasPending_ = false;
    }
  }
}

void RenderDevice::ModuleStep(uint32_t step, uint32_t a, const void* object) {
  // While another device draws, the steps are noted where they decide the
  // frame (its render graph): a second record here would be read by nothing.
  if (!KeepsOperations()) return;
  RenderEvent event;
  event.kind = RenderEventKind::ModuleStep;
  event.a = step;
  event.b = a;
  event.object = object;
  Append(event);
}

bool RenderDevice::Reset(int32_t width, int32_t height, int32_t mode, void* window, bool flag) {
  (void)window;
  (void)flag;
  // A size of -1 keeps the current output dimension: at 1280 by 720, Reset(-1, 1080, ...) gives
  // 1280 by 1080. Sizes outside 1 to 16384 return false before anything changes, so a lost device
  // stays lost. A negative mode keeps the current one.
  const int32_t newWidth = width == -1 ? outputWidth_ : width;
  const int32_t newHeight = height == -1 ? outputHeight_ : height;
  if (newWidth < 1 || newHeight < 1 || newWidth > 16384 || newHeight > 16384) return false;
  SetOutputSize(newWidth, newHeight);
  backWidth_ = newWidth;
  backHeight_ = newHeight;
  backBuffer_.SetSize(newWidth, newHeight, 1, 1);
  if (mode >= 0) outputMode_ = mode;
  lost_ = false;
  ++resets_;
  return true;
}

// Resizes the output surface but not the back buffer, so the two can differ until Reset sets both.
// Sizes below 1 are ignored.
void RenderDevice::SetOutputSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return;
  outputWidth_ = width;
  outputHeight_ = height;
  outputSurface_.SetSize(width, height, 1, 1);
}

GpuQuery* RenderDevice::CreateSampleQuery() {
  GpuQuery* query = NewObject<GpuQuery>(this, GpuQuery::Samples);
  // The list is what lets EndFrame publish the result and the destructor free the query, so a
  // query that cannot be listed is destroyed and null returned.
  if (query != nullptr && queries_.Grow(PointerWord, &query) == nullptr) {
    DeleteObject(query);
    return nullptr;
  }
  return query;
}

GpuQuery* RenderDevice::CreateTimerQuery() {
  GpuQuery* query = NewObject<GpuQuery>(this, GpuQuery::Timer);
  if (query != nullptr && queries_.Grow(PointerWord, &query) == nullptr) {
    DeleteObject(query);
    return nullptr;
  }
  return query;
}

// Looks the pointer up before deleting, so null or a query of another device matches nothing and
// is left alone. The entry goes first, so the list never holds a destroyed query.
void RenderDevice::ReleaseQuery(GpuQuery* query) {
  for (int32_t i = 0; i < queries_.count; ++i) {
    if (ArrayAt<GpuQuery*>(queries_, i) == query) {
      queries_.RemoveAt(i, 1, PointerWord);
      DeleteObject(query);
      return;
    }
  }
}

// The acquire load pairs with the release in SetRenderDevice: a thread that sees the new pointer
// also sees what was written to the device before it was set.
RenderDevice* GetRenderDevice() { return __atomic_load_n(&g_device, __ATOMIC_ACQUIRE); }

// Returns the device that was current, without destroying it, so a caller can restore it later.
// Null leaves no current device.
RenderDevice* SetRenderDevice(RenderDevice* device) {
  return __atomic_exchange_n(&g_device, device, __ATOMIC_ACQ_REL);
}

}  // namespace engine::platform
