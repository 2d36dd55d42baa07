#pragma once
// Binding thunks of the navigation classes that exist so far: the points of
// a route result (methods with a vector result), the two points of a
// segment and the reference and weight of a weighted reference
// (properties). Property accessors test self's native part as method
// thunks do and report a bad self.
#include <cstdint>

#include "platform/scriptvm/script_vm.h"

namespace engine {

// NavRouteResult methods 0x2b2e3712, 0x9af6ad4d, 0x2170ca7e, 0x1d5b1b22,
// 0xcfe11f5f: () -> vector, the k-th stored point as a new vector.
bool NavRouteResultPointThunk0(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavRouteResultPointThunk1(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavRouteResultPointThunk2(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavRouteResultPointThunk3(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavRouteResultPointThunk4(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// NavSegment properties 0x5a212728 (a) and 0x659ec25f (b): vectors.
bool NavSegmentGetStart(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavSegmentSetStart(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavSegmentGetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavSegmentSetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);

// NavWeightedRef properties 0x14d14741 (object) and 0x306f57ae (weight).
bool NavWeightedRefGetObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavWeightedRefSetObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavWeightedRefGetWeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavWeightedRefSetWeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);

// The script path class 0xe8540d77, in its table's order.
bool NavPathAddEdgeUsageThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathRemoveEdgeUsageThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathAppendPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathAppendPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
// A chunk size below 1 raises the module's script error.
bool NavPathSplitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathGetLengthThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathPointCountThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathIsEmptyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathGetPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathSetSwitchDistanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                   ScriptValue* result);
bool NavPathSetTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathAcceptsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavPathTargetObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// The agent class 0x1e61a67c: follow a path (a null or dead one stops the
// agent), stop, a new path of its points (null without points), ignore, and
// the anchor property.
bool NavAgentFollowPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavAgentStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavAgentCopyPointsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavAgentIgnoreThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool NavAgentGetAnchor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool NavAgentSetAnchor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);

}  // namespace engine
