/*
 * Keeps voxel objects, each a count, a connectivity and an array of integer triples, and measures
 * them. Storage goes through a pool driven by object_3d_policy, which works out the array's bytes
 * from the count, so size and voxels must stay in step. Orientation is a chain: covariance,
 * eigenvalues, then eigen_vector for the chosen one. Overlap and central points draw the object
 * into a stack covering its bounding box and carry coordinates across by the box offset, and the
 * spanning tree is built on those central points.
 */
#include "vq_object_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "vq_error.h"
#include "vq_graph.h"
#include "vq_graph_utils.h"
#include "vq_guarded.h"
#include "vq_iarray.h"
#include "vq_math.h"
#include "vq_stack_bwdist.h"
#include "vq_stack_lib.h"
#include "vq_utilities.h"
#include "vq_voxel.h"
#include "vq_voxel_list.h"
#include "vqp_checked.hpp"
#include "vqp_locale.hpp"
#include "vqp_object_3d.hpp"
#include "vqp_pool.hpp"

namespace {

// A byte count that does not fit asks the allocator for everything, which ends the process
// through the guarded path instead of handing out a short array.
size_t voxel_bytes(size_t size)
{
  size_t bytes = SIZE_MAX;
  return vq::checked_mul(size, sizeof(Voxel_t), &bytes) ? bytes : SIZE_MAX;
}

// Tells the generic pool how this record looks: which part is the plain head, which pointer owns
// the variable part, and how many bytes that part takes.
struct object_3d_policy {
  using record = Object_3d;
  static constexpr const char *new_label = "NEW_OBJECT(Object_3d)";
  static constexpr const char *copy_label = "COPY_OBJECT(Object_3d)";
  static constexpr const char *pack_label = "PACK_OBJECT(Object_3d)";
  static constexpr const char *load_label = "LOAD_OBJECT(Object_3d)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(Object_3d)";
  static constexpr bool make_from_free_list = true;
  // size, conn and 4 bytes of padding: all of the record but its voxel pointer.
  static constexpr size_t head_size = 16;

  static size_t asize(const Object_3d *r) { return voxel_bytes(r->size); }
  static void set_default(Object_3d *r)
  {
    // A record that already owns a voxel array keeps its size and conn, as asize derives the
    // array's extent from size.
    if (r->voxels == nullptr) {
      r->size = 0;
      r->conn = 0;
    }
  }
  static void *data(const Object_3d *r) { return r->voxels; }
  static void set_data(Object_3d *r, void *p) { r->voxels = static_cast<Voxel_t *>(p); }
  // The head is 8 bytes of size followed by 4 of conn; the last 4 of the 16 are padding and are
  // not written here. load_head must read the same offsets.
  static void save_head(const Object_3d *r, unsigned char *head)
  {
    const uint64_t size = r->size;
    memcpy(head, &size, sizeof size);
    memcpy(head + 8, &r->conn, sizeof r->conn);
  }
  static bool load_head(Object_3d *r, const unsigned char *head)
  {
    uint64_t size = 0;
    memcpy(&size, head, sizeof size);
    memcpy(&r->conn, head + 8, sizeof r->conn);
    r->size = size;
    // Rejects a stored count whose byte size would overflow, because asize multiplies it by 12.
    return size <= SIZE_MAX / sizeof(Voxel_t);
  }
};

static_assert(sizeof(Voxel_t) == 12);
// The head layout and its 16 bytes rest on these offsets; a new or reordered field has to change
// the save and load functions along with them.
static_assert(sizeof(Object_3d) == 24 && offsetof(Object_3d, conn) == 8 && offsetof(Object_3d, voxels) == 16);
static_assert(object_3d_policy::head_size == sizeof(Object_3d) - sizeof(Voxel_t *));

using pool = vq::object_pool<object_3d_policy>;

}  // namespace

extern "C" Object_3d *Make_Object_3d(size_t size, int conn) noexcept
{
  Object_3d *obj = pool::make(voxel_bytes(size), "Make_Object_3d");
  obj->size = size;
  obj->conn = conn;
  return obj;
}

