/* Floor for importing a folder of BMP files: read each NNNNN.bmp of DIR
 * (numbered from 0 until one is missing) and deflate its pixel bytes at
 * level 9 into one reused buffer, on this one core. Writes nothing.
 *
 *   bmp_floor zlib|libdeflate DIR
 *
 * Prints the number of pictures, the pixel bytes and the bytes they packed to. */
#include <errno.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "zlib") && strcmp(argv[1], "libdeflate"))) {
    fprintf(stderr, "usage: bmp_floor zlib|libdeflate DIR\n");
    return 1;
  }
  const int use_zlib = strcmp(argv[1], "zlib") == 0;
  struct libdeflate_compressor* dc = libdeflate_alloc_compressor(9);
  size_t file_cap = 1 << 20, z_cap = 1 << 20;
  uint8_t* file = malloc(file_cap);
  uint8_t* z = malloc(z_cap);
  uint64_t pixels = 0, packed = 0;
  unsigned count = 0;
  char path[4096];
  for (;; ++count) {
    snprintf(path, sizeof path, "%s/%05u.bmp", argv[2], count);
    FILE* f = fopen(path, "rb");
    if (!f) break;
    size_t got = 0, n;
    while ((n = fread(file + got, 1, file_cap - got, f)) > 0) {
      got += n;
      if (got == file_cap) file = realloc(file, file_cap *= 2);
    }
    fclose(f);
    if (got < 54 || file[0] != 'B' || file[1] != 'M') {
      fprintf(stderr, "bmp_floor: %s is not a BMP file\n", path);
      return 2;
    }
    const size_t off = le32(file + 10);
    if (off > got) {
      fprintf(stderr, "bmp_floor: %s is cut short\n", path);
      return 2;
    }
    const size_t raw = got - off;
    if (use_zlib) {
      uLongf zl = compressBound((uLong)raw);
      if (zl > z_cap) z = realloc(z, z_cap = zl);
      if (compress2(z, &zl, file + off, (uLong)raw, 9) != Z_OK) return 2;
      packed += zl;
    } else {
      size_t zl = libdeflate_zlib_compress_bound(dc, raw);
      if (zl > z_cap) z = realloc(z, z_cap = zl);
      zl = libdeflate_zlib_compress(dc, file + off, raw, z, zl);
      if (!zl) return 2;
      packed += zl;
    }
    pixels += raw;
  }
  libdeflate_free_compressor(dc);
  if (count == 0) {
    fprintf(stderr, "bmp_floor: no %s/00000.bmp\n", argv[2]);
    return 2;
  }
  printf("%u pictures, %llu pixel bytes, %llu packed\n", count, (unsigned long long)pixels,
         (unsigned long long)packed);
  return 0;
}
