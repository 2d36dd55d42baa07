#include "effects/runtime/effects_demo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/object_creation.h"
#include "core/scene/scene.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/records/descriptor_records.h"
#include "effects/records/module_records.h"
#include "effects/records/stored_forms.h"
#include "effects/ribbons/ribbon_asset.h"
#include "effects/ribbons/ribbon_frame.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/lightning_effect.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/run_frames.h"
#include "ui/frame_output.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/ribbons/trail_effect.h"
#include "core/entity/transform_attachment.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_frame.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/effect_scene_sources.h"
#include "effects/runtime/flare_effect_instance.h"
#include "effects/runtime/flare_frame.h"
#include "effects/particles/particle_looks.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/flare_module.h"
#include "effects/records/particle_state_records.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/strands/strand_frame.h"
#include "effects/strands/strand_presets.h"
#include "engine/document/document_node.h"
#include "effects/runtime/mesh_effect_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/stream.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/model_instance.h"
#include "render/scene/culling_set.h"
#include "render/scene/render_objects.h"
#include "render/frame/render_camera.h"
#include "render/scene/scene_module.h"
#include "engine/run_report.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/frame/frame_journal.h"

namespace engine {

namespace {

TypedInstance* MakeMesh() { return new MeshEffectInstance(); }
TypedInstance* MakeFlare() { return new FlareEffectInstance(); }
TypedInstance* MakeElement() { return new FlareElementInstance(); }

// The demo's own type members (the program's catalogues stay untouched, so
// the run leaves nothing behind).
struct Demo {
  Demo() {
    mesh.createDescriptor = [] { return static_cast<CatalogueDescriptor*>(new MeshEffectDescriptor()); };
    mesh.createInstance = &MakeMesh;
    flare.createDescriptor = [] { return static_cast<CatalogueDescriptor*>(new FlareEffectDescriptor()); };
    flare.createInstance = &MakeFlare;
    element.createDescriptor = [] { return static_cast<CatalogueDescriptor*>(new FlareElementDescriptor()); };
    element.createInstance = &MakeElement;
  }
  TypedMemberDesc mesh{MeshEffectTypeName};
  TypedMemberDesc flare{FlareEffectTypeName};
  TypedMemberDesc element{FlareElementTypeName};
  // The places the scene plays at (the world's lamp and fire, or its own).
  EffectSceneSources sources = GetEffectSceneSources();
  // The lamp's light the effects play on: an object of the object model
  // with the lamp's model (the world draws the lamp itself).
  CompositeObject* lamp = nullptr;
  // The fire the smoke rises from, an object of its own.
  CompositeObject* fire = nullptr;
  ParticleSystemInstance* sparks = nullptr;
  ParticleSystemInstance* smoke = nullptr;
  TrailEffect* trail = nullptr;  // counted: the renderer and the demo hold it
  LightningEffect* lightning = nullptr;  // counted, as the trail
  float gameTime = 0.0f;
  uint32_t ribbonFrame = 0;  // the trail's own count: it circles in every run
  EffectGroupInstance* group = nullptr;
  // The stones the sparks' pebbles are drawn with: a scene model of one
  // textured node.
  platform::Texture stoneTexture{0x7001, "lamp stone", 0};
  // The lamp flare's sprites, textures of the render device while the demo
  // runs (none without a device); their pixels for the scene renderer.
  platform::Texture* spriteTextures[3] = {};
  MeshSourceModel stones;
  // The test bench's row of flares in front of the scene's camera beside
  // the lamp's: some marked out of the first view, some switched off.
  std::vector<FlareEffectInstance*> flares;
  // Grass strands over a preset of cells around the lamp (the world's, or
  // the demo's own).
  bool presetFromWorld = false;
  StrandMesh blade;
  StrandMesh profile;
  StrandModel strandModel;
  StrandModel profileModel;
  GpuParticleEffectInstance* strands = nullptr;
  uint32_t frame = 0;
  int32_t callbackKey = -1;
  Application* app = nullptr;
};

Demo* g_demo = nullptr;

EffectOwner* DemoOwner() { return reinterpret_cast<EffectOwner*>(g_demo->lamp); }
EffectOwner* FireOwner() { return reinterpret_cast<EffectOwner*>(g_demo->fire); }

constexpr const char* LampModelName = "lamp";
// The lamp flare's elements: a warm glow at the light, a faint ring a
// little way towards the screen's centre, a small spot beyond it. The ring
// and the spot are the ghosts a lens throws: in the world they hang by the
// character or on the floor with nothing there, so they are the test
// bench's (`testBench`); the game shows the glow alone.
struct LampSprite {
  const char* texture;
  float offset;
  float size;  // of the flare's radius
  float rgb[3];
  float ring;  // 0: a soft disc; else the ring's radius (of the half-size)
};
constexpr LampSprite LampSprites[3] = {
    {"lamp glow", 0.0f, 1.0f, {1.0f, 0.82f, 0.55f}, 0.0f},
    {"lamp ring", 0.55f, 2.4f, {0.55f, 0.9f, 0.8f}, 0.8f},
    {"lamp spot", 1.35f, 0.45f, {1.0f, 0.55f, 0.25f}, 0.0f},
};

// A sprite's pixels (straight alpha): a soft disc, or a thin ring.
std::shared_ptr<const MeshTexture> SpriteImage(const LampSprite& sprite) {
  constexpr int32_t Side = 64;
  auto image = std::make_shared<MeshTexture>();
  image->width = image->height = Side;
  std::vector<uint8_t> pixels(static_cast<size_t>(Side) * Side * 4);
  for (int32_t y = 0; y < Side; ++y) {
    for (int32_t x = 0; x < Side; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f) / (Side * 0.5f) - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / (Side * 0.5f) - 1.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      float alpha = 0.0f;
      if (sprite.ring > 0.0f) {
        // Nothing at all outside its band: what a sprite adds over the sky
        // is encoded for display, where the least light shows.
        const float band = std::max(1.0f - ((r - sprite.ring) / 0.12f) * ((r - sprite.ring) / 0.12f), 0.0f);
        alpha = band * band * 0.3f;
      } else {
        const float fall = std::max(1.0f - r, 0.0f);
        alpha = fall * fall;
      }
      uint8_t* p = &pixels[static_cast<size_t>(y * Side + x) * 4];
      for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(255.0f * sprite.rgb[c]));
      p[3] = static_cast<uint8_t>(std::lround(255.0f * std::clamp(alpha, 0.0f, 1.0f)));
    }
  }
  image->levels.push_back(std::move(pixels));
  return image;
}

