#include "gameobjects/world/start_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "audio/sound_instance.h"
#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_node.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/object_attachments.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "core/scene/scene_hooks.h"
#include "views/view_registry.h"
#include "engine/application.h"
#include "engine/document/member_document.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/particle_update_job.h"
#include "effects/runtime/effect_scene_sources.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/files.h"
#include "engine/log.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"
#include "core/jobs/frame_tick.h"
#include "core/objects/object_registry.h"
#include "gameobjects/game_object.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/script/object_lookup.h"
#include "gameobjects/world/level_navigation.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_map_marker.h"
#include "gameobjects/world/world_session.h"
#include "core/scene/scene_materials.h"
#include "physics/body_groups.h"
#include "input/player_controls.h"
#include "gameobjects/world/play_menu.h"
#include "physics/character_controller.h"
#include "physics/physics_model.h"
#include "physics/physics_module.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "platform/audio/audio_event_system.h"
#include "render/scenedraw/run_frames.h"
#include "world/navigation/nav_constants.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace engine {

namespace {

constexpr LogSite kNoPath(4, "world", "the character {} finds no path to its goal");
constexpr LogSite kNoLevel(4, "world", "the character {} has no level to walk on");
constexpr LogSite kTooMany(4, "world", "the world holds more {} than the {} it runs; the rest stay without parts");
constexpr LogSite kNoModel(4, "world", "the world type {} names the model {}, which does not load; its objects show none");
constexpr LogSite kPutBack(3, "world", "the character {} fell below the world and was put back at its start");
constexpr LogSite kFellOut(3, "world", "the crate {} fell below the world and was removed with its object");
// A character this far below the floor has left the world.
constexpr float FallenBelowY = -3.0f;

const char* const WorldNodeName = "start world";
constexpr const char* WalkClipName = "walk";
constexpr const char* WalkerModelName = "start world/walker";
constexpr const char* StepsEventName = "world/footsteps";
constexpr float HeadlessStep = HeadlessStepSeconds;
// The width of the characters' paths, and how far the level's navigation
// mesh keeps them from its walls.
constexpr float WalkerPathRadius = 0.25f;
// The level's grids are kept small: its navigation build cuts two floor
// triangles a cell.
constexpr int64_t MinLevelCells = 10;
constexpr int64_t MaxLevelCells = 64;
// The parts made for a world file's records are bounded: each character
// has a body, an agent, a sound, an effect and a replicator of its own.
constexpr size_t MaxWalkers = 8;
constexpr size_t MaxTriggers = 64;
// Each crate has two bodies of its own; lamps and fires are models only.
constexpr size_t MaxCrates = 32;
constexpr size_t MaxLamps = 32;
constexpr size_t MaxFires = 8;
// The lamp model's light hangs from this node; its effects leave the
// shade's underside, this far below the node.
constexpr const char* LampLightNodeName = "light";
constexpr float LampShadeDepth = 0.2f;
// The smoke leaves a fire this far above its place.
constexpr float FireSmokeHeight = 0.35f;
// The world's models are model files of this folder beside the world's
// folder, named by the world's types ("model": "<file name>"), registered
// for the object model under the prefix.
constexpr const char* ModelFolderName = "models";
constexpr const char* ModelRegistryPrefix = "world/";
// The physics crate, in the frame of its model: the box and, on a joint
// that lets it tilt a little, its lid.
// Half sizes, centres and masses, times the crate's scale (masses times
// its volume) where a spawn scales it.
constexpr const char* CrateBodiesFormat =
    "body crate box %.4f %.4f %.4f 0 0 0 %.4f\n"
    "body lid box %.4f %.4f %.4f 0 %.4f 0 %.4f\n"
    "constraint crate lid 5 -5 5\n";
// A crate's scale factors are kept within these, so that its bodies stay
// boxes the step resolves.
constexpr float MinCrateScale = 0.1f;
constexpr float MaxCrateScale = 10.0f;
constexpr const char* CrateBodyName = "crate";
constexpr const char* LidBodyName = "lid";
constexpr const char* LidNodeName = "lid";

// ---- Record fields --------------------------------------------------------

const MemberDocument* Field(const SpawnRecord& record, std::string_view key) {
  return MemberDocument::GetMember(&record.fields, key);
}

float FloatField(const SpawnRecord& record, std::string_view key, float fallback) {
  const MemberDocument* value = Field(record, key);
  if (value == nullptr || MemberDocument::GetType(value) != MemberType::Number) return fallback;
  const float f = MemberDocument::GetFloat(value);
  return std::isfinite(f) ? f : fallback;
}

bool PointField(const SpawnRecord& record, std::string_view key, Float3* out) {
  const MemberDocument* value = Field(record, key);
  if (value == nullptr || MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != 3)
    return false;
  float v[3];
  for (size_t i = 0; i < 3; ++i) {
    const MemberDocument* number = MemberDocument::GetElement(value, i);
    if (MemberDocument::GetType(number) != MemberType::Number) return false;
    v[i] = MemberDocument::GetFloat(number);
    if (!std::isfinite(v[i])) return false;
  }
  *out = {v[0], v[1], v[2]};
  return true;
}

// ---- Parts ----------------------------------------------------------------

// The level's walls, each a box (centre and half extents): the one across
// the floor (along x = cells / 2 from z = 0 to z = cells - 8, the last eight
// rows open), and a rim round the floor's edge that the character cannot
// step over, so that nobody walks off the square into the sky. The physics
// level and the drawn walls are made from the same list.
using LevelWall = LevelBox;
constexpr float RimHeight = 0.5f;  // above the controller's step, low in the camera's view
constexpr float RimThickness = 0.3f;
std::vector<LevelWall> LevelWalls(int32_t n) {
  const float size = static_cast<float>(n);
  const float half = 0.5f * size;
  const float wallLength = static_cast<float>(n - 8);
  const float t = 0.5f * RimThickness;
  const float h = 0.5f * RimHeight;
  return {
      {{half, 1.0f, 0.5f * wallLength}, {0.05f, 1.0f, 0.5f * wallLength}},
      {{-t, h, half}, {t, h, half + RimThickness}},
      {{size + t, h, half}, {t, h, half + RimThickness}},
      {{half, h, -t}, {half, h, t}},
      {{half, h, size + t}, {half, h, t}},
  };
}

// The level: the physics level's floor and walls and the navigation mesh of
// the same floor, the wall across it cut out of it, built from the level's
// geometry source.
struct LevelParts {
  int32_t cells = 0;
  LevelNavigation nav;
  bool madePhysicsWorlds = false;
  bool joinedPhysicsWorlds = false;

  // `surface` names the material of the level's floor and walls (none
  // when empty); the level's bodies stand for a node named `name`.
  bool Build(int32_t n, std::string_view name, std::string_view surface, Scene* scene, std::string_view sceneName) {
    cells = n;
    LevelPhysicsData& level = GetLevelPhysicsData();
    level.levelNode.name = std::string(name);
    level.levelGroup.sceneNode = &level.levelNode;
    level.levelGroup.surfaceIndex =
        surface.empty() ? -1 : static_cast<int32_t>(MaterialLibrary::Add(surface) & MaterialIndexMask);
    const float half = 0.5f * static_cast<float>(n);
    auto* floor = new phx::BoxShape({half, 0.5f, half, 0});
    const std::vector<LevelWall> walls = LevelWalls(n);
    std::vector<PlacedObject> objects(1 + walls.size());
    objects[0].shapes[0] = floor;
    objects[0].placement.position = {half, -0.5f, half, 0};
    for (size_t i = 0; i < walls.size(); ++i) {
      const LevelWall& w = walls[i];
      objects[i + 1].shapes[0] = new phx::BoxShape({w.half.x, w.half.y, w.half.z, 0});
      objects[i + 1].placement.position = {w.centre.x, w.centre.y, w.centre.z, 0};
    }
    CurrentSceneLevel() = {{-1, -5, -1}, {static_cast<float>(n) + 1, 10, static_cast<float>(n) + 1}};
    if (GetPhysicsRuntime().primaryWorld == nullptr) {
      PhysicsScene::OnBeforeSceneLoad();
      GetLevelPhysicsData().FillLevelGroup(objects);
      PhysicsScene::CreateWorlds();
      madePhysicsWorlds = true;
    } else {
      // The scene's start made the physics worlds (the scene hooks of the
      // world load): the level's bodies join them.
      GetLevelPhysicsData().FillLevelGroup(objects);
      SceneLevelBodies(GetLevelPhysicsData().levelGroup);
      joinedPhysicsWorlds = true;
    }
    for (PlacedObject& object : objects) object.shapes[0]->RemoveReference();
    return nav.Attach(n, walls, WalkerPathRadius, name, scene, sceneName);
  }

