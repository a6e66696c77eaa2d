/*
 * Checks the VRML writers by capturing what they send to a FILE stream. Short nodes and fields are
 * compared as whole strings, once per locale, through text_of and expect_text. For rings and
 * tubes, point_lists turns the coordinates back into numbers, which are then tested by geometry:
 * radius, plane, axis and point count. The last test writes a whole scene to disk, passes it
 * through the tovrmlx3d program and counts the faces that come back, so it needs that program and
 * a writable working directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "trace_tube.hpp"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg.h"
#include "vq_locne_chain.h"
#include "vq_neuroseg.h"
#include "vq_vrml_io.h"
#include "vq_vrml_material.h"
#include "vq_vrml_utils.h"

namespace {

using vq_test::Comma_Locale;
using vq_test::stdout_of;

// The writers take a FILE pointer, so they are given a stream that grows in memory. buf and size
// are only settled once the stream is flushed or closed, hence fclose before the string is built.
// The buffer belongs to the caller and must be freed after the copy.
std::string text_of(const std::function<void(FILE *)> &write)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  write(fp);
  fclose(fp);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Each golden text is checked in the C locale and again under a decimal-comma locale.
void expect_text(const std::function<void(FILE *)> &write, const std::string &expected, const char *name)
{
  // This comparison has to run before the Comma_Locale object exists, since from its construction
  // on numbers may be formatted with a decimal comma.
  EXPECT_EQ(text_of(write), expected) << name;
  Comma_Locale comma;
  // ASSERT_TRUE leaves only this helper, so when the locale is not available the calling test
  // still goes on to its next case.
  ASSERT_TRUE(comma.ok());
  EXPECT_EQ(text_of(write), expected) << name << " (decimal-comma locale)";
}

// The points of every "point [...]" list, list by list; separators ", " or ",".
std::vector<std::vector<std::array<double, 3>>> point_lists(const std::string &text)
{
  // One inner vector is pushed for every match, even when no point could be read, so that lists[i]
  // stays matched to the i-th point list of the text. A platform gives three: bottom ring, top
  // ring and side band.
  std::vector<std::vector<std::array<double, 3>>> lists;
  for (size_t at = text.find("point ["); at != std::string::npos; at = text.find("point [", at + 1)) {
    const size_t end = text.find(']', at);
    // The marker "point [" is 7 characters long, so the body starts at at + 7 and stops short of
    // the closing bracket.
    std::string body = text.substr(at + 7, end - at - 7);
    for (char &c : body) {
      if (c == ',') {
        c = ' ';
      }
    }
    std::istringstream in(body);
    std::vector<std::array<double, 3>> pts;
    std::array<double, 3> p;
    // Reading stops at the first triple that is not complete. A trailing comma, by now a space,
    // therefore adds no point.
    while (in >> p[0] >> p[1] >> p[2]) {
      pts.push_back(p);
    }
    lists.push_back(pts);
  }
  return lists;
}

// Appearance expected from the platform writer without a material argument, for the top and side
// shapes. The indentation is that of a platform written at indent 0.
const char *const plain_appearance =
    "  appearance Appearance {\n"
    "    material Material {\n"
    "      diffuseColor 0.6314 0.6472 0.8667\n"
    "    } # end material Material\n"
    "  } # end appearance Appearance\n";

// Same colour, used for the bottom shape only, with an added emissiveColor line. That line starts
// at column 0 whatever the nesting, and the comparison is exact, so the missing indent is part of
// the expected text.
const char *const lit_appearance =
    "  appearance Appearance {\n"
    "    material Material {\n"
    "      diffuseColor 0.6314 0.6472 0.8667\n"
    "emissiveColor 0.6314 0.6472 0.8667\n"
    "    } # end material Material\n"
    "  } # end appearance Appearance\n";

// Covers the smallest writers: bare values, name and value pairs, and the lines that open and
// close a node. The trailing integer of the line and node writers is the indent in spaces, so 3
// puts three blanks before diffuseColor. Any nonzero bool prints TRUE, which is why 2 is used, and
// a null node name drops the closing remark.
TEST(Vrml, FieldsAndFrames)
{
  // The lambdas capture this array by reference, so it must outlive the cases table.
  const double c[3] = {0.25, 1.5, -2};
  struct Case {
    const char *name;
    std::function<void(FILE *)> write;
    const char *text;
  } cases[] = {
      {"head", [](FILE *fp) { Vrml_Head_Fprint(fp, "V2.0", "utf8"); }, "#VRML V2.0 utf8\n"},
      {"float", [](FILE *fp) { Vrml_SFFloat_Fprint(fp, 0.125); }, "0.125"},
      {"colour", [&](FILE *fp) { Vrml_SFColor_Fprint(fp, c); }, "0.25 1.5 -2"},
      {"vector", [&](FILE *fp) { Vrml_SFVec3f_Fprint(fp, c); }, "0.25 1.5 -2"},
      {"bools", [](FILE *fp) { Vrml_SFBool_Fprint(fp, 2); Vrml_SFBool_Fprint(fp, 0); }, "TRUEFALSE"},
      {"float field", [](FILE *fp) { Vrml_SFFloat_Field_Fprint(fp, "radius", 2.5); }, "radius 2.5"},
      {"colour field line", [&](FILE *fp) { Vrml_SFColor_Field_Fprintln(fp, "diffuseColor", c, 3); },
       "   diffuseColor 0.25 1.5 -2\n"},
      {"bool field line", [](FILE *fp) { Vrml_SFBool_Field_Fprintln(fp, "side", 0, 1); }, " side FALSE\n"},
      {"vector field line", [&](FILE *fp) { Vrml_SFVec3f_Field_Fprintln(fp, "size", c, 0); }, "size 0.25 1.5 -2\n"},
      {"float field line", [](FILE *fp) { Vrml_SFFloat_Field_Fprintln(fp, "height", 1e-7, 2); }, "  height 1e-07\n"},
      {"begin", [](FILE *fp) { Vrml_Node_Begin_Fprint(fp, "Group", 2); }, "  Group {\n"},
      {"end", [](FILE *fp) { Vrml_Node_End_Fprint(fp, "Group", 2); }, "  } # end Group\n"},
      {"end without a name", [](FILE *fp) { Vrml_Node_End_Fprint(fp, nullptr, 1); }, " }\n"},
      {"children", [](FILE *fp) { Vrml_Children_Begin_Fprint(fp, 2); Vrml_Children_End_Fprint(fp, 2); },
       "  children [\n  ] # end children\n"},
  };
  for (const Case &k : cases) {
    expect_text(k.write, k.text, k.name);
  }
  double v[3] = {0, 0, 0};
  Vrml_SFVec3f_Set(v, 1, -2, 3.5);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], -2.0);
  EXPECT_EQ(v[2], 3.5);
}

// A set bit in default_mask means that the field keeps its VRML default and is not written. A new
// material has its fields masked and prints an empty node; clearing the DIFFUSE_COLOR bit brings
// out that one line, and a mask of 0 brings out six.
TEST(Vrml, MaterialsAndNodes)
{
  Vrml_Material *m = New_Vrml_Material();
  Vrml_Material *diffuse = New_Vrml_Material();
  Bitmask_Set_Bit(DIFFUSE_COLOR, 0, &diffuse->default_mask);
  Vrml_Material *all = New_Vrml_Material();
  all->default_mask = 0;
  all->transparency = 0.5;
  Vrml_Sphere sphere{0, 1.5};
  Vrml_Sphere sphere_default{1, 1.5};
  // Bits 1 and 3 are set, so two of the four cone fields are held back and only bottomRadius and
  // side appear in the text.
  Vrml_Cone cone{(1u << 1) | (1u << 3), 2, 4, 1, 0};
  Vrml_Box box{{1, 2, 3.5}};
  Vrml_Cylinder cylinder{0, 4, 0.25, 1, 0};
  Vrml_Geometry geom{VRML_SPHERE, &sphere};
  Vrml_Shape shape{};
  // The material is copied by value, so the shape does not depend on m afterwards. The geometry
  // below holds just a pointer, and box has to stay alive while the shape is printed.
  shape.appearance.material = *m;
  shape.geometry = Vrml_Geometry{VRML_BOX, &box};
  struct Case {
    const char *name;
    std::function<void(FILE *)> write;
    const char *text;
  } cases[] = {
      {"default material", [&](FILE *fp) { Vrml_Material_Fprint(fp, m, 2); },
       "  material Material {\n  } # end material Material\n"},
      {"diffuse colour", [&](FILE *fp) { Vrml_Material_Fprint(fp, diffuse, 0); },
       "material Material {\n  diffuseColor 0.8 0.8 0.8\n} # end material Material\n"},
      {"every field", [&](FILE *fp) { Vrml_Material_Fprint(fp, all, 0); },
       "material Material {\n  ambientIntensity 0.2\n  diffuseColor 0.8 0.8 0.8\n  emissiveColor 0 0 0\n"
       "  shininess 0.2\n  specularColor 0 0 0\n  transparency 0.5\n} # end material Material\n"},
      {"sphere", [&](FILE *fp) { Vrml_Sphere_Fprint(fp, &sphere, 2); }, "  Sphere {\n    radius 1.5\n  } # end Sphere\n"},
      {"default sphere", [&](FILE *fp) { Vrml_Sphere_Fprint(fp, &sphere_default, 0); }, "Sphere {\n} # end Sphere\n"},
      {"cone", [&](FILE *fp) { Vrml_Cone_Fprint(fp, &cone, 0); }, "Cone {\n  bottomRadius 2\n  side TRUE\n} # end Cone\n"},
      {"box", [&](FILE *fp) { Vrml_Box_Fprint(fp, &box, 0); }, "Box {\n  size 1 2 3.5\n} # end Box\n"},
      {"cylinder", [&](FILE *fp) { Vrml_Cylinder_Fprint(fp, &cylinder, 0); },
       "Cylinder {\n  bottom FALSE\n  height 4\n  radius 0.25\n  side TRUE\n  top FALSE\n} # end Cylinder\n"},
      {"geometry", [&](FILE *fp) { Vrml_Geometry_Fprint(fp, &geom, 2); },
       "  geometry\n  Sphere {\n    radius 1.5\n  } # end Sphere\n"},
      {"shape", [&](FILE *fp) { Vrml_Shape_Fprint(fp, &shape, 0); },
       "Shape {\n  appearance Appearance {\n    material Material {\n    } # end material Material\n"
       "  } # end appearance Appearance\n  geometry\n  Box {\n    size 1 2 3.5\n  } # end Box\n} # end Shape\n"},
  };
  for (const Case &k : cases) {
    expect_text(k.write, k.text, k.name);
  }
  // The plain listing ignores the mask: m prints as an empty node above, yet its six values are
  // shown here.
  EXPECT_EQ(stdout_of([&] { Print_Vrml_Material(m); }),
            "VRML material: \nAmbient intensity: 0.2\nDiffuse color: 0.8, 0.8, 0.8\nEmissive color: 0, 0, 0\n"
            "Shininess: 0.2\nSpecular color: 0, 0, 0\nTransparency: 0\n");
  Delete_Vrml_Material(m);
  Delete_Vrml_Material(diffuse);
  Delete_Vrml_Material(all);
}

// The DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones. Each call dies
// in a child process, and its error output must contain the message. A crash on the null data
// pointer would also end the process but would not match, so the kind has to be rejected before
// the data is used.
TEST(VrmlDeathTest, GeometryOfAnotherKind)
{
  Vrml_Geometry faces{VRML_INDEXED_FACESET, nullptr};
  Vrml_Geometry unknown{VRML_SPHERE, nullptr};
  const int nine = 9;
  // Copying the bytes stores a value that no enumerator has, without a cast to the enum type. It
  // relies on id being at least as large as an int.
  memcpy(&unknown.id, &nine, sizeof nine);  // as a C caller may store it
  EXPECT_DEATH(Vrml_Geometry_Fprint(stdout, &faces, 0), "data value error");
  EXPECT_DEATH(Vrml_Geometry_Fprint(stdout, &unknown, 0), "data value error");
}

// A platform is written as three shapes: the bottom polygon, the top polygon and a band of
// triangles joining them. The expected texts are put together from these parts, so the variants
// differ only in appearance and in the transform around them.
TEST(Vrml, PolygonsAndPlatforms)
{
  const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1.5, -2};
  const double bottom[6] = {0, 0, 0, 1, 0, 0};
  const double top[6] = {0, 0, 1, 1, 0.5, 1};
  const double shift[3] = {1, 2.5, 3};
  Vrml_Material *diffuse = New_Vrml_Material();
  Bitmask_Set_Bit(DIFFUSE_COLOR, 0, &diffuse->default_mask);

  const std::string bottom_polygon =
      "  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n      point [0 0 0, 1 0 0]\n    }\n"
      "    coordIndex [0, 1, -1]\n  }\n";
  const std::string top_polygon =
      "  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n      point [0 0 1, 1 0.5 1]\n    }\n"
      "    coordIndex [0, 1, -1]\n  }\n";
  // The band interleaves the rings: bottom point i has index 2i and top point i has 2i + 1. Two
  // points per ring give indices 0 to 3 and four triangles; the last two, 3 2 0 and 3 0 1, wrap
  // from the second point back to the first. The missing comma after the third -1 is harmless, as
  // VRML treats commas as white space.
  const std::string band =
      "  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n"
      "      point [0 0 0, 0 0 1, 1 0 0, 1 0.5 1]\n    } # end coord Coordinate\n"
      "    coordIndex [2, 1, 0, -1, 1, 2, 3, -1, 3, 2, 0, -1 3, 0, 1, -1]\n  } # end geometry IndexedFaceSet\n";
  const std::string platform = std::string("Shape {\n") + lit_appearance + bottom_polygon + "} # end Shape\n" +
                               "Shape {\n" + plain_appearance + top_polygon + "} # end Shape\n" + "Shape {\n" +
                               plain_appearance + band + "} # end Shape\n";
  std::string moved;
  // With a shift, each of the three shapes gets a Transform of its own instead of one around the
  // whole platform. The point coordinates stay unshifted.
  for (const std::string &s : {std::string("Shape {\n") + lit_appearance + bottom_polygon + "} # end Shape\n",
                               std::string("Shape {\n") + plain_appearance + top_polygon + "} # end Shape\n",
                               std::string("Shape {\n") + plain_appearance + band + "} # end Shape\n"}) {
    moved += "Transform {\ntranslation 1 2.5 3\nchildren\n" + s + "} # end Transform\n";
  }
  // With a material argument the first shape has its Material node at indent 2, while the other
  // two have it at 4. The exact comparison therefore needs two versions of the same appearance.
  const std::string m_first = "  appearance Appearance {\n  material Material {\n    diffuseColor 0.8 0.8 0.8\n"
                              "  } # end material Material\n  } # end appearance Appearance\n";
  const std::string m_other = "  appearance Appearance {\n    material Material {\n      diffuseColor 0.8 0.8 0.8\n"
                              "    } # end material Material\n  } # end appearance Appearance\n";
  // A null material still leaves an Appearance node, with nothing in it.
  const std::string empty_app = "  appearance Appearance {\n  } # end appearance Appearance\n";
  const std::string with_material = "Shape {\n" + m_first + bottom_polygon + "} # end Shape\n" + "Shape {\n" +
                                     m_other + top_polygon + "} # end Shape\n" + "Shape {\n" + m_other + band +
                                     "} # end Shape\n";
  const std::string no_material = "Shape {\n" + empty_app + bottom_polygon + "} # end Shape\n" + "Shape {\n" +
                                   empty_app + top_polygon + "} # end Shape\n" + "Shape {\n" + empty_app + band +
                                   "} # end Shape\n";
  struct Case {
    const char *name;
    std::function<void(FILE *)> write;
    // The texts are assembled at run time, so this table owns strings where the earlier ones point
    // to literals.
    std::string text;
  } cases[] = {
      {"polygon of 3 points", [&](FILE *fp) { Vrml_Polygon_Fprint(fp, tri, 3, 2); },
       "  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n      point [0 0 0, 1 0 0, 0 1.5 -2]\n"
       "    }\n    coordIndex [0, 1, 2, -1]\n  }\n"},
      {"polygon of no point", [&](FILE *fp) { Vrml_Polygon_Fprint(fp, tri, 0, 2); }, ""},
      {"platform of 2", [&](FILE *fp) { Vrml_Platform_Fprint(fp, bottom, top, 2, nullptr, 0); }, platform},
      {"moved platform", [&](FILE *fp) { Vrml_Platform_Fprint(fp, bottom, top, 2, shift, 0); }, moved},
      {"platform with material",
       [&](FILE *fp) { Vrml_Platform_Fprint_M(fp, bottom, top, 2, nullptr, diffuse, 0); }, with_material},
      {"platform without material",
       [&](FILE *fp) { Vrml_Platform_Fprint_M(fp, bottom, top, 2, nullptr, nullptr, 0); }, no_material},
  };
  for (const Case &k : cases) {
    expect_text(k.write, k.text, k.name);
  }
  Delete_Vrml_Material(diffuse);
}

// The grid has 3 columns and 2 rows, stored row by row, so the point below index i in the next row
// is i + 3. Both writers close it into a tube by joining the last column to the first.
TEST(Vrml, PointGrids)
{
  const coordinate_3d_t pts[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0.5}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  const std::string head =
      "geometry IndexedFaceSet {\n  solid FALSE\n  coord Coordinate {\n"
      "    point [0 0 0,1 0 0,2 0 0.5,0 1 0,1 1 0,2 1 0,]\n  } # end coord Coordinate\n    coordIndex [";
  const std::string tail = "]\n} # end geometry IndexedFaceSet\n";
  // Each column gives two triangles: 0 3 1 and 3 1 4, then 1 4 2 and 4 2 5. The last pair, 2 5 0
  // and 5 0 3, closes the tube, which makes six in all and no end faces.
  expect_text([&](FILE *fp) { Vrml_Pm_Triangle_Fprint(fp, pts, 3, 2, 0); },
              head + "0,3,1,-1,3,1,4,-1,1,4,2,-1,4,2,5,-1,2,5,0,-1,5,0,3,-1," + tail, "triangles");
  // The first row is written as an end face that repeats its first index, 0 1 2 0. Three side
  // faces follow, the third being 2 5 3 0 across the seam, and then the last row in reverse, 5 4 3
  // 5.
  expect_text([&](FILE *fp) { Vrml_Pm_Rectangle_Fprint(fp, pts, 3, 2, 0); },
              head + "0,1,2,0,-1,0,3,4,1,-1,1,4,5,2,-1,2,5,3,0,-1,5,4,3,5,-1" + tail, "quadrilaterals");
}

// Distance from the z axis. It equals the ring's radius only for rings centred on that axis, as
// the disk and the unturned segments below are.
double ring_radius(const std::array<double, 3> &p) { return std::hypot(p[0], p[1]); }

TEST(Vrml, DiskAndSegmentRings)
{
  const auto disk = point_lists(text_of([](FILE *fp) { Vrml_Disk_Fprint(fp, 2.0, 0); }));
  ASSERT_EQ(disk.size(), 1u);
  ASSERT_EQ(disk[0].size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(ring_radius(disk[0][i]), 2.0, 1e-5);
    EXPECT_EQ(disk[0][i][2], 0.0);
    // atan2 answers within -pi to pi, so the expected angle is folded into that range: point 15
    // stands at 270 degrees and is compared as -90.
    EXPECT_NEAR(std::atan2(disk[0][i][1], disk[0][i][0]), std::remainder(2 * M_PI * i / 20, 2 * M_PI), 1e-5);
  }
  struct Case {
    const char *name;
    double r1, c, h;
    // The radius expected at the top is r1 + c * (h - 1). For r1 2, c 0.5, h 3 that is 3, and for
    // 3, -0.25, 5 it is 2. With 0.2, -0.5, 3 it would be -0.8, and 0.5 is expected instead. At h 1
    // the taper has no length to act on, so 0.2 stays although it is below 0.5.
    double top;
  } cases[] = {
      {"h 1 keeps its taper", 0.2, -0.5, 1, 0.2},
      {"h 3 widened to 0.5", 0.2, -0.5, 3, 0.5},
      {"h 3 cone", 2, 0.5, 3, 3},
      {"h 5 narrowing", 3, -0.25, 5, 2},
  };
  for (const Case &k : cases) {
    Neuroseg seg;
    Set_Neuroseg(&seg, k.r1, k.c, k.h, 0, 0, 0, 0, 1);
    const std::string text = text_of([&](FILE *fp) { Vrml_Neuroseg_Fprint(fp, &seg, nullptr, 0); });
    const auto lists = point_lists(text);
    ASSERT_EQ(lists.size(), 3u) << k.name;
    ASSERT_EQ(lists[0].size(), 20u) << k.name;
    ASSERT_EQ(lists[1].size(), 20u) << k.name;
    // The third list is the side band, which holds both rings and so has 2 * 20 points.
    ASSERT_EQ(lists[2].size(), 40u) << k.name;
    for (int i = 0; i < 20; ++i) {
      EXPECT_NEAR(ring_radius(lists[0][i]), k.r1, 1e-5) << k.name;
      EXPECT_NEAR(lists[0][i][2], 0.0, 1e-9) << k.name;
      EXPECT_NEAR(ring_radius(lists[1][i]), k.top, 1e-5) << k.name;
      // The top ring stands at the full h, although its radius is worked out over h - 1.
      EXPECT_NEAR(lists[1][i][2], k.h, 1e-9) << k.name;
    }
  }
  // Turned and placed at the bottom: the top ring's centre lies h along the axis from the bottom.
  Local_Neuroseg locseg{};
  Set_Neuroseg(&locseg.seg, 2, 0, 5, 0.7, 1.1, 0, 0, 1);
  const double bottom[3] = {10, 20, 30};
  Set_Neuroseg_Position(&locseg, bottom, NEUROSEG_BOTTOM);
  const std::string text = text_of([&](FILE *fp) { Vrml_Local_Neuroseg_Fprint(fp, &locseg, 0); });
  // rfind with position 0 can only match at the start, so this tests that the text begins with the
  // Transform. The position is carried by that node alone.
  EXPECT_EQ(text.rfind("Transform {\ntranslation 10 20 30\nchildren\n", 0), 0u) << text.substr(0, 80);
  const auto lists = point_lists(text);
  ASSERT_EQ(lists.size(), 3u);
  // Unit axis for theta 0.7 and psi 1.1. With psi 0 the axis would tilt towards negative y.
  const double axis[3] = {std::sin(0.7) * std::sin(1.1), -std::sin(0.7) * std::cos(1.1), std::cos(0.7)};
  double mean[3] = {0, 0, 0};
  // The points are evenly spaced round the ring, so their mean is its centre. It is not offset by
  // 10 20 30, because the points are relative to the Transform.
  for (const auto &p : lists[1]) {
    for (int k = 0; k < 3; ++k) {
      mean[k] += p[k] / 20;
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(mean[k], 5 * axis[k], 1e-4);
  }
}

// The plain form uses 20 points per ring. The material form takes the larger radius r and uses r /
// 3 * 30, cut to a whole number and kept within 6 to 30: r 2 gives 20, 2.99 gives 29, 4 is held at
// 30 and 0.3 is raised to 6.
TEST(Vrml, CirclePlatforms)
{
  struct Case {
    double r1, r2;
    bool material;
    size_t nsample;
  } cases[] = {{1, 2, false, 20}, {1, 2, true, 20}, {0.3, 0.2, true, 6}, {4, 1, true, 30}, {0.6, 0.1, true, 6},
               {2.99, 0.5, true, 29}, {0.65, 0.1, true, 6}, {0.8, 0.1, true, 8}, {0.7, 0.1, true, 6}, {-1e300, -2e300, true, 6}};
  for (const Case &k : cases) {
    Geo3d_Circle a{k.r1, {1, 2, 3}, {0.3, 0.4}};
    Geo3d_Circle b{k.r2, {2, 2.5, 3.5}, {0.5, 0.2}};
    const std::string text = text_of([&](FILE *fp) {
      if (k.material) {
        Vrml_Circle_Platform_Fprint_M(fp, &a, &b, nullptr, 2);
      } else {
        Vrml_Circle_Platform_Fprint(fp, &a, &b, 2);
      }
    });
    const auto lists = point_lists(text);
    ASSERT_EQ(lists.size(), 3u);
    ASSERT_EQ(lists[0].size(), k.nsample) << k.r1 << " " << k.r2;
    ASSERT_EQ(lists[1].size(), k.nsample) << k.r1 << " " << k.r2;
    if (k.r1 < 0) {
      continue;  // only the ring size is asked of a radius past any use
    }
    // Each ring lies on its circle: at its radius from the centre, in the plane of its normal.
    for (int ring = 0; ring < 2; ++ring) {
      const Geo3d_Circle &c = ring == 0 ? a : b;
      double n[3];
      // These points are absolute, with no Transform around them, so the centre is subtracted
      // before the distance and the plane are tested.
      Geo3d_Orientation_Normal(c.orientation[0], c.orientation[1], n, n + 1, n + 2);
      for (const auto &p : lists[ring]) {
        const double d[3] = {p[0] - c.center[0], p[1] - c.center[1], p[2] - c.center[2]};
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), c.radius, 1e-4);
        EXPECT_NEAR(d[0] * n[0] + d[1] * n[1] + d[2] * n[2], 0.0, 1e-4);
      }
    }
  }
}

// Both angles start at 7, a value no case expects, so an output left unwritten would be noticed. A
// vector as short as 1e-11 counts as zero; taken at face value it would have a definite direction
// and a nonzero theta.
TEST(Vrml, VectorOrientation)
{
  double theta = 7, psi = 7;
  Vrml_Vector_Orientation(0, 0, 0, &theta, &psi);
  EXPECT_EQ(theta, 0.0);
  EXPECT_EQ(psi, 0.0);
  theta = psi = 7;
  Vrml_Vector_Orientation(1e-11, 0, 0, &theta, &psi);
  EXPECT_EQ(theta, 0.0);
  EXPECT_EQ(psi, 0.0);
  // The orientation is that of the unit vector (z, x, y).
  const double v[][3] = {{1, 2, 3}, {-0.5, 4, 1}, {3, 0.2, -1}};
  for (const auto &x : v) {
    Vrml_Vector_Orientation(x[0], x[1], x[2], &theta, &psi);
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    double n[3];
    Geo3d_Orientation_Normal(theta, psi, n, n + 1, n + 2);
    EXPECT_NEAR(n[0], x[2] / len, 1e-9);
    EXPECT_NEAR(n[1], x[0] / len, 1e-9);
    EXPECT_NEAR(n[2], x[1] / len, 1e-9);
  }
}

// Consecutive slices of a chain are joined by platforms, so n slices give n - 1 of them and an
// empty chain writes nothing.
TEST(Vrml, ChainTube)
{
  Locne_Chain *empty = New_Locne_Chain();
  EXPECT_EQ(text_of([&](FILE *fp) { Locne_Chain_Vrml_Fprint(fp, empty, nullptr, 0); }), "");
  Kill_Locne_Chain(empty);
  Locne_Chain *chain = New_Locne_Chain();
  for (int i = 0; i < 3; ++i) {
    Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
    // Theta and psi of pi / 2 turn the axis onto x. Each slice then lies in a plane of constant x,
    // at 10, 11 and 12, which makes its points easy to check.
    Set_Local_Neuroseg_Ellipse(e, 2 + i, 1, M_PI / 2, M_PI / 2, 0, 0, 0, 10 + i, 5, 5);
    Locne_Chain_Add_Node(chain, Make_Locne_Node(e, New_Trace_Record()), DL_TAIL);
  }
  Vrml_Material *m = New_Vrml_Material();
  const std::string text = text_of([&](FILE *fp) { Locne_Chain_Vrml_Fprint(fp, chain, nullptr, 4); });
  // Passing a material must give the same text as passing null.
  EXPECT_EQ(text_of([&](FILE *fp) { Locne_Chain_Vrml_Fprint(fp, chain, m, 4); }), text);
  const auto lists = point_lists(text);
  ASSERT_EQ(lists.size(), 6u);  // two platforms of three shapes
  // An inner slice is written twice, as the top ring of platform p and the bottom ring of platform
  // p + 1. Lists 3p and 3p + 1 are the two rings, and 3p + 2 is the band.
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(lists[3 * p].size(), 36u);
    ASSERT_EQ(lists[3 * p + 1].size(), 36u);
    for (const auto &q : lists[3 * p]) {
      EXPECT_NEAR(q[0], 10 + p, 1e-4);  // the ring of slice p lies in its plane x = 10 + p
    }
    for (const auto &q : lists[3 * p + 1]) {
      EXPECT_NEAR(q[0], 11 + p, 1e-4);
    }
  }
  EXPECT_EQ(text.rfind("    Shape {\n", 0), 0u);
  Delete_Vrml_Material(m);
  Kill_Locne_Chain(chain);
}

// A scene of a traced chain, a segment and a circle pair read by an independent VRML reader: no
// complaint, and every face it finds.
TEST(Vrml, SceneParsesWithAnIndependentReader)
{
  const double from[3] = {10, 32, 24};
  const double to[3] = {85, 32, 24};
  vq_test::Stack_Ptr signal = vq_test::trace_tube_stack(vq_test::trace_tube(from, to));
  Local_Neuroseg_Ellipse *seed = New_Local_Neuroseg_Ellipse();
  // The seed sits inside the tube near its middle and points along x like the tube itself, so
  // tracing in both directions can follow it to either end.
  Set_Local_Neuroseg_Ellipse(seed, 2, 2, M_PI / 2, M_PI / 2, 0, 0, 0, 48, 32, 24);
  Locne_Chain *chain = Locne_Chain_Trace_Init(signal.get(), 1.0, seed, nullptr);
  Trace_Workspace *tw = Make_Locne_Trace_Workspace(DL_BOTHDIR, 12, 0.3, 10, 3);
  // The capture is used only to keep the tracer's printed output out of the test log.
  stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain, tw); });
  Kill_Trace_Workspace(tw);
  // Taken before the chain is freed, because the expected face count at the end depends on it.
  const int n = Locne_Chain_Length(chain);
  ASSERT_GT(n, 5);
  Local_Neuroseg locseg{};
  Set_Neuroseg(&locseg.seg, 2, 0.1, 6, 0.4, 0.9, 0, 0, 1);
  const double pos[3] = {5, 6, 7};
  Set_Neuroseg_Position(&locseg, pos, NEUROSEG_BOTTOM);
  Geo3d_Circle a{1.5, {1, 2, 3}, {0.3, 0.4}};
  Geo3d_Circle b{1.0, {2, 2.5, 3.5}, {0.5, 0.2}};
  Vrml_Material *m = New_Vrml_Material();
  Bitmask_Set_Bit(DIFFUSE_COLOR, 0, &m->default_mask);
  {
    Comma_Locale comma;  // the scene is written under a decimal-comma locale
    FILE *fp = fopen("scene.wrl", "w");
    Vrml_Head_Fprint(fp, "V2.0", "utf8");
    Locne_Chain_Vrml_Fprint(fp, chain, nullptr, 0);
    Vrml_Local_Neuroseg_Fprint(fp, &locseg, 2);
    Vrml_Circle_Platform_Fprint(fp, &a, &b, 0);
    Vrml_Circle_Platform_Fprint_M(fp, &a, &b, m, 0);
    // The stream must be closed before the converter starts, or buffered text could be missing
    // from the file.
    fclose(fp);
  }
  Delete_Vrml_Material(m);
  Kill_Locne_Chain(chain);
  // The shell gives a nonzero status when the program is missing as well as when it fails. Its
  // error output goes to a separate file, so that warnings given with a zero status are still
  // caught.
  const int rc = system("tovrmlx3d scene.wrl > converted.wrl 2> complaints.txt");
  ASSERT_EQ(rc, 0) << "tovrmlx3d (package view3dscene) is needed";
  std::ifstream err("complaints.txt");
  const std::string complaints((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(complaints, "");
  std::ifstream out("converted.wrl");
  const std::string converted((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  // Faces end with -1 in the index lists.
  int faces = 0;
  for (size_t at = converted.find("coordIndex ["); at != std::string::npos; at = converted.find("coordIndex [", at + 1)) {
    // "coordIndex [" is 12 characters long, hence the offset.
    std::string body = converted.substr(at + 12, converted.find(']', at) - at - 12);
    for (char &c : body) {
      c = c == ',' ? ' ' : c;
    }
    std::istringstream in(body);
    long index;
    while (in >> index) {
      // The comparison adds 1 for each -1, so a face is counted by its end mark and not by its
      // number of corners.
      faces += index == -1;
    }
  }
  // A platform of k-point rings: two end faces and 2 k triangles.
  // The material form takes 30 (1.5 / 3) = 15 points for these radii.
  const int expected = (n - 1) * (2 + 2 * 36) + (2 + 2 * 20) + (2 + 2 * 20) + (2 + 2 * 15);
  EXPECT_EQ(faces, expected);
}

}  // namespace