// A curve of one value at every angle: an element's share of the radius.
FloatCurveRef Constant(float value) {
  auto* curve = new FloatCurve();
  curve->keys = {Float2{0.0f, value}, Float2{180.0f, value}};
  return FloatCurveRef::Adopt(curve);
}

// A source of the scene: one node, made from a model of the registry (added
// on the first run; later runs find it there) at its place.
CompositeObject* MakeSource(const char* name, const Float3& at) {
  ObjectDescriptor* descriptor = NewOneNodeModelObjectDescriptor(name, LampModelName, name);
  return CreateNamedObjectAt(descriptor, EngineString(name), Matrix4::Translation(at));
}

CatalogueDescriptorRef Child(TypedMemberDesc& member) {
  CatalogueDescriptorRef d = member.CreateDescriptor();
  if (d) {
    d.As<EffectDescriptorBase>()->playOnAttach = true;
    d.As<EffectDescriptorBase>()->playChance = 1.0f;
  }
  return d;
}

FlareViewSet DemoViews() {
  FlareViewSet views;
  views.count = 1;
  views.views[0].position = Float3{0.0f, 1.5f, -10.0f};
  views.views[0].viewProjection = Matrix4::Translation({0.0f, 0.0f, 10.0f});
  return views;
}

// Flares beside the lamp's, eleven in a row in front of the scene's camera:
// the last three out of the first view, two others switched off.
constexpr int32_t DemoExtraFlares = 11;
constexpr int32_t DemoFlaresOutOfView = 3;
constexpr int32_t DemoFlaresOff = 2;

void AddDemoFlares(const CatalogueDescriptorRef& lampFlare) {
  Float3 eye{0.0f, 1.5f, -10.0f};
  Float3 forward{0.0f, 0.0f, 1.0f};
  Float3 side{1.0f, 0.0f, 0.0f};
  if (const SceneFrontEnd* frontEnd = GetSceneFrontEnd(); frontEnd != nullptr && frontEnd->camera != nullptr) {
    const Matrix4& world = frontEnd->camera->world;
    eye = frontEnd->camera->Position();
    forward = Float3{world.m[2][0], world.m[2][1], world.m[2][2]};
    side = Float3{world.m[0][0], world.m[0][1], world.m[0][2]};
  }
  const FlareEffectDescriptor* lamp = lampFlare.As<FlareEffectDescriptor>();
  FlareEffectDescriptor* row = new FlareEffectDescriptor();
  row->playOnAttach = true;
  row->playChance = 1.0f;
  row->elements = lamp->elements;  // the lamp's element, shared
  row->pullDistance = lamp->pullDistance;
  row->placement = lamp->placement;
  const CatalogueDescriptorRef descriptor = CatalogueDescriptorRef::Adopt(row);
  for (int32_t i = 0; i < DemoExtraFlares; ++i) {
    FlareEffectInstance* effect = new FlareEffectInstance();
    effect->name = "row flare";
    effect->AssignDescriptor(descriptor);
    effect->Attach(DemoOwner());
    if (effect->flare == nullptr) {
      delete effect;
      continue;
    }
    FlareInstance* flare = effect->flare;
    flare->Attach(nullptr, nullptr, false);  // placed once, not at the lamp
    flare->position = eye + forward * 12.0f + side * (static_cast<float>(i) - 5.0f);
    if (i >= DemoExtraFlares - DemoFlaresOutOfView) GetCullingSet().SetInView(flare->cullHandle, 0, false);
    if (i < DemoFlaresOff) effect->Disable();
    g_demo->flares.push_back(effect);
  }
}

}  // namespace

