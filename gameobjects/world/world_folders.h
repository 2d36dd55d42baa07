#pragma once
// Finding a world's file by name in a folder tree. Main (loading) thread.
#include <string_view>

#include "engine/string.h"

namespace engine {

// The extension of world files.
constexpr std::string_view WorldFileExtension = ".wld";
// Folder levels searched below the given folder.
constexpr int WorldSearchMaxDepth = 64;

// A name that can stand as one file name of data: not empty, no separator
// ('/', '\\', ':'), no "..", no zero byte.
bool IsPlainFileName(std::string_view name);

// Depth first in name order: an entry with the world-file extension matches
// only when its whole name is `fileName` (else it is skipped); any other
// entry is searched as a folder. Symbolic links are not followed and paths
// longer than the system's limit are not entered. On success *path is the
// joined path of every folder on the way and the file; otherwise it is left
// unchanged and the result is false.
bool SceneFileSearch(std::string_view fileName, std::string_view folder, EngineString* path);

}  // namespace engine
