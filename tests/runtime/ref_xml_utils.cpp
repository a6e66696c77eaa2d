// An SVG document of every element checked by xmllint and rendered by rsvg-convert, its pixels
// read back with ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "reference.hpp"
#include "vq_xml_utils.h"

namespace {

std::string pixel(const char *png, int x, int y)
{
  const std::string command = std::string("convert ") + png + " -format '%[pixel:p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}]' info: > pixel.txt";
  EXPECT_EQ(0, system(command.c_str()));
  return vq_test::read_file("pixel.txt");
}

TEST(SvgReference, EveryElementValidatesAndRenders)
{
  FILE *fp = fopen("doc.svg", "w");
  ASSERT_NE(nullptr, fp);
  int box[4] = {0, 0, 400, 200};
  Svg_Header_Fprint(fp, "1.1");
  Svg_Begin_Fprint(fp, 100, 100, box, nullptr);
  // A thick chain segment at z = 0.5 across the middle, then a thin one at z = 1 lower down.
  coordinate_3d_t points[3] = {{20, 100, 0.5}, {380, 100, 0.5}, {380, 180, 1}};
  Geo3d_Point_Array pa{3, points};
  Svg_Polygonal_Chain_Fprint(fp, &pa, "jet", 40);
  Svg_Line_Fprint(fp, 10, 190, 100, 190, 6, "blue");
  Svg_Line_Fprint_C(fp, 10, 10, 10, 60, 4, 255, 0, 255);
  Svg_Circle_Fprint(fp, 300, 40, 20, 2, "red");
  Svg_Text_Fprint(fp, "depth &amp; colour", 120, 30, "green", 12);
  Svg_Text_Fprint(fp, "plain", 120, 60, nullptr, 10);
  Svg_End_Fprint(fp);
  fclose(fp);

  ASSERT_EQ(0, system("xmllint --noout --nonet doc.svg 2> xmllint.txt")) << vq_test::read_file("xmllint.txt");
  ASSERT_EQ(0, system("rsvg-convert -w 400 -h 200 doc.svg -o doc.png"));
  EXPECT_EQ("srgba(112,255,144,1)", pixel("doc.png", 200, 100));  // jet entry 32
  EXPECT_EQ("srgba(0,0,255,1)", pixel("doc.png", 50, 190));
  EXPECT_EQ("srgba(255,0,255,1)", pixel("doc.png", 10, 35));
  EXPECT_EQ("srgba(0,0,0,1)", pixel("doc.png", 300, 40));  // a circle is filled black by default
  EXPECT_EQ("srgba(0,0,0,0)", pixel("doc.png", 200, 20));
}

}  // namespace
