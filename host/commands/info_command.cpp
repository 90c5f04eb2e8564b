// `info`: the file data record, what a host gets before it reads pixels.
#include <cstdio>
#include <memory>
#include <string>

#include "host/commands/commands.h"
#include "host/document.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/json.h"
#include "host/output_paths.h"
#include "host/owners.h"
#include "include/k32psp_fio.h"
#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

int RunInfo(FioModule& module, const ParsedArgs& parsed) {
  const Args& args = parsed.words;
  // "-": standard input, copied to a file the module can open by name.
  std::unique_ptr<StdinCopy> stdinCopy;
  if (args[0] == "-") {
    stdinCopy = std::make_unique<StdinCopy>();
    if (stdinCopy->path().empty()) return Fail(kExitIo, "cannot read standard input");
  }
  const std::string path = stdinCopy ? stdinCopy->path() : args[0];
  const Document document(module, path);
  if (!document.opened()) return Fail(kExitIo, CannotOpen(args[0]));
  const bool failed = !document.recordGiven();

  JsonWriter json(stdout);
  json.BeginObject();
  json.Int("result", failed ? -1 : 1);
  WriteLastError(json);
  if (Locked<const FioFileData> data(document.record()); data) {
    WriteFileData(json, data.get());
  } else {
    json.Null("fileData");
  }
  json.EndObject();
  json.Finish();
  std::fflush(stdout);
  return failed ? Fail(kExitFailure, RefusalText(args[0], path)) : kExitOk;
}

}  // namespace fiohost
