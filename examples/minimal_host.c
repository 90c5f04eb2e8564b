/* A minimal host of K32PSP.fio: loads the module by path, asks for the file's
 * record, reads the full image and every layer, writes each delivered bitmap
 * as a binary PGM of its line bytes (one row per line), asks for the layer
 * properties (kFioAction 27, beyond the contract), releases everything.
 *
 *   minimal_host MODULE FILE OUTDIR
 *
 * Prints the record's main fields, each layer, each layer's and composite's
 * properties and the results of the reads.
 * Exit 0 when the module gave a record, 1 when it refused the file, 2 on
 * wrong usage, 3 when the module or the file cannot be opened. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "k32psp_win32.h" /* the Windows calls (on Linux, the stand-in library) */
#include "k32psp_fio.h"

/* One bitmap being received: its lines, one after the other. */
typedef struct {
  const char* outDir;
  char prefix[32];      /* "image" or "layer-NN" */
  unsigned planeKind;
  unsigned lineBytes;
  int rows;
  unsigned char* pixels; /* rows * lineBytes bytes */
  int written;
} Bitmap;

static FioFileData g_data; /* a copy of the record, read while it is locked */
static Bitmap g_bitmap;

/* Writes the bitmap being received and starts an empty one. */
static void Flush(void) {
  if (g_bitmap.rows > 0 && g_bitmap.lineBytes > 0) {
    char path[1024];
    FILE* f;
    sprintf(path, "%.900s/%s-%08x.pgm", g_bitmap.outDir, g_bitmap.prefix, g_bitmap.planeKind);
    f = fopen(path, "wb");
    if (f) {
      fprintf(f, "P5\n%u %d\n255\n", g_bitmap.lineBytes, g_bitmap.rows);
      fwrite(g_bitmap.pixels, g_bitmap.lineBytes, (size_t)g_bitmap.rows, f);
      fclose(f);
      g_bitmap.written++;
    }
  }
  free(g_bitmap.pixels);
  g_bitmap.pixels = NULL;
  g_bitmap.rows = 0;
}

/* Appends one line; row 0 or another plane kind starts the next bitmap. */
static int AddLine(unsigned planeKind, int row, const void* line, unsigned length) {
  unsigned char* grown;
  if (row == 0 || planeKind != g_bitmap.planeKind || length != g_bitmap.lineBytes) Flush();
  g_bitmap.planeKind = planeKind;
  g_bitmap.lineBytes = length;
  grown = (unsigned char*)realloc(g_bitmap.pixels, (size_t)(g_bitmap.rows + 1) * length);
  if (!grown) return 0; /* below 1: the module ends this bitmap */
  g_bitmap.pixels = grown;
  memcpy(g_bitmap.pixels + (size_t)g_bitmap.rows * length, line, length);
  g_bitmap.rows++;
  return 1;
}

/* Image lines carry no length: it follows from the record's depth (masks are
 * 8 bits), and is never more than the line buffer holds. */
static FioI32 FIOCALL OnLine(void* params, FioU32 zero, FioI32 row, FioI32 width, FioU32 one,
                             void** buffers, FioU32 flags, FioI32 minusOne, FioU32 planeKind) {
  unsigned bits = planeKind == FIO_PLANE_IMAGE ? g_data.image.bitsPerPixel : 8;
  unsigned length = bits == 1 ? ((unsigned)width + 31) / 32 * 4
                  : bits == 24 ? 3u * (unsigned)width : (unsigned)width;
  SIZE_T size = GlobalSize(buffers[0]);
  if (size < length) length = (unsigned)size;
  return AddLine(planeKind, row, buffers[0], length);
}

static FioI32 FIOCALL OnLayer(FioU32 event, void* data, FioU32 context, FioU32 zero) {
  if (event == FIO_LAYER_BEGIN) {
    const FioLayerDesc* desc = (const FioLayerDesc*)data;
    const FioLayerExtra* extra = desc->extra;
    Flush();
    sprintf(g_bitmap.prefix, "layer-%02d", (int)desc->layerIndex);
    printf("layer %d \"%s\" at %d,%d %dx%d type %u opacity %u%s\n", (int)desc->layerIndex,
           extra && extra->name ? extra->name : "", (int)desc->left, (int)desc->top,
           (int)desc->width, (int)desc->height, (unsigned)desc->imageType,
           extra ? (unsigned)extra->opacity : 0u, extra && extra->hidden ? " hidden" : "");
  } else if (event == FIO_LAYER_LINE) {
    const FioLineDesc* line = (const FioLineDesc*)data;
    return AddLine(line->planeKind, line->row, line->buffers[0], line->bytesPerLine);
  } else if (event == FIO_LAYER_END) {
    Flush();
  } else if (event == FIO_LAYER_PROPERTIES) {
    /* Blend mode, mask placement, groups: what action 26 does not pass on. */
    const FioLayerProperties* p = (const FioLayerProperties*)data;
    printf("properties layer %d type %u blend %u opacity %u flags %u protected %u link %u "
           "maskLinked %u maskDisabled %u invert %u ranges %u/%u image %d,%d %dx%d "
           "mask %d,%d %dx%d saved %d,%d %dx%d group %d holds %u linked %u\n",
           (int)p->layerIndex, p->layerType, p->blendMode, p->opacity, p->flags,
           p->transparencyProtected, p->linkGroup, p->maskLinked, p->maskDisabled,
           p->invertMaskOnBlend, p->blendRangesSet, p->blendRangeCount, (int)p->imageLeft,
           (int)p->imageTop, (int)p->imageWidth, (int)p->imageHeight, (int)p->maskLeft,
           (int)p->maskTop, (int)p->maskWidth, (int)p->maskHeight, (int)p->savedMaskLeft,
           (int)p->savedMaskTop, (int)p->savedMaskWidth, (int)p->savedMaskHeight,
           (int)p->groupIndex, (unsigned)p->groupLayerCount, p->groupLinked);
  } else if (event == FIO_COMPOSITE_PROPERTIES) {
    const FioCompositeProperties* c = (const FioCompositeProperties*)data;
    printf("properties composite %d type %u %dx%d depth %u compression %u image %u "
           "thumbnail %u\n",
           (int)c->compositeIndex, c->compositeType, (int)c->width, (int)c->height, c->bitDepth,
           c->compression, (unsigned)c->isImage, (unsigned)c->isThumbnail);
  }
  return 1;
}

