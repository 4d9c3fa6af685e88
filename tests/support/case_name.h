// A readable, stable name for a case of a parameterised test from the case's
// own `name` (letters and digits kept, anything else one underscore), with
// its index so that two cases never share a name.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tol::test_support {

struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string out;
    for (const char c : std::string_view(info.param.name)) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0)
        out += c;
      else if (!out.empty() && out.back() != '_')
        out += '_';
    }
    return std::to_string(info.index) + "_" + out;
  }
};

}  // namespace tol::test_support
