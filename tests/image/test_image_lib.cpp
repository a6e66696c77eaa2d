/*
 * Checks the pooled Stack and Image records of the image library in three groups: pool and record
 * handling, fatal error exits, and operations on voxel values. A record made with Make_ counts as
 * in use until Free_ or Kill_. Free_ leaves it and its buffers for a later Make_ to take over, so
 * several tests free a large record first and then make a smaller one to get known spare room. The
 * usage counters are shared state, so tests compare them with a value read at their start. Fatal
 * exits run as death tests in a child process, where records left behind do not touch the parent's
 * pool.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <limits>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "compare.hpp"
#include "stack_support.hpp"
#include "vq_stack_attribute.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;
using vq_test::voxels;

class ImagePool : public vq_test::Pool_Balanced_Test {};

// Under AddressSanitizer the usable size of a block is exactly what was asked for, and a released
// block is quarantined, so its address is not handed out again at once.
#if defined(VQ_ADDRESS_SANITIZER)
constexpr bool under_asan = true;
#else
// With the ordinary allocator, malloc_usable_size may report more than was requested and a
// released address may come back at once, so the tests then fall back on bounds and skip the
// address checks.
constexpr bool under_asan = false;
#endif

// Shows that Make_ after Free_ returns the same record, with the same buffer when that is large
// enough: 64 bytes were allocated and the GREY16 2x2x2 volume needs 8 * 2 = 16.
TEST_F(ImagePool, FreedStackIsReusedWithItsBuffer)
{
  const int base = Stack_Usage();
  Stack *big = Make_Stack(GREY, 4, 4, 4);
  EXPECT_EQ(base + 1, Stack_Usage());
  // The bytes become 1 to 64, a pattern that is still recognisable after the record has been freed
  // and made again.
  for (int i = 0; i < 64; ++i) {
    big->array[i] = static_cast<uint8_t>(i + 1);
  }
  // The buffer address is saved while the record is still in use, because the record must not be
  // read once it has been freed.
  uint8_t *buffer = big->array;
  Free_Stack(big);
  EXPECT_EQ(base, Stack_Usage());

  Stack *small = Make_Stack(GREY16, 2, 2, 2);
  EXPECT_EQ(base + 1, Stack_Usage());
  EXPECT_EQ(big, small);
  EXPECT_EQ(buffer, small->array);
  // Make_Stack does not clear a reused buffer: the first 16 bytes still hold 1 to 16. Callers must
  // therefore fill the voxels themselves, as other tests here do with memset.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(i + 1, small->array[i]) << "byte " << i;
  }
  EXPECT_EQ(GREY16, small->kind);
  EXPECT_EQ(2, small->width);
  EXPECT_EQ(2, small->depth);
  // The text, unlike the voxels, is reset to an empty string on reuse.
  EXPECT_STREQ("", small->text);
  Kill_Stack(small);
}

// Reset_Stack drops records waiting on the free list and leaves those in use alone. The counter
// stays at base + 1 across the call because freed records had already left the count.
TEST_F(ImagePool, ResetReleasesFreedRecordsOnly)
{
  const int base = Stack_Usage();
  Stack *kept = Make_Stack(GREY, 2, 2, 2);
  Stack *a = Make_Stack(GREY, 3, 3, 3);
  Stack *b = Make_Stack(FLOAT32, 3, 3, 3);
  Free_Stack(a);
  Free_Stack(b);
  EXPECT_EQ(base + 1, Stack_Usage());
  Reset_Stack();
  EXPECT_EQ(base + 1, Stack_Usage());
  Stack *fresh = Make_Stack(GREY, 3, 3, 3);
  // Without the quarantine, malloc could hand out the address of a or b again even though both
  // were really released, so different addresses prove something only in this build.
  if (under_asan) {
    EXPECT_NE(a, fresh);
    EXPECT_NE(b, fresh);
  }
  EXPECT_EQ(base + 2, Stack_Usage());
  Kill_Stack(fresh);
  Kill_Stack(kept);
}

TEST_F(ImagePool, PackShrinksBuffersToTheExactNeed)
{
  // This volume takes 64 * 8 = 512 bytes and its text 59 characters plus the terminator, 60 bytes.
  // The next record inherits both capacities, which gives Pack_Stack something to shrink.
  Stack *big = Make_Stack(FLOAT64, 4, 4, 4);
  Set_Stack_Text(big, "a long annotation that the next record inherits as capacity");
  Free_Stack(big);
  Stack *s = Make_Stack(GREY, 3, 2, 1);
  // The size checks below mean nothing unless this is the recycled record, hence an assertion that
  // ends the test.
  ASSERT_EQ(big, s);
  EXPECT_GE(malloc_usable_size(s->array), 512u);
  Pack_Stack(s);
  EXPECT_LT(malloc_usable_size(s->array), 512u);
  EXPECT_LT(malloc_usable_size(s->text), 60u);
  if (under_asan) {
    // A GREY 3x2x1 volume needs 6 bytes, and the empty text still needs 1 byte for its terminator.
    EXPECT_EQ(6u, malloc_usable_size(s->array));
    EXPECT_EQ(1u, malloc_usable_size(s->text));
  }
  // A zero extent makes the voxel need zero bytes. Packing then releases the voxel buffer and
  // leaves a null array, and Kill_Stack must accept a record in that state.
  Stack_Set_Attribute(s, 0, 2, 1, GREY);
  Pack_Stack(s);
  EXPECT_EQ(nullptr, s->array);
  Kill_Stack(s);

  // The same sequence for images: 10 * 10 * 2 = 200 bytes are inherited by an image that needs 5.
  Image *im = Make_Image(GREY16, 10, 10);
  Free_Image(im);
  Image *small = Make_Image(GREY, 5, 1);
  ASSERT_EQ(im, small);
  Pack_Image(small);
  EXPECT_LT(malloc_usable_size(small->array), 200u);
  if (under_asan) {
    EXPECT_EQ(5u, malloc_usable_size(small->array));
  }
  Kill_Image(small);
}

// A copy has its own voxel buffer and carries kind, dimensions and text with it. For GREY16 3x2x2
// the comparison covers 12 * 2 = 24 bytes.
TEST_F(ImagePool, CopyCarriesVoxelsAndText)
{
  Stack_Ptr s(Make_Stack(GREY16, 3, 2, 2));
  for (int i = 0; i < 12; ++i) {
    voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(1000 * i);
  }
  Set_Stack_Text(s.get(), "@offset 1 2 3");
  Stack_Ptr c(Copy_Stack(s.get()));
  EXPECT_NE(s->array, c->array);
  EXPECT_EQ(GREY16, c->kind);
  EXPECT_EQ(3, c->width);
  EXPECT_EQ(2, c->height);
  EXPECT_EQ(2, c->depth);
  EXPECT_EQ(0, memcmp(s->array, c->array, 24));
  EXPECT_STREQ("@offset 1 2 3", c->text);

  // A record built by hand over the first plane of s, with no text at all. Copy_Stack takes such a
  // view as its source and gives the copy an empty string instead of a null text. One plane is 3 *
  // 2 * 2 = 12 bytes.
  Stack view = {GREY16, 3, 2, 1, nullptr, s->array};
  Stack_Ptr from_view(Copy_Stack(&view));
  EXPECT_STREQ("", from_view->text);
  EXPECT_EQ(0, memcmp(s->array, from_view->array, 12));

  Image_Ptr im(Make_Image(COLOR, 2, 1));
  memcpy(im->array, "\x01\x02\x03\x04\x05\x06", 6);
  Set_Image_Text(im.get(), "rgb");
  Image_Ptr ic(Copy_Image(im.get()));
  EXPECT_EQ(0, memcmp(im->array, ic->array, 6));
  EXPECT_STREQ("rgb", ic->text);
}

TEST_F(ImagePool, ImagePoolCountsAndReuses)
{
  const int base = Image_Usage();
  Image *a = Make_Image(GREY, 8, 8);
  EXPECT_EQ(base + 1, Image_Usage());
  Free_Image(a);
  EXPECT_EQ(base, Image_Usage());
  Image *b = Make_Image(GREY, 4, 4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(base + 1, Image_Usage());
  Kill_Image(b);
  Reset_Image();
  EXPECT_EQ(base, Image_Usage());
}

// The source string may lie inside the buffer that is being replaced or grown. A setter that
// released or moved the buffer before it had read the source would read freed memory, and an
// append that wrote over the terminator first could run on without end.
TEST_F(ImagePool, TextSettersAcceptTheRecordsOwnText)
{
  Stack_Ptr s(Make_Stack(GREY, 1, 1, 1));
  Set_Stack_Text(s.get(), "abc");
  Set_Stack_Text(s.get(), s->text);
  EXPECT_STREQ("abc", s->text);
  Append_To_Stack_Text(s.get(), s->text);
  EXPECT_STREQ("abcabc", s->text);
  // Offset 4 in "abcabc" is the tail "bc", so source and target overlap without starting at the
  // same address. The append below then adds the tail "c" and gives "bcc".
  Set_Stack_Text(s.get(), s->text + 4);
  EXPECT_STREQ("bc", s->text);
  Append_To_Stack_Text(s.get(), s->text + 1);
  EXPECT_STREQ("bcc", s->text);
  Append_To_Stack_Text(s.get(), "");
  EXPECT_STREQ("bcc", s->text);
  Set_Stack_Text(s.get(), "");
  EXPECT_STREQ("", s->text);
  // The buffer holds exactly the text: Set_ may shrink it, Append_ grows it to the sum.
  Set_Stack_Text(s.get(), "a longer annotation");
  Set_Stack_Text(s.get(), "xy");
  if (under_asan) {
    // Two characters and the terminator. After appending "zzz" the buffer holds 5 characters and
    // the terminator, 6 bytes.
    EXPECT_EQ(3u, malloc_usable_size(s->text));
  }
  Append_To_Stack_Text(s.get(), "zzz");
  EXPECT_STREQ("xyzzz", s->text);
  if (under_asan) {
    EXPECT_EQ(6u, malloc_usable_size(s->text));
  }

  Image_Ptr im(Make_Image(GREY, 1, 1));
  Set_Image_Text(im.get(), "xy");
  Append_To_Image_Text(im.get(), im->text);
  EXPECT_STREQ("xyxy", im->text);
  Set_Image_Text(im.get(), im->text + 1);
  EXPECT_STREQ("yxy", im->text);
}

// Select_Plane returns a view into the stack's own voxels and hands out the same record on each
// call here. A later call therefore changes what an earlier pointer shows: after plane 3 is
// selected, p1 describes plane 3 as well. An index below 0 or at the depth gives null.
TEST_F(ImagePool, SelectPlaneIsOneSharedView)
{
  Stack_Ptr s(Make_Stack(GREY16, 3, 2, 4));
  Set_Stack_Text(s.get(), "not carried by the view");
  EXPECT_EQ(nullptr, Select_Plane(s.get(), 4));
  EXPECT_EQ(nullptr, Select_Plane(s.get(), -1));
  Stack_Plane *p1 = Select_Plane(s.get(), 1);
  ASSERT_NE(nullptr, p1);
  // The factors are plane index, width, height and bytes per GREY16 voxel, so plane 1 starts 12
  // bytes in and plane 3 starts 36 bytes in.
  EXPECT_EQ(s->array + 1 * 3 * 2 * 2, p1->array);
  Stack_Plane *p3 = Select_Plane(s.get(), 3);
  EXPECT_EQ(p1, p3);
  EXPECT_EQ(s->array + 3 * 3 * 2 * 2, p3->array);
  EXPECT_EQ(GREY16, p3->kind);
  EXPECT_EQ(3, p3->width);
  EXPECT_EQ(2, p3->height);
  EXPECT_STREQ("", p3->text);
}

// Set_Stack_Plane returns 0 after copying and 1 when it refuses, and a refusal leaves the voxels
// as they were. Each plane here is 4 bytes, so plane 2 starts at byte 8.
TEST_F(ImagePool, SetStackPlaneCopiesOnlyMatchingImages)
{
  Stack_Ptr s(Make_Stack(GREY, 2, 2, 3));
  memset(s->array, 0, 12);
  Image_Ptr im(Make_Image(GREY, 2, 2));
  memcpy(im->array, "\x09\x08\x07\x06", 4);
  EXPECT_EQ(0, Set_Stack_Plane(s.get(), 2, im.get()));
  EXPECT_EQ(0, memcmp(s->array + 8, "\x09\x08\x07\x06", 4));

  Image_Ptr wrong_kind(Make_Image(GREY16, 2, 2));
  Image_Ptr wrong_width(Make_Image(GREY, 1, 2));
  struct Case {
    int plane;
    // The depth is 3, so plane 3 is just past the end. The last two rows name a valid plane, so it
    // is the kind or the width of the image that causes the refusal.
    const Image *image;
  } const cases[] = {{3, im.get()}, {-1, im.get()}, {0, wrong_kind.get()}, {0, wrong_width.get()}};
  for (const Case &c : cases) {
    EXPECT_EQ(1, Set_Stack_Plane(s.get(), c.plane, c.image)) << "plane " << c.plane;
  }
  // Planes 0 and 1 still hold the zeros from the start, so none of the refused calls wrote there.
  EXPECT_EQ(0, memcmp(s->array, "\0\0\0\0\0\0\0\0", 8));

  // A plane view of the stack itself: onto its own plane (source and target are one buffer), and
  // onto another plane.
  EXPECT_EQ(0, Set_Stack_Plane(s.get(), 2, Select_Plane(s.get(), 2)));
  EXPECT_EQ(0, memcmp(s->array + 8, "\x09\x08\x07\x06", 4));
  EXPECT_EQ(0, Set_Stack_Plane(s.get(), 0, Select_Plane(s.get(), 2)));
  EXPECT_EQ(0, memcmp(s->array, "\x09\x08\x07\x06\0\0\0\0", 8));
}

// Stores a double in the far corner voxel and reads it back, which shows the conversion for each
// kind. Integer kinds drop the fraction and keep the low bits: 300 - 256 = 44, -1 becomes 255, and
// 70000 - 65536 = 4464. NaN is stored as 0 in a GREY stack.
TEST_F(ImagePool, SingleVoxelAccessByKind)
{
  struct Case {
    int kind;
    double stored;
    // For FLOAT32 the expected value is 0.1f widened to double, which differs from the double 0.1,
    // so exact comparison works.
    double read;
  } const cases[] = {
      {GREY, 200.9, 200},    {GREY, 300.0, 44},     {GREY, -1.0, 255},        {GREY16, 70000.0, 4464},
      {GREY16, 65535.5, 65535}, {FLOAT32, 0.1, 0.1f}, {FLOAT64, 0.1, 0.1},   {GREY, NAN, 0},
  };
  for (const Case &c : cases) {
    Stack_Ptr s(Make_Stack(c.kind, 3, 4, 5));
    // The kind value serves as the number of bytes per voxel. The buffer is cleared because a
    // recycled one may hold old data, and the neighbouring voxel is expected to read 0.
    memset(s->array, 0, vq_test::voxel_count(s.get()) * static_cast<size_t>(c.kind));
    Set_Stack_Pixel(s.get(), 2, 3, 4, 0, c.stored);
    EXPECT_EQ(c.read, Get_Stack_Pixel(s.get(), 2, 3, 4, 0)) << "kind " << c.kind << " value " << c.stored;
    EXPECT_EQ(0.0, Get_Stack_Pixel(s.get(), 1, 3, 4, 0));
  }
  Stack_Ptr color(Make_Stack(COLOR, 2, 2, 1));
  memset(color->array, 0, 12);
  Set_Stack_Pixel(color.get(), 1, 1, 0, 2, 77);
  // Components are interleaved, so the offset is (y * width + x) * 3 + channel, here 11, the last
  // byte of the 12-byte buffer.
  EXPECT_EQ(77, color->array[(1 * 2 + 1) * 3 + 2]);
  EXPECT_EQ(77.0, Get_Stack_Pixel(color.get(), 1, 1, 0, 2));
  EXPECT_EQ(0.0, Get_Stack_Pixel(color.get(), 1, 1, 0, 1));
}

/* ---- Error exit ---------------------------------------------------------------------------- */

