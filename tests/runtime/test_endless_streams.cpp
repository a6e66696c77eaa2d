// The text-matrix and CSV loaders on a stream that never ends (a pipe fed as `yes '1 2 3 4 5 6 7 8'`
// feeds one): they keep every value until memory runs out, and must then refuse the stream as a
// file that cannot be read, not end the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "input_kinds.hpp"
#include "vq_darray.h"
#include "vq_iarray.h"

namespace {

// A pipe whose writer repeats `line` until the reader closes it; the path opens its reading end.
class Endless_Pipe {
 public:
  explicit Endless_Pipe(const std::string &line)
  {
    int fds[2];
    if (pipe(fds) != 0) {
      abort();
    }
    writer_ = fork();
    if (writer_ == 0) {
      close(fds[0]);
      std::string block;
      while (block.size() < 65536) {
        block += line;
      }
      while (write(fds[1], block.data(), block.size()) > 0) {
      }
      _exit(0);
    }
    close(fds[1]);
    fd_ = fds[0];
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~Endless_Pipe()
  {
    close(fd_);
    kill(writer_, SIGKILL);
    waitpid(writer_, nullptr, 0);
  }
  Endless_Pipe(const Endless_Pipe &) = delete;
  Endless_Pipe &operator=(const Endless_Pipe &) = delete;
  const char *path() const { return path_.c_str(); }

 private:
  int fd_ = -1;
  pid_t writer_ = -1;
  std::string path_;
};

using Loader = std::function<std::string(const char *)>;

template <typename T>
Loader loader(T *(*load)(const char *, T *, int *, int *))
{
  return [load](const char *path) {
    int m = -1, n = -1;
    T *d = load(path, nullptr, &m, &n);
    free(d);
    return std::string(d == nullptr ? "null" : "array") + " " + std::to_string(m) + "x" + std::to_string(n);
  };
}

TEST(EndlessStream, LoadersRefuseItWhenMemoryRunsOut)
{
  const struct {
    const char *name;
    Loader load;
  } loaders[] = {
      {"darray_load_matrix", loader<double>(darray_load_matrix)},
      {"darray_load_csv", loader<double>(darray_load_csv)},
      {"iarray_load_matrix", loader<int>(iarray_load_matrix)},
  };
  for (const auto &l : loaders) {
    SCOPED_TRACE(l.name);
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          vq_test::limit_address_space(size_t{96} << 20);
          Endless_Pipe yes("1 2 3 4 5 6 7 8\n");
          return l.load(yes.path());
        },
        120, std::numeric_limits<size_t>::max());
    ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics;
    EXPECT_EQ("null 0x0", run.output);
    EXPECT_NE(std::string::npos, run.diagnostics.find("Unable to read the file /proc/self/fd/")) << run.diagnostics;
  }
}

}  // namespace
