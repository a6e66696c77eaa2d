/*
 * Builds the tree of connected regions at or above each grey level of an image or stack, and walks
 * it through opaque handles. Building adds voxels from the brightest level down, joins neighbours
 * by union-find into binary merge records, then reshapes these into child lists. A handle is a
 * record whose right link names the set it stands for and whose left link leads to the next
 * sibling. Queries go through one shared module state, so a tree must be current while its handles
 * are used; building a tree makes it current.
 */
#include "level_set.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "vq_guarded.h"
#include "vqp_error.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_quib_nbr.hpp"

/*
  Containers: c > 0 names node c (records are numbered from 1), c <= 0 the single pixel -c.
  Record N (the pixel count) is the root handle; records 1..N-1 are made by merges.
*/
struct regtree {
  // While merging, left and right are the two containers joined. After reshaping, a set is a list
  // of records chained by left, each with one child in right, and the last record's left holds the
  // final child.
  int32_t left;
  int32_t right;
  // After reshaping, size, start and peak describe the whole set only in the record at the head of
  // its list; the others keep values from partial merges.
  int32_t size;
  int32_t start;
  uint16_t level;
  uint16_t peak;
};
static_assert(sizeof(regtree) == 20);

struct Component_Tree {
  // Exactly one of image_ref and stack_ref is set, and the tree only borrows it. The pixels must
  // stay in place and unchanged while the tree is used, because single-pixel containers take their
  // level from them.
  Image *image_ref;
  Stack *stack_ref;
  regtree *array;
  int iscon4;
};

