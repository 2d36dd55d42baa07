/*
 * Turns a fatal signal into a minidump file and a short text report. Install maps the buffers the
 * handler works in, stores the output paths and registers OnCrashSignal; on a crash the handler
 * reads the memory map, lays out the dump in a scratch buffer, writes it, then writes the report
 * with a signature. Meanwhile SetContext serializes a record into whichever of two buffers is not
 * published and then flips an index, so the handler finds the last complete context without taking
 * a lock. The signature joins a digest of that context with module-relative code offsets.
 */
#include "diagnostics/crash/crash_dump_reporter.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>

#include "diagnostics/crash/minidump_format.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {

// The handler's way into the reporter's published buffers.
struct CrashHandlerAccess {
  // The acquire load pairs with the release store in CopyContext, so the bytes and size read here
  // were written before the index was flipped. No lock is taken, because the crashing thread may
  // be holding it.
  static std::string_view Context(const CrashDumpReporter& r) {
    const int current = r.current_.load(std::memory_order_acquire);
    return std::string_view(reinterpret_cast<const char*>(r.buffers_[current]), r.published_[current].size);
  }
  static bool MakeBuffers(CrashDumpReporter& r);
};

namespace {

const LogSite kContextRefused(5, "crash", "crash context refused: its serialized form is over {} bytes");
const LogSite kInstallFailed(5, "crash", "crash handler not installed: {}");

// Install and RemoveHandlers walk this list and g_previous with the same index, so the order ties
// each signal to its saved action.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr size_t kMapsCapacity = 256 * 1024;
constexpr size_t kMaxMappings = 4096;
constexpr size_t kMaxModules = 512;
constexpr size_t kMaxStackCopy = 256 * 1024;
constexpr size_t kMaxFrames = 64;
constexpr size_t kMaxNameBytes = 1024;
// Has to hold what Layout places: header, directory, fixed streams, module records, names and
// build ids. The stack, the context and the maps text go to the file from where they lie and take
// no room here.
constexpr size_t kScratchSize = 1024 * 1024;

// A stream that writes into a fixed buffer and fails instead of growing.
class FixedStream final : public ByteStream {
 public:
  FixedStream(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) { state_ = StateWrite; }
  size_t Read(void*, size_t) override {
    SetFailed();
    return 0;
  }
  bool Write(const void* bytes, size_t size) override {
    // Written as a subtraction because position_ + size could wrap for a huge size, while
    // position_ does not pass capacity_.
    if (size > capacity_ - position_) {
      SetFailed();
      return false;
    }
    if (size > 0) std::memcpy(data_ + position_, bytes, size);
    position_ += size;
    // The size is a high-water mark. With 100 bytes written, a seek to 40 and a write of 10 leave
    // the position at 50 and the size at 100.
    if (position_ > size_) size_ = position_;
    return true;
  }
  int64_t Position() const override { return int64_t(position_); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::End ? int64_t(size_) : int64_t(position_);
    const int64_t target = base + offset;
    // A seek past the written end fails, so no gap of unset bytes can arise. The position stays as
    // it was.
    if (target < 0 || target > int64_t(size_)) {
      SetFailed();
      return -1;
    }
    position_ = size_t(target);
    return target;
  }
  int64_t Size() const override { return int64_t(size_); }

 private:
  uint8_t* data_;
  size_t capacity_;
  size_t position_ = 0;
  size_t size_ = 0;
};

// One line of the maps text. The path has no closing zero and refers to h.maps by offset, so it
// holds only until ReadMaps fills that buffer again.
struct Mapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;
  uint32_t pathOffset;  // into the maps buffer
  uint32_t pathLength;
  bool readable;
};

// Successive mappings of one file folded together by ReadMaps, from the start of the first to the
// end of the last; a gap between them counts as inside.
struct Module {
  uint64_t base;
  uint64_t end;
  uint32_t pathOffset;
  uint32_t pathLength;
};

// Made at install, used only by the handler.
struct HandlerState {
  uint8_t* altStack = nullptr;
  char* maps = nullptr;
  size_t mapsSize = 0;
  Mapping* mappings = nullptr;
  size_t mappingCount = 0;
  Module* modules = nullptr;
  size_t moduleCount = 0;
  uint8_t* scratch = nullptr;
  uint32_t processors = 1;
  uint32_t osMajor = 0;
  uint32_t osMinor = 0;
  uint32_t osBuild = 0;
};

