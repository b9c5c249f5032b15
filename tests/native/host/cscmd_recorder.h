// A server-command sink for tests, and the request the module sends for signatures.
#pragma once

#include <vector>

#include "host/kxdata.h"

namespace kx {

// Lives on the test's stack: the count in refs only follows the calls and frees nothing. A
// recorder must therefore outlive any command that may still answer to it.
class CsCmdRecorder final : public IKxCsCmdSink {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    if (iid != kIidIUnknown && iid != kIidIKxCsCmdSink) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  uint32_t KX_STDCALL AddRef() override { return ++refs; }
  uint32_t KX_STDCALL Release() override { return --refs; }
  HRESULT KX_STDCALL OnReply(IKxData* r) override {
    ++calls;
    // The ComPtr takes over a reference instead of adding one, so this AddRef pays for the one its
    // destructor gives back.
    r->AddRef();
    reply = ComPtr<IKxData>(r);
    return S_OK;
  }
  HRESULT KX_STDCALL OnFailure(IKxData* request, HRESULT) override {
    ++calls;
    request->AddRef();
    failedRequest = ComPtr<IKxData>(request);
    return S_OK;
  }
  void Reset() {
    calls = 0;
    reply.Reset();
    failedRequest.Reset();
  }

  static ComPtr<IKxData> FriendIdentifyRequest(const std::vector<uint32_t>& uins) {
    ComPtr<IKxData> r;
    CreateKxData(r.Put());
    r->SetWord(kKeyCsCmdNo, kCsCmdFriendIdentify);
    r->SetByte(kKeyCharType1, kFriendIdentifyType);
    ComPtr<IKxArray> a;
    // Asking for a key not yet there makes the array inside the record, so the numbers appended
    // below land in the request itself.
    r->GetArray(kKeyArUins, a.Put());
    for (uint32_t u : uins) a->Append(u);
    return r;
  }

  uint32_t refs = 0;
  int calls = 0;
  ComPtr<IKxData> reply;
  ComPtr<IKxData> failedRequest;
};

}  // namespace kx
