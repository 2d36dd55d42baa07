#include "services/documents/entry_store.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/jobs/frame_scheduler.h"
#include "engine/memory.h"
#include "engine/time.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();
// Writing passes are at least this far apart.
constexpr uint32_t WritePassIntervalMs = 500;

const TypedLogSite<std::string_view> kWriteNow(3, "entries", "entry {} written at once");
const TypedLogSite<std::string_view> kNoMemory(5, "entries", "entry {} kept as it was: out of memory");
// The load record has its own registered message: three texts and a count.
RegisteredLogSite g_readSite{3, "entries", "EntryStore::Sync", "{} pass read {}: {}, {} bytes"};
const TypedLogSite<const char*, std::string_view, int32_t> kWrite(3, "entries", "{} pass writes {}, {} bytes");
const TypedLogSite<const char*, std::string_view> kRemove(3, "entries", "{} pass removes {}");

// False when the memory runs out; the target is then left as it was, so a
// value is never replaced by an empty one.
bool CopyBytes(EngineArray& target, const uint8_t* data, size_t size) {
  if (target.items == data && data != nullptr) return true;  // the same array
  if (!target.Resize(static_cast<int32_t>(size), ByteWord)) return false;
  if (size != 0) std::memcpy(target.items, data, size);
  return true;
}

const char* ReadResultText(StoreReadResult result) {
  switch (result) {
    case StoreReadResult::Found:
      return "found";
    case StoreReadResult::Absent:
      return "absent";
    default:
      return "failed";
  }
}

void LogRead(const char* pass, const EngineString& name, const char* result, int32_t bytes) {
  if (!IsLoggingEnabled()) {
    if (g_readSite.level < GetLogLevelLimit()) return;
    const log_emit::ArgumentText texts[] = {log_emit::ArgumentText(pass), log_emit::ArgumentText(name),
                                            log_emit::ArgumentText(result), log_emit::ArgumentText(bytes)};
    const std::string_view views[] = {texts[0].view, texts[1].view, texts[2].view, texts[3].view};
    log_emit::LogDirectFilled(g_readSite.level, g_readSite.category, g_readSite.message, views, 4);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = g_readSite.Id(&RegisterLogMessageStrx3U32);
  if (IsLogMessageEnabled(logger, id))
    EmitLogRecordStrx3U32(logger, id, pass, name.CStr(), result, static_cast<uint32_t>(bytes));
}

// A count on an entry for the length of one operation.
struct EntryHold {
  StoreEntry* entry;
  explicit EntryHold(StoreEntry* e) : entry(e) {
    if (entry != nullptr) entry->AddRef();
  }
  ~EntryHold() { StoreEntry::Release(entry); }
};

}  // namespace

StoreEntry::StoreEntry() {
  valueLock.Init();
  storageLock.Init();
}

StoreEntry::~StoreEntry() {
  valueLock.Destroy();
  storageLock.Destroy();
  value.Free();
}

void StoreEntry::Release(StoreEntry* entry) {
  // Iterative, so a long list does not recurse once per entry.
  while (entry != nullptr && entry->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    StoreEntry* next = entry->next.load(std::memory_order_acquire);
    delete entry;
    entry = next;
  }
}

EntryStore::EntryStore(ThreadPool* pool, FrameCallableList* frameList) : pool_(pool), frameList_(frameList) {
  lock_.Init();
  if (frameList_ != nullptr) {
    frameCallableKey_ = frameList_->Add(FrameCallableList::Function([this] { KickBackgroundSync(); }));
  }
}

EntryStore::~EntryStore() {
  if (frameList_ != nullptr && frameCallableKey_ != NoCallbackKey) frameList_->Remove(frameCallableKey_);
  WaitForBackgroundRun();
  lock_.Lock();
  StoreEntry* head = entries_.exchange(nullptr, std::memory_order_acq_rel);
  lock_.Unlock();
  StoreEntry::Release(head);
  lock_.Destroy();
}

