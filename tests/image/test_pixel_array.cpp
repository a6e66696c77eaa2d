// Pixel arrays (pool, files, values, printing, export), the gathering samplers and stack tiles.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "object_support.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_pixel_array.h"
#include "vq_stack_sampling.h"
#include "vq_stack_tile.h"
#include "vq_voxel_list.h"

namespace {

using vq_test::make_object;
using vq_test::Object_Ptr;
using vq_test::Stack_Ptr;
using vq_test::voxels;

// A deleter for the smart pointer below, so that an array goes back to the pool even when a failed
// ASSERT leaves the test body early.
struct Pixel_Array_Killer {
  void operator()(Pixel_Array *p) const { Kill_Pixel_Array(p); }
};
using Pixel_Array_Ptr = std::unique_ptr<Pixel_Array, Pixel_Array_Killer>;

// Takes the number of arrays in use before each test and expects the same number afterwards, so a
// test that forgets to kill an array fails. The smart pointers local to a test body are gone
// before TearDown runs and need no explicit reset.
class PixelArray : public vq_test::Object_Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Object_Pool_Balanced_Test::SetUp();
    arrays_ = Pixel_Array_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(arrays_, Pixel_Array_Usage());
    Object_Pool_Balanced_Test::TearDown();
  }
  int arrays_ = 0;
};

// Copies the values, two bytes each, into a GREY16 array of its own, so the vector may end with
// the call.
Pixel_Array_Ptr grey16_of(std::vector<uint16_t> v)
{
  Pixel_Array_Ptr pa(Make_Pixel_Array(GREY16, static_cast<int>(v.size())));
  memcpy(pa->array, v.data(), 2 * v.size());
  return pa;
}

TEST_F(PixelArray, PoolReusesAndNewIsEmpty)
{
  Pixel_Array *a = Make_Pixel_Array(FLOAT64, 10);
  void *buffer = a->array;
  Free_Pixel_Array(a);
  // The freed array had room for 10 doubles, 80 bytes, so the 7 bytes asked for here fit and the
  // pool hands back both the record and its buffer. From here on the old pointer is only compared,
  // not read through.
  Pixel_Array *b = Make_Pixel_Array(GREY, 7);
  EXPECT_EQ(a, b);
  EXPECT_EQ(buffer, b->array);
  EXPECT_EQ(GREY, b->kind);
  EXPECT_EQ(7, b->size);
  // The copy needs a buffer of its own, as both arrays are killed separately below.
  Pixel_Array *c = Copy_Pixel_Array(b);
  EXPECT_NE(b->array, c->array);
  Kill_Pixel_Array(c);
  Kill_Pixel_Array(b);
  Pixel_Array_Ptr fresh(New_Pixel_Array());
  EXPECT_EQ(GREY, fresh->kind);
  EXPECT_EQ(0, fresh->size);
  EXPECT_EQ(nullptr, fresh->array);
  // Kind and size are set by hand while the buffer stays null, so resetting them leaves nothing to
  // release.
  fresh->kind = FLOAT32;
  fresh->size = 4;
  Default_Pixel_Array(fresh.get());
  EXPECT_EQ(GREY, fresh->kind);
  EXPECT_EQ(0, fresh->size);
}