namespace {

struct Tree_Policy {
  using record = Component_Tree;
  // Naming array here makes it a pooled buffer of the record, so taking or packing a tree passes
  // one byte size for it.
  static constexpr auto buffers = std::tuple{&Component_Tree::array};
  [[noreturn]] static void misuse(const char *routine)
  {
    fprintf(stderr, "%s: the component tree is not a pooled one in use\n", routine);
    exit(1);
  }
};
using Tree_Pool = vq::image_pool<Tree_Policy>;

struct Union_Entry {
  // An index of another entry, or negative at the root of a class. The set field counts only at a
  // root, where it is the container of the whole class.
  int32_t father;
  int32_t set;
};

struct Module_State {
  Component_Tree *current = nullptr;
  regtree *nodes = nullptr;  // record k at nodes[k - 1]
  int64_t width = 0, height = 0, depth = 0, area = 0, volume = 0;
  // Exactly one of the two value pointers is non-null once a tree is current, and value() picks
  // the width by that.
  const uint8_t *value8 = nullptr;
  const uint16_t *value16 = nullptr;
  int *order = nullptr;  // the voxels in level order
  size_t order_n = 0;
  Union_Entry *uf = nullptr;
  size_t uf_n = 0;
  int *walk = nullptr;  // explicit stacks of the traversals
  size_t walk_n = 0;
};
Module_State state;

// One entry more than there are 16-bit levels, so that the end of level c can be read at c + 1
// even for the highest.
int level_head[65537];

int64_t tree_pixels(const Component_Tree *tree)
{
  if (tree->image_ref != nullptr) {
    return static_cast<int64_t>(tree->image_ref->width) * tree->image_ref->height;
  }
  return static_cast<int64_t>(tree->stack_ref->width) * tree->stack_ref->height * tree->stack_ref->depth;
}

void make_current(Component_Tree *tree)
{
  // Null clears only this pointer; the other fields keep their old values, so no handle may be
  // queried until another tree is made current.
  state.current = tree;
  if (tree == nullptr) {
    return;
  }
  state.nodes = tree->array;
  int kind;
  const uint8_t *bytes;
  if (tree->image_ref != nullptr) {
    state.width = tree->image_ref->width;
    state.height = tree->image_ref->height;
    state.depth = 1;
    kind = tree->image_ref->kind;
    bytes = tree->image_ref->array;
  } else {
    state.width = tree->stack_ref->width;
    state.height = tree->stack_ref->height;
    state.depth = tree->stack_ref->depth;
    kind = tree->stack_ref->kind;
    bytes = tree->stack_ref->array;
  }
  state.area = state.width * state.height;
  state.volume = state.area * state.depth;
  state.value8 = kind == GREY ? bytes : nullptr;
  // Whatever is not GREY is read as 16-bit, which holds because build refuses the colour and
  // floating-point kinds.
  state.value16 = kind == GREY ? nullptr : reinterpret_cast<const uint16_t *>(bytes);
}

inline regtree &node(int k) { return state.nodes[k - 1]; }

inline int value(int p) { return state.value8 != nullptr ? state.value8[p] : state.value16[p]; }

inline int c_size(int c) { return c > 0 ? node(c).size : 1; }
inline int c_level(int c) { return c > 0 ? node(c).level : value(-c); }
inline int c_peak(int c) { return c > 0 ? node(c).peak : value(-c); }
inline int c_start(int c) { return c > 0 ? node(c).start : -c; }

// A child of a set at level L that is a level set of its own.
inline bool real_child(int c, int level) { return c > 0 || value(-c) != level; }

int *walk_buffer(size_t n)
{
  // The buffer only grows and is shared by List_Level_Set and Print_Component_Tree, so a handler
  // called from a listing must not start another one.
  if (state.walk_n < n) {
    state.walk = static_cast<int *>(Guarded_Realloc(state.walk, n * sizeof(int), "Build_Component_Tree"));
    state.walk_n = n;
  }
  return state.walk;
}

int find_root(Union_Entry *uf, int p)
{
  int r = p;
  while (uf[r].father >= 0) {
    r = uf[r].father;
  }
  // Second pass: each entry on the path is pointed straight at the root to shorten later searches.
  // With 5 leading to 3 and 3 to 1, both 5 and 3 end up pointing at 1.
  while (uf[p].father >= 0) {
    const int next = uf[p].father;
    uf[p].father = r;
    p = next;
  }
  return r;
}

// Pushes the chain of level-L nodes down the left links from c onto the stack threaded through
// left; returns the first container below them.
int push_spine(int c, int level, int &stack)
{
  while (c > 0 && node(c).level == level) {
    // The left link is about to carry the stack, so its old value has to be read first.
    const int next = node(c).left;
    node(c).left = stack;
    stack = c;
    c = next;
  }
  return c;
}

// One set's nodes of level L turned into its child list; the children are left for the caller
// to reshape. Returns the head (the set's container) and the list's last node in tail.
int reshape_one(int x, int &tail)
{
  // Read before any relinking: the head of the finished list is often another record than x, and
  // these totals must move to it.
  const int size = node(x).size, level = node(x).level, peak = node(x).peak, start = node(x).start;
  int stack = 0;
  // An in-order walk that builds the list backwards. If record 2 joined pixels 4 and 5 and record
  // 3 joined record 2 with pixel 6, all at one level, the list is 3 (right -5), 2 (right -4), and
  // then -6 in the left of 2.
  int pending = push_spine(x, level, stack);
  int prev = 0;
  bool first = true;
  while (stack != 0) {
    const int n = stack;
    stack = node(n).left;
    const int old_right = node(n).right;
    node(n).right = pending;
    node(n).left = prev;
    if (first) {
      tail = n;
      first = false;
    }
    prev = n;
    pending = push_spine(old_right, level, stack);
  }
  const int head = prev;
  node(tail).left = pending;
  node(head).size = size;
  node(head).level = static_cast<uint16_t>(level);
  node(head).peak = static_cast<uint16_t>(peak);
  node(head).start = start;

  // Real level sets first, the set's own pixels of value L after them; the final left then holds
  // such a pixel.
  int f = head;
  for (int n = head;; n = node(n).left) {
    if (real_child(node(n).right, level)) {
      // Records before f already have a real set on their right. Each further one found is swapped
      // forward to f, so the real sets gather at the front.
      std::swap(node(n).right, node(f).right);
      f = node(f).left;
    }
    if (n == tail) {
      break;
    }
  }
  // A set of level L has at least one pixel of exactly L, since its merges start from such pixels.
  // So if the final left is a real set, some right is not, and f still points at a record of the
  // list.
  if (real_child(node(tail).left, level)) {
    std::swap(node(tail).left, node(f).right);
  }
  return head;
}

// Reshapes every set below the root handle, with an explicit stack of the fields that still hold
// an unshaped container: +k for record k's right, -k for its left.
void reshape_all(int root, int *slots)
{
  int top = 0;
  slots[top++] = root;
  while (top > 0) {
    const int slot = slots[--top];
    int32_t &field = slot > 0 ? node(slot).right : node(-slot).left;
    // A single pixel has nothing to reshape.
    if (field <= 0) {
      continue;
    }
    int tail = 0;
    const int head = reshape_one(field, tail);
    // The list may start at another record than the one the field named, so the parent's link has
    // to be renewed.
    field = head;
    for (int n = head;; n = node(n).left) {
      slots[top++] = n;
      if (n == tail) {
        break;
      }
    }
    // Only the tail's left holds a container; the other left links are the list itself. Each field
    // is pushed at most once, so two ints per voxel are enough for the slots.
    slots[top++] = -tail;
  }
}

void merge(Union_Entry *uf, int p, int q, int level, int &next_node)
{
  const int a = find_root(uf, p);
  const int b = find_root(uf, q);
  // Neighbours already in one class make no record. Each record therefore lowers the number of
  // classes by one, and n voxels need at most n - 1 of them.
  if (a == b) {
    return;
  }
  const int ca = uf[a].set, cb = uf[b].set;
  const int k = next_node++;
  regtree &r = node(k);
  r.left = ca;
  r.right = cb;
  r.size = c_size(ca) + c_size(cb);
  r.level = static_cast<uint16_t>(level);
  const int pa = c_peak(ca), pb = c_peak(cb);
  r.peak = static_cast<uint16_t>(pa > pb ? pa : pb);
  const int sa = c_start(ca), sb = c_start(cb);
  // Compares columns, not indices: with a width of 10, voxel 31 (column 1) wins over 27 (column
  // 7). On a tie the second container's start is taken.
  r.start = sa % state.width < sb % state.width ? sa : sb;
  // The smaller class is hung under the larger to keep the search paths short. The new record goes
  // to the entry that remains the root.
  if (c_size(ca) >= c_size(cb)) {
    uf[b].father = a;
    uf[a].set = k;
  } else {
    uf[a].father = b;
    uf[b].set = k;
  }
}

template <typename T>
void build_tree(const T *val, int n, const vq::Index_Neighborhood &nbr)
{
  constexpr int levels = sizeof(T) == 1 ? 256 : 65536;
  if (state.order_n < static_cast<size_t>(n)) {
    state.order = static_cast<int *>(Guarded_Realloc(state.order, static_cast<size_t>(n) * sizeof(int), "Build_Component_Tree"));
    state.order_n = static_cast<size_t>(n);
  }
  if (state.uf_n < static_cast<size_t>(n)) {
    state.uf = static_cast<Union_Entry *>(
        Guarded_Realloc(state.uf, static_cast<size_t>(n) * sizeof(Union_Entry), "Build_Component_Tree"));
    state.uf_n = static_cast<size_t>(n);
  }
  int *order = state.order;
  Union_Entry *uf = state.uf;
  // Voxels by level, each level in decreasing raster order (the order of lists built by pushing
  // each voxel at the head of its level's list in a raster scan).
  std::fill(level_head, level_head + levels + 1, 0);
  for (int p = 0; p < n; ++p) {
    // Counting one place up makes the running sum give each level's first position. For the values
    // 2, 0, 2 the starts of levels 0, 1 and 2 are 0, 1 and 1, and the order becomes 1, 2, 0.
    level_head[val[p] + 1]++;
    uf[p] = Union_Entry{-1, -p};
  }
  for (int v = 0; v < levels; ++v) {
    level_head[v + 1] += level_head[v];
  }
  for (int p = n - 1; p >= 0; --p) {
    order[level_head[val[p]]++] = p;
  }
  // Filling moved each entry on to the start of the next level; shifting by one place restores the
  // starts.
  for (int v = levels; v > 0; --v) {
    level_head[v] = level_head[v - 1];
  }
  level_head[0] = 0;
  int next_node = 1;
  constexpr int ahead = 8;
  for (int c = levels - 1; c >= 0; --c) {
    const int end = level_head[c + 1];
    for (int i = level_head[c]; i < end; ++i) {
      if (i + ahead < end) {
        __builtin_prefetch(uf + order[i + ahead]);
        __builtin_prefetch(val + order[i + ahead]);
      }
      const int p = order[i];
      nbr.each(p, [&](int64_t q) {
        // Brighter neighbours have been visited already, and equal ones are joined whether visited
        // or not. Darker ones wait for their own level.
        if (val[q] >= c) {
          merge(uf, p, static_cast<int>(q), c, next_node);
        }
      });
    }
  }
  regtree &root = node(n);
  // At level 0 each pair of neighbours has been merged, so the whole grid is one class and any
  // voxel leads to it. With a single voxel no merge happens and this is container 0, the pixel
  // itself.
  root.right = uf[find_root(uf, 0)].set;
  root.left = 0;
  root.level = 65535;
  root.size = 0;
  root.start = 0;
  root.peak = 0;
  // The union-find entries are spent: they hold the slots of the reshaping.
  reshape_all(n, reinterpret_cast<int *>(uf));
}

Component_Tree *build(Image *image, Stack *stack, int iscon, const char *routine)
{
  const int kind = image != nullptr ? image->kind : stack->kind;
  const bool planar = image != nullptr;
  char message[128];
  const char *refused = kind == COLOR ? "COLOR" : kind == FLOAT32 ? "FLOAT32" : kind == FLOAT64 ? "FLOAT64" : nullptr;
  if (refused != nullptr) {
    snprintf(message, sizeof message, "%s: Cannot apply to %s images\n", routine, refused);
    vq::message_exit(message);
  }
  const int64_t w = planar ? image->width : stack->width;
  const int64_t h = planar ? image->height : stack->height;
  const int64_t d = planar ? 1 : stack->depth;
  const int64_t n = w * h * d;
  if (n <= 0) {
    snprintf(message, sizeof message, "%s: %s\n", routine, planar ? "Empty image" : "Empty stack");
    vq::message_exit(message);
  }
  // Voxels, record numbers and negated voxels are all kept as int, so the count has to fit.
  if (n >= INT_MAX) {
    snprintf(message, sizeof message, "%s: %s\n", routine, planar ? "Image is too large" : "Stack is too large");
    vq::message_exit(message);
  }
  // One record per voxel: up to n - 1 for the merges, and record n for the root handle.
  Component_Tree *tree = Tree_Pool::take({static_cast<size_t>(n) * sizeof(regtree)}, "Build_Component_Tree");
  tree->image_ref = image;
  tree->stack_ref = stack;
  tree->iscon4 = iscon;
  // Must come before build_tree, which reaches the records and the width through the module state.
  make_current(tree);
  const vq::Neighbor_Table &table = planar ? (iscon ? vq::neighbor_table_4 : vq::neighbor_table_8)
                                           : (iscon ? vq::neighbor_table_6 : vq::neighbor_table_26);
  const vq::Index_Neighborhood nbr(table, vq::Quib_Geometry(w, h, d), false);
  const uint8_t *bytes = planar ? image->array : stack->array;
  if (kind == GREY) {
    build_tree(bytes, static_cast<int>(n), nbr);
  } else {
    build_tree(reinterpret_cast<const uint16_t *>(bytes), static_cast<int>(n), nbr);
  }
  return tree;
}

Level_Set *handle(int k) { return reinterpret_cast<Level_Set *>(&node(k)); }
regtree *record(Level_Set *r) { return reinterpret_cast<regtree *>(r); }

}  // namespace

