// The fixture of the typed matrix suites: helpers to build matrices from value lists, and a check
// after every test that the member's pool has as many records in use as before.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "matrix_api.hpp"
#include "naive_matrix.hpp"

namespace vq_test {

template <typename M>
using E = typename Matrix<M>::element;

template <typename M>
class MatrixTest : public testing::Test {
 protected:
  using A = Matrix<M>;
  using T = E<M>;
  void SetUp() override { usage_ = A::usage(); }
  void TearDown() override { EXPECT_EQ(usage_, A::usage()) << "records left in use"; }

  static M *make(const Sizes &dim) { return A::make(dim.data(), static_cast<ndim_type>(dim.size())); }

  // A matrix holding `values` (converted to the element type) with the given sizes.
  static M *with(const Sizes &dim, const std::vector<double> &values)
  {
    M *m = make(dim);
    EXPECT_EQ(vq_test::naive_count(dim), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      m->array[i] = static_cast<T>(values[i]);
    }
    return m;
  }

  static std::vector<T> elements(const M *m)
  {
    size_t n = 1;
    for (int k = 0; k < m->ndim; ++k) {
      n *= static_cast<size_t>(m->dim[k]);
    }
    return std::vector<T>(m->array, m->array + n);
  }

  static std::vector<T> list(const std::vector<double> &values)
  {
    std::vector<T> out;
    for (double v : values) {
      out.push_back(static_cast<T>(v));
    }
    return out;
  }

  // Seeded values that fit every member (0 to 99).
  static M *random(const Sizes &dim, unsigned seed)
  {
    std::mt19937 gen(seed);
    M *m = make(dim);
    const size_t n = vq_test::naive_count(dim);
    for (size_t i = 0; i < n; ++i) {
      m->array[i] = static_cast<T>(gen() % 100);
    }
    return m;
  }

  int usage_ = 0;
};

}  // namespace vq_test
