/*
 * Turns orientations into normals and back, measures 2-D angles, and finds closest points between
 * points, lines, segments and an ellipse outline. An orientation is handled through its unit
 * normal: the normal is built, turned by Rotate_XZ and converted back. Segment distances start
 * from the closest points of the two infinite lines; parameters outside [0, 1] are then clamped,
 * and Geo3d_Point_Lineseg_Dist solves the remaining point-to-segment problem. Parallel input has
 * no unique solution, so segment ends are compared instead. Nothing here keeps state between
 * calls; the sphere table is constant.
 */
#include "vq_geo3d_utils.h"

#include <cmath>

#include "vq_geo3d_transform.h"
#include "vq_math.h"
#include "vqp_geo3d.hpp"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Two_Pi = 2.0 * Pi;
// Compared with squared lengths, so a segment shorter than about 3.2e-7 counts as a point. The
// same number also bounds denom, which is a product of two squared lengths.
constexpr double Segment_Eps = 1e-13;

// Parameter of the projection of point on the line through line_start and line_end. 0 (and lamda
// untouched) when the line's squared length is below eps.
int geo3d_point_line_dist(const double *point, const double *line_start, const double *line_end, double *lamda,
                          double eps)
{
  const double d[3] = {line_end[0] - line_start[0], line_end[1] - line_start[1], line_end[2] - line_start[2]};
  const double v[3] = {point[0] - line_start[0], point[1] - line_start[1], point[2] - line_start[2]};
  const double dd = vq::length_square3(d);
  // Leaving before the division keeps dd = 0 out of it. The caller's *lamda keeps its old value,
  // so callers set it beforehand or test the result.
  if (dd < eps) {
    return 0;
  }
  *lamda = vq::dot3(v, d) / dd;
  return 1;
}

double point_distance(const double *a, const double *b)
{
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(vq::length_square3(d));
}

// Distance from point to the line's point at parameter lambda.
double distance_at(const double *point, const double *line_start, const double *line_end, double lambda)
{
  // lambda is not clamped here: values outside [0, 1] give points beyond the ends, which the
  // infinite-line distance relies on.
  double p[3];
  Geo3d_Lineseg_Break(line_start, line_end, lambda, p);
  return point_distance(point, p);
}

/*
  Closest-point parameters of two lines (Paul Bourke's formulation). Codes: -3 both are points,
  -1 line 1 is a point, -2 line 2 is a point, 0 parallel (parameters not written), 1 written.
*/
int geo3d_line_line_dist(const double *line1_start, const double *line1_end, const double *line2_start,
                         const double *line2_end, double *dc1, double *dc2, double *intersect1, double *intersect2,
                         double eps)
{
  // Filled before any early return, so callers can build the closest points from dc1 and dc2
  // without computing the directions again.
  for (int i = 0; i < 3; ++i) {
    dc1[i] = line1_end[i] - line1_start[i];
    dc2[i] = line2_end[i] - line2_start[i];
  }
  const double d13[3] = {line1_start[0] - line2_start[0], line1_start[1] - line2_start[1],
                         line1_start[2] - line2_start[2]};
  const double d2121 = vq::length_square3(dc1);
  const double d4343 = vq::length_square3(dc2);
  // Has to come before the two single tests: with both segments degenerate, the next test would
  // also hold and report -1.
  if (d2121 < eps && d4343 < eps) {
    return -3;
  }
  if (d2121 < eps) {
    return -1;
  }
  if (d4343 < eps) {
    return -2;
  }
  const double d4321 = vq::dot3(dc1, dc2);
  // Equals |dc1|^2 |dc2|^2 sin^2 of the angle between the lines, so it falls to 0 as they become
  // parallel. The two parameters solve the pair of equations that make the connecting vector
  // perpendicular to both directions; the second is obtained from the first, so their order
  // matters.
  const double denom = d2121 * d4343 - d4321 * d4321;
  const double d1343 = vq::dot3(d13, dc2);
  const double d1321 = vq::dot3(d13, dc1);
  if (denom > eps) {
    *intersect1 = (d1343 * d4321 - d1321 * d4343) / denom;
    *intersect2 = (*intersect1 * d4321 + d1343) / d4343;
    return 1;
  }
  return 0;
}

