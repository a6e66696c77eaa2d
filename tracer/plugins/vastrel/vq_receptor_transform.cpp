/*
 * Bends a unit sample pattern into a receptor's shape, overwriting the field it is given. Points
 * are first reshaped by the sign of their weight, then the absolute weights are summed, the points
 * turned about Z and finally moved into place. The two ellipse entry points share one template,
 * and the strip has its own loop. The move has to come last, because a turn after it would swing
 * the receptor's position too.
 */
#include "vq_receptor_transform.h"

#include <cmath>

#include "vq_geo3d_transform.h"

namespace {

constexpr int Transform_Nvar = 5;

// One point of the unit elliptic pattern: the centre is stretched, the surround is moved onto the
// ellipse's boundary and keeps a band whose width grows with the boundary's distance up to e = 2.
void scale_ellipse_field(double *pt, double *value, double rx, double ry, double c)
{
  if (*value >= 0.0) {
    pt[0] *= rx;
    pt[1] *= ry;
    *value *= c;
    return;
  }
  const double d = std::sqrt(pt[0] * pt[0] + pt[1] * pt[1]);
  // Moves the point along its scaled ray onto the ellipse: with rx 2 and ry 1, the point (1.2, 0)
  // has d 1.2 and gives bx 2, by 0 and e 2.
  const double bx = rx * pt[0] / d;
  const double by = ry * pt[1] / d;
  const double e = std::sqrt(bx * bx + by * by);
  double excess = d - 1.0;
  // The band beyond the boundary ends up e * excess wide. For d 1.2 that is 0.2 at e 0.5, 0.4 at e
  // 2, and still 0.4 at e 4, where excess is halved to 0.1.
  if (e < 1.0) {
    excess /= e;
  } else if (e > 2.0) {
    excess = 2.0 * excess / e;
  }
  pt[0] = bx * (1.0 + excess);
  pt[1] = by * (1.0 + excess);
}

double *flat(Geo3d_Scalar_Field *field) { return reinterpret_cast<double *>(field->points); }

double abs_sum(const double *w, int n)
{
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += std::fabs(w[i]);
  }
  return sum;
}

// With_c: the centre weights carry c before the sum is taken, and the last factor is sqrt(c).
template <bool With_c>
void ellipse_apply(const Receptor_Transform_Ellipse_2d *tr, Geo3d_Scalar_Field *field)
{
  const double rx = (tr->loffset + tr->roffset) / 2.0 + 1.0;
  const double ry = (tr->toffset + tr->boffset) / 2.0 + 1.0;
  const double c = std::sqrt(std::sqrt(rx * ry));
  const int n = field->size;
  for (int i = 0; i < n; ++i) {
    scale_ellipse_field(field->points[i], field->values + i, rx, ry, With_c ? c : 1.0);
  }
  const double sum = abs_sum(field->values, n);
  Rotate_Z(flat(field), flat(field), n, tr->alpha, 0);
  const double cx = (tr->roffset - tr->loffset) / 2.0;
  const double cy = (tr->toffset - tr->boffset) / 2.0;
  // The absolute weights finally add up to this factor. With both half-axes 4, c is 2, so the
  // total is 2 without With_c and about 1.41 with it.
  const double factor = With_c ? std::sqrt(c) : c;
  for (int i = 0; i < n; ++i) {
    field->points[i][0] += cx;
    field->points[i][1] += cy;
    field->values[i] = field->values[i] / sum * factor;
  }
}

}  // namespace

extern "C" int Receptor_Transform_Ellipse_2d_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Bitmask_To_Index(mask, Transform_Nvar, index);
}

extern "C" int Receptor_Transform_Rect_2d_Var_Mask_To_Index(Bitmask_t mask, int *index) noexcept
{
  return Bitmask_To_Index(mask, Transform_Nvar, index);
}

extern "C" void Receptor_Transform_Ellipse_2d_Apply(const Receptor_Transform_Ellipse_2d *tr,
                                                    Geo3d_Scalar_Field *field) noexcept
{
  ellipse_apply<false>(tr, field);
}

extern "C" void Receptor_Transform_Ellipse_2d_Apply_C(const Receptor_Transform_Ellipse_2d *tr,
                                                      Geo3d_Scalar_Field *field) noexcept
{
  ellipse_apply<true>(tr, field);
}

extern "C" void Receptor_Transform_Rect_2d_Apply(const Receptor_Transform_Rect_2d *tr, Geo3d_Scalar_Field *field) noexcept
{
  const double r = tr->r;
  const double centre_factor = std::sqrt(std::sqrt(r));
  const int n = field->size;
  for (int i = 0; i < n; ++i) {
    double *pt = field->points[i];
    if (field->values[i] < 0.0) {
      if (r < 1.0) {
        pt[0] = (pt[0] - r) / r + r;
      } else if (r > 2.0) {
        pt[0] = 2.0 * (pt[0] - r) / r + r;
      }
    } else {
      field->values[i] *= centre_factor;
    }
  }
  // Summed after the centre weights are scaled, so the absolute weights add up to 1 whatever r is.
  const double sum = abs_sum(field->values, n);
  for (int i = 0; i < n; ++i) {
    field->values[i] /= sum;
    field->points[i][1] *= tr->h;
  }
  Scale_X_Rotate_Z(flat(field), flat(field), n, r, tr->theta, 0);
  // Moved after the turn, so theta does not affect where the strip's bottom point lands.
  for (int i = 0; i < n; ++i) {
    field->points[i][0] += tr->x;
    field->points[i][1] += tr->y;
  }
}
