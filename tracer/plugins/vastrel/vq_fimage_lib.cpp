/*
 * Exposes the image-filter templates to C callers with float as the element type. Kernels made by
 * the builders feed the direct or separable filters, and the Hessian features and direct
 * correlations build on those steps. Where a template needs a float-specific routine, such as a
 * matrix maker or a correlation, the wrapper passes it as a function argument. Operations that
 * depend on a Fourier transform end the process when they reach that step, so registration is
 * usable only along its direct path.
 */
#include "vq_fimage_lib.h"

#include "vqp_filter_direct.hpp"
#include "vqp_filter_kernel.hpp"
#include "vqp_filter_separable.hpp"
#include "vqp_hessian.hpp"
#include "vqp_image_fdi.hpp"
#include "vqp_image_fft.hpp"
#include "vqp_stack_corr.hpp"

extern "C" FMatrix *Get_Float_Matrix3(const Stack *stack) noexcept { return vq::stack_to_matrix3<float, FMatrix>(stack, Make_3d_FMatrix); }

extern "C" FMatrix *Ring_Filter_F(double r1, double r2, FMatrix *filter) noexcept { return vq::ring_filter<float>(r1, r2, filter); }
// Sigma is truncated before the factor 3 is applied, unlike in the 2-D hat: sigma 1.9 gives radius
// 3 and 7 elements per axis here, but radius 5 and 11 elements there.
extern "C" FMatrix *Mexihat_3D_F(double sigma, FMatrix *filter) noexcept { return vq::mexihat_3d<float>(sigma, filter); }
extern "C" FMatrix *Mexihat_3D1_F(double sigma, FMatrix *filter, ndim_t dt) noexcept { return vq::mexihat_3d1<float>(sigma, filter, dt); }
extern "C" FMatrix *Mexihat_2D_F(double sigma, FMatrix *filter) noexcept { return vq::mexihat_2d<float>(sigma, filter); }
extern "C" FMatrix *Gaussian_2D_Filter_F(const double *sigma, FMatrix *filter) noexcept { return vq::gaussian_2d<float>(sigma, filter); }
extern "C" FMatrix *Gaussian_3D_Filter_F(const double *sigma, FMatrix *filter) noexcept { return vq::gaussian_3d<float>(sigma, filter, 3); }
// The last argument is the radius factor: sigma 1.2 rounds to 1, so this kernel has 2 * 2 + 1 = 5
// elements on that axis against 7 with factor 3.
extern "C" FMatrix *Gaussian_3D_Filter_2x_F(const double *sigma, FMatrix *filter) noexcept { return vq::gaussian_3d<float>(sigma, filter, 2); }
extern "C" FMatrix *Gaussian_3D_D2_Filter_F(const double *sigma, const int *dim, FMatrix *filter) noexcept { return vq::gaussian_3d_d2<float>(sigma, dim, filter); }

extern "C" FMatrix *Geo3d_Scalar_Field_To_Filter_F(const Geo3d_Scalar_Field *field) noexcept { return vq::scalar_field_filter<float>(field, Stack_View_FMatrix); }

extern "C" FMatrix *Filter_Stack_F(const Stack *stack, const FMatrix *filter, FMatrix *out) noexcept { return vq::filter_stack<float>(stack, filter, out, true); }
extern "C" FMatrix *Filter_Image_F(Image *image, const FMatrix *filter, FMatrix *out) noexcept { return vq::filter_image<float>(image, filter, out); }
extern "C" FMatrix *Filter_Stack_Fast_F(const Stack *stack, const FMatrix *filter, FMatrix *out, int) noexcept { return vq::filter_stack_fast<float>(stack, filter, out); }
extern "C" FMatrix *Filter_Stack_Slice_F(const Stack *stack, const FMatrix *filter, FMatrix *out) noexcept { return vq::filter_stack_slice<float>(stack, filter, out); }
extern "C" FMatrix *Filter_Stack_Block_F(const Stack *stack, const FMatrix *filter, FMatrix *out) noexcept { return vq::filter_stack_block<float>(stack, filter, out); }
// The kernel comes first and is modified too, so a caller that needs its signed values afterwards
// must keep a copy.
extern "C" void Correct_Filter_Stack_F(FMatrix *filter, FMatrix *stack) noexcept { vq::correct_filter_stack<float>(filter, stack); }
// The result is larger than the stack: width 10 with wx 3 gives 14, and voxel x is found at x + 2.
extern "C" FMatrix *Smooth_Stack_Fast_F(const Stack *stack, int wx, int wy, int wz, FMatrix *) noexcept { return vq::smooth_stack_fast<float>(stack, wx, wy, wz); }
// Widths 4 and 5 both give rows of 6 floats, so index rows by the padded length, not by the width.
extern "C" float *Get_Float_Array_Pad(Stack *stack) noexcept { return vq::array_pad<float>(stack, "Get_Float_Array_Pad"); }