// Install assigns it once, complete, before the handler is registered. Afterwards the handler
// refills the maps part, and g_crashingThread lets only one thread do so.
HandlerState g_handler;
std::atomic<CrashDumpReporter*> g_installed{nullptr};
// Zero until a crash, then the id of the thread that writes the dump. Nothing sets it back, so
// CopyContext refuses new contexts from then on.
std::atomic<long> g_crashingThread{0};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Anonymous mappings arrive zero-filled and do not come from the heap. MAP_FAILED is not null, so
// it is translated for the null tests of the callers.
void* MapZeroed(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// --- Handler helpers: system calls on fixed buffers only -------------------

size_t TextLength(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// One write may take fewer bytes than asked, so the loop goes on from there: if 60 of 100 bytes
// are taken, p moves by 60 and 40 remain.
void WriteAll(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // The plain system call: the dump copies whole stack ranges, guard bytes
    // of a memory checker included, which a checked write would refuse.
    const ssize_t n = syscall(SYS_write, fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= size_t(n);
  }
}

[[noreturn]] void Fatal(const char* what, const char* path) {
  static const char kLead[] = "fatal: the crash report could not be written (";
  WriteAll(2, kLead, sizeof(kLead) - 1);
  WriteAll(2, what, TextLength(what));
  WriteAll(2, ": ", 2);
  WriteAll(2, path, TextLength(path));
  static const char kClose[] = "); the process ends.\n";
  WriteAll(2, kClose, sizeof(kClose) - 1);
  // _exit skips the atexit handlers and static destructors, which exit would run in a process
  // whose state is already broken.
  _exit(255);
}

// Takes at most 16 digits, as many as fit in 64 bits, and leaves p behind the last one. "7f0c-"
// gives 0x7f0c with p on the dash; without a single digit it returns false.
bool ParseHex(const char*& p, const char* end, uint64_t& out) {
  uint64_t value = 0;
  const char* start = p;
  while (p < end && p - start < 16) {
    const char c = *p;
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint64_t(c - 'A' + 10);
    else break;
    value = value << 4 | digit;
    ++p;
  }
  out = value;
  return p > start;
}

// Moves p past the rest of the current field and the spaces after it. If p already stands on a
// space, only the spaces are skipped.
void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ' && *p != '\n') ++p;
  while (p < end && *p == ' ') ++p;
}

// Reads /proc/self/maps into the fixed buffer and splits it into mappings
// and modules (named files whose first mapping starts at file offset 0).
void ReadMaps(HandlerState& h) {
  h.mapsSize = 0;
  h.mappingCount = 0;
  h.moduleCount = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // A single read may return just a part of the file, so reading goes on until it returns zero,
  // fails or the buffer is full.
  while (h.mapsSize < kMapsCapacity) {
    const ssize_t n = read(fd, h.maps + h.mapsSize, kMapsCapacity - h.mapsSize);
    if (n <= 0) break;
    h.mapsSize += size_t(n);
  }
  close(fd);
  const char* p = h.maps;
  const char* end = h.maps + h.mapsSize;
  while (p < end && h.mappingCount < kMaxMappings) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    if (lineEnd == end) break;  // a line cut by the buffer's end is left out
    Mapping m{};
    const char* q = p;
    // For "7f00-8000 r-xp 1000 08:01 42 /lib/x" this gives start 0x7f00 and end 0x8000; the steps
    // below find it readable, with offset 0x1000 and the 6 characters of "/lib/x" as path. A line
    // without a path ends up with pathLength 0.
    bool ok = ParseHex(q, lineEnd, m.start) && q < lineEnd && *q++ == '-' && ParseHex(q, lineEnd, m.end);
    if (ok) {
      while (q < lineEnd && *q == ' ') ++q;
      m.readable = q < lineEnd && *q == 'r';
      SkipField(q, lineEnd);
      ok = ParseHex(q, lineEnd, m.offset);
      SkipField(q, lineEnd);
      SkipField(q, lineEnd);  // device
      SkipField(q, lineEnd);  // inode
      m.pathOffset = uint32_t(q - h.maps);
      m.pathLength = uint32_t(lineEnd - q);
    }
    if (ok && m.end > m.start) {
      h.mappings[h.mappingCount++] = m;
      const char* path = h.maps + m.pathOffset;
      const bool named = m.pathLength > 0 && path[0] == '/';
      Module* last = h.moduleCount > 0 ? &h.modules[h.moduleCount - 1] : nullptr;
      // A mapping of the same file as the last module extends it. Offset 0 at 0x1000-0x2000 and
      // offset 0x1000 at 0x2000-0x5000 become one module 0x1000-0x5000. Unnamed mappings in
      // between do not break the run, since only the last module is compared. The lengths are
      // compared before the bytes, which keeps memcmp inside both paths.
      if (named && last != nullptr && last->pathLength == m.pathLength &&
          std::memcmp(h.maps + last->pathOffset, path, m.pathLength) == 0 && m.start >= last->end) {
        last->end = m.end;
      } else if (named && m.offset == 0 && h.moduleCount < kMaxModules) {
        h.modules[h.moduleCount++] = Module{m.start, m.end, m.pathOffset, m.pathLength};
      }
    }
    p = lineEnd + 1;
  }
}

// The mapping that holds the whole range, or null.
const Mapping* FindMapping(const HandlerState& h, uint64_t address, uint64_t size) {
  for (size_t i = 0; i < h.mappingCount; ++i) {
    const Mapping& m = h.mappings[i];
    // The first mapping that holds the address decides. In 0x1000-0x2000, address 0x1ff0 with size
    // 0x20 has only 0x10 bytes left and gives null, even if another mapping adjoins. The
    // subtraction avoids a wrap of address + size.
    if (address >= m.start && address < m.end) return size <= m.end - address ? &m : nullptr;
  }
  return nullptr;
}

bool Readable(const HandlerState& h, uint64_t address, uint64_t size) {
  const Mapping* m = FindMapping(h, address, size);
  return m != nullptr && m->readable;
}

