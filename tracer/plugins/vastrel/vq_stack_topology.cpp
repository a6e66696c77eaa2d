/*
 * Decides from flag tables whether a voxel can leave a binary stack without changing its topology,
 * and shrinks stacks by that test. The cut table comes from a cache file or is computed code by
 * code; the full table starts as a copy of it and adds the codes found holed. Both shrinking
 * functions go through is_critical, which packs a voxel's remaining neighbours into a code and
 * looks up its flag. The two table pointers are process-wide state, set on first use.
 * code_has_hole repeats Stack_Has_Hole_Z3 on bit masks, so the two must change together.
 */
#include "vq_stack_topology.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_arrayqueue.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_lib.h"
#include "vqp_cube26.hpp"
#include "vqp_topology_cache.hpp"

namespace {

static_assert(Max_Z3_Code == vq::kMaxZ3Code);

constexpr size_t kTableBytes = static_cast<size_t>(Max_Z3_Code) + 2;
constexpr const char *kCutFile = "conn26_cut_id.bn";
constexpr const char *kDigFile = "conn26_dig_id.bn";

uint8_t *Conn26_Topology_Cut_Flag = nullptr;
uint8_t *Conn26_Topology_Flag = nullptr;

// Cube positions in the order Stack_Bwshrink_Z3 visits them.
constexpr int kZ3Order[27] = {0, 2,  6,  8,  18, 20, 24, 26, 1,  5,  7,  3,  19, 23,
                              25, 21, 9, 11, 15, 17, 4, 22, 10, 16, 14, 12, 13};

// For each cube position q, the cube bits k whose voxel q + (k - 13) is a neighbour of q inside
// the cube (k = 13, q itself, left out).
struct Z3_Valid {
  uint32_t mask[27];
};

constexpr Z3_Valid make_z3_valid()
{
  Z3_Valid v{};
  for (int q = 0; q < 27; ++q) {
    for (int k = 0; k < 27; ++k) {
      // Adds the step of k to position q axis by axis. For q = 2 (x = 2, y = z = 0) and k = 14
      // (one step in x), x becomes 3 and the bit stays clear.
      const int x = q % 3 + k % 3 - 1, y = q / 3 % 3 + k / 3 % 3 - 1, z = q / 9 + k / 9 - 1;
      if (k != 13 && x >= 0 && x <= 2 && y >= 0 && y <= 2 && z >= 0 && z <= 2) {
        v.mask[q] |= 1u << k;
      }
    }
  }
  return v;
}

constexpr Z3_Valid kZ3Valid = make_z3_valid();

inline uint32_t z3_neighbor_code(uint32_t alive, int q)
{
  // The shift moves q to bit 13 and position q + d to bit 13 + d. Distance alone confuses rows:
  // for q = 2, position 3 lands on bit 14 although it starts the next row, and the mask drops it.
  const uint32_t m = q <= 13 ? alive << (13 - q) : alive >> (q - 13);
  return vq::cube_to_code(m & kZ3Valid.mask[q]);
}

// The cut flag of a code as the cut table holds it.
constexpr bool cut_flag(uint32_t code) { return code == 0 || vq::code_is_split(code); }

// Stack_Has_Hole_Z3 of the configuration of a code, on bits: the passes of Stack_Bwshrink_Z3
// with removals seen at once, then the core tests. The cut flags are computed rather than looked
// up, which keeps the 2^26 builds out of the table's cache misses.
bool code_has_hole(uint32_t code)
{
  const uint32_t cube = vq::code_to_cube(code);
  uint32_t alive = cube;
  for (;;) {
    int count = 0;
    const uint32_t queue = alive;
    for (int q : kZ3Order) {
      // Tested against the voxels alive now, not those at the start of the pass. With only 0 and 1
      // set, 0 sees one object and goes; 1 then has code 0, which counts as cut, and stays.
      // Testing both at once would remove both.
      if ((queue >> q & 1u) != 0 && !cut_flag(z3_neighbor_code(alive, q))) {
        alive &= ~(1u << q);
        ++count;
      }
    }
    if (count == 0 || __builtin_popcount(alive) < 2) {
      break;
    }
  }
  const int s = __builtin_popcount(alive);
  if (s <= 1) {
    return false;
  }
  auto on = [](uint32_t m, int q) { return (m >> q & 1u) != 0; };
  // Must precede the ring tests. Six face centres alone shrink to 10, 12, 14 and 16, a ring around
  // z, and with 4 and 22 set in the input the test below would call it open.
  if (on(cube, 12) && on(cube, 14) && on(cube, 10) && on(cube, 16) && on(cube, 4) && on(cube, 22)) {
    return true;
  }
  // Two lone opposite corners also end here with a core of two; build_dig keeps such split codes
  // out by asking the cut table first.
  if (s != 4) {
    return true;
  }
  const bool x_ring = on(alive, 4) && on(alive, 22) && on(alive, 10) && on(alive, 16);
  const bool y_ring = on(alive, 4) && on(alive, 22) && on(alive, 12) && on(alive, 14);
  const bool z_ring = on(alive, 12) && on(alive, 14) && on(alive, 10) && on(alive, 16);
  // A face voxel on the ring's axis closes the ring like a lid. It is looked up in the input cube
  // because the core holds just the four ring voxels by now.
  return !((x_ring && (on(cube, 12) || on(cube, 14))) || (y_ring && (on(cube, 10) || on(cube, 16))) ||
           (z_ring && (on(cube, 4) || on(cube, 22))));
}

// Record writer into a file under a temporary name, renamed into place by finish().
class Cache_Writer {
 public:
  // The path is kept by pointer and must outlive the writer. It may have at most 56 characters,
  // since tmp_ also takes seven more and the terminator. If no file can be opened, fp_ stays null
  // and the records are dropped.
  explicit Cache_Writer(const char *path) : path_(path)
  {
    snprintf(tmp_, sizeof tmp_, "%s.XXXXXX", path);
    const int fd = mkstemp(tmp_);
    if (fd >= 0) {
      // mkstemp gives access to the owner alone, and the umask can be read only by setting it. A
      // mask of 022 leads to mode 0644.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
      fp_ = fdopen(fd, "wb");
      if (fp_ == nullptr) {
        close(fd);
        unlink(tmp_);
      }
    }
  }
  Cache_Writer(const Cache_Writer &) = delete;
  Cache_Writer &operator=(const Cache_Writer &) = delete;
  // A writer destroyed before finish() removes its temporary file; after finish() fp_ is null and
  // nothing remains to be done.
  ~Cache_Writer()
  {
    if (fp_ != nullptr) {
      fclose(fp_);
      unlink(tmp_);
    }
  }

