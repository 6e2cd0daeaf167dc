// The source of uniformly drawn integers behind problem generation.
#pragma once

#include <random>

namespace lorvane {

// Draws integers uniformly from inclusive ranges; each draw independent.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A value from lo to hi, both ends included.
  virtual int draw(int lo, int hi) = 0;
};

// A RandomSource over any standard uniform random bit generator.
template <class Engine>
class EngineSource final : public RandomSource {
 public:
  explicit EngineSource(Engine& engine) : engine_(engine) {}
  int draw(int lo, int hi) override {
    return std::uniform_int_distribution<int>(lo, hi)(engine_);
  }

 private:
  Engine& engine_;
};

// The process-wide source: a 64-bit Mersenne Twister seeded once from
// std::random_device, so every start of the program draws anew.
RandomSource& process_random();

}  // namespace lorvane