  void TearDown() {
    nav.Detach();
    if (madePhysicsWorlds) PhysicsScene::OnSceneUnload();
    // The world itself unloads after the modules' shutdown (its lists stay
    // for their reports), when the physics module's scene hooks are gone:
    // the level takes down the physics scene the scene's start made, as the
    // scene's unload would (a second unload finds nothing to take).
    if (joinedPhysicsWorlds) PhysicsScene::OnSceneUnload();
    madePhysicsWorlds = false;
    joinedPhysicsWorlds = false;
  }
};

// A box that counts the character's visits.
class WorldTrigger final : public TriggerVolume {
 public:
  WorldTrigger(std::string_view name, const VolumeBox& box) : name_(name), box_(box) {}
  void OnSourceEntered(uint16_t) override { ++enters; }
  void OnSourceLeft(uint16_t) override { ++leaves; }
  bool Contains(const Float3& p) const override {
    return p.x >= box_.min.x && p.x <= box_.max.x && p.y >= box_.min.y && p.y <= box_.max.y && p.z >= box_.min.z &&
           p.z <= box_.max.z;
  }
  VolumeBox GetBounds() const override { return box_; }
  const VolumeSelector* GetSelector() const override { return &selector_; }
  EngineString GetVolumeName() const override { return name_; }
  int32_t enters = 0;
  int32_t leaves = 0;
  int32_t entersTold = 0;  // the entries the world's scripts heard of

 private:
  EngineString name_;
  VolumeBox box_;
  VolumeSelector selector_{{"Walker"}, {}, false};
};

// The characters are no declared object type: while the world runs the
// volumes' selectors know them by their records' type, and every other name
// as the module resolves it, so the module's own volumes keep their types.
int g_walkerType = 0;
VolumeTypeId ResolveWorldType(std::string_view name, void* context) {
  return name == "Walker" ? &g_walkerType : ResolveObjectType(name, context);
}

// The character's transform sent every frame to a peer in the same process
// (a loopback peer that acknowledges every message), which decodes it
// against its acknowledged baselines.
struct ReplicatedTransform {
  static constexpr uint32_t PeerId = 1u << 5;
  static constexpr int32_t HistorySize = 64;
  TransformReplicationSettings senderSettings;
  TransformReplicationSettings peerSettings;
  TransformReplicator replicator;
  TransformReceiver peer;
  LocalSnapshotContext context;
  int32_t sequence = 0;
  float clockMs = 0.0f;
  uint8_t buffer[256] = {};
};

// The character: its entity leads the model, the sound and the volumes'
// source; the controller's body leads the entity. Its object (of the object
// model, with the model and the animation) owns the effect.
struct WalkerParts {
  EngineString name;
  // The world's object of the record (null without one); its entity is this.
  GameObject* owner = nullptr;
  Entity* entity = nullptr;
  float speed = 4.0f;     // walking, m/s
  float runSpeed = 8.0f;  // running
  Float3 start;           // where it was placed, and is put back after a fall
  Float3 goal;
  NavPathFollower* agent = nullptr;  // counted
  NavPointSet* path = nullptr;       // counted
  ControllerModel controllerModel;
  std::unique_ptr<CharacterControllerComponent> controller;
  CompositeObject* object = nullptr;
  ModelObject* modelPart = nullptr;
  ModelInstance* model = nullptr;
  AnimatedModelComponent* animated = nullptr;
  SoundInstance* sound = nullptr;
  // The dust its feet raise: a particle system whose emitters stand at
  // `effectNode`, which the character carries.
  ParticleSystemInstance* effect = nullptr;
  SceneNode effectNode;
  int16_t volumeSource = -1;
  // The camera that follows it, on an entity of its own, in the main view
  // slot, the one drawn (slot 1 when views.scriptedMain gives the main one
  // to the run's scripted orbit view).
  Entity* cameraEntity = nullptr;
  CameraComponent* camera = nullptr;
  std::unique_ptr<ReplicatedTransform> replicated;
  // Its marker on the map (the first character's).
  std::unique_ptr<WorldMapMarker> map;
  int32_t pathCorners = 0;
  float pathLength = 0.0f;
  bool arrived = false;
  // The player's heading about the vertical, radians from +z towards +x,
  // while the player's controls drive the character.
  float yaw = 0.0f;
  bool yawSet = false;
  // The look's pitch, radians (up positive), which tilts the camera.
  float pitch = 0.0f;
  // Another player's character: where the session last placed it and the
  // seconds since that place changed.
  Float3 lastPlace;
  float stillSeconds = 0.0f;
  // The report follows the world's first character.
  bool reported = false;
};

// An object of a world type that shows a model: its object (of the object
// model, whose entity carries the model) and, for a crate, the bodies the
// simulation moves and the model follows.
struct PropParts {
  EngineString name;
  // The world's object whose parts these are (null without one): its
  // destruction takes them down, and the crate's bodies name its script
  // object as theirs, so that a query's hit gives it.
  GameObject* owner = nullptr;
  CompositeObject* object = nullptr;
  ModelObject* modelPart = nullptr;
  phx::PhysicsAsset asset;
  std::unique_ptr<PhysicsModelComponent> bodies;
  // The scale of the placement (the bodies' transforms carry none).
  Float3 scale{1.0f, 1.0f, 1.0f};
  // Fell below the world: its removal is under way.
  bool fellOut = false;
};

// The models the world's types name, loaded once per world from the model
// folder and handed to the object model's registry.
struct WorldModels {
  std::unique_ptr<PackageFileSystem> package;
  std::unique_ptr<ModelFileStore> store;
  std::string folder;
  std::map<std::string, std::string> registered;  // file name: registry name
};

struct StartWorldState;
StartWorldState* g_world = nullptr;
int g_friendsKey;
StartWorldResult g_result;

// The world's frame node: after the physics step (the body has moved), on
// the main thread, before the volume module's manager (it runs after this
// node), which sees the places this node gave the characters.
class StartWorldNode final : public JobNode {
 public:
  StartWorldNode() : JobNode(&WorldNodeName, 1, true) { SetMainThread(); }
  void Prepare() override {
    if (JobNode* step = PhysicsModule::GetStepNode()) CoreJobNode::AddDependency(this, step);
    // The walkers' poses read their players' clip times, which the animated
    // models' job advances.
    if (ObjectListJob* models = GetAnimatedModelJob()) models->AddDependent(this);
    // The walkers' effects and the nodes they follow move here; the particle
    // update reads both.
    if (ParticleUpdateJob* particles = GetParticleUpdateJob()) particles->DependOn(this);
  }
  void Run() override;
};

struct StartWorldState {
  std::unique_ptr<WorldManager> manager;
  LevelParts level;
  std::vector<std::unique_ptr<WalkerParts>> walkers;
  // The other players' characters, by player number, drawn with the first
  // character's model where the session last placed them.
  std::map<int32_t, std::unique_ptr<WalkerParts>> friends;
  std::string walkerModel;
  WorldModels models;
  std::vector<std::unique_ptr<PropParts>> crates;
  std::vector<std::unique_ptr<PropParts>> props;  // the ground, the lamps and the fires
  // The effect scene's places were taken from the first lamp and fire.
  bool effectLampPlaced = false;
  bool effectFirePlaced = false;
  // The volume module's manager the triggers and the characters' sources
  // were entered in (not owned), and its run count then.
  VolumeManager* volumes = nullptr;
  int64_t volumeRunsAtStart = 0;
  std::vector<std::unique_ptr<WorldTrigger>> triggers;
  std::vector<int16_t> triggerIds;
  std::unique_ptr<StartWorldNode> node;
  // The frame time the run had before a headless run's fixed step.
  float savedFixedStep = 0.0f;
  bool fixedStepSet = false;
};

// The live world object of the name (one whose destruction is not under
// way), or null.
GameObject* LiveWorldObject(std::string_view name) {
  constexpr uint32_t Going =
      RegisteredObject::TornDown | RegisteredObject::TearingDown | RegisteredObject::DestroyRequested;
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    RegisteredObject* object = registry.At(i);
    if ((object->objectFlags & Going) == 0 && object->RegisteredName().View() == name) {
      return dynamic_cast<GameObject*>(object);
    }
  }
  return nullptr;
}

// The manager the world entered its volumes in while it is still the
// module's (null once the module shut down or without one).
VolumeManager* WorldVolumes(const StartWorldState* world) {
  return world->volumes != nullptr && world->volumes == GetVolumeManager() ? world->volumes : nullptr;
}

// The scripts hear of the entries the volumes' last run found.
void TellTriggerEntries(StartWorldState* world) {
  for (auto& trigger : world->triggers) {
    for (; trigger->entersTold < trigger->enters; ++trigger->entersTold) {
      RunWorldScriptTrigger(trigger->GetVolumeName().View());
    }
  }
}

Float3 Flat(const Float3& v) { return {v.x, 0.0f, v.z}; }

float PathLength(const EngineArray& vertices) {
  float length = 0.0f;
  for (int32_t i = 1; i < vertices.count; ++i) {
    const NavPathVertex& a = ArrayAt<NavPathVertex>(vertices, i - 1);
    const NavPathVertex& b = ArrayAt<NavPathVertex>(vertices, i);
    length += Length(Float3{b.x - a.x, b.y - a.y, b.z - a.z});
  }
  return length;
}

