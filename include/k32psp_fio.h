/* K32PSP.fio: what a host exchanges with the module.
 *
 * The records the module hands over or reads back, their constants, the two
 * host callbacks, the exported entry points and their calling convention.
 * Plain C (C89 and later) and C++; no namespace. Every record is packed and
 * laid out for a 32-bit process: every argument, pointer and handle is 32
 * bits wide. "Writing a host" in the README says how the calls go together;
 * k32psp_win32.h beside this header declares the Windows calls a host makes.
 */
#ifndef K32PSP_FIO_H
#define K32PSP_FIO_H

#include <stddef.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of every export and of both host callbacks: cdecl. */
#ifndef FIOCALL
#ifdef _WIN32
#define FIOCALL __cdecl
#else
#define FIOCALL
#endif
#endif

/* Fixed-width fields of a 32-bit process (C89 has no <stdint.h>). */
typedef unsigned char FioU8;
typedef unsigned short FioU16;
typedef unsigned int FioU32;
typedef int FioI32;

/* Windows handles: global memory blocks, logical palettes, files opened
 * with _lopen. On Linux the module's Windows stand-in uses the same widths. */
#ifdef _WIN32
typedef HGLOBAL FioHGlobal;
typedef HPALETTE FioHPalette;
typedef HFILE FioHFile;
#else
typedef void* FioHGlobal;
typedef void* FioHPalette;
typedef int FioHFile;
#endif

/* kFioGetFileData's failure result: (FioHGlobal)FIO_NO_RECORD. */
#define FIO_NO_RECORD ((FioHGlobal)(size_t)-1)

/* Export ordinals (base 2, 24 slots) of the entry points a host calls. */
#define FIO_ORDINAL_GET_FILE_FMT_NUM 2
#define FIO_ORDINAL_ACTION 10
#define FIO_ORDINAL_GET_FORMAT_INFO 11
#define FIO_ORDINAL_GET_FILE_DATA 12
#define FIO_ORDINAL_SHOW_DLG_FILE_DATA 14
#define FIO_ORDINAL_FILE_READ 16
#define FIO_ORDINAL_GET_PROPERTY 23

/* Error information given to the utility library's _SetErrInfo:
 * (instance, FIO_ERR_FACILITY, entry point, spot, error code). */
#define FIO_ERR_FACILITY 1010
#define FIO_ENTRY_GET_FORMAT_INFO 1011
#define FIO_ENTRY_GET_FILE_DATA 1012
#define FIO_ENTRY_ACTION 1015
#define FIO_ERR_OUT_OF_MEMORY 1004
#define FIO_ERR_NOT_PSP 4006
#define FIO_ERR_CANNOT_READ 4020
#define FIO_SPOT_FORMAT_INFO_ALLOC 66
#define FIO_SPOT_FILE_DATA_ALLOC 56
#define FIO_SPOT_NAME_TOO_LONG 57
#define FIO_SPOT_ACTION_OPEN 67
#define FIO_SPOT_HEADER_READ 69
#define FIO_SPOT_SIGNATURE 73

#define FIO_FORMAT_CODE 1583
/* kFioAction's action code that delivers the layers. */
#define FIO_ACTION_READ_LAYERS 26
/* kFioAction's action code, beyond the contract, that reports what each
 * layer's info stores and action 26 does not pass on (FioLayerProperties). */
#define FIO_ACTION_LAYER_PROPERTIES 27
/* kFioAction's action code, beyond the contract, that sets the sample depth
 * of the record's later reads: kFioAction(record, FIO_ACTION_SAMPLE_DEPTH, 0,
 * depth, 0) with depth FIO_SAMPLE_DEPTH_16 or FIO_SAMPLE_DEPTH_8 in the
 * context argument. 16 is taken for files of 16 bits per channel only
 * (pspBitDepth 48): the result is 1 when the record's sampleDepth now says
 * the depth asked for, 0 when it was left as it was (another file depth,
 * another value). The file is not opened; no callback is called. */
