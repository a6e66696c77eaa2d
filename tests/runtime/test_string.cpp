/*
 * Checks string helpers from single bytes up to whole files: character classes, edits in place,
 * number recognition and scanning, word counts, and readers for words, lines and parameters. Most
 * tests run a table of inputs and pass the input to the failure message. The stream tests write
 * their text through put_file, which reuses one file name, so each call replaces the content of
 * the one before. Arrays that a scanner allocates are freed by the test, and the line and
 * parameter readers work in a String_Workspace that the test or fixture creates and kills.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_string.h"

namespace {

std::string put_file(const std::string &content)
{
  // EXPECT is used because ASSERT returns without a value and so compiles only in void functions.
  EXPECT_TRUE(vq_test::write_file("in.txt", content.data(), content.size()));
  return "in.txt";
}

TEST(CharacterClasses, ByteTable)
{
  // Null and the listed bytes from 0x80 up count as spaces. Each space is also a delimiter, while
  // comma and semicolon are delimiters only.
  struct Case {
    unsigned char byte;
    int space, dlm, linebreak, letter;
  } const cases[] = {
    {0, 1, 1, 0, 0},      {' ', 1, 1, 0, 0},   {'\t', 1, 1, 0, 0},  {'\v', 1, 1, 0, 0},
    {'\f', 1, 1, 0, 0},   {'\r', 1, 1, 1, 0},  {'\n', 1, 1, 1, 0},  {0x80, 1, 1, 0, 0},
    {0xFF, 1, 1, 0, 0},   {0xA0, 1, 1, 0, 0},  {',', 0, 1, 0, 0},   {';', 0, 1, 0, 0},
    {'a', 0, 0, 0, 1},    {'Z', 0, 0, 0, 1},   {'0', 0, 0, 0, 0},   {'_', 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Where char is signed, 0xFF arrives as -1, so the classifiers must cope with negative values.
    // The results are compared with != 0 because only zero or non-zero matters.
    const char ch = static_cast<char>(c.byte);
    EXPECT_EQ(c.space, vq_isspace(ch) != 0) << int(c.byte);
    EXPECT_EQ(c.dlm, vq_isdlm(ch) != 0) << int(c.byte);
    EXPECT_EQ(c.linebreak, vq_islinebreak(ch) != 0) << int(c.byte);
    EXPECT_EQ(c.letter, vq_isletter(ch) != 0) << int(c.byte);
    EXPECT_EQ(c.byte == ',', vq_iscoma(ch) != 0);
    EXPECT_EQ(c.byte == ';', vq_issemicolon(ch) != 0);
  }
}

TEST(StringsInPlace, TrimRemoveSplit)
{
  char a[] = " \t hello world \r\n";
  strtrim(a);
  EXPECT_STREQ("hello world", a);
  char b[] = " a b\tc\n";
  // Unlike strtrim, which kept the inner space of "hello world", this removes blanks inside the
  // text too.
  strrmspc(b);
  EXPECT_STREQ("abc", b);
  strtrim(nullptr);
  strrmspc(nullptr);

  // A positive pos counts separators from the left, a negative one from the right. "a,b,c" has two
  // commas, so 2 and -1 pick the same one. 0, 3 and -3 pick none: the text stays whole and the
  // result is null.
  struct Case {
    int pos;
    const char *left, *right;
  } const cases[] = {
    {2, "a,b", "c"}, {-1, "a,b", "c"}, {1, "a", "b,c"}, {-2, "a", "b,c"}, {3, "a,b,c", nullptr},
    {-3, "a,b,c", nullptr}, {0, "a,b,c", nullptr},
  };
  for (const Case &c : cases) {
    // The split cuts the text where it stands, so each case needs a fresh writable copy.
    char s[] = "a,b,c";
    const char *rest = strsplit(s, ',', c.pos);
    EXPECT_STREQ(c.left, s) << c.pos;
    if (c.right == nullptr) {
      EXPECT_EQ(nullptr, rest) << c.pos;
    } else {
      EXPECT_STREQ(c.right, rest) << c.pos;
    }
  }
}

TEST(StringsInPlace, StartsEndsWith)
{
  // An empty affix matches at both ends, one longer than the text at neither, and a null on either
  // side gives 0.
  struct Case {
    const char *str, *affix;
    int starts, ends;
  } const cases[] = {
    {"frame.tif", "frame", 1, 0}, {"frame.tif", ".tif", 0, 1}, {"frame.tif", "", 1, 1},
    {"ab", "abc", 0, 0},          {"abc", "abc", 1, 1},        {nullptr, "a", 0, 0},
    {"a", nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.starts, String_Starts_With(c.str, c.affix)) << (c.str ? c.str : "null");
    EXPECT_EQ(c.ends, String_Ends_With(c.str, c.affix)) << (c.str ? c.str : "null");
  }
}

TEST(Recognisers, IntegersFloatsAndBlanks)
{
  // first and last are runs of digits without their sign, so "-17" gives 17 and -1 can stand for
  // no digits at all. is_float accepts a lone point, with or without a sign, but no exponent:
  // "1e5" is refused.
  struct Case {
    const char *str;
    int first, last, is_int, is_float;
  } const cases[] = {
    {"frame_0012.tif", 12, 12, 0, 0}, {"a1b22c", 1, 22, 0, 0}, {"-17", 17, 17, 1, 1},
    {"+5", 5, 5, 1, 1},               {"12", 12, 12, 1, 1},    {"1.5", 1, 5, 0, 1},
    {".", -1, -1, 0, 1},              {"-.", -1, -1, 0, 1},    {"+", -1, -1, 0, 0},
    {"1.2.3", 1, 3, 0, 0},            {"1e5", 1, 5, 0, 0},     {" 1", 1, 1, 0, 0},
    {"", -1, -1, 0, 0},               {"abc", -1, -1, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.first, String_First_Integer(c.str)) << c.str;
    EXPECT_EQ(c.last, String_Last_Integer(c.str)) << c.str;
    EXPECT_EQ(c.is_int, Is_Integer(c.str)) << c.str;
    EXPECT_EQ(c.is_float, Is_Float(c.str)) << c.str;
  }
  EXPECT_EQ(-1, String_Last_Integer(nullptr));
  // Text with nothing but blanks passes, and so does empty text. 0xA0 counts as blank, as in the
  // byte table.
  EXPECT_EQ(1, Is_Space(""));
  EXPECT_EQ(1, Is_Space(" \t\r\xA0"));
  EXPECT_EQ(0, Is_Space(" x "));
}

struct Scan_Case {
  const char *text;
  std::vector<double> values;
};

class NumberScanner : public testing::TestWithParam<Scan_Case> {};

TEST_P(NumberScanner, DoubleArray)
{
  const Scan_Case &c = GetParam();
  int n = -1;
  double *values = String_To_Double_Array(c.text, nullptr, &n);
  // Stops the test on a wrong count, since the loop would otherwise read past the expected values.
  ASSERT_EQ(static_cast<int>(c.values.size()), n) << c.text;
  for (int i = 0; i < n; ++i) {
    EXPECT_DOUBLE_EQ(c.values[i], values[i]) << c.text << " #" << i;
  }
  // With no numbers found the pointer is null, which free accepts.
  free(values);
}

// A sign directly after a number only separates, so "1-2" is 1 and 2, whereas "x-12" is -12. Of
// several signs the last one counts: "--.5e2" is -50. An exponent without digits is ignored, and a
// second point ends the number: "1.2.3" gives 1.2 and 3, not 0.3.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberScanner,
    testing::Values(Scan_Case{"1e5", {1e5}}, Scan_Case{"1-2", {1, 2}}, Scan_Case{"1.2.3", {1.2, 3}},
                    Scan_Case{".", {}}, Scan_Case{"+", {}}, Scan_Case{"- . +", {}}, Scan_Case{"1e", {1}},
                    Scan_Case{"1e+", {1}}, Scan_Case{"1.5e-3,-.5 x 2", {0.0015, -0.5, 2}},
                    Scan_Case{"x-12 y 7-3", {-12, 7, 3}}, Scan_Case{"+-3", {-3}}, Scan_Case{"--.5e2", {-50}},
                    Scan_Case{"0x1A", {0, 1}}, Scan_Case{"2E3x", {2000}}, Scan_Case{".5.", {0.5}},
                    Scan_Case{"", {}}));

TEST(NumberScannerArray, CallerArrayAndLocale)
{
  double given[3] = {9, 9, 9};
  int n = -1;
  // With a caller's array the result is that array even when nothing is found; only without one
  // does an empty result give null.
  EXPECT_EQ(given, String_To_Double_Array("no numbers", given, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, String_To_Double_Array("none", nullptr, &n));
  EXPECT_EQ(given, String_To_Double_Array("4 5.25", given, &n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(5.25, given[1]);
  // The third slot keeps its 9: only the values found are written.
  EXPECT_EQ(9, given[2]);

  // A host with a decimal-comma locale still reads points.
  const std::string old = setlocale(LC_ALL, nullptr);
  // Without the locale installed only this check is left out. The old name was copied into a
  // string first, because a later setlocale call may overwrite the text it returned.
  if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(given, String_To_Double_Array("1.5", given, &n));
    EXPECT_EQ(1.5, given[0]);
  }
  setlocale(LC_ALL, old.c_str());
}

TEST(IntegerArrays, DigitRuns)
{
  // A sign counts only directly before a digit and not after a number: "- 7" is 7 and "3-4" is 3
  // and 4. Too many digits wrap modulo 2^32: 99999999999 - 23 * 4294967296 = 1215752191.
  struct Case {
    const char *text;
    std::vector<int> values;
  } const cases[] = {
    {"x-12 y 7-3", {-12, 7, 3}},
    {"3-4", {3, 4}},
    {"+5 -6", {5, -6}},
    {"- 7", {7}},
    {"a-b8", {8}},
    {"99999999999", {static_cast<int>(static_cast<uint32_t>(99999999999ULL))}},
  };
  for (const auto &c : cases) {
    int n = -1;
    int *values = String_To_Integer_Array(c.text, nullptr, &n);
    ASSERT_EQ(static_cast<int>(c.values.size()), n) << c.text;
    EXPECT_EQ(c.values, std::vector<int>(values, values + n)) << c.text;
    free(values);
  }
  int n = -1;
  EXPECT_EQ(nullptr, String_To_Integer_Array("none", nullptr, &n));
  EXPECT_EQ(0, n);

  // The first number is 2^64 - 1, the largest that fits, and must come through without wrapping.
  vq_uint64 *big = String_To_Uint64_Array("id 18446744073709551615, 7", nullptr, &n);
  ASSERT_EQ(2, n);
  EXPECT_EQ(UINT64_MAX, big[0]);
  EXPECT_EQ(7u, big[1]);
  free(big);
  vq_uint64 given[1] = {3};
  // With no digits the result is null although an array was given, unlike String_To_Double_Array.
  EXPECT_EQ(nullptr, String_To_Uint64_Array("-", given, &n));
  EXPECT_EQ(0, n);
}

TEST(WordCounts, NumbersIntegersAndLongWords)
{
  // Split at delimiters, the words are 1, 2.5, x, -3, a point and a plus. The point counts as a
  // number, as in Is_Float, so four are numbers, and two are integers. With a null classifier
  // comma and semicolon do not split, so "2.5,x;-3" is one word and four remain.
  char text[] = "1 2.5,x;-3 .  +";
  EXPECT_EQ(6, Count_Word_D(text, vq_isdlm));
  EXPECT_EQ(4, Count_Number_D(text, vq_isdlm));
  EXPECT_EQ(2, Count_Integer_D(text, vq_isdlm));
  EXPECT_EQ(4, Count_Word_D(text, nullptr));

  // Words far beyond 100 characters are counted like short ones.
  std::string long_words = std::string(150, '7') + " " + std::string(300, 'x') + " 4";
  // The 150 sevens count as an integer by their digits alone, whatever their value; together with
  // the 4 that makes two.
  EXPECT_EQ(2, Count_Integer_D(long_words.data(), nullptr));
  EXPECT_EQ(3, Count_Word_D(long_words.data(), nullptr));
}

TEST(Streams, ReadWord)
{
  FILE *fp = fopen(put_file("abc").c_str(), "r");
  char word[100];
  EXPECT_EQ(3, Read_Word(fp, word, 0));
  EXPECT_STREQ("abc", word);
  EXPECT_EQ(0, Read_Word(fp, word, 0));
  fclose(fp);

  fp = fopen(put_file("  hello, world;" + std::string(150, 'q')).c_str(), "r");
  // A limit of 2 cuts the word, and the next call goes on with its rest, "llo".
  EXPECT_EQ(2, Read_Word_D(fp, word, 2, vq_isdlm));
  EXPECT_STREQ("he", word);
  EXPECT_EQ(3, Read_Word_D(fp, word, 0, vq_isdlm));
  EXPECT_STREQ("llo", word);
  EXPECT_EQ(5, Read_Word_D(fp, word, 0, vq_isdlm));
  EXPECT_STREQ("world", word);
  // Without a limit of its own the call stops at 99 characters, which with the null fill word
  // exactly. The 150 letters therefore come as 99 and then 51.
  EXPECT_EQ(99, Read_Word_D(fp, word, 0, vq_isdlm));
  EXPECT_EQ(51, Read_Word_D(fp, word, 500, vq_isdlm));
  EXPECT_EQ(0, Read_Word(fp, word, -1));
  fclose(fp);
}

TEST(Streams, ReadLineTreatsCrAndLfAlike)
{
  const std::string long_line(10000, 'z');
  FILE *fp = fopen(put_file("a\r\nbc\n\n" + long_line + "\rlast").c_str(), "r");
  String_Workspace *sw = New_String_Workspace();
  // Each CR and each LF ends a line by itself, so "a\r\n" yields "a" and an empty line. The last
  // line is returned although nothing ends it.
  const std::vector<std::string> expected = {"a", "", "bc", "", long_line, "last"};
  for (const std::string &line : expected) {
    const char *got = Read_Line(fp, sw);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(line, got);
  }
  EXPECT_EQ(nullptr, Read_Line(fp, sw));
  EXPECT_EQ(nullptr, Read_Line(nullptr, sw));
  Kill_String_Workspace(sw);
  fclose(fp);
}

// A line of exactly VQ_LINE_LIMIT bytes is read, one byte more is refused with a warning that
// names the file and the line, and the buffer holds one byte per character.
TEST(Streams, ReadLineLimitAndBufferSize)
{
  const std::string longest(VQ_LINE_LIMIT, 'q');
  const std::string path = put_file("first\n" + longest + "\n" + longest + "q\nafter\n");
  FILE *fp = fopen(path.c_str(), "r");
  String_Workspace *sw = New_String_Workspace();
  EXPECT_STREQ("first", Read_Line(fp, sw));
  // size is not the byte count: the buffer has 4 x (size + 1) bytes, so 8 stands for 36.
  EXPECT_LE(sw->size, 8) << "a short line takes a small buffer";
  const char *line = Read_Line(fp, sw);
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(strlen(line), longest.size());
  // 4 x (size + 1) bytes hold the line and its null, within a factor 2 of that.
  EXPECT_GE(4 * (static_cast<size_t>(sw->size) + 1), longest.size() + 1);
  EXPECT_LE(4 * (static_cast<size_t>(sw->size) + 1), 2 * (longest.size() + 1));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Line(fp, sw));
  const std::string warning = testing::internal::GetCapturedStderr();
  // The offset counts from 0: "first" and its newline take 6 bytes, the longest line and its
  // newline 16777217, so the refused line starts at byte 16777223.
  EXPECT_NE(warning.find("Read_Line: the line at byte " + std::to_string(6 + longest.size() + 1)), std::string::npos)
      << warning;
  EXPECT_NE(warning.find(path), std::string::npos) << warning;
  EXPECT_NE(warning.find("longer than 16777216 bytes"), std::string::npos) << warning;
  fclose(fp);

  // An endless line: refused after VQ_LINE_LIMIT bytes, again on the next call.
  FILE *zero = fopen("/dev/zero", "r");
  ASSERT_NE(nullptr, zero);
  testing::internal::CaptureStderr();
  // The device yields null bytes without end and no line break, so only the limit can stop the
  // reader.
  EXPECT_EQ(nullptr, Read_Line(zero, sw));
  EXPECT_EQ(nullptr, Read_Line(zero, sw));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/zero is longer than 16777216 bytes"), std::string::npos);
  EXPECT_LE(4 * (static_cast<size_t>(sw->size) + 1), 2 * (longest.size() + 1));
  fclose(zero);

  // File_Line_Number knows the line's number and refuses the count.
  testing::internal::CaptureStderr();
  // The same file still lies under path. Its third line is the one that is too long, and the count
  // comes back as -1 rather than as a partial number.
  EXPECT_EQ(-1, File_Line_Number(path.c_str(), 1));
  const std::string numbered = testing::internal::GetCapturedStderr();
  EXPECT_NE(numbered.find("Read_Line: line 3 of " + path + " is longer"), std::string::npos) << numbered;
  Kill_String_Workspace(sw);
}

TEST(Streams, FileLineNumber)
{
  // Line breaks are counted as in Read_Line, so the CR LF text has four lines, two of them empty.
  // A final newline opens no further line: "x\n" is one. Lines of blanks only count as empty.
  struct Case {
    const char *content;
    int with_empty, without_empty;
  } const cases[] = {
    {"a\n\nb", 3, 2},
    {"a\r\nb\r\n", 4, 2},
    {"", 0, 0},
    {"x\n", 1, 1},
    {"  \n\t\nz", 3, 1},
  };
  for (const Case &c : cases) {
    put_file(c.content);
    EXPECT_EQ(c.with_empty, File_Line_Number("in.txt", 1)) << c.content;
    EXPECT_EQ(c.without_empty, File_Line_Number("in.txt", 0)) << c.content;
  }
}

TEST(StreamsDeathTest, FileLineNumberOfAMissingFileEndsTheProcess)
{
  // The call runs in a child process, so its exit does not end the test program. The last argument
  // is matched against the child's standard error.
  EXPECT_EXIT(File_Line_Number("missing.txt", 1), testing::ExitedWithCode(1), "File_Line_Number");
}

class ReadParam : public testing::Test {
 protected:
  void SetUp() override { sw_ = New_String_Workspace(); }
  void TearDown() override
  {
    Kill_String_Workspace(sw_);
    if (fp_ != nullptr) {
      fclose(fp_);
    }
  }
  // The value of var in content, or "<null>"; the standard-error text goes to *err.
  std::string lookup(const std::string &content, const char *var, std::string *err = nullptr)
  {
    // The stream of the previous lookup is closed before its file is rewritten. The new one stays
    // open afterwards, so a test can read on from fp_, and TearDown closes the last.
    if (fp_ != nullptr) {
      fclose(fp_);
    }
    put_file(content);
    fp_ = fopen("in.txt", "r");
    testing::internal::CaptureStderr();
    const char *value = Read_Param(fp_, var, sw_);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) {
      *err = e;
    }
    // Returning a string copies the value, so it outlives the next use of the workspace.
    return value != nullptr ? value : "<null>";
  }
  String_Workspace *sw_ = nullptr;
  FILE *fp_ = nullptr;
};

TEST_F(ReadParam, NamesValuesQuotesAndComments)
{
  // The name is the first word before the equals sign; "beta" is not found. The value runs up to
  // the comment sign and keeps the blank before it.
  EXPECT_EQ("5 ", lookup("alpha beta = 5 ; remark\n", "alpha"));
  EXPECT_EQ("<null>", lookup("alpha beta = 5\n", "beta"));
  EXPECT_EQ("2", lookup("# a = 1\na = 2\n", "a"));
  // Inside quotes leading blanks are dropped and trailing ones kept.
  EXPECT_EQ("y z ", lookup("x = \"  y z \"\n", "x"));
  EXPECT_EQ("v", lookup("\r\nnoequals\r\nother=1\r\nkey=\tv\r\n", "key"));
  EXPECT_EQ("<null>", lookup("Key = 1\n", "key"));
}

TEST_F(ReadParam, ThreeMessages)
{
  std::string err;
  EXPECT_EQ("<null>", lookup("a = 1\nb = \"open\n", "b", &err));
  EXPECT_EQ("\nError reading parameter line 2 - Missing end quote.", err);
  // A line without a name is reported whichever variable is asked for.
  EXPECT_EQ("<null>", lookup("\n \t = 4\n", "x", &err));
  EXPECT_EQ("\nError reading parameter line 2 - Missing variable name.", err);
  // The exclamation mark starts a comment, so no value is left. Reading went past "x = 1" on the
  // way, so the search for x below finds nothing.
  EXPECT_EQ("<null>", lookup("x = 1\ny = \t ! nothing\n", "y", &err));
  EXPECT_EQ("\nError reading parameter line 2 - Missing value.", err);
  // The stream stays behind the line just read.
  EXPECT_EQ(nullptr, Read_Param(fp_, "x", sw_));
}

}  // namespace
