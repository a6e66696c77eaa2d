// What the allocator really holds for a block, for tests of buffer sizes.
#pragma once

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>

namespace vq_test {

// Exact under AddressSanitizer (which also reports any access past the block), at least the
// request otherwise.
inline void expect_block_size(size_t expected, const void *p)
{
#if defined(VQ_ADDRESS_SANITIZER)
  EXPECT_EQ(expected, malloc_usable_size(const_cast<void *>(p)));
#else
  EXPECT_LE(expected, malloc_usable_size(const_cast<void *>(p)));
#endif
}

}  // namespace vq_test