#define FIO_ACTION_SAMPLE_DEPTH 28
#define FIO_SAMPLE_DEPTH_8 8
#define FIO_SAMPLE_DEPTH_16 16
/* kFioAction's action code, beyond the contract, that reports the shapes of
 * vector layers (files of version 5 and later): for each selected vector
 * layer, one FIO_SHAPE event a shape, in file order, a group before the
 * shapes it holds. Raster and other layers raise nothing. */
#define FIO_ACTION_VECTOR_SHAPES 29

/* Host image types (FioImageInfo.imageType, FioLayerDesc.imageType). */
#define FIO_IMAGE_TYPE_1BIT 64
#define FIO_IMAGE_TYPE_4BIT 8
#define FIO_IMAGE_TYPE_8BIT 4
#define FIO_IMAGE_TYPE_24BIT 2
#define FIO_IMAGE_TYPE_GREY 32
#define FIO_IMAGE_TYPE_UNKNOWN 0xFFFFFFFFu

/* Host compression codes (FioFileData.compression). */
#define FIO_COMPRESSION_NONE 0
#define FIO_COMPRESSION_RLE 2
#define FIO_COMPRESSION_LZ77 10
#define FIO_COMPRESSION_JPEG 5

/* Plane kinds: the last argument of the line callback, FioLineDesc.planeKind. */
#define FIO_PLANE_IMAGE 7u
#define FIO_PLANE_TRANSPARENCY_MASK 0x80000000u
#define FIO_PLANE_SELECTION 0x40000000u
#define FIO_PLANE_USER_MASK 0x20000000u
#define FIO_PLANE_ALPHA_MASK 0x10000000u
#define FIO_PLANE_ADJUSTMENT 0x08000000u

/* Row flags, the line callback's seventh argument. */
#define FIO_ROW_ANY 1u
#define FIO_ROW_LAST 2u
#define FIO_ROW_FIRST 4u

/* Layer events, the layer callback's first argument. */
#define FIO_LAYER_BEGIN 1u
#define FIO_LAYER_LINE 2u
#define FIO_LAYER_END 3u
/* Action 27's events: one a layer (data: a FioLayerProperties), then, in
 * files of version 4 and later, one a stored composite (a
 * FioCompositeProperties). */
#define FIO_LAYER_PROPERTIES 4u
#define FIO_COMPOSITE_PROPERTIES 5u
/* Action 29's event: one a shape (data: a FioShape). */
#define FIO_SHAPE 6u

/* Shape types (FioShape.shapeType), as the file stores them. */
#define FIO_SHAPE_TEXT 1
#define FIO_SHAPE_PATH_FIRST 2 /* 2, 3 and 4 are paths: 2 drawn freely, */
#define FIO_SHAPE_ELLIPSE 3    /* 3 an ellipse drawn as an object, */
#define FIO_SHAPE_PATH_LAST 4
#define FIO_SHAPE_GROUP 5
#define FIO_SHAPE_RECTANGLE 6 /* a path too: a rectangle drawn as an object */

/* FioShapeNode.flags bits seen in files (the others are passed as stored). */
#define FIO_NODE_STARTS_SUBPATH 0x0001u
#define FIO_NODE_CLOSES_SUBPATH 0x8000u

/* Paint style flags (FioShape.strokeStyle, fillStyle), as stored: 0 paints
 * nothing; the colour fields are set when FIO_PAINT_SOLID is. */
#define FIO_PAINT_SOLID 0x0001u
#define FIO_PAINT_GRADIENT 0x0002u
#define FIO_PAINT_TEXTURE 0x0008u

/* Gradient kinds (FioGradient.kind), as stored; the files show these two
 * (the others are passed as stored). */
#define FIO_GRADIENT_LINEAR 0 /* bands across the angle */
#define FIO_GRADIENT_RADIAL 3 /* circles about the centre */

/* Blend modes (FioLayerProperties.blendMode), as the file stores them. */
#define FIO_BLEND_NORMAL 0
#define FIO_BLEND_DARKEN 1
#define FIO_BLEND_LIGHTEN 2
#define FIO_BLEND_HUE 3
#define FIO_BLEND_SATURATION 4
#define FIO_BLEND_COLOUR 5
#define FIO_BLEND_LUMINOSITY 6
#define FIO_BLEND_MULTIPLY 7
#define FIO_BLEND_SCREEN 8
#define FIO_BLEND_DISSOLVE 9
#define FIO_BLEND_OVERLAY 10
#define FIO_BLEND_HARD_LIGHT 11
#define FIO_BLEND_SOFT_LIGHT 12
#define FIO_BLEND_DIFFERENCE 13
#define FIO_BLEND_DODGE 14
#define FIO_BLEND_BURN 15
#define FIO_BLEND_EXCLUSION 16

