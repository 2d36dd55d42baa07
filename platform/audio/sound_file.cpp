/*
 * Reads sound files as interleaved 16-bit samples through libsndfile, and writes 16-bit PCM wave
 * files with a header built by hand. On the reading side Open inspects the wave header, hands the
 * same stream to libsndfile through a table of callbacks, and sets info_ and state_ only when the
 * sound's shape is accepted; ReadWholeSound wraps open and read for a sound kept in memory. On the
 * writing side WriteFloat converts in blocks and goes through WriteShort, which rewrites the
 * header after the samples it stores, so Close has no sizes left to fill in. In both classes a
 * non-null state_ means that a file is open.
 */
#include "platform/audio/sound_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/stream.h"

namespace engine::platform {

// --- Reading -----------------------------------------------------------------

namespace {

// libsndfile reads through the engine's file stream, so sound files are
// opened, bounded and failed like every other file the engine reads.
sf_count_t StreamLength(void* user) { return static_cast<FileStream*>(user)->Size(); }

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user) {
  auto* stream = static_cast<FileStream*>(user);
  const SeekOrigin origin =
      whence == SEEK_CUR ? SeekOrigin::Current : (whence == SEEK_END ? SeekOrigin::End : SeekOrigin::Begin);
  const int64_t at = stream->Seek(offset, origin);
  if (at < 0) stream->ClearError();  // a probe past the end is not a broken file
  // libsndfile takes the result as the current offset, so a refused seek reports where the stream
  // really is instead of a negative number.
  return at < 0 ? stream->Position() : at;
}

sf_count_t StreamRead(void* out, sf_count_t count, void* user) {
  // A negative count would turn into a huge size_t in the cast below.
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(static_cast<FileStream*>(user)->Read(out, static_cast<size_t>(count)));
}

// Fills the write slot of the table; files are opened with SFM_READ, so it has nothing to store.
sf_count_t StreamWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t StreamTell(void* user) { return static_cast<FileStream*>(user)->Position(); }

SF_VIRTUAL_IO kStreamIo = {&StreamLength, &StreamSeek, &StreamRead, &StreamWrite, &StreamTell};

// Little-endian: the bytes 10 27 00 00 (hex) give 0x2710, or 10000. The top byte is made unsigned
// first, because as an int a value of 0x80 or more would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The bytes of sample data a RIFF wave file's header states beyond what
// the file holds (libsndfile plays what there is without a word), and its
// block size; the stream is left at its start.
int64_t WaveDataShortfall(FileStream& stream, int64_t* blockBytes) {
  int64_t missing = 0;
  uint8_t head[12];
  const int64_t size = stream.Size();
  if (stream.Read(head, sizeof(head)) == sizeof(head) && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
    int64_t at = 12;
    // A bounded walk over the chunks up to the data.
    for (int chunk = 0; chunk < 64 && at + 8 <= size; ++chunk) {
      uint8_t header[24];
      if (stream.Seek(at) != at || stream.Read(header, 8) != 8) break;
      // Held in 64 bits, so a stated length near 4 GiB can't wrap the sums below.
      const int64_t length = GetU32(header + 4);
      // The 16 bytes land behind the chunk's own 8 in header. The block size is at offset 12 of
      // this body, after format, channels, rate and byte rate.
      if (std::memcmp(header, "fmt ", 4) == 0 && length >= 16 && stream.Read(header + 8, 16) == 16) {
        *blockBytes = header[8 + 12] | (header[8 + 13] << 8);
      }
      if (std::memcmp(header, "data", 4) == 0) {
        // With a file of 1044 bytes and the data chunk at 36, 1000 bytes are present; a stated
        // length of 1200 gives a shortfall of 200.
        const int64_t present = size - (at + 8);
        missing = length > present ? length - present : 0;
        break;
      }
      // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14. The step is at
      // least 8, so the walk moves forward.
      at += 8 + length + (length & 1);
    }
  }
  // A short file may have left the stream in error; libsndfile must get it without the error and
  // at byte 0.
  stream.ClearError();
  stream.Seek(0);
  return missing;
}

}  // namespace

