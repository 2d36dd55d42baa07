#include "platform/render/vulkan/window_presenter.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/system_window.h"
#include "platform/render/vulkan/memory_types.h"
#include "platform/render/vulkan/process_instance.h"

namespace engine::platform::gpu {

// Everything Vulkan the presenter owns.
struct WindowPresenter::State {
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkSemaphore acquired = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{0, 0};
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> images;
  // By swapchain image: what its present waits for. An image's semaphore is
  // signalled again only once the image is acquired again, so no signal
  // lands on a semaphore a present may still be waiting on.
  std::vector<VkSemaphore> finished;

  // The staging buffer the frame's bytes are written into, and the image
  // of the frame's size they are copied to before the scaling blit.
  VkBuffer staging = VK_NULL_HANDLE;
  VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
  void* stagingBytes = nullptr;
  size_t stagingSize = 0;
  VkImage frame = VK_NULL_HANDLE;
  VkDeviceMemory frameMemory = VK_NULL_HANDLE;
  int32_t frameWidth = 0, frameHeight = 0;
};

namespace {

const char* ResultName(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialisation failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_SURFACE_LOST_KHR: return "surface lost";
    case VK_ERROR_OUT_OF_DATE_KHR: return "out of date";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    default: return "failed";
  }
}

void Barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags source,
             VkAccessFlags destination, VkPipelineStageFlags sourceStage, VkPipelineStageFlags destinationStage) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = source;
  barrier.dstAccessMask = destination;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(commands, sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// The staging buffer and the frame's image, made for one frame size.
void DropFrameCopies(WindowPresenter::State& s) {
  if (s.staging != VK_NULL_HANDLE) vkDestroyBuffer(s.device, s.staging, nullptr);
  if (s.stagingMemory != VK_NULL_HANDLE) vkFreeMemory(s.device, s.stagingMemory, nullptr);
  if (s.frame != VK_NULL_HANDLE) vkDestroyImage(s.device, s.frame, nullptr);
  if (s.frameMemory != VK_NULL_HANDLE) vkFreeMemory(s.device, s.frameMemory, nullptr);
  s.staging = VK_NULL_HANDLE;
  s.stagingMemory = VK_NULL_HANDLE;
  s.frame = VK_NULL_HANDLE;
  s.frameMemory = VK_NULL_HANDLE;
  s.stagingSize = 0;
  s.stagingBytes = nullptr;
  s.frameWidth = s.frameHeight = 0;
}

// The windows' instance, per set of window extensions, kept for the process.
VkResult SharedWindowInstance(const VkInstanceCreateInfo& info, VkInstance* out) {
  std::string extensions = "w:";
  for (uint32_t i = 0; i < info.enabledExtensionCount; ++i) extensions += std::string(info.ppEnabledExtensionNames[i]) + ",";
  return ProcessInstance(info, extensions, out);
}

}  // namespace

WindowPresenter::WindowPresenter() : s_(std::make_unique<State>()) {}

WindowPresenter::~WindowPresenter() {
  State& s = *s_;
  if (s.device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(s.device);
    DropSwapchain();
    DropFrameCopies(s);
    if (s.fence != VK_NULL_HANDLE) vkDestroyFence(s.device, s.fence, nullptr);
    if (s.acquired != VK_NULL_HANDLE) vkDestroySemaphore(s.device, s.acquired, nullptr);
    if (s.pool != VK_NULL_HANDLE) vkDestroyCommandPool(s.device, s.pool, nullptr);
    vkDestroyDevice(s.device, nullptr);
  }
  if (s.surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(s.instance, s.surface, nullptr);
  // The instance stays for the next presenter (SharedWindowInstance).
}

bool WindowPresenter::Fail(const std::string& what, int32_t result) {
  lastError_ = what + ": " + ResultName(static_cast<VkResult>(result));
  return false;
}

std::unique_ptr<WindowPresenter> WindowPresenter::Create(std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return std::unique_ptr<WindowPresenter>();
  };
  std::vector<const char*> extensions;
  if (!SystemWindowVulkanExtensions(&extensions)) return fail("no window, or the window has no Vulkan surface");
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter());
  State& s = *presenter->s_;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "game";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo instanceInfo{};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  instanceInfo.ppEnabledExtensionNames = extensions.data();
  VkResult result = SharedWindowInstance(instanceInfo, &s.instance);
  if (result != VK_SUCCESS) {
    s.instance = VK_NULL_HANDLE;
    return fail(std::string("no Vulkan instance for the window: ") + ResultName(result));
  }
  uint64_t surface = 0;
  if (!CreateSystemWindowSurface(s.instance, &surface)) return fail("the window's Vulkan surface cannot be made");
  s.surface = reinterpret_cast<VkSurfaceKHR>(surface);

  // The first device with a queue that both transfers and presents.
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (count > 0) vkEnumeratePhysicalDevices(s.instance, &count, devices.data());
  for (VkPhysicalDevice candidate : devices) {
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
    std::vector<VkQueueFamilyProperties> properties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, properties.data());
    for (uint32_t f = 0; f < families && s.physical == VK_NULL_HANDLE; ++f) {
      VkBool32 presents = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, s.surface, &presents);
      const bool transfers = (properties[f].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT)) != 0;
      if (presents == VK_TRUE && transfers) {
        s.physical = candidate;
        s.family = f;
      }
    }
    if (s.physical != VK_NULL_HANDLE) break;
  }
  if (s.physical == VK_NULL_HANDLE) return fail("no Vulkan device presents to the window");
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(s.physical, &properties);
  presenter->deviceName_ = properties.deviceName;
  vkGetPhysicalDeviceMemoryProperties(s.physical, &s.memory);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = s.family;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  const char* deviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = 1;
  deviceInfo.ppEnabledExtensionNames = deviceExtensions;
  result = vkCreateDevice(s.physical, &deviceInfo, nullptr, &s.device);
  if (result != VK_SUCCESS) return fail(std::string("the presenting device cannot be made: ") + ResultName(result));
  vkGetDeviceQueue(s.device, s.family, 0, &s.queue);

  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = s.family;
  VkCommandBufferAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  VkSemaphoreCreateInfo semaphoreInfo{};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (vkCreateCommandPool(s.device, &poolInfo, nullptr, &s.pool) != VK_SUCCESS) return fail("no command pool");
  allocateInfo.commandPool = s.pool;
  if (vkAllocateCommandBuffers(s.device, &allocateInfo, &s.commands) != VK_SUCCESS ||
      vkCreateSemaphore(s.device, &semaphoreInfo, nullptr, &s.acquired) != VK_SUCCESS ||
      vkCreateFence(s.device, &fenceInfo, nullptr, &s.fence) != VK_SUCCESS) {
    return fail("the presenting device's command buffer and semaphores cannot be made");
  }
  if (!presenter->MakeSwapchain()) return fail(presenter->lastError_);
  return presenter;
}

