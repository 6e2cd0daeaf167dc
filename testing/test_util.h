// Helpers shared by the tests: scratch folders, files, commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::testing {

// A fresh folder, removed with everything in it at the end of its scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points HOME at a fresh folder for its lifetime, so drive D: is the
// test's own; restores the earlier HOME afterwards.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path drive_d() const { return dir_.path() / "D"; }

 private:
  ScratchDir dir_;
  std::string saved_;
  bool had_home_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Runs argv without a shell; returns its exit status and standard output.
struct CommandResult {
  int status;
  std::string out;
};
CommandResult run_command(const std::vector<std::string>& argv);

// The file, as Debian's openpyxl reads it: one line per sheet
// ("sheet<TAB>name"), per column width ("width<TAB>A<TAB>12.5703125") and
// per non-empty cell ("cell<TAB>A3<TAB>json-text").
std::vector<std::string> openpyxl_dump(const std::filesystem::path& file);

}  // namespace lorvane::testing
