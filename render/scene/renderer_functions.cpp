// The renderer's two global script functions, registered with the module:
// SetAuxMode (one int: the auxiliary renderer's mode) and DisplayModeText
// (no arguments: the display modes as one text). Their signature checkers
// come with the binding; the rows of the scene's script tables are the
// scene classes' own.
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "render/frame/renderer.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_module.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {
namespace {

bool SetAuxModeThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // When the call cannot begin, the thunk returns before it reads argv or touches the renderer.
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  SetAuxMode(argv[0].AsInt());
  return EndCall(vm);
}

bool DisplayModeTextThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  // Kept in a local so that the characters behind the view stay alive while ReturnString reads
  // them.
  const EngineString text = DisplayModeText();
  ReturnString(result, text.View());
  return EndCall(vm);
}

void BindSetAuxMode(ScriptClass* globalClass) {
  if (globalClass == nullptr) return;
  // The checker's types name the result first and then the arguments: void with one int, in step
  // with the count of 1 the thunk asks for.
  ScriptVm::BindMethod(globalClass->Scope(), SetAuxModeHash, &SetAuxModeThunk,
                       &CheckSignatureOf<expect::Void, expect::Int>, nullptr);
}

void BindDisplayModeText(ScriptClass* globalClass) {
  if (globalClass == nullptr) return;
  // A result type alone means no arguments, matching the thunk's count of 0.
  ScriptVm::BindMethod(globalClass->Scope(), DisplayModeTextHash, &DisplayModeTextThunk,
                       &CheckSignatureOf<expect::String>, nullptr);
}

}  // namespace

void SetAuxMode(int32_t mode) {
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  // Without a front end or renderer the mode is dropped, not kept for a renderer that comes later.
  if (frontEnd != nullptr && frontEnd->renderer != nullptr) frontEnd->renderer->auxMode = mode;
}

void RegisterRendererFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Nothing is queued for later, so the script environment must exist before this call.
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler aux(&BindSetAuxMode);
  environment->RegisterHash(SetAuxModeHash, &aux);
  const ScriptEnvironmentHandler modes(&BindDisplayModeText);
  environment->RegisterHash(DisplayModeTextHash, &modes);
}

void UnregisterRendererFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  environment->Unregister(DisplayModeTextHash);
  environment->Unregister(SetAuxModeHash);
}

// ---------------------------------------------------------------------------
// The effect frame jobs

namespace {

EffectUpdateHooks g_effectHooks;
// Each update has its own counter, so the two cannot take each other's work. The run functions
// never reset them; a counter keeps its value between runs unless the installed update changes it.
std::atomic<int32_t> g_helperWork{0};
std::atomic<int32_t> g_systemWork{0};

}  // namespace

float EffectFrameDelta(float deltaTime, uint32_t frameMode) {
  // Either bit alone is enough: mode 5 contains bit 4, so a delta of 0.016 becomes 0, while mode 1
  // leaves it at 0.016.
  return (frameMode & (FrameModeRenderB | FrameModePaused)) != 0 ? 0.0f : deltaTime;
}

// Both entries are replaced together, and a null entry switches its job off.
void SetEffectUpdateHooks(const EffectUpdateHooks& hooks) { g_effectHooks = hooks; }

void RunEffectHelperUpdate() {
  if (g_effectHooks.helpers == nullptr) return;
  // The all-ones mask leaves the choice of bits to EffectFrameDelta. A paused frame still calls
  // the update, with a delta of 0.
  g_effectHooks.helpers(EffectFrameDelta(FrameDeltaTime, TestGlobalFlags(~0u)), &g_helperWork);
}

void RunEffectSystemUpdate() {
  if (g_effectHooks.system == nullptr) return;
  g_effectHooks.system(EffectFrameDelta(FrameDeltaTime, TestGlobalFlags(~0u)), &g_systemWork);
}

}  // namespace engine
