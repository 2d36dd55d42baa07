#pragma once
// The video decoder's files: one StreamReader per open file, reading through
// the audio system's streaming service at a read position, first one
// synchronous request per read, then (once the player knows the decoder's
// read-ahead size) from a read-ahead ring kept full by half-ring requests.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"

namespace engine {

// Whether files are looked up in the data packages (set) or on disk.
void SetUsePackages(bool use);
bool UsePackages();

class StreamReader {
 public:
  // Read-ahead rings above this are refused (the reader stays unbuffered).
  static constexpr uint64_t MaxRingSize = 64ull << 20;

  static StreamReader* Create(AudioStreamingServices* services, const std::string& path, uint32_t priority,
                              uint64_t ringSize, bool startNow);
  void AddRef();
  void Release();

  uint64_t Read(void* destination, uint64_t length);
  void Seek(uint64_t offset);
  void StartBuffering(uint64_t size, bool startNow);

  const std::string& Path() const { return path_; }
  uint64_t RingSize() const { return ringSize_; }
  uint64_t Position() const { return position_; }
  uint64_t Available() const { return available_; }
  uint64_t RingRead() const { return ringRead_; }
  int64_t FileSize() const { return fileSize_; }
  bool EndReached() const { return endReached_ != 0; }
  uint32_t Priority() const { return priority_; }

 private:
  StreamReader(AudioStreamingServices* services, const std::string& path, uint32_t priority);
  ~StreamReader();
  void RefillIfNeeded();
  StreamRequest* IssueRead(void* destination, uint64_t length, uint64_t offset);
  // Waits for the pending request and takes its result; false when it failed.
  bool TakePending(uint64_t* transferred);
  void CancelPending();

  std::atomic<int32_t> refCount_{1};
  AudioStreamingServices* services_;
  PackageLookup* package_ = nullptr;
  std::string path_;
  std::string resolvedPath_;
  uint32_t priority_;
  uint64_t position_ = 0;
  uint64_t ringSize_ = 0;
  uint8_t* ring_ = nullptr;
  uint64_t ringRead_ = 0;
  uint64_t available_ = 0;
  uint8_t endReached_ = 0;
  int64_t fileSize_ = -1;
  StreamRequest* pending_ = nullptr;
  std::mutex lock_;
};

// The open files of the decoder, shared with the file callbacks, which the
// decoder may call on its own threads: guarded by a lock.
class StreamReaderList {
 public:
  ~StreamReaderList() { Clear(); }
  void Add(StreamReader* reader);  // takes a count
  // Removes the first equal pointer (the last moves into its place) and
  // drops its count; false when it is not listed.
  bool Remove(StreamReader* reader);
  void Clear();
  // StartBuffering on every unbuffered reader of the path.
  void StartBufferingByPath(const std::string& path, uint64_t ringSize);
  size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::vector<StreamReader*> readers_;
};

// The decoder's memory and file callbacks. The file callbacks list their
// readers in the list that SetDecoderFileContext named.
void SetDecoderFileContext(StreamReaderList* readers, AudioStreamingServices* services);
// A reader of the path (empty when null) with the callbacks' priority and no
// ring, listed in `readers`, which holds its only count; null when it cannot
// be made or there is no list. A missing file still gives a reader.
StreamReader* OpenListedReader(StreamReaderList* readers, AudioStreamingServices* services, const char* path);
void* DecoderAlloc(uint64_t size);
void DecoderFree(void* block);
int DecoderFileOpen(void** slot, const char* path);
uint64_t DecoderFileRead(void** slot, void* destination, uint64_t length);
void DecoderFileSeek(void** slot, uint64_t offset);
void DecoderFileClose(void** slot);

}  // namespace engine