const Module* FindModule(const HandlerState& h, uint64_t address) {
  for (size_t i = 0; i < h.moduleCount; ++i) {
    if (address >= h.modules[i].base && address < h.modules[i].end) return &h.modules[i];
  }
  return nullptr;
}

// The module's GNU build id from its mapped program headers; 0 bytes when
// there is none or a header lies outside readable memory.
size_t ReadBuildId(const HandlerState& h, const Module& module, uint8_t* out, size_t capacity) {
  const uint64_t base = module.base;
  if (!Readable(h, base, sizeof(Elf64_Ehdr))) return 0;
  Elf64_Ehdr header;
  std::memcpy(&header, reinterpret_cast<const void*>(base), sizeof(header));
  // The entry size must equal Elf64_Phdr because the table is indexed as an array of that type
  // below.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 128) {
    return 0;
  }
  // e_phoff is a file offset. Adding it to base works because ReadMaps starts a module only at a
  // mapping of file offset 0.
  const uint64_t phdrs = base + header.e_phoff;
  if (header.e_phoff > module.end - base ||
      !Readable(h, phdrs, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr))) {
    return 0;
  }
  const Elf64_Phdr* ph = reinterpret_cast<const Elf64_Phdr*>(phdrs);
  uint64_t bias = base;
  for (int i = 0; i < header.e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD) {
      // The bias turns addresses in the program headers into run-time ones: base 0x7f0000 and
      // p_vaddr 0x1040 give 0x7f0000 - 0x1000 = 0x7ef000. For an executable loaded at its linked
      // address it comes to 0.
      bias = base - (ph[i].p_vaddr & ~uint64_t(0xfff));
      break;
    }
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE || ph[i].p_memsz > 0x10000) continue;
    const uint64_t notes = bias + ph[i].p_vaddr;
    if (!Readable(h, notes, ph[i].p_memsz)) continue;
    uint64_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= ph[i].p_memsz) {
      Elf64_Nhdr note;
      std::memcpy(&note, reinterpret_cast<const void*>(notes + at), sizeof(note));
      // Name and description are each padded to a multiple of 4 inside the note, so a 5-byte name
      // takes 8 bytes and a 20-byte id stays at 20. Widening to 64 bits first keeps the + 3 from
      // wrapping.
      const uint64_t nameSize = (uint64_t(note.n_namesz) + 3) & ~uint64_t(3);
      const uint64_t descSize = (uint64_t(note.n_descsz) + 3) & ~uint64_t(3);
      const uint64_t descAt = at + sizeof(Elf64_Nhdr) + nameSize;
      if (descAt + descSize > ph[i].p_memsz) break;
      // The name size 4 includes the closing zero of "GNU", and memcmp compares that byte too.
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const void*>(notes + at + sizeof(Elf64_Nhdr)), "GNU", 4) == 0) {
        const size_t n = note.n_descsz < capacity ? note.n_descsz : capacity;
        std::memcpy(out, reinterpret_cast<const void*>(notes + descAt), n);
        return n;
      }
      at = descAt + descSize;
    }
  }
  return 0;
}

// Lays out the fixed part of the dump in the scratch buffer.
class Layout {
 public:
  explicit Layout(uint8_t* data) : data_(data) {}
  // Reserves `size` bytes, 4-byte aligned, zeroed; null when full.
  uint8_t* Take(size_t size, uint32_t& rva) {
    // With 10 bytes used, the next block starts at 12. kScratchSize is a multiple of 4, so the
    // rounding cannot pass it and the subtraction below does not wrap.
    const size_t at = (used_ + 3) & ~size_t(3);
    if (size > kScratchSize - at) return nullptr;
    std::memset(data_ + at, 0, size);
    used_ = at + size;
    // The offset in the scratch buffer is also the offset in the dump, because WriteDump writes
    // this buffer at the start of the file.
    rva = uint32_t(at);
    return data_ + at;
  }
  // Rounded up to 8, so the stack copy that follows in the file begins on an 8-byte boundary.
  size_t Used() const { return (used_ + 7) & ~size_t(7); }

 private:
  uint8_t* data_;
  size_t used_ = 0;
};

// Copies bytes instead of storing through a cast pointer, since a target need not be aligned for
// T: the 8-byte base of the first module record follows a 4-byte count.
template <class T>
void Put(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof(T));
}

void FillContext(uint8_t* out, const ucontext_t* uc) {
  using namespace minidump;
  const greg_t* g = uc->uc_mcontext.gregs;
  Put<uint32_t>(out + ContextFlagsOffset, ContextAmd64Full);
  // Linux packs the selectors into one register slot: cs in the low 16 bits, gs in the next 16, fs
  // in the 16 above.
  Put<uint16_t>(out + SegCsOffset, uint16_t(g[REG_CSGSFS] & 0xffff));
  Put<uint16_t>(out + SegCsOffset + 8, uint16_t((g[REG_CSGSFS] >> 16) & 0xffff));  // gs
  Put<uint16_t>(out + SegCsOffset + 6, uint16_t((g[REG_CSGSFS] >> 32) & 0xffff));  // fs
  Put<uint32_t>(out + EFlagsOffset, uint32_t(g[REG_EFL]));
  // The order in which the dump's context stores the general registers, which is not the order of
  // the REG_ indexes. RSP is entry 4 and so lands at RaxOffset + 32.
  const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i) Put<uint64_t>(out + RaxOffset + 8 * i, uint64_t(g[order[i]]));
  Put<uint64_t>(out + RipOffset, uint64_t(g[REG_RIP]));
  // The kernel may supply no floating-point state; that part of the record then stays zero, as
  // Take left it.
  if (uc->uc_mcontext.fpregs != nullptr) {
    std::memcpy(out + FloatSaveOffset, uc->uc_mcontext.fpregs, 512);
    Put<uint32_t>(out + MxCsrOffset, uc->uc_mcontext.fpregs->mxcsr);
  }
}

