#include "platform/video/compressed_video.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/log.h"

namespace engine::platform {

namespace {

constexpr int IoBufferSize = 32 * 1024;
// Packets of all streams together; far above what the largest allowed
// video holds with its sound, far below what would exhaust memory.
constexpr uint64_t MaxPackets = uint64_t{VideoMaxFrames} * 16;
constexpr uint32_t MaxSoundRate = 192000;
constexpr uint32_t MinSoundRate = 8000;
constexpr uint32_t KeptSoundSeconds = 2;
constexpr int MaxStreams = 16;
constexpr int MaxDemuxedStreams = 256;
// The decoders' own picture bound. FFmpeg holds it against the picture's
// buffer, whose width it rounds up to 64, not against the picture: the
// area of the largest picture allowed, which no buffer of a picture within
// the size bound exceeds (4096 is a multiple of 64). The size of each
// picture is checked against the bound where it is shown.
constexpr int64_t MaxPixels = int64_t{VideoMaxSize} * VideoMaxSize;

// The containers a video may come in: nothing else is probed, so no other
// demuxer ever sees the file's bytes.
constexpr const char* kFormats = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,ogg";
// The decoders FFmpeg may open for these files, also while it probes.
constexpr const char* kDecoders =
    "vp8,vp9,libvpx,libvpx-vp9,libdav1d,libaom-av1,h264,hevc,theora,mpeg4,"
    "opus,libopus,vorbis,libvorbis,aac,aac_fixed,mp3,mp3float,flac,pcm_s16le,pcm_f32le";

constexpr LogSite kLibraryMessage(2, "video", "decoder library: {}");
// The one warning of a video that plays with something lost; later losses
// are counted in the record.
constexpr LogSite kLostWarning(4, "video", "{}: {}; later losses of this video are not logged");

bool AllowedVideoCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_MPEG4:
      return true;
    default:
      return false;
  }
}

bool AllowedSoundCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_F32LE:
      return true;
    default:
      return false;
  }
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// What the library reported as an error on this thread while a check or
// a decode of ours ran (a demuxer that skips damaged data says so only
// there): the first message and how many.
struct LibraryErrors {
  int count = 0;
  std::string first;
};
thread_local LibraryErrors* t_errors = nullptr;

// Collects the library's errors on this thread while alive.
class CollectLibraryErrors {
 public:
  explicit CollectLibraryErrors(LibraryErrors* into) : previous_(t_errors) { t_errors = into; }
  ~CollectLibraryErrors() { t_errors = previous_; }
  CollectLibraryErrors(const CollectLibraryErrors&) = delete;
  CollectLibraryErrors& operator=(const CollectLibraryErrors&) = delete;

 private:
  LibraryErrors* previous_;
};

// FFmpeg's own messages go to the log as debug lines: the decoder reports
// what it refuses itself, in one line that names the file.
void ForwardLibraryLog(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int prefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(context, level, format, copy, line, sizeof(line), &prefix);
  va_end(copy);
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length == 0) return;
  kLibraryMessage.Log({std::string_view(line, length)});
  if (level <= AV_LOG_ERROR && t_errors != nullptr && t_errors->count++ == 0) t_errors->first.assign(line, length);
}

// A library line without its "[name @ address] " lead.
std::string LibraryText(const std::string& line) {
  size_t at = 0;
  while (at < line.size() && line[at] == '[') {
    const size_t close = line.find("] ", at);
    if (close == std::string::npos) break;
    at = close + 2;
  }
  return line.substr(at);
}

std::once_flag g_libraryOnce;

int ReadIo(void* opaque, uint8_t* buffer, int size) {
  auto* io = static_cast<VideoFileAccess*>(opaque);
  if (size <= 0) return AVERROR_EOF;
  uint64_t got = io->read(io->slot, buffer, static_cast<uint64_t>(size));
  // A callback never gets to claim more than it was asked for.
  if (got > static_cast<uint64_t>(size)) got = static_cast<uint64_t>(size);
  if (got == 0) {
    // Nothing at the position: the file ends there.
    if (io->size < 0 || io->position < io->size) io->size = io->position;
    return AVERROR_EOF;
  }
  io->position += static_cast<int64_t>(got);
  return static_cast<int>(got);
}

