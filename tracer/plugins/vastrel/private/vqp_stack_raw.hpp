// The raw roads of the multichannel readers and writers of vq_image_io.
#pragma once

#include "vq_mc_stack.h"

namespace vq {

// The raw road of Read_Mc_Stack: the endian code 'B' swaps the header fields and the voxels; a
// channel at or beyond the count prints "wrong channel: multi-channel image can not be read" and
// gives null; channel < 0 or a one-channel file gives all channels, otherwise the asked one. A
// voxel block the file does not hold is the short-read report followed by null (all channels) or
// the fatal ERROR_IO_READ (one channel). A wrong magic or voxel size is the fatal ERROR_IO_FORMAT.
Mc_Stack *read_raw_mc_stack(const char *filepath, int channel) noexcept;

// The raw road of Write_Mc_Stack: the record's channels in order (a COLOR record as three GREY
// channels per channel), with the writer's chunks and failure report.
void write_raw_mc_stack(const char *filepath, const Mc_Stack *stack) noexcept;

}  // namespace vq
