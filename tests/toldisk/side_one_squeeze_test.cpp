// A squeeze of the shared disk with a deleted entry, in the containers whose side 1 carries
// head number 1: every file moves, in the sectors the disk has, to where squeezing the same
// disk as a plain .trd puts it. Slow: each moved sector rewrites the image file.
#include "tests/toldisk/side_one_samples.h"

using namespace side_one;

TEST_F(SideOneHeadsTest, SqueezeMovesEveryFileWithinTheSectorsTheDiskHas) {
  const fs::path plain = dir_ / "plain.trd";
  fs::copy_file(kData / "images" / "42-files-one-deleted.trd", plain);
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const Outcome reference = Toldisk({"squeeze", plain.string()});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Bytes squeezed = Slurp(plain);
  for (const char* image : {"42-files-one-deleted.fdi", "42-files-one-deleted.udi"}) {
    SCOPED_TRACE(image);
    const fs::path copy = Copy(image);
    const Outcome r = Toldisk({"squeeze", copy.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path trd = dir_ / "read-back.trd";
    const Outcome sectors = Shell("python3 " + Quote(kSectorReader.string()) + " " + Quote(copy.string()) + " " +
                                      Quote(trd.string()),
                                  dir_ / "reader.txt");
    ASSERT_EQ(sectors.status, 0) << sectors.out << sectors.err;
    EXPECT_NE(sectors.out.find(R"("headNumbers": {"0": [0], "1": [1]})"), std::string::npos) << sectors.out;
    EXPECT_TRUE(Slurp(trd) == squeezed) << "the disk differs from the squeezed .trd";
  }
}
