/*
 * Builds one mesh and one block of shader constants, then draws them through two interchangeable
 * loops, one on the engine's device and one on raw Vulkan calls. Grid and Uniforms supply the
 * data, so both sides get identical input. In each loop Start creates and fills the GPU objects,
 * and must return true before Frame is called. Frame then records and submits one complete frame
 * from those stored handles, and returns false when it fails.
 */
#pragma once
// The GPU device and a bare Vulkan loop drawing the same lit, depth-tested
// grid at 1280x720 into RGBA16F with 32-bit depth, with the same shaders,
// the frame submitted and waited for: the two sides of the render device's
// benchmark and its scale rows. A frame draws the whole index range in one
// draw, or the ranges it is given (one draw each, nothing changed between
// them), so the same mesh serves a count of triangles and one of draws.
#include <vulkan/vulkan.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bare_vulkan.h"
#include "core/scene/mesh_streams.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "render/shaders/lit_frag.spv.h"
#include "render/shaders/mesh_vert.spv.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::bench {

namespace gpu = engine::platform::gpu;
constexpr int32_t LoopWidth = 1280;
constexpr int32_t LoopHeight = 720;
// 168 floats. Both loops upload or bind exactly this many bytes, so Uniforms must return a block
// of this size.
constexpr size_t UniformBytes = 672;  // the lit shaders' SceneConstants block

// A run of indices in the mesh's index buffer, counted in indices and not bytes. Triangle t starts
// at firstIndex 3t, so quad 5 of a grid is {30, 6}.
struct DrawRange {
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
};

// A grid of small quads facing the camera over the whole target: n x n x 2
// triangles (224: 100,352).
inline std::shared_ptr<MeshStreams> Grid(int32_t N = 224) {
  // For N = 224 this makes 225 x 225 = 50,625 shared vertices and 224 x 224 x 6 = 301,056 indices.
  auto mesh = std::make_shared<MeshStreams>();
  for (int32_t y = 0; y <= N; ++y) {
    for (int32_t x = 0; x <= N; ++x) {
      MeshVertex v;
      // Spans -8..8 in x and -4.5..4.5 in y, the extent the matrix in Uniforms maps to the full
      // target. Dividing by float(N) matters: integer division would give 0 for every x below N.
      // The ripple keeps z within -0.3..0.3.
      v.position = Float3{(x / float(N) - 0.5f) * 16.0f, (y / float(N) - 0.5f) * 9.0f,
                          0.3f * std::sin(x * 0.2f) * std::cos(y * 0.3f)};
      v.normal = Float3{0.0f, 0.0f, -1.0f};
      mesh->vertices.push_back(v);
    }
  }
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      // Rows are N + 1 vertices apart, one more than the quads in a row. With N = 224, x = 2, y =
      // 1, a is 227 and the triangles are 227, 228, 452 and 452, 228, 453, sharing the diagonal.
      const uint32_t a = static_cast<uint32_t>(y * (N + 1) + x);
      for (uint32_t i : {a, a + 1, a + N + 1, a + N + 1, a + 1, a + N + 2}) mesh->indices.push_back(i);
    }
  }
  return mesh;
}

// The uniform block: an orthographic view of the grid, the sun on it.
inline std::vector<float> Uniforms() {
  // Starts at zero, so every constant not set below reaches the shaders as 0.
  std::vector<float> block(UniformBytes / 4, 0.0f);
  float* vp = block.data();
  // Scales 16 x 9 units to the -1..1 clip range. Depth becomes 0.1z + 0.5, so the ripple lands in
  // 0.47..0.53, inside Vulkan's 0..1 depth range; w stays 1, so there is no perspective.
  vp[0] = 2.0f / 16.0f, vp[5] = 2.0f / 9.0f, vp[10] = 0.1f, vp[14] = 0.5f, vp[15] = 1.0f;
  // The second matrix begins at float 16 (byte 64) and is the identity, so grid positions are
  // already world positions.
  float* world = block.data() + 16;
  world[0] = world[5] = world[10] = world[15] = 1.0f;
  // Float 48 is byte 192; floats 32 to 47 are skipped and stay zero. The offsets must follow the
  // shaders' block layout.
  float* rest = block.data() + 48;
  rest[0] = rest[1] = rest[2] = rest[3] = 1.0f;           // base colour
  rest[4 + 2] = -10.0f, rest[4 + 3] = 1.0f;               // camera, roughness
  rest[8 + 2] = 1.0f;                                     // the sun along +z
  rest[12] = rest[13] = rest[14] = 1.0f;                  // sun colour
  rest[16] = rest[17] = rest[18] = 0.1f;                  // ambient
  return block;
}

