/*
 * Refines a segment against an image stack by coarse search: turning it, sliding it, varying its
 * radius and scale, and shortening it where the image no longer supports it. The orientation,
 * position and size searches start from the current score and accept only a strictly higher one,
 * so ties keep the earlier choice. The two Adjust functions compare no scores; they move or turn
 * the segment according to the image samples inside it. The Optimize functions chain these steps
 * and finish with a numerical fit. Several functions share the field in search_scratch, so its
 * contents last only until the next of them refills it.
 */
#include "vq_local_neuroseg_search.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_darray.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_math.h"
#include "vq_stack_sampling.h"
#include "vqp_field_sums.hpp"
#include "vqp_flat_field.hpp"
#include "vqp_local_neuroseg.hpp"
#include "vqp_locale.hpp"
#include "vqp_segment_scratch.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;

/*
  The orientation grid relative to the current axis, walked with a scratch copy of the segment:
  place(segment) puts a candidate (and at the end the segment) about its pivot, score(segment, t)
  scores a placed candidate of polar angle t. The segment ends at the best orientation, the scratch
  copy at the last candidate tried. Returns the best score, starting from best.
*/
template <typename Place, typename Score>
double orientation_search(Local_Neuroseg *locseg, Local_Neuroseg *candidate, double best, double range, double step,
                          double k, Place place, Score score)
{
  double best_theta = locseg->seg.theta;
  double best_psi = locseg->seg.psi;
  *candidate = *locseg;
  // A reference to the starting shape, which stays fixed during the walk because only the
  // candidate is changed. Writing a better angle into locseg early would shift the centre of the
  // grid under the loops.
  const Neuroseg &seg = locseg->seg;
  // Starts at 0.1 because sin(0) would make the ring step infinite, and the untilted direction is
  // already covered by the incoming best. The range must stay below pi so that the sine remains
  // positive.
  for (double t = 0.1; t <= range; t += step) {
    // Keeps the candidates on a ring about k apart at distance h from the pivot, so wide rings get
    // more of them. With k = 2 and h = 11, t = 0.1 gives a step of about 1.82 and 4 candidates,
    // while a ring near pi / 2 gets 35.
    const double p_step = k / seg.h / std::sin(t);
    for (double p = 0.0; p < 2.0 * pi; p += p_step) {
      double theta = t;
      double psi = p;
      // Turns the grid angles, which are relative to the segment's own axis, into absolute ones in
      // place.
      Geo3d_Rotate_Orientation(seg.theta, seg.psi, &theta, &psi);
      candidate->seg.theta = theta;
      candidate->seg.psi = psi;
      place(candidate);
      const double s = score(candidate, t);
      if (s > best) {
        best = s;
        best_theta = theta;
        best_psi = psi;
      }
    }
  }
  locseg->seg.theta = best_theta;
  locseg->seg.psi = best_psi;
  // Changing the angles alone would let the pivot drift, so the segment is placed again even when
  // its old orientation won.
  place(locseg);
  return best;
}

double field_score(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale, Stack_Fit_Score *fs)
{
  // A null field counts as a score of 0 instead of reaching the scorer.
  return field == nullptr ? 0.0 : Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, fs);
}

// The searches of _C and _B: each candidate's small field, refilled in one scratch field, placed
// about the starting reference point.
double orientation_search_about(Local_Neuroseg *locseg, const Stack *stack, double z_scale, Stack_Fit_Score *fs,
                                double range, double step, Neuropos_Reference_e ref)
{
  // Measured before any angle changes; every candidate is then put back on this point.
  double pivot[3];
  if (ref == NEUROSEG_CENTER) {
    Local_Neuroseg_Center(locseg, pivot);
  } else {
    Local_Neuroseg_Bottom(locseg, pivot);
  }
  Geo3d_Scalar_Field *field = vq::neuroseg::search_scratch.get();
  // Every candidate has the segment's shape: a plain cylinder's cross-section is made once. The
  // shape's bottom is the origin, so the field moves by the candidate's position.
  vq::neuroseg::Flat_Field flat;
  const bool cylinder = vq::neuroseg::flat_field(&locseg->seg, nullptr, true, &flat);
  auto score = [&](const Local_Neuroseg *seg, double) {
    if (cylinder) {
      vq::neuroseg::place_flat_field(flat, seg->seg.theta, seg->seg.psi, seg->pos, field);
      return Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, fs);
    }
    return field_score(Local_Neuroseg_Field_Sp(seg, nullptr, field), stack, z_scale, fs);
  };
  auto place = [&](Local_Neuroseg *seg) { Set_Neuroseg_Position(seg, pivot, ref); };
  Local_Neuroseg candidate;
  // The starting score is computed from locseg before the walk begins. The candidate may be left
  // uninitialised here because orientation_search copies the segment into it first. The fs record
  // is passed to each scoring, so on return it need not belong to the best candidate.
  return orientation_search(locseg, &candidate, score(locseg, 0.0), range, step, 2.0, place, score);
}

