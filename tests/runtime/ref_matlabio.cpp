// MAT-file reading against scipy.io.loadmat(mat_dtype=True), and against Octave writing a file now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_matlabio.h"

namespace {

std::string mat_path(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/mat/" + name; }

// Returns the first n bytes of the array read from the file, where n is the size of the reference,
// so the array must hold at least that many. The bytes are copied out before the Matlab_Array is
// killed. A null array gives an empty string.
std::string data_of(const char *path, size_t n)
{
  Matlab_Array *mr = New_Matlab_Array();
  EXPECT_EQ(0, mr_read(path, mr)) << path;
  std::string bytes = mr->array != nullptr ? std::string(static_cast<const char *>(mr->array), n) : std::string();
  Kill_Matlab_Array(mr);
  return bytes;
}

TEST(MatFileReference, ElementsAsScipyConvertsThem)
{
  const char *const files[] = {
    "scipy-double-2x3-A.mat",     "scipy-single-3x2.mat",       "scipy-uint8-1x3-small-data.mat",
    "scipy-uint16-2x1-small-data.mat", "scipy-int32-3x10-voxels.mat", "scipy-uint16-10x20.mat",
    "octave-double-2x3-v6.mat",   "octave-uint16-2x2-v6.mat",   "double-stored-as-uint8.mat",
    "double-stored-as-int16.mat", "uint16-stored-as-uint8.mat", "int32-stored-as-int16.mat",
    "complex-double-1x2.mat",     "two-variables.mat"};
  std::vector<std::string> args = {"."};
  for (const char *file : files) {
    args.push_back(mat_path(file));
  }
  ASSERT_EQ(0, vq_test::run_python("runtime/ref_matlabio.py", args));
  for (const char *file : files) {
    SCOPED_TRACE(file);
    const std::string expected = vq_test::read_file(std::string(file) + ".bin");
    // An empty reference would equal the empty string that data_of returns for a null array, so it
    // is ruled out first.
    ASSERT_FALSE(expected.empty());
    // The comparison is of raw bytes, so the element type and the storage order must match as well
    // as the values.
    EXPECT_EQ(expected, data_of(mat_path(file).c_str(), expected.size()));
  }
}

TEST(MatFileReference, OctaveVersion6FileWrittenNow)
{
  if (system("command -v octave-cli > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "octave-cli is not installed";
  }
  // One Octave run writes each matrix twice, as a MAT file and as bare elements in column order. A
  // is 3 x 4 doubles from -2 to 6.25, 96 bytes. U is 4 x 3 uint16 up to 55000, 24 bytes, with
  // values above 32767 that a signed 16-bit reading would turn negative.
  const char *script =
      "octave-cli --no-gui --quiet --eval '"
      "A = reshape((0:11) * 0.75 - 2, 3, 4); U = uint16(reshape(0:5:55, 4, 3) * 1000); "
      "save(\"-v6\", \"a.mat\", \"A\"); save(\"-v6\", \"u.mat\", \"U\"); "
      "f = fopen(\"a.bin\", \"w\"); fwrite(f, A, \"double\"); fclose(f); "
      "f = fopen(\"u.bin\", \"w\"); fwrite(f, U, \"uint16\"); fclose(f);' > /dev/null 2>&1";
  system(script);
  for (const char *name : {"a", "u"}) {
    const std::string expected = vq_test::read_file(std::string(name) + ".bin");
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(expected, data_of((std::string(name) + ".mat").c_str(), expected.size())) << name;
  }
}

}  // namespace
