/*
 * Makes the Vulkan device and records, submits and reads back its frames. Frames rotate through
 * FramesInFlight contexts: DoBeginFrame acquires the context of the current slot once its fence
 * has signalled, the pass, draw, dispatch and copy operations record into its command buffer, and
 * DoEndFrame submits it and moves to the next slot. Constants, storage buffers and textures are
 * only remembered in State when they are bound; the next draw or dispatch pushes them. Objects
 * destroyed while the GPU may still use them wait in a context until FlushContext. Read-backs work
 * outside a frame, on the copy commands, and wait for their result.
 */
#include "platform/render/vulkan/vulkan_device.h"

#include "platform/os/system_window.h"
#include "platform/render/vulkan/adapter_record.h"
#include "platform/render/vulkan/device_state.h"
#include "platform/render/vulkan/pipeline_cache.h"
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

// Bytes of one tightly packed image level. Block formats round each side up to whole 4x4 blocks: a
// 5x5 Bc1 level is 2 * 2 blocks * 8 = 32 bytes, and a 1x1 level still takes 8. An empty or
// negative size gives 0.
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

// Expands a 16-bit float. A normal value puts back the implicit leading bit and scales by the
// exponent less 25, the bias of 15 plus 10 mantissa bits: 0x3C00 has exponent 15 and mantissa 0,
// so 1024 * 2^-10 = 1. Exponent 0 holds zero and the subnormals, which have no implicit bit and a
// fixed scale of 2^-24.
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


// Receives the validation messages. Warnings and errors are counted on the device passed as user
// data, and the text of the first one is kept. VK_FALSE tells the layer to let the Vulkan call
// that caused the message go on.
struct DeviceCallbacks {
  static VKAPI_ATTR VkBool32 VKAPI_CALL Message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* device = static_cast<VulkanDevice*>(user);
    if ((severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) ==
        0)
      return VK_FALSE;
    if (device->messages_++ == 0 && data != nullptr && data->pMessage != nullptr) device->firstMessage_ = data->pMessage;
    return VK_FALSE;
  }
};

namespace {

// The first call asks for the number of layers and the second fills an array of that size. The
// extension helpers below query in the same two steps.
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

bool HasInstanceExtension(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) return true;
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
  // Held by Create while a new cache is made from the bytes, and by the destructor while it
  // replaces them, since devices may come and go on different threads.
  std::mutex lock;
  std::vector<uint8_t> bytes;
};
ProcessPipelineData& PipelineData() {
  static auto* data = new ProcessPipelineData();  // kept for the process, as the instance is
  return *data;
}


}  // namespace


// Makes no Vulkan object. That is left to Create, which can fail with a reason where a constructor
// could not.
VulkanDevice::VulkanDevice() : Device(Backend::Vulkan), s_(std::make_unique<State>()) {}

