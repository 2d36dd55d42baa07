#pragma once
// What the device's parts share inside it: the objects behind the handles
// of vulkan_device.h, the device's and a list's state, and the helpers each
// part uses (memory, barriers, bindings). Not for callers of the device.
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/render/vulkan/block_allocator.h"
#include "platform/render/vulkan/vulkan_backend.h"

namespace engine::platform::gpu {

constexpr uint64_t BlockSize = 32ull << 20;
constexpr VkDeviceSize UniformRingBytes = 4u << 20;
// Staging memory for uploads and read-backs, in chunks of this size (a
// larger copy gets a chunk of its own size).
constexpr VkDeviceSize StagingChunkBytes = 8u << 20;
// A list's first chunk of constants (a pass's share of the frame's draws).
constexpr VkDeviceSize ListUniformBytes = 256 * 1024;
// The largest block one SetUniforms takes.
constexpr size_t MaxConstantBytes = 65536;
constexpr int32_t TextureSlots = 4;
constexpr int32_t StorageSlots = 4;
// The storage slots' bindings: 1 first (where the graphics shaders have
// always read theirs), then after the images.
constexpr uint32_t StorageBinding[StorageSlots] = {1, 6, 7, 8};
constexpr uint32_t QueryCapacity = 256;

inline VkFormat ToVk(Format format) {
  switch (format) {
    case Format::Rgba8: return VK_FORMAT_R8G8B8A8_UNORM;
    case Format::Rgba16F: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::R8: return VK_FORMAT_R8_UNORM;
    case Format::Depth32: return VK_FORMAT_D32_SFLOAT;
    case Format::Bc1: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case Format::Bc3: return VK_FORMAT_BC3_UNORM_BLOCK;
    case Format::Bc7: return VK_FORMAT_BC7_UNORM_BLOCK;
    case Format::Depth32Stencil8: return VK_FORMAT_D32_SFLOAT_S8_UINT;
  }
  return VK_FORMAT_UNDEFINED;
}

inline VkImageAspectFlags AspectOf(Format format) {
  if (HasStencil(format)) return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  return IsDepth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

inline VkImageLayout DepthLayout(Format format) {
  return HasStencil(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
}

// A depth image both sampled and tested against (never written) by the
// same passes.
constexpr VkImageLayout ReadOnlyDepth = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

// Every pipeline takes its stencil values from the command buffer.
inline void DefaultStencil(VkCommandBuffer cmd) {
  vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
  vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xff);
  vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xff);
}

struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;        // what shaders sample (a depth-stencil image's depth)
  VkImageView targetView = VK_NULL_HANDLE;  // what passes draw into (every aspect)
  Format format = Format::Rgba8;
  int32_t width = 0;
  int32_t height = 0;
  int32_t levels = 1;
  uint32_t usage = 0;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  uint64_t writtenFrame = 0;  // the last frame whose own commands uploaded or copied into it
  int32_t memoryType = -1;  // the pool of its range (Allocate)
  BlockRange range;
};

// Moved between layouts by its owner (ImageUsage ExplicitLayouts), not by
// the device's uses of it.
inline bool Explicit(const Image* image) { return (image->usage & ExplicitLayouts) != 0; }

// The layout a shader samples the image in: the one its owner put it in
// when that one can be sampled; otherwise (and for an image the device
// moves, always readable when bound) the shaders' read layout.
inline VkImageLayout SampledLayout(const Image* image) {
  if (Explicit(image) && (image->layout == ReadOnlyDepth || image->layout == VK_IMAGE_LAYOUT_GENERAL)) {
    return image->layout;
  }
  return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  BufferKind kind = BufferKind::Vertex;
  size_t bytes = 0;
  uint8_t* mapped = nullptr;
  int32_t memoryType = -1;  // the pool of its range (Allocate)
  BlockRange range;
  bool deviceLocal = false;  // filled through staging only (CreateDeviceBuffer)
  bool ordered = false;      // named in a BarrierBuffers: its caller orders its uses
};

