/*
 * Provides the C interface for chain nodes that carry a circular slice and its trace record. Each
 * call but Delete goes through an instance of vq::chain_node, which does the work and turns to the
 * traits struct whenever it must handle the slice itself. The record setters take a further step,
 * passing the node's record on to the matching Trace_Record function.
 */
#include "vq_locnp_node.h"

#include <cstddef>

#include "vqp_chain_node.hpp"

namespace {

// The slice-specific half of the node code. It has the same members as its elliptic counterpart,
// so a hook added to the template has to be added in both.
struct locnp_node_traits {
  using node = Locnp_Node;
  using shape = Local_Neuroseg_Plane;
  static constexpr const char *new_label = "New_Locnp_Node";
  static void destroy(shape *s) { Delete_Local_Neuroseg_Plane(s); }
  static shape *copy(const shape *s) { return Copy_Local_Neuroseg_Plane(s); }
  static void print(const shape *s)
  {
    // The check lives here because the template passes the slice pointer on even when the node has
    // none.
    if (s != nullptr) {
      Print_Local_Neuroseg_Plane(s);
    }
  }
  static void write(const shape *s, FILE *fp) { Local_Neuroseg_Plane_Fwrite(s, fp); }
  static shape *read(shape *s, FILE *fp) { return Local_Neuroseg_Plane_Fread(s, fp); }
  // The comparison below reads eight doubles in a row from np.r, past the end of np and into pos.
  // That works while pos follows np directly and nothing else is in the struct, which this checks
  // at compile time.
  static_assert(offsetof(shape, pos) == sizeof(Neuroseg_Plane) && sizeof(shape) == 8 * sizeof(double));
  static bool same(const shape *a, const shape *b) { return vq::same_doubles(&a->np.r, &b->np.r, 8); }
  // A circular slice yields no fixed position: the result is 0 whatever the arguments, and the
  // output array is not written.
  static int fix_pos(const shape *, double, double *) { return 0; }
};

using node = vq::chain_node<locnp_node_traits>;

}  // namespace

extern "C" Locnp_Node *New_Locnp_Node(void) noexcept { return node::make(nullptr, nullptr); }
extern "C" Locnp_Node *Make_Locnp_Node(Local_Neuroseg_Plane *locseg, Trace_Record *tr) noexcept { return node::make(locseg, tr); }
// Plain free of the struct, harmless on null. Calling it on a node that still owns its slice or
// record loses the pointers to them.
extern "C" void Delete_Locnp_Node(Locnp_Node *p) noexcept { free(p); }
extern "C" void Clean_Locnp_Node(Locnp_Node *p) noexcept { node::clean(p); }
extern "C" void Kill_Locnp_Node(Locnp_Node *p) noexcept { node::kill(p); }
extern "C" Locnp_Node *Copy_Locnp_Node(const Locnp_Node *p) noexcept { return node::copy(p); }
extern "C" int Locnp_Node_Is_Identical(const Locnp_Node *p1, const Locnp_Node *p2) noexcept { return node::is_identical(p1, p2); }
extern "C" void Print_Locnp_Node(const Locnp_Node *p) noexcept { node::print(p); }
extern "C" void Print_Locnp_Node_Info(const Locnp_Node *p) noexcept { node::print_info(p); }
extern "C" void Locnp_Node_Fwrite(const Locnp_Node *p, FILE *fp) noexcept { node::write(p, fp, 1.0); }
extern "C" void Locnp_Node_Fwrite_V(const Locnp_Node *p, FILE *fp, double version) noexcept { node::write(p, fp, version); }
extern "C" Locnp_Node *Locnp_Node_Fread(Locnp_Node *p, FILE *fp) noexcept { return node::read(p, fp, 1.0); }
// The version must be the one the data was written with; Locnp_Node_Fread is this call with 1.0.
extern "C" Locnp_Node *Locnp_Node_Fread_V(Locnp_Node *p, FILE *fp, double version) noexcept { return node::read(p, fp, version); }
extern "C" void Locnp_Node_Copy_Trace_Record(Locnp_Node *p, const Trace_Record *tr) noexcept { node::copy_trace_record(p, tr); }
// node::record(p) stands between the node and its record in all these setters, so they share one
// way of dealing with a node whose tr is null.
extern "C" void Locnp_Node_Set_Score(Locnp_Node *p, const Stack_Fit_Score *fs) noexcept { Trace_Record_Set_Score(node::record(p), fs); }
extern "C" void Locnp_Node_Set_Hit_Region(Locnp_Node *p, int hit_region) noexcept { Trace_Record_Set_Hit_Region(node::record(p), hit_region); }
extern "C" void Locnp_Node_Set_Index(Locnp_Node *p, int index) noexcept { Trace_Record_Set_Index(node::record(p), index); }
extern "C" void Locnp_Node_Set_Refit(Locnp_Node *p, int is_refit) noexcept { Trace_Record_Set_Refit(node::record(p), is_refit); }
extern "C" void Locnp_Node_Set_Direction(Locnp_Node *p, Dlist_Direction_e direction) noexcept { Trace_Record_Set_Direction(node::record(p), direction); }
extern "C" void Locnp_Node_Set_Fit_Height(Locnp_Node *p, int index, int value) noexcept { Trace_Record_Set_Fit_Height(node::record(p), index, value); }
extern "C" void Locnp_Node_Set_Fix_Point(Locnp_Node *p, double value) noexcept { Trace_Record_Set_Fix_Point(node::record(p), value); }
extern "C" double Locnp_Node_Fix_Point(const Locnp_Node *p) noexcept { return node::fix_point(p); }
extern "C" int Locnp_Node_Fix_Pos(const Locnp_Node *p, double *pos) noexcept { return node::fix_pos(p, pos); }