namespace {

// The lamp's preset: a 4 x 4 grid of 2 m cells around it, the corners empty.
constexpr const char* DemoStrandPreset =
    "lamp = { rows = 4 columns = 4 originX = -4 originZ = -4 rowCellSize = 2 columnCellSize = 2 cells = {\n"
    "  c0 = { value = -1e30 } c1 = { value = 1 x = -2 z = -4 minX = -2 maxX = 0 maxY = 1 minZ = -4 maxZ = -2 }\n"
    "  c2 = { value = 1 x = 0 z = -4 maxX = 2 maxY = 1 minZ = -4 maxZ = -2 } c3 = { value = -1e30 }\n"
    "  c4 = { value = 1 x = -4 z = -2 minX = -4 maxX = -2 maxY = 1 minZ = -2 }\n"
    "  c5 = { value = 1 x = -2 z = -2 minX = -2 maxY = 1 minZ = -2 }\n"
    "  c6 = { value = 1 x = 0 z = -2 maxX = 2 maxY = 1 minZ = -2 }\n"
    "  c7 = { value = 1 x = 2 z = -2 minX = 2 maxX = 4 maxY = 1 minZ = -2 } } }\n";

// Two blades (bands of vertex pairs) and a triangle profile; the grass
// effect draws them over the lamp's preset.
void StartDemoStrands() {
  Demo& d = *g_demo;
  for (int32_t i = 0; i < 4; ++i) {
    const float u = static_cast<float>(i) / 3.0f;
    for (float v : {0.0f, 1.0f}) {
      StrandMeshVertex vertex;
      vertex.position = Float3{0.05f * v, u, 0.0f};
      vertex.u = u;
      vertex.v = v;
      d.blade.vertices.push_back(vertex);
    }
  }
  d.blade.indices.assign(6, 0);
  d.strandModel.name = "lamp grass";
  d.strandModel.nodes = {StrandModelNode{Matrix4::Identity(), &d.blade},
                         StrandModelNode{Matrix4::Translation(Float3{0.5f, 0.0f, 0.5f}), &d.blade}};
  d.profile.materialId = 0;
  d.profile.vertices.resize(3);
  d.profile.vertices[1].position = Float3{1.0f, 0.0f, 0.0f};
  d.profile.vertices[2].position = Float3{0.0f, 1.0f, 0.0f};
  d.profile.indices = {0, 1, 2};
  d.profileModel.name = "lamp grass profile";
  d.profileModel.materials = {EngineString("grass")};
  d.profileModel.nodes = {StrandModelNode{Matrix4::Identity(), &d.profile}};
  RegisterStrandModel(&d.strandModel);
  RegisterStrandModel(&d.profileModel);
  // The world's data brings the lamp's preset; without a world (a test)
  // the demo loads its own.
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  d.presetFromWorld = std::any_of(presets.begin(), presets.end(),
                                  [](const GpuParticlePreset& p) { return p.resourceName.View() == "lamp"; });
  if (!d.presetFromWorld) {
    DocumentNode root;
    DocumentTextError error;
    if (!ParseDocumentText(DemoStrandPreset, root, error) || LoadGpuParticlePresets(root.GetTable()) == 0) return;
  }
  auto* grass = new ParticleStateModuleDescriptor();
  grass->playOnAttach = true;
  grass->nodeTreeRef.name = "lamp grass";
  grass->meshRef.name = "lamp grass profile";
  grass->timeQuantum = 0.25f;
  grass->phaseDivisor = 2.0f;
  d.strands = new GpuParticleEffectInstance();
  d.strands->AssignDescriptor(CatalogueDescriptorRef::Adopt(grass));
  d.strands->Attach(DemoOwner());
  d.strands->state |= EffectPlaying;
}

void StopDemoStrands(bool print) {
  Demo& d = *g_demo;
  if (print) {
    const StrandField* field = d.strands != nullptr && d.strands->particleState != nullptr
                                   ? d.strands->particleState->field
                                   : nullptr;
    AddRunReportF("ribbons", "strands: %s (preset from the %s), %d strands of %d segments, %d instances each",
                field != nullptr ? "grass field" : "no strand field", d.presetFromWorld ? "world" : "sample",
                field != nullptr ? static_cast<int32_t>(field->strands.size()) : 0,
                field != nullptr ? field->segmentsPerStrand : 0, field != nullptr ? field->lastDrawnInstances : 0);
  }
  if (d.strands != nullptr) d.strands->Detach();
  d.strands = nullptr;
  GpuParticlePresets().clear();
  UnregisterStrandModel(&d.strandModel);
  UnregisterStrandModel(&d.profileModel);
}

// The trail circles the lamp's light this far out, clear of its shade.
constexpr float TrailRadius = 0.5f;

// The trail's point at the trail's `frame`-th step round the lamp's light.
void MoveTrail(uint32_t frame) {
  if (g_demo->trail == nullptr) return;
  const float angle = 0.1f * static_cast<float>(frame);
  const Float3 at = g_demo->sources.lampLight + Float3{std::cos(angle), 0.0f, std::sin(angle)} * TrailRadius;
  const Float3 velocity = Float3{-std::sin(angle), 0.0f, std::cos(angle)} * (TrailRadius * 3.0f);
  g_demo->trail->SetMotion(at, velocity);
}

}  // namespace