extern "C" Component_Tree *Build_2D_Component_Tree(Image *frame, int iscon4) noexcept
{
  return build(frame, nullptr, iscon4, "Build_2D_Component_Tree");
}

extern "C" Component_Tree *Build_3D_Component_Tree(Stack *frame, int iscon6) noexcept
{
  return build(nullptr, frame, iscon6, "Build_3D_Component_Tree");
}

extern "C" void Set_Current_Component_Tree(Component_Tree *atree) noexcept { make_current(atree); }

extern "C" Component_Tree *Get_Current_Component_Tree(void) noexcept { return state.current; }

extern "C" Image *Get_Component_Tree_Image(Component_Tree *tree) noexcept { return tree->image_ref; }

extern "C" Stack *Get_Component_Tree_Stack(Component_Tree *tree) noexcept { return tree->stack_ref; }

extern "C" int Get_Component_Tree_Connectivity(Component_Tree *tree) noexcept { return tree->iscon4; }

extern "C" Level_Set *Level_Set_Root(void) noexcept { return handle(static_cast<int>(state.volume)); }

extern "C" Level_Set *Level_Set_Child(Level_Set *r) noexcept
{
  const int c = record(r)->right;
  // Real sets stand first in the list, so if the first record's right is not one, the set has no
  // children. The handle returned is the list record, not the child's own.
  if (c <= 0 || !real_child(node(c).right, node(c).level)) {
    return nullptr;
  }
  return handle(c);
}

