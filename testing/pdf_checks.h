// What the tests read of a PDF through poppler's tools, for tests only
// (it checks with GoogleTest).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace lorvane::testing
