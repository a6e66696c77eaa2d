/*
 * Walks breadth-first from seeds through GREY voxels and records how each one was reached: level
 * codes count steps, branch codes number the parts into which a front splits, region growing adds
 * intensity limits, boundary codes count inward from the surface, and labelling marks a connected
 * object. The walks chain voxel indices through an int array (link, chord or the tree's link
 * field), where -1 ends a chain. Connectivity comes from module settings that last until changed,
 * except in the boundary coding, which takes it from its workspace. In code arrays and trees, 0
 * means not reached.
 */
#include "vq_image_code.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_image_code.hpp"
#include "vqp_objlabel.hpp"
#include "vqp_quib_nbr.hpp"

namespace {

// Non-zero picks the small neighbourhoods (tables 4 and 6), zero the large ones (8 and 26).
int chk_iscon1 = 0;
// Non-zero makes module_neighborhood use a planar table even for stacks deeper than 1.
int ccon_2d = 0;
// Overwritten by module_neighborhood and Stack_Region_Grow, so it describes the image or stack of
// the latest such call.
vq::Quib_Geometry geometry;

// The largest 16-bit code. Voxels that carry it are not expanded, since the next code would wrap
// to 0, the mark of an unreached voxel.
constexpr uint16_t top_code = 0xFFFF;

// Links hold voxel indices as int, so the voxel count must not exceed INT_MAX.
int64_t checked_voxels(int64_t w, int64_t h, int64_t d)
{
  if (w < 1 || h < 1 || d < 1 || w * h * d > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  return w * h * d;
}

// Sets the module geometry and returns the module neighbourhood for it.
vq::Index_Neighborhood module_neighborhood(int64_t w, int64_t h, int64_t d)
{
  geometry = vq::Quib_Geometry(w, h, d);
  const bool plane = d == 1 || ccon_2d != 0;
  const vq::Neighbor_Table &t = plane ? (chk_iscon1 ? vq::neighbor_table_4 : vq::neighbor_table_8)
                                      : (chk_iscon1 ? vq::neighbor_table_6 : vq::neighbor_table_26);
  return vq::Index_Neighborhood(t, geometry, plane);
}

// An int buffer of the caller, or an own one freed on scope exit.
class Link_Hold {
 public:
  Link_Hold(int *given, int64_t n, const char *label) : link_(given)
  {
    if (given == nullptr) {
      link_ = static_cast<int *>(Guarded_Malloc(n * sizeof(int), label));
      own_ = true;
    }
  }
  ~Link_Hold()
  {
    if (own_) {
      free(link_);
    }
  }
  // A copy would free the same buffer twice.
  Link_Hold(const Link_Hold &) = delete;
  Link_Hold &operator=(const Link_Hold &) = delete;
  int *get() const { return link_; }

 private:
  int *link_ = nullptr;
  bool own_ = false;
};

// Each wave of equally coded voxels is a chain in link, newest first; finished chains stay there
// after the walk. The row 1 1 1 0 1 with seed 0 gets the codes 1 2 3 0 0, and with max_level 2 the
// codes 1 2 0 0 0.
void level_code(const uint8_t *v, uint16_t *code, int *link, int64_t n, const vq::Index_Neighborhood &nbr,
                const int *seed, int nseed, int max_level)
{
  for (int64_t i = 0; i < n; ++i) {
    code[i] = 0;
    link[i] = -1;
  }
  // 0 sets no limit; a negative one lets no voxel below it, so only the seeds are coded.
  const int limit = max_level == 0 || max_level > top_code ? top_code : max_level;
  int64_t head = -1;
  for (int k = 0; k < nseed; ++k) {
    const int64_t s = seed[k];
    // Seeds outside the volume or on background are dropped. The test for code 0 drops repeated
    // seeds, which would otherwise close the chain into an endless loop.
    if (s >= 0 && s < n && v[s] != 0 && code[s] == 0) {
      code[s] = 1;
      link[s] = static_cast<int>(head);
      head = s;
    }
  }
  while (head >= 0) {
    int64_t front = -1;
    for (int64_t c = head; c >= 0; c = link[c]) {
      if (code[c] >= limit) {
        continue;
      }
      const uint16_t next = static_cast<uint16_t>(code[c] + 1);
      // Only uncoded voxels receive a new link, so the chain being walked stays intact while the
      // next one is built.
      nbr.each(c, [&](int64_t nb) {
        if (v[nb] != 0 && code[nb] == 0) {
          code[nb] = next;
          link[nb] = static_cast<int>(front);
          front = nb;
        }
      });
    }
    head = front;
  }
}

// The GREY16 code container of a coding: the caller's, checked, or a new one.
template <typename C>
C *code_container(C *given, C *(*make)(int64_t, int64_t, int64_t), int64_t w, int64_t h, int64_t d, bool &ok)
{
  ok = true;
  if (given == nullptr) {
    return make(w, h, d);
  }
  // An Image has no depth to compare, so it counts as 1.
  int64_t gd = 1;
  if constexpr (std::is_same_v<C, Stack>) {
    gd = given->depth;
  }
  if (given->kind != GREY16 || given->width != w || given->height != h || gd != d) {
    // The unsuitable container still goes back to the caller, unchanged; ok is what tells it to
    // give up.
    vq_warn(ERROR_DATA_COMPTB);
    ok = false;
  }
  return given;
}

Stack *new_code_stack(int64_t w, int64_t h, int64_t d)
{
  return Make_Stack(GREY16, static_cast<int>(w), static_cast<int>(h), static_cast<int>(d));
}

// The unnamed depth parameter is there only to match the make signature that stacks and images
// share.
Image *new_code_image(int64_t w, int64_t h, int64_t)
{
  return Make_Image(GREY16, static_cast<int>(w), static_cast<int>(h));
}

// Overloads, so that one template can release either container type.
void release(Stack *s) { Kill_Stack(s); }
void release(Image *i) { Kill_Image(i); }

template <typename C>
C *run_level_code(int kind, const uint8_t *v, int64_t w, int64_t h, int64_t d, C *code, int *link, const int *seed,
                  int nseed, int max_level, bool test_first, const char *label,
                  C *(*make)(int64_t, int64_t, int64_t))
{
  if (kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = checked_voxels(w, h, d);
  // Only the first seed is tested here; level_code filters the others. Without test_first, a call
  // that has no usable seed returns a code of zeros. The refusal comes before any allocation, so
  // there is nothing to release.
  if (test_first && (nseed < 1 || seed[0] < 0 || seed[0] >= n || v[seed[0]] == 0)) {
    vq_warn(ERROR_OTHER);
    return nullptr;
  }
  bool ok;
  C *out = code_container(code, make, w, h, d, ok);
  if (!ok) {
    return nullptr;
  }
  const vq::Index_Neighborhood nbr = module_neighborhood(w, h, d);
  Link_Hold l(link, n, label);
  level_code(v, reinterpret_cast<uint16_t *>(out->array), l.get(), n, nbr, seed, nseed, max_level);
  return out;
}

// The branch code; false when the branch numbers ran out.
bool branch_code(const uint8_t *v, uint16_t *code, int *link, uint16_t *edge, int64_t n,
                 const vq::Index_Neighborhood &nbr, int64_t seed)
{
  for (int64_t i = 0; i < n; ++i) {
    code[i] = 0;
    link[i] = -1;
  }
  // Gathered voxels in gathering order, and the pieces they split into, each in the order the
  // walk from its first voxel reaches them.
  auto *gathered = static_cast<int *>(Guarded_Malloc(n * sizeof(int), "Stack_Branch_Code"));
  auto *pieces = static_cast<int *>(Guarded_Malloc(n * sizeof(int), "Stack_Branch_Code"));
  // Temporary codes: open_mark is a gathered voxel not yet put into a piece, piece_mark one that
  // is in a piece but has no branch number. Both are non-zero, which also keeps a voxel from being
  // gathered twice, so n entries suffice in each buffer.
  constexpr uint16_t open_mark = 0xFFFF, piece_mark = 0xFFFE;
  code[seed] = 1;
  // edge[b] is the parent of branch b, and branch 1, which starts at the seed, has parent 0.
  // edge[0] is never written. The array needs room for the number of branches plus 2, because a
  // closing 0 follows the last entry.
  edge[1] = 0;
  int64_t branches = 1, tail = seed;
  bool ok = true;
  // link is a single queue for the whole walk: fronts are taken from cur onward and new voxels are
  // appended at tail.
  for (int64_t cur = seed; cur >= 0 && ok;) {
    const uint16_t c = code[cur];
    int64_t end = cur;
    // The run of equal codes from cur to end is one front of one branch. It is measured before its
    // successors are appended; later they could carry the same code and be mistaken for part of
    // it.
    while (link[end] >= 0 && code[link[end]] == c) {
      end = link[end];
    }
    int64_t ng = 0;
    for (int64_t r = cur;; r = link[r]) {
      nbr.each(r, [&](int64_t nb) {
        if (v[nb] != 0 && code[nb] == 0) {
          code[nb] = open_mark;
          gathered[ng++] = static_cast<int>(nb);
        }
      });
      if (r == end) {
        break;
      }
    }
    int64_t gi = 0, np = 0, npieces = 0;
    // Splits the gathered voxels into connected pieces, each flooded from its first open voxel
    // through neighbours that are still open.
    while (ok) {
      while (gi < ng && code[gathered[gi]] != open_mark) {
        ++gi;
      }
      if (gi == ng) {
        break;
      }
      const int64_t ps = np;
      pieces[np++] = gathered[gi];
      code[gathered[gi]] = piece_mark;
      for (int64_t q = ps; q < np; ++q) {
        nbr.each(pieces[q], [&](int64_t nb) {
          if (code[nb] == open_mark) {
            code[nb] = piece_mark;
            pieces[np++] = static_cast<int>(nb);
          }
        });
      }
      // Looks ahead for another open voxel. Finding none means that this piece is the last, which
      // must be known before its number is chosen.
      while (gi < ng && code[gathered[gi]] != open_mark) {
        ++gi;
      }
      const bool last = gi == ng;
      uint16_t b = c;
      // A sole piece continues branch c. When the front splits, each piece gets a new number with
      // c as parent: in the row 1 1 1 with the seed in the middle, the two ends become 2 and 3,
      // edge[2] and edge[3] are 1, and edge[4] is the closing 0.
      if (!last || npieces > 0) {
        // Keeps branch numbers at 0xFFFD or below, so that none can equal one of the marks.
        if (branches + 1 >= piece_mark) {
          ok = false;
          break;
        }
        ++branches;
        edge[branches] = c;
        b = static_cast<uint16_t>(branches);
      }
      // Replaces the marks by the final number and appends the piece as a block. The search for
      // runs above relies on voxels of one front being adjacent in the queue.
      for (int64_t q = ps; q < np; ++q) {
        code[pieces[q]] = b;
        link[tail] = pieces[q];
        tail = pieces[q];
      }
      ++npieces;
    }
    // Read only after the appending: if end was the tail, its link now leads to the first new
    // voxel.
    cur = link[end];
  }
  if (ok) {
    edge[branches + 1] = 0;
  } else {
    vq_warn(ERROR_DATA_VALUE);
  }
  free(gathered);
  free(pieces);
  return ok;
}

template <typename C>
C *run_branch_code(int kind, const uint8_t *v, int64_t w, int64_t h, int64_t d, C *code, int *link, uint16_t *edge,
                   int seed, const char *label, C *(*make)(int64_t, int64_t, int64_t))
{
  if (kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = checked_voxels(w, h, d);
  if (seed < 0 || seed >= n || v[seed] == 0) {
    vq_warn(ERROR_OTHER);
    return nullptr;
  }
  bool ok;
  C *out = code_container(code, make, w, h, d, ok);
  if (!ok) {
    return nullptr;
  }
  const vq::Index_Neighborhood nbr = module_neighborhood(w, h, d);
  Link_Hold l(link, n, label);
  if (!branch_code(v, reinterpret_cast<uint16_t *>(out->array), l.get(), edge, n, nbr, seed)) {
    // Only a container made here is released. One from the caller keeps the partial result, in
    // which temporary marks may remain.
    if (code == nullptr) {
      release(out);
    }
    return nullptr;
  }
  return out;
}

}  // namespace

// Leaves ccon_2d as it is, unlike Set_Connection.
extern "C" void Set_Chkcon(int iscon1) noexcept { chk_iscon1 = iscon1; }

extern "C" int Get_Chkcon(void) noexcept { return chk_iscon1; }

extern "C" void Set_Connection(int iscon1, int con_2d) noexcept
{
  chk_iscon1 = iscon1;
  ccon_2d = con_2d;
}

extern "C" int Get_Con2d(void) noexcept { return ccon_2d; }

extern "C" Image *Image_Level_Code(const Image *image, Image *code, int *link, const int *seed, int nseed) noexcept
{
  return run_level_code(image->kind, image->array, image->width, image->height, 1, code, link, seed, nseed, 0, true,
                        "Image_Level_Code", new_code_image);
}

extern "C" Stack *Stack_Level_Code(const Stack *stack, Stack *code, int *link, const int *seed, int nseed) noexcept
{
  return run_level_code(stack->kind, stack->array, stack->width, stack->height, stack->depth, code, link, seed, nseed,
                        0, false, "Stack_Level_Code", new_code_stack);
}

extern "C" Stack *Stack_Level_Code_Constraint(const Stack *stack, Stack *code, int *link, const int *seed, int nseed,
                                              int max_level) noexcept
{
  return run_level_code(stack->kind, stack->array, stack->width, stack->height, stack->depth, code, link, seed, nseed,
                        max_level, true, "Stack_Level_Code", new_code_stack);
}

extern "C" Image *Image_Branch_Code(const Image *image, Image *code, int *link, vq_uint16 *edge, int seed) noexcept
{
  return run_branch_code(image->kind, image->array, image->width, image->height, 1, code, link, edge, seed,
                         "Image_Branch_Code", new_code_image);
}

extern "C" Stack *Stack_Branch_Code(const Stack *stack, Stack *code, int *link, vq_uint16 *edge, int seed) noexcept
{
  return run_branch_code(stack->kind, stack->array, stack->width, stack->height, stack->depth, code, link, edge, seed,
                         "Stack_Branch_Code", new_code_stack);
}

// Walks in waves as level_code does, but keeps level and link together in tree. A given tree must
// hold one entry per voxel; a tree allocated here passes to the caller.
extern "C" Level_Code *Stack_Region_Grow(const Stack *stack, Level_Code *tree, int seed, int threshold,
                                         int difference, const Stack *mask) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = checked_voxels(stack->width, stack->height, stack->depth);
  if (seed < 0 || seed >= n) {
    vq_warn(ERROR_DATA_VALUE);
    return nullptr;
  }
  if (mask != nullptr && (mask->kind != GREY || mask->width != stack->width || mask->height != stack->height ||
                          mask->depth != stack->depth)) {
    vq_warn(ERROR_DATA_COMPTB);
    return nullptr;
  }
  const uint8_t *v = stack->array;
  const uint8_t *m = mask != nullptr ? mask->array : nullptr;
  if (v[seed] < threshold || (m != nullptr && m[seed] == 0)) {
    vq_warn(ERROR_OTHER);
    fputs("The seed is in the background.\n", stderr);
    return nullptr;
  }
  if (tree == nullptr) {
    tree = static_cast<Level_Code *>(Guarded_Malloc(n * sizeof(Level_Code), "Stack_Region_Grow"));
  }
  for (int64_t i = 0; i < n; ++i) {
    tree[i].level = 0;
    tree[i].link = -1;
  }
  geometry = vq::Quib_Geometry(stack->width, stack->height, stack->depth);
  // Uses the 3-D tables whatever the depth or ccon_2d, so of the two settings only chk_iscon1
  // counts here.
  const vq::Index_Neighborhood nbr(chk_iscon1 ? vq::neighbor_table_6 : vq::neighbor_table_26, geometry, false);
  tree[seed].level = 1;
  int64_t head = seed;
  while (head >= 0) {
    int64_t front = -1;
    for (int64_t c = head; c >= 0; c = tree[c].link) {
      if (tree[c].level >= top_code) {
        continue;
      }
      nbr.each(c, [&](int64_t nb) {
        // The step is measured from the voxel that reaches the neighbour, not from the seed, so
        // slow gradients are followed. With difference 5 and a threshold of 100, the row 100 104
        // 109 115 grows from the first voxel to 109 and stops there, as the next step is 6.
        const int step = static_cast<int>(v[c]) - static_cast<int>(v[nb]);
        if (v[nb] >= threshold && (step < 0 ? -step : step) <= difference && tree[nb].level == 0 &&
            (m == nullptr || m[nb] != 0)) {
          tree[nb].level = static_cast<uint16_t>(tree[c].level + 1);
          tree[nb].link = static_cast<int>(front);
          front = nb;
        }
      });
    }
    head = front;
  }
  return tree;
}

namespace {

// The checks all come before the chord is reset and the fill starts, so a refused call returns 0
// with nothing labelled.
int label_module(Stack *stack, IMatrix *given, int seed, int flag, int label, const Stack *code, int max,
                 bool constrained)
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = checked_voxels(stack->width, stack->height, stack->depth);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return 0;
  }
  uint8_t *v = stack->array;
  if (seed < 0 || seed >= n) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  if (v[seed] != flag) {
    vq_warn(ERROR_OTHER);
    fputs("The seed does not have the right flag.\n", stderr);
    return 0;
  }
  if (vq::label_is_flag<uint8_t>(label, flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  if (code != nullptr && (code->kind != GREY16 || code->width != stack->width || code->height != stack->height ||
                          code->depth != stack->depth)) {
    vq_warn(ERROR_DATA_COMPTB);
    return 0;
  }
  vq::Chord_Hold chord(stack, given);
  int *ch = chord.array();
  vq::fill_chord(ch, n);
  const vq::Index_Neighborhood nbr = module_neighborhood(stack->width, stack->height, stack->depth);
  int64_t count;
  // max has two meanings. With a code stack it is the highest code a voxel may have to be entered;
  // without one it is the voxel count at which the fill stops.
  if (constrained && code != nullptr) {
    const uint16_t *c = reinterpret_cast<const uint16_t *>(code->array);
    // A chord entry of -1 means that the voxel is not yet chained. The lambdas copy the pointers
    // and not the arrays, so they see the current contents during the fill.
    count = vq::chord_fill(
        v, ch, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && ch[nb] == -1 && c[nb] <= max; },
        vq::never_stop);
  } else if (constrained) {
    count = vq::chord_fill(
        v, ch, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && ch[nb] == -1; },
        [=](int64_t taken) { return taken >= max; });
  } else {
    count = vq::chord_fill(
        v, ch, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && ch[nb] == -1; },
        vq::never_stop);
  }
  return static_cast<int>(count);
}

}  // namespace