// The callbacks tell no file size: until a read has met the end (the check
// on open reads the whole file), FFmpeg is told it is unknown, and demuxers
// do without it.
int64_t SeekIo(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<VideoFileAccess*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return io->size >= 0 ? io->size : AVERROR(ENOSYS);
  int64_t target = 0;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    if (__builtin_add_overflow(io->position, offset, &target)) return AVERROR(EINVAL);
  } else if (whence == SEEK_END && io->size >= 0) {
    if (__builtin_add_overflow(io->size, offset, &target)) return AVERROR(EINVAL);
  } else {
    return AVERROR(ENOSYS);
  }
  if (target < 0) return AVERROR(EINVAL);
  io->seek(io->slot, static_cast<uint64_t>(target));
  io->position = target;
  return target;
}

// A container that names other files (references, playlists) never gets
// them opened: every byte comes through the file callbacks.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool AddTime(int64_t a, int64_t b, int64_t* sum) { return !__builtin_add_overflow(a, b, sum); }

}  // namespace

CompressedVideo* CompressedVideo::Open(const VideoFileAccess& file, const std::string& name, std::string* error) {
  std::call_once(g_libraryOnce, [] { av_log_set_callback(&ForwardLibraryLog); });
  auto* video = new CompressedVideo();
  video->name_ = name;
  if (!video->OpenFile(file, error) || !video->Scan(error) || !video->OpenVideoDecoder(error)) {
    delete video;
    return nullptr;
  }
  return video;
}

CompressedVideo::~CompressedVideo() {
  for (SoundTrack& track : sound_) CloseSoundTrack(track);
  av_frame_free(&work_);
  av_frame_free(&picture_);
  av_frame_free(&soundFrame_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  avcodec_free_context(&video_);
  avformat_close_input(&format_);
  if (avio_ != nullptr) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

bool CompressedVideo::OpenFile(const VideoFileAccess& file, std::string* error) {
  io_ = file;
  io_.position = 0;
  io_.size = -1;
  auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferSize));
  if (buffer == nullptr) {
    *error = "out of memory";
    return false;
  }
  avio_ = avio_alloc_context(buffer, IoBufferSize, 0, &io_, &ReadIo, nullptr, &SeekIo);
  format_ = avformat_alloc_context();
  packet_ = av_packet_alloc();
  work_ = av_frame_alloc();
  picture_ = av_frame_alloc();
  soundFrame_ = av_frame_alloc();
  if (avio_ == nullptr) av_free(buffer);
  if (avio_ == nullptr || format_ == nullptr || packet_ == nullptr || work_ == nullptr || picture_ == nullptr ||
      soundFrame_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  format_->pb = avio_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->probesize = ProbeBytes;
  format_->max_analyze_duration = AnalyzeMicroseconds;
  format_->format_whitelist = av_strdup(kFormats);
  format_->codec_whitelist = av_strdup(kDecoders);
  // The demuxer's own bound only keeps memory in check; the count a video
  // may have is checked below, so that the refusal can say so.
  format_->max_streams = MaxDemuxedStreams;
  format_->io_open = &RefuseNestedOpen;
  LibraryErrors libraryErrors;
  int opened = 0;
  {
    const CollectLibraryErrors collect(&libraryErrors);
    opened = avformat_open_input(&format_, "", nullptr, nullptr);
  }
  if (opened < 0) {
    // The context is gone; the I/O context is still ours. FFmpeg's own
    // line says more than its code ("Cannot allocate memory" for too many
    // streams).
    *error = "not a video file of a known kind (" +
             (libraryErrors.count > 0 ? LibraryText(libraryErrors.first) : AvError(opened)) + ")";
    return false;
  }
  if (format_->nb_streams > static_cast<unsigned>(MaxStreams)) {
    *error = "holds " + std::to_string(format_->nb_streams) + " streams (at most " + std::to_string(MaxStreams) + ")";
    return false;
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* st = format_->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      videoStream_ = static_cast<int>(i);
      break;
    }
  }
  if (videoStream_ < 0) {
    *error = "holds no video stream";
    return false;
  }
  const AVCodecParameters* par = format_->streams[videoStream_]->codecpar;
  if (!AllowedVideoCodec(par->codec_id)) {
    *error = std::string("video codec '") + avcodec_get_name(par->codec_id) + "' is not one the decoder plays";
    return false;
  }
  const auto sizeInBounds = [&](bool known) {
    // Some containers state no size before their first picture is probed
    // (MPEG-4 pictures in MP4): unknown is not out of bounds until then.
    if (!known && par->width == 0 && par->height == 0) return true;
    return par->width > 0 && par->height > 0 && static_cast<uint32_t>(par->width) <= VideoMaxSize &&
           static_cast<uint32_t>(par->height) <= VideoMaxSize;
  };
  const auto sizeError = [&] {
    return "picture size " + std::to_string(par->width) + "x" + std::to_string(par->height) + " is out of bounds (at most " +
           std::to_string(VideoMaxSize) + "x" + std::to_string(VideoMaxSize) + ")";
  };
  if (!sizeInBounds(false)) {
    *error = sizeError();
    return false;
  }
  // The probing decoders are bounded as ours are: one thread, no picture
  // above the size bound.
  std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    av_dict_set(&options[i], "threads", "1", 0);
    if (static_cast<int>(i) == videoStream_) {
      av_dict_set_int(&options[i], "max_pixels", MaxPixels, 0);
    }
  }
  const int found = avformat_find_stream_info(format_, options.data());
  for (AVDictionary*& o : options) av_dict_free(&o);
  if (found < 0) {
    *error = "its streams cannot be read (" + AvError(found) + ")";
    return false;
  }
  if (!sizeInBounds(true)) {
    *error = sizeError();
    return false;
  }
  width_ = static_cast<uint32_t>(par->width);
  height_ = static_cast<uint32_t>(par->height);
  codecName_ = avcodec_get_name(par->codec_id);
  const AVStream* vs = format_->streams[videoStream_];
  AVRational rate = vs->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = vs->r_frame_rate;
  rate_ = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
  const AVDictionaryEntry* alphaMode = av_dict_get(vs->metadata, "alpha_mode", nullptr, 0);
  alpha_ = alphaMode != nullptr && std::strcmp(alphaMode->value, "1") == 0 &&
           (par->codec_id == AV_CODEC_ID_VP8 || par->codec_id == AV_CODEC_ID_VP9);
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* st = format_->streams[i];
    const AVCodecParameters* p = st->codecpar;
    const bool sound = p->codec_type == AVMEDIA_TYPE_AUDIO && AllowedSoundCodec(p->codec_id) &&
                       p->ch_layout.nb_channels > 0 &&
                       static_cast<uint32_t>(p->ch_layout.nb_channels) <= VideoMaxSoundChannels &&
                       p->sample_rate > 0 && static_cast<uint32_t>(p->sample_rate) <= MaxSoundRate;
    if (sound) soundStreams_.push_back(static_cast<int>(i));
    // What is neither the picture nor a sound track is not even read out.
    if (!sound && static_cast<int>(i) != videoStream_) st->discard = AVDISCARD_ALL;
  }
  return true;
}

