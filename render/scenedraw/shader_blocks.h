#pragma once
// The C++ twins of the shaders' uniform and storage blocks, each with the
// byte offsets of its members, for a check against the offsets the
// compiled SPIR-V decorates its structs with: a member added, moved or
// resized on one side only shows as a wrong offset or size there.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct ShaderBlockLayout {
  const char* shaderStruct = nullptr;  // the struct's or block's type name in the shader
  const char* stage = nullptr;         // the stage checked, for messages
  const uint32_t* spirv = nullptr;
  size_t spirvBytes = 0;
  size_t size = 0;                // sizeof the C++ twin
  std::vector<uint32_t> offsets;  // its members' offsets, in the shader's member order
};

// Every twin of the scene drawing (the scene renderer, the GPU particle
// pool, the UI pass).
std::vector<ShaderBlockLayout> SceneShaderBlockLayouts();

// Each file's own, gathered by SceneShaderBlockLayouts.
void AddSceneRendererBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddCompositionBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddEffectsLayerBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddFlareProbeBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddSurfaceBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddFogBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddFullViewBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddDecalBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddFlareBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddGpuParticleBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddUiLayerBlockLayouts(std::vector<ShaderBlockLayout>* out);
void AddEffectsResolutionBlockLayouts(std::vector<ShaderBlockLayout>* out);

}  // namespace engine

// The layout of T in the shader's struct `name` of `stage` (a generated
// kSpv_ word array), from the listed members.
#define ENGINE_BLOCK_OFFSET(T, member) static_cast<uint32_t>(offsetof(T, member))
#define ENGINE_BLOCK_LAYOUT(T, name, spv, ...)                                          \
  ::engine::ShaderBlockLayout {                                                          \
    name, #spv, spv, sizeof(spv), sizeof(T), std::vector<uint32_t> { __VA_ARGS__ }       \
  }