void split_grey_stack()
{
  Stack *r = nullptr;
  Stack *g = nullptr;
  Stack *b = nullptr;
  Split_Color_Stack(Make_Stack(GREY, 2, 2, 2), &r, &g, &b);
}

void split_grey_image()
{
  Image *r = nullptr;
  Image *g = nullptr;
  Image *b = nullptr;
  Split_Color_Image(Make_Image(GREY, 1, 1), &r, &g, &b);
}

// The pattern is anchored at both ends, so the error output must be the banner and this one
// message with nothing before or after it.
TEST(ImageLibDeathTest, ErrorExitHasTheLibraryBanner)
{
  EXPECT_EXIT(split_grey_stack(), testing::ExitedWithCode(1), "^\nError in image library:\n   Split_Color_Stack requires a color stack as input\n$");
}

// The size calculation must refuse negative and overflowing products instead of wrapping to a
// small allocation. For the image, 2^30 * -4 is -2^32, which in 32-bit arithmetic would wrap to 0
// and pass for an empty buffer.
TEST(ImageLibDeathTest, ImpossibleSizesNeverMakeASmallBuffer)
{
  EXPECT_EXIT(Make_Stack(FLOAT64, INT_MAX, INT_MAX, INT_MAX), testing::ExitedWithCode(1),
              "^\nError in image library:\n   Make_Stack: the voxel buffer size is negative or too large\n$");
  EXPECT_EXIT(Make_Stack(GREY, 10, -1, 10), testing::ExitedWithCode(1), "Make_Stack: the voxel buffer size");
  EXPECT_EXIT(Make_Image(FLOAT32, 1 << 30, -4), testing::ExitedWithCode(1), "Make_Image: the voxel buffer size");
}

