/*
 * Carries one function call through a text file: initpipeout and pipeout store and write it,
 * initpipein and pipein read it back and run it. Both directions share pipe_record, so an init
 * call has to come before pipein or pipeout. loadpipe splits the interface text into a name and
 * arguments, and funcall picks the stack reader by that name.
 */
#include "vq_pipe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_string.h"

namespace {

Pipe pipe_record;

[[noreturn]] void end_with(const char *message) noexcept
{
  puts(message);
  exit(1);
}

const char *pipe_path() noexcept
{
  const char *path = getenv("VQ_PIPE");
  if (path == nullptr) {
    end_with("No pipe defined");
  }
  return path;
}

constexpr size_t max_line = 99;  // characters of a pipe-file line, its line end included
constexpr int max_arguments = 9;

}  // namespace

extern "C" void initpipein(void) noexcept
{
  FILE *fp = fopen(pipe_path(), "r");
  if (fp == nullptr) {
    end_with("Piping error");
  }
  // One character beyond the limit plus the terminator, so an overlong line shows up with length
  // 100 instead of being split unnoticed. Accepted lines have at most 99 characters, which is why
  // copying a value into interface[100] below cannot overflow.
  char line[max_line + 2];
  int accepted = 0;
  while (fgets(line, sizeof line, fp) != nullptr) {
    const size_t length = strlen(line);
    if (length > max_line) {
      fclose(fp);
      end_with("Invalid pipe file");
    }
    char *value = strchr(line, '=');
    if (value != nullptr) {
      *value++ = '\0';
      strtrim(value);
    }
    strtrim(line);
    if (value != nullptr && strcmp(line, "language") == 0) {
      if (strcmp(value, "c") != 0) {
        printf("Invalid pipe: language=%s\n", value);
        fclose(fp);
        exit(1);
      }
      strcpy(pipe_record.language, value);
      ++accepted;
    } else if (value != nullptr && strcmp(line, "interface") == 0) {
      strcpy(pipe_record.interface, value);
      ++accepted;
    } else {
      printf("Invalid variable: %s\n", line);
    }
  }
  fclose(fp);
  if (accepted != 2) {
    end_with("Invalid pipe file");
  }
}

extern "C" void initpipeout(char *language, char *interface) noexcept
{
  if (strlen(language) >= sizeof pipe_record.language || strlen(interface) >= sizeof pipe_record.interface) {
    end_with("Piping error");
  }
  strcpy(pipe_record.language, language);
  strcpy(pipe_record.interface, interface);
}

extern "C" void *pipein(void) noexcept { return loadpipe(&pipe_record); }

extern "C" void pipeout(void) noexcept { writepipe(&pipe_record); }

extern "C" void *loadpipe(Pipe *p) noexcept
{
  if (strcmp(p->language, "c") != 0) {
    printf("Wrong pipe language.");
  }
  char buffer[sizeof p->interface];
  memcpy(buffer, p->interface, sizeof buffer);
  buffer[sizeof buffer - 1] = '\0';

  // One slot more than the argument limit, all null at first, so the list still ends in null with
  // nine arguments.
  char *param[max_arguments + 1] = {};
  char *field = strchr(buffer, ';');
  if (field != nullptr) {
    *field++ = '\0';
  }
  // For "Read_Stack_Planes;/data/img;x;4;1" param[0] to param[3] become /data/img, x, 4 and 1.
  // Fields after the ninth are dropped.
  for (int i = 0; field != nullptr && i < max_arguments; ++i) {
    param[i] = field;
    field = strchr(field, ';');
    if (field != nullptr) {
      *field++ = '\0';
    }
  }
  strtrim(buffer);
  return funcall(buffer, param);
}

extern "C" void writepipe(Pipe *p) noexcept
{
  FILE *fp = fopen(pipe_path(), "w");
  if (fp == nullptr) {
    end_with("Piping error");
  }
  fprintf(fp, "language=%s\n", p->language);
  fprintf(fp, "interface=%s\n", p->interface);
  fclose(fp);
}

extern "C" void *funcall(char *fun, char **param) noexcept
{
  // Counting stops at the first null or at four, the largest number of arguments a branch below
  // asks for.
  int n = 0;
  while (n < 4 && param[n] != nullptr) {
    ++n;
  }
  if (strcmp(fun, "Read_Stack") == 0 && n >= 1) {
    return Read_Stack(param[0]);
  }
  if (strcmp(fun, "Read_Stack_Planes") == 0 && n >= 4) {
    File_Bundle bundle;
    bundle.prefix = param[0];
    bundle.num_width = atoi(param[2]);
    bundle.first_num = atoi(param[3]);
    return Read_Stack_Planes(&bundle);
  }
  return nullptr;
}
