/*
 * Keeps an installable pair of function pointers that turn script objects into text and back, and
 * forwards each call to the pointer loaded at that moment.
 */
#include "services/client/object_text.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<ObjectTextReader> g_reader{nullptr};
std::atomic<ObjectTextWriter> g_writer{nullptr};

}  // namespace

void SetScriptObjectTextConversions(ObjectTextReader reader, ObjectTextWriter writer) {
  g_reader.store(reader);
  g_writer.store(writer);
}

bool ReadTypedDocument(ScriptValue* out, EngineString* className, std::string_view text) {
  const ObjectTextReader reader = g_reader.load();
  if (reader == nullptr || out == nullptr) return false;
  EngineString name;
  const EngineString copy(text);
  const bool made = reader(out, &name, &copy);
  // Handed over whether or not the reader made an object, so a false return can still name a
  // class; without a reader, *className is left untouched.
  if (className != nullptr) *className = static_cast<EngineString&&>(name);
  return made;
}

EngineString* SerializeScriptObject(EngineString* out, const ScriptRef* object) {
  if (out == nullptr) return nullptr;
  const ObjectTextWriter writer = g_writer.load();
  if (writer == nullptr) {
    *out = EngineString();
    return out;
  }
  return writer(out, object);
}

}  // namespace engine
