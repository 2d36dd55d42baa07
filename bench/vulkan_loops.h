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
constexpr size_t UniformBytes = 672;  // the lit shaders' SceneConstants block

struct DrawRange {
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
};

// A grid of small quads facing the camera over the whole target: n x n x 2
// triangles (224: 100,352).
inline std::shared_ptr<MeshStreams> Grid(int32_t N = 224) {
  auto mesh = std::make_shared<MeshStreams>();
  for (int32_t y = 0; y <= N; ++y) {
    for (int32_t x = 0; x <= N; ++x) {
      MeshVertex v;
      v.position = Float3{(x / float(N) - 0.5f) * 16.0f, (y / float(N) - 0.5f) * 9.0f,
                          0.3f * std::sin(x * 0.2f) * std::cos(y * 0.3f)};
      v.normal = Float3{0.0f, 0.0f, -1.0f};
      mesh->vertices.push_back(v);
    }
  }
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const uint32_t a = static_cast<uint32_t>(y * (N + 1) + x);
      for (uint32_t i : {a, a + 1, a + N + 1, a + N + 1, a + 1, a + N + 2}) mesh->indices.push_back(i);
    }
  }
  return mesh;
}

// The uniform block: an orthographic view of the grid, the sun on it.
inline std::vector<float> Uniforms() {
  std::vector<float> block(UniformBytes / 4, 0.0f);
  float* vp = block.data();
  vp[0] = 2.0f / 16.0f, vp[5] = 2.0f / 9.0f, vp[10] = 0.1f, vp[14] = 0.5f, vp[15] = 1.0f;
  float* world = block.data() + 16;
  world[0] = world[5] = world[10] = world[15] = 1.0f;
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
  std::unique_ptr<gpu::Device> device;
  gpu::Image* colour = nullptr;
  gpu::Image* depth = nullptr;
  gpu::Pipeline* pipeline = nullptr;
  gpu::Buffer* vertices = nullptr;
  gpu::Buffer* indices = nullptr;
  gpu::Buffer* bones = nullptr;
  uint32_t indexCount = 0;
  std::vector<float> uniforms = Uniforms();

  bool Start(const MeshStreams& mesh) {
    std::string why;
    device = gpu::Device::Create(gpu::DeviceOptions{}, &why);
    if (device == nullptr) return false;
    colour = device->CreateImage(gpu::Format::Rgba16F, LoopWidth, LoopHeight, 1, gpu::Sampled | gpu::ColourTarget);
    depth = device->CreateImage(gpu::Format::Depth32, LoopWidth, LoopHeight, 1, gpu::Sampled | gpu::DepthTarget);
    gpu::PipelineDesc desc;
    desc.vertexCode = kSpv_mesh_vert, desc.vertexBytes = sizeof(kSpv_mesh_vert);
    desc.fragmentCode = kSpv_lit_frag, desc.fragmentBytes = sizeof(kSpv_lit_frag);
    desc.colourCount = 1, desc.colourFormats[0] = gpu::Format::Rgba16F, desc.hasDepth = true;
    desc.stateWord = gpu::state::MeshInput | gpu::state::DepthTest | gpu::state::DepthWrite;
    pipeline = device->CreatePipeline(desc);
    vertices = device->CreateBuffer(gpu::BufferKind::Vertex, mesh.vertices.size() * sizeof(MeshVertex));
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
    pass.clearColour = pass.clearDepth = true;
    device->BeginPass(pass);
    device->BindPipeline(pipeline);
    device->SetUniforms(uniforms.data(), UniformBytes);
    device->BindStorage(bones);
    device->BindVertexBuffer(vertices, 0);
    device->BindIndexBuffer(indices, 0);
    if (ranges.empty()) {
      device->DrawIndexed(indexCount, 0, 0);
    } else {
      for (const DrawRange& range : ranges) device->DrawIndexed(range.indexCount, range.firstIndex, 0);
    }
    device->EndPass();
    return device->EndFrame();
  }
};

// ---------------------------------------------------------------------------
// The same with nothing between the program and Vulkan.

struct BareLoop {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkImage images[3] = {};  // colour, depth, the 1x1 texture
  VkImageView views[3] = {};
  VkBuffer buffers[4] = {};  // vertices, indices, uniforms, bones
  std::vector<VkDeviceMemory> memories;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint32_t indexCount = 0;
  bool first = true;

  uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return 0;
  }
  void* Bind(VkMemoryRequirements needs, VkMemoryPropertyFlags wanted, VkImage image, VkBuffer buffer) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = needs.size;
    info.memoryTypeIndex = MemoryType(needs.memoryTypeBits, wanted);
    VkDeviceMemory memory;
    vkAllocateMemory(device, &info, nullptr, &memory);
    memories.push_back(memory);
    if (image != VK_NULL_HANDLE) vkBindImageMemory(device, image, memory, 0);
    void* mapped = nullptr;
    if (buffer != VK_NULL_HANDLE) {
      vkBindBufferMemory(device, buffer, memory, 0);
      vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    }
    return mapped;
  }
  void Image(int32_t i, VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D, info.format = format, info.extent = {w, h, 1};
    info.mipLevels = info.arrayLayers = 1, info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = usage;
    vkCreateImage(device, &info, nullptr, &images[i]);
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device, images[i], &needs);
    Bind(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, images[i], VK_NULL_HANDLE);
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = images[i], view.viewType = VK_IMAGE_VIEW_TYPE_2D, view.format = format;
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCreateImageView(device, &view, nullptr, &views[i]);
  }
  void* Buffer(int32_t i, size_t bytes, VkBufferUsageFlags usage) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes, info.usage = usage;
    vkCreateBuffer(device, &info, nullptr, &buffers[i]);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, buffers[i], &needs);
    return Bind(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_NULL_HANDLE,
                buffers[i]);
  }
  void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from, barrier.newLayout = to, barrier.image = image;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1, dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
  }

  bool Start(const MeshStreams& mesh) {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instanceInfo.pApplicationInfo = &app;
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) return false;
    uint32_t count = 1;
    vkEnumeratePhysicalDevices(instance, &count, &physical);
    if (count == 0) return false;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queueInfo.queueCount = 1, queueInfo.pQueuePriorities = &priority;  // family 0 draws on the devices here
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    features13.dynamicRendering = features13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.pNext = &features13, deviceInfo.queueCreateInfoCount = 1, deviceInfo.pQueueCreateInfos = &queueInfo;
    if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) return false;
    vkGetDeviceQueue(device, 0, 0, &queue);
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool, allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &allocate, &cmd);
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device, &fenceInfo, nullptr, &fence);

    Image(0, VK_FORMAT_R16G16B16A16_SFLOAT, LoopWidth, LoopHeight, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
          VK_IMAGE_ASPECT_COLOR_BIT);
    Image(1, VK_FORMAT_D32_SFLOAT, LoopWidth, LoopHeight, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
          VK_IMAGE_ASPECT_DEPTH_BIT);
    Image(2, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    std::memcpy(Buffer(0, mesh.vertices.size() * sizeof(MeshVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT),
                mesh.vertices.data(), mesh.vertices.size() * sizeof(MeshVertex));
    std::memcpy(Buffer(1, mesh.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT), mesh.indices.data(),
                mesh.indices.size() * 4);
    const std::vector<float> uniforms = Uniforms();
    // The constants are a read-only storage block in the shaders, as the
    // device binds them.
    std::memcpy(Buffer(2, UniformBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT), uniforms.data(), UniformBytes);
    Buffer(3, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    indexCount = static_cast<uint32_t>(mesh.indices.size());

    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    vkCreateSampler(device, &samplerInfo, nullptr, &sampler);
    VkDescriptorSetLayoutBinding bindings[6] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr}};
    for (uint32_t i = 0; i < 4; ++i) {
      bindings[2 + i] = {2 + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 6, setInfo.pBindings = bindings;
    vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout);
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4}};
    VkDescriptorPoolCreateInfo poolSizes{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolSizes.maxSets = 1, poolSizes.poolSizeCount = 2, poolSizes.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &poolSizes, nullptr, &descriptorPool);
    VkDescriptorSetAllocateInfo setAllocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setAllocate.descriptorPool = descriptorPool, setAllocate.descriptorSetCount = 1, setAllocate.pSetLayouts = &setLayout;
    vkAllocateDescriptorSets(device, &setAllocate, &set);
    VkDescriptorBufferInfo uniform{buffers[2], 0, UniformBytes};
    VkDescriptorBufferInfo storage{buffers[3], 0, VK_WHOLE_SIZE};
    VkDescriptorImageInfo texture{sampler, views[2], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[6] = {};
    for (uint32_t i = 0; i < 6; ++i) {
      writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, i, 0, 1, bindings[i].descriptorType,
                   i >= 2 ? &texture : nullptr, i == 0 ? &uniform : i == 1 ? &storage : nullptr, nullptr};
    }
    vkUpdateDescriptorSets(device, 6, writes, 0, nullptr);
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1, layoutInfo.pSetLayouts = &setLayout;
    vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout);

    VkShaderModule modules[2];
    const std::pair<const uint32_t*, size_t> code[2] = {{kSpv_mesh_vert, sizeof(kSpv_mesh_vert)},
                                                         {kSpv_lit_frag, sizeof(kSpv_lit_frag)}};
    VkPipelineShaderStageCreateInfo stages[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
      VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
      info.codeSize = code[i].second, info.pCode = code[i].first;
      vkCreateShaderModule(device, &info, nullptr, &modules[i]);
      stages[i] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                   i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT, modules[i], "main", nullptr};
    }
    VkVertexInputBindingDescription binding{0, 40, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[5] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},   {3, 0, VK_FORMAT_R8G8B8A8_UINT, 32},
        {4, 0, VK_FORMAT_R8G8B8A8_UNORM, 36}};
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 1, input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 5, input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkViewport viewport{0, 0, float(LoopWidth), float(LoopHeight), 0, 1};
    VkRect2D scissor{{0, 0}, {LoopWidth, LoopHeight}};
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = 1, viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1, viewportState.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = depth.depthWriteEnable = VK_TRUE, depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    VkPipelineColorBlendAttachmentState blendAttachment{};
    blendAttachment.colorWriteMask = 0xf;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1, blend.pAttachments = &blendAttachment;
    const VkFormat colourFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1, rendering.pColorAttachmentFormats = &colourFormat;
    rendering.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering, info.stageCount = 2, info.pStages = stages, info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly, info.pViewportState = &viewportState, info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample, info.pDepthStencilState = &depth, info.pColorBlendState = &blend;
    info.layout = layout;
    const bool made = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) == VK_SUCCESS;
    for (VkShaderModule module : modules) vkDestroyShaderModule(device, module, nullptr);
    return made;
  }
  bool Frame(const std::vector<DrawRange>& ranges = {}) {
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &begin);
    if (first) {
      Barrier(images[2], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
              VK_IMAGE_ASPECT_COLOR_BIT);
      first = false;
    }
    Barrier(images[0], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    Barrier(images[1], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = views[0], colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR, colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = views[1], depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR, depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {LoopWidth, LoopHeight}}, rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1, rendering.pColorAttachments = &colour, rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &buffers[0], &offset);
    vkCmdBindIndexBuffer(cmd, buffers[1], 0, VK_INDEX_TYPE_UINT32);
    if (ranges.empty()) {
      vkCmdDrawIndexed(cmd, indexCount, 1, 0, 0, 0);
    } else {
      for (const DrawRange& range : ranges) vkCmdDrawIndexed(cmd, range.indexCount, 1, range.firstIndex, 0, 0);
    }
    vkCmdEndRendering(cmd);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1, submit.pCommandBuffers = &cmd;
    vkResetFences(device, 1, &fence);
    if (vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) return false;
    return vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  }
  ~BareLoop() {
    if (device == VK_NULL_HANDLE) {
      if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
      return;
    }
    vkDeviceWaitIdle(device);
    vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    vkDestroySampler(device, sampler, nullptr);
    for (VkBuffer buffer : buffers) vkDestroyBuffer(device, buffer, nullptr);
    for (VkImageView view : views) vkDestroyImageView(device, view, nullptr);
    for (VkImage image : images) vkDestroyImage(device, image, nullptr);
    for (VkDeviceMemory memory : memories) vkFreeMemory(device, memory, nullptr);
    vkDestroyFence(device, fence, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
  }
};

}  // namespace engine::bench

#pragma GCC diagnostic pop
