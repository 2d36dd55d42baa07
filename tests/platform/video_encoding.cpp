/*
 * Makes small test videos with FFmpeg and gives FFmpeg's own decode of a file for comparison.
 * Encoding sets up the encoders and streams, writes the header, feeds tone and pictures through
 * Encode in time order, drains both encoders and writes the trailer. The two reference decodes
 * share OpenInput and DecodeAll, which hand each decoded frame to a callback; the packet search
 * only demuxes. Each public function keeps its FFmpeg objects in a local Session, so an early
 * return releases whatever was opened so far.
 */
#include "video_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine::platform::testing {

namespace {

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Owns what one encode or decode opens.
struct Session {
  AVFormatContext* format = nullptr;
  // Picks the way the destructor closes `format`, so it is set before the output context is
  // allocated.
  bool output = false;
  // When encoding, slot 0 is the picture encoder and slot 1 the sound encoder. When decoding, slot
  // 0 is the one decoder, for pictures or sound alike.
  AVCodecContext* codecs[2] = {nullptr, nullptr};
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwrContext* resampler = nullptr;
  std::vector<AVStream*> soundCopies;  // streams that get every sound packet too
  // Runs at any stage of setup, so members may still be null. An output context has its file
  // closed first and is then freed; an input context goes through avformat_close_input, which does
  // both.
  ~Session() {
    swr_free(&resampler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
    if (output && format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    } else {
      avformat_close_input(&format);
    }
  }
};

// Returns false so that a caller can report and leave in one statement. `error` is written without
// a check and must not be null.
bool Fail(std::string* error, const std::string& what, int code) {
  *error = what + " (" + AvText(code) + ")";
  return false;
}

// Sends `frame` (null: the end) and writes every packet it gives.
bool Encode(Session& s, int index, AVStream* stream, AVFrame* frame, std::string* error) {
  AVCodecContext* c = s.codecs[index];
  // The loop below takes out all packets that are ready, which leaves the encoder able to accept
  // the next frame.
  int r = avcodec_send_frame(c, frame);
  if (r < 0) return Fail(error, "encoder refuses a frame", r);
  while ((r = avcodec_receive_packet(c, s.packet)) == 0) {
    // A picture lasts one frame; MP4's edit list cuts one that tells no length.
    if (index == 0 && s.packet->duration == 0) s.packet->duration = 1;
    // The muxer may have replaced the stream's time base while writing the header, so it is read
    // here for each packet. With a base of 1/1000, picture 1 at 1/24 s becomes 42.
    av_packet_rescale_ts(s.packet, c->time_base, stream->time_base);
    s.packet->stream_index = stream->index;
    // The copies go out before the original: av_interleaved_write_frame takes over the packet's
    // reference and leaves it blank, so nothing could be cloned afterwards.
    for (AVStream* copy : index == 1 ? s.soundCopies : std::vector<AVStream*>{}) {
      AVPacket* clone = av_packet_clone(s.packet);
      if (clone == nullptr) return Fail(error, "out of memory", AVERROR(ENOMEM));
      clone->stream_index = copy->index;
      r = av_interleaved_write_frame(s.format, clone);
      av_packet_free(&clone);
      if (r < 0) return Fail(error, "muxer refuses a packet", r);
    }
    r = av_interleaved_write_frame(s.format, s.packet);
    if (r < 0) return Fail(error, "muxer refuses a packet", r);
  }
  // EAGAIN means the encoder wants another frame, EOF that it is drained after the null frame;
  // both are the normal ends of the loop.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? true : Fail(error, "encoder fails", r);
}

// Luma is a ramp that shifts by 5 a picture plus a checkerboard of 8-pixel squares. It stays
// within 40 to 207, so the cast never wraps: x 8, y 0, n 1 gives 40 + 29 + 40 = 109. The chroma
// planes are the same in every picture.
void FillPicture(AVFrame* f, int n) {
  for (int y = 0; y < f->height; ++y) {
    uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < f->width; ++x) row[x] = static_cast<uint8_t>(40 + ((x * 3 + y * 2 + n * 5) & 127) + ((x / 8 + y / 8) & 1) * 40);
  }
  for (int p = 1; p < 3; ++p) {
    // Chroma is half size rounded up, so an odd last row or column still has its sample.
    for (int y = 0; y < (f->height + 1) / 2; ++y) {
      uint8_t* row = f->data[p] + y * f->linesize[p];
      for (int x = 0; x < (f->width + 1) / 2; ++x) row[x] = static_cast<uint8_t>(p == 1 ? 96 + (x & 63) : 160 - (y & 63));
    }
  }
}

// `first` is the frame's position in the whole tone, which keeps the sine's phase unbroken from
// one frame to the next.
void FillTone(AVFrame* f, int64_t first, int rate) {
  const int channels = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) != 0;
  for (int i = 0; i < f->nb_samples; ++i) {
    const double v = 0.3 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(first + i) / rate);
    for (int ch = 0; ch < channels; ++ch) {
      // Planar formats have one array per channel; packed ones interleave them in a single array,
      // where sample 5 of the second of two channels is at 5 * 2 + 1 = 11.
      const int at = planar ? i : i * channels + ch;
      uint8_t* base = f->extended_data[planar ? ch : 0];
      switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format))) {
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[at] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(v * 32767); break;
        case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[at] = static_cast<int32_t>(v * 2147483647.0); break;
        default: break;
      }
    }
  }
}