extern "C" Level_Set *Level_Set_Sibling(Level_Set *r) noexcept
{
  const int n = record(r)->left;
  if (n <= 0 || !real_child(node(n).right, node(n).level)) {
    return nullptr;
  }
  return handle(n);
}

// The handle's right link is the set itself, so size, level, peak and leftmost voxel are read
// through it; a lone pixel answers from its value and index.
extern "C" int Level_Set_Size(Level_Set *r) noexcept { return c_size(record(r)->right); }

extern "C" int Level_Set_Level(Level_Set *r) noexcept { return c_level(record(r)->right); }

extern "C" int Level_Set_Peak(Level_Set *r) noexcept { return c_peak(record(r)->right); }

extern "C" int Level_Set_Leftmost(Level_Set *r) noexcept { return c_start(record(r)->right); }

// Read from the handle's own record, which belongs to the parent's list: this is the level of the
// enclosing set, or 65535 for the root handle.
extern "C" int Level_Set_Background(Level_Set *r) noexcept { return record(r)->level; }

extern "C" int Level_Set_Id(Level_Set *r) noexcept { return static_cast<int>(record(r) - state.nodes) + 1; }

extern "C" void List_Level_Set(Level_Set *r, void (*handler)(int p)) noexcept
{
  // The stack holds the list nodes whose right child is being listed; their left comes next.
  int *stack = walk_buffer(static_cast<size_t>(state.volume));
  int top = 0;
  int c = record(r)->right;
  for (;;) {
    // Goes down the right links to a pixel and reports it; the pops then follow left. Each voxel
    // of the set is reported once, in tree order rather than raster order, and the handle's own
    // left is not followed, so siblings stay out.
    while (c > 0) {
      stack[top++] = c;
      c = node(c).right;
    }
    handler(-c);
    bool more = false;
    while (top > 0) {
      const int l = node(stack[--top]).left;
      if (l > 0) {
        c = l;
        more = true;
        break;
      }
      handler(-l);
    }
    if (!more) {
      return;
    }
  }
}