// There is no return statement here or in the next wrappers, which is valid only because
// transform_unavailable does not come back.
extern "C" fftwf_complex *Image_FFT_F(Image *) noexcept { vq::transform_unavailable(); }
extern "C" float *Image_IFFT_F(fftwf_complex *, int, int) noexcept { vq::transform_unavailable(); }
extern "C" fftwf_complex *Stack_FFT_F(Stack *) noexcept { vq::transform_unavailable(); }
extern "C" float *Stack_IFFT_F(fftwf_complex *, int, int, int) noexcept { vq::transform_unavailable(); }
extern "C" float *Convolve_Image_F(Image *, Image *, int) noexcept { vq::transform_unavailable(); }
extern "C" float *Correlate_Image_F(Image *image1, Image *image2) noexcept { return Convolve_Image_F(image1, image2, 1); }
extern "C" float *Cumsum_Image_F(const Image *image) noexcept { return vq::cumsum_image<float>(image, "Cumsum_Image_F"); }
// Convolve_Image_F is handed in as the transform step, so the call ends there, after the padded
// images have been prepared.
extern "C" float *Normcorr_Image_F(Image *image1, Image *image2) noexcept { return vq::normcorr_image<float>(image1, image2, Convolve_Image_F); }

extern "C" FMatrix *El_Stack_F(const Stack *stack, const double scale[3], FMatrix *result) noexcept { return vq::el_stack<float>(stack, scale, result); }
extern "C" FMatrix *El_Stack_L_F(const Stack *stack, const double scale[3], FMatrix *out) noexcept { return vq::el_stack_l<float>(stack, scale, out); }
extern "C" Stack *Stack_Line_Paint_F(const Stack *stack, double *sigma, int option) noexcept { return vq::line_paint<float>(stack, sigma, option); }
// Rows are voxels and columns features: Ixx of voxel 2 is element 13 * 2 + 4 = 30.
extern "C" FMatrix *Stack_Pixel_Feature_F(const Stack *stack, const double scale[3], const Object_3d *pts, FMatrix *result) noexcept { return vq::pixel_feature<float>(stack, scale, pts, result); }
extern "C" float *Convolve_Stack_F(Stack *stack1, Stack *stack2, int reflect) noexcept { return vq::convolve_stack<float>(stack1, stack2, reflect); }
extern "C" float *Correlate_Padstack_F(Stack *stack1, Stack *stack2) noexcept { return vq::correlate_padstack<float>(stack1, stack2); }
// Works without a transform, and the box is in grid coordinates, not shifts: with w1 = 10 the zero
// shift is x = 9, so start 8 and end 10 cover shifts -1 to 1.
extern "C" float *Correlate_Stack_Part_F(Stack *stack1, Stack *stack2, int *start, int *end) noexcept { return vq::correlate_stack_part<float>(stack1, stack2, start, end); }
extern "C" FMatrix *Normcorr_Stack_F(Stack *stack1, Stack *stack2, int std, float *max_corr) noexcept { return vq::normcorr_stack<float>(stack1, stack2, std, max_corr, false, Correlate_Padstack_F); }
// Shares its template with Normcorr_Stack_F; the true flag switches the means to the foreground
// union.
extern "C" FMatrix *Normcorr_Stack_White_F(Stack *stack1, Stack *stack2, int std, float *max_corr) noexcept { return vq::normcorr_stack<float>(stack1, stack2, std, max_corr, true, Correlate_Padstack_F); }
// stack1 is reflected in place while this runs, so no other thread may read it until the call
// returns.
extern "C" FMatrix *Normcorr_Stack_Part_F(Stack *stack1, Stack *stack2, int std, int *start, int *end) noexcept { return vq::normcorr_stack_part<float>(stack1, stack2, std, start, end); }
// The null config makes the search cover the whole grid instead of a window per axis.
extern "C" float Align_Stack_F(Stack *stack1, Stack *stack2, int *offset, float *unnorm_maxcorr) noexcept { return vq::align_stack<float>(stack1, stack2, nullptr, offset, unnorm_maxcorr); }
extern "C" float Align_Stack_C_F(Stack *stack1, Stack *stack2, const int *config, int *offset, float *unnorm_maxcorr) noexcept { return vq::align_stack<float>(stack1, stack2, config, offset, unnorm_maxcorr); }
// With fine 2, offset is input as well as output and must hold a starting position on entry. An
// intv of 1 gives m = 2, so shifts -2 to 2, five positions, are tried on that axis.
extern "C" float Align_Stack_MR_F(Stack *stack1, Stack *stack2, int *intv, int fine, const int *config, int *offset, float *unnorm_maxcorr) noexcept { return vq::align_stack_mr<float>(stack1, stack2, intv, fine, config, offset, unnorm_maxcorr); }
