/* Floors for the commands that read every image of a compressed library:
 * the least work a program must do for them, without any library object.
 *
 *   wzl_floor inflate zlib|libdeflate LIB.wzl        (verify)
 *   wzl_floor convert zlib|libdeflate LIB.wzl        (convert: inflate, level 9)
 *   wzl_floor export  zlib|libdeflate LIB.wzl DIR    (export: inflate, write)
 *
 * Each parses the index file (a 48-byte header with the count at 44, then one
 * int32 position per image) and, for every position above 0, the 16-byte
 * image record there (format code, kind, width, height, offsets and the
 * length of the zlib stream that follows), reads the stream and inflates it
 * into one reused buffer. `convert` then deflates the pixels at level 9 into
 * another reused buffer, on this one core (rows in the order read; a .Data
 * keeps them top row first, which costs the same). `export` writes every picture as
 * DIR/NNNNN.BMP (a bottom-up BMP: 16 bits as BI_BITFIELDS 5-6-5) with its
 * placement file DIR/Placements/NNNNN.BMP.txt, as the export command does;
 * an image without a record gives an empty .BMP file. Prints the number of
 * images and the bytes inflated. */
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static void die(const char* what, const char* path) {
  fprintf(stderr, "wzl_floor: %s %s: %s\n", what, path, strerror(errno));
  exit(2);
}

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static int16_t le16s(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }
static void put16(uint8_t* p, unsigned v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

static void write_file(const char* path, const void* a, size_t na, const void* b, size_t nb) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die("cannot create", path);
  if ((na && write(fd, a, na) != (ssize_t)na) || (nb && write(fd, b, nb) != (ssize_t)nb))
    die("cannot write", path);
  close(fd);
}

static int bits_of(uint8_t code) {
  switch (code) {
    case 3: return 8;
    case 6: return 24;
    case 7: return 32;
    default: return 16;
  }
}

/* BMP headers for a bottom-up picture: 54 bytes, plus three masks at 16 bits
 * and a 256-entry grey table at 8 bits (the size of the real palette). */
static size_t bmp_header(uint8_t* h, int w, int ht, int bits, size_t pixel_bytes) {
  size_t extra = bits == 16 ? 12 : bits == 8 ? 1024 : 0;
  memset(h, 0, 54 + extra);
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, (uint32_t)(54 + extra + pixel_bytes));
  put32(h + 10, (uint32_t)(54 + extra));
  put32(h + 14, 40);
  put32(h + 18, (uint32_t)w);
  put32(h + 22, (uint32_t)ht);
  put16(h + 26, 1);
  put16(h + 28, (unsigned)bits);
  put32(h + 30, bits == 16 ? 3 : 0);
  put32(h + 34, (uint32_t)pixel_bytes);
  if (bits == 16) {
    put32(h + 54, 0xF800);
    put32(h + 58, 0x07E0);
    put32(h + 62, 0x001F);
  } else if (bits == 8) {
    for (int i = 0; i < 256; ++i) h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = (uint8_t)i;
  }
  return 54 + extra;
}

