/* The peer of bench_tiff_codec: libtiff reading every strip of every directory of a file with
   TIFFReadEncodedStrip, each decoded into its place in one buffer (plane after plane). */
#include <stddef.h>
#include <stdint.h>

#include <tiffio.h>

static void quiet(const char *module, const char *fmt, va_list ap)
{
  (void)module;
  (void)fmt;
  (void)ap;
}

/* 0 when every strip of every directory decoded into `buffer` (`size` bytes), else 1. */
int peer_tiff_read_all(const char *path, unsigned char *buffer, size_t size)
{
  TIFFSetWarningHandler(quiet);
  TIFF *tif = TIFFOpen(path, "r");
  if (tif == NULL) {
    return 1;
  }
  size_t at = 0;
  int status = 0;
  do {
    const tstrip_t n = TIFFNumberOfStrips(tif);
    const tmsize_t strip = TIFFStripSize(tif);
    for (tstrip_t s = 0; s < n && status == 0; ++s) {
      const size_t left = size - at;
      const tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer + at, (tmsize_t)strip < (tmsize_t)left ? strip : (tmsize_t)left);
      if (got < 0) {
        status = 1;
      } else {
        at += (size_t)got;
      }
    }
  } while (status == 0 && TIFFReadDirectory(tif));
  TIFFClose(tif);
  return status;
}
