// The run behind each kind button: a workbook of `p` pages of one kind,
// saved at the kind's fixed path on drive D: and reported in `t1`.
#pragma once

#include <string>
#include <string_view>

#include "content/error.h"
#include "content/problem_kind.h"
#include "output/run/status_area.h"

namespace lorvane {

// The name of the kind's file, e.g. "10以内加法100题.xlsx".
std::string_view file_name(ProblemKind kind);
// The kind's fixed save path, e.g. "d:/10以内加法100题.xlsx".
std::string save_path(ProblemKind kind);
// "已生成文件 " and the save path with "D:", e.g.
// "已生成文件 D:/10以内加法100题.xlsx".
std::string first_status_line(ProblemKind kind);

// The step of a run that failed: making and saving its file (none was
// saved), or printing the saved file.
enum class RunStep { save, print };

// A run's failure: the step, and the failing step's own message, cause and
// subject.
class RunFailure : public Error {
 public:
  RunFailure(RunStep step, const Error& failure)
      : Error(failure), step_(step) {}
  RunStep step() const { return step_; }

 private:
  RunStep step_;
};

// Clears t1, builds `p` pages of fresh problems in a hidden spreadsheet
// instance, deletes its initial sheet, saves, closes and quits, appends the
// first status line and prints the saved file. A failing step throws
// RunFailure (a failing t1 its own Error) and the later steps are not made: a
// failure before the save leaves t1 empty and an earlier file at the path
// whole; a failure in printing leaves the file saved and the first status line
// alone in t1.
void worksheet_run(ProblemKind kind, int p, StatusArea& t1);

}  // namespace lorvane
