#pragma once
// Globals of the library's class registration unit and the small helpers its
// other units call: the template folder setting, the default name of new
// editable meshes, the deferred member call, one structured log writer and
// the record-pointer search.
#include <cstdint>
#include <string_view>

#include "core/globals/config_variable.h"
#include "engine/string.h"

namespace engine {
class Logger;
class ScriptObject;
namespace platform {
class ScriptVm;
}  // namespace platform
}  // namespace engine

namespace script {

// "utility.templateFolder": its first text is the folder that object
// templates are read from.
extern engine::TextPairVariable TemplateFolderSetting;
// "utility.text": kept by the settings registry; nothing here reads it.
extern engine::TextPairVariable UtilityTextSetting;
// The template folder (the first text of its setting).
std::string_view GetTemplateFolder();

// The name every new editable mesh starts with.
engine::InternedString DefaultMeshName();
// Two short texts the gameplay components label their records with.
extern const engine::EngineString GameplayRecordLabel;
extern const engine::EngineString GameplayRecordCategory;

// Queues a call of the script member `handle` on `object` (no arguments, no
// result) on the VM's script event queue. The object is held weakly while the
// call waits, so one destroyed before the queue runs is skipped. False when
// the call could not be queued (no VM, no object, no memory).
bool InvokeMemberLater(engine::platform::ScriptVm* vm, engine::ScriptObject* object, uint32_t handle);

// One structured record of `messageId` with four arguments, in order: an
// unsigned 64-bit value, a float and two texts.
void WriteUtilityLogRecord(engine::Logger* logger, int32_t messageId, uint64_t value, float number,
                           std::string_view first, std::string_view second);

// A pointer with one more word, as the library's record arrays hold them.
struct PointerRecord {
  const void* pointer = nullptr;
  uint64_t word = 0;
};
// Index of the first record whose pointer is `pointer`; -1 when none is, or
// when the count is 0 or less.
int32_t IndexOfRecordPointer(const PointerRecord* records, int32_t count, const void* pointer);

}  // namespace script
