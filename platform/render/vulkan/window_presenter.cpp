#include "platform/render/vulkan/window_presenter.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/system_window.h"
#include "platform/render/vulkan/device_state.h"

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

// The presenter's own Vulkan objects; the instance, device and queue are
// its device's.
struct WindowPresenter::State {
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  // Signalled when the acquired swapchain image is free to be written; the
  // frame's submission waits on it. One per frame context: a frame in flight may still wait on its own.
  VkSemaphore acquired[FramesInFlight] = {};

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{0, 0};
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> images;
  // By swapchain image: what its present waits for. An image's semaphore is
  // signalled again only once the image is acquired again, so no signal
  // lands on a semaphore a present may still be waiting on.
  std::vector<VkSemaphore> finished;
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
    case VK_TIMEOUT: return "timed out";
    default: return "failed";
  }
}

VkImageMemoryBarrier2 SwapchainBarrier(VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  // From the stage the submission's wait for the image is at (the copy's),
  // so that the move waits for the image to be free.
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  barrier.srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED ? VK_ACCESS_2_NONE : VK_ACCESS_2_TRANSFER_WRITE_BIT;
  barrier.dstStageMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_PIPELINE_STAGE_2_NONE : VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  barrier.dstAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_ACCESS_2_NONE : VK_ACCESS_2_TRANSFER_WRITE_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return barrier;
}

}  // namespace

WindowPresenter::WindowPresenter(VulkanDevice* device) : device_(device), s_(std::make_unique<State>()) {}

WindowPresenter::~WindowPresenter() {
  State& s = *s_;
  VulkanDevice::State& d = *device_->s_;
  // A present recorded into a frame that never ended goes with the frame.
  if (d.present.swapchain == s.swapchain) d.present.pending = false;
  vkDeviceWaitIdle(d.device);
  DropSwapchain();
  for (VkSemaphore semaphore : s.acquired) {
    if (semaphore != VK_NULL_HANDLE) vkDestroySemaphore(d.device, semaphore, nullptr);
  }
  if (s.surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(d.instance, s.surface, nullptr);
}

bool WindowPresenter::Fail(const std::string& what, int32_t result) {
  lastError_ = what + ": " + ResultName(static_cast<VkResult>(result));
  return false;
}

std::unique_ptr<WindowPresenter> WindowPresenter::Create(Device* device, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return std::unique_ptr<WindowPresenter>();
  };
  if (device == nullptr || device->IsLost()) return fail("no drawing device");
  if (device->Kind() != Backend::Vulkan) return fail("the drawing device does not draw (" + device->Name() + ")");
  if (!SystemWindowOpen()) return fail("no window");
  auto* vulkan = static_cast<VulkanDevice*>(device);
  VulkanDevice::State& d = *vulkan->s_;
  if (!d.surfaces || !d.swapchains) return fail("the drawing device has no window surfaces or swapchains");
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter(vulkan));
  State& s = *presenter->s_;
  uint64_t surface = 0;
  if (!CreateSystemWindowSurface(d.instance, &surface)) return fail("the window's Vulkan surface cannot be made");
  s.surface = reinterpret_cast<VkSurfaceKHR>(surface);
  VkBool32 presents = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(d.physical, d.queueFamily, s.surface, &presents);
  if (presents != VK_TRUE) return fail("the drawing device's queue cannot present to the window");
  presenter->deviceName_ = device->Name();
  presenter->shownBefore_ = d.present.shown;
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (VkSemaphore& semaphore : s.acquired) {
    if (vkCreateSemaphore(d.device, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) {
      return fail("the window's semaphore cannot be made");
    }
  }
  if (!presenter->MakeSwapchain()) return fail(presenter->lastError_);
  return presenter;
}

