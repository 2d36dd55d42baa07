/*
 * Simulates a thrown path from a start attachment along an aim attachment's axis and draws it as a
 * strip that faces the camera. Start loads the material and enters the component in a global list;
 * Update samples the path until the time limit, the point cap or a physics hit, posts script
 * events when a hit begins or ends and moves the entity to the hit. DrawArcComponents then walks
 * the list and has each component turn its points into strip vertices. Points pass from Update to
 * Draw through two buffers chosen by the frame counter's lowest bit, and g_lock covers the list
 * and both steps.
 */
#include "effects/modules/arc_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/entity/attachment_constants.h"
#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_scheduler.h"
#include "effects/modules/colour_fade.h"
#include "effects/particles/particle_looks.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "platform/physics/physics_engine.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scenedraw/effect_draws.h"
#include "script/curves/curve.h"
#include "script/events/script_events.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

Mutex g_lock;
// Plain pointers that own nothing: Start adds a component and its destructor removes it under the
// lock, so a drawing pass does not meet a deleted one.
std::vector<BallisticArcComponent*> g_live;
uint32_t g_hitStartedMember = InvalidMemberHandle;
uint32_t g_hitEndedMember = InvalidMemberHandle;

// The default colour of a strip without a colour object (0..255, alpha).
constexpr float DefaultColour[4] = {255.0f, 255.0f, 255.0f, 255.0f};

// A script object can be destroyed while references to it remain, so a non-null reference alone is
// not enough.
bool Alive(const ScriptRef& ref) { return ref.Get() != nullptr && !ref->IsDestroyed(); }

TransformAttachment* LiveAttachment(const ScriptRef& object) {
  TransformAttachment* attachment = ResolveNodeAttachmentObject(&object);
  return attachment != nullptr && attachment->IsValid() ? attachment : nullptr;
}

// A frame at `position` whose up axis is the surface normal.
Matrix4 HitMatrix(const Float3& position, const Float3& normal) {
  Float3 up = LengthSquared(normal) > ArcEpsilon ? Normalize(normal) : Float3{0.0f, 1.0f, 0.0f};
  // The helper must not be parallel to up, or the cross product would have no direction to
  // normalise; for a nearly vertical normal the x axis is used instead.
  const Float3 helper = std::fabs(up.y) < 0.99f ? Float3{0.0f, 1.0f, 0.0f} : Float3{1.0f, 0.0f, 0.0f};
  const Float3 right = Normalize(Cross(helper, up));
  return MatrixFromRows(right, up, Cross(right, up), position);
}

float HalfWidth(const BallisticArcComponent& arc, int32_t i) {
  if (!Alive(arc.widthCurve)) return 1.0f;
  const Curve* curve = GetScriptCurve(arc.widthCurve);
  if (curve == nullptr) return 1.0f;
  // The curve runs over the share of the maximum time: with a step of 0.1 and a maximum of 2,
  // point 10 reads the curve at 0.5. The curve gives the full width, hence the half; without a
  // curve the strip is 2 units wide.
  const float x = arc.maxTime != 0.0f ? static_cast<float>(i) * arc.timeStep / arc.maxTime : 0.0f;
  return 0.5f * curve->Evaluate(x);
}

// The colour object's components are a script's: one past the integer range
// (or no number) saturates instead of an undefined cast.
uint32_t Channel(float value) { return static_cast<uint32_t>(SaturatingToInt(value)) & 0xffu; }

}  // namespace

float ArcRemap(float x, float e0, float va, float e1, float vb) {
  float lo = e0, loValue = va, hi = e1, hiValue = vb;
  // The edges may come in either order; they are sorted together with their values so that the
  // tests below can rely on lo <= hi.
  if (e0 > e1) {
    lo = e1;
    loValue = vb;
    hi = e0;
    hiValue = va;
  }
  if (x <= lo) return loValue;
  if (x >= hi) return hiValue;
  // Avoids dividing by a range of almost nothing. Otherwise the value is linear between the edges:
  // x 0.25 between 0 and 0.5, with values 0 and 1, gives 0.5.
  if (hi - lo < ArcEpsilon) return loValue;
  return loValue + (x - lo) * (hiValue - loValue) / (hi - lo);
}

BallisticArcComponent::BallisticArcComponent() : EntityComponent(ArcComponentOrder) {}