bool CompressedVideo::Scan(std::string* error) {
  const AVStream* vs = format_->streams[videoStream_];
  // A stated length whose frames could not be held is refused before any
  // frame is read.
  if (format_->duration > 0 && rate_ > 0.0f) {
    const double stated = static_cast<double>(format_->duration) / AV_TIME_BASE * rate_;
    if (stated > VideoMaxFrames + 1.0) {
      *error = "states " + std::to_string(static_cast<uint64_t>(std::min(stated, 1e18))) + " frames (at most " +
               std::to_string(VideoMaxFrames) + ")";
      return false;
    }
  }
  struct Entry {
    int64_t pts;
    bool key;
  };
  std::vector<Entry> frames;
  int64_t end = INT64_MIN;  // microseconds: where the last packet of any stream ends
  int64_t pictureEnd = INT64_MIN;  // the same for the last picture
  bool pictureHasLength = false;
  LibraryErrors libraryErrors;
  const CollectLibraryErrors collect(&libraryErrors);
  for (;;) {
    const int r = av_read_frame(format_, packet_);
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      *error = "is damaged (" + AvError(r) + ")";
      return false;
    }
    if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
      // Read short (the file ends inside it) or flagged by the demuxer.
      const AVStream* st = format_->streams[packet_->stream_index];
      const int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      const int64_t ms = t != AV_NOPTS_VALUE ? av_rescale_q(t, st->time_base, AVRational{1, 1000}) : -1;
      av_packet_unref(packet_);
      *error = "is damaged or cut short (a packet of stream " + std::to_string(st->index) +
               (ms >= 0 ? " at " + std::to_string(ms) + " ms" : std::string()) + " is incomplete)";
      return false;
    }
    if (++packetsInFile_ > MaxPackets) {
      av_packet_unref(packet_);
      *error = "holds more than " + std::to_string(MaxPackets) + " packets";
      return false;
    }
    const AVStream* st = format_->streams[packet_->stream_index];
    const int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    if (t != AV_NOPTS_VALUE) {
      // The stream that starts first is the one the file is rewound by.
      const int64_t at = av_rescale_q(t, st->time_base, AV_TIME_BASE_Q);
      if (startStream_ < 0 || at < startTime_) {
        startStream_ = packet_->stream_index;
        startTime_ = at;
        startPts_ = t;
      }
    }
    int64_t packetEnd = 0;
    if (t != AV_NOPTS_VALUE && AddTime(t, std::max<int64_t>(packet_->duration, 0), &packetEnd)) {
      const int64_t at = av_rescale_q(packetEnd, st->time_base, AV_TIME_BASE_Q);
      if (packet_->stream_index == videoStream_ && at >= pictureEnd) {
        pictureEnd = at;
        pictureHasLength = packet_->duration > 0;
      }
      end = std::max(end, at);
    }
    if (packet_->stream_index == videoStream_) {
      const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      av_packet_unref(packet_);
      if (t == AV_NOPTS_VALUE) {
        *error = "has a video frame without a time";
        return false;
      }
      if (frames.size() >= VideoMaxFrames) {
        *error = "holds more than " + std::to_string(VideoMaxFrames) + " frames";
        return false;
      }
      frames.push_back({t, key});
    } else {
      av_packet_unref(packet_);
    }
  }
  // A demuxer that meets damaged data skips to where it can read again,
  // and says so only in its log.
  if (libraryErrors.count > 0) {
    *error = "is damaged (" + LibraryText(libraryErrors.first) + ")";
    return false;
  }
  if (frames.empty()) {
    *error = "holds no video frames";
    return false;
  }
  if (std::strcmp(format_->iformat->name, "ogg") == 0 && !CheckOggEnd(error)) return false;
  std::stable_sort(frames.begin(), frames.end(), [](const Entry& a, const Entry& b) { return a.pts < b.pts; });
  framePts_.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0 && frames[i].pts == frames[i - 1].pts) {
      *error = "has two video frames at one time";
      return false;
    }
    framePts_.push_back(frames[i].pts);
    if (frames[i].key) keyFrames_.push_back(static_cast<uint32_t>(i + 1));
  }
  if (keyFrames_.empty() || keyFrames_[0] != 1) {
    *error = "does not start with a key frame";
    return false;
  }
  if (rate_ <= 0.0f && frames.size() > 1) {
    // No stated rate: the mean spacing of the frames.
    const double span = static_cast<double>(framePts_.back() - framePts_.front()) * av_q2d(vs->time_base);
    if (span > 0.0) rate_ = static_cast<float>(static_cast<double>(frames.size() - 1) / span);
  }
  if (!(rate_ > 0.0f && rate_ <= 1000.0f)) {
    *error = "has no frame rate in bounds (above 0, at most 1000)";
    return false;
  }
  // A last picture that tells no length lasts as long as the one before it
  // (a stated rate may be the container's clock, not the pictures').
  if (!pictureHasLength && pictureEnd != INT64_MIN) {
    int64_t length = static_cast<int64_t>(AV_TIME_BASE / rate_);
    if (framePts_.size() > 1) {
      length = av_rescale_q(framePts_.back() - framePts_[framePts_.size() - 2], vs->time_base, AV_TIME_BASE_Q);
    }
    end = std::max(end, pictureEnd + length);
  }
  // The file ends before the length it states: cut short.
  if (format_->duration > 0) {
    int64_t stated = format_->duration;
    if (format_->start_time != AV_NOPTS_VALUE && !AddTime(stated, format_->start_time, &stated)) stated = INT64_MAX;
    // Containers round times to a millisecond or a frame's quarter.
    const int64_t slack = std::max<int64_t>(5000, static_cast<int64_t>(0.25 * AV_TIME_BASE / rate_));
    if (end < stated - slack) {
      *error = "ends at " + std::to_string(std::max<int64_t>(end, 0) / 1000) + " ms, before its stated length of " +
               std::to_string(stated / 1000) + " ms (cut short?)";
      return false;
    }
  }
  // Matroska's seek skips every block before its target in every stream,
  // MP4's every sample of the other streams before the target's time
  // (AAC's priming frame among them, which the decoder needs): both rewind
  // by the stream that starts first. Ogg searches the whole file by time,
  // which rewinding by a sound stream confuses.
  rewindByStart_ = std::strcmp(format_->iformat->name, "ogg") != 0;
  // Only the tracks that get opened are read from here on.
  for (int s : soundStreams_) format_->streams[s]->discard = AVDISCARD_ALL;
  if (!SeekToFrame(1)) {
    *error = "cannot be read again from its start";
    return false;
  }
  return true;
}

