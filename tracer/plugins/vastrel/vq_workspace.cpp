/*
 * Creates, resets, copies, releases and prints the parameter records for scoring, fitting,
 * labelling, chain skeletons, SVG output and drawing, and supplies three radial score kernels.
 * Constructors allocate through new_record and leave the values to a Default function. Clean
 * releases what a record owns, Delete frees the record alone, and Kill does both. A fit workspace
 * owns its score workspace, which in turn owns its mask. The model defaults look at the held score
 * pointer before resetting it, so that pointer must be null or valid when they are called.
 */
#include "vq_workspace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vq_guarded.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_rpi_neuroseg.h"
#include "vq_r2_ellipse.h"
#include "vq_r2_rect.h"
#include "vq_stack_io.h"
#include "vqp_locale.hpp"

namespace {

// A new record from guarded allocation, set up by init.
template <typename T>
T *new_record(const char *label, void (*init)(T *))
{
  // Nothing here clears the memory, so an init that reads a field has to assign it first.
  auto *ws = static_cast<T *>(Guarded_Malloc(sizeof(T), label));
  init(ws);
  return ws;
}

// Releases what the record owns, then the record; null is ignored.
template <typename T>
void kill_record(T *ws, void (*clean)(T *))
{
  if (ws != nullptr) {
    clean(ws);
    free(ws);
  }
}

// The score workspace a model default gives: the one held, reset, or a new one.
void reset_score_workspace(Receptor_Fit_Workspace *ws)
{
  if (ws->sws == nullptr) {
    ws->sws = New_Receptor_Score_Workspace();
  } else {
    Clean_Receptor_Score_Workspace(ws->sws);  // the mask is owned: released, not dropped
    Default_Receptor_Score_Workspace(ws->sws);
  }
}

}  // namespace

/* Score-field kernels */

extern "C" double Neurofield_S1(double x, double y) noexcept
{
  // t is the squared distance from the centre. The value is 1 at the centre, 0 on the unit circle
  // and negative outside it. The negative part is doubled: t = 2 gives -0.135, returned as about
  // -0.271.
  const double t = x * x + y * y;
  const double v = (1.0 - t) * std::exp(-t);
  return v < 0.0 ? 2.0 * v : v;
}

extern "C" double Neurofield_S2(double x, double y) noexcept
{
  const double t = x * x + y * y;
  // The constant is exp(-1), which puts the zero crossing on the unit circle. The value falls from
  // about 0.632 at the centre towards -0.368 far away.
  return std::exp(-t) - 0.36787944117144233;
}

// A step instead of a smooth falloff. The comparison is strict, so a point exactly on the unit
// circle still counts as inside and gives 1.
extern "C" double Neurofield_S3(double x, double y) noexcept { return x * x + y * y > 1.0 ? -1.0 : 1.0; }

/* Score workspace */

extern "C" Receptor_Score_Workspace *New_Receptor_Score_Workspace(void) noexcept
{
  return new_record<Receptor_Score_Workspace>("New_Locseg_Score_Workspace", [](Receptor_Score_Workspace *ws) {
    // The default below sets just the first option of fs, so the zero fill gives the remaining
    // ones a definite value.
    memset(ws, 0, sizeof *ws);
    Default_Receptor_Score_Workspace(ws);
  });
}

// Overwrites the mask pointer without releasing it. A record that holds a mask must go through
// Clean first, as reset_score_workspace does.
extern "C" void Default_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) noexcept
{
  ws->fs.n = 1;
  ws->fs.options[0] = STACK_FIT_DOT;
  ws->field_func = nullptr;
  ws->mask = nullptr;
}

extern "C" void Clean_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) noexcept
{
  if (ws->mask != nullptr) {
    Kill_Stack(ws->mask);
    ws->mask = nullptr;
  }
}

// Frees the record alone; a mask it holds stays allocated and must have another owner.
extern "C" void Delete_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) noexcept { free(ws); }

extern "C" void Kill_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) noexcept { kill_record(ws, Clean_Receptor_Score_Workspace); }