bool in_unit(double t) { return t >= 0.0 && t <= 1.0; }

// Parameter class of two line parameters: 0 both in [0, 1], 1 to 8 the clamped regions, -1 none.
int classify(double t1, double t2)
{
  // The nine regions do not overlap, so the order of the tests does not affect the result: (-0.2,
  // 0.5) gives 1 and (1.3, -0.4) gives 6. Only a NaN fails them all and reaches -1. Callers rely
  // on the numbering of the corners: 6 and 8 mean t1 > 1, 7 and 8 mean t2 > 1.
  if (in_unit(t1) && in_unit(t2)) {
    return 0;
  }
  if (t1 < 0.0 && in_unit(t2)) {
    return 1;
  }
  if (t1 > 1.0 && in_unit(t2)) {
    return 2;
  }
  if (t2 < 0.0 && in_unit(t1)) {
    return 3;
  }
  if (t2 > 1.0 && in_unit(t1)) {
    return 4;
  }
  if (t1 < 0.0 && t2 < 0.0) {
    return 5;
  }
  if (t1 > 1.0 && t2 < 0.0) {
    return 6;
  }
  if (t1 < 0.0 && t2 > 1.0) {
    return 7;
  }
  if (t1 > 1.0 && t2 > 1.0) {
    return 8;
  }
  return -1;
}

/*
  Parallel segments come closest at an end of one of them, but not always at an end of segment 1:
  a shorter segment 2 that lies within segment 1's span is nearest to segment 1's middle. The ends
  of segment 2 are tried after those of segment 1, and win only when strictly nearer.
*/
double settle_parallel_ends(double d, const double *line1_start, const double *line1_end, const double *line2_start,
                            const double *line2_end, double *intersect1, double *intersect2)
{
  // Example: segment 1 runs from (0,0,0) to (10,0,0), segment 2 from (4,1,0) to (6,1,0). The ends
  // of segment 1 are both sqrt(17), about 4.12, away. The start of segment 2 is 1 away at lambda
  // 0.4, so the result is 1 with parameters 0.4 and 0. Its end is also 1 away, but a tie does not
  // replace the earlier find.
  double lambda = 0.0;
  const double dc = Geo3d_Point_Lineseg_Dist(line2_start, line1_start, line1_end, &lambda);
  if (dc < d) {
    d = dc;
    *intersect1 = lambda;
    *intersect2 = 0.0;
  }
  const double dd = Geo3d_Point_Lineseg_Dist(line2_end, line1_start, line1_end, &lambda);
  if (dd < d) {
    d = dd;
    *intersect1 = lambda;
    *intersect2 = 1.0;
  }
  return d;
}

// Outline point of the ellipse (x/a)^2 + (y/b)^2 = 1 nearest to (u, v) with u, v > 0 and a >= b
// (David Eberly, "Distance from a point to an ellipse").
void DistancePointEllipseSpecial(double u, double v, double a, double b, double eps, int iMax, double *x,
                                    double *y)
{
  // Newton's method on f(t) = (a u / (a^2 + t))^2 + (b v / (b^2 + t))^2 - 1, whose root gives the
  // nearest point. This start makes b2t = b v and therefore Q = 1, so f = P^2 begins positive,
  // left of the root. There f is convex and falling, so the steps approach the root from one side.
  // Both v > 0 and a >= b are needed to keep the two denominators positive.
  double t = b * (v - b);
  double P = 0.0;
  double Q = 0.0;
  for (int i = 0; i < iMax; ++i) {
    const double a2t = a * a + t;
    const double b2t = b * b + t;
    P = a * u / a2t;
    Q = b * v / b2t;
    const double f = P * P + Q * Q - 1.0;
    // No absolute value is needed, since f approaches 0 from above. For a = 2, b = 1 and the point
    // (3, 2), t starts at 1, P = 1.2, Q = 1 and f = 1.44; the step of about 0.914 moves t to
    // 1.914.
    if (f < eps) {
      break;
    }
    const double step = f / (2.0 * (P * P / a2t + Q * Q / b2t));
    if (step < eps) {
      break;
    }
    t += step;
  }
  *x = a * P;
  *y = b * Q;
}

