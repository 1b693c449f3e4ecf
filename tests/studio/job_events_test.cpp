// The events of a job in-process: a result of any size arrives whole, in
// pieces that each stay small, and a failure while sending it (memory that
// runs out) ends the stream with an error event instead of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "studio/api.h"
#include "studio/study_jobs.h"

namespace {

using studio::ApiAnswer;
using studio::JobControl;
using studio::Jobs;

// A body of short and very long lines, ending with a newline.
std::string BigBody() {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "row," + std::to_string(i) + ",1.5\n";
  body += std::string(300000, 'x') + "\n";
  return body;
}

// What a client of the events makes of them: the data of the event `name`,
// its data lines joined with newlines.
std::string DataOf(const std::string& events, const std::string& name) {
  const std::size_t at = events.find("event: " + name + "\n");
  if (at == std::string::npos) return "<none>";
  std::string data;
  std::string_view rest = std::string_view(events).substr(at);
  rest.remove_prefix(rest.find('\n') + 1);
  for (bool first = true; !rest.starts_with("\n"); first = false) {
    const std::size_t end = rest.find('\n');
    EXPECT_TRUE(rest.starts_with("data: "));
    data += (first ? "" : "\n") + std::string(rest.substr(6, end - 6));
    rest.remove_prefix(end + 1);
  }
  return data;
}

std::string StartJob(Jobs& jobs, const std::string& body) {
  const auto id = jobs.Start(1, [body](JobControl& control) {
    control.done = 1;
    return ApiAnswer{200, "text/csv; charset=utf-8", body};
  });
  EXPECT_TRUE(id.has_value());
  return id.value_or("");
}

TEST(JobEvents, AResultOfAnySizeArrivesWholeInSmallPieces) {
  Jobs jobs;
  const std::string body = BigBody();
  const std::string id = StartJob(jobs, body);
  std::string events;
  std::size_t largest = 0;
  EXPECT_TRUE(jobs.StreamEvents(id, [&](std::string_view bytes) {
    events += bytes;
    largest = std::max(largest, bytes.size());
    return true;
  }));
  EXPECT_EQ(DataOf(events, "result"), body);
  EXPECT_TRUE(events.ends_with("\n\n"));
  EXPECT_LE(largest, std::size_t{70} << 10);
  EXPECT_FALSE(jobs.Has(id));  // delivered: forgotten
}

TEST(JobEvents, MemoryThatRunsOutWhileSendingEndsTheStreamWithAnError) {
  Jobs jobs;
  const std::string id = StartJob(jobs, BigBody());
  std::string events;
  bool thrown = false;
  EXPECT_NO_THROW(jobs.StreamEvents(id, [&](std::string_view bytes) {
    if (!thrown && bytes.find("event: result") != std::string_view::npos) {
      thrown = true;
      throw std::bad_alloc();
    }
    events += bytes;
    return true;
  }));
  EXPECT_TRUE(thrown);
  EXPECT_EQ(DataOf(events, "error"), R"({"error":"out of memory while sending the result"})");
  // The studio goes on: another job streams as before.
  const std::string next = StartJob(jobs, "a\n");
  std::string more;
  jobs.StreamEvents(next, [&](std::string_view bytes) {
    more += bytes;
    return true;
  });
  EXPECT_EQ(DataOf(more, "result"), "a\n");
}

}  // namespace
