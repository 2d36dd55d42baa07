/*
 * Decodes a video file from its start up to one wanted picture, and scores how close a drawn RGBA
 * picture comes to such an RGB24 one. The decode keeps no state between calls, so each call opens
 * the file again and frees all it made. The score pairs pixels by index alone, so both pictures
 * need the same width and tightly packed rows.
 */
#pragma once
// The sample videos' pictures as FFmpeg decodes them, for the tests that
// look for a video's frame in what was drawn.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace engine::testing {

// The sample video's picture `n` (1-based, in presentation order) as
// FFmpeg decodes it, converted to RGB24 by its scaler; empty on failure.
inline std::vector<uint8_t> ReferencePicture(const std::string& path, int32_t n, int32_t* width, int32_t* height) {
  // Stays empty until the picture is found, so it serves as the loops' condition and as the
  // failure result; width and height are written only on success.
  std::vector<uint8_t> rgb;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return rgb;
  const AVCodec* codec = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                         : -1;
  AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context != nullptr && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(context, codec, nullptr) >= 0) {
    int32_t seen = 0;
    bool flushing = false;
    while (rgb.empty()) {
      if (!flushing) {
        const int read = av_read_frame(format, packet);
        if (read < 0) {
          flushing = true;
          // A null packet starts draining: the decoder then hands out the frames it still held
          // back.
          avcodec_send_packet(context, nullptr);
        } else {
          if (packet->stream_index == stream) avcodec_send_packet(context, packet);
          av_packet_unref(packet);
        }
      }
      int got;
      while (rgb.empty() && (got = avcodec_receive_frame(context, frame)) == 0) {
        // With n = 3 two frames are skipped; an n below 1 matches none and the file is read to its
        // end.
        if (++seen != n) continue;
        *width = frame->width;
        *height = frame->height;
        SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            frame->width, frame->height, AV_PIX_FMT_RGB24,
                                            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                            nullptr);
        rgb.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 3);
        uint8_t* planes[1] = {rgb.data()};
        const int pitches[1] = {frame->width * 3};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        sws_freeContext(scaler);
      }
      // The drain above took the last frames, so n lies past the end.
      if (flushing && rgb.empty()) break;
    }
  }
  // Failed setups also come here; the context may be null, which its free call accepts.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return rgb;
}

// Alpha is ignored. rgb must not be empty, and rgba needs four bytes for each of its pixels.
inline double Psnr(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& rgb) {
  double sum = 0;
  const size_t pixels = rgb.size() / 3;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(rgba[i * 4 + c]) - static_cast<double>(rgb[i * 3 + c]);
      sum += d * d;
    }
  }
  const double mse = sum / static_cast<double>(pixels * 3);
  // Equal pictures would divide by zero, so they score 99. A difference of 5 in every channel
  // gives mse 25 and about 34.2 dB.
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace engine::testing
