#pragma once
// The animation asset loader. An asset is one image holding a stream of
// records (animation_runtime.h): typed records (types below 12) handed to
// the runtime's handler of their type and shared between assets by id with
// a holder count per asset; type 12, ignored; data blocks (13 and above)
// copied into runtime blocks, type 13 being the asset's root.
//
// Each loaded name has two entries at the same index of two lists: the file
// entry owns the storage (record ids, block copies), the contents entry
// names the asset's principal objects. Names are interned and compared by
// pointer. The lists take no lock: loads, unloads and look-ups run on one
// thread at a time.
//
// A load that fails releases what it took and leaves the name unlisted, so
// the next load of the name tries again.
#include <cstdint>
#include <string_view>

#include "core/startup/named_handlers.h"
#include "engine/string.h"

namespace engine {

class ByteStream;

struct AnimationAssetFile {
  InternedString name;
  InternedString fullPath;
  EngineString folder;
  void* image = nullptr;
  int64_t imageSize = 0;
  uint32_t recordCount = 0;
  uint32_t* recordIds = nullptr;
  uint32_t blockCount = 0;
  void** blocks = nullptr;
  // Entries of the two arrays filled so far (short of the counts after a
  // walk that stopped part-way).
  uint32_t recordIdsFilled = 0;
  uint32_t blocksFilled = 0;
};

struct AnimationAssetContents {
  InternedString name;
  EngineString folder;
  void* definition = nullptr;  // last type-10 record
  void* typeSixObject = nullptr;
  uint8_t definitionKey[16] = {};
  void* typeSevenObject = nullptr;
  void* typeElevenObject = nullptr;
  void* root = nullptr;  // the type-13 block's copy
  uint32_t rootSize = 0;
};

inline constexpr const char* AnimationAssetExtension = ".anim";
// Asset images read from a stream are refused above this size.
inline constexpr int64_t MaxAnimationImageBytes = int64_t{1} << 30;
// Joined paths and package names fit this many characters with the
// terminator.
inline constexpr size_t AssetPathCapacity = 260;

bool LoadAnimationAssetFile(InternedString name);
bool LoadAnimationAssetFromStream(InternedString name, ByteStream* stream);
// The record walk shared by both loads; on failure the caller's load
// releases what the walk took.
bool ParseAnimationAsset(AnimationAssetFile* file, AnimationAssetContents* contents);
void UnloadAnimationAsset(InternedString name);
// What an unload releases of one file entry: drops the holder of every
// listed record (freeing those it was the last holder of), then the blocks,
// the arrays and the image; the entry stays, emptied.
void ReleaseAnimationAssetStorage(AnimationAssetFile& file);
AnimationAssetFile* FindAnimationAssetFile(InternedString name);
AnimationAssetContents* FindAnimationAssetContents(InternedString name);
int32_t AnimationAssetCount();
// True when a loose file of the name exists in a search folder.
bool AnimationAssetExists(InternedString name);
// (Re)reads the two folder settings.
void SetAnimationAssetFolders();
// Sets the folders directly (normalized and interned as the settings are).
void SetAnimationAssetFolderTexts(std::string_view primary, std::string_view fallback);
InternedString GetPrimaryAnimationFolder();
InternedString GetFallbackAnimationFolder();
// Empties both lists without touching the runtime's registry.
void ClearAnimationAssets();

// Reads a stream's whole contents into a 16-aligned runtime block padded
// with zero bytes to a multiple of 16: the stream's length, or -1 (nothing
// allocated) when the length is not positive, above MaxAnimationImageBytes,
// memory runs out or the stream gives fewer bytes.
int64_t ReadWholeStream(ByteStream* stream, void** image, int64_t* paddedSize);

// Loader totals since start, for reports.
struct AnimationLoaderStats {
  int64_t recordsRegistered;
  int64_t blocksCopied;
};
AnimationLoaderStats GetAnimationLoaderStats();

// --- The package entry --------------------------------------------------------

// An open package as the loader sees it: entries opened by name as streams.
class AssetPackage {
 public:
  virtual ~AssetPackage() = default;
  // Null when the package has no such entry.
  virtual ByteStream* OpenEntry(std::string_view entryName) = 0;
  virtual void CloseEntry(ByteStream* stream) = 0;
};

// The suffix joined to an asset name to name its package entry.
inline constexpr const char* AnimationPackageEntrySuffix = ".anim";

struct AnimationLoadRequest {
  EngineString assetName;
};

struct AnimationLoadOptions {
  uint8_t flags[2] = {};  // flags[1]: log every package load
};

// The package layer's per-type options: used entries first.
struct PackageOptionsTable {
  struct Entry {
    uint32_t typeId;
    const AnimationLoadOptions* options;
  };
  Entry entries[16] = {};
  int32_t count = 0;
};

// The package layer's entry for an animation asset: 0 when done, 1 when
// failed.
uint8_t AnimationAssetLoadHandler(const AnimationLoadRequest* request, AssetPackage* package,
                                  const PackageOptionsTable* options);

// The animation asset handler of the named-handler registry, registered
// by the module's start-up under AnimationAssetTypeName and removed at its
// shutdown: the package layer finds it there and loads an animation asset
// through it.
inline constexpr const char* AnimationAssetTypeName = "AnimationAsset";
class AnimationAssetHandler : public NamedHandler {
 public:
  uint8_t Load(const AnimationLoadRequest* request, AssetPackage* package, const PackageOptionsTable* options) {
    return AnimationAssetLoadHandler(request, package, options);
  }
};

}  // namespace engine
