// Graphics and compute pipelines from SPIR-V and a state word.
#include "platform/render/vulkan/device_state.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "engine/log.h"
#include "platform/render/vulkan/spirv_blocks.h"

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

namespace {

// The constants block (set 0, binding 0) of each stage, as its SPIR-V lays
// it out: the pipeline's reads reach as far as the farthest stage's.
// (A block longer than that is taken: several shaders read the starts of
// one C++ block, and the twins' exact sizes are checked against the
// shaders' declarations where they are written.)
void ReflectConstants(Pipeline* pipeline, const uint32_t* code, size_t bytes) {
  uint32_t read = 0;
  std::string name;
  // A stage without a constants block leaves the pipeline's values as the other stage set them.
  if (!ConstantsBlockOf(code, bytes, &read, &name)) return;
  // The farther reach wins and brings its name along. A vertex stage reading 64 bytes and a
  // fragment stage reading 80 give 80 and the fragment's name; had the fragment read 48, both
  // values would stay the vertex stage's. The empty-name test lets a first block be named even
  // when its reach is 0.
  if (read > pipeline->constantsRead || pipeline->constantsName.empty()) {
    pipeline->constantsRead = read > pipeline->constantsRead ? read : pipeline->constantsRead;
    pipeline->constantsName = name;
  }
}

}  // namespace

bool ConstantsFit(VulkanDevice& device, Pipeline& pipeline, bool set, uint64_t size) {
  const uint64_t need = pipeline.constantsRead;
  // A pipeline that reads no constants passes even when none were given. With a need of 80, a
  // block of 80 or 256 bytes passes, while one of 64, or none at all, is refused.
  if (need == 0 || (set && size >= need)) return true;
  const std::string message = BlockRefusalText(set, size, need, pipeline.constantsName);
  {
    std::lock_guard<std::mutex> hold(device.s_->refusalLock);
    // Only the first refusal keeps its text; later ones just raise the count. Both change under
    // one lock, so a reader that sees a count of 1 can also fetch the message.
    if (device.blockRefusals_++ == 0) device.firstBlockRefusal_ = message;
  }
  // The exchange returns the old flag, so when several threads refuse the same pipeline at once
  // just one of them logs. Being atomic, it needs no lock, and the logging stays outside the held
  // section.
  if (!pipeline.refusalLogged.exchange(true)) LogDirect(0, 5, "render", "ConstantsFit", "%s", message.c_str());
  return false;
}

int32_t VulkanDevice::BlockRefusals() const {
  std::lock_guard<std::mutex> hold(s_->refusalLock);
  return blockRefusals_;
}

std::string VulkanDevice::FirstBlockRefusal() const {
  // The returned string is copied while the lock is held, so a refusal on another thread cannot
  // change it midway.
  std::lock_guard<std::mutex> hold(s_->refusalLock);
  return firstBlockRefusal_;
}