  void put(int32_t v)
  {
    buf_[used_++] = v;
    if (used_ == kBuf) {
      flush();
    }
  }

  void finish()
  {
    flush();
    if (fp_ == nullptr) {
      return;
    }
    const bool ok = ok_ && fflush(fp_) == 0;
    // Closes the stream even after a failed write. The rename needs every write, the flush and the
    // close to have succeeded; otherwise whatever was at path_ stays.
    const bool closed = fclose(fp_) == 0;
    fp_ = nullptr;
    if (!(ok && closed && rename(tmp_, path_) == 0)) {
      unlink(tmp_);
    }
  }

 private:
  void flush()
  {
    if (fp_ != nullptr && used_ > 0 && fwrite(buf_, sizeof(int32_t), used_, fp_) != used_) {
      // Never set back to true, so one failed write makes finish() discard the whole file while
      // the caller goes on filling its table.
      ok_ = false;
    }
    used_ = 0;
  }

  static constexpr size_t kBuf = 16384;
  const char *path_;
  char tmp_[64];
  FILE *fp_ = nullptr;
  int32_t buf_[kBuf];
  size_t used_ = 0;
  bool ok_ = true;
};

// The file's bytes when it is a regular file of exactly `expect` bytes; null otherwise (also when
// it cannot be opened or read whole). Opening does not wait on a FIFO. The caller frees the buffer.
uint8_t *read_cache(const char *path, uint64_t expect)
{
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st;
  uint8_t *data = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == expect && expect > 0) {
    data = static_cast<uint8_t *>(malloc(expect));
    size_t got = 0;
    while (data != nullptr && got < expect) {
      const ssize_t r = read(fd, data + got, expect - got);
      // Zero means the file ended before the size fstat gave. That and any error drop the buffer,
      // and the caller falls back to building the table.
      if (r <= 0) {
        free(data);
        data = nullptr;
      } else {
        got += static_cast<size_t>(r);
      }
    }
  }
  close(fd);
  return data;
}

