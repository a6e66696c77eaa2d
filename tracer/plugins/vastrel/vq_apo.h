/* APO marker lists, distances of points and puncta to an SWC tree (each edge a frustum of a cone
   between a node and its parent), reading a box of a raw stack file, and labelling the voxels of
   one SWC edge. Text is written and read in the C locale whatever locale the host has set. */
#ifndef VQ_APO_H
#define VQ_APO_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_swc_node.h"
#include "vq_swc_tree.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int no;
  char name[50];
  char comment[50];
  double maxintensity;
  double intensity;
  double x;
  double y;
  double z;
  double sdev;
  double volsize;
  double mass;
  double r; /* derived on reading: the radius of a sphere of volume volsize */
  char colorr[50];
  char colorg[50];
  char colorb[50];
} Apo_Node;

/* One APO line: "%d,%s,%s,%s,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%s,%s,%s,%s,%s,%s\n"
   with no, an empty field, name, comment, z, x, y, maxintensity, intensity, sdev, volsize, mass,
   three empty fields and the three colour texts. */
VQ_API void Apo_Node_Fprint(FILE *fp, const Apo_Node *apo) VQ_NOEXCEPT;

/* One marker line: "%5.3f,%5.3f,%5.3f,%5.3f,1,,,255,146,0\n" with x, y, z and r. */
VQ_API void Apo_Marker_Fprint(FILE *fp, const Apo_Node *apo) VQ_NOEXCEPT;

/* A new array (malloc; the caller frees it) of the records of an APO file, their number in *napo.
   A line counts when it has fields 3 to 12 and, if it has a field 16, also 17 and 18; other lines
   are passed over. no is the integer at the line's start, r = cbrt(3 volsize / (4 pi)); without
   field 16 the colour texts are empty. Texts longer than 49 bytes are cut to 49, where they used
   to overrun the record. A file that cannot be opened ends the process (Guarded_Fopen, label
   "Read_Apo_File"). */
VQ_API Apo_Node *Read_Apo_File(const char *file_path, int *napo) VQ_NOEXCEPT;

/* The signed distance from (x, y, z) to the surface of the frustum between tn (radius d) and its
   parent ptn, z differences multiplied by zscale; negative inside. A node on its parent (no axis)
   gives the distance to the centre minus the larger radius, where it used to divide by zero. A
   squared distance to the axis that rounding makes negative counts as 0, so no NaN comes out. */
VQ_API double Point_Frustum_Cone_Distance(double x, double y, double z, const Swc_Node *tn, const Swc_Node *ptn,
                                          double zscale) VQ_NOEXCEPT;

/* The smallest frustum distance over the edges (node, parent) of the tree, virtual and root nodes
   giving no edge; the largest double when the tree has no edge. refNode (may be null) receives
   the child node of that edge, null when there is none. */
VQ_API double Point_Tree_Distance(double x, double y, double z, Swc_Tree *tree, double zScale,
                                  Swc_Tree_Node **refNode) VQ_NOEXCEPT;

/* As Point_Tree_Distance with zscale = pixelperumxy / pixelperumz, also passing over nodes of SWC
   type 1 and nodes whose centre lies more than 1000 beyond their radius from (x, y, z). With
   bmask non-zero only distances below maskextendbyum x pixelperumxy + r count. The largest double
   when nothing counts. */
VQ_API double Puncta_Tree_Distance(double x, double y, double z, double r, Swc_Tree *tree, double pixelperumxy,
                                   double pixelperumz, int bmask, double maskextendbyum,
                                   Swc_Tree_Node **refNode) VQ_NOEXCEPT;

/* A new stack (Kill_Stack) of the box [left, right] x [up, down] x [zup, zdown] (bounds inclusive)
   of channel (1-based) of a raw stack file, read without loading the rest; its kind is the file's
   voxel size. The header's sizes are taken as four uint16, or as four int32 when one of those is
   zero (voxels from byte 35 or 43), in the machine's byte order. Prints "x:%zd y:%zd z:%zd c:%zd
   sizepixel:%zd\n" and "%d %d %d %d %d %d\n" (the box) to standard output. A file that cannot be
   opened ends the process (Guarded_Fopen). The magic, a box inside the stored sizes, the channel
   in 1..c and every seek and read are checked, where the file used to be trusted: otherwise it
   prints "Read_Part_Raw_Stack: %s\n" with the reason, warns ERROR_IO_FORMAT and returns null. */
VQ_API Stack *Read_Part_Raw_Stack(const char *stackfilename, int left, int right, int up, int down, int zup,
                                  int zdown, int channel) VQ_NOEXCEPT;

/* Sets to value (cast to the voxel kind; the red byte of COLOR) every voxel of stack whose centre
   lies inside the frustum between node and its parent pnode (Point_Frustum_Cone_Distance < 0
   with zscale). Nodes whose radii or positions are not numbers label nothing, where the scanned
   box used to be taken from them unchecked. */
VQ_API void Label_Swc_Seg_In_Stack(Stack *stack, const Swc_Node *node, const Swc_Node *pnode, double zscale,
                                   int value) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
