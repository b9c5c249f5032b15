// The clean-up of stale resume records, on a worker thread of its own. It works on a copy of
// the own tree's file keys taken on the UI thread, never on the tree itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "model/treeindex.h"
#include "platform/hostapi.h"

namespace kx {

// Server key -> attributes of every file of the own tree.
using PruneSnapshot = std::unordered_map<ItemId, uint32_t, ItemIdHash>;

class ResumeRecordPruner {
 public:
  ResumeRecordPruner(IKxStorageService* service, std::string path, PruneSnapshot files);
  ~ResumeRecordPruner();  // waits for the worker
  ResumeRecordPruner(const ResumeRecordPruner&) = delete;
  ResumeRecordPruner& operator=(const ResumeRecordPruner&) = delete;

  void Start();
  void Wait();
  // UI thread, before a record is written: a key written after the copy was taken is left
  // alone, so a fresh record never meets a deletion meant for a stale one.
  void NoteWritten(const ItemId& key);
  // Sub-storages deleted; valid after Wait.
  uint32_t Removed() const { return removed_; }

 private:
  void Run();
  void PruneOne(IKxStorage* top, const ItemId& key);

  ComPtr<IKxStorageService> service_;
  std::string path_;
  PruneSnapshot files_;
  std::mutex lock_;  // held for each record, against NoteWritten
  std::unordered_set<ItemId, ItemIdHash> written_;
  std::atomic<uint32_t> removed_{0};
  std::thread worker_;
};

}  // namespace kx
