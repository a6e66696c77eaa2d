/* Region records, prologs and neuron-mask files (".nsp"): the result of a segmentation made
   elsewhere, a prolog naming the stacks and the 8-bit signal file it came from with per-channel
   statistics, then neurons stored as raster runs with a colour per channel, a cluster and a status.
   Also totals, centroids and merging of voxel-object lists.

   Files are native-endian records without padding between fields. Every reader checks the counts
   and sizes it reads against the bytes the file still holds before allocating; allocation
   failures end the process (guarded allocation), except for the label stack of Neuron_To_Stack. */
#ifndef VQ_REGION_H
#define VQ_REGION_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_color.h"
#include "vq_common.h"
#include "vq_mc_stack.h"
#include "vq_object_3d_list.h"

VQ_EXTERN_C_BEGIN

typedef vq_int64 corvex_Size_Type;
typedef vq_int64 corvex_Indx_Type;
typedef vq_int32 corvex_Dimn_Type;
typedef int corvex_boolean;
typedef char corvex_string[500];

/* A region: rastlen/2 runs (first, last) of linear voxel indices x + width*(y + height*z), both
   included, in raster[0 .. rastlen-1], then surflen - rastlen surface indices. ishole holds one
   flag per run, dims the ndims sizes (width, height, depth). All arrays are owned. */
typedef struct {
  corvex_Size_Type rastlen;
  corvex_Indx_Type *raster;
  corvex_Size_Type surflen;
  corvex_boolean iscon2n;
  corvex_Dimn_Type ndims;
  corvex_Dimn_Type *dims;
  vq_uint8 *ishole;
  corvex_Size_Type area;
} corvex_Region;

typedef corvex_Region RasterCon;

/* The parameters of a segmentation and its sources: nstacks names of 500 bytes in ifiles with
   the eliminated channel of each in echans, the signal file vfile, and numchans means and
   standard deviations. Arrays are owned. */
typedef struct {
  double cthresh;
  double ethresh;
  int sthresh;
  int nstacks;
  int numchans;
  corvex_string *ifiles;
  int *echans;
  corvex_string vfile;
  double *means;
  double *sdevs;
} corvex_Prolog;

/* numneu regions (owned), numneu x numchans colours (neuron after neuron), a cluster and a status
   per neuron. */
typedef struct {
  int numneu;
  RasterCon **neuron;
  int *color;
  int *cluster;
  int *status;
} Neurons;

/* ---- Regions -------------------------------------------------------------------------------- */

/* Reads a region record (the magic "Region", a 56-byte head whose three pointer fields are
   ignored, then surflen int64 entries, rastlen/2 hole flags and ndims int32 sizes) at the
   stream's position; a new region released with Kill_Region, or NULL (nothing printed) for
   another magic or a short record.
   Beyond the plain format: also NULL unless 0 <= rastlen <= surflen, rastlen is even,
   1 <= ndims <= 3, every size is at least 1, each run has first <= last < the product of the
   sizes, and the arrays lie in the file; nothing is allocated for sizes the file cannot hold. */
VQ_API RasterCon *Read_Region(FILE *input) VQ_NOEXCEPT;

/* Writes the record as Read_Region reads it, pointer fields 0. */
VQ_API void Write_Region(const RasterCon *region, FILE *output) VQ_NOEXCEPT;

/* Frees the arrays and the record; nothing for NULL. */
VQ_API void Kill_Region(RasterCon *region) VQ_NOEXCEPT;

/* "\nRegion [0..%llu..%llu] is2n = %d ndims = %d area = %llu\n", then "  r %llu %llu (%d)\n" per
   run and "  s %llu\n" per surface entry, on standard output. */
VQ_API void Print_Region(const RasterCon *region) VQ_NOEXCEPT;

VQ_API int Get_Region_Dimensionality(const RasterCon *region) VQ_NOEXCEPT;
VQ_API corvex_Dimn_Type *Get_Region_Dimensions(const RasterCon *region) VQ_NOEXCEPT;

/* width = dims[0]; height = dims[1] (1 below two dimensions); depth = dims[2] (1 below three). */
VQ_API void Region_Stack_Size(const RasterCon *region, int *width, int *height, int *depth) VQ_NOEXCEPT;

/* The number of run voxels: the sum of last - first + 1 over the runs. */
VQ_API vq_int64 Region_Size(const RasterCon *region) VQ_NOEXCEPT;

/* 1 when ndims and every size are equal, else 0. */
VQ_API int Region_Same_Dimensions(const RasterCon *r1, const RasterCon *r2) VQ_NOEXCEPT;

/* A new Object_3d (connectivity 0) with one voxel per run index, in run order. */
VQ_API Object_3d *Region_To_Object_3d(const RasterCon *region) VQ_NOEXCEPT;