// Copies the mask pointer, not the stack behind it. Both records then refer to one mask, so at
// most one of them may be cleaned or killed. A mask dst held before is not released.
extern "C" void Receptor_Score_Workspace_Copy(Receptor_Score_Workspace *dst, const Receptor_Score_Workspace *src) noexcept
{
  *dst = *src;
}

extern "C" void Print_Receptor_Score_Workspace(const Receptor_Score_Workspace *ws) noexcept
{
  Print_Stack_Fit_Score(&ws->fs);
  printf("Field function: ");
  // The kernel is recognised by comparing its address with the three above; a caller's own
  // function is reported as unknown.
  if (ws->field_func == nullptr) {
    printf("NULL\n");
  } else if (ws->field_func == Neurofield_S1) {
    printf("Neurofield_S1: negative * 2\n");
  } else if (ws->field_func == Neurofield_S2) {
    printf("Neurofield_S2: exp(-t) - exp(-1)\n");
  } else if (ws->field_func == Neurofield_S3) {
    printf("Neurofield_S3: -1/1\n");
  } else {
    printf("Unknown field function.");
  }
}

/* Fit workspace */

namespace {

// Stands for an open side in the bounds tables.
constexpr double inf = Infinity;

// Names of the segment's variables by index (the z scale, 11, has none).
constexpr const char *locseg_var_name[LOCAL_NEUROSEG_NPARAM] = {
    "r1", "cone coefficient", "theta", "psi", "height", "curvature", "alpha", "ellipse scale", "x", "y", "z"};

// Bounds of the segment fit by variable index; index 11 is the z scale of the parameter array.
constexpr double locseg_var_min[LOCAL_NEUROSEG_NPARAM + 1] = {0.5, -4.0, -inf, -inf, 2.0, 0.0,
                                                              -inf, 0.2, -inf, -inf, -inf, 0.5};
// Read index by index with the minima: r1 (index 0) gets 0.5 to 50, height (4) gets 2 to 30, and
// theta (2) is unbounded.
constexpr double locseg_var_max[LOCAL_NEUROSEG_NPARAM + 1] = {50.0, 4.0, inf, inf, 30.0, 3.14159265358979323846,
                                                              inf, 20.0, inf, inf, inf, 6.0};

// Bits 0, 2, 3 and 7, which the name table lists as r1, theta, psi and ellipse scale. The cone
// coefficient, bit 1, is off by default.
constexpr Bitmask_t locseg_default_mask = 0x8D;

void set_cone(Receptor_Fit_Workspace *ws, int on)
{
  // The index list is turned into a mask, bit 1 is changed and the list is rebuilt, so repeating a
  // call does not add the variable twice. Enabling the cone on the default 0x8D gives 0x8F.
  Bitmask_t mask = Index_To_Bitmask(ws->var_index, ws->nvar);
  Bitmask_Set_Bit(1, on, &mask);
  ws->nvar = Local_Neuroseg_Var_Mask_To_Index(mask, 0, ws->var_index);
}

}  // namespace

extern "C" Receptor_Fit_Workspace *New_Receptor_Fit_Workspace(void) noexcept
{
  return new_record("New_Receptor_Fit_Workspace", Default_Receptor_Fit_Workspace);
}

// Leaves no variable selected and every bound open. The score pointer is overwritten without a
// release, so the record must not own a score workspace at this point.
extern "C" void Default_Receptor_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  for (int i = 0; i < MAX_FIT_VAR; ++i) {
    ws->var_index[i] = 0;
    ws->var_min[i] = -inf;
    ws->var_max[i] = inf;
  }
  ws->nvar = 0;
  ws->var_link = nullptr;
  ws->pos_adjust = 0;
  ws->sws = nullptr;
}

extern "C" Receptor_Fit_Workspace *New_Locseg_Fit_Workspace(void) noexcept
{
  return new_record<Receptor_Fit_Workspace>("New_Locseg_Fit_Workspace", [](Receptor_Fit_Workspace *ws) {
    // Needed before the default runs, because reset_score_workspace tests this pointer and would
    // otherwise act on an unset value.
    ws->sws = nullptr;
    Default_Locseg_Fit_Workspace(ws);
  });
}

