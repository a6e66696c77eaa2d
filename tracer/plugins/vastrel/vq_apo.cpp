/*
 * Reads and writes comma-separated marker records, measures how far a point lies from the edges of
 * an SWC tree, cuts a box out of a raw stack file and paints one tree edge into a stack. The
 * geometry rests on frustum_distance: the tree searches reach it through
 * Point_Frustum_Cone_Distance and keep the smallest result, while the labelling calls it per voxel
 * and paints where it is negative. The box reader checks header, box and file length before it
 * allocates, and its refusals go through refuse_part, which releases what was opened so far.
 */
#include "vq_apo.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vqp_locale.hpp"

namespace {

// 3 / (4 pi), which turns a volume into the cube of a radius: 33.51 gives 8, so r = 2.
constexpr double kSphereFactor = 0.238732414637843;
constexpr const char kRawMagic[] = "raw_image_stack_by_kwarm";

// dst must hold 50 bytes. strncpy adds no terminator when src fills all 49, hence the explicit
// one.
void copy_text(char *dst, const char *src)
{
  strncpy(dst, src, 49);
  dst[49] = '\0';
}

// Splits line at its commas in place: field[k] is the (k + 1)-th field; the last field wanted
// keeps any further commas. Returns the number of fields found.
int split_fields(char *line, char **field, int wanted)
{
  int n = 0;
  field[n++] = line;
  char *p = line;
  while (n < wanted) {
    char *comma = strchr(p, ',');
    // Empty fields count too: "7,,a,b" with wanted = 3 gives "7", "" and "a,b".
    if (comma == nullptr) {
      break;
    }
    *comma = '\0';
    p = comma + 1;
    field[n++] = p;
  }
  return n;
}

bool read_line_record(char *line, Apo_Node *apo)
{
  // The slot may still hold a refused line's values; clearing it also leaves the colour texts
  // empty when the line has none.
  memset(apo, 0, sizeof *apo);
  apo->no = atoi(line);
  char *field[18];
  const int n = split_fields(line, field, 18);
  if (n < 12) {
    return false;
  }
  // 12 to 15 fields make a record without colours and 18 one with them; 16 or 17 would leave
  // field[16] or field[17] unset below.
  if (n >= 16 && n < 18) {
    return false;
  }
  copy_text(apo->name, field[2]);
  copy_text(apo->comment, field[3]);
  // The file stores z before x and y, the order Apo_Node_Fprint writes.
  double *numbers[8] = {&apo->z, &apo->x, &apo->y, &apo->maxintensity,
                        &apo->intensity, &apo->sdev, &apo->volsize, &apo->mass};
  for (int k = 0; k < 8; ++k) {
    *numbers[k] = atof(field[4 + k]);
  }
  if (n >= 16) {
    copy_text(apo->colorr, field[15]);
    copy_text(apo->colorg, field[16]);
    copy_text(apo->colorb, field[17]);
  }
  apo->r = cbrt(kSphereFactor * apo->volsize);
  return true;
}

// d serves as the radius at this end, in x/y units; z is kept unscaled until the distance is
// taken.
struct Frustum {
  double x, y, z, d;
};

// Projects the point on the axis and subtracts the radius interpolated there. With tn at the
// origin (d = 1), ptn at (10, 0, 0) (d = 3) and the point (5, 4, 0): g = -50, l2 = 100, t = 0.5,
// the squared axis distance is 41 - 25 = 16, and the result is 4 - 2 = 2.
double frustum_distance(double x, double y, double z, const Frustum &tn, const Frustum &ptn, double s)
{
  const double ax = tn.x - x, ay = tn.y - y, az = (tn.z - z) * s;
  const double bx = ptn.x - tn.x, by = ptn.y - tn.y, bz = (ptn.z - tn.z) * s;
  const double g = ax * bx + ay * by + az * bz;
  const double l2 = bx * bx + by * by + bz * bz;
  const double d2 = ax * ax + ay * ay + az * az;
  // Both ends coincide, so there is no axis and the division by l2 below must not be reached.
  if (l2 == 0.0) {
    return sqrt(d2) - (tn.d > ptn.d ? tn.d : ptn.d);
  }
  const double t = -g / l2;
  // Beyond either end the nearest axis point is that end's centre, so the ends act as spheres. A
  // NaN t fails both tests and comes out as a NaN distance, which the callers' comparisons reject.
  if (t < 0.0) {
    return sqrt(d2) - tn.d;
  }
  if (t > 1.0) {
    const double cx = ptn.x - x, cy = ptn.y - y, cz = (ptn.z - z) * s;
    return sqrt(cx * cx + cy * cy + cz * cz) - ptn.d;
  }
  double axis2 = d2 - g * g / l2;
  if (axis2 < 0.0) {
    axis2 = 0.0;
  }
  return sqrt(axis2) - ((1.0 - t) * tn.d + t * ptn.d);
}

Frustum frustum_of(const Swc_Node *n) { return {n->x, n->y, n->z, n->d}; }

// Takes over fp and stack, either of which may be null, so a caller can return its result directly
// and must not touch them afterwards.
Stack *refuse_part(const char *reason, FILE *fp, Stack *stack)
{
  printf("Read_Part_Raw_Stack: %s\n", reason);
  vq_warn(ERROR_IO_FORMAT);
  if (fp != nullptr) {
    fclose(fp);
  }
  if (stack != nullptr) {
    Kill_Stack(stack);
  }
  return nullptr;
}

// False when the product does not fit; *r is then the wrapped value and must not be used.
bool mul_to(uint64_t a, uint64_t b, uint64_t *r) { return !__builtin_mul_overflow(a, b, r); }

}  // namespace