BallisticArcComponent::~BallisticArcComponent() {
  {
    // The lock's scope ends before Detach, which therefore runs without g_lock held.
    MutexLock lock(g_lock);
    auto found = std::find(g_live.begin(), g_live.end(), this);
    if (found != g_live.end()) g_live.erase(found);
  }
  Detach();
}

void BallisticArcComponent::Release(BallisticArcComponent* component) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (component != nullptr && component->count_.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete component;
}

// Returns null when the memory cannot be allocated, instead of throwing.
BallisticArcComponent* BallisticArcComponent::Create() { return new (std::nothrow) BallisticArcComponent(); }

void BallisticArcComponent::AttachScriptSelf(ScriptObject* object) { AssignWeak(&scriptObject, object); }

void BallisticArcComponent::Start() {
  if (NamedReferenceObject* named = material.material.Object()) named->name = materialName;
  // Cleared first, so a restart with an empty name does not keep the earlier texture and image.
  material.texture = nullptr;
  material.image = nullptr;
  if (!materialName.Empty()) {
    material.texture = platform::GetTextureRegister()->FindTexture(materialName.CStr());
    material.image = FindEffectImage(materialName.View());
  }
  // Bytes 2 and 4 of the first group, 1 and 4 of the second, 2 of the third
  // (counted from 1 within each group of four).
  material.flagsA[1] = 1;
  material.flagsA[3] = 1;
  material.flagsB[0] = 1;
  material.flagsB[3] = 1;
  material.flagsC[1] = 1;
  // 255 / 255 is 1, so the material starts as neutral white and Draw's multiplication leaves the
  // strip's own colours unchanged.
  for (int32_t k = 0; k < 3; ++k) material.colour[k] = DefaultColour[k] / 255.0f;
  material.colour[3] = 1.0f;
  MutexLock lock(g_lock);
  // The flag keeps a second Start from listing the component twice. The destructor erases one
  // entry, so a duplicate would be left dangling.
  if (!live_) g_live.push_back(this);
  live_ = true;
}

void BallisticArcComponent::PostHitEvent(bool started) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  if (vm == nullptr) return;
  PostScriptEvent(&vm->EventQueue(), scriptObject, started ? g_hitStartedMember : g_hitEndedMember);
}

void BallisticArcComponent::SetEnabled(bool value) {
  // Update returns early once disabled and could no longer report the end of a hit, so it is
  // posted here to keep the started and ended events paired.
  if (!value && hitActive != 0) {
    hitActive = 0;
    PostHitEvent(false);
  }
  enabled = value ? 1 : 0;
}

void BallisticArcComponent::OnAttach(Entity*) { Register(); }
void BallisticArcComponent::OnDetach(Entity*) { Unregister(); }