// A one-variable grid from start to end by step over member, scored with Score_P.
double variable_search(Local_Neuroseg *locseg, const Stack *stack, double z_scale, double start, double end,
                       double step, Stack_Fit_Score *fs, double Neuroseg::*member)
{
  const vq::C_Locale_Scope c_locale;
  double best = Local_Neuroseg_Score_P(locseg, stack, z_scale, fs);
  printf("%g\n", best);
  // A zero or negative step would never reach the end. Written as a negation, the test also stops
  // a NaN step; the current score has been printed by then and is returned.
  if (!(step > 0.0)) {
    return best;
  }
  double best_value = locseg->seg.*member;
  Local_Neuroseg candidate = *locseg;
  // The value is accumulated, so rounding can drop the end point: from 0 to 0.3 by 0.1, the fourth
  // value is slightly above 0.3 and is not tried.
  for (double v = start; v <= end; v += step) {
    candidate.seg.*member = v;
    const double score = Local_Neuroseg_Score_P(&candidate, stack, z_scale, fs);
    printf("%g\n", score);
    if (score > best) {
      best = score;
      best_value = v;
    }
  }
  locseg->seg.*member = best_value;
  return best;
}

double mean_radius(const Local_Neuroseg *locseg)
{
  // Radius halfway along the axis. With r1 = 3, a slope of 0.1 and h = 11 it is 3 + 0.1 * 10 / 2 =
  // 3.5.
  return locseg->seg.r1 + vq::neuroseg::effective_c(&locseg->seg) * (locseg->seg.h - 1.0) / 2.0;
}

// The profile of n slabs into a new array; null for n < 1.
double *height_profile(const Local_Neuroseg *locseg, const Stack *stack, double z_scale, int n, int option,
                       Neuroseg_Field_f field_func)
{
  // The caller must free the result.
  return Local_Neuroseg_Height_Profile(locseg, stack, z_scale, n, option, field_func, nullptr);
}

// The largest of profile[from..n-1].
double largest(const double *profile, int from, int n)
{
  // Needs from < n, since a negative count would turn into a huge size_t. Both uses in
  // mean_signal_cut keep to this as long as n is at least 2.
  return darray_max(profile + from, static_cast<size_t>(n - from), nullptr);
}

// Step 3 of Height_Search_P: the index after which the segment is cut, n - 1 for no cut.
int mean_signal_cut(const double *profile, int n)
{
  // Through the loop, lo is the smallest value up to j and hi the largest after j. The cut falls
  // where even the weakest slab kept is more than three times the strongest one left. For 90, 80,
  // 20, 10 the ratio is 90 / 80 at first, then 80 / 20 = 4 at j = 1, so 1 is returned and two
  // slabs remain.
  double lo = profile[0];
  double hi = largest(profile, 1, n);
  if (hi == 0.0 || lo / hi > 3.0) {
    return 0;
  }
  int j = 1;
  while (j < n - 1) {
    if (profile[j] < lo) {
      lo = profile[j];
    }
    // The maximum of the rest changes only when the slab just passed was that maximum, so it is
    // searched again only then.
    if (profile[j] == hi) {
      hi = largest(profile, j + 1, n);
    }
    // Zero is tested first, which avoids the division and treats a rest without signal as
    // something to cut off.
    if (hi == 0.0 || lo / hi > 3.0) {
      break;
    }
    ++j;
  }
  return j;
}

}  // namespace