// The agent's path from where the record placed the character to its goal.
bool PlanPath(WalkerParts* walker, const Float3& start) {
  NavLocation from, to;
  if (!NavQuery::FindNearestLocation(start, 1.0f, &from, nullptr) ||
      !NavQuery::FindNearestLocation(walker->goal, 1.0f, &to, nullptr))
    return false;
  NavPathRequest request;
  request.start = &from;
  request.goals = &to;
  request.goalCount = 1;
  request.radius = WalkerPathRadius;
  EngineArray vertices;
  NavQuery::FindPath(request, &vertices, nullptr);
  const bool found = vertices.count > 1;
  if (found) {
    walker->path = NewNavRecord<NavPointSet>();
    walker->agent = NewNavRecord<NavPathFollower>();
    if (walker->path != nullptr && walker->agent != nullptr) {
      walker->path->AppendVertices(ArrayItems<NavPathVertex>(vertices), vertices.count);
      walker->agent->handle.attachment = NewEntityFollowAttachment(walker->entity);
      walker->agent->FollowPath(walker->path);
      walker->pathCorners = vertices.count;
      walker->pathLength = PathLength(vertices);
    }
  }
  vertices.Free();
  return found && walker->agent != nullptr && walker->path != nullptr;
}

// The character's object, made by the object model from a descriptor of its
// model (the one its world type names; without one, a root node added to the
// model registry by the first world, later ones find it) and, where the animation module declared its part type, its
// walk animation, which plays from the start.
void AddModel(WalkerParts* walker, const std::string& model) {
  ObjectDescriptor* descriptor =
      NewOneNodeModelObjectDescriptor("Walker", model.empty() ? std::string(WalkerModelName) : model, "root");
  if (PropertyDesc* type = GetAnimatedModelType()) {
    auto* clips = static_cast<AnimatedModelDescriptor*>(AnimatedModelDescriptor::Create());
    clips->typeRecord = type;
    platform::AnimationClip walk;
    walk.name = WalkClipName;
    walk.end = 0.8f;
    walk.looping = true;
    walk.marks = {{0.4f, "step", 27}};
    clips->AddClip(1, walk);
    clips->autoPlay = 1;
    clips->autoPlayClip = EngineString(std::string_view(WalkClipName));
    clips->updateWhenHidden = 1;
    descriptor->layout.AddPart(clips);
    DescriptorBase::Release(clips);
  }
  walker->object = CreateNamedObjectAt(descriptor, walker->name, walker->entity->WorldMatrix());
  if (walker->object == nullptr) return;
  walker->modelPart = walker->object->FindPartAs<ModelObject>(GetModelObjectTypeKey());
  walker->model = walker->modelPart != nullptr ? walker->modelPart->model : nullptr;
  walker->animated = FindAnimatedModel(walker->object);
  // A figure of the world's models is drawn; the stand-in root node is not.
  if (!model.empty() && walker->model != nullptr) walker->modelPart->Show();
}

void AddSound(WalkerParts* walker) {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  if (events == nullptr) return;
  platform::AudioEventDefinition steps;
  steps.name = StepsEventName;
  steps.parameterMask = 0x1;  // distance
  events->DefineEvent(steps);
  walker->sound = SoundInstance::Create();
  if (walker->sound == nullptr) return;
  TransformAttachment* follow = NewEntityFollowAttachment(walker->entity);
  walker->sound->SetFollowAttachment(follow);
  TransformAttachment::Release(follow);
  walker->sound->SetEventName(InternedString::FromCString(StepsEventName));
  walker->sound->Play();
}

EffectOwner* EffectOwnerOf(WalkerParts* walker) {
  return reinterpret_cast<EffectOwner*>(walker->object);
}

void AddEffect(WalkerParts* walker) {
  auto* dust = new EmitterSettings();
  dust->rateMin = dust->rateMax = 30.0f;
  dust->lifetimeMin = 0.4f;
  dust->lifetimeMax = 0.6f;
  dust->coneAngle = 0.6f;
  dust->speed.min = 0.5f;
  dust->speed.max = 1.0f;
  dust->gravity = Float3{0.0f, -4.0f, 0.0f};
  dust->particleLimit = 64;
  // Small puffs of the ground's colour, half seen: the defaults draw every
  // particle as an opaque white square of two metres.
  dust->size.min = 0.06f;
  dust->size.max = 0.12f;
  dust->colour[0].constant = Color{150.0f, 135.0f, 110.0f, 110.0f};
  dust->layers[0].enabled = true;  // drawn
  auto* system = new ParticleSystemDescriptor();
  system->emitters.push_back(EmitterEntry{EngineString("dust"), CatalogueDescriptorRef::Adopt(dust)});
  walker->effectNode.name = EngineString(std::string_view("feet"));
  walker->effectNode.world = walker->entity->WorldMatrix();
  walker->effectNode.worldPosition = walker->effectNode.world.GetTranslation();
  walker->effect = new ParticleSystemInstance();
  walker->effect->name = "dust";
  walker->effect->AssignDescriptor(CatalogueDescriptorRef::Adopt(system));
  walker->effect->Attach(EffectOwnerOf(walker));
  // Built on play at the node; the built emitters take it as their source.
  walker->effect->SetAttachNode(&walker->effectNode);
  walker->effect->Play();
  walker->effect->SetAttachNode(&walker->effectNode);
}

// Where the camera stands: behind the character and above it.
constexpr float CameraDistance = 4.0f;
constexpr float CameraHeight = 2.0f;
// How far the player's pitch tilts the camera about the character: from
// just above the ground to well above its head (radians of elevation).
constexpr float CameraLowestElevation = 0.05f;
constexpr float CameraHighestElevation = 1.2f;

