/* A folder of pictures handled one process per file, as a file manager makes thumbnails, for
 * bench/peers.sh: for every line "IN OUT" of LIST the command is started with {in} and {out} in its
 * arguments replaced, its output thrown away, and waited for; the time of the whole folder is
 * taken, and CPU is the children's user + system. The folder is run as often as about
 * PEERS_BUDGET seconds allow, at least once and at most 5 times, after one warm-up run.
 *   folder_bench TOOL OP SIZE LIST -- COMMAND ARGS...
 * Prints: tool op size median_us p10_us p90_us reps cpu_median_us note. */
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "timing.h"

extern char** environ;

enum { kMaxFiles = 10000, kMaxArgs = 64 };

static char* inputs[kMaxFiles];
static char* outputs[kMaxFiles];
static int files;

/* Runs the command on one file; returns its CPU time in microseconds, or -1 when it failed. */
static double RunOne(char** command, int argc, int file) {
  char* args[kMaxArgs + 1];
  for (int i = 0; i < argc; ++i) {
    args[i] = strcmp(command[i], "{in}") == 0    ? inputs[file]
              : strcmp(command[i], "{out}") == 0 ? outputs[file]
                                                 : command[i];
  }
  args[argc] = NULL;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawnp(&pid, args[0], &actions, NULL, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (double)usage.ru_utime.tv_sec * 1e6 + (double)usage.ru_utime.tv_usec + (double)usage.ru_stime.tv_sec * 1e6 +
         (double)usage.ru_stime.tv_usec;
}

/* The whole folder once: its CPU time, or -1 when a file failed. */
static double RunFolder(char** command, int argc) {
  double cpu = 0;
  for (int f = 0; f < files; ++f) {
    const double c = RunOne(command, argc, f);
    if (c < 0) return -1;
    cpu += c;
  }
  return cpu;
}

int main(int argc, char** argv) {
  if (argc < 7 || strcmp(argv[5], "--") != 0 || argc - 6 > kMaxArgs) return 2;
  char** command = argv + 6;
  const int commandArgs = argc - 6;
  FILE* list = fopen(argv[4], "r");
  if (list == NULL) return 2;
  char in[4096], out[4096];
  while (files < kMaxFiles && fscanf(list, "%4095s %4095s", in, out) == 2) {
    inputs[files] = strdup(in);
    outputs[files] = strdup(out);
    ++files;
  }
  fclose(list);
  const double t0 = peers_now_us(CLOCK_MONOTONIC);
  if (files == 0 || RunFolder(command, commandArgs) < 0) {
    printf("%s\t%s\t%s\tFAILED\t-\t-\t0\t-\n", argv[1], argv[2], argv[3]);
    return 0;
  }
  const double estimate = peers_now_us(CLOCK_MONOTONIC) - t0;
  const double budget = peers_env("PEERS_BUDGET", 1.0) * 1e6;
  int reps = estimate > 0 ? (int)(budget / estimate) : 5;
  if (reps < 1) reps = 1;
  if (reps > 5) reps = 5;
  double wall[5], cpu[5];
  for (int i = 0; i < reps; ++i) {
    const double w = peers_now_us(CLOCK_MONOTONIC);
    cpu[i] = RunFolder(command, commandArgs);
    wall[i] = peers_now_us(CLOCK_MONOTONIC) - w;
    if (cpu[i] < 0) {
      printf("%s\t%s\t%s\tFAILED\t-\t-\t0\t-\n", argv[1], argv[2], argv[3]);
      return 0;
    }
  }
  const double cpu_median = peers_median(cpu, reps);
  const double median = peers_median(wall, reps);
  printf("%s\t%s\t%s\t%.1f\t%.1f\t%.1f\t%d\t%.1f\t%d files, %.0f us a file\n", argv[1], argv[2], argv[3], median,
         wall[reps / 10], wall[reps * 9 / 10], reps, cpu_median, files, median / files);
  fflush(stdout);
  return 0;
}