bool StartEffectsDemo() {
  if (g_demo != nullptr) return false;
  g_demo = new Demo();
  g_demo->lamp = MakeSource("lamp", g_demo->sources.lampLight);
  g_demo->fire = MakeSource("fire", g_demo->sources.fireTop);

  EffectGroupDescriptor* group = new EffectGroupDescriptor();
  CatalogueDescriptorRef mesh = Child(g_demo->mesh);
  if (mesh) mesh.As<MeshEffectDescriptor>()->modelName = "lamp shade";
  CatalogueDescriptorRef flare = Child(g_demo->flare);
  if (flare) {
    const int32_t sprites = EffectTestBenchShown() ? 3 : 1;
    for (int32_t i = 0; i < sprites; ++i) {
      const LampSprite& sprite = LampSprites[i];
      FlareElementEntry entry;
      entry.key = sprite.texture + 5;  // "glow", "ring", "spot"
      // The flare module's element type when it is up.
      TypedMemberDesc* registered = GetFlareElementClassDesc()->FindTypedMember(FlareElementTypeName);
      entry.element = registered != nullptr ? registered->CreateDescriptor() : g_demo->element.CreateDescriptor();
      g_demo->spriteTextures[i] = platform::GetTextureRegister()->CreateTexture(sprite.texture, 0, 1, nullptr);
      RegisterEffectImage(sprite.texture, SpriteImage(sprite));
      if (auto* element = entry.element.As<FlareElementDescriptor>()) {
        element->textureName = sprite.texture;
        element->placement[0] = sprite.offset;
        if (sprite.size != 1.0f) element->curves[0] = Constant(sprite.size);
      }
      flare.As<FlareEffectDescriptor>()->elements.push_back(entry);
    }
    flare.As<FlareEffectDescriptor>()->pullDistance = 2.0f;
    // The glow's radius in the world (the other sprites' by their shares).
    flare.As<FlareEffectDescriptor>()->placement.flareRadius = FlareGlowSize;
  }
  group->childEffects.push_back(ChildEffect{EngineString("shade"), mesh});
  group->childEffects.push_back(ChildEffect{EngineString("glow"), flare});
  g_demo->group = new EffectGroupInstance();
  g_demo->group->name = "lamp effects";
  g_demo->group->AssignDescriptor(CatalogueDescriptorRef::Adopt(group));
  g_demo->group->Attach(DemoOwner());
  g_demo->group->Play();
  // The row stands where no light is: the test bench's only.
  if (flare && EffectTestBenchShown()) AddDemoFlares(flare);

  StartDemoStrands();

  // A particle system with a small fountain of sparks from the lamp, and
  // one of smoke from the fire.
  EmitterSettings* sparks = new EmitterSettings();
  sparks->rateMin = sparks->rateMax = 60.0f;
  // Short enough that every spark dies above the ground (the slowest, at
  // the cone's edge, lands from the lamp's height after about 0.77 s); none
  // falls through it.
  sparks->lifetimeMin = 0.5f;
  sparks->lifetimeMax = 0.65f;
  sparks->coneAngle = 0.4f;
  sparks->speed.min = 2.0f;
  sparks->speed.max = 3.0f;
  sparks->gravity = Float3{0.0f, -9.8f, 0.0f};
  sparks->particleLimit = 200;
  sparks->layers[0].enabled = true;  // a textured first layer: the sparks are drawn
  // Small warm quads, as sparks look in the frames.
  sparks->size.min = 0.04f;
  sparks->size.max = 0.07f;
  sparks->colour[0].constant = Color{255.0f, 190.0f, 90.0f, 255.0f};
  // Smoke: large light grey puffs that rise slowly and spread as they go.
  EmitterSettings* smoke = new EmitterSettings();
  smoke->rateMin = smoke->rateMax = 8.0f;
  smoke->lifetimeMin = 2.5f;
  smoke->lifetimeMax = 3.0f;
  smoke->coneAngle = 0.2f;
  smoke->speed.min = 0.6f;
  smoke->speed.max = 0.8f;
  smoke->gravity = Float3{0.0f, 0.25f, 0.0f};
  smoke->particleLimit = 40;
  smoke->layers[0].enabled = true;
  // A column that widens as it rises, not a cloud round the fire.
  smoke->size.min = 0.2f;
  smoke->size.max = 0.3f;
  smoke->sizeGrowth = 0.2f;
  // The opacity scales the colour, the colour's alpha how much of what is
  // behind shows through: light grey puffs the sky shows through, not
  // dark opaque ones.
  smoke->opacity[0].min = smoke->opacity[0].max = 1.0f;
  smoke->colour[0].constant = Color{215.0f, 215.0f, 220.0f, 90.0f};
  // Stones (mesh particles) tumble off the lamp, each leaving two embers
  // where it lands, and a GPU glow spills alongside.
  EmitterSettings* embers = new EmitterSettings();
  embers->lifetimeMin = embers->lifetimeMax = 0.3f;
  embers->speed.min = embers->speed.max = 0.5f;
  embers->layers[0].enabled = true;
  embers->size.min = embers->size.max = 0.05f;
  embers->colour[0].constant = Color{255.0f, 110.0f, 30.0f, 255.0f};
  GpuEmitterDescriptor* glow = new GpuEmitterDescriptor();
  glow->run.rateMin = glow->run.rateMax = 4000.0f;
  // The device's pool throws the glow out and lets it fall: short enough
  // that it goes out above the ground, and none of it falls past the
  // level's edge into the sky below.
  glow->run.maxLifetime = 0.45f;
  glow->value4a = 0.35f;  // the lifetime range
  glow->value4b = 0.45f;
  glow->pair1 = Float2{0.2f, 0.6f};  // up at these speeds, and a spread of one in any direction
  glow->value2 = 1.0f;
  glow->vector3 = Float3{0.0f, -9.81f, 0.0f};
  glow->pair5 = Float2{0.02f, 0.03f};  // the quads' half widths, shrinking to nothing over the life
  glow->curveA = FloatCurveRef::Adopt(new FloatCurve());
  for (int32_t i = 0; i < 64; ++i) glow->curveA->samples[i] = 1.0f - static_cast<float>(i) / 63.0f;
  glow->constantColour = Vector4{255.0f, 140.0f, 50.0f, 90.0f};
  glow->value13 = GpuParticleDrawSoft;  // faded where it meets the ground
  g_demo->stones.name = "lamp stones";
  MeshSourceNode stone;
  stone.hasMesh = true;
  stone.textures[0] = &g_demo->stoneTexture;
  const Float3 corners[3] = {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}};
  for (const Float3& at : corners) stone.corners.push_back(MeshSourceCorner{at, Float3{0.0f, 0.0f, 1.0f}, {}, {}});
  g_demo->stones.nodes.push_back(stone);
  RegisterMeshSourceModel(&g_demo->stones);
  EmitterSettings* pebbles = new EmitterSettings();
  pebbles->geometryKind = 2;
  pebbles->meshName = "lamp stones";
  pebbles->rateMin = pebbles->rateMax = 400.0f;
  pebbles->lifetimeMin = pebbles->lifetimeMax = 0.02f;
  pebbles->deathChildren.push_back(ChildEntry{EngineString("embers"), 2});
  pebbles->speed.min = pebbles->speed.max = 1.0f;
  pebbles->gravity = Float3{0.0f, -9.8f, 0.0f};
  // Pebbles, not boulders: the default size makes each a metre across.
  pebbles->size.min = 0.03f;
  pebbles->size.max = 0.05f;
  ParticleSystemDescriptor* system = new ParticleSystemDescriptor();
  system->playOnAttach = true;
  system->emitters.push_back(EmitterEntry{EngineString("sparks"), CatalogueDescriptorRef::Adopt(sparks)});
  system->emitters.push_back(EmitterEntry{EngineString("embers"), CatalogueDescriptorRef::Adopt(embers)});
  system->emitters.push_back(EmitterEntry{EngineString("glow"), CatalogueDescriptorRef::Adopt(glow)});
  system->emitters.push_back(EmitterEntry{EngineString("pebbles"), CatalogueDescriptorRef::Adopt(pebbles)});
  g_demo->sparks = new ParticleSystemInstance();
  g_demo->sparks->name = "sparks";
  g_demo->sparks->AssignDescriptor(CatalogueDescriptorRef::Adopt(system));
  g_demo->sparks->Attach(DemoOwner());
  ParticleSystemDescriptor* chimney = new ParticleSystemDescriptor();
  chimney->playOnAttach = true;
  chimney->emitters.push_back(EmitterEntry{EngineString("smoke"), CatalogueDescriptorRef::Adopt(smoke)});
  g_demo->smoke = new ParticleSystemInstance();
  g_demo->smoke->name = "smoke";
  g_demo->smoke->AssignDescriptor(CatalogueDescriptorRef::Adopt(chimney));
  g_demo->smoke->Attach(FireOwner());

  // A trail behind a point circling the lamp's light.
  TrailSettings* trail = new TrailSettings();
  trail->twoFlagValueA = 30.0f;
  trail->lifetime = 1.0f;
  trail->widthRange = Float2{0.1f, 0.1f};
  // Fading over its whole length behind the point: at full strength all
  // along, it stood as a solid band across the lamp's light.
  trail->colourGradient.tailFade = 1.0f;
  g_demo->trail = new TrailEffect();
  g_demo->trail->name = "lamp trail";
  g_demo->trail->descriptor = CatalogueDescriptorRef::Adopt(trail);
  g_demo->trail->state |= EffectPlaying;
  // At its first place before it is added: the frame's renderer may tick it
  // before the scene's step moves it, and a first point left at the world's
  // origin drew a band from there to the lamp for the trail's lifetime.
  MoveTrail(g_demo->ribbonFrame);
  g_demo->trail->OnAdded(DemoOwner());
  // The demo's own reference beside the renderer's: a scene teardown that
  // lets the renderer's ribbons go frees none the demo still steps.
  g_demo->trail->AddRef();

  // A lightning effect made through its type entry: the lamp throws a bolt
  // once, down to the ground at its foot.
  TypeCatalogue* types = GetEffectModuleClassDesc();
  if (TypedMemberDesc* entry = types->FindTypedMember(LightningTypeName)) {
    g_demo->lightning = dynamic_cast<LightningEffect*>(CreateInstanceFromEntry(types, entry));
  }
  if (g_demo->lightning != nullptr) {
    LightningSettings* bolt = new LightningSettings();
    bolt->shapeSettings.settingD = 1000.0f;
    bolt->levelRange = Float2{2.0f, 5.0f};
    bolt->maxBranchDepth = 3;
    bolt->branchProbability.constant = 0.4f;
    bolt->lifetime = 1000.0f;
    // A thin bolt: the ribbons' default width is a metre.
    bolt->widthRange = Float2{0.04f, 0.07f};
    g_demo->lightning->name = "lamp lightning";
    g_demo->lightning->SetSettings(CatalogueDescriptorRef::Adopt(bolt));
    g_demo->lightning->state |= EffectPlaying;
    g_demo->lightning->OnAdded(DemoOwner());
    g_demo->lightning->AddRef();  // the demo's own, as the trail's
    TransformAttachment* post =
        NewFixedAttachmentFromParts(g_demo->sources.lampFoot, Float3{0.0f, 0.0f, 1.0f});
    g_demo->lightning->RequestStrike(post);
    TransformAttachment::Release(post);
  }
  return true;
}

