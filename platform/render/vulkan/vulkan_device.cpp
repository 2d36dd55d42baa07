#include "platform/render/vulkan/vulkan_device.h"

#include "platform/render/vulkan/memory_types.h"
#include "platform/render/vulkan/process_instance.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <mutex>

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

bool IsCompressed(Format format) { return format == Format::Bc1 || format == Format::Bc3 || format == Format::Bc7; }
bool IsDepth(Format format) { return format == Format::Depth32 || format == Format::Depth32Stencil8; }
bool HasStencil(Format format) { return format == Format::Depth32Stencil8; }

size_t LevelBytes(Format format, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  switch (format) {
    case Format::Rgba8: return w * h * 4;
    case Format::Rgba16F: return w * h * 8;
    case Format::R8: return w * h;
    case Format::Depth32: return w * h * 4;
    case Format::Depth32Stencil8: return w * h * 8;
    case Format::Bc1: return blocks * 8;
    case Format::Bc3:
    case Format::Bc7: return blocks * 16;
  }
  return 0;
}

namespace {

VkFormat ToVk(Format format) {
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

float HalfToFloat(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1u;
  const int32_t exponent = (h >> 10) & 0x1f;
  const uint32_t mantissa = h & 0x3ffu;
  float value;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa != 0 ? NAN : INFINITY;
  } else {
    value = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
  }
  return sign != 0 ? -value : value;
}

}  // namespace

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
  int32_t memoryType = -1;
  BlockRange range;
};

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  BufferKind kind = BufferKind::Vertex;
  size_t bytes = 0;
  uint8_t* mapped = nullptr;
  int32_t memoryType = -1;
  BlockRange range;
};

struct Pipeline {
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint32_t stateWord = 0;
  bool compute = false;
};

struct Query {
  QueryKind kind = QueryKind::Samples;
  uint32_t slot = 0;          // in its kind's pool (timers: two entries)
  bool open = false;
  bool ended = false;         // ended in the frame being recorded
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

// One memory type's blocks.
struct MemoryPool {
  BlockAllocator ranges;
  std::vector<VkDeviceMemory> memories;
  std::vector<uint8_t*> mapped;
};

struct Device::State {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer frame = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkQueryPool timestamps = VK_NULL_HANDLE;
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

  ConstantRing ring;
  Image* white = nullptr;
  // Copies recorded outside a frame (image uploads, read-backs): they run
  // ahead of the next frame in its submission, or alone when a read-back
  // needs them now. The staging ring they copy from is reused once they
  // have run.
  VkCommandBuffer uploads = VK_NULL_HANDLE;
  bool uploadsOpen = false;
  ConstantRing staging;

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

  // Freed once the frame that may use them has finished.
  std::vector<Image*> doomedImages;
  std::vector<Buffer*> doomedBuffers;
  std::vector<Pipeline*> doomedPipelines;
  std::vector<Image*> passTargets;
  // Drawn by an ended pass and not yet made readable: the next pass (unless
  // it draws into them again), dispatch, copy or the frame's end makes them
  // readable, all in the one barrier it records anyway.
  std::vector<Image*> unread;
  std::vector<VkImageMemoryBarrier2> barriers;  // gathered for one barrier call
  // The last command recorded was a full barrier: the next dispatch, copy
  // or fill needs none before it.
  bool barrierLast = false;

  VkQueryPool samplePool = VK_NULL_HANDLE;
  VkQueryPool timerPool = VK_NULL_HANDLE;
  std::vector<Query*> sampleSlots;  // by slot; null: free
  std::vector<Query*> timerSlots;
  uint64_t frameNumber = 0;  // frames begun
  VkQueryPool streamPool = VK_NULL_HANDLE;
  std::vector<Query*> streamSlots;
  bool streamOutput = false;
  bool streaming = false;
  PFN_vkCmdBindTransformFeedbackBuffersEXT bindStream = nullptr;
  PFN_vkCmdBeginTransformFeedbackEXT beginStream = nullptr;
  PFN_vkCmdEndTransformFeedbackEXT endStream = nullptr;
  PFN_vkCmdBeginQueryIndexedEXT beginIndexedQuery = nullptr;
  PFN_vkCmdEndQueryIndexedEXT endIndexedQuery = nullptr;
};

namespace {
constexpr uint32_t QueryCapacity = 256;
}  // namespace

struct DeviceCallbacks {
  static VKAPI_ATTR VkBool32 VKAPI_CALL Message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* device = static_cast<Device*>(user);
    if ((severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) ==
        0)
      return VK_FALSE;
    if (device->messages_++ == 0 && data != nullptr && data->pMessage != nullptr) device->firstMessage_ = data->pMessage;
    return VK_FALSE;
  }
};

namespace {

bool HasLayer(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& layer : layers) {
    if (std::strcmp(layer.layerName, name) == 0) return true;
  }
  return false;
}

bool HasExtension(VkPhysicalDevice physical, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) return true;
  }
  return false;
}

// What the last device's pipeline cache held, handed to the next device
// made in the process (a driver checks the data's header and ignores data
// of another device or version).
struct ProcessPipelineData {
  std::mutex lock;
  std::vector<uint8_t> bytes;
};
ProcessPipelineData& PipelineData() {
  static auto* data = new ProcessPipelineData();  // kept for the process, as the instance is
  return *data;
}

// The device's instance, with or without validation, kept for the process.
VkResult SharedInstance(const VkInstanceCreateInfo& info, bool validation, VkInstance* out) {
  return ProcessInstance(info, validation ? "v" : "n", out);
}

VkImageAspectFlags AspectOf(Format format) {
  if (HasStencil(format)) return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  return IsDepth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Makes every write of the commands before visible to every command after
// (and, with `host`, to the host once the frame has finished): the
// dispatches, copies and fills of a frame are few, so one full barrier
// each way costs little and orders compute, transfer, indirect arguments
// and draws alike.
void MemoryBarrier(VkCommandBuffer cmd, bool host = false) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = host ? VK_PIPELINE_STAGE_2_HOST_BIT : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask =
      host ? VK_ACCESS_2_HOST_READ_BIT : VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

VkImageLayout DepthLayout(Format format) {
  return HasStencil(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
}

// Every pipeline takes its stencil values from the command buffer.
void DefaultStencil(VkCommandBuffer cmd) {
  vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
  vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xff);
  vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xff);
}

void Transition(VkCommandBuffer cmd, Image* image, VkImageLayout layout) {
  if (image->layout == layout) return;
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = image->layout;
  barrier.newLayout = layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->image;
  barrier.subresourceRange = {AspectOf(image->format), 0, static_cast<uint32_t>(image->levels), 0, 1};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
  image->layout = layout;
}

}  // namespace

namespace {

// Adds the image's move to `layout` (or, already there, the wait for what
// wrote it before) to the barriers gathered.
void AddImageBarrier(Device::State& s, Image* image, VkImageLayout layout) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = image->layout;
  barrier.newLayout = layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->image;
  barrier.subresourceRange = {AspectOf(image->format), 0, static_cast<uint32_t>(image->levels), 0, 1};
  s.barriers.push_back(barrier);
  image->layout = layout;
}