extern "C" Object_3d *New_Object_3d(void) noexcept { return pool::fresh(); }
extern "C" void Default_Object_3d(Object_3d *obj) noexcept { object_3d_policy::set_default(obj); }
extern "C" void Set_Object_3d_Asize(Object_3d *obj, size_t new_asize) noexcept { pool::set_asize(obj, new_asize); }
extern "C" Object_3d *Copy_Object_3d(const Object_3d *obj) noexcept { return pool::copy(obj); }
extern "C" void Pack_Object_3d(Object_3d *obj) noexcept { pool::pack(obj); }
extern "C" void Free_Object_3d(Object_3d *obj) noexcept { pool::release(obj); }
extern "C" void Kill_Object_3d(Object_3d *obj) noexcept { pool::kill(obj); }
extern "C" int Object_3d_Usage(void) noexcept { return pool::usage(); }
extern "C" size_t Object_3d_Asize(size_t size) noexcept { return size * sizeof(Voxel_t); }

extern "C" void Print_Object_3d_Info(const Object_3d *obj) noexcept
{
  if (obj == nullptr) {
    printf("Null 3D object\n");
    return;
  }
  printf("3D Object: %zu voxels with connectivity %d\n", obj->size, obj->conn);
}

extern "C" void Print_Object_3d(const Object_3d *obj) noexcept
{
  Print_Object_3d_Info(obj);
  if (obj == nullptr) {
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    printf("%d, %d, %d\n", obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2]);
  }
}

extern "C" int Save_Object_3d(const Object_3d *obj, const char *file_path) noexcept { return pool::save(obj, file_path); }
extern "C" Object_3d *Load_Object_3d(const char *file_path) noexcept { return pool::load(file_path); }

extern "C" void Object_3d_Csv_Fprint(const Object_3d *obj, FILE *fp) noexcept
{
  if (obj == nullptr) {
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    fprintf(fp, "%d, %d, %d\n", obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2]);
  }
}

// Does no reading: the call to vq_error does not return, which is why no value follows it.
extern "C" Object_3d *Object_3d_Load_Csv(const char *) noexcept { vq_error(ERROR_PART_FUNC); }

extern "C" void Object_3d_Set_Voxel(Object_3d *obj, size_t index, int x, int y, int z) noexcept
{
  // The index is not checked against obj->size; the caller keeps it in range.
  Set_Tvoxel(obj->voxels[index], x, y, z);
}

extern "C" void Object_3d_Range(const Object_3d *obj, int *corners) noexcept
{
  // The minima go to entries 0 to 2 and the maxima to 3 to 5, so voxels (2, 5, 0) and (4, 1, 0)
  // give 2, 1, 0, 4, 5, 0. An empty object gives the same six zeros as a single voxel at the
  // origin, so callers that care must look at size.
  std::fill(corners, corners + 6, 0);
  if (obj == nullptr || obj->size == 0) {
    return;
  }
  for (int k = 0; k < 3; ++k) {
    corners[k] = corners[k + 3] = obj->voxels[0][k];
  }
  for (size_t i = 1; i < obj->size; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int v = obj->voxels[i][k];
      if (v < corners[k]) {
        corners[k] = v;
      } else if (v > corners[k + 3]) {
        corners[k + 3] = v;
      }
    }
  }
}

extern "C" void Object_3d_Indices(const Object_3d *obj, int width, int height, int depth, size_t *indices) noexcept
{
  const int64_t w = width, h = height;
  for (size_t i = 0; i < obj->size; ++i) {
    const int *v = obj->voxels[i];
    // Each coordinate is tested by itself because a bad one can still yield a plausible index: at
    // width 10, (-1, 1, 0) would come out as 9, the voxel (9, 0, 0). Outside voxels get the marker
    // in their own slot, so indices stay aligned with voxels.
    const bool inside = v[0] >= 0 && v[0] < width && v[1] >= 0 && v[1] < height && v[2] >= 0 && v[2] < depth;
    indices[i] = inside ? static_cast<size_t>(v[0] + w * v[1] + w * h * v[2]) : INVALID_ARRAY_INDEX;
  }
}

extern "C" void Object_3d_Translate(Object_3d *obj, int x, int y, int z) noexcept
{
  if (obj == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    obj->voxels[i][0] += x;
    obj->voxels[i][1] += y;
    obj->voxels[i][2] += z;
  }
}