extern "C" void Print_Component_Tree(Component_Tree *tree, int indent, FILE *file) noexcept
{
  // Printing needs the tree to be current, so the caller's choice is remembered here and put back
  // at the end.
  Component_Tree *previous = state.current;
  make_current(tree);
  // Entries are record numbers and depths; a set's sibling waits below its child.
  int *stack = walk_buffer(2 * static_cast<size_t>(state.volume) + 2);
  int top = 0;
  stack[top++] = static_cast<int>(state.volume);
  stack[top++] = indent;
  while (top > 0) {
    const int depth = stack[--top];
    Level_Set *r = handle(stack[--top]);
    fprintf(file, "%3d:%*s  Element %d (c=%d, s=%d) [%d,%d]\n", depth, depth, "", Level_Set_Id(r), Level_Set_Level(r),
            Level_Set_Size(r), Level_Set_Background(r), Level_Set_Peak(r));
    fflush(file);
    if (Level_Set *s = Level_Set_Sibling(r)) {
      stack[top++] = Level_Set_Id(s);
      stack[top++] = depth;
    }
    if (Level_Set *c = Level_Set_Child(r)) {
      stack[top++] = Level_Set_Id(c);
      stack[top++] = depth + 1;
    }
  }
  make_current(previous);
}

extern "C" Component_Tree *Copy_Component_Tree(Component_Tree *tree) noexcept
{
  Tree_Pool::check(tree, "Copy_Component_Tree");
  const size_t bytes = static_cast<size_t>(tree_pixels(tree)) * sizeof(regtree);
  Component_Tree *copy = Tree_Pool::take({bytes}, "Copy_Component_Tree");
  // The assignment below overwrites the copy's array pointer, so it is saved and restored. Links
  // are record numbers, not addresses, so the bytes can be copied as they are; both trees refer to
  // the same image or stack.
  regtree *array = copy->array;
  *copy = *tree;
  copy->array = array;
  memcpy(array, tree->array, bytes);
  return copy;
}

extern "C" void Pack_Component_Tree(Component_Tree *tree) noexcept
{
  Tree_Pool::pack(tree, {static_cast<size_t>(tree_pixels(tree)) * sizeof(regtree)}, "Pack_Comtree");
  // Packing may move the array, so the module's pointer to it is renewed when this tree is
  // current. Handles are addresses too and should be fetched again afterwards.
  if (tree == state.current) {
    state.nodes = tree->array;
  }
}

extern "C" void Free_Component_Tree(Component_Tree *tree) noexcept
{
  Tree_Pool::check(tree, "Free_Component_Tree");
  // Dropped as the current tree first, so that the module state does not go on naming a tree that
  // is back in the pool.
  if (tree == state.current) {
    make_current(nullptr);
  }
  Tree_Pool::free(tree, "Free_Component_Tree");
}

extern "C" void Kill_Component_Tree(Component_Tree *tree) noexcept
{
  Tree_Pool::check(tree, "Kill_Component_Tree");
  if (tree == state.current) {
    make_current(nullptr);
  }
  Tree_Pool::kill(tree, "Kill_Component_Tree");
}

extern "C" void Reset_Component_Tree(void) noexcept
{
  Tree_Pool::reset();
  free(state.order);
  free(state.uf);
  free(state.walk);
  state.order = nullptr;
  state.uf = nullptr;
  state.walk = nullptr;
  // The sizes go to zero with the pointers; otherwise the next build would take the buffers as
  // large enough and write through null.
  state.order_n = state.uf_n = state.walk_n = 0;
}

extern "C" int Component_Tree_Usage(void) noexcept { return Tree_Pool::usage(); }
