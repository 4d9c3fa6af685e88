// Squeeze of a full 80x2 disk on which every other file is deleted: 127
// files, about 2500 sectors. Prints the wall time of Open, Squeeze, Close.
#include <chrono>
#include <cstdio>

#include "tests/trvol/rig.h"

using namespace tol::trdisk;

int main() {
  testing::TempDir dir;
  const std::string path = dir / "full.trd";
  auto bytes = testing::FreshImage(1);
  std::vector<unsigned> sizes;
  unsigned total = 0;
  for (unsigned i = 0; i < 127; ++i) {
    sizes.push_back(i % 3 == 0 ? 19 : 20);
    total += sizes.back();
  }
  testing::AddFiles(bytes, sizes);
  SystemImage img = testing::SystemOf(bytes);
  for (unsigned i = 0; i < 127; i += 2) img[i * kEntryBytes] = kDeletedMarker;
  testing::PutSystem(bytes, img);
  testing::WriteBytes(path, bytes);

  testing::Rig rig(path);
  const auto t0 = std::chrono::steady_clock::now();
  rig.vol->Open(0);
  rig.vol->Squeeze();
  const VolErrorCode squeezeError = rig.vol->VolError;
  rig.vol->Close(true);
  const auto t1 = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  std::printf("squeeze: 127 files, %u sectors, every other deleted: %.1f ms wall (VolErrorCode %d, close %d)\n",
              total, ms, squeezeError, rig.vol->VolError);
  return squeezeError == errOk && ms < 100.0 ? 0 : 1;
}