const char* EntryStore::GetPassName(SyncPass pass) {
  switch (pass) {
    case SyncPass::Background:
      return "background";
    case SyncPass::Load:
      return "load";
    case SyncPass::Flush:
      return "flush";
    default:
      return "unknown";
  }
}

StoreEntry* EntryStore::FindOrCreateEntry(const StoreKeyPair& key, std::string_view name) {
  StoreEntry* last = nullptr;
  for (StoreEntry* entry = entries_.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next.load(std::memory_order_acquire)) {
    // The second text of the pair takes no part in the match.
    if (entry->keyFirst.View() == key.text.View() && entry->name.View() == name) return entry;
    last = entry;
  }
  auto* entry = new (std::nothrow) StoreEntry();
  if (entry == nullptr) return nullptr;
  entry->keyFirst = key.text;
  entry->keySecond = key.display;
  entry->name.Assign(name);
  // Built completely before the one publishing write.
  if (last != nullptr) {
    last->next.store(entry, std::memory_order_release);
  } else {
    entries_.store(entry, std::memory_order_release);
  }
  dirty_.store(true, std::memory_order_release);
  return entry;
}

void EntryStore::SetValue(const StoreKeyPair& key, std::string_view name, const uint8_t* data, size_t size) {
  EntryHold hold(FindOrCreateEntry(key, name));
  if (hold.entry == nullptr) return;
  {
    MutexLock lock(hold.entry->valueLock);
    if (!CopyBytes(hold.entry->value, data, size)) {
      kNoMemory.Log(hold.entry->name.View());
      return;
    }
    hold.entry->loaded = true;
    hold.entry->hasValue = true;
    hold.entry->readFailed = false;
    hold.entry->dirty = true;
  }
  dirty_.store(true, std::memory_order_release);
}

void EntryStore::WriteNow(const StoreKeyPair& key, std::string_view name, const uint8_t* data, size_t size) {
  EntryHold hold(FindOrCreateEntry(key, name));
  if (hold.entry == nullptr) return;
  kWriteNow.Log(hold.entry->name.View());
  EngineArray bytes;
  if (!bytes.ConstructFrom(static_cast<int32_t>(size), ByteWord, size != 0 ? data : nullptr)) {
    kNoMemory.Log(hold.entry->name.View());
    return;
  }
  {
    MutexLock lock(hold.entry->valueLock);
    if (!CopyBytes(hold.entry->value, data, size)) {
      kNoMemory.Log(hold.entry->name.View());
      bytes.Free();
      return;
    }
    hold.entry->loaded = true;
    hold.entry->hasValue = true;
    hold.entry->readFailed = false;
    hold.entry->dirty = false;
  }
  {
    MutexLock lock(hold.entry->storageLock);
    const StoreKeyPair pair{hold.entry->keyFirst, hold.entry->keySecond};
    Write(pair, hold.entry->name.View(), bytes, true);
  }
  bytes.Free();
}

void EntryStore::ClearValue(const StoreKeyPair& key, std::string_view name) {
  EntryHold hold(FindOrCreateEntry(key, name));
  if (hold.entry == nullptr) return;
  {
    MutexLock lock(hold.entry->valueLock);
    hold.entry->value.Resize(0, ByteWord);
    hold.entry->loaded = true;
    hold.entry->hasValue = false;
    hold.entry->readFailed = false;
    hold.entry->dirty = true;
  }
  dirty_.store(true, std::memory_order_release);
}

bool EntryStore::GetValue(const StoreKeyPair& key, std::string_view name, EngineArray* out) {
  EntryHold hold(FindOrCreateEntry(key, name));
  if (hold.entry == nullptr) return false;
  Sync(SyncPass::Load, false);
  MutexLock lock(hold.entry->valueLock);
  if (!hold.entry->hasValue) return false;
  if (out != nullptr && !CopyBytes(*out, static_cast<const uint8_t*>(hold.entry->value.items),
                                   static_cast<size_t>(hold.entry->value.count))) {
    out->Resize(0, ByteWord);
    return false;
  }
  return true;
}

