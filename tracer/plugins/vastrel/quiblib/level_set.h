/* Component trees of GREY and GREY16 images and stacks: the tree of level sets, where a level set
   at level L is a maximal connected set of pixels with values >= L holding at least one pixel of
   value exactly L. Built by union-find from the highest level down, then reshaped so that each
   level set is one node with a list of children.

   The module holds one current tree (the last built, or the one set current); every accessor
   reads it. A tree refers to its source image or stack, which must outlive it unchanged. The
   module is not re-entrant. Refused inputs print one message on standard error and end the
   process with exit status 1. */
#ifndef LEVEL_SET_H
#define LEVEL_SET_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Component_Tree Component_Tree;
/* A handle of a level set within the current tree. */
typedef struct Level_Set Level_Set;

/* A new pooled tree of frame with 4- (iscon4 non-zero) or 8-connectivity, made current. The tree
   refers to frame without owning it; release it with Free_ or Kill_Component_Tree.
   COLOR or FLOAT32 images: "Build_2D_Component_Tree: Cannot apply to COLOR images" / "... FLOAT32
   images", exit status 1. FLOAT64 images are refused the same way ("... FLOAT64 images"), as are
   empty images ("... Empty image") and images of 2^31 - 1 pixels or more ("... Image is too
   large"), which the node numbering cannot hold. */
VQ_API Component_Tree *Build_2D_Component_Tree(Image *frame, int iscon4) VQ_NOEXCEPT;
/* The same for a stack with 6- (iscon6 non-zero) or 26-connectivity; messages name
   Build_3D_Component_Tree ("Empty stack", "Stack is too large"). */
VQ_API Component_Tree *Build_3D_Component_Tree(Stack *frame, int iscon6) VQ_NOEXCEPT;

/* Makes atree current; NULL clears the current tree. */
VQ_API void Set_Current_Component_Tree(Component_Tree *atree) VQ_NOEXCEPT;
VQ_API Component_Tree *Get_Current_Component_Tree(void) VQ_NOEXCEPT;

/* The tree's source image (NULL for a stack tree), source stack (NULL for an image tree), and
   connectivity flag (non-zero: 4 or 6 neighbours; 0: 8 or 26). */
VQ_API Image *Get_Component_Tree_Image(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API Stack *Get_Component_Tree_Stack(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API int Get_Component_Tree_Connectivity(Component_Tree *tree) VQ_NOEXCEPT;

/* Accessors of the current tree. Root: the handle of the whole image. Child: the first child
   level set of r, NULL when it has none. Sibling: the next child of r's parent, or NULL. */
VQ_API Level_Set *Level_Set_Root(void) VQ_NOEXCEPT;
VQ_API Level_Set *Level_Set_Child(Level_Set *r) VQ_NOEXCEPT;
VQ_API Level_Set *Level_Set_Sibling(Level_Set *r) VQ_NOEXCEPT;
/* Pixel count, level L, largest value, and the index of a pixel of the smallest x (the leftmost)
   of r's set. */
VQ_API int Level_Set_Size(Level_Set *r) VQ_NOEXCEPT;
VQ_API int Level_Set_Level(Level_Set *r) VQ_NOEXCEPT;
VQ_API int Level_Set_Peak(Level_Set *r) VQ_NOEXCEPT;
VQ_API int Level_Set_Leftmost(Level_Set *r) VQ_NOEXCEPT;
/* The parent's level; 65535 for the root. */
VQ_API int Level_Set_Background(Level_Set *r) VQ_NOEXCEPT;
/* The handle's record number, 1..number of pixels. */
VQ_API int Level_Set_Id(Level_Set *r) VQ_NOEXCEPT;
/* Calls handler once on every pixel of r's set, nested sets included, depth first. Nesting of
   any depth is walked without recursion. */
VQ_API void List_Level_Set(Level_Set *r, void (*handler)(int p)) VQ_NOEXCEPT;

/* Prints tree from its root, one line per level set ("%3d:%*s  Element %d (c=%d, s=%d)
   [%d,%d]\n": depth, indentation, id, level, size, background, peak), children one level deeper
   before the next sibling, the first line at depth indent; flushes after every line. The
   previously current tree is current again afterwards. */
VQ_API void Print_Component_Tree(Component_Tree *tree, int indent, FILE *file) VQ_NOEXCEPT;

/* Pooled records. Copy: a new tree of the same source, connectivity and nodes. Free and Kill of
   the current tree also clear the current tree, so that no accessor reads a released tree.
   Reset_Component_Tree also releases the module's work buffers. */
VQ_API Component_Tree *Copy_Component_Tree(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API void Pack_Component_Tree(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API void Free_Component_Tree(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API void Kill_Component_Tree(Component_Tree *tree) VQ_NOEXCEPT;
VQ_API void Reset_Component_Tree(void) VQ_NOEXCEPT;
VQ_API int Component_Tree_Usage(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