bool BallisticArcComponent::Update() {
  if (enabled == 0) return false;
  TransformAttachment* start = LiveAttachment(startObject);
  TransformAttachment* aim = LiveAttachment(aimObject);
  if (start == nullptr || aim == nullptr) return false;
  // Draw reads and clears the point buffers while its caller holds this same lock.
  MutexLock lock(g_lock);
  Matrix4 startMatrix, aimMatrix;
  if (!start->Evaluate(&startMatrix) || !aim->Evaluate(&aimMatrix)) return false;
  const Float3 s = startMatrix.GetTranslation();
  // Row 2 of the aim matrix is the direction of the throw; its length also scales the speed.
  const Float3 d{aimMatrix.m[2][0], aimMatrix.m[2][1], aimMatrix.m[2][2]};

  phx::QueryFilter filter;
  filter.Init(0, ArcFilterMask, ArcFilterFlags, 0);
  if (Alive(ignoredObject)) {
    // The filter holds the ignored object through a weak reference, made anew for each update.
    WeakRef ignored;
    AssignWeak(&ignored, ignoredObject.Get());
    if (!ignored.IsNull()) filter.ignored.push_back(static_cast<WeakRef&&>(ignored));
  }
  phx::RayHit hit;
  const phx::QueryWorld* world = script::GetSceneQueryWorld();

  // Writes the buffer that the next frame's Draw reads: at frame 6 this is buffer 1, and frame 7
  // selects buffer 1 as well.
  std::vector<Float3>& points = points_[(~GetFrameCounter()) & 1u];
  points.clear();
  const Float3 g{0.0f, ArcGravity * ArcGravityScale, 0.0f};
  // A step at or below zero would never reach the time limit: nothing is
  // simulated then. The point cap keeps the strip's indices within 16 bits.
  if (timeStep > 0.0f) {
    for (int32_t i = 0; i < MaxArcPathPoints; ++i) {
      const float t = static_cast<float>(i) * timeStep;
      // Written as a negated test so that a NaN also ends the loop. The epsilon keeps the last
      // sample when rounding puts it just past maxTime.
      if (!(t <= maxTime + ArcEpsilon)) break;
      // Start plus velocity times time plus half of gravity times time squared: with speed 10 and
      // t 0.5 the point is 5 aim vectors out plus 0.125 of the gravity vector.
      const Float3 p = s + d * (speed * t) + g * (0.5f * t * t);
      // Each new point is tested by a segment from the previous one, so the first has nothing to
      // test. Without a query world the path runs to its limits unobstructed.
      if (!points.empty() && world != nullptr) {
        const Float3& last = points.back();
        if (world->CastSegment(Vector4{last.x, last.y, last.z, 0.0f}, Vector4{p.x, p.y, p.z, 0.0f}, filter, &hit) &&
            hit.HasHit()) {
          break;
        }
        // Clears what a cast without a hit may have written; after the loop, HasHit must be true
        // only when a segment really struck something.
        hit = phx::RayHit{};
      }
      points.push_back(p);
    }
  }
  if (hit.HasHit()) {
    // The event is posted only on the change from no hit to hit, not on each frame the contact
    // lasts.
    if (hitActive == 0) {
      hitActive = 1;
      PostHitEvent(true);
    }
    const Float3 position{hit.position.x, hit.position.y, hit.position.z};
    // Only a hit moves the entity; while the path strikes nothing it stays where the last hit put
    // it.
    if (entity_ != nullptr) entity_->SetWorldMatrix(HitMatrix(position, Float3{hit.normal.x, hit.normal.y, hit.normal.z}));
    // The contact point closes the strip at the surface, since the sample that crossed it was not
    // added. The cap still holds, so a full path goes without it.
    if (static_cast<int32_t>(points.size()) < MaxArcPathPoints) points.push_back(position);
  } else if (hitActive != 0) {
    hitActive = 0;
    PostHitEvent(false);
  }
  return true;
}

