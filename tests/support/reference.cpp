/*
 * Runs a Python script as a child process and waits for its exit status, and moves whole files to
 * and from memory as raw bytes.
 */
#include "reference.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vq_test {

int run_python(const std::string &script, const std::vector<std::string> &args)
{
  std::vector<std::string> argv_s = {VQ_PYTHON, std::string(VQ_TEST_SOURCE_DIR) + "/" + script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // Holds pointers into argv_s, which must stay unchanged until execv.
  std::vector<char *> argv;
  for (auto &s : argv_s) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Leaves without the parent's exit handlers; a failed execv is therefore reported as status
    // 127, not -1.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
    // A child ended by a signal also gives -1.
    return -1;
  }
  return WEXITSTATUS(status);
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string &path, const void *data, size_t size)
{
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace vq_test
