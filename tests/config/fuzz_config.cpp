// Any environment and any image arguments: the configuration scheme, the floppy part
// built from it and every fault list parse without a crash, and what comes out is
// always something the machine can be built from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config.h"
#include "platform/floppy/fault_list.h"
#include "platform/pc/pc.h"

namespace {

// The input as lines: NAME=VALUE lines are variables (TOLVAR_ is put in front of a name
// that lacks it, so that most lines reach the scheme), other lines are image arguments.
void Split(std::string_view text, tol::config::EnvMap& env, std::vector<std::string>& images) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      images.emplace_back(line);
      continue;
    }
    std::string name(line.substr(0, eq));
    if (name.rfind(tol::config::kPrefix, 0) != 0) name.insert(0, tol::config::kPrefix);
    env[name] = std::string(line.substr(eq + 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  namespace cfg = tol::config;
  cfg::EnvMap env;
  std::vector<std::string> images;
  Split(std::string_view(reinterpret_cast<const char*>(data), size), env, images);

  std::vector<std::string> problems;
  cfg::Config config = cfg::ParseConfig(env, "/", problems);
  cfg::ApplyImageArguments(config, images, problems);
  for (const std::string& p : problems)
    if (p.empty()) std::abort();  // every problem is said in words
  for (const auto& unit : config.floppies)
    if (static_cast<unsigned>(unit.type) > static_cast<unsigned>(cfg::FloppyType::m144)) std::abort();
  (void)config.Flag("VERIFY");
  (void)config.Setting("A_FAULTS");

  const tol::pc::PcConfig pc = tol::pc::PcConfigFrom(config);
  for (std::size_t u = 0; u < pc.floppies.size(); ++u) {
    if (!pc.floppies[u]) continue;
    // The parsed list reaches the machine as it is, and every range runs forwards.
    if (pc.floppies[u]->faults != config.floppies[u].faults) std::abort();
    for (const tol::floppy::Fault& f : pc.floppies[u]->faults)
      if (f.last < f.first) std::abort();
  }
  return 0;
}
