// Where a program starts: the drive and current directory for the directory it was
// started in, from the drives' roots alone.
#include <gtest/gtest.h>

#include "platform/dos/start_directory.h"

namespace tol::dos {
namespace {

// DOS text length as if every host name were its own 8.3 name.
std::size_t PlainLength(std::uint8_t, const std::vector<std::string>& below) {
  std::size_t n = 0;
  for (const auto& name : below) n += name.size() + (n > 0 ? 1 : 0);
  return n;
}

TEST(StartDirectory, PlacementTable) {
  const std::string deep = "/" + std::string(30, 'a') + "/" + std::string(31, 'b') + "/c";  // 30 + 1 + 31 + 1 + 1
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::string>> roots;
    std::string start;
    std::uint8_t drive;
    std::vector<std::string> current;
    std::string newRoot;
  } cases[] = {
      {"below the host root", {{2, "/"}}, "/home/u/work", 2, {"home", "u", "work"}, ""},
      {"the deepest root wins", {{2, "/"}, {3, "/home/u"}}, "/home/u/work", 3, {"work"}, ""},
      {"deepest also when it has the later letter", {{2, "/home/u"}, {7, "/home/u/work"}}, "/home/u/work/x", 7, {"x"}, ""},
      {"the root itself", {{2, "/srv"}}, "/srv", 2, {}, ""},
      {"a root given with a trailing slash", {{2, "/srv/"}}, "/srv/x", 2, {"x"}, ""},
      {"equal roots: the first letter", {{4, "/a"}, {2, "/a"}}, "/a/b", 2, {"b"}, ""},
      {"outside every root: the first free letter", {{2, "/srv"}}, "/home/u", 3, {}, "/home/u"},
      {"a name prefix is no parent", {{2, "/home/us"}}, "/home/user", 3, {}, "/home/user"},
      {"too long for a DOS path: a letter of its own", {{2, "/"}}, deep, 3, {}, deep},
      {"62 characters still fit", {{2, "/"}}, "/" + std::string(62, 'd'), 2, {std::string(62, 'd')}, ""},
      {"63 do not", {{2, "/"}, {3, "/x"}}, "/" + std::string(63, 'd'), 4, {}, "/" + std::string(63, 'd')},
      {"no drives at all: C:", {}, "/home/u", 2, {}, "/home/u"},
  };
  for (const auto& c : cases) {
    std::array<std::string, kDriveCount> roots;
    for (const auto& [d, r] : c.roots) roots[d] = r;
    const StartPlace place = PlaceStart(roots, c.start, PlainLength);
    EXPECT_EQ(place.drive, c.drive) << c.what;
    EXPECT_EQ(place.current, c.current) << c.what;
    EXPECT_EQ(place.newRoot, c.newRoot) << c.what;
  }
}

TEST(StartDirectory, EveryLetterTakenFallsBackToTheFirstMappedOne) {
  std::array<std::string, kDriveCount> roots;
  for (std::uint8_t d = kDriveC; d < kDriveCount; ++d) roots[d] = "/mnt/" + std::string(1, static_cast<char>('a' + d));
  const StartPlace outside = PlaceStart(roots, "/home/u", PlainLength);
  EXPECT_EQ(outside.drive, kDriveC);
  EXPECT_TRUE(outside.current.empty());
  EXPECT_TRUE(outside.newRoot.empty());
  // The length is asked of the drive that holds the start directory.
  std::uint8_t asked = 0;
  const StartPlace inside = PlaceStart(roots, "/mnt/f/x", [&](std::uint8_t d, const std::vector<std::string>& b) {
    asked = d;
    return PlainLength(d, b);
  });
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(inside.drive, 5);
  EXPECT_EQ(inside.current, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tol::dos
