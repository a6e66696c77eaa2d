// What the neuron-mask reader shares with its neighbours: the bytes left in a stream, the channel
// count of a signal file, the scan for the first region record, the test of a set's runs against
// its label stack.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vq_region.h"

namespace vq {

// Bytes from the stream's position to the end of a regular file; UINT64_MAX for other streams.
uint64_t stream_remaining(FILE *in) noexcept;

// The channel count implied by the distance from the stream's position to the end of the first
// "Region" magic; 0 when there is none.
int count_channels_by_scan(FILE *in) noexcept;

// False, after "Neuron %d of %s has a run beyond the label stack\n" (1-based) on standard error,
// when a run of some neuron begins past the voxels of the label stack (the first region's sizes).
bool runs_within_label_stack(const Neurons *neu, const char *file_path) noexcept;

}  // namespace vq
