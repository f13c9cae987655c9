/* libvips on the same work, for bench/peers.sh: the Mitchell shrink of a 24-bit picture held in
 * memory (vips_reduce with VIPS_KERNEL_MITCHELL), the result written to memory, with the
 * operation cache off and THREADS worker threads. libvips has no PCX reader, so its pipeline row is
 * the same shrink from the pixels in memory: no decode at all.
 *   vips_bench THREADS (shrink PPM LABEL WxH | pipeline PPM LABEL WxH) ... */
#include <string.h>
#include <vips/vips.h>

#include "timing.h"

struct Job {
  const unsigned char* rgb;
  int w, h, ow, oh;
};

static int Run(void* arg) {
  const struct Job* j = arg;
  VipsImage* in = vips_image_new_from_memory(j->rgb, (size_t)j->w * (size_t)j->h * 3, j->w, j->h, 3, VIPS_FORMAT_UCHAR);
  if (in == NULL) return 0;
  VipsImage* out = NULL;
  const int failed =
      vips_reduce(in, &out, (double)j->w / j->ow, (double)j->h / j->oh, "kernel", VIPS_KERNEL_MITCHELL, NULL);
  g_object_unref(in);
  if (failed) return 0;
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(out, &size);
  const int ok = pixels != NULL && vips_image_get_width(out) == j->ow && vips_image_get_height(out) == j->oh;
  g_free(pixels);
  g_object_unref(out);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 2 || VIPS_INIT(argv[0])) return 2;
  const int threads = atoi(argv[1]);
  vips_concurrency_set(threads);
  vips_cache_set_max(0);
  char tool[64];
  snprintf(tool, sizeof tool, "libvips-%dt", threads);
  for (int i = 2; i + 3 < argc; i += 4) {
    struct Job j = {0};
    unsigned char* rgb = peers_read_ppm(argv[i + 1], &j.w, &j.h);
    if (rgb == NULL || sscanf(argv[i + 3], "%dx%d", &j.ow, &j.oh) != 2) {
      free(rgb);
      continue;
    }
    j.rgb = rgb;
    char size[64];
    snprintf(size, sizeof size, "%s->%s", argv[i + 2], argv[i + 3]);
    peers_measure(tool, argv[i], size, Run, &j);
    free(rgb);
  }
  vips_shutdown();
  return 0;
}
