// The printed page on print queues set up as users have them: each gets a
// document on its own default paper, one page per sheet, every header word
// and problem on its page, the block of problems centred, fonts embedded.
// The document is read where the server spooled it, as the program sent it,
// and where a queue writes one, as the printer got it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "output/run/worksheet_run.h"
#include "output/spreadsheet/xlsx_read.h"
#include "testing/cupsd.h"
#include "testing/kept_prints.h"
#include "testing/pdf_checks.h"
#include "testing/test_util.h"

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using testing::PrivateCupsd;

constexpr ProblemKind kKind = ProblemKind::in20_jia_and_jian;
const char kFile[] = "20以内加法减法混合100题.xlsx";

using testing::pdf_tool;

struct PageSize {
  double width, height;
};

PageSize page_size(const fs::path& pdf, int page) {
  std::smatch m;
  const std::string info = pdf_tool(
      {"pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), pdf});
  static const std::regex size("Page +[0-9]+ size: +([0-9.]+) x ([0-9.]+)");
  if (!std::regex_search(info, m, size)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

// The words of a page in the order pdftotext -raw gives them, blanks gone.
std::vector<std::string> page_words(const fs::path& pdf, int page) {
  std::istringstream text(
      pdf_tool({"pdftotext", "-raw", "-f", std::to_string(page), "-l",
                std::to_string(page), pdf, "-"}));
  std::vector<std::string> words;
  for (std::string w; text >> w;) words.push_back(w);
  return words;
}

// The same words as the saved sheet holds them: "7 + 3 = " is "7", "+",
// "3", "=".
std::vector<std::string> sheet_words(const XlsxSheet& sheet) {
  std::vector<std::string> words;
  for (const auto& [row, cells] : sheet.rows)
    for (const auto& [column, text] : cells) {
      std::istringstream in{std::string(text)};
      for (std::string w; in >> w;) words.push_back(w);
    }
  return words;
}

// The left edge of the leftmost word and the right edge of the rightmost.
std::pair<double, double> ink_span(const fs::path& pdf, int page) {
  const std::string boxes =
      pdf_tool({"pdftotext", "-bbox", "-f", std::to_string(page), "-l",
                std::to_string(page), pdf, "-"});
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)")re");
  double left = 1e9, right = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
       it != std::sregex_iterator(); ++it) {
    left = std::min(left, std::stod((*it)[1]));
    right = std::max(right, std::stod((*it)[2]));
  }
  return {left, right};
}

// Where the used range A1:G51 starts on paper of that width, centred
// between Normal margins: seven columns of 66 pt, 51 rows of 15 pt, scaled
// down evenly to fit inside 0.7 in left and right, 0.75 in top and bottom.
double range_left(const PageSize& paper) {
  const double width = 7 * 66.0, height = 51 * 15.0;
  const double room_x = paper.width - 2 * 50.4, room_y = paper.height - 108;
  const double scale = std::min({1.0, room_x / width, room_y / height});
  return 50.4 + (room_x - width * scale) / 2;
}

void expect_document(const fs::path& pdf, const XlsxDocument& saved,
                     const PageSize& paper) {
  ASSERT_TRUE(fs::exists(pdf)) << pdf;
  EXPECT_THAT(pdf_tool({"pdfinfo", pdf}),
              ContainsRegex("Pages: +" + std::to_string(saved.sheets.size())));
  testing::expect_fonts_embedded(pdf);
  for (size_t k = 1; k <= saved.sheets.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k));
    const PageSize size = page_size(pdf, static_cast<int>(k));
    EXPECT_NEAR(size.width, paper.width, 1);
    EXPECT_NEAR(size.height, paper.height, 1);
    EXPECT_EQ(page_words(pdf, static_cast<int>(k)),
              sheet_words(saved.sheets[k - 1]));
    // The text starts a cell's padding and a glyph's side bearing inside
    // the range's left edge.
    const auto [left, right] = ink_span(pdf, static_cast<int>(k));
    EXPECT_NEAR(left, range_left(paper) + 2, 2);
    EXPECT_LT(right, paper.width - range_left(paper));
  }
}

constexpr PageSize kA4Size{595.28, 841.89};
constexpr PageSize kLetterSize{612, 792};