// The unread images other than `keep` become readable.
void AddUnread(Device::State& s, Image* const* keep, size_t keepCount) {
  for (Image* image : s.unread) {
    if (std::find(keep, keep + keepCount, image) == keep + keepCount) {
      AddImageBarrier(s, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
  }
  s.unread.clear();
}

// Records the barriers gathered, with a full memory barrier too when
// `memory` (toward the host when `host`), in one call; nothing when there
// is nothing to record.
void RecordBarriers(Device::State& s, VkCommandBuffer cmd, bool memory, bool host = false) {
  if (s.barriers.empty() && !memory) return;
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = host ? VK_PIPELINE_STAGE_2_HOST_BIT : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask =
      host ? VK_ACCESS_2_HOST_READ_BIT : VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = memory ? 1 : 0;
  dependency.pMemoryBarriers = &barrier;
  dependency.imageMemoryBarrierCount = static_cast<uint32_t>(s.barriers.size());
  dependency.pImageMemoryBarriers = s.barriers.data();
  vkCmdPipelineBarrier2(cmd, &dependency);
  s.barriers.clear();
}

// Before a dispatch, copy or fill: what earlier commands wrote (images of
// ended passes among it) is ready for it, unless the last command was
// already a full barrier.
void BarrierBefore(Device::State& s) {
  AddUnread(s, nullptr, 0);
  if (s.barrierLast && s.barriers.empty()) return;
  RecordBarriers(s, s.frame, true);
}

// After one: what it wrote is ready for every later command.
void BarrierAfter(Device::State& s) {
  RecordBarriers(s, s.frame, true);
  s.barrierLast = true;
}

// An image the caller moves between layouts itself is no longer unread.
void Claim(Device::State& s, Image* image) {
  s.unread.erase(std::remove(s.unread.begin(), s.unread.end(), image), s.unread.end());
}

}  // namespace

Device::Device() : s_(std::make_unique<State>()) {}

std::unique_ptr<Device> Device::Create(const DeviceOptions& options, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return std::unique_ptr<Device>();
  };
  std::unique_ptr<Device> device(new Device());
  State& s = *device->s_;

  const char* layerName = "VK_LAYER_KHRONOS_validation";
  std::vector<const char*> layers;
  std::vector<const char*> instanceExtensions;
  if (options.validation) {
    if (!HasLayer(layerName)) return fail("the validation layer is not installed");
    layers.push_back(layerName);
    instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = options.applicationName.c_str();
  app.apiVersion = VK_API_VERSION_1_3;
  VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = &DeviceCallbacks::Message;
  messenger.pUserData = device.get();
  VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
  instanceInfo.ppEnabledLayerNames = layers.data();
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(instanceExtensions.size());
  instanceInfo.ppEnabledExtensionNames = instanceExtensions.data();
  const VkResult result = SharedInstance(instanceInfo, options.validation, &s.instance);
  if (result != VK_SUCCESS) {
    s.instance = VK_NULL_HANDLE;
    return fail(result == VK_ERROR_INCOMPATIBLE_DRIVER ? "the Vulkan loader found no driver"
                                                        : "no Vulkan instance (error " + std::to_string(result) + ")");
  }
  if (options.validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create != nullptr) create(s.instance, &messenger, nullptr, &s.messenger);
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(s.instance, &count, physicals.data());
  for (VkPhysicalDevice physical : physicals) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_3 || !HasExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME))
      continue;
    VkPhysicalDeviceFeatures features;
    vkGetPhysicalDeviceFeatures(physical, &features);
    if (features.textureCompressionBC == VK_FALSE) continue;
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyList(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, familyList.data());
    for (uint32_t f = 0; f < families; ++f) {
      if ((familyList[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && familyList[f].timestampValidBits > 0) {
        s.physical = physical;
        s.queueFamily = f;
        s.timestampPeriod = properties.limits.timestampPeriod;
        s.uniformAlignment = std::max<VkDeviceSize>(
            std::max(properties.limits.minUniformBufferOffsetAlignment, properties.limits.minStorageBufferOffsetAlignment),
            16);
        device->name_ = properties.deviceName;
        break;
      }
    }
    if (s.physical != VK_NULL_HANDLE) break;
  }
  if (s.physical == VK_NULL_HANDLE) return fail("no Vulkan 1.3 device with graphics, push descriptors and BC textures");
  vkGetPhysicalDeviceMemoryProperties(s.physical, &s.memory);
  s.pools.resize(s.memory.memoryTypeCount);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queueInfo.queueFamilyIndex = s.queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  // Every 1.3 device has it; compute shaders built for 1.3 size their
  // groups by constants that need it.
  features13.maintenance4 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &features13;
  features.features.textureCompressionBC = VK_TRUE;
  // Stream output where the device has it.
  VkPhysicalDeviceTransformFeedbackFeaturesEXT streamFeatures{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT};
  std::vector<const char*> deviceExtensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  if (HasExtension(s.physical, VK_EXT_TRANSFORM_FEEDBACK_EXTENSION_NAME)) {
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &streamFeatures;
    vkGetPhysicalDeviceFeatures2(s.physical, &query);
    if (streamFeatures.transformFeedback == VK_TRUE) {
      s.streamOutput = true;
      streamFeatures.geometryStreams = VK_FALSE;
      streamFeatures.pNext = nullptr;
      features13.pNext = &streamFeatures;
      deviceExtensions.push_back(VK_EXT_TRANSFORM_FEEDBACK_EXTENSION_NAME);
    }
  }
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  deviceInfo.pNext = &features;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
  deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
  if (vkCreateDevice(s.physical, &deviceInfo, nullptr, &s.device) != VK_SUCCESS) {
    s.device = VK_NULL_HANDLE;
    return fail("the Vulkan device could not be made");
  }
  vkGetDeviceQueue(s.device, s.queueFamily, 0, &s.queue);
  s.pushDescriptors =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(s.device, "vkCmdPushDescriptorSetKHR"));

  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = s.queueFamily;
  vkCreateCommandPool(s.device, &poolInfo, nullptr, &s.pool);
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = s.pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  vkAllocateCommandBuffers(s.device, &allocate, &s.frame);
  vkAllocateCommandBuffers(s.device, &allocate, &s.uploads);
  s.staging.chunkBytes = StagingChunkBytes;
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vkCreateFence(s.device, &fenceInfo, nullptr, &s.fence);
  VkQueryPoolCreateInfo queryInfo{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
  queryInfo.queryCount = 2;
  vkCreateQueryPool(s.device, &queryInfo, nullptr, &s.timestamps);
  queryInfo.queryCount = QueryCapacity * 2;
  vkCreateQueryPool(s.device, &queryInfo, nullptr, &s.timerPool);
  queryInfo.queryType = VK_QUERY_TYPE_OCCLUSION;
  queryInfo.queryCount = QueryCapacity;
  vkCreateQueryPool(s.device, &queryInfo, nullptr, &s.samplePool);
  s.sampleSlots.assign(QueryCapacity, nullptr);
  s.timerSlots.assign(QueryCapacity, nullptr);
  s.streamSlots.assign(QueryCapacity, nullptr);
  if (s.streamOutput) {
    queryInfo.queryType = VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT;
    vkCreateQueryPool(s.device, &queryInfo, nullptr, &s.streamPool);
    auto load = [&](const char* name) { return vkGetDeviceProcAddr(s.device, name); };
    s.bindStream = reinterpret_cast<PFN_vkCmdBindTransformFeedbackBuffersEXT>(load("vkCmdBindTransformFeedbackBuffersEXT"));
    s.beginStream = reinterpret_cast<PFN_vkCmdBeginTransformFeedbackEXT>(load("vkCmdBeginTransformFeedbackEXT"));
    s.endStream = reinterpret_cast<PFN_vkCmdEndTransformFeedbackEXT>(load("vkCmdEndTransformFeedbackEXT"));
    s.beginIndexedQuery = reinterpret_cast<PFN_vkCmdBeginQueryIndexedEXT>(load("vkCmdBeginQueryIndexedEXT"));
    s.endIndexedQuery = reinterpret_cast<PFN_vkCmdEndQueryIndexedEXT>(load("vkCmdEndQueryIndexedEXT"));
    s.streamOutput = s.bindStream != nullptr && s.beginStream != nullptr && s.endStream != nullptr &&
                     s.beginIndexedQuery != nullptr && s.endIndexedQuery != nullptr;
  }

  constexpr VkShaderStageFlags AllStages =
      VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
  VkDescriptorSetLayoutBinding bindings[1 + StorageSlots + TextureSlots] = {};
  // The per-draw constants are a range of a storage buffer, not a uniform
  // buffer: the processor's rasteriser folds uniform values that steer a
  // shader's branches into a new compiled shader at every change of the
  // uniform range, and keeps each one for the device's life (megabytes a
  // frame of many draws). Storage ranges are read as they are.
  bindings[0] = {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, AllStages, nullptr};
  for (uint32_t i = 0; i < StorageSlots; ++i) {
    bindings[1 + i] = {StorageBinding[i], VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, AllStages, nullptr};
  }
  for (uint32_t i = 0; i < TextureSlots; ++i) {
    bindings[1 + StorageSlots + i] = {2 + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                      VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  }
  VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  setInfo.bindingCount = 1 + StorageSlots + TextureSlots;
  setInfo.pBindings = bindings;
  vkCreateDescriptorSetLayout(s.device, &setInfo, nullptr, &s.setLayout);
  VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &s.setLayout;
  vkCreatePipelineLayout(s.device, &layoutInfo, nullptr, &s.layout);
  {
    ProcessPipelineData& kept = PipelineData();
    std::lock_guard<std::mutex> lock(kept.lock);
    VkPipelineCacheCreateInfo cacheInfo{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    cacheInfo.initialDataSize = kept.bytes.size();
    cacheInfo.pInitialData = kept.bytes.empty() ? nullptr : kept.bytes.data();
    if (vkCreatePipelineCache(s.device, &cacheInfo, nullptr, &s.pipelineCache) != VK_SUCCESS) {
      cacheInfo.initialDataSize = 0;
      cacheInfo.pInitialData = nullptr;
      if (vkCreatePipelineCache(s.device, &cacheInfo, nullptr, &s.pipelineCache) != VK_SUCCESS) {
        s.pipelineCache = VK_NULL_HANDLE;
      }
    }
  }
  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  sampler.maxLod = VK_LOD_CLAMP_NONE;
  vkCreateSampler(s.device, &sampler, nullptr, &s.linear);
  sampler.magFilter = sampler.minFilter = VK_FILTER_NEAREST;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  vkCreateSampler(s.device, &sampler, nullptr, &s.nearest);

  s.ring.chunkBytes = UniformRingBytes;
  s.ring.chunks.push_back(device->CreateBuffer(BufferKind::Uniform, UniformRingBytes));
  s.white = device->CreateImage(Format::Rgba8, 1, 1, 1, Sampled);
  const uint8_t white[4] = {255, 255, 255, 255};
  if (s.ring.chunks[0] == nullptr || s.white == nullptr || !device->UploadImage(s.white, 0, white, 4)) {
    return fail("the Vulkan device has no memory for its own buffers");
  }
  return device;
}

Device::~Device() {
  State& s = *s_;
  if (s.device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(s.device);
    inFrame_ = false;
    if (s.uploadsOpen) {
      vkEndCommandBuffer(s.uploads);
      s.uploadsOpen = false;
    }
    Flush();
    for (Buffer* chunk : s.ring.chunks) DestroyBuffer(chunk);
    for (Buffer* chunk : s.staging.chunks) DestroyBuffer(chunk);
    DestroyImage(s.white);
    Flush();
    vkDestroySampler(s.device, s.linear, nullptr);
    vkDestroySampler(s.device, s.nearest, nullptr);
    vkDestroyPipelineLayout(s.device, s.layout, nullptr);
    if (s.pipelineCache != VK_NULL_HANDLE) {
      size_t bytes = 0;
      if (!lost_ && vkGetPipelineCacheData(s.device, s.pipelineCache, &bytes, nullptr) == VK_SUCCESS && bytes > 0) {
        std::vector<uint8_t> data(bytes);
        if (vkGetPipelineCacheData(s.device, s.pipelineCache, &bytes, data.data()) == VK_SUCCESS) {
          data.resize(bytes);
          ProcessPipelineData& kept = PipelineData();
          std::lock_guard<std::mutex> lock(kept.lock);
          kept.bytes = std::move(data);
        }
      }
      vkDestroyPipelineCache(s.device, s.pipelineCache, nullptr);
    }
    vkDestroyDescriptorSetLayout(s.device, s.setLayout, nullptr);
    vkDestroyQueryPool(s.device, s.timestamps, nullptr);
    vkDestroyQueryPool(s.device, s.samplePool, nullptr);
    vkDestroyQueryPool(s.device, s.timerPool, nullptr);
    if (s.streamPool != VK_NULL_HANDLE) vkDestroyQueryPool(s.device, s.streamPool, nullptr);
    for (Query* query : s.streamSlots) delete query;
    for (Query* query : s.sampleSlots) delete query;
    for (Query* query : s.timerSlots) delete query;
    vkDestroyFence(s.device, s.fence, nullptr);
    vkDestroyCommandPool(s.device, s.pool, nullptr);
    for (MemoryPool& pool : s.pools) {
      for (VkDeviceMemory memory : pool.memories) vkFreeMemory(s.device, memory, nullptr);
    }
    vkDestroyDevice(s.device, nullptr);
  }
  if (s.messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(s.instance, s.messenger, nullptr);
  }
  // The instance stays for the next device (SharedInstance).
}

bool Device::MarkLost(int32_t result) {
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return lost_;
}

int64_t Device::DeviceBytes() const {
  int64_t total = 0;
  for (const MemoryPool& pool : s_->pools) {
    for (int32_t b = 0; b < pool.ranges.BlockCount(); ++b) total += static_cast<int64_t>(pool.ranges.BlockBytes(b));
  }
  return total;
}

namespace {

// A range of memory of the type for the requirements; invalid when none.
// Its block's memory and mapping come with it (read under the lock: another
// thread may add a block meanwhile).
BlockRange Allocate(Device::State& s, const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted,
                    int32_t* typeOut, VkDeviceMemory* memoryOut, uint8_t** mappedOut) {
  const int32_t type = FindMemoryType(s.memory, needs.memoryTypeBits, wanted);
  if (type < 0) return {};
  std::lock_guard<std::mutex> lock(s.memoryLock);
  MemoryPool& pool = s.pools[static_cast<size_t>(type)];
  BlockRange range = pool.ranges.Allocate(needs.size, needs.alignment);
  if (!range.Valid()) {
    const uint64_t bytes = std::max<uint64_t>(BlockSize, needs.size);
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = bytes;
    info.memoryTypeIndex = static_cast<uint32_t>(type);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(s.device, &info, nullptr, &memory) != VK_SUCCESS) return {};
    uint8_t* mapped = nullptr;
    // Mapped whenever the type allows it, whatever this request wanted: a
    // later buffer may take a range of a block first made for an image.
    if ((s.memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
      void* pointer = nullptr;
      if (vkMapMemory(s.device, memory, 0, VK_WHOLE_SIZE, 0, &pointer) != VK_SUCCESS) {
        vkFreeMemory(s.device, memory, nullptr);
        return {};
      }
      mapped = static_cast<uint8_t*>(pointer);
    }
    pool.ranges.AddBlock(bytes);
    pool.memories.push_back(memory);
    pool.mapped.push_back(mapped);
    range = pool.ranges.Allocate(needs.size, needs.alignment);
  }
  *typeOut = type;
  if (range.Valid()) {
    *memoryOut = pool.memories[static_cast<size_t>(range.block)];
    *mappedOut = pool.mapped[static_cast<size_t>(range.block)];
  }
  return range;
}

void FreeRange(Device::State& s, int32_t type, const BlockRange& range) {
  std::lock_guard<std::mutex> lock(s.memoryLock);
  s.pools[static_cast<size_t>(type)].ranges.Free(range);
}

// Copies a block into the ring (a new chunk when the current one is full;
// no copy for null bytes); false without memory for a chunk.
bool Place(Device& device, ConstantRing& ring, VkDeviceSize alignment, const void* bytes, size_t size,
           Buffer** bufferOut, VkDeviceSize* offsetOut, BufferKind kind = BufferKind::Uniform) {
  while (true) {
    if (ring.chunk == ring.chunks.size()) {
      Buffer* chunk = device.CreateBuffer(kind, std::max<VkDeviceSize>(ring.chunkBytes, size));
      if (chunk == nullptr) return false;
      ring.chunks.push_back(chunk);
    }
    Buffer* chunk = ring.chunks[ring.chunk];
    const VkDeviceSize offset = (ring.used + alignment - 1) & ~(alignment - 1);
    if (offset + size <= chunk->bytes) {
      if (bytes != nullptr) std::memcpy(chunk->mapped + offset, bytes, size);
      ring.used = offset + size;
      *bufferOut = chunk;
      *offsetOut = offset;
      return true;
    }
    ++ring.chunk;
    ring.used = 0;
  }
}

// Records and runs one command buffer at once, waiting for it.
bool RunNow(Device::State& s, const std::function<void(VkCommandBuffer)>& record) {
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = s.pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(s.device, &allocate, &cmd) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  record(cmd);
  vkEndCommandBuffer(cmd);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  VkResult result = vkQueueSubmit(s.queue, 1, &submit, VK_NULL_HANDLE);
  if (result == VK_SUCCESS) result = vkQueueWaitIdle(s.queue);
  vkFreeCommandBuffers(s.device, s.pool, 1, &cmd);
  return result == VK_SUCCESS;
}

}  // namespace

Image* Device::CreateImage(Format format, int32_t width, int32_t height, int32_t levels, uint32_t usage) {
  State& s = *s_;
  if (lost_ || width < 1 || height < 1 || levels < 1) return nullptr;
  int32_t chain = 1;
  while ((width >> chain) > 0 || (height >> chain) > 0) ++chain;
  if (levels > chain) return nullptr;
  if (IsDepth(format) != ((usage & DepthTarget) != 0) && (usage & (DepthTarget | ColourTarget)) != 0) return nullptr;
  if (IsCompressed(format) && (usage & (ColourTarget | DepthTarget)) != 0) return nullptr;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = ToVk(format);
  info.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  info.mipLevels = static_cast<uint32_t>(levels);
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if ((usage & ColourTarget) != 0) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if ((usage & DepthTarget) != 0) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto image = std::make_unique<Image>();
  if (vkCreateImage(s.device, &info, nullptr, &image->image) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(s.device, image->image, &needs);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  image->range = Allocate(s, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &image->memoryType, &memory, &mapped);
  if (!image->range.Valid()) {
    vkDestroyImage(s.device, image->image, nullptr);
    return nullptr;
  }
  vkBindImageMemory(s.device, image->image, memory, image->range.offset);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = image->image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.subresourceRange = {AspectOf(format), 0, static_cast<uint32_t>(levels), 0, 1};
  if (vkCreateImageView(s.device, &view, nullptr, &image->targetView) != VK_SUCCESS) {
    vkDestroyImage(s.device, image->image, nullptr);
    FreeRange(s, image->memoryType, image->range);
    return nullptr;
  }
  image->view = image->targetView;
  if (HasStencil(format)) {
    // A sampled view holds one aspect: shaders read the depth.
    view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCreateImageView(s.device, &view, nullptr, &image->view);
  }
  image->format = format;
  image->width = width;
  image->height = height;
  image->levels = levels;
  image->usage = usage;
  return image.release();
}

bool Device::UploadImage(Image* image, int32_t level, const void* bytes, size_t size) {
  State& s = *s_;
  if (lost_ || image == nullptr || bytes == nullptr || level < 0 || level >= image->levels) return false;
  const int32_t w = std::max(1, image->width >> level);
  const int32_t h = std::max(1, image->height >> level);
  if (size != LevelBytes(image->format, w, h) || IsDepth(image->format)) return false;
  // The other levels keep their contents: the whole image moves between
  // layouts together.
  Claim(s, image);
  auto record = [&](VkCommandBuffer cmd, Buffer* staging, VkDeviceSize offset) {
    Transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.imageSubresource = {AspectOf(image->format), static_cast<uint32_t>(level), 0, 1};
    copy.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    vkCmdCopyBufferToImage(cmd, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    Transition(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  };
  if (VkCommandBuffer cmd = CopyCommands(); cmd != VK_NULL_HANDLE) {
    // Into the frame, or ahead of the next one: nothing waits here.
    Buffer* staging = nullptr;
    VkDeviceSize offset = 0;
    if (!Place(*this, s.staging, 16, bytes, size, &staging, &offset, BufferKind::Storage)) return false;
    record(cmd, staging, offset);
    return true;
  }
  // Inside a pass no copy can be recorded: this one runs on its own now.
  Buffer* staging = CreateBuffer(BufferKind::Storage, size);
  if (staging == nullptr) return false;
  std::memcpy(staging->mapped, bytes, size);
  const bool ok = RunNow(s, [&](VkCommandBuffer cmd) { record(cmd, staging, 0); });
  s.doomedBuffers.push_back(staging);  // freed with the frame
  return ok;
}

VkCommandBuffer Device::CopyCommands() {
  State& s = *s_;
  if (inPass_) return VK_NULL_HANDLE;
  if (inFrame_) return s.frame;
  if (!s.uploadsOpen) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkResetCommandBuffer(s.uploads, 0) != VK_SUCCESS || vkBeginCommandBuffer(s.uploads, &begin) != VK_SUCCESS) {
      return VK_NULL_HANDLE;
    }
    s.uploadsOpen = true;
  }
  return s.uploads;
}

bool Device::RunUploads() {
  State& s = *s_;
  if (!s.uploadsOpen) return true;
  s.uploadsOpen = false;
  vkEndCommandBuffer(s.uploads);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &s.uploads;
  vkResetFences(s.device, 1, &s.fence);
  VkResult result = vkQueueSubmit(s.queue, 1, &submit, s.fence);
  if (result == VK_SUCCESS) result = vkWaitForFences(s.device, 1, &s.fence, VK_TRUE, UINT64_MAX);
  if (result != VK_SUCCESS) {
    MarkLost(result);
    vkDeviceWaitIdle(s.device);
  }
  return result == VK_SUCCESS;
}

void Device::DestroyImage(Image* image) {
  if (image == nullptr) return;
  State& s = *s_;
  if (inFrame_ || s.uploadsOpen) {
    s.doomedImages.push_back(image);
    for (Image*& bound : s.textures) {
      if (bound == image) bound = nullptr;
    }
    return;
  }
  if (image->view != image->targetView) vkDestroyImageView(s.device, image->view, nullptr);
  vkDestroyImageView(s.device, image->targetView, nullptr);
  vkDestroyImage(s.device, image->image, nullptr);
  FreeRange(s, image->memoryType, image->range);
  delete image;
}

Format Device::ImageFormat(const Image* image) const { return image != nullptr ? image->format : Format::Rgba8; }
int32_t Device::ImageWidth(const Image* image) const { return image != nullptr ? image->width : 0; }
int32_t Device::ImageHeight(const Image* image) const { return image != nullptr ? image->height : 0; }

Buffer* Device::CreateBuffer(BufferKind kind, size_t bytes) {
  State& s = *s_;
  if (lost_ || bytes == 0) return nullptr;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = bytes;
  switch (kind) {
    case BufferKind::Vertex: info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT; break;
    case BufferKind::Index: info.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT; break;
    // The uniform ring also stands in for an unbound storage buffer.
    case BufferKind::Uniform: info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT; break;
    case BufferKind::Storage:
    case BufferKind::Indirect: info.usage = VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT; break;
    case BufferKind::Stream:
      if (!s.streamOutput) return nullptr;
      info.usage = VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
      break;
  }
  info.usage |=
      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  auto buffer = std::make_unique<Buffer>();
  if (vkCreateBuffer(s.device, &info, nullptr, &buffer->buffer) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(s.device, buffer->buffer, &needs);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  buffer->range = Allocate(s, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           &buffer->memoryType, &memory, &mapped);
  if (!buffer->range.Valid()) {
    vkDestroyBuffer(s.device, buffer->buffer, nullptr);
    return nullptr;
  }
  vkBindBufferMemory(s.device, buffer->buffer, memory, buffer->range.offset);
  buffer->mapped = mapped + buffer->range.offset;
  buffer->kind = kind;
  buffer->bytes = bytes;
  return buffer.release();
}

void* Device::Mapped(Buffer* buffer) { return buffer != nullptr && !lost_ ? buffer->mapped : nullptr; }

bool Device::Update(Buffer* buffer, size_t offset, const void* bytes, size_t size) {
  if (lost_ || buffer == nullptr || bytes == nullptr || offset > buffer->bytes || size > buffer->bytes - offset)
    return false;
  std::memcpy(buffer->mapped + offset, bytes, size);
  return true;
}

void Device::DestroyBuffer(Buffer* buffer) {
  if (buffer == nullptr) return;
  State& s = *s_;
  if (inFrame_ || s.uploadsOpen) {
    s.doomedBuffers.push_back(buffer);
    for (Buffer*& bound : s.storage) {
      if (bound == buffer) bound = nullptr;
    }
    return;
  }
  vkDestroyBuffer(s.device, buffer->buffer, nullptr);
  FreeRange(s, buffer->memoryType, buffer->range);
  delete buffer;
}

Pipeline* Device::CreatePipeline(const PipelineDesc& desc) {
  State& s = *s_;
  if (lost_ || desc.vertexCode == nullptr || desc.vertexBytes == 0 || desc.colourCount < 0 || desc.colourCount > 4)
    return nullptr;
  auto module = [&](const uint32_t* code, size_t bytes) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule result = VK_NULL_HANDLE;
    vkCreateShaderModule(s.device, &info, nullptr, &result);
    return result;
  };
  VkShaderModule vertex = module(desc.vertexCode, desc.vertexBytes);
  VkShaderModule fragment =
      desc.fragmentCode != nullptr ? module(desc.fragmentCode, desc.fragmentBytes) : VK_NULL_HANDLE;
  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";

  const uint32_t word = desc.stateWord;
  VkVertexInputBindingDescription binding{0, 40, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attributes[5] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},    {3, 0, VK_FORMAT_R8G8B8A8_UINT, 32},
      {4, 0, VK_FORMAT_R8G8B8A8_UNORM, 36}};
  VkVertexInputBindingDescription screenBinding{0, 16, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription screenAttribute{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  if ((word & state::MeshInput) != 0) {
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 5;
    input.pVertexAttributeDescriptions = attributes;
  } else if ((word & state::ScreenInput) != 0) {
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &screenBinding;
    input.vertexAttributeDescriptionCount = 1;
    input.pVertexAttributeDescriptions = &screenAttribute;
  }
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = (word & state::CullBack) != 0    ? VK_CULL_MODE_BACK_BIT
                    : (word & state::CullFront) != 0 ? VK_CULL_MODE_FRONT_BIT
                                                     : VK_CULL_MODE_NONE;
  // The scene's convention: clockwise fronts (seen through a flipped
  // viewport they turn anticlockwise).
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  if (desc.depthBias != 0.0f) {
    raster.depthBiasEnable = VK_TRUE;
    raster.depthBiasConstantFactor = desc.depthBias;
    raster.depthBiasSlopeFactor = desc.depthBias;
  }
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = (word & state::DepthTest) != 0 ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = (word & state::DepthWrite) != 0 ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  if (const uint32_t test = (word & state::StencilTestMask) >> 12; test != 0) {
    // The reference is the first operand: "less" passes where it is below
    // what is there.
    static constexpr VkCompareOp Compares[8] = {VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_EQUAL,
                                                VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER,
                                                VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_ALWAYS};
    static constexpr VkStencilOp Passes[4] = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE,
                                              VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP};
    depth.stencilTestEnable = VK_TRUE;
    VkStencilOpState face{};
    face.failOp = VK_STENCIL_OP_KEEP;
    face.depthFailOp = VK_STENCIL_OP_KEEP;
    face.passOp = Passes[(word & state::StencilOpMask) >> 15];
    face.compareOp = Compares[test];
    depth.front = face;
    depth.back = face;
  }
  VkPipelineColorBlendAttachmentState blends[4] = {};
  for (int32_t i = 0; i < desc.colourCount; ++i) {
    VkPipelineColorBlendAttachmentState& blend = blends[i];
    blend.colorWriteMask = (word & state::NoColour) != 0 ? 0u : 0xfu;
    const uint32_t mode = word & state::BlendMask;
    if (const uint32_t op = word & state::BlendOpMask; mode == 0 && op != 0) {
      blend.blendEnable = VK_TRUE;
      blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
      blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      switch (op) {
        case state::BlendMultiply: blend.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR; break;
        case state::BlendLighten: blend.colorBlendOp = VK_BLEND_OP_MAX; break;
        case state::BlendDarken: blend.colorBlendOp = VK_BLEND_OP_MIN; break;
        case state::BlendSubtract:
          blend.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
          blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
          break;
        case state::BlendInvert: blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR; break;
        default: break;
      }
      continue;
    }
    if (mode == 0) continue;
    blend.blendEnable = VK_TRUE;
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.srcColorBlendFactor = mode == state::BlendAlpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = mode == state::BlendAdd ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = mode == state::BlendAdd ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  }
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<uint32_t>(desc.colourCount);
  blend.pAttachments = blends;
  // The stencil values are dynamic in every pipeline, so that one without a
  // stencil test never disturbs them for the next one.
  const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                     VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                                     VK_DYNAMIC_STATE_STENCIL_WRITE_MASK};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 5;
  dynamic.pDynamicStates = dynamics;
  VkFormat colourFormats[4] = {};
  for (int32_t i = 0; i < desc.colourCount; ++i) colourFormats[i] = ToVk(desc.colourFormats[i]);
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<uint32_t>(desc.colourCount);
  rendering.pColorAttachmentFormats = colourFormats;
  rendering.depthAttachmentFormat = desc.hasDepth ? ToVk(desc.depthFormat) : VK_FORMAT_UNDEFINED;
  rendering.stencilAttachmentFormat =
      desc.hasDepth && HasStencil(desc.depthFormat) ? rendering.depthAttachmentFormat : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.pNext = &rendering;
  info.stageCount = fragment != VK_NULL_HANDLE ? 2 : 1;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = s.layout;
  auto pipeline = std::make_unique<Pipeline>();
  const VkResult result =
      vertex != VK_NULL_HANDLE && (desc.fragmentCode == nullptr || fragment != VK_NULL_HANDLE)
          ? vkCreateGraphicsPipelines(s.device, s.pipelineCache, 1, &info, nullptr, &pipeline->pipeline)
          : VK_ERROR_INITIALIZATION_FAILED;
  vkDestroyShaderModule(s.device, vertex, nullptr);
  if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(s.device, fragment, nullptr);
  if (result != VK_SUCCESS) return nullptr;
  pipeline->stateWord = word;
  return pipeline.release();
}

Pipeline* Device::CreateComputePipeline(const uint32_t* code, size_t bytes) {
  State& s = *s_;
  if (lost_ || code == nullptr || bytes == 0 || bytes % 4 != 0) return nullptr;
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  moduleInfo.codeSize = bytes;
  moduleInfo.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(s.device, &moduleInfo, nullptr, &module) != VK_SUCCESS) return nullptr;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = s.layout;
  auto pipeline = std::make_unique<Pipeline>();
  const VkResult result = vkCreateComputePipelines(s.device, s.pipelineCache, 1, &info, nullptr, &pipeline->pipeline);
  vkDestroyShaderModule(s.device, module, nullptr);
  if (result != VK_SUCCESS) return nullptr;
  pipeline->compute = true;
  return pipeline.release();
}

void Device::DestroyPipeline(Pipeline* pipeline) {
  if (pipeline == nullptr) return;
  State& s = *s_;
  if (inFrame_) {
    s.doomedPipelines.push_back(pipeline);
    if (s.pipeline == pipeline) s.pipeline = nullptr;
    if (s.compute == pipeline) s.compute = nullptr;
    return;
  }
  vkDestroyPipeline(s.device, pipeline->pipeline, nullptr);
  delete pipeline;
}

bool Device::BeginFrame() {
  State& s = *s_;
  if (lost_ || inFrame_) return false;
  vkResetCommandBuffer(s.frame, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(s.frame, &begin);
  for (State::Pushed& pushed : s.pushed) pushed.valid = false;
  vkCmdResetQueryPool(s.frame, s.timestamps, 0, 2);
  vkCmdResetQueryPool(s.frame, s.samplePool, 0, QueryCapacity);
  vkCmdResetQueryPool(s.frame, s.timerPool, 0, QueryCapacity * 2);
  if (s.streamPool != VK_NULL_HANDLE) vkCmdResetQueryPool(s.frame, s.streamPool, 0, QueryCapacity);
  ++s.frameNumber;
  vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, s.timestamps, 0);
  s.unread.clear();
  s.barrierLast = false;
  s.ring.Reset();
  s.uniformBuffer = s.ring.chunks[0];
  s.uniformOffset = 0;
  s.uniformsRefused = false;
  s.pipeline = nullptr;
  s.compute = nullptr;
  s.hasUniforms = false;
  for (Buffer*& bound : s.storage) bound = nullptr;
  for (Image*& texture : s.textures) texture = nullptr;
  frame_ = FrameStats{};
  inFrame_ = true;
  return true;
}

bool Device::BeginPass(const PassDesc& pass) { return OpenPass(pass, false); }

bool Device::OpenPass(const PassDesc& pass, bool lists) {
  State& s = *s_;
  if (lost_ || !inFrame_ || inPass_ || pass.colourCount < 0 || pass.colourCount > 4) return false;
  Image* first = pass.colourCount > 0 ? pass.colours[0] : pass.depth;
  if (first == nullptr) return false;
  for (int32_t i = 0; i < pass.colourCount; ++i) {
    if (pass.colours[i] == nullptr || (pass.colours[i]->usage & ColourTarget) == 0) return false;
  }
  if (pass.depth != nullptr && (pass.depth->usage & DepthTarget) == 0) return false;
  VkRenderingAttachmentInfo colours[4] = {};
  s.passTargets.clear();
  // One barrier before the pass: what earlier passes drew becomes readable
  // (but for this pass's own targets, which stay targets), and the targets
  // wait for what wrote or read them before.
  Image* targets[5] = {};
  size_t targetCount = 0;
  for (int32_t i = 0; i < pass.colourCount; ++i) targets[targetCount++] = pass.colours[i];
  if (pass.depth != nullptr) targets[targetCount++] = pass.depth;
  AddUnread(s, targets, targetCount);
  for (int32_t i = 0; i < pass.colourCount; ++i) {
    Image* image = pass.colours[i];
    const bool keep = !pass.clearColour && image->layout != VK_IMAGE_LAYOUT_UNDEFINED;
    AddImageBarrier(s, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo& colour = colours[i];
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = image->view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = pass.clearColour ? VK_ATTACHMENT_LOAD_OP_CLEAR
                    : keep           ? VK_ATTACHMENT_LOAD_OP_LOAD
                                     : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    std::memcpy(colour.clearValue.color.float32, pass.clearValue, sizeof(pass.clearValue));
    s.passTargets.push_back(image);
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  const bool hasStencil = pass.depth != nullptr && HasStencil(pass.depth->format);
  if (pass.depth != nullptr) {
    const bool known = pass.depth->layout != VK_IMAGE_LAYOUT_UNDEFINED;
    const VkImageLayout layout = DepthLayout(pass.depth->format);
    AddImageBarrier(s, pass.depth, layout);
    auto load = [known](bool clear) {
      return clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : known ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    };
    depth.imageView = pass.depth->targetView;
    depth.imageLayout = layout;
    depth.loadOp = load(pass.clearDepth);
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {pass.depthValue, pass.stencilValue};
    if (hasStencil) {
      stencil = depth;
      stencil.loadOp = load(pass.clearStencil);
    }
    s.passTargets.push_back(pass.depth);
  }
  const int32_t width = pass.width > 0 ? pass.width : first->width;
  const int32_t height = pass.height > 0 ? pass.height : first->height;
  VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rendering.renderArea = {{pass.x, pass.y}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = static_cast<uint32_t>(pass.colourCount);
  rendering.pColorAttachments = colours;
  rendering.pDepthAttachment = pass.depth != nullptr ? &depth : nullptr;
  rendering.pStencilAttachment = hasStencil ? &stencil : nullptr;
  RecordBarriers(s, s.frame, false);
  s.barrierLast = false;
  if (lists) {
    // The pass holds nothing but the lists' commands (which set their own
    // viewport and stencil values).
    rendering.flags = VK_RENDERING_CONTENTS_SECONDARY_COMMAND_BUFFERS_BIT;
    vkCmdBeginRendering(s.frame, &rendering);
    inPass_ = true;
    return true;
  }
  vkCmdBeginRendering(s.frame, &rendering);
  DefaultStencil(s.frame);
  // Flipped so that clip-space y points up, as the scene's projection has it.
  VkViewport viewport{static_cast<float>(pass.x), static_cast<float>(pass.y + height), static_cast<float>(width),
                      -static_cast<float>(height), 0.0f, 1.0f};
  vkCmdSetViewport(s.frame, 0, 1, &viewport);
  vkCmdSetScissor(s.frame, 0, 1, &rendering.renderArea);
  inPass_ = true;
  return true;
}

void Device::EndPass() {
  State& s = *s_;
  if (!inPass_) return;
  EndStreamOutput();  // a stream left open ends with its pass
  vkCmdEndRendering(s.frame);
  inPass_ = false;
  // What a pass drew is read by later ones: made readable when that is
  // known not to be this pass's targets drawn into again.
  for (Image* image : s.passTargets) s.unread.push_back(image);
  s.passTargets.clear();
}

void Device::BindPipeline(Pipeline* pipeline) {
  if (!inFrame_ || pipeline == nullptr || pipeline->compute == inPass_) return;
  if (pipeline->compute) {
    s_->compute = pipeline;
    vkCmdBindPipeline(s_->frame, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
    return;
  }
  s_->pipeline = pipeline;
  vkCmdBindPipeline(s_->frame, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
}

void Device::SetStencil(uint32_t reference, uint32_t readMask, uint32_t writeMask) {
  if (!inPass_) return;
  vkCmdSetStencilReference(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
  vkCmdSetStencilCompareMask(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, readMask);
  vkCmdSetStencilWriteMask(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, writeMask);
}

bool Device::SetUniforms(const void* bytes, size_t size) {
  State& s = *s_;
  if (!inFrame_) return false;
  s.uniformsRefused = true;
  if (bytes == nullptr || size == 0 || size > MaxConstantBytes) return false;
  Buffer* buffer = nullptr;
  VkDeviceSize offset = 0;
  if (!Place(*this, s.ring, s.uniformAlignment, bytes, size, &buffer, &offset)) return false;
  s.uniformBuffer = buffer;
  s.uniformOffset = offset;
  s.uniformSize = size;
  s.hasUniforms = true;
  s.uniformsRefused = false;
  return true;
}

void Device::BindStorage(Buffer* buffer) { s_->storage[0] = buffer; }

void Device::BindStorageAt(int32_t slot, Buffer* buffer) {
  if (slot >= 0 && slot < StorageSlots) s_->storage[slot] = buffer;
}

void Device::BindTexture(int32_t slot, Image* image) {
  if (slot < 0 || slot >= TextureSlots) return;
  s_->textures[slot] = image;
}

void Device::BindVertexBuffer(Buffer* buffer, size_t offset) {
  if (!inPass_ || buffer == nullptr) return;
  const VkDeviceSize at = offset;
  vkCmdBindVertexBuffers(s_->frame, 0, 1, &buffer->buffer, &at);
}

void Device::BindIndexBuffer(Buffer* buffer, size_t offset) {
  if (!inPass_ || buffer == nullptr) return;
  vkCmdBindIndexBuffer(s_->frame, buffer->buffer, offset, VK_INDEX_TYPE_UINT32);
}

namespace {

// Pushes a draw's or a dispatch's bindings: the uniform range (16 bytes of
// the ring when none was set), the storage buffers (a small buffer of the
// device's when none) and the images, a null one as white.
void Push(Device::State& s, VkCommandBuffer cmd, VkPipelineBindPoint point, VkBuffer uniformBuffer,
          VkDeviceSize uniformOffset, VkDeviceSize uniformSize, Buffer* const* storageBuffers, Image* const* textures) {
  VkWriteDescriptorSet writes[1 + StorageSlots + TextureSlots] = {};
  VkDescriptorBufferInfo uniform{uniformBuffer, uniformOffset, uniformSize};
  VkDescriptorBufferInfo storage[StorageSlots];
  VkDescriptorImageInfo images[TextureSlots] = {};
  uint32_t count = 0;
  writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, 0, 0, 1,
                     VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &uniform, nullptr};
  for (int32_t i = 0; i < StorageSlots; ++i) {
    const Buffer* bound = storageBuffers[i] != nullptr ? storageBuffers[i] : s.ring.chunks[0];
    storage[i] = {bound->buffer, 0, VK_WHOLE_SIZE};
    writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, StorageBinding[i], 0, 1,
                       VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &storage[i], nullptr};
  }
  for (int32_t i = 0; i < TextureSlots; ++i) {
    Image* image = textures[i] != nullptr ? textures[i] : s.white;
    images[i] = {i == TextureSlots - 1 ? s.nearest : s.linear, image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, static_cast<uint32_t>(2 + i),
                       0, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &images[i], nullptr, nullptr};
  }
  s.pushDescriptors(cmd, point, s.layout, 0, count, writes);
}

// The bindings of the next draw of the frame. An image that is not
// readable now (a target of the open pass, never drawn) reads as white.
void PushBindings(Device::State& s, VkPipelineBindPoint point = VK_PIPELINE_BIND_POINT_GRAPHICS) {
  Image* textures[TextureSlots];
  for (int32_t i = 0; i < TextureSlots; ++i) {
    Image* image = s.textures[i];
    textures[i] = image != nullptr && image->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL ? image : nullptr;
  }
  const VkDeviceSize size = s.hasUniforms ? s.uniformSize : 16;
  const VkBuffer uniform = s.hasUniforms ? s.uniformBuffer->buffer : s.ring.chunks[0]->buffer;
  const VkDeviceSize offset = s.hasUniforms ? s.uniformOffset : 0;
  Device::State::Pushed& last = s.pushed[point == VK_PIPELINE_BIND_POINT_COMPUTE ? 1 : 0];
  if (last.valid && last.uniform == uniform && last.offset == offset && last.size == size &&
      std::equal(s.storage, s.storage + StorageSlots, last.storage) &&
      std::equal(textures, textures + TextureSlots, last.textures)) {
    return;
  }
  Push(s, s.frame, point, uniform, offset, size, s.storage, textures);
  last.valid = true;
  last.uniform = uniform;
  last.offset = offset;
  last.size = size;
  std::copy(s.storage, s.storage + StorageSlots, last.storage);
  std::copy(textures, textures + TextureSlots, last.textures);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists recorded by workers.

struct CommandList::State {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  ConstantRing uniforms;  // the list's own constants
  Buffer* uniformBuffer = nullptr;
  VkDeviceSize uniformOffset = 0;
  VkDeviceSize uniformSize = 16;
  bool uniformsRefused = false;  // as the device's: the draws after refuse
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

namespace {

// What a pass's targets look like to a list recorded for it.
void PassFormats(const PassDesc& pass, VkFormat colours[4], uint32_t* colourCount, VkFormat* depth) {
  *colourCount = 0;
  for (int32_t i = 0; i < pass.colourCount && i < 4; ++i) {
    colours[(*colourCount)++] = pass.colours[i] != nullptr ? ToVk(pass.colours[i]->format) : VK_FORMAT_UNDEFINED;
  }
  *depth = pass.depth != nullptr ? ToVk(pass.depth->format) : VK_FORMAT_UNDEFINED;
}
}  // namespace

CommandList::CommandList(Device* device) : device_(device), s_(std::make_unique<State>()) {}

CommandList::~CommandList() {
  Device::State& d = *device_->s_;
  if (s_->pool != VK_NULL_HANDLE) vkDestroyCommandPool(d.device, s_->pool, nullptr);
  for (Buffer* chunk : s_->uniforms.chunks) device_->DestroyBuffer(chunk);
}

CommandList* Device::CreateCommandList() {
  State& s = *s_;
  if (lost_) return nullptr;
  std::unique_ptr<CommandList> list(new CommandList(this));
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = s.queueFamily;
  if (vkCreateCommandPool(s.device, &poolInfo, nullptr, &list->s_->pool) != VK_SUCCESS) return nullptr;
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = list->s_->pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
  allocate.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(s.device, &allocate, &list->s_->buffer) != VK_SUCCESS) return nullptr;
  Buffer* first = CreateBuffer(BufferKind::Uniform, ListUniformBytes);
  list->s_->uniforms.chunkBytes = ListUniformBytes;
  if (first == nullptr) return nullptr;
  list->s_->uniforms.chunks.push_back(first);
  return list.release();
}

void Device::DestroyCommandList(CommandList* list) { delete list; }

bool CommandList::Begin(const PassDesc& pass) {
  State& l = *s_;
  if (device_->IsLost() || l.recording) return false;
  Image* first = pass.colourCount > 0 ? pass.colours[0] : pass.depth;
  if (first == nullptr) return false;
  PassFormats(pass, l.colourFormats, &l.colourCount, &l.depthFormat);
  VkCommandBufferInheritanceRenderingInfo rendering{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_RENDERING_INFO};
  rendering.colorAttachmentCount = l.colourCount;
  rendering.pColorAttachmentFormats = l.colourFormats;
  rendering.depthAttachmentFormat = l.depthFormat;
  rendering.stencilAttachmentFormat =
      l.depthFormat == VK_FORMAT_D32_SFLOAT_S8_UINT ? l.depthFormat : VK_FORMAT_UNDEFINED;
  rendering.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkCommandBufferInheritanceInfo inheritance{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO};
  inheritance.pNext = &rendering;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
  begin.pInheritanceInfo = &inheritance;
  vkResetCommandBuffer(l.buffer, 0);
  vkBeginCommandBuffer(l.buffer, &begin);
  const int32_t width = pass.width > 0 ? pass.width : first->width;
  const int32_t height = pass.height > 0 ? pass.height : first->height;
  VkViewport viewport{static_cast<float>(pass.x), static_cast<float>(pass.y + height), static_cast<float>(width),
                      -static_cast<float>(height), 0.0f, 1.0f};
  VkRect2D scissor{{pass.x, pass.y}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
  vkCmdSetViewport(l.buffer, 0, 1, &viewport);
  vkCmdSetScissor(l.buffer, 0, 1, &scissor);
  DefaultStencil(l.buffer);
  l.uniforms.Reset();
  l.uniformBuffer = l.uniforms.chunks[0];
  l.uniformOffset = 0;
  l.uniformSize = 16;
  l.uniformsRefused = false;
  l.pushedValid = false;
  l.pipeline = nullptr;
  for (Buffer*& bound : l.storage) bound = nullptr;
  for (Image*& texture : l.textures) texture = nullptr;
  l.recording = true;
  l.ended = false;
  draws_ = 0;
  triangles_ = 0;
  return true;
}

void CommandList::BindPipeline(Pipeline* pipeline) {
  if (!s_->recording || pipeline == nullptr || pipeline->compute) return;
  s_->pipeline = pipeline;
  vkCmdBindPipeline(s_->buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
}

bool CommandList::SetUniforms(const void* bytes, size_t size) {
  State& l = *s_;
  if (!l.recording) return false;
  l.uniformsRefused = true;
  if (bytes == nullptr || size == 0 || size > MaxConstantBytes) return false;
  Buffer* buffer = nullptr;
  VkDeviceSize offset = 0;
  if (!Place(*device_, l.uniforms, device_->s_->uniformAlignment, bytes, size, &buffer, &offset)) return false;
  l.uniformBuffer = buffer;
  l.uniformOffset = offset;
  l.uniformSize = size;
  l.uniformsRefused = false;
  return true;
}

void CommandList::BindStorage(Buffer* buffer) { s_->storage[0] = buffer; }

void CommandList::BindStorageAt(int32_t slot, Buffer* buffer) {
  if (slot >= 0 && slot < StorageSlots) s_->storage[slot] = buffer;
}

void CommandList::BindTexture(int32_t slot, Image* image) {
  if (slot >= 0 && slot < TextureSlots) s_->textures[slot] = image;
}

void CommandList::BindVertexBuffer(Buffer* buffer, size_t offset) {
  if (!s_->recording || buffer == nullptr) return;
  const VkDeviceSize at = offset;
  vkCmdBindVertexBuffers(s_->buffer, 0, 1, &buffer->buffer, &at);
}

void CommandList::BindIndexBuffer(Buffer* buffer, size_t offset) {
  if (!s_->recording || buffer == nullptr) return;
  vkCmdBindIndexBuffer(s_->buffer, buffer->buffer, offset, VK_INDEX_TYPE_UINT32);
}

namespace {
void PushListBindings(Device::State& d, CommandList::State& l) {
  if (l.pushedValid && l.pushedUniform == l.uniformBuffer->buffer && l.pushedOffset == l.uniformOffset &&
      l.pushedSize == l.uniformSize && std::equal(l.storage, l.storage + StorageSlots, l.pushedStorage) &&
      std::equal(l.textures, l.textures + TextureSlots, l.pushedTextures)) {
    return;
  }
  Push(d, l.buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, l.uniformBuffer->buffer, l.uniformOffset, l.uniformSize,
       l.storage, l.textures);
  l.pushedValid = true;
  l.pushedUniform = l.uniformBuffer->buffer;
  l.pushedOffset = l.uniformOffset;
  l.pushedSize = l.uniformSize;
  std::copy(l.storage, l.storage + StorageSlots, l.pushedStorage);
  std::copy(l.textures, l.textures + TextureSlots, l.pushedTextures);
}
}  // namespace

bool CommandList::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset) {
  State& l = *s_;
  if (!l.recording || l.pipeline == nullptr || indexCount == 0 || l.uniformsRefused) return false;
  PushListBindings(*device_->s_, l);
  vkCmdDrawIndexed(l.buffer, indexCount, 1, firstIndex, vertexOffset, 0);
  ++draws_;
  triangles_ += indexCount / 3;
  return true;
}

bool CommandList::Draw(uint32_t vertexCount) {
  State& l = *s_;
  if (!l.recording || l.pipeline == nullptr || vertexCount == 0 || l.uniformsRefused) return false;
  PushListBindings(*device_->s_, l);
  vkCmdDraw(l.buffer, vertexCount, 1, 0, 0);
  ++draws_;
  triangles_ += vertexCount / 3;
  return true;
}

bool CommandList::End() {
  State& l = *s_;
  if (!l.recording) return false;
  l.recording = false;
  l.ended = vkEndCommandBuffer(l.buffer) == VK_SUCCESS;
  return l.ended;
}

bool Device::ExecutePass(const PassDesc& pass, CommandList* const* lists, int32_t count) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || count < 0 || (count > 0 && lists == nullptr)) return false;
  VkFormat colours[4] = {};
  uint32_t colourCount = 0;
  VkFormat depth = VK_FORMAT_UNDEFINED;
  PassFormats(pass, colours, &colourCount, &depth);
  std::vector<VkCommandBuffer> buffers;
  for (int32_t i = 0; i < count; ++i) {
    const CommandList::State* l = lists[i] != nullptr ? lists[i]->s_.get() : nullptr;
    if (l == nullptr || !l->ended || l->colourCount != colourCount || l->depthFormat != depth ||
        !std::equal(colours, colours + colourCount, l->colourFormats))
      return false;
    buffers.push_back(l->buffer);
  }
  if (!OpenPass(pass, true)) return false;
  if (!buffers.empty()) vkCmdExecuteCommands(s.frame, static_cast<uint32_t>(buffers.size()), buffers.data());
  // The lists leave the frame's bindings undefined.
  for (State::Pushed& pushed : s.pushed) pushed.valid = false;
  for (int32_t i = 0; i < count; ++i) {
    frame_.draws += lists[i]->draws_;
    frame_.triangles += lists[i]->triangles_;
    lists[i]->s_->ended = false;  // run once
  }
  EndPass();
  return true;
}

bool Device::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset) {
  State& s = *s_;
  if (!inPass_ || s.pipeline == nullptr || indexCount == 0 || s.uniformsRefused) return false;
  PushBindings(s);
  vkCmdDrawIndexed(s.frame, indexCount, 1, firstIndex, vertexOffset, 0);
  ++frame_.draws;
  frame_.triangles += indexCount / 3;
  return true;
}

bool Device::Draw(uint32_t vertexCount) {
  State& s = *s_;
  if (!inPass_ || s.pipeline == nullptr || vertexCount == 0 || s.uniformsRefused) return false;
  PushBindings(s);
  vkCmdDraw(s.frame, vertexCount, 1, 0, 0);
  ++frame_.draws;
  frame_.triangles += vertexCount / 3;
  return true;
}

bool Device::CopyImage(Image* source, Image* destination, int32_t width, int32_t height) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || source == nullptr || destination == nullptr || source == destination ||
      source->format != destination->format || IsDepth(source->format))
    return false;
  int32_t w = std::min(source->width, destination->width);
  int32_t h = std::min(source->height, destination->height);
  if (width > 0) w = std::min(w, width);
  if (height > 0) h = std::min(h, height);
  Claim(s, source);
  Claim(s, destination);
  AddImageBarrier(s, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  AddImageBarrier(s, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  RecordBarriers(s, s.frame, false);
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
  vkCmdCopyImage(s.frame, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  AddImageBarrier(s, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  AddImageBarrier(s, destination, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  RecordBarriers(s, s.frame, false);
  s.barrierLast = false;
  return true;
}

namespace {
bool HoldsArguments(const Buffer* buffer) {
  return buffer != nullptr && (buffer->kind == BufferKind::Indirect || buffer->kind == BufferKind::Storage);
}
bool InBuffer(const Buffer* buffer, size_t offset, size_t bytes) {
  return buffer != nullptr && offset <= buffer->bytes && bytes <= buffer->bytes - offset;
}
}  // namespace

bool Device::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || s.compute == nullptr || s.uniformsRefused) return false;
  if (x == 0 || y == 0 || z == 0) return true;  // nothing to run
  BarrierBefore(s);
  PushBindings(s, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdDispatch(s.frame, x, y, z);
  BarrierAfter(s);
  ++frame_.dispatches;
  return true;
}

bool Device::DispatchIndirect(Buffer* buffer, size_t offset) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || s.compute == nullptr || s.uniformsRefused || !HoldsArguments(buffer) || offset % 4 != 0 ||
      !InBuffer(buffer, offset, sizeof(VkDispatchIndirectCommand)))
    return false;
  BarrierBefore(s);
  PushBindings(s, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdDispatchIndirect(s.frame, buffer->buffer, offset);
  BarrierAfter(s);
  ++frame_.dispatches;
  return true;
}

bool Device::CopyBuffer(Buffer* source, size_t sourceOffset, Buffer* destination, size_t destinationOffset,
                        size_t bytes) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || !InBuffer(source, sourceOffset, bytes) || !InBuffer(destination, destinationOffset, bytes))
    return false;
  if (source == destination && sourceOffset < destinationOffset + bytes && destinationOffset < sourceOffset + bytes)
    return false;  // overlapping ranges of one buffer
  if (bytes == 0) return true;
  BarrierBefore(s);
  const VkBufferCopy region{sourceOffset, destinationOffset, bytes};
  vkCmdCopyBuffer(s.frame, source->buffer, destination->buffer, 1, &region);
  BarrierAfter(s);
  return true;
}

bool Device::FillBuffer(Buffer* buffer, size_t offset, size_t bytes, uint32_t value) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || offset % 4 != 0 || bytes % 4 != 0 || !InBuffer(buffer, offset, bytes)) return false;
  if (bytes == 0) return true;
  BarrierBefore(s);
  vkCmdFillBuffer(s.frame, buffer->buffer, offset, bytes, value);
  BarrierAfter(s);
  return true;
}

bool Device::EndFrame() {
  State& s = *s_;
  if (!inFrame_) return false;
  EndPass();
  // What the frame's shaders and copies wrote is read by the host once it
  // has run (mapped buffers, counters read back).
  AddUnread(s, nullptr, 0);
  RecordBarriers(s, s.frame, true, true);
  vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, s.timestamps, 1);
  vkEndCommandBuffer(s.frame);
  VkResult result = VK_SUCCESS;
  if (simulateLoss_) {
    simulateLoss_ = false;
    result = VK_ERROR_DEVICE_LOST;
  } else {
    // The copies recorded before the frame run first, in the one submission.
    VkCommandBuffer buffers[2] = {s.uploads, s.frame};
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = s.uploadsOpen ? 2 : 1;
    submit.pCommandBuffers = s.uploadsOpen ? buffers : &s.frame;
    if (s.uploadsOpen) vkEndCommandBuffer(s.uploads);
    s.uploadsOpen = false;
    vkResetFences(s.device, 1, &s.fence);
    result = vkQueueSubmit(s.queue, 1, &submit, s.fence);
    if (result == VK_SUCCESS) result = vkWaitForFences(s.device, 1, &s.fence, VK_TRUE, UINT64_MAX);
  }
  inFrame_ = false;
  if (s.uploadsOpen) {
    // Dropped with the frame.
    vkEndCommandBuffer(s.uploads);
    s.uploadsOpen = false;
  }
  s.staging.Reset();
  if (result != VK_SUCCESS) {
    MarkLost(result);
    // Nothing of the frame runs any more: what waited for it goes now.
    vkDeviceWaitIdle(s.device);
    Flush();
    return false;
  }
  uint64_t ticks[2] = {};
  if (vkGetQueryPoolResults(s.device, s.timestamps, 0, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) == VK_SUCCESS &&
      ticks[1] >= ticks[0]) {
    frame_.gpuMilliseconds = static_cast<double>(ticks[1] - ticks[0]) * s.timestampPeriod * 1e-6;
  }
  lastFrame_ = frame_;
  // The queries ended in the frame answer from the next one.
  for (std::vector<Query*>* slots : {&s.sampleSlots, &s.timerSlots, &s.streamSlots}) {
    for (Query* query : *slots) {
      if (query == nullptr || !query->ended) continue;
      query->ended = false;
      const bool timer = query->kind == QueryKind::Timer;
      const bool stream = query->kind == QueryKind::StreamPrimitives;
      uint64_t values[2] = {};
      VkResult result;
      if (stream) {
        // One query holds both counts.
        result = vkGetQueryPoolResults(s.device, s.streamPool, query->slot, 1, sizeof(values), values,
                                       sizeof(values), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      } else {
        result = vkGetQueryPoolResults(s.device, timer ? s.timerPool : s.samplePool,
                                       timer ? query->slot * 2 : query->slot, timer ? 2 : 1, sizeof(values), values,
                                       sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      }
      if (result != VK_SUCCESS) continue;
      query->value = timer    ? static_cast<uint64_t>(static_cast<double>(values[1] - values[0]) * s.timestampPeriod)
                     : stream ? (values[0] << 32 | (values[1] & 0xffffffffull))
                              : values[0];
      query->readyFrame = s.frameNumber + 1;
    }
  }
  Flush();
  return true;
}

namespace {
std::vector<Query*>& SlotsOf(Device::State& s, QueryKind kind) {
  return kind == QueryKind::Timer ? s.timerSlots : kind == QueryKind::StreamPrimitives ? s.streamSlots : s.sampleSlots;
}
}  // namespace

Query* Device::CreateQuery(QueryKind kind) {
  State& s = *s_;
  if (lost_ || (kind == QueryKind::StreamPrimitives && !s.streamOutput)) return nullptr;
  std::vector<Query*>& slots = SlotsOf(s, kind);
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i] != nullptr) continue;
    slots[i] = new Query();
    slots[i]->kind = kind;
    slots[i]->slot = i;
    return slots[i];
  }
  return nullptr;
}

