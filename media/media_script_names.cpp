// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

constexpr engine::ScriptNameRow kRows[] = {
    {0xb7f6f7f8u, K::Class, 0xb7f6f7f8u, "VideoPlayer", "the video player, as scripts reach it"},
};

const engine::ScriptNameTableRegistrar kNames("media", kRows);

}  // namespace
