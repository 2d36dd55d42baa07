// A model's 64 MB of streamed data loaded by name through the resource
// loads and the file service (a listener added, the read started by a tick
// and finished on the service's thread, the data moved into the resource,
// then dropped again), beside a plain pread of the same range into a fresh
// buffer. The streamed load should reach 90% of the plain read's rate.
// Both read from the page cache after the first pass.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"
#include "engine/log.h"

namespace {

using namespace engine;

constexpr size_t kStreamedBytes = size_t(64) << 20;

struct StreamFixture {
  StreamFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "resource-stream-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    std::vector<uint8_t> streamed(kStreamedBytes);
    for (size_t i = 0; i < streamed.size(); ++i) streamed[i] = static_cast<uint8_t>(i * 31);
    ok = WriteModelFile(folder + "/big.mdl", {std::move(streamed), std::vector<uint8_t>(64, 1)}, {0});
    ModelResource probe;
    std::string why;
    ok = ok && ReadModelFile(folder + "/big.mdl", &probe, &why);
    if (ok) offset = probe.chunkTable[0].offset;
  }
  ~StreamFixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  uint64_t offset = 0;
  bool ok = false;
};

StreamFixture& Fixture() {
  static StreamFixture fixture;
  return fixture;
}

void BM_StreamedLoadByName(benchmark::State& state) {
  StreamFixture& f = Fixture();
  if (!f.ok) return state.SkipWithError("the model file could not be written");
  PackageFileSystem package(f.folder);
  ModelFileStore store(&package);
  SetModelFileStore(&store);
  FileService files;
  ResourceLoadRegistry registry(&FindModelFileResource, &files);
  for (auto _ : state) {
    ListenerRef listener = registry.AddListener("big");
    registry.Tick();
    registry.WaitForLoads();
    if (listener->future->State() != FutureState::Resolved) return state.SkipWithError("the load failed");
    benchmark::DoNotOptimize(listener->future->Value()->residentBytes.data());
    listener->Detach();
    registry.Flush();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStreamedBytes));
  SetModelFileStore(nullptr);
}
BENCHMARK(BM_StreamedLoadByName)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPread(benchmark::State& state) {
  StreamFixture& f = Fixture();
  if (!f.ok) return state.SkipWithError("the model file could not be written");
  const std::string path = f.folder + "/big.mdl";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> bytes(kStreamedBytes);
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(f.offset + got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStreamedBytes));
}
BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
