// Line reading with an outcome: the text readers tell a line from the end of the input, a refused
// overlong line and a failed read, where the public Read_Line answers null for all three.
#pragma once

#include <cstdio>

#include "vq_string_workspace.h"

namespace vq {

enum class line_status { line, end, too_long, failed };

// Where a line comes from, for the warnings: a null path is named from the open descriptor, a
// line number of 0 by the byte offset of the line instead.
struct line_origin {
  const char *path = nullptr;
  long line_number = 0;
};

// Read_Line with its outcome: on line_status::line the line is sw's buffer, null-terminated.
// A refused or failed line has been reported on standard error.
line_status read_line(FILE *fp, String_Workspace *sw, const line_origin &origin) noexcept;

// The file behind an open stream ("/proc/self/fd" link), or "stream <fd>", into buf.
const char *stream_name(FILE *fp, char *buf, size_t size) noexcept;

}  // namespace vq
