#include "components/amqp_connection/job_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace amqp_connection {
namespace {

// Whatever a job throws stays on the client thread: the job's operation fails with it and the
// jobs after it run.
TEST(JobQueueTest, RunSurvivesAnyException) {
  JobQueue jobs;  // without a work queue: jobs wait to be run by hand
  auto std_error = std::make_shared<Completion>();
  auto other = std::make_shared<Completion>();
  bool later_ran = false;
  ASSERT_TRUE(jobs.Post(std_error, [] { throw std::runtime_error("boom"); }).Ok());
  ASSERT_TRUE(jobs.Post(other, [] { throw 42; }).Ok());
  ASSERT_TRUE(jobs.Post(nullptr, [&] { later_ran = true; }).Ok());
  jobs.Run();
  EXPECT_EQ(std_error->Outcome().value().Text(), "boom");
  EXPECT_TRUE(other->Outcome().value());
  EXPECT_TRUE(later_ran);
}

// Once ended, the queue fails what waits in it with the first reason, and refuses the rest.
TEST(JobQueueTest, EndFailsQueuedJobsAndRefusesLaterOnes) {
  JobQueue jobs;
  auto queued = std::make_shared<Completion>();
  bool ran = false;
  ASSERT_TRUE(jobs.Post(queued, [&] { ran = true; }).Ok());
  jobs.End(base::Error::New("connection lost"));
  jobs.End(base::Error::New("connection is closed"));
  EXPECT_EQ(queued->Outcome().value().Text(), "connection lost");
  EXPECT_EQ(jobs.Post(nullptr, [&] { ran = true; }).Text(), "connection lost");
  jobs.Run();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace amqp_connection