#ifndef NDEBUG
// The plane view borrows its array from the stack, so putting it on the image free list would let
// a later image take over voxels that belong to another record. These ownership checks are
// compiled only when NDEBUG is not defined.
void free_plane_view() { Free_Image(Select_Plane(Make_Stack(GREY, 2, 2, 2), 0)); }

// Both the record and its text live on the call stack, so the setter must stop before it tries to
// resize memory that did not come from the heap.
void set_text_of_local_record()
{
  char text[] = "";
  Stack local = {GREY, 1, 1, 1, text, nullptr};
  Set_Stack_Text(&local, "x");
}

// After Free_Stack the record belongs to the free list. Killing it as well would release it while
// the list still refers to it.
void kill_freed_stack()
{
  Stack *s = Make_Stack(GREY, 2, 2, 2);
  Free_Stack(s);
  Kill_Stack(s);
}

TEST(ImageLibDeathTest, ViewsAndForeignRecordsNeverReachThePool)
{
  EXPECT_EXIT(free_plane_view(), testing::ExitedWithCode(1),
              "Free_Image was given a record that is not a pooled one in use");
  EXPECT_EXIT(set_text_of_local_record(), testing::ExitedWithCode(1), "Set_Stack_Text was given a record");
  EXPECT_EXIT(kill_freed_stack(), testing::ExitedWithCode(1), "Kill_Stack was given a record");
}
#endif

