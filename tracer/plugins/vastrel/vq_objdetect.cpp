/*
 * Finds connected objects, background and holes by relabelling voxels in place and reading each
 * object back from a chord, an array that links every labelled voxel to the next by linear index.
 * A finder scans for the flag, has the labelling link one object from that seed, and chain_object
 * copies the chain into a new record. Since a labelled voxel no longer holds the flag, the scan
 * does not start on it again. Hole finding runs this twice: background is labelled from the faces
 * first, and the zeros left over are then collected as objects.
 */
#include "vq_objdetect.h"

#include <cstdint>
#include <cstdio>

#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_mxutils.h"
#include "vq_stack_lib.h"
#include "vq_stack_objlabel.h"
#include "vq_stack_utils.h"
#include "vqp_image_code.hpp"
#include "vqp_objlabel.hpp"

namespace {

// The first object goes into the data slot of the fresh node; adding it instead would leave a node
// without an object in the list. Later calls pass the list's address because the head changes.
void list_push(Object_3d_List **list, Object_3d *obj)
{
  if (*list == nullptr) {
    *list = Object_3d_List_New();
    Object_3d_List_Set_Data(*list, obj);
  } else {
    Object_3d_List_Add(list, obj);
  }
}

// The seed's linear index, or -1 with the warning when it lies outside the stack or does not hold
// the flag.
int64_t grow_seed(const Stack *stack, int flag, const Voxel_t seed)
{
  const int64_t i = Stack_Util_Offset(seed[0], seed[1], seed[2], stack->width, stack->height, stack->depth);
  // The index test must come first, as a negative index would read before the array.
  if (i < 0 || stack->array[i] != flag) {
    vq_warn(ERROR_DATA_VALUE);
    return -1;
  }
  return i;
}

// Expects size to be the count the labelling returned for this very seed, with the chord not
// refilled since. A size of 0 or less, as from a refused labelling, gives null. The narrowing of
// seed holds because callers have passed chord_voxels, which bounds the voxel count by INT_MAX.
Object_3d *chain_object(const IMatrix *chord, int64_t seed, int size, int conn)
{
  if (size <= 0) {
    return nullptr;
  }
  Object_3d *obj = Make_Object_3d(static_cast<size_t>(size > 0 ? size : 0), conn);
  extract_object(chord, static_cast<int>(seed), obj);
  return obj;
}

// Stack_Find_Object over a chord that this call fills once: the module labelling needs no refill
// between objects, since no voxel of the flag is ever linked before its own object is found.
Object_3d_List *find_object_module(Stack *stack, int flag, int min_size)
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = vq::chord_voxels(stack);
  vq::Chord_Hold chord(stack, nullptr);
  vq::fill_chord(chord.array(), n);
  Object_3d_List *list = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    if (stack->array[i] != flag) {
      continue;
    }
    const int64_t size = vq::label_module_object(stack, chord.array(), i, flag, flag + 1);
    // An object below min_size is still relabelled; it is only left out of the list. That also
    // keeps the scan from starting on its remaining voxels.
    if (size >= min_size) {
      list_push(&list, chain_object(chord.matrix(), i, static_cast<int>(size), 0));
    }
  }
  return list;
}

// The n_nbr 0 form of the object finders: every voxel of flag in one object, the stack unchanged.
Object_3d_List *all_voxels(const Stack *stack, int flag, int min_size)
{
  const int64_t n = vq::chord_voxels(stack);
  size_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    count += stack->array[i] == flag;
  }
  // The zero count has its own test because a min_size of 0 would otherwise let an empty object
  // through.
  if (count == 0 || static_cast<int64_t>(count) < min_size) {
    return nullptr;
  }
  // The first pass sized the object exactly, so k ends at count and the second pass fills every
  // slot.
  Object_3d *obj = Make_Object_3d(count, 0);
  size_t k = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (stack->array[i] == flag) {
      int x, y, z;
      Stack_Util_Coord(static_cast<size_t>(i), stack->width, stack->height, &x, &y, &z);
      Object_3d_Set_Voxel(obj, k++, x, y, z);
    }
  }
  Object_3d_List *list = nullptr;
  list_push(&list, obj);
  return list;
}

