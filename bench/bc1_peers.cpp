// BC1 beside the peer encoders on photographs, in one program: ours at
// effort 1 (EncodeBc1Blocks without settings) and effort 2, the colour half
// of our BC3, NVTT at its fastest quality, libsquish's range fit and cluster
// fit. Every encoder runs on one thread; each row gives the PSNR over red,
// green and blue of the blocks decoded by our decoder, and the median time
// of the rounds.
//
// The photographs are binary PPM files read from a folder at run time
// (--photos=DIR, default build/photos); scripts/bench-photos.py writes them
// from the sample images of Debian's SciPy and scikit-image packages. With
// none found the program says so and exits without a table.
//   build/release/bench/bench_bc1_peers [--photos=DIR] [--rounds=N]
#include <nvtt/nvtt.h>
#include <squish.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "codecs/texture/texture_compress.h"

namespace {

using engine::RgbaImage;

// Reads a binary PPM (P6, maxval 255); an empty image for anything else.
// The sides are bounded before the pixels are sized from them.
RgbaImage ReadPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || width < 4 || height < 4 || width > 16384 || height > 16384) {
    return {};
  }
  in.get();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return {};
  // Whole blocks only, so that every encoder sees the same pixels.
  RgbaImage image(width - width % 4, height - height % 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* s = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      uint8_t* d = image.At(x, y);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
  return image;
}

struct NvttSink : nvtt::OutputHandler {
  std::vector<uint8_t>* out = nullptr;
  size_t at = 0;
  void beginImage(int, int, int, int, int, int) override { at = 0; }
  bool writeData(const void* data, int size) override {
    const size_t n = std::min(static_cast<size_t>(size), out->size() - at);
    std::memcpy(out->data() + at, data, n);
    at += n;
    return true;
  }
};

