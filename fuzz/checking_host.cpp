// The checking host's rules: one drive of the module over one file, every
// callback argument, descriptor and entry point's work checked.
#include "fuzz/checking_host.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/limits.h"
#include "platform/kfioutil/kFioUtil.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, while the macro __SANITIZE_ADDRESS__
// tested below covers GCC. The two tests are nested because a preprocessor without __has_feature
// could not parse the call.
#define K32PSP_HAS_ASAN 1
#endif
#endif
#if !defined(K32PSP_HAS_ASAN) && defined(__SANITIZE_ADDRESS__)
#define K32PSP_HAS_ASAN 1
#endif
#ifndef K32PSP_HAS_ASAN
// The macro ends up as 0 or 1, so the later #if lines test its value and not whether it is
// defined.
#define K32PSP_HAS_ASAN 0
#endif
#if K32PSP_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace k32psp::robust {

namespace {

// Plane kind of image planes (colour, grey, index); every mask has its own.
inline constexpr uint32_t kImagePlaneKind = 7;
// CheckDesc expects this producer number in a layer's extra record when the file's major version
// is test::kMajorV3, and kProducerLater for any other major version.
inline constexpr uint32_t kProducerV3 = 5;
inline constexpr uint32_t kProducerLater = 6;
inline constexpr uint32_t kMaxOpacity = 255;
// The maskPresent field holds 0 or this value, unlike the other extra flags, which are 0 or 1.
inline constexpr uint32_t kMaskPresentFlag = 2;
// A shape block's header and the fixed part of its chunk.
inline constexpr uint64_t kShapeBlockLeast = 10 + 6 + 14;

// The work one entry point may do for a file of fileSize bytes, whatever
// the file declares:
//   - bytes read from the file: at most twice the file plus 64 KiB (each
//     read passes over the file once; a few headers are read again);
//   - lines the host did not ask for (a line answered below 1 ends its
//     bitmap): at most one per channel block the file can hold, a block
//     header and channel information being 26 bytes, plus one (a JPEG
//     composite). Every other line was asked for by the host, whose budget
//     (the canvas and layers it accepts, and its answers) bounds them.
struct WorkBound {
  static constexpr uint64_t kReadsPerFileByte = 2;
  static constexpr uint64_t kReadSlack = 64 * 1024;
  static constexpr uint64_t kChannelBlockBytes = 26;
  // A file of 1000 bytes allows 2 * 1000 + 65536 = 67536 bytes per entry point. The slack
  // dominates for tiny files, so rereading a few headers there does not count as a fault.
  static uint64_t BytesRead(uint64_t fileSize) { return kReadsPerFileByte * fileSize + kReadSlack; }
  // The division rounds down, so a file of 1000 bytes allows 1000 / 26 + 1 = 39 lines, and an
  // empty file still allows one.
  static uint64_t UnaskedLines(uint64_t fileSize) { return fileSize / kChannelBlockBytes + 1; }
};

// The state of one drive: the record as copied, the reads' progress, the
// first fault.
class DrivingHost {
 public:
  explicit DrivingHost(const HostOptions& options) : opt_(options) {}

  // Runs the module's entry points in the order a host would: record, sample depth, image,
  // thumbnail, layers, properties, shapes, release. Once a fault is recorded no further read is
  // started, but a record that was copied is still released so that the leak counts below mean
  // something. Each return goes through Finish.
  DriveResult Drive(const std::string& path, uint64_t fileSize, const uint8_t* head36) {
    current() = this;
    // An error left from an earlier drive would otherwise pass for the one this drive's refusal
    // has to set.
    kFioUtilClearError();
    DriveResult out;
    uint32_t blocksBefore = WinStubLiveBlocks();
    uint32_t palettesBefore = WinStubLivePalettes();
    uint32_t badBefore = WinStubBadHandleUses();
    // The checks after a refusal and after the release compare the live counts with 0, not with
    // these values, so the drive has to start with nothing alive. The bad handle count is
    // different: it is compared with its value at the start.
    if (blocksBefore != 0 || palettesBefore != 0) Fail("blocks alive before the drive");

    HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) {
      Fail("cannot open the input");
      return Finish(out);
    }
    // Both work bounds and the limits on shapes and gradients are computed from this field, so it
    // must be set before the first CheckBytesRead.
    fileSize_ = fileSize;
    const uint64_t readBefore = WinStubBytesRead();
    HGLOBAL record = kFioGetFileData(file, path.c_str(), 0, 0);
    // The handle is closed before the record is looked at. Read opens the file again by path, and
    // the kFioAction calls get no handle at all.
    _lclose(file);
    CheckBytesRead(readBefore, "kFioGetFileData");
    // A refusal is the handle value -1. A null record is neither a refusal nor a record and is
    // reported as a fault of its own further down.
    if (record == reinterpret_cast<HGLOBAL>(intptr_t(-1))) {
      KFioUtilError e;
      kFioUtilGetLastError(&e);
      out.fileDataError = e.set ? e.errorCode : 0;
      // A refusal has to say why: the error must be set, and set by this entry point. The code
      // itself is passed on in fileDataError for the caller to judge.
      if (!e.set || e.entryPoint != kEntryGetFileData) Fail("refused without _SetErrInfo");
      // A file too short for its header has one expected error, but running out of memory is also
      // accepted, since that can happen whatever the file's length.
      if (fileSize < kHeaderBytes && out.fileDataError != kErrCannotRead &&
          out.fileDataError != kErrOutOfMemory)
        Fail("short file not refused with 4020");
      if (WinStubLiveBlocks() != 0) Fail("refused file leaves blocks alive");
      return Finish(out);
    }
    if (!record) {
      Fail("kFioGetFileData returned 0");
      return Finish(out);
    }
    // Set before the remaining checks, so a drive can report both a record and a fault.
    out.gotRecord = true;
    if (fileSize < kHeaderBytes) Fail("short file accepted");
    if (WinStubLockCount(record) != 0) Fail("record left locked by kFioGetFileData");
    if (!CopyRecord(record)) return Finish(out);
    CheckRecord(fileSize, head36);
    // Must come before the reads: it settles wide_, which OnLine uses to work out how many bytes a
    // line needs, and copies the record again.
    if (opt_.askWide && fault_.empty()) AskWide(record);