void Device::DestroyQuery(Query* query) {
  if (query == nullptr) return;
  std::vector<Query*>& slots = SlotsOf(*s_, query->kind);
  if (query->slot < slots.size() && slots[query->slot] == query) slots[query->slot] = nullptr;
  delete query;
}

bool Device::BeginQuery(Query* query) {
  State& s = *s_;
  if (!inFrame_ || query == nullptr || query->open || query->ended) return false;
  if (query->kind == QueryKind::Samples) {
    if (!inPass_) return false;
    vkCmdBeginQuery(s.frame, s.samplePool, query->slot, 0);
  } else if (query->kind == QueryKind::StreamPrimitives) {
    if (!inPass_) return false;
    s.beginIndexedQuery(s.frame, s.streamPool, query->slot, 0, 0);
  } else {
    vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, s.timerPool, query->slot * 2);
  }
  query->open = true;
  return true;
}

bool Device::EndQuery(Query* query) {
  State& s = *s_;
  if (!inFrame_ || query == nullptr || !query->open) return false;
  if (query->kind == QueryKind::Samples) {
    if (!inPass_) return false;
    vkCmdEndQuery(s.frame, s.samplePool, query->slot);
  } else if (query->kind == QueryKind::StreamPrimitives) {
    if (!inPass_) return false;
    s.endIndexedQuery(s.frame, s.streamPool, query->slot, 0);
  } else {
    vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, s.timerPool, query->slot * 2 + 1);
  }
  query->open = false;
  query->ended = true;
  return true;
}