// Takes no lock itself; DrawArcComponents holds g_lock around the call and lends the two work
// buffers.
bool BallisticArcComponent::Draw(const script::MeshDrawTarget& target, uint32_t frame, std::vector<ArcVertex>* vertices,
                                 EffectStrip* strip) {
  std::vector<Float3>& points = points_[frame & 1u];
  // At least two points are needed: the last point takes its direction from the one before it.
  if (enabled == 0 || points.size() < 2) return false;
  const int32_t count = std::min(static_cast<int32_t>(points.size()), MaxArcPathPoints);
  float length = 0.0f;
  for (int32_t i = 1; i < count; ++i) length += Distance(points[i - 1], points[i]);
  float a = fadeInLength, b = fadeOutLength;
  // Relative fade lengths are shares of the path: 0.25 on a path 8 units long fades over 2 units.
  if (fadeLengthsRelative != 0) {
    a *= length;
    b *= length;
  }
  Float3 cam{0.0f, 0.0f, 0.0f};
  Float3 forward{0.0f, 0.0f, 1.0f};
  if (target.view != nullptr) {
    cam = target.view->eye;
    forward = Float3{target.view->rotation.m[0][2], target.view->rotation.m[1][2], target.view->rotation.m[2][2]};
  }
  float rgba[4] = {DefaultColour[0], DefaultColour[1], DefaultColour[2], DefaultColour[3]};
  ReadScriptColour(colour, rgba);
  // Packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the alpha goes above
  // them for each point, and the copy into the strip unpacks the same layout.
  const uint32_t rgb = (Channel(rgba[0]) << 16) | (Channel(rgba[1]) << 8) | Channel(rgba[2]);

  vertices->clear();
  float s = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const Float3& p = points[i];
    // The running length drives both the fades and the texture coordinate, so the texture does not
    // stretch where the points lie further apart.
    if (i > 0) s += Distance(points[i - 1], p);
    float n = 1.0f;
    // Without a view there is no camera to fade towards.
    if (target.view != nullptr && LengthSquared(p - cam) < ArcNearFadeDistanceSquared) {
      n = ArcRemap(Dot(p - cam, forward), ArcViewNearFade, 0.0f, 0.5f, 1.0f);
    }
    const float f = ArcRemap(s, 0.0f, 0.0f, a, 1.0f);
    const float g = ArcRemap(length - s, 0.0f, 0.0f, b, 1.0f);
    const float h = HalfWidth(*this, i);
    const Float3 dir = i + 1 < count ? points[i + 1] - p : p - points[i - 1];
    // Perpendicular to the view ray and to the path, so the band turns its flat side to the
    // camera.
    Float3 side = Cross(p - cam, dir);
    // When the path runs almost straight along the view ray the vector is too short to normalise;
    // it stays short and the band narrows to almost nothing there.
    if (LengthSquared(side) >= ArcEpsilon) side = Normalize(side);
    // The three fades multiply: an alpha of 255 with factors 1, 0.5 and 1 becomes 127 after the
    // cut to an integer.
    const uint32_t word = (static_cast<uint32_t>(SaturatingToInt(rgba[3] * n * f * g)) << 24) | rgb;
    const float u = s * uvTiling;
    const Float3 left = p + side * h, right = p - side * h;
    vertices->push_back(ArcVertex{left.x, left.y, left.z, word, 0u, u});
    vertices->push_back(ArcVertex{right.x, right.y, right.z, word, 1u, u});
  }
  // The band goes to the frame's effects as a strip (its pairs of sides in
  // order), in the material's colour times each point's, blended by the
  // point's alpha (its fades), once: the drawing device draws it.
  EffectDrawTarget* out = GetEffectDrawTarget();
  bool drawn = false;
  if (out != nullptr) {
    strip->blend = EffectBlend::Alpha;
    strip->image = material.image;
    strip->vertices.resize(vertices->size());
    for (size_t k = 0; k < vertices->size(); ++k) {
      const ArcVertex& from = (*vertices)[k];
      EffectVertex& to = strip->vertices[k];
      to.position = Float3{from.x, from.y, from.z};
      for (int32_t c = 0; c < 3; ++c) {
        to.colour[c] = static_cast<float>((from.colour >> (16 - 8 * c)) & 0xffu) / 255.0f * material.colour[c];
      }
      to.colour[3] = static_cast<float>(from.colour >> 24) / 255.0f * material.colour[3];
      to.uv[0] = from.u;
      to.uv[1] = static_cast<float>(from.side);
    }
    drawn = out->Strip(*strip);
  }
  // Each path is drawn once. If no Update refills the buffer, the size test at the top skips this
  // component instead of showing an old path.
  points.clear();
  return drawn;
}

int32_t DrawArcComponents(const script::MeshDrawTarget& target, uint32_t frame) {
  // Reused by every draw: no allocation once they have grown.
  static std::vector<ArcVertex> vertices;
  static EffectStrip strip;
  // Guards the two static buffers above as well as the list, so it must be held until the last
  // component has drawn.
  MutexLock lock(g_lock);
  int32_t drawn = 0;
  for (BallisticArcComponent* arc : g_live) drawn += arc->Draw(target, frame, &vertices, &strip) ? 1 : 0;
  return drawn;
}

void DrawArcComponentsThisFrame() {
  script::MeshDrawTarget target;
  // Passes the current frame counter, whose lowest bit must select the buffer that the previous
  // frame's Update filled.
  if (script::GetFrameDrawTarget(&target)) DrawArcComponents(target, GetFrameCounter());
}

bool InstallArcDrawCallback() { return script::AddFrameDrawCallback(&DrawArcComponentsThisFrame); }
void RemoveArcDrawCallback() { script::RemoveFrameDrawCallback(&DrawArcComponentsThisFrame); }

int32_t LiveArcComponentCount() {
  MutexLock lock(g_lock);
  return static_cast<int32_t>(g_live.size());
}

void SetArcEventMembers(uint32_t hitStarted, uint32_t hitEnded) {
  // PostHitEvent reads these handles when it posts, so a change applies to the next event of every
  // component.
  g_hitStartedMember = hitStarted;
  g_hitEndedMember = hitEnded;
}

}  // namespace engine
