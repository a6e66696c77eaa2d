#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_targets.hpp"
#include "image_lib.h"
#include "vq_darray.h"
#include "vq_locne_node.h"
#include "vq_locnp_node.h"
#include "vq_locseg_node.h"
#include "vq_trace_utils.h"

namespace {

// The first input byte picks the record version (its value mod 4); the rest is the stream.
double version_of(const uint8_t *data) { return data[0] % 4; }

// Reads items until the reader gives null; every item read writes back as the bytes it took.
// Version-0 record images are compared outside their padding.
template <typename Item, typename Read, typename Write, typename Release>
int read_all(const uint8_t *data, size_t size, Read read, Write write, Release release, size_t image_at)
{
  if (size <= 1) {
    return 0;
  }
  const double version = version_of(data);
  const uint8_t *stream = data + 1;
  const size_t n = size - 1;
  FILE *fp = fmemopen(const_cast<uint8_t *>(stream), n, "rb");
  if (fp == nullptr) {
    return -1;
  }
  bool sound = true;
  long at = 0;
  for (Item *item; (item = read(fp, version)) != nullptr;) {
    const long end = ftell(fp);
    char *buf = nullptr;
    size_t written = 0;
    FILE *out = open_memstream(&buf, &written);
    write(item, out, version);
    fclose(out);
    sound = sound && written == static_cast<size_t>(end - at);
    for (size_t i = 0; sound && i < written; ++i) {
      const size_t in_image = i - image_at;
      const bool padding = version == 0 && i >= image_at && written - image_at == 160 &&
                           ((in_image >= 4 && in_image < 8) || (in_image >= 12 && in_image < 16));
      sound = padding || buf[i] == static_cast<char>(stream[at + static_cast<long>(i)]);
    }
    free(buf);
    release(item);
    at = end;
  }
  fclose(fp);
  return sound ? 0 : -1;
}

VQ_FUZZ_TARGET(trace_record)
{
  return read_all<Trace_Record>(
      data, size, [](FILE *fp, double v) { return Trace_Record_Fread_V(nullptr, fp, v); },
      [](const Trace_Record *tr, FILE *out, double v) { Trace_Record_Fwrite_V(tr, out, v); }, Delete_Trace_Record, 0);
}

// A stream of nodes: a shape record of `shape_size` bytes, then a trace record.
template <typename Node, Node *(*fread_v)(Node *, FILE *, double), void (*fwrite_v)(const Node *, FILE *, double),
          void (*kill)(Node *), size_t shape_size>
int read_nodes(const uint8_t *data, size_t size)
{
  return read_all<Node>(
      data, size, [](FILE *fp, double v) { return fread_v(nullptr, fp, v); },
      [](const Node *p, FILE *out, double v) { fwrite_v(p, out, v); }, kill, shape_size);
}

VQ_FUZZ_TARGET(locseg_node)
{
  return read_nodes<Locseg_Node, Locseg_Node_Fread_V, Locseg_Node_Fwrite_V, Kill_Locseg_Node, 88>(data, size);
}

VQ_FUZZ_TARGET(locne_node)
{
  return read_nodes<Locne_Node, Locne_Node_Fread_V, Locne_Node_Fwrite_V, Kill_Locne_Node, 80>(data, size);
}

VQ_FUZZ_TARGET(locnp_node)
{
  return read_nodes<Locnp_Node, Locnp_Node_Fread_V, Locnp_Node_Fwrite_V, Kill_Locnp_Node, 64>(data, size);
}

}  // namespace

namespace {

// The resolution reader agrees with the number scanner on the same bytes: its first three numbers,
// or 1 1 1 when there are fewer; the held mask is always released.
int check_resolution(const uint8_t *data, size_t size)
{
  // The file lives in memory (a memfd reopened by its /proc path): no disk write per input.
  static const int fd = memfd_create("resolution", 0);
  static char path[64];
  if (fd < 0 || ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    return -1;
  }
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  double expected[3] = {1.0, 1.0, 1.0};
  FILE *fp = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : nullptr;
  double scanned[3];
  if (fp != nullptr) {
    if (darray_fscanf(fp, scanned, 3) == 3) {
      memcpy(expected, scanned, sizeof expected);
    }
    fclose(fp);
  } else if (size != 0) {
    return -1;
  }
  Connection_Test_Workspace *ctw = New_Connection_Test_Workspace();
  ctw->mask = Make_Stack(GREY, 1, 1, 1);
  Connection_Test_Workspace_Read_Resolution(ctw, path);
  bool sound = ctw->mask == nullptr;
  for (int i = 0; i < 3; ++i) {
    sound = sound && (ctw->resolution[i] == expected[i] ||
                      (ctw->resolution[i] != ctw->resolution[i] && expected[i] != expected[i]));
  }
  Kill_Connection_Test_Workspace(ctw);
  return sound ? 0 : -1;
}

}  // namespace

VQ_FUZZ_TARGET(resolution_file) { return check_resolution(data, size); }
