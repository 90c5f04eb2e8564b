#include "host/document.h"

#include "platform/kfioutil/kFioUtil.h"

namespace fiohost {

Document::Document(FioModule& module, const std::string& path, bool sixteenBits)
    : module_(module) {
  kFioUtilClearError();
  file_ = OpenForReading(path.c_str());
  if (!file_) return;
  HGLOBAL record = module.getFileData(file_.get(), path.c_str(), 0, 0);
  if (record == FIO_NO_RECORD) return;
  record_.reset(record);
  if (sixteenBits)
    wide_ = module.action(record, FIO_ACTION_SAMPLE_DEPTH, nullptr, FIO_SAMPLE_DEPTH_16, 0) == 1;
  if (Locked<const FioFileData> d(record); d) {
    data_ = *d;
    palette_ = PaletteEntries(d->image.palette);
  }
}

const LayerProperties& Document::Properties() {
  if (!propertiesRead_ && record_) {
    properties_ = ReadLayerProperties(module_, record_.get());
    propertiesRead_ = true;
  }
  return properties_;
}

void Document::SetDepth(bool sixteen) {
  const uint32_t depth = sixteen ? FIO_SAMPLE_DEPTH_16 : FIO_SAMPLE_DEPTH_8;
  wide_ = module_.action(record_.get(), FIO_ACTION_SAMPLE_DEPTH, nullptr, depth, 0) == 1 && sixteen;
}

void Document::Read(ReadSession* session) {
  if (!record_) return;
  if (session->askWide != wide_) SetDepth(session->askWide);
  const bool askWide = session->askWide;
  session->askWide = false;  // the record reads at the depth asked already
  session->wide = wide_;
  session->opened = true;
  const bool layers = session->kind == ReadKind::kLayers;
  ReadOnRecord(module_, file_.get(), record_.get(), session,
               layers && propertiesRead_ ? &properties_ : nullptr);
  session->askWide = askWide;
  if (layers && !propertiesRead_) {
    properties_ = {session->propertiesResult, session->properties, session->composites};
    propertiesRead_ = true;
  }
}

}  // namespace fiohost