// Entry i occupies elements 3i to 3i + 2. The coordinates have four decimals at most, so the
// vectors have length 1 only to about that precision. The count reported by
// Get_Uniform_Sphere_Point is written separately and must change with the table.
const double Sphere_Point_30[90] = {
  0.7474,  0.1036,  -0.6563, 0.8032,  -0.0633, 0.5923,  0.1574,  0.9494,  -0.2718, 0.7123,  0.6508,
  -0.2628, 0.2609,  0.5328,  -0.805,  -0.3124, 0.1116,  0.9434,  -0.4028, 0.7157,  -0.5705, -0.4446,
  0.6382,  0.6285,  0.2634,  0.4699,  0.8425,  -0.288,  0.1809,  -0.9404, -0.8227, 0.2203,  -0.5241,
  -0.4445, 0.8947,  0.045,   0.1643,  0.9118,  0.3763,  -0.8981, 0.4311,  0.0871,  -0.5491, -0.3812,
  -0.7438, -0.9555, -0.2616, -0.1366, -0.8275, 0.0017,  0.5614,  -0.7223, -0.5987, 0.3462,  0.7339,
  0.5639,  0.3786,  0.222,   -0.197,  -0.9549, 0.0138,  -0.7462, -0.6656, -0.5071, -0.8196, -0.2665,
  -0.1574, -0.9494, 0.2718,  -0.2609, -0.5328, 0.805,   0.8346,  -0.5399, 0.1089,  0.6691,  -0.5211,
  -0.5299, 0.9965,  0.066,   -0.0503, 0.3302,  -0.936,  -0.1219, 0.4028,  -0.7157, 0.5705,  0.2881,
  -0.1811, 0.9403,
};

}  // namespace

extern "C" void Geo3d_Translate_Coordinate(double *x, double *y, double *z, double dx, double dy, double dz) noexcept
{
  *x += dx;
  *y += dy;
  *z += dz;
}

extern "C" void Geo3d_Coordinate_Offset(double x1, double y1, double z1, double x2, double y2, double z2, double *dx,
                                        double *dy, double *dz) noexcept
{
  *dx = x2 - x1;
  *dy = y2 - y1;
  *dz = z2 - z1;
}

extern "C" void Geo3d_Rotate_Coordinate(double *x, double *y, double *z, double theta, double psi, int reverse) noexcept
{
  // Rotate_XZ works on an array, so the three scalars are gathered into one; it may serve as both
  // input and output.
  double p[3] = {*x, *y, *z};
  Rotate_XZ(p, p, 1, theta, psi, reverse);
  *x = p[0];
  *y = p[1];
  *z = p[2];
}

extern "C" void Geo3d_Orientation_Normal(double theta, double psi, double *x, double *y, double *z) noexcept
{
  // This is the z axis (0, 0, 1) carried through the forward Rotate_XZ, except that the square
  // root gives |cos theta|. A tilt beyond pi/2 therefore yields a normal with its z mirrored
  // upwards. For theta = pi/6, psi = 0 the result is about (0, -0.5, 0.866).
  const double s = std::sin(theta);
  *x = s * std::sin(psi);
  *y = -s * std::cos(psi);
  *z = std::sqrt(1.0 - s * s);
}

/*
  The normal of (theta, psi) is (s sin psi, -s cos psi, cos theta) with s = sin theta, so its xy
  part points at angle psi - pi/2 when s > 0 and psi + pi/2 when s < 0. A vector with y >= 0 takes
  the negative tilt, one with y < 0 the positive tilt; near the z axis psi carries no information.
*/
extern "C" void Geo3d_Normal_Orientation(double x, double y, double z, double *theta, double *psi) noexcept
{
  *theta = std::acos(z);
  // Each branch leaves psi within [-pi/2, pi/2], the sign of theta covering the other half of the
  // circle. For (0.6, 0, 0.8), theta becomes -0.6435 and psi -pi/2; putting these back gives s =
  // -0.6 and s sin psi = 0.6, the original x.
  if (*theta < 1e-5) {
    *psi = 0.0;
  } else if (y >= 0.0) {
    *theta = -*theta;
    *psi = Vector_Angle(x, y) - Pi / 2.0;
  } else {
    *psi = Vector_Angle(x, y) - 3.0 * Pi / 2.0;
  }
}

