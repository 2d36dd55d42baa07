#pragma once
// Small pieces the scene renderer's drawing files share: a matrix, or a
// point and its w, into a shader block's floats, and the pipeline of
// shaders that draw into one colour target.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/math.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

inline void Store(float out[16], const Matrix4& m) { std::memcpy(out, m.m, sizeof(float) * 16); }
inline void Store(float out[4], const Float3& v, float w) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = w; }

// Shaders drawing into one colour target of that format.
inline platform::gpu::PipelineDesc OneTargetDesc(const uint32_t* vertex, size_t vertexBytes, const uint32_t* fragment,
                                                 size_t fragmentBytes, platform::gpu::Format format) {
  platform::gpu::PipelineDesc desc;
  desc.vertexCode = vertex;
  desc.vertexBytes = vertexBytes;
  desc.fragmentCode = fragment;
  desc.fragmentBytes = fragmentBytes;
  desc.colourCount = 1;
  desc.colourFormats[0] = format;
  return desc;
}

}  // namespace engine