extern "C" void Apo_Node_Fprint(FILE *fp, const Apo_Node *apo) noexcept
{
  // A locale with a decimal comma would split each number into two fields.
  vq::C_Locale_Scope c_locale;
  // The empty strings hold the places of fields 2 and 13 to 15, so that the colours land in 16 to
  // 18, where read_line_record looks. r is left out because reading derives it from volsize.
  fprintf(fp, "%d,%s,%s,%s,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%5.3f,%s,%s,%s,%s,%s,%s\n", apo->no, "",
          apo->name, apo->comment, apo->z, apo->x, apo->y, apo->maxintensity, apo->intensity, apo->sdev,
          apo->volsize, apo->mass, "", "", "", apo->colorr, apo->colorg, apo->colorb);
}

extern "C" void Apo_Marker_Fprint(FILE *fp, const Apo_Node *apo) noexcept
{
  vq::C_Locale_Scope c_locale;
  fprintf(fp, "%5.3f,%5.3f,%5.3f,%5.3f,1,,,255,146,0\n", apo->x, apo->y, apo->z, apo->r);
}

// Makes two passes: the first counts lines to size the array, the second fills it. If the
// allocation fails, the result is null and *napo is 0.
extern "C" Apo_Node *Read_Apo_File(const char *file_path, int *napo) noexcept
{
  vq::C_Locale_Scope c_locale;
  FILE *fp = Guarded_Fopen(file_path, "r", "Read_Apo_File");
  String_Workspace *sw = New_String_Workspace();
  size_t lines = 0;
  while (Read_Line(fp, sw) != nullptr) {
    ++lines;
  }
  rewind(fp);
  // Room for at least one record, so an empty file does not depend on what malloc(0) returns.
  Apo_Node *apo = static_cast<Apo_Node *>(malloc(sizeof(Apo_Node) * (lines > 0 ? lines : 1)));
  int n = 0;
  if (apo != nullptr) {
    char *line;
    // The bound on n keeps writes inside the array even if the file has grown since the count.
    while (static_cast<size_t>(n) < lines && (line = Read_Line(fp, sw)) != nullptr) {
      // A refused line leaves n alone, so the next line reuses its slot and the records stay
      // contiguous.
      if (read_line_record(line, apo + n)) {
        ++n;
      }
    }
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  *napo = n;
  return apo;
}

extern "C" double Point_Frustum_Cone_Distance(double x, double y, double z, const Swc_Node *tn, const Swc_Node *ptn,
                                              double zscale) noexcept
{
  return frustum_distance(x, y, z, frustum_of(tn), frustum_of(ptn), zscale);
}

extern "C" double Point_Tree_Distance(double x, double y, double z, Swc_Tree *tree, double zScale,
                                      Swc_Tree_Node **refNode) noexcept
{
  double best = DBL_MAX;
  Swc_Tree_Node *best_node = nullptr;
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != nullptr; tn = Swc_Tree_Next(tree)) {
    // Must come before tn->parent is read: these nodes have no edge to a parent to measure.
    if (Swc_Tree_Node_Is_Virtual(tn) || Swc_Tree_Node_Is_Root(tn)) {
      continue;
    }
    const double d = Point_Frustum_Cone_Distance(x, y, z, &tn->node, &tn->parent->node, zScale);
    // Strictly smaller: of equally near edges the first one visited wins, and a NaN distance is
    // never taken.
    if (d < best) {
      best = d;
      best_node = tn;
    }
  }
  if (refNode != nullptr) {
    *refNode = best_node;
  }
  return best;
}