extern "C" void Geo3d_Coord_Orientation(double x, double y, double z, double *theta, double *psi) noexcept
{
  // The division brings z into [-1, 1], the domain of acos. The length test keeps a zero vector
  // from being divided by 0.
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length > 1e-13) {
    Geo3d_Normal_Orientation(x / length, y / length, z / length, theta, psi);
  } else {
    *theta = 0.0;
    *psi = 0.0;
  }
}

extern "C" void Geo3d_Rotate_Orientation(double rtheta, double rpsi, double *theta, double *psi) noexcept
{
  // The normal is taken from the old angles before they are overwritten. Only its direction
  // survives the conversion, so a turn about the normal itself leaves no trace in the result.
  double n[3];
  Geo3d_Orientation_Normal(*theta, *psi, n, n + 1, n + 2);
  Rotate_XZ(n, n, 1, rtheta, rpsi, 0);
  Geo3d_Normal_Orientation(n[0], n[1], n[2], theta, psi);
}

extern "C" double Geo3d_Dot_Product(double x1, double y1, double z1, double x2, double y2, double z2) noexcept
{
  return x1 * x2 + y1 * y2 + z1 * z2;
}

extern "C" void Geo3d_Cross_Product(double x1, double y1, double z1, double x2, double y2, double z2, double *x,
                                    double *y, double *z) noexcept
{
  const double a[3] = {x1, y1, z1};
  const double b[3] = {x2, y2, z2};
  double r[3];
  vq::cross3(a, b, r);
  *x = r[0];
  *y = r[1];
  *z = r[2];
}

extern "C" double Geo3d_Orgdist_Sqr(double x, double y, double z) noexcept { return x * x + y * y + z * z; }

extern "C" double Geo3d_Orgdist(double x, double y, double z) noexcept { return std::sqrt(x * x + y * y + z * z); }

extern "C" double Geo3d_Dist_Sqr(double x1, double y1, double z1, double x2, double y2, double z2) noexcept
{
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double dz = z2 - z1;
  return dx * dx + dy * dy + dz * dz;
}

extern "C" double Geo3d_Dist(double x1, double y1, double z1, double x2, double y2, double z2) noexcept
{
  return std::sqrt(Geo3d_Dist_Sqr(x1, y1, z1, x2, y2, z2));
}

extern "C" double Geo3d_Angle2(double x1, double y1, double z1, double x2, double y2, double z2) noexcept
{
  const double a[3] = {x1, y1, z1};
  const double b[3] = {x2, y2, z2};
  // angle_from_dot is given the squared lengths, not the lengths.
  return vq::angle_from_dot(vq::dot3(a, b), vq::length_square3(a), vq::length_square3(b));
}

extern "C" void Geo3d_Lineseg_Break(const coordinate_3d_t line_start, const coordinate_3d_t line_end, double lambda,
                                    coordinate_3d_t point) noexcept
{
  // Each component reads only its own index, so point may be the same array as line_start or
  // line_end. A lambda outside [0, 1] extrapolates along the line.
  const double mu = 1.0 - lambda;
  point[0] = line_start[0] * mu + line_end[0] * lambda;
  point[1] = line_start[1] * mu + line_end[1] * lambda;
  point[2] = line_start[2] * mu + line_end[2] * lambda;
}

extern "C" void Geo3d_Cov_Orientation(const double *cov, double *vec, double *ext) noexcept
{
  double eigv[3];
  // The arguments are the diagonal followed by the xy, xz and yz elements. Only the upper triangle
  // is read, so cov[3], cov[6] and cov[7] have no influence. The eigenvalues must come first,
  // because eigv[0] selects the eigenvector.
  Matrix_Eigen_Value_Cs(cov[0], cov[4], cov[8], cov[1], cov[2], cov[5], eigv);
  Matrix_Eigen_Vector_Cs(cov[0], cov[4], cov[8], cov[1], cov[2], cov[5], eigv[0], vec);
  if (ext != nullptr) {
    ext[0] = eigv[0];
    ext[1] = eigv[1];
    ext[2] = eigv[2];
  }
}

extern "C" double Normalize_Radian(double r) noexcept
{
  if (r >= 0.0 && r < Two_Pi) {
    return r;
  }
  // floor rounds downwards, so negative angles are lifted too: -0.5 has floor -1 and becomes about
  // 5.783, while 7 becomes about 0.717.
  return r - Two_Pi * std::floor(r / Two_Pi);
}