// Reads a trusted cache into flags; false when the file is missing, short, corrupt or stale.
bool load_cache(const char *path, vq::Topo_Cache_Kind kind, const uint8_t *cut, uint8_t *flags)
{
  const uint64_t records = kind == vq::Topo_Cache_Kind::cut ? vq::kCutRecords : vq::kDigRecords;
  uint8_t *data = read_cache(path, records * 4);
  if (data == nullptr) {
    return false;
  }
  const vq::Topo_Cache_Scan s = vq::topo_cache_scan(data, records * 4, kind, cut);
  const bool trusted = vq::topo_cache_trusted(s, kind);
  // The scan covers the whole buffer before a flag is set, so a rejected file leaves flags as the
  // caller filled them.
  if (trusted) {
    vq::topo_cache_apply(data, records * 4, flags);
  }
  free(data);
  return trusted;
}

// Expects zeroed flags, since only ones are stored. Each flagged code is also written as a record,
// in increasing order.
void build_cut(uint8_t *flags)
{
  Cache_Writer w(kCutFile);
  flags[0] = 1;
  w.put(0);
  for (uint32_t c = 1; c <= static_cast<uint32_t>(Max_Z3_Code); ++c) {
    if (cut_flag(c)) {
      flags[c] = 1;
      w.put(static_cast<int32_t>(c));
    }
  }
  w.put(-1);
  w.finish();
}

void build_dig(const uint8_t *cut, uint8_t *flags)
{
  Cache_Writer w(kDigFile);
  for (uint32_t c = 1; c < static_cast<uint32_t>(Max_Z3_Code); ++c) {
    if (cut[c] == 0 && code_has_hole(c)) {
      flags[c] = 1;
      w.put(static_cast<int32_t>(c));
    }
  }
  // The full neighbourhood is flagged without a hole test, because removing its centre would open
  // a cavity. The loop stops one code short so that it is recorded once.
  flags[Max_Z3_Code] = 1;
  w.put(Max_Z3_Code);
  w.put(-1);
  w.finish();
}

uint8_t *new_table()
{
  auto *t = static_cast<uint8_t *>(Guarded_Malloc(kTableBytes, "Get_Conn26_Topology_Flag"));
  memset(t, 0, kTableBytes);
  return t;
}

void check_grey(const Stack *stack, Stack *out)
{
  // vq_error ends the process, so each later check may dereference what the earlier ones accepted.
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (out != nullptr && (out->kind != GREY || out->width != stack->width || out->height != stack->height ||
                         out->depth != stack->depth)) {
    vq_error(ERROR_DATA_COMPTB);
  }
}

void check_z3(const Stack *stack, Stack *out)
{
  check_grey(stack, out);
  if (stack->width != 3 || stack->height != 3 || stack->depth != 3) {
    vq_error(ERROR_DATA_COMPTB);
  }
}

Stack *copy_into(const Stack *stack, Stack *out)
{
  if (out == nullptr) {
    return Copy_Stack(stack);
  }
  if (out != stack) {
    memmove(out->array, stack->array, Get_Stack_Size(stack));
  }
  return out;
}

// The neighbourhood of one call: offsets for the stack's geometry and the code position of each.
struct Shrink_Geometry {
  int width, height, depth;
  int offsets[26];
  int order[26];
};

Shrink_Geometry make_geometry(const Stack *stack)
{
  Shrink_Geometry g{stack->width, stack->height, stack->depth, {}, {}};
  Stack_Neighbor_Offset(26, g.width, g.height, g.offsets);
  int unit[26];
  Stack_Neighbor_Offset(26, 3, 3, unit);
  for (int j = 0; j < 26; ++j) {
    // Both offset lists use the same neighbour numbering j. A unit offset of -1 gives q = 12 and
    // bit 12; +1 gives q = 14 and bit 13, as the centre has no bit.
    const int q = unit[j] + 13;
    g.order[j] = q > 13 ? q - 1 : q;
  }
  return g;
}

inline void check_neighbor(const uint8_t *stack, uint8_t *label, size_t index, const Shrink_Geometry &g, int j,
                           Arrayqueue *queue, uint32_t &code)
{
  const size_t n = index + static_cast<ptrdiff_t>(g.offsets[j]);
  if (stack[n] == 1) {
    // Label 1 is not yet reached, 128 queued, 255 kept, 3 removed. Going from 1 to 128 lets a
    // voxel in once per round. Neighbours are queued even if the voxel examined proves critical,
    // so the sweep also passes through kept voxels.
    if (queue != nullptr && label[n] == 1) {
      label[n] = 128;
      Arrayqueue_Add_Last(queue, static_cast<int>(n));
    }
    if (label[n] != 3) {
      code |= 1u << g.order[j];
    }
  }
}