extern "C" void Default_Locseg_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  // The inclusive limit takes in index 11, the z scale, which has bounds but no name.
  for (int i = 0; i <= LOCAL_NEUROSEG_NPARAM; ++i) {
    ws->var_min[i] = locseg_var_min[i];
    ws->var_max[i] = locseg_var_max[i];
  }
  Locseg_Fit_Workspace_Set_Var(ws, locseg_default_mask, 0);
  ws->var_link = nullptr;
  ws->pos_adjust = 1;
  reset_score_workspace(ws);
}

// Clearing the pointer makes a second Clean harmless and lets a later model default create a fresh
// score workspace. var_link is not released here.
extern "C" void Clean_Receptor_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  if (ws->sws != nullptr) {
    Kill_Receptor_Score_Workspace(ws->sws);
    ws->sws = nullptr;
  }
}

extern "C" void Delete_Receptor_Fit_Workspace(Receptor_Fit_Workspace *obj) noexcept { free(obj); }

extern "C" void Kill_Receptor_Fit_Workspace(Receptor_Fit_Workspace *obj) noexcept { kill_record(obj, Clean_Receptor_Fit_Workspace); }

// Copies the pointers as they are, so both records share one score workspace. Kill one of them at
// most and pass the other to Delete. A score workspace dst held before is not released.
extern "C" void Receptor_Fit_Workspace_Copy(Receptor_Fit_Workspace *dst, const Receptor_Fit_Workspace *src) noexcept
{
  *dst = *src;
}

// Replaces the whole variable list and its count. The bounds need no change, since they are stored
// by variable index and not by position in the list.
extern "C" void Locseg_Fit_Workspace_Set_Var(Receptor_Fit_Workspace *ws, Bitmask_t neuroseg_mask,
                                             Bitmask_t neuropos_mask) noexcept
{
  ws->nvar = Local_Neuroseg_Var_Mask_To_Index(neuroseg_mask, neuropos_mask, ws->var_index);
}

extern "C" void Locseg_Fit_Workspace_Enable_Cone(Receptor_Fit_Workspace *ws) noexcept { set_cone(ws, 1); }

extern "C" void Locseg_Fit_Workspace_Disable_Cone(Receptor_Fit_Workspace *ws) noexcept { set_cone(ws, 0); }

extern "C" void Print_Receptor_Fit_Workspace(const Receptor_Fit_Workspace *ws) noexcept
{
  if (ws == nullptr) {
    printf("Null locseg fit workspace.\n");
    return;
  }
  {
    // The enclosing block ends this scope before the score workspace is printed.
    const vq::C_Locale_Scope c_locale;
    for (int i = 0; i < ws->nvar && i < MAX_FIT_VAR; ++i) {
      const int k = ws->var_index[i];
      // Two separate ranges are checked because there are more bounds than names. Index 11 prints
      // as "unknown" with its real bounds, while an index outside the bounds arrays prints NaN
      // instead of reading past them.
      const bool named = k >= 0 && k < LOCAL_NEUROSEG_NPARAM;
      const bool bounded = k >= 0 && k < MAX_FIT_VAR;
      printf("%d %s [%g %g]\n", k, named ? locseg_var_name[k] : "unknown", bounded ? ws->var_min[k] : NaN,
             bounded ? ws->var_max[k] : NaN);
    }
    if (ws->var_link != nullptr) {
      printf("Linked variables: %d -- %d", ws->var_link[0], ws->var_link[1]);
    }
  }
  if (ws->sws != nullptr) {
    Print_Receptor_Score_Workspace(ws->sws);
  }
}

/* Label workspace */

extern "C" Locseg_Label_Workspace *New_Locseg_Label_Workspace(void) noexcept
{
  return new_record("New_Locseg_Label_Workspace", Default_Locseg_Label_Workspace);
}

// Both stack pointers are set to null without a release, so on a used record call Clean first.
extern "C" void Default_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) noexcept
{
  ws->signal = nullptr;
  ws->option = 1;
  ws->flag = -1;
  Set_Color(&ws->color, 255, 0, 0);
  ws->value = 0;
  ws->sratio = 1.0;
  ws->sdiff = 0.0;
  ws->slimit = 3.0;
  ws->buffer_mask = nullptr;
  for (int &r : ws->range) {
    r = -1;
  }
}

