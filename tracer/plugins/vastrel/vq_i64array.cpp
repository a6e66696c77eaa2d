#include "vq_i64array.h"

#include "vqp_error.hpp"
#include "vqp_tarray.hpp"

extern "C" void i64array_error(const char *msg, const char *arg) noexcept
{
  vq::banner_error(vq::tarray_traits<int64_t>::error_banner, msg, arg);
}

extern "C" void i64array_warning(const char *msg, const char *arg) noexcept
{
  vq::banner_warning(vq::tarray_traits<int64_t>::warning_banner, msg, arg);
}

/* ---- Extrema ---- */


/* ---- Element-wise arithmetic ---- */


/* ---- Normalised-correlation formulas ---- */


/* ---- Sums, cumulative sums, centroids and similarity ---- */


/* ---- Two-dimensional box sums and box means ---- */


/* ---- Statistics ---- */


/* ---- Allocation and block copies ---- */


/* ---- Printing, binary array files and text loaders ---- */


/* ---- Sorting and search ---- */


/* ---- Correlation coefficients ---- */


/* ---- One-dimensional signal operations ---- */

