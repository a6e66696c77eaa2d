/*
 * Checks the trace record and the trace workspace: their defaults, getters and setters, printed
 * text, file bytes and lookups in bounds and masks. Expected bytes are assembled by Packer from
 * literal values, compared with what the library writes to a memory stream, and then fed back to
 * the reader through Memory_File. A record's mask ties these tests together: its bits decide which
 * fields the getters and the printer report, and a zero mask shortens the stored form to four
 * bytes. Records and workspaces made by the library are released by the test that made them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "image_lib.h"
#include "locale_guard.hpp"
#include "vq_trace_utils.h"
#include "vq_workspace.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian byte builder, written from the format's description and independent of the
// library's record layout.
struct Packer {
  Bytes b;
  // Each adder returns the packer itself, so a layout can be written as one chain in file order
  // and ended with .b to take the bytes.
  Packer &i32(int32_t v)
  {
    put(&v, 4);
    return *this;
  }
  Packer &i32s(std::initializer_list<int32_t> vs)
  {
    for (int32_t v : vs) {
      i32(v);
    }
    return *this;
  }
  Packer &f64(double v)
  {
    put(&v, 8);
    return *this;
  }
  // Stands for the padding and unused score slots of the version 0 layout, which are expected to
  // be zero.
  Packer &zeros(size_t n)
  {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // Copies the value's bytes as the host holds them, so the result is little-endian on a
  // little-endian host.
  void put(const void *p, size_t n)
  {
    const auto *c = static_cast<const unsigned char *>(p);
    b.insert(b.end(), c, c + n);
  }
};

// The buffer and its size are valid once the stream is closed, so the copy is made after fclose,
// and the buffer is then freed. The size, not a terminator, sets the length, which matters because
// records contain zero bytes.
template <typename F>
Bytes written(F write)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  write(fp);
  fclose(fp);
  Bytes out(buf, buf + size);
  free(buf);
  return out;
}

// Serves a copy of the bytes as a readable file. The file is opened with the original length, so
// the extra byte is never part of what a reader sees, and end-of-file falls where the caller's
// bytes end. The destructor closes the file before the buffer goes away.
struct Memory_File {
  explicit Memory_File(const Bytes &bytes) : data(bytes)
  {
    data.push_back(0);  // fmemopen refuses a zero-size buffer
    fp = fmemopen(data.data(), bytes.size(), "rb");
  }
  ~Memory_File() { fclose(fp); }
  Bytes data;
  FILE *fp;
};

std::string printed(const Trace_Record *tr)
{
  const Bytes text = written([&](FILE *fp) { Fprint_Trace_Record(fp, tr); });
  return std::string(text.begin(), text.end());
}

// A record with every field set and two scores.
Trace_Record full_record()
{
  // Goes through the setters, because they store the value and also set the mask bit that makes it
  // count. The literals here are repeated in the byte layouts and printed text below, so they have
  // to change together.
  Trace_Record tr;
  Reset_Trace_Record(&tr);
  // Zeroed so that the eight unused score slots are 0, which the version 0 bytes rely on.
  Stack_Fit_Score fs = {};
  fs.n = 2;
  fs.scores[0] = 12.5;
  fs.scores[1] = 0.75;
  fs.options[0] = STACK_FIT_DOT;
  fs.options[1] = STACK_FIT_CORRCOEF;
  Trace_Record_Set_Score(&tr, &fs);
  Trace_Record_Set_Hit_Region(&tr, 4);
  Trace_Record_Set_Index(&tr, 9);
  Trace_Record_Set_Refit(&tr, 1);
  Trace_Record_Set_Fit_Height(&tr, 0, 1);
  Trace_Record_Set_Fit_Height(&tr, 1, 1);
  Trace_Record_Set_Direction(&tr, DL_BACKWARD);
  Trace_Record_Set_Fix_Point(&tr, 0.25);
  return tr;
}

// The version 1 form of full_record: mask, score count, that many scores, that many options, then
// six integers, or 4 + 4 + 16 + 8 + 24 = 56 bytes. The mask alone is read from the argument; the
// rest is fixed, so other records do not fit here.
Bytes v1_bytes(const Trace_Record &tr)
{
  return Packer{}
      .i32(static_cast<int32_t>(tr.mask))
      .i32(2)
      .f64(12.5)
      .f64(0.75)
      .i32s({STACK_FIT_DOT, STACK_FIT_CORRCOEF})
      .i32s({4, 9, 1, 1, 1, DL_BACKWARD})
      .b;
}

TEST(TraceStatus, EveryCodePrintsItsText)
{
  // Indexed by status + 1, so entry 0 is for -1. Codes 14 and 16 are unknown like -1, while 15
  // between them has a text of its own.
  const char *const expected[] = {"Unknown tracing status.",  "Trace going on normally.", "Hit marked region.",
                                  "Low score.",               "Too large.",               "Too small.",
                                  "Invalid shape.",           "Loop formed.",             "Trace out of bound.",
                                  "Trace repeated.",          "Too much refit.",          "Seed out of bound.",
                                  "Size changed too much.",   "Signal changed too much.", "Segment overlap.",
                                  "Unknown tracing status.",  "Trace not assigned.",      "Unknown tracing status."};
  for (int status = -1; status <= 16; ++status) {
    testing::internal::CaptureStdout();
    Print_Trace_Status(status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(expected[status + 1]) + "\n") << status;
  }
}

TEST(TraceRecord, PrintsEachSetBitInOrder)
{
  Trace_Record reset;
  Reset_Trace_Record(&reset);
  // A null record and one with an empty mask get different texts.
  EXPECT_EQ(printed(nullptr), "Null tracing history\n");
  EXPECT_EQ(printed(&reset), "Tracing history: no information recorded.\n");

  // The last row casts 7, which no named direction uses, to show that it prints like DL_UNKNOWN.
  const struct {
    Dlist_Direction_e direction;
    const char *name;
  } directions[] = {{DL_FORWARD, "FORWARD"},
                    {DL_BACKWARD, "BACKWARD"},
                    {DL_BOTHDIR, "BOTH DIRECTION"},
                    {DL_UNKNOWN, "UNKNOWN DIRECTION"},
                    {static_cast<Dlist_Direction_e>(7), "UNKNOWN DIRECTION"}};
  for (const auto &d : directions) {
    Trace_Record tr;
    Reset_Trace_Record(&tr);
    Trace_Record_Set_Direction(&tr, d.direction);
    EXPECT_EQ(printed(&tr), std::string("Tracing history:\n  Tracing direction: ") + d.name + "\n");
  }

  const Trace_Record full = full_record();
  // Lines come in a fixed order, whatever order the setters were called in. The record also has a
  // fix point, which has no line. Height 0 is the backward one and height 1 the forward one.
  const std::string full_text =
            "Tracing history:\n"
            "  Scores: (0 - 12.5); (1 - 0.75);\n"
            "  Hit region: 4\n"
            "  Chain index: 9\n"
            "  refit: 1\n"
            "  height adjusted: backward\n"
            "  height adjusted: forward\n"
            "  Tracing direction: BACKWARD\n";
  EXPECT_EQ(printed(&full), full_text);

  // A height line needs the value 1 itself.
  const struct {
    int backward, forward;
    const char *lines;
  } heights[] = {{1, 0, "  height adjusted: backward\n"},
                 {0, 1, "  height adjusted: forward\n"},
                 {2, -1, ""},
                 {0, 0, ""}};
  // Both setters run in each row, so the header appears even when no height line follows: {2, -1}
  // prints the header alone.
  for (const auto &h : heights) {
    Trace_Record tr;
    Reset_Trace_Record(&tr);
    Trace_Record_Set_Fit_Height(&tr, 0, h.backward);
    Trace_Record_Set_Fit_Height(&tr, 1, h.forward);
    EXPECT_EQ(printed(&tr), std::string("Tracing history:\n") + h.lines) << h.backward << " " << h.forward;
  }

  // Only the fix point set: the header and nothing under it.
  Trace_Record fix;
  Reset_Trace_Record(&fix);
  Trace_Record_Set_Fix_Point(&fix, 0.5);
  EXPECT_EQ(printed(&fix), "Tracing history:\n");

  // A German locale writes decimals with a comma. The same text must come out, with 12.5 and not
  // 12,5, and the guard must have found the locale or the check would prove nothing.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  ASSERT_TRUE(german.ok());
  EXPECT_EQ(printed(&full), full_text);
  testing::internal::CaptureStdout();
  Print_Trace_Record(&full);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), full_text);
}

TEST(TraceRecord, GettersAndSetters)
{
  // Null records are accepted by these getters, and they answer "not known" with -1, with
  // DL_UNKNOWN for the direction and 0 for the yes-or-no question.
  EXPECT_EQ(Trace_Record_Direction(nullptr), DL_UNKNOWN);
  EXPECT_EQ(Trace_Record_Refit(nullptr), -1);
  EXPECT_EQ(Trace_Record_Index(nullptr), -1);
  EXPECT_EQ(Trace_Record_Fit_Height(nullptr, 0), -1);
  EXPECT_EQ(Trace_Record_Fix_Point(nullptr), -1);
  EXPECT_EQ(Trace_Record_Has_Fix_Point(nullptr), 0);
  Trace_Record_Set_Index(nullptr, 3);  // nothing on a null record

  Trace_Record *tr = New_Trace_Record();
  EXPECT_EQ(tr->mask, 0u);
  EXPECT_EQ(tr->fs.n, 0);
  EXPECT_EQ(tr->hit_region, -1);
  EXPECT_EQ(tr->direction, DL_UNKNOWN);
  EXPECT_EQ(tr->fix_point, -1);
  // On a fresh record an unset index reads as -1, but an unset refit or height reads as 0, unlike
  // the -1 these give for a null record.
  EXPECT_EQ(Trace_Record_Index(tr), -1);
  EXPECT_EQ(Trace_Record_Refit(tr), 0);
  EXPECT_EQ(Trace_Record_Fit_Height(tr, 1), 0);

  // A field stored without its bit is not reported.
  tr->index = 5;
  tr->refit = 2;
  tr->direction = DL_FORWARD;
  tr->fix_point = 0.5;
  tr->fit_height[1] = 4;
  EXPECT_EQ(Trace_Record_Index(tr), -1);
  EXPECT_EQ(Trace_Record_Refit(tr), 0);
  EXPECT_EQ(Trace_Record_Fit_Height(tr, 1), 0);
  EXPECT_EQ(Trace_Record_Direction(tr), DL_UNKNOWN);
  EXPECT_EQ(Trace_Record_Fix_Point(tr), -1);

  Trace_Record_Set_Index(tr, 6);
  Trace_Record_Set_Refit(tr, 3);
  Trace_Record_Set_Fit_Height(tr, 1, 4);
  Trace_Record_Set_Fit_Height(tr, 2, 9);  // no such height
  Trace_Record_Set_Direction(tr, DL_BOTHDIR);
  Trace_Record_Set_Fix_Point(tr, 0.125);
  Trace_Record_Set_Hit_Region(tr, 8);
  // Six setters took effect, one bit each: 4 + 8 + 16 + 32 + 64 + 128 = 252. The call with height
  // 2 leaves no trace, and neither the scores nor height 0 were set.
  EXPECT_EQ(tr->mask, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7));
  EXPECT_EQ(Trace_Record_Index(tr), 6);
  EXPECT_EQ(Trace_Record_Refit(tr), 3);
  EXPECT_EQ(Trace_Record_Fit_Height(tr, 1), 4);
  EXPECT_EQ(Trace_Record_Fit_Height(tr, 0), 0);
  EXPECT_EQ(Trace_Record_Direction(tr), DL_BOTHDIR);
  EXPECT_EQ(Trace_Record_Fix_Point(tr), 0.125);
  EXPECT_EQ(Trace_Record_Has_Fix_Point(tr), 1);
  // Clears the fix point's bit without touching the others, so the index is still reported
  // afterwards.
  Trace_Record_Disable_Fix_Point(tr);
  EXPECT_EQ(Trace_Record_Has_Fix_Point(tr), 0);
  EXPECT_EQ(Trace_Record_Fix_Point(tr), -1);
  EXPECT_EQ(Trace_Record_Index(tr), 6);

  Trace_Record *copy = Copy_Trace_Record(tr);
  // Compares the whole structure, padding bytes included, so the copy has to be bytewise.
  EXPECT_EQ(memcmp(copy, tr, sizeof *tr), 0);
  EXPECT_EQ(Copy_Trace_Record(nullptr), nullptr);
  Delete_Trace_Record(copy);
  Delete_Trace_Record(tr);
  Delete_Trace_Record(nullptr);
}

TEST(TraceRecord, VersionsWriteTheirBytes)
{
  const Trace_Record tr = full_record();
  const Bytes v1 = v1_bytes(tr);
  ASSERT_EQ(v1.size(), 56u);
  // The call without a version writes the version 1 form.
  EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite(&tr, fp); }), v1);
  EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 1); }), v1);

  // Versions 2 and 3 are written alike: version 1 with the fix point's eight bytes appended, 56 +
  // 8 = 64.
  Bytes v3 = v1;
  Packer fix;
  fix.f64(0.25);
  v3.insert(v3.end(), fix.b.begin(), fix.b.end());
  ASSERT_EQ(v3.size(), 64u);
  EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 3); }), v3);
  EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 2); }), v3);

  // Version 0 stores ten score and ten option slots whatever the count, with four padding bytes
  // after the mask and after the count: 16 + 80 + 40 + 24 = 160 bytes. The fix point is not part
  // of it.
  const Bytes v0 = Packer{}
                       .i32(static_cast<int32_t>(tr.mask))
                       .zeros(4)
                       .i32(2)
                       .zeros(4)
                       .f64(12.5)
                       .f64(0.75)
                       .zeros(8 * 8)
                       .i32s({STACK_FIT_DOT, STACK_FIT_CORRCOEF})
                       .zeros(8 * 4)
                       .i32s({4, 9, 1, 1, 1, DL_BACKWARD})
                       .b;
  ASSERT_EQ(v0.size(), 160u);
  EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 0); }), v0);

  const Bytes zero = Packer{}.i32(0).b;
  Trace_Record empty;
  Reset_Trace_Record(&empty);
  // A count without mask bits must not bring out the longer form: the zero mask alone decides, and
  // four bytes are written in each version, as for a null record.
  empty.fs.n = 3;
  for (double version : {0.0, 1.0, 2.0, 3.0}) {
    EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(nullptr, fp, version); }), zero) << version;
    EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&empty, fp, version); }), zero) << version;
  }
}

TEST(TraceRecord, VersionZeroCarriesTheUnusedScoreSlots)
{
  Trace_Record tr = full_record();
  // Slot 9 lies beyond the count of 2, so versions that store just the counted scores would drop
  // it.
  tr.fs.scores[9] = -3.5;
  tr.fs.options[9] = 7;
  const Bytes image = written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 0); });
  ASSERT_EQ(image.size(), 160u);
  double s9;
  int32_t o9;
  // Scores start at byte 16 and options at byte 96, so slot 9 is at 16 + 72 = 88 and 96 + 36 =
  // 132.
  memcpy(&s9, image.data() + 16 + 9 * 8, 8);
  memcpy(&o9, image.data() + 96 + 9 * 4, 4);
  EXPECT_EQ(s9, -3.5);
  EXPECT_EQ(o9, 7);
  Memory_File in(image);
  Trace_Record *back = Trace_Record_Fread_V(nullptr, in.fp, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->fs.scores[9], -3.5);
  EXPECT_EQ(back->fs.options[9], 7);
  Delete_Trace_Record(back);
}

TEST(TraceRecord, EachVersionRoundTripsIntoANewAndASuppliedRecord)
{
  const Trace_Record tr = full_record();
  for (double version : {0.0, 1.0, 2.0, 3.0}) {
    SCOPED_TRACE(version);
    // Two records back to back: the second reads correctly only if the first consumed exactly its
    // own bytes, and the position after both must equal the file's length.
    const Bytes bytes = written([&](FILE *fp) {
      Trace_Record_Fwrite_V(&tr, fp, version);
      Trace_Record_Fwrite_V(&tr, fp, version);
    });
    Memory_File in(bytes);
    Trace_Record *fresh = Trace_Record_Fread_V(nullptr, in.fp, version);
    ASSERT_NE(fresh, nullptr);
    Trace_Record supplied;
    // Filled with a non-zero pattern so that a field the reader fails to set would show up. The
    // fix point then gets a proper value, because versions 0 and 1 must leave it alone.
    memset(&supplied, 0x5a, sizeof supplied);
    supplied.fix_point = 0.875;
    EXPECT_EQ(Trace_Record_Fread_V(&supplied, in.fp, version), &supplied);
    EXPECT_EQ(ftell(in.fp), static_cast<long>(bytes.size()));
    // The versions without a fix point leave it as it was: -1 in a new record, 0.875 supplied.
    const bool has_fix = version >= 2;
    for (const Trace_Record *r : {const_cast<const Trace_Record *>(fresh), const_cast<const Trace_Record *>(&supplied)}) {
      EXPECT_EQ(r->mask, tr.mask);
      EXPECT_EQ(r->fs.n, 2);
      EXPECT_EQ(r->fs.scores[0], 12.5);
      EXPECT_EQ(r->fs.scores[1], 0.75);
      EXPECT_EQ(r->fs.options[1], STACK_FIT_CORRCOEF);
      EXPECT_EQ(r->hit_region, 4);
      EXPECT_EQ(r->index, 9);
      EXPECT_EQ(r->refit, 1);
      EXPECT_EQ(r->fit_height[0], 1);
      EXPECT_EQ(r->fit_height[1], 1);
      EXPECT_EQ(r->direction, DL_BACKWARD);
    }
    EXPECT_EQ(fresh->fix_point, has_fix ? 0.25 : -1);
    EXPECT_EQ(supplied.fix_point, has_fix ? 0.25 : 0.875);
    // With no bytes left the reader returns null rather than an empty record.
    EXPECT_EQ(Trace_Record_Fread_V(nullptr, in.fp, version), nullptr);  // at the end
    Delete_Trace_Record(fresh);
  }
}

// Every field a value of its own, so that two fields written or read in each other's place show.
TEST(TraceRecord, FieldsKeepTheirPlaces)
{
  Trace_Record tr;
  Reset_Trace_Record(&tr);
  // Set directly with bits 1, 3, 4 and 6. The unmarked fields are still expected in the bytes, so
  // with a non-zero mask the layout does not depend on which bits are set.
  tr.mask = 0x5Au;
  tr.fs.n = 3;
  const double scores[3] = {-1.25, 2e-3, 7};
  const int32_t options[3] = {4, 9, 2};
  memcpy(tr.fs.scores, scores, sizeof scores);
  memcpy(tr.fs.options, options, sizeof options);
  tr.hit_region = 11;
  tr.index = 12;
  tr.refit = 13;
  tr.fit_height[0] = 14;
  tr.fit_height[1] = 15;
  // A negative value that names no direction, which shows that the field is stored and read back
  // as a plain signed integer.
  tr.direction = -16;
  tr.fix_point = 0.625;
  const Bytes v1 = Packer{}
                       .i32(0x5A)
                       .i32(3)
                       .f64(-1.25)
                       .f64(2e-3)
                       .f64(7)
                       .i32s({4, 9, 2})
                       .i32s({11, 12, 13, 14, 15, -16})
                       .b;
  Bytes v3 = v1;
  Packer fix;
  fix.f64(0.625);
  v3.insert(v3.end(), fix.b.begin(), fix.b.end());
  // Three used slots leave seven empty: 7 x 8 zero bytes after the scores and 7 x 4 after the
  // options.
  const Bytes v0 = Packer{}
                       .i32(0x5A)
                       .zeros(4)
                       .i32(3)
                       .zeros(4)
                       .f64(-1.25)
                       .f64(2e-3)
                       .f64(7)
                       .zeros(7 * 8)
                       .i32s({4, 9, 2})
                       .zeros(7 * 4)
                       .i32s({11, 12, 13, 14, 15, -16})
                       .b;
  const struct {
    double version;
    const Bytes *bytes;
  } versions[] = {{0, &v0}, {1, &v1}, {2, &v3}, {3, &v3}};
  for (const auto &v : versions) {
    SCOPED_TRACE(v.version);
    EXPECT_EQ(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, v.version); }), *v.bytes);
    Memory_File in(*v.bytes);
    Trace_Record *back = Trace_Record_Fread_V(nullptr, in.fp, v.version);
    ASSERT_NE(back, nullptr);
    Trace_Record expected;
    // The structures are compared with memcmp below. A plain assignment need not copy padding
    // bytes, so memcpy is used to keep them equal to those of tr.
    memcpy(&expected, &tr, sizeof tr);  // padding included
    if (v.version < 2) {
      expected.fix_point = -1;  // not stored: a new record's
    }
    EXPECT_EQ(memcmp(back, &expected, sizeof expected), 0);
    Delete_Trace_Record(back);
  }
}

TEST(TraceRecord, AZeroMaskIsFourBytesAndNoRecord)
{
  for (double version : {0.0, 1.0, 2.0, 3.0}) {
    SCOPED_TRACE(version);
    // The first zero mask is for the call without a record, the second for the supplied one. The
    // 77 stays unread, which the positions 4 and then 8 confirm.
    const Bytes bytes = Packer{}.i32(0).i32(0).i32(77).b;
    Memory_File in(bytes);
    EXPECT_EQ(Trace_Record_Fread_V(nullptr, in.fp, version), nullptr);
    EXPECT_EQ(ftell(in.fp), 4);
    Trace_Record supplied = full_record();
    // A supplied record is returned even though its mask is zero, so null here would mean a failed
    // read, while without a supplied record null also stands for "none stored".
    EXPECT_EQ(Trace_Record_Fread_V(&supplied, in.fp, version), &supplied);
    EXPECT_EQ(ftell(in.fp), 8);
    EXPECT_EQ(supplied.mask, 0u);
    EXPECT_EQ(supplied.index, 9);  // the other fields untouched
    EXPECT_EQ(supplied.fs.n, 2);
  }
}

TEST(TraceRecordDeathTest, UnknownVersionsEndTheProcess)
{
  const Trace_Record tr = full_record();
  // Each of these falls outside the versions 0, 1, 2 and 3, including a fraction between two of
  // them and NaN, which compares unequal to everything.
  for (double version : {4.0, 2.5, -1.0, double(NAN)}) {
    EXPECT_DEATH(written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, version); }), "file format error");
    // A null record would need just four zero bytes, yet an unknown version must still end the
    // process, so the version is checked for it too.
    EXPECT_DEATH(written([&](FILE *fp) { Trace_Record_Fwrite_V(nullptr, fp, version); }), "file format error");
    const Bytes bytes = v1_bytes(tr);
    // The statement runs in a child process, so the file is opened inside the braces and belongs
    // to the process that dies.
    EXPECT_DEATH(
        {
          Memory_File in(bytes);
          Trace_Record_Fread_V(nullptr, in.fp, version);
        },
        "file format error");
  }
}

TEST(TraceRecord, MalformedFilesAreRefused)
{
  // Some files appear under two versions, because the same bytes must be refused by both readers.
  // The counts -1 and 11 fall outside the ten score slots.
  const struct {
    const char *file;
    double version;
  } cases[] = {{"trace-record-count-11.bin", 1},
               {"trace-record-count-negative.bin", 1},
               {"trace-record-cut-in-score-block.bin", 1},
               {"trace-record-cut-in-score-block.bin", 3},
               {"trace-record-cut-before-fix-point.bin", 3},
               {"trace-record-cut-before-fix-point.bin", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(VQ_TEST_DATA_DIR) + "/" + c.file;
    FILE *fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(Trace_Record_Fread_V(nullptr, fp, c.version), nullptr);
    // The same file is read again from its start, this time into a supplied record, to check that
    // a refusal leaves the caller's data as it was.
    rewind(fp);
    const Trace_Record before = full_record();
    Trace_Record supplied = before;
    EXPECT_EQ(Trace_Record_Fread_V(&supplied, fp, c.version), nullptr);
    EXPECT_EQ(memcmp(&supplied, &before, sizeof before), 0) << "a refused record changes nothing";
    fclose(fp);
  }
  // The whole record of the last file reads as version 1.
  FILE *fp = fopen((std::string(VQ_TEST_DATA_DIR) + "/trace-record-cut-before-fix-point.bin").c_str(), "rb");
  // The call without a version reads the version 1 form, which ends before the fix point, so the
  // bytes that were too short for versions 2 and 3 are enough here.
  Trace_Record *tr = Trace_Record_Fread(nullptr, fp);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->direction, DL_BACKWARD);
  Delete_Trace_Record(tr);
  fclose(fp);
}

TEST(TraceRecord, VersionZeroImagesAreChecked)
{
  Trace_Record tr = full_record();
  Bytes image = written([&](FILE *fp) { Trace_Record_Fwrite_V(&tr, fp, 0); });
  for (int32_t n : {11, -1}) {
    Bytes bad = image;
    // The score count sits at byte 8 of the version 0 image, after the mask and its padding. 11 is
    // one more than the ten slots and -1 is below zero.
    memcpy(bad.data() + 8, &n, 4);
    Memory_File in(bad);
    EXPECT_EQ(Trace_Record_Fread_V(nullptr, in.fp, 0), nullptr) << n;
  }
  // One byte less, 159 of 160, must be refused instead of giving a partly filled record.
  image.pop_back();
  Memory_File cut(image);
  EXPECT_EQ(Trace_Record_Fread_V(nullptr, cut.fp, 0), nullptr);
}

// Builds the printed text of a default workspace with two parts left open. mask_line has to bring
// its own newline, while dyvar must not, since the newline follows it here.
std::string workspace_defaults(const char *mask_line, const char *dyvar)
{
  return std::string(
             "Maximum length: 5000\n"
             "Fit first? No.\n"
             "Refit? Yes.\n"
             "Break refit? No.\n"
             "Tune ends? No.\n"
             "Thresholding score option: 1; Threshold 0.3\n"
             "Minimal chain length: 27.5\n"
             "Trace step: 0.5\n"
             "Chain id: 0\n"
             "Tracing status: forward - 0, backward - 0\n"
             "Tracing range: [-1 -1] [-1 -1] [-1 -1]\n"
             "Supervising stack: NULL stack\n"
             "Tracing mask: ") +
         mask_line +
         "Update tracing mask? Yes.\n"
         "Canvas stack: NULL stack\n"
         "Dynamic variables: " +
         dyvar +
         "\n"
         "Resolution: -1 um x -1 um x -1 um\n"
         "Saving path: \n";
}

TEST(TraceWorkspace, DefaultsAndTheirText)
{
  Trace_Workspace *tw = New_Trace_Workspace();
  EXPECT_EQ(tw->Ixx, nullptr);
  EXPECT_EQ(tw->Ixz, nullptr);
  EXPECT_EQ(tw->trace_direction, DL_BOTHDIR);
  EXPECT_STREQ(tw->save_prefix, "chain");
  EXPECT_EQ(tw->seg_length, 11);
  EXPECT_EQ(tw->add_hit, 1);
  EXPECT_EQ(tw->canvas_updating, 0);
  EXPECT_EQ(tw->test_func, nullptr);
  EXPECT_EQ(tw->fit_workspace, nullptr);
  testing::internal::CaptureStdout();
  Print_Trace_Workspace(tw);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), workspace_defaults("NULL stack\n", "-1 -1 -1 -1 -1"));

  vq_test::Locale_Guard german("de_DE.UTF-8");
  ASSERT_TRUE(german.ok());
  // Changes one value per kind of line, so the second print shows that stacks, decimals, ranges
  // and statuses come from the fields. The German locale is active, so 2.5 and 99.5 must keep
  // their points.
  tw->trace_mask = Make_Stack(GREY, 3, 4, 5);
  tw->dyvar[2] = 2.5;
  tw->trace_range[3] = 99.5;
  Trace_Workspace_Set_Trace_Status(tw, TRACE_LOW_SCORE, TRACE_NOT_ASSIGNED);
  testing::internal::CaptureStdout();
  Print_Trace_Workspace(tw);
  std::string expected = workspace_defaults("Width: 3; Height: 4; Depth: 5; Kind: 1\n", "-1 -1 2.5 -1 -1");
  // The 25 characters replaced are the status text itself; TRACE_LOW_SCORE prints as 2 and
  // TRACE_NOT_ASSIGNED as 15.
  expected.replace(expected.find("forward - 0, backward - 0"), 25, "forward - 2, backward - 15");
  // The search includes the start of the next pair so that it lands on the range line, and the 7
  // characters replaced are its first pair. Entry 3 is the upper x bound, so it is printed beside
  // entry 0.
  expected.replace(expected.find("[-1 -1] [-1"), 7, "[-1 99.5]");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

  // Defaults leave the Hessian fields alone; Kill releases the owned stacks (the leak check).
  tw->Iyy = reinterpret_cast<FMatrix *>(tw);
  tw->canvas = Make_Stack(GREY, 1, 1, 1);
  // Clean releases the stacks the workspace holds and sets their pointers to null, so it comes
  // before Default here and the fields can be filled again afterwards.
  Clean_Trace_Workspace(tw);
  EXPECT_EQ(tw->canvas, nullptr);
  Default_Trace_Workspace(tw);
  EXPECT_EQ(tw->Iyy, reinterpret_cast<FMatrix *>(tw));
  EXPECT_EQ(tw->trace_status[0], 0);
  tw->trace_mask = Make_Stack(GREY, 1, 1, 1);
  tw->swc_mask = Make_Stack(GREY, 1, 1, 1);
  tw->sup_stack = Make_Stack(GREY, 1, 1, 1);
  Clean_Trace_Workspace(tw);
  EXPECT_EQ(tw->trace_mask, nullptr);
  EXPECT_EQ(tw->swc_mask, nullptr);
  EXPECT_EQ(tw->sup_stack, nullptr);
  // Given a stack once more so that Kill has one to release itself, without a Clean before it.
  tw->canvas = Make_Stack(GREY, 1, 1, 1);
  Kill_Trace_Workspace(tw);
  Kill_Trace_Workspace(nullptr);
}

// Range entries 0 to 2 are lower bounds and 3 to 5 upper bounds for x, y and z, with -1 for an
// open side. Bounds are inclusive: with an upper x of 10, the point 10 is in and 10.5 is out.
TEST(TraceWorkspace, PointInBound)
{
  Trace_Workspace *tw = New_Trace_Workspace();
  const struct {
    double range[6];
    double pos[3];
    int in;
  } cases[] = {
      {{-1, -1, -1, -1, -1, -1}, {1e9, 5, 5}, 1},
      {{0, -1, -1, 10, -1, -1}, {10.5, 5, 5}, 0},
      {{0, -1, -1, 10, -1, -1}, {10, 5, 5}, 1},
      {{0, -1, -1, 10, -1, -1}, {-3, 5, 5}, 1},        // a negative coordinate is always in
      {{0, -1, -1, 10, -1, -1}, {20, -0.5, 5}, 1},
      {{2, 2, 2, -1, -1, -1}, {5, 1.5, 5}, 0},
      {{2, 2, 2, -1, -1, -1}, {5, 5, 1.99}, 0},
      {{-1, -1, -1, 9, 9, 9}, {9, 9, 9.01}, 0},
      {{-1, -1, 3, -1, -1, 3}, {100, 100, 3}, 1},
  };
  for (const auto &c : cases) {
    memcpy(tw->trace_range, c.range, sizeof c.range);
    EXPECT_EQ(Trace_Workspace_Point_In_Bound(tw, c.pos), c.in) << c.pos[0] << " " << c.pos[1] << " " << c.pos[2];
  }
  // The _Z form tests (x, y, z z_scale) and leaves the caller's point as it was.
  const double range[6] = {-1, -1, -1, -1, -1, 10};
  memcpy(tw->trace_range, range, sizeof range);
  double pos[3] = {1, 1, 6};
  // With an upper z bound of 10, z = 6 becomes 12 at scale 2 and is out, but 9 at scale 1.5 and is
  // in.
  EXPECT_EQ(Trace_Workspace_Point_In_Bound_Z(tw, pos, 2.0), 0);
  EXPECT_EQ(Trace_Workspace_Point_In_Bound_Z(tw, pos, 1.5), 1);
  EXPECT_EQ(pos[2], 6);
  Kill_Trace_Workspace(tw);
}

TEST(TraceWorkspace, MaskValue)
{
  Trace_Workspace *tw = New_Trace_Workspace();
  const double origin[3] = {0, 0, 0};
  EXPECT_EQ(Trace_Workspace_Mask_Value(tw, origin), 0);  // no mask
  tw->trace_mask = Make_Stack(GREY16, 4, 3, 2);
  // Two bytes per voxel: 4 x 3 x 2 voxels take 48 bytes.
  memset(tw->trace_mask->array, 0, 4 * 3 * 2 * 2);
  // The last voxel of the stack, with a value above 255, so a lookup that read single bytes would
  // give a different number.
  Set_Stack_Pixel(tw->trace_mask, 3, 2, 1, 0, 700);
  Set_Stack_Pixel(tw->trace_mask, 0, 0, 0, 0, 5);
  // Coordinates round to the nearest voxel with halves going up: (2.5, 1.6, 0.5) reads (3, 2, 1),
  // while x = 2.49 reads column 2. Rounding can also leave the stack, as x = 3.6 becomes 4 in a
  // width of 4, and then the answer is 0.
  const struct {
    double pos[3];
    int value;
  } cases[] = {
      {{3, 2, 1}, 700},     {{2.5, 1.6, 0.5}, 700}, {{2.49, 2, 1}, 0}, {{0, 0, 0}, 5},
      {{-0.4, 0, 0}, 0},    // a negative x marks an absent point
      {{0, -0.4, 0}, 5},    // rounds onto the mask
      {{0, -0.6, 0}, 0},    // outside: 0 instead of a read before the mask
      {{3.6, 2, 1}, 0},     {{3, 2, 1.5}, 0},       {{NAN, 0, 0}, 0},  {{0, NAN, 0}, 0},
      {{0, 0, INFINITY}, 0}, {{1e12, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Trace_Workspace_Mask_Value(tw, c.pos), c.value) << c.pos[0] << " " << c.pos[1] << " " << c.pos[2];
  }
  double pos[3] = {3, 2, 0.5};
  // z = 0.5 at scale 2 is voxel 1, where the 700 lies; the caller's point must keep its 0.5.
  EXPECT_EQ(Trace_Workspace_Mask_Value_Z(tw, pos, 2.0), 700);
  EXPECT_EQ(pos[2], 0.5);

  // Float masks: truncated toward zero; values no int holds give 0.
  Kill_Stack(tw->trace_mask);
  tw->trace_mask = Make_Stack(FLOAT32, 5, 1, 1);
  const float values[5] = {-3.7f, 2.9f, NAN, 1e12f, -INFINITY};
  memcpy(tw->trace_mask->array, values, sizeof values);
  // -3.7 becomes -3, not -4, and NaN, 1e12 and minus infinity become 0, because converting them to
  // int directly has no defined result.
  const int expected[5] = {-3, 2, 0, 0, 0};
  for (int x = 0; x < 5; ++x) {
    const double at[3] = {double(x), 0, 0};
    EXPECT_EQ(Trace_Workspace_Mask_Value(tw, at), expected[x]) << x;
  }
  Kill_Trace_Workspace(tw);
}

TEST(TraceWorkspace, FitMask)
{
  Trace_Workspace *tw = New_Trace_Workspace();
  Stack *mask = Make_Stack(GREY, 2, 2, 2);
  Trace_Workspace_Set_Fit_Mask(tw, mask);  // no fit workspace: nothing
  EXPECT_EQ(Trace_Workspace_Is_Masked(tw), 0);
  Receptor_Fit_Workspace *fws = New_Locseg_Fit_Workspace();
  tw->fit_workspace = fws;
  EXPECT_EQ(Trace_Workspace_Is_Masked(tw), 0);
  Trace_Workspace_Set_Fit_Mask(tw, mask);
  // The fit workspace holds the very pointer passed in, not a copy of the stack, and being masked
  // is judged from the fit workspace: it was 0 both without one and with one that had no mask.
  EXPECT_EQ(fws->sws->mask, mask);
  EXPECT_EQ(Trace_Workspace_Is_Masked(tw), 1);
  Kill_Trace_Workspace(tw);  // the fit workspace is not the trace workspace's
  Kill_Receptor_Fit_Workspace(fws);
}

}  // namespace
