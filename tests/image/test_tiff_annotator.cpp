/*
 * Tests reading, changing and storing a text annotation in a TIFF file, and the formatting step
 * that prepares a file for it. A test writes a small file or copies one from the test data,
 * formats it where needed, edits it through an annotator and then looks at the result from
 * outside: file size, raw bytes, annotation text and image chunks. The order matters, because a
 * file that is not formatted cannot be opened for annotation, and a new text is expected in the
 * file after Close_Tiff_Annotator. The fixture compares the number of annotators in use before and
 * after each of its tests.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reference.hpp"
#include "tiff_io.h"
#include "tiff_support.hpp"

namespace {

using vq_test::chunks;
using vq_test::data_path;
using vq_test::IFD_Ptr;
using vq_test::last_tiff_error;
using vq_test::Reader_Ptr;
using vq_test::Writer_Ptr;

// The annotator pool is balanced after each test, as are the container's pools.
class Annotator_Test : public vq_test::Tiff_Pool_Test {
 protected:
  void SetUp() override
  {
    Tiff_Pool_Test::SetUp();
    annotators_ = Tiff_Annotator_Usage();
  }
  void TearDown() override
  {
    // Smart pointers local to the test body are already destroyed when TearDown runs, so a higher
    // count here means an annotator was leaked.
    EXPECT_EQ(annotators_, Tiff_Annotator_Usage()) << "annotators in use changed";
    Tiff_Pool_Test::TearDown();
  }

 private:
  // Count at the start of the test; it need not be zero, since only the difference is checked.
  int annotators_ = 0;
};

// Lets a unique_ptr end an annotator through Kill_Tiff_Annotator, so that one is released even
// when a failed ASSERT leaves the test early.
struct Annotator_Killer {
  void operator()(Tiff_Annotator *a) const
  {
    if (a != nullptr) {
      Kill_Tiff_Annotator(a);
    }
  }
};
using Annotator_Ptr = std::unique_ptr<Tiff_Annotator, Annotator_Killer>;

std::string slurp(const std::string &path) { return vq_test::read_file(path); }

// Gives each test a file it may change while the test data stays as it is. An empty source returns
// false, so the caller's ASSERT_TRUE stops the test instead of letting it run on an empty file.
bool copy_file(const std::string &from, const std::string &to)
{
  const std::string bytes = slurp(from);
  return !bytes.empty() && vq_test::write_file(to, bytes.data(), bytes.size());
}

// Writes the directories through the container.
void write_tiff(const std::string &name, std::vector<Tiff_IFD *> ifds)
{
  Writer_Ptr w(Open_Tiff_Writer(name.c_str(), 0));
  ASSERT_NE(w, nullptr);
  for (Tiff_IFD *ifd : ifds) {
    ASSERT_EQ(Write_Tiff_IFD(w.get(), ifd), 0) << last_tiff_error();
    // The directories belong to this function once passed in: each is killed after it is written,
    // so callers hand over fresh ones and must not use them again.
    Kill_Tiff_IFD(ifd);
  }
  ASSERT_EQ(Close_Tiff_Writer(w.get()), 0);
}

// Every directory's chunks, as the container reads them.
std::vector<std::vector<std::string>> all_chunks(const std::string &name, int lsm = 0)
{
  std::vector<std::vector<std::string>> out;
  Reader_Ptr r(Open_Tiff_Reader(name.c_str(), nullptr, lsm));
  // A fatal ASSERT needs a function returning void, so failures here are recorded with ADD_FAILURE
  // and the chunks read so far are returned.
  if (r == nullptr) {
    ADD_FAILURE() << last_tiff_error();
    return out;
  }
  while (!End_Of_Tiff(r.get())) {
    IFD_Ptr ifd(Read_Tiff_IFD(r.get()));
    if (ifd == nullptr) {
      ADD_FAILURE() << last_tiff_error();
      break;
    }
    out.push_back(chunks(ifd.get()));
  }
  return out;
}

// Names in the directory that start with the temporary-file prefix.
int temporary_files(const char *dir)
{
  int n = 0;
  DIR *d = opendir(dir);
  for (dirent *e; d != nullptr && (e = readdir(d)) != nullptr;) {
    // The prefix is 11 characters long, and a match adds 1 to the count. A directory that cannot
    // be opened skips the loop and counts as 0.
    n += strncmp(e->d_name, "$yx_tagger.", 11) == 0;
  }
  if (d != nullptr) {
    closedir(d);
  }
  return n;
}

std::string annotation_of(const std::string &name)
{
  Annotator_Ptr a(Open_Tiff_Annotator(name.c_str()));
  if (a == nullptr) {
    ADD_FAILURE() << last_tiff_error();
    return "";
  }
  int n = -1;
  // The length n leaves out the terminating NUL, yet text[n] must be one, even for an annotation
  // stored in the file without it.
  const char *text = Get_Tiff_Annotation(a.get(), &n);
  EXPECT_EQ(text[n], '\0');
  return std::string(text, static_cast<size_t>(n));
}

TEST_F(Annotator_Test, StatusOfMissingTextPlainAndFormattedFiles)
{
  EXPECT_EQ(Tiff_Annotation_Status("no-such-file.tif"), ANNOTATOR_CANT_OPEN);
  EXPECT_EQ(last_tiff_error(), "Cannot open file for reading");
  // On POSIX systems a directory can be opened for reading, so this case needs its own check to be
  // reported as a file that cannot be opened.
  EXPECT_EQ(Tiff_Annotation_Status("."), ANNOTATOR_CANT_OPEN);

  const char text[] = "Just some text, long enough to fill a header and a directory.\n";
  ASSERT_TRUE(vq_test::write_file("notes.txt", text, sizeof text - 1));
  EXPECT_EQ(Tiff_Annotation_Status("notes.txt"), ANNOTATOR_GIBBERISH);
  EXPECT_EQ(last_tiff_error(), "Does not contain valid endian value");

  write_tiff("plain.tif", {vq_test::grey_ifd(9, 7, 3)});
  EXPECT_EQ(Tiff_Annotation_Status("plain.tif"), ANNOTATOR_NOT_FORMATTED);
  EXPECT_EQ(last_tiff_error(), "File is not formated for annotation");
  // A sound TIFF file is still refused here until Format_Tiff_For_Annotation has run on it; after
  // that it opens with an empty text.
  EXPECT_EQ(Open_Tiff_Annotator("plain.tif"), nullptr);

  ASSERT_EQ(Format_Tiff_For_Annotation("plain.tif"), 0) << last_tiff_error();
  EXPECT_EQ(Tiff_Annotation_Status("plain.tif"), ANNOTATOR_FORMATTED);
  EXPECT_EQ(annotation_of("plain.tif"), "");
}

TEST_F(Annotator_Test, FilesNamedAfterTheirDefect)
{
  struct Case {
    const char *file;
    Annotator_Status status;
    const char *error;  // null for a sound file
  } const cases[] = {
    {"annotator-header-short.tif", ANNOTATOR_GIBBERISH, "File ends prematurely"},
    {"annotator-first-ifd-zero.tif", ANNOTATOR_GIBBERISH, "Trying to advance at end-of-ifd-list"},
    {"annotator-first-ifd-past-eof.tif", ANNOTATOR_GIBBERISH, "Seek for first IFD failed"},
    {"annotator-entries-past-eof.tif", ANNOTATOR_GIBBERISH, "File ends prematurely"},
    {"annotator-link-past-eof.tif", ANNOTATOR_GIBBERISH, "File ends prematurely"},
    {"annotation-missing.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-not-at-eof.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-past-eof.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-end-wraps-to-file-size.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-short-elements.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-overlaps-directory.tif", ANNOTATOR_NOT_FORMATTED, "File is not formated for annotation"},
    {"annotation-inline.tif", ANNOTATOR_FORMATTED, nullptr},
    {"annotation-at-eof-big-endian.tif", ANNOTATOR_FORMATTED, nullptr},
    {"annotation-without-nul.tif", ANNOTATOR_FORMATTED, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    ASSERT_TRUE(copy_file(data_path(k.file), "copy.tif"));
    EXPECT_EQ(Tiff_Annotation_Status("copy.tif"), k.status);
    Annotator_Ptr a(Open_Tiff_Annotator("copy.tif"));
    // Opening must succeed exactly when the case names no error. The message compared next is that
    // of this later call, not that of the status query.
    EXPECT_EQ(a != nullptr, k.error == nullptr);
    if (k.error != nullptr) {
      EXPECT_EQ(last_tiff_error(), k.error);
    }
    EXPECT_EQ(slurp("copy.tif"), slurp(data_path(k.file))) << "status and open change nothing";
  }
  // What the sound ones hold: inline, big-endian at the end, and stored without a NUL (returned
  // whole).
  ASSERT_TRUE(copy_file(data_path("annotation-inline.tif"), "inline.tif"));
  EXPECT_EQ(annotation_of("inline.tif"), "ab");
  ASSERT_TRUE(copy_file(data_path("annotation-at-eof-big-endian.tif"), "big.tif"));
  EXPECT_EQ(annotation_of("big.tif"), "hello world");
  ASSERT_TRUE(copy_file(data_path("annotation-without-nul.tif"), "bare.tif"));
  EXPECT_EQ(annotation_of("bare.tif"), "abcdef");
}

TEST_F(Annotator_Test, ShortenedAnnotationGoesInlineAndTheFileIsCutWhereItBegan)
{
  write_tiff("a.tif", {vq_test::grey_ifd(20, 11, 4, 1), vq_test::grey_ifd(5, 5, 5, 9)});
  ASSERT_EQ(Format_Tiff_For_Annotation("a.tif"), 0) << last_tiff_error();
  const auto pixels = all_chunks("a.tif");
  const size_t formatted = slurp("a.tif").size();
  const std::string hundred(100, 'x');

  // Each step opens the file the step before has left, so the order counts. A TIFF directory entry
  // has room for four bytes of value: "abc" with its NUL just fits, while "qqqq" needs five and
  // goes to the end of the file. The expected sizes start from the formatted size each time, so a
  // long text left behind by an earlier step would show.
  struct Step {
    std::string text;
    size_t size;  // of the file after closing
  } const steps[] = {
    {hundred, formatted + 101},  // at the end of the file, its NUL included
    {"abc", formatted},          // inline: cut where the long one began
    {hundred + "yz", formatted + 103},
    {"", formatted},
    {std::string(4, 'q'), formatted + 5},  // 5 bytes with the NUL: out of line
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.text.size());
    Annotator_Ptr a(Open_Tiff_Annotator("a.tif"));
    ASSERT_NE(a, nullptr) << last_tiff_error();
    Set_Tiff_Annotation(a.get(), s.text.data(), static_cast<int>(s.text.size()));
    ASSERT_EQ(Close_Tiff_Annotator(a.get()), 0);
    a.reset();
    EXPECT_EQ(slurp("a.tif").size(), s.size);
    EXPECT_EQ(Tiff_Annotation_Status("a.tif"), ANNOTATOR_FORMATTED);
    // Read back through a new annotator, so the text comes from the file and not from the buffer
    // just set.
    EXPECT_EQ(annotation_of("a.tif"), s.text);
    EXPECT_EQ(all_chunks("a.tif"), pixels);
  }
}

TEST_F(Annotator_Test, CloseWritesButKeepsTheFileOpenAndCopiesAreIndependent)
{
  write_tiff("b.tif", {vq_test::grey_ifd(6, 6, 6)});
  ASSERT_EQ(Format_Tiff_For_Annotation("b.tif"), 0);
  Annotator_Ptr a(Open_Tiff_Annotator("b.tif"));
  ASSERT_NE(a, nullptr);
  Set_Tiff_Annotation(a.get(), "first text", 10);
  ASSERT_EQ(Close_Tiff_Annotator(a.get()), 0);
  // The first annotator is still alive here, so this shows that Close alone puts the text in the
  // file.
  EXPECT_EQ(annotation_of("b.tif"), "first text");

  // The annotator's own text as the new one, shortened: no stale read after the buffer moves.
  int n = 0;
  char *own = Get_Tiff_Annotation(a.get(), &n);
  EXPECT_EQ(n, 10);
  // The source overlaps the annotator's own buffer: skipping the 6 characters of "first " leaves
  // the 4 of "text".
  Set_Tiff_Annotation(a.get(), own + 6, 4);
  // Copied after the change but before it is written, so the copy must carry the new text and be
  // able to store it once the original is gone.
  Annotator_Ptr copy(Copy_Tiff_Annotator(a.get()));
  a.reset();  // closes the original's descriptor, not the copy's
  ASSERT_EQ(Close_Tiff_Annotator(copy.get()), 0);
  EXPECT_EQ(annotation_of("b.tif"), "text");
  Pack_Tiff_Annotator(copy.get());
  EXPECT_EQ(std::string(Get_Tiff_Annotation(copy.get(), nullptr)), "text");
  // release() gives up ownership first; otherwise the deleter would kill an annotator that has
  // already been freed.
  Free_Tiff_Annotator(copy.release());
  Reset_Tiff_Annotator();
}

TEST_F(Annotator_Test, NegativeCountKeepsAnEmptyAnnotation)
{
  ASSERT_TRUE(copy_file(data_path("annotation-at-eof-big-endian.tif"), "c.tif"));
  Annotator_Ptr a(Open_Tiff_Annotator("c.tif"));
  ASSERT_NE(a, nullptr);
  // A negative count is not ignored: it replaces the "hello world" this file holds with an empty
  // text.
  Set_Tiff_Annotation(a.get(), "ignored", -3);
  ASSERT_EQ(Close_Tiff_Annotator(a.get()), 0);
  a.reset();
  EXPECT_EQ(annotation_of("c.tif"), "");
  EXPECT_EQ(Tiff_Annotation_Status("c.tif"), ANNOTATOR_FORMATTED);
}

// Run in a child: with the file-size limit at the file's size, the long annotation cannot be
// appended, and Close reports it.
[[noreturn]] void close_beyond_size_limit(const char *name, size_t size)
{
  // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with an error that Close can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved, lim;
  getrlimit(RLIMIT_FSIZE, &saved);
  lim = saved;
  // Only the soft limit is lowered, since a process may raise that again up to the hard limit, as
  // is done below after Close. Writes inside the present size still succeed; growth does not.
  lim.rlim_cur = static_cast<rlim_t>(size);
  setrlimit(RLIMIT_FSIZE, &lim);
  Tiff_Annotator *a = Open_Tiff_Annotator(name);
  Set_Tiff_Annotation(a, "a text of more than four bytes", 30);
  const int r = Close_Tiff_Annotator(a);
  setrlimit(RLIMIT_FSIZE, &saved);  // the death test's own output is a file too
  // EXPECT_EXIT matches its pattern against stderr, so the return value and the message are
  // printed together as "1 Write to file failed".
  fprintf(stderr, "%d %s\n", r, Tiff_Error_String());
  Kill_Tiff_Annotator(a);
  // Exit code 0 means that Close returned 1 as expected; any other result becomes 2 and fails the
  // parent's check.
  exit(r == 1 ? 0 : 2);
}

// The file is prepared before the child starts, and the changed limit and signal handling end with
// that child. GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(AnnotatorDeathTest, CloseReportsAFailedWrite)
{
  write_tiff("d.tif", {vq_test::grey_ifd(4, 4, 4)});
  ASSERT_EQ(Format_Tiff_For_Annotation("d.tif"), 0);
  const size_t size = slurp("d.tif").size();
  EXPECT_EXIT(close_beyond_size_limit("d.tif", size), testing::ExitedWithCode(0), "1 Write to file failed");
}

TEST_F(Annotator_Test, FormatKeepsPagesAndModeBits)
{
  write_tiff("e.tif", {vq_test::grey_ifd(30, 20, 7, 3), vq_test::grey_ifd(30, 20, 20, 4), vq_test::grey_ifd(1, 1, 1)});
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a file
  // recreated without its old mode would be noticed.
  ASSERT_EQ(chmod("e.tif", 0640), 0);
  const auto pixels = all_chunks("e.tif");
  ASSERT_EQ(Format_Tiff_For_Annotation("e.tif"), 0) << last_tiff_error();
  EXPECT_EQ(all_chunks("e.tif"), pixels);
  struct stat st;
  ASSERT_EQ(stat("e.tif", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(temporary_files("."), 0);

  // A file that already has an annotation keeps it; one in a directory gets its temporary file
  // there.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // This file holds a text but counts as not formatted, because the text is not at the end.
  // Formatting has to move it without losing it.
  ASSERT_TRUE(copy_file(data_path("annotation-not-at-eof.tif"), "sub/f.tif"));
  ASSERT_EQ(Format_Tiff_For_Annotation("sub/f.tif"), 0) << last_tiff_error();
  EXPECT_EQ(annotation_of("sub/f.tif"), "not at the end");
  EXPECT_EQ(temporary_files("sub"), 0);
}

TEST_F(Annotator_Test, FormatFailuresLeaveTheOriginalAndNoTemporaryFile)
{
  struct Case {
    const char *file;
    const char *error;
  } const cases[] = {
    {"second-ifd-corrupt.tif", "Illegal type in IFD tag"},
    {"ifd-loop-self.tif", "IFD list contains a loop"},
    {"ifd-loop-back.tif", "IFD list contains a loop"},
    {"annotator-first-ifd-zero.tif", "Empty tiff file"},
    {"annotator-header-short.tif", "File ends prematurely"},
  };
  // A failed format must leave the file byte for byte as it was, with no temporary file beside it.
  // The wording can differ from the status query: for annotator-first-ifd-zero.tif that one
  // answers "Trying to advance at end-of-ifd-list".
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    ASSERT_TRUE(copy_file(data_path(k.file), "g.tif"));
    EXPECT_EQ(Format_Tiff_For_Annotation("g.tif"), 1);
    EXPECT_EQ(last_tiff_error(), k.error);
    EXPECT_EQ(slurp("g.tif"), slurp(data_path(k.file)));
    EXPECT_EQ(temporary_files("."), 0);
  }
  EXPECT_EQ(Format_Tiff_For_Annotation("missing.tif"), 1);
  EXPECT_EQ(last_tiff_error(), "Cannot open file for reading");
  EXPECT_EQ(Format_Tiff_For_Annotation("no-such-dir/x.tif"), 1);
}

TEST_F(Annotator_Test, FormatAnLsmFile)
{
  ASSERT_TRUE(copy_file(data_path("lsm-every-subblock.lsm"), "h.lsm"));
  const auto pixels = all_chunks("h.lsm", 1);
  ASSERT_EQ(Format_Tiff_For_Annotation("h.lsm"), 0) << last_tiff_error();
  // Both reads pass the same lsm argument, since chunks are comparable only when read in the same
  // mode.
  EXPECT_EQ(all_chunks("h.lsm", 1), pixels);
  EXPECT_EQ(Tiff_Annotation_Status("h.lsm"), ANNOTATOR_FORMATTED);
  Reader_Ptr r(Open_Tiff_Reader("h.lsm", nullptr, 1));
  IFD_Ptr ifd(Read_Tiff_IFD(r.get()));
  ASSERT_NE(ifd, nullptr) << last_tiff_error();
  // Tag 34412 must still be in the first directory after the file has been rewritten.
  EXPECT_NE(Get_Tiff_Tag(ifd.get(), 34412, nullptr, nullptr), nullptr);
}

}  // namespace
