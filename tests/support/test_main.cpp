// Test entry point shared by every suite: each test runs in a fresh temporary working directory,
// because several operations write files into the working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class Temp_Dir_Listener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo &) override
  {
    start_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      perror("mkdtemp");
      abort();
    }
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }

  void OnTestEnd(const testing::TestInfo &) override
  {
    std::filesystem::current_path(start_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path start_;
  std::filesystem::path dir_;
};

}  // namespace

// Sanitizer settings live with the tests, so that ctest, a debugger or a direct run all get them:
// allocation failures must reach the library's own out-of-memory paths.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:detect_leaks=1"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new Temp_Dir_Listener);
  return RUN_ALL_TESTS();
}
