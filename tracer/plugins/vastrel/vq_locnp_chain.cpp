/*
 * Fits circular slices to an image stack and chains them, by giving the shared tracer in
 * vq::slice_tracer the operations of this slice type. Locnp_Chain_Trace_Init makes the one-slice
 * chain that Trace_Locnp then extends, and Locnp_Chain_Trace_Test judges each candidate slice when
 * installed as the workspace's callback.
 */
#include "vq_locnp_chain.h"

#include <cstdio>

#include "vqp_locale.hpp"
#include "vqp_slice_tracer.hpp"

namespace {

// r, offset_x and offset_y over the variable order r, theta, psi, offset_x, offset_y.
constexpr Bitmask_t fit_mask = 0x19;

// Compile-time adapter through which the tracer template fits, steps, stores and deletes slices
// without knowing their type.
struct locnp_traits {
  using slice = Local_Neuroseg_Plane;
  using chain = Locnp_Chain;
  using node = Locnp_Node;
  // One more than the five arguments of the elliptic tracer: the test below also reads argv[5],
  // the radius limit.
  static constexpr int nargs = 6;
  static double fit(slice *s, const Stack *stack, double z_scale, Stack_Fit_Score *fs)
  {
    int index[LOCAL_NEUROSEG_PLANE_NPARAM];
    // Turns the mask into a list of variable indices: 0x19 is binary 11001, so bits 0, 3 and 4 are
    // set, and theta and psi (bits 1 and 2) stay as they are.
    const int nvar = Local_Neuroseg_Plane_Var_Mask_To_Index(fit_mask, 0, index);
    return Fit_Local_Neuroseg_Plane(s, stack, index, nvar, z_scale, fs);
  }
  static slice *next(const slice *s, double step)
  {
    return vq::slice_tracer::next_along_normal<slice>(s, step, Copy_Local_Neuroseg_Plane);
  }
  static node *head(chain *c) { return Locnp_Chain_Head(c); }
  static node *tail(chain *c) { return Locnp_Chain_Tail(c); }
  static void add(chain *c, node *p, Dlist_End_e end) { Locnp_Chain_Add_Node(c, p, end); }
  static node *make_node(slice *s, Trace_Record *tr) { return Make_Locnp_Node(s, tr); }
  static void delete_slice(slice *s) { Delete_Local_Neuroseg_Plane(s); }
};

}  // namespace

extern "C" Locnp_Chain *Locnp_Chain_Trace_Init(const Stack *stack, double z_scale, Local_Neuroseg_Plane *locnp,
                                               Stack_Fit_Score *ws) noexcept
{
  // The fit's return value is dropped; the scores reach the caller through ws, if one is given.
  locnp_traits::fit(locnp, stack, z_scale, ws);
  Trace_Record *tr = New_Trace_Record();
  tr->mask = 0;
  return Make_Locnp_Chain(Make_Locnp_Node(locnp, tr));
}

extern "C" void Trace_Locnp(const Stack *stack, double z_scale, Locnp_Chain *chain, Trace_Workspace *tw) noexcept
{
  vq::slice_tracer::trace<locnp_traits>(stack, z_scale, chain, tw);
}

extern "C" int Locnp_Chain_Trace_Test(void **argv) noexcept
{
  const vq::C_Locale_Scope c_locale;
  const auto *s = static_cast<const Local_Neuroseg_Plane *>(argv[0]);
  const auto *chain = static_cast<const Locnp_Chain *>(argv[1]);
  const auto *tw = static_cast<const Trace_Workspace *>(argv[2]);
  auto *tr = static_cast<Trace_Record *>(argv[3]);
  const double z_scale = *static_cast<const double *>(argv[4]);
  const double max_r = *static_cast<const double *>(argv[5]);

  if (tw->min_score > tr->fs.scores[1]) {
    printf("low score: %g\n", tr->fs.scores[1]);
    return TRACE_LOW_SCORE;
  }
  if (s->np.r > max_r) {
    puts("too large");
    return TRACE_TOO_LARGE;
  }
  // For growth at the head this is still the tail slice, so the allowed shift is measured from the
  // far end.
  const Local_Neuroseg_Plane *last = Locnp_Chain_Tail_Seg(chain);
  if (last != nullptr) {
    // With radii 3 and 2 the limit is 2 * 3 + 2 = 8. A shift of (5, 6) gives 61, not above 64, and
    // passes; (6, 6) gives 72 and fails.
    const double npr = 2.0 * (last->np.r > s->np.r ? last->np.r : s->np.r) + 2.0;
    const double dx = s->np.offset_x - last->np.offset_x;
    const double dy = s->np.offset_y - last->np.offset_y;
    if (dx * dx + dy * dy > npr * npr) {
      puts("too much shift");
      return TRACE_INVALID_SHAPE;
    }
  }
  coordinate_3d_t c;
  Local_Neuroseg_Plane_Center(s, c);
  // Comes last because it may write hit_region into the record, which the earlier rejections leave
  // untouched.
  return vq::slice_tracer::bound_and_hit(tw, tr, c, z_scale);
}

extern "C" int Locnp_Chain_Trace_Test2(void **argv) noexcept { return Locnp_Chain_Trace_Test(argv); }
