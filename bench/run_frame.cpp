// The run's own start-world frame drawn again, through our device and
// through a bare Vulkan loop, in one program. The program first runs the
// whole game headless (the settings file of GAME_SETTINGS, run/settings.txt
// when unset; start it from the tree's root) for CaptureFrame frames and
// keeps that frame's view and meshes as the run handed them to the scene
// renderer. Then, at 1280x720 (our device keeps its frames in flight, the
// time taken until the last has finished; the bare loop waits for each):
//   OurDeviceRunFrame       the scene renderer's frame of them as the run's
//                           view asks (shadow map, depth pre-pass, lit pass,
//                           fog, composition with the full-view passes); the
//                           run's effects and UI are not part of it
//   OurDeviceRunFrameWithViews  the same with two views beside it at
//                           half the size, each from an eye of its own (as
//                           the run's view 1 on the frames it writes)
//   OurDeviceLitToneMap     the same renderer with one lit pass and the tone
//                           map alone (no shadow, pre-pass, fog or full-view
//                           pass): the bare loop's work
//   BareVulkanLitToneMap    the same meshes, constants and shaders with
//                           nothing between the program and Vulkan: a lit
//                           pass into RGBA16F with 32-bit depth (opaque
//                           meshes, then the transparent ones back to front,
//                           blended), then the tone map into RGBA8
// and prints the ratios to the bare loop and the load average. Beside them
// it prints the game's full frame: the run's own frames as the program drew
// them in that run (its effects, decals, particles and flares, its UI, the
// mirror view the UI shows, view 1 on the frames written, and everything
// else the frame does), timed from one frame's drawing to the next over the frames after
// the first quarter, with the GPU time of the run's pass groups, and its
// ratio to the bare loop.
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bare_vulkan.h"
#include "core/globals/command_registry.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "render/scenedraw/run_frames.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "render/shaders/lit_frag.spv.h"
#include "render/shaders/mesh_vert.spv.h"
#include "render/shaders/tonemap_frag.spv.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace engine;
namespace gpu = engine::platform::gpu;
constexpr int32_t Width = 1280;
constexpr int32_t Height = 720;
// Far enough into the run that its world, characters and camera have
// settled (--frame=N picks another).
uint64_t CaptureFrame = 120;
// The rounds of the full frame against the bare loop: the bare loop's
// frames, then a run of the program of TimedFrames frames (--rounds=N).
int32_t Rounds = 3;
constexpr int32_t BareFrames = 30;
constexpr uint64_t TimedFrames = 100;

SceneView g_view;
std::vector<SceneMesh> g_meshes;
uint64_t g_framesSeen = 0;
// When each of the run's frames came to its drawing, and the run's GPU
// report as it stood at the captured frame.
std::vector<std::chrono::steady_clock::time_point> g_frameStarts;
std::vector<double> g_frameCpu;  // the process's processor time then, in ms

// The processor time of every thread of the process (the driver's
// rasteriser threads among them), in ms: the frame's work, which the
// machine's load moves far less than its wall time.
double ProcessCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}
GpuFrameReport g_runReport;

bool g_capturing = true;  // the first run's; the timed runs after it keep nothing

void Capture(const SceneView& view, const std::vector<SceneMesh>& meshes) {
  g_frameStarts.push_back(std::chrono::steady_clock::now());
  g_frameCpu.push_back(ProcessCpuMilliseconds());
  // The frames before this one, by pass group.
  if (const GpuFrameReport* report = GpuFrames()) g_runReport = *report;
  if (++g_framesSeen != CaptureFrame || !g_capturing) return;
  g_view = view;
  g_meshes = meshes;
}

// The middle of `values` (the upper of the two middle ones), 0 for none.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The run's full frame: milliseconds from one frame's drawing to the next,
// averaged over the frames after the first quarter (start-up, first
// uploads and the driver's compiles lie before).
// `medianMs`: the median of those frames' times, which a few long frames
// (a stall of the shared machine) do not move.
double RunFrameMilliseconds(size_t* from, size_t* to, double* cpuMs, double* medianMs) {
  *to = g_frameStarts.size();
  *from = std::max<size_t>(*to / 4, 1);
  if (*to < *from + 2) return 0.0;
  const double frames = static_cast<double>(*to - 1 - *from);
  *cpuMs = (g_frameCpu[*to - 1] - g_frameCpu[*from]) / frames;
  std::vector<double> each;
  for (size_t i = *from; i + 1 < *to; ++i) {
    each.push_back(std::chrono::duration<double, std::milli>(g_frameStarts[i + 1] - g_frameStarts[i]).count());
  }
  *medianMs = Median(std::move(each));
  return std::chrono::duration<double, std::milli>(g_frameStarts[*to - 1] - g_frameStarts[*from]).count() / frames;
}

