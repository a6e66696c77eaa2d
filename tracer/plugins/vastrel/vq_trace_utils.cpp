/*
 * Keeps the state around tracing tube-like segments through an image stack: workspace settings and
 * masks, a per-segment record with its binary file form, a seed scorer, and connection-test
 * settings. A record's mask says which of its fields count; setters raise bits, getters and the
 * printer consult them, and the file reader and writer carry the mask first. The seed scorer
 * places, refines and fits a segment at each accepted seed, then labels it in a base mask that
 * later seeds are checked against. The Default functions overwrite pointers without releasing
 * them, so a workspace in use must be cleaned before it is reset.
 */
#include "vq_trace_utils.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_stack_io.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_search.h"
#include "vq_stack_lib.h"
#include "vq_stack_utils.h"
#include "vqp_locale.hpp"
#include "vqp_seed_zpos.hpp"
#include "vqp_trace_record.hpp"

namespace {

// Capacity of the scores and options arrays of Stack_Fit_Score: the offsets below leave 96 - 16 =
// 80 bytes for scores, which is ten doubles, and 136 - 96 = 40 bytes for ten 4-byte options.
constexpr int max_scores = 10;

// The version-0 image is the record's own memory prefix on the platform that defined the format.
constexpr size_t image_size = 160;
// These checks stop the build if a compiler lays the record out differently, because write_image
// and read_image copy fields at offsetof positions and files would otherwise change format with
// the platform.
static_assert(offsetof(Trace_Record, mask) == 0);
static_assert(offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, n) == 8);
static_assert(offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, scores) == 16);
static_assert(offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, options) == 96);
static_assert(offsetof(Trace_Record, hit_region) == 136);
static_assert(offsetof(Trace_Record, index) == 140);
static_assert(offsetof(Trace_Record, refit) == 144);
static_assert(offsetof(Trace_Record, fit_height) == 148);
static_assert(offsetof(Trace_Record, direction) == 156);
static_assert(sizeof(int) == sizeof(int32_t));
// The image ends exactly where fix_point begins, so a version-0 file holds no fix point value.
static_assert(offsetof(Trace_Record, fix_point) == image_size);

enum class version_kind { v0, v1, with_fix_point };

// Compares exactly, so 1.5 or NaN is refused like any other unlisted number. No value is returned
// after vq_error, so the function relies on that call not coming back.
version_kind checked_version(double version)
{
  if (version == 0.0) {
    return version_kind::v0;
  }
  if (version == 1.0) {
    return version_kind::v1;
  }
  if (version == 2.0 || version == 3.0) {
    return version_kind::with_fix_point;
  }
  vq_error(ERROR_IO_FORMAT);
}

// The text's position in the table is the status code, so entries must keep their order. Slot 14
// is a null placeholder that keeps "Trace not assigned." at 15; 14 and codes outside 0..15 give
// the unknown text.
const char *status_text(int status)
{
  static const char *const texts[] = {"Trace going on normally.",
                                      "Hit marked region.",
                                      "Low score.",
                                      "Too large.",
                                      "Too small.",
                                      "Invalid shape.",
                                      "Loop formed.",
                                      "Trace out of bound.",
                                      "Trace repeated.",
                                      "Too much refit.",
                                      "Seed out of bound.",
                                      "Size changed too much.",
                                      "Signal changed too much.",
                                      "Segment overlap.",
                                      nullptr,
                                      "Trace not assigned."};
  if (status < 0 || status >= static_cast<int>(sizeof texts / sizeof texts[0]) || texts[status] == nullptr) {
    return "Unknown tracing status.";
  }
  return texts[status];
}

// Only the value 1 reads as yes; a flag holding 2 or -1 prints "No."
const char *yes_no(int flag) { return flag == 1 ? "Yes." : "No."; }

bool bit(const Trace_Record *tr, int k) { return Bitmask_Get_Bit(tr->mask, k) != 0; }

// Stores a field and sets its bit; nothing on a null record.
template <typename T, typename V>
void set_field(Trace_Record *tr, int k, T Trace_Record::*field, V value)
{
  if (tr != nullptr) {
    tr->*field = value;
    // The bit is what makes the value count: the getters and Fprint_Trace_Record ignore a field
    // whose bit is clear, whatever it holds.
    Bitmask_Set_Bit(k, 1, &tr->mask);
  }
}

template <typename T>
bool read_value(FILE *fp, T *v)
{
  // Reads the value in the machine's own byte order; a partial value at the end of the file counts
  // as failure.
  return fread(v, sizeof(T), 1, fp) == 1;
}

// Callers name T explicitly, which fixes the width written to the file independently of the
// argument's own type.
template <typename T>
void write_value(FILE *fp, T v)
{
  fwrite(&v, sizeof(T), 1, fp);
}

// Forces a count into 0..10: -3 becomes 0 and 12 becomes 10.
int32_t clamped_count(int n) { return n < 0 ? 0 : (n > max_scores ? max_scores : n); }