extern "C" void Object_3d_Centroid(const Object_3d *obj, double *pos) noexcept
{
  pos[0] = pos[1] = pos[2] = 0.0;
  if (obj == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    for (int k = 0; k < 3; ++k) {
      pos[k] += obj->voxels[i][k];
    }
  }
  // Needs at least one voxel, since the sums are divided by the count.
  for (int k = 0; k < 3; ++k) {
    pos[k] /= static_cast<double>(obj->size);
  }
}

extern "C" void Object_3d_Cov_Zscale(const Object_3d *obj, double *cov, double z_scale) noexcept
{
  const size_t n = obj->size;
  std::vector<int> c(3 * n);
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Regroups the triples into one run per axis, all x, then all y, then all z, because the
      // variance and covariance routines take plain arrays. Voxel i has its y at n + i.
      c[k * n + i] = obj->voxels[i][k];
    }
  }
  const int *x = c.data(), *y = c.data() + n, *z = c.data() + 2 * n;
  cov[0] = iarray_var(x, n);
  cov[1] = iarray_cov(x, y, n);
  cov[2] = iarray_cov(x, z, n);
  cov[4] = iarray_var(y, n);
  cov[5] = iarray_cov(y, z, n);
  cov[8] = iarray_var(z, n);
  // Stretching z by a factor scales its variance by the square and its covariances by the factor
  // once. With z_scale 2 a z variance of 3 becomes 12 and an x-z covariance of 1 becomes 2. This
  // must precede the mirroring below, or the lower half would keep unscaled values.
  if (z_scale != 1.0) {
    cov[8] *= z_scale * z_scale;
    cov[2] *= z_scale;
    cov[5] *= z_scale;
  }
  cov[3] = cov[1];
  cov[6] = cov[2];
  cov[7] = cov[5];
}

extern "C" void Object_3d_Cov(const Object_3d *obj, double *cov) noexcept { Object_3d_Cov_Zscale(obj, cov, 1.0); }

namespace {

// Unit eigenvector of the covariance for the eigenvalue r. The routine's fixed row rules miss it
// for r <= 1e-5 (zero), and when the rows they read of cov - r I vanish or are parallel, as for
// any diagonal covariance (zero, or a rounding residue normalised into a wrong axis). What it
// gives is kept when it satisfies cov v = r v; otherwise the eigenvector is the cross product of
// the two rows of cov - r I that span the most. Rows parallel to within the eigenvalue's rounding
// (a repeated eigenvalue) give the zero vector.
void eigen_vector(const double *cov, double r, double *vec)
{
  constexpr double tolerance = 1e-6;
  const double m[3][3] = {{cov[0] - r, cov[1], cov[2]}, {cov[3], cov[4] - r, cov[5]}, {cov[6], cov[7], cov[8] - r}};
  // The largest magnitude among the eigenvalue and the matrix entries; it makes both tolerance
  // tests relative, so they behave alike for small and large objects.
  double scale = std::fabs(r);
  for (int i = 0; i < 9; ++i) {
    scale = std::fabs(cov[i]) > scale ? std::fabs(cov[i]) : scale;
  }
  Matrix_Eigen_Vector_Cs(cov[0], cov[4], cov[8], cov[1], cov[2], cov[5], r, vec);
  if (vec[0] != 0.0 || vec[1] != 0.0 || vec[2] != 0.0) {
    double residual = 0.0;
    // r is already taken off the diagonal of m, so each product is one component of cov v - r v,
    // which is zero for a true eigenvector.
    for (const auto &row : m) {
      const double t = row[0] * vec[0] + row[1] * vec[1] + row[2] * vec[2];
      residual += t * t;
    }
    if (std::sqrt(residual) <= tolerance * scale) {
      return;
    }
  }
  // An eigenvector is perpendicular to every row of m, so the cross product of two independent
  // rows points along it. For a diagonal covariance of 4, 1, 1 and r 4 the rows are (0, 0, 0), (0,
  // -3, 0) and (0, 0, -3); only the last pair gives a length, (9, 0, 0), and the result is (1, 0,
  // 0).
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  double best[3] = {0.0, 0.0, 0.0};
  double best_length = 0.0;
  for (const auto &p : pairs) {
    double c[3];
    Coordinate_3d_Cross(m[p[0]], m[p[1]], c);
    const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (length > best_length) {
      best_length = length;
      std::copy(c, c + 3, best);
    }
  }
  // The length of a cross product grows with the square of the entries, hence scale twice. An
  // all-zero covariance has scale 0 and fails the strict comparison, so nothing is divided by
  // zero.
  const bool spans = best_length > tolerance * scale * scale;
  for (int k = 0; k < 3; ++k) {
    vec[k] = spans ? best[k] / best_length : 0.0;
  }
}

}  // namespace

