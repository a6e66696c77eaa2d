/* Thresholds: applying one to a stack in place, and selecting one from an integer histogram
   (layout [0] bins, [1] first value, [2 + i] counts; see vq_int_histogram.h).

   Windows: a selector given low and high works on the values mingrey = max(low, first value) to
   maxgrey = min(high, last value), which must hold at least one bin; it returns mingrey plus a
   window bin index unless stated otherwise.

   Stack wrappers build the histogram with Stack_Hist (GREY, GREY16, FLOAT32, FLOAT64; floats
   truncated toward zero), select, apply Stack_Threshold where stated and free the histogram.
   A stack whose histogram is empty (every voxel NaN) gives threshold 0. Applying a threshold to
   any other kind calls perror("Unsupported stack kind.") and then the fatal ERROR_DATA_TYPE. */
#ifndef VQ_STACK_THRESHOLD_H
#define VQ_STACK_THRESHOLD_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Selection methods of Stack_Find_Threshold_A; only THRESHOLD_LOCMAX_TRIANGLE (and
   THRESHOLD_DEFAULT, which means it) is served there. */
enum {
  THRESHOLD_DEFAULT = 0,
  THRESHOLD_COMMON = 1,
  THRESHOLD_LOCMAX_TRIANGLE = 2,
  THRESHOLD_MEDIAN = 3,
  THRESHOLD_RC = 4,
  THRESHOLD_TRIANGLE = 5,
  THRESHOLD_SP = 6,
  THRESHOLD_TP = 7,
  THRESHOLD_TP2 = 8,
  THRESHOLD_TP3 = 9,
  THRESHOLD_OTSU = 10
};

/* Sets every voxel whose value is at most (Lower: at least) thre to 0, in place; returns 1 when
   at least one voxel met the condition, else 0 (also for a null stack). GREY and GREY16: nothing
   happens for thre <= 0. Float kinds compare with thre converted to their type. */
VQ_API int Stack_Threshold(Stack *stack, int thre) VQ_NOEXCEPT;
VQ_API int Stack_Lower_Threshold(Stack *stack, int thre) VQ_NOEXCEPT;

/* Every voxel becomes 1 when its value is greater than thre, else 0, in the stack's kind (a null
   stack is ignored). _S takes one threshold per slice, thre[z] for slice z. */
VQ_API void Stack_Threshold_Binarize(Stack *stack, int thre) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Binarize_S(Stack *stack, const int *thre) VQ_NOEXCEPT;

/* Ridler-Calvard intermeans threshold over the window, from bin 0 (the same computation as
   Int_Histogram_Rc_Threshold). _R starts from bin (mingrey + maxgrey) / 2.0 - mingrey, truncated,
   and stores the last iteration's two class centroids (window bin offsets) in *c1 and *c2, both 0
   when no iteration runs. */
VQ_API int Hist_Rcthre(int *hist, int low, int high) VQ_NOEXCEPT;
VQ_API int Hist_Rcthre_R(int *hist, int low, int high, double *c1, double *c2) VQ_NOEXCEPT;

/* Slope test: rescales window count i in place to (count - hmin) * (n - 1) / (hmax - hmin) until
   one falls below i, and returns the bin before it; mingrey on a flat window or when none does.
   The histogram's counts up to that bin are rewritten. The rescaling is done in 64 bits, so
   large counts give the exact quotient instead of a 32-bit overflow. */
VQ_API int Hist_Spthre(int *hist, int low, int high) VQ_NOEXCEPT;

/* Rise test: rescales every window count in place as Hist_Spthre (in 64 bits) and returns the bin
   before the first rise of at most 1; mingrey on a flat window or when none does. */
VQ_API int Hist_Tpthre(int *hist, int low, int high) VQ_NOEXCEPT;

