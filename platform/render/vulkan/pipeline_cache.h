#pragma once
// The device's pipelines, made once for each shader pair, state word,
// vertex layout (the state word's input bits) and target formats, and kept
// for the device's life: every pass asks here when it binds, so none keeps
// pipelines of its own and the same pipeline asked by two passes is made
// once. A module is known by its words' content (the same shader compiled
// into two places is one module), worked out once for each address: words
// given must not change while the device lives (the generated shader
// arrays are constant). Safe to ask from several threads (a worker
// recording a command list may ask).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine::platform::gpu {

class PipelineCache {
 public:
  explicit PipelineCache(Device* device) : device_(device) {}
  ~PipelineCache();
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;

  // The graphics pipeline of that description, made on first asking; null
  // when the device refused it (asked again, it is not tried again).
  Pipeline* Get(const PipelineDesc& desc);
  // The compute pipeline of that shader.
  Pipeline* Compute(const uint32_t* code, size_t bytes);
  // Pipelines held (refused ones among them), and how many were made.
  int32_t Size() const;
  int64_t Made() const;
  // Destroys them all (the device's own end, or a test's).
  void Clear();

 private:
  struct Key {
    uint64_t vertex = 0, fragment = 0;  // module ids (0: none)
    uint32_t stateWord = 0;
    uint8_t formats[4] = {};
    int32_t colourCount = 0;
    uint8_t depthFormat = 0;
    bool hasDepth = false;
    bool compute = false;
    uint32_t depthBias = 0;  // the float's bits
    bool operator==(const Key& other) const;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  // The content id of a module's words, remembered by their address.
  uint64_t ModuleId(const uint32_t* code, size_t bytes);
  Pipeline* Find(const Key& key, const PipelineDesc* desc, const uint32_t* code, size_t bytes);

  Device* device_;
  mutable std::mutex lock_;
  std::unordered_map<Key, Pipeline*, KeyHash> pipelines_;
  struct ModuleAt {
    const uint32_t* code;
    size_t bytes;
    bool operator==(const ModuleAt& other) const { return code == other.code && bytes == other.bytes; }
  };
  struct ModuleAtHash {
    size_t operator()(const ModuleAt& at) const;
  };
  std::unordered_map<ModuleAt, uint64_t, ModuleAtHash> modules_;
  int64_t made_ = 0;
};

}  // namespace engine::platform::gpu