/* out (or a new GREY stack of the region's size) zeroed, then every run voxel set to 1; NULL for
   a NULL region. Run voxels beyond the stack's voxels are skipped (each run clipped once). */
VQ_API Stack *Region_To_Stack(const RasterCon *region, Stack *out) VQ_NOEXCEPT;

/* Every run voxel of out gets label: its low byte in a GREY stack, 16 bits at the voxel's 16-bit
   index in a stack of any other kind. Nothing else changes.
   Beyond the plain rule: each run is clipped to the stack's voxels once before it is walked, and a
   run wholly outside is skipped, so the time follows the stack, not the sizes a file declares. */
VQ_API void Region_Label_Stack(const RasterCon *region, vq_uint16 label, Stack *out) VQ_NOEXCEPT;

/* Every run voxel of a COLOR canvas gets the three bytes (voxels beyond the canvas are skipped,
   each run clipped once); a canvas of another kind is left as it is. */
VQ_API void Region_Draw_Stack(const RasterCon *region, Stack *canvas, vq_uint8 r, vq_uint8 g, vq_uint8 b) VQ_NOEXCEPT;

/* The mean colour of the run voxels in a multichannel stack of at most three channels: channel c's
   mean over the run voxels (bytes for GREY, 16-bit values otherwise), all means scaled by 255 /
   the largest when that exceeds 255, r, g, b the rounded means of channels 0, 1, 2 (0 for channels
   the stack lacks). Run voxels beyond the stack's voxels are skipped; a region with none inside
   gives 0, 0, 0. */
VQ_API Rgb_Color Region_Average_Color(const RasterCon *region, const Mc_Stack *stack) VQ_NOEXCEPT;

/* A new one-plane Mc_Stack (Kill_Mc_Stack) of the stack's kind, width, height and channel count,
   zeroed, whose (x, y) holds per channel the largest value of the stack over the region's voxels
   (x, y, z), coordinates taken with the region's sizes. Voxels outside the stack are skipped. */
VQ_API Mc_Stack *Region_Mip(const RasterCon *region, const Mc_Stack *stack) VQ_NOEXCEPT;

/* Appends slave's runs after master's runs and slave's surface entries after master's, and
   slave's hole flags after master's own; nothing when slave is NULL or has no entries. master's
   ndims, dims, iscon2n and area are unchanged. */
VQ_API void Region_Merge(RasterCon *master, const RasterCon *slave) VQ_NOEXCEPT;
VQ_API void Region_Merge_M(RasterCon *master, RasterCon *const *slaves, int n) VQ_NOEXCEPT;

/* ---- Prologs -------------------------------------------------------------------------------- */

/* A new prolog with the two counts and room for nstacks names and channels and numchans
   statistics (contents unset); released with Kill_Prolog. */
VQ_API corvex_Prolog *Make_Prolog(int nstacks, int numchans) VQ_NOEXCEPT;
/* Numbers 0, arrays NULL, vfile empty. */
VQ_API void Default_Prolog(corvex_Prolog *prolog) VQ_NOEXCEPT;
VQ_API void Kill_Prolog(corvex_Prolog *prolog) VQ_NOEXCEPT;

/* Reads a prolog at the stream's position into prolog (a new one when NULL, made for the file's
   stack count and channelNumber channels). mode 1 reads everything; any other mode skips the
   fixed fields and names and appends the file's channelNumber statistics to prolog's own,
   numchans growing by channelNumber. A given prolog in mode 1 must have room for the file's
   stacks and channelNumber channels.
   Beyond the plain format: NULL (and a prolog made here released) when the record is short, a
   name is 500 bytes or longer, a count is negative, or a given prolog's stack count differs from
   the file's in mode 1. */
VQ_API corvex_Prolog *Read_Prolog(FILE *input, int channelNumber, int mode, corvex_Prolog *prolog) VQ_NOEXCEPT;

/* Writes the prolog: cthresh, ethresh, sthresh, nstacks, per stack the name's length, the name
   and the eliminated channel, the signal name's length and name, then numchans mean and sdev
   pairs. */
VQ_API void Write_Prolog(const corvex_Prolog *prolog, FILE *output) VQ_NOEXCEPT;

/* "\nParameters: c=%g e=%g s=%d\n", "Number of stacks: %d\n", "  %s: eliminated channel %d\n" per
   stack, "8-bit scaled image: %s\n", "Number of channels: %d\n", "  mean: %g; sdev: %g\n" per
   channel, on standard output in the C locale. */
VQ_API void Print_Prolog(const corvex_Prolog *prolog) VQ_NOEXCEPT;

/* ---- Neuron-mask files ---------------------------------------------------------------------- */