    if (opt_.readImage && fault_.empty() && Holdable(data_.image.width, data_.image.height))
      out.image = Read(path, record, ModeImage);
    if (opt_.readThumbnail && fault_.empty() &&
        Holdable(data_.thumbnail.width, data_.thumbnail.height))
      out.thumbnail = Read(path, record, ModeThumbnail);
    if (opt_.readLayers && fault_.empty()) out.layers = Action(record);
    if (opt_.readLayers && fault_.empty()) Properties(record);
    if (opt_.readLayers && fault_.empty()) {
      out.shapes = Shapes(record);
      out.shapeEvents = shapeEvents_;
    }

    // Has to come before the three checks that follow, because the palettes, attachment blocks and
    // the record belong to the host and count as alive until it frees them.
    Release(record);
    if (WinStubLiveBlocks() != 0) Fail("blocks alive after the host's release");
    if (WinStubLivePalettes() != 0) Fail("palettes alive after the host's release");
    if (WinStubBadHandleUses() != badBefore) Fail("a handle that is not alive was used");
    return Finish(out);
  }

 private:
  // The callbacks find their host here; the host's read parameters are a
  // bare 28-byte block so that any read past them is caught.
  static DrivingHost*& current() {
    // One pointer serves the whole process, so two drives must not overlap. Drive sets it first
    // and Finish clears it, after which a callback that still arrives finds null and aborts.
    static DrivingHost* host = nullptr;
    return host;
  }

  // Asks the module for 16-bit samples and checks that it agrees exactly when the record's
  // pspBitDepth is 48. The record is then copied again, because the module notes the granted depth
  // in the record and the copy taken earlier would not show it.
  void AskWide(HGLOBAL record) {
    const uint32_t blocks = WinStubLiveBlocks();
    const int32_t answer = kFioAction(record, kActionSampleDepth, nullptr, kSampleDepth16, 0);
    CheckAfterEntry(record, blocks, "kFioAction 28 leaves blocks alive");
    if ((answer == 1) != (data_.pspBitDepth == 48)) Fail("sample depth answer", answer);
    wide_ = answer == 1;
    if (!CopyRecord(record)) return;
    if (data_.sampleDepth != (wide_ ? kSampleDepth16 : 0)) Fail("sampleDepth", data_.sampleDepth);
  }

  // Tells whether the host would accept a picture of this size, counted at 3 bytes a pixel
  // whatever its real depth: 1000 x 1000 needs a limit of at least 3000000. A limit of 0 means no
  // limit, and a negative side counts as 0 and so always fits.
  bool Holdable(int64_t width, int64_t height) const {
    if (opt_.maxImageBytes == 0) return true;
    uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
    return w * h * 3 <= opt_.maxImageBytes;
  }

  // Copies the totals and the first fault into the result and detaches the host from the
  // callbacks. It must be the last step, as no entry point that calls back may run after it.
  DriveResult Finish(DriveResult& out) {
    out.callbacks = calls_;
    out.fault = fault_;
    current() = nullptr;
    return out;
  }

  // The work bound of one entry point (WorkBound).
  void CheckBytesRead(uint64_t before, const char* entry) {
    if (!opt_.checkWork) return;
    const uint64_t read = WinStubBytesRead() - before;
    if (read > WorkBound::BytesRead(fileSize_)) {
      std::string what = std::string(entry) + " read " + std::to_string(read) +
                         " bytes of a file of " + std::to_string(fileSize_);
      Fail(what.c_str());
    }
  }

  void CheckUnaskedLines(const char* entry) {
    // A count equal to the bound still passes. The count restarts in BeginRead, so the bound
    // applies to one read and not to the whole drive.
    if (!opt_.checkWork || unaskedLines_ <= WorkBound::UnaskedLines(fileSize_)) return;
    std::string what = std::string(entry) + " built " + std::to_string(unaskedLines_) +
                       " lines the host had not asked for, from a file of " +
                       std::to_string(fileSize_) + " bytes";
    Fail(what.c_str());
  }

  // Records a fault without stopping anything; the caller decides whether it can go on. INT64_MIN
  // stands for no detail, and any other value is appended, so "shape size" with 12 becomes "shape
  // size (12)".
  void Fail(const char* what, int64_t detail = INT64_MIN) {
    // The first fault is kept, since later ones are often just its consequences.
    if (!fault_.empty()) return;
    fault_ = what;
    if (detail != INT64_MIN) fault_ += " (" + std::to_string(detail) + ")";
  }

  // Takes a snapshot of the record into data_ and unlocks it again, so that the module finds the
  // record unlocked at its next call. The size is checked first because the copy reads a whole
  // FioFileData. On failure data_ keeps its previous content.
  bool CopyRecord(HGLOBAL record) {
    if (GlobalSize(record) < sizeof(FioFileData)) {
      Fail("record shorter than 772 bytes");
      return false;
    }
    const void* p = GlobalLock(record);
    if (!p) {
      Fail("record cannot be locked");
      return false;
    }
    std::memcpy(&data_, p, sizeof data_);
    GlobalUnlock(record);
    return true;
  }

  void CheckPalette(HPALETTE palette) {
    if (!palette) return;
    uint32_t bad = WinStubBadHandleUses();
    GetPaletteEntries(palette, 0, 0, nullptr);
    if (WinStubBadHandleUses() != bad) Fail("palette handle not alive");
  }

