// Trace-record reading with its outcome, for the node readers that must tell a stored zero mask
// from a refused record (both give a null record when none was supplied).
#pragma once

#include <cstdio>

#include "vq_trace_utils.h"

namespace vq {

enum class record_read { record, zero_mask, failed };

// Ends the process with ERROR_IO_FORMAT unless the version is 0, 1, 2 or 3 (compared exactly).
void check_record_version(double version) noexcept;

// Reads as Trace_Record_Fread_V does; *out receives what it would return.
record_read read_trace_record(Trace_Record *tr, FILE *fp, double version, Trace_Record **out) noexcept;

}  // namespace vq