/* Orientation */

extern "C" double Local_Neuroseg_Orientation_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                    Stack_Fit_Score *fs) noexcept
{
  auto score = [&](const Local_Neuroseg *seg, double t) {
    // The weight falls from 2 at no tilt to about 1 at a right angle, so a strongly tilted
    // candidate needs nearly twice the score to win.
    return Local_Neuroseg_Score_P(seg, stack, z_scale, fs) * (1.0 + std::cos(t));
  };
  Local_Neuroseg candidate;
  // The factor 2 is the same weight at t = 0, which keeps the start comparable with the
  // candidates. The value returned is therefore the weighted score. The empty place function
  // leaves pos alone while the angles change.
  const double best = orientation_search(locseg, &candidate, Local_Neuroseg_Score_P(locseg, stack, z_scale, fs) * 2.0,
                                         pi / 2.0, 0.1, 1.0, [](Local_Neuroseg *) {}, score);
  Print_Local_Neuroseg(locseg);
  Print_Local_Neuroseg(&candidate);
  return best;
}

extern "C" double Local_Neuroseg_Orientation_Search_C(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                      Stack_Fit_Score *fs) noexcept
{
  // Turns about the centre over twelve rings, from t = 0.1 to 2.3.
  return orientation_search_about(locseg, stack, z_scale, fs, 3.0 * pi / 4.0, 0.2, NEUROSEG_CENTER);
}

extern "C" double Local_Neuroseg_Orientation_Search_B(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                      Stack_Fit_Score *fs) noexcept
{
  // Holds the bottom end still and swings the rest over fifteen finer rings, from t = 0.1 to 1.5.
  return orientation_search_about(locseg, stack, z_scale, fs, pi / 2.0, 0.1, NEUROSEG_BOTTOM);
}

extern "C" void Local_Neuroseg_Orientation_Adjust(Local_Neuroseg *locseg, const Stack *stack, double) noexcept
{
  Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(locseg, nullptr, vq::neuroseg::search_scratch.get());
  if (field == nullptr) {
    return;
  }
  // Replaces the field's own weights with image samples, so the axis found next follows the
  // brightness inside the segment.
  Stack_Points_Sampling(stack, &field->points[0][0], field->size, field->values);
  double axis[3];
  Geo3d_Scalar_Field_Ort(field, axis, nullptr);
  double old_axis[3];
  // Has to be read before the new angles are stored, as it is computed from the segment.
  Local_Neuroseg_Normal(locseg, old_axis);
  Geo3d_Normal_Orientation(axis[0], axis[1], axis[2], &locseg->seg.theta, &locseg->seg.psi);
  // An axis found from points has no preferred sense. A negative product means it points more than
  // 90 degrees away from the old heading, so the segment is flipped to keep its direction along
  // the trace.
  if (Geo3d_Dot_Product(axis[0], axis[1], axis[2], old_axis[0], old_axis[1], old_axis[2]) < 0.0) {
    Flip_Local_Neuroseg(locseg);
  }
}

/* Position */

extern "C" double Local_Neuroseg_Position_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                 const double *v, double range, double step,
                                                 Stack_Fit_Score *fs) noexcept
{
  double best = Local_Neuroseg_Score_P(locseg, stack, z_scale, fs);
  // A zero step would never advance the loop.
  if (step == 0.0) {
    return best;
  }
  double best_pos[3];
  Neuropos_Copy(best_pos, locseg->pos);
  // The direction v is not normalised, so its length scales the move. A negative step searches the
  // opposite way, while the loop counts with its absolute value.
  const double move[3] = {v[0] * step, v[1] * step, v[2] * step};
  // Each pass moves before it scores, as the starting place is already scored. With a range of 2
  // and a step of 1 it tries offsets 1, 2 and 3, one step past the range.
  for (double t = 0.0; t <= range; t += std::fabs(step)) {
    Neuropos_Translate(locseg->pos, move[0], move[1], move[2]);
    const double score = Local_Neuroseg_Score_P(locseg, stack, z_scale, fs);
    if (score > best) {
      best = score;
      Neuropos_Copy(best_pos, locseg->pos);
    }
  }
  // The segment itself was moved during the search, so it has to be put back at the best place.
  Neuropos_Copy(locseg->pos, best_pos);
  return best;
}

