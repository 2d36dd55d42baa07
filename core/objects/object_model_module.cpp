/*
 * Starts and stops the object model. ObjectModelInit runs the registrations in a fixed order, and
 * the small Step helper turns the first false result into a fatal log entry and an early return.
 * ObjectModelShutdown withdraws the lifetime step, the variation types, the console service, the
 * script functions and the model types in the opposite order to their set-up.
 */
#include "core/objects/object_model_module.h"

#include "core/entity/entity_module.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/model_variations.h"
#include "core/objects/list_descriptors.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_lifetimes.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/script/console_service.h"
#include "core/objects/typed_records.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"

namespace engine {

namespace {

// Worker class 3: the job's instances run on the workers.
constexpr uint8_t kWorkerQueueClass = 1;
constexpr uint64_t kColourLockBit = 0x4000;

// Hands the result back unchanged, so a caller can log and leave in one condition.
bool Step(bool succeeded, const char* message) {
  if (!succeeded) LogFatal(ObjectModelStartTitle, message);
  return succeeded;
}

}  // namespace

uint64_t GetNodeColourLockMask() {
  static const uint64_t mask = kColourLockBit;
  return mask;
}

void LockColourOfMarkedNode(std::string_view properties, SceneNode* node) {
  // The bit is only set here, never cleared: a node whose properties lack the name keeps whatever
  // flags it had.
  if (node != nullptr && NodePropertiesHave(properties, ColourLockProperty)) {
    node->SetSecondaryFlags(GetNodeColourLockMask(), true);
  }
}

bool RegisterModelObjectTypes() {
  RegisterModelObjectScriptClassWith(GetScriptEnvironment());
  DeclareModelDescriptorType();
  DeclareListDescriptorTypes();
  DeclareTypedRecordTypes();
  AddNodePropertyHook(&LockColourOfMarkedNode);
  // Without the job (its allocation failed) models simply find none to
  // join; the module still starts.
  if (StartModelUpdateJob()) GetModelUpdateJob()->SetQueueClass(kWorkerQueueClass);
  return true;
}

void UnregisterModelObjectTypes() {
  StopModelUpdateJob();
  ReleaseModelObjectScriptClass(GetScriptEnvironment());
}

bool RegisterGraphObjectTypes() {
  // When an object's part list names a type that makes no part, CreateAndAddPart still keeps an
  // empty slot for it, so the indices of later parts do not shift.
  DeclarePartType(nullptr, "GraphDescriptor", "Graphs", {}, PartDeclaration::RecordOnly);
  return true;
}

bool RegisterModelVariationTypes() {
  ModelVariationPart::RegisterScriptClassWith(GetScriptEnvironment());
  DeclareModelVariationPartType();
  return true;
}

void UnregisterModelVariationTypes() {
  ModelVariationPart::ReleaseScriptClass(GetScriptEnvironment());
  // The indexes go with their bone sets and link objects.
  ModelVariationCatalogue::Destroy();
}

bool ObjectModelInit() {
  if (!Step(EntityModule::RegisterModuleObject(), EntityCoreStepFailed)) return false;
  if (!Step(RegisterModelObjectTypes(), ModelObjectStepFailed)) return false;
  if (!Step(RegisterGraphObjectTypes(), GraphStepFailed)) return false;
  // This and the console registration report no result, so neither can stop the start-up.
  RegisterObjectModelFunctionHandlers(GetScriptEnvironment());
  // Scripts reach the settings and commands through the console service.
  console::RegisterHandler();
  if (!Step(RegisterModelVariationTypes(), VariationStepFailed)) return false;
  // Needs a current application to attach to; without one nothing is added and the start-up still
  // succeeds.
  StartObjectLifetimes();
  return true;
}

void ObjectModelShutdown() {
  // First, so that no later frame counts lifetimes down and destroys objects while their types are
  // being withdrawn.
  StopObjectLifetimes();
  UnregisterModelVariationTypes();
  console::UnregisterHandler();
  UnregisterObjectModelFunctionHandlers(GetScriptEnvironment());
  UnregisterModelObjectTypes();
}

}  // namespace engine