struct Pipeline {
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint32_t stateWord = 0;
  bool compute = false;
  // The constants block (binding 0) of its shaders, as their SPIR-V lays
  // it out: where the last member a shader reads ends (the farthest over
  // the stages; 0: none reads one), and its type name for the refusal's
  // message.
  uint32_t constantsRead = 0;
  std::string constantsName;
  // The refusal of a block of another size is logged once a pipeline.
  std::atomic<bool> refusalLogged{false};
};

// Whether a constants block of `size` bytes (`set`: any given at all)
// holds every member the pipeline's shaders read (a shorter one would have
// them read past its end). A refusal is counted on the device with its
// message (and logged once for the pipeline).
bool ConstantsFit(VulkanDevice& device, Pipeline& pipeline, bool set, uint64_t size);

struct Query {
  QueryKind kind = QueryKind::Samples;
  uint32_t slot = 0;          // in its kind's pool (timers: two entries)
  bool open = false;
  bool ended = false;         // ended in the frame being recorded
  // Ended in a submitted frame whose values are not read yet: in the pools
  // of context `context`, read once its fence has signalled.
  bool waiting = false;
  int32_t context = 0;
  uint64_t readyFrame = ~0ull;  // the frame from which the value answers
  uint64_t value = 0;
};

// The constants of a frame (or of a list's recording): chunks handed out in
// order, each block in the first chunk with room after the last one; a
// recording that fills a chunk goes on in the next, made when first needed.
// Chunks are kept for later recordings, so a ring grows to what the busiest
// recording needed and no further.
struct ConstantRing {
  VkDeviceSize chunkBytes = 0;
  std::vector<Buffer*> chunks;
  size_t chunk = 0;
  VkDeviceSize used = 0;
  void Reset() {
    chunk = 0;
    used = 0;
  }
};

// One memory type's blocks, for buffers or for images.
struct MemoryPool {
  BlockAllocator ranges;
  std::vector<VkDeviceMemory> memories;
  std::vector<uint8_t*> mapped;
};

// What one frame in flight owns: its command buffers (the frame's and the
// copies recorded ahead of it), the fence its submission signals, the
// constants and staging rings its commands read, its query pools, and what
// was destroyed while it recorded (freed once its fence has signalled). A
// context is taken again only after its fence has signalled, so whatever
// it holds is free to reuse then.
struct FrameContext {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer frame = VK_NULL_HANDLE;
  VkCommandBuffer uploads = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  bool submitted = false;  // the fence signals once the submission has run
  bool timed = false;      // the frame's two timestamps were written
  uint64_t number = 0;     // the frame it records or last recorded
  ConstantRing ring;
  ConstantRing staging;
  VkQueryPool timestamps = VK_NULL_HANDLE;
  VkQueryPool samplePool = VK_NULL_HANDLE;
  VkQueryPool timerPool = VK_NULL_HANDLE;
  VkQueryPool streamPool = VK_NULL_HANDLE;
  std::vector<Image*> doomedImages;
  std::vector<Buffer*> doomedBuffers;
  std::vector<Pipeline*> doomedPipelines;
  std::vector<CommandList*> doomedLists;
};

struct VulkanDevice::State {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  FrameContext contexts[FramesInFlight];
  // The context being recorded (a frame, or copies ahead of the next one)
  // when `acquired`, else the one the next frame takes.
  int32_t slot = 0;
  bool acquired = false;
  // Set while a context's deletions are freed: the Destroy calls free at
  // once instead of queueing again.
  bool freeing = false;
  // The acquired context's command buffers, rings and query pools, under
  // the names the parts of the device record into.
  VkCommandBuffer frame = VK_NULL_HANDLE;
  VkCommandBuffer uploads = VK_NULL_HANDLE;
  ConstantRing* ring = nullptr;
  ConstantRing* staging = nullptr;
  VkQueryPool samplePool = VK_NULL_HANDLE;
  VkQueryPool timerPool = VK_NULL_HANDLE;
  VkQueryPool streamPool = VK_NULL_HANDLE;
  float timestampPeriod = 1.0f;
  bool timestampsValid = false;
  VkPhysicalDeviceMemoryProperties memory{};
  VkDeviceSize uniformAlignment = 256;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  // Compiled states shared by every pipeline the device makes: the same
  // shaders and state made again (a renderer remade, a replay's pipelines)
  // skip the driver's compile.
  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkSampler linear = VK_NULL_HANDLE;
  VkSampler nearest = VK_NULL_HANDLE;
  PFN_vkCmdPushDescriptorSetKHR pushDescriptors = nullptr;
  std::vector<MemoryPool> pools;
  // Held while the pools change: workers recording lists may add chunks
  // to their constant rings meanwhile.
  std::mutex memoryLock;
  // Held while a refused constants block is counted (workers' lists too).
  std::mutex refusalLock;

