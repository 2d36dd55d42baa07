// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xd17c703du, "HttpFetchBytes",
     "fetches a URL over HTTP and hands back its body as bytes when it arrives @url the address to fetch "
     "@headers extra request headers, one \"Name: value\" a line, empty for none @return a Future that "
     "completes with a ByteArray of the body, or fails with the error"},
    {0x00000000u, K::Function, 0x2c57f3d3u, "HttpFetchJson",
     "fetches a URL over HTTP and parses its body as JSON when it arrives @url the address to fetch @headers "
     "extra request headers, one \"Name: value\" a line, empty for none @return a Future that completes with "
     "the parsed JSON object, or fails with the error"},
    {0x00000000u, K::Function, 0xa766b6bau, "HttpFetchText",
     "fetches a URL over HTTP and hands back its body as text when it arrives @url the address to fetch "
     "@headers extra request headers, one \"Name: value\" a line, empty for none @return a Future that "
     "completes with the body's text, or fails with the error"},
};

const engine::ScriptNameTableRegistrar kNames("diagnostics", kRows);

}  // namespace