  // Compares the copied record with what the host knows independently: the file's length and its
  // first 36 bytes. It then walks the attachment list, stopping early if the list is not a usable
  // block.
  void CheckRecord(uint64_t fileSize, const uint8_t* head36) {
    if (data_.fileSize != fileSize) Fail("fileSize differs from the file's length");
    // The major version is stored low byte first at offsets 32 and 33, so the bytes 5, 0 give 5
    // and the bytes 0, 1 give 256.
    uint16_t major = uint16_t(head36[32] | head36[33] << 8);
    if (data_.majorVersion != major) Fail("majorVersion differs from the header");
    // Compares four bytes and does not look for a terminating NUL.
    if (std::memcmp(data_.formatTag, "PSPF", 4) != 0) Fail("formatTag");
    if (data_.thumbnail.present > 1) Fail("thumbnail.present neither 0 nor 1");
    if (data_.image.present != 0) Fail("image.present not 0");
    CheckPalette(data_.image.palette);
    CheckPalette(data_.thumbnail.palette);
    if (!data_.attachments) return;
    size_t listSize = GlobalSize(data_.attachments);
    const auto* list = static_cast<const uint8_t*>(GlobalLock(data_.attachments));
    if (!list || listSize < sizeof(AttachmentListHead)) {
      Fail("attachment list not a live block");
      // The block may have been locked and still be too short, so the lock is given back on this
      // path as well.
      if (list) GlobalUnlock(data_.attachments);
      return;
    }
    AttachmentListHead head;
    std::memcpy(&head, list, sizeof head);
    if (head.size != kAttachmentListHeaderSize) Fail("attachment list size field");
    // The product is formed in 64 bits because a huge count could wrap in 32 bits and appear to
    // fit. The entries are walked only if they all lie inside the block.
    if (uint64_t(head.count) * sizeof(AttachmentEntry) > listSize - sizeof head) {
      Fail("attachment count beyond the list's block", head.count);
    } else {
      for (uint32_t i = 0; i < head.count; ++i) {
        AttachmentEntry e;
        // Entries are copied out byte by byte, so the list needs no particular alignment after its
        // head.
        std::memcpy(&e, list + sizeof head + i * sizeof e, sizeof e);
        if (e.size != sizeof(AttachmentEntry) || e.kind != kAttachmentKindTube ||
            e.code != kAttachmentCodeTube || e.dataSize != kTubeRecordSize)
          Fail("attachment entry fields");
        // The data block may be larger than dataSize, as a global allocation can be rounded up,
        // but not smaller.
        if (!e.data || GlobalSize(e.data) < e.dataSize) Fail("attachment data block too short");
      }
    }
    GlobalUnlock(data_.attachments);
  }

  // Frees what the host owns, reading the handles from the live record and not from data_, so that
  // handles changed by a later call are the ones freed. The order matters: entry data first, then
  // the list that names it, then the record that names the list.
  void Release(HGLOBAL record) {
    auto* d = static_cast<FioFileData*>(GlobalLock(record));
    if (d) {
      if (d->image.palette) DeleteObject(d->image.palette);
      if (d->thumbnail.palette) DeleteObject(d->thumbnail.palette);
      if (d->attachments) {
        auto* bytes = static_cast<uint8_t*>(GlobalLock(d->attachments));
        size_t listSize = GlobalSize(d->attachments);
        if (bytes && listSize >= sizeof(AttachmentListHead)) {
          AttachmentListHead head;
          std::memcpy(&head, bytes, sizeof head);
          // The number of whole entries the block can hold. CheckRecord may already have reported
          // a count beyond the list, and release still runs then, so the loop is limited by both
          // numbers.
          uint64_t room = (listSize - sizeof head) / sizeof(AttachmentEntry);
          for (uint32_t i = 0; i < head.count && i < room; ++i) {
            AttachmentEntry entry;
            std::memcpy(&entry, bytes + sizeof head + i * sizeof entry, sizeof entry);
            if (entry.data) GlobalFree(entry.data);
          }
        }
        if (bytes) GlobalUnlock(d->attachments);
        GlobalFree(d->attachments);
      }
      GlobalUnlock(record);
    }
    GlobalFree(record);
  }

  // ---------------------------------------------------------------- reads

  void BeginRead(ReadMode mode) {
    // Restarts the state of one read. calls_ and delivered_ are left alone on purpose: stopAt and
    // the two budgets count over the whole drive, so a budget used up by the image also affects
    // the layers.
    mode_ = mode;
    readCalls_ = 0;
    expectRow_ = 0;
    lastAnswer_ = 0;
    lastStopped_ = false;
    layerState_ = LayerState::Closed;
    lastLayerIndex_ = 0;
    lineRowNext_ = 0;
    unaskedLines_ = 0;
  }

  ReadResult EndRead(int32_t result) {
    ReadResult r;
    r.made = true;
    r.result = result;
    r.calls = readCalls_;
    r.lastAnswer = lastAnswer_;
    r.lastCallStopped = lastStopped_;
    return r;
  }

  void CheckAfterEntry(HGLOBAL record, uint32_t blocksBefore, const char* what) {
    if (WinStubLiveBlocks() != blocksBefore) {
      // The detail is the signed change in live blocks: 5 before and 7 after gives 2, and a
      // negative number means the module freed blocks that were there before the call.
      Fail(what, int64_t(WinStubLiveBlocks()) - int64_t(blocksBefore));
    }
    if (WinStubLockCount(record) != 0) Fail("record left locked after a read");
  }