/* A new set of numneu neurons (no regions yet) and zeroed colours, clusters and statuses. */
VQ_API Neurons *Make_Neurons(int numneu, int numchan) VQ_NOEXCEPT;
/* Kills every region and frees the arrays and the record; nothing for NULL. */
VQ_API void Kill_Neurons(Neurons *neu) VQ_NOEXCEPT;

/* Reads a neuron-mask file of numchans channels (the count is not stored in the file; see
   Infer_Neuron_File_Channel_Number): the prolog, the 40-byte header, the regions, then colours,
   clusters and statuses. A file that does not open ends the process (Guarded_Fopen).
   Beyond the plain format: NULL for a prolog or header that does not read, a negative neuron
   count or one whose records cannot fit in the rest of the file, or a short tail; a region that
   does not read prints "Cannot read region %d of %s\n" (1-based) on standard error, and the set
   read so far is killed and NULL returned. */
VQ_API Neurons *Read_Neurons(const char *file_path, int numchans) VQ_NOEXCEPT;

/* Writes prolog, header, regions, numchan colours per neuron, clusters and statuses. A file that
   does not open prints "Cannont open %s to write" on standard error and writes nothing. */
VQ_API void Write_Neurons(const char *file_path, const Neurons *neu, const corvex_Prolog *prolog, int numchan) VQ_NOEXCEPT;

/* The channel count of a neuron-mask file: from the header of the signal file when it lies
   beside the mask file and its extension is "pbd", else from the distance between the prolog's
   signal name and the first "Region" magic, 16 bytes per channel after a 40-byte header. 0 when
   the file does not open ("Cannot open %s\n" on standard output), when the prolog is cut short,
   and when no region record follows or the distance is too short for one channel.
   Beyond the plain rule: a signal file that is not a readable regular file (a FIFO, a device) is
   not opened and counts as absent, so a FIFO named in the mask file is never waited on. */
VQ_API int Infer_Neuron_File_Channel_Number(const char *file_path) VQ_NOEXCEPT;

/* The most voxels a neuron-mask file may declare for its label stack (2^28: 512 MiB as GREY16,
   e.g. 1024 x 1024 x 256). */
#define VQ_NSP_MAX_VOXELS 268435456

/* out (or a new GREY16 stack of the first region's size) zeroed and neuron i labelled i + 1 (a
   voxel in two neurons keeps the later label, Region_Label_Stack); NULL for a NULL or empty set.
   Beyond the plain rule: the new stack's size comes from the file, so instead of ending the process
   a size of more than VQ_NSP_MAX_VOXELS voxels (or a negative one) prints "Neuron_To_Stack: a label
   stack of %d x %d x %d voxels is out of range (at most 268435456)\n", and a stack that cannot be
   allocated "Neuron_To_Stack: no memory for a label stack of %d x %d x %d voxels\n", on standard
   error, and both give NULL. A given out is used whatever its size. */
VQ_API Stack *Neuron_To_Stack(const Neurons *neu, Stack *out) VQ_NOEXCEPT;

/* A list with one node per neuron, in order, holding Region_To_Object_3d of its region; NULL for
   a NULL or empty set. Released with Kill_Object_3d_List. */
VQ_API Object_3d_List *Neuron_To_Object_3d(const Neurons *neu) VQ_NOEXCEPT;

/* The sum of Region_Size over the neurons. */
VQ_API vq_int64 Neuron_Size(const Neurons *neu) VQ_NOEXCEPT;

/* "%d neurons:\n", then "  neuron %d: %lu pixels\n" per neuron numbered from 1. */
VQ_API void Print_Neurons(const Neurons *neu) VQ_NOEXCEPT;

/* ---- Object lists --------------------------------------------------------------------------- */

/* The total number of voxels (0 for an empty list). */
VQ_API size_t Object_3d_List_Size(const Object_3d_List *objs) VQ_NOEXCEPT;

/* Object_3d_Translate of every object. */
VQ_API void Object_3d_List_Translate(Object_3d_List *objs, int x, int y, int z) VQ_NOEXCEPT;

/* pos[3] = the sum of size x centroid over the objects divided by the total size; 0, 0, 0 when
   the list holds no voxel. */
VQ_API void Object_3d_List_Centroid(const Object_3d_List *objs, double *pos) VQ_NOEXCEPT;

/* pos[3] = the centroid of the largest object (the first of equal ones); 0, 0, 0 for an empty
   list. */
VQ_API void Object_3d_List_Centroid_Max(const Object_3d_List *objs, double *pos) VQ_NOEXCEPT;

/* All voxels of the list, in order, into obj (a new object of the total size, connectivity 0,
   when NULL), which is returned; NULL for an empty list. A given obj whose size is not the total
   warns with EXCEPTION_THROWN and is filled all the same, its size becoming the total.
   Beyond the plain rule: a given obj without room for the total is grown first. */
VQ_API Object_3d *Object_3d_List_To_Object(const Object_3d_List *objs, Object_3d *obj) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
