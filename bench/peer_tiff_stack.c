/* The writing peer of bench_tiff: libtiff writing a stack as one uncompressed strip per
   directory with TIFFWriteEncodedStrip, as Write_Stack lays it out. */
#include <stddef.h>
#include <stdint.h>

#include <tiffio.h>

/* 0 when every plane was written, else 1. */
int peer_tiff_write_stack(const char *path, const unsigned char *voxels, int width, int height, int depth, int bytes)
{
  TIFF *tif = TIFFOpen(path, "w");
  if (tif == NULL) {
    return 1;
  }
  const size_t plane = (size_t)width * (size_t)height * (size_t)bytes;
  int status = 0;
  for (int z = 0; z < depth && status == 0; ++z) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)(8 * bytes));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (TIFFWriteEncodedStrip(tif, 0, (void *)(voxels + (size_t)z * plane), (tmsize_t)plane) < 0 ||
        !TIFFWriteDirectory(tif)) {
      status = 1;
    }
  }
  TIFFClose(tif);
  return status;
}
