/*
 * Operations on a point kept as three consecutive doubles in memory that the caller owns. Setting,
 * clearing, copying and reading all end in Set_Neuropos, and both print functions share one
 * format. No state is kept between calls.
 */
#include "vq_neuropos.h"

#include "vqp_locale.hpp"

extern "C" void Set_Neuropos(double *pos, double x, double y, double z) noexcept
{
  pos[0] = x;
  pos[1] = y;
  pos[2] = z;
}

extern "C" void Reset_Neuropos(double *pos) noexcept { Set_Neuropos(pos, 0.0, 0.0, 0.0); }

// The three values are passed by copy before the first write, so pos1 and pos2 may overlap.
extern "C" void Neuropos_Copy(double *pos1, const double *pos2) noexcept { Set_Neuropos(pos1, pos2[0], pos2[1], pos2[2]); }

extern "C" void Fprint_Neuropos(FILE *fp, const double *pos) noexcept
{
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "%g, %g, %g\n", pos[0], pos[1], pos[2]);
}

extern "C" void Print_Neuropos(const double *pos) noexcept { Fprint_Neuropos(stdout, pos); }

extern "C" void Neuropos_Fwrite(const double *pos, FILE *fp) noexcept { fwrite(pos, sizeof(double), 3, fp); }

extern "C" double *Neuropos_Fread(double *pos, FILE *fp) noexcept
{
  // A stream standing exactly at its end, with no failed read yet, passes this test and is caught
  // by the count below.
  if (feof(fp)) {
    return nullptr;
  }
  // The local buffer keeps pos intact when the read is short.
  double buf[3];
  if (fread(buf, sizeof(double), 3, fp) != 3) {
    return nullptr;
  }
  Neuropos_Copy(pos, buf);
  return pos;
}

extern "C" void Neuropos_Coordinate(const double *pos, double *x, double *y, double *z) noexcept
{
  *x = pos[0];
  *y = pos[1];
  *z = pos[2];
}

extern "C" void Neuropos_Translate(double *pos, double x, double y, double z) noexcept
{
  pos[0] += x;
  pos[1] += y;
  pos[2] += z;
}

extern "C" void Neuropos_Relative_Coordinate(const double *pos, double *x, double *y, double *z) noexcept
{
  *x -= pos[0];
  *y -= pos[1];
  *z -= pos[2];
}

extern "C" void Neuropos_Absolute_Coordinate(const double *pos, double *rx, double *ry, double *rz) noexcept
{
  *rx += pos[0];
  *ry += pos[1];
  *rz += pos[2];
}

extern "C" int Neuropos_Var(double *pos, double *var[]) noexcept
{
  for (int i = 0; i < NEUROPOS_NPARAM; ++i) {
    var[i] = pos + i;
  }
  return NEUROPOS_NPARAM;
}

extern "C" void Neuropos_Set_Var(double *pos, int var_index, double value) noexcept
{
  if (var_index >= 0 && var_index < NEUROPOS_NPARAM) {
    pos[var_index] = value;
  }
}

extern "C" int Neuropos_Var_Mask_To_Index(Bitmask_t mask, int *var_index) noexcept
{
  // Mask 5 (binary 101) gives the indices 0 and 2 and returns 2.
  return Bitmask_To_Index(mask, NEUROPOS_NPARAM, var_index);
}
