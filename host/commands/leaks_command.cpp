// `leaks`: every read of a file, then the blocks and palettes left alive
// (the Linux stand-in counts them).
#ifndef _WIN32
#include <cstdio>

#include "host/commands/commands.h"
#include "host/document.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/output_paths.h"
#include "host/read_session.h"
#include "platform/winstub/winstub.h"

namespace fiohost {

// Runs the image, thumbnail and layers reads in turn on one file, then prints their results and
// the live counts as JSON. Only the counts choose between kExitOk and kExitFailure; a failed read
// shows just in its printed result.
int RunLeaks(FioModule& module, const ParsedArgs& parsed) {
  const Args& args = parsed.words;
  if (!Document(module, args[0]).opened()) return Fail(kExitIo, CannotOpen(args[0]));
  int32_t results[3] = {};
  const ReadKind kinds[3] = {ReadKind::kImage, ReadKind::kThumbnail, ReadKind::kLayers};
  for (int i = 0; i < 3; ++i) {
    // Scoped to the loop body, so each session is destroyed before the counts are taken; what it
    // still held would otherwise count as left alive.
    ReadSession s;
    s.kind = kinds[i];
    RunRead(module, args[0], &s);
    results[i] = s.result;
  }
  uint32_t blocks = WinStubLiveBlocks(), palettes = WinStubLivePalettes();
  std::printf("{\"image\": %d, \"thumbnail\": %d, \"layers\": %d, \"liveBlocks\": %u, "
              "\"livePalettes\": %u}\n", results[0], results[1], results[2], blocks, palettes);
  if (blocks != 0 || palettes != 0) return Fail(kExitFailure, "blocks or palettes left alive");
  return kExitOk;
}

}  // namespace fiohost
#endif