// A frame at `from` looking at `to` (rows: right, up, forward, position).
Matrix4 LookFrom(const Float3& from, const Float3& to) {
  const Float3 up{0, 1, 0};
  const Float3 forward = Normalize(to - from);
  const Float3 right = Normalize(Cross(up, forward));
  const Float3 trueUp = Cross(forward, right);
  Matrix4 m = Matrix4::Identity();
  const Float3 rows[4] = {right, trueUp, forward, from};
  for (int r = 0; r < 4; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  return m;
}

void PlaceCamera(WalkerParts* walker, const Float3& at, const Float3& forward) {
  if (walker->camera == nullptr) return;
  // The camera circles the point it looks at (a metre above the feet): the
  // player's pitch raises or lowers it from where it stands by default.
  const Float3 target = at + Float3{0, 1, 0};
  const float rise = CameraHeight - 1.0f;
  const float reach = std::hypot(CameraDistance, rise);
  const float elevation =
      std::clamp(std::atan2(rise, CameraDistance) - walker->pitch, CameraLowestElevation, CameraHighestElevation);
  const Float3 eye = target - forward * (reach * std::cos(elevation)) + Float3{0, reach * std::sin(elevation), 0};
  const Matrix4 frame = LookFrom(eye, target);
  walker->cameraEntity->SetWorldMatrix(frame);
  walker->camera->SetFrameFromMatrix(frame);
}

void AddCamera(WalkerParts* walker) {
  walker->cameraEntity = Entity::Create("world camera");
  if (walker->cameraEntity == nullptr) return;
  walker->camera = new CameraComponent();
  walker->camera->SetEntity(walker->cameraEntity);
  walker->camera->requestedViewIndex = PlayerViewIndex();
  walker->camera->ApplyRequestedView();
  PlaceCamera(walker, walker->entity->WorldMatrix().GetTranslation(), Float3{0, 0, 1});
}

void AddReplication(WalkerParts* walker) {
  walker->replicated = std::make_unique<ReplicatedTransform>();
  ReplicatedTransform& r = *walker->replicated;
  r.replicator.SetEntity(walker->entity);
  r.replicator.settings.native = &r.senderSettings;
  r.context.peer = ReplicatedTransform::PeerId;
  r.replicator.AddPeer(PeerAddress{1, r.context.peer});
  r.peer.settings.native = &r.peerSettings;
}

// One message to the peer: written, read back, acknowledged; the peer's
// copy is compared with where the character is. The first character is
// also the one the world's session sends to other processes.
void ReplicateWalker(WalkerParts* walker, float dt) {
  if (walker->reported) {
    const Matrix4& placed = walker->entity->WorldMatrix();
    SetWorldSessionCharacter(placed.GetTranslation(), std::atan2(placed.m[2][0], placed.m[2][2]));
  }
  if (walker->replicated == nullptr) return;
  ReplicatedTransform& r = *walker->replicated;
  LocalSnapshotContext& c = r.context;
  c.sequence = r.sequence;
  c.time = static_cast<uint32_t>(r.clockMs);
  r.clockMs += dt * 1000.0f;
  ++r.sequence;
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{r.buffer, sizeof(r.buffer)};
  writer.AttachBuffer(&view, 0, 0);
  writer.context = &c;
  if (!r.replicator.WriteForPeer(writer)) return;
  BitReader reader;
  reader.Init(writer.modeByte);
  ConstBitBufferView readView{r.buffer, sizeof(r.buffer)};
  reader.AttachBuffer(&readView, 0, writer.cursorBit);
  reader.context = &c;
  if (!r.peer.ReadMessage(reader)) return;
  const int32_t index = c.sequence % ReplicatedTransform::HistorySize;
  c.ack = index;
  if (!walker->reported) return;
  ++g_result.replicatedMessages;
  g_result.replicatedBits += writer.BitsWritten();
  const TransformSnapshot& copy = r.peer.receiveHistory[index];
  g_result.replicatedCopy = copy.position;
  const float error = Distance(walker->entity->WorldMatrix().GetTranslation(), copy.position);
  g_result.largestReplicationError = std::max(g_result.largestReplicationError, error);
}

// The map around the level's centre (the character's start without a
// level), its disc reaching past the level's corners.
constexpr float MapRadius = 100.0f;
void AddMapMarker(StartWorldState* world, WalkerParts* walker) {
  const Float3 start = walker->entity->WorldMatrix().GetTranslation();
  const float half = 0.5f * static_cast<float>(world->level.cells);
  const Float3 centre = world->level.cells > 0 ? Float3{half, 0.0f, half} : Float3{start.x, 0.0f, start.z};
  const float range = world->level.cells > 0 ? static_cast<float>(world->level.cells) : 16.0f;
  walker->map = std::make_unique<WorldMapMarker>();
  if (!walker->map->Begin(walker->entity, centre, range, MapRadius)) {
    walker->map.reset();
    return;
  }
  g_result.mapCentre = centre;
  g_result.mapRange = range;
  g_result.mapRadius = MapRadius;
}

void BuildWalker(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  auto walker = std::make_unique<WalkerParts>();
  walker->name = record.name;
  walker->speed = std::clamp(FloatField(record, "speed", 4.0f), 0.1f, 20.0f);
  walker->runSpeed = std::clamp(FloatField(record, "runSpeed", 2.0f * walker->speed), walker->speed, 40.0f);
  const Float3 start = record.transform.GetTranslation();
  if (!PointField(record, "goal", &walker->goal)) walker->goal = start;
  walker->start = start;
  walker->reported = world->walkers.empty();
  if (walker->reported) world->walkerModel = model;
  walker->entity = Entity::Create(record.name.CStr());
  if (walker->entity == nullptr) return;
  walker->owner = LiveWorldObject(record.name.View());
  walker->entity->SetWorldMatrix(Matrix4::Translation(start));
  if (!world->level.nav.IsAttached()) {
    kNoLevel.Log({record.name.View()});
  } else if (!PlanPath(walker.get(), start)) {
    kNoPath.Log({record.name.View()});
  }
  walker->controllerModel.position = start;
  walker->controller = std::make_unique<CharacterControllerComponent>();
  walker->controller->standingHeight = 1.8f;
  walker->controller->radius = 0.2f;
  walker->controller->Attach(&walker->controllerModel);
  const Float3 still{0, 0, 0};
  walker->controller->SetExplicitVelocity(&still);
  // A query that hits the character's body gives its world object.
  if (walker->owner != nullptr && walker->controller->GetBody() != nullptr) {
    walker->controller->GetBody()->ownerObject = walker->owner->scriptObject.Get();
  }
  AddModel(walker.get(), model);
  AddSound(walker.get());
  AddEffect(walker.get());
  // One camera slot and one map: the first character's.
  if (walker->reported) AddCamera(walker.get());
  if (walker->reported) AddMapMarker(world, walker.get());
  AddReplication(walker.get());
  if (VolumeManager* volumes = WorldVolumes(world)) {
    TransformAttachment* follow = NewEntityFollowAttachment(walker->entity);
    const VolumeTypeId chain[] = {&g_walkerType};
    walker->volumeSource = volumes->AddSource(follow, chain, false);
    TransformAttachment::Release(follow);
  }
  if (walker->reported) {
    g_result.character = true;
    g_result.goal = walker->goal;
    g_result.position = start;
    g_result.pathCorners = walker->pathCorners;
    g_result.pathLength = walker->pathLength;
    g_result.clip = walker->animated != nullptr ? WalkClipName : "";
    g_result.soundsPlayed = walker->sound != nullptr ? 1 : 0;
    g_result.effects = walker->effect != nullptr ? 1 : 0;
    g_result.replicationError = walker->replicated->senderSettings.positionPrecision;
  }
  world->walkers.push_back(std::move(walker));
}

void TearDownWalker(StartWorldState* world, WalkerParts* walker) {
  if (walker->controller != nullptr && walker->controller->GetBody() != nullptr) {
    walker->controller->GetBody()->ownerObject = nullptr;
  }
  if (walker->map != nullptr) walker->map->End();
  walker->map.reset();
  if (VolumeManager* volumes = WorldVolumes(world)) volumes->RemoveSource(walker->volumeSource);
  walker->volumeSource = -1;
  if (walker->sound != nullptr) {
    walker->sound->Stop(true);
    SoundInstance::Release(walker->sound);
  }
  if (walker->effect != nullptr) walker->effect->Detach();
  walker->effect = nullptr;
  if (walker->camera != nullptr) {
    walker->camera->Detach();
    delete walker->camera;
    walker->camera = nullptr;
    FreeSpareViews();
  }
  if (walker->cameraEntity != nullptr) walker->cameraEntity->Release();
  walker->cameraEntity = nullptr;
  if (walker->replicated != nullptr) walker->replicated->replicator.Detach();
  walker->replicated.reset();
  // The object's parts take its model out of the scene.
  DestroyObject(walker->object);
  walker->object = nullptr;
  walker->modelPart = nullptr;
  walker->model = nullptr;
  walker->animated = nullptr;
  if (walker->controller != nullptr) walker->controller->Detach();
  walker->controller.reset();
  if (walker->agent != nullptr) {
    walker->agent->FollowPath(nullptr);
    ReleaseAttachment(&walker->agent->handle.attachment);
  }
  ReleaseNavRecord(&walker->agent);
  ReleaseNavRecord(&walker->path);
  if (walker->entity != nullptr) walker->entity->Release();
  walker->entity = nullptr;
}

// ---- The world's models ----------------------------------------------------

// The registry name of the model a world type names, loading it on the
// world's first use; empty when the type names none or its file does not
// load (logged).
std::string WorldTypeModel(StartWorldState* world, const Scene& scene, std::string_view typeName) {
  const MemberDocument* value = nullptr;
  for (const SceneDescriptorEntry& entry : scene.descriptors) {
    if (entry.name.View() == typeName) value = MemberDocument::GetMember(&entry.document, "model");
  }
  if (value == nullptr || MemberDocument::GetType(value) != MemberType::String) return {};
  const std::string file(MemberDocument::GetString(value));
  WorldModels& models = world->models;
  if (auto known = models.registered.find(file); known != models.registered.end()) return known->second;
  if (models.store == nullptr) {
    models.package = std::make_unique<PackageFileSystem>(models.folder);
    models.store = std::make_unique<ModelFileStore>(models.package.get());
  }
  const ModelResource* loaded = models.store->Find(file);
  if (loaded == nullptr || loaded->nodes.empty()) {
    kNoModel.Log({typeName, file});
    return {};
  }
  // The registry keeps its own copy (replacing an earlier world's, which
  // its models keep until the registry is cleared); the mesh streams stay
  // shared.
  const std::string registered = ModelRegistryPrefix + file;
  auto resource = std::make_unique<ModelResource>(*loaded);
  resource->name = EngineString(std::string_view(registered));
  GetModelRegistry()->AddResource(std::move(resource));
  models.registered.emplace(file, registered);
  return registered;
}

// An object of the object model showing the model, placed at `placement`.
bool MakePropObject(PropParts* prop, std::string_view typeName, const std::string& model, const Matrix4& placement) {
  prop->owner = LiveWorldObject(prop->name.View());
  ObjectDescriptor* descriptor = NewOneNodeModelObjectDescriptor(typeName, model, "root");
  prop->object = CreateNamedObjectAt(descriptor, prop->name, placement);
  if (prop->object == nullptr) return false;
  prop->modelPart = prop->object->FindPartAs<ModelObject>(GetModelObjectTypeKey());
  if (prop->modelPart == nullptr || prop->modelPart->model == nullptr) return false;
  prop->modelPart->Show();  // drawn from the first frame
  return true;
}

void ScaleModelRoot(PropParts* prop, const Float3& scale);

// The crate's bodies at a scale.
std::string CrateBodiesAt(const Float3& s) {
  const float volume = s.x * s.y * s.z;
  char text[256];
  std::snprintf(text, sizeof(text), CrateBodiesFormat, 0.5 * s.x, 0.5 * s.y, 0.5 * s.z, 10.0 * volume, 0.5 * s.x,
                0.05 * s.y, 0.5 * s.z, 0.55 * s.y, 1.0 * volume);
  return text;
}

// A placement split into its rotation and translation and its scale: the
// rows' lengths, each kept within the crate's bounds. A placement whose
// rows give no rotation (a zero or a mirroring scale) keeps only its
// translation.
Matrix4 SplitPlacement(const Matrix4& placement, Float3* scale) {
  Matrix4 unscaled = placement;
  const Float3 lengths = unscaled.RemoveScale();
  const auto bounded = [](float v) { return std::clamp(v, MinCrateScale, MaxCrateScale); };
  *scale = {bounded(lengths.x), bounded(lengths.y), bounded(lengths.z)};
  const Float3 r0{unscaled.m[0][0], unscaled.m[0][1], unscaled.m[0][2]};
  const Float3 r1{unscaled.m[1][0], unscaled.m[1][1], unscaled.m[1][2]};
  const Float3 r2{unscaled.m[2][0], unscaled.m[2][1], unscaled.m[2][2]};
  if (Dot(Cross(r0, r1), r2) < 0.5f) return Matrix4::Translation(placement.GetTranslation());
  return unscaled;
}

// A crate: its bodies dropped where the record places it, its model on
// them, both at the record's scale.
void BuildCrate(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  auto crate = std::make_unique<PropParts>();
  crate->name = record.name;
  const Matrix4 placement = SplitPlacement(record.transform, &crate->scale);
  crate->bodies = std::make_unique<PhysicsModelComponent>();
  crate->bodies->motionTypeName = EngineString(DynamicMotionTypeName);
  if (!crate->asset.Parse(CrateBodiesAt(crate->scale)) || !crate->bodies->Create(&crate->asset, &placement, true)) {
    return;
  }
  if (!MakePropObject(crate.get(), "Crate", model, placement)) return;
  ScaleModelRoot(crate.get(), crate->scale);
  if (crate->owner != nullptr) {
    for (int32_t i = 0; i < crate->bodies->GetBodyCount(); ++i) {
      if (phx::Body* body = crate->bodies->GetBody(i)) body->ownerObject = crate->owner->scriptObject.Get();
    }
  }
  world->crates.push_back(std::move(crate));
}

// The object's placement keeps no scale, so a prop's root node carries it:
// the nodes' world matrices are their local ones times the model's.
void ScaleModelRoot(PropParts* prop, const Float3& scale) {
  SceneNodeTree& nodes = prop->modelPart->model->Nodes();
  if (nodes.Count() == 0) return;
  SceneNode* root = nodes.At(0);
  Matrix4 scaled;
  Matrix4::Multiply(&scaled, root->local, Matrix4::Scale(scale));
  root->local = scaled;
  prop->modelPart->model->SetWorldMatrix(prop->modelPart->model->WorldMatrix());
}

// The ground: the model's 1 m square laid over the level's cells.
void BuildGround(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  const auto cells = static_cast<float>(world->level.cells);
  auto ground = std::make_unique<PropParts>();
  ground->name = record.name;
  if (MakePropObject(ground.get(), "Level", model, Matrix4::Identity())) {
    ScaleModelRoot(ground.get(), {cells, 1.0f, cells});
    world->props.push_back(std::move(ground));
  }
}

// The level's walls, each the wall model's 1 m box scaled to the wall, as
// the ground's square is to the floor: the character meets no wall that is
// not drawn.
void BuildLevelWalls(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  const std::vector<LevelWall> walls = LevelWalls(world->level.cells);
  for (size_t i = 0; i < walls.size(); ++i) {
    const LevelWall& w = walls[i];
    auto wall = std::make_unique<PropParts>();
    wall->name = EngineString(std::string(record.name.View()) + ".wall" + std::to_string(i));
    if (!MakePropObject(wall.get(), "Wall", model, Matrix4::Translation(w.centre))) continue;
    ScaleModelRoot(wall.get(), {2 * w.half.x, 2 * w.half.y, 2 * w.half.z});
    world->props.push_back(std::move(wall));
  }
}

// The first lamp's light is where the run's effect scene plays (its
// sparks, glow and bolt; the scorches under it).
void BuildLamp(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  auto lamp = std::make_unique<PropParts>();
  lamp->name = record.name;
  if (!MakePropObject(lamp.get(), "Lamp", model, record.transform)) return;
  if (!world->effectLampPlaced) {
    const Float3 foot = record.transform.GetTranslation();
    Float3 light = foot;
    if (const SceneNode* node = lamp->modelPart->model->Nodes().FindByName(LampLightNodeName)) {
      light = node->world.GetTranslation() - Float3{0.0f, LampShadeDepth, 0.0f};
    }
    // The bolt strikes the ground under the light.
    SetEffectSceneLamp(light, Float3{light.x, foot.y, light.z});
    world->effectLampPlaced = true;
  }
  world->props.push_back(std::move(lamp));
}

// The first fire is where the run's smoke rises.
void BuildFire(StartWorldState* world, const SpawnRecord& record, const std::string& model) {
  auto fire = std::make_unique<PropParts>();
  fire->name = record.name;
  if (!MakePropObject(fire.get(), "Fire", model, record.transform)) return;
  if (!world->effectFirePlaced) {
    SetEffectSceneFire(record.transform.GetTranslation() + Float3{0.0f, FireSmokeHeight, 0.0f});
    world->effectFirePlaced = true;
  }
  world->props.push_back(std::move(fire));
}

Matrix4 BodyMatrix(const phx::Body* body) { return phx::TransformToMatrix4(body->GetTransform()); }

// One frame of a crate: the model goes where the step put the crate's body,
// its lid where it put the lid's.
void StepCrate(PropParts* crate) {
  const phx::Body* box = crate->bodies->FindBodyByName(CrateBodyName);
  Entity* carrier = crate->modelPart != nullptr ? crate->modelPart->GetEntity() : nullptr;
  if (box == nullptr || carrier == nullptr || crate->fellOut) return;
  // A crate below the world would fall for good: it goes with its world
  // object, which StartWorldNode::Run destroys once the crates are stepped
  // (its bodies with it, at the frame's end while the frame's jobs run).
  if (box->GetTransform().position.y < FallenBelowY) {
    crate->fellOut = true;
    ++g_result.fellOut;
    kFellOut.Log({crate->name.View()});
    return;
  }
  carrier->MoveTo(BodyMatrix(box), 1);
  if (const phx::Body* lid = crate->bodies->FindBodyByName(LidBodyName)) {
    // The lid's body carries no scale; its node is drawn at the crate's.
    Matrix4 scaled;
    Matrix4::Multiply(&scaled, Matrix4::Scale(crate->scale), BodyMatrix(lid));
    crate->modelPart->SetNodeWorldMatrix(EngineString(std::string_view(LidNodeName)), scaled, false);
  }
}

// How far a crate's model and its lid node stand from their bodies.
float CrateOffset(PropParts* crate) {
  const phx::Body* box = crate->bodies->FindBodyByName(CrateBodyName);
  const phx::Body* lid = crate->bodies->FindBodyByName(LidBodyName);
  ModelInstance* model = crate->modelPart != nullptr ? crate->modelPart->model : nullptr;
  if (box == nullptr || model == nullptr) return -1.0f;
  float offset = Distance(model->WorldMatrix().GetTranslation(), BodyMatrix(box).GetTranslation());
  if (const SceneNode* node = lid != nullptr ? model->FindNodeByName(LidNodeName) : nullptr) {
    offset = std::max(offset, Distance(node->world.GetTranslation(), BodyMatrix(lid).GetTranslation()));
  }
  return offset;
}

void TearDownProp(PropParts* prop) {
  if (prop->bodies != nullptr) {
    for (int32_t i = 0; i < prop->bodies->GetBodyCount(); ++i) {
      if (phx::Body* body = prop->bodies->GetBody(i)) body->ownerObject = nullptr;
    }
  }
  prop->owner = nullptr;
  DestroyObject(prop->object);
  prop->object = nullptr;
  prop->modelPart = nullptr;
  if (prop->bodies != nullptr) prop->bodies->RemoveFromWorld();
  prop->bodies.reset();
}

// ---- The walk ----------------------------------------------------------------

// The walker's bones swing about x at their joints through the walk clip's
// cycle: the legs and arms in turn, the knees and elbows bending as they
// come forward. Row vectors: a positive angle turns a limb's end backwards.
struct WalkBone {
  const char* name;
  float swing;  // radians either way
  float bend;   // radians at most, one way
  float phase;  // of the cycle
};
constexpr float Pi = 3.14159265f;
constexpr WalkBone WalkBones[] = {
    {"upperLeg.L", -0.45f, 0.0f, 0.0f}, {"lowerLeg.L", 0.0f, 0.7f, 0.0f},
    {"upperLeg.R", -0.45f, 0.0f, Pi},   {"lowerLeg.R", 0.0f, 0.7f, Pi},
    {"upperArm.L", -0.35f, 0.0f, Pi},   {"lowerArm.L", 0.0f, -0.4f, Pi},
    {"upperArm.R", -0.35f, 0.0f, 0.0f}, {"lowerArm.R", 0.0f, -0.4f, 0.0f},
};

// Poses the walker's skeleton at its walk clip's time; `stride` (0 standing,
// 1 walking) scales the swing. True when the clip's time posed it; the
// largest angle it gave a bone in `*largest`.
bool PoseWalker(WalkerParts* walker, float stride, float* largest) {
  const platform::AnimationPlayer* player = walker->animated != nullptr ? walker->animated->Player() : nullptr;
  ModelObject* part = walker->modelPart;
  ModelInstance* model = part != nullptr ? part->model : nullptr;
  if (player == nullptr || model == nullptr) return false;
  const platform::ClipId clip = player->FindClip(WalkClipName);
  platform::AnimationPlayer::PlaybackState state;
  if (!clip.IsValid() || !player->GetPlaybackState(player->LayerOf(clip.clip), &state) || state.clipId != clip.clip ||
      state.clip == nullptr || state.clip->end <= state.clip->start)
    return false;
  const float cycle = 2.0f * Pi * (state.time - state.clip->start) / (state.clip->end - state.clip->start);
  bool posed = false;
  for (const WalkBone& bone : WalkBones) {
    SceneNode* node = model->FindNodeByName(bone.name);
    if (node == nullptr) continue;
    const float angle =
        stride * (bone.swing * std::sin(cycle + bone.phase) + bone.bend * 0.5f * (1.0f + std::sin(cycle + bone.phase)));
    *largest = std::max(*largest, std::fabs(angle));
    Matrix4 local = Matrix4::RotateX(angle);
    local.SetTranslation(node->rest.GetTranslation());
    part->SetNodeLocalMatrix(node->name, local, true);
    posed = true;
  }
  return posed;
}

void BuildTrigger(StartWorldState* world, const SpawnRecord& record) {
  VolumeBox box;
  VolumeManager* volumes = WorldVolumes(world);
  if (volumes == nullptr || !PointField(record, "min", &box.min) || !PointField(record, "max", &box.max)) return;
  auto trigger = std::make_unique<WorldTrigger>(record.name.View(), box);
  const int16_t id = volumes->RegisterVolume(trigger.get());
  if (id < 0) return;
  world->triggerIds.push_back(id);
  world->triggers.push_back(std::move(trigger));
}

// Radians the player's character turns per unit of the look action (a
// degree: a mouse at the default sensitivity turns it a tenth of a degree
// per count).
constexpr float PlayerTurnPerLookUnit = 3.14159265f / 180.0f;

// One frame of a character: the entity (and with it the model, the sound
// and the volume source) goes where the step put the body; the agent
// steers from there and the heading becomes the controller's velocity for
// the next step.
void StepWalker(StartWorldState* world, WalkerParts* walker, float dt) {
  const Float3 was = walker->entity->WorldMatrix().GetTranslation();
  Float3 at = walker->controller->GetBody() != nullptr ? walker->controller->GetPosition() : was;
  // The rim keeps the character on the floor; one that falls below it
  // anyway (pushed through, or a world without a rim) is put back where it
  // started rather than fall for good.
  if (walker->controller->GetBody() != nullptr && at.y < FallenBelowY) {
    // A start below the world itself is lifted to the floor's height, so
    // that the character is not put back to fall again.
    const Float3 back{walker->start.x, std::max(walker->start.y, 0.0f), walker->start.z};
    walker->controller->Teleport(Matrix4::Translation(back));
    at = back;
    if (walker->reported) {
      ++g_result.putBack;
      kPutBack.Log({walker->name.View()});
    }
  }
  Float3 heading{0, 0, 1};
  Float3 velocity{0, 0, 0};
  // On the system's devices the player walks the first character: move
  // from the keys or the left stick, relative to where it faces; look
  // turns it.
  const PlayerControls* controls = walker->reported ? GetPlayerControls() : nullptr;
  if (controls != nullptr) {
    if (!walker->yawSet) {
      const Matrix4& placed = walker->entity->WorldMatrix();
      walker->yaw = std::atan2(placed.m[2][0], placed.m[2][2]);
      walker->yawSet = true;
    }
    float move[2] = {};
    float look[2] = {};
    controls->ReadMove(move);
    controls->ReadLook(look);
    walker->yaw += look[0] * PlayerTurnPerLookUnit;
    // Kept within what the camera shows, so that turning back needs no
    // more motion than went past its limit.
    const float base = std::atan2(CameraHeight - 1.0f, CameraDistance);
    walker->pitch = std::clamp(walker->pitch + look[1] * PlayerTurnPerLookUnit, base - CameraHighestElevation,
                               base - CameraLowestElevation);
    heading = {std::sin(walker->yaw), 0.0f, std::cos(walker->yaw)};
    const Float3 right{std::cos(walker->yaw), 0.0f, -std::sin(walker->yaw)};
    Float3 wish = right * move[0] + heading * move[1];
    // A diagonal walks no faster than a straight line.
    if (Length(wish) > 1.0f) wish = Normalize(wish);
    velocity = wish * (controls->Running() ? walker->runSpeed : walker->speed);
  } else if (walker->agent != nullptr && !walker->arrived) {
    NavSteerResult steer;
    {
      MutexLock guard(walker->agent->lock);
      steer = walker->agent->Steer(dt, &heading);
    }
    if (steer == NavSteerResult::Arrived) {
      walker->arrived = true;
      if (walker->reported) g_result.arrivedFrame = g_result.frames;
    } else if (steer == NavSteerResult::Moving) {
      velocity = Flat(heading) * walker->speed;
    }
  }
  const Float3 forward = Length(Flat(heading)) > 1e-4f ? Normalize(Flat(heading)) : Float3{0, 0, 1};
  const Matrix4 placed = Matrix4::FromQuaternionTranslation(
      Quaternion::FromAxisAngle({0, 1, 0}, std::atan2(forward.x, forward.z)), at);
  walker->entity->SetWorldMatrix(placed);
  // The next frame's controller step walks the agent's heading.
  walker->controller->SetExplicitVelocity(&velocity);
  // The object's entity carries its model (and, without one, its effect);
  // the walk clip poses the model's skeleton while the character walks.
  Entity* carrier = walker->modelPart != nullptr ? walker->modelPart->GetEntity() : nullptr;
  if (carrier != nullptr) carrier->MoveTo(placed, 1);
  float swing = 0.0f;
  const bool posed = PoseWalker(walker, Length(velocity) > 0.0f ? 1.0f : 0.0f, &swing);
  if (posed && walker->reported) {
    ++g_result.posedFrames;
    g_result.largestSwing = std::max(g_result.largestSwing, swing);
  }
  PlaceCamera(walker, at, forward);
  ReplicateWalker(walker, dt);
  if (walker->effect != nullptr) {
    walker->effectNode.world = placed;
    walker->effectNode.worldPosition = at;
    walker->effect->UpdateIfActive(EffectOwnerOf(walker), dt);
  }
  if (VolumeManager* volumes = WorldVolumes(world)) volumes->MarkSourceDirty(walker->volumeSource);
  if (!walker->reported) return;
  g_result.walked += Length(Flat(at - was));
  g_result.position = at;
  g_result.heading = std::atan2(forward.x, forward.z);
  g_result.groundState = walker->controller->GetGroundState();
}

// A friend stands still once its place has not changed for this long (the
// session's updates come less often than the frames).
constexpr float FriendStillSeconds = 0.25f;

void TearDownFriend(WalkerParts* friendParts) {
  DestroyObject(friendParts->object);
  friendParts->object = nullptr;
  friendParts->modelPart = nullptr;
  friendParts->model = nullptr;
  friendParts->animated = nullptr;
  if (friendParts->entity != nullptr) friendParts->entity->Release();
  friendParts->entity = nullptr;
}

Matrix4 FriendPlacement(const SessionCharacter& character) {
  return Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, character.yaw), character.position);
}