extern "C" void Object_3d_Orientation_Zscale(const Object_3d *obj, double *vec, int pointer, double z_scale) noexcept
{
  // Any other selector leaves vec unwritten.
  if (pointer != MAJOR_AXIS && pointer != PLANE_NORMAL) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  double cov[9];
  Object_3d_Cov_Zscale(obj, cov, z_scale);
  double eig[3];
  Matrix_Eigen_Value_Cs(cov[0], cov[4], cov[8], cov[1], cov[2], cov[5], eig);
  // Relies on the eigenvalues coming in descending order: the largest spread gives the major axis,
  // the smallest the normal of the best plane.
  eigen_vector(cov, pointer == MAJOR_AXIS ? eig[0] : eig[2], vec);
}

extern "C" void Object_3d_Orientation(const Object_3d *obj, double *vec, int pointer) noexcept
{
  Object_3d_Orientation_Zscale(obj, vec, pointer, 1.0);
}

extern "C" int Object_3d_Has_Overlap(const Object_3d *obj1, const Object_3d *obj2) noexcept
{
  if (obj1 == nullptr || obj2 == nullptr) {
    return 0;
  }
  if (obj1 == obj2) {
    return 1;
  }
  int r1[6], r2[6];
  Object_3d_Range(obj1, r1);
  Object_3d_Range(obj2, r2);
  // Cheap rejection before a stack is drawn. Corners are inclusive, so ranges 0 to 4 and 5 to 9
  // are apart while 0 to 5 and 5 to 9 go on to the voxel test.
  for (int k = 0; k < 3; ++k) {
    if (r1[k + 3] < r2[k] || r2[k + 3] < r1[k]) {
      return 0;
    }
  }
  int offset[3];
  Stack *frame = Object_To_Stack_Bw(obj1, 1, offset);
  // Moving obj2 into the frame in 64 bits keeps voxels far outside it from wrapping inside.
  const int64_t w = frame->width, h = frame->height, d = frame->depth;
  int found = 0;
  for (size_t i = 0; i < obj2->size && found == 0; ++i) {
    const int64_t x = int64_t{obj2->voxels[i][0]} - offset[0];
    const int64_t y = int64_t{obj2->voxels[i][1]} - offset[1];
    const int64_t z = int64_t{obj2->voxels[i][2]} - offset[2];
    // The bounds come first in the condition so that the array is read only for voxels within the
    // frame.
    if (x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d && frame->array[(z * h + y) * w + x] != 0) {
      found = 1;
    }
  }
  Kill_Stack(frame);
  return found;
}

// Takes the local maxima of the object's distance map, the voxels lying deepest inside it, as its
// central points.
extern "C" Voxel_List *Object_3d_Central_Points(const Object_3d *obj) noexcept
{
  int offset[3];
  Stack *frame = Object_To_Stack_Bw(obj, 1, offset);
  Stack *dist = Stack_Bwdist_L_U16(frame, nullptr, 0);
  Stack *peaks = Stack_Local_Max(dist, frame, STACK_LOCMAX_ALTER1);
  Voxel_List *list = Stack_To_Voxel_List(peaks);
  // The maxima are in frame coordinates; adding the box origin brings them back to the object's.
  // No maxima means a null list, which the loop passes through.
  for (Voxel_List *p = list; p != nullptr; p = p->next) {
    p->data->x += offset[0];
    p->data->y += offset[1];
    p->data->z += offset[2];
  }
  Kill_Stack(dist);
  Kill_Stack(frame);
  return list;
}

namespace {

double voxel_distance(const Voxel_t a, const Voxel_t b)
{
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    // Widened before subtracting, because the difference of two int coordinates may not fit an
    // int.
    const double d = static_cast<double>(int64_t{a[k]} - b[k]);
    s += d * d;
  }
  return std::sqrt(s);
}

