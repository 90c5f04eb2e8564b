// `image`: the module's full image as delivered, its masks beside.
#include "host/commands/bitmap_files.h"
#include "host/commands/commands.h"
#include "host/host_text.h"
#include "include/k32psp_fio.h"

namespace fiohost {

int RunImage(FioModule& module, const ParsedArgs& args) {
  return WriteCanvas(module, args.words, ReadKind::kImage);
}

}  // namespace fiohost
