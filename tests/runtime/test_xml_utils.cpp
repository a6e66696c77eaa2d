/*
 * Compares the output of the SVG writers byte for byte, and checks that the XML functions copy a
 * string or abort. The table pairs a small function, which prints through written() or chain() to
 * a temporary stream, with the text it must produce. check_svg_cases() walks that table twice,
 * once as is and once under a locale with a decimal comma, where numbers must keep their point.
 * Calls that abort run in a child process whose stderr is matched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "reference.hpp"
#include "vq_xml_utils.h"

namespace {

// Everything that write() prints to a fresh stream.
template <typename F>
std::string written(F &&write)
{
  // The temporary file disappears when it is closed. EXPECT is used because ASSERT needs a void
  // function.
  FILE *fp = tmpfile();
  EXPECT_NE(nullptr, fp);
  write(fp);
  fflush(fp);
  // The stream started empty and was written in sequence, so its position is the length of the
  // text. The rewind is also required by C before reading from a stream that was just written.
  std::string text(static_cast<size_t>(ftell(fp)), '\0');
  rewind(fp);
  EXPECT_EQ(text.size(), fread(text.data(), 1, text.size(), fp));
  fclose(fp);
  return text;
}

const char doctype[] =
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";

// The writers are lambdas without captures, so they convert to plain function pointers. A null
// expected text stands for the header, whose text check_svg_cases() puts together.
struct Svg_Case {
  const char *what;
  std::string (*write)();
  const char *expected;
};

// Each inner vector must hold at least three coordinates. The point array merely borrows the
// pointer to the local vector, which stays alive until the writing is done.
std::string chain(const std::vector<std::vector<double>> &points, const char *color, int width)
{
  std::vector<coordinate_3d_t> array(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      array[i][k] = points[i][static_cast<size_t>(k)];
    }
  }
  Geo3d_Point_Array pa{static_cast<int>(points.size()), array.data()};
  return written([&](FILE *fp) { Svg_Polygonal_Chain_Fprint(fp, &pa, color, width); });
}

// Numbers print with six significant digits, so 1234567 becomes 1.23457e+06, and text passes
// through unescaped. A chain of n points gives n - 1 lines, coloured by the mean z of their ends.
// The limits apply to that mean, not to the ends: 1.2 and -0.5 give 0.35, a colour between the
// extremes, while 4.1 is drawn like 1, and -0.3 or NaN like 0. Colours other than "jet" or null
// draw nothing.
const Svg_Case svg_cases[] = {
  {"header", [] { return written([](FILE *fp) { Svg_Header_Fprint(fp, nullptr); }); }, nullptr},
  {"begin without viewbox",
   [] { return written([](FILE *fp) { Svg_Begin_Fprint(fp, 100, 50, nullptr, nullptr); }); },
   "<svg width=\"100%\" height=\"50%\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\">\n"},
  {"begin with viewbox and version",
   [] {
     return written([](FILE *fp) {
       int box[4] = {-1, 2, 300, 400};
       Svg_Begin_Fprint(fp, 12.5, 1e-7, box, "1.2");
     });
   },
   "<svg width=\"12.5%\" height=\"1e-07%\" viewBox=\"-1 2 300 400\" version=\"1.2\" "
   "xmlns=\"http://www.w3.org/2000/svg\">\n"},
  {"end", [] { return written([](FILE *fp) { Svg_End_Fprint(fp); }); }, "</svg>\n"},
  {"line", [] { return written([](FILE *fp) { Svg_Line_Fprint(fp, 0, 0, 10, 5, 2, "black"); }); },
   "<line x1=\"0\" y1=\"0\" x2=\"10\" y2 = \"5\" stroke=\"black\" stroke-width=\"2\"/>\n"},
  {"line of fractions",
   [] { return written([](FILE *fp) { Svg_Line_Fprint(fp, 1.5, -0.25, 1234567, 1.0 / 3, -1, "#0f0"); }); },
   "<line x1=\"1.5\" y1=\"-0.25\" x2=\"1.23457e+06\" y2 = \"0.333333\" stroke=\"#0f0\" stroke-width=\"-1\"/>\n"},
  {"line in rgb",
   [] { return written([](FILE *fp) { Svg_Line_Fprint_C(fp, 0.5, 1, 2, 3.75, 4, 255, 0, 17); }); },
   "<line x1=\"0.5\" y1=\"1\" x2=\"2\" y2 = \"3.75\" stroke=\"rgb(255, 0, 17)\" stroke-width=\"4\"/>\n"},
  {"circle", [] { return written([](FILE *fp) { Svg_Circle_Fprint(fp, 3.5, 4, 0.125, 1, "red"); }); },
   "<circle cx=\"3.5\" cy=\"4\" r=\"0.125\" stroke=\"red\" stroke-width=\"1\"/>\n"},
  {"text with colour", [] { return written([](FILE *fp) { Svg_Text_Fprint(fp, "a &amp; b", 1.5, 2, "blue", 12); }); },
   "<text x=\"1.5\" y=\"2\" stroke=\"blue\" font-size=\"12\">a &amp; b</text>\n"},
  {"text without colour", [] { return written([](FILE *fp) { Svg_Text_Fprint(fp, "", 0, -3.5, nullptr, 9); }); },
   "<text x=\"0\" y=\"-3.5\" font-size=\"9\"></text>\n"},
  {"chain at z 1, 0.5, 0",
   [] { return chain({{0, 0, 1}, {10, 0, 1}, {10, 5, 0}, {0, 5, 0}}, "jet", 3); },
   "<line x1=\"0\" y1=\"0\" x2=\"10\" y2 = \"0\" stroke=\"rgb(128, 0, 0)\" stroke-width=\"3\"/>\n"
   "<line x1=\"10\" y1=\"0\" x2=\"10\" y2 = \"5\" stroke=\"rgb(112, 255, 144)\" stroke-width=\"3\"/>\n"
   "<line x1=\"10\" y1=\"5\" x2=\"0\" y2 = \"5\" stroke=\"rgb(0, 0, 144)\" stroke-width=\"3\"/>\n"},
  {"chain with a null colour, z above 1, below 0 and NaN",
   [] { return chain({{1.5, 2, 7}, {3, 4, 1.2}, {5, 6, -0.5}, {7, 8, -0.1}, {9, 10, NAN}}, nullptr, 1); },
   "<line x1=\"1.5\" y1=\"2\" x2=\"3\" y2 = \"4\" stroke=\"rgb(128, 0, 0)\" stroke-width=\"1\"/>\n"
   "<line x1=\"3\" y1=\"4\" x2=\"5\" y2 = \"6\" stroke=\"rgb(0, 208, 255)\" stroke-width=\"1\"/>\n"
   "<line x1=\"5\" y1=\"6\" x2=\"7\" y2 = \"8\" stroke=\"rgb(0, 0, 144)\" stroke-width=\"1\"/>\n"
   "<line x1=\"7\" y1=\"8\" x2=\"9\" y2 = \"10\" stroke=\"rgb(0, 0, 144)\" stroke-width=\"1\"/>\n"},
  {"chain in red", [] { return chain({{0, 0, 0.5}, {1, 1, 0.5}}, "red", 1); }, ""},
  {"chain of one point", [] { return chain({{0, 0, 0.5}}, "jet", 1); }, ""},
  {"chain of no point", [] { return chain({}, "jet", 1); }, ""},
};

void check_svg_cases()
{
  for (const Svg_Case &c : svg_cases) {
    const std::string expected =
        c.expected != nullptr ? c.expected : std::string("<?xml version=\"1.0\" standalone=\"no\"?>\n") + doctype;
    // The case description is printed on failure because the comparison itself does not tell which
    // writer ran.
    EXPECT_EQ(expected, c.write()) << c.what;
  }
}

TEST(Svg, EveryWriterByteExact) { check_svg_cases(); }

TEST(Svg, EveryWriterByteExactUnderADecimalCommaLocale)
{
  vq_test::Locale_Guard guard("de_DE.UTF-8");
  ASSERT_TRUE(guard.ok()) << "de_DE.UTF-8 is not installed (scripts/deps installs it)";
  // Confirms that plain printf really writes a comma now. Without this, the cases could pass under
  // a locale that changes nothing.
  char probe[16];
  snprintf(probe, sizeof probe, "%g", 1.5);
  ASSERT_STREQ("1,5", probe);
  check_svg_cases();
}

TEST(Svg, HeaderOfAnotherVersionAbortsAfterTheDeclaration)
{
  // The header goes to stderr because death tests match that stream alone, so one pattern covers
  // both the declaration and the abort message. The question marks are escaped as they are special
  // in a regular expression.
  EXPECT_DEATH(
      {
        Svg_Header_Fprint(stderr, "1.0");
      },
      "<\\?xml version=\"1.0\" standalone=\"no\"\\?>\nProgram aborted because of an error: data value error");
}

TEST(XmlFacade, StringCopy)
{
  EXPECT_EQ(nullptr, Xml_String_To_String(nullptr));
  // The two bytes at the end are one UTF-8 character and must be copied unchanged, as must the
  // markup characters.
  const xmlChar text[] = "stack <doc> \xc3\xa9";
  char *copy = Xml_String_To_String(text);
  ASSERT_NE(nullptr, copy);
  // The copy has its own memory, so the caller frees it and the source stays untouched.
  EXPECT_NE(static_cast<const void *>(text), static_cast<void *>(copy));
  EXPECT_STREQ(reinterpret_cast<const char *>(text), copy);
  free(copy);
  // Empty text gives an allocated empty string, so null remains reserved for null input.
  char *empty = Xml_String_To_String(reinterpret_cast<const xmlChar *>(""));
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("", empty);
  free(empty);
}

TEST(XmlFacade, EveryOtherOperationAbortsAsUnavailable)
{
  // The spelling has to match the message the library prints.
  const char *const message = "Program aborted because of an error: unavaible function";
  // The null arguments do no harm because each call must abort with this message before it uses
  // them. coord and path are there to satisfy the parameter types.
  double coord[3];
  char *path = nullptr;
  EXPECT_DEATH(Xml_Doc_Root_Element(nullptr), message);
  EXPECT_DEATH(Xml_Node_Name(nullptr), message);
  EXPECT_DEATH(Xml_Node_Is_Element(nullptr, "stack"), message);
  EXPECT_DEATH(Xml_Node_String_Value(nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Node_Double_Value(nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Node_Int_Value(nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Coordinate(nullptr, nullptr, coord), message);
  EXPECT_DEATH(Xml_Stack_Doc_File_Bundle(nullptr, nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Stack_Doc_File_Bundle_R(nullptr, nullptr, ".", nullptr), message);
  EXPECT_DEATH(Xml_Stack_Doc_File_Path(nullptr, nullptr, &path), message);
  EXPECT_DEATH(Xml_Stack_Doc_File_Path_R(nullptr, nullptr, ".", &path), message);
  EXPECT_DEATH(Xml_Stack_Doc_File_List(nullptr, nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Stack_Document(nullptr, nullptr, nullptr), message);
  EXPECT_DEATH(Xml_Stack_Document_R(nullptr, nullptr, ".", nullptr), message);
  EXPECT_DEATH(Xml_Read_Stack_Document("doc.xml"), message);
}

}  // namespace