  // Reads the image or the thumbnail through LineCallback. The expected width, height and depth
  // are set from the record before the call, because OnLine measures each line against them while
  // kFioFileRead is still running.
  ReadResult Read(const std::string& path, HGLOBAL record, ReadMode mode) {
    BeginRead(mode);
    const FioImageInfo& info = mode == ModeImage ? data_.image : data_.thumbnail;
    if (opt_.observer) opt_.observer->BeginRead(mode, info);
    lineWidth_ = info.width;
    lineHeight_ = info.height;
    lineBits_ = info.bitsPerPixel;
    auto* params = static_cast<FioReadParams*>(std::calloc(1, sizeof(FioReadParams)));
    // The block comes zeroed from calloc, so exactly one of the two requests is set.
    if (mode == ModeImage) params->fullImage = 1;
    else params->thumbnail = 1;
    // OnLine compares its first argument with this pointer. It goes back to null once the block is
    // freed, so no stale address remains to match.
    params_ = params;
    HFILE file = _lopen(path.c_str(), OF_READ);
    uint32_t blocks = WinStubLiveBlocks();
    const uint64_t readBefore = WinStubBytesRead();
    int32_t result = kFioFileRead(file, 0, record, params, &LineCallback, 0);
    CheckAfterEntry(record, blocks, "kFioFileRead leaves working blocks alive");
    CheckBytesRead(readBefore, "kFioFileRead");
    CheckUnaskedLines("kFioFileRead");
    // Closed by the host after the checks, since kFioFileRead is given an open handle and the host
    // opened it.
    _lclose(file);
    std::free(params);
    params_ = nullptr;
    return EndRead(result);
  }

  ReadResult Action(HGLOBAL record) {
    BeginRead(ModeLayers);
    if (opt_.observer) opt_.observer->BeginRead(ModeLayers, FioImageInfo{});
    uint32_t blocks = WinStubLiveBlocks();
    const uint64_t readBefore = WinStubBytesRead();
    // The context argument is 32 bits wide, so on a 64-bit build it carries the low half of this
    // pointer. OnLayer compares the same truncated value; the host object itself is found through
    // current() and never rebuilt from the context.
    int32_t result = kFioAction(record, kActionReadLayers, &LayerCallback,
                                uint32_t(reinterpret_cast<uintptr_t>(this)), opt_.layerSelector);
    CheckAfterEntry(record, blocks, "kFioAction leaves working blocks alive");
    CheckBytesRead(readBefore, "kFioAction");
    CheckUnaskedLines("kFioAction");
    return EndRead(result);
  }

  // kFioAction 27: one event a layer in order, then the composites; every
  // record the size it announces, nothing left behind.
  void Properties(HGLOBAL record) {
    // Both counters double as the index expected next in OnProperties, so they must restart at 0
    // before the call.
    propertyLayers_ = 0;
    propertyComposites_ = 0;
    uint32_t blocks = WinStubLiveBlocks();
    const uint64_t readBefore = WinStubBytesRead();
    int32_t result = kFioAction(record, kActionLayerProperties,
                                &PropertiesCallback,
                                uint32_t(reinterpret_cast<uintptr_t>(this)), kSelectAllLayers);
    CheckAfterEntry(record, blocks, "kFioAction 27 leaves working blocks alive");
    CheckBytesRead(readBefore, "kFioAction 27");
    // The count of layers is compared when the result is 1, while a result of 0 is accepted with
    // fewer events. The answers here do not pass through Answer, so stops and budgets play no
    // part.
    if (result != 0 && result != 1) Fail("kFioAction 27 result neither 0 nor 1", result);
    if (result == 1 && propertyLayers_ != data_.layerCount)
      Fail("kFioAction 27 reported another count of layers", propertyLayers_);
  }

  // kFioAction 29: shapes in layer order, numbered from 1 in each layer, a
  // group before what it holds; every string ends inside what it says, the
  // nodes can be read whole, and what the events hand over grows with the
  // file, not with what it declares.
  int32_t Shapes(HGLOBAL record) {
    // Starting from layer 0, which no shape may carry, makes the first shape count as a change of
    // layer.
    shapeLayer_ = 0;
    shapeEvents_ = 0;
    shapeCount_ = 0;
    shapeBytes_ = 0;
    uint32_t blocks = WinStubLiveBlocks();
    const uint64_t readBefore = WinStubBytesRead();
    int32_t result = kFioAction(record, kActionVectorShapes, &ShapesCallback,
                                uint32_t(reinterpret_cast<uintptr_t>(this)), kSelectAllLayers);
    CheckAfterEntry(record, blocks, "kFioAction 29 leaves working blocks alive");
    CheckBytesRead(readBefore, "kFioAction 29");
    if (result != 0 && result != 1) Fail("kFioAction 29 result neither 0 nor 1", result);
    // A shape block takes at least its header and chunk; its nodes take 55
    // bytes each (52 handed over), its characters 14 (at most 4 handed over).
    if (shapeBytes_ > fileSize_) Fail("kFioAction 29 handed over more than the file holds");
    return result;
  }

