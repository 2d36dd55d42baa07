/*
 * Turns script values into the value report service's own kinds, choosing by the value's tag. A
 * single value goes straight to the service, while a map is first collected into an item array and
 * submitted only when no entry was refused. Refused values end in one shared error path. The check
 * functions run the same tests but stop before delivery.
 */
#include "script/utility/value_report.h"

#include "engine/log.h"
#include "platform/host/host_services.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace script {

using namespace engine;
namespace report = engine::platform::ValueReport;

namespace {

const LogSite kUnsupportedSite(5, "script", kUnsupportedValueMessage);

const char* TagTypeName(ScriptValueTag tag) {
  switch (tag) {
    case ScriptValueTag::Empty: return "null";
    case ScriptValueTag::Int: return "int";
    case ScriptValueTag::Bool: return "bool";
    case ScriptValueTag::Float: return "float";
    case ScriptValueTag::String: return "string";
    case ScriptValueTag::Object: return "object";
    case ScriptValueTag::Handle: return "handle";
    case ScriptValueTag::Pointer: return "pointer";
  }
  return "unknown";
}

// Logs before looking for a VM, so the name and type are recorded even when there is none to take
// the error. A bool named "ready" puts ready and bool into the log text; the error set on the VM
// is the fixed text without the name.
void RaiseUnsupported(ScriptVm* vm, std::string_view name, const ScriptValue& value) {
  kUnsupportedSite.Log({name, TagTypeName(value.Tag())});
  if (vm == nullptr) vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, kUnsupportedValueError);
  vm->SetError(error);
}

// These three tags must match the branches in BuildItems and SetReportValue, or a check would pass
// what delivery refuses.
bool Supported(const ScriptValue& value) {
  return value.Is(ScriptValueTag::Int) || value.Is(ScriptValueTag::Float) || value.Is(ScriptValueTag::String);
}

// The map's entries as report items; false at the first unsupported entry
// (reported, the array emptied).
bool BuildItems(ScriptVm* vm, const ScriptRef& map, report::ItemArray* array, int32_t* count) {
  ScriptMapPayload* payload = GetScriptMap(map);
  if (payload == nullptr) return false;
  auto& entries = payload->entries;
  for (auto it = entries.Begin(); it != entries.End(); it = entries.Next(it)) {
    const ScriptValue& value = it.node->value;
    report::Item item;
    if (value.Is(ScriptValueTag::Int)) {
      item.kind = report::Int;
      item.intValue = value.AsInt();
    } else if (value.Is(ScriptValueTag::Float)) {
      item.kind = report::Float;
      item.floatValue = value.AsFloat();
    } else if (value.Is(ScriptValueTag::String)) {
      item.kind = report::String;
      item.text = *value.AsString();
    } else {
      RaiseUnsupported(vm, it.node->key.View(), value);
      // Drops the items gathered so far: with entries int, string, bool in that order, the first
      // two go as well.
      report::ClearItems(array, count);
      return false;
    }
    report::AddItem(array, it.node->key.View(), item, count);
    report::DestroyItem(&item);
  }
  return true;
}

}  // namespace

void SetReportValue(ScriptVm* vm, std::string_view name, const ScriptValue& value) {
  if (value.Is(ScriptValueTag::Int)) {
    report::SetInt(name, static_cast<int64_t>(value.AsInt()));
  } else if (value.Is(ScriptValueTag::Float)) {
    report::SetFloat(name, value.AsFloat());
  } else if (value.Is(ScriptValueTag::String)) {
    report::SetString(name, value.AsString()->View());
  } else {
    RaiseUnsupported(vm, name, value);
  }
}

void SetReportValues(ScriptVm* vm, const ScriptRef& map) {
  report::ItemArray array;
  int32_t count = 0;
  // An empty live map builds successfully and so still submits an array, one with no items.
  if (BuildItems(vm, map, &array, &count)) report::Submit(array);
  report::ClearItems(&array, &count);
}

void CheckEventValue(ScriptVm* vm, std::string_view name, const ScriptValue& value) {
  if (!Supported(value)) RaiseUnsupported(vm, name, value);
}

void CheckEventValues(ScriptVm* vm, const ScriptRef& map) {
  report::ItemArray array;
  int32_t count = 0;
  // The result is not needed: an unsupported entry has already raised its error, and a null or
  // dead map raises none.
  BuildItems(vm, map, &array, &count);
  report::ClearItems(&array, &count);
}

}  // namespace script