// Writes the length in bytes, the text as 16-bit units and a zero unit that the length leaves out.
// "ab" takes 10 bytes: the number 4, two units and the closing zero, which Take has already set.
// When the scratch buffer is full, rva becomes 0.
void WriteName(Layout& layout, const char* text, size_t length, uint32_t& rva) {
  if (length > kMaxNameBytes) length = kMaxNameBytes;
  uint8_t* at = layout.Take(4 + length * 2 + 2, rva);
  if (at == nullptr) {
    rva = 0;
    return;
  }
  Put<uint32_t>(at, uint32_t(length * 2));
  for (size_t i = 0; i < length; ++i) Put<uint16_t>(at + 4 + 2 * i, uint16_t(uint8_t(text[i])));
}

// The return addresses of the crashing thread through its frame pointers,
// inside the stack mapping only; the first is the faulting instruction.
size_t WalkFrames(const HandlerState& h, const ucontext_t* uc, uint64_t* out) {
  size_t count = 0;
  out[count++] = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
  uint64_t fp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
  const Mapping* stack = FindMapping(h, uint64_t(uc->uc_mcontext.gregs[REG_RSP]), 1);
  while (stack != nullptr && count < kMaxFrames) {
    // A frame must be 8-byte aligned and lie whole inside the stack mapping before it is read. A
    // frame pointer register used for other data thus ends the walk instead of leading to a read
    // at a stray address. The last test catches a wrap of fp + 16.
    if ((fp & 7) != 0 || fp < stack->start || fp + 16 > stack->end || fp + 16 < fp) break;
    uint64_t frame[2];
    std::memcpy(frame, reinterpret_cast<const void*>(fp), sizeof(frame));
    if (frame[1] == 0) break;
    // frame[1] is the return address, frame[0] the caller's saved frame pointer.
    out[count++] = frame[1];
    // The stack grows down, so a caller's frame lies higher. A link that does not go up ends the
    // walk, which also rules out a loop.
    if (frame[0] <= fp) break;
    fp = frame[0];
  }
  // Only addresses inside modules count, as offsets into them: they are the
  // same in every run, whatever the address-space layout. The walk ends at
  // the first that is not (without frame pointers the chain soon is not).
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const Module* m = FindModule(h, out[i]);
    if (m == nullptr) break;
    // 0x7f0000001234 in a module based at 0x7f0000000000 becomes 0x1234. Rewriting in place works
    // because kept does not run ahead of i.
    out[kept++] = out[i] - m->base;
  }
  return kept;
}

// Text that does not fit is cut. One byte is kept back for the closing zero, so with capacity 8 at
// most 7 characters are stored.
void AppendText(char* out, size_t& at, size_t capacity, const char* text) {
  while (*text != 0 && at + 1 < capacity) out[at++] = *text++;
  out[at] = 0;
}

// The digits come out lowest first and are copied in reverse. The do loop makes 0 print as "0",
// and 24 places are enough for the 20 digits of the largest 64-bit value.
void AppendNumber(char* out, size_t& at, size_t capacity, uint64_t value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && at + 1 < capacity) out[at++] = digits[--n];
  out[at] = 0;
}