// Turns the state word and formats into Vulkan records on the stack, which must all live until the
// create call reads them through `info`. The caller gets an owning pointer, to be given back
// through DoDestroyPipeline, or null on failure.
Pipeline* VulkanDevice::DoCreatePipeline(const PipelineDesc& desc) {
  State& s = *s_;
  // Zero colour targets are allowed (a depth-only pass). The limit of 4 is the size of the blend
  // and format arrays below.
  if (lost_ || desc.vertexCode == nullptr || desc.vertexBytes == 0 || desc.colourCount < 0 || desc.colourCount > 4)
    return nullptr;
  auto module = [&](const uint32_t* code, size_t bytes) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule result = VK_NULL_HANDLE;
    vkCreateShaderModule(s.device, &info, nullptr, &result);
    return result;
  };
  VkShaderModule vertex = module(desc.vertexCode, desc.vertexBytes);
  // Leaving out the fragment code is a valid request, for passes that write depth or stencil
  // alone.
  VkShaderModule fragment =
      desc.fragmentCode != nullptr ? module(desc.fragmentCode, desc.fragmentBytes) : VK_NULL_HANDLE;
  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";

  const uint32_t word = desc.stateWord;
  // The stride is the sum of the attributes below: 12 + 12 + 8 + 4 + 4 = 40 bytes, each offset
  // being the sum of the sizes before it. Attribute 3 reaches the shader as whole numbers 0 to
  // 255, attribute 4 scaled to 0 to 1. A change to the vertex record has to be made here too.
  VkVertexInputBindingDescription binding{0, 40, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attributes[5] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
      {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},    {3, 0, VK_FORMAT_R8G8B8A8_UINT, 32},
      {4, 0, VK_FORMAT_R8G8B8A8_UNORM, 36}};
  VkVertexInputBindingDescription screenBinding{0, 16, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription screenAttribute{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  // Mesh input wins if both bits are set. With neither, no vertex buffer is described and the
  // vertex shader has to make its positions by itself, for instance from the vertex index.
  if ((word & state::MeshInput) != 0) {
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 5;
    input.pVertexAttributeDescriptions = attributes;
  } else if ((word & state::ScreenInput) != 0) {
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &screenBinding;
    input.vertexAttributeDescriptionCount = 1;
    input.pVertexAttributeDescriptions = &screenAttribute;
  }
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // Only the counts are fixed here; the rectangles are dynamic state and must be set in the
  // command buffer before a draw.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Back-face culling wins when both bits are set.
  raster.cullMode = (word & state::CullBack) != 0    ? VK_CULL_MODE_BACK_BIT
                    : (word & state::CullFront) != 0 ? VK_CULL_MODE_FRONT_BIT
                                                     : VK_CULL_MODE_NONE;
  // The scene's convention: clockwise fronts (seen through a flipped
  // viewport they turn anticlockwise).
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  // The one bias value serves as both the constant and the slope factor, so surfaces seen edge-on
  // are pushed further than those facing the view.
  if (desc.depthBias != 0.0f) {
    raster.depthBiasEnable = VK_TRUE;
    raster.depthBiasConstantFactor = desc.depthBias;
    raster.depthBiasSlopeFactor = desc.depthBias;
  }
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = (word & state::DepthTest) != 0 ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = (word & state::DepthWrite) != 0 ? VK_TRUE : VK_FALSE;
  // Equal depth passes, so geometry drawn again at the same positions is not rejected by its own
  // earlier depth.
  depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  // The field holds a comparison number, where 0 means no stencil test at all. The numbers without
  // a comparison of their own map to ALWAYS, so the table covers every value of three bits.
  if (const uint32_t test = (word & state::StencilTestMask) >> 12; test != 0) {
    // The reference is the first operand: "less" passes where it is below
    // what is there.
    static constexpr VkCompareOp Compares[8] = {VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_EQUAL,
                                                VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER,
                                                VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_ALWAYS};
    // Indexed by the operation field: 0 keeps the stored value, 1 writes the reference, 2 and 3
    // count up and down. The counts wrap in 8 bits, 255 going to 0 and 0 to 255, so matching
    // increments and decrements cancel in any order.
    static constexpr VkStencilOp Passes[4] = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE,
                                              VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP};
    depth.stencilTestEnable = VK_TRUE;
    VkStencilOpState face{};
    // The stored value changes only where a fragment passes both the stencil and the depth test.
    face.failOp = VK_STENCIL_OP_KEEP;
    face.depthFailOp = VK_STENCIL_OP_KEEP;
    face.passOp = Passes[(word & state::StencilOpMask) >> 15];
    face.compareOp = Compares[test];
    // Both faces get the same state, so the winding does not affect the stencil. The masks and
    // reference stay zero here because the dynamic values replace them.
    depth.front = face;
    depth.back = face;
  }
  VkPipelineColorBlendAttachmentState blends[4] = {};
  for (int32_t i = 0; i < desc.colourCount; ++i) {
    VkPipelineColorBlendAttachmentState& blend = blends[i];
    // NoColour keeps the targets attached but writes no channel, so the pipeline still matches the
    // pass's formats.
    blend.colorWriteMask = (word & state::NoColour) != 0 ? 0u : 0xfu;
    const uint32_t mode = word & state::BlendMask;
    // The blend operations count only while the plain blend mode is 0; a nonzero mode takes the
    // path after this block.
    if (const uint32_t op = word & state::BlendOpMask; mode == 0 && op != 0) {
      blend.blendEnable = VK_TRUE;
      blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
      // The base is "over" with colour already multiplied by alpha: 0.25 at alpha 0.5 over 0.8
      // gives 0.25 + 0.8 * 0.5 = 0.65. The cases below change the colour part only, so alpha
      // gathers the same way for all of them.
      blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      switch (op) {
        // Gives source * target + target * (1 - alpha): an opaque 0.5 over 0.8 gives 0.4, and a
        // fully clear source leaves the target as it was.
        case state::BlendMultiply: blend.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR; break;
        // Vulkan ignores the blend factors for MAX and MIN, so the raw source and target colours
        // are compared.
        case state::BlendLighten: blend.colorBlendOp = VK_BLEND_OP_MAX; break;
        case state::BlendDarken: blend.colorBlendOp = VK_BLEND_OP_MIN; break;
        case state::BlendSubtract:
          // Reverse subtract is target minus source, 0.8 - 0.3 = 0.5. The target's factor must be
          // ONE, or alpha would darken it a second time.
          blend.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
          blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
          break;
        // An opaque white source gives 1 - target, so 0.8 becomes 0.2.
        case state::BlendInvert: blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR; break;
        default: break;
      }
      continue;
    }
    // Blending stays off and the source replaces the target, still under the write mask set above.
    if (mode == 0) continue;
    blend.blendEnable = VK_TRUE;
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    // Only BlendAlpha multiplies the colour by its alpha here; the other modes take the source as
    // it is.
    blend.srcColorBlendFactor = mode == state::BlendAlpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = mode == state::BlendAdd ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    // Alpha is not multiplied by itself: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, the true
    // combined coverage.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = mode == state::BlendAdd ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  }
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<uint32_t>(desc.colourCount);
  blend.pAttachments = blends;
  // The stencil values are dynamic in every pipeline, so that one without a
  // stencil test never disturbs them for the next one.
  const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                     VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                                     VK_DYNAMIC_STATE_STENCIL_WRITE_MASK};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 5;
  dynamic.pDynamicStates = dynamics;
  VkFormat colourFormats[4] = {};
  for (int32_t i = 0; i < desc.colourCount; ++i) colourFormats[i] = ToVk(desc.colourFormats[i]);
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<uint32_t>(desc.colourCount);
  rendering.pColorAttachmentFormats = colourFormats;
  rendering.depthAttachmentFormat = desc.hasDepth ? ToVk(desc.depthFormat) : VK_FORMAT_UNDEFINED;
  // A depth-stencil image is one attachment format for both aspects, so the stencil repeats the
  // depth's format.
  rendering.stencilAttachmentFormat =
      desc.hasDepth && HasStencil(desc.depthFormat) ? rendering.depthAttachmentFormat : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // Dynamic rendering: the attachment formats chained here stand in for a render pass object, and
  // must match those of the pass the pipeline is drawn in.
  info.pNext = &rendering;
  // With a count of 1 the second stage record, whose module is null, is never read.
  info.stageCount = fragment != VK_NULL_HANDLE ? 2 : 1;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  // Graphics and compute pipelines share one layout, so the same descriptor pushes fit every
  // pipeline.
  info.layout = s.layout;
  auto pipeline = std::make_unique<Pipeline>();
  // A fragment shader that was asked for but has no module fails the whole pipeline, rather than
  // quietly making a depth-only one.
  const VkResult result =
      vertex != VK_NULL_HANDLE && (desc.fragmentCode == nullptr || fragment != VK_NULL_HANDLE)
          ? vkCreateGraphicsPipelines(s.device, s.pipelineCache, 1, &info, nullptr, &pipeline->pipeline)
          : VK_ERROR_INITIALIZATION_FAILED;
  // Modules are needed only during creation, so they go at once, whether it succeeded or not.
  vkDestroyShaderModule(s.device, vertex, nullptr);
  if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(s.device, fragment, nullptr);
  if (result != VK_SUCCESS) return nullptr;
  pipeline->stateWord = word;
  ReflectConstants(pipeline.get(), desc.vertexCode, desc.vertexBytes);
  ReflectConstants(pipeline.get(), desc.fragmentCode, desc.fragmentBytes);
  return pipeline.release();
}