// Releases both stacks, so a stack handed to this record must not be freed elsewhere as well. The
// other settings keep their values.
extern "C" void Clean_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) noexcept
{
  if (ws->signal != nullptr) {
    Kill_Stack(ws->signal);
    ws->signal = nullptr;
  }
  if (ws->buffer_mask != nullptr) {
    Kill_Stack(ws->buffer_mask);
    ws->buffer_mask = nullptr;
  }
}

extern "C" void Delete_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) noexcept { free(ws); }

extern "C" void Kill_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) noexcept { kill_record(ws, Clean_Locseg_Label_Workspace); }

extern "C" void Print_Locseg_Label_Workspace(const Locseg_Label_Workspace *ws) noexcept
{
  printf("Signal stack: ");
  Print_Stack_Info(ws->signal);
  const vq::C_Locale_Scope c_locale;
  printf("Option: %d\n", ws->option);
  printf("Flag: %d; Color: %u %u %u; Value %d\n", ws->flag, ws->color.r, ws->color.g, ws->color.b, ws->value);
  printf("Swell: r * %g + %g (limit: %g)\n", ws->sratio, ws->sdiff, ws->slimit);
  // The six values pair up as i and i + 3, giving three intervals; an untouched record prints [-1,
  // -1] three times.
  printf("Range: [%d, %d], [%d, %d], [%d, %d]\n", ws->range[0], ws->range[3], ws->range[1], ws->range[4],
         ws->range[2], ws->range[5]);
}

/* Chain skeleton workspace */

extern "C" Locseg_Chain_Skel_Workspace *New_Locseg_Chain_Skel_Workspace(void) noexcept
{
  return new_record("New_Locseg_Chain_Skel_Workspace", Default_Locseg_Chain_Skel_Workspace);
}

extern "C" void Default_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *ws) noexcept
{
  *ws = {nullptr, 0.0, 0.0, 0.0, 0.0};
}

extern "C" void Clean_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *ws) noexcept
{
  Kill_Receptor_Fit_Workspace(ws->fw);
  // Resets the start and end values too, and clears fw so that a repeated Clean does not free it
  // again.
  Default_Locseg_Chain_Skel_Workspace(ws);
}

extern "C" void Delete_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *obj) noexcept { free(obj); }

extern "C" void Kill_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *obj) noexcept { kill_record(obj, Clean_Locseg_Chain_Skel_Workspace); }

extern "C" void Print_Locseg_Chain_Skel_Workspace(const Locseg_Chain_Skel_Workspace *ws) noexcept
{
  const vq::C_Locale_Scope c_locale;
  printf("start: %g, %g; end: %g, %g", ws->sr, ws->ss, ws->er, ws->es);
}

/* SWC-to-SVG workspace */

extern "C" Swc_Tree_Svg_Workspace *New_Swc_Tree_Svg_Workspace(void) noexcept
{
  return new_record("New_Swc_Tree_Svg_Workspace", Default_Swc_Tree_Svg_Workspace);
}

// Drops the three pointers without releasing them, so Clean calls this after its frees, never
// before.
extern "C" void Default_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *ws) noexcept
{
  *ws = {nullptr, nullptr, nullptr, 0, 0, 0, 0, 800, 600, 0};
}

extern "C" void Clean_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *ws) noexcept
{
  Kill_Geo3d_Scalar_Field(ws->puncta);
  // Released with free, so this array and puncta_type must come from malloc or a compatible
  // allocator.
  free(ws->on_root);
  free(ws->puncta_type);
  Default_Swc_Tree_Svg_Workspace(ws);
}

extern "C" void Delete_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *obj) noexcept { free(obj); }

extern "C" void Kill_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *obj) noexcept { kill_record(obj, Clean_Swc_Tree_Svg_Workspace); }

extern "C" void Print_Swc_Tree_Svg_Workspace(const Swc_Tree_Svg_Workspace *) noexcept
{
  printf("Workspace for swc->svg\n");
}