/* ---- Value operations ---------------------------------------------------------------------- */

class ImageValues : public vq_test::Pool_Balanced_Test {};

// Channels 0 to 2 of a COLOR stack select one component, and any other number in the table,
// negative too, covers all bytes. The voxels are (10, 200, 30) and (40, 5, 60), so channel 0 spans
// 10 to 40 and channel 3 spans 5 to 200.
TEST_F(ImageValues, RangeFollowsTheChannelRule)
{
  Stack_Ptr s(Make_Stack(COLOR, 2, 1, 1));
  const uint8_t rgb[6] = {10, 200, 30, 40, 5, 60};
  memcpy(s->array, rgb, 6);
  struct Case {
    int channel;
    double min, max;
  } const cases[] = {{0, 10, 40}, {1, 5, 200}, {2, 30, 60}, {3, 5, 200}, {7, 5, 200}, {-1, 5, 200}};
  for (const Case &c : cases) {
    const Pixel_Range *r = Stack_Range(s.get(), c.channel);
    EXPECT_EQ(c.min, r->minval) << "channel " << c.channel;
    EXPECT_EQ(c.max, r->maxval) << "channel " << c.channel;
  }
  Image_Ptr im(Make_Image(FLOAT32, 3, 1));
  const float f[3] = {-2.5f, 7.0f, 1.0f};
  memcpy(im->array, f, sizeof f);
  const Pixel_Range *r1 = Image_Range(im.get(), 0);
  EXPECT_EQ(-2.5, r1->minval);
  EXPECT_EQ(7.0, r1->maxval);
  // Both calls return the same address, so the result is shared storage. A caller that needs an
  // earlier range must copy its values before asking again.
  EXPECT_EQ(r1, Image_Range(im.get(), 0));
}

