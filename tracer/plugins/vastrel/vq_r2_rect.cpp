#include "vq_r2_rect.h"

#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_locale.hpp"
#include "vqp_receptor.hpp"

/* Lifecycle */

extern "C" void Default_Local_R2_Rect(Local_R2_Rect *rect) noexcept
{
  rect->base.z = 0;
  rect->transform = {1.0, 0.0, 10.0, 0.0, 0.0};
}

extern "C" void Clean_Local_R2_Rect(Local_R2_Rect *rect) noexcept { Default_Local_R2_Rect(rect); }

extern "C" Local_R2_Rect *New_Local_R2_Rect(void) noexcept
{
  auto *rect = static_cast<Local_R2_Rect *>(Guarded_Malloc(sizeof(Local_R2_Rect), "New_Local_R2_Rect"));
  Default_Local_R2_Rect(rect);
  return rect;
}

extern "C" void Delete_Local_R2_Rect(Local_R2_Rect *rect) noexcept { free(rect); }

extern "C" void Kill_Local_R2_Rect(Local_R2_Rect *rect) noexcept { free(rect); }

extern "C" Local_R2_Rect *Copy_Local_R2_Rect(const Local_R2_Rect *rect) noexcept
{
  auto *copy = static_cast<Local_R2_Rect *>(Guarded_Malloc(sizeof(Local_R2_Rect), "New_Local_R2_Rect"));
  *copy = *rect;
  return copy;
}

extern "C" void Set_Local_R2_Rect(Local_R2_Rect *rect, double x, double y, double z, double h, double theta,
                                  double r) noexcept
{
  rect->transform = {r, theta, h, x, y};
  rect->base.z = vq::receptor::plane_index(z);
}

/* Text and records */

extern "C" void Print_Local_R2_Rect(const Local_R2_Rect *rect) noexcept
{
  vq::C_Locale_Scope c_locale;
  const Receptor_Transform_Rect_2d &t = rect->transform;
  printf("r: %g; theta: %g; h: %g; ", t.r, t.theta, t.h);
  printf("Position: (%g, %g, %d)\n", t.x, t.y, rect->base.z);
}

extern "C" Local_R2_Rect *Local_R2_Rect_Fread(Local_R2_Rect *, FILE *) noexcept { vq_error(ERROR_PART_FUNC); }

extern "C" void Local_R2_Rect_Fwrite(const Local_R2_Rect *, FILE *) noexcept { vq_error(ERROR_PART_FUNC); }
