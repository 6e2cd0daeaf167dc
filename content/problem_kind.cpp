/*
 * Holds one constant table with the name and drawing rule of each kind, and answers both lookups
 * from it through row_of, which throws for a value outside the table.
 */
#include "content/problem_kind.h"

namespace lorvane {
namespace {

struct KindFacts {
  ProblemKind kind;
  std::string_view name;
  KindRule rule;
};

// Fills the operation that a single_add or single_sub shape does not use.
constexpr Operation kNone{0, 0, 0, 0};

// Every kind, in the order of the enumeration.
constexpr KindFacts kKinds[] = {
    {ProblemKind::in10_jia,
     "in10_jia",
     {Shape::single_add, {0, 10, 0, 10}, kNone}},
    {ProblemKind::in10_jian,
     "in10_jian",
     {Shape::single_sub, kNone, {0, 10, 0, 10}}},
    {ProblemKind::in10_jia_and_jian,
     "in10_jia_and_jian",
     {Shape::shared_pair, {0, 10, 0, 10}, {0, 10, 0, 10}}},
    {ProblemKind::in20_jia_and_jian,
     "in20_jia_and_jian",
     {Shape::shared_pair, {0, 20, 0, 20}, {0, 20, 0, 20}}},
    {ProblemKind::in20_jinweijia,
     "in20_jinweijia",
     {Shape::single_add, {1, 9, 10, 18}, kNone}},
    {ProblemKind::in20_tuiweijian,
     "in20_tuiweijian",
     {Shape::single_sub, kNone, {1, 18, 1, 9}}},
    {ProblemKind::in20_jinweijia_and_tuiweijian,
     "in20_jinweijia_and_tuiweijian",
     {Shape::two_pairs, {1, 9, 10, 18}, {1, 18, 1, 9}}},
};

// row_of uses the enumeration value as an index, so a misplaced row would silently give one kind
// another's rule.
static_assert(one_row_a_kind(kKinds));

}  // namespace

std::string_view kind_name(ProblemKind kind) {
  return row_of(kKinds, kind).name;
}

// The reference points into the constant table and stays valid throughout. For in20_jinweijia, 7 +
// 5 = 12 lies in 10 to 18 and is kept, while 3 + 4 = 7 is not.
const KindRule& kind_rule(ProblemKind kind) {
  return row_of(kKinds, kind).rule;
}

}  // namespace lorvane
