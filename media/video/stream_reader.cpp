/*
 * Reads a file through asynchronous requests, with an optional ring buffer that reads ahead, and
 * offers it to a decoder as open, read, seek and close callbacks. A buffered read drains the ring
 * first, then takes the request in flight, and fetches what is still lacking straight into the
 * destination. At most one read-ahead request is pending, for the bytes right behind the buffered
 * ones. Readers are reference counted and held by a list; the callbacks use the list and services
 * given to SetDecoderFileContext, which has to be called before the first open.
 */
#include "media/video/stream_reader.h"

#include <atomic>
#include <cstring>

#include "engine/files.h"
#include "engine/memory.h"

namespace engine {

namespace {

std::atomic<bool> g_usePackages{false};
StreamReaderList* g_readers = nullptr;
AudioStreamingServices* g_services = nullptr;

}  // namespace

// Set this before readers are made: a reader opens its package only in its constructor, but every
// request looks at the flag again.
void SetUsePackages(bool use) { g_usePackages.store(use); }
bool UsePackages() { return g_usePackages.load(); }

StreamReader* StreamReader::Create(AudioStreamingServices* services, const std::string& path, uint32_t priority,
                                   uint64_t ringSize, bool startNow) {
  void* memory = EngineAllocSecondary(sizeof(StreamReader), alignof(StreamReader));
  if (memory == nullptr) return nullptr;
  auto* reader = ::new (memory) StreamReader(services, path, priority);
  // With a ring size of 0 the reader stays unbuffered until StartBuffering is called on it.
  if (ringSize != 0) reader->StartBuffering(ringSize, startNow);
  return reader;
}

StreamReader::StreamReader(AudioStreamingServices* services, const std::string& path, uint32_t priority)
    : services_(services), path_(path), priority_(priority) {
  if (UsePackages()) {
    if (services_ != nullptr && services_->packages != nullptr) {
      package_ = PackageLookup::Open(services_->packages, path_);
      const int32_t entry = package_->Find(path_);
      if (entry != -1) fileSize_ = package_->Size(entry);
    }
  } else {
    // The player hands the decoder resolved paths; the decoder's path is
    // the file's.
    fileSize_ = GetFileSize(path_);
    // Any negative size becomes -1, the one value that the other methods test for "no file".
    if (fileSize_ < 0) fileSize_ = -1;
  }
}

StreamReader::~StreamReader() {
  // Must come before the ring is freed, because a running request still writes into it.
  CancelPending();
  if (ring_ != nullptr) EngineFree(ring_);
  if (package_ != nullptr) package_->Release();
}

void StreamReader::AddRef() { refCount_.fetch_add(1); }

void StreamReader::Release() {
  // fetch_sub returns the old count, so 1 means this was the last reference. The object was built
  // by placement new, hence the explicit destructor call.
  if (refCount_.fetch_sub(1) <= 1) {
    this->~StreamReader();
    HeapFreeSized(this, sizeof(StreamReader));
  }
}

void StreamReader::CancelPending() {
  if (pending_ == nullptr) return;
  uint32_t status = StreamRunning;
  pending_->Result(&status, nullptr);
  if (status == StreamRunning) {
    pending_->Cancel();
    pending_->Wait();
  }
  pending_->Release();
  pending_ = nullptr;
}

void StreamReader::StartBuffering(uint64_t size, bool startNow) {
  if (fileSize_ == -1) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (ringSize_ != 0) return;
  // The ring is refilled by halves, so its size must be even: 5 becomes 10, with halves of 5. The
  // check before doubling keeps the result within MaxRingSize.
  if (size & 1) {
    if (size > MaxRingSize / 2) return;
    size *= 2;
  }
  // An oversized ring is refused: the reader stays unbuffered.
  if (size == 0 || size > MaxRingSize) return;
  ring_ = static_cast<uint8_t*>(EngineAllocArray(size, 1));
  if (ring_ == nullptr) return;
  ringSize_ = size;
  // Without startNow the ring stays empty; the first Read then goes straight to the destination
  // and starts the read-ahead behind it.
  if (startNow) pending_ = IssueRead(ring_, ringSize_, position_);
}

StreamRequest* StreamReader::IssueRead(void* destination, uint64_t length, uint64_t offset) {
  if (services_ == nullptr || services_->streaming == nullptr) return nullptr;
  StreamRequestDesc desc;
  desc.path = path_;
  desc.package = package_;
  // The descriptor gets a reference of its own, besides the one the reader's destructor releases.
  if (package_ != nullptr) package_->AddRef();
  desc.looseFile = UsePackages() ? 0 : 1;
  desc.offset = offset;
  // Clamps the request to the file: 64 bytes at offset 90 of a 100-byte file become 10, and an
  // offset at or past the end gives a length of 0. Callers have already ruled out a size of -1,
  // which the cast would turn into a huge one.
  const uint64_t left = offset < static_cast<uint64_t>(fileSize_) ? static_cast<uint64_t>(fileSize_) - offset : 0;
  desc.length = length < left ? length : left;
  desc.destination = destination;
  desc.priority = priority_;
  return services_->streaming->Submit(std::move(desc));
}

// Waits for the pending request and gives it up whatever its outcome, so a new one can be issued
// afterwards. True only if it completed.
bool StreamReader::TakePending(uint64_t* transferred) {
  StreamRequest* request = pending_;
  pending_ = nullptr;
  *transferred = 0;
  if (request == nullptr) return false;
  request->Wait();
  uint32_t status = StreamFailed;
  request->Result(&status, transferred);
  request->Release();
  return status == StreamCompleted;
}

void StreamReader::RefillIfNeeded() {
  if (pending_ != nullptr || available_ >= ringSize_ / 2) return;
  // Fills the half that the read offset is not in. With a ring of 8 and 5 bytes read, the 3 unread
  // bytes lie in the upper half, so the next 4 go into the lower one.
  uint8_t* half = ringRead_ < ringSize_ / 2 ? ring_ + ringSize_ / 2 : ring_;
  pending_ = IssueRead(half, ringSize_ / 2, position_ + available_);
}

uint64_t StreamReader::Read(void* destination, uint64_t length) {
  if (fileSize_ == -1 || length == 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  {
    // The lock is held until position_ has moved on, so a StartBuffering from elsewhere begins its
    // read-ahead behind this direct read, not in the middle of it.
    std::unique_lock<std::mutex> guard(lock_);
    if (ringSize_ == 0) {
      StreamRequest* request = IssueRead(out, length, position_);
      if (request == nullptr) {
        endReached_ = 1;
        return 0;
      }
      request->Wait();
      uint32_t status = StreamFailed;
      uint64_t transferred = 0;
      request->Result(&status, &transferred);
      request->Release();
      if (status != StreamCompleted) {
        endReached_ = 1;
        return 0;
      }
      position_ += transferred;
      if (transferred < length) endReached_ = 1;
      return transferred;
    }
  }
  if (available_ == 0 && endReached_) return 0;
  uint64_t remaining = length;
  for (;;) {
    if (available_ > 0) {
      const uint64_t n = remaining < available_ ? remaining : available_;
      const uint64_t first = n < ringSize_ - ringRead_ ? n : ringSize_ - ringRead_;
      std::memcpy(out, ring_ + ringRead_, first);
      if (first < n) std::memcpy(out + first, ring_, n - first);
      ringRead_ = first < n ? n - first : ringRead_ + n;
      // Keeps the offset below the ring size. Draining the upper half of a ring of 8 leaves it at
      // 8, and it returns to 0, where the refill of the lower half was written.
      if (ringRead_ == ringSize_) ringRead_ = 0;
      out += n;
      position_ += n;
      available_ -= n;
      remaining -= n;
    }
    if (remaining == 0 || pending_ == nullptr) break;
    if (endReached_) return length - remaining;
    uint64_t transferred = 0;
    if (!TakePending(&transferred)) {
      endReached_ = 1;
      return length - remaining;
    }
    // An assignment is enough, since the loop only gets here once the buffered bytes are used up.
    available_ = transferred;
    // Less than half a ring means the file has ended. A first fill of 6 bytes in a ring of 8 does
    // not show this yet; the next request, which finds nothing left, does.
    if (available_ < ringSize_ / 2) endReached_ = 1;
    if (available_ == 0) break;
  }
  if (endReached_) return length - remaining;
  if (remaining == 0) {
    RefillIfNeeded();
    return length;
  }
  // More is wanted than the ring holds: read the rest straight into the
  // destination, then restart read-ahead behind it.
  StreamRequest* request = IssueRead(out, remaining, position_);
  // The bytes already copied from the ring still count when the direct read fails.
  if (request == nullptr) {
    endReached_ = 1;
    return length - remaining;
  }
  request->Wait();
  uint32_t status = StreamFailed;
  uint64_t transferred = 0;
  request->Result(&status, &transferred);
  request->Release();
  if (status != StreamCompleted) {
    endReached_ = 1;
    return length - remaining;
  }
  if (transferred < remaining) {
    position_ += transferred;
    endReached_ = 1;
    return length - remaining + transferred;
  }
  position_ += remaining;
  // The ring is empty and no request is pending here, so it can be filled again from its start.
  ringRead_ = 0;
  pending_ = IssueRead(ring_, ringSize_, position_);
  return length;
}

void StreamReader::Seek(uint64_t offset) {
  if (fileSize_ == -1) return;
  // A short forward seek only drops bytes: from position 100 with 50 buffered, seeking to 120
  // leaves 30. The end of the buffered range stays at 150, so a pending refill still fits behind
  // it.
  if (offset >= position_ && offset < position_ + available_) {
    const uint64_t d = offset - position_;
    ringRead_ += d;
    if (ringRead_ >= ringSize_) ringRead_ -= ringSize_;
    available_ -= d;
    position_ = offset;
    RefillIfNeeded();
    return;
  }
  // Outside the buffer: the request in flight writes into the ring, so it
  // is cancelled and waited for before the ring is used again.
  CancelPending();
  endReached_ = 0;
  available_ = 0;
  ringRead_ = 0;
  position_ = offset;
  if (ringSize_ != 0) pending_ = IssueRead(ring_, ringSize_, position_);
}

void StreamReaderList::Add(StreamReader* reader) {
  reader->AddRef();
  std::lock_guard<std::mutex> guard(lock_);
  readers_.push_back(reader);
}

bool StreamReaderList::Remove(StreamReader* reader) {
  StreamReader* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < readers_.size(); ++i) {
      if (readers_[i] == reader) {
        found = readers_[i];
        // The last entry fills the gap, so the list's order is not kept.
        readers_[i] = readers_.back();
        readers_.pop_back();
        break;
      }
    }
  }
  if (found == nullptr) return false;
  // Drops the list's reference outside its lock, as this may destroy the reader and wait for its
  // request.
  found->Release();
  return true;
}

