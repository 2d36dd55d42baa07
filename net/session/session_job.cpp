#include "net/session/session_job.h"

#include <new>

#include "core/jobs/replicated_job.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

const char* const kUnnamed = "";
SessionFrameJob* g_job = nullptr;

// The handlers keep nothing: the session looks its classes up when it
// needs them.
void IgnoreClass(ScriptClass*) {}

}  // namespace

SessionFrameJob::SessionFrameJob() : JobNode(&kUnnamed, 1, true) { SetMainThread(); }

void SessionFrameJob::Run() {
  if (target_ != nullptr) target_->RunFrame();
}

void SessionFrameJob::AddFrameDependencies(CoreJobNode* node, CoreJobNode* frameNode, ReplicatedJob* replicated) {
  if (frameNode != nullptr) CoreJobNode::AddDependency(frameNode, node);
  if (replicated != nullptr) replicated->DependOn(node);
}

bool SessionJobModule::Init() {
  if (g_job == nullptr) g_job = new (std::nothrow) SessionFrameJob();
  if (g_job == nullptr) return false;
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler handler(&IgnoreClass);
    environment->RegisterHash(kSessionJobHandlerA, &handler);
    environment->RegisterHash(kSessionJobHandlerB, &handler);
  }
  return true;
}

void SessionJobModule::Shutdown() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(kSessionJobHandlerA);
    environment->Unregister(kSessionJobHandlerB);
  }
  delete g_job;
  g_job = nullptr;
}

SessionFrameJob* SessionJobModule::Job() { return g_job; }

}  // namespace engine
