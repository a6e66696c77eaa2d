#include "vq_neuron_component.h"

#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_geo3d_circle.h"

extern "C" void Reset_Neuron_Component(Neuron_Component *nc) noexcept
{
  nc->type = NEUROCOMP_TYPE_UNIDENTIFIED;
  nc->data = nullptr;
}

extern "C" void Clean_Neuron_Component(Neuron_Component *nc) noexcept
{
  switch (nc->type) {
    case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
    case NEUROCOMP_TYPE_GEO3D_CIRCLE:
      free(nc->data);
      break;
    default:
      if (nc->data != nullptr) {
        vq_error(ERROR_DATA_TYPE);
      }
  }
  Reset_Neuron_Component(nc);
}

extern "C" void Print_Neuron_Component(const Neuron_Component *nc) noexcept
{
  if (nc->type != NEUROCOMP_TYPE_GEO3D_CIRCLE) {
    vq_error(ERROR_DATA_TYPE);
  }
  puts("3D circle:");
  Print_Geo3d_Circle(static_cast<const Geo3d_Circle *>(nc->data));
}