  Image* white = nullptr;
  // Copies recorded outside a frame (image uploads, read-backs) into the
  // acquired context's `uploads`: they run ahead of the next frame in its
  // submission, or alone when a read-back needs them now.
  bool uploadsOpen = false;
  // Buffers the open upload copies write: a second copy into one waits for
  // the first (copies of one command buffer may otherwise run in any order,
  // and a zeroed table could land over the record written after it).
  std::vector<const Buffer*> uploaded;

  // Bindings of the next draw.
  Pipeline* pipeline = nullptr;
  Buffer* uniformBuffer = nullptr;
  VkDeviceSize uniformOffset = 0;
  VkDeviceSize uniformSize = 0;
  bool hasUniforms = false;
  // The last SetUniforms of the frame was refused: the draws and dispatches
  // after it refuse too rather than run with other constants.
  bool uniformsRefused = false;
  Buffer* storage[StorageSlots] = {};
  Image* textures[TextureSlots] = {};
  Pipeline* compute = nullptr;
  // What the frame's command buffer was last given at each bind point
  // (graphics, compute): a draw with the same bindings pushes nothing, so a
  // frame of many draws does not pay a descriptor update for each.
  struct Pushed {
    bool valid = false;
    VkBuffer uniform = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    Buffer* storage[StorageSlots] = {};
    Image* textures[TextureSlots] = {};
  } pushed[2];

  std::vector<Image*> passTargets;
  // Drawn by an ended pass and not yet made readable: the next pass (unless
  // it draws into them again), dispatch, copy or the frame's end makes them
  // readable, all in the one barrier it records anyway.
  std::vector<Image*> unread;
  std::vector<VkImageMemoryBarrier2> barriers;  // gathered for one barrier call
  // Images their owner moves (Explicit) that a pass or copy wrote since a
  // barrier last covered them. Their owner's declarations keep what is
  // sampled apart from what is written (but for the general layout, where
  // both are), so a pass waits for these only when it draws into one
  // again or one is in the general layout; a dispatch or copy waits for
  // every write anyway.
  std::vector<Image*> written;
  // The last command recorded was a full barrier: the next dispatch, copy
  // or fill needs none before it.
  bool barrierLast = false;
  int32_t frameBarriers = 0;  // recorded into `frame` since BeginFrame

  std::vector<Query*> sampleSlots;  // by slot; null: free
  std::vector<Query*> timerSlots;
  uint64_t frameNumber = 0;  // frames begun
  std::vector<Query*> streamSlots;
  double gpuMilliseconds = 0.0;  // of the last frame known finished
  bool streamOutput = false;
  bool preciseSamples = false;  // sample queries begun precise
  bool streaming = false;
  PFN_vkCmdBindTransformFeedbackBuffersEXT bindStream = nullptr;
  PFN_vkCmdBeginTransformFeedbackEXT beginStream = nullptr;
  PFN_vkCmdEndTransformFeedbackEXT endStream = nullptr;
  PFN_vkCmdBeginQueryIndexedEXT beginIndexedQuery = nullptr;
  PFN_vkCmdEndQueryIndexedEXT endIndexedQuery = nullptr;

  // Whether the instance has the window systems' surfaces and the device
  // its swapchains (a window presenter refuses without them).
  bool surfaces = false;
  bool swapchains = false;
  // The window's present at the frame's end (WindowPresenter::Present):
  // the frame's submission waits for the swapchain image's acquisition
  // before the copy into it and signals the image's own semaphore, which
  // the present waits on.
  struct FramePresent {
    bool pending = false;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    uint32_t index = 0;
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkSemaphore finished = VK_NULL_HANDLE;
    VkResult result = VK_SUCCESS;  // of the last present
    int64_t shown = 0;             // presents the queue took
  } present;
};

