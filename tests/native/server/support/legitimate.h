// What a legitimate user must still get while an attack runs: a sign-in, a listing and an
// upload, each within a few seconds.
#pragma once

#include <chrono>
#include <cstdint>

#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::servertest {

constexpr std::chrono::seconds kServedPromptlyLimit{5};

// Adds gtest failures for whatever is not served in time.
void ExpectServedPromptly(KxdiskdProcess& server, uint32_t uin);

}  // namespace kx::servertest
