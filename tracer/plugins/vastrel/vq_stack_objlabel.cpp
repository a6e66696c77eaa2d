/*
 * Labels connected objects of a chosen value in a stack, in place, and grows seeds or labelled
 * regions until they touch, recording the contacts as a matrix or a graph. Most entry points check
 * the chord and the input, hold a chord (the caller's or an own one), reset it to -1 when asked,
 * then run a fill that links the taken voxels through it. Where the caller wants no chain, several
 * labellings number objects by runs and union-find instead. The workspace carries connectivity,
 * chord and reset flags between calls, and some functions change its init_chord and seed. The
 * short wrappers build a default workspace around a borrowed chord.
 */
#include "vq_stack_objlabel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_graph.h"
#include "vq_graph_workspace.h"
#include "vq_mxutils.h"
#include "vq_stack_utils.h"
#include "vqp_objlabel.hpp"

using vq::Chord_Hold;

namespace {

// Picks the voxel pointer from the stack's kind: bytes for GREY, 16-bit values for anything else.
// Both branches are compiled for any f, so f must return the same type for the two pointer types.
// The kind is read at the call, so a stack translated to GREY16 beforehand is seen as 16-bit.
template <typename F>
decltype(auto) with_width(Stack *stack, F f)
{
  if (stack->kind == GREY) {
    return f(stack->array);
  }
  return f(reinterpret_cast<uint16_t *>(stack->array));
}

// label + 1 without overflow: past INT_MAX it wraps as the int conversion does.
int next_label(int label) { return static_cast<int>(static_cast<int64_t>(label) + 1); }

void wrong_flag()
{
  vq_warn(ERROR_OTHER);
  fputs("The seed does not have the right flag.\n", stderr);
}

// Seed checks shared by the single-object labellings; true when the fill may start.
template <typename T>
bool seed_ok(const T *v, int64_t n, int64_t seed, int flag)
{
  // The range test has to come first, because the next test reads v[seed].
  if (seed < 0 || seed >= n) {
    vq_warn(ERROR_DATA_VALUE);
    return false;
  }
  if (v[seed] != flag) {
    wrong_flag();
    return false;
  }
  return true;
}

// The plain fill of the object of `flag` at seed.
template <typename T>
int64_t fill_object(T *v, int *chord, const vq::Index_Neighborhood &nbr, int64_t seed, int flag, int label)
{
  // A neighbour joins while it holds flag and its chord entry is -1, so the chord doubles as the
  // visited mark. Entries left from an earlier fill keep their voxels out, which is why callers
  // reset the chord unless init_chord tells them not to. The result is the number of voxels taken.
  return vq::chord_fill(
      v, chord, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && chord[nb] == -1; },
      vq::never_stop);
}

// The chord of a workspace operation: the workspace's, or an own one that forces init_chord 1.
struct Ws_Chord : Chord_Hold {
  Ws_Chord(const Stack *stack, Objlabel_Workspace *ow) : Chord_Hold(stack, ow->chord)
  {
    // The 1 is written into the caller's workspace and is still there after the call, unless the
    // calling function sets it back to 0.
    if (own()) {
      ow->init_chord = 1;
    }
  }
};

}  // namespace

extern "C" void Default_Objlabel_Workspace(Objlabel_Workspace *ow) noexcept
{
  // Overwrites chord and u without freeing them, so use it on a fresh workspace or on one whose
  // arrays are held elsewhere. With chord left null the labellings work on an own chord or on
  // runs.
  ow->conn = 26;
  ow->seed = -1;
  ow->max_label = 65535;
  ow->init_chord = 1;
  ow->recover_chord = 0;
  ow->inc_label = 1;
  ow->chord = nullptr;
  ow->u = nullptr;
}

extern "C" Objlabel_Workspace *New_Objlabel_Workspace(void) noexcept
{
  auto *ow = static_cast<Objlabel_Workspace *>(Guarded_Malloc(sizeof(Objlabel_Workspace), "New_Objlabel_Workspace"));
  Default_Objlabel_Workspace(ow);
  return ow;
}

// Frees the structure alone; chord and u stay with whoever holds them. This suits a workspace
// around a borrowed chord, while Kill_Objlabel_Workspace also releases both arrays.
extern "C" void Delete_Objlabel_Workspace(Objlabel_Workspace *ow) noexcept { free(ow); }

extern "C" void Kill_Objlabel_Workspace(Objlabel_Workspace *ow) noexcept
{
  if (ow == nullptr) {
    return;
  }
  if (ow->chord != nullptr) {
    Kill_IMatrix(ow->chord);
  }
  free(ow->u);
  free(ow);
}

