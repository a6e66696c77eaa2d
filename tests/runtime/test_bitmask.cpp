/*
 * Checks functions that treat a 32-bit mask as a set of bit numbers from 0 to 31: they set and
 * read single bits, turn the mask into a list of indices and back, and print it. Bit numbers
 * outside that range are ignored wherever they are passed in. The tests compare whole mask values,
 * so a change to a neighbouring bit would show as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "vq_bitmask.h"

namespace {

TEST(Bitmask, SetOnlyWithValueOne)
{
  Bitmask_t mask = 0;
  Bitmask_Set_Bit(0, 1, &mask);
  Bitmask_Set_Bit(31, 1, &mask);
  Bitmask_Set_Bit(4, 1, &mask);
  // Bits 31, 4 and 0 add up to 0x80000000 + 0x10 + 0x1.
  EXPECT_EQ(0x80000011u, mask);
  Bitmask_Set_Bit(4, 2, &mask);  // any value but 1 clears
  EXPECT_EQ(0x80000001u, mask);
  Bitmask_Set_Bit(31, -1, &mask);
  EXPECT_EQ(0x00000001u, mask);
  Bitmask_Set_Bit(7, 0, &mask);
  EXPECT_EQ(0x00000001u, mask);
  for (int bit = 0; bit < 32; ++bit) {
    EXPECT_EQ(bit == 0 ? 1 : 0, Bitmask_Get_Bit(mask, bit)) << "bit " << bit;
  }
}

TEST(Bitmask, BitNumbersOutsideTheMaskAreIgnored)
{
  Bitmask_t mask = 0x0000ff00u;
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++, so these
  // numbers must be caught before the shift. The smallest int is written as a subtraction because
  // 2147483648 is no int literal.
  for (int bit : {-1, 32, 33, 64, -2147483647 - 1, 2147483647}) {
    Bitmask_Set_Bit(bit, 1, &mask);
    EXPECT_EQ(0x0000ff00u, mask) << "set bit " << bit;
    Bitmask_Set_Bit(bit, 0, &mask);
    EXPECT_EQ(0x0000ff00u, mask) << "clear bit " << bit;
    EXPECT_EQ(0, Bitmask_Get_Bit(0xffffffffu, bit)) << "get bit " << bit;
  }
  const int index[] = {3, 40, -5, 3};
  // 40 and -5 are dropped and the repeated 3 sets the same bit again, which leaves 1 << 3 = 8.
  EXPECT_EQ(0x00000008u, Index_To_Bitmask(index, 4));
}

TEST(Bitmask, ToIndexLooksAtMinOfLengthAnd32Bits)
{
  const Bitmask_t mask = (1u << 0) | (1u << 3) | (1u << 31);
  // A length of 4 looks at bits 0 to 3 and finds 0 and 3, while a length of 3 stops before bit 3.
  // Lengths above 32 act as 32, and 0 or less finds nothing.
  struct Case {
    int length;
    std::vector<int> expected;
  } const cases[] = {
    {32, {0, 3, 31}}, {4, {0, 3}}, {40, {0, 3, 31}}, {3, {0}}, {1, {0}}, {0, {}}, {-5, {}},
  };
  for (const Case &c : cases) {
    int index[40];
    // No bit number is -1, so the entry just after the reported count shows whether too much was
    // written.
    std::fill(std::begin(index), std::end(index), -1);
    const int count = Bitmask_To_Index(mask, c.length, index);
    EXPECT_EQ(static_cast<int>(c.expected.size()), count) << "length " << c.length;
    EXPECT_EQ(c.expected, std::vector<int>(index, index + count)) << "length " << c.length;
    EXPECT_EQ(-1, index[count]) << "length " << c.length << ": wrote past its count";
  }
}

TEST(Bitmask, IndexToBitmaskAllowsRepeats)
{
  const int index[] = {2, 2, 5};
  EXPECT_EQ((1u << 2) | (1u << 5), Index_To_Bitmask(index, 3));
  EXPECT_EQ(0u, Index_To_Bitmask(index, 0));
  EXPECT_EQ(0u, Index_To_Bitmask(index, -1));

  // A full mask has 32 indices, so this is the largest buffer the conversion can need.
  int back[32];
  const Bitmask_t mask = 0xa5000f81u;
  const int count = Bitmask_To_Index(mask, 32, back);
  EXPECT_EQ(mask, Index_To_Bitmask(back, count));
}

TEST(Bitmask, PrintsBit31First)
{
  struct Case {
    Bitmask_t mask;
    const char *text;
  } const cases[] = {
    {1u, "00000000000000000000000000000001\n"},
    {0x80000000u, "10000000000000000000000000000000\n"},
    {0xa5000f81u, "10100101000000000000111110000001\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    Print_Bitmask(c.mask);
    EXPECT_EQ(c.text, testing::internal::GetCapturedStdout());
  }
}

}  // namespace
