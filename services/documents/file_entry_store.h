#pragma once
// Entry storage in files. FileEntryStore keeps every blob in one file per
// entry name under the storage folder (the identity pair takes no part in
// the path, so all identities share one file per name). EncodedEntryStore,
// the store the program uses, passes each blob through a zlib stream
// (level 1) whose first four bytes are XORed with a mask taken from the
// name; names listed in PlainNameSetting are stored as they are.
//
// Sizes from files are bounded: a file above MaxEntryFileBytes is refused
// before anything is allocated, and a blob that decodes to more than
// MaxDecodedEntryBytes fails as a whole (it is never cut).
#include <cstdint>
#include <string>
#include <string_view>

#include "services/documents/entry_blob.h"
#include "services/documents/entry_store.h"

namespace engine {

class FileEntryStore : public EntryStore {
 public:
  // `folder` empty: the entries' folder under the engine's storage folder.
  explicit FileEntryStore(std::string folder = {}, ThreadPool* pool = nullptr, FrameCallableList* frameList = nullptr);
  ~FileEntryStore() override;

  // The file of an entry; empty when the name cannot be a file name (so a
  // name from data never reaches outside the folder).
  std::string BuildPath(std::string_view name) const;
  const std::string& Folder() const { return folder_; }

  // Storage operations, public so an embedding store can call them.
  void WriteFile(std::string_view name, const EngineArray& bytes);
  StoreReadResult ReadFile(std::string_view name, EngineArray* out);
  void RemoveFile(std::string_view name);

 protected:
  void Write(const StoreKeyPair& key, std::string_view name, const EngineArray& bytes, bool immediate) override;
  StoreReadResult Read(const StoreKeyPair& key, std::string_view name, EngineArray* out) override;
  void Remove(const StoreKeyPair& key, std::string_view name) override;

 private:
  std::string folder_;
};

class EncodedEntryStore : public EntryStore {
 public:
  explicit EncodedEntryStore(std::string folder = {}, ThreadPool* pool = nullptr,
                             FrameCallableList* frameList = nullptr);
  ~EncodedEntryStore() override;

  // False when the name equals a text of PlainNameSetting.
  static bool IsEncodedName(std::string_view name);
  static bool EncodeBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out);
  static bool DecodeBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out);
  static void MaskBlob(std::string_view name, uint8_t* data, size_t size);
  static uint32_t MaskOf(std::string_view name);

  FileEntryStore& Files() { return files_; }

 protected:
  void Write(const StoreKeyPair& key, std::string_view name, const EngineArray& bytes, bool immediate) override;
  StoreReadResult Read(const StoreKeyPair& key, std::string_view name, EngineArray* out) override;
  void Remove(const StoreKeyPair& key, std::string_view name) override;

 private:
  // Used only through its storage operations; its own entry list stays empty.
  FileEntryStore files_;
};

}  // namespace engine