// Fills the one object containing seed and returns its voxel count, or 0 when the chord does not
// fit, the seed is out of range or lacks flag, or the label clashes with flag at the stack's voxel
// width. The stack is not written on these refusals.
extern "C" int Stack_Label_Object_W(Stack *stack, int seed, int flag, int label, Objlabel_Workspace *ow) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return 0;
  }
  // Stored before the seed is checked, so a refused seed also shows up in the workspace.
  ow->seed = seed;
  return with_width(stack, [&](auto *v) -> int {
    using T = std::remove_pointer_t<decltype(v)>;
    if (!seed_ok(v, n, seed, flag)) {
      return 0;
    }
    if (vq::label_is_flag<T>(label, flag)) {
      vq_warn(ERROR_DATA_VALUE);
      return 0;
    }
    Ws_Chord chord(stack, ow);
    if (ow->init_chord == 1) {
      vq::fill_chord(chord.array(), n);
    }
    const int64_t count = fill_object(v, chord.array(), nbr, seed, flag, label);
    // Only the caller's chord is worth resetting, since an own one is out of the caller's reach
    // after the return.
    if (!chord.own() && ow->recover_chord == 1) {
      vq::recover_chain(chord.array(), ow->seed);
    }
    return static_cast<int>(count);
  });
}

// The workspace lives on this function's stack and borrows chord, so it must not be passed to
// Kill_Objlabel_Workspace. init_chord 1 discards whatever chain the matrix held.
extern "C" int Stack_Label_Object_N(Stack *stack, IMatrix *chord, int seed, int flag, int label, int n_nbr) noexcept
{
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord;
  ow.init_chord = 1;
  return Stack_Label_Object_W(stack, seed, flag, label, &ow);
}

namespace {

// Body of both level-limited labellings, for byte voxels. With a code stack, max bounds the level
// reached from the seed; without one it bounds the number of voxels taken. ow may be null, in
// which case no seed is stored and the chain stays in the given chord.
int label_level(Stack *stack, IMatrix *given, int seed, int flag, int label, const Stack *code, int max, int conn,
                Objlabel_Workspace *ow)
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, conn);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return 0;
  }
  if (ow != nullptr) {
    ow->seed = seed;
  }
  uint8_t *v = stack->array;
  if (!seed_ok(v, n, seed, flag)) {
    return 0;
  }
  if (vq::label_is_flag<uint8_t>(label, flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  // The levels are written as 16-bit values at the voxel indices of stack, so code must be GREY16
  // and have the same three dimensions.
  if (code != nullptr && (code->kind != GREY16 || code->width != stack->width || code->height != stack->height ||
                          code->depth != stack->depth)) {
    vq_warn(ERROR_DATA_COMPTB);
    return 0;
  }
  Chord_Hold chord(stack, given);
  // Does by hand what Ws_Chord does, because the chord arrives here apart from the workspace,
  // which may be absent.
  if (ow != nullptr && chord.own()) {
    ow->init_chord = 1;
  }
  int *ch = chord.array();
  // Unconditional: an init_chord of 0 does not keep earlier chains in the level-limited
  // labellings.
  vq::fill_chord(ch, n);
  int64_t count;
  if (code != nullptr) {
    uint16_t *c = reinterpret_cast<uint16_t *>(code->array);
    count = vq::chord_fill(
        v, ch, nbr, seed, label,
        [=](int64_t cur, int64_t nb) {
          // Each taken voxel gets the level of the voxel it was reached from plus 1, so the caller
          // must set code at the seed beforehand; nothing here writes it. With code 0 at the seed
          // and max 3, the neighbours get 1, theirs 2, the next 3, and a voxel that would get 4 is
          // refused. The stored level is exact while max is at most 65535.
          const int level = c[cur] + 1;
          if (v[nb] == flag && ch[nb] == -1 && level <= max) {
            c[nb] = static_cast<uint16_t>(level);
            return true;
          }
          return false;
        },
        vq::never_stop);
  } else {
    // Here max is a voxel budget: the fill is told to stop once the number taken reaches it, which
    // may leave part of the object holding flag.
    count = vq::chord_fill(
        v, ch, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && ch[nb] == -1; },
        [=](int64_t taken) { return taken >= max; });
  }
  if (ow != nullptr && !chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(ch, ow->seed);
  }
  return static_cast<int>(count);
}

}  // namespace

extern "C" int Stack_Label_Object_Level_N(Stack *stack, IMatrix *chord, int seed, int flag, int label, Stack *code,
                                          int max, int n_nbr) noexcept
{
  return label_level(stack, chord, seed, flag, label, code, max, n_nbr, nullptr);
}

extern "C" int Stack_Label_Object_Level_Nw(Stack *stack, int seed, int flag, int label, Stack *code, int max,
                                           Objlabel_Workspace *ow) noexcept
{
  return label_level(stack, ow->chord, seed, flag, label, code, max, ow->conn, ow);
}