// With a queue it also marks and appends the unreached neighbours; with null it only tests.
uint8_t is_critical(const uint8_t *stack, uint8_t *label, size_t index, const Shrink_Geometry &g,
                    const uint8_t *flags, Arrayqueue *queue)
{
  uint32_t code = 0;
  const size_t area = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  // For width 5 and height 4, index 27 gives x = 2, y = 5 % 4 = 1 and z = 27 / 20 = 1.
  const size_t x = index % static_cast<size_t>(g.width), y = index / static_cast<size_t>(g.width) % g.height,
               z = index / area;
  if (x > 0 && y > 0 && z > 0 && x + 1 < static_cast<size_t>(g.width) && y + 1 < static_cast<size_t>(g.height) &&
      z + 1 < static_cast<size_t>(g.depth)) {
    for (int j = 0; j < 26; ++j) {
      check_neighbor(stack, label, index, g, j, queue, code);
    }
  } else {
    int inside[26];
    // On a face of the stack, neighbours outside it are skipped and so count as background.
    Stack_Neighbor_Bound_Test_S(26, g.width - 1, g.height - 1, g.depth - 1, static_cast<int>(x),
                                static_cast<int>(y), static_cast<int>(z), inside);
    for (int j = 0; j < 26; ++j) {
      if (inside[j] != 0) {
        check_neighbor(stack, label, index, g, j, queue, code);
      }
    }
  }
  return flags[code];
}

}  // namespace

extern "C" uint8_t *Get_Conn26_Topology_Cut_Flag() noexcept
{
  if (Conn26_Topology_Cut_Flag == nullptr) {
    uint8_t *t = new_table();
    if (!load_cache(kCutFile, vq::Topo_Cache_Kind::cut, nullptr, t)) {
      memset(t, 0, kTableBytes);
      build_cut(t);
    }
    Conn26_Topology_Cut_Flag = t;
  }
  return Conn26_Topology_Cut_Flag;
}

extern "C" uint8_t *Get_Conn26_Topology_Flag() noexcept
{
  if (Conn26_Topology_Flag == nullptr) {
    const uint8_t *cut = Get_Conn26_Topology_Cut_Flag();
    uint8_t *t = new_table();
    // The dig file lists only codes the cut table lacks, so the cut flags must be in place before
    // it is applied.
    memcpy(t, cut, kTableBytes);
    if (!load_cache(kDigFile, vq::Topo_Cache_Kind::dig, cut, t)) {
      memcpy(t, cut, kTableBytes);
      build_dig(cut, t);
    }
    Conn26_Topology_Flag = t;
  }
  return Conn26_Topology_Flag;
}

extern "C" Stack *Stack_Bwshrink(const Stack *stack, Stack *out) noexcept
{
  check_grey(stack, out);
  const size_t n = Get_Stack_Size(stack);
  // Voxel indices are queued as int.
  if (n > static_cast<size_t>(INT_MAX)) {
    vq_error(ERROR_DATA_VALUE);
  }
  const uint8_t *flags = Get_Conn26_Topology_Flag();
  const Shrink_Geometry g = make_geometry(stack);
  // Foreground is read from the input values in every round while marks overwrite out, so working
  // in place needs a copy.
  Stack *input = out == stack ? Copy_Stack(stack) : nullptr;
  out = copy_into(stack, out);
  const uint8_t *s = input != nullptr ? input->array : stack->array;
  uint8_t *label = out->array;
  Arrayqueue *queue = Make_Arrayqueue(n > 0 ? static_cast<int>(n) : 1);
  Initialize_Arrayqueue(queue);

  for (int round = 0; round < 10000; ++round) {
    // Voxels kept in the last round are opened again, since removals around them may have made
    // them removable.
    for (size_t i = 0; i < n; ++i) {
      if (s[i] == 1 && label[i] != 3) {
        label[i] = 1;
      }
    }
    // One start voxel per round. Nothing changes before it is dequeued and tested again, so it is
    // removed, and a count of 0 means that no voxel was removable.
    for (size_t i = 0; i < n; ++i) {
      if (label[i] == 1 && is_critical(s, label, i, g, flags, nullptr) == 0) {
        label[i] = 128;
        Arrayqueue_Add_Last(queue, static_cast<int>(i));
        break;
      }
    }
    int count = 0;
    while (!Arrayqueue_Is_Empty(queue)) {
      const size_t v = static_cast<size_t>(Arrayqueue_Dequeue(queue));
      if (is_critical(s, label, v, g, flags, queue) != 0) {
        label[v] = 255;
      } else {
        label[v] = 3;
        if (count == 0) {
          printf("%d removed.\n", static_cast<int>(v));
        }
        ++count;
      }
    }
    printf("%d: %d voxels removed\n", round, count);
    if (count == 0) {
      for (size_t i = 0; i < n; ++i) {
        if (label[i] == 1) {
          label[i] = 255;
        }
      }
      break;
    }
  }
  Kill_Arrayqueue(queue);
  if (input != nullptr) {
    Kill_Stack(input);
  }
  return out;
}