// Ogg states no length the check could hold the file to: the file must
// end with a whole page that ends a stream, as a file cut short does not.
bool CompressedVideo::CheckOggEnd(std::string* error) {
  constexpr int64_t MaxPage = 27 + 255 + 255 * 255;
  if (io_.size <= 0) return true;  // the file's end was never met; nothing to hold it to
  const int64_t from = std::max<int64_t>(0, io_.size - MaxPage);
  std::vector<uint8_t> tail(static_cast<size_t>(io_.size - from));
  io_.seek(io_.slot, static_cast<uint64_t>(from));
  const uint64_t got = io_.read(io_.slot, tail.data(), tail.size());
  io_.seek(io_.slot, static_cast<uint64_t>(io_.position));  // where FFmpeg believes it reads
  if (got != tail.size()) {
    *error = "cannot be read to its end";
    return false;
  }
  for (size_t at = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; at-- > 0;) {
    if (std::memcmp(&tail[at], "OggS", 4) != 0 || tail[at + 4] != 0) continue;
    const size_t segments = tail[at + 26];
    if (at + 27 + segments > tail.size()) continue;
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += tail[at + 27 + i];
    if (at + length != tail.size()) continue;
    if ((tail[at + 5] & 0x04) != 0) return true;
    *error = "is cut short (its last page does not end its stream)";
    return false;
  }
  *error = "is cut short (its last page is incomplete)";
  return false;
}

