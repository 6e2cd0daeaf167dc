// The seven kinds of worksheet problem, named after the handlers of their
// buttons.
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

// The kind's handler name, e.g. "in20_tuiweijian".
std::string_view kind_name(ProblemKind kind);

}  // namespace lorvane
