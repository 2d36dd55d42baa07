#include "effects/registration/plane_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/entity/entity_world.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Told of every applied change; the component keeps nothing of them.
// The components write their bound models' records, which the entity
// update moves on other workers: each frame every instance waits for the
// entity worlds' end.
class PlaneJob final : public TimedItemJob {
 public:
  PlaneJob() : TimedItemJob("", &Run, nullptr, -1) {}
  void OnAdded(void*) override {}
  void OnRemoved(void*) override {}
  void AddFrameDependencies() override {
    if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
  }

 private:
  static void Run(void*, void* item) { NodePlaneComponent::Update(static_cast<NodePlaneComponent*>(item)); }
};

TimedItemJob* g_job = nullptr;
bool g_ownJob = false;

void FreeComponent(void* item) { delete static_cast<NodePlaneComponent*>(item); }

// The script's vector objects may hold values of no number or infinities:
// those read as gone, so the record's plane and colours stay numbers.
Float3 VectorOr(const ScriptRef& ref, const float (&fallback)[3]) {
  Float3 value{fallback[0], fallback[1], fallback[2]};
  ReadFiniteScriptVector3(ref, &value);
  return value;
}

bool ReadFiniteColour(const ScriptRef& ref, float (&rgba)[4]) {
  return ReadScriptColour(ref, rgba) && std::isfinite(rgba[0]) && std::isfinite(rgba[1]) && std::isfinite(rgba[2]) &&
         std::isfinite(rgba[3]);
}

}  // namespace

NodePlaneComponent::NodePlaneComponent() {
  NewScriptVector3(Float3{DefaultNormal[0], DefaultNormal[1], DefaultNormal[2]}, &normal);
  NewScriptVector3(Float3{DefaultPoint[0], DefaultPoint[1], DefaultPoint[2]}, &point);
}

NodePlaneComponent::~NodePlaneComponent() = default;

NodePlaneComponent* NodePlaneComponent::Create() { return new (std::nothrow) NodePlaneComponent(); }

void NodePlaneComponent::Release(NodePlaneComponent* component) {
  if (component == nullptr || component->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  component->active = 0;
  if (g_job != nullptr) {
    // Also takes out an addition still posted: changes apply in order.
    g_job->RemoveAndRelease(component, &FreeComponent);
  } else {
    delete component;
  }
}

void NodePlaneComponent::SetActive(bool on) {
  const uint8_t value = on ? 1 : 0;
  if (value == active) return;
  active = value;
  if (g_job == nullptr) return;
  if (on) {
    g_job->Add(this, false);
  } else {
    g_job->Remove(this, false);
  }
}

void NodePlaneComponent::Update(NodePlaneComponent* c) {
  ModelInstance* model = c->bound.Model();
  if (model == nullptr) return;
  PlaneExtension* record = GetOrCreatePlane(model, true);
  if (record == nullptr || c->active == 0) return;
  c->falloff = std::fabs(c->falloff);
  record->flag = c->secondFlag;
  record->value = c->integerSetting;
  const Float3 n = VectorOr(c->normal, DefaultNormal);
  const Float3 p = VectorOr(c->point, DefaultPoint);
  record->plane = Vector4{n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z)};
  record->distanceTerm = std::min(std::max(c->distance, 0.0f), One) + Eps;
  record->falloffTerm = std::min(std::max(c->falloff, 0.0f), One);
  const float upOne[3] = {0.0f, One, 1.0f};
  record->colourVector = VectorOr(c->colourVector, upOne);
  float rgba[4];
  const bool near = c->distance < Limit;
  record->firstColour = near && ReadFiniteColour(c->firstColour, rgba) ? ConvertColour(rgba) : DefaultColor;
  record->secondColour = near && ReadFiniteColour(c->secondColour, rgba) ? ConvertColour(rgba) : DefaultColor;
  record->a = c->thirdFloat;
  record->b = c->fourthFloat;
  record->c = c->fifthFloat;
  record->d = c->sixthFloat;
  record->offset = VectorOr(c->offset, DefaultPoint);
  record->last = c->seventhFloat;
  model->NotifyExtensionsChanged();
}

bool NodePlaneModule::Init() {
  if (g_job == nullptr) {
    g_job = new (std::nothrow) PlaneJob();
    g_ownJob = g_job != nullptr;
  }
  return g_job != nullptr;
}

// Components still listed or waiting are released by the job's end.
void NodePlaneModule::Shutdown() {
  if (!g_ownJob) return;
  delete g_job;
  g_job = nullptr;
  g_ownJob = false;
}

TimedItemJob* GetNodePlaneJob() { return g_job; }

TimedItemJob* SetNodePlaneJob(TimedItemJob* job) {
  TimedItemJob* previous = g_job;
  g_job = job;
  g_ownJob = false;
  return previous;
}

}  // namespace engine
