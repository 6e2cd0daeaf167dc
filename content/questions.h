// Problem generation: the 100 problem texts of one worksheet page.
#pragma once

#include <string>
#include <vector>

#include "content/problem_kind.h"
#include "content/random_source.h"

namespace lorvane {

inline constexpr int kQuestionsPerPage = 100;

// Returns exactly 100 problem texts of the kind, in the order they were
// accepted, such as "7 + 3 = " (first operand, " + " or " - ", second
// operand, " = "). Draws from the process-wide source unless given one.
std::vector<std::string> make_questions(ProblemKind kind);
std::vector<std::string> make_questions(ProblemKind kind, RandomSource& random);

}  // namespace lorvane
