/*
 * Turns a pipeline description into a comparable key and looks it up in a hash map, creating the
 * pipeline through the device on a miss. Shader words are first reduced to a content id, itself
 * remembered by address and length. Get and Compute take the lock, build the key and pass it to
 * Find, which relies on that lock being held.
 */
#include "platform/render/vulkan/pipeline_cache.h"

#include <cstring>
#include <functional>

namespace engine::platform::gpu {

namespace {

// FNV-1a over the module's bytes, mixed with its length; 0 stays "none".
uint64_t ContentId(const uint32_t* code, size_t bytes) {
  uint64_t hash = 14695981039346656037ull ^ bytes;
  const auto* p = reinterpret_cast<const uint8_t*>(code);
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash != 0 ? hash : 1;
}

// Multiplying carries bits upward only, so the shifted term brings high bits of the old hash back
// down.
uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001b3ull + (hash >> 29); }

}  // namespace

bool PipelineCache::Key::operator==(const Key& o) const {
  return vertex == o.vertex && fragment == o.fragment && stateWord == o.stateWord &&
         std::memcmp(formats, o.formats, sizeof(formats)) == 0 && colourCount == o.colourCount &&
         depthFormat == o.depthFormat && hasDepth == o.hasDepth && compute == o.compute && depthBias == o.depthBias;
}

size_t PipelineCache::KeyHash::operator()(const Key& k) const {
  uint64_t h = Mix(k.vertex, k.fragment);
  h = Mix(h, k.stateWord);
  for (const uint8_t f : k.formats) h = Mix(h, f);
  // Two colour targets with Depth32 (4) pack to 0x20402: count 2, format 4, depth flag 2, compute
  // flag clear.
  h = Mix(h, static_cast<uint64_t>(k.colourCount) << 16 | static_cast<uint64_t>(k.depthFormat) << 8 |
                 (k.hasDepth ? 2u : 0u) | (k.compute ? 1u : 0u));
  return static_cast<size_t>(Mix(h, k.depthBias));
}

size_t PipelineCache::ModuleAtHash::operator()(const ModuleAt& at) const {
  return std::hash<const void*>()(at.code) ^ (at.bytes * 0x9e3779b97f4a7c15ull);
}

PipelineCache::~PipelineCache() { Clear(); }

// Touches modules_ without locking: the caller holds lock_.
uint64_t PipelineCache::ModuleId(const uint32_t* code, size_t bytes) {
  if (code == nullptr || bytes == 0) return 0;
  const ModuleAt at{code, bytes};
  if (const auto found = modules_.find(at); found != modules_.end()) return found->second;
  const uint64_t id = ContentId(code, bytes);
  modules_.emplace(at, id);
  return id;
}

Pipeline* PipelineCache::Get(const PipelineDesc& desc) {
  std::lock_guard<std::mutex> hold(lock_);
  Key key;
  key.vertex = ModuleId(desc.vertexCode, desc.vertexBytes);
  key.fragment = ModuleId(desc.fragmentCode, desc.fragmentBytes);
  key.stateWord = desc.stateWord;
  key.colourCount = desc.colourCount;
  // Formats past colourCount stay 0, so leftover entries in a description do not split one
  // pipeline into two keys; depthFormat is zeroed for the same reason when there is no depth.
  for (int32_t i = 0; i < 4 && i < desc.colourCount; ++i) key.formats[i] = static_cast<uint8_t>(desc.colourFormats[i]);
  key.hasDepth = desc.hasDepth;
  key.depthFormat = desc.hasDepth ? static_cast<uint8_t>(desc.depthFormat) : 0;
  // Compared as bits, 0.0f and -0.0f are different keys.
  std::memcpy(&key.depthBias, &desc.depthBias, sizeof(key.depthBias));
  return Find(key, &desc, nullptr, 0);
}

Pipeline* PipelineCache::Compute(const uint32_t* code, size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  Key key;
  key.vertex = ModuleId(code, bytes);
  // Keeps this key apart from a vertex-only graphics key with the same module id, as both sorts
  // share one map.
  key.compute = true;
  return Find(key, nullptr, code, bytes);
}

Pipeline* PipelineCache::Find(const Key& key, const PipelineDesc* desc, const uint32_t* code, size_t bytes) {
  if (const auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
  // Runs with lock_ held, so a second thread asking for the same key waits and then finds this
  // result.
  Pipeline* made = desc != nullptr ? device_->CreatePipeline(*desc) : device_->CreateComputePipeline(code, bytes);
  // A lost device refuses everything: that is not the description's fault
  // and is not remembered.
  if (made == nullptr && device_->IsLost()) return nullptr;
  // Refusals are stored as null but not counted, so Size can exceed Made.
  made_ += made != nullptr ? 1 : 0;
  pipelines_.emplace(key, made);
  return made;
}

int32_t PipelineCache::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(pipelines_.size());
}

int64_t PipelineCache::Made() const {
  std::lock_guard<std::mutex> hold(lock_);
  return made_;
}

void PipelineCache::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [key, pipeline] : pipelines_) device_->DestroyPipeline(pipeline);
  // Pointers handed out earlier are dead from here on; module ids and the made_ count stay.
  pipelines_.clear();
}

}  // namespace engine::platform::gpu
