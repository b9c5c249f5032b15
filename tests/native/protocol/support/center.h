// A protocol center on the scripted service with every event it raises written down.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"
#include "tests/native/protocol/support/fixture.h"

namespace kx::prototest {

constexpr char kDiscoveryHost[] = "disk.test";

class CenterTest : public ProtocolTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The process as if it had fetched a list of these servers before.
  static void KnownServers(const std::vector<std::string>& servers);
  // Every accepted connection is greeted with this result (none: silence).
  void GreetWith(uint32_t result);
  // A session on one known server, events and bytes written so far cleared.
  ScriptedChannel& Establish();
  // What the client wrote since the last call.
  Bytes Written();
  void Reply(const Bytes& bytes) { service->Current()->Deliver(bytes); }

  std::unique_ptr<CPIMProtocolCenter> center;
  DiskPasswordStore passwords;
  std::vector<std::string> events;
  DiskListing listing;
  std::vector<int32_t> pulls;
  std::string downloaded;
  std::string serverAddress;
  int32_t serverPort = -1;
  ItemId createdId;
  LoginInfo login;
};

}  // namespace kx::prototest
