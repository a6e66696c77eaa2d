/*
 * Checks a rectangle record through its whole life: creation with defaults, setting, printing,
 * copying, resetting and freeing. It also pins how a floating-point z becomes the integer plane in
 * base.z, and that the file read and write calls end the process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "container_support.hpp"
#include "reference.hpp"
#include "vq_r2_rect.h"

namespace {

TEST(R2Rect, RecordsAndText)
{
  Local_R2_Rect *rect = New_Local_R2_Rect();
  EXPECT_EQ(rect->base.z, 0);
  EXPECT_EQ(rect->transform.r, 1.0);
  EXPECT_EQ(rect->transform.theta, 0.0);
  EXPECT_EQ(rect->transform.h, 10.0);
  EXPECT_EQ(rect->transform.x, 0.0);
  EXPECT_EQ(rect->transform.y, 0.0);
  Set_Local_R2_Rect(rect, 1.5, -2.25, 3.9, 7, 0.5, 2.5);
  vq_test::Comma_Locale comma;
  // The z argument 3.9 is stored as plane 3, and the text keeps decimal points while the comma
  // locale object is in scope.
  EXPECT_EQ(vq_test::stdout_of([&] { Print_Local_R2_Rect(rect); }),
            "r: 2.5; theta: 0.5; h: 7; Position: (1.5, -2.25, 3)\n");
  Local_R2_Rect *copy = Copy_Local_R2_Rect(rect);
  EXPECT_EQ(memcmp(copy, rect, sizeof *rect), 0);
  Clean_Local_R2_Rect(copy);
  EXPECT_EQ(copy->transform.h, 10.0);
  EXPECT_EQ(copy->base.z, 0);
  Kill_Local_R2_Rect(copy);
  Kill_Local_R2_Rect(rect);
  Kill_Local_R2_Rect(nullptr);
  Delete_Local_R2_Rect(nullptr);
}

TEST(R2Rect, PlaneIndexFromDouble)
{
  // Conversion truncates toward zero, so 2147483647.5 still gives INT_MAX; values beyond int, and
  // NaN, give INT_MIN.
  const struct {
    double z;
    int plane;
  } cases[] = {{3.9, 3},         {-3.9, -3},         {0.0, 0},           {2147483647.5, INT_MAX}, {-2147483648.5, INT_MIN},
               {2147483648.0, INT_MIN}, {-2147483649.0, INT_MIN}, {NAN, INT_MIN}, {INFINITY, INT_MIN}, {-1e300, INT_MIN}};
  for (const auto &c : cases) {
    Local_R2_Rect rect;
    Set_Local_R2_Rect(&rect, 0, 0, c.z, 10, 0, 1);
    EXPECT_EQ(rect.base.z, c.plane) << c.z;
  }
}

TEST(R2RectDeathTest, NoRecordFile)
{
  Local_R2_Rect rect;
  Default_Local_R2_Rect(&rect);
  FILE *fp = tmpfile();
  // EXPECT_DEATH runs its statement in a child process, so fp stays open here for the next check.
  EXPECT_DEATH(Local_R2_Rect_Fwrite(&rect, fp), "");
  EXPECT_DEATH(Local_R2_Rect_Fread(&rect, fp), "");
  fclose(fp);
}

}  // namespace