extern "C" void Local_Neuroseg_Position_Adjust(Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(locseg, nullptr, vq::neuroseg::search_scratch.get());
  if (field == nullptr) {
    return;
  }
  // As in Local_Neuroseg_Orientation_Adjust, image samples replace the weights, here with the z
  // scale applied. The centre then moves to their centroid. The field moves along with it, so
  // repeated calls can bring it closer step by step.
  vq::sample_field(stack, z_scale, &field->points[0][0], static_cast<size_t>(field->size), field->values);
  coordinate_3d_t centroid;
  Geo3d_Scalar_Field_Centroid(field, centroid);
  Set_Neuroseg_Position(locseg, centroid, NEUROSEG_CENTER);
}

/* Radius and scale */

extern "C" double Local_Neuroseg_Radius_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                               double start, double end, double step, Stack_Fit_Score *fs) noexcept
{
  return variable_search(locseg, stack, z_scale, start, end, step, fs, &Neuroseg::r1);
}

extern "C" double Local_Neuroseg_Scale_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                              double start, double end, double step, Stack_Fit_Score *fs) noexcept
{
  return variable_search(locseg, stack, z_scale, start, end, step, fs, &Neuroseg::scale);
}

extern "C" double Local_Neuroseg_R_Scale_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                double r_start, double r_end, double r_step, double s_start,
                                                double s_end, double s_step, Stack_Fit_Score *fs) noexcept
{
  double best = Local_Neuroseg_Score_P(locseg, stack, z_scale, fs);
  if (!(r_step > 0.0 && s_step > 0.0)) {
    return best;
  }
  double best_r = locseg->seg.r1;
  double best_s = locseg->seg.scale;
  Local_Neuroseg candidate = *locseg;
  for (double r = r_start; r <= r_end; r += r_step) {
    for (double s = s_start; s <= s_end; s += s_step) {
      const double area = r * s;
      // Both limits are exclusive. On the grid used by coarse_steps, r = 1 with s = 0.5 gives 0.5
      // and is skipped, r = 10 with s = 2.5 gives 25 and is scored, and s = 3 gives 30 and is
      // skipped.
      if (!(area > 0.5 && area < 30.0)) {
        continue;
      }
      candidate.seg.r1 = r;
      candidate.seg.scale = s;
      const double score = Local_Neuroseg_Score_P(&candidate, stack, z_scale, fs);
      if (score > best) {
        best = score;
        best_r = r;
        best_s = s;
      }
    }
  }
  locseg->seg.r1 = best_r;
  locseg->seg.scale = best_s;
  return best;
}

/* Height */

extern "C" double *Local_Neuroseg_Height_Profile(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                 int n, int option, Neuroseg_Field_f field_func,
                                                 double *profile) noexcept
{
  // Nothing is allocated here, so a null profile comes back null.
  if (n < 1) {
    return profile;
  }
  if (profile == nullptr) {
    profile = darray_malloc(static_cast<size_t>(n));
  }
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = option;
  Geo3d_Scalar_Field *field = vq::neuroseg::search_scratch.get();
  // The slabs divide the height evenly: h = 11 with n = 11 gives slabs of thickness 1, starting at
  // z = 0.
  const double step = locseg->seg.h / n;
  double z = 0.0;
  for (int i = 0; i < n; ++i) {
    profile[i] = field_score(Local_Neuroseg_Field_Z(locseg, z, step, field_func, field), stack, z_scale, &fs);
    z += step;
  }
  return profile;
}

