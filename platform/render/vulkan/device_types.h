#pragma once
// The drawing device's formats, usages, state word, descriptions and
// options: what its operations (device_ops.h) take, shared by the device
// interface (vulkan_device.h) and its kept operations (device_log.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::platform::gpu {

// Frame contexts a device cycles through (frames recorded ahead of the
// device's work: one being recorded while the one before runs).
constexpr int32_t FramesInFlight = 2;

enum class Format : uint8_t { Rgba8 = 1, Rgba16F, R8, Depth32, Bc1, Bc3, Bc7, Depth32Stencil8 };
bool IsCompressed(Format format);
// Depth32 and Depth32Stencil8 (shaders that sample the latter read its depth).
bool IsDepth(Format format);
bool HasStencil(Format format);
// Bytes of one mip level of the format at that size (4x4 blocks for the
// compressed formats).
size_t LevelBytes(Format format, int32_t width, int32_t height);

// ExplicitLayouts: the image's owner (the render graph, which knows what
// each of its passes reads and writes) moves it between layouts with
// TransitionImages; the device's passes, draws and copies use it in the
// layout it is in and move it nowhere themselves (a use its owner did not
// prepare is the owner's fault, which the validation layer reports). An
// image without it is moved by the device itself, on each use.
enum ImageUsage : uint32_t { Sampled = 1, ColourTarget = 2, DepthTarget = 4, ExplicitLayouts = 8 };
// A buffer's uses as BarrierBuffers orders them: what the commands before
// the barrier did with it, and what those after it do. A buffer named in a
// BarrierBuffers is its caller's to order from then on: the dispatches,
// copies, fills and updates that touch only such buffers add no barrier of
// the device's own (the frame's start still waits for the frame before,
// and the frame's end makes what it wrote visible to the host).
enum BufferUse : uint32_t {
  BufferComputeRead = 1,
  BufferComputeWrite = 2,
  BufferTransferRead = 4,
  BufferTransferWrite = 8,  // copies, fills and in-frame updates into it
  BufferIndirectRead = 16,  // indirect draw and dispatch arguments
  BufferShaderRead = 32,    // storage read by a pass's vertex and fragment shaders
  BufferIndexRead = 64,
  BufferUses = 127,
};
constexpr uint32_t BufferWrites = BufferComputeWrite | BufferTransferWrite;
constexpr bool ValidBufferUses(uint32_t uses) { return uses != 0 && (uses & ~uint32_t{BufferUses}) == 0; }
// Stream: what stream output writes (where the device has it). Every kind
// may also be bound as a storage buffer (a compute shader writes vertices,
// indices, counters or draw arguments) and copied or filled; Storage and
// Indirect buffers hold indirect draw and dispatch arguments.
enum class BufferKind : uint8_t { Vertex = 1, Index, Uniform, Storage, Indirect, Stream };

// The pipeline's fixed-function state in one word.
//   bits 0-1 blend: 0 off, 1 alpha (src alpha, one minus src alpha),
//            2 additive (one, one), 3 premultiplied (one, one minus src alpha)
//   bit 2 depth test (less or equal), bit 3 depth write
//   bits 4-5 cull: 0 none, 1 back, 2 front
//   bit 6 the vertex input is MeshVertex (40 bytes); clear: no vertex input
//   bit 7 colour writes off
//   bit 8 the vertex input is four floats (x, y, u, v; 16 bytes)
//   bits 9-11 (with bits 0-1 clear) a blend over a premultiplied source:
//            1 multiply, 2 lighten (max), 3 darken (min), 4 subtract
//            (what is there less the source), 5 invert (one minus what is
//            there, by the source's alpha)
//   bits 12-14 stencil test: 0 off, 1 always, 2 equal, 3 not equal, 4 less,
//            5 greater (the reference against what is there, both through
//            the read mask); the reference and masks are Device::SetStencil's
//   bits 15-16 what a sample that passes both tests writes to the stencil:
//            0 keeps it, 1 the reference, 2 one more, 3 one less (wrapping),
//            through the write mask; a failing sample keeps it
namespace state {
constexpr uint32_t BlendAlpha = 1, BlendAdd = 2, BlendPremultiplied = 3, BlendMask = 3;
constexpr uint32_t DepthTest = 4, DepthWrite = 8;
constexpr uint32_t CullBack = 16, CullFront = 32;
constexpr uint32_t MeshInput = 64;
constexpr uint32_t NoColour = 128;
constexpr uint32_t ScreenInput = 256;
constexpr uint32_t BlendMultiply = 1u << 9, BlendLighten = 2u << 9, BlendDarken = 3u << 9, BlendSubtract = 4u << 9,
                   BlendInvert = 5u << 9, BlendOpMask = 7u << 9;
constexpr uint32_t StencilAlways = 1u << 12, StencilEqual = 2u << 12, StencilNotEqual = 3u << 12,
                   StencilLess = 4u << 12, StencilGreater = 5u << 12, StencilTestMask = 7u << 12;
constexpr uint32_t StencilReplace = 1u << 15, StencilIncrement = 2u << 15, StencilDecrement = 3u << 15,
                   StencilOpMask = 3u << 15;
}  // namespace state

struct Image;
struct Buffer;
struct Pipeline;
struct Query;
struct FrameContext;
class PipelineCache;
// StreamPrimitives: the primitives stream output wrote and the ones it
// needed room for (Result gives written << 32 | needed).
enum class QueryKind : uint8_t { Samples = 1, Timer, StreamPrimitives };

// A pipeline's shaders and targets. Every pipeline, graphics or compute,
// shares one binding layout: 0 the constants block (SetUniforms; declared
// by shaders as a read-only std140 storage block), 1 and 6 to 8 storage
// buffers (storage slots 0 to 3), 2 to 5 sampled images; shaders declare
// the ones they read.
struct PipelineDesc {
  const uint32_t* vertexCode = nullptr;
  size_t vertexBytes = 0;
  const uint32_t* fragmentCode = nullptr;  // null: depth only
  size_t fragmentBytes = 0;
  uint32_t stateWord = 0;
  Format colourFormats[4] = {};
  int32_t colourCount = 0;
  Format depthFormat = Format::Depth32;
  bool hasDepth = false;
  float depthBias = 0.0f;  // constant, with a slope factor of the same size
};

struct PassDesc {
  Image* colours[4] = {};
  int32_t colourCount = 0;
  Image* depth = nullptr;
  bool clearColour = false;
  float clearValue[4] = {};
  bool clearDepth = false;
  float depthValue = 1.0f;
  bool clearStencil = false;  // a Depth32Stencil8 depth target's stencil
  uint32_t stencilValue = 0;
  // Viewport and scissor: the whole first target when width is 0.
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Which back end Device::Create makes: the GPU through Vulkan, or the
// recording one (recording_device.h), which needs no GPU and keeps each
// frame's operations.
enum class Backend : uint8_t { Vulkan = 1, Recording };

struct DeviceOptions {
  Backend backend = Backend::Vulkan;
  bool validation = false;  // the Khronos validation layer, its messages counted
  // With validation: the layer's synchronization checks too (a hazard
  // between commands no barrier orders is a message). Slow: for tests.
  bool synchronizationValidation = false;
  std::string applicationName = "game";
};

struct FrameStats {
  int32_t draws = 0;
  int64_t triangles = 0;
  int32_t dispatches = 0;
  int32_t barriers = 0;  // pipeline barriers recorded into the frame's commands
  double gpuMilliseconds = 0.0;
};

class Device;
class CommandList;

}  // namespace engine::platform::gpu
