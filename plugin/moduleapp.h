// The module's application object: its name, and its part in the host's message loop
// through IModuleMessageSink (the module owns no loop of its own).
#pragma once

#include <windows.h>

#include "platform/diskapi.h"

namespace kx {

// What the module's windows do with the host's loop: keyboard pre-translation (accelerators,
// dialog keys) and idle-time command-state updates. The disk window installs one.
class ModuleMessageHandler {
 public:
  virtual ~ModuleMessageHandler() = default;
  virtual bool PreTranslateMessage(MSG* message) = 0;
  virtual void OnIdle(LONG count) = 0;
};

class ModuleApp final : public IModuleMessageSink {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override;
  // A static object: a host holding it keeps the module loaded.
  uint32_t KX_STDCALL AddRef() override;
  uint32_t KX_STDCALL Release() override;
  HRESULT KX_STDCALL PreTranslate(MSG* message, BOOL* handled) override;
  HRESULT KX_STDCALL Idle(LONG count) override;

  void SetHandler(ModuleMessageHandler* handler) { handler_ = handler; }
  ModuleMessageHandler* Handler() const { return handler_; }

 private:
  ModuleMessageHandler* handler_ = nullptr;
};

ModuleApp& TheModuleApp();

// RegisterDLLSink: on the first call only, connects the application object's sink to the
// source's connection point for IModuleMessageSink. Later calls do nothing.
void ConnectModuleSink(IUnknown* source);
// Drops the connection (module shutdown).
void DisconnectModuleSink();

}  // namespace kx
