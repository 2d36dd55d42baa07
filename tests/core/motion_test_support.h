/*
 * Adds curve, orientation, property and report helpers on top of the entity script fixture, all
 * working on that fixture's vm; the constructor creates the curve class first, since CurveObject
 * makes its objects from it.
 */
#pragma once
// The entity script fixture with the helpers the motion tests share: curve
// objects, property access by hash and report checks.
#include <initializer_list>
#include <utility>

#include "entity_script_support.h"
#include "script/curves/curve.h"

namespace engine {

class MotionScriptFixture : public EntityScriptFixture {
 public:
  MotionScriptFixture() {
    curveClass = vm.CreateClass("Curve");
    // Curve objects need room for a ScriptNativePart, which CurveObject fills through
    // InitScriptCurvePart.
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    curveClass->SetCallbacks(&partSize, nullptr, nullptr);
  }

  // A curve object through the given keys {x, value}.
  ScriptRef CurveObject(std::initializer_list<std::pair<float, float>> keys) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), curveClass, &out);
    // Handed over to the object's native part below and not deleted here.
    auto* curve = new Curve();
    for (const auto& k : keys) curve->AddKey(k.first, k.second);
    EXPECT_TRUE(InitScriptCurvePart(out.Get(), curve));
    return out;
  }
  ScriptRef Orientation(const Float3& degrees) {
    ScriptRef out;
    NewScriptOrientation(degrees, &out);
    return out;
  }
  Float3 ReadOrientation(const ScriptRef& ref) {
    // Starts far from any ordinary reading, so a read that writes nothing also fails the caller's
    // comparison.
    Float3 out{-99, -99, -99};
    EXPECT_TRUE(ReadScriptOrientation(ref, &out));
    return out;
  }
  ScriptRef New(const ClassRef& cls) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), cls, &out);
    return out;
  }
  ScriptValue Get(ScriptObject* self, uint32_t hash) {
    ScriptValue out;
    vm.GetProperty(self, hash, &out);
    return out;
  }
  void Set(ScriptObject* self, uint32_t hash, const ScriptValue& value) {
    // SetProperty takes a pointer to a value it may change, so it gets a copy.
    ScriptValue v = value;
    vm.SetProperty(self, hash, &v);
  }
  // Searches every report the vm holds, including those from earlier steps of the same test.
  bool Reported(platform::VmReportKind kind) {
    for (int32_t i = 0; i < vm.ReportCount(); ++i) {
      if (vm.Report(i).kind == kind) return true;
    }
    return false;
  }

  ClassRef curveClass;
};

}  // namespace engine