/* Layer types as the file stores them (FioLayerExtra.layerType and
 * FioLayerProperties.layerType; version 3 files store 0 for raster layers). */
#define FIO_LAYER_TYPE_RASTER 1
#define FIO_LAYER_TYPE_FLOATING_SELECTION 2
#define FIO_LAYER_TYPE_VECTOR 3
#define FIO_LAYER_TYPE_ADJUSTMENT 4
#define FIO_LAYER_TYPE_GROUP 5
#define FIO_LAYER_TYPE_MASK 6

/* kFioAction's layer selector that admits every layer (n from 1: layer n). */
#define FIO_SELECT_ALL_LAYERS (-1)

/* Sizes of the records, as their size fields announce them. */
#define FIO_FILE_NAME_SIZE 264
#define FIO_FORMAT_INFO_SIZE 112
#define FIO_FILE_DATA_SIZE 772
#define FIO_LAYER_DESC_SIZE 1080
#define FIO_LAYER_EXTRA_SIZE 32
#define FIO_LINE_DESC_SIZE 36
#define FIO_LAYER_PROPERTIES_SIZE 80
#define FIO_COMPOSITE_PROPERTIES_SIZE 32
#define FIO_SHAPE_SIZE 264 /* with the stroke, the paint and the text run blocks */
#define FIO_SHAPE_SIZE_FIRST 192 /* FioShape up to objectRect, as first published */
#define FIO_GRADIENT_SIZE 60
#define FIO_GRADIENT_STOP_SIZE 8
#define FIO_TEXT_RUN_SIZE 88
#define FIO_SHAPE_NODE_SIZE 52

/* FioCompositeProperties.compression: the file's own codes. */
#define FIO_PSP_COMPRESSION_NONE 0
#define FIO_PSP_COMPRESSION_RLE 1
#define FIO_PSP_COMPRESSION_LZ77 2
#define FIO_PSP_COMPRESSION_JPEG 3
#define FIO_LINE_BUFFER_COUNT 1

/* Attachment list (picture tubes): a head, then count entries. */
#define FIO_ATTACHMENT_LIST_HEADER_SIZE 88
#define FIO_ATTACHMENT_ENTRY_SIZE 80
#define FIO_ATTACHMENT_KIND_TUBE 9
#define FIO_ATTACHMENT_CODE_TUBE 4201
#define FIO_TUBE_RECORD_SIZE 539

/* The constant arguments of the line callback (2nd, 5th, 8th) and of the
 * layer callback (4th): always these values. */
#define FIO_LINE_ARG_ZERO 0u
#define FIO_LINE_ARG_ONE 1u
#define FIO_LINE_ARG_MINUS_ONE (-1)
#define FIO_LAYER_ARG_ZERO 0u

#pragma pack(push, 1)

/* kFioGetFormatInfo's record (the host frees it with GlobalFree). */
typedef struct FioFormatInfo {
  FioU16 formatCode; /* 1583 */
  FioU16 reserved2;
  FioU32 reserved4[6];
  char shortName[4];    /* "PSP" */
  char description[48]; /* "Image Paint Shop Pro" */
  FioU32 reserved80[3];
  FioU16 reserved92;
  FioU8 reserved94[18];
} FioFormatInfo;

/* What kFioShowDlgFileData hands to kFioShowProperty, for that call only. */
typedef struct FioPropertyInfo {
  FioU32 reserved0;
  FioU32 value; /* kFioShowDlgFileData's third argument */
  char text[48];
  FioU8 reserved56[8];
} FioPropertyInfo;