// The face voxels of the stack in their seed order; z faces only when `z_faces`.
template <typename F>
void each_face_voxel(const Stack *stack, bool z_faces, F f)
{
  // Edges belong to the x faces first, then to the y faces, which is why the later loops start at
  // 1 and stop before the last index. A 3 x 3 x 3 stack gives 18 + 6 + 2 = 26 voxels, all but the
  // middle one. With a width of 1 both x calls hand over the same voxel, so f must bear repeats;
  // the callers do, by testing for zero each time.
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const auto at = [&](int64_t x, int64_t y, int64_t z) { f(x + w * (y + h * z)); };
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      at(0, y, z);
      at(w - 1, y, z);
    }
  }
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t x = 1; x < w - 1; ++x) {
      at(x, 0, z);
      at(x, h - 1, z);
    }
  }
  if (z_faces) {
    for (int64_t y = 1; y < h - 1; ++y) {
      for (int64_t x = 1; x < w - 1; ++x) {
        at(x, y, 0);
        at(x, y, d - 1);
      }
    }
  }
}

// Draws the object into a stack of its own, runs find there and shifts the holes back by the box
// origin. The signature of find covers all three finders; each adapter drops the arguments it has
// no use for.
Object_3d_List *object_holes(const Object_3d *obj, Object_3d_List *(*find)(Stack *, int, IMatrix *), int arg)
{
  int offset[3];
  Stack *stack = Object_To_Stack_Bw(obj, 1, offset);
  Object_3d_List *holes = find(stack, arg, nullptr);
  Kill_Stack(stack);
  for (Object_3d_List *p = holes; p != nullptr; p = p->next) {
    Object_3d_Translate(p->data, offset[0], offset[1], offset[2]);
  }
  return holes;
}

}  // namespace

extern "C" Object_3d *extract_object(const IMatrix *chord, int seed, Object_3d *obj) noexcept
{
  if (chord == nullptr || obj == nullptr || seed < 0) {
    return nullptr;
  }
  size_t k = 0;
  dim_type sub[5] = {0, 0, 0, 0, 0};
  // Each entry holds the linear index of the next voxel and a negative one ends the chain. In a 4
  // x 3 x 2 chord, index 7 becomes (3, 1, 0). obj->size is the limit and is not lowered when the
  // chain is shorter, so it has to match the chain beforehand.
  for (int64_t i = seed; i >= 0 && k < obj->size; i = chord->array[i], ++k) {
    Ind_To_Sub(chord->dim, chord->ndim, static_cast<size_t>(i), sub);
    Object_3d_Set_Voxel(obj, k, sub[0], sub[1], sub[2]);
  }
  return obj;
}

extern "C" Object_3d *Stack_Grow_Object(Stack *stack, int flag, const Voxel_t seed) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  // Called for its size check alone; the int casts of the seed below depend on it.
  vq::chord_voxels(stack);
  // The seed is checked before any chord is set up, so a bad seed leaves the stack and a given
  // chord as they were.
  const int64_t s = grow_seed(stack, flag, seed);
  if (s < 0) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, nullptr);
  const int size = Stack_Label_Object(stack, chord.matrix(), static_cast<int>(s), flag, flag + 1);
  return chain_object(chord.matrix(), s, size, 0);
}

extern "C" Object_3d *Stack_Grow_Object_N(Stack *stack, IMatrix *given, int flag, const Voxel_t seed,
                                          int n_nbr) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  vq::chord_voxels(stack);
  const int64_t s = grow_seed(stack, flag, seed);
  if (s < 0) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, given);
  const int size = Stack_Label_Object_N(stack, chord.matrix(), static_cast<int>(s), flag, flag + 1, n_nbr);
  return chain_object(chord.matrix(), s, size, n_nbr);
}