/* An entry point by name, cast by the caller to its type from k32psp_fio.h. */
static void* Entry(HMODULE module, const char* name) {
  return (void*)GetProcAddress(module, name);
}

/* What the host owns of a record: its palettes, its attachment list with
 * every entry's data block, and the record itself. */
static void ReleaseRecord(FioHGlobal record) {
  if (g_data.image.palette) DeleteObject(g_data.image.palette);
  if (g_data.thumbnail.palette) DeleteObject(g_data.thumbnail.palette);
  if (g_data.attachments) {
    unsigned char* list = (unsigned char*)GlobalLock(g_data.attachments);
    if (list) {
      FioAttachmentListHead head;
      FioU32 i;
      memcpy(&head, list, sizeof head);
      for (i = 0; i < head.count; i++) {
        FioAttachmentEntry entry;
        memcpy(&entry, list + sizeof head + i * sizeof entry, sizeof entry);
        if (entry.data) GlobalFree(entry.data);
      }
      GlobalUnlock(g_data.attachments);
    }
    GlobalFree(g_data.attachments);
  }
  GlobalFree(record);
}

/* Copies the record: kFioFileRead and kFioAction update it (maskCount). */
static void CopyRecord(FioHGlobal record) {
  void* data = GlobalLock(record);
  memcpy(&g_data, data, sizeof g_data);
  GlobalUnlock(record);
}

int main(int argc, char** argv) {
  HMODULE module;
  FioGetFileDataProc getFileData;
  FioFileReadProc fileRead;
  FioActionProc action;
  FioHFile file;
  FioHGlobal record;
  FioReadParams params;
  int imageResult, layersResult, propertiesResult;

  if (argc != 4) {
    fprintf(stderr, "usage: minimal_host MODULE FILE OUTDIR\n");
    return 2;
  }
  g_bitmap.outDir = argv[3];
  module = LoadLibraryA(argv[1]);
  if (!module) return fprintf(stderr, "cannot load %s\n", argv[1]), 3;
  getFileData = (FioGetFileDataProc)Entry(module, FIO_NAME_GET_FILE_DATA);
  fileRead = (FioFileReadProc)Entry(module, FIO_NAME_FILE_READ);
  action = (FioActionProc)Entry(module, FIO_NAME_ACTION);
  if (!getFileData || !fileRead || !action) return fprintf(stderr, "not a module\n"), 3;

  /* 1. The record, from a handle opened for reading (the host closes it). */
  file = _lopen(argv[2], OF_READ);
  if (file == HFILE_ERROR) return fprintf(stderr, "cannot open %s\n", argv[2]), 3;
  record = getFileData(file, argv[2], 0, 0);
  if (record == FIO_NO_RECORD) {
    _lclose(file);
    FreeLibrary(module);
    return fprintf(stderr, "the module refused %s\n", argv[2]), 1;
  }
  CopyRecord(record);
  printf("version %u.%u, %dx%d, %u bits, %u layers\n", g_data.majorVersion, g_data.minorVersion,
         (int)g_data.image.width, (int)g_data.image.height, (unsigned)g_data.image.bitsPerPixel,
         g_data.layerCount);

  /* 2. The full image through the line callback, on the same handle. */
  memset(&params, 0, sizeof params);
  params.fullImage = 1;
  strcpy(g_bitmap.prefix, "image");
  imageResult = fileRead(file, 0, record, &params, OnLine, 0);
  Flush();
  _lclose(file);

  /* 3. Every layer: the module opens the file again by the record's name. */
  layersResult = action(record, FIO_ACTION_READ_LAYERS, OnLayer, 0x5053504Bu,
                        FIO_SELECT_ALL_LAYERS);
  Flush();

  /* 4. What each layer's info stores beyond the layer events, then each
   * composite's attributes: events FIO_LAYER_PROPERTIES and
   * FIO_COMPOSITE_PROPERTIES, nothing else. */
  propertiesResult = action(record, FIO_ACTION_LAYER_PROPERTIES, OnLayer, 0x5053504Bu,
                            FIO_SELECT_ALL_LAYERS);
  printf("properties %d\n", propertiesResult);
  printf("image %d, layers %d, %d bitmaps written\n", imageResult, layersResult,
         g_bitmap.written);

  /* 5. Release what the host owns, with the record's latest content. */
  CopyRecord(record);
  ReleaseRecord(record);
  FreeLibrary(module);
  return 0;
}