EngineString UnreadableReason(std::string_view path) {
  const std::string name(path);
  struct stat info {};
  if (name.empty() || ::stat(name.c_str(), &info) != 0) {
    // An empty name never reaches stat, so errno says nothing about it and the name itself is
    // tested as well.
    return errno == ENOENT || errno == ENOTDIR || name.empty() ? EngineString("no such file")
                                                               : EngineString::Format("cannot be read (%s)", std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (::access(name.c_str(), R_OK) != 0) return EngineString::Format("cannot be read (%s)", std::strerror(errno));
  // Empty means no cause was found; callers then fall back to "cannot be opened".
  return EngineString();
}

// libsndfile keeps a pointer to stream, so a State stays at one heap address while its unique_ptr
// is moved. The destructor's body runs before the members are destroyed, so sf_close still finds
// the stream alive.
struct SoundFileReader::State {
  FileStream stream;
  SNDFILE* file = nullptr;
  ~State() {
    if (file != nullptr) sf_close(file);
  }
};

// Defaulted here and not in the header, since destroying state_ needs the complete State.
SoundFileReader::SoundFileReader() = default;
SoundFileReader::~SoundFileReader() = default;

void SoundFileReader::Close() {
  state_.reset();
  info_ = SoundFileInfo{};
}

bool SoundFileReader::Open(std::string_view path, EngineString* error) {
  Close();
  auto fail = [&](EngineString text) {
    if (error != nullptr) *error = static_cast<EngineString&&>(text);
    state_.reset();
    return false;
  };
  auto state = std::make_unique<State>();
  if (!state->stream.OpenOnPath(path, FileStream::ModeRead)) {
    EngineString why = UnreadableReason(path);
    return fail(why.Empty() ? EngineString("cannot be opened") : static_cast<EngineString&&>(why));
  }
  // Stays 0 unless a wave "fmt " chunk is found, and missingFrames is then 0.
  int64_t blockBytes = 0;
  const int64_t missingBytes = WaveDataShortfall(state->stream, &blockBytes);
  SF_INFO info{};
  state->file = sf_open_virtual(&kStreamIo, SFM_READ, &info, &state->stream);
  // There is no handle after a failed open, so the error is asked for with a null one.
  if (state->file == nullptr) return fail(EngineString::Format("not a sound file (%s)", sf_strerror(nullptr)));
  if (info.channels < 1 || info.channels > 2) {
    return fail(EngineString::Format("%d channels, a sound has 1 or 2", info.channels));
  }
  if (info.samplerate < MinSoundRate || info.samplerate > MaxSoundRate) {
    return fail(EngineString::Format("rate %d Hz outside %d to %d", info.samplerate, MinSoundRate, MaxSoundRate));
  }
  if (info.frames <= 0 || info.frames > MaxSoundFrames) {
    return fail(EngineString::Format("%lld frames, a sound has 1 to %lld", static_cast<long long>(info.frames),
                                     static_cast<long long>(MaxSoundFrames)));
  }
  // Float files are read into the 16-bit range, clipped rather than wrapped.
  sf_command(state->file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  // Missing bytes are rounded up to blocks: 202 bytes at 4 per block count as 51, because a partly
  // missing block is lost too.
  info_ = SoundFileInfo{info.channels, info.samplerate, static_cast<int64_t>(info.frames),
                        blockBytes > 0 ? (missingBytes + blockBytes - 1) / blockBytes : 0};
  state_ = std::move(state);
  return true;
}

// Counts frames, not samples: out needs room for frames times the channel count. Fewer frames than
// asked for come back at the end of the sound, then 0.
int64_t SoundFileReader::Read(int16_t* out, int64_t frames) {
  if (state_ == nullptr || frames <= 0) return 0;
  const sf_count_t got = sf_readf_short(state_->file, out, frames);
  return got > 0 ? static_cast<int64_t>(got) : 0;
}

bool SoundFileReader::Rewind() { return state_ != nullptr && sf_seek(state_->file, 0, SEEK_SET) == 0; }

bool ReadWholeSound(std::string_view path, int64_t maxFrames, std::vector<int16_t>* samples, SoundFileInfo* info,
                    EngineString* error) {
  SoundFileReader reader;
  if (!reader.Open(path, error)) return false;
  const SoundFileInfo& shape = reader.Info();
  // Tested before the buffer is sized, so the caller's limit also bounds the memory.
  if (shape.frames > maxFrames) {
    if (error != nullptr) {
      *error = EngineString::Format("%lld frames, more than the %lld a sound loaded whole may hold",
                                    static_cast<long long>(shape.frames), static_cast<long long>(maxFrames));
    }
    return false;
  }
  samples->assign(static_cast<size_t>(shape.frames * shape.channels), 0);
  // A header may promise more frames than the file holds: keep what is there.
  const int64_t got = reader.Read(samples->data(), shape.frames);
  if (got <= 0) {
    if (error != nullptr) *error = "holds no samples";
    return false;
  }
  samples->resize(static_cast<size_t>(got * shape.channels));
  // If the header promises 1000 frames and 900 are read, frames becomes 900 and 100 is added to
  // missingFrames.
  if (info != nullptr) *info = SoundFileInfo{shape.channels, shape.sampleRate, got, shape.missingFrames + (shape.frames - got)};
  return true;
}

// --- Writing -----------------------------------------------------------------

namespace {

// 12 bytes of RIFF header, 24 of the "fmt " chunk and 8 that open the data chunk.
constexpr int64_t kHeaderBytes = 44;

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void BuildHeader(uint8_t header[kHeaderBytes], int32_t channels, int32_t rate, uint32_t dataBytes) {
  std::memcpy(header, "RIFF", 4);
  // The RIFF size counts what follows its own field: 44 - 8 = 36 bytes of header plus the data.
  PutU32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 1);  // integer PCM
  PutU16(header + 22, static_cast<uint16_t>(channels));
  PutU32(header + 24, static_cast<uint32_t>(rate));
  // Bytes per second; 48000 Hz in stereo gives 192000. The block size after it is the bytes of one
  // frame, 4 in stereo.
  PutU32(header + 28, static_cast<uint32_t>(rate * channels * 2));
  PutU16(header + 32, static_cast<uint16_t>(channels * 2));
  PutU16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, dataBytes);
}

}  // namespace

struct WaveFileWriter::State {
  FileStream stream;
  int32_t rate = 0;
  // Once set it stays set: later writes are refused and Close returns false.
  bool failed = false;
};

WaveFileWriter::WaveFileWriter() = default;
// The result of Close is lost here, so a caller who needs to know whether the file was stored must
// call Close itself.
WaveFileWriter::~WaveFileWriter() { Close(); }

bool WaveFileWriter::IsOpen() const { return state_ != nullptr; }

bool WaveFileWriter::Open(std::string_view path, int32_t channels, int32_t sampleRate) {
  Close();
  if (channels < 1 || channels > 8 || sampleRate < MinSoundRate || sampleRate > MaxSoundRate) return false;
  auto state = std::make_unique<State>();
  if (!state->stream.OpenOnPath(path, FileStream::ModeReplace)) return false;
  uint8_t header[kHeaderBytes];
  // The header goes out with a data size of 0, so a file closed before any samples is still a
  // complete, empty wave file.
  BuildHeader(header, channels, sampleRate, 0);
  if (!state->stream.Write(header, sizeof(header))) return false;
  state->rate = sampleRate;
  channels_ = channels;
  frames_ = 0;
  state_ = std::move(state);
  return true;
}

bool WaveFileWriter::WriteShort(const int16_t* samples, int64_t frames) {
  if (state_ == nullptr || state_->failed || frames < 0) return false;
  // The number of whole frames that still fit. If 150 are given and 100 fit, 100 are stored and
  // the result is false, but failed stays unset.
  const int64_t room = (MaxDataBytes - frames_ * channels_ * 2) / (channels_ * 2);
  const int64_t n = frames < room ? frames : room;
  // Little-endian on disk, as on every machine this builds for.
  if (n > 0 && !state_->stream.Write(samples, static_cast<size_t>(n * channels_ * 2))) state_->failed = true;
  // Frames are counted only once written, because WriteSizes derives the header from this count.
  if (!state_->failed) frames_ += n;
  if (n > 0 && !state_->failed) WriteSizes();
  return !state_->failed && n == frames;
}

// The samples first, then the header that counts them, in one write: the
// header never states more than the file holds, nor two sizes that differ.
void WaveFileWriter::WriteSizes() {
  const uint32_t dataBytes = static_cast<uint32_t>(frames_ * channels_ * 2);
  uint8_t header[kHeaderBytes];
  BuildHeader(header, channels_, state_->rate, dataBytes);
  FileStream& stream = state_->stream;
  const int64_t end = kHeaderBytes + int64_t{dataBytes};
  // The first Flush sends the samples out before the header that counts them. The last Seek
  // returns to the end, at 444 for 100 stereo frames, so that the next write appends instead of
  // landing on the first samples.
  const bool ok = stream.Flush() && stream.Seek(0) == 0 && stream.Write(header, sizeof(header)) && stream.Flush() &&
                  stream.Seek(end) == end;
  if (!ok) state_->failed = true;
}

bool WaveFileWriter::WriteFloat(const float* samples, int64_t frames) {
  if (state_ == nullptr) return false;
  int16_t block[2048];
  // Rounded down to whole frames: 1024 in stereo, 682 with three channels. Open allows at most 8
  // channels, so a block holds at least 256 frames.
  const int64_t perBlock = static_cast<int64_t>(sizeof(block) / sizeof(block[0])) / channels_;
  for (int64_t done = 0; done < frames;) {
    const int64_t n = frames - done < perBlock ? frames - done : perBlock;
    for (int64_t i = 0; i < n * channels_; ++i) {
      float v = samples[done * channels_ + i];
      v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
      // The clamp above keeps the product within -32767 to 32767. The cast drops the fraction, so
      // 0.5 becomes 16383.
      block[i] = static_cast<int16_t>(v * 32767.0f);
    }
    // Stops at the first block that isn't stored in full; blocks before it stay in the file.
    if (!WriteShort(block, n)) return false;
    done += n;
  }
  return true;
}

// Having nothing open counts as success, so Open and the destructor call it without a check. The
// stream's Close is evaluated before failed, so the stream is closed after a failed write as well.
bool WaveFileWriter::Close() {
  if (state_ == nullptr) return true;
  // The sizes are in the header already; a stream whose write failed is
  // not put in place of the old file.
  const bool ok = state_->stream.Close() && !state_->failed;
  state_.reset();
  return ok;
}

bool WriteWaveFile(std::string_view path, const float* samples, int64_t frames, int32_t channels, int32_t sampleRate) {
  WaveFileWriter writer;
  if (!writer.Open(path, channels, sampleRate)) return false;
  const bool wrote = writer.WriteFloat(samples, frames);
  // Close stands first so that it runs even when writing failed; both must succeed.
  return writer.Close() && wrote;
}

}  // namespace engine::platform