void StreamReaderList::Clear() {
  std::vector<StreamReader*> readers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Emptying the list by a swap lets the releases run without the lock.
    readers.swap(readers_);
  }
  for (StreamReader* r : readers) r->Release();
}

void StreamReaderList::StartBufferingByPath(const std::string& path, uint64_t ringSize) {
  std::lock_guard<std::mutex> guard(lock_);
  for (StreamReader* r : readers_) {
    // Takes the reader's lock while holding the list's, so it can wait here for an unbuffered read
    // to finish.
    if (r->RingSize() == 0 && r->Path() == path) r->StartBuffering(ringSize, true);
  }
}

size_t StreamReaderList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return readers_.size();
}

void SetDecoderFileContext(StreamReaderList* readers, AudioStreamingServices* services) {
  g_readers = readers;
  g_services = services;
}

void* DecoderAlloc(uint64_t size) { return EngineAllocAligned(static_cast<size_t>(size), 32); }
void DecoderFree(void* block) { EngineFreeAligned(block); }

// The returned pointer is borrowed: it is valid as long as the list keeps its reference.
StreamReader* OpenListedReader(StreamReaderList* readers, AudioStreamingServices* services, const char* path) {
  // Every reader lives in a player's list: without one nothing is opened.
  if (readers == nullptr) return nullptr;
  StreamReader* reader = StreamReader::Create(services, path != nullptr ? path : "", 0x7fffffff, 0, false);
  if (reader == nullptr) return nullptr;
  readers->Add(reader);
  reader->Release();  // the list holds it now
  return reader;
}

// Returns 1 on success; on 0 the slot is left untouched.
int DecoderFileOpen(void** slot, const char* path) {
  StreamReader* reader = OpenListedReader(g_readers, g_services, path);
  if (reader == nullptr) return 0;
  *slot = reader;
  return 1;
}

uint64_t DecoderFileRead(void** slot, void* destination, uint64_t length) {
  auto* reader = static_cast<StreamReader*>(*slot);
  return reader != nullptr ? reader->Read(destination, length) : 0;
}

void DecoderFileSeek(void** slot, uint64_t offset) {
  if (auto* reader = static_cast<StreamReader*>(*slot)) reader->Seek(offset);
}

void DecoderFileClose(void** slot) {
  auto* reader = static_cast<StreamReader*>(*slot);
  if (reader == nullptr) return;
  // Only a listed reader is released: one that is not listed (its list was
  // emptied already) is not ours to drop again.
  if (g_readers != nullptr) g_readers->Remove(reader);
  *slot = nullptr;
}

}  // namespace engine