bool Device::Result(const Query* query, uint64_t* value) const {
  if (query == nullptr || value == nullptr || s_->frameNumber < query->readyFrame) return false;
  *value = query->value;
  return true;
}

bool Device::HasStreamOutput() const { return s_->streamOutput && !lost_; }

bool Device::BeginStreamOutput(Buffer* buffer, size_t offset) {
  State& s = *s_;
  if (!inPass_ || !s.streamOutput || s.streaming || buffer == nullptr || buffer->kind != BufferKind::Stream ||
      offset % 4 != 0 || offset >= buffer->bytes)
    return false;
  const VkDeviceSize at = offset;
  const VkDeviceSize size = buffer->bytes - offset;
  s.bindStream(s.frame, 0, 1, &buffer->buffer, &at, &size);
  s.beginStream(s.frame, 0, 0, nullptr, nullptr);
  s.streaming = true;
  return true;
}

bool Device::EndStreamOutput() {
  State& s = *s_;
  if (!inPass_ || !s.streaming) return false;
  s.endStream(s.frame, 0, 0, nullptr, nullptr);
  s.streaming = false;
  return true;
}

bool Device::DrawIndexedIndirect(Buffer* buffer, size_t offset) {
  State& s = *s_;
  if (!inPass_ || s.pipeline == nullptr || s.uniformsRefused || !HoldsArguments(buffer) || offset % 4 != 0 ||
      offset + sizeof(VkDrawIndexedIndirectCommand) > buffer->bytes)
    return false;
  PushBindings(s);
  vkCmdDrawIndexedIndirect(s.frame, buffer->buffer, offset, 1, sizeof(VkDrawIndexedIndirectCommand));
  ++frame_.draws;
  return true;
}