extern "C" double Radian_Normdiff(double r1, double r2) noexcept
{
  const double d = std::fabs(Normalize_Radian(r1) - Normalize_Radian(r2));
  // Past half a turn the other way round is shorter: for 0.1 and 6.2, d is 6.1 and the result
  // about 0.183.
  return d > Pi ? Two_Pi - d : d;
}

extern "C" double Vector_Angle(double x, double y) noexcept
{
  if (x == 0.0 && y == 0.0) {
    return 0.0;
  }
  double a;
  // atan gives (-pi/2, pi/2): the half plane x < 0 is reached by adding pi.
  if (x != 0.0) {
    a = std::atan(y / x);
    if (x < 0.0) {
      a += Pi;
    }
  } else {
    a = y < 0.0 ? 3.0 * Pi / 2.0 : Pi / 2.0;
  }
  // Only x > 0 with y < 0 is still negative here: (1, -1) goes from -pi/4 to 7pi/4, whereas (-1,
  // -1) has already become 5pi/4.
  if (a < 0.0) {
    a += Two_Pi;
  }
  return a;
}

extern "C" double Vector_Angle2(double x1, double y1, double x2, double y2, int counter_clockwise) noexcept
{
  if ((std::fabs(x1) < 1e-5 && std::fabs(y1) < 1e-5) || (std::fabs(x2) < 1e-5 && std::fabs(y2) < 1e-5)) {
    return 0.0;
  }
  // From a vector at 3pi/2 to one at 0 the difference is -3pi/2, lifted to pi/2: a quarter turn
  // counter-clockwise, or 3pi/2 clockwise.
  double d = Vector_Angle(x2, y2) - Vector_Angle(x1, y1);
  if (d < 0.0) {
    d += Two_Pi;
  }
  return counter_clockwise ? d : Two_Pi - d;
}

extern "C" double Geo3d_Point_Lineseg_Dist(const coordinate_3d_t point, const coordinate_3d_t line_start,
                                           const coordinate_3d_t line_end, double *lamda) noexcept
{
  double lambda = 0.0;
  double d;
  // Clamping the projection gives the true nearest point, because distance grows steadily along
  // the line away from the foot. For the point (3,1,0) and the segment (0,0,0) to (2,0,0), lambda
  // is 6/4 = 1.5, cut to 1, and the distance is sqrt(2).
  if (geo3d_point_line_dist(point, line_start, line_end, &lambda, Segment_Eps) == 0) {
    lambda = 0.0;
    d = point_distance(point, line_start);
  } else if (lambda < 0.0) {
    lambda = 0.0;
    d = point_distance(point, line_start);
  } else if (lambda > 1.0) {
    lambda = 1.0;
    d = point_distance(point, line_end);
  } else {
    d = distance_at(point, line_start, line_end, lambda);
  }
  if (lamda != nullptr) {
    *lamda = lambda;
  }
  return d;
}

extern "C" double Geo3d_Line_Line_Dist(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                       const coordinate_3d_t line2_start, const coordinate_3d_t line2_end) noexcept
{
  double dc1[3];
  double dc2[3];
  double t1 = 0.0;
  double t2 = 0.0;
  switch (geo3d_line_line_dist(line1_start, line1_end, line2_start, line2_end, dc1, dc2, &t1, &t2, Segment_Eps)) {
    case -3:
      return point_distance(line1_start, line2_start);
    case -2:
      geo3d_point_line_dist(line2_start, line1_start, line1_end, &t1, Segment_Eps);
      return distance_at(line2_start, line1_start, line1_end, t1);
    case 1: {
      const double p1[3] = {line1_start[0] + t1 * dc1[0], line1_start[1] + t1 * dc1[1], line1_start[2] + t1 * dc1[2]};
      const double p2[3] = {line2_start[0] + t2 * dc2[0], line2_start[1] + t2 * dc2[1], line2_start[2] + t2 * dc2[2]};
      return point_distance(p1, p2);
    }
    default:
      geo3d_point_line_dist(line1_start, line2_start, line2_end, &t2, Segment_Eps);
      return distance_at(line1_start, line2_start, line2_end, t2);
  }
}

