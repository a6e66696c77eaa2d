/*
 * Scores 16 seeded segments against one random float volume and compares the results with a Python
 * script that reads the same volume, mask and parameters from binary files. The script runs once,
 * before the library is asked for scores, and its output becomes one flat array of expected
 * doubles. Each segment is then scored four ways: with no score record, with ten statistics,
 * through a workspace with its own kernel, and through that workspace with a mask and the ten
 * statistics.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_local_neuroseg_fit.h"
#include "vq_workspace.h"

namespace {

constexpr int W = 40, H = 36, D = 26;

const Neuroseg_Field_f kernels[] = {neurofield, Neurofield_S1, Neurofield_S2, Neurofield_S3};

// The script gets a 12-byte header of three int32 sizes, then the raw voxels: 12 + 40 * 36 * 26 *
// 4 = 149772 bytes for the float stack. The voxel count comes from the constants, so the stack
// passed in must have exactly those dimensions.
std::string volume_bytes(const Stack *s, size_t voxel_size)
{
  const int32_t dims[3] = {s->width, s->height, s->depth};
  std::string bytes(reinterpret_cast<const char *>(dims), sizeof dims);
  bytes.append(reinterpret_cast<const char *>(s->array), size_t{W} * H * D * voxel_size);
  return bytes;
}

void expect_bits(double got, double want, const std::string &what)
{
  // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
  // agree.
  if (memcmp(&got, &want, sizeof got) != 0) {
    ADD_FAILURE() << what << ": " << got << ", the composition gives " << want << " (difference " << got - want
                  << ")";
  }
}

// Seeded segments in a seeded random FLOAT32 stack, some reaching out of it, scored by the library
// and by the Python composition of independent oracles.
TEST(LocalNeurosegScoreReference, ScoresEqualTheComposedOracleBitForBit)
{
  std::mt19937 rng(2126);
  // All draws share one generator, so adding, removing or reordering a call changes the voxels or
  // segments drawn after it.
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  vq_test::Stack_Ptr stack(Make_Stack(FLOAT32, W, H, D));
  vq_test::Stack_Ptr mask(Make_Stack(GREY, W, H, D));
  float *v = vq_test::voxels<float>(stack.get());
  for (size_t i = 0; i < size_t{W} * H * D; ++i) {
    v[i] = static_cast<float>(uni(0.0, 200.0));
    mask->array[i] = uni(0.0, 1.0) < 0.15 ? 1 : 0;
  }
  struct Case {
    Local_Neuroseg seg;
    double z_scale;
    int kernel;
  };
  std::vector<Case> cases;
  std::vector<double> in;
  for (int k = 0; k < 16; ++k) {
    Case c{};
    Default_Local_Neuroseg(&c.seg);
    Neuroseg &s = c.seg.seg;
    s.r1 = uni(0.6, 4.0);
    s.c = k % 3 == 0 ? 0.0 : uni(-0.2, 0.2);
    s.h = uni(4.0, 14.0);
    s.theta = uni(-3.2, 3.2);
    s.psi = uni(-3.2, 3.2);
    // The case number ties features together: the curved segments (k = 1, 5, 9, 13) all have alpha
    // 0, z scale 1.7 and kernel 1.
    s.curvature = k % 4 == 1 ? uni(0.2, 2.0) : 0.0;
    s.alpha = k % 2 == 0 ? uni(-3.0, 3.0) : 0.0;
    s.scale = uni(0.5, 2.0);
    c.z_scale = k % 2 == 0 ? 1.0 : 1.7;
    c.seg.pos[0] = k % 5 == 3 ? uni(-2.0, 6.0) : uni(8.0, W - 8.0);  // some fields leave the stack
    c.seg.pos[1] = uni(8.0, H - 8.0);
    // z is drawn from 6 to 20 and then divided, so at scale 1.7 it lies between about 3.5 and
    // 11.8.
    c.seg.pos[2] = uni(6.0, D - 6.0) / c.z_scale;
    c.kernel = k % 4;
    cases.push_back(c);
    // Thirteen doubles per case, in the order the script reads them; a new parameter has to be
    // added on both sides.
    in.insert(in.end(), {s.r1, s.c, s.h, s.theta, s.psi, s.curvature, s.alpha, s.scale, c.seg.pos[0], c.seg.pos[1],
                         c.seg.pos[2], c.z_scale, double(c.kernel)});
  }
  const std::string stack_bytes = volume_bytes(stack.get(), sizeof(float));
  const std::string mask_bytes = volume_bytes(mask.get(), 1);
  ASSERT_TRUE(vq_test::write_file("stack.bin", stack_bytes.data(), stack_bytes.size()));
  ASSERT_TRUE(vq_test::write_file("mask.bin", mask_bytes.data(), mask_bytes.size()));
  ASSERT_TRUE(vq_test::write_file("cases.bin", in.data(), in.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("segment/ref_local_neuroseg_score.py", {"stack.bin", "mask.bin", "cases.bin", "out.bin"}),
            0);
  const std::string bytes = vq_test::read_file("out.bin");
  // Expected doubles per case: o[0] is the plain score, o[1] to o[10] the ten statistics, o[11] to
  // o[13] the three workspace statistics, and o[14] to o[23] the masked ones. That makes 24, so
  // case 2 starts at double 48.
  constexpr size_t per_case = 1 + 10 + 3 + 10;
  ASSERT_EQ(bytes.size(), cases.size() * per_case * sizeof(double));
  std::vector<double> want(bytes.size() / sizeof(double));
  memcpy(want.data(), bytes.data(), bytes.size());

  for (size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    const double *o = want.data() + k * per_case;
    const std::string tag = "case " + std::to_string(k) + " z scale " + std::to_string(c.z_scale);
    expect_bits(Local_Neuroseg_Score_P(&c.seg, stack.get(), c.z_scale, nullptr), o[0], tag + " weighted sum");
    Stack_Fit_Score fs{};
    fs.n = 10;
    for (int i = 0; i < 10; ++i) {
      fs.options[i] = i;
    }
    // The return value must equal the first requested statistic, so o[1] is checked twice, here
    // and as scores[0].
    expect_bits(Local_Neuroseg_Score_P(&c.seg, stack.get(), c.z_scale, &fs), o[1], tag + " P first");
    for (int i = 0; i < 10; ++i) {
      expect_bits(fs.scores[i], o[1 + i], tag + " P statistic " + std::to_string(i));
    }
    Receptor_Score_Workspace ws;
    Default_Receptor_Score_Workspace(&ws);
    ws.field_func = kernels[c.kernel];
    ws.fs.n = 3;
    ws.fs.options[0] = STACK_FIT_CORRCOEF;
    ws.fs.options[1] = STACK_FIT_LOW_MEAN_SIGNAL;
    ws.fs.options[2] = STACK_FIT_DOT;
    expect_bits(Local_Neuroseg_Score_W(&c.seg, stack.get(), c.z_scale, &ws), o[11], tag + " W");
    for (int i = 0; i < 3; ++i) {
      expect_bits(ws.fs.scores[i], o[11 + i], tag + " W statistic " + std::to_string(ws.fs.options[i]));
    }
    ws.mask = mask.get();
    // Replaces the three statistics requested before with the ten numbered 0 to 9; the kernel
    // chosen above stays in force.
    ws.fs = fs;
    expect_bits(Local_Neuroseg_Score_W(&c.seg, stack.get(), c.z_scale, &ws), o[14], tag + " masked W");
    for (int i = 0; i < 10; ++i) {
      expect_bits(ws.fs.scores[i], o[14 + i], tag + " masked W statistic " + std::to_string(i));
    }
  }
}

}  // namespace
