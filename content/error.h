// The program's one error type. Every failure that leaves a unit is an
// Error whose message says what failed and why ("save workbook: ...: File
// too large"); at the Tcl boundary it becomes one line on stderr.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  // "what: why".
  Error(std::string_view what, std::string_view why)
      : std::runtime_error(std::string(what) + ": " + std::string(why)) {}
};

}  // namespace lorvane
