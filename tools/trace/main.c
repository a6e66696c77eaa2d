/* vastrel-trace: traces the neurites of one image stack and writes them as an SWC file. */
#include <locale.h>
#include <stdlib.h>

#include "trace.h"

int main(int argc, char **argv)
{
  /* The library talks on standard output; the host's messages go to standard error. */
  setlocale(LC_ALL, "");
  start_messages();
  Options opt;
  parse_options(argc, argv, &opt);
  input_path = opt.input;
  char *out_path = opt.output != NULL ? NULL : default_output(opt.input);
  const char *out = opt.output != NULL ? opt.output : out_path;
  check_input(opt.input);
  install_cleanup();
  open_output(out, opt.input);
  take_over_streams();
  const double t_start = now();

  double seconds = 0.0;
  Stack *signal = read_signal(opt.input, &seconds);

  double t = now();
  int threshold = 0;
  Stack *mask = foreground_mask(signal, opt.threshold, &threshold);
  note("threshold: %d%s (%.2f s)\n", threshold, opt.threshold < 0 ? " (auto)" : "", now() - t);

  t = now();
  Geo3d_Scalar_Field *seeds = find_seeds(mask);
  Kill_Stack(mask);
  note("seeds found: %d (%.2f s)\n", seeds->size, now() - t);

  t = now();
  Seed_Fits fits = evaluate_seeds(seeds, signal, opt.z_scale, opt.min_score);
  note("seeds kept: %d of %d (score >= %g) (%.2f s)\n", fits.kept, fits.seeds->size, opt.min_score, now() - t);

  t = now();
  int nchain = 0;
  Locseg_Chain **chains = trace_chains(signal, &fits, &opt, &nchain);
  free_seed_fits(&fits);
  Kill_Stack(signal);
  note("chains traced: %d (%.2f s)\n", nchain, now() - t);

  t = now();
  int kept = 0, candidates = 0;
  const int nodes = write_chains(chains, nchain, tmp_path, &kept, &candidates);
  free(chains);
  if (nchain > 0) {
    note("connections kept: %d of %d (%.2f s)\n", kept, candidates, now() - t);
  }
  if (nodes < 0 || (nodes > 0 && !written_whole(tmp_path, nodes))) {
    fail(nodes < 0 && nchain == 0 ? "cannot write '%s'" : "cannot write '%s': the SWC was cut short", out);
  }
  commit_output(out);
  if (nodes == 0) {
    note("no neurite found: '%s' holds a comment line only\n", out);
  }
  note("nodes written: %d to %s (%.2f s in all)\n", nodes, out, now() - t_start);
  free(out_path);
  return 0;
}
