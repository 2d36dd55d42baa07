#pragma once
// Module-wide services of the skeletal animation: the budgeted update of
// the instance pools (the animation system's instance batches), and the
// global script functions that make and remove batches, ask whether the
// system exists and shut the module down.
//
// A script's shutdown request is refused (level 5, ScriptError) while an
// animation instance lives; otherwise it is carried out at the end of the
// frame, never inside the script call, and the module's own shutdown later
// skips what is gone.
#include <cstdint>
#include <string_view>

namespace engine {

class CoreJobNode;
class JobNode;
class ScriptEnvironment;

inline constexpr uint32_t ShutdownAnimationFunctionHash = 0x3bc133d6;
inline constexpr uint32_t AnimationSystemExistsFunctionHash = 0x7a64fef7;
inline constexpr uint32_t CreateInstanceBatchFunctionHash = 0xab5576af;
inline constexpr uint32_t RemoveInstanceBatchFunctionHash = 0xdc5df8b5;
// Two functions scripts call that do nothing here (the first takes four
// arguments).
inline constexpr uint32_t FourArgumentNoopFunctionHash = 0x1ae2bfae;
inline constexpr uint32_t NoopFunctionHash = 0x1693bffc;

// The pool steps of one frame: at most `AnimationPoolStepLimit`; the steps
// taken (0 without the primary physics world or without batches).
int32_t UpdateAnimationBatches();

// The module's update job node: runs the batch update once a frame, before
// the entity worlds begin (so before the physics step that runs after the
// worlds). It sits on the main-thread queue: the batch lists have no lock,
// and scripts make, take and return batch members on that thread. True
// even when memory ran out (no node then: nothing runs); a second call
// keeps the node.
bool CreateUpdateJobNode();
void DestroyUpdateJobNode();
JobNode* GetAnimationUpdateJobNode();
// Makes the entity core's update node (the entity worlds' begin node) run
// after `node`; nothing without either.
void MakeCoreJobDependOn(CoreJobNode* node);

bool AnimationSystemExists();
// The batch's four integers: the step time in milliseconds, the step arena
// size, the allocator option and the settle steps.
bool CreateInstanceBatchByName(std::string_view name, int32_t count, std::string_view triggerName,
                               std::string_view parameterName, std::string_view stateName, int32_t stepMilliseconds,
                               int32_t arenaSize, int32_t allocatorOption, int32_t settleSteps);
void RemoveInstanceBatch(std::string_view name);

// False (refused, an error raised) while an instance lives; else the
// shutdown is noted for the frame end.
bool RequestAnimationShutdown();
bool IsAnimationShutdownRequested();
// The frame end: runs `shutdown` once when requested.
void RunRequestedAnimationShutdown(void (*shutdown)());

void RegisterAnimationServiceFunctions(ScriptEnvironment* environment);
void UnregisterAnimationServiceFunctions(ScriptEnvironment* environment);

}  // namespace engine
