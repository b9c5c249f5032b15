// One engine against a real kxdiskd on a loopback address of its own, through the native
// host's TCP service and a folder-tree store, with scripted answers to its questions. The
// fixture stands in for the pane container: it applies listings to the tree.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/kxdiskoptwnd2.h"
#include "host/hostcore.h"
#include "model/diskdatamanager.h"
#include "platform/scriptedprompts.h"
#include "tests/native/engine/support/relay.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::enginetest {

constexpr uint32_t kUser = 10001;

struct Ended {
  int32_t type;
  int32_t result;
  std::string path;
  std::string target;
  int32_t state;  // 255, or 10 for a download being opened
};

// Bytes that differ from one offset to the next, so that a piece in the wrong place shows.
std::string Content(size_t n, uint32_t seed = 1);
void WriteLocal(const std::string& path, const std::string& bytes);
std::string ReadLocal(const std::string& path);

class EngineTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new engine (and data manager) over the same store, as the next start would have.
  void NewEngine();
  // Runs the loop until `n` tasks have ended since the last call (or the engine went idle);
  // false on the safety net.
  bool RunTasks(size_t n);
  // Runs until the engine has no current task and nothing queued.
  bool RunIdle();
  // A refresh, applied to the tree.
  void Refresh();
  std::string OwnRootPath() const { return data->GetItemPath(data->OwnRoot()); }
  DiskItem* FindOwn(const std::string& namePath) { return data->FindByNamePath(OwnRootPath() + namePath, true); }
  // The server's view: a fresh listing through a second engine.
  std::string Local(const std::string& name) const { return local + "/" + name; }
  size_t MessagesWith(uint32_t stringId) const;

  // Runs the loop until `done` holds, in real time for the sockets; false on the safety net.
  static bool RunUntil(const std::function<bool()>& done);
  // Moves the virtual clock in steps of a second, letting the sockets run between them.
  static void Advance(uint32_t ms);

  // Lines for the server's configuration, set by a fixture's constructor.
  std::string extraConfig;
  servertest::KxdiskdProcess server;
  TcpRelay relay;  // the engine reaches the server only through it
  std::string relayAddress;
  std::string base;   // cache files and the store
  std::string local;  // the user's local files
  ComPtr<HostCore> core;
  ComPtr<IKxStorageService> storage;
  std::unique_ptr<CKxDiskDataManager> data;
  std::unique_ptr<CKxDiskOptWnd2> engine;
  ScriptedPrompts prompts;
  AliveMarker marker;
  std::vector<Ended> ended;
  size_t seen = 0;
};

}  // namespace kx::enginetest
