/* SWC trees: nodes that carry an SWC line (Swc_Node) linked to their parent, their first and last
   child and their two siblings, under one virtual root that is never written. A regular node is
   one that is not virtual. The tree owns every node reachable from its root; nodes handed out are
   borrowed.

   Links are changed only through the operations below, which keep the child lists and the parent
   links in step and never form a loop. Appending a child and detaching a node take constant time
   whatever the number of siblings; only the loop test walks (up from the new parent). */
#ifndef VQ_SWC_TREE_H
#define VQ_SWC_TREE_H

#include "vq_common.h"
#include "vq_swc_node.h"

VQ_EXTERN_C_BEGIN

typedef struct _Swc_Tree_Node {
  Swc_Node node;                        /* the SWC line; node.parent_id is refreshed by Resort_Id */
  double weight;                        /* a free value on the node (the cost of its link) */
  int is_virtual;                       /* 1 for a virtual root, else 0 */
  struct _Swc_Tree_Node *parent;        /* null for a top node */
  struct _Swc_Tree_Node *first_child;   /* null for a leaf */
  struct _Swc_Tree_Node *next_sibling;  /* null for the last child */
  struct _Swc_Tree_Node *next;          /* the iterator's list */
  struct _Swc_Tree_Node *prev_sibling;  /* null for the first child */
  struct _Swc_Tree_Node *last_child;    /* null for a leaf */
} Swc_Tree_Node;

typedef struct {
  Swc_Tree_Node *root;     /* the top node, usually virtual; null for an empty tree */
  Swc_Tree_Node *begin;    /* first node of the list the iterator walks */
  Swc_Tree_Node *iterator; /* the node Swc_Tree_Next returns next */
} Swc_Tree;

/* An empty tree (Guarded_Malloc, label "New_Swc_Tree"), released with Kill_Swc_Tree. */
VQ_API Swc_Tree *New_Swc_Tree(void) VQ_NOEXCEPT;

/* Frees every node reachable from the root, then the record; null is ignored. */
VQ_API void Kill_Swc_Tree(Swc_Tree *tree) VQ_NOEXCEPT;

/* A new regular node without links: data at the Swc_Node defaults, weight 0 (Guarded_Malloc, label
   "New_Swc_Tree_Node"). It belongs to the caller until it is linked into a tree. */
VQ_API Swc_Tree_Node *New_Swc_Tree_Node(void) VQ_NOEXCEPT;

/* A new virtual node (id -1), as New_Swc_Tree_Node makes a regular one; a tree's root. */
VQ_API Swc_Tree_Node *Make_Virtual_Swc_Tree_Node(void) VQ_NOEXCEPT;

/* Frees one node, which must hold no link (detached, without children); null is ignored. */
VQ_API void Kill_Swc_Tree_Node(Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* The node's SWC line, owned by the node. */
VQ_API Swc_Node *Swc_Tree_Node_Data(Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* The node's position (x, y, z) into pos[3]. */
VQ_API void Swc_Tree_Node_Pos(const Swc_Tree_Node *tn, double *pos) VQ_NOEXCEPT;

/* 1 for a virtual node, else 0. */
VQ_API int Swc_Tree_Node_Is_Virtual(const Swc_Tree_Node *tn) VQ_NOEXCEPT;
/* 1 for a regular node under no regular parent (a top node or a child of a virtual node). */
VQ_API int Swc_Tree_Node_Is_Root(const Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* Number of children. */
VQ_API int Swc_Tree_Node_Child_Number(const Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* Takes tn out of its parent's child list; tn keeps its subtree and becomes a top node. Nothing
   for a top node. */
VQ_API void Swc_Tree_Node_Detach_Parent(Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* Detaches tn, then appends it as the last child of parent (a null parent only detaches). A tn
   that is parent itself or an ancestor of parent is refused with no change, so that no loop
   forms. Returns 1 when done, 0 when refused. */
VQ_API int Swc_Tree_Node_Set_Parent(Swc_Tree_Node *tn, Swc_Tree_Node *parent) VQ_NOEXCEPT;

/* Swc_Tree_Node_Set_Parent(child, tn): the same detaching, appending and refusal. */
VQ_API int Swc_Tree_Node_Add_Child(Swc_Tree_Node *tn, Swc_Tree_Node *child) VQ_NOEXCEPT;

/* Detaches tn and makes it the previous sibling of sibling, under sibling's parent. Refused with
   no change (0) when sibling has no parent, is tn itself, or lies in tn's subtree; 1 when done. */
VQ_API int Swc_Tree_Node_Insert_Before(Swc_Tree_Node *tn, Swc_Tree_Node *sibling) VQ_NOEXCEPT;

/* Makes a regular node the root of its regular tree: the parent links from tn up to top, the
   highest regular node above it, are reversed (each former parent becomes the last child of the
   node below it), and tn takes top's place among the children of top's parent (a virtual root),
   or becomes a top node when top had no parent (a tree whose root was top must then be given tn
   as its root by the caller). Weights stay on their nodes. Nothing for a node that is already a
   root, nor for a virtual node. */
VQ_API void Swc_Tree_Node_Set_Root(Swc_Tree_Node *tn) VQ_NOEXCEPT;

/* Lists the tree for Swc_Tree_Next. option 1 with indexing 0 lists every node in pre-order (a
   node, then its children's subtrees in child order), the virtual root included; returns the
   number listed (0 for an empty tree). Other arguments end the process with ERROR_DATA_VALUE
   (vq_error). Changing the tree's links leaves the list stale until the next start. */
VQ_API int Swc_Tree_Iterator_Start(Swc_Tree *tree, int option, int indexing) VQ_NOEXCEPT;

/* The next node of the list, null after the last (and before any start). */
VQ_API Swc_Tree_Node *Swc_Tree_Next(Swc_Tree *tree) VQ_NOEXCEPT;

/* Splices out every regular node whose id is -1: its children take its place, in their order,
   among its parent's children; the node is freed. A regular root with id -1 is first put under a
   new virtual root, so that its children stay in the tree. The iterator's list is emptied. */
VQ_API void Swc_Tree_Regularize(Swc_Tree *tree) VQ_NOEXCEPT;

/* Numbers the regular nodes 1 .. n in pre-order and sets each one's parent_id to its parent's new
   id, -1 under a virtual node or at the top. Returns n. */
VQ_API int Swc_Tree_Resort_Id(Swc_Tree *tree) VQ_NOEXCEPT;

/* Writes one Swc_Node_Fprint line per regular node in pre-order, the parent id taken from the
   links (the parent's id, -1 under a virtual node or at the top) whatever node.parent_id holds; C
   locale. A file that cannot be made ends the process with ERROR_IO_OPEN (vq_error). Returns 0
   when every line was written and the file closed, -1 when a write or the close failed (a full
   disk, the file size limit): the file is then left as far as it was written, for the caller to
   remove. Callers that ignore the result lose nothing they had before, when a failed write went
   unreported. */
VQ_API int Write_Swc_Tree(const char *file_path, const Swc_Tree *tree) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