/* Drawing workspace */

extern "C" Stack_Draw_Workspace *New_Stack_Draw_Workspace(void) noexcept
{
  return new_record("New_Stack_Draw_Workspace", Default_Stack_Draw_Workspace);
}

extern "C" void Default_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) noexcept
{
  Set_Color(&ws->color, 255, 0, 0);
  ws->color_mode = 0;
  ws->z_scale = 1.0;
}

extern "C" void Delete_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) noexcept { free(ws); }

// Same as Delete, because this record owns nothing besides itself.
extern "C" void Kill_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) noexcept { free(ws); }

/* Fit workspace defaults of the variant models */

namespace {

// The model's bounds by variable index, unbounded beyond them; the list of variables is the
// caller's; the score workspace is kept and reset.
void apply_model_default(Receptor_Fit_Workspace *ws, const double *var_min, const double *var_max, int n)
{
  // The bounds tables are read below n alone, so n = 0 allows null pointers. With n = 2, indices 0
  // and 1 take the model's limits and the rest are opened, which removes limits left by another
  // model.
  for (int i = 0; i < MAX_FIT_VAR; ++i) {
    ws->var_min[i] = i < n ? var_min[i] : -Infinity;
    ws->var_max[i] = i < n ? var_max[i] : Infinity;
  }
  ws->var_link = nullptr;
  ws->pos_adjust = 1;
  reset_score_workspace(ws);
}

}  // namespace

extern "C" void Default_Rpi_Locseg_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  const double inf = Infinity;
  const double var_min[LOCAL_RPI_NEUROSEG_NPARAM] = {-inf, -inf, -10, -10, -10, -10, 3, -inf, -inf, -inf};
  const double var_max[LOCAL_RPI_NEUROSEG_NPARAM] = {inf, inf, 10, 10, 10, 10, 20, inf, inf, inf};
  // The mask has bits 0 to 5 set. Bit 6 is clear, although index 6 has bounds of 3 to 20 ready
  // should a caller select it.
  ws->nvar = Local_Rpi_Neuroseg_Var_Mask_To_Index(0x3F, 0, ws->var_index);
  apply_model_default(ws, var_min, var_max, LOCAL_RPI_NEUROSEG_NPARAM);
}

extern "C" void Default_Locseg_Ellipse_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  const double var_min[2] = {1.0, 1.0};
  const double var_max[2] = {50.0, 50.0};
  // Bits 0, 1, 4, 5 and 6 are set. Limits exist for indices 0 and 1 alone, both 1 to 50.
  ws->nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(0x73, 0, ws->var_index);
  apply_model_default(ws, var_min, var_max, 2);
}

extern "C" Receptor_Fit_Workspace *New_Locseg_Ellipse_Fit_Workspace(void) noexcept
{
  return new_record<Receptor_Fit_Workspace>("New_Locseg_Ellipse_Fit_Workspace", [](Receptor_Fit_Workspace *ws) {
    // The default reads this pointer, so it has to be null before the call.
    ws->sws = nullptr;
    Default_Locseg_Ellipse_Fit_Workspace(ws);
  });
}

extern "C" void Default_R2_Rect_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  const double inf = Infinity;
  const double var_min[LOCAL_R2_RECT_NPARAM] = {0.5, -inf, 5, -inf, -inf, -inf};
  const double var_max[LOCAL_R2_RECT_NPARAM] = {10, inf, 10, inf, inf, inf};
  // Bits 0 and 1 are set; the bounds of 5 to 10 at index 2 matter once that variable is selected.
  ws->nvar = Local_R2_Rect_Var_Mask_To_Index(0x3, ws->var_index);
  apply_model_default(ws, var_min, var_max, LOCAL_R2_RECT_NPARAM);
}

extern "C" void Default_R2_Ellipse_Fit_Workspace(Receptor_Fit_Workspace *ws) noexcept
{
  ws->nvar = Local_R2_Ellipse_Var_Mask_To_Index(0x1F, ws->var_index);
  // Five variables are requested, bits 0 to 4, and with n = 0 every one of them is unbounded.
  apply_model_default(ws, nullptr, nullptr, 0);
}
