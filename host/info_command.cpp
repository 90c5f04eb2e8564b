// `info`: the file data record, what a host gets before it reads pixels.
#include <cstdio>

#include "host/commands.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/json.h"
#include "host/owners.h"
#include "include/k32psp_fio.h"
#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

int RunInfo(FioModule& module, const ParsedArgs& parsed) {
  const Args& args = parsed.words;
  kFioUtilClearError();
  OpenedFile opened = OpenFileData(module, args[0]);
  if (!opened.file) return Fail(kExitIo, "cannot open " + args[0]);
  opened.file.reset();
  const bool failed = !opened.record;

  JsonWriter json(stdout);
  json.BeginObject();
  json.Int("result", failed ? -1 : 1);
  WriteLastError(json);
  if (Locked<const FioFileData> data(opened.record.get()); data) {
    WriteFileData(json, data.get());
  } else {
    json.Null("fileData");
  }
  json.EndObject();
  json.Finish();
  std::fflush(stdout);
  return failed ? Fail(kExitFailure, RefusalText(args[0])) : kExitOk;
}

}  // namespace fiohost
