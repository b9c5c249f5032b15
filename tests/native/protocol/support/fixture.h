// The ground of the protocol client's unit tests: a core with the scripted TCP service, the
// virtual clock, and hand-written reply bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hostcore.h"
#include "platform/eventsource.h"
#include "platform/posix/messageloop.h"
#include "tests/native/protocol/support/scripted_tcp.h"
#include "tests/native/server/support/bytes.h"

namespace kx::prototest {

using servertest::Bytes;
using servertest::Hex;
using servertest::Mismatch;
using servertest::PutBE16;
using servertest::PutBE32;
using servertest::PutField;
using servertest::PutShort;

constexpr uint32_t kUin = 10001;
// 24 bytes: the key of the password cipher is the first 16.
const std::string kSignature = "0123456789abcdefSIGNATUR";

// An 82-byte reply header (protocol bytes 1 and 5 unless given) followed by the body.
inline Bytes ReplyBytes(uint32_t command, uint32_t result, const Bytes& body = {}, uint8_t major = 1,
                        uint8_t minor = 5) {
  Bytes b;
  PutBE32(b, static_cast<uint32_t>(78 + body.size()));
  b.push_back(major);
  b.push_back(minor);
  PutBE32(b, command);
  PutBE32(b, result);
  PutBE32(b, 0);
  b.insert(b.end(), 64, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Listing records as the service writes them.
inline void PutFolder(Bytes& b, uint32_t id, uint32_t parent, const std::string& name) {
  PutBE32(b, id);
  PutBE32(b, 0x10);
  PutBE32(b, parent);
  PutBE32(b, 1000);
  PutBE32(b, 2000);
  PutShort(b, name);
}

inline void PutFile(Bytes& b, const std::string& key, uint32_t parent, const std::string& name) {
  PutField(b, key, 30);
  PutBE32(b, 0);
  PutBE32(b, 12345);
  PutBE32(b, 0);
  PutBE32(b, parent);
  PutBE32(b, 1000);
  PutBE32(b, 2000);
  PutShort(b, name);
  PutShort(b, "remark");
  PutShort(b, "desc");
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 154 header bytes of a request as the text lays them out; the client address (which
// is this machine's) matches any 19 bytes and a zero.
inline std::string RequestPattern(uint32_t lengthField, uint32_t command) {
  auto hex32 = [](uint32_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
      uint8_t b = static_cast<uint8_t>(v >> shift);
      s += d[b >> 4];
      s += d[b & 15];
      s += ' ';
    }
    return s;
  };
  return hex32(lengthField) + "01 05 " + hex32(command) + "4B 78 44 69 73 6B 00*24 " +
         "4B 78 44 69 73 6B 5F 43 6C 69 65 6E 74 00*17 " + "??*19 00 " + "02 04 01 00*61 ";
}

inline MessageLoop& Loop() { return MessageLoop::Instance(); }

class ProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    Loop().SetClock(MessageLoop::Clock::kVirtual);
    Loop().RunUntilIdle();
    core = ComPtr<HostCore>(new HostCore());
    core->SetUser(kUin, "tester");
    core->SetSignatures(kSignature, std::string(32, 'V'));
    ScriptedTcpService* made = nullptr;
    NewComObject<ScriptedTcpService>(&made);
    service = ComPtr<ScriptedTcpService>(made);
    core->RegisterService(kIidIKxTcpService, service.Get());
  }
  void TearDown() override {
    Loop().RunUntilIdle();
    core->Shutdown();
  }
  static void Run() { Loop().RunUntilIdle(); }

  AliveMarker marker;
  ComPtr<HostCore> core;
  ComPtr<ScriptedTcpService> service;
};

}  // namespace kx::prototest