void Device::Flush() {
  State& s = *s_;
  std::vector<Image*> images;
  std::vector<Buffer*> buffers;
  std::vector<Pipeline*> pipelines;
  images.swap(s.doomedImages);
  buffers.swap(s.doomedBuffers);
  pipelines.swap(s.doomedPipelines);
  for (Image* image : images) DestroyImage(image);
  for (Buffer* buffer : buffers) DestroyBuffer(buffer);
  for (Pipeline* pipeline : pipelines) DestroyPipeline(pipeline);
}

bool Device::ReadPixels(Image* image, std::vector<uint8_t>* rgba) {
  State& s = *s_;
  if (lost_ || inFrame_ || image == nullptr || rgba == nullptr || IsCompressed(image->format) ||
      IsDepth(image->format))
    return false;
  const size_t bytes = LevelBytes(image->format, image->width, image->height);
  const VkImageLayout back =
      image->layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : image->layout;
  // After the copies waiting for the next frame (uploads into the image
  // among them), in their submission.
  VkCommandBuffer cmd = CopyCommands();
  Buffer* staging = nullptr;
  VkDeviceSize offset = 0;
  if (cmd == VK_NULL_HANDLE || !Place(*this, s.staging, 16, nullptr, bytes, &staging, &offset, BufferKind::Storage))
    return false;
  Transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height), 1};
  vkCmdCopyImageToBuffer(cmd, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, 1, &copy);
  Transition(cmd, image, back);
  MemoryBarrier(cmd, true);
  const bool ok = RunUploads();
  if (ok) {
    const size_t pixels = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    rgba->resize(pixels * 4);
    const uint8_t* from = staging->mapped + offset;
    for (size_t i = 0; i < pixels; ++i) {
      uint8_t* to = rgba->data() + i * 4;
      if (image->format == Format::Rgba8) {
        std::memcpy(to, from + i * 4, 4);
      } else if (image->format == Format::R8) {
        to[0] = to[1] = to[2] = from[i];
        to[3] = 255;
      } else {
        for (int32_t c = 0; c < 4; ++c) {
          uint16_t half;
          std::memcpy(&half, from + i * 8 + static_cast<size_t>(c) * 2, 2);
          const float v = std::clamp(HalfToFloat(half), 0.0f, 1.0f);
          to[c] = static_cast<uint8_t>(std::lround(v * 255.0f));
        }
      }
    }
  }
  s.staging.Reset();
  Flush();
  return ok;
}

}  // namespace engine::platform::gpu
