// How a frame on the GPU device grows with what it draws, beside a bare
// Vulkan loop in the same program drawing the same (bench/vulkan_loops.h):
// lit, depth-tested triangles at 1280x720, the frame submitted and waited
// for. Two series: triangles a frame in one draw of a grid over the whole
// target (10,000 to 1,000,000; 10,000,000 as ten draws of the 1,000,000
// grid), and draws a frame (100 to 100,000) splitting a 100,352-triangle
// grid into equal index ranges, nothing changed between the draws. The
// ratio column is our device's time over the bare loop's.
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "scale_table.h"
#include "vulkan_loops.h"

namespace {

using namespace engine;
using bench::DrawRange;

// Both loops over one mesh: each row's ranges drawn by each side.
struct Sides {
  bench::OurLoop ours;
  bench::BareLoop bare;
  uint32_t indexCount = 0;

  bool Start(const MeshStreams& mesh) {
    indexCount = static_cast<uint32_t>(mesh.indices.size());
    return ours.Start(mesh) && bare.Start(mesh);
  }
  void Row(scale::Table& table, long long size, const std::vector<DrawRange>& ranges, double seconds) {
    bool failed = false;
    const double ourSeconds = scale::MedianSeconds([&] { failed |= !ours.Frame(ranges); }, seconds);
    const double bareSeconds = scale::MedianSeconds([&] { failed |= !bare.Frame(ranges); }, seconds);
    if (failed) std::printf("# a frame failed at %lld\n", size);
    table.Add(size, ourSeconds, bareSeconds);
  }
};

// `draws` equal index ranges over the mesh (whole triangles each).
std::vector<DrawRange> Split(uint32_t indexCount, uint32_t draws) {
  const uint32_t each = indexCount / 3 / draws * 3;
  std::vector<DrawRange> ranges(draws);
  for (uint32_t d = 0; d < draws; ++d) ranges[d] = DrawRange{d * each, each};
  return ranges;
}

}  // namespace

int main(int argc, char** argv) {
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("render_device");
  {
    scale::Table table("render-triangles", "one draw a frame (ten at the largest)", "triangle", "triangles", "bare Vulkan loop", true);
    // Grid sides giving about 10^4, 10^5 and 10^6 triangles.
    for (int32_t side : {71, 224, 708}) {
      const std::shared_ptr<MeshStreams> mesh = bench::Grid(side);
      const long long triangles = mesh->TriangleCount();
      const bool tenTimes = side == 708 && options.Wanted(10 * triangles);
      if (!options.Wanted(triangles) && !tenTimes) continue;
      Sides sides;
      if (!sides.Start(*mesh)) {
        std::printf("# no Vulkan device\n");
        return 0;
      }
      if (options.Wanted(triangles)) sides.Row(table, triangles, {}, options.seconds);
      if (tenTimes) {
        const std::vector<DrawRange> ten(10, DrawRange{0, sides.indexCount});
        sides.Row(table, 10 * triangles, ten, options.seconds);
      }
    }
  }
  {
    // No frame budget: the triangles' own cost is past it at any count of draws.
    scale::Table table("render-draws", "100,352 triangles a frame", "draw", "draws", "bare Vulkan loop",
                       false);
    const std::shared_ptr<MeshStreams> mesh = bench::Grid(224);
    Sides sides;
    if (!sides.Start(*mesh)) return 0;
    for (uint32_t draws : {100u, 1000u, 10000u, 100000u}) {
      if (!options.Wanted(draws)) continue;
      sides.Row(table, draws, Split(sides.indexCount, draws), options.seconds);
    }
  }
  return 0;
}
