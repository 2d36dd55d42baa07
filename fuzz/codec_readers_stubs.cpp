// What the value codecs' readers reach beyond their bits: time points
// (the reader's bits are what is fuzzed; no time class exists here) and
// the binding tables (no class loads here).
#include "net/support/script/net_binding_tables.h"
#include "script/utility/time_classes.h"

namespace engine {

ScriptBindingTable* NetBindingTable(uint32_t) { return nullptr; }

}  // namespace engine

namespace script {

void NewScriptTimePoint(engine::ScriptRef* out, const uint64_t*) { out->Reset(); }
bool ReadScriptTimePoint(engine::ScriptObject*, uint64_t*) { return false; }

}  // namespace script
