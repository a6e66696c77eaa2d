/* Kernels of a cone: weights of a point (x, y, z) of a segment's own frame, whose axis is +z and
   whose radius at height z is R = coef z + base; d^2 = x^2 + y^2 and s = d^2 / R^2. Each kernel
   first tests the height: z below z_min or above z_max gives 0 (Neuroseg_Dist_Field gives 2); the
   bounds themselves are inside. Pure functions. */
#ifndef VQ_NEUROFIELD_H
#define VQ_NEUROFIELD_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* (1 - s) exp(-s) / R^2. */
VQ_API double Neurofield1(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* 1 when R^2 > d^2; -0.5 when d^2 < 2.25 R^2; else 0. */
VQ_API double Neurofield2(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* Not available: the fatal error ERROR_NA_FUNC. */
VQ_API double Neurofield3(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* exp(-s) when s <= 1, else -exp(R^2 - d^2) / 2. */
VQ_API double Neurofield4(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* v = (1 - s) exp(-s) / R^2; v R when v > 0, else v. */
VQ_API double Neurofield5(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* 0 when s > 1.01, else (1 - s) exp(-s) / R^2 + 0.1. */
VQ_API double Neurofield7(double coef, double base, double x, double y, double z, double z_min,
                          double z_max) VQ_NOEXCEPT;
/* sqrt(s): the distance from the axis in units of the local radius; 2 outside the height bounds. */
VQ_API double Neuroseg_Dist_Field(double coef, double base, double x, double y, double z, double z_min,
                                  double z_max) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