// Labels the part of the object within max_dist of the seed, in voxel units. A voxel must also be
// reachable through voxels that qualify, so a near one cut off by a gap stays out. A negative flag
// means any voxel that does not already hold the label. The chain is left in a given chord, as
// nothing resets it here.
extern "C" int Stack_Label_Object_Dist_N(Stack *stack, IMatrix *given, int seed, int flag, int label,
                                         double max_dist, int n_nbr) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, n_nbr);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return 0;
  }
  uint8_t *v = stack->array;
  if (seed < 0 || seed >= n) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  // With a negative flag there is no value to compare, so the seed may hold anything and the label
  // needs no clash test.
  if (flag >= 0) {
    if (v[seed] != flag) {
      wrong_flag();
      return 0;
    }
    if (vq::label_is_flag<uint8_t>(label, flag)) {
      vq_warn(ERROR_DATA_VALUE);
      return 0;
    }
  }
  Chord_Hold chord(stack, given);
  int *ch = chord.array();
  vq::fill_chord(ch, n);
  int64_t sx, sy, sz;
  nbr.geo.coords(seed, sx, sy, sz);
  const double limit = max_dist * max_dist;
  const uint8_t mark = static_cast<uint8_t>(label);
  const auto qualifies = [=](int64_t nb) { return flag < 0 ? v[nb] != mark : v[nb] == flag; };
  const int64_t count = vq::chord_fill(
      v, ch, nbr, seed, label,
      [&](int64_t, int64_t nb) {
        if (!qualifies(nb) || ch[nb] != -1) {
          return false;
        }
        int64_t x, y, z;
        nbr.geo.coords(nb, x, y, z);
        // Squares are compared to avoid a root. With max_dist 2 the limit is 4: an offset of (1,
        // 1, 1) gives 3 and is taken, (2, 1, 0) gives 5 and is not. Because max_dist is squared,
        // its sign has no effect.
        const int64_t d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy) + (z - sz) * (z - sz);
        return static_cast<double>(d2) <= limit;
      },
      vq::never_stop);
  return static_cast<int>(count);
}

namespace {

// Every object of `flag` numbered by the union-find, its runs written with the value of its
// number; objects at or past `stop` keep their voxels.
template <typename Value>
void write_runs(Stack *stack, const vq::Run_Labels &runs, int64_t stop, Value value)
{
  with_width(stack, [&](auto *v) {
    using T = std::remove_pointer_t<decltype(v)>;
    runs.each_run([&](int64_t first, int64_t length, int32_t obj) {
      if (obj < stop) {
        const T x = static_cast<T>(value(obj));
        for (int64_t i = first; i < first + length; ++i) {
          v[i] = x;
        }
      }
    });
  });
}

void scan_runs(Stack *stack, vq::Run_Labels &runs, int flag, int conn)
{
  // scan relies on the dimensions, so they are set before it runs.
  runs.width = stack->width;
  runs.height = stack->height;
  runs.depth = stack->depth;
  with_width(stack, [&](auto *v) { runs.scan(v, flag, conn); });
}

// Labels objects in three steps: choose a value for each object, widen the stack if a value needed
// it, then write the runs. Nothing is written while values are being chosen, so the widening can
// wait until the end. Returns the number of objects labelled.
int objects_by_runs(Stack *stack, int flag, int conn, vq::Label_Sequence &seq)
{
  vq::Run_Labels runs;
  scan_runs(stack, runs, flag, conn);
  // The extra element keeps the request above zero bytes when there are no objects.
  auto *values = static_cast<uint16_t *>(Guarded_Malloc((runs.nobj + 1) * sizeof(uint16_t), "Stack_Label_Objects_N"));
  int64_t labelled = runs.nobj;
  bool to_grey16 = false;
  for (int64_t k = 0; k < runs.nobj; ++k) {
    int r = seq.ready();
    // A result of 1 asks for 16-bit voxels; it is noted for later and the sequence is asked again.
    // A negative result ends the labelling: objects from k on keep flag, and their unset entries
    // in values are not read, because write_runs compares obj with stop first.
    if (r == 1) {
      to_grey16 = true;
      r = seq.ready();
    }
    if (r < 0) {
      labelled = k;
      break;
    }
    values[k] = seq.grey ? static_cast<uint8_t>(seq.cur) : static_cast<uint16_t>(seq.cur);
    seq.advance();
  }
  // Must precede write_runs, which takes the voxel width from the stack's kind: a label of 300
  // written into bytes would come out as 44. The runs hold voxel indices, not byte offsets, so
  // they remain usable after the translation.
  if (to_grey16) {
    Translate_Stack(stack, GREY16, 1);
  }
  write_runs(stack, runs, labelled, [&](int32_t obj) { return values[obj]; });
  free(values);
  return static_cast<int>(labelled);
}

}  // namespace

// Gives successive objects successive labels starting at label and returns how many were labelled.
// Without a chord the union-find does the work; with one, each object is filled separately so that
// the caller receives its chain.
extern "C" int Stack_Label_Objects_N(Stack *stack, IMatrix *chord, int flag, int label, int n_nbr) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, n_nbr);
  if (chord != nullptr && !vq::chord_fits(chord, stack)) {
    return 0;
  }
  vq::Label_Sequence seq;
  seq.cur = label;
  seq.restart = label;
  seq.flag = flag;
  seq.grey = stack->kind == GREY;
  if (chord == nullptr) {
    return objects_by_runs(stack, flag, n_nbr, seq);
  }
  int *ch = chord->array;
  vq::fill_chord(ch, n);
  int count = 0;
  vq::scan_flag_voxels(stack, n, flag, [&](auto *v, int64_t i) {
    // A non-zero result is returned before the fill, so voxel i still holds flag and no label has
    // been used up.
    const int r = seq.ready();
    if (r != 0) {
      return r;
    }
    fill_object(v, ch, nbr, i, flag, static_cast<int>(seq.cur));
    seq.advance();
    ++count;
    return 0;
  });
  return count;
}