// The offset is added before the factor is applied: 2.0 * (100 + 0.5) = 201, not 200.5. A result
// too large for the kind keeps its low bits, so 401 becomes 145 in GREY and 80000 becomes 14464 in
// GREY16.
TEST_F(ImageValues, ScaleTruncatesAndKeepsLowBits)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 1, 1));
  memcpy(s->array, "\x64\xC8\x05", 3);  // 100, 200, 5
  Scale_Stack(s.get(), 0, 2.0, 0.5);
  EXPECT_EQ(201, s->array[0]);
  EXPECT_EQ((401 & 0xFF), s->array[1]);
  EXPECT_EQ(11, s->array[2]);

  Image_Ptr c(Make_Image(COLOR, 1, 1));
  memcpy(c->array, "\x0A\x14\x1E", 3);
  Scale_Image(c.get(), 1, 3.0, 0.0);
  EXPECT_EQ(0, memcmp(c->array, "\x0A\x3C\x1E", 3));
  // A channel outside 0..2, negative too, takes every byte.
  Scale_Image(c.get(), -1, 1.0, 1.0);
  EXPECT_EQ(0, memcmp(c->array, "\x0B\x3D\x1F", 3));

  Stack_Ptr g16(Make_Stack(GREY16, 1, 1, 1));
  voxels<uint16_t>(g16.get())[0] = 40000;
  Scale_Stack(g16.get(), 0, 2.0, 0.0);
  EXPECT_EQ(80000 & 0xFFFF, voxels<uint16_t>(g16.get())[0]);
}

// The smallest value maps to the lower bound and the largest to the upper one. With 10 to 20
// stretched to 0 to 255, the middle value 15 gives 5 * 25.5 = 127.5, which is cut to 127.
TEST_F(ImageValues, ScaleToRangeMapsTheValueRange)
{
  Image_Ptr im(Make_Image(GREY, 11, 1));
  for (int i = 0; i < 11; ++i) {
    im->array[i] = static_cast<uint8_t>(10 + i);
  }
  Scale_Image_To_Range(im.get(), 0, 0, 255);
  EXPECT_EQ(0, im->array[0]);
  EXPECT_EQ(255, im->array[10]);
  EXPECT_EQ(127, im->array[5]);

  Stack_Ptr f(Make_Stack(FLOAT32, 3, 1, 1));
  const float v[3] = {2.0f, 4.0f, 6.0f};
  memcpy(f->array, v, sizeof v);
  Scale_Stack_To_Range(f.get(), 0, -1.0, 1.0);
  EXPECT_EQ(-1.0f, voxels<float>(f.get())[0]);
  EXPECT_EQ(0.0f, voxels<float>(f.get())[1]);
  EXPECT_EQ(1.0f, voxels<float>(f.get())[2]);

  // With equal minimum and maximum there is no span to divide by, so the call prints a warning and
  // leaves the voxels unchanged.
  Image_Ptr flat(Make_Image(GREY, 4, 1));
  memset(flat->array, 9, 4);
  testing::internal::CaptureStderr();
  Scale_Image_To_Range(flat.get(), 0, 0, 255);
  EXPECT_EQ("Warning: image is monotone and so cannot be scaled!\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, memcmp(flat->array, "\x09\x09\x09\x09", 4));

  Stack_Ptr sflat(Make_Stack(GREY, 2, 1, 1));
  memset(sflat->array, 9, 2);
  testing::internal::CaptureStderr();
  Scale_Stack_To_Range(sflat.get(), 0, 0, 255);
  EXPECT_EQ("Warning: stack is monotone and so cannot be scaled!\n", testing::internal::GetCapturedStderr());
}

// Threshold turns values at or above the limit into the "on" value and the rest into 0, so 10
// passes a threshold of 10. On is 255 for GREY, 65535 for GREY16 and 1.0 for FLOAT32.
TEST_F(ImageValues, FloorCeilingThreshold)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 1, 1));
  memcpy(s->array, "\x09\x0A\x0B", 3);
  Threshold_Stack(s.get(), 0, 10);
  EXPECT_EQ(0, memcmp(s->array, "\x00\xFF\xFF", 3));

  Stack_Ptr g(Make_Stack(GREY16, 3, 1, 1));
  const uint16_t gv[3] = {5, 500, 5000};
  memcpy(g->array, gv, sizeof gv);
  // The bound is converted to the voxel type first, so 100.7 raises the value 5 to 100.
  Floor_Stack(g.get(), 0, 100.7);
  Ceiling_Stack(g.get(), 0, 1000);
  EXPECT_EQ(100, voxels<uint16_t>(g.get())[0]);
  EXPECT_EQ(500, voxels<uint16_t>(g.get())[1]);
  EXPECT_EQ(1000, voxels<uint16_t>(g.get())[2]);
  Threshold_Stack(g.get(), 0, 500);
  EXPECT_EQ(0, voxels<uint16_t>(g.get())[0]);
  EXPECT_EQ(65535, voxels<uint16_t>(g.get())[1]);

  Image_Ptr f(Make_Image(FLOAT32, 2, 1));
  const float fv[2] = {0.25f, 0.75f};
  memcpy(f->array, fv, sizeof fv);
  Threshold_Image(f.get(), 0, 0.5);
  EXPECT_EQ(0.0f, vq_test::pixels<float>(f.get())[0]);
  EXPECT_EQ(1.0f, vq_test::pixels<float>(f.get())[1]);

  Image_Ptr c(Make_Image(COLOR, 1, 1));
  memcpy(c->array, "\x05\x05\x05", 3);
  // Red is lowered to 3 and blue raised to 7 while green stays at 5. Channel 3 in the threshold
  // below then takes all three bytes.
  Floor_Image(c.get(), 2, 7);
  Ceiling_Image(c.get(), 0, 3);
  EXPECT_EQ(0, memcmp(c->array, "\x03\x05\x07", 3));
  Threshold_Image(c.get(), 3, 5);
  EXPECT_EQ(0, memcmp(c->array, "\x00\xFF\xFF", 3));
}

