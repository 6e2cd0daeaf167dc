/*
 * Seeds one generator on first use and hands every caller the same source over it.
 */
#include "content/random_source.h"

#include <algorithm>
#include <array>
#include <functional>

namespace lorvane {

RandomSource& process_random() {
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::array<std::random_device::result_type, 8> words;
    std::generate(words.begin(), words.end(), std::ref(device));
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
  }();
  // Holds a reference to engine, so engine must be built first.
  static EngineSource<std::mt19937_64> source(engine);
  return source;
}

}  // namespace lorvane
