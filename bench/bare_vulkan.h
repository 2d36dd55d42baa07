/*
 * Gives a benchmark loop a small Vulkan setup with one frame in flight at a time. Open comes
 * first; Buffer, Image and Pipeline then make what the loop draws with. A frame is BeginRecording,
 * BeginDrawing, the loop's own draws and its own vkCmdEndRendering, then SubmitAndWait, which
 * returns once the device has finished, so the same command buffer can be recorded again. Buffers,
 * images, views and memory are listed and freed by the destructor, while pipelines belong to the
 * caller.
 */
#pragma once
// What the benchmarks' bare Vulkan loops share: an instance and device of
// their own with one queue, a command buffer and a fence, host-visible
// buffers and device-local images with views, layout barriers, one
// graphics pipeline maker over the mesh vertex layout, the frame submitted
// and waited for, and everything made freed in the end. Each loop adds its
// own descriptor sets, pipelines and recording.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::bench {

struct BareVulkan {
  // Null until Open makes them, which the destructor relies on after an Open that stopped halfway:
  // it checks the device and the instance, and Vulkan ignores a null pool or fence.
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  // These lists own what Allocate, Buffer and Image make, so a caller must not destroy a handle it
  // got from them.
  std::vector<VkDeviceMemory> memories;
  std::vector<VkBuffer> buffers;
  std::vector<VkImage> images;
  std::vector<VkImageView> views;

  BareVulkan() = default;
  // A copy would hold the same handles and destroy them a second time.
  BareVulkan(const BareVulkan&) = delete;
  BareVulkan& operator=(const BareVulkan&) = delete;

