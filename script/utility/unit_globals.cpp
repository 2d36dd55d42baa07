/*
 * Holds small helpers shared by the utility code: settings, fixed names, deferred member calls,
 * log records and pointer lookup. It also has the class callback that hands a mesh descriptor from
 * a script object to its native mesh.
 */
#include "script/utility/unit_globals.h"

#include <cstring>

#include "engine/log.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/mesh_bindings.h"
#include "script/utility/mesh_descriptor.h"
#include "script/events/script_events.h"

namespace script {

engine::TextPairVariable TemplateFolderSetting("utility.templateFolder");
engine::TextPairVariable UtilityTextSetting("utility.text");

std::string_view GetTemplateFolder() { return TemplateFolderSetting.First().View(); }

engine::InternedString DefaultMeshName() {
  // Interned on first use, so editable meshes made by other units' static
  // initializers still get it.
  static const engine::InternedString name = engine::InternedString::FromCString("EditableMesh");
  return name;
}

const engine::EngineString GameplayRecordLabel("record");
const engine::EngineString GameplayRecordCategory("gameplay");

bool InvokeMemberLater(engine::platform::ScriptVm* vm, engine::ScriptObject* object, uint32_t handle) {
  if (vm == nullptr || object == nullptr) return false;
  // The event queue holds the object weakly and calls the member with no
  // arguments once the queue runs, if the object still lives then.
  return engine::PostScriptEvent(&vm->EventQueue(), object, handle);
}

// The arguments go into the record in a fixed order, integer, float, then the two strings, and all
// of them between begin and commit.
void WriteUtilityLogRecord(engine::Logger* logger, int32_t messageId, uint64_t value, float number,
                           std::string_view first, std::string_view second) {
  engine::LogRecord record;
  engine::BeginLogRecord(logger, &record, messageId);
  engine::WriteLogArgumentUInt64(&record, value);
  engine::WriteLogArgumentFloat(&record, number);
  engine::WriteLogArgumentString(&record, first);
  engine::WriteLogArgumentString(&record, second);
  engine::CommitLogRecord(logger, &record);
}

// Returns the first match if a pointer occurs twice, and -1 for a null table or a count of zero or
// less.
int32_t IndexOfRecordPointer(const PointerRecord* records, int32_t count, const void* pointer) {
  if (records == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].pointer == pointer) return i;
  }
  return -1;
}

// The caller must provide room for 56 bytes; the same pointer comes back for chaining.
uint64_t* ZeroSevenWords(uint64_t* words) {
  std::memset(words, 0, 7 * sizeof(uint64_t));
  return words;
}

uint64_t* ZeroFourWords(uint64_t* words) {
  std::memset(words, 0, 4 * sizeof(uint64_t));
  return words;
}

bool MeshClassDeliveredCallable(engine::ScriptObject*) { return false; }

// Returns false once the mesh holds the descriptor, and true when field 0 holds no pointer or
// there is no mesh to take it. The tag is tested before the field is read as a pointer.
bool MeshClassObjectCallback(engine::ScriptObject* object) {
  engine::ScriptValue field;
  if (engine::platform::GetField(object, 0, &field) != 0 || field.Tag() != engine::ScriptValueTag::Pointer) return true;
  auto* descriptor = static_cast<MeshDescriptor*>(field.AsPointer());
  EditableMesh* mesh = EditableMeshOf(object);
  if (descriptor == nullptr || mesh == nullptr) return true;
  mesh->HoldDescriptor(descriptor);
  // Slots 1 and 2 belong to the class and not to this object, so the replacement applies to the
  // whole class. It is made only after a successful handover.
  if (engine::ScriptClass* scriptClass = engine::platform::ScriptVm::ClassOfObject(object)) {
    const engine::ScriptObjectCallable delivered(&MeshClassDeliveredCallable);
    scriptClass->ObjectCallable(1) = delivered;
    scriptClass->ObjectCallable(2) = delivered;
  }
  return false;
}

}  // namespace script