bool CompressedVideo::OpenVideoDecoder(std::string* error) {
  const AVStream* st = format_->streams[videoStream_];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = nullptr;
  // FFmpeg's own VP8 and VP9 decoders leave the alpha layer out; libvpx's
  // decode it.
  if (alpha_) codec = avcodec_find_decoder_by_name(par->codec_id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx");
  if (codec == nullptr) {
    alpha_ = false;
    codec = avcodec_find_decoder(par->codec_id);
  }
  if (codec == nullptr) {
    *error = std::string("no decoder for video codec '") + codecName_ + "'";
    return false;
  }
  video_ = avcodec_alloc_context3(codec);
  if (video_ == nullptr || avcodec_parameters_to_context(video_, par) < 0) {
    *error = "out of memory";
    return false;
  }
  video_->thread_count = 1;
  video_->pkt_timebase = st->time_base;
  video_->max_pixels = MaxPixels;
  video_->codec_whitelist = av_strdup(kDecoders);
  const int r = avcodec_open2(video_, codec, nullptr);
  if (r < 0) {
    *error = std::string("its video decoder does not start (") + AvError(r) + ")";
    return false;
  }
  return true;
}

void CompressedVideo::NoteLostFrames(uint32_t first, uint32_t count) {
  VideoDecoder::GetRecord().lostFrames += count;
  if (warned_) return;
  warned_ = true;
  const std::string which = count == 1 ? "frame " + std::to_string(first)
                                       : "frames " + std::to_string(first) + " to " + std::to_string(first + count - 1);
  const std::string why = lastVideoError_ < 0 ? " (" + AvError(lastVideoError_) + ")" : std::string();
  kLostWarning.Log({name_, which + " of " + std::to_string(FrameCount()) + (count == 1 ? " does" : " do") +
                               " not decode" + why + "; the next picture is shown in " + (count == 1 ? "its" : "their") +
                               " place"});
}

void CompressedVideo::NoteLostSound(const SoundTrack& track, const AVPacket* packet, int code) {
  VideoDecoder::GetRecord().lostSound += 1;
  if (warned_) return;
  warned_ = true;
  const AVStream* st = format_->streams[track.stream];
  const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  const std::string at =
      t != AV_NOPTS_VALUE ? " at " + std::to_string(av_rescale_q(t, st->time_base, AVRational{1, 1000})) + " ms" : "";
  kLostWarning.Log({name_, "sound of stream " + std::to_string(track.stream) + at + " does not decode (" +
                               AvError(code) + "); silence in its place"});
}

uint32_t CompressedVideo::KeyFrameAtOrBefore(uint32_t frame) const {
  const auto it = std::upper_bound(keyFrames_.begin(), keyFrames_.end(), frame);
  return it == keyFrames_.begin() ? 1 : *(it - 1);
}

bool CompressedVideo::SeekToFrame(uint32_t key) {
  if (key == 0 || key > framePts_.size()) return false;
  // Back to the start by the stream that starts first: a seek by the
  // picture's time lets demuxers skip the sound that comes before it
  // (Matroska drops every block before the target, Opus's first included).
  bool rewound = key == 1 && rewindByStart_ && startStream_ >= 0 && startStream_ != videoStream_ &&
                 av_seek_frame(format_, startStream_, startPts_, AVSEEK_FLAG_BACKWARD) >= 0;
  if (!rewound && av_seek_frame(format_, videoStream_, framePts_[key - 1], AVSEEK_FLAG_BACKWARD) < 0) return false;
  if (video_ != nullptr) avcodec_flush_buffers(video_);
  for (SoundTrack& track : sound_) {
    if (track.codec != nullptr) avcodec_flush_buffers(track.codec);
  }
  decoderAt_ = key - 1;
  inputEnded_ = false;
  soundDrained_ = false;
  return true;
}

bool CompressedVideo::FeedPacket(bool video) {
  if (av_read_frame(format_, packet_) < 0) return false;
  if (packet_->stream_index == videoStream_) {
    // A frame the decoder rejects is left out; the ones after it still come.
    if (video) {
      const int r = avcodec_send_packet(video_, packet_);
      if (r < 0) lastVideoError_ = r;
    }
  } else {
    for (SoundTrack& track : sound_) {
      if (track.codec != nullptr && track.stream == packet_->stream_index) DecodeSound(track, packet_);
    }
  }
  av_packet_unref(packet_);
  return true;
}

uint32_t CompressedVideo::NumberOf(const AVFrame* frame) const {
  int64_t t = frame->best_effort_timestamp;
  if (t == AV_NOPTS_VALUE) t = frame->pts;
  if (t != AV_NOPTS_VALUE) {
    const auto it = std::lower_bound(framePts_.begin(), framePts_.end(), t);
    if (it != framePts_.end() && *it == t) return static_cast<uint32_t>(it - framePts_.begin()) + 1;
  }
  return std::min<uint32_t>(decoderAt_ + 1, FrameCount());
}

bool CompressedVideo::Present(AVFrame* frame) {
  const bool planar420 = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P ||
                         frame->format == AV_PIX_FMT_YUVA420P;
  const int planes = frame->format == AV_PIX_FMT_YUVA420P ? 4 : 3;
  bool direct = planar420 && static_cast<uint32_t>(frame->width) == width_ &&
                static_cast<uint32_t>(frame->height) == height_;
  for (int p = 0; direct && p < planes; ++p) direct = frame->data[p] != nullptr && frame->linesize[p] > 0;
  if (direct) {
    // The decoder's own planes are shown as they are, held until the next
    // picture replaces them.
    av_frame_unref(picture_);
    av_frame_move_ref(picture_, frame);
    return true;
  }
  // Any other layout or size is converted to the stream's size in 4:2:0.
  if (frame->width <= 0 || frame->height <= 0 || static_cast<uint32_t>(frame->width) > VideoMaxSize ||
      static_cast<uint32_t>(frame->height) > VideoMaxSize || frame->format < 0) {
    return false;
  }
  const AVPixelFormat out = alpha_ ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 static_cast<int>(width_), static_cast<int>(height_), out, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
  if (scaler_ == nullptr) return false;
  av_frame_unref(picture_);
  picture_->format = out;
  picture_->width = static_cast<int>(width_);
  picture_->height = static_cast<int>(height_);
  if (av_frame_get_buffer(picture_, 32) < 0) return false;
  sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, picture_->data, picture_->linesize);
  return true;
}

