#pragma once
// The decoder's side for compressed files: FFmpeg's demuxers and decoders
// over a custom I/O context that reads only through the installed file
// callbacks. Opening checks the whole file once (every video packet's time
// and key-frame flag, within the bounds of video_decoder.h), so that frame
// numbers, the frame count and the key frames are known before the first
// picture. Used by video_decoder.cpp only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/video_decoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace engine::platform {

// One open file as the installed callbacks see it, the position FFmpeg
// believes it reads at, and the file's size once a read has met its end
// (-1 before: the callbacks tell no size).
struct VideoFileAccess {
  void** slot;
  VideoFileReadFn read;
  VideoFileSeekFn seek;
  int64_t position;
  int64_t size;
};

class CompressedVideo {
 public:
  // The read-ahead half size the decoder suggests for compressed files.
  static constexpr uint64_t ReadAheadHalf = 128 * 1024;
  // Bounds of what the file may make FFmpeg read before playing.
  static constexpr int64_t ProbeBytes = 1 << 20;
  static constexpr int64_t AnalyzeMicroseconds = 5 * 1000000;

  // Null, with the reason in `error`, when the file is refused. `name`
  // names the file in the one warning of what did not decode while playing.
  static CompressedVideo* Open(const VideoFileAccess& file, const std::string& name, std::string* error);
  // PCM frames this video handed out, over every track.
  uint64_t DeliveredFrames() const { return delivered_; }
  ~CompressedVideo();
  CompressedVideo(const CompressedVideo&) = delete;
  CompressedVideo& operator=(const CompressedVideo&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t FrameCount() const { return static_cast<uint32_t>(framePts_.size()); }
  float Rate() const { return rate_; }
  bool HasAlpha() const { return alpha_; }
  const char* Codec() const { return codecName_; }
  uint32_t SoundTrackCount() const { return static_cast<uint32_t>(soundStreams_.size()); }
  uint32_t KeyFrameAtOrBefore(uint32_t frame) const;

  // Starts decoding the file's sound track `fileTrack` into output `slot`
  // (0 .. VideoMaxTracks - 1): PCM of `channels` and `rate` (0: the
  // track's own), written to the sink that `opener` gives for `context`,
  // or kept for ReadSound when it gives none.
  bool OpenSoundTrack(uint32_t slot, uint32_t fileTrack, uint32_t channels, uint32_t rate,
                      VideoSoundOutputOpener opener, void* context);
  bool SoundFormat(uint32_t slot, VideoSoundFormat* format) const;
  void SetSoundVolume(uint32_t slot, uint32_t volume);
  uint32_t ReadSound(uint32_t slot, int16_t* out, uint32_t frames);
  // Drops the kept PCM of every track (playback jumped).
  void DropSound();

  // Brings the picture of `frame` (1-based) into `planes`, decoding forward
  // or from the nearest key frame before it. Returns the number of the
  // frame shown now: `frame`, the last one decoded when the stream gave out
  // first, or 0 when there is no picture.
  uint32_t Show(uint32_t frame, VideoPlane planes[4]);
  uint32_t ShownFrame() const { return shown_; }

 private:
  struct SoundTrack {
    int stream = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    int inRate = 0, inFormat = -1, inChannels = 0;
    uint32_t rate = 0, channels = 0;  // output
    uint32_t volume = 0x8000;
    VideoSoundSink* sink = nullptr;
    std::vector<int16_t> ring;  // kept PCM, `kept` frames from `head`
    size_t head = 0, kept = 0;
    std::vector<int16_t> scratch;
  };

  CompressedVideo() = default;
  bool OpenFile(const VideoFileAccess& file, std::string* error);
  bool Scan(std::string* error);
  bool CheckOggEnd(std::string* error);
  bool OpenVideoDecoder(std::string* error);
  bool SeekToFrame(uint32_t key);
  // Reads one packet and hands it to its decoder; false at the end of the
  // file or on a read error.
  bool FeedPacket(bool video);
  void DecodeSound(SoundTrack& track, AVPacket* packet);
  bool Resample(SoundTrack& track, AVFrame* frame);
  // Converts `samples` of `in` (null: what the resampler still holds) and
  // hands them on.
  bool Convert(SoundTrack& track, const uint8_t** in, int samples);
  void Deliver(SoundTrack& track, const int16_t* pcm, uint32_t frames);
  uint64_t delivered_ = 0;
  uint32_t NumberOf(const AVFrame* frame) const;
  bool Present(AVFrame* frame);
  void FillPlanes(VideoPlane planes[4]) const;
  void CloseSoundTrack(SoundTrack& track);

  void DrainSound();
  // Counts what did not decode while playing; the first loss of a video is
  // its one warning.
  void NoteLostFrames(uint32_t first, uint32_t count);
  void NoteLostSound(const SoundTrack& track, const AVPacket* packet, int code);

  std::string name_;
  bool warned_ = false;
  int lastVideoError_ = 0;  // why the last picture packet was refused

  VideoFileAccess io_{};
  AVIOContext* avio_ = nullptr;
  AVFormatContext* format_ = nullptr;
  int videoStream_ = -1;
  AVCodecContext* video_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* work_ = nullptr;     // the frame being received
  AVFrame* picture_ = nullptr;  // the frame whose planes are shown
  AVFrame* soundFrame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  float rate_ = 0.0f;
  bool alpha_ = false;
  const char* codecName_ = "";
  std::vector<int64_t> framePts_;   // presentation times in frame order
  std::vector<uint32_t> keyFrames_;  // frame numbers of the key frames, ascending
  uint64_t packetsInFile_ = 0;
  int startStream_ = -1;     // the stream whose first packet comes earliest
  int64_t startTime_ = 0;    // its time in microseconds
  int64_t startPts_ = 0;     // and in its own time base
  bool rewindByStart_ = false;  // the rewind to frame 1 seeks by that stream
  std::vector<int> soundStreams_;   // the file's usable sound tracks
  SoundTrack sound_[VideoMaxTracks];
  uint32_t shown_ = 0;       // the frame in the planes
  uint32_t decoderAt_ = 0;   // the last frame the decoder gave out
  bool inputEnded_ = false;  // the decoder was told the stream ended
  bool soundDrained_ = false;
};

}  // namespace engine::platform
