/* The timing rule every C harness of bench/peers.sh follows: two warm-up runs (the second sizes
 * the count), about PEERS_BUDGET seconds of repetitions, at least PEERS_MIN_REPS and at most
 * 2001, then one line: tool op size median_us p10_us p90_us reps cpu_median_us. */
#ifndef VANTOREL_PEERS_TIMING_H
#define VANTOREL_PEERS_TIMING_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static inline double peers_now_us(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static inline int peers_compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static inline double peers_median(double* v, int n) {
  qsort(v, (size_t)n, sizeof *v, peers_compare);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static inline double peers_env(const char* name, double fallback) {
  const char* s = getenv(name);
  return s != NULL && *s != '\0' ? atof(s) : fallback;
}

/* Runs fn(arg) as the rule says and prints the line; fn returns nonzero on success. */
static inline void peers_measure(const char* tool, const char* op, const char* size, int (*fn)(void*), void* arg) {
  const double budget = peers_env("PEERS_BUDGET", 1.0) * 1e6;
  const int min_reps = (int)peers_env("PEERS_MIN_REPS", 11);
  if (!fn(arg)) {
    printf("%s\t%s\t%s\tFAILED\t-\t-\t0\t-\n", tool, op, size);
    fflush(stdout);
    return;
  }
  double t0 = peers_now_us(CLOCK_MONOTONIC);
  fn(arg);
  const double estimate = peers_now_us(CLOCK_MONOTONIC) - t0;
  int reps = estimate > 0 ? (int)(budget / estimate) : 2001;
  if (reps < min_reps) reps = min_reps;
  if (reps > 2001) reps = 2001;
  double* wall = malloc(sizeof(double) * (size_t)reps);
  double* cpu = malloc(sizeof(double) * (size_t)reps);
  for (int i = 0; i < reps; ++i) {
    const double w = peers_now_us(CLOCK_MONOTONIC), c = peers_now_us(CLOCK_PROCESS_CPUTIME_ID);
    fn(arg);
    wall[i] = peers_now_us(CLOCK_MONOTONIC) - w;
    cpu[i] = peers_now_us(CLOCK_PROCESS_CPUTIME_ID) - c;
  }
  const double cpu_median = peers_median(cpu, reps);
  const double median = peers_median(wall, reps);
  printf("%s\t%s\t%s\t%.1f\t%.1f\t%.1f\t%d\t%.1f\n", tool, op, size, median, wall[reps / 10], wall[reps * 9 / 10], reps,
         cpu_median);
  fflush(stdout);
  free(wall);
  free(cpu);
}

/* The whole file, or NULL. */
static inline unsigned char* peers_slurp(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc((size_t)n + 1);
  *size = fread(data, 1, (size_t)n, f);
  fclose(f);
  return data;
}

/* A binary PPM (P6, maxval 255): its pixels, red, green, blue. */
static inline unsigned char* peers_read_ppm(const char* path, int* width, int* height) {
  size_t size = 0;
  unsigned char* file = peers_slurp(path, &size);
  int maxval = 0, header = 0;
  if (file == NULL || sscanf((const char*)file, "P6 %d %d %d%n", width, height, &maxval, &header) != 3 ||
      maxval != 255 || size < (size_t)header + 1 + (size_t)*width * (size_t)*height * 3) {
    free(file);
    return NULL;
  }
  unsigned char* pixels = malloc((size_t)*width * (size_t)*height * 3);
  for (size_t i = 0; i < (size_t)*width * (size_t)*height * 3; ++i) pixels[i] = file[(size_t)header + 1 + i];
  free(file);
  return pixels;
}

#endif
