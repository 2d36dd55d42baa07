#pragma once
// Shared by the scale programs, each of which runs one kind of work at
// growing sizes. A Table prints one series: a header line, one row per size
// (the median time of one run of the work, the time per item, and the
// peer's time and our ratio to it where a peer does the same work), then the
// growth exponent fitted over the sizes: the least-squares slope of log time
// over log size (1 is linear; below 1 the fixed cost still dominates). Where
// the work belongs in one frame, the size at which the fitted curve reaches
// the 16.7 ms frame budget follows.
//
// The lines are for people and for scripts/plot-scale.py alike:
//   == <kind> | <series> | peer=<name or -> | budget=<ms or ->
//   <size> <ours ms> <ns per item> <peer ms or -> <ratio or ->
//   exponent ours <e> [peer <e>, over the sizes the peer ran]
//
// Options every program takes: --max-size=N (leave out the larger sizes,
// for a quick check), --min-size=N (leave out the smaller ones, to count
// one size's instructions) and --seconds=S (the time spent measuring each size
// and side, 0.3 s unless given).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace engine::scale {

constexpr double FrameBudgetMs = 1000.0 / 60.0;

struct Options {
  long long maxSize = 0;  // 0: every size
  long long minSize = 0;
  double seconds = 0.3;

  bool Wanted(long long size) const { return (maxSize <= 0 || size <= maxSize) && size >= minSize; }
};

inline Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--max-size=", 11) == 0) options.maxSize = std::atoll(argv[i] + 11);
    if (std::strncmp(argv[i], "--min-size=", 11) == 0) options.minSize = std::atoll(argv[i] + 11);
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) options.seconds = std::max(0.01, std::atof(argv[i] + 10));
  }
  return options;
}

// The machine the figures come from: its processors and load when the
// program started, which says how far the figures can be trusted.
inline void PrintMachine(const char* program) {
  double load[3] = {0, 0, 0};
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
    std::fclose(file);
  }
  std::printf("# %s: %u processors, load average %.2f %.2f %.2f\n", program, std::thread::hardware_concurrency(),
              load[0], load[1], load[2]);
}

// One timed run of `work`, its seconds added to `samples` and `spent`.
inline void TimeOnce(const std::function<void()>& work, std::vector<double>* samples, double* spent) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  work();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  samples->push_back(took);
  *spent += took;
}

inline double MedianOf(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

// Seconds of one run of `work`: after one untimed run, the median of runs
// repeated for `seconds` (at least 3 and at most 1,000 of them). `before`
// runs untimed ahead of each run (the work's own preparation).
inline double MedianSeconds(const std::function<void()>& work, double seconds,
                            const std::function<void()>& before = nullptr) {
  if (before) before();
  work();
  std::vector<double> samples;
  double spent = 0.0;
  while (samples.size() < 3 || (spent < seconds && samples.size() < 1000)) {
    if (before) before();
    TimeOnce(work, &samples, &spent);
  }
  return MedianOf(samples);
}

// Two works timed in turn (a, b, a, b, ...) for at least `seconds` in all,
// so that a change of the machine's load falls on both alike; the median
// of each.
inline void MedianSecondsInTurn(const std::function<void()>& a, const std::function<void()>& b, double seconds,
                                double* aMedian, double* bMedian) {
  a();
  b();
  std::vector<double> as, bs;
  double spent = 0.0;
  while (as.size() < 3 || (spent < 2.0 * seconds && as.size() < 1000)) {
    TimeOnce(a, &as, &spent);
    TimeOnce(b, &bs, &spent);
  }
  *aMedian = MedianOf(as);
  *bMedian = MedianOf(bs);
}

// The least-squares slope of log y over log x; 0 with fewer than two points.
inline double FitExponent(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double lx = std::log(x[i]);
    const double ly = std::log(y[i]);
    sx += lx;
    sy += ly;
    sxx += lx * lx;
    sxy += lx * ly;
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  return d != 0.0 ? (static_cast<double>(n) * sxy - sx * sy) / d : 0.0;
}

class Table {
 public:
  // `item` and `items` name what is counted ("entity", "entities"); `peer`
  // is null where no peer does the same work.
  Table(const char* kind, const std::string& series, const char* item, const char* items, const char* peer,
        bool frameBudget)
      : item_(item), items_(items), hasPeer_(peer != nullptr), budget_(frameBudget) {
    std::printf("== %s | %s | peer=%s | budget=", kind, series.c_str(), peer != nullptr ? peer : "-");
    if (budget_) {
      std::printf("%.1f\n", FrameBudgetMs);
    } else {
      std::printf("-\n");
    }
    char perItem[32];
    std::snprintf(perItem, sizeof(perItem), "ns/%s", item_);
    std::printf("%10s %12s %12s %12s %8s\n", "size", "ours ms", perItem, "peer ms", "ratio");
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // One size's row; `peerSeconds` below 0 where the peer did not run.
  void Add(long long size, double seconds, double peerSeconds = -1.0) {
    sizes_.push_back(static_cast<double>(size));
    ours_.push_back(seconds);
    std::printf("%10lld %12.4g %12.4g", size, seconds * 1e3, seconds * 1e9 / static_cast<double>(size));
    if (peerSeconds > 0.0) {
      peerSizes_.push_back(static_cast<double>(size));
      peer_.push_back(peerSeconds);
      std::printf(" %12.4g %8.2f\n", peerSeconds * 1e3, seconds / peerSeconds);
    } else {
      std::printf(" %12s %8s\n", "-", "-");
    }
    std::fflush(stdout);
  }

  ~Table() {
    if (sizes_.size() >= 2) {
      std::printf("exponent ours %.3f", FitExponent(sizes_, ours_));
      // The peer's over the sizes it ran (some hold only the smaller ones).
      if (hasPeer_ && peer_.size() >= 2) std::printf(" peer %.3f", FitExponent(peerSizes_, peer_));
      std::printf("\n");
      if (budget_) PrintBudgetCrossing();
    } else {
      std::printf("exponent - (fewer than two sizes)\n");
    }
    std::printf("\n");
    std::fflush(stdout);
  }

 private:
  // Where the power law fitted to our times reaches the frame budget.
  void PrintBudgetCrossing() const {
    const double e = FitExponent(sizes_, ours_);
    if (e <= 0.0) return;
    // log t = e log n + c, with c from the means of the logs.
    double mx = 0, my = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) {
      mx += std::log(sizes_[i]);
      my += std::log(ours_[i]);
    }
    mx /= static_cast<double>(sizes_.size());
    my /= static_cast<double>(sizes_.size());
    const double n = std::exp((std::log(FrameBudgetMs / 1e3) - my) / e + mx);
    std::printf("budget %.1f ms reached at about %.3g %s (fitted)\n", FrameBudgetMs, n, items_);
  }

  const char* item_;
  const char* items_;
  bool hasPeer_;
  bool budget_;
  std::vector<double> sizes_;
  std::vector<double> ours_;
  std::vector<double> peerSizes_;
  std::vector<double> peer_;
};

}  // namespace engine::scale