// Writes 24 bytes in the order read_fields expects; the same six values in the same order form the
// tail of the version-0 image, so the three places must change together.
void write_fields(const Trace_Record *tr, FILE *fp)
{
  write_value<int32_t>(fp, tr->hit_region);
  write_value<int32_t>(fp, tr->index);
  write_value<int32_t>(fp, tr->refit);
  write_value<int32_t>(fp, tr->fit_height[0]);
  write_value<int32_t>(fp, tr->fit_height[1]);
  write_value<int32_t>(fp, tr->direction);
}

bool read_fields(Trace_Record *tr, FILE *fp)
{
  int32_t v[6];
  // All six values are read before the record is touched, so a short read assigns none of them.
  if (fread(v, sizeof(int32_t), 6, fp) != 6) {
    return false;
  }
  tr->hit_region = v[0];
  tr->index = v[1];
  tr->refit = v[2];
  tr->fit_height[0] = v[3];
  tr->fit_height[1] = v[4];
  tr->direction = v[5];
  return true;
}

void write_image(const Trace_Record *tr, FILE *fp)
{
  // Starts from zeros so that the gaps between fields, such as bytes 12 to 15 after the count, are
  // written with fixed content and not leftover memory.
  unsigned char image[image_size] = {};
  const Stack_Fit_Score &fs = tr->fs;
  // The count is clamped because read_image refuses a whole record whose count lies outside 0..10.
  const int32_t n = clamped_count(fs.n);
  const int32_t fields[6] = {tr->hit_region, tr->index,         tr->refit,
                             tr->fit_height[0], tr->fit_height[1], tr->direction};
  memcpy(image + offsetof(Trace_Record, mask), &tr->mask, sizeof tr->mask);
  memcpy(image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, n), &n, sizeof n);
  memcpy(image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, scores), fs.scores, sizeof fs.scores);
  memcpy(image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, options), fs.options, sizeof fs.options);
  memcpy(image + offsetof(Trace_Record, hit_region), fields, sizeof fields);
  fwrite(image, 1, image_size, fp);
}

// The image after its mask; false for a short image or a count outside 0..10.
bool read_image(Trace_Record *tr, FILE *fp)
{
  unsigned char image[image_size];
  // The caller has already consumed the mask from the file, so reading resumes behind it. The
  // first bytes of the buffer stay unset and are not used.
  constexpr size_t head = sizeof(Bitmask_t);
  if (fread(image + head, 1, image_size - head, fp) != image_size - head) {
    return false;
  }
  int32_t n;
  memcpy(&n, image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, n), sizeof n);
  // Checked before anything is stored in the record, so a refused image leaves it as it was.
  if (n < 0 || n > max_scores) {
    return false;
  }
  int32_t fields[6];
  tr->fs.n = n;
  memcpy(tr->fs.scores, image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, scores), sizeof tr->fs.scores);
  memcpy(tr->fs.options, image + offsetof(Trace_Record, fs) + offsetof(Stack_Fit_Score, options), sizeof tr->fs.options);
  memcpy(fields, image + offsetof(Trace_Record, hit_region), sizeof fields);
  tr->hit_region = fields[0];
  tr->index = fields[1];
  tr->refit = fields[2];
  tr->fit_height[0] = fields[3];
  tr->fit_height[1] = fields[4];
  tr->direction = fields[5];
  return true;
}

}  // namespace

/* Workspace */

extern "C" Trace_Workspace *New_Trace_Workspace(void) noexcept
{
  auto *tw = static_cast<Trace_Workspace *>(Guarded_Malloc(sizeof(Trace_Workspace), "New_Trace_Workspace"));
  // Default_Trace_Workspace does not touch these six pointers, so a fresh allocation must clear
  // them here.
  tw->Ixx = tw->Iyy = tw->Izz = tw->Ixy = tw->Iyz = tw->Ixz = nullptr;
  Default_Trace_Workspace(tw);
  return tw;
}

// Sets the starting values without freeing what the pointers held. On a workspace that owns
// stacks, call Clean_Trace_Workspace first; fit_workspace is also just set to null, so its holder
// must keep another pointer to it.
extern "C" void Default_Trace_Workspace(Trace_Workspace *tw) noexcept
{
  tw->length = 5000;
  tw->fit_first = 0;
  tw->refit = 1;
  tw->break_refit = 0;
  tw->tune_end = 0;
  tw->tscore_option = STACK_FIT_CORRCOEF;
  tw->min_score = 0.3;
  tw->min_chain_length = 27.5;
  tw->trace_step = 0.5;
  tw->seg_length = 11.0;
  tw->chain_id = 0;
  tw->trace_direction = DL_BOTHDIR;
  tw->trace_status[0] = tw->trace_status[1] = TRACE_NORMAL;
  tw->stop_reason[0] = tw->stop_reason[1] = 0;
  // A negative limit switches that side of the range off in Trace_Workspace_Point_In_Bound, so the
  // default range is unlimited.
  for (double &r : tw->trace_range) {
    r = -1.0;
  }
  tw->sup_stack = nullptr;
  tw->trace_mask = nullptr;
  tw->trace_mask_updating = 1;
  tw->swc_mask = nullptr;
  tw->canvas_updating = 0;
  tw->canvas = nullptr;
  for (double &v : tw->dyvar) {
    v = -1.0;
  }
  tw->test_func = nullptr;
  for (double &r : tw->resolution) {
    r = -1.0;
  }
  tw->save_path[0] = '\0';
  strcpy(tw->save_prefix, "chain");
  tw->fit_workspace = nullptr;
  tw->add_hit = 1;
}

