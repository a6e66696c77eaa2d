#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vqp_stream.hpp"

namespace {

// The streamed pass must write exactly what the plain loop writes, whatever the alignment of the
// output and the length of the run (partial lines at both ends, runs shorter than a line).
template <typename T>
void check_stream_pairs()
{
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  std::vector<T> a(700);
  std::vector<T> b(700);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<T>(u(gen));
    b[i] = static_cast<T>(std::ldexp(u(gen), -140));
  }
  const auto half = [](auto x, auto y) { return (x - y) / T(2); };
  std::vector<T> out(700 + 64);
  for (size_t shift = 0; shift < 64 / sizeof(T); ++shift) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{600}}) {
      std::fill(out.begin(), out.end(), T(-7));
      vq::stream_pairs(a.data(), b.data(), out.data() + shift, n, half);
      vq::stream_fence();
      for (size_t i = 0; i < out.size(); ++i) {
        const T expected = i >= shift && i < shift + n ? (a[i - shift] - b[i - shift]) / T(2) : T(-7);
        ASSERT_EQ(0, memcmp(&expected, &out[i], sizeof(T))) << "shift " << shift << ", n " << n << ", at " << i;
      }
    }
  }
}

TEST(StreamedPasses, EqualThePlainLoopAtEveryAlignment)
{
  check_stream_pairs<float>();
  check_stream_pairs<double>();
}

}  // namespace