// Adds a stream and allocates the context but does not open it: the caller fills in the settings
// and calls avcodec_open2. The caller must also store the result in the session, which frees it;
// the stream belongs to the format context.
AVCodecContext* OpenEncoder(Session& s, const char* name, AVStream** stream, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    *error = std::string("no encoder ") + name;
    return nullptr;
  }
  *stream = avformat_new_stream(s.format, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (*stream == nullptr || c == nullptr) {
    *error = "out of memory";
    avcodec_free_context(&c);
    return nullptr;
  }
  // Containers such as MP4 keep the codec's setup data in their header instead of in the stream.
  // The flag only works if set before the encoder opens.
  if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return c;
}

}  // namespace

bool EncodeVideo(const VideoRecipe& recipe, const std::string& path, std::string* error) {
  Session s;
  s.output = true;
  int r = avformat_alloc_output_context2(&s.format, nullptr, recipe.container, path.c_str());
  if (r < 0) return Fail(error, "no muxer", r);
  AVStream* vs = nullptr;
  AVCodecContext* v = s.codecs[0] = OpenEncoder(s, recipe.videoCodec, &vs, error);
  if (v == nullptr) return false;
  v->width = recipe.width;
  v->height = recipe.height;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per picture, so a picture's number serves as its pts.
  v->time_base = AVRational{1, 24};
  v->framerate = AVRational{24, 1};
  v->gop_size = 12;
  v->bit_rate = 400000;
  v->thread_count = 1;
  AVDictionary* options = nullptr;
  // The fastest settings: the pictures only need to be some stream.
  av_dict_set(&options, "deadline", "realtime", 0);
  av_dict_set(&options, "cpu-used", "8", 0);
  av_dict_set(&options, "preset", "ultrafast", 0);
  // Entries the encoder does not know stay in the dictionary instead of failing the call, so
  // options of different encoders can be set together. What remains is freed next.
  r = avcodec_open2(v, v->codec, &options);
  av_dict_free(&options);
  if (r < 0) return Fail(error, "video encoder does not open", r);
  // Copied after opening, because opening is what fills in the codec's setup data.
  avcodec_parameters_from_context(vs->codecpar, v);
  vs->time_base = v->time_base;
  AVStream* as = nullptr;
  AVCodecContext* a = nullptr;
  if (recipe.soundCodec != nullptr) {
    a = s.codecs[1] = OpenEncoder(s, recipe.soundCodec, &as, error);
    if (a == nullptr) return false;
    a->sample_rate = recipe.soundRate;
    av_channel_layout_default(&a->ch_layout, recipe.soundChannels);
    // The encoder's first listed format, or 16-bit when it lists none; FillTone reads the choice
    // back from the frame.
    a->sample_fmt = a->codec->sample_fmts != nullptr ? a->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    a->time_base = AVRational{1, recipe.soundRate};
    a->bit_rate = 96000;
    r = avcodec_open2(a, a->codec, nullptr);
    if (r < 0) return Fail(error, "sound encoder does not open", r);
    avcodec_parameters_from_context(as->codecpar, a);
    as->time_base = a->time_base;
    // Streams have to exist before the header is written. The copies have no encoder of their own:
    // Encode sends them clones of the first sound stream's packets.
    for (int i = 0; i < recipe.soundCopies; ++i) {
      AVStream* copy = avformat_new_stream(s.format, nullptr);
      if (copy == nullptr) return Fail(error, "out of memory", AVERROR(ENOMEM));
      avcodec_parameters_copy(copy->codecpar, as->codecpar);
      copy->time_base = as->time_base;
      s.soundCopies.push_back(copy);
    }
  }
  r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return Fail(error, "cannot write " + path, r);
  AVDictionary* muxing = nullptr;
  if (recipe.movflags != nullptr) av_dict_set(&muxing, "movflags", recipe.movflags, 0);
  r = avformat_write_header(s.format, &muxing);
  av_dict_free(&muxing);
  if (r < 0) return Fail(error, "muxer refuses the header", r);
  const int64_t totalSamples = a != nullptr ? static_cast<int64_t>(recipe.soundSeconds * recipe.soundRate) : 0;
  int64_t samples = 0;
  // One round more than there are pictures: the last writes only the sound that remains after the
  // final picture.
  for (int n = 0; n <= recipe.frames; ++n) {
    // The sound up to the picture's time, then the picture.
    const int64_t soundUpTo = n == recipe.frames ? totalSamples : std::min<int64_t>(totalSamples, int64_t{n} * recipe.soundRate / 24);
    // At 48000 Hz picture 1 is due at sample 2000, so with 1024-sample frames two of them, 2048
    // samples, go ahead of it.
    while (a != nullptr && samples < soundUpTo) {
      const int size = a->frame_size > 0 ? a->frame_size : 1024;
      // Only an encoder that takes any frame size gets a short last frame. For others the tone
      // runs on to a whole frame: 24000 samples in frames of 1024 become 24 frames, or 24576
      // samples.
      const int count = (a->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || a->frame_size == 0
                            ? static_cast<int>(std::min<int64_t>(size, totalSamples - samples))
                            : size;
      // The encoder may still hold a reference to the last frame's data, so each frame gets new
      // buffers. Unref also resets the fields, which is why they are all set again before
      // av_frame_get_buffer.
      av_frame_unref(s.frame);
      s.frame->format = a->sample_fmt;
      s.frame->nb_samples = count;
      s.frame->sample_rate = a->sample_rate;
      av_channel_layout_copy(&s.frame->ch_layout, &a->ch_layout);
      if (av_frame_get_buffer(s.frame, 0) < 0) return Fail(error, "out of memory", AVERROR(ENOMEM));
      FillTone(s.frame, samples, recipe.soundRate);
      s.frame->pts = samples;
      samples += count;
      if (!Encode(s, 1, as, s.frame, error)) return false;
    }
    if (n == recipe.frames) break;
    av_frame_unref(s.frame);
    s.frame->format = v->pix_fmt;
    s.frame->width = v->width;
    s.frame->height = v->height;
    if (av_frame_get_buffer(s.frame, 0) < 0) return Fail(error, "out of memory", AVERROR(ENOMEM));
    FillPicture(s.frame, n);
    s.frame->pts = n;
    if (!Encode(s, 0, vs, s.frame, error)) return false;
  }
  // A null frame makes an encoder give up the packets it has held back. Both must be drained
  // before the trailer, and neither takes frames afterwards.
  if (!Encode(s, 0, vs, nullptr, error)) return false;
  if (a != nullptr && !Encode(s, 1, as, nullptr, error)) return false;
  r = av_write_trailer(s.format);
  return r < 0 ? Fail(error, "muxer fails at the end", r) : true;
}

namespace {

// Leaves the opened decoder in slot 0 and the chosen stream's number in `index`.
bool OpenInput(Session& s, const std::string& path, AVMediaType type, int* index, std::string* error) {
  int r = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr);
  if (r < 0) return Fail(error, "cannot open " + path, r);
  // Some containers say little in their headers; this reads ahead into the packets to complete the
  // stream parameters used below.
  r = avformat_find_stream_info(s.format, nullptr);
  if (r < 0) return Fail(error, "no stream information", r);
  *index = av_find_best_stream(s.format, type, -1, -1, nullptr, 0);
  // A negative index is itself the FFmpeg error code, so it is passed on as one.
  if (*index < 0) return Fail(error, "no stream of the kind", *index);
  const AVCodecParameters* par = s.format->streams[*index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  s.codecs[0] = avcodec_alloc_context3(codec);
  if (codec == nullptr || s.codecs[0] == nullptr) return Fail(error, "no decoder", AVERROR_DECODER_NOT_FOUND);
  avcodec_parameters_to_context(s.codecs[0], par);
  s.codecs[0]->pkt_timebase = s.format->streams[*index]->time_base;
  r = avcodec_open2(s.codecs[0], codec, nullptr);
  return r < 0 ? Fail(error, "decoder does not open", r) : true;
}

// Feeds every packet of `index` and then the end; `take` gets each frame.
template <typename Take>
bool DecodeAll(Session& s, int index, Take take, std::string* error) {
  AVCodecContext* c = s.codecs[0];
  bool ended = false;
  while (!ended) {
    int r = av_read_frame(s.format, s.packet);
    if (r < 0) {
      // The null packet starts the drain; the loop below then collects the frames the decoder was
      // still holding before the outer loop ends.
      avcodec_send_packet(c, nullptr);
      ended = true;
    } else {
      if (s.packet->stream_index == index) avcodec_send_packet(c, s.packet);
      av_packet_unref(s.packet);
    }
    while ((r = avcodec_receive_frame(c, s.frame)) == 0) {
      // The frame is only valid during the call, so `take` copies what it keeps. Its false stops
      // the decode, and it sets the error text itself.
      const bool ok = take(s.frame);
      av_frame_unref(s.frame);
      if (!ok) return false;
    }
  }
  (void)error;
  return true;
}

}  // namespace

bool ReferencePictures(const std::string& path, std::vector<Picture>* pictures, std::string* error) {
  Session s;
  int index = -1;
  if (!OpenInput(s, path, AVMEDIA_TYPE_VIDEO, &index, error)) return false;
  pictures->clear();
  return DecodeAll(
      s, index,
      [&](AVFrame* f) {
        // Both formats have the same plane layout and differ only in value range; samples are
        // copied unconverted.
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
          *error = "not a 4:2:0 picture";
          return false;
        }
        Picture p;
        p.width = f->width;
        p.height = f->height;
        for (int plane = 0; plane < 3; ++plane) {
          // Rounded up as in FillPicture: a width of 65 has chroma rows of 33.
          const int w = plane == 0 ? f->width : (f->width + 1) / 2;
          const int h = plane == 0 ? f->height : (f->height + 1) / 2;
          p.planes[plane].resize(static_cast<size_t>(w) * h);
          // Row by row, since linesize may include padding that the packed planes leave out.
          for (int y = 0; y < h; ++y) std::memcpy(&p.planes[plane][static_cast<size_t>(y) * w], f->data[plane] + y * f->linesize[plane], w);
        }
        pictures->push_back(std::move(p));
        return true;
      },
      error);
}

