/* The public header from C: it compiles as C89 (-std=c89 -pedantic), and
 * every record has the size and every field the offset the host reads it
 * at. A wrong value fails the compilation. */
#include "k32psp_fio.h"

#define CHECK(name, cond) typedef char check_##name[(cond) ? 1 : -1]
#define SIZE(type, n) CHECK(size_##type, sizeof(type) == (n))
#define AT(type, field, n) CHECK(at_##type##_##field, offsetof(type, field) == (n))

CHECK(u8, sizeof(FioU8) == 1);
CHECK(u16, sizeof(FioU16) == 2);
CHECK(u32, sizeof(FioU32) == 4);
CHECK(i32, sizeof(FioI32) == 4);
CHECK(pointer, sizeof(void*) == 4);
CHECK(hglobal, sizeof(FioHGlobal) == 4);
CHECK(hpalette, sizeof(FioHPalette) == 4);
CHECK(hfile, sizeof(FioHFile) == 4);
CHECK(line_callback, sizeof(FioLineCallback) == 4);

SIZE(FioFormatInfo, FIO_FORMAT_INFO_SIZE);
AT(FioFormatInfo, formatCode, 0);
AT(FioFormatInfo, reserved2, 2);
AT(FioFormatInfo, reserved4, 4);
AT(FioFormatInfo, shortName, 28);
AT(FioFormatInfo, description, 32);
AT(FioFormatInfo, reserved80, 80);
AT(FioFormatInfo, reserved92, 92);
AT(FioFormatInfo, reserved94, 94);

SIZE(FioPropertyInfo, 64);
AT(FioPropertyInfo, reserved0, 0);
AT(FioPropertyInfo, value, 4);
AT(FioPropertyInfo, text, 8);
AT(FioPropertyInfo, reserved56, 56);

SIZE(FioImageInfo, 32);
AT(FioImageInfo, present, 0);
AT(FioImageInfo, bitsPerPixel, 4);
AT(FioImageInfo, width, 8);
AT(FioImageInfo, height, 12);
AT(FioImageInfo, xResolution, 16);
AT(FioImageInfo, yResolution, 20);
AT(FioImageInfo, imageType, 24);
AT(FioImageInfo, palette, 28);

SIZE(FioFileData, FIO_FILE_DATA_SIZE);
AT(FioFileData, reserved0, 0);
AT(FioFileData, fileName, 4);
AT(FioFileData, hasImageComposite, 268);
AT(FioFileData, reserved272, 272);
AT(FioFileData, fixed560, 560);
AT(FioFileData, fixed562, 562);
AT(FioFileData, reserved564, 564);
AT(FioFileData, fileSize, 568);
AT(FioFileData, fixed572, 572);
AT(FioFileData, reserved576, 576);
AT(FioFileData, compression, 580);
AT(FioFileData, image, 584);
AT(FioFileData, thumbnail, 616);
AT(FioFileData, sampleDepth, 648);
AT(FioFileData, reserved650, 650);
AT(FioFileData, fixed682, 682);
AT(FioFileData, fixed684, 684);
AT(FioFileData, reserved688, 688);
AT(FioFileData, fixed692, 692);
AT(FioFileData, reserved696, 696);
AT(FioFileData, maskCount, 712);
AT(FioFileData, reserved716, 716);
AT(FioFileData, layerCount, 722);
AT(FioFileData, reserved724, 724);
AT(FioFileData, fixed725, 725);
AT(FioFileData, attachments, 726);
AT(FioFileData, formatTag, 730);
AT(FioFileData, fixed734, 734);
AT(FioFileData, reserved736, 736);
AT(FioFileData, majorVersion, 740);
AT(FioFileData, minorVersion, 742);
AT(FioFileData, compositeBankPos, 744);
AT(FioFileData, imageCompositeIndex, 748);
AT(FioFileData, thumbnailCompositeIndex, 752);
AT(FioFileData, layerBankPos, 756);
AT(FioFileData, selectionPos, 760);
AT(FioFileData, creatorPos, 764);
AT(FioFileData, pspCompression, 768);
AT(FioFileData, pspBitDepth, 770);

SIZE(FioAttachmentEntry, FIO_ATTACHMENT_ENTRY_SIZE);
AT(FioAttachmentEntry, size, 0);
AT(FioAttachmentEntry, kind, 4);
AT(FioAttachmentEntry, code, 6);
AT(FioAttachmentEntry, reserved8, 8);
AT(FioAttachmentEntry, dataSize, 72);
AT(FioAttachmentEntry, data, 76);

SIZE(FioAttachmentListHead, 8);
AT(FioAttachmentListHead, size, 0);
AT(FioAttachmentListHead, count, 4);

SIZE(FioReadParams, 28);
AT(FioReadParams, fullImage, 0);
AT(FioReadParams, reserved4, 4);
AT(FioReadParams, thumbnail, 24);