extern "C" Object_3d *Stack_Grow_Object_Constraint(Stack *stack, int flag, const Voxel_t seed, IMatrix *given,
                                                   const Stack *code, int max) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  vq::chord_voxels(stack);
  const int64_t s = grow_seed(stack, flag, seed);
  if (s < 0) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, given);
  const int size = Stack_Label_Object_Constraint(stack, chord.matrix(), static_cast<int>(s), flag, flag + 1, code, max);
  return chain_object(chord.matrix(), s, size, 0);
}

extern "C" Object_3d_List *Stack_Find_Object(Stack *stack, int flag, int min_size) noexcept
{
  return find_object_module(stack, flag, min_size);
}

extern "C" Object_3d_List *Stack_Find_Object_N(Stack *stack, IMatrix *given, int flag, int min_size,
                                               int n_nbr) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  // This path uses no chord, so a given one is neither checked nor written.
  if (n_nbr == 0) {
    return all_voxels(stack, flag, min_size);
  }
  const int64_t n = vq::chord_voxels(stack);
  // Must precede the fill and the scan: a refused chord then leaves both itself and the stack
  // untouched.
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, given);
  vq::fill_chord(chord.array(), n);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord.matrix();
  // The chord was filled just above, once for all objects, so the labelling is told not to do it
  // again for each seed.
  ow.init_chord = 0;
  Object_3d_List *list = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    if (stack->array[i] != flag) {
      continue;
    }
    const int size = Stack_Label_Object_W(stack, static_cast<int>(i), flag, flag + 1, &ow);
    if (size >= min_size) {
      list_push(&list, chain_object(chord.matrix(), i, size, n_nbr));
    }
  }
  return list;
}

extern "C" Object_3d_List *Stack_Find_Object_Level(Stack *stack, IMatrix *given, int flag, int min_size, int n_nbr,
                                                   int max_level, Stack *code) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (n_nbr == 0) {
    return all_voxels(stack, flag, min_size);
  }
  const int64_t n = vq::chord_voxels(stack);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return nullptr;
  }
  vq::Chord_Hold chord(stack, given);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord.matrix();
  ow.init_chord = 0;
  Object_3d_List *list = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    if (stack->array[i] != flag) {
      continue;
    }
    // Voxels of the flag that the limit leaves out of one object keep the flag. The scan reaches
    // them later and starts further objects there, so one connected region can come back as
    // several.
    const int size = Stack_Label_Object_Level_Nw(stack, static_cast<int>(i), flag, flag + 1, code, max_level, &ow);
    if (size >= min_size) {
      list_push(&list, chain_object(chord.matrix(), i, size, n_nbr));
    }
  }
  return list;
}

extern "C" Object_3d *Stack_Find_Largest_Object_N(Stack *stack, IMatrix *given, int flag, int conn) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  vq::chord_voxels(stack);
  // A short chord is refused here with the warnings; any other gets them from the labelling.
  if (given != nullptr && !vq::chord_long_enough(given, stack)) {
    // Called only for its warnings; the refusal is already decided.
    vq::chord_fits(given, stack);
    return nullptr;
  }
  vq::Chord_Hold chord(stack, given);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = conn;
  ow.chord = chord.matrix();
  // No fill has been done here, so the labelling does it, unlike in Stack_Find_Object_N.
  ow.init_chord = 1;
  const int size = Stack_Label_Largest_Object_W(stack, flag, flag + 1, &ow);
  // Keeps "no voxel of the flag" apart from a refusal: chain_object would give null for both.
  if (size == 0) {
    return Make_Object_3d(0, conn);
  }
  return chain_object(chord.matrix(), ow.seed, size, conn);
}