// Frees the four stacks the workspace owns and nulls their slots, so a second call finds nothing
// to free. No two slots may share a stack, or it would be killed twice. The fit_workspace and the
// Ixx group of pointers are left alone.
extern "C" void Clean_Trace_Workspace(Trace_Workspace *tw) noexcept
{
  for (Stack **s : {&tw->sup_stack, &tw->trace_mask, &tw->canvas, &tw->swc_mask}) {
    if (*s != nullptr) {
      Kill_Stack(*s);
      *s = nullptr;
    }
  }
}

// Accepts null. Frees the owned stacks before the struct, since the pointers to them live inside
// it.
extern "C" void Kill_Trace_Workspace(Trace_Workspace *tw) noexcept
{
  if (tw != nullptr) {
    Clean_Trace_Workspace(tw);
    free(tw);
  }
}

extern "C" void Print_Trace_Workspace(const Trace_Workspace *tw) noexcept
{
  const vq::C_Locale_Scope c_locale;
  printf("Maximum length: %d\n", tw->length);
  printf("Fit first? %s\n", yes_no(tw->fit_first));
  printf("Refit? %s\n", yes_no(tw->refit));
  printf("Break refit? %s\n", yes_no(tw->break_refit));
  printf("Tune ends? %s\n", yes_no(tw->tune_end));
  printf("Thresholding score option: %d; Threshold %g\n", tw->tscore_option, tw->min_score);
  printf("Minimal chain length: %g\n", tw->min_chain_length);
  printf("Trace step: %g\n", tw->trace_step);
  printf("Chain id: %d\n", tw->chain_id);
  printf("Tracing status: forward - %d, backward - %d\n", tw->trace_status[0], tw->trace_status[1]);
  const double *r = tw->trace_range;
  // trace_range holds the three lower limits first and the three upper limits after them, so the
  // pair for axis i is entries i and i + 3.
  printf("Tracing range: [%g %g] [%g %g] [%g %g]\n", r[0], r[3], r[1], r[4], r[2], r[5]);
  printf("Supervising stack: ");
  Print_Stack_Info(tw->sup_stack);
  printf("Tracing mask: ");
  Print_Stack_Info(tw->trace_mask);
  printf("Update tracing mask? %s\n", yes_no(tw->trace_mask_updating));
  printf("Canvas stack: ");
  Print_Stack_Info(tw->canvas);
  const double *v = tw->dyvar;
  printf("Dynamic variables: %g %g %g %g %g\n", v[0], v[1], v[2], v[3], v[4]);
  printf("Resolution: %g um x %g um x %g um\n", tw->resolution[0], tw->resolution[1], tw->resolution[2]);
  printf("Saving path: %s\n", tw->save_path);
}

extern "C" void Trace_Workspace_Set_Trace_Status(Trace_Workspace *tw, int forward_status, int backward_status) noexcept
{
  tw->trace_status[0] = forward_status;
  tw->trace_status[1] = backward_status;
}

