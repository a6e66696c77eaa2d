/*
 * Builds a C interface for a node that pairs a rectangle with the trace record of its fit. The
 * traits struct tells the shared chain_node template how to free, copy, print, store and compare
 * the shape, and the exported functions forward to that template. The record setters first obtain
 * the record through node::record and then call the matching Trace_Record setter. Because the
 * wrappers are noexcept, an exception would end the process instead of crossing into C callers.
 */
#include "vq_locrect_node.h"

#include "vqp_chain_node.hpp"

namespace {

// The template finds these members by name at compile time, so renaming one breaks the build and
// not the run.
struct locrect_node_traits {
  using node = Locrect_Node;
  using shape = Local_R2_Rect;
  static constexpr const char *new_label = "New_Locrect_Node";
  static void destroy(shape *s) { Delete_Local_R2_Rect(s); }
  static shape *copy(const shape *s) { return Copy_Local_R2_Rect(s); }
  static void print(const shape *s)
  {
    // A node may hold no rectangle, so the null case is stopped here before the shape's printer is
    // called.
    if (s != nullptr) {
      Print_Local_R2_Rect(s);
    }
  }
  static void write(const shape *s, FILE *fp) { Local_R2_Rect_Fwrite(s, fp); }
  static shape *read(shape *s, FILE *fp) { return Local_R2_Rect_Fread(s, fp); }
  static bool same(const shape *a, const shape *b)
  {
    const Receptor_Transform_Rect_2d &s = a->transform;
    const Receptor_Transform_Rect_2d &t = b->transform;
    // Both shapes must be non-null. z has to match exactly, and five consecutive doubles are
    // compared starting at r, so adding or reordering fields of the transform from r onwards
    // changes what counts as the same.
    return a->base.z == b->base.z && vq::same_doubles(&s.r, &t.r, 5);
  }
  // The result 0 tells callers that no position was stored, so they must test it before reading
  // pos.
  static int fix_pos(const shape *, double, double *) { return 0; }
};

using node = vq::chain_node<locrect_node_traits>;

}  // namespace

extern "C" Locrect_Node *New_Locrect_Node(void) noexcept { return node::make(nullptr, nullptr); }
extern "C" Locrect_Node *Make_Locrect_Node(Local_R2_Rect *locseg, Trace_Record *tr) noexcept { return node::make(locseg, tr); }
// Releases the node record alone; a rectangle or trace record still attached needs another owner
// beforehand.
extern "C" void Delete_Locrect_Node(Locrect_Node *p) noexcept { free(p); }
extern "C" void Clean_Locrect_Node(Locrect_Node *p) noexcept { node::clean(p); }
extern "C" void Kill_Locrect_Node(Locrect_Node *p) noexcept { node::kill(p); }
extern "C" Locrect_Node *Copy_Locrect_Node(const Locrect_Node *p) noexcept { return node::copy(p); }
extern "C" int Locrect_Node_Is_Identical(const Locrect_Node *p1, const Locrect_Node *p2) noexcept { return node::is_identical(p1, p2); }
extern "C" void Print_Locrect_Node(const Locrect_Node *p) noexcept { node::print(p); }
extern "C" void Print_Locrect_Node_Info(const Locrect_Node *p) noexcept { node::print_info(p); }
extern "C" void Locrect_Node_Fwrite(const Locrect_Node *p, FILE *fp) noexcept { node::write(p, fp, 1.0); }
extern "C" void Locrect_Node_Fwrite_V(const Locrect_Node *p, FILE *fp, double version) noexcept { node::write(p, fp, version); }
extern "C" Locrect_Node *Locrect_Node_Fread(Locrect_Node *p, FILE *fp) noexcept { return node::read(p, fp, 1.0); }
extern "C" Locrect_Node *Locrect_Node_Fread_V(Locrect_Node *p, FILE *fp, double version) noexcept { return node::read(p, fp, version); }
extern "C" void Locrect_Node_Copy_Trace_Record(Locrect_Node *p, const Trace_Record *tr) noexcept { node::copy_trace_record(p, tr); }
extern "C" void Locrect_Node_Set_Score(Locrect_Node *p, const Stack_Fit_Score *fs) noexcept { Trace_Record_Set_Score(node::record(p), fs); }
extern "C" void Locrect_Node_Set_Hit_Region(Locrect_Node *p, int hit_region) noexcept { Trace_Record_Set_Hit_Region(node::record(p), hit_region); }
extern "C" void Locrect_Node_Set_Index(Locrect_Node *p, int index) noexcept { Trace_Record_Set_Index(node::record(p), index); }
extern "C" void Locrect_Node_Set_Refit(Locrect_Node *p, int is_refit) noexcept { Trace_Record_Set_Refit(node::record(p), is_refit); }
extern "C" void Locrect_Node_Set_Direction(Locrect_Node *p, Dlist_Direction_e direction) noexcept { Trace_Record_Set_Direction(node::record(p), direction); }
extern "C" void Locrect_Node_Set_Fit_Height(Locrect_Node *p, int index, int value) noexcept { Trace_Record_Set_Fit_Height(node::record(p), index, value); }
extern "C" void Locrect_Node_Set_Fix_Point(Locrect_Node *p, double value) noexcept { Trace_Record_Set_Fix_Point(node::record(p), value); }
extern "C" double Locrect_Node_Fix_Point(const Locrect_Node *p) noexcept { return node::fix_point(p); }
extern "C" int Locrect_Node_Fix_Pos(const Locrect_Node *p, double *pos) noexcept { return node::fix_pos(p, pos); }
