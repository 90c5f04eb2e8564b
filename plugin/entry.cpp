// The exported entry points: the host's only way into the module.
#include <cstring>
#include <type_traits>

#include "base/global_heap.h"
#include "base/read_request.h"
#include "composite/composite.h"
#include "container/file_io.h"
#include "container/readers.h"
#include "layers/layer_banks.h"
#include "layers/layer_properties.h"
#include "layers/vector_shapes.h"
#include "platform/kfioutil/kFioUtil.h"
#include "plugin/exports.h"
#include "plugin/module.h"
#include "plugin/scan.h"

#ifndef _WIN32
#include <dlfcn.h>

#include "platform/winstub/module_resources.h"
extern "C" const WinStubModuleResources k32psp_module_resources;
#endif

using namespace k32psp;

// The exports are the entry points a host resolves with the public header's
// types.
static_assert(std::is_same_v<decltype(&kfDLLGetFileFmtNum), FioGetFileFmtNumProc>);
static_assert(std::is_same_v<decltype(&kFioGetFormatInfo), FioGetFormatInfoProc>);
static_assert(std::is_same_v<decltype(&kFioGetFileData), FioGetFileDataProc>);
static_assert(std::is_same_v<decltype(&kFioFileRead), FioFileReadProc>);
static_assert(std::is_same_v<decltype(&kFioAction), FioActionProc>);

namespace {

HINSTANCE g_instance;

void WriteFixedValues(FioFileData* data) {
  data->fixed560 = 1;
  data->fixed562 = 1;
  data->fixed572 = 1;
  data->fixed682 = 0;
  data->fixed684 = 36;
  data->fixed692 = 0xFFFFFFFFu;
  data->fixed725 = 4;
  std::memcpy(data->formatTag, "PSPF", 4);
  data->fixed734 = 100;
}

// The failed scan's answer; the record being built is freed by its owner.
HGLOBAL FailFileData(uint32_t spot, uint32_t errorCode) {
  ReportError(kEntryGetFileData, spot, errorCode);
  return FIO_NO_RECORD;
}

ReadMode ChooseReadMode(const void* params) {
  if (!params) return ModeImage;
  uint32_t full, thumbnail;
  std::memcpy(&full, static_cast<const uint8_t*>(params) + kParamsFullImage, 4);
  if (full != 0) return ModeImage;
  std::memcpy(&thumbnail, static_cast<const uint8_t*>(params) + kParamsThumbnail, 4);
  return thumbnail == 1 ? ModeThumbnail : ModeImage;
}

// Result of a read for which no reader applies: nothing was delivered, which
// the host must be able to tell from a complete read.
constexpr Status kNothingRead = StopReason::kUnknownBlock;

Status RouteFileRead(HFILE file, FioFileData* data, FioReadRequest* request) {
  ReadMode mode = request->mode;
  if (data->majorVersion == kMajorVersion3) {
    if (mode == ModeThumbnail) {
      _llseek(file, LONG(data->compositeBankPos), FILE_BEGIN);
      return ReadThumbnailV3(file, data, nullptr, mode, request);
    }
    _llseek(file, LONG(data->layerBankPos), FILE_BEGIN);
    return ReadLayerBankV3(file, data, nullptr, mode, request);
  }
  bool thumbnailComposite = mode == ModeThumbnail && data->thumbnailCompositeIndex >= 0;
  bool imageComposite =
      mode == ModeImage && data->hasImageComposite != 0 && data->imageCompositeIndex >= 0;
  if (thumbnailComposite || imageComposite) {
    _llseek(file, LONG(data->compositeBankPos), FILE_BEGIN);
    return ReadCompositeBank(file, data, mode, request);
  }
  // The only layer stands for the full image; the layer bank has no
  // thumbnail to give, so a thumbnail read without a thumbnail composite
  // has nothing to read.
  if (mode == ModeImage && data->layerCount == 1) {
    _llseek(file, LONG(data->layerBankPos), FILE_BEGIN);
    return ReadLayerBankV4(file, data, nullptr, mode, request, kVectorWalkV4);
  }
  return kNothingRead;
}

// Action 28: 16-bit samples for a file of 16 bits per channel, or back to
// 8; anything else leaves the record as it was.
FioI32 SetSampleDepth(FioFileData* data, uint32_t depth) {
  if (depth == kSampleDepth8) {
    data->sampleDepth = 0;
    return 1;
  }
  if (depth != kSampleDepth16 || data->pspBitDepth != kPspDepth48) return 0;
  data->sampleDepth = kSampleDepth16;
  return 1;
}

}  // namespace

