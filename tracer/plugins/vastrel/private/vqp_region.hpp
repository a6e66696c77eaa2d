// What the neuron-mask reader shares with its neighbours: the bytes left in a stream, the channel
// count of a signal file, the scan for the first region record.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vq {

// Bytes from the stream's position to the end of a regular file; UINT64_MAX for other streams.
uint64_t stream_remaining(FILE *in) noexcept;

// The channel count implied by the distance from the stream's position to the end of the first
// "Region" magic; 0 when there is none.
int count_channels_by_scan(FILE *in) noexcept;

}  // namespace vq