Pipeline* VulkanDevice::DoCreateComputePipeline(const uint32_t* code, size_t bytes) {
  State& s = *s_;
  // SPIR-V is a stream of 32-bit words, so a size that is not a multiple of 4 cannot be a whole
  // module.
  if (lost_ || code == nullptr || bytes == 0 || bytes % 4 != 0) return nullptr;
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  moduleInfo.codeSize = bytes;
  moduleInfo.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(s.device, &moduleInfo, nullptr, &module) != VK_SUCCESS) return nullptr;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = s.layout;
  auto pipeline = std::make_unique<Pipeline>();
  const VkResult result = vkCreateComputePipelines(s.device, s.pipelineCache, 1, &info, nullptr, &pipeline->pipeline);
  vkDestroyShaderModule(s.device, module, nullptr);
  if (result != VK_SUCCESS) return nullptr;
  pipeline->compute = true;
  ReflectConstants(pipeline.get(), code, bytes);
  return pipeline.release();
}

void VulkanDevice::DoDestroyPipeline(Pipeline* pipeline) {
  if (pipeline == nullptr) return;
  State& s = *s_;
  // The GPU may still run commands that use the pipeline, so it is queued on the context and freed
  // after that context's fence. The current bindings are cleared so that no later draw or dispatch
  // picks it up.
  if (FrameContext* context = DoomTarget(); context != nullptr) {
    context->doomedPipelines.push_back(pipeline);
    if (s.pipeline == pipeline) s.pipeline = nullptr;
    if (s.compute == pipeline) s.compute = nullptr;
    return;
  }
  vkDestroyPipeline(s.device, pipeline->pipeline, nullptr);
  delete pipeline;
}

}  // namespace engine::platform::gpu
