#pragma once
// More of the recording device: what a 2D renderer over the device needs.
// CPU images (the UI's images keep their pixels in them until they are
// uploaded into a texture record; never a texture of this device), the fallback
// texture, stencil state, draw records handed to
// a shader program, index and vertex buffer binding, indexed and instanced
// draws, viewports, and one command context per job worker. Everything is
// recorded on the context like the context's own operations; a stencil
// state and a draw-record submission carry a copy of their arguments in
// the event, so that a test reads back what a program was handed.
#include <cstddef>
#include <cstdint>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine::platform {

// ----- images ---------------------------------------------------------------

// Pixel formats of images: 0 four bytes per pixel, 3 one byte per pixel.
inline constexpr int32_t ImageFormatRgba = 0;
inline constexpr int32_t ImageFormatSingle = 3;
struct Image {
  int32_t format = 0;
  int32_t width = 0, height = 0, depth = 1;
  size_t rowPitch = 0;
  uint8_t* pixels = nullptr;
};
// Null for an unknown format, a size outside 1..16384 or when memory runs
// out. The pixels start zeroed.
Image* CreateImage(int32_t format, int32_t width, int32_t height, int32_t depth);
void DestroyImage(Image* image);
int32_t LiveImageCount();

// Uploading an image into a texture record: the record takes storage of
// the image's size (texture format 1 for four bytes per pixel, 3 for one)
// and mip 0 its pixels, row by row. False (the
// texture as it was) for null arguments, an image of another format or a
// size the record refuses. A texture whose flag word has
// TextureFlagContextUpload is uploaded on a command context, which notes
// the upload.
inline constexpr uint64_t TextureFlagContextUpload = uint64_t{1} << 50;
int32_t TextureFormatOfImage(int32_t imageFormat);
bool UploadImage(Texture* texture, const Image* image);
bool UploadImageWithContext(Texture* texture, CommandContext* context, const Image* image);

// ----- stencil and draw records ------------------------------------------------

struct StencilState {
  bool enabled = false;
  uint32_t reference = 0, readMask = 0, writeMask = 0;
  // Operation and function codes, as the device takes them.
  uint8_t codes[6] = {};
};
// The depth-stencil and raster block handed along with draw records.
struct DepthStencilBlock {
  StencilState stencil;
  uint32_t raster = 0;
};
// Sets the block's stencil state and records it on the context.
void SetStencilState(CommandContext* context, DepthStencilBlock* state, bool enabled, uint32_t reference,
                     uint32_t readMask, uint32_t writeMask, const uint8_t (&codes)[6]);

// The arguments of a draw-record submission as its event keeps them: this
// record, then `kept` records of `keptBytes` each (the first MaxRecords
// records, each cut to MaxRecordBytes).
struct DrawRecordsArgs {
  static constexpr uint32_t MaxRecords = 32;
  static constexpr uint32_t MaxRecordBytes = 192;
  uint32_t program = 0;
  uint32_t count = 0;
  uint32_t recordBytes = 0;
  uint64_t vertexFlags = 0;
  uint32_t extraFlags = 0;
  DepthStencilBlock state;
  uint32_t values[3] = {};
  uint32_t kept = 0;
  uint32_t keptBytes = 0;
  const uint8_t* Record(uint32_t i) const {
    return i < kept ? reinterpret_cast<const uint8_t*>(this + 1) + static_cast<size_t>(i) * keptBytes : nullptr;
  }
};
// Hands `count` records of `recordBytes` each to the program, with the
// vertex flags, the extra flags, the state block and three values.
void SetDrawRecords(CommandContext* context, uint32_t program, const void* const* records, uint32_t count,
                    uint32_t recordBytes, uint64_t vertexFlags, uint32_t extraFlags, const DepthStencilBlock& state,
                    uint32_t value0, uint32_t value1, uint32_t value2);

// ----- buffers and draws ------------------------------------------------------

void BindIndexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset);
void BindVertexBuffer(CommandContext* context, const DeviceBuffer* buffer, uint64_t offset, uint32_t stride,
                      uint32_t vertexCount);
// Topology 3: triangle lists; 5: strips.
void DrawIndexed(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                 uint32_t indexCount, uint32_t topology);
void DrawIndexedInstances(CommandContext* context, uint32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t indexCount, uint32_t instanceCount, uint32_t topology);
void SetViewport(CommandContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Back to the context's default state (viewport, stencil, bound buffers).
void ResetContextState(CommandContext* context);

// ----- worker contexts --------------------------------------------------------

// The context of job worker `index` (0..63) of the device: made on first use
// with a list of its own; null for an index outside the range, a null
// device or when memory runs out. Released with the device's other worker
// contexts by ReleaseWorkerContexts.
CommandContext* GetWorkerContext(RenderDevice* device, int32_t index);
void ReleaseWorkerContexts(RenderDevice* device);

}  // namespace engine::platform