namespace k32psp {


void ReportError(uint32_t entryPoint, uint32_t spot, uint32_t errorCode) {
  _SetErrInfo(g_instance, kErrFacility, entryPoint, spot, errorCode);
}

int32_t CallUtilShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
#ifdef _WIN32
  return ::kFioShowProperty(a1, a2, a3, a4, a5);
#else
  // The module exports a function of the same name, so the utility
  // library's is looked up in that library itself.
  static PFN_kFioShowProperty target;
  if (!target) {
    void* lib = dlopen("libkFioUtil.so", RTLD_LAZY | RTLD_NOLOAD);
    if (lib) {
      target = reinterpret_cast<PFN_kFioShowProperty>(dlsym(lib, "kFioShowProperty"));
      dlclose(lib);
    }
  }
  return target ? target(a1, a2, a3, a4, a5) : 0;
#endif
}

}  // namespace k32psp

extern "C" {

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}
#else
// The Linux loader calls no DllMain: the module attaches itself on load,
// with its resource directory as instance handle.
FIO_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID);
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}
__attribute__((constructor)) static void AttachModule() {
  DllMain(const_cast<WinStubModuleResources*>(&k32psp_module_resources), DLL_PROCESS_ATTACH,
          nullptr);
}
#endif

FioI32 FIOCALL kfDLLGetFileFmtNum(void) { return 1; }

FioHGlobal FIOCALL kFioGetFormatInfo(void) {
  GlobalBlock handle(kHostRecordFlags, sizeof(FioFormatInfo));
  BlockLock<FioFormatInfo> info(handle.get());
  if (!info) {
    ReportError(kEntryGetFormatInfo, kSpotFormatInfoAlloc, kErrOutOfMemory);
    return nullptr;
  }
  info->formatCode = kFormatCode;
  CheckFIOVersion(g_instance);
  LoadStringA(g_instance, kStrShortName, info->shortName, sizeof info->shortName);
  LoadStringA(g_instance, kStrDescription, info->description, sizeof info->description);
  info.Unlock();
  // The record is the host's from here on.
  return handle.Release();
}

FioHGlobal FIOCALL kFioGetFileData(FioHFile file, const char* fileName, FioU32, FioU32) {
  // A shortened name could make a later kFioAction open another file.
  if (!fileName || strnlen(fileName, kFileNameSize) >= kFileNameSize)
    return FailFileData(kSpotNameTooLong, kErrCannotRead);

  GlobalBlock handle(kHostRecordFlags, sizeof(FioFileData));
  BlockLock<FioFileData> lock(handle.get());
  if (!lock) return FailFileData(kSpotFileDataAlloc, kErrOutOfMemory);
  FioFileData* data = lock.get();

  // A size the signed 32-bit file interface cannot report is a file the
  // record cannot describe.
  LONG size = _llseek(file, 0, FILE_END);
  if (size < 0) return FailFileData(kSpotHeaderRead, kErrCannotRead);
  data->fileSize = uint32_t(size);
  _llseek(file, 0, FILE_BEGIN);

  uint8_t header[kFileHeaderSize];
  if (!ReadExact(file, header, kFileHeaderSize))
    return FailFileData(kSpotHeaderRead, kErrCannotRead);
  if (!SignatureMatches(header)) return FailFileData(kSpotSignature, kErrNotPsp);

  data->majorVersion = LoadU16(header + file_header::kMajorVersion);
  data->minorVersion = LoadU16(header + file_header::kMinorVersion);

  // A scan stopped early still describes what it read: the record is the
  // host's either way.
  static_cast<void>(data->majorVersion == kMajorVersion3 ? ScanBlocksV3(file, data)
                                                         : ScanBlocksV4(file, data));

  std::memcpy(data->fileName, fileName, std::strlen(fileName) + 1);
  WriteFixedValues(data);
  lock.Unlock();
  // The record is the host's from here on.
  return handle.Release();
}