// Floor, ceiling, threshold and range on every non-colour kind, through one table of values.
template <typename T>
class ImageValueKinds : public vq_test::Pool_Balanced_Test {};
using Value_Types = testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(ImageValueKinds, Value_Types);

// The values are small whole numbers that each type holds exactly, so one set of expected results
// serves them all. Clamping to 4..8 turns 1, 5, 9, 3 into 4, 5, 8, 4, and scaling as (v - 4) * 2
// then gives 0, 2, 8, 0.
TYPED_TEST(ImageValueKinds, FloorCeilingThresholdRange)
{
  Stack_Ptr s(Make_Stack(vq_test::kind_of<TypeParam>(), 4, 1, 1));
  TypeParam *v = voxels<TypeParam>(s.get());
  const TypeParam in[4] = {1, 5, 9, 3};
  memcpy(v, in, sizeof in);
  const Pixel_Range *r = Stack_Range(s.get(), 0);
  EXPECT_EQ(1.0, r->minval);
  EXPECT_EQ(9.0, r->maxval);
  Floor_Stack(s.get(), 0, 4);
  Ceiling_Stack(s.get(), 0, 8);
  const TypeParam clamped[4] = {4, 5, 8, 4};
  EXPECT_TRUE(vq_test::volumes_equal(clamped, v, 4, 1));
  Scale_Stack(s.get(), 0, 2.0, -4.0);
  const TypeParam scaled[4] = {0, 2, 8, 0};
  EXPECT_TRUE(vq_test::volumes_equal(scaled, v, 4, 1));
  Threshold_Stack(s.get(), 0, 2);
  // Integer kinds use their largest value for voxels that pass, floating kinds use 1.
  const TypeParam on = std::is_integral_v<TypeParam> ? std::numeric_limits<TypeParam>::max() : TypeParam(1);
  const TypeParam thresholded[4] = {0, on, on, 0};
  EXPECT_TRUE(vq_test::volumes_equal(thresholded, v, 4, 1));
}

// EXPECT_DEATH accepts any abnormal or non-zero exit, so the message is what identifies the
// failure. The first case has an unknown target kind, the second an unknown kind in the record
// itself.
TEST(ImageValuesDeathTest, UnknownKindsAreDataTypeErrors)
{
  EXPECT_DEATH(Translate_Stack(Make_Stack(GREY, 1, 1, 1), 5, 0), "data type error");
  EXPECT_DEATH(Threshold_Stack(Make_Stack(6, 1, 1, 1), 0, 1), "data type error");
}

// One row per source and target kind: the source values, in place or not, and the expected
// target values (COLOR rows as three components per voxel).
struct Translation {
  int from;
  int to;
  std::vector<double> in;
  std::vector<double> out;
};

// Reads a stack that is a single row, since the index is passed as x with y and z at 0. COLOR
// bytes are read directly, which yields three entries per voxel in the layout of the table.
std::vector<double> read_values(const Stack *s)
{
  std::vector<double> v;
  const size_t n = vq_test::voxel_count(s) * (s->kind == COLOR ? 3 : 1);
  for (size_t i = 0; i < n; ++i) {
    if (s->kind == COLOR) {
      v.push_back(s->array[i]);
    } else {
      v.push_back(Get_Stack_Pixel(s, static_cast<int>(i), 0, 0, 0));
    }
  }
  return v;
}

// Counterpart of read_values for filling a single row. The stack must already have room for all
// the values, that is three per voxel for COLOR.
void write_values(Stack *s, const std::vector<double> &v)
{
  for (size_t i = 0; i < v.size(); ++i) {
    if (s->kind == COLOR) {
      s->array[i] = static_cast<uint8_t>(v[i]);
    } else {
      Set_Stack_Pixel(s, static_cast<int>(i), 0, 0, 0, v[i]);
    }
  }
}

