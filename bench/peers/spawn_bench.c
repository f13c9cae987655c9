/* A whole program run as a user waits for it, for bench/peers.sh: the command is started, its
 * output thrown away, and the time until it has ended taken; CPU is the child's user + system, and
 * the note gives the median of the child's page faults (minor and major).
 *   spawn_bench TOOL OP SIZE -- COMMAND ARGS... */
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "timing.h"

extern char** environ;

static char** command;
static double last_cpu_us;
static double last_faults;

static int Run(void* arg) {
  (void)arg;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawnp(&pid, command[0], &actions, NULL, command, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return 0;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 0;
  last_cpu_us = (double)usage.ru_utime.tv_sec * 1e6 + (double)usage.ru_utime.tv_usec +
                (double)usage.ru_stime.tv_sec * 1e6 + (double)usage.ru_stime.tv_usec;
  last_faults = (double)usage.ru_minflt + (double)usage.ru_majflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
  if (argc < 6 || strcmp(argv[4], "--") != 0) return 2;
  command = argv + 5;
  /* The child's CPU is not this process's: time the runs here and report the children's. */
  const double budget = peers_env("PEERS_BUDGET", 1.0) * 1e6;
  int reps = (int)peers_env("PEERS_MIN_REPS", 11);
  if (!Run(NULL) || !Run(NULL)) {
    printf("%s\t%s\t%s\tFAILED\t-\t-\t0\t-\n", argv[1], argv[2], argv[3]);
    return 0;
  }
  double t0 = peers_now_us(CLOCK_MONOTONIC);
  Run(NULL);
  const double estimate = peers_now_us(CLOCK_MONOTONIC) - t0;
  if (estimate > 0 && budget / estimate > reps) reps = (int)(budget / estimate);
  if (reps > 201) reps = 201;
  double* wall = malloc(sizeof(double) * (size_t)reps);
  double* cpu = malloc(sizeof(double) * (size_t)reps);
  double* faults = malloc(sizeof(double) * (size_t)reps);
  for (int i = 0; i < reps; ++i) {
    const double w = peers_now_us(CLOCK_MONOTONIC);
    Run(NULL);
    wall[i] = peers_now_us(CLOCK_MONOTONIC) - w;
    cpu[i] = last_cpu_us;
    faults[i] = last_faults;
  }
  const double cpu_median = peers_median(cpu, reps);
  const double median = peers_median(wall, reps);
  printf("%s\t%s\t%s\t%.1f\t%.1f\t%.1f\t%d\t%.1f\t%.0f faults\n", argv[1], argv[2], argv[3], median, wall[reps / 10],
         wall[reps * 9 / 10], reps, cpu_median, peers_median(faults, reps));
  return 0;
}