void CompressedVideo::FillPlanes(VideoPlane planes[4]) const {
  for (int p = 0; p < 4; ++p) planes[p] = VideoPlane{nullptr, 0, 0};
  if (shown_ == 0) return;
  const int count = picture_->format == AV_PIX_FMT_YUVA420P ? 4 : 3;
  for (int p = 0; p < count; ++p) {
    planes[p].data = picture_->data[p];
    planes[p].pitch = static_cast<uint32_t>(picture_->linesize[p]);
  }
}

uint32_t CompressedVideo::Show(uint32_t frame, VideoPlane planes[4]) {
  frame = std::clamp<uint32_t>(frame, 1, FrameCount());
  if (frame != shown_) {
    const uint32_t key = KeyFrameAtOrBefore(frame);
    // Behind the decoder, or a key frame lies between it and the frame:
    // start from that key frame. Otherwise decode on.
    bool ready = true;
    if (frame <= decoderAt_ || key > decoderAt_ + 1) ready = SeekToFrame(key);
    // Every packet is read at most a few times over: a stream that never
    // gives the frame ends the search.
    uint64_t budget = packetsInFile_ + FrameCount() + 64;
    while (ready) {
      const int r = avcodec_receive_frame(video_, work_);
      if (r == 0) {
        const uint32_t number = NumberOf(work_);
        if (number > decoderAt_ + 1) NoteLostFrames(decoderAt_ + 1, number - decoderAt_ - 1);
        decoderAt_ = number;
        if (number >= frame) {
          if (Present(work_)) shown_ = number;
          av_frame_unref(work_);
          break;
        }
        av_frame_unref(work_);
        continue;
      }
      if (r != AVERROR(EAGAIN) || budget-- == 0) {
        // The stream gave out before the last frames.
        if (r == AVERROR_EOF && decoderAt_ < FrameCount()) {
          NoteLostFrames(decoderAt_ + 1, FrameCount() - decoderAt_);
          decoderAt_ = FrameCount();
        }
        break;
      }
      if (!FeedPacket(true)) {
        if (inputEnded_) break;
        avcodec_send_packet(video_, nullptr);
        inputEnded_ = true;
      }
    }
    if (shown_ == FrameCount()) DrainSound();
  }
  FillPlanes(planes);
  return shown_;
}