FioI32 FIOCALL kFioFileRead(FioHFile file, FioU32, FioHGlobal record, void* readParams,
                            FioLineCallback lineCallback, FioU32) {
  BlockLock<FioFileData> data(record);
  if (!data) return 0;
  FioReadRequest request{};
  request.mode = ChooseReadMode(readParams);
  request.params = readParams;
  request.lineCallback = lineCallback;
  return RouteFileRead(file, data.get(), &request).result();
}

// Action 26 delivers the layers; action 27, beyond the contract, reports each
// layer's stored properties (FioLayerProperties) without reading pixels;
// action 28, beyond the contract, sets the sample depth of later reads;
// action 29, beyond the contract, reports the shapes of the vector layers.
FioI32 FIOCALL kFioAction(FioHGlobal record, FioU32 action, FioLayerCallback layerCallback,
                          FioU32 context, FioI32 layerSelector) {
  // The file is closed after the record is unlocked.
  OpenedFile opened;
  BlockLock<FioFileData> lock(record);
  if (!lock) return 0;
  FioFileData* data = lock.get();
  if (action == kActionSampleDepth) return SetSampleDepth(data, context);
  // A read that did not start (an unknown action, a file that did not open)
  // has delivered nothing.
  Status result = StopReason::kUnknownBlock;
  // Version 3 files have no vector layers: every shape is reported at once.
  if (action == kActionVectorShapes && data->majorVersion == kMajorVersion3) return 1;
  if (action == kActionReadLayers || action == kActionLayerProperties ||
      action == kActionVectorShapes) {
    // The record may come from anywhere: never read its name past its field.
    char name[kFileNameSize + 1];
    std::memcpy(name, data->fileName, kFileNameSize);
    name[kFileNameSize] = '\0';
    const HFILE file = opened.Open(name);
    if (file == HFILE_ERROR) {
      ReportError(kEntryAction, kSpotActionOpen, kErrCannotRead);
    } else {
      FioReadRequest request{};
      request.mode = ModeLayers;
      request.layerCallback = layerCallback;
      request.context = context;
      request.layerSelector = layerSelector;
      _llseek(file, LONG(data->layerBankPos), FILE_BEGIN);
      if (action == kActionVectorShapes) {
        result = ReadVectorShapes(file, data, &request);
      } else if (action == kActionLayerProperties) {
        result = data->majorVersion == kMajorVersion3
                     ? ReadLayerPropertiesV3(file, data, &request)
                     : ReadLayerPropertiesV4(file, data, &request);
        if (result.ok() && data->majorVersion != kMajorVersion3 && data->compositeBankPos) {
          _llseek(file, LONG(data->compositeBankPos), FILE_BEGIN);
          result = ReadCompositeProperties(file, data, &request);
        }
      } else if (data->majorVersion == kMajorVersion3) {
        result = ReadLayerBankV3(file, data, nullptr, ModeLayers, &request);
      } else {
        VectorWalk walk = data->majorVersion == kMajorVersion4 ? kVectorWalkV4 : kVectorWalkV5;
        result = ReadLayerBankV4(file, data, nullptr, ModeLayers, &request, walk);
      }
    }
  }
  return result.result();
}

int32_t FIOCALL kFioShowDlgFileData(uint32_t, uint32_t a2, uint32_t a3, uint32_t, uint32_t,
                                    uint32_t) {
  FioPropertyInfo info{};
  LoadStringA(g_instance, kStrDescription, info.text, sizeof info.text);
  info.value = a3;
  CallUtilShowProperty(a2, uint32_t(reinterpret_cast<uintptr_t>(&info)), 0, 0, 0);
  return 1;
}

int32_t FIOCALL kFioShowDlgSaveOption(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}

int32_t FIOCALL kFioFileWrite(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

int32_t FIOCALL kFioGetProperty(HANDLE, uint32_t* value) {
  if (value) *value = 0;
  return 1;
}

int32_t FIOCALL kFioSetProperty(uint32_t, uint32_t) { return 0; }

#ifndef _WIN32
int32_t FIOCALL kFioShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                 uint32_t a5) {
  return CallUtilShowProperty(a1, a2, a3, a4, a5);
}
#endif

}  // extern "C"
