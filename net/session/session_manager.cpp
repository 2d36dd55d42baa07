#include "net/session/session_manager.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

struct SessionManagerState {};

SessionManagerState* g_manager = nullptr;

}  // namespace

bool SessionManager::Init() { return CreateModuleState(g_manager); }

void SessionManager::Shutdown() { DestroyModuleState(g_manager); }

bool SessionManager::IsUp() { return g_manager != nullptr; }

}  // namespace engine
