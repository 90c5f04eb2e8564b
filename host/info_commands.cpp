// `format` and `info`: the records a host gets before it reads pixels.
#include <cstdio>
#include <cstdint>

#include "abi/fio_records.h"
#include "host/commands.h"
#include "host/host_records.h"
#include "host/json.h"
#include "host/read_outcome.h"
#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "fiohost: %s\n", message.c_str());
  return code;
}

std::string LastErrorText() {
  KFioUtilError error;
  kFioUtilGetLastError(&error);
  if (!error.set) return "";
  std::string code = "(error " + std::to_string(error.errorCode) + ")";
  switch (error.errorCode) {
    case 4006: return "not a PSP file " + code;
    case 4020: return "the file cannot be read " + code;
    case 1004: return "out of memory " + code;
    default: return "error " + std::to_string(error.errorCode);
  }
}

HGLOBAL OpenFileData(FioModule& module, const std::string& path, HFILE* file) {
  *file = _lopen(path.c_str(), OF_READ);
  if (*file == HFILE_ERROR) return nullptr;
  HGLOBAL record = module.getFileData(*file, path.c_str(), 0, 0);
  if (record == reinterpret_cast<HGLOBAL>(intptr_t(-1))) return nullptr;
  return record;
}

int RunFormat(FioModule& module, const Args& args) {
  if (!args.empty()) return Fail(kExitUsage, "usage: fiohost format");
  kFioUtilClearError();
  int32_t formats = module.getFileFmtNum();
  HGLOBAL handle = module.getFormatInfo();
  JsonWriter json(stdout);
  json.BeginObject();
  json.Int("formats", formats);
  int code = kExitOk;
  const auto* info = handle ? static_cast<const k32psp::FioFormatInfo*>(GlobalLock(handle)) : nullptr;
  if (info) {
    json.BeginObject("formatInfo");
    json.Uint("formatCode", info->formatCode);
    json.String("shortName", Cp1252ToUtf8(info->shortName, sizeof info->shortName));
    json.String("description", Cp1252ToUtf8(info->description, sizeof info->description));
    json.EndObject();
    GlobalUnlock(handle);
  } else {
    json.Null("formatInfo");
    code = kExitFailure;
  }
  WriteLastError(json);
  json.EndObject();
  json.Finish();
  if (handle) GlobalFree(handle);
  return code == kExitOk ? code : Fail(code, "the module returned no format record");
}

int RunInfo(FioModule& module, const Args& args) {
  if (args.size() != 1) return Fail(kExitUsage, "usage: fiohost info FILE");
  kFioUtilClearError();
  HFILE file = _lopen(args[0].c_str(), OF_READ);
  if (file == HFILE_ERROR) return Fail(kExitIo, "cannot open " + args[0]);
  HGLOBAL record = module.getFileData(file, args[0].c_str(), 0, 0);
  _lclose(file);
  bool failed = record == reinterpret_cast<HGLOBAL>(intptr_t(-1)) || record == nullptr;

  JsonWriter json(stdout);
  json.BeginObject();
  json.Int("result", failed ? -1 : 1);
  WriteLastError(json);
  const auto* data = failed ? nullptr : static_cast<const k32psp::FioFileData*>(GlobalLock(record));
  if (data) {
    WriteFileData(json, data);
    GlobalUnlock(record);
  } else {
    json.Null("fileData");
  }
  json.EndObject();
  json.Finish();
  std::fflush(stdout);
  if (failed) return Fail(kExitFailure, RefusalText(args[0]));
  ReleaseFileData(record);
  return kExitOk;
}

}  // namespace fiohost
