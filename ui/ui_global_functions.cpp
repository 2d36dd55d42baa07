#include "ui/ui_global_functions.h"

#include <atomic>

#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "engine/script/values/script_class.h"
#include "ui/elements/ui_cursor.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

std::atomic<bool> g_keyInput{true};

bool SetFontSourceThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  if (UiManager* manager = GetUiManager()) manager->SetFontSourceMovie(name.View());
  return EndCall(vm);
}

bool IsLoadableThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  UiManager* manager = GetUiManager();
  ReturnBool(result, manager != nullptr && manager->IsMovieLoadable(name.View()));
  return EndCall(vm);
}

bool MapFontThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& from = args.String(0);
  const EngineString& to = args.String(1);
  const int32_t flags = args.Int(2);
  if (args.Failed()) return true;
  if (UiManager* manager = GetUiManager()) manager->MapFont(from.View(), to.View(), static_cast<uint32_t>(flags));
  return EndCall(vm);
}

bool KeyInputThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool enabled = args.Bool(0);
  if (args.Failed()) return true;
  SetUiKeyInputEnabled(enabled);
  return EndCall(vm);
}

bool PrimaryCursorThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  UiCursor* cursor = UiCursor::Primary();
  ReturnObject(result, cursor != nullptr ? cursor->weakSelf.GetAs<ScriptObject>() : nullptr);
  return EndCall(vm);
}

void Bind(ScriptClass* globalClass, uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
  if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), hash, thunk, checker, nullptr);
}

}  // namespace

void BindSetFontSourceMovieFunction(ScriptClass* c) {
  Bind(c, 0xcfd72107u, &SetFontSourceThunk, &CheckSignatureOf<expect::Void, expect::String>);
}
void BindIsMovieLoadableFunction(ScriptClass* c) {
  Bind(c, 0xb8ba2162u, &IsLoadableThunk, &CheckSignatureOf<expect::Bool, expect::String>);
}
void BindMapFontFunction(ScriptClass* c) {
  Bind(c, 0xbb3d7c10u, &MapFontThunk, &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::Int>);
}
void BindKeyInputFunction(ScriptClass* c) {
  Bind(c, 0x7d6d59d8u, &KeyInputThunk, &CheckSignatureOf<expect::Void, expect::Bool>);
}
void BindPrimaryCursorFunction(ScriptClass* c) {
  Bind(c, 0x58686298u, &PrimaryCursorThunk, &CheckSignatureOf<expect::Class(UiCursor::ClassHash)>);
}

bool UiKeyInputEnabled() { return g_keyInput.load(std::memory_order_relaxed); }
void SetUiKeyInputEnabled(bool enabled) { g_keyInput.store(enabled, std::memory_order_relaxed); }

}  // namespace engine