/* The full image or the thumbnail, inside FioFileData. */
typedef struct FioImageInfo {
  FioU32 present; /* thumbnail: 1 when the file has one; image: 0 */
  FioU32 bitsPerPixel; /* 1, 8 or 24; 0xFFFFFFFF unknown */
  FioI32 width;
  FioI32 height;
  FioI32 xResolution; /* pixels per inch times 10000 */
  FioI32 yResolution;
  FioU32 imageType;    /* FIO_IMAGE_TYPE_* */
  FioHPalette palette; /* owned by the host once returned: DeleteObject */
} FioImageInfo;

/* kFioGetFileData's record. The host owns it, its two palettes and its
 * attachment list, and passes it back to kFioFileRead and kFioAction. */
typedef struct FioFileData {
  FioU32 reserved0;
  char fileName[FIO_FILE_NAME_SIZE];
  FioU32 hasImageComposite;
  FioU8 reserved272[288];
  FioU16 fixed560; /* 1 */
  FioU16 fixed562; /* 1 */
  FioU32 reserved564;
  FioU32 fileSize;
  FioU32 fixed572; /* 1 */
  FioU32 reserved576;
  FioU32 compression; /* FIO_COMPRESSION_* */
  FioImageInfo image;
  FioImageInfo thumbnail;
  /* 0 (8 bits a sample, the default), or FIO_SAMPLE_DEPTH_16 once
   * FIO_ACTION_SAMPLE_DEPTH asked for it: every later read of the record
   * then delivers the stored 16-bit samples. Lines of 8 and 24 bits come
   * with two bytes a sample, little-endian: image lines 6 bytes a pixel
   * (red, green, blue), mask lines 2; FioLineDesc.bytesPerPixel says 6 or 2
   * and bytesPerLine the line's length. The record's other fields stay
   * those of a 24-bit file. The host sets nothing here itself. */
  FioU16 sampleDepth;
  FioU8 reserved650[32];
  FioU16 fixed682; /* 0 */
  FioU32 fixed684; /* 36 */
  FioU32 reserved688;
  FioU32 fixed692; /* all bits set */
  FioU8 reserved696[16];
  FioU32 maskCount; /* mask planes delivered so far, over every read */
  FioU8 reserved716[6];
  FioU16 layerCount;
  FioU8 reserved724;
  FioU8 fixed725;         /* 4 */
  FioHGlobal attachments; /* FioAttachmentListHead, 0 when none */
  char formatTag[4];      /* "PSPF", no NUL */
  FioU16 fixed734;        /* 100 */
  FioU8 reserved736[4];
  FioU16 majorVersion;
  FioU16 minorVersion;
  /* Where the module finds its way back into the file: the host leaves
   * these alone. */
  FioU32 compositeBankPos;
  FioI32 imageCompositeIndex;
  FioI32 thumbnailCompositeIndex;
  FioU32 layerBankPos;
  FioU32 selectionPos;
  FioU32 creatorPos;
  FioU16 pspCompression; /* 0 none, 1 RLE, 2 LZ77, 3 JPEG */
  FioU16 pspBitDepth;    /* 1, 4, 8 or 24 */
} FioFileData;

/* One entry of the attachment list: a picture tube's 539-byte record in its
 * own block, which the host frees with GlobalFree. */
typedef struct FioAttachmentEntry {
  FioU32 size; /* 80 */
  FioU16 kind; /* 9 */
  FioU16 code; /* 4201 */
  FioU8 reserved8[64];
  FioU32 dataSize; /* 539 */
  FioHGlobal data;
} FioAttachmentEntry;

/* The attachment list's block: this head, then count FioAttachmentEntry at
 * offset 8. */
typedef struct FioAttachmentListHead {
  FioU32 size; /* 88 */
  FioU32 count;
} FioAttachmentListHead;

/* The host's own read parameters for kFioFileRead: the module reads these
 * two fields and passes the address back to the line callback. A host's
 * record may be longer. */
typedef struct FioReadParams {
  FioU32 fullImage; /* not 0: the full image */
  FioU8 reserved4[20];
  FioU32 thumbnail; /* 1, with fullImage 0: the thumbnail */
} FioReadParams;

