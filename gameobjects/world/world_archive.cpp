/*
 * Reads one world out of a packed archive by walking its entries in order, and writes such
 * archives. The path version checks the size and opens the file, then the stream version reads the
 * tag, the count and the entries and hands the matching text to the world file parser. Entries
 * have no index, so those before the match are read whole and checked, and those after it are left
 * unread.
 */
#include "gameobjects/world/world_archive.h"

#include "engine/document/tagged_binary.h"
#include "engine/files.h"
#include "engine/stream.h"
#include "gameobjects/world/world_folders.h"

namespace engine {

namespace {

ArchiveLoad Fail(EngineString* error, std::string_view text) {
  if (error != nullptr) *error = EngineString(text);
  return ArchiveLoad::Failed;
}

}  // namespace

ArchiveLoad ReadWorldFromArchiveStream(ByteStream& stream, std::string_view worldName, WorldFile* out,
                                       EngineString* error) {
  TaggedBinaryReader reader(stream);
  uint32_t tag = 0;
  uint32_t count = 0;
  if (!reader.ReadTag(&tag) || tag != WorldArchiveTag) return Fail(error, "not a world archive");
  if (!reader.ReadLength(&count, MaxArchiveWorlds)) return Fail(error, "bad world count");
  for (uint32_t i = 0; i < count; ++i) {
    EngineString name;
    EngineString text;
    if (!reader.ReadString(&name, 255) || !IsPlainFileName(name.View()) ||
        !reader.ReadString(&text, static_cast<uint32_t>(MaxWorldFileBytes))) {
      return Fail(error, "bad world entry");
    }
    // The text of a skipped entry has already been read, which is what places the stream at the
    // next name. With two entries of one name the first wins.
    if (name.View() != worldName) continue;
    return ReadWorldFileText(text.View(), out, error) ? ArchiveLoad::Loaded : ArchiveLoad::Failed;
  }
  return Fail(error, "the archive holds no such world");
}

ArchiveLoad ReadWorldFromArchive(std::string_view path, std::string_view worldName, WorldFile* out,
                                 EngineString* error) {
  const int64_t size = GetFileSize(path);
  // NotOpened leaves *error untouched; the result alone tells a file that is not there from a bad
  // one.
  if (size < 0) return ArchiveLoad::NotOpened;
  if (size > MaxWorldFileBytes) return Fail(error, "world archive too large");
  FileStream file;
  if (!file.OpenOnPath(path, FileStream::ModeRead)) return ArchiveLoad::NotOpened;
  return ReadWorldFromArchiveStream(file, worldName, out, error);
}

bool WriteWorldArchive(std::string_view path,
                       const std::vector<std::pair<std::string_view, std::string_view>>& worlds) {
  FileStream file;
  if (!file.OpenOnPath(path, FileStream::ModeReplace)) return false;
  TaggedBinaryWriter writer(file);
  // The order mirrors the reader: tag, count, then each name before its text.
  writer.WriteTag(WorldArchiveTag);
  writer.WriteLength(worlds.size());
  for (const auto& [name, text] : worlds) {
    writer.WriteString(name);
    writer.WriteString(text);
  }
  return !writer.Failed() && file.Close();
}

}  // namespace engine