// Runs inside the signal handler. The fixed part is put together in memory before anything is
// written, because the directory at its front needs the offsets of everything behind it. The file
// then holds the scratch buffer, the stack, the context and the maps text, in that order.
void WriteDump(CrashDumpReporter& reporter, int signal, const siginfo_t* info, const ucontext_t* uc,
               std::string_view context) {
  using namespace minidump;
  HandlerState& h = g_handler;
  // Has to come first: the stack range, the module list, the build ids and the frame walk below
  // all rely on these tables.
  ReadMaps(h);
  const long tid = syscall(SYS_gettid);

  Layout layout(h.scratch);
  uint32_t headerRva = 0, directoryRva = 0;
  uint8_t* header = layout.Take(HeaderSize, headerRva);
  uint8_t* directory = layout.Take(DirectoryEntrySize * StreamCount, directoryRva);

  uint32_t systemRva = 0, csdRva = 0;
  uint8_t* system = layout.Take(SystemInfoSize, systemRva);
  WriteName(layout, "", 0, csdRva);
  Put<uint16_t>(system + 0, ProcessorAmd64);
  // The field is one byte wide, so more than 255 processors are recorded as 255.
  Put<uint8_t>(system + 6, uint8_t(h.processors > 255 ? 255 : h.processors));
  Put<uint32_t>(system + 8, h.osMajor);
  Put<uint32_t>(system + 12, h.osMinor);
  Put<uint32_t>(system + 16, h.osBuild);
  Put<uint32_t>(system + 20, PlatformLinux);
  Put<uint32_t>(system + 24, csdRva);

  uint32_t contextRva = 0;
  // Stored once; the exception stream and the thread record both point to it through contextRva.
  uint8_t* threadContext = layout.Take(ContextAmd64Size, contextRva);
  FillContext(threadContext, uc);

  uint32_t exceptionRva = 0;
  uint8_t* exception = layout.Take(ExceptionStreamSize, exceptionRva);
  Put<uint32_t>(exception + 0, uint32_t(tid));
  // The signal number serves as the exception code, si_code as its flags and si_addr as its
  // address.
  Put<uint32_t>(exception + 8, uint32_t(signal));
  Put<uint32_t>(exception + 12, uint32_t(info != nullptr ? info->si_code : 0));
  Put<uint64_t>(exception + 24, uint64_t(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr)));
  Put<uint32_t>(exception + 160, ContextAmd64Size);
  Put<uint32_t>(exception + 164, contextRva);

  // The stack from just below the stack pointer (the red zone) up to the end
  // of its mapping, at most kMaxStackCopy bytes.
  uint64_t stackStart = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
  // The x86-64 System V ABI lets a function use 128 bytes below the stack pointer without moving
  // it. A stack pointer under 128 gives 0 instead of wrapping.
  stackStart = stackStart >= 128 ? stackStart - 128 : 0;
  // Stays 0 when the stack pointer lies in no readable mapping; the dump is then written without
  // stack bytes.
  uint64_t stackSize = 0;
  const Mapping* stackMap = FindMapping(h, uint64_t(uc->uc_mcontext.gregs[REG_RSP]), 1);
  if (stackMap != nullptr && stackMap->readable) {
    // With the stack pointer at 0x1040 and a mapping that starts at 0x1000, the start of 0xfc0 is
    // raised to 0x1000, so the copy stays within one mapping.
    if (stackStart < stackMap->start) stackStart = stackMap->start;
    stackSize = stackMap->end - stackStart;
    if (stackSize > kMaxStackCopy) stackSize = kMaxStackCopy;
  }

  uint32_t threadsRva = 0, memoryRva = 0, modulesRva = 0;
  uint8_t* threads = layout.Take(4 + ThreadSize, threadsRva);
  uint8_t* memory = layout.Take(4 + MemoryDescriptorSize, memoryRva);
  const size_t moduleListSize = 4 + ModuleSize * h.moduleCount;
  uint8_t* modules = layout.Take(moduleListSize, modulesRva);
  Put<uint32_t>(modules, uint32_t(h.moduleCount));
  for (size_t i = 0; i < h.moduleCount; ++i) {
    const Module& m = h.modules[i];
    uint8_t* record = modules + 4 + ModuleSize * i;
    Put<uint64_t>(record + 0, m.base);
    Put<uint32_t>(record + 8, uint32_t(m.end - m.base));
    uint32_t nameRva = 0;
    WriteName(layout, h.maps + m.pathOffset, m.pathLength, nameRva);
    Put<uint32_t>(record + 20, nameRva);
    uint8_t id[64];
    const size_t idSize = ReadBuildId(h, m, id, sizeof(id));
    // Without a build id the size and offset at 76 and 80 stay zero in the record.
    if (idSize > 0) {
      uint32_t cvRva = 0;
      if (uint8_t* cv = layout.Take(4 + idSize, cvRva)) {
        Put<uint32_t>(cv, CodeViewElfSignature);
        std::memcpy(cv + 4, id, idSize);
        Put<uint32_t>(record + 76, uint32_t(4 + idSize));
        Put<uint32_t>(record + 80, cvRva);
      }
    }
  }
  if (header == nullptr || directory == nullptr || system == nullptr || threadContext == nullptr ||
      exception == nullptr || threads == nullptr || memory == nullptr || modules == nullptr) {
    Fatal("the dump's layout does not fit", reporter.DumpPath());
  }

  // These offsets must follow the order of the writes below. With 5000 bytes of layout, 8192 of
  // stack and 300 of context, the stack lies at 5000, the context at 13192 and the maps at 13492.
  const uint32_t stackRva = uint32_t(layout.Used());
  const uint32_t contextStreamRva = uint32_t(stackRva + stackSize);
  const uint32_t mapsRva = uint32_t(contextStreamRva + context.size());

  Put<uint32_t>(threads, 1);
  Put<uint32_t>(threads + 4, uint32_t(tid));
  Put<uint64_t>(threads + 4 + 24, stackStart);
  Put<uint32_t>(threads + 4 + 32, uint32_t(stackSize));
  Put<uint32_t>(threads + 4 + 36, stackRva);
  Put<uint32_t>(threads + 4 + 40, ContextAmd64Size);
  Put<uint32_t>(threads + 4 + 44, contextRva);
  // The memory list's only range names the same file bytes as the thread's stack, so the stack is
  // stored once.
  Put<uint32_t>(memory, 1);
  Put<uint64_t>(memory + 4, stackStart);
  Put<uint32_t>(memory + 12, uint32_t(stackSize));
  Put<uint32_t>(memory + 16, stackRva);

  const struct {
    uint32_t type, size, rva;
  } streams[StreamCount] = {
      {ThreadListStream, uint32_t(4 + ThreadSize), threadsRva},
      {ModuleListStream, uint32_t(moduleListSize), modulesRva},
      {MemoryListStream, uint32_t(4 + MemoryDescriptorSize), memoryRva},
      {ExceptionStream, ExceptionStreamSize, exceptionRva},
      {SystemInfoStream, SystemInfoSize, systemRva},
      {CommentStreamA, uint32_t(context.size()), contextStreamRva},
      {LinuxMapsStream, uint32_t(h.mapsSize), mapsRva},
  };
  for (size_t i = 0; i < StreamCount; ++i) {
    Put<uint32_t>(directory + DirectoryEntrySize * i, streams[i].type);
    Put<uint32_t>(directory + DirectoryEntrySize * i + 4, streams[i].size);
    Put<uint32_t>(directory + DirectoryEntrySize * i + 8, streams[i].rva);
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Put<uint32_t>(header + 0, Signature);
  Put<uint32_t>(header + 4, Version);
  Put<uint32_t>(header + 8, StreamCount);
  Put<uint32_t>(header + 12, directoryRva);
  Put<uint32_t>(header + 20, uint32_t(now.tv_sec));

  // O_TRUNC drops the dump of an earlier crash at the same path. Mode 0600 keeps the copied memory
  // readable by the owner only.
  const int fd = open(reporter.DumpPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fatal("the dump file cannot be created", reporter.DumpPath());
  WriteAll(fd, h.scratch, layout.Used());
  if (stackSize > 0) WriteAll(fd, reinterpret_cast<const void*>(stackStart), stackSize);
  WriteAll(fd, context.data(), context.size());
  WriteAll(fd, h.maps, h.mapsSize);
  // fsync is safe in a signal handler and allocates nothing: the dump is on
  // the disk before the report that names it is written, so a report that
  // survives a power loss points at a whole dump.
  fsync(fd);
  close(fd);

  uint64_t frames[kMaxFrames];
  // Uses the mappings and modules that ReadMaps collected above. The resulting offsets extend the
  // digest of the published context.
  const size_t frameCount = WalkFrames(h, uc, frames);
  char signature[Digest128::TextSize];
  reporter.ComputeSignature(frames, frameCount, signature);

  char report[2048];
  size_t at = 0;
  AppendText(report, at, sizeof(report), "dump=");
  AppendText(report, at, sizeof(report), reporter.DumpPath());
  AppendText(report, at, sizeof(report), "\nsignature=");
  AppendText(report, at, sizeof(report), signature);
  AppendText(report, at, sizeof(report), "\nsignal=");
  AppendNumber(report, at, sizeof(report), uint64_t(signal));
  AppendText(report, at, sizeof(report), "\n");
  const int reportFd = open(reporter.ReportPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (reportFd < 0) Fatal("the report file cannot be created", reporter.ReportPath());
  WriteAll(reportFd, report, at);
  fsync(reportFd);
  close(reportFd);
}

void RestoreDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnCrashSignal(int signal, siginfo_t* info, void* rawContext) {
  CrashDumpReporter* reporter = g_installed.load(std::memory_order_acquire);
  const long tid = syscall(SYS_gettid);
  long expected = 0;
  // On failure the exchange puts the owner's id into expected. If that is this thread, the handler
  // itself has faulted, and Fatal ends the process instead of starting a second dump.
  if (!g_crashingThread.compare_exchange_strong(expected, tid)) {
    if (expected == tid) Fatal("the crash handler crashed", reporter != nullptr ? reporter->DumpPath() : "");
    // Another thread is writing its dump; the process ends when it is done.
    for (;;) pause();
  }
  if (reporter != nullptr && rawContext != nullptr) {
    WriteDump(*reporter, signal, info, static_cast<const ucontext_t*>(rawContext),
              CrashHandlerAccess::Context(*reporter));
  }
  // The signal is blocked while its handler runs, so the one sent below is delivered when the
  // handler returns. With the default action back in place it ends the process, and the parent
  // sees the original signal as the cause.
  RestoreDefault(signal);
  syscall(SYS_tgkill, getpid(), tid, signal);
}

}  // namespace

CrashDumpReporter::CrashDumpReporter() { lock_.Init(); }

// Under the reporter's lock. The two buffers hold the empty context until
// the game sets one.
bool CrashHandlerAccess::MakeBuffers(CrashDumpReporter& r) {
  // Both pointers are stored only after both mappings succeeded, the second one last, so it tells
  // whether the pair is ready.
  if (r.buffers_[1] != nullptr) return true;
  uint8_t* first = static_cast<uint8_t*>(MapZeroed(CrashDumpReporter::ContextCapacity));
  uint8_t* second = static_cast<uint8_t*>(MapZeroed(CrashDumpReporter::ContextCapacity));
  if (first == nullptr || second == nullptr) return false;
  FixedStream stream(first, CrashDumpReporter::ContextCapacity);
  TaggedBinaryWriter writer(stream);
  CrashDumpReporter::WriteContext(writer, {}, {});
  r.published_[0].size = size_t(stream.Size());
  r.buffers_[0] = first;
  r.buffers_[1] = second;
  return true;
}

CrashDumpReporter& CrashDumpReporter::GetInstance() {
  // Built once, never destroyed: a crash may come during static destruction.
  static CrashDumpReporter* instance = new CrashDumpReporter();
  return *instance;
}

CrashDumpReporter* CrashDumpReporter::Installed() { return g_installed.load(std::memory_order_acquire); }

std::string CrashDumpReporter::DumpFolderFor(std::string_view dataFolder) {
  return dataFolder.empty() ? MakeDataPath(DumpSubFolder) : std::string(dataFolder) + "/" + std::string(DumpSubFolder);
}

// May be called again: the buffers are made once, while the paths are replaced by those of the new
// folder.
bool CrashDumpReporter::Install(std::string_view dataFolder) {
  CrashDumpReporter& reporter = GetInstance();
  {
    MutexLock lock(reporter.lock_, "crash install");
    // g_handler is assigned only when every buffer exists, so a scratch pointer that is set stands
    // for the whole state. After a failure the next call starts over.
    if (g_handler.scratch == nullptr) {
      HandlerState h;
      h.altStack = static_cast<uint8_t*>(MapZeroed(kAltStackSize));
      h.maps = static_cast<char*>(MapZeroed(kMapsCapacity));
      h.mappings = static_cast<Mapping*>(MapZeroed(sizeof(Mapping) * kMaxMappings));
      h.modules = static_cast<Module*>(MapZeroed(sizeof(Module) * kMaxModules));
      h.scratch = static_cast<uint8_t*>(MapZeroed(kScratchSize));
      if (h.altStack == nullptr || h.maps == nullptr || h.mappings == nullptr || h.modules == nullptr ||
          h.scratch == nullptr || !CrashHandlerAccess::MakeBuffers(reporter)) {
        kInstallFailed.Log({"out of memory"});
        return false;
      }
      const long processors = sysconf(_SC_NPROCESSORS_ONLN);
      h.processors = processors > 0 ? uint32_t(processors) : 1;
      utsname name{};
      if (uname(&name) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // Reads the leading three numbers of the release text and ignores a suffix such as
        // "-generic". A number that is not there stays 0.
        std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
        h.osMajor = major;
        h.osMinor = minor;
        h.osBuild = build;
      }
      g_handler = h;
    }
    const std::string folder = DumpFolderFor(dataFolder);
    // A folder that cannot be made fails at the crash, where the fatal text
    // names the path.
    MakeDirectory(folder);
    const std::string dump = folder + "/" + std::string(DumpFileName);
    const std::string report = folder + "/" + std::string(ReportFileName);
    // The comparison is >= because the copies below take size() + 1 bytes, the closing zero
    // included.
    if (dump.size() >= sizeof(reporter.dumpPath_) || report.size() >= sizeof(reporter.reportPath_)) {
      kInstallFailed.Log({"the dump path is too long"});
      return false;
    }
    std::memcpy(reporter.dumpPath_, dump.c_str(), dump.size() + 1);
    std::memcpy(reporter.reportPath_, report.c_str(), report.size() + 1);
  }
  // With SA_ONSTACK the handler runs on this memory, so it can still work when this thread has
  // overflowed its own stack. sigaltstack applies to the calling thread.
  stack_t alt{};
  alt.ss_sp = g_handler.altStack;
  alt.ss_size = kAltStackSize;
  sigaltstack(&alt, nullptr);
  // The previous actions are saved only when no reporter was installed. On a repeated call
  // sigaction would hand back OnCrashSignal itself, and RemoveHandlers would then restore that.
  const bool first = g_installed.exchange(&reporter) == nullptr;
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, first ? &g_previous[i] : nullptr);
  }
  return true;
}