/* Given with FIO_LAYER_LINE, valid during that call only. */
typedef struct FioLineDesc {
  FioU32 size; /* 36 */
  FioU32 reserved4;
  FioI32 row;   /* within the bitmap's rectangle, from 0 at the top */
  FioI32 width; /* the rectangle's width in pixels */
  FioU32 bufferCount;   /* 1 */
  FioU32 bytesPerPixel; /* 0 for 1-bit and 4-bit data, 1, 3; 2, 6 with 16-bit samples */
  FioU32 bytesPerLine;  /* the line's length in bytes */
  void** buffers;       /* buffers[0]: the line */
  FioU32 planeKind;     /* FIO_PLANE_* */
} FioLineDesc;

/* The layer's own record, the module's: valid during FIO_LAYER_BEGIN, and
 * for a raster layer until FIO_LAYER_END returns. */
typedef struct FioLayerExtra {
  FioU32 size; /* 32 */
  FioU16 producerVersion;
  FioU8 layerType;
  FioU8 reserved7;
  char* name; /* NUL-terminated; 0 when the layer has none */
  FioU32 opacity; /* 0 to 255 */
  FioU32 maskDisabled;
  FioU32 hidden;
  FioU32 maskPresent; /* 2 when the layer has a mask */
  FioU32 hasRaster;   /* 0: no FIO_LAYER_LINE follows */
} FioLayerExtra;

/* Given with FIO_LAYER_BEGIN, valid during that call only. */
typedef struct FioLayerDesc {
  FioU32 size; /* 1080 */
  FioI32 layerIndex; /* counted from 1 over every layer block */
  FioU32 imageType;  /* FIO_IMAGE_TYPE_* */
  FioI32 left;
  FioI32 top;
  FioI32 width;
  FioI32 height;
  FioU8 reserved28[1044];
  FioLayerExtra* extra;
  FioU32 reserved1076;
} FioLayerDesc;

/* Given with FIO_LAYER_PROPERTIES by kFioAction 27, valid during that call
 * only: what one layer's info stores, as stored (rectangles made canvas
 * positions). layerIndex is the one action 26 announces the layer with. */
typedef struct FioLayerProperties {
  FioU32 size; /* 80 */
  FioI32 layerIndex; /* counted from 1 over every layer block */
  FioU8 layerType;   /* FIO_LAYER_TYPE_* (0: a version 3 layer) */
  FioU8 blendMode;   /* FIO_BLEND_*, or what else the file stores */
  FioU8 opacity;     /* 0 to 255 */
  FioU8 flags;       /* bit 0 visible, bit 1 mask present */
  FioU8 transparencyProtected;
  FioU8 linkGroup; /* 0: not linked */
  FioU8 maskLinked;
  FioU8 maskDisabled;
  FioU8 invertMaskOnBlend;
  FioU8 blendRangesSet; /* 1 when one of the counted ranges is not 0, 0, 255, 255 */
  FioU16 blendRangeCount; /* ranges of 4 bytes in use, of the 10 stored */
  /* Where the layer's pixels lie on the canvas (as FioLayerDesc gives a
   * raster layer's). */
  FioI32 imageLeft;
  FioI32 imageTop;
  FioI32 imageWidth;
  FioI32 imageHeight;
  /* The user mask's rectangle on the canvas. */
  FioI32 maskLeft;
  FioI32 maskTop;
  FioI32 maskWidth;
  FioI32 maskHeight;
  /* The saved part of the mask, its offset from maskLeft, maskTop: the
   * user mask bitmap of action 26 has this size and lies at
   * (maskLeft + savedMaskLeft, maskTop + savedMaskTop). */
  FioI32 savedMaskLeft;
  FioI32 savedMaskTop;
  FioI32 savedMaskWidth;
  FioI32 savedMaskHeight;
  FioI32 groupIndex;      /* layerIndex of the group holding the layer, 0: none */
  FioU32 groupLayerCount; /* group layers: how many layers the group holds */
  FioU8 groupLinked;      /* group layers: the stored linked flag */
  FioU8 reserved77[3];
} FioLayerProperties;

/* Given with FIO_COMPOSITE_PROPERTIES by kFioAction 27, valid during that
 * call only: one composite of the composite image bank, in bank order. */
