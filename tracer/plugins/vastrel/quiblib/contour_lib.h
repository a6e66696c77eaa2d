/* Contours of regions of GREY and GREY16 images: the outer boundary of a connected region, traced
   as a closed walk of pixels, and what follows from it (horizontal and vertical runs, bounding
   box, area, centres of mass). Regions are given by a seed and a comparison with a level, by a
   level set of the current component tree, or by a basin of a 2-D watershed.

   Directions of the walk: 0 down (+width), 1 right (+1), 2 up (-width), 3 left (-1). The walker
   keeps the outside of the region on its right hand, so an outline runs down the left side first.

   The module keeps the width, area and pixels of the image of the last Trace_Region, its run
   buffers and its extent record in file-static state and is not re-entrant. Refused inputs print
   one message on standard error and end the process with exit status 1. */
#ifndef CONTOUR_LIB_H
#define CONTOUR_LIB_H

#include "image_lib.h"
#include "level_set.h"
#include "vq_common.h"
#include "water_shed.h"

VQ_EXTERN_C_BEGIN

/* The closed boundary walk of a region. tour holds length pixel indices (y*width + x): the start
   pixel, then every pixel the walker steps onto, ending with the start pixel again when length
   > 1; a region of one pixel has length 1. boundary is 1 when a 4-connected trace passes a pixel
   of the first or last row or column, else 0 (it stays 0 for 8-connected traces). */
typedef struct Contour {
  int length;
  int boundary;
  int width;
  int iscon4;
  int *tour;
} Contour;

/* How a pixel value compares with the level: value <= level, == level, >= level. Any other value
   acts as GE. */
typedef enum { LE = 0, EQ = 1, GE = 2 } Comparator;

typedef struct Contour_Extent {
  int min_x;
  int max_x;
  int min_y;
  int max_y;
} Contour_Extent;

/* The outline of the connected region (4-connected when iscon4 is non-zero, else 8-connected) of
   pixels whose value compares true with level, traced from seed: the start is the leftmost pixel
   of seed's horizontal stretch of such pixels. When the pixel left of the start lies in a hole of
   the region, the walk goes round that hole instead, and the runs of the contour fill the hole.
   A new pooled contour; the caller releases it with Free_Contour or Kill_Contour. The image
   becomes the one that Contour_Bright_Center_Of_Mass reads. Tours are sized by a module estimate
   that only grows: a trace longer than it raises it to 1.2 times its length plus 100 entries, so
   that pooled contours serve later traces of similar regions.
   An image that is null or neither GREY nor GREY16: "Image is not GREY or GREY16
   (Trace_Region)\n", exit status 1. An image of 2^31 pixels or more, or a walk as long, whose
   indices a tour cannot hold: "Image is too large (Trace_Region)\n", exit status 1.
   Mended: a seed outside the image ends the process with "Seed is not in the image
   (Trace_Region)\n" (status 1) instead of being read; a start pixel that fails the comparison (a
   failing seed whose left neighbour fails too) gives the one-pixel contour of that pixel, where
   the walk would circle a neighbouring region for ever. */
VQ_API Contour *Trace_Region(Image *image, int seed, Comparator cmprsn, int level, int iscon4) VQ_NOEXCEPT;

/* The outline of level set rgn of the current component tree: Trace_Region on the tree's image
   from the set's leftmost pixel with GE and the set's level, in the tree's connectivity.
   Mended: with no current tree, or a current tree built from a stack, "Image is not GREY or
   GREY16 (Trace_Region)\n" and exit status 1, where the absent image would be read. */
VQ_API Contour *Trace_Level_Set(Level_Set *rgn) VQ_NOEXCEPT;

/* The outline of basin cb (0-based) of w: Trace_Region on w's label image from the basin's seed
   with EQ and the seed's colour, in w's connectivity. Touching basins never share a colour, so
   this is the basin's own outline. Mended: a basin whose seed lies outside the label image (a
   cluster of Merge_2D_Watershed that no basin names: seed = area, size 0) gives an empty contour,
   length 0, where Trace_Region would end the process; its runs and area are empty. */
VQ_API Contour *Trace_Watershed(Watershed_2D *w, int cb) VQ_NOEXCEPT;

/* The bounding box of cont's pixels. Returns the module's record, overwritten by the next call. */
VQ_API Contour_Extent *Contour_Get_Extent(Contour *cont) VQ_NOEXCEPT;

/* The horizontal runs filling trace's outline (holes included), from the boundary walk alone:
   entries 2k and 2k+1 are the first pixel index and one past the last of a run, in increasing
   order; *pren receives the number of entries (always even). Returns the module's run buffer,
   valid until the next Raster_Scan. The buffer only grows: to 1.2 times the tour's length plus
   1000 entries when the tour does not fit, and further whenever a walk emits more.
   Run ends of odd count: "Quib's Contours: Raster has odd length!\n", exit status 1. Mended: a
   tour with an entry that no step reaches ends the same way, where the replay would turn for
   ever. */
VQ_API int *Raster_Scan(Contour *trace, int *pren) VQ_NOEXCEPT;

/* The same for vertical runs, in transposed indices x*height + y (height: the image's height);
   its own buffer, valid until the next Yaster_Scan. Fails as Raster_Scan. */
VQ_API int *Yaster_Scan(Contour *trace, int *pren, int height) VQ_NOEXCEPT;

/* The number of pixels inside cont's outline (holes included). Overwrites Raster_Scan's buffer. */
VQ_API int Contour_Area(Contour *cont) VQ_NOEXCEPT;

/* The index Y*width + X of the centroid of the pixels inside cont's outline, X and Y the
   centroid's coordinates plus 0.5, truncated; -1 for a contour without runs. Overwrites
   Raster_Scan's buffer. */
VQ_API int Contour_Center_Of_Mass(Contour *cont) VQ_NOEXCEPT;

/* The same over the pixels inside whose value in the image of the last Trace_Region is >= c;
   -1 when there is none. Overwrites Raster_Scan's buffer. Mended: pixels beyond that image (of a
   contour traced on a larger one) count as below c rather than being read. */
VQ_API int Contour_Bright_Center_Of_Mass(Contour *cont, int c) VQ_NOEXCEPT;

/* Pooled records. Copy: a new contour with the same fields and length tour entries. Pack: shrinks
   the tour to length entries (releases it when length is 0). Free returns the contour to the
   pool with its tour, Kill releases both. Reset releases the pooled contours and forgets the
   tour size estimate. Usage counts contours in use. */
VQ_API Contour *Copy_Contour(Contour *cont) VQ_NOEXCEPT;
VQ_API void Pack_Contour(Contour *cont) VQ_NOEXCEPT;
VQ_API void Free_Contour(Contour *cont) VQ_NOEXCEPT;
VQ_API void Kill_Contour(Contour *cont) VQ_NOEXCEPT;
VQ_API void Reset_Contour(void) VQ_NOEXCEPT;
VQ_API int Contour_Usage(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