extern "C" int Local_Neuroseg_Height_Search_P(Local_Neuroseg *locseg, const Stack *stack, double z_scale) noexcept
{
  const double old_h = locseg->seg.h;
  int n = iround(old_h);
  if (n <= 1) {
    return 0;
  }
  double *profile = height_profile(locseg, stack, z_scale, n, STACK_FIT_CORRCOEF, nullptr);
  int i = n - 1;
  // Scans down from the top for the last slab correlating above 0.5, so weak slabs below it are
  // kept. For 0.9, 0.2, 0.7, 0.3 it stops at index 2 and the height becomes 3. If no slab passes,
  // one is still kept.
  while (i >= 0 && !(profile[i] > 0.5)) {
    --i;
  }
  if (i < 0) {
    i = 0;
  }
  Local_Neuroseg_Change_Height(locseg, i + 1);
  n = i + 1;
  if (n > 1) {
    // Measured anew on the shortened segment. The buffer can be reused because n can only have
    // stayed the same or shrunk.
    Local_Neuroseg_Height_Profile(locseg, stack, z_scale, n, STACK_FIT_MEAN_SIGNAL, nullptr, profile);
    const int j = mean_signal_cut(profile, n);
    if (j < n - 1) {
      Local_Neuroseg_Change_Height(locseg, j + 1);
    }
  }
  free(profile);
  // Compares heights, not slab counts, so replacing a fractional height by a whole one can also
  // count as a change.
  return locseg->seg.h != old_h;
}

extern "C" int Local_Neuroseg_Height_Search_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                              const Receptor_Score_Workspace *sws) noexcept
{
  const int n = iround(locseg->seg.h);
  if (n < 1) {
    return 0;
  }
  double *profile = height_profile(locseg, stack, z_scale, n, STACK_FIT_CORRCOEF, sws->field_func);
  int i = n - 1;
  // Stops at index 0 without testing it, so at least one slab remains.
  while (i > 0 && !(profile[i] > 0.5)) {
    --i;
  }
  free(profile);
  Local_Neuroseg_Change_Height(locseg, i + 1);
  return i + 1 != n;
}

extern "C" int Local_Neuroseg_Height_Search_E(Local_Neuroseg *locseg, int base, const Stack *stack,
                                              double z_scale) noexcept
{
  const int n = iround(locseg->seg.h);
  if (n < 1 || base < 0 || base > n - 1) {
    return 0;
  }
  double *profile = height_profile(locseg, stack, z_scale, n, STACK_FIT_CORRCOEF, nullptr);
  size_t m = 0;
  // The index m counts from base. With n = 6, base = 2 and values 0.4, 0.8, 0.6, 0.5 from there
  // on, m is 1 and the new height is 1 + 2 + 1 = 4, which makes the strongest slab the last one.
  darray_max(profile + base, static_cast<size_t>(n - base), &m);
  free(profile);
  if (m == static_cast<size_t>(n - base - 1)) {
    return 0;
  }
  Local_Neuroseg_Change_Height(locseg, static_cast<double>(m) + base + 1);
  return 1;
}

/* Judgement and pipelines */

extern "C" int Local_Neuroseg_Good_Score(const Local_Neuroseg *locseg, double score, double min_score) noexcept
{
  const double r = mean_radius(locseg);
  // Thicker segments must score higher: the factor on min_score rises from about 1 towards 1.5.
  // When sqrt(scale) * r is 4 it is 1 + 1 / 3, so a min_score of 0.3 becomes 0.4.
  return score > min_score * (1.0 + 1.0 / (2.0 + std::exp(4.0 - std::sqrt(locseg->seg.scale) * r)));
}

namespace {

// Steps 2 to 4 of both pipelines.
void coarse_steps(Local_Neuroseg *locseg, const Stack *stack, double z_scale, int option, int adjustments)
{
  Stack_Fit_Score fs{};
  fs.n = 1;
  fs.options[0] = STACK_FIT_CORRCOEF;
  Local_Neuroseg_Orientation_Search_C(locseg, stack, z_scale, &fs);
  // Option 0 adjusts the position only, 1 also runs the size grid, and 2 runs the grid alone;
  // above 2 only the orientation search is done.
  if (option <= 1) {
    for (int i = 0; i < adjustments; ++i) {
      Local_Neuroseg_Position_Adjust(locseg, stack, z_scale);
    }
  }
  if (option == 1 || option == 2) {
    Local_Neuroseg_R_Scale_Search(locseg, stack, z_scale, 1.0, 10.0, 1.0, 0.5, 5.0, 0.5, nullptr);
  }
}

}  // namespace