extern "C" int Stack_Label_Objects_Ns(Stack *stack, IMatrix *given, int flag, int label, int slabel,
                                      int n_nbr) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, n_nbr);
  if (given != nullptr && !vq::chord_fits(given, stack)) {
    return 0;
  }
  // A label equal to flag would leave filled voxels looking unvisited, and the scan below would
  // count the same object again.
  if (vq::label_is_flag<uint8_t>(label, flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  Chord_Hold chord(stack, given);
  int *ch = chord.array();
  vq::fill_chord(ch, n);
  uint8_t *v = stack->array;
  int count = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] == flag) {
      fill_object(v, ch, nbr, i, flag, label);
      // The scan goes upwards, so i is the object's lowest index. It is marked after the fill,
      // which has just given it label. An object at 5, 6 and 9 with label 2 and slabel 3 ends as
      // 3, 2, 2.
      v[i] = static_cast<uint8_t>(slabel);
      ++count;
    }
  }
  return count;
}

namespace {

// A size-filtered labelling without a visible chain: sizes from the runs, the same label sequence.
int large_by_runs(Stack *stack, int flag, int label, int minsize, Objlabel_Workspace *ow)
{
  vq::Run_Labels runs;
  scan_runs(stack, runs, flag, ow->conn);
  const int64_t nobj = runs.nobj;
  auto *size = static_cast<int64_t *>(Guarded_Malloc((nobj + 1) * sizeof(int64_t), "Stack_Label_Large_Objects_W"));
  auto *first = static_cast<int64_t *>(Guarded_Malloc((nobj + 1) * sizeof(int64_t), "Stack_Label_Large_Objects_W"));
  for (int64_t k = 0; k < nobj; ++k) {
    size[k] = 0;
    first[k] = -1;
  }
  // An object may consist of many runs: their lengths add up to its size, and the first run met
  // supplies the voxel reported as its seed.
  runs.each_run([&](int64_t start, int64_t length, int32_t obj) {
    size[obj] += length;
    if (first[obj] < 0) {
      first[obj] = start;
    }
  });
  vq::Label_Sequence seq;
  seq.cur = static_cast<int64_t>(label) + 1;
  seq.restart = seq.cur;
  seq.last = ow->max_label;
  seq.flag = flag;
  seq.grey = stack->kind == GREY;
  seq.warn = false;
  bool to_grey16 = false;
  int64_t stop = nobj;
  int kept = 0;
  auto *values = static_cast<uint16_t *>(Guarded_Malloc((nobj + 1) * sizeof(uint16_t), "Stack_Label_Large_Objects_W"));
  for (int64_t k = 0; k < nobj; ++k) {
    // Asked before the size is looked at, so running out of labels stops at small objects too. The
    // chained version behaves alike, since it has to fill with the next label before it knows the
    // size.
    int r = seq.ready();
    if (r == 1) {
      to_grey16 = true;
      r = seq.ready();
    }
    if (r < 0) {
      stop = k;
      break;
    }
    ow->seed = static_cast<int>(first[k]);
    // Small objects share label and do not advance the sequence. With flag 1, label 2, minsize 10
    // and sizes 12, 4 and 30, the objects get 3, 2 and 4 and the result is 2. With inc_label other
    // than 1 the kept ones would both get 3.
    if (size[k] < minsize) {
      values[k] = seq.grey ? static_cast<uint8_t>(label) : static_cast<uint16_t>(label);
      continue;
    }
    values[k] = seq.grey ? static_cast<uint8_t>(seq.cur) : static_cast<uint16_t>(seq.cur);
    ++kept;
    if (ow->inc_label == 1) {
      seq.advance();
    }
  }
  if (to_grey16) {
    Translate_Stack(stack, GREY16, 1);
  }
  write_runs(stack, runs, stop, [&](int32_t obj) { return values[obj]; });
  free(size);
  free(first);
  free(values);
  return kept;
}

}  // namespace

// Objects of at least minsize voxels get labels from label + 1 upwards, smaller ones get label
// itself; returns the number kept. On return ow->seed is the first voxel of the last object
// handled, kept or not.
extern "C" int Stack_Label_Large_Objects_W(Stack *stack, int flag, int label, int minsize,
                                           Objlabel_Workspace *ow) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return 0;
  }
  const bool grey = stack->kind == GREY;
  // The byte comparison applies only if the first kept label still fits a byte: label 254 gets it,
  // label 255 does not. The 16-bit comparison is made whatever the kind.
  if ((grey && static_cast<int64_t>(label) + 1 <= 255 && vq::label_is_flag<uint8_t>(label, flag)) ||
      vq::label_is_flag<uint16_t>(label, flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  // No chain was asked for, so the run version can serve. init_chord becomes 0 as it does after
  // the reset in the chained version, leaving the workspace in the same state either way.
  if (ow->chord == nullptr && ow->recover_chord != 1) {
    ow->init_chord = 0;
    return large_by_runs(stack, flag, label, minsize, ow);
  }
  Ws_Chord chord(stack, ow);
  int *ch = chord.array();
  if (ow->init_chord == 1) {
    vq::fill_chord(ch, n);
    // The 0 outlasts the call. A later call with the same workspace and a chord of the caller's
    // adds to the existing chains unless init_chord is set to 1 again.
    ow->init_chord = 0;
  }
  vq::Label_Sequence seq;
  seq.cur = static_cast<int64_t>(label) + 1;
  seq.restart = seq.cur;
  seq.last = ow->max_label;
  seq.flag = flag;
  seq.grey = grey;
  seq.warn = false;
  int kept = 0;
  vq::scan_flag_voxels(stack, n, flag, [&](auto *v, int64_t i) {
    const int r = seq.ready();
    if (r != 0) {
      return r;
    }
    ow->seed = static_cast<int>(i);
    const int64_t size = fill_object(v, ch, nbr, i, flag, static_cast<int>(seq.cur));
    // The labelling of one object resets its chain when asked, as the single-object fill does.
    if (ow->recover_chord == 1) {
      vq::recover_chain(ch, i);
    }
    // A small object leaves the sequence where it is, so the label it was filled with goes to the
    // next object.
    if (size < minsize) {
      vq::label_chain(v, ch, i, label);
    } else {
      ++kept;
      if (ow->inc_label == 1) {
        seq.advance();
      }
    }
    return 0;
  });
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(ch, ow->seed);
  }
  return kept;
}

