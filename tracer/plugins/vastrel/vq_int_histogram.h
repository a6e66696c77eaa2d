/* Integer histograms: one contiguous block of ints. Element 0 is the number of bins n (at least
   1), element 1 the value counted by the first bin (the minimum), elements 2 .. n + 1 the counts,
   the count of value v standing at element 2 + (v - minimum); the maximum is n + minimum - 1.
   Counts are non-negative. A block belongs to whoever made it and is released with free; nothing
   here frees or resizes an input histogram.

   Most operations look at a window [low, high]: its lowest value lo is low when low is above the
   minimum, else the minimum; its highest value hi is high when high is below the maximum, else
   the maximum. The window must overlap the histogram (lo <= hi); this is not tested. Results that
   are values are lo plus an offset within the window. Intermediate sums and products are formed
   in 64 bits. */
#ifndef VQ_INT_HISTOGRAM_H
#define VQ_INT_HISTOGRAM_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* n, the minimum and the maximum (n + minimum - 1). */
VQ_API int Int_Histogram_Length(const int *hist) VQ_NOEXCEPT;
VQ_API int Int_Histogram_Min(const int *hist) VQ_NOEXCEPT;
VQ_API int Int_Histogram_Max(const int *hist) VQ_NOEXCEPT;

/* Writes the minimum to *low and the maximum to *high; a null pointer is skipped. */
VQ_API void Int_Histogram_Range(const int *hist, int *low, int *high) VQ_NOEXCEPT;

/* Pointer to the first count (element 2) inside hist, not a copy. */
VQ_API int *Int_Histogram_Array(int *hist) VQ_NOEXCEPT;
VQ_API const int *Int_Histogram_Const_Array(const int *hist) VQ_NOEXCEPT;

/* The sum of all counts, converted to int. */
VQ_API int Int_Histogram_Sum(const int *hist) VQ_NOEXCEPT;

/* The smallest value v at which the counts of the values up to v exceed (total * q) truncated
   (a NaN q counts as 0); minimum + n, one past the maximum, when no value does (q >= 1, or all
   counts 0). The median is q = 0.5. */
VQ_API int Int_Histogram_Quantile(const int *hist, double q) VQ_NOEXCEPT;

/* The most frequent value in the window, the lowest on ties. Here high limits the window only
   when it is not negative, so low = high = -1 looks at the whole histogram of a non-negative
   minimum. low > high ends the process with vq_error(ERROR_DATA_VALUE). */
VQ_API int Int_Histogram_Mode(const int *hist, int low, int high) VQ_NOEXCEPT;

/* (M - m) / (iM - im) over the window, M the largest count at offset iM and m the smallest at
   offset im (first on ties); negative when the largest count comes first; 0 when iM = im. */
VQ_API double Int_Histogram_Slope(const int *hist, int low, int high) VQ_NOEXCEPT;

/* The n - 1 first differences of the counts, entry i = count(i + 1) - count(i), without a
   histogram header. Written into diff when it is not null, else into a new array from malloc that
   the caller frees (null when that fails). */
VQ_API int *Int_Histogram_Diff(const int *hist, int *diff) VQ_NOEXCEPT;

/* Triangle threshold: from the window's highest bin (the peak, first on ties) to its foot (the
   smallest non-zero count after it, the last on ties), both axes scaled to the segment's length,
   the non-empty bin farthest below the line from peak to foot (the earlier on ties). Returns
   lo - 1 when no non-zero bin follows the peak, including an all-zero window; returns the peak's
   value when every non-empty bin of the segment has the peak's count. */
VQ_API int Int_Histogram_Triangle_Threshold(const int *hist, int low, int high) VQ_NOEXCEPT;

/* Triangle threshold over the segment from the peak to the window's last bin, with the line's
   foot at the segment's smallest count (zeros included) and the offset weighted by alpha.
   Returns lo - 1 when the peak is the window's last bin and the peak's value when the segment is
   flat. */
VQ_API int Int_Histogram_Triangle_Threshold2(const int *hist, int low, int high, double alpha) VQ_NOEXCEPT;

/* Iterative intermediate-means threshold: t = (centroid below and including t + centroid above
   t) / 2, truncated, from t = 0 until it stops moving or reaches the window's last bin. */
VQ_API int Int_Histogram_Rc_Threshold(const int *hist, int low, int high) VQ_NOEXCEPT;

/* The first point at which the window's counts, scaled to a square in integer arithmetic, fall
   below the diagonal, minus one; the window's lowest value when the window is flat or never
   falls below. */
VQ_API int Int_Histogram_Stable_Point(const int *hist, int low, int high) VQ_NOEXCEPT;

/* A new block in the histogram layout (n, minimum, then n entries) whose entry i is the grey
   value min + (S(i) - h(0)) * (max - min) / (total - h(0)), S the running sum of the counts,
   with truncating integer division: the first bin maps to min and the last to max. When every
   count lies in the first bin, every entry is min. The caller frees the block; null when it
   cannot be allocated. */
VQ_API int *Int_Histogram_Equalize(const int *hist, int min, int max) VQ_NOEXCEPT;

/* Map of the n bins to nbin output levels 0 .. nbin - 1 holding about equal counts: entry i is
   the level of value minimum + i. Levels are non-decreasing; with nbin >= n the map is the
   identity; with nbin <= 0 every level is 0. Written into map when it is not null, else into a
   new array that the caller frees (null when that fails). */
VQ_API int *Int_Histogram_Equal_Map(const int *hist, int nbin, int *map) VQ_NOEXCEPT;

/* The same walk over information weights instead of counts: 0 for an empty bin, ln(count) for
   value 0, ln(count) + ln(value) otherwise (values must not be negative). The running level
   never exceeds 255 nor nbin - 1, and no entry exceeds nbin - 1. Used with nbin = 256 to map
   16-bit values v to 8-bit levels at entry v - minimum. */
VQ_API int *Int_Histogram_Equal_Info_Map(const int *hist, int nbin, int *map) VQ_NOEXCEPT;

/* Writes "Histogram:", then "Value: " and every value as "%3d ", then "Count: " and every count
   as "%3d ", each on its own line, to standard output. */
VQ_API void Print_Int_Histogram(const int *hist) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