// Returns the label at the voxel nearest to pos, and 0 when there is no mask or the voxel lies
// outside it, so a result of 0 does not tell an unlabelled voxel from a missing one.
extern "C" int Trace_Workspace_Mask_Value(const Trace_Workspace *tw, const double *pos) noexcept
{
  const Stack *mask = tw->trace_mask;
  if (mask == nullptr || pos[0] < 0) {
    return 0;
  }
  // iround gives INT_MIN for NaN and values beyond an int, which the extent test refuses.
  const int x = iround(pos[0]);
  const int y = iround(pos[1]);
  const int z = iround(pos[2]);
  if (x < 0 || y < 0 || z < 0 || x >= mask->width || y >= mask->height || z >= mask->depth) {
    return 0;
  }
  // The limits applied to v below are open and one beyond the int range at the low end because the
  // cast truncates: -2147483648.5 still becomes the smallest int. NaN fails both comparisons.
  const double v = Get_Stack_Pixel(mask, x, y, z, 0);
  // A float mask may hold what no int holds (NaN, huge values): no label there.
  return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

extern "C" int Trace_Workspace_Point_In_Bound(const Trace_Workspace *tw, const double *pos) noexcept
{
  if (pos[0] < 0 || pos[1] < 0 || pos[2] < 0) {
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    const double lo = tw->trace_range[i];
    const double hi = tw->trace_range[i + 3];
    if ((lo >= 0 && pos[i] < lo) || (hi >= 0 && pos[i] > hi)) {
      return 0;
    }
  }
  return 1;
}

extern "C" int Trace_Workspace_Mask_Value_Z(const Trace_Workspace *tw, const double *pos, double z_scale) noexcept
{
  // Turns z into mask slices on a local copy, leaving the caller's point unchanged: z = 10 with
  // z_scale 0.5 looks up slice 5.
  const double scaled[3] = {pos[0], pos[1], pos[2] * z_scale};
  return Trace_Workspace_Mask_Value(tw, scaled);
}

extern "C" int Trace_Workspace_Point_In_Bound_Z(const Trace_Workspace *tw, const double *pos, double z_scale) noexcept
{
  // The z limits in trace_range are compared with the scaled z, so they must be given in that
  // scale too.
  const double scaled[3] = {pos[0], pos[1], pos[2] * z_scale};
  return Trace_Workspace_Point_In_Bound(tw, scaled);
}

// Lends the mask to the fit workspace: the pointer replaces the earlier one, which is not freed.
// Without a fit workspace or its score part the call does nothing.
extern "C" void Trace_Workspace_Set_Fit_Mask(Trace_Workspace *tw, Stack *mask) noexcept
{
  if (tw->fit_workspace != nullptr && tw->fit_workspace->sws != nullptr) {
    tw->fit_workspace->sws->mask = mask;
  }
}

// Tells whether a mask is set for fitting through Trace_Workspace_Set_Fit_Mask; the workspace's
// own trace_mask plays no part.
extern "C" int Trace_Workspace_Is_Masked(const Trace_Workspace *tw) noexcept
{
  return tw->fit_workspace != nullptr && tw->fit_workspace->sws != nullptr && tw->fit_workspace->sws->mask != nullptr;
}

extern "C" void Print_Trace_Status(int status) noexcept { puts(status_text(status)); }

/* Record */

extern "C" Trace_Record *New_Trace_Record(void) noexcept
{
  auto *tr = static_cast<Trace_Record *>(Guarded_Malloc(sizeof(Trace_Record), "New_Trace_Record"));
  Reset_Trace_Record(tr);
  return tr;
}

extern "C" void Reset_Trace_Record(Trace_Record *tr) noexcept
{
  // Zeroing the whole record also clears the mask, which marks every field as not recorded. The
  // three values after it are the "unknown" ones for fields where 0 could be a real value.
  memset(tr, 0, sizeof *tr);
  tr->hit_region = -1;
  tr->direction = DL_UNKNOWN;
  tr->fix_point = -1.0;
}

extern "C" void Delete_Trace_Record(Trace_Record *tr) noexcept { free(tr); }

// Copies the mask together with the fields, so fields unset in the source become unset in the
// destination. Neither pointer may be null.
extern "C" void Trace_Record_Copy(Trace_Record *des, const Trace_Record *src) noexcept { *des = *src; }

extern "C" Trace_Record *Copy_Trace_Record(const Trace_Record *tr) noexcept
{
  if (tr == nullptr) {
    return nullptr;
  }
  auto *copy = static_cast<Trace_Record *>(Guarded_Malloc(sizeof(Trace_Record), "New_Trace_Record"));
  *copy = *tr;
  return copy;
}

extern "C" void Trace_Record_Set_Score(Trace_Record *tr, const Stack_Fit_Score *fs) noexcept
{
  // The score is copied out before set_field tests the record, so fs must be valid even when tr is
  // null.
  set_field(tr, TRACE_RECORD_FIT_SCORE_MASK, &Trace_Record::fs, *fs);
}

extern "C" void Trace_Record_Set_Hit_Region(Trace_Record *tr, int hit_region) noexcept { set_field(tr, TRACE_RECORD_HIT_REGION_MASK, &Trace_Record::hit_region, hit_region); }

extern "C" void Trace_Record_Set_Index(Trace_Record *tr, int index) noexcept { set_field(tr, TRACE_RECORD_INDEX_MASK, &Trace_Record::index, index); }

extern "C" void Trace_Record_Set_Refit(Trace_Record *tr, int refit) noexcept { set_field(tr, TRACE_RECORD_REFIT_MASK, &Trace_Record::refit, refit); }

// One bit covers both entries, so after a reset, setting only entry 1 makes entry 0 readable as 0.
// Entry 0 stands for backward and 1 for forward, as the printer shows. Other indexes are ignored.
extern "C" void Trace_Record_Set_Fit_Height(Trace_Record *tr, int index, int value) noexcept
{
  if (tr != nullptr && (index == 0 || index == 1)) {
    tr->fit_height[index] = value;
    Bitmask_Set_Bit(TRACE_RECORD_FIT_HEIGHT_MASK, 1, &tr->mask);
  }
}

extern "C" void Trace_Record_Set_Direction(Trace_Record *tr, Dlist_Direction_e direction) noexcept { set_field(tr, TRACE_RECORD_DIRECTION_MASK, &Trace_Record::direction, direction); }

extern "C" void Trace_Record_Set_Fix_Point(Trace_Record *tr, double value) noexcept { set_field(tr, TRACE_RECORD_FIX_POINT_MASK, &Trace_Record::fix_point, value); }

extern "C" void Trace_Record_Disable_Fix_Point(Trace_Record *tr) noexcept
{
  if (tr != nullptr) {
    // Clears only the bit; the old number stays in fix_point, but Trace_Record_Fix_Point then
    // returns -1.
    Bitmask_Set_Bit(TRACE_RECORD_FIX_POINT_MASK, 0, &tr->mask);
  }
}

extern "C" int Trace_Record_Index(const Trace_Record *tr) noexcept
{
  return tr != nullptr && bit(tr, TRACE_RECORD_INDEX_MASK) ? tr->index : -1;
}

// Unlike the index, an unset refit reads as 0, while -1 is kept for a null record.
extern "C" int Trace_Record_Refit(const Trace_Record *tr) noexcept
{
  if (tr == nullptr) {
    return -1;
  }
  return bit(tr, TRACE_RECORD_REFIT_MASK) ? tr->refit : 0;
}

extern "C" int Trace_Record_Fit_Height(const Trace_Record *tr, int index) noexcept
{
  if (tr == nullptr) {
    return -1;
  }
  // An unset height and an index other than 0 or 1 both give 0, so 0 does not prove that a height
  // was recorded.
  return bit(tr, TRACE_RECORD_FIT_HEIGHT_MASK) && (index == 0 || index == 1) ? tr->fit_height[index] : 0;
}

extern "C" int Trace_Record_Direction(const Trace_Record *tr) noexcept
{
  return tr != nullptr && bit(tr, TRACE_RECORD_DIRECTION_MASK) ? tr->direction : DL_UNKNOWN;
}

extern "C" double Trace_Record_Fix_Point(const Trace_Record *tr) noexcept
{
  return tr != nullptr && bit(tr, TRACE_RECORD_FIX_POINT_MASK) ? tr->fix_point : -1.0;
}

extern "C" int Trace_Record_Has_Fix_Point(const Trace_Record *tr) noexcept
{
  return tr != nullptr && bit(tr, TRACE_RECORD_FIX_POINT_MASK);
}

extern "C" void Fprint_Trace_Record(FILE *fp, const Trace_Record *tr) noexcept
{
  const vq::C_Locale_Scope c_locale;
  if (tr == nullptr) {
    fprintf(fp, "Null tracing history\n");
    return;
  }
  if (tr->mask == 0) {
    fprintf(fp, "Tracing history: no information recorded.\n");
    return;
  }
  fprintf(fp, "Tracing history:\n");
  if (bit(tr, TRACE_RECORD_FIT_SCORE_MASK)) {
    fprintf(fp, "  ");
    Fprint_Stack_Fit_Score(fp, &tr->fs);
  }
  if (bit(tr, TRACE_RECORD_HIT_REGION_MASK)) {
    fprintf(fp, "  Hit region: %d\n", tr->hit_region);
  }
  if (bit(tr, TRACE_RECORD_INDEX_MASK)) {
    fprintf(fp, "  Chain index: %d\n", tr->index);
  }
  if (bit(tr, TRACE_RECORD_REFIT_MASK)) {
    fprintf(fp, "  refit: %d\n", tr->refit);
  }
  if (bit(tr, TRACE_RECORD_FIT_HEIGHT_MASK)) {
    // Only the value 1 is reported; a recorded height of 0 prints nothing although the bit is set.
    if (tr->fit_height[0] == 1) {
      fprintf(fp, "  height adjusted: backward\n");
    }
    if (tr->fit_height[1] == 1) {
      fprintf(fp, "  height adjusted: forward\n");
    }
  }
  if (bit(tr, TRACE_RECORD_DIRECTION_MASK)) {
    const char *name = tr->direction == DL_FORWARD    ? "FORWARD"
                       : tr->direction == DL_BACKWARD ? "BACKWARD"
                       : tr->direction == DL_BOTHDIR  ? "BOTH DIRECTION"
                                                      : "UNKNOWN DIRECTION";
    fprintf(fp, "  Tracing direction: %s\n", name);
  }
}

extern "C" void Print_Trace_Record(const Trace_Record *tr) noexcept { Fprint_Trace_Record(stdout, tr); }

// Uses version 1, which leaves out the fix point; pass 2 or 3 to Trace_Record_Fwrite_V to store
// it.
extern "C" void Trace_Record_Fwrite(const Trace_Record *tr, FILE *fp) noexcept { Trace_Record_Fwrite_V(tr, fp, 1.0); }

extern "C" void Trace_Record_Fwrite_V(const Trace_Record *tr, FILE *fp, double version) noexcept
{
  // Checked before the first write, so an unknown version puts nothing into the file, not even for
  // an empty record.
  const version_kind kind = checked_version(version);
  // A null record and one with nothing set are written alike, as a lone zero mask in every
  // version, and the reader stops after it.
  const Bitmask_t mask = tr == nullptr ? 0 : tr->mask;
  if (mask == 0) {
    write_value<Bitmask_t>(fp, 0);
    return;
  }
  if (kind == version_kind::v0) {
    // The image contains the mask as its first field, so it must not be written separately here.
    write_image(tr, fp);
    return;
  }
  write_value<Bitmask_t>(fp, mask);
  // All fields follow whether or not their bits are set, which keeps the sequence fixed. The
  // version itself is not written, so the reader must be told the same one.
  Stack_Fit_Score_Fwrite(&tr->fs, fp);
  write_fields(tr, fp);
  if (kind == version_kind::with_fix_point) {
    write_value<double>(fp, tr->fix_point);
  }
}

// Lets a caller have a version refused before doing any reading or writing of its own.
void vq::check_record_version(double version) noexcept { checked_version(version); }

// Reads one record and keeps three outcomes apart: failed, a zero mask, and a full record. On
// failure out is null and the caller's record is unchanged. With a null tr, a successful read
// returns a new record that the caller must release with Delete_Trace_Record.
vq::record_read vq::read_trace_record(Trace_Record *tr, FILE *fp, double version, Trace_Record **out) noexcept
{
  const version_kind kind = checked_version(version);
  *out = nullptr;
  Bitmask_t mask;
  if (feof(fp) || !read_value(fp, &mask)) {
    return record_read::failed;
  }
  // Nothing follows a zero mask in the file. Only the mask of the caller's record is cleared, its
  // other fields stay, and with a null tr no record is allocated, so out remains null.
  if (mask == 0) {
    if (tr != nullptr) {
      tr->mask = 0;
      *out = tr;
    }
    return record_read::zero_mask;
  }
  // Read into a scratch record so that a refused one changes nothing of the caller's.
  Trace_Record r;
  // Starting from the caller's record keeps what the version does not carry: reading version 0 or
  // 1 leaves its fix_point number as it was, while a new record gets -1.
  if (tr != nullptr) {
    r = *tr;
  } else {
    Reset_Trace_Record(&r);
  }
  r.mask = mask;
  bool ok;
  if (kind == version_kind::v0) {
    ok = read_image(&r, fp);
  } else {
    // The short-circuit order is the file order: score, six fields, then the fix point for
    // versions 2 and 3.
    ok = Stack_Fit_Score_Fread(&r.fs, fp) != nullptr && read_fields(&r, fp) &&
         (kind == version_kind::v1 || read_value(fp, &r.fix_point));
  }
  if (!ok) {
    return record_read::failed;
  }
  // Allocated only once the read has succeeded, so the failure path has nothing to free.
  Trace_Record *dst = tr != nullptr ? tr : New_Trace_Record();
  *dst = r;
  *out = dst;
  return record_read::record;
}

extern "C" Trace_Record *Trace_Record_Fread(Trace_Record *tr, FILE *fp) noexcept { return Trace_Record_Fread_V(tr, fp, 1.0); }

extern "C" Trace_Record *Trace_Record_Fread_V(Trace_Record *tr, FILE *fp, double version) noexcept
{
  Trace_Record *out;
  // The outcome is dropped here, so with a null tr a null result can mean either a failed read or
  // an empty record; use vq::read_trace_record to tell them apart.
  vq::read_trace_record(tr, fp, version, &out);
  return out;
}

/* Seed evaluation */

namespace {

// Channel 0 of the mask voxel at the truncated point; 0 outside the mask's extent or for a point
// that no int holds.
double mask_at_truncated(const Stack *mask, double x, double y, double z)
{
  const double c[3] = {x, y, z};
  const int size[3] = {mask->width, mask->height, mask->depth};
  int v[3];
  for (int i = 0; i < 3; ++i) {
    // Matches truncation toward zero: -0.5 lands in voxel 0 and is accepted, and with a size of
    // 100, 99.9 gives voxel 99. The negated form also rejects NaN, before the cast.
    if (!(c[i] > -1.0 && c[i] < size[i])) {
      return 0.0;
    }
    v[i] = static_cast<int>(c[i]);
  }
  return Stack_Pixel(mask, v[0], v[1], v[2], 0);
}

bool traced_at(const Stack *mask, const double *pos, double z_scale)
{
  return mask_at_truncated(mask, pos[0], pos[1], pos[2] * z_scale) > 0.0;
}

}  // namespace

extern "C" Trace_Evaluate_Seed_Workspace *New_Trace_Evaluate_Seed_Workspace(void) noexcept
{
  auto *ws = static_cast<Trace_Evaluate_Seed_Workspace *>(
      Guarded_Malloc(sizeof(Trace_Evaluate_Seed_Workspace), "New_Trace_Evaluate_Seed_Workspace"));
  Default_Trace_Evaluate_Seed_Workspace(ws);
  return ws;
}

// Creates a new fit workspace at each call and overwrites the other pointers, so call it on a
// fresh struct or after Clean_Trace_Evaluate_Seed_Workspace.
extern "C" void Default_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) noexcept
{
  ws->score_option = 1;
  ws->min_score = 0.3;
  ws->nseed = 0;
  ws->fit_option = 0;
  ws->zshift = 0;
  ws->base_mask = nullptr;
  ws->trace_mask = nullptr;
  ws->fws = New_Locseg_Fit_Workspace();
  // Two scores are requested, and their order matters: Trace_Evaluate_Seed takes scores[1], the
  // correlation coefficient, as the seed's score.
  ws->fws->sws->fs.n = 2;
  ws->fws->sws->fs.options[0] = STACK_FIT_DOT;
  ws->fws->sws->fs.options[1] = STACK_FIT_CORRCOEF;
  ws->score = nullptr;
  ws->locseg = nullptr;
}

