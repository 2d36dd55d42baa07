#include "net/session/remote_call.h"

#include <utility>

#include "script/values/script_containers.h"

namespace engine {

namespace {

void CopyArguments(const ScriptRef& scriptArguments, std::vector<ScriptValue>* out) {
  out->clear();
  const ScriptArrayPayload* array = GetScriptArray(scriptArguments);
  if (array == nullptr) return;
  out->reserve(static_cast<size_t>(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) out->push_back(array->At(i));
}

}  // namespace

RemoteCall::RemoteCall(ClassOrObjectRef* sourceTarget, FieldPath* sourcePath, const ScriptRef& scriptArguments) {
  if (sourceTarget != nullptr) {
    target = *sourceTarget;
    sourceTarget->Reset();
  }
  if (sourcePath != nullptr) {
    path = *sourcePath;
    sourcePath->count = 0;
  }
  CopyArguments(scriptArguments, &arguments);
}

void RemoteCall::FromScriptArguments(RemoteCall* out, ClassOrObjectRef target, const FieldPath& path,
                                     const ScriptRef& scriptArguments) {
  if (out == nullptr) return;
  out->target = std::move(target);
  out->path = path;
  CopyArguments(scriptArguments, &out->arguments);
}

}  // namespace engine