// The lit pass and tone map alone, as the bare loop draws.
SceneView LitAndToneMap(const SceneView& view) {
  SceneView plain = view;
  plain.passes = OpaquePass | TransparentPass | CompositionPass;
  plain.shadows = false;
  plain.fogDensity = 0.0f;
  plain.post.clear();
  return plain;
}

// The scene renderer's per-draw block (scene_constants.glsl).
struct Block {
  float viewProjection[16];
  float world[16];
  float lightViewProjection[16];
  float baseColour[4];
  float cameraPosition[4];
  float sunDirection[4];
  float sunColour[4];
  float ambient[4];
  float params[4];
  int32_t counts[4];
  float lights[SceneRenderer::MaxLights][12];
};

struct PostBlock {  // tonemap.frag's
  float exposure[4];
  float background[4];
  float passes[8][4];
};

void Store(float* out, const Float3& v, float w) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = w; }

// ---------------------------------------------------------------------------

struct BareSceneLoop : bench::BareVulkan {
  struct Mesh {
    VkBuffer vertices = VK_NULL_HANDLE;
    VkBuffer indices = VK_NULL_HANDLE;
    uint32_t indexCount = 0;
    uint32_t block = 0;  // its constants' offset
    VkImageView texture = VK_NULL_HANDLE;  // null: the white texel
    VkDescriptorSet set = VK_NULL_HANDLE;
    bool transparent = false;
    float distance = 0.0f;
  };
  VkImageView lit = VK_NULL_HANDLE, depth = VK_NULL_HANDLE, output = VK_NULL_HANDLE, white = VK_NULL_HANDLE;
  VkImage litImage = VK_NULL_HANDLE, depthImage = VK_NULL_HANDLE, outputImage = VK_NULL_HANDLE,
          whiteImage = VK_NULL_HANDLE;
  VkSampler linear = VK_NULL_HANDLE, nearest = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  VkDescriptorSet toneSet = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline opaque = VK_NULL_HANDLE, transparent = VK_NULL_HANDLE, toneMap = VK_NULL_HANDLE;
  std::vector<Mesh> meshes;
  bool first = true;