SIZE(FioLineDesc, FIO_LINE_DESC_SIZE);
AT(FioLineDesc, size, 0);
AT(FioLineDesc, reserved4, 4);
AT(FioLineDesc, row, 8);
AT(FioLineDesc, width, 12);
AT(FioLineDesc, bufferCount, 16);
AT(FioLineDesc, bytesPerPixel, 20);
AT(FioLineDesc, bytesPerLine, 24);
AT(FioLineDesc, buffers, 28);
AT(FioLineDesc, planeKind, 32);

SIZE(FioLayerProperties, FIO_LAYER_PROPERTIES_SIZE);
AT(FioLayerProperties, size, 0);
AT(FioLayerProperties, layerIndex, 4);
AT(FioLayerProperties, layerType, 8);
AT(FioLayerProperties, blendMode, 9);
AT(FioLayerProperties, opacity, 10);
AT(FioLayerProperties, flags, 11);
AT(FioLayerProperties, transparencyProtected, 12);
AT(FioLayerProperties, linkGroup, 13);
AT(FioLayerProperties, maskLinked, 14);
AT(FioLayerProperties, maskDisabled, 15);
AT(FioLayerProperties, invertMaskOnBlend, 16);
AT(FioLayerProperties, blendRangesSet, 17);
AT(FioLayerProperties, blendRangeCount, 18);
AT(FioLayerProperties, imageLeft, 20);
AT(FioLayerProperties, imageTop, 24);
AT(FioLayerProperties, imageWidth, 28);
AT(FioLayerProperties, imageHeight, 32);
AT(FioLayerProperties, maskLeft, 36);
AT(FioLayerProperties, maskTop, 40);
AT(FioLayerProperties, maskWidth, 44);
AT(FioLayerProperties, maskHeight, 48);
AT(FioLayerProperties, savedMaskLeft, 52);
AT(FioLayerProperties, savedMaskTop, 56);
AT(FioLayerProperties, savedMaskWidth, 60);
AT(FioLayerProperties, savedMaskHeight, 64);
AT(FioLayerProperties, groupIndex, 68);
AT(FioLayerProperties, groupLayerCount, 72);
AT(FioLayerProperties, groupLinked, 76);
AT(FioLayerProperties, reserved77, 77);

SIZE(FioCompositeProperties, FIO_COMPOSITE_PROPERTIES_SIZE);
AT(FioCompositeProperties, size, 0);
AT(FioCompositeProperties, compositeIndex, 4);
AT(FioCompositeProperties, width, 8);
AT(FioCompositeProperties, height, 12);
AT(FioCompositeProperties, bitDepth, 16);
AT(FioCompositeProperties, compression, 18);
AT(FioCompositeProperties, compositeType, 20);
AT(FioCompositeProperties, reserved22, 22);
AT(FioCompositeProperties, isImage, 24);
AT(FioCompositeProperties, isThumbnail, 28);

SIZE(FioLayerExtra, FIO_LAYER_EXTRA_SIZE);
AT(FioLayerExtra, size, 0);
AT(FioLayerExtra, producerVersion, 4);
AT(FioLayerExtra, layerType, 6);
AT(FioLayerExtra, reserved7, 7);
AT(FioLayerExtra, name, 8);
AT(FioLayerExtra, opacity, 12);
AT(FioLayerExtra, maskDisabled, 16);
AT(FioLayerExtra, hidden, 20);
AT(FioLayerExtra, maskPresent, 24);
AT(FioLayerExtra, hasRaster, 28);

SIZE(FioShapeNode, FIO_SHAPE_NODE_SIZE);
AT(FioShapeNode, x, 0);
AT(FioShapeNode, y, 8);
AT(FioShapeNode, inX, 16);
AT(FioShapeNode, inY, 24);
AT(FioShapeNode, outX, 32);
AT(FioShapeNode, outY, 40);
AT(FioShapeNode, flags, 48);

