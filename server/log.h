// One-line diagnostics to stderr. Callers never pass signatures, tokens, passwords or digests.
#pragma once

namespace kx::server {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

void SetLogLevel(LogLevel level);
bool ParseLogLevel(const char* text, LogLevel* level);

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define KXD_DEBUG(...) ::kx::server::Log(::kx::server::LogLevel::kDebug, __VA_ARGS__)
#define KXD_INFO(...) ::kx::server::Log(::kx::server::LogLevel::kInfo, __VA_ARGS__)
#define KXD_WARN(...) ::kx::server::Log(::kx::server::LogLevel::kWarning, __VA_ARGS__)
#define KXD_ERROR(...) ::kx::server::Log(::kx::server::LogLevel::kError, __VA_ARGS__)

}  // namespace kx::server