// Skips the checks and the chord reset of label_module: the caller answers for seed, flag and
// label, and the chord must hold -1 wherever the fill may go.
int64_t vq::label_module_object(Stack *stack, int *chord, int64_t seed, int flag, int label)
{
  const vq::Index_Neighborhood nbr = module_neighborhood(stack->width, stack->height, stack->depth);
  uint8_t *v = stack->array;
  return vq::chord_fill(
      v, chord, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && chord[nb] == -1; },
      vq::never_stop);
}

extern "C" int Stack_Label_Object(Stack *stack, IMatrix *chord, int seed, int flag, int label) noexcept
{
  return label_module(stack, chord, seed, flag, label, nullptr, 0, false);
}

extern "C" int Stack_Label_Object_Constraint(Stack *stack, IMatrix *chord, int seed, int flag, int label,
                                             const Stack *code, int max) noexcept
{
  return label_module(stack, chord, seed, flag, label, code, max, true);
}

extern "C" Stack *Stack_Boundary_Code(const Stack *stack, Stack *code, Objlabel_Workspace *ow) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return nullptr;
  }
  bool ok;
  Stack *out = code_container(code, new_code_stack, stack->width, stack->height, stack->depth, ok);
  if (!ok) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, ow->chord);
  int *ch = chord.array();
  // A chord made here must be reset whatever the workspace asks. The changed init_chord stays set
  // in the caller's workspace.
  if (chord.own()) {
    ow->init_chord = 1;
  }
  if (ow->init_chord == 1) {
    vq::fill_chord(ch, n);
  }
  uint16_t *c = reinterpret_cast<uint16_t *>(out->array);
  const uint8_t *v = stack->array;
  for (int64_t i = 0; i < n; ++i) {
    c[i] = 0;
  }
  int64_t head = -1, tail = -1;
  // Room for the largest neighbourhood, 26 neighbours.
  int flags[26];
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] != 1) {
      continue;
    }
    // This test has to come first: a voxel with neighbours outside the volume is boundary at once,
    // so the loop indexes v only when all neighbours lie inside.
    bool boundary = nbr.bound(i, flags) < nbr.n;
    for (int j = 0; j < nbr.n && !boundary; ++j) {
      boundary = v[i + nbr.offset[j]] == 0;
    }
    if (boundary) {
      c[i] = 1;
      // Ending the chain explicitly at each queued voxel keeps the walk independent of old links,
      // which remain in the chord when init_chord is not 1.
      ch[i] = -1;
      if (tail >= 0) {
        ch[tail] = static_cast<int>(i);
      } else {
        head = i;
      }
      tail = i;
    }
  }
  // Works inward, one code per wave. In a 5 x 5 x 5 stack of ones with a 3-D neighbourhood, the
  // outer layer has code 1, the next layer 2 and the centre 3. Voxels with other non-zero values
  // start no wave but are coded when one reaches them.
  while (head >= 0) {
    int64_t nhead = -1, ntail = -1;
    for (int64_t cur = head; cur >= 0; cur = ch[cur]) {
      if (c[cur] >= top_code) {
        continue;
      }
      const uint16_t next = static_cast<uint16_t>(c[cur] + 1);
      nbr.each(cur, [&](int64_t nb) {
        if (v[nb] != 0 && c[nb] == 0) {
          c[nb] = next;
          ch[nb] = -1;
          if (ntail >= 0) {
            ch[ntail] = static_cast<int>(nb);
          } else {
            nhead = nb;
          }
          ntail = nb;
        }
      });
    }
    head = nhead;
  }
  // A chord made here is not handed back, so only the caller's is worth recovering.
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(ch, ow->seed);
  }
  return out;
}
