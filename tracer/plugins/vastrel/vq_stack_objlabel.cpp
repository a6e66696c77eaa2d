#include "vq_stack_objlabel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_objlabel.hpp"

using vq::Chord_Hold;

namespace {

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
  return vq::chord_fill(
      v, chord, nbr, seed, label, [=](int64_t, int64_t nb) { return v[nb] == flag && chord[nb] == -1; },
      vq::never_stop);
}

// The chord of a workspace operation: the workspace's, or an own one that forces init_chord 1.
struct Ws_Chord : Chord_Hold {
  Ws_Chord(const Stack *stack, Objlabel_Workspace *ow) : Chord_Hold(stack, ow->chord)
  {
    if (own()) {
      ow->init_chord = 1;
    }
  }
};

}  // namespace

extern "C" void Default_Objlabel_Workspace(Objlabel_Workspace *ow) noexcept
{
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

extern "C" int Stack_Label_Object_W(Stack *stack, int seed, int flag, int label, Objlabel_Workspace *ow) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return 0;
  }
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
    if (!chord.own() && ow->recover_chord == 1) {
      vq::recover_chain(chord.array(), ow->seed);
    }
    return static_cast<int>(count);
  });
}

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
  if (code != nullptr && (code->kind != GREY16 || code->width != stack->width || code->height != stack->height ||
                          code->depth != stack->depth)) {
    vq_warn(ERROR_DATA_COMPTB);
    return 0;
  }
  Chord_Hold chord(stack, given);
  int *ch = chord.array();
  vq::fill_chord(ch, n);
  int64_t count;
  if (code != nullptr) {
    uint16_t *c = reinterpret_cast<uint16_t *>(code->array);
    count = vq::chord_fill(
        v, ch, nbr, seed, label,
        [=](int64_t cur, int64_t nb) {
          const int level = c[cur] + 1;
          if (v[nb] == flag && ch[nb] == -1 && level <= max) {
            c[nb] = static_cast<uint16_t>(level);
            return true;
          }
          return false;
        },
        vq::never_stop);
  } else {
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
  runs.width = stack->width;
  runs.height = stack->height;
  runs.depth = stack->depth;
  with_width(stack, [&](auto *v) { runs.scan(v, flag, conn); });
}

int objects_by_runs(Stack *stack, int flag, int conn, vq::Label_Sequence &seq)
{
  vq::Run_Labels runs;
  scan_runs(stack, runs, flag, conn);
  auto *values = static_cast<uint16_t *>(Guarded_Malloc((runs.nobj + 1) * sizeof(uint16_t), "Stack_Label_Objects_N"));
  int64_t labelled = runs.nobj;
  bool to_grey16 = false;
  for (int64_t k = 0; k < runs.nobj; ++k) {
    int r = seq.ready();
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
  if (to_grey16) {
    Translate_Stack(stack, GREY16, 1);
  }
  write_runs(stack, runs, labelled, [&](int32_t obj) { return values[obj]; });
  free(values);
  return static_cast<int>(labelled);
}

}  // namespace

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
    ow->seed = static_cast<int>(first[k]);
    int r = seq.ready();
    if (r == 1) {
      to_grey16 = true;
      r = seq.ready();
    }
    if (r < 0) {
      stop = k;
      break;
    }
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

extern "C" int Stack_Label_Large_Objects_W(Stack *stack, int flag, int label, int minsize,
                                           Objlabel_Workspace *ow) noexcept
{
  const int64_t n = vq::chord_voxels(stack);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(stack, ow->conn);
  if (ow->chord != nullptr && !vq::chord_fits(ow->chord, stack)) {
    return 0;
  }
  const bool grey = stack->kind == GREY;
  if ((grey && static_cast<int64_t>(label) + 1 <= 255 && vq::label_is_flag<uint8_t>(label, flag)) ||
      vq::label_is_flag<uint16_t>(label, flag)) {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  if (ow->chord == nullptr && ow->recover_chord != 1) {
    ow->init_chord = 0;
    return large_by_runs(stack, flag, label, minsize, ow);
  }
  Ws_Chord chord(stack, ow);
  int *ch = chord.array();
  if (ow->init_chord == 1) {
    vq::fill_chord(ch, n);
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
  ow.max_label = 255;
  return Stack_Label_Large_Objects_W(stack, flag, label, minsize, &ow);
}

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
      if (size[k] > largest) {
        largest = size[k];
        best_obj = k;
      }
    }
    best = best_obj < 0 ? -1 : first[best_obj];
    write_runs(stack, runs, runs.nobj, [&](int32_t obj) { return obj == best_obj ? next_label(label) : label; });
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

extern "C" int Stack_Label_Largest_Object_N(Stack *stack, IMatrix *chord, int flag, int label, int n_nbr) noexcept
{
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  ow.conn = n_nbr;
  ow.chord = chord;
  ow.init_chord = 1;
  return Stack_Label_Largest_Object_W(stack, flag, label, &ow);
}
