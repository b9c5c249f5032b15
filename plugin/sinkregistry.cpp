#include "plugin/sinkregistry.h"

#include <objbase.h>

#include <algorithm>
#include <new>

namespace kx {

uint32_t CookieFromNewGuid() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return 0xFFFFFFFFu;  // drawn again by the caller
  return (static_cast<uint32_t>(guid.Data3) << 16) | guid.Data2;
}

SinkRegistry::SinkRegistry() : source_(CookieFromNewGuid) {}

HRESULT SinkRegistry::AddSink(IDiskServiceSink* sink, DWORD* cookieOut, DWORD* secondCookieOut) {
  if (sink == nullptr) {
    if (secondCookieOut) *secondCookieOut = 0;
    return E_INVALIDARG;
  }
  // 0xFFFFFFFF is also what a failed GUID draw gives; a generator stuck on taken values
  // would loop for ever, so the draws are bounded.
  uint32_t cookie = 0xFFFFFFFFu;
  for (int tries = 0; tries < 1000; ++tries) {
    uint32_t candidate = source_();
    if (candidate != 0xFFFFFFFFu && !IsHeld(candidate)) {
      cookie = candidate;
      break;
    }
  }
  if (cookie == 0xFFFFFFFFu) {
    if (secondCookieOut) *secondCookieOut = 0;
    return E_FAIL;
  }
  try {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const SinkRecord& r) { return r.sink == sink; });
    if (it != records_.end()) {
      it->cookies.push_back(cookie);
    } else {
      records_.push_back(SinkRecord{sink, {cookie}});
    }
  } catch (const std::bad_alloc&) {
    if (secondCookieOut) *secondCookieOut = 0;
    return E_OUTOFMEMORY;
  }
  if (cookieOut) *cookieOut = cookie;
  if (secondCookieOut) *secondCookieOut = cookie;
  return S_OK;
}

// The holder loses the cookie; only emptying its record answers S_OK. A record that keeps
// other cookies answers E_FAIL although the cookie is gone (a cookie has one holder, so the
// walk past it finds nothing): callers rely on that answer.
HRESULT SinkRegistry::Unadvise(DWORD cookie) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    auto held = std::find(it->cookies.begin(), it->cookies.end(), cookie);
    if (held == it->cookies.end()) continue;
    it->cookies.erase(held);
    if (!it->cookies.empty()) return E_FAIL;
    records_.erase(it);
    return S_OK;
  }
  return E_FAIL;
}

const SinkRecord* SinkRegistry::Find(uint32_t cookie) const {
  for (const auto& record : records_) {
    if (std::find(record.cookies.begin(), record.cookies.end(), cookie) != record.cookies.end()) return &record;
  }
  return nullptr;
}

}  // namespace kx
