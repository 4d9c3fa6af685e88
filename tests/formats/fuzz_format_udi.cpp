// Arbitrary bytes as a .udi image file.
#include "tests/formats/fuzz_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tol::floppy::formats::FuzzOneImage(tol::floppy::formats::ImageFormat::Udi, data, size);
}