void CrashDumpReporter::RemoveHandlers() {
  // Without an installed reporter g_previous must not be applied, so the call does nothing. A
  // signal that arrives before the loop is done finds no reporter, and the handler goes straight
  // to the default action.
  if (g_installed.exchange(nullptr) == nullptr) return;
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

bool CrashDumpReporter::WriteContext(TaggedBinaryWriter& writer, const std::vector<EngineString>& entries,
                                     std::string_view note) {
  writer.WriteTag(1);
  // Counts the fields that follow, since empty ones are left out. Two entries and no note give the
  // tags 1, 1, 1, 2 and then the two strings; with both empty only 1 and 0 are written.
  writer.WriteTag(uint32_t(entries.empty() ? 0 : 1) + uint32_t(note.empty() ? 0 : 1));
  if (!entries.empty()) {
    writer.WriteTag(1);
    writer.WriteTag(uint32_t(entries.size()));
    for (const EngineString& entry : entries) writer.WriteString(entry.View());
  }
  if (!note.empty()) {
    writer.WriteTag(2);
    writer.WriteString(note);
  }
  return !writer.Failed();
}

// The order of the updates is part of the result: base, note, then the entries in sequence. An
// entry adds only its EntrySignatureKey member, so a change elsewhere in it leaves the signature
// alone.
void CrashDumpReporter::DigestContext(Digest128& digest, std::string_view signatureBase, std::string_view note,
                                      const std::vector<EngineString>& entries) {
  digest.Init();
  digest.Update(signatureBase.data(), signatureBase.size());
  digest.Update(note.data(), note.size());
  for (const EngineString& entry : entries) {
    MemberDocument document;
    MemberDocument::ParseView(entry.View(), document);
    const std::string_view member =
        MemberDocument::GetStringView(MemberDocument::GetMember(&document, EntrySignatureKey));
    digest.Update(member.data(), member.size());
  }
}

namespace {

struct ObserverList {
  std::mutex lock;
  std::vector<std::pair<int32_t, CrashDumpReporter::ContextObserver>> entries;
  // Ids start at 1 because AddContextObserver returns 0 for an empty function.
  int32_t nextId = 1;
};

ObserverList& Observers() {
  // Built at the first call, so an observer can be registered even while other static objects are
  // being constructed.
  static ObserverList list;
  return list;
}

}  // namespace

int32_t CrashDumpReporter::AddContextObserver(ContextObserver observer) {
  if (!observer) return 0;
  ObserverList& list = Observers();
  std::lock_guard<std::mutex> guard(list.lock);
  const int32_t id = list.nextId++;
  list.entries.emplace_back(id, std::move(observer));
  return id;
}

// An unknown id is ignored. An observer that SetContext has already copied out may still be called
// once after this returns.
void CrashDumpReporter::RemoveContextObserver(int32_t id) {
  ObserverList& list = Observers();
  std::lock_guard<std::mutex> guard(list.lock);
  for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
    if (it->first == id) {
      list.entries.erase(it);
      return;
    }
  }
}

