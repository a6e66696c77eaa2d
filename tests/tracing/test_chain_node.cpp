/*
 * Runs one set of tests over four kinds of chain node, each a pair of pointers to a shape and an
 * optional trace record. An Api struct per kind maps the exported functions and the shape's
 * details to common names, and the typed tests are written against those names. ChainNode covers
 * all four kinds, while ChainNodeFile covers the three with record files and passes nodes through
 * memory streams. Ownership runs through everything: nodes take over the shapes and records given
 * to them, copies have their own, and failed reads must neither leak nor disturb what the caller
 * supplied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vq_locne_node.h"
#include "vq_locnp_node.h"
#include "vq_locrect_node.h"
#include "vq_locseg_node.h"

namespace {

// The members of the node family, each mapped to its exported names and to a way of making a
// distinct shape of its type.
#define NODE_API(Prefix, Shape)                                                    \
  using node = Prefix##_Node;                                                      \
  using shape = Shape;                                                             \
  static constexpr auto make_node = Make_##Prefix##_Node;                          \
  static constexpr auto new_node = New_##Prefix##_Node;                            \
  static constexpr auto kill = Kill_##Prefix##_Node;                               \
  static constexpr auto clean = Clean_##Prefix##_Node;                             \
  static constexpr auto del = Delete_##Prefix##_Node;                              \
  static constexpr auto copy = Copy_##Prefix##_Node;                               \
  static constexpr auto identical = Prefix##_Node_Is_Identical;                    \
  static constexpr auto print = Print_##Prefix##_Node;                             \
  static constexpr auto print_info = Print_##Prefix##_Node_Info;                   \
  [[maybe_unused]] static constexpr auto fwrite1 = Prefix##_Node_Fwrite;                            \
  [[maybe_unused]] static constexpr auto fwrite_v = Prefix##_Node_Fwrite_V;                         \
  [[maybe_unused]] static constexpr auto fread1 = Prefix##_Node_Fread;                              \
  [[maybe_unused]] static constexpr auto fread_v = Prefix##_Node_Fread_V;                           \
  static constexpr auto copy_record = Prefix##_Node_Copy_Trace_Record;             \
  static constexpr auto set_score = Prefix##_Node_Set_Score;                       \
  static constexpr auto set_hit_region = Prefix##_Node_Set_Hit_Region;             \
  static constexpr auto set_index = Prefix##_Node_Set_Index;                       \
  static constexpr auto set_refit = Prefix##_Node_Set_Refit;                       \
  static constexpr auto set_direction = Prefix##_Node_Set_Direction;               \
  static constexpr auto set_fit_height = Prefix##_Node_Set_Fit_Height;             \
  static constexpr auto set_fix_point = Prefix##_Node_Set_Fix_Point;               \
  static constexpr auto fix_point = Prefix##_Node_Fix_Point;                       \
  static constexpr auto fix_pos = Prefix##_Node_Fix_Pos;

// Adapter for the kind whose nodes can also give a fix position in space. Its tests compare
// printed text, file sizes and single fields through the members below.
struct Locseg_Api {
  NODE_API(Locseg, Local_Neuroseg)
  static constexpr const char *null_shape_text = "Null locseg.\n";  // Print of a node without shape
  // Eleven doubles of 8 bytes, matching nfield. The file tests use it to find where the shape ends
  // and the trace record begins.
  static constexpr size_t record_size = 88;
  static constexpr bool has_fix_pos = true;
  // Equal k gives equal shapes and different k different ones, so tests can build separate but
  // identical nodes. The caller owns the result until a node takes it.
  static shape *make_shape(double k)
  {
    shape *s = New_Local_Neuroseg();
    Set_Local_Neuroseg(s, 2 + k, 0.1, 11, 0.5, 1.0 + k, 0, 0.25, 1.5, 10 + k, 20, 3.5);
    return s;
  }
  // Steps by pointer from r1 through eight doubles and then through the three of pos. This needs
  // those eight members to stay adjacent and in place; a change to the struct must be followed
  // here and in nfield.
  static double *field(shape *s, int i) { return i < 8 ? &s->seg.r1 + i : s->pos + (i - 8); }
  static constexpr int nfield = 11;
  static void print_shape(const shape *s) { Print_Local_Neuroseg(s); }
};

struct Locne_Api {
  NODE_API(Locne, Local_Neuroseg_Ellipse)
  static constexpr const char *null_shape_text = "";  // Print of a node without shape
  // Ten doubles: seven from rx onward and three for the position.
  static constexpr size_t record_size = 80;
  static constexpr bool has_fix_pos = false;
  static shape *make_shape(double k)
  {
    shape *s = New_Local_Neuroseg_Ellipse();
    Set_Local_Neuroseg_Ellipse(s, 2 + k, 1.5, 0.5, -1, 0.25, 0.5, -0.5, 10 + k, 20, 3.5);
    return s;
  }
  // The same pointer walk as for Locseg, but with seven adjacent doubles from rx before pos.
  static double *field(shape *s, int i) { return i < 7 ? &s->np.rx + i : s->pos + (i - 7); }
  static constexpr int nfield = 10;
  static void print_shape(const shape *s) { Print_Local_Neuroseg_Ellipse(s); }
};

struct Locnp_Api {
  NODE_API(Locnp, Local_Neuroseg_Plane)
  static constexpr const char *null_shape_text = "";  // Print of a node without shape
  static constexpr size_t record_size = 64;
  static constexpr bool has_fix_pos = false;
  static shape *make_shape(double k)
  {
    shape *s = New_Local_Neuroseg_Plane();
    Set_Local_Neuroseg_Plane(s, 2 + k, 0.5, -1, 0.5, -0.5, 10 + k, 20, 3.5);
    return s;
  }
  static double *field(shape *s, int i) { return i < 5 ? &s->np.r + i : s->pos + (i - 5); }
  static constexpr int nfield = 8;
  static void print_shape(const shape *s) { Print_Local_Neuroseg_Plane(s); }
};

// Has no record_size because the file functions of this kind end the process, so it is left out of
// File_Members.
struct Locrect_Api {
  NODE_API(Locrect, Local_R2_Rect)
  static constexpr const char *null_shape_text = "";  // Print of a node without shape
  static constexpr bool has_fix_pos = false;
  static shape *make_shape(double k)
  {
    shape *s = New_Local_R2_Rect();
    Set_Local_R2_Rect(s, 10 + k, 20, 3, 8, 0.5, 2 + k);
    return s;
  }
  static double *field(shape *s, int i) { return &s->transform.r + i; }
  static constexpr int nfield = 5;
  static void print_shape(const shape *s) { Print_Local_R2_Rect(s); }
};

// Makes a record with a score, an index and a direction but no fix point, and the caller owns it.
// Score slots from 2 on are zero, which the identity test relies on when it changes one beyond n
// and puts it back.
Trace_Record *scored_record()
{
  Trace_Record *tr = New_Trace_Record();
  Stack_Fit_Score fs = {};
  fs.n = 2;
  fs.scores[0] = 3.5;
  fs.scores[1] = 0.5;
  fs.options[1] = 1;
  Trace_Record_Set_Score(tr, &fs);
  Trace_Record_Set_Index(tr, 4);
  Trace_Record_Set_Direction(tr, DL_FORWARD);
  return tr;
}

// Collects what a writer puts into a stream. buf and size are only valid once the stream is
// flushed or closed, so fclose must come before the copy, and the buffer from open_memstream has
// to be freed by hand.
template <typename F>
std::vector<unsigned char> written(F write)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  write(fp);
  fclose(fp);
  std::vector<unsigned char> out(buf, buf + size);
  free(buf);
  return out;
}

// Opens the bytes as a readable stream that ends where the original data ended. The extra byte
// gives an empty vector a real address. The stream reads the vector in place, so the vector must
// outlive it and must not be resized; it also stays one byte longer afterwards.
FILE *reader(std::vector<unsigned char> &bytes)
{
  bytes.push_back(0);
  return fmemopen(bytes.data(), bytes.size() - 1, "rb");
}

template <typename Api>
class ChainNode : public testing::Test {};

// Every member, and the members whose shapes have record files.
using Members = testing::Types<Locseg_Api, Locne_Api, Locnp_Api, Locrect_Api>;
TYPED_TEST_SUITE(ChainNode, Members);
template <typename Api>
class ChainNodeFile : public testing::Test {};
using File_Members = testing::Types<Locseg_Api, Locne_Api, Locnp_Api>;
TYPED_TEST_SUITE(ChainNodeFile, File_Members);

TYPED_TEST(ChainNode, LifecycleAndLazyRecord)
{
  using A = TypeParam;
  typename A::node *p = A::new_node();
  EXPECT_EQ(p->locseg, nullptr);
  EXPECT_EQ(p->tr, nullptr);
  // The first setter call has to create the record, since the new node has none.
  A::set_index(p, 7);
  ASSERT_NE(p->tr, nullptr);
  EXPECT_EQ(Trace_Record_Index(p->tr), 7);
  const Trace_Record *made = p->tr;
  A::set_refit(p, 1);
  A::set_hit_region(p, 3);
  A::set_fit_height(p, 1, 1);
  A::set_direction(p, DL_BACKWARD);
  A::set_fix_point(p, 0.75);
  Stack_Fit_Score fs = {};
  fs.n = 1;
  fs.scores[0] = 0.25;
  A::set_score(p, &fs);
  EXPECT_EQ(p->tr, made);  // one record, made once
  // Seven setters have been called and each marks its own bit, so bits 1 to 7 are set: 0xFE.
  EXPECT_EQ(p->tr->mask, 0xFEu);
  EXPECT_EQ(p->tr->fs.scores[0], 0.25);
  EXPECT_EQ(Trace_Record_Fix_Point(p->tr), 0.75);
  // The node never had a shape, so once the record is gone only the node itself is left for del to
  // release.
  A::clean(p);
  EXPECT_EQ(p->tr, nullptr);
  A::clean(nullptr);
  A::del(p);
  A::del(nullptr);

  // Copying a record into a node without one makes it first.
  typename A::node *q = A::make_node(A::make_shape(0), nullptr);
  Trace_Record *tr = scored_record();
  A::copy_record(q, tr);
  ASSERT_NE(q->tr, nullptr);
  EXPECT_NE(q->tr, tr);
  // The contents match byte for byte in a separate record, so tr can be deleted while q lives on.
  EXPECT_EQ(memcmp(q->tr, tr, sizeof *tr), 0);
  Delete_Trace_Record(tr);
  A::kill(q);
  A::kill(nullptr);
  EXPECT_EQ(A::copy(nullptr), nullptr);
}

TYPED_TEST(ChainNode, IsIdentical)
{
  using A = TypeParam;
  typename A::node *with = A::make_node(A::make_shape(0), scored_record());
  typename A::node *copy = A::copy(with);
  ASSERT_NE(copy->locseg, with->locseg);
  ASSERT_NE(copy->tr, with->tr);
  typename A::node *bare1 = A::make_node(A::make_shape(0), nullptr);
  typename A::node *bare2 = A::make_node(A::make_shape(0), nullptr);
  EXPECT_EQ(A::identical(with, copy), 1);
  EXPECT_EQ(A::identical(with, with), 1);
  EXPECT_EQ(A::identical(with, bare1), 0);
  EXPECT_EQ(A::identical(bare1, with), 0);
  EXPECT_EQ(A::identical(bare1, bare2), 1);
  EXPECT_EQ(A::identical(with, nullptr), 0);
  EXPECT_EQ(A::identical(nullptr, with), 0);
  // Null is identical to nothing, not even to another null. Two existing nodes that are both empty
  // are identical, as shown further down.
  EXPECT_EQ(A::identical(nullptr, nullptr), 0);

  // Every shape field counts, and so does a score slot beyond n.
  for (int i = 0; i < A::nfield; ++i) {
    // Changes one field at a time and restores it, so each failure can be traced to a single
    // index.
    const double kept = *A::field(bare2->locseg, i);
    *A::field(bare2->locseg, i) = kept + 1;
    EXPECT_EQ(A::identical(bare1, bare2), 0) << "field " << i;
    *A::field(bare2->locseg, i) = kept;
  }
  *A::field(bare2->locseg, 0) = NAN;
  *A::field(bare1->locseg, 0) = NAN;
  // Not-a-number equals not-a-number here, so the comparison cannot be a plain == on doubles.
  EXPECT_EQ(A::identical(bare1, bare2), 1);
  copy->tr->fs.scores[7] = 1;
  EXPECT_EQ(A::identical(with, copy), 0);
  copy->tr->fs.scores[7] = 0;
  copy->tr->fs.options[9] = 2;
  EXPECT_EQ(A::identical(with, copy), 0);
  copy->tr->fs.options[9] = 0;
  // Only the value changes while its mask bit stays unset, so the stored value counts even when it
  // is marked as not set.
  copy->tr->fix_point = 0.5;
  EXPECT_EQ(A::identical(with, copy), 0);
  copy->tr->fix_point = with->tr->fix_point;
  EXPECT_EQ(A::identical(with, copy), 1);

  // Every record field counts on its own.
  const struct {
    const char *name;
    void (*change)(Trace_Record *);
  } record_fields[] = {
      {"mask", [](Trace_Record *r) { r->mask ^= 1u << 9; }},
      {"n", [](Trace_Record *r) { r->fs.n = 3; }},
      {"score 0", [](Trace_Record *r) { r->fs.scores[0] = -r->fs.scores[0]; }},
      {"option 1", [](Trace_Record *r) { r->fs.options[1] = 5; }},
      {"hit_region", [](Trace_Record *r) { r->hit_region = 12; }},
      {"index", [](Trace_Record *r) { r->index = 5; }},
      {"refit", [](Trace_Record *r) { r->refit = 1; }},
      {"fit_height 0", [](Trace_Record *r) { r->fit_height[0] = 1; }},
      {"fit_height 1", [](Trace_Record *r) { r->fit_height[1] = 1; }},
      {"direction", [](Trace_Record *r) { r->direction = DL_BACKWARD; }},
  };
  for (const auto &f : record_fields) {
    // The whole record is saved and restored by value, so changes do not add up from one entry to
    // the next.
    const Trace_Record kept = *copy->tr;
    f.change(copy->tr);
    EXPECT_EQ(A::identical(with, copy), 0) << f.name;
    EXPECT_EQ(A::identical(copy, with), 0) << f.name;
    *copy->tr = kept;
  }
  EXPECT_EQ(A::identical(with, copy), 1);

  // Shared pointers count as equal whatever they hold; shapes absent on both sides too.
  typename A::node shared = {with->locseg, with->tr};
  EXPECT_EQ(A::identical(with, &shared), 1);
  typename A::node empty1 = {nullptr, nullptr};
  typename A::node empty2 = {nullptr, nullptr};
  EXPECT_EQ(A::identical(&empty1, &empty2), 1);
  // A shape on one side only makes the nodes differ. The shape still belongs to bare1 and is
  // released once, in the loop below.
  empty2.locseg = bare1->locseg;
  EXPECT_EQ(A::identical(&empty1, &empty2), 0);
  for (auto *p : {with, copy, bare1, bare2}) {
    A::kill(p);
  }
}

TYPED_TEST(ChainNode, FixPointAndPosition)
{
  using A = TypeParam;
  struct Case {
    bool record;
    double fix;  // < -10: not set
    int direction;  // 99: not set
    double expect;
  };
  // A set fix point from 0 to 1 is returned as it is, whatever the direction. One that is unset,
  // out of range or not a number falls back on the direction: 0 for forward and unknown, 1 for
  // backward, -1 for both. So 2 with backward gives 1, and 1.5 with both gives -1.
  const Case cases[] = {
      {false, -99, 99, 0},          {true, -99, 99, 0},           {true, 0.25, 99, 0.25},
      {true, 2, DL_BACKWARD, 1},    {true, -99, DL_BOTHDIR, -1},  {true, 1, DL_BOTHDIR, 1},
      {true, 0, DL_BACKWARD, 0},    {true, -0.5, DL_FORWARD, 0},  {true, NAN, DL_BACKWARD, 1},
      {true, 1.5, DL_UNKNOWN, 0},   {true, 1.5, DL_BOTHDIR, -1},
  };
  for (const Case &c : cases) {
    typename A::node *p = A::make_node(A::make_shape(1), nullptr);
    if (c.record) {
      p->tr = New_Trace_Record();
      // Written as a negation so that NAN, for which every comparison is false, counts as set and
      // reaches the record.
      if (!(c.fix < -10)) {
        Trace_Record_Set_Fix_Point(p->tr, c.fix);
      }
      if (c.direction != 99) {
        Trace_Record_Set_Direction(p->tr, static_cast<Dlist_Direction_e>(c.direction));
      }
    }
    SCOPED_TRACE(testing::Message() << c.record << " " << c.fix << " " << c.direction);
    EXPECT_EQ(A::fix_point(p), c.expect);
    double pos[3] = {-7, -7, -7};
    const int got = A::fix_pos(p, pos);
    // A result of -1 means there is no fixed end, so even a Locseg node then has no position. On
    // failure pos must keep its -7 values.
    if (A::has_fix_pos && c.expect >= 0) {
      EXPECT_EQ(got, 1);
      // The axis point at fraction t: the bottom plus t (h - 1) along the unit axis.
      double unit[3];
      // This body is compiled for every kind, so the casts are needed for the others to build. The
      // branch only runs for Locseg, where the shape already has this type.
      Local_Neuroseg_Normal(reinterpret_cast<const Local_Neuroseg *>(p->locseg), unit);
      const auto *s = reinterpret_cast<const Local_Neuroseg *>(p->locseg);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pos[i], s->pos[i] + c.expect * (s->seg.h - 1) * unit[i], 1e-12) << i;
      }
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(pos[0], -7);
      EXPECT_EQ(pos[2], -7);
    }
    A::kill(p);
  }
}

TYPED_TEST(ChainNode, PrintsShapeThenRecord)
{
  using A = TypeParam;
  typename A::node *p = A::make_node(A::make_shape(0), scored_record());
  testing::internal::CaptureStdout();
  // The expected text comes from the separate shape and record printers, so the test checks the
  // order and completeness of the node's output and not the wording of either part.
  A::print_shape(p->locseg);
  Print_Trace_Record(p->tr);
  const std::string expected = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  A::print(p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_NE(expected.find("Chain index: 4"), std::string::npos);
  testing::internal::CaptureStdout();
  A::print_info(p);
  // print_info stops before the record, so its text is the part ahead of the heading Tracing
  // history.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.substr(0, expected.find("Tracing history")));
  A::kill(p);
}

TYPED_TEST(ChainNode, NodeWithoutShape)
{
  using A = TypeParam;
  typename A::node *p = A::new_node();
  A::set_fix_point(p, 0.5);
  A::set_index(p, 2);
  testing::internal::CaptureStdout();
  Print_Trace_Record(p->tr);
  const std::string record = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  A::print(p);
  // Only the Locseg kind reports the missing shape in words; the others go straight on to the
  // record.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), A::null_shape_text + record);
  testing::internal::CaptureStdout();
  A::print_info(p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), A::null_shape_text);
  // A fix point but no axis to put it on.
  EXPECT_EQ(A::fix_point(p), 0.5);
  double pos[3] = {-7, -7, -7};
  EXPECT_EQ(A::fix_pos(p, pos), 0);
  EXPECT_EQ(pos[0], -7);
  A::kill(p);
}

TYPED_TEST(ChainNodeFile, EachVersionRoundTrips)
{
  using A = TypeParam;
  for (double version : {0.0, 1.0, 2.0, 3.0}) {
    SCOPED_TRACE(version);
    typename A::node *with = A::make_node(A::make_shape(0), scored_record());
    // The fix point is set for versions 2 and 3 only, because the node read back has to be
    // identical to the one written.
    if (version >= 2) {
      Trace_Record_Set_Fix_Point(with->tr, 0.25);
    }
    typename A::node *bare = A::make_node(A::make_shape(1), nullptr);
    auto bytes = written([&](FILE *fp) {
      // Version 1 is written by the functions without a version argument. The second node is read
      // through fread_v, so both ways in must agree on that format.
      if (version == 1) {
        A::fwrite1(with, fp);
        A::fwrite1(bare, fp);
      } else {
        A::fwrite_v(with, fp, version);
        A::fwrite_v(bare, fp, version);
      }
    });
    const size_t record = version == 0 ? 160 : (version == 1 ? 56 : 64);
    // The bare node writes its shape and a 4-byte zero mask. For Locseg in version 1 that makes 88
    // + 56 + 88 + 4 = 236 bytes in total. The size must be checked before reader lengthens the
    // vector.
    EXPECT_EQ(bytes.size(), A::record_size + record + A::record_size + 4);
    FILE *fp = reader(bytes);
    typename A::node *back = version == 1 ? A::fread1(nullptr, fp) : A::fread_v(nullptr, fp, version);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(A::identical(back, with), 1);
    // A supplied node without record: the zero mask leaves it without one.
    typename A::node *supplied = A::new_node();
    EXPECT_EQ(A::fread_v(supplied, fp, version), supplied);
    ASSERT_NE(supplied->locseg, nullptr);
    EXPECT_EQ(supplied->tr, nullptr);
    EXPECT_EQ(A::identical(supplied, bare), 1);
    // Both nodes have been consumed, so a third read meets the end of the data and returns null.
    EXPECT_EQ(A::fread_v(nullptr, fp, version), nullptr);
    fclose(fp);

    // Into a node that has a shape and a record: both are reused; the zero mask empties the mask.
    auto again = bytes;
    fp = reader(again);
    typename A::node *full = A::make_node(A::make_shape(5), New_Trace_Record());
    const auto *shape_before = full->locseg;
    const auto *record_before = full->tr;
    EXPECT_EQ(A::fread_v(full, fp, version), full);
    EXPECT_EQ(full->locseg, shape_before);
    EXPECT_EQ(full->tr, record_before);
    EXPECT_EQ(A::identical(full, with), 1);
    EXPECT_EQ(A::fread_v(full, fp, version), full);
    EXPECT_EQ(full->tr, record_before);
    // identical() could not be used against bare here: full keeps an emptied record where bare has
    // none, and that counts as a difference.
    EXPECT_EQ(full->tr->mask, 0u);
    fclose(fp);
    for (auto *p : {with, bare, back, supplied, full}) {
      A::kill(p);
    }
  }
}

TYPED_TEST(ChainNodeFile, FailedReadsKeepTheCallersAndReleaseTheirOwn)
{
  using A = TypeParam;
  typename A::node *with = A::make_node(A::make_shape(0), scored_record());
  const auto whole = written([&](FILE *fp) { A::fwrite1(with, fp); });

  // A refused record: its score count set to 11.
  auto count11 = whole;
  const int32_t eleven = 11;
  // The score count follows the 4-byte mask, which itself follows the shape. For Locseg that is
  // byte 92.
  memcpy(count11.data() + A::record_size + 4, &eleven, 4);
  // Cuts: in the shape, right after it, inside the record.
  const std::vector<size_t> cuts = {A::record_size - 1, A::record_size, A::record_size + 2, whole.size() - 1};
  std::vector<std::vector<unsigned char>> inputs = {count11};
  for (size_t cut : cuts) {
    inputs.emplace_back(whole.begin(), whole.begin() + static_cast<long>(cut));
  }
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(k);
    // A fresh copy each time, since reader appends a byte to the vector it is given.
    auto bytes = inputs[k];
    FILE *fp = reader(bytes);
    EXPECT_EQ(A::fread1(nullptr, fp), nullptr);  // the node made here is released (leak check)
    fclose(fp);

    bytes = inputs[k];
    fp = reader(bytes);
    typename A::node *given = A::make_node(A::make_shape(3), nullptr);
    const auto *former = given->locseg;
    EXPECT_EQ(A::fread1(given, fp), nullptr);
    // The old shape must still be in place, and no half-read record may be left on the node, even
    // when the shape itself was read in full.
    EXPECT_EQ(given->locseg, former);
    EXPECT_EQ(given->tr, nullptr);
    fclose(fp);
    A::kill(given);

    // A node without shape: a failed shape read leaves it without one.
    bytes = inputs[k];
    fp = reader(bytes);
    typename A::node *empty = A::new_node();
    A::fread1(empty, fp);
    // Input 0 is the bad score count, so input 1 is the cut inside the shape. Only there is the
    // missing shape checked; the other inputs contain a complete shape.
    if (k == 1) {
      EXPECT_EQ(empty->locseg, nullptr);
    }
    fclose(fp);
    A::kill(empty);
  }
  A::kill(with);
}

// EXPECT_DEATH runs its statement in a child process, so the exit does not end the test program.
// Versions must match exactly: 4 is beyond the known ones, and 2.5 is refused although it lies
// between two of them.
TYPED_TEST(ChainNodeFile, UnknownVersionsEndTheProcess)
{
  using A = TypeParam;
  typename A::node *with = A::make_node(A::make_shape(0), nullptr);
  EXPECT_DEATH(written([&](FILE *fp) { A::fwrite_v(with, fp, 4); }), "file format error");
  auto bytes = written([&](FILE *fp) { A::fwrite1(with, fp); });
  EXPECT_DEATH(
      {
        FILE *fp = reader(bytes);
        A::fread_v(nullptr, fp, 2.5);
      },
      "file format error");
  A::kill(with);
}

TEST(LocrectNode, IsIdenticalComparesThePlane)
{
  Locrect_Node *a = Make_Locrect_Node(Locrect_Api::make_shape(0), nullptr);
  Locrect_Node *b = Copy_Locrect_Node(a);
  EXPECT_EQ(Locrect_Node_Is_Identical(a, b), 1);
  // b has its own shape, so the change does not reach a.
  b->locseg->base.z += 1;
  EXPECT_EQ(Locrect_Node_Is_Identical(a, b), 0);
  Kill_Locrect_Node(a);
  Kill_Locrect_Node(b);
}

TEST(ChainNodeDeathTest, RectangleNodesHaveNoFile)
{
  Locrect_Node *p = Make_Locrect_Node(Locrect_Api::make_shape(0), nullptr);
  EXPECT_DEATH(written([&](FILE *fp) { Locrect_Node_Fwrite(p, fp); }), "function under development");
  EXPECT_DEATH(written([&](FILE *fp) { Locrect_Node_Fwrite_V(p, fp, 3); }), "function under development");
  // Any data left to read is enough to end the process, so the contents need not form a valid
  // record.
  std::vector<unsigned char> bytes(200, 1);
  EXPECT_DEATH(
      {
        FILE *fp = reader(bytes);
        Locrect_Node_Fread(nullptr, fp);
      },
      "function under development");
  // At the end of a file there is nothing to read and nothing ends.
  std::vector<unsigned char> none;
  FILE *fp = reader(none);
  // The end-of-file mark is only set once a read has failed, so one is attempted before the call.
  fgetc(fp);
  EXPECT_EQ(Locrect_Node_Fread_V(nullptr, fp, 1), nullptr);
  fclose(fp);
  Kill_Locrect_Node(p);
}

}  // namespace