TEST_F(PixelArray, PlainFileIsFourteenBytesForThreeGrey16Values)
{
  // The value 515 is 2 * 256 + 3 and must appear as the bytes 3, 2, which pins the little-endian
  // order. Kind and size take 4 bytes each and the values 6, giving 14.
  Pixel_Array_Ptr pa = grey16_of({1, 515, 65535});
  EXPECT_EQ(3, Pixel_Array_Write("pa.bin", pa.get()));
  const std::string bytes = vq_test::read_file("pa.bin");
  const unsigned char want[14] = {2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 3, 2, 255, 255};
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(want), 14), bytes);
  Pixel_Array_Ptr back(Pixel_Array_Read("pa.bin"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(GREY16, back->kind);
  EXPECT_EQ(3, back->size);
  EXPECT_EQ(0, memcmp(pa->array, back->array, 6));
  // Each variant changes one thing in a file just shown to be readable, so a null result can come
  // from that change alone.
  for (const char *bad : {"bad-kind", "short", "long", "negative-size"}) {
    std::string b = bytes;
    const std::string name(bad);
    if (name == "bad-kind") {
      b[0] = 5;
    } else if (name == "short") {
      b.pop_back();
    } else if (name == "long") {
      b += '\0';
    } else {
      // Byte 7 is the highest byte of the size. Setting its top bit turns 3 into -2147483645.
      b[7] = '\x80';
    }
    vq_test::write_file("bad.bin", b.data(), b.size());
    EXPECT_EQ(nullptr, Pixel_Array_Read("bad.bin")) << bad;
  }
}

TEST_F(PixelArray, StreamReadGrowsTheBufferAndStopsAtABadHeader)
{
  Pixel_Array_Ptr big(Make_Pixel_Array(FLOAT64, 50));
  for (int i = 0; i < 50; ++i) {
    static_cast<double *>(big->array)[i] = i * 0.5;
  }
  FILE *fp = fopen("stream.bin", "w+b");
  EXPECT_EQ(3, Pixel_Array_Fwrite(big.get(), fp));
  // Eight bytes that form a complete header with a kind that is refused, placed right behind the
  // good record in the same stream.
  const int32_t bad[2] = {7, 1};
  fwrite(bad, 4, 2, fp);
  rewind(fp);
  Pixel_Array_Ptr small(Make_Pixel_Array(GREY, 2));
  // The small array holds 2 bytes and must grow to 400. The result is 3 for a complete record, 2
  // when the header arrives but is refused or its data runs short, and 0 at the end of the stream.
  EXPECT_EQ(3, Pixel_Array_Fread(small.get(), fp));
  EXPECT_EQ(FLOAT64, small->kind);
  EXPECT_EQ(50, small->size);
  EXPECT_EQ(0, memcmp(big->array, small->array, 400));
  EXPECT_EQ(2, Pixel_Array_Fread(small.get(), fp));
  // A refused header must leave the kind, size and data of the earlier record in place.
  EXPECT_EQ(FLOAT64, small->kind);
  EXPECT_EQ(50, small->size);
  EXPECT_EQ(0, Pixel_Array_Fread(small.get(), fp));
  fclose(fp);

  // A header announcing 16 GiB over a stream of 16 bytes: the buffer grows only with what arrives.
  fp = fopen("huge.bin", "w+b");
  const int32_t huge[2] = {FLOAT64, 0x7FFFFFFF};
  fwrite(huge, 4, 2, fp);
  fwrite(big->array, 8, 2, fp);
  rewind(fp);
  EXPECT_EQ(2, Pixel_Array_Fread(small.get(), fp));
  fclose(fp);
  EXPECT_EQ(50, small->size);
  EXPECT_EQ(0, memcmp(big->array, small->array, 16));
  // The header asks for 2147483647 * 8 bytes, but only 16 follow, so the block has to stay below 4
  // MiB.
  EXPECT_LT(malloc_usable_size(small->array), size_t{4} << 20);
}

// The malformed files of the pixel-array corpora: each one is refused and leaves no array behind.
TEST_F(PixelArray, MalformedFilesAreRefused)
{
  const std::string dir = std::string(VQ_TEST_SOURCE_DIR) + "/fuzz/corpus/pixel_array_file/";
  for (const char *name : {"kind-five.bin", "negative-size.bin", "data-short.bin", "trailing-bytes.bin",
                           "huge-size.bin", "short-head.bin"}) {
    SCOPED_TRACE(name);
    // Without this check a corpus file that is not there would pass as a refused one.
    ASSERT_FALSE(vq_test::read_file(dir + name).empty());
    EXPECT_EQ(nullptr, Pixel_Array_Read((dir + name).c_str()));
  }
  for (const char *name : {"dump-count-mismatch.bin", "dump-truncated.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, Load_Pixel_Array((dir + name).c_str()));
  }
  // One well-formed dump must load, which shows that the loader does not simply answer null to
  // every path in this directory.
  Pixel_Array_Ptr ok(Load_Pixel_Array((dir + "dump-grey-four.bin").c_str()));
  ASSERT_NE(nullptr, ok);
  EXPECT_EQ(4, ok->size);
}

TEST_F(PixelArray, SaveAndLoadTheDump)
{
  Pixel_Array_Ptr pa = grey16_of({9, 8, 7, 6});
  ASSERT_EQ(0, Save_Pixel_Array(pa.get(), "dump.bin"));
  const std::string bytes = vq_test::read_file("dump.bin");
  ASSERT_EQ(24u, bytes.size());
  // The byte count as 8 bytes, kind and size as 4 each, then the data.
  const unsigned char head[16] = {8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(head), 16), bytes.substr(0, 16));
  EXPECT_EQ(std::string(static_cast<const char *>(pa->array), 8), bytes.substr(16));
  Pixel_Array_Ptr back(Load_Pixel_Array("dump.bin"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, memcmp(pa->array, back->array, 8));
  std::string b = bytes;
  // Offset 8 is the low byte of the kind, just behind the 8-byte count.
  b[8] = 3;  // COLOR: 12 bytes announced as 8
  vq_test::write_file("bad.bin", b.data(), b.size());
  EXPECT_EQ(nullptr, Load_Pixel_Array("bad.bin"));
  EXPECT_EQ(nullptr, Load_Pixel_Array("no-such-file"));
}

TEST_F(PixelArray, ValuesPrintsAndExport)
{
  Pixel_Array_Ptr f(Make_Pixel_Array(FLOAT32, 2));
  static_cast<float *>(f->array)[0] = 1.5f;
  static_cast<float *>(f->array)[1] = -2e-7f;
  EXPECT_EQ(1.5, Pixel_Array_Value(f.get(), 0));
  // The comma locale stays in force to the end of the test, yet the expected texts keep the
  // decimal point.
  vq_test::Comma_Locale comma;
  EXPECT_EQ("Pixel array: kind - 4, size - 2\n1.5\n-2e-07\n", vq_test::stdout_of([&] { Print_Pixel_Array(f.get()); }));
  Pixel_Array_Ptr c(Make_Pixel_Array(COLOR, 1));
  memcpy(c->array, "\x01\x02\xff", 3);
  EXPECT_EQ("Pixel array: kind - 3, size - 1\n1, 2, 255\n", vq_test::stdout_of([&] { Print_Pixel_Array(c.get()); }));
  // A death test runs its statement in a child process, so the array and the pool count of this
  // process stay as they were.
  EXPECT_DEATH(Pixel_Array_Value(c.get(), 0), "data type error");
  EXPECT_DEATH(Pixel_Array_Export("c.bin", c.get()), "data type error");
  Pixel_Array_Ptr g = grey16_of({300, 2});
  EXPECT_EQ("Pixel array: kind - 2, size - 2\n300\n2\n", vq_test::stdout_of([&] { Print_Pixel_Array(g.get()); }));
  EXPECT_EQ(300.0, Pixel_Array_Value(g.get(), 0));
  EXPECT_EQ(1, Pixel_Array_Export("g.bin", g.get()));
  // The export starts with the number of values in 4 bytes and stores no kind. The value 300 is 1
  // * 256 + 44, hence the bytes 44, 1.
  const unsigned char want[8] = {2, 0, 0, 0, 44, 1, 2, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(want), 8), vq_test::read_file("g.bin"));
  // A kind without a printer still gets its heading line on stdout, while the warning goes to
  // stderr, so the two streams are captured separately.
  g->kind = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ("Pixel array: kind - 5, size - 2\n", vq_test::stdout_of([&] { Print_Pixel_Array(g.get()); }));
  EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
  // The kind is put back before the smart pointer kills the array.
  g->kind = GREY16;
}

TEST_F(PixelArray, GatheringSamplers)
{
  // Each voxel holds 1000 plus its linear index, so a sample tells which voxel was read. For (3,
  // 2, 1) the index is (1 * 3 + 2) * 4 + 3 = 23, giving 1023. The coordinate (4, 0, 0) would be
  // linear index 4, a real voxel of the next row, so its 0 shows that each axis is checked by
  // itself.
  Stack_Ptr s(Make_Stack(GREY16, 4, 3, 2));
  for (int i = 0; i < 24; ++i) {
    voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(1000 + i);
  }
  Object_Ptr obj = make_object({{3, 2, 1}, {0, 0, 0}, {1, 2, 0}, {4, 0, 0}, {0, -1, 0}});
  Pixel_Array_Ptr a(Object_3d_Sampling(s.get(), obj.get()));
  ASSERT_EQ(GREY16, a->kind);
  ASSERT_EQ(5, a->size);
  const uint16_t *v = static_cast<const uint16_t *>(a->array);
  EXPECT_EQ((std::vector<uint16_t>{1023, 1000, 1009, 0, 0}), std::vector<uint16_t>(v, v + 5));

  // Adding puts a voxel at the head of the list, so (2, 0, 0) with index 2 is sampled before (1,
  // 1, 1) with index 17.
  Voxel_List *list = nullptr;
  Voxel_List_Add(&list, Make_Voxel(1, 1, 1));
  Voxel_List_Add(&list, Make_Voxel(2, 0, 0));
  Pixel_Array_Ptr l(Voxel_List_Sampling(s.get(), list));
  v = static_cast<const uint16_t *>(l->array);
  EXPECT_EQ((std::vector<uint16_t>{1002, 1017}), std::vector<uint16_t>(v, v + 2));
  Kill_Voxel_List(list);
  // A null list yields an array of size 0, not a null pointer.
  Pixel_Array_Ptr e(Voxel_List_Sampling(s.get(), nullptr));
  EXPECT_EQ(0, e->size);

  Stack_Ptr c(Make_Stack(COLOR, 2, 2, 1));
  for (int i = 0; i < 12; ++i) {
    c->array[i] = static_cast<uint8_t>(i + 1);
  }
  // The indices count voxels, not bytes: index 3 covers bytes 9 to 11, which hold 10, 11, 12.
  // Index 4 is one past the end and -1 lies before the start, and each gives three zero bytes.
  const int idx[4] = {3, 0, 4, -1};
  Pixel_Array_Ptr ci(Stack_Index_Sampling(c.get(), idx, 4));
  ASSERT_EQ(COLOR, ci->kind);
  const uint8_t *b = static_cast<const uint8_t *>(ci->array);
  EXPECT_EQ((std::vector<uint8_t>{10, 11, 12, 1, 2, 3, 0, 0, 0, 0, 0, 0}), std::vector<uint8_t>(b, b + 12));
  // Sampling a colour stack through an object warns once, not once per voxel, and returns a zeroed
  // array of the object's size.
  testing::internal::CaptureStderr();
  Pixel_Array_Ptr co(Object_3d_Sampling(c.get(), obj.get()));
  EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(5, co->size);
  EXPECT_EQ(std::vector<uint8_t>(15, 0), std::vector<uint8_t>(static_cast<uint8_t *>(co->array), static_cast<uint8_t *>(co->array) + 15));

  // Counts an int cannot hold are refused before anything is read or written; 2^32 + 2 would wrap
  // to an array of two values.
  Voxel_t three[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  for (const size_t n : {size_t{1} << 31, (size_t{1} << 32) + 2}) {
    const Object_3d huge = {n, 26, three};
    EXPECT_DEATH(Object_3d_Sampling(s.get(), &huge), "data value error") << n;
  }
}

// Each kind: the value's bytes at every voxel of a random object and of the same voxels as a list,
// and at random linear indices, against a plain read of the stack (0 outside it).
template <typename T>
void check_gathering(uint32_t seed)
{
  const int w = 5, h = 4, d = 3;
  Stack_Ptr s = vq_test::random_stack<T>(w, h, d, seed, -50.0, 50.0);
  std::mt19937 rng(seed);
  // Both bounds are inclusive, so each axis can fall one step outside the stack at either end.
  std::uniform_int_distribution<int> cx(-1, w), cy(-1, h), cz(-1, d);
  std::vector<vq_test::Triple> coords(40);
  for (auto &c : coords) {
    c = {cx(rng), cy(rng), cz(rng)};
  }
  std::vector<T> want;
  for (const auto &c : coords) {
    const bool inside = c[0] >= 0 && c[1] >= 0 && c[2] >= 0 && c[0] < w && c[1] < h && c[2] < d;
    want.push_back(inside ? voxels<T>(s.get())[(c[2] * h + c[1]) * w + c[0]] : T{0});
  }
  auto values = [](const Pixel_Array *pa) {
    EXPECT_EQ(vq_test::kind_of<T>(), pa->kind);
    const T *v = static_cast<const T *>(pa->array);
    return std::vector<T>(v, v + pa->size);
  };
  Object_Ptr obj = make_object(coords);
  Pixel_Array_Ptr a(Object_3d_Sampling(s.get(), obj.get()));
  EXPECT_EQ(want, values(a.get()));
  Voxel_List *list = nullptr;
  // The list is built back to front because each voxel is added at the head. Walking it then gives
  // the order of coords, and one expected vector serves both samplers.
  for (auto c = coords.rbegin(); c != coords.rend(); ++c) {
    Voxel_List_Add(&list, Make_Voxel((*c)[0], (*c)[1], (*c)[2]));
  }
  Pixel_Array_Ptr l(Voxel_List_Sampling(s.get(), list));
  EXPECT_EQ(want, values(l.get()));
  Kill_Voxel_List(list);

  // The stack has 60 voxels and the range is -3 to 62, three indices beyond each end.
  std::uniform_int_distribution<int> ci(-3, w * h * d + 2);
  std::vector<int> idx(50);
  want.clear();
  for (int &i : idx) {
    i = ci(rng);
    want.push_back(i >= 0 && i < w * h * d ? voxels<T>(s.get())[i] : T{0});
  }
  Pixel_Array_Ptr x(Stack_Index_Sampling(s.get(), idx.data(), static_cast<int>(idx.size())));
  EXPECT_EQ(want, values(x.get()));
}

TEST_F(PixelArray, GatheringByKind)
{
  check_gathering<uint8_t>(1);
  check_gathering<uint16_t>(2);
  check_gathering<float>(3);
  check_gathering<double>(4);
  Stack_Ptr s(Make_Stack(GREY, 2, 2, 2));
  const int idx[1] = {0};
  s->kind = 5;
  EXPECT_DEATH(Stack_Index_Sampling(s.get(), idx, 1), "data type error");
  s->kind = GREY;
}

// Values and the typed-array export of every kind that has them, read back independently.
template <typename T>
void check_value_and_export(std::vector<T> values)
{
  Pixel_Array_Ptr pa(Make_Pixel_Array(vq_test::kind_of<T>(), static_cast<int>(values.size())));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) {
    memcpy(pa->array, values.data(), values.size() * sizeof(T));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // The comparison can be exact, since each of these types converts to double without loss.
    EXPECT_EQ(static_cast<double>(values[i]), Pixel_Array_Value(pa.get(), i)) << "kind " << pa->kind << " index " << i;
  }
  Pixel_Array_Ptr copy(Copy_Pixel_Array(pa.get()));
  EXPECT_EQ(pa->kind, copy->kind);
  EXPECT_EQ(pa->size, copy->size);
  EXPECT_EQ(std::string(static_cast<const char *>(pa->array), values.size() * sizeof(T)),
            std::string(static_cast<const char *>(copy->array), values.size() * sizeof(T)));
  ASSERT_EQ(1, Pixel_Array_Export("export.bin", pa.get()));
  const std::string bytes = vq_test::read_file("export.bin");
  ASSERT_EQ(4 + values.size() * sizeof(T), bytes.size()) << "kind " << pa->kind;
  int32_t n = -1;
  memcpy(&n, bytes.data(), 4);
  EXPECT_EQ(static_cast<int32_t>(values.size()), n);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T)), bytes.substr(4))
      << "kind " << pa->kind;
}