TEST_F(ImageValues, TranslationTable)
{
  // Narrowing to a smaller integer range rescales only when the maximum does not fit: 1000 becomes
  // 255 and 500 becomes 127, while 200 and 100 stay as they are. The same holds for negatives:
  // with maximum 510, -1.5 is halved and cut to 0, but with maximum 100 it is cut to -1 and stored
  // as 255. Colour becomes a weighted sum, and weights of 0.30, 0.59 and 0.11 give 30 + 29.5 + 22
  // = 81.5, cut to 81 for integer targets.
  const Translation cases[] = {
      {GREY, GREY16, {0, 7, 255}, {0, 7, 255}},
      {GREY, COLOR, {7, 255}, {7, 7, 7, 255, 255, 255}},
      {GREY, FLOAT32, {7, 255}, {7, 255}},
      {GREY16, GREY, {1000, 500, 0}, {255, 127, 0}},
      {GREY16, GREY, {200, 100}, {200, 100}},
      {GREY16, GREY, {510, 101}, {255, 50}},
      {GREY16, COLOR, {510, 101}, {255, 255, 255, 50, 50, 50}},
      {GREY16, FLOAT32, {65535, 3}, {65535, 3}},
      {COLOR, GREY, {100, 50, 200}, {81}},
      {COLOR, GREY16, {100, 50, 200}, {81}},
      {COLOR, FLOAT32, {100, 50, 200}, {81.5}},
      {FLOAT32, GREY, {2.5, 100.75}, {2, 100}},
      {FLOAT32, GREY, {510, -1.5}, {255, 0}},
      {FLOAT32, GREY, {100, -1.5}, {100, 255}},
      {FLOAT32, GREY16, {131070, 2}, {65535, 1}},
      {FLOAT32, COLOR, {2.5}, {2, 2, 2}},
      {FLOAT32, FLOAT64, {0.1f}, {static_cast<double>(0.1f)}},
      {FLOAT64, GREY, {1020, 4}, {255, 1}},
      {FLOAT64, FLOAT32, {0.1}, {static_cast<double>(0.1f)}},
  };
  for (const Translation &c : cases) {
    const int n = static_cast<int>(c.from == COLOR ? c.in.size() / 3 : c.in.size());
    for (int in_place = 0; in_place <= 1; ++in_place) {
      Stack_Ptr s(Make_Stack(c.from, n, 1, 1));
      write_values(s.get(), c.in);
      Stack *t = Translate_Stack(s.get(), c.to, in_place);
      // In place, t is the record that s already owns, so a second owner would release it twice.
      // Otherwise the result is a new record and needs its own owner.
      Stack_Ptr owned(in_place ? nullptr : t);
      EXPECT_EQ(in_place != 0, t == s.get());
      EXPECT_EQ(c.to, t->kind);
      EXPECT_EQ(n, t->width);
      EXPECT_EQ(c.out, read_values(t)) << "kind " << c.from << " to " << c.to << (in_place ? " in place" : "");
      if (!in_place) {
        EXPECT_EQ(c.in, read_values(s.get())) << "the source changed";
        EXPECT_STREQ("", t->text);
      }
    }
  }
}

// Even when there is nothing to convert, the in-place flag decides ownership: the same record
// comes back with it, a separate copy without it.
TEST_F(ImageValues, TranslateSameKind)
{
  Stack_Ptr s(Make_Stack(GREY, 2, 1, 1));
  memcpy(s->array, "\x01\x02", 2);
  EXPECT_EQ(s.get(), Translate_Stack(s.get(), GREY, 1));
  Stack_Ptr copy(Translate_Stack(s.get(), GREY, 0));
  EXPECT_NE(s.get(), copy.get());
  EXPECT_EQ(0, memcmp(copy->array, "\x01\x02", 2));
}

// In place, a larger kind converts within the buffer when it already has room (a record back
// from the free list with a larger buffer), from the last voxel down, and into a new buffer when
// it has not: the same values either way.
TEST_F(ImageValues, TranslateStackInPlaceWithAndWithoutRoom)
{
  // Leaves a 320-byte buffer on the free list. The first pass picks it up for 37 GREY voxels,
  // which need 37 * 8 = 296 bytes as FLOAT64, so the conversion fits.
  Free_Stack(Make_Stack(FLOAT64, 40, 1, 1));
  for (bool room : {true, false}) {
    Stack_Ptr s(Make_Stack(GREY, 37, 1, 1));
    for (int i = 0; i < 37; ++i) {
      // The largest value is 7 * 36 = 252, so no voxel wraps and each has a distinct value that
      // would reveal one overwritten before it was read.
      s->array[i] = static_cast<uint8_t>(7 * i);
    }
    const uint8_t *before = s->array;
    EXPECT_EQ(s.get(), Translate_Stack(s.get(), FLOAT64, 1));
    ASSERT_EQ(FLOAT64, s->kind);
    // Without room the address is left unchecked, because growing a buffer may or may not move it.
    if (room) {
      EXPECT_EQ(before, s->array) << "a buffer with room is converted where it is";
    }
    for (int i = 0; i < 37; ++i) {
      EXPECT_EQ(7.0 * i, vq_test::voxels<double>(s.get())[i]) << (room ? "with room, " : "") << "voxel " << i;
    }
  }
}