// After the last picture: the sound that follows it in the file.
void CompressedVideo::DrainSound() {
  if (soundDrained_) return;
  soundDrained_ = true;
  bool any = false;
  for (const SoundTrack& track : sound_) any = any || track.codec != nullptr;
  if (!any) return;
  uint64_t budget = packetsInFile_ + 64;
  while (budget-- > 0 && FeedPacket(false)) {
  }
  for (SoundTrack& track : sound_) {
    if (track.codec == nullptr) continue;
    avcodec_send_packet(track.codec, nullptr);
    while (avcodec_receive_frame(track.codec, soundFrame_) == 0) {
      Resample(track, soundFrame_);
      av_frame_unref(soundFrame_);
    }
    // The resampler holds the last few samples back for the ones that
    // would follow: none do.
    if (track.resampler != nullptr) Convert(track, nullptr, 0);
  }
}

bool CompressedVideo::OpenSoundTrack(uint32_t slot, uint32_t fileTrack, uint32_t channels, uint32_t rate,
                                     VideoSoundOutputOpener opener, void* context) {
  if (slot >= VideoMaxTracks || fileTrack >= soundStreams_.size()) return false;
  SoundTrack& track = sound_[slot];
  CloseSoundTrack(track);
  AVStream* st = format_->streams[soundStreams_[fileTrack]];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return false;
  track.codec = avcodec_alloc_context3(codec);
  if (track.codec == nullptr || avcodec_parameters_to_context(track.codec, par) < 0) {
    CloseSoundTrack(track);
    return false;
  }
  track.codec->thread_count = 1;
  track.codec->pkt_timebase = st->time_base;
  track.codec->codec_whitelist = av_strdup(kDecoders);
  if (avcodec_open2(track.codec, codec, nullptr) < 0) {
    CloseSoundTrack(track);
    return false;
  }
  track.stream = soundStreams_[fileTrack];
  track.channels = channels != 0 ? std::min(channels, VideoMaxSoundChannels) : static_cast<uint32_t>(par->ch_layout.nb_channels);
  track.rate = rate != 0 ? std::clamp(rate, MinSoundRate, MaxSoundRate) : static_cast<uint32_t>(par->sample_rate);
  track.volume = 0x8000;
  track.sink = opener != nullptr ? opener(context, track.channels, track.rate) : nullptr;
  if (track.sink != nullptr) {
    // The output's own format, when it names one.
    if (track.sink->channels != 0) track.channels = std::min(track.sink->channels, VideoMaxSoundChannels);
    if (track.sink->rate != 0) track.rate = std::clamp(track.sink->rate, MinSoundRate, MaxSoundRate);
  } else {
    track.ring.assign(size_t{track.rate} * KeptSoundSeconds * track.channels, 0);
  }
  track.head = track.kept = 0;
  st->discard = AVDISCARD_DEFAULT;
  return true;
}

void CompressedVideo::CloseSoundTrack(SoundTrack& track) {
  if (track.sink != nullptr && track.sink->close != nullptr) track.sink->close(track.sink->user);
  track.sink = nullptr;
  swr_free(&track.resampler);
  avcodec_free_context(&track.codec);
  track.stream = -1;
  track.inFormat = -1;
  track.ring.clear();
  track.head = track.kept = 0;
}

