/*
 * Checks a file reader that remembers the size found at open and keeps its own position, and that
 * refuses reads and seeks going past that size. A refused call returns false and leaves the
 * position alone. The tests write small files into the working directory and read them back, also
 * through a duplicate of an open reader, and then try paths that are not regular files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "reference.hpp"
#include "vqp_checked.hpp"

namespace {

TEST(BoundedFile, ReadsAndSeeksStopAtTheSizeKnownAtOpen)
{
  ASSERT_TRUE(vq_test::write_file("ten.bin", "0123456789", 10));
  vq::Bounded_File f;
  ASSERT_TRUE(f.open("ten.bin"));
  EXPECT_EQ(10u, f.size);
  char buf[16] = {};
  ASSERT_TRUE(f.read_bytes(buf, 4));
  EXPECT_EQ(std::string("0123"), std::string(buf, 4));
  EXPECT_EQ(4u, f.pos);
  // A read past the end fails and leaves the position.
  EXPECT_FALSE(f.read_bytes(buf, 7));
  EXPECT_EQ(4u, f.pos);
  EXPECT_TRUE(f.seek(10));
  EXPECT_FALSE(f.read_bytes(buf, 1));
  // At the end of the file a read of zero bytes still succeeds, as it needs no data.
  EXPECT_TRUE(f.read_bytes(buf, 0));
  EXPECT_FALSE(f.seek(11));
  EXPECT_EQ(10u, f.pos);
  // The arguments are offset and length: 8 + 2 reaches exactly the end at 10, and 8 + 3 passes it.
  EXPECT_TRUE(f.holds(8, 2));
  EXPECT_FALSE(f.holds(8, 3));
  // The sum of UINT64_MAX and 1 wraps to 0, so a plain comparison of offset plus length with the
  // size would accept both calls.
  EXPECT_FALSE(f.holds(UINT64_MAX, 1));
  EXPECT_FALSE(f.holds(1, UINT64_MAX));
  // Bytes appended after the open are not there for the reader.
  FILE *more = fopen("ten.bin", "ab");
  ASSERT_NE(nullptr, more);
  fputs("abc", more);
  fclose(more);
  // The file now has 13 bytes, but offset 12 is past the 10 that were there at open.
  EXPECT_FALSE(f.seek(12));
  uint32_t word = 0;
  ASSERT_TRUE(f.seek(6));
  ASSERT_TRUE(f.read(&word));
  // The characters 6 to 9 are the bytes 0x36 to 0x39; with the lowest byte first, as on a
  // little-endian machine, 0x39 ends up on top.
  EXPECT_EQ(0x39383736u, word);
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(f.read_bytes(buf, 1));
}

TEST(BoundedFile, DuplicatesReadIndependently)
{
  ASSERT_TRUE(vq_test::write_file("abc.bin", "abcdefgh", 8));
  vq::Bounded_File a;
  ASSERT_TRUE(a.open("abc.bin"));
  ASSERT_TRUE(a.seek(2));
  vq::Bounded_File b;
  // The duplicate starts at the position of the source, 2, and from then on each moves by itself.
  // It also stays usable after the source is closed.
  ASSERT_TRUE(b.duplicate(a, "rb"));
  EXPECT_EQ(2u, b.pos);
  char x[3] = {};
  char y[3] = {};
  ASSERT_TRUE(b.read_bytes(x, 3));
  ASSERT_TRUE(a.read_bytes(y, 3));
  EXPECT_EQ(std::string("cde"), std::string(x, 3));
  EXPECT_EQ(std::string("cde"), std::string(y, 3));
  a.close();
  ASSERT_TRUE(b.read_bytes(x, 3));
  EXPECT_EQ(std::string("fgh"), std::string(x, 3));
  b.close();
  vq::Bounded_File closed;
  // The source was closed above, so there is nothing left to duplicate.
  EXPECT_FALSE(closed.duplicate(a, "rb"));
}

TEST(BoundedFile, StreamsThatAreNoRegularFilesHoldNothing)
{
  // These paths can be opened but count as empty. Without that rule /dev/zero would deliver bytes
  // without end.
  for (const char *path : {"/dev/zero", "/dev/null", "."}) {
    vq::Bounded_File f;
    ASSERT_TRUE(f.open(path)) << path;
    EXPECT_EQ(0u, f.size) << path;
    char c;
    EXPECT_FALSE(f.read_bytes(&c, 1)) << path;
    f.close();
  }
  vq::Bounded_File missing;
  EXPECT_FALSE(missing.open("no-such-file"));
}

}  // namespace