// Going from 15 to 60 bytes may move the pixel buffer, but the Image record keeps its address, so
// the caller's pointer stays valid.
TEST_F(ImageValues, TranslateImageInPlaceGrowsItsBuffer)
{
  Image *im = Make_Image(GREY, 5, 3);
  for (int i = 0; i < 15; ++i) {
    im->array[i] = static_cast<uint8_t>(17 * i);
  }
  EXPECT_EQ(im, Translate_Image(im, FLOAT32, 1));
  EXPECT_EQ(FLOAT32, im->kind);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(static_cast<float>(17 * i), vq_test::pixels<float>(im)[i]) << "pixel " << i;
  }
  Image_Ptr back(Translate_Image(im, GREY16, 0));
  EXPECT_EQ(GREY16, back->kind);
  // The last pixel is 17 * 14 = 238. It fits in GREY16, so converting back from FLOAT32 does not
  // rescale it.
  EXPECT_EQ(238, vq_test::pixels<uint16_t>(back.get())[14]);
  Kill_Image(im);
}

// Splitting sends every third byte to one GREY stack, so red gets 1, 4, 7, 10. Merging leaves its
// inputs with the caller, and a channel passed as null is filled with zeros.
TEST_F(ImageValues, SplitAndMergeColour)
{
  Stack_Ptr c(Make_Stack(COLOR, 2, 1, 2));
  const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  memcpy(c->array, rgb, 12);
  Stack *r = nullptr, *g = nullptr, *b = nullptr;
  Split_Color_Stack(c.get(), &r, &g, &b);
  // The split hands three new records to the caller, so they get owners here before the checks.
  Stack_Ptr rp(r), gp(g), bp(b);
  EXPECT_EQ(GREY, r->kind);
  EXPECT_EQ(2, r->depth);
  EXPECT_EQ(0, memcmp(r->array, "\x01\x04\x07\x0A", 4));
  EXPECT_EQ(0, memcmp(g->array, "\x02\x05\x08\x0B", 4));
  EXPECT_EQ(0, memcmp(b->array, "\x03\x06\x09\x0C", 4));
  Stack_Ptr merged(Make_Color_Stack(r, g, b));
  EXPECT_TRUE(vq_test::volumes_equal(rgb, merged->array, 12, 1));
  Stack_Ptr green_only(Make_Color_Stack(nullptr, g, nullptr));
  EXPECT_EQ(2, green_only->width);
  EXPECT_EQ(0, memcmp(green_only->array, "\x00\x02\x00\x00\x05\x00", 6));

  Image_Ptr ic(Make_Image(COLOR, 1, 1));
  memcpy(ic->array, "\x0A\x0B\x0C", 3);
  Image *ir = nullptr, *ig = nullptr, *ib = nullptr;
  Split_Color_Image(ic.get(), &ir, &ig, &ib);
  Image_Ptr irp(ir), igp(ig), ibp(ib);
  EXPECT_EQ(11, ig->array[0]);
  Image_Ptr back(Make_Color_Image(ir, nullptr, ib));
  EXPECT_EQ(0, memcmp(back->array, "\x0A\x00\x0C", 3));
}

// Each row breaks one rule of the merge: at least one channel given, all of them GREY, all of
// equal size. In the last stack row green is absent, so blue is measured against red.
TEST(ImageValuesDeathTest, ColourMergeStops)
{
  struct Case {
    int red_kind, green_kind, blue_kind;
    int green_width, blue_depth;
    const char *message;
  } const cases[] = {
      {0, 0, 0, 2, 2, "At least one of 3 stacks to Make_Color_Stack must be non-NULL"},
      {GREY16, GREY, GREY, 2, 2, "Red stack is not GREY"},
      {GREY, FLOAT32, GREY, 2, 2, "Green stack is not GREY"},
      {GREY, GREY, COLOR, 2, 2, "Blue stack is not GREY"},
      {GREY, GREY, GREY, 3, 2, "Dimensions of green stack does not match that of others"},
      {GREY, 0, GREY, 2, 1, "Dimensions of blue stack does not match that of others"},
  };
  for (const Case &c : cases) {
    // Kind 0 stands for a channel that is not given and yields null. The other stacks are 2x2x2
    // unless the row changes green's width or blue's depth.
    auto make = [](int kind, int w, int d) { return kind ? Make_Stack(kind, w, 2, d) : nullptr; };
    EXPECT_EXIT(Make_Color_Stack(make(c.red_kind, 2, 2), make(c.green_kind, c.green_width, 2),
                                 make(c.blue_kind, 2, c.blue_depth)),
                testing::ExitedWithCode(1), std::string("^\nError in image library:\n   ") + c.message + "\n$");
  }
  EXPECT_EXIT(Make_Color_Image(nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
              "At least one of 3 images to Make_Color_Image must be non-NULL");
  EXPECT_EXIT(Make_Color_Image(Make_Image(GREY, 2, 2), Make_Image(GREY, 2, 3), nullptr), testing::ExitedWithCode(1),
              "Dimensions of green image does not match that of others");
  EXPECT_EXIT(Make_Color_Image(nullptr, nullptr, Make_Image(GREY16, 2, 2)), testing::ExitedWithCode(1),
              "Blue image is not GREY");
  EXPECT_EXIT(split_grey_image(), testing::ExitedWithCode(1), "Split_Color_Image requires a color stack as input");
}

}  // namespace