namespace {

// The ribbon renderer's frame when no frame rendering runs it: begin, tick
// after the entities, then the view's gather and its lists.
void StepRibbons(float frameTime) {
  // The frame counter above only runs when the demo steps the flares by
  // hand; the trail keeps its own, so that it circles in every run.
  MoveTrail(g_demo->ribbonFrame++);
  g_demo->gameTime += frameTime;
  // In the program's frames the renderer runs the ribbons (ribbon_frame.h);
  // by hand, one view is stepped here.
  if (InstalledRibbonModules() != nullptr) return;
  RibbonRenderer& ribbons = GetRibbonRenderer();
  ribbons.BeginFrame();
  std::atomic<int32_t> counter{0};
  // The bands face the frame's camera where frame rendering has set it.
  const StrandViewTable& cameras = GetStrandViews();
  const Float3 viewer = cameras.count > 0 ? cameras.views[0].position : Float3{0.0f, 1.5f, -10.0f};
  ribbons.UpdateSlots(&counter, RibbonFrame{&viewer, 1, g_demo->gameTime}, frameTime);
  RibbonView view;
  view.position = viewer;
  // The bounded ribbons' pass gathers with the box and the lighting flag;
  // then the plain list, and the late list when it holds any. The optional
  // pass is off, so its list stays empty.
  BoundingBox bounds;
  bool needsLighting = false;
  ribbons.GatherDrawLists(view, &bounds, &needsLighting);
  // The strips go to the frame's effects target; the recorder's context,
  // when the run has one, only notes their batch scopes.
  platform::RenderDevice* device = platform::GetRenderDevice();
  const RibbonDrawContext context{device != nullptr ? device->Context() : nullptr, 0};
  ribbons.DrawList(context, view, RibbonBoundedList, frameTime);
  ribbons.DrawList(context, view, RibbonPlainList, frameTime);
  if (ribbons.HasDrawList(RibbonLateList)) ribbons.DrawList(context, view, RibbonLateList, frameTime);
}

}  // namespace