void WindowPresenter::DropSwapchain() {
  State& s = *s_;
  VulkanDevice::State& d = *device_->s_;
  if (s.swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(d.device, s.swapchain, nullptr);
  s.swapchain = VK_NULL_HANDLE;
  s.images.clear();
  // Called with the device idle (a swapchain is made after a wait for it).
  for (VkSemaphore semaphore : s.finished) vkDestroySemaphore(d.device, semaphore, nullptr);
  s.finished.clear();
}

bool WindowPresenter::MakeSwapchain() {
  State& s = *s_;
  VulkanDevice::State& d = *device_->s_;
  // Rare (a resize): the old swapchain's images and semaphores go only
  // once no frame in flight uses them (the frame being recorded has not
  // touched them yet), waited for by their fences, not the queue.
  for (int32_t i = 0; i < FramesInFlight; ++i) {
    if (d.contexts[i].submitted && !device_->WaitContext(i)) return Fail("the device is lost", VK_ERROR_DEVICE_LOST);
  }
  VkSurfaceCapabilitiesKHR caps{};
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.physical, s.surface, &caps);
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
  vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical, s.surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (count > 0) vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical, s.surface, &count, formats.data());
  // The frames hold display-ready values: a plain (not sRGB-converting)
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
  vkGetPhysicalDeviceSurfacePresentModesKHR(d.physical, s.surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  if (count > 0) vkGetPhysicalDeviceSurfacePresentModesKHR(d.physical, s.surface, &count, modes.data());
  // Mailbox shows the newest frame without holding the run back; FIFO
  // (always there) waits for the display.
  s.mode = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()
               ? VK_PRESENT_MODE_MAILBOX_KHR
               : VK_PRESENT_MODE_FIFO_KHR;
  uint32_t images = std::max(caps.minImageCount + 1, 2u);
  if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);

  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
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
  result = vkCreateSwapchainKHR(d.device, &info, nullptr, &made);
  DropSwapchain();
  if (result != VK_SUCCESS) return Fail("the window's swapchain cannot be made", result);
  s.swapchain = made;
  s.format = format;
  s.extent = extent;
  vkGetSwapchainImagesKHR(d.device, s.swapchain, &count, nullptr);
  s.images.resize(count);
  vkGetSwapchainImagesKHR(d.device, s.swapchain, &count, s.images.data());
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  s.finished.assign(count, VK_NULL_HANDLE);
  for (VkSemaphore& semaphore : s.finished) {
    if (vkCreateSemaphore(d.device, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) {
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
int64_t WindowPresenter::Presented() const { return device_->s_->present.shown - shownBefore_; }

bool WindowPresenter::Present(Image* frame) {
  State& s = *s_;
  VulkanDevice::State& d = *device_->s_;
  if (device_->IsLost()) {
    lastError_ = "the device is lost";
    return false;
  }
  if (!device_->InFrame() || device_->inPass_) {
    lastError_ = "a present goes between passes of a frame";
    return false;
  }
  if (frame == nullptr || IsDepth(frame->format) || IsCompressed(frame->format)) {
    lastError_ = "no colour image to show";
    return false;
  }
  if (d.present.pending) {
    lastError_ = "the frame already shows an image";
    return false;
  }
  // The last frame's present found the window changed under the swapchain.
  if (d.present.result == VK_ERROR_OUT_OF_DATE_KHR || d.present.result == VK_SUBOPTIMAL_KHR) stale_ = true;
  d.present.result = VK_SUCCESS;
  if (stale_ && !MakeSwapchain()) return false;
  if (s.swapchain == VK_NULL_HANDLE) return true;  // minimised

  uint32_t index = 0;
  VkResult result = vkAcquireNextImageKHR(d.device, s.swapchain, UINT64_MAX, s.acquired[d.slot], VK_NULL_HANDLE, &index);
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    // The window changed under the swapchain: made anew, the frame after
    // this one shown.
    stale_ = true;
    return true;
  }
  if (result == VK_SUBOPTIMAL_KHR) stale_ = true;  // shown now, made anew for the next
  else if (result != VK_SUCCESS) return Fail("no swapchain image", result);

  VkCommandBuffer cmd = d.frame;
  VkImage target = s.images[index];
  // The frame's image leaves the passes' bookkeeping for the copy and
  // comes back readable, as a pass's image would be after it, or, when its
  // owner moves it, to the layout it was in.
  const bool owned = Explicit(frame) && frame->layout != VK_IMAGE_LAYOUT_UNDEFINED;
  const VkImageLayout back = owned ? frame->layout : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  Claim(d, frame);
  AddImageBarrier(d, frame, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  d.barriers.push_back(SwapchainBarrier(target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
  RecordBarriers(d, cmd, false);
  // Scaled onto the window's size; the blit also puts the channels in the
  // surface's order.
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {frame->width, frame->height, 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(s.extent.width), static_cast<int32_t>(s.extent.height), 1};
  vkCmdBlitImage(cmd, frame->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                 &blit, VK_FILTER_LINEAR);
  AddImageBarrier(d, frame, back);
  d.barriers.push_back(SwapchainBarrier(target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));
  RecordBarriers(d, cmd, false);
  d.barrierLast = false;

  d.present.pending = true;
  d.present.swapchain = s.swapchain;
  d.present.index = index;
  d.present.acquired = s.acquired[d.slot];
  d.present.finished = s.finished[index];
  return true;
}

}  // namespace engine::platform::gpu
