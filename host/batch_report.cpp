/*
 * Turns each finished entry into one JSON line at the end of a file that Open must have opened.
 * Write builds and flushes the line; Close gives the final verdict on whether all of it arrived.
 */
#include "host/batch_report.h"

#include <cmath>
#include <cstdio>

#include "host/json.h"

namespace fiohost {

bool BatchReport::Open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "ab"));
  if (!file_) return false;
  // A line is flushed whole in one write, which appending processes do not
  // interleave.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
  return true;
}

bool BatchReport::Write(const ReportEntry& e) {
  if (!file_) return false;
  JsonWriter json(file_.get());
  json.BeginObject();
  json.String("input", e.input);
  json.BeginArray("outputs");
  for (const std::string& o : e.outputs) json.String(nullptr, o);
  json.EndArray();
  json.String("status", e.status);
  // An empty source makes both fields null, even if e.why holds text.
  if (e.source.empty()) {
    json.Null("source");
    json.Null("why");
  } else {
    json.String("source", e.source);
    json.String("why", e.why);
  }
  json.String("message", e.message);
  if (!e.renamed.empty()) json.String("renamed", e.renamed);
  // Zero is a real count and is written as 0; negative values become null.
  if (e.rows >= 0)
    json.Int("rows", e.rows);
  else
    json.Null("rows");
  if (e.height >= 0)
    json.Int("height", e.height);
  else
    json.Null("height");
  json.Fixed("seconds", std::isfinite(e.seconds) && e.seconds > 0 ? e.seconds : 0.0, 3);
  json.EndObject();
  json.Finish();
  // A failed flush sticks: later Writes, and Close on the open file, return false too.
  if (std::fflush(file_.get()) != 0) failed_ = true;
  return !failed_;
}

bool BatchReport::Close() {
  if (!file_) return true;
  return CloseWritten(file_) && !failed_;
}

}  // namespace fiohost