/* Curvature test over the whole histogram (the window only chooses the candidates): the value of
   the falling or flat non-empty bin whose corner with its non-empty neighbours is sharpest; 0
   with fewer than 4 non-empty bins or no candidate. The histogram is not changed. */
VQ_API int Hist_Tpthre2(int *hist, int low, int high) VQ_NOEXCEPT;

/* Ratio test: the bin before the first i with count(i) <= count(i - 1) < 2 count(i), tested in 64
   bits (a zero count never passes, where the division would be undefined); mingrey when none. */
VQ_API int Hist_Dpthre(int *hist, int low, int high) VQ_NOEXCEPT;

/* Minimum-line test: with hmin at window bin m (first on ties), the bin before the first i with
   count(i) * m - hmin >= count(i - 1) * (m - 1) (products in 64 bits); mingrey when the window is
   flat, m is 0 or none passes. The histogram is not changed. */
VQ_API int Hist_Dpthre2(int *hist, int low, int high) VQ_NOEXCEPT;

/* Select and (except Stack_Find_Threshold_RC) apply Stack_Threshold; return the threshold. RC:
   Hist_Rcthre; RC_R: Hist_Rcthre_R with its centroids; Triangle: Int_Histogram_Triangle_Threshold;
   Common: Int_Histogram_Mode; Median and Quantile: Int_Histogram_Quantile with 0.5 or q. */
VQ_API int Stack_Find_Threshold_RC(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_RC(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_RC_R(Stack *stack, int low, int high, double *c1, double *c2) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_Triangle(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_Common(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_Median(Stack *stack) VQ_NOEXCEPT;
VQ_API int Stack_Threshold_Quantile(Stack *stack, double q) VQ_NOEXCEPT;

/* Select, print "Threshold: %d\n" to standard output, apply Stack_Threshold. Sp, Tp, Tp2, Dp, Dp2:
   the Hist_ selector of that name on the stack's histogram. Tp3 (Hist_Tpthre2) and Tp4
   (Int_Histogram_Triangle_Threshold) work on the histogram of the stack's non-flat local maxima
   (Stack_Local_Max with STACK_LOCMAX_NONFLAT, then Stack_Hist_M); when the stack has none, the
   threshold is 0, printed and applied. */
VQ_API void Stack_Threshold_Sp(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Tp(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Tp2(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Tp3(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Tp4(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Dp(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API void Stack_Threshold_Dp2(Stack *stack, int low, int high) VQ_NOEXCEPT;

/* Thresholds from the histogram of local maxima, 0 when the stack has none; nothing is applied.
   Locmax: Int_Histogram_Triangle_Threshold over the maxima above all neighbours
   (STACK_LOCMAX_SINGLE). Locmax2: Int_Histogram_Triangle_Threshold2 with alpha over the non-flat
   maxima. Locmax_L2: the same twice, the second from the first's threshold up to high. */
VQ_API int Stack_Find_Threshold_Locmax(Stack *stack, int low, int high) VQ_NOEXCEPT;
VQ_API int Stack_Find_Threshold_Locmax2(Stack *stack, int low, int high, double alpha) VQ_NOEXCEPT;
VQ_API int Stack_Find_Threshold_Locmax_L2(Stack *stack, int low, int high, double alpha) VQ_NOEXCEPT;

/* Threshold by method: THRESHOLD_DEFAULT and THRESHOLD_LOCMAX_TRIANGLE give Stack_Find_Threshold_Locmax
   over the histogram's whole range. Any other method prints "Unexpeced value.: Unrecognized
   thresholding method\n" to standard error, binarizes the stack in place (Stack_Binarize) and
   takes 0. Prints "Threshold: %d\n" to standard output and returns the threshold. */
VQ_API int Stack_Find_Threshold_A(Stack *stack, int meth) VQ_NOEXCEPT;

/* Stack_Threshold_Binarize with Stack_Find_Threshold_A's threshold. */
VQ_API void Stack_Threshold_Binarize_A(Stack *stack, int meth) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
