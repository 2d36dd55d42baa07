#pragma once
// The object model's start-up and shutdown: the entity core's registration
// step, the model object's types (its part type, the list descriptors, the
// typed records, the node-property hook for loaded models and the model
// update job), the graph part type, the scene-object functions, the
// model variation's types and the objects' lifetime step, in that order.
// The first step that fails logs its fatal message and stops the start-up
// (the steps before it stay).
//
// Runs once, on the thread that runs the module list.
#include <cstdint>
#include <string_view>

namespace engine {

struct SceneNode;

bool ObjectModelInit();
void ObjectModelShutdown();

// Each returns false only when the model update job cannot be made (the
// start-up then fails instead of model objects finding no job later).
bool RegisterModelObjectTypes();
// Deletes the model update job.
void UnregisterModelObjectTypes();
bool RegisterModelVariationTypes();
void UnregisterModelVariationTypes();
// The graph part type (a record; graphs make no parts here).
bool RegisterGraphObjectTypes();

// The node property that locks a node's colour, and the hook that reads it.
inline constexpr const char* ColourLockProperty = "lockColour";
void LockColourOfMarkedNode(std::string_view properties, SceneNode* node);
// The change-word bit of a colour-locked node, taken once.
uint64_t GetNodeColourLockMask();

// The fatal messages of the start-up steps.
inline constexpr const char* ObjectModelStartTitle = "Object model";
inline constexpr const char* EntityCoreStepFailed = "The entity core's types could not be registered.";
inline constexpr const char* ModelObjectStepFailed = "The model object's types could not be registered.";
inline constexpr const char* GraphStepFailed = "The graph types could not be registered.";
inline constexpr const char* VariationStepFailed = "The model variation's types could not be registered.";

}  // namespace engine
