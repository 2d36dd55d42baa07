/*
 * Finds or creates a VkInstance under one mutex, held across vkCreateInstance so that two threads
 * with the same key cannot both create one.
 */
#include "platform/render/vulkan/process_instance.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace engine::platform::gpu {

VkResult ProcessInstance(const VkInstanceCreateInfo& info, const std::string& variant, VkInstance* out) {
  static std::mutex mutex;
  static auto* instances = new std::map<std::string, VkInstance>();  // never freed, see the header
  const char* files = std::getenv("VK_DRIVER_FILES");
  const char* names = std::getenv("VK_ICD_FILENAMES");
  const std::string key = variant + "|" + (files != nullptr ? files : "") + "|" + (names != nullptr ? names : "");
  std::lock_guard<std::mutex> lock(mutex);
  auto found = instances->find(key);
  if (found != instances->end()) {
    *out = found->second;
    // info goes unread on this path, so callers whose create infos differ must pass different
    // variants.
    return VK_SUCCESS;
  }
  const VkResult result = vkCreateInstance(&info, nullptr, out);
  // A failure is not stored, so a later call tries again.
  if (result == VK_SUCCESS) instances->emplace(key, *out);
  return result;
}

}  // namespace engine::platform::gpu