// At a frame's start, outside the frame's jobs: a model for each other
// player the session holds, none for those who left.
void UpdateFriends() {
  StartWorldState* world = g_world;
  if (world == nullptr || world->node == nullptr) return;
  const WorldSessionStatus status = GetWorldSessionStatus();
  std::set<int32_t> present;
  for (const SessionCharacter& character : status.others) {
    if (!character.present || character.player == status.player) continue;
    present.insert(character.player);
    if (world->friends.count(character.player) != 0) continue;
    auto made = std::make_unique<WalkerParts>();
    made->name = EngineString(std::string_view("player " + std::to_string(character.player)));
    made->entity = Entity::Create(made->name.CStr());
    if (made->entity == nullptr) continue;
    made->entity->SetWorldMatrix(FriendPlacement(character));
    AddModel(made.get(), world->walkerModel);
    made->lastPlace = character.position;
    made->stillSeconds = FriendStillSeconds;  // standing until it moves
    world->friends[character.player] = std::move(made);
    ++g_result.friendsSeen;
  }
  for (auto it = world->friends.begin(); it != world->friends.end();) {
    if (present.count(it->first) != 0) {
      ++it;
      continue;
    }
    TearDownFriend(it->second.get());
    it = world->friends.erase(it);
  }
}

// In the world's frame: each friend where the session places it, walking
// by its walk clip while its place changes.
void StepFriends(StartWorldState* world, float dt) {
  if (world->friends.empty()) return;
  const WorldSessionStatus status = GetWorldSessionStatus();
  int32_t drawn = 0;
  for (const SessionCharacter& character : status.others) {
    auto found = world->friends.find(character.player);
    if (found == world->friends.end() || !character.present) continue;
    WalkerParts* f = found->second.get();
    const Matrix4 placed = FriendPlacement(character);
    f->entity->SetWorldMatrix(placed);
    Entity* carrier = f->modelPart != nullptr ? f->modelPart->GetEntity() : nullptr;
    if (carrier != nullptr) carrier->MoveTo(placed, 1);
    if (Length(Flat(character.position - f->lastPlace)) > 1e-3f) {
      f->lastPlace = character.position;
      f->stillSeconds = 0.0f;
    } else {
      f->stillSeconds += dt;
    }
    const bool walking = f->stillSeconds < FriendStillSeconds;
    float swing = 0.0f;
    if (PoseWalker(f, walking ? 1.0f : 0.0f, &swing) && walking) ++g_result.friendWalkingFrames;
    if (f->model != nullptr && IsModelDrawn(*f->model)) {
      ++drawn;
      g_result.friendOffset =
          std::max(g_result.friendOffset, Length(f->model->WorldMatrix().GetTranslation() - character.position));
    }
  }
  g_result.friendsDrawn = drawn;
  const GpuFrameReport* gpu = GpuFrames();
  g_result.friendsOnGpu = gpu != nullptr && gpu->drawing;
  if (drawn > 0) ++g_result.friendFrames;
}

