// The plug-in object's registry of upload sinks: one record per sink pointer, each holding
// the cookies of that sink's requests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/diskapi.h"

namespace kx {

struct SinkRecord {
  IDiskServiceSink* sink;  // not counted: the caller keeps it alive until Unadvise
  std::vector<uint32_t> cookies;
};

class SinkRegistry {
 public:
  // Draws a candidate cookie; the default joins two 16-bit fields of a new GUID.
  using CookieSource = std::function<uint32_t()>;

  SinkRegistry();
  explicit SinkRegistry(CookieSource source) : source_(std::move(source)) {}

  HRESULT AddSink(IDiskServiceSink* sink, DWORD* cookieOut, DWORD* secondCookieOut);
  HRESULT Unadvise(DWORD cookie);
  // The record holding the cookie, or null.
  const SinkRecord* Find(uint32_t cookie) const;
  const std::vector<SinkRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  bool IsHeld(uint32_t cookie) const { return Find(cookie) != nullptr; }

  CookieSource source_;
  std::vector<SinkRecord> records_;
};

// (third field << 16) | second field of a freshly made GUID.
uint32_t CookieFromNewGuid();

}  // namespace kx
