// What the tests read of a PDF through poppler's tools, for tests only
// (it checks with GoogleTest).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace lorvane::testing {

// What the tool printed; a failure of the tool fails the test.
inline std::string pdf_tool(const std::vector<std::string>& argv) {
  auto result = run_command(argv);
  EXPECT_EQ(result.status, 0) << argv[0] << ": " << result.err;
  return result.out;
}

// The PDF has fonts, and every one of them is embedded (pdffonts).
inline void expect_fonts_embedded(const std::filesystem::path& pdf) {
  std::istringstream fonts(pdf_tool({"pdffonts", pdf}));
  int font_lines = 0;
  for (std::string line; std::getline(fonts, line);)
    if (line.find("CID") != std::string::npos ||
        line.find("Type") != std::string::npos) {
      if (line.rfind("name", 0) == 0) continue;
      ++font_lines;
      EXPECT_THAT(line, ::testing::MatchesRegex(
                            ".* yes +yes +(yes|no) +[0-9]+ +[0-9]+"));
    }
  EXPECT_GT(font_lines, 0) << pdf;
}

// A paper as pdfinfo names a PDF's first page ("Page size: 595.276 x
// 841.89 pts (A4)"): its size in points and the name pdfinfo gives it, if
// any. {0, 0, ""} where it says none.
struct PdfPaper {
  double width = 0, height = 0;
  std::string name;
};
inline PdfPaper pdf_paper(const std::string& info) {
  static const std::regex size(
      R"re(Page size: +([0-9.]+) x ([0-9.]+) pts(?: \(([^)]*)\))?)re");
  std::smatch m;
  if (!std::regex_search(info, m, size)) return {};
  return {std::stod(m[1]), std::stod(m[2]), m[3]};
}
inline std::ostream& operator<<(std::ostream& out, const PdfPaper& paper) {
  return out << paper.width << " x " << paper.height << " pts (" << paper.name
             << ")";
}

// The paper of that size and name, to within a point either way: the
// print filters of CUPS 2.3 give A4 as 594.992 x 842.003, those of 2.4 as
// 595.276 x 841.89.
MATCHER_P3(IsPaper, width, height, name, "") {
  return std::fabs(arg.width - width) < 1 &&
         std::fabs(arg.height - height) < 1 && arg.name == name;
}

}  // namespace lorvane::testing
