// The seven kinds of worksheet problem, named after the handlers of their
// buttons, and what each kind draws.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "content/error.h"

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

// For the tables that hold a fact of every kind, one row a kind (a struct
// with a member `kind`): whether the rows follow kAllKinds, for a
// static_assert, and the row of a kind. A value outside the enumeration is
// an Error.
template <class Row, size_t N>
constexpr bool one_row_a_kind(const Row (&rows)[N]) {
  if (N != kAllKinds.size()) return false;
  for (size_t i = 0; i < N; ++i)
    if (rows[i].kind != kAllKinds[i]) return false;
  return true;
}
template <class Row, size_t N>
const Row& row_of(const Row (&rows)[N], ProblemKind kind) {
  const auto index = static_cast<size_t>(kind);
  if (index >= N)
    throw Error("problem kind " + std::to_string(index), "no such kind");
  return rows[index];
}

// The kind's handler name, e.g. "in20_tuiweijian".
std::string_view kind_name(ProblemKind kind);
// How the kind's problems are drawn.
const KindRule& kind_rule(ProblemKind kind);

}  // namespace lorvane
