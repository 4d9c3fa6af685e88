// A directory's 8.3 names kept across one name more or one fewer: after every change the
// table holds exactly what naming the whole directory again gives, and when it says that
// only the changed name moved, every other name kept its DOS name.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/names.h"

namespace tol::dos {
namespace {

using Change = DosNameTable::Change;

std::vector<std::string> Sorted(std::set<std::string> names) { return {names.begin(), names.end()}; }

// The table against a whole naming of `names`; `before` the entries ahead of the change.
void ExpectAsWholeNaming(const DosNameTable& table, const std::set<std::string>& names,
                         const std::vector<NamedEntry>& before, const std::string& changed, Change change,
                         const std::string& what) {
  const std::vector<NamedEntry> whole = AssignDosNames(Sorted(names));
  ASSERT_EQ(table.Entries().size(), whole.size()) << what;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(table.Entries()[i].hostName, whole[i].hostName) << what;
    EXPECT_EQ(table.Entries()[i].dosName, whole[i].dosName) << what << ": " << whole[i].hostName;
    const NamedEntry* byDos = table.FindDos(whole[i].dosName);
    ASSERT_NE(byDos, nullptr) << what << ": " << whole[i].dosName;
    EXPECT_EQ(byDos->hostName, whole[i].hostName) << what;
  }
  if (change != Change::one) return;
  for (const NamedEntry& old : before) {
    if (old.hostName == changed) continue;
    const NamedEntry* now = table.FindHost(old.hostName);
    ASSERT_NE(now, nullptr) << what << ": " << old.hostName;
    EXPECT_EQ(now->dosName, old.dosName) << what << ": " << old.hostName << " moved";
  }
}

// Ten aliases each of the stems ABCDEF.TXT and ABCDEX.TXT: the tenth of the first is
// ABCDE~10.TXT, so the tenth of the second passes over it to ABCDE~11.TXT.
std::vector<std::string> TwoStemsOfTen() {
  std::vector<std::string> names;
  for (const char* stem : {"abcdefgh", "abcdexyz"})
    for (int i = 1; i <= 10; ++i) names.push_back(stem + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  return names;
}

struct Case {
  const char* what;
  std::vector<std::string> names;
  std::string added;    // empty: none
  std::string removed;  // empty: none
  Change expected;
};

TEST(DosNameTable, OneNameMoreOrFewerEndsAsTheWholeNaming) {
  const std::vector<std::string> stem = {"Long name b.txt", "Long name c.txt", "plain.txt"};
  const Case cases[] = {
      {"a plain name nobody holds", stem, "NEW.TXT", "", Change::one},
      {"a lower-case plain name", stem, "new.txt", "", Change::one},
      {"a long name after its stem's aliases", stem, "Long name d.txt", "", Change::one},
      {"a long name before its stem's aliases moves them", stem, "Long name a.txt", "", Change::all},
      {"a long name of a new stem", stem, "Another long one.dat", "", Change::one},
      {"a case variant after the plain holder", {"README.TXT"}, "readme.txt", "", Change::one},
      {"a case variant before the plain holder takes the name", {"readme.txt"}, "README.TXT", "", Change::all},
      {"a plain name an alias holds", stem, "LONGNA~1.TXT", "", Change::all},
      {"a plain name like a later alias", stem, "LONGNA~3.TXT", "", Change::one},
      {"an alias number past a plain name of its form", {"LONGNA~2.TXT", "Long name a.txt"}, "Long name b.txt", "",
       Change::one},
      {"the tenth alias shortens the base",
       {"Long name 1.txt", "Long name 2.txt", "Long name 3.txt", "Long name 4.txt", "Long name 5.txt",
        "Long name 6.txt", "Long name 7.txt", "Long name 8.txt", "Long name 9.txt"},
       "Long name x.txt", "", Change::one},
      {"a name already there", stem, "plain.txt", "", Change::none},
      {"a name that sorts first and has no plain form", stem, ".hidden", "", Change::one},
      {"the last alias of its stem", stem, "", "Long name c.txt", Change::one},
      {"an alias before another of its stem moves it", stem, "", "Long name b.txt", Change::all},
      {"a plain name", stem, "", "plain.txt", Change::one},
      {"a plain name a case variant waits for", {"README.TXT", "readme.txt"}, "", "README.TXT", Change::all},
      {"the case variant's alias", {"README.TXT", "readme.txt"}, "", "readme.txt", Change::one},
      {"a plain name that looks like an alias", {"LONGNA~1.TXT", "Long name a.txt"}, "", "LONGNA~1.TXT",
       Change::all},
      {"an alias another stem passed over", TwoStemsOfTen(), "", "abcdefgh10.txt", Change::all},
      {"the same alias from another stem", TwoStemsOfTen(), "abcdexyz11.txt", "", Change::one},
      {"a name that is not there", stem, "", "absent.txt", Change::none},
  };
  for (const Case& c : cases) {
    DosNameTable table(c.names);
    const std::vector<NamedEntry> before = table.Entries();
    std::set<std::string> names(c.names.begin(), c.names.end());
    Change change;
    std::string changed;
    if (!c.added.empty()) {
      change = table.Insert(c.added);
      names.insert(c.added);
      changed = c.added;
    } else {
      change = table.Erase(c.removed);
      names.erase(c.removed);
      changed = c.removed;
    }
    EXPECT_EQ(change, c.expected) << c.what;
    ExpectAsWholeNaming(table, names, before, changed, change, c.what);
  }
}

// Names drawn from a few stems that collide with each other, with plain names shaped like
// their aliases and case variants, added and removed at random.
TEST(DosNameTable, RandomChangesEndAsTheWholeNaming) {
  const std::vector<std::string> pool = {
      "Long name a.txt", "Long name b.txt", "Long name c.txt", "Long name d.txt", "Long name e.txt",
      "LONGNA~1.TXT",    "LONGNA~2.TXT",    "longna~3.txt",    "LONGN~10.TXT",    "Longname.txt",
      "LONGNAME.TXT",    "longname.txt",    "readme",          "README",          "ReadMe",
      "abcdefgh1.txt",   "abcdefgh2.txt",   "abcdefgh3.txt",   "abcdefgh4.txt",   "abcdefgh5.txt",
      "abcdefgh6.txt",   "abcdefgh7.txt",   "abcdefgh8.txt",   "abcdefgh9.txt",   "abcdefgh10.txt",
      "abcdeX long.txt", "ABCDE~10.TXT",    "abcde.txt.bak",   ".profile",        "name.",
      "x.tar.gz",        "XTAR~1.GZ",       "a b",             "AB",              "caf\xC3\xA9.txt",
  };
  std::mt19937 random(20);
  int patched = 0;
  for (int run = 0; run < 40; ++run) {
    std::set<std::string> names;
    for (const std::string& n : pool)
      if (random() % 2 == 0) names.insert(n);
    DosNameTable table(Sorted(names));
    for (int step = 0; step < 60; ++step) {
      const std::string& name = pool[random() % pool.size()];
      const std::vector<NamedEntry> before = table.Entries();
      const bool add = names.count(name) == 0;
      const Change change = add ? table.Insert(name) : table.Erase(name);
      if (add) {
        names.insert(name);
      } else {
        names.erase(name);
      }
      EXPECT_NE(change, Change::none);
      if (change == Change::one) ++patched;
      ExpectAsWholeNaming(table, names, before, name, change,
                          (add ? "adding " : "removing ") + name + " (run " + std::to_string(run) + ")");
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(patched, 0);
}

}  // namespace
}  // namespace tol::dos
