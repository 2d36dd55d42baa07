/*
 * Gives a 2D renderer CPU images, which it copies into texture records, and turns its state
 * changes and draws into events on a command context. Small arguments travel in the event's own
 * words; stencil states and draw records also go through the device's StoreArguments, and the
 * event carries the resulting pointer. Image uploads happen at once, with or without a context to
 * note them. Worker contexts are made on demand in a small table shared by the process under one
 * lock, and stay there until their device's contexts are released.
 */
#include "platform/render/ui_draw_services.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/memory.h"
#include "engine/sync.h"
#include "platform/render/texture.h"

namespace engine::platform {

namespace {

// Relaxed order suffices, since the count guards no other data.
std::atomic<int32_t> g_liveImages{0};

// One device's contexts, indexed by worker. A null device marks a free slot; the 64 entries must
// match the index check in GetWorkerContext.
struct WorkerContexts {
  RenderDevice* device = nullptr;
  CommandContext* contexts[64] = {};
};
Mutex g_workerLock;
// Room for four devices at a time; a fifth gets null from GetWorkerContext until a slot is
// released.
WorkerContexts g_workers[4];

// Puts x in the low and y in the high 16 bits: (640, 480) gives 0x01e00280 and (-1, 2) gives
// 0x0002ffff. Coordinates must fit 16 bits.
uint32_t Pack(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) & 0xffffu) | (static_cast<uint32_t>(y) << 16);
}

}  // namespace

Image* CreateImage(int32_t format, int32_t width, int32_t height, int32_t depth) {
  if (format != ImageFormatRgba && format != ImageFormatSingle) return nullptr;
  // Depth is limited to 1..16 as well. The largest image allowed is 16384 x 16384 x 16 x 4 bytes,
  // or 2^34, so the size is computed in size_t.
  if (width < 1 || height < 1 || width > 16384 || height > 16384 || depth < 1 || depth > 16) return nullptr;
  const size_t pixelBytes = format == ImageFormatRgba ? 4 : 1;
  const size_t pitch = static_cast<size_t>(width) * pixelBytes;
  const size_t bytes = pitch * static_cast<size_t>(height) * static_cast<size_t>(depth);
  auto* image = static_cast<Image*>(EngineAlloc(sizeof(Image), alignof(Image)));
  if (image == nullptr) return nullptr;
  auto* pixels = static_cast<uint8_t*>(EngineAlloc(bytes, 16));
  if (pixels == nullptr) {
    // The image record is not yet constructed or counted here, so freeing its memory is all the
    // undoing needed.
    EngineFree(image);
    return nullptr;
  }
  std::memset(pixels, 0, bytes);
  new (image) Image{format, width, height, depth, pitch, pixels};
  g_liveImages.fetch_add(1, std::memory_order_relaxed);
  return image;
}

void DestroyImage(Image* image) {
  if (image == nullptr) return;
  // The pixels go first, as their address is read from the record freed next.
  EngineFree(image->pixels);
  EngineFree(image);
  g_liveImages.fetch_sub(1, std::memory_order_relaxed);
}

int32_t LiveImageCount() { return g_liveImages.load(std::memory_order_relaxed); }

int32_t TextureFormatOfImage(int32_t imageFormat) {
  if (imageFormat == ImageFormatRgba) return 1;
  if (imageFormat == ImageFormatSingle) return 3;
  return 0;
}

