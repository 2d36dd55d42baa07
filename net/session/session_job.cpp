/*
 * Runs the frame of one chosen replica as a main-thread job, and lets scripts choose it. Init
 * makes the single job and registers two binders with the script environment; given a class, these
 * bind the thunks that set or clear the job's target. The job, the thunks and the module share one
 * pointer, which is null before Init and after Shutdown.
 */
#include "net/session/session_job.h"

#include <new>

#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/replicated_job.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

// The job node is given the address of this pointer, not the text, so it lives at file scope and
// not in the constructor.
const char* const kUnnamed = "";
SessionFrameJob* g_job = nullptr;

// Accepts a script declaration that returns nothing and takes one object of the replica class.
constexpr ScriptSignatureChecker kCheckSetTarget =
    &CheckSignatureOf<expect::Void, expect::Class(kReplicaClassHash)>;
constexpr ScriptSignatureChecker kCheckClearTarget = &CheckSignatureOf<expect::Void>;

void BindSetTarget(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), kSessionJobHandlerA, &SetNetFrameTargetThunk, kCheckSetTarget, nullptr);
}
void BindClearTarget(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), kSessionJobHandlerB, &ClearNetFrameTargetThunk, kCheckClearTarget, nullptr);
}

}  // namespace

SessionFrameJob::SessionFrameJob() : JobNode(&kUnnamed, 1, false) { SetMainThread(); }

void SessionFrameJob::Run() {
  // Without a target the job still runs and does nothing, so jobs that depend on it are not held
  // up.
  if (target_ != nullptr) target_->RunFrame();
}

// The entity core's frame node and the job system's shared replicated job,
// once one is published, run after the session's frame.
void SessionFrameJob::Prepare() { AddFrameDependencies(this, EntityWorldsBeginNode, GetSharedReplicatedJob()); }

// The node passed first to AddDependency is the one that waits. Either dependent may be null and
// is then skipped.
void SessionFrameJob::AddFrameDependencies(CoreJobNode* node, CoreJobNode* frameNode, ReplicatedJob* replicated) {
  if (frameNode != nullptr) CoreJobNode::AddDependency(frameNode, node);
  if (replicated != nullptr) replicated->DependOn(node);
}

bool SetNetFrameTargetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // When the call cannot begin, the thunk leaves without reading arguments or touching the target.
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ReplicaScriptSide* replica = args.Native<ReplicaScriptSide>(0);
  // A null replica leaves the present target in place; removing it takes the clear call.
  if (g_job != nullptr && replica != nullptr) g_job->SetTarget(replica->FrameLink());
  return EndCall(vm);
}

bool ClearNetFrameTargetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  if (g_job != nullptr) g_job->ClearTarget();
  return EndCall(vm);
}

bool SessionJobModule::Init() {
  // The allocation may give null and Init still returns true, so users of the job test the pointer
  // first.
  if (g_job == nullptr) g_job = new (std::nothrow) SessionFrameJob();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler setTarget(&BindSetTarget);
    const ScriptEnvironmentHandler clearTarget(&BindClearTarget);
    environment->RegisterHash(kSessionJobHandlerA, &setTarget);
    environment->RegisterHash(kSessionJobHandlerB, &clearTarget);
  }
  return true;
}

// The binders go with the job, so a later start registers them once.
void SessionJobModule::Shutdown() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(kSessionJobHandlerA);
    environment->Unregister(kSessionJobHandlerB);
  }
  delete g_job;
  // A thunk called after this finds null and changes nothing, and a later Init makes a new job.
  g_job = nullptr;
}

SessionFrameJob* SessionJobModule::Job() { return g_job; }

}  // namespace engine
