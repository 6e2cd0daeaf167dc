#include "content/questions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace lorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

struct Problem {
  int a, b;
  char op;
};

// Parses a problem text, failing the test when it has not the exact form
// "<a> <op> <b> = " with no leading zeros.
Problem parse(const std::string& text) {
  static const std::regex form("(0|[1-9][0-9]*) ([+-]) (0|[1-9][0-9]*) = ");
  std::smatch m;
  EXPECT_TRUE(std::regex_match(text, m, form)) << '"' << text << '"';
  if (m.empty()) return {-1, -1, '?'};
  return {std::stoi(m[1]), std::stoi(m[3]), m[2].str()[0]};
}

// What each kind admits, stated as the worksheets promise it.
struct Admits {
  ProblemKind kind;
  int add_lo, add_hi, sum_min, sum_max;  // add_lo > add_hi: no additions
  int sub_lo, sub_hi, diff_min, diff_max;
  size_t additions, subtractions;  // how many different problems
};

const Admits kAdmits[] = {
    {ProblemKind::in10_jia, 0, 10, 0, 10, 1, 0, 0, 0, 66, 0},
    {ProblemKind::in10_jian, 1, 0, 0, 0, 0, 10, 0, 10, 0, 66},
    {ProblemKind::in10_jia_and_jian, 0, 10, 0, 10, 0, 10, 0, 10, 66, 66},
    {ProblemKind::in20_jia_and_jian, 0, 20, 0, 20, 0, 20, 0, 20, 231, 231},
    {ProblemKind::in20_jinweijia, 1, 9, 10, 18, 1, 0, 0, 0, 45, 0},
    {ProblemKind::in20_tuiweijian, 1, 0, 0, 0, 1, 18, 1, 9, 0, 117},
    {ProblemKind::in20_jinweijia_and_tuiweijian, 1, 9, 10, 18, 1, 18, 1, 9, 45,
     117},
};

void PrintTo(const Admits& k, std::ostream* out) { *out << kind_name(k.kind); }

bool admitted(const Admits& k, const Problem& p) {
  if (p.op == '+')
    return k.add_lo <= p.a && p.a <= k.add_hi && k.add_lo <= p.b &&
           p.b <= k.add_hi && k.sum_min <= p.a + p.b && p.a + p.b <= k.sum_max;
  return p.op == '-' && k.sub_lo <= p.a && p.a <= k.sub_hi && k.sub_lo <= p.b &&
         p.b <= k.sub_hi && k.diff_min <= p.a - p.b && p.a - p.b <= k.diff_max;
}

class EveryKind : public ::testing::TestWithParam<Admits> {};

// Over many seeded pages: exactly 100 texts a page, each of the exact form
// and admitted; every admitted problem comes, and about equally often.
TEST_P(EveryKind, PagesHoldEveryAdmittedProblemEvenlyAndNothingElse) {
  const Admits& k = GetParam();
  std::mt19937_64 engine(20261218 + static_cast<int>(k.kind));
  EngineSource source(engine);
  std::map<std::string, int> additions, subtractions;
  const int pages = 5000;
  for (int page = 0; page < pages; ++page) {
    auto texts = make_questions(k.kind, source);
    ASSERT_EQ(texts.size(), 100u);
    for (const auto& text : texts) {
      Problem p = parse(text);
      ASSERT_TRUE(admitted(k, p)) << kind_name(k.kind) << ": " << text;
      (p.op == '+' ? additions : subtractions)[text]++;
    }
  }
  EXPECT_EQ(additions.size(), k.additions);
  EXPECT_EQ(subtractions.size(), k.subtractions);
  for (const auto* seen : {&additions, &subtractions}) {
    int total = 0;
    for (const auto& [text, n] : *seen) total += n;
    for (const auto& [text, n] : *seen) {
      double mean = double(total) / seen->size();
      // At least 1000 expected of each; 20% is over six standard deviations.
      EXPECT_NEAR(n, mean, 0.2 * mean) << text;
    }
  }
  if (k.kind == ProblemKind::in20_jinweijia_and_tuiweijian) {
    double share = 0;
    for (const auto& [text, n] : additions) share += n;
    share /= 100.0 * pages;
    EXPECT_NEAR(share, 20.0 / 33.0, 0.01);  // about 61 additions to 39
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::ValuesIn(kAdmits),
                         [](const auto& info) {
                           return std::string(kind_name(info.param.kind));
                         });

TEST(MakeQuestions, ProcessSourceDrawsFreshPages) {
  auto first = make_questions(ProblemKind::in20_jia_and_jian);
  auto second = make_questions(ProblemKind::in20_jia_and_jian);
  EXPECT_EQ(first.size(), 100u);
  EXPECT_NE(first, second);
}

// Hands out a fixed list of draws and keeps the range of each; running out
// fails the test, so extra draws show.
class ScriptedSource : public RandomSource {
 public:
  explicit ScriptedSource(std::vector<int> values)
      : values_(values.begin(), values.end()) {}
  int draw(int lo, int hi) override {
    ranges.emplace_back(lo, hi);
    if (values_.empty()) {
      ADD_FAILURE() << "draw beyond the script";
      return lo;
    }
    int v = values_.front();
    values_.pop_front();
    EXPECT_TRUE(lo <= v && v <= hi) << v << " outside " << lo << ".." << hi;
    return v;
  }
  size_t left() const { return values_.size(); }
  std::vector<std::pair<int, int>> ranges;

 private:
  std::deque<int> values_;
};

std::vector<int> repeat(std::vector<int> pass, int times) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i)
    all.insert(all.end(), pass.begin(), pass.end());
  return all;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SharedPair, SubtractionFollowsItsAdditionAndIsDroppedAtTheHundredthPlace) {
  // 49 passes of two texts, one of an addition alone, then an addition that
  // fills place 100 although its subtraction (5 - 1) would also pass.
  ScriptedSource source(repeat({6, 3}, 49) + std::vector<int>{2, 3, 5, 1});
  auto texts = make_questions(ProblemKind::in10_jia_and_jian, source);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts[0], "6 + 3 = ");
  EXPECT_EQ(texts[1], "6 - 3 = ");
  EXPECT_EQ(texts[98], "2 + 3 = ");
  EXPECT_EQ(texts[99], "5 + 1 = ");
  EXPECT_EQ(source.left(), 0u);
  EXPECT_THAT(source.ranges[0], Pair(0, 10));
}