struct Row {
  const char* name;
  // Encodes the image into `blocks` (8 bytes a block, or 16 for BC3).
  std::function<void(const RgbaImage&, std::vector<uint8_t>&)> encode;
  engine::BlockFormat format;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "build/photos";
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--photos=", 0) == 0) folder = a.substr(9);
    if (a.rfind("--rounds=", 0) == 0) rounds = std::clamp(std::atoi(a.c_str() + 9), 1, 100);
  }
  std::vector<std::pair<std::string, RgbaImage>> photos;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".ppm") continue;
      RgbaImage image = ReadPpm(entry.path());
      if (image.width > 0) photos.emplace_back(entry.path().stem().string(), std::move(image));
    }
  }
  if (photos.empty()) {
    std::printf("no photographs (*.ppm) in %s: nothing measured (scripts/bench-photos.py writes them)\n",
                folder.c_str());
    return 0;
  }
  std::sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  engine::Bc1Options effort2;
  engine::SetBc1Effort2(&effort2);
  nvtt::Compressor nvttCompressor;
  nvttCompressor.enableCudaAcceleration(false);
  // libsquish one block at a time on this thread: Debian's CompressImage
  // runs its blocks on OpenMP threads (and stopped on a double free here).
  // Gathering each block's 16 pixels is part of its time, as the fetch is of ours.
  const auto squishRow = [](int flags) {
    return [flags](const RgbaImage& image, std::vector<uint8_t>& blocks) {
      uint8_t pixels[64];
      uint8_t* out = blocks.data();
      for (int by = 0; by < image.height / 4; ++by) {
        for (int bx = 0; bx < image.width / 4; ++bx) {
          for (int r = 0; r < 4; ++r) std::memcpy(pixels + 16 * r, image.At(4 * bx, 4 * by + r), 16);
          squish::Compress(pixels, out, squish::kDxt1 | flags);
          out += 8;
        }
      }
    };
  };
  const Row rows[] = {
      {"ours, effort 1",
       [](const RgbaImage& image, std::vector<uint8_t>& blocks) {
         const engine::TextureSurface s = image.Surface();
         engine::EncodeBc1Blocks(&s, blocks.data());
       },
       engine::BlockFormat::Bc1},
      {"ours, effort 2",
       [&effort2](const RgbaImage& image, std::vector<uint8_t>& blocks) {
         const engine::TextureSurface s = image.Surface();
         engine::EncodeBc1Blocks(&s, blocks.data(), &effort2);
       },
       engine::BlockFormat::Bc1},
      {"ours, BC3 (colour dB)",
       [](const RgbaImage& image, std::vector<uint8_t>& blocks) {
         const engine::TextureSurface s = image.Surface();
         engine::EncodeBc3Blocks(&s, blocks.data());
       },
       engine::BlockFormat::Bc3},
      {"NVTT fastest",
       [&nvttCompressor](const RgbaImage& image, std::vector<uint8_t>& blocks) {
         // NVTT takes blue, green, red, alpha; the swizzle is left out of its time.
         static thread_local std::vector<uint8_t> bgra;
         static thread_local const RgbaImage* swizzled = nullptr;
         if (swizzled != &image || bgra.size() != image.rgba.size()) {
           bgra = image.rgba;
           for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
           swizzled = &image;
         }
         nvtt::InputOptions input;
         input.setTextureLayout(nvtt::TextureType_2D, image.width, image.height);
         input.setFormat(nvtt::InputFormat_BGRA_8UB);
         input.setMipmapGeneration(false);
         input.setMipmapData(bgra.data(), image.width, image.height);
         nvtt::CompressionOptions compression;
         compression.setFormat(nvtt::Format_BC1);
         compression.setQuality(nvtt::Quality_Fastest);
         NvttSink sink;
         sink.out = &blocks;
         nvtt::OutputOptions output;
         output.setOutputHeader(false);
         output.setOutputHandler(&sink);
         nvttCompressor.process(input, compression, output);
       },
       engine::BlockFormat::Bc1},
      {"libsquish range fit", squishRow(squish::kColourRangeFit), engine::BlockFormat::Bc1},
      {"libsquish cluster fit", squishRow(squish::kColourClusterFit), engine::BlockFormat::Bc1},
  };
  constexpr int kRows = sizeof(rows) / sizeof(rows[0]);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("BC1 on %zu photographs from %s, %d rounds each (median), one thread; load average %.1f %.1f %.1f\n",
              photos.size(), folder.c_str(), rounds, load[0], load[1], load[2]);
  std::printf("%-18s %-22s %8s %10s %9s %12s\n", "photograph", "encoder", "dB", "ms", "cpu/wall", "vs NVTT");
  double sumDb[kRows] = {}, sumMs[kRows] = {};
  for (const auto& [name, image] : photos) {
    double nvttDb = 0, nvttMs = 0;
    double db[kRows], ms[kRows], cpuShare[kRows];
    for (int r = 0; r < kRows; ++r) {
      const int blockBytes = rows[r].format == engine::BlockFormat::Bc3 ? 16 : 8;
      std::vector<uint8_t> blocks(static_cast<size_t>(image.width / 4) * (image.height / 4) * blockBytes);
      rows[r].encode(image, blocks);  // warm-up, also the blocks measured
      std::vector<double> times;
      double cpu = 0, wall = 0;
      for (int k = 0; k < rounds; ++k) {
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        rows[r].encode(image, blocks);
        const double s = Seconds(std::chrono::steady_clock::now() - t0);
        cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        wall += s;
        times.push_back(s);
      }
      std::sort(times.begin(), times.end());
      ms[r] = times[times.size() / 2] * 1e3;
      cpuShare[r] = wall > 0 ? cpu / wall : 0;
      const RgbaImage decoded = engine::DecodeRgbaImage(blocks, image.width, image.height, rows[r].format);
      db[r] = engine::RgbaPsnr(image, decoded, 0, 3);
      if (std::strcmp(rows[r].name, "NVTT fastest") == 0) {
        nvttDb = db[r];
        nvttMs = ms[r];
      }
    }
    for (int r = 0; r < kRows; ++r) {
      std::printf("%-18s %-22s %8.2f %10.2f %9.2f   %+5.2f dB %5.2fx\n", name.c_str(), rows[r].name, db[r], ms[r],
                  cpuShare[r], db[r] - nvttDb, nvttMs > 0 ? ms[r] / nvttMs : 0.0);
      sumDb[r] += db[r];
      sumMs[r] += ms[r];
    }
  }
  std::printf("mean over the photographs:\n");
  for (int r = 0; r < kRows; ++r) {
    std::printf("%-18s %-22s %8.2f %10.2f\n", "", rows[r].name, sumDb[r] / photos.size(), sumMs[r] / photos.size());
  }
  getloadavg(load, 3);
  std::printf("load average at the end %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  return 0;
}