// A given matrix is used as it is and must hold n rows of n. A new one is a pointer array plus one
// block per row, so it is freed row by row and then as a whole, as object_to_mst does.
double **distance_rows(size_t n, double **dist)
{
  if (dist != nullptr) {
    return dist;
  }
  dist = static_cast<double **>(Guarded_Malloc(n * sizeof(double *), "Object_3d_Distmat"));
  for (size_t i = 0; i < n; ++i) {
    dist[i] = static_cast<double *>(Guarded_Malloc(n * sizeof(double), "Object_3d_Distmat"));
  }
  return dist;
}

}  // namespace

extern "C" double **Object_3d_Distmat(const Object_3d *obj, double **dist) noexcept
{
  const size_t n = obj->size;
  dist = distance_rows(n, dist);
  for (size_t i = 0; i < n; ++i) {
    dist[i][i] = 0.0;
    for (size_t j = i + 1; j < n; ++j) {
      // Each pair is computed once and written to both halves, so the matrix is symmetric with a
      // zero diagonal.
      dist[i][j] = dist[j][i] = voxel_distance(obj->voxels[i], obj->voxels[j]);
    }
  }
  return dist;
}

extern "C" double **Object_3d_Distmat_S(const Object_3d *obj, double **dist, const Stack *stack) noexcept
{
  dist = Object_3d_Distmat(obj, dist);
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  for (size_t i = 0; i < obj->size; ++i) {
    for (size_t j = i + 1; j < obj->size; ++j) {
      int64_t m[3];
      for (int k = 0; k < 3; ++k) {
        // The halfway voxel stands for the whole line between the pair. For (0, 0, 0) and (4, 0,
        // 0) it is (2, 0, 0); if the stack is 0 there, or it lies outside, the distance 4 becomes
        // 8. The spanning tree then favours links that stay within the stack's nonzero voxels.
        m[k] = (int64_t{obj->voxels[i][k]} + obj->voxels[j][k]) / 2;
      }
      const bool inside = m[0] >= 0 && m[0] < w && m[1] >= 0 && m[1] < h && m[2] >= 0 && m[2] < d;
      if (!inside || stack->array[(m[2] * h + m[1]) * w + m[0]] == 0) {
        dist[i][j] *= 2.0;
        dist[j][i] = dist[i][j];
      }
    }
  }
  return dist;
}

namespace {

void object_to_mst(const Object_3d *obj, VQGraph *graph, Object_3d *centers, const Stack *stack)
{
  Voxel_List *list = Object_3d_Central_Points(obj);
  if (list == nullptr) {
    centers->size = 0;
  }
  // Filling centers must succeed before the graph is sized from it. The list is released straight
  // after, on both paths, as the voxels have been taken over by then.
  const bool filled = list != nullptr && Voxel_List_To_Object_3d(list, centers) != nullptr;
  Voxel_List_Removeall(&list);
  if (!filled) {
    // Without central points the caller still gets a constructed graph, with no vertices and no
    // edges.
    Construct_Graph(graph, 0, 0, 1);
    graph->nedge = 0;
    return;
  }
  const int n = static_cast<int>(centers->size);
  double **dist = stack == nullptr ? Object_3d_Distmat(centers, nullptr) : Object_3d_Distmat_S(centers, nullptr, stack);
  // A tree over n vertices has n - 1 edges, so a single central point gives a graph without edges.
  Construct_Graph(graph, n, n - 1, 1);
  Graph_Mst_From_Adjmat(dist, graph->edges, n, &graph->nedge, nullptr);
  for (int e = 0; e < graph->nedge; ++e) {
    // The tree call is given only the edge list and count to fill, so the weights are looked up
    // here, while the matrix still exists.
    graph->weights[e] = dist[graph->edges[e][0]][graph->edges[e][1]];
  }
  for (int i = 0; i < n; ++i) {
    free(dist[i]);
  }
  free(dist);
}

}  // namespace

extern "C" void Object_3d_To_Mst(const Object_3d *obj, VQGraph *graph, Object_3d *centers) noexcept
{
  object_to_mst(obj, graph, centers, nullptr);
}

extern "C" void Object_3d_To_Mst_S(const Object_3d *obj, VQGraph *graph, Object_3d *centers, const Stack *stack) noexcept
{
  object_to_mst(obj, graph, centers, stack);
}

