// `format`: the module's format record, the first thing a host asks for.
#include <cstdio>
#include <cstdint>

#include "host/commands/commands.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/json.h"
#include "host/owners.h"
#include "include/k32psp_fio.h"
#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

int RunFormat(FioModule& module, const ParsedArgs&) {
  kFioUtilClearError();
  int32_t formats = module.getFileFmtNum();
  HandedBlock handle(module.getFormatInfo());
  JsonWriter json(stdout);
  json.BeginObject();
  json.Int("formats", formats);
  int code = kExitOk;
  if (Locked<const FioFormatInfo> info(handle.get()); info) {
    json.BeginObject("formatInfo");
    json.Uint("formatCode", info->formatCode);
    json.String("shortName", Cp1252ToUtf8(info->shortName, sizeof info->shortName));
    json.String("description", Cp1252ToUtf8(info->description, sizeof info->description));
    json.EndObject();
  } else {
    json.Null("formatInfo");
    code = kExitFailure;
  }
  WriteLastError(json);
  json.EndObject();
  json.Finish();
  return code == kExitOk ? code : Fail(code, "the module returned no format record");
}

}  // namespace fiohost
