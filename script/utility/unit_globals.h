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

// Zero 7 or 4 consecutive 64-bit words; each returns `words`.
uint64_t* ZeroSevenWords(uint64_t* words);
uint64_t* ZeroFourWords(uint64_t* words);

// The object callable of the mesh class (the slot after its instance hook,
// installed by the class's bind hook), run once the object's fields hold
// their values. The object's first field holds the descriptor that a mesh
// object was declared with (a pointer value to a MeshDescriptor): the mesh
// takes a count on it as its held descriptor, and the class's two further
// callable slots are replaced by the unit's fixed callables. True, and
// nothing changes, when the field is empty or the object has no mesh.
bool MeshClassObjectCallback(engine::ScriptObject* object);
// The fixed callables it installs; both answer false and change nothing.
bool MeshClassDeliveredCallable(engine::ScriptObject* object);

}  // namespace script