  // The instance, the first device with dynamic rendering and the second
  // synchronisation, its queue of family 0 (the one that draws on the
  // devices here), the command buffer and the fence.
  bool Open() {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instanceInfo.pApplicationInfo = &app;
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) return false;
    // Room for one device: with more present Vulkan still writes the first and reports
    // VK_INCOMPLETE, which is no failure here.
    uint32_t count = 1;
    vkEnumeratePhysicalDevices(instance, &count, &physical);
    if (count == 0) return false;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    // The queue family is left at 0 here and in the pool below, to match vkGetDeviceQueue; the
    // three must change together.
    queueInfo.queueCount = 1, queueInfo.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    features13.dynamicRendering = features13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.pNext = &features13, deviceInfo.queueCreateInfoCount = 1, deviceInfo.pQueueCreateInfos = &queueInfo;
    if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) return false;
    vkGetDeviceQueue(device, 0, 0, &queue);
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets BeginRecording reset the command buffer by itself, without its pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool, allocate.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &allocate, &cmd) != VK_SUCCESS) return false;
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    return vkCreateFence(device, &fenceInfo, nullptr, &fence) == VK_SUCCESS;
  }

  // Takes the lowest memory type that the resource allows and that has all the wanted properties.
  // `bits` holds one bit per type: with 0b0110, types 1 and 2 are tried and type 0 is passed over.
  uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags wanted) const {
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return 0;
  }
  // Each resource gets an allocation of its own, bound at offset 0, so no alignment has to be
  // worked out.
  VkDeviceMemory Allocate(VkMemoryRequirements needs, VkMemoryPropertyFlags wanted) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = needs.size;
    info.memoryTypeIndex = MemoryType(needs.memoryTypeBits, wanted);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkAllocateMemory(device, &info, nullptr, &memory);
    memories.push_back(memory);
    return memory;
  }
  // A host-visible buffer of `size` bytes, `bytes` copied in when given;
  // `mapped` receives where it is mapped.
  VkBuffer Buffer(const void* bytes, size_t size, VkBufferUsageFlags usage, void** mapped = nullptr) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan does not allow a buffer of 0 bytes, hence the minimum. Only `size` bytes are copied:
    // 12 bytes given make a 16-byte buffer whose last 4 are not set.
    info.size = std::max<size_t>(size, 16), info.usage = usage;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(device, &info, nullptr, &buffer);
    buffers.push_back(buffer);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, buffer, &needs);
    // Coherent memory needs no flush after the CPU writes to it. It stays mapped until it is
    // freed, so `mapped` can be written through every frame.
    VkDeviceMemory memory = Allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkBindBufferMemory(device, buffer, memory, 0);
    void* at = nullptr;
    vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &at);
    if (bytes != nullptr) std::memcpy(at, bytes, size);
    if (mapped != nullptr) *mapped = at;
    return buffer;
  }
  // Returns a view over all the levels; the image itself goes to `out`, since Barrier needs it.
  // The image starts in the undefined layout without contents, so a Barrier must come before its
  // first use.
  VkImageView Image(VkImage* out, VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                    VkImageAspectFlags aspect, uint32_t levels = 1) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D, info.format = format, info.extent = {w, h, 1};
    info.mipLevels = levels, info.arrayLayers = 1, info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = usage;
    vkCreateImage(device, &info, nullptr, out);
    images.push_back(*out);
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device, *out, &needs);
    vkBindImageMemory(device, *out, Allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0);
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = *out, view.viewType = VK_IMAGE_VIEW_TYPE_2D, view.format = format;
    view.subresourceRange = {aspect, 0, levels, 0, 1};
    VkImageView made = VK_NULL_HANDLE;
    vkCreateImageView(device, &view, nullptr, &made);
    views.push_back(made);
    return made;
  }
  // Records a layout change that waits for all earlier commands and holds back all later ones, so
  // callers need not name stages. `from` must be the image's present layout, or undefined when its
  // contents may be lost.
  void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect, uint32_t levels = 1) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from, barrier.newLayout = to, barrier.image = image;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.subresourceRange = {aspect, 0, levels, 0, 1};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1, dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
  }

  // What a graphics pipeline of a loop differs in.
  struct PipelineChoice {
    const uint32_t* vertex = nullptr;
    // In bytes, as Vulkan's codeSize wants, though the code is held in 32-bit words: 300 words are
    // 1,200 bytes.
    size_t vertexBytes = 0;
    const uint32_t* fragment = nullptr;
    size_t fragmentBytes = 0;
    bool mesh = true;  // the mesh vertex layout and a depth test; else a full-screen draw
    bool depthWrite = true;
    bool blend = false;  // alpha blending
    // Must match the format of the colour view drawn into.
    VkFormat colourFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    // The size is fixed in the pipeline, as no dynamic state is set: a target of another size
    // needs another pipeline.
    uint32_t width = 0;
    uint32_t height = 0;
    bool flipped = false;  // drawn upside down, as our device draws
  };
  // Returns null when creation fails. The caller destroys the pipeline before this object goes,
  // after Idle.
  VkPipeline Pipeline(VkPipelineLayout layout, const PipelineChoice& choice) {
    VkShaderModule modules[2] = {};
    const std::pair<const uint32_t*, size_t> code[2] = {{choice.vertex, choice.vertexBytes},
                                                         {choice.fragment, choice.fragmentBytes}};
    VkPipelineShaderStageCreateInfo stages[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
      VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
      info.codeSize = code[i].second, info.pCode = code[i].first;
      vkCreateShaderModule(device, &info, nullptr, &modules[i]);
      stages[i] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                   i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT, modules[i], "main", nullptr};
    }
    // A vertex is 40 bytes: float triples at 0 and 12, a float pair at 24, four bytes at 32 and
    // four at 36. Location 3 reaches the shader as unsigned integers, location 4 as floats scaled
    // to 0..1.
    VkVertexInputBindingDescription binding{0, 40, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[5] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},   {3, 0, VK_FORMAT_R8G8B8A8_UINT, 32},
        {4, 0, VK_FORMAT_R8G8B8A8_UNORM, 36}};
    // Stays empty without a mesh, so the vertex shader has to make its positions without vertex
    // buffers, for instance from the vertex index.
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    if (choice.mesh) {
      input.vertexBindingDescriptionCount = 1, input.pVertexBindingDescriptions = &binding;
      input.vertexAttributeDescriptionCount = 5, input.pVertexAttributeDescriptions = attributes;
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const float w = static_cast<float>(choice.width), h = static_cast<float>(choice.height);
    // A negative height turns the picture over: flipped with h = 720, clip y = -1 lands at 720 and
    // y = 1 at 0; unflipped it is the other way round.
    VkViewport viewport{0, choice.flipped ? h : 0.0f, w, choice.flipped ? -h : h, 0, 1};
    VkRect2D scissor{{0, 0}, {choice.width, choice.height}};
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = 1, viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1, viewportState.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // The zeroed cullMode means no culling, so the flip, which reverses the winding of triangles,
    // drops none of them.
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depthState{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // With the test off Vulkan writes no depth either, so `depthWrite` matters only for a mesh.
    depthState.depthTestEnable = choice.mesh ? VK_TRUE : VK_FALSE;
    depthState.depthWriteEnable = choice.depthWrite ? VK_TRUE : VK_FALSE;
    depthState.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    VkPipelineColorBlendAttachmentState blendAttachment{};
    blendAttachment.colorWriteMask = 0xf;
    if (choice.blend) {
      blendAttachment.blendEnable = VK_TRUE;
      // The source counts by its alpha and the target by the rest: 1.0 at alpha 0.25 over 0.5
      // gives 0.25 + 0.375 = 0.625.
      blendAttachment.srcColorBlendFactor = blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      blendAttachment.dstColorBlendFactor = blendAttachment.dstAlphaBlendFactor =
          VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    }
    VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blendState.attachmentCount = 1, blendState.pAttachments = &blendAttachment;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1, rendering.pColorAttachmentFormats = &choice.colourFormat;
    // A mesh pipeline therefore goes with a D32 depth view in BeginDrawing, and the other kind
    // with a null one.
    rendering.depthAttachmentFormat = choice.mesh ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_UNDEFINED;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering, info.stageCount = 2, info.pStages = stages, info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly, info.pViewportState = &viewportState, info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample, info.pDepthStencilState = &depthState, info.pColorBlendState = &blendState;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
      pipeline = VK_NULL_HANDLE;
    }
    // Vulkan needs the modules only while the pipeline is being created, so they can go whether
    // that succeeded or not.
    for (VkShaderModule module : modules) vkDestroyShaderModule(device, module, nullptr);
    return pipeline;
  }

  void BeginRecording() {
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &begin);
  }
  // Begins drawing into a colour target (cleared when `clear`) and a depth
  // target cleared to 1 (none when its view is null), both taken from an
  // undefined layout: a frame keeps nothing of the one before.
  void BeginDrawing(VkImage colourImage, VkImageView colour, VkImage depthImage, VkImageView depth, uint32_t width,
                    uint32_t height, bool clear = true) {
    // The layout changes are recorded before the rendering begins, as image layouts cannot be
    // changed inside it.
    Barrier(colourImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    if (depth != VK_NULL_HANDLE) {
      Barrier(depthImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    }
    VkRenderingAttachmentInfo colourTarget{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colourTarget.imageView = colour, colourTarget.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Without a clear the old pixels are undefined, so the draws must cover the whole target. The
    // clear colour is left at zero in all four channels.
    colourTarget.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colourTarget.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo depthTarget{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depthTarget.imageView = depth, depthTarget.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depthTarget.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR, depthTarget.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depthTarget.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}}, rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1, rendering.pColorAttachments = &colourTarget;
    rendering.pDepthAttachment = depth != VK_NULL_HANDLE ? &depthTarget : nullptr;
    vkCmdBeginRendering(cmd, &rendering);
  }

  // Ends the recording, submits it and waits for it to finish.
  bool SubmitAndWait() {
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1, submit.pCommandBuffers = &cmd;
    // A fence still signalled from the last frame may not be submitted again, so it is reset
    // first. After a failed submit it would never signal, and waiting without a limit would hang,
    // hence the early return.
    vkResetFences(device, 1, &fence);
    if (vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) return false;
    return vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  }

  // A loop destroys what it made itself first (waiting for the device
  // with Idle), then this frees the rest.
  bool Idle() {
    // False means there is no device, and so nothing of the loop's own to destroy.
    if (device == VK_NULL_HANDLE) return false;
    vkDeviceWaitIdle(device);
    return true;
  }
  ~BareVulkan() {
    if (device != VK_NULL_HANDLE) {
      // Nothing may be destroyed while the device still uses it. Views go before their images, and
      // memory after all that is bound to it; destroying the pool frees the command buffer too.
      vkDeviceWaitIdle(device);
      for (VkBuffer buffer : buffers) vkDestroyBuffer(device, buffer, nullptr);
      for (VkImageView view : views) vkDestroyImageView(device, view, nullptr);
      for (VkImage image : images) vkDestroyImage(device, image, nullptr);
      for (VkDeviceMemory memory : memories) vkFreeMemory(device, memory, nullptr);
      vkDestroyFence(device, fence, nullptr);
      vkDestroyCommandPool(device, pool, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  }
};

}  // namespace engine::bench

#pragma GCC diagnostic pop