bool CompressedVideo::SoundFormat(uint32_t slot, VideoSoundFormat* format) const {
  if (slot >= VideoMaxTracks || sound_[slot].codec == nullptr || format == nullptr) return false;
  const SoundTrack& track = sound_[slot];
  *format = VideoSoundFormat{track.rate, track.channels, avcodec_get_name(track.codec->codec_id)};
  return true;
}

void CompressedVideo::SetSoundVolume(uint32_t slot, uint32_t volume) {
  if (slot < VideoMaxTracks) sound_[slot].volume = std::min<uint32_t>(volume, 0x10000);
}

void CompressedVideo::DecodeSound(SoundTrack& track, AVPacket* packet) {
  // A damaged sound packet is a moment of silence, nothing more.
  const int r = avcodec_send_packet(track.codec, packet);
  if (r < 0) {
    NoteLostSound(track, packet, r);
    return;
  }
  while (avcodec_receive_frame(track.codec, soundFrame_) == 0) {
    Resample(track, soundFrame_);
    av_frame_unref(soundFrame_);
  }
}

bool CompressedVideo::Resample(SoundTrack& track, AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || static_cast<uint32_t>(channels) > VideoMaxSoundChannels || frame->sample_rate <= 0 ||
      static_cast<uint32_t>(frame->sample_rate) > MaxSoundRate || frame->nb_samples <= 0 || frame->format < 0) {
    return false;
  }
  if (track.resampler == nullptr || frame->format != track.inFormat || frame->sample_rate != track.inRate ||
      channels != track.inChannels) {
    swr_free(&track.resampler);
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&in, channels);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout out{};
    av_channel_layout_default(&out, static_cast<int>(track.channels));
    const int made = swr_alloc_set_opts2(&track.resampler, &out, AV_SAMPLE_FMT_S16, static_cast<int>(track.rate), &in,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(track.resampler) < 0) {
      swr_free(&track.resampler);
      return false;
    }
    track.inFormat = frame->format;
    track.inRate = frame->sample_rate;
    track.inChannels = channels;
  }
  return Convert(track, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
}

bool CompressedVideo::Convert(SoundTrack& track, const uint8_t** in, int samples) {
  const int room = swr_get_out_samples(track.resampler, samples);
  if (room <= 0) return room == 0;
  track.scratch.resize(static_cast<size_t>(room) * track.channels);
  auto* out = reinterpret_cast<uint8_t*>(track.scratch.data());
  const int got = swr_convert(track.resampler, &out, room, in, samples);
  if (got <= 0) return got == 0;
  if (track.volume != 0x8000) {
    for (size_t i = 0; i < static_cast<size_t>(got) * track.channels; ++i) {
      const int32_t v = static_cast<int32_t>(track.scratch[i]) * static_cast<int32_t>(track.volume) / 0x8000;
      track.scratch[i] = static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
    }
  }
  Deliver(track, track.scratch.data(), static_cast<uint32_t>(got));
  return true;
}

void CompressedVideo::Deliver(SoundTrack& track, const int16_t* pcm, uint32_t frames) {
  VideoDecoder::GetRecord().soundFrames += frames;
  delivered_ += frames;
  if (track.sink != nullptr) {
    if (track.sink->write != nullptr) track.sink->write(track.sink->user, pcm, frames);
    return;
  }
  // Kept for ReadSound; when nobody reads, the oldest goes.
  const size_t capacity = track.ring.size() / track.channels;
  if (capacity == 0) return;
  for (uint32_t f = 0; f < frames; ++f) {
    if (track.kept == capacity) {
      track.head = (track.head + 1) % capacity;
      --track.kept;
    }
    const size_t at = (track.head + track.kept) % capacity;
    std::memcpy(&track.ring[at * track.channels], pcm + size_t{f} * track.channels, track.channels * sizeof(int16_t));
    ++track.kept;
  }
}

uint32_t CompressedVideo::ReadSound(uint32_t slot, int16_t* out, uint32_t frames) {
  if (slot >= VideoMaxTracks || out == nullptr) return 0;
  SoundTrack& track = sound_[slot];
  if (track.codec == nullptr || track.channels == 0) return 0;
  const size_t capacity = track.ring.size() / track.channels;
  uint32_t taken = 0;
  while (taken < frames && track.kept > 0) {
    std::memcpy(out + size_t{taken} * track.channels, &track.ring[track.head * track.channels],
                track.channels * sizeof(int16_t));
    track.head = (track.head + 1) % capacity;
    --track.kept;
    ++taken;
  }
  return taken;
}

void CompressedVideo::DropSound() {
  for (SoundTrack& track : sound_) track.head = track.kept = 0;
}

}  // namespace engine::platform