extern "C" double Local_Neuroseg_Optimize(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                          int option) noexcept
{
  // Centres the segment first, because the orientation search that follows turns it about its
  // centre.
  Local_Neuroseg_Position_Adjust(locseg, stack, z_scale);
  coarse_steps(locseg, stack, z_scale, option, 5);
  int var_index[LOCAL_NEUROSEG_NPARAM];
  const int nvar = Local_Neuroseg_Var_Mask_To_Index(0x8D, 0, var_index);
  return Fit_Local_Neuroseg_P(locseg, stack, var_index, nvar, nullptr, z_scale, nullptr);
}

extern "C" double Local_Neuroseg_Optimize_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale, int option,
                                            Receptor_Fit_Workspace *ws) noexcept
{
  // The workspace sets how many adjustments come first, possibly none, and it is also handed to
  // the final fit.
  for (int i = 0; i < ws->pos_adjust; ++i) {
    Local_Neuroseg_Position_Adjust(locseg, stack, z_scale);
  }
  coarse_steps(locseg, stack, z_scale, option, 3);
  return Fit_Local_Neuroseg_W(locseg, stack, z_scale, ws);
}

extern "C" double Local_Neuroseg_Array_Maxr(const Local_Neuroseg *locseg, int length) noexcept
{
  // Starting from 0 makes an empty array return 0.
  double maxr = 0.0;
  for (int i = 0; i < length; ++i) {
    const double r = mean_radius(locseg + i);
    if (r > maxr) {
      maxr = r;
    }
  }
  return maxr;
}

extern "C" int Local_Neuroseg_Stack_Feature(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                            double *feats) noexcept
{
  const Geo3d_Scalar_Field *field = Local_Neuroseg_Field_S(locseg, nullptr, vq::neuroseg::search_scratch.get());
  if (field == nullptr) {
    for (int i = 0; i < 12; ++i) {
      feats[i] = 0.0;
    }
  } else {
    Stack_Fit_Score fs{};
    fs.n = 8;
    // Requests options 0 to 7 in order, so a feature's index equals its option number and
    // renumbering the options would change what the features mean.
    for (int i = 0; i < fs.n; ++i) {
      fs.options[i] = i;
    }
    Geo3d_Scalar_Field_Stack_Score(field, stack, z_scale, &fs);
    for (int i = 0; i < fs.n; ++i) {
      feats[i] = fs.scores[i];
    }
    double *signal = darray_malloc(static_cast<size_t>(field->size));
    const double *points = &field->points[0][0];
    if (z_scale != 1.0) {
      Stack_Points_Sampling_Z(stack, z_scale, points, field->size, signal);
    } else {
      Stack_Points_Sampling(stack, points, field->size, signal);
    }
    // Pairs the field's points with the image samples while leaving the field's own values
    // untouched. It only borrows both arrays, so signal may be freed once the axis is found.
    const Geo3d_Scalar_Field view = {field->size, field->points, signal};
    double axis[3];
    double ext[3];
    Geo3d_Scalar_Field_Ort(&view, axis, ext);
    free(signal);
    double normal[3];
    Local_Neuroseg_Normal(locseg, normal);
    // The sign of the axis carries no meaning, so only its alignment with the segment's normal is
    // kept.
    feats[8] = std::fabs(Geo3d_Dot_Product(axis[0], axis[1], axis[2], normal[0], normal[1], normal[2]));
    for (int i = 0; i < 3; ++i) {
      feats[9 + i] = std::fabs(ext[i]);
    }
  }
  // Comes last because it refills the shared scratch field used above. It runs for a null field
  // too, and its 11 slabs fill feats[12] to feats[22], so the caller's array needs room for 23
  // values.
  Local_Neuroseg_Height_Profile(locseg, stack, z_scale, 11, STACK_FIT_CORRCOEF, nullptr, feats + 12);
  return 23;
}