std::vector<size_t> VideoPacketOffsets(const std::string& path, const std::vector<uint8_t>& bytes) {
  Session s;
  std::vector<size_t> offsets;
  if (avformat_open_input(&s.format, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(s.format, nullptr) < 0) {
    return offsets;
  }
  const int index = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  size_t from = 0;
  while (av_read_frame(s.format, s.packet) >= 0) {
    // The search compares 16 bytes, so a shorter packet gets no entry.
    if (s.packet->stream_index == index && s.packet->size >= 16) {
      // The packet's data as stored: its first bytes, after the last one found.
      const auto at = std::search(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), s.packet->data, s.packet->data + 16);
      if (at != bytes.end()) {
        from = static_cast<size_t>(at - bytes.begin());
        offsets.push_back(from);
        // The next search starts one byte past this match, so packets with equal first bytes get
        // different offsets. This relies on packets being read in the order they are stored.
        ++from;
      }
    }
    av_packet_unref(s.packet);
  }
  return offsets;
}

bool ReferenceSound(const std::string& path, int channels, int rate, std::vector<int16_t>* pcm, std::string* error) {
  Session s;
  int index = -1;
  if (!OpenInput(s, path, AVMEDIA_TYPE_AUDIO, &index, error)) return false;
  pcm->clear();
  std::vector<int16_t> scratch;
  const auto convert = [&](const uint8_t** in, int count) {
    // An upper bound per channel that includes samples the resampler still holds; swr_convert
    // returns the real count, and only that many are appended.
    const int room = swr_get_out_samples(s.resampler, count);
    if (room <= 0) return;
    scratch.resize(static_cast<size_t>(room) * channels);
    auto* out = reinterpret_cast<uint8_t*>(scratch.data());
    const int got = swr_convert(s.resampler, &out, room, in, count);
    if (got > 0) pcm->insert(pcm->end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(got) * channels);
  };
  const bool ok = DecodeAll(
      s, index,
      [&](AVFrame* f) {
        // Set up from the first decoded frame, whose layout, format and rate then hold for the
        // whole stream.
        if (s.resampler == nullptr) {
          // `convert` captures `channels` by reference, so the count resolved here also sizes its
          // buffers.
          if (channels == 0) channels = f->ch_layout.nb_channels;
          if (rate == 0) rate = f->sample_rate;
          AVChannelLayout out{};
          av_channel_layout_default(&out, channels);
          swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_S16, rate, &f->ch_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
          if (s.resampler == nullptr || swr_init(s.resampler) < 0) {
            *error = "no resampler";
            return false;
          }
        }
        convert(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        return true;
      },
      error);
  // Null input drains the samples the resampler held back. A stream that gave no frame has no
  // resampler, and `pcm` stays empty.
  if (ok && s.resampler != nullptr) convert(nullptr, 0);
  return ok;
}

}  // namespace engine::platform::testing
