/* vastrel-trace: traces the neurites of one image stack and writes them as an SWC file. */
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

/* Failures leave through fail(), and the code after each such call relies on it not returning: a
   negative header_lines or nodes would otherwise be used as a count further down. */
int main(int argc, char **argv)
{
  /* The library talks on standard output; the host's messages go to standard error. */
  setlocale(LC_ALL, "");
  start_messages();
  Options opt;
  parse_options(argc, argv, &opt);
  input_path = opt.input;
  /* Only a default name is allocated here, so out_path stays NULL under -o and the free() at the
     end does nothing; out itself just borrows one of the two strings. */
  char *out_path = opt.output != NULL ? NULL : default_output(opt.input);
  const char *out = opt.output != NULL ? opt.output : out_path;
  check_input(opt.input);
  install_cleanup();
  open_output(out, opt.input);
  take_over_streams();
  const double t_start = now();

  double seconds = 0.0;
  Space space;
  Stack *signal = read_signal(opt.input, &opt, &space, &seconds);
  if (!extent_finite(space.voxel, space.size)) {
    Kill_Stack(signal);
    fail("the voxel size %g x %g x %g (%s) makes the stack of %d x %d x %d voxels too large for numbers: its "
         "extent is not finite", space.voxel[0], space.voxel[1], space.voxel[2],
         space.origin != NULL ? space.origin : "default", space.size[0],
         space.size[1], space.size[2]);
  }

  double t = now();
  /* -1 means automatic in given and nothing refused in set_aside, because 0 is a threshold a user
     may ask for. */
  int threshold = 0, given = opt.threshold, set_aside = -1;
  double share = 0.0;
  /* The background is lowered as far as it allows; a given threshold is lowered with it, and the
     threshold is reported in the stack's own grey levels. */
  const int drop = lower_level(signal);
  /* The clamp keeps a given number from turning negative and so into automatic: with a drop of 30,
     a given 100 becomes 70 and a given 20 becomes 0, while -1 passes through untouched. */
  const int lowered = given < 0 ? given : (given > drop ? given - drop : 0);
  Stack *mask = foreground_mask_of(signal, smoothed_copy(signal), lowered, &threshold, &share);
  /* A given number is reported as typed, not as lowered plus drop, since the clamp loses part of
     it: 20 under a drop of 30 would come back as 30. */
  threshold = given >= 0 && share <= FIELD_SHARE ? given : threshold + drop;
  if (share > FIELD_SHARE) {
    /* A threshold under most of the field makes it one piece of foreground, and its seeds lie
       anywhere but on the neurites: nothing would be traced. */
    note("threshold %d lies within the background: %.0f %% of the field stands above it, and the "
         "automatic threshold is taken\n", given, 100.0 * share);
    /* From here on a negative given makes the message and the SWC header treat the threshold as
       automatic; set_aside carries the refused number to the header. */
    set_aside = given;
    given = -1;
  }
  note("threshold: %d%s (%.2f s)\n", threshold, given < 0 ? " (auto)" : "", now() - t);

  t = now();
  Geo3d_Scalar_Field *seeds = find_seeds(mask);
  note("seeds found: %d (%.2f s)\n", seeds->size, now() - t);

  t = now();
  Seed_Fits fits = evaluate_seeds(seeds, signal, mask, opt.z_scale, opt.min_score, NULL);
  note("seeds kept: %d of %d (score >= %g) (%.2f s)\n", fits.kept, fits.seeds->size, opt.min_score, now() - t);

  t = now();
  int nchain = 0;
  /* The mask is only lent to fits for the tracing; main still frees it, and must keep it until
     trace_chains has returned. */
  fits.mask = mask;
  Locseg_Chain **chains = trace_chains(signal, &fits, &opt, &nchain);
  free_fit_labels();
  Kill_Stack(mask);
  free_seed_fits(&fits);
  note("chains traced: %d (%.2f s)\n", nchain, now() - t);

  t = now();
  chains_to_model(chains, nchain, &space);
  const Connect_Image image = connect_image(signal, &space);
  chains = tidy_chains(chains, &nchain, &image);
  Tree_Report rep;
  const int nodes = write_chains(chains, nchain, &image, &space, &opt, tmp_path, &rep);
  free(chains);
  Kill_Stack(signal);
  if (nchain > 0) {
    note("connections kept: %d of %d (%.2f s)\n", rep.kept, rep.candidates, now() - t);
  }
  if (nodes == SWC_NOT_FINITE) {
    fail("cannot write '%s': a position or radius in the voxel size's unit is not a finite number", out);
  }
  if (nodes < 0) {
    fail(nchain == 0 ? "cannot write '%s'" : "cannot write '%s': the SWC was cut short", out);
  }
  char header[5 * 4096];
  /* Cleared so that a nonzero errno after a failure belongs to this step; when it stays 0 the
     message falls back to the SWC being cut short. */
  errno = 0;
  const int header_lines = swc_header(header, sizeof header, opt.input, &space, threshold, given >= 0, set_aside);
  if (header_lines < 0 || prepend_text(tmp_path, header) != 0) {
    fail("cannot write '%s': %s", out,
         header_lines < 0 ? "the input path is too long" : errno != 0 ? strerror(errno) : "the SWC was cut short");
  }
  /* Each node takes one line, so 8 header lines and 1200 nodes must give 1208 lines before the
     file may take its final name. */
  if (nodes > 0 && !written_whole(tmp_path, header_lines + nodes)) {
    fail("cannot write '%s': the SWC was cut short", out);
  }
  commit_output(out);
  if (nodes == 0 && space.size[2] < 3) {
    note("no neurite found: a stack of %d plane%s has no plane between its first and last, where seeds "
         "lie; '%s' holds comment lines only\n", space.size[2], space.size[2] == 1 ? "" : "s", out);
  } else if (nodes == 0) {
    note("no neurite found: '%s' holds comment lines only\n", out);
  } else {
    note("trees written: %d, the largest holds %.1f %% of the nodes (%d terminal branches under %g pruned)\n",
         rep.trees, 100.0 * rep.largest / nodes, rep.pruned, opt.min_branch);
  }
  note("nodes written: %d to %s (%.2f s in all)\n", nodes, out, now() - t_start);
  free(out_path);
  host_exiting = 1;
  return 0;
}
