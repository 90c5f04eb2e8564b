// The file's gradient table: the gradients that paint styles of flag
// FIO_PAINT_GRADIENT name by their index. It is a top-level block before
// the layer bank (a table bank holding tables; a table of kind 1 holds
// gradient blocks), read once for a shape walk.
#pragma once

#include "base/global_heap.h"
#include "base/read_request.h"
#include "container/block_reader.h"
#include "container/file_io.h"

namespace k32psp {

class GradientTable {
 public:
  // Finds the table bank among the top-level blocks before the layer bank
  // and reads its gradients, leaving the file where it was. A file without
  // one has no gradients; a table bank that is damaged or larger than
  // kMaxGradientTableBytes is not read (no gradient is reported): the
  // shapes stand without it.
  void Read(HFILE file, const FioFileData* data);

  // The gradient with this index, or null.
  const FioGradient* Find(uint32_t index) const;
  uint32_t count() const { return count_; }

 private:
  Status ReadBank(HFILE file, uint32_t length);
  Status ReadGradient(const BlockReader& table);
  // Room in the data arena, or null when it is full.
  uint8_t* Take(uint32_t bytes);

  WorkBuffer records_;  // count_ FioGradient records
  WorkBuffer data_;     // their names and stops
  uint32_t room_ = 0;   // records records_ holds
  uint32_t used_ = 0;   // bytes of data_ taken
  uint32_t count_ = 0;
};

}  // namespace k32psp