bool EntryStore::IsSettled() {
  for (StoreEntry* entry = entries_.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next.load(std::memory_order_acquire)) {
    MutexLock lock(entry->valueLock);
    if (!entry->loaded || entry->dirty) return false;
  }
  return true;
}

void EntryStore::Sync(SyncPass pass, bool allowWrite) {
  MutexLock passLock(lock_);
  if (allowWrite) dirty_.store(false, std::memory_order_release);
  EngineArray scratch;
  const char* passName = GetPassName(pass);
  for (StoreEntry* entry = entries_.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next.load(std::memory_order_acquire)) {
    const StoreKeyPair pair{entry->keyFirst, entry->keySecond};
    bool loaded;
    {
      MutexLock lock(entry->valueLock);
      loaded = entry->loaded;
    }
    if (!loaded) {
      scratch.Resize(0, ByteWord);
      StoreReadResult result;
      {
        MutexLock lock(entry->storageLock);
        result = Read(pair, entry->name.View(), &scratch);
      }
      LogRead(passName, entry->name, ReadResultText(result), scratch.count);
      MutexLock lock(entry->valueLock);
      if (!entry->loaded) {  // a value set during the read wins
        std::swap(scratch, entry->value);
        entry->loaded = true;
        entry->hasValue = result == StoreReadResult::Found;
        entry->readFailed = result == StoreReadResult::Failed;
      }
    }
    bool hadValue = false;
    bool touch = false;
    {
      MutexLock lock(entry->valueLock);
      // An entry whose read failed keeps its storage until the game sets or
      // clears it: writing or removing now would lose the stored blob.
      touch = !entry->readFailed && ((entry->dirty && allowWrite) || pass == SyncPass::Flush);
      if (touch) {
        hadValue = entry->hasValue;
        // Out of memory: the entry stays dirty for a later pass rather than
        // being written short.
        if (hadValue && !CopyBytes(scratch, static_cast<const uint8_t*>(entry->value.items),
                                   static_cast<size_t>(entry->value.count))) {
          kNoMemory.Log(entry->name.View());
          touch = false;
        } else {
          entry->dirty = false;
        }
      }
    }
    if (!touch) continue;
    MutexLock lock(entry->storageLock);
    if (hadValue) {
      kWrite.Log(passName, entry->name.View(), scratch.count);
      Write(pair, entry->name.View(), scratch, pass == SyncPass::Flush);
    } else {
      kRemove.Log(passName, entry->name.View());
      Remove(pair, entry->name.View());
    }
  }
  scratch.Free();
}

void EntryStore::WaitForBackgroundRun() {
  if (pendingRun_ == nullptr) return;
  if (pool_ != nullptr && !pendingRun_->Wait(0)) pool_->WaitForNode(this);
  pendingRun_->Wait();
}

void EntryStore::KickBackgroundSync() {
  const bool previousOver = pendingRun_ == nullptr || pendingRun_->Wait(0);
  if (!previousOver || !dirty_.load(std::memory_order_acquire)) return;
  if (pool_ == nullptr) {
    RunBackgroundSync();
    return;
  }
  pendingRun_ = ArmCompletion();
  if (pendingRun_ == nullptr) {
    RunBackgroundSync();  // no event to wait for the pass through: run it here
    return;
  }
  submitted = 1;
  if (!pool_->Enqueue(this)) {
    submitted = 0;
    RunBackgroundSync();  // the pool refused: run here rather than lose the pass
    pendingRun_->Set();
  }
}

void EntryStore::RunBackgroundSync() {
  const uint32_t now = GetTickMilliseconds();
  const bool allowWrite = now - lastWritePass_ > WritePassIntervalMs;
  if (allowWrite) lastWritePass_ = GetTickMilliseconds();
  Sync(SyncPass::Background, allowWrite);
}

}  // namespace engine
