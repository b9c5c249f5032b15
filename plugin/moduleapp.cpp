/*
 * Joins the host's message loop through one static sink object, which passes pre-translation and
 * idle calls to the installed handler. ConnectModuleSink finds the host's connection point and
 * keeps what is needed to leave it; DisconnectModuleSink uses that to undo the connection.
 */
#include "plugin/moduleapp.h"

#include "platform/hostapi.h"
#include "plugin/module.h"

namespace kx {

namespace {

ModuleApp g_app;
bool g_sinkConnectAsked = false;
IUnknown* g_source = nullptr;         // counted
IConnectionPoint* g_point = nullptr;  // counted
uint32_t g_sinkCookie = 0;

}  // namespace

ModuleApp& TheModuleApp() { return g_app; }

HRESULT KX_STDCALL ModuleApp::QueryInterface(const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == kIidIUnknown || iid == kIidIModuleMessageSink) {
    *object = static_cast<IModuleMessageSink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t KX_STDCALL ModuleApp::AddRef() {
  ModuleLock();
  return 2;
}

uint32_t KX_STDCALL ModuleApp::Release() {
  ModuleUnlock();
  return 1;
}

HRESULT KX_STDCALL ModuleApp::PreTranslate(MSG* message, BOOL* handled) {
  bool done = false;
  // An exception must not cross the interface into the host. A handler that throws, or no handler
  // at all, reports the message as not handled.
  try {
    if (message != nullptr && handler_ != nullptr) done = handler_->PreTranslateMessage(message);
  } catch (...) {
    done = false;
  }
  if (handled) *handled = done ? TRUE : FALSE;
  return S_OK;
}

HRESULT KX_STDCALL ModuleApp::Idle(LONG count) {
  try {
    if (handler_ != nullptr) handler_->OnIdle(count);
  } catch (...) {
  }
  return S_OK;
}

void ConnectModuleSink(IUnknown* source) {
  if (g_sinkConnectAsked || source == nullptr) return;
  // Set before the steps that can fail, so a failed attempt is not repeated; a null source does
  // not use up the attempt. The reference on the source is kept even then, until
  // DisconnectModuleSink.
  g_sinkConnectAsked = true;
  source->AddRef();
  g_source = source;
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(source->QueryInterface(kIidIConnectionPointContainer, container.PutVoid())) || !container) return;
  IConnectionPoint* point = nullptr;
  if (FAILED(container->FindConnectionPoint(kIidIModuleMessageSink, &point)) || point == nullptr) return;
  uint32_t cookie = 0;
  if (FAILED(point->Advise(static_cast<IModuleMessageSink*>(&g_app), &cookie))) {
    point->Release();
    return;
  }
  g_point = point;
  g_sinkCookie = cookie;
}

void DisconnectModuleSink() {
  // g_point is set only after Advise succeeded, so the cookie is valid here. Unadvise has to come
  // before the point is released; the cleared pointers make a second call do nothing.
  if (g_point) {
    g_point->Unadvise(g_sinkCookie);
    g_point->Release();
    g_point = nullptr;
  }
  if (g_source) {
    g_source->Release();
    g_source = nullptr;
  }
}

}  // namespace kx