extern "C" double Geo3d_Lineseg_Lineseg_Dist(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                             const coordinate_3d_t line2_start, const coordinate_3d_t line2_end,
                                             double *intersect1, double *intersect2, int *cond) noexcept
{
  double dc1[3];
  double dc2[3];
  // intersect1 and intersect2 also serve as working storage from here on, so both must point to
  // distinct, writable doubles even when the caller wants only the distance.
  const int code =
      geo3d_line_line_dist(line1_start, line1_end, line2_start, line2_end, dc1, dc2, intersect1, intersect2, Segment_Eps);
  switch (code) {
    case -3:
      *cond = 10;
      *intersect1 = 0.0;
      *intersect2 = 0.0;
      return point_distance(line1_start, line2_start);
    case -2:
      *cond = 10;
      *intersect2 = 0.0;
      return Geo3d_Point_Lineseg_Dist(line2_start, line1_start, line1_end, intersect1);
    case -1:
      *cond = 10;
      *intersect1 = 0.0;
      return Geo3d_Point_Lineseg_Dist(line1_start, line2_start, line2_end, intersect2);
    case 0: {
      *cond = 9;
      // intersect1 temporarily holds a parameter on segment 2, the one belonging to line1_end. If
      // that end wins or ties, the value must be moved to intersect2 before intersect1 is set to
      // 1.
      const double dA = Geo3d_Point_Lineseg_Dist(line1_end, line2_start, line2_end, intersect1);
      const double dB = Geo3d_Point_Lineseg_Dist(line1_start, line2_start, line2_end, intersect2);
      double d;
      if (dB < dA) {
        *intersect1 = 0.0;
        d = dB;
      } else {
        *intersect2 = *intersect1;
        *intersect1 = 1.0;
        d = dA;
      }
      return settle_parallel_ends(d, line1_start, line1_end, line2_start, line2_end, intersect1, intersect2);
    }
    default:
      break;
  }

  const int c = classify(*intersect1, *intersect2);
  switch (c) {
    case 0: {
      const double p1[3] = {line1_start[0] + *intersect1 * dc1[0], line1_start[1] + *intersect1 * dc1[1],
                            line1_start[2] + *intersect1 * dc1[2]};
      const double p2[3] = {line2_start[0] + *intersect2 * dc2[0], line2_start[1] + *intersect2 * dc2[1],
                            line2_start[2] + *intersect2 * dc2[2]};
      *cond = 0;
      return point_distance(p1, p2);
    }
    // The squared distance is convex in the two parameters, so with only t1 out of range the
    // minimum lies on the edge t1 = 0. t2 must be solved again, as the line solution belongs to
    // another point. Example: segment 1 from (1,0,0) to (2,0,0), segment 2 from (0,0,1) to
    // (2,2,1). The lines give t1 = -1, t2 = 0; from the clamped start t2 becomes 0.25 and the
    // distance sqrt(1.5).
    case 1:
      *cond = 1;
      *intersect1 = 0.0;
      return Geo3d_Point_Lineseg_Dist(line1_start, line2_start, line2_end, intersect2);
    case 2:
      *cond = 2;
      *intersect1 = 1.0;
      return Geo3d_Point_Lineseg_Dist(line1_end, line2_start, line2_end, intersect2);
    case 3:
      *cond = 3;
      *intersect2 = 0.0;
      return Geo3d_Point_Lineseg_Dist(line2_start, line1_start, line1_end, intersect1);
    case 4:
      *cond = 4;
      *intersect2 = 1.0;
      return Geo3d_Point_Lineseg_Dist(line2_end, line1_start, line1_end, intersect1);
    // Returned before *cond is written, so callers must test the distance before reading cond.
    case -1:
      return -1.0;
    default:
      break;
  }

  // Corners 5 to 8: the end of segment 1 against segment 2, and the end of segment 2 against
  // segment 1; the nearer one is kept.
  *cond = c;
  const bool end1 = c == 6 || c == 8;
  const bool end2 = c == 7 || c == 8;
  const double *p1 = end1 ? line1_end : line1_start;
  const double *p2 = end2 ? line2_end : line2_start;
  // With both parameters out of range the minimum lies on one of two edges, and each needs its own
  // projection. Locals hold both candidates so that only the winner's pair is written; on a tie
  // the end of segment 1 is kept.
  double t2 = 0.0;
  double t1 = 0.0;
  const double dA = Geo3d_Point_Lineseg_Dist(p1, line2_start, line2_end, &t2);
  const double dB = Geo3d_Point_Lineseg_Dist(p2, line1_start, line1_end, &t1);
  if (dB < dA) {
    *intersect1 = t1;
    *intersect2 = end2 ? 1.0 : 0.0;
    return dB;
  }
  *intersect2 = t2;
  *intersect1 = end1 ? 1.0 : 0.0;
  return dA;
}