extern "C" int Stack_Label_Large_Objects_N(Stack *stack, IMatrix *chord, int flag, int label, int minsize,
                                           int n_nbr) noexcept
{
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord;
  ow.init_chord = 1;
  return Stack_Label_Large_Objects_W(stack, flag, label, minsize, &ow);
}

extern "C" int Stack_Label_Large_Objects_G(Stack *stack, IMatrix *chord, int flag, int label, int minsize,
                                           int n_nbr) noexcept
{
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord;
  ow.init_chord = 1;
  // 255 is the largest byte value; it replaces the default limit of 65535 for the label sequence.
  ow.max_label = 255;
  return Stack_Label_Large_Objects_W(stack, flag, label, minsize, &ow);
}

// Gives the largest object label + 1 and the others label, and returns its voxel count, 0 when no
// voxel holds flag. ow->seed becomes its first voxel or -1. Both values must differ from flag,
// since both are written while the stack is still being read for flag in the chained version.
extern "C" int Stack_Label_Largest_Object_W(Stack *stack, int flag, int label, Objlabel_Workspace *ow) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return 0;
  }
  if (vq::label_is_flag<uint8_t>(label, flag) || vq::label_is_flag<uint8_t>(next_label(label), flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  uint8_t *v = stack->array;
  int64_t best = -1, largest = 0;
  if (ow->chord == nullptr && ow->recover_chord != 1) {
    ow->init_chord = 0;
    vq::Run_Labels runs;
    runs.width = stack->width;
    runs.height = stack->height;
    runs.depth = stack->depth;
    runs.scan(v, flag, ow->conn);
    auto *size = static_cast<int64_t *>(Guarded_Malloc((runs.nobj + 1) * sizeof(int64_t), "Stack_Label_Largest_Object_W"));
    auto *first = static_cast<int64_t *>(Guarded_Malloc((runs.nobj + 1) * sizeof(int64_t), "Stack_Label_Largest_Object_W"));
    for (int64_t k = 0; k < runs.nobj; ++k) {
      size[k] = 0;
      first[k] = -1;
    }
    runs.each_run([&](int64_t start, int64_t length, int32_t obj) {
      size[obj] += length;
      if (first[obj] < 0) {
        first[obj] = start;
      }
    });
    int64_t best_obj = -1;
    for (int64_t k = 0; k < runs.nobj; ++k) {
      // The strict comparison lets the first of equally large objects win: sizes 5, 9, 9 choose
      // the second. The chained version compares the same way.
      if (size[k] > largest) {
        largest = size[k];
        best_obj = k;
      }
    }
    best = best_obj < 0 ? -1 : first[best_obj];
    // Bytes whatever the kind, as the chained fill writes them.
    const uint8_t small = static_cast<uint8_t>(label), large = static_cast<uint8_t>(next_label(label));
    runs.each_run([&](int64_t start, int64_t length, int32_t obj) {
      memset(v + start, obj == best_obj ? large : small, static_cast<size_t>(length));
    });
    free(size);
    free(first);
  } else {
    Ws_Chord chord(stack, ow);
    int *ch = chord.array();
    if (ow->init_chord == 1) {
      vq::fill_chord(ch, n);
      ow->init_chord = 0;
    }
    for (int64_t i = 0; i < n; ++i) {
      if (v[i] != flag) {
        continue;
      }
      const int64_t size = fill_object(v, ch, nbr, i, flag, label);
      if (ow->recover_chord == 1) {
        vq::recover_chain(ch, i);
      }
      // With recover_chord 0, sizes 5, 9, 7 run as follows: the first object is raised to label +
      // 1, then put back to label when the second beats it, and the third keeps the label it was
      // filled with.
      if (size > largest) {
        if (best >= 0) {
          vq::label_chain(v, ch, best, label);
        }
        vq::label_chain(v, ch, i, next_label(label));
        best = i;
        largest = size;
      }
    }
    if (!chord.own() && ow->recover_chord == 1) {
      vq::recover_chain(ch, best);
    }
  }
  ow->seed = static_cast<int>(best);
  return static_cast<int>(largest);
}

// The workspace is local, so the position of the largest object is lost; the caller finds it by
// the value label + 1.
extern "C" int Stack_Label_Largest_Object_N(Stack *stack, IMatrix *chord, int flag, int label, int n_nbr) noexcept
{
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord;
  ow.init_chord = 1;
  return Stack_Label_Largest_Object_W(stack, flag, label, &ow);
}

// Grows the voxels of value 1 in seed into connected voxels of value 1 in mask, writing the result
// into seed. The mask is used up on the way: voxels already in the object and those taken are set
// to 0, which keeps a voxel from being queued twice by the growth. Both stacks must be GREY and of
// equal size.
extern "C" void Stack_Grow_Object_S(Stack *seed, Stack *mask, Objlabel_Workspace *ow) noexcept
{
  if (seed->kind != GREY || mask->kind != GREY || seed->width != mask->width || seed->height != mask->height ||
      seed->depth != mask->depth) {
    vq_warn(ERROR_DATA_COMPTB);
    return;
  }
  const int64_t n = vq::chord_voxels(seed);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(seed, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, seed)) {
    return;
  }
  Ws_Chord chord(seed, ow);
  int *ch = chord.array();
  if (ow->init_chord == 1) {
    vq::fill_chord(ch, n);
  }
  uint8_t *s = seed->array;
  uint8_t *m = mask->array;
  int64_t head = -1, tail = -1;
  // The chord is the queue itself, each entry pointing to the next voxel. Writing -1 first removes
  // a stale link, so the queue also works on a chord that was not reset.
  const auto append = [&](int64_t i) {
    ch[i] = -1;
    if (tail < 0) {
      head = i;
    } else {
      ch[tail] = static_cast<int>(i);
    }
    tail = i;
  };
  int flags[26];
  for (int64_t i = 0; i < n; ++i) {
    if (s[i] != 1) {
      continue;
    }
    m[i] = 0;
    // When bound counts all nbr.n neighbours as inside the stack, flags is not consulted. Only
    // object voxels with a neighbour of 0 enter the queue, which leaves the interior of the object
    // out of the growth.
    const bool all = nbr.bound(i, flags) == nbr.n;
    for (int j = 0; j < nbr.n; ++j) {
      if ((all || flags[j]) && s[i + nbr.offset[j]] == 0) {
        append(i);
        break;
      }
    }
  }
  while (head >= 0) {
    const int64_t cur = head;
    nbr.each(cur, [&](int64_t nb) {
      if (m[nb] == 1) {
        s[nb] = 1;
        m[nb] = 0;
        append(nb);
      }
    });
    // Read after the neighbours were appended: if cur was the tail until then, its link now leads
    // to the first of them.
    head = cur == tail ? -1 : ch[cur];
    if (head < 0) {
      tail = -1;
    }
  }
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(ch, ow->seed);
  }
}

