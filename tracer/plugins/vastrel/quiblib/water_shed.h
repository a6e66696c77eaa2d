/* Watersheds of GREY and GREY16 images and stacks: catchment basins flooded from the regional
   minima, their colouring, the 2-D basin adjacency graph with dam heights, its agglomeration and
   the rebuild of a coarser watershed from a clustering of its basins, and two region floods used
   by the drawing module.

   The module keeps its geometry, neighbour offsets and scratch buffers in file-static state and
   is not re-entrant. Refused inputs print one message on standard error and end the process with
   exit status 1. */
#ifndef WATER_SHED_H
#define WATER_SHED_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* A catchment basin: seed is the raster index (y*width + x) of its first pixel in raster order,
   first the index in edges of its first dam, depth its lowest value, size its pixel count. */
typedef struct Basin {
  int seed;
  int first;
  int depth;
  int size;
} Basin;

/* One directed edge of the basin adjacency graph: the 0-based neighbouring basin and the height
   of the dam between the two (the least max(value(p), value(q)) over touching pixels p, q). */
typedef struct Dam {
  int head;
  int height;
} Dam;

/* iscon4: non-zero for 4-connectivity, 0 for 8. labels: a GREY image of basin colours
   1..nlabels (touching basins never share one). verts: nbasins records and a sentinel whose
   first is the number of dams. edges: the dams of basin i are edges[verts[i].first] up to
   edges[verts[i+1].first]; every touching pair is stored once in each basin's list. */
typedef struct Watershed_2D {
  int iscon4;
  int nlabels;
  Image *labels;
  int nbasins;
  Basin *verts;
  Dam *edges;
} Watershed_2D;

/* labels: a GREY stack of basin colours 1..nlabels. seeds[b], b = 1..nbasins, is the raster
   index plus one of basin b's first voxel (seeds[0] is 0). iscon6: non-zero for 6-connectivity,
   0 for 26. */
typedef struct Watershed_3D {
  int nlabels;
  Stack *labels;
  int nbasins;
  int *seeds;
  int iscon6;
} Watershed_3D;

/* The watershed of a GREY or GREY16 image, basins numbered in the raster order of their minima;
   a pixel of a ridge between basins joins the basin of its lowest labelled neighbour (the first in
   neighbour order on equal values). The caller releases the result with Kill_Watershed_2D or
   Free_Watershed_2D. Writes the colour rendering (Color_Watersheds) to "watershed.tif" in the
   working directory.
   When a basin would need a 256th colour it prints "Warning: More than 255 colors needed to label
   watershed" and "         Returning NULL result" on standard error and returns NULL, writing no
   file; the partial result is released and the module's buffers are left clean.
   COLOR, FLOAT32 and FLOAT64 images: "Build_2D_Watershed: Cannot apply to non-greyscale images",
   exit status 1 (FLOAT64 is refused rather than read as 16-bit values). An empty image, or one of
   more than 2^31 - 1 pixels: "Build_2D_Watershed: Empty image" / "... Image is too large", exit
   status 1. */
VQ_API Watershed_2D *Build_2D_Watershed(Image *frame, int iscon4) VQ_NOEXCEPT;

/* The watershed of a GREY or GREY16 stack with 6- (iscon6 non-zero) or 26-connectivity; ridge
   voxels join the basin of their last labelled neighbour in neighbour order. No dams. Writes a
   COLOR stack to "watershed.tif", each voxel coloured by its basin number. NULL after the same
   warning as Build_2D_Watershed. COLOR or FLOAT32 stacks: "Build_3D_Watershed: Cannot apply to
   COLOR images" / "... FLOAT32 images", exit status 1; FLOAT64 is refused the same way ("...
   FLOAT64 images"); an empty stack or more than 2^31 - 1 voxels: "Build_3D_Watershed: Empty
   stack" / "... Stack is too large". */
VQ_API Watershed_3D *Build_3D_Watershed(Stack *frame, int iscon6) VQ_NOEXCEPT;

/* Merges basins in order of increasing dam height (equal heights in the order of the dam lists):
   for each dam whose basins are still in different clusters, handler(record of cluster a, height,
   record of cluster b) is called, a being the cluster of the lower-numbered basin, with records
   at base + size*root in the caller's array of nbasins records; a non-zero answer merges b into
   a (a stays the cluster's root). Returns an array of nbasins cluster numbers 0..n-1, clusters
   numbered in increasing order of their root basins, and stores n in *newcbs. The array belongs
   to the module, has room for the 2*nbasins + 2 entries that Merge_2D_Watershed needs, and holds
   until the next Collapse_2D_Watershed or Reset_Watershed_2D. Reorders the dams within each
   basin's list (higher-numbered neighbours first, in increasing order) but keeps them all.
   NULL, *newcbs untouched, when the watershed has fewer than two basins. */
VQ_API int *Collapse_2D_Watershed(Watershed_2D *shed, void *base, int size, int (*handler)(void *a, int height, void *b),
                                  int *newcbs) VQ_NOEXCEPT;

