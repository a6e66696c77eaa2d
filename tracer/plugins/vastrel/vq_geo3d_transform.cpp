/*
 * Rotates, scales and linearly maps arrays of n points, each stored as three consecutive doubles
 * x, y, z, and returns the output array. Coordinates still needed are held in locals before a
 * point is overwritten, so the functions can work in place. Where there is an inverse flag, a
 * nonzero value undoes the forward mapping for the same parameters, up to rounding. Rotate_XZ2
 * fills the shared matrix and hands it to Transform_3d, while the other functions work out each
 * point directly.
 */
#include "vq_geo3d_transform.h"

#include <cmath>
#include <cstring>

#include "vq_guarded.h"

namespace {

// Filled by Rotate_XZ2 before each use.
double Rotate_Matrix[9];

}  // namespace

extern "C" double *Rotate_XZ(const double *in, double *out, int n, double theta, double psi, int inverse) noexcept
{
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double cp = std::cos(psi);
  const double sp = std::sin(psi);
  // Each point is read whole before it is written, so in and out may be one array.
  if (inverse == 0) {
    // Turns about x by theta, then about z by psi. With both at 90 degrees, (0, 0, 1) gives y1 =
    // -1 and z1 = 0, and ends at (1, 0, 0).
    for (int i = 0; i < n; ++i) {
      const double *p = in + 3 * i;
      const double x = p[0];
      const double y1 = p[1] * ct - p[2] * st;
      const double z1 = p[1] * st + p[2] * ct;
      double *q = out + 3 * i;
      q[0] = x * cp - y1 * sp;
      q[1] = x * sp + y1 * cp;
      q[2] = z1;
    }
  } else {
    // The turns are undone in reverse order, z before x: with both at 90 degrees, (1, 0, 0) gives
    // y1 = -1 and returns to (0, 0, 1).
    for (int i = 0; i < n; ++i) {
      const double *p = in + 3 * i;
      const double z = p[2];
      const double x1 = p[0] * cp + p[1] * sp;
      const double y1 = p[1] * cp - p[0] * sp;
      double *q = out + 3 * i;
      q[0] = x1;
      q[1] = y1 * ct + z * st;
      q[2] = z * ct - y1 * st;
    }
  }
  return out;
}

extern "C" double *Rotate_XZ2(const double *in, double *out, int n, double theta, double psi, int inverse) noexcept
{
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double cp = std::cos(psi);
  const double sp = std::sin(psi);
  double *m = Rotate_Matrix;
  if (inverse == 0) {
    // Row-major product of the z turn and the x turn, equal to substituting y1 and z1 of Rotate_XZ
    // into its last step.
    m[0] = cp;
    m[1] = -ct * sp;
    m[2] = st * sp;
    m[3] = sp;
    m[4] = cp * ct;
    m[5] = -st * cp;
    m[6] = 0.0;
    m[7] = st;
    m[8] = ct;
  } else {
    // A rotation is orthogonal: its inverse is its transpose.
    m[0] = cp;
    m[1] = sp;
    m[2] = 0.0;
    m[3] = -ct * sp;
    m[4] = cp * ct;
    m[5] = st;
    m[6] = st * sp;
    m[7] = -st * cp;
    m[8] = ct;
  }
  return Transform_3d(in, out, n, m);
}

extern "C" double *Transform_3d(const double *in, double *out, int n, const double *a) noexcept
{
  // A null out asks for a new array, also through Rotate_XZ2; with no points the result stays null
  // and nothing is allocated.
  if (out == nullptr) {
    if (n <= 0) {
      return nullptr;
    }
    out = static_cast<double *>(Guarded_Malloc(sizeof(double) * 3 * static_cast<size_t>(n), "Transform_3d"));
  }
  for (int i = 0; i < n; ++i) {
    const double x = in[3 * i];
    const double y = in[3 * i + 1];
    const double z = in[3 * i + 2];
    out[3 * i] = a[0] * x + a[1] * y + a[2] * z;
    out[3 * i + 1] = a[3] * x + a[4] * y + a[5] * z;
    out[3 * i + 2] = a[6] * x + a[7] * y + a[8] * z;
  }
  return out;
}

extern "C" double *Rotate_Z(const double *in, double *out, int n, double alpha, int inverse) noexcept
{
  if (alpha == 0.0) {
    // A zero angle copies the points bit for bit, z included; memmove also allows overlapping
    // arrays.
    if (out != in && n > 0) {
      memmove(out, in, sizeof(double) * 3 * static_cast<size_t>(n));
    }
    return out;
  }
  const double c = std::cos(alpha);
  const double s = std::sin(alpha);
  for (int i = 0; i < n; ++i) {
    const double x = in[3 * i];
    const double y = in[3 * i + 1];
    if (inverse == 0) {
      out[3 * i] = x * c - y * s;
      out[3 * i + 1] = x * s + y * c;
    } else {
      out[3 * i] = x * c + y * s;
      out[3 * i + 1] = y * c - x * s;
    }
    out[3 * i + 2] = in[3 * i + 2];
  }
  return out;
}

extern "C" double *Scale_XY(const double *in, double *out, int n, double rx, double ry, int inverse) noexcept
{
  // Only x and y are written, so z in out keeps its earlier value. The inverse divides, so rx and
  // ry must be nonzero.
  for (int i = 0; i < n; ++i) {
    if (inverse == 0) {
      out[3 * i] = in[3 * i] * rx;
      out[3 * i + 1] = in[3 * i + 1] * ry;
    } else {
      out[3 * i] = in[3 * i] / rx;
      out[3 * i + 1] = in[3 * i + 1] / ry;
    }
  }
  return out;
}

extern "C" double *Scale_X_Rotate_Z(const double *in, double *out, int n, double s, double alpha, int inverse) noexcept
{
  const double c = std::cos(alpha);
  const double sn = std::sin(alpha);
  for (int i = 0; i < n; ++i) {
    const double x = in[3 * i];
    const double y = in[3 * i + 1];
    // Scaling comes before the turn, so the inverse turns back first and then divides x by s. With
    // s = 2 and 90 degrees, (1, 0, 5) becomes (0, 2, 5) and back.
    if (inverse == 0) {
      out[3 * i] = x * s * c - y * sn;
      out[3 * i + 1] = x * s * sn + y * c;
    } else {
      out[3 * i] = (x * c + y * sn) / s;
      out[3 * i + 1] = y * c - x * sn;
    }
    out[3 * i + 2] = in[3 * i + 2];
  }
  return out;
}

extern "C" double *Scale_Y_Rotate_Z(const double *in, double *out, int n, double s, double alpha, int inverse) noexcept
{
  const double c = std::cos(alpha);
  const double sn = std::sin(alpha);
  for (int i = 0; i < n; ++i) {
    const double x = in[3 * i];
    const double y = in[3 * i + 1];
    // Here s stretches y before the turn: with s = 2 and 90 degrees, (0, 1, 0) becomes (-2, 0, 0).
    if (inverse == 0) {
      out[3 * i] = x * c - y * s * sn;
      out[3 * i + 1] = x * sn + y * s * c;
    } else {
      out[3 * i] = x * c + y * sn;
      out[3 * i + 1] = (y * c - x * sn) / s;
    }
    out[3 * i + 2] = in[3 * i + 2];
  }
  return out;
}