void StartWorldNode::Run() {
  StartWorldState* world = g_world;
  if (world == nullptr) return;
  ++g_result.frames;
  // The volume module's manager ran after this node last frame.
  TellTriggerEntries(world);
  const float dt = FrameDeltaTime;
  g_result.seconds += dt;
  std::vector<GameObject*> fallen;
  for (auto& crate : world->crates) {
    const bool was = crate->fellOut;
    StepCrate(crate.get());
    if (!was && crate->fellOut && crate->owner != nullptr) fallen.push_back(crate->owner);
  }
  // Destroyed as a script's Terminate is (at the frame's end while frames
  // run); the removal listener takes the crate's parts.
  for (GameObject* owner : fallen) owner->Destroy();
  for (auto& walker : world->walkers) StepWalker(world, walker.get(), dt);
  StepFriends(world, dt);
  // The map sees this frame's places.
  for (auto& walker : world->walkers) {
    if (walker->map != nullptr) walker->map->Update();
  }
  // The volume module's manager runs after this node and sees this frame's
  // places.
  if (const phx::World* physics = GetPhysicsRuntime().primaryWorld) g_result.physicsSteps = physics->steps;
  RunWorldScriptFrame(g_result.frames);
}

// The mesh nodes and triangles of a model.
void CountMeshes(const ModelInstance* model) {
  if (model == nullptr) return;
  ++g_result.modelInstances;
  if (IsModelDrawn(*model)) ++g_result.modelsShown;
  for (int32_t i = 0; i < model->Nodes().Count(); ++i) {
    const SceneNode* node = model->Nodes().At(i);
    if (node->meshStreams == nullptr) continue;
    ++g_result.meshNodes;
    g_result.triangles += node->meshStreams->TriangleCount();
  }
}