extern "C" double Geo3d_Lineseg_Dist2(const coordinate_3d_t line1_start, const coordinate_3d_t line1_end,
                                      const coordinate_3d_t line2_start, const coordinate_3d_t line2_end,
                                      double *intersect1, double *intersect2, int *cond) noexcept
{
  double dc1[3];
  double dc2[3];
  for (int i = 0; i < 3; ++i) {
    dc1[i] = line1_end[i] - line1_start[i];
    dc2[i] = line2_end[i] - line2_start[i];
  }
  const double d13[3] = {line1_start[0] - line2_start[0], line1_start[1] - line2_start[1],
                         line1_start[2] - line2_start[2]};
  const double d2121 = vq::length_square3(dc1);
  const double d4343 = vq::length_square3(dc2);
  const double d4321 = vq::dot3(dc1, dc2);
  const double denom = d2121 * d4343 - d4321 * d4321;

  // A zero-length segment makes denom 0 and is handled here, without separate codes. The
  // comparison is false for a NaN, which therefore goes on to classify and ends as -1.
  if (denom <= Segment_Eps) {
    *cond = 9;
    // Both parameters are positions on segment 2 at this point: intersect2 for the start of
    // segment 1, intersect1 for its end. They are replaced as a pair only if an end of segment 2
    // proves strictly nearer.
    const double dA = Geo3d_Point_Lineseg_Dist(line1_start, line2_start, line2_end, intersect2);
    const double dB = Geo3d_Point_Lineseg_Dist(line1_end, line2_start, line2_end, intersect1);
    const double d = dB < dA ? dB : dA;
    return settle_parallel_ends(d, line1_start, line1_end, line2_start, line2_end, intersect1, intersect2);
  }

  const double d1343 = vq::dot3(d13, dc2);
  const double d1321 = vq::dot3(d13, dc1);
  *intersect1 = (d1343 * d4321 - d1321 * d4343) / denom;
  *intersect2 = (*intersect1 * d4321 + d1343) / d4343;

  const int c = classify(*intersect1, *intersect2);
  switch (c) {
    case -1:
      return -1.0;
    case 0: {
      const double p1[3] = {line1_start[0] + *intersect1 * dc1[0], line1_start[1] + *intersect1 * dc1[1],
                            line1_start[2] + *intersect1 * dc1[2]};
      const double p2[3] = {line2_start[0] + *intersect2 * dc2[0], line2_start[1] + *intersect2 * dc2[1],
                            line2_start[2] + *intersect2 * dc2[2]};
      *cond = 0;
      return point_distance(p1, p2);
    }
    case 1:
      *cond = 1;
      // Only intersect2 is solved again. In the example given for the clamped start in
      // Geo3d_Lineseg_Lineseg_Dist, intersect1 stays -1 here while intersect2 becomes 0.25.
      return Geo3d_Point_Lineseg_Dist(line1_start, line2_start, line2_end, intersect2);
    case 2:
      *cond = 2;
      return Geo3d_Point_Lineseg_Dist(line1_end, line2_start, line2_end, intersect2);
    case 3:
      *cond = 3;
      return Geo3d_Point_Lineseg_Dist(line2_start, line1_start, line1_end, intersect1);
    case 4:
      *cond = 4;
      return Geo3d_Point_Lineseg_Dist(line2_end, line1_start, line1_end, intersect1);
    default:
      break;
  }
  *cond = c;
  const double *p1 = (c == 6 || c == 8) ? line1_end : line1_start;
  const double *p2 = (c == 7 || c == 8) ? line2_end : line2_start;
  // Both projections are stored whichever distance wins, so for the corner codes the two
  // parameters must not be read as one pair of closest points.
  const double dA = Geo3d_Point_Lineseg_Dist(p1, line2_start, line2_end, intersect2);
  const double dB = Geo3d_Point_Lineseg_Dist(p2, line1_start, line1_end, intersect1);
  return dB < dA ? dB : dA;
}

