#pragma once
// The world archive: several world files packed into one tagged binary
// file, read by world name.
//   u32 tag 'WLDA', u32 count, count x {string name, string world text}
// Archives above MaxWorldFileBytes are refused before reading; a count above
// MaxArchiveWorlds, a name that is not a plain file name or a text above
// the world-file limit fails the read.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/string.h"
#include "gameobjects/world/world_file.h"

namespace engine {

class ByteStream;

constexpr uint32_t WorldArchiveTag = 0x57444c41u;  // "ALDW" in memory order
constexpr uint32_t MaxArchiveWorlds = 4096;
// The archive's file name in the start world's folder (the second for runs
// without the background pools).
constexpr std::string_view WorldArchiveName = "worlds.wla";
constexpr std::string_view ServerWorldArchiveName = "worlds-server.wla";

enum class ArchiveLoad : int32_t { NotOpened, Loaded, Failed };

// The world of that name from the archive at `path`; NotOpened when there
// is no such file, Failed (with *error) when it is malformed, too large or
// holds no world of that name or a world that does not read.
ArchiveLoad ReadWorldFromArchive(std::string_view path, std::string_view worldName, WorldFile* out,
                                 EngineString* error);
// The same over an open stream (never NotOpened).
ArchiveLoad ReadWorldFromArchiveStream(ByteStream& stream, std::string_view worldName, WorldFile* out,
                                       EngineString* error);
// Writes an archive of {name, world text} pairs; false when it cannot.
bool WriteWorldArchive(std::string_view path, const std::vector<std::pair<std::string_view, std::string_view>>& worlds);

}  // namespace engine
