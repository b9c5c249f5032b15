// A sink for the TCP service tests of both builds: records what the service reports and
// counts any call made while the test is inside a service call, which must never happen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hostapi.h"

namespace kx {

// Returns false at the first step that fails. On success only the subscription remains, and the
// cookie is what ends it through Unadvise.
inline bool Listen(IUnknown* source, const Iid& iid, IUnknown* sink, uint32_t* cookie) {
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(source->QueryInterface(kIidIConnectionPointContainer, container.PutVoid()))) return false;
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(iid, point.Put()))) return false;
  return SUCCEEDED(point->Advise(sink, cookie));
}

class TcpRecorder final : public IKxConnectionSink, public IKxDataChannelSink {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    // The two bases sit at different addresses, so each interface needs its own cast. IUnknown is
    // answered through the connection sink, which keeps the object's identity one pointer.
    if (iid == kIidIUnknown || iid == kIidIKxConnectionSink) {
      *object = static_cast<IKxConnectionSink*>(this);
    } else if (iid == kIidIKxDataChannelSink) {
      *object = static_cast<IKxDataChannelSink*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack: counts references so a test can see the service let go.
  uint32_t KX_STDCALL AddRef() override { return ++refs; }
  // Reaching zero deletes nothing. The count starts at 0, so 0 means that nobody holds the
  // recorder; it must get back there before the recorder goes out of scope.
  uint32_t KX_STDCALL Release() override { return --refs; }

  HRESULT KX_STDCALL OnConnect(int32_t error, IKxDataChannel* ch) override {
    Note();
    connectResults.push_back(error);
    connectChannelWasNull = ch == nullptr;
    if (ch != nullptr) {
      // The channel is lent for the call; this reference is the one the ComPtr takes over.
      ch->AddRef();
      channel = ComPtr<IKxDataChannel>(ch);
      if (listenAtOnce) ListenToChannel();
    }
    return S_OK;
  }
  HRESULT KX_STDCALL OnSend(int32_t error) override {
    Note();
    ++onSendCalls;
    if (error != 0) sendFailed = true;
    // sendFailed is sticky: after one error no more is sent until the test clears it. An empty
    // onSendMore is skipped because calling it would throw.
    if (!sendFailed && onSendMore) onSendMore();
    return S_OK;
  }
  HRESULT KX_STDCALL OnReceive(int32_t error, uint32_t length, const uint8_t* bytes) override {
    Note();
    if (error != 0) {
      ++receiveErrors;
      return E_FAIL;
    }
    received.append(reinterpret_cast<const char*>(bytes), length);
    return S_OK;
  }
  HRESULT KX_STDCALL OnClose(int32_t) override {
    Note();
    ++closes;
    return S_OK;
  }

  void ListenToChannel() {
    // ASSERT leaves only this function, so OnConnect still returns S_OK after a failed
    // subscription.
    ASSERT_TRUE(Listen(channel.Get(), kIidIKxDataChannelSink, static_cast<IKxDataChannelSink*>(this), &cookie));
  }
  void Note() {
    // The test sets insideCall around its service calls and must clear it afterwards, or later
    // callbacks count as well. The fields have no lock, so callbacks belong on the test's thread.
    if (insideCall) ++callsFromInside;
  }

  uint32_t refs = 0;
  bool insideCall = false;
  int callsFromInside = 0;
  bool listenAtOnce = true;
  std::vector<int32_t> connectResults;
  bool connectChannelWasNull = false;
  ComPtr<IKxDataChannel> channel;
  uint32_t cookie = 0;
  int onSendCalls = 0;
  bool sendFailed = false;
  std::function<void()> onSendMore;
  std::string received;
  int receiveErrors = 0;
  int closes = 0;
};

}  // namespace kx