SIZE(FioShape, FIO_SHAPE_SIZE);
AT(FioShape, size, 0);
AT(FioShape, layerIndex, 4);
AT(FioShape, shapeIndex, 8);
AT(FioShape, groupIndex, 12);
AT(FioShape, depth, 16);
AT(FioShape, shapeType, 20);
AT(FioShape, stroked, 22);
AT(FioShape, filled, 23);
AT(FioShape, shapeFlags, 24);
AT(FioShape, name, 28);
AT(FioShape, nodeCount, 32);
AT(FioShape, nodes, 36);
AT(FioShape, strokeStyle, 40);
AT(FioShape, fillStyle, 42);
AT(FioShape, strokeRed, 44);
AT(FioShape, strokeGreen, 45);
AT(FioShape, strokeBlue, 46);
AT(FioShape, strokeExtra, 47);
AT(FioShape, fillRed, 48);
AT(FioShape, fillGreen, 49);
AT(FioShape, fillBlue, 50);
AT(FioShape, fillExtra, 51);
AT(FioShape, antialias, 52);
AT(FioShape, firstCap, 53);
AT(FioShape, lastCap, 54);
AT(FioShape, join, 55);
AT(FioShape, strokeWidth, 56);
AT(FioShape, miterLimit, 64);
AT(FioShape, text, 72);
AT(FioShape, textLength, 76);
AT(FioShape, fontName, 80);
AT(FioShape, fontWeight, 84);
AT(FioShape, fontSize, 88);
AT(FioShape, textX, 96);
AT(FioShape, textY, 100);
AT(FioShape, textAlignment, 104);
AT(FioShape, hasTransform, 105);
AT(FioShape, fontSizeInPoints, 106);
AT(FioShape, reserved107, 107);
AT(FioShape, reserved108, 108);
AT(FioShape, transform, 112);
AT(FioShape, objectRect, 160);
/* Stroke ends and dashes. */
AT(FioShape, firstCapSized, 192);
AT(FioShape, lastCapSized, 193);
AT(FioShape, reserved194, 194);
AT(FioShape, dashCount, 196);
AT(FioShape, firstCapLength, 200);
AT(FioShape, firstCapWidth, 208);
AT(FioShape, lastCapLength, 216);
AT(FioShape, lastCapWidth, 224);
AT(FioShape, dashes, 232);
AT(FioShape, reserved236, 236);
/* Gradient and texture paints. */
AT(FioShape, strokeGradient, 240);
AT(FioShape, fillGradient, 244);
AT(FioShape, strokeTexture, 248);
AT(FioShape, fillTexture, 252);

SIZE(FioGradientStop, FIO_GRADIENT_STOP_SIZE);
AT(FioGradientStop, location, 0);
AT(FioGradientStop, midpoint, 2);
AT(FioGradientStop, red, 4);
AT(FioGradientStop, opacity, 7);

SIZE(FioGradient, FIO_GRADIENT_SIZE);
AT(FioGradient, size, 0);
AT(FioGradient, index, 4);
AT(FioGradient, name, 8);
AT(FioGradient, kind, 12);
AT(FioGradient, repeats, 14);
AT(FioGradient, invert, 16);
AT(FioGradient, centreX, 20);
AT(FioGradient, centreY, 24);
AT(FioGradient, focusX, 28);
AT(FioGradient, focusY, 32);
AT(FioGradient, angle, 36);
AT(FioGradient, colourStopCount, 44);
AT(FioGradient, colourStops, 48);
AT(FioGradient, opacityStopCount, 52);
AT(FioGradient, opacityStops, 56);
/* Text runs. */
AT(FioShape, textRunCount, 256);
AT(FioShape, textRuns, 260);

SIZE(FioTextRun, FIO_TEXT_RUN_SIZE);
AT(FioTextRun, textOffset, 0);
AT(FioTextRun, textBytes, 4);
AT(FioTextRun, fontName, 8);
AT(FioTextRun, fontWeight, 12);
AT(FioTextRun, fontFlags, 16);
AT(FioTextRun, outlineStyle, 20);
AT(FioTextRun, fillStyle, 22);
AT(FioTextRun, outlineRed, 24);
AT(FioTextRun, outlineGreen, 25);
AT(FioTextRun, outlineBlue, 26);
AT(FioTextRun, outlineExtra, 27);
AT(FioTextRun, fillRed, 28);
AT(FioTextRun, fillGreen, 29);
AT(FioTextRun, fillBlue, 30);
AT(FioTextRun, fillExtra, 31);
AT(FioTextRun, fontSize, 32);
AT(FioTextRun, letterSpacing, 40);
AT(FioTextRun, tracking, 48);
AT(FioTextRun, leading, 56);
AT(FioTextRun, outlineWidth, 64);
AT(FioTextRun, miterLimit, 72);
AT(FioTextRun, fontSizeInPoints, 80);
AT(FioTextRun, outlined, 81);
AT(FioTextRun, filled, 82);
AT(FioTextRun, antialias, 83);
AT(FioTextRun, join, 84);
AT(FioTextRun, autoKern, 85);
AT(FioTextRun, runAlignment, 86);
AT(FioTextRun, reserved87, 87);

SIZE(FioLayerDesc, FIO_LAYER_DESC_SIZE);
AT(FioLayerDesc, size, 0);
AT(FioLayerDesc, layerIndex, 4);
AT(FioLayerDesc, imageType, 8);
AT(FioLayerDesc, left, 12);
AT(FioLayerDesc, top, 16);
AT(FioLayerDesc, width, 20);
AT(FioLayerDesc, height, 24);
AT(FioLayerDesc, reserved28, 28);
AT(FioLayerDesc, extra, 1072);
AT(FioLayerDesc, reserved1076, 1076);

CHECK(list_head_fits, sizeof(FioAttachmentListHead) <= FIO_ATTACHMENT_LIST_HEADER_SIZE);

int main(void) { return 0; }
