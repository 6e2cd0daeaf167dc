#include "content/problem_kind.h"

#include <iterator>

#include "content/error.h"

namespace lorvane {
namespace {

struct KindFacts {
  ProblemKind kind;
  std::string_view name;
  KindRule rule;
};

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

constexpr bool in_enum_order() {
  for (size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i].kind != kAllKinds[i]) return false;
  return std::size(kKinds) == kAllKinds.size();
}
static_assert(in_enum_order());

const KindFacts& facts(ProblemKind kind) {
  const auto index = static_cast<size_t>(kind);
  if (index >= std::size(kKinds))
    throw Error("problem kind " + std::to_string(index), "no such kind");
  return kKinds[index];
}

}  // namespace

std::string_view kind_name(ProblemKind kind) { return facts(kind).name; }

const KindRule& kind_rule(ProblemKind kind) { return facts(kind).rule; }

}  // namespace lorvane
