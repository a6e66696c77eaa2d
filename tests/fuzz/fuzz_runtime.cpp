#include "fuzz_targets.hpp"

#include <cstdio>
#include <cstdlib>

#include "vq_array.h"
#include "vq_darray.h"
#include "vq_object_tmpl.h"
#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vq_swc_node.h"
#include "vq_u8array.h"

namespace {

using vq_fuzz::write_input;

// The readers take file names: every input goes through one scratch file in the working directory.
constexpr const char *input_path = "fuzz-input";

VQ_FUZZ_TARGET(darray_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int length = -7;
  double *d = darray_read(input_path, &length);
  // A count the file cannot hold must never come back with an array.
  const bool sound = d == nullptr ? length >= 0 : length > 0 && (size_t)length * 8 + 4 <= size;
  free(d);
  return sound ? 0 : -1;
}

VQ_FUZZ_TARGET(u8array_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int length = -7;
  vq_uint8 *d = u8array_read(input_path, &length);
  const bool sound = d == nullptr ? length >= 0 : length > 0 && (size_t)length + 4 <= size;
  free(d);
  return sound ? 0 : -1;
}

// The type-coded readers store into the caller's buffer, which must hold what the file says:
// never more than the file's own size.
VQ_FUZZ_TARGET(coded_array_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  void *buffer = malloc(size + 1);
  int length = 0;
  Data_Type_t type;
  array_read(buffer, &length, input_path);
  array_readt(buffer, &type, &length, input_path);
  free(buffer);
  return 0;
}

VQ_FUZZ_TARGET(object_dump)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  const int objects = Object_T_Usage();
  const int workspaces = String_Workspace_Usage();
  Kill_Object_T(Load_Object_T(input_path));
  Kill_String_Workspace(Load_String_Workspace(input_path));
  // A rejected dump keeps no record.
  return Object_T_Usage() == objects && String_Workspace_Usage() == workspaces ? 0 : -1;
}

VQ_FUZZ_TARGET(swc_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int number = -1;
  Swc_Node *nodes = Read_Swc_File(input_path, &number);
  free(nodes);
  return number >= 0 ? 0 : -1;
}

VQ_FUZZ_TARGET(text_matrix)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  int m = -1;
  int n = -1;
  free(darray_load_matrix(input_path, nullptr, &m, &n));
  free(darray_load_csv(input_path, nullptr, &m, &n));
  return 0;
}

VQ_FUZZ_TARGET(parameter_file)
{
  if (!write_input(input_path, data, size)) {
    return -1;
  }
  FILE *fp = fopen(input_path, "r");
  if (fp == nullptr) {
    return -1;
  }
  String_Workspace *sw = New_String_Workspace();
  for (int i = 0; i < 64 && Read_Param(fp, "size", sw) != nullptr; ++i) {
  }
  rewind(fp);
  for (int i = 0; i < 1 << 16 && Read_Line(fp, sw) != nullptr; ++i) {
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return 0;
}

}  // namespace
