// The whole program in-process on a headless screen, its PC-DOS panel in a directory of
// many files (20 000 by default) that nobody has changed for a second: the time from a
// key to the program's next wait for a key, for F4 (the reread), F5 on a PC file (up to its dialog), a
// rename (F6) and a delete (F8) from the key that confirms them to the panel reread, and
// a copy from the TR-DOS panel into that directory (from the Enter that confirms the name
// to the panels redrawn). Prints the median and the fastest of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/headless_backend.h"
#include "platform/console/keys.h"
#include "platform/dos/environment.h"
#include "platform/dos/program_frame.h"
#include "tolvar/program.h"

namespace fs = std::filesystem;
namespace con = tol::console;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;

struct Measure {
  const char* what;
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  char templ[] = "/tmp/tolvar-keys-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  const fs::path root = templ;
  const fs::path pc = root / "c";
  fs::create_directories(pc);
  // An archive file that sorts first (the cursor bar starts on it), then the crowd.
  {
    std::vector<unsigned char> a(17 + 256, 0);
    const char head[] = "bench   C";
    std::copy(head, head + 9, a.begin());
    a[11] = 1;   // length 256
    a[14] = 1;   // data size 256
    unsigned sum = 0;
    for (unsigned i = 0; i < 15; ++i) sum += 257u * a[i] + i;
    a[15] = static_cast<unsigned char>(sum);
    a[16] = static_cast<unsigned char>(sum >> 8);
    std::ofstream(pc / "A.$C", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
  }
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 4 == 0 ? "Long file name %05d.text" : "F%05d.DAT", i);
    std::ofstream(pc / name) << i;
  }
  fs::copy_file(TOL_DEMO_DISK, root / "demo.trd");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a directory nobody is changing

  tol::config::EnvMap env;
  env["TOLVAR_C"] = pc.string();
  env["TOLVAR_A"] = (root / "demo.trd").string();
  std::vector<std::string> problems;
  const tol::config::Config config = tol::config::ParseConfig(env, pc.string(), problems);

  Measure f4{"F4: the PC-DOS panel reread", {}}, f5{"F5 on a PC file, to its dialog", {}}, f6{"F6, new name, Enter: renamed, reread", {}},
      f8{"F8, y: deleted, reread", {}}, copy{"F5 on TR-DOS, Enter: copied, reread", {}};
  std::deque<std::function<void(con::HeadlessBackend&)>> script;
  Clock::time_point started;
  Measure* timing = nullptr;
  auto step = [&](std::function<void(con::HeadlessBackend&)> f) { script.push_back(std::move(f)); };
  auto press = [&](Measure* m, std::vector<con::Key> keys) {
    step([&, m, keys](con::HeadlessBackend& b) {
      timing = m;
      started = Clock::now();
      for (const con::Key& k : keys) b.FeedKey(k);
    });
  };
  const con::Key esc = con::CharKey(con::keyEscape), enter = con::CharKey(con::keyEnter);
  auto fn = [](int n) { return con::ExtendedKey(static_cast<std::uint8_t>(con::scanF1 + n - 1)); };
  auto text = [](const std::string& t) {
    std::vector<con::Key> keys;
    for (char c : t) keys.push_back(con::CharKey(static_cast<std::uint8_t>(c)));
    keys.push_back(con::CharKey(con::keyEnter));
    return keys;
  };
  // The directory as a user meets it: nobody has changed it for a while, the panel shows it.
  auto settle = [&] {
    step([](con::HeadlessBackend&) { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); });
    press(nullptr, {fn(4)});
  };
  press(nullptr, {con::CharKey(con::keyTab)});  // to the PC-DOS panel, on A.$C
  for (int r = 0; r < kRounds; ++r) press(&f4, {fn(4)});
  for (int r = 0; r < kRounds; ++r) {
    press(&f5, {fn(5)});
    press(nullptr, {esc});
  }
  for (int r = 0; r < kRounds; ++r) {
    settle();
    press(nullptr, {fn(6)});
    press(&f6, text(r % 2 == 0 ? "C:\\B.$C" : "C:\\A.$C"));  // there and back
  }
  for (int r = 0; r < kRounds; ++r) {
    step([&](con::HeadlessBackend&) {
      for (const char* n : {"A.$C", "B.$C"}) fs::remove(pc / n);
      fs::copy_file(pc / "F00001.DAT", pc / "A.$C");
    });
    settle();
    press(nullptr, {fn(8)});
    press(&f8, {con::CharKey('y')});
  }
  press(nullptr, {con::CharKey(con::keyTab)});  // to the TR-DOS panel: boot
  for (int r = 0; r < kRounds; ++r) {
    step([&](con::HeadlessBackend&) {
      for (const char* n : {"boot.$B", "BOOT.$B"}) fs::remove(pc / n);  // DOS names new files in upper case
    });
    settle();
    press(nullptr, {fn(5)});
    press(&copy, {enter});
  }
  step([fn](con::HeadlessBackend& b) { b.FeedKey(fn(10)); });

  con::HeadlessBackend backend;
  backend.SetWaitHook([&](const con::ScreenView&) {
    if (timing) timing->ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    timing = nullptr;
    // Steps without keys run on, up to one that types.
    while (!script.empty() && !backend.KeyWaiting()) {
      auto next = std::move(script.front());
      script.pop_front();
      next(backend);
    }
  });
  tol::dos::ProgramFrame frame;
  tol::tolvar::TolvarProgram program;
  const int code = tol::dos::RunProgram(frame, [&] {
    program.Start(frame, backend, config, tol::dos::EnvironmentBlock({"COMSPEC=/bin/true"}));
    program.MainBody();
  });
  std::printf("directory of %d files; %d rounds; ms to the next wait for a key: median (fastest)\n", files + 1, kRounds);
  for (Measure* m : {&f4, &f5, &f6, &f8, &copy}) {
    std::sort(m->ms.begin(), m->ms.end());
    if (m->ms.empty()) continue;
    std::printf("  %-40s %8.2f (%.2f)\n", m->what, m->ms[m->ms.size() / 2], m->ms.front());
  }
  const bool copied = fs::exists(pc / "BOOT.$B") && !fs::exists(pc / "A.$C");
  fs::remove_all(root);
  return code == 0 && copied ? 0 : 1;
}
