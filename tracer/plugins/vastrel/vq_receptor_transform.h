/* Transforms of the 2-D receptors: each bends a fixed unit sample pattern (a weighted point field
   in the plane z = the receptor's plane) into the receptor's size, orientation and place. Weights
   below 0 are the surround of the pattern, the others its centre. */
#ifndef VQ_RECEPTOR_TRANSFORM_H
#define VQ_RECEPTOR_TRANSFORM_H

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

/* The distances by which the left, right, top and bottom sides of the unit ellipse move out
   (negative: in), and the turn about Z. Half-axes rx = (loffset + roffset) / 2 + 1,
   ry = (toffset + boffset) / 2 + 1; centre ((roffset - loffset) / 2, (toffset - boffset) / 2). */
typedef struct {
  double loffset;
  double roffset;
  double toffset;
  double boffset;
  double alpha;
} Receptor_Transform_Ellipse_2d;

/* A strip of half-width r and length h, running from its bottom point (x, y) in the direction
   (-sin theta, cos theta). */
typedef struct {
  double r;
  double theta;
  double h;
  double x;
  double y;
} Receptor_Transform_Rect_2d;

/* The set bits among the low 5 bits of mask, ascending, into index; returns their number. */
VQ_API int Receptor_Transform_Ellipse_2d_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;
VQ_API int Receptor_Transform_Rect_2d_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;

/* Shapes the unit elliptic pattern in place: each centre point scaled to (x rx, y ry); each
   surround point at distance d from the centre moved to b (1 + excess), b = (rx x / d, ry y / d),
   e = |b|, excess d - 1 divided by e when e < 1, doubled and divided by e when e > 2; then the
   points turned about Z by alpha, moved by the centre, and every weight divided by the sum of
   |weight| and multiplied by c = sqrt(sqrt(rx ry)). A surround point at the centre (d 0) gets the
   coordinates NaN. */
VQ_API void Receptor_Transform_Ellipse_2d_Apply(const Receptor_Transform_Ellipse_2d *tr,
                                                Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* As Apply, but the centre weights are multiplied by c before the sum of |weight| is taken, and
   the final factor is sqrt(c). */
VQ_API void Receptor_Transform_Ellipse_2d_Apply_C(const Receptor_Transform_Ellipse_2d *tr,
                                                  Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Shapes the unit rectangular pattern in place: a surround point's x becomes (x - r) / r + r when
   r < 1, 2 (x - r) / r + r when r > 2; a centre weight is multiplied by sqrt(sqrt(r)); every
   weight divided by the sum of |weight|, every y multiplied by h; then x scaled by r, the points
   turned about Z by theta (Scale_X_Rotate_Z) and moved by (x, y). */
VQ_API void Receptor_Transform_Rect_2d_Apply(const Receptor_Transform_Rect_2d *tr,
                                             Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
