/*
 * Checks that tracing is on only while a sink is installed, and that it copes with sinks that
 * throw, trace again or remove themselves.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/trace_recorder.h"

namespace kx {
namespace {

TEST(Trace, OffUntilASinkIsSetAndOffAgainAfter) {
  EXPECT_FALSE(TraceEnabled());
  Trace("nobody reads this");
  {
    TraceRecorder trace;
    EXPECT_TRUE(TraceEnabled());
    Trace("one");
    // The explicit length 9 keeps the zero byte and the five characters after it; without it the
    // string would end after "two".
    Trace(std::string("two\0bytes", 9));
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"one", std::string("two\0bytes", 9)}));
  }
  EXPECT_FALSE(TraceEnabled());
}

TEST(Trace, ASinkMayThrowTraceOrReplaceItself) {
  std::vector<std::string> seen;
  SetTraceSink([&](std::string_view line) {
    seen.emplace_back(line);
    if (line == "throw") throw std::runtime_error("sink failure");
    if (line == "again") Trace("nested");
    // This also removes the sink, which refers to the local seen, before the test ends.
    if (line == "off") SetTraceSink(nullptr);
  });
  EXPECT_NO_THROW(Trace("throw"));
  Trace("again");
  Trace("off");
  Trace("after");
  EXPECT_EQ(seen, (std::vector<std::string>{"throw", "again", "nested", "off"}));
  EXPECT_FALSE(TraceEnabled());
}

}  // namespace
}  // namespace kx