namespace {

bool seed_graph_input(const Stack *stack, const int *seed, int nseed)
{
  if (stack->kind != GREY16) {
    fprintf(stderr, "%s: %s\n", "Unsupported stack kind", "The stack must be GREY16");
    return false;
  }
  const int64_t n = vq::chord_voxels(stack);
  // Territory k is written as k + 2 in 16 bits, so 65534 seeds use values up to 65533 + 2 = 65535.
  // Zero seeds are accepted.
  bool ok = nseed >= 0 && nseed <= 65534;
  for (int k = 0; ok && k < nseed; ++k) {
    ok = seed[k] >= 0 && seed[k] < n;
  }
  if (!ok) {
    vq_warn(ERROR_DATA_VALUE);
  }
  return ok;
}

// The competitive growth; contact(k, j, h, nb) is told of every touch of territories k and j.
template <typename Contact>
void grow_seeds(Stack *stack, const int *seed, int nseed, int *ch, uint16_t *u, Contact contact)
{
  // Voxel values steer the growth: 0 is blocked, 1 is free, k + 2 belongs to seed k. The seeds
  // take turns, one queued voxel each per pass, with the chord linking the queues. Seed voxels are
  // not marked here, so the caller should have given them their k + 2. The stack ends up holding
  // the territories.
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, 26);
  uint16_t *v = reinterpret_cast<uint16_t *>(stack->array);
  // One block split into three arrays of nseed entries; the extra element keeps the request above
  // zero bytes without seeds.
  auto *head = static_cast<int64_t *>(Guarded_Malloc((3 * static_cast<size_t>(nseed) + 1) * sizeof(int64_t),
                                                     "Stack_Build_Seed_Graph"));
  int64_t *tail = head + nseed, *pending = tail + nseed;
  for (int k = 0; k < nseed; ++k) {
    head[k] = tail[k] = seed[k];
    pending[k] = 1;
  }
  for (bool any = true; any;) {
    any = false;
    for (int k = 0; k < nseed; ++k) {
      if (pending[k] <= 0) {
        continue;
      }
      any = true;
      const int64_t h = head[k];
      // A seed voxel left free can be claimed by an earlier seed, joining two queues: a queue
      // that ends before its count stops there.
      if (h < 0) {
        pending[k] = 0;
        continue;
      }
      nbr.each(h, [&](int64_t nb) {
        const int w = v[nb];
        // Skips blocked voxels, the seed's own territory and values that belong to no seed: with 3
        // seeds the territories are 2, 3 and 4, and a 5 is ignored because 5 - 2 is not below 3.
        if (w == 0 || w == k + 2 || w - 2 >= nseed) {
          return;
        }
        if (w == 1) {
          v[nb] = static_cast<uint16_t>(k + 2);
          ch[tail[k]] = static_cast<int>(nb);
          tail[k] = nb;
          ++pending[k];
          if (u != nullptr) {
            // Counts steps from the seed on top of what u held there, so u has to be set before
            // the growth.
            u[nb] = static_cast<uint16_t>(u[h] + 1);
          }
        } else {
          contact(k, w - 2, h, nb);
        }
      });
      head[k] = ch[h];
      --pending[k];
    }
  }
  free(head);
}