extern "C" double Puncta_Tree_Distance(double x, double y, double z, double r, Swc_Tree *tree, double pixelperumxy,
                                       double pixelperumz, int bmask, double maskextendbyum,
                                       Swc_Tree_Node **refNode) noexcept
{
  // Brings z steps to x/y pixels: 5 pixels per um in x/y and 2 in z give 2.5.
  const double zscale = pixelperumxy / pixelperumz;
  // Puncta radius plus the mask margin in pixels: 2 um at 5 pixels per um with r = 3 gives 13.
  const double limit = maskextendbyum * pixelperumxy + r;
  double best = DBL_MAX;
  Swc_Tree_Node *best_node = nullptr;
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn = Swc_Tree_Next(tree); tn != nullptr; tn = Swc_Tree_Next(tree)) {
    // Only the child's type is tested, so an edge whose parent has type 1 still counts.
    if (Swc_Tree_Node_Is_Virtual(tn) || Swc_Tree_Node_Is_Root(tn) || tn->node.type == 1) {
      continue;
    }
    const double dx = tn->node.x - x, dy = tn->node.y - y, dz = tn->node.z - z;
    // Skips far nodes before the full edge computation; a node 1004 away with radius 5 gives 999
    // and stays.
    if (sqrt(dx * dx + dy * dy + dz * dz) - tn->node.d > 1000.0) {
      continue;
    }
    const double d = Point_Frustum_Cone_Distance(x, y, z, &tn->node, &tn->parent->node, zscale);
    if (bmask != 0 && !(d < limit)) {
      continue;
    }
    if (d < best) {
      best = d;
      best_node = tn;
    }
  }
  if (refNode != nullptr) {
    *refNode = best_node;
  }
  return best;
}

extern "C" Stack *Read_Part_Raw_Stack(const char *stackfilename, int left, int right, int up, int down, int zup,
                                      int zdown, int channel) noexcept
{
  FILE *fp = Guarded_Fopen(stackfilename, "r", "read part of stack");
  unsigned char head[43];
  const size_t got = fread(head, 1, sizeof head, fp);
  // 35 bytes suffice for the uint16 layout: 24 of magic, one skipped, 2 of voxel size and 8 of
  // sizes. A small file may hold fewer than 43 in all.
  if (got < 35) {
    return refuse_part("header cut short", fp, nullptr);
  }
  if (memcmp(head, kRawMagic, 24) != 0) {
    return refuse_part("not a raw stack file", fp, nullptr);
  }
  int16_t vsize16;
  // Offsets 25 and 27 are unaligned for these types, hence memcpy.
  memcpy(&vsize16, head + 25, 2);
  uint16_t s16[4];
  memcpy(s16, head + 27, 8);
  int64_t size[4];
  uint64_t data_start = 35;
  // An int32 size below 65536 has a zero half, so such a header shows a zero among the four
  // uint16: 512 reads as 512 and 0 in little-endian order.
  if (vsize16 != 0 && s16[0] != 0 && s16[1] != 0 && s16[2] != 0 && s16[3] != 0) {
    for (int k = 0; k < 4; ++k) {
      size[k] = s16[k];
    }
  } else {
    if (got < 43) {
      return refuse_part("header cut short", fp, nullptr);
    }
    int32_t s32[4];
    memcpy(s32, head + 27, 16);
    for (int k = 0; k < 4; ++k) {
      size[k] = s32[k];
    }
    data_start = 43;
  }
  const int64_t vsize = vsize16;
  printf("x:%zd y:%zd z:%zd c:%zd sizepixel:%zd\n", static_cast<ssize_t>(size[0]), static_cast<ssize_t>(size[1]),
         static_cast<ssize_t>(size[2]), static_cast<ssize_t>(size[3]), static_cast<ssize_t>(vsize));
  printf("%d %d %d %d %d %d\n", left, right, up, down, zup, zdown);
  if (vsize != GREY && vsize != GREY16 && vsize != COLOR && vsize != FLOAT32 && vsize != FLOAT64) {
    return refuse_part("unsupported voxel size", fp, nullptr);
  }
  // Must precede the casts to uint64_t below, which would turn a negative int32 into a huge size.
  if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0 || size[3] <= 0) {
    return refuse_part("empty or negative sizes", fp, nullptr);
  }
  if (left < 0 || left > right || right >= size[0] || up < 0 || up > down || down >= size[1] || zup < 0 ||
      zup > zdown || zdown >= size[2]) {
    return refuse_part("box outside the stack", fp, nullptr);
  }
  if (channel < 1 || channel > size[3]) {
    return refuse_part("channel out of range", fp, nullptr);
  }
  uint64_t row, plane, channel_bytes, all, end;
  // For 100 x 50 x 10 x 2 voxels of 2 bytes: row 200, plane 10000, channel 100000, end 200035.
  // Once end fits, no offset inside the box can overflow.
  if (!mul_to(static_cast<uint64_t>(size[0]), static_cast<uint64_t>(vsize), &row) ||
      !mul_to(row, static_cast<uint64_t>(size[1]), &plane) ||
      !mul_to(plane, static_cast<uint64_t>(size[2]), &channel_bytes) ||
      !mul_to(channel_bytes, static_cast<uint64_t>(size[3]), &all) || __builtin_add_overflow(all, data_start, &end) ||
      end > static_cast<uint64_t>(INT64_MAX)) {
    return refuse_part("sizes overflow", fp, nullptr);
  }
  if (fseeko(fp, 0, SEEK_END) != 0) {
    return refuse_part("seek failed", fp, nullptr);
  }
  const off_t file_size = ftello(fp);
  // The sign is tested first, since a failed ftello (-1) would become a huge unsigned number.
  if (file_size < 0 || static_cast<uint64_t>(file_size) < end) {
    return refuse_part("voxel data cut short", fp, nullptr);
  }
  const int width = right - left + 1;
  Stack *stack = Make_Stack(static_cast<int>(vsize), width, down - up + 1, zdown - zup + 1);
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(vsize);
  vq_uint8 *out = stack->array;
  for (int z = zup; z <= zdown; ++z) {
    for (int y = up; y <= down; ++y) {
      // With the sizes above, channel 2, z = 3, y = 4, left = 5 gives 35 + 100000 + 30000 + 800 +
      // 10 = 130845.
      const uint64_t at = data_start + static_cast<uint64_t>(channel - 1) * channel_bytes +
                          static_cast<uint64_t>(z) * plane + static_cast<uint64_t>(y) * row +
                          static_cast<uint64_t>(left) * static_cast<uint64_t>(vsize);
      if (fseeko(fp, static_cast<off_t>(at), SEEK_SET) != 0) {
        return refuse_part("seek failed", fp, stack);
      }
      if (fread(out, 1, row_bytes, fp) != row_bytes) {
        return refuse_part("voxel data cut short", fp, stack);
      }
      out += row_bytes;
    }
  }
  fclose(fp);
  return stack;
}