int main(int argc, char** argv) {
  if (argc < 4 || (strcmp(argv[2], "zlib") && strcmp(argv[2], "libdeflate")) ||
      (strcmp(argv[1], "export") == 0) != (argc == 5) ||
      (strcmp(argv[1], "inflate") && strcmp(argv[1], "convert") && strcmp(argv[1], "export"))) {
    fprintf(stderr, "usage: wzl_floor inflate|convert|export zlib|libdeflate LIB.wzl [DIR]\n");
    return 1;
  }
  const int convert = strcmp(argv[1], "convert") == 0, export = argc == 5;
  const int use_zlib = strcmp(argv[2], "zlib") == 0;
  const char* lib = argv[3];
  const char* dir = export ? argv[4] : NULL;

  /* The index file: LIB.wzx beside LIB.wzl. */
  size_t n = strlen(lib);
  char* idx_path = malloc(n + 1);
  memcpy(idx_path, lib, n + 1);
  if (n < 4) die("not a .wzl:", lib);
  memcpy(idx_path + n - 3, "wzx", 3);
  FILE* fi = fopen(idx_path, "rb");
  if (!fi) die("cannot open", idx_path);
  uint8_t ih[48];
  if (fread(ih, 1, 48, fi) != 48) die("short index", idx_path);
  const uint32_t count = le32(ih + 44);
  uint8_t* entries = malloc((size_t)count * 4 + 1);
  if (fread(entries, 4, count, fi) != count) die("short index", idx_path);
  fclose(fi);

  int fd = open(lib, O_RDONLY);
  if (fd < 0) die("cannot open", lib);
  struct stat st;
  fstat(fd, &st);

  size_t in_cap = 1 << 16, out_cap = 1 << 20, z_cap = 1 << 20;
  uint8_t* in = malloc(in_cap);
  uint8_t* out = malloc(out_cap);
  uint8_t* z = malloc(z_cap);
  uint8_t head[54 + 1024];
  struct libdeflate_decompressor* dd = libdeflate_alloc_decompressor();
  struct libdeflate_compressor* dc = libdeflate_alloc_compressor(9);
  char path[4096];
  if (export) {
    snprintf(path, sizeof path, "%s/Placements", dir);
    if (mkdir(dir, 0755) && errno != EEXIST) die("cannot create", dir);
    if (mkdir(path, 0755) && errno != EEXIST) die("cannot create", path);
  }

  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t pos = (int32_t)le32(entries + 4 * (size_t)i);
    uint8_t rec[16] = {0};
    size_t raw = 0;
    int w = 0, h = 0, bits = 16;
    if (pos > 0 && pos + 16 <= st.st_size && pread(fd, rec, 16, pos) == 16) {
      const uint32_t len = le32(rec + 12);
      w = le16s(rec + 4);
      h = le16s(rec + 6);
      bits = bits_of(rec[0]);
      raw = (size_t)((w * bits + 31) / 32 * 4) * (size_t)(h > 0 ? h : 0);
      if (len > 0 && raw > 0) {
        if (len > in_cap) in = realloc(in, in_cap = len);
        if (raw > out_cap) out = realloc(out, out_cap = raw);
        if (pread(fd, in, len, pos + 16) != (ssize_t)len) die("short record in", lib);
        if (use_zlib) {
          uLongf got = (uLongf)raw;
          if (uncompress(out, &got, in, len) != Z_OK) die("damaged stream in", lib);
        } else {
          size_t got = 0;
          if (libdeflate_zlib_decompress(dd, in, len, out, raw, &got) != LIBDEFLATE_SUCCESS)
            die("damaged stream in", lib);
        }
        total += raw;
        if (convert) {
          if (use_zlib) {
            uLongf zl = compressBound((uLong)raw);
            if (zl > z_cap) z = realloc(z, z_cap = zl);
            if (compress2(z, &zl, out, (uLong)raw, 9) != Z_OK) die("deflate failed for", lib);
          } else {
            size_t zl = libdeflate_zlib_compress_bound(dc, raw);
            if (zl > z_cap) z = realloc(z, z_cap = zl);
            if (!libdeflate_zlib_compress(dc, out, raw, z, zl)) die("deflate failed for", lib);
          }
        }
      } else {
        raw = 0;
      }
    }
    if (export) {
      snprintf(path, sizeof path, "%s/%05u.BMP", dir, i);
      if (raw)
        write_file(path, head, bmp_header(head, w, h, bits, raw), out, raw);
      else
        write_file(path, NULL, 0, NULL, 0);
      char text[64];
      const int tl = snprintf(text, sizeof text, "%d\r\n%d\r\n%d\r\n", le16s(rec + 8),
                              le16s(rec + 10), rec[1] == 9 ? 1 : 0);
      snprintf(path, sizeof path, "%s/Placements/%05u.BMP.txt", dir, i);
      write_file(path, text, (size_t)tl, NULL, 0);
    }
  }
  close(fd);
  libdeflate_free_decompressor(dd);
  libdeflate_free_compressor(dc);
  printf("%u images, %llu bytes inflated\n", count, (unsigned long long)total);
  return 0;
}