  int32_t OnShape(uint32_t event, void* data, uint32_t context) {
    if (context != uint32_t(reinterpret_cast<uintptr_t>(this))) Fail("shapes: context");
    if (event != ShapeEvent || !data) {
      Fail("kFioAction 29: an event other than a shape's", event);
      return 0;
    }
    const auto* s = static_cast<const FioShape*>(data);
    ++shapeEvents_;
    if (s->size != kShapeSize) Fail("shape size", s->size);
    // Layers may repeat, for several shapes in one layer, and may be skipped, but must not go
    // back.
    if (s->layerIndex < shapeLayer_ || s->layerIndex < 1 ||
        uint32_t(s->layerIndex) > data_.layerCount)
      Fail("shape of a layer out of order", s->layerIndex);
    if (s->layerIndex != shapeLayer_) shapeCount_ = 0;
    shapeLayer_ = s->layerIndex;
    // The count was just reset if the layer changed, so the first shape of a layer must carry 1,
    // the second 2 and so on.
    if (s->shapeIndex != ++shapeCount_) Fail("shapes out of order", s->shapeIndex);
    // Group 0 passes for any shape, as indexes start at 1. Any other group must have been
    // delivered earlier in the same layer.
    if (s->groupIndex >= s->shapeIndex) Fail("a shape in a group that is not before it");
    if (s->depth > kMaxShapeGroupDepth) Fail("shape deeper than the group limit", s->depth);
    if (!s->name || std::strlen(s->name) >= kLayerNameRoom) Fail("shape name");
    if (s->fontName && std::strlen(s->fontName) >= kLayerNameRoom) Fail("font name");
    if (s->text && std::strlen(s->text) != s->textLength) Fail("text length", s->textLength);
    if (!s->text && s->textLength) Fail("text length without text");
    if (s->nodeCount && !s->nodes) Fail("nodes counted without nodes");
    if (s->textRunCount && (!s->textRuns || !s->text)) Fail("text runs counted without runs");
    // Fail does not leave the method, so the loop tests the pointer itself: runs counted without
    // an array were reported above and must not be followed here.
    for (uint32_t i = 0; s->textRuns && i < s->textRunCount; ++i) {
      const FioTextRun& run = s->textRuns[i];
      if (!run.fontName || std::strlen(run.fontName) >= kLayerNameRoom) Fail("run font name");
      // The offset is tested first so that the subtraction cannot wrap. With a text of 10 bytes, a
      // run at offset 8 with 2 bytes fits and one with 3 is a fault.
      if (run.textOffset > s->textLength || run.textBytes > s->textLength - run.textOffset)
        Fail("text run beyond its text", run.textOffset);
    }
    // The sum has no meaning. It makes the host read from every node and dash, so that a pointer
    // outside its block shows up under a sanitizer.
    double sum = 0;
    for (uint32_t i = 0; s->nodes && i < s->nodeCount; ++i) sum += s->nodes[i].x + s->nodes[i].outY;
    if (s->dashCount && !s->dashes) Fail("dashes counted without dashes");
    if (s->dashCount > kMaxShapeDashes) Fail("more dashes than the limit", s->dashCount);
    for (uint32_t i = 0; s->dashes && i < s->dashCount; ++i) sum += s->dashes[i];
    static_cast<void>(sum);
    // Dash lengths take 4 bytes of the file each (8 handed over, at most
    // kMaxShapeDashes of them); a run's font element at least 32 (its heads
    // and the fields after the name).
    constexpr uint64_t kFontElementLeast = 32;
    // Adds up the least file space this shape must have taken. With 10 nodes, 5 bytes of text, 2
    // dashes and 1 text run that is 520 + 5 + 8 + 32 + 30 = 595 bytes. Shapes compares the total
    // of all shapes with the file's length.
    shapeBytes_ += uint64_t(s->nodeCount) * sizeof(FioShapeNode) + s->textLength +
                   uint64_t(s->dashCount) * 4 + uint64_t(s->textRunCount) * kFontElementLeast +
                   kShapeBlockLeast;
    CheckGradient(s->strokeGradient);
    CheckGradient(s->fillGradient);
    if (s->strokeTexture && std::strlen(s->strokeTexture) >= kLayerNameRoom) Fail("texture name");
    if (s->fillTexture && std::strlen(s->fillTexture) >= kLayerNameRoom) Fail("texture name");
    return 1;
  }

  // A paint's gradient: its name and every stop read (the sanitizers see
  // any stop outside its block), no more stops than the file holds bytes.
  void CheckGradient(const FioGradient* g) {
    // A paint without a gradient has a null pointer here, which is not a fault.
    if (!g) return;
    if (g->size != kGradientSize) Fail("gradient size", g->size);
    if (!g->name || std::strlen(g->name) >= kLayerNameRoom) Fail("gradient name");
    if ((g->colourStopCount && !g->colourStops) || (g->opacityStopCount && !g->opacityStops))
      Fail("gradient stops counted without stops");
    // The two counts are added in 64 bits, so large counts cannot wrap to a small sum.
    if (uint64_t(g->colourStopCount) + g->opacityStopCount > fileSize_)
      Fail("gradient of more stops than the file holds bytes");
    uint32_t sum = 0;
    for (uint32_t i = 0; g->colourStops && i < g->colourStopCount; ++i)
      sum += g->colourStops[i].location + g->colourStops[i].red;
    for (uint32_t i = 0; g->opacityStops && i < g->opacityStopCount; ++i)
      sum += g->opacityStops[i].opacity;
    static_cast<void>(sum);
  }

  static int32_t FIOCALL ShapesCallback(uint32_t event, void* data, uint32_t context, uint32_t) {
    DrivingHost* host = current();
    if (!host) std::abort();
    return host->OnShape(event, data, context);
  }

  int32_t OnProperties(uint32_t event, void* data, uint32_t context) {
    if (context != uint32_t(reinterpret_cast<uintptr_t>(this))) Fail("properties: context");
    if (!data) {
      Fail("properties event without a record");
      return 0;
    }
    if (event == LayerProperties) {
      const auto* p = static_cast<const FioLayerProperties*>(data);
      if (propertyComposites_ != 0) Fail("layer properties after a composite's");
      if (p->size != kLayerPropertiesSize) Fail("layer properties size", p->size);
      // Layers are numbered from 1 and composites from 0, hence the increment before the
      // comparison here and after it in the composite branch.
      if (p->layerIndex != int32_t(++propertyLayers_)) Fail("layer properties out of order");
      // Accepts 0 up to the layer's own index less one: layer 3 may name group 0, 1 or 2.
      if (p->groupIndex < 0 || p->groupIndex >= p->layerIndex)
        Fail("a layer in a group that is not before it", p->groupIndex);
    } else if (event == CompositeProperties) {
      const auto* c = static_cast<const FioCompositeProperties*>(data);
      if (c->size != kCompositePropertiesSize) Fail("composite properties size", c->size);
      if (c->compositeIndex != int32_t(propertyComposites_++)) Fail("composites out of order");
    } else {
      Fail("an event other than the properties' in kFioAction 27", event);
    }
    return 1;
  }

  static int32_t FIOCALL PropertiesCallback(uint32_t event, void* data, uint32_t context,
                                            uint32_t) {
    DrivingHost* host = current();
    if (!host) std::abort();
    return host->OnProperties(event, data, context);
  }

