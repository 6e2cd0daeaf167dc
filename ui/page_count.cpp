/*
 * Clears the status area first, so the flag alone decides what remains.
 */
#include "ui/page_count.h"

namespace lorvane {

void dingzhi(WindowState& state, StatusArea& t1) {
  t1.clear();
  if (state.xianshi) {
    t1.append(kPlaceholderNote);
    state.xianshi = false;
  } else {
    state.xianshi = true;
  }
}

}  // namespace lorvane