  // The mesh's texture as the scene renderer makes it, its levels copied
  // in through a staging buffer before the first frame.
  VkImageView Texture(const MeshTexture& t) {
    const VkFormat format = t.format == 1   ? VK_FORMAT_BC1_RGBA_UNORM_BLOCK
                            : t.format == 3 ? VK_FORMAT_BC3_UNORM_BLOCK
                            : t.format == 7 ? VK_FORMAT_BC7_UNORM_BLOCK
                                            : VK_FORMAT_R8G8B8A8_UNORM;
    const uint32_t levels = static_cast<uint32_t>(t.levels.size());
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = Image(&image, format, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height),
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                             levels);
    std::vector<uint8_t> bytes;
    std::vector<VkBufferImageCopy> copies;
    for (uint32_t level = 0; level < levels; ++level) {
      VkBufferImageCopy copy{};
      copy.bufferOffset = bytes.size();
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
      copy.imageExtent = {std::max(1u, static_cast<uint32_t>(t.width) >> level),
                          std::max(1u, static_cast<uint32_t>(t.height) >> level), 1};
      copies.push_back(copy);
      bytes.insert(bytes.end(), t.levels[level].begin(), t.levels[level].end());
      bytes.resize((bytes.size() + 15) / 16 * 16);
    }
    const VkBuffer staging = Buffer(bytes.data(), bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    uploads.push_back([=, this] {
      Barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, levels);
      vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<uint32_t>(copies.size()), copies.data());
      Barrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
              VK_IMAGE_ASPECT_COLOR_BIT, levels);
    });
    return view;
  }
  std::vector<std::function<void()>> uploads;  // recorded into the first frame
  // As our device draws them: flipped, so the same triangles cover the
  // same pixels.
  VkPipeline Pipeline(const uint32_t* vertex, size_t vertexBytes, const uint32_t* fragment, size_t fragmentBytes,
                      bool mesh, bool depthWrite, bool blend) {
    PipelineChoice choice;
    choice.vertex = vertex, choice.vertexBytes = vertexBytes, choice.fragment = fragment;
    choice.fragmentBytes = fragmentBytes, choice.mesh = mesh, choice.depthWrite = depthWrite, choice.blend = blend;
    choice.colourFormat = mesh ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R8G8B8A8_UNORM;
    choice.width = Width, choice.height = Height, choice.flipped = true;
    return BareVulkan::Pipeline(layout, choice);
  }

  bool Start(const SceneView& view, const std::vector<SceneMesh>& scene) {
    if (!Open()) return false;
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    const VkDeviceSize stride =
        (sizeof(Block) + properties.limits.minStorageBufferOffsetAlignment - 1) /
        properties.limits.minStorageBufferOffsetAlignment * properties.limits.minStorageBufferOffsetAlignment;

    lit = Image(&litImage, VK_FORMAT_R16G16B16A16_SFLOAT, Width, Height,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    depth = Image(&depthImage, VK_FORMAT_D32_SFLOAT, Width, Height, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_DEPTH_BIT);
    output = Image(&outputImage, VK_FORMAT_R8G8B8A8_UNORM, Width, Height, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                   VK_IMAGE_ASPECT_COLOR_BIT);
    white = Image(&whiteImage, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);

    // The meshes, their textures and their constants as the scene renderer
    // makes them.
    Matrix4 viewProjection;
    Matrix4::Multiply(&viewProjection, view.view, view.projection);
    std::vector<uint8_t> blocks;
    std::vector<Matrix4> skin;
    for (const SceneMesh& item : scene) {
      // A mesh outside the view goes to the shadow map only, which this lit pass has none of.
      if (item.streams == nullptr || item.streams->indices.empty() || !item.inView) continue;
      const MeshStreams& s = *item.streams;
      Block block{};
      std::memcpy(block.viewProjection, viewProjection.m, 64);
      std::memcpy(block.world, item.world.m, 64);
      std::memcpy(block.lightViewProjection, Matrix4::Identity().m, 64);
      std::memcpy(block.baseColour, s.baseColour, 16);
      Store(block.cameraPosition, view.cameraPosition, s.roughness);
      Store(block.sunDirection, view.sunDirection, 0.0f);
      Store(block.sunColour, view.sunColour, 0.0f);
      Store(block.ambient, view.ambient, 0.0f);
      const int32_t lights = std::min<int32_t>(static_cast<int32_t>(view.lights.size()), SceneRenderer::MaxLights);
      for (int32_t i = 0; i < lights; ++i) {
        const SceneLight& light = view.lights[static_cast<size_t>(i)];
        Store(block.lights[i], light.position, light.range);
        Store(block.lights[i] + 4, light.direction, light.spot ? light.outerCosine : -2.0f);
        Store(block.lights[i] + 8, light.colour, light.innerCosine);
      }
      block.params[2] = static_cast<float>(lights);
      block.params[1] = s.texture != nullptr ? 1.0f : 0.0f;
      if (s.Skinned() && !item.skin.empty()) {
        block.params[0] = 1.0f;
        block.counts[0] = static_cast<int32_t>(skin.size());
        const size_t bones = std::min<size_t>(item.skin.size(), SceneRenderer::MaxBones);
        skin.insert(skin.end(), item.skin.begin(), item.skin.begin() + static_cast<std::ptrdiff_t>(bones));
        skin.resize(skin.size() + (SceneRenderer::MaxBones - bones), item.skin.front());
      }
      Mesh mesh;
      mesh.vertices = Buffer(s.vertices.data(), s.vertices.size() * sizeof(MeshVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
      mesh.indices = Buffer(s.indices.data(), s.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
      mesh.indexCount = static_cast<uint32_t>(s.indices.size());
      if (s.texture != nullptr && !s.texture->levels.empty()) mesh.texture = Texture(*s.texture);
      mesh.block = static_cast<uint32_t>(blocks.size());
      mesh.transparent = s.baseColour[3] < 1.0f;
      const Float3 at = item.world.GetTranslation() - view.cameraPosition;
      mesh.distance = at.x * at.x + at.y * at.y + at.z * at.z;
      blocks.resize(blocks.size() + stride);
      std::memcpy(blocks.data() + mesh.block, &block, sizeof(block));
      meshes.push_back(mesh);
    }
    std::stable_partition(meshes.begin(), meshes.end(), [](const Mesh& m) { return !m.transparent; });
    auto firstTransparent = std::find_if(meshes.begin(), meshes.end(), [](const Mesh& m) { return m.transparent; });
    std::sort(firstTransparent, meshes.end(), [](const Mesh& a, const Mesh& b) { return a.distance > b.distance; });
    const VkBuffer constants = Buffer(blocks.data(), blocks.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    if (skin.empty()) skin.push_back(Matrix4::Identity());
    const VkBuffer bones = Buffer(skin.data(), skin.size() * sizeof(Matrix4), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    PostBlock post{};
    post.exposure[0] = view.exposure;
    post.exposure[1] = post.exposure[2] = view.toneMap ? 1.0f : 0.0f;
    std::memcpy(post.background, view.background, sizeof(post.background));
    const VkBuffer postBuffer = Buffer(&post, sizeof(post), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);

    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Our device's two samplers: linear with mipmaps and repeat, nearest
    // and clamped.
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.maxLod = VK_LOD_CLAMP_NONE;
    vkCreateSampler(device, &samplerInfo, nullptr, &linear);
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_NEAREST;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    vkCreateSampler(device, &samplerInfo, nullptr, &nearest);
    // One set layout for both passes, as our device has: 0 the constants
    // (a range of one buffer per draw), 1 the skin matrices, 2 to 5 images.
    VkDescriptorSetLayoutBinding bindings[6] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr}};
    for (uint32_t i = 0; i < 4; ++i) {
      bindings[2 + i] = {2 + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 6, setInfo.pBindings = bindings;
    vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout);
    // A set for each mesh (its texture at binding 2) and one for the tone map.
    const uint32_t setCount = static_cast<uint32_t>(meshes.size()) + 1;
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, setCount},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, setCount},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4 * setCount}};
    VkDescriptorPoolCreateInfo poolSizes{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolSizes.maxSets = setCount, poolSizes.poolSizeCount = 3, poolSizes.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &poolSizes, nullptr, &descriptorPool);
    const std::vector<VkDescriptorSetLayout> layouts(setCount, setLayout);
    std::vector<VkDescriptorSet> sets(setCount);
    VkDescriptorSetAllocateInfo setAllocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setAllocate.descriptorPool = descriptorPool, setAllocate.descriptorSetCount = setCount;
    setAllocate.pSetLayouts = layouts.data();
    vkAllocateDescriptorSets(device, &setAllocate, sets.data());
    toneSet = sets.back();
    for (uint32_t i = 0; i < setCount; ++i) {
      const bool tone = i + 1 == setCount;
      if (!tone) meshes[i].set = sets[i];
      const VkDescriptorBufferInfo block{tone ? postBuffer : constants, 0, tone ? sizeof(post) : sizeof(Block)};
      const VkDescriptorBufferInfo skinning{bones, 0, VK_WHOLE_SIZE};
      const VkDescriptorImageInfo texel{linear, white, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      const VkDescriptorImageInfo own{linear, !tone && meshes[i].texture != VK_NULL_HANDLE ? meshes[i].texture : white,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      const VkDescriptorImageInfo scene{nearest, lit, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      VkWriteDescriptorSet writes[6] = {};
      for (uint32_t b = 0; b < 6; ++b) {
        const VkDescriptorImageInfo* image = b == 5 && tone ? &scene : b == 2 ? &own : &texel;
        writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, sets[i], b, 0, 1, bindings[b].descriptorType,
                     b >= 2 ? image : nullptr, b == 0 ? &block : b == 1 ? &skinning : nullptr, nullptr};
      }
      vkUpdateDescriptorSets(device, 6, writes, 0, nullptr);
    }
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1, layoutInfo.pSetLayouts = &setLayout;
    vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout);
    opaque = Pipeline(kSpv_mesh_vert, sizeof(kSpv_mesh_vert), kSpv_lit_frag, sizeof(kSpv_lit_frag), true, true, false);
    transparent =
        Pipeline(kSpv_mesh_vert, sizeof(kSpv_mesh_vert), kSpv_lit_frag, sizeof(kSpv_lit_frag), true, false, true);
    toneMap = Pipeline(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_tonemap_frag, sizeof(kSpv_tonemap_frag),
                       false, false, false);
    return opaque != VK_NULL_HANDLE && transparent != VK_NULL_HANDLE && toneMap != VK_NULL_HANDLE;
  }

  bool Frame() {
    BeginRecording();
    if (first) {
      Barrier(whiteImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
      for (const std::function<void()>& upload : uploads) upload();
      first = false;
    }
    BeginDrawing(litImage, lit, depthImage, depth, Width, Height);
    VkPipeline bound = VK_NULL_HANDLE;
    for (const Mesh& mesh : meshes) {
      const VkPipeline wanted = mesh.transparent ? transparent : opaque;
      if (wanted != bound) vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, bound = wanted);
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &mesh.set, 1, &mesh.block);
      const VkDeviceSize offset = 0;
      vkCmdBindVertexBuffers(cmd, 0, 1, &mesh.vertices, &offset);
      vkCmdBindIndexBuffer(cmd, mesh.indices, 0, VK_INDEX_TYPE_UINT32);
      vkCmdDrawIndexed(cmd, mesh.indexCount, 1, 0, 0, 0);
    }
    vkCmdEndRendering(cmd);
    Barrier(litImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_IMAGE_ASPECT_COLOR_BIT);
    BeginDrawing(outputImage, output, VK_NULL_HANDLE, VK_NULL_HANDLE, Width, Height, false);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, toneMap);
    const uint32_t zero = 0;
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &toneSet, 1, &zero);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
    return SubmitAndWait();
  }

  ~BareSceneLoop() {
    if (!Idle()) return;
    for (VkPipeline pipeline : {opaque, transparent, toneMap}) vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    vkDestroySampler(device, linear, nullptr);
    vkDestroySampler(device, nearest, nullptr);
  }
};