// What the run reports of the parts, read while they still stand.
void RecordParts(StartWorldState* world) {
  g_result.worldModels = static_cast<int32_t>(world->models.registered.size());
  g_result.crates = static_cast<int32_t>(world->crates.size());
  for (auto& crate : world->crates) {
    CountMeshes(crate->modelPart->model);
    g_result.crateOffset = std::max(g_result.crateOffset, CrateOffset(crate.get()));
    const float height = crate->modelPart->model->WorldMatrix().GetTranslation().y;
    g_result.lowestCrate = crate == world->crates.front() ? height : std::min(g_result.lowestCrate, height);
  }
  for (auto& prop : world->props) CountMeshes(prop->modelPart->model);
  for (auto& walker : world->walkers) CountMeshes(walker->model);
  for (auto& [player, parts] : world->friends) CountMeshes(parts->model);
  for (auto& walker : world->walkers) {
    const Float3 at = walker->entity->WorldMatrix().GetTranslation();
    if (walker->model != nullptr) g_result.modelOffset = Length(walker->model->WorldMatrix().GetTranslation() - at);
    if (walker->animated != nullptr) {
      if (const platform::AnimationPlayer* player = walker->animated->Player()) {
        g_result.clipAdvances = player->Advances();
        const platform::ClipId clip = player->FindClip(WalkClipName);
        g_result.clipPlaying = clip.IsValid() && player->IsPlaying(clip.clip);
      }
    }
    if (walker->effect != nullptr) {
      float farthest = 0.0f;
      for (const EmitterInstance* e : walker->effect->cpuEmitters) {
        g_result.particles += e->particles.Count();
        farthest = std::max(farthest, Length(e->position - at));
      }
      g_result.effectOffset = walker->effect->cpuEmitters.empty() ? -1.0f : farthest;
      g_result.effectOwnedByCharacter = walker->object != nullptr && walker->model != nullptr &&
                                        walker->effect->ownerObject == EffectOwnerOf(walker.get()) &&
                                        walker->effect->ownerModel == walker->model;
    }
    if (const View* view = walker->camera != nullptr ? walker->camera->OwnedView() : nullptr) {
      g_result.viewIndex = view->viewIndex;
      const Float3 eye = view->Position();
      g_result.viewDistance = Length(at - eye);
      const Float3 forward{view->world.m[2][0], view->world.m[2][1], view->world.m[2][2]};
      g_result.viewFacing = Dot(Normalize(forward), Normalize(at + Float3{0, 1, 0} - eye));
    }
    if (walker->map != nullptr) {
      const WorldMapPlacement map = walker->map->Read();
      g_result.mapTracked = map.tracked;
      g_result.mapPlacement = map.placement;
      g_result.mapOnDisc = map.onDisc;
      g_result.mapUpdates = map.updates;
    }
    if (walker->sound != nullptr) {
      if (platform::AudioEventInstance* e = walker->sound->EventInstance()) {
        platform::AudioSpinGuard spin(&e->spinLock);
        g_result.soundOffset = Length(e->Position() - at);
      }
    }
    break;  // the report follows the first character
  }
  for (const auto& trigger : world->triggers) {
    g_result.enters += trigger->enters;
    g_result.leaves += trigger->leaves;
  }
  g_result.volumes = static_cast<int32_t>(world->triggers.size());
  if (const VolumeManager* volumes = WorldVolumes(world)) {
    g_result.volumesInModule = 0;
    for (size_t i = 0; i < world->triggers.size() && i < world->triggerIds.size(); ++i) {
      const VolumeManager::VolumeRecord* record = volumes->Volume(world->triggerIds[i]);
      if (record != nullptr && record->component == world->triggers[i].get()) ++g_result.volumesInModule;
    }
    g_result.volumeRuns = static_cast<int32_t>(volumes->RunCount() - world->volumeRunsAtStart);
    g_result.volumeListener = volumes->ListenerSource() >= 0;
  }
  if (const phx::World* physics = GetPhysicsRuntime().primaryWorld) g_result.physicsSteps = physics->steps;
}

// A world object torn down (a script's Terminate, a spawn replacing it)
// takes its model and bodies with it; a character's parts stay with the
// world (the player plays on), only no longer under the object.
void OnWorldObjectRemoved(CompositeObject* removed) {
  StartWorldState* world = g_world;
  auto* object = dynamic_cast<GameObject*>(removed);
  if (world == nullptr || object == nullptr) return;
  for (auto* list : {&world->crates, &world->props}) {
    for (auto it = list->begin(); it != list->end();) {
      if ((*it)->owner != object) {
        ++it;
        continue;
      }
      TearDownProp(it->get());
      it = list->erase(it);
    }
  }
  for (auto& walker : world->walkers) {
    if (walker->owner != object) continue;
    if (walker->controller != nullptr && walker->controller->GetBody() != nullptr) {
      walker->controller->GetBody()->ownerObject = nullptr;
    }
    walker->owner = nullptr;
  }
}

// The entity that places a world object: its model's for a prop, the
// character's own for a character.
Entity* WorldObjectEntity(const GameObject* object) {
  StartWorldState* world = g_world;
  if (world == nullptr || object == nullptr) return nullptr;
  for (const auto* list : {&world->crates, &world->props}) {
    for (const auto& prop : *list) {
      if (prop->owner == object && prop->modelPart != nullptr) return prop->modelPart->GetEntity();
    }
  }
  for (const auto& walker : world->walkers) {
    if (walker->owner == object) return walker->entity;
  }
  return nullptr;
}

// The object of the object model that shows a world object's model (a
// tracker follows it and its nodes).
CompositeObject* WorldSceneObject(ScriptObject* script) {
  StartWorldState* world = g_world;
  GameObject* object = GameObjectOfScript(script);
  if (world == nullptr || object == nullptr) return nullptr;
  for (const auto* list : {&world->crates, &world->props}) {
    for (const auto& prop : *list) {
      if (prop->owner == object) return prop->object;
    }
  }
  for (const auto& walker : world->walkers) {
    if (walker->owner == object) return walker->object;
  }
  return nullptr;
}

// Destructions requested while the frame's jobs ran are carried out once
// they are done: the objects, and with them their parts, go at the frame's
// end.
void FlushWorldObjectDestructions() {
  GameObjectRegistry& registry = GetObjectRegistry();
  if (registry.DeferredCount() == 0) return;
  registry.FlushDeferred();
  registry.PurgeDestroyed();
}