TEST(SharedPair, Within20ReachesBothEndsAndRejectsPastThem) {
  // 20 + 0 and 20 - 0 pass; 20 + 1 fails, 20 - 1 passes; 3 + 4 passes,
  // 3 - 4 fails; 0 + 20 passes, 0 - 20 fails: five texts in four passes.
  // 19 rounds and two passes of 20, 0 make 99; 20 - 20 is the 100th.
  ScriptedSource source(repeat({20, 0, 20, 1, 3, 4, 0, 20}, 19) +
                        std::vector<int>{20, 0, 20, 0, 20, 20});
  auto texts = make_questions(ProblemKind::in20_jia_and_jian, source);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + 5),
              ElementsAre("20 + 0 = ", "20 - 0 = ", "20 - 1 = ", "3 + 4 = ",
                          "0 + 20 = "));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "20 + 1 = "), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "3 - 4 = "), 0);
  EXPECT_EQ(texts[99], "20 - 20 = ");
  EXPECT_EQ(source.left(), 0u);
}

TEST(TwoPairs, SubtractionPairIsDrawnInEveryPass) {
  // Pass 1: 1 + 1 rejected, yet 5 - 2 is drawn and kept. Then 49 passes of
  // two texts fill 99 places; in the last pass 9 + 9 fills place 100 and
  // the subtraction pair 7 - 3 is still drawn, then dropped.
  ScriptedSource source(std::vector<int>{1, 1, 5, 2} +
                        repeat({4, 6, 12, 5}, 49) +
                        std::vector<int>{9, 9, 7, 3});
  auto texts =
      make_questions(ProblemKind::in20_jinweijia_and_tuiweijian, source);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts[0], "5 - 2 = ");
  EXPECT_EQ(texts[1], "4 + 6 = ");
  EXPECT_EQ(texts[2], "12 - 5 = ");
  EXPECT_EQ(texts[99], "9 + 9 = ");
  EXPECT_EQ(source.left(), 0u);
  ASSERT_EQ(source.ranges.size(), 4u * 51);
  EXPECT_THAT(std::vector(source.ranges.begin(), source.ranges.begin() + 4),
              ElementsAre(Pair(1, 9), Pair(1, 9), Pair(1, 18), Pair(1, 18)));
}

TEST(Single, OnePairPerPassFromTheKindsRange) {
  struct Case {
    ProblemKind kind;
    std::vector<int> pass;  // one accepted pass
    std::pair<int, int> range;
    std::string text;
  } cases[] = {
      {ProblemKind::in10_jia, {0, 10}, {0, 10}, "0 + 10 = "},
      {ProblemKind::in10_jian, {10, 10}, {0, 10}, "10 - 10 = "},
      {ProblemKind::in20_jinweijia, {1, 9}, {1, 9}, "1 + 9 = "},
      {ProblemKind::in20_tuiweijian, {12, 11}, {1, 18}, "12 - 11 = "},
  };
  for (const Case& c : cases) {
    ScriptedSource source(repeat(c.pass, 100));
    auto texts = make_questions(c.kind, source);
    EXPECT_EQ(texts, std::vector<std::string>(100, c.text)) << c.text;
    EXPECT_EQ(source.left(), 0u);
    EXPECT_THAT(source.ranges[0], Pair(c.range.first, c.range.second));
  }
}

}  // namespace
}  // namespace lorvane