struct VulkanCommandList::State {
  // A command buffer and constants of the list's own for each frame
  // context: a list recorded for the next frame leaves the one the frame in
  // flight runs alone.
  VkCommandPool pools[FramesInFlight] = {};
  VkCommandBuffer buffers[FramesInFlight] = {};
  ConstantRing rings[FramesInFlight];
  int32_t slot = 0;  // the context of the recording
  VkCommandBuffer buffer = VK_NULL_HANDLE;  // buffers[slot]
  ConstantRing* uniforms = nullptr;         // &rings[slot]
  Buffer* uniformBuffer = nullptr;
  VkDeviceSize uniformOffset = 0;
  VkDeviceSize uniformSize = 16;
  bool uniformsRefused = false;  // as the device's: the draws after refuse
  bool uniformsSet = false;      // a block was given since Begin
  // What the list's command buffer was last given (as the frame's): a draw
  // with the same bindings pushes none.
  bool pushedValid = false;
  VkBuffer pushedUniform = VK_NULL_HANDLE;
  VkDeviceSize pushedOffset = 0;
  VkDeviceSize pushedSize = 0;
  Buffer* pushedStorage[StorageSlots] = {};
  Image* pushedTextures[TextureSlots] = {};
  Pipeline* pipeline = nullptr;
  Buffer* storage[StorageSlots] = {};
  Image* textures[TextureSlots] = {};
  bool recording = false;
  bool ended = false;
  VkFormat colourFormats[4] = {};
  uint32_t colourCount = 0;
  VkFormat depthFormat = VK_FORMAT_UNDEFINED;
};

// ---- memory (device_memory.cpp)
// Copies a block into the ring (a new chunk when the current one is full;
// no copy for null bytes); false without memory for a chunk.
bool Place(VulkanDevice& device, ConstantRing& ring, VkDeviceSize alignment, const void* bytes, size_t size,
           Buffer** bufferOut, VkDeviceSize* offsetOut, BufferKind kind = BufferKind::Uniform);

// Frees what was destroyed while the context recorded (its fence has
// signalled, or nothing of it was submitted).
void FlushContext(VulkanDevice& device, FrameContext& context);

// ---- barriers (device_barriers.cpp)
// A full memory barrier (toward the host with `host`).
void MemoryBarrier(VkCommandBuffer cmd, bool host = false);
// One image's move to `layout`, recorded at once (false: already there,
// nothing recorded).
bool Transition(VkCommandBuffer cmd, Image* image, VkImageLayout layout);
void AddImageBarrier(VulkanDevice::State& s, Image* image, VkImageLayout layout);
void AddUnread(VulkanDevice::State& s, Image* const* keep, size_t keepCount);
void RecordBarriers(VulkanDevice::State& s, VkCommandBuffer cmd, bool memory, bool host = false);
void BarrierBefore(VulkanDevice::State& s);
void BarrierAfter(VulkanDevice::State& s);
// For commands on buffers their caller orders (BarrierBuffers): the
// device's image moves only. Ordered: every non-null buffer is such.
void OrderedBefore(VulkanDevice::State& s);
bool Ordered(const Buffer* const* buffers, size_t count);
void Claim(VulkanDevice::State& s, Image* image);
// An Explicit image a pass or copy wrote (see State::written).
void NoteWritten(VulkanDevice::State& s, Image* image);
// Whether a pass over these targets waits for what Explicit images were
// written before it.
bool WaitsForWritten(const VulkanDevice::State& s, Image* const* targets, size_t count);

// ---- bindings (vulkan_device.cpp)
void Push(VulkanDevice::State& s, VkCommandBuffer cmd, VkPipelineBindPoint point, VkBuffer uniformBuffer,
          VkDeviceSize uniformOffset, VkDeviceSize uniformSize, Buffer* const* storageBuffers, Image* const* textures);

// ---- lists (command_lists.cpp)
void PassFormats(const PassDesc& pass, VkFormat colours[4], uint32_t* colourCount, VkFormat* depth);

}  // namespace engine::platform::gpu