void StepEffectsDemo(float frameTime) {
  if (g_demo == nullptr) return;
  g_demo->group->UpdateIfActive(DemoOwner(), frameTime);
  if (g_demo->sparks != nullptr) g_demo->sparks->UpdateIfActive(DemoOwner(), frameTime);
  if (g_demo->smoke != nullptr) g_demo->smoke->UpdateIfActive(FireOwner(), frameTime);
  if (g_demo->strands != nullptr) g_demo->strands->UpdateIfActive(DemoOwner(), frameTime);
  for (EffectInstance* child : g_demo->group->children) {
    if (auto* mesh = dynamic_cast<MeshEffectInstance*>(child)) mesh->RefreshFrame(0.0f, 0.0f);
  }
  StepRibbons(frameTime);
  FlareManager* manager = GetFlareManager();
  // In the program's frames the renderer runs the flares (flare_frame.h);
  // by hand, one view is stepped here.
  if (manager == nullptr || InstalledFlareModules() != nullptr) return;
  const FlareViewSet views = DemoViews();
  manager->ReadOcclusionResults(views.views[0], GetEffectDrawTarget());
  manager->ResetQuadBatches();
  int32_t counter = 0;
  manager->UpdateInstances(views, &counter, frameTime, g_demo->frame++);
  if (FrameOutputSize size; GetFrameOutputSize(&size)) {
    manager->IssueOcclusionQueries(GetEffectDrawTarget(), views.views[0], size.width, size.height);
  }
}

namespace {

// The farthest of a system's emitters from `at`; -1 without an emitter.
// The emitters that take their owner's place: a child emitter starts where
// its parent's particle went (the embers where a pebble landed), so it is
// no measure of where the effect was put.
float FarthestEmitter(const ParticleSystemInstance* system, const Float3& at) {
  if (system == nullptr || system->cpuEmitters.empty()) return -1.0f;
  float farthest = 0.0f;
  for (const EmitterInstance* e : system->cpuEmitters) {
    if ((e->stateFlags & EmitterChild) != 0) continue;
    farthest = std::max(farthest, Length(e->position - at));
  }
  return farthest;
}

}  // namespace

EffectsDemoPlaces EffectsDemoState() {
  EffectsDemoPlaces places;
  if (g_demo == nullptr) return places;
  places.sparksFromLamp = FarthestEmitter(g_demo->sparks, g_demo->sources.lampLight);
  places.smokeFromFire = FarthestEmitter(g_demo->smoke, g_demo->sources.fireTop);
  places.rowFlares = static_cast<int32_t>(g_demo->flares.size());
  return places;
}

namespace {

std::vector<uint8_t> StreamBytes(const CatalogueDescriptor& record) {
  return TaggedBytes([&](TaggedBinaryWriter& writer) { WriteRecordBinary(record, writer); });
}

}  // namespace

void PrintEffectAssetForms(std::string_view stem) {
  CatalogueMemberDesc* type = GetEffectModuleClassDesc()->FindMember(ParticleSystemTypeName);
  if (type == nullptr) return;
  CatalogueDescriptorRef forms[3] = {type->CreateDescriptor(), type->CreateDescriptor(), type->CreateDescriptor()};
  if (!forms[0] || !forms[1] || !forms[2]) return;
  bool read[3];
  const int formsRead = ReadStoredForms(
      stem, read, [&](const DocumentNode& node) { ReadRecordNode(*forms[0].Get(), node); },
      [&](const MemberDocument* value) { ReadRecordMember(*forms[1].Get(), value); },
      [&](TaggedBinaryReader& reader) { return ReadRecordBinary(*forms[2].Get(), reader); });
  std::vector<uint8_t> bytes[3];
  for (int i = 0; i < 3; ++i) bytes[i] = read[i] ? StreamBytes(*forms[i].Get()) : std::vector<uint8_t>();
  const bool agree = StoredFormsAgree(stem, read, bytes);
  // Named by a form that was read: a damaged first form leaves its copy empty.
  const int shown = FirstStoredForm(read);
  const auto* set = shown >= 0 ? forms[shown].As<ParticleSystemDescriptor>() : nullptr;
  AddRunReportF("particles", "asset '%s': %d entries in %d of 3 forms, %s",
              set != nullptr ? set->attachNodeName.CStr() : "", set != nullptr ? static_cast<int>(set->emitters.size()) : 0,
              formsRead, agree ? "agree" : "differ");
}

