// An IDiskServiceSink that records what it hears, for the plug-in tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/diskapi.h"

namespace kx {

// Keeps each progress and result notification as a Call in one list, so the order of arrival
// across both kinds survives. Strings are copied by the length passed with them, and a field that
// a notification does not carry keeps its default: a result has fraction 0 and speed 0.
class RecordingSink final : public IDiskServiceSink {
 public:
  struct Call {
    std::string what;  // "progress" or "result"
    DWORD cookie = 0;
    double fraction = 0;
    int speed = 0;
    int code = 0;
    std::string text;
    std::string fileName;
  };

  HRESULT KX_STDCALL QueryInterface(const Iid&, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants and Release deletes nothing, so the sink's owner must keep it alive
  // as long as a caller may use it.
  uint32_t KX_STDCALL AddRef() override { return 2; }
  uint32_t KX_STDCALL Release() override { return 1; }
  HRESULT KX_STDCALL OnProgress(const DWORD* cookie, const double* fraction, const int* speed, const char* fileName,
                                const int* fileNameLength) override {
    Call c;
    c.what = "progress";
    c.cookie = *cookie;
    c.fraction = *fraction;
    c.speed = *speed;
    c.fileName.assign(fileName, static_cast<size_t>(*fileNameLength));
    calls.push_back(c);
    // Runs after the push, so the callback finds this notification in calls.back().
    if (onCall) onCall();
    return S_OK;
  }
  HRESULT KX_STDCALL OnResult(const DWORD* cookie, const int* code, const char* text, const int* textLength,
                              const char* fileName, const int* fileNameLength) override {
    Call c;
    c.what = "result";
    c.cookie = *cookie;
    c.code = *code;
    c.text.assign(text, static_cast<size_t>(*textLength));
    c.fileName.assign(fileName, static_cast<size_t>(*fileNameLength));
    calls.push_back(c);
    if (onCall) onCall();
    return S_OK;
  }
  HRESULT KX_STDCALL Reserved5() override { return S_OK; }

  std::vector<Call> calls;
  std::function<void()> onCall;
};

// A list of paths as the interface carries it.
class PathList {
 public:
  explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {
    for (const auto& p : paths_) items_.push_back(p.c_str());
    // Taken only after the loop, since push_back may move the pointers to a new block.
    array_.items = items_.data();
    array_.count = static_cast<int32_t>(items_.size());
  }
  // A copy's pointers would still lead into the source's strings.
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;
  // Valid only while this PathList lives, which owns both the pointers and the characters.
  const StringArray* Get() const { return &array_; }

 private:
  std::vector<std::string> paths_;
  std::vector<const char*> items_;
  StringArray array_{};
};

}  // namespace kx
