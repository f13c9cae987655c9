/* stb_image_resize's Mitchell shrink of a 24-bit picture in memory, for bench/peers.sh.
 *   stb_bench shrink PPM LABEL WxH ... */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#include <string.h>

#include "timing.h"

struct Shrink {
  const unsigned char* in;
  int w, h;
  unsigned char* out;
  int ow, oh;
};

static int RunShrink(void* arg) {
  struct Shrink* s = arg;
  /* A stride of 0 means tightly packed rows, and 3 is the channel count, with no alpha. The linear
     colour space filters the bytes as they are, without sRGB conversion. The result is nonzero on
     success, as peers_measure expects. */
  return stbir_resize_uint8_generic(s->in, s->w, s->h, 0, s->out, s->ow, s->oh, 0, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                                    STBIR_EDGE_REFLECT, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, NULL);
}

int main(int argc, char** argv) {
  for (int i = 1; i + 3 < argc; i += 4) {
    if (strcmp(argv[i], "shrink") != 0) continue;
    struct Shrink s = {0};
    s.in = peers_read_ppm(argv[i + 1], &s.w, &s.h);
    if (s.in == NULL || sscanf(argv[i + 3], "%dx%d", &s.ow, &s.oh) != 2) continue;
    /* Allocated once and reused by every run, so the timing leaves it out; 320x240 needs 230,400
       bytes. */
    s.out = malloc((size_t)s.ow * (size_t)s.oh * 3);
    char size[64];
    snprintf(size, sizeof size, "%s->%s", argv[i + 2], argv[i + 3]);
    peers_measure("stb_image_resize", "shrink", size, RunShrink, &s);
    free(s.out);
    free((void*)s.in);
  }
  return 0;
}