extern "C" void Stack_Label_Background(Stack *stack, int label) noexcept
{
  if (label == 0) {
    return;
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = vq::chord_voxels(stack);
  // A label of 256, for example, is stored as byte 0, so labelled voxels would still look like
  // unlabelled background.
  if (vq::label_is_flag<uint8_t>(label, 0)) {
    vq_warn(ERROR_DATA_VALUE);
    return;
  }
  vq::Chord_Hold chord(stack, nullptr);
  vq::fill_chord(chord.array(), n);
  // In a single plane every voxel lies on a z face, so using those faces would turn enclosed zeros
  // into background and no hole would be left. The same holds for each end plane when the setting
  // is plane-wise.
  each_face_voxel(stack, stack->depth > 1 && Get_Con2d() == 0, [&](int64_t i) {
    // Tested at the moment of the visit, since an earlier seed may have labelled this voxel
    // already.
    if (stack->array[i] == 0) {
      vq::label_module_object(stack, chord.array(), i, 0, label);
    }
  });
}

extern "C" void Stack_Label_Background_N(Stack *stack, int label, int conn, IMatrix *given) noexcept
{
  if (label == 0) {
    return;
  }
  if (stack->kind != GREY) {
    fprintf(stderr, "%s: %s\n", "Unsupported stack kind", "The stack kind must be GREY.");
    return;
  }
  const int64_t n = vq::chord_voxels(stack);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return;
  }
  vq::Chord_Hold chord(stack, given);
  vq::fill_chord(chord.array(), n);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = conn;
  ow.chord = chord.matrix();
  ow.init_chord = 0;
  // Only the neighbourhoods 6, 18 and 26 reach across planes; with any other conn the z faces stay
  // out.
  const bool z_faces = stack->depth > 1 && (conn == 6 || conn == 18 || conn == 26);
  each_face_voxel(stack, z_faces, [&](int64_t i) {
    if (stack->array[i] == 0) {
      Stack_Label_Object_W(stack, static_cast<int>(i), 0, label, &ow);
    }
  });
}

extern "C" Object_3d_List *Stack_Find_Hole(Stack *stack) noexcept
{
  // Has to run first: afterwards the only zeros left are those no face can reach. The stack ends
  // with its holes and background both at 1.
  Stack_Label_Background(stack, 1);
  return Stack_Find_Object(stack, 0, 0);
}

extern "C" Object_3d_List *Stack_Find_2dhole(Stack *stack, int iscon1) noexcept
{
  // The connection setting is shared by the whole process, so it is saved here and put back before
  // Stack_Find_Object, which reads it to join the holes. Moving the restore below that call would
  // make holes plane-wise.
  const int chk = Get_Chkcon(), con2d = Get_Con2d();
  Set_Connection(iscon1, 1);
  Stack_Label_Background(stack, 1);
  Set_Connection(chk, con2d);
  return Stack_Find_Object(stack, 0, 100);
}

extern "C" Object_3d_List *Stack_Find_Hole_N(Stack *stack, int conn, IMatrix *given) noexcept
{
  vq::chord_voxels(stack);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return nullptr;
  }
  // One chord serves both passes. Each pass refills it, so links left by the background labelling
  // cannot leak into the holes.
  vq::Chord_Hold chord(stack, given);
  Stack_Label_Background_N(stack, 1, conn, chord.matrix());
  return Stack_Find_Object_N(stack, chord.matrix(), 0, 0, conn);
}

extern "C" Object_3d_List *Object_3d_Find_Hole(const Object_3d *obj) noexcept
{
  return object_holes(obj, [](Stack *s, int, IMatrix *) { return Stack_Find_Hole(s); }, 0);
}

extern "C" Object_3d_List *Object_3d_Find_2dhole(const Object_3d *obj, int iscon1) noexcept
{
  return object_holes(obj, [](Stack *s, int a, IMatrix *) { return Stack_Find_2dhole(s, a); }, iscon1);
}

extern "C" Object_3d_List *Object_3d_Find_Hole_N(const Object_3d *obj, int conn) noexcept
{
  return object_holes(obj, [](Stack *s, int a, IMatrix *c) { return Stack_Find_Hole_N(s, a, c); }, conn);
}