  // The host's answer to the callback just checked; `line` for the line
  // callback and LayerLine.
  int32_t Answer(uint64_t lineBytes, bool line = false) {
    ++calls_;
    ++readCalls_;
    delivered_ += lineBytes;
    int32_t answer = 1;
    lastStopped_ = false;
    // The planned stop comes before the budgets and hits a single callback of the drive: with
    // stopAt 3 the third one gets stopResult, and later ones are answered as usual. A value of 0
    // turns it off.
    if (opt_.stopAt != 0 && calls_ == opt_.stopAt) {
      answer = opt_.stopResult;
      lastStopped_ = true;
    } else if ((opt_.byteBudget != 0 && delivered_ > opt_.byteBudget) ||
               (opt_.callBudget != 0 && calls_ > opt_.callBudget) ||
               (line && opt_.stopEveryBitmap)) {
      // Budgets are exceeded, not reached: with a callBudget of 100 the 101st callback is the
      // first to get 0, and so does every later one that is not the planned stop.
      answer = 0;
    }
    // Counts refused lines for CheckUnaskedLines. A module that keeps sending lines after being
    // told to end the bitmap drives this number past its bound.
    if (line && answer < 1) ++unaskedLines_;
    lastAnswer_ = answer;
    return answer;
  }

  // Size of the live block at p, or 0 (counted as a bad handle use by the
  // stand-in, which the end of the drive reports) when p is none.
  static size_t BlockSize(const void* p) { return GlobalSize(const_cast<void*>(p)); }

  // 7, one mask flag, or 0: the kind of a first bitmap whose bitmap type
  // keeps the kind it finds (a thumbnail mask, types above 8).
  static bool PlaneKindWellFormed(uint32_t kind) {
    // A number with at most one bit set has no bit in common with itself less one: 4 & 3 is 0 and
    // passes, 6 & 5 is 4 and does not. Zero passes the same way, and 7 needs its own test.
    return kind == kImagePlaneKind || (kind & (kind - 1)) == 0;
  }

  // Bytes of a 1-bit row padded to a multiple of 4. A width of 33 gives 64 >> 3 = 8, and a width
  // of 20 gives 51 >> 3 = 6, which the mask cuts to 4.
  static uint64_t PackedRow(int64_t width) { return ((uint64_t(width) + 31) >> 3) & ~uint64_t(3); }

  // Every byte of the line must be readable, as a host reads it all. Under
  // AddressSanitizer the whole range is checked at once.
  void TouchLine(const uint8_t* line, uint64_t length) {
#if K32PSP_HAS_ASAN
    if (length && __asan_region_is_poisoned(const_cast<uint8_t*>(line), size_t(length)))
      Fail("line bytes that are not readable");
#else
    (void)line;
    (void)length;
#endif
  }

  // Tells the observer of a line the host accepted.
  void ObserveLine(uint32_t event, int32_t row, int32_t width, uint32_t planeKind,
                   const uint8_t* bytes, uint64_t length) {
    if (!opt_.observer) return;
    // The view carries the module's own buffer pointer and not a copy of the line.
    DeliveryView d;
    d.event = event;
    d.row = row;
    d.width = width;
    d.planeKind = planeKind;
    d.bytes = bytes;
    d.length = length;
    opt_.observer->Delivered(d);
  }

  // Checks one canvas line. Wrong arguments are recorded and the method goes on, but a missing or
  // short buffer ends it early, because the line could not be read. Those early answers still
  // count as callbacks and carry no bytes.
  int32_t OnLine(void* params, uint32_t zero, int32_t row, int32_t width, uint32_t one,
                 void** buffers, uint32_t flags, int32_t minusOne, uint32_t planeKind) {
    if (mode_ == ModeLayers) {
      Fail("line callback during a layer read");
      return Answer(0);
    }
    if (params != params_) Fail("line callback: params is not the host's");
    if (zero != kLineArgZero || one != kLineArgOne || minusOne != kLineArgMinusOne)
      Fail("line callback: constant arguments");
    if (width != lineWidth_) Fail("line callback: width differs from the record", width);
    // Rows go 0 to H - 1 per bitmap; a new bitmap starts at 0 after the last
    // row, after a stop, or after a 1-bit bitmap broke off at an uncovered row.
    if (row != expectRow_ && !(row == 0 && lineBits_ == 1))
      Fail("line callback: row out of order", row);
    if (row < 0 || row >= lineHeight_) Fail("line callback: row outside the image", row);
    // First and last are independent, so the single row of a picture of height 1 must carry both
    // flags.
    uint32_t wantFlags = kRowFlagAny | (row == 0 ? kRowFlagFirst : 0) |
                         (row == lineHeight_ - 1 ? kRowFlagLast : 0);
    if (flags != wantFlags) Fail("line callback: row flags", flags);
    if (!PlaneKindWellFormed(planeKind))
      Fail("line callback: plane kind is neither 7, one mask flag nor 0", planeKind);
    // With a height of 3 the rows expected are 0, 1, 2 and then 0 again for the next bitmap, such
    // as a mask after the image.
    expectRow_ = row + 1 >= lineHeight_ ? 0 : row + 1;
    uint64_t length = 0;
    if (width > 0) {
      // The length follows from the plane kind before the depth: a mask has 8 bits a pixel even in
      // a 1-bit or 24-bit picture. A width of 10 at 24 bits needs 30 bytes, or 60 when 16-bit
      // samples were granted.
      if (planeKind != kImagePlaneKind) length = uint64_t(width);  // masks: 8 bits
      else if (lineBits_ == 1) length = PackedRow(width);
      else if (lineBits_ == 8) length = uint64_t(width);
      else if (lineBits_ == 24) length = 3 * uint64_t(width);
      // A depth the record calls unknown (-1): the host cannot know the
      // layout; it reads what the buffer holds.
      else length = 0;
      // Asked for 16-bit samples: two bytes each.
      if (wide_ && (planeKind != kImagePlaneKind || lineBits_ == 8 || lineBits_ == 24))
        length *= 2;
    }
    if (!buffers || !buffers[0]) {
      Fail("line callback: no buffer");
      return Answer(0);
    }
    const auto* line = static_cast<const uint8_t*>(buffers[0]);
    size_t size = BlockSize(line);
    if (size < length) {
      std::string what = "line buffer shorter than the declared width and depth: mode " +
                         std::to_string(mode_) + ", width " + std::to_string(width) +
                         ", declared bits " + std::to_string(lineBits_) + ", plane kind " +
                         std::to_string(planeKind) + ", buffer " + std::to_string(size);
      Fail(what.c_str());
      return Answer(0);
    }
    // Comes after the size check, so the range stays within the block and a poisoned byte points
    // to something other than a short buffer.
    TouchLine(line, length);
    // The observer is told before the answer is worked out, so it also sees the line on which the
    // host stops.
    ObserveLine(DeliveryView::kCanvasLine, row, width, planeKind, line, length);
    int32_t answer = Answer(length, /*line=*/true);
    // An answer below 1 ends the bitmap, so the next line must open a new one at row 0.
    if (answer < 1) expectRow_ = 0;
    return answer;
  }