// ---------------------------------------------------------------------------
// Our device.

struct OurLoop {
  // The only owning member here; the raw pointers below come from this device and must not be used
  // after it is gone.
  std::unique_ptr<gpu::Device> device;
  gpu::Image* colour = nullptr;
  gpu::Image* depth = nullptr;
  gpu::Pipeline* pipeline = nullptr;
  gpu::Buffer* vertices = nullptr;
  gpu::Buffer* indices = nullptr;
  gpu::Buffer* bones = nullptr;
  uint32_t indexCount = 0;
  std::vector<float> uniforms = Uniforms();

  // Returns false when the device or the pipeline could not be created.
  bool Start(const MeshStreams& mesh) {
    std::string why;
    device = gpu::Device::Create(gpu::DeviceOptions{}, &why);
    if (device == nullptr) return false;
    colour = device->CreateImage(gpu::Format::Rgba16F, LoopWidth, LoopHeight, 1, gpu::Sampled | gpu::ColourTarget);
    depth = device->CreateImage(gpu::Format::Depth32, LoopWidth, LoopHeight, 1, gpu::Sampled | gpu::DepthTarget);
    gpu::PipelineDesc desc;
    desc.vertexCode = kSpv_mesh_vert, desc.vertexBytes = sizeof(kSpv_mesh_vert);
    desc.fragmentCode = kSpv_lit_frag, desc.fragmentBytes = sizeof(kSpv_lit_frag);
    // Repeats the formats of the two images above, because a pipeline has to match the attachments
    // it draws into.
    desc.colourCount = 1, desc.colourFormats[0] = gpu::Format::Rgba16F, desc.hasDepth = true;
    desc.stateWord = gpu::state::MeshInput | gpu::state::DepthTest | gpu::state::DepthWrite;
    pipeline = device->CreatePipeline(desc);
    vertices = device->CreateBuffer(gpu::BufferKind::Vertex, mesh.vertices.size() * sizeof(MeshVertex));
    // Four bytes per index, the same 32-bit width BareLoop binds.
    indices = device->CreateBuffer(gpu::BufferKind::Index, mesh.indices.size() * 4);
    bones = device->CreateBuffer(gpu::BufferKind::Storage, 64);
    device->Update(vertices, 0, mesh.vertices.data(), mesh.vertices.size() * sizeof(MeshVertex));
    device->Update(indices, 0, mesh.indices.data(), mesh.indices.size() * 4);
    indexCount = static_cast<uint32_t>(mesh.indices.size());
    return pipeline != nullptr;
  }
  bool Frame(const std::vector<DrawRange>& ranges = {}) {
    if (!device->BeginFrame()) return false;
    gpu::PassDesc pass;
    pass.colours[0] = colour, pass.colourCount = 1, pass.depth = depth;
    // Clearing both targets keeps the previous frame's depth from affecting this one, so every
    // frame does the same work.
    pass.clearColour = pass.clearDepth = true;
    device->BeginPass(pass);
    device->BindPipeline(pipeline);
    device->SetUniforms(uniforms.data(), UniformBytes);
    device->BindStorage(bones);
    device->BindVertexBuffer(vertices, 0);
    device->BindIndexBuffer(indices, 0);
    // No ranges means the whole mesh in one draw, not an empty frame.
    if (ranges.empty()) {
      device->DrawIndexed(indexCount, 0, 0);
    } else {
      // DrawIndexed takes the count first, the reverse of DrawRange's field order.
      for (const DrawRange& range : ranges) device->DrawIndexed(range.indexCount, range.firstIndex, 0);
    }
    device->EndPass();
    return device->EndFrame();
  }
};

// ---------------------------------------------------------------------------
// The same with nothing between the program and Vulkan.

struct BareLoop : BareVulkan {
  // Handles start null because the vkDestroy calls in the destructor accept null handles, which
  // covers objects Start never reached.
  VkImage colourImage = VK_NULL_HANDLE, depthImage = VK_NULL_HANDLE, texelImage = VK_NULL_HANDLE;
  VkImageView colour = VK_NULL_HANDLE, depth = VK_NULL_HANDLE, texel = VK_NULL_HANDLE;
  VkBuffer vertices = VK_NULL_HANDLE, indices = VK_NULL_HANDLE, uniforms = VK_NULL_HANDLE, bones = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint32_t indexCount = 0;
  // True until the texel image's layout transition has been recorded by the first Frame.
  bool first = true;