bool CrashDumpReporter::SetContext(const CrashContextRecord& record) {
  // The list is read again after every call, and each observer is called
  // on a copy outside the lock: an observer may add observers.
  ObserverList& list = Observers();
  for (size_t i = 0;; ++i) {
    ContextObserver observer;
    {
      // std::mutex is not recursive, so calling an observer with the lock held would deadlock as
      // soon as it adds another. One added meanwhile goes to the end of the list and is still
      // called in this pass.
      std::lock_guard<std::mutex> guard(list.lock);
      if (i >= list.entries.size()) break;
      observer = list.entries[i].second;
    }
    observer(record);
  }
  return CopyContext(record);
}

bool CrashDumpReporter::CopyContext(const CrashContextRecord& record) {
  MutexLock lock(lock_, "crash context");
  if (!CrashHandlerAccess::MakeBuffers(*this)) return false;
  // The process is going down: the handler reads the published buffer.
  if (g_crashingThread.load() != 0) return false;
  // Picks the buffer that is not published: 1 when the current one is 0, and the reverse. A
  // relaxed load is enough, because lock_ keeps other writers out.
  const int next = 1 - current_.load(std::memory_order_relaxed);
  FixedStream stream(buffers_[next], ContextCapacity);
  TaggedBinaryWriter writer(stream);
  // A refused record leaves the index as it was, so the handler still finds the previous context.
  if (!WriteContext(writer, record.entries, record.note.View())) {
    kContextRefused.LogInt(int64_t(ContextCapacity));
    return false;
  }
  published_[next].size = size_t(stream.Size());
  DigestContext(published_[next].digest, record.signatureBase.View(), record.note.View(), record.entries);
  // Must stay the last step: the release store makes the bytes, size and digest visible before the
  // index that leads to them.
  current_.store(next, std::memory_order_release);
  return true;
}

