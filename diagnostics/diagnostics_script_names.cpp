// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xd17c703du, "HttpFetchBytes", "http fetch bytes"},
    {0x00000000u, K::Function, 0x2c57f3d3u, "HttpFetchJson", "http fetch json"},
    {0x00000000u, K::Function, 0xa766b6bau, "HttpFetchText", "http fetch text"},
};

const engine::ScriptNameTableRegistrar kNames("diagnostics", kRows);

}  // namespace