typedef struct FioCompositeProperties {
  FioU32 size; /* 32 */
  FioI32 compositeIndex; /* from 0, in bank order */
  FioI32 width;
  FioI32 height;
  FioU16 bitDepth;    /* as stored */
  FioU16 compression; /* FIO_PSP_COMPRESSION_* */
  FioU16 compositeType; /* as stored: 1 a thumbnail, others an image */
  FioU16 reserved22;
  FioU32 isImage; /* 1: the composite kFioFileRead delivers as the full image */
  FioU32 isThumbnail; /* 1: the one it delivers as the thumbnail */
} FioCompositeProperties;

/* One node of a path, in canvas pixels (y down): the point and the two
 * control points of the curve segments before and after it (equal to the
 * point where a segment is straight). */
typedef struct FioShapeNode {
  double x;
  double y;
  double inX;
  double inY;
  double outX;
  double outY;
  FioU32 flags; /* as stored: FIO_NODE_* and node kind bits */
} FioShapeNode;

/* One stop of a gradient, as stored: a colour stop (red, green, blue, the
 * colour's fourth byte in opacity) or an opacity stop (opacity alone). */
typedef struct FioGradientStop {
  FioU16 location; /* 0 to 100: percent along the gradient */
  FioU16 midpoint; /* 0 to 100: where towards the next stop the value is
                      half-way (50: evenly) */
  FioU8 red;
  FioU8 green;
  FioU8 blue;
  FioU8 opacity; /* opacity stops: 0 to 100 percent */
} FioGradientStop;

/* A gradient of the file's gradient table, as a paint of FioShape points
 * to it (valid during the event). Positions are in percent of the shape's
 * box (its bounds, widened by half the stroke width when stroked). */
typedef struct FioGradient {
  FioU32 size;      /* 60 */
  FioU32 index;     /* its entry in the table, as the paint names it */
  const char* name; /* NUL-terminated, at most 255 bytes kept */
  FioU16 kind;      /* FIO_GRADIENT_*, or what else the file stores */
  FioU16 repeats;   /* as stored (0 in every file seen) */
  FioU8 invert;     /* 1: the stops run from the end back */
  FioU8 reserved13[3];
  FioI32 centreX; /* radial: the centre, percent of the box */
  FioI32 centreY;
  FioI32 focusX; /* as stored (the centre in every file seen) */
  FioI32 focusY;
  double angle; /* linear: degrees; 0 runs the stops from the box's bottom up */
  FioU32 colourStopCount;
  const FioGradientStop* colourStops; /* in stored order */
  FioU32 opacityStopCount;
  const FioGradientStop* opacityStops;
} FioGradient;

/* One run of a text shape's characters set in one font, as its font element
 * stores it (FioShape.textRuns, valid during the event). Characters before
 * the first run take the first run's font. */
typedef struct FioTextRun {
  FioU32 textOffset; /* bytes into FioShape.text where the run starts */
  FioU32 textBytes;  /* its bytes of FioShape.text (UTF-8) */
  const char* fontName; /* NUL-terminated, at most 255 bytes kept */
  FioI32 fontWeight;    /* 400 regular, 700 bold */
  FioU32 fontFlags;     /* as stored (0x18 most; 0x10, 0x19, 0x1c, 0 seen; not known) */
  FioU16 outlineStyle;  /* FIO_PAINT_* flags of the outline (the glyphs' stroke) */
  FioU16 fillStyle;     /* FIO_PAINT_* flags of the fill */
  FioU8 outlineRed;
  FioU8 outlineGreen;
  FioU8 outlineBlue;
  FioU8 outlineExtra; /* the colour's fourth byte, as stored */
  FioU8 fillRed;
  FioU8 fillGreen;
  FioU8 fillBlue;
  FioU8 fillExtra;
  double fontSize; /* as stored; in points when fontSizeInPoints */
  /* Space added after each character, in thousandths of the em (versions 7
   * and later; 0 before). */
  double letterSpacing;
  double tracking; /* the value after it, as stored (0 in every file seen) */
  double leading;  /* the next, as stored (0, once -0.1; its unit is not known) */
  double outlineWidth; /* pixels (versions 6 and later) */
  double miterLimit;   /* of the outline's joins */
  FioU8 fontSizeInPoints; /* 1: fontSize in points, 0 in pixels */
  FioU8 outlined;  /* 1 when the outline is drawn (versions 6 and later) */
  FioU8 filled;    /* 1 when the fill is drawn (versions 6 and later; else 1) */
  FioU8 antialias; /* 1 drawn antialiased (versions 6 and later; else 1) */
  FioU8 join;      /* the outline's join kind, as stored */
  FioU8 autoKern;  /* 1: the font's kerning applies (versions 7 and later; else 1) */
  FioU8 runAlignment; /* as stored beside it (0, 1, 2 seen; not known) */
  FioU8 reserved87;
} FioTextRun;

