// `thumbnail`: the thumbnail as delivered.
#include "host/bitmap_files.h"
#include "host/commands.h"
#include "host/host_text.h"
#include "include/k32psp_fio.h"

namespace fiohost {

int RunThumbnail(FioModule& module, const ParsedArgs& args) {
  return WriteCanvas(module, args.words, ReadKind::kThumbnail);
}

}  // namespace fiohost
