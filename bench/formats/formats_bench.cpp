// Opening an image file of each sample and writing it back after a change of
// one sector (the whole file for every format but TRD, which patches in
// place), as a program does with a disk in a drive. Also decode and encode
// alone, without the host file. Target: open and write back under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/floppy/formats/image_format.h"
#include "platform/floppy/image_file.h"

namespace {

namespace fs = std::filesystem;
namespace ff = tol::floppy::formats;

const fs::path kTrdos = fs::path(TOL_TESTDATA) / "trdos";

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites the first sector of the first formatted track with its own data.
bool TouchOneSector(tol::floppy::Disk& disk) {
  for (unsigned c = 0; c < disk.cylinders(); ++c)
    for (unsigned h = 0; h < tol::floppy::Disk::kSides; ++h) {
      const tol::floppy::Track* t = disk.track(c, h);
      for (size_t i = 0; i < t->sectors.size(); ++i)
        if (!t->sectors[i].idCrcError && !t->sectors[i].noDataMark && !t->sectors[i].deleted)
          return disk.WriteSector(c, h, static_cast<unsigned>(i), t->sectors[i].data, false);
    }
  return false;
}

void OpenAndWriteBack(benchmark::State& state, fs::path sample) {
  const fs::path dir = fs::temp_directory_path() / ("tol-formats-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / sample.filename();
  fs::copy_file(sample, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  if (ff::DetectFormat(ReadFile(copy), copy.string()) == ff::ImageFormat::Fdi) {
    // The made FDI samples carry the write-protect flag: clear it in the copy.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(3);
    f.put(0);
  }
  for (auto _ : state) {
    auto image = tol::floppy::ImageFile::Open(copy.string());
    if (!image->disk().writeProtected() && !TouchOneSector(image->disk())) {
      state.SkipWithError(("write back failed: " + image->lastError()).c_str());
      break;
    }
    image.reset();   // flushes
  }
  fs::remove_all(dir);
}

void DecodeAndEncode(benchmark::State& state, fs::path sample) {
  const std::vector<uint8_t> bytes = ReadFile(sample);
  const ff::ImageFormat format = ff::DetectFormat(bytes, sample.string());
  const ff::ImageFormat out = ff::Writable(format) ? format : ff::ImageFormat::Trd;
  for (auto _ : state) {
    tol::floppy::DiskImage image;
    std::string why;
    if (!ff::Decode(format, bytes, image, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    std::vector<uint8_t> written;
    ff::Encode(out, *image.disk, image.geometry, written, why);
    benchmark::DoNotOptimize(written.data());
  }
}

const int kRegistered = [] {
  std::vector<fs::path> samples;
  if (fs::exists(kTrdos / "formats"))
    for (const auto& e : fs::directory_iterator(kTrdos / "formats"))
      if (e.path().extension() != ".txt" && e.path().extension() != ".md") samples.push_back(e.path());
  samples.push_back(kTrdos / "images" / "zxword.trd");
  std::sort(samples.begin(), samples.end());
  for (const fs::path& s : samples) {
    if (!fs::exists(s)) continue;
    const std::string name = s.filename().string();
    if (name == "beta128-empty.udi") continue;   // refused: more cylinders than a drive reaches
    benchmark::RegisterBenchmark(("OpenAndWriteBack/" + name).c_str(), OpenAndWriteBack, s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeAndEncode/" + name).c_str(), DecodeAndEncode, s)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