// Releases both masks, the results and the fit workspace, so masks handed to the workspace belong
// to it. Because fws ends up null, Default_Trace_Evaluate_Seed_Workspace must run before the
// workspace can evaluate seeds again.
extern "C" void Clean_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) noexcept
{
  if (ws->base_mask != nullptr) {
    Kill_Stack(ws->base_mask);
    ws->base_mask = nullptr;
  }
  if (ws->trace_mask != nullptr) {
    Kill_Stack(ws->trace_mask);
    ws->trace_mask = nullptr;
  }
  free(ws->score);
  ws->score = nullptr;
  free(ws->locseg);
  ws->locseg = nullptr;
  Kill_Receptor_Fit_Workspace(ws->fws);
  ws->fws = nullptr;
}

extern "C" void Kill_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) noexcept
{
  if (ws != nullptr) {
    Clean_Trace_Evaluate_Seed_Workspace(ws);
    free(ws);
  }
}

// Fills ws->score and ws->locseg with one entry per seed, in seed order. A seed dropped at any
// check keeps score 0, and its segment is either all zero bytes or the geometry reached when it
// was dropped. Seeds are not independent: each fitted one labels base_mask and can exclude later
// ones.
extern "C" void Trace_Evaluate_Seed(const Geo3d_Scalar_Field *seed, const Stack *signal, double z_scale,
                                    Trace_Evaluate_Seed_Workspace *ws) noexcept
{
  const vq::C_Locale_Scope c_locale;
  const int nseed = seed->size > 0 ? seed->size : 0;
  // One element at least, so that an empty field still gets arrays that are not null.
  const size_t nalloc = nseed > 0 ? static_cast<size_t>(nseed) : 1u;
  // Results of an earlier call are released here, so pointers taken from the workspace before do
  // not survive a new evaluation.
  free(ws->score);
  ws->score = static_cast<double *>(calloc(nalloc, sizeof(double)));
  free(ws->locseg);
  ws->locseg = static_cast<Local_Neuroseg *>(calloc(nalloc, sizeof(Local_Neuroseg)));
  if (ws->score == nullptr || ws->locseg == nullptr) {
    vq_error(ERROR_MALLOC);
  }
  ws->nseed = nseed;
  // An existing base_mask is kept with its labels, so seeds can be excluded by an earlier call; a
  // supplied one must cover the extent of the signal. A new one is zeroed because a nonzero voxel
  // means labelled.
  if (ws->base_mask == nullptr) {
    ws->base_mask = Make_Stack(GREY, signal->width, signal->height, signal->depth);
    memset(ws->base_mask->array, 0,
           static_cast<size_t>(signal->width) * static_cast<size_t>(signal->height) *
               static_cast<size_t>(signal->depth));
  }

  // The orientation search gets its own score settings, separate from the two-score set in fws
  // that the final fit uses.
  Stack_Fit_Score search_fs;
  search_fs.n = 1;
  search_fs.options[0] = STACK_FIT_CORRCOEF;

  for (int i = 0; i < nseed; ++i) {
    printf("-----------------------------> seed: %d / %d\n", i, nseed);
    const double *pt = seed->points[i];
    // Runs before the casts because converting a double beyond the int range is undefined; 2e9
    // lies just inside the limit of 2147483647, and the negated test catches NaN.
    if (!(std::fabs(pt[0]) < 2e9 && std::fabs(pt[1]) < 2e9 && std::fabs(pt[2]) < 2e9)) {
      puts("out of bound");
      continue;
    }
    const int x = static_cast<int>(pt[0]);
    const int y = static_cast<int>(pt[1]);
    int z = static_cast<int>(pt[2]);
    if (ws->zshift != 0) {
      // May move z, so the bounds test and each lookup after it use the adjusted slice.
      vq::stack_adjust_zpos(signal, x, y, &z);
    }
    if (Stack_Util_Offset(x, y, z, signal->width, signal->height, signal->depth) < 0) {
      puts("out of bound");
      continue;
    }
    if (ws->zshift != 0 && ws->trace_mask != nullptr && Stack_Pixel(ws->trace_mask, x, y, z, 0) > 0.0) {
      puts("traced**");
      continue;
    }
    double r = seed->values[i];
    // Widens small radii only: 2.0 becomes 2.5, while 3.0 stays. The step makes 2.9 end up as 3.4,
    // above an unchanged 3.0.
    if (r < 3.0) {
      r += 0.5;
    }
    Local_Neuroseg *locseg = ws->locseg + i;
    Set_Neuroseg(&locseg->seg, r, 0.0, 11.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    // Segment positions use unscaled z, so the slice is divided by z_scale, which must not be 0;
    // traced_at multiplies it back. Slice 10 with z_scale 0.5 is stored as 20.
    const double centre[3] = {static_cast<double>(x), static_cast<double>(y), z / z_scale};
    Set_Neuroseg_Position(locseg, centre, NEUROSEG_CENTER);

    // Placed before the costly search and fit: a seed inside an already fitted segment is skipped,
    // keeping only its initial placement. The first seed in the list therefore wins.
    if (Stack_Pixel(ws->base_mask, x, y, z, 0) != 0.0) {
      puts("labeled");
      continue;
    }
    for (int k = 0; k < ws->fws->pos_adjust; ++k) {
      Local_Neuroseg_Position_Adjust(locseg, signal, z_scale);
    }
    Local_Neuroseg_Orientation_Search_C(locseg, signal, z_scale, &search_fs);
    // For fit_option 0 only these extra position steps run, for 1 both they and the radius and
    // scale search below, for 2 only that search, and above 2 neither.
    if (ws->fit_option <= 1) {
      for (int k = 0; k < 3; ++k) {
        Local_Neuroseg_Position_Adjust(locseg, signal, z_scale);
      }
    }
    if (ws->trace_mask != nullptr) {
      double bottom[3], center[3], top[3];
      Local_Neuroseg_Bottom(locseg, bottom);
      Local_Neuroseg_Center(locseg, center);
      Local_Neuroseg_Top(locseg, top);
      // All three points must lie on traced voxels, so a segment that only partly overlaps an
      // earlier trace goes on to the fit.
      if (traced_at(ws->trace_mask, bottom, z_scale) && traced_at(ws->trace_mask, center, z_scale) &&
          traced_at(ws->trace_mask, top, z_scale)) {
        puts("traced*");
        continue;
      }
    }
    if (ws->fit_option == 1 || ws->fit_option == 2) {
      Local_Neuroseg_R_Scale_Search(locseg, signal, z_scale, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, nullptr);
    }
    Fit_Local_Neuroseg_W(locseg, signal, z_scale, ws->fws);
    // Repeated after the fit because fitting can move the segment onto a traced region that the
    // three-point check did not find.
    if (ws->trace_mask != nullptr && Local_Neuroseg_Hit_Mask(locseg, ws->trace_mask, z_scale) > 0) {
      puts("traced");
      continue;
    }
    // The fit leaves its scores in the shared workspace, where the next seed's fit replaces them,
    // so the value is taken out now.
    ws->score[i] = ws->fws->sws->fs.scores[1];
    printf("%g\n", ws->score[i]);
    // Segments that pass the score test are drawn as 2 and the rest as 1. Both are nonzero, so a
    // poor fit also blocks later seeds that fall on it.
    const int value = Local_Neuroseg_Good_Score(locseg, ws->score[i], ws->min_score) == 1 ? 2 : 1;
    Local_Neuroseg_Label_G(locseg, ws->base_mask, -1, value, z_scale);
  }
  fflush(stdout);
}

/* Connection-test settings */

extern "C" Connection_Test_Workspace *New_Connection_Test_Workspace(void) noexcept
{
  auto *ctw = static_cast<Connection_Test_Workspace *>(
      Guarded_Malloc(sizeof(Connection_Test_Workspace), "New_Connection_Test_Workspace"));
  Default_Connection_Test_Workspace(ctw);
  return ctw;
}

extern "C" void Default_Connection_Test_Workspace(Connection_Test_Workspace *ctw) noexcept
{
  ctw->hook_spot = -1;
  ctw->dist = 110.0;
  ctw->cos1 = 0.0;
  ctw->cos2 = 0.0;
  ctw->dist_thre = 11.0;
  ctw->good_dist = 0;
  ctw->resolution[0] = 1.0;
  ctw->resolution[1] = 1.0;
  ctw->resolution[2] = 1.0;
  ctw->unit = 'p';
  // Only forgets the mask; a stack still held here must be released by the caller before defaults
  // are restored.
  ctw->mask = nullptr;
  ctw->big_euc = 15.0;
  ctw->big_planar = 10.0;
  ctw->sp_test = 1;
  ctw->interpolate = 1;
  ctw->crossover_test = 0;
}

// Frees the struct alone. A mask it still points to is not released, and
// Kill_Connection_Test_Workspace behaves the same.
extern "C" void Delete_Connection_Test_Workspace(Connection_Test_Workspace *ctw) noexcept { free(ctw); }

extern "C" void Kill_Connection_Test_Workspace(Connection_Test_Workspace *ctw) noexcept
{
  Delete_Connection_Test_Workspace(ctw);
}

// Takes three numbers from a text file as the resolution. If the file cannot be opened, the
// current resolution stays and no message is printed.
extern "C" void Connection_Test_Workspace_Read_Resolution(Connection_Test_Workspace *ctw, const char *filepath) noexcept
{
  FILE *fp = fopen(filepath, "r");
  if (fp != nullptr) {
    if (darray_fscanf(fp, ctw->resolution, 3) < 3) {
      fprintf(stderr, "Faield to load %s\n", filepath);
      // All three are reset, since a short file may already have replaced some: a file holding
      // only "0.5 0.5" ends as 1, 1, 1 and not as a mix of new and old values.
      ctw->resolution[0] = 1.0;
      ctw->resolution[1] = 1.0;
      ctw->resolution[2] = 1.0;
    }
    fclose(fp);
  }
  // Runs whatever happened to the file, even when it could not be opened, so the workspace must
  // own its mask and the caller must not use that stack afterwards.
  if (ctw->mask != nullptr) {
    Kill_Stack(ctw->mask);
    ctw->mask = nullptr;
  }
}