// Empty until Install or SetContext has made the buffers. The view points into the published
// buffer, which is written again by the SetContext call after the next successful one.
std::string_view CrashDumpReporter::SerializedContext() const {
  if (buffers_[0] == nullptr) return {};
  return CrashHandlerAccess::Context(*this);
}

void CrashDumpReporter::CaptureStackOffsets(std::vector<uint64_t>* out) {
  out->clear();
  // One more frame than kept: the first is this function's own.
  void* frames[MaxStackOffsets + 1];
  const int count = backtrace(frames, static_cast<int>(MaxStackOffsets + 1));
  for (int i = 1; i < count; ++i) {
    Dl_info module{};
    // Like WalkFrames, the capture ends at the first address outside any module and keeps offsets
    // from the module's base, which do not depend on where it was loaded.
    if (dladdr(frames[i], &module) == 0 || module.dli_fbase == nullptr) break;
    out->push_back(uint64_t(reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(module.dli_fbase)));
  }
}

// Needs no crash: it signs the current call stack together with the published context. A null out
// returns null before any work is done.
EngineString* CrashDumpReporter::ComputeSignature(EngineString* out) const {
  if (out == nullptr) return nullptr;
  std::vector<uint64_t> offsets;
  CaptureStackOffsets(&offsets);
  char text[Digest128::TextSize];
  ComputeSignature(offsets.data(), offsets.size(), text);
  out->Assign(std::string_view(text));
  return out;
}

void CrashDumpReporter::ComputeSignature(const uint64_t* offsets, size_t count, char out[Digest128::TextSize]) const {
  // A copy, since Update and Final would otherwise change the published digest and spoil the next
  // signature.
  Digest128 digest = published_[current_.load(std::memory_order_acquire)].digest;
  for (size_t i = 0; i < count; ++i) {
    uint8_t bytes[8];
    // The lowest byte goes first whatever the machine's byte order: 0x1234 is fed as 34 12 and six
    // zero bytes.
    for (int b = 0; b < 8; ++b) bytes[b] = uint8_t(offsets[i] >> (8 * b));
    digest.Update(bytes, 8);
  }
  uint8_t result[Digest128::Size] = {};
  digest.Final(result);
  Digest128::ToText(result, out);
}

}  // namespace engine
