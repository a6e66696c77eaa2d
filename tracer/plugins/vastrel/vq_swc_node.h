/* The SWC node record and its text line "id type x y z d parent_id", the line reader, and
   whole-file operations: counting, reading, renumbering, sorting and concatenating with id
   shifting. Text is written and read in the C locale whatever locale the process has set. */
#ifndef VQ_SWC_NODE_H
#define VQ_SWC_NODE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_geo3d_ball.h"

VQ_EXTERN_C_BEGIN

/* One SWC line. d is the node's radius, written in the sixth column. parent_id is negative for a
   root. label is a free tag carried in memory only. */
typedef struct {
  int id;
  int type;
  double d;
  double x;
  double y;
  double z;
  int parent_id;
  int label;
} Swc_Node;

/* A node with the defaults (Guarded_Malloc, label "New_Swc_Node"); released with Kill_Swc_Node. */
VQ_API Swc_Node *New_Swc_Node(void) VQ_NOEXCEPT;
VQ_API void Kill_Swc_Node(Swc_Node *node) VQ_NOEXCEPT;

/* id 0, type 2, d 1, x = y = z = 0, parent_id -1, label 0. */
VQ_API void Default_Swc_Node(Swc_Node *node) VQ_NOEXCEPT;

/* A new node holding a copy (released with Kill_Swc_Node); a copy of every field into dst. */
VQ_API Swc_Node *Copy_Swc_Node(const Swc_Node *node) VQ_NOEXCEPT;
VQ_API void Swc_Node_Copy(Swc_Node *dst, const Swc_Node *src) VQ_NOEXCEPT;

/* The colour name of the node's type, from "white" (0) to "royalblue" (12); constant storage.
   Null for a type outside 0 .. 12. */
VQ_API const char *Swc_Node_Color_Code(const Swc_Node *node) VQ_NOEXCEPT;

/* Writes "%d %d %g %g %g %g %d\n" with id, type, x, y, z, d, parent_id; nothing for a null node. */
VQ_API void Swc_Node_Fprint(FILE *fp, const Swc_Node *node) VQ_NOEXCEPT;

/* Standard output: "swc node: " when label <= 0, else "swc node (%d): " with the label, then the
   node's line. */
VQ_API void Print_Swc_Node(const Swc_Node *node) VQ_NOEXCEPT;

/* Reads one line (CR, LF and CR LF each end a line), trims blanks at both ends and, unless it
   starts with '#', scans "%d %d %lf %lf %lf %lf %d" (id, type, x, y, z, d, parent_id) into the
   node. Columns after the seventh are ignored. Returns 1 when all seven fields were read, else 0:
   for a line that is no node (comment, blank, fewer fields, or longer than 64 KiB, which is read
   to its end but not held; a partial line leaves the fields it read in the node), at the end of
   the input, and when reading fails (a directory, a device error) or memory for the line runs
   out. A loop over every line of a file tells the end from a line that is no node with feof and
   a failed read with ferror. */
VQ_API int Swc_Node_Fscan(FILE *fp, Swc_Node *node) VQ_NOEXCEPT;

/* Number of node lines of the file (Guarded_Fopen, label "Swc_File_Record_Number"); lines longer
   than 64 KiB are malformed lines, skipped as others are. -1, after a warning, when the file
   cannot be read to its end (a directory) rather than the count of the lines before. */
VQ_API int Swc_File_Record_Number(const char *file_path) VQ_NOEXCEPT;

/* Largest id of the node lines from the current position to the end of the file; -1 when there
   is none (or when every id is below -1), and -1 after a warning when the stream cannot be read
   to its end. Swc_File_Max_Id does it for a whole file (label "Swc_File_Record_Number"). */
VQ_API int Swc_Fp_Max_Id(FILE *fp) VQ_NOEXCEPT;
VQ_API int Swc_File_Max_Id(const char *file_path) VQ_NOEXCEPT;

/* A new array of the file's node lines in file order (label "Read_Swc_File"), released with free;
   *number receives the count (a file without nodes gives a block of one record and 0). Comments,
   lines that do not scan and lines longer than 64 KiB are skipped. The file is read once, so a
   FIFO or a file that changes while it is read gives the nodes it delivered. Null with *number 0,
   after a warning, when the file cannot be read to its end (a directory) or memory for its nodes
   runs out: a failure is never taken for the end of the file. */
VQ_API Swc_Node *Read_Swc_File(const char *file_path, int *number) VQ_NOEXCEPT;

/* The node as a ball: radius d, centre (x, y, z). The radius is d itself, not d/2: every writer
   of the library, and the SWC files users bring, store the radius in that column, and halving it
   would lose half of every radius on a round trip. A null ball asks for a new one
   (New_Geo3d_Ball), which the caller owns. Returns the ball. */
VQ_API Geo3d_Ball *Swc_Node_To_Geo3d_Ball(const Swc_Node *node, Geo3d_Ball *ball) VQ_NOEXCEPT;

/* Sorts the n nodes by id, ascending; the order of equal ids is unspecified. */
VQ_API void Swc_Sort(Swc_Node *nodes, int n) VQ_NOEXCEPT;

/* Renumbers the ids 1 .. n in array order and maps every non-negative parent id to the new id of
   its node (a repeated id maps to its last node). Ids may be any int, negative, huge or sparse.
   A non-negative parent id that names no node becomes -1, with the warning "Swc_Normalize: parent
   id <id> names no node" and vq_warn(ERROR_DATA_VALUE). Negative parent ids stay as they are. */
VQ_API void Swc_Normalize(Swc_Node *nodes, int n) VQ_NOEXCEPT;

/* Writes to out every node line of path1 unchanged, then every node line of path2 with its id,
   and its parent id when that is not negative, raised by M + 1, M the largest id of path1 (-1 when
   it has none). Comments and other lines are dropped. Files are opened with Guarded_Fopen (label
   "Swc_File_Cat"). Both inputs are read in full before the output is opened: when a shifted id or
   parent id would leave the int range (where no SWC reader of the library could read it back),
   or an input cannot be read to its end, a warning is printed and nothing is written (out is
   neither made nor changed). */
VQ_API void Swc_File_Cat(const char *path1, const char *path2, const char *out) VQ_NOEXCEPT;

/* The n files in order, each shifted by one more than the largest id written so far (0 for the
   first file) (label "Swc_File_Cat_M"). As Swc_File_Cat, it refuses with a warning, writing
   nothing, when a shifted id would leave the int range or an input cannot be read. */
VQ_API void Swc_File_Cat_M(const char *const *paths, int n, const char *out) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