TEST(PrintedPage, EveryQueueGetsItsOwnPaperAndOnePageASheet) {
  testing::ScratchHome home;
  // A second server in the role of a network printer that speaks IPP, with
  // one queue on A4 and one on Letter by default.
  PrivateCupsd printer("", true);
  const int port = printer.port();
  printer.add_queue("A4", "A4");
  printer.add_queue("Letter", "Letter");
  const std::string printer_uri =
      "ipp://127.0.0.1:" + std::to_string(port) + "/printers/";
  PrivateCupsd cupsd("PreserveJobFiles Yes\n");  // CUPS_SERVER names this one

  struct Queue {
    const char* name;
    std::function<void()> make;
    PageSize paper;
    fs::path received;  // empty where the queue writes nothing
  } queues[] = {
      {"ppd_a4", [&] { cupsd.add_queue("ppd_a4", "A4"); }, kA4Size,
       cupsd.output("ppd_a4")},
      {"ppd_letter", [&] { cupsd.add_queue("ppd_letter", "Letter"); },
       kLetterSize, cupsd.output("ppd_letter")},
      {"raw", [&] { cupsd.add_raw_queue("raw"); }, kA4Size, {}},
      {"ipp_a4",
       [&] { cupsd.add_driverless_queue("ipp_a4", printer_uri + "A4"); },
       kA4Size, printer.output("A4")},
      {"ipp_letter",
       [&] {
         cupsd.add_driverless_queue("ipp_letter", printer_uri + "Letter");
       },
       kLetterSize, printer.output("Letter")},
      {"ppd_a4_media_letter",
       [&] {
         cupsd.add_queue("ppd_a4_media_letter", "A4");
         cupsd.admin({"lpadmin", "-p", "ppd_a4_media_letter", "-o",
                      "media=na_letter_8.5x11in"});
       },
       kLetterSize, cupsd.output("ppd_a4_media_letter")},
  };
  TextStatusArea t1;
  size_t jobs = 0;
  for (const Queue& queue : queues) {
    SCOPED_TRACE(queue.name);
    queue.make();
    cupsd.set_default(queue.name);
    worksheet_run(kKind, 2, t1);
    EXPECT_THAT(t1.text(), ::testing::EndsWith("文件自动打印中..."));
    const auto completed = cupsd.completed_jobs(++jobs);
    ASSERT_EQ(completed.size(), jobs) << cupsd.error_log();
    const XlsxDocument saved = read_xlsx(home.drive_d() / kFile);
    {
      SCOPED_TRACE("as the program sent it");
      std::vector<std::string> ids = completed;
      std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.substr(a.rfind('-') + 1)) <
               std::stoi(b.substr(b.rfind('-') + 1));
      });
      expect_document(cupsd.spooled(ids.back()), saved, queue.paper);
      // The picture of a printed page for the README.
      if (queue.name == std::string("ppd_a4"))
        testing::run_command({"pdftoppm", "-png", "-r", "50", "-f", "1", "-l",
                              "1", "-singlefile", cupsd.spooled(ids.back()),
                              LORVANE_BINARY_DIR "/page"});
    }
    if (!queue.received.empty()) {
      SCOPED_TRACE("as the printer got it");
      ASSERT_TRUE(testing::eventually(20,
                                      [&] {
                                        return fs::exists(queue.received) &&
                                               fs::file_size(queue.received) >
                                                   0;
                                      }))
          << printer.error_log() << cupsd.error_log();
      EXPECT_THAT(pdf_tool({"pdfinfo", queue.received}),
                  ContainsRegex("Pages: +2"));
      const PageSize got = page_size(queue.received, 1);
      EXPECT_NEAR(got.width, queue.paper.width, 1);
      EXPECT_NEAR(got.height, queue.paper.height, 1);
    }
  }
}

// Parents reprint from the saved file: a spreadsheet program nobody here
// wrote prints it one page a sheet, as the button does.
TEST(PrintedPage, TheSavedFileConvertsToOnePageASheetInLibreOffice) {
  testing::ScratchHome home;
  testing::KeptPrints prints;
  TextStatusArea t1;
  worksheet_run(kKind, 40, t1);
  const fs::path out = home.home() / "converted";
  const auto result = testing::run_command(
      {"soffice", "--headless", "--norestore",
       "-env:UserInstallation=file://" + (home.home() / "lo").string(),
       "--convert-to", "pdf", "--outdir", out, home.drive_d() / kFile});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const fs::path pdf = out / (fs::path(kFile).stem().string() + ".pdf");
  EXPECT_THAT(pdf_tool({"pdfinfo", pdf}), ContainsRegex("Pages: +40\n"));
  // Each page holds its whole sheet, the score column included.
  const XlsxDocument saved = read_xlsx(home.drive_d() / kFile);
  for (int k : {1, 40}) {
    SCOPED_TRACE("page " + std::to_string(k));
    std::vector<std::string> words = page_words(pdf, k);
    std::vector<std::string> expected = sheet_words(saved.sheets[k - 1]);
    std::sort(words.begin(), words.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(words, expected);
  }
}

}  // namespace
}  // namespace lorvane