/* Given with FIO_SHAPE by kFioAction 29, valid during that call only (its
 * strings and nodes too): one shape of a vector layer as stored. Fields a
 * shape's type does not store are 0. */
typedef struct FioShape {
  FioU32 size; /* 240; a host reads a field only when size covers it */
  FioI32 layerIndex; /* the layer's, as action 26 announces it */
  FioU32 shapeIndex; /* from 1 over the layer's shapes, nested ones included */
  FioU32 groupIndex; /* shapeIndex of the group holding it, 0: none */
  FioU32 depth;      /* groups around it */
  FioU16 shapeType;  /* FIO_SHAPE_*, or what else the file stores */
  FioU8 stroked;     /* paths: 1 when the stroke is drawn */
  FioU8 filled;      /* paths: 1 when the fill is drawn */
  FioU32 shapeFlags; /* as stored (4, 5 and 7 seen; what they mean is not known) */
  const char* name;  /* NUL-terminated, at most 255 bytes kept */
  FioU32 nodeCount;
  const FioShapeNode* nodes; /* paths: nodeCount nodes */
  FioU16 strokeStyle; /* FIO_PAINT_* flags of the stroke (paths) or outline (text) */
  FioU16 fillStyle;   /* FIO_PAINT_* flags of the fill */
  FioU8 strokeRed;
  FioU8 strokeGreen;
  FioU8 strokeBlue;
  FioU8 strokeExtra; /* the colour's fourth byte, as stored */
  FioU8 fillRed;
  FioU8 fillGreen;
  FioU8 fillBlue;
  FioU8 fillExtra;
  FioU8 antialias; /* paths: 1 drawn antialiased */
  FioU8 firstCap;  /* paths: cap kinds of the first and the last end, as stored */
  FioU8 lastCap;
  FioU8 join; /* paths: join kind, as stored */
  double strokeWidth; /* paths, in pixels */
  double miterLimit;  /* paths */
  const char* text;   /* text: the characters, UTF-8, NUL-terminated; else 0 */
  FioU32 textLength;  /* bytes of text before its NUL */
  const char* fontName; /* text: the first font named, NUL-terminated; else 0 */
  FioI32 fontWeight;    /* text: 400 regular, 700 bold */
  double fontSize;      /* text: the first font's size, as stored */
  FioI32 textX;         /* text: the anchor point the text is set at */
  FioI32 textY;
  FioU8 textAlignment;  /* text: as stored (0, 1 and 2 seen) */
  FioU8 hasTransform;   /* 1: transform is stored (text, object shapes) */
  /* text: 1 when fontSize is in points (the image's resolution makes
   * pixels of them), 0 in pixels (always in versions 6 and 7) */
  FioU8 fontSizeInPoints;
  FioU8 reserved107;
  FioU32 reserved108;
  /* x' = a x + b y + tx, y' = c x + d y + ty, in this order: a, b, tx, c,
   * d, ty; the identity when not stored. */
  double transform[6];
  /* Shapes drawn as objects (FIO_SHAPE_ELLIPSE, FIO_SHAPE_RECTANGLE): the
   * object's rectangle, left, top, width, height; the nodes give its
   * outline. */
  double objectRect[4];
  /* Stroke ends and dashes (paths; size 240 on). Each end: its cap kind (firstCap,
   * lastCap above; 3 and 4 are arrowheads), the byte stored after it and two
   * sizes in stroke widths: an arrowhead's length along the path and its
   * half width across it (the composites show kind 4 so). */
  FioU8 firstCapSized; /* the byte after the cap kind, as stored (0 or 1) */
  FioU8 lastCapSized;
  FioU16 reserved194;
  FioU32 dashCount; /* 0: a solid stroke */
  double firstCapLength;
  double firstCapWidth;
  double lastCapLength;
  double lastCapWidth;
  /* dashCount lengths, dash, gap, dash, gap..., as stored (whole numbers
   * in the files seen); valid during the event; 0 when dashCount is 0. */
  const double* dashes;
  FioU32 reserved236;
  /* Gradient and texture paints (size 256 on): the paint's gradient of the
   * file's gradient table when its style has FIO_PAINT_GRADIENT (0 when the
   * table does not hold it), the texture's name when it has
   * FIO_PAINT_TEXTURE (else 0). */
  const FioGradient* strokeGradient;
  const FioGradient* fillGradient;
  const char* strokeTexture;
  const char* fillTexture;
  /* Text runs (size 264 on): one a font element, in order. */
  FioU32 textRunCount;
  const FioTextRun* textRuns; /* text: textRunCount runs; else 0 */
} FioShape;