/* A new watershed whose basins are the cbasins clusters that labels names (labels[b] is the
   cluster 0..cbasins-1 of basin b): a cluster's pixels are those of its member basins, its seed
   their first pixel, its size and depth their sum and least depth, and two clusters touch where
   members do, the dam height being the least between their members. Colours are given anew,
   first fit in cluster order. labels must have room for 2*nbasins + 2 ints (the caller sizes it;
   Collapse_2D_Watershed's result has the room): entry nbasins is set to cbasins and the entries
   after it are scratch. The caller releases the result as a built one; shed is left unchanged.
   A cluster that no basin names has no pixels: size 0, seed the image's area, depth -1; as a
   member of a later merge it adds nothing to its cluster's depth.
   A cluster of basins that do not touch is a basin in pieces, and Trace_Watershed and the basin
   drawings see only the piece around its seed. The result remembers the other pieces (a pixel
   of each) until it is freed or killed, for as long as its label image is the one painted and
   holds the pixels it was painted with (replaced, or written in, it has lost them);
   Copy_Watershed_2D hands them to the copy.
   Mended: the label image is cleared, then each pixel of a basin of shed is given the colour of
   the basin's cluster: the region of the basin's colour around its seed (what Draw_Watershed
   paints) and the pieces that shed remembers. Merging a merged watershed so paints its basins in
   pieces whole, where only the piece around the seed was painted and the other pixels kept what
   the pooled image held; a pixel that no basin reaches (a lost piece) is 0. Merging leaves the
   drawing module's brush and source as they were.
   NULL after the warning of Build_2D_Watershed when a cluster would need a 256th colour.
   Mended: NULL without a message, before anything is built or written, when cbasins < 1 or an
   entry labels[0..nbasins-1] lies outside 0..cbasins-1, where the grouping would write outside
   its arrays. */
VQ_API Watershed_2D *Merge_2D_Watershed(Watershed_2D *shed, int *labels, int cbasins) VQ_NOEXCEPT;

/* A new COLOR image of shed's label size: palette entry (colour - 1) mod 8 of red, green,
   yellow, cyan, orange, (255, 65, 127), blue, magenta, each channel (entry >> 2) + 3*(g >> 2),
   g the source's byte (GREY) or 16-bit value >> 8 (other kinds). A pixel of colour 0 prints
   "Unassigned pix" on standard output and is left black. A source whose size differs from the
   label image's: "Color_Watersheds: Source and watershed sizes differ", exit status 1. */
VQ_API Image *Color_Watersheds(Watershed_2D *shed, Image *source) VQ_NOEXCEPT;

/* Calls painter once on each pixel of the connected region (4- or 8-connected) that holds seed
   and whose other pixels p give value(p) != 0, breadth-first from the seed. A seed outside the
   canvas paints nothing. */
VQ_API void fill_region(Image *canvas, int iscon4, int seed, int (*value)(int p), void (*painter)(int p)) VQ_NOEXCEPT;

/* For every connected region of pixels with value(p) != 0, in raster order of their first
   pixels: evaluate on each pixel (breadth-first from the first), then accept(); afterwards
   painter on every pixel of each region whose accept() was non-zero. */
VQ_API void flood_canvas(Image *canvas, int iscon4, int (*value)(int p), void (*painter)(int p), void (*evaluate)(int p),
                         int (*accept)(void)) VQ_NOEXCEPT;

/* Pooled records: Copy is deep (arrays and label image), Pack shrinks the arrays to their needed
   sizes, Free returns the record to the pool (its label image to the image or stack pool), Kill
   releases everything, Reset releases the pooled records (Reset_Watershed_2D also the module's
   buffers), Usage counts records in use. */
VQ_API Watershed_2D *Copy_Watershed_2D(Watershed_2D *shed) VQ_NOEXCEPT;
VQ_API void Pack_Watershed_2D(Watershed_2D *shed) VQ_NOEXCEPT;
VQ_API void Free_Watershed_2D(Watershed_2D *shed) VQ_NOEXCEPT;
VQ_API void Kill_Watershed_2D(Watershed_2D *shed) VQ_NOEXCEPT;
VQ_API void Reset_Watershed_2D(void) VQ_NOEXCEPT;
VQ_API int Watershed_2D_Usage(void) VQ_NOEXCEPT;

VQ_API Watershed_3D *Copy_Watershed_3D(Watershed_3D *shed) VQ_NOEXCEPT;
VQ_API void Pack_Watershed_3D(Watershed_3D *shed) VQ_NOEXCEPT;
VQ_API void Free_Watershed_3D(Watershed_3D *shed) VQ_NOEXCEPT;
VQ_API void Kill_Watershed_3D(Watershed_3D *shed) VQ_NOEXCEPT;
VQ_API void Reset_Watershed_3D(void) VQ_NOEXCEPT;
VQ_API int Watershed_3D_Usage(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