namespace {

// The records a module record holds, itself included: a module list's and
// an entry table's entries that hold one.
int32_t RecordsIn(const CatalogueDescriptorRef& record) {
  if (!record) return 0;
  int32_t count = 1;
  if (const auto* list = dynamic_cast<const NamedModuleListDescriptor*>(record.Get())) {
    for (const auto& entry : list->entries.entries) count += RecordsIn(entry.object);
  }
  if (const auto* table = dynamic_cast<const EntryTableModuleDescriptor*>(record.Get())) {
    for (const auto& entry : table->entryTable.entries) count += entry.object ? 1 : 0;
  }
  return count;
}

}  // namespace

void PrintModuleSetForms(std::string_view stem) {
  EffectModuleSetDescriptor forms[3];
  bool read[3];
  const int formsRead = ReadStoredForms(
      stem, read, [&](const DocumentNode& node) { ReadRecordNode(forms[0], node); },
      [&](const MemberDocument* value) { ReadRecordMember(forms[1], value); },
      [&](TaggedBinaryReader& reader) { return ReadRecordBinary(forms[2], reader); });
  std::vector<uint8_t> bytes[3];
  for (int i = 0; i < 3; ++i) bytes[i] = read[i] ? StreamBytes(forms[i]) : std::vector<uint8_t>();
  const bool agree = StoredFormsAgree(stem, read, bytes);
  const int shown = FirstStoredForm(read);
  const EffectModuleSetDescriptor& set = forms[shown >= 0 ? shown : 0];
  int32_t records = shown >= 0 ? 1 : 0;
  for (const auto& entry : set.modules.entries) records += RecordsIn(entry.object);
  AddRunReportF("particles", "module set: %d records (%d modules, %d points) in %d of 3 forms, %s", records,
              static_cast<int>(set.modules.entries.size()), static_cast<int>(set.points.size()), formsRead,
              agree ? "agree" : "differ");
}

namespace {

// The particle marker pairs of the program's last frame in the front end's
// journal (56, 57 and 59): the passes that ran. What they drew is the
// drawing device's count (the "particles drawn" line).
bool IsParticleMarker(uint32_t id) {
  return id == ParticleMarkerMain || id == ParticleMarkerSecondary || id == ParticleMarkerSpecial;
}

int32_t ParticleMarkersOfLastFrame(const FrameJournal* journal) {
  int32_t markers = 0;
  if (journal == nullptr) return markers;
  for (int32_t i = 0; i < journal->EventCount(); ++i) {
    const platform::RenderEvent& e = journal->Events()[i];
    if (e.kind == platform::RenderEventKind::BeginMarker && IsParticleMarker(e.a)) ++markers;
  }
  return markers;
}

}  // namespace