extern "C" Stack *Stack_Bwshrink_Z3(const Stack *stack, Stack *out) noexcept
{
  check_z3(stack, out);
  const uint8_t *flags = Get_Conn26_Topology_Cut_Flag();
  const Shrink_Geometry g = make_geometry(stack);
  uint8_t input[27];
  memcpy(input, stack->array, 27);
  out = copy_into(stack, out);
  const uint8_t *s = input;
  uint8_t *label = out->array;
  int queue[27];
  int size = 0;
  for (int q : kZ3Order) {
    if (s[q] == 1) {
      queue[size++] = q;
    }
  }
  for (;;) {
    int count = 0;
    for (int i = 0; i < size; ++i) {
      const int q = queue[i];
      if (is_critical(s, label, static_cast<size_t>(q), g, flags, nullptr) != 0) {
        label[q] = 255;
      } else {
        label[q] = 3;
        ++count;
      }
    }
    if (count == 0) {
      break;
    }
    size = 0;
    for (int q : kZ3Order) {
      if (s[q] == 1 && label[q] != 3) {
        queue[size++] = q;
      }
    }
    // A single voxel left already got its 255 in the pass just done.
    if (size < 2) {
      break;
    }
  }
  return out;
}

extern "C" int Stack_Has_Hole_Z3(const Stack *stack, Stack *out) noexcept
{
  check_z3(stack, out);
  const uint8_t *a = stack->array;
  // Read before shrinking, which overwrites the input when out is the stack itself.
  const bool all_faces = a[12] == 1 && a[14] == 1 && a[10] == 1 && a[16] == 1 && a[4] == 1 && a[22] == 1;
  bool in[27];
  for (int q = 0; q < 27; ++q) {
    in[q] = a[q] == 1;
  }
  Stack *r = Stack_Bwshrink_Z3(stack, out);
  int sum = 0;
  for (int q = 0; q < 27; ++q) {
    r->array[q] = r->array[q] == 255 ? 1 : 0;
    sum += r->array[q];
  }
  const uint8_t *k = r->array;
  int hole;
  if (sum <= 1) {
    hole = 0;
  } else if (all_faces) {
    hole = 1;
  } else if (sum != 4) {
    hole = 1;
  } else {
    const bool x_ring = k[4] && k[22] && k[10] && k[16];
    const bool y_ring = k[4] && k[22] && k[12] && k[14];
    const bool z_ring = k[12] && k[14] && k[10] && k[16];
    const bool open = (x_ring && (in[12] || in[14])) || (y_ring && (in[10] || in[16])) || (z_ring && (in[4] || in[22]));
    hole = open ? 0 : 1;
  }
  if (out == nullptr) {
    Kill_Stack(r);
  }
  return hole;
}

extern "C" size_t Stack_Foreground_Size(const Stack *stack) noexcept
{
  if (stack == nullptr) {
    return 0;
  }
  const size_t n = Get_Stack_Size(stack);
  // The kind serves as the number of bytes per voxel. A 16-bit 256 counts through its one non-zero
  // byte; a kind below 1 gives a count of 0.
  const size_t bytes = static_cast<size_t>(stack->kind > 0 ? stack->kind : 0);
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *v = stack->array + i * bytes;
    bool on = false;
    for (size_t b = 0; b < bytes; ++b) {
      on = on || v[b] != 0;
    }
    count += on ? 1 : 0;
  }
  return count;
}
