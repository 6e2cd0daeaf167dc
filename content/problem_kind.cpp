#include "content/problem_kind.h"

namespace lorvane {

std::string_view kind_name(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::in10_jia:
      return "in10_jia";
    case ProblemKind::in10_jian:
      return "in10_jian";
    case ProblemKind::in10_jia_and_jian:
      return "in10_jia_and_jian";
    case ProblemKind::in20_jia_and_jian:
      return "in20_jia_and_jian";
    case ProblemKind::in20_jinweijia:
      return "in20_jinweijia";
    case ProblemKind::in20_tuiweijian:
      return "in20_tuiweijian";
    case ProblemKind::in20_jinweijia_and_tuiweijian:
      return "in20_jinweijia_and_tuiweijian";
  }
  return "?";
}

}  // namespace lorvane
