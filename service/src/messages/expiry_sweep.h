#pragma once

#include <cstdint>

#include "store/database.h"
#include "util/clock.h"

namespace tavu::service {

// Deletes the messages whose disappearing timer has run out, together with the reactions,
// edits and pins that point at them, so that they leave the server instead of only being
// hidden from reads. A run is bounded: at most `max_batches` transactions of at most `batch`
// expired messages each, so other requests get the database in between.
class ExpirySweep {
 public:
  static constexpr int kBatch = 200;
  static constexpr int kMaxBatches = 10;

  ExpirySweep(Database& database, const Clock& clock, int batch = kBatch,
              int max_batches = kMaxBatches);

  // The number of expired messages deleted (the meta messages that went with them not
  // counted); what the bound left over goes in a later run.
  std::int64_t run();

 private:
  std::int64_t sweep_batch(std::int64_t now);

  Database& database_;
  const Clock& clock_;
  int batch_;
  int max_batches_;
};

}  // namespace tavu::service
