/* ImageMagick's MagickCore on the same work, for bench/peers.sh: PCX decode from memory, Mitchell
 * shrink of a 24-bit picture, and the two together.
 *   magick_bench THREADS (decode PCX LABEL - | shrink PPM LABEL WxH | pipeline PCX LABEL WxH) ... */
#if __has_include(<MagickCore/MagickCore.h>)
#include <MagickCore/MagickCore.h>
#define RESIZE(image, w, h, e) ResizeImage(image, w, h, MitchellFilter, e)
#else
#include <magick/MagickCore.h>
/* This header's ResizeImage takes a blur factor before the exception argument; 1.0 leaves the
   filter's own width unchanged, so both variants ask for the same Mitchell resize. */
#define RESIZE(image, w, h, e) ResizeImage(image, w, h, MitchellFilter, 1.0, e)
#endif
#include <string.h>

#include "timing.h"

/* One measurement's input. Decode and pipeline fill blob, size and magick; shrink fills source
   instead. The unused pointers stay NULL from main's {0}, which lets one cleanup serve every
   operation. */
struct Job {
  const unsigned char* blob;
  size_t size;
  const char* magick; /* "PCX" */
  Image* source;      /* shrink: the picture in memory */
  size_t ow, oh;
};

static Image* Decode(struct Job* j) {
  ExceptionInfo* e = AcquireExceptionInfo();
  ImageInfo* info = AcquireImageInfo();
  /* A blob has no file name whose extension could give the format, so it is named here. */
  strcpy(info->magick, j->magick);
  Image* image = BlobToImage(info, j->blob, j->size, e);
  DestroyImageInfo(info);
  DestroyExceptionInfo(e);
  return image;
}

/* Returns 1 on success, as peers_measure expects. Freeing the image is part of the timed run. */
static int RunDecode(void* arg) {
  Image* image = Decode(arg);
  if (image == NULL) return 0;
  DestroyImage(image);
  return 1;
}

static int RunShrink(void* arg) {
  struct Job* j = arg;
  ExceptionInfo* e = AcquireExceptionInfo();
  Image* small = RESIZE(j->source, j->ow, j->oh, e);
  DestroyExceptionInfo(e);
  if (small == NULL) return 0;
  DestroyImage(small);
  return 1;
}

/* Decodes the blob afresh on each run, so the time covers both steps, unlike RunShrink, which
   reuses one picture held in memory. */
static int RunPipeline(void* arg) {
  struct Job* j = arg;
  Image* image = Decode(j);
  if (image == NULL) return 0;
  ExceptionInfo* e = AcquireExceptionInfo();
  Image* small = RESIZE(image, j->ow, j->oh, e);
  DestroyExceptionInfo(e);
  DestroyImage(image);
  if (small == NULL) return 0;
  DestroyImage(small);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  MagickCoreGenesis(argv[0], MagickFalse);
  SetMagickResourceLimit(ThreadResource, (MagickSizeType)atoi(argv[1]));
  char tool[64];
  snprintf(tool, sizeof tool, "magickcore-%st", argv[1]);
  /* Each job takes four arguments, and an incomplete last group is ignored. Decode has no target
     size, so its fourth argument is only a placeholder. */
  for (int i = 2; i + 3 < argc; i += 4) {
    const char* op = argv[i];
    struct Job j = {0};
    char size[64];
    if (strcmp(op, "shrink") == 0) {
      int w = 0, h = 0;
      unsigned char* rgb = peers_read_ppm(argv[i + 1], &w, &h);
      if (rgb == NULL) continue;
      ExceptionInfo* e = AcquireExceptionInfo();
      /* The image gets its own copy of the pixels, so rgb can be freed before the timing starts. */
      j.source = ConstituteImage((size_t)w, (size_t)h, "RGB", CharPixel, rgb, e);
      DestroyExceptionInfo(e);
      free(rgb);
    } else {
      j.blob = peers_slurp(argv[i + 1], &j.size);
      j.magick = "PCX";
    }
    if (strcmp(op, "decode") == 0) {
      snprintf(size, sizeof size, "%s", argv[i + 2]);
      peers_measure(tool, op, size, RunDecode, &j);
    } else {
      if (sscanf(argv[i + 3], "%zux%zu", &j.ow, &j.oh) != 2) continue;
      snprintf(size, sizeof size, "%s->%s", argv[i + 2], argv[i + 3]);
      peers_measure(tool, op, size, strcmp(op, "shrink") == 0 ? RunShrink : RunPipeline, &j);
    }
    if (j.source != NULL) DestroyImage(j.source);
    free((void*)j.blob);
  }
  MagickCoreTerminus();
  return 0;
}