  bool Start(const MeshStreams& mesh) {
    if (!Open()) return false;
    colour = Image(&colourImage, VK_FORMAT_R16G16B16A16_SFLOAT, LoopWidth, LoopHeight,
                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    depth = Image(&depthImage, VK_FORMAT_D32_SFLOAT, LoopWidth, LoopHeight, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_DEPTH_BIT);
    // One 1x1 image fills all four sampler bindings, so the lit shader has a valid descriptor for
    // each.
    texel = Image(&texelImage, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    vertices = Buffer(mesh.vertices.data(), mesh.vertices.size() * sizeof(MeshVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    indices = Buffer(mesh.indices.data(), mesh.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    const std::vector<float> constants = Uniforms();
    // The constants are a read-only storage block in the shaders, as the
    // device binds them.
    uniforms = Buffer(constants.data(), UniformBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    bones = Buffer(nullptr, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    indexCount = static_cast<uint32_t>(mesh.indices.size());

    // Zeroed fields mean nearest filtering and repeat addressing.
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    vkCreateSampler(device, &samplerInfo, nullptr, &sampler);
    VkDescriptorSetLayoutBinding bindings[6] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr}};
    // Fills bindings 2 to 5, visible to the fragment stage only.
    for (uint32_t i = 0; i < 4; ++i) {
      bindings[2 + i] = {2 + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 6, setInfo.pBindings = bindings;
    vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout);
    // Exactly the descriptors of the single set allocated below: two storage buffers and four
    // samplers. Adding a binding means raising these counts too.
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4}};
    VkDescriptorPoolCreateInfo poolSizes{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolSizes.maxSets = 1, poolSizes.poolSizeCount = 2, poolSizes.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &poolSizes, nullptr, &descriptorPool);
    VkDescriptorSetAllocateInfo setAllocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setAllocate.descriptorPool = descriptorPool, setAllocate.descriptorSetCount = 1, setAllocate.pSetLayouts = &setLayout;
    vkAllocateDescriptorSets(device, &setAllocate, &set);
    VkDescriptorBufferInfo uniform{uniforms, 0, UniformBytes};
    VkDescriptorBufferInfo storage{bones, 0, VK_WHOLE_SIZE};
    // Promises the layout the image will have when sampled; Frame performs the transition before
    // the first draw.
    VkDescriptorImageInfo texture{sampler, texel, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[6] = {};
    // Each binding points at either an image or a buffer: i = 0 takes the constants, i = 1 the
    // bones, i = 2 to 5 the shared texture. The pointed-to structs need to live only until
    // vkUpdateDescriptorSets returns.
    for (uint32_t i = 0; i < 6; ++i) {
      writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, i, 0, 1, bindings[i].descriptorType,
                   i >= 2 ? &texture : nullptr, i == 0 ? &uniform : i == 1 ? &storage : nullptr, nullptr};
    }
    vkUpdateDescriptorSets(device, 6, writes, 0, nullptr);
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1, layoutInfo.pSetLayouts = &setLayout;
    vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout);
    PipelineChoice lit;
    lit.vertex = kSpv_mesh_vert, lit.vertexBytes = sizeof(kSpv_mesh_vert);
    lit.fragment = kSpv_lit_frag, lit.fragmentBytes = sizeof(kSpv_lit_frag);
    lit.width = LoopWidth, lit.height = LoopHeight;
    pipeline = Pipeline(layout, lit);
    return pipeline != VK_NULL_HANDLE;
  }
  bool Frame(const std::vector<DrawRange>& ranges = {}) {
    BeginRecording();
    // Recorded before BeginDrawing, since this transition is not allowed inside a rendering scope.
    // It runs once, because the image then stays in the read-only layout.
    if (first) {
      Barrier(texelImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
              VK_IMAGE_ASPECT_COLOR_BIT);
      first = false;
    }
    BeginDrawing(colourImage, colour, depthImage, depth, LoopWidth, LoopHeight);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertices, &offset);
    vkCmdBindIndexBuffer(cmd, indices, 0, VK_INDEX_TYPE_UINT32);
    if (ranges.empty()) {
      vkCmdDrawIndexed(cmd, indexCount, 1, 0, 0, 0);
    } else {
      for (const DrawRange& range : ranges) vkCmdDrawIndexed(cmd, range.indexCount, 1, range.firstIndex, 0, 0);
    }
    // Closes the rendering scope opened by BeginDrawing, which must happen before the command
    // buffer is submitted.
    vkCmdEndRendering(cmd);
    return SubmitAndWait();
  }
  // Runs before the base destructor, so device is still usable. It does nothing unless Idle
  // succeeds, as objects the GPU still uses must not be destroyed. The descriptor set has no call
  // of its own because it is freed with its pool.
  ~BareLoop() {
    if (!Idle()) return;
    vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    vkDestroySampler(device, sampler, nullptr);
  }
};

}  // namespace engine::bench

#pragma GCC diagnostic pop
