/* The double image-filter library: the double member of every operation of vq_fimage_lib.h, with
   the same steps and constants computed and stored in double; results are DMatrix (Kill_DMatrix)
   or double arrays (free), spectra fftw_complex. Its documentation there holds here. */
#ifndef VQ_DIMAGE_LIB_H
#define VQ_DIMAGE_LIB_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_complex.h"
#include "vq_dmatrix.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_object_3d.h"

VQ_EXTERN_C_BEGIN

/* A new 3-D DMatrix {width, height, depth} whose element i is voxel i, released with Kill_DMatrix.
   GREY and GREY16 give the value, COLOR the sum of its three channels (in double), FLOAT32 and
   FLOAT64 the value. Any other kind
   writes "Unrecongnzied stack kind in Get_Float_Matrix3" (no line end) to standard error and
   returns the matrix filled with 0. The stack is not checked for null. */
VQ_API DMatrix *Get_Double_Matrix3(const Stack *stack) VQ_NOEXCEPT;

VQ_API DMatrix *Ring_Filter_D(double r1, double r2, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Mexihat_3D_D(double sigma, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Mexihat_3D1_D(double sigma, DMatrix *filter, ndim_t dt) VQ_NOEXCEPT;
VQ_API DMatrix *Mexihat_2D_D(double sigma, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Gaussian_2D_Filter_D(const double *sigma, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Gaussian_3D_Filter_D(const double *sigma, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Gaussian_3D_Filter_2x_D(const double *sigma, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Gaussian_3D_D2_Filter_D(const double *sigma, const int *dim, DMatrix *filter) VQ_NOEXCEPT;
VQ_API DMatrix *Geo3d_Scalar_Field_To_Filter_D(const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API DMatrix *Filter_Stack_D(const Stack *stack, const DMatrix *filter, DMatrix *out) VQ_NOEXCEPT;
VQ_API DMatrix *Filter_Image_D(Image *image, const DMatrix *filter, DMatrix *out) VQ_NOEXCEPT;
VQ_API DMatrix *Filter_Stack_Fast_D(const Stack *stack, const DMatrix *filter, DMatrix *out, int pad) VQ_NOEXCEPT;
VQ_API DMatrix *Filter_Stack_Slice_D(const Stack *stack, const DMatrix *filter, DMatrix *out) VQ_NOEXCEPT;
VQ_API DMatrix *Filter_Stack_Block_D(const Stack *stack, const DMatrix *filter, DMatrix *out) VQ_NOEXCEPT;
VQ_API void Correct_Filter_Stack_D(DMatrix *filter, DMatrix *stack) VQ_NOEXCEPT;
VQ_API DMatrix *Smooth_Stack_Fast_D(const Stack *stack, int wx, int wy, int wz, DMatrix *out) VQ_NOEXCEPT;
VQ_API double *Get_Double_Array_Pad(Stack *stack) VQ_NOEXCEPT;
VQ_API fftw_complex *Image_FFT_D(Image *image) VQ_NOEXCEPT;
VQ_API double *Image_IFFT_D(fftw_complex *fimage, int width, int height) VQ_NOEXCEPT;
VQ_API fftw_complex *Stack_FFT_D(Stack *stack) VQ_NOEXCEPT;
VQ_API double *Stack_IFFT_D(fftw_complex *fstack, int width, int height, int depth) VQ_NOEXCEPT;
VQ_API double *Convolve_Image_D(Image *image1, Image *image2, int reflect) VQ_NOEXCEPT;
VQ_API double *Correlate_Image_D(Image *image1, Image *image2) VQ_NOEXCEPT;
VQ_API double *Cumsum_Image_D(const Image *image) VQ_NOEXCEPT;
VQ_API double *Normcorr_Image_D(Image *image1, Image *image2) VQ_NOEXCEPT;

/* Hessian features: the double twins of El_Stack_F, El_Stack_L_F, Stack_Line_Paint_F and
   Stack_Pixel_Feature_F (vq_fimage_lib.h), with the same steps, mends and failures in double. */
VQ_API DMatrix *El_Stack_D(const Stack *stack, const double scale[3], DMatrix *result) VQ_NOEXCEPT;
VQ_API DMatrix *El_Stack_L_D(const Stack *stack, const double scale[3], DMatrix *out) VQ_NOEXCEPT;
VQ_API Stack *Stack_Line_Paint_D(const Stack *stack, double *sigma, int option) VQ_NOEXCEPT;
VQ_API DMatrix *Stack_Pixel_Feature_D(const Stack *stack, const double scale[3], const Object_3d *pts,
                                      DMatrix *result) VQ_NOEXCEPT;

/* Messages name the double member ("Unmatched stack size in Convolve_Stack_D\n",
   "Correlate_Stack_Part_D: Invalid box.", "Normcorr_Stack_Part_D: Invalid box."). */
VQ_API double *Convolve_Stack_D(Stack *stack1, Stack *stack2, int reflect) VQ_NOEXCEPT;
VQ_API double *Correlate_Padstack_D(Stack *stack1, Stack *stack2) VQ_NOEXCEPT;
VQ_API double *Correlate_Stack_Part_D(Stack *stack1, Stack *stack2, int *start, int *end) VQ_NOEXCEPT;
VQ_API DMatrix *Normcorr_Stack_D(Stack *stack1, Stack *stack2, int std, double *max_corr) VQ_NOEXCEPT;
VQ_API DMatrix *Normcorr_Stack_White_D(Stack *stack1, Stack *stack2, int std, double *max_corr) VQ_NOEXCEPT;
VQ_API DMatrix *Normcorr_Stack_Part_D(Stack *stack1, Stack *stack2, int std, int *start, int *end) VQ_NOEXCEPT;
VQ_API double Align_Stack_D(Stack *stack1, Stack *stack2, int *offset, double *unnorm_maxcorr) VQ_NOEXCEPT;
VQ_API double Align_Stack_C_D(Stack *stack1, Stack *stack2, const int *config, int *offset,
                              double *unnorm_maxcorr) VQ_NOEXCEPT;
VQ_API double Align_Stack_MR_D(Stack *stack1, Stack *stack2, int *intv, int fine, const int *config, int *offset,
                               double *unnorm_maxcorr) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
