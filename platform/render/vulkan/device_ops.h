#pragma once
// The drawing device's operations, each declared once here. Every entry is
//   X(Return, Name, (parameters), (arguments), (what its kept entry holds))
// and each list is expanded into the device's (or a command list's) public
// call, the virtual operation every back end implements (Do<Name>), the
// operation's code and name in a kept list (device_log.h), and the kept
// entry's arguments (handles as small ids, sizes, counts, and the length
// and a hash of byte blocks; see device_log.h for Bytes, Forget, Handles,
// Uses and Lists).
//
// The parameters' types are device_types.h's.

// Operations a pass's draws issue, on the device and on a worker's list
// alike.
#define ENGINE_GPU_PASS_OPS(X)                                                                           \
  X(void, BindPipeline, (Pipeline * pipeline), (pipeline), (pipeline))                                   \
  X(bool, SetUniforms, (const void* bytes, size_t size), (bytes, size), (Bytes{bytes, size}))            \
  X(void, BindStorage, (Buffer * buffer), (buffer), (buffer))                                            \
  X(void, BindStorageAt, (int32_t slot, Buffer* buffer), (slot, buffer), (slot, buffer))                 \
  X(void, BindTexture, (int32_t slot, Image* image), (slot, image), (slot, image))                       \
  X(void, BindVertexBuffer, (Buffer * buffer, size_t offset), (buffer, offset), (buffer, offset))        \
  X(void, BindIndexBuffer, (Buffer * buffer, size_t offset), (buffer, offset), (buffer, offset))         \
  X(bool, DrawIndexed, (uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset, uint32_t instanceCount), \
    (indexCount, firstIndex, vertexOffset, instanceCount), (indexCount, firstIndex, vertexOffset, instanceCount)) \
  X(bool, Draw, (uint32_t vertexCount), (vertexCount), (vertexCount))

// A worker's list's own operations.
#define ENGINE_GPU_LIST_OPS(X)                                  \
  X(bool, Begin, (const PassDesc& pass), (pass), (pass))        \
  X(bool, End, (), (), ())