// ---------------------------------------------------------------------------

double g_fullMs = 0.0, g_plainMs = 0.0, g_bareMs = 0.0, g_viewsMs = 0.0;

// Milliseconds a frame over the benchmark's iterations, after one frame
// that warms the driver's caches.
template <class DrawOne, class Finish>
void Time(benchmark::State& state, double* perFrame, DrawOne&& draw, Finish&& finish) {
  if (!draw()) {
    state.SkipWithError("the frame was refused");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    if (!draw()) state.SkipWithError("the frame was refused");
    ++frames;
  }
  finish();
  *perFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(std::max<int64_t>(frames, 1));
}

// With `extraViews` views beside the main one at half its size each (as
// the run draws view 1 on the frames it writes), from an eye half a metre
// to the main camera's right: what a view costs hardly depends on where
// its camera is, and one from the main view's own eye (the run's mirror
// view) is the main view's picture composed for it, not drawn again.
void OurDevice(benchmark::State& state, const SceneView& view, double* perFrame, int32_t extraViews = 0) {
  std::string why;
  std::unique_ptr<gpu::Device> device = gpu::Device::Create(gpu::DeviceOptions{}, &why);
  if (device == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  SceneRenderer renderer(device.get());
  if (!renderer.Resize(Width, Height)) {
    state.SkipWithError("no targets");
    return;
  }
  SceneView beside = view;
  beside.post.clear();
  constexpr float Aside = 0.5f;
  const Matrix4& v = view.view;
  beside.view.m[3][0] -= Aside;
  beside.cameraPosition = view.cameraPosition + Float3{v.m[0][0], v.m[1][0], v.m[2][0]} * Aside;
  std::vector<SceneRenderer::ExtraView> extra;
  for (int32_t i = 0; i < extraViews; ++i) {
    if (!renderer.ResizeExtra(i, Width / 2, Height / 2, Width / 2, Height / 2)) {
      state.SkipWithError("no targets for the views beside");
      return;
    }
    extra.push_back({&beside, i});
  }
  Time(state, perFrame, [&] { return renderer.Draw(view, g_meshes, nullptr, nullptr, extra); },
       [&] { device->Finish(); });
  state.counters["draws"] = renderer.LastFrame().draws;
  state.counters["triangles"] = static_cast<double>(renderer.LastFrame().triangles);
  state.counters["gpu_ms"] = renderer.LastFrame().gpuMilliseconds;
}

void BM_OurDeviceRunFrame(benchmark::State& state) { OurDevice(state, g_view, &g_fullMs); }
void BM_OurDeviceRunFrameWithViews(benchmark::State& state) { OurDevice(state, g_view, &g_viewsMs, 2); }
void BM_OurDeviceLitToneMap(benchmark::State& state) { OurDevice(state, LitAndToneMap(g_view), &g_plainMs); }
void BM_BareVulkanLitToneMap(benchmark::State& state) {
  BareSceneLoop loop;
  if (!loop.Start(g_view, g_meshes)) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  Time(state, &g_bareMs, [&] { return loop.Frame(); }, [] {});
  state.counters["draws"] = static_cast<double>(loop.meshes.size());
}

// The bare loop's frames of a round, each timed alone: a loop of its own
// for each block of them (made and warmed by a first frame untimed), so the
// program's run between two blocks meets no device of the loop's.
struct BareFrameTimes {
  std::vector<double> each;  // ms
  double cpuMs = 0.0;        // the process's processor time over them

  bool Draw(int32_t frames) {
    BareSceneLoop loop;
    if (!loop.Start(g_view, g_meshes) || !loop.Frame()) return false;
    const double cpu = ProcessCpuMilliseconds();
    for (int32_t i = 0; i < frames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!loop.Frame()) return false;
      each.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    cpuMs += ProcessCpuMilliseconds() - cpu;
    return true;
  }
  double MeanMs() const {
    double sum = 0.0;
    for (double ms : each) sum += ms;
    return each.empty() ? 0.0 : sum / static_cast<double>(each.size());
  }
  double MedianMs() const { return Median(each); }
  double CpuMs() const { return each.empty() ? 0.0 : cpuMs / static_cast<double>(each.size()); }
};

// The settings file's "set NAME VALUE" lines, as the program applies them.
bool ApplySettings(const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("set ", 0) != 0) continue;
    GetSettings()->Execute(TextRef(std::string_view(line)), false);
  }
  return true;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frame=", 8) == 0) CaptureFrame = std::max(1ull, std::strtoull(argv[i] + 8, nullptr, 10));
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) Rounds = std::clamp(std::atoi(argv[i] + 9), 0, 20);
  }
  const char* settings = std::getenv("GAME_SETTINGS");
  if (settings == nullptr || settings[0] == '\0') settings = "run/settings.txt";
  if (!ApplySettings(settings)) {
    std::fprintf(stderr, "no settings file %s (start the program from the tree's root)\n", settings);
    return 1;
  }
  // No frame files along the way (the last is still written): the run is
  // only here for its frame.
  GetSettings()->Execute(TextRef("set render.frameEvery 0"), false);
  SetLogLevelLimit(4);
  SetSceneFrameObserver(&Capture);
  const std::string line = "--headless --frames " + std::to_string(CaptureFrame);
  const int32_t exitCode = ProgramEntry(nullptr, nullptr, line.c_str(), 0);
  SetSceneFrameObserver(nullptr);
  g_capturing = false;
  if (exitCode != ExitOk || g_framesSeen < CaptureFrame) {
    std::fprintf(stderr, "the run drew %llu frames of %llu (exit code %d)\n",
                 static_cast<unsigned long long>(g_framesSeen), static_cast<unsigned long long>(CaptureFrame), exitCode);
    return 1;
  }
  int64_t triangles = 0;
  int32_t transparent = 0;
  for (const SceneMesh& mesh : g_meshes) {
    if (mesh.streams == nullptr) continue;
    triangles += mesh.streams->TriangleCount();
    transparent += mesh.streams->baseColour[3] < 1.0f ? 1 : 0;
  }
  std::printf("the run's frame %llu: %zu meshes (%d transparent), %lld triangles, %zu lights, %zu full-view passes; "
              "load average %s\n",
              static_cast<unsigned long long>(CaptureFrame), g_meshes.size(), transparent,
              static_cast<long long>(triangles), g_view.lights.size(), g_view.post.size(), LoadAverage().c_str());
  benchmark::RegisterBenchmark("OurDeviceRunFrame", &BM_OurDeviceRunFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
  benchmark::RegisterBenchmark("OurDeviceRunFrameWithViews", &BM_OurDeviceRunFrameWithViews)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
  benchmark::RegisterBenchmark("OurDeviceLitToneMap", &BM_OurDeviceLitToneMap)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
  benchmark::RegisterBenchmark("BareVulkanLitToneMap", &BM_BareVulkanLitToneMap)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bareMs > 0.0) {
    std::printf("bare loop %.2f ms a frame; our device, lit pass and tone map %.2f ms (ratio %.2f), the run's "
                "passes %.2f ms (ratio %.2f); load average %s\n",
                g_bareMs, g_plainMs, g_plainMs / g_bareMs, g_fullMs, g_fullMs / g_bareMs, LoadAverage().c_str());
  }
  // The game's full frame against the bare loop, in rounds: each the bare
  // loop's frames, a run of the program's own, and the bare loop's frames
  // again, so that both frames are taken in the same minute of a shared
  // machine. The rounds' ratios are of the frames' medians (a stall of the
  // machine moves a mean, not a median); the means beside them.
  std::vector<double> ratios, meanRatios, cpuRatios;
  const std::string firstLoad = LoadAverage();
  for (int32_t round = 0; round < Rounds; ++round) {
    BareFrameTimes bare;
    if (!bare.Draw(BareFrames / 2)) break;
    const std::string load = LoadAverage();
    g_frameStarts.clear();
    g_frameCpu.clear();
    g_framesSeen = 0;
    g_runReport = GpuFrameReport{};
    const std::string timed = "--headless --frames " + std::to_string(TimedFrames);
    SetSceneFrameObserver(&Capture);
    const int32_t code = ProgramEntry(nullptr, nullptr, timed.c_str(), 0);
    SetSceneFrameObserver(nullptr);
    size_t from = 0, to = 0;
    double gameCpuMs = 0.0, gameMedianMs = 0.0;
    const double gameMs = RunFrameMilliseconds(&from, &to, &gameCpuMs, &gameMedianMs);
    if (code != ExitOk || gameMs <= 0.0) {
      std::printf("round %d: the program's run drew %zu frames (exit code %d)\n", round + 1, to, code);
      break;
    }
    if (!bare.Draw(BareFrames - BareFrames / 2)) break;
    const double bareMs = bare.MeanMs(), bareMedianMs = bare.MedianMs(), bareCpuMs = bare.CpuMs();
    std::string groups;
    for (int32_t g = 0; g < PassGroupCount; ++g) {
      if (g_runReport.groupFrames[g] <= 0) continue;
      char one[64];
      std::snprintf(one, sizeof(one), "%s%s %.2f", groups.empty() ? "" : ", ", PassGroupName(static_cast<PassGroup>(g)),
                    g_runReport.groupMilliseconds[g] / static_cast<double>(g_runReport.groupFrames[g]));
      groups += one;
    }
    ratios.push_back(gameMedianMs / bareMedianMs);
    meanRatios.push_back(gameMs / bareMs);
    cpuRatios.push_back(gameCpuMs / bareCpuMs);
    std::printf("round %d: bare loop median %.2f ms a frame (mean %.2f, %.1f ms of processor time; %d frames before "
                "the run, %d after), the game's full frame (the run's frames %zu to %zu as the program drew them: "
                "effects, UI, %d views) median %.2f ms (mean %.2f, %.1f ms of processor time): ratio of the medians "
                "%.2f (of the means %.2f, of processor time %.2f); GPU ms a frame by pass group: %s; load average %s "
                "before, %s after\n",
                round + 1, bareMedianMs, bareMs, bareCpuMs, BareFrames / 2, BareFrames - BareFrames / 2, from + 1, to,
                g_runReport.views, gameMedianMs, gameMs, gameCpuMs, gameMedianMs / bareMedianMs, gameMs / bareMs,
                gameCpuMs / bareCpuMs, groups.c_str(), load.c_str(), LoadAverage().c_str());
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::sort(meanRatios.begin(), meanRatios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::printf("the game's full frame against the bare loop: median ratio %.2f of %zu rounds (%.2f to %.2f), of the "
                "means %.2f (%.2f to %.2f), of processor time %.2f (%.2f to %.2f); load average %s at the first "
                "round, %s after the last\n",
                ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back(),
                meanRatios[meanRatios.size() / 2], meanRatios.front(), meanRatios.back(),
                cpuRatios[cpuRatios.size() / 2], cpuRatios.front(), cpuRatios.back(), firstLoad.c_str(),
                LoadAverage().c_str());
  }
  if (g_fullMs > 0.0 && g_viewsMs > 0.0) {
    std::printf("the run's frame with two views beside it at half the size, each from its own eye: %.2f ms a frame, %.2f "
                "times the frame alone (%.1f against %.1f frames a second)\n",
                g_viewsMs, g_viewsMs / g_fullMs, 1000.0 / g_viewsMs, 1000.0 / g_fullMs);
  }
  g_meshes.clear();
  return 0;
}