extern "C" void Label_Swc_Seg_In_Stack(Stack *stack, const Swc_Node *node, const Swc_Node *pnode, double zscale,
                                       int value) noexcept
{
  const Frustum a = frustum_of(node);
  const Frustum b = frustum_of(pnode);
  const double reach = fmax(fabs(a.d), fabs(b.d)) + 1.0;
  // Only voxels near the two ends' boxes can lie inside; z reach shrinks by the scale.
  const double zreach = zscale > 0.0 ? reach / zscale : INFINITY;
  // Range checks come before the casts, as converting an out-of-range double to int is undefined.
  // With n = 20, lo = 2.3 and hi = 7.2 give 2 to 8; an interval wholly outside gives first > last
  // and an empty loop.
  auto clamp_range = [](double lo, double hi, int n, int *first, int *last) {
    // A bound that is not a number (a radius of NaN) leaves the whole axis to the distance test.
    *first = !(lo > 0.0) ? 0 : (lo >= n ? n : static_cast<int>(floor(lo)));
    *last = !(hi < n - 1) ? n - 1 : (hi < 0.0 ? -1 : static_cast<int>(ceil(hi)));
  };
  int x0, x1, y0, y1, z0, z1;
  clamp_range(fmin(a.x, b.x) - reach, fmax(a.x, b.x) + reach, stack->width, &x0, &x1);
  clamp_range(fmin(a.y, b.y) - reach, fmax(a.y, b.y) + reach, stack->height, &y0, &y1);
  clamp_range(fmin(a.z, b.z) - zreach, fmax(a.z, b.z) + zreach, stack->depth, &z0, &z1);
  const size_t w = static_cast<size_t>(stack->width), h = static_cast<size_t>(stack->height);
  for (int z = z0; z <= z1; ++z) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // Written as a negation so that a NaN distance skips the voxel too.
        if (!(frustum_distance(x, y, z, a, b, zscale) < 0.0)) {
          continue;
        }
        const size_t index = (static_cast<size_t>(z) * h + static_cast<size_t>(y)) * w + static_cast<size_t>(x);
        switch (stack->kind) {
          case GREY:
          case COLOR:
            // kind is also the number of bytes per voxel, so this hits the first byte of a COLOR
            // voxel. The cast wraps: 300 becomes 44.
            stack->array[index * static_cast<size_t>(stack->kind)] = static_cast<vq_uint8>(value);
            break;
          case GREY16: {
            const uint16_t v = static_cast<uint16_t>(value);
            memcpy(stack->array + index * 2, &v, 2);
            break;
          }
          case FLOAT32: {
            const float v = static_cast<float>(value);
            memcpy(stack->array + index * 4, &v, 4);
            break;
          }
          case FLOAT64: {
            const double v = value;
            memcpy(stack->array + index * 8, &v, 8);
            break;
          }
          default:
            break;
        }
      }
    }
  }
}