#pragma pack(pop)

/* Called once per line of each delivered bitmap by kFioFileRead. buffers[0]
 * holds one line of the whole delivered width, valid during the call.
 * Answer 1 or more for the next line, below 1 to end this bitmap. */
typedef FioI32(FIOCALL* FioLineCallback)(void* params, FioU32 zero, FioI32 row, FioI32 width,
                                         FioU32 one, void** buffers, FioU32 flags,
                                         FioI32 minusOne, FioU32 planeKind);

/* Called for every layer event by kFioAction 26. data: a FioLayerDesc
 * (FIO_LAYER_BEGIN), a FioLineDesc (FIO_LAYER_LINE) or 0 (FIO_LAYER_END);
 * by kFioAction 27: a FioLayerProperties (FIO_LAYER_PROPERTIES); by
 * kFioAction 29: a FioShape (FIO_SHAPE). context:
 * the host's value given to kFioAction. */
typedef FioI32(FIOCALL* FioLayerCallback)(FioU32 event, void* data, FioU32 context, FioU32 zero);

/* The exported entry points, as a host resolves them by name. */
typedef FioI32(FIOCALL* FioGetFileFmtNumProc)(void);
typedef FioHGlobal(FIOCALL* FioGetFormatInfoProc)(void);
typedef FioHGlobal(FIOCALL* FioGetFileDataProc)(FioHFile file, const char* fileName,
                                                FioU32 unused1, FioU32 unused2);
typedef FioI32(FIOCALL* FioFileReadProc)(FioHFile file, FioU32 unused1, FioHGlobal record,
                                         void* readParams, FioLineCallback lineCallback,
                                         FioU32 unused2);
typedef FioI32(FIOCALL* FioActionProc)(FioHGlobal record, FioU32 action,
                                       FioLayerCallback layerCallback, FioU32 context,
                                       FioI32 layerSelector);
/* The property entry points, which a host resolves with the others:
 * kFioShowDlgFileData hands a FioPropertyInfo to kFioShowProperty. */
typedef FioI32(FIOCALL* FioShowDlgFileDataProc)(FioU32 a1, FioU32 a2, FioU32 a3, FioU32 a4,
                                                FioU32 a5, FioU32 a6);
typedef FioI32(FIOCALL* FioGetPropertyProc)(void* unused, FioU32* value);

#define FIO_NAME_GET_FILE_FMT_NUM "kfDLLGetFileFmtNum"
#define FIO_NAME_GET_FORMAT_INFO "kFioGetFormatInfo"
#define FIO_NAME_GET_FILE_DATA "kFioGetFileData"
#define FIO_NAME_FILE_READ "kFioFileRead"
#define FIO_NAME_ACTION "kFioAction"
#define FIO_NAME_SHOW_DLG_FILE_DATA "kFioShowDlgFileData"
#define FIO_NAME_GET_PROPERTY "kFioGetProperty"

#ifdef __cplusplus
}
#endif

#endif /* K32PSP_FIO_H */
