/* Drawing into 2-D canvases with paint brushes. A brush is a pixel operation and a colour; every
   shape or region is reduced to pixel indices (y*width + x), each handed to the painter of the
   brush's operation and the canvas kind.

   Canvases are GREY, GREY16, COLOR or FLOAT32 images. Brush components are on a 0..1 scale for
   the integer kinds (red*255 for GREY, red*65535 for GREY16, each component*255 for COLOR,
   truncated) and are the value itself (red) on FLOAT32. Painting pixel v with value c:
     SET v = c; ADD v + c, saturating at 255 or 65535; SUB v - c, floored at 0;
     MUL (int)(v * factor) keeping the low 8 or 16 bits (200 * 2 gives 144 on GREY), the factor
     being the float component itself; MAX and MIN the larger and smaller of v and c.
   FLOAT32 canvases add, subtract, multiply and compare in float without limits. On COLOR
   canvases each channel (bytes 3p, 3p+1, 3p+2) is painted apart, and a channel whose integer
   value (the float factor for MUL) is negative is left alone. On every other kind a negative red
   paints nothing: every drawing call returns at once, after the level-set and basin drawings
   have looked up and traced their region. Values beyond the range of int saturate when
   truncated, and NaN gives 0.

   Mended: every shape is clipped to the canvas by its coordinates: a point, line pixel, cross
   arm, disc row or rectangle part outside the canvas is not painted, whatever the centre or ends,
   where the plain index arithmetic would wrap into the neighbouring row or write past the canvas.
   A canvas of another kind than the four above, or an operation outside SET..MIN, is painted
   nothing, where the painter table would be read past its end or paint through the view of an
   earlier canvas.

   The brush values and the canvas views are file-static: drawing is not re-entrant. The painter
   set-up and the painters are steps of each drawing call and stay private: a painter writes its
   pixel unchecked, through state that the next call replaces. */
#ifndef DRAW_LIB_H
#define DRAW_LIB_H

#include "contour_lib.h"
#include "image_lib.h"
#include "level_set.h"
#include "vq_common.h"
#include "water_shed.h"

VQ_EXTERN_C_BEGIN

typedef enum { SET = 0, ADD = 1, SUB = 2, MUL = 3, MAX = 4, MIN = 5 } Pixel_Op;

typedef struct Paint_Brush {
  Pixel_Op op;
  float red;
  float green;
  float blue;
} Paint_Brush;

/* Pixel x + y*width. Mended: a point outside the canvas is not painted, where its index would
   wrap into another row or leave the canvas. */
VQ_API void Draw_Point(int x, int y, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* A vertical arm over rows y-a..y+a of column x, then a horizontal arm over columns x-a..x+a of
   row y; the centre is painted twice. Mended: only the arms' pixels inside the canvas are
   painted, also for a centre outside it, where the vertical arm was clipped by index alone. */
VQ_API void Draw_Cross(int x, int y, int a, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The filled disc of radius r: the pixels (x+dx, y+dy) with dx*dx + dy*dy <= r*r. Radius 0 is
   the centre pixel; a negative radius paints nothing. Mended: only its pixels inside the canvas
   are painted, also for a centre outside it, where rows were clipped by index alone. */
VQ_API void Draw_Circle(int x, int y, int r, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The digital line from (x0, y0) to (x1, y1), both ends included, by Bresenham steps with
   symmetric error terms: a line and its reverse paint the same pixels. Mended: only its pixels
   inside the canvas are painted, whatever the ends, where they would be painted by index. The
   walk starts and stops at the canvas's edge, so far-off ends cost no more than ends inside. */
VQ_API void Draw_Line(int x0, int y0, int x1, int y1, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The w x h rectangle with top-left corner (x, y), in raster order; any position and size. */
VQ_API void Draw_Rectangle(int x, int y, int w, int h, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* Every pixel of the canvas. */
VQ_API void Draw_Image(Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* For a contour traced on an image of the canvas's size: its boundary pixels (tour entries 1 ..
   length-1, so a one-pixel contour paints nothing), its inside (the runs of Raster_Scan, which
   they overwrite), or everything else. Mended: on a smaller canvas only the indices inside it are
   painted. A contour of length 0 encloses nothing: its outside is the whole canvas. */
VQ_API void Draw_Contour_Outline(Contour *cont, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Contour_Interior(Contour *cont, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Contour_Exterior(Contour *cont, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The same for level set r of the current component tree, traced with Trace_Level_Set whatever
   the brush (so it ends the process when the tree has no image) and released afterwards. */
VQ_API void Draw_Level_Set_Outline(Level_Set *r, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Level_Set_Interior(Level_Set *r, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Level_Set_Exterior(Level_Set *r, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The same for basin cb (0-based) of w, traced with Trace_Watershed whatever the brush. Mended: a
   basin without pixels (an unused cluster of a merge) paints nothing, its outside included, as
   Draw_Watershed paints nothing for it, where its trace would end the process. */
VQ_API void Draw_Watershed_Outline(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Watershed_Interior(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;
VQ_API void Draw_Watershed_Exterior(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* Paints seed and the pixels connected to it (4-connected when iscon4 is non-zero, else
   8-connected) whose source value compares true with level (LE, EQ, GE; any other value acts as
   GE); the seed is painted even when it fails the comparison, and a seed outside the canvas
   paints nothing. A canvas and source of different widths or heights: "Canvas and source do not
   have the same dimensions! (Draw_Region)\n", exit status 1. A source that is neither GREY nor
   GREY16: "Image is not GREY or GREY16 (Trace_Region)\n", exit status 1. Mended: a null source
   ends the process the same way rather than being read. */
VQ_API void Draw_Region(Paint_Brush *brush, Image *canvas, Image *source, int seed, Comparator cmprsn, int level,
                        int iscon4) VQ_NOEXCEPT;

/* Paints basin cb (0-based) of w: the region of equal colour around the basin's seed in w's
   label image, in w's connectivity; a basin whose seed lies outside the image (an unused cluster
   of a merge) paints nothing. A canvas of another size than the label image ends the process as
   Draw_Region does. */
VQ_API void Draw_Watershed(Watershed_2D *w, int cb, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* Paints level set r of the current component tree: Draw_Region on the tree's image from the
   set's leftmost pixel with GE and the set's level, in the tree's connectivity. Mended: with no
   current tree (whatever the brush), or a current tree built from a stack and a brush that
   paints, "Image is not GREY or GREY16 (Trace_Region)\n" and exit status 1, where the absent
   tree or image would be read. */
VQ_API void Draw_Level_Set(Level_Set *r, Paint_Brush *brush, Image *canvas) VQ_NOEXCEPT;

/* The comparisons of the region drawings, for fill_region and flood_canvas: whether pixel p of
   the source of the last Draw_Region (its 8- or 16-bit value) or Draw_Watershed (the label
   image) is <=, == or >= that call's level (the seed's colour for Draw_Watershed). A drawing
   whose brush paints nothing leaves the source and level as they were; the source must still
   exist. Mended: 0 for an index outside that source, or before any region drawing, where the
   pixel would be read past the source or through a null view. */
VQ_API int is_le(int p) VQ_NOEXCEPT;
VQ_API int is_eq(int p) VQ_NOEXCEPT;
VQ_API int is_ge(int p) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