extern "C" void Object_3d_Central_Voxel(const Object_3d *obj, int *center) noexcept
{
  // For a null or empty object center is not written.
  if (obj == nullptr || obj->size == 0) {
    return;
  }
  double c[3];
  Object_3d_Centroid(obj, c);
  double best = std::numeric_limits<double>::infinity();
  size_t best_i = 0;
  for (size_t i = 0; i < obj->size; ++i) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double d = obj->voxels[i][k] - c[k];
      s += d * d;
    }
    // The strict comparison keeps the first voxel among equally near ones. s is a squared
    // distance, which is enough for ranking.
    if (s < best) {
      best = s;
      best_i = i;
    }
  }
  Copy_Tvoxel(center, obj->voxels[best_i]);
  // best is squared, so this reports a centre more than about 2.24 voxels from the centroid, as in
  // a hollow or bent object. Voxels (0, 0, 0) and (10, 0, 0) have their centroid at x 5: the first
  // is chosen and 25 is printed.
  if (best > 5.0) {
    vq::C_Locale_Scope c_locale;
    printf("%g\n", best);
    printf("%d %d %d %g %g %g\n", center[0], center[1], center[2], c[0], c[1], c[2]);
  }
}

extern "C" void Object_3d_Bounding_Cuboid(const Object_3d *obj, coordinate_3d_t *axis_vec, double *min_span,
                                          double *max_span) noexcept
{
  vq_warn(ERROR_UNTESTED_FUNC);
  Object_3d_Orientation(obj, axis_vec[0], MAJOR_AXIS);
  Object_3d_Orientation(obj, axis_vec[1], PLANE_NORMAL);
  // The cross product supplies the third direction, perpendicular to both the major axis and the
  // plane normal.
  Coordinate_3d_Cross(axis_vec[0], axis_vec[1], axis_vec[2]);
  double c[3];
  Object_3d_Centroid(obj, c);
  // Infinite starting values let the first voxel set both ends, which is also why the two tests
  // below are separate and not an else-if. For an empty object the infinities stay.
  for (int k = 0; k < 3; ++k) {
    min_span[k] = std::numeric_limits<double>::infinity();
    max_span[k] = -std::numeric_limits<double>::infinity();
  }
  for (size_t i = 0; i < obj->size; ++i) {
    const double d[3] = {obj->voxels[i][0] - c[0], obj->voxels[i][1] - c[1], obj->voxels[i][2] - c[2]};
    for (int k = 0; k < 3; ++k) {
      // Projects the voxel's offset from the centroid on the axis, so the spans are relative to
      // the centroid. An axis that came out as the zero vector gives a span of 0 to 0.
      const double t = axis_vec[k][0] * d[0] + axis_vec[k][1] * d[1] + axis_vec[k][2] * d[2];
      if (t < min_span[k]) {
        min_span[k] = t;
      }
      if (t > max_span[k]) {
        max_span[k] = t;
      }
    }
  }
}

extern "C" void Object_3d_Sort_By_Index(Object_3d *obj) noexcept
{
  vq_warn(ERROR_UNTESTED_FUNC);
  // Plain arrays cannot be assigned, which std::sort needs, so the voxels are viewed as structs of
  // the same size.
  struct triple {
    int v[3];
  };
  static_assert(sizeof(triple) == sizeof(Voxel_t));
  triple *t = reinterpret_cast<triple *>(obj->voxels);
  // Comparing z, then y, then x gives the order of linear indices in any stack holding the object,
  // without knowing its dims: (5, 0, 0), then (0, 1, 0), then (0, 0, 1).
  std::sort(t, t + obj->size, [](const triple &a, const triple &b) {
    if (a.v[2] != b.v[2]) {
      return a.v[2] < b.v[2];
    }
    if (a.v[1] != b.v[1]) {
      return a.v[1] < b.v[1];
    }
    return a.v[0] < b.v[0];
  });
}

// Makes room for at least size voxels without changing obj->size; an array that is already large
// enough is left alone.
void vq::object_3d_reserve(Object_3d *obj, size_t size) noexcept
{
  const size_t bytes = voxel_bytes(size);
  if (obj->voxels == nullptr) {
    pool::set_asize(obj, bytes);
  } else if (pool::capacity(obj) < bytes) {
    // The pool's pack works from the record's own size, so the wanted count is put there for the
    // call and the real one restored afterwards. Until the caller fills them, slots beyond the
    // restored size hold no voxels of the object.
    const size_t keep = obj->size;
    obj->size = size;
    pool::pack(obj);
    obj->size = keep;
  }
}
