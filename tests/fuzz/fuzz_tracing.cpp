#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_targets.hpp"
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
