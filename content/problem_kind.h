// The seven kinds of worksheet problem, named after the handlers of their
// buttons, and what each kind draws.
#pragma once

#include <array>
#include <string_view>

namespace lorvane {

enum class ProblemKind {
  in10_jia,
  in10_jian,
  in10_jia_and_jian,
  in20_jia_and_jian,
  in20_jinweijia,
  in20_tuiweijian,
  in20_jinweijia_and_tuiweijian,
};

inline constexpr std::array<ProblemKind, 7> kAllKinds = {
    ProblemKind::in10_jia,
    ProblemKind::in10_jian,
    ProblemKind::in10_jia_and_jian,
    ProblemKind::in20_jia_and_jian,
    ProblemKind::in20_jinweijia,
    ProblemKind::in20_tuiweijian,
    ProblemKind::in20_jinweijia_and_tuiweijian,
};

// One operation of a kind: the range each operand is drawn from and the
// inclusive range its result (sum or difference) must lie in to be accepted.
struct Operation {
  int lo, hi;
  int result_min, result_max;
};

// How one pass of rejection sampling draws and tests:
//  single      one pair, one operation;
//  shared_pair one pair, tested as addition and then as subtraction;
//  two_pairs   a pair for the addition, then always a fresh pair for the
//              subtraction.
enum class Shape { single_add, single_sub, shared_pair, two_pairs };

struct KindRule {
  Shape shape;
  Operation add;
  Operation sub;
};

// The kind's handler name, e.g. "in20_tuiweijian".
std::string_view kind_name(ProblemKind kind);
// How the kind's problems are drawn.
const KindRule& kind_rule(ProblemKind kind);

}  // namespace lorvane
