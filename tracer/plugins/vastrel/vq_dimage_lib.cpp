/*
 * Gives the double-precision filter, correlation and Hessian templates a C interface: the
 * functions are short forwards that fix the element type to double and pass the arguments on. What
 * a wrapper adds is mainly the choice between variants that share a template, made through a
 * constant, a flag, a null pointer or a callback. The transforms and the image convolution end in
 * vq::transform_unavailable instead, and the image correlations are wired to that convolution. The
 * functions are noexcept, so an exception leaving a template would end the program through
 * std::terminate and not reach a C caller.
 */
#include "vq_dimage_lib.h"

#include "vqp_filter_direct.hpp"
#include "vqp_filter_kernel.hpp"
#include "vqp_filter_separable.hpp"
#include "vqp_hessian.hpp"
#include "vqp_image_fdi.hpp"
#include "vqp_image_fft.hpp"
#include "vqp_stack_corr.hpp"

// The template is told both the element type and the matrix type, and it gets Make_3d_DMatrix
// passed in as the function that builds the result.
extern "C" DMatrix *Get_Double_Matrix3(const Stack *stack) noexcept { return vq::stack_to_matrix3<double, DMatrix>(stack, Make_3d_DMatrix); }

extern "C" DMatrix *Ring_Filter_D(double r1, double r2, DMatrix *filter) noexcept { return vq::ring_filter<double>(r1, r2, filter); }
extern "C" DMatrix *Mexihat_3D_D(double sigma, DMatrix *filter) noexcept { return vq::mexihat_3d<double>(sigma, filter); }
extern "C" DMatrix *Mexihat_3D1_D(double sigma, DMatrix *filter, ndim_t dt) noexcept { return vq::mexihat_3d1<double>(sigma, filter, dt); }
extern "C" DMatrix *Mexihat_2D_D(double sigma, DMatrix *filter) noexcept { return vq::mexihat_2d<double>(sigma, filter); }
extern "C" DMatrix *Gaussian_2D_Filter_D(const double *sigma, DMatrix *filter) noexcept { return vq::gaussian_2d<double>(sigma, filter); }
// Shares vq::gaussian_3d with Gaussian_3D_Filter_2x_D; the last argument, 3 here and 2 there, is
// the sole difference between the two, so a change to the template touches both.
extern "C" DMatrix *Gaussian_3D_Filter_D(const double *sigma, DMatrix *filter) noexcept { return vq::gaussian_3d<double>(sigma, filter, 3); }
extern "C" DMatrix *Gaussian_3D_Filter_2x_D(const double *sigma, DMatrix *filter) noexcept { return vq::gaussian_3d<double>(sigma, filter, 2); }
extern "C" DMatrix *Gaussian_3D_D2_Filter_D(const double *sigma, const int *dim, DMatrix *filter) noexcept { return vq::gaussian_3d_d2<double>(sigma, dim, filter); }

extern "C" DMatrix *Geo3d_Scalar_Field_To_Filter_D(const Geo3d_Scalar_Field *field) noexcept { return vq::scalar_field_filter<double>(field, Stack_View_DMatrix); }

extern "C" DMatrix *Filter_Stack_D(const Stack *stack, const DMatrix *filter, DMatrix *out) noexcept { return vq::filter_stack<double>(stack, filter, out, true); }
extern "C" DMatrix *Filter_Image_D(Image *image, const DMatrix *filter, DMatrix *out) noexcept { return vq::filter_image<double>(image, filter, out); }
// The fourth argument is accepted but not forwarded, so calls with pad 0 and pad 1 run the same
// code.
extern "C" DMatrix *Filter_Stack_Fast_D(const Stack *stack, const DMatrix *filter, DMatrix *out, int) noexcept { return vq::filter_stack_fast<double>(stack, filter, out); }
extern "C" DMatrix *Filter_Stack_Slice_D(const Stack *stack, const DMatrix *filter, DMatrix *out) noexcept { return vq::filter_stack_slice<double>(stack, filter, out); }
extern "C" DMatrix *Filter_Stack_Block_D(const Stack *stack, const DMatrix *filter, DMatrix *out) noexcept { return vq::filter_stack_block<double>(stack, filter, out); }
extern "C" void Correct_Filter_Stack_D(DMatrix *filter, DMatrix *stack) noexcept { vq::correct_filter_stack<double>(filter, stack); }
// The matrix argument is not forwarded, so the caller must take the result from the returned
// pointer and not look for it in the matrix passed in.
extern "C" DMatrix *Smooth_Stack_Fast_D(const Stack *stack, int wx, int wy, int wz, DMatrix *) noexcept { return vq::smooth_stack_fast<double>(stack, wx, wy, wz); }
// The template is shared between element types, so the wrapper passes its own name as text; keep
// the string in step when renaming the function. Cumsum_Image_D does the same.
extern "C" double *Get_Double_Array_Pad(Stack *stack) noexcept { return vq::array_pad<double>(stack, "Get_Double_Array_Pad"); }

