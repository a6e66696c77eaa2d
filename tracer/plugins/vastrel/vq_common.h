/* Definitions shared by every public header of the library: export and linkage macros, the
   fixed-width type names, the NaN and Infinity constants and a few inline helpers. */
#ifndef VQ_COMMON_H
#define VQ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#define VQ_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VQ_EXTERN_C_BEGIN extern "C" {
#define VQ_EXTERN_C_END }
/* Exported functions never let a C++ exception escape. */
#define VQ_NOEXCEPT noexcept
#else
#define VQ_EXTERN_C_BEGIN
#define VQ_EXTERN_C_END
#define VQ_NOEXCEPT
#endif

VQ_EXTERN_C_BEGIN

typedef int8_t vq_int8;
typedef uint8_t vq_uint8;
typedef int16_t vq_int16;
typedef uint16_t vq_uint16;
typedef int32_t vq_int32;
typedef uint32_t vq_uint32;
typedef int64_t vq_int64;
typedef uint64_t vq_uint64;
typedef float vq_float32;
typedef double vq_float64;

/* A quiet NaN with the bit pattern 7FF8000000000000, and positive infinity. */
#define NaN (__builtin_nan(""))
#define Infinity (__builtin_inf())

static inline double dsqr(double a) { return a * a; }
/* The first argument when it is strictly larger (smaller), else the second. */
static inline double dmax2(double a, double b) { return a > b ? a : b; }
static inline double dmin2(double a, double b) { return a < b ? a : b; }
static inline double dmax3(double a, double b, double c) { return dmax2(dmax2(a, b), c); }
static inline int imax2(int a, int b) { return a > b ? a : b; }
static inline int imin2(int a, int b) { return a < b ? a : b; }
static inline double imax3(int a, int b, int c) { return (double)imax2(imax2(a, b), c); }

VQ_EXTERN_C_END

#endif