  // OpenRaster admits lines and an end, and OpenEmpty, a layer without raster, admits just an end
  // and must get it before the next begin. Refused is a raster layer the host answered below 1:
  // neither a line nor an end may follow for it.
  enum class LayerState { Closed, OpenRaster, OpenEmpty, Refused };

  void CheckDesc(const FioLayerDesc* desc) {
    if (desc->size != kLayerDescSize) Fail("descriptor size field");
    if (desc->layerIndex < 1) Fail("layerIndex below 1", desc->layerIndex);
    // Indexes must grow but may leave gaps. lastLayerIndex_ restarts at 0 for each read, so the
    // first layer can carry any index from 1 up.
    if (desc->layerIndex <= lastLayerIndex_) Fail("layerIndex not increasing", desc->layerIndex);
    lastLayerIndex_ = desc->layerIndex;
    uint32_t t = desc->imageType;
    if (t != kImageType1Bit && t != kImageType4Bit && t != kImageType8Bit &&
        t != kImageType24Bit && t != kImageTypeGrey && t != kImageTypeUnknown)
      Fail("descriptor imageType", t);
    for (uint8_t b : desc->reserved28)
      if (b != 0) {
        Fail("descriptor reserved bytes not zero");
        break;
      }
    if (desc->reserved1076 != 0) Fail("descriptor offset 1076 not zero");
    const FioLayerExtra* extra = desc->extra;
    if (!extra) {
      Fail("descriptor without extra record");
      return;
    }
    // The size is asked before any field of the extra record is read, since a pointer to something
    // that is not a live block gives 0.
    if (BlockSize(extra) < sizeof(FioLayerExtra)) {
      Fail("extra record is not a 32-byte block");
      return;
    }
    uint32_t producer = data_.majorVersion == test::kMajorV3 ? kProducerV3 : kProducerLater;
    if (extra->size != kLayerExtraSize) Fail("extra size field");
    if (extra->producerVersion != producer) Fail("extra producerVersion", extra->producerVersion);
    if (extra->reserved7 != 0) Fail("extra offset 7 not zero");
    if (extra->opacity > kMaxOpacity) Fail("extra opacity above 255", extra->opacity);
    if (extra->maskDisabled > 1 || extra->hidden > 1 || extra->hasRaster > 1)
      Fail("extra flag neither 0 nor 1");
    if (extra->maskPresent != 0 && extra->maskPresent != kMaskPresentFlag)
      Fail("extra maskPresent neither 0 nor 2");
    if (extra->name) {
      // The block's size limits the search for the NUL, so an unterminated name is not read past
      // its end. A layer without a name must have a null pointer, not a block with an empty
      // string.
      size_t n = BlockSize(extra->name);
      if (n == 0) Fail("layer name is not a live block");
      else if (!std::memchr(extra->name, 0, n)) Fail("layer name without NUL in its block");
      else if (extra->name[0] == 0) Fail("empty layer name given as a block");
    }
  }