// Turns contacts into a graph with one edge per touching pair. The ends are ordered low to high so
// that a contact seen from either side finds the same table entry, and the first contact fixes the
// weight.
VQGraph *seed_graph(Stack *stack, const int *seed, int nseed, int weighted, int *ch, uint16_t *u)
{
  VQGraph *graph = Make_Graph(nseed, nseed, weighted);
  Graph_Workspace *gw = New_Graph_Workspace();
  grow_seeds(stack, seed, nseed, ch, u, [&](int k, int j, int64_t h, int64_t nb) {
    const int a = k < j ? k : j, b = k < j ? j : k;
    if (Graph_Edge_Index(a, b, gw) >= 0) {
      return;
    }
    if (weighted == 1) {
      // With u starting at 1 and seeds at 0 and 3 on a line, voxels 1 and 2 are taken with u = 2
      // each; seed 0 then meets voxel 2 and the edge weighs 2 + 2 = 4. Without u the weight
      // depends on the two seed positions alone, not on the path grown.
      const double w = u != nullptr ? static_cast<double>(u[h] + u[nb])
                                    : Stack_Util_Voxel_Distance(static_cast<size_t>(seed[a]), static_cast<size_t>(seed[b]),
                                                                stack->width, stack->height);
      Graph_Add_Weighted_Edge(graph, a, b, w);
    } else {
      Graph_Add_Edge(graph, a, b);
    }
    Graph_Expand_Edge_Table(a, b, graph->nedge - 1, gw);
  });
  Kill_Graph_Workspace(gw);
  return graph;
}

}  // namespace

// Sets connmat[a][b] with a < b to 1 for each touching pair and writes no other element, so the
// caller clears the matrix first and reads that half only. On refused input it is left untouched.
extern "C" void Stack_Build_Seed_Graph(Stack *stack, const int *seed, int nseed, vq_uint8 **connmat,
                                       Objlabel_Workspace *ow) noexcept
{
  if (!seed_graph_input(stack, seed, nseed)) {
    return;
  }
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return;
  }
  Ws_Chord chord(stack, ow);
  if (ow->init_chord == 1) {
    vq::fill_chord(chord.array(), vq::chord_voxels(stack));
  }
  grow_seeds(stack, seed, nseed, chord.array(), nullptr, [&](int k, int j, int64_t, int64_t) {
    connmat[k < j ? k : j][k < j ? j : k] = 1;
  });
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(chord.array(), ow->seed);
  }
}

extern "C" VQGraph *Stack_Build_Seed_Graph_G(Stack *stack, const int *seed, int nseed, int weighted,
                                             Objlabel_Workspace *ow) noexcept
{
  if (!seed_graph_input(stack, seed, nseed)) {
    return nullptr;
  }
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return nullptr;
  }
  Ws_Chord chord(stack, ow);
  if (ow->init_chord == 1) {
    vq::fill_chord(chord.array(), vq::chord_voxels(stack));
  }
  VQGraph *graph = seed_graph(stack, seed, nseed, weighted, chord.array(), nullptr);
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(chord.array(), ow->seed);
  }
  return graph;
}

// Allocates chord and u for a stack of this size without setting u; run Init_Objlabel_Workspace_Gg
// before building a graph. Kill_Objlabel_Workspace releases both arrays.
extern "C" Objlabel_Workspace *Make_Objlabel_Workspace_Gg(int width, int height, int depth) noexcept
{
  Objlabel_Workspace *ow = New_Objlabel_Workspace();
  ow->chord = Make_3d_IMatrix(width, height, depth);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth);
  ow->u = Guarded_Malloc(n * sizeof(uint16_t), "Make_Objlabel_Workspace_Gg");
  return ow;
}

// Needs both arrays, with u as long as the chord. Call it again before each further graph, because
// a growth leaves its links and step counts behind.
extern "C" void Init_Objlabel_Workspace_Gg(Objlabel_Workspace *ow) noexcept
{
  const size_t n = Matrix_Size(ow->chord->dim, ow->chord->ndim);
  auto *u = static_cast<uint16_t *>(ow->u);
  for (size_t i = 0; i < n; ++i) {
    ow->chord->array[i] = -1;
    u[i] = 1;
  }
}

extern "C" VQGraph *Stack_Build_Seed_Graph_Gg(Stack *stack, const int *seed, int nseed, int weighted,
                                              Objlabel_Workspace *ow) noexcept
{
  if (!seed_graph_input(stack, seed, nseed)) {
    return nullptr;
  }
  // Both arrays must come from the caller here, and they are used as found: init_chord and
  // recover_chord are not consulted.
  if (ow->chord == nullptr || ow->u == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return nullptr;
  }
  if (!vq::chord_fits(ow->chord, stack)) {
    return nullptr;
  }
  return seed_graph(stack, seed, nseed, weighted, ow->chord->array, static_cast<uint16_t *>(ow->u));
}