extern "C" double Ellipse_Point_Distance(double dU, double dV, double dA, double dB, double *rdX, double *rdY) noexcept
{
  constexpr double dEpsilon = 1e-5;
  constexpr int iMax = 100;
  double x;
  double y;
  double dist;

  // Handling near-equal axes here also keeps a^2 - b^2, a divisor further down, away from 0.
  if (std::fabs(dA - dB) < dEpsilon) {
    const double length = std::sqrt(dU * dU + dV * dV);
    if (length == 0.0) {
      // Every outline point is equally near the centre of a circle; take the one on the x axis.
      x = dA;
      y = 0.0;
    } else {
      x = dA * dU / length;
      y = dA * dV / length;
    }
    if (rdX != nullptr) {
      *rdX = x;
    }
    if (rdY != nullptr) {
      *rdY = y;
    }
    return std::fabs(length - dA);
  }

  double u = dU;
  double v = dV;
  double a = dA;
  double b = dB;
  bool x_reflected = false;
  bool y_reflected = false;
  // The outline is symmetric in both axes, so the search is done in the first quadrant and the
  // signs are restored at the end. Coordinates within 1e-5 of an axis are set to 0, which sends
  // them to the closed formulas and keeps the iteration to clearly positive u and v; the distance
  // is then measured from the adjusted point.
  if (u < -dEpsilon) {
    u = -u;
    x_reflected = true;
  } else if (!(u > dEpsilon)) {
    u = 0.0;
  }
  if (v < -dEpsilon) {
    v = -v;
    y_reflected = true;
  } else if (!(v > dEpsilon)) {
    v = 0.0;
  }
  // The branches below and DistancePointEllipseSpecial assume that a is the longer half axis.
  const bool swapped = a < b;
  if (swapped) {
    double t = a;
    a = b;
    b = t;
    t = u;
    u = v;
    v = t;
  }

  // On the short axis the nearest point is its own vertex, even from the centre.
  if (u == 0.0) {
    x = 0.0;
    y = b;
    dist = std::fabs(v - b);
  } else if (v == 0.0 && u < a - b * b / a) {
    // Near the centre of the long axis the side of the ellipse is closer than the vertex. For a =
    // 5, b = 3, u = 1 the limit is 3.2; x = 25/16 = 1.5625, y is about 2.85 and the distance about
    // 2.90, against 4 to the vertex. The limit keeps x below a. The mirror point (x, -y) is
    // equally near; the positive y is chosen.
    x = a * a * u / (a * a - b * b);
    const double xa = x / a;
    y = b * std::sqrt(std::fabs(1.0 - xa * xa));
    dist = std::sqrt((u - x) * (u - x) + (v - y) * (v - y));
  } else if (v == 0.0) {
    x = a;
    y = 0.0;
    dist = std::fabs(u - a);
  } else {
    DistancePointEllipseSpecial(u, v, a, b, dEpsilon, iMax, &x, &y);
    dist = std::sqrt((u - x) * (u - x) + (v - y) * (v - y));
  }

  // Undone in reverse order: the reflection flags refer to the caller's axes, so the swap has to
  // be reversed before the signs are applied.
  if (swapped) {
    const double t = x;
    x = y;
    y = t;
  }
  if (y_reflected) {
    y = -y;
  }
  if (x_reflected) {
    x = -x;
  }
  if (rdX != nullptr) {
    *rdX = x;
  }
  if (rdY != nullptr) {
    *rdY = y;
  }
  return dist;
}

extern "C" int Point_In_Ellipse(double x, double y, double a, double b) noexcept
{
  const double xa = x / a;
  const double yb = y / b;
  // Points on the outline count as inside. A NaN, such as from x = 0 with a = 0, fails the
  // comparison and gives 0.
  return xa * xa + yb * yb <= 1.0 ? 1 : 0;
}

extern "C" const double *Get_Uniform_Sphere_Point(int *n) noexcept
{
  if (n != nullptr) {
    *n = 30;
  }
  return Sphere_Point_30;
}
