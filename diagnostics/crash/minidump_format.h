#pragma once
// The minidump file layout the crash handler writes and the tests' reader
// checks: little-endian, 4-byte packed records at offsets (RVAs) from the
// file's start.
#include <cstdint>

namespace engine::minidump {

inline constexpr uint32_t Signature = 0x504d444d;  // "MDMP"
inline constexpr uint32_t Version = 0xa793;

inline constexpr uint32_t ThreadListStream = 3;
inline constexpr uint32_t ModuleListStream = 4;
inline constexpr uint32_t MemoryListStream = 5;
inline constexpr uint32_t ExceptionStream = 6;
inline constexpr uint32_t SystemInfoStream = 7;
inline constexpr uint32_t CommentStreamA = 10;
inline constexpr uint32_t LinuxMapsStream = 0x47670009;
inline constexpr uint32_t StreamCount = 7;

inline constexpr uint32_t HeaderSize = 32;             // signature, version, count, directory rva, checksum, time, flags
inline constexpr uint32_t DirectoryEntrySize = 12;     // type, size, rva
inline constexpr uint32_t ThreadSize = 48;             // id, suspend, class, priority, teb, stack, context
inline constexpr uint32_t MemoryDescriptorSize = 16;   // start, size, rva
inline constexpr uint32_t ModuleSize = 108;            // base, size, checksum, time, name, version, cv, misc
inline constexpr uint32_t ExceptionStreamSize = 168;   // thread, record (code, flags, ..., address), context
inline constexpr uint32_t SystemInfoSize = 56;

inline constexpr uint16_t ProcessorAmd64 = 9;
inline constexpr uint32_t PlatformLinux = 0x8201;
inline constexpr uint32_t CodeViewElfSignature = 0x4270454c;  // "LEpB": an ELF build id follows

// The x86-64 thread context.
inline constexpr uint32_t ContextAmd64Size = 1232;
inline constexpr uint32_t ContextAmd64Full = 0x0010000f;  // control, integer, segments, floating point
inline constexpr uint32_t ContextFlagsOffset = 0x30;
inline constexpr uint32_t MxCsrOffset = 0x34;
inline constexpr uint32_t SegCsOffset = 0x38;  // cs, ds, es, fs, gs, ss
inline constexpr uint32_t EFlagsOffset = 0x44;
inline constexpr uint32_t RaxOffset = 0x78;    // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15
inline constexpr uint32_t RipOffset = 0xf8;
inline constexpr uint32_t FloatSaveOffset = 0x100;

}  // namespace engine::minidump