// Grows the labelled regions of a GREY16 stack into its zero voxels for threshold rounds and
// returns a graph weighted by when regions met. The stack is changed by the growth. Contacts are
// looked for only during the rounds, so a threshold of 0 gives a graph without edges.
extern "C" VQGraph *Stack_Label_Field_Neighbor_Graph(Stack *stack, int threshold, Objlabel_Workspace *ow) noexcept
{
  if (stack->kind != GREY16) {
    fprintf(stderr, "%s: %s\n", "Unsupported stack kind", "The stack must be GREY16");
    return nullptr;
  }
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return nullptr;
  }
  Ws_Chord chord(stack, ow);
  int *ch = chord.array();
  uint16_t *v = reinterpret_cast<uint16_t *>(stack->array);
  VQGraph *graph = Make_Graph(0, 1, 1);
  int64_t top = 0;
  for (int64_t i = 0; i < n; ++i) {
    top = v[i] > top ? v[i] : top;
    if (ow->init_chord == 1) {
      ch[i] = -1;
    }
  }
  // Labels serve directly as vertex numbers, so vertex 0 exists for the background but gets no
  // edge.
  graph->nvertex = static_cast<int>(top + 1);
  Graph_Workspace *gw = New_Graph_Workspace();
  auto *head = static_cast<int64_t *>(Guarded_Malloc(2 * (top + 1) * sizeof(int64_t), "Stack_Label_Field_Neighbor_Graph"));
  int64_t *end = head + top + 1;
  for (int64_t l = 0; l <= top; ++l) {
    head[l] = end[l] = -1;
  }
  int flags[26];
  for (int64_t i = 0; i < n; ++i) {
    const int l = v[i];
    if (l == 0) {
      continue;
    }
    const bool all = nbr.bound(i, flags) == nbr.n;
    bool border = false;
    for (int j = 0; j < nbr.n && !border; ++j) {
      // Any inside neighbour of another value, 0 included, makes a border voxel; the edge of the
      // stack alone does not. These voxels form the first front of their label.
      border = (all || flags[j]) && v[i + nbr.offset[j]] != l;
    }
    if (border) {
      ch[i] = -1;
      if (end[l] < 0) {
        head[l] = i;
      } else {
        ch[end[l]] = static_cast<int>(i);
      }
      end[l] = i;
    }
  }
  for (int r = 0; r < threshold; ++r) {
    for (int64_t l = 1; l <= top; ++l) {
      if (end[l] < 0) {
        continue;
      }
      int64_t last = end[l];
      // The walk ends at the end[l] of the round's start, while new voxels are linked behind it
      // through last. Voxels taken in this round are thus expanded in the next, and each round
      // grows a region by one layer.
      for (int64_t cur = head[l]; cur >= 0; cur = cur == end[l] ? -1 : ch[cur]) {
        nbr.each(cur, [&](int64_t nb) {
          const int w = v[nb];
          if (w == 0) {
            v[nb] = static_cast<uint16_t>(l);
            ch[nb] = -1;
            ch[last] = static_cast<int>(nb);
            last = nb;
          } else if (w != l && Graph_Edge_Index_U(static_cast<int>(l), w, gw) < 0) {
            // Labels are handled in ascending order, so a smaller w has already grown once more in
            // this round, which adds 1. On a line, 1 2 gives 0, 1 0 2 gives 1, and 1 0 0 2 gives 2
            // in round r = 1: the number of zero voxels between them.
            Graph_Add_Weighted_Edge(graph, static_cast<int>(l), w, 2.0 * r + (w < l ? 1.0 : 0.0));
            Graph_Expand_Edge_Table(static_cast<int>(l), w, graph->nedge - 1, gw);
          }
        });
      }
      // The next front starts right after the old end; if nothing was added, the region has no
      // front left.
      head[l] = last == end[l] ? -1 : ch[end[l]];
      end[l] = last;
    }
  }
  free(head);
  Kill_Graph_Workspace(gw);
  if (!chord.own() && ow->recover_chord == 1) {
    vq::recover_chain(ch, ow->seed);
  }
  return graph;
}

extern "C" Object_3d *Stack_Region_Border(const Stack *stack, int nnbr, int ignoring_bg) noexcept
{
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, nnbr);
  const uint8_t *v = stack->array;
  const auto is_border = [&](int64_t i) {
    bool border = false;
    nbr.each(i, [&](int64_t nb) { border = border || (ignoring_bg ? v[nb] > v[i] : v[nb] < v[i]); });
    return border;
  };
  size_t count = 0;
  // The object is allocated for an exact number of voxels, so this count and the filling pass
  // below must use the same condition.
  for (int64_t i = 0; i < n; ++i) {
    count += v[i] != 0 && is_border(i);
  }
  if (count == 0) {
    return nullptr;
  }
  Object_3d *obj = Make_Object_3d(count, 0);
  size_t k = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] != 0 && is_border(i)) {
      int64_t x, y, z;
      nbr.geo.coords(i, x, y, z);
      Object_3d_Set_Voxel(obj, k++, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    }
  }
  return obj;
}
