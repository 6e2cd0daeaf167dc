/*
 * Fills a page by rejection sampling: each pass draws operands, tests the result against the
 * kind's range and keeps the text if it fits, until the page is full. Rejected pairs leave no
 * trace but do advance the random source, so the sequence of draws decides the page.
 */
#include "content/questions.h"

#include <charconv>

namespace lorvane {
namespace {

bool accepts(const Operation& op, int result) {
  return op.result_min <= result && result <= op.result_max;
}

// "a + b = " or "a - b = ", built in place: a page makes a hundred of them.
std::string text_of(int a, char op, int b) {
  // An int takes at most 11 characters, so two of them and the six others need 28. to_chars writes
  // no terminator, hence the string built from two pointers.
  char text[32];
  char* end = std::to_chars(text, text + 11, a).ptr;
  *end++ = ' ';
  *end++ = op;
  *end++ = ' ';
  end = std::to_chars(end, end + 11, b).ptr;
  *end++ = ' ';
  *end++ = '=';
  *end++ = ' ';
  return std::string(text, end);
}

class Page {
 public:
  explicit Page(RandomSource& random) : random_(random) {
    texts_.reserve(kQuestionsPerPage);
  }
  bool full() const { return texts_.size() >= kQuestionsPerPage; }

  // Draws a pair from the operation's range, first operand first.
  std::pair<int, int> draw(const Operation& op) {
    // Separate statements fix which operand is drawn first.
    int a = random_.draw(op.lo, op.hi);
    int b = random_.draw(op.lo, op.hi);
    return {a, b};
  }
  // Needs no full() test: it is called at most once a pass, right after the loop has checked.
  void add_if(const Operation& op, std::pair<int, int> ab) {
    if (accepts(op, ab.first + ab.second))
      texts_.push_back(text_of(ab.first, '+', ab.second));
  }
  void sub_if(const Operation& op, std::pair<int, int> ab) {
    // An addition in the same pass may have taken the last place; without full() the page could
    // reach 101.
    if (!full() && accepts(op, ab.first - ab.second))
      texts_.push_back(text_of(ab.first, '-', ab.second));
  }
  std::vector<std::string> take() { return std::move(texts_); }

 private:
  RandomSource& random_;
  std::vector<std::string> texts_;
};

}  // namespace

std::vector<std::string> make_questions(ProblemKind kind) {
  return make_questions(kind, process_random());
}

std::vector<std::string> make_questions(ProblemKind kind,
                                        RandomSource& random) {
  const KindRule& rule = kind_rule(kind);
  Page page(random);
  while (!page.full()) {
    switch (rule.shape) {
      case Shape::single_add:
        page.add_if(rule.add, page.draw(rule.add));
        break;
      case Shape::single_sub:
        page.sub_if(rule.sub, page.draw(rule.sub));
        break;
      case Shape::shared_pair: {
        // In in10_jia_and_jian, 7 and 3 give both "7 + 3 = " and "7 - 3 = ", while 8 and 5 give
        // only the subtraction, as 13 exceeds 10.
        auto ab = page.draw(rule.add);
        page.add_if(rule.add, ab);
        page.sub_if(rule.sub, ab);
        break;
      }
      case Shape::two_pairs:
        page.add_if(rule.add, page.draw(rule.add));
        page.sub_if(rule.sub, page.draw(rule.sub));
        break;
    }
  }
  return page.take();
}

}  // namespace lorvane