// An object a script spawned while the world runs gets the parts the
// world gives its own objects of that type: a crate its body and model, a
// lamp its model (within the same bounds).
void BuildSpawnedParts(std::string_view typeName, const SpawnRecord& record) {
  StartWorldState* world = g_world;
  if (world == nullptr || world->manager == nullptr || world->manager->scene == nullptr) return;
  const Scene& scene = *world->manager->scene;
  if (typeName == "Crate") {
    if (GetPhysicsRuntime().primaryWorld == nullptr || world->crates.size() >= MaxCrates) return;
    const std::string model = WorldTypeModel(world, scene, typeName);
    if (!model.empty()) BuildCrate(world, record, model);
  } else if (typeName == "Lamp") {
    if (world->props.size() >= MaxLamps + MaxFires + 1) return;  // the ground and the fires are props too
    const std::string model = WorldTypeModel(world, scene, typeName);
    if (!model.empty()) BuildLamp(world, record, model);
  }
}

}  // namespace

bool BeginStartWorld() {
  if (g_world != nullptr) EndStartWorld();
  g_result = StartWorldResult{};
  const std::string_view setting = StartWorldSetting.Value().View();
  if (setting.empty()) return false;
  g_result.attempted = true;
  auto* world = new StartWorldState();
  g_world = world;
  // The setting names the world's file without its extension; its folder
  // is searched for it.
  const size_t slash = setting.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? setting : setting.substr(slash + 1);
  world->manager = std::make_unique<WorldManager>("game", "worlds", nullptr, nullptr);
  world->manager->SetUp();
  WorldLoadRequest request{EngineString(name), EngineString(setting), 1};
  g_result.loaded = world->manager->LoadWithCompanionJob(&request);
  g_result.built = world->manager->objectsBuilt;
  g_result.started = world->manager->objectsStarted;
  const Scene* scene = world->manager->scene;
  if (!g_result.loaded || scene == nullptr) return false;
  g_result.records = static_cast<int32_t>(scene->spawnRecords.size());
  world->models.folder = JoinPath(GetDirectoryPart(GetDirectoryPart(setting)), ModelFolderName);
  // The level first: the characters walk on it and the volumes' grid
  // covers it.
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() != "Level" || world->level.cells != 0) continue;
    int64_t cells = 12;
    if (const MemberDocument* value = Field(record, "cells")) MemberDocument::GetInt64(value, cells);
    cells = std::clamp(cells, MinLevelCells, MaxLevelCells);
    const MemberDocument* surface = Field(record, "surface");
    const bool named = surface != nullptr && MemberDocument::GetType(surface) == MemberType::String;
    world->level.Build(static_cast<int32_t>(cells), record.name.View(),
                       named ? MemberDocument::GetStringView(surface) : std::string_view(), world->manager->scene,
                       name);
    if (const phx::World* physics = GetPhysicsRuntime().primaryWorld)
      g_result.levelBodies = static_cast<int32_t>(physics->bodies.size());
    const std::string ground = WorldTypeModel(world, *scene, record.type.View());
    if (!ground.empty()) BuildGround(world, record, ground);
    const std::string wall = WorldTypeModel(world, *scene, "Wall");
    if (!wall.empty()) BuildLevelWalls(world, record, wall);
  }
  // The module's one manager takes the world's volumes, its grid fitted to
  // the level before any of them is placed.
  const float extent = static_cast<float>(std::max(world->level.cells, 16));
  world->volumes = GetVolumeManager();
  if (world->volumes != nullptr) {
    world->volumes->Selectors().SetResolver(ResolveWorldType, nullptr);
    world->volumes->FitGridToWorld(VolumeBox{{-extent, -10, -extent}, {2 * extent, 10, 2 * extent}});
    world->volumeRunsAtStart = world->volumes->RunCount();
  }
  size_t triggers = 0, walkers = 0, crates = 0, lamps = 0, fires = 0;
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() == "Trigger" && ++triggers <= MaxTriggers) BuildTrigger(world, record);
  }
  // Crates need the physics world the level made.
  const std::string crateModel = WorldTypeModel(world, *scene, "Crate");
  const bool physics = GetPhysicsRuntime().primaryWorld != nullptr;
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() == "Crate" && !crateModel.empty() && physics && ++crates <= MaxCrates)
      BuildCrate(world, record, crateModel);
  }
  const std::string lampModel = WorldTypeModel(world, *scene, "Lamp");
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() == "Lamp" && !lampModel.empty() && ++lamps <= MaxLamps) BuildLamp(world, record, lampModel);
  }
  const std::string fireModel = WorldTypeModel(world, *scene, "Fire");
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() == "Fire" && !fireModel.empty() && ++fires <= MaxFires) BuildFire(world, record, fireModel);
  }
  const std::string walkerModel = WorldTypeModel(world, *scene, "Walker");
  for (const SpawnRecord& record : scene->spawnRecords) {
    if (record.type.View() == "Walker" && ++walkers <= MaxWalkers) BuildWalker(world, record, walkerModel);
  }
  if (triggers > MaxTriggers) kTooMany.Log({"trigger volumes", std::to_string(MaxTriggers)});
  if (walkers > MaxWalkers) kTooMany.Log({"characters", std::to_string(MaxWalkers)});
  if (crates > MaxCrates) kTooMany.Log({"crates", std::to_string(MaxCrates)});
  if (lamps > MaxLamps) kTooMany.Log({"lamps", std::to_string(MaxLamps)});
  if (fires > MaxFires) kTooMany.Log({"fires", std::to_string(MaxFires)});
  SetSpawnedObjectListener(&BuildSpawnedParts);
  AddObjectRemovalListener(&OnWorldObjectRemoved);
  SetObjectEntityResolver(&WorldObjectEntity);
  SetSceneObjectResolver(&WorldSceneObject);
  AppendPostFrameCallback(&FlushWorldObjectDestructions);
  g_result.scripts = RunWorldScripts(WorldScriptsFolderOf(setting), g_result.built);
  world->node = std::make_unique<StartWorldNode>();
  if (VolumeManager* volumes = WorldVolumes(world)) volumes->RunAfter(world->node.get());
  return true;
}

void StopStartWorldParts() {
  StartWorldState* world = g_world;
  if (world == nullptr || world->node == nullptr) return;
  // The last frame's entries, before the scripts end.
  TellTriggerEntries(world);
  RecordParts(world);
  EndWorldScripts(&g_result.scripts);
  SetSpawnedObjectListener(nullptr);
  RemovePostFrameCallback(&FlushWorldObjectDestructions);
  SetObjectEntityResolver(nullptr);
  SetSceneObjectResolver(nullptr);
  RemoveObjectRemovalListener(&OnWorldObjectRemoved);
  if (VolumeManager* volumes = WorldVolumes(world)) volumes->StopRunningAfter(world->node.get());
  world->node.reset();
  for (auto& walker : world->walkers) TearDownWalker(world, walker.get());
  world->walkers.clear();
  for (auto& [player, parts] : world->friends) TearDownFriend(parts.get());
  world->friends.clear();
  for (auto& crate : world->crates) TearDownProp(crate.get());
  world->crates.clear();
  for (auto& prop : world->props) TearDownProp(prop.get());
  world->props.clear();
  if (VolumeManager* volumes = WorldVolumes(world)) {
    for (int16_t id : world->triggerIds) volumes->UnregisterVolume(id, false);
    volumes->Selectors().SetResolver(ResolveObjectType, nullptr);
  }
  world->volumes = nullptr;
  world->triggerIds.clear();
  world->triggers.clear();
  world->level.TearDown();
  if (world->fixedStepSet) SetFixedFrameTime(world->savedFixedStep);
  world->fixedStepSet = false;
}

void EndStartWorld() {
  StartWorldState* world = g_world;
  if (world == nullptr) return;
  StopStartWorldParts();
  if (world->manager != nullptr) {
    world->manager->UnloadWorld(false);
    world->manager->Release();
  }
  g_world = nullptr;
  delete world;
  ResetEffectSceneSources();  // the places were this world's
}

bool IsStartWorldRunning() { return g_world != nullptr && g_world->node != nullptr; }

const StartWorldResult& GetStartWorldResult() { return g_result; }

bool InstallStartWorld(Application& app) {
  Application* running = &app;
  const bool before = app.AddHook(HookPhase::BeforeFrames, [running](ServiceRegistry*) {
    BeginStartWorld();
    if (g_world != nullptr && running->IsHeadless() && FixedFrameTime <= 0.0f) {
      g_world->savedFixedStep = FixedFrameTime;
      g_world->fixedStepSet = true;
      SetFixedFrameTime(HeadlessStep);
    }
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopStartWorldParts(); });
  // The world's own lists (its decals, its views) stay with it while the
  // other scenes of the run report at the modules' shutdown.
  const bool last = app.AddHook(HookPhase::AfterShutdown, [](ServiceRegistry*) { EndStartWorld(); });
  const bool menu = InstallPlayMenu(app);
  app.FrameBeginCallbacks().Add(&g_friendsKey, [](Application&) { UpdateFriends(); });
  return before && after && last && menu;
}

}  // namespace engine