int StopEffectsDemo(bool print) {
  Demo* demo = g_demo;
  if (demo == nullptr) return 0;
  int playing = demo->group->IsPlaying() ? 1 : 0;
  for (EffectInstance* child : demo->group->children) playing += child != nullptr && child->IsPlaying() ? 1 : 0;
  if (print) {
    const FlareInstance* flare = nullptr;
    for (EffectInstance* child : demo->group->children) {
      if (auto* effect = dynamic_cast<FlareEffectInstance*>(child)) flare = effect->flare;
    }
    AddRunReportF("effects", "%d instances playing", playing);
    const EffectsDemoPlaces places = EffectsDemoState();
    AddRunReportF("effects", "the lamp's emitters %.2f m from its light (the %s), the smoke's %.2f m from the %s; "
                  "%d test flares", static_cast<double>(places.sparksFromLamp),
                  demo->sources.lampFromWorld ? "world's lamp" : "scene's own", static_cast<double>(places.smokeFromFire),
                  demo->sources.fireFromWorld ? "world's fire" : "scene's own fire", places.rowFlares);
    if (flare != nullptr) {
      // Without a drawing device nothing measures the queries: hidden by
      // the read-back's no-answer case.
      const EffectDrawTarget* target = GetEffectDrawTarget();
      const bool answered =
          target != nullptr && target->FlareSeen(FlareManager::MeasureKey(&flare->views[0])) >= 0.0f;
      AddRunReportF("effects", "flare '%s' %s (%.2f)%s", flare->name.CStr(),
                    (flare->views[0].flags & FlareRecordVisible) != 0 ? "visible" : "hidden",
                    flare->views[0].visibility, answered ? "" : ", its occlusion queries unanswered");
    }
    if (FlareRenderModules* modules = InstalledFlareModules()) {
      const FlareRenderModules::FrameCounts last = modules->LastFrame();
      AddRunReportF("effects", "flares %d updated on %d workers, %d queried, %d drawn", last.updated,
                    last.workers, last.views[0].queried, last.views[0].drawn);
    }
    const int32_t emitters = GetEmitterTable().LiveCount();
    int32_t particles = 0;
    for (int32_t i = 0; i < EmitterTable::Capacity; ++i) {
      if (const EmitterInstance* e = GetEmitterTable().At(i)) particles += e->particles.Count();
    }
    // The system's own seven effect types; the catalogue also holds the
    // types other modules registered.
    int32_t ownTypes = 0;
    for (const char* name : {BaseEffectTypeName, TimedEffectTypeName, EffectGroupTypeName, ParticleSystemTypeName,
                             MeshEffectTypeName, FlareEffectTypeName, GpuParticleEffectTypeName}) {
      ownTypes += GetEffectModuleClassDesc()->FindTypedMember(name) != nullptr ? 1 : 0;
    }
    AddRunReportF("effects", "%d effect types (%d in the catalogue), %d emitter types",
                ownTypes, GetEffectModuleClassDesc()->MemberCount(), GetEmitterClassDesc()->MemberCount());
    AddRunReportF("particles", "'%s': %d emitters, %d particles",
                demo->sparks != nullptr ? demo->sparks->name.CStr() : "",
                demo->sparks != nullptr ? static_cast<int>(demo->sparks->cpuEmitters.size()) : 0, particles);
    // The particle runtime's last frame: draw items the workers built, the
    // system's child links, and the GPU requests and emit dispatches.
    int32_t items = 0;
    for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
      for (const auto& kind : worker.lists) {
        for (const std::vector<ParticleDrawItem>& list : kind) items += static_cast<int32_t>(list.size());
      }
    }
    int32_t links = 0;
    int32_t gpuEmitters = 0;
    if (demo->sparks != nullptr) {
      for (const EmitterInstance* e : demo->sparks->cpuEmitters) {
        links += e->eventChildCount + e->continuousChildCount + e->eventGpuChildCount + e->continuousGpuChildCount;
      }
      gpuEmitters = static_cast<int32_t>(demo->sparks->gpuEmitters.size());
    }
    const GpuParticleSystem& gpu = GetGpuParticleSystem();
    AddRunReportF("particles", "%d draw items, %d child links, %d GPU emitters, %d GPU requests in %d dispatches",
                items, links, gpuEmitters, gpu.requestTotal, gpu.frameDispatches);
    AddRunReportF("particles", "last frame %d particle passes%s", ParticleMarkersOfLastFrame(GetFrameJournal()),
                InstalledParticleModules() != nullptr ? "" : " (particle rendering not installed)");
    if (const GpuFrameReport* frames = GpuFrames(); frames != nullptr && frames->frames > 0 && !frames->recording) {
      AddRunReportF("particles", "particles drawn: %lld over %lld frames, %d in the last; strips drawn: %lld, %d in the last",
                    static_cast<long long>(frames->billboards), static_cast<long long>(frames->frames),
                    frames->lastBillboards, static_cast<long long>(frames->strips), frames->lastStrips);
    }
    (void)emitters;
    const FlareManager* manager = GetFlareManager();
    AddRunReportF("effects", "flare module %s, %d flares", FlareModule::IsStarted() ? "started" : "not started",
                manager != nullptr ? manager->InstanceCount() : 0);
    PrintEffectAssetForms("run/effects/sparks");
    PrintEffectAssetForms("run/effects/strands");  // a compact emitter holding a particle state module
    PrintRibbonAssetForms("run/effects/ribbons");
    PrintModuleSetForms("run/effects/modules");  // a module list of a compound effect and an entry table
    const RibbonFrameStats& ribbons = GetRibbonRenderer().Stats();
    AddRunReportF("ribbons", "%d ticked, %d points, %d vertices", ribbons.ticked,
                ribbons.points, ribbons.vertices);
    int32_t registered = 0;
    for (const char* name : RibbonTypeNames) registered += GetEffectModuleClassDesc()->FindMember(name) != nullptr;
    int32_t boltSegments = 0;
    int32_t boltPoints = 0;
    if (const LightningEffect* bolt = demo->lightning) {
      boltSegments = bolt->segments.count;
      for (int32_t i = 0; i < bolt->segments.count; ++i) boltPoints += bolt->segments.At(i).points.count;
    }
    AddRunReportF("ribbons", "%d types, lightning %d segments %d points", registered, boltSegments,
                boltPoints);
  }
  // The scene goes: the renderer lets its ribbons go with it.
  GetRibbonRenderer().ReleaseAllEffects();
  RibbonEffect::Release(demo->trail);
  RibbonEffect::Release(demo->lightning);
  demo->trail = nullptr;
  demo->lightning = nullptr;
  if (demo->sparks != nullptr) demo->sparks->Detach();
  demo->sparks = nullptr;
  if (demo->smoke != nullptr) demo->smoke->Detach();
  demo->smoke = nullptr;
  ResetWorkerDrawLists();  // the last frame's items point into the rings
  GetEmitterTable().Clear();
  // The mesh sources point at the stones' texture.
  UnregisterMeshSourceModel(&demo->stones);
  MeshSource::ReleaseAll();
  StopDemoStrands(print);
  demo->group->Detach();
  if (FlareRenderModules* modules = InstalledFlareModules()) modules->Job().Wait();
  for (FlareEffectInstance* effect : demo->flares) delete effect;  // each takes its flare out of the manager
  demo->flares.clear();
  DestroyObject(demo->lamp);
  DestroyObject(demo->fire);
  if (demo->app != nullptr && demo->callbackKey >= 0) demo->app->FrameEndCallbacks().Remove(demo->callbackKey);
  g_demo = nullptr;
  platform::Texture* sprites[3] = {demo->spriteTextures[0], demo->spriteTextures[1], demo->spriteTextures[2]};
  delete demo;
  // After the flare elements that drew with them.
  for (int32_t i = 0; i < 3; ++i) {
    RegisterEffectImage(LampSprites[i].texture, nullptr);
    if (sprites[i] != nullptr) platform::GetTextureRegister()->DestroyTexture(sprites[i]);
  }
  return playing;
}

bool InstallEffectsDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [&app](ServiceRegistry*) {
    if (!StartEffectsDemo()) return;
    g_demo->app = &app;
    g_demo->callbackKey = app.FrameEndCallbacks().Add([](Application&) { StepEffectsDemo(1.0f / 60.0f); });
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopEffectsDemo(true); });
  return before && after;
}

}  // namespace engine
