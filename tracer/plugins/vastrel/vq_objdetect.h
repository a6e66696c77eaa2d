/* Object detection: labelled objects of a GREY stack as Object_3d records, the background
   connected to the stack's faces, and holes (components of background enclosed by foreground) in
   a stack or an object.

   Found voxels are relabelled in place: an object of value flag becomes flag + 1 (the largest
   object flag + 2), background the given label. Results are new Object_3d records and
   Object_3d_List lists owned by the caller; a list runs from the last object found to the first.
   An object's connectivity is the neighbourhood size used, 0 where the connectivity setting of
   vq_image_code.h was used (the operations without _N). A null chord makes an operation use an own
   one of the stack's dims; a given chord is checked as in vq_stack_objlabel.h (too few entries:
   null result, nothing changed), and a stack of more than INT_MAX voxels is the fatal
   ERROR_DATA_VALUE. Not re-entrant: the setting is process-global. */
#ifndef VQ_OBJDETECT_H
#define VQ_OBJDETECT_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_imatrix.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"

VQ_EXTERN_C_BEGIN

/* Fills obj with the voxels of the chain from seed, the i-th linear index split into (x, y, z)
   over the chord's dims; returns obj, or null when chord or obj is null or seed < 0. At most
   obj->size voxels are written: a longer chain is cut there rather than overrun the object. */
VQ_API Object_3d *extract_object(const IMatrix *chord, int seed, Object_3d *obj) VQ_NOEXCEPT;

/* The object of `flag` at seed (x, y, z), relabelled flag + 1, as a new object: _N in the
   n_nbr-neighbourhood (conn n_nbr, a chord as above), the others in the module setting (conn 0),
   _Constraint with the level limit of Stack_Label_Object_Constraint (code, max). A seed outside
   the stack or whose byte is not flag: vq_warn(ERROR_DATA_VALUE), null, stack unchanged; a refused
   chord or code stack also gives null. Not GREY: the fatal ERROR_DATA_TYPE. */
VQ_API Object_3d *Stack_Grow_Object(Stack *stack, int flag, const Voxel_t seed) VQ_NOEXCEPT;
VQ_API Object_3d *Stack_Grow_Object_N(Stack *stack, IMatrix *chord, int flag, const Voxel_t seed,
                                      int n_nbr) VQ_NOEXCEPT;
VQ_API Object_3d *Stack_Grow_Object_Constraint(Stack *stack, int flag, const Voxel_t seed, IMatrix *chord,
                                               const Stack *code, int max) VQ_NOEXCEPT;

/* Every object of `flag`, relabelled flag + 1; those of at least min_size voxels are returned
   (null when none). Stack_Find_Object uses the module setting. _N and _Level need a GREY stack
   (else the fatal ERROR_DATA_TYPE); with n_nbr 0 the voxels of flag form one object in scan order
   (conn 0), returned when there is one and it has min_size voxels, and the stack is unchanged.
   _Level labels with Stack_Label_Object_Level_Nw (code, max_level; a null code makes max_level a
   size limit). */
VQ_API Object_3d_List *Stack_Find_Object(Stack *stack, int flag, int min_size) VQ_NOEXCEPT;
VQ_API Object_3d_List *Stack_Find_Object_N(Stack *stack, IMatrix *chord, int flag, int min_size,
                                           int n_nbr) VQ_NOEXCEPT;
VQ_API Object_3d_List *Stack_Find_Object_Level(Stack *stack, IMatrix *chord, int flag, int min_size, int n_nbr,
                                               int max_level, Stack *code) VQ_NOEXCEPT;

/* The largest object of `flag` (the first of equally large ones) as a new object of conn `conn`:
   every object becomes flag + 1, the largest flag + 2. No voxel of flag: an object of size 0. */
VQ_API Object_3d *Stack_Find_Largest_Object_N(Stack *stack, IMatrix *chord, int flag, int conn) VQ_NOEXCEPT;

/* Labels with `label` the zero voxels connected to the stack's faces (label 0 does nothing). The
   z faces take part in a stack of several planes when the setting is not plane-wise (Get_Con2d 0)
   or, for _N, when conn is 6, 18 or 26. _N on a stack that is not GREY writes "Unsupported stack
   kind: The stack kind must be GREY." to standard error and changes nothing. A label whose byte is 0
   would take its own voxels again: Stack_Label_Background refuses it with vq_warn(ERROR_DATA_VALUE)
   (the _N form refuses it object by object). */
VQ_API void Stack_Label_Background(Stack *stack, int label) VQ_NOEXCEPT;
VQ_API void Stack_Label_Background_N(Stack *stack, int label, int conn, IMatrix *chord) VQ_NOEXCEPT;

/* Holes: the background is labelled 1 from the faces, then every remaining component of 0 is a
   hole, relabelled 1 and returned. _2dhole takes the background plane by plane (4-connected with
   iscon1, else 8) and returns only holes of at least 100 voxels, found with the caller's setting,
   which it restores. _N uses conn throughout. */
VQ_API Object_3d_List *Stack_Find_Hole(Stack *stack) VQ_NOEXCEPT;
VQ_API Object_3d_List *Stack_Find_2dhole(Stack *stack, int iscon1) VQ_NOEXCEPT;
VQ_API Object_3d_List *Stack_Find_Hole_N(Stack *stack, int conn, IMatrix *chord) VQ_NOEXCEPT;

/* The holes of an object, in the object's coordinates: the stack forms run on the object's
   bounding box, so a gap that reaches the box is background. */
VQ_API Object_3d_List *Object_3d_Find_Hole(const Object_3d *obj) VQ_NOEXCEPT;
VQ_API Object_3d_List *Object_3d_Find_2dhole(const Object_3d *obj, int iscon1) VQ_NOEXCEPT;
VQ_API Object_3d_List *Object_3d_Find_Hole_N(const Object_3d *obj, int conn) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