TEST_F(PixelArray, ValuesAndExportByKind)
{
  check_value_and_export<uint8_t>({0, 7, 255});
  check_value_and_export<uint16_t>({65535, 0, 300, 9});
  check_value_and_export<float>({-1.25f, 3e20f, 0.0f});
  check_value_and_export<double>({1e-300, -2.5, 4.0, 8.0, 16.0});
  // With no values the exported file is just the 4-byte count.
  check_value_and_export<double>({});
}

TEST_F(PixelArray, StackTiles)
{
  // The tile takes over the stack made inline, so killing the tile is the only clean-up here.
  Stack_Tile_I *tile = Make_Stack_Tile_I(Make_Stack(GREY, 10, 20, 5), 1, 2, 3);
  EXPECT_EQ(10, Stack_Tile_I_Width(tile));
  EXPECT_EQ(20, Stack_Tile_I_Height(tile));
  EXPECT_EQ(5, Stack_Tile_I_Depth(tile));
  // With a null box a new one is returned, and the caller frees it. The end corner is inclusive: 1
  // + 10 - 1 = 10, 2 + 20 - 1 = 21 and 3 + 5 - 1 = 7.
  Cuboid_I *box = Stack_Tile_I_Boundbox(tile, nullptr);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 10, 21, 7}), (std::vector<int>{box->cb[0], box->cb[1], box->cb[2], box->ce[0], box->ce[1], box->ce[2]}));
  free(box);
  const std::string printed = vq_test::stdout_of([&] { Print_Stack_Tile_I(tile); });
  // The description of the stack is printed first, so only the text from the last "Offset" is
  // compared.
  EXPECT_EQ("Offset: 1, 2, 3\n", printed.substr(printed.rfind("Offset")));
  Kill_Stack_Tile_I(tile);

  const double offset[3] = {0.5, -1, 2};
  Stack_Tile *t = Make_Stack_Tile(Make_Stack(FLOAT32, 2, 2, 2), offset);
  EXPECT_EQ(-1.0, t->offset[1]);
  {
    vq_test::Comma_Locale comma;
    const std::string text = vq_test::stdout_of([&] { Print_Stack_Tile(t); });
    EXPECT_EQ("Offset: 0.5, -1, 2\n", text.substr(text.rfind("Offset")));
  }
  // Default_Stack_Tile drops the pointer without killing the stack. It is kept here so that it can
  // be killed after the tile is gone.
  Stack *kept = t->stack;
  Default_Stack_Tile(t);
  EXPECT_EQ(nullptr, t->stack);
  Delete_Stack_Tile(t);
  Kill_Stack(kept);
  Stack_Tile *n = New_Stack_Tile();
  EXPECT_EQ(nullptr, n->stack);
  Kill_Stack_Tile(n);
  Kill_Stack_Tile(nullptr);
  Default_Stack_Tile_I(nullptr);
  // The pattern has to repeat the message exactly as the library spells it.
  EXPECT_DEATH(Read_Stack_Tile("x.tile"), "unavaible function");
  EXPECT_DEATH(Read_Stack_Tile_I("x.tile"), "unavaible function");
}

}  // namespace