void WindowPresenter::DropSwapchain() {
  State& s = *s_;
  if (s.swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(s.device, s.swapchain, nullptr);
  s.swapchain = VK_NULL_HANDLE;
  s.images.clear();
  // Called with the device idle (a swapchain is made after a wait for it).
  for (VkSemaphore semaphore : s.finished) vkDestroySemaphore(s.device, semaphore, nullptr);
  s.finished.clear();
}

bool WindowPresenter::MakeSwapchain() {
  State& s = *s_;
  vkDeviceWaitIdle(s.device);
  VkSurfaceCapabilitiesKHR caps{};
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.physical, s.surface, &caps);
  if (result != VK_SUCCESS) return Fail("the window's surface cannot be asked", result);
  int32_t width = 0, height = 0;
  SystemWindowDrawableSize(&width, &height);
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == UINT32_MAX) {
    extent.width = static_cast<uint32_t>(std::max(width, 1));
    extent.height = static_cast<uint32_t>(std::max(height, 1));
  }
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  if (extent.width == 0 || extent.height == 0) {  // minimised: nothing to present to
    DropSwapchain();
    s.extent = extent;
    stale_ = false;
    return true;
  }
  if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0) {
    lastError_ = "the window's surface cannot be written by copies";
    return false;
  }
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(s.physical, s.surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (count > 0) vkGetPhysicalDeviceSurfaceFormatsKHR(s.physical, s.surface, &count, formats.data());
  // The frames hold display-ready bytes: a plain (not sRGB-converting)
  // eight-bit format shows them as they are.
  VkFormat format = VK_FORMAT_UNDEFINED;
  for (const VkSurfaceFormatKHR& f : formats) {
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
      format = f.format;
      break;
    }
  }
  if (format == VK_FORMAT_UNDEFINED && !formats.empty()) format = formats[0].format;
  if (format == VK_FORMAT_UNDEFINED) {
    lastError_ = "the window's surface offers no format";
    return false;
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(s.physical, s.surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  if (count > 0) vkGetPhysicalDeviceSurfacePresentModesKHR(s.physical, s.surface, &count, modes.data());
  // Mailbox shows the newest frame without holding the run back; FIFO
  // (always there) waits for the display.
  s.mode = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()
               ? VK_PRESENT_MODE_MAILBOX_KHR
               : VK_PRESENT_MODE_FIFO_KHR;
  uint32_t images = std::max(caps.minImageCount + 1, 2u);
  if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);

  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = s.surface;
  info.minImageCount = images;
  info.imageFormat = format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = s.mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = s.swapchain;
  VkSwapchainKHR made = VK_NULL_HANDLE;
  result = vkCreateSwapchainKHR(s.device, &info, nullptr, &made);
  DropSwapchain();
  if (result != VK_SUCCESS) return Fail("the window's swapchain cannot be made", result);
  s.swapchain = made;
  s.format = format;
  s.extent = extent;
  vkGetSwapchainImagesKHR(s.device, s.swapchain, &count, nullptr);
  s.images.resize(count);
  vkGetSwapchainImagesKHR(s.device, s.swapchain, &count, s.images.data());
  VkSemaphoreCreateInfo semaphoreInfo{};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  s.finished.assign(count, VK_NULL_HANDLE);
  for (VkSemaphore& semaphore : s.finished) {
    if (vkCreateSemaphore(s.device, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) {
      DropSwapchain();
      lastError_ = "the swapchain's semaphores cannot be made";
      return false;
    }
  }
  ++swapchainsMade_;
  stale_ = false;
  return true;
}

void WindowPresenter::Resize() { stale_ = true; }

const char* WindowPresenter::PresentMode() const { return s_->mode == VK_PRESENT_MODE_MAILBOX_KHR ? "mailbox" : "fifo"; }
int32_t WindowPresenter::Width() const { return static_cast<int32_t>(s_->extent.width); }
int32_t WindowPresenter::Height() const { return static_cast<int32_t>(s_->extent.height); }

bool WindowPresenter::Present(const uint8_t* rgba, int32_t width, int32_t height) {
  State& s = *s_;
  if (rgba == nullptr || width <= 0 || height <= 0) {
    lastError_ = "no frame to show";
    return false;
  }
  if (stale_ && !MakeSwapchain()) return false;
  if (s.swapchain == VK_NULL_HANDLE) return true;  // minimised

  // The staging buffer and the frame's image follow the frame's size.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
  if (bytes != s.stagingSize || width != s.frameWidth || height != s.frameHeight) {
    vkDeviceWaitIdle(s.device);
    DropFrameCopies(s);
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = bytes;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateBuffer(s.device, &bufferInfo, nullptr, &s.staging) != VK_SUCCESS) return Fail("no staging buffer", 0);
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(s.device, s.staging, &needs);
    const int32_t hostType =
        FindMemoryType(s.memory, needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = static_cast<uint32_t>(std::max(hostType, 0));
    VkResult result = hostType < 0 ? VK_ERROR_OUT_OF_DEVICE_MEMORY : vkAllocateMemory(s.device, &allocate, nullptr, &s.stagingMemory);
    if (result != VK_SUCCESS) return Fail("no memory for the staging buffer", result);
    vkBindBufferMemory(s.device, s.staging, s.stagingMemory, 0);
    vkMapMemory(s.device, s.stagingMemory, 0, bytes, 0, &s.stagingBytes);

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(s.device, &imageInfo, nullptr, &s.frame) != VK_SUCCESS) return Fail("no frame image", 0);
    vkGetImageMemoryRequirements(s.device, s.frame, &needs);
    const int32_t deviceType = FindMemoryType(s.memory, needs.memoryTypeBits, 0);
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = static_cast<uint32_t>(std::max(deviceType, 0));
    result = deviceType < 0 ? VK_ERROR_OUT_OF_DEVICE_MEMORY : vkAllocateMemory(s.device, &allocate, nullptr, &s.frameMemory);
    if (result != VK_SUCCESS) return Fail("no memory for the frame image", result);
    vkBindImageMemory(s.device, s.frame, s.frameMemory, 0);
    s.stagingSize = bytes;
    s.frameWidth = width;
    s.frameHeight = height;
  }
  std::memcpy(s.stagingBytes, rgba, bytes);

  uint32_t index = 0;
  VkResult result = vkAcquireNextImageKHR(s.device, s.swapchain, UINT64_MAX, s.acquired, VK_NULL_HANDLE, &index);
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    // The window changed under the swapchain: made anew, the frame shown
    // at the next present.
    stale_ = true;
    return true;
  }
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) return Fail("no swapchain image", result);

  vkResetCommandBuffer(s.commands, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(s.commands, &begin);
  Barrier(s.commands, s.frame, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyBufferToImage(s.commands, s.staging, s.frame, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  Barrier(s.commands, s.frame, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
          VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkImage target = s.images[index];
  Barrier(s.commands, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  // Scaled onto the window's size; the blit also puts the channels in the
  // surface's order.
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {width, height, 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(s.extent.width), static_cast<int32_t>(s.extent.height), 1};
  vkCmdBlitImage(s.commands, s.frame, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
  Barrier(s.commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
          VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  vkEndCommandBuffer(s.commands);

  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &s.acquired;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &s.commands;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &s.finished[index];
  result = vkQueueSubmit(s.queue, 1, &submit, s.fence);
  if (result != VK_SUCCESS) return Fail("the present's copy was not submitted", result);
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &s.finished[index];
  present.swapchainCount = 1;
  present.pSwapchains = &s.swapchain;
  present.pImageIndices = &index;
  result = vkQueuePresentKHR(s.queue, &present);
  // One frame in flight: the staging buffer is written again next time.
  vkWaitForFences(s.device, 1, &s.fence, VK_TRUE, UINT64_MAX);
  vkResetFences(s.device, 1, &s.fence);
  if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
  } else if (result != VK_SUCCESS) {
    return Fail("the frame was not presented", result);
  }
  ++presented_;
  return true;
}

}  // namespace engine::platform::gpu