// No return statement follows the call, which holds only as long as vq::transform_unavailable does
// not come back. If it were changed to return, control would run off the end of a non-void
// function, which is undefined behaviour. The same goes for the other bodies that consist of this
// call.
extern "C" fftw_complex *Image_FFT_D(Image *) noexcept { vq::transform_unavailable(); }
extern "C" double *Image_IFFT_D(fftw_complex *, int, int) noexcept { vq::transform_unavailable(); }
extern "C" fftw_complex *Stack_FFT_D(Stack *) noexcept { vq::transform_unavailable(); }
extern "C" double *Stack_IFFT_D(fftw_complex *, int, int, int) noexcept { vq::transform_unavailable(); }
extern "C" double *Convolve_Image_D(Image *, Image *, int) noexcept { vq::transform_unavailable(); }
// Correlation is expressed as convolution with reflect set to 1, so this call ends where
// Convolve_Image_D ends.
extern "C" double *Correlate_Image_D(Image *image1, Image *image2) noexcept { return Convolve_Image_D(image1, image2, 1); }
extern "C" double *Cumsum_Image_D(const Image *image) noexcept { return vq::cumsum_image<double>(image, "Cumsum_Image_D"); }
// Convolve_Image_D is handed over as a callback, so the template reaches vq::transform_unavailable
// as soon as it calls it.
extern "C" double *Normcorr_Image_D(Image *image1, Image *image2) noexcept { return vq::normcorr_image<double>(image1, image2, Convolve_Image_D); }

// To the compiler scale[3] is a plain pointer, so the length of three is a precondition the caller
// must keep; a shorter array compiles just as well.
extern "C" DMatrix *El_Stack_D(const Stack *stack, const double scale[3], DMatrix *result) noexcept { return vq::el_stack<double>(stack, scale, result); }
extern "C" DMatrix *El_Stack_L_D(const Stack *stack, const double scale[3], DMatrix *out) noexcept { return vq::el_stack_l<double>(stack, scale, out); }
extern "C" Stack *Stack_Line_Paint_D(const Stack *stack, double *sigma, int option) noexcept { return vq::line_paint<double>(stack, sigma, option); }
extern "C" DMatrix *Stack_Pixel_Feature_D(const Stack *stack, const double scale[3], const Object_3d *pts, DMatrix *result) noexcept { return vq::pixel_feature<double>(stack, scale, pts, result); }
extern "C" double *Convolve_Stack_D(Stack *stack1, Stack *stack2, int reflect) noexcept { return vq::convolve_stack<double>(stack1, stack2, reflect); }
extern "C" double *Correlate_Padstack_D(Stack *stack1, Stack *stack2) noexcept { return vq::correlate_padstack<double>(stack1, stack2); }
extern "C" double *Correlate_Stack_Part_D(Stack *stack1, Stack *stack2, int *start, int *end) noexcept { return vq::correlate_stack_part<double>(stack1, stack2, start, end); }
// The plain and white variants differ in the fifth argument alone: false here, true in
// Normcorr_Stack_White_D. Both hand over Correlate_Padstack_D as the correlation to use, so a
// change there can affect both.
extern "C" DMatrix *Normcorr_Stack_D(Stack *stack1, Stack *stack2, int std, double *max_corr) noexcept { return vq::normcorr_stack<double>(stack1, stack2, std, max_corr, false, Correlate_Padstack_D); }
extern "C" DMatrix *Normcorr_Stack_White_D(Stack *stack1, Stack *stack2, int std, double *max_corr) noexcept { return vq::normcorr_stack<double>(stack1, stack2, std, max_corr, true, Correlate_Padstack_D); }
extern "C" DMatrix *Normcorr_Stack_Part_D(Stack *stack1, Stack *stack2, int std, int *start, int *end) noexcept { return vq::normcorr_stack_part<double>(stack1, stack2, std, start, end); }
// The null config is the one difference from Align_Stack_C_D, so calling that function with a null
// config amounts to the same template call.
extern "C" double Align_Stack_D(Stack *stack1, Stack *stack2, int *offset, double *unnorm_maxcorr) noexcept { return vq::align_stack<double>(stack1, stack2, nullptr, offset, unnorm_maxcorr); }
extern "C" double Align_Stack_C_D(Stack *stack1, Stack *stack2, const int *config, int *offset, double *unnorm_maxcorr) noexcept { return vq::align_stack<double>(stack1, stack2, config, offset, unnorm_maxcorr); }
extern "C" double Align_Stack_MR_D(Stack *stack1, Stack *stack2, int *intv, int fine, const int *config, int *offset, double *unnorm_maxcorr) noexcept { return vq::align_stack_mr<double>(stack1, stack2, intv, fine, config, offset, unnorm_maxcorr); }