// Copies the first depth slice into mip 0. A texture that already fits keeps its storage, and any
// lower mips it has keep their old content. A mapped texture gives false, since both SetStorage
// and Map refuse it.
bool UploadImage(Texture* texture, const Image* image) {
  if (texture == nullptr || image == nullptr || image->pixels == nullptr) return false;
  const int32_t format = TextureFormatOfImage(image->format);
  if (format == 0) return false;
  // StorageBytes is checked too because SetSize can give a record the right size and format
  // without any memory.
  if (texture->Width() != image->width || texture->Height() != image->height || texture->Format() != format ||
      texture->StorageBytes() == 0) {
    if (!texture->SetStorage(format, image->width, image->height, 1)) return false;
  }
  int32_t pitch = 0;
  auto* rows = static_cast<uint8_t*>(texture->Map(0, &pitch));
  if (rows == nullptr) return false;
  const size_t rowBytes = static_cast<size_t>(image->width) * static_cast<size_t>(BytesPerPixel(format));
  for (int32_t y = 0; y < image->height; ++y) {
    // Each side steps by its own pitch, while only the bytes of the visible row are copied.
    std::memcpy(rows + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                image->pixels + static_cast<size_t>(y) * image->rowPitch, rowBytes);
  }
  texture->Unmap();
  return true;
}

bool UploadImageWithContext(Texture* texture, CommandContext* context, const Image* image) {
  if (!UploadImage(texture, image)) return false;
  // The pixels are already in place, so a null context still counts as success; the event only
  // notes size and texture.
  if (context != nullptr) {
    context->Record(ContextOp::UploadImage, static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height),
                    0, texture);
  }
  return true;
}


void SetStencilState(CommandContext* context, DepthStencilBlock* state, bool enabled, uint32_t reference,
                     uint32_t readMask, uint32_t writeMask, const uint8_t (&codes)[6]) {
  // Without a block nothing is recorded. Without a context the block is still updated, for a later
  // SetDrawRecords to carry.
  if (state == nullptr) return;
  state->stencil.enabled = enabled;
  state->stencil.reference = reference;
  state->stencil.readMask = readMask;
  state->stencil.writeMask = writeMask;
  std::memcpy(state->stencil.codes, codes, sizeof(codes));
  if (context == nullptr) return;
  const void* kept =
      context->Device() != nullptr ? context->Device()->StoreArguments(&state->stencil, sizeof(state->stencil)) : nullptr;
  // A disabled state records zeros in the event's words, while the block and the stored copy keep
  // the values given: reference 5 with enabled false is 0 in the event and 5 in the block.
  context->Record(ContextOp::SetStencilState, enabled ? reference : 0, enabled ? readMask : 0,
                  enabled ? writeMask : 0, nullptr, kept);
}

void SetDrawRecords(CommandContext* context, uint32_t program, const void* const* records, uint32_t count,
                    uint32_t recordBytes, uint64_t vertexFlags, uint32_t extraFlags, const DepthStencilBlock& state,
                    uint32_t value0, uint32_t value1, uint32_t value2) {
  if (context == nullptr) return;
  // The copy is built on the stack: a submission allocates nothing.
  alignas(DrawRecordsArgs) uint8_t
      bytes[sizeof(DrawRecordsArgs) + DrawRecordsArgs::MaxRecords * DrawRecordsArgs::MaxRecordBytes];
  // Constructs only the header at the front of the buffer; the record area stays uninitialised
  // until the loop fills it.
  auto* args = new (bytes) DrawRecordsArgs();
  args->program = program;
  args->count = count;
  args->recordBytes = recordBytes;
  args->vertexFlags = vertexFlags;
  args->extraFlags = extraFlags;
  args->state = state;
  args->values[0] = value0;
  args->values[1] = value1;
  args->values[2] = value2;
  // The event keeps the full count and size beside the cut ones: 40 records of 256 bytes give
  // count 40 and recordBytes 256, but kept 32 and keptBytes 192.
  args->keptBytes = recordBytes < DrawRecordsArgs::MaxRecordBytes ? recordBytes : DrawRecordsArgs::MaxRecordBytes;
  const uint32_t keep = records == nullptr ? 0 : count < DrawRecordsArgs::MaxRecords ? count : DrawRecordsArgs::MaxRecords;
  // Records start right behind the header and lie keptBytes apart, not MaxRecordBytes;
  // DrawRecordsArgs::Record computes its addresses from the same layout.
  uint8_t* out = bytes + sizeof(DrawRecordsArgs);
  for (uint32_t i = 0; i < keep; ++i, out += args->keptBytes) {
    if (records[i] != nullptr) {
      std::memcpy(out, records[i], args->keptBytes);
    } else {
      // A null entry becomes a zeroed record, so the ones after it keep their index.
      std::memset(out, 0, args->keptBytes);
    }
  }
  args->kept = keep;
  // Covers just the part written: two records of 64 bytes store the header plus 128 bytes.
  const size_t size = sizeof(DrawRecordsArgs) + static_cast<size_t>(keep) * args->keptBytes;
  const void* kept = context->Device() != nullptr ? context->Device()->StoreArguments(bytes, size) : nullptr;
  context->Record(ContextOp::SetDrawRecords, program, count, extraFlags, nullptr, kept);
}

void BindIndexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset) {
  // The event's word holds 32 bits, so the offset has to fit in them.
  if (context != nullptr) context->Record(ContextOp::BindIndexBuffer, static_cast<uint32_t>(offset), 0, 0, buffer);
}

void BindVertexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset, uint32_t stride,
                      uint32_t vertexCount) {
  if (context != nullptr) {
    context->Record(ContextOp::BindVertexBuffer, static_cast<uint32_t>(offset), stride, vertexCount, buffer);
  }
}

void DrawIndexed(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                 uint32_t indexCount, uint32_t topology) {
  (void)vertexCount;
  (void)topology;
  // The words are base vertex, start index, index count. DrawIndexedInstances uses another order,
  // so a reader must decode by operation.
  if (context != nullptr) context->Record(ContextOp::DrawIndexed, baseVertex, startIndex, indexCount);
}

void DrawIndexedInstances(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t indexCount, uint32_t instanceCount, uint32_t topology) {
  (void)baseVertex;
  (void)vertexCount;
  (void)topology;
  // Here the words are index count, instance count, start index; the base vertex is not recorded.
  if (context != nullptr) context->Record(ContextOp::DrawIndexedInstances, indexCount, instanceCount, startIndex);
}

void SetViewport(CommandContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (context != nullptr) context->Record(ContextOp::SetViewport, Pack(x0, y0), Pack(x1, y1));
}

void ResetContextState(CommandContext* context) {
  if (context == nullptr) return;
  context->Record(ContextOp::ResetState);
}

// The lock covers lookup and creation, so two threads asking for the same index get the same
// context. It does not cover later use of that context.
CommandContext* GetWorkerContext(RenderDevice* device, int32_t index) {
  if (device == nullptr || index < 0 || index >= 64) return nullptr;
  MutexLock hold(g_workerLock);
  WorkerContexts* slot = nullptr;
  for (WorkerContexts& w : g_workers) {
    if (w.device == device) {
      slot = &w;
      break;
    }
    // Remembers the first free slot but searches on, since the device may sit in a later one after
    // an earlier slot was released.
    if (w.device == nullptr && slot == nullptr) slot = &w;
  }
  if (slot == nullptr) return nullptr;
  slot->device = device;
  // A failed allocation leaves the entry null, so the next call for this index tries again.
  if (slot->contexts[index] == nullptr) slot->contexts[index] = new (std::nothrow) CommandContext(device, true);
  return slot->contexts[index];
}

// Deletes the contexts, so pointers from GetWorkerContext must no longer be in use. Slots are
// matched by device address: release before the device goes, or a new device at the same address
// would be given the old contexts.
void ReleaseWorkerContexts(RenderDevice* device) {
  MutexLock hold(g_workerLock);
  for (WorkerContexts& w : g_workers) {
    // The null test matters because free slots hold a null device and would otherwise match.
    if (w.device != device || device == nullptr) continue;
    for (CommandContext*& context : w.contexts) {
      if (context == nullptr) continue;
      delete context;  // its destructor forgets its draw state
      context = nullptr;
    }
    w.device = nullptr;
  }
}

}  // namespace engine::platform
