/*
 * Gives each test its own VM, environment and physics world, and points the process-wide script
 * and query settings at them. SetUp installs the environment, then the classes, then the query
 * world; TearDown undoes this while the members are still alive. The helpers build script values
 * from the installed classes, so they work only between the two.
 */
#pragma once
// A VM and environment with the classes the query library needs (vectors,
// orientations, promises, hit records, layer sets, filters), built by hand
// as the environment would build them, and a physics world for the casts.
#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_type.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"

namespace engine::querytest {

// Member order matters: the environment is built on the VM and the query on the world, and
// destruction runs in reverse, so the class references go before the VM.
struct QueryFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass, orientationClass, promiseClass, hitClass, layerClass, filterClass;
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query{&world};

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    orientationClass = vm.CreateClass("Orientation");
    SetScriptOrientationCallbacks(orientationClass.Get());
    SetScriptOrientationClass(orientationClass.Get());
    promiseClass = vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    hitClass = vm.CreateClass("HitRecord");
    script::LoadHitRecordClass(hitClass.Get());
    layerClass = vm.CreateClass("LayerSet");
    script::LoadLayerSetClass(layerClass.Get());
    filterClass = vm.CreateClass("QueryFilter");
    script::LoadQueryFilterClass(filterClass.Get());
    script::SetSceneQueryWorld(&query);
  }
  void TearDown() override {
    // Queries are cut off from the world before its bodies are removed. The loop below ends
    // because RemoveBody takes the last body out of the list it tests.
    script::SetSceneQueryWorld(nullptr);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    script::ForgetHitRecordClass();
    script::ForgetFilterClasses();
    SetScriptPromiseClass(nullptr);
    SetScriptOrientationClass(nullptr);
    SetScriptVectorClass(nullptr);
    // Comes last, so the class settings above are cleared while this fixture's environment is
    // still the current one.
    SetScriptEnvironment(previous);
  }

  ScriptRef Vector(float x, float y, float z) {
    ScriptRef out;
    NewScriptVector3({x, y, z}, &out);
    return out;
  }
  ScriptRef Orientation(float pitch, float yaw, float roll) {
    ScriptRef out;
    NewScriptOrientation({pitch, yaw, roll}, &out);
    return out;
  }
  ScriptRef Filter() {
    ScriptRef out;
    script::NewQueryFilterObject(&out);
    return out;
  }
  // Keeps the order and any duplicates of the list; an empty list gives an empty array, not a null
  // reference.
  ScriptRef Ints(std::initializer_list<int32_t> values) {
    ScriptRef out;
    NewScriptArray(&out, ScriptType::Int());
    for (int32_t v : values) {
      ScriptValue value;
      value.SetInt(v);
      GetScriptArray(out)->PushBack(value);
    }
    return out;
  }
  // A reference without an array payload also gives an empty result, so a test that must tell the
  // two apart has to check the reference itself.
  static std::vector<int32_t> IntsOf(const ScriptRef& array) {
    std::vector<int32_t> out;
    const ScriptArrayPayload* payload = GetScriptArray(array);
    for (int32_t i = 0; payload != nullptr && i < payload->Count(); ++i) out.push_back(payload->At(i).AsInt());
    return out;
  }
  // Reading clears the error, so a second call in a row answers false and one check can't leak
  // into the next.
  bool ErrorRaised() {
    const bool raised = vm.GetError().code != 0;
    vm.ClearError();
    return raised;
  }
};

}  // namespace engine::querytest
