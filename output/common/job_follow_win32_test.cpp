// The spooler's status of a printer and a job, read as the teacher is
// told it. Wine's spooler shows none of these states (its jobs go straight
// to CUPS), so the reading is tested here, and the following and telling
// through the platform-neutral tests.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include "output/common/job_follow.h"

namespace lorvane {
namespace {

TEST(SpoolerLook, EachStatusComesToItsCause) {
  struct Case {
    const char* status;
    DWORD printer;
    std::optional<DWORD> job;
    JobLook::Job state;
    std::optional<Cause> told;
  };
  using Job = JobLook::Job;
  const Case cases[] = {
      {"spooling", 0, JOB_STATUS_SPOOLING, Job::pending, std::nullopt},
      {"printing", PRINTER_STATUS_PRINTING, JOB_STATUS_PRINTING,
       Job::processing, std::nullopt},
      {"toner low", PRINTER_STATUS_TONER_LOW, JOB_STATUS_PRINTING,
       Job::processing, std::nullopt},
      {"printer offline", PRINTER_STATUS_OFFLINE, 0, Job::pending,
       Cause::printer_unreachable},
      {"job offline", 0, JOB_STATUS_OFFLINE | JOB_STATUS_PRINTING,
       Job::processing, Cause::printer_unreachable},
      {"paper out", PRINTER_STATUS_PAPER_OUT, 0, Job::pending,
       Cause::paper_out},
      {"job paper out", 0, JOB_STATUS_PAPEROUT, Job::pending, Cause::paper_out},
      {"paper jam", PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR, 0,
       Job::pending, Cause::paper_jam},
      {"door open", PRINTER_STATUS_DOOR_OPEN, 0, Job::pending,
       Cause::door_open},
      {"no toner", PRINTER_STATUS_NO_TONER, 0, Job::pending,
       Cause::marker_empty},
      {"error", PRINTER_STATUS_ERROR, JOB_STATUS_ERROR, Job::pending,
       Cause::printer_error},
      {"user intervention", PRINTER_STATUS_USER_INTERVENTION, 0, Job::pending,
       Cause::printer_error},
      {"printer paused", PRINTER_STATUS_PAUSED, 0, Job::pending,
       Cause::printer_paused},
      // One document paused in the queue, the printer not.
      {"job paused", 0, JOB_STATUS_PAUSED, Job::held, Cause::job_paused},
      {"job paused on a paused printer", PRINTER_STATUS_PAUSED,
       JOB_STATUS_PAUSED, Job::pending, Cause::printer_paused},
      {"output bin full", PRINTER_STATUS_OUTPUT_BIN_FULL, JOB_STATUS_PRINTING,
       Job::processing, Cause::output_full},
      {"printed", 0, JOB_STATUS_PRINTED, Job::completed, std::nullopt},
      // As Windows 10 and 11 show every finished job on its way out.
      {"printed, being removed", 0, JOB_STATUS_PRINTED | JOB_STATUS_DELETING,
       Job::completed, std::nullopt},
      {"complete, deleted", 0, JOB_STATUS_COMPLETE | JOB_STATUS_DELETED,
       Job::completed, std::nullopt},
      {"deleted", PRINTER_STATUS_PAPER_OUT, JOB_STATUS_DELETING, Job::cancelled,
       std::nullopt},
      {"gone from the queue", 0, std::nullopt, Job::gone, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const JobLook look = spooler_look(c.printer, c.job);
    EXPECT_EQ(look.job, c.state);
    EXPECT_EQ(condition_of(look), c.told);
  }
}

// "Use printer offline", chosen in the printer's queue, is the printer's
// attribute, not its status; the pages printed are the job's progress.
TEST(SpoolerLook, AttributesAndPagesCount) {
  const JobLook offline =
      spooler_look(0, JOB_STATUS_SPOOLING, PRINTER_ATTRIBUTE_WORK_OFFLINE);
  EXPECT_EQ(condition_of(offline), Cause::printer_unreachable);
  const JobLook printing =
      spooler_look(PRINTER_STATUS_PRINTING, JOB_STATUS_PRINTING, 0, 3);
  EXPECT_EQ(printing.impressions, 3);
  EXPECT_EQ(condition_of(printing), std::nullopt);
}

}  // namespace
}  // namespace lorvane