// The device's resource and frame operations beside the pass ones.
#define ENGINE_GPU_DEVICE_OPS(X)                                                                              \
  X(Image*, CreateImage, (Format format, int32_t width, int32_t height, int32_t levels, uint32_t usage),       \
    (format, width, height, levels, usage), (format, width, height, levels, usage))                           \
  X(bool, UploadImage, (Image * image, int32_t level, const void* bytes, size_t size), (image, level, bytes, size), \
    (image, level, Bytes{bytes, size}))                                                                       \
  X(void, DestroyImage, (Image * image), (image), (Forget{image}))                                            \
  X(Buffer*, CreateBuffer, (BufferKind kind, size_t bytes), (kind, bytes), (kind, bytes))                     \
  X(Buffer*, CreateDeviceBuffer, (BufferKind kind, size_t bytes), (kind, bytes), (kind, bytes))               \
  X(bool, Update, (Buffer * buffer, size_t offset, const void* bytes, size_t size), (buffer, offset, bytes, size), \
    (buffer, offset, Bytes{bytes, size}))                                                                     \
  X(void, DestroyBuffer, (Buffer * buffer), (buffer), (Forget{buffer}))                                       \
  X(Pipeline*, CreatePipeline, (const PipelineDesc& desc), (desc), (desc))                                    \
  X(Pipeline*, CreateComputePipeline, (const uint32_t* code, size_t bytes), (code, bytes), (Bytes{code, bytes})) \
  X(void, DestroyPipeline, (Pipeline * pipeline), (pipeline), (Forget{pipeline}))                             \
  X(bool, BeginFrame, (), (), ())                                                                             \
  X(bool, BeginPass, (const PassDesc& pass), (pass), (pass))                                                  \
  X(void, EndPass, (), (), ())                                                                                \
  X(void, SetStencil, (uint32_t reference, uint32_t readMask, uint32_t writeMask), (reference, readMask, writeMask), \
    (reference, readMask, writeMask))                                                                         \
  X(bool, Dispatch, (uint32_t x, uint32_t y, uint32_t z), (x, y, z), (x, y, z))                               \
  X(bool, DispatchIndirect, (Buffer * buffer, size_t offset), (buffer, offset), (buffer, offset))             \
  X(bool, CopyBuffer,                                                                                         \
    (Buffer * source, size_t sourceOffset, Buffer* destination, size_t destinationOffset, size_t bytes),       \
    (source, sourceOffset, destination, destinationOffset, bytes),                                            \
    (source, sourceOffset, destination, destinationOffset, bytes))                                            \
  X(bool, FillBuffer, (Buffer * buffer, size_t offset, size_t bytes, uint32_t value), (buffer, offset, bytes, value), \
    (buffer, offset, bytes, value))                                                                           \
  X(bool, TransitionImages, (Image* const* images, const uint32_t* uses, int32_t count), (images, uses, count), \
    (Handles<Image>{images, count}, Uses{uses, count}))                                                       \
  X(bool, BarrierBuffers,                                                                                     \
    (Buffer* const* buffers, const uint32_t* before, const uint32_t* after, int32_t count),                   \
    (buffers, before, after, count), (Handles<Buffer>{buffers, count}, Uses{before, count}, Uses{after, count})) \
  X(bool, CopyImage, (Image * source, Image* destination, int32_t width, int32_t height),                     \
    (source, destination, width, height), (source, destination, width, height))                               \
  X(bool, EndFrame, (), (), ())                                                                               \
  X(bool, Finish, (), (), ())                                                                                 \
  X(bool, ReadPixels, (Image * image, std::vector<uint8_t> * rgba), (image, rgba), (image))                   \
  X(bool, ReadBuffer, (Buffer * buffer, size_t offset, size_t bytes, void* out), (buffer, offset, bytes, out), \
    (buffer, offset, bytes))                                                                                  \
  X(CommandList*, CreateCommandList, (), (), ())                                                              \
  X(void, DestroyCommandList, (CommandList * list), (list), (Forget{list}))                                   \
  X(bool, ExecutePass, (const PassDesc& pass, CommandList* const* lists, int32_t count), (pass, lists, count), \
    (pass, Lists{lists, count}))                                                                              \
  X(Query*, CreateQuery, (QueryKind kind), (kind), (kind))                                                    \
  X(void, DestroyQuery, (Query * query), (query), (Forget{query}))                                            \
  X(bool, BeginQuery, (Query * query), (query), (query))                                                      \
  X(bool, EndQuery, (Query * query), (query), (query))                                                        \
  X(bool, DrawIndexedIndirect, (Buffer * buffer, size_t offset), (buffer, offset), (buffer, offset))          \
  X(bool, BeginStreamOutput, (Buffer * buffer, size_t offset), (buffer, offset), (buffer, offset))            \
  X(bool, EndStreamOutput, (), (), ())

// What the device answers about its resources and itself: no work, so not
// kept. X(Return, Name, (parameters), qualifier).
#define ENGINE_GPU_DEVICE_READS(X)                                     \
  X(int32_t, ImageWidth, (const Image* image), const)                  \
  X(int32_t, ImageHeight, (const Image* image), const)                 \
  X(Format, ImageFormat, (const Image* image), const)                  \
  X(void*, Mapped, (Buffer * buffer), )                                \
  X(bool, Result, (const Query* query, uint64_t* value), const)        \
  X(bool, Ready, (const Query* query), const)                          \
  X(bool, HasStreamOutput, (), const)                                  \
  X(int32_t, FrameSlot, (), const)                                     \
  X(int64_t, DeviceBytes, (), const)                                   \
  X(int32_t, BlockRefusals, (), const)                                 \
  X(std::string, FirstBlockRefusal, (), const)