  int32_t OnLayer(uint32_t event, void* data, uint32_t context, uint32_t zero) {
    if (mode_ != ModeLayers) {
      Fail("layer event during a line read");
      return Answer(0);
    }
    if (context != uint32_t(reinterpret_cast<uintptr_t>(this))) Fail("layer event: context");
    if (zero != kLayerArgZero) Fail("layer event: fourth argument");
    switch (event) {
      case LayerBegin: {
        if (layerState_ == LayerState::OpenEmpty) Fail("LayerBegin before the LayerEnd of a layer without lines");
        if (!data) {
          Fail("LayerBegin without descriptor");
          return Answer(0);
        }
        const auto* desc = static_cast<const FioLayerDesc*>(data);
        CheckDesc(desc);
        if (opt_.observer) {
          DeliveryView d;
          d.event = LayerBegin;
          d.layerIndex = desc->layerIndex;
          d.left = desc->left;
          d.top = desc->top;
          d.width = desc->width;
          d.height = desc->height;
          opt_.observer->Delivered(d);
        }
        bool raster = desc->extra && desc->extra->hasRaster;
        int32_t answer = Answer(0);
        // A layer too large for the host is refused even when Answer said yes. lastAnswer_ is
        // changed along with it, so that EndRead reports what the module was really told.
        if (!Holdable(desc->width, desc->height)) answer = lastAnswer_ = 0;
        // A layer without raster is OpenEmpty whatever the answer was, so its end event is
        // expected even after a stop.
        if (!raster) layerState_ = LayerState::OpenEmpty;
        else layerState_ = answer >= 1 ? LayerState::OpenRaster : LayerState::Refused;
        lineRowNext_ = 0;
        return answer;
      }
      case LayerLine: {
        if (layerState_ != LayerState::OpenRaster) Fail("LayerLine outside an admitted raster layer");
        if (!data) {
          Fail("LayerLine without line descriptor");
          return Answer(0);
        }
        const auto* line = static_cast<const FioLineDesc*>(data);
        if (line->size != kLineDescSize || line->reserved4 != 0 ||
            line->bufferCount != kLineBufferCount)
          Fail("line descriptor constant fields");
        // Row 0 is accepted at any point, because one layer can deliver several bitmaps in turn,
        // such as its image and then its mask. Any other row must follow the one before.
        if (line->row != lineRowNext_ && line->row != 0) Fail("layer line out of order", line->row);
        if (line->width < 0) Fail("layer line width below 0", line->width);
        lineRowNext_ = line->row + 1;
        uint64_t w = line->width > 0 ? uint64_t(line->width) : 0;
        // A host may size the line by bytesPerLine or by bytesPerPixel x
        // width; the buffer must hold both.
        const uint64_t hostLength = std::max<uint64_t>(line->bytesPerLine, line->bytesPerPixel * w);
        // With no whole byte per pixel, two line layouts are accepted: one byte a pixel or packed
        // bits. For a width of 10 that means 10 or 4 bytes.
        if (line->bytesPerPixel == 0 && line->bytesPerLine != w && line->bytesPerLine != PackedRow(w))
          Fail("1- or 4-bit layer line length", line->bytesPerLine);
        if (!PlaneKindWellFormed(line->planeKind)) Fail("layer line plane kind", line->planeKind);
        if (!line->buffers || !line->buffers[0]) {
          Fail("layer line without buffer");
          return Answer(0);
        }
        const auto* bytes = static_cast<const uint8_t*>(line->buffers[0]);
        if (BlockSize(bytes) < hostLength) {
          std::string what = "layer line buffer shorter than the line: width " +
                             std::to_string(line->width) + ", bytesPerPixel " +
                             std::to_string(line->bytesPerPixel) + ", bytesPerLine " +
                             std::to_string(line->bytesPerLine) + ", buffer " +
                             std::to_string(BlockSize(bytes));
          Fail(what.c_str());
          return Answer(0);
        }
        TouchLine(bytes, hostLength);
        ObserveLine(LayerLine, line->row, line->width, line->planeKind, bytes,
                    line->bytesPerLine);
        // The byte budget is charged with bytesPerLine, even when bytesPerPixel times the width
        // made the checked range longer.
        int32_t answer = Answer(line->bytesPerLine, /*line=*/true);
        if (answer < 1) lineRowNext_ = 0;
        return answer;
      }
      case LayerEnd:
        if (data) Fail("LayerEnd with data");
        if (layerState_ != LayerState::OpenRaster && layerState_ != LayerState::OpenEmpty)
          Fail("LayerEnd without an admitted layer");
        layerState_ = LayerState::Closed;
        if (opt_.observer) {
          DeliveryView d;
          d.event = LayerEnd;
          opt_.observer->Delivered(d);
        }
        // An end event counts as a callback too, so stopAt can fall on it.
        return Answer(0);
      default:
        Fail("unknown layer event", event);
        return Answer(0);
    }
  }

  static int32_t FIOCALL LineCallback(void* params, uint32_t zero, int32_t row, int32_t width,
                                      uint32_t one, void** buffers, uint32_t flags,
                                      int32_t minusOne, uint32_t planeKind) {
    DrivingHost* host = current();
    // The callback has no way to report a fault without a host, so a call outside a drive ends the
    // process at once.
    if (!host) std::abort();
    return host->OnLine(params, zero, row, width, one, buffers, flags, minusOne, planeKind);
  }

  static int32_t FIOCALL LayerCallback(uint32_t event, void* data, uint32_t context,
                                       uint32_t zero) {
    DrivingHost* host = current();
    if (!host) std::abort();
    return host->OnLayer(event, data, context, zero);
  }

  HostOptions opt_;
  FioFileData data_{};
  // Empty means no fault so far; Drive tests this before starting each further step.
  std::string fault_;
  uint32_t calls_ = 0;
  uint32_t propertyLayers_ = 0;      // kFioAction 27: layer events so far
  uint32_t propertyComposites_ = 0;  // and composite events
  int32_t shapeLayer_ = 0;           // kFioAction 29: the layer of the last shape
  uint32_t shapeCount_ = 0;          // its shapes so far
  uint32_t shapeEvents_ = 0;         // every shape event
  uint64_t shapeBytes_ = 0;          // what the shape events handed over, and their blocks
  uint64_t delivered_ = 0;
  uint64_t fileSize_ = 0;
  // Per read.
  ReadMode mode_ = ModeScan;
  void* params_ = nullptr;
  uint32_t readCalls_ = 0;
  int32_t lastAnswer_ = 0;
  bool lastStopped_ = false;
  int32_t lineWidth_ = 0, lineHeight_ = 0;
  uint32_t lineBits_ = 0;
  bool wide_ = false;  // the module gives 16-bit samples (askWide)
  // The next row of the current bitmap in an image or thumbnail read; lineRowNext_ does the same
  // for layer lines.
  int32_t expectRow_ = 0;
  LayerState layerState_ = LayerState::Closed;
  int32_t lastLayerIndex_ = 0;
  int32_t lineRowNext_ = 0;
  uint64_t unaskedLines_ = 0;  // lines answered below 1
};

}  // namespace

DriveResult CheckingHost::Drive(const std::string& path, uint64_t fileSize,
                                const uint8_t* head36) {
  // A new host for each drive starts with all counters and the fault cleared, so no result depends
  // on an earlier file.
  DrivingHost host(opt_);
  return host.Drive(path, fileSize, head36);
}

}  // namespace k32psp::robust
