/* vastrel-trace: the chains as one neuron structure, written as an SWC tree. */
#include <stdlib.h>

#include "trace.h"
#include "vq_neuron_component.h"
#include "vq_swc_tree.h"

/* A structure of the chains, connected at their ends and reduced to a spanning forest, written
   with ids renumbered so that every parent comes before its children. */
int write_chains(Locseg_Chain **chains, int nchain, const char *path, int *kept, int *candidates)
{
  *kept = 0;
  *candidates = 0;
  if (nchain == 0) {
    FILE *fp = fopen(path, "w");
    const int ok = fp != NULL && fputs("# no neurite found\n", fp) >= 0;
    return (fp != NULL && fclose(fp) == 0 && ok) ? 0 : -1;
  }
  Neuron_Structure *ns = New_Neuron_Structure();
  for (int c = 0; c < nchain; ++c) {
    Neuron_Component comp;
    Set_Neuron_Component(&comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, chains[c]);
    Neuron_Structure_Set_Component(ns, c, &comp);
  }
  *candidates = connect_chains(ns, chains, nchain);
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(circles, 1.0, NULL);
  const int nodes = Swc_Tree_Resort_Id(tree);
  const int written = Write_Swc_Tree(path, tree) == 0;
  Kill_Swc_Tree(tree);
  Kill_Neuron_Structure(circles);
  *kept = Neuron_Structure_Link_Number(ns);
  Kill_Neuron_Structure(ns);
  return written ? nodes : -1;
}
