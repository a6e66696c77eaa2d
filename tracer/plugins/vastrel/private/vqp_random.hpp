// The 32-bit Mersenne Twister MT19937 with its reference seeding, twist and tempering
// (M. Matsumoto and T. Nishimura, ACM TOMACS 8(1), 1998; the mt19937ar reference code). Each
// state word holds a 32-bit value in 64 bits and is masked after every step that could carry
// past bit 31, so the sequence is the reference one bit for bit.
#pragma once

#include <cstdint>

namespace vq {

class Twister {
 public:
  static constexpr int n = 624;
  static constexpr int m = 397;
  static constexpr std::uint64_t default_seed = 5489;

  void init_genrand(std::uint64_t s) noexcept
  {
    state_[0] = s & word_mask;
    for (int j = 1; j < n; ++j) {
      const std::uint64_t prev = state_[j - 1];
      state_[j] = (1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint64_t>(j)) & word_mask;
    }
    left_ = 1;
    initf_ = 1;
  }

  // The next 32-bit output; the first draw of an unseeded twister seeds it with 5489.
  std::uint32_t genrand_int32() noexcept
  {
    if (--left_ == 0) {
      next_state();
    }
    std::uint64_t y = state_[next_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return static_cast<std::uint32_t>(y & word_mask);
  }

  // The next output on the closed interval [0, 1].
  double genrand_real1() noexcept { return genrand_int32() * (1.0 / 4294967295.0); }

 private:
  static constexpr std::uint64_t word_mask = 0xffffffffu;
  static constexpr std::uint64_t matrix_a = 0x9908b0dfu;
  static constexpr std::uint64_t upper_mask = 0x80000000u;
  static constexpr std::uint64_t lower_mask = 0x7fffffffu;

  static std::uint64_t twist(std::uint64_t u, std::uint64_t v) noexcept
  {
    const std::uint64_t mixed = (u & upper_mask) | (v & lower_mask);
    return (mixed >> 1) ^ ((v & 1u) ? matrix_a : 0u);
  }

  void next_state() noexcept
  {
    if (initf_ == 0) {
      init_genrand(default_seed);
    }
    left_ = n;
    next_ = 0;
    int k = 0;
    for (; k < n - m; ++k) {
      state_[k] = state_[k + m] ^ twist(state_[k], state_[k + 1]);
    }
    for (; k < n - 1; ++k) {
      state_[k] = state_[k + m - n] ^ twist(state_[k], state_[k + 1]);
    }
    state_[n - 1] = state_[m - 1] ^ twist(state_[n - 1], state_[0]);
  }

  std::uint64_t state_[n] = {};
  int left_ = 1;   // outputs remaining before the next twist; 1: twist on the next draw
  int initf_ = 0;  // 1 once seeded
  int next_ = 0;   // index of the next state word to temper
};

}  // namespace vq