// Builds the device in order of dependence: instance, message callback, adapter, logical device,
// frame contexts, shared layouts and samplers, and last the device's own buffers and image. A
// failure at any step returns through fail, and the local unique_ptr then runs the destructor on
// the half-made device. The destructor tests s.device and s.messenger, so a handle whose creation
// failed has to be null by then.
std::unique_ptr<Device> VulkanDevice::Create(const DeviceOptions& options, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return std::unique_ptr<Device>();
  };
  std::unique_ptr<VulkanDevice> device(new VulkanDevice());
  State& s = *device->s_;

  const char* layerName = "VK_LAYER_KHRONOS_validation";
  std::vector<const char*> layers;
  std::vector<const char*> instanceExtensions;
  if (options.validation) {
    // A caller that asked for validation gets a failure, not a device that silently runs without
    // it.
    if (!HasLayer(layerName)) return fail("the validation layer is not installed");
    layers.push_back(layerName);
    instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  // The window systems' surfaces the loader offers, whether or not a window
  // is open yet: the drawing device's own instance is the one a window's
  // surface is made on, so the frames it draws are shown without leaving
  // the device. Wayland's only where its display is named (its client
  // library complains on stderr of every device made without one).
  std::vector<const char*> surfaceExtensions = {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface"};
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && wayland[0] != '\0') surfaceExtensions.push_back("VK_KHR_wayland_surface");
  std::vector<const char*> windowExtensions;
  if (SystemWindowVulkanExtensions(&windowExtensions)) {
    surfaceExtensions.insert(surfaceExtensions.end(), windowExtensions.begin(), windowExtensions.end());
  }
  // Spells out what the instance was asked for: "n" without validation, "v" with it, "vs" with
  // synchronization checks too, then a comma and the name of every surface extension added. It
  // goes to ProcessInstance beside the create info, and the instance made there outlives this
  // device.
  std::string instanceVariant = options.validation ? "v" : "n";
  const bool synchronization = options.validation && options.synchronizationValidation;
  if (synchronization) instanceVariant += "s";
  // The window systems' surface extensions all build on this one, so without it none of them is
  // requested.
  if (HasInstanceExtension(VK_KHR_SURFACE_EXTENSION_NAME)) {
    instanceExtensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    for (const char* name : surfaceExtensions) {
      // Instance creation fails as a whole when it names an extension the loader does not offer,
      // so only offered ones get through. The base extension is skipped here because it has just
      // been added.
      if (std::strcmp(name, VK_KHR_SURFACE_EXTENSION_NAME) == 0 || !HasInstanceExtension(name)) continue;
      const bool listed = std::any_of(instanceExtensions.begin(), instanceExtensions.end(),
                                      [name](const char* had) { return std::strcmp(had, name) == 0; });
      if (listed) continue;
      instanceExtensions.push_back(name);
      instanceVariant += std::string(",") + name;
      // Set once at least one window system's extension is in the list. It decides further down
      // whether the swapchain extension is worth enabling.
      s.surfaces = true;
    }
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
  // The callback keeps this raw pointer. It stays right when the unique_ptr is handed to the
  // caller, because the object itself does not move, and the destructor removes the messenger
  // before the object goes.
  messenger.pUserData = device.get();
  const VkValidationFeatureEnableEXT synchronizationCheck = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
  VkValidationFeaturesEXT checks{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  checks.enabledValidationFeatureCount = 1;
  checks.pEnabledValidationFeatures = &synchronizationCheck;
  VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  if (synchronization) instanceInfo.pNext = &checks;
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
  instanceInfo.ppEnabledLayerNames = layers.data();
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(instanceExtensions.size());
  instanceInfo.ppEnabledExtensionNames = instanceExtensions.data();
  const VkResult result = ProcessInstance(instanceInfo, instanceVariant, &s.instance);
  if (result != VK_SUCCESS) {
    s.instance = VK_NULL_HANDLE;
    return fail(result == VK_ERROR_INCOMPATIBLE_DRIVER ? "the Vulkan loader found no driver"
                                                        : "no Vulkan instance (error " + std::to_string(result) + ")");
  }
  // The function belongs to an extension, so it is looked up at run time. If the lookup fails the
  // device goes on without a messenger and counts no messages.
  if (options.validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create != nullptr) create(s.instance, &messenger, nullptr, &s.messenger);
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(s.instance, &count, physicals.data());
  // Takes the first adapter, in the loader's order, that meets every condition. There is no
  // ranking, so a later and faster adapter is not considered.
  for (VkPhysicalDevice physical : physicals) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_3 || !HasExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME))
      continue;
    VkPhysicalDeviceFeatures features;
    vkGetPhysicalDeviceFeatures(physical, &features);
    // The block formats Bc1, Bc3 and Bc7 need this feature, so an adapter without it is passed
    // over and not used with a reduced set of formats.
    if (features.textureCompressionBC == VK_FALSE) continue;
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyList(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, familyList.data());
    for (uint32_t f = 0; f < families; ++f) {
      // One family serves graphics, compute and copies. It must also support timestamps, because
      // every frame writes one at its start and one at its end.
      if ((familyList[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && familyList[f].timestampValidBits > 0) {
        s.physical = physical;
        s.queueFamily = f;
        s.timestampPeriod = properties.limits.timestampPeriod;
        // Offsets in the constants ring are rounded to this. Vulkan's alignments are powers of
        // two, so the largest satisfies them all: limits of 64 and 16 give 64, limits of 4 and 4
        // give 16.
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
  {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(s.physical, &properties);
    device->adapter_ = AdapterRecordOf(properties, s.memory);
  }
  s.pools.resize(s.memory.memoryTypeCount * 2);  // by type: buffers' blocks, images' blocks

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queueInfo.queueFamilyIndex = s.queueFamily;
  // All work goes to a single queue. DoFinish relies on this when it takes the last frame's fence
  // as proof that the earlier ones have finished.
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // The passes begin with vkCmdBeginRendering and have no render pass objects, which needs
  // dynamicRendering. The timestamps use vkCmdWriteTimestamp2, which needs synchronization2.
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  // Every 1.3 device has it; compute shaders built for 1.3 size their
  // groups by constants that need it.
  features13.maintenance4 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &features13;
  features.features.textureCompressionBC = VK_TRUE;
  // Sample queries count exactly where the device can (the frame divides
  // them by a target's pixels); else a count may be any non-zero value.
  {
    VkPhysicalDeviceFeatures available;
    vkGetPhysicalDeviceFeatures(s.physical, &available);
    s.preciseSamples = available.occlusionQueryPrecise == VK_TRUE;
    features.features.occlusionQueryPrecise = available.occlusionQueryPrecise;
  }
  // Stream output where the device has it.
  VkPhysicalDeviceTransformFeedbackFeaturesEXT streamFeatures{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT};
  std::vector<const char*> deviceExtensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  if (HasExtension(s.physical, VK_EXT_TRANSFORM_FEEDBACK_EXTENSION_NAME)) {
    // The same struct first receives what the adapter supports and then, linked behind features13,
    // asks for it. It is declared outside this block because the chain must still be alive when
    // vkCreateDevice reads it.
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
  if (s.surfaces && HasExtension(s.physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    s.swapchains = true;
    deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  deviceInfo.pNext = &features;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
  deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
  if (vkCreateDevice(s.physical, &deviceInfo, nullptr, &s.device) != VK_SUCCESS) {
    // A failed call leaves no usable handle. Null makes the destructor skip everything that
    // belongs to the device.
    s.device = VK_NULL_HANDLE;
    return fail("the Vulkan device could not be made");
  }
  vkGetDeviceQueue(s.device, s.queueFamily, 0, &s.queue);
  s.pushDescriptors =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(s.device, "vkCmdPushDescriptorSetKHR"));

  // Each context owns what one frame in flight needs: a command pool with two buffers, a fence,
  // query pools and upload memory. Nothing in it may be reused before its fence has signalled.
  for (FrameContext& context : s.contexts) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = s.queueFamily;
    // The fence starts unsignalled, so waiting on it before a first submission would never return.
    // The context's submitted flag guards against that: WaitContext touches the fence only when it
    // is set.
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateCommandPool(s.device, &poolInfo, nullptr, &context.pool) != VK_SUCCESS ||
        vkCreateFence(s.device, &fenceInfo, nullptr, &context.fence) != VK_SUCCESS) {
      return fail("the Vulkan device has no memory for its frame contexts");
    }
    // Both buffers come from the one pool: `frame` for the frame's own commands and `uploads` for
    // the copies that run ahead of it.
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = context.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(s.device, &allocate, &context.frame);
    vkAllocateCommandBuffers(s.device, &allocate, &context.uploads);
    context.staging.chunkBytes = StagingChunkBytes;
    VkQueryPoolCreateInfo queryInfo{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    queryInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // One timestamp for the start of the frame and one for its end.
    queryInfo.queryCount = 2;
    vkCreateQueryPool(s.device, &queryInfo, nullptr, &context.timestamps);
    // A timer needs a start and an end value, so slot n owns queries 2n and 2n + 1: slot 5 uses 10
    // and 11. Harvest and the reset in DoBeginFrame count on the same doubling.
    queryInfo.queryCount = QueryCapacity * 2;
    vkCreateQueryPool(s.device, &queryInfo, nullptr, &context.timerPool);
    queryInfo.queryType = VK_QUERY_TYPE_OCCLUSION;
    queryInfo.queryCount = QueryCapacity;
    vkCreateQueryPool(s.device, &queryInfo, nullptr, &context.samplePool);
    if (s.streamOutput) {
      queryInfo.queryType = VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT;
      vkCreateQueryPool(s.device, &queryInfo, nullptr, &context.streamPool);
    }
  }
  // The slot tables are shared by all contexts, while the pools are made per context. A query
  // keeps its slot number, and its context says whose pool holds the result. A null entry has no
  // query.
  s.sampleSlots.assign(QueryCapacity, nullptr);
  s.timerSlots.assign(QueryCapacity, nullptr);
  s.streamSlots.assign(QueryCapacity, nullptr);
  if (s.streamOutput) {
    auto load = [&](const char* name) { return vkGetDeviceProcAddr(s.device, name); };
    s.bindStream = reinterpret_cast<PFN_vkCmdBindTransformFeedbackBuffersEXT>(load("vkCmdBindTransformFeedbackBuffersEXT"));
    s.beginStream = reinterpret_cast<PFN_vkCmdBeginTransformFeedbackEXT>(load("vkCmdBeginTransformFeedbackEXT"));
    s.endStream = reinterpret_cast<PFN_vkCmdEndTransformFeedbackEXT>(load("vkCmdEndTransformFeedbackEXT"));
    s.beginIndexedQuery = reinterpret_cast<PFN_vkCmdBeginQueryIndexedEXT>(load("vkCmdBeginQueryIndexedEXT"));
    s.endIndexedQuery = reinterpret_cast<PFN_vkCmdEndQueryIndexedEXT>(load("vkCmdEndQueryIndexedEXT"));
    // Stream output needs all five functions, so one missing entry point turns it off even though
    // the feature was enabled. The stream pools made above remain and are destroyed with the
    // contexts.
    s.streamOutput = s.bindStream != nullptr && s.beginStream != nullptr && s.endStream != nullptr &&
                     s.beginIndexedQuery != nullptr && s.endIndexedQuery != nullptr;
  }

  constexpr VkShaderStageFlags AllStages =
      VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
  // This table fixes the shader interface: constants at binding 0, storage buffers at the numbers
  // in StorageBinding, textures from binding 2 upwards. Push writes the same numbers and types, so
  // the two must change together, and the shaders with them.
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
  // With push descriptors the bindings are written straight into the command buffer, so there are
  // no descriptor sets to allocate, keep alive or recycle per frame.
  setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  setInfo.bindingCount = 1 + StorageSlots + TextureSlots;
  setInfo.pBindings = bindings;
  vkCreateDescriptorSetLayout(s.device, &setInfo, nullptr, &s.setLayout);
  // Graphics and compute share this one layout; Push hands it over for either bind point.
  VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &s.setLayout;
  vkCreatePipelineLayout(s.device, &layoutInfo, nullptr, &s.layout);
  {
    ProcessPipelineData& kept = PipelineData();
    // The lock is held across the creation because cacheInfo points into the kept bytes, which the
    // destructor of another device might replace meanwhile.
    std::lock_guard<std::mutex> lock(kept.lock);
    VkPipelineCacheCreateInfo cacheInfo{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    cacheInfo.initialDataSize = kept.bytes.size();
    cacheInfo.pInitialData = kept.bytes.empty() ? nullptr : kept.bytes.data();
    // If the driver refuses the kept data, an empty cache is tried. If that fails as well the
    // handle stays null, which Vulkan accepts when pipelines are made; they are then built without
    // a cache.
    if (vkCreatePipelineCache(s.device, &cacheInfo, nullptr, &s.pipelineCache) != VK_SUCCESS) {
      cacheInfo.initialDataSize = 0;
      cacheInfo.pInitialData = nullptr;
      if (vkCreatePipelineCache(s.device, &cacheInfo, nullptr, &s.pipelineCache) != VK_SUCCESS) {
        s.pipelineCache = VK_NULL_HANDLE;
      }
    }
  }
  // Push uses the linear, repeating sampler for all texture slots but the last, which gets the
  // nearest, clamping one. Both allow the full range of mip levels, because maxLod is carried
  // over.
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

  bool rings = true;
  for (FrameContext& context : s.contexts) {
    context.ring.chunkBytes = UniformRingBytes;
    // The first chunk of each ring is more than a start for uploads: it stands in for constants
    // and storage buffers that are not bound. DoBeginFrame and Push index chunk 0 without a test,
    // so a device without it is not handed out.
    Buffer* first = device->DoCreateBuffer(BufferKind::Uniform, UniformRingBytes);
    if (first != nullptr) context.ring.chunks.push_back(first);
    rings = rings && first != nullptr;
  }
  // A single white texel takes the place of any texture slot that is empty or not readable, so
  // every declared binding has a valid image.
  s.white = rings ? device->DoCreateImage(Format::Rgba8, 1, 1, 1, Sampled) : nullptr;
  const uint8_t white[4] = {255, 255, 255, 255};
  if (!rings || s.white == nullptr || !device->DoUploadImage(s.white, 0, white, 4)) {
    return fail("the Vulkan device has no memory for its own buffers");
  }
  return device;
}

// Takes everything down in reverse order of dependence. The GPU is idle first, then the objects
// waiting in contexts go, then the device's own buffers and image, then the pools, and only then
// the memory and the device they were made from.
VulkanDevice::~VulkanDevice() {
  State& s = *s_;
  if (s.device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(s.device);
    inFrame_ = false;
    inPass_ = false;
    pipelines_->Clear();
    // Copies recorded but not submitted are dropped. The buffer is ended so that it is no longer
    // recording when its pool is destroyed.
    if (s.uploadsOpen) {
      vkEndCommandBuffer(s.uploads);
      s.uploadsOpen = false;
    }
    // With no context acquired and none marked as submitted, DoomTarget returns null. The buffers
    // and the image destroyed further down therefore have no context to wait in, which matters
    // because no later flush would free them.
    s.acquired = false;
    for (FrameContext& context : s.contexts) {
      context.submitted = false;
      FlushContext(*this, context);
    }
    for (FrameContext& context : s.contexts) {
      // The chunks go after the flush of all contexts, when nothing waiting there can refer to
      // them any more.
      for (Buffer* chunk : context.ring.chunks) DoDestroyBuffer(chunk);
      for (Buffer* chunk : context.staging.chunks) DoDestroyBuffer(chunk);
      context.ring.chunks.clear();
      context.staging.chunks.clear();
    }
    DoDestroyImage(s.white);
    vkDestroySampler(s.device, s.linear, nullptr);
    vkDestroySampler(s.device, s.nearest, nullptr);
    vkDestroyPipelineLayout(s.device, s.layout, nullptr);
    if (s.pipelineCache != VK_NULL_HANDLE) {
      size_t bytes = 0;
      // A lost device's cache is not kept. The first call gives the size and the second the data,
      // which may turn out shorter, hence the resize. Of several devices, the one destroyed last
      // leaves its bytes for the next.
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
    for (FrameContext& context : s.contexts) {
      // Create does not test the results of making the query pools, and the stream pool exists
      // only with stream output, so any of them may be null here.
      for (VkQueryPool pool : {context.timestamps, context.samplePool, context.timerPool, context.streamPool}) {
        if (pool != VK_NULL_HANDLE) vkDestroyQueryPool(s.device, pool, nullptr);
      }
      if (context.fence != VK_NULL_HANDLE) vkDestroyFence(s.device, context.fence, nullptr);
      // Destroying the pool also frees the two command buffers allocated from it.
      if (context.pool != VK_NULL_HANDLE) vkDestroyCommandPool(s.device, context.pool, nullptr);
    }
    // Queries still in the slot tables belong to the device and end with it; a pointer a caller
    // still holds is dead after this.
    for (Query* query : s.streamSlots) delete query;
    for (Query* query : s.sampleSlots) delete query;
    for (Query* query : s.timerSlots) delete query;
    // The memory goes last, after the buffers and images that were bound to it.
    for (MemoryPool& pool : s.pools) {
      for (VkDeviceMemory memory : pool.memories) vkFreeMemory(s.device, memory, nullptr);
    }
    vkDestroyDevice(s.device, nullptr);
  }
  // The messenger hangs on the instance and not on the device, so it outlives vkDestroyDevice and
  // still hears messages about objects left over there.
  if (s.messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(s.instance, s.messenger, nullptr);
  }
  // The instance stays for the next device (ProcessInstance).
}

// Only VK_ERROR_DEVICE_LOST marks the device, and nothing here takes the mark back. The return
// value tells whether the device is lost by now, not whether this result was the cause.
bool VulkanDevice::MarkLost(int32_t result) {
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return lost_;
}

int32_t VulkanDevice::FrameSlot() const { return s_->slot; }

FrameContext* VulkanDevice::DoomTarget() {
  State& s = *s_;
  // While a context is being flushed its objects are to go at once. Without this test they would
  // be queued again and might never be freed.
  if (s.freeing) return nullptr;
  // The commands being recorded may already name the object, so it waits for the frame that is
  // open now, which finishes after all earlier ones.
  if (s.acquired) return &s.contexts[s.slot];
  // Between frames: the last frame submitted finishes after every other.
  FrameContext& last = s.contexts[(s.slot + FramesInFlight - 1) % FramesInFlight];
  // The slot before the current one, wrapping round: with three contexts and slot 0 it is (0 + 2)
  // % 3 = 2. If that one is not in flight there is nothing to wait for.
  return last.submitted ? &last : nullptr;
}

// Destroys what waited for this context. The caller must know that the GPU is done with it. The
// lists are swapped into locals first, so a destroy call cannot change a vector that is being
// walked.
void FlushContext(VulkanDevice& device, FrameContext& context) {
  std::vector<Image*> images;
  std::vector<Buffer*> buffers;
  std::vector<Pipeline*> pipelines;
  std::vector<CommandList*> lists;
  lists.swap(context.doomedLists);
  images.swap(context.doomedImages);
  buffers.swap(context.doomedBuffers);
  pipelines.swap(context.doomedPipelines);
  bool& freeing = device.s_->freeing;
  // The old value is restored at the end, so a flush that runs inside another does not switch off
  // the outer one's immediate freeing.
  const bool was = freeing;
  freeing = true;
  for (Image* image : images) device.DoDestroyImage(image);
  for (Buffer* buffer : buffers) device.DoDestroyBuffer(buffer);
  for (Pipeline* pipeline : pipelines) device.DoDestroyPipeline(pipeline);
  for (CommandList* list : lists) delete list;
  freeing = was;
}

// Must run after the context's fence has signalled and before its query pools are reset, since the
// reset discards the results. Acquire and DoBeginFrame keep that order.
void VulkanDevice::Harvest(int32_t index) {
  State& s = *s_;
  FrameContext& context = s.contexts[index];
  // Set by a successful submission and cleared here, so each submitted frame is measured once. A
  // context that was never submitted has no timestamps to wait for.
  if (context.timed) {
    context.timed = false;
    uint64_t ticks[2] = {};
    if (vkGetQueryPoolResults(s.device, context.timestamps, 0, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) == VK_SUCCESS &&
        ticks[1] >= ticks[0]) {
      // Ticks times nanoseconds per tick, scaled to milliseconds: 2,000,000 ticks at a period of 1
      // give 2 ms. The ordering test above keeps the unsigned difference from wrapping.
      s.gpuMilliseconds = static_cast<double>(ticks[1] - ticks[0]) * s.timestampPeriod * 1e-6;
      // The time is that of an older frame than the one whose draw counts lastFrame_ holds,
      // because it only becomes known when the context is waited for.
      lastFrame_.gpuMilliseconds = s.gpuMilliseconds;
    }
  }
  for (std::vector<Query*>* slots : {&s.sampleSlots, &s.timerSlots, &s.streamSlots}) {
    for (Query* query : *slots) {
      if (query == nullptr || !query->waiting || query->context != index) continue;
      // Cleared before the read, so a query whose read fails is not tried again and keeps its
      // earlier value.
      query->waiting = false;
      const bool timer = query->kind == QueryKind::Timer;
      const bool stream = query->kind == QueryKind::StreamPrimitives;
      uint64_t values[2] = {};
      VkResult result;
      if (stream) {
        // One query holds both counts.
        result = vkGetQueryPoolResults(s.device, context.streamPool, query->slot, 1, sizeof(values), values,
                                       sizeof(values), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      } else {
        result = vkGetQueryPoolResults(s.device, timer ? context.timerPool : context.samplePool,
                                       timer ? query->slot * 2 : query->slot, timer ? 2 : 1, sizeof(values), values,
                                       sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
      }
      if (result != VK_SUCCESS) continue;
      // A timer becomes nanoseconds. A stream query packs two counts into one value, the
      // primitives written in the high 32 bits and the primitives needed in the low 32: 3 written
      // of 5 needed is 0x300000005. A sample query is taken as it is.
      query->value = timer    ? static_cast<uint64_t>(static_cast<double>(values[1] - values[0]) * s.timestampPeriod)
                     : stream ? (values[0] << 32 | (values[1] & 0xffffffffull))
                              : values[0];
      // Marks the result with the frame after the one that was measured: a query ended in frame 7
      // gets 8.
      query->readyFrame = context.number + 1;
    }
  }
}

// Waits without a time limit. A context with nothing submitted succeeds at once, unless the device
// is lost.
bool VulkanDevice::WaitContext(int32_t index) {
  State& s = *s_;
  FrameContext& context = s.contexts[index];
  if (!context.submitted) return !lost_;
  const VkResult result = vkWaitForFences(s.device, 1, &context.fence, VK_TRUE, UINT64_MAX);
  if (result != VK_SUCCESS) {
    MarkLost(result);
    // Nothing submitted runs any more: what waited for it goes now.
    vkDeviceWaitIdle(s.device);
    for (FrameContext& each : s.contexts) {
      each.submitted = false;
      // The context being recorded now is left alone, since its commands may still name the
      // objects waiting in it. All others have nothing left to wait for.
      if (&each != &s.contexts[s.slot] || !s.acquired) FlushContext(*this, each);
    }
    return false;
  }
  context.submitted = false;
  Harvest(index);
  return true;
}

// Calling it again while the context is acquired changes nothing, so both a frame and the copies
// ahead of it can ask for it. The order inside matters: the command pool and the rings may be
// reset only after the fence wait, as the GPU reads from both until then.
bool VulkanDevice::Acquire() {
  State& s = *s_;
  if (lost_) return false;
  if (s.acquired) return true;
  FrameContext& context = s.contexts[s.slot];
  if (!WaitContext(s.slot)) return false;
  FlushContext(*this, context);
  vkResetCommandPool(s.device, context.pool, 0);
  context.ring.Reset();
  context.staging.Reset();
  // From here on recording goes through these shortcuts to the slot's own buffers, rings and
  // pools. They are valid for this slot only and are set anew at each acquisition.
  s.frame = context.frame;
  s.uploads = context.uploads;
  s.ring = &context.ring;
  s.staging = &context.staging;
  s.samplePool = context.samplePool;
  s.timerPool = context.timerPool;
  s.streamPool = context.streamPool;
  s.acquired = true;
  return true;
}

// Waits for all submitted frames and frees what waited for them. Refused inside a frame and after
// a loss; with nothing in flight it succeeds at once.
bool VulkanDevice::DoFinish() {
  State& s = *s_;
  if (lost_ || inFrame_) return false;
  // Copies recorded ahead of the next frame are not a frame: they stay.
  const FrameContext& last = s.contexts[(s.slot + FramesInFlight - 1) % FramesInFlight];
  if (!last.submitted) return true;
  const int32_t index = (s.slot + FramesInFlight - 1) % FramesInFlight;
  if (!WaitContext(index)) return false;
  // Its fence signalled after every earlier submission.
  for (int32_t i = 0; i < FramesInFlight; ++i) {
    if (s.contexts[i].submitted) {
      s.contexts[i].submitted = false;
      Harvest(i);
    }
    // An acquired context may hold copies not yet submitted, so the objects waiting in it have to
    // stay until those have run.
    if (!s.acquired || i != s.slot) FlushContext(*this, s.contexts[i]);
  }
  return true;
}

// Opens the frame's command buffer and clears all binding state, so nothing bound in one frame
// carries over into the next. It fails inside an open frame, after a loss, or when the context
// cannot be acquired.
bool VulkanDevice::DoBeginFrame() {
  State& s = *s_;
  if (lost_ || inFrame_ || !Acquire()) return false;
  FrameContext& context = s.contexts[s.slot];
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(s.frame, &begin);
  // A newly begun command buffer has no descriptors pushed, so what was remembered from the last
  // frame must not let PushBindings skip its first push.
  for (State::Pushed& pushed : s.pushed) pushed.valid = false;
  // Queries must be reset before they are written, and outside a pass, so the whole of each pool
  // is reset here. Acquire has already collected the earlier results.
  vkCmdResetQueryPool(s.frame, context.timestamps, 0, 2);
  vkCmdResetQueryPool(s.frame, s.samplePool, 0, QueryCapacity);
  vkCmdResetQueryPool(s.frame, s.timerPool, 0, QueryCapacity * 2);
  if (s.streamPool != VK_NULL_HANDLE) vkCmdResetQueryPool(s.frame, s.streamPool, 0, QueryCapacity);
  ++s.frameNumber;
  context.number = s.frameNumber;
  // The frame before may still run: what it wrote (buffers the host does
  // not see, the particles' lists) is ready for this one, and this one's
  // writes wait for its reads.
  MemoryBarrier(s.frame);
  // Starts at one to count the barrier just recorded.
  s.frameBarriers = 1;
  vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, context.timestamps, 0);
  s.unread.clear();
  s.written.clear();
  // Says that a barrier is the last thing recorded. Opening a pass and copying an image set it to
  // false again.
  s.barrierLast = true;
  s.uniformBuffer = s.ring->chunks[0];
  s.uniformOffset = 0;
  s.uniformsRefused = false;
  s.pipeline = nullptr;
  s.compute = nullptr;
  s.hasUniforms = false;
  // Null entries are filled at the draw: the ring's first chunk for a storage buffer, the white
  // image for a texture.
  for (Buffer*& bound : s.storage) bound = nullptr;
  for (Image*& texture : s.textures) texture = nullptr;
  frame_ = FrameStats{};
  inFrame_ = true;
  return true;
}

bool VulkanDevice::DoBeginPass(const PassDesc& pass) { return OpenPass(pass, false); }

// Checks the whole description before it records anything, so a refused pass leaves the frame as
// it was. It then gathers the barriers, fills the attachments, records the barriers in one go and
// begins rendering. At most four colour targets, and at least one target of either kind.
bool VulkanDevice::OpenPass(const PassDesc& pass, bool lists) {
  State& s = *s_;
  if (lost_ || !inFrame_ || inPass_ || pass.colourCount < 0 || pass.colourCount > 4) return false;
  // The first colour target, or the depth when there is none, gives the default size of the pass.
  Image* first = pass.colourCount > 0 ? pass.colours[0] : pass.depth;
  if (first == nullptr) return false;
  for (int32_t i = 0; i < pass.colourCount; ++i) {
    if (pass.colours[i] == nullptr || (pass.colours[i]->usage & ColourTarget) == 0) return false;
  }
  if (pass.depth != nullptr && (pass.depth->usage & DepthTarget) == 0) return false;
  // A depth its owner holds for reading is tested against, never cleared.
  const bool readOnlyDepth = pass.depth != nullptr && Explicit(pass.depth) && pass.depth->layout == ReadOnlyDepth;
  if (readOnlyDepth && (pass.clearDepth || pass.clearStencil)) return false;
  VkRenderingAttachmentInfo colours[4] = {};
  s.passTargets.clear();
  // One barrier before the pass: what earlier passes drew becomes readable
  // (but for this pass's own targets, which stay targets), and the targets
  // wait for what wrote or read them before. Images their owner moves stay
  // in the layouts it put them in: the barrier only waits for what was
  // written.
  Image* targets[5] = {};
  size_t targetCount = 0;
  for (int32_t i = 0; i < pass.colourCount; ++i) targets[targetCount++] = pass.colours[i];
  if (pass.depth != nullptr) targets[targetCount++] = pass.depth;
  AddUnread(s, targets, targetCount);
  for (int32_t i = 0; i < pass.colourCount; ++i) {
    Image* image = pass.colours[i];
    // An image in the undefined layout has no contents worth loading. This is judged before the
    // barrier is added, because it concerns the layout the image came in with.
    const bool keep = !pass.clearColour && image->layout != VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (!Explicit(image)) {
      AddImageBarrier(s, image, layout);
    } else if (image->layout == VK_IMAGE_LAYOUT_GENERAL) {
      layout = VK_IMAGE_LAYOUT_GENERAL;
    }
    VkRenderingAttachmentInfo& colour = colours[i];
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = image->view;
    colour.imageLayout = layout;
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
    VkImageLayout layout = DepthLayout(pass.depth->format);
    if (!Explicit(pass.depth)) {
      AddImageBarrier(s, pass.depth, layout);
    } else if (readOnlyDepth || pass.depth->layout == VK_IMAGE_LAYOUT_GENERAL) {
      layout = pass.depth->layout;
    }
    // Shared by depth and stencil, which may be cleared independently: a clear wins, known
    // contents are loaded, and undefined ones are left unspecified.
    auto load = [known](bool clear) {
      return clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : known ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    };
    depth.imageView = pass.depth->targetView;
    depth.imageLayout = layout;
    depth.loadOp = load(pass.clearDepth);
    // A depth that is only tested against must not be written, not even by a store of unchanged
    // values, so its store operation is NONE.
    depth.storeOp = readOnlyDepth ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {pass.depthValue, pass.stencilValue};
    if (hasStencil) {
      // Depth and stencil live in one image, so the stencil attachment takes over the view,
      // layout, store operation and clear value and differs only in how it loads.
      stencil = depth;
      stencil.loadOp = load(pass.clearStencil);
    }
    s.passTargets.push_back(pass.depth);
  }
  // A size of zero or less stands for the full size of the first target.
  const int32_t width = pass.width > 0 ? pass.width : first->width;
  const int32_t height = pass.height > 0 ? pass.height : first->height;
  VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rendering.renderArea = {{pass.x, pass.y}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = static_cast<uint32_t>(pass.colourCount);
  rendering.pColorAttachments = colours;
  rendering.pDepthAttachment = pass.depth != nullptr ? &depth : nullptr;
  rendering.pStencilAttachment = hasStencil ? &stencil : nullptr;
  // Layout changes are not allowed once rendering has begun, so everything gathered above has to
  // be recorded at this point.
  RecordBarriers(s, s.frame, WaitsForWritten(s, targets, targetCount));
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
  // The viewport starts at the bottom edge and has a negative height. For height 720 at y 0 it
  // starts at 720 and runs by -720, so clip y = +1 lands at 360 - 360 = 0, the top row.
  vkCmdSetViewport(s.frame, 0, 1, &viewport);
  vkCmdSetScissor(s.frame, 0, 1, &rendering.renderArea);
  inPass_ = true;
  return true;
}

// Without an open pass it does nothing, so DoEndFrame can call it unconditionally.
void VulkanDevice::DoEndPass() {
  State& s = *s_;
  if (!inPass_) return;
  // Must come before vkCmdEndRendering, since transform feedback has to end inside the rendering
  // it began in.
  DoEndStreamOutput();  // a stream left open ends with its pass
  vkCmdEndRendering(s.frame);
  inPass_ = false;
  // What a pass drew is read by later ones: made readable when that is
  // known not to be this pass's targets drawn into again.
  for (Image* image : s.passTargets) {
    // Images moved by their owner are only noted as written, so that the next barrier waits for
    // them. The device's own go on the unread list and are made readable later, all together, by
    // AddUnread.
    if (Explicit(image)) {
      if (image->layout != ReadOnlyDepth) NoteWritten(s, image);  // a depth tested against stays as it was
    } else {
      s.unread.push_back(image);
    }
  }
  s.passTargets.clear();
}

void VulkanDevice::DoBindPipeline(Pipeline* pipeline) {
  // The comparison refuses both wrong cases at once: a compute pipeline inside a pass (true ==
  // true) and a graphics pipeline outside one (false == false).
  if (!inFrame_ || pipeline == nullptr || pipeline->compute == inPass_) return;
  if (pipeline->compute) {
    s_->compute = pipeline;
    vkCmdBindPipeline(s_->frame, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
    return;
  }
  // Graphics and compute are remembered separately, so binding one kind leaves the other as it was
  // for the next draw or dispatch.
  s_->pipeline = pipeline;
  vkCmdBindPipeline(s_->frame, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
}

void VulkanDevice::DoSetStencil(uint32_t reference, uint32_t readMask, uint32_t writeMask) {
  if (!inPass_) return;
  vkCmdSetStencilReference(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
  vkCmdSetStencilCompareMask(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, readMask);
  vkCmdSetStencilWriteMask(s_->frame, VK_STENCIL_FACE_FRONT_AND_BACK, writeMask);
}

// Copies the constants into the frame's ring, so the caller's memory is free again on return. Each
// call takes a new range, and draws recorded earlier keep reading theirs.
bool VulkanDevice::DoSetUniforms(const void* bytes, size_t size) {
  State& s = *s_;
  if (!inFrame_) return false;
  // Set before the checks and cleared only on success. After a refused block, draws and dispatches
  // fail until a good block is set or a new frame begins, where they would otherwise run with the
  // previous constants.
  s.uniformsRefused = true;
  if (bytes == nullptr || size == 0 || size > MaxConstantBytes) return false;
  Buffer* buffer = nullptr;
  VkDeviceSize offset = 0;
  if (!Place(*this, *s.ring, s.uniformAlignment, bytes, size, &buffer, &offset)) return false;
  s.uniformBuffer = buffer;
  s.uniformOffset = offset;
  s.uniformSize = size;
  s.hasUniforms = true;
  s.uniformsRefused = false;
  return true;
}

// Only stores the pointer. The buffer must still exist when the next draw or dispatch pushes it,
// and null is allowed.
void VulkanDevice::DoBindStorage(Buffer* buffer) { s_->storage[0] = buffer; }

void VulkanDevice::DoBindStorageAt(int32_t slot, Buffer* buffer) {
  if (slot >= 0 && slot < StorageSlots) s_->storage[slot] = buffer;
}

void VulkanDevice::DoBindTexture(int32_t slot, Image* image) {
  if (slot < 0 || slot >= TextureSlots) return;
  s_->textures[slot] = image;
}

// Recorded at once, unlike storage buffers and textures, and therefore accepted only inside a
// pass.
void VulkanDevice::DoBindVertexBuffer(Buffer* buffer, size_t offset) {
  if (!inPass_ || buffer == nullptr) return;
  const VkDeviceSize at = offset;
  vkCmdBindVertexBuffers(s_->frame, 0, 1, &buffer->buffer, &at);
}

void VulkanDevice::DoBindIndexBuffer(Buffer* buffer, size_t offset) {
  if (!inPass_ || buffer == nullptr) return;
  // Indices are read as 32 bits wide; the offset is in bytes.
  vkCmdBindIndexBuffer(s_->frame, buffer->buffer, offset, VK_INDEX_TYPE_UINT32);
}

// Pushes a draw's or a dispatch's bindings: the uniform range (16 bytes of
// the ring when none was set), the storage buffers (a small buffer of the
// device's when none) and the images, a null one as white.
void Push(VulkanDevice::State& s, VkCommandBuffer cmd, VkPipelineBindPoint point, VkBuffer uniformBuffer,
          VkDeviceSize uniformOffset, VkDeviceSize uniformSize, Buffer* const* storageBuffers, Image* const* textures) {
  VkWriteDescriptorSet writes[1 + StorageSlots + TextureSlots] = {};
  VkDescriptorBufferInfo uniform{uniformBuffer, uniformOffset, uniformSize};
  VkDescriptorBufferInfo storage[StorageSlots];
  VkDescriptorImageInfo images[TextureSlots] = {};
  uint32_t count = 0;
  writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, 0, 0, 1,
                     VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &uniform, nullptr};
  for (int32_t i = 0; i < StorageSlots; ++i) {
    // A null slot gets the whole of the ring's first chunk, so that each storage binding in the
    // layout refers to a real buffer.
    const Buffer* bound = storageBuffers[i] != nullptr ? storageBuffers[i] : s.ring->chunks[0];
    storage[i] = {bound->buffer, 0, VK_WHOLE_SIZE};
    writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, StorageBinding[i], 0, 1,
                       VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &storage[i], nullptr};
  }
  for (int32_t i = 0; i < TextureSlots; ++i) {
    Image* image = textures[i] != nullptr ? textures[i] : s.white;
    // The last texture slot is the one sampled without filtering; all others use the linear
    // sampler.
    images[i] = {i == TextureSlots - 1 ? s.nearest : s.linear, image->view, SampledLayout(image)};
    writes[count++] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, VK_NULL_HANDLE, static_cast<uint32_t>(2 + i),
                       0, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &images[i], nullptr, nullptr};
  }
  // The arrays on the stack need to live only until this call returns, because the values are
  // copied into the command buffer. All bindings are written each time, so none is left over from
  // an earlier push.
  s.pushDescriptors(cmd, point, s.layout, 0, count, writes);
}

namespace {

// The bindings of the next draw of the frame. An image the device moves
// that is not readable now (a target of the open pass, never drawn) reads
// as white; one its owner moves is bound as it is.
void PushBindings(VulkanDevice::State& s, VkPipelineBindPoint point = VK_PIPELINE_BIND_POINT_GRAPHICS) {
  Image* textures[TextureSlots];
  for (int32_t i = 0; i < TextureSlots; ++i) {
    Image* image = s.textures[i];
    const bool readable =
        image != nullptr && (Explicit(image) || image->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    textures[i] = readable ? image : nullptr;
  }
  // Without constants the first 16 bytes of the ring's first chunk are bound, enough for a
  // pipeline that reads none.
  const VkDeviceSize size = s.hasUniforms ? s.uniformSize : 16;
  const VkBuffer uniform = s.hasUniforms ? s.uniformBuffer->buffer : s.ring->chunks[0]->buffer;
  const VkDeviceSize offset = s.hasUniforms ? s.uniformOffset : 0;
  // Each bind point has its own set of pushed descriptors, so each has its own record: index 0 for
  // graphics, 1 for compute.
  VulkanDevice::State::Pushed& last = s.pushed[point == VK_PIPELINE_BIND_POINT_COMPUTE ? 1 : 0];
  // Skips the push when nothing changed since the last one at this bind point. The comparison uses
  // the textures after the white replacement, so an image that has become readable since then is
  // pushed again even though its slot was not touched.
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

// Runs lists recorded beforehand as one whole pass. All lists are checked before the pass is
// opened, so a single unsuitable one refuses the call with nothing recorded. A count of zero is
// fine: the pass still opens, clears its targets and ends.
bool VulkanDevice::DoExecutePass(const PassDesc& pass, CommandList* const* lists, int32_t count) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || count < 0 || (count > 0 && lists == nullptr)) return false;
  VkFormat colours[4] = {};
  uint32_t colourCount = 0;
  VkFormat depth = VK_FORMAT_UNDEFINED;
  PassFormats(pass, colours, &colourCount, &depth);
  std::vector<VkCommandBuffer> buffers;
  for (int32_t i = 0; i < count; ++i) {
    const auto* list = static_cast<const VulkanCommandList*>(lists[i]);
    const VulkanCommandList::State* l = list != nullptr ? list->s_.get() : nullptr;
    // A list must be finished, recorded for the current frame slot and made for exactly the
    // formats of this pass, as Vulkan requires of secondary command buffers.
    if (l == nullptr || !l->ended || l->slot != s.slot || l->colourCount != colourCount || l->depthFormat != depth ||
        !std::equal(colours, colours + colourCount, l->colourFormats))
      return false;
    buffers.push_back(l->buffer);
  }
  if (!OpenPass(pass, true)) return false;
  if (!buffers.empty()) vkCmdExecuteCommands(s.frame, static_cast<uint32_t>(buffers.size()), buffers.data());
  // The lists leave the frame's bindings undefined.
  for (State::Pushed& pushed : s.pushed) pushed.valid = false;
  for (int32_t i = 0; i < count; ++i) {
    auto* list = static_cast<VulkanCommandList*>(lists[i]);
    // The lists kept their own counts while they were recorded; they join the frame's only when
    // the lists are run.
    frame_.draws += list->draws_;
    frame_.triangles += list->triangles_;
    list->s_->ended = false;  // run once
  }
  DoEndPass();
  return true;
}

bool VulkanDevice::DoDrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset, uint32_t instanceCount) {
  State& s = *s_;
  // All conditions are tested before anything is recorded, and ConstantsFit comes last, so it is
  // asked only about a draw that is otherwise in order.
  if (!inPass_ || s.pipeline == nullptr || indexCount == 0 || instanceCount == 0 || s.uniformsRefused ||
      !ConstantsFit(*this, *s.pipeline, s.hasUniforms, s.uniformSize))
    return false;
  PushBindings(s);
  vkCmdDrawIndexed(s.frame, indexCount, instanceCount, firstIndex, vertexOffset, 0);
  ++frame_.draws;
  // Counts the indices as a list of triangles: 36 indices with 10 instances add 12 * 10 = 120. The
  // cast comes before the multiplication so that large products do not overflow 32 bits.
  frame_.triangles += static_cast<int64_t>(indexCount / 3) * instanceCount;
  return true;
}

bool VulkanDevice::DoDraw(uint32_t vertexCount) {
  State& s = *s_;
  if (!inPass_ || s.pipeline == nullptr || vertexCount == 0 || s.uniformsRefused ||
      !ConstantsFit(*this, *s.pipeline, s.hasUniforms, s.uniformSize))
    return false;
  PushBindings(s);
  vkCmdDraw(s.frame, vertexCount, 1, 0, 0);
  ++frame_.draws;
  frame_.triangles += vertexCount / 3;
  return true;
}

// Copies the top left corner of level 0. It works between passes only, needs two different images
// of one format, and does not take depth.
bool VulkanDevice::DoCopyImage(Image* source, Image* destination, int32_t width, int32_t height) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || source == nullptr || destination == nullptr || source == destination ||
      source->format != destination->format || IsDepth(source->format))
    return false;
  // The copied size is the smaller of both images and, if positive, of the size asked for: 256 and
  // 128 wide with 200 asked for copies 128.
  int32_t w = std::min(source->width, destination->width);
  int32_t h = std::min(source->height, destination->height);
  if (width > 0) w = std::min(w, width);
  if (height > 0) h = std::min(h, height);
  // The copy's own layouts, and back: an image its owner moves to the
  // layout it was in (its owner's record stays true), the device's own
  // readable.
  const VkImageLayout sourceBack = Explicit(source) ? source->layout : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const VkImageLayout destinationBack =
      Explicit(destination) ? destination->layout : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const VkImageLayout sourceLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  const VkImageLayout destinationLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  Claim(s, source);
  Claim(s, destination);
  if (source->layout != sourceLayout) AddImageBarrier(s, source, sourceLayout);
  if (destination->layout != destinationLayout) AddImageBarrier(s, destination, destinationLayout);
  Image* const copied[2] = {source, destination};
  RecordBarriers(s, s.frame, WaitsForWritten(s, copied, 2));
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
  vkCmdCopyImage(s.frame, source->image, sourceLayout, destination->image, destinationLayout, 1, &region);
  // No image can be moved into the undefined layout, so one that started there stays in the copy's
  // layout.
  if (sourceBack != sourceLayout && sourceBack != VK_IMAGE_LAYOUT_UNDEFINED) AddImageBarrier(s, source, sourceBack);
  if (destinationBack != destinationLayout && destinationBack != VK_IMAGE_LAYOUT_UNDEFINED) {
    AddImageBarrier(s, destination, destinationBack);
  }
  // What the copy wrote is waited for by what reads it next: in the moves
  // back, or, for an image that stays, in the next barrier.
  if (destination->layout == destinationLayout) NoteWritten(s, destination);
  RecordBarriers(s, s.frame, false);
  s.barrierLast = false;
  destination->writtenFrame = s.frameNumber;  // its layout at the frame's start is not what it is now
  return true;
}

namespace {
// Storage buffers count too, because a compute shader can write the arguments that a later
// indirect call reads.
bool HoldsArguments(const Buffer* buffer) {
  return buffer != nullptr && (buffer->kind == BufferKind::Indirect || buffer->kind == BufferKind::Storage);
}
// Tests the offset first and then compares with what is left, so that no sum can wrap. In a buffer
// of 64 bytes, offset 60 leaves 4 and a request for 12 is refused.
bool InBuffer(const Buffer* buffer, size_t offset, size_t bytes) {
  return buffer != nullptr && offset <= buffer->bytes && bytes <= buffer->bytes - offset;
}
}  // namespace

bool VulkanDevice::DoDispatch(uint32_t x, uint32_t y, uint32_t z) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || s.compute == nullptr || s.uniformsRefused ||
      !ConstantsFit(*this, *s.compute, s.hasUniforms, s.uniformSize))
    return false;
  // Tested after the validity checks, so an empty dispatch without a pipeline still fails, while a
  // proper one succeeds without being counted.
  if (x == 0 || y == 0 || z == 0) return true;  // nothing to run
  // When the bound storage buffers are ordered, only OrderedBefore is called and no barrier
  // follows. Otherwise the dispatch stands between BarrierBefore and BarrierAfter.
  const bool ordered = Ordered(s.storage, StorageSlots);
  ordered ? OrderedBefore(s) : BarrierBefore(s);
  PushBindings(s, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdDispatch(s.frame, x, y, z);
  if (!ordered) BarrierAfter(s);
  ++frame_.dispatches;
  return true;
}

bool VulkanDevice::DoDispatchIndirect(Buffer* buffer, size_t offset) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || s.compute == nullptr || s.uniformsRefused ||
      !ConstantsFit(*this, *s.compute, s.hasUniforms, s.uniformSize) || !HoldsArguments(buffer) || offset % 4 != 0 ||
      !InBuffer(buffer, offset, sizeof(VkDispatchIndirectCommand)))
    return false;
  // The argument buffer is read by the dispatch as well, so it must be ordered too before the
  // barriers are left out.
  const bool ordered = buffer->ordered && Ordered(s.storage, StorageSlots);
  ordered ? OrderedBefore(s) : BarrierBefore(s);
  PushBindings(s, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdDispatchIndirect(s.frame, buffer->buffer, offset);
  if (!ordered) BarrierAfter(s);
  ++frame_.dispatches;
  return true;
}

bool VulkanDevice::DoCopyBuffer(Buffer* source, size_t sourceOffset, Buffer* destination, size_t destinationOffset,
                        size_t bytes) {
  State& s = *s_;
  if (!inFrame_ || inPass_ || !InBuffer(source, sourceOffset, bytes) || !InBuffer(destination, destinationOffset, bytes))
    return false;
  // The ranges are half open: 16 bytes from 0 to 8 overlap, from 0 to 16 they only touch and are
  // copied.
  if (source == destination && sourceOffset < destinationOffset + bytes && destinationOffset < sourceOffset + bytes)
    return false;  // overlapping ranges of one buffer
  // Vulkan does not allow a copy of zero bytes, so an empty one succeeds here without being
  // recorded.
  if (bytes == 0) return true;
  const bool ordered = source->ordered && destination->ordered;
  ordered ? OrderedBefore(s) : BarrierBefore(s);
  const VkBufferCopy region{sourceOffset, destinationOffset, bytes};
  vkCmdCopyBuffer(s.frame, source->buffer, destination->buffer, 1, &region);
  if (!ordered) BarrierAfter(s);
  return true;
}

bool VulkanDevice::DoFillBuffer(Buffer* buffer, size_t offset, size_t bytes, uint32_t value) {
  State& s = *s_;
  // Vulkan fills whole 32-bit words, so both the offset and the size have to be multiples of 4.
  if (!inFrame_ || inPass_ || offset % 4 != 0 || bytes % 4 != 0 || !InBuffer(buffer, offset, bytes)) return false;
  if (bytes == 0) return true;
  buffer->ordered ? OrderedBefore(s) : BarrierBefore(s);
  vkCmdFillBuffer(s.frame, buffer->buffer, offset, bytes, value);
  if (!buffer->ordered) BarrierAfter(s);
  return true;
}

// Closes an open pass, records the last barrier and timestamp, submits and presents. Whatever the
// outcome, the frame is over afterwards and the slot has moved on. False means that the frame was
// not run or that the device was lost.
bool VulkanDevice::DoEndFrame() {
  State& s = *s_;
  if (!inFrame_) return false;
  DoEndPass();
  FrameContext& context = s.contexts[s.slot];
  // What the frame's shaders and copies wrote is read by the host once it
  // has run (mapped buffers, counters read back).
  AddUnread(s, nullptr, 0);
  RecordBarriers(s, s.frame, true, true);
  vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, context.timestamps, 1);
  vkEndCommandBuffer(s.frame);
  frame_.barriers = s.frameBarriers;
  VkResult result = VK_SUCCESS;
  // Stands in for a lost device: nothing is submitted, and the code after it takes the same path
  // as for a real loss. The request holds for one frame.
  if (simulateLoss_) {
    simulateLoss_ = false;
    result = VK_ERROR_DEVICE_LOST;
  } else {
    // The copies recorded before the frame run first, in the one submission.
    VkCommandBuffer buffers[2] = {s.uploads, s.frame};
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = s.uploadsOpen ? 2 : 1;
    submit.pCommandBuffers = s.uploadsOpen ? buffers : &s.frame;
    // The copy into the window's image waits for the image to be free; the
    // present waits for the copy.
    const VkPipelineStageFlags copyStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    // The presenter has prepared a window image for this frame. The wait applies to the transfer
    // stage only, so the drawing before the copy does not wait for the window.
    if (s.present.pending) {
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &s.present.acquired;
      submit.pWaitDstStageMask = &copyStage;
      submit.signalSemaphoreCount = 1;
      submit.pSignalSemaphores = &s.present.finished;
    }
    if (s.uploadsOpen) {
      MemoryBarrier(s.uploads);  // the frame's commands read what the copies wrote
      vkEndCommandBuffer(s.uploads);
    }
    s.uploadsOpen = false;
    // A fence has to be unsignalled when it is submitted. It is reset this late, and submitted is
    // set only on success, so that no one waits for a fence that will not signal.
    vkResetFences(s.device, 1, &context.fence);
    result = vkQueueSubmit(s.queue, 1, &submit, context.fence);
    if (result == VK_SUCCESS) {
      context.submitted = true;
      context.timed = true;
    }
    if (result == VK_SUCCESS && s.present.pending) {
      VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &s.present.finished;
      present.swapchainCount = 1;
      present.pSwapchains = &s.present.swapchain;
      present.pImageIndices = &s.present.index;
      s.present.result = vkQueuePresentKHR(s.queue, &present);
      // Out of date or suboptimal: shown or not, the presenter makes its
      // swapchain anew at its next present.
      if (s.present.result == VK_SUCCESS || s.present.result == VK_SUBOPTIMAL_KHR) ++s.present.shown;
      // Any other failure to present is left in present.result and does not fail the frame, which
      // has been submitted by then.
      if (s.present.result == VK_ERROR_DEVICE_LOST) result = s.present.result;
    }
  }
  s.present.pending = false;
  inFrame_ = false;
  // Still open only if the submission was skipped by the simulated loss.
  if (s.uploadsOpen) {
    // Dropped with the frame.
    vkEndCommandBuffer(s.uploads);
    s.uploadsOpen = false;
  }
  // The queries ended in the frame are read once its fence has signalled.
  for (std::vector<Query*>* slots : {&s.sampleSlots, &s.timerSlots, &s.streamSlots}) {
    for (Query* query : *slots) {
      if (query == nullptr || !query->ended) continue;
      query->ended = false;
      // After a failed submission the query does not wait for a result that will not come, and
      // Harvest passes over it.
      query->waiting = result == VK_SUCCESS;
      query->context = s.slot;
    }
  }
  s.acquired = false;
  // The next frame uses the oldest context. Its fence is waited for at its acquisition and not
  // here, so the processor may work ahead of the GPU.
  s.slot = (s.slot + 1) % FramesInFlight;
  // This frame's GPU time is not known yet, so the last measured one is carried over until Harvest
  // replaces it.
  const double gpu = lastFrame_.gpuMilliseconds;
  lastFrame_ = frame_;
  lastFrame_.gpuMilliseconds = gpu;
  if (result != VK_SUCCESS) {
    MarkLost(result);
    // Nothing of the frame runs any more: what waited for it goes now.
    vkDeviceWaitIdle(s.device);
    for (FrameContext& each : s.contexts) {
      // Unlike in WaitContext, no context is spared here, because none is acquired at this point.
      each.submitted = false;
      FlushContext(*this, each);
    }
    return false;
  }
  return true;
}

bool VulkanDevice::DoDrawIndexedIndirect(Buffer* buffer, size_t offset) {
  State& s = *s_;
  if (!inPass_ || s.pipeline == nullptr || s.uniformsRefused ||
      !ConstantsFit(*this, *s.pipeline, s.hasUniforms, s.uniformSize) || !HoldsArguments(buffer) || offset % 4 != 0 ||
      offset + sizeof(VkDrawIndexedIndirectCommand) > buffer->bytes)
    return false;
  PushBindings(s);
  // One draw whose arguments the GPU reads from the buffer. The index count is not known here, so
  // the draw is counted but no triangles are added.
  vkCmdDrawIndexedIndirect(s.frame, buffer->buffer, offset, 1, sizeof(VkDrawIndexedIndirectCommand));
  ++frame_.draws;
  return true;
}

// Reads level 0 as 8-bit RGBA, whatever the uncompressed colour format. It works outside a frame
// only and blocks until the GPU has made the copy. The output vector is resized only after
// success.
bool VulkanDevice::DoReadPixels(Image* image, std::vector<uint8_t>* rgba) {
  State& s = *s_;
  if (lost_ || inFrame_ || image == nullptr || rgba == nullptr || IsCompressed(image->format) ||
      IsDepth(image->format))
    return false;
  const size_t bytes = LevelBytes(image->format, image->width, image->height);
  // The image goes back to the layout it had, or becomes readable by shaders if it had none yet.
  const VkImageLayout back =
      image->layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : image->layout;
  // After the copies waiting for the next frame (uploads into the image
  // among them), in their submission.
  VkCommandBuffer cmd = CopyCommands();
  // Place is given no bytes here: it is asked only for room in the staging memory, which the GPU
  // then fills.
  Buffer* staging = nullptr;
  VkDeviceSize offset = 0;
  if (cmd == VK_NULL_HANDLE || !Place(*this, *s.staging, 16, nullptr, bytes, &staging, &offset, BufferKind::Storage))
    return false;
  Transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height), 1};
  vkCmdCopyImageToBuffer(cmd, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, 1, &copy);
  Transition(cmd, image, back);
  MemoryBarrier(cmd, true);
  // Submits the copy and waits for it; before that the mapped staging memory does not hold the
  // pixels.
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
        // A single channel is shown as an opaque grey.
        to[0] = to[1] = to[2] = from[i];
        to[3] = 255;
      } else {
        for (int32_t c = 0; c < 4; ++c) {
          uint16_t half;
          std::memcpy(&half, from + i * 8 + static_cast<size_t>(c) * 2, 2);
          // Values outside 0 to 1 are cut off, so a bright 4.0 reads as 255. Within the range they
          // are rounded: 0.5 gives 127.5 and becomes 128.
          const float v = std::clamp(HalfToFloat(half), 0.0f, 1.0f);
          to[c] = static_cast<uint8_t>(std::lround(v * 255.0f));
        }
      }
    }
  }
  return ok;
}

// Goes through staging memory, so it also works for a buffer the host cannot see. It refuses a
// range outside the buffer, waits for the GPU, and writes to `out` only after the copy has
// finished.
bool VulkanDevice::DoReadBuffer(Buffer* buffer, size_t offset, size_t bytes, void* out) {
  State& s = *s_;
  if (lost_ || inFrame_ || buffer == nullptr || out == nullptr || offset > buffer->bytes ||
      bytes > buffer->bytes - offset)
    return false;
  if (bytes == 0) return true;
  VkCommandBuffer cmd = CopyCommands();
  Buffer* staging = nullptr;
  VkDeviceSize at = 0;
  if (cmd == VK_NULL_HANDLE || !Place(*this, *s.staging, 16, nullptr, bytes, &staging, &at, BufferKind::Storage))
    return false;
  // After what the frames before wrote into it.
  MemoryBarrier(cmd);
  const VkBufferCopy region{offset, at, bytes};
  vkCmdCopyBuffer(cmd, buffer->buffer, staging->buffer, 1, &region);
  MemoryBarrier(cmd, true);
  if (!RunUploads()) return false;
  std::memcpy(out, staging->mapped + at, bytes);
  return true;
}

}  // namespace engine::platform::gpu
