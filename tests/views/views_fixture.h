#pragma once
// Shared pieces of the camera view tests: a process-wide script VM with the
// two boxed vector classes, and script objects on the stack whose native
// part points at a native object (curves, targets).
#include <gtest/gtest.h>

#include "core/entity/attachment_script.h"
#include "views/view_registry.h"
#include "script/curves/curve.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_object.h"
#include "script/values/script_vector.h"

namespace engine::viewtest {

// A curve object on the stack. The test holds the object's one count, so
// references never free it, and the curve stays the test's.
struct CurveObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  explicit CurveObject(Curve* curve) { InitScriptCurvePart(&header, curve); }
  ScriptRef Ref() { return ScriptRef(&header); }
};

// A node attachment object on the stack; its part holds one count of the
// attachment, dropped with the object.
struct AttachmentObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  explicit AttachmentObject(TransformAttachment* attachment) { InitNodeAttachmentPart(&header, attachment); }
  ~AttachmentObject() {
    if (part.holder != nullptr) part.holder->destroy(&part);
  }
  ScriptRef Ref() { return ScriptRef(&header); }
};

class ScriptVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm);
    vector3_ = vm.CreateClass("TestVector3");
    SetScriptVectorCallbacks(vector3_.Get());
    SetScriptVectorClass(vector3_.Get());
    vector2_ = vm.CreateClass("TestVector2");
    SetScriptVector2Callbacks(vector2_.Get());
    SetScriptVector2Class(vector2_.Get());
  }
  void TearDown() override {
    SetScriptVectorClass(nullptr);
    SetScriptVector2Class(nullptr);
    SetScriptVm(previousVm_);
  }
  ScriptRef Vec3(const Float3& v) {
    ScriptRef out;
    NewScriptVector3(v, &out);
    return out;
  }
  ScriptRef Vec2(float x, float y) {
    ScriptRef out;
    const float value[2] = {x, y};
    NewScriptVector2(value, &out);
    return out;
  }

  ScriptVm vm;

 private:
  ScriptVm* previousVm_ = nullptr;
  ClassRef vector3_, vector2_;
};

// Empties every view slot, so each test starts from an empty registry.
inline void ClearViewSlots() {
  for (int32_t i = NumberedViewCount(); i >= 0; --i) SetView(i, nullptr, true);
  FreeSpareViews();
}

}  // namespace engine::viewtest
